/*
 * Sorts a span of a candidate list by sorting small keys first and moving the object references
 * afterwards. SortCandidates fills one key per object with a tab index or a stage rectangle,
 * SortFocusKeys orders the keys, and each key's Index then tells which reference belongs in which
 * slot. Both allocations come before the first reference moves, so a failed one leaves the list as
 * it was.
 */
#include "movie/display/FocusCandidates.h"

namespace Ambrel {
namespace Vyx {

namespace {

// A pixel: rows whose edges are closer share the row.
constexpr float kRowToleranceTwips = 20.0f;
constexpr UPInt kInsertionSortBelow = 10;
// Each pushed range is at least twice the size of the one worked on
// next, so a 64-bit size needs no more entries.
constexpr UPInt kMaxStack = 64;

struct TabIndexLess {
  bool operator()(const FocusSortKey& a, const FocusSortKey& b) const { return a.TabIndex < b.TabIndex; }
};
struct ReadingLess {
  bool operator()(const FocusSortKey& a, const FocusSortKey& b) const {
    return IsBeforeInReadingOrder(a.Rect, b.Rect);
  }
};

template <typename T>
void Swap(T* a, T* b) {
  T t = *a;
  *a = *b;
  *b = t;
}

template <typename T, typename Less>
void InsertionSort(T* data, UPInt lo, UPInt hi, Less less) {
  // The elements before i are already in order. With 3 5 4 and i at the 4, the 5 moves up one slot
  // and the 4 lands between them.
  for (UPInt i = lo + 1; i < hi; ++i) {
    const T x = data[i];
    UPInt j = i;
    for (; j > lo && less(x, data[j - 1]); --j) data[j] = data[j - 1];
    data[j] = x;
  }
}

// The reading order is not transitive across rows, so no step may rely
// on a sentinel: every scan is bounded by the range.
template <typename T, typename Less>
void QuickSort(T* data, UPInt count, Less less) {
  struct Range {
    UPInt Lo, Hi;
  };
  Range stack[kMaxStack];
  UPInt depth = 0;
  stack[depth++] = {0, count};
  while (depth) {
    Range r = stack[--depth];
    for (;;) {
      const UPInt n = r.Hi - r.Lo;
      if (n < 2) break;
      if (n < kInsertionSortBelow) {
        InsertionSort(data, r.Lo, r.Hi, less);
        break;
      }
      const UPInt lo = r.Lo, mid = r.Lo + n / 2, last = r.Hi - 1;
      if (less(data[mid], data[lo])) Swap(&data[mid], &data[lo]);
      if (less(data[last], data[mid])) Swap(&data[last], &data[mid]);
      if (less(data[mid], data[lo])) Swap(&data[mid], &data[lo]);
      Swap(&data[lo], &data[mid]);  // the median is the pivot, kept at lo
      // Elements equal to the pivot stop both scans and are swapped, so a long run of equal tab
      // indexes splits near its middle and not at one end.
      UPInt i = lo + 1, j = last;
      for (;;) {
        while (i <= j && less(data[i], data[lo])) ++i;
        while (i <= j && less(data[lo], data[j])) --j;
        if (i >= j) break;
        Swap(&data[i], &data[j]);
        ++i;
        --j;
      }
      // The scans leave j between lo and last, so the pivot has a valid slot even when nothing
      // sorts before it. Both new ranges leave that slot out, so they shrink on every pass and the
      // loop ends even under an inconsistent order.
      Swap(&data[lo], &data[j]);
      Range left = {lo, j}, right = {j + 1, r.Hi};
      const bool leftSmaller = left.Hi - left.Lo < right.Hi - right.Lo;
      AMB_ASSERT(depth < kMaxStack);
      stack[depth++] = leftSmaller ? right : left;
      r = leftSmaller ? left : right;
    }
  }
}

void SortCandidates(ArrayDH<Ptr<InteractiveObject>>* objects, UPInt first, UPInt end, bool byTabIndex) {
  // first >= end is tested before the subtraction, which would wrap round in unsigned arithmetic.
  if (!objects || end > objects->GetSize() || first >= end || end - first < 2) return;
  ArrayDH<FocusSortKey> keys;
  keys.GetHeapPolicy().mpHeap = objects->GetHeapPolicy().mpHeap;
  if (!keys.Resize(end - first)) return;
  for (UPInt i = first; i < end; ++i) {
    FocusSortKey& key = keys[i - first];
    InteractiveObject* o = (*objects)[i].Get();
    key.Index = i;
    // A null entry keeps its default key, so it still takes part in the sort and its slot is
    // refilled like the others.
    if (!o) continue;
    if (byTabIndex) key.TabIndex = o->GetTabIndex();
    else key.Rect = GetFocusRectOnStage(o);
  }
  SortFocusKeys(keys.GetDataPtr(), keys.GetSize(), byTabIndex);
  // The references move: each one is detached once and adopted once.
  ArrayDH<InteractiveObject*> moved;
  moved.GetHeapPolicy().mpHeap = objects->GetHeapPolicy().mpHeap;
  if (!moved.Resize(end - first)) return;
  for (UPInt i = first; i < end; ++i) moved[i - first] = (*objects)[i].Detach();
  // Index counts from the start of the list, moved from first. With first 5, a leading key whose
  // Index is 7 puts moved[2] into slot 5.
  for (UPInt i = first; i < end; ++i)
    (*objects)[i] = Ptr<InteractiveObject>::Adopt(moved[keys[i - first].Index - first]);
}

}  // namespace

Render::RectF GetFocusRectOnStage(InteractiveObject* object) {
  Render::RectF local;
  object->GetFocusRect(&local);
  return object->GetLevelMatrix().TransformRectBounds(local);
}

bool IsBeforeInReadingOrder(const Render::RectF& a, const Render::RectF& b) {
  const float aMidY = (a.y1 + a.y2) * 0.5f, bMidY = (b.y1 + b.y2) * 0.5f;
  auto apart = [](float p, float q) { return p - q > kRowToleranceTwips || q - p > kRowToleranceTwips; };
  // Tops at 0, 15 and 30 with equal heights show why the order is not transitive: each
  // neighbouring pair shares a row, yet the outer two are apart. A difference of exactly 20 still
  // shares the row.
  if (apart(a.y1, b.y1) && apart(a.y2, b.y2) && apart(aMidY, bMidY)) return aMidY < bMidY;
  return (a.x1 + a.x2) * 0.5f < (b.x1 + b.x2) * 0.5f;
}

// Maps both rectangles anew on each call, whereas SortCandidates computes each one once per sort.
// Neither object may be null.
bool IsBeforeInReadingOrder(InteractiveObject* a, InteractiveObject* b) {
  return IsBeforeInReadingOrder(GetFocusRectOnStage(a), GetFocusRectOnStage(b));
}

void SortFocusKeys(FocusSortKey* keys, UPInt count, bool byTabIndex) {
  if (!keys || count < 2) return;
  if (byTabIndex) QuickSort(keys, count, TabIndexLess());
  else QuickSort(keys, count, ReadingLess());
}

void SortFocusCandidatesByTabIndex(ArrayDH<Ptr<InteractiveObject>>* objects, UPInt first, UPInt end) {
  SortCandidates(objects, first, end, true);
}

void SortFocusCandidatesByPosition(ArrayDH<Ptr<InteractiveObject>>* objects, UPInt first, UPInt end) {
  SortCandidates(objects, first, end, false);
}

}  // namespace Vyx
}  // namespace Ambrel
