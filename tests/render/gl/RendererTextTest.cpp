// Text nodes drawn by the renderer front end through the GL HAL: the
// layout's background and border, its glyphs through the glyph cache's
// textures against FreeType's rendering of the same font, and rebuilding
// when the layout changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "render/ImageFormat.h"
#include "render/text/TextLayout.h"
#include "tests/render/gl/RendererFixture.h"
#include "tests/render/text/FreeTypeOutlines.h"
#include "tests/render/text/FreeTypePathFace.h"

namespace Ambrel {
namespace Render {
namespace GL {
namespace {

// A counted face whose glyphs are packed paths, with texture glyphs of
// TextureHeight texels per em when given.
class BoxFace : public FontFaceBase, public Test::PathFace {
 public:
  GlyphFace* GetGlyphFace() override { return this; }
  FontCacheLink* GetCacheLink() override { return &Link; }
  const TextureGlyph* GetTextureGlyph(UInt32 glyph) const override {
    auto it = TextureGlyphs.find(glyph);
    return it == TextureGlyphs.end() ? nullptr : &it->second;
  }
  float GetTextureGlyphHeight() const override { return TextureHeight; }
  FontCacheLink Link;
  std::map<UInt32, TextureGlyph> TextureGlyphs;
  float TextureHeight = 0;
};

constexpr Rgba kBlue = {0, 0, 255, 255};

class RendererTextTest : public RendererFixture {
 protected:
  void SetUp() override {
    RendererFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Twips to pixels, as a movie's root.
    ASSERT_TRUE(NodeRef(mpRoot).SetMatrix(Matrix2D(0.05f, 0, 0, 0.05f, 0, 0)));
    // 'A' fills 0..512 across and -768..0 up at 1024 units per em.
    mFace->AddBox('A', 0, -768, 512, 0);
  }
  static Ptr<TextLayout> Layout(const TextLayout::Builder& b) {
    return Ptr<TextLayout>::Adopt(TextLayout::Create(Memory::GetGlobalHeap(), b));
  }
  // A line of count 24 px glyphs: 12 x 18 pixel boxes, 16 pixels apart,
  // the pen at (10, 30) pixels.
  Ptr<TextLayout> Line(UInt32 color, UInt32 count) {
    TextLayout::Builder b;
    b.mBounds = RectF(0, 0, 4000, 2000);
    b.AddFont(mFace.Get(), 24 * 20.0f);
    b.AddColor(color);
    b.AddPosition(200, 600);
    for (UInt32 i = 0; i < count; ++i) b.AddGlyph('A', 16 * 20.0f, false, false, false);
    return Layout(b);
  }
  ContextEntry* AddText(TextLayout* layout) {
    ContextEntry* e = mCtx.CreateEntry(new (mCtx.GetHeap()) TextNodeData);
    EXPECT_TRUE(TextNodeRef(e).SetLayout(layout));
    ContainerNodeRef p(mpRoot);
    EXPECT_TRUE(p.Insert(p.GetChildCount(), e));
    return e;
  }
  // Counted: the layouts' references keep it past the fixture's context.
  Ptr<BoxFace> mFace = Ptr<BoxFace>::Adopt(new BoxFace());
};

TEST_F(RendererTextTest, BackgroundAndBorderFillTheBounds) {
  TextLayout::Builder b;
  b.mBounds = RectF(0, 0, 400, 200);  // 20 x 10 pixels
  b.AddBackground(0xFFFF0000u, 0xFF0000FFu);
  AddText(Layout(b).Get());
  DrawFrame();
  const struct {
    SInt32 X, Y;
    Rgba Want;
  } cases[] = {{10, 5, kRed},  {3, 3, kRed},   {0, 5, kBlue},   {19, 5, kBlue},
               {10, 0, kBlue}, {10, 9, kBlue}, {25, 5, kWhite}, {10, 12, kWhite}};
  for (const auto& c : cases) EXPECT_EQ(ReadPixel(c.X, c.Y), c.Want) << c.X << ", " << c.Y;
  EXPECT_EQ(mRenderer->GetStats().NodesDrawn, 1u);
}

TEST_F(RendererTextTest, FilteredTextIsFilteredOverItsFrame) {
  TextLayout::Builder b;
  b.mBounds = RectF(200, 200, 1000, 1000);  // 40 x 40 pixels from (10, 10)
  b.AddBackground(0xFFFF0000u, 0);
  ContextEntry* e = AddText(Layout(b).Get());
  Ptr<BlurFilter> blur = Ptr<BlurFilter>::Adopt(new BlurFilter());
  blur->BlurX = blur->BlurY = 6 * 20.0f;
  Ptr<FilterSet> set = Ptr<FilterSet>::Adopt(FilterSet::Create(nullptr, blur.Get()));
  ASSERT_TRUE(set && NodeRef(e).SetFilters(set.Get()));
  DrawFrame();
  EXPECT_EQ(mRenderer->GetStats().FiltersDrawn, 1u);
  ExpectNear(ReadPixel(30, 30), kRed, 2, "centre");
  const Rgba edge = ReadPixel(8, 30);
  EXPECT_TRUE(edge.R == 255 && edge.G > 0 && edge.G < 255) << "the blur spreads past the left edge";
}

TEST_F(RendererTextTest, GlyphsDrawThroughTheGlyphTexturesAndALayoutChangeRebuilds) {
  const Rgba kBlack = {0, 0, 0, 255};
  ContextEntry* e = AddText(Line(0xFF000000u, 2).Get());
  DrawFrame();
  EXPECT_GT(mRenderer->GetStats().MeshesGenerated, 0u);
  const struct {
    SInt32 X, Y;
    Rgba Want;
  } firstCases[] = {{16, 22, kBlack}, {32, 22, kBlack}, {24, 22, kWhite}, {48, 22, kWhite},
                    {4, 22, kWhite},  {16, 34, kWhite}, {16, 8, kWhite}};
  for (const auto& c : firstCases) EXPECT_EQ(ReadPixel(c.X, c.Y), c.Want) << c.X << ", " << c.Y;
  // The same layout again: nothing is made.
  DrawFrame();
  EXPECT_EQ(mRenderer->GetStats().MeshesGenerated, 0u);

  ASSERT_TRUE(TextNodeRef(e).SetLayout(Line(0xFFFF0000u, 3).Get()));
  DrawFrame();
  EXPECT_GT(mRenderer->GetStats().MeshesGenerated, 0u);
  EXPECT_EQ(ReadPixel(16, 22), kRed);
  EXPECT_EQ(ReadPixel(48, 22), kRed);

  // Emptying the glyph cache clears the provider: its glyphs are made and
  // placed again rather than drawn from texels that are gone.
  mRenderer->GetGlyphCache()->ClearGlyphs();
  DrawFrame();
  EXPECT_GT(mRenderer->GetStats().MeshesGenerated, 0u);
  EXPECT_GT(mRenderer->GetGlyphCache()->GetPacker().GetKeyCount(), 0u);
  EXPECT_EQ(ReadPixel(16, 22), kRed);
}

// "Hello" in DejaVu Sans at 24 px drawn on the surface and read back,
// against FreeType's unhinted rendering of each glyph at its pen position
// (the pen's fraction given to FreeType as a shift) composited black over
// white, over the box where either has ink.
class RendererHelloTest : public RendererTextTest {
 protected:
  void SetUp() override {
    RendererTextTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(FT_Init_FreeType(&mLibrary), 0);
    ASSERT_EQ(FT_New_Face(mLibrary, kDejaVuSansPath, 0, &mFtFace), 0) << kDejaVuSansPath;
  }
  void TearDown() override {
    if (mFtFace) FT_Done_Face(mFtFace);
    if (mLibrary) FT_Done_FreeType(mLibrary);
    RendererTextTest::TearDown();
  }
  // Draws text with glyph key flags from pen (x, baseline) in pixels and
  // returns the PSNR in dB against the composite; *boxOut the compared box,
  // *diffOut the drawn and reference values of it.
  double DrawAndCompare(const char* text, float pixels, float penX, float baseline, UInt16 keyFlags, RectF* boxOut,
                        std::string* diffOut) {
    TextLayout::Builder b;
    b.mBounds = RectF(0, 0, kWidth * 20.0f, kHeight * 20.0f);
    b.mParams.GlyphKey.Flags = keyFlags;
    b.AddFont(mFace.Get(), pixels * 20.0f);
    b.AddColor(0xFF000000u);
    b.AddPosition(penX * 20.0f, baseline * 20.0f);
    std::vector<float> pens;
    float pen = penX;
    for (const char* c = text; *c; ++c) {
      EXPECT_TRUE(Render::Test::AddFreeTypeGlyph(mFace.Get(), mFtFace, UInt8(*c))) << *c;
      const float advance = float(mFtFace->glyph->advance.x) * pixels / float(mFtFace->units_per_EM);
      b.AddGlyph(UInt8(*c), advance * 20.0f, false, false, false);
      pens.push_back(pen);
      pen += advance;
    }
    EXPECT_LT(pen, float(kWidth));
    ContainerNodeRef root(mpRoot);
    const UPInt index = root.GetChildCount();
    AddText(Layout(b).Get());
    DrawFrame();

    std::vector<double> reference(size_t(kWidth) * kHeight, 1.0);
    EXPECT_EQ(FT_Set_Pixel_Sizes(mFtFace, 0, FT_UInt(pixels)), 0);
    for (size_t i = 0; i < pens.size(); ++i) {
      const float whole = std::floor(pens[i]);
      FT_Vector shift = {FT_Pos(std::lround((pens[i] - whole) * 64.0f)), 0};
      FT_Set_Transform(mFtFace, nullptr, &shift);
      EXPECT_EQ(FT_Load_Char(mFtFace, FT_ULong(text[i]), FT_LOAD_NO_HINTING | FT_LOAD_RENDER), 0);
      const FT_Bitmap& bitmap = mFtFace->glyph->bitmap;
      const SInt32 left = SInt32(whole) + mFtFace->glyph->bitmap_left;
      const SInt32 top = SInt32(baseline) - mFtFace->glyph->bitmap_top;
      for (SInt32 y = 0; y < SInt32(bitmap.rows); ++y) {
        for (SInt32 x = 0; x < SInt32(bitmap.width); ++x) {
          const SInt32 px = left + x, py = top + y;
          if (px >= 0 && py >= 0 && px < kWidth && py < kHeight)
            reference[size_t(py) * kWidth + px] *= 1.0 - bitmap.buffer[y * bitmap.pitch + x] / 255.0;
        }
      }
    }
    FT_Set_Transform(mFtFace, nullptr, nullptr);

    std::vector<int> drawn(size_t(kWidth) * kHeight);
    SInt32 x1 = kWidth, y1 = kHeight, x2 = 0, y2 = 0;
    for (SInt32 y = 0; y < kHeight; ++y) {
      for (SInt32 x = 0; x < kWidth; ++x) {
        const Rgba c = ReadPixel(x, y);
        // Black over white stays grey.
        EXPECT_TRUE(c.R == c.G && c.G == c.B) << x << ", " << y << ": " << c;
        drawn[size_t(y) * kWidth + x] = c.R;
        if (c.R < 255 || reference[size_t(y) * kWidth + x] < 1.0)
          x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x + 1), y2 = std::max(y2, y + 1);
      }
    }
    EXPECT_TRUE(root.Remove(index, 1));
    *boxOut = RectF(float(x1), float(y1), float(x2), float(y2));
    if (x1 >= x2) return 0;
    double squares = 0;
    for (SInt32 y = y1; y < y2; ++y) {
      for (SInt32 x = x1; x < x2; ++x) {
        const double want = 255.0 * reference[size_t(y) * kWidth + x];
        const int got = drawn[size_t(y) * kWidth + x];
        squares += (got - want) * (got - want);
        char t[16];
        snprintf(t, sizeof t, "%4d/%-4d", got, int(std::lround(want)));
        *diffOut += t;
      }
      *diffOut += "\n";
    }
    const double mse = squares / double((x2 - x1) * (y2 - y1));
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
  }

