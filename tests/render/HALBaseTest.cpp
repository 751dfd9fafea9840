/*
 * Drives the HAL base class through subclasses that record its virtual calls instead of drawing,
 * then checks the render queue, target pool, LRU cache and filter primitive. State moves through
 * nested brackets: InitHAL, then frame, scene and display, closed in the reverse order, and a call
 * out of order returns false. Queue items log their rounds into a shared string, so one comparison
 * checks both the count and the order. The later tests mostly follow ownership: reference counts
 * and in-use flags show who still holds a target after each step.
 */
#include "render/HALBase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

// Modes receives what the base passes on after its own range check, not what the caller asked for:
// applying mode 20 records a 0 here.
class RecordingHAL : public HALBase {
 public:
  void applyBlendModeImpl(UInt32 mode, bool, bool) override { Modes.push_back(mode); }
  void updateViewport() override { ++ViewportUpdates; }
  std::vector<UInt32> Modes;
  int ViewportUpdates = 0;
};

class Listener : public HALListener {
 public:
  void OnHALEvent(HALBase*, UInt32 code) override { Codes.push_back(code); }
  std::vector<UInt32> Codes;
};

// The buffer and the view get the same size, so the viewport covers the whole buffer.
HALViewport MakeViewport(SInt32 w, SInt32 h) {
  HALViewport vp;
  vp.BufferWidth = w;
  vp.BufferHeight = h;
  vp.Width = w;
  vp.Height = h;
  return vp;
}

TEST(HALBase, BracketsFailOutOfOrderAndTrackState) {
  RecordingHAL* hal = HeapNew<RecordingHAL>(Memory::GetGlobalHeap());
  // The misordered calls below are deliberate, so the HAL is told to expect them before the first
  // one.
  hal->SetOutOfOrderExpected(true);
  Listener listener;
  hal->AddListener(&listener);
  EXPECT_FALSE(hal->BeginFrame());  // not initialised
  HALInitParams params;
  params.ConfigFlags = 1;
  ASSERT_TRUE(hal->InitHAL(params));
  // An assertion that stops the test, because the next line dereferences the pointer.
  ASSERT_NE(hal->GetMatrixState(), nullptr);
  EXPECT_FLOAT_EQ(hal->GetMatrixState()->Tolerances[1], 52.0f);
  EXPECT_EQ(hal->GetConfigFlags(), 1u);
  EXPECT_EQ(hal->GetRenderThreadId(), GetCurrentThreadId());
  EXPECT_FALSE(hal->IsInitialized());  // the device sets the flag

  // ShutdownHAL of an uninitialised HAL does nothing.
  EXPECT_TRUE(hal->ShutdownHAL());
  // The early return of ShutdownHAL also sends no event, although it answers true. An initialised
  // HAL sends exactly one, as the next test shows.
  EXPECT_TRUE(listener.Codes.empty());
  // HeapNew built the object on a heap, so the destructor is called by hand and the storage freed
  // after it. Memory::Free gets only the address, and the reverse order would destroy an object in
  // freed memory.
  hal->~RecordingHAL();
  Memory::Free(hal);
}

// Plays the part of a device that finishes initialisation. Without the flag set here BeginFrame
// would refuse, as it does for the plain RecordingHAL.
class InitializingHAL : public RecordingHAL {
 public:
  bool InitHAL(const HALInitParams& params) override {
    if (!HALBase::InitHAL(params)) return false;
    // Set only once the base has succeeded, and with an OR so that bits the base has already
    // stored survive.
    mState |= kHAL_Initialized;
    return true;
  }
};

