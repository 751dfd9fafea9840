// The memory of one ActionScript 3 movie instance: its heap (a child of
// the global heap, named after the movie file), the string manager, the
// cycle collector, and the limit handler through which heap growth drives
// collections. The context lives in its own heap and keeps the heap's
// reference until its memory is freed; the movie instance and the script
// root hold the context. Main thread only: the handler collects on the
// thread that allocates.
#ifndef AMBREL_AS3_ROOT_MEMORYCONTEXT_H
#define AMBREL_AS3_ROOT_MEMORYCONTEXT_H

#include "as3/vm/CycleCollector.h"
#include "kernel/Heap.h"
#include "kernel/RefCount.h"

namespace Ambrel {

class ScriptStringManager;

namespace AS3 {

class MemoryContext;

// The app's settings of a movie's memory. -1 keeps a default.
struct MemoryParams {
  HeapDesc Desc;                           // template; flags, id and limit are set on creation
  SPInt InitialHeapLimit = -1;             // bytes; -1: kDefaultInitialHeapLimit, 0: none
  UPInt MemoryLimit = 0;                   // hard limit in bytes, 0 = none
  UPInt Ceiling = 0;                       // bytes the heap and its children never pass, 0 = none
  float HeapLimitRatio = 0.25f;            // share of the footprint the limit moves up by
  SInt32 CollectionThreshold = -1;         // candidate roots; -1: 1000
  SInt32 MaxFramesBetweenCollections = -1; // -1: 0, no such rule
  SInt32 AgePeriod = -1;                   // -1: 5
  SInt32 Gen1Period = -1;                  // -1: 5
  SInt32 FullPeriod = -1;                  // -1: 10
};

// The movie heap's limit handler. A limit call either moves the limit a
// share of the present footprint above what the allocation needs, or,
// once the footprint has grown by that share since the last collection
// (or a hard limit would be passed), collects first. It never refuses a
// limit call. At the heap's ceiling it collects once; what the collection
// does not free fails (the script gets MemoryError).
class HeapLimitHandler : public Heap::LimitHandler {
 public:
  explicit HeapLimitHandler(MemoryContext* owner) : mpOwner(owner) {}

  // Answers true always. Inside a reallocation it only asks the collector
  // for a full collection at the next frame step.
  bool OnLimit(Heap* heap, UPInt overshoot) override;
  // Lowers the limit by a freed size while a hard limit is below it.
  void OnFree(Heap* heap, UPInt freedSize) override;
  // One collection (only requested while the collector is suspended);
  // answers true so that the heap tries the allocation once more.
  bool OnCeiling(Heap* heap, UPInt overshoot) override;
  // One collection for the limit (only requested while the collector is
  // suspended); records the footprint left.
  void CollectForLimit(Heap* heap);

  void SetHardLimit(UPInt bytes) { mHardLimit = bytes; }
  void SetGrowthRatio(float ratio) { mGrowthRatio = ratio; }
  UPInt GetHardLimit() const { return mHardLimit; }
  float GetGrowthRatio() const { return mGrowthRatio; }
  UPInt GetFootprintAfterCollection() const { return mFootprintAfterCollection; }
  UPInt GetCurrentLimit() const { return mCurrentLimit; }

 private:
  // footprint x ratio, truncated; 0 for a ratio that is not positive.
  UPInt GrowthOf(UPInt footprint) const;

  MemoryContext* mpOwner;
  UPInt mHardLimit = 0;
  UPInt mFootprintAfterCollection = 0;
  UPInt mCurrentLimit = 0;
  float mGrowthRatio = 0.25f;
};

class MemoryContext : public RefCounted {
 public:
  // Heap id and flags of movie heaps.
  static constexpr UInt32 kMovieHeapId = 3;
  static constexpr UInt32 kMovieHeapFlags = 3;
  static constexpr UPInt kDefaultInitialHeapLimit = 0x20000;
  // Requested flags that ask the script root for a full collection.
  static constexpr UInt32 kRequestFullCollection =
      CycleCollector::kCollectCountedAlt | CycleCollector::kCollectGen0;

  // A new heap named heapName under the global heap with the context in
  // it (one reference for the caller), the collector configured and the
  // limit handler installed; null when out of memory.
  static MemoryContext* Create(const char* heapName, const MemoryParams& params, bool threadSafe);
  // The context of a movie heap, or null for any other heap.
  static MemoryContext* FromHeap(Heap* heap);

  // Removes the limit handler, then releases the collector (whose last
  // collection may still release strings) and the string manager.
  ~MemoryContext() override;
  // Frees the context in its heap, then drops the heap's reference.
  static void operator delete(void* p);

  Heap* GetHeap() const { return mpHeap; }
  ScriptStringManager* GetStringManager() const { return mpStringManager; }
  CycleCollector* GetCollector() const { return mpCollector; }
  HeapLimitHandler* GetLimitHandler() { return &mLimitHandler; }

 private:
  // Takes over one reference to heap.
  explicit MemoryContext(Heap* heap) : mpHeap(heap), mLimitHandler(this) {}
  bool Init(const MemoryParams& params);

  Heap* mpHeap;
  ScriptStringManager* mpStringManager = nullptr;
  CycleCollector* mpCollector = nullptr;  // counted
  HeapLimitHandler mLimitHandler;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_ROOT_MEMORYCONTEXT_H
