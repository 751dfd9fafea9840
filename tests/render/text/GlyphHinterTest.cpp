#include "render/text/GlyphHinter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

struct Pt {
  float x, y;
};

// A box from (x1, y1) to (x2, y2), y up; counter-clockwise unless reversed.
std::vector<Pt> Box(float x1, float y1, float x2, float y2, bool reversed = false) {
  if (reversed) return {{x1, y1}, {x1, y2}, {x2, y2}, {x2, y1}};
  return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
}

void Feed(GlyphHinter* h, const std::vector<Pt>& contour) {
  h->MoveTo(contour[0].x, contour[0].y);
  for (size_t i = 1; i < contour.size(); ++i) h->LineTo(contour[i].x, contour[i].y);
  h->ClosePath();
}

// Hints the contours at 10 px with 64 units per pixel and answers every
// stored point's hinted y, contour by contour.
std::vector<SInt32> HintedYs(GlyphHinter* h, const std::vector<std::vector<Pt>>& contours, SInt32 pixels = 10,
                             SInt32 xHeight = 0, SInt32 capHeight = 0, std::vector<SInt32>* xsOut = nullptr) {
  h->Clear();
  h->SetEmSize(pixels * 64 > GlyphHinter::kMaxEmSize ? GlyphHinter::kMaxEmSize : pixels * 64);
  for (const auto& c : contours) Feed(h, c);
  h->Hint(pixels, xHeight, capHeight);
  std::vector<SInt32> ys;
  for (UInt32 i = 0; i < h->GetContourCount(); ++i) {
    const HintContour& c = h->GetContour(i);
    for (UInt32 j = 0; j < c.Count; ++j) {
      HintedPoint p = h->GetHintedPoint(c.First + j);
      ys.push_back(p.y);
      if (xsOut) xsOut->push_back(p.x);
    }
  }
  return ys;
}

TEST(GlyphHinter, SnapsBottomEdgesToTheNearestLineAndTopEdgesToTheLineAbove) {
  struct Case {
    const char* name;
    std::vector<std::vector<Pt>> contours;
    SInt32 xHeight, capHeight;
    std::vector<SInt32> ys;
  };
  const Case cases[] = {
      {"bottom 30, top 500", {Box(0, 30, 100, 500)}, 0, 0, {0, 0, 512, 512}},
      {"bottom 31, top 512", {Box(0, 31, 100, 512)}, 0, 0, {64, 64, 576, 576}},
      {"clockwise", {Box(0, 31, 100, 512, true)}, 0, 0, {64, 576, 576, 64}},
      // Within one step above the cap height the top goes to the line above it.
      {"cap zone", {Box(0, 30, 100, 512)}, 0, 450, {0, 0, 512, 512}},
      {"x-height zone", {Box(0, 30, 100, 512)}, 450, 1000, {0, 0, 512, 512}},
      {"no zones without a cap height", {Box(0, 30, 100, 512)}, 450, 0, {0, 0, 576, 576}},
      // The lower of two tops closer than a step and two is dropped: its
      // row is only interpolated (30 -> 0 and 440 -> 448 give 404).
      {"close tops", {Box(0, 30, 100, 400), Box(200, 30, 300, 440)}, 0, 0, {0, 0, 404, 404, 0, 0, 448, 448}},
      // A bottom closer than a step and two to the one below is ignored.
      {"close bottoms", {Box(0, 30, 100, 500), Box(200, 60, 300, 500)}, 0, 0, {0, 0, 512, 512, 32, 32, 512, 512}},
      // Rows at and past 4 x Base (2560 here), and an area past 32 bits.
      {"top at 4 x Base", {Box(0, 30, 100, 2560)}, 0, 0, {0, 0, 2624, 2624}},
      {"wide and tall", {Box(-32000, 30, 32000, 20000)}, 0, 0, {0, 0, 20032, 20032}},
      {"wide and tall clockwise", {Box(-32000, 30, 32000, 20000, true)}, 0, 0, {0, 20032, 20032, 0}},
  };
  GlyphHinter h;
  for (const Case& c : cases) {
    std::vector<SInt32> xs;
    EXPECT_EQ(HintedYs(&h, c.contours, 10, c.xHeight, c.capHeight, &xs), c.ys) << c.name;
    EXPECT_EQ(h.GetGridStep(), 64) << c.name;
    // x never moves.
    std::vector<SInt32> expectedXs;
    for (const auto& contour : c.contours)
      for (const Pt& p : contour) expectedXs.push_back(SInt32(p.x));
    EXPECT_EQ(xs, expectedXs) << c.name;
  }
}

TEST(GlyphHinter, LeavesOutlinesItCannotHintUnchanged) {
  GlyphHinter h;
  // Pixel size 0.
  EXPECT_EQ(HintedYs(&h, {Box(0, 30, 100, 500)}, 0), (std::vector<SInt32>{30, 30, 500, 500, 30}));
  // Flat: max y = min y.
  EXPECT_EQ(HintedYs(&h, {{{0, 30}, {50, 30}, {100, 30}}}), (std::vector<SInt32>{30, 30, 30}));
  // Three points whose last repeats the first lose it and are ignored.
  EXPECT_EQ(HintedYs(&h, {{{0, 30}, {10, 500}, {0, 30}}}), (std::vector<SInt32>{30, 500}));
}

TEST(GlyphHinter, StoresTruncatedPointsOnce) {
  GlyphHinter h;
  h.MoveTo(0.0f, 30.9f);
  h.LineTo(0.5f, 30.2f);  // truncates to the first point
  h.LineTo(100.7f, 30.0f);
  h.LineTo(100.0f, 500.0f);
  h.LineTo(-0.9f, 500.0f);
  h.LineTo(0.0f, 30.9f);
  h.ClosePath();  // back at the start: nothing
  ASSERT_EQ(h.GetContourCount(), 1u);
  EXPECT_EQ(h.GetContour(0).Count, 5u);
  EXPECT_EQ(h.GetLastX(), 0.0f);
  EXPECT_EQ(h.GetLastY(), 30.9f);
  h.SetEmSize(640);
  h.Hint(10, 0, 0);
  // The repeated start is dropped; -0.9 truncates to 0.
  EXPECT_EQ(h.GetContour(0).Count, 4u);
  EXPECT_EQ(h.GetHintedPoint(0).y, 0);
  EXPECT_EQ(h.GetHintedPoint(3).x, 0);
  EXPECT_EQ(h.GetHintedPoint(3).y, 512);
}

}  // namespace
