// The memory context of a movie: its heap and parts made from the memory
// parameters, the limit handler's moves of the heap limit and its
// collections, and a teardown that leaves nothing behind.
#include "as3/root/MemoryContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kernel/ScriptString.h"

namespace Ambrel {
namespace AS3 {
namespace {

// Above the heap's largest cached block: freeing one returns it to the
// system, so the footprint drops.
constexpr UPInt kBig = 300 * 1024;

// A collected object with a large payload in the movie heap, an interned
// name and one counted link.
class Blob : public GcObject {
 public:
  Blob(CycleCollector* c, void* payload, ScriptStringNode* name, int* deaths)
      : GcObject(c), mpPayload(payload), mpName(name), mpDeaths(deaths) {}
  ~Blob() override {
    ReleaseField(&mpLink);
    Memory::Free(mpPayload);
    mpName->DropRef();
    ++*mpDeaths;
  }
  void ForEachChild(CycleCollector* c, GcChildVisitor v) override {
    if (mpLink) v(c, reinterpret_cast<GcObjectRoot**>(&mpLink));
  }
  void Link(Blob* other) {
    other->AddRef();
    ReleaseField(&mpLink);
    mpLink = other;
  }

 private:
  void* mpPayload;
  ScriptStringNode* mpName;
  int* mpDeaths;
  Blob* mpLink = nullptr;
};

// Two blobs that keep only each other alive; nothing but a collection frees
// them.
void MakeGarbageCycle(MemoryContext* context, int* deaths) {
  Heap* heap = context->GetHeap();
  CycleCollector* gc = context->GetCollector();
  ScriptStringManager* strings = context->GetStringManager();
  Blob* a = new (heap) Blob(gc, heap->Alloc(kBig), strings->CreateFromCString("a"), deaths);
  Blob* b = new (heap) Blob(gc, heap->Alloc(kBig), strings->CreateFromCString("b"), deaths);
  a->Link(b);
  b->Link(a);
  a->Release();
  b->Release();
}

UPInt Quarter(UPInt footprint) { return UPInt(double(footprint) * 0.25); }

TEST(MemoryContextCreate, BuildsTheMovieHeapAndItsPartsFromTheParameters) {
  struct Case {
    const char* Name;
    bool ThreadSafe;
    MemoryParams Params;
    UInt32 Flags;
    UPInt Limit;
    UInt32 Threshold;
    UInt32 Interval;
  };
  MemoryParams defaults;
  MemoryParams custom;
  custom.Desc.Flags = 0x100;
  custom.Desc.HeapId = 9;
  custom.InitialHeapLimit = 0x80000;
  custom.MemoryLimit = 0x400000;
  custom.Ceiling = 0x8000000;
  custom.HeapLimitRatio = 0.5f;
  custom.CollectionThreshold = 300;
  custom.MaxFramesBetweenCollections = 7;
  const Case cases[] = {
      {"MovieView \"a.swf\"", false, defaults, 0x3, 0x20000, 1000, 0},
      {"MovieView \"b.swf\"", true, custom, 0x1103, 0x80000, 300, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    MemoryContext* context = MemoryContext::Create(c.Name, c.Params, c.ThreadSafe);
    ASSERT_NE(context, nullptr);
    Heap* heap = context->GetHeap();
    EXPECT_STREQ(heap->GetName(), c.Name);
    EXPECT_EQ(heap->GetParent(), Memory::GetGlobalHeap());
    EXPECT_EQ(heap->GetHeapId(), MemoryContext::kMovieHeapId);
    EXPECT_EQ(heap->GetDesc().Flags, c.Flags);
    EXPECT_EQ(heap->GetLimit(), c.Limit);
    EXPECT_EQ(heap->GetUserData(), context);
    EXPECT_EQ(MemoryContext::FromHeap(heap), context);
    EXPECT_EQ(MemoryContext::FromHeap(Memory::GetGlobalHeap()), nullptr);
    // Everything lives in the movie heap.
    EXPECT_EQ(Heap::HeapOf(context), heap);
    EXPECT_EQ(Heap::HeapOf(context->GetCollector()), heap);
    EXPECT_EQ(Heap::HeapOf(context->GetStringManager()), heap);
    EXPECT_EQ(context->GetStringManager()->GetHeap(), heap);

    CycleCollector* gc = context->GetCollector();
    EXPECT_EQ(gc->GetRefCount(), 1);
    EXPECT_EQ(gc->GetThreshold(), c.Threshold);
    EXPECT_EQ(gc->GetLimit(), c.Threshold);
    EXPECT_EQ(gc->GetInterval(), c.Interval);
    EXPECT_EQ(gc->GetRequestedFlags(), 0u);
    EXPECT_EQ(gc->GetSuspendCount(), 0u);
    EXPECT_EQ(gc->GetCandidateCount(), 0u);

    HeapLimitHandler* handler = context->GetLimitHandler();
    EXPECT_EQ(handler->GetHardLimit(), c.Params.MemoryLimit);
    EXPECT_EQ(heap->GetCeiling(), c.Params.Ceiling);
    EXPECT_EQ(handler->GetGrowthRatio(), c.Params.HeapLimitRatio);
    EXPECT_EQ(handler->GetFootprintAfterCollection(), 0u);
    EXPECT_EQ(handler->GetCurrentLimit(), 0u);
    EXPECT_EQ(handler->ReallocCount, 0);
    context->Release();
  }
}

TEST(MemoryContextCreate, FailsCleanlyWhenTheInitialLimitLeavesNoRoom) {
  const UPInt leaks = Heap::GetLeakReportCount();
  int made = 0;
  for (SPInt limit : {SPInt(1), SPInt(0x4000), SPInt(0x8000), SPInt(0xC000), SPInt(0x10000), SPInt(0x20000)}) {
    MemoryParams params;
    params.InitialHeapLimit = limit;
    MemoryContext* context = MemoryContext::Create("MovieView \"tight.swf\"", params, false);
    if (!context) continue;
    ++made;
    EXPECT_NE(context->GetCollector(), nullptr);
    EXPECT_NE(context->GetStringManager(), nullptr);
    context->Release();
  }
  EXPECT_GT(made, 0);
  EXPECT_LT(made, 6);
  EXPECT_EQ(Heap::GetLeakReportCount(), leaks);
}

class MemoryContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemoryParams params;
    params.InitialHeapLimit = 0x10000000;  // far away: the tests set the limits they need
    mpContext = MemoryContext::Create("MovieView \"limits.swf\"", params, false);
    ASSERT_NE(mpContext, nullptr);
    mpHeap = mpContext->GetHeap();
    mpHandler = mpContext->GetLimitHandler();
    mpGc = mpContext->GetCollector();
  }
  void TearDown() override {
    for (void* p : mBlocks) Memory::Free(p);
    if (mpContext) mpContext->Release();
  }

