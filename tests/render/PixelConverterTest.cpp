/*
 * Checks the pixel line converters and the 8-bit image resampler against fixed expected values.
 * The converter test walks the real converter table, looks up each entry's input in kSources and
 * its result in kCases by format, and runs it into a buffer filled with guard bytes. The resampler
 * tests hold their pixels in Image8, whose block ends at the last pixel, and mostly call through
 * Resample, which passes on sizes and pitches.
 */
#include "render/PixelConverter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

using namespace ImageFormat;

// Source lines: two whole pixels and, for multi-byte formats, one byte of
// a partial third pixel that must be ignored.
struct SourceLine {
  UInt32 Format;
  std::vector<UInt8> Bytes;
};

// Byte values differ within a pixel, so a swapped or dropped channel changes the result. Formats
// with the same pixel size share the same bytes, and only their channel order differs.
const SourceLine kSources[] = {
    {R8G8B8A8, {1, 2, 3, 4, 5, 6, 7, 8, 0x99}},
    {B8G8R8A8, {1, 2, 3, 4, 5, 6, 7, 8, 0x99}},
    {R8G8B8, {1, 2, 3, 5, 6, 7, 0x99}},
    {B8G8R8, {1, 2, 3, 5, 6, 7, 0x99}},
    {A8, {4, 8}},
    {P8, {0, 1, 5}},  // 5 is past the palette
};

const std::vector<UInt8>& SourceBytes(UInt32 format) {
  for (const SourceLine& s : kSources)
    if (s.Format == format) return s.Bytes;
  // Static because the function returns a reference, which must outlive the call.
  static const std::vector<UInt8> none;
  return none;
}

struct ConverterCase {
  UInt32 Source, Dest;
  std::vector<UInt8> Expected;
};

// Expected bytes for the two whole source pixels, or for three indices with P8. Formats without
// alpha give 255 when alpha is asked for, A8 expands to white with that alpha, and an index past
// the palette gives zeros.
const ConverterCase kCases[] = {
    {R8G8B8A8, B8G8R8A8, {3, 2, 1, 4, 7, 6, 5, 8}},
    {R8G8B8A8, R8G8B8, {1, 2, 3, 5, 6, 7}},
    {R8G8B8A8, B8G8R8, {3, 2, 1, 7, 6, 5}},
    {B8G8R8A8, R8G8B8A8, {3, 2, 1, 4, 7, 6, 5, 8}},
    {B8G8R8A8, R8G8B8, {3, 2, 1, 7, 6, 5}},
    {B8G8R8A8, B8G8R8, {1, 2, 3, 5, 6, 7}},
    {R8G8B8, R8G8B8A8, {1, 2, 3, 255, 5, 6, 7, 255}},
    {R8G8B8, B8G8R8A8, {3, 2, 1, 255, 7, 6, 5, 255}},
    {R8G8B8, B8G8R8, {3, 2, 1, 7, 6, 5}},
    {B8G8R8, R8G8B8A8, {3, 2, 1, 255, 7, 6, 5, 255}},
    {B8G8R8, B8G8R8A8, {1, 2, 3, 255, 5, 6, 7, 255}},
    {B8G8R8, R8G8B8, {3, 2, 1, 7, 6, 5}},
    {R8G8B8A8, A8, {4, 8}},
    {B8G8R8A8, A8, {4, 8}},
    {R8G8B8, A8, {255, 255}},
    {B8G8R8, A8, {255, 255}},
    {A8, R8G8B8A8, {255, 255, 255, 4, 255, 255, 255, 8}},
    {A8, B8G8R8A8, {255, 255, 255, 4, 255, 255, 255, 8}},
    {P8, R8G8B8A8, {0x10, 0x20, 0x30, 0x80, 0x40, 0x50, 0x60, 0xFF, 0, 0, 0, 0}},
    {P8, B8G8R8A8, {0x30, 0x20, 0x10, 0x80, 0x60, 0x50, 0x40, 0xFF, 0, 0, 0, 0}},
    {P8, R8G8B8, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0, 0, 0}},
    {P8, B8G8R8, {0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 0, 0, 0}},
    {P8, A8, {0x80, 0xFF, 0}},
};

}  // namespace

