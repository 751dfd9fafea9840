// Heap - slab and large-block allocator with a page map.
//
// A heap owns segments, each one system block registered page by page in a
// process-wide page map. A slab segment is cut into equal slots of one size
// class; a large segment holds one block. Freeing looks the address up in
// the page map, so no header sits in front of blocks, and any address inside
// a block leads to its heap.
//
// In sanitizer builds slots carry a redzone, free slots are poisoned, and
// freed slots wait in a small quarantine before they are reused, so that
// overruns and use after free inside a slab are still reported.

#include "kernel/Heap.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define AMB_HEAP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AMB_HEAP_ASAN 1
#endif
#endif

#if defined(AMB_HEAP_ASAN)
#include <sanitizer/asan_interface.h>
#define AMB_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define AMB_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define AMB_POISON(p, n) ((void)(p), (void)(n))
#define AMB_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace Ambrel {

void AssertFailed(const char* expr, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, expr);
  std::fflush(stderr);
  std::abort();
}

namespace {

// Heap - Constants

constexpr UPInt kPageShift = 12;
constexpr UPInt kPageSize = UPInt(1) << kPageShift;
constexpr unsigned kLevelBits = 12;
constexpr UPInt kLevelSize = UPInt(1) << kLevelBits;
constexpr unsigned kAddressBits = kPageShift + 3 * kLevelBits;  // 48

constexpr unsigned kClassCount = 32;
constexpr UPInt kMaxSmall = 8192;
constexpr UPInt kSlabDataOffset = 128;
constexpr UPInt kMaxSlabAlign = 128;
// Empty segments kept for reuse instead of returned to the system, so that
// a heap that frees and refills a batch does not fault in fresh pages.
constexpr UPInt kCacheBytes = UPInt(4) << 20;
constexpr UPInt kMaxCachedLarge = UPInt(256) << 10;

#if defined(AMB_HEAP_ASAN)
constexpr UPInt kRedzone = 16;
constexpr unsigned kQuarantineSize = 256;
#else
constexpr UPInt kRedzone = 0;
#endif

constexpr unsigned kStatSlots = 32;

// What one allocation carries through its attempts: whether it grows a
// block in a reallocation, whether the heap should start over (a handler
// may have freed memory), and whether the ceiling's handler was asked.
struct AllocPass {
  bool InRealloc = false;
  bool Retry = false;
  bool CeilingAsked = false;
};

enum SegmentKind : UInt32 { kSeg_Slab = 1, kSeg_Large = 2 };

// Heap - Size classes: 16-byte steps to 128, then four classes per power
// of two up to 8192.

struct ClassTable {
  UInt32 Size[kClassCount];
  ClassTable() {
    for (unsigned i = 0; i < kClassCount; ++i) {
      if (i < 8) {
        Size[i] = (i + 1) * 16;
      } else {
        unsigned group = (i - 8) / 4, step = (i - 8) % 4;
        UInt32 base = 128u << group;
        Size[i] = base + (step + 1) * (base / 4);
      }
    }
  }
};
const ClassTable sClasses;

unsigned SizeToClass(UPInt n) {
  if (n <= 128) return n ? unsigned((n - 1) >> 4) : 0;
  unsigned log = 63 - unsigned(__builtin_clzll(UInt64(n - 1)));
  unsigned shift = log - 2;
  return 8 + (log - 7) * 4 + unsigned(((n - 1) >> shift) & 3);
}

// Largest power of two dividing a slot size, as far as the slab layout
// keeps it.
UPInt ClassAlign(UInt32 size) {
  UPInt a = UPInt(size) & (~UPInt(size) + 1);
  return Min(a, kMaxSlabAlign);
}

}  // namespace

// Heap - Segments

struct HeapSegment {
  HeapImpl* pHeap;
  UPInt SysSize;
  UPInt SysAlign;
  UInt32 Kind;
  UInt32 ClassIndex;
  UInt32 BlockSize;
  UInt32 Used;  // live slots; a large segment: 1 live, 0 cached
  char* pData;
  char* pBump;
  char* pEnd;
  void* pFree;
  HeapSegment* pPrev;
  HeapSegment* pNext;
  UPInt UserSize;
  UPInt Align;
};
static_assert(sizeof(HeapSegment) <= kSlabDataOffset, "segment header too large");