TEST(HALBase, FrameSceneDisplayOrder) {
  // Adopt takes over the reference the new object starts with instead of adding one, so the HAL is
  // destroyed when this Ptr goes.
  Ptr<InitializingHAL> hal = Ptr<InitializingHAL>::Adopt(HeapNew<InitializingHAL>(Memory::GetGlobalHeap()));
  Listener listener;
  hal->AddListener(&listener);
  ASSERT_TRUE(hal->InitHAL(HALInitParams()));
  hal->SetOutOfOrderExpected(true);
  EXPECT_FALSE(hal->BeginScene());
  EXPECT_TRUE(hal->BeginFrame());
  // Frames do not nest: a second BeginFrame fails and leaves the first one open, so the scene
  // below can still begin.
  EXPECT_FALSE(hal->BeginFrame());
  EXPECT_FALSE(hal->endDisplay());
  EXPECT_TRUE(hal->BeginScene());
  EXPECT_FALSE(hal->EndFrame());  // a scene is open
  EXPECT_TRUE(hal->beginDisplay(Color(), MakeViewport(64, 32)));
  // With frame, scene and display all open, every one of the five bits in the mask must be set.
  // Bits outside the mask are ignored.
  EXPECT_EQ(hal->GetState() & 0x2F, 0x2Fu);
  // beginDisplay alone causes one viewport update and applies one blend mode; beginning the frame
  // and the scene causes neither.
  EXPECT_EQ(hal->ViewportUpdates, 1);
  EXPECT_EQ(hal->Modes.size(), 1u);
  EXPECT_FALSE(hal->EndScene());  // a display is open
  EXPECT_TRUE(hal->endDisplay());
  EXPECT_TRUE(hal->EndScene());
  EXPECT_TRUE(hal->EndFrame());
  EXPECT_TRUE(hal->ShutdownHAL());
  // Shutdown clears the whole state word, the initialised flag included.
  EXPECT_EQ(hal->GetState(), 0u);
  ASSERT_EQ(listener.Codes.size(), 1u);
  EXPECT_EQ(listener.Codes[0], UInt32(kHALEvent_Shutdown));
}

TEST(HALBase, BlendModeFillFlags) {
  RecordingHAL hal;
  // mode is the request, applied is what reaches applyBlendModeImpl, and flags is the resulting
  // fill flag word.
  struct Case {
    UInt32 mode, applied, flags;
  } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0x20}, {3, 3, 0x21}, {4, 4, 0x21},
               {10, 10, 0x22}, {17, 17, 0x20}, {19, 19, 0x20}, {20, 0, 0}, {1000, 0, 0}};
  // One HAL serves all cases, so each row also proves that the flags of the row before are
  // replaced, not merged: mode 10 leaves 0x22, and mode 17 after it gives 0x20. Of the modes
  // tried, 19 is the highest accepted; 20 and 1000 fall back to 0.
  for (const Case& c : cases) {
    hal.applyBlendMode(c.mode, false, false);
    EXPECT_EQ(hal.Modes.back(), c.applied) << c.mode;
    EXPECT_EQ(hal.GetFillFlags(), c.flags) << c.mode;
    EXPECT_EQ(hal.GetBlendMode(), c.applied);
  }
  hal.applyBlendMode(2, false, false);
  // A push applies its mode at once, and the pop brings back the 2 that was in effect before it.
  hal.PushBlendMode(3);
  EXPECT_EQ(hal.GetBlendMode(), 3u);
  hal.PopBlendMode();
  EXPECT_EQ(hal.GetBlendMode(), 2u);
}

TEST(HALBase, ViewMatricesMapTheCullRectangleOntoClipSpace) {
  RecordingHAL hal;
  ViewMatrixSet set(&hal);
  // Cull rectangle 100 x 50 whose origin is 10, 20 from the viewport's.
  hal.calcViewMatrices(0, &set, RectI(10, 20, 110, 70), PointI(10, 20));
  // The cull rectangle is 100 wide and 50 high, so x maps as (x - 10) * 2 / 100 - 1 and y as (y -
  // 20) * 2 / 50 - 1. The corner 10, 20 gives -1, -1 and the corner 110, 70 gives 1, 1.
  PointF tl = set.View2D.Transform(PointF(10, 20));
  PointF br = set.View2D.Transform(PointF(110, 70));
  EXPECT_FLOAT_EQ(tl.x, -1.0f);
  EXPECT_FLOAT_EQ(tl.y, -1.0f);  // the base's clip y grows downwards
  EXPECT_FLOAT_EQ(br.x, 1.0f);
  EXPECT_FLOAT_EQ(br.y, 1.0f);
  // The user matrix acts before the view: it doubles 55, 35 to 110, 70, which is the corner that
  // maps to 1, 1.
  set.SetUserMatrix(Matrix2D(2, 0, 0, 2, 0, 0));
  PointF p = set.ViewUser.Transform(PointF(55, 35));
  EXPECT_FLOAT_EQ(p.x, 1.0f);
  EXPECT_FLOAT_EQ(p.y, 1.0f);
  EXPECT_EQ(hal.GetDrawableCaps(0), 10u);
  EXPECT_EQ(hal.GetDrawableCaps(19), 6u);
  EXPECT_EQ(hal.GetDrawableCaps(25), 2u);
  EXPECT_EQ(hal.GetDrawableCaps(11), 0u);
  EXPECT_EQ(hal.GetRenderTargetYScale(), -1.0f);
}

