// flash.geom.PerspectiveProjection: field of view (degrees), focal
// length and projection centre (pixels), free or bound to a display
// object. Setting the field of view derives the focal length from the
// width of the movie's visible frame, and the reverse; a bound
// projection also sends each new value to its display object (field of
// view in degrees, lengths in twips). The display object is held weakly
// (DisplayLink); once it has died the projection is free. The getters
// always answer the stored values. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_GEOM_PERSPECTIVEPROJECTIONCLASS_H
#define AMBREL_AS3_LIB_FLASH_GEOM_PERSPECTIVEPROJECTIONCLASS_H

#include "as3/lib/flash_geom/DisplayLink.h"
#include "as3/lib/flash_geom/GeomSupport.h"

namespace Ambrel {
namespace AS3 {

class PerspectiveProjectionObject : public PlainObject {
 public:
  // 250 / tan(27.5 degrees): the focal length of a 55-degree field of
  // view over a 500-pixel frame.
  static constexpr double kDefaultFocalLength = 480.2455317427915;
  static constexpr double kDefaultFieldOfView = 55;
  static constexpr float kDefaultCenter = 250;

  explicit PerspectiveProjectionObject(TypeTraits* traits) : PlainObject(traits) {}
  // (fieldOfView, focalLength, centreX, centreY): each of the first two
  // stored unless 0, the centre only when both are given and neither is
  // 0. Nothing is derived or sent.
  void InitInstance(UInt32 argc, Value* argv) override;

  static PerspectiveProjectionObject* FromValue(const Value& v) {
    return NativeInstanceOf<PerspectiveProjectionObject>(v, &kPerspectiveProjectionClassRecord);
  }

  // From now on every change is sent to target; owner is the collected
  // object that implements target, held weakly. false, and free, when
  // owner has no weak proxy.
  bool Bind(GcObject* owner, DisplayTransformTarget* target) { return mLink.Bind(owner, target); }
  bool IsBound() { return mLink.Get() != nullptr; }
  // The field of view and focal length to the bound display object, in
  // this order (nothing when free).
  void SendPerspective();
  void SendCenter();

  float CenterX = kDefaultCenter;
  float CenterY = kDefaultCenter;
  double FocalLength = kDefaultFocalLength;
  double FieldOfView = kDefaultFieldOfView;

 private:
  DisplayLink mLink;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_GEOM_PERSPECTIVEPROJECTIONCLASS_H
