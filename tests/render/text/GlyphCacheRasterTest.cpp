#include <gtest/gtest.h>

#include <cmath>

#include "tests/render/text/GlyphCacheFixture.h"

using namespace Ambrel;
using namespace Ambrel::Render;
using namespace Ambrel::Render::Test;

namespace {

UInt8 Texel(const GlyphCache* cache, UInt32 x, UInt32 y) {
  return cache->GetGlyphImage()[y * cache->GetGlyphImagePitch() + x];
}

}  // namespace

TEST(GlyphCacheRaster, RasterSizes) {
  CacheFixture f;  // limit L = 48 - 2 * 2 = 44
  struct Case {
    const char* Name;
    float Px;
    UInt16 Flags;
    bool Native;
    float Size;
  };
  const Case cases[] = {
      {"10 px is drawn a quarter larger, from the table", 10.0f, 0, false, 16.0f},
      {"quarter-pixel sizes", 10.3f, kGlyphKey_QuarterPixelSizes, false, 10.25f},
      {"30 px gives 40, under the limit", 30.0f, 0, false, 40.0f},
      {"40 px gives 50, over the limit, kept for a vector glyph", 40.0f, 0, false, 50.0f},
      {"200 px gives 250, the table's last size", 200.0f, 0, false, 256.0f},
      {"210 px is past the table", 210.0f, 0, false, 255.0f},
      {"a native raster keeps its size", 13.7f, 0, true, 13.7f},
      {"a native raster is clamped to the limit", 44.5f, 0, true, 44.5f},
      {"NaN is no size", NAN, 0, false, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_FLOAT_EQ(f.cache->GetRasterSize(KeyOf(1, 0, c.Flags), c.Px, c.Native), c.Size);
  }
  EXPECT_FLOAT_EQ(f.cache->GetShadowRasterSize(20.0f, nullptr), 22.0f);
  EXPECT_FLOAT_EQ(f.cache->GetShadowRasterSize(100.0f, nullptr), 44.0f);
  GlyphRaster raster;
  raster.PixelSize = 12;
  EXPECT_FLOAT_EQ(f.cache->GetShadowRasterSize(100.0f, &raster), 12.0f);
}

// 16 px square of 512 units: its corners lie on pixel lines.
TEST(GlyphCacheRaster, PlainGlyphSitsInItsMarginWithItsOrigin) {
  CacheFixture f;
  PathFace face;
  face.AddBox('A', 0, -512, 512, 0);
  GlyphRunInfo info = RunInfo(f.cache, &face, 'A', 32.0f);
  ASSERT_NE(info.pShape, nullptr);
  GlyphSlotUser* link = nullptr;
  GlyphNode* node = f.cache->GetRasterGlyph(&info, f.user, KeyOf('A', 32.0f), &link);
  ASSERT_NE(node, nullptr);
  EXPECT_NE(link, nullptr);
  f.user->Keep(link);
  // The rasterizer's box reaches pixel 16 (the right and bottom edges end
  // there), then two texels of margin each side.
  EXPECT_EQ(node->Width, 16u + 1 + 4);
  EXPECT_EQ(node->Height, 16u + 1 + 4);
  EXPECT_EQ(node->OriginX, -2 * 16);
  EXPECT_EQ(node->OriginY, (-16 - 2) * 16);
  EXPECT_EQ(node->Scale, 1.0f);
  for (UInt32 y = 0; y < node->Height; ++y) {
    for (UInt32 x = 0; x < node->Width; ++x) {
      const bool inside = x >= 2 && x < 18 && y >= 2 && y < 18;
      ASSERT_EQ(Texel(f.cache, x, y), inside ? 255 : 0) << x << "," << y << "\n" << ImageText(f.cache, node);
    }
  }
  // Found again without being made again.
  GlyphSlotUser* again = nullptr;
  EXPECT_EQ(f.cache->FindGlyph(f.user, KeyOf('A', 32.0f), &again), node);
}

// The fault: only the declared height was checked. A wide outline, or one
// whose box understates it, must become a vector glyph (code 3) without
// emptying the cache or warning that it is full.
TEST(GlyphCacheRaster, TooBigForASlotGivesCode3AndEvictsNothing) {
  struct Case {
    const char* Name;
    RectF Box;      // declared
    RectF Outline;  // drawn
    float Pixels;   // raster size
    UInt32 Error;
    UInt32 TextureWidth = 1024;
  };
  const Case cases[] = {
      {"48 px, 700 units tall: 33 + 4 < 48", RectF(0, -700, 500, 0), RectF(0, -700, 500, 0), 48, 0},
      {"48 px, 1000 units tall: 47 + 4 >= 48", RectF(0, -1000, 500, 0), RectF(0, -1000, 500, 0), 48, 3},
      {"40 px drawn rasterizes at 50 px: too tall", RectF(0, -1000, 500, 0), RectF(0, -1000, 500, 0), 50, 3},
      {"wider than the texture", RectF(0, -100, 30000, 0), RectF(0, -100, 30000, 0), 48, 3},
      {"a box that understates the height", RectF(0, -100, 500, 0), RectF(0, -3000, 500, 0), 48, 3},
      {"a box that understates the width", RectF(0, -100, 500, 0), RectF(0, -100, 40000, 0), 48, 3},
      {"an outline far past the rasterizer's range", RectF(0, -100, 500, 0), RectF(0, -100, 1e9f, 0), 48, 3},
      {"so on the widest textures", RectF(0, -100, 500, 0), RectF(0, -100, 1e9f, 0), 48, 3, 60000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    GlyphCacheParams params;
    params.TextureWidth = c.TextureWidth;
    CacheFixture f(params);
    PathFace face;
    face.AddBox('k', 0, -500, 500, 0);
    ShapeDataWriter* w = face.AddGlyph('W', c.Box);
    w->StartPath(1, 0, 0);
    w->MoveTo(c.Outline.x1, c.Outline.y1);
    w->LineTo(c.Outline.x2, c.Outline.y1);
    w->LineTo(c.Outline.x2, c.Outline.y2);
    w->LineTo(c.Outline.x1, c.Outline.y2);
    w->ClosePath();
    w->EndShape();
    GlyphSlotUser* link = nullptr;
    GlyphRunInfo kept = RunInfo(f.cache, &face, 'k', 20.0f);
    ASSERT_NE(f.cache->GetRasterGlyph(&kept, f.user, KeyOf('k', 20.0f), &link), nullptr);
    f.user->Keep(link);

    GlyphRunInfo info = RunInfo(f.cache, &face, 'W', c.Pixels);
    GlyphNode* node = f.cache->GetRasterGlyph(&info, f.user, KeyOf('W', c.Pixels), &link);
    EXPECT_EQ(node != nullptr, c.Error == 0);
    if (node) {
      f.user->Keep(link);
    } else {
      EXPECT_EQ(f.cache->GetLastError(), c.Error);
    }
    GlyphSlotUser* found = nullptr;
    EXPECT_NE(f.cache->FindGlyph(f.user, KeyOf('k', 20.0f), &found), nullptr);
    EXPECT_TRUE(f.log.Lines.empty()) << f.log.Lines[0];
    EXPECT_TRUE(f.cache->GetPacker().CheckInvariants(nullptr));
  }
}

TEST(GlyphCacheRaster, ErrorsWithoutTexturesOrOutline) {
  GlyphCacheParams none;
  none.TextureCount = 0;
  CacheFixture empty(none);
  PathFace face;
  face.AddBox('A', 0, -512, 512, 0);
  GlyphRunInfo info = RunInfo(empty.cache, &face, 'A', 20.0f);
  GlyphSlotUser* link = nullptr;
  EXPECT_EQ(empty.cache->GetRasterGlyph(&info, empty.user, KeyOf('A', 20), &link), nullptr);
  EXPECT_EQ(empty.cache->GetLastError(), 4u);

  CacheFixture f;
  GlyphRunInfo noShape;
  noShape.pFace = &face;
  EXPECT_EQ(f.cache->GetRasterGlyph(&noShape, f.user, KeyOf('B', 20), &link), nullptr);
  EXPECT_EQ(f.cache->GetLastError(), 2u);
  EXPECT_EQ(f.cache->GetBlurredRasterGlyph(&noShape, f.user, KeyOf('B', 20), 20, nullptr, &link), nullptr);
  EXPECT_EQ(f.cache->GetLastError(), 2u);
}

// A glyph without cells still takes a 1 x 1 slot, so it is not made again.
TEST(GlyphCacheRaster, EmptyOutlineTakesOneTexel) {
  CacheFixture f;
  PathFace face;
  ShapeDataWriter* w = face.AddGlyph(' ', RectF(0, 0, 300, 0));
  w->StartPath(1, 0, 0);
  w->MoveTo(0, 0);
  w->LineTo(300, 0);
  w->ClosePath();
  w->EndShape();
  GlyphRunInfo info = RunInfo(f.cache, &face, ' ', 20.0f);
  GlyphSlotUser* link = nullptr;
  GlyphNode* node = f.cache->GetRasterGlyph(&info, f.user, KeyOf(' ', 20), &link);
  ASSERT_NE(node, nullptr);
  f.user->Keep(link);
  EXPECT_EQ(node->Width, 1u);
  EXPECT_EQ(node->Height, 1u);
  EXPECT_EQ(Texel(f.cache, 0, 0), 0);
}

// Stretched glyphs are rasterized 2.5 times wider and spread over five
// texels; an image narrower than 5 texels is left as it is.
TEST(GlyphCacheRaster, StretchedGlyphIsWiderAndFiltered) {
  struct Case {
    const char* Name;
    float X2;  // units, at 32 px
    UInt32 Margin;
    UInt32 Width;
    int Inner;  // a texel in the middle of a row
  };
  const Case cases[] = {
      {"filtered: a full texel keeps 164 + 2 * 41 + 2 * 4", 512, 2, 40 + 1 + 4, 254},
      {"filtered at 5 texels: 192 spread", 0.3f * 32, 2, 1 + 4, 123},
      {"too narrow to filter: 3/4 covered", 0.3f * 32, 1, 1 + 2, 192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    GlyphCacheParams params;
    params.SlotMargin = c.Margin;
    CacheFixture f(params);
    PathFace face;
    face.AddBox('A', 0, -512, c.X2, 0);
    GlyphRunInfo info = RunInfo(f.cache, &face, 'A', 32.0f);
    GlyphSlotUser* link = nullptr;
    GlyphNode* node = f.cache->GetRasterGlyph(&info, f.user, KeyOf('A', 32, 0x4), &link);
    ASSERT_NE(node, nullptr);
    f.user->Keep(link);
    EXPECT_EQ(node->Width, c.Width);
    EXPECT_EQ(Texel(f.cache, node->Width / 2, 8), c.Inner) << ImageText(f.cache, node);
  }
}

// A top edge 0.3 px off the grid goes to the line above it when hinted; a
// face without hinting letters is reported once and never hinted.
TEST(GlyphCacheRaster, HintingSnapsTopEdgesAndNeedsHintingLetters) {
  struct Case {
    const char* Name;
    const char* Codes;  // glyphs the face has besides the test glyph
    UInt8 AutoHinting;
    UInt16 KeyFlags;
    int FullRows;  // rows of 255 in the test glyph
    bool Partial;  // a row between 0 and 255
    int Logs;
  };
  const Case cases[] = {
      {"hinted", "Hx", 1, kGlyphKey_Hinted, 11, false, 0},
      {"not asked", "Hx", 1, 0, 10, true, 0},
      {"switched off", "Hx", 0, kGlyphKey_Hinted, 10, true, 0},
      {"no capitals", "x", 1, kGlyphKey_Hinted, 10, true, 1},
      {"capitals, no lower case", "H", 1, kGlyphKey_Hinted, 10, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    GlyphCacheParams params;
    params.AutoHinting = c.AutoHinting;
    CacheFixture f(params);
    PathFace face;
    // Zones of the cap height and x-height lie away from the test glyph's top.
    for (const char* code = c.Codes; *code; ++code) face.AddBox(UInt8(*code), 0, *code == 'H' ? -700 : -300, 400, 0);
    // 10.3 px tall at 20 px: 527.36 units.
    face.AddBox('a', 0, -527.36f, 400, 0);
    for (int round = 0; round < 2; ++round) {
      GlyphRunInfo info = RunInfo(f.cache, &face, 'a', 20.0f);
      GlyphSlotUser* link = nullptr;
      GlyphNode* node = f.cache->GetRasterGlyph(&info, f.user, KeyOf('a', 20.0f + float(round), c.KeyFlags), &link);
      ASSERT_NE(node, nullptr);
      f.user->Keep(link);
      if (round > 0) continue;
      int full = 0;
      bool partial = false;
      const UInt32 x = node->Width / 2;
      for (UInt32 y = 0; y < node->Height; ++y) {
        full += Texel(f.cache, x, y) == 255;
        partial |= Texel(f.cache, x, y) != 0 && Texel(f.cache, x, y) != 255;
      }
      EXPECT_EQ(full, c.FullRows) << ImageText(f.cache, node);
      EXPECT_EQ(partial, c.Partial);
    }
    ASSERT_EQ(int(f.log.Lines.size()), c.Logs);
    if (c.Logs) {
      EXPECT_EQ(f.log.Lines[0],
                "143360:Font 'Paths': No hinting chars (any of 'HEFTUVWXZ' and 'zxvwy'). Auto-Hinting disabled.");
      EXPECT_EQ(face.Lower, -1);
    }
  }
}

TEST(GlyphCacheRaster, BlurFilterRadiusAndBorder) {
  struct Case {
    float Radius;
    float R, Sigma;
    UInt32 Border;
  };
  const Case cases[] = {
      {0.3f, 0.62f, 0.31f, 4}, {0.0f, 0.62f, 0.31f, 4}, {2.0f, 2.0f, 1.0f, 5}, {6.5f, 6.5f, 3.25f, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Radius);
    const GlyphCache::BlurFilter f = GlyphCache::MakeBlurFilter(c.Radius);
    EXPECT_FLOAT_EQ(f.Radius, c.R);
    EXPECT_FLOAT_EQ(f.Sigma, c.Sigma);
    EXPECT_EQ(f.Border, c.Border);
    // Unit gain: a flat line stays flat.
    EXPECT_NEAR(f.B + (f.b1 + f.b2 + f.b3) / f.b0, 1.0f, 1e-5f);
  }
}

// A blurred square stays centred (the filter runs both ways), spreads past
// the square by about the radius, and keeps its ink.
TEST(GlyphCacheRaster, BlurredGlyphIsSymmetricAndKeepsItsInk) {
  CacheFixture f;
  PathFace face;
  face.AddBox('A', 0, -512, 512, 0);  // 16 px at 32 px
  GlyphRunInfo info = RunInfo(f.cache, &face, 'A', 32.0f);
  GlyphRasterKey key = KeyOf('A', 32.0f);
  key.BlurX = key.BlurY = 3 * 16;
  GlyphSlotUser* link = nullptr;
  GlyphNode* node = f.cache->GetBlurredRasterGlyph(&info, f.user, key, 32.0f, nullptr, &link);
  ASSERT_NE(node, nullptr);
  f.user->Keep(link);
  // 16 px + the rasterizer's last column, 3 px of blur and 2 of margin
  // each side.
  EXPECT_EQ(node->Width, 17u + 2 * 5);
  EXPECT_EQ(node->OriginX, -5 * 16);
  long sum = 0;
  for (UInt32 y = 0; y < node->Height; ++y) {
    for (UInt32 x = 0; x < node->Width; ++x) {
      sum += Texel(f.cache, x, y);
      // The square covers texels 5 .. 20: mirror about 12.5.
      if (x >= 5 && 25 - x < node->Width && y >= 5 && 25 - y < node->Height) {
        ASSERT_NEAR(Texel(f.cache, x, y), Texel(f.cache, 25 - x, y), 1) << x << "," << y;
        ASSERT_NEAR(Texel(f.cache, x, y), Texel(f.cache, x, 25 - y), 1) << x << "," << y;
      }
    }
  }
  EXPECT_NEAR(double(sum), 255.0 * 16 * 16, 255.0 * 16 * 16 * 0.03);
  EXPECT_GT(Texel(f.cache, 3, 12), 0);   // two texels outside the square
  EXPECT_GT(Texel(f.cache, 5, 12), 64);  // its edge, softened
  EXPECT_LT(Texel(f.cache, 5, 12), 255);
}

// Strength scales around 0 without a blur (bias 0); knockout cuts the
// glyph out where it was fully covered.
TEST(GlyphCacheRaster, StrengthAndKnockout) {
  struct Case {
    const char* Name;
    UInt16 Strength;
    UInt16 Flags;
    int Edge;    // the half-covered texel
    int Inside;  // a fully covered texel
  };
  // The edge texel covers half the pixel: through table 1 at power 1 it
  // stays 128 (rounded from 127.5 area).
  const Case cases[] = {
      {"plain", 16, 0, 128, 255},
      {"strength 2 doubles and clamps", 32, 0, 255, 255},
      {"strength 0.5 halves", 8, 0, 64, 128},
      {"knockout", 16, kGlyphKey_KnockOut, 64, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    CacheFixture f;
    PathFace face;
    face.AddBox('A', 16, -512, 512, 0);  // x from 0.5 px at 32 px
    GlyphRunInfo info = RunInfo(f.cache, &face, 'A', 32.0f);
    GlyphRasterKey key = KeyOf('A', 32.0f, c.Flags);
    key.Strength = c.Strength;
    GlyphSlotUser* link = nullptr;
    GlyphNode* node = f.cache->GetBlurredRasterGlyph(&info, f.user, key, 32.0f, nullptr, &link);
    ASSERT_NE(node, nullptr);
    f.user->Keep(link);
    EXPECT_NEAR(Texel(f.cache, 2, 8), c.Edge, 1) << ImageText(f.cache, node);
    EXPECT_EQ(Texel(f.cache, 8, 8), c.Inside);
  }
}

TEST(GlyphCacheRaster, NativeRasterIsCopiedAndCutToTheSlot) {
  struct Case {
    const char* Name;
    UInt32 Height;
    bool HasOutline;
    UInt32 Error;
    UInt32 Rows;
    int Logs;
  };
  const Case cases[] = {
      {"fits", 20, true, 0, 20 + 5, 0},
      {"50 rows without an outline: cut to 48, warned once", 50, false, 0, 48, 1},
      {"50 rows with an outline: a vector glyph", 50, true, 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    CacheFixture f;
    PathFace face;
    face.AddBox('A', 0, -512, 512, 0);
    Ptr<GlyphRaster> raster = Ptr<GlyphRaster>::Adopt(new GlyphRaster);
    ASSERT_TRUE(raster->Resize(6, c.Height));
    for (UInt32 i = 0; i < 6 * c.Height; ++i) raster->GetPixels()[i] = UInt8(1 + i % 250);
    raster->OriginX = 1;
    raster->OriginY = float(c.Height) - 2;
    for (int round = 0; round < 2; ++round) {
      GlyphRunInfo info;
      info.pFace = &face;
      info.NativeSize = 20;
      info.pRaster = raster.Get();
      info.pShape = c.HasOutline ? face.GetGlyphShape('A') : nullptr;
      GlyphSlotUser* link = nullptr;
      GlyphNode* node = f.cache->GetRasterGlyph(&info, f.user, KeyOf('A', 20.0f + float(round)), &link);
      ASSERT_EQ(node != nullptr, c.Error == 0);
      if (!node) {
        EXPECT_EQ(f.cache->GetLastError(), c.Error);
        continue;
      }
      f.user->Keep(link);
      EXPECT_EQ(node->Height, c.Rows);
      EXPECT_EQ(node->Width, 6u + 5);
      EXPECT_EQ(node->OriginX, -16 * 3);
      EXPECT_EQ(node->OriginY, -16 * SInt32(c.Height));
      for (UInt32 y = 2; y < node->Height && y - 2 < c.Height; ++y) {
        ASSERT_EQ(Texel(f.cache, 2, y), raster->GetPixels()[(y - 2) * 6]) << y;
      }
    }
    EXPECT_EQ(int(f.log.Lines.size()), c.Logs);
  }
}

// A blurred glyph taller than the slot allows is made smaller and drawn
// scaled up; the outline's own extent counts where its box understates it.
TEST(GlyphCacheRaster, TallBlurredGlyphShrinksIntoItsSlot) {
  struct Case {
    const char* Name;
    float BoxTop, OutlineTop;  // units; both reach down to 0
    bool Shrunk;
  };
  const Case cases[] = {
      {"fits", -500, -500, false},
      {"a full em at 48 px with 4 px of blur", -1000, -1000, true},
      {"a box that understates the outline", -100, -1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    CacheFixture f;
    PathFace face;
    ShapeDataWriter* w = face.AddGlyph('A', RectF(0, c.BoxTop, 400, 0));
    w->StartPath(1, 0, 0);
    w->MoveTo(0, c.OutlineTop);
    w->LineTo(400, c.OutlineTop);
    w->LineTo(400, 0);
    w->LineTo(0, 0);
    w->ClosePath();
    w->EndShape();
    GlyphRunInfo info = RunInfo(f.cache, &face, 'A', 48.0f);
    GlyphRasterKey key = KeyOf('A', 48.0f);
    key.BlurX = key.BlurY = 4 * 16;
    GlyphSlotUser* link = nullptr;
    GlyphNode* node = f.cache->GetBlurredRasterGlyph(&info, f.user, key, 48.0f, nullptr, &link);
    ASSERT_NE(node, nullptr);
    f.user->Keep(link);
    EXPECT_LE(node->Height, 48u);
    EXPECT_EQ(node->Scale > 1.0f, c.Shrunk) << node->Scale;
    // Its middle row holds the glyph.
    int ink = 0;
    for (UInt32 x = 0; x < node->Width; ++x) ink += Texel(f.cache, x, node->Height / 2) > 128;
    EXPECT_GT(ink, 0);
  }
}

// The hinter keeps points in 16 bits: a glyph reaching past them at its
// size is rasterized unhinted, at its full width.
TEST(GlyphCacheRaster, GlyphPastTheHinterRangeIsNotHinted) {
  CacheFixture f;
  PathFace face;
  face.AddBox('H', 0, -700, 400, 0);
  face.AddBox('x', 0, -300, 400, 0);
  face.AddBox('a', 0, -527.36f, 30000, 0);  // 586 px at 20 px, 37,500 hinter units
  UInt32 widths[2];
  for (UInt16 flags : {UInt16(0), UInt16(kGlyphKey_Hinted)}) {
    GlyphRunInfo info = RunInfo(f.cache, &face, 'a', 20.0f);
    GlyphSlotUser* link = nullptr;
    GlyphNode* node = f.cache->GetRasterGlyph(&info, f.user, KeyOf('a', 20.0f, flags), &link);
    ASSERT_NE(node, nullptr);
    f.user->Keep(link);
    widths[flags ? 1 : 0] = node->Width;
  }
  EXPECT_EQ(widths[0], 585u + 1 + 4);
  EXPECT_EQ(widths[1], widths[0]);
}