// Logs its rounds into a shared record: "P<name>" per Prepare, "D<name>"
// per Draw; it asks for Rounds rounds and can queue another item from its
// first Draw.
class LoggedItem : public RenderQueueItem {
 public:
  LoggedItem(std::string* log, char name, UInt32 rounds) : mpLog(log), mName(name), mRounds(rounds) {}
  bool Prepare(HALBase*, void*) override {
    *mpLog += 'P';
    *mpLog += mName;
    // True asks for another round. With mRounds at 3 the answers are true, true, false, and Draw
    // still follows the last Prepare, which makes three full rounds.
    return ++mPrepared < mRounds;
  }
  void Draw(HALBase* hal, void*) override {
    *mpLog += 'D';
    *mpLog += mName;
    if (pQueueFromDraw) {
      RenderQueueItem* next = pQueueFromDraw;
      // Cleared before the call, so that the Draw of a later round does not queue the same item
      // again.
      pQueueFromDraw = nullptr;
      QueuedAnswer = hal->QueueRenderItem(next, nullptr);
    }
  }
  RenderQueueItem* pQueueFromDraw = nullptr;
  // Starts at a value no queue call here returns, so a 0 proves that the nested call was made and
  // answered.
  UPInt QueuedAnswer = 99;

 private:
  std::string* mpLog;
  char mName;
  UInt32 mRounds;
  UInt32 mPrepared = 0;
};

TEST(RenderQueue, ItemsRunInRoundsAndInQueueOrder) {
  RecordingHAL hal;
  std::string log;
  // Before InitHAL the queue takes nothing.
  LoggedItem early(&log, 'e', 1);
  EXPECT_EQ(hal.QueueRenderItem(&early, nullptr), 0u);
  EXPECT_EQ(log, "");
  ASSERT_TRUE(hal.InitHAL(HALInitParams()));

  // Answer is the number of rounds that ran. An item that keeps asking for more is stopped at
  // kMaxRounds, which is eight by the log of the last case.
  const struct {
    UInt32 Rounds;
    UPInt Answer;
    const char* Log;
  } cases[] = {
      {1, 1, "PaDa"},
      {3, 3, "PaDaPaDaPaDa"},
      {100, RenderQueue::kMaxRounds, "PaDaPaDaPaDaPaDaPaDaPaDaPaDaPaDa"},
  };
  for (const auto& c : cases) {
    log.clear();
    LoggedItem item(&log, 'a', c.Rounds);
    EXPECT_EQ(hal.QueueRenderItem(&item, nullptr), c.Answer) << c.Rounds;
    EXPECT_EQ(log, c.Log) << c.Rounds;
  }
  EXPECT_EQ(hal.QueueRenderItem(nullptr, nullptr), 0u);

  // An item queued while another runs waits for it to finish.
  log.clear();
  LoggedItem first(&log, 'a', 2), second(&log, 'b', 1);
  first.pQueueFromDraw = &second;
  // The answer counts only the rounds of the item passed in, although second has also run by the
  // time the call returns.
  EXPECT_EQ(hal.QueueRenderItem(&first, nullptr), 2u);
  // The nested call returns 0 at once because its item only waits. Both rounds of first finish
  // before b appears in the log.
  EXPECT_EQ(first.QueuedAnswer, 0u);
  EXPECT_EQ(log, "PaDaPaDaPbDb");
  EXPECT_EQ(hal.GetRenderQueue()->GetWaitingCount(), 0u);

  // A full queue runs the new item at once rather than drop it.
  HALInitParams small;
  small.CommandQueueCapacity = 1;
  RecordingHAL tight;
  ASSERT_TRUE(tight.InitHAL(small));
  log.clear();
  LoggedItem outer(&log, 'a', 1), waits(&log, 'b', 1), runsAtOnce(&log, 'c', 1);
  outer.pQueueFromDraw = &waits;
  // Draw logs before it queues, so an item still follows the one that queued it even when it runs
  // inside that Draw: b after Da, c after Db.
  waits.pQueueFromDraw = &runsAtOnce;
  EXPECT_EQ(tight.QueueRenderItem(&outer, nullptr), 1u);
  EXPECT_EQ(log, "PaDaPbDbPcDc");
}

