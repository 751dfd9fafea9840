// Tessellator - EdgeAA
//
// Fill form: every piece node makes two edge ends at its vertex (toward the
// outline's vertex before and after it). Around each vertex the ends are
// ordered by pseudo-angle; empty gaps (outside every piece) and seams
// (another style across a shared edge) cut them into sectors, each with one
// inner vertex pulled into its corner, and every gap gets an outer vertex
// (two for a bevel) pushed out. Pieces are triangulated on the inner
// vertices (corners pulled back where they would cross, then inverted
// triangles repaired), outer edges get a fringe quad, seams a blend band,
// and vertices with three or more new vertices a corner triangle or fan.
//
// Stroke form: the pieces keep their vertices; the edges of their union's
// outer boundary get a transparent fringe of twice the width.
#include "render/tess/Tessellator.h"

#include "kernel/Sort.h"

#include <cmath>
#include <cstring>

namespace Ambrel {
namespace Render {

namespace {

constexpr UInt32 kNone = 0xFFFFFFFFu;
constexpr UInt32 kCodeBothFull = 10;
constexpr UInt32 kCodeInside = 2;
constexpr UInt16 kPrevBit = 0x8000;   // style word: the end toward the outline's vertex before
constexpr UInt32 kUsedBit = 0x40000000u;

struct Vec {
  double x, y;
};

// One per piece node and direction.
struct EdgeEnd {
  UInt32 Node, Neighbour;  // nodes at this end and at the other end
  UInt32 Vertex, NeighbourVertex;
  double Angle;
  UInt16 Style;  // piece style | kPrevBit
  UInt16 Group;  // equal angles share a group (per vertex)
};

struct FringeEntry {
  UInt32 End, Outer;  // Outer | kUsedBit once used
};

struct CornerEntry {
  UInt32 Source, Vertex;
};

struct SeamEntry {
  UInt32 First, Second;
};

struct AATriangle {
  UInt32 Node[3];
};

double Cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
double Length(Vec a) { return std::sqrt(a.x * a.x + a.y * a.y); }
Vec Sub(Vec a, Vec b) { return Vec{a.x - b.x, a.y - b.y}; }

// The turn at v: t, h and the offset points of both edges (moved by w to
// the side the normal (dy, -dx) points to).
struct Turn {
  double r, o, t, h, cross;
  Vec e0, e1, q0, q1;
};

Turn MeasureTurn(Vec p, Vec v, Vec n, double w) {
  Turn k;
  k.e0 = Sub(v, p);
  k.e1 = Sub(n, v);
  k.r = Length(k.e0);
  k.o = Length(k.e1);
  k.cross = Cross(k.e0, k.e1);
  k.t = (k.e1.x * k.e0.x + k.e1.y * k.e0.y) / (2 * k.o * k.r);
  k.h = (k.cross > 0 ? k.t : 1 - k.t) - 0.5;
  k.q0 = Vec{v.x + w * k.e0.y / k.r, v.y - w * k.e0.x / k.r};
  k.q1 = Vec{v.x + w * k.e1.y / k.o, v.y - w * k.e1.x / k.o};
  return k;
}

// The miter point of the two offset lines.
Vec Miter(const Turn& k) {
  const double s = Cross(Sub(k.q1, k.q0), k.e1) / k.cross;
  return Vec{k.q0.x + s * k.e0.x, k.q0.y + s * k.e0.y};
}

// The fill form's corner offset; returns 1 or (bevel) 2 points.
int CornerOffset(Vec p, Vec v, Vec n, double w, double epsilon, bool bevel, Vec* out) {
  const Turn k = MeasureTurn(p, v, n, w);
  if (!(k.r > 0) || !(k.o > 0) || !std::isfinite(k.t)) {
    out[0] = v;
    return 1;
  }
  if (std::fabs(k.h) < 0.125) {
    out[0] = k.r > k.o ? k.q0 : k.q1;
    return 1;
  }
  if (std::fabs(k.cross) < epsilon * (k.o + k.r)) {
    out[0] = v;
    return 1;
  }
  const Vec m = Miter(k);
  const double d = Length(Sub(m, v));
  const double limit = k.h < 0 ? 4 * w : Min(k.r, k.o) / std::fabs(k.h);
  if (d <= limit) {
    out[0] = m;
    return 1;
  }
  if (bevel) {
    const double kw = (k.h < 0 ? 2.0 : 0.0) * w;
    out[0] = Vec{k.q0.x + kw * k.e0.x / k.r, k.q0.y + kw * k.e0.y / k.r};
    out[1] = Vec{k.q1.x - kw * k.e1.x / k.o, k.q1.y - kw * k.e1.y / k.o};
    return 2;
  }
  out[0] = Vec{v.x + (m.x - v.x) * limit / d, v.y + (m.y - v.y) * limit / d};
  return 1;
}

// The stroke form's corner offset (w = twice the width); *triangle is set
// when the corner (v, out[0], out[1]) needs a triangle of its own.
int StrokeCornerOffset(Vec p, Vec v, Vec n, double w, double epsilon, Vec* out, bool* triangle) {
  *triangle = false;
  const Turn k = MeasureTurn(p, v, n, w);
  if (!(k.r > 0) || !(k.o > 0) || !std::isfinite(k.t)) {
    out[0] = k.r > 0 ? k.q0 : k.o > 0 ? k.q1 : v;
    return 1;
  }
  if (std::fabs(k.h) < 0.125) {
    out[0] = k.r > k.o ? k.q0 : k.q1;
    return 1;
  }
  if (std::fabs(k.cross) < epsilon * (k.r + k.o)) {
    out[0] = k.q0;
    out[1] = k.q1;
    return 2;
  }
  const Vec m = Miter(k);
  const double d = Length(Sub(m, v));
  if (k.h > 0) {
    if (d <= Min(k.r, k.o) / k.h) {
      out[0] = m;
      return 1;
    }
    out[0] = k.q0;
    out[1] = k.q1;
    return 2;
  }
  if (d <= 4 * w) {
    out[0] = m;
    return 1;
  }
  out[0] = Vec{k.q0.x + 2 * w * k.e0.x / k.r, k.q0.y + 2 * w * k.e0.y / k.r};
  out[1] = Vec{k.q1.x - 2 * w * k.e1.x / k.o, k.q1.y - 2 * w * k.e1.y / k.o};
  *triangle = true;
  return 2;
}

double PseudoAngle(double dx, double dy) {
  if (dx == 0 && dy == 0) return 0;
  double e = dx * dx / (2 * (dx * dx + dy * dy));
  if (dx < 0) e = -e;
  return (dy > 0 ? 1 - e : e) - 0.5;
}

template <typename T>
T* AllocArray(PageArena* arena, UPInt count) {
  return static_cast<T*>(arena->Alloc(sizeof(T) * (count ? count : 1)));
}

// Orders the m ends of one vertex by angle, then style, and numbers the
// runs of equal angle (Group).
void SortEndsByAngle(EdgeEnd* ends, UInt32* group, UInt32 m) {
  auto less = [&](UInt32 a, UInt32 b) {
    const EdgeEnd &ea = ends[a], &eb = ends[b];
    return ea.Angle != eb.Angle ? ea.Angle < eb.Angle : ea.Style < eb.Style;
  };
  if (m < 16)
    Alg::InsertionSort(group, m, less);
  else
    Alg::QuickSort(group, m, less);
  UInt16 number = 0;
  for (UInt32 i = 0; i < m; ++i) {
    if (i && ends[group[i]].Angle != ends[group[i - 1]].Angle) ++number;
    ends[group[i]].Group = number;
  }
}

}  // namespace

// Emits the triangles of the EdgeAA triangulation: corners pulled back
// where their inner vertex lies on or beyond the opposite edge (by the
// unmoved positions), then stored as node triples.
struct Tessellator::PullBackEmitter : Tessellator::EarEmitter {
  Tessellator* t;
  PagedArray<AATriangle>* Triangles;