namespace {

// Heap - Page map: three levels of 4096 entries over 48-bit addresses.

struct PageLeaf {
  std::atomic<HeapSegment*> Seg[kLevelSize];
};
struct PageMid {
  std::atomic<PageLeaf*> Leaf[kLevelSize];
};

std::atomic<PageMid*> sPageRoot[kLevelSize];
pthread_mutex_t sPageMapLock = PTHREAD_MUTEX_INITIALIZER;

HeapSegment* PageLookup(const void* p) {
  UPInt a = UPInt(p);
  if (a >> kAddressBits) return nullptr;
  UPInt page = a >> kPageShift;
  PageMid* mid = sPageRoot[(page >> (2 * kLevelBits)) & (kLevelSize - 1)].load(std::memory_order_acquire);
  if (!mid) return nullptr;
  PageLeaf* leaf = mid->Leaf[(page >> kLevelBits) & (kLevelSize - 1)].load(std::memory_order_acquire);
  if (!leaf) return nullptr;
  return leaf->Seg[page & (kLevelSize - 1)].load(std::memory_order_acquire);
}

// Registers (or with seg null clears) every page of [base, base + size).
bool PageMapSet(void* base, UPInt size, HeapSegment* seg) {
  UPInt first = UPInt(base) >> kPageShift;
  UPInt last = (UPInt(base) + size - 1) >> kPageShift;
  if ((UPInt(base) + size - 1) >> kAddressBits) return false;
  pthread_mutex_lock(&sPageMapLock);
  bool ok = true;
  for (UPInt page = first; page <= last; ++page) {
    std::atomic<PageMid*>& midSlot = sPageRoot[(page >> (2 * kLevelBits)) & (kLevelSize - 1)];
    PageMid* mid = midSlot.load(std::memory_order_relaxed);
    if (!mid) {
      if (!seg) continue;
      mid = static_cast<PageMid*>(std::calloc(1, sizeof(PageMid)));
      if (!mid) { ok = false; break; }
      midSlot.store(mid, std::memory_order_release);
    }
    std::atomic<PageLeaf*>& leafSlot = mid->Leaf[(page >> kLevelBits) & (kLevelSize - 1)];
    PageLeaf* leaf = leafSlot.load(std::memory_order_relaxed);
    if (!leaf) {
      if (!seg) continue;
      leaf = static_cast<PageLeaf*>(std::calloc(1, sizeof(PageLeaf)));
      if (!leaf) { ok = false; break; }
      leafSlot.store(leaf, std::memory_order_release);
    }
    leaf->Seg[page & (kLevelSize - 1)].store(seg, std::memory_order_release);
  }
  pthread_mutex_unlock(&sPageMapLock);
  if (!ok) PageMapSet(base, size, nullptr);
  return ok;
}

struct StatSlot {
  UInt32 Id;
  bool Used;
  UPInt Bytes;
  UPInt Count;
};

std::atomic<UPInt> sLeakReports{0};
Heap* sGlobalHeap = nullptr;

[[noreturn]] void HeapFatal(const char* what, const void* p) {
  std::fprintf(stderr, "Heap: %s (%p)\n", what, p);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

// Heap - Implementation record

struct HeapImpl {
  Heap Public;
  HeapImpl* pParent = nullptr;
  HeapImpl* pFirstChild = nullptr;
  HeapImpl* pNextSibling = nullptr;
  SysAllocator* pSys = nullptr;
  char* pName = nullptr;
  HeapDesc Desc;
  std::atomic<SInt32> RefCount{1};
  mutable pthread_mutex_t Lock;

  UPInt Footprint = 0;
  // This heap's footprint, charges and its descendants'; read without
  // their locks. Invariant: no addition takes it past Ceiling plus the
  // adding heap's open reserve, since each addition is one
  // compare-exchange against the ceiling (ChargeTree). Memory is counted
  // here before it is asked of the system.
  std::atomic<UPInt> TreeFootprint{0};
  // Cap on TreeFootprint, 0 = none; see SysAllocLimited.
  std::atomic<UPInt> Ceiling{0};
  // Allocations in the tree that this heap's ceiling refused.
  std::atomic<UPInt> CeilingRefusals{0};
  // Reserve scopes open on this heap: its allocations may pass the
  // ceilings by Heap::kCeilingReserve.
  UInt32 ReserveDepth = 0;
  // Sum of the open sized reserve scopes.
  UPInt ReserveBytes = 0;
  // ChargeExternal's bytes on this heap; in TreeFootprint, not Footprint.
  std::atomic<UPInt> ExternalBytes{0};
  UPInt UsedSpace = 0;
  UPInt Blocks = 0;
  void* pUserData = nullptr;
  UPInt Limit = 0;
  Heap::LimitHandler* pLimitHandler = nullptr;
  // Footprint given back to the system since the limit handler was last
  // told; reported by UnlockAndNotify.
  UPInt FreedToSystem = 0;
  UPInt FailAfter = 0;

  HeapSegment* Partial[kClassCount] = {};
  HeapSegment* pEmptySlabs = nullptr;
  HeapSegment* pEmptyLarge = nullptr;
  UPInt EmptyBytes = 0;
  HeapSegment* pLarge = nullptr;
  HeapSegment* pFull = nullptr;
  StatSlot Stats[kStatSlots] = {};

#if defined(AMB_HEAP_ASAN)
  void* Quarantine[kQuarantineSize] = {};
  unsigned QuarantineNext = 0;
#endif

  HeapImpl() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&Lock, &attr);
    pthread_mutexattr_destroy(&attr);
    Public.mImpl = this;
  }
  ~HeapImpl() { pthread_mutex_destroy(&Lock); }

