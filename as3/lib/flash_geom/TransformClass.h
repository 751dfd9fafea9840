// flash.geom.Transform: the script view of one display object's
// transform. It reads and writes the display object's 2D and 3D
// matrices, colour transform and perspective, converting between the
// script's pixels and the movie's twips, and builds the matrix and
// colour transform concatenated through the parent chain. The display
// object is held weakly: a Transform made by script, or one whose
// display object has died, views nothing; its setters then change
// nothing, matrix3D, perspectiveProjection and pixelBounds answer null
// and the other getters identities. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_GEOM_TRANSFORMCLASS_H
#define AMBREL_AS3_LIB_FLASH_GEOM_TRANSFORMCLASS_H

#include "as3/lib/flash_geom/GeomSupport.h"
#include "kernel/RefCount.h"
#include "render/Matrix3D.h"

namespace Ambrel {
namespace Vyx {
class DisplayObjectBase;
}
namespace AS3 {

extern const NativeClassRecord kTransformClassRecord;

class TransformObject : public PlainObject {
 public:
  explicit TransformObject(TypeTraits* traits) : PlainObject(traits) {}
  ~TransformObject() override;
  TransformObject(const TransformObject&) = delete;
  TransformObject& operator=(const TransformObject&) = delete;
  // The arguments are ignored.
  void InitInstance(UInt32, Value*) override {}

  static TransformObject* FromValue(const Value& v) {
    return NativeInstanceOf<TransformObject>(v, &kTransformClassRecord);
  }

  // Views object from now on (null: nothing); false, viewing nothing,
  // when no weak handle can be made.
  bool Bind(Vyx::DisplayObjectBase* object);
  // The viewed display object while it lives, else null.
  Vyx::DisplayObjectBase* GetDisplayObject() const;

 private:
  Ambrel::WeakProxy* mpProxy = nullptr;  // one count
};

// m (translation in twips) becomes the display object's 2D matrix and the
// script geometry record follows it (a transform copied from another
// object).
void ApplyDisplayMatrix(Vyx::DisplayObjectBase* object, const Render::Matrix2D& m);
// What the matrix3D setter and a bound Matrix3D do to a display object:
// m (translation in twips) becomes its 3D matrix and the script
// geometry record follows it.
void ApplyDisplayMatrix3D(Vyx::DisplayObjectBase* object, const Render::AffineMatrix3D& m);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_GEOM_TRANSFORMCLASS_H