  // Gives the face texture glyphs of text: FreeType's unhinted images at
  // pixels per em side by side in one A8 texture, each padded by 2 texels.
  void AddTextureGlyphs(const char* text, UInt32 pixels) {
    const SInt32 kPad = 2, kSide = 256;
    Ptr<RawImage> image = Ptr<RawImage>::Adopt(RawImage::Create(ImageFormat::A8, 1, SizeU(kSide, kSide / 2), 0));
    ASSERT_TRUE(image);
    const ImagePlane& plane = image->GetImageData().pPlanes[0];
    for (UInt32 y = 0; y < plane.Height; ++y) memset(plane.GetRow(y), 0, plane.Width);
    ASSERT_EQ(FT_Set_Pixel_Sizes(mFtFace, 0, pixels), 0);
    SInt32 left = 0;
    for (const char* c = text; *c; ++c) {
      if (mFace->TextureGlyphs.count(UInt8(*c))) continue;
      ASSERT_EQ(FT_Load_Char(mFtFace, FT_ULong(*c), FT_LOAD_NO_HINTING | FT_LOAD_RENDER), 0);
      const FT_Bitmap& bitmap = mFtFace->glyph->bitmap;
      const SInt32 w = SInt32(bitmap.width) + 2 * kPad, h = SInt32(bitmap.rows) + 2 * kPad;
      ASSERT_TRUE(left + w <= kSide && h <= kSide / 2) << *c;
      for (SInt32 y = 0; y < SInt32(bitmap.rows); ++y)
        memcpy(plane.GetRow(UInt32(kPad + y)) + left + kPad, bitmap.buffer + y * bitmap.pitch, bitmap.width);
      TextureGlyph& g = mFace->TextureGlyphs[UInt8(*c)];
      g.Image = image.Get();
      const float tw = float(kSide), th = float(kSide / 2);
      g.UvBounds[0] = float(left) / tw, g.UvBounds[1] = 0;
      g.UvBounds[2] = float(left + w) / tw, g.UvBounds[3] = float(h) / th;
      g.UvOrigin[0] = float(left + kPad - mFtFace->glyph->bitmap_left) / tw;
      g.UvOrigin[1] = float(kPad + mFtFace->glyph->bitmap_top) / th;
      left += w;
    }
    mFace->TextureHeight = float(pixels);
  }