TEST(PixelConverter, EveryTableEntryConvertsExactlyTheWholePixels) {
  Palette* palette = Palette::Create(2, true, nullptr);
  ASSERT_TRUE(palette);
  // Colors are packed with alpha in the top byte, then red, green and blue: 0x80102030 must come
  // out as 10 20 30 80 in R8G8B8A8.
  palette->SetColor(0, 0x80102030);
  palette->SetColor(1, 0xFF405060);

  UPInt tableSize = 0;
  const PixelConverterEntry* table = GetPixelConverterTable(&tableSize);
  // Together with the lookup below, this makes a converter added without a case fail the test. Add
  // the case to kCases, and a source line if its format is new.
  ASSERT_EQ(tableSize, sizeof(kCases) / sizeof(kCases[0])) << "every entry has a case";
  for (UPInt i = 0; i < tableSize; ++i) {
    const PixelConverterEntry& e = table[i];
    const ConverterCase* c = nullptr;
    // Iterates by reference because c keeps the address of the matching element after the loop.
    for (const ConverterCase& k : kCases)
      if (k.Source == e.SourceFormat && k.Dest == e.DestFormat) c = &k;
    ASSERT_NE(c, nullptr) << "no case for " << e.SourceFormat << " -> " << e.DestFormat;
    SCOPED_TRACE(testing::Message() << e.SourceFormat << " -> " << e.DestFormat);
    EXPECT_EQ(GetPixelConverter(e.SourceFormat, e.DestFormat), e.Convert);

    const std::vector<UInt8>& in = SourceBytes(e.SourceFormat);
    // Exact-size input so that an overread shows under the sanitizer.
    std::vector<UInt8> input(in);
    // Larger than the longest result, which is 12 bytes, so the rest stays as a guard area where
    // stray writes show.
    UInt8 output[32];
    memset(output, 0xEE, sizeof(output));
    e.Convert(output, input.data(), input.size(), palette, nullptr);
    std::vector<UInt8> got(output, output + c->Expected.size());
    EXPECT_EQ(got, c->Expected);
    for (UPInt b = c->Expected.size(); b < sizeof(output); ++b)
      ASSERT_EQ(output[b], 0xEE) << "wrote past the converted pixels at " << b;
  }
  palette->Release();
}

TEST(PixelConverter, PaletteConvertersWithoutPaletteGiveTransparentBlack) {
  const UInt8 in[] = {0, 1};
  UInt8 out[8];
  // Prefilled with a nonzero value, so the zeros found afterwards must have been written by the
  // converter.
  memset(out, 0xEE, sizeof(out));
  GetPixelConverter(P8, R8G8B8A8)(out, in, sizeof(in), nullptr, nullptr);
  for (UInt8 b : out) EXPECT_EQ(b, 0);
}

TEST(PixelConverter, ShortLineConvertsNothing) {
  const UInt8 in[] = {1, 2, 3};
  UInt8 out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  // Three bytes are less than one 4-byte pixel, so the count of whole pixels is zero and the
  // output keeps its fill.
  GetPixelConverter(R8G8B8A8, B8G8R8A8)(out, in, sizeof(in), nullptr, nullptr);
  for (UInt8 b : out) EXPECT_EQ(b, 0xEE);
}

TEST(PixelConverter, EqualFormatsCopyAndUnknownPairsHaveNone) {
  EXPECT_EQ(GetPixelConverter(R8G8B8A8, R8G8B8A8), &CopyLine);
  // Block formats have a converter only to themselves, as a plain copy; the list below expects
  // none from Block4_RGB to R8G8B8A8.
  EXPECT_EQ(GetPixelConverter(Block4_RGB, Block4_RGB), &CopyLine);
  const UInt8 in[] = {9, 8, 7};
  UInt8 out[3] = {};
  GetPixelConverter(R8G8B8, R8G8B8)(out, in, 3, nullptr, nullptr);
  EXPECT_EQ(memcmp(out, in, 3), 0);

  // Support is not symmetric: R8G8B8 to A8 is in the table, but A8 to R8G8B8 is not.
  const UInt32 missing[][2] = {{A8, P8},          {R8G8B8A8, P8},         {Block4_RGB, R8G8B8A8},
                               {R8G8B8A8, R5G6B5}, {Y8_U2_V2, R8G8B8A8},  {None, R8G8B8A8},
                               {A8, R8G8B8}};
  for (const auto& m : missing)
    EXPECT_EQ(GetPixelConverter(m[0], m[1]), nullptr) << m[0] << " -> " << m[1];
}

