// In-place sorts over random-access data: a pointer and a count, or a
// kernel array. QuickSort partitions around the median of the first,
// middle and last item, finishes ranges of 9 items or fewer by insertion
// sort, and keeps the larger part on an explicit stack while it works on
// the smaller, so the stack stays below log2(count) + 1 entries; it is not
// stable. InsertionSort and MergeSort keep equal items in their order;
// MergeSort (bottom-up, runs of 16 by insertion sort) takes O(n log n) with
// a scratch buffer of count items from the caller. less(a, b) answers
// whether a sorts before b; a less that is not a strict weak order gives
// some order but never reads outside the data. Items are exchanged with
// swap, found by argument-dependent lookup.
#ifndef AMBREL_KERNEL_SORT_H
#define AMBREL_KERNEL_SORT_H

#include "kernel/Array.h"

#include <utility>

namespace Ambrel {
namespace Alg {

template <typename T>
struct OperatorLess {
  bool operator()(const T& a, const T& b) const { return a < b; }
};

template <typename T, typename Less>
void InsertionSort(T* data, UPInt count, Less less) {
  for (UPInt i = 1; i < count; ++i) {
    if (!less(data[i], data[i - 1])) continue;
    T item(std::move(data[i]));
    UPInt j = i;
    do {
      data[j] = std::move(data[j - 1]);
      --j;
    } while (j > 0 && less(item, data[j - 1]));
    data[j] = std::move(item);
  }
}

template <typename T, typename Less>
void QuickSort(T* data, UPInt count, Less less) {
  using std::swap;
  constexpr UPInt kInsertionSortMax = 9;
  struct Span {
    UPInt Lo, Hi;  // inclusive
  };
  Span stack[sizeof(UPInt) * 8];
  UPInt depth = 0;
  if (count < 2) return;
  UPInt lo = 0, hi = count - 1;
  for (;;) {
    while (hi - lo >= kInsertionSortMax) {
      UPInt mid = lo + (hi - lo) / 2;
      if (less(data[mid], data[lo])) swap(data[mid], data[lo]);
      if (less(data[hi], data[mid])) {
        swap(data[hi], data[mid]);
        if (less(data[mid], data[lo])) swap(data[mid], data[lo]);
      }
      // data[lo] <= pivot <= data[hi] stop the scans; the bounds keep a
      // broken less inside the range too.
      swap(data[mid], data[lo + 1]);
      UPInt i = lo + 1, j = hi;
      for (;;) {
        do {
          ++i;
        } while (i < hi && less(data[i], data[lo + 1]));
        do {
          --j;
        } while (j > lo + 1 && less(data[lo + 1], data[j]));
        if (i >= j) break;
        swap(data[i], data[j]);
      }
      swap(data[lo + 1], data[j]);
      // The pivot rests at j. A side of one item is done; of 10 items at
      // least one side has more.
      if (j <= lo + 1) {
        lo = j + 1;
        continue;
      }
      if (j + 1 >= hi) {
        hi = j - 1;
        continue;
      }
      // Continue with the smaller side; the larger one waits.
      if (j - lo < hi - j) {
        stack[depth++] = Span{j + 1, hi};
        hi = j - 1;
      } else {
        stack[depth++] = Span{lo, j - 1};
        lo = j + 1;
      }
    }
    if (hi > lo) InsertionSort(data + lo, hi - lo + 1, less);
    if (depth == 0) return;
    --depth;
    lo = stack[depth].Lo;
    hi = stack[depth].Hi;
  }
}

// data and scratch hold count items each; the sorted items end in data.
template <typename T, typename Less>
void MergeSort(T* data, T* scratch, UPInt count, Less less) {
  constexpr UPInt kRun = 16;
  for (UPInt lo = 0; lo < count; lo += kRun) InsertionSort(data + lo, count - lo < kRun ? count - lo : kRun, less);
  T* from = data;
  T* to = scratch;
  for (UPInt width = kRun; width < count; width *= 2) {
    for (UPInt lo = 0; lo < count; lo += 2 * width) {
      const UPInt mid = lo + width < count ? lo + width : count;
      const UPInt hi = mid + width < count ? mid + width : count;
      UPInt i = lo, j = mid, k = lo;
      // A right item goes first only when strictly less: equal items keep
      // their order.
      while (i < mid && j < hi) to[k++] = less(from[j], from[i]) ? std::move(from[j++]) : std::move(from[i++]);
      while (i < mid) to[k++] = std::move(from[i++]);
      while (j < hi) to[k++] = std::move(from[j++]);
    }
    T* t = from;
    from = to;
    to = t;
  }
  if (from != data)
    for (UPInt i = 0; i < count; ++i) data[i] = std::move(from[i]);
}

template <typename T>
void InsertionSort(T* data, UPInt count) {
  InsertionSort(data, count, OperatorLess<T>());
}
template <typename T>
void QuickSort(T* data, UPInt count) {
  QuickSort(data, count, OperatorLess<T>());
}

template <typename T, typename P, typename Less>
void InsertionSort(ArrayBase<T, P>& array, Less less) {
  InsertionSort(array.GetDataPtr(), array.GetSize(), less);
}
template <typename T, typename P>
void InsertionSort(ArrayBase<T, P>& array) {
  InsertionSort(array.GetDataPtr(), array.GetSize(), OperatorLess<T>());
}
template <typename T, typename P, typename Less>
void QuickSort(ArrayBase<T, P>& array, Less less) {
  QuickSort(array.GetDataPtr(), array.GetSize(), less);
}
template <typename T, typename P>
void QuickSort(ArrayBase<T, P>& array) {
  QuickSort(array.GetDataPtr(), array.GetSize(), OperatorLess<T>());
}

}  // namespace Alg
}  // namespace Ambrel

#endif  // AMBREL_KERNEL_SORT_H