  Vec Unmoved(UInt32 node) const {
    const TessVertex& v = t->mVertices[t->mNodes[node].Vertex & kNodeVertexMask];
    return Vec{v.x, v.y};
  }
  bool Emit(UInt32 a, UInt32 b, UInt32 c) override {
    const UInt32 n[3] = {a, b, c};
    const double epsilon = t->mIntersectionEpsilon;
    for (int i = 0; i < 3; ++i) {
      TessVertex& inner = t->mVertices[t->mNodes[n[i]].MeshVertex];
      const Vec px = Unmoved(n[i]), py = Unmoved(n[(i + 1) % 3]), pz = Unmoved(n[(i + 2) % 3]);
      const Vec ix = {inner.x, inner.y};
      const Vec line = Sub(pz, py);
      const double sx = Cross(line, Sub(px, py)), si = Cross(line, Sub(ix, py));
      if (!(si == 0 || (si > 0) != (sx > 0) || sx == 0)) continue;
      const Vec seg = Sub(ix, px);
      const double cross = Cross(seg, line);
      const double sum = std::fabs(seg.x) + std::fabs(seg.y) + std::fabs(line.x) + std::fabs(line.y);
      Vec to = px;
      if (!(std::fabs(cross) < epsilon * sum)) {
        const double s = sx / (sx - si);
        if (s >= 0 && s <= 1) {
          const Vec hit = {px.x + s * seg.x, px.y + s * seg.y};
          to = Vec{hit.x + (px.x - hit.x) / 8, hit.y + (px.y - hit.y) / 8};
        }
      }
      inner.x = float(to.x);
      inner.y = float(to.y);
    }
    return Triangles->PushBack(AATriangle{{a, b, c}}) || t->Fail();
  }
};

// The fill form's data handed from stage to stage, all in the work arena,
// and the helpers the stages share. After GroupEndsByVertex the ends of
// source vertex v are ByVertex[GroupStart[v] .. GroupStart[v + 1]); the
// vertices made later have none. Corners holds each source vertex's new
// vertices contiguously, only for vertices with three or more.
struct Tessellator::FillAAState {
  explicit FillAAState(Tessellator* t)
      : T(t), Corners(t->mpWork), Fringes(t->mpWork), Seams(t->mpWork), Triangles(t->mpWork) {}

  Tessellator* T;
  UInt32 SourceCount = 0;  // result vertices before the stages make any
  EdgeEnd* Ends = nullptr;
  UInt32 EndCount = 0;
  UInt32* PrevEnd = nullptr;  // per node: its end toward the outline's vertex before
  UInt32* GroupStart = nullptr;
  UInt32* ByVertex = nullptr;
  PagedArray<CornerEntry> Corners;
  PagedArray<FringeEntry> Fringes;  // the outer vertex of each end beside a gap
  PagedArray<SeamEntry> Seams;      // each seam once, from its lower-numbered vertex
  PagedArray<AATriangle> Triangles;
  UInt32* PieceFirst = nullptr;  // per piece: its first triangle; one entry more ends the last

