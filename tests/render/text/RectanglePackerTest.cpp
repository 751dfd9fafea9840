/*
 * Drives the rectangle packer through its public calls: set a bin size, queue rectangles with
 * AddRect, run Pack, then read back bins, outputs and rejected ids. Placements and Rejected copy
 * those results into standard containers, so a whole run can be compared at once. One test checks
 * exact positions, one compares a reused packer with a fresh one on random jobs, and the last
 * makes heap allocations fail one after another until Pack gets through.
 */
#include "render/text/RectanglePacker.h"

#include "kernel/Heap.h"
#include "kernel/RandomGenerator.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

struct Where {
  UInt32 Bin, X, Y;
  bool operator==(const Where& o) const { return Bin == o.Bin && X == o.X && Y == o.Y; }
};

// Walks each bin's run of outputs, from FirstOutput for Count entries, and keys the result by
// rectangle id. Since emplace refuses a key that is already there, an id listed twice fails the
// test here instead of overwriting its first place.
std::map<UInt32, Where> Placements(const RectanglePacker& p) {
  std::map<UInt32, Where> out;
  for (UPInt b = 0; b < p.GetBinCount(); ++b) {
    const RectanglePacker::Bin& bin = p.GetBin(b);
    for (UInt32 j = bin.FirstOutput; j < bin.FirstOutput + bin.Count; ++j) {
      const RectanglePacker::Placed& o = p.GetOutput(j);
      EXPECT_TRUE(out.emplace(o.Id, Where{UInt32(b), o.X, o.Y}).second) << "id " << o.Id << " placed twice";
    }
  }
  return out;
}

std::vector<UInt32> Rejected(const RectanglePacker& p) {
  std::vector<UInt32> ids;
  for (UPInt i = 0; i < p.GetRejectedCount(); ++i) ids.push_back(p.GetRejected(i));
  return ids;
}

struct In {
  UInt32 Width, Height, Id;
};
struct Case {
  const char* Name;
  UInt32 BinWidth, BinHeight;
  std::vector<In> Rects;
  std::map<UInt32, Where> Expected;
  std::vector<UInt32> ExpectedRejected;
  UPInt ExpectedBins;
};

TEST(RectanglePacker, PlacesEachCaseWhereTheSplitTreeSays) {
  const Case cases[] = {
      {"a rectangle as large as the bin", 1024, 1024, {{1024, 1024, 7}}, {{7, {0, 0, 0}}}, {}, 1},
      {"two that do not share a bin", 1024, 1024, {{600, 599, 2}, {600, 600, 1}},
       {{1, {0, 0, 0}}, {2, {1, 0, 0}}}, {}, 2},
      {"equal heights wider first", 1024, 1024, {{10, 20, 1}, {30, 20, 2}}, {{2, {0, 0, 0}}, {1, {0, 30, 0}}}, {}, 1},
      {"shorter goes right of the taller", 1024, 1024, {{50, 30, 2}, {100, 50, 1}},
       {{1, {0, 0, 0}}, {2, {0, 100, 0}}}, {}, 1},
      {"full-width row pushes the next below", 1024, 1024, {{500, 10, 2}, {1024, 10, 1}},
       {{1, {0, 0, 0}}, {2, {0, 0, 10}}}, {}, 1},
      // The area right of id 1 is 10 wide, below the last rectangle's 20:
      // id 2 (8 x 50) would fit there but goes to a bin of its own.
      {"areas narrower than the last rectangle are not searched", 100, 100, {{90, 60, 1}, {8, 50, 2}, {20, 10, 3}},
       {{1, {0, 0, 0}}, {3, {0, 0, 60}}, {2, {1, 0, 0}}}, {}, 2},
      {"zero-sized and too large are rejected", 1024, 1024,
       {{0, 5, 1}, {5, 0, 2}, {1025, 5, 3}, {5, 1025, 4}, {1024, 1, 5}}, {{5, {0, 0, 0}}}, {1, 2, 3, 4}, 1},
      {"nothing to pack", 64, 64, {{0, 0, 9}}, {}, {9}, 0},
  };
  // The same packer serves all cases, so anything Clear leaves behind from one case would show up
  // as a wrong place, bin or reject in the next.
  RectanglePacker packer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    packer.Clear();
    packer.SetBinSize(c.BinWidth, c.BinHeight);
    for (const In& r : c.Rects) packer.AddRect(r.Width, r.Height, r.Id);
    ASSERT_TRUE(packer.Pack());
    EXPECT_TRUE(packer.CheckInvariants(nullptr));
    EXPECT_EQ(packer.GetBinCount(), c.ExpectedBins);
    std::map<UInt32, Where> got = Placements(packer);
    // Comparing the sizes catches ids that were placed but not expected; the loop below catches
    // only missing or misplaced ones.
    EXPECT_EQ(got.size(), c.Expected.size());
    for (const auto& e : c.Expected) {
      auto it = got.find(e.first);
      ASSERT_NE(it, got.end()) << "id " << e.first << " not placed";
      EXPECT_EQ(it->second.Bin, e.second.Bin) << "id " << e.first;
      EXPECT_EQ(it->second.X, e.second.X) << "id " << e.first;
      EXPECT_EQ(it->second.Y, e.second.Y) << "id " << e.first;
    }
    EXPECT_EQ(Rejected(packer), c.ExpectedRejected);
  }
}

