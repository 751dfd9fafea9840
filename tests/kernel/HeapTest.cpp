#include "kernel/Heap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace Ambrel;

namespace {

HeapDesc ChildDesc(UPInt limit = 0) {
  HeapDesc desc;
  desc.Granularity = 0x1000;
  desc.Reserve = 0;
  desc.Limit = limit;
  return desc;
}

// A child heap released at the end of the test.
struct ChildHeap {
  Heap* heap;
  explicit ChildHeap(const char* name, const HeapDesc& desc = ChildDesc())
      : heap(Memory::GetGlobalHeap()->CreateHeap(name, desc)) {}
  ~ChildHeap() { heap->Release(); }
  Heap* operator->() const { return heap; }
};

}  // namespace

TEST(Heap, BlocksBelongToTheirHeapFromAnyInteriorAddress) {
  ChildHeap a("A"), b("B");
  const UPInt sizes[] = {1, 24, 200, 3000, 9000, 300000};
  for (UPInt size : sizes) {
    char* p = static_cast<char*>(a->Alloc(size));
    ASSERT_NE(p, nullptr) << size;
    std::memset(p, 0xAB, size);
    EXPECT_EQ(Heap::HeapOf(p), a.heap) << size;
    EXPECT_EQ(Heap::HeapOf(p + size - 1), a.heap) << size;
    EXPECT_GE(Heap::GetUsableSize(p), size);

    // Parts allocated next to an object land in the object's heap, even
    // when asked through another heap and from a member's address.
    void* part = b->AllocInHeapOf(p + size / 2, 40);
    EXPECT_EQ(Heap::HeapOf(part), a.heap) << size;
    EXPECT_EQ(a->GetBlockCount(), 2u);

    // The global heap's Free returns blocks to their owner.
    Memory::GetGlobalHeap()->Free(part);
    Memory::Free(p);
    EXPECT_EQ(a->GetBlockCount(), 0u) << size;
  }
  EXPECT_EQ(b->GetBlockCount(), 0u);
}

TEST(Heap, AddressesOutsideHeapsHaveNoHeap) {
  int onStack = 0;
  static int sStatic = 0;
  EXPECT_EQ(Heap::HeapOf(&onStack), nullptr);
  EXPECT_EQ(Heap::HeapOf(&sStatic), nullptr);
  EXPECT_EQ(Heap::HeapOf(nullptr), nullptr);
  ChildHeap a("A");
  void* p = a->AllocInHeapOf(&onStack, 16);
  EXPECT_EQ(Heap::HeapOf(p), a.heap);
  Memory::Free(p);
  Memory::Free(nullptr);
}

TEST(Heap, ReallocKeepsHeapContentsAndAlignment) {
  ChildHeap a("A");
  struct Case {
    UPInt align;
  } cases[] = {{16}, {32}, {64}, {4096}};
  for (const Case& c : cases) {
    unsigned char* p = static_cast<unsigned char*>(a->AllocAligned(10, c.align));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 10; ++i) p[i] = static_cast<unsigned char>(i);
    // Through small classes, a large block and back.
    const UPInt steps[] = {100, 1000, 20000, 500000, 64, 10};
    for (UPInt size : steps) {
      p = static_cast<unsigned char*>(Memory::Realloc(p, size));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(UPInt(p) % c.align, 0u) << c.align << " " << size;
      EXPECT_EQ(Heap::HeapOf(p), a.heap);
      for (int i = 0; i < 10; ++i) ASSERT_EQ(p[i], i);
    }
    Memory::Free(p);
  }
  EXPECT_EQ(a->GetBlockCount(), 0u);
  // Null reallocates into the heap it is called on; size 0 frees.
  void* q = a->Realloc(nullptr, 50);
  EXPECT_EQ(Heap::HeapOf(q), a.heap);
  EXPECT_EQ(a->Realloc(q, 0), nullptr);
  EXPECT_EQ(a->GetBlockCount(), 0u);
}

