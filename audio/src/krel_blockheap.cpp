#include "audio/src/krel_blockheap.h"

#include "audio/src/krel_types.h"

#include <cstring>
#include <new>

namespace Krel {

namespace {

constexpr uint32_t kPinuse = 1;
constexpr uint32_t kCinuse = 2;
constexpr uint32_t kFlagBits = 7;
constexpr uint32_t kMinChunk = 16;
constexpr uint32_t kOverhead = 4;
constexpr uint32_t kMinLarge = 256;
constexpr uint32_t kFooterBytes = 40;
constexpr uint32_t kMagic = 0x58585858;

inline uint32_t chunkSize(uint32_t headWord) { return headWord & ~kFlagBits; }

// Padded chunk size of a request: (size + 11) rounded down to 8, at least 16.
inline uint32_t padRequest(uint32_t size) {
  uint64_t padded = (static_cast<uint64_t>(size) + kOverhead + 7) & ~static_cast<uint64_t>(7);
  return padded < kMinChunk ? kMinChunk : static_cast<uint32_t>(padded);
}

}  // namespace

uint32_t BlockHeap::binIndex(uint32_t size) {
  if (size < kMinLarge) {
    return size >> 3;
  }
  uint32_t x = size >> 8;
  if (x > 0xFFFF) {
    return 31;
  }
  uint32_t k = 31 - static_cast<uint32_t>(__builtin_clz(x));
  return (k << 1) + ((size >> (k + 7)) & 1);
}

uint32_t &BlockHeap::binHead(uint32_t index) { return index < 32 ? mSmallBins[index] : mTreeBins[index - 32]; }

BlockHeap *BlockHeap::create(void *base, uint32_t capacity) {
  if (!base || capacity < kMinCapacity || capacity > kMaxCapacity) {
    return nullptr;
  }
  uintptr_t start = reinterpret_cast<uintptr_t>(base);
  uint32_t skip = static_cast<uint32_t>((8 - (start & 7)) & 7);
  BlockHeap *heap = new (reinterpret_cast<void *>(start + skip)) BlockHeap();
  std::memset(static_cast<void *>(heap), 0, sizeof(BlockHeap));
  heap->mMagic = kMagic;
  heap->mCapacity = capacity;
  const uint32_t first = (sizeof(BlockHeap) + 7) & ~7u;
  const uint32_t end = (capacity - skip - kFooterBytes) & ~7u;
  if (end < first + kMinChunk) {
    return nullptr;
  }
  heap->mTop = first;
  heap->mTopSize = end - first;
  head(heap->at(first)) = heap->mTopSize | kPinuse;
  // The footer's first word stands for an in-use chunk after the top.
  head(heap->at(end)) = kCinuse;
  heap->mFootprint = capacity;
  heap->mMaxFootprint = capacity;
  return heap;
}

void BlockHeap::insertChunk(uint32_t chunk, uint32_t size) {
  uint32_t index = binIndex(size) + (size < kMinLarge ? 0 : 32);
  uint8_t *c = at(chunk);
  uint32_t &first = binHead(index);
  fd(c) = first;
  bk(c) = 0;
  if (first) {
    bk(at(first)) = chunk;
  }
  first = chunk;
  if (index < 32) {
    mSmallMap |= 1u << index;
  } else {
    mTreeMap |= 1u << (index - 32);
  }
}

void BlockHeap::unlinkChunk(uint32_t chunk, uint32_t size) {
  uint32_t index = binIndex(size) + (size < kMinLarge ? 0 : 32);
  uint8_t *c = at(chunk);
  uint32_t next = fd(c);
  uint32_t prev = bk(c);
  if (prev) {
    fd(at(prev)) = next;
  } else {
    KREL_ASSERT(binHead(index) == chunk);
    binHead(index) = next;
  }
  if (next) {
    bk(at(next)) = prev;
  }
  if (!binHead(index)) {
    if (index < 32) {
      mSmallMap &= ~(1u << index);
    } else {
      mTreeMap &= ~(1u << (index - 32));
    }
  }
}

// The best-fitting binned chunk of at least `size` bytes, unlinked; 0 when
// no bin holds one.
uint32_t BlockHeap::takeFromBins(uint32_t size) {
  uint32_t index = binIndex(size);
  if (size < kMinLarge) {
    uint32_t map = mSmallMap & (~0u << index);
    if (map) {
      uint32_t bin = static_cast<uint32_t>(__builtin_ctz(map));
      uint32_t chunk = mSmallBins[bin];
      unlinkChunk(chunk, chunkSize(head(at(chunk))));
      return chunk;
    }
    index = 0;
  }
  uint32_t map = mTreeMap & (~0u << index);
  while (map) {
    uint32_t bin = static_cast<uint32_t>(__builtin_ctz(map));
    uint32_t best = 0;
    uint32_t bestSize = 0;
    for (uint32_t c = mTreeBins[bin]; c; c = fd(at(c))) {
      uint32_t s = chunkSize(head(at(c)));
      if (s >= size && (!best || s < bestSize)) {
        best = c;
        bestSize = s;
        if (s == size) {
          break;
        }
      }
    }
    if (best) {
      unlinkChunk(best, bestSize);
      return best;
    }
    map &= ~(1u << bin);
  }
  return 0;
}

void BlockHeap::replaceVictim(uint32_t chunk, uint32_t size) {
  if (mVictim) {
    insertChunk(mVictim, mVictimSize);
  }
  mVictim = chunk;
  mVictimSize = size;
}

// Marks the first `size` bytes of the free chunk in use and frees the rest:
// as the new victim, or into its bin.
uint8_t *BlockHeap::carve(uint32_t chunk, uint32_t chunkSizeBytes, uint32_t size, bool remainderIsVictim) {
  uint8_t *c = at(chunk);
  uint32_t rest = chunkSizeBytes - size;
  if (rest >= kMinChunk) {
    head(c) = size | kPinuse | kCinuse;
    uint32_t r = chunk + size;
    head(at(r)) = rest | kPinuse;
    prevFoot(at(r + rest)) = rest;
    if (remainderIsVictim) {
      replaceVictim(r, rest);
    } else {
      insertChunk(r, rest);
    }
  } else {
    head(c) = chunkSizeBytes | kPinuse | kCinuse;
    head(at(chunk + chunkSizeBytes)) |= kPinuse;
  }
  return c + 8;
}

void *BlockHeap::malloc(uint32_t size) {
  if (size > kMaxRequest) {
    return nullptr;
  }
  const uint32_t nb = padRequest(size);
  if (nb < kMinLarge && mVictimSize < nb) {
    // Small requests: a binned chunk; its remainder becomes the victim.
    uint32_t chunk = takeFromBins(nb);
    if (chunk) {
      return carve(chunk, chunkSize(head(at(chunk))), nb, true);
    }
  } else if (nb >= kMinLarge) {
    uint32_t chunk = takeFromBins(nb);
    if (chunk) {
      uint32_t s = chunkSize(head(at(chunk)));
      if (mVictimSize >= nb && mVictimSize - nb <= s - nb) {
        insertChunk(chunk, s);
      } else {
        return carve(chunk, s, nb, false);
      }
    }
  }
  if (mVictimSize >= nb) {
    uint32_t chunk = mVictim;
    uint32_t s = mVictimSize;
    mVictim = 0;
    mVictimSize = 0;
    return carve(chunk, s, nb, true);
  }
  if (mTopSize > nb) {
    uint32_t chunk = mTop;
    mTop += nb;
    mTopSize -= nb;
    head(at(mTop)) = mTopSize | kPinuse;
    head(at(chunk)) = nb | kPinuse | kCinuse;
    return at(chunk) + 8;
  }
  return nullptr;
}

void BlockHeap::free(void *address) {
  if (!address) {
    return;
  }
  uint32_t chunk = offsetOf(address) - 8;
  uint32_t h = head(at(chunk));
  KREL_ASSERT(h & kCinuse);
  uint32_t size = chunkSize(h);
  if (!(h & kPinuse)) {
    uint32_t prevSize = prevFoot(at(chunk));
    uint32_t prev = chunk - prevSize;
    if (prev == mVictim) {
      mVictim = 0;
      mVictimSize = 0;
    } else {
      unlinkChunk(prev, prevSize);
    }
    chunk = prev;
    size += prevSize;
    // A merged victim is filed again below, as the merged chunk.
  }
  uint32_t next = chunk + size;
  uint32_t nh = head(at(next));
  if (next == mTop) {
    mTop = chunk;
    mTopSize += size;
    head(at(chunk)) = mTopSize | kPinuse;
    return;
  }
  if (!(nh & kCinuse)) {
    uint32_t nextSize = chunkSize(nh);
    if (next == mVictim) {
      mVictim = 0;
      mVictimSize = 0;
    } else {
      unlinkChunk(next, nextSize);
    }
    size += nextSize;
  } else {
    head(at(next)) = nh & ~kPinuse;
  }
  head(at(chunk)) = size | kPinuse;
  prevFoot(at(chunk + size)) = size;
  insertChunk(chunk, size);
}

void *BlockHeap::realloc(void *address, uint32_t size) {
  if (!address) {
    return malloc(size);
  }
  if (size > kMaxRequest) {
    return nullptr;
  }
  const uint32_t nb = padRequest(size);
  uint32_t chunk = offsetOf(address) - 8;
  uint8_t *c = at(chunk);
  uint32_t old = chunkSize(head(c));
  if (old >= nb) {
    uint32_t rest = old - nb;
    if (rest >= kMinChunk) {
      head(c) = nb | (head(c) & kPinuse) | kCinuse;
      uint8_t *r = c + nb;
      head(r) = rest | kPinuse | kCinuse;
      free(r + 8);
    }
    return address;
  }
  if (chunk + old == mTop && old + mTopSize > nb) {
    uint32_t total = old + mTopSize;
    head(c) = nb | (head(c) & kPinuse) | kCinuse;
    mTop = chunk + nb;
    mTopSize = total - nb;
    head(at(mTop)) = mTopSize | kPinuse;
    return address;
  }
  void *fresh = malloc(size);
  if (!fresh) {
    return nullptr;
  }
  uint32_t keep = old - kOverhead;
  std::memcpy(fresh, address, keep < size ? keep : size);
  free(address);
  return fresh;
}

uint32_t BlockHeap::usableSize(const void *address) {
  if (!address) {
    return 0;
  }
  const uint32_t *words = reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(address) - 8);
  return chunkSize(words[1]) - kOverhead;
}