  void LockHeap() const { pthread_mutex_lock(&Lock); }
  void UnlockHeap() const { pthread_mutex_unlock(&Lock); }
  // Unlocks, then tells the limit handler what the footprint lost since
  // it was last told, so that a raised limit can come down again.
  void UnlockAndNotify() {
    Heap::LimitHandler* handler = FreedToSystem ? pLimitHandler : nullptr;
    const UPInt freed = FreedToSystem;
    FreedToSystem = 0;
    UnlockHeap();
    if (handler) handler->OnFree(&Public, freed);
  }

  // Segment lists are doubly linked; a segment is on exactly one of
  // Partial[class], pFull, pEmptySlabs, pLarge or pEmptyLarge.
  static void ListPush(HeapSegment** head, HeapSegment* seg) {
    seg->pPrev = nullptr;
    seg->pNext = *head;
    if (*head) (*head)->pPrev = seg;
    *head = seg;
  }
  static void ListRemove(HeapSegment** head, HeapSegment* seg) {
    if (seg->pPrev) seg->pPrev->pNext = seg->pNext;
    else *head = seg->pNext;
    if (seg->pNext) seg->pNext->pPrev = seg->pPrev;
    seg->pPrev = seg->pNext = nullptr;
  }

  void RecordStat(const AllocInfo* info, UPInt size) {
    UInt32 id = info ? info->StatId : kStat_Default;
    unsigned start = id % kStatSlots;
    for (unsigned i = 0; i < kStatSlots; ++i) {
      StatSlot& s = Stats[(start + i) % kStatSlots];
      if (!s.Used) {
        s.Used = true;
        s.Id = id;
      }
      if (s.Id == id) {
        s.Bytes += size;
        s.Count++;
        return;
      }
    }
  }

  void SubFootprint(UPInt size) {
    Footprint -= size;
    UnchargeTree(size);
  }

  // Adds size to the tree totals of this heap and its ancestors, each in
  // one step that fails when the total would pass that heap's ceiling
  // (plus this heap's open reserve), so that racing allocations and
  // charges in the tree cannot pass a ceiling together. On a failure what
  // was added below is taken back and the heap whose ceiling stood in the
  // way is answered, *overshootOut holding by how much; null when all was
  // added. Heaps are taken from this one up, so a total is only briefly
  // high, and then below a full ceiling.
  HeapImpl* ChargeTree(UPInt size, UPInt* overshootOut) {
    const UPInt reserve = (ReserveDepth ? Heap::kCeilingReserve : 0) + ReserveBytes;
    for (HeapImpl* h = this; h; h = h->pParent) {
      UPInt total = h->TreeFootprint.load(std::memory_order_relaxed);
      for (;;) {
        const UPInt ceiling = h->Ceiling.load(std::memory_order_relaxed);
        if (ceiling && total + size > ceiling + reserve) {
          *overshootOut = total + size - ceiling - reserve;
          for (HeapImpl* below = this; below != h; below = below->pParent)
            below->TreeFootprint.fetch_sub(size, std::memory_order_relaxed);
          return h;
        }
        if (h->TreeFootprint.compare_exchange_weak(total, total + size, std::memory_order_relaxed)) break;
      }
    }
    return nullptr;
  }
  void UnchargeTree(UPInt size) {
    for (HeapImpl* h = this; h; h = h->pParent) h->TreeFootprint.fetch_sub(size, std::memory_order_relaxed);
  }

  // Asks for system memory, applying the limit and the ceilings. Called
  // with the lock held; the limit handler runs with it released.
  // pass->Retry tells the caller to start over because the handler may
  // have freed slots. A ceiling is never passed: the handler of the
  // allocating heap is asked once per allocation outside reallocations
  // (it may collect), then the allocation fails.
  void* SysAllocLimited(UPInt size, UPInt align, AllocPass* pass) {
    pass->Retry = false;
    if (Limit && Footprint + size > Limit) {
      if (pass->InRealloc) {
        if (pLimitHandler) {
          Heap::LimitHandler* handler = pLimitHandler;
          UPInt overshoot = Footprint + size - Limit;
          handler->ReallocCount++;
          UnlockHeap();
          handler->OnLimit(&Public, overshoot);
          LockHeap();
          handler->ReallocCount--;
        }
      } else {
        if (!pLimitHandler) return nullptr;
        Heap::LimitHandler* handler = pLimitHandler;
        UPInt overshoot = Footprint + size - Limit;
        UnlockHeap();
        bool again = handler->OnLimit(&Public, overshoot);
        LockHeap();
        if (again) pass->Retry = true;
        return nullptr;
      }
    }
    UPInt overshoot = 0;
    if (HeapImpl* capped = ChargeTree(size, &overshoot)) {
      capped->CeilingRefusals.fetch_add(1, std::memory_order_relaxed);
      if (!pass->InRealloc && !pass->CeilingAsked && pLimitHandler) {
        Heap::LimitHandler* handler = pLimitHandler;
        pass->CeilingAsked = true;
        UnlockHeap();
        const bool again = handler->OnCeiling(&Public, overshoot);
        LockHeap();
        pass->Retry = again;
      }
      return nullptr;
    }
    void* p = pSys->AllocSys(size, align);
    if (p) Footprint += size;
    else UnchargeTree(size);
    return p;
  }

