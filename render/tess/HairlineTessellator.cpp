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

}  // namespace

HairlineTessellator::HairlineTessellator(PageArena* arena)
    : StrokeMeshSink(arena), mArena(arena), mInputPaths(arena), mInputPoints(arena), mSplits(arena), mLoop(arena) {}

void HairlineTessellator::Clear() {
  mInputPaths.Reset();
  mInputPoints.Reset();
  mSplits.Reset();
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
  mSplits.Clear();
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
  UInt32* order = AllocArray<UInt32>(n);
  UInt32* vertexOf = AllocArray<UInt32>(n);
  if (!points || !order || !vertexOf) return false;
  double maxAbs = 1;
  for (UInt32 i = 0; i < n; ++i) {
    points[i] = mInputPoints[i];
    order[i] = i;
    double a = std::fabs(points[i].x) > std::fabs(points[i].y) ? std::fabs(points[i].x) : std::fabs(points[i].y);
    if (a > maxAbs) maxAbs = a;
  }
  // Positions closer than this are one vertex; crossings that close to an
  // end point use the end point.
  const double tolerance = 1e-4 > maxAbs * 1e-7 ? 1e-4 : maxAbs * 1e-7;

  // Scan lines: ys within MergeEpsilon * |y| of the line above take its y.
  Alg::QuickSort(order, n, [points](UInt32 a, UInt32 b) { return points[a].y < points[b].y; });
  float last = -1e30f;
  for (UInt32 i = 0; i < n; ++i) {
    Point& p = points[order[i]];
    if (p.y > last + MergeEpsilon * std::fabs(p.y))
      last = p.y;
    else
      p.y = last;
  }
  // One graph vertex per position.
  Alg::QuickSort(order, n, [points](UInt32 a, UInt32 b) {
    return points[a].x < points[b].x || (points[a].x == points[b].x && points[a].y < points[b].y);
  });
  for (UInt32 i = 0; i < n; ++i) {
    const Point& p = points[order[i]];
    if (i > 0 && p.x == points[order[i - 1]].x && p.y == points[order[i - 1]].y) {
      vertexOf[order[i]] = vertexOf[order[i - 1]];
      continue;
    }
    vertexOf[order[i]] = AddMeshVertex(p.x, p.y, 1, true);
  }
  if (mFailed) return false;

  UInt32 segmentCount = 0;
  Segment* segments = AllocArray<Segment>(n);
  if (!segments) return false;
  for (UInt32 p = 0; p < mInputPaths.GetSize(); ++p) {
    const Path& path = mInputPaths[p];
    for (UInt32 i = path.First; i < path.Last; ++i) {
      UInt32 a = vertexOf[i], b = vertexOf[i + 1];
      if (a == b) continue;
      float y0 = points[i].y, y1 = points[i + 1].y, x0 = points[i].x, x1 = points[i + 1].x;
      segments[segmentCount++] =
          Segment{a, b, y0 < y1 ? y0 : y1, y0 < y1 ? y1 : y0, x0 < x1 ? x0 : x1, x0 < x1 ? x1 : x0};
    }
  }
  FindSplits(segments, segmentCount, tolerance);
  if (mFailed) return false;

  // Merge vertices that crossings put (nearly) on top of each other.
  const UInt32 vertexCount = mMeshVertices.GetSize();
  UInt32* rep = AllocArray<UInt32>(vertexCount);
  UInt32* byX = AllocArray<UInt32>(vertexCount);
  if (!rep || !byX) return false;
  for (UInt32 v = 0; v < vertexCount; ++v) byX[v] = v;
  const auto& mv = mMeshVertices;
  Alg::QuickSort(byX, vertexCount,
                 [&mv](UInt32 a, UInt32 b) { return mv[a].x < mv[b].x || (mv[a].x == mv[b].x && mv[a].y < mv[b].y); });
  for (UInt32 i = 0; i < vertexCount; ++i) {
    UInt32 v = byX[i];
    rep[v] = v;
    // Look back over the vertices within tolerance in x.
    for (UInt32 j = i; j-- > 0;) {
      UInt32 u = byX[j];
      if (mv[v].x - mv[u].x > tolerance) break;
      if (std::fabs(mv[v].y - mv[u].y) <= tolerance) {
        rep[v] = rep[u];
        break;
      }
    }
  }

  // Edges: every segment cut at its splits, in order along it.
  Split* splits = AllocArray<Split>(mSplits.GetSize());
  if (!splits) return false;
  const UInt32 splitCount = mSplits.GetSize();
  for (UInt32 i = 0; i < splitCount; ++i) splits[i] = mSplits[i];
  Alg::QuickSort(splits, splitCount, [](const Split& a, const Split& b) {
    return a.Segment < b.Segment || (a.Segment == b.Segment && a.T < b.T);
  });
  const UPInt maxHalfEdges = 2 * (UPInt(segmentCount) + splitCount);
  HalfEdge* edges = AllocArray<HalfEdge>(maxHalfEdges);
  if (!edges) return false;
  UInt32 edgeCount = 0;
  auto addEdge = [&](UInt32 a, UInt32 b) {
    if (a == b) return;
    const double dx = double(mv[b].x) - mv[a].x, dy = double(mv[b].y) - mv[a].y;
    edges[edgeCount++] = HalfEdge{a, b, PseudoAngle(dx, dy)};
    edges[edgeCount++] = HalfEdge{b, a, PseudoAngle(-dx, -dy)};
  };
  UInt32 k = 0;
  for (UInt32 s = 0; s < segmentCount; ++s) {
    UInt32 prev = rep[segments[s].A];
    for (; k < splitCount && splits[k].Segment == s; ++k) {
      UInt32 v = rep[splits[k].Vertex];
      addEdge(prev, v);
      prev = v;
    }
    addEdge(prev, rep[segments[s].B]);
  }
  Alg::QuickSort(edges, edgeCount, [](const HalfEdge& a, const HalfEdge& b) {
    return a.From < b.From ||
           (a.From == b.From && (a.PseudoAngle < b.PseudoAngle || (a.PseudoAngle == b.PseudoAngle && a.To < b.To)));
  });
  // Overlapping pieces: one half-edge per (from, to).
  UInt32 unique = 0;
  for (UInt32 i = 0; i < edgeCount; ++i) {
    if (unique > 0 && edges[unique - 1].From == edges[i].From && edges[unique - 1].To == edges[i].To) continue;
    edges[unique++] = edges[i];
  }
  *halfEdgeCountOut = unique;
  if (unique < 2) return true;
  UInt32* firstEdge = AllocArray<UInt32>(UPInt(vertexCount) + 1);
  if (!firstEdge) return false;
  for (UInt32 v = 0, e = 0; v <= vertexCount; ++v) {
    while (e < unique && edges[e].From < v) ++e;
    firstEdge[v] = e;
  }
  EmitLoops(edges, unique, firstEdge);
  return !mFailed;
}

