#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "render/HALBase.h"
#include "render/TextureBase.h"
#include "render/text/GlyphCache.h"
#include "tests/render/text/GlyphCacheDoubles.h"

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

// Stands for a font face: the link dies with it.
struct Face {
  FontCacheLink Link;
};

GlyphRasterKey KeyOf(GlyphFontHandle *font, UInt16 glyph) {
  GlyphRasterKey key;
  key.pFontHandle = font;
  key.GlyphIndex = glyph;
  return key;
}

struct FontFixture {
  FontFixture() {
    hal = Ptr<ReadyHAL>::Adopt(new ReadyHAL);
    hal->SetReady(true);
    cache.reset(new GlyphCache(nullptr, Memory::GetGlobalHeap()));
    GlyphCacheParams p;
    p.TextureWidth = 256;
    p.TextureHeight = 256;
    cache->SetParams(p);
    cache->Initialize(hal.Get());
  }
  Ptr<ReadyHAL> hal;
  std::unique_ptr<GlyphCache> cache;
};

}  // namespace

TEST(GlyphFontList, DestroyedFontsLoseTheirGlyphsAtTheNextPurge) {
  FontFixture f;
  auto a = std::make_unique<Face>();
  Face b;
  auto idle = std::make_unique<Face>();  // never draws
  GlyphFontHandle *ha = f.cache->GetFontHandle(&a->Link, a.get());
  GlyphFontHandle *hb = f.cache->GetFontHandle(&b.Link, &b);
  ASSERT_NE(ha, nullptr);
  ASSERT_NE(hb, nullptr);
  EXPECT_NE(ha, hb);
  EXPECT_EQ(f.cache->GetFontHandle(&a->Link, a.get()), ha);
  EXPECT_EQ(ha->pFont, a.get());
  GlyphFontList *list = f.cache->GetFontList();
  EXPECT_EQ(list->GetInUseCount(), 2u);
  EXPECT_EQ(a->Link.pOwner.load(), list);

  // Band-tall glyphs: each fills a slot of its own (slots are evicted whole).
  ASSERT_NE(f.cache->AddGlyph(KeyOf(ha, 1), 10, 48), nullptr);
  ASSERT_NE(f.cache->AddGlyph(KeyOf(hb, 1), 10, 48), nullptr);
  // Meshes not built yet: the purge may take the slot; built ones keep
  // theirs pinned.
  FakeUser user(f.cache.get(), 0);
  FakeUser built(f.cache.get(), GlyphCache::kMeshStateKeepsPins);
  ASSERT_NE(user.Draw(KeyOf(ha, 1)), nullptr);
  ASSERT_NE(built.Draw(KeyOf(hb, 1)), nullptr);

  // The face dies while its glyph is on screen: only its handle moves.
  a.reset();
  idle.reset();
  EXPECT_EQ(list->GetInUseCount(), 1u);
  EXPECT_EQ(list->GetPurgeCount(), 1u);
  EXPECT_EQ(ha->pFont, nullptr);
  EXPECT_EQ(f.cache->GetPacker().GetKeyCount(), 2u);

  f.cache->PurgeDestroyedFonts();
  EXPECT_EQ(list->GetPurgeCount(), 0u);
  EXPECT_EQ(f.cache->GetPacker().GetKeyCount(), 1u);
  EXPECT_EQ(user.Clears, 1);
  EXPECT_EQ(built.Clears, 0);
  EXPECT_NE(built.Draw(KeyOf(hb, 1)), nullptr);
  EXPECT_TRUE(f.cache->GetPacker().CheckInvariants(nullptr));
  f.cache->ClearGlyphs();
}

TEST(GlyphFontList, ClearCacheUnlinksLiveFaces) {
  FontFixture f;
  Face face;
  ASSERT_NE(f.cache->GetFontHandle(&face.Link, &face), nullptr);
  f.cache->ClearCache();
  EXPECT_EQ(face.Link.pOwner.load(), nullptr);
  EXPECT_EQ(face.Link.pHandle, nullptr);
  EXPECT_EQ(f.cache->GetFontList(), nullptr);
  EXPECT_EQ(f.cache->GetFontHandle(&face.Link, &face), nullptr);  // no HAL any more

  // A new HAL set-up links it afresh.
  f.cache->Initialize(f.hal.Get());
  GlyphFontHandle *handle = f.cache->GetFontHandle(&face.Link, &face);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(face.Link.pOwner.load(), f.cache->GetFontList());
}

TEST(GlyphFontList, FaceOfAnotherCacheGetsNoHandle) {
  FontFixture f, g;
  Face face;
  ASSERT_NE(f.cache->GetFontHandle(&face.Link, &face), nullptr);
  EXPECT_EQ(g.cache->GetFontHandle(&face.Link, &face), nullptr);
}

TEST(GlyphFontList, NoFontsBeforeTheHALIsReady) {
  GlyphCache cache(nullptr, Memory::GetGlobalHeap());
  Face face;
  EXPECT_EQ(cache.GetFontHandle(&face.Link, &face), nullptr);
  cache.PurgeDestroyedFonts();
  EXPECT_EQ(face.Link.pOwner.load(), nullptr);
}

// Faces die on another thread while the render thread purges and links:
// every handle is purged exactly once and nothing is touched after a face
// has gone (the sanitizer checks that).
TEST(GlyphFontList, FacesDyingOnAnotherThread) {
  FontFixture f;
  constexpr int kFaces = 300;
  std::vector<Face *> faces;
  for (int i = 0; i < kFaces; ++i) {
    faces.push_back(new Face);
    ASSERT_NE(f.cache->GetFontHandle(&faces[i]->Link, faces[i]), nullptr);
  }
  std::atomic<bool> go{false};
  std::thread killer([&] {
    while (!go.load()) {
    }
    for (Face *face : faces) delete face;
  });
  go = true;
  Face survivor;
  for (int i = 0; i < 2000; ++i) {
    f.cache->PurgeDestroyedFonts();
    if (i == 1000) ASSERT_NE(f.cache->GetFontHandle(&survivor.Link, &survivor), nullptr);
  }
  killer.join();
  f.cache->PurgeDestroyedFonts();
  GlyphFontList *list = f.cache->GetFontList();
  EXPECT_EQ(list->GetPurgeCount(), 0u);
  EXPECT_EQ(list->GetInUseCount(), 1u);
  // Also with the cache clearing while faces die.
  std::vector<Face *> more;
  for (int i = 0; i < kFaces; ++i) {
    more.push_back(new Face);
    ASSERT_NE(f.cache->GetFontHandle(&more[i]->Link, more[i]), nullptr);
  }
  std::thread killer2([&] {
    for (Face *face : more) delete face;
  });
  f.cache->ClearCache();
  killer2.join();
  EXPECT_EQ(survivor.Link.pOwner.load(), nullptr);
}
