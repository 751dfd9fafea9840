/*
 * Exercises the library that turns lookup keys into shared resources, together with the keys, bind
 * table and holder around it. The first BindResourceKey for a key hands out a resolve slot, and
 * the handle that gets it must resolve, cancel or drop it; later lookups wait on that slot or
 * receive the finished resource. Entries last only as long as a slot or resource lives behind
 * them, so many tests count references, destructions and entries after each step. Threaded tests
 * hold the library lock or poll a state to fix the order of events. The last test makes chosen
 * heap allocations fail and checks that nothing is left behind.
 */
#include "movie/load/ResourceLib.h"

#include "kernel/Thread.h"
#include "movie/load/FileOpener.h"
#include "movie/load/FontResource.h"
#include "movie/load/LoaderStates.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

// A resource filed under a file key; counts its destructions.
class TestResource : public ResourceBase {
 public:
  // destroyed may be null when a test doesn't count this resource. Otherwise the counter must
  // outlive the resource, because the destructor writes to it.
  TestResource(const ResourceLookupKey& key, std::atomic<int>* destroyed)
      : mKey(key), mpDestroyed(destroyed) {}
  // The count is atomic because the last reference can be dropped on another thread, as in the
  // dying-resource test.
  ~TestResource() override {
    if (mpDestroyed) mpDestroyed->fetch_add(1);
  }
  // Resolve files the resource under this key, not under the one that was looked up. With an empty
  // key the resource isn't filed at all.
  void GetKey(ResourceLookupKey* keyOut) const override { *keyOut = mKey; }
  UInt32 GetResourceTypeCode() const override { return kResourceType_MovieData; }

 private:
  ResourceLookupKey mKey;
  std::atomic<int>* mpDestroyed;
};

// With the defaults only the path sets the key, so two calls with the same path give equal keys
// held in separate data. A failed creation is recorded as a test failure but still returns the
// key, which is then empty.
ResourceLookupKey FileKey(const char* path, FileOpener* opener = nullptr, SInt64 time = 0,
                          State* imageCreator = nullptr) {
  ResourceLookupKey key;
  EXPECT_TRUE(ResourceFileKeyData::CreateKey(&key, String(path), opener, time, imageCreator));
  return key;
}

// Gives each test a library of its own, so entry and pin counts start from zero.
class ResourceLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mHolder = Ptr<ResourceLibHolder>::Adopt(new ResourceLibHolder(false));
    ASSERT_TRUE(mHolder->Init());
    mLib = mHolder->GetResourceLib();
  }
  void TearDown() override {
    // The holder goes here rather than with the members: mDestroyed is declared last and so would
    // be destroyed first, while releasing the holder may still destroy pinned resources that count
    // into it.
    mLib = nullptr;
    mHolder.Clear();
  }

  Ptr<ResourceLibHolder> mHolder;
  // Borrowed from mHolder without a reference, so it's valid only while the holder lives.
  ResourceLib* mLib = nullptr;
  std::atomic<int> mDestroyed{0};
};

}  // namespace

TEST_F(ResourceLibTest, FirstLookupNeedsResolveThenResourceIsAvailable) {
  ResourceLookupKey key = FileKey("a/movie.swf");
  ResourceBindHandle first;
  ASSERT_EQ(mLib->BindResourceKey(&first, key), ResourceBindHandle::kNeedsResolve);
  ASSERT_NE(first.GetResolveSlot(), nullptr);
  EXPECT_EQ(mLib->GetResource(key), nullptr);  // pending: no resource, no wait
  EXPECT_EQ(first.WaitForResolve(), nullptr);   // its own load: no wait either

  Ptr<TestResource> res = Ptr<TestResource>::Adopt(new TestResource(key, &mDestroyed));
  // The slot takes its own reference and links the resource to the library. The first outcome is
  // final: the CancelResolve that follows is refused and changes nothing.
  ASSERT_TRUE(first.GetResolveSlot()->Resolve(res.Get()));
  EXPECT_EQ(res->GetResourceLib(), mLib);
  EXPECT_FALSE(first.GetResolveSlot()->CancelResolve("late"));
  // WaitForResolve hands its caller a reference, so a non-null result must be released.
  ResourceBase* mine = first.WaitForResolve();
  EXPECT_EQ(mine, res.Get());
  EXPECT_EQ(first.GetState(), UInt32(ResourceBindHandle::kAvailable));
  if (mine) mine->Release();

  ResourceBindHandle second;
  // The key is built anew here, which shows that lookups match by content and not by the key's
  // data object.
  ASSERT_EQ(mLib->BindResourceKey(&second, FileKey("a/movie.swf")), ResourceBindHandle::kAvailable);
  EXPECT_EQ(second.GetResource(), res.Get());
  // GetResource also returns a reference of the caller's own, hence Adopt instead of a plain Ptr,
  // which would add one more.
  Ptr<ResourceBase> found = Ptr<ResourceBase>::Adopt(mLib->GetResource(key));
  EXPECT_EQ(found.Get(), res.Get());
  // The pending load and the finished resource use one entry between them; resolving doesn't add a
  // second.
  EXPECT_EQ(mLib->GetEntryCount(), 1u);
}