  void SysFree(HeapSegment* seg) {
    UPInt size = seg->SysSize, align = seg->SysAlign;
    PageMapSet(seg, size, nullptr);
    SubFootprint(size);
    FreedToSystem += size;
    AMB_UNPOISON(seg, size);
    pSys->FreeSys(seg, size, align);
  }

  UPInt SlabSize(UInt32 blockSize) const {
    UPInt want = kSlabDataOffset + UPInt(blockSize) * 4;
    UPInt size = kPageSize;
    while (size < want) size <<= 1;
    UPInt gran = AlignUp(Desc.Granularity ? Desc.Granularity : kPageSize, kPageSize);
    return Max(size, gran);
  }

  UPInt CacheLimit() const { return Max(Desc.Reserve, kCacheBytes); }

  void FormatSlab(HeapSegment* seg, unsigned cls) {
    seg->ClassIndex = cls;
    seg->BlockSize = sClasses.Size[cls];
    seg->Used = 0;
    seg->pFree = nullptr;
    seg->pData = reinterpret_cast<char*>(seg) + kSlabDataOffset;
    seg->pBump = seg->pData;
    seg->pEnd = seg->pData + ((seg->SysSize - kSlabDataOffset) / seg->BlockSize) * seg->BlockSize;
    AMB_POISON(seg->pData, seg->SysSize - kSlabDataOffset);
  }

  HeapSegment* NewSlab(unsigned cls, AllocPass* pass) {
    UPInt size = SlabSize(sClasses.Size[cls]);
    // A cached slab of the same class is ready as it is; one of the same
    // size is cut anew.
    HeapSegment* sameSize = nullptr;
    for (HeapSegment* seg = pEmptySlabs; seg; seg = seg->pNext) {
      if (seg->ClassIndex == cls) {
        sameSize = seg;
        break;
      }
      if (!sameSize && seg->SysSize == size) sameSize = seg;
    }
    if (sameSize) {
      ListRemove(&pEmptySlabs, sameSize);
      EmptyBytes -= sameSize->SysSize;
      if (sameSize->ClassIndex != cls) FormatSlab(sameSize, cls);
      return sameSize;
    }
    void* mem = SysAllocLimited(size, kPageSize, pass);
    if (!mem) return nullptr;
    HeapSegment* seg = static_cast<HeapSegment*>(mem);
    std::memset(seg, 0, sizeof(HeapSegment));
    seg->pHeap = this;
    seg->SysSize = size;
    seg->SysAlign = kPageSize;
    seg->Kind = kSeg_Slab;
    if (!PageMapSet(seg, size, seg)) {
      SubFootprint(size);
      pSys->FreeSys(mem, size, kPageSize);
      return nullptr;
    }
    FormatSlab(seg, cls);
    return seg;
  }

  void* AllocSmall(UPInt size, unsigned cls, AllocPass* pass) {
    HeapSegment* seg = Partial[cls];
    if (!seg) {
      seg = NewSlab(cls, pass);
      if (!seg) return nullptr;
      ListPush(&Partial[cls], seg);
    }
    void* p;
    if (seg->pFree) {
      p = seg->pFree;
      AMB_UNPOISON(p, sizeof(void*));
      seg->pFree = *static_cast<void**>(p);
    } else {
      p = seg->pBump;
      seg->pBump += seg->BlockSize;
    }
    seg->Used++;
    if (!seg->pFree && seg->pBump >= seg->pEnd) {
      ListRemove(&Partial[cls], seg);
      ListPush(&pFull, seg);
    }
    AMB_POISON(p, seg->BlockSize);
    AMB_UNPOISON(p, size);
    return p;
  }