TEST(Heap, ChildHeapsFormATreeAndCountTheirFootprint) {
  ChildHeap parent("Parent");
  Heap* child = parent->CreateHeap("Child", ChildDesc());
  ASSERT_NE(child, nullptr);
  EXPECT_STREQ(child->GetName(), "Child");
  EXPECT_EQ(child->GetParent(), parent.heap);
  EXPECT_EQ(parent->GetParent(), Memory::GetGlobalHeap());

  UPInt before = parent->GetTotalFootprint();
  const UPInt kBig = UPInt(1) << 20;  // too large to be kept for reuse
  void* big = child->Alloc(kBig);
  EXPECT_GE(child->GetFootprint(), kBig);
  EXPECT_GE(parent->GetTotalFootprint(), before + kBig);
  EXPECT_GE(Memory::GetGlobalHeap()->GetTotalFootprint(), parent->GetTotalFootprint());
  Memory::Free(big);
  EXPECT_EQ(child->GetFootprint(), 0u);
  child->Release();
  EXPECT_EQ(parent->GetTotalFootprint(), parent->GetFootprint());
}

TEST(Heap, StatisticsIdsAndUserData) {
  ChildHeap a("A");
  AllocInfo shapes = {71};
  void* p1 = a->Alloc(10, &shapes);
  void* p2 = a->AllocInHeapOf(p1, 20, &shapes);
  void* p3 = a->Alloc(30);
  UPInt bytes = 0, count = 0;
  a->GetStat(71, &bytes, &count);
  EXPECT_EQ(bytes, 30u);
  EXPECT_EQ(count, 2u);
  a->GetStat(999, &bytes, &count);
  EXPECT_EQ(count, 0u);
  int owner = 0;
  a->SetUserData(&owner);
  EXPECT_EQ(a->GetUserData(), &owner);
  Memory::Free(p1);
  Memory::Free(p2);
  Memory::Free(p3);
}

namespace {

class RaisingHandler : public Heap::LimitHandler {
 public:
  UPInt calls = 0;
  UPInt lastOvershoot = 0;
  SInt32 reallocCountSeen = 0;
  bool answer = true;
  bool raise = true;
  bool OnLimit(Heap* heap, UPInt overshoot) override {
    ++calls;
    lastOvershoot = overshoot;
    reallocCountSeen = ReallocCount;
    // The heap lock is not held: allocating from the heap must work.
    void* probe = Memory::Alloc(8);
    Memory::Free(probe);
    if (raise) heap->SetLimit(heap->GetLimit() + overshoot);
    return answer;
  }
  // The heap lock is not held here either: the limit can be lowered.
  void OnFree(Heap* heap, UPInt freedSize) override {
    ++frees;
    freed += freedSize;
    if (lowerOnFree) heap->SetLimit(heap->GetFootprint());
  }
  UPInt frees = 0, freed = 0;
  bool lowerOnFree = false;
};

}  // namespace

// Frees that give footprint back to the system are reported, outside the
// heap's lock, so a handler that raised the limit can lower it again;
// frees that only reuse space inside the heap's segments are not.
TEST(Heap, LimitHandlerHearsOfFootprintGivenBack) {
  ChildHeap a("Limited", ChildDesc(0x10000));
  RaisingHandler handler;
  handler.lowerOnFree = true;
  a->SetLimitHandler(&handler);
  void* small = a->Alloc(64);
  void* other = a->Alloc(64);
  Memory::Free(other);
  EXPECT_EQ(handler.frees, 0u);
  void* big = a->Alloc(0x400000);
  ASSERT_NE(big, nullptr);
  const UPInt raised = a->GetLimit();
  Memory::Free(big);
  EXPECT_EQ(handler.frees, 1u);
  EXPECT_GE(handler.freed, UPInt(0x400000));
  EXPECT_LT(a->GetLimit(), raised - 0x300000);
  // A reallocation that moves a large block gives the old one back too.
  void* grown = a->Realloc(a->Alloc(0x400000), 0x800000);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(handler.frees, 2u);
  Memory::Free(grown);
  Memory::Free(small);
  a->SetLimitHandler(nullptr);
}