namespace {

// Polls cond for up to ten seconds; true when it came true.
template <typename Cond>
bool WaitUntil(Cond cond) {
  // The limit is 10000 polls. Each sleep lasts at least a millisecond, so on a busy machine the
  // wait can run past ten seconds.
  for (int i = 0; i < 10000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One more look, for a condition that came true during the last sleep.
  return cond();
}

}  // namespace

TEST_F(ResourceLibTest, SecondThreadWaitsForTheFirstLoadAndGetsTheSameResource) {
  ResourceLookupKey key = FileKey("shared.swf");
  ResourceBindHandle loader;
  ASSERT_EQ(mLib->BindResourceKey(&loader, key), ResourceBindHandle::kNeedsResolve);

  // Zero means that the waiter hasn't looked the key up yet. The poll below works only because the
  // states a lookup returns here aren't zero.
  std::atomic<UInt32> waiterState{0};
  // Needs no atomic: the waiter writes it and this thread reads it only after join.
  ResourceBase* waited = nullptr;
  std::thread waiter([&] {
    ResourceBindHandle h;
    waiterState = mLib->BindResourceKey(&h, FileKey("shared.swf"));
    waited = h.WaitForResolve();
    // The handle turned available and keeps its own reference.
    if (h.GetState() != ResourceBindHandle::kAvailable || h.GetResource() != waited) waited = nullptr;
  });
  ASSERT_TRUE(WaitUntil([&] { return waiterState.load() != 0; }));
  EXPECT_EQ(waiterState.load(), UInt32(ResourceBindHandle::kWaiting));

  // The resource is made only after the waiter has reported kWaiting, so the waiter is known to
  // have met a pending load and not a finished one.
  Ptr<TestResource> res = Ptr<TestResource>::Adopt(new TestResource(key, &mDestroyed));
  ASSERT_TRUE(loader.GetResolveSlot()->Resolve(res.Get()));
  waiter.join();
  EXPECT_EQ(waited, res.Get());
  // Gives back the waiter's reference. Its handle ended with the thread, so two references remain.
  if (waited) waited->Release();
  EXPECT_EQ(res->GetRefCount(), 2);  // ours and the resolved slot's
}

TEST_F(ResourceLibTest, RacingThreadsLoadAKeyOnceAndShareTheResource) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<int> loads{0};
    std::vector<ResourceBase*> got(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // The round number serves as the file time and gives each round its own key, so no round
        // can be served by a resource from an earlier one.
        ResourceLookupKey key = FileKey("race.swf", nullptr, round);
        ResourceBindHandle h;
        UInt32 state = mLib->BindResourceKey(&h, key);
        // Only one thread should get this state. The others see kWaiting or kAvailable depending
        // on timing, and WaitForResolve gives them a reference in both cases.
        if (state == ResourceBindHandle::kNeedsResolve) {
          loads.fetch_add(1);
          TestResource* res = new TestResource(key, &mDestroyed);
          h.GetResolveSlot()->Resolve(res);
          // The creator keeps the reference it was born with, so got[t] holds exactly one
          // reference whichever branch ran.
          got[t] = res;  // the creator's reference
        } else {
          got[t] = h.WaitForResolve();
        }
      });
    }
    for (std::thread& th : threads) th.join();
    // One load is certain only because the references in got are kept until all threads have
    // joined. Were they released inside the threads, the entry could vanish between two lookups
    // and a late thread would rightly load again.
    EXPECT_EQ(loads.load(), 1) << "round " << round;
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_NE(got[t], nullptr);
      EXPECT_EQ(got[t], got[0]);
    }
    for (ResourceBase* r : got) {
      if (r) r->Release();
    }
  }
  // Every slot and resource is gone, and each took its entry with it.
  EXPECT_EQ(mDestroyed.load(), kRounds);
  // The thread handles went with their threads and the references in got were just released, so no
  // round may leave an entry.
  EXPECT_EQ(mLib->GetEntryCount(), 0u);
}

TEST_F(ResourceLibTest, CancelledLoadGivesWaitersNullAndTheMessageThenLoadsAgain) {
  ResourceLookupKey key = FileKey("broken.swf");
  ResourceBindHandle loader;
  ASSERT_EQ(mLib->BindResourceKey(&loader, key), ResourceBindHandle::kNeedsResolve);

  // As in the shared-load test, zero means that the lookup hasn't happened yet.
  std::atomic<UInt32> waiterState{0};
  bool gotNull = false;
  String error;
  std::thread waiter([&] {
    ResourceBindHandle h;
    waiterState = mLib->BindResourceKey(&h, key);
    ResourceBase* r = h.WaitForResolve();
    gotNull = r == nullptr;
    if (r) r->Release();
    // The message is copied out here because the handle that carries it ends with the thread.
    if (h.GetState() == ResourceBindHandle::kError) error = h.GetResolveError();
  });
  ASSERT_TRUE(WaitUntil([&] { return waiterState.load() != 0; }));
  EXPECT_EQ(waiterState.load(), UInt32(ResourceBindHandle::kWaiting));
  // Cancelled only once the waiter is known to be waiting, so the null and the message must reach
  // it through the shared slot.
  ASSERT_TRUE(loader.GetResolveSlot()->CancelResolve("Failed to load SWF file \"broken.swf\"\n"));
  Ptr<TestResource> late = Ptr<TestResource>::Adopt(new TestResource(key, nullptr));
  // A cancelled slot refuses a late result and leaves the resource unlinked, so the library never
  // gets to know it.
  EXPECT_FALSE(loader.GetResolveSlot()->Resolve(late.Get()));
  EXPECT_EQ(late->GetResourceLib(), nullptr);
  waiter.join();
  EXPECT_TRUE(gotNull);
  EXPECT_STREQ(error.ToCStr(), "Failed to load SWF file \"broken.swf\"\n");
  // The entry goes at the cancellation itself: loader still holds the old slot here. That is why
  // the next lookup starts a new load instead of meeting the failed one.
  EXPECT_EQ(mLib->GetEntryCount(), 0u);

  ResourceBindHandle third;
  EXPECT_EQ(mLib->BindResourceKey(&third, key), ResourceBindHandle::kNeedsResolve);
}

TEST_F(ResourceLibTest, LastReleaseRemovesTheEntryAndTheNextLookupLoadsAgain) {
  ResourceLookupKey key = FileKey("once.swf");
  {
    ResourceBindHandle h;
    ASSERT_EQ(mLib->BindResourceKey(&h, key), ResourceBindHandle::kNeedsResolve);
    TestResource* res = new TestResource(key, &mDestroyed);
    ASSERT_TRUE(h.GetResolveSlot()->Resolve(res));
    res->Release();  // the slot, held by h, keeps it
    EXPECT_EQ(mLib->GetEntryCount(), 1u);
  }
  // Ending the block dropped the handle, with it the slot, and with the slot the last reference to
  // the resource.
  EXPECT_EQ(mDestroyed.load(), 1);
  EXPECT_EQ(mLib->GetEntryCount(), 0u);
  EXPECT_EQ(mLib->GetResource(key), nullptr);
  ResourceBindHandle again;
  EXPECT_EQ(mLib->BindResourceKey(&again, key), ResourceBindHandle::kNeedsResolve);
}

