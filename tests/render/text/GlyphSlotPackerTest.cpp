/*
 * Tests how GlyphSlotPacker shares out texture space and what it evicts when that runs out.
 * Setup() divides the textures into bands, Allocate() cuts slots from a band and splits each slot
 * into a tree of nodes, and Find() returns a glyph's node and makes its slot the most recent.
 * FakeOwner plays the users: it links and pins slots, drops pins with a frame's fence, and gives
 * up its links when the packer calls EvictUser(). CheckInvariants() follows most changes, so a
 * broken list or tree shows up close to the step that caused it.
 */
#include "render/text/GlyphSlotPacker.h"

#include "kernel/RandomGenerator.h"
#include "render/Fence.h"
#include "tests/render/FakeFenceManager.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

// Stands for the glyph cache and its text mesh providers: a user pins a
// slot for each link it takes and, evicted, unpins and drops them all.
class FakeOwner : public GlyphSlotOwner {
 public:
  explicit FakeOwner(GlyphSlotPacker* packer) : mPacker(packer) {}

  // A user that drew its frame (its pins dropped) starts again from
  // nothing, as a provider rebuilds: a user's links are all pinned or all
  // unpinned.
  void Use(void* user, GlyphNode* node) {
    // The first link speaks for all of them, because Unpin() clears the whole set together. An
    // unpinned set belongs to a finished frame and is dropped before new links are added.
    auto it = mLinks.find(user);
    if (it != mLinks.end() && !it->second.empty() && !it->second[0].Pinned) Drop(user);
    // Null means that no link was made, for example because this user is already the slot's
    // latest; no pin may be taken then, since nothing would record it.
    if (GlyphSlotUser* link = mPacker->AddUser(node, user)) {
      mPacker->PinSlot(link->pSlot);
      mLinks[user].push_back({link, true});
    }
  }
  // The user's frame is drawn: every pin is dropped with the frame's fence.
  void Unpin(void* user, Fence* fence) {
    for (Held& h : mLinks[user]) {
      // The Pinned flag keeps pins balanced: a second Unpin(), or the one inside Drop(), finds it
      // false and leaves the slot's count alone.
      if (h.Pinned) mPacker->UnpinSlot(h.Link->pSlot, fence);
      h.Pinned = false;
    }
  }
  void Drop(void* user) {
    // Pins go first because the slot is reached through the link, which must not be used after
    // RemoveUser().
    Unpin(user, nullptr);
    for (Held& h : mLinks[user]) mPacker->RemoveUser(h.Link);
    mLinks.erase(user);
  }
  // The cache takes the pins back through ReleaseAllPins: the users keep
  // their links but no longer unpin them.
  void ForgetPins() {
    for (auto& user : mLinks) {
      // Without this a later Drop() would unpin slots whose pins the packer has already taken
      // back.
      for (Held& h : user.second) h.Pinned = false;
    }
  }

  // Runs in the middle of the packer's eviction and calls back into it through Drop(), so by the
  // time it returns the user has no links left in any slot, not just in the one being evicted.
  void EvictUser(void* user) override {
    Evicted.push_back(user);
    Drop(user);
  }
  // Calls records the passes in order: "1" means the first was enough, "12" that the second was
  // needed as well.
  void BeforeFirstEvictionPass() override { Calls += "1"; }
  void BeforeSecondEvictionPass() override { Calls += "2"; }

  std::vector<void*> Evicted;
  std::string Calls;

 private:
  struct Held {
    GlyphSlotUser* Link;
    bool Pinned;
  };
  GlyphSlotPacker* mPacker;
  std::map<void*, std::vector<Held>> mLinks;
};

// Made-up addresses that serve as identities only and must not be dereferenced; n starts at 1, as
// 0 would give a null handle.
GlyphFontHandle* FontHandle(UPInt n) { return reinterpret_cast<GlyphFontHandle*>(UPInt(0x10000) * n); }

GlyphRasterKey Key(UInt16 glyph, UPInt font = 1) {
  GlyphRasterKey key;
  key.pFontHandle = FontHandle(font);
  key.GlyphIndex = glyph;
  key.Size = 16 * 12;
  key.Strength = 16;
  return key;
}

