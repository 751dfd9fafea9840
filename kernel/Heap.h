// Named memory heaps. Every block belongs to one heap; heaps form a tree
// under the global heap "Global", which KernelSystem::Init creates.
//
// Small blocks come from slabs (one size class per slab), larger ones are
// single system blocks. A page map from 4 KiB pages to their segment lets
// Free, Realloc and HeapOf find a block's heap from any address inside it,
// so an object's parts can be allocated "next to" the object from a pointer
// to one of its members. Emptied segments are kept (up to a few MiB per
// heap) for reuse and count in the footprint. Each heap has its own
// recursive lock; all entry points may be called from any thread.
#ifndef AMBREL_KERNEL_HEAP_H
#define AMBREL_KERNEL_HEAP_H

#include "kernel/Types.h"

#include <new>

namespace Ambrel {

class Heap;

// Descriptor of a heap to create. Sizes are bytes.
struct HeapDesc {
  UInt32 Flags = 0;           // kHeap_* bits
  UInt32 MinAlign = 16;       // smallest alignment of every block
  UPInt Granularity = 0x4000; // slab size the heap asks the system for
  UPInt Reserve = 0x4000;     // least empty memory kept for reuse
  UPInt Threshold = UPInt(-1);// informational: direct-allocation threshold
  UPInt Limit = 0;            // footprint limit, 0 = none
  UInt32 HeapId = 0;          // caller's id of the heap kind
  UInt32 Arena = 0;           // caller's arena number (informational)
};

enum HeapFlags : UInt32 {
  kHeap_ThreadSafe = 0x1000,
};

// Optional allocation info: the first word labels the block for statistics.
struct AllocInfo {
  UInt32 StatId;
};

// Statistics ids named by callers.
enum StatId : UInt32 {
  kStat_Default = 0,
  kStat_Container = 2,
};

// Source of the memory that heaps manage. Blocks are at least page aligned.
class SysAllocator {
 public:
  virtual ~SysAllocator() {}
  // On return: a block of size bytes aligned to align (a power of two of at
  // least 4096), or null when the system has no memory.
  virtual void* AllocSys(UPInt size, UPInt align) = 0;
  // Returns a block that AllocSys gave out with the same size and align.
  virtual void FreeSys(void* p, UPInt size, UPInt align) = 0;
};

// The system allocator over the C heap.
class SysAllocMalloc : public SysAllocator {
 public:
  void* AllocSys(UPInt size, UPInt align) override;
  void FreeSys(void* p, UPInt size, UPInt align) override;
};

struct HeapSegment;
struct HeapImpl;

class Heap {
 public:
  // Called when an allocation would take the heap's footprint past its
  // limit. The heap keeps ReallocCount above zero while it makes the call
  // from a reallocation.
  class LimitHandler {
   public:
    virtual ~LimitHandler() {}
    // overshoot: bytes by which the footprint would pass the limit. Called
    // without the heap's lock held. true: the heap retries the allocation;
    // false: it fails (outside a reallocation, where the answer is ignored).
    virtual bool OnLimit(Heap* heap, UPInt overshoot) = 0;
    // freedSize: footprint that a free or reallocation gave back to the
    // system. Called without the heap's lock held.
    virtual void OnFree(Heap* heap, UPInt freedSize) = 0;
    // An allocation (not a reallocation) would take a ceiling over this
    // heap past it by overshoot bytes. Asked at most once per allocation,
    // without the heap's lock held. true: the heap tries once more (the
    // handler freed memory); the allocation fails when the ceiling still
    // stands in the way.
    virtual bool OnCeiling(Heap* heap, UPInt overshoot) { return (void)heap, (void)overshoot, false; }

    SInt32 ReallocCount = 0;
  };

  // Creates a child heap, reference count 1; null when out of memory.
  Heap* CreateHeap(const char* name, const HeapDesc& desc);
  void AddRef();
  // At the last release the heap reports blocks it still holds, releases
  // its memory and children, and is destroyed.
  void Release();

  const char* GetName() const;
  Heap* GetParent() const;
  const HeapDesc& GetDesc() const;
  UInt32 GetHeapId() const;

  // Uninitialised memory of size bytes aligned to the heap's minimum
  // alignment, or null.
  void* Alloc(UPInt size, const AllocInfo* info = nullptr);
  // The same with an alignment of at least align (a power of two).
  void* AllocAligned(UPInt size, UPInt align, const AllocInfo* info = nullptr);
  // Resizes a block in the heap that owns it, keeping its alignment. A null
  // block allocates in this heap; size 0 frees and answers null. On failure
  // the old block stays valid and null is answered.
  void* Realloc(void* p, UPInt newSize);
  // Frees a block in whichever heap owns it; null is ignored.
  void Free(void* p);
  // Allocates in the heap that owns address, or in this heap when the
  // address belongs to no heap (a stack or static object).
  void* AllocInHeapOf(const void* address, UPInt size, const AllocInfo* info = nullptr);
  // The heap that owns an address (anywhere inside a block), or null.
  static Heap* HeapOf(const void* address);
  // Bytes usable in a block (at least the size asked for).
  static UPInt GetUsableSize(const void* p);

  // Bytes this heap holds from the system.
  UPInt GetFootprint() const;
  // The same for this heap and all its descendants.
  UPInt GetTotalFootprint() const;

