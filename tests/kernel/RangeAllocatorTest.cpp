/*
 * Tests a best-fit allocator of address ranges that keeps its free space as merged, separate runs.
 * Hand-made cases pin down the choice of range, the merging on Free, the splitting by AllocAt and
 * the last unit of the 32-bit space. A long random run then compares each answer with a bitmap
 * model that finds the same results by scanning flags. The allocator's nodes come from a child
 * heap, so its block count shows whether they were given back.
 */
#include "kernel/RangeAllocator.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace Ambrel;

namespace {

// Owns a heap for one test. Tests declare it before the allocator: locals are destroyed in reverse
// order, so the heap is still there when the allocator goes.
struct ChildHeap {
  Heap* heap;
  ChildHeap() {
    HeapDesc desc;
    desc.Reserve = 0;
    heap = Memory::GetGlobalHeap()->CreateHeap("Ranges", desc);
  }
  ~ChildHeap() { heap->Release(); }
};

// Reference model: one flag per unit of a small space.
class BitmapModel {
 public:
  // All units start as taken, which matches an allocator that has been given no range yet.
  explicit BitmapModel(UInt32 units) : mFree(units, false) {}

  // The caller keeps address + size within the number of units, since the flags are read without a
  // bounds check.
  bool IsFree(UInt32 address, UInt32 size) const {
    for (UInt32 i = address; i < address + size; ++i) {
      if (!mFree[i]) return false;
    }
    return true;
  }
  void Set(UInt32 address, UInt32 size, bool isFree) {
    for (UInt32 i = address; i < address + size; ++i) mFree[i] = isFree;
  }
  // Maximal runs of free units as {start, size}.
  std::vector<std::pair<UInt32, UInt32>> Runs() const {
    std::vector<std::pair<UInt32, UInt32>> runs;
    for (UInt32 i = 0; i < mFree.size();) {
      if (!mFree[i]) {
        ++i;
        continue;
      }
      UInt32 start = i;
      while (i < mFree.size() && mFree[i]) ++i;
      runs.push_back({start, i - start});
    }
    return runs;
  }
  UInt32 BestFit(UInt32 size) const {
    UInt32 best = RangeAllocator::kInvalidAddress, bestSize = 0;
    for (auto& run : Runs()) {
      // Runs come in ascending order and the comparison is strict, so of two runs of equal size
      // the one at the lower address stays the best. That is the tie rule the allocator is held
      // to.
      if (run.second >= size && (best == RangeAllocator::kInvalidAddress || run.second < bestSize)) {
        best = run.first;
        bestSize = run.second;
      }
    }
    return best;
  }
  // Asked after Set has marked a block free, this gives the size of the whole merged run, which is
  // what Free answers. An address that is taken gives 0.
  UInt32 RunSizeAt(UInt32 address) const {
    for (auto& run : Runs()) {
      if (address >= run.first && address < run.first + run.second) return run.second;
    }
    return 0;
  }
  UInt32 FreeUnits() const {
    UInt32 n = 0;
    for (bool f : mFree) n += f;
    return n;
  }

 private:
  std::vector<bool> mFree;
};

}  // namespace

TEST(RangeAllocator, EmptyAllocatorHasNoFreeRange) {
  ChildHeap h;
  RangeAllocator a;
  a.Init(h.heap);
  EXPECT_EQ(a.Alloc(1), RangeAllocator::kInvalidAddress);
  EXPECT_EQ(a.GetFreeUnits(), 0u);
  EXPECT_EQ(a.AddRange(100, 50), 50u);
  EXPECT_EQ(a.Alloc(0), RangeAllocator::kInvalidAddress) << "size 0";
  EXPECT_EQ(a.Alloc(51), RangeAllocator::kInvalidAddress);
  EXPECT_EQ(a.GetFreeUnits(), 50u);
}

TEST(RangeAllocator, AllocTakesTheStartOfTheSmallestRangeThatFits) {
  ChildHeap h;
  RangeAllocator a;
  a.Init(h.heap);
  a.AddRange(0, 100);
  a.AddRange(200, 30);
  a.AddRange(300, 10);
  a.AddRange(400, 30);
  EXPECT_EQ(a.Alloc(10), 300u) << "exact fit";
  EXPECT_EQ(a.Alloc(20), 200u) << "of two equal fits the lower address";
  EXPECT_EQ(a.Alloc(20), 400u);
  // The lower rest is taken and shrinks to [225,230), 5 units. A request for 6 therefore goes to
  // [420,430) and leaves 4 there, so 11 units fit just in [0,100).
  EXPECT_EQ(a.Alloc(5), 220u) << "the rests of [200,230) and [400,430) tie";
  EXPECT_EQ(a.Alloc(6), 420u);
  EXPECT_EQ(a.Alloc(11), 0u);
}

