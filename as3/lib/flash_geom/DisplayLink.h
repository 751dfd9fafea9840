// The tie between a geometry object (Matrix3D, PerspectiveProjection)
// and the display object whose transform it shows. The transform getters
// bind the geometry objects they hand out (Matrix3DObject::Bind,
// PerspectiveProjectionObject::Bind) to a DisplayTransformTarget made for
// that one link, which destroys it when the link lets go (OnUnlinked).
// The link holds its owner through the owner's weak proxy only and tests
// it at every use: once the owner has died, the geometry object acts as
// a free one. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_GEOM_DISPLAYLINK_H
#define AMBREL_AS3_LIB_FLASH_GEOM_DISPLAYLINK_H

#include "as3/vm/GcObject.h"
#include "render/Matrix3D.h"

namespace Ambrel {
namespace AS3 {

// What a display object takes from the geometry objects bound to it.
// The values are the display object's own units: twips for lengths,
// degrees for the field of view. Each call changes the display object at
// once.
class DisplayTransformTarget {
 public:
  virtual ~DisplayTransformTarget() {}
  // The 3x4 matrix of the display object; m's translation is in twips.
  virtual void SetMatrix3D(const Render::AffineMatrix3D& m) = 0;
  virtual void SetPerspectiveFieldOfView(float degrees) = 0;
  virtual void SetPerspectiveFocalLength(float focalLengthTwips) = 0;
  // The projection centre, in twips as the projection object holds it
  // (the display side converts it into its own space).
  virtual void SetProjectionCenter(float xTwips, float yTwips) = 0;
  // A link lets go of this target: it was cleared, bound anew, or the
  // bind failed. A target made for one link destroys itself here.
  virtual void OnUnlinked() {}
};

class DisplayLink {
 public:
  DisplayLink() {}
  ~DisplayLink() { Clear(); }
  DisplayLink(const DisplayLink&) = delete;
  DisplayLink& operator=(const DisplayLink&) = delete;

  // Binds to target, which owner (a collected object, normally the
  // display object's script object) implements and which lives as long
  // as owner. false, and free, when owner has no weak proxy to give.
  bool Bind(GcObject* owner, DisplayTransformTarget* target);
  // Free again.
  void Clear();
  // The target while its owner lives; null when free or the owner has
  // died (the link then becomes free).
  DisplayTransformTarget* Get();
  bool IsBound() const { return mpProxy != nullptr; }

 private:
  WeakProxy* mpProxy = nullptr;                // one count
  DisplayTransformTarget* mpTarget = nullptr;  // valid while the proxy's target lives
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_GEOM_DISPLAYLINK_H
