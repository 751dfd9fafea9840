// Tessellator - EdgeAA
//
// Fill form: every piece is turned into a loop of one orientation; its
// directed edges are matched with their reverses in other pieces, which
// makes each edge interior (same style beyond), a seam (another style) or
// outer (nothing beyond). Around each vertex the piece corners are ordered
// by angle; runs joined by interior edges form sectors, each with one inner
// vertex (the corner pulled in by the width along both bounding edges);
// every empty gap gets an outer vertex pushed out the same way (two, a
// bevel, where the miter would reach too far). Pieces are triangulated on
// their inner vertices (with a repair of triangles that would turn over),
// outer edges get a fringe quad from the inner to the outer vertices, seams
// a band between the two sides' inner vertices, and the ring of new
// vertices round each vertex is closed by a triangle or a fan from it.
//
// Stroke form: the pieces keep their vertices; each outer edge of their
// union gets a transparent fringe of twice the width, joined at corners.
#include "render/tess/Tessellator.h"

#include "kernel/Sort.h"

#include <cmath>
#include <cstring>

namespace Ambrel {
namespace Render {

namespace {

enum EdgeKind : UInt8 { kEdgeOuter = 0, kEdgeInterior = 1, kEdgeSeam = 2 };

struct Corner {
  UInt32 V, Piece, P, N;  // vertex, piece, neighbours before and after on the loop
  double Angle;           // direction of v -> n
  UInt8 InKind, OutKind;  // edges p -> v and v -> n
  UInt32 Inner;           // inner vertex of its sector
  UInt32 OuterBefore;     // outer vertex by edge v -> n (gap before), or none
  UInt32 OuterAfter;      // outer vertex by edge v -> p (gap after), or none
};

struct Edge {
  UInt32 A, B;  // directed a -> b along the piece loop
  UInt32 Piece;
  UInt32 Corner;  // the corner at a
};

constexpr UInt32 kNone = 0xFFFFFFFFu;
constexpr UInt32 kCodeBothFull = 10;
constexpr UInt32 kCodeInside = 2;

struct Vec {
  double x, y;
};

// The corner offset: the point inside the corner p -> v -> n (interior on
// the left of the loop) at distance w from both edge lines. A straight
// corner takes the longer edge's normal offset; near-parallel lines give
// v. With bevel allowed and a miter beyond its limit, two points.
int CornerOffset(Vec p, Vec v, Vec n, double w, double parallelEpsilon, bool bevel, Vec* out) {
  double ax = v.x - p.x, ay = v.y - p.y, bx = n.x - v.x, by = n.y - v.y;
  double r = std::sqrt(ax * ax + ay * ay), o = std::sqrt(bx * bx + by * by);
  if (r == 0 || o == 0 || !std::isfinite(r) || !std::isfinite(o)) {
    out[0] = v;
    return 1;
  }
  // Left normals (interior side in a counter-clockwise loop).
  Vec n0 = {-ay / r, ax / r}, n1 = {-by / o, bx / o};
  Vec q0 = {v.x + w * n0.x, v.y + w * n0.y}, q1 = {v.x + w * n1.x, v.y + w * n1.y};
  double cross = ax * by - ay * bx;  // > 0: convex (left turn)
  double dot = ax * bx + ay * by;
  double sine = cross / (r * o), cosine = dot / (r * o);
  if (std::fabs(sine) < 0.125 && cosine > 0) {
    out[0] = r > o ? q0 : q1;
    return 1;
  }
  if (std::fabs(cross) < parallelEpsilon * (r + o) * (r + o) * 1e-3 && cosine > 0) {
    out[0] = v;
    return 1;
  }
  // Miter: both offset lines meet along the bisector at w / sin(half angle).
  Vec bis = {n0.x + n1.x, n0.y + n1.y};
  double bl = std::sqrt(bis.x * bis.x + bis.y * bis.y);
  if (bl < 1e-9) {
    // A full reversal: the two offset points.
    out[0] = q0;
    if (!bevel) return 1;
    out[1] = q1;
    return 2;
  }
  double cosHalf = bl / 2;  // cos of half the normals' angle
  double d = w / cosHalf;
  // Convex corners pull in at most to the shorter edge's reach; reflex
  // corners (miters pointing out of the turn) at most 4 widths.
  double limit = cross > 0 ? Min(r, o) * 0.5 : 4 * w;
  if (cross > 0 && limit < w) limit = w;
  Vec m = {v.x + bis.x / bl * d, v.y + bis.y / bl * d};
  if (d <= limit) {
    out[0] = m;
    return 1;
  }
  if (bevel) {
    out[0] = q0;
    out[1] = q1;
    return 2;
  }
  out[0] = {v.x + bis.x / bl * limit, v.y + bis.y / bl * limit};
  return 1;
}

double Orient(const TessVertex& a, const TessVertex& b, const TessVertex& c) {
  return (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
}

}  // namespace

bool Tessellator::RunFillEdgeAA() {
  PageArena* arena = mpWork;
  const UInt32 pieceCount = mPieces.GetSize();
  UInt32 total = 0;
  for (UInt32 p = 0; p < pieceCount; ++p) total += mPieces[p].LeftCount + mPieces[p].RightCount;
  if (!total) return true;
  UInt32* loop = static_cast<UInt32*>(arena->Alloc(sizeof(UInt32) * total));
  UInt32* loopStart = static_cast<UInt32*>(arena->Alloc(sizeof(UInt32) * (pieceCount + 1)));
  Corner* corners = static_cast<Corner*>(arena->Alloc(sizeof(Corner) * total));
  Edge* edges = static_cast<Edge*>(arena->Alloc(sizeof(Edge) * total));
  if (!loop || !loopStart || !corners || !edges) return Fail();

  // Loops: down the left chain, then up the right chain (its last vertex
  // first), turned counter-clockwise.
  UInt32 at = 0;
  for (UInt32 p = 0; p < pieceCount; ++p) {
    const Piece& piece = mPieces[p];
    loopStart[p] = at;
    UInt32 begin = at;
    for (UInt32 n = piece.LeftFirst; n != kNoNode; n = mNodes[n].Next) loop[at++] = mNodes[n].Vertex;
    UInt32 rightBegin = at;
    for (UInt32 n = piece.RightFirst; n != kNoNode; n = mNodes[n].Next) loop[at++] = mNodes[n].Vertex;
    for (UInt32 i = rightBegin, j = at; i + 1 < j; ++i, --j) {
      UInt32 t = loop[i];
      loop[i] = loop[j - 1];
      loop[j - 1] = t;
    }
    // Drop repeats (the loop is closed).
    UInt32 kept = begin;
    for (UInt32 i = begin; i < at; ++i)
      if (kept == begin || loop[kept - 1] != loop[i]) loop[kept++] = loop[i];
    while (kept - begin > 1 && loop[kept - 1] == loop[begin]) --kept;
    at = kept;
    double area = 0;
    for (UInt32 i = begin; i < at; ++i) {
      const TessVertex& a = mVertices[loop[i]];
      const TessVertex& b = mVertices[loop[i + 1 < at ? i + 1 : begin]];
      area += double(a.x) * b.y - double(b.x) * a.y;
    }
    if (!(area > 0) && !(area < 0)) {
      at = begin;  // covers nothing
      continue;
    }
    if (area < 0)
      for (UInt32 i = begin, j = at; i + 1 < j; ++i, --j) {
        UInt32 t = loop[i];
        loop[i] = loop[j - 1];
        loop[j - 1] = t;
      }
  }
  loopStart[pieceCount] = at;
  const UInt32 cornerCount = at;
  for (UInt32 p = 0; p < pieceCount; ++p) {
    const UInt32 begin = loopStart[p], end = p + 1 < pieceCount ? loopStart[p + 1] : cornerCount;
    for (UInt32 i = begin; i < end; ++i) {
      UInt32 prev = i > begin ? loop[i - 1] : loop[end - 1];
      UInt32 next = i + 1 < end ? loop[i + 1] : loop[begin];
      const TessVertex& v = mVertices[loop[i]];
      const TessVertex& nv = mVertices[next];
      corners[i] = Corner{loop[i], p, prev, next, std::atan2(double(nv.y) - v.y, double(nv.x) - v.x),
                          kEdgeOuter, kEdgeOuter, kNone, kNone, kNone};
      edges[i] = Edge{loop[i], next, p, i};
    }
  }
  // Edge kinds from the reverse edges.
  UInt32* edgeOrder = static_cast<UInt32*>(arena->Alloc(sizeof(UInt32) * (cornerCount ? cornerCount : 1)));
  if (!edgeOrder) return Fail();
  for (UInt32 i = 0; i < cornerCount; ++i) edgeOrder[i] = i;
  auto key = [&](const Edge& e, UInt32* lo, UInt32* hi) {
    *lo = Min(e.A, e.B);
    *hi = Max(e.A, e.B);
  };
  Alg::QuickSort(edgeOrder, cornerCount, [&](UInt32 a, UInt32 b) {
    UInt32 la, ha, lb, hb;
    key(edges[a], &la, &ha);
    key(edges[b], &lb, &hb);
    return la != lb ? la < lb : (ha != hb ? ha < hb : a < b);
  });
  auto pieceOfCorner = [&](UInt32 c) { return corners[c].Piece; };
  for (UInt32 k = 0; k < cornerCount;) {
    UInt32 lo, hi;
    key(edges[edgeOrder[k]], &lo, &hi);
    UInt32 end = k + 1;
    for (;; ++end) {
      if (end == cornerCount) break;
      UInt32 l2, h2;
      key(edges[edgeOrder[end]], &l2, &h2);
      if (l2 != lo || h2 != hi) break;
    }
    for (UInt32 i = k; i < end; ++i) {
      const Edge& e = edges[edgeOrder[i]];
      UInt8 kind = kEdgeOuter;
      for (UInt32 j = k; j < end; ++j) {
        const Edge& f = edges[edgeOrder[j]];
        if (f.A == e.B && f.B == e.A && f.Piece != e.Piece) {
          kind = mPieces[f.Piece].Style == mPieces[e.Piece].Style ? kEdgeInterior : kEdgeSeam;
          if (kind == kEdgeInterior) break;
        }
      }
      // e runs a -> b: the out-edge of the corner at a, the in-edge of the
      // corner at b (the next corner on the loop).
      UInt32 c = e.Corner;
      corners[c].OutKind = kind;
      UInt32 p = pieceOfCorner(c);
      UInt32 begin = loopStart[p], last = (p + 1 < pieceCount ? loopStart[p + 1] : cornerCount) - 1;
      corners[c == last ? begin : c + 1].InKind = kind;
    }
    k = end;
  }

  // Per vertex: corners by angle, sectors, inner and outer vertices.
  UInt32* byVertex = static_cast<UInt32*>(arena->Alloc(sizeof(UInt32) * (cornerCount ? cornerCount : 1)));
  UInt32* ring = static_cast<UInt32*>(arena->Alloc(sizeof(UInt32) * 3 * (cornerCount ? cornerCount : 1)));
  UInt32* ringStyle = static_cast<UInt32*>(arena->Alloc(sizeof(UInt32) * 3 * (cornerCount ? cornerCount : 1)));
  UInt8* ringFull = static_cast<UInt8*>(arena->Alloc(3 * (cornerCount ? cornerCount : 1)));
  if (!byVertex || !ring || !ringStyle || !ringFull) return Fail();
  for (UInt32 i = 0; i < cornerCount; ++i) byVertex[i] = i;
  Alg::QuickSort(byVertex, cornerCount, [&](UInt32 a, UInt32 b) {
    if (corners[a].V != corners[b].V) return corners[a].V < corners[b].V;
    return corners[a].Angle < corners[b].Angle;
  });
  const double w = mEdgeAAWidth;
  auto vecOf = [&](UInt32 v) { return Vec{mVertices[v].x, mVertices[v].y}; };
  auto newAt = [&](Vec p, UInt32* out) {
    float x = float(p.x), y = float(p.y);
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    return NewVertex(x, y, out);
  };
  struct RingTriangle {
    UInt32 A, B, C;
  };
  PagedArray<RingTriangle> pending(arena);  // corner triangles, emitted after the pieces
  PagedArray<UInt32> pendingCentre(arena);
  for (UInt32 k = 0; k < cornerCount;) {
    const UInt32 v = corners[byVertex[k]].V;
    UInt32 end = k + 1;
    while (end < cornerCount && corners[byVertex[end]].V == v) ++end;
    const UInt32 n = end - k;
    // Boundaries: after corner i (its in-edge, v -> p) unless interior.
    UInt32 firstBoundary = kNone;
    for (UInt32 i = 0; i < n; ++i)
      if (corners[byVertex[k + i]].InKind != kEdgeInterior) {
        firstBoundary = i;
        break;
      }
    UInt32 ringCount = 0;
    if (firstBoundary == kNone) {
      // Inside one style all round: the vertex itself.
      for (UInt32 i = 0; i < n; ++i) corners[byVertex[k + i]].Inner = v;
    } else {
      // Walk sectors starting after the first boundary.
      UInt32 i = (firstBoundary + 1) % n;
      for (UInt32 done = 0; done < n;) {
        UInt32 first = i, count = 0;
        for (;;) {
          ++count;
          ++done;
          const Corner& c = corners[byVertex[k + i]];
          i = (i + 1) % n;
          if (c.InKind != kEdgeInterior || done == n) break;
        }
        UInt32 last = (first + count - 1) % n;
        Corner& cf = corners[byVertex[k + first]];
        Corner& cl = corners[byVertex[k + last]];
        Vec pts[2];
        CornerOffset(vecOf(cl.P), vecOf(v), vecOf(cf.N), w, mIntersectionEpsilon, false, pts);
        UInt32 inner;
        if (!newAt(pts[0], &inner)) inner = v;
        const UInt32 style = mPieces[cf.Piece].Style;
        TessVertex& iv = mVertices[inner];
        if (inner != v) {
          iv.StyleA = iv.StyleB = UInt16(style);
          iv.Flags = kCodeInside;
        }
        for (UInt32 s = 0; s < count; ++s) corners[byVertex[k + (first + s) % n]].Inner = inner;
        ring[ringCount] = inner;
        ringStyle[ringCount] = style;
        ringFull[ringCount++] = 1;
        // The gap after this sector, when empty: outer vertices.
        if (cl.InKind == kEdgeOuter) {
          const Corner& next = corners[byVertex[k + i]];  // the corner after the gap
          UInt32 count2 = CornerOffset(vecOf(next.N), vecOf(v), vecOf(cl.P), w, mIntersectionEpsilon, true, pts);
          UInt32 o1, o2;
          if (!newAt(pts[0], &o1)) o1 = v;
          o2 = o1;
          if (count2 == 2 && !newAt(pts[1], &o2)) o2 = o1;
          // pts[0] lies by the gap's first edge (v -> next.N), pts[1] by v -> cl.P.
          UInt32 byPrev = count2 == 2 ? o2 : o1, byNext = o1;
          const UInt32 nextStyle = mPieces[next.Piece].Style;
          mVertices[byPrev].StyleA = mVertices[byPrev].StyleB = UInt16(style);
          mVertices[byPrev].Flags = 0;
          mVertices[byNext].StyleA = mVertices[byNext].StyleB = UInt16(count2 == 2 ? nextStyle : style);
          mVertices[byNext].Flags = 0;
          cl.OuterAfter = byPrev;
          corners[byVertex[k + i]].OuterBefore = byNext;
          ring[ringCount] = byPrev;
          ringStyle[ringCount] = style;
          ringFull[ringCount++] = 0;
          if (byNext != byPrev) {
            ring[ringCount] = byNext;
            ringStyle[ringCount] = nextStyle;
            ringFull[ringCount++] = 0;
          }
          if (style != nextStyle && mpStyleTable) MeshOfPair(style, nextStyle);
        }
      }
    }
    if (mFailed) return false;
    // Close the ring round v: a triangle for three entries, else a fan.
    if (ringCount == 3) {
      if (!pending.PushBack(RingTriangle{ring[0], ring[1], ring[2]}) || !pendingCentre.PushBack(kNone))
        return Fail();
    } else if (ringCount > 3) {
      for (UInt32 r = 0; r < ringCount; ++r) {
        UInt32 a = ring[r], b = ring[(r + 1) % ringCount];
        if (!pending.PushBack(RingTriangle{a, b, v}) || !pendingCentre.PushBack(ringFull[r] && ringFull[(r + 1) % ringCount]))
          return Fail();
      }
    }
    k = end;
  }

  // The inner vertex of each (piece, vertex).
  auto innerOf = [&](UInt32 piece, UInt32 v) -> UInt32 {
    UInt32 lo = 0, hi = cornerCount;
    while (lo < hi) {
      UInt32 mid = (lo + hi) / 2;
      if (corners[byVertex[mid]].V < v) lo = mid + 1; else hi = mid;
    }
    for (UInt32 i = lo; i < cornerCount && corners[byVertex[i]].V == v; ++i)
      if (corners[byVertex[i]].Piece == piece) return corners[byVertex[i]].Inner;
    return v;
  };
  auto cornerOf = [&](UInt32 piece, UInt32 v) -> const Corner* {
    UInt32 lo = 0, hi = cornerCount;
    while (lo < hi) {
      UInt32 mid = (lo + hi) / 2;
      if (corners[byVertex[mid]].V < v) lo = mid + 1; else hi = mid;
    }
    for (UInt32 i = lo; i < cornerCount && corners[byVertex[i]].V == v; ++i)
      if (corners[byVertex[i]].Piece == piece) return &corners[byVertex[i]];
    return nullptr;
  };

  // Triangulate the pieces on their original vertices, then move to the
  // inner ones, repairing triangles that would turn over.
  struct PieceTriangle {
    UInt32 Piece;
    UInt32 O[3];  // original vertices
    UInt32 I[3];  // inner vertices
  };
  PagedArray<PieceTriangle> tris(arena);
  for (UInt32 p = 0; p < pieceCount; ++p) {
    const Piece& piece = mPieces[p];
    TriangleList local(arena);
    if (!TriangulatePiece(piece, &local)) return false;
    for (UInt32 i = 0; i < local.GetSize(); ++i) {
      const Triangle& tri = local[i];
      PieceTriangle* t = tris.PushBack();
      if (!t) return Fail();
      *t = PieceTriangle{p, {tri.V[0], tri.V[1], tri.V[2]},
                         {innerOf(p, tri.V[0]), innerOf(p, tri.V[1]), innerOf(p, tri.V[2])}};
    }
  }
  for (int pass = 0; pass < 8; ++pass) {
    bool changed = false;
    for (UInt32 t = 0; t < tris.GetSize(); ++t) {
      PieceTriangle& tri = tris[t];
      if (Orient(mVertices[tri.I[0]], mVertices[tri.I[1]], mVertices[tri.I[2]]) > 0) continue;
      changed = true;
      for (int k = 0; k < 3; ++k) {
        if (tri.I[k] == tri.O[k]) continue;
        TessVertex& iv = mVertices[tri.I[k]];
        const TessVertex& ov = mVertices[tri.O[k]];
        if (pass < 7) {
          iv.x = ov.x + (iv.x - ov.x) * 0.5f;
          iv.y = ov.y + (iv.y - ov.y) * 0.5f;
        } else {
          iv.x = ov.x;
          iv.y = ov.y;
        }
      }
    }
    if (!changed) break;
  }

  // Emit: piece triangles, fringes, seams, ring triangles.
  auto codeFor = [&](UInt32 mesh, UInt32 style) {
    return mMeshes[mesh].Style1 == style && style ? kCodeBothFull : kCodeInside;
  };
  auto emit = [&](UInt32 mesh, UInt32 a, UInt32 b, UInt32 c) {
    double area = Orient(mVertices[a], mVertices[b], mVertices[c]);
    if (!(area != 0)) return true;
    if (area < 0) {
      UInt32 t = b;
      b = c;
      c = t;
    }
    return AddTriangle(mesh, a, b, c);
  };
  for (UInt32 p = 0; p < pieceCount; ++p) {
    Piece& piece = mPieces[p];
    piece.Mesh = MeshOfStyle(piece.Style);
    if (mFailed) return false;
    piece.FirstTriangle = mTriangleLists[piece.Mesh].GetSize();
  }
  for (UInt32 t = 0; t < tris.GetSize(); ++t) {
    const PieceTriangle& tri = tris[t];
    Piece& piece = mPieces[tri.Piece];
    const UInt32 s = piece.Style, mesh = piece.Mesh, code = codeFor(mesh, s);
    if (code == kCodeBothFull) mMeshes[mesh].Flags1 |= kTessMeshStyle1Used;
    UInt32 v[3];
    for (int k = 0; k < 3; ++k) v[k] = VertexCopy(tri.I[k], mesh, s, code);
    if (!emit(mesh, v[0], v[1], v[2])) return false;
  }
  for (UInt32 p = 0; p < pieceCount; ++p) {
    Piece& piece = mPieces[p];
    piece.TriangleCount = mTriangleLists[piece.Mesh].GetSize() - piece.FirstTriangle;
  }
  for (UInt32 i = 0; i < cornerCount; ++i) {
    const Edge& e = edges[i];
    const Corner& ca = corners[e.Corner];
    const UInt32 s = mPieces[e.Piece].Style;
    if (ca.OutKind == kEdgeOuter) {
      const Corner* cb = cornerOf(e.Piece, e.B);
      if (!cb || ca.OuterBefore == kNone || cb->OuterAfter == kNone) continue;
      const UInt32 mesh = MeshOfStyle(s), code = codeFor(mesh, s);
      const UInt32 outerFlags = code == kCodeBothFull ? 8 : 0;
      UInt32 ia = VertexCopy(ca.Inner, mesh, s, code), ib = VertexCopy(cb->Inner, mesh, s, code);
      UInt32 oa = VertexCopy2(ca.OuterBefore, mesh, s, s, outerFlags, false);
      UInt32 ob = VertexCopy2(cb->OuterAfter, mesh, s, s, outerFlags, false);
      if (!emit(mesh, ia, ib, oa) || !emit(mesh, ob, oa, ib)) return false;
    } else if (ca.OutKind == kEdgeSeam) {
      // Once per seam: from the piece of the lower style.
      const Corner* cb = cornerOf(e.Piece, e.B);
      if (!cb) continue;
      // The other side's corners at a and b.
      const Corner* oa = nullptr;
      const Corner* ob = nullptr;
      {
        UInt32 lo = 0, hi = cornerCount;
        while (lo < hi) {
          UInt32 mid = (lo + hi) / 2;
          if (corners[byVertex[mid]].V < e.A) lo = mid + 1; else hi = mid;
        }
        for (UInt32 j = lo; j < cornerCount && corners[byVertex[j]].V == e.A; ++j) {
          const Corner& c = corners[byVertex[j]];
          if (c.P == e.B && c.Piece != e.Piece) {
            oa = &c;
            break;
          }
        }
      }
      if (!oa) continue;
      ob = cornerOf(oa->Piece, e.B);
      if (!ob) continue;
      const UInt32 t = mPieces[oa->Piece].Style;
      if (s > t || (s == t)) continue;
      const UInt32 mesh = mpStyleTable ? MeshOfPair(s, t) : 0;
      if (mFailed) return false;
      const UInt32 style1 = mMeshes[mesh].Style1;
      const bool sIsLow = !(style1 == t);
      const UInt32 l = sIsLow ? s : t, h = sIsLow ? t : s;
      const UInt32 lFlags = mesh ? kCodeBothFull : kCodeInside;
      const Corner* l1 = sIsLow ? &ca : oa;
      const Corner* l2 = sIsLow ? cb : ob;
      const Corner* h1 = sIsLow ? oa : &ca;
      const Corner* h2 = sIsLow ? ob : cb;
      UInt32 vl1 = VertexCopy2(l1->Inner, mesh, l, l, lFlags, true);
      UInt32 vl2 = VertexCopy2(l2->Inner, mesh, l, l, lFlags, true);
      UInt32 vh1 = VertexCopy2(h1->Inner, mesh, h, h, kCodeInside, true);
      UInt32 vh2 = VertexCopy2(h2->Inner, mesh, h, h, kCodeInside, true);
      if (!emit(mesh, vl1, vl2, vh1) || !emit(mesh, vh2, vh1, vl2)) return false;
    }
    if (mFailed) return false;
  }
  for (UInt32 t = 0; t < pending.GetSize(); ++t) {
    const RingTriangle& r = pending[t];
    const UInt32 centre = pendingCentre[t];
    UInt32 sa = mVertices[r.A].StyleA, sb = mVertices[r.B].StyleA;
    UInt32 mesh = mpStyleTable ? (sa == sb ? MeshOfStyle(sa) : MeshOfPair(sa, sb)) : 0;
    if (mFailed) return false;
    auto copy = [&](UInt32 v) {
      const TessVertex& src = mVertices[v];
      UInt32 factor1 = src.Flags & kTessFactor1Mask;
      UInt32 s = src.StyleA;
      UInt32 flags = factor1 | (mMeshes[mesh].Style1 == s && s ? 8u : 0u);
      return VertexCopy2(v, mesh, s, s, flags, true);
    };
    UInt32 a = copy(r.A), b = copy(r.B), c;
    if (centre == kNone) {
      c = copy(r.C);
    } else {
      UInt32 factor1 = centre ? 2u : 1u;
      c = VertexCopy2(r.C, mesh, sa, sb, kTessMixStyles | factor1, true);
    }
    if (!emit(mesh, a, b, c)) return false;
  }
  // The original vertices belong to no mesh: only their copies are used.
  for (UInt32 i = 0; i < cornerCount; ++i) {
    TessVertex& v = mVertices[corners[i].V];
    if (v.Index == kTessNoIndex) v.Mesh = kTessNoMesh;
  }
  return !mFailed;
}

bool Tessellator::RunStrokeEdgeAA() {
  // Outer edges of the triangles: directed edges whose reverse is absent.
  PageArena* arena = mpWork;
  const TriangleList& list = mTriangleLists[0];
  const UInt32 triangles = list.GetSize();
  if (!triangles) return true;
  const UInt32 edgeCount = triangles * 3;
  Edge* edges = static_cast<Edge*>(arena->Alloc(sizeof(Edge) * edgeCount));
  UInt32* order = static_cast<UInt32*>(arena->Alloc(sizeof(UInt32) * edgeCount));
  UInt8* outer = static_cast<UInt8*>(arena->Alloc(edgeCount));
  if (!edges || !order || !outer) return Fail();
  // Triangle corners are vertex copies; compare positions through the
  // original (all stroke vertices are in mesh 0 with one style, so the
  // copies are the vertices themselves).
  for (UInt32 t = 0; t < triangles; ++t)
    for (int k = 0; k < 3; ++k) {
      edges[3 * t + k] = Edge{list[t].V[k], list[t].V[(k + 1) % 3], t, 0};
      order[3 * t + k] = 3 * t + k;
    }
  Alg::QuickSort(order, edgeCount, [&](UInt32 a, UInt32 b) {
    const Edge &ea = edges[a], &eb = edges[b];
    return ea.A != eb.A ? ea.A < eb.A : ea.B < eb.B;
  });
  auto find = [&](UInt32 a, UInt32 b) {
    UInt32 lo = 0, hi = edgeCount;
    while (lo < hi) {
      UInt32 mid = (lo + hi) / 2;
      const Edge& e = edges[order[mid]];
      if (e.A < a || (e.A == a && e.B < b)) lo = mid + 1; else hi = mid;
    }
    return lo < edgeCount && edges[order[lo]].A == a && edges[order[lo]].B == b;
  };
  for (UInt32 i = 0; i < edgeCount; ++i) outer[i] = !find(edges[i].B, edges[i].A);
  const double w2 = 2.0 * mEdgeAAWidth;
  // Fringe vertices at both ends of each outer edge, outward (the
  // triangles wind counter-clockwise, so outward is to the right).
  UInt32* fringeA = static_cast<UInt32*>(arena->Alloc(sizeof(UInt32) * edgeCount));
  UInt32* fringeB = static_cast<UInt32*>(arena->Alloc(sizeof(UInt32) * edgeCount));
  if (!fringeA || !fringeB) return Fail();
  auto emit = [&](UInt32 a, UInt32 b, UInt32 c) {
    double area = Orient(mVertices[a], mVertices[b], mVertices[c]);
    if (!(area != 0)) return true;
    if (area < 0) {
      UInt32 t = b;
      b = c;
      c = t;
    }
    return AddTriangle(0, a, b, c);
  };
  for (UInt32 i = 0; i < edgeCount; ++i) {
    fringeA[i] = fringeB[i] = kNone;
    if (!outer[i]) continue;
    const TessVertex a = mVertices[edges[i].A], b = mVertices[edges[i].B];
    double dx = double(b.x) - a.x, dy = double(b.y) - a.y, len = std::sqrt(dx * dx + dy * dy);
    if (!(len > 0) || !std::isfinite(len)) continue;
    double nx = dy / len * w2, ny = -dx / len * w2;
    UInt32 fa, fb;
    if (!NewVertex(float(a.x + nx), float(a.y + ny), &fa) || !NewVertex(float(b.x + nx), float(b.y + ny), &fb))
      return false;
    for (UInt32 f : {fa, fb}) {
      TessVertex& v = mVertices[f];
      v.StyleA = v.StyleB = 1;
      v.Flags = 0;
      v.Mesh = 0;
      v.Index = f;
    }
    fringeA[i] = fa;
    fringeB[i] = fb;
    if (!emit(edges[i].A, fa, fb) || !emit(edges[i].A, fb, edges[i].B)) return false;
  }
  // Joins: at the end of each outer edge, to the start of the outer edge
  // that leaves its end vertex.
  for (UInt32 i = 0; i < edgeCount; ++i) {
    if (fringeB[i] == kNone) continue;
    const UInt32 v = edges[i].B;
    UInt32 lo = 0, hi = edgeCount;
    while (lo < hi) {
      UInt32 mid = (lo + hi) / 2;
      if (edges[order[mid]].A < v) lo = mid + 1; else hi = mid;
    }
    for (UInt32 j = lo; j < edgeCount && edges[order[j]].A == v; ++j) {
      UInt32 e = order[j];
      if (fringeA[e] == kNone) continue;
      if (!emit(v, fringeB[i], fringeA[e])) return false;
      break;
    }
  }
  return !mFailed;
}

}  // namespace Render
}  // namespace Ambrel