namespace {

// Exact-size copy in the global heap so that reads past the last row show.
struct Image8 {
  UInt32 Width, Height;
  UPInt Pitch;
  UInt8* pData;
  Image8(UInt32 w, UInt32 h, UPInt pitch) : Width(w), Height(h), Pitch(pitch) {
    // The last row gets only its width, not a full pitch: 3 x 3 with pitch 5 takes 5 * 2 + 3 = 13
    // bytes. The height must be at least 1, as h - 1 is unsigned.
    pData = static_cast<UInt8*>(Memory::Alloc(pitch * (h - 1) + w));
    memset(pData, 0, pitch * (h - 1) + w);
  }
  ~Image8() { Memory::Free(pData); }
  UInt8& At(UInt32 x, UInt32 y) { return pData[y * Pitch + x]; }
};

void Resample(Image8* dest, const Image8& src) {
  ResampleImage8(dest->pData, dest->Width, dest->Height, dest->Pitch, src.pData, src.Width,
                 src.Height, src.Pitch);
}

}  // namespace

TEST(ImageResampler, HalvingAveragesNeighbourPairs) {
  Image8 src(4, 1, 4), dst(2, 1, 2);
  const UInt8 ramp[] = {0, 85, 170, 255};
  memcpy(src.pData, ramp, 4);
  Resample(&dst, src);
  EXPECT_EQ(dst.At(0, 0), 43);  // (0 + 85) / 2 rounded
  // (170 + 255) / 2 = 212.5, rounded up like the 42.5 of the first pair.
  EXPECT_EQ(dst.At(1, 0), 213);
}

TEST(ImageResampler, DoublingInterpolatesAndClampsAtEdges) {
  Image8 src(2, 2, 2), dst(4, 4, 4);
  src.At(0, 0) = 0;
  src.At(1, 0) = 100;
  src.At(0, 1) = 100;
  src.At(1, 1) = 200;
  Resample(&dst, src);
  // These values fit sampling at pixel centres: columns 0 to 3 fall at source x = -0.25, 0.25,
  // 0.75 and 1.25. The outer two clamp to the edge pixels, so the first row is 0, 25, 75, 100, and
  // rows behave the same way.
  const UInt8 expected[4][4] = {
      {0, 25, 75, 100}, {25, 50, 100, 125}, {75, 100, 150, 175}, {100, 125, 175, 200}};
  for (UInt32 y = 0; y < 4; ++y)
    for (UInt32 x = 0; x < 4; ++x) EXPECT_EQ(dst.At(x, y), expected[y][x]) << x << "," << y;
}

TEST(ImageResampler, SameSizeCopiesAndOddSizesStayInBounds) {
  // The pitches differ, so a correct copy has to go row by row and leave out the two padding bytes
  // of the source.
  Image8 src(3, 3, 5), same(3, 3, 3);
  for (UInt32 y = 0; y < 3; ++y)
    for (UInt32 x = 0; x < 3; ++x) src.At(x, y) = UInt8(10 + x * 40 + y * 60);
  Resample(&same, src);
  for (UInt32 y = 0; y < 3; ++y)
    for (UInt32 x = 0; x < 3; ++x) EXPECT_EQ(same.At(x, y), src.At(x, y));

  // Growing and shrinking by odd factors reads nothing outside the source
  // (checked by the sanitizer) and stays within the source's range 10..210.
  Image8 wide(7, 5, 9), tiny(1, 1, 1);
  Resample(&wide, src);
  Resample(&tiny, src);
  for (UInt32 y = 0; y < 5; ++y)
    for (UInt32 x = 0; x < 7; ++x) {
      EXPECT_GE(wide.At(x, y), 10);
      EXPECT_LE(wide.At(x, y), 210);
    }
  // Opposite corners must reach the exact ends of the range, which shows that edge samples clamp
  // and do not blend with anything outside.
  EXPECT_EQ(wide.At(0, 0), 10);
  EXPECT_EQ(wide.At(6, 4), 210);
  // The source is an even ramp, so its average equals its centre pixel, 10 + 40 + 60 = 110.
  EXPECT_EQ(tiny.At(0, 0), src.At(1, 1));

  // Empty sizes write nothing.
  ResampleImage8(tiny.pData, 0, 1, 1, src.pData, 3, 3, 5);
  // Here the destination has a pixel but the source has no width, so there is nothing to sample
  // and the 110 from before must remain.
  ResampleImage8(tiny.pData, 1, 1, 1, src.pData, 0, 3, 5);
  EXPECT_EQ(tiny.At(0, 0), src.At(1, 1));
}
