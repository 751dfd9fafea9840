// Tessellator - Sweep into monotone pieces
//
// Rows are the distinct y values of the points (near-equal ones merged by
// Epsilon). Between two rows every active chain (a y-monotone run of a
// path) is one straight segment; crossings inside such a beam are found as
// the exchanges of an insertion sort by x at the beam's bottom, and split
// the beam at their y values. In each sub-beam the chains are ordered by x
// at its middle and the fill rule gives each gap its style. On each row a
// chain gets a vertex only where it starts, ends, has a point, crosses or
// sees a side style change; a region keeps its piece across the row and
// takes the vertices on its sides. A region that two or more regions merge
// into keeps their pieces until its next vertex w, where diagonals from the
// merge vertices to w divide it; a region cut by chains starting inside it
// is divided by a diagonal up to its lowest vertex above the row.
#include "render/tess/Tessellator.h"

#include "kernel/Sort.h"

#include <cmath>
#include <cstring>

namespace Ambrel {
namespace Render {

struct Tessellator::Chain {
  UInt32 Top, Bottom;  // point indices; Top has the smaller y
  SInt32 Dir;          // +1: the path runs down along it (indices grow from Top)
  UInt32 Seg;          // upper point of the current segment
  UInt32 Left, Right;  // the path's styles
  float YTop, YBottom;
  // Per-row marks: position in the row's upper / lower list, and the row
  // vertex slot, each valid when its stamp is the row's.
  UInt32 StampA, StampB, PosB, StampV, Slot;
  UInt32 CrossStamp;  // the sub-row at which it crosses another chain
  double XTop, XBot, XMid;
  // The current segment: from (SegX, SegY) to (EndX, EndY), dx/dy Slope.
  double SegX, SegY, EndX, EndY, Slope, BottomX;
};

namespace {

// A boundary chain of a row list and the region to its right. The region's
// pieces are StateLen words from State in the list's state buffer: none for
// style 0, one, or after a merge the pieces of the merged regions left to
// right.
struct Entry {
  UInt32 Chain;
  UInt32 Style;
  UInt32 State, StateLen;
  SInt32 Ord;  // the row vertex of the chain, -1 for none
};

struct Candidate {
  double X;
  double Tolerance;  // how far right of the row's last vertex it still takes that one; -1 for a point's own x
  UInt32 Chain;
};

// A vertex of the row with its chains in the upper list [A0, A1) and the
// lower list [B0, B1), or (Ord -1) one chain passing without a vertex.
struct Item {
  UInt32 A0, A1, B0, B1;
  SInt32 Ord;
};

struct Crossing {
  float Y;
  UInt32 A, B;
};

// Styles with a nonzero winding counter, for the highest-index query.
struct StyleSet {
  SInt32* Counters;  // per style, all 0 between walks
  UInt32* Members;
  UInt32* Where;     // position in Members per style
  UInt32 Count;

