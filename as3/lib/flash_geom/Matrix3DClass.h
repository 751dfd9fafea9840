// flash.geom.Matrix3D: a 4x4 matrix of doubles in row-major order with
// column vectors (Render::Matrix4x4d), free or bound to a display object.
// Its translation column is in pixels whether free or bound; the one
// conversion into the display object's twips and back is
// Matrix3DToDisplayMatrix / Matrix3DFromDisplayMatrix, which the display
// side uses for its transform's matrix3D and which a bound matrix uses
// to send every change to its display object. A bound matrix holds the
// display object weakly (DisplayLink); once it has died the matrix is
// free. rawData is the transpose of the stored order. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_GEOM_MATRIX3DCLASS_H
#define AMBREL_AS3_LIB_FLASH_GEOM_MATRIX3DCLASS_H

#include "as3/lib/flash_geom/DisplayLink.h"
#include "as3/lib/flash_geom/GeomSupport.h"
#include "render/Matrix4x4.h"

namespace Ambrel {
namespace AS3 {

class Matrix3DObject : public PlainObject {
 public:
  explicit Matrix3DObject(TypeTraits* traits) : PlainObject(traits) {}
  // No arguments: the identity. One Vector.<Number>: its first 16 elements in
  // rawData order (RangeError kError_OutOfRange for fewer). Sixteen Numbers:
  // the values in the stored order. Any other list: the identity.
  void InitInstance(UInt32 argc, Value* argv) override;

  static Matrix3DObject* FromValue(const Value& v) {
    return NativeInstanceOf<Matrix3DObject>(v, &kMatrix3DClassRecord);
  }

  // From now on every change is sent to target (the present values are
  // not); owner is the collected object that implements target, held
  // weakly. false, and free, when owner has no weak proxy.
  bool Bind(GcObject* owner, DisplayTransformTarget* target) { return mLink.Bind(owner, target); }
  bool IsBound() { return mLink.Get() != nullptr; }
  // The values to the bound display object (nothing when free).
  void Send();

  Render::Matrix4x4d Values;

 private:
  DisplayLink mLink;
};

// The display object's 3x4 matrix of a Matrix3D's values: the first
// three rows in single precision, the translation multiplied by 20.
void Matrix3DToDisplayMatrix(const Render::Matrix4x4d& values, Render::AffineMatrix3D* out);
// The values of a Matrix3D showing the display object's matrix m: the
// rows of m, the translation multiplied by 0.05, and 0 0 0 1.
void Matrix3DFromDisplayMatrix(const Render::AffineMatrix3D& m, Render::Matrix4x4d* out);

// A new free flash.geom.Matrix3D of the values into result; null when it
// cannot be made (the exception of a failed lookup is cleared).
void StoreMatrix3DResult(VirtualMachine* vm, Value* result, const Render::Matrix4x4d& values,
                         InstanceTraits* resultTraits = nullptr);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_GEOM_MATRIX3DCLASS_H
