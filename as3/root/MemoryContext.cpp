/*
 * Builds and tears down the private heap of a movie and decides, when that heap reaches its limit,
 * whether to raise the limit or run the cycle collector. Create places the context inside the heap
 * it has just made, and Init adds the collector, the string manager and the limit handler. From
 * then on the heap calls the handler, which reaches the collector through its owner. The handler's
 * calls share the footprint recorded by CollectForLimit, so a collection restarts the measure of
 * growth.
 */
#include "as3/root/MemoryContext.h"

#include "kernel/ScriptString.h"

namespace Ambrel {
namespace AS3 {

// HeapLimitHandler

UPInt HeapLimitHandler::GrowthOf(UPInt footprint) const {
  // Written as a negated comparison so that a NaN ratio gives 0 too.
  if (!(mGrowthRatio > 0.0f)) return 0;
  const double growth = double(footprint) * double(mGrowthRatio);
  // The cap of a quarter of the UPInt range keeps the result positive when OnLimit casts it to
  // SPInt.
  const double most = double(UPInt(-1) >> 2);
  return growth < most ? UPInt(growth) : UPInt(most);
}

bool HeapLimitHandler::OnLimit(Heap* heap, UPInt overshoot) {
  if (ReallocCount > 0) {
    // The heap is inside a reallocation: objects must not die under it.
    if (CycleCollector* collector = mpOwner->GetCollector())
      collector->SetRequestedFlags(MemoryContext::kRequestFullCollection);
    return true;
  }
  const UPInt footprint = heap->GetFootprint();
  const UPInt growth = GrowthOf(footprint);
  const UPInt needed = heap->GetLimit() + overshoot;
  // Signed: a footprint that fell since the last collection is no growth.
  // A zero growth never makes a collection due, or the retried allocation
  // would collect again forever.
  const SPInt grown = SPInt(footprint - mFootprintAfterCollection);
  const bool grew = growth != 0 && grown >= SPInt(growth);
  const bool passesHardLimit = mHardLimit != 0 && mHardLimit < needed + growth;
  if (!grew && !passesHardLimit) {
    // With limit 1000, overshoot 100, footprint 1000, ratio 0.25 and 900 left by the last
    // collection, growth is 250 and grown 100, so the limit becomes 1350.
    heap->SetLimit(needed + growth);
    mCurrentLimit = heap->GetLimit();
    return true;
  }
  CollectForLimit(heap);
  if (!passesHardLimit) return true;  // the retry finds no collection due
  // Raise the limit only by what the collection left the allocation short.
  const SPInt freed = SPInt(footprint - mFootprintAfterCollection);
  UPInt limit = mCurrentLimit;
  if (freed < SPInt(overshoot)) {
    // With limit 1000, overshoot 100 and 40 freed, the new limit is 1060; a negative freed, from a
    // footprint that rose, adds to it.
    limit = UPInt(SPInt(needed) - freed);
    mCurrentLimit = limit;
  }
  heap->SetLimit(limit);
  mCurrentLimit = heap->GetLimit();
  return true;
}

void HeapLimitHandler::OnFree(Heap* heap, UPInt freedSize) {
  // The second test keeps the subtraction from reaching 0 or wrapping.
  if (mHardLimit >= mCurrentLimit || freedSize >= mCurrentLimit) return;
  mCurrentLimit -= freedSize;
  heap->SetLimit(mCurrentLimit);
}

bool HeapLimitHandler::OnCeiling(Heap* heap, UPInt) {
  CollectForLimit(heap);
  return true;
}

void HeapLimitHandler::CollectForLimit(Heap* heap) {
  if (CycleCollector* collector = mpOwner->GetCollector()) {
    if (collector->GetSuspendCount() > 0) {
      collector->SetRequestedFlags(MemoryContext::kRequestFullCollection);
    } else {
      collector->Collect(nullptr, CycleCollector::kCollectCountedAlt);
      collector->SetPeakRoots(0);
      collector->SetLimit(collector->GetThreshold());
    }
  }
  // Recorded even when the collection was only requested, so growth restarts at 0 and the retry
  // can raise the limit.
  mFootprintAfterCollection = heap->GetFootprint();
}

// MemoryContext

MemoryContext* MemoryContext::Create(const char* heapName, const MemoryParams& params, bool threadSafe) {
  Heap* global = Memory::GetGlobalHeap();
  if (!global) return nullptr;
  HeapDesc desc = params.Desc;
  desc.Flags |= kMovieHeapFlags | (threadSafe ? UInt32(kHeap_ThreadSafe) : 0u);
  desc.HeapId = kMovieHeapId;
  desc.Limit = params.InitialHeapLimit < 0 ? kDefaultInitialHeapLimit : UPInt(params.InitialHeapLimit);
  Heap* heap = global->CreateHeap(heapName, desc);
  if (!heap) return nullptr;
  void* mem = heap->AllocAligned(sizeof(MemoryContext), alignof(MemoryContext));
  if (!mem) {
    heap->Release();
    return nullptr;
  }
  MemoryContext* context = ::new (mem) MemoryContext(heap);
  if (!context->Init(params)) {
    // From here the context owns the heap reference, and releasing the context gives that back as
    // well.
    context->Release();
    return nullptr;
  }
  return context;
}

bool MemoryContext::Init(const MemoryParams& params) {
  mpCollector = new (mpHeap) CycleCollector();
  if (!mpCollector) return false;
  mpCollector->Configure(params.MaxFramesBetweenCollections, params.CollectionThreshold, params.AgePeriod,
                         params.Gen1Period, params.FullPeriod);
  mpStringManager = new (mpHeap) ScriptStringManager(mpHeap);
  if (!mpStringManager) return false;
  mLimitHandler.SetHardLimit(params.MemoryLimit);
  mLimitHandler.SetGrowthRatio(params.HeapLimitRatio);
  mpHeap->SetCeiling(params.Ceiling);
  // Installed after the collector and the settings are ready, so the allocations above cannot call
  // the handler.
  mpHeap->SetLimitHandler(&mLimitHandler);
  mpHeap->SetUserData(this);
  return true;
}

MemoryContext* MemoryContext::FromHeap(Heap* heap) {
  if (!heap || heap->GetHeapId() != kMovieHeapId) return nullptr;
  return static_cast<MemoryContext*>(heap->GetUserData());
}

MemoryContext::~MemoryContext() {
  // Goes first, since frees during the teardown could otherwise reach a handler that is being
  // destroyed.
  mpHeap->SetLimitHandler(nullptr);
  if (mpHeap->GetUserData() == this) mpHeap->SetUserData(nullptr);
  if (mpCollector) mpCollector->Release();
  mpCollector = nullptr;
  delete mpStringManager;
  mpStringManager = nullptr;
}

void MemoryContext::operator delete(void* p) {
  Heap* heap = Heap::HeapOf(p);
  Memory::Free(p);
  if (heap) heap->Release();
}

}  // namespace AS3
}  // namespace Ambrel