TEST(Heap, LimitHandlerIsAskedAndTheAllocationRetried) {
  ChildHeap a("Limited", ChildDesc(0x10000));
  RaisingHandler handler;
  a->SetLimitHandler(&handler);
  void* p = a->Alloc(0x20000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(handler.calls, 1u);
  EXPECT_EQ(handler.lastOvershoot, a->GetFootprint() - 0x10000);
  EXPECT_EQ(handler.reallocCountSeen, 0);
  EXPECT_GE(a->GetLimit(), a->GetFootprint());
  Memory::Free(p);
  a->SetLimitHandler(nullptr);
}

TEST(Heap, LimitRefusedFailsAndNoHandlerFails) {
  ChildHeap a("Limited", ChildDesc(0x4000));
  EXPECT_EQ(a->Alloc(0x8000), nullptr);  // no handler
  RaisingHandler handler;
  handler.answer = false;
  handler.raise = false;
  a->SetLimitHandler(&handler);
  EXPECT_EQ(a->Alloc(0x8000), nullptr);
  EXPECT_EQ(handler.calls, 1u);
  // Small blocks inside the limit still work.
  void* p = a->Alloc(100);
  EXPECT_NE(p, nullptr);
  Memory::Free(p);
  a->SetLimitHandler(nullptr);
}

TEST(Heap, ReallocPastTheLimitCallsOnceAndIgnoresTheAnswer) {
  ChildHeap a("Limited", ChildDesc(0x10000));
  RaisingHandler handler;
  handler.answer = false;
  handler.raise = false;
  a->SetLimitHandler(&handler);
  void* p = a->Alloc(1000);
  ASSERT_NE(p, nullptr);
  p = a->Realloc(p, 0x30000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(handler.calls, 1u);
  EXPECT_EQ(handler.reallocCountSeen, 1);
  EXPECT_EQ(handler.ReallocCount, 0);
  Memory::Free(p);
  a->SetLimitHandler(nullptr);
}

namespace {

// Counts the ceiling calls; frees the block it holds when asked, if any.
class CeilingHandler : public Heap::LimitHandler {
 public:
  bool OnLimit(Heap*, UPInt) override { return false; }
  void OnFree(Heap*, UPInt) override {}
  bool OnCeiling(Heap*, UPInt overshoot) override {
    ++calls;
    lastOvershoot = overshoot;
    // The heap lock is not held: freeing in the heap works.
    Memory::Free(held);
    const bool freed = held != nullptr;
    held = nullptr;
    return freed;
  }
  UPInt calls = 0;
  UPInt lastOvershoot = 0;
  void* held = nullptr;
};

constexpr UPInt kCeilingRoom = 0x100000;
// Large (given back to the system when freed); two pass the room.
constexpr UPInt kBlock = 0x90000;

}  // namespace

// A ceiling on a parent caps what the parent and its children hold
// together, whichever of them allocates; a reallocation past it fails
// with the old block intact.
TEST(Heap, CeilingCapsAHeapAndItsChildrenTogether) {
  ChildHeap parent("Capped");
  ChildHeap child("CappedChild");
  Heap* kid = parent->CreateHeap("Kid", ChildDesc());
  ASSERT_NE(kid, nullptr);
  const UPInt ceiling = parent->GetTotalFootprint() + kCeilingRoom;
  parent->SetCeiling(ceiling);
  EXPECT_EQ(parent->GetCeiling(), ceiling);
  void* a = kid->Alloc(kBlock);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(parent->GetTotalFootprint(), parent->GetFootprint() + kid->GetFootprint());
  // The second block would pass the ceiling from either heap.
  EXPECT_EQ(parent->Alloc(kBlock), nullptr);
  EXPECT_EQ(kid->Alloc(kBlock), nullptr);
  EXPECT_LE(parent->GetTotalFootprint(), ceiling);
  // A heap outside the tree is not capped.
  void* outside = child->Alloc(kBlock * 4);
  EXPECT_NE(outside, nullptr);
  Memory::Free(outside);
  std::memset(a, 7, kBlock);
  EXPECT_EQ(kid->Realloc(a, 4 * kBlock), nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(a)[kBlock - 1], 7);
  Memory::Free(a);
  void* again = parent->Alloc(kBlock);
  EXPECT_NE(again, nullptr) << "freed memory is room again";
  Memory::Free(again);
  kid->Release();
  EXPECT_EQ(parent->GetTotalFootprint(), parent->GetFootprint());
}

// Outside a reallocation the allocating heap's handler is asked once;
// the allocation is tried again when the handler answers true and fails
// when the ceiling still stands in the way. Reallocations never ask.
TEST(Heap, CeilingHandlerIsAskedOncePerAllocation) {
  struct Case {
    const char* Name;
    bool HandlerFrees;
    bool Realloc;
    bool Made;
    UPInt Calls;
  };
  const Case cases[] = {
      {"handler frees room", true, false, true, 1},
      {"handler frees nothing", false, false, false, 1},
      {"reallocation", true, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ChildHeap heap("Capped");
    CeilingHandler handler;
    heap->SetLimitHandler(&handler);
    heap->SetCeiling(heap->GetTotalFootprint() + kCeilingRoom);
    void* first = heap->Alloc(kBlock);
    ASSERT_NE(first, nullptr);
    if (c.HandlerFrees) handler.held = first;
    void* second = c.Realloc ? heap->Realloc(first, 3 * kBlock) : heap->Alloc(kBlock);
    EXPECT_EQ(second != nullptr, c.Made);
    EXPECT_EQ(handler.calls, c.Calls);
    if (c.Calls) EXPECT_GT(handler.lastOvershoot, 0u);
    EXPECT_LE(heap->GetTotalFootprint(), heap->GetCeiling());
    Memory::Free(second);
    if (handler.held) Memory::Free(handler.held);
    else if (c.Realloc || !c.HandlerFrees) Memory::Free(first);
    heap->SetLimitHandler(nullptr);
  }
}

// Inside a reserve scope a heap may pass the ceiling by the reserve, no
// further; scopes nest, and the ceiling holds again once they are closed.
TEST(Heap, ReserveScopeLetsTheHeapPassTheCeilingByTheReserve) {
  ChildHeap heap("Capped");
  heap->SetCeiling(heap->GetTotalFootprint() + 0x1000);
  EXPECT_EQ(heap->Alloc(kBlock), nullptr);
  std::vector<void*> blocks;
  {
    const Heap::CeilingReserveScope outer(heap.heap);
    const Heap::CeilingReserveScope inner(heap.heap);
    for (void* p; (p = heap->Alloc(kBlock)) != nullptr;) blocks.push_back(p);
    // Each block's footprint is the block and at most a page of header.
    EXPECT_EQ(blocks.size(), (Heap::kCeilingReserve + 0x1000) / (kBlock + 0x1000));
    EXPECT_LE(heap->GetTotalFootprint(), heap->GetCeiling() + Heap::kCeilingReserve);
  }
  for (void* p : blocks) Memory::Free(p);
  EXPECT_EQ(heap->Alloc(kBlock), nullptr);
}

// Charged bytes count under the ceilings of the heap and its ancestors
// like its footprint: a charge or an allocation that would pass fails,
// the handler asked once for a charge too, and released bytes are room
// again.
TEST(Heap, ExternalChargesCountUnderTheCeiling) {
  ChildHeap parent("Capped");
  Heap* kid = parent->CreateHeap("Kid", ChildDesc());
  ASSERT_NE(kid, nullptr);
  CeilingHandler handler;
  kid->SetLimitHandler(&handler);
  parent->SetCeiling(parent->GetTotalFootprint() + kCeilingRoom);
  const UPInt before = parent->GetTotalFootprint();
  ASSERT_TRUE(kid->ChargeExternal(kBlock));
  EXPECT_EQ(kid->GetExternalBytes(), kBlock);
  EXPECT_EQ(parent->GetTotalFootprint(), before + kBlock);
  EXPECT_EQ(kid->GetFootprint(), 0u) << "a charge is no heap memory";
  EXPECT_EQ(kid->Alloc(kBlock), nullptr);
  EXPECT_EQ(handler.calls, 1u);
  EXPECT_FALSE(kid->ChargeExternal(kBlock));
  EXPECT_EQ(handler.calls, 2u);
  EXPECT_EQ(kid->GetExternalBytes(), kBlock);
  // A handler that frees room lets the charge through.
  void* held = kid->Alloc(0x40000);
  ASSERT_NE(held, nullptr);
  handler.held = held;
  EXPECT_TRUE(kid->ChargeExternal(0x40000));
  EXPECT_EQ(handler.calls, 3u);
  kid->ReleaseExternal(0x40000);
  kid->ReleaseExternal(kBlock);
  EXPECT_EQ(parent->GetTotalFootprint(), before + kid->GetFootprint());
  void* p = kid->Alloc(kBlock);
  EXPECT_NE(p, nullptr) << "released bytes are room again";
  Memory::Free(p);
  kid->SetLimitHandler(nullptr);
  kid->Release();
}

// A sized reserve scope lends exactly its bytes past the ceiling, on top
// of the fixed reserve, to allocations and charges alike.
TEST(Heap, SizedReserveScopeLendsItsBytes) {
  ChildHeap heap("Capped");
  heap->SetCeiling(heap->GetTotalFootprint() + 0x1000);
  EXPECT_FALSE(heap->ChargeExternal(kBlock));
  {
    const Heap::CeilingReserveScope lent(heap.heap, kBlock);
    EXPECT_TRUE(heap->ChargeExternal(kBlock));
    EXPECT_FALSE(heap->ChargeExternal(0x2000));
  }
  EXPECT_FALSE(heap->ChargeExternal(0x1000)) << "the lent bytes are taken";
  heap->ReleaseExternal(kBlock);
  {
    const Heap::CeilingReserveScope lent(heap.heap, 2 * kBlock + 0x2000);
    void* a = heap->Alloc(kBlock);
    void* b = heap->Alloc(kBlock);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(heap->Alloc(kBlock), nullptr);
    Memory::Free(a);
    Memory::Free(b);
  }
}

namespace {

// System memory from malloc. While armed, a request waits until each of
// the expected callers has asked for memory or been told no (Settle), so
// that every caller that got past the ceiling has done so before any
// memory is handed out.
class GatedSysAlloc : public SysAllocator {
 public:
  void* AllocSys(UPInt size, UPInt align) override {
    if (mArmed) {
      std::unique_lock<std::mutex> lock(mMutex);
      ++mSettled;
      mChanged.notify_all();
      mChanged.wait(lock, [this] { return mSettled >= mExpected; });
    }
    return mMalloc.AllocSys(size, align);
  }
  void FreeSys(void* p, UPInt size, UPInt align) override { mMalloc.FreeSys(p, size, align); }
  void Arm(int callers) {
    mExpected = callers;
    mSettled = 0;
    mArmed = true;
  }
  void Disarm() { mArmed = false; }
  void Settle() {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mSettled;
    mChanged.notify_all();
  }

 private:
  SysAllocMalloc mMalloc;
  std::atomic<bool> mArmed{false};
  std::mutex mMutex;
  std::condition_variable mChanged;
  int mSettled = 0;
  int mExpected = 0;
};

}  // namespace

// Threads that allocate in their own heaps under a shared ceiling, or
// charge bytes to it, all at once: no more get through than the ceiling
// has room for, the total footprint never passes it, and every refusal is
// counted. Then the same threads allocate, charge and free over and over,
// and the total footprint, read after each step, stays under the ceiling
// and ends where it began.
TEST(Heap, RacingAllocationsAndChargesDoNotPassTheCeiling) {
  GatedSysAlloc sys;
  Heap* root = Heap::CreateRoot("Root", ChildDesc(), &sys);
  ASSERT_NE(root, nullptr);
  constexpr int kAllocators = 4, kChargers = 2, kThreads = kAllocators + kChargers;
  std::vector<Heap*> heaps;
  for (int t = 0; t < kThreads; ++t) {
    heaps.push_back(root->CreateHeap("Racer", ChildDesc()));
    ASSERT_NE(heaps.back(), nullptr);
  }
  const UPInt before = root->GetTotalFootprint();
  // Room for two blocks (each a block and at most a page of header) and
  // not for three.
  const UPInt ceiling = before + 2 * kBlock + kBlock / 2;
  root->SetCeiling(ceiling);
  std::vector<void*> blocks(kAllocators, nullptr);
  std::vector<bool> charged(kChargers, false);
  std::vector<std::thread> threads;
  sys.Arm(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      if (t < kAllocators) {
        blocks[t] = heaps[t]->Alloc(kBlock);
        if (!blocks[t]) sys.Settle();
      } else {
        // One charge on the capped heap itself, one on a child of it.
        Heap* heap = t == kAllocators ? root : heaps[t];
        charged[t - kAllocators] = heap->ChargeExternal(kBlock);
        sys.Settle();
      }
    });
  }
  for (std::thread& th : threads) th.join();
  threads.clear();
  sys.Disarm();
  int made = 0;
  for (void* p : blocks) made += p != nullptr;
  for (bool c : charged) made += c;
  EXPECT_EQ(made, 2);
  EXPECT_EQ(root->GetCeilingRefusals(), UPInt(kThreads - 2));
  EXPECT_LE(root->GetTotalFootprint(), ceiling);
  for (void* p : blocks) Memory::Free(p);
  if (charged[0]) root->ReleaseExternal(kBlock);
  if (charged[1]) heaps[kThreads - 1]->ReleaseExternal(kBlock);
  EXPECT_EQ(root->GetTotalFootprint(), before);

  constexpr int kRounds = 400;
  std::atomic<UPInt> highest{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Heap* heap = heaps[t];
      for (int i = 0; i < kRounds; ++i) {
        const UPInt size = kBlock / 2 + UPInt((i * 7 + t) % 5) * 0x8000;
        void* p = nullptr;
        bool got = false;
        if ((i + t) % 3 == 0) got = heap->ChargeExternal(size);
        else got = (p = heap->Alloc(size)) != nullptr;
        const UPInt total = root->GetTotalFootprint();
        UPInt seen = highest.load();
        while (total > seen && !highest.compare_exchange_weak(seen, total)) {
        }
        if (p) Memory::Free(p);
        else if (got) heap->ReleaseExternal(size);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_LE(highest.load(), ceiling);
  EXPECT_EQ(root->GetTotalFootprint(), before);
  for (Heap* heap : heaps) heap->Release();
  root->Release();
}

TEST(Heap, SetLimitBelowPresentLimitIsRaisedToFootprint) {
  ChildHeap a("A", ChildDesc(0x100000));
  void* p = a->Alloc(0x20000);
  UPInt footprint = a->GetFootprint();
  a->SetLimit(0x1000);
  EXPECT_EQ(a->GetLimit(), footprint);
  a->SetLimit(0x200000);
  EXPECT_EQ(a->GetLimit(), 0x200000u);
  Memory::Free(p);
}

TEST(Heap, FailAfterFailsTheNthAllocationOnce) {
  ChildHeap a("A");
  a->SetFailAfter(3);
  void* p1 = a->Alloc(8);
  void* p2 = a->Alloc(8);
  void* p3 = a->Alloc(8);
  void* p4 = a->Alloc(8);
  EXPECT_NE(p1, nullptr);
  EXPECT_NE(p2, nullptr);
  EXPECT_EQ(p3, nullptr);
  EXPECT_NE(p4, nullptr);
  Memory::Free(p1);
  Memory::Free(p2);
  Memory::Free(p4);
}

TEST(Heap, ReleasingAHeapWithBlocksReportsIt) {
  Heap* a = Memory::GetGlobalHeap()->CreateHeap("Leaky", ChildDesc());
  Heap* child = a->CreateHeap("LeakyChild", ChildDesc());
  a->Alloc(64);
  child->Alloc(64);
  testing::internal::CaptureStderr();
  a->Release();
  std::string text = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Heap::GetLeakReportCount(), 3u);  // the child, its block, the parent's block
  EXPECT_NE(text.find("'Leaky' still holds 1 blocks"), std::string::npos) << text;
  EXPECT_NE(text.find("child heap 'LeakyChild'"), std::string::npos) << text;
  Heap::ResetLeakReportCount();
}

TEST(Heap, ThreadsAllocateAndFreeAcrossHeaps) {
  ChildHeap a("Shared");
  constexpr int kThreads = 6, kRounds = 3000;
  std::vector<std::thread> threads;
  std::vector<std::vector<void*>> handoff(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        UPInt size = UPInt(8 + (i * 37 + t * 11) % 5000);
        void* p = (i & 1) ? a->Alloc(size) : Memory::Alloc(size);
        ASSERT_NE(p, nullptr);
        std::memset(p, t, size);
        if (i % 3 == 0) handoff[t].push_back(p);
        else Memory::Free(p);
      }
    });
  }
  for (auto& th : threads) th.join();
  // Blocks made on one thread are freed on another.
  threads.clear();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (void* p : handoff[(t + 1) % kThreads]) Memory::Free(p);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(a->GetBlockCount(), 0u);
}