  void* AllocLarge(UPInt size, UPInt align, AllocPass* pass) {
    UPInt offset = AlignUp(sizeof(HeapSegment), Max<UPInt>(align, 16));
    if (size > (UPInt(-1) >> 2)) return nullptr;
    UPInt sysAlign = Max(align, kPageSize);
#if defined(AMB_HEAP_ASAN)
    UPInt sysSize = offset + size;
#else
    UPInt sysSize = AlignUp(offset + size, kPageSize);
#endif
    for (HeapSegment* seg = pEmptyLarge; seg; seg = seg->pNext) {
      if (seg->SysAlign >= sysAlign && seg->SysSize >= sysSize && seg->SysSize / 2 < sysSize) {
        ListRemove(&pEmptyLarge, seg);
        EmptyBytes -= seg->SysSize;
        seg->pData = reinterpret_cast<char*>(seg) + offset;
        seg->UserSize = size;
        seg->Align = align;
        seg->Used = 1;
        AMB_UNPOISON(seg->pData, size);
        ListPush(&pLarge, seg);
        return seg->pData;
      }
    }
    void* mem = SysAllocLimited(sysSize, sysAlign, pass);
    if (!mem) return nullptr;
    HeapSegment* seg = static_cast<HeapSegment*>(mem);
    std::memset(seg, 0, sizeof(HeapSegment));
    seg->pHeap = this;
    seg->SysSize = sysSize;
    seg->SysAlign = sysAlign;
    seg->Kind = kSeg_Large;
    seg->pData = static_cast<char*>(mem) + offset;
    seg->UserSize = size;
    seg->Align = align;
    seg->Used = 1;
    if (!PageMapSet(seg, sysSize, seg)) {
      SubFootprint(sysSize);
      pSys->FreeSys(mem, sysSize, sysAlign);
      return nullptr;
    }
    ListPush(&pLarge, seg);
    return seg->pData;
  }

  // Picks the slab class for a size and alignment; kClassCount when the
  // block must be large.
  static unsigned PickClass(UPInt size, UPInt align) {
    UPInt need = size + kRedzone;
    if (need > kMaxSmall || align > kMaxSlabAlign) return kClassCount;
    for (unsigned cls = SizeToClass(need); cls < kClassCount; ++cls) {
      if (sClasses.Size[cls] % align == 0) return cls;
    }
    return kClassCount;
  }

  void* AllocLocked(UPInt size, UPInt align, const AllocInfo* info, bool inRealloc) {
    if (FailAfter && --FailAfter == 0) return nullptr;
    align = Max<UPInt>(align, Desc.MinAlign ? Desc.MinAlign : 16);
    if (size == 0) size = 1;
    AllocPass pass;
    pass.InRealloc = inRealloc;
    for (;;) {
      unsigned cls = PickClass(size, align);
      void* p = cls < kClassCount ? AllocSmall(size, cls, &pass) : AllocLarge(size, align, &pass);
      if (p) {
        UsedSpace += cls < kClassCount ? sClasses.Size[cls] - kRedzone : size;
        Blocks++;
        RecordStat(info, size);
        return p;
      }
      if (!pass.Retry) return nullptr;
    }
  }

  // Puts a slot back on its slab; the slab goes back to the system or the
  // empty cache when no slot is used.
  void ReleaseSlot(HeapSegment* seg, void* p) {
    bool wasFull = !seg->pFree && seg->pBump >= seg->pEnd;
    AMB_UNPOISON(p, sizeof(void*));
    *static_cast<void**>(p) = seg->pFree;
    seg->pFree = p;
    AMB_POISON(p, seg->BlockSize);
    seg->Used--;
    if (wasFull) {
      ListRemove(&pFull, seg);
      ListPush(&Partial[seg->ClassIndex], seg);
    }
    // The last slab of a class stays in place, so that a block freed and
    // allocated again does not move the slab between lists.
    bool onlySlab = Partial[seg->ClassIndex] == seg && !seg->pNext;
    if (seg->Used == 0 && !onlySlab) {
      ListRemove(&Partial[seg->ClassIndex], seg);
      if (EmptyBytes + seg->SysSize <= CacheLimit()) {
        seg->pFree = nullptr;
        seg->pBump = seg->pData;
        AMB_POISON(seg->pData, seg->SysSize - kSlabDataOffset);
        ListPush(&pEmptySlabs, seg);
        EmptyBytes += seg->SysSize;
      } else {
        SysFree(seg);
      }
    }
  }

  UPInt BlockSizeOf(HeapSegment* seg, const void* p) const {
    (void)p;
    return seg->Kind == kSeg_Large ? seg->UserSize : seg->BlockSize - kRedzone;
  }

