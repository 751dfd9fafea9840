// The renderer's 2D affine matrix: two rows of four floats
// {a, b, 0, tx / c, d, 0, ty}; a point (x, y) maps to
// (a*x + b*y + tx, c*x + d*y + ty). The third column stays 0. Products
// follow column-vector order: SetProduct(a, b) applies b first; Append(o)
// applies this first, then o. Plain value; any thread.
#ifndef AMBREL_RENDER_MATRIX2D_H
#define AMBREL_RENDER_MATRIX2D_H

#include "render/Geometry.h"

namespace Ambrel {
namespace Render {

struct Matrix2D {
  float M[2][4];

  constexpr Matrix2D() : M{{1, 0, 0, 0}, {0, 1, 0, 0}} {}
  constexpr Matrix2D(float a, float b, float c, float d, float tx, float ty)
      : M{{a, b, 0, tx}, {c, d, 0, ty}} {}
  void SetIdentity() {
    M[0][0] = 1; M[0][1] = 0; M[0][2] = 0; M[0][3] = 0;
    M[1][0] = 0; M[1][1] = 1; M[1][2] = 0; M[1][3] = 0;
  }
  bool IsIdentity() const { return *this == Identity; }
  bool operator==(const Matrix2D& o) const {
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 4; ++c)
        if (M[r][c] != o.M[r][c]) return false;
    return true;
  }
  bool operator!=(const Matrix2D& o) const { return !(*this == o); }

  float Tx() const { return M[0][3]; }
  float Ty() const { return M[1][3]; }
  float GetDeterminant() const { return M[0][0] * M[1][1] - M[0][1] * M[1][0]; }

  // this = a x b (b applied first). a or b may be this.
  void SetProduct(const Matrix2D& a, const Matrix2D& b);
  // this = o x this: this applied first, then o.
  void Append(const Matrix2D& o) { SetProduct(o, *this); }
  // this = this x o: o applied first, then this.
  void Prepend(const Matrix2D& o) { SetProduct(*this, o); }

  // this = the inverse of m (m may be this). When the determinant is 0 or
  // not finite the result is the identity with m's translation negated
  // (only the offset is undone) and false is answered.
  bool SetInverse(const Matrix2D& m);
  // The same into *inverseOut, leaving this unchanged.
  bool GetInverse(Matrix2D* inverseOut) const { return inverseOut->SetInverse(*this); }

  PointF Transform(const PointF& p) const {
    return PointF(M[0][0] * p.x + M[0][1] * p.y + M[0][3], M[1][0] * p.x + M[1][1] * p.y + M[1][3]);
  }
  // Transform through the inverse (the singular fallback of SetInverse).
  PointF TransformByInverse(const PointF& p) const;
  // Axis-aligned bounds of the four transformed corners of r.
  RectF TransformRectBounds(const RectF& r) const;
  static void TransformRectBounds(const Matrix2D& m, RectF* boundsOut, const RectF& r) {
    *boundsOut = m.TransformRectBounds(r);
  }

  // Each applies the operation after the present matrix.
  void AppendTranslation(float dx, float dy) {
    M[0][3] += dx;
    M[1][3] += dy;
  }
  void AppendScaling(float sx, float sy);
  void AppendRotation(float radians);
  // Lengths of the images of the x and y unit vectors, and the angle of
  // the image of the x axis (radians).
  float GetXScale() const;
  float GetYScale() const;
  float GetRotation() const;

  // *out maps p0, p1, p2 onto q0, q1, q2: out = B x inverse(A), where A has
  // the columns p1 - p0 and p2 - p0 and translation p0, B likewise from the
  // q points. When the determinant of A is exactly 0, the translation by
  // -p0 stands in for inverse(A) and false is answered.
  static bool SetParallelogramMapping(Matrix2D* out, const PointF& p0, const PointF& p1, const PointF& p2,
                                      const PointF& q0, const PointF& q1, const PointF& q2);

  static const Matrix2D Identity;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_MATRIX2D_H
