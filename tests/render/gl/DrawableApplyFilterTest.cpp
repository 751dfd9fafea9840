// applyFilter on the GL HAL of the headless fixture: the filtered source
// rectangle lands at the destination point, cut to both bitmaps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/Filters.h"
#include "tests/render/gl/DrawableGLFixture.h"

namespace Ambrel {
namespace Render {
namespace GL {
namespace {

class GlDrawableApplyFilterTest : public DrawableGLFixture {};

// Red from blue, green from red, blue from green: exact on 8-bit pixels.
UInt32 Rotated(UInt32 p) { return (p & 0xFF000000u) | (p & 0xFFu) << 16 | (p >> 16 & 0xFFu) << 8 | (p >> 8 & 0xFFu); }

TEST_F(GlDrawableApplyFilterTest, ResultLandsAtTheDestinationPoint) {
  const struct {
    RectI Source;
    PointI Dest;
  } cases[] = {
      {RectI(0, 0, 10, 7), PointI(5, 3)},    // inside
      {RectI(2, 1, 8, 6), PointI(0, 0)},     // a rectangle inside the source
      {RectI(0, 0, 10, 7), PointI(-3, -2)},  // cut at the left and top
      {RectI(3, 2, 10, 7), PointI(11, 9)},   // cut at the right and bottom
      {RectI(-2, -1, 6, 5), PointI(4, 4)},   // reaching outside the source
      {RectI(0, 0, 10, 7), PointI(16, 0)},   // outside the destination
  };
  Ptr<ColorMatrixFilter> matrix = Ptr<ColorMatrixFilter>::Adopt(new (Memory::GetGlobalHeap()) ColorMatrixFilter());
  for (float& m : matrix->Matrix) m = 0.0f;
  matrix->Matrix[0 * 4 + 2] = matrix->Matrix[1 * 4 + 0] = matrix->Matrix[2 * 4 + 1] = matrix->Matrix[3 * 4 + 3] = 1.0f;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "source " << c.Source.x1 << "," << c.Source.y1 << " to " << c.Source.x2 << ","
                                    << c.Source.y2 << " at " << c.Dest.x << "," << c.Dest.y);
    TestImage source(10, 7, true, 5), dest(16, 13, true, 6);
    Ptr<DrawableImage> s = Copy(source), d = Copy(dest);
    ASSERT_TRUE(s && d);
    d->ApplyFilter(s.Get(), c.Source, c.Dest, matrix.Get());
    const std::vector<UInt32> got = PixelsOf(d.Get());
    ASSERT_EQ(got.size(), dest.Pixels.size());
    int reported = 0;
    for (SInt32 y = 0; y < 13; ++y) {
      for (SInt32 x = 0; x < 16; ++x) {
        const SInt32 sx = x - c.Dest.x + c.Source.x1, sy = y - c.Dest.y + c.Source.y1;
        const bool covered = sx >= c.Source.x1 && sx < c.Source.x2 && sy >= c.Source.y1 && sy < c.Source.y2 &&
                             sx >= 0 && sx < 10 && sy >= 0 && sy < 7;
        const UInt32 want = covered ? Rotated(source.At(UInt32(sx), UInt32(sy))) : dest.At(UInt32(x), UInt32(y));
        const UInt32 have = got[size_t(y) * 16 + x];
        bool near = true;
        for (int shift = 0; shift < 32; shift += 8)
          near = near && std::abs(int(have >> shift & 0xFF) - int(want >> shift & 0xFF)) <= 1;
        if (!near && reported++ < 4)
          ADD_FAILURE() << "at " << x << ", " << y << ": " << std::hex << have << " wants " << want;
      }
    }
  }
}

// A drop shadow without blur of a 4 x 4 opaque square on a transparent
// bitmap: the square stays where the destination point puts it and its
// shadow lies (distance cos angle, distance sin angle) further on.
TEST_F(GlDrawableApplyFilterTest, ShadowIsOffsetFromTheObjectInPlace) {
  const UInt32 kSquare = 0xFF20C040u, kShadow = 0xFF000000u;
  const struct {
    float Degrees;
    SInt32 Dx, Dy;
  } cases[] = {{0, 4, 0}, {90, 0, 4}, {180, -4, 0}, {270, 0, -4}};
  const PointI at(7, 6);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "angle " << c.Degrees);
    TestImage source(10, 10, false, 1), dest(26, 22, false, 2);
    source.Fill(0);
    dest.Fill(0);
    for (UInt32 y = 3; y < 7; ++y)
      for (UInt32 x = 3; x < 7; ++x) source.Pixels[size_t(y) * 10 + x] = kSquare;
    Ptr<DrawableImage> s = Copy(source), d = Copy(dest);
    ASSERT_TRUE(s && d);
    Ptr<ShadowFilter> shadow =
        Ptr<ShadowFilter>::Adopt(static_cast<ShadowFilter*>(CreateDefaultFilter(kFilter_Shadow, nullptr)));
    ASSERT_TRUE(shadow);
    shadow->BlurX = shadow->BlurY = 20.0f;
    shadow->Color = kShadow;
    shadow->Distance = 80.0f;
    shadow->Angle = c.Degrees * 3.14159265f / 180.0f;
    shadow->OffsetX = std::round(shadow->Distance * std::cos(shadow->Angle));
    shadow->OffsetY = std::round(shadow->Distance * std::sin(shadow->Angle));
    d->ApplyFilter(s.Get(), RectI(0, 0, 10, 10), at, shadow.Get());
    const std::vector<UInt32> got = PixelsOf(d.Get());
    ASSERT_EQ(got.size(), dest.Pixels.size());
    auto inSquare = [&](SInt32 x, SInt32 y) { return x >= at.x + 3 && x < at.x + 7 && y >= at.y + 3 && y < at.y + 7; };
    std::string map;
    int wrong = 0;
    for (SInt32 y = 0; y < 22; ++y) {
      for (SInt32 x = 0; x < 26; ++x) {
        const UInt32 want = inSquare(x, y) ? kSquare : inSquare(x - c.Dx, y - c.Dy) ? kShadow : 0u;
        const UInt32 have = got[size_t(y) * 26 + x];
        bool near = true;
        for (int shift = 0; shift < 32; shift += 8)
          near = near && std::abs(int(have >> shift & 0xFF) - int(want >> shift & 0xFF)) <= 2;
        wrong += !near;
        map += have == 0 ? '.' : have == kShadow ? '#' : have == kSquare ? 'o' : '?';
      }
      map += '\n';
    }
    EXPECT_EQ(wrong, 0) << "o square, # shadow, ? other:\n" << map;
  }
}

}  // namespace
}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