void* User(UPInt n) { return reinterpret_cast<void*>(UPInt(0x100) * n); }

// Members are destroyed in reverse order: the owner, then the packer it points to, then the
// fences.
struct PackerFixture {
  FakeFenceManager fences;  // outlives the packer's fence references
  GlyphSlotPacker packer;
  FakeOwner owner{&packer};
};

// The numbers follow from a 20 x 30 glyph in a 1024-wide, 48-high band: 1024 - 20 = 1004 columns
// stay free in the band, and 48 - 30 = 18 rows remain under the glyph as a free child node. The
// slot is exactly as wide as the glyph, so there is no sibling.
TEST(GlyphSlotPacker, FirstGlyphCutsASlotOfItsWidthAndLeavesTheRestBelowIt) {
  PackerFixture f;
  ASSERT_TRUE(f.packer.Setup(&f.owner, 0, 1, 1024, 1024, 48, true));
  GlyphNode* node = f.packer.Allocate(Key(1), 20, 30);
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(f.packer.CheckInvariants(nullptr));
  ASSERT_EQ(f.packer.GetBandsInUse(), 1u);
  const GlyphBand& band = f.packer.GetBand(0);
  EXPECT_EQ(band.TextureIndex, 0u);
  EXPECT_EQ(band.Y, 0u);
  EXPECT_EQ(band.Height, 48u);
  EXPECT_EQ(band.FreeWidth, 1004u);
  GlyphSlot* slot = node->pSlot;
  EXPECT_EQ(slot->X, 0u);
  EXPECT_EQ(slot->Width, 20u);
  EXPECT_EQ(slot->pRoot, node);
  EXPECT_EQ(node->X, 0u);
  EXPECT_EQ(node->Y, 0u);
  EXPECT_EQ(node->Width, 20u);
  EXPECT_EQ(node->Height, 30u);
  ASSERT_NE(node->pChild, nullptr);
  const GlyphNode* rest = node->pChild;
  EXPECT_TRUE(rest->IsFree());
  EXPECT_EQ(rest->X, 0u);
  EXPECT_EQ(rest->Y, 30u);
  EXPECT_EQ(rest->Width, 20u);
  EXPECT_EQ(rest->Height, 18u);
  EXPECT_EQ(node->pSibling, nullptr);
  // The split threshold starts at 10, and a 20 x 30 request is too large to lower it.
  EXPECT_EQ(f.packer.GetMinDimension(), 10u);
  EXPECT_EQ(f.packer.Find(Key(1)), node);
  EXPECT_EQ(f.packer.Find(Key(2)), nullptr);
}

// The first request leaves 50 - 20 = 30 columns, enough for another of its width, so its slot is
// cut to 20. The second would leave only 30 - 20 = 10, so its slot takes all 30.
TEST(GlyphSlotPacker, ARequestLeavingLessThanItsWidthTakesTheRestOfTheBand) {
  PackerFixture f;
  ASSERT_TRUE(f.packer.Setup(&f.owner, 0, 1, 50, 48, 48, true));
  GlyphNode* a = f.packer.Allocate(Key(1), 20, 48);
  GlyphNode* b = f.packer.Allocate(Key(2), 20, 48);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->pSlot->Width, 20u);
  EXPECT_EQ(b->pSlot->X, 20u);
  EXPECT_EQ(b->pSlot->Width, 30u);
  EXPECT_EQ(f.packer.GetBand(0).FreeWidth, 0u);
  EXPECT_TRUE(f.packer.CheckInvariants(nullptr));
}