  void FreeLocked(HeapSegment* seg, void* p, UPInt userSize) {
    UsedSpace -= Min(UsedSpace, userSize);
    Blocks--;
    if (seg->Kind == kSeg_Large) {
      ListRemove(&pLarge, seg);
      seg->Used = 0;
      if (seg->SysSize <= kMaxCachedLarge && EmptyBytes + seg->SysSize <= CacheLimit()) {
        AMB_POISON(seg->pData, seg->UserSize);
        ListPush(&pEmptyLarge, seg);
        EmptyBytes += seg->SysSize;
      } else {
        SysFree(seg);
      }
      return;
    }
#if defined(AMB_HEAP_ASAN)
    AMB_POISON(p, seg->BlockSize);
    void* old = Quarantine[QuarantineNext];
    Quarantine[QuarantineNext] = p;
    QuarantineNext = (QuarantineNext + 1) % kQuarantineSize;
    if (!old) return;
    p = old;
    seg = PageLookup(p);
#endif
    ReleaseSlot(seg, p);
  }

  // Checks that p starts a live block of seg; a failure is a bad pointer
  // handed in by our own code.
  void CheckBlockStart(HeapSegment* seg, const void* p) const {
    if (seg->Kind == kSeg_Large) {
      if (p != seg->pData) HeapFatal("free of an address inside a block", p);
      if (seg->Used == 0) HeapFatal("double free", p);
    } else {
      const char* c = static_cast<const char*>(p);
      if (c < seg->pData || c >= seg->pBump || UPInt(c - seg->pData) % seg->BlockSize)
        HeapFatal("free of an address that starts no block", p);
#if defined(AMB_HEAP_ASAN)
      if (__asan_address_is_poisoned(p)) HeapFatal("double free", p);
#endif
    }
  }

  void FreeAllSegments() {
#if defined(AMB_HEAP_ASAN)
    std::memset(Quarantine, 0, sizeof(Quarantine));
#endif
    HeapSegment** lists[] = {&pFull, &pEmptySlabs, &pLarge, &pEmptyLarge};
    for (HeapSegment** list : lists) {
      while (*list) {
        HeapSegment* seg = *list;
        ListRemove(list, seg);
        SysFree(seg);
      }
    }
    for (unsigned cls = 0; cls < kClassCount; ++cls) {
      while (Partial[cls]) {
        HeapSegment* seg = Partial[cls];
        ListRemove(&Partial[cls], seg);
        SysFree(seg);
      }
    }
    EmptyBytes = 0;
  }

  void Destroy() {
    // Children that are still alive go with their parent.
    while (pFirstChild) {
      HeapImpl* child = pFirstChild;
      std::fprintf(stderr, "Heap '%s' released while its child heap '%s' is alive\n",
                   pName, child->pName);
      sLeakReports.fetch_add(1);
      child->Destroy();
    }
    if (Blocks) {
      std::fprintf(stderr, "Heap '%s' still holds %zu blocks (%zu bytes) at release\n",
                   pName, size_t(Blocks), size_t(UsedSpace));
      sLeakReports.fetch_add(1);
    }
    if (const UPInt charged = ExternalBytes.load(std::memory_order_relaxed)) {
      std::fprintf(stderr, "Heap '%s' still holds %zu charged bytes at release\n", pName, size_t(charged));
      sLeakReports.fetch_add(1);
      UnchargeTree(charged);
      ExternalBytes.store(0, std::memory_order_relaxed);
    }
    FreeAllSegments();
    HeapImpl* parent = pParent;
    if (parent) {
      parent->LockHeap();
      HeapImpl** link = &parent->pFirstChild;
      while (*link && *link != this) link = &(*link)->pNextSibling;
      if (*link) *link = pNextSibling;
      parent->UnlockHeap();
      this->~HeapImpl();
      parent->Public.Free(this);
    } else {
      SysAllocator* sys = pSys;
      this->~HeapImpl();
      sys->FreeSys(this, AlignUp(sizeof(HeapImpl) + 256, kPageSize), kPageSize);
    }
  }
};

// Heap - System allocator over the C heap

void* SysAllocMalloc::AllocSys(UPInt size, UPInt align) {
  void* p = nullptr;
  if (posix_memalign(&p, align, size) != 0) return nullptr;
  return p;
}

void SysAllocMalloc::FreeSys(void* p, UPInt, UPInt) { std::free(p); }

// Heap - Public operations

static HeapImpl* InitImpl(void* mem, const char* name, UPInt nameCapacity, const HeapDesc& desc,
                          SysAllocator* sys) {
  HeapImpl* impl = ::new (mem) HeapImpl();
  impl->pSys = sys;
  impl->Desc = desc;
  impl->Limit = desc.Limit;
  impl->pName = reinterpret_cast<char*>(impl + 1);
  std::snprintf(impl->pName, nameCapacity, "%s", name ? name : "");
  return impl;
}

Heap* Heap::CreateRoot(const char* name, const HeapDesc& desc, SysAllocator* sys) {
  UPInt nameLen = std::strlen(name ? name : "");
  if (nameLen > 255) nameLen = 255;
  UPInt size = AlignUp(sizeof(HeapImpl) + 256, kPageSize);
  void* mem = sys->AllocSys(size, kPageSize);
  if (!mem) return nullptr;
  return &InitImpl(mem, name, nameLen + 1, desc, sys)->Public;
}

