/*
 * Checks how PageArena cuts blocks from pages, grows its page table, and frees or reuses its
 * memory. The tests read the arena's own fields as well as the returned pointers, so they pin the
 * layout: pPages is the table of page records, pCurrent the record being filled and pNext its fill
 * position. Tests that inject failures or count blocks create their own heap, and release it only
 * after the arenas in the inner scope are gone.
 */
#include "render/PageArena.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Ambrel {
namespace Render {
namespace {

constexpr UInt32 kGranularity = 4096;

TEST(PageArena, FirstAllocationMakesTableAndOnePageThenFillsIt) {
  PageArena arena(nullptr, kGranularity);
  UInt8* first = static_cast<UInt8*>(arena.Alloc(4));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(arena.Capacity, PageArena::kInitialCapacity);
  EXPECT_EQ(arena.pCurrent, arena.pPages);
  EXPECT_EQ(arena.pPages[0].pEnd - arena.pPages[0].pStart, SPInt(kGranularity));
  // With 16-byte blocks a page holds 4096 / 16 = 256. One is already taken, so the loop takes the
  // other 255 and leaves the page exactly full.
  for (UInt32 i = 1; i < kGranularity / PageArena::kAlign; ++i)
    EXPECT_EQ(arena.Alloc(4), first + i * PageArena::kAlign);
  EXPECT_EQ(arena.GetPageCount(), 1u);
  EXPECT_NE(arena.Alloc(4), nullptr);
  EXPECT_EQ(arena.GetPageCount(), 2u) << "a full page moves on to the next record";
}

TEST(PageArena, BlocksAreRoundedAndAligned) {
  PageArena arena(nullptr, kGranularity);
  // Taken is how far pNext must move: Size rounded up to a multiple of 16, so 17 takes 32. A zero
  // size moves nothing yet still gets a pointer.
  struct Case {
    UPInt Size;
    UPInt Taken;
  } cases[] = {{1, 16}, {16, 16}, {17, 32}, {0, 0}, {100, 112}};
  for (const Case& c : cases) {
    // There is no current page before the first allocation, so the first case is checked for
    // alignment only. All later cases fit in that same page, which keeps the pointer difference
    // meaningful.
    UInt8* before = arena.pCurrent ? arena.pCurrent->pNext : nullptr;
    void* p = arena.Alloc(c.Size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(UPInt(p) % PageArena::kAlign, 0u);
    if (before) {
      EXPECT_EQ(UPInt(arena.pCurrent->pNext - before), c.Taken) << "size " << c.Size;
    }
  }
}

TEST(PageArena, LargeRequestGetsPageOfItsOwnRoundedSize) {
  PageArena arena(nullptr, kGranularity);
  ASSERT_NE(arena.Alloc(100), nullptr);
  // 8193 bytes round up to three granules, 12288. The current page still has room for small
  // blocks, but the request opens the next record.
  void* big = arena.Alloc(kGranularity * 2 + 1);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(arena.pCurrent, arena.pPages + 1);
  EXPECT_EQ(arena.pCurrent->pStart, big);
  EXPECT_EQ(arena.pCurrent->pEnd - arena.pCurrent->pStart, SPInt(kGranularity * 3));
  memset(big, 0xAB, kGranularity * 2 + 1);
}

TEST(PageArena, TableDoublesAndEarlierBlocksStayValid) {
  PageArena arena(nullptr, kGranularity);
  // One block more than the first table has records, so the last allocation forces the table to
  // grow.
  void* blocks[PageArena::kInitialCapacity + 1];
  for (UInt32 i = 0; i <= PageArena::kInitialCapacity; ++i) {
    blocks[i] = arena.Alloc(kGranularity);  // one page each
    ASSERT_NE(blocks[i], nullptr);
    memset(blocks[i], int(i), kGranularity);
  }
  EXPECT_EQ(arena.Capacity, 2 * PageArena::kInitialCapacity);
  EXPECT_EQ(arena.GetPageCount(), PageArena::kInitialCapacity + 1);
  // Growing may move the records but not the pages, so each page must still hold its own fill
  // value up to its last byte.
  for (UInt32 i = 0; i <= PageArena::kInitialCapacity; ++i)
    EXPECT_EQ(static_cast<UInt8*>(blocks[i])[kGranularity - 1], UInt8(i));
  for (UInt32 i = PageArena::kInitialCapacity + 1; i < arena.Capacity; ++i)
    EXPECT_EQ(arena.pPages[i].pStart, nullptr) << "records after the current one are zero";
}

TEST(PageArena, ClearPagesEmptiesAndArenaIsReusable) {
  PageArena arena(nullptr, kGranularity);
  // A 3000-byte block leaves too little of a 4096-byte page for another, so this builds ten pages
  // for ClearPages to free.
  for (int i = 0; i < 10; ++i) ASSERT_NE(arena.Alloc(3000), nullptr);
  arena.ClearPages();
  EXPECT_EQ(arena.pPages, nullptr);
  EXPECT_EQ(arena.pCurrent, nullptr);
  EXPECT_EQ(arena.Capacity, 0u);
  EXPECT_NE(arena.Alloc(8), nullptr);
  EXPECT_EQ(arena.GetPageCount(), 1u);
}

TEST(PageArena, RewindReusesEveryPageInOrderWithoutAllocating) {
  HeapDesc desc;
  Heap* heap = Memory::GetGlobalHeap()->CreateHeap("ArenaRewind", desc);
  ASSERT_NE(heap, nullptr);
  {
    PageArena arena(heap, kGranularity);
    UInt8* first[3];
    for (UInt8*& block : first) {
      block = static_cast<UInt8*>(arena.Alloc(kGranularity));  // one page each
      ASSERT_NE(block, nullptr);
    }
    UPInt blocks = heap->GetBlockCount();
    arena.Rewind();
    EXPECT_EQ(arena.pCurrent, arena.pPages);
    EXPECT_EQ(arena.GetPageCount(), 3u) << "no page is freed";
    // Each request below fills a whole page, so all three kept pages are needed and any call to
    // the heap would show up as null.
    heap->SetFailAfter(1);  // an allocation would answer null
    for (UInt8* block : first) EXPECT_EQ(arena.Alloc(kGranularity), block) << "pages come back in order";
    heap->SetFailAfter(0);
    EXPECT_EQ(heap->GetBlockCount(), blocks);
    // A request larger than a kept page replaces that empty page.
    arena.Rewind();
    void* big = arena.Alloc(kGranularity * 2);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(arena.pCurrent, arena.pPages);
    memset(big, 0xCD, kGranularity * 2);
    EXPECT_EQ(arena.Alloc(kGranularity), first[1]);
    // After a job that used fewer pages, the next one still gets them all.
    arena.Rewind();
    big = arena.Alloc(kGranularity * 2);
    // This job used only the first page. The two behind it must survive the second rewind, and the
    // first keeps its larger size, so all three requests succeed while the heap is failing.
    arena.Rewind();
    heap->SetFailAfter(1);
    EXPECT_EQ(arena.Alloc(kGranularity * 2), big);
    EXPECT_EQ(arena.Alloc(kGranularity), first[1]);
    EXPECT_EQ(arena.Alloc(kGranularity), first[2]);
    heap->SetFailAfter(0);
    // Rewinding an arena that never allocated does nothing.
    PageArena idle(heap, kGranularity);
    idle.Rewind();
    EXPECT_EQ(idle.pCurrent, nullptr);
  }
  heap->Release();
}

TEST(PageArena, HeapFailureAnswersNullAndLeavesArenaUsable) {
  HeapDesc desc;
  Heap* heap = Memory::GetGlobalHeap()->CreateHeap("ArenaFail", desc);
  ASSERT_NE(heap, nullptr);
  {
    PageArena arena(heap, kGranularity);
    heap->SetFailAfter(1);
    EXPECT_EQ(arena.Alloc(8), nullptr) << "the table cannot be made";
    // The table is allocated before the page, so failing the second allocation lets the table
    // succeed and stops at the page. The later success shows that this half-built state can be
    // continued.
    heap->SetFailAfter(2);
    EXPECT_EQ(arena.Alloc(8), nullptr) << "the page cannot be made";
    heap->SetFailAfter(0);
    EXPECT_NE(arena.Alloc(8), nullptr);
    EXPECT_EQ(arena.Alloc(UPInt(-1)), nullptr) << "a size that cannot be rounded";
  }
  heap->Release();
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
