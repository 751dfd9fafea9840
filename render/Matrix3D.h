// The renderer's 3D matrices: AffineMatrix3D, three rows of four floats
// (the fourth column is the translation; the missing fourth row is
// 0 0 0 1), and ProjectionMatrix, four rows of four floats. Column
// vectors: A * B applies B first. Plain values; any thread.
#ifndef AMBREL_RENDER_MATRIX3D_H
#define AMBREL_RENDER_MATRIX3D_H

#include "render/Matrix2D.h"

namespace Ambrel {
namespace Render {

struct AffineMatrix3D {
  float M[3][4];

  AffineMatrix3D() { SetIdentity(); }
  void SetIdentity() {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) M[r][c] = r == c ? 1.0f : 0.0f;
  }
  bool operator==(const AffineMatrix3D& o) const {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c)
        if (M[r][c] != o.M[r][c]) return false;
    return true;
  }
  bool operator!=(const AffineMatrix3D& o) const { return !(*this == o); }

  static const AffineMatrix3D Identity;
};

struct ProjectionMatrix {
  float M[4][4];

  ProjectionMatrix() { SetIdentity(); }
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

  static const ProjectionMatrix Identity;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_MATRIX3D_H