// Band heights outside [1, texture height] are kept inside: 0 used to
// divide by zero, one above the height left the textures without bands.
TEST(GlyphSlotPacker, BandsFollowTheGeometryWithTheLastOfEachTextureTakingTheRest) {
  struct Case {
    const char* Name;
    UInt32 Width, Height, Count, BandHeight;
    UInt32 BandsPerTexture, UsedBandHeight, LastY, LastHeight;
  };
  // With 1024 rows and bands of 48 there are 1024 / 48 = 21 bands; the last starts at 20 x 48 =
  // 960 and takes the remaining 64 rows.
  const Case cases[] = {
      {"1024 rows of 48", 1024, 1024, 1, 48, 21, 48, 960, 64},
      {"two textures", 256, 1024, 2, 48, 21, 48, 960, 64},
      {"bands that divide the height", 64, 96, 1, 48, 2, 48, 48, 48},
      {"band height 0", 32, 40, 1, 0, 40, 1, 39, 1},
      {"band height above the texture", 64, 100, 1, 101, 1, 100, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    PackerFixture f;
    ASSERT_TRUE(f.packer.Setup(&f.owner, 0, c.Count, c.Width, c.Height, c.BandHeight, true));
    EXPECT_EQ(f.packer.GetBandHeight(), c.UsedBandHeight);
    EXPECT_EQ(f.packer.GetBandsPerTexture(), c.BandsPerTexture);
    UInt32 total = c.BandsPerTexture * c.Count;
    ASSERT_EQ(f.packer.GetTotalBands(), total);
    // A glyph as wide as the texture opens one band each.
    for (UInt32 i = 0; i < total; ++i) {
      GlyphNode* node = f.packer.Allocate(Key(UInt16(i)), c.Width, c.UsedBandHeight);
      ASSERT_NE(node, nullptr) << "band " << i;
      const GlyphBand& band = f.packer.GetBand(i);
      EXPECT_EQ(node->Y, band.Y);
      EXPECT_EQ(node->pSlot->GetTexture(), band.TextureIndex);
      EXPECT_EQ(band.TextureIndex, i / c.BandsPerTexture);
      bool last = i % c.BandsPerTexture == c.BandsPerTexture - 1;
      EXPECT_EQ(band.Y, last ? c.LastY : (i % c.BandsPerTexture) * c.UsedBandHeight) << "band " << i;
      EXPECT_EQ(band.Height, last ? c.LastHeight : c.UsedBandHeight) << "band " << i;
    }
    EXPECT_EQ(f.packer.GetBandsInUse(), total);
    EXPECT_TRUE(f.packer.CheckInvariants(nullptr));
    // No eviction pass may run while unopened bands are left.
    EXPECT_EQ(f.owner.Calls, "");
  }
}

// Each failed request counts against the slot it could not use. The 17th failure retires the slot,
// and the 18th request no longer tries it, so the count stays at 17.
TEST(GlyphSlotPacker, ASlotRetiresAfterSeventeenFailuresAndComesBackWhenEmptied) {
  PackerFixture f;
  ASSERT_TRUE(f.packer.Setup(&f.owner, 0, 1, 64, 48, 48, true));
  GlyphNode* full = f.packer.Allocate(Key(1), 64, 48);
  ASSERT_NE(full, nullptr);
  GlyphSlot* slot = full->pSlot;
  f.owner.Use(User(1), full);  // pinned: eviction may not take it
  for (UInt16 i = 1; i <= 18; ++i) {
    EXPECT_EQ(f.packer.Allocate(Key(100 + i), 10, 10), nullptr);
    EXPECT_EQ(slot->Failures, i < 17 ? i : 17) << "attempt " << i;
    EXPECT_EQ(slot->IsRetired(), i >= 17) << "attempt " << i;
    ASSERT_TRUE(f.packer.CheckInvariants(nullptr));
  }
  // Retiring stops new placements only; glyphs already in the slot can still be found.
  EXPECT_EQ(f.packer.Find(Key(1)), full);
  // A null fence leaves nothing to wait for, so the slot can be evicted at once.
  f.owner.Unpin(User(1), nullptr);
  f.packer.EvictTexture(0);
  EXPECT_FALSE(slot->IsRetired());
  EXPECT_EQ(slot->Failures, 0u);
  EXPECT_EQ(f.packer.Find(Key(1)), nullptr);
  EXPECT_EQ(f.owner.Evicted, std::vector<void*>{User(1)});
  EXPECT_TRUE(f.packer.CheckInvariants(nullptr));
  // Back in the active list: the next glyph goes into it.
  GlyphNode* again = f.packer.Allocate(Key(2), 10, 10);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->pSlot, slot);
}

