// Tessellator - Sweep into monotone pieces
//
// Rows are the distinct y values of the points (near-equal ones merged by
// Epsilon). Each chain (a y-monotone run of a path) keeps its x on the
// current row and on the next one; between two rows it is one straight
// segment. An insertion sort of the active list by the next row's x finds
// the crossings of the beam as its exchanges; the first one snapshots the
// list, and the exchanges are replayed on the snapshot in y order, group by
// group of equal y, each group making a row of its own.
//
// A row emission compares the previous row (the boundary chains and the
// pieces of the regions between them) with the current one and gives the
// chains vertices where they start, end, have a point, cross or see a side
// style change. Only the runs of the list that changed are visited: a run
// starts at the changed chains, takes the region styles from the chain to
// its left, ends where the winding agrees with the stored one again, and
// is widened left to the nearest boundary chain that passes unchanged. Row
// entries live in the chains (the previous row's regions and the pieces of
// the region to each one's right), so a run that nothing reaches costs
// nothing. SetFullRowEmission makes every emission walk the whole list:
// the plain form of the same rules, which must give the same meshes.
//
// A region keeps its piece across the row and takes the vertices on its
// sides. A region that two or more regions merge into keeps their pieces
// until its next vertex w, where diagonals from the merge vertices to w
// divide it; a region cut by chains starting inside it is divided by a
// diagonal up to its lowest vertex above the row.
#include "render/tess/Tessellator.h"

#include "kernel/Sort.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace Ambrel {
namespace Render {

namespace {

enum ChainFlags : UInt16 {
  kChainFinished = 2,
  kChainBoundary = 4,  // the region styles on its two sides differ
  kChainPoint = 8,     // a point of the chain lies on the current row
  kChainCrossed = 0x10,
};

struct Segment {
  UInt32 Point;  // upper point; the lower one is Point + the chain's direction
  float Slope;   // dx/dy
};

}  // namespace

// A chain: one monotone run of a path, an edge of the sweep.
//
// Invariants between emissions: a chain of the active list that no pending
// exchange moved has LeftRegion == PrevLeftRegion and RightRegion ==
// PrevRightRegion, flags 8 and 0x10 clear; it is in the last emitted row
// exactly when PrevLeftRegion != PrevRightRegion, and then Pieces holds the
// pieces of the region to its right. A finished chain has regions 0 once
// the row it ends on was emitted. In a job of one style, Winding is the
// counter of style 1 right of it.
//
// What each row's pass reads and writes fills the record's first cache line.
struct alignas(64) Tessellator::Chain {
  UInt32 Segment, LastSegment;  // into the segment records
  float YTop;
  float XCur;   // x on the current row (before it is active: its first point's x)
  float XNext;  // x on the next row (before it is active: its first segment's slope)
  SInt16 Direction;  // +1: the path runs down along it (point indices grow)
  UInt16 Flags;      // ChainFlags
  UInt16 LeftStyle, RightStyle;
  UInt16 PrevLeftRegion, LeftRegion, PrevRightRegion, RightRegion;
  SInt32 SnapshotPosition;  // index in this row's snapshot: its row position; -1 before it is active
  UInt32 RowPosition;       // position in the active list of the current row
  // The current segment, from (SegX, SegY) down to (EndX, EndY).
  float SegX, SegY, EndX, EndY, Slope;
  // Bookkeeping of the row emission.
  SInt32 Winding;
  UInt32* Pieces;  // of the region to its right on the last emitted row
  UInt32 PieceCount;
  UInt32 PrevPosition;  // position in the previous row while exchanges are undone
  UInt32 StampA, StampB, PosB, StampV, Slot;
};

namespace {

// A boundary chain of a row list and the region to its right. The region's
// pieces are StateLen words at State: none for style 0, one, or after a
// merge the pieces of the merged regions left to right.
struct Entry {
  UInt32 Chain;
  UInt32 Style;
  UInt32* State;
  UInt32 StateLen;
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

// An unfinished chain of the insertion sort, with the key at hand.
struct SortItem {
  float XNext;
  UInt32 Chain;
};

// Positions are indices in the snapshot taken at the first crossing.
struct Crossing {
  UInt32 A, B;  // A left of B above y
  float Y;
};

// A run of list positions [Lo, Hi] emitted on its own, and where its
// prepared lists, items and vertices lie in the emission's buffers.
struct Window {
  UInt32 Lo, Hi;
  UInt32 A, NA, B, NB, Items, NItems, Slots, NSlots;
  double MinX, MaxX, MaxTolerance;  // of its vertex candidates
  bool Consistent;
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

template <typename T>
T* AllocArray(PageArena* arena, UPInt count) {
  return static_cast<T*>(arena->Alloc(sizeof(T) * (count ? count : 1)));
}

// Grows an arena array to hold at least need items (doubling, copied).
template <typename T>
bool Reserve(PageArena* arena, T** data, UInt32* capacity, UInt32 used, UPInt need) {
  if (need <= *capacity) return true;
  UPInt grown = Max<UPInt>(Max<UPInt>(UPInt(*capacity) * 2, need), 64);
  if (grown > 0x40000000u) return false;
  T* block = AllocArray<T>(arena, grown);
  if (!block) return false;
  if (used) memcpy(block, *data, sizeof(T) * used);
  *data = block;
  *capacity = UInt32(grown);
  return true;
}

}  // namespace

// The sweep's state. Between beams: Active lists the chains that cross
// the next row, left to right, each with RowPosition its index there (and
// possibly chains finished on the last row, which leave at the next one);
// Carried holds the exchanges of a last group that fell on the next row.
struct Tessellator::SweepState {
  Tessellator* T;
  PageArena* Arena;
  const PagedArray<PointF>* Points;
  bool OneStyle;  // styles 0 and 1 only: Winding gives the region styles
  bool FullRows;

  Chain* Chains;
  UInt32 ChainCount;
  Segment* Segments;
  UInt32* StartOrder;
  UInt32 NextStart;

  // The active list of the current row (finished chains leave it at the
  // next row), the list being built, and the beam's sorted list.
  UInt32* Active;
  UInt32 ActiveCount;
  UInt32* Build;
  SortItem* Sorted;
  UInt32 SortedCount;
  UInt32 FirstUnordered;  // of Sorted: the first item below the one before it
  UInt32* Snapshot;
  UInt32 SnapshotCount;
  // Current position of each snapshot index, valid where PositionStamp is
  // the beam's (else the index itself).
  UInt32* Positions;
  UInt32* PositionStamp;
  UInt32 Beam;

  // Per emission (stamped): seeds of the changed runs, and the previous
  // row's chain at positions where exchanges moved chains.
  UInt32 Emission;
  UInt32* Seeds;
  UInt32 SeedCount;
  bool SeedsInOrder;
  UInt32* SeedStamp;
  UInt32* PrevAt;
  UInt32* PrevStamp;
  Window* Windows;
  UInt32 WindowCount;

