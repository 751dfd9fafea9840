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

}  // namespace
}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
