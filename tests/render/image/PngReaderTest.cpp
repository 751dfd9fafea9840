// The PNG reader against ImageMagick's decodes of the same files, its
// gamma handling, format requests and cut files; the writer by reading
// back what it wrote.
#include "kernel/StdioFile.h"
#include "render/image/PngReader.h"
#include "tests/render/image/ImageFixtures.h"
#include "tests/support/TempDir.h"

#include <cmath>

namespace Ambrel {
namespace Render {
namespace {

using namespace Fixtures;

// Runs the PNG reader and writer on small pictures and compares pixel bytes. Load supplies both
// the files and the raw RGBA they are compared with, Decode runs the reader for a wanted format,
// and PackedPixels turns the result into a byte vector. That vector is compared exactly or, where
// rounding may differ, through CountOutliers with a tolerance. An empty Ptr from Decode counts as
// a refusal. Two tests need more set-up: one decodes after the file object is gone, the other
// first writes its files to a temporary directory.
const ImageFileReader* Png() { return PngFileReader::GetInstance(); }

TEST(PngReader, DecodesEveryColourTypeAsTheReference) {
  struct Case {
    const char* Name;
    int Tolerance;  // 16-bit: libpng drops the low byte, the reference rounds
  };
  const Case cases[] = {{"rgba", 0},  {"rgb", 0},       {"palette", 0},
                        {"palette_trns", 0}, {"grey1", 0}, {"grey8", 0},
                        {"greyalpha", 0}, {"rgba16", 1},  {"adam7", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes file = Load(std::string(c.Name) + ".png");
    ASSERT_FALSE(file.empty());
    MemoryFileObject memory("f.png", file.data(), file.size());
    Ptr<ImageSourceBase> source =
        Ptr<ImageSourceBase>::Adopt(Png()->ReadImageSource(&memory, ImageCreateArgs()));
    ASSERT_TRUE(source);
    // The source's format is RGBA whatever the file holds; the decoder's
    // own lines are RGB or RGBA.
    EXPECT_EQ(source->GetFormat(), UInt32(ImageFormat::R8G8B8A8));
    EXPECT_EQ(source->GetSize(), SizeU(19, 13));
    Ptr<ImageBase> image = Decode(Png(), file, ImageFormat::R8G8B8A8);
    ASSERT_TRUE(image);
    EXPECT_EQ(CountOutliers(PackedPixels(image), Load(std::string(c.Name) + ".rgba"), c.Tolerance),
              0u);
    // Asked for RGB, an alpha channel is dropped and nothing else changes.
    Ptr<ImageBase> rgb = Decode(Png(), file, ImageFormat::R8G8B8);
    ASSERT_TRUE(rgb);
    Bytes reference = Load(std::string(c.Name) + ".rgba"), packed;
    // Skipping the fourth byte of each pixel turns 19 x 13 x 4 = 988 reference bytes into 741, so
    // one reference file serves both formats.
    for (UPInt i = 0; i < reference.size(); ++i)
      if (i % 4 != 3) packed.push_back(reference[i]);
    EXPECT_EQ(CountOutliers(PackedPixels(rgb), packed, c.Tolerance), 0u);
  }
}

TEST(PngReader, GammaChunkCorrectsTowardsScreenGammaAndItsAbsenceDoesNot) {
  Bytes plain = Load("rgb.rgba");
  Ptr<ImageBase> image = Decode(Png(), Load("gamma1.png"), ImageFormat::R8G8B8A8);
  ASSERT_TRUE(image);
  Bytes corrected = PackedPixels(image);
  ASSERT_EQ(corrected.size(), plain.size());
  Bytes expected = plain;
  // Colour bytes follow the 1/2.2 power curve, rounded to nearest: 64 becomes 255 *
  // (64/255)^(1/2.2), about 136. Alpha is left as it is, because gamma applies to colour only.
  for (UPInt i = 0; i < expected.size(); ++i)
    if (i % 4 != 3) expected[i] = UInt8(std::floor(255.0 * std::pow(plain[i] / 255.0, 1 / 2.2) + 0.5));
  EXPECT_EQ(CountOutliers(corrected, expected, 1), 0u);
  // Keeps the check above from passing for nothing: the curve leaves 0 and 255 where they are, so
  // the picture must hold enough values that really move.
  EXPECT_GT(CountOutliers(corrected, plain, 1), plain.size() / 2);
}

TEST(PngReader, ConvertsToAskedFormatsAndRefusesOnesWithoutConverter) {
  Bytes file = Load("rgba.png"), reference = Load("rgba.rgba");
  Ptr<ImageBase> bgra = Decode(Png(), file, ImageFormat::B8G8R8A8);
  ASSERT_TRUE(bgra);
  Bytes swapped = reference;
  for (UPInt i = 0; i + 3 < swapped.size(); i += 4) std::swap(swapped[i], swapped[i + 2]);
  EXPECT_EQ(PackedPixels(bgra), swapped);
  EXPECT_FALSE(Decode(Png(), file, ImageFormat::R5G6B5));
}

TEST(PngReader, CutFilesGiveNoImage) {
  Bytes file = Load("adam7.png");
  // The cuts fall at different stages: inside the 8-byte signature, right after it, inside the
  // header chunk's data (bytes 16 to 28), in the head of the next chunk (from byte 33), and
  // halfway. The last removes the 12-byte end chunk and one byte of the chunk before it. Even then
  // a partly decoded picture must not come out.
  for (UPInt length : {UPInt(7), UPInt(8), UPInt(20), UPInt(40), file.size() / 2, file.size() - 13}) {
    SCOPED_TRACE(length);
    Bytes cut(file.begin(), file.begin() + long(length));
    EXPECT_FALSE(Decode(Png(), cut, ImageFormat::R8G8B8A8));
  }
}

TEST(PngReader, DeferredImageDecodesTheKeptBytesLater) {
  Bytes file = Load("palette_trns.png");
  ImageCreateArgs deferred;  // use flags below 64: the bytes are kept
  Ptr<ImageBase> image;
  {
    // Scoped so that the file object is destroyed before Decode runs; an image still reading
    // through it would fail below.
    MemoryFileObject memory("late.png", file.data(), file.size());
    image = Ptr<ImageBase>::Adopt(Png()->Read(&memory, deferred));
  }
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetImageType(), ImageType_File);
  EXPECT_TRUE(image->IsDataCompressed());
  // The destination takes its format and size from the image itself, so the lines can be copied
  // across without conversion.
  Ptr<RawImage> raw = Ptr<RawImage>::Adopt(
      RawImage::Create(image->GetFormat(), 1, image->GetSize(), 0));
  ASSERT_TRUE(raw);
  ImageData planes;
  ASSERT_TRUE(raw->Map(&planes, 0, 0));
  ASSERT_TRUE(image->Decode(&planes, CopyLine, nullptr));
  EXPECT_EQ(PackedPixels(Ptr<ImageBase>(raw.Get())), Load("palette_trns.rgba"));
}

TEST(PngWriter, WritesEachChannelOrderSoThatItReadsBackEqual) {
  Ambrel::Test::TempDir dir("png_writer");
  ASSERT_TRUE(dir.IsValid());
  Bytes rgba = Load("rgba.rgba");
  struct Case {
    UInt32 Format;
    int R, G, B, A;  // byte offsets, A = -1 when absent
  };
  const Case cases[] = {{ImageFormat::R8G8B8A8, 0, 1, 2, 3},
                        {ImageFormat::B8G8R8A8, 2, 1, 0, 3},
                        {ImageFormat::R8G8B8, 0, 1, 2, -1},
                        {ImageFormat::B8G8R8, 2, 1, 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Format);
    Ptr<RawImage> image = Ptr<RawImage>::Adopt(RawImage::Create(c.Format, 1, SizeU(19, 13), 0));
    ASSERT_TRUE(image);
    const ImagePlane& plane = image->GetImageData().pPlanes[0];
    UPInt pixelBytes = c.A < 0 ? 3 : 4;
    for (UInt32 y = 0; y < 13; ++y)
      for (UInt32 x = 0; x < 19; ++x) {
        // The reference has no row padding, so pixel (2, 1) starts at byte (19 + 2) * 4 = 84. The
        // image's rows are reached through GetRow instead, since their pitch may be larger.
        const UInt8* in = &rgba[(UPInt(y) * 19 + x) * 4];
        UInt8* out = plane.GetRow(y) + x * pixelBytes;
        out[c.R] = in[0];
        out[c.G] = in[1];
        out[c.B] = in[2];
        if (c.A >= 0) out[c.A] = in[3];
      }
    std::string path = dir.GetPath() + "/out.png";
    {
      // The same path is used for all four formats; truncating keeps a longer file of an earlier
      // case from leaving its tail behind.
      Ptr<StdioFile> file = Ptr<StdioFile>::Adopt(
          new StdioFile(path.c_str(), kOpen_Write | kOpen_Create | kOpen_Truncate));
      ASSERT_TRUE(file->IsValid());
      ASSERT_TRUE(PngFileWriter::GetInstance()->Write(file.Get(), image->GetImageData()));
      // Closed before LoadPath opens the path, so that the read sees the complete file.
      file->Close();
    }
    Ptr<ImageBase> back = Decode(Png(), LoadPath(path), ImageFormat::R8G8B8A8);
    ASSERT_TRUE(back);
    Bytes expected = rgba;
    // A three-channel file stores no alpha, and reading it as RGBA fills in 255.
    if (c.A < 0)
      for (UPInt i = 3; i < expected.size(); i += 4) expected[i] = 255;
    EXPECT_EQ(PackedPixels(back), expected);
  }
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
