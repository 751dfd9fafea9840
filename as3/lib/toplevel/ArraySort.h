// Array's sort and sortOn: the native members the Array class lists for
// them. Both sort counted copies of the elements, so a compare function,
// a field getter or a conversion that changes the array while the sort
// runs only changes what the sort writes over.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_ARRAYSORT_H
#define AMBREL_AS3_LIB_TOPLEVEL_ARRAYSORT_H

#include <utility>

#include "as3/vm/NativeRecords.h"
#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

// sort((compare function or options), options): this Array, a new Array
// of indices (RETURNINDEXEDARRAY) or 0 (UNIQUESORT found equal
// elements).
void ArraySortThunk(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result,
                    UInt32 argc, Value* argv);
// sortOn(names, options): the same results, elements ordered by fields.
void ArraySortOnThunk(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result,
                      UInt32 argc, Value* argv);

// A sort's comparator function, held (counted) for the sort, its call
// prepared once.
class SortComparator {
 public:
  SortComparator(VirtualMachine* vm, const Value& function);
  SortComparator(const SortComparator&) = delete;
  SortComparator& operator=(const SortComparator&) = delete;
  // The function's result for (a, b), called with this undefined, reduced
  // to -1 or 1: negative numbers and -0 give -1, anything else (NaN, +0)
  // 1. 0 when the call raised, the result had no number, or an exception
  // was already pending (then nothing is called).
  int Compare(VirtualMachine* vm, const Value& a, const Value& b) const;
  // The sign of the function's result for (a, b) as a Number: -1, 0 or
  // 1 (+0 and -0 give 0), NaN for NaN. 0 when the call raised, the result
  // had no number or an exception was already pending (then nothing is
  // called).
  double Order(VirtualMachine* vm, const Value& a, const Value& b) const;

 private:
  // Calls the function; false when it raised or nothing was called. An int
  // result stays in result, any other is converted into number.
  bool CallForNumber(VirtualMachine* vm, const Value& a, const Value& b, CountedValue* result, double* number) const;

  CountedValue mFunction;
  VirtualMachine::RepeatedCall mCall;
};
// MemoryError kError_OutOfMemory raised; false, for the sorts' failure returns.
bool FailOutOfMemory(VirtualMachine* vm);

// The sort kernel of Array's sort and sortOn, ordering items by a
// three-way compare(a, b): below 0, 0 or above 0, or NaN for a pair
// ordered neither way (both scans stop at it). The middle item is the
// pivot; the scans pass over items equal to it from both sides, so equal
// items may end between the two parts, where they stay. Ranges of 3 items
// or fewer are sorted by insertion (equal items keep their order); the
// larger part of a partition waits on an explicit stack, so its depth
// stays below log2 of the count + 1. Every scan is bounded by its range,
// so an inconsistent compare only leaves the items in some order, all
// still there.
template <typename Item, typename Compare>
void QuickSort(Item* items, SPInt begin, SPInt end, Compare compare) {
  using std::swap;
  constexpr SPInt kInsertionSortMax = 3;
  struct Range {
    SPInt Lo, Hi;
  };
  Range stack[sizeof(SPInt) * 8 + 1];
  UPInt depth = 0;
  SPInt lo = begin, hi = end;
  for (;;) {
    while (hi - lo > kInsertionSortMax) {
      swap(items[lo], items[lo + (hi - lo) / 2]);
      SPInt i = lo + 1, j = hi - 1;
      for (;;) {
        while (i < hi && compare(items[i], items[lo]) <= 0) ++i;
        while (j > lo && compare(items[j], items[lo]) >= 0) --j;
        if (j < i) break;
        swap(items[i], items[j]);
        ++i;
        --j;
      }
      // items[j] is not above the pivot (or j is lo); [j + 1, i) hold
      // items equal to it.
      swap(items[lo], items[j]);
      AMB_ASSERT(depth < sizeof(stack) / sizeof(stack[0]));
      if (hi - i < j - lo) {
        stack[depth++] = Range{lo, j};
        lo = i;
      } else {
        stack[depth++] = Range{i, hi};
        hi = j;
      }
    }
    for (SPInt p = lo + 1; p < hi; ++p) {
      for (SPInt q = p; q > lo && compare(items[q - 1], items[q]) > 0; --q) swap(items[q], items[q - 1]);
    }
    if (depth == 0) return;
    --depth;
    lo = stack[depth].Lo;
    hi = stack[depth].Hi;
  }
}

// The sort kernel of the Vector sort: median-of-three
// quicksort over [begin, end), ranges of 9 items or fewer by insertion,
// the larger part kept on an explicit stack. false when less proved
// inconsistent (a partition scan ran off its range); the items are then
// in some order, all still there.
template <typename Item, typename Less>
bool QuickSortChecked(Item* items, SPInt begin, SPInt end, Less less) {
  using std::swap;
  constexpr SPInt kInsertionSortMax = 9;
  if (end - begin < 2) return true;
  struct Range {
    SPInt Lo, Hi;
  };
  Range stack[sizeof(SPInt) * 8 + 1];
  UPInt depth = 0;
  SPInt lo = begin, hi = end;
  for (;;) {
    while (hi - lo > kInsertionSortMax) {
      swap(items[lo], items[lo + (hi - lo) / 2]);
      SPInt i = lo + 1, j = hi - 1;
      if (less(items[j], items[i])) swap(items[j], items[i]);
      if (less(items[lo], items[i])) swap(items[lo], items[i]);
      if (less(items[j], items[lo])) swap(items[j], items[lo]);
      const Item& pivot = items[lo];
      for (;;) {
        do {
          if (++i >= hi) return false;
        } while (less(items[i], pivot));
        do {
          if (--j < lo) return false;
        } while (less(pivot, items[j]));
        if (j < i) break;
        swap(items[i], items[j]);
      }
      swap(items[lo], items[j]);
      if (hi - i < j - lo) {
        stack[depth++] = Range{lo, j};
        lo = i;
      } else {
        stack[depth++] = Range{i, hi};
        hi = j;
      }
    }
    for (SPInt p = lo + 1; p < hi; ++p) {
      for (SPInt q = p; q > lo && less(items[q], items[q - 1]); --q) swap(items[q], items[q - 1]);
    }
    if (depth == 0) return true;
    --depth;
    lo = stack[depth].Lo;
    hi = stack[depth].Hi;
  }
}

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_ARRAYSORT_H
