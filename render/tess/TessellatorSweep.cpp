// Tessellator - Sweep into monotone pieces
//
// Rows are the distinct y values of the points (near-equal ones merged by
// Epsilon). Between two rows every active chain (a y-monotone run of a
// path) is one straight segment; crossings inside such a beam are found as
// the exchanges of an insertion sort by x at the beam's bottom, and split
// the beam at their y values. In each sub-beam the chains are ordered by x
// at its middle and the fill rule gives each gap its style; a region
// between two boundary chains continues its piece from row to row while
// both chains and the style stay, else the piece ends on the row and a new
// one starts. Every piece takes all row vertices between its two chains
// where it starts and ends, so neighbouring pieces share their vertices
// (no T-junctions).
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
  UInt32 StampA, PosA, StampB, PosB, StampV, Slot;
  double XTop, XBot, XMid;
};

namespace {

struct Entry {
  UInt32 Chain;
  UInt32 Style;  // region to the right of the chain
  UInt32 Piece;  // piece of that region, kNoNode for none
};

struct Candidate {
  double X;
  double Tolerance;  // rounding of X: the row's y rounded to float moves it
  UInt32 Chain;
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
  UInt8* ContA;
  UInt8* ContB;
  SInt32* MapAB;      // lower region that each upper region continues as
  SInt32* SlotMarks;  // per row vertex: first and last entry in each list
  Candidate* Candidates;
  UInt32* RowVertices;
  float* Crossings;
  UInt32 CrossingCount, CrossingCapacity;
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
  UInt32 chainCount = 0;
  forEachRun([&](UInt32, UInt32, bool, const Path&) { ++chainCount; });
  if (!chainCount) return true;
  SweepState st = {};
  st.Chains = AllocArray<Chain>(arena, chainCount);
  st.Active = AllocArray<UInt32>(arena, chainCount);
  st.Scratch = AllocArray<UInt32>(arena, chainCount);
  st.ListA = AllocArray<Entry>(arena, chainCount);
  st.ListB = AllocArray<Entry>(arena, chainCount);
  st.ContA = AllocArray<UInt8>(arena, chainCount);
  st.ContB = AllocArray<UInt8>(arena, chainCount);
  st.MapAB = AllocArray<SInt32>(arena, chainCount);
  st.SlotMarks = AllocArray<SInt32>(arena, UPInt(chainCount) * 8);
  st.Candidates = AllocArray<Candidate>(arena, UPInt(chainCount) * 2);
  st.RowVertices = AllocArray<UInt32>(arena, UPInt(chainCount) * 2);
  UInt32* startOrder = AllocArray<UInt32>(arena, chainCount);
  const UPInt styleCount = UPInt(mMaxStyle) + 1;
  st.Styles.Counters = AllocArray<SInt32>(arena, styleCount);
  st.Styles.Members = AllocArray<UInt32>(arena, styleCount);
  st.Styles.Where = AllocArray<UInt32>(arena, styleCount);
  st.CrossingCapacity = 64;
  st.Crossings = AllocArray<float>(arena, st.CrossingCapacity);
  if (!st.Chains || !st.Active || !st.Scratch || !st.ListA || !st.ListB || !st.ContA || !st.ContB || !st.MapAB || !st.SlotMarks ||
      !st.Candidates || !st.RowVertices || !startOrder || !st.Styles.Counters || !st.Styles.Members ||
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
  });
  AMB_ASSERT(st.ChainCount == chainCount);
  for (UInt32 i = 0; i < chainCount; ++i) startOrder[i] = i;
  Alg::QuickSort(startOrder, chainCount, [&](UInt32 a, UInt32 b) {
    const Chain &ca = st.Chains[a], &cb = st.Chains[b];
    if (ca.YTop != cb.YTop) return ca.YTop < cb.YTop;
    return pts[ca.Top].x < pts[cb.Top].x;
  });