// Here the handle goes away with neither Resolve nor CancelResolve. If the entry stayed, each
// later lookup would be told to wait for a load that nobody is going to finish.
TEST_F(ResourceLibTest, UnresolvedSlotReleaseRemovesItsEntry) {
  ResourceLookupKey key = FileKey("abandoned.swf");
  {
    ResourceBindHandle h;
    ASSERT_EQ(mLib->BindResourceKey(&h, key), ResourceBindHandle::kNeedsResolve);
    EXPECT_EQ(mLib->GetEntryCount(), 1u);
  }
  EXPECT_EQ(mLib->GetEntryCount(), 0u);
  ResourceBindHandle again;
  EXPECT_EQ(mLib->BindResourceKey(&again, key), ResourceBindHandle::kNeedsResolve);
}

TEST_F(ResourceLibTest, LookupOfADyingResourceStartsANewLoad) {
  ResourceLookupKey key = FileKey("dying.swf");
  // Once the block below ends, the reference from new is the only one left, so the Release on the
  // other thread is the last.
  TestResource* res = new TestResource(key, &mDestroyed);
  {
    ResourceBindHandle h;
    ASSERT_EQ(mLib->BindResourceKey(&h, key), ResourceBindHandle::kNeedsResolve);
    ASSERT_TRUE(h.GetResolveSlot()->Resolve(res));
  }
  // With the library locked, the last release stops in RemoveResource at
  // count 0; the lookup must not hand the resource out.
  mLib->GetLock()->Lock();
  std::thread releaser([&] { res->Release(); });
  // The count can still be read at 0 because the releaser is held up by the lock and the object
  // isn't freed yet. After the unlock res must not be touched.
  ASSERT_TRUE(WaitUntil([&] { return res->GetRefCount() == 0; }));
  ResourceBindHandle fresh;
  // Runs on the thread that holds the lock, while the table still has the dying resource under an
  // equal key.
  EXPECT_EQ(mLib->BindResourceKey(&fresh, key), ResourceBindHandle::kNeedsResolve);
  mLib->GetLock()->Unlock();
  releaser.join();
  EXPECT_EQ(mDestroyed.load(), 1);
  // The dying resource left the new load's entry alone.
  EXPECT_EQ(mLib->GetEntryCount(), 1u);
  // kWaiting proves that the remaining entry is the pending load of fresh and not a leftover of
  // the old resource.
  ResourceBindHandle waiter;
  EXPECT_EQ(mLib->BindResourceKey(&waiter, key), ResourceBindHandle::kWaiting);
}

TEST_F(ResourceLibTest, LookupOfADyingSlotStartsANewLoad) {
  ResourceLookupKey key = FileKey("dying-slot.swf");
  ResourceBindHandle first;
  ASSERT_EQ(mLib->BindResourceKey(&first, key), ResourceBindHandle::kNeedsResolve);
  // Taken before the handle is cleared, since it's the only way left to watch the slot's count. It
  // dangles once the releaser has finished.
  ResourceResolveSlot* oldSlot = first.GetResolveSlot();
  mLib->GetLock()->Lock();
  std::thread releaser([&] { first.Clear(); });
  // Count 0 with the lock held means the slot is dying but its entry hasn't been removed yet,
  // which is the moment the next lookup has to cope with.
  ASSERT_TRUE(WaitUntil([&] { return oldSlot->GetRefCount() == 0; }));
  ResourceBindHandle fresh;
  EXPECT_EQ(mLib->BindResourceKey(&fresh, key), ResourceBindHandle::kNeedsResolve);
  mLib->GetLock()->Unlock();
  releaser.join();
  // The old slot's destruction kept the new slot's entry.
  EXPECT_EQ(mLib->GetEntryCount(), 1u);
  // The new slot must also still work: resolving it makes the key available to later lookups.
  Ptr<TestResource> res = Ptr<TestResource>::Adopt(new TestResource(key, &mDestroyed));
  ASSERT_TRUE(fresh.GetResolveSlot()->Resolve(res.Get()));
  ResourceBindHandle later;
  EXPECT_EQ(mLib->BindResourceKey(&later, key), ResourceBindHandle::kAvailable);
}

// An empty key never starts a load: the handle turns to kError with no message, waiting on it
// returns null at once, and no entry is made.
TEST_F(ResourceLibTest, EmptyKeyLookupIsAnError) {
  ResourceBindHandle h;
  EXPECT_EQ(mLib->BindResourceKey(&h, ResourceLookupKey()), ResourceBindHandle::kError);
  EXPECT_EQ(h.WaitForResolve(), nullptr);
  EXPECT_TRUE(h.GetResolveError().IsEmpty());
  EXPECT_EQ(mLib->GetResource(ResourceLookupKey()), nullptr);
  EXPECT_EQ(mLib->GetEntryCount(), 0u);
}

TEST_F(ResourceLibTest, WaitOnAnAvailableHandleAddsAReference) {
  ResourceLookupKey key = FileKey("ready.swf");
  // This reference keeps the resource, and so its entry, alive after the slot below is gone. The
  // second lookup then finds a finished resource.
  Ptr<TestResource> res = Ptr<TestResource>::Adopt(new TestResource(key, &mDestroyed));
  {
    ResourceBindHandle h;
    ASSERT_EQ(mLib->BindResourceKey(&h, key), ResourceBindHandle::kNeedsResolve);
    h.GetResolveSlot()->Resolve(res.Get());
  }
  ResourceBindHandle h;
  ASSERT_EQ(mLib->BindResourceKey(&h, key), ResourceBindHandle::kAvailable);
  // One reference is the test's and one is the available handle's; the slot's went with the first
  // handle.
  EXPECT_EQ(res->GetRefCount(), 2);
  ResourceBase* r = h.WaitForResolve();
  EXPECT_EQ(r, res.Get());
  // The wait adds a third reference for its caller and leaves the handle's in place.
  EXPECT_EQ(res->GetRefCount(), 3);
  r->Release();
}

