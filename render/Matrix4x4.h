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

typedef Point3<double> Point3D;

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

  // *out = the inverse of m (ComputeInverse); false, *out unchanged, when
  // the determinant is exactly 0. out may be &m.
  static bool Invert(Matrix4x4d* out, const Matrix4x4d& m);
  // Row r column c exchanged with row c column r.
  void Transpose();

  // The identity with the translation (x, y, z), or with the diagonal
  // sx, sy, sz, 1.
  static Matrix4x4d Translation(double x, double y, double z);
  static Matrix4x4d Scaling(double sx, double sy, double sz);
  // The rotation by degrees about axis (taken as given, not normalised)
  // through the point -pivot: T(-pivot) x R x T(pivot), so that p maps to
  // R(p + pivot) - pivot. The angle in radians is rounded to single
  // precision, and its sine and cosine are single precision.
  static Matrix4x4d AxisRotation(double degrees, const Point3D& axis, const Point3D& pivot);
  // The matrix of an eye at pos facing away from at: rows side, u, d and
  // 0 0 0 1 with d = unit(pos - at), side = unit(up x d), u = d x side,
  // and translations -(row . pos). Zero lengths give NaN values.
  static Matrix4x4d PointAt(const Point3D& pos, const Point3D& at, const Point3D& up);

  // p mapped by the first three rows, with or without the translation.
  Point3D Transform(const Point3D& p) const {
    return Point3D(M[0] * p.x + M[1] * p.y + M[2] * p.z + M[3], M[4] * p.x + M[5] * p.y + M[6] * p.z + M[7],
                   M[8] * p.x + M[9] * p.y + M[10] * p.z + M[11]);
  }
  Point3D DeltaTransform(const Point3D& p) const {
    return Point3D(M[0] * p.x + M[1] * p.y + M[2] * p.z, M[4] * p.x + M[5] * p.y + M[6] * p.z,
                   M[8] * p.x + M[9] * p.y + M[10] * p.z);
  }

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
