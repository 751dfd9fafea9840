#include "render/tess/PagedArray.h"

#include "tests/support/InvariantCheck.h"

#include <gtest/gtest.h>

#include <vector>

namespace Ambrel {
namespace Render {
namespace {

struct Item {
  UInt32 A;
  float B;
};

// Many elements (past the first page table of 16 pages, so the table is
// copied twice): every element keeps its address and value while the
// array grows, for both page sizes.
template <typename Array>
void CheckGrowth(UInt32 count) {
  PageArena arena(nullptr, 8192);
  Array array(&arena);
  std::vector<const Item*> addresses;
  for (UInt32 i = 0; i < count; ++i) {
    Item* slot = array.PushBack();
    ASSERT_NE(slot, nullptr);
    *slot = Item{i, float(i) * 0.5f};
    addresses.push_back(slot);
  }
  ASSERT_EQ(array.GetSize(), count);
  EXPECT_TRUE(Ambrel::Test::InvariantsHold(array));
  EXPECT_EQ(array.PageCount, (count + Array::kPageSize - 1) / Array::kPageSize);
  for (UInt32 i = 0; i < count; ++i) {
    ASSERT_EQ(&array[i], addresses[i]) << "element " << i << " moved";
    ASSERT_EQ(array[i].A, i);
    ASSERT_EQ(array[i].B, float(i) * 0.5f);
  }
}

TEST(PagedArray, ElementsNeverMoveWhileArrayGrows) {
  CheckGrowth<PagedArray<Item>>(16 * 64 + 3);
  CheckGrowth<PagedArray<Item, 3>>(8 * 40 + 1);
}

TEST(PagedArray, TruncateKeepsPagesAndReusesSlots) {
  PageArena arena(nullptr, 8192);
  PagedArray<Item> array(&arena);
  for (UInt32 i = 0; i < 40; ++i) ASSERT_TRUE(array.PushBack(Item{i, 0}));
  const Item* slot20 = &array[20];
  UInt32 pages = arena.GetPageCount();
  array.Truncate(20);
  EXPECT_EQ(array.GetSize(), 20u);
  ASSERT_TRUE(array.PushBack(Item{99, 1}));
  EXPECT_EQ(&array[20], slot20);
  EXPECT_EQ(array[20].A, 99u);
  EXPECT_EQ(arena.GetPageCount(), pages);
  EXPECT_TRUE(Ambrel::Test::InvariantsHold(array));
}

TEST(PagedArray, ArenaFailureLeavesArrayUnchangedAndUsable) {
  HeapDesc desc;
  Heap* heap = Memory::GetGlobalHeap()->CreateHeap("PagedArrayFail", desc);
  ASSERT_NE(heap, nullptr);
  {
    // 48-byte pages: every allocation of the array takes an arena page
    // of its own, so the fault heap's n-th allocation walks each step
    // (arena table, array table, element page).
    PageArena arena(heap, 16);
    for (UPInt failAt = 1; failAt <= 4; ++failAt) {
      arena.ClearPages();
      PagedArray<Item> array(&arena);
      UInt32 added = 0;
      heap->SetFailAfter(failAt);
      for (UInt32 i = 0; i < 40; ++i) {
        if (array.PushBack(Item{i, 0})) {
          ++added;
        } else {
          EXPECT_EQ(array.GetSize(), added) << "a failed push adds nothing";
        }
      }
      heap->SetFailAfter(0);
      EXPECT_LT(added, 40u) << "allocation " << failAt << " failed one push";
      EXPECT_TRUE(Ambrel::Test::InvariantsHold(array));
      for (UInt32 i = 0; i < array.GetSize(); ++i) ASSERT_EQ(array[i].A, i < added ? array[i].A : 0u);
      EXPECT_TRUE(array.PushBack(Item{7, 0})) << "the next push succeeds";
    }
  }
  heap->Release();
  PagedArray<Item> detached;
  EXPECT_EQ(detached.PushBack(), nullptr) << "no arena";
}

TEST(PagedArray, ResetAfterRewindReusesTheSameMemory) {
  PageArena arena(nullptr, 8192);
  PagedArray<Item> array(&arena);
  for (UInt32 i = 0; i < 100; ++i) ASSERT_TRUE(array.PushBack(Item{i, 0}));
  Item* const* oldTable = array.pPages;
  arena.Rewind();
  array.Reset();
  EXPECT_EQ(array.GetSize(), 0u);
  EXPECT_TRUE(Ambrel::Test::InvariantsHold(array));
  ASSERT_TRUE(array.PushBack(Item{1, 2}));
  EXPECT_EQ(array.pPages, oldTable) << "the rewound arena hands out its first block again";
  EXPECT_EQ(arena.GetPageCount(), 1u);
}

TEST(PagedArray, CheckerReportsBrokenCounts) {
  PageArena arena(nullptr, 8192);
  PagedArray<Item> array(&arena);
  ASSERT_TRUE(array.PushBack(Item{1, 0}));
  array.Count = 17;  // more than its one page holds
  EXPECT_FALSE(Ambrel::Test::FailuresOf([&](MessageLog* log) { return array.CheckInvariants(log); }).empty());
  array.Count = 1;
  array.PageCount = 2;  // more pages than the table lists
  array.PageCapacity = 1;
  EXPECT_FALSE(Ambrel::Test::FailuresOf([&](MessageLog* log) { return array.CheckInvariants(log); }).empty());
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