bool HairlineTessellator::AddSplit(UInt32 segment, double t, UInt32 vertex) {
  if (mSplits.GetSize() < kMaxSplits && mSplits.PushBack(Split{segment, t, vertex})) return true;
  mFailed = true;
  return false;
}

// Sweep along the axis where fewer segments overlap a sweep position (a
// long dashed horizontal line sweeps along x): each segment is tested
// against those still spanning its start on that axis.
void HairlineTessellator::FindSplits(const Segment* segments, UInt32 count, double tolerance) {
  UInt32* order = AllocArray<UInt32>(count);
  UInt32* active = AllocArray<UInt32>(count);
  if (!order || !active) return;
  double sumX = 0, sumY = 0, minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
  for (UInt32 i = 0; i < count; ++i) {
    const Segment& g = segments[i];
    order[i] = i;
    sumX += double(g.MaxX) - g.MinX;
    sumY += double(g.MaxY) - g.MinY;
    minX = g.MinX < minX ? g.MinX : minX, maxX = g.MaxX > maxX ? g.MaxX : maxX;
    minY = g.MinY < minY ? g.MinY : minY, maxY = g.MaxY > maxY ? g.MaxY : maxY;
  }
  // Mean number of segments over a sweep position on each axis.
  const double overlapX = maxX > minX ? sumX / (maxX - minX) : count;
  const double overlapY = maxY > minY ? sumY / (maxY - minY) : count;
  const bool alongX = overlapX < overlapY;
  auto lo = [alongX](const Segment& g) { return alongX ? g.MinX : g.MinY; };
  auto hi = [alongX](const Segment& g) { return alongX ? g.MaxX : g.MaxY; };
  auto otherLo = [alongX](const Segment& g) { return alongX ? g.MinY : g.MinX; };
  auto otherHi = [alongX](const Segment& g) { return alongX ? g.MaxY : g.MaxX; };
  Alg::QuickSort(order, count, [&](UInt32 a, UInt32 b) { return lo(segments[a]) < lo(segments[b]); });
  UInt32 activeCount = 0;
  UInt64 visits = 0, tests = 0;
  for (UInt32 i = 0; i < count && !mFailed; ++i) {
    const UInt32 s = order[i];
    const double start = lo(segments[s]);
    visits += activeCount;
    if (visits > kMaxPairVisits) {
      mFailed = true;
      return;
    }
    UInt32 kept = 0;
    for (UInt32 j = 0; j < activeCount; ++j) {
      const UInt32 t = active[j];
      if (hi(segments[t]) + tolerance < start) continue;
      active[kept++] = t;
      if (otherLo(segments[s]) > otherHi(segments[t]) + tolerance ||
          otherLo(segments[t]) > otherHi(segments[s]) + tolerance)
        continue;
      if (++tests > kMaxPairTests) {
        mFailed = true;
        return;
      }
      IntersectPair(segments, s, t, tolerance);
    }
    activeCount = kept;
    active[activeCount++] = s;
  }
}

