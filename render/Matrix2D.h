// The renderer's 2D affine matrix: two rows of four floats
// {a, b, 0, tx / c, d, 0, ty}; a point (x, y) maps to
// (a*x + b*y + tx, c*x + d*y + ty). Plain value; any thread.
#ifndef AMBREL_RENDER_MATRIX2D_H
#define AMBREL_RENDER_MATRIX2D_H

#include "render/Types.h"

namespace Ambrel {
namespace Render {

struct Matrix2D {
  float M[2][4];

  Matrix2D() { SetIdentity(); }
  Matrix2D(float a, float b, float c, float d, float tx, float ty) {
    M[0][0] = a; M[0][1] = b; M[0][2] = 0; M[0][3] = tx;
    M[1][0] = c; M[1][1] = d; M[1][2] = 0; M[1][3] = ty;
  }
  void SetIdentity() {
    M[0][0] = 1; M[0][1] = 0; M[0][2] = 0; M[0][3] = 0;
    M[1][0] = 0; M[1][1] = 1; M[1][2] = 0; M[1][3] = 0;
  }
  bool operator==(const Matrix2D& o) const {
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 4; ++c)
        if (M[r][c] != o.M[r][c]) return false;
    return true;
  }
  bool operator!=(const Matrix2D& o) const { return !(*this == o); }

  static const Matrix2D Identity;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_MATRIX2D_H
