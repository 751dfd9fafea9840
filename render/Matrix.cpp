/*
 * Defines the shared Identity constants and carries out the 2D affine arithmetic. Composition goes
 * through SetProduct and undoing a transform through SetInverse; rotation, inverse mapping and
 * parallelogram mapping are built from those two. A singular matrix still produces a result, with
 * only its offset undone, so callers that care must look at the returned flag.
 */
#include "render/Cxform.h"
#include "render/Matrix3D.h"

#include <cmath>

namespace Ambrel {
namespace Render {

// Constant-initialised: static initialisers elsewhere may read these
// before this file's dynamic initialisers would have run.
constexpr Matrix2D Matrix2D::Identity;
constexpr AffineMatrix3D AffineMatrix3D::Identity;
constexpr ProjectionMatrix ProjectionMatrix::Identity;
constexpr Cxform Cxform::Identity;

// Matrix2D

void Matrix2D::SetProduct(const Matrix2D& a, const Matrix2D& b) {
  // Every operand element is copied before the first write, because Append and Prepend pass this
  // matrix as an operand.
  const float a00 = a.M[0][0], a01 = a.M[0][1], a03 = a.M[0][3];
  const float a10 = a.M[1][0], a11 = a.M[1][1], a13 = a.M[1][3];
  const float b00 = b.M[0][0], b01 = b.M[0][1], b03 = b.M[0][3];
  const float b10 = b.M[1][0], b11 = b.M[1][1], b13 = b.M[1][3];
  M[0][0] = a00 * b00 + a01 * b10;
  M[0][1] = a00 * b01 + a01 * b11;
  M[0][2] = 0;
  M[0][3] = a00 * b03 + a01 * b13 + a03;
  M[1][0] = a10 * b00 + a11 * b10;
  M[1][1] = a10 * b01 + a11 * b11;
  M[1][2] = 0;
  M[1][3] = a10 * b03 + a11 * b13 + a13;
}

bool Matrix2D::SetInverse(const Matrix2D& m) {
  const float a = m.M[0][0], b = m.M[0][1], tx = m.M[0][3];
  const float c = m.M[1][0], d = m.M[1][1], ty = m.M[1][3];
  const float det = a * d - b * c;
  // Only an exact 0 counts as singular; a tiny determinant is still inverted. The isfinite test
  // also catches NaN.
  if (det == 0.0f || !std::isfinite(det)) {
    *this = Matrix2D(1, 0, 0, 1, -tx, -ty);
    return false;
  }
  const float inv = 1.0f / det;
  // The new offset is the old one sent through the inverted 2x2 part and negated: scale 2 with tx
  // 6 gives ia 0.5 and offset -3.
  const float ia = d * inv, ib = -b * inv, ic = -c * inv, id = a * inv;
  *this = Matrix2D(ia, ib, ic, id, -(ia * tx + ib * ty), -(ic * tx + id * ty));
  return true;
}

PointF Matrix2D::TransformByInverse(const PointF& p) const {
  Matrix2D inverse;
  // The flag is dropped: for a singular matrix the point just has the translation subtracted.
  inverse.SetInverse(*this);
  return inverse.Transform(p);
}

RectF Matrix2D::TransformRectBounds(const RectF& r) const {
  const PointF p[4] = {Transform(PointF(r.x1, r.y1)), Transform(PointF(r.x2, r.y1)),
                       Transform(PointF(r.x2, r.y2)), Transform(PointF(r.x1, r.y2))};
  // Starts from a real corner, since starting from zeros would pull the origin into the bounds.
  RectF bounds(p[0].x, p[0].y, p[0].x, p[0].y);
  for (int i = 1; i < 4; ++i) {
    bounds.x1 = Min(bounds.x1, p[i].x);
    bounds.y1 = Min(bounds.y1, p[i].y);
    bounds.x2 = Max(bounds.x2, p[i].x);
    bounds.y2 = Max(bounds.y2, p[i].y);
  }
  return bounds;
}

void Matrix2D::AppendScaling(float sx, float sy) {
  // Column 3 is included, so the existing translation scales too: tx 5 with sx 2 becomes 10.
  for (int c = 0; c < 4; ++c) {
    M[0][c] *= sx;
    M[1][c] *= sy;
  }
}

void Matrix2D::AppendRotation(float radians) {
  const float s = std::sin(radians), c = std::cos(radians);
  Append(Matrix2D(c, -s, s, c, 0, 0));
}

// Being a length, this loses the sign: a mirroring scale of -2 reports 2.
float Matrix2D::GetXScale() const { return std::sqrt(M[0][0] * M[0][0] + M[1][0] * M[1][0]); }

float Matrix2D::GetYScale() const { return std::sqrt(M[0][1] * M[0][1] + M[1][1] * M[1][1]); }

float Matrix2D::GetRotation() const { return std::atan2(M[1][0], M[0][0]); }

bool Matrix2D::SetParallelogramMapping(Matrix2D* out, const PointF& p0, const PointF& p1, const PointF& p2,
                                       const PointF& q0, const PointF& q1, const PointF& q2) {
  // This matrix takes (0,0), (1,0), (0,1) to p0, p1, p2, and b takes them to the q points, so
  // going back through a and out through b links the two triangles.
  const Matrix2D a(p1.x - p0.x, p2.x - p0.x, p1.y - p0.y, p2.y - p0.y, p0.x, p0.y);
  const Matrix2D b(q1.x - q0.x, q2.x - q0.x, q1.y - q0.y, q2.y - q0.y, q0.x, q0.y);
  Matrix2D inverseA;
  bool regular = a.GetDeterminant() != 0.0f;
  if (regular)
    inverseA.SetInverse(a);
  else
    inverseA = Matrix2D(1, 0, 0, 1, -p0.x, -p0.y);
  out->SetProduct(b, inverseA);
  return regular;
}

}  // namespace Render
}  // namespace Ambrel