void HairlineTessellator::IntersectPair(const Segment* segments, UInt32 s, UInt32 t, double tolerance) {
  const Segment& a = segments[s];
  const Segment& b = segments[t];
  const auto& mv = mMeshVertices;
  const double px = mv[a.A].x, py = mv[a.A].y, rx = double(mv[a.B].x) - px, ry = double(mv[a.B].y) - py;
  const double qx = mv[b.A].x, qy = mv[b.A].y, sx = double(mv[b.B].x) - qx, sy = double(mv[b.B].y) - qy;
  const double lenA = std::hypot(rx, ry), lenB = std::hypot(sx, sy);
  const double ta = tolerance / lenA, tb = tolerance / lenB;
  // An end point lying on the other segment's inside splits it there.
  auto onSegment = [&](double ox, double oy, double dx, double dy, double len, double x, double y, double* tOut) {
    double u = ((x - ox) * dx + (y - oy) * dy) / (len * len);
    double dist = std::fabs(Cross(dx, dy, x - ox, y - oy)) / len;
    *tOut = u;
    return dist <= tolerance && u * len > tolerance && (1 - u) * len > tolerance;
  };
  const UInt32 endsA[2] = {a.A, a.B}, endsB[2] = {b.A, b.B};
  bool touched = false;
  for (int e = 0; e < 2; ++e) {
    double u;
    if (onSegment(px, py, rx, ry, lenA, mv[endsB[e]].x, mv[endsB[e]].y, &u)) {
      if (!AddSplit(s, u, endsB[e])) return;
      touched = true;
    }
    if (onSegment(qx, qy, sx, sy, lenB, mv[endsA[e]].x, mv[endsA[e]].y, &u)) {
      if (!AddSplit(t, u, endsA[e])) return;
      touched = true;
    }
  }
  const double denom = Cross(rx, ry, sx, sy);
  if (touched || std::fabs(denom) <= 1e-12 * lenA * lenB) return;
  const double u = Cross(qx - px, qy - py, sx, sy) / denom;
  const double v = Cross(qx - px, qy - py, rx, ry) / denom;
  // Crossings at (or next to) an end point were found above.
  if (!(u > ta && u < 1 - ta && v > tb && v < 1 - tb)) return;
  const UInt32 vertex = AddMeshVertex(px + u * rx, py + u * ry, 1, true);
  if (mFailed) return;
  AddSplit(s, u, vertex);
  AddSplit(t, v, vertex);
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
