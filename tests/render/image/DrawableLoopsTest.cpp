// The two-source pixel loops on small seeded images in exactly sized
// buffers (AddressSanitizer catches any read or write outside them):
// clipping, scroll in every direction, compare and copyPixels over images of
// other sizes, merge's multiplier clamp, and the per-loop edge rules.
#include "render/image/DrawableLoops.h"

#include "tests/render/image/LoopImage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Ambrel {
namespace Render {
namespace {

// A loop over destination, source, source rectangle and destination point.
struct NamedLoop {
  const char* Name;
  // The target comes first and the source second. Loop-specific arguments are fixed inside each
  // lambda, so loops with different signatures can share one table of rectangles.
  std::function<void(const LoopImage&, const LoopImage&, const RectI&, PointI)> Run;
};
// Static storage makes the entries zero. With channel mask 15 the table turns a pixel into 0; with
// mask 0 no channel is looked up and the source passes through. The two tests below rely on one of
// these each.
UInt32 sZeroTable[1024];

// Clipping must give both the written area and the shift between the two images. The expected
// values are worked out by hand, so the loop tests further down can lean on this one for the
// geometry.
TEST(DrawableLoops, ClipsToBothImages) {
  struct Case {
    const char* Name;
    RectI Source;
    PointI Dest;
    bool Any;
    // In destination coordinates, with the right and bottom edges excluded. In "negative point" a
    // 4 x 4 rectangle placed at (-3, -2) keeps 4 - 3 = 1 column and 4 - 2 = 2 rows, hence (0, 0,
    // 1, 2).
    RectI Expected;
    // Destination point minus the top left corner of the source rectangle, so a destination pixel
    // minus this offset is its source pixel. In "negative origin" that is 0 - (-2) = 2 and 0 -
    // (-1) = 1, and source pixel (0, 0) lands on (2, 1).
    PointI Offset;
  };
  // Source 8 x 6, destination 5 x 4.
  const Case cases[] = {
      {"inside", RectI(1, 1, 3, 3), PointI(2, 1), true, RectI(2, 1, 4, 3), PointI(1, 0)},
      {"cut by destination", RectI(0, 0, 8, 6), PointI(0, 0), true, RectI(0, 0, 5, 4), PointI(0, 0)},
      {"negative origin", RectI(-2, -1, 3, 2), PointI(0, 0), true, RectI(2, 1, 5, 3), PointI(2, 1)},
      {"negative point", RectI(0, 0, 4, 4), PointI(-3, -2), true, RectI(0, 0, 1, 2), PointI(-3, -2)},
      {"left of source", RectI(-5, 0, -1, 2), PointI(0, 0), false, RectI(), PointI()},
      {"right of source", RectI(8, 0, 12, 2), PointI(0, 0), false, RectI(), PointI()},
      {"above source", RectI(0, -4, 2, 0), PointI(0, 0), false, RectI(), PointI()},
      {"below source", RectI(0, 6, 2, 9), PointI(0, 0), false, RectI(), PointI()},
      {"right of destination", RectI(0, 0, 2, 2), PointI(5, 0), false, RectI(), PointI()},
      {"below destination", RectI(0, 0, 2, 2), PointI(0, 4), false, RectI(), PointI()},
      {"left of destination", RectI(0, 0, 2, 2), PointI(-2, 0), false, RectI(), PointI()},
      {"inverted", RectI(3, 3, 1, 1), PointI(0, 0), false, RectI(), PointI()},
      {"empty", RectI(2, 2, 2, 4), PointI(0, 0), false, RectI(), PointI()},
      {"near the limits", RectI(-0x7FFFFFFF, 0, 0x7FFFFFFF, 1), PointI(0x7FFFFFFF, 0), false, RectI(),
       PointI()},
      {"wide point", RectI(0, 0, 0x7FFFFFFF, 1), PointI(-0x7FFFFFFF, 0), false, RectI(), PointI()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    RectI r;
    PointI d;
    // The two extreme cases need care with overflow: a width of 0xFFFFFFFE, or an offset of
    // 0x7FFFFFFF + 0x7FFFFFFF, does not fit in 32 signed bits, yet the answer must still be
    // "nothing shared".
    ASSERT_EQ(ClipTwoSource(SizeU(8, 6), SizeU(5, 4), c.Source, c.Dest, &r, &d), c.Any);
    // When nothing is shared the outputs carry no promise, so the default rectangle and offset in
    // those cases are placeholders and are not compared.
    if (!c.Any) continue;
    EXPECT_EQ(r.x1, c.Expected.x1);
    EXPECT_EQ(r.y1, c.Expected.y1);
    EXPECT_EQ(r.x2, c.Expected.x2);
    EXPECT_EQ(r.y2, c.Expected.y2);
    EXPECT_EQ(d.x, c.Offset.x);
    EXPECT_EQ(d.y, c.Offset.y);
  }
}

// Rectangles entirely outside the source, or moved entirely outside the
// destination, leave the destination as it was for every loop.
TEST(DrawableLoops, RectanglesOutsideEitherImageChangeNothing) {
  // The parameters are picked so that a pixel reached by accident would normally change; a loop
  // that reproduced the destination would prove nothing here.
  const NamedLoop loops[] = {
      {"threshold", [](const LoopImage& t, const LoopImage& s, const RectI& r, PointI p) {
         // Mask 0 makes both sides of the comparison 0, and operation 3 (not less) then holds, so
         // a pixel that got visited would turn into 0xFF00FF00.
         DrawableLoops::Threshold(t, s, r, p, 3, 0, 0xFF00FF00u, 0, true);
       }},
      {"paletteMap", [](const LoopImage& t, const LoopImage& s, const RectI& r, PointI p) {
         DrawableLoops::PaletteMap(t, s, r, p, sZeroTable, 15);
       }},
      {"merge", [](const LoopImage& t, const LoopImage& s, const RectI& r, PointI p) {
         DrawableLoops::Merge(t, s, r, p, 256, 256, 256, 256);
       }},
      {"copyChannel", [](const LoopImage& t, const LoopImage& s, const RectI& r, PointI p) {
         DrawableLoops::CopyChannel(t, s, r, p, 1, 8);
       }},
      {"colorTransform", [](const LoopImage& t, const LoopImage& s, const RectI& r, PointI p) {
         // An add term of 1 on channel 0 pushes red to its maximum in the pixels it touches.
         Cxform cx;
         cx.M[Cxform::kAdd][0] = 1.0f;
         DrawableLoops::ColorTransform(t, s, r, p, cx);
       }},
      {"copyPixels", [](const LoopImage& t, const LoopImage& s, const RectI& r, PointI p) {
         // A default LoopImage stands for "no alpha image"; the alpha point then has no effect.
         DrawableLoops::CopyPixels(t, s, r, p, LoopImage(), PointI(), false);
       }},
      {"copyPixels with alpha", [](const LoopImage& t, const LoopImage& s, const RectI& r, PointI p) {
         // At 20 x 20 the alpha image is larger than any rectangle in the table, so it is not what
         // stops the write; the source and destination bounds have to do that.
         TestImage alpha(20, 20, false, 9);
         DrawableLoops::CopyPixels(t, s, r, p, alpha.Loop, PointI(0, 0), true);
       }},
  };
  // Each rectangle ends exactly where an image begins, or begins exactly where it ends. "left of
  // source" covers columns -6 to -1, for example, so a bound that is off by one would let a column
  // through.
  const struct {
    const char* Name;
    RectI Source;
    PointI Dest;
  } rects[] = {
      {"left of source", RectI(-6, 0, 0, 3), PointI(0, 0)},
      {"right of source", RectI(6, 0, 9, 3), PointI(0, 0)},
      {"above source", RectI(0, -3, 3, 0), PointI(0, 0)},
      {"below source", RectI(0, 5, 3, 8), PointI(0, 0)},
      {"right of destination", RectI(0, 0, 3, 3), PointI(4, 0)},
      {"below destination", RectI(0, 0, 3, 3), PointI(0, 3)},
      {"above destination", RectI(0, 0, 3, 3), PointI(0, -3)},
      {"left of destination", RectI(0, 0, 3, 3), PointI(-3, 1)},
  };
  for (const auto& loop : loops) {
    for (const auto& rect : rects) {
      SCOPED_TRACE(std::string(loop.Name) + ", " + rect.Name);
      // New images for each pair keep one loop's result from hiding or causing a difference in the
      // next. The seeds differ so that source pixels can be told from destination pixels.
      TestImage source(6, 5, false, 1), dest(4, 3, false, 2);
      const std::vector<UInt32> before = dest.Pixels;
      loop.Run(dest.Loop, source.Loop, rect.Source, rect.Dest);
      EXPECT_EQ(dest.Pixels, before);
    }
  }
}

// Each loop with parameters that reproduce the source, over rectangles cut
// by either image: the clipped area holds the source moved by the offset,
// the rest of the destination is unchanged.
TEST(DrawableLoops, ClippedRectanglesMoveTheSourceByTheOffset) {
  const NamedLoop loops[] = {
      {"threshold", [](const LoopImage& t, const LoopImage& s, const RectI& r, PointI p) {
         // Operation 6 matches no comparison, so no pixel passes, and the final true asks for
         // failing pixels to be copied from the source. Together they make threshold a plain copy.
         DrawableLoops::Threshold(t, s, r, p, 6, 0, 0, 0, true);
       }},
      {"paletteMap", [](const LoopImage& t, const LoopImage& s, const RectI& r, PointI p) {
         // With mask 0 no channel goes through the table, which leaves the source pixel as it was.
         DrawableLoops::PaletteMap(t, s, r, p, sZeroTable, 0);
       }},
      {"merge", [](const LoopImage& t, const LoopImage& s, const RectI& r, PointI p) {
         DrawableLoops::Merge(t, s, r, p, 256, 256, 256, 256);
       }},
      {"copyChannel", [](const LoopImage& t, const LoopImage& s, const RectI& r, PointI p) {
         // One call moves one channel and keeps the other three, so the whole pixel is built up
         // over four calls with the channel bits 1, 2, 4 and 8.
         for (UInt32 channel = 1; channel <= 8; channel <<= 1)
           DrawableLoops::CopyChannel(t, s, r, p, channel, channel);
       }},
      {"colorTransform", [](const LoopImage& t, const LoopImage& s, const RectI& r, PointI p) {
         // A default Cxform is the identity, and the comparison below needs it to be exact, with
         // no rounding drift.
         DrawableLoops::ColorTransform(t, s, r, p, Cxform());
       }},
      {"copyPixels", [](const LoopImage& t, const LoopImage& s, const RectI& r, PointI p) {
         DrawableLoops::CopyPixels(t, s, r, p, LoopImage(), PointI(), false);
       }},
      {"pixelDissolve", [](const LoopImage& t, const LoopImage& s, const RectI& r, PointI p) {
         // The check below wants the whole clipped area copied by this single call, so the
         // arguments must let the dissolve run to its end.
         DrawableLoops::PixelDissolve(t, s, false, r, p, 99, 1000, 0);
       }},
  };
  const struct {
    const char* Name;
    RectI Source;
    PointI Dest;
  } rects[] = {
      {"inside", RectI(1, 1, 4, 3), PointI(2, 1)},
      {"past the source", RectI(3, 2, 9, 9), PointI(0, 0)},
      {"negative origin", RectI(-2, -1, 3, 2), PointI(1, 0)},
      {"past the destination", RectI(0, 0, 6, 5), PointI(2, 2)},
      {"negative point", RectI(1, 0, 6, 5), PointI(-2, -1)},
  };
  for (const auto& loop : loops) {
    for (const auto& rect : rects) {
      SCOPED_TRACE(std::string(loop.Name) + ", " + rect.Name);
      // An opaque source so that copyPixels copies too.
      TestImage source(6, 5, true, 10), dest(5, 4, false, 11);
      // Built with the same size, opacity and seed as the destination, so it holds the same
      // starting pixels and serves as the reference for positions the loop must leave alone.
      const TestImage before(5, 4, false, 11);
      loop.Run(dest.Loop, source.Loop, rect.Source, rect.Dest);
      for (SInt32 y = 0; y < 4; ++y)
        for (SInt32 x = 0; x < 5; ++x) {
          // Maps a destination pixel back to its source pixel, independently of ClipTwoSource. For
          // "negative origin", destination (3, 1) gives sx = 3 - 1 - 2 = 0 and sy = 1 - 0 - 1 = 0.
          const SInt32 sx = x - rect.Dest.x + rect.Source.x1, sy = y - rect.Dest.y + rect.Source.y1;
          // Being inside the source image is not enough; the pixel must also lie in the requested
          // rectangle. In "inside", destination (1, 1) maps to source (0, 1), which exists but is
          // left of x1 = 1, so it must stay unchanged.
          const bool covered = sx >= rect.Source.x1 && sx < rect.Source.x2 && sy >= rect.Source.y1 &&
                               sy < rect.Source.y2 && sx >= 0 && sx < 6 && sy >= 0 && sy < 5;
          // The conditional reads the source only when the position is covered, which keeps
          // negative or too large coordinates away from At.
          ASSERT_EQ(dest.At(x, y), covered ? source.At(sx, sy) : before.At(x, y))
              << "at " << x << ", " << y;
        }
    }
  }
}

// Scrolling works within one image, so reads and writes overlap and the copy order matters. Moving
// right by 1 from left to right would overwrite pixel 1 before it is read for pixel 2, smearing
// pixel 0 along the row.
TEST(DrawableLoops, ScrollShiftsTheImageInEveryDirection) {
  // Besides the directions there are edge cases: no movement, a shift by the full width (7) or
  // full height (5) that leaves nothing shared, and an offset near the 32-bit limit.
  const PointI offsets[] = {{1, 0},  {-1, 0}, {0, 1},  {0, -1}, {2, 1},  {-2, -1},
                            {3, -2}, {-1, 2}, {0, 0},  {7, 0},  {0, -5}, {-0x7FFFFFFF, 3}};
  for (const PointI& o : offsets) {
    SCOPED_TRACE(testing::Message() << "offset " << o.x << ", " << o.y);
    TestImage image(7, 5, false, 3);
    const TestImage original(7, 5, false, 3);
    DrawableLoops::Scroll(image.Loop, o);
    for (SInt32 y = 0; y < 5; ++y)
      for (SInt32 x = 0; x < 7; ++x) {
        // 64 bits are needed for the last offset: already for x = 1, 1 + 0x7FFFFFFF is beyond
        // SInt32.
        const SInt64 sx = SInt64(x) - o.x, sy = SInt64(y) - o.y;
        const bool moved = sx >= 0 && sx < 7 && sy >= 0 && sy < 5;
        // Positions that no pixel moves into keep their old content; scroll does not clear them.
        ASSERT_EQ(image.At(x, y), moved ? original.At(UInt32(sx), UInt32(sy)) : original.At(x, y))
            << "at " << x << ", " << y;
      }
  }
}

TEST(DrawableLoops, ScrollOfAnOpaqueImageKeepsAlphaOpaque) {
  TestImage image(3, 3, true, 4);
  image.Pixels[0] = 0x00123456;  // a stray alpha byte in an opaque image
  DrawableLoops::Scroll(image.Loop, PointI(1, 1));
  // Pixel (0, 0) has moved to (1, 1) with its colour intact, while its alpha byte is now 0xFF.
  EXPECT_EQ(image.At(1, 1), 0xFF123456u);
}

TEST(DrawableLoops, CompareGivesChannelDifferences) {
  const struct {
    // If the colours differ, the result is opaque and each colour channel is first minus second
    // modulo 256: 0x10 - 0x20 gives 0xF0. If only alpha differs, the result is white with the
    // alpha difference: 0x80 - 0x20 gives 0x60. Equal pixels give opaque black.
    UInt32 First, Second, Expected;
  } cases[] = {
      {0xFF102030u, 0xFF102030u, 0xFF000000u},  // identical
      {0x80102030u, 0x20102030u, 0x60FFFFFFu},  // alpha only
      {0x20102030u, 0x80102030u, 0xA0FFFFFFu},  // alpha only, wraps
      {0xFF102030u, 0xFF201040u, 0xFFF010F0u},  // colour, each channel wraps
      {0x10102030u, 0x80112030u, 0xFFFF0000u},  // colour and alpha: colour wins
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.First << " vs " << c.Second);
    TestImage a(1, 1, false, 0), b(1, 1, false, 0), t(1, 1, false, 0);
    a.Pixels[0] = c.First;
    b.Pixels[0] = c.Second;
    DrawableLoops::Compare(t.Loop, a.Loop, b.Loop);
    EXPECT_EQ(t.Pixels[0], c.Expected);
  }
}

// Any of the three images smaller than the first: only the shared area is
// read and written; the rest of the destination keeps its pixels.
TEST(DrawableLoops, CompareStaysInsideImagesOfOtherSizes) {
  const struct {
    // The 0 x 0 second image shares nothing with the others, so there the destination must come
    // back entirely unchanged.
    SizeU First, Second, Dest;
  } cases[] = {
      {{4, 3}, {4, 3}, {4, 3}}, {{4, 3}, {2, 3}, {4, 3}}, {{4, 3}, {4, 1}, {4, 3}},
      {{4, 3}, {4, 3}, {3, 2}}, {{2, 2}, {4, 3}, {4, 3}}, {{4, 3}, {0, 0}, {4, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Second.Width << "x" << c.Second.Height << " into "
                                    << c.Dest.Width << "x" << c.Dest.Height);
    TestImage a(c.First.Width, c.First.Height, false, 5);
    TestImage b(c.Second.Width, c.Second.Height, false, 6);
    // Copying the common pixels of the first image into the second makes them equal there, so a
    // compared pixel has just one right answer, 0xFF000000. The row step is the second image's own
    // width, which can differ from the first's.
    for (UInt32 y = 0; y < c.Second.Height && y < c.First.Height; ++y)
      for (UInt32 x = 0; x < c.Second.Width && x < c.First.Width; ++x) b.Pixels[y * b.W + x] = a.At(x, y);
    TestImage t(c.Dest.Width, c.Dest.Height, false, 7);
    const TestImage untouched(c.Dest.Width, c.Dest.Height, false, 7);
    DrawableLoops::Compare(t.Loop, a.Loop, b.Loop);
    for (UInt32 y = 0; y < c.Dest.Height; ++y)
      for (UInt32 x = 0; x < c.Dest.Width; ++x) {
        // The loops already stay inside the destination, so testing the other two images makes
        // this the area common to the three.
        const bool shared = x < c.First.Width && x < c.Second.Width && y < c.First.Height &&
                            y < c.Second.Height;
        const UInt32 expected = shared ? 0xFF000000u : untouched.At(x, y);
        EXPECT_EQ(t.At(x, y), expected) << "at " << x << ", " << y;
      }
  }
}

TEST(DrawableLoops, MergeClampsMultipliersAbove256) {
  const struct {
    // The weight of the source out of 256, used for the four channels alike; the destination gets
    // the remainder. Above 256 that remainder would drop below zero, which is why 257 and larger
    // must act as 256.
    UInt32 Mult;
    // For 128, each channel is (source * 128 + destination * 128) / 256, truncated: 0x80 and 0x40
    // give 0x60, 0xFF and 0x00 give 127 = 0x7F, 0x40 and 0xC0 give 0x80, 0x00 and 0xFF give 0x7F.
    UInt32 Expected;  // source 0x80FF4000 over destination 0x4000C0FF, all four channels
  } cases[] = {
      {0, 0x4000C0FFu},   {256, 0x80FF4000u},        {128, 0x607F807Fu},
      {257, 0x80FF4000u}, {300, 0x80FF4000u},        {0xFFFFFFFFu, 0x80FF4000u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mult);
    TestImage s(1, 1, false, 0), t(1, 1, false, 0);
    s.Pixels[0] = 0x80FF4000u;
    t.Pixels[0] = 0x4000C0FFu;
    DrawableLoops::Merge(t.Loop, s.Loop, RectI(0, 0, 1, 1), PointI(0, 0), c.Mult, c.Mult, c.Mult, c.Mult);
    EXPECT_EQ(t.Pixels[0], c.Expected);
  }
}

TEST(DrawableLoops, CopyPixelsBlendsByTheAlphaImage) {
  const struct {
    const char* Name;
    UInt32 Source;
    bool WithAlpha;
    UInt32 Alpha, Dest;
    // The last two inputs choose the formula. Merging keeps part of the destination in the result,
    // and an opaque destination has the same effect even without merging, so "merged" and "opaque
    // destination" expect the same pixel.
    bool DestOpaque, MergeAlpha;
    UInt32 Expected;
  } cases[] = {
      // Opaque source, no alpha image, transparent destination: the source.
      {"plain", 0xFF336699u, false, 0, 0x00000000u, false, false, 0xFF336699u},
      // B = (255 * (127 + 1)) >> 8 = 127; written alpha 127, t = 1.
      {"half alpha", 0xFF336699u, true, 0x7F000000u, 0x00FFFFFFu, false, false, 0x7F336699u},
      // Merge: C = int(127 + 255/255 * 128) = 255, t = 127/255.
      {"merged", 0xFFFF0000u, true, 0x7F000000u, 0xFF0000FFu, false, true, 0xFF7F0080u},
      // Opaque destination: alpha 255, t = B / 255.
      {"opaque destination", 0xFFFF0000u, true, 0x7F000000u, 0xFF0000FFu, true, false, 0xFF7F0080u},
      // Nothing written: alpha 0 gives colour 0.
      {"zero alpha", 0xFF336699u, true, 0x00000000u, 0x00FFFFFFu, false, false, 0x00000000u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TestImage s(1, 1, false, 0), a(1, 1, false, 0), t(1, 1, c.DestOpaque, 0);
    s.Pixels[0] = c.Source;
    a.Pixels[0] = c.Alpha;
    t.Pixels[0] = c.Dest;
    // Without WithAlpha an empty LoopImage is passed, and the Alpha value of the case is not used.
    DrawableLoops::CopyPixels(t.Loop, s.Loop, RectI(0, 0, 1, 1), PointI(0, 0),
                              c.WithAlpha ? a.Loop : LoopImage(), PointI(0, 0), c.MergeAlpha);
    EXPECT_EQ(t.Pixels[0], c.Expected);
  }
}

// Merging blends the pixels as stored, colours times alpha: P = S + D *
// (255 - Sa) / 255 truncated, each product rounded; what reads back is P
// over the merged alpha.
TEST(DrawableLoops, CopyPixelsMergesTheStoredPixels) {
  const struct {
    const char* Name;
    UInt32 Source, Dest;
    bool DestOpaque;
    // In the first case P = (13, 18, 26) is divided by alpha 93 again: 13 * 255 / 93 = 35.6 reads
    // back as 36 = 0x24, 18 as 0x31 and 26 as 0x47. Where alpha is 0 the colour cannot be
    // recovered and reads as 0.
    UInt32 Expected;  // as read back
  } cases[] = {
      // S = (9, 11, 14) at 34, D = (5, 9, 14) at 69: alpha 34 + 59 = 93,
      // P = (13, 18, 26).
      {"translucent over translucent", 0x22445566u, 0x45112233u, false, 0x5D243147u},
      // S = 13 at 240 over D = 13: 13 + 13 * 15 / 255 = 13.
      {"translucent over opaque", 0xF00E0E0Eu, 0xFF0D0D0Du, true, 0xFF0D0D0Du},
      {"translucent over black", 0xF00E0E0Eu, 0xFF000000u, true, 0xFF0D0D0Du},
      {"opaque over translucent", 0xFF102030u, 0x80FFFFFFu, false, 0xFF102030u},
      {"transparent over transparent", 0x00FFFFFFu, 0x00FFFFFFu, false, 0x00000000u},
      // D keeps its stored form; green stores as 64, which reads back as
      // 127.5, rounded down.
      {"transparent over translucent", 0x00FFFFFFu, 0x80FF8000u, false, 0x80FF7F00u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TestImage s(1, 1, false, 0), t(1, 1, c.DestOpaque, 0);
    s.Pixels[0] = c.Source;
    t.Pixels[0] = c.Dest;
    DrawableLoops::CopyPixels(t.Loop, s.Loop, RectI(0, 0, 1, 1), PointI(0, 0), LoopImage(), PointI(0, 0), true);
    // The comparison goes through ReadBackOf since merging works on colours times alpha, and the
    // expected values include the precision lost by that storage.
    EXPECT_EQ(ReadBackOf(t)[0], c.Expected) << std::hex << ReadBackOf(t)[0];
  }
}

// An alpha image larger than the source, or placed partly outside itself,
// limits the written area to where the source, the alpha image and the
// destination all have pixels.
TEST(DrawableLoops, CopyPixelsWithAnAlphaImageStaysInsideEveryImage) {
  const struct {
    const char* Name;
    RectI Source;
    // AlphaPoint is the alpha pixel paired with the source rectangle's top left corner, even when
    // that corner lies outside the source. With origin (-3, -2) and AlphaPoint (0, 0), source
    // pixel (0, 0) uses alpha pixel (3, 2).
    PointI Dest, AlphaPoint;
  } cases[] = {
      {"source rectangle past the source", RectI(2, 1, 12, 9), PointI(0, 0), PointI(0, 0)},
      {"negative source origin", RectI(-3, -2, 4, 4), PointI(1, 1), PointI(0, 0)},
      {"alpha point past the alpha image", RectI(0, 0, 4, 3), PointI(0, 0), PointI(8, 7)},
      {"negative alpha point", RectI(0, 0, 4, 3), PointI(2, 0), PointI(-2, -1)},
      {"negative destination", RectI(0, 0, 4, 3), PointI(-2, -1), PointI(1, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TestImage s(4, 3, false, 7), a(10, 10, false, 8), t(6, 5, false, 9);
    const TestImage before(6, 5, false, 9);
    DrawableLoops::CopyPixels(t.Loop, s.Loop, c.Source, c.Dest, a.Loop, c.AlphaPoint, false);
    for (SInt32 y = 0; y < 5; ++y)
      for (SInt32 x = 0; x < 6; ++x) {
        const SInt32 sx = x - c.Dest.x + c.Source.x1, sy = y - c.Dest.y + c.Source.y1;
        // The alpha image moves with the same destination point as the source. In "negative alpha
        // point", ax = x - 2 - 2 and ay = y - 1, so destination (4, 1) is the first pixel that has
        // an alpha value.
        const SInt32 ax = x - c.Dest.x + c.AlphaPoint.x, ay = y - c.Dest.y + c.AlphaPoint.y;
        const bool inRect = sx >= c.Source.x1 && sx < c.Source.x2 && sy >= c.Source.y1 &&
                            sy < c.Source.y2;
        // In "alpha point past the alpha image" columns 8 and 9 and rows 7 to 9 remain, so just 2
        // of the 4 source columns are written.
        const bool covered = inRect && sx >= 0 && sx < 4 && sy >= 0 && sy < 3 && ax >= 0 &&
                             ax < 10 && ay >= 0 && ay < 10;
        if (!covered) {
          EXPECT_EQ(t.At(x, y), before.At(x, y)) << "at " << x << ", " << y;
          continue;
        }
        // The + 1 lets a full alpha value keep the source alpha exactly: 255 * 256 >> 8 = 255,
        // where 255 * 255 >> 8 would give 254. Only alpha is checked here.
        const UInt32 b = ((s.At(sx, sy) >> 24) * ((a.At(ax, ay) >> 24) + 1)) >> 8;
        EXPECT_EQ(t.At(x, y) >> 24, b) << "at " << x << ", " << y;
      }
  }
}

// threshold answers how many pixels of the clipped area passed: a source
// 4 x 3 whose pixel (x, y) has red 16 * (y * 4 + x), so red < 0x50 holds
// for the first five.
TEST(DrawableLoops, ThresholdCountsPassingPixels) {
  struct Case {
    const char* Name;
    RectI Source;
    PointI Dest;
    // Operation 0 is "less than" and 3 is its opposite, so over the whole image their counts add
    // up to 12.
    UInt32 Operation;
    // "cut by destination" keeps source columns 0 and 1, where pixels 0, 1 and 4 pass. "cut by
    // source" keeps pixels 4, 5, 8 and 9, of which only 4, with red 0x40, is below 0x50.
    UInt32 Expected;
  };
  const Case cases[] = {
      {"whole image", RectI(0, 0, 4, 3), PointI(0, 0), 0, 5},
      {"others", RectI(0, 0, 4, 3), PointI(0, 0), 3, 7},
      {"cut by destination", RectI(0, 0, 4, 3), PointI(2, 0), 0, 3},
      {"cut by source", RectI(-1, 1, 2, 3), PointI(0, 0), 0, 1},
      {"outside", RectI(0, 0, 4, 3), PointI(4, 0), 0, 0},
      {"unknown operation", RectI(0, 0, 4, 3), PointI(0, 0), 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TestImage s(4, 3, false, 0), t(4, 3, false, 0);
    // Red peaks at 16 * 11 = 0xB0, so it stays within its byte and does not spill into alpha.
    for (UInt32 i = 0; i < 12; ++i) s.Pixels[i] = 0xFF000000u | (16 * i) << 16;
    // The mask 0x00FF0000 restricts the comparison to red. With alpha included, the 0xFF byte
    // would put each pixel above the threshold 0x00500000 and none would pass.
    EXPECT_EQ(DrawableLoops::Threshold(t.Loop, s.Loop, c.Source, c.Dest, c.Operation, 0x00500000u, 0xFF00FF00u,
                                       0x00FF0000u, false),
              c.Expected);
  }
}

TEST(DrawableLoops, SingleSourceRulesPerLoop) {
  static UInt32 redTable[1024];
  // Only the first 256 entries, the ones used for red, are filled; the rest stay zero. Red 0x40
  // becomes 0x4000 and is added to the green already there, 0x20 + 0x40 = 0x60, instead of
  // replacing it.
  for (int i = 0; i < 256; ++i) redTable[i] = UInt32(i) << 8;  // red lands on green
  struct Case {
    const char* Name;
    UInt32 Source, Dest;
    // An opaque source counts as alpha 0xFF whatever its byte holds, and an opaque destination is
    // written with alpha 0xFF.
    bool SourceOpaque, DestOpaque;
    std::function<void(const LoopImage&, const LoopImage&)> Run;
    UInt32 Expected;
  };
  // The lambdas capture this rectangle and the point below by reference, so both must outlive the
  // loop that runs the cases.
  const RectI one(0, 0, 1, 1);
  const PointI at(0, 0);
  const Case cases[] = {
      {"threshold passes", 0x80402010u, 0, false, false,
       [&](const LoopImage& t, const LoopImage& s) {
         // The masked red 0x40 is below 0xFF, so the pixel passes and is replaced by the given
         // colour, including its alpha 0x11.
         DrawableLoops::Threshold(t, s, one, at, 0, 0x00FF0000u, 0x11223344u, 0x00FF0000u, false);
       },
       0x11223344u},
      {"threshold unknown operation copies", 0x80402010u, 0, false, false,
       [&](const LoopImage& t, const LoopImage& s) {
         DrawableLoops::Threshold(t, s, one, at, 6, 0, 0x11223344u, 0xFFFFFFFFu, true);
       },
       0x80402010u},
      {"threshold fails and keeps the destination", 0x80402010u, 0x55667788u, false, false,
       [&](const LoopImage& t, const LoopImage& s) {
         DrawableLoops::Threshold(t, s, one, at, 6, 0, 0x11223344u, 0xFFFFFFFFu, false);
       },
       0x55667788u},
      {"threshold into opaque", 0x80402010u, 0, false, true,
       [&](const LoopImage& t, const LoopImage& s) {
         DrawableLoops::Threshold(t, s, one, at, 6, 0, 0, 0, true);
       },
       0xFF402010u},
      {"paletteMap red only adds", 0x80402010u, 0, false, false,
       [&](const LoopImage& t, const LoopImage& s) { DrawableLoops::PaletteMap(t, s, one, at, redTable, 1); },
       0x80006010u},
      {"copyChannel blue to alpha", 0x80402099u, 0x11223344u, false, false,
       [&](const LoopImage& t, const LoopImage& s) { DrawableLoops::CopyChannel(t, s, one, at, 4, 8); },
       0x99223344u},
      {"copyChannel alpha of opaque", 0x00402099u, 0x11223344u, true, false,
       [&](const LoopImage& t, const LoopImage& s) { DrawableLoops::CopyChannel(t, s, one, at, 8, 1); },
       0x11FF3344u},
      {"copyChannel bad channel", 0x80402099u, 0x11223344u, false, false,
       [&](const LoopImage& t, const LoopImage& s) { DrawableLoops::CopyChannel(t, s, one, at, 3, 8); },
       0x11223344u},
      // 256/255 scaling: 0x80 -> 128.5 -> 128, 0xFF -> 256 -> 255.
      {"colorTransform identity", 0xFF80FF01u, 0, false, false,
       [&](const LoopImage& t, const LoopImage& s) { DrawableLoops::ColorTransform(t, s, one, at, Cxform()); },
       0xFF80FF01u},
      {"colorTransform into opaque scales by alpha", 0xFFFF8000u, 0, false, true,
       [&](const LoopImage& t, const LoopImage& s) {
         Cxform cx;
         // An opaque image cannot store the halved alpha, so it is applied to the colours instead:
         // 0xFF becomes 0x80 and 0x80 becomes 0x40, while alpha stays 0xFF.
         cx.M[Cxform::kMult][3] = 0.5f;
         DrawableLoops::ColorTransform(t, s, one, at, cx);
       },
       0xFF804000u},
      {"colorTransform negative add", 0xFF808080u, 0, false, false,
       [&](const LoopImage& t, const LoopImage& s) {
         Cxform cx;
         // Subtracting a full channel range from red 0x80 goes below zero and must stop at 0, not
         // wrap around.
         cx.M[Cxform::kAdd][0] = -1.0f;
         DrawableLoops::ColorTransform(t, s, one, at, cx);
       },
       0xFF008080u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TestImage s(1, 1, c.SourceOpaque, 0), t(1, 1, c.DestOpaque, 0);
    s.Pixels[0] = c.Source;
    t.Pixels[0] = c.Dest;
    c.Run(t.Loop, s.Loop);
    EXPECT_EQ(t.Pixels[0], c.Expected);
  }
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
