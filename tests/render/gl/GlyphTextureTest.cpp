// Glyph textures on the GL device: A8 textures updated by rectangles from
// the staging image, uploaded by the HAL's frame-end hook before a glyph
// quad draws from them, read back through the framebuffer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/text/GlyphCache.h"
#include "tests/render/gl/HALFixture.h"

namespace Ambrel {
namespace Render {
namespace GL {
namespace {

class GlGlyphTextureTest : public HALFixture {
 protected:
  void TearDown() override {
    delete mCache;
    mCache = nullptr;
    HALFixture::TearDown();
  }
  // A cache of one kWidth x kHeight glyph texture over the GL HAL.
  bool InitCache(UInt32 stagingWidth, UInt32 stagingHeight) {
    if (!InitHAL()) return false;
    mCache = new GlyphCache(nullptr, Memory::GetGlobalHeap());
    GlyphCacheParams p;
    p.TextureWidth = kWidth;
    p.TextureHeight = kHeight;
    p.MaxSlotHeight = 32;
    p.UpdateImageWidth = stagingWidth;
    p.UpdateImageHeight = stagingHeight;
    mCache->SetParams(p);
    mCache->Initialize(mHal, &mFills);
    mExpected.assign(kWidth * kHeight, 0);
    return mCache->GetTextureCount() == 1;
  }
  // Adds a w x h glyph with a pattern of its own and writes it.
  GlyphNode* AddGlyph(UInt16 glyph, UInt32 w, UInt32 h) {
    GlyphRasterKey key;
    key.pFontHandle = reinterpret_cast<GlyphFontHandle*>(UPInt(0x10000));
    key.GlyphIndex = glyph;
    GlyphNode* node = mCache->AddGlyph(key, w, h);
    if (!node) return nullptr;
    UInt8* image = mCache->PrepareGlyphImage(w, h);
    if (!image) return nullptr;
    for (UInt32 y = 0; y < h; ++y)
      for (UInt32 x = 0; x < w; ++x) {
        const UInt8 texel = UInt8(40 + glyph * 50 + x * 3 + y * 2);
        image[y * mCache->GetGlyphImagePitch() + x] = texel;
        mExpected[(node->Y + y) * kWidth + node->X + x] = texel;
      }
    EXPECT_TRUE(mCache->UpdateTexture(node));
    return node;
  }
  // One white glyph quad over the whole framebuffer, texel for pixel.
  Primitive* TextureQuad() {
    const VertexFormat *single, *batch, *instanced;
    mHal->MapVertexFormat(kFill_GlyphText, &kGlyphVertexFormat, &single, &batch, &instanced, 0);
    EXPECT_NE(single, nullptr);
    if (!single) return nullptr;
    const float w = float(kWidth), h = float(kHeight);
    const GlyphVertex src[4] = {
        {0, 0, 0xFFFFFFFFu, 0, 0}, {w, 0, 0xFFFFFFFFu, 1, 0}, {w, h, 0xFFFFFFFFu, 1, 1}, {0, h, 0xFFFFFFFFu, 0, 1}};
    Mesh* mesh = nullptr;
    UInt8* vertices = nullptr;
    Render::MeshCacheItem* item =
        CacheVertices(kGlyphVertexFormat, single, src, 4, {0, 1, 2, 2, 3, 0}, &mesh, &vertices);
    if (!item) return nullptr;
    mHal->GetGLMeshCache().UnlockBuffers();
    Ptr<Primitive> prim = Ptr<Primitive>::Adopt(HeapNew<Primitive>(Memory::GetGlobalHeap(), mCache->GetFill(4, 0)));
    mPrimitives.push_back(prim);
    prim->InsertInstance(0, MatrixPool::CreateHandle2D(mPool, Matrix2D()), mesh);
    prim->AddItem(item, kBatch_Single, single, 0, 1);
    prim->SetHasMeshes(true);
    return prim.Get();
  }
  // Pixels whose red channel (the texel's coverage of white over blue)
  // is more than 1 off the texel written there.
  UInt32 CountWrongPixels() const {
    UInt32 wrong = 0;
    for (SInt32 y = 0; y < kHeight; ++y)
      for (SInt32 x = 0; x < kWidth; ++x) {
        const int got = ReadPixel(x, y).R, want = mExpected[y * kWidth + x];
        if (got < want - 1 || got > want + 1) ++wrong;
      }
    return wrong;
  }

  DrawFillRegistry mFills{Memory::GetGlobalHeap()};
  GlyphCache* mCache = nullptr;
  std::vector<UInt8> mExpected;  // the texture's texels
};

TEST_F(GlGlyphTextureTest, StagedGlyphsAreUploadedBeforeTheirQuadDraws) {
  ASSERT_TRUE(InitCache(256, 512));
  EXPECT_EQ(mCache->GetUpdateMethod(), UInt32(kGlyphUpdate_Staging));
  ASSERT_NE(mCache->GetFill(4, 0), nullptr);
  EXPECT_EQ(mCache->GetFill(4, 0)->GetTexture(0)->GetFormat(), UInt32(ImageFormat::A8));
  for (UInt16 g = 0; g < 3; ++g) ASSERT_NE(AddGlyph(g, 20, 30), nullptr);
  ASSERT_NE(AddGlyph(3, 30, 20), nullptr);
  EXPECT_EQ(mCache->GetQueuedUpdateCount(), 4u);
  Primitive* quad = TextureQuad();
  ASSERT_NE(quad, nullptr);
  Begin();
  Draw(quad);  // the hook sends the staged rectangles first
  End();
  EXPECT_EQ(mCache->GetQueuedUpdateCount(), 0u);
  EXPECT_EQ(mHal->GetFrameEndHook()->Flags, 0u);
  EXPECT_EQ(CountWrongPixels(), 0u);
  EXPECT_EQ(mGL.GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GlGlyphTextureTest, GlyphLargerThanTheStagingImageStillReachesTheTexture) {
  ASSERT_TRUE(InitCache(32, 32));
  ASSERT_NE(AddGlyph(1, 20, 30), nullptr);
  ASSERT_NE(AddGlyph(2, 40, 20), nullptr);  // wider than the staging image
  ASSERT_NE(AddGlyph(3, 10, 10), nullptr);
  Primitive* quad = TextureQuad();
  ASSERT_NE(quad, nullptr);
  Begin();
  Draw(quad);
  End();
  EXPECT_EQ(CountWrongPixels(), 0u);
  EXPECT_EQ(mGL.GetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
