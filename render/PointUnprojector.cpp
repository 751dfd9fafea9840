/*
 * Builds one clip-to-local inverse, unprojects the same screen x and y at two depths, and
 * interpolates between the two results to where z is 0. Each stage can fail, and the output is
 * written only after the last check, so a false return leaves the caller's point untouched.
 */
#include "render/PointUnprojector.h"

#include "render/Matrix4x4.h"

#include <cmath>

namespace Ambrel {
namespace Render {

namespace {

// (x, y, z, 1) through m, divided by w; false when w is 0 or not finite.
bool UnprojectClipPoint(const Matrix4x4d& m, double x, double y, double z, double pointOut[3]) {
  double h[4];
  for (int r = 0; r < 4; ++r) h[r] = m.M[r * 4] * x + m.M[r * 4 + 1] * y + m.M[r * 4 + 2] * z + m.M[r * 4 + 3];
  if (h[3] == 0.0 || !std::isfinite(h[3])) return false;
  for (int i = 0; i < 3; ++i) pointOut[i] = h[i] / h[3];
  return true;
}

}  // namespace

bool PointUnprojector::GetPoint2D(PointF* pointOut) const {
  Matrix4x4d projection, view, world, viewWorld, all, inverse;
  projection.SetFromProjection(Projection);
  view.SetFromAffine(View);
  world.SetFromAffine(World);
  Matrix4x4d::SetProduct(&viewWorld, view, world);
  Matrix4x4d::SetProduct(&all, projection, viewWorld);
  const double det = Matrix4x4d::Determinant(all);
  if (det == 0.0 || !std::isfinite(det)) return false;
  Matrix4x4d::ComputeInverse(&inverse, all);

  double nearPoint[3], farPoint[3];
  if (!UnprojectClipPoint(inverse, ScreenPoint.x, ScreenPoint.y, -1.0, nearPoint) ||
      !UnprojectClipPoint(inverse, ScreenPoint.x, ScreenPoint.y, 1.0, farPoint))
    return false;
  const double dz = farPoint[2] - nearPoint[2];
  if (dz == 0.0) return false;
  // Solves near z + t * dz = 0: near z 4 and far z -12 give dz -16 and t 0.25. t is not clamped,
  // so a crossing outside the near-far span still yields a point.
  const double t = -nearPoint[2] / dz;
  const double x = nearPoint[0] + t * (farPoint[0] - nearPoint[0]);
  const double y = nearPoint[1] + t * (farPoint[1] - nearPoint[1]);
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  *pointOut = PointF(float(x), float(y));
  return true;
}

}  // namespace Render
}  // namespace Ambrel
