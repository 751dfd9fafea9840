// The row forms of the drawing loops against their per-pixel reference
// (DrawableLoops::Reference), byte for byte: every pixel format on either
// side, opaque and transparent images, widths that end the SIMD blocks at
// every phase, rows off 4-byte boundaries, rectangles clipped by either
// image, a source that is the destination itself at every kind of offset,
// each mode of the loops, and the stored-alpha rounding of merging copies
// over every pair of alphas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "render/ImageFormat.h"
#include "render/image/DrawableLoops.h"
#include "render/image/DrawableSpans.h"

namespace Ambrel {
namespace Render {
namespace {

namespace Ref = DrawableLoops::Reference;

// Pixels of one format in a buffer of exactly offset + pitch * height
// bytes (AddressSanitizer catches reads and writes past it), filled with
// seeded bytes.
struct FormatImage {
  // Opaque is handed to the loops as a flag of its own, apart from what the alpha bytes hold, so
  // an image marked opaque can still carry any stored alpha.
  UInt32 Format, W, H;
  bool Opaque;
  // Pitch counts the padding after each row and Offset the bytes before the first one. Both
  // regions hold seeded bytes and are compared too, so a write there by one form alone shows as a
  // mismatch.
  UPInt Pitch, Offset;
  std::vector<UInt8> Bytes;
  // Data points into Bytes and Loop points at Data, so neither may outlive or be shared outside
  // this object.
  ImageData Data;
  LoopImage Loop;