namespace {

struct Tracked : NewOverrideBase {
  static int sLive;
  int value;
  explicit Tracked(int v) : value(v) { ++sLive; }
  ~Tracked() { --sLive; }
};
int Tracked::sLive = 0;

struct Plain {
  double d[3];
  explicit Plain(double v) : d{v, v, v} {}
};

}  // namespace

TEST(Heap, EmptiedMemoryIsReusedAcrossSizeClasses) {
  ChildHeap a("Reuse");
  std::vector<void*> blocks;
  for (int i = 0; i < 2000; ++i) blocks.push_back(a->Alloc(200));
  UPInt footprint = a->GetFootprint();
  for (void* p : blocks) Memory::Free(p);
  EXPECT_EQ(a->GetFootprint(), footprint) << "emptied slabs are kept";
  blocks.clear();
  for (int i = 0; i < 1000; ++i) blocks.push_back(a->Alloc(72));  // another class
  EXPECT_EQ(a->GetFootprint(), footprint);
  for (void* p : blocks) Memory::Free(p);
  void* large = a->Alloc(100000);
  Memory::Free(large);
  UPInt withLarge = a->GetFootprint();
  large = a->Alloc(90000);  // fits the kept block
  EXPECT_EQ(a->GetFootprint(), withLarge);
  EXPECT_EQ(Heap::HeapOf(large), a.heap);
  Memory::Free(large);
}