// Three 20 x 48 glyphs fill a 64-wide band: A [0, 20), B [20, 40), C
// [40, 64), C the most recently used. A is pinned and B was drawn in a frame
// the GPU has not passed; a fourth glyph must evict a slot.
TEST(GlyphSlotPacker, PinnedSlotsAreNeverEvictedAndFencedOnesOnlyWhenWaitingIsAllowed) {
  struct Case {
    const char* Name;
    bool Wait;
    bool PinC;
    bool Placed;
    UInt32 X;          // of the new glyph
    UInt16 Gone;       // glyph whose key was evicted, 0 none
    const char* Calls;  // eviction passes run
  };
  // A is pinned in each case. When waiting is allowed, B is the oldest slot that can go, so the
  // new glyph lands at its x of 20. Without waiting B is skipped and C goes, at x 40. With C
  // pinned too, both passes run and the request fails.
  const Case cases[] = {
      {"waiting takes the fenced slot", true, false, true, 20, 2, "1"},
      {"not waiting skips it", false, false, true, 40, 3, "1"},
      {"everything busy", false, true, false, 0, 0, "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    PackerFixture f;
    ASSERT_TRUE(f.packer.Setup(&f.owner, 0, 1, 64, 48, 48, c.Wait));
    GlyphNode* a = f.packer.Allocate(Key(1), 20, 48);
    GlyphNode* b = f.packer.Allocate(Key(2), 20, 48);
    GlyphNode* cNode = f.packer.Allocate(Key(3), 20, 48);
    ASSERT_TRUE(a && b && cNode);
    // After A and B 24 columns are left; cutting off 20 would leave 4, less than the request, so C
    // takes all 24.
    ASSERT_EQ(cNode->pSlot->Width, 24u);
    f.owner.Use(User(1), a);
    f.owner.Use(User(2), b);
    Fence* frame = f.fences.InsertFence();
    ASSERT_NE(frame, nullptr);
    f.owner.Unpin(User(2), frame);
    // Drops only the test's own reference; the slot still holds the fence, as the check on pFence
    // shows.
    frame->Release();
    EXPECT_EQ(b->pSlot->Pins, 0u);
    EXPECT_NE(b->pSlot->pFence, nullptr);
    if (c.PinC) f.owner.Use(User(3), cNode);

    GlyphNode* d = f.packer.Allocate(Key(4), 20, 48);
    EXPECT_EQ(d != nullptr, c.Placed);
    if (d) {
      EXPECT_EQ(d->X, c.X);
    }
    EXPECT_EQ(f.owner.Calls, c.Calls);
    EXPECT_TRUE(f.packer.CheckInvariants(nullptr));
    // Gone 0 matches none of the glyphs, so all three must then still be found.
    for (UInt16 g = 1; g <= 3; ++g) EXPECT_EQ(f.packer.Find(Key(g)) == nullptr, g == c.Gone) << "glyph " << g;
    EXPECT_EQ(f.fences.Flushes, c.Wait ? 1u : 0u);  // one wait
    if (c.Gone == 2) {
      EXPECT_EQ(f.owner.Evicted, std::vector<void*>{User(2)});
    }
  }
}

// Only the latest user of the slot is compared, so a user that returns after another gets a second
// link. New links go to the front, which leaves the order second, other, first.
TEST(GlyphSlotPacker, AddUserLinksAUserOnceUntilAnotherUserComesBetween) {
  PackerFixture f;
  ASSERT_TRUE(f.packer.Setup(&f.owner, 0, 1, 256, 256, 48, true));
  GlyphNode* node = f.packer.Allocate(Key(1), 10, 10);
  ASSERT_NE(node, nullptr);
  GlyphSlotUser* first = f.packer.AddUser(node, User(1));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(f.packer.AddUser(node, User(1)), nullptr);
  GlyphSlotUser* other = f.packer.AddUser(node, User(2));
  ASSERT_NE(other, nullptr);
  GlyphSlotUser* second = f.packer.AddUser(node, User(1));
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  GlyphSlot* slot = node->pSlot;
  EXPECT_EQ(slot->Users.pFirst, second);
  EXPECT_EQ(slot->Users.pLast, first);
  EXPECT_TRUE(f.packer.CheckInvariants(nullptr));
  // Removes from the middle, then the tail, then the only link left, so each way of unlinking is
  // covered.
  f.packer.RemoveUser(other);
  f.packer.RemoveUser(first);
  f.packer.RemoveUser(second);
  EXPECT_EQ(slot->Users.pFirst, nullptr);
  EXPECT_EQ(slot->Users.pLast, nullptr);
  EXPECT_TRUE(f.packer.CheckInvariants(nullptr));
}

// Allocate() does not look for an existing key: the repeated request gets a node of its own, while
// the table keeps pointing to the first. Hence three glyphs are placed but only two keys are
// counted.
TEST(GlyphSlotPacker, FindMakesTheSlotMostRecentAndADuplicateKeyKeepsTheTableEntry) {
  PackerFixture f;
  ASSERT_TRUE(f.packer.Setup(&f.owner, 0, 1, 256, 256, 48, true));
  GlyphNode* a = f.packer.Allocate(Key(1), 30, 48);
  GlyphNode* b = f.packer.Allocate(Key(2), 30, 48);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(f.packer.GetMostRecentSlot(), b->pSlot);
  EXPECT_EQ(f.packer.Find(Key(1)), a);
  EXPECT_EQ(f.packer.GetMostRecentSlot(), a->pSlot);
  EXPECT_EQ(f.packer.GetLeastRecentSlot(), b->pSlot);
  GlyphNode* again = f.packer.Allocate(Key(1), 30, 48);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, a);
  EXPECT_EQ(f.packer.Find(Key(1)), a);
  EXPECT_EQ(f.packer.GetKeyCount(), 2u);
  EXPECT_TRUE(f.packer.CheckInvariants(nullptr));
}

