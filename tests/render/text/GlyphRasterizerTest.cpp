#include "render/text/GlyphRasterizer.h"

#include "render/tess/Flatten.h"
#include "tests/render/text/RasterImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

TEST(GlyphRasterizer, SquaresGiveTheirAreaCoverage) {
  struct Case {
    const char* name;
    RasterPolygon polygon;
    SInt32 minX, minY;
    UInt32 width, height;
    std::vector<int> pixels;  // row by row
  };
  const Case cases[] = {
      {"1 x 1 on pixel lines", Box(0, 0, 1, 1), 0, 0, 2, 2, {255, 0, 0, 0}},
      {"1 x 1 reversed", Reversed(Box(0, 0, 1, 1)), 0, 0, 2, 2, {255, 0, 0, 0}},
      {"0.5 to 1.5", Box(0.5f, 0.5f, 1.5f, 1.5f), 0, 0, 2, 2, {64, 64, 64, 64}},
      {"2 x 1 at (3, -2)", Box(3, -2, 5, -1), 3, -2, 3, 2, {255, 255, 0, 0, 0, 0}},
      {"half a pixel wide", Box(0, 0, 0.5f, 2), 0, 0, 1, 3, {128, 128, 0}},
      {"triangle over one pixel", {{0, 0}, {1, 0}, {0, 1}}, 0, 0, 2, 2, {128, 0, 0, 0}},
  };
  GlyphRasterizer r;
  for (const Case& c : cases) {
    RasterImage image = Rasterize(&r, {c.polygon});
    ASSERT_TRUE(image.Sorted) << c.name;
    EXPECT_EQ(image.MinX, c.minX) << c.name;
    EXPECT_EQ(image.MinY, c.minY) << c.name;
    ASSERT_EQ(image.Width, c.width) << c.name;
    ASSERT_EQ(image.Height, c.height) << c.name;
    EXPECT_EQ(std::vector<int>(image.Pixels.begin(), image.Pixels.end()), c.pixels) << c.name;
  }
}

TEST(GlyphRasterizer, CoordinatesTruncateTowardZero) {
  EXPECT_EQ(GlyphRasterizer::ToSubpixels(-0.3f), -76);
  EXPECT_EQ(GlyphRasterizer::ToSubpixels(0.3f), 76);
  EXPECT_EQ(GlyphRasterizer::ToSubpixels(-1.0f), -256);
  // A point just left of 0 lies in column -1.
  GlyphRasterizer r;
  RasterImage image = Rasterize(&r, {Box(-0.3f, 0, 1, 1)});
  EXPECT_EQ(image.MinX, -1);
  EXPECT_EQ(image.At(-1, 0), 76);
  EXPECT_EQ(image.At(0, 0), 255);
}

TEST(GlyphRasterizer, WindingIsNonZero) {
  GlyphRasterizer r;
  RasterPolygon outer = Box(0, 0, 4, 4);
  // Twice the same way saturates; a reversed copy cancels.
  RasterImage twice = Rasterize(&r, {outer, outer});
  RasterImage cancelled = Rasterize(&r, {outer, Reversed(outer)});
  for (SInt32 y = 0; y < 4; ++y)
    for (SInt32 x = 0; x < 4; ++x) {
      EXPECT_EQ(twice.At(x, y), 255) << x << "," << y;
      EXPECT_EQ(cancelled.At(x, y), 0) << x << "," << y;
    }
  // A hole (opposite direction) is empty, the ring around it full.
  RasterImage ring = Rasterize(&r, {outer, Reversed(Box(1, 1, 3, 3))});
  EXPECT_EQ(ring.At(0, 0), 255);
  EXPECT_EQ(ring.At(1, 1), 0);
  EXPECT_EQ(ring.At(2, 2), 0);
  EXPECT_EQ(ring.At(3, 3), 255);
}