  Crossing* Crossings;
  Crossing* CrossingScratch;
  UInt32 CrossingCount, CrossingCapacity, ScratchCapacity;
  UInt32* Deferred;  // crossings whose chains were not neighbours yet
  UInt32 DeferredCount, DeferredCapacity;
  // Exchanges of a last group on the next row: applied to the active list,
  // undone in the previous row of the next emission.
  UInt32* Carried;  // chain pairs, in the order applied
  UInt32 CarriedCount, CarriedCapacity;

  Entry* ListA;
  Entry* ListB;
  Item* Items;
  Candidate* Candidates;
  double* RowX;
  UInt32* RowVertices;
  UInt32 Stamp;
  StyleSet Styles;
  // Work so far: the active chains of every row and the crossings found,
  // at most the tessellator's bound.
  UInt64 Work;

  // Piece lists of the row entries; written once, never moved.
  UInt32* PoolAt;
  UInt32 PoolLeft;

  // The emission's lists: the current one, and the previous row's chain at
  // each position.
  const UInt32* Cur;
  const UInt32* PrevBase;
  UInt32 Count;

  const PointF& Pt(UInt32 i) const { return (*Points)[i]; }
  UInt32 PrevChain(UInt32 pos) const { return PrevStamp[pos] == Emission ? PrevAt[pos] : PrevBase[pos]; }
  bool Fail() { return T->Fail(); }

  void NewEmission() {
    ++Emission;
    SeedCount = 0;
    SeedsInOrder = true;
  }
  void Seed(UInt32 pos) {
    if (SeedStamp[pos] == Emission) return;
    SeedStamp[pos] = Emission;
    if (SeedCount && Seeds[SeedCount - 1] > pos) SeedsInOrder = false;
    Seeds[SeedCount++] = pos;
  }
  void SortSeeds() {
    if (SeedsInOrder) return;
    if (SeedCount <= 16)
      Alg::InsertionSort(Seeds, SeedCount);
    else
      Alg::QuickSort(Seeds, SeedCount);
    SeedsInOrder = true;
  }
  bool IsSeed(UInt32 pos) const { return SeedStamp[pos] == Emission; }
  // Before an exchange moves the chain at pos: the previous row keeps it.
  void KeepPrev(const UInt32* list, UInt32 pos) {
    if (PrevStamp[pos] == Emission) return;
    PrevStamp[pos] = Emission;
    PrevAt[pos] = list[pos];
  }