TEST(GlyphSlotPacker, TheSplitThresholdFallsToTheSmallestRequestAndNeverRises) {
  PackerFixture f;
  ASSERT_TRUE(f.packer.Setup(&f.owner, 0, 1, 256, 256, 48, true));
  // A 2 x 2 request lowers the threshold from 10 to 2.
  ASSERT_NE(f.packer.Allocate(Key(1), 2, 2), nullptr);
  EXPECT_EQ(f.packer.GetMinDimension(), 2u);
  // A height of 46 in a 48-high band leaves 2 rows, just enough to be split off at threshold 2.
  GlyphNode* tall = f.packer.Allocate(Key(2), 12, 46);
  ASSERT_NE(tall, nullptr);
  // The 2-row leftover is split off, as it would not be at threshold 10.
  ASSERT_NE(tall->pChild, nullptr);
  EXPECT_EQ(tall->pChild->Height, 2u);
  EXPECT_EQ(tall->pChild->Y, 46u);
  // The lowered threshold has to survive both the reset and the new set-up.
  f.packer.Reset();
  ASSERT_TRUE(f.packer.Setup(&f.owner, 0, 1, 256, 256, 48, true));
  EXPECT_EQ(f.packer.GetMinDimension(), 2u);
  EXPECT_TRUE(f.packer.CheckInvariants(nullptr));
}

// The slot starts 20 wide with 80 columns free to its right. Once its only glyph is evicted it is
// the band's last slot and empty, so it takes in those columns and becomes 100 wide.
TEST(GlyphSlotPacker, EmptyingTheLastSlotOfABandGivesItTheFreeRightEnd) {
  PackerFixture f;
  ASSERT_TRUE(f.packer.Setup(&f.owner, 0, 1, 100, 48, 48, true));
  GlyphNode* a = f.packer.Allocate(Key(1), 20, 48);
  ASSERT_NE(a, nullptr);
  GlyphSlot* slot = a->pSlot;
  EXPECT_EQ(f.packer.GetBand(0).FreeWidth, 80u);
  f.packer.EvictFont(FontHandle(1));
  EXPECT_EQ(slot->Width, 100u);
  EXPECT_EQ(f.packer.GetBand(0).FreeWidth, 0u);
  EXPECT_EQ(f.packer.Find(Key(1)), nullptr);
  EXPECT_TRUE(f.packer.CheckInvariants(nullptr));
}