  void Set(UInt32 style, SInt32 value) {
    SInt32 old = Counters[style];
    Counters[style] = value;
    if (!old && value) {
      Where[style] = Count;
      Members[Count++] = style;
    } else if (old && !value) {
      UInt32 at = Where[style];
      UInt32 last = Members[--Count];
      Members[at] = last;
      Where[last] = at;
    }
  }
  UInt32 Highest() const {
    UInt32 best = 0;
    for (UInt32 i = 0; i < Count; ++i) best = Max(best, Members[i]);
    return best;
  }
  void ClearAll() {
    for (UInt32 i = 0; i < Count; ++i) Counters[Members[i]] = 0;
    Count = 0;
  }
};

}  // namespace

struct Tessellator::SweepState {
  Chain* Chains;
  UInt32 ChainCount;
  UInt32* Active;
  UInt32 ActiveCount;
  UInt32* Scratch;
  Entry* ListA;
  Entry* ListB;
  UInt32 CountA, CountB;
  UInt32* StateA;  // piece lists of ListA's regions
  UInt32* StateB;
  UInt32 StateCapacity;
  Item* Items;
  Candidate* Candidates;
  double* RowX;
  UInt32* RowVertices;
  Crossing* Crossings;
  UInt32 CrossingCount, CrossingCapacity;
  UInt32 CrossRow;  // stamp of the sub-row being emitted
  StyleSet Styles;
  UInt32 Stamp;
};

namespace {

template <typename T>
T* AllocArray(PageArena* arena, UPInt count) {
  return static_cast<T*>(arena->Alloc(sizeof(T) * (count ? count : 1)));
}

}  // namespace

bool Tessellator::RunSweep() {
  const UInt32 pointCount = mPoints.GetSize();
  if (!pointCount || mPaths.IsEmpty()) return true;
  PageArena* arena = mpWork;
  PagedArray<PointF>& pts = mPoints;

  // Rows: sort the points by y and merge near-equal values onto the
  // smallest of them.
  UInt32* order = AllocArray<UInt32>(arena, pointCount);
  float* rows = AllocArray<float>(arena, pointCount);
  if (!order || !rows) return Fail();
  for (UInt32 i = 0; i < pointCount; ++i) order[i] = i;
  Alg::QuickSort(order, pointCount, [&](UInt32 a, UInt32 b) { return pts[a].y < pts[b].y; });
  UInt32 rowCount = 0;
  {
    float lastY = -1e30f;
    bool first = true;
    for (UInt32 i = 0; i < pointCount; ++i) {
      float& y = pts[order[i]].y;
      float gap = mEpsilonEnabled ? mEpsilon * std::fabs(y) : 0.0f;
      if (first || y - lastY > gap) {
        lastY = y;
        rows[rowCount++] = y;
        first = false;
      } else {
        y = lastY;
      }
    }
  }

  // Chains: maximal runs of strictly increasing y, forward or backward;
  // run(top, bottom, down, path) for each.
  auto forEachRun = [&](auto run) {
    for (UInt32 p = 0; p < mPaths.GetSize(); ++p) {
      const Path& path = mPaths[p];
      for (UInt32 i = path.FirstPoint; i < path.LastPoint;) {
        float dy = pts[i + 1].y - pts[i].y;
        if (dy == 0) {
          ++i;
          continue;
        }
        bool down = dy > 0;
        UInt32 start = i;
        while (i < path.LastPoint && (down ? pts[i + 1].y > pts[i].y : pts[i + 1].y < pts[i].y)) ++i;
        run(down ? start : i, down ? i : start, down, path);
      }
    }
  };
  auto enterSegment = [&](Chain& c) {
    const PointF& a = pts[c.Seg];
    const PointF& b = pts[UInt32(SInt32(c.Seg) + c.Dir)];
    c.SegX = a.x;
    c.SegY = a.y;
    c.EndX = b.x;
    c.EndY = b.y;
    c.Slope = (double(b.x) - a.x) / (double(b.y) - a.y);
  };
  UInt32 chainCount = 0;
  forEachRun([&](UInt32, UInt32, bool, const Path&) { ++chainCount; });
  if (!chainCount) return true;
  SweepState st = {};
  st.Chains = AllocArray<Chain>(arena, chainCount);
  st.Active = AllocArray<UInt32>(arena, chainCount);
  st.Scratch = AllocArray<UInt32>(arena, chainCount);
  st.ListA = AllocArray<Entry>(arena, chainCount);
  st.ListB = AllocArray<Entry>(arena, chainCount);
  // A region's list holds pieces of distinct regions merged into it, each
  // once a region of its own: at most one per chain plus one per region.
  st.StateCapacity = 2 * chainCount + 8;
  st.StateA = AllocArray<UInt32>(arena, st.StateCapacity);
  st.StateB = AllocArray<UInt32>(arena, st.StateCapacity);
  st.Items = AllocArray<Item>(arena, UPInt(chainCount) * 2 + 1);
  st.Candidates = AllocArray<Candidate>(arena, UPInt(chainCount) * 2);
  st.RowX = AllocArray<double>(arena, UPInt(chainCount) * 2);
  st.RowVertices = AllocArray<UInt32>(arena, UPInt(chainCount) * 2);
  UInt32* startOrder = AllocArray<UInt32>(arena, chainCount);
  const UPInt styleCount = UPInt(mMaxStyle) + 1;
  st.Styles.Counters = AllocArray<SInt32>(arena, styleCount);
  st.Styles.Members = AllocArray<UInt32>(arena, styleCount);
  st.Styles.Where = AllocArray<UInt32>(arena, styleCount);
  st.CrossingCapacity = 64;
  st.Crossings = AllocArray<Crossing>(arena, st.CrossingCapacity);
  if (!st.Chains || !st.Active || !st.Scratch || !st.ListA || !st.ListB || !st.StateA || !st.StateB || !st.Items ||
      !st.Candidates || !st.RowX || !st.RowVertices || !startOrder || !st.Styles.Counters || !st.Styles.Members ||
      !st.Styles.Where || !st.Crossings)
    return Fail();
  memset(st.Styles.Counters, 0, sizeof(SInt32) * styleCount);
  st.ChainCount = 0;
  forEachRun([&](UInt32 top, UInt32 bottom, bool down, const Path& path) {
    Chain& c = st.Chains[st.ChainCount++];
    memset(&c, 0, sizeof c);
    c.Top = top;
    c.Bottom = bottom;
    c.Dir = down ? 1 : -1;
    c.Seg = c.Top;
    c.Left = path.LeftStyle;
    c.Right = path.RightStyle;
    c.YTop = pts[c.Top].y;
    c.YBottom = pts[c.Bottom].y;
    c.BottomX = pts[c.Bottom].x;
    enterSegment(c);
  });
  AMB_ASSERT(st.ChainCount == chainCount);
  auto firstSlope = [&](const Chain& c) {
    const PointF& a = pts[c.Top];
    const PointF& b = pts[UInt32(SInt32(c.Top) + c.Dir)];
    return (double(b.x) - a.x) / (double(b.y) - a.y);
  };
  for (UInt32 i = 0; i < chainCount; ++i) startOrder[i] = i;
  Alg::QuickSort(startOrder, chainCount, [&](UInt32 a, UInt32 b) {
    const Chain &ca = st.Chains[a], &cb = st.Chains[b];
    if (ca.YTop != cb.YTop) return ca.YTop < cb.YTop;
    if (pts[ca.Top].x != pts[cb.Top].x) return pts[ca.Top].x < pts[cb.Top].x;
    return firstSlope(ca) < firstSlope(cb);
  });

  auto xAt = [&](const Chain& c, double y) -> double {
    if (y >= c.YBottom) return c.BottomX;
    if (y <= c.SegY) return c.SegX;
    if (y >= c.EndY) return c.EndX;
    return c.SegX + (y - c.SegY) * c.Slope;
  };
  auto hasPoint = [&](const Chain& c, float y) { return c.YTop == y || c.YBottom == y || c.SegY == y; };

  // The region list of the active chains in their present order.
  auto buildList = [&](Entry* list, UInt32* countOut) {
    UInt32 n = 0, left = 0;
    StyleSet& set = st.Styles;
    for (UInt32 k = 0; k < st.ActiveCount; ++k) {
      const Chain& c = st.Chains[st.Active[k]];
      if (mFillRule != 0) {
        if (c.Left) set.Set(c.Left, set.Counters[c.Left] ^ 1);
        if (c.Right) set.Set(c.Right, set.Counters[c.Right] ^ 1);
      } else {
        if (c.Left) set.Set(c.Left, set.Counters[c.Left] + c.Dir);
        if (c.Right) set.Set(c.Right, set.Counters[c.Right] - c.Dir);
      }
      UInt32 right = set.Highest();
      if (right != left) list[n++] = Entry{st.Active[k], right, 0, 0, -1};
      left = right;
    }
    set.ClearAll();
    *countOut = n;
  };

  auto appendNode = [&](UInt32 p, UInt32 v, bool left) { return p == kNoNode || AppendNode(p, v, left); };
  auto newPiece = [&](UInt32 style, UInt32* out) {
    Piece* piece = mPieces.PushBack();
    if (!piece) return Fail();
    *piece = Piece{style, kNoNode, kNoNode, 0, 0, 0, 0, kNoNode};
    *out = mPieces.GetSize() - 1;
    return true;
  };

  // Row emission between the upper list A (the regions above y) and the
  // lower list B (below y). forceAll gives every chain a vertex: the
  // fallback when the two lists do not pair their unmarked chains in order.
  auto emitRowOnce = [&](float y, bool forceAll, bool* consistent) -> bool {
    *consistent = true;
    const UInt32 stamp = ++st.Stamp;
    Entry* A = st.ListA;
    Entry* B = st.ListB;
    const UInt32 nA = st.CountA, nB = st.CountB;
    for (UInt32 j = 0; j < nB; ++j) {
      Chain& c = st.Chains[B[j].Chain];
      c.StampB = stamp;
      c.PosB = j;
    }
    auto inA = [&](const Chain& c) { return c.StampA == stamp; };
    auto inB = [&](const Chain& c) { return c.StampB == stamp; };
    // Vertices: chains that start or end in the lists, have a point or a
    // crossing here, or see their side styles change; made left to right,
    // a vertex at or left of the row's last one reusing it.
    UInt32 nSeqA = 0, nSeqB = 0;
    Candidate* seqA = st.Candidates;
    Candidate* seqB = st.Candidates + nA;
    const double rowGap = mEpsilonEnabled ? double(mEpsilon) * std::fabs(y) : 0.0;
    // An interpolated x may also be off by the rounding of the row's y to
    // float times the slope: two chains crossing here share one vertex.
    auto candidate = [&](const Chain& c, UInt32 chainIndex) {
      const double x = xAt(c, y);
      if (hasPoint(c, y)) return Candidate{x, -1.0, chainIndex};
      double slope = std::fabs(c.Slope);
      if (!std::isfinite(slope)) slope = 0;
      return Candidate{x, Max(rowGap, 4.0 * 1.2e-7 * (slope * std::fabs(y) + std::fabs(x))), chainIndex};
    };
    for (UInt32 i = 0; i < nA; ++i) {
      Chain& c = st.Chains[A[i].Chain];
      c.StampA = stamp;
      bool need = forceAll || !inB(c) || hasPoint(c, y) || c.CrossStamp == st.CrossRow;
      if (!need) {
        UInt32 j = c.PosB;
        UInt32 leftA = i ? A[i - 1].Style : 0, leftB = j ? B[j - 1].Style : 0;
        need = leftA != leftB || A[i].Style != B[j].Style;
      }
      if (need) seqA[nSeqA++] = candidate(c, A[i].Chain);
    }
    for (UInt32 j = 0; j < nB; ++j) {
      const Chain& c = st.Chains[B[j].Chain];
      if (!inA(c)) seqB[nSeqB++] = candidate(c, B[j].Chain);
    }
    UInt32 vertexCount = 0;
    {
      double rowLastX = -1e30;
      for (UInt32 p = 0, q = 0; p < nSeqA || q < nSeqB;) {
        const Candidate& k = q == nSeqB || (p < nSeqA && seqA[p].X <= seqB[q].X) ? seqA[p++] : seqB[q++];
        Chain& c = st.Chains[k.Chain];
        bool reuse = vertexCount && (k.X <= rowLastX || k.X - rowLastX <= k.Tolerance);
        if (!reuse) {
          st.RowX[vertexCount++] = k.X;
          rowLastX = k.X;
        }
        c.StampV = stamp;
        c.Slot = vertexCount - 1;
      }
    }
    // Vertex order along each list never goes back: a chain out of order
    // takes the vertex before it.
    auto ordinals = [&](Entry* list, UInt32 n) {
      SInt32 last = -1;
      for (UInt32 i = 0; i < n; ++i) {
        const Chain& c = st.Chains[list[i].Chain];
        SInt32 o = c.StampV == stamp ? SInt32(c.Slot) : -1;
        if (o >= 0 && o < last) o = last;
        if (o >= 0) last = o;
        list[i].Ord = o;
      }
    };
    ordinals(A, nA);
    ordinals(B, nB);
    // Items left to right: a vertex with its chains above and below, or a
    // chain passing without one.
    UInt32 itemCount = 0;
    {
      UInt32 i = 0, j = 0;
      SInt32 lastOrd = -1;
      while (i < nA || j < nB) {
        SInt32 oa = i < nA ? A[i].Ord : SInt32(0x7FFFFFFF);
        SInt32 ob = j < nB ? B[j].Ord : SInt32(0x7FFFFFFF);
        Item& it = st.Items[itemCount++];
        it.A0 = it.A1 = i;
        it.B0 = it.B1 = j;
        if (oa < 0 && ob < 0) {
          if (A[i].Chain != B[j].Chain) {
            *consistent = false;
            return true;
          }
          it.Ord = -1;
          it.A1 = ++i;
          it.B1 = ++j;
          continue;
        }
        SInt32 o = oa < 0 ? ob : ob < 0 ? oa : Min(oa, ob);
        if (o <= lastOrd) {
          *consistent = false;
          return true;
        }
        lastOrd = o;
        it.Ord = o;
        while (i < nA && A[i].Ord == o) ++i;
        while (j < nB && B[j].Ord == o) ++j;
        it.A1 = i;
        it.B1 = j;
      }
    }
    for (UInt32 k = 0; k < vertexCount; ++k)
      if (!NewVertex(float(st.RowX[k]), y, &st.RowVertices[k])) return false;
    // Pieces. Each region carries a list of pieces: one, or after a merge
    // the pieces left to right of the regions that merged, until the merged
    // region gets its next vertex w: the diagonals from the merge vertices
    // to w divide it between them.
    UInt32* stateA = st.StateA;
    UInt32* stateB = st.StateB;
    UInt32 used = 0;
    const UInt32* S = nullptr;
    UInt32 sLen = 0, su = 0;
    UInt32 tStart = 0, tLen = 0, sl = 0;
    SInt32 jl = -1;
    bool connected = false;
    UInt32 splitWord = kNoNode;
    auto ensure = [&](UInt32 words) { return tStart + tLen + words <= st.StateCapacity || Fail(); };
    auto storeT = [&]() {
      if (jl < 0) return;
      B[jl].State = tStart;
      B[jl].StateLen = tLen;
      used = tStart + tLen;
    };
    auto copyS = [&]() {
      if (!ensure(sLen)) return false;
      for (UInt32 k = 0; k < sLen; ++k) stateB[tStart + tLen + k] = S[k];
      tLen += sLen;
      return true;
    };
    auto startT = [&](SInt32 j) {
      jl = j;
      sl = j >= 0 ? B[j].Style : 0;
      tStart = used;
      tLen = 0;
    };
    auto setS = [&](SInt32 i) {
      su = i >= 0 ? A[i].Style : 0;
      S = i >= 0 ? stateA + A[i].State : nullptr;
      sLen = i >= 0 && su ? A[i].StateLen : 0;
    };
    // The region above ends at v or gets v on one side; a merged region
    // keeps the piece beside the rest of it.
    auto endAll = [&](const UInt32* list, UInt32 n, UInt32 v) {
      for (UInt32 k = 0; k < n; ++k)
        if (!appendNode(list[k], v, true)) return false;
      return true;
    };
    auto giveS = [&](UInt32 v, bool left) {
      if (!sLen) return true;
      if (left) {
        if (!endAll(S, sLen - 1, v)) return false;
        S += sLen - 1;
      } else if (!endAll(S + 1, sLen - 1, v)) {
        return false;
      }
      sLen = 1;
      return appendNode(S[0], v, left);
    };
    auto newT = [&](UInt32 v) {
      if (!sl) return true;
      UInt32 q;
      if (!ensure(1) || !newPiece(sl, &q) || !appendNode(q, v, true)) return false;
      stateB[tStart + tLen++] = q;
      return true;
    };
    for (UInt32 n = 0; n < itemCount; ++n) {
      const Item& it = st.Items[n];
      if (it.Ord < 0) {
        storeT();
        setS(SInt32(it.A0));
        startT(SInt32(it.B0));
        connected = su && su == sl;
        if (connected && !copyS()) return false;
        continue;
      }
      const UInt32 v = st.RowVertices[it.Ord];
      const UInt32 nu = it.A1 - it.A0, nl = it.B1 - it.B0;
      const bool splitInside = !nu && sLen;
      if (nu) {
        if (connected && sLen > 1) tLen -= sLen - 1;
        if (!giveS(v, false)) return false;
        for (UInt32 a = it.A0; a + 1 < it.A1; ++a)
          if (A[a].Style && !endAll(stateA + A[a].State, A[a].StateLen, v)) return false;
        setS(SInt32(it.A1) - 1);
        if (!giveS(v, true)) return false;
      }
      if (splitInside) {
        // A split: the parts of the region above meet at the diagonal from
        // v up to the lowest vertex above the row (the anchor), or at the
        // merge vertices of a merged region.
        UInt32 leftPiece, rightPiece;
        if (sLen > 1) {
          leftPiece = S[0];
          rightPiece = S[sLen - 1];
          if (!appendNode(leftPiece, v, false) || !endAll(S + 1, sLen - 2, v) || !appendNode(rightPiece, v, true))
            return false;
        } else {
          const UInt32 p0 = S[0];
          UInt32 anchor = mPieces[p0].LastNode, trailing = kNoNode;
          if (anchor != kNoNode && mVertices[mNodes[anchor].Vertex & kNodeVertexMask].y == y &&
              mPieces[p0].PrevNode != kNoNode) {
            trailing = anchor;
            anchor = mPieces[p0].PrevNode;
          }
          if (anchor == kNoNode) return Fail();
          const UInt32 anchorWord = mNodes[anchor].Vertex;
          const bool anchorLeft = (anchorWord & kNodeLeft) && anchor != mPieces[p0].FirstNode;
          UInt32 q;
          if (!newPiece(su, &q)) return false;
          Piece& p = mPieces[p0];
          if (!anchorLeft) {
            // The piece goes on down the left part; the right part starts
            // at the anchor.
            leftPiece = p0;
            rightPiece = q;
            if (!appendNode(p0, v, false) || !appendNode(q, anchorWord & kNodeVertexMask, true) ||
                !appendNode(q, v, true))
              return false;
          } else {
            // The anchor is on the left side: the piece goes on down the
            // right part, the left part starts at the anchor and takes the
            // piece's node on this row.
            leftPiece = q;
            rightPiece = p0;
            UInt32 trailingWord = kNoNode;
            if (trailing != kNoNode) {
              trailingWord = mNodes[trailing].Vertex;
              p.LastNode = p.PrevNode;
              p.PrevNode = kNoNode;
              mNodes[p.LastNode].Next = kNoNode;
              --p.NodeCount;
            }
            if (!appendNode(q, anchorWord & kNodeVertexMask, true)) return false;
            if (trailingWord != kNoNode &&
                !appendNode(q, trailingWord & kNodeVertexMask, (trailingWord & kNodeLeft) != 0))
              return false;
            if (!appendNode(q, v, false) || !appendNode(p0, v, true)) return false;
          }
        }
        if (connected) {
          tLen -= sLen;
          stateB[tStart + tLen++] = leftPiece;
        }
        splitWord = rightPiece;
        S = &splitWord;
        sLen = 1;
      }
      if (nl) {
        if (tLen && !appendNode(stateB[tStart + tLen - 1], v, false)) return false;
        storeT();
        for (UInt32 b = it.B0; b + 1 < it.B1; ++b) {
          startT(SInt32(b));
          if (!newT(v)) return false;
          storeT();
        }
        startT(SInt32(it.B1) - 1);
      }
      // The gap right of the item.
      if (nl) {
        connected = su && su == sl;
        if (connected) {
          if (!copyS()) return false;
        } else if (!newT(v)) {
          return false;
        }
      } else {
        // v lies on the lower region's top: its piece takes it, and after
        // a merge the region holds the pieces of both sides.
        if (tLen && !appendNode(stateB[tStart + tLen - 1], v, false)) return false;
        connected = su && su == sl;
        if (connected && !copyS()) return false;
      }
    }
    storeT();
    return true;
  };
  auto emitRow = [&](float y) -> bool {
    bool consistent;
    const UInt32 pieces = mPieces.GetSize(), vertices = mVertices.GetSize(), nodes = mNodes.GetSize();
    if (!emitRowOnce(y, false, &consistent)) return false;
    if (!consistent) {
      AMB_ASSERT(mPieces.GetSize() == pieces && mVertices.GetSize() == vertices && mNodes.GetSize() == nodes);
      (void)pieces;
      (void)vertices;
      (void)nodes;
      if (!emitRowOnce(y, true, &consistent)) return false;
      AMB_ASSERT(consistent);
    }
    // The lower list becomes the upper one.
    Entry* t = st.ListA;
    st.ListA = st.ListB;
    st.ListB = t;
    UInt32* s = st.StateA;
    st.StateA = st.StateB;
    st.StateB = s;
    st.CountA = st.CountB;
    st.CountB = 0;
    return true;
  };

  UInt32 nextStart = 0;
  for (UInt32 r = 0; r < rowCount; ++r) {
    const float y0 = rows[r];
    const float y1 = r + 1 < rowCount ? rows[r + 1] : y0;
    // Chains that ended leave, the others step to the segment below y0;
    // chains that start join. One pass: x at the beam's top and bottom.
    auto place = [&](Chain& c, bool wasActive) {
      if (c.EndY <= y0) {
        do c.Seg = UInt32(SInt32(c.Seg) + c.Dir);
        while (pts[UInt32(SInt32(c.Seg) + c.Dir)].y <= y0);
        enterSegment(c);
        c.XTop = xAt(c, y0);
      } else {
        // The last row's bottom is this row's top.
        c.XTop = wasActive ? c.XBot : xAt(c, y0);
      }
      c.XBot = xAt(c, y1);
    };
    UInt32 kept = 0;
    for (UInt32 k = 0; k < st.ActiveCount; ++k) {
      Chain& c = st.Chains[st.Active[k]];
      if (c.YBottom <= y0) continue;
      place(c, true);
      st.Active[kept++] = st.Active[k];
    }
    auto byTop = [&](UInt32 a, UInt32 b) {
      const Chain &ca = st.Chains[a], &cb = st.Chains[b];
      return ca.XTop < cb.XTop || (ca.XTop == cb.XTop && ca.XBot < cb.XBot);
    };
    // The new chains, in start order, merge in from the right; one that
    // ties with an active chain goes to its left.
    UInt32 added = 0;
    while (nextStart < chainCount && st.Chains[startOrder[nextStart]].YTop <= y0) {
      place(st.Chains[startOrder[nextStart]], false);
      st.Scratch[added++] = startOrder[nextStart++];
    }
    for (SInt32 i = SInt32(kept) - 1, j = SInt32(added) - 1, out = SInt32(kept + added) - 1; j >= 0; --out)
      st.Active[out] = i >= 0 && !byTop(st.Active[i], st.Scratch[j]) ? st.Active[i--] : st.Scratch[j--];
    st.ActiveCount = kept + added;
    if (r + 1 == rowCount || !st.ActiveCount) {
      st.CountB = 0;
      ++st.CrossRow;
      if (!emitRow(y0)) return false;
      continue;
    }
    Alg::InsertionSort(st.Active, st.ActiveCount, byTop);
    // Crossings: each exchange of the insertion sort by the bottom x.
    st.CrossingCount = 0;
    bool inOrder = true;
    for (UInt32 k = 1; k < st.ActiveCount && inOrder; ++k)
      inOrder = !(st.Chains[st.Active[k - 1]].XBot > st.Chains[st.Active[k]].XBot);
    if (!inOrder) memcpy(st.Scratch, st.Active, sizeof(UInt32) * st.ActiveCount);
    for (UInt32 i = 1; i < st.ActiveCount && !inOrder; ++i) {
      UInt32 item = st.Scratch[i];
      UInt32 j = i;
      const Chain& b = st.Chains[item];
      while (j > 0 && st.Chains[st.Scratch[j - 1]].XBot > b.XBot) {
        const Chain& a = st.Chains[st.Scratch[j - 1]];
        double den = (a.XTop - b.XTop) + (b.XBot - a.XBot);
        double yc = den != 0 ? y0 + (double(y1) - y0) * (a.XTop - b.XTop) / den : y0;
        float fy = float(yc);
        if (fy > y0 && fy < y1) {
          if (st.CrossingCount == st.CrossingCapacity) {
            Crossing* grown = AllocArray<Crossing>(arena, UPInt(st.CrossingCapacity) * 2);
            if (!grown) return Fail();
            memcpy(grown, st.Crossings, sizeof(Crossing) * st.CrossingCount);
            st.Crossings = grown;
            st.CrossingCapacity *= 2;
          }
          st.Crossings[st.CrossingCount++] = Crossing{fy, st.Scratch[j - 1], item};
        }
        st.Scratch[j] = st.Scratch[j - 1];
        --j;
      }
      st.Scratch[j] = item;
    }
    // Crossings less than Epsilon apart share the y of the first.
    UInt32 subRows = 0;
    if (st.CrossingCount) {
      Alg::QuickSort(st.Crossings, st.CrossingCount, [](const Crossing& a, const Crossing& b) { return a.Y < b.Y; });
      float last = y0;
      for (UInt32 k = 0; k < st.CrossingCount; ++k) {
        float yc = st.Crossings[k].Y;
        float gap = mEpsilonEnabled ? mEpsilon * std::fabs(last) : 0.0f;
        if (yc - last > gap) {
          ++subRows;
          last = yc;
        }
        st.Crossings[k].Y = last;
      }
    }
    float top = y0;
    for (UInt32 k = 0, next = 0; k <= subRows; ++k) {
      // The chains crossing at this sub-row get a vertex on it.
      ++st.CrossRow;
      if (k)
        for (; next < st.CrossingCount && st.Crossings[next].Y == top; ++next) {
          st.Chains[st.Crossings[next].A].CrossStamp = st.CrossRow;
          st.Chains[st.Crossings[next].B].CrossStamp = st.CrossRow;
        }
      while (next < st.CrossingCount && st.Crossings[next].Y <= top) ++next;
      float bottom = y1;
      if (next < st.CrossingCount) bottom = st.Crossings[next].Y;
      if (subRows || !inOrder) {
        // Without crossings the order at the top holds down the beam.
        double mid = (double(top) + bottom) * 0.5;
        for (UInt32 a = 0; a < st.ActiveCount; ++a) {
          Chain& c = st.Chains[st.Active[a]];
          c.XMid = xAt(c, mid);
        }
        Alg::InsertionSort(st.Active, st.ActiveCount,
                           [&](UInt32 a, UInt32 b) { return st.Chains[a].XMid < st.Chains[b].XMid; });
      }
      buildList(st.ListB, &st.CountB);
      if (!emitRow(top)) return false;
      top = bottom;
    }
  }
  return !mFailed;
}

}  // namespace Render
}  // namespace Ambrel
