/*
 * Measures strokes and fills by walking a shape's paths with a cursor and extending the caller's
 * rectangle. The two stroke functions gather each path or line style in a local rectangle r first,
 * widen it, and only then unite it with rect, so that one stroke's width never grows what other
 * strokes put there. The estimate works from path bounds alone, while the exact version collects
 * contours into the toolkit's buffer and, where needed, measures the outline the stroker makes of
 * them.
 */
#include "render/tess/ShapeBounds.h"

#include "render/tess/ShapeHitTesting.h"

namespace Ambrel {
namespace Render {

namespace {

void Grow(RectF* r, float d) {
  r->x1 -= d;
  r->y1 -= d;
  r->x2 += d;
  r->y2 += d;
}

void Unite(RectF* rect, const RectF& r) {
  // An r without bounds leaves rect as it was; otherwise two opposite corners cover the whole box.
  if (!HasBounds(r)) return;
  ExtendBounds(rect, r.x1, r.y1);
  ExtendBounds(rect, r.x2, r.y2);
}

// The collected contours' points, curve ends and extrema.
void ContourBounds(const StrokePathBuffer& buffer, RectF* r) {
  for (UInt32 p = 0; p < buffer.GetPathCount(); ++p) {
    const StrokePathRecord& record = buffer.GetPath(p);
    const UInt32 n = record.GetCount();
    // Indices wrap within the contour: with n = 4 and a quadratic control at j = 3, the curve's
    // end is vertex 0. The n added for prev keeps j = 0 from going below zero.
    auto at = [&](UInt32 j) -> const StrokePathVertex& { return buffer.GetPathVertex(record.Start + j % n); };
    for (UInt32 j = 0; j < n;) {
      const StrokePathVertex& v = at(j);
      const StrokePathVertex& prev = at(j + n - 1);
      // A curve-typed vertex is a control point, which may lie off the curve, so only the extrema
      // and the end extend r.
      if (v.Type == kStrokePoint_Quadratic) {
        const StrokePathVertex& e = at(j + 1);
        ExtendQuadExtrema(r, prev.x, prev.y, v.x, v.y, e.x, e.y);
        ExtendBounds(r, e.x, e.y);
        j += 2;
      } else if (v.Type == kStrokePoint_Cubic) {
        const StrokePathVertex& c2 = at(j + 1);
        const StrokePathVertex& e = at(j + 2);
        ExtendCubicExtrema(r, prev.x, prev.y, v.x, v.y, c2.x, c2.y, e.x, e.y);
        ExtendBounds(r, e.x, e.y);
        j += 3;
      } else {
        ExtendBounds(r, v.x, v.y);
        j += 1;
      }
    }
  }
}

}  // namespace

void EstimateStrokeBounds(const ShapeDataBase* shape, const Matrix2D& m, RectF* rect) {
  if (!shape) return;
  const MatrixPointTransformer transformer(m);
  ShapePosInfo pos;
  pos.Pos = shape->GetStartingPos();
  float start[2];
  UInt32 styles[3];
  while (shape->ReadPathInfo(&pos, start, styles) != kPath_End) {
    if (styles[2] == 0) {
      shape->SkipPathData(&pos);
      continue;
    }
    LineStyle style;
    shape->GetLineStyle(styles[2], &style);
    RectF r = EmptyBoundsRect();
    PathBounds(shape, m, &pos, start, &r);
    if (!HasBounds(r)) continue;
    // With Width 40 and a scale of 0.5, each side moves out by 10.
    Grow(&r, StrokeWidthScale(style.Flags, transformer) * style.Width / 2);
    Unite(rect, r);
  }
}

void ComputeStrokeBounds(const ShapeDataBase* shape, const Matrix2D& m, StrokeToolkit* toolkit,
                         const ToleranceParams& tolerances, RectF* rect) {
  if (!shape || !toolkit) return;
  const MatrixPointTransformer transformer(m);
  ForEachLayerLineStyle(shape, [&](UInt32 line, const ShapePosInfo& cursor, const float* start) {
    LineStyle style;
    shape->GetLineStyle(line, &style);
    const float width = StrokeWidthScale(style.Flags, transformer) * style.Width;
    StrokePathBuffer& buffer = toolkit->PathBuffer;
    RectF r = EmptyBoundsRect();
    if (style.Flags & 0xF0) {
      Stroker& stroker = toolkit->StrokeTool;
      SetStrokerStyle(&stroker, width / 2, style.Flags, style.MiterFactor, tolerances);
      stroker.Clear();
      CollectLineStyle(shape, transformer, cursor, start, line, &buffer);
      HitTestSink& sink = toolkit->Sink;
      for (UInt32 i = 0; i < buffer.GetPathCount(); ++i) {
        sink.Clear();
        toolkit->StrokerArena.Rewind();
        buffer.ReplayPath(i, &stroker, tolerances);
        stroker.GenerateStroke(&sink);
        // The points are read before the next contour, whose Rewind gives their pages away.
        for (UInt32 k = 0; k < sink.GetPointCount(); ++k) ExtendBounds(&r, sink.GetPoint(k).x, sink.GetPoint(k).y);
      }
    } else {
      CollectLineStyle(shape, transformer, cursor, start, line, &buffer);
      ContourBounds(buffer, &r);
      if (HasBounds(r)) Grow(&r, width / 2);
    }
    Unite(rect, r);
    // False keeps the walk going to the remaining styles and layers.
    return false;
  });
}

void LayerFillBounds(const ShapeDataBase* shape, ShapePosInfo cursor, RectF* rect) {
  if (!shape) return;
  float start[2];
  UInt32 styles[3];
  bool first = true;
  for (;;) {
    const UInt32 path = shape->ReadPathInfo(&cursor, start, styles);
    // The first path may itself report kPath_NewShape, as it opens this layer; a later one belongs
    // to the next layer.
    if (path == kPath_End || (path == kPath_NewShape && !first)) return;
    first = false;
    if (styles[0] != 0 || styles[1] != 0)
      PathBounds(shape, Matrix2D::Identity, &cursor, start, rect);
    else
      shape->SkipPathData(&cursor);
  }
}

}  // namespace Render
}  // namespace Ambrel
