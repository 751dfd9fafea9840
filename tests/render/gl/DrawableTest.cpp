// The drawable-image operations of the GL HAL drawn over the fixture's
// framebuffer: their shader types and the pixels they compute.
#include "render/gl/Texture.h"
#include "tests/render/gl/HALFixture.h"

#include <cstring>
#include <vector>

namespace Ambrel {
namespace Render {
namespace GL {
namespace {

// The unit quad over the whole target (rows (2, 0, 0, -1), (0, -2, 0, 1)).
const Matrix2D kQuad(2, 0, 0, -2, -1, 1);

class GlDrawableTest : public HALFixture {
 protected:
  void SetUp() override {
    HALFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(InitHAL());
    mTextures = static_cast<TextureManager*>(mHal->GetTextureManager());
  }
  // A texture of one colour (bytes R, G, B, A), or of an 8-bit alpha.
  Ptr<TextureBase> Solid(UInt32 format, const std::vector<UInt8>& texel, SizeU size = SizeU(2, 2)) {
    Ptr<RawImage> image = Ptr<RawImage>::Adopt(RawImage::Create(format, 1, size, 0));
    EXPECT_TRUE(image);
    ImagePlane plane;
    image->GetImageData().GetPlane(0, &plane);
    for (UInt32 y = 0; y < size.Height; ++y)
      for (UInt32 x = 0; x < size.Width; ++x) memcpy(plane.GetRow(y) + x * texel.size(), texel.data(), texel.size());
    Ptr<TextureBase> t = Ptr<TextureBase>::Adopt(mTextures->CreateTexture(format, 1, size, 0, image.Get(), nullptr));
    EXPECT_TRUE(t);
    return t;
  }
  // Opens a display over the fixture with blending off: the operations
  // write what their shaders compute.
  void Open() {
    Begin();
    mGL.Disable(GL_BLEND);
  }
  // The pixel at (x, y) counted from the bottom row, as GL stores it.
  std::vector<int> Raw(SInt32 x, SInt32 y) {
    GLubyte p[4] = {};
    mGL.ReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
  }
  static void ExpectNear(const std::vector<int>& got, const std::vector<int>& want, const char* what) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], 1) << what << " channel " << c;
  }
  UInt32 CurrentType() const {
    const ShaderProgram* p = mHal->GetBinder().GetCurrent();
    return p ? ShaderTables::TypeOfIndex(p->ProgramIndex) : 0;
  }

