// Point tests of vector shapes read through ShapeDataBase: fills by exact
// curve crossings (even-odd over outline paths, any layer), strokes by
// their distance (round joins and caps) or against the stroker's outline
// (non-zero), plus the sink that keeps those outlines and polylines and
// the stroke toolkit that these tests and the exact stroke bounds share.
// A toolkit's tools keep their data in its two arenas, so one thread uses
// a toolkit at a time: the movie owns one for the advance thread, the
// renderer one for the render thread. Shapes are only read.
#ifndef AMBREL_RENDER_TESS_SHAPEHITTESTING_H
#define AMBREL_RENDER_TESS_SHAPEHITTESTING_H

#include "render/ShapeHitTest.h"
#include "render/tess/PagedArray.h"
#include "render/tess/PathSink.h"
#include "render/tess/StrokePathBuffer.h"
#include "render/tess/Stroker.h"

namespace Ambrel {
namespace Render {

// Collects polylines: closed outlines (ClosePath, FinalizePath) and, with
// EndPolyline, open ones. Invariants: the records address consecutive,
// disjoint runs of Points in order; PathStart is the point count after
// the last record or the first point of the path being built.
class HitTestSink final : public PathSinkWithoutMeshes {
 public:
  struct PathRecord {
    UInt32 Start;
    UInt32 Count;
  };

  explicit HitTestSink(PageArena* arena) : mPoints(arena), mPaths(arena) {}
  ~HitTestSink() override {}

  // Empties the arrays; their pages stay with the arena.
  void Clear() override;
  float GetLastX() const override { return mPoints.GetSize() ? mPoints.Back().x : 0.0f; }
  float GetLastY() const override { return mPoints.GetSize() ? mPoints.Back().y : 0.0f; }
  UInt32 AddVertex(float x, float y) override;
  void ClosePath() override;
  // Records a path of more than 2 points, else drops its points; styles
  // are ignored.
  void FinalizePath(UInt32, UInt32, bool, bool) override;
  bool HasFailed() const override { return mFailed; }
  // Records the current path when it has 2 or more points (an open line),
  // else drops its points.
  void EndPolyline();

  UInt32 GetPointCount() const { return mPoints.GetSize(); }
  const PointF& GetPoint(UInt32 i) const { return mPoints[i]; }
  UInt32 GetPathCount() const { return mPaths.GetSize(); }
  const PathRecord& GetPath(UInt32 i) const { return mPaths[i]; }

 private:
  void EndPath(UInt32 minCount);

  PagedArray<PointF> mPoints;
  PagedArray<PathRecord, 2> mPaths;
  UInt32 mPathStart = 0;
  bool mFailed = false;
};

// The stroke tools of point tests and exact stroke bounds. Constructing
// allocates nothing; the arenas take pages from heap (null: the global
// heap) as the tools need them.
class StrokeToolkit {
 public:
  explicit StrokeToolkit(Heap* heap = nullptr);

  PageArena StrokerArena;  // the stroker's points and the sink's paths
  PageArena PathArena;     // the stroke path buffer
  Stroker StrokeTool;
  StrokePathBuffer PathBuffer;
  HitTestSink Sink;

 private:
  StrokeToolkit(const StrokeToolkit&) = delete;
  StrokeToolkit& operator=(const StrokeToolkit&) = delete;
};

// Whether (x, y) lies within half the scaled width of a stroke of shape,
// its points mapped by transformer: each line style once per shape layer,
// over all its paths in that layer joined into contours. Tolerances are
// in the transformer's units.
bool HitTestStrokes(const ShapeDataBase* shape, const PointTransformer& transformer, float x, float y,
                    StrokeToolkit* toolkit, const ToleranceParams& tolerances);

// Non-zero winding over the sink's recorded paths (their closing points
// included), with the half-open edge rule of the fill test.
bool OutlineContains(const HitTestSink& sink, float px, float py);
// Whether some segment of a recorded path, or any point of the sink, lies
// within width / 2 of (px, py).
bool NearPolyline(const HitTestSink& sink, float width, float px, float py);

// Stroke width factor of a line style's scale mode (flags & 6: 0 both
// axes, 2 horizontal, 4 vertical, 6 none) under transformer.
float StrokeWidthScale(UInt32 flags, const PointTransformer& transformer);

// Calls visit(lineStyle, cursor, start) once for each line style of each
// shape layer, at the first path of the layer that uses it; cursor is a
// copy of the reader's position just after that path's ReadPathInfo and
// start its start point. Stops when visit answers true and answers
// whether it stopped.
template <typename Visit>
bool ForEachLayerLineStyle(const ShapeDataBase* shape, Visit visit);

// Collects the paths of lineStyle from the one at cursor (its start point
// start) to the end of its shape layer into buffer, every point mapped by
// transformer, and joins them into contours (the buffer cleared first).
void CollectLineStyle(const ShapeDataBase* shape, const PointTransformer& transformer, ShapePosInfo cursor,
                      const float* start, UInt32 lineStyle, StrokePathBuffer* buffer);

// Sets stroker for a line style: half width, join and caps from flags,
// the miter limit (raised to 1) and the tolerances.
void SetStrokerStyle(Stroker* stroker, float halfWidth, UInt32 flags, float miterLimit,
                     const ToleranceParams& tolerances);

// ShapeHitTesting - line style walk

// A set of line style indices: 32 bits inline, more from the global heap.
// A failed allocation leaves the index unmarked (it is then visited
// again, which costs time but no result).
class LineStyleSet {
 public:
  bool Contains(UInt32 i) const {
    if (i < 32) return (mInline >> i) & 1;
    const UPInt word = (i - 32) / 32;
    return word < mMore.GetSize() && ((mMore[word] >> ((i - 32) % 32)) & 1);
  }
  void Insert(UInt32 i) {
    if (i < 32) {
      mInline |= UInt32(1) << i;
      return;
    }
    const UPInt word = (i - 32) / 32;
    if (word >= mMore.GetSize() && !mMore.Resize(word + 1)) return;
    mMore[word] |= UInt32(1) << ((i - 32) % 32);
  }
  void Reset() {
    mInline = 0;
    for (UPInt w = 0; w < mMore.GetSize(); ++w) mMore[w] = 0;
  }

 private:
  UInt32 mInline = 0;
  Array<UInt32> mMore;
};

template <typename Visit>
bool ForEachLayerLineStyle(const ShapeDataBase* shape, Visit visit) {
  if (!shape) return false;
  ShapePosInfo pos;
  pos.Pos = shape->GetStartingPos();
  LineStyleSet seen;
  float start[2];
  UInt32 styles[3];
  bool first = true;
  for (;;) {
    const UInt32 path = shape->ReadPathInfo(&pos, start, styles);
    if (path == kPath_End) return false;
    if (path == kPath_NewShape && !first) seen.Reset();
    first = false;
    const UInt32 line = styles[2];
    if (line != 0 && !seen.Contains(line)) {
      seen.Insert(line);
      if (visit(line, pos, static_cast<const float*>(start))) return true;
    }
    shape->SkipPathData(&pos);
  }
}

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TESS_SHAPEHITTESTING_H
