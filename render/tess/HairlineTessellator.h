// Anti-aliased strokes thinner than about a pixel, never covering a pixel
// twice: the centre lines of all paths are made into a planar graph (every
// crossing and touching becomes a shared vertex, overlapping pieces one
// edge), and every face of the graph gets a fading band of FringeWidth
// along its boundary on its own side. Centre-line vertices carry full
// coverage, band vertices none.
//
// Invariants: as StrokeMeshSink; after Tessellate no two centre-line
// vertices that triangles use share a position (crossings and touchings
// are one vertex), and every triangle has a centre-line corner. All arrays
// live in the owner's arena; Clear clears it. One thread.
#ifndef AMBREL_RENDER_TESS_HAIRLINETESSELLATOR_H
#define AMBREL_RENDER_TESS_HAIRLINETESSELLATOR_H

#include "render/tess/StrokeMesh.h"

namespace Ambrel {
namespace Render {

class HairlineTessellator final : public StrokeMeshSink {
 public:
  // Work bounds of one Tessellate: segment pairs the sweep may look at,
  // pairs whose boxes overlap (intersected), and places where segments are
  // cut. Past any the sink fails (no mesh), as it does with more points
  // than a mesh can address.
  static constexpr UInt64 kMaxPairVisits = UInt64(1) << 26;
  static constexpr UInt64 kMaxPairTests = UInt64(1) << 22;
  static constexpr UInt32 kMaxSplits = kMaxVertices * 16;

  explicit HairlineTessellator(PageArena* arena);
  ~HairlineTessellator() override {}

  // Empties every array and clears the arena's pages.
  void Clear() override;
  float GetLastX() const override;
  float GetLastY() const override;
  UInt32 AddVertex(float x, float y) override;
  // Appends a copy of the path's first point.
  void ClosePath() override;
  // Keeps a path of at least 2 points, all finite; the styles are ignored.
  void FinalizePath(UInt32, UInt32, bool, bool) override;

  // Takes Epsilon (as MergeEpsilon) and IntersectionEpsilon.
  void SetToleranceParams(const ToleranceParams& params);
  // Builds the graph and the bands; once, after the last path.
  void Tessellate();
  // The invariants above (test builds); uses arena scratch memory.
  bool CheckInvariants(MessageLog* log);

  float MergeEpsilon = 0.0f;  // relative: ys closer than this times |y| share a scan line
  float IntersectionEpsilon = 0.01f;
  float FringeWidth = 0.5f;

 private:
  struct Point {
    float x, y;
  };
  struct Path {
    UInt32 First, Last;
  };
  struct Segment {
    UInt32 A, B;  // graph vertices
    float MinY, MaxY, MinX, MaxX;
  };
  struct Split {
    UInt32 Segment;
    double T;
    UInt32 Vertex;
  };
  struct HalfEdge {
    static constexpr UInt32 kVisited = 0x80000000u;
    UInt32 From;  // bit 31: visited
    UInt32 To;
    double PseudoAngle;
  };

  template <typename T>
  T* AllocArray(UPInt count);
  bool BuildGraph(UInt32* halfEdgeCountOut);
  void FindSplits(const Segment* segments, UInt32 count, double tolerance);
  void IntersectPair(const Segment* segments, UInt32 s, UInt32 t, double tolerance);
  bool AddSplit(UInt32 segment, double t, UInt32 vertex);
  void EmitLoops(HalfEdge* edges, UInt32 count, const UInt32* firstEdge);
  void EmitFringe();

  PageArena* mArena;
  PagedArray<Path> mInputPaths;
  PagedArray<Point> mInputPoints;
  PagedArray<Split> mSplits;
  PagedArray<UInt32> mLoop;
  HalfEdge* mHalfEdges = nullptr;
  UInt32 mPathStart = 0;
  bool mPathNonFinite = false;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TESS_HAIRLINETESSELLATOR_H
