/*
 * Decides whether a point lies on a shape's strokes. For each line style of a layer,
 * HitTestStrokes has the style's paths collected into the toolkit's path buffer and joined into
 * contours. Contours near the point are then replayed one at a time, either through the stroker,
 * whose outline gets a winding test, or straight into the sink as a polyline for a distance test.
 * The stroker and sink share an arena that is rewound for each tested contour, so a result must be
 * read before the next one starts.
 */
#include "render/tess/ShapeHitTesting.h"

#include <cmath>

namespace Ambrel {
namespace Render {

// ShapeHitTesting - sink

void HitTestSink::Clear() {
  mPoints.Reset();
  mPaths.Reset();
  mPathStart = 0;
  mFailed = false;
}

UInt32 HitTestSink::AddVertex(float x, float y) {
  if (!mPoints.PushBack(PointF(x, y))) mFailed = true;
  // This is the point count after the push, not an index: the first vertex returns 1.
  return mPoints.GetSize();
}

void HitTestSink::ClosePath() {
  const UInt32 n = mPoints.GetSize();
  // One or two points enclose nothing and stay open. A triangle given as three points gets a
  // fourth, equal to its first, so that OutlineContains sees the closing edge.
  if (n - mPathStart <= 2) return;
  const PointF first = mPoints[mPathStart];
  if (first != mPoints[n - 1]) AddVertex(first.x, first.y);
}

void HitTestSink::EndPath(UInt32 minCount) {
  const UInt32 n = mPoints.GetSize();
  // With mPathStart 5 and 9 points in all, the record is {5, 4} and the next path starts at 9. A
  // path that is too short is never pushed.
  if (n - mPathStart >= minCount && mPaths.PushBack(PathRecord{mPathStart, n - mPathStart})) {
    mPathStart = n;
    return;
  }
  if (n - mPathStart >= minCount) mFailed = true;
  // Reached by short paths and by failed pushes: dropping the points keeps the next record's run
  // directly behind the last one.
  mPoints.Truncate(mPathStart);
}

void HitTestSink::FinalizePath(UInt32, UInt32, bool, bool) { EndPath(3); }

void HitTestSink::EndPolyline() { EndPath(2); }

// ShapeHitTesting - toolkit

StrokeToolkit::StrokeToolkit(Heap* heap)
    : StrokerArena(heap), PathArena(heap), StrokeTool(&StrokerArena), PathBuffer(&PathArena), Sink(&StrokerArena) {}

// ShapeHitTesting - polyline tests

bool OutlineContains(const HitTestSink& sink, float px, float py) {
  int winding = 0;
  for (UInt32 p = 0; p < sink.GetPathCount(); ++p) {
    const HitTestSink::PathRecord& r = sink.GetPath(p);
    for (UInt32 i = 0; i + 1 < r.Count; ++i) {
      const PointF& a = sink.GetPoint(r.Start + i);
      const PointF& b = sink.GetPoint(r.Start + i + 1);
      // A horizontal edge cannot cross the horizontal ray, and skipping it leaves lower and upper
      // distinct.
      if (a.y == b.y) continue;
      const bool down = b.y < a.y;
      const PointF& lower = down ? b : a;
      const PointF& upper = down ? a : b;
      // Counts edges at smaller x than the point. For an edge at x = 2 from y = 0 to 10 and the
      // point (5, 4), the product is 10 * 3 = 30, a crossing; at px = 1 it is -10. The half-open
      // range lets just one of two edges meeting at y = 5 count when py is 5.
      if (lower.y <= py && py < upper.y &&
          (upper.y - lower.y) * (px - upper.x) - (upper.x - lower.x) * (py - upper.y) > 0)
        winding += down ? -1 : 1;
    }
  }
  return winding != 0;
}

bool NearPolyline(const HitTestSink& sink, float width, float px, float py) {
  const double h = double(width) / 2;
  for (UInt32 p = 0; p < sink.GetPathCount(); ++p) {
    const HitTestSink::PathRecord& r = sink.GetPath(p);
    for (UInt32 i = 0; i + 1 < r.Count; ++i) {
      const PointF& a = sink.GetPoint(r.Start + i);
      const PointF& b = sink.GetPoint(r.Start + i + 1);
      const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
      // Only where the point lies between the perpendiculars at both ends.
      if (dx * (px - a.x) + dy * (py - a.y) < 0 || dx * (px - b.x) + dy * (py - b.y) > 0) continue;
      const double len = std::sqrt(dx * dx + dy * dy);
      // For a = (0, 0), b = (10, 0) and the point (4, 3) this gives 30 / 10 = 3. A zero-length
      // segment passes the test above with both products 0, so its distance is taken to a instead
      // of dividing by zero.
      const double dist =
          len > 0 ? std::fabs(dx * (py - b.y) - dy * (px - b.x)) / len : std::hypot(px - double(a.x), py - double(a.y));
      if (dist <= h) return true;
    }
  }
  // Round joins and caps: within h of a vertex.
  for (UInt32 i = 0; i < sink.GetPointCount(); ++i) {
    const PointF& a = sink.GetPoint(i);
    const double dx = px - double(a.x), dy = py - double(a.y);
    if (dx * dx + dy * dy <= h * h) return true;
  }
  return false;
}

// ShapeHitTesting - line styles

float StrokeWidthScale(UInt32 flags, const PointTransformer& transformer) {
  switch (flags & 6) {
    case 0:
      return transformer.GetDiagonalScale();
    case 2:
      return transformer.GetXScale();
    case 4:
      return transformer.GetYScale();
    default:
      return 1.0f;
  }
}

void SetStrokerStyle(Stroker* stroker, float halfWidth, UInt32 flags, float miterLimit,
                     const ToleranceParams& tolerances) {
  // The toolkit's one stroker serves every line style in turn, so each setting is written again
  // and nothing carries over from the previous style.
  stroker->HalfWidth = halfWidth;
  stroker->JoinStyle = LineStyleJoin(flags);
  stroker->StartCap = LineStyleStartCap(flags);
  stroker->EndCap = LineStyleEndCap(flags);
  stroker->MiterLimit = LineStyleMiterLimit(miterLimit);
  stroker->SetToleranceParams(tolerances);
}

void CollectLineStyle(const ShapeDataBase* shape, const PointTransformer& transformer, ShapePosInfo cursor,
                      const float* start, UInt32 lineStyle, StrokePathBuffer* buffer) {
  buffer->Clear();
  // A copy, because points are transformed in place and the caller's start must stay in shape
  // units. The cursor is passed by value for the same reason: the caller's walk continues from its
  // own position.
  float s[2] = {start[0], start[1]};
  UInt32 styles[3];
  float c[6];
  for (;;) {
    // Here s holds untransformed coordinates on each pass: the given start first, then what
    // ReadPathInfo stored below.
    transformer.TransformPoint(&s[0], &s[1]);
    buffer->AddPoint(s[0], s[1], kStrokePoint_Line);
    UInt32 edge;
    while ((edge = shape->ReadEdge(&cursor, c)) != kEdge_End) {
      // The count of coordinate pairs the edge filled in c. An unknown edge kind gives 0 and ends
      // the path with the points read so far.
      const UInt32 points = edge == kEdge_Line ? 1 : edge == kEdge_Quad ? 2 : edge == kEdge_Cubic ? 3 : 0;
      if (points == 0) break;
      for (UInt32 k = 0; k < points; ++k) transformer.TransformPoint(&c[2 * k], &c[2 * k + 1]);
      if (edge == kEdge_Line)
        buffer->AddPoint(c[0], c[1], kStrokePoint_Line);
      else if (edge == kEdge_Quad)
        buffer->AddQuadratic(c[0], c[1], c[2], c[3]);
      else
        buffer->AddCubic(c[0], c[1], c[2], c[3], c[4], c[5]);
    }
    buffer->EndPath(false);
    // The next path of the style within the layer.
    UInt32 path;
    // Stops at a matching path, a new layer or the end of the shape. Paths of other styles have
    // their edges skipped so that the cursor reaches the next path header.
    while ((path = shape->ReadPathInfo(&cursor, s, styles)) == kPath_Path && styles[2] != lineStyle)
      shape->SkipPathData(&cursor);
    if (path != kPath_Path) break;
  }
  // Joining waits until the layer's last path is in, since pieces of one contour may come from
  // paths that are not neighbours.
  buffer->JoinFragments();
}

// ShapeHitTesting - strokes

namespace {

// Whether (x, y) lies within reach of the box of contour i's points.
bool ContourMayReach(const StrokePathBuffer& buffer, UInt32 i, double reach, float x, float y) {
  const StrokePathRecord& record = buffer.GetPath(i);
  // The box starts inside out, so a contour without points reaches nothing and is passed over.
  double x1 = 1e300, y1 = 1e300, x2 = -1e300, y2 = -1e300;
  for (UInt32 j = 0; j < record.GetCount(); ++j) {
    const StrokePathVertex& v = buffer.GetPathVertex(record.Start + j);
    // A non-finite point leaves the box unbounded: the contour is tested.
    if (!std::isfinite(v.x) || !std::isfinite(v.y)) return true;
    x1 = v.x < x1 ? v.x : x1;
    y1 = v.y < y1 ? v.y : y1;
    x2 = v.x > x2 ? v.x : x2;
    y2 = v.y > y2 ? v.y : y2;
  }
  return x >= x1 - reach && x <= x2 + reach && y >= y1 - reach && y <= y2 + reach;
}

bool HitTestLineStyle(const ShapeDataBase* shape, const PointTransformer& transformer, float x, float y,
                      StrokeToolkit* toolkit, const ToleranceParams& tolerances, UInt32 lineStyle,
                      const ShapePosInfo& cursor, const float* start) {
  LineStyle style;
  shape->GetLineStyle(lineStyle, &style);
  const float width = StrokeWidthScale(style.Flags, transformer) * style.Width;
  StrokePathBuffer& buffer = toolkit->PathBuffer;
  HitTestSink& sink = toolkit->Sink;
  const bool outline = (style.Flags & 0xF0) != 0;
  if (outline) SetStrokerStyle(&toolkit->StrokeTool, width / 2, style.Flags, style.MiterFactor, tolerances);
  // Cleared even when only the sink is used: the stroker's points live in StrokerArena, which is
  // rewound below in both cases.
  toolkit->StrokeTool.Clear();
  CollectLineStyle(shape, transformer, cursor, start, lineStyle, &buffer);
  // No outline point lies farther from the contour's points (controls
  // included) than a cut miter corner: h sqrt(1 + limit^2), which also
  // covers square caps (limit >= 1).
  const double limit = LineStyleMiterLimit(style.MiterFactor);
  // With width 4 and a limit of 3 the reach is about 2 * 3.16 = 6.3 for outlines but 2 for round
  // strokes; the small factor and addend absorb rounding.
  const double reach = (outline ? width / 2.0 * std::sqrt(1 + limit * limit) : width / 2.0) * 1.001 + 1e-3;
  for (UInt32 i = 0; i < buffer.GetPathCount(); ++i) {
    if (!ContourMayReach(buffer, i, reach, x, y)) continue;
    // The stroker and the sink hold nothing between contours: their arena
    // is reused from its start.
    sink.Clear();
    toolkit->StrokerArena.Rewind();
    if (outline) {
      buffer.ReplayPath(i, &toolkit->StrokeTool, tolerances);
      toolkit->StrokeTool.GenerateStroke(&sink);
      if (OutlineContains(sink, x, y)) return true;
    } else {
      buffer.ReplayPath(i, &sink, tolerances);
      // Without this the points would have no path record and NearPolyline would test vertices but
      // no segments.
      sink.EndPolyline();
      if (NearPolyline(sink, width, x, y)) return true;
    }
  }
  return false;
}

}  // namespace

bool HitTestStrokes(const ShapeDataBase* shape, const PointTransformer& transformer, float x, float y,
                    StrokeToolkit* toolkit, const ToleranceParams& tolerances) {
  if (!shape || !toolkit || shape->GetLineStyleCount() == 0) return false;
  // A hit returns true, which both ends the walk and becomes the answer.
  return ForEachLayerLineStyle(shape, [&](UInt32 line, const ShapePosInfo& cursor, const float* start) {
    return HitTestLineStyle(shape, transformer, x, y, toolkit, tolerances, line, cursor, start);
  });
}

}  // namespace Render
}  // namespace Ambrel
