// The lossless bitmap decode: each pixel layout, the un-premultiply filter
// with its clamp and its neighbourhood rule for nearly transparent pixels,
// colour tables, data that ends early, and the two ways to an image (a
// decoded raw image, and one that keeps the zlib bytes) giving the same
// pixels.
#include "movie/load/SwfBitmapImages.h"

#include "kernel/MemoryFile.h"
#include "movie/load/ZlibSupport.h"
#include "tests/movie/load/ImagePixels.h"
#include "tests/movie/load/SwfWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Ambrel;
using Ambrel::Test::SwfWriter;
using Render::ImageFormat::R8G8B8;
using Render::ImageFormat::R8G8B8A8;
using Vyx::SwfLosslessImageSource;

namespace {

using Bytes = std::vector<uint8_t>;

struct Fixture {
  Bytes Compressed;
  Ptr<FileObject> File;
  Ptr<Vyx::ZlibState> Zlib = Ptr<Vyx::ZlibState>::Adopt(new Vyx::ZlibState);

  // A source over the zlib form of raw; the file starts at 3 junk bytes so
  // that the data position is not 0.
  Ptr<SwfLosslessImageSource> Source(const Bytes& raw, UInt32 kind, UInt32 format, UInt32 w, UInt32 h,
                                     UInt32 colors) {
    Compressed = {0xEE, 0xEE, 0xEE};
    const Bytes z = SwfWriter::Compress(raw);
    Compressed.insert(Compressed.end(), z.begin(), z.end());
    File = Ptr<FileObject>::Adopt(new MemoryFileObject(String("bitmap"), Compressed.data(), Compressed.size()));
    File->Seek(3, kSeek_Start);
    return Ptr<SwfLosslessImageSource>::Adopt(SwfLosslessImageSource::Create(
        Zlib.Get(), File.Get(), Render::SizeU(w, h), kind, format, colors, z.size(), nullptr));
  }
};

struct DecodeCase {
  const char* Name;
  UInt32 Kind, Format, Width, Height, Colors;
  Bytes Raw;
  Bytes Expected;  // empty: the decode fails
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.Name; }

class LosslessDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(LosslessDecodeTest, DecodedAndKeptImagesGiveTheExpectedPixels) {
  const DecodeCase& c = GetParam();
  Fixture f;
  Ptr<SwfLosslessImageSource> source = f.Source(c.Raw, c.Kind, c.Format, c.Width, c.Height, c.Colors);
  ASSERT_TRUE(source);
  // Mapping use asks for pixels now; use 0 lets the image keep its bytes.
  Render::ImageCreateArgs decodeNow;
  decodeNow.UseFlags = Render::ImageUse_MapLocal;
  Ptr<Render::ImageBase> decoded = Ptr<Render::ImageBase>::Adopt(source->CreateImage(decodeNow));
  Ptr<Render::ImageBase> kept = Ptr<Render::ImageBase>::Adopt(source->CreateImage(Render::ImageCreateArgs()));
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->IsDataCompressed());
  if (c.Expected.empty()) {
    EXPECT_FALSE(decoded);
    EXPECT_TRUE(Ambrel::Test::DecodedPixels(kept.Get()).empty());
    return;
  }
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->GetFormat(), c.Format);
  EXPECT_EQ(Ambrel::Test::DecodedPixels(decoded.Get()), c.Expected);
  EXPECT_EQ(Ambrel::Test::DecodedPixels(kept.Get()), c.Expected);
  // The source seeks back to its data, so a second decode matches.
  Ptr<Render::ImageBase> again = Ptr<Render::ImageBase>::Adopt(source->CreateImage(decodeNow));
  EXPECT_EQ(Ambrel::Test::DecodedPixels(again.Get()), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LosslessDecodeTest,
    ::testing::Values(
        DecodeCase{"ArgbOpaqueKeepsColours", 4, R8G8B8A8, 1, 1, 0, {255, 10, 20, 30}, {10, 20, 30, 255}},
        // (min(200, 128) * (65280 / 128)) >> 8 = 255.
        DecodeCase{"ArgbColourAboveAlphaIsClamped", 4, R8G8B8A8, 1, 1, 0, {128, 200, 200, 100}, {255, 255, 199, 128}},
        DecodeCase{"ArgbTransparentAloneKeepsItsColours", 4, R8G8B8A8, 1, 1, 0, {0, 9, 8, 7}, {9, 8, 7, 0}},
        DecodeCase{"ArgbTransparentBesideRedTakesRed",
                   4, R8G8B8A8, 2, 1, 0, {0, 0, 0, 0, 255, 255, 0, 0}, {255, 0, 0, 0, 255, 0, 0, 255}},
        // Low alpha takes the weighted mean of the rows above and below too.
        DecodeCase{"ArgbLowAlphaAveragesTheNeighbourRows",
                   4, R8G8B8A8, 1, 3, 0, {255, 0, 0, 255, 10, 0, 0, 0, 255, 255, 0, 0},
                   {0, 0, 255, 255, 125, 0, 125, 10, 255, 0, 0, 255}},
        DecodeCase{"Rgb15WordsWidenToEightBits", 1, R8G8B8A8, 1, 1, 0, {0x1F, 0x7C, 0, 0}, {248, 0, 248, 255}},
        DecodeCase{"Rgb15InAnRgbImage", 1, R8G8B8, 1, 1, 0, {0x1F, 0x7C, 0, 0}, {248, 0, 248}},
        DecodeCase{"XrgbDropsThePadByte", 2, R8G8B8, 2, 1, 0, {0xAA, 1, 2, 3, 0xBB, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        // Width 3 rows carry one pad byte; index 5 is past the 2 entries.
        DecodeCase{"MappedIndexPastTheTableIsBlack",
                   0, R8G8B8, 3, 2, 2, {10, 20, 30, 40, 50, 60, 1, 0, 5, 0xFF, 0, 0, 1, 0xFF},
                   {40, 50, 60, 10, 20, 30, 0, 0, 0, 10, 20, 30, 10, 20, 30, 40, 50, 60}},
        DecodeCase{"MappedAlphaTableIsUnpremultiplied",
                   3, R8G8B8A8, 2, 1, 2, {255, 0, 0, 255, 64, 64, 64, 128, 0, 1, 0, 0},
                   {255, 0, 0, 255, 127, 127, 127, 128}},
        DecodeCase{"MappedRowEndingEarlyFails", 0, R8G8B8, 4, 2, 1, {1, 2, 3, 0, 0, 0, 0, 0, 0}, {}},
        DecodeCase{"MappedTableEndingEarlyFails", 3, R8G8B8A8, 1, 1, 2, {1, 2, 3, 4, 5}, {}},
        DecodeCase{"ArgbRowEndingEarlyFails", 4, R8G8B8A8, 2, 1, 0, {255, 1, 2, 3, 255}, {}}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.Name; });

TEST(LosslessSourceTest, RefusesKindsColourCountsAndSidesItCannotDecode) {
  struct Case {
    UInt32 Kind, Width, Height, Colors;
    bool Made;
  } cases[] = {
      {4, 1, 1, 0, true},     {5, 1, 1, 0, false},    {0, 1, 1, 257, false},
      {4, 0, 1, 0, false},    {4, 1, 0, 0, false},    {4, 16384, 1, 0, true},
      {4, 16385, 1, 0, false}, {4, 1, 65535, 0, false},
  };
  for (const Case& c : cases) {
    Fixture f;
    Ptr<SwfLosslessImageSource> s = f.Source({0, 0, 0, 0}, c.Kind, R8G8B8A8, c.Width, c.Height, c.Colors);
    EXPECT_EQ(s.Get() != nullptr, c.Made) << c.Kind << " " << c.Width << "x" << c.Height << " " << c.Colors;
  }
}

TEST(UnpremultiplyRowTest, OnlyPixelsAtOrBelowAlpha15UseTheirNeighbours) {
  // Three rows of one pixel between zero end pixels; the middle pixel's
  // neighbour above is opaque grey 100.
  for (UInt32 alpha : {15u, 16u}) {
    const UInt8 above[12] = {0, 0, 0, 0, 100, 100, 100, 255, 0, 0, 0, 0};
    const UInt8 middle[12] = {0, 0, 0, 0, 4, 4, 4, UInt8(alpha), 0, 0, 0, 0};
    const UInt8 below[12] = {};
    UInt8 out[4];
    Vyx::UnpremultiplyRow(above, middle, below, 1, out);
    if (alpha == 16) {
      // (4 * (65280 / 16)) >> 8 = 63.
      EXPECT_EQ(out[0], 63);
    } else {
      // (100 + 4) * 256 / (255 + 15) = 98.
      EXPECT_EQ(out[0], 98);
    }
    EXPECT_EQ(out[3], alpha);
  }
}

}  // namespace