Heap* Heap::CreateHeap(const char* name, const HeapDesc& desc) {
  UPInt nameLen = std::strlen(name ? name : "");
  void* mem = AllocAligned(sizeof(HeapImpl) + nameLen + 1, alignof(HeapImpl));
  if (!mem) return nullptr;
  HeapImpl* child = InitImpl(mem, name, nameLen + 1, desc, mImpl->pSys);
  child->pParent = mImpl;
  mImpl->LockHeap();
  child->pNextSibling = mImpl->pFirstChild;
  mImpl->pFirstChild = child;
  mImpl->UnlockHeap();
  return &child->Public;
}

void Heap::AddRef() { mImpl->RefCount.fetch_add(1, std::memory_order_relaxed); }

void Heap::Release() {
  if (mImpl->RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) mImpl->Destroy();
}

const char* Heap::GetName() const { return mImpl->pName; }
Heap* Heap::GetParent() const { return mImpl->pParent ? &mImpl->pParent->Public : nullptr; }
const HeapDesc& Heap::GetDesc() const { return mImpl->Desc; }
UInt32 Heap::GetHeapId() const { return mImpl->Desc.HeapId; }

void* Heap::Alloc(UPInt size, const AllocInfo* info) { return AllocAligned(size, 0, info); }

void* Heap::AllocAligned(UPInt size, UPInt align, const AllocInfo* info) {
  AMB_ASSERT(align == 0 || IsPowerOfTwo(align));
  mImpl->LockHeap();
  void* p = mImpl->AllocLocked(size, align, info, false);
  mImpl->UnlockHeap();
  return p;
}

void* Heap::Realloc(void* p, UPInt newSize) {
  if (!p) return Alloc(newSize);
  if (newSize == 0) {
    Free(p);
    return nullptr;
  }
  HeapSegment* seg = PageLookup(p);
  if (!seg) HeapFatal("realloc of an address that no heap owns", p);
  HeapImpl* owner = seg->pHeap;
  owner->LockHeap();
  owner->CheckBlockStart(seg, p);
  UPInt oldSize = owner->BlockSizeOf(seg, p);
  UPInt oldAlign = seg->Kind == kSeg_Large ? seg->Align : ClassAlign(seg->BlockSize);
  // The used size of a block is not stored; account the usable size.
  if (seg->Kind == kSeg_Slab && newSize + kRedzone <= seg->BlockSize &&
      (newSize + kRedzone) * 2 > seg->BlockSize) {
    AMB_POISON(p, seg->BlockSize);
    AMB_UNPOISON(p, newSize);
    owner->UnlockHeap();
    return p;
  }
  if (seg->Kind == kSeg_Large && newSize <= seg->UserSize && newSize * 2 > seg->UserSize) {
    owner->UnlockHeap();
    return p;
  }
  void* q = owner->AllocLocked(newSize, oldAlign, nullptr, true);
  if (q) {
    UPInt live = oldSize;
#if defined(AMB_HEAP_ASAN)
    // Only the size first asked for is addressable; the rest of the slot
    // is redzone.
    if (void* poisoned = __asan_region_is_poisoned(p, oldSize))
      live = UPInt(static_cast<char*>(poisoned) - static_cast<char*>(p));
#endif
    std::memcpy(q, p, Min(live, newSize));
    owner->FreeLocked(seg, p, oldSize);
  }
  owner->UnlockAndNotify();
  return q;
}

void Heap::Free(void* p) { Memory::Free(p); }

void* Heap::AllocInHeapOf(const void* address, UPInt size, const AllocInfo* info) {
  Heap* heap = HeapOf(address);
  return (heap ? heap : this)->Alloc(size, info);
}

Heap* Heap::HeapOf(const void* address) {
  HeapSegment* seg = PageLookup(address);
  return seg ? &seg->pHeap->Public : nullptr;
}

UPInt Heap::GetUsableSize(const void* p) {
  HeapSegment* seg = PageLookup(p);
  return seg ? seg->pHeap->BlockSizeOf(seg, p) : 0;
}

UPInt Heap::GetFootprint() const {
  mImpl->LockHeap();
  UPInt v = mImpl->Footprint;
  mImpl->UnlockHeap();
  return v;
}

UPInt Heap::GetTotalFootprint() const { return mImpl->TreeFootprint.load(std::memory_order_relaxed); }

UPInt Heap::GetUsedSpace() const {
  mImpl->LockHeap();
  UPInt v = mImpl->UsedSpace;
  mImpl->UnlockHeap();
  return v;
}

UPInt Heap::GetBlockCount() const {
  mImpl->LockHeap();
  UPInt v = mImpl->Blocks;
  mImpl->UnlockHeap();
  return v;
}

