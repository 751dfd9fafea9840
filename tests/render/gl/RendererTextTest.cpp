// Text nodes drawn by the renderer front end through the GL HAL: the
// layout's background and border, its glyphs through the glyph cache's
// textures, and rebuilding when the layout changes.
#include <gtest/gtest.h>

#include "render/text/TextLayout.h"
#include "tests/render/gl/RendererFixture.h"
#include "tests/render/text/GlyphCacheFixture.h"

namespace Ambrel {
namespace Render {
namespace GL {
namespace {

// A counted face whose glyphs are filled boxes.
class BoxFace : public FontFaceBase, public Test::PathFace {
 public:
  GlyphFace* GetGlyphFace() override { return this; }
  FontCacheLink* GetCacheLink() override { return &Link; }
  FontCacheLink Link;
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
