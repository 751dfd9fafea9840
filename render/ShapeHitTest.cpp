#include "render/ShapeHitTest.h"

#include <cmath>

namespace Ambrel {
namespace Render {

float MatrixPointTransformer::GetDiagonalScale() const {
  const float k = 0.70710677f;
  float dx = mMatrix.M[0][0] * k + mMatrix.M[0][1] * k;
  float dy = mMatrix.M[1][0] * k + mMatrix.M[1][1] * k;
  return std::sqrt(dx * dx + dy * dy);
}

float MatrixPointTransformer::GetXScale() const {
  return std::sqrt(mMatrix.M[0][0] * mMatrix.M[0][0] + mMatrix.M[1][0] * mMatrix.M[1][0]);
}

float MatrixPointTransformer::GetYScale() const {
  return std::sqrt(mMatrix.M[0][1] * mMatrix.M[0][1] + mMatrix.M[1][1] * mMatrix.M[1][1]);
}

namespace {

// One body for both entry points; the matrix one is instantiated with the
// final matrix transformer so that its point mapping is inlined.
template <typename Transformer>
bool FillsContain(const ShapeDataBase* shape, const Transformer& transformer, float x, float y) {
  if (!shape) return false;
  ShapePosInfo pos;
  pos.Pos = shape->GetStartingPos();
  UInt32 parity = 0;
  float start[2];
  UInt32 styles[3];
  float c[6] = {};
  for (;;) {
    UInt32 path = shape->ReadPathInfo(&pos, start, styles);
    if (path == kPath_End) return parity != 0;
    // A new layer: a point inside the previous one is inside the shape.
    if (path == kPath_NewShape && parity) return true;
    // Only outlines (one filled side) bound the fill; lines and edges
    // between two fills do not.
    if ((styles[0] != 0) == (styles[1] != 0)) {
      shape->SkipPathData(&pos);
      continue;
    }
    float px = start[0], py = start[1];
    transformer.TransformPoint(&px, &py);
    UInt32 edge;
    while ((edge = shape->ReadEdge(&pos, c)) != kEdge_End) {
      if (edge == kEdge_Line) {
        transformer.TransformPoint(&c[0], &c[1]);
        parity = HitTestLineCrossing(parity, px, py, c[0], c[1], x, y);
        px = c[0];
        py = c[1];
      } else if (edge == kEdge_Quad) {
        transformer.TransformPoint(&c[0], &c[1]);
        transformer.TransformPoint(&c[2], &c[3]);
        parity = QuadCrossing(parity, px, py, c[0], c[1], c[2], c[3], x, y);
        px = c[2];
        py = c[3];
      } else if (edge == kEdge_Cubic) {
        transformer.TransformPoint(&c[0], &c[1]);
        transformer.TransformPoint(&c[2], &c[3]);
        transformer.TransformPoint(&c[4], &c[5]);
        parity = CubicCrossing(parity, px, py, c[0], c[1], c[2], c[3], c[4], c[5], x, y);
        px = c[4];
        py = c[5];
      } else {
        break;
      }
    }
  }
}

}  // namespace

bool HitTestFills(const ShapeDataBase* shape, const PointTransformer& transformer, float x, float y) {
  return FillsContain(shape, transformer, x, y);
}

bool ShapeHitTest(const ShapeDataBase* shape, const Matrix2D& matrix, float x, float y) {
  return FillsContain(shape, MatrixPointTransformer(matrix), x, y);
}

}  // namespace Render
}  // namespace Ambrel