void Heap::GetStat(UInt32 statId, UPInt* bytesOut, UPInt* countOut) const {
  *bytesOut = *countOut = 0;
  mImpl->LockHeap();
  for (const StatSlot& s : mImpl->Stats) {
    if (s.Used && s.Id == statId) {
      *bytesOut = s.Bytes;
      *countOut = s.Count;
    }
  }
  mImpl->UnlockHeap();
}

void Heap::SetUserData(void* data) { mImpl->pUserData = data; }
void* Heap::GetUserData() const { return mImpl->pUserData; }

void Heap::SetLimitHandler(LimitHandler* handler) {
  mImpl->LockHeap();
  mImpl->pLimitHandler = handler;
  mImpl->UnlockHeap();
}

void Heap::SetLimit(UPInt bytes) {
  mImpl->LockHeap();
  if (bytes < mImpl->Limit && bytes < mImpl->Footprint) bytes = mImpl->Footprint;
  mImpl->Limit = bytes;
  mImpl->UnlockHeap();
}

void Heap::SetCeiling(UPInt bytes) { mImpl->Ceiling.store(bytes, std::memory_order_relaxed); }
UPInt Heap::GetCeiling() const { return mImpl->Ceiling.load(std::memory_order_relaxed); }
UPInt Heap::GetCeilingRefusals() const { return mImpl->CeilingRefusals.load(std::memory_order_relaxed); }

void Heap::EnterCeilingReserve(UPInt bytes) {
  mImpl->LockHeap();
  if (bytes)
    mImpl->ReserveBytes += bytes;
  else
    ++mImpl->ReserveDepth;
  mImpl->UnlockHeap();
}

void Heap::LeaveCeilingReserve(UPInt bytes) {
  mImpl->LockHeap();
  if (bytes) {
    AMB_ASSERT(mImpl->ReserveBytes >= bytes);
    mImpl->ReserveBytes -= bytes;
  } else {
    AMB_ASSERT(mImpl->ReserveDepth > 0);
    --mImpl->ReserveDepth;
  }
  mImpl->UnlockHeap();
}

bool Heap::ChargeExternal(UPInt bytes) {
  if (bytes == 0) return true;
  bool asked = false;
  mImpl->LockHeap();
  for (;;) {
    UPInt overshoot = 0;
    HeapImpl* capped = mImpl->ChargeTree(bytes, &overshoot);
    if (!capped) break;
    capped->CeilingRefusals.fetch_add(1, std::memory_order_relaxed);
    LimitHandler* handler = mImpl->pLimitHandler;
    if (asked || !handler) {
      mImpl->UnlockHeap();
      return false;
    }
    asked = true;
    mImpl->UnlockHeap();
    const bool again = handler->OnCeiling(this, overshoot);
    mImpl->LockHeap();
    if (!again) {
      mImpl->UnlockHeap();
      return false;
    }
  }
  mImpl->ExternalBytes.fetch_add(bytes, std::memory_order_relaxed);
  mImpl->UnlockHeap();
  return true;
}

void Heap::ReleaseExternal(UPInt bytes) {
  if (bytes == 0) return;
  AMB_ASSERT(mImpl->ExternalBytes.load(std::memory_order_relaxed) >= bytes);
  mImpl->ExternalBytes.fetch_sub(bytes, std::memory_order_relaxed);
  mImpl->UnchargeTree(bytes);
}

UPInt Heap::GetExternalBytes() const { return mImpl->ExternalBytes.load(std::memory_order_relaxed); }

UPInt Heap::GetLimit() const {
  mImpl->LockHeap();
  UPInt v = mImpl->Limit;
  mImpl->UnlockHeap();
  return v;
}

void Heap::SetFailAfter(UPInt n) {
  mImpl->LockHeap();
  mImpl->FailAfter = n;
  mImpl->UnlockHeap();
}

UPInt Heap::GetLeakReportCount() { return sLeakReports.load(); }
void Heap::ResetLeakReportCount() { sLeakReports.store(0); }

// Heap - Global access

namespace Memory {

Heap* GetGlobalHeap() { return sGlobalHeap; }
void SetGlobalHeap(Heap* heap) { sGlobalHeap = heap; }

void Free(void* p) {
  if (!p) return;
  HeapSegment* seg = PageLookup(p);
  if (!seg) HeapFatal("free of an address that no heap owns", p);
  HeapImpl* owner = seg->pHeap;
  owner->LockHeap();
  owner->CheckBlockStart(seg, p);
  owner->FreeLocked(seg, p, owner->BlockSizeOf(seg, p));
  owner->UnlockAndNotify();
}

Heap* HeapOrGlobal(const void* address) {
  Heap* heap = Heap::HeapOf(address);
  return heap ? heap : GetGlobalHeap();
}

}  // namespace Memory

}  // namespace Ambrel