  // Equal arguments give equal bytes. A 13 pixel wide BGRA image with pitchPad 3 has a pitch of 13
  // * 4 + 3 = 55, so its rows begin at a different 4-byte phase each time.
  FormatImage(UInt32 format, UInt32 w, UInt32 h, bool opaque, UInt32 seed, UPInt pitchPad = 0, UPInt offset = 0)
      : Format(format), W(w), H(h), Opaque(opaque), Offset(offset) {
    Pitch = UPInt(w) * (ImageFormat::GetBitsPerPixel(format) / 8) + pitchPad;
    Bytes.resize(offset + Pitch * h);
    UInt32 state = seed * 2654435761u + 7;
    for (UInt8& b : Bytes) {
      state = state * 1664525u + 1013904223u;
      // The top byte is taken because the low bits of a generator that wraps at a power of two
      // repeat after short cycles.
      b = UInt8(state >> 24);
    }
    Bind();
  }
  // A memberwise copy would leave Loop pointing at the other object's Data and the plane at its
  // Bytes, and both forms would then draw into one buffer. The copy binds again to its own
  // storage.
  FormatImage(const FormatImage& o)
      : Format(o.Format), W(o.W), H(o.H), Opaque(o.Opaque), Pitch(o.Pitch), Offset(o.Offset), Bytes(o.Bytes) {
    Bind();
  }
  // Assignment would copy the same pointers into another object, so only the rebinding copy
  // constructor is offered.
  FormatImage& operator=(const FormatImage&) = delete;
  // Has to run once Bytes has its final size, since the plane keeps a raw pointer into it. Later
  // writes to the elements are seen through Loop, but a resize would leave the pointer dangling.
  void Bind() {
    Data.Initialize(Format, 1, 1, false);
    // The real size and pitch come in here with the plane; the 1 x 1 passed above is not the
    // image's size.
    Data.SetPlane(0, ImagePlane(W, H, Pitch, Pitch * H, Bytes.data() + Offset));
    Loop = LoopImage(&Data, PixelAccess::GetSoftware(), Opaque);
  }
};

struct FormatCase {
  const char* Name;
  UInt32 Format;
  bool Opaque;
};
// The tests pair these 8 entries with one another, 64 pairs in all, so an entry added here
// multiplies the running time of the first test.
const FormatCase kFormats[] = {
    {"BGRA", ImageFormat::B8G8R8A8, false}, {"BGRA opaque", ImageFormat::B8G8R8A8, true},
    {"RGBA", ImageFormat::R8G8B8A8, false}, {"RGBA opaque", ImageFormat::R8G8B8A8, true},
    {"RGB", ImageFormat::R8G8B8, false},    {"BGR opaque", ImageFormat::B8G8R8, true},
    {"A8", ImageFormat::A8, false},         {"A8 opaque", ImageFormat::A8, true},
};

// A two-source loop run through one of the two forms: dest, source, alpha
// image (for copyPixels), source rectangle, destination point.
struct TwoSourceOp {
  const char* Name;
  // rows picks the form under test when true and the reference when false; the arguments are
  // otherwise identical. Operations without an alpha image ignore the third image.
  std::function<void(bool rows, const LoopImage&, const LoopImage&, const LoopImage&, const RectI&, PointI)> Run;
};

// Takes the four multipliers first, then the four addends, each in the order of the columns of M.
Cxform MakeCxform(float rm, float gm, float bm, float am, float ra, float ga, float ba, float aa) {
  Cxform cx;
  const float m[4] = {rm, gm, bm, am}, a[4] = {ra, ga, ba, aa};
  for (int i = 0; i < 4; ++i) {
    cx.M[Cxform::kMult][i] = m[i];
    cx.M[Cxform::kAdd][i] = a[i];
  }
  return cx;
}

// The paletteMap operation reads this table when it runs, not when the list is built, and hands
// the same table to both forms.
UInt32 sPalette[1024];

// Builds 16 operations: 4 of copyPixels, 5 of colorTransform, 2 of merge, 3 of threshold and one
// each of paletteMap and copyChannel. The lambdas outlive this function's locals, so whatever they
// need from it is captured by value.
std::vector<TwoSourceOp> TwoSourceOps() {
  std::vector<TwoSourceOp> ops;
  for (int merge = 0; merge < 2; ++merge) {
    for (int alpha = 0; alpha < 2; ++alpha) {
      ops.push_back({merge ? (alpha ? "copyPixels merge alpha image" : "copyPixels merge")
                           : (alpha ? "copyPixels alpha image" : "copyPixels"),
                     [merge, alpha](bool rows, const LoopImage& t, const LoopImage& s, const LoopImage& m,
                                    const RectI& r, PointI p) {
                       // A default LoopImage stands for no alpha image. When there is one, the
                       // point (1, -1) puts it out of step with the source, so reading the mask at
                       // the source's coordinates gives other pixels.
                       const LoopImage none;
                       (rows ? DrawableLoops::CopyPixels : Ref::CopyPixels)(t, s, r, p, alpha ? m : none,
                                                                          PointI(1, -1), merge != 0);
                     }});
    }
  }
  // The sets mix plain fractions with multipliers and addends that push channels below 0 and above
  // 255. The last one brings in NaN, infinities and 1e30: converting such a float straight to an
  // integer is undefined in C++, so both forms have to settle on the same byte by other means.
  const Cxform cxforms[] = {
      MakeCxform(0.5f, 0.75f, 0.875f, 1.0f, 0.125f, 0.0f, 0.25f, 0.0f),
      MakeCxform(1, 1, 1, 0.5f, 0, 0, 0, 0.25f),
      MakeCxform(-1.5f, 3.0f, 0.3f, 1.7f, 0.9f, -0.2f, 0.01f, -0.5f),
      // An alpha table that keeps 0 and 255 but moves the values between.
      MakeCxform(0.5f, 1, 2, 1, 0, 0.1f, 0, -0.001f),
      MakeCxform(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f, 0.999f,
                 0, -std::numeric_limits<float>::infinity(), 0, 0.003f),
  };
  for (const Cxform& cx : cxforms) {
    ops.push_back({"colorTransform", [cx](bool rows, const LoopImage& t, const LoopImage& s, const LoopImage&,
                                          const RectI& r, PointI p) {
                     (rows ? DrawableLoops::ColorTransform : Ref::ColorTransform)(t, s, r, p, cx);
                   }});
  }
  const UInt32 mults[][4] = {{0, 256, 128, 255}, {300, 1, 77, 0}};
  // m refers to a row of the local array, and the capture by value copies all four multipliers,
  // not a pointer to them.
  for (const auto& m : mults) {
    ops.push_back({"merge", [m](bool rows, const LoopImage& t, const LoopImage& s, const LoopImage&, const RectI& r,
                                PointI p) {
                     (rows ? DrawableLoops::Merge : Ref::Merge)(t, s, r, p, m[0], m[1], m[2], m[3]);
                   }});
  }
  // Runs for op 0, 3 and 6; the final flag is true for 3 alone.
  for (UInt32 op = 0; op <= 6; op += 3) {
    ops.push_back({"threshold", [op](bool rows, const LoopImage& t, const LoopImage& s, const LoopImage&,
                                     const RectI& r, PointI p) {
                     (rows ? DrawableLoops::Threshold : Ref::Threshold)(t, s, r, p, op, 0x80808080u, 0x12345678u,
                                                                        0xFF00FF80u, op == 3);
                   }});
  }
  ops.push_back({"paletteMap", [](bool rows, const LoopImage& t, const LoopImage& s, const LoopImage&, const RectI& r,
                                  PointI p) {
                   (rows ? DrawableLoops::PaletteMap : Ref::PaletteMap)(t, s, r, p, sPalette, 11);
                 }});
  // The second call works on what the first has left in the destination. When source and
  // destination are one image, it also reads pixels the first call has changed.
  ops.push_back({"copyChannel", [](bool rows, const LoopImage& t, const LoopImage& s, const LoopImage&, const RectI& r,
                                   PointI p) {
                   (rows ? DrawableLoops::CopyChannel : Ref::CopyChannel)(t, s, r, p, 4, 8);
                   (rows ? DrawableLoops::CopyChannel : Ref::CopyChannel)(t, s, r, p, 8, 1);
                 }});
  return ops;
}

// Source rectangles and destination points against a 13 x 7 destination
// and a source of 17 x 9 (or 19 x 5).
struct Placement {
  const char* Name;
  RectI Rect;
  PointI Point;
};
// Rectangles are given by their edges, so (2, 1, 11, 6) is 9 wide and 5 high. The 40 x 40 one
// exceeds both images and leaves all the clipping to the loops; the single pixel lands on (12, 6),
// the last of the destination; and x = 13 is the first column past it, so nothing overlaps.
const Placement kPlacements[] = {
    {"whole", RectI(0, 0, 40, 40), PointI(0, 0)},
    {"inside, odd width", RectI(2, 1, 11, 6), PointI(1, 1)},
    {"cut by the source", RectI(-3, -2, 6, 4), PointI(4, 2)},
    {"cut by the destination", RectI(1, 0, 17, 9), PointI(-2, -1)},
    {"one pixel", RectI(5, 3, 6, 4), PointI(12, 6)},
    {"outside", RectI(0, 0, 5, 5), PointI(13, 0)},
};

// Compares the whole buffers and reports the first difference only, since one wrong row could
// otherwise give hundreds of failures. The size assertion ends this helper, not the test that
// called it.
void ExpectSameBytes(const FormatImage& a, const FormatImage& b) {
  ASSERT_EQ(a.Bytes.size(), b.Bytes.size());
  for (UPInt i = 0; i < a.Bytes.size(); ++i) {
    if (a.Bytes[i] != b.Bytes[i]) {
      // Turns the index into a place within the image. With a pitch of 55, at = 120 is byte 10 of
      // row 2, which is the third byte of pixel 2 in a 4-byte format.
      const UPInt at = i - a.Offset;
      ADD_FAILURE() << "byte " << at % a.Pitch << " of row " << at / a.Pitch << ": " << int(a.Bytes[i])
                    << " against the reference's " << int(b.Bytes[i]);
      return;
    }
  }
}

TEST(DrawableSpans, TwoSourceLoopsEqualTheReferenceOnEveryFormatPair) {
  // The products wrap past 32 bits for the higher entries, which is well defined for unsigned
  // values and spreads the table over all four bytes.
  for (UInt32 i = 0; i < 1024; ++i) sPalette[i] = i * 0x01030507u;
  const std::vector<TwoSourceOp> ops = TwoSourceOps();
  UInt32 seed = 1;
  for (const FormatCase& df : kFormats) {
    for (const FormatCase& sf : kFormats) {
      for (const Placement& place : kPlacements) {
        // Source and alpha images off 4-byte row boundaries on every other
        // case; the destination on the others.
        const bool odd = (seed & 1) != 0;
        // The three images below each advance seed once, and three steps flip its parity, which is
        // what makes odd alternate. A fourth ++seed in this loop body would freeze it at one
        // value.
        const FormatImage dest(df.Format, 13, 7, df.Opaque, ++seed, odd ? 0 : 1, odd ? 0 : 3);
        const FormatImage source(sf.Format, odd ? 17 : 19, odd ? 9 : 5, sf.Opaque, ++seed, odd ? 2 : 0, odd ? 1 : 0);
        // The alpha image has the source's format but the opposite opaque flag, and it is narrower
        // than either source, so its own edge can be the one that limits a copy.
        const FormatImage alpha(sf.Format, 15, 8, !sf.Opaque, ++seed, 0, 2);
        for (const TwoSourceOp& op : ops) {
          SCOPED_TRACE(std::string(op.Name) + ", " + df.Name + " from " + sf.Name + ", " + place.Name);
          // Each operation starts from fresh copies of dest, so no result depends on the
          // operations run before it.
          FormatImage rows(dest), reference(dest);
          op.Run(true, rows.Loop, source.Loop, alpha.Loop, place.Rect, place.Point);
          op.Run(false, reference.Loop, source.Loop, alpha.Loop, place.Rect, place.Point);
          ExpectSameBytes(rows, reference);
        }
      }
    }
  }
}

// Copies within one image: a source below or right of the destination is
// read before it is written; one above or left reads the pixels the loop
// has just written, as the per-pixel order does.
TEST(DrawableSpans, LoopsOverTheirOwnPixelsEqualTheReference) {
  // The offsets cover no move, moves along a row or a column both ways, and diagonals. (-300, 0)
  // shifts the whole width out of the image and leaves no overlap. Rows of 300 pixels shortened by
  // 0, 3 or 5 leave 4, 1 or 7 over after blocks of eight.
  const PointI offsets[] = {PointI(0, 0), PointI(-3, 0), PointI(3, 0), PointI(0, -2), PointI(0, 2),
                            PointI(-5, 1), PointI(4, -1), PointI(-300, 0), PointI(1, 1)};
  const std::vector<TwoSourceOp> ops = TwoSourceOps();
  UInt32 seed = 100;
  for (const FormatCase& f : kFormats) {
    for (const PointI& o : offsets) {
      const FormatImage image(f.Format, 300, 5, f.Opaque, ++seed);
      for (const TwoSourceOp& op : ops) {
        SCOPED_TRACE(std::string(op.Name) + ", " + f.Name + ", offset " + std::to_string(o.x) + ", " +
                     std::to_string(o.y));
        FormatImage rows(image), reference(image);
        const RectI all(0, 0, 300, 5);
        // Destination, source and alpha image are the same object here, so each form has to cope
        // with its own writes; the reference gets a separate copy to do the same.
        op.Run(true, rows.Loop, rows.Loop, rows.Loop, all, o);
        op.Run(false, reference.Loop, reference.Loop, reference.Loop, all, o);
        ExpectSameBytes(rows, reference);
      }
      // Scroll takes just the image and the offset, so it is not in the operation list and is
      // checked once per offset on copies of the untouched image.
      SCOPED_TRACE(std::string("scroll, ") + f.Name);
      FormatImage rows(image), reference(image);
      DrawableLoops::Scroll(rows.Loop, o);
      Ref::Scroll(reference.Loop, o);
      ExpectSameBytes(rows, reference);
    }
  }
}

TEST(DrawableSpans, FillsAndCompareEqualTheReference) {
  // The first rectangle covers more than any image here, the third sticks out at the left and the
  // bottom, the fourth is a single pixel that falls outside widths 1 and 3, and the last starts at
  // column 40, past the widest image of 37.
  const RectI rects[] = {RectI(0, 0, 64, 64), RectI(1, 1, 30, 4), RectI(-5, 2, 3, 90), RectI(7, 0, 8, 1),
                         RectI(40, 0, 50, 5)};
  UInt32 seed = 200;
  for (const FormatCase& f : kFormats) {
    for (UInt32 width : {1u, 3u, 17u, 37u}) {
      for (UPInt offset : {UPInt(0), UPInt(1), UPInt(2)}) {
        // offset serves as row padding and as start. A 3 pixel wide RGB image with offset 1 has a
        // pitch of 10 and rows starting at bytes 1, 11 and 21, which are phases 1, 3 and 1 of a
        // 4-byte word.
        const FormatImage image(f.Format, width, 6, f.Opaque, ++seed, offset, offset);
        for (const RectI& r : rects) {
          SCOPED_TRACE(std::string("fillRect, ") + f.Name + ", width " + std::to_string(width));
          FormatImage rows(image), reference(image);
          DrawableLoops::FillRect(rows.Loop, r, 0x7F1080F0u);
          Ref::FillRect(reference.Loop, r, 0x7F1080F0u);
          ExpectSameBytes(rows, reference);
        }
        for (const FormatCase& g : kFormats) {
          SCOPED_TRACE(std::string("compare, ") + f.Name + " and " + g.Name);
          // One column wider and one row shorter than the first image, so the two sizes never
          // match and both forms must agree on the area they compare as well as on the pixels.
          const FormatImage second(g.Format, width + 1, 5, g.Opaque, ++seed);
          FormatImage rows(image), reference(image);
          // The first input is the untouched image, not rows, so writing the result cannot alter
          // what is being compared.
          DrawableLoops::Compare(rows.Loop, image.Loop, second.Loop);
          Ref::Compare(reference.Loop, image.Loop, second.Loop);
          ExpectSameBytes(rows, reference);
        }
      }
    }
  }
}

// Every source alpha against every destination alpha (and, for the alpha
// image, every mask alpha), with channel values walking through all bytes:
// the SIMD blocks' premultiplied rounding and their division by the merged
// alpha against the scalar arithmetic.
TEST(DrawableSpans, CopiesRoundLikeTheReferenceForEveryAlphaPair) {
  FormatImage source(ImageFormat::B8G8R8A8, 256, 256, false, 1), dest(ImageFormat::B8G8R8A8, 256, 256, false, 2);
  FormatImage mask(ImageFormat::B8G8R8A8, 256, 256, false, 3);
  for (UInt32 y = 0; y < 256; ++y) {
    for (UInt32 x = 0; x < 256; ++x) {
      UInt8* s = source.Bytes.data() + y * source.Pitch + 4 * x;
      UInt8* d = dest.Bytes.data() + y * dest.Pitch + 4 * x;
      s[3] = UInt8(x);
      d[3] = UInt8(y);
      // For a fixed y, x ^ y takes each byte value once as x runs, so every pair of mask alpha
      // with source alpha, and with destination alpha, occurs once. Not every triple does.
      mask.Bytes[y * mask.Pitch + 4 * x + 3] = UInt8(x ^ y);
      for (int c = 0; c < 3; ++c) {
        // The factors 7 and 13 are odd, so each coordinate alone steps a channel through all 256
        // bytes before repeating. At x = 40, y = 0, c = 1 the sum 280 + 85 = 365 wraps to 109.
        s[c] = UInt8(x * 7 + y * 13 + c * 85);
        d[c] = UInt8(y * 11 + x * 5 + c * 101);
      }
    }
  }
  const RectI all(0, 0, 256, 256);
  for (int merge = 0; merge < 2; ++merge) {
    for (int withMask = 0; withMask < 2; ++withMask) {
      for (int opaque = 0; opaque < 2; ++opaque) {
        SCOPED_TRACE(std::string(merge ? "merge" : "copy") + (withMask ? ", alpha image" : "") +
                     (opaque ? ", opaque destination" : ""));
        FormatImage rows(dest), reference(dest);
        // Only the flag changes, on the copies, and it has to be set after they are built because
        // copying binds Loop anew. The stored destination alphas still run from 0 to 255, so a
        // form that read them where the other goes by the flag would differ.
        rows.Loop.Opaque = reference.Loop.Opaque = opaque != 0;
        const LoopImage none;
        DrawableLoops::CopyPixels(rows.Loop, source.Loop, all, PointI(0, 0), withMask ? mask.Loop : none, PointI(0, 0),
                                  merge != 0);
        Ref::CopyPixels(reference.Loop, source.Loop, all, PointI(0, 0), withMask ? mask.Loop : none, PointI(0, 0),
                        merge != 0);
        ExpectSameBytes(rows, reference);
      }
    }
  }
}

// The merging kernel at each block width against its scalar form, over
// every source, destination and mask alpha with spans that end blocks at
// every phase.
TEST(DrawableSpans, MergingKernelsOfEveryWidthAgree) {
  // The 31 extra pixels leave a tail after whole blocks: 3 pixels at four to a block, 7 at eight.
  std::vector<UInt32> s(65536 + 31), d(s.size()), m(s.size());
  UInt32 state = 5;
  for (UPInt i = 0; i < s.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    // The low byte of the index is the source alpha and the next byte the destination alpha, so
    // the first 65536 pixels hold each pair once; the extra ones start again at destination alpha
    // 0.
    const UInt32 x = UInt32(i) & 0xFF, y = (UInt32(i) >> 8) & 0xFF;
    s[i] = (x << 24) | (state >> 8);
    d[i] = (y << 24) | ((state & 0xFFFFFF) ^ 0x5A5A5A);
    m[i] = ((x ^ y) << 24) | 0x123456;
  }
  using DrawableSpans::KernelWidth;
  const KernelWidth widths[] = {KernelWidth::SSE2, KernelWidth::AVX2};
  for (int withMask = 0; withMask < 2; ++withMask) {
    // The short lengths sit around a block of eight: 7 has no full one, 8 and 16 have no tail, and
    // 15 and 23 end with 7 pixels over.
    for (UInt32 length : {65536u + 31u, 7u, 8u, 15u, 16u, 23u}) {
      std::vector<UInt32> expected(length);
      DrawableSpans::MergeOverSpan(s.data(), withMask ? m.data() : nullptr, d.data(), expected.data(), length,
                                   KernelWidth::Scalar);
      for (KernelWidth width : widths) {
        // Running AVX2 instructions on a processor without them would crash the test, so that
        // width is skipped there.
        if (width == KernelWidth::AVX2 && !DrawableSpans::HasAVX2()) continue;
        SCOPED_TRACE(std::string(width == KernelWidth::AVX2 ? "AVX2" : "SSE2") + (withMask ? ", mask" : "") +
                     ", length " + std::to_string(length));
        std::vector<UInt32> out(length);
        DrawableSpans::MergeOverSpan(s.data(), withMask ? m.data() : nullptr, d.data(), out.data(), length, width);
        EXPECT_EQ(out, expected);
      }
    }
  }
}

// Channels at 0 and 255 on either side, over every source, destination and
// mask alpha: the blocks' premultiplied sums at their largest and smallest
// against the scalar arithmetic, and copyPixels against the reference.
TEST(DrawableSpans, MergingKernelsAgreeAtChannelExtremes) {
  // Each pair gives the source colour first, then the destination colour; the last pair sets the
  // extremes against each other channel by channel.
  const UInt32 colours[][2] = {
      {0xFFFFFF, 0xFFFFFF}, {0, 0}, {0xFFFFFF, 0}, {0, 0xFFFFFF}, {0xFF00FF, 0x00FF00},
  };
  using DrawableSpans::KernelWidth;
  const KernelWidth widths[] = {KernelWidth::SSE2, KernelWidth::AVX2};
  for (const auto& colour : colours) {
    FormatImage source(ImageFormat::B8G8R8A8, 256, 256, false, 1), dest(ImageFormat::B8G8R8A8, 256, 256, false, 2);
    FormatImage mask(ImageFormat::B8G8R8A8, 256, 256, false, 3);
    std::vector<UInt32> s(65536), d(65536), m(65536);
    for (UInt32 i = 0; i < 65536; ++i) {
      const UInt32 x = i & 0xFF, y = i >> 8;
      s[i] = (x << 24) | colour[0];
      d[i] = (y << 24) | colour[1];
      // Odd indices get a full mask so that the unreduced source alpha is tried as well. Index
      // 0x0203 has x = 3 and gets 255, while 0x0204 has x = 4 and y = 2 and gets 6.
      m[i] = ((i & 1 ? 0xFF : x ^ y) << 24) | 0xFFFFFF;
      // The plain index works because these images have no offset or padding: with a pitch of
      // 1024, 4 * i equals y * 1024 + 4 * x. On a little-endian machine the word's top byte lands
      // in byte 3, the alpha of this format.
      std::memcpy(source.Bytes.data() + 4 * i, &s[i], 4);
      std::memcpy(dest.Bytes.data() + 4 * i, &d[i], 4);
      std::memcpy(mask.Bytes.data() + 4 * i, &m[i], 4);
    }
    for (int withMask = 0; withMask < 2; ++withMask) {
      SCOPED_TRACE("colours " + std::to_string(colour[0]) + " over " + std::to_string(colour[1]) +
                   (withMask ? ", mask" : ""));
      std::vector<UInt32> expected(65536), out(65536);
      DrawableSpans::MergeOverSpan(s.data(), withMask ? m.data() : nullptr, d.data(), expected.data(), 65536,
                                   KernelWidth::Scalar);
      for (KernelWidth width : widths) {
        if (width == KernelWidth::AVX2 && !DrawableSpans::HasAVX2()) continue;
        DrawableSpans::MergeOverSpan(s.data(), withMask ? m.data() : nullptr, d.data(), out.data(), 65536, width);
        EXPECT_EQ(out, expected) << (width == KernelWidth::AVX2 ? "AVX2" : "SSE2");
      }
      // The same pixels then go through the full copyPixels path, which covers the row handling
      // around the kernel too.
      FormatImage rows(dest), reference(dest);
      const LoopImage none;
      const RectI all(0, 0, 256, 256);
      DrawableLoops::CopyPixels(rows.Loop, source.Loop, all, PointI(0, 0), withMask ? mask.Loop : none, PointI(0, 0),
                                true);
      Ref::CopyPixels(reference.Loop, source.Loop, all, PointI(0, 0), withMask ? mask.Loop : none, PointI(0, 0), true);
      ExpectSameBytes(rows, reference);
    }
  }
}

// Runs of 16 pixels whose blocks may take the words as they are (opaque
// source pixels; clear ones over an opaque destination; both mixed) beside
// runs one pixel away from that and runs that may not, read from every
// starting phase with every tail length, with masks of alpha 255 and of 0:
// each block width against the scalar arithmetic.
TEST(DrawableSpans, MergingKernelsAgreeOnWholeAndPartialBlocks) {
  enum Kind { Opaque, ClearOverOpaque, Mixed, ClearOverTranslucent, OpaqueButOne, ClearOverOpaqueButOne, Seeded };
  // The order matters as well as the kinds: neighbours of equal kind give stretches of 32 pixels,
  // and changes of kind put a boundary inside a block once the start is shifted. The 20 runs make
  // 320 pixels.
  const Kind runs[] = {Opaque,  ClearOverOpaque, Mixed, ClearOverTranslucent, Opaque,          OpaqueButOne,
                       Mixed,   ClearOverOpaqueButOne, Seeded, Opaque, Opaque, ClearOverOpaque, ClearOverOpaque,
                       Mixed,   Mixed, Seeded, ClearOverOpaque, Opaque, OpaqueButOne, Mixed};
  const UInt32 length = 16 * UInt32(sizeof(runs) / sizeof(runs[0]));
  std::vector<UInt32> s(length), d(length), opaqueMask(length, 0xFF000000u), mixedMask(length);
  UInt32 state = 17;
  for (UInt32 i = 0; i < length; ++i) {
    state = state * 1664525u + 1013904223u;
    const UInt32 colour = state >> 8, seededAlpha = state & 0xFF000000u;
    const UInt32 k = i % 16;
    // The defaults are a clear source over an opaque destination, so the cases below state only
    // how they depart from that.
    UInt32 sa = 0, da = 0xFF000000u;
    switch (runs[i / 16]) {
      case Opaque: sa = 0xFF000000u; da = seededAlpha; break;
      case ClearOverOpaque: break;
      case Mixed: sa = k & 1 ? 0xFF000000u : 0; break;
      // A single translucent pixel among 16 is enough to forbid keeping the destination words of
      // its block; the other blocks of the run still may.
      case ClearOverTranslucent: da = k == 9 ? 0x80000000u : da; break;
      // Alpha 254 is the nearest value that is not opaque, placed at one pixel so that a check
      // which skips a lane or tests loosely gives a different result.
      case OpaqueButOne: sa = k == 5 ? 0xFE000000u : 0xFF000000u; da = seededAlpha; break;
      case ClearOverOpaqueButOne: da = k == 12 ? 0xFE000000u : da; break;
      case Seeded: sa = seededAlpha; da = (state << 8) & 0xFF000000u; break;
    }
    // Clear source pixels keep a seeded colour, so a block that copies them where it should keep
    // the destination is noticed.
    s[i] = sa | (colour & 0xFFFFFF);
    d[i] = da | ((colour * 2654435761u) & 0xFFFFFF);
    // Every third pixel of a run is masked out, at k = 0, 3, 6, 9, 12 and 15, so no four
    // neighbours all have a full mask and no block can treat the mask as opaque throughout.
    mixedMask[i] = (k % 3 == 0 ? 0 : 0xFF000000u) | 0x123456;
  }
  using DrawableSpans::KernelWidth;
  const KernelWidth widths[] = {KernelWidth::SSE2, KernelWidth::AVX2};
  const UInt32* masks[] = {nullptr, opaqueMask.data(), mixedMask.data()};
  for (const UInt32* m : masks) {
    // Sixteen starts shift the blocks through a whole run, and each also moves the addresses by 4
    // bytes, off the natural alignment of the vector registers.
    for (UInt32 start = 0; start < 16; ++start) {
      // Lengths go one by one from 0, the empty span, to 40, then in steps of 37: 77, 114, 151,
      // 188, 225, 262 and 299. Those leave 5, 2, 7, 4, 1, 6 and 3 after blocks of eight, so the
      // long spans still vary their tails.
      for (UInt32 n = 0; start + n <= length; n += n < 40 ? 1 : 37) {
        std::vector<UInt32> expected(n), out(n);
        // A null mask is passed on as null and never offset, since null plus start would no longer
        // mean that there is no mask.
        DrawableSpans::MergeOverSpan(s.data() + start, m ? m + start : nullptr, d.data() + start, expected.data(), n,
                                     KernelWidth::Scalar);
        for (KernelWidth width : widths) {
          if (width == KernelWidth::AVX2 && !DrawableSpans::HasAVX2()) continue;
          SCOPED_TRACE(std::string(width == KernelWidth::AVX2 ? "AVX2" : "SSE2") + ", mask " +
                       std::to_string(m == nullptr ? 0 : m == opaqueMask.data() ? 1 : 2) + ", start " +
                       std::to_string(start) + ", length " + std::to_string(n));
          DrawableSpans::MergeOverSpan(s.data() + start, m ? m + start : nullptr, d.data() + start, out.data(), n,
                                       width);
          // Stops the test at the first mismatch, as one faulty block could otherwise fail across
          // thousands of combinations of mask, start and length.
          ASSERT_EQ(out, expected);
        }
      }
    }
  }
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
