// applyFilter on the GL HAL of the headless fixture: the filtered source
// rectangle lands at the destination point, cut to both bitmaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "render/Filters.h"
#include "tests/render/gl/DrawableGLFixture.h"

namespace Ambrel {
namespace Render {
namespace GL {
namespace {

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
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
  // Rows are result channels and columns are source channels, four to a row, so entry 0 * 4 + 2
  // takes red from blue. 0xFF112233 becomes 0xFF331122, the same as Rotated gives.
  matrix->Matrix[0 * 4 + 2] = matrix->Matrix[1 * 4 + 0] = matrix->Matrix[2 * 4 + 1] = matrix->Matrix[3 * 4 + 3] = 1.0f;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "source " << c.Source.x1 << "," << c.Source.y1 << " to " << c.Source.x2 << ","
                                    << c.Source.y2 << " at " << c.Dest.x << "," << c.Dest.y);
    // New bitmaps for each case, so that no case sees the result of the one before as its
    // destination.
    TestImage source(10, 7, true, 5), dest(16, 13, true, 6);
    Ptr<DrawableImage> s = Copy(source), d = Copy(dest);
    ASSERT_TRUE(s && d);
    d->ApplyFilter(s.Get(), c.Source, c.Dest, matrix.Get());
    const std::vector<UInt32> got = PixelsOf(d.Get());
    ASSERT_EQ(got.size(), dest.Pixels.size());
    int reported = 0;
    for (SInt32 y = 0; y < 13; ++y) {
      for (SInt32 x = 0; x < 16; ++x) {
        // Goes back from a destination pixel to the source pixel that should land there. With the
        // destination at (-3, -2), pixel (0, 0) comes from (3, 2), because the first three columns
        // and two rows are cut off.
        const SInt32 sx = x - c.Dest.x + c.Source.x1, sy = y - c.Dest.y + c.Source.y1;
        // A pixel counts as filtered only inside both the requested rectangle and the 10 x 7
        // source. In the case that starts at (-2, -1), destination (4, 4) maps outside the source
        // and must keep its old value, while (6, 5) maps to (0, 0) and is replaced. In the last
        // case sx is negative for all 16 columns, so the whole destination stays as it was.
        const bool covered = sx >= c.Source.x1 && sx < c.Source.x2 && sy >= c.Source.y1 && sy < c.Source.y2 &&
                             sx >= 0 && sx < 10 && sy >= 0 && sy < 7;
        const UInt32 want = covered ? Rotated(source.At(UInt32(sx), UInt32(sy))) : dest.At(UInt32(x), UInt32(y));
        const UInt32 have = got[size_t(y) * 16 + x];
        bool near = true;
        for (int shift = 0; shift < 32; shift += 8)
          near = near && std::abs(int(have >> shift & 0xFF) - int(want >> shift & 0xFF)) <= 1;
        // Prints at most four differing pixels per case, but one is enough to fail the test.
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
  // Away from the origin, so a shadow or square placed without regard to the destination point is
  // noticed.
  const PointI at(7, 6);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "angle " << c.Degrees);
    TestImage source(10, 10, false, 1), dest(26, 22, false, 2);
    source.Fill(0);
    dest.Fill(0);
    // Leaves 3 transparent pixels on each side of the square, less than the shadow's offset of 4.
    // At angle 0 the shadow covers columns 14 to 17 of the destination while the source rectangle
    // ends at column 16, so the filter has to draw beyond that rectangle.
    for (UInt32 y = 3; y < 7; ++y)
      for (UInt32 x = 3; x < 7; ++x) source.Pixels[size_t(y) * 10 + x] = kSquare;
    Ptr<DrawableImage> s = Copy(source), d = Copy(dest);
    ASSERT_TRUE(s && d);
    Ptr<ShadowFilter> shadow =
        Ptr<ShadowFilter>::Adopt(static_cast<ShadowFilter*>(CreateDefaultFilter(kFilter_Shadow, nullptr)));
    ASSERT_TRUE(shadow);
    // Lengths are in twentieths of a pixel: a blur of 20 is a box one pixel wide, which changes
    // nothing, and the distance of 80 is the 4 pixels in the table.
    shadow->BlurX = shadow->BlurY = 20.0f;
    shadow->Color = kShadow;
    shadow->Distance = 80.0f;
    shadow->Angle = c.Degrees * 3.14159265f / 180.0f;
    // The offsets are set along with distance and angle. Rounding removes the tiny remainder that
    // the cosine of 90 degrees leaves in float.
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
        // The square wins over the shadow, as the object is drawn on top. With an offset equal to
        // the square's side the two only touch.
        const UInt32 want = inSquare(x, y) ? kSquare : inSquare(x - c.Dx, y - c.Dy) ? kShadow : 0u;
        const UInt32 have = got[size_t(y) * 26 + x];
        bool near = true;
        for (int shift = 0; shift < 32; shift += 8)
          near = near && std::abs(int(have >> shift & 0xFF) - int(want >> shift & 0xFF)) <= 2;
        wrong += !near;
        // The map compares exactly, while the count above allows a difference of 2 per channel, so
        // a '?' can stand for a pixel that passed.
        map += have == 0 ? '.' : have == kShadow ? '#' : have == kSquare ? 'o' : '?';
      }
      map += '\n';
    }
    EXPECT_EQ(wrong, 0) << "o square, # shadow, ? other:\n" << map;
  }
}