TEST(Heap, ObjectsAreMadeInTheHeapAskedFor) {
  ChildHeap a("Objects");
  Tracked* t = new (a.heap) Tracked(5);
  EXPECT_EQ(Heap::HeapOf(t), a.heap);
  EXPECT_EQ(Tracked::sLive, 1);
  delete t;
  EXPECT_EQ(Tracked::sLive, 0);
  Plain* p = HeapNew<Plain>(a.heap, 2.5);
  EXPECT_EQ(Heap::HeapOf(p), a.heap);
  EXPECT_EQ(p->d[2], 2.5);
  HeapDelete(p);
  EXPECT_EQ(a->GetBlockCount(), 0u);

  // A failed allocation skips the constructor.
  a->SetFailAfter(1);
  EXPECT_EQ(new (a.heap) Tracked(1), nullptr);
  EXPECT_EQ(Tracked::sLive, 0);
}

TEST(HeapDeathTest, FreeOfAnAddressNoHeapOwnsAborts) {
  int onStack = 0;
  EXPECT_DEATH(Memory::Free(&onStack), "no heap owns");
}

TEST(HeapDeathTest, FreeInsideABlockAborts) {
  char* p = static_cast<char*>(Memory::Alloc(64));
  EXPECT_DEATH(Memory::Free(p + 16), "starts no block");
  Memory::Free(p);
}

