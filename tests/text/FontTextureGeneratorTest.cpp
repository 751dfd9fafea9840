#include "text/FontTextureGenerator.h"

#include "movie/load/FontResource.h"
#include "movie/load/SwfShapeData.h"
#include "tests/movie/load/SwfWriter.h"
#include "tests/render/text/FreeTypeOutlines.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace Ambrel {
namespace Vyx {
namespace {

using Test::SwfWriter;
typedef std::vector<std::pair<int, int>> Contour;  // glyph units, y down

// A face whose glyphs are filled polygons (fill style 0 on the left, 1 on
// the right of every edge); the records live as long as the fixture.
class PolygonFont {
 public:
  PolygonFont() : mFace(Ptr<SwfFontFace>::Adopt(new SwfFontFace)) {
    mResource = Ptr<FontResource>::Adopt(new FontResource(mFace.Get(), static_cast<ResourceBindTable*>(nullptr)));
  }
  void AddGlyph(const std::vector<Contour>& contours) {
    SwfWriter w;
    w.U8((1 << 4) | 0);
    bool first = true;
    for (const Contour& c : contours) {
      unsigned n = std::max(1u, SwfWriter::SignedWidth({c[0].first, c[0].second}));
      w.Bits(0, 1).Bits(first ? 0x3 : 0x1, 5).Bits(n, 5).SBits(c[0].first, n).SBits(c[0].second, n);
      if (first) w.Bits(1, 1);
      first = false;
      for (size_t i = 1; i <= c.size(); ++i) {
        const std::pair<int, int>& from = c[i - 1];
        const std::pair<int, int>& to = c[i % c.size()];
        const int dx = to.first - from.first, dy = to.second - from.second;
        if (!dx && !dy) continue;
        unsigned m = std::max(2u, SwfWriter::SignedWidth({dx, dy}));
        w.Bits(1, 1).Bits(1, 1).Bits(m - 2, 4);
        if (dx && dy) w.Bits(1, 1).SBits(dx, m).SBits(dy, m);
        else if (dy) w.Bits(0, 1).Bits(1, 1).SBits(dy, m);
        else w.Bits(0, 1).Bits(0, 1).SBits(dx, m);
      }
    }
    w.Bits(0, 6).Align();
    mRecords.push_back(std::make_unique<SwfWriter::Bytes>(w.GetBytes()));
    Ptr<SwfShapeData> shape = Ptr<SwfShapeData>::Adopt(new SwfShapeDataNoStyles);
    shape->SetRecords(mRecords.back()->data(), UInt32(mRecords.back()->size()), 0);
    ASSERT_TRUE(mFace->GlyphShapes.PushBack(shape));
  }
  void AddBox(int x1, int y1, int x2, int y2) { AddGlyph({{{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}}); }
  FontResource* Resource() const { return mResource.Get(); }
  SwfFontFace* Face() const { return mFace.Get(); }
  const TextureGlyph& Glyph(UInt32 i) const { return mFace->TextureData->GetTextureGlyph(i); }

 private:
  Ptr<SwfFontFace> mFace;
  Ptr<FontResource> mResource;
  std::vector<std::unique_ptr<SwfWriter::Bytes>> mRecords;
};

// A glyph's texture rectangle and origin in texels.
struct Placement {
  float x1, y1, x2, y2, ox, oy;
  UInt32 w, h;
};
Placement Place(const TextureGlyph& g) {
  const Render::SizeU size = g.Image->GetSize();
  const float w = float(size.Width), h = float(size.Height);
  return {g.UvBounds[0] * w, g.UvBounds[1] * h, g.UvBounds[2] * w, g.UvBounds[3] * h,
          g.UvOrigin[0] * w, g.UvOrigin[1] * h, size.Width, size.Height};
}

UInt8 Texel(const TextureGlyph& g, UInt32 x, UInt32 y) {
  const Render::ImagePlane& p = static_cast<Render::RawImage*>(g.Image.Get())->GetImageData().pPlanes[0];
  return p.GetRow(y)[x];
}

void Generate(const FontPackParams& params, std::vector<FontResource*> fonts, UInt32* counter) {
  GenerateFontTextures(params, fonts.data(), fonts.size(), counter, nullptr);
}

TEST(FontTextureGenerator, GlyphRectangleSizeAndOriginAtTheFlooredCorner) {
  // Nominal 48 (1/32 px per unit), pad 3. The second box starts 0.75 px
  // in, so its padded corner -2.25 floors to -3: the origin sits 3 texels
  // in, where the sweep puts the glyph's pixel 0.
  struct Case {
    int x1, y1, x2, y2;
    float w, h, ox, oy;
  } cases[] = {
      {0, 0, 1536, 1536, 54, 54, 3, 3},
      {24, 24, 1560, 1560, 55, 55, 3, 3},
      {-40, 8, 64, 1000, 10, 38, 5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2);
    PolygonFont font;
    font.AddBox(c.x1, c.y1, c.x2, c.y2);
    UInt32 counter = 7;
    Generate(FontPackParams(), {font.Resource()}, &counter);
    EXPECT_EQ(counter, 8u);
    const TextureGlyph& g = font.Glyph(0);
    ASSERT_TRUE(g.Image);
    const Placement p = Place(g);
    EXPECT_EQ(p.x2 - p.x1, c.w);
    EXPECT_EQ(p.y2 - p.y1, c.h);
    EXPECT_EQ(p.ox - p.x1, c.ox);
    EXPECT_EQ(p.oy - p.y1, c.oy);
    // The glyph's first full pixel column lies right of the origin by its
    // start in pixels; the texel left of the box is empty.
    const UInt32 row = UInt32(p.oy) + UInt32(std::ceil(c.y1 / 32.0f)) + 1;
    const int inside = int(std::ceil(p.ox + c.x1 / 32.0f));
    EXPECT_EQ(Texel(g, UInt32(inside), row), 255);
    EXPECT_EQ(Texel(g, UInt32(std::floor(p.ox + c.x1 / 32.0f)) - 1, row), 0);
    EXPECT_EQ(font.Face()->TextureData->GetTexture(7) != nullptr, true);
    EXPECT_EQ(font.Face()->TextureData->Exported, 0);
  }
}

TEST(FontTextureGenerator, TextureSideIsThePowerOfTwoOfTheExtentOrTheFullSide) {
  const UInt32 cases[][3] = {{200, 1024, 256}, {100, 1024, 128}, {512, 1024, 512}, {513, 1024, 1024},
                             {1, 1024, 1},     {2, 1024, 2},     {0, 1024, 1},     {300, 512, 512}};
  for (const auto& c : cases) EXPECT_EQ(FontTextureGenerator::TextureSide(c[0], c[1]), c[2]) << c[0] << " of " << c[1];
}

TEST(FontTextureGenerator, GlyphsWithin200By100GiveA256By128Texture) {
  PolygonFont font;
  font.AddBox(0, 0, 6208, 3008);  // 194 x 94 px, 200 x 100 with the pad
  font.AddBox(0, 0, 320, 320);
  UInt32 counter = 0;
  Generate(FontPackParams(), {font.Resource()}, &counter);
  ASSERT_TRUE(font.Glyph(0).Image);
  EXPECT_EQ(font.Glyph(0).Image->GetSize().Width, 256u);
  EXPECT_EQ(font.Glyph(0).Image->GetSize().Height, 128u);
  EXPECT_EQ(font.Glyph(1).Image.Get(), font.Glyph(0).Image.Get());
  EXPECT_EQ(counter, 1u);
}

TEST(FontTextureGenerator, SharedOutlinesSeparateFontsTooWideGlyphsAndSkippedFaces) {
  PolygonFont a, b, limited, done;
  a.AddBox(0, 0, 640, 640);
  a.AddBox(0, 0, 640, 640);                  // same outline as glyph 0
  a.AddBox(0, 0, 40000, 640);                // 1250 px: wider than the texture
  a.AddBox(32, 32, 672, 672);                // same size, other outline
  b.AddBox(0, 0, 320, 320);
  for (int i = 0; i < 3; ++i) limited.AddBox(0, 0, 320, 320);
  Ptr<TextureGlyphData> existing = Ptr<TextureGlyphData>::Adopt(new TextureGlyphData);
  existing->Exported = 1;
  done.AddBox(0, 0, 320, 320);
  done.Face()->SetTextureGlyphData(existing.Get());

  FontPackParams params;
  params.SeparateTextures = true;
  params.GlyphCountLimit = 2 * 2;
  UInt32 counter = 0;
  Generate(params, {a.Resource(), b.Resource(), limited.Resource(), done.Resource()}, &counter);
  // a and b each get a texture of their own; limited is under the limit.
  EXPECT_EQ(counter, 3u);
  const Placement g0 = Place(a.Glyph(0)), g1 = Place(a.Glyph(1)), g3 = Place(a.Glyph(3));
  EXPECT_EQ(a.Glyph(1).Image.Get(), a.Glyph(0).Image.Get());
  EXPECT_EQ(std::vector<float>({g1.x1, g1.y1, g1.ox, g1.oy}), std::vector<float>({g0.x1, g0.y1, g0.ox, g0.oy}));
  EXPECT_TRUE(g3.x1 != g0.x1 || g3.y1 != g0.y1);
  EXPECT_FALSE(a.Glyph(2).Image);
  ASSERT_TRUE(b.Glyph(0).Image);
  EXPECT_NE(b.Glyph(0).Image.Get(), a.Glyph(0).Image.Get());
  EXPECT_NE(a.Face()->TextureData->GetTexture(0), nullptr);
  EXPECT_NE(b.Face()->TextureData->GetTexture(1), nullptr);
  EXPECT_EQ(done.Face()->TextureData.Get(), existing.Get());
  EXPECT_EQ(existing->GetGlyphCount(), 0u);

  params.GlyphCountLimit = 2;
  PolygonFont over;
  for (int i = 0; i < 3; ++i) over.AddBox(0, 0, 320, 320);
  Generate(params, {over.Resource()}, &counter);
  EXPECT_FALSE(over.Face()->TextureData);
  EXPECT_EQ(counter, 3u);
}

// DejaVu Sans glyphs as polygons on a 3-unit grid (1/16 px at 32 ppem, on
// FreeType's 1/64 grid), packed together at nominal 32: every glyph cut
// out of its texture by its UVs and origin matches FreeType's coverage of
// the same polygons within 1.
TEST(FontTextureGenerator, GlyphsCutOutByUvAndOriginMatchFreeTypeAt32Ppem) {
  Render::FreeTypeFont ft;
  if (!ft.Open(Render::kDejaVuSansPath)) GTEST_SKIP() << "no DejaVu Sans";
  const UInt32 codes[] = {'a', 'g', 'O', '@', 'W', 'i', '%', 'j'};
  PolygonFont font;
  std::vector<std::vector<Render::RasterPolygon>> scaled;
  for (UInt32 code : codes) {
    std::vector<Render::RasterPolygon> polygons = ft.Flatten(code, 1536, 2.0f);
    ASSERT_FALSE(polygons.empty());
    std::vector<Contour> contours;
    std::vector<Render::RasterPolygon> pixels;
    for (const Render::RasterPolygon& polygon : polygons) {
      Contour c;
      Render::RasterPolygon p;
      for (const Render::RasterPoint& q : polygon) {
        const int x = int(std::lround(q.x / 3.0f)) * 3, y = int(std::lround(q.y / 3.0f)) * 3;
        c.push_back({x, y});
        p.push_back({float(x) / 48.0f, float(y) / 48.0f});
      }
      contours.push_back(c);
      pixels.push_back(p);
    }
    font.AddGlyph(contours);
    scaled.push_back(pixels);
  }
  FontPackParams params;
  params.NominalSize = 32;
  params.PadPixels = 2;
  UInt32 counter = 0;
  Generate(params, {font.Resource()}, &counter);
  for (size_t i = 0; i < scaled.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "glyph " << char(codes[i]));
    const TextureGlyph& g = font.Glyph(UInt32(i));
    ASSERT_TRUE(g.Image);
    const Placement p = Place(g);
    std::map<std::pair<SInt32, SInt32>, int> expected = Render::FreeTypeCoverage(ft.GetLibrary(), scaled[i]);
    int covered = 0, worst = 0;
    for (UInt32 ty = UInt32(p.y1); ty < UInt32(p.y2); ++ty) {
      for (UInt32 tx = UInt32(p.x1); tx < UInt32(p.x2); ++tx) {
        // Texel centre less the origin: the glyph pixel it shows.
        const SInt32 px = SInt32(std::floor(float(tx) + 0.5f - p.ox));
        const SInt32 py = SInt32(std::floor(float(ty) + 0.5f - p.oy));
        auto it = expected.find({px, py});
        const int want = it == expected.end() ? 0 : it->second;
        if (want) ++covered;
        worst = std::max(worst, std::abs(int(Texel(g, tx, ty)) - want));
      }
    }
    EXPECT_LE(worst, 1);
    int total = 0;
    for (const auto& e : expected) total += e.second != 0;
    EXPECT_EQ(covered, total) << "coverage outside the glyph's rectangle";
  }
}

// Forty distinct glyphs of about 1,000 x 1,000 pixels pass the run's texel
// budget: that font gets no texture glyphs (the glyph cache draws it), and
// the small fonts on either side of it are rendered into one texture.
TEST(FontTextureGenerator, FontPastTheTexelBudgetKeepsNoneAndTheOthersAreRendered) {
  PolygonFont before, huge, after;
  before.AddBox(0, 0, 320, 320);
  after.AddBox(0, 0, 640, 320);
  for (int i = 0; i < 40; ++i) huge.AddBox(0, 0, 32000 - 32 * i, 32000);
  UInt32 counter = 0;
  Generate(FontPackParams(), {before.Resource(), huge.Resource(), after.Resource()}, &counter);
  EXPECT_FALSE(huge.Face()->TextureData);
  ASSERT_TRUE(before.Face()->TextureData);
  ASSERT_TRUE(after.Face()->TextureData);
  EXPECT_TRUE(before.Glyph(0).Image);
  EXPECT_EQ(before.Glyph(0).Image, after.Glyph(0).Image);
  EXPECT_EQ(counter, 1u);

  // Under the budget the same font is rendered.
  PolygonFont fits;
  for (int i = 0; i < 8; ++i) fits.AddBox(0, 0, 32000 - 32 * i, 32000);
  Generate(FontPackParams(), {fits.Resource()}, &counter);
  ASSERT_TRUE(fits.Face()->TextureData);
  for (UInt32 i = 0; i < 8; ++i) EXPECT_TRUE(fits.Glyph(i).Image) << i;
}

// The loader state's budget spans its runs (one per bound frame, of any
// movie): a second large font is refused once the first took most of it,
// while a small one still fits.
TEST(FontTextureGenerator, LoaderStateBudgetSpansItsRuns) {
  Ptr<FontPackState> state = Ptr<FontPackState>::Adopt(new FontPackState(FontPackParams()));
  Ptr<State> creator = Ptr<State>::Adopt(new State(kStateId_ImageCreator));
  PolygonFont first, second, small;
  for (int i = 0; i < 24; ++i) {
    first.AddBox(0, 0, 32000 - 32 * i, 32000);
    second.AddBox(0, 0, 32000 - 32 * i, 31968);
  }
  small.AddBox(0, 0, 320, 320);
  UInt32 counter = 0;
  FontResource* frame1[] = {first.Resource()};
  state->ProcessFonts(frame1, 1, creator.Get(), nullptr, &counter, nullptr, false);
  ASSERT_TRUE(first.Face()->TextureData);
  EXPECT_TRUE(first.Glyph(23).Image);
  FontResource* frame2[] = {second.Resource(), small.Resource()};
  state->ProcessFonts(frame2, 2, creator.Get(), nullptr, &counter, nullptr, false);
  EXPECT_FALSE(second.Face()->TextureData);
  ASSERT_TRUE(small.Face()->TextureData);
  EXPECT_TRUE(small.Glyph(0).Image);
}

TEST(FontTextureGenerator, LoaderStateRunsOnlyWithAnImageCreatorAndAdvancesTheTextureId) {
  Ptr<FontPackState> state = Ptr<FontPackState>::Adopt(new FontPackState(FontPackParams()));
  EXPECT_EQ(state->GetStateId(), kStateId_FontTextureParams);
  PolygonFont font;
  font.AddBox(0, 0, 320, 320);
  FontResource* fonts[] = {font.Resource()};
  UInt32 counter = 0x90000;
  state->ProcessFonts(fonts, 1, nullptr, nullptr, &counter, nullptr, false);
  EXPECT_FALSE(font.Face()->TextureData);
  Ptr<State> creator = Ptr<State>::Adopt(new State(kStateId_ImageCreator));
  state->ProcessFonts(fonts, 1, creator.Get(), nullptr, &counter, nullptr, false);
  ASSERT_TRUE(font.Face()->TextureData);
  EXPECT_TRUE(font.Glyph(0).Image);
  EXPECT_NE(font.Face()->TextureData->GetTexture(0x90000), nullptr);
  EXPECT_EQ(counter, 0x90001u);
}

}  // namespace
}  // namespace Vyx
}  // namespace Ambrel