TEST(TargetBufferPool, ReusesFreeTemporaryTargets) {
  Ptr<TargetBufferPool> pool = Ptr<TargetBufferPool>::Adopt(HeapNew<TargetBufferPool>(Memory::GetGlobalHeap(), 0u, -1, 0u));
  ASSERT_NE(pool->CreateDefaultTarget(nullptr, SizeU(64, 64)), nullptr);
  EXPECT_EQ(pool->GetDefaultTarget()->GetKind(), UInt32(kRT_Default));
  RenderTarget* a = pool->GetTempTarget(SizeU(32, 32));
  ASSERT_NE(a, nullptr);
  RenderTarget* b = pool->GetTempTarget(SizeU(16, 16));
  EXPECT_NE(a, b);
  a->SetInUse(false);
  // a is free and its 32 x 32 holds 20 x 10, so it is handed out again and its rectangle becomes
  // the requested size. While a was in use, the request for b had to get a new target.
  EXPECT_EQ(pool->GetTempTarget(SizeU(20, 10)), a);
  EXPECT_EQ(a->GetRect(), RectI(0, 0, 20, 10));
  // a is in use again and also too narrow for 40, so it cannot be the answer.
  EXPECT_NE(pool->GetTempTarget(SizeU(40, 10)), a);
  DepthStencilBuffer* d = pool->GetDepthStencilBuffer(SizeU(8, 8));
  d->SetInUse(false);
  EXPECT_EQ(pool->GetDepthStencilBuffer(SizeU(4, 4)), d);
  // Reset empties the list of targets but keeps the default one. a, b and d are plain pointers
  // that hold no reference, so they are not used after this.
  pool->Reset();
  EXPECT_EQ(pool->GetTargetCount(), 0u);
  EXPECT_NE(pool->GetDefaultTarget(), nullptr);
}

TEST(TargetBufferPool, ReleasedTargetsLeaveThePoolOrBecomeFree) {
  auto makePool = [] {
    return Ptr<TargetBufferPool>::Adopt(HeapNew<TargetBufferPool>(Memory::GetGlobalHeap(), 0u, -1, 0u));
  };
  Ptr<TargetBufferPool> pool = makePool(), other = makePool();
  // An owner's reference besides the pool's, as a drawable image keeps.
  Ptr<RenderTarget> owned = pool->CreateRenderTarget(SizeU(8, 8), kRT_Texture, 0, nullptr);
  Ptr<RenderTarget> temp = pool->GetTempTarget(SizeU(4, 4));
  Ptr<RenderTarget> foreign = other->CreateRenderTarget(SizeU(8, 8), kRT_Texture, 0, nullptr);
  ASSERT_TRUE(owned && temp && foreign);
  EXPECT_EQ(owned->GetPool(), pool.Get());
  ASSERT_EQ(pool->GetTargetCount(), 2u);

  pool->ReleaseTarget(foreign.Get());  // another pool's: untouched
  EXPECT_EQ(foreign->GetPool(), other.Get());
  pool->ReleaseTarget(temp.Get());  // stays for reuse, free
  EXPECT_EQ(pool->GetTargetCount(), 2u);
  EXPECT_FALSE(temp->IsInUse());
  EXPECT_EQ(pool->GetTempTarget(SizeU(2, 2)), temp.Get());

  // Unlike a temporary target, a texture target leaves the pool on release and loses its pool
  // pointer. The reference in owned keeps the object alive for the checks that follow.
  pool->ReleaseTarget(owned.Get());
  EXPECT_EQ(pool->GetTargetCount(), 1u);
  EXPECT_EQ(pool->GetTarget(0), temp.Get());
  EXPECT_EQ(owned->GetPool(), nullptr);
  pool->ReleaseTarget(owned.Get());  // released twice: no-op
  EXPECT_EQ(pool->GetTargetCount(), 1u);

  // Reset also clears the pool pointer of targets that outlive it through someone else's
  // reference, so foreign does not point back to a pool that no longer lists it.
  other->Reset();
  EXPECT_EQ(foreign->GetPool(), nullptr);
}