// A fresh heap's segment cache has room, so the freed block's segment
// stays known and the second free is named a double free; a block too big
// for the cache goes back to the system, and its second free meets an
// address no heap owns. Neither depends on what earlier tests cached.
TEST(HeapDeathTest, DoubleFreeOfALargeBlockIsCaught) {
  ChildHeap cached("Cached");
  EXPECT_DEATH(
      {
        void* v = cached->Alloc(50000);
        Memory::Free(v);
        Memory::Free(v);
      },
      "double free");
  ChildHeap uncached("Uncached");
  EXPECT_DEATH(
      {
        void* v = uncached->Alloc(UPInt(1) << 20);
        Memory::Free(v);
        Memory::Free(v);
      },
      "no heap owns");
}

#if defined(VYX_SANITIZE)
TEST(HeapDeathTest, OverrunOfASmallBlockIsCaught) {
  char* p = static_cast<char*>(Memory::Alloc(24));
  EXPECT_DEATH(
      {
        volatile char* v = p;
        v[24] = 1;
      },
      "use-after-poison");
  Memory::Free(p);
}

TEST(HeapDeathTest, UseAfterFreeOfASmallBlockIsCaught) {
  EXPECT_DEATH(
      {
        volatile char* v = static_cast<char*>(Memory::Alloc(40));
        Memory::Free(const_cast<char*>(v));
        v[0] = 1;
      },
      "use-after-poison");
}

TEST(HeapDeathTest, DoubleFreeIsCaught) {
  EXPECT_DEATH(
      {
        void* v = Memory::Alloc(40);
        Memory::Free(v);
        Memory::Free(v);
      },
      "double free");
}
#endif
