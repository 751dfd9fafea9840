/*
 * Multiplies, inverts and builds 4x4 double matrices and converts them to and from the renderer's
 * float matrices. The builders start from the identity of the default constructor and write the
 * cells that differ; AxisRotation chains its parts through SetProduct. Determinant and
 * ComputeInverse both rest on the 3x3 minors, and Invert puts a zero test in front of
 * ComputeInverse.
 */
#include "render/Matrix4x4.h"

#include <cmath>

namespace Ambrel {
namespace Render {

constexpr Matrix4x4d Matrix4x4d::Identity;

void Matrix4x4d::SetProduct(Matrix4x4d* out, const Matrix4x4d& a, const Matrix4x4d& b) {
  // Cells of out are written while a and b are still being read, so an aliased operand would be
  // half overwritten; callers chain products through separate temporaries.
  AMB_ASSERT(out != &a && out != &b);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a.M[r * 4 + k] * b.M[k * 4 + c];
      out->M[r * 4 + c] = sum;
    }
}

namespace {

// The 3x3 minor of m without row skipRow and column skipCol.
double Minor(const double* m, int skipRow, int skipCol) {
  double s[9];
  int n = 0;
  for (int r = 0; r < 4; ++r) {
    if (r == skipRow) continue;
    for (int c = 0; c < 4; ++c)
      if (c != skipCol) s[n++] = m[r * 4 + c];
  }
  return s[0] * (s[4] * s[8] - s[5] * s[7]) - s[1] * (s[3] * s[8] - s[5] * s[6]) +
         s[2] * (s[3] * s[7] - s[4] * s[6]);
}

}  // namespace

double Matrix4x4d::Determinant(const Matrix4x4d& m) {
  return m.M[0] * Minor(m.M, 0, 0) - m.M[1] * Minor(m.M, 0, 1) + m.M[2] * Minor(m.M, 0, 2) -
         m.M[3] * Minor(m.M, 0, 3);
}

void Matrix4x4d::ComputeInverse(Matrix4x4d* out, const Matrix4x4d& m) {
  const double det = Determinant(m);
  if (det == 0.0) {
    // Read before SetIdentity, because out may be m itself.
    const double tx = m.M[3], ty = m.M[7], tz = m.M[11];
    out->SetIdentity();
    out->M[3] = -tx;
    out->M[7] = -ty;
    out->M[11] = -tz;
    return;
  }
  double r[16];
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      const double cofactor = ((row + col) & 1 ? -1.0 : 1.0) * Minor(m.M, row, col);
      // Storing at col * 4 + row does the transposing. For Scaling(2, 2, 2) the determinant is 8
      // and the cofactor of cell 0 is 2 * 2 * 1 = 4, so cell 0 becomes 0.5.
      r[col * 4 + row] = cofactor / det;
    }
  for (int i = 0; i < 16; ++i) out->M[i] = r[i];
}

bool Matrix4x4d::Invert(Matrix4x4d* out, const Matrix4x4d& m) {
  // Tested before out is touched, so a singular m never reaches the fallback of ComputeInverse. A
  // NaN determinant does not equal 0 and ends in true.
  if (Determinant(m) == 0.0) return false;
  ComputeInverse(out, m);
  return true;
}

void Matrix4x4d::Transpose() {
  for (int r = 0; r < 4; ++r)
    for (int c = r + 1; c < 4; ++c) {
      // c starts past the diagonal, so a pair is swapped once; a full sweep would swap it back.
      const double t = M[r * 4 + c];
      M[r * 4 + c] = M[c * 4 + r];
      M[c * 4 + r] = t;
    }
}

Matrix4x4d Matrix4x4d::Translation(double x, double y, double z) {
  Matrix4x4d m;
  m.M[3] = x;
  m.M[7] = y;
  m.M[11] = z;
  return m;
}

Matrix4x4d Matrix4x4d::Scaling(double sx, double sy, double sz) {
  Matrix4x4d m;
  m.M[0] = sx;
  m.M[5] = sy;
  m.M[10] = sz;
  return m;
}

