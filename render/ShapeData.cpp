#include "render/ShapeData.h"

namespace Ambrel {
namespace Render {

// ShapeData - Complex fill

ComplexFill* ComplexFill::Clone(Heap* heap) const {
  if (!heap) heap = Memory::HeapOrGlobal(this);
  ComplexFill* copy = new (heap) ComplexFill();
  if (!copy) return nullptr;
  copy->pImage = pImage;
  copy->pGradient = pGradient;
  copy->ImageMatrix = ImageMatrix;
  copy->FillMode = FillMode;
  copy->BindIndex = BindIndex;
  return copy;
}

// ShapeData - Reading services

void ShapeDataBase::SkipPathData(ShapePosInfo* pos) const {
  float coords[6];
  while (ReadEdge(pos, coords) != kEdge_End) {
  }
}

namespace {

void ExtendRect(RectF* rect, const Matrix2D& m, float x, float y) {
  PointF p = m.Transform(PointF(x, y));
  // Comparisons leave NaN points out.
  if (p.x < rect->x1) rect->x1 = p.x;
  if (p.x > rect->x2) rect->x2 = p.x;
  if (p.y < rect->y1) rect->y1 = p.y;
  if (p.y > rect->y2) rect->y2 = p.y;
}

UInt32 EdgeCoordCount(UInt32 edge) { return edge == kEdge_Cubic ? 6 : edge == kEdge_Quad ? 4 : 2; }

}  // namespace

// Curves are bounded by their control points: the hull of a curve's points
// contains it.
void ShapeDataBase::ComputeBounds(const Matrix2D& matrix, RectF* rect, UInt32) const {
  ShapePosInfo pos;
  pos.Pos = GetStartingPos();
  float start[2];
  UInt32 styles[3];
  float coords[6];
  while (ReadPathInfo(&pos, start, styles) != kPath_End) {
    ExtendRect(rect, matrix, start[0], start[1]);
    UInt32 edge;
    while ((edge = ReadEdge(&pos, coords)) != kEdge_End) {
      UInt32 n = EdgeCoordCount(edge);
      for (UInt32 i = 0; i < n; i += 2) ExtendRect(rect, matrix, coords[i], coords[i + 1]);
    }
  }
}

// ShapeData - Curve crossings
//
// The curves are flattened into kCurveSegments chords, each counted by the
// line rule of the hit test, so curves and lines share one parity rule.
// The chord error falls with the square of the count (for a quadratic
// |p0 - 2c + p1| / 1024), far below what a pointer hit test resolves.

namespace {

constexpr int kCurveSegments = 16;

// The line rule over the curve cut into kCurveSegments chords; pointAt(t)
// gives the curve point at t. yMin and yMax bound the curve's hull.
template <typename PointAt>
UInt32 FlattenedCrossing(UInt32 parity, float x0, float y0, float x1, float y1, float yMin, float yMax, float x,
                         float y, PointAt pointAt) {
  // Nothing crosses when the ray misses the hull's y range.
  if (!(y >= yMin && y < yMax)) return parity;
  float px = x0, py = y0;
  for (int i = 1; i <= kCurveSegments; ++i) {
    float qx = x1, qy = y1;
    if (i < kCurveSegments) pointAt(float(i) / kCurveSegments, &qx, &qy);
    parity = HitTestLineCrossing(parity, px, py, qx, qy, x, y);
    px = qx;
    py = qy;
  }
  return parity;
}

}  // namespace

UInt32 HitTestQuadCrossing(UInt32 parity, float x0, float y0, float cx, float cy, float x1, float y1, float x,
                           float y) {
  const float yMin = Min(Min(y0, y1), cy), yMax = Max(Max(y0, y1), cy);
  return FlattenedCrossing(parity, x0, y0, x1, y1, yMin, yMax, x, y, [&](float t, float* qx, float* qy) {
    const float u = 1 - t;
    *qx = u * u * x0 + 2 * u * t * cx + t * t * x1;
    *qy = u * u * y0 + 2 * u * t * cy + t * t * y1;
  });
}

UInt32 HitTestCubicCrossing(UInt32 parity, float x0, float y0, float c1x, float c1y, float c2x, float c2y,
                            float x1, float y1, float x, float y) {
  const float yMin = Min(Min(y0, y1), Min(c1y, c2y)), yMax = Max(Max(y0, y1), Max(c1y, c2y));
  return FlattenedCrossing(parity, x0, y0, x1, y1, yMin, yMax, x, y, [&](float t, float* qx, float* qy) {
    const float u = 1 - t;
    const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    *qx = a * x0 + b * c1x + c * c2x + d * x1;
    *qy = a * y0 + b * c1y + c * c2y + d * y1;
  });
}

}  // namespace Render
}  // namespace Ambrel
