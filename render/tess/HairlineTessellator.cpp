#include "render/tess/HairlineTessellator.h"

#include "kernel/Sort.h"

#include <cmath>
#include <cstring>

namespace Ambrel {
namespace Render {

namespace {

// Monotone in the direction angle of (dx, dy) over [-1, 1); replaces atan2
// in comparisons.
double PseudoAngle(double dx, double dy) {
  double s = 2 * (dx * dx + dy * dy);
  if (s == 0) return 0;
  double c = dx * dx / s;
  if (dx < 0) c = -c;
  return dy > 0 ? 1 - c - 0.5 : c - 0.5;
}

double Cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

constexpr UInt32 kNone = 0xFFFFFFFFu;

}  // namespace

HairlineTessellator::HairlineTessellator(PageArena* arena)
    : StrokeMeshSink(arena),
      mArena(arena),
      mInputPaths(arena),
      mInputPoints(arena),
      mHalfEdgeList(arena),
      mCrossings(arena),
      mLoop(arena) {}

void HairlineTessellator::Clear() {
  mInputPaths.Reset();
  mInputPoints.Reset();
  mHalfEdgeList.Reset();
  mCrossings.Reset();
  mLoop.Reset();
  mHalfEdges = nullptr;
  mPathStart = 0;
  mPathNonFinite = false;
  ResetMesh();
  mArena->ClearPages();
}

float HairlineTessellator::GetLastX() const {
  return mInputPoints.GetSize() ? mInputPoints[mInputPoints.GetSize() - 1].x : 0.0f;
}
float HairlineTessellator::GetLastY() const {
  return mInputPoints.GetSize() ? mInputPoints[mInputPoints.GetSize() - 1].y : 0.0f;
}

UInt32 HairlineTessellator::AddVertex(float x, float y) {
  if (!std::isfinite(x) || !std::isfinite(y)) mPathNonFinite = true;
  if (!mInputPoints.PushBack(Point{x, y})) mFailed = true;
  return mInputPoints.GetSize();
}

void HairlineTessellator::ClosePath() {
  if (mInputPoints.GetSize() > mPathStart) {
    Point first = mInputPoints[mPathStart];
    AddVertex(first.x, first.y);
  }
}

void HairlineTessellator::FinalizePath(UInt32, UInt32, bool, bool) {
  const UInt32 n = mInputPoints.GetSize();
  if (n >= mPathStart + 2 && !mPathNonFinite) {
    if (mInputPaths.PushBack(Path{mPathStart, n - 1}))
      mPathStart = n;
    else
      mFailed = true;
  }
  // A dropped path gives its points back.
  mInputPoints.Truncate(mPathStart);
  mPathNonFinite = false;
}

void HairlineTessellator::SetToleranceParams(const ToleranceParams& params) {
  MergeEpsilon = params.Epsilon;
  IntersectionEpsilon = params.IntersectionEpsilon;
}

template <typename T>
T* HairlineTessellator::AllocArray(UPInt count) {
  T* p = static_cast<T*>(mArena->Alloc(count ? count * sizeof(T) : sizeof(T)));
  if (!p) mFailed = true;
  return p;
}

// HairlineTessellator - graph

void HairlineTessellator::Tessellate() {
  mMeshVertices.Clear();
  mTriangles.Clear();
  mHalfEdgeList.Clear();
  mCrossings.Clear();
  EmptyBounds();
  if (mFailed || mInputPaths.GetSize() == 0) return;
  if (mPathStart > kMaxVertices) {
    mFailed = true;
    return;
  }
  UInt32 halfEdges = 0;
  BuildGraph(&halfEdges);
  // Vertices without a band make no mesh.
  if (mTriangles.GetSize() == 0) mMeshVertices.Clear();
  ComputeBounds();
}

bool HairlineTessellator::BuildGraph(UInt32* halfEdgeCountOut) {
  // Points of a path not finalized take no part.
  const UInt32 n = mPathStart;
  Point* points = AllocArray<Point>(n);
  if (!points) return false;
  for (UInt32 i = 0; i < n; ++i) points[i] = mInputPoints[i];
  mLastVertexX = -1e30;
  mLastVertexY = -1e30f;
  if (!Sweep(points, n) || mFailed) return false;

  // Half-edges by from-vertex, then angle; overlapping pieces leave one
  // half-edge per (from, to).
  const UInt32 edgeCount = mHalfEdgeList.GetSize();
  HalfEdge* edges = AllocArray<HalfEdge>(edgeCount);
  if (!edges) return false;
  for (UInt32 i = 0; i < edgeCount; ++i) edges[i] = mHalfEdgeList[i];
  Alg::QuickSort(edges, edgeCount, [](const HalfEdge& a, const HalfEdge& b) {
    return a.From < b.From ||
           (a.From == b.From && (a.PseudoAngle < b.PseudoAngle || (a.PseudoAngle == b.PseudoAngle && a.To < b.To)));
  });
  UInt32 unique = 0;
  for (UInt32 i = 0; i < edgeCount; ++i) {
    if (unique > 0 && edges[unique - 1].From == edges[i].From && edges[unique - 1].To == edges[i].To) continue;
    edges[unique++] = edges[i];
  }
  *halfEdgeCountOut = unique;
  if (unique < 2) return true;
  const UInt32 vertexCount = mMeshVertices.GetSize();
  UInt32* firstEdge = AllocArray<UInt32>(UPInt(vertexCount) + 1);
  if (!firstEdge) return false;
  for (UInt32 v = 0, e = 0; v <= vertexCount; ++v) {
    while (e < unique && edges[e].From < v) ++e;
    firstEdge[v] = e;
  }
  EmitLoops(edges, unique, firstEdge);
  return !mFailed;
}

UInt32 HairlineTessellator::SharedVertex(double x, float y, bool onSegment) {
  // Far from 0 distinct xs can round to one float.
  if (mLastVertexY == y &&
      (float(x) == mMeshVertices[mLastVertex].x ||
       ((onSegment || mLastVertexOnSegment) && std::fabs(x - mLastVertexX) <= double(MergeEpsilon))))
    return mLastVertex;
  mLastVertex = AddMeshVertex(x, y, 1, true);
  mLastVertexX = x;
  mLastVertexY = y;
  mLastVertexOnSegment = onSegment;
  return mLastVertex;
}

// Links the chain's last vertex to this one, unless both lie at one
// position.
void HairlineTessellator::LinkChain(Chain* chain, UInt32 vertex) {
  if (chain->LastVertex >= 0) {
    const UInt32 last = UInt32(chain->LastVertex);
    if (last == vertex) return;
    const StrokeMeshVertex &a = mMeshVertices[last], &b = mMeshVertices[vertex];
    if (a.x == b.x && a.y == b.y) return;
    AddEdge(last, vertex);
  }
  chain->LastVertex = vertex;
}

void HairlineTessellator::AddEdge(UInt32 a, UInt32 b) {
  if (a == b || mFailed) return;
  const StrokeMeshVertex &va = mMeshVertices[a], &vb = mMeshVertices[b];
  const double p = PseudoAngle(double(vb.x) - va.x, double(vb.y) - va.y);
  double q = p - 1;
  if (q < -1) q += 2;
  if (!mHalfEdgeList.PushBack(HalfEdge{a, b, p}) || !mHalfEdgeList.PushBack(HalfEdge{b, a, q})) mFailed = true;
}

// The sweep's arrays and counters, shared by its stages (arena memory).
// Between scan lines Active[0 .. ActiveCount) holds the chains that cross
// the next line, in x order there, all of them started (ActiveCount <=
// NextChain); ChainOrder[NextChain ..) the chains not started yet, by top;
// Horizontals[NextHorizontal ..) the horizontals below.
struct HairlineTessellator::SweepState {
  Point* Points = nullptr;
  UInt32 PointCount = 0;
  float* ScanLines = nullptr;
  UInt32 LineCount = 0;
  Segment* Segments = nullptr;
  Chain* Chains = nullptr;
  Horizontal* Horizontals = nullptr;
  Horizontal* Spans = nullptr;  // the horizontals on the current line, by MinX
  UInt32 ChainCount = 0, HorizontalCount = 0;
  UInt32* ChainOrder = nullptr;
  UInt32* Active = nullptr;
  UInt32* Merged = nullptr;
  UInt32* Before = nullptr;  // Active as it was on the current line, before the exchanges
  // The vertices on the current scan line, in x order, and their merge
  // with the horizontals' end points.
  LineVertex* Line = nullptr;
  LineVertex* LineMerged = nullptr;
  float* Ends = nullptr;
  UInt32 ActiveCount = 0, NextChain = 0, NextHorizontal = 0;
  UInt64 Work = 0;
  // The current scan line and the next one.
  float Y0 = 0, Y1 = 0;
  UInt32 Continuing = 0;  // the unfinished chains, first in Active
  UInt32 SpanCount = 0, LineVertices = 0;

