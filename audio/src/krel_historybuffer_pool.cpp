/*
 * Hands out sample rings from one block cut into equal slots, and falls back to the engine pool
 * when no long enough run of slots is free. The slot table is the only bookkeeping: alloc() writes
 * the run's length into each slot it covers, and free() uses these lengths to find where runs
 * start. owns() tells the two sources apart, so callers return every ring through the same free().
 * init() comes first, and rings should be returned before close().
 */
#include "audio/src/krel_historybuffer_pool.h"

#include <cstring>

namespace Krel {

namespace {
constexpr uint32_t kMemtypeHistory = 0x20;
}

KREL_RESULT HistoryBufferPool::init(int count, int channels) {
  if (count < 0 || channels < 0) {
    return KREL_ERR_INVALID_PARAM;
  }
  mSlotSize = kSlotSize;
  // Multiplied in 64 bits, so two large int arguments cannot overflow before the limit below is
  // checked.
  const int64_t slots = static_cast<int64_t>(count) * channels;
  // No block is made, so each later alloc() goes to the engine pool.
  if (slots == 0) {
    mSlotCount = 0;
    return KREL_OK;
  }
  // Allows at most 32767 slots: 32768 x 65536 is 0x80000000, one above the limit.
  if (slots * kSlotSize > 0x7FFFFFFF) {
    return KREL_ERR_INVALID_PARAM;
  }
  // Left uncleared, since alloc() zeroes a run each time it hands one out.
  mBlock = static_cast<uint8_t *>(KREL_Memory_Alloc(static_cast<uint32_t>(slots * kSlotSize)));
  if (!mBlock) {
    return KREL_ERR_MEMORY;
  }
  mSlots = static_cast<Slot *>(KREL_Memory_Calloc(static_cast<uint32_t>(slots * sizeof(Slot))));
  if (!mSlots) {
    KREL_Memory_Free(mBlock);
    mBlock = nullptr;
    return KREL_ERR_MEMORY;
  }
  mSlotCount = static_cast<int>(slots);
  for (int i = 0; i < mSlotCount; ++i) {
    mSlots[i].runLength = 0;
    mSlots[i].memory = mBlock + static_cast<size_t>(i) * kSlotSize;
  }
  KREL_ASSERT(checkInvariants());
  return KREL_OK;
}

KREL_RESULT HistoryBufferPool::close() {
  if (mSlots) {
    KREL_Memory_Free(mSlots);
    mSlots = nullptr;
  }
  if (mBlock) {
    KREL_Memory_Free(mBlock);
    mBlock = nullptr;
  }
  // With the count at 0, owns() no longer recognises block rings, and free() would pass one to the
  // engine pool.
  mSlotCount = 0;
  return KREL_OK;
}

KREL_RESULT HistoryBufferPool::alloc(float **ringOut, int channels) {
  if (!ringOut || channels < 1) {
    return KREL_ERR_INVALID_PARAM;
  }
  for (int b = 0; b < mSlotCount;) {
    int i = b;
    // Counts free slots from b, stopping at a used slot, at the block's end or once the run is
    // long enough.
    while (i < b + channels && i < mSlotCount && mSlots[i].runLength == 0) {
      ++i;
    }
    if (i == b + channels) {
      for (int s = b; s < i; ++s) {
        mSlots[s].runLength = channels;
      }
      std::memset(mSlots[b].memory, 0, static_cast<size_t>(channels) * kSlotSize);
      *ringOut = reinterpret_cast<float *>(mSlots[b].memory);
      KREL_ASSERT(checkInvariants());
      return KREL_OK;
    }
    // The scan reached the end of the block, so a later start would have even fewer slots left.
    if (i >= mSlotCount) {
      break;
    }
    // Slot i is in use, so a run starting anywhere from b to i would include it. With two
    // channels, slot 0 free and slot 1 used, the search goes on at slot 2.
    b = i + 1;
  }
  const uint64_t bytes = static_cast<uint64_t>(channels) * kSlotSize;
  // The size must fit 32 bits: 65535 channels still do, while 65536 need exactly 2^32 bytes and
  // fail without a request.
  void *memory = bytes <= 0xFFFFFFFFu ? KREL_Memory_Alloc(static_cast<uint32_t>(bytes)) : nullptr;
  if (!memory) {
    return KREL_ERR_MEMORY;
  }
  *ringOut = static_cast<float *>(memory);
  return KREL_OK;
}

KREL_RESULT HistoryBufferPool::free(float *ring) {
  if (!ring) {
    return KREL_OK;
  }
  if (!owns(ring)) {
    KREL_Memory_Free(ring);
    return KREL_OK;
  }
  const size_t offset = static_cast<size_t>(reinterpret_cast<uint8_t *>(ring) - mBlock);
  const int first = static_cast<int>(offset / kSlotSize);
  const int run = mSlots[first].runLength;
  if (run <= 0) {
    return KREL_OK;
  }
  // Only the start of a run frees it: a pointer into a run's middle, or a
  // run whose slots disagree, changes nothing.
  int start = 0;
  // Walks from run to run to learn where runs really start. With slots 0-1 one run, 2 free and 3-5
  // another, the walk visits 0, 2, 3 and 6; a pointer into slot 4 is passed over and rejected.
  while (start < first) {
    start += mSlots[start].runLength > 0 ? mSlots[start].runLength : 1;
  }
  if (start != first || first + run > mSlotCount) {
    return KREL_ERR_INTERNAL;
  }
  for (int s = first; s < first + run; ++s) {
    if (mSlots[s].runLength != run) {
      return KREL_ERR_INTERNAL;
    }
  }
  for (int s = first; s < first + run; ++s) {
    mSlots[s].runLength = 0;
  }
  KREL_ASSERT(checkInvariants());
  return KREL_OK;
}

bool HistoryBufferPool::owns(const void *pointer) const {
  if (!mBlock || mSlotCount == 0) {
    return false;
  }
  const uint8_t *p = static_cast<const uint8_t *>(pointer);
  // Ring starts are slot starts, so the range ends at the first byte of the last slot, inclusive.
  return p >= mSlots[0].memory && p <= mSlots[mSlotCount - 1].memory;
}

KREL_RESULT HistoryBufferPool::getMemoryUsedImpl(MemoryTracker *tracker) {
  if (mBlock) {
    MemoryTracker::add(tracker, 0, kMemtypeHistory, static_cast<uint32_t>(mSlotCount) * kSlotSize);
    MemoryTracker::add(tracker, 0, kMemtypeHistory, static_cast<uint32_t>(mSlotCount) * 8);
  }
  return KREL_OK;
}

bool HistoryBufferPool::checkInvariants() const {
  for (int i = 0; i < mSlotCount;) {
    if (mSlots[i].memory != mBlock + static_cast<size_t>(i) * kSlotSize) {
      return false;
    }
    const int run = mSlots[i].runLength;
    if (run == 0) {
      ++i;
      continue;
    }
    if (run < 0 || i + run > mSlotCount) {
      return false;
    }
    // Neighbouring runs of equal length need no separator: lengths 2, 2, 2, 2 are read as two runs
    // of two.
    for (int s = i; s < i + run; ++s) {
      if (mSlots[s].runLength != run) {
        return false;
      }
    }
    i += run;
  }
  return true;
}

}  // namespace Krel
