// The rasterizer against FreeType's smooth rasterizer on the same flattened
// DejaVu Sans polygons.
#include "tests/render/text/FreeTypeOutlines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

// Compares both rasterizers pixel by pixel on identical polygons, so that differences in curve
// flattening cannot show up. Each pixel may differ by 1 of 255, and over nine tenths must be
// equal.
TEST(GlyphRasterizerFreeType, DejaVuSansMatchesWithinOne) {
  FreeTypeFont font;
  ASSERT_TRUE(font.Open(kDejaVuSansPath)) << kDejaVuSansPath;
  GlyphRasterizer r;
  std::vector<UInt32> codes;
  for (UInt32 c = 33; c < 127; ++c) codes.push_back(c);
  for (UInt32 c : {0xE9u, 0xDFu, 0x416u, 0x3A9u, 0x20ACu, 0x263Au}) codes.push_back(c);
  for (UInt32 pixels : {12u, 24u, 44u}) {
    int compared = 0, exact = 0;
    for (UInt32 code : codes) {
      std::vector<RasterPolygon> polygons = font.Flatten(code, pixels);
      if (polygons.empty()) continue;
      RasterImage ours = Rasterize(&r, polygons);
      auto theirs = FreeTypeCoverage(font.GetLibrary(), polygons);
      ASSERT_TRUE(ours.Sorted) << "U+" << std::hex << code;
      std::set<std::pair<SInt32, SInt32>> pixelsSeen;
      int worst = 0;
      for (UInt32 row = 0; row < ours.Height; ++row)
        for (UInt32 col = 0; col < ours.Width; ++col) {
          SInt32 x = ours.MinX + SInt32(col), y = ours.MinY + SInt32(row);
          auto it = theirs.find({x, y});
          // The FreeType map may lack a pixel, which then counts as coverage 0.
          int expected = it == theirs.end() ? 0 : it->second;
          int diff = std::abs(ours.At(x, y) - expected);
          worst = std::max(worst, diff);
          exact += diff == 0;
          ++compared;
          pixelsSeen.insert({x, y});
        }
      EXPECT_LE(worst, 1) << "U+" << std::hex << code << std::dec << " at " << pixels << " px";
      // FreeType draws nothing outside our box.
      for (const auto& p : theirs) {
        // The loop above visits only our own box, so coverage that we missed entirely would show
        // up only here.
        if (!pixelsSeen.count(p.first)) {
          EXPECT_EQ(p.second, 0) << "U+" << std::hex << code << std::dec << " at " << pixels << " px, pixel "
                                 << p.first.first << "," << p.first.second;
        }
      }
    }
    // Guards against passing with nothing compared, for instance when every outline came back
    // empty.
    EXPECT_GT(compared, 1000);
    EXPECT_GT(exact, compared * 9 / 10) << pixels << " px";
  }
}

// Small boxes are rendered into a dense grid, large ones into cells: the
// two sweep to the same bytes, on glyphs and on random self-crossing
// polygons, some past the grid's size.
TEST(GlyphRasterizer, DenseGridSweepsLikeTheCells) {
  FreeTypeFont font;
  ASSERT_TRUE(font.Open(kDejaVuSansPath)) << kDejaVuSansPath;
  std::vector<std::vector<RasterPolygon>> outlines;
  for (UInt32 pixels : {12u, 44u})
    for (UInt32 code = 33; code < 127; code += 3) outlines.push_back(font.Flatten(code, pixels));
  // A fixed seed makes the outlines the same on each run. Values lie from -range / 4 up to 3/4 of
  // range, so a range of 30 gives -7.5 to 22.5 and negative coordinates are covered too.
  UInt32 seed = 12345;
  auto next = [&seed](float range) {
    seed = seed * 1103515245u + 12345u;
    return float((seed >> 8) & 0xFFFF) / 65536.0f * range - range / 4;
  };
  for (int i = 0; i < 40; ++i) {
    // Every fourth outline is ten times larger, to get past the grid's pixel limit.
    const float range = i % 4 == 3 ? 300.0f : 30.0f;
    std::vector<RasterPolygon> polygons(1 + i % 3);
    for (RasterPolygon& p : polygons)
      for (int k = 0; k < 3 + i % 7; ++k) p.push_back({next(range), next(range)});
    outlines.push_back(polygons);
  }
  GlyphRasterizer r;
  // Makes table 1 differ from table 0, so using the wrong table would change the bytes.
  r.SetBlurGamma(0.4f);
  int grids = 0, large = 0;
  for (size_t i = 0; i < outlines.size(); ++i) {
    for (int table : {0, 1}) {
      RasterImage grid = Rasterize(&r, outlines[i], table);
      // The last argument forces the cells even where the box is small enough for the grid.
      RasterImage cells = Rasterize(&r, outlines[i], table, true);
      ASSERT_EQ(grid.Sorted, cells.Sorted) << i;
      EXPECT_EQ(grid.MinX, cells.MinX) << i;
      EXPECT_EQ(grid.MinY, cells.MinY) << i;
      EXPECT_EQ(grid.Pixels, cells.Pixels) << "outline " << i << " table " << table;
      if (UInt64(grid.Width) * grid.Height <= GlyphRasterizer::kMaxGridPixels)
        ++grids;
      else
        ++large;
    }
  }
  // Both paths must really have been taken; each outline counts twice, once per table.
  EXPECT_GT(grids, 100);
  EXPECT_GT(large, 10);
}

}  // namespace
