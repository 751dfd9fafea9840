// 4x4 double-precision matrices of the script-side Matrix3D class, and
// the conversions to and from the renderer's single-precision 3x4 matrix.
// Row-major: M[i] is row i / 4, column i % 4; column vectors, so the
// translation sits in M[3], M[7], M[11] and SetProduct(a, b) applies b
// first. Plain values; any thread.
#ifndef AMBREL_RENDER_MATRIX4X4_H
#define AMBREL_RENDER_MATRIX4X4_H

#include "render/Matrix3D.h"

namespace Ambrel {
namespace Render {

struct Matrix4x4d {
  double M[16];

  constexpr Matrix4x4d() : M{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}
  void SetIdentity() { *this = Matrix4x4d(); }
  bool operator==(const Matrix4x4d& o) const {
    for (int i = 0; i < 16; ++i)
      if (M[i] != o.M[i]) return false;
    return true;
  }
  bool operator!=(const Matrix4x4d& o) const { return !(*this == o); }

  // *out = a x b; out may be neither a nor b.
  static void SetProduct(Matrix4x4d* out, const Matrix4x4d& a, const Matrix4x4d& b);
  // Expanded along the first row: m0*C0 - m1*C1 + m2*C2 - m3*C3 (Ci the
  // minors of the first row).
  static double Determinant(const Matrix4x4d& m);
  // The cofactor matrix transposed, divided by the determinant. When the
  // determinant is exactly 0 the result is the identity with M[3], M[7],
  // M[11] = -m.M[3], -m.M[7], -m.M[11]: only the translation is undone. A
  // NaN determinant takes the general path. out may be &m.
  static void ComputeInverse(Matrix4x4d* out, const Matrix4x4d& m);
  // Rotation angles in radians of the 3x3 part of m; each output may be
  // null. Near the poles (|m4 / L0| > 0.998, L0 the first column's length)
  // the x angle is 0 and the z angle is +-pi/2.
  static void ExtractEulerAngles(const AffineMatrix3D& m, float* xOut, float* yOut, float* zOut);

  // Each value rounded to single precision, the fourth row dropped.
  void ToAffine(AffineMatrix3D* out) const;
  // The fourth row set to 0 0 0 1.
  void SetFromAffine(const AffineMatrix3D& m);
  void ToProjection(ProjectionMatrix* out) const;
  void SetFromProjection(const ProjectionMatrix& m);

  static const Matrix4x4d Identity;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_MATRIX4X4_H