  static double SegmentX(const Chain& c, double y);
  static float NextX(const Chain& c, float yNext);
  void EnterSegment(Chain& c);
  void Advance(Chain& c, float y, float yNext);
  bool BuildRow(float y, float yNext);
  bool FindCrossings(float y, float yNext);
  bool TryApply(UInt32 crossing, bool force);
  bool ApplyDeferred(bool force);
  bool RunBeam(float y, float yNext);
  bool Emit(float y);
  bool EmitBend(float y, UInt32 pos, bool* doneOut);
  bool EmitPair(float y, UInt32 pos, bool* doneOut);
  UInt32 CountChain(const Chain& c);
  void RegionsOfList();
  bool RegionsOfRuns();
  bool Prepare(Window* w, float y, bool forceAll);
  bool Commit(const Window& w, float y);
  bool CheckRegions();
};

// Tessellator - Chains on the rows

// x of the chain's current segment at y: the x of a point on y, else
// interpolated and kept within the segment's x range (a float slope of a
// huge, nearly horizontal segment overflows).
inline double Tessellator::SweepState::SegmentX(const Chain& c, double y) {
  if (y == c.SegY) return c.SegX;
  if (y == c.EndY) return c.EndX;
  double x = double(c.SegX) + (y - c.SegY) * double(c.Slope);
  const double lo = Min(c.SegX, c.EndX), hi = Max(c.SegX, c.EndX);
  if (!(x >= lo)) x = lo;
  if (!(x <= hi)) x = hi;
  return x;
}

// The chain's x on the next row, in the record's precision: the end point's
// x there, else interpolated and kept within the segment's x range.
inline float Tessellator::SweepState::NextX(const Chain& c, float yNext) {
  if (yNext == c.EndY) return c.EndX;
  // Finite: yNext is below SegY, so an overflowed slope gives an infinite
  // x, never NaN.
  const float x = c.SegX + (yNext - c.SegY) * c.Slope;
  return Min(Max(x, Min(c.SegX, c.EndX)), Max(c.SegX, c.EndX));
}

inline void Tessellator::SweepState::EnterSegment(Chain& c) {
  const Segment& s = Segments[c.Segment];
  const PointF& a = Pt(s.Point);
  const PointF& b = Pt(UInt32(SInt32(s.Point) + c.Direction));
  c.SegX = a.x;
  c.SegY = a.y;
  c.EndX = b.x;
  c.EndY = b.y;
  c.Slope = s.Slope;
}

inline void Tessellator::SweepState::Advance(Chain& c, float y, float yNext) {
  if (c.EndY <= y) {
    if (c.Segment == c.LastSegment) {
      c.Flags |= kChainFinished | kChainPoint;
      c.XCur = c.XNext = c.EndX;
      // It is in no row below.
      c.LeftRegion = c.RightRegion = 0;
      c.Flags &= UInt16(~kChainBoundary);
      return;
    }
    ++c.Segment;
    EnterSegment(c);
    c.XCur = c.SegX;
    c.Flags |= kChainPoint;
  } else {
    c.XCur = c.XNext;
  }
  c.XNext = NextX(c, yNext);
}

// Advances the active chains, drops the chains finished on the last row,
// merges in the chains starting here and numbers the list; seeds the chains
// with a point or a pending crossing. Answers whether the unfinished chains
// are in order of XNext (no crossing in the beam).
bool Tessellator::SweepState::BuildRow(float y, float yNext) {
  // The chains starting here, in start order (by x, then slope).
  const UInt32 firstNew = NextStart;
  while (NextStart < ChainCount && Chains[StartOrder[NextStart]].YTop <= y) {
    Chain& c = Chains[StartOrder[NextStart++]];
    c.Flags |= kChainPoint;
    c.XNext = NextX(c, yNext);
  }
  // Number the list, seed the chains with a point or a pending crossing,
  // and list the unfinished ones for the insertion sort.
  SortItem* const unfinished = Sorted;
  UInt32 n = 0, sorted = 0;
  bool outOfOrder = false;
  float lastXNext = -3.4e38f;
  auto place = [&](UInt32* list, UInt32 index) {
    Chain& c = Chains[index];
    list[n] = index;
    c.RowPosition = n;
    c.SnapshotPosition = SInt32(n);
    if (c.Flags & (kChainPoint | kChainCrossed)) Seed(n);
    if (!(c.Flags & kChainFinished)) {
      if (c.XNext < lastXNext && !outOfOrder) {
        outOfOrder = true;
        FirstUnordered = sorted;
      }
      lastXNext = c.XNext;
      unfinished[sorted++] = SortItem{c.XNext, index};
    }
    ++n;
  };
  if (firstNew == NextStart) {
    // The active chains step to y; those finished on the last row leave.
    for (UInt32 k = 0; k < ActiveCount; ++k) {
      const UInt32 index = Active[k];
      Chain& c = Chains[index];
      if (c.Flags & kChainFinished) continue;
      Advance(c, y, yNext);
      place(Active, index);
    }
  } else {
    UInt32 kept = 0;
    for (UInt32 k = 0; k < ActiveCount; ++k) {
      const UInt32 index = Active[k];
      Chain& c = Chains[index];
      if (c.Flags & kChainFinished) continue;
      Advance(c, y, yNext);
      Build[kept++] = index;
    }
    // The new chains merge in, one going left of an active chain it ties
    // with.
    UInt32 next = firstNew;
    for (UInt32 k = 0; k < kept; ++k) {
      const Chain& c = Chains[Build[k]];
      for (; next < NextStart; ++next) {
        const Chain& d = Chains[StartOrder[next]];
        if (c.XCur < d.XCur || (c.XCur == d.XCur && c.XNext < d.XNext)) break;
        place(Active, StartOrder[next]);
      }
      place(Active, Build[k]);
    }
    for (; next < NextStart; ++next) place(Active, StartOrder[next]);
  }
  ActiveCount = n;
  SortedCount = sorted;
  return !outOfOrder;
}

// The insertion sort of the unfinished chains by XNext; every exchange of
// neighbours A (left) and B (right) is a crossing at the y where they meet.
bool Tessellator::SweepState::FindCrossings(float y, float yNext) {
  // The chains' snapshot positions are their row positions.
  SnapshotCount = ActiveCount;
  memcpy(Snapshot, Active, sizeof(UInt32) * ActiveCount);
  ++Beam;
  CrossingCount = 0;
  const double h = double(yNext) - y;
  // The items before the first one out of order are in order already.
  for (UInt32 i = FirstUnordered; i < SortedCount; ++i) {
    const SortItem item = Sorted[i];
    const Chain& b = Chains[item.Chain];
    UInt32 j = i;
    while (j > 0 && Sorted[j - 1].XNext > item.XNext) {
      const Chain& a = Chains[Sorted[j - 1].Chain];
      const double num = double(a.XCur) - b.XCur;
      const double den = num + (double(b.XNext) - a.XNext);
      float yc = den != 0 ? float(y + h * num / den) : y;
      if (!(yc >= y)) yc = y;
      if (yc > yNext) yc = yNext;
      if (CrossingCount == CrossingCapacity &&
          !Reserve(Arena, &Crossings, &CrossingCapacity, CrossingCount, UPInt(CrossingCount) + 1))
        return Fail();
      Crossings[CrossingCount++] = Crossing{UInt32(a.SnapshotPosition), UInt32(b.SnapshotPosition), yc};
      Sorted[j] = Sorted[j - 1];
      --j;
    }
    Sorted[j] = item;
  }
  // By y, equal ones in the order found (their chains meet in that order).
  auto byY = [](const Crossing& a, const Crossing& b) { return a.Y < b.Y; };
  if (CrossingCount <= 64) {
    Alg::InsertionSort(Crossings, CrossingCount, byY);
  } else {
    if (!Reserve(Arena, &CrossingScratch, &ScratchCapacity, 0, CrossingCount)) return Fail();
    Alg::MergeSort(Crossings, CrossingScratch, CrossingCount, byY);
  }
  if (T->mEpsilonEnabled) {
    float last = y;
    for (UInt32 k = 0; k < CrossingCount; ++k) {
      if (Crossings[k].Y - last < T->mEpsilon * std::fabs(last))
        Crossings[k].Y = last;
      else
        last = Crossings[k].Y;
    }
  }
  return Reserve(Arena, &Deferred, &DeferredCapacity, 0, CrossingCount);
}

// Exchanges the two chains of a crossing in the snapshot, flags them
// crossed and seeds both positions; the previous row keeps them where they
// were. Rounded crossing ys can come out of the order in which the chains
// meet: an exchange whose chains are not neighbours (finished chains
// between do not count) waits unless forced, and a forced one seeds the
// positions between.
bool Tessellator::SweepState::TryApply(UInt32 index, bool force) {
  const Crossing& x = Crossings[index];
  const UInt32 pa = PositionStamp[x.A] == Beam ? Positions[x.A] : x.A;
  const UInt32 pb = PositionStamp[x.B] == Beam ? Positions[x.B] : x.B;
  if (pa > pb) {
    AMB_ASSERT(!"a crossing's chains were exchanged already");
    return true;
  }
  bool neighbours = true;
  for (UInt32 q = pa + 1; q < pb && neighbours; ++q) neighbours = (Chains[Snapshot[q]].Flags & kChainFinished) != 0;
  if (!neighbours && !force) return false;
  KeepPrev(Snapshot, pa);
  KeepPrev(Snapshot, pb);
  const UInt32 a = Snapshot[pa], b = Snapshot[pb];
  Snapshot[pa] = b;
  Snapshot[pb] = a;
  Positions[x.A] = pb;
  Positions[x.B] = pa;
  PositionStamp[x.A] = PositionStamp[x.B] = Beam;
  Chains[a].Flags |= kChainCrossed;
  Chains[b].Flags |= kChainCrossed;
  for (UInt32 q = pa; q <= pb; ++q) Seed(q);
  if (CarriedCapacity < CarriedCount + 2 &&
      !Reserve(Arena, &Carried, &CarriedCapacity, CarriedCount, UPInt(CarriedCount) + 2))
    return Fail();
  Carried[CarriedCount++] = a;
  Carried[CarriedCount++] = b;
  return true;
}

// Retries the waiting exchanges until none can go; forced, until none
// waits.
bool Tessellator::SweepState::ApplyDeferred(bool force) {
  while (DeferredCount) {
    bool progress = false;
    UInt32 kept = 0;
    for (UInt32 k = 0; k < DeferredCount; ++k) {
      if (TryApply(Deferred[k], false))
        progress = true;
      else
        Deferred[kept++] = Deferred[k];
      if (T->mFailed) return false;
    }
    DeferredCount = kept;
    if (progress) continue;
    if (!force) break;
    // Every exchange not yet made is one of neighbours once the ones
    // before it are made, so this is not reached.
    AMB_ASSERT(!"a crossing never became an exchange of neighbours");
    if (!TryApply(Deferred[0], true)) return false;
    memmove(Deferred, Deferred + 1, sizeof(UInt32) * --DeferredCount);
  }
  return !T->mFailed;
}

// Tessellator - Region styles

// The fill rule: counts the chain's two styles and answers the style of the
// region to its right (the highest style with a nonzero counter).
UInt32 Tessellator::SweepState::CountChain(const Chain& c) {
  StyleSet& set = Styles;
  if (T->mFillRule != 0) {
    if (c.LeftStyle) set.Set(c.LeftStyle, set.Counters[c.LeftStyle] ^ 1);
    if (c.RightStyle) set.Set(c.RightStyle, set.Counters[c.RightStyle] ^ 1);
  } else {
    if (c.LeftStyle) set.Set(c.LeftStyle, set.Counters[c.LeftStyle] + c.Direction);
    if (c.RightStyle) set.Set(c.RightStyle, set.Counters[c.RightStyle] - c.Direction);
  }
  return set.Highest();
}

// The region styles of the whole list (the fill rule over the unfinished
// chains left to right); seeds every position whose styles changed.
void Tessellator::SweepState::RegionsOfList() {
  UInt32 left = 0;
  for (UInt32 p = 0; p < Count; ++p) {
    Chain& c = Chains[Cur[p]];
    if (c.Flags & kChainFinished) continue;
    const UInt32 right = CountChain(c);
    c.LeftRegion = UInt16(left);
    c.RightRegion = UInt16(right);
    if (OneStyle) c.Winding = Styles.Counters[1];
    if (left != right)
      c.Flags |= kChainBoundary;
    else
      c.Flags &= UInt16(~kChainBoundary);
    if (c.LeftRegion != c.PrevLeftRegion || c.RightRegion != c.PrevRightRegion) Seed(p);
    left = right;
  }
  Styles.ClearAll();
}

// The same styles in a job of one style, computed only from each seed to
// where the winding agrees with the stored one again; each walked run
// becomes a window.
bool Tessellator::SweepState::RegionsOfRuns() {
  SortSeeds();
  const bool evenOdd = T->mFillRule != 0;
  UInt32 end = 0;
  WindowCount = 0;
  for (UInt32 si = 0; si < SeedCount; ++si) {
    const UInt32 s = Seeds[si];
    if (s < end) continue;
    SInt32 w = 0;
    UInt16 r = 0;
    for (UInt32 q = s; q-- > 0;) {
      const Chain& c = Chains[Cur[q]];
      if (c.Flags & kChainFinished) continue;
      w = c.Winding;
      r = c.RightRegion;
      break;
    }
    UInt32 p = s;
    for (; p < Count; ++p) {
      Chain& c = Chains[Cur[p]];
      if (c.Flags & kChainFinished) continue;
      SInt32 nw;
      if (evenOdd)
        nw = w ^ SInt32((c.LeftStyle == 1) != (c.RightStyle == 1));
      else
        nw = w + (c.LeftStyle == 1 ? c.Direction : 0) - (c.RightStyle == 1 ? c.Direction : 0);
      const UInt16 nr = nw != 0, nl = r;
      if (!IsSeed(p) && c.Winding == nw && c.LeftRegion == nl) break;
      c.Winding = nw;
      c.LeftRegion = nl;
      c.RightRegion = nr;
      if (nl != nr)
        c.Flags |= kChainBoundary;
      else
        c.Flags &= UInt16(~kChainBoundary);
      w = nw;
      r = nr;
    }
    Windows[WindowCount++] = Window{s, p - 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, true};
    end = p;
  }
  return true;
}

// Lists of at most this many chains have their regions checked at every
// row (test builds).
constexpr UInt32 kFullCheckChains = 256;

// Test builds: the runs' styles are those of the whole list.
bool Tessellator::SweepState::CheckRegions() {
  UInt32 left = 0;
  bool ok = true;
  for (UInt32 p = 0; p < Count; ++p) {
    const Chain& c = Chains[Cur[p]];
    if (c.Flags & kChainFinished) continue;
    const UInt32 right = CountChain(c);
    if (c.LeftRegion != left || c.RightRegion != right) ok = false;
    left = right;
  }
  Styles.ClearAll();
  return ok;
}

// Tessellator - Row emission

// Builds a window's row lists, vertex candidates, row vertex xs and items;
// changes nothing else. Not consistent when the two lists do not pair their
// unmarked chains in order (forceAll then gives every chain a vertex).
bool Tessellator::SweepState::Prepare(Window* w, float y, bool forceAll) {
  const UInt32 stamp = ++Stamp;
  Entry* A = ListA + w->A;
  Entry* B = ListB + w->B;
  UInt32 nA = 0, nB = 0;
  for (UInt32 pos = w->Lo; pos <= w->Hi; ++pos) {
    const UInt32 index = PrevChain(pos);
    Chain& c = Chains[index];
    if (c.PrevLeftRegion != c.PrevRightRegion) {
      A[nA++] = Entry{index, c.PrevRightRegion, c.Pieces, c.PieceCount, -1};
      c.StampA = stamp;
    }
  }
  for (UInt32 pos = w->Lo; pos <= w->Hi; ++pos) {
    const UInt32 index = Cur[pos];
    Chain& c = Chains[index];
    if (!(c.Flags & kChainFinished) && c.LeftRegion != c.RightRegion) {
      c.StampB = stamp;
      c.PosB = nB;
      B[nB++] = Entry{index, c.RightRegion, nullptr, 0, -1};
    }
  }
  w->NA = nA;
  w->NB = nB;
  auto inA = [&](const Chain& c) { return c.StampA == stamp; };
  auto inB = [&](const Chain& c) { return c.StampB == stamp; };
  // Vertices: chains that start or end in the lists, have a point or a
  // crossing here, or see their side styles change; made left to right,
  // a vertex at or left of the row's last one reusing it.
  Candidate* seqA = Candidates + w->Slots;
  Candidate* seqB = seqA + nA;
  UInt32 nSeqA = 0, nSeqB = 0;
  const double rowGap = T->mEpsilonEnabled ? double(T->mEpsilon) * std::fabs(y) : 0.0;
  // An interpolated x may also be off by the rounding of the row's y to
  // float times the slope: two chains crossing here share one vertex.
  auto candidate = [&](const Chain& c, UInt32 index) {
    const bool point = c.SegY == y || ((c.Flags & kChainFinished) && c.EndY == y);
    const double x = SegmentX(c, y);
    if (point) return Candidate{x, -1.0, index};
    double slope = std::fabs(double(c.Slope));
    if (!std::isfinite(slope)) slope = 0;
    return Candidate{x, Max(rowGap, 4.0 * 1.2e-7 * (slope * std::fabs(y) + std::fabs(x))), index};
  };
  for (UInt32 i = 0; i < nA; ++i) {
    const Chain& c = Chains[A[i].Chain];
    const bool need = forceAll || !inB(c) || (c.Flags & (kChainPoint | kChainCrossed)) ||
                      c.PrevLeftRegion != c.LeftRegion || c.PrevRightRegion != c.RightRegion;
    if (need) seqA[nSeqA++] = candidate(c, A[i].Chain);
  }
  for (UInt32 j = 0; j < nB; ++j) {
    const Chain& c = Chains[B[j].Chain];
    if (!inA(c)) seqB[nSeqB++] = candidate(c, B[j].Chain);
  }
  w->MinX = 1e300;
  w->MaxX = -1e300;
  w->MaxTolerance = 0;
  double* rowX = RowX + w->Slots;
  UInt32 vertexCount = 0;
  {
    // The last vertex's x, and how far its x may be off (-1 for a point's
    // own x): a point within that takes the vertex, which moves onto it.
    double rowLastX = -1e30, lastTolerance = -1;
    for (UInt32 p = 0, q = 0; p < nSeqA || q < nSeqB;) {
      const Candidate& k = q == nSeqB || (p < nSeqA && seqA[p].X <= seqB[q].X) ? seqA[p++] : seqB[q++];
      Chain& c = Chains[k.Chain];
      w->MinX = Min(w->MinX, k.X);
      w->MaxX = Max(w->MaxX, k.X);
      w->MaxTolerance = Max(w->MaxTolerance, Max(k.Tolerance, lastTolerance));
      const bool reuse = vertexCount && (k.X <= rowLastX || k.X - rowLastX <= Max(k.Tolerance, lastTolerance));
      if (!reuse) {
        rowX[vertexCount++] = k.X;
        rowLastX = k.X;
        lastTolerance = k.Tolerance;
      } else if (k.Tolerance < 0 && lastTolerance >= 0) {
        rowX[vertexCount - 1] = rowLastX = k.X;
        lastTolerance = -1;
      }
      c.StampV = stamp;
      c.Slot = vertexCount - 1;
    }
  }
  w->NSlots = vertexCount;
  // Vertex order along each list never goes back: a chain out of order
  // takes the vertex before it.
  auto ordinals = [&](Entry* list, UInt32 n) {
    SInt32 last = -1;
    for (UInt32 i = 0; i < n; ++i) {
      const Chain& c = Chains[list[i].Chain];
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
  Item* items = Items + w->Items;
  UInt32 itemCount = 0;
  w->Consistent = false;
  {
    UInt32 i = 0, j = 0;
    SInt32 lastOrd = -1;
    while (i < nA || j < nB) {
      SInt32 oa = i < nA ? A[i].Ord : SInt32(0x7FFFFFFF);
      SInt32 ob = j < nB ? B[j].Ord : SInt32(0x7FFFFFFF);
      Item& it = items[itemCount++];
      it.A0 = it.A1 = i;
      it.B0 = it.B1 = j;
      if (oa < 0 && ob < 0) {
        if (A[i].Chain != B[j].Chain) return true;
        it.Ord = -1;
        it.A1 = ++i;
        it.B1 = ++j;
        continue;
      }
      SInt32 o = oa < 0 ? ob : ob < 0 ? oa : Min(oa, ob);
      if (o <= lastOrd || o == 0x7FFFFFFF) return true;
      lastOrd = o;
      it.Ord = o;
      while (i < nA && A[i].Ord == o) ++i;
      while (j < nB && B[j].Ord == o) ++j;
      it.A1 = i;
      it.B1 = j;
    }
  }
  w->NItems = itemCount;
  w->Consistent = true;
  return true;
}

// Makes a prepared window's vertices and maintains its pieces; the lower
// list's piece lists become the chains' row entries.
bool Tessellator::SweepState::Commit(const Window& w, float y) {
  Tessellator& t = *T;
  Entry* A = ListA + w.A;
  Entry* B = ListB + w.B;
  const UInt32 nA = w.NA, nB = w.NB;
  UInt32* rowVertices = RowVertices + w.Slots;
  for (UInt32 k = 0; k < w.NSlots; ++k)
    if (!t.NewVertex(float(RowX[w.Slots + k]), y, &rowVertices[k])) return false;
  // The lower list's piece lists: each upper list copied at most once, a
  // new piece per lower chain and item, and room to spare.
  UPInt capacity = 2 * (UPInt(nA) + nB) + 8;
  for (UInt32 i = 0; i < nA; ++i) capacity += A[i].StateLen;
  if (capacity > PoolLeft) {
    const UPInt words = Max<UPInt>(capacity, 4096);
    PoolAt = AllocArray<UInt32>(Arena, words);
    if (!PoolAt) return Fail();
    PoolLeft = UInt32(words);
  }
  UInt32* stateB = PoolAt;
  auto appendNode = [&](UInt32 p, UInt32 v, bool left) { return p == kNoNode || t.AppendNode(p, v, left); };
  auto newPiece = [&](UInt32 style, UInt32* out) {
    Piece* piece = t.mPieces.PushBack();
    if (!piece) return Fail();
    *piece = Piece{style, kNoNode, kNoNode, 0, 0, 0, 0, kNoNode};
    *out = t.mPieces.GetSize() - 1;
    return true;
  };
  // Pieces. Each region carries a list of pieces: one, or after a merge
  // the pieces left to right of the regions that merged, until the merged
  // region gets its next vertex w: the diagonals from the merge vertices
  // to w divide it between them.
  UInt32 used = 0;
  const UInt32* S = nullptr;
  UInt32 sLen = 0, su = 0;
  UInt32 tStart = 0, tLen = 0, sl = 0;
  SInt32 jl = -1;
  bool connected = false;
  UInt32 splitWord = kNoNode;
  auto ensure = [&](UInt32 words) { return tStart + tLen + words <= capacity || Fail(); };
  auto storeT = [&]() {
    if (jl < 0) return;
    B[jl].State = stateB + tStart;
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
    S = i >= 0 ? A[i].State : nullptr;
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
  const Item* items = Items + w.Items;
  for (UInt32 n = 0; n < w.NItems; ++n) {
    const Item& it = items[n];
    if (it.Ord < 0) {
      storeT();
      setS(SInt32(it.A0));
      startT(SInt32(it.B0));
      connected = su && su == sl;
      if (connected && !copyS()) return false;
      continue;
    }
    const UInt32 v = rowVertices[it.Ord];
    const UInt32 nu = it.A1 - it.A0, nl = it.B1 - it.B0;
    const bool splitInside = !nu && sLen;
    if (nu) {
      if (connected && sLen > 1) tLen -= sLen - 1;
      if (!giveS(v, false)) return false;
      for (UInt32 a = it.A0; a + 1 < it.A1; ++a)
        if (A[a].Style && !endAll(A[a].State, A[a].StateLen, v)) return false;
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
        UInt32 anchor = t.mPieces[p0].LastNode, trailing = kNoNode;
        if (anchor != kNoNode && t.mVertices[t.mNodes[anchor].Vertex & kNodeVertexMask].y == y &&
            t.mPieces[p0].PrevNode != kNoNode) {
          trailing = anchor;
          anchor = t.mPieces[p0].PrevNode;
        }
        if (anchor == kNoNode) return Fail();
        const UInt32 anchorWord = t.mNodes[anchor].Vertex;
        const bool anchorLeft = (anchorWord & kNodeLeft) && anchor != t.mPieces[p0].FirstNode;
        UInt32 q;
        if (!newPiece(su, &q)) return false;
        Piece& p = t.mPieces[p0];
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
            trailingWord = t.mNodes[trailing].Vertex;
            p.LastNode = p.PrevNode;
            p.PrevNode = kNoNode;
            t.mNodes[p.LastNode].Next = kNoNode;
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
  AMB_ASSERT(used <= capacity);
  PoolAt += used;
  PoolLeft -= used;
  for (UInt32 j = 0; j < nB; ++j) {
    Chain& c = Chains[B[j].Chain];
    c.Pieces = B[j].State;
    c.PieceCount = B[j].StateLen;
  }
  return !t.mFailed;
}

// The row of a boundary chain that only bends at y, its regions and their
// pieces (one each, no merge pending) unchanged: what the windows would do,
// the vertex at its point going to the region on its left as a right node
// and to the region on its right as a left node. *doneOut false when the
// row is not such a row.
bool Tessellator::SweepState::EmitBend(float y, UInt32 pos, bool* doneOut) {
  *doneOut = false;
  const UInt32 index = Cur[pos];
  Chain& c = Chains[index];
  if (PrevChain(pos) != index || (c.Flags & ~kChainBoundary) != kChainPoint || c.SegY != y ||
      c.PrevLeftRegion != c.LeftRegion || c.PrevRightRegion != c.RightRegion || c.LeftRegion == c.RightRegion ||
      (c.RightRegion && c.PieceCount != 1))
    return true;
  UInt32 left = kNoNode;
  if (c.LeftRegion) {
    // The region's pieces are with the boundary chain on its left.
    UInt32 q = pos;
    do {
      if (!q) return true;
      --q;
    } while (Chains[Cur[q]].PrevLeftRegion == Chains[Cur[q]].PrevRightRegion);
    const Chain& b = Chains[Cur[q]];
    if (b.PieceCount != 1) return true;
    left = b.Pieces[0];
  }
  UInt32 v;
  if (!T->NewVertex(c.SegX, y, &v)) return false;
  if (left != kNoNode && !T->AppendNode(left, v, false)) return false;
  if (c.RightRegion && !T->AppendNode(c.Pieces[0], v, true)) return false;
  c.Flags &= UInt16(~kChainPoint);
  *doneOut = true;
  return true;
}

// The row of two neighbouring chains that start at one point outside the
// fill (a new piece, the vertex its first node, kept by the left chain) or
// end at one point closing a region (its piece takes the vertex), nothing
// else changing: what the windows would do.
bool Tessellator::SweepState::EmitPair(float y, UInt32 pos, bool* doneOut) {
  *doneOut = false;
  const UInt32 i1 = Cur[pos], i2 = Cur[pos + 1];
  Chain& c1 = Chains[i1];
  Chain& c2 = Chains[i2];
  if (PrevChain(pos) != i1 || PrevChain(pos + 1) != i2) return true;
  const UInt16 start = kChainPoint | kChainBoundary, end = kChainPoint | kChainFinished;
  UInt32 v;
  if (c1.Flags == start && c2.Flags == start) {
    if (c1.PrevLeftRegion | c1.PrevRightRegion | c2.PrevLeftRegion | c2.PrevRightRegion) return true;
    if (c1.LeftRegion || !c1.RightRegion || c2.LeftRegion != c1.RightRegion || c2.RightRegion) return true;
    if (c1.SegX != c2.SegX || c1.SegY != y || c2.SegY != y) return true;
    if (!PoolLeft) {
      PoolAt = AllocArray<UInt32>(Arena, 4096);
      if (!PoolAt) return Fail();
      PoolLeft = 4096;
    }
    if (!T->NewVertex(c1.SegX, y, &v)) return false;
    Piece* piece = T->mPieces.PushBack();
    if (!piece) return Fail();
    *piece = Piece{c1.RightRegion, kNoNode, kNoNode, 0, 0, 0, 0, kNoNode};
    const UInt32 q = T->mPieces.GetSize() - 1;
    if (!T->AppendNode(q, v, true)) return false;
    *PoolAt = q;
    c1.Pieces = PoolAt++;
    --PoolLeft;
    c1.PieceCount = 1;
    c2.PieceCount = 0;
  } else if (c1.Flags == end && c2.Flags == end) {
    if (c1.PrevLeftRegion || !c1.PrevRightRegion || c2.PrevLeftRegion != c1.PrevRightRegion ||
        c2.PrevRightRegion || c1.PieceCount != 1)
      return true;
    if (c1.EndX != c2.EndX || c1.EndY != y || c2.EndY != y) return true;
    if (!T->NewVertex(c1.EndX, y, &v) || !T->AppendNode(c1.Pieces[0], v, true)) return false;
  } else {
    return true;
  }
  c1.PrevLeftRegion = c1.LeftRegion;
  c1.PrevRightRegion = c1.RightRegion;
  c2.PrevLeftRegion = c2.LeftRegion;
  c2.PrevRightRegion = c2.RightRegion;
  c1.Flags &= UInt16(~kChainPoint);
  c2.Flags &= UInt16(~kChainPoint);
  *doneOut = true;
  return true;
}

// Emits the row at y between the previous row and the current list Cur:
// the seeded positions and the runs their region styles change, each
// widened left to a boundary chain that passes unchanged. Then the current
// row becomes the previous one.
bool Tessellator::SweepState::Emit(float y) {
  if (!Count) return true;
  if (FullRows) {
    RegionsOfList();
    WindowCount = 1;
    Windows[0] = Window{0, Count - 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, true};
  } else if (OneStyle) {
    RegionsOfRuns();
    // The check is a pass over the whole row: every row of short lists,
    // one row in 64 of long ones, so test builds stay linear in the rows'
    // changes as the sweep is.
    AMB_ASSERT((Count > kFullCheckChains && (Emission & 63) != 0) || CheckRegions());
    if (WindowCount == 1 && Windows[0].Hi - Windows[0].Lo <= 1) {
      bool done;
      if (!(Windows[0].Lo == Windows[0].Hi ? EmitBend(y, Windows[0].Lo, &done) : EmitPair(y, Windows[0].Lo, &done)))
        return false;
      if (done) return true;
    }
  } else {
    RegionsOfList();
    SortSeeds();
    WindowCount = 0;
    for (UInt32 k = 0; k < SeedCount; ++k) {
      if (WindowCount && Windows[WindowCount - 1].Hi + 1 == Seeds[k]) {
        Windows[WindowCount - 1].Hi = Seeds[k];
        continue;
      }
      Windows[WindowCount++] = Window{Seeds[k], Seeds[k], 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, true};
    }
  }
  // The runs' chains all take their row: regions on the previous row,
  // flags 8 and 0x10 cleared.
  const UInt32 runCount = WindowCount;
  auto settle = [&]() {
    for (UInt32 k = 0; k < runCount; ++k)
      for (UInt32 pos = Windows[k].Lo; pos <= Windows[k].Hi; ++pos) {
        Chain& c = Chains[Cur[pos]];
        c.PrevLeftRegion = c.LeftRegion;
        c.PrevRightRegion = c.RightRegion;
        c.Flags &= UInt16(~(kChainPoint | kChainCrossed));
      }
  };
  // Windows: runs without a boundary chain in either row change nothing;
  // the others start at a passing boundary chain (or the list's start),
  // merging with the window before when they reach it.
  UInt32 windowCount = 0;
  Window* windows = Windows + runCount;
  for (UInt32 k = 0; k < runCount; ++k) {
    Window run = Windows[k];
    bool involved = FullRows;
    for (UInt32 pos = run.Lo; pos <= run.Hi && !involved; ++pos) {
      const Chain& p = Chains[PrevChain(pos)];
      const Chain& c = Chains[Cur[pos]];
      involved = p.PrevLeftRegion != p.PrevRightRegion || (!(c.Flags & kChainFinished) && c.LeftRegion != c.RightRegion);
    }
    if (!involved) continue;
    UInt32 lo = run.Lo;
    bool merged = false;
    while (lo > 0) {
      const UInt32 q = lo - 1;
      if (windowCount && q <= windows[windowCount - 1].Hi) {
        merged = true;
        break;
      }
      const UInt32 index = Cur[q];
      const Chain& c = Chains[index];
      --lo;
      if (PrevChain(q) == index && !IsSeed(q) && c.PrevLeftRegion != c.PrevRightRegion) break;
    }
    if (merged)
      windows[windowCount - 1].Hi = run.Hi;
    else
      windows[windowCount++] = Window{lo, run.Hi, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, true};
  }
  // Prepare every window before changing anything; a window whose vertex
  // xs come within reach of the one before joins it, so that no vertex is
  // shared across windows.
  UInt32 a = 0, b = 0, items = 0, slots = 0;
  UInt32 prepared = 0;
  SInt32 lastWithX = -1;
  for (UInt32 k = 0; k < windowCount; ++k) {
    Window* w = &windows[prepared];
    *w = windows[k];
    w->A = a;
    w->B = b;
    w->Items = items;
    w->Slots = slots;
    if (!Prepare(w, y, false)) return false;
    if (lastWithX >= 0 && w->NSlots &&
        w->MinX <= windows[lastWithX].MaxX + Max(w->MaxTolerance, windows[lastWithX].MaxTolerance)) {
      // Join from the last window with vertices.
      Window* into = &windows[lastWithX];
      into->Hi = w->Hi;
      prepared = UInt32(lastWithX);
      a = into->A;
      b = into->B;
      items = into->Items;
      slots = into->Slots;
      if (!Prepare(into, y, false)) return false;
      w = into;
    }
    if (w->NSlots) lastWithX = SInt32(prepared);
    a = w->A + w->NA;
    b = w->B + w->NB;
    items = w->Items + w->NItems;
    slots = w->Slots + w->NSlots;
    ++prepared;
  }
  windowCount = prepared;
  bool consistent = true;
  for (UInt32 k = 0; k < windowCount && consistent; ++k) consistent = windows[k].Consistent;
  if (!consistent) {
    // The fallback when the lists do not pair their unmarked chains in
    // order: the whole row, every chain with a vertex.
    windowCount = 1;
    windows[0] = Window{0, Count - 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, true};
    if (!Prepare(&windows[0], y, true)) return false;
    AMB_ASSERT(windows[0].Consistent);
  }
  for (UInt32 k = 0; k < windowCount; ++k)
    if (!Commit(windows[k], y)) return false;
  settle();
  return true;
}

// Tessellator - Beams

// From row y to yNext: the crossings, the rows they make, and the active
// list in order for the next row.
bool Tessellator::SweepState::RunBeam(float y, float yNext) {
  NewEmission();
  const bool inOrder = BuildRow(y, yNext);
  Work += ActiveCount;
  if (Work > T->mMaxSweepWork) return T->Refuse();
  // The exchanges of the last beam's final group, made at this row: the
  // previous row has those chains the other way round.
  PrevBase = Active;
  for (UInt32 k = 0; k < CarriedCount; ++k) Chains[Carried[k]].PrevPosition = Chains[Carried[k]].RowPosition;
  for (UInt32 k = CarriedCount; k >= 2; k -= 2) {
    Chain& ca = Chains[Carried[k - 2]];
    Chain& cb = Chains[Carried[k - 1]];
    const UInt32 pa = ca.PrevPosition, pb = cb.PrevPosition;
    const UInt32 va = PrevChain(pa), vb = PrevChain(pb);
    PrevStamp[pa] = PrevStamp[pb] = Emission;
    PrevAt[pa] = vb;
    PrevAt[pb] = va;
    ca.PrevPosition = pb;
    cb.PrevPosition = pa;
    for (UInt32 q = Min(pa, pb); q <= Max(pa, pb); ++q) Seed(q);
  }
  CarriedCount = 0;
  if (inOrder) {
    Cur = Active;
    Count = ActiveCount;
    return Emit(y);
  }
  if (!FindCrossings(y, yNext)) return false;
  Work += UInt64(CrossingCount) * kCrossingWork;
  if (Work > T->mMaxSweepWork) return T->Refuse();
  // The row at y with the crossings on it.
  Cur = Snapshot;
  Count = SnapshotCount;
  DeferredCount = 0;
  UInt32 k = 0;
  for (; k < CrossingCount && Crossings[k].Y <= y; ++k)
    if (!TryApply(k, false)) Deferred[DeferredCount++] = k;
  if (!ApplyDeferred(false) || !Emit(y)) return false;
  CarriedCount = 0;
  // Each further group of equal y: applied, then its row. The finished
  // chains stay in the snapshot, in no row (no regions since the row at
  // y), and leave the active list on the next row.
  PrevBase = Snapshot;
  Count = SnapshotCount;
  while (k < CrossingCount) {
    const float yc = Crossings[k].Y;
    NewEmission();
    CarriedCount = 0;
    for (; k < CrossingCount && Crossings[k].Y == yc; ++k) {
      if (!TryApply(k, false))
        Deferred[DeferredCount++] = k;
      else if (!ApplyDeferred(false))
        return false;
    }
    if (T->mFailed) return false;
    const bool last = k == CrossingCount;
    if (last && !ApplyDeferred(true)) return false;
    // A last group on the next row is that row's: its exchanges stand in
    // the active list and the next emission undoes them in its previous
    // row.
    if (last && yc >= yNext) break;
    CarriedCount = 0;
    if (!Emit(yc)) return false;
  }
#if defined(VYX_DEBUG_CHECKS)
  for (UInt32 p = 0, q = 0; p < SnapshotCount; ++p)
    if (!(Chains[Snapshot[p]].Flags & kChainFinished)) AMB_ASSERT(q < SortedCount && Snapshot[p] == Sorted[q++].Chain);
#endif
  // The snapshot now holds the sorted order; it becomes the active list.
  UInt32* t = Active;
  Active = Snapshot;
  Snapshot = t;
  ActiveCount = SnapshotCount;
  return true;
}

void Tessellator::SetFullRowEmission(bool full) { mFullRowEmission = full; }

bool Tessellator::RunSweep() {
  const UInt32 pointCount = mPoints.GetSize();
  if (!pointCount || mPaths.IsEmpty()) return true;
  PageArena* arena = mpWork;
  PagedArray<PointF>& pts = mPoints;

  // Rows: sort the points by y and merge near-equal values onto the
  // smallest of them.
  struct PointKey {
    float Y;
    UInt32 Index;
  };
  PointKey* order = AllocArray<PointKey>(arena, pointCount);
  float* rows = AllocArray<float>(arena, pointCount);
  if (!order || !rows) return Fail();
  for (UInt32 i = 0; i < pointCount; ++i) order[i] = PointKey{pts[i].y, i};
  Alg::QuickSort(order, pointCount, [](const PointKey& a, const PointKey& b) { return a.Y < b.Y; });
  UInt32 rowCount = 0;
  {
    float lastY = -1e30f;
    bool first = true;
    for (UInt32 i = 0; i < pointCount; ++i) {
      float& y = pts[order[i].Index].y;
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
  UInt32 chainCount = 0, segmentCount = 0;
  forEachRun([&](UInt32 top, UInt32 bottom, bool, const Path&) {
    ++chainCount;
    segmentCount += top < bottom ? bottom - top : top - bottom;
  });
  if (!chainCount) return true;
  SweepState st;
  memset(&st, 0, sizeof st);
  st.T = this;
  st.Arena = arena;
  st.Points = &mPoints;
  st.OneStyle = mMaxStyle <= 1;
  st.FullRows = mFullRowEmission;
  const UPInt n = chainCount;
  const UPInt styleCount = UPInt(mMaxStyle) + 1;
  // One block for the arrays of the sweep, each aligned for its items (the
  // chains to a cache line); the first pass measures it.
  constexpr UPInt kBlockAlign = alignof(Chain);
  UInt8* block = nullptr;
  UPInt blockBytes = 0;
  auto carve = [&](auto** out, UPInt count) {
    typedef typename std::remove_reference<decltype(**out)>::type T;
    blockBytes = AlignUp(blockBytes, alignof(T) < 8 ? 8 : alignof(T));
    *out = block ? reinterpret_cast<T*>(block + blockBytes) : nullptr;
    blockBytes += sizeof(T) * (count ? count : 1);
  };
  for (int pass = 0; pass < 2; ++pass) {
    if (pass) {
      block = static_cast<UInt8*>(arena->Alloc(blockBytes + kBlockAlign));
      if (!block) return Fail();
      block += AlignUp(UPInt(block), kBlockAlign) - UPInt(block);
      blockBytes = 0;
    }
    carve(&st.Chains, n);
    carve(&st.Segments, segmentCount);
    carve(&st.Sorted, n);
    UInt32** perChain[] = {&st.StartOrder, &st.Active,    &st.Build,  &st.Snapshot,
                           &st.Positions,  &st.PositionStamp, &st.Seeds, &st.SeedStamp, &st.PrevAt, &st.PrevStamp};
    for (UInt32** list : perChain) carve(list, n);
    carve(&st.Windows, 2 * n + 2);
    carve(&st.ListA, n);
    carve(&st.ListB, n);
    carve(&st.Items, 3 * n + 1);
    carve(&st.Candidates, 2 * n);
    carve(&st.RowX, 2 * n);
    carve(&st.RowVertices, 2 * n);
    carve(&st.Styles.Counters, styleCount);
    carve(&st.Styles.Members, styleCount);
    carve(&st.Styles.Where, styleCount);
  }
  memset(st.Styles.Counters, 0, sizeof(SInt32) * styleCount);
  memset(st.SeedStamp, 0, sizeof(UInt32) * n);
  memset(st.PrevStamp, 0, sizeof(UInt32) * n);
  memset(st.PositionStamp, 0, sizeof(UInt32) * n);
  st.Emission = 1;
  UInt32 segment = 0;
  forEachRun([&](UInt32 top, UInt32 bottom, bool down, const Path& path) {
    Chain& c = st.Chains[st.ChainCount++];
    c.Direction = down ? 1 : -1;
    c.Flags = 0;
    c.PrevLeftRegion = c.LeftRegion = c.PrevRightRegion = c.RightRegion = 0;
    c.RowPosition = c.PrevPosition = 0;
    c.Winding = 0;
    c.Pieces = nullptr;
    c.PieceCount = 0;
    c.StampA = c.StampB = c.PosB = c.StampV = c.Slot = 0;  // stamps start above 0
    c.Segment = segment;
    for (UInt32 i = top; i != bottom; i = UInt32(SInt32(i) + c.Direction)) {
      const PointF& a = pts[i];
      const PointF& b = pts[UInt32(SInt32(i) + c.Direction)];
      st.Segments[segment++] = Segment{i, float((double(b.x) - a.x) / (double(b.y) - a.y))};
    }
    c.LastSegment = segment - 1;
    c.YTop = pts[top].y;
    c.XCur = pts[top].x;
    c.XNext = st.Segments[c.Segment].Slope;
    st.EnterSegment(c);
    c.LeftStyle = UInt16(path.LeftStyle);
    c.RightStyle = UInt16(path.RightStyle);
    c.SnapshotPosition = -1;
  });
  AMB_ASSERT(st.ChainCount == chainCount && segment == segmentCount);
  for (UInt32 i = 0; i < chainCount; ++i) st.StartOrder[i] = i;
  Alg::QuickSort(st.StartOrder, chainCount, [&](UInt32 a, UInt32 b) {
    const Chain &ca = st.Chains[a], &cb = st.Chains[b];
    if (ca.YTop != cb.YTop) return ca.YTop < cb.YTop;
    if (ca.XCur != cb.XCur) return ca.XCur < cb.XCur;
    return ca.XNext < cb.XNext;
  });

  for (UInt32 r = 0; r < rowCount; ++r) {
    const float y = rows[r];
    const float yNext = r + 1 < rowCount ? rows[r + 1] : y;
    if (!st.RunBeam(y, yNext)) return false;
  }
  return !mFailed;
}

}  // namespace Render
}  // namespace Ambrel
