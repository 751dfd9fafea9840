// Prepares the paths of one line style for stroking: collects fragments
// with their curve control points (merging a fragment that continues the
// previous one), joins fragments into contours by matching ends to starts,
// cuts contours into dashes, maps points to device pixels and snaps or
// offsets them. Consumers replay Paths/Vertices into a stroke generator
// (ReplayPath). Everything lives in the arena given at construction.
//
// Invariants: every Paths record addresses Count >= 1 consecutive Vertices
// entries; a Type 2 vertex is followed by one more Type 2 vertex, a Type 3
// by two more; RawPaths likewise over RawVertices. One thread uses it.
#ifndef AMBREL_RENDER_TESS_STROKEPATHBUFFER_H
#define AMBREL_RENDER_TESS_STROKEPATHBUFFER_H

#include "kernel/RefCount.h"
#include "render/tess/PagedArray.h"
#include "render/tess/PathSink.h"

namespace Ambrel {
namespace Render {

class PointTransformer;

enum StrokePointType : UInt8 {
  kStrokePoint_Line = 1,       // a polyline point
  kStrokePoint_Quadratic = 2,  // control point, then the end point (both Type 2)
  kStrokePoint_Cubic = 3,      // two control points, then the end point (all Type 3)
};

struct StrokePathVertex {
  float x;
  float y;
  float Length;
  UInt8 Type;
};

// One path: Start indexes its first vertex; Bits holds Count (low 28 bits),
// kClosedBit and kUsedBit.
struct StrokePathRecord {
  static constexpr UInt32 kCountMask = 0x0FFFFFFF;
  static constexpr UInt32 kClosedBit = 1u << 29;
  static constexpr UInt32 kUsedBit = 1u << 30;

  UInt32 Start;
  UInt32 Bits;

  UInt32 GetCount() const { return Bits & kCountMask; }
  bool IsClosed() const { return (Bits & kClosedBit) != 0; }
  bool IsUsed() const { return (Bits & kUsedBit) != 0; }
};

// A dash pattern as the line style gives it, in shape units.
struct StrokeDashPattern {
  static constexpr UInt32 kMaxLengths = 16;
  float Lengths[kMaxLengths];
  UInt32 Count;
  float Phase;
};

// The dash record a line style may carry (LineStyle::pSecond): counted,
// immutable once set on a style.
struct StrokeDashRecord : public RefCounted {
  StrokeDashPattern Pattern = {};
};

// Walks a polyline along a dash pattern (even entries on, odd off).
// Lengths must be >= 0 and sum to more than kMinPatternLength (the buffer
// makes them so). Start compacts the polyline's n vertices from `first` on
// in place (zero-length segments dropped) and stores segment lengths in
// them.
class DashIterator {
 public:
  enum Code { kPieceStart = 0, kContinue = 1, kEnd = 4 };
  static constexpr double kMinPatternLength = 1e-6;

  void Start(const float* pattern, UInt32 count, float phase, PagedArray<StrokePathVertex>* vertices, UInt32 first,
             UInt32 n, bool closed);
  // The next point and its code.
  Code Next(float* xOut, float* yOut);

 private:
  StrokePathVertex& Vertex(UInt32 i) const { return (*pVertices)[First + i]; }

  const float* pPattern = nullptr;
  UInt32 PatternCount = 0;
  float Phase = 0;
  UInt32 Index = 0;        // current pattern entry
  double SegmentLeft = 0;  // length left on the current segment
  double DashUsed = 0;     // length of the current entry already used
  PagedArray<StrokePathVertex>* pVertices = nullptr;
  UInt32 First = 0;
  UInt32 VertexCount = 0;
  UInt32 SegmentStart = 0;
  UInt32 SegmentEnd = 0;
  bool Closed = false;
  int State = 0;  // 0 fresh, 1 running, 2 done
  UInt32 NextVertex = 0;
};

class StrokePathBuffer final : public PathSinkWithoutMeshes {
 public:
  // Pieces the paths of one style may be dashed into (more could never fit
  // one mesh); the rest of the paths is dropped.
  static constexpr UInt32 kMaxDashPieces = 65536;

  explicit StrokePathBuffer(PageArena* arena);
  ~StrokePathBuffer() override {}

  void Clear() override;
  float GetLastX() const override;
  float GetLastY() const override;
  UInt32 AddVertex(float x, float y) override;
  void ClosePath() override {}
  // leftStyle is the Closed bit.
  void FinalizePath(UInt32 closed, UInt32, bool, bool) override { EndPath(closed != 0); }
  bool HasFailed() const override { return mFailed; }

  void AddPoint(float x, float y, UInt8 type);
  void AddQuadratic(float cx, float cy, float x, float y);
  void AddCubic(float c1x, float c1y, float c2x, float c2y, float x, float y);
  void EndPath(bool closed);
  // RawPaths/RawVertices into Paths/Vertices, fragments joined end to start.
  void JoinFragments();
  // Replaces Paths/Vertices by the dashes of pattern; curves are flattened
  // with tolerances divided by scale (the later transform's scale).
  void ApplyDashes(const StrokeDashPattern& pattern, const ToleranceParams& tolerances, float scale);
  void TransformPoints(const PointTransformer& transformer);
  // Rounds x of paths with a vertical segment and y of paths with a
  // horizontal one (halves away from 0), then adds the offsets.
  void SnapToPixels(float xOffset, float yOffset);
  void OffsetPoints(float dx, float dy);

  // Feeds path i of Paths into sink as AddVertex calls, flattening curves
  // with tolerances; the caller finishes the path.
  void ReplayPath(UInt32 i, PathSink* sink, const ToleranceParams& tolerances) const;

  UInt32 GetPathCount() const { return mPaths.GetSize(); }
  const StrokePathRecord& GetPath(UInt32 i) const { return mPaths[i]; }
  const StrokePathVertex& GetPathVertex(UInt32 i) const { return mVertices[i]; }
  UInt32 GetRawPathCount() const { return mRawPaths.GetSize(); }

  // Checks the invariants above (test builds); true when they hold.
  bool CheckInvariants() const;

 private:
  struct SortEntry {
    float x;
    float y;
    UInt32 Record;
  };

  bool PushVertex(PagedArray<StrokePathVertex>* array, float x, float y, UInt8 type);
  bool PushRecord(PagedArray<StrokePathRecord>* array, UInt32 start, UInt32 bits);
  void Replay(const PagedArray<StrokePathVertex>& vertices, const StrokePathRecord& record, PathSink* sink,
              const ToleranceParams& tolerances) const;
  UInt32 FindFirstEntry(float x, float y) const;

  PageArena* mArena;
  PagedArray<StrokePathVertex> mRawVertices;
  PagedArray<StrokePathRecord> mRawPaths;
  SortEntry* mSortTable = nullptr;
  UInt32 mSortCapacity = 0;
  UInt32 mSortCount = 0;
  PagedArray<StrokePathVertex> mVertices;
  PagedArray<StrokePathRecord> mPaths;
  UInt32 mPathStart = 0;
  bool mFailed = false;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TESS_STROKEPATHBUFFER_H
