/*
 * Drives a GlyphCache through a stub HAL and fake text users, and checks texture geometry, error
 * codes, user links, eviction and the capacity warning. Glyphs enter through AddGlyph();
 * FakeUser::Draw() then looks one up, links the user to the glyph's slot with a pin and puts the
 * user in the drawn list. A full cache must evict a slot to place a new glyph, and the pins,
 * fences and mesh states of the slot's users decide whether it may. Textures exist only once
 * Initialize() has seen a ready HAL, so the order of the set-up calls matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/Fence.h"
#include "render/HALBase.h"
#include "render/TextureBase.h"
#include "render/text/GlyphCache.h"
#include "tests/render/FakeFenceManager.h"
#include "tests/render/text/GlyphCacheDoubles.h"

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

// Stores each message as "id:text", so one comparison checks the number of messages, their ids and
// their wording.
class RecordingLog : public MessageLog {
 public:
  void LogMessageVarg(UInt32 id, const char *format, va_list args) override {
    char text[256];
    // A message longer than 255 characters is cut to fit the buffer and its terminator.
    vsnprintf(text, sizeof(text), format, args);
    Lines.push_back(std::to_string(id) + ":" + text);
  }
  std::vector<std::string> Lines;
};

// The handle is a made-up non-null address, so it must never be dereferenced; keys from here
// differ by glyph index alone.
GlyphRasterKey Key(UInt16 glyph) {
  GlyphRasterKey key;
  key.pFontHandle = reinterpret_cast<GlyphFontHandle *>(UPInt(0x10000));
  key.GlyphIndex = glyph;
  key.Size = 16 * 20;
  return key;
}

struct CacheFixture {
  CacheFixture() {
    hal = Ptr<ReadyHAL>::Adopt(HeapNew<ReadyHAL>(Memory::GetGlobalHeap()));
    cache = HeapNew<GlyphCache>(Memory::GetGlobalHeap(), &log);
  }
  // The body runs before the members are destroyed, so the cache goes while its HAL and log still
  // exist.
  ~CacheFixture() {
    cache->~GlyphCache();
    Memory::Free(cache);
  }
  // A ready cache with params.
  void Ready(const GlyphCacheParams &params) {
    // The HAL must be ready before Initialize(), or no textures are made. With the parameters
    // stored first, Initialize() builds the wanted geometry at once instead of a default one that
    // SetParams() would then rebuild.
    hal->SetReady(true);
    cache->SetParams(params);
    cache->Initialize(hal.Get());
  }
  Ptr<ReadyHAL> hal;
  RecordingLog log;
  GlyphCache *cache;
};

GlyphCacheParams Params(UInt32 width, UInt32 height, UInt32 count, UInt32 slotHeight) {
  GlyphCacheParams p;
  p.TextureWidth = width;
  p.TextureHeight = height;
  p.TextureCount = count;
  p.MaxSlotHeight = slotHeight;
  return p;
}

}  // namespace

// Texture sides round up to a power of two, at least 64, but bands divide the requested height:
// 1000 rows give 1024-high textures and 1000 / 48 = 20 bands, where 1024 would give 21. The
// texture count stops at 32, so asking for 40 gives 32 x (64 / 32) = 64 bands.
TEST(GlyphCache, ParamsGiveTextureGeometry) {
  struct Case {
    const char *Name;
    GlyphCacheParams Params;
    // Band is the height the packer really uses and StoredSlotHeight what GetParams() returns
    // afterwards. They differ where there are no bands: with count 0 the first is 0 and the second
    // stays 48.
    UInt32 Width, Height, Count, Band, TotalBands, StoredSlotHeight;
  };
  const Case cases[] = {
      {"defaults", GlyphCacheParams(), 1024, 1024, 1, 48, 21, 48},
      {"1000 wide uses 1024-wide textures", Params(1000, 1000, 1, 48), 1024, 1024, 1, 48, 20, 48},
      {"10 makes 64", Params(10, 10, 1, 48), 64, 64, 1, 10, 1, 10},
      {"count 40 makes 32", Params(64, 64, 40, 32), 64, 64, 32, 32, 64, 32},
      {"count 0 makes none", Params(1024, 1024, 0, 48), 1024, 1024, 0, 0, 0, 48},
      {"band 0 becomes 1", Params(64, 64, 1, 0), 64, 64, 1, 1, 64, 1},
      {"band above height becomes height", Params(100, 100, 1, 200), 128, 128, 1, 100, 1, 100},
      {"height 0 keeps band 1", Params(64, 0, 1, 48), 64, 64, 1, 0, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    CacheFixture f;
    f.Ready(c.Params);
    EXPECT_EQ(f.cache->GetTextureWidth(), c.Width);
    EXPECT_EQ(f.cache->GetTextureHeight(), c.Height);
    EXPECT_EQ(f.cache->GetTextureCount(), c.Count);
    EXPECT_EQ(f.cache->GetRasterLimitHeight(), c.Band);
    EXPECT_EQ(f.cache->GetPacker().GetTotalBands(), c.TotalBands);
    EXPECT_EQ(f.cache->GetParams().MaxSlotHeight, c.StoredSlotHeight);
    EXPECT_FLOAT_EQ(f.cache->GetInvTextureWidth(), 1.0f / float(c.Width));
    EXPECT_EQ(f.cache->GetTextureManager(), &f.hal->Manager);
  }
}

TEST(GlyphCache, SetParamsBeforeTheHALIsReadyOnlyStores) {
  CacheFixture f;
  f.cache->Initialize(f.hal.Get());  // not ready
  f.cache->SetParams(Params(256, 256, 2, 32));
  EXPECT_EQ(f.cache->GetTextureCount(), 0u);
  EXPECT_EQ(f.cache->AddGlyph(Key(1), 10, 10), nullptr);
  EXPECT_EQ(f.cache->GetLastError(), GlyphCache::kError_NoTextures);

  f.hal->SetReady(true);
  f.cache->Initialize(f.hal.Get());
  EXPECT_EQ(f.cache->GetTextureCount(), 2u);
  EXPECT_EQ(f.cache->GetTextureWidth(), 256u);
  FakeUser user(f.cache, 0);
  ASSERT_NE(f.cache->AddGlyph(Key(1), 10, 10), nullptr);
  // Links the user to the slot, so that the rebuild below has a user to clear.
  EXPECT_NE(user.Draw(Key(1)), nullptr);

  // Once ready, SetParams rebuilds and empties the cache.
  f.cache->SetParams(Params(512, 512, 1, 32));
  EXPECT_EQ(f.cache->GetTextureWidth(), 512u);
  // The rebuild has to tell the user once and take it off its list, or it would keep links into
  // slots that are gone.
  EXPECT_EQ(user.Clears, 1);
  EXPECT_EQ(user.LinkCount(), 0u);
  EXPECT_EQ(user.CacheFlags, 0u);
  EXPECT_EQ(user.Draw(Key(1)), nullptr);
  EXPECT_TRUE(f.cache->GetPacker().CheckInvariants(nullptr));
}

// The limits are inclusive: 64 x 32 fits a 64-wide texture with 32-high bands, while 33 rows or 65
// columns do not. A requested width of 60 gives a 64-wide texture, yet the packer hands out only
// 60 columns, so 61 is refused.
TEST(GlyphCache, AddGlyphErrors) {
  struct Case {
    const char *Name;
    GlyphCacheParams Params;
    UInt32 W, H;
    UInt32 Error;
  };
  const Case cases[] = {
      {"fits", Params(64, 64, 1, 32), 64, 32, GlyphCache::kError_None},
      {"no textures", Params(64, 64, 0, 32), 4, 4, GlyphCache::kError_NoTextures},
      {"taller than a band", Params(64, 64, 1, 32), 4, 33, GlyphCache::kError_TooBig},
      {"wider than the texture", Params(64, 64, 1, 32), 65, 4, GlyphCache::kError_TooBig},
      {"wider than the packer's columns", Params(60, 64, 1, 32), 61, 4, GlyphCache::kError_TooBig},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    CacheFixture f;
    f.Ready(c.Params);
    GlyphNode *node = f.cache->AddGlyph(Key(1), c.W, c.H);
    EXPECT_EQ(node != nullptr, c.Error == GlyphCache::kError_None);
    EXPECT_EQ(f.cache->GetLastError(), c.Error);
    // These refusals stay silent; the warning is for a full cache.
    EXPECT_TRUE(f.log.Lines.empty());
  }
}

TEST(GlyphCache, FindLinksAUserOnceAndListsItAsDrawn) {
  CacheFixture f;
  f.Ready(Params(64, 64, 1, 32));
  FakeUser a(f.cache, 0), b(f.cache, 0);
  GlyphNode *node = f.cache->AddGlyph(Key(1), 10, 10);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(a.Draw(Key(2)), nullptr);  // a miss links nothing
  EXPECT_EQ(a.LinkCount(), 0u);
  EXPECT_EQ(a.CacheFlags, 0u);
  EXPECT_EQ(a.Draw(Key(1)), node);
  EXPECT_EQ(a.Draw(Key(1)), node);  // the slot's latest user already
  EXPECT_EQ(a.LinkCount(), 1u);
  EXPECT_EQ(b.Draw(Key(1)), node);
  // One pin for each user's single link; the repeated draw by a added none.
  EXPECT_EQ(node->pSlot->Pins, 2u);
  EXPECT_EQ(a.CacheFlags, GlyphCacheUser::kInDrawnList);
  EXPECT_EQ(a.pCacheNext, &b);
  EXPECT_EQ(b.pCachePrev, &a);

  // ClearGlyphs takes the pins back and empties the lists.
  f.cache->ClearGlyphs();
  EXPECT_EQ(a.CacheFlags | b.CacheFlags, 0u);
  EXPECT_EQ(a.LinkCount() + b.LinkCount(), 0u);
  EXPECT_EQ(f.cache->GetPacker().GetKeyCount(), 0u);
  EXPECT_EQ(f.cache->GetPacker().GetSlotCount(), 0u);
  EXPECT_EQ(f.cache->GetTextureCount(), 1u);  // textures stay
  EXPECT_TRUE(f.cache->GetPacker().CheckInvariants(nullptr));
}

// One band of one 64 x 32 texture: a full-width glyph fills it, so a new
// glyph needs that slot evicted.
TEST(GlyphCache, FullCacheEvictsOnlyWhatNoUserNeeds) {
  // The fields combine: a holder blocks eviction by a pin it still has, by built meshes while it
  // is in the drawn list, or by a pending fence when waiting is off.
  struct Case {
    const char *Name;
    bool Drawn;        // the holder is in the drawn list
    bool Unpinned;     // its frame is done: its pins went with the fence
    UInt32 MeshState;  // the holder's
    bool Fenced;       // that fence is pending
    bool Wait;         // WaitForFences
    bool Placed;
  };
  const Case cases[] = {
      {"done and passed", false, true, 0, false, true, true},
      {"drawn, meshes not built", true, false, 0, false, true, true},
      {"drawn, meshes built keep their pins", true, false, 4, false, true, false},
      {"drawn last frame, meshes built are pinned again", true, true, 4, false, true, false},
      {"drawn last frame, meshes not built", true, true, 0, false, true, true},
      {"fenced, waiting", false, true, 0, true, true, true},
      {"fenced, not waiting", false, true, 0, true, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    CacheFixture f;
    FakeFenceManager fences;
    GlyphCacheParams p = Params(64, 32, 1, 32);
    p.WaitForFences = c.Wait;
    f.Ready(p);
    FakeUser holder(f.cache, c.MeshState);
    ASSERT_NE(f.cache->AddGlyph(Key(1), 64, 32), nullptr);
    ASSERT_NE(holder.Draw(Key(1)), nullptr);
    Fence *frame = fences.InsertFence();
    ASSERT_NE(frame, nullptr);
    // Marks every fence as passed; otherwise the frame's fence stays pending.
    if (!c.Fenced) fences.Passed = ~UInt64(0);
    if (c.Unpinned) holder.FrameDone(frame);
    frame->Release();
    // Takes the holder out of the drawn list only. Its link to the slot remains, which is why an
    // eviction still raises Clears to 1.
    if (!c.Drawn) f.cache->Unlink(&holder);

    GlyphNode *node = f.cache->AddGlyph(Key(2), 64, 32);
    EXPECT_EQ(node != nullptr, c.Placed);
    EXPECT_EQ(f.cache->GetLastError(), c.Placed ? GlyphCache::kError_None : GlyphCache::kError_Full);
    FakeUser other(f.cache, 0);
    // The old glyph can be drawn exactly when the new one was refused, as the band has room for
    // just one of them.
    EXPECT_EQ(other.Draw(Key(1)) == nullptr, c.Placed);
    EXPECT_EQ(holder.Clears, c.Placed ? 1 : 0);
    if (c.Placed) {
      EXPECT_EQ(holder.CacheFlags, 0u);
    }
    // A holder whose meshes are built stays pinned in the pinned list.
    if (c.MeshState >= GlyphCache::kMeshStateKeepsPins) {
      EXPECT_EQ(holder.CacheFlags, GlyphCacheUser::kInPinnedList);
    }
    EXPECT_TRUE(f.cache->GetPacker().CheckInvariants(nullptr));
    // The users are declared after the fixture and so die before the cache; this takes back their
    // links and pins while they still exist.
    f.cache->ClearGlyphs();
  }
}

TEST(GlyphCache, FullCacheWarnsOnce) {
  CacheFixture f;
  f.Ready(Params(64, 32, 1, 32));
  FakeUser holder(f.cache, GlyphCache::kMeshStateKeepsPins);
  ASSERT_NE(f.cache->AddGlyph(Key(1), 64, 32), nullptr);
  ASSERT_NE(holder.Draw(Key(1)), nullptr);
  EXPECT_EQ(f.cache->AddGlyph(Key(2), 64, 32), nullptr);
  EXPECT_EQ(f.cache->AddGlyph(Key(3), 64, 32), nullptr);
  f.cache->ClearGlyphs();
  // Fills the cache a second time: the error is reported again, but ClearGlyphs() does not re-arm
  // the warning.
  ASSERT_NE(f.cache->AddGlyph(Key(1), 64, 32), nullptr);
  ASSERT_NE(holder.Draw(Key(1)), nullptr);
  EXPECT_EQ(f.cache->AddGlyph(Key(2), 64, 32), nullptr);
  EXPECT_EQ(f.cache->GetLastError(), GlyphCache::kError_Full);
  EXPECT_EQ(f.log.Lines,
            std::vector<std::string>{std::to_string(GlyphCache::kLogId) + ":Warning: Increase raster glyph cache "
                                                                          "capacity - see GlyphCacheParams"});
  f.cache->ClearGlyphs();
}
