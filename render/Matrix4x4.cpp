#include "render/Matrix4x4.h"

#include <cmath>

namespace Ambrel {
namespace Render {

constexpr Matrix4x4d Matrix4x4d::Identity;

void Matrix4x4d::SetProduct(Matrix4x4d* out, const Matrix4x4d& a, const Matrix4x4d& b) {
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
      r[col * 4 + row] = cofactor / det;
    }
  for (int i = 0; i < 16; ++i) out->M[i] = r[i];
}

void Matrix4x4d::ExtractEulerAngles(const AffineMatrix3D& m, float* xOut, float* yOut, float* zOut) {
  const float* v = &m.M[0][0];
  const float l0 = std::sqrt(v[0] * v[0] + v[4] * v[4] + v[8] * v[8]);
  const float l1 = std::sqrt(v[1] * v[1] + v[5] * v[5] + v[9] * v[9]);
  const float l2 = std::sqrt(v[2] * v[2] + v[6] * v[6] + v[10] * v[10]);
  const float q = v[4] / l0;
  float x, y, z;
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
