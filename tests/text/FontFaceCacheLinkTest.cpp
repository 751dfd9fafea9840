// A font face's embedded glyph cache link: destroying the face, on any
// thread, hands its glyphs to the cache's next purge.
#include <gtest/gtest.h>

#include <thread>

#include "tests/render/text/GlyphCacheFixture.h"
#include "text/FontFace.h"

using namespace Ambrel;
using namespace Ambrel::Vyx;

TEST(FontFaceCacheLink, DyingFaceDetachesFromTheGlyphCache) {
  Render::Test::CacheFixture f;
  for (bool otherThread : {false, true}) {
    SCOPED_TRACE(otherThread);
    SwfFontFace* face = new SwfFontFace("Linked", 0);
    Render::GlyphFontHandle* handle = f.cache->GetFontHandle(&face->CacheLink, face);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->pFont, face);
    Render::GlyphRasterKey key;
    key.pFontHandle = handle;
    ASSERT_NE(f.cache->AddGlyph(key, 10, 10), nullptr);
    if (otherThread)
      std::thread([face] { face->Release(); }).join();
    else
      face->Release();
    EXPECT_EQ(f.cache->GetFontList()->GetPurgeCount(), 1u);
    EXPECT_EQ(f.cache->GetFontList()->GetInUseCount(), 0u);
    f.cache->PurgeDestroyedFonts();
    EXPECT_EQ(f.cache->GetFontList()->GetPurgeCount(), 0u);
    EXPECT_EQ(f.cache->GetPacker().GetKeyCount(), 0u);
  }
  // A face that never drew glyphs has nothing to detach.
  SwfFontFace* idle = new SwfFontFace("Idle", 0);
  idle->Release();
  EXPECT_EQ(f.cache->GetFontList()->GetPurgeCount(), 0u);
}