// Each channel of pixels boxed quality times by a normalized w x h box;
// pixels where a box reaches outside the image are left to the caller.
std::vector<UInt32> Boxed(const TestImage& image, UInt32 w, UInt32 h, UInt32 quality) {
  // One plane of doubles per channel, so nothing is rounded between passes and the reference is
  // more precise than an 8-bit result.
  std::vector<double> c[4];
  for (int k = 0; k < 4; ++k)
    for (UInt32 p : image.Pixels) c[k].push_back(double(p >> (8 * k) & 0xFF));
  // Half widths on either side of the centre: 7 gives 3. The sizes must be odd, or the box would
  // take fewer samples than the w * h it divides by.
  const SInt32 W = SInt32(image.W), H = SInt32(image.H), rx = SInt32(w - 1) / 2, ry = SInt32(h - 1) / 2;
  for (UInt32 q = 0; q < quality; ++q) {
    for (int k = 0; k < 4; ++k) {
      std::vector<double> out(c[k].size(), 0.0);
      for (SInt32 y = 0; y < H; ++y)
        for (SInt32 x = 0; x < W; ++x)
          for (SInt32 j = -ry; j <= ry; ++j)
            for (SInt32 i = -rx; i <= rx; ++i) {
              // Repeats edge pixels only to keep the index in range; the caller's margin leaves
              // out the results that depend on it.
              const SInt32 sx = std::min(std::max(x + i, 0), W - 1), sy = std::min(std::max(y + j, 0), H - 1);
              out[size_t(y) * W + x] += c[k][size_t(sy) * W + sx] / double(w * h);
            }
      // Replaced only after the whole plane is done, so a pass reads nothing but the values of the
      // pass before.
      c[k] = out;
    }
  }
  std::vector<UInt32> result(image.Pixels.size(), 0);
  for (size_t n = 0; n < result.size(); ++n)
    for (int k = 0; k < 4; ++k) result[n] |= UInt32(std::lround(c[k][n])) << (8 * k);
  return result;
}

// A blur is the same whatever the HAL filtered before it.
TEST_F(GlDrawableApplyFilterTest, BlurIsExactAfterAnEarlierBlur) {
  // The 1 x 5 blur runs twice, once after a larger blur and once after a different one, with the
  // same source arguments both times. State left in the HAL by an earlier filter would show there.
  const struct { UInt32 BlurX, BlurY, Quality; } blurs[] = {{7, 9, 3}, {1, 5, 2}, {5, 3, 1}, {1, 5, 2}};
  const UInt32 kW = 29, kH = 27;
  for (const auto& b : blurs) {
    SCOPED_TRACE(testing::Message() << "blur " << b.BlurX << " x " << b.BlurY << " at quality " << b.Quality);
    TestImage source(kW, kH, true, b.BlurX * 7 + b.BlurY), background(kW, kH, true, 3);
    Ptr<DrawableImage> s = Copy(source), d = Copy(background);
    ASSERT_TRUE(s && d);
    Ptr<BlurFilter> blur = Ptr<BlurFilter>::Adopt(new (Memory::GetGlobalHeap()) BlurFilter());
    blur->BlurX = float(b.BlurX) * 20.0f;
    blur->BlurY = float(b.BlurY) * 20.0f;
    blur->Passes = b.Quality;
    d->ApplyFilter(s.Get(), RectI(0, 0, SInt32(kW), SInt32(kH)), PointI(0, 0), blur.Get());
    const std::vector<UInt32> got = PixelsOf(d.Get()), want = Boxed(source, b.BlurX, b.BlurY, b.Quality);
    ASSERT_EQ(got.size(), want.size());
    // Each pass reaches half a box further in from the edge. For 7 x 9 at quality 3 that makes
    // margins of 9 and 12, which leaves 11 columns and 3 rows of the 29 x 27 bitmap to compare; a
    // larger blur would need a larger bitmap.
    const UInt32 mx = b.Quality * (b.BlurX - 1) / 2, my = b.Quality * (b.BlurY - 1) / 2;
    int worst = 0;
    UInt32 wx = 0, wy = 0;
    for (UInt32 y = my; y < kH - my; ++y)
      for (UInt32 x = mx; x < kW - mx; ++x)
        for (int shift = 0; shift < 32; shift += 8) {
          const size_t n = size_t(y) * kW + x;
          const int diff = std::abs(int(got[n] >> shift & 0xFF) - int(want[n] >> shift & 0xFF));
          // The commas keep all three assignments under the condition, so the position reported
          // belongs to the worst difference.
          if (diff > worst) worst = diff, wx = x, wy = y;
        }
    EXPECT_LE(worst, 1) << "at " << wx << ", " << wy;
  }
}