TEST(RangeAllocator, FreeMergesWithBothNeighboursAndAnswersTheMergedSize) {
  ChildHeap h;
  RangeAllocator a;
  a.Init(h.heap);
  struct Step {
    UInt32 address, size, merged;
    UPInt ranges;
  } steps[] = {
      {100, 10, 10, 1},  // alone
      {120, 10, 10, 2},  // alone, gap of 10
      {110, 10, 30, 1},  // joins both sides
      {130, 5, 35, 1},   // joins the end
      {90, 10, 45, 1},   // joins the start
      {200, 0, 0, 1},    // nothing
      {136, 4, 4, 2},    // gap of one unit
  };
  // The steps build on each other: [100,110) and [120,130) become one range when 110 is freed, and
  // the run then grows to [90,135). Freeing at 136 leaves unit 135 between them, so no merge
  // happens.
  for (const Step& s : steps) {
    EXPECT_EQ(a.Free(s.address, s.size), s.merged) << s.address;
    EXPECT_EQ(a.GetRangeCount(), s.ranges) << s.address;
  }
  EXPECT_EQ(a.GetFreeUnits(), 49u);
}

TEST(RangeAllocator, AllocAtSplitsTheContainingRangeOrRefuses) {
  ChildHeap h;
  RangeAllocator a;
  a.Init(h.heap);
  a.AddRange(0, 100);
  a.AddRange(200, 100);
  struct Case {
    UInt32 address, size;
    bool ok;
    UInt32 freeAfter;
    UPInt rangesAfter;
  } cases[] = {
      {40, 20, true, 180, 3},   // middle
      {0, 10, true, 170, 3},    // start
      {90, 10, true, 160, 3},   // end
      {40, 1, false, 160, 3},   // already taken
      {35, 10, false, 160, 3},  // partly free
      {80, 130, false, 160, 3}, // spans two ranges
      {300, 1, false, 160, 3},  // past every range
      {200, 100, true, 60, 2},  // a whole range
      {5, 0, true, 60, 2},      // nothing
  };
  // After the first three cases the free ranges are [10,40), [60,90) and [200,300). A refused
  // request must leave the unit and range counts as they were, which the repeated 160 and 3 check.
  for (const Case& c : cases) {
    EXPECT_EQ(a.AllocAt(c.address, c.size), c.ok) << c.address << "+" << c.size;
    EXPECT_EQ(a.GetFreeUnits(), c.freeAfter) << c.address << "+" << c.size;
    EXPECT_EQ(a.GetRangeCount(), c.rangesAfter) << c.address << "+" << c.size;
  }
  EXPECT_EQ(a.Free(40, 20), 80u) << "[10,90) again";
}

TEST(RangeAllocator, RangesReachTheEndOfTheAddressSpace) {
  ChildHeap h;
  RangeAllocator a;
  a.Init(h.heap);
  // The range ends at 2^32, which wraps to 0 in 32 bits, so comparisons of range ends must cope
  // with that.
  EXPECT_EQ(a.AddRange(0xFFFFFF00u, 0x100), 0x100u);
  EXPECT_EQ(a.Alloc(0xFF), 0xFFFFFF00u);
  EXPECT_EQ(a.Alloc(1), RangeAllocator::kInvalidAddress) << "the last unit is never handed out";
  EXPECT_TRUE(a.AllocAt(0xFFFFFFFFu, 1));
  EXPECT_EQ(a.GetFreeUnits(), 0u);
  // The whole space saturates the unit counts.
  a.AddRange(0, 0xFFFFFFFFu);
  // The merged range has 2^32 units, one more than a UInt32 holds, so the size and the free count
  // stop at 0xFFFFFFFF. Taking that many from address 0 still leaves the last unit free.
  EXPECT_EQ(a.Free(0xFFFFFFFFu, 1), 0xFFFFFFFFu);
  EXPECT_EQ(a.GetRangeCount(), 1u);
  EXPECT_EQ(a.GetFreeUnits(), 0xFFFFFFFFu);
  EXPECT_EQ(a.Alloc(0xFFFFFFFFu), 0u);
  EXPECT_EQ(a.GetFreeUnits(), 1u);
}

