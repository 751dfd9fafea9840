// The renderer's 3D matrices: AffineMatrix3D, three rows of four floats
// (the fourth column is the translation; the missing fourth row is
// 0 0 0 1), and ProjectionMatrix, four rows of four floats. Column
// vectors: A * B applies B first. A 2D matrix taken as 3x4 has the third
// row 0 0 1 0. Every product may name this as an operand. Plain values;
// any thread.
#ifndef AMBREL_RENDER_MATRIX3D_H
#define AMBREL_RENDER_MATRIX3D_H

#include "render/Matrix2D.h"

namespace Ambrel {
namespace Render {

struct AffineMatrix3D {
  float M[3][4];

  constexpr AffineMatrix3D() : M{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}} {}
  // m as 3x4 with the third row 0 0 1 0.
  explicit constexpr AffineMatrix3D(const Matrix2D& m)
      : M{{m.M[0][0], m.M[0][1], 0, m.M[0][3]}, {m.M[1][0], m.M[1][1], 0, m.M[1][3]}, {0, 0, 1, 0}} {}
  void SetIdentity() {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) M[r][c] = r == c ? 1.0f : 0.0f;
  }
  bool IsIdentity() const { return *this == Identity; }
  bool operator==(const AffineMatrix3D& o) const {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c)
        if (M[r][c] != o.M[r][c]) return false;
    return true;
  }
  bool operator!=(const AffineMatrix3D& o) const { return !(*this == o); }

  void SetFrom2D(const Matrix2D& m) { *this = AffineMatrix3D(m); }
  // The x and y rows without the z column: the matrix seen in the z = 0
  // plane.
  Matrix2D To2D() const { return Matrix2D(M[0][0], M[0][1], M[1][0], M[1][1], M[0][3], M[1][3]); }

  // Determinant of the 3x3 part.
  float GetDeterminant() const;
  // this = a x b (b applied first).
  void SetProduct(const AffineMatrix3D& a, const AffineMatrix3D& b);
  // this = m3d x m2d (the 2D matrix applied first).
  void SetProduct2D(const AffineMatrix3D& m3d, const Matrix2D& m2d);
  // this = a2d x b3d (the 3D matrix applied first).
  void SetProduct2DBy3D(const Matrix2D& a2d, const AffineMatrix3D& b3d);
  void Append(const AffineMatrix3D& o) { SetProduct(o, *this); }
  void Prepend(const AffineMatrix3D& o) { SetProduct(*this, o); }
  // this = the inverse of m, single precision. When the determinant is 0
  // or not finite the result is the identity 3x3 part with m's
  // translation negated and false is answered.
  bool SetInverse(const AffineMatrix3D& m);

  Point3F Transform(const Point3F& p) const {
    return Point3F(M[0][0] * p.x + M[0][1] * p.y + M[0][2] * p.z + M[0][3],
                   M[1][0] * p.x + M[1][1] * p.y + M[1][2] * p.z + M[1][3],
                   M[2][0] * p.x + M[2][1] * p.y + M[2][2] * p.z + M[2][3]);
  }

  // Each applies the operation after the present matrix; angles in radians
  // (right-handed: AppendRotationZ(pi/2) takes the x axis onto the y axis).
  void AppendTranslation(float dx, float dy, float dz) {
    M[0][3] += dx;
    M[1][3] += dy;
    M[2][3] += dz;
  }
  void AppendScaling(float sx, float sy, float sz);
  void AppendRotationX(float radians);
  void AppendRotationY(float radians);
  void AppendRotationZ(float radians);

  static const AffineMatrix3D Identity;
};

struct ProjectionMatrix {
  float M[4][4];

  constexpr ProjectionMatrix() : M{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}} {}
  void SetIdentity() {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) M[r][c] = r == c ? 1.0f : 0.0f;
  }
  bool operator==(const ProjectionMatrix& o) const {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        if (M[r][c] != o.M[r][c]) return false;
    return true;
  }
  bool operator!=(const ProjectionMatrix& o) const { return !(*this == o); }

  // this = a x b, b taken with the fourth row 0 0 0 1.
  void SetProduct(const ProjectionMatrix& a, const AffineMatrix3D& b);
  void SetProduct(const ProjectionMatrix& a, const ProjectionMatrix& b);
  // A right-handed perspective projection looking down -z onto clip space
  // -1..1 in x, y and z: fovY the vertical field of view in radians. Answers
  // false and leaves the matrix unchanged unless 0 < fovY < pi,
  // aspect > 0 and 0 < zNear < zFar.
  bool SetPerspective(float fovY, float aspect, float zNear, float zFar);
  // (x, y, z, 1) mapped to homogeneous clip coordinates.
  void TransformHomogeneous(const Point3F& p, float clipOut[4]) const;

  static const ProjectionMatrix Identity;
};

// The corners (x1,y1), (x2,y1), (x2,y2), (x1,y2) of rect mapped through
// viewProjection (projection x view), divided by w and placed in the
// viewport: ((ndc.x + 1) / 2 * width, (1 - ndc.y) / 2 * height). A corner
// whose w is not positive and finite (behind the eye) is written as
// (0, 0) and false is answered.
bool ProjectRect3D(const ProjectionMatrix& viewProjection, const RectF& rect, float viewportWidth,
                   float viewportHeight, PointF pointsOut[4]);
bool ProjectRect3D(const ProjectionMatrix& projection, const AffineMatrix3D& view, const RectF& rect,
                   float viewportWidth, float viewportHeight, PointF pointsOut[4]);

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_MATRIX3D_H