TEST(RectanglePacker, RandomJobsPlaceEveryRectangleOnceWithoutOverlapAndReuseGivesTheSameResult) {
  RandomGenerator rng(46);
  RectanglePacker packer;
  for (int job = 0; job < 20; ++job) {
    SCOPED_TRACE(job);
    UInt32 binSize = 64u << (job % 3);
    std::vector<In> rects;
    UInt32 count = 1 + rng.NextUInt32() % 400;
    for (UInt32 i = 0; i < count; ++i) {
      // Mostly small, some larger than the bin.
      UInt32 w = rng.NextUInt32() % (binSize + binSize / 8);
      // Heights stop at half the bin, so only a width can be too large: with a 64 bin, widths run
      // from 0 to 71 and heights from 0 to 32. Either can be 0, which is also rejected.
      UInt32 h = rng.NextUInt32() % (binSize / 2 + 1);
      rects.push_back({w, h, i});
    }
    packer.Clear();
    packer.SetBinSize(binSize, binSize);
    UInt32 accepted = 0;
    for (const In& r : rects) accepted += packer.AddRect(r.Width, r.Height, r.Id) ? 1 : 0;
    ASSERT_TRUE(packer.Pack());
    ASSERT_TRUE(packer.CheckInvariants(nullptr));
    EXPECT_EQ(packer.GetOutputCount(), accepted);
    EXPECT_EQ(packer.GetRejectedCount(), count - accepted);
    std::map<UInt32, Where> first = Placements(packer);

    RectanglePacker fresh;
    fresh.SetBinSize(binSize, binSize);
    for (const In& r : rects) fresh.AddRect(r.Width, r.Height, r.Id);
    ASSERT_TRUE(fresh.Pack());
    EXPECT_EQ(fresh.GetBinCount(), packer.GetBinCount());
    EXPECT_TRUE(Placements(fresh) == first) << "a reused packer placed differently";
  }
}

TEST(RectanglePacker, OutOfMemoryFailsThePackCleanly) {
  HeapDesc desc;
  Heap* heap = Memory::GetGlobalHeap()->CreateHeap("RectanglePackerFaults", desc);
  ASSERT_NE(heap, nullptr);
  bool succeeded = false;
  for (UPInt n = 1; n < 200 && !succeeded; ++n) {
    RectanglePacker* packer = new (heap) RectanglePacker();
    ASSERT_NE(packer, nullptr);
    packer->SetBinSize(32, 32);
    // The first 91 rectangles take each pairing of widths 1 to 13 with heights 1 to 7 once, an
    // area of 91 * 28 = 2548, so Pack needs at least three 32 x 32 bins of 1024.
    for (UInt32 i = 0; i < 100; ++i) packer->AddRect(1 + i % 13, 1 + i % 7, i);
    // The fault is armed only after the rectangles are queued, so that it hits an allocation
    // inside Pack.
    heap->SetFailAfter(n);
    succeeded = packer->Pack();
    heap->SetFailAfter(0);
    if (succeeded) {
      EXPECT_GT(n, 1u) << "no allocation was failed";
      EXPECT_TRUE(packer->CheckInvariants(nullptr));
    }
    // The packer is destroyed after a failed Pack too, so its destructor also runs on the state a
    // failure leaves.
    delete packer;
  }
  EXPECT_TRUE(succeeded);
  heap->Release();
}

}  // namespace