  FT_Library mLibrary = nullptr;
  FT_Face mFtFace = nullptr;
};

TEST_F(RendererHelloTest, HelloAt24PixelsMatchesFreeTypeComposite) {
  const struct {
    const char* What;
    UInt16 KeyFlags;
    float PenX;
    UInt32 TexturePixels;  // 0: raster glyphs of the glyph cache
    double MinPsnr;
  } cases[] = {
      // Rasterized a quarter larger and drawn scaled down.
      {"scaled raster", 0, 1.0f, 0, 28.0},
      {"scaled raster, pen off the grid", 0, 1.375f, 0, 28.0},
      // Rasterized at the drawn size.
      {"quarter-pixel sizes", kGlyphKey_QuarterPixelSizes, 1.0f, 0, 32.0},
      // The face's own images, made at 32 px (last: the face keeps them).
      {"texture glyphs", 0, 1.0f, 32, 28.0},
      {"texture glyphs, pen off the grid", 0, 1.375f, 32, 28.0},
  };
  for (const auto& c : cases) {
    if (c.TexturePixels) AddTextureGlyphs("Hello", c.TexturePixels);
    RectF box;
    std::string diff;
    mRenderer->GetGlyphCache()->ClearGlyphs();
    const double psnr = DrawAndCompare("Hello", 24.0f, c.PenX, 44.0f, c.KeyFlags, &box, &diff);
    EXPECT_GE(psnr, c.MinPsnr) << c.What << " over " << box.x1 << ", " << box.y1 << " - " << box.x2 << ", " << box.y2
                               << "\n"
                               << diff;
    EXPECT_EQ(mRenderer->GetGlyphCache()->GetPacker().GetKeyCount() == 0, c.TexturePixels != 0) << c.What;
    // The box spans the glyphs' ink: H's stem to o's bowl, cap height.
    EXPECT_GE(box.x2 - box.x1, 55) << c.What;
    EXPECT_GE(box.y2 - box.y1, 17) << c.What;
  }
}

// Text nodes drawn one after another share their batches: one per
// layer kind and fill across the nodes, until a draw of another kind of
// node comes between them.
TEST_F(RendererTextTest, TextNodesOnOneGlyphTextureShareABatch) {
  const Rgba kBlack = {0, 0, 0, 255}, kGreen = {0, 255, 0, 255};
  // A 64 x 20 pixel background and two 12 px glyphs, the pen at (10, 15)
  // pixels: the first glyph covers 10..16 x 6..15.
  auto text = [this](UInt32 background, UInt32 color) {
    TextLayout::Builder b;
    b.mBounds = RectF(0, 0, 1280, 400);
    b.AddBackground(background, 0);
    b.AddFont(mFace.Get(), 12 * 20.0f);
    b.AddColor(color);
    b.AddPosition(200, 300);
    for (int i = 0; i < 2; ++i) b.AddGlyph('A', 16 * 20.0f, false, false, false);
    return Layout(b);
  };
  const struct {
    const char* Name;
    bool ShapeBetween;
    UInt32 Bundles;
  } cases[] = {
      {"adjacent texts: one background and one glyph batch", false, 2},
      {"a shape between: each text's batches, then the shape's", true, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ContainerNodeRef root(mpRoot);
    while (root.GetChildCount()) ASSERT_TRUE(root.Remove(0, 1));
    AddText(text(0xFFFF0000u, 0xFF000000u).Get());
    if (c.ShapeBetween) AddRect(0xFF00FF00u, RectF(0, 1000, 200, 1100));
    ContextEntry* second = AddText(text(0xFF0000FFu, 0xFF000000u).Get());
    ASSERT_TRUE(NodeRef(second).SetMatrix(Matrix2D(1, 0, 0, 1, 0, 600)));
    DrawFrame();
    EXPECT_EQ(mRenderer->GetStats().BundlesDrawn, c.Bundles);
    EXPECT_EQ(mRenderer->GetStats().NodesDrawn, c.ShapeBetween ? 3u : 2u);
    const struct {
      SInt32 X, Y;
      Rgba Want;
    } pixels[] = {{40, 10, kRed}, {13, 11, kBlack}, {40, 40, kBlue}, {13, 41, kBlack}, {40, 25, kWhite}};
    for (const auto& p : pixels) EXPECT_EQ(ReadPixel(p.X, p.Y), p.Want) << p.X << ", " << p.Y;
    if (c.ShapeBetween) EXPECT_EQ(ReadPixel(5, 52), kGreen);
  }
}

// Glyphs too big for the glyph textures are drawn from their tessellated
// outlines in the entry's colour; texts showing one glyph at one scale
// draw one mesh.
TEST_F(RendererTextTest, VectorGlyphsShareTheirGlyphsMeshAcrossTexts) {
  // 'I' fills 0..200 across, -768..0 up: at 64 px 12.5 x 48 pixels, past
  // the tallest raster glyph.
  mFace->AddBox('I', 0, -768, 200, 0);
  auto text = [this](UInt32 color) {
    TextLayout::Builder b;
    b.mBounds = RectF(0, 0, 1280, 1280);
    b.AddFont(mFace.Get(), 64 * 20.0f);
    b.AddColor(color);
    b.AddPosition(100, 1100);  // (5, 55) pixels
    b.AddGlyph('I', 0, false, false, false);
    return Layout(b);
  };
  AddText(text(0xFFFF0000u).Get());
  ContextEntry* second = AddText(text(0xFF0000FFu).Get());
  ASSERT_TRUE(NodeRef(second).SetMatrix(Matrix2D(1, 0, 0, 1, 600, 0)));  // 30 pixels right
  DrawFrame();
  EXPECT_EQ(mRenderer->GetGlyphCache()->GetVectorGlyphCount(), 1u);
  EXPECT_EQ(mRenderer->GetStats().MeshesGenerated, 1u);
  EXPECT_TRUE(mRenderer->CheckKeyInvariants());
  const struct {
    SInt32 X, Y;
    Rgba Want;
  } pixels[] = {{10, 30, kRed}, {10, 10, kRed}, {40, 30, kBlue}, {25, 30, kWhite}, {10, 58, kWhite}, {10, 4, kWhite}};
  for (const auto& p : pixels) EXPECT_EQ(ReadPixel(p.X, p.Y), p.Want) << p.X << ", " << p.Y;

  // Moved, the second text keeps the mesh.
  ASSERT_TRUE(NodeRef(second).SetMatrix(Matrix2D(1, 0, 0, 1, 700, 0)));
  DrawFrame();
  EXPECT_EQ(mRenderer->GetStats().MeshesGenerated, 0u);
  EXPECT_EQ(ReadPixel(36, 30), kWhite);
  EXPECT_EQ(ReadPixel(45, 30), kBlue);

  // Within the text's scale tolerance the mesh stays; at twice the scale
  // the text is rebuilt and its glyph tessellated anew for the new scale.
  const struct {
    float Scale;
    UInt32 Made;
  } scales[] = {{1.1f, 0}, {2.0f, 1}};
  for (const auto& c : scales) {
    ASSERT_TRUE(NodeRef(second).SetMatrix(Matrix2D(c.Scale, 0, 0, c.Scale, 700, 0)));
    DrawFrame();
    EXPECT_EQ(mRenderer->GetStats().MeshesGenerated, c.Made) << c.Scale;
    EXPECT_EQ(mRenderer->GetGlyphCache()->GetVectorGlyphCount(), 1u);
    EXPECT_TRUE(mRenderer->CheckKeyInvariants());
  }
}

// A clipped text's vector glyphs show only inside the clip; a text next
// to it in the same batches is not clipped.
TEST_F(RendererTextTest, ClipMaskCutsOnlyTheClippedTextsVectorGlyphs) {
  mFace->AddBox('I', 0, -768, 200, 0);
  auto text = [this](const RectF& clip) {
    TextLayout::Builder b;
    b.mBounds = RectF(0, 0, 1280, 1280);
    b.mClip = clip;
    b.AddFont(mFace.Get(), 64 * 20.0f);
    b.AddColor(0xFFFF0000u);
    b.AddPosition(100, 1100);
    b.AddGlyph('I', 0, false, false, false);
    return Layout(b);
  };
  AddText(text(RectF(0, 0, 1280, 700)).Get());  // down to 35 pixels
  ContextEntry* open = AddText(text(RectF()).Get());
  ASSERT_TRUE(NodeRef(open).SetMatrix(Matrix2D(1, 0, 0, 1, 600, 0)));
  DrawFrame();
  const struct {
    SInt32 X, Y;
    Rgba Want;
  } pixels[] = {{10, 20, kRed}, {10, 33, kRed}, {10, 45, kWhite}, {10, 37, kWhite},
                {40, 20, kRed}, {40, 45, kRed}, {25, 20, kWhite}};
  for (const auto& p : pixels) EXPECT_EQ(ReadPixel(p.X, p.Y), p.Want) << p.X << ", " << p.Y;
}

}  // namespace
}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
