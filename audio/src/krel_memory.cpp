/*
 * Serves the engine's allocations through one global pool, backed either by callbacks or by a
 * block heap in memory the caller supplies, and keeps current and peak byte counts. Each alloc,
 * realloc and free takes the pool's lock, picks the backend, adjusts the counts and leaves the
 * lock before a failure is reported. Callback blocks carry a small header with their size and
 * type, which free and realloc read back. The rest tallies memory by category for usage queries
 * and shares one buffer among several users.
 */
#include "audio/src/krel_memory.h"

#include "audio/src/krel_blockheap.h"
#include "audio/src/krel_string.h"

#include <cstring>

namespace Krel {

namespace {

LinkedListNode sSystemHead = {&sSystemHead, &sSystemHead, nullptr};
// Starts with the OS-backed functions and no lock, so the pool works before any setup; enterLock()
// makes the lock on first use.
MemoryPool sPool = {0, 0, 0, 0, defaultAlloc, defaultRealloc, defaultFree, nullptr, nullptr};
Global sGlobal = {&sSystemHead,
                  &sPool,
                  0,
                  0,
                  nullptr,
                  0xFFFFFFFFu,
                  {&sGlobal.fileThreadHead, &sGlobal.fileThreadHead, nullptr},
                  nullptr,
                  nullptr,
                  {0},
                  0,
                  nullptr,
                  nullptr,
                  nullptr,
                  nullptr,
                  nullptr};

// Gives the part after the last '/': "a/b/c.cpp" becomes "c.cpp", and a null path becomes an empty
// string.
const char *baseName(const char *path) {
  const char *name = path ? path : "";
  for (const char *p = name; *p; ++p) {
    if (*p == '/') {
      name = p + 1;
    }
  }
  return name;
}

// Stops at 0 instead of wrapping: taking 160 from 100 leaves 0. A block may come off another
// counter than the one it was added to, so the amounts need not match.
inline void subtractSaturating(uint32_t &counter, uint32_t bytes) { counter = counter > bytes ? counter - bytes : 0; }

// Sits directly before the address the caller gets, and size includes the header itself.
// kHeaderBytes must cover this struct, or the caller's data would run past the block.
struct Header {
  uint32_t size;
  uint32_t type;
};

}  // namespace

Global *global() { return &sGlobal; }

void *defaultAlloc(uint32_t size, uint32_t, const char *) { return KREL_OS_Memory_Alloc(size); }
void *defaultRealloc(void *pointer, uint32_t size, uint32_t, const char *) {
  return KREL_OS_Memory_Realloc(pointer, size);
}
void defaultFree(void *pointer, uint32_t, const char *) { KREL_OS_Memory_Free(pointer); }

bool MemoryPool::enterLock() {
  // A failed creation leaves mLock null, so the next call tries again. Meanwhile alloc() and
  // realloc() return null and free() returns KREL_ERR_MEMORY.
  if (!mLock && KREL_OS_CriticalSection_Create(&mLock, 1) != KREL_OK) {
    mLock = nullptr;
    return false;
  }
  return KREL_OS_CriticalSection_Enter(mLock) == KREL_OK;
}

void MemoryPool::leaveLock() { KREL_OS_CriticalSection_Leave(mLock); }

// Called after leaveLock(), so the program's callback does not run while the pool is locked.
void MemoryPool::reportFailure(const char *file, int line, uint32_t size) {
  KREL_SYSTEM_CALLBACK callback = sGlobal.callback;
  if (callback) {
    char text[256];
    formatString(text, sizeof(text), "%s (%d)", baseName(file), line);
    // The size is passed as the pointer's numeric value; there is nothing to dereference.
    callback(nullptr, KREL_SYSTEM_CALLBACK_MEMORY, text, reinterpret_cast<void *>(static_cast<uintptr_t>(size)));
  }
}

void MemoryPool::countAlloc(uint32_t size, bool secondary) {
  if (secondary) {
    mSecondaryCurrent += size;
    if (mSecondaryCurrent > mSecondaryPeak) {
      mSecondaryPeak = mSecondaryCurrent;
    }
  } else {
    mCurrent += size;
    if (mCurrent > mPeak) {
      mPeak = mCurrent;
    }
  }
  KREL_ASSERT(mCurrent <= mPeak && mSecondaryCurrent <= mSecondaryPeak);
}

void *MemoryPool::alloc(uint32_t size, const char *file, int line, uint32_t type, bool clear) {
  if (!enterLock()) {
    return nullptr;
  }
  void *address = nullptr;
  uint32_t counted = 0;
  const uint32_t masked = type & sGlobal.memoryTypeMask;
  // Callbacks come before the heap, which is used only while mAlloc is null.
  if (mAlloc) {
    counted = size + kHeaderBytes;
    // Adding the header to a size near 2^32 would wrap to a tiny request, so such sizes fail
    // without calling the allocator.
    void *block = size <= 0xFFFFFFFFu - kHeaderBytes ? mAlloc(counted, masked, nullptr) : nullptr;
    if (block) {
      Header *header = static_cast<Header *>(block);
      header->size = counted;
      header->type = masked;
      address = header + 1;
    }
  } else if (mHeap) {
    address = mHeap->malloc(size);
    // Counts what the heap really set aside, the same figure free() later subtracts. On failure
    // the requested size is kept for the report.
    counted = address ? BlockHeap::usableSize(address) : size;
  }
  if (!address) {
    leaveLock();
    reportFailure(file, line, counted);
    return nullptr;
  }
  countAlloc(counted, masked & KREL_MEMORY_SECONDARY);
  // Clears only the bytes the caller asked for; the header in front stays intact.
  if (clear) {
    std::memset(address, 0, size);
  }
  leaveLock();
  return address;
}

void *MemoryPool::realloc(void *address, uint32_t size, const char *file, int line) {
  if (!address) {
    return alloc(size, file, line, 0, false);
  }
  if (!enterLock()) {
    return nullptr;
  }
  void *fresh = nullptr;
  uint32_t counted = 0;
  if (mAlloc) {
    Header *old = static_cast<Header *>(address) - 1;
    // Size and type are read first, because the old header may be gone once mRealloc has moved the
    // block.
    const uint32_t oldSize = old->size;
    const uint32_t type = old->type & sGlobal.memoryTypeMask;
    counted = size + kHeaderBytes;
    void *block = size <= 0xFFFFFFFFu - kHeaderBytes ? mRealloc(old, counted, type, nullptr) : nullptr;
    if (block) {
      // The old size comes off only once the new block exists, so a failed realloc leaves the
      // counts as they were.
      subtractSaturating(mCurrent, oldSize);
      Header *header = static_cast<Header *>(block);
      header->size = counted;
      header->type = type;
      fresh = header + 1;
    }
  } else if (mHeap) {
    // Read before the heap may move or merge the old block.
    const uint32_t oldSize = BlockHeap::usableSize(address);
    fresh = mHeap->realloc(address, size);
    if (fresh) {
      subtractSaturating(mCurrent, oldSize);
      counted = BlockHeap::usableSize(fresh);
    } else {
      counted = size;
    }
  }
  if (!fresh) {
    leaveLock();
    reportFailure(file, line, counted);
    return nullptr;
  }
  countAlloc(counted, false);
  leaveLock();
  return fresh;
}

KREL_RESULT MemoryPool::free(void *address, const char *, int) {
  if (!address) {
    return KREL_OK;
  }
  if (!enterLock()) {
    return KREL_ERR_MEMORY;
  }
  if (mFree) {
    Header *header = static_cast<Header *>(address) - 1;
    // Both fields are copied out before mFree, after which the header must not be touched.
    const uint32_t size = header->size;
    const uint32_t type = header->type;
    if (type & KREL_MEMORY_SECONDARY) {
      subtractSaturating(mSecondaryCurrent, size);
    } else {
      subtractSaturating(mCurrent, size);
    }
    mFree(header, type & sGlobal.memoryTypeMask, nullptr);
  } else if (mHeap) {
    // The block heap keeps no type: secondary blocks come off the ordinary
    // count.
    subtractSaturating(mCurrent, BlockHeap::usableSize(address));
    mHeap->free(address);
  }
  leaveLock();
  return KREL_OK;
}

KREL_RESULT MemoryPool::setUpBlock(void *block, uint32_t length, uint32_t blockSize) {
  // Returns the pool to its default callbacks first, so each failure below leaves it in that
  // state. The defaults stay set on success too, and the heap serves requests only once
  // setCallbacks() has cleared them.
  reset();
  if (!block || !length || !blockSize) {
    return KREL_ERR_MEMORY;
  }
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  // Rounds up to a multiple of blockSize by division, so it need not be a power of two. With start
  // 1000, blockSize 512 and length 4096, aligned is 1024, skip is 24 and usable is 7 x 512 = 3584.
  const uintptr_t aligned = (start + blockSize - 1) / blockSize * blockSize;
  const uintptr_t skip = aligned - start;
  // The first aligned address already lies at or past the end of the block.
  if (skip >= length) {
    return KREL_ERR_MEMORY;
  }
  const uint32_t usable = static_cast<uint32_t>((length - skip) / blockSize * blockSize);
  BlockHeap *heap = BlockHeap::create(reinterpret_cast<void *>(aligned), usable);
  if (!heap) {
    return KREL_ERR_MEMORY;
  }
  mHeap = heap;
  mCurrent = mPeak = mSecondaryCurrent = mSecondaryPeak = 0;
  if (KREL_OS_CriticalSection_Create(&mLock, 1) != KREL_OK) {
    mLock = nullptr;
    mHeap = nullptr;
    return KREL_ERR_MEMORY;
  }
  return KREL_OK;
}

// Each operation tests its own pointer or mAlloc, so all three are to be set or cleared together.
// Do not switch between callbacks and heap while blocks are out: only callback blocks have a
// header to step back to.
void MemoryPool::setCallbacks(KREL_MEMORY_ALLOC_CALLBACK alloc, KREL_MEMORY_REALLOC_CALLBACK realloc,
                              KREL_MEMORY_FREE_CALLBACK free) {
  mAlloc = alloc;
  mRealloc = realloc;
  mFree = free;
}

// Only drops the heap pointer, so the memory given to setUpBlock() stays the caller's. The byte
// counts are kept. No thread may be inside the pool, as the lock is freed.
void MemoryPool::reset() {
  mAlloc = defaultAlloc;
  mRealloc = defaultRealloc;
  mFree = defaultFree;
  mHeap = nullptr;
  if (mLock) {
    KREL_OS_CriticalSection_Free(mLock, 1);
    mLock = nullptr;
  }
}

void MemoryTracker::add(MemoryTracker *tracker, int group, uint32_t bit, uint32_t bytes) {
  // Exactly one bit must be set, as its position selects the counter; 0x30, for example, is
  // ignored.
  if (!tracker || !bit || (bit & (bit - 1))) {
    return;
  }
  // Bit 0x20 gives index 5. Group 0 uses counters 0 to 21 and group 1 those from 22 on, while
  // counter 48 sums up everything accepted.
  const int index = __builtin_ctz(bit);
  if (group == 0 && index < 22) {
    tracker->counters[index] += bytes;
  } else if (group == 1 && index < 26) {
    tracker->counters[22 + index] += bytes;
  } else {
    return;
  }
  tracker->counters[48] += bytes;
}

// Adds up the chosen categories only: firstMask 0x20 with secondMask 0 returns counter 5 alone.
uint32_t MemoryTracker::getTotal(uint32_t firstMask, uint32_t secondMask) const {
  uint32_t sum = 0;
  for (int i = 0; i < 22; ++i) {
    if (firstMask & (1u << i)) {
      sum += counters[i];
    }
  }
  for (int i = 0; i < 25; ++i) {
    if (secondMask & (1u << i)) {
      sum += counters[22 + i];
    }
  }
  return sum;
}

KREL_RESULT MemoryCounted::getMemoryUsed(MemoryTracker *tracker) {
  // A pass with a null tracker adds nothing but clears the marks, and has to run before a new
  // count. In the counting pass, an object reached twice is then added once.
  if (!tracker) {
    KREL_RESULT result = getMemoryUsedImpl(nullptr);
    mCounted = false;
    return result;
  }
  if (mCounted) {
    return KREL_OK;
  }
  KREL_RESULT result = getMemoryUsedImpl(tracker);
  // Marked only on success, so an object whose count failed is tried again.
  if (result == KREL_OK) {
    mCounted = true;
  }
  return result;
}

void *SharedBlock::acquire(uint32_t size, const char *file, int line) {
  // Later users get the first user's block whatever size they pass, so all must agree on the size.
  if (address) {
    ++users;
    return address;
  }
  address = global()->memPool->alloc(size, file, line, 0, false);
  // A failed allocation leaves no users, and the next acquire() tries again.
  users = address ? 1 : 0;
  return address;
}

void SharedBlock::release() {
  if (users > 0) {
    --users;
  }
  // The last user frees the block. A release without a matching acquire finds users at 0 and
  // address null, and does nothing.
  if (users == 0 && address) {
    KREL_Memory_Free(address);
    address = nullptr;
  }
}

}  // namespace Krel
