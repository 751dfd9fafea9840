// The single-image pixel loops on small seeded images in exactly sized
// buffers (AddressSanitizer and the accessor's bounds asserts catch any
// access outside them): clipping of fills, reads and hit tests, floodFill
// against a breadth-first fill, noise per seed, perlin noise rules, and
// pixelDissolve's coverage of every area size up to 4096 x 4096.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "kernel/RandomGenerator.h"
#include "render/image/DrawableLoops.h"
#include "tests/render/image/LoopImage.h"

namespace Ambrel {
namespace Render {
namespace {

using namespace DrawableLoops;

// Counts the writes to each pixel of a one-byte-per-pixel plane; reads give
// the count as alpha.
class CountingAccess : public PixelAccess {
 public:
  bool Begin(const ImageData& data, PixelCursor* cursorOut) const override {
    *cursorOut = PixelCursor();
    ImagePlane plane;
    if (!data.GetPlane(0, &plane) || !plane.pData) return false;
    cursorOut->Plane = plane;
    cursorOut->pRow = plane.pData;
    return true;
  }
  void SelectRow(PixelCursor* cursor, UInt32 y) const override {
    EXPECT_LT(y, cursor->Plane.Height);
    if (y < cursor->Plane.Height) cursor->pRow = cursor->Plane.GetRow(y);
  }
  UInt32 GetPixel(const PixelCursor& cursor, UInt32 x) const override {
    EXPECT_LT(x, cursor.Plane.Width);
    return x < cursor.Plane.Width ? UInt32(cursor.pRow[x]) << 24 : 0;
  }
  void SetPixel(const PixelCursor& cursor, UInt32 x, UInt32) const override {
    EXPECT_LT(x, cursor.Plane.Width);
    if (x < cursor.Plane.Width && cursor.pRow[x] < 255) ++cursor.pRow[x];
  }
};
const CountingAccess sCounting;

struct CountingImage {
  std::vector<UInt8> Counts;
  ImageData Data;
  LoopImage Loop;