// A resource whose key is not the slot's would leave a table entry that
// its last release cannot find; such a resource reaches the waiters only.
TEST_F(ResourceLibTest, ResolveWithAKeylessResourceFilesNoEntry) {
  ResourceLookupKey key = FileKey("keyless.swf");
  ResourceBindHandle h;
  ASSERT_EQ(mLib->BindResourceKey(&h, key), ResourceBindHandle::kNeedsResolve);
  TestResource* res = new TestResource(ResourceLookupKey(), &mDestroyed);
  // Resolving still succeeds, but the entry of the pending load is removed and none takes its
  // place.
  ASSERT_TRUE(h.GetResolveSlot()->Resolve(res));
  EXPECT_EQ(res->GetResourceLib(), nullptr);
  EXPECT_EQ(mLib->GetEntryCount(), 0u);
  // The slot still holds a reference after this, so the resource is destroyed only when the handle
  // is cleared.
  res->Release();
  h.Clear();
  EXPECT_EQ(mDestroyed.load(), 1);
  ResourceBindHandle again;
  EXPECT_EQ(mLib->BindResourceKey(&again, key), ResourceBindHandle::kNeedsResolve);
}

TEST_F(ResourceLibTest, ResolveFilesAResourceUnderItsOwnKey) {
  // The lookup asks for one key while the loaded resource names another. Afterwards the resource
  // must be found under its own key only, and the asked key must be free to load again.
  ResourceLookupKey asked = FileKey("asked.swf");
  ResourceLookupKey own = FileKey("own.swf");
  ResourceBindHandle h;
  ASSERT_EQ(mLib->BindResourceKey(&h, asked), ResourceBindHandle::kNeedsResolve);
  TestResource* res = new TestResource(own, &mDestroyed);
  ASSERT_TRUE(h.GetResolveSlot()->Resolve(res));
  h.Clear();
  Ptr<ResourceBase> found = Ptr<ResourceBase>::Adopt(mLib->GetResource(own));
  EXPECT_EQ(found.Get(), res);
  EXPECT_EQ(mLib->GetResource(asked), nullptr);
  // Both this reference and the one from new must go before the resource is destroyed and takes
  // its entry along.
  found.Clear();
  res->Release();
  EXPECT_EQ(mDestroyed.load(), 1);
  EXPECT_EQ(mLib->GetEntryCount(), 0u);
  ResourceBindHandle again;
  EXPECT_EQ(mLib->BindResourceKey(&again, asked), ResourceBindHandle::kNeedsResolve);
}

TEST_F(ResourceLibTest, PinKeepsAResourceAliveUntilUnpinned) {
  ResourceLookupKey key = FileKey("pinned.swf");
  TestResource* res = new TestResource(key, &mDestroyed);
  {
    ResourceBindHandle h;
    ASSERT_EQ(mLib->BindResourceKey(&h, key), ResourceBindHandle::kNeedsResolve);
    h.GetResolveSlot()->Resolve(res);
  }
  // Pinning takes a reference on behalf of the holder. The second call succeeds too but takes
  // none, so a single UnpinResource is enough to undo both.
  ASSERT_TRUE(mLib->PinResource(res));
  ASSERT_TRUE(mLib->PinResource(res));  // pinned once only
  EXPECT_EQ(mHolder->GetPinCount(), 1u);
  // The creator's reference and the pin's; the handle and its slot are already gone.
  EXPECT_EQ(res->GetRefCount(), 2);
  res->Release();
  EXPECT_EQ(mDestroyed.load(), 0);
  Ptr<ResourceBase> found = Ptr<ResourceBase>::Adopt(mLib->GetResource(key));
  EXPECT_EQ(found.Get(), res);
  found.Clear();

  TestResource other(ResourceLookupKey(), nullptr);  // never pinned: left alone
  mLib->UnpinResource(&other);
  EXPECT_EQ(other.GetRefCount(), 1);

  // The pin was the last reference by now, so this destroys the resource and res must not be used
  // afterwards.
  mLib->UnpinResource(res);
  EXPECT_EQ(mDestroyed.load(), 1);
  EXPECT_EQ(mHolder->GetPinCount(), 0u);
  EXPECT_EQ(mLib->GetEntryCount(), 0u);
}

TEST(ResourceLibHolder, DestructionReleasesPinsAndALibraryOutlivingItForgetsIt) {
  std::atomic<int> destroyed{0};
  Ptr<ResourceLibHolder> holder = Ptr<ResourceLibHolder>::Adopt(new ResourceLibHolder(false));
  ASSERT_TRUE(holder->Init());
  // A reference of its own keeps the library alive when the holder is cleared below.
  Ptr<ResourceLib> lib = holder->GetResourceLib();
  ResourceLookupKey key = FileKey("kept.swf");
  TestResource* res = new TestResource(key, &destroyed);
  {
    ResourceBindHandle h;
    ASSERT_EQ(lib->BindResourceKey(&h, key), ResourceBindHandle::kNeedsResolve);
    h.GetResolveSlot()->Resolve(res);
  }
  ASSERT_TRUE(lib->PinResource(res));
  // From here on only the pin keeps the resource alive.
  res->Release();
  EXPECT_EQ(destroyed.load(), 0);

  // Releasing the pins destroys the resource while the library still exists, so its entry is
  // removed in the usual way. The library's pointer to the holder is cleared as well, or a later
  // pin would reach a dead object.
  holder.Clear();
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_EQ(lib->GetEntryCount(), 0u);
  EXPECT_EQ(lib->GetHolder(), nullptr);
  // Without a holder nothing is pinned.
  TestResource loose(ResourceLookupKey(), nullptr);
  // Returns true although nothing was pinned: without a holder, success doesn't mean that a
  // reference was taken.
  EXPECT_TRUE(lib->PinResource(&loose));
  EXPECT_EQ(loose.GetRefCount(), 1);
}