  auto xAt = [&](const Chain& c, double y) -> double {
    if (y >= c.YBottom) return pts[c.Bottom].x;
    const PointF& a = pts[c.Seg];
    const PointF& b = pts[UInt32(SInt32(c.Seg) + c.Dir)];
    if (y <= a.y) return a.x;
    if (y >= b.y) return b.x;
    return a.x + (y - a.y) * (double(b.x) - a.x) / (double(b.y) - a.y);
  };
  auto hasPoint = [&](const Chain& c, float y) {
    return c.YTop == y || c.YBottom == y || pts[c.Seg].y == y;
  };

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
      if (right != left) list[n++] = Entry{st.Active[k], right, kNoNode};
      left = right;
    }
    set.ClearAll();
    *countOut = n;
  };

  // Within a row a piece gets its left node before its right ones, and
  // rows come top to bottom: the node list runs in the outline's y order.
  auto appendLeft = [&](UInt32 p, UInt32 v) { return AppendNode(p, v, true); };
  auto appendRight = [&](UInt32 p, UInt32 v) { return AppendNode(p, v, false); };

  // Row emission between the upper list A and the lower list B at y.
  auto emitRow = [&](float y) -> bool {
    const UInt32 stamp = ++st.Stamp;
    Entry* A = st.ListA;
    Entry* B = st.ListB;
    const UInt32 nA = st.CountA, nB = st.CountB;
    for (UInt32 i = 0; i < nA; ++i) {
      Chain& c = st.Chains[A[i].Chain];
      c.StampA = stamp;
      c.PosA = i;
    }
    for (UInt32 j = 0; j < nB; ++j) {
      Chain& c = st.Chains[B[j].Chain];
      c.StampB = stamp;
      c.PosB = j;
    }
    auto inA = [&](const Chain& c) { return c.StampA == stamp; };
    auto inB = [&](const Chain& c) { return c.StampB == stamp; };
    // Vertices of the row, left to right, for the chains that need one;
    // x values that differ by less than the tolerance share one.
    UInt32 candidates = 0, slots = 0;
    auto consider = [&](UInt32 chainIndex) {
      Chain& c = st.Chains[chainIndex];
      if (c.StampV == stamp) return;
      c.StampV = stamp;
      double x = xAt(c, y);
      const PointF& a = pts[c.Seg];
      const PointF& b = pts[UInt32(SInt32(c.Seg) + c.Dir)];
      double slope = b.y != a.y ? std::fabs((double(b.x) - a.x) / (double(b.y) - a.y)) : 0.0;
      if (!std::isfinite(slope)) slope = 0;
      double tolerance = 4.0 * 1.2e-7 * (slope * std::fabs(y) + std::fabs(x)) + 1e-30;
      st.Candidates[candidates++] = Candidate{x, tolerance, chainIndex};
    };
    const double rowGap = mEpsilonEnabled ? double(mEpsilon) * std::fabs(y) : 0.0;
    auto assignSlots = [&]() {
      if (candidates > 1)
        Alg::QuickSort(st.Candidates, candidates, [](const Candidate& a, const Candidate& b) { return a.X < b.X; });
      slots = 0;
      double lastX = 0, lastTolerance = 0;
      for (UInt32 k = 0; k < candidates; ++k) {
        double x = st.Candidates[k].X;
        double gap = Max(rowGap, Max(st.Candidates[k].Tolerance, lastTolerance));
        if (!slots || x - lastX > gap) {
          ++slots;
          lastX = x;
          lastTolerance = st.Candidates[k].Tolerance;
        }
        st.Chains[st.Candidates[k].Chain].Slot = slots - 1;
      }
    };
    auto slotOf = [&](UInt32 chainIndex) -> SInt32 {
      const Chain& c = st.Chains[chainIndex];
      return c.StampV == stamp ? SInt32(c.Slot) : -1;
    };
    // Chains that start, end, change their boundary role or have a point
    // here always get a vertex.
    for (UInt32 i = 0; i < nA; ++i) {
      const Chain& c = st.Chains[A[i].Chain];
      if (!inB(c) || hasPoint(c, y)) consider(A[i].Chain);
    }
    for (UInt32 j = 0; j < nB; ++j) {
      const Chain& c = st.Chains[B[j].Chain];
      if (!inA(c) || hasPoint(c, y)) consider(B[j].Chain);
    }
    assignSlots();
    // Per vertex: its first and last entry in each list.
    SInt32* firstA = st.SlotMarks;
    SInt32* lastA = firstA + slots;
    SInt32* firstB = lastA + slots;
    SInt32* lastB = firstB + slots;
    for (UInt32 k = 0; k < 4 * slots; ++k) firstA[k] = -1;
    for (UInt32 i = 0; i < nA; ++i) {
      SInt32 v = slotOf(A[i].Chain);
      if (v < 0) continue;
      if (firstA[v] < 0) firstA[v] = SInt32(i);
      lastA[v] = SInt32(i);
    }
    for (UInt32 j = 0; j < nB; ++j) {
      SInt32 v = slotOf(B[j].Chain);
      if (v < 0) continue;
      if (firstB[v] < 0) firstB[v] = SInt32(j);
      lastB[v] = SInt32(j);
    }
    // A region continues below when its left side is the same chain, or the
    // last chain at the same vertex on both rows, and its right side the
    // same chain or the first chain at the same vertex, with the same style.
    for (UInt32 j = 0; j < nB; ++j) st.ContB[j] = 0;
    for (UInt32 i = 0; i + 1 < nA; ++i) {
      st.MapAB[i] = -1;
      st.ContA[i] = 0;
      const Chain& l = st.Chains[A[i].Chain];
      SInt32 j = -1;
      if (inB(l)) {
        j = SInt32(l.PosB);
      } else {
        SInt32 v = slotOf(A[i].Chain);
        if (v >= 0 && lastA[v] == SInt32(i)) j = lastB[v];
      }
      if (j < 0 || UInt32(j) + 1 >= nB || B[j].Style != A[i].Style) continue;
      UInt32 ra = A[i + 1].Chain, rb = B[j + 1].Chain;
      bool right = ra == rb;
      if (!right) {
        SInt32 v = slotOf(ra);
        right = v >= 0 && v == slotOf(rb) && firstA[v] == SInt32(i + 1) && firstB[v] == j + 1;
      }
      if (!right) continue;
      st.ContA[i] = 1;
      st.ContB[j] = 1;
      st.MapAB[i] = j;
    }
    // Chains beside a region that starts or ends here get a vertex too.
    UInt32 forced = candidates;
    for (UInt32 i = 0; i < nA; ++i)
      if ((i > 0 && !st.ContA[i - 1]) || (i + 1 < nA && !st.ContA[i])) consider(A[i].Chain);
    for (UInt32 j = 0; j < nB; ++j)
      if ((j > 0 && !st.ContB[j - 1]) || (j + 1 < nB && !st.ContB[j])) consider(B[j].Chain);
    if (candidates != forced) assignSlots();
    for (UInt32 k = 0, made = 0; k < candidates; ++k) {
      Chain& c = st.Chains[st.Candidates[k].Chain];
      if (c.Slot == made) {
        UInt32 v;
        if (!NewVertex(float(st.Candidates[k].X), y, &v)) return false;
        st.RowVertices[made++] = v;
      }
    }
    // Pieces of the upper regions: continue or end.
    for (UInt32 i = 0; i + 1 < nA; ++i) {
      UInt32 p = A[i].Piece;
      if (!A[i].Style || p == kNoNode) continue;
      SInt32 sl = slotOf(A[i].Chain), sr = slotOf(A[i + 1].Chain);
      if (st.ContA[i]) {
        B[st.MapAB[i]].Piece = p;
        if (sl >= 0 && !appendLeft(p, st.RowVertices[sl])) return false;
        if (sr >= 0 && !appendRight(p, st.RowVertices[sr])) return false;
        continue;
      }
      if (sl < 0 || sr < 0) continue;  // both have vertices where a region ends
      if (sl > sr) {
        SInt32 t = sl;
        sl = sr;
        sr = t;
      }
      for (SInt32 k = sl; k < sr; ++k)
        if (!appendLeft(p, st.RowVertices[k])) return false;
      if (!appendRight(p, st.RowVertices[sr])) return false;
    }
    // Pieces of the lower regions that start here.
    for (UInt32 j = 0; j + 1 < nB; ++j) {
      if (!B[j].Style || st.ContB[j]) continue;
      SInt32 sl = slotOf(B[j].Chain), sr = slotOf(B[j + 1].Chain);
      if (sl < 0 || sr < 0) continue;
      if (sl > sr) {
        SInt32 t = sl;
        sl = sr;
        sr = t;
      }
      Piece* piece = mPieces.PushBack();
      if (!piece) return Fail();
      *piece = Piece{B[j].Style, kNoNode, kNoNode, 0, 0, 0, 0};
      UInt32 p = mPieces.GetSize() - 1;
      B[j].Piece = p;
      if (!appendLeft(p, st.RowVertices[sl])) return false;
      for (SInt32 k = sl + 1; k <= sr; ++k)
        if (!appendRight(p, st.RowVertices[k])) return false;
    }
    // The lower list becomes the upper one.
    Entry* t = st.ListA;
    st.ListA = st.ListB;
    st.ListB = t;
    st.CountA = st.CountB;
    st.CountB = 0;
    return true;
  };

  UInt32 nextStart = 0;
  for (UInt32 r = 0; r < rowCount; ++r) {
    const float y0 = rows[r];
    // Chains that ended leave; chains that start join.
    UInt32 kept = 0;
    for (UInt32 k = 0; k < st.ActiveCount; ++k)
      if (st.Chains[st.Active[k]].YBottom > y0) st.Active[kept++] = st.Active[k];
    st.ActiveCount = kept;
    while (nextStart < chainCount && st.Chains[startOrder[nextStart]].YTop <= y0)
      st.Active[st.ActiveCount++] = startOrder[nextStart++];
    if (r + 1 == rowCount || !st.ActiveCount) {
      st.CountB = 0;
      if (!emitRow(y0)) return false;
      continue;
    }
    const float y1 = rows[r + 1];
    for (UInt32 k = 0; k < st.ActiveCount; ++k) {
      Chain& c = st.Chains[st.Active[k]];
      while (pts[UInt32(SInt32(c.Seg) + c.Dir)].y <= y0) c.Seg = UInt32(SInt32(c.Seg) + c.Dir);
      c.XTop = xAt(c, y0);
      c.XBot = xAt(c, y1);
    }
    auto byTop = [&](UInt32 a, UInt32 b) {
      const Chain &ca = st.Chains[a], &cb = st.Chains[b];
      return ca.XTop < cb.XTop || (ca.XTop == cb.XTop && ca.XBot < cb.XBot);
    };
    Alg::InsertionSort(st.Active, st.ActiveCount, byTop);
    // Crossings: each exchange of the insertion sort by the bottom x.
    st.CrossingCount = 0;
    memcpy(st.Scratch, st.Active, sizeof(UInt32) * st.ActiveCount);
    for (UInt32 i = 1; i < st.ActiveCount; ++i) {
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
            float* grown = AllocArray<float>(arena, UPInt(st.CrossingCapacity) * 2);
            if (!grown) return Fail();
            memcpy(grown, st.Crossings, sizeof(float) * st.CrossingCount);
            st.Crossings = grown;
            st.CrossingCapacity *= 2;
          }
          st.Crossings[st.CrossingCount++] = fy;
        }
        st.Scratch[j] = st.Scratch[j - 1];
        --j;
      }
      st.Scratch[j] = item;
    }
    UInt32 subRows = 0;
    if (st.CrossingCount) {
      Alg::QuickSort(st.Crossings, st.CrossingCount, [](float a, float b) { return a < b; });
      float last = y0;
      for (UInt32 k = 0; k < st.CrossingCount; ++k) {
        float yc = st.Crossings[k];
        float gap = mEpsilonEnabled ? mEpsilon * std::fabs(last) : 0.0f;
        if (yc - last > gap) st.Crossings[subRows++] = last = yc;
      }
    }
    float top = y0;
    for (UInt32 k = 0; k <= subRows; ++k) {
      float bottom = k < subRows ? st.Crossings[k] : y1;
      double mid = (double(top) + bottom) * 0.5;
      for (UInt32 a = 0; a < st.ActiveCount; ++a) {
        Chain& c = st.Chains[st.Active[a]];
        c.XMid = xAt(c, mid);
      }
      Alg::InsertionSort(st.Active, st.ActiveCount,
                         [&](UInt32 a, UInt32 b) { return st.Chains[a].XMid < st.Chains[b].XMid; });
      buildList(st.ListB, &st.CountB);
      if (!emitRow(top)) return false;
      top = bottom;
    }
  }
  return !mFailed;
}

}  // namespace Render
}  // namespace Ambrel