  CountingImage(UInt32 w, UInt32 h) : Counts(size_t(w) * h) {
    Data.Initialize(ImageFormat::A8, 1, 1, false);
    Data.SetPlane(0, ImagePlane(w, h, w, Counts.size(), Counts.data()));
    Loop = LoopImage(&Data, &sCounting, false);
  }
};

// Pixels of image; rect's pixels (clipped) replaced by inside.
std::vector<UInt32> WithRect(const TestImage& image, const RectI& rect, UInt32 inside) {
  std::vector<UInt32> out = image.Pixels;
  for (SInt64 y = 0; y < image.H; ++y)
    for (SInt64 x = 0; x < image.W; ++x)
      if (x >= rect.x1 && x < rect.x2 && y >= rect.y1 && y < rect.y2) out[size_t(y * image.W + x)] = inside;
  return out;
}

TEST(DrawableImageLoops, FillRectFillsOnlyTheInside) {
  const struct {
    const char* Name;
    RectI Rect;
  } cases[] = {
      {"inside", RectI(1, 1, 3, 4)},
      {"past the right and bottom", RectI(3, 2, 9, 9)},
      {"negative origin", RectI(-3, -2, 2, 1)},
      {"whole image and more", RectI(-0x7FFFFFFF, -0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF)},
      {"left of the image", RectI(-4, 0, 0, 5)},
      {"below the image", RectI(0, 5, 5, 8)},
      {"inverted", RectI(3, 3, 1, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TestImage image(5, 5, false, 1);
    const std::vector<UInt32> expected = WithRect(image, c.Rect, 0x12345678u);
    FillRect(image.Loop, c.Rect, 0x12345678u);
    EXPECT_EQ(image.Pixels, expected);
  }
}

TEST(DrawableImageLoops, FillsOfAnOpaqueImageGetFullAlpha) {
  TestImage image(3, 2, true, 2);
  Fill(image.Loop, 0x00FF0000u);
  EXPECT_EQ(image.Pixels, std::vector<UInt32>(6, 0xFFFF0000u));
  FillRect(image.Loop, RectI(1, 0, 2, 1), 0x01020304u);
  EXPECT_EQ(image.At(1, 0), 0xFF020304u);
  SetPixel(image.Loop, 2, 1, 0x7F0000FFu, true);
  EXPECT_EQ(image.At(2, 1), 0xFF0000FFu);
}

// Four-connected breadth-first fill, the reference.
void ReferenceFill(std::vector<UInt32>* pixels, UInt32 w, UInt32 h, UInt32 x, UInt32 y, UInt32 color) {
  const UInt32 target = (*pixels)[y * w + x];
  if (target == color) return;
  std::deque<std::pair<UInt32, UInt32>> open{{x, y}};
  (*pixels)[y * w + x] = color;
  while (!open.empty()) {
    const auto p = open.front();
    open.pop_front();
    const SInt64 next[4][2] = {
        {p.first - 1LL, p.second}, {p.first + 1LL, p.second}, {p.first, p.second - 1LL}, {p.first, p.second + 1LL}};
    for (const auto& n : next) {
      if (n[0] < 0 || n[1] < 0 || n[0] >= w || n[1] >= h) continue;
      UInt32& q = (*pixels)[size_t(n[1] * w + n[0])];
      if (q != target) continue;
      q = color;
      open.emplace_back(UInt32(n[0]), UInt32(n[1]));
    }
  }
}

// Random images of two or three colours make winding regions with holes;
// every start point of each is filled and compared.
TEST(DrawableImageLoops, FloodFillEqualsABreadthFirstFill) {
  for (UInt32 seed = 1; seed <= 12; ++seed) {
    const UInt32 w = 5 + seed % 7, h = 4 + seed % 5;
    const UInt32 colors = 2 + seed % 2;
    for (UInt32 start = 0; start < w * h; ++start) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", start " << start);
      TestImage image(w, h, false, seed);
      for (UInt32& p : image.Pixels) p = 0x80000000u | (p >> 8) % colors;
      std::vector<UInt32> expected = image.Pixels;
      ReferenceFill(&expected, w, h, start % w, start / w, 0x80000001u);
      ASSERT_TRUE(FloodFill(image.Loop, SInt32(start % w), SInt32(start / w), 0x80000001u));
      ASSERT_EQ(image.Pixels, expected);
    }
  }
}

// A fill whose colour is already the target's (after the opaque alpha
// rule) changes nothing and ends; points outside do nothing.
TEST(DrawableImageLoops, FloodFillWithTheTargetColourEnds) {
  TestImage image(4, 3, false, 5);
  image.Fill(0x80112233u);
  EXPECT_TRUE(FloodFill(image.Loop, 1, 1, 0x80112233u));
  EXPECT_EQ(image.Pixels, std::vector<UInt32>(12, 0x80112233u));

  TestImage opaque(4, 3, true, 5);
  opaque.Fill(0xFF112233u);
  EXPECT_TRUE(FloodFill(opaque.Loop, 2, 2, 0x00112233u));
  EXPECT_EQ(opaque.Pixels, std::vector<UInt32>(12, 0xFF112233u));

  const PointI outside[] = {{-1, 0}, {0, -1}, {4, 0}, {0, 3}, {-0x7FFFFFFF - 1, 0x7FFFFFFF}};
  for (const PointI& p : outside) {
    EXPECT_TRUE(FloodFill(image.Loop, p.x, p.y, 0u));
    EXPECT_EQ(image.Pixels, std::vector<UInt32>(12, 0x80112233u));
  }
}

// Formats that drop channels: a fill that differs from the target only in
// a channel the format does not store changes nothing and ends (it used to
// refill its own pixels forever); one that differs in a stored channel
// fills the region.
TEST(DrawableImageLoops, FloodFillEndsWhereTheFormatDropsTheDifference) {
  const struct {
    const char* Name;
    UInt32 Format, Bytes;
    UInt32 Same, Different;
  } cases[] = {
      {"24-bit RGB", ImageFormat::R8G8B8, 3, 0x00102030u, 0xFF102031u},
      {"24-bit BGR", ImageFormat::B8G8R8, 3, 0x7F102030u, 0xFF112030u},
      {"alpha only", ImageFormat::A8, 1, 0x40FFFFFFu, 0x41000000u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // 5 x 3 pixels all read as 0xFF102030 (RGB) or alpha 0x40 (A8).
    std::vector<UInt8> bytes(5 * 3 * c.Bytes);
    for (size_t i = 0; i < bytes.size(); i += c.Bytes) {
      if (c.Bytes == 1) {
        bytes[i] = 0x40;
      } else if (c.Format == ImageFormat::R8G8B8) {
        bytes[i] = 0x10, bytes[i + 1] = 0x20, bytes[i + 2] = 0x30;
      } else {
        bytes[i] = 0x30, bytes[i + 1] = 0x20, bytes[i + 2] = 0x10;
      }
    }
    const std::vector<UInt8> before = bytes;
    ImageData data;
    data.Initialize(c.Format, 1, 1, false);
    data.SetPlane(0, ImagePlane(5, 3, 5 * c.Bytes, bytes.size(), bytes.data()));
    const LoopImage image(&data, PixelAccess::GetSoftware(), false);
    EXPECT_TRUE(FloodFill(image, 2, 1, c.Same));
    EXPECT_EQ(bytes, before);
    EXPECT_TRUE(FloodFill(image, 2, 1, c.Different));
    for (SInt32 y = 0; y < 3; ++y)
      for (SInt32 x = 0; x < 5; ++x) EXPECT_EQ(GetPixel(image, x, y), GetPixel(image, 0, 0));
    EXPECT_NE(bytes, before);
  }
}

TEST(DrawableImageLoops, FloodFillOfALargeRegionFillsIt) {
  TestImage image(512, 384, false, 6);
  image.Fill(0);
  for (UInt32 x = 0; x < 511; ++x) image.Pixels[100 * 512 + x] = 1;  // a wall with a gap at the right
  ASSERT_TRUE(FloodFill(image.Loop, 0, 0, 2));
  for (UInt32 i = 0; i < image.Pixels.size(); ++i)
    ASSERT_EQ(image.Pixels[i], i / 512 == 100 && i % 512 < 511 ? 1u : 2u);
}

TEST(DrawableImageLoops, GetColorBoundsRectFindsMatchingPixels) {
  TestImage image(6, 5, false, 7);
  image.Fill(0xFF000000u);
  image.Pixels[1 * 6 + 4] = 0xFFFF0000u;
  image.Pixels[3 * 6 + 2] = 0x80FF0000u;
  const struct {
    const char* Name;
    UInt32 Mask, Color;
    bool Find;
    RectI Expected;
  } cases[] = {
      {"exact colour", 0xFFFFFFFFu, 0xFFFF0000u, true, RectI(4, 1, 5, 2)},
      {"red under the mask", 0x00FF0000u, 0x00FF0000u, true, RectI(2, 1, 5, 4)},
      {"other than black", 0xFFFFFFFFu, 0xFF000000u, false, RectI(2, 1, 5, 4)},
      {"none found", 0xFFFFFFFFu, 0xFF00FF00u, true, RectI()},
      {"all differ", 0u, 1u, false, RectI(0, 0, 6, 5)},
      {"nothing differs", 0u, 0u, false, RectI()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(GetColorBoundsRect(image.Loop, c.Mask, c.Color, c.Find), c.Expected);
  }
}

TEST(DrawableImageLoops, PixelReadsAndWritesStayInside) {
  TestImage image(3, 2, false, 8);
  image.Pixels[1 * 3 + 2] = 0x80ABCDEFu;
  EXPECT_EQ(GetPixel(image.Loop, 2, 1), 0x80ABCDEFu);
  const PointI outside[] = {{-1, 0}, {0, -1}, {3, 0}, {0, 2}, {0x7FFFFFFF, 0x7FFFFFFF}};
  const std::vector<UInt32> before = image.Pixels;
  for (const PointI& p : outside) {
    EXPECT_EQ(GetPixel(image.Loop, p.x, p.y), 0u);
    SetPixel(image.Loop, p.x, p.y, 0u, true);
  }
  EXPECT_EQ(image.Pixels, before);
  SetPixel(image.Loop, 2, 1, 0x11223344u, false);
  EXPECT_EQ(image.At(2, 1), 0x80223344u);
  SetPixel(image.Loop, 2, 1, 0x11223344u, true);
  EXPECT_EQ(image.At(2, 1), 0x11223344u);
}

// A translucent pixel reads back with the precision of a colour stored
// multiplied by its alpha and scaled back by a fixed-point reciprocal.
TEST(DrawableImageLoops, TranslucentPixelsReadBackAsStoredPremultiplied) {
  struct Case {
    UInt32 Written, Read;
  };
  const Case cases[] = {
      {0x88FEBABEu, 0x88FDBABDu}, {0x45112233u, 0x45122134u}, {0x80AABBCCu, 0x80A9BBCBu},
      {0x01808080u, 0x01FFFFFFu}, {0x017F7F7Fu, 0x01000000u}, {0x00FF0000u, 0x00000000u},
      {0x8DEDF6FFu, 0x8DECF5FEu}, {0xFE010203u, 0xFE010203u}, {0xFF123456u, 0xFF123456u},
      // Green stores as 18 at alpha 0x44, which scales back to 67.5 exactly.
      {0x44224466u, 0x44224365u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Written);
    TestImage image(2, 1, false, 0);
    image.Pixels = {c.Written, c.Written};
    VectorSink sink;
    GetPixels(image.Loop, RectI(0, 0, 2, 1), &sink);
    EXPECT_EQ(sink.Values, (std::vector<UInt32>{c.Read, c.Read}));
    EXPECT_EQ(GetPixel(image.Loop, 0, 0), c.Read);
    // An opaque image reads every pixel with alpha 255 and its colour kept.
    image.Loop.Opaque = true;
    EXPECT_EQ(GetPixel(image.Loop, 0, 0), c.Written | 0xFF000000u);
  }
}

TEST(DrawableImageLoops, GetPixelsAndSetPixelsWalkRowsFromTheTop) {
  TestImage image(4, 3, false, 9);
  VectorSink sink;
  const auto at = [&](SInt32 x, SInt32 y) { return GetPixel(image.Loop, x, y); };
  GetPixels(image.Loop, RectI(1, 0, 3, 3), &sink);
  EXPECT_EQ(sink.Values, (std::vector<UInt32>{at(1, 0), at(2, 0), at(1, 1), at(2, 1), at(1, 2), at(2, 2)}));
  sink.Values.clear();
  GetPixels(image.Loop, RectI(-2, 2, 9, 9), &sink);
  EXPECT_EQ(sink.Values, (std::vector<UInt32>{at(0, 2), at(1, 2), at(2, 2), at(3, 2)}));

  VectorSource source;
  source.Values = {1, 2, 3, 4, 5, 6};
  EXPECT_TRUE(SetPixels(image.Loop, RectI(2, 0, 4, 3), &source));
  EXPECT_EQ(image.At(2, 0), 1u);
  EXPECT_EQ(image.At(3, 0), 2u);
  EXPECT_EQ(image.At(3, 2), 6u);

  // Three values for four pixels: the first three are written.
  VectorSource shortSource;
  shortSource.Values = {7, 8, 9};
  const UInt32 untouched = image.At(1, 1);
  EXPECT_FALSE(SetPixels(image.Loop, RectI(0, 0, 2, 2), &shortSource));
  EXPECT_EQ(image.At(0, 0), 7u);
  EXPECT_EQ(image.At(1, 0), 8u);
  EXPECT_EQ(image.At(0, 1), 9u);
  EXPECT_EQ(image.At(1, 1), untouched);
}

TEST(DrawableImageLoops, HistogramCountsTheClippedRectangle) {
  TestImage image(3, 2, false, 10);
  image.Fill(0x80FF0000u);
  image.Pixels[0] = 0x01020304u;
  UInt32 counters[1024] = {};
  counters[255] = 5;  // counters are added to, not cleared
  Histogram(image.Loop, RectI(-5, -5, 2, 9), counters);
  EXPECT_EQ(counters[255], 5u + 3u);
  EXPECT_EQ(counters[2], 1u);
  EXPECT_EQ(counters[256 + 3], 1u);
  EXPECT_EQ(counters[256 + 0], 3u);
  EXPECT_EQ(counters[512 + 4], 1u);
  EXPECT_EQ(counters[768 + 0x80], 3u);
  EXPECT_EQ(counters[768 + 1], 1u);
  UInt64 sum = 0;
  for (UInt32 c : counters) sum += c;
  EXPECT_EQ(sum, 5u + 4u * 4u);
}

// One pixel of each image is opaque; the rest has alpha 0.
TEST(DrawableImageLoops, HitTestOfTwoImagesCoversTheWholeOverlap) {
  const struct {
    const char* Name;
    UInt32 W1, H1;
    PointI Hot1, P1;
    UInt32 W2, H2;
    PointI Hot2, P2;
    bool Hit;
  } cases[] = {
      {"same place", 3, 3, {1, 1}, {0, 0}, 3, 3, {1, 1}, {0, 0}, true},
      {"apart", 3, 3, {1, 1}, {0, 0}, 3, 3, {1, 2}, {0, 0}, false},
      {"second larger, above and left", 2, 2, {1, 1}, {5, 5}, 10, 10, {6, 6}, {0, 0}, true},
      {"second larger, near corner", 2, 2, {0, 0}, {5, 5}, 10, 10, {5, 5}, {0, 0}, true},
      {"second smaller, partly outside", 4, 4, {3, 0}, {0, 0}, 3, 3, {0, 2}, {3, -2}, true},
      {"second below and right, cut", 4, 4, {3, 3}, {10, 10}, 6, 6, {0, 0}, {13, 13}, true},
      {"second past the first", 4, 4, {3, 3}, {0, 0}, 6, 6, {0, 0}, {4, 0}, false},
      {"far apart", 4, 4, {0, 0}, {-0x7FFFFFFF, 0}, 4, 4, {0, 0}, {0x7FFFFFFF, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TestImage a(c.W1, c.H1, false, 1), b(c.W2, c.H2, false, 2);
    a.Fill(0);
    b.Fill(0);
    a.Pixels[size_t(c.Hot1.y) * c.W1 + c.Hot1.x] = 0xFF000000u;
    b.Pixels[size_t(c.Hot2.y) * c.W2 + c.Hot2.x] = 0xFF000000u;
    EXPECT_EQ(HitTest(a.Loop, c.P1, b.Loop, c.P2, 1, 1), c.Hit);
    // Thresholds 0 find any overlapping pixel.
    const bool overlap = SInt64(c.P1.x) < SInt64(c.P2.x) + c.W2 && SInt64(c.P2.x) < SInt64(c.P1.x) + c.W1 &&
                         SInt64(c.P1.y) < SInt64(c.P2.y) + c.H2 && SInt64(c.P2.y) < SInt64(c.P1.y) + c.H1;
    EXPECT_EQ(HitTest(a.Loop, c.P1, b.Loop, c.P2, 0, 0), overlap);
    EXPECT_FALSE(HitTest(a.Loop, c.P1, b.Loop, c.P2, 256, 0));
  }
}

TEST(DrawableImageLoops, HitTestOfARectangleCoversTheWholeRectangle) {
  TestImage image(4, 3, false, 3);
  image.Fill(0x10000000u);
  image.Pixels[2 * 4 + 3] = 0x90000000u;  // (3, 2), at (13, 22) with the image at (10, 20)
  const struct {
    const char* Name;
    RectI Rect;
    UInt32 Threshold;
    bool Hit;
  } cases[] = {
      {"the pixel", RectI(13, 22, 14, 23), 0x90, true},
      {"beside it", RectI(12, 22, 13, 23), 0x90, false},
      {"larger, from above and left", RectI(0, 0, 14, 23), 0x90, true},
      {"larger than the image", RectI(-100, -100, 100, 100), 0x90, true},
      {"threshold above", RectI(-100, -100, 100, 100), 0x91, false},
      {"threshold 0, any pixel", RectI(10, 20, 11, 21), 0, true},
      {"outside, threshold 0", RectI(14, 20, 20, 30), 0, false},
      {"at the limits", RectI(-0x7FFFFFFF - 1, -0x7FFFFFFF - 1, 0x7FFFFFFF, 0x7FFFFFFF), 0x90, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(HitTestRect(image.Loop, PointI(10, 20), c.Rect, c.Threshold), c.Hit);
  }
}

TEST(DrawableImageLoops, NoiseRepeatsPerSeed) {
  const struct {
    UInt32 Seed, Low, High, Channels;
    bool Grey, Opaque;
  } cases[] = {
      {1, 0, 255, 7, false, false}, {2, 0, 255, 15, false, false},          {3, 0, 255, 7, true, false},
      {4, 0, 255, 15, true, false}, {5, 40, 60, 15, false, false},          {6, 200, 100, 15, false, false},
      {7, 0, 255, 8, false, true},  {0xFFFFFFFFu, 0, 999, 1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.Seed);
    TestImage a(7, 5, c.Opaque, 1), b(7, 5, c.Opaque, 2), other(7, 5, c.Opaque, 3);
    Noise(a.Loop, c.Seed, c.Low, c.High, c.Channels, c.Grey);
    Noise(b.Loop, c.Seed, c.Low, c.High, c.Channels, c.Grey);
    Noise(other.Loop, c.Seed + 1, c.Low, c.High, c.Channels, c.Grey);
    EXPECT_EQ(a.Pixels, b.Pixels);
    const UInt32 low = c.Low < 255 ? c.Low : 255, high = c.High < 255 ? (c.High > low ? c.High : low) : 255;
    const bool anyDrawn = c.Grey || (c.Channels & 7) || (!c.Opaque && (c.Channels & 8));
    if (anyDrawn && low < high) {
      EXPECT_NE(a.Pixels, other.Pixels);
    }
    // Drawn channels lie in low .. high; others are 0, alpha 255.
    auto inRange = [&](UInt32 v, bool drawn, UInt32 otherwise) {
      return drawn ? v >= low && v <= high : v == otherwise;
    };
    for (UInt32 p : a.Pixels) {
      const UInt32 r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, bl = p & 0xFF, al = p >> 24;
      if (c.Grey) {
        EXPECT_TRUE(r == g && g == bl);
        EXPECT_TRUE(inRange(r, true, 0));
      } else {
        EXPECT_TRUE(inRange(r, c.Channels & 1, 0)) << std::hex << p;
        EXPECT_TRUE(inRange(g, c.Channels & 2, 0)) << std::hex << p;
        EXPECT_TRUE(inRange(bl, c.Channels & 4, 0)) << std::hex << p;
      }
      EXPECT_TRUE(inRange(al, !c.Opaque && (c.Channels & 8), 255)) << std::hex << p;
    }
  }
}

TEST(DrawableImageLoops, NoiseDrawsColumnByColumn) {
  TestImage image(2, 3, false, 1);
  Noise(image.Loop, 77, 0, 255, 9, false);
  RandomGenerator random(77);
  for (UInt32 x = 0; x < 2; ++x)
    for (UInt32 y = 0; y < 3; ++y) {
      const UInt32 r = UInt32(random.NextFloat() * 255.0f), a = UInt32(random.NextFloat() * 255.0f);
      EXPECT_EQ(image.At(x, y), (a << 24) | (r << 16)) << x << ", " << y;
    }
}

PerlinNoiseParams Perlin(SInt32 seed, UInt32 octaves, UInt32 channels) {
  PerlinNoiseParams p;
  p.BaseX = 16.0f;
  p.BaseY = 12.0f;
  p.Octaves = octaves;
  p.Seed = seed;
  p.Fractal = true;
  p.Channels = channels;
  return p;
}

TEST(DrawableImageLoops, PerlinNoiseChannelRules) {
  // Only (173 * seed) & 7 picks the parameter sets.
  TestImage a(16, 12, false, 1), b(16, 12, false, 2), c(16, 12, false, 3);
  PerlinNoise(a.Loop, Perlin(5, 3, 15));
  PerlinNoise(b.Loop, Perlin(13, 3, 15));
  PerlinNoise(c.Loop, Perlin(6, 3, 15));
  EXPECT_EQ(a.Pixels, b.Pixels);
  EXPECT_NE(a.Pixels, c.Pixels);

  // An opaque image never computes alpha.
  TestImage opaque(16, 12, true, 4);
  PerlinNoise(opaque.Loop, Perlin(5, 3, 15));
  for (size_t i = 0; i < opaque.Pixels.size(); ++i) {
    EXPECT_EQ(opaque.Pixels[i] >> 24, 255u);
    EXPECT_EQ(opaque.Pixels[i] & 0xFFFFFF, a.Pixels[i] & 0xFFFFFF);
  }

  // Grey scale: red from channel 0 in all three, alpha alone.
  TestImage grey(16, 12, false, 5);
  PerlinNoiseParams params = Perlin(5, 3, 14 | 8);
  params.GreyScale = true;
  PerlinNoise(grey.Loop, params);
  for (size_t i = 0; i < grey.Pixels.size(); ++i) {
    const UInt32 p = grey.Pixels[i];
    EXPECT_EQ(p & 0xFF, (a.Pixels[i] >> 16) & 0xFF);
    EXPECT_EQ((p >> 8) & 0xFF, p & 0xFF);
    EXPECT_EQ((p >> 16) & 0xFF, p & 0xFF);
    EXPECT_EQ(p >> 24, a.Pixels[i] >> 24);
  }

  // No octaves: every computed channel is 0, alpha starts at 255.
  TestImage none(4, 4, false, 6);
  PerlinNoise(none.Loop, Perlin(5, 0, 7));
  EXPECT_EQ(none.Pixels, std::vector<UInt32>(16, 0xFF000000u));

  // A plane of no columns has nothing to draw.
  UInt32 guard = 0x12345678u;
  ImageData narrow;
  narrow.Initialize(ImageFormat::B8G8R8A8, 1, 1, false);
  narrow.SetPlane(0, ImagePlane(0, 3, 0, sizeof guard, reinterpret_cast<UInt8*>(&guard)));
  EXPECT_TRUE(PerlinNoise(LoopImage(&narrow, PixelAccess::GetSoftware(), false), Perlin(5, 2, 15)));
  EXPECT_EQ(guard, 0x12345678u);

  // Base 0 and non-finite offsets give some pixels and no fault.
  TestImage degenerate(4, 4, false, 7);
  params = Perlin(5, 2, 15);
  params.BaseX = 0.0f;
  params.Offsets[0] = PointF(1e30f, -1e30f);
  params.Offsets[1] = PointF(0.0f / 0.0f, 1.0f / 0.0f);
  params.OffsetCount = 99;
  PerlinNoise(degenerate.Loop, params);
}

TEST(DrawableImageLoops, PerlinTurbulenceFoldsTheFractalNoise) {
  TestImage fractal(16, 12, false, 1), turbulence(16, 12, false, 2);
  PerlinNoiseParams params = Perlin(9, 1, 1);
  PerlinNoise(fractal.Loop, params);
  params.Fractal = false;
  PerlinNoise(turbulence.Loop, params);
  // One octave: fractal f = 255 (v + 1) / 2, turbulence t = 255 |v|.
  for (size_t i = 0; i < fractal.Pixels.size(); ++i) {
    const int f = int((fractal.Pixels[i] >> 16) & 0xFF), t = int((turbulence.Pixels[i] >> 16) & 0xFF);
    EXPECT_LE(std::abs(t - std::abs(2 * f - 255)), 2) << i;
  }
}

// A stitched lattice repeats after its cells across: offsetting an octave
// by its whole period gives the same image, unstitched it does not.
TEST(DrawableImageLoops, PerlinStitchRepeatsAcrossTheImage) {
  PerlinNoiseParams params = Perlin(3, 1, 7);
  params.BaseX = 8.0f;  // 16 pixels * 2 / 8: 4 cells across, 12 * 2 / 12: 2 down
  params.Stitch = true;
  TestImage plain(16, 12, false, 1), shifted(16, 12, false, 2);
  PerlinNoise(plain.Loop, params);
  params.Offsets[0] = PointF(4.0f, 2.0f);
  params.OffsetCount = 1;
  PerlinNoise(shifted.Loop, params);
  EXPECT_EQ(plain.Pixels, shifted.Pixels);

  params.Stitch = false;
  TestImage unstitched(16, 12, false, 3), unstitchedShifted(16, 12, false, 4);
  params.OffsetCount = 0;
  PerlinNoise(unstitched.Loop, params);
  params.OffsetCount = 1;
  PerlinNoise(unstitchedShifted.Loop, params);
  EXPECT_NE(unstitched.Pixels, unstitchedShifted.Pixels);
}

// The noise of each case is pinned by the digest of its pixels: cells
// wider and narrower than a pixel, stitched and not, offsets and scales of
// either sign, both kinds of noise, grey scale and opaque images.
TEST(DrawableImageLoops, PerlinNoiseKeepsItsPixels) {
  struct Case {
    float BaseX, BaseY;
    UInt32 Octaves;
    SInt32 Seed;
    bool Stitch, Fractal, Grey, Opaque;
    UInt32 Channels;
    float OffsetX, OffsetY;
    UInt64 Digest;
  };
  const Case cases[] = {
      {100.0f, 100.0f, 10, 0, true, true, false, false, 15, 0.0f, 0.0f, 0x1b0bebc34d0b6d6eull},
      {3.0f, 5.0f, 6, 7, false, true, false, false, 15, 0.0f, 0.0f, 0xd35a4b727e5f6384ull},
      {40.0f, 9.0f, 5, 3, false, false, false, false, 7, -3.5f, 17.25f, 0x7eb26d29ea9b1cc4ull},
      {-6.0f, 11.0f, 4, -2, false, true, false, true, 15, 0.0f, 0.0f, 0xc84cea84b4d6454cull},
      {7.0f, -7.0f, 3, 11, true, false, true, false, 9, 2.0f, -1.0f, 0x20d65e9fedfe8f31ull},
      {0.5f, 0.75f, 2, 5, true, true, false, true, 6, 1e6f, -1e6f, 0x6b8f4cf3e3065584ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "base " << c.BaseX << " x " << c.BaseY << ", seed " << c.Seed);
    TestImage image(37, 23, c.Opaque, 1);
    PerlinNoiseParams p;
    p.BaseX = c.BaseX;
    p.BaseY = c.BaseY;
    p.Octaves = c.Octaves;
    p.Seed = c.Seed;
    p.Stitch = c.Stitch;
    p.Fractal = c.Fractal;
    p.GreyScale = c.Grey;
    p.Channels = c.Channels;
    for (UInt32 k = 0; k < 3; ++k) p.Offsets[k] = PointF(c.OffsetX * float(k + 1), c.OffsetY * float(k + 1));
    p.OffsetCount = 3;
    PerlinNoise(image.Loop, p);
    UInt64 digest = 1469598103934665603ull;
    for (UInt32 v : image.Pixels) digest = (digest ^ v) * 1099511628211ull;
    EXPECT_EQ(digest, c.Digest);
  }
}

// Every area size from 1 to 2^20 pixels needs its own register width;
// the first W x H steps write each pixel of the area exactly once.
TEST(DrawableImageLoops, PixelDissolveTouchesEveryPixelOnce) {
  std::vector<std::pair<UInt32, UInt32>> sizes = {{1, 1}, {2, 1}, {1, 3}, {3, 3}, {7, 9}};
  for (UInt32 bits = 2; bits <= 20; ++bits) {
    const UInt32 n = 1u << bits;
    sizes.emplace_back(n >> (bits / 2), 1u << (bits / 2));  // 2^bits
    sizes.emplace_back((n >> 1) / 3 + 1, 3);                // just above 2^(bits - 1)
  }
  for (const auto& size : sizes) {
    const UInt32 w = size.first, h = size.second;
    for (SInt32 seed : {1, 12345, 0x7FFFFFFF}) {
      SCOPED_TRACE(testing::Message() << w << " x " << h << ", seed " << seed);
      CountingImage image(w + 2, h + 1);
      const SInt32 n = SInt32(w * h);
      const SInt32 result =
          PixelDissolve(image.Loop, image.Loop, true, RectI(1, 1, 1 + w, 1 + h), PointI(1, 1), seed, n, 0);
      EXPECT_GT(result, 0);
      EXPECT_LE(result, n);
      for (UInt32 y = 0; y < h + 1; ++y)
        for (UInt32 x = 0; x < w + 2; ++x) {
          const bool inside = x >= 1 && x <= w && y >= 1;
          ASSERT_EQ(image.Counts[y * (w + 2) + x], inside ? 1 : 0) << "at " << x << ", " << y;
        }
    }
  }
}

TEST(DrawableImageLoops, PixelDissolveTouchesEveryPixelOnceAt4096Squared) {
  CountingImage image(4096, 4096);
  PixelDissolve(image.Loop, image.Loop, true, RectI(0, 0, 4096, 4096), PointI(), 1, 4096 * 4096, 0);
  UInt32 wrong = 0;
  for (UInt8 c : image.Counts) wrong += c != 1;
  EXPECT_EQ(wrong, 0u);
}

// A script feeds each call's seed into the next: one call of count c gives
// the seed of calls that add up to c, also past the area size.
TEST(DrawableImageLoops, PixelDissolveSeedsChain) {
  const struct {
    UInt32 W, H;
    SInt32 Seed;
  } cases[] = {{3, 3, 5}, {10, 7, 1000}, {1, 1, 9}, {2, 2, 13}, {16, 16, 0x7FFFFFFF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << " x " << c.H << ", seed " << c.Seed);
    TestImage image(c.W, c.H, false, 1);
    const RectI all(0, 0, SInt32(c.W), SInt32(c.H));
    const SInt32 n = SInt32(c.W * c.H);
    SInt32 chained = c.Seed;
    for (UInt32 count : {UInt32(n), UInt32(n), 3u})
      chained = PixelDissolve(image.Loop, image.Loop, true, all, PointI(), chained, count, 0);
    EXPECT_EQ(PixelDissolve(image.Loop, image.Loop, true, all, PointI(), c.Seed, UInt32(2 * n + 3), 0), chained);
  }
}

// Empty areas, negative seeds and a count of 0 visit nothing and give the
// seed back.
TEST(DrawableImageLoops, PixelDissolveWithNothingToVisitEnds) {
  const struct {
    const char* Name;
    RectI Rect;
    SInt32 Seed;
    UInt32 Count;
  } cases[] = {
      {"empty area", RectI(2, 2, 2, 4), 7, 5},
      {"outside", RectI(5, 0, 9, 3), 7, 5},
      {"negative seed", RectI(0, 0, 4, 3), -7, 5},
      {"smallest seed", RectI(0, 0, 4, 3), -0x7FFFFFFF - 1, 5},
      {"count 0", RectI(0, 0, 4, 3), 7, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TestImage image(4, 3, false, 1);
    const std::vector<UInt32> before = image.Pixels;
    EXPECT_EQ(PixelDissolve(image.Loop, image.Loop, true, c.Rect, PointI(), c.Seed, c.Count, 0x12345678u), c.Seed);
    EXPECT_EQ(image.Pixels, before);
  }
  // More than 2^24 pixels: no register is wide enough.
  CountingImage huge(4097, 4096);
  EXPECT_EQ(PixelDissolve(huge.Loop, huge.Loop, true, RectI(0, 0, 4097, 4096), PointI(), 3, 10, 0), 3);
  for (UInt8 c : huge.Counts) ASSERT_EQ(c, 0);
}

// The same image placed at its own rectangle's corner takes the fill
// colour in the clipped rectangle, opaque images with alpha 255 (the
// two-image form is among the two-source loops' clipping cases).
TEST(DrawableImageLoops, PixelDissolveOfTheSameImageFillsTheClippedRectangle) {
  TestImage opaque(4, 3, true, 3);
  const std::vector<UInt32> expected = WithRect(opaque, RectI(-1, 1, 2, 9), 0xFF0000FFu);
  PixelDissolve(opaque.Loop, opaque.Loop, true, RectI(-1, 1, 2, 9), PointI(-1, 1), 5, 100, 0x000000FFu);
  EXPECT_EQ(opaque.Pixels, expected);
}

// The same image's area is its rectangle at the destination point, clipped
// to the image on both sides: W x H steps fill exactly it, and an area
// left empty is not written.
TEST(DrawableImageLoops, PixelDissolveOfTheSameImageLandsAtTheDestinationPoint) {
  const struct {
    PointI Point;
    RectI Filled;
  } cases[] = {{PointI(3, 5), RectI(3, 5, 6, 10)},
               {PointI(-1, -1), RectI(0, 0, 2, 6)},
               {PointI(5, 4), RectI(5, 4, 8, 10)},
               {PointI(-10, -10), RectI(0, 0, 0, 0)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "at " << c.Point.x << ", " << c.Point.y);
    CountingImage image(10, 10);
    const UInt32 area = UInt32(c.Filled.x2 - c.Filled.x1) * UInt32(c.Filled.y2 - c.Filled.y1);
    PixelDissolve(image.Loop, image.Loop, true, RectI(0, 0, 3, 7), c.Point, 1, area ? area : 5, 0);
    for (SInt32 y = 0; y < 10; ++y)
      for (SInt32 x = 0; x < 10; ++x) {
        const bool inside = x >= c.Filled.x1 && x < c.Filled.x2 && y >= c.Filled.y1 && y < c.Filled.y2;
        ASSERT_EQ(image.Counts[y * 10 + x], inside ? 1 : 0) << "at " << x << ", " << y;
      }
  }
}

// Seed 0 runs from register 1 and writes that register's pixel first: a
// call of count c writes c + 1 pixels, count 0 the one pixel; the seed it
// returns chains on with c pixels a call, so k calls of c have written
// k * c + 1 pixels.
TEST(DrawableImageLoops, PixelDissolveFromSeedZeroWritesTheFirstPixelToo) {
  const struct {
    UInt32 W, H, Count;
  } cases[] = {{10, 10, 1}, {10, 10, 0}, {10, 10, 3}, {150, 2, 5}, {2, 2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << " x " << c.H << ", count " << c.Count);
    CountingImage image(c.W, c.H);
    const RectI all(0, 0, SInt32(c.W), SInt32(c.H));
    const UInt32 n = c.W * c.H;
    SInt32 seed = 0;
    for (UInt32 round = 1; round <= 4; ++round) {
      seed = PixelDissolve(image.Loop, image.Loop, true, all, PointI(), seed, c.Count, 0);
      UInt32 written = 0;
      for (UInt8 k : image.Counts) written += k != 0;
      EXPECT_EQ(written, std::min(n, round * c.Count + 1)) << "round " << round;
    }
    // Before the register comes round again the first pixel was written
    // once, or by every call of count 0.
    if (4 * c.Count < n) EXPECT_EQ(image.Counts[0], c.Count == 0 ? 4 : 1) << "the first pixel";
  }
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
