// Maps a point on the screen back onto the z = 0 plane of a 3D display
// object: a ray through the point's near and far clip positions is taken
// through the inverse of projection x view x world (double precision) and
// intersected with z = 0 in the object's local space. A plain record the
// movie owns and fills; any thread.
#ifndef AMBREL_RENDER_POINTUNPROJECTOR_H
#define AMBREL_RENDER_POINTUNPROJECTOR_H

#include "render/Matrix3D.h"

namespace Ambrel {
namespace Render {

struct PointUnprojector {
  // Normalised screen point, x and y in -1..1 (y up).
  PointF ScreenPoint;
  ProjectionMatrix Projection;
  AffineMatrix3D View;
  AffineMatrix3D World;

  // The local point under ScreenPoint. false when the combined matrix is
  // singular, the ray runs parallel to the plane, or a value is not finite.
  bool GetPoint2D(PointF* pointOut) const;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_POINTUNPROJECTOR_H
