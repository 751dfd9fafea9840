#include "render/tess/Scale9Grid.h"

#include "render/MeshKey.h"

#include <cmath>

namespace Ambrel {
namespace Render {

namespace {

// Area of each region code; codes that are both left and right (or above
// and below), which no proper rectangle gives, fall to area 0.
const UInt8 kAreaOfCode[16] = {4, 5, 7, 8, 3, 0, 6, 0, 1, 2, 0, 0, 0, 0, 0, 0};

// Bounds that do not reach past the grid on a side are moved this far
// beyond it, so every area keeps a cell of its own.
constexpr float kBoundsOutset = 0.9f;
// Stands in for a mapped edge length of exactly 0.
constexpr float kZeroLength = 0.001f;
// Added to an oversized margin sum, leaving the centre a sliver.
constexpr float kMarginSlack = 0.05f;

// Container space back to shape space: inverse(container), then
// inverse(shape), then output.
Matrix2D MakeReturnMatrix(const Matrix2D& container, const Matrix2D& shape, const Matrix2D& output) {
  Matrix2D m, inverseShape;
  m.SetInverse(container);
  inverseShape.SetInverse(shape);
  m.Append(inverseShape);
  m.Append(output);
  return m;
}

float Length(const PointF& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

PointF Add(const PointF& p, float k, const PointF& v) { return PointF(p.x + k * v.x, p.y + k * v.y); }

}  // namespace

// Scale9GridData

void Scale9GridData::GetKeyData(float* keyOut) const {
  keyOut[0] = Grid.x1;
  keyOut[1] = Grid.y1;
  keyOut[2] = Grid.x2;
  keyOut[3] = Grid.y2;
  keyOut[4] = Bounds.x1;
  keyOut[5] = Bounds.y1;
  keyOut[6] = Bounds.x2;
  keyOut[7] = Bounds.y2;
  float matrixKey[4] = {0, 0, 0, 0};
  MeshCacheKey::CalcMatrixKey(MeshMatrix, matrixKey, nullptr);
  keyOut[8] = matrixKey[0];
  keyOut[9] = matrixKey[1];
  keyOut[10] = matrixKey[2];
  keyOut[11] = ShapeMatrix.Tx();
  keyOut[12] = ShapeMatrix.Ty();
}

// Scale9GridInfo

Scale9GridInfo::Scale9GridInfo(const RectF& grid, const Matrix2D& containerMatrix, const Matrix2D& shapeMatrix,
                               const RectF& bounds)
    : Grid(grid), ContainerMatrix(containerMatrix), ShapeMatrix(shapeMatrix), Bounds(bounds) {
  ReturnMatrix = MakeReturnMatrix(ContainerMatrix, ShapeMatrix, Matrix2D::Identity);
  Compute();
}

Scale9GridInfo::Scale9GridInfo(const Scale9GridData& data, const Matrix2D& outputMatrix)
    : Grid(data.Grid), ContainerMatrix(data.ContainerMatrix), ShapeMatrix(data.ShapeMatrix), Bounds(data.Bounds) {
  ReturnMatrix = MakeReturnMatrix(ContainerMatrix, ShapeMatrix, outputMatrix);
  Compute();
}

UInt32 Scale9GridInfo::GetAreaOfCode(UInt32 code) { return kAreaOfCode[code & 15]; }

void Scale9GridInfo::Compute() {
  const float gx1 = Grid.x1, gy1 = Grid.y1, gx2 = Grid.x2, gy2 = Grid.y2;
  float bx1 = Bounds.x1, by1 = Bounds.y1, bx2 = Bounds.x2, by2 = Bounds.y2;
  if (bx1 >= gx1) bx1 = gx1 - kBoundsOutset;
  if (by1 >= gy1) by1 = gy1 - kBoundsOutset;
  if (bx2 <= gx2) bx2 = gx2 + kBoundsOutset;
  if (by2 <= gy2) by2 = gy2 + kBoundsOutset;

  const PointF p00 = ContainerMatrix.Transform(PointF(bx1, by1));
  const PointF p10 = ContainerMatrix.Transform(PointF(bx2, by1));
  const PointF p11 = ContainerMatrix.Transform(PointF(bx2, by2));
  const PointF p01 = ContainerMatrix.Transform(PointF(bx1, by2));
  const PointF ex(p10.x - p00.x, p10.y - p00.y), ey(p01.x - p00.x, p01.y - p00.y);
  const PointF ey2(p11.x - p10.x, p11.y - p10.y), ex2(p11.x - p01.x, p11.y - p01.y);
  float w = Length(ex), h = Length(ey2);
  if (w == 0.0f) w = kZeroLength;
  if (h == 0.0f) h = kZeroLength;

  // Margins as fractions of the mapped edges: n container units cover n
  // units of the parent space whatever the container's scale.
  float kl = (gx1 - bx1) / w, kr = (bx2 - gx2) / w;
  float kt = (gy1 - by1) / h, kb = (by2 - gy2) / h;
  if (kl + kr > 1.0f) {
    const float s = kl + kr + kMarginSlack;
    kl /= s;
    kr /= s;
  }
  if (kt + kb > 1.0f) {
    const float s = kt + kb + kMarginSlack;
    kt /= s;
    kb /= s;
  }

  // q[j][i]: lattice point of column line i and row line j in the parent's
  // space; s: the same lattice in container space.
  PointF q[4][4];
  q[0][0] = p00;
  q[0][3] = p10;
  q[3][3] = p11;
  q[3][0] = p01;
  q[0][1] = Add(p00, kl, ex);
  q[0][2] = Add(p10, -kr, ex);
  q[1][0] = Add(p00, kt, ey);
  q[2][0] = Add(p01, -kb, ey);
  q[1][3] = Add(p10, kt, ey2);
  q[2][3] = Add(p11, -kb, ey2);
  q[3][1] = Add(p01, kl, ex2);
  q[3][2] = Add(p11, -kr, ex2);
  q[1][1] = Add(q[1][0], kl, ex);
  q[1][2] = Add(q[1][3], -kr, ex);
  q[2][1] = Add(q[2][0], kl, ex2);
  q[2][2] = Add(q[2][3], -kr, ex2);
  const float xs[4] = {bx1, gx1, gx2, bx2};
  const float ys[4] = {by1, gy1, gy2, by2};

  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      Matrix2D::SetParallelogramMapping(&Areas[3 * r + c], PointF(xs[c], ys[r]), PointF(xs[c + 1], ys[r]),
                                        PointF(xs[c + 1], ys[r + 1]), q[r][c], q[r][c + 1], q[r + 1][c + 1]);
    }
  }
  ClassifyRect = Grid;
}

UInt32 Scale9GridInfo::Transform(float* x, float* y) const {
  PointF p = ShapeMatrix.Transform(PointF(*x, *y));
  const UInt32 code = GetRegionCode(p.x, p.y, ClassifyRect);
  p = ReturnMatrix.Transform(Areas[kAreaOfCode[code]].Transform(p));
  *x = p.x;
  *y = p.y;
  return code;
}

RectF Scale9GridInfo::TransformRectBounds(const RectF& r) const {
  const float xs[4] = {r.x1, r.x2, r.x2, r.x1};
  const float ys[4] = {r.y1, r.y1, r.y2, r.y2};
  RectF out;
  for (int i = 0; i < 4; ++i) {
    float x = xs[i], y = ys[i];
    Transform(&x, &y);
    if (i == 0) {
      out = RectF(x, y, x, y);
      continue;
    }
    out.x1 = std::fmin(out.x1, x);
    out.y1 = std::fmin(out.y1, y);
    out.x2 = std::fmax(out.x2, x);
    out.y2 = std::fmax(out.y2, y);
  }
  return out;
}

void Scale9GridInfo::Compute(RectF* out, const Scale9GridInfo* info, const RectF& r) {
  *out = (info && !r.IsEmpty()) ? info->TransformRectBounds(r) : r;
}

float Scale9GridInfo::GetScale() const {
  float sum = 0.0f;
  for (const Matrix2D& area : Areas) sum += MatrixPointTransformer(area).GetDiagonalScale();
  return sum / 9.0f;
}

float Scale9GridInfo::GetXScale() const {
  return (Areas[0].GetXScale() + Areas[1].GetXScale() + Areas[2].GetXScale()) / 3.0f;
}

float Scale9GridInfo::GetYScale() const {
  return (Areas[0].GetYScale() + Areas[3].GetYScale() + Areas[6].GetYScale()) / 3.0f;
}

}  // namespace Render
}  // namespace Ambrel