TEST(LRUCache, ReleasesTheOldestPastItsLimit) {
  LRUCache cache(0x800000, 1);
  Ptr<MaskPrimitive> r[3];
  for (auto& p : r) p = Ptr<MaskPrimitive>::Adopt(HeapNew<MaskPrimitive>(Memory::GetGlobalHeap(), 0u));
  EXPECT_TRUE(cache.Add(r[0].Get(), 0x400000));
  EXPECT_TRUE(cache.Add(r[1].Get(), 0x300000));
  EXPECT_TRUE(cache.Touch(r[0].Get()));  // r[1] is now the oldest
  // The first two entries take 0x700000 bytes, and this one would make 0x900000, past the limit of
  // 0x800000. Dropping r[1] with its 0x300000 leaves 0x600000.
  EXPECT_TRUE(cache.Add(r[2].Get(), 0x200000));
  EXPECT_EQ(cache.GetCount(), 2u);
  // One reference is the test's own; an entry still in the cache has a second one.
  EXPECT_EQ(r[1]->GetRefCount(), 1);
  EXPECT_EQ(r[0]->GetRefCount(), 2);
  EXPECT_EQ(cache.GetBytes(), 0x600000u);
  EXPECT_TRUE(cache.Remove(r[0].Get()));
  EXPECT_FALSE(cache.Remove(r[0].Get()));
}

TEST(FilterPrimitive, CacheResultsHoldTheirTargets) {
  Ptr<FilterPrimitive> f = Ptr<FilterPrimitive>::Adopt(HeapNew<FilterPrimitive>(Memory::GetGlobalHeap(), MatrixPoolHandle(), nullptr));
  Ptr<RenderTarget> t = Ptr<RenderTarget>::Adopt(HeapNew<RenderTarget>(Memory::GetGlobalHeap(), 3u, SizeU(4, 4), nullptr));
  // The same target fills both slots, and each slot takes its own reference: one from the test
  // plus two makes three.
  RenderTarget* targets[2] = {t.Get(), t.Get()};
  f->SetCacheResults(2, targets);
  EXPECT_EQ(t->GetRefCount(), 3);
  EXPECT_EQ(f->GetCacheResult(1), t.Get());
  // Source and unfiltered content: the last pass remains.
  EXPECT_EQ(f->GetCacheState(), 1u);
  // A new list replaces the old one entirely, so the slot past its end reads null and its
  // reference is gone.
  f->SetCacheResults(1, targets);
  EXPECT_EQ(t->GetRefCount(), 2);
  EXPECT_EQ(f->GetCacheResult(1), nullptr);
  // The final result.
  EXPECT_EQ(f->GetCacheState(), 2u);
  f->SetCacheResults(0, nullptr);
  EXPECT_EQ(t->GetRefCount(), 1);
  EXPECT_EQ(f->GetCacheState(), 0u);
}

TEST(FilterPrimitive, CachedTargetsStayInUseUntilDropped) {
  Ptr<FilterPrimitive> f = Ptr<FilterPrimitive>::Adopt(HeapNew<FilterPrimitive>(Memory::GetGlobalHeap(), MatrixPoolHandle(), nullptr));
  Ptr<RenderTarget> a = Ptr<RenderTarget>::Adopt(HeapNew<RenderTarget>(Memory::GetGlobalHeap(), 3u, SizeU(4, 4), nullptr));
  Ptr<RenderTarget> b = Ptr<RenderTarget>::Adopt(HeapNew<RenderTarget>(Memory::GetGlobalHeap(), 3u, SizeU(4, 4), nullptr));
  Ptr<RenderTarget> c = Ptr<RenderTarget>::Adopt(HeapNew<RenderTarget>(Memory::GetGlobalHeap(), 3u, SizeU(4, 4), nullptr));
  // Freed by hand so that the check below can only pass if SetCacheResults marks the target
  // itself.
  a->SetInUse(false);
  RenderTarget* both[2] = {a.Get(), b.Get()};
  f->SetCacheResults(2, both);
  EXPECT_TRUE(a->IsInUse());
  EXPECT_TRUE(b->IsInUse());
  // a stays cached, b goes back to the pool.
  f->SetCacheResults(1, both);
  // a is in both the old and the new list, so letting go of the old list must not leave it marked
  // free.
  EXPECT_TRUE(a->IsInUse());
  EXPECT_FALSE(b->IsInUse());
  RenderTarget* other[1] = {c.Get()};
  f->SetCacheResults(1, other);
  EXPECT_FALSE(a->IsInUse());
  EXPECT_TRUE(c->IsInUse());
  // This drops the last reference to the primitive, and its destruction must free the cached
  // target as an explicit replacement does.
  f = nullptr;
  EXPECT_FALSE(c->IsInUse());
}

}  // namespace
