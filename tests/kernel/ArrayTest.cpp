#include "kernel/Array.h"
#include "kernel/String.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Ambrel;

TEST(Array, CapacityGrowsByAQuarterInStepsOfFour) {
  Array<int> a;
  std::vector<UPInt> caps;
  for (int i = 0; i < 13; ++i) {
    a.PushBack(i);
    caps.push_back(a.GetCapacity());
  }
  std::vector<UPInt> want = {4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 16};
  EXPECT_EQ(caps, want);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(a[i], i);
}

TEST(Array, ShrinksBelowHalfTheCapacity) {
  Array<int> a;
  a.Reserve(100);
  a.Resize(100);
  a.Resize(50);
  EXPECT_EQ(a.GetCapacity(), 100u);
  a.Resize(49);
  EXPECT_EQ(a.GetCapacity(), 52u);
  a.Resize(0);
  EXPECT_EQ(a.GetCapacity(), 0u);
  EXPECT_EQ(a.GetDataPtr(), nullptr);
}

namespace {
std::vector<int>* sDestroyed = nullptr;
struct Noisy {
  int id = -1;
  Noisy() {}
  explicit Noisy(int i) : id(i) {}
  Noisy(const Noisy& o) : id(o.id) {}
  Noisy(Noisy&& o) noexcept : id(o.id) { o.id = -1; }
  Noisy& operator=(const Noisy& o) {
    id = o.id;
    return *this;
  }
  Noisy& operator=(Noisy&& o) noexcept {
    id = o.id;
    o.id = -1;
    return *this;
  }
  ~Noisy() {
    if (sDestroyed && id >= 0) sDestroyed->push_back(id);
  }
};
}  // namespace

TEST(Array, RemovedElementsAreDestroyedLastFirst) {
  std::vector<int> destroyed;
  sDestroyed = &destroyed;
  {
    Array<Noisy> a;
    for (int i = 0; i < 6; ++i) a.PushBack(Noisy(i));  // moves through growth
    EXPECT_TRUE(destroyed.empty());
    a.Resize(3);
    EXPECT_EQ(destroyed, (std::vector<int>{5, 4, 3}));
    destroyed.clear();
  }
  EXPECT_EQ(destroyed, (std::vector<int>{2, 1, 0}));
  sDestroyed = nullptr;
}

TEST(Array, TruncateDestroysLastFirstAndKeepsTheStorage) {
  std::vector<int> destroyed;
  sDestroyed = &destroyed;
  {
    Array<Noisy> a;
    for (int i = 0; i < 8; ++i) a.PushBack(Noisy(i));
    const Noisy* storage = a.GetDataPtr();
    const UPInt capacity = a.GetCapacity();
    a.Truncate(1);
    EXPECT_EQ(destroyed, (std::vector<int>{7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(a.GetSize(), 1u);
    EXPECT_EQ(a.GetCapacity(), capacity);
    EXPECT_EQ(a.GetDataPtr(), storage);
    a.Truncate(0);
    EXPECT_EQ(a.GetDataPtr(), storage);
    a.PushBack(Noisy(9));
    EXPECT_EQ(a.GetDataPtr(), storage) << "grows back into the kept storage";
    destroyed.clear();
  }
  EXPECT_EQ(destroyed, (std::vector<int>{9}));
  sDestroyed = nullptr;
}

TEST(Array, InsertRemoveAndSelfReference) {
  Array<String> a;
  a.PushBack(String("b"));
  a.InsertAt(0, String("a"));
  a.InsertAt(2, String("d"));
  a.InsertAt(2, String("c"));
  for (int i = 0; i < 4; ++i) a.PushBack(a[0]);  // element of itself, across growth
  ASSERT_EQ(a.GetSize(), 8u);
  EXPECT_STREQ(a[3].ToCStr(), "d");
  EXPECT_STREQ(a[7].ToCStr(), "a");
  a.RemoveAt(1);
  a.RemoveMultipleAt(3, 4);
  ASSERT_EQ(a.GetSize(), 3u);
  EXPECT_STREQ(a[0].ToCStr(), "a");
  EXPECT_STREQ(a[1].ToCStr(), "c");
  EXPECT_STREQ(a[2].ToCStr(), "d");
  Array<String> copy(a);
  a.Clear();
  EXPECT_EQ(copy.GetSize(), 3u);
  EXPECT_STREQ(copy.Back().ToCStr(), "d");
}

TEST(Array, LocalArraysKeepStorageInTheOwnersHeap) {
  HeapDesc desc;
  Heap* heap = Memory::GetGlobalHeap()->CreateHeap("Owner", desc);
  struct Owner {
    int header;
    ArrayLH<int> items;
  };
  Owner* owner = HeapNew<Owner>(heap);
  for (int i = 0; i < 20; ++i) owner->items.PushBack(i);
  EXPECT_EQ(Heap::HeapOf(owner->items.GetDataPtr()), heap);
  ArrayDH<int> dyn;
  dyn.GetHeapPolicy().mpHeap = heap;
  dyn.PushBack(1);
  EXPECT_EQ(Heap::HeapOf(dyn.GetDataPtr()), heap);
  dyn.Clear();
  HeapDelete(owner);
  EXPECT_EQ(heap->GetBlockCount(), 0u);
  heap->Release();
}

TEST(Array, FailedGrowthLeavesTheArrayUnchanged) {
  HeapDesc desc;
  Heap* heap = Memory::GetGlobalHeap()->CreateHeap("Failing", desc);
  ArrayDH<int> a;
  a.GetHeapPolicy().mpHeap = heap;
  heap->SetFailAfter(1);
  EXPECT_FALSE(a.PushBack(1));
  EXPECT_EQ(a.GetSize(), 0u);
  EXPECT_TRUE(a.PushBack(2));
  EXPECT_EQ(a[0], 2);
  a.Clear();
  heap->Release();
}