  void* Hold(UPInt size) {
    void* p = mpHeap->Alloc(size);
    if (p) mBlocks.push_back(p);
    return p;
  }
  void Drop(void* p) {
    for (auto it = mBlocks.begin(); it != mBlocks.end(); ++it) {
      if (*it == p) {
        mBlocks.erase(it);
        break;
      }
    }
    Memory::Free(p);
  }
  // The heap's limit where the footprint stands, so the next new system
  // block calls the handler.
  void LimitAtFootprint() {
    mpHeap->SetLimit(mpHeap->GetFootprint());
    ASSERT_EQ(mpHeap->GetLimit(), mpHeap->GetFootprint());
  }
  UInt32 Collections() const { return mpGc->GetCollectionCount(); }

  MemoryContext* mpContext = nullptr;
  Heap* mpHeap = nullptr;
  HeapLimitHandler* mpHandler = nullptr;
  CycleCollector* mpGc = nullptr;
  std::vector<void*> mBlocks;
  int mDeaths = 0;
};

// 400 000 bytes with 380 000 left by the last collection: a 1 000-byte
// overshoot moves the limit by 1 000 + a quarter of the footprint.
TEST_F(MemoryContextTest, LimitCallBelowTheGrowthMovesTheLimitWithoutCollecting) {
  ASSERT_NE(Hold(380000), nullptr);
  mpHandler->CollectForLimit(mpHeap);
  const UPInt left = mpHandler->GetFootprintAfterCollection();
  EXPECT_EQ(left, mpHeap->GetFootprint());
  ASSERT_NE(Hold(20000), nullptr);
  const UPInt footprint = mpHeap->GetFootprint();
  ASSERT_LT(footprint - left, Quarter(footprint));

  const UPInt limit = mpHeap->GetLimit();
  const UInt32 collections = Collections();
  EXPECT_TRUE(mpHandler->OnLimit(mpHeap, 1000));
  EXPECT_EQ(Collections(), collections);
  EXPECT_EQ(mpHeap->GetLimit(), limit + 1000 + Quarter(footprint));
  EXPECT_EQ(mpHandler->GetCurrentLimit(), mpHeap->GetLimit());
  EXPECT_EQ(mpHandler->GetFootprintAfterCollection(), left);
}

TEST_F(MemoryContextTest, AllocationPastTheLimitRaisesItAQuarterAboveTheNeed) {
  ASSERT_NE(Hold(kBig), nullptr);
  mpHandler->CollectForLimit(mpHeap);
  LimitAtFootprint();
  const UPInt before = mpHeap->GetFootprint();
  const UInt32 collections = Collections();
  ASSERT_NE(Hold(kBig), nullptr);  // a new system block past the limit
  // The limit sits a quarter of the old footprint above the footprint the
  // allocation needed, which is the footprint now.
  EXPECT_EQ(mpHeap->GetLimit(), mpHeap->GetFootprint() + Quarter(before));
  EXPECT_EQ(Collections(), collections);
}

// The collection path: the footprint has grown by more than a quarter
// since the last collection, so the limit call collects the garbage and
// the retried allocation fits under the unchanged limit.
TEST_F(MemoryContextTest, DueCollectionFreesGarbageAndKeepsTheLimit) {
  mpHandler->CollectForLimit(mpHeap);
  MakeGarbageCycle(mpContext, &mDeaths);
  mpGc->SetPeakRoots(77);
  mpGc->SetLimit(5);
  LimitAtFootprint();
  const UPInt limit = mpHeap->GetLimit();
  const UInt32 collections = Collections();

  ASSERT_NE(Hold(kBig), nullptr);
  EXPECT_EQ(mDeaths, 2);
  EXPECT_EQ(Collections(), collections + 1);
  EXPECT_EQ(mpHeap->GetLimit(), limit);
  EXPECT_LT(mpHandler->GetFootprintAfterCollection(), limit - kBig);
  EXPECT_EQ(mpGc->GetPeakRoots(), 0u);
  EXPECT_EQ(mpGc->GetLimit(), mpGc->GetThreshold());
  EXPECT_EQ(mpGc->GetRequestedFlags(), 0u);
}

TEST_F(MemoryContextTest, RetriedAllocationMovesTheLimitAfterAFruitlessCollection) {
  mpHandler->CollectForLimit(mpHeap);
  ASSERT_NE(Hold(kBig), nullptr);
  ASSERT_NE(Hold(kBig), nullptr);
  LimitAtFootprint();
  const UPInt before = mpHeap->GetFootprint();
  const UInt32 collections = Collections();

  ASSERT_NE(Hold(kBig), nullptr);
  // One collection, which freed nothing; the retry's own limit call found
  // no collection due and moved the limit up.
  EXPECT_EQ(Collections(), collections + 1);
  EXPECT_EQ(mpHandler->GetFootprintAfterCollection(), before);
  EXPECT_EQ(mpHeap->GetLimit(), mpHeap->GetFootprint() + Quarter(before));
}

TEST_F(MemoryContextTest, ReallocationOnlyRequestsAFullCollection) {
  MakeGarbageCycle(mpContext, &mDeaths);
  void* p = mpHeap->Alloc(kBig);
  ASSERT_NE(p, nullptr);
  LimitAtFootprint();
  const UPInt limit = mpHeap->GetLimit();
  const UInt32 collections = Collections();

  void* q = mpHeap->Realloc(p, 2 * kBig);
  ASSERT_NE(q, nullptr);  // the heap goes on past the limit
  mBlocks.push_back(q);
  EXPECT_EQ(mpGc->GetRequestedFlags(), MemoryContext::kRequestFullCollection);
  EXPECT_EQ(mpGc->GetRequestedFlags(), 10u);
  EXPECT_EQ(Collections(), collections);
  EXPECT_EQ(mDeaths, 0);
  EXPECT_EQ(mpHeap->GetLimit(), limit);
  EXPECT_EQ(mpHandler->ReallocCount, 0);
}

TEST_F(MemoryContextTest, HardLimitCollectsAndRaisesTheLimitOnlyByWhatIsStillNeeded) {
  enum Outcome { kNeedLessFreed, kStoredLimit, kMovedUp };
  struct Case {
    const char* Name;
    bool Garbage;
    bool HardLimitFar;
    UPInt Overshoot;
    Outcome Expect;
  };
  const Case cases[] = {
      {"nothing freed: the limit becomes the need", false, false, 1000, kNeedLessFreed},
      {"less freed than the overshoot: the need less what was freed", true, false, 4 * kBig, kNeedLessFreed},
      {"more freed than the overshoot: the stored limit", true, false, 1000, kStoredLimit},
      {"hard limit above the need: no collection", false, true, 1000, kMovedUp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    mDeaths = 0;
    ASSERT_NE(Hold(kBig), nullptr);
    mpHandler->CollectForLimit(mpHeap);
    if (c.Garbage) MakeGarbageCycle(mpContext, &mDeaths);
    const UPInt footprint = mpHeap->GetFootprint();
    const UPInt need = mpHeap->GetLimit() + c.Overshoot;
    mpHandler->SetHardLimit(c.HardLimitFar ? need + Quarter(footprint) : footprint);
    const UPInt stored = mpHandler->GetCurrentLimit();
    const UInt32 collections = Collections();

    EXPECT_TRUE(mpHandler->OnLimit(mpHeap, c.Overshoot));
    EXPECT_EQ(Collections(), collections + (c.Expect == kMovedUp ? 0 : 1));
    EXPECT_EQ(mDeaths, c.Garbage ? 2 : 0);
    const UPInt freed = footprint - mpHandler->GetFootprintAfterCollection();
    UPInt expected = need + Quarter(footprint);
    if (c.Expect == kNeedLessFreed) expected = need - freed;
    // The heap reports what the collection gave back, which lowers the
    // stored limit; a value below the footprint is raised to it.
    if (c.Expect == kStoredLimit) expected = std::max(stored - freed, mpHeap->GetFootprint());
    EXPECT_EQ(mpHeap->GetLimit(), expected);
    EXPECT_EQ(c.Garbage, freed > 0);
    EXPECT_EQ(mpHandler->GetCurrentLimit(), mpHeap->GetLimit());
    mpHandler->SetHardLimit(0);
  }
}

TEST_F(MemoryContextTest, FootprintBelowTheLastCollectionIsNoGrowth) {
  void* block = Hold(2 * kBig);
  ASSERT_NE(block, nullptr);
  mpHandler->CollectForLimit(mpHeap);
  Drop(block);
  const UPInt footprint = mpHeap->GetFootprint();
  ASSERT_LT(footprint, mpHandler->GetFootprintAfterCollection());
  const UPInt limit = mpHeap->GetLimit();
  const UInt32 collections = Collections();

  EXPECT_TRUE(mpHandler->OnLimit(mpHeap, 1000));
  EXPECT_EQ(Collections(), collections);
  EXPECT_EQ(mpHeap->GetLimit(), limit + 1000 + Quarter(footprint));
}

TEST_F(MemoryContextTest, SuspendedCollectorOnlyRequestsAndTheLimitStillMoves) {
  MakeGarbageCycle(mpContext, &mDeaths);
  mpGc->Suspend(true);
  const UPInt limit = mpHeap->GetLimit();
  const UInt32 collections = Collections();

  // Due by growth, no hard limit: requested only, the limit stays; the
  // retried call moves it.
  EXPECT_TRUE(mpHandler->OnLimit(mpHeap, 1000));
  EXPECT_EQ(mpGc->GetRequestedFlags(), MemoryContext::kRequestFullCollection);
  EXPECT_EQ(mpHeap->GetLimit(), limit);
  const UPInt footprint = mpHeap->GetFootprint();
  EXPECT_EQ(mpHandler->GetFootprintAfterCollection(), footprint);
  EXPECT_TRUE(mpHandler->OnLimit(mpHeap, 1000));
  EXPECT_EQ(mpHeap->GetLimit(), limit + 1000 + Quarter(footprint));

  // With a hard limit in the way the limit moves to the need at once.
  mpGc->SetRequestedFlags(0);
  mpHandler->SetHardLimit(1);
  const UPInt need = mpHeap->GetLimit() + 1000;
  EXPECT_TRUE(mpHandler->OnLimit(mpHeap, 1000));
  EXPECT_EQ(mpGc->GetRequestedFlags(), MemoryContext::kRequestFullCollection);
  EXPECT_EQ(mpHeap->GetLimit(), need);

  EXPECT_EQ(Collections(), collections);
  EXPECT_EQ(mDeaths, 0);
  mpGc->Suspend(false);
}

TEST_F(MemoryContextTest, FreeNotificationLowersTheLimitWhileAboveTheHardLimit) {
  mpHandler->CollectForLimit(mpHeap);
  ASSERT_TRUE(mpHandler->OnLimit(mpHeap, 1000));  // no collection due: sets the current limit
  ASSERT_GT(mpHandler->GetCurrentLimit(), mpHeap->GetFootprint() + 4000);
  // Both compares are unsigned: the largest value is never below.
  enum HardLimit { kNone, kJustBelow, kAtCurrent, kJustAbove, kLargest };
  enum Freed { kSome, kJustBelowCurrent, kCurrent, kLargestFreed };
  struct Case {
    const char* Name;
    HardLimit Hard;
    Freed Size;
    bool Lowers;
  };
  const Case cases[] = {
      {"no hard limit", kNone, kSome, true},
      {"hard limit just below", kJustBelow, kSome, true},
      {"hard limit at the current limit", kAtCurrent, kSome, false},
      {"hard limit above the current limit", kJustAbove, kSome, false},
      {"largest hard limit", kLargest, kSome, false},
      {"freed size at the current limit", kNone, kCurrent, false},
      {"largest freed size", kNone, kLargestFreed, false},
      {"freed size just below the current limit", kNone, kJustBelowCurrent, true},  // last: leaves a limit of 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const UPInt current = mpHandler->GetCurrentLimit();
    const UPInt hard[] = {0, current - 1, current, current + 1, UPInt(-1)};
    const UPInt freedSizes[] = {1000, current - 1, current, UPInt(-1)};
    mpHandler->SetHardLimit(hard[c.Hard]);
    const UPInt freed = freedSizes[c.Size];
    mpHandler->OnFree(mpHeap, freed);
    const UPInt expected = c.Lowers ? current - freed : current;
    EXPECT_EQ(mpHandler->GetCurrentLimit(), expected);
    // The heap raises a limit below its footprint to the footprint.
    EXPECT_EQ(mpHeap->GetLimit(), std::max(expected, mpHeap->GetFootprint()));
  }
}

// The heap itself reports footprint given back: a limit raised for a big
// block comes down again once the block is freed.
TEST_F(MemoryContextTest, FreeingABigBlockBringsTheRaisedLimitDown) {
  mpHandler->CollectForLimit(mpHeap);
  LimitAtFootprint();
  const UPInt before = mpHeap->GetLimit();
  void* block = Hold(8 * kBig);
  ASSERT_NE(block, nullptr);
  const UPInt raised = mpHeap->GetLimit();
  ASSERT_GT(raised, before + 4 * kBig);
  Drop(block);
  EXPECT_LT(mpHeap->GetLimit(), raised - 4 * kBig);
  EXPECT_EQ(mpHandler->GetCurrentLimit(), mpHeap->GetLimit());
}

// At the movie heap's ceiling the handler collects once: the allocation
// is made when that freed room and fails when it did not; while the
// collector is suspended it only asks for a full collection. Children of
// the movie heap count towards the same ceiling.
TEST_F(MemoryContextTest, AtTheCeilingTheHandlerCollectsOnceThenTheAllocationFails) {
  struct Case {
    const char* Name;
    bool Garbage;
    bool Suspended;
    bool InChild;
    bool Made;
    UInt32 Collections;
  };
  const Case cases[] = {
      {"garbage to free", true, false, false, true, 1},
      {"nothing to free", false, false, false, false, 1},
      {"collector suspended", true, true, false, false, 0},
      {"child heap, nothing to free", false, false, true, false, 0},
  };
  Heap* child = mpHeap->CreateHeap("MovieView child", HeapDesc());
  ASSERT_NE(child, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    mpHandler->CollectForLimit(mpHeap);
    int deaths = 0;
    if (c.Garbage) MakeGarbageCycle(mpContext, &deaths);
    if (c.Suspended) mpGc->Suspend(true);
    mpGc->SetRequestedFlags(0);
    mpHeap->SetCeiling(mpHeap->GetTotalFootprint() + kBig / 2);
    const UInt32 before = Collections();
    void* p = c.InChild ? child->Alloc(kBig) : Hold(kBig);
    EXPECT_EQ(p != nullptr, c.Made);
    EXPECT_EQ(Collections() - before, c.Collections);
    EXPECT_EQ(deaths, c.Garbage && c.Collections ? 2 : 0);
    EXPECT_LE(mpHeap->GetTotalFootprint(), mpHeap->GetCeiling());
    if (c.Suspended) {
      EXPECT_EQ(mpGc->GetRequestedFlags(), MemoryContext::kRequestFullCollection);
      mpGc->Suspend(false);
    }
    if (p && !c.InChild) Drop(p);
    mpHeap->SetCeiling(0);
    mpHandler->CollectForLimit(mpHeap);
  }
  child->Release();
}

TEST(MemoryContextLifetime, HandlerGoesWithTheContext) {
  MemoryParams params;
  MemoryContext* context = MemoryContext::Create("MovieView \"gone.swf\"", params, false);
  ASSERT_NE(context, nullptr);
  Heap* heap = context->GetHeap();
  heap->AddRef();
  heap->SetLimit(heap->GetFootprint());
  void* passed = heap->Alloc(kBig);
  EXPECT_NE(passed, nullptr);  // installed: the handler moved the limit
  Memory::Free(passed);

  heap->SetLimit(heap->GetFootprint());
  context->Release();
  EXPECT_EQ(heap->GetUserData(), nullptr);
  EXPECT_EQ(MemoryContext::FromHeap(heap), nullptr);
  EXPECT_EQ(heap->GetBlockCount(), 0u);
  // Without a handler an allocation past the limit fails.
  EXPECT_EQ(heap->Alloc(kBig), nullptr);
  const UPInt leaks = Heap::GetLeakReportCount();
  heap->Release();
  EXPECT_EQ(Heap::GetLeakReportCount(), leaks);
}

TEST(MemoryContextLifetime, TeardownCollectsBeforeTheStringsGoAndLeavesNothing) {
  const UPInt leaks = Heap::GetLeakReportCount();
  const UPInt globalBlocks = Memory::GetGlobalHeap()->GetBlockCount();
  MemoryParams params;
  MemoryContext* context = MemoryContext::Create("MovieView \"teardown.swf\"", params, false);
  ASSERT_NE(context, nullptr);
  int deaths = 0;
  MakeGarbageCycle(context, &deaths);
  // A string still held at teardown goes with the manager.
  ScriptStringNode* kept = context->GetStringManager()->CreateFromCString("kept");
  ASSERT_NE(kept, nullptr);
  context->Release();
  EXPECT_EQ(deaths, 2);
  EXPECT_EQ(Heap::GetLeakReportCount(), leaks);
  EXPECT_EQ(Memory::GetGlobalHeap()->GetBlockCount(), globalBlocks);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