// Three 20 x 48 glyphs fill their slots exactly, so no root is split.
TEST(GlyphSlotPacker, MergeFreeSlotsJoinsUnsplitNeighboursButLeavesPinnedOnes) {
  PackerFixture f;
  ASSERT_TRUE(f.packer.Setup(&f.owner, 0, 1, 60, 48, 48, true));
  GlyphNode* a = f.packer.Allocate(Key(1), 20, 48);
  GlyphNode* b = f.packer.Allocate(Key(2), 20, 48);
  GlyphNode* c = f.packer.Allocate(Key(3), 20, 48);
  ASSERT_TRUE(a && b && c);
  GlyphSlot* first = a->pSlot;
  GlyphSlot* pinned = c->pSlot;
  f.owner.Use(User(1), c);
  // Merging gives up the glyphs in the first two slots, although nothing evicted them before:
  // neither has a user or a pin. Their 20 + 20 columns become one free slot, while the pinned
  // third keeps its glyph.
  f.packer.MergeFreeSlots();
  EXPECT_TRUE(f.packer.CheckInvariants(nullptr));
  EXPECT_EQ(f.packer.GetSlotCount(), 2u);
  EXPECT_EQ(first->Width, 40u);
  EXPECT_TRUE(first->pRoot->IsFree());
  EXPECT_EQ(first->pRoot->Width, 40u);
  EXPECT_EQ(first->pBandNext, pinned);
  EXPECT_EQ(f.packer.Find(Key(1)), nullptr);
  EXPECT_EQ(f.packer.Find(Key(2)), nullptr);
  EXPECT_EQ(f.packer.Find(Key(3)), c);
  // The merged slots had no users, so there was nobody to notify.
  EXPECT_TRUE(f.owner.Evicted.empty());
}

// Each allocation of the packer's records, pages and table fails in turn:
// the request may fail, the packer stays consistent and frees everything.
TEST(GlyphSlotPacker, AFailedAllocationLeavesThePackerConsistent) {
  HeapDesc desc;
  Heap* heap = Memory::GetGlobalHeap()->CreateHeap("GlyphSlotPackerFaults", desc);
  ASSERT_NE(heap, nullptr);
  for (UPInt n = 1; n <= 12; ++n) {
    SCOPED_TRACE(n);
    GlyphSlotPacker* packer = HeapNew<GlyphSlotPacker>(heap);
    ASSERT_NE(packer, nullptr);
    FakeOwner owner(packer);
    ASSERT_TRUE(packer->Setup(&owner, 0, 1, 128, 96, 48, true));
    // Set only after construction and Setup(), so that the failure hits the work of placing and
    // linking glyphs rather than the set-up.
    heap->SetFailAfter(n);
    UInt32 placed = 0;
    for (UInt16 g = 1; g <= 300; ++g) {
      GlyphNode* node = packer->Allocate(Key(g), 1 + g % 7, 1 + g % 11);
      if (node) {
        ++placed;
        EXPECT_EQ(packer->Find(Key(g)), node);
        owner.Use(User(1 + g % 3), node);
        // Dropping the pin at once keeps every slot evictable; otherwise the small texture would
        // fill up with pinned slots and requests would fail for want of room, not memory.
        owner.Unpin(User(1 + g % 3), nullptr);
      }
      ASSERT_TRUE(packer->CheckInvariants(nullptr)) << "glyph " << g;
    }
    heap->SetFailAfter(0);
    // A failed allocation may cost some of the 300 glyphs, but the packer has to recover and place
    // most of them.
    EXPECT_GT(placed, 250u);
    packer->ReleaseAllPins();
    packer->Reset();
    HeapDelete(packer);
  }
  heap->Release();
}