// A transparent bitmap keeps straight colour: the filters, which work on
// premultiplied colour, give back the source's colour over translucent
// pixels, and their result replaces the destination's pixels rather than
// blending over them.
TEST_F(GlDrawableApplyFilterTest, TranslucentResultReplacesTheDestinationInStraightColour) {
  Ptr<ColorMatrixFilter> identity = Ptr<ColorMatrixFilter>::Adopt(new (Memory::GetGlobalHeap()) ColorMatrixFilter());
  Ptr<ColorMatrixFilter> rotate = Ptr<ColorMatrixFilter>::Adopt(new (Memory::GetGlobalHeap()) ColorMatrixFilter());
  for (float& m : rotate->Matrix) m = 0.0f;
  rotate->Matrix[0 * 4 + 2] = rotate->Matrix[1 * 4 + 0] = rotate->Matrix[2 * 4 + 1] = rotate->Matrix[3 * 4 + 3] = 1.0f;
  Ptr<BlurFilter> blur = Ptr<BlurFilter>::Adopt(new (Memory::GetGlobalHeap()) BlurFilter());
  blur->BlurX = blur->BlurY = 80.0f;
  const struct {
    const char* Name;
    Filter* Applied;
    UInt32 Source, Dest;
  } cases[] = {
      {"identity in place", identity.Get(), 0x80FF8040u, 0x80FF8040u},
      {"rotated in place", rotate.Get(), 0x40FF8040u, 0x40FF8040u},
      {"blurred in place", blur.Get(), 0x80FF8040u, 0x80FF8040u},
      {"identity over opaque blue", identity.Get(), 0x80FF8040u, 0xFF0000FFu},
      {"blurred over opaque blue", blur.Get(), 0x60FF8040u, 0xFF0000FFu},
  };
  const UInt32 format = mHal->GetTextureManager()->GetDefaultFormat();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    UInt32 sourceColor = c.Source, destColor = c.Dest;
    Ptr<DrawableImage> s =
        Ptr<DrawableImage>::Adopt(DrawableImage::Create(format, SizeU(16, 16), true, &sourceColor, mImages));
    // Equal colours in the table mark a case as in place: source and destination are then one
    // bitmap. The other rows must therefore use two different colours.
    Ptr<DrawableImage> d =
        c.Source == c.Dest ? s
                           : Ptr<DrawableImage>::Adopt(DrawableImage::Create(format, SizeU(24, 24), true, &destColor,
                                                                             mImages));
    ASSERT_TRUE(s && d);
    d->ApplyFilter(s.Get(), RectI(0, 0, 16, 16), PointI(0, 0), c.Applied);
    // Both bitmaps have a single colour, so a blur leaves the middle of the filtered area as it
    // was, and only the rotation changes the expected value: 0x40FF8040 becomes 0x4040FF80.
    const UInt32 want = c.Applied == rotate.Get() ? Rotated(c.Source) : c.Source;
    const UInt32 have = d->GetPixel32(8, 8);
    // Straight colour read back from premultiplied pixels: within
    // 255 / alpha per colour channel, 1 for alpha.
    const int alpha = int(want >> 24);
    // The division is in integers: alpha 0x80 allows 2 per colour channel, 0x60 allows 3 and 0x40
    // allows 4. The lower the alpha, the more one step of premultiplied colour is worth in
    // straight colour. A table row with a result alpha of 0 would divide by zero.
    for (int shift = 0; shift < 32; shift += 8)
      EXPECT_LE(std::abs(int(have >> shift & 0xFF) - int(want >> shift & 0xFF)), shift == 24 ? 1 : 1 + 255 / alpha)
          << std::hex << have << " wants " << want;
    // Only the 24 x 24 destination has a pixel at (22, 22); the in-place bitmap is 16 x 16. The
    // point lies well past the filtered area to leave room for the blur's spread.
    if (d != s) EXPECT_EQ(d->GetPixel32(22, 22), c.Dest) << "outside the filtered area";
  }
}

}  // namespace
}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