TEST(GlyphRasterizer, OpenContourLacksItsClosingEdge) {
  // A 2 x 2 box whose left edge (0, 2) -> (0, 0) is never drawn, then a
  // closed box at x 4 to 6: the open contour's cover reaches past its right
  // edge and empties the second box.
  GlyphRasterizer r;
  for (bool open : {false, true}) {
    r.Clear();
    Feed(&r, Box(0, 0, 2, 2), !open);
    Feed(&r, Box(4, 0, 6, 2));
    RasterImage image = Sweep(&r);
    std::vector<int> row;
    for (SInt32 x = 0; x < 7; ++x) row.push_back(image.At(x, 1));
    if (open)
      EXPECT_EQ(row, (std::vector<int>{0, 0, 255, 255, 0, 0, 0}));
    else
      EXPECT_EQ(row, (std::vector<int>{255, 255, 0, 0, 255, 255, 0}));
  }
}

TEST(GlyphRasterizer, ClosingAtTheStartAddsNothing) {
  GlyphRasterizer r;
  Feed(&r, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}});
  r.ClosePath();
  RasterImage image = Sweep(&r);
  EXPECT_EQ(image.At(0, 0), 255);
  EXPECT_EQ(image.Sum(), 255);
}

TEST(GlyphRasterizer, EmptyAndFlatOutlinesSortToNothing) {
  GlyphRasterizer r;
  EXPECT_FALSE(r.SortCells());
  r.MoveTo(0, 3);
  r.LineTo(5, 3);  // horizontal: no coverage
  r.ClosePath();
  EXPECT_FALSE(r.SortCells());
  r.Clear();
  Feed(&r, {{0, 0}, {1, 0}, {1, 1}});
  EXPECT_TRUE(r.SortCells());
  UInt32 rows = r.GetRowCount();
  EXPECT_TRUE(r.SortCells());  // rows are built once
  EXPECT_EQ(r.GetRowCount(), rows);
}

TEST(GlyphRasterizer, SweepIgnoresRowsPastTheEndAndZeroBytesPerPixel) {
  GlyphRasterizer r;
  Feed(&r, Box(0, 0, 1, 1));
  ASSERT_TRUE(r.SortCells());
  UInt8 row[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  r.SweepScanline(r.GetRowCount(), row, 1, 0);
  r.SweepScanline(0, row, 0, 0);
  for (UInt8 b : row) EXPECT_EQ(b, 7);
  // Four bytes per pixel repeat the value.
  UInt8 wide[8] = {};
  r.SweepScanline(0, wide, 4, 0);
  EXPECT_EQ(std::vector<int>(wide, wide + 8), (std::vector<int>{255, 255, 255, 255, 0, 0, 0, 0}));
}

TEST(GlyphRasterizer, TransferTablesFollowThePower) {
  GlyphRasterizer r;
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(r.GetTableEntry(0, i), i);
    ASSERT_EQ(r.GetTableEntry(1, i), i);
  }
  r.SetBlurGamma(0.4f);
  EXPECT_EQ(r.GetBlurGamma(), 0.4f);
  EXPECT_EQ(r.GetTableEntry(1, 0), 0);
  EXPECT_EQ(r.GetTableEntry(1, 128), 194);
  EXPECT_EQ(r.GetTableEntry(1, 255), 255);
  EXPECT_EQ(r.GetTableEntry(0, 128), 128);  // table 0 untouched
  // The sweep reads the table it is given.
  RasterImage half = Rasterize(&r, {Box(0, 0, 0.5f, 1)}, 1);
  EXPECT_EQ(half.At(0, 0), r.GetTableEntry(1, 128));
  r.SetGamma(2.0f);
  EXPECT_EQ(r.GetTableEntry(0, 128), 64);
  r.SetGamma(1.0f);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(r.GetTableEntry(0, i), i);
}