  // A ceiling caps the total footprint of the heap and its descendants (0:
  // none). An allocation in any of them that would pass it fails, after
  // the allocating heap's limit handler was asked once (OnCeiling); a
  // reallocation that would pass it fails at once. The ceiling is never
  // passed by more than the reserve of open reserve scopes.
  void SetCeiling(UPInt bytes);
  UPInt GetCeiling() const;
  // Allocations and reallocations this heap's ceiling has refused.
  UPInt GetCeilingRefusals() const;
  // While a reserve scope is open on this heap, its allocations may pass
  // the ceilings by kCeilingReserve: enough to make and raise an
  // out-of-memory error at the ceiling. Scopes nest.
  static constexpr UPInt kCeilingReserve = UPInt(2) << 20;
  // A scope of a size (bytes other than 0) adds its bytes to what the
  // heap's allocations and charges may pass the ceilings by; sized scopes
  // add up. It lends room that a caller gave up for them (a charge it
  // released to allocate the same memory), so that no racing allocation
  // can take that room away in between.
  void EnterCeilingReserve(UPInt bytes = 0);
  void LeaveCeilingReserve(UPInt bytes = 0);
  class CeilingReserveScope {
   public:
    explicit CeilingReserveScope(Heap* heap, UPInt bytes = 0) : mpHeap(heap), mBytes(bytes) {
      if (mpHeap) mpHeap->EnterCeilingReserve(mBytes);
    }
    ~CeilingReserveScope() {
      if (mpHeap) mpHeap->LeaveCeilingReserve(mBytes);
    }
    CeilingReserveScope(const CeilingReserveScope&) = delete;
    CeilingReserveScope& operator=(const CeilingReserveScope&) = delete;

   private:
    Heap* mpHeap;
    UPInt mBytes;
  };
  // Memory the heap's owner holds outside the heaps (GPU textures, a
  // driver's storage) or that is promised to it before it is allocated:
  // charged bytes count in the total footprints of this heap and its
  // ancestors, so under their ceilings, until released. A charge that
  // would pass a ceiling fails (nothing charged) after the limit handler
  // was asked once (OnCeiling, on the calling thread). As for allocations,
  // the check and the count are one step: racing callers cannot pass a
  // ceiling together.
  bool ChargeExternal(UPInt bytes);
  void ReleaseExternal(UPInt bytes);
  // Bytes charged to this heap itself.
  UPInt GetExternalBytes() const;
  // Usable bytes of live blocks, and their number.
  UPInt GetUsedSpace() const;
  UPInt GetBlockCount() const;
  // Cumulative bytes and blocks allocated with a statistics id.
  void GetStat(UInt32 statId, UPInt* bytesOut, UPInt* countOut) const;

  void SetUserData(void* data);
  void* GetUserData() const;

  // Null removes the handler.
  void SetLimitHandler(LimitHandler* handler);
  // A value below the present limit is raised to at least the footprint.
  void SetLimit(UPInt bytes);
  UPInt GetLimit() const;

  // Test support: the n-th allocation from now (1 = the next) fails; 0
  // turns it off.
  void SetFailAfter(UPInt n);

  // Process-wide count of heaps that were destroyed while holding blocks;
  // tests that provoke a report reset it.
  static UPInt GetLeakReportCount();
  static void ResetLeakReportCount();

  // Kernel start and end; only KernelSystem calls these.
  static Heap* CreateRoot(const char* name, const HeapDesc& desc, SysAllocator* sys);

 private:
  friend struct HeapImpl;
  Heap() {}
  ~Heap() {}
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;

  HeapImpl* mImpl = nullptr;
};

namespace Memory {
// The global heap, or null before KernelSystem::Init.
Heap* GetGlobalHeap();
void SetGlobalHeap(Heap* heap);

inline void* Alloc(UPInt size, const AllocInfo* info = nullptr) {
  return GetGlobalHeap()->Alloc(size, info);
}
inline void* AllocAligned(UPInt size, UPInt align, const AllocInfo* info = nullptr) {
  return GetGlobalHeap()->AllocAligned(size, align, info);
}
inline void* Realloc(void* p, UPInt size) { return GetGlobalHeap()->Realloc(p, size); }
void Free(void* p);
inline void* AllocInHeapOf(const void* address, UPInt size, const AllocInfo* info = nullptr) {
  return GetGlobalHeap()->AllocInHeapOf(address, size, info);
}
// The heap that owns address, else the global heap.
Heap* HeapOrGlobal(const void* address);
}  // namespace Memory

// Base of classes whose objects are allocated in heaps. new without a heap
// uses the global heap; delete frees in whichever heap owns the object.
// operator new answers null on failure and the constructor is then skipped.
class NewOverrideBase {
 public:
  static void* operator new(size_t size) noexcept { return Memory::Alloc(size); }
  static void* operator new(size_t size, Heap* heap, const AllocInfo* info = nullptr) noexcept {
    return heap->Alloc(size, info);
  }
  static void* operator new(size_t, void* place) noexcept { return place; }
  static void operator delete(void* p) { Memory::Free(p); }
  static void operator delete(void* p, Heap*, const AllocInfo*) { Memory::Free(p); }
  static void operator delete(void*, void*) {}
};

// Construction and destruction of any type in a heap.
template <typename T, typename... Args>
T* HeapNew(Heap* heap, Args&&... args) {
  void* p = heap->AllocAligned(sizeof(T), alignof(T));
  return p ? ::new (p) T(static_cast<Args&&>(args)...) : nullptr;
}
template <typename T>
void HeapDelete(T* p) {
  if (p) {
    p->~T();
    Memory::Free(p);
  }
}

}  // namespace Ambrel

#endif  // AMBREL_KERNEL_HEAP_H