// Random work with the checker after each step; a pinned slot's glyphs
// must survive every allocation.
TEST(GlyphSlotPacker, RandomWorkKeepsTheInvariantsAndPinnedGlyphs) {
  for (int wait = 0; wait < 2; ++wait) {
    SCOPED_TRACE(wait);
    PackerFixture f;
    // A seed fixed per pass makes a failing step repeatable.
    RandomGenerator rng(4600 + wait);
    ASSERT_TRUE(f.packer.Setup(&f.owner, 0, 2, 96, 96, 48, wait != 0));
    std::vector<GlyphRasterKey> keys;
    UInt16 nextGlyph = 1;
    UInt32 nulls = 0;
    // Find() makes each slot it hits the most recent, so taking this snapshot also changes which
    // slot the next eviction prefers.
    auto pinnedGlyphs = [&] {
      std::vector<std::pair<GlyphRasterKey, GlyphNode*>> pinned;
      for (const GlyphRasterKey& k : keys) {
        GlyphNode* n = f.packer.Find(k);
        if (n && n->pSlot->Pins > 0) pinned.push_back({k, n});
      }
      return pinned;
    };
    // Comparing nodes rather than mere presence also catches a pinned glyph that was moved.
    auto expectKept = [&](const std::vector<std::pair<GlyphRasterKey, GlyphNode*>>& pinned) {
      for (const auto& p : pinned) EXPECT_EQ(f.packer.Find(p.first), p.second) << "a pinned glyph was evicted";
    };
    for (int step = 0; step < 4000; ++step) {
      // Out of 100 steps about 55 place a glyph, 20 draw one, 13 end a frame, 4 drop a user, 5
      // evict by font or texture, 2 merge and 1 resets. While no key exists, the draw share falls
      // through to ending a frame.
      UInt32 op = rng.NextUInt32() % 100;
      if (op < 55) {
        GlyphRasterKey key = Key(nextGlyph++, 1 + rng.NextUInt32() % 3);
        UInt32 w = 1 + rng.NextUInt32() % 60, h = 1 + rng.NextUInt32() % 48;
        auto pinned = pinnedGlyphs();
        GlyphNode* node = f.packer.Allocate(key, w, h);
        if (node) {
          EXPECT_EQ(node->Width, w);
          EXPECT_EQ(node->Height, h);
          EXPECT_TRUE(node->Key == key);
          keys.push_back(key);
        } else {
          ++nulls;
        }
        expectKept(pinned);
      } else if (op < 75 && !keys.empty()) {
        const GlyphRasterKey& k = keys[rng.NextUInt32() % keys.size()];
        // The key may have been evicted since it was placed, so a miss is expected and skipped.
        if (GlyphNode* n = f.packer.Find(k)) f.owner.Use(User(1 + rng.NextUInt32() % 5), n);
      } else if (op < 88) {
        Fence* frame = f.fences.InsertFence();
        ASSERT_NE(frame, nullptr);
        f.owner.Unpin(User(1 + rng.NextUInt32() % 5), frame);
        frame->Release();
        // Half the time the passed mark moves to between 0 and 2 behind the number of fences
        // created, so some slots still have a pending fence when room is needed.
        if (rng.NextUInt32() % 2) f.fences.Passed = FakeFenceManager::kBase + f.fences.Created - rng.NextUInt32() % 3;
      } else if (op < 92) {
        f.owner.Drop(User(1 + rng.NextUInt32() % 5));
      } else if (op < 95) {
        f.packer.EvictFont(FontHandle(1 + rng.NextUInt32() % 3));
        f.packer.MergeFreeSlots();
      } else if (op < 97) {
        f.packer.EvictTexture(rng.NextUInt32() % 2);
      } else if (op < 99) {
        auto pinned = pinnedGlyphs();
        f.packer.MergeFreeSlots();
        expectKept(pinned);
      } else {
        // The owner has to forget its pins along with the packer, or its later drops would unpin
        // them a second time.
        f.owner.ForgetPins();
        f.packer.ReleaseAllPins();
        f.packer.Reset();
        // The reset removed every glyph, so the old keys would only produce misses.
        keys.clear();
      }
      ASSERT_TRUE(f.packer.CheckInvariants(nullptr)) << "step " << step << " op " << op;
    }
    // The work must have run into full textures, not only free space.
    EXPECT_GT(f.owner.Calls.size(), 10u);
    // Some requests must have failed as well, which shows that pins and fences really blocked
    // eviction at times.
    EXPECT_GT(nulls, 0u);
    f.owner.ForgetPins();
    f.packer.ReleaseAllPins();
    f.packer.Reset();
  }
}

}  // namespace