// Outlines from movies: out-of-range and non-finite points stay within the
// clamped box, and many contours over one pixel keep their sums in range.
TEST(GlyphRasterizer, HostileOutlinesStayInsideTheirBox) {
  GlyphRasterizer r;
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  RasterImage huge = Rasterize(&r, {{{-1e9f, 0}, {1e9f, 0}, {0, 2}}, {{nan, nan}, {inf, 1}, {-inf, 3}}});
  ASSERT_TRUE(huge.Sorted);
  EXPECT_GE(huge.MinX, -SInt32(GlyphRasterizer::kMaxCoordinate) - 1);
  EXPECT_LE(huge.MinX + SInt32(huge.Width), SInt32(GlyphRasterizer::kMaxCoordinate) + 1);

  // Each box adds 32768 to the area of pixel (0, 0): 2^17 of them would wrap
  // a 32-bit sum to 0.
  std::vector<RasterPolygon> stack(131072, Box(0.25f, 0.25f, 0.75f, 0.75f));
  RasterImage deep = Rasterize(&r, stack);
  EXPECT_EQ(deep.At(0, 0), 255);
}

// Hundreds of overlapping contours of both directions in one small box: the
// grid's sums grow large and cancel, its sweep (eight pixels at a time up to
// kMaxVectorSegments segments, one at a time past them) gives the cells'
// bytes, which are neither all 0 nor all 255.
TEST(GlyphRasterizer, ManyContoursSweepAlikeInGridAndCells) {
  GlyphRasterizer r;
  r.SetBlurGamma(0.4f);
  for (UInt32 boxes : {GlyphRasterizer::kMaxVectorSegments / 4, GlyphRasterizer::kMaxVectorSegments / 4 + 500}) {
    std::vector<RasterPolygon> polygons;
    for (UInt32 i = 0; i < boxes; ++i) {
      const float dx = 0.13f * float(i % 11), dy = 0.29f * float(i % 5);
      RasterPolygon box = Box(dx, dy, 24.0f + dx * 2, 3.0f + dy);
      polygons.push_back(i % 2 ? Reversed(box) : box);
    }
    for (int table : {0, 1}) {
      RasterImage grid = Rasterize(&r, polygons, table);
      RasterImage cells = Rasterize(&r, polygons, table, true);
      ASSERT_TRUE(grid.Sorted);
      ASSERT_LE(UInt64(grid.Width) * grid.Height, GlyphRasterizer::kMaxGridPixels);
      EXPECT_EQ(grid.Pixels, cells.Pixels) << boxes << " boxes, table " << table;
      std::set<int> values(grid.Pixels.begin(), grid.Pixels.end());
      EXPECT_GT(values.size(), 3u) << boxes << " boxes";
    }
  }
}

// The shared curve flattening feeds the rasterizer through the sink.
TEST(GlyphRasterizer, TakesFlattenedCurves) {
  GlyphRasterizer r;
  ToleranceParams tolerances;
  tolerances.CurveTolerance = 0.1f;
  // A disc of radius 8 around (10, 10) from eight 45-degree quadratic arcs:
  // its coverage sums to about its area.
  const double pi = 3.14159265358979;
  const double reach = 8.0 / std::cos(pi / 8);
  r.MoveTo(18, 10);
  for (int i = 0; i < 8; ++i) {
    double mid = (i + 0.5) * pi / 4, end = (i + 1) * pi / 4;
    FlattenQuadCurve(&r, tolerances, float(10 + reach * std::cos(mid)), float(10 + reach * std::sin(mid)),
                     float(10 + 8 * std::cos(end)), float(10 + 8 * std::sin(end)));
  }
  r.ClosePath();
  RasterImage disc = Sweep(&r);
  EXPECT_EQ(disc.At(10, 10), 255);
  EXPECT_EQ(disc.At(0, 0), 0);
  double area = disc.Sum() / 255.0;
  EXPECT_NEAR(area, 3.14159265 * 64.0, 1.0);
}

}  // namespace
