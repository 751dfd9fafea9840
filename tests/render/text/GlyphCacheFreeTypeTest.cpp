#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>

#include "tests/render/text/FreeTypeOutlines.h"
#include "tests/render/text/FreeTypePathFace.h"

using namespace Ambrel;
using namespace Ambrel::Render;
using namespace Ambrel::Render::Test;

// The cache's unhinted raster glyph against FreeType's smooth rendering of
// the same font at the same size, over the box where either has ink.
TEST(GlyphCacheFreeType, UnhintedGlyphMatchesFreeTypeRendering) {
  FT_Library library = nullptr;
  FT_Face ftFace = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  ASSERT_EQ(FT_New_Face(library, kDejaVuSansPath, 0, &ftFace), 0) << kDejaVuSansPath;
  const UInt32 kPixels = 16;
  for (char code : {'o', 'a', 'g', 'W'}) {
    SCOPED_TRACE(code);
    PathFace face;
    ASSERT_TRUE(AddFreeTypeGlyph(&face, ftFace, UInt8(code)));

    CacheFixture f;
    GlyphRunInfo info = RunInfo(f.cache, &face, UInt8(code), float(kPixels));
    GlyphSlotUser* link = nullptr;
    GlyphNode* node = f.cache->GetRasterGlyph(&info, f.user, KeyOf(UInt8(code), float(kPixels)), &link);
    ASSERT_NE(node, nullptr);
    f.user->Keep(link);
    const SInt32 ourX = node->OriginX / 16, ourY = node->OriginY / 16;
    auto ours = [&](SInt32 x, SInt32 y) -> int {
      x -= ourX, y -= ourY;
      if (x < 0 || y < 0 || x >= SInt32(node->Width) || y >= SInt32(node->Height)) return 0;
      return f.cache->GetGlyphImage()[y * f.cache->GetGlyphImagePitch() + x];
    };

    ASSERT_EQ(FT_Set_Pixel_Sizes(ftFace, 0, kPixels), 0);
    ASSERT_EQ(FT_Load_Char(ftFace, FT_ULong(code), FT_LOAD_NO_HINTING | FT_LOAD_RENDER), 0);
    const FT_Bitmap& bitmap = ftFace->glyph->bitmap;
    const SInt32 refX = ftFace->glyph->bitmap_left, refY = -ftFace->glyph->bitmap_top;
    auto reference = [&](SInt32 x, SInt32 y) -> int {
      x -= refX, y -= refY;
      if (x < 0 || y < 0 || x >= SInt32(bitmap.width) || y >= SInt32(bitmap.rows)) return 0;
      return bitmap.buffer[y * bitmap.pitch + x];
    };

    SInt32 x1 = std::min(ourX, refX), y1 = std::min(ourY, refY);
    SInt32 x2 = std::max(ourX + SInt32(node->Width), refX + SInt32(bitmap.width));
    SInt32 y2 = std::max(ourY + SInt32(node->Height), refY + SInt32(bitmap.rows));
    double squares = 0;
    int inked = 0;
    SInt32 count = 0;
    std::string diff;
    for (SInt32 y = y1; y < y2; ++y) {
      for (SInt32 x = x1; x < x2; ++x) {
        const int a = ours(x, y), b = reference(x, y);
        squares += double(a - b) * (a - b);
        ++count;
        inked += a > 0;
        char t[16];
        snprintf(t, sizeof t, "%4d/%-4d", a, b);
        diff += t;
      }
      diff += "\n";
    }
    ASSERT_GT(inked, 20);
    const double mse = squares / double(count);
    const double psnr = mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    EXPECT_GE(psnr, 30.0) << "over " << count << " pixels\n" << diff;
  }
  FT_Done_Face(ftFace);
  FT_Done_FreeType(library);
}