  double XAt(const Chain& ch, float y) const {
    const Segment& g = Segments[ch.Current];
    if (Points[g.Bottom].y == y) return double(Points[g.Bottom].x);
    return double(Points[g.Top].x) + (double(y) - Points[g.Top].y) * g.DxDy;
  }
};

// The planar graph of the centre lines: scan lines, monotone chains and
// horizontals, then one sweep over the scan lines that gives every active
// chain a vertex on each line and at each crossing.
bool HairlineTessellator::Sweep(Point* points, UInt32 n) {
  SweepState st;
  st.Points = points;
  st.PointCount = n;
  if (!MakeScanLines(&st) || !MakeChains(&st) || !OrderChains(&st)) return false;
  for (UInt32 li = 0; li < st.LineCount && !mFailed; ++li) {
    st.Y0 = st.ScanLines[li];
    st.Y1 = li + 1 < st.LineCount ? st.ScanLines[li + 1] : st.Y0;
    AdvanceActive(&st);
    JoinStarting(&st);
    if (!ExchangeInBeam(&st) || !AddLineVertices(&st)) return false;
    if (st.SpanCount > 0 && (!MergeHorizontalEnds(&st) || !LinkHorizontals(&st))) return false;
    if (!LinkBeamCrossings(&st)) return false;
    // Finished chains leave.
    st.ActiveCount = st.Continuing;
    AMB_ASSERT(st.ActiveCount <= st.NextChain && st.NextChain <= st.ChainCount &&
               st.NextHorizontal <= st.HorizontalCount);
  }
  return !mFailed;
}

// Merges ys within MergeEpsilon * |y| of the line above onto its y (in the
// points themselves); leaves ScanLines and LineCount.
bool HairlineTessellator::MakeScanLines(SweepState* st) {
  const UInt32 n = st->PointCount;
  Point* points = st->Points;
  UInt32* order = AllocArray<UInt32>(n);
  float* scanLines = AllocArray<float>(n);
  if (!order || !scanLines) return false;
  for (UInt32 i = 0; i < n; ++i) order[i] = i;
  Alg::QuickSort(order, n, [points](UInt32 a, UInt32 b) { return points[a].y < points[b].y; });
  UInt32 lineCount = 0;
  // The first point starts a line even below -1e30, where it would be
  // merged onto a line that is never swept.
  float last = -1e30f;
  for (UInt32 i = 0; i < n; ++i) {
    Point& p = points[order[i]];
    if (lineCount == 0 || p.y > last + MergeEpsilon * std::fabs(p.y)) {
      last = p.y;
      scanLines[lineCount++] = last;
    } else {
      p.y = last;
    }
  }
  st->ScanLines = scanLines;
  st->LineCount = lineCount;
  return true;
}

// Cuts the paths into chains, maximal runs going down or up (stored
// reversed), and horizontals; leaves the chains ready at their tops.
bool HairlineTessellator::MakeChains(SweepState* st) {
  const UInt32 n = st->PointCount;
  const Point* points = st->Points;
  Segment* segments = AllocArray<Segment>(n);
  Chain* chains = AllocArray<Chain>(n);
  Horizontal* horizontals = AllocArray<Horizontal>(n);
  Horizontal* spans = AllocArray<Horizontal>(n);
  if (!segments || !chains || !horizontals || !spans) return false;
  UInt32 segmentCount = 0, chainCount = 0, horizontalCount = 0;
  for (UInt32 pi = 0; pi < mInputPaths.GetSize(); ++pi) {
    const Path& path = mInputPaths[pi];
    int runDir = 0;  // 1 down, -1 up, 0 no run
    for (UInt32 i = path.First; i < path.Last; ++i) {
      const Point &p = points[i], &q = points[i + 1];
      if (p.x == q.x && p.y == q.y) continue;
      if (p.y == q.y) {
        horizontals[horizontalCount++] = Horizontal{p.x < q.x ? p.x : q.x, p.x < q.x ? q.x : p.x, p.y};
        runDir = 0;
        continue;
      }
      const int dir = q.y > p.y ? 1 : -1;
      const UInt32 top = dir > 0 ? i : i + 1, bottom = dir > 0 ? i + 1 : i;
      Segment& g = segments[segmentCount];
      g.Top = top;
      g.Bottom = bottom;
      g.DxDy = (double(points[bottom].x) - points[top].x) / (double(points[bottom].y) - points[top].y);
      g.Next = kNone;
      if (dir != runDir) {
        chains[chainCount++].FirstSegment = segmentCount;
        runDir = dir;
      } else if (dir > 0) {
        segments[segmentCount - 1].Next = segmentCount;
      } else {
        // An upward run grows at its top.
        g.Next = chains[chainCount - 1].FirstSegment;
        chains[chainCount - 1].FirstSegment = segmentCount;
      }
      ++segmentCount;
    }
  }
  for (UInt32 c = 0; c < chainCount; ++c) {
    Chain& ch = chains[c];
    const Segment& g = segments[ch.FirstSegment];
    ch.TopY = points[g.Top].y;
    ch.TopX = points[g.Top].x;
    ch.DxDy = g.DxDy;
    ch.Current = ch.FirstSegment;
    ch.Finished = false;
    ch.LastVertex = -1;
    ch.X0 = ch.X1 = ch.TopX;
  }
  st->Segments = segments;
  st->Chains = chains;
  st->Horizontals = horizontals;
  st->Spans = spans;
  st->ChainCount = chainCount;
  st->HorizontalCount = horizontalCount;
  return true;
}

// Allocates the per-line lists; leaves ChainOrder (by top y, x, then
// slope) and the horizontals sorted by y.
bool HairlineTessellator::OrderChains(SweepState* st) {
  const UInt32 chainCount = st->ChainCount, horizontalCount = st->HorizontalCount;
  const Chain* chains = st->Chains;
  UInt32* chainOrder = AllocArray<UInt32>(chainCount);
  st->Active = AllocArray<UInt32>(chainCount);
  st->Merged = AllocArray<UInt32>(chainCount);
  st->Before = AllocArray<UInt32>(chainCount);
  st->Line = AllocArray<LineVertex>(UPInt(chainCount) + 2 * UPInt(horizontalCount));
  st->LineMerged = AllocArray<LineVertex>(UPInt(chainCount) + 2 * UPInt(horizontalCount));
  st->Ends = AllocArray<float>(2 * UPInt(horizontalCount));
  if (!chainOrder || !st->Active || !st->Merged || !st->Before || !st->Line || !st->LineMerged || !st->Ends)
    return false;
  for (UInt32 c = 0; c < chainCount; ++c) chainOrder[c] = c;
  Alg::QuickSort(chainOrder, chainCount, [chains](UInt32 a, UInt32 b) {
    const Chain &p = chains[a], &q = chains[b];
    if (p.TopY != q.TopY) return p.TopY < q.TopY;
    if (p.TopX != q.TopX) return p.TopX < q.TopX;
    return p.DxDy < q.DxDy;
  });
  Alg::QuickSort(st->Horizontals, horizontalCount,
                 [](const Horizontal& a, const Horizontal& b) { return a.Y < b.Y; });
  st->ChainOrder = chainOrder;
  return true;
}

// The chains already active take their x on this line; those whose
// segment ends here move on or finish. Leaves X0 and X1 of each.
void HairlineTessellator::AdvanceActive(SweepState* st) {
  const float y0 = st->Y0, y1 = st->Y1;
  const Point* points = st->Points;
  const Segment* segments = st->Segments;
  for (UInt32 k = 0; k < st->ActiveCount; ++k) {
    Chain& ch = st->Chains[st->Active[k]];
    ch.X0 = st->XAt(ch, y0);
    if (points[segments[ch.Current].Bottom].y == y0) {
      if (segments[ch.Current].Next != kNone)
        ch.Current = segments[ch.Current].Next;
      else
        ch.Finished = true;
    }
    ch.X1 = ch.Finished ? ch.X0 : st->XAt(ch, y1);
  }
}

// The chains starting on this line join the active list, merged in by x
// here, then x on the next line.
void HairlineTessellator::JoinStarting(SweepState* st) {
  Chain* chains = st->Chains;
  const UInt32* chainOrder = st->ChainOrder;
  UInt32* active = st->Active;
  const UInt32 first = st->NextChain;
  UInt32 nextChain = first;
  while (nextChain < st->ChainCount && chains[chainOrder[nextChain]].TopY <= st->Y0) {
    Chain& ch = chains[chainOrder[nextChain++]];
    ch.X0 = ch.TopX;
    ch.X1 = st->XAt(ch, st->Y1);
  }
  st->NextChain = nextChain;
  if (nextChain == first) return;
  auto less = [chains](UInt32 a, UInt32 b) {
    return chains[a].X0 < chains[b].X0 || (chains[a].X0 == chains[b].X0 && chains[a].X1 < chains[b].X1);
  };
  const UInt32 activeCount = st->ActiveCount;
  UInt32* merged = st->Merged;
  UInt32 i = 0, j = first, m = 0;
  while (i < activeCount || j < nextChain) {
    if (j == nextChain || (i < activeCount && !less(chainOrder[j], active[i])))
      merged[m++] = active[i++];
    else
      merged[m++] = chainOrder[j++];
  }
  for (UInt32 k = 0; k < m; ++k) active[k] = merged[k];
  st->ActiveCount = m;
}

// Keeps the line's order in Before and sorts the continuing chains into
// their order on the next line by adjacent exchanges, each a crossing
// inside the beam (mCrossings); leaves Continuing. False past the work or
// crossing bounds.
bool HairlineTessellator::ExchangeInBeam(SweepState* st) {
  const double y0 = st->Y0, y1 = st->Y1;
  const Chain* chains = st->Chains;
  UInt32* active = st->Active;
  const UInt32 activeCount = st->ActiveCount;
  UInt64 work = st->Work + activeCount;
  UInt32* before = st->Before;
  for (UInt32 k = 0; k < activeCount; ++k) before[k] = active[k];
  UInt32 continuing = 0;
  for (UInt32 k = 0; k < activeCount; ++k)
    if (!chains[active[k]].Finished) active[continuing++] = active[k];
  st->Continuing = continuing;
  mCrossings.Clear();
  for (UInt32 k = 1; k < continuing; ++k) {
    for (UInt32 j = k; j > 0 && chains[active[j - 1]].X1 > chains[active[j]].X1; --j) {
      const Chain &a = chains[active[j - 1]], &b = chains[active[j]];
      const double num = a.X0 - b.X0, den = (a.X0 - b.X0) + (b.X1 - a.X1);
      double y = den != 0 ? y0 + (y1 - y0) * num / den : y0;
      y = y > y0 ? (y < y1 ? y : y1) : y0;
      if (++work > kMaxSweepWork || mCrossings.GetSize() >= kMaxBeamCrossings ||
          !mCrossings.PushBack(Crossing{active[j - 1], active[j], y})) {
        st->Work = work;
        mFailed = true;
        return false;
      }
      const UInt32 t = active[j - 1];
      active[j - 1] = active[j];
      active[j] = t;
    }
  }
  st->Work = work;
  if (work > kMaxSweepWork) {
    mFailed = true;
    return false;
  }
  return true;
}

// Gives the line's chains their vertices, in x order here: a chain's own
// point, and where a passing chain meets another vertex or lies on a
// horizontal here (elsewhere its edge simply runs on). Leaves the line's
// horizontals in Spans and its vertices in Line.
bool HairlineTessellator::AddLineVertices(SweepState* st) {
  const float y0 = st->Y0;
  const Point* points = st->Points;
  const Segment* segments = st->Segments;
  const Horizontal* horizontals = st->Horizontals;
  Horizontal* spans = st->Spans;
  Chain* chains = st->Chains;
  const UInt32* before = st->Before;
  const UInt32 activeCount = st->ActiveCount;
  LineVertex* line = st->Line;
  const UInt32 firstHorizontal = st->NextHorizontal;
  UInt32 nextHorizontal = firstHorizontal;
  while (nextHorizontal < st->HorizontalCount && horizontals[nextHorizontal].Y <= y0) ++nextHorizontal;
  st->NextHorizontal = nextHorizontal;
  const double eps = MergeEpsilon;
  UInt32 spanCount = 0;
  for (UInt32 h = firstHorizontal; h < nextHorizontal; ++h) spans[spanCount++] = horizontals[h];
  Alg::QuickSort(spans, spanCount, [](const Horizontal& a, const Horizontal& b) { return a.MinX < b.MinX; });
  st->SpanCount = spanCount;
  auto meets = [eps](double a, double b) { return std::fabs(a - b) <= eps || float(a) == float(b); };
  UInt32 span = 0;
  double spanEnd = -1e300;  // end of the union of spans met so far
  UInt32 lineVertices = 0;
  for (UInt32 k = 0; k < activeCount; ++k) {
    Chain& ch = chains[before[k]];
    const bool own = ch.Finished || points[segments[ch.Current].Top].y == y0;
    for (; span < spanCount && spans[span].MinX - eps <= ch.X0; ++span)
      if (spans[span].MaxX > spanEnd) spanEnd = spans[span].MaxX;
    const bool needed = own || ch.X0 <= spanEnd + eps || (k > 0 && meets(chains[before[k - 1]].X0, ch.X0)) ||
                        (k + 1 < activeCount && meets(chains[before[k + 1]].X0, ch.X0));
    if (!needed) continue;
    // A crossing clamped onto this line already made the chain's vertex.
    UInt32 v;
    if (ch.LastVertex >= 0 && mMeshVertices[UInt32(ch.LastVertex)].y == y0 &&
        mMeshVertices[UInt32(ch.LastVertex)].x == float(ch.X0)) {
      v = UInt32(ch.LastVertex);
      mLastVertex = v;
      mLastVertexX = ch.X0;
      mLastVertexY = y0;
      mLastVertexOnSegment = true;
    } else {
      v = SharedVertex(ch.X0, y0, !own);
    }
    if (mFailed) return false;
    LinkChain(&ch, v);
    if (lineVertices == 0 || line[lineVertices - 1].Vertex != v)
      line[lineVertices++] = LineVertex{ch.X0, v, mLastVertexOnSegment};
  }
  st->LineVertices = lineVertices;
  return true;
}

// Merges the end points of the line's horizontals (input points), in x
// order, into Line: the vertex at their position or, within MergeEpsilon,
// one made for a point on a segment; else a new one.
bool HairlineTessellator::MergeHorizontalEnds(SweepState* st) {
  const float y0 = st->Y0;
  const double eps = MergeEpsilon;
  const Horizontal* spans = st->Spans;
  const UInt32 spanCount = st->SpanCount;
  const LineVertex* line = st->Line;
  LineVertex* lineMerged = st->LineMerged;
  const UInt32 lineVertices = st->LineVertices;
  float* ends = st->Ends;
  UInt32 endCount = 0;
  for (UInt32 h = 0; h < spanCount; ++h) {
    ends[endCount++] = spans[h].MinX;
    ends[endCount++] = spans[h].MaxX;
  }
  Alg::QuickSort(ends, endCount, [](float a, float b) { return a < b; });
  UInt64 work = st->Work;
  UInt32 i = 0, out = 0;
  for (UInt32 e = 0; e < endCount; ++e) {
    const float x = ends[e];
    while (i < lineVertices && line[i].X < x - eps && float(line[i].X) != x) lineMerged[out++] = line[i++];
    bool shared = out > 0 && float(lineMerged[out - 1].X) == x;
    for (UInt32 m = i; m < lineVertices && !shared && (line[m].X <= x + eps || float(line[m].X) == x); ++m) {
      shared = float(line[m].X) == x || line[m].OnSegment;
      ++work;  // vertices crowding within MergeEpsilon
    }
    if (shared) continue;
    while (i < lineVertices && line[i].X < x) lineMerged[out++] = line[i++];
    mLastVertexY = -1e30f;  // not the last vertex made on the line
    const UInt32 v = SharedVertex(x, y0, false);
    if (mFailed) {
      st->Work = work;
      return false;
    }
    lineMerged[out++] = LineVertex{x, v, false};
  }
  st->Work = work;
  while (i < lineVertices) lineMerged[out++] = line[i++];
  st->LineMerged = st->Line;
  st->Line = lineMerged;
  st->LineVertices = out;
  return true;
}

// The union of the line's horizontals, pieces closer than twice
// MergeEpsilon joined, links the vertices on it once in x order, however
// many horizontals overlap there. False past the work bound.
bool HairlineTessellator::LinkHorizontals(SweepState* st) {
  const double eps = MergeEpsilon;
  const Horizontal* spans = st->Spans;
  const UInt32 spanCount = st->SpanCount;
  const LineVertex* line = st->Line;
  const UInt32 lineVertices = st->LineVertices;
  UInt32 k = 0;
  for (UInt32 h = 0; h < spanCount;) {
    const double lo = spans[h].MinX;
    double hi = spans[h].MaxX;
    for (++h; h < spanCount && spans[h].MinX - eps <= hi + eps; ++h)
      if (spans[h].MaxX > hi) hi = spans[h].MaxX;
    while (k < lineVertices && line[k].X < lo - eps && float(line[k].X) != float(lo)) ++k;
    for (; k + 1 < lineVertices && (line[k + 1].X <= hi + eps || float(line[k + 1].X) == float(hi)); ++k)
      AddEdge(line[k].Vertex, line[k + 1].Vertex);
  }
  if (st->Work > kMaxSweepWork) {
    mFailed = true;
    return false;
  }
  return true;
}

// The beam's crossings in y order: both chains share a vertex there.
// Crossings that round onto a scan line meet in that line's vertices.
bool HairlineTessellator::LinkBeamCrossings(SweepState* st) {
  const float y0 = st->Y0, y1 = st->Y1;
  Chain* chains = st->Chains;
  const Segment* segments = st->Segments;
  const UInt32 crossingCount = mCrossings.GetSize();
  if (!crossingCount) return true;
  Crossing* crossings = AllocArray<Crossing>(crossingCount);
  if (!crossings) return false;
  for (UInt32 k = 0; k < crossingCount; ++k) crossings[k] = mCrossings[k];
  Alg::QuickSort(crossings, crossingCount, [](const Crossing& a, const Crossing& b) { return a.Y < b.Y; });
  for (UInt32 k = 0; k < crossingCount; ++k) {
    const Crossing& c = crossings[k];
    const float y = float(c.Y);
    if (!(y > y0 && y < y1)) continue;
    Chain &a = chains[c.A], &b = chains[c.B];
    const double x = a.X0 + (double(y) - y0) * segments[a.Current].DxDy;
    const UInt32 v = SharedVertex(x, y, true);
    if (mFailed) return false;
    LinkChain(&a, v);
    LinkChain(&b, v);
  }
  return true;
}

bool HairlineTessellator::CheckInvariants(MessageLog* log) {
  CheckReport report(log);
  const UInt32 triangles = mTriangles.GetSize(), vertices = mMeshVertices.GetSize();
  UInt32* used = triangles ? AllocArray<UInt32>(UPInt(vertices)) : nullptr;
  UInt32 count = 0;
  if (used) {
    UInt8* seen = AllocArray<UInt8>(UPInt(vertices));
    if (seen) {
      memset(seen, 0, vertices);
      for (UInt32 t = 0; t < triangles; ++t) {
        bool onLine = false;
        for (int k = 0; k < 3; ++k) {
          const UInt32 v = mTriangles[t].V[k];
          if (v >= vertices || !mMeshVertices[v].Solid) continue;
          onLine = true;
          if (!seen[v]) used[count++] = v;
          seen[v] = 1;
        }
        if (!onLine) report.Fail("Hairline: triangle %u has no centre-line corner", t);
      }
      const auto& mv = mMeshVertices;
      Alg::QuickSort(used, count, [&mv](UInt32 a, UInt32 b) {
        return mv[a].x < mv[b].x || (mv[a].x == mv[b].x && mv[a].y < mv[b].y);
      });
      for (UInt32 i = 1; i < count; ++i)
        if (mv[used[i]].x == mv[used[i - 1]].x && mv[used[i]].y == mv[used[i - 1]].y)
          report.Fail("Hairline: vertices %u and %u share (%g, %g)", used[i - 1], used[i], mv[used[i]].x,
                      mv[used[i]].y);
    }
  }
  return StrokeMeshSink::CheckInvariants(log) && report.IsOk();
}

// HairlineTessellator - faces

void HairlineTessellator::EmitLoops(HalfEdge* edges, UInt32 count, const UInt32* firstEdge) {
  auto from = [edges](UInt32 e) { return edges[e].From & ~HalfEdge::kVisited; };
  auto visited = [edges](UInt32 e) { return (edges[e].From & HalfEdge::kVisited) != 0; };
  for (UInt32 start = 0; start < count && !mFailed; ++start) {
    if (visited(start)) continue;
    mLoop.Clear();
    UInt32 cur = start;
    for (;;) {
      edges[cur].From |= HalfEdge::kVisited;
      const UInt32 f = from(cur);
      if (mLoop.IsEmpty() || mLoop.Back() != f) {
        if (!mLoop.PushBack(f)) {
          mFailed = true;
          return;
        }
      }
      const UInt32 to = edges[cur].To;
      const UInt32 lo = firstEdge[to], hi = firstEdge[to + 1];
      UInt32 next = count;
      if (hi - lo == 1) {
        next = lo;
      } else if (hi - lo == 2) {
        next = edges[lo].To != f ? lo : lo + 1;
      } else if (hi - lo > 2) {
        // The edge after the reverse one in angle order, cyclically.
        UInt32 reverse = lo;
        while (reverse < hi && edges[reverse].To != f) ++reverse;
        if (reverse == hi) reverse = lo;
        for (UInt32 step = 1; step < hi - lo; ++step) {
          UInt32 e = lo + (reverse - lo + step) % (hi - lo);
          if (e == start || !visited(e)) {
            next = e;
            break;
          }
        }
      }
      if (next == count || next == start || visited(next)) break;
      cur = next;
    }
    if (mLoop.GetSize() > 1 && mLoop.Back() == mLoop[0]) mLoop.Truncate(mLoop.GetSize() - 1);
    if (mLoop.GetSize() >= 2) {
      // A band reaching past the float range (huge coordinates or widths)
      // is dropped with its loop.
      const UInt32 vertices = mMeshVertices.GetSize(), triangles = mTriangles.GetSize();
      mNonFiniteVertex = false;
      EmitFringe();
      if (mNonFiniteVertex && !mFailed) TruncateMesh(vertices, triangles);
    }
  }
}

// The band on the right of the loop's direction: one or two fringe vertices
// per loop vertex, two triangles per loop edge.
void HairlineTessellator::EmitFringe() {
  const UInt32 k = mLoop.GetSize();
  const double F = FringeWidth;
  UInt32 firstOfFirst = 0, prevLast = 0;
  for (UInt32 i = 0; i < k; ++i) {
    const UInt32 vi = mLoop[i];
    const StrokeMeshVertex& P = mMeshVertices[mLoop[(i + k - 1) % k]];
    const StrokeMeshVertex& V = mMeshVertices[vi];
    const StrokeMeshVertex& Q = mMeshVertices[mLoop[(i + 1) % k]];
    const double inx = double(V.x) - P.x, iny = double(V.y) - P.y;
    const double outx = double(Q.x) - V.x, outy = double(Q.y) - V.y;
    const double a = std::hypot(inx, iny), b = std::hypot(outx, outy);
    UInt32 first, second;
    if (!(a > 0) || !(b > 0)) {
      first = second = AddMeshVertex(V.x, V.y, 1, false);
    } else {
      const double oix = F * iny / a, oiy = -F * inx / a, oox = F * outy / b, ooy = -F * outx / b;
      const double cross = Cross(inx, iny, outx, outy);
      double kk = (inx * outx + iny * outy) / (2 * a * b);
      if (cross < 0) kk = 1 - kk;
      const double e = kk - 0.5;
      if (std::fabs(e) < 0.125) {
        first = second =
            a > b ? AddMeshVertex(V.x + oix, V.y + oiy, 1, false) : AddMeshVertex(V.x + oox, V.y + ooy, 1, false);
      } else if (std::fabs(cross) < double(IntersectionEpsilon) * (a + b)) {
        // The loop turns back (a line's end): round it F beyond the end.
        first = AddMeshVertex(V.x + oix + F * inx / a, V.y + oiy + F * iny / a, 1, false);
        second = AddMeshVertex(V.x + oox - F * outx / b, V.y + ooy - F * outy / b, 1, false);
        AddTriangle(vi, first, second);
      } else {
        // Offset lines (P + oi) + t d_in and (V + oo) + s d_out meet at X.
        const double t = Cross(V.x + oox - (P.x + oix), V.y + ooy - (P.y + oiy), outx, outy) / cross;
        const double xx = P.x + oix + t * inx, xy = P.y + oiy + t * iny;
        const double z = std::hypot(xx - V.x, xy - V.y);
        const double shorter = a < b ? a : b;
        if (e > 0 && z > shorter / e) {
          first = AddMeshVertex(V.x + oix, V.y + oiy, 1, false);
          second = AddMeshVertex(V.x + oox, V.y + ooy, 1, false);
        } else if (e <= 0 && z > 4 * F) {
          first = AddMeshVertex(V.x + oix + 2 * F * inx / a, V.y + oiy + 2 * F * iny / a, 1, false);
          second = AddMeshVertex(V.x + oox - 2 * F * outx / b, V.y + ooy - 2 * F * outy / b, 1, false);
          AddTriangle(vi, first, second);
        } else {
          first = second = AddMeshVertex(xx, xy, 1, false);
        }
      }
    }
    if (mFailed) return;
    if (i == 0) {
      firstOfFirst = first;
    } else {
      const UInt32 u = mLoop[i - 1];
      AddTriangle(u, prevLast, first);
      AddTriangle(u, first, vi);
    }
    prevLast = second;
  }
  const UInt32 u = mLoop[k - 1];
  AddTriangle(u, prevLast, firstOfFirst);
  AddTriangle(u, firstOfFirst, mLoop[0]);
}

}  // namespace Render
}  // namespace Ambrel
