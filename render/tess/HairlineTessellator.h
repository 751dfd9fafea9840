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
  // Work bounds of one Tessellate, for hostile input only: active chains
  // visited over all scan lines plus adjacent exchanges plus vertices met
  // within MergeEpsilon of horizontals' end points (many chains that
  // share their vertices, e.g. one line given thousands of times, cost
  // work without growing the mesh; without sharing, a sweep visits about
  // one chain per vertex made, so 64 times the vertex limit), and crossings
  // held for one scan beam.
  // Past either the sink fails (no mesh), as it does with more vertices
  // than a mesh can address.
  static constexpr UInt64 kMaxSweepWork = UInt64(1) << 22;
  static constexpr UInt32 kMaxBeamCrossings = UInt32(1) << 20;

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
  // A segment of a chain, from its upper to its lower point.
  struct Segment {
    UInt32 Top, Bottom;  // point indices
    double DxDy;
    UInt32 Next;  // next segment of the chain, or kNone
  };
  // A run of segments going down (a path's upward runs are stored reversed).
  struct Chain {
    UInt32 FirstSegment;
    float TopY, TopX;
    double DxDy;  // of the first segment
    UInt32 Current;  // segment at the sweep's scan line
    bool Finished;
    SInt64 LastVertex;  // graph vertex made last on the chain, or -1
    double X0, X1;      // x at the current and the next scan line
  };
  struct Horizontal {
    float MinX, MaxX, Y;
  };
  struct Crossing {
    UInt32 A, B;  // chains, A left at the scan line above
    double Y;
  };
  // A graph vertex on the current scan line.
  struct LineVertex {
    double X;
    UInt32 Vertex;
    bool OnSegment;  // made for a point on a segment, not for an input point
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
  // Merges the points' ys onto scan lines in place. The stages run in
  // this order over one SweepState, the per-line ones once per line
  // (inline: only the sweep calls them, and a call per stage and line
  // would cost the sweep a few percent).
  struct SweepState;
  bool Sweep(Point* points, UInt32 pointCount);
  bool MakeScanLines(SweepState* st);
  bool MakeChains(SweepState* st);
  bool OrderChains(SweepState* st);
  inline void AdvanceActive(SweepState* st);
  inline void JoinStarting(SweepState* st);
  inline bool ExchangeInBeam(SweepState* st);
  inline bool AddLineVertices(SweepState* st);
  inline bool MergeHorizontalEnds(SweepState* st);
  inline bool LinkHorizontals(SweepState* st);
  inline bool LinkBeamCrossings(SweepState* st);
  // A graph vertex at (x, y): the last one made when it is at the same
  // position, or at y and within MergeEpsilon of x where it or this point
  // lies on a segment (an x computed along it); else a new one. Two of the
  // input's own points share a vertex only where they coincide.
  UInt32 SharedVertex(double x, float y, bool onSegment);
  void LinkChain(Chain* chain, UInt32 vertex);
  void AddEdge(UInt32 a, UInt32 b);
  void EmitLoops(HalfEdge* edges, UInt32 count, const UInt32* firstEdge);
  void EmitFringe();

  PageArena* mArena;
  PagedArray<Path> mInputPaths;
  PagedArray<Point> mInputPoints;
  PagedArray<HalfEdge> mHalfEdgeList;
  PagedArray<Crossing> mCrossings;
  PagedArray<UInt32> mLoop;
  HalfEdge* mHalfEdges = nullptr;
  UInt32 mPathStart = 0;
  double mLastVertexX = -1e30;  // position of the graph vertex made last
  float mLastVertexY = -1e30f;
  UInt32 mLastVertex = 0;
  bool mLastVertexOnSegment = false;
  bool mPathNonFinite = false;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TESS_HAIRLINETESSELLATOR_H
