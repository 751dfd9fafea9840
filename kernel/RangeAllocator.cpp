/*
 * Keeps free space as a sorted array of half-open ranges, which Alloc and AllocAt cut down and
 * Free grows. Free and AllocAt find their place through UpperBound, whose result is also the index
 * where an insertion keeps the order. Bounds are 64-bit, so adding a size to an address cannot
 * wrap.
 */
#include "kernel/RangeAllocator.h"

namespace Ambrel {

namespace {

constexpr UInt64 kSpaceEnd = UInt64(1) << 32;

// The single range [0, 2^32) holds one unit more than a UInt32 can express, so it counts as
// 0xFFFFFFFF.
UInt32 Saturate(UInt64 units) { return units > 0xFFFFFFFFu ? 0xFFFFFFFFu : UInt32(units); }

}  // namespace

void RangeAllocator::Init(Heap* heap) {
  mRanges.Clear();
  mRanges.GetHeapPolicy().mpHeap = heap;
}

UPInt RangeAllocator::UpperBound(UInt64 address) const {
  UPInt lo = 0, hi = mRanges.GetSize();
  // Ranges below lo start at or before address; those from hi on start after it.
  while (lo < hi) {
    UPInt mid = lo + (hi - lo) / 2;
    if (mRanges[mid].Start <= address) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

UInt32 RangeAllocator::Alloc(UInt32 size) {
  if (size == 0) return kInvalidAddress;
  UPInt best = UPInt(-1);
  UInt64 bestSize = 0;
  const Range* ranges = mRanges.GetDataPtr();
  for (UPInt i = 0, n = mRanges.GetSize(); i < n; ++i) {
    UInt64 rangeSize = ranges[i].End - ranges[i].Start;
    if (rangeSize < size || (best != UPInt(-1) && rangeSize >= bestSize)) continue;
    // Such a range can only be the last unit, [0xFFFFFFFF, 2^32), whose address would read as
    // failure.
    if (ranges[i].Start == kInvalidAddress) continue;
    best = i;
    bestSize = rangeSize;
    if (rangeSize == size) break;
  }
  if (best == UPInt(-1)) return kInvalidAddress;
  Range& r = mRanges[best];
  UInt32 address = UInt32(r.Start);
  r.Start += size;
  if (r.Start == r.End) mRanges.RemoveAt(best);
  return address;
}

UInt32 RangeAllocator::Free(UInt32 address, UInt32 size) {
  if (size == 0) return 0;
  UInt64 start = address, end = start + size;
  if (end > kSpaceEnd) {
    AMB_ASSERT(!"range passes the end of the address space");
    return 0;
  }
  UPInt next = UpperBound(start);
  Range* prev = next > 0 ? &mRanges[next - 1] : nullptr;
  // prev starts at or before start, so its end alone decides; the next range starts after start,
  // so its start does.
  bool overlapsPrev = prev && prev->End > start;
  bool overlapsNext = next < mRanges.GetSize() && mRanges[next].Start < end;
  if (overlapsPrev || overlapsNext) {
    AMB_ASSERT(!"freed range overlaps a free range");
    return 0;
  }
  bool joinPrev = prev && prev->End == start;
  bool joinNext = next < mRanges.GetSize() && mRanges[next].Start == end;
  // Freeing [16, 32) between [0, 16) and [32, 48) leaves [0, 48) and answers 48.
  if (joinPrev && joinNext) {
    prev->End = mRanges[next].End;
    UInt64 merged = prev->End - prev->Start;
    mRanges.RemoveAt(next);
    return Saturate(merged);
  }
  if (joinPrev) {
    prev->End = end;
    return Saturate(prev->End - prev->Start);
  }
  if (joinNext) {
    mRanges[next].Start = start;
    return Saturate(mRanges[next].End - start);
  }
  if (!mRanges.InsertAt(next, Range{start, end})) return 0;
  return size;
}

bool RangeAllocator::AllocAt(UInt32 address, UInt32 size) {
  if (size == 0) return true;
  UInt64 start = address, end = start + size;
  UPInt i = UpperBound(start);
  if (i == 0) return false;
  Range& r = mRanges[i - 1];
  if (end > r.End) return false;
  if (r.Start == start && r.End == end) {
    mRanges.RemoveAt(i - 1);
  } else if (r.Start == start) {
    r.Start = end;
  } else if (r.End == end) {
    r.End = start;
  } else {
    // Taking [16, 32) from [0, 64) inserts [32, 64) first and then cuts the range to [0, 16), so a
    // failed insertion leaves it whole.
    Range tail = {end, r.End};
    if (!mRanges.InsertAt(i, tail)) return false;
    // The insertion may have moved the array.
    mRanges[i - 1].End = start;
  }
  return true;
}

UInt32 RangeAllocator::GetFreeUnits() const {
  UInt64 total = 0;
  for (const Range& r : mRanges) total += r.End - r.Start;
  return Saturate(total);
}

}  // namespace Ambrel