  UInt32 VertexOf(UInt32 node) const { return T->mNodes[node].Vertex & kNodeVertexMask; }
  Vec Position(UInt32 v) const { return Vec{T->mVertices[v].x, T->mVertices[v].y}; }
  // A new result vertex of one style, in no mesh yet.
  bool NewVertex(Vec at, UInt32 style, UInt32 flags, UInt32* out) {
    if (!T->NewVertex(float(at.x), float(at.y), out)) return false;
    TessVertex& n = T->mVertices[*out];
    n.StyleA = n.StyleB = UInt16(style);
    n.Flags = UInt16(flags);
    n.Mesh = kTessNoMesh;
    return true;
  }
  // All triangles wind one way; one that moved corners left turned over
  // (a corner whose unmoved neighbours moved past it) is stored turned back.
  bool AddWound(UInt32 mesh, UInt32 a, UInt32 b, UInt32 c) {
    const Vec pa = Position(a), pb = Position(b), pc = Position(c);
    if (Cross(Sub(pb, pa), Sub(pc, pa)) < 0) return T->AddTriangle(mesh, a, c, b);
    return T->AddTriangle(mesh, a, b, c);
  }
  UInt32 CodeOf(UInt32 mesh, UInt32 style) const {
    return T->mMeshes[mesh].Style1 == style && style ? kCodeBothFull : kCodeInside;
  }
  UInt32 PairMesh(UInt32 a, UInt32 b) { return a == b ? T->MeshOfStyle(a) : T->MeshOfPair(a, b); }
  bool Blends(UInt32 mesh) const {
    return ((T->mMeshes[mesh].Flags1 ^ T->mMeshes[mesh].Flags2) & kTessMeshComplex) != 0;
  }
};

bool Tessellator::RunFillEdgeAA() {
  FillAAState st(this);
  if (!CleanAAPieces(&st) || !MakeEdgeEnds(&st) || !GroupEndsByVertex(&st) || !MakeVertexRings(&st)) return false;
  if (!TriangulateOnInner(&st)) return false;
  RepairInverted(&st);
  if (!ResolveTriangles(&st) || !AddSeamBands(&st) || !AddFringes(&st) || !AddCornerFans(&st)) return false;
  return !mFailed;
}

// Starts each piece at its first node of three different vertices and cuts
// it where a node repeats its predecessor's vertex (a rest of three or more
// nodes becomes a piece of its own); leaves no such repeats.
bool Tessellator::CleanAAPieces(FillAAState* st) {
  for (UInt32 p = 0; p < mPieces.GetSize(); ++p) {
    UInt32 n = mPieces[p].FirstNode;
    for (; n != kNoNode; n = mNodes[n].Next) {
      const UInt32 n1 = mNodes[n].Next;
      const UInt32 n2 = n1 == kNoNode ? kNoNode : mNodes[n1].Next;
      if (n2 == kNoNode) {
        n = kNoNode;
        break;
      }
      const UInt32 a = st->VertexOf(n), b = st->VertexOf(n1), c = st->VertexOf(n2);
      if (a != b && b != c && a != c) break;
    }
    Piece& piece = mPieces[p];
    piece.FirstNode = n;
    piece.LastNode = n;
    piece.NodeCount = n == kNoNode ? 0 : 1;
    if (n == kNoNode) continue;
    for (UInt32 next = mNodes[n].Next; next != kNoNode; n = next, next = mNodes[n].Next) {
      if (st->VertexOf(next) == st->VertexOf(n)) {
        mNodes[n].Next = kNoNode;
        UInt32 rest = 0, last = next;
        for (UInt32 m = next; m != kNoNode; m = mNodes[m].Next, ++rest) last = m;
        if (rest >= 3) {
          const UInt32 style = mPieces[p].Style;
          if (!mPieces.PushBack(Piece{style, next, last, rest, 0, 0, 0, kNoNode})) return Fail();
        }
        break;
      }
      mPieces[p].LastNode = next;
      ++mPieces[p].NodeCount;
    }
  }
  return true;
}

// Two edge ends per piece node, toward the outline's vertices before and
// after it, with their pseudo-angles; leaves Ends, EndCount and PrevEnd.
bool Tessellator::MakeEdgeEnds(FillAAState* st) {
  PageArena* arena = mpWork;
  const UInt32 nodeCount = mNodes.GetSize();
  st->SourceCount = mVertices.GetSize();
  UInt32 endCount = 0;
  for (UInt32 p = 0; p < mPieces.GetSize(); ++p) endCount += 2 * mPieces[p].NodeCount;
  EdgeEnd* ends = AllocArray<EdgeEnd>(arena, endCount);
  UInt32* prevEnd = AllocArray<UInt32>(arena, nodeCount);
  UInt32* side = AllocArray<UInt32>(arena, nodeCount);  // scratch: a piece's nodes by side
  if (!ends || !prevEnd || !side) return Fail();
  UInt32 made = 0;
  for (UInt32 p = 0; p < mPieces.GetSize(); ++p) {
    const Piece& piece = mPieces[p];
    if (!piece.NodeCount) continue;
    UInt32 nl = 0, nr = 0;
    for (UInt32 n = piece.FirstNode; n != kNoNode; n = mNodes[n].Next)
      if (mNodes[n].Vertex & kNodeLeft) side[nl++] = n;
    UInt32* right = side + nl;
    for (UInt32 n = piece.FirstNode; n != kNoNode; n = mNodes[n].Next)
      if (!(mNodes[n].Vertex & kNodeLeft)) right[nr++] = n;
    auto add = [&](UInt32 node, UInt32 neighbour, bool prev) {
      EdgeEnd& e = ends[made];
      e.Node = node;
      e.Neighbour = neighbour;
      e.Vertex = st->VertexOf(node);
      e.NeighbourVertex = st->VertexOf(neighbour);
      e.Style = UInt16(piece.Style | (prev ? kPrevBit : 0));
      e.Group = 0;
      const TessVertex &a = mVertices[e.Vertex], &b = mVertices[e.NeighbourVertex];
      e.Angle = PseudoAngle(double(b.x) - a.x, double(b.y) - a.y);
      if (prev) prevEnd[node] = made;
      ++made;
    };
    // Along each side top to bottom: above and below; the sides join at
    // their first and last nodes (a lone side closes on itself).
    for (int s = 0; s < 2; ++s) {
      const UInt32* own = s ? right : side;
      const UInt32 count = s ? nr : nl;
      const UInt32* other = s ? side : right;
      const UInt32 otherCount = s ? nl : nr;
      for (UInt32 i = 0; i < count; ++i) {
        const UInt32 above = i ? own[i - 1] : otherCount ? other[0] : own[count - 1];
        const UInt32 below = i + 1 < count ? own[i + 1] : otherCount ? other[otherCount - 1] : own[0];
        // The outline runs down the left side and up the right side.
        add(own[i], s ? below : above, true);
        add(own[i], s ? above : below, false);
      }
    }
  }
  st->Ends = ends;
  st->EndCount = made;
  st->PrevEnd = prevEnd;
  return true;
}

// Counts the ends per source vertex and lists them by vertex; leaves
// GroupStart and ByVertex.
bool Tessellator::GroupEndsByVertex(FillAAState* st) {
  PageArena* arena = mpWork;
  const UInt32 sourceCount = st->SourceCount, endCount = st->EndCount;
  const EdgeEnd* ends = st->Ends;
  UInt32* groupStart = AllocArray<UInt32>(arena, UPInt(sourceCount) + 1);
  UInt32* byVertex = AllocArray<UInt32>(arena, endCount);
  if (!groupStart || !byVertex) return Fail();
  memset(groupStart, 0, sizeof(UInt32) * (UPInt(sourceCount) + 1));
  for (UInt32 e = 0; e < endCount; ++e) ++groupStart[ends[e].Vertex + 1];
  for (UInt32 v = 0; v < sourceCount; ++v) groupStart[v + 1] += groupStart[v];
  AMB_ASSERT(groupStart[sourceCount] == endCount);
  UInt32* fill = AllocArray<UInt32>(arena, sourceCount);
  if (!fill) return Fail();
  memcpy(fill, groupStart, sizeof(UInt32) * sourceCount);
  for (UInt32 e = 0; e < endCount; ++e) byVertex[fill[ends[e].Vertex]++] = e;
  st->GroupStart = groupStart;
  st->ByVertex = byVertex;
  return true;
}

// Every source vertex with ends: its inner vertices (one per sector, set
// as its nodes' MeshVertex) and outer vertices (one or two per gap); leaves
// Corners, Fringes and Seams, and the source vertex in no mesh.
bool Tessellator::MakeVertexRings(FillAAState* st) {
  for (UInt32 v = 0; v < st->SourceCount; ++v)
    if (!MakeVertexRing(st, v)) return false;
  return !mFailed;
}

// One source vertex's ring: sorts its ends, finds the gaps and seams
// between them, and makes the inner vertex of each sector and the outer
// vertices of each gap.
bool Tessellator::MakeVertexRing(FillAAState* st, UInt32 v) {
  const double w = mEdgeAAWidth;
  const double epsilon = mIntersectionEpsilon;
  EdgeEnd* ends = st->Ends;
  PagedArray<CornerEntry>& corners = st->Corners;
  UInt32* group = st->ByVertex + st->GroupStart[v];
  const UInt32 m = st->GroupStart[v + 1] - st->GroupStart[v];
  if (!m) return true;
  SortEndsByAngle(ends, group, m);
  // Boundaries: kind[i] describes the boundary before end i.
  enum { kNoBoundary, kGap, kSeam };
  UInt32 firstBoundary = kNone;
  auto kindBefore = [&](UInt32 i) {
    const EdgeEnd& a = ends[group[(i + m - 1) % m]];
    const EdgeEnd& b = ends[group[i]];
    if (a.NeighbourVertex != b.NeighbourVertex) {
      if (a.Group != b.Group && !(a.Style & kPrevBit) && (b.Style & kPrevBit)) return kGap;
    } else if ((a.Style & ~kPrevBit) != (b.Style & ~kPrevBit)) {
      return kSeam;
    }
    return kNoBoundary;
  };
  for (UInt32 i = 0; i < m && firstBoundary == kNone; ++i)
    if (kindBefore(i) != kNoBoundary) firstBoundary = i;
  const Vec at = st->Position(v);
  const UInt32 cornerMark = corners.GetSize();
  if (firstBoundary == kNone) {
    UInt32 inner;
    if (!st->NewVertex(at, ends[group[0]].Style & ~kPrevBit, kCodeInside, &inner)) return false;
    for (UInt32 i = 0; i < m; ++i) mNodes[ends[group[i]].Node].MeshVertex = inner;
  } else {
    // Sectors in angle order, each followed by the gap that ends it.
    UInt32 i = firstBoundary;
    for (UInt32 done = 0; done < m;) {
      UInt32 count = 1;
      while (count < m && kindBefore((i + count) % m) == kNoBoundary) ++count;
      const EdgeEnd& first = ends[group[i]];
      const EdgeEnd& last = ends[group[(i + count - 1) % m]];
      Vec offset = at;
      if (first.NeighbourVertex != v && last.NeighbourVertex != v) {
        Vec points[2];
        CornerOffset(st->Position(first.NeighbourVertex), at, st->Position(last.NeighbourVertex), w, epsilon, false,
                     points);
        offset = points[0];
      }
      const UInt32 style = first.Style & ~kPrevBit;
      UInt32 inner;
      if (!st->NewVertex(offset, style, kCodeInside, &inner)) return false;
      for (UInt32 k = 0; k < count; ++k) mNodes[ends[group[(i + k) % m]].Node].MeshVertex = inner;
      if (!corners.PushBack(CornerEntry{v, inner})) return Fail();
      done += count;
      const UInt32 next = (i + count) % m;
      const int kind = kindBefore(next);
      const UInt32 a = group[(i + count - 1) % m], b = group[next];
      if (kind == kGap) {
        Vec points[2];
        const int n = CornerOffset(st->Position(ends[a].NeighbourVertex), at, st->Position(ends[b].NeighbourVertex),
                                   w, epsilon, true, points);
        const UInt32 sa = ends[a].Style & ~kPrevBit, sb = ends[b].Style & ~kPrevBit;
        UInt32 outer[2];
        if (!st->NewVertex(points[0], sa, 0, &outer[0])) return false;
        outer[1] = outer[0];
        if (n == 2 && !st->NewVertex(points[1], sb, 0, &outer[1])) return false;
        if (!corners.PushBack(CornerEntry{v, outer[0]})) return Fail();
        if (n == 2 && !corners.PushBack(CornerEntry{v, outer[1]})) return Fail();
        if (!st->Fringes.PushBack(FringeEntry{a, outer[0]}) || !st->Fringes.PushBack(FringeEntry{b, outer[1]}))
          return Fail();
        if (sa != sb) MeshOfPair(sa, sb);
      } else if (kind == kSeam && v < ends[b].NeighbourVertex) {
        if (!st->Seams.PushBack(SeamEntry{a, b})) return Fail();
      }
      i = next;
    }
  }
  if (corners.GetSize() - cornerMark < 3) corners.Truncate(cornerMark);
  mVertices[v].Mesh = kTessNoMesh;
  mVertices[v].Index = kTessNoIndex;
  return true;
}

// Triangulates each piece on its inner vertices, pulling corners back;
// leaves Triangles and PieceFirst.
bool Tessellator::TriangulateOnInner(FillAAState* st) {
  UInt32* pieceFirst = AllocArray<UInt32>(mpWork, UPInt(mPieces.GetSize()) + 1);
  if (!pieceFirst) return Fail();
  PullBackEmitter emit;
  emit.t = this;
  emit.Triangles = &st->Triangles;
  for (UInt32 p = 0; p < mPieces.GetSize(); ++p) {
    pieceFirst[p] = st->Triangles.GetSize();
    if (!TriangulatePiece(mPieces[p], true, &emit)) return false;
  }
  pieceFirst[mPieces.GetSize()] = st->Triangles.GetSize();
  st->PieceFirst = pieceFirst;
  return true;
}

// Moves inner vertices until no triangle winds the wrong way on them: up
// to eight passes of repairs, then the triangles still inverted go back to
// their unmoved corners.
void Tessellator::RepairInverted(FillAAState* st) {
  const double epsilon = mIntersectionEpsilon;
  const PagedArray<AATriangle>& triangles = st->Triangles;
  auto innerOf = [&](UInt32 node) -> TessVertex& { return mVertices[mNodes[node].MeshVertex]; };
  auto unmovedOf = [&](UInt32 node) { return st->Position(st->VertexOf(node)); };
  auto innerCross = [&](const AATriangle& t) {
    const Vec a = {innerOf(t.Node[0]).x, innerOf(t.Node[0]).y};
    const Vec b = {innerOf(t.Node[1]).x, innerOf(t.Node[1]).y};
    const Vec c = {innerOf(t.Node[2]).x, innerOf(t.Node[2]).y};
    return Cross(Sub(b, a), Sub(c, a));
  };
  for (int pass = 0; pass < 8; ++pass) {
    bool changed = false;
    for (UInt32 k = 0; k < triangles.GetSize(); ++k) {
      const AATriangle& t = triangles[k];
      if (!(innerCross(t) < 0)) continue;
      changed = true;
      Vec q[3];
      for (int i = 0; i < 3; ++i) q[i] = Vec{innerOf(t.Node[i]).x, innerOf(t.Node[i]).y};
      double lengths[3], squares = 0;
      int corner = 0;
      for (int i = 0; i < 3; ++i) {
        const Vec e = Sub(q[(i + 2) % 3], q[(i + 1) % 3]);  // the edge opposite corner i
        lengths[i] = Length(e);
        squares += lengths[i] * lengths[i];
        if (lengths[i] > lengths[corner]) corner = i;
      }
      const Vec ix = q[corner], px = unmovedOf(t.Node[corner]);
      const Vec py = q[(corner + 1) % 3], line = Sub(q[(corner + 2) % 3], py);
      const Vec seg = Sub(px, ix);
      const double cross = Cross(seg, line);
      Vec to = px;
      if (!(std::fabs(cross) < epsilon * std::sqrt(squares))) {
        const double s = Cross(line, Sub(ix, py)) / -Cross(line, seg);
        if (s >= 0 && s <= 1) {
          const Vec hit = {ix.x + s * seg.x, ix.y + s * seg.y};
          to = Vec{hit.x + (px.x - hit.x) / 8, hit.y + (px.y - hit.y) / 8};
        }
      }
      innerOf(t.Node[corner]).x = float(to.x);
      innerOf(t.Node[corner]).y = float(to.y);
      if (innerCross(t) < 0)
        for (int i = 0; i < 3; ++i) {
          const Vec u = unmovedOf(t.Node[i]);
          innerOf(t.Node[i]).x = float(u.x);
          innerOf(t.Node[i]).y = float(u.y);
        }
    }
    if (!changed) break;
  }
  // Triangles the passes left inverted (each repair may turn a neighbour
  // over again) go back to their unmoved corners.
  for (UInt32 k = 0; k < triangles.GetSize(); ++k) {
    const AATriangle& t = triangles[k];
    if (!(innerCross(t) < 0)) continue;
    for (int i = 0; i < 3; ++i) {
      const Vec u = unmovedOf(t.Node[i]);
      innerOf(t.Node[i]).x = float(u.x);
      innerOf(t.Node[i]).y = float(u.y);
    }
  }
}

// Copies each piece's triangles into the mesh of its style; leaves the
// pieces' Mesh, FirstTriangle and TriangleCount.
bool Tessellator::ResolveTriangles(FillAAState* st) {
  const PagedArray<AATriangle>& triangles = st->Triangles;
  for (UInt32 p = 0; p < mPieces.GetSize(); ++p) {
    Piece& piece = mPieces[p];
    const UInt32 s = piece.Style, mesh = MeshOfStyle(s);
    if (mFailed) return false;
    const UInt32 code = st->CodeOf(mesh, s);
    if (code == kCodeBothFull) mMeshes[mesh].Flags1 |= kTessMeshStyle1Used;
    piece.Mesh = mesh;
    piece.FirstTriangle = mTriangleLists[mesh].GetSize();
    for (UInt32 k = st->PieceFirst[p]; k < st->PieceFirst[p + 1]; ++k) {
      UInt32 v[3];
      for (int i = 0; i < 3; ++i) v[i] = VertexCopy(mNodes[triangles[k].Node[i]].MeshVertex, mesh, s, code);
      if (!st->AddWound(mesh, v[0], v[1], v[2])) return false;
    }
    piece.TriangleCount = mTriangleLists[mesh].GetSize() - piece.FirstTriangle;
  }
  return !mFailed;
}

// A band of two triangles across each seam, between the two sides' inner
// vertices, in the mesh of the style pair.
bool Tessellator::AddSeamBands(FillAAState* st) {
  const EdgeEnd* ends = st->Ends;
  for (UInt32 k = 0; k < st->Seams.GetSize(); ++k) {
    const EdgeEnd &ea = ends[st->Seams[k].First], &eb = ends[st->Seams[k].Second];
    const UInt32 a = ea.Style & ~kPrevBit, b = eb.Style & ~kPrevBit;
    const UInt32 mesh = MeshOfPair(a, b);
    if (mFailed) return false;
    const UInt32 style1 = mMeshes[mesh].Style1;
    const bool lIsA = !(style1 == b && style1 != a);
    const EdgeEnd& el = lIsA ? ea : eb;
    const EdgeEnd& eh = lIsA ? eb : ea;
    const UInt32 l = lIsA ? a : b, h = lIsA ? b : a;
    const bool blend = st->Blends(mesh);
    const UInt32 lFlags = 0xA | (blend ? kTessUseStyleB : 0);
    const UInt32 lB = blend ? h : l;
    const UInt32 l1 = VertexCopy2(mNodes[el.Node].MeshVertex, mesh, l, lB, lFlags, true);
    const UInt32 l2 = VertexCopy2(mNodes[el.Neighbour].MeshVertex, mesh, l, lB, lFlags, true);
    const UInt32 h1 = VertexCopy2(mNodes[eh.Node].MeshVertex, mesh, h, h, kCodeInside, true);
    const UInt32 h2 = VertexCopy2(mNodes[eh.Neighbour].MeshVertex, mesh, h, h, kCodeInside, true);
    if (!st->AddWound(mesh, l1, l2, h1) || !st->AddWound(mesh, h2, h1, l2)) return false;
  }
  return true;
}

// A fringe quad along each edge whose two ends both made outer vertices,
// each fringe entry used once.
bool Tessellator::AddFringes(FillAAState* st) {
  const EdgeEnd* ends = st->Ends;
  const UInt32 fringeCount = st->Fringes.GetSize();
  FringeEntry* sorted = AllocArray<FringeEntry>(mpWork, fringeCount);
  if (!sorted) return Fail();
  for (UInt32 k = 0; k < fringeCount; ++k) sorted[k] = st->Fringes[k];
  Alg::QuickSort(sorted, fringeCount, [](const FringeEntry& a, const FringeEntry& b) {
    return a.End != b.End ? a.End < b.End : a.Outer < b.Outer;
  });
  auto findFringe = [&](UInt32 end) -> FringeEntry* {
    UInt32 lo = 0, hi = fringeCount;
    while (lo < hi) {
      const UInt32 mid = (lo + hi) / 2;
      if (sorted[mid].End < end)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo < fringeCount && sorted[lo].End == end ? &sorted[lo] : nullptr;
  };
  for (UInt32 k = 0; k < fringeCount; ++k) {
    FringeEntry& f = sorted[k];
    const EdgeEnd& e = ends[f.End];
    if ((e.Style & kPrevBit) || (f.Outer & kUsedBit)) continue;  // looked up from the other end
    FringeEntry* back = findFringe(st->PrevEnd[e.Neighbour]);
    if (!back || (back->Outer & kUsedBit) || ends[back->End].Neighbour != e.Node) continue;
    const UInt32 s = e.Style & ~kPrevBit, mesh = MeshOfStyle(s);
    if (mFailed) return false;
    const UInt32 code = st->CodeOf(mesh, s), outerFlags = mMeshes[mesh].Style1 == s && s ? 8 : 0;
    const UInt32 inner1 = VertexCopy(mNodes[e.Node].MeshVertex, mesh, s, code);
    const UInt32 inner2 = VertexCopy(mNodes[e.Neighbour].MeshVertex, mesh, s, code);
    const UInt32 outer1 = VertexCopy(f.Outer & ~kUsedBit, mesh, s, outerFlags);
    const UInt32 outer2 = VertexCopy(back->Outer & ~kUsedBit, mesh, s, outerFlags);
    f.Outer |= kUsedBit;
    back->Outer |= kUsedBit;
    if (!st->AddWound(mesh, inner1, inner2, outer1) || !st->AddWound(mesh, outer2, outer1, inner2)) return false;
  }
  return true;
}

// At each source vertex with three or more new vertices, a triangle or a
// fan round the source vertex closing their ring.
bool Tessellator::AddCornerFans(FillAAState* st) {
  const PagedArray<CornerEntry>& corners = st->Corners;
  for (UInt32 k = 0; k < corners.GetSize();) {
    const UInt32 source = corners[k].Source;
    UInt32 count = 1;
    while (k + count < corners.GetSize() && corners[k + count].Source == source) ++count;
    auto styleOf = [&](UInt32 i) -> UInt32 { return mVertices[corners[k + i].Vertex].StyleA; };
    auto factorOf = [&](UInt32 i) -> UInt32 { return mVertices[corners[k + i].Vertex].Flags & kTessFactor1Mask; };
    bool single = false;
    if (count == 3) {
      const UInt32 m01 = st->PairMesh(styleOf(0), styleOf(1)), m12 = st->PairMesh(styleOf(1), styleOf(2)),
                   m02 = st->PairMesh(styleOf(0), styleOf(2));
      if (m01 == m12 || m01 == m02 || m12 == m02) {
        single = true;
        const UInt32 mesh = m01 == m12 || m01 == m02 ? m01 : m12;
        const bool blend = st->Blends(mesh);
        UInt32 v[3];
        for (UInt32 i = 0; i < 3; ++i) {
          const UInt32 s = styleOf(i);
          UInt32 styleB = s, flags = factorOf(i);
          if (blend && IsComplex(s)) {
            for (UInt32 j = 1; j < 3; ++j)
              if (!IsComplex(styleOf((i + j) % 3))) {
                styleB = styleOf((i + j) % 3);
                break;
              }
            flags |= kTessUseStyleB;
          }
          v[i] = VertexCopy2(corners[k + i].Vertex, mesh, s, styleB, flags, true);
        }
        if (!st->AddWound(mesh, v[0], v[1], v[2])) return false;
      }
    }
    for (UInt32 i = 0; !single && i < count; ++i) {
      UInt32 ki = i, li = (i + 1) % count;
      const UInt32 mesh = st->PairMesh(styleOf(ki), styleOf(li));
      if (mFailed) return false;
      const UInt32 style1 = mMeshes[mesh].Style1;
      if (style1 && style1 == styleOf(li) && style1 != styleOf(ki)) {
        ki = li;
        li = i;
      }
      const UInt32 ks = styleOf(ki), ls = styleOf(li);
      const bool blend = st->Blends(mesh);
      const bool complexMesh = (mMeshes[mesh].Flags1 & kTessMeshComplex) != 0;
      const bool bothComplex = (mMeshes[mesh].Flags1 & mMeshes[mesh].Flags2 & kTessMeshComplex) != 0;
      const UInt32 kv = VertexCopy2(corners[k + ki].Vertex, mesh, ks, blend ? ls : ks,
                                    factorOf(ki) | 8 | (blend ? kTessUseStyleB : 0), true);
      const UInt32 lv = VertexCopy2(corners[k + li].Vertex, mesh, ls, ls, factorOf(li), true);
      const UInt32 full = factorOf(ki) == 2 && factorOf(li) == 2 ? 2 : 1;
      const UInt32 centre = VertexCopy2(source, mesh, ks, bothComplex ? ks : ls,
                                        (complexMesh ? 0x24 : kTessMixStyles) | full, true);
      if (!st->AddWound(mesh, kv, lv, centre)) return false;
    }
    k += count;
  }
  return true;
}

bool Tessellator::RunStrokeEdgeAA() {
  PageArena* arena = mpWork;
  struct StrokeEdge {
    UInt32 A, B;  // result vertices, the union's inside on the right of a -> b
    UInt32 Marked;
  };
  PagedArray<StrokeEdge> collected(arena);
  auto vertexOf = [&](UInt32 node) { return mNodes[node].Vertex & kNodeVertexMask; };
  auto add = [&](UInt32 a, UInt32 b) {
    if (a == b) return true;
    return collected.PushBack(StrokeEdge{a, b, 0}) || Fail();
  };
  // 1. The outline edges of every piece: up its left side, down its right
  // side (which starts at the piece's first node), and back along the bottom.
  for (UInt32 p = 0; p < mPieces.GetSize(); ++p) {
    const Piece& piece = mPieces[p];
    if (piece.NodeCount < 2) continue;
    const UInt32 first = piece.FirstNode;
    UInt32 prevLeft = kNoNode, prevRight = first, lastLeft = first;
    for (UInt32 n = piece.FirstNode; n != kNoNode; n = mNodes[n].Next) {
      if (mNodes[n].Vertex & kNodeLeft) {
        if (prevLeft != kNoNode && !add(vertexOf(n), vertexOf(prevLeft))) return false;
        prevLeft = lastLeft = n;
      } else {
        if (!add(vertexOf(prevRight), vertexOf(n))) return false;
        prevRight = n;
      }
    }
    if (!add(vertexOf(prevRight), vertexOf(lastLeft))) return false;
  }
  // 2. Edges whose reverse exists lie between pieces.
  const UInt32 edgeCount = collected.GetSize();
  StrokeEdge* edges = AllocArray<StrokeEdge>(arena, edgeCount);
  if (!edges) return Fail();
  for (UInt32 k = 0; k < edgeCount; ++k) edges[k] = collected[k];
  auto less = [](const StrokeEdge& a, const StrokeEdge& b) { return a.A != b.A ? a.A < b.A : a.B < b.B; };
  Alg::QuickSort(edges, edgeCount, less);
  auto lowerBound = [&](UInt32 a, UInt32 b) {
    UInt32 lo = 0, hi = edgeCount;
    while (lo < hi) {
      const UInt32 mid = (lo + hi) / 2;
      if (edges[mid].A < a || (edges[mid].A == a && edges[mid].B < b))
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  };
  for (UInt32 k = 0; k < edgeCount; ++k) {
    const UInt32 r = lowerBound(edges[k].B, edges[k].A);
    if (r < edgeCount && edges[r].A == edges[k].B && edges[r].B == edges[k].A) edges[k].Marked = 1;
  }
  // 3. Walk the loops of unmarked edges (marked 2 once walked).
  const double w2 = 2.0 * mEdgeAAWidth;
  const double epsilon = mIntersectionEpsilon;
  auto position = [&](UInt32 v) { return Vec{mVertices[v].x, mVertices[v].y}; };
  auto fringeVertex = [&](Vec at, UInt32* out) {
    if (!NewVertex(float(at.x), float(at.y), out)) return false;
    TessVertex& n = mVertices[*out];
    n.StyleA = n.StyleB = 1;
    n.Flags = 0;
    n.Mesh = 0;
    n.Index = *out;  // a chain of one: no copies are made of it
    return true;
  };
  auto outline = [&](UInt32 v) { return VertexCopy(v, 0, 1, kCodeInside); };
  auto addWound = [&](UInt32 a, UInt32 b, UInt32 c) {
    const Vec pa = position(a), pb = position(b), pc = position(c);
    if (Cross(Sub(pb, pa), Sub(pc, pa)) < 0) return AddTriangle(0, a, c, b);
    return AddTriangle(0, a, b, c);
  };
  UInt32* loop = AllocArray<UInt32>(arena, edgeCount);
  if (!loop) return Fail();
  for (UInt32 start = 0; start < edgeCount; ++start) {
    if (edges[start].Marked) continue;
    UInt32 length = 0;
    for (UInt32 e = start; e != kNone;) {
      edges[e].Marked = 2;
      loop[length++] = e;
      const UInt32 end = edges[e].B;
      UInt32 next = kNone;
      for (UInt32 c = lowerBound(end, 0); c < edgeCount && edges[c].A == end; ++c)
        if (!edges[c].Marked) {
          next = c;
          break;
        }
      e = next;
    }
    const bool closed = edges[loop[length - 1]].B == edges[loop[0]].A;
    // Corner i joins edge i - 1 and edge i at edge i's start.
    UInt32 firstOfFirst = kNone, lastOfPrev = kNone;
    for (UInt32 i = 0; i <= length; ++i) {
      if (i == length && !closed) break;
      const StrokeEdge& in = edges[loop[(i + length - 1) % length]];
      const StrokeEdge& out = edges[loop[i % length]];
      Vec points[2];
      bool triangle = false;
      int n;
      if (i == length) {
        n = 0;
      } else if (!closed && i == 0) {
        Vec q[2];
        StrokeCornerOffset(position(out.A), position(out.A), position(out.B), w2, epsilon, q, &triangle);
        points[0] = q[0];
        n = 1;
      } else {
        n = StrokeCornerOffset(position(in.A), position(out.A), position(out.B), w2, epsilon, points, &triangle);
      }
      UInt32 first = firstOfFirst, last = kNone;
      if (n) {
        if (!fringeVertex(points[0], &first)) return false;
        last = first;
        if (n == 2 && !fringeVertex(points[1], &last)) return false;
        if (triangle && !addWound(outline(out.A), first, last)) return false;
      }
      if (i == 0) {
        firstOfFirst = first;
      } else {
        const UInt32 a = outline(in.A), b = outline(in.B);
        if (!addWound(a, lastOfPrev, first) || !addWound(b, a, first)) return false;
      }
      lastOfPrev = last;
    }
    if (!closed) {
      const StrokeEdge& tail = edges[loop[length - 1]];
      Vec q[2];
      bool triangle;
      StrokeCornerOffset(position(tail.A), position(tail.B), position(tail.B), w2, epsilon, q, &triangle);
      UInt32 end;
      if (!fringeVertex(q[0], &end)) return false;
      const UInt32 a = outline(tail.A), b = outline(tail.B);
      if (!addWound(a, lastOfPrev, end) || !addWound(b, a, end)) return false;
    }
  }
  return !mFailed;
}

}  // namespace Render
}  // namespace Ambrel