TEST(ResourceLib, ResourcesOutliveTheLibraryUnlinked) {
  std::atomic<int> destroyed{0};
  // A library can also run without a holder; pinning is then the part that does nothing.
  Ptr<ResourceLib> lib = Ptr<ResourceLib>::Adopt(new ResourceLib(nullptr));
  ASSERT_TRUE(lib->Init());
  ResourceLookupKey key = FileKey("survivor.swf");
  TestResource* res = new TestResource(key, &destroyed);
  {
    ResourceBindHandle h;
    ASSERT_EQ(lib->BindResourceKey(&h, key), ResourceBindHandle::kNeedsResolve);
    h.GetResolveSlot()->Resolve(res);
  }
  EXPECT_EQ(res->GetResourceLib(), lib.Get());
  // This is the library's last reference. Its destruction has to unlink the resources still filed
  // in it, because they hold no reference to the library and would otherwise keep a dangling
  // pointer.
  lib.Clear();
  EXPECT_EQ(res->GetResourceLib(), nullptr);
  res->Release();  // must not reach the dead library
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(ResourceLib, ImageHeapFollowsTheHolderThreadSafeFlag) {
  struct Case {
    bool threadSafe;
    UInt32 flags;
  };
  // The holder's flag adds 0x1000 to the heap flags: 4 becomes 0x1004. The other heap settings
  // checked below are the same in both cases.
  const Case cases[] = {{false, 4u}, {true, 4u | 0x1000u}};
  for (const Case& c : cases) {
    Ptr<ResourceLibHolder> holder = Ptr<ResourceLibHolder>::Adopt(new ResourceLibHolder(c.threadSafe));
    ASSERT_TRUE(holder->Init());
    Heap* heap = holder->GetResourceLib()->GetImageHeap();
    ASSERT_NE(heap, nullptr);
    EXPECT_STREQ(heap->GetName(), "_ResourceLib_Images");
    EXPECT_EQ(heap->GetParent(), Memory::GetGlobalHeap());
    const HeapDesc& d = heap->GetDesc();
    EXPECT_EQ(d.Flags, c.flags);
    EXPECT_EQ(d.MinAlign, 64u);
    EXPECT_EQ(d.Granularity, 4096u);
    EXPECT_EQ(d.Reserve, 0u);
    EXPECT_EQ(d.Threshold, UPInt(-1));
    EXPECT_EQ(d.Limit, 0u);
    EXPECT_EQ(d.HeapId, 5u);
    EXPECT_EQ(d.Arena, 0u);
    // 100 isn't a multiple of 64, so the alignment has to come from the heap and not from the size
    // asked for.
    void* block = heap->Alloc(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<UPInt>(block) % 64, 0u);
    heap->Free(block);
  }
}

TEST(ResourceLookupKey, FileKeysCompareOpenerCreatorTimeAndPath) {
  Ptr<FileOpener> openerA = Ptr<FileOpener>::Adopt(new FileOpener());
  Ptr<FileOpener> openerB = Ptr<FileOpener>::Adopt(new FileOpener());
  Ptr<State> creatorA = Ptr<State>::Adopt(new State(kStateId_ImageCreator));
  Ptr<State> creatorB = Ptr<State>::Adopt(new State(kStateId_ImageCreator));
  // The time has bits set above the low 32. The case with 0x200000007 shares its low word, 7, and
  // therefore its hash, so only a comparison of all 64 bits tells the two apart.
  ResourceLookupKey base = FileKey("dir/m.swf", openerA.Get(), 0x100000007LL, creatorA.Get());
  struct Case {
    const char* name;
    ResourceLookupKey key;
    bool equal;
  };
  const Case cases[] = {
      {"same fields", FileKey("dir/m.swf", openerA.Get(), 0x100000007LL, creatorA.Get()), true},
      {"other time, same low word", FileKey("dir/m.swf", openerA.Get(), 0x200000007LL, creatorA.Get()),
       false},
      {"other image creator", FileKey("dir/m.swf", openerA.Get(), 0x100000007LL, creatorB.Get()), false},
      {"no image creator", FileKey("dir/m.swf", openerA.Get(), 0x100000007LL, nullptr), false},
      {"other opener", FileKey("dir/m.swf", openerB.Get(), 0x100000007LL, creatorA.Get()), false},
      {"path case differs", FileKey("dir/M.swf", openerA.Get(), 0x100000007LL, creatorA.Get()), false},
      {"path is a prefix", FileKey("dir/m.sw", openerA.Get(), 0x100000007LL, creatorA.Get()), false},
      {"empty key", ResourceLookupKey(), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base.Equals(c.key), c.equal) << c.name;
    // Checked both ways round, because Equals must give the same answer whichever key it is called
    // on, the empty key included.
    EXPECT_EQ(c.key.Equals(base), c.equal) << c.name;
    // Hashes are compared for equal keys only; different keys are allowed to collide.
    if (c.equal) {
      EXPECT_EQ(base.GetHashValue(), c.key.GetHashValue()) << c.name;
    }
  }
  EXPECT_EQ(base.GetKeyType(), kResourceKey_File);
  EXPECT_STREQ(base.GetFileName(), "dir/m.swf");
}

TEST(ResourceLookupKey, FileKeyHashMixesPathTimeAndAddresses) {
  const char* path = "movies/intro.swf";
  UInt32 pathHash = String::HashText(path, std::strlen(path), 5381);
  // Only the low 32 bits of the time enter the hash: 0x1234567800000042 contributes 0x42. A null
  // opener and a null image creator contribute nothing.
  EXPECT_EQ(FileKey(path, nullptr, 0x1234567800000042LL).GetHashValue(), pathHash ^ 0x42u);

  Ptr<FileOpener> opener = Ptr<FileOpener>::Adopt(new FileOpener());
  UPInt o = reinterpret_cast<UPInt>(opener.Get());
  // An address is mixed as itself xor itself shifted right by 7, then cut to 32 bits. An opener at
  // 0x1000 would give 0x1000 ^ 0x20 = 0x1020.
  EXPECT_EQ(FileKey(path, opener.Get(), 0).GetHashValue(), pathHash ^ UInt32(o ^ (o >> 7)));
}

TEST(ResourceLookupKey, CopiesShareTheDataAndEmptyKeysMatchOnlyEachOther) {
  ResourceLookupKey a = FileKey("x.swf");
  // Borrowed, so it doesn't count as a reference. The cast holds because FileKey makes file keys.
  auto* data = static_cast<ResourceFileKeyData*>(a.GetKeyData());
  EXPECT_EQ(data->GetRefCount(), 1);
  {
    ResourceLookupKey b(a);
    ResourceLookupKey c;
    c = b;
    // Self-assignment must leave the count alone. The three references are those of a, b and c.
    c = c;
    EXPECT_EQ(data->GetRefCount(), 3);
    EXPECT_TRUE(c.Equals(a));
    // Assigning an empty key drops the reference of c and leaves those of a and b.
    c = ResourceLookupKey();
    EXPECT_EQ(data->GetRefCount(), 2);
  }
  EXPECT_EQ(data->GetRefCount(), 1);
  ResourceLookupKey empty;
  EXPECT_TRUE(empty.Equals(ResourceLookupKey()));
  EXPECT_FALSE(empty.Equals(a));
  EXPECT_EQ(empty.GetKeyType(), 0u);
  EXPECT_EQ(empty.GetFileName(), nullptr);
}

namespace {

// Overrides just the two type codes, so the CharacterDef defaults can be tested through it.
class TestMovieData : public CharacterDef {
 public:
  UInt32 GetResourceTypeCode() const override { return kResourceType_MovieData; }
  UInt32 GetCharacterType() const override { return kCharacterType_MovieData; }
};

// Builds a state set by way of a registry that is released on return, so the set relies on what
// Fill took from it. A null builder leaves that state unset, which makes the set differ from one
// that has it.
Ptr<LoaderStates> StatesWithOpener(FileOpener* opener, URLBuilder* builder) {
  Ptr<StateRegistryImpl> registry = Ptr<StateRegistryImpl>::Adopt(new StateRegistryImpl());
  registry->SetState(kStateId_FileOpener, opener);
  if (builder) registry->SetState(kStateId_URLBuilder, builder);
  Ptr<LoaderStates> states = Ptr<LoaderStates>::Adopt(new LoaderStates());
  states->Fill(registry.Get());
  return states;
}

}  // namespace

TEST(ResourceLookupKey, DefinitionKeysCompareMovieDataAndStateReferences) {
  Ptr<TestMovieData> dataA = Ptr<TestMovieData>::Adopt(new TestMovieData());
  Ptr<TestMovieData> dataB = Ptr<TestMovieData>::Adopt(new TestMovieData());
  Ptr<FileOpener> openerA = Ptr<FileOpener>::Adopt(new FileOpener());
  Ptr<FileOpener> openerB = Ptr<FileOpener>::Adopt(new FileOpener());
  Ptr<URLBuilder> builder = Ptr<URLBuilder>::Adopt(new URLBuilder());
  Ptr<LoaderStates> statesA = StatesWithOpener(openerA.Get(), builder.Get());
  Ptr<LoaderStates> statesB = StatesWithOpener(openerB.Get(), builder.Get());
  Ptr<LoaderStates> copyOfA = Ptr<LoaderStates>::Adopt(new LoaderStates());
  // A separate set with the same state references. Its key must equal that of statesA, so keys
  // have to compare the states and not the address of the set.
  copyOfA->CopyFrom(*statesA);
  Ptr<LoaderStates> noBuilder = StatesWithOpener(openerA.Get(), nullptr);

  // Either argument may differ between cases; the key keeps a reference to the movie data, which
  // the count at the end of the test relies on.
  auto defKey = [](ResourceBase* data, LoaderStates* states) {
    ResourceLookupKey k;
    EXPECT_TRUE(MovieDefKeyData::CreateKey(&k, data, states));
    return k;
  };
  ResourceLookupKey base = defKey(dataA.Get(), statesA.Get());
  struct Case {
    const char* name;
    ResourceLookupKey key;
    bool equal;
  };
  const Case cases[] = {
      {"same objects", defKey(dataA.Get(), statesA.Get()), true},
      {"another set with the same states", defKey(dataA.Get(), copyOfA.Get()), true},
      {"other file opener", defKey(dataA.Get(), statesB.Get()), false},
      {"no URL builder", defKey(dataA.Get(), noBuilder.Get()), false},
      {"other movie data", defKey(dataB.Get(), statesA.Get()), false},
      {"file key", FileKey("m.swf"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base.Equals(c.key), c.equal) << c.name;
    EXPECT_EQ(c.key.Equals(base), c.equal) << c.name;
    if (c.equal) {
      EXPECT_EQ(base.GetHashValue(), c.key.GetHashValue()) << c.name;
    }
  }
  EXPECT_EQ(base.GetKeyType(), kResourceKey_Definition);
  EXPECT_EQ(base.GetFileName(), nullptr);
  // Each of the five keys over dataA holds it.
  EXPECT_EQ(dataA->GetRefCount(), 1 + 5);
}

TEST(CharacterDef, DefaultsAnswerNoIdNoHitAndZeroBounds) {
  Ptr<TestMovieData> def = Ptr<TestMovieData>::Adopt(new TestMovieData());
  EXPECT_EQ(def->GetId(), kCharacterId_None);
  EXPECT_FALSE(def->PointTest(Render::PointF(0, 0), 0));
  // Starts with nonzero values so that a GetBounds that wrote nothing would be caught. It's filled
  // again before GetRectBounds for the same reason.
  Render::RectF r(1, 2, 3, 4);
  def->GetBounds(&r);
  EXPECT_EQ(r, Render::RectF());
  r = Render::RectF(1, 2, 3, 4);
  def->GetRectBounds(&r);
  EXPECT_EQ(r, Render::RectF());
  EXPECT_EQ(def->GetVersion(), 0u);
  EXPECT_EQ(def->GetResourceReport(), nullptr);
  // Starts as a real key to show that the default GetKey overwrites its output with an empty one.
  ResourceLookupKey key = FileKey("k.swf");
  def->GetKey(&key);
  EXPECT_TRUE(key.IsEmpty());
}

TEST(ResourceFileInfo, HashIsNameHashXorFormatAndCopyKeepsFields) {
  ResourceFileInfo* info = new ResourceFileInfo();
  EXPECT_EQ(info->Format, 1u);
  EXPECT_EQ(info->pExporterInfo, nullptr);
  EXPECT_TRUE(info->FileName.IsEmpty());
  info->Format = 9;
  info->FileName = "img/a.png";
  int exporter = 0;
  info->pExporterInfo = &exporter;
  // The 9 passed to HashText is the length of "img/a.png", while the 9u mixed in afterwards is
  // Format; they're equal by chance.
  EXPECT_EQ(info->GetHashValue(), String::HashText("img/a.png", 9, 5381) ^ 9u);
  ResourceFileInfo* copy = new ResourceFileInfo(*info);
  // The copy starts with a count of its own instead of taking over the original's, so the two are
  // released separately.
  EXPECT_EQ(copy->GetRefCount(), 1);
  EXPECT_EQ(copy->Format, 9u);
  // The exporter pointer is copied as it is, so both objects point to the same local variable.
  EXPECT_EQ(copy->pExporterInfo, &exporter);
  EXPECT_STREQ(copy->FileName.ToCStr(), "img/a.png");
  copy->ReleaseLocal();
  info->ReleaseLocal();
}

TEST(ResourceBindTable, GrowsToTheIndexPlusSixteenRoundedDown) {
  struct Step {
    UInt32 index;
    UInt32 capacity;
  };
  // Capacity grows to index + 16 rounded down to a multiple of 16: 15 gives 31 and so 16, 20 gives
  // 36 and so 32, 47 gives 63 and so 48. Index 3 and index 31 already fit into 32 and cause no
  // growth.
  const Step steps[] = {{15, 16}, {16, 32}, {20, 32}, {3, 32}, {31, 32}, {47, 48}};
  ResourceBindTable table(Memory::GetGlobalHeap());
  EXPECT_EQ(table.GetCapacity(), 0u);
  std::atomic<int> destroyed{0};
  std::vector<Ptr<TestResource>> kept;
  for (const Step& s : steps) {
    Ptr<TestResource> r = Ptr<TestResource>::Adopt(new TestResource(ResourceLookupKey(), &destroyed));
    ResourceBindData d;
    d.pResource = r;
    d.pBinding = &table;
    ASSERT_TRUE(table.SetResourceData(s.index, d)) << s.index;
    EXPECT_EQ(table.GetCapacity(), s.capacity) << s.index;
    kept.push_back(r);
  }
  // Earlier pairs survived every growth.
  for (size_t i = 0; i < kept.size(); ++i) {
    ResourceBindData d;
    table.GetResourceData(&d, steps[i].index);
    EXPECT_EQ(d.pResource.Get(), kept[i].Get());
    EXPECT_EQ(d.pBinding, &table);
  }
  // Filled in beforehand to show that a read past the end clears both members. Index 48 is the
  // first one outside the capacity of 48.
  ResourceBindData beyond;
  beyond.pResource = kept[0];
  beyond.pBinding = &table;
  table.GetResourceData(&beyond, 48);
  EXPECT_EQ(beyond.pResource.Get(), nullptr);
  EXPECT_EQ(beyond.pBinding, nullptr);
  ResourceBindData empty;
  // Within the capacity but never set, so it reads as an empty pair.
  table.GetResourceData(&empty, 0);
  EXPECT_EQ(empty.pResource.Get(), nullptr);

  // One reference is in kept and one in the table, so growing must have moved or balanced the
  // references and not leaked any.
  EXPECT_EQ(kept[0]->GetRefCount(), 2);
  table.Clear();
  EXPECT_EQ(table.GetCapacity(), 0u);
  EXPECT_EQ(kept[0]->GetRefCount(), 1);
  kept.clear();
  EXPECT_EQ(destroyed.load(), 6);
}

TEST(ResourceBindTable, ReplacingAPairReleasesTheOldResource) {
  std::atomic<int> destroyed{0};
  ResourceBindTable table(Memory::GetGlobalHeap());
  ResourceBindData d;
  d.pResource = Ptr<TestResource>::Adopt(new TestResource(ResourceLookupKey(), &destroyed));
  ASSERT_TRUE(table.SetResourceData(2, d));
  d.pResource = Ptr<TestResource>::Adopt(new TestResource(ResourceLookupKey(), &destroyed));
  // The first resource is now held by the table alone, since d has moved on to the second, so
  // replacing the pair destroys it.
  ASSERT_TRUE(table.SetResourceData(2, d));
  d.pResource.Clear();
  // Exactly 1: the table still holds the second resource after d has let go of it.
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(ResourceBindTable, FrozenTableIsReadableButDoesNotGrow) {
  ResourceBindTable table(Memory::GetGlobalHeap());
  ResourceBindData d;
  d.pResource = Ptr<TestResource>::Adopt(new TestResource(ResourceLookupKey(), nullptr));
  // Index 5 gives 21, rounded down to a capacity of 16.
  ASSERT_TRUE(table.SetResourceData(5, d));
  table.Freeze();
  EXPECT_TRUE(table.IsFrozen());
  ResourceBindData out;
  table.GetResourceData(&out, 5);
  EXPECT_EQ(out.pResource.Get(), d.pResource.Get());
  // Index 16 is the first that would need growth, so the frozen table refuses it and keeps its
  // capacity.
  EXPECT_FALSE(table.SetResourceData(16, d));
  EXPECT_EQ(table.GetCapacity(), 16u);
  // out still holds the resource from the earlier read, so this also shows that a read past the
  // end clears it.
  table.GetResourceData(&out, 40);
  EXPECT_EQ(out.pResource.Get(), nullptr);
}

TEST(ResourceBindTable, IndexNearTheTopIsRefused) {
  ResourceBindTable table(Memory::GetGlobalHeap());
  ResourceBindData d;
  // Adding 16 would wrap in 32 bits: 0xFFFFFFFF gives 15, which rounds down to 0, and 0xFFFFFFF0
  // gives 0. The table would then be too small for the index it was grown for.
  EXPECT_FALSE(table.SetResourceData(0xFFFFFFFFu, d));
  EXPECT_FALSE(table.SetResourceData(0xFFFFFFF0u, d));
  EXPECT_EQ(table.GetCapacity(), 0u);
}

namespace {

// The smallest face the font resource can be made with: a style flag and a name.
class TestFace : public LoaderFontFace {
 public:
  TestFace() : LoaderFontFace(FF_Bold) {}
  const char* GetName() const override { return "Sans"; }
};

}  // namespace

TEST(FontResource, AnswersTheFontTypeCode) {
  Ptr<LoaderFontFace> face = Ptr<LoaderFontFace>::Adopt(new TestFace());
  Ptr<FontResource> font = Ptr<FontResource>::Adopt(new FontResource(face.Get(), nullptr));
  EXPECT_EQ(font->GetResourceTypeCode(), kResourceType_Font);
  EXPECT_STREQ(font->GetFontFace()->GetName(), "Sans");
}

namespace {

// Fails the n-th global-heap allocation from now until destroyed.
class GlobalFailScope {
 public:
  // n counts from 1, and 0 turns the failures off again. Keep the scope around the one call under
  // test, since other allocations from the global heap inside it would shift the count.
  explicit GlobalFailScope(UPInt n) { Memory::GetGlobalHeap()->SetFailAfter(n); }
  ~GlobalFailScope() { Memory::GetGlobalHeap()->SetFailAfter(0); }
};

}  // namespace

TEST(ResourceLib, AllocationFailuresAreReportedAndLeaveNothingBehind) {
  // Holder start-up: the library object, then its image heap.
  for (UPInt n = 1; n <= 3; ++n) {
    Ptr<ResourceLibHolder> holder = Ptr<ResourceLibHolder>::Adopt(new ResourceLibHolder(false));
    bool ok;
    {
      GlobalFailScope fail(n);
      ok = holder->Init();
    }
    // The third allocation may or may not be needed for start-up, so for n = 3 the test asks only
    // that the result of Init agrees with whether a library exists. The first two must make it
    // fail.
    EXPECT_EQ(ok, holder->GetResourceLib() != nullptr) << n;
    if (n <= 2) {
      EXPECT_FALSE(ok) << n;
    }
  }

  Ptr<ResourceLibHolder> holder = Ptr<ResourceLibHolder>::Adopt(new ResourceLibHolder(false));
  ASSERT_TRUE(holder->Init());
  ResourceLib* lib = holder->GetResourceLib();
  ResourceLookupKey key = FileKey("oom.swf");

  // The slot, then the table's first block.
  for (UPInt n = 1; n <= 2; ++n) {
    ResourceBindHandle h;
    UInt32 state;
    {
      GlobalFailScope fail(n);
      state = lib->BindResourceKey(&h, key);
    }
    // Whichever allocation fails, the handle gets no slot and the table no entry; a half-made
    // entry would block later loads of this key.
    EXPECT_EQ(state, UInt32(ResourceBindHandle::kError)) << n;
    EXPECT_EQ(h.GetResolveSlot(), nullptr) << n;
    EXPECT_EQ(lib->GetEntryCount(), 0u) << n;
  }
  // The same key loads normally once allocation works again.
  ResourceBindHandle h;
  EXPECT_EQ(lib->BindResourceKey(&h, key), ResourceBindHandle::kNeedsResolve);
  h.Clear();

  // Holds a valid key beforehand, because a failed CreateKey must leave its output as it was.
  ResourceLookupKey unchanged = FileKey("kept.swf");
  // Built outside the failing scope, so that the allocation that fails is one made by CreateKey
  // and not the one for the text.
  String path("x.swf");
  {
    GlobalFailScope fail(1);
    EXPECT_FALSE(ResourceFileKeyData::CreateKey(&unchanged, path, nullptr, 0, nullptr));
  }
  {
    GlobalFailScope fail(1);
    EXPECT_FALSE(MovieDefKeyData::CreateKey(&unchanged, nullptr, nullptr));
  }
  EXPECT_STREQ(unchanged.GetFileName(), "kept.swf");

  TestResource loose(ResourceLookupKey(), nullptr);
  {
    GlobalFailScope fail(1);
    // The pin can't be recorded, so no reference may be taken either; with a holder present, the
    // failure is reported as false.
    EXPECT_FALSE(lib->PinResource(&loose));
  }
  EXPECT_EQ(loose.GetRefCount(), 1);
  EXPECT_FALSE(holder->IsPinned(&loose));

  ResourceBindTable table(Memory::GetGlobalHeap());
  ResourceBindData d;
  {
    GlobalFailScope fail(1);
    // The first growth fails, so the table must stay at capacity 0 instead of claiming room it
    // doesn't have.
    EXPECT_FALSE(table.SetResourceData(3, d));
  }
  EXPECT_EQ(table.GetCapacity(), 0u);
}