TEST(RangeAllocator, NodesLiveInTheGivenHeapUntilClear) {
  ChildHeap h;
  RangeAllocator a;
  a.Init(h.heap);
  // Ranges of 2 units at a distance of 4 leave gaps of 2, so none of them merge and each keeps a
  // node of its own.
  for (UInt32 i = 0; i < 1000; ++i) a.AddRange(i * 4, 2);
  EXPECT_EQ(a.GetRangeCount(), 1000u);
  EXPECT_GT(h.heap->GetBlockCount(), 0u);
  a.Clear();
  EXPECT_EQ(h.heap->GetBlockCount(), 0u);
  EXPECT_EQ(a.Alloc(1), RangeAllocator::kInvalidAddress);
}

TEST(RangeAllocator, MatchesABitmapModelUnderRandomOperations) {
  const UInt32 kUnits = 1024;
  ChildHeap h;
  RangeAllocator a;
  a.Init(h.heap);
  BitmapModel model(kUnits);
  // The fixed seed makes a failure repeatable, and the step number in the messages tells where to
  // stop.
  std::mt19937 rng(1234);
  std::vector<std::pair<UInt32, UInt32>> used;  // blocks taken out of the free space
  a.AddRange(0, kUnits);
  model.Set(0, kUnits, true);
  for (int step = 0; step < 5000; ++step) {
    int op = int(rng() % 3);
    if (op == 0) {
      UInt32 size = 1 + rng() % 64;
      UInt32 expected = model.BestFit(size);
      UInt32 got = a.Alloc(size);
      ASSERT_EQ(got, expected) << "step " << step << " size " << size;
      if (got != RangeAllocator::kInvalidAddress) {
        model.Set(got, size, false);
        used.push_back({got, size});
      }
    } else if (op == 1 && !used.empty()) {
      // Free a random part of a used block.
      UPInt i = rng() % used.size();
      auto block = used[i];
      // The last entry fills the hole, as the order of used blocks doesn't matter. The parts that
      // stay taken go back into the list: freeing 4 units at offset 3 of {100, 10} leaves {100, 3}
      // and {107, 3}.
      used[i] = used.back();
      used.pop_back();
      UInt32 part = 1 + rng() % block.second;
      UInt32 offset = rng() % (block.second - part + 1);
      if (offset > 0) used.push_back({block.first, offset});
      if (offset + part < block.second)
        used.push_back({block.first + offset + part, block.second - offset - part});
      model.Set(block.first + offset, part, true);
      // The model was updated first, so its run at this address already includes the neighbours
      // that Free has to merge with.
      ASSERT_EQ(a.Free(block.first + offset, part), model.RunSizeAt(block.first + offset)) << step;
    } else {
      // Also reached for op 1 while no block is in use. The size is limited to what lies behind
      // the address, which keeps the model's scan inside its flags.
      UInt32 address = rng() % kUnits;
      UInt32 size = 1 + rng() % Min<UInt32>(32, kUnits - address);
      bool expected = model.IsFree(address, size);
      ASSERT_EQ(a.AllocAt(address, size), expected) << "step " << step;
      if (expected) {
        model.Set(address, size, false);
        used.push_back({address, size});
      }
    }
    ASSERT_EQ(a.GetFreeUnits(), model.FreeUnits()) << step;
    ASSERT_EQ(a.GetRangeCount(), model.Runs().size()) << "ranges stay merged, step " << step;
  }
}

#if defined(VYX_DEBUG_CHECKS)
TEST(RangeAllocatorDeathTest, FreeOverlappingAFreeRangeAsserts) {
  ChildHeap h;
  RangeAllocator a;
  a.Init(h.heap);
  a.AddRange(100, 10);
  // Death tests run the statement in a child process, so the allocator here is unchanged and still
  // has its 10 units. The first call overlaps the tail of [100,110), the second just unit 100.
  EXPECT_DEATH(a.Free(105, 10), "overlaps");
  EXPECT_DEATH(a.Free(95, 6), "overlaps");
  EXPECT_EQ(a.GetFreeUnits(), 10u);
}
#endif
