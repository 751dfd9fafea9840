// Allocator of sub-ranges of one 32-bit address space, in the caller's
// units (a mesh cache hands out 16-byte units of its buffers).
//
// Free ranges are kept disjoint and never adjacent, ordered by address in
// one array in the heap given to Init; merging finds neighbours by binary
// search and Alloc takes the best fit by a scan, the lowest address among
// equal sizes. A range ends at most at 2^32. Results that count units
// saturate at 0xFFFFFFFF. The object is owned by its user and not
// thread-safe.
#ifndef AMBREL_KERNEL_RANGEALLOCATOR_H
#define AMBREL_KERNEL_RANGEALLOCATOR_H

#include "kernel/Array.h"
#include "kernel/Heap.h"

namespace Ambrel {

class RangeAllocator {
 public:
  static constexpr UInt32 kInvalidAddress = 0xFFFFFFFF;

  RangeAllocator() {}
  ~RangeAllocator() { Clear(); }

  // Empties the allocator; later range nodes come from heap.
  void Init(Heap* heap);

  // Makes [address, address + size) free; the same as Free.
  UInt32 AddRange(UInt32 address, UInt32 size) { return Free(address, size); }
  // Takes size units from the start of the smallest free range holding
  // them; kInvalidAddress when none does, for size 0, or when out of memory.
  // No allocation starts at kInvalidAddress, so the answer is unambiguous.
  UInt32 Alloc(UInt32 size);
  // Returns a range, merging it with the free ranges that touch it; answers
  // the size of the merged free range. 0 for size 0, and 0 with nothing
  // changed when the range overlaps a free one (a caller bug, asserted) or
  // passes 2^32, or when out of memory.
  UInt32 Free(UInt32 address, UInt32 size);
  // Removes exactly [address, address + size) from the free ranges; false
  // with nothing changed unless it lies inside one free range (or when out
  // of memory). Size 0 removes nothing and answers true.
  bool AllocAt(UInt32 address, UInt32 size);

  UInt32 GetFreeUnits() const;
  UPInt GetRangeCount() const { return mRanges.GetSize(); }
  // Forgets all ranges and frees their storage; the heap stays.
  void Clear() { mRanges.Clear(); }

 private:
  // [Start, End); End may be 2^32.
  struct Range {
    UInt64 Start;
    UInt64 End;
  };

  RangeAllocator(const RangeAllocator&) = delete;
  RangeAllocator& operator=(const RangeAllocator&) = delete;

  // Index of the first range starting after address (the size when none).
  UPInt UpperBound(UInt64 address) const;

  ArrayDH<Range> mRanges;
};

}  // namespace Ambrel

#endif  // AMBREL_KERNEL_RANGEALLOCATOR_H