  TextureManager* mTextures = nullptr;
  const Matrix2D mUnit[3] = {Matrix2D(), Matrix2D(), Matrix2D()};
};

TEST_F(GlDrawableTest, PaletteMapLooksUpTheGivenChannelsOnly) {
  // 4 x 4 texels of distinct opaque colours, each 16 x 16 pixels on screen.
  std::vector<UInt8> bytes;
  for (UInt32 k = 0; k < 16; ++k) {
    const UInt8 texel[4] = {UInt8(k * 16), UInt8(255 - k * 8), UInt8(k * 5 + 3), 255};
    bytes.insert(bytes.end(), texel, texel + 4);
  }
  Ptr<RawImage> image = Ptr<RawImage>::Adopt(RawImage::Create(ImageFormat::R8G8B8A8, 1, SizeU(4, 4), 0));
  ImagePlane plane;
  image->GetImageData().GetPlane(0, &plane);
  for (UInt32 y = 0; y < 4; ++y) memcpy(plane.GetRow(y), &bytes[y * 16], 16);
  Ptr<TextureBase> source =
      Ptr<TextureBase>::Adopt(mTextures->CreateTexture(ImageFormat::R8G8B8A8, 1, SizeU(4, 4), 0, image.Get(), nullptr));
  ASSERT_TRUE(source);

  // Palettes hold words whose bytes are R, G, B, A: red maps i to
  // 255 - i in red, blue maps i to i in green.
  std::vector<UInt32> palettes(4 * 256, 0);
  for (UInt32 i = 0; i < 256; ++i) {
    palettes[i] = 255 - i;
    palettes[512 + i] = i << 8;
  }
  struct Case {
    UInt32 mask;
  } cases[] = {{0}, {0x1}, {0x4}, {0x5}};
  for (const Case& c : cases) {
    Open();
    TextureBase* sources[1] = {source.Get()};
    mHal->DrawablePaletteMap(sources, mUnit, kQuad, c.mask, palettes.data());
    EXPECT_EQ(CurrentType(), UInt32(ShaderType::PaletteMap));
    for (UInt32 k = 0; k < 16; ++k) {
      const UInt8* t = &bytes[k * 4];
      std::vector<int> want = {t[0], t[1], t[2], t[3]};
      if (c.mask & 0x1) want[0] = 255 - t[0];
      if (c.mask & 0x4) {
        want[1] += t[2];
        want[2] = 0;
      }
      want[1] = Min(want[1], 255);
      // Row 0 of the source lands at the bottom of the target.
      EXPECT_EQ(Raw(SInt32(k % 4) * 16 + 8, SInt32(k / 4) * 16 + 8), want) << "mask " << c.mask << " texel " << k;
    }
    End();
  }
}

TEST_F(GlDrawableTest, CopyPixelsShaderFollowsAlphaBitmapMergeAndOpaqueDestination) {
  Ptr<TextureBase> dest = Solid(ImageFormat::R8G8B8A8, {0, 0, 255, 255});
  Ptr<TextureBase> src = Solid(ImageFormat::R8G8B8A8, {255, 0, 0, 128});
  Ptr<TextureBase> alpha = Solid(ImageFormat::A8, {255});
  struct Case {
    bool alphaBitmap, merge, opaque;
    UInt32 type;
    std::vector<int> pixel;
  } cases[] = {
      {true, false, true, 0xC005, {128, 0, 127, 255}},
      {true, true, false, 0xC006, {128, 0, 127, 255}},
      {true, false, false, 0xC004, {255, 0, 0, 128}},
      {false, false, true, 0xC001, {128, 0, 127, 255}},
      {false, true, false, 0xC002, {128, 0, 127, 255}},
      {false, false, false, 0xC000, {255, 0, 0, 128}},
  };
  for (const Case& c : cases) {
    Open();
    TextureBase* sources[3] = {dest.Get(), src.Get(), c.alphaBitmap ? alpha.Get() : nullptr};
    mHal->DrawableCopyPixels(sources, mUnit, kQuad, c.merge, c.opaque);
    EXPECT_EQ(CurrentType(), c.type) << std::hex << c.type;
    ExpectNear(Raw(20, 20), c.pixel, "copyPixels");
    End();
  }
}

TEST_F(GlDrawableTest, CopyChannelMovesOneSourceChannelIntoTheDestination) {
  Ptr<TextureBase> dest = Solid(ImageFormat::R8G8B8A8, {10, 20, 30, 255});
  Ptr<TextureBase> src = Solid(ImageFormat::R8G8B8A8, {200, 150, 100, 255});
  // Source red into destination green: the destination keeps its other
  // channels, 1.0 at destination channel x 4 + source channel.
  float matrices[32] = {};
  for (int ch : {0, 2, 3}) matrices[ch * 4 + ch] = 1.0f;
  matrices[16 + 1 * 4 + 0] = 1.0f;
  Open();
  TextureBase* sources[2] = {dest.Get(), src.Get()};
  mHal->DrawableCopyChannel(sources, mUnit, matrices);
  EXPECT_EQ(CurrentType(), UInt32(ShaderType::Merge));
  ExpectNear(Raw(5, 60), {10, 200, 30, 255}, "copyChannel");
  End();
}

TEST_F(GlDrawableTest, CompareGivesDifferencesOrWhiteWithTheAlphaDifference) {
  struct Case {
    std::vector<UInt8> a, b;
    std::vector<int> pixel;
  } cases[] = {
      {{100, 50, 20, 255}, {40, 60, 20, 255}, {60, 246, 0, 255}},
      {{100, 50, 20, 200}, {100, 50, 20, 120}, {255, 255, 255, 80}},
      // A whole channel's difference is 255, not 0; equal pixels give
      // opaque black.
      {{255, 128, 64, 255}, {0, 0, 0, 255}, {255, 128, 64, 255}},
      {{90, 80, 70, 60}, {90, 80, 70, 60}, {0, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    Ptr<TextureBase> a = Solid(ImageFormat::R8G8B8A8, c.a);
    Ptr<TextureBase> b = Solid(ImageFormat::R8G8B8A8, c.b);
    Open();
    TextureBase* sources[2] = {a.Get(), b.Get()};
    mHal->DrawableCompare(sources, mUnit);
    EXPECT_EQ(CurrentType(), UInt32(ShaderType::Compare));
    ExpectNear(Raw(30, 30), c.pixel, "compare");
    End();
  }
}

TEST_F(GlDrawableTest, CxformAndCopybackDrawTheirSource) {
  Ptr<TextureBase> src = Solid(ImageFormat::R8G8B8A8, {200, 100, 50, 255});
  Open();
  TextureBase* sources[1] = {src.Get()};
  Cxform cx;
  cx.M[Cxform::kMult][0] = 0.5f;
  cx.M[Cxform::kAdd][1] = 0.2f;
  mHal->DrawableCxform(sources, mUnit, cx);
  EXPECT_EQ(CurrentType(), UInt32(ShaderType::Texture + ShaderType::Cxform));
  ExpectNear(Raw(33, 2), {100, 151, 50, 255}, "cxform");
  End();

  // Copyback takes its matrices as given: here the left half only.
  Open();
  mHal->DrawableCopyback(src.Get(), Matrix2D(1, 0, 0, 2, -1, -1), Matrix2D());
  EXPECT_EQ(CurrentType(), UInt32(ShaderType::Texture));
  ExpectNear(Raw(10, 40), {200, 100, 50, 255}, "copyback");
  ExpectNear(Raw(50, 40), {0, 0, 255, 255}, "right of the copy");
  End();
}

}  // namespace
}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