Matrix4x4d Matrix4x4d::AxisRotation(double degrees, const Point3D& axis, const Point3D& pivot) {
  const float radians = float(degrees * 3.141592653589793 / 180.0);
  const double s = std::sin(radians), c = std::cos(radians), t = 1.0 - c;
  const double x = axis.x, y = axis.y, z = axis.z;
  Matrix4x4d r;
  r.M[0] = x * x * t + c;
  r.M[1] = x * y * t - z * s;
  r.M[2] = x * z * t + y * s;
  r.M[4] = x * y * t + z * s;
  r.M[5] = y * y * t + c;
  r.M[6] = y * z * t - x * s;
  r.M[8] = x * z * t - y * s;
  r.M[9] = y * z * t + x * s;
  r.M[10] = z * z * t + c;
  Matrix4x4d rotated, out;
  SetProduct(&rotated, r, Translation(pivot.x, pivot.y, pivot.z));
  SetProduct(&out, Translation(-pivot.x, -pivot.y, -pivot.z), rotated);
  return out;
}

namespace {

Point3D Scaled(const Point3D& p, double f) { return Point3D(p.x * f, p.y * f, p.z * f); }
double Dot(const Point3D& a, const Point3D& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Point3D Cross(const Point3D& a, const Point3D& b) {
  return Point3D(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
Point3D Unit(const Point3D& p) { return Scaled(p, 1.0 / std::sqrt(Dot(p, p))); }

}  // namespace

Matrix4x4d Matrix4x4d::PointAt(const Point3D& pos, const Point3D& at, const Point3D& up) {
  const Point3D d = Unit(Point3D(pos.x - at.x, pos.y - at.y, pos.z - at.z));
  const Point3D side = Unit(Cross(up, d));
  // No Unit needed: d and side are perpendicular and of length 1, so their cross product is too.
  const Point3D u = Cross(d, side);
  Matrix4x4d m;
  const Point3D* rows[3] = {&side, &u, &d};
  for (int r = 0; r < 3; ++r) {
    m.M[r * 4 + 0] = rows[r]->x;
    m.M[r * 4 + 1] = rows[r]->y;
    m.M[r * 4 + 2] = rows[r]->z;
    // Moves pos to the origin. With pos (0, 0, 5), at (0, 0, 0) and up (0, 1, 0) the rows are the
    // plain axes and M[11] is -5, so at lands on (0, 0, -5).
    m.M[r * 4 + 3] = -Dot(*rows[r], pos);
  }
  return m;
}

void Matrix4x4d::ExtractEulerAngles(const AffineMatrix3D& m, float* xOut, float* yOut, float* zOut) {
  const float* v = &m.M[0][0];
  // Column lengths, divided out below so that scaling does not bend the angles.
  const float l0 = std::sqrt(v[0] * v[0] + v[4] * v[4] + v[8] * v[8]);
  const float l1 = std::sqrt(v[1] * v[1] + v[5] * v[5] + v[9] * v[9]);
  const float l2 = std::sqrt(v[2] * v[2] + v[6] * v[6] + v[10] * v[10]);
  const float q = v[4] / l0;
  float x, y, z;
  // q is the sine of z. Near +-1 its cosine, a factor of both atan2 arguments in the other branch,
  // fades to 0, and x and y turn about the same line. So x is fixed at 0 and y takes the combined
  // turn.
  if (q > 0.998f || q < -0.998f) {
    y = std::atan2(v[2] / l2, v[10] / l2);
    z = q > 0 ? 1.5707964f : -1.5707964f;
    x = 0;
  } else {
    y = std::atan2(-(v[8] / l0), v[0] / l0);
    x = std::atan2(-(v[6] / l2), v[5] / l1);
    z = std::asin(q);
  }
  if (xOut) *xOut = x;
  if (yOut) *yOut = y;
  if (zOut) *zOut = z;
}

void Matrix4x4d::ToAffine(AffineMatrix3D* out) const {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) out->M[r][c] = float(M[r * 4 + c]);
}

void Matrix4x4d::SetFromAffine(const AffineMatrix3D& m) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) M[r * 4 + c] = m.M[r][c];
  M[12] = 0;
  M[13] = 0;
  M[14] = 0;
  M[15] = 1;
}

void Matrix4x4d::ToProjection(ProjectionMatrix* out) const {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->M[r][c] = float(M[r * 4 + c]);
}

void Matrix4x4d::SetFromProjection(const ProjectionMatrix& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) M[r * 4 + c] = m.M[r][c];
}

}  // namespace Render
}  // namespace Ambrel
