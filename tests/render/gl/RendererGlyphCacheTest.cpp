// The renderer's glyph cache on the GL HAL: made with the HAL from the
// given settings, cleared and made again across a context reset, cleared
// at HAL shutdown, purged of destroyed fonts at each frame start, and gone
// from the HAL's frame-end hook with the renderer.
#include <gtest/gtest.h>

#include "render/front/Renderer.h"
#include "tests/render/gl/HALFixture.h"

namespace Ambrel {
namespace Render {
namespace GL {
namespace {

class GlRendererGlyphCacheTest : public HALFixture {
 protected:
  void TearDown() override {
    mRenderer = nullptr;
    HALFixture::TearDown();
  }
  bool MakeRenderer() {
    if (!InitHAL()) return false;
    GlyphCacheParams params;
    params.TextureWidth = 512;
    params.TextureHeight = 256;
    params.TextureCount = 2;
    mRenderer = Ptr<Renderer>::Adopt(HeapNew<Renderer>(Memory::GetGlobalHeap(), mHal, nullptr, params));
    return mRenderer != nullptr;
  }
  GlyphNode* AddGlyph() {
    GlyphRasterKey key;
    key.pFontHandle = reinterpret_cast<GlyphFontHandle*>(UPInt(0x10000));
    return mRenderer->GetGlyphCache()->AddGlyph(key, 10, 10);
  }
  Ptr<Renderer> mRenderer;
};

struct Face {
  FontCacheLink Link;
};

TEST_F(GlRendererGlyphCacheTest, CacheFollowsTheHAL) {
  ASSERT_TRUE(MakeRenderer());
  GlyphCache* cache = mRenderer->GetGlyphCache();
  EXPECT_EQ(cache->GetParams().TextureWidth, 512u);
  EXPECT_EQ(cache->GetTextureCount(), 2u);
  EXPECT_EQ(cache->GetTextureImage(1)->GetSize(), SizeU(512, 256));
  EXPECT_EQ(cache->GetUpdateMethod(), UInt32(kGlyphUpdate_Staging));
  EXPECT_EQ(mHal->GetFrameEndHook()->pListener, cache);
  // Its fills are the renderer's.
  ASSERT_NE(cache->GetFill(4, 1), nullptr);
  DrawFillDesc desc;
  desc.Kind = kFill_GlyphText;
  desc.Sampler = GlyphCache::kGlyphSampler;
  desc.pTexture0 = cache->GetFill(4, 1)->GetTexture(0);
  desc.pFormat = &kGlyphVertexFormat;
  PrimitiveFill* shared = mRenderer->GetFillRegistry().CreateFill(desc);
  EXPECT_EQ(shared, cache->GetFill(4, 1));
  shared->Release();

  // A context reset empties the cache and makes its textures again.
  ASSERT_NE(AddGlyph(), nullptr);
  ASSERT_TRUE(mHal->ResetContext());
  EXPECT_EQ(cache->GetPacker().GetKeyCount(), 0u);
  EXPECT_EQ(cache->GetTextureCount(), 2u);
  EXPECT_EQ(cache->GetTextureRecord(0).Valid, 1);
  EXPECT_NE(cache->GetFontList(), nullptr);
  EXPECT_EQ(mHal->GetFrameEndHook()->pListener, cache);

  // A shut-down HAL leaves no textures and no listener.
  ASSERT_TRUE(mHal->ShutdownHAL());
  EXPECT_EQ(cache->GetTextureCount(), 0u);
  EXPECT_EQ(cache->GetTextureRecord(0).Valid, 0);
  EXPECT_EQ(mHal->GetFrameEndHook()->pListener, nullptr);
  EXPECT_EQ(AddGlyph(), nullptr);
  EXPECT_EQ(cache->GetLastError(), UInt32(GlyphCache::kError_NoTextures));
}

TEST_F(GlRendererGlyphCacheTest, FrameStartPurgesDestroyedFonts) {
  ASSERT_TRUE(MakeRenderer());
  GlyphCache* cache = mRenderer->GetGlyphCache();
  Face* face = new Face;
  GlyphFontHandle* handle = cache->GetFontHandle(&face->Link, face);
  ASSERT_NE(handle, nullptr);
  GlyphRasterKey key;
  key.pFontHandle = handle;
  ASSERT_NE(cache->AddGlyph(key, 10, 10), nullptr);
  delete face;
  EXPECT_EQ(cache->GetFontList()->GetPurgeCount(), 1u);
  ASSERT_TRUE(mRenderer->BeginFrame());
  EXPECT_EQ(cache->GetFontList()->GetPurgeCount(), 0u);
  EXPECT_EQ(cache->GetPacker().GetKeyCount(), 0u);
  EXPECT_TRUE(mRenderer->EndFrame());
}

TEST_F(GlRendererGlyphCacheTest, HookForgetsTheCacheWithTheRenderer) {
  ASSERT_TRUE(MakeRenderer());
  Face face;
  ASSERT_NE(mRenderer->GetGlyphCache()->GetFontHandle(&face.Link, &face), nullptr);
  mHal->GetFrameEndHook()->Flags |= kFrameEnd_GlyphTextures;
  mRenderer = nullptr;
  EXPECT_EQ(mHal->GetFrameEndHook()->pListener, nullptr);
  EXPECT_EQ(mHal->GetFrameEndHook()->Flags, 0u);
  EXPECT_EQ(face.Link.pOwner.load(), nullptr);  // the face may outlive the cache
  // A frame of the HAL alone runs no listener.
  ASSERT_TRUE(mHal->BeginFrame());
  EXPECT_TRUE(mHal->EndFrame());
}

}  // namespace
}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