bool BlockHeap::check() const {
  if (mMagic != kMagic) {
    return false;
  }
  uint32_t first = (sizeof(BlockHeap) + 7) & ~7u;
  uint32_t binned = 0;
  bool prevFree = false;
  uint32_t c = first;
  while (c != mTop) {
    uint32_t h = head(at(c));
    uint32_t s = chunkSize(h);
    if (s < kMinChunk || (s & 7) || c + s > mTop) {
      return false;
    }
    bool inUse = h & kCinuse;
    if (bool(h & kPinuse) == prevFree) {
      return false;
    }
    if (!inUse) {
      if (prevFree || prevFoot(at(c + s)) != s) {
        return false;
      }
      if (c != mVictim) {
        ++binned;
      } else if (s != mVictimSize) {
        return false;
      }
    }
    prevFree = !inUse;
    c += s;
  }
  if (prevFree || !(head(at(mTop)) & kPinuse)) {
    return false;
  }
  uint32_t listed = 0;
  for (uint32_t i = 0; i < 64; ++i) {
    uint32_t bin = i < 32 ? mSmallBins[i] : mTreeBins[i - 32];
    bool mapped = i < 32 ? (mSmallMap >> i) & 1 : (mTreeMap >> (i - 32)) & 1;
    if (mapped != (bin != 0)) {
      return false;
    }
    for (; bin; bin = fd(at(bin))) {
      uint32_t s = chunkSize(head(at(bin)));
      if ((s < kMinLarge ? binIndex(s) : binIndex(s) + 32) != i || (head(at(bin)) & kCinuse)) {
        return false;
      }
      ++listed;
    }
  }
  return listed == binned;
}

}  // namespace Krel
