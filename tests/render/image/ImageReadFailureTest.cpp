// The reasons readers hand back with a failed read or decode: a cut file,
// a format the reader does not handle, a size over the cap, corrupt data.
#include "render/image/JpegReader.h"
#include "render/image/PngReader.h"
#include "tests/render/image/ImageFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <zlib.h>

namespace Ambrel {
namespace Render {
namespace {

using Fixtures::Bytes;

void PutBE32(Bytes* bytes, size_t at, UInt32 v) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = UInt8(v >> (24 - 8 * i));
}

// rgba.png with the IHDR width set to width (its CRC made again).
Bytes PngOfWidth(UInt32 width) {
  Bytes png = Fixtures::Load("rgba.png");
  PutBE32(&png, 16, width);
  PutBE32(&png, 29, UInt32(crc32(0, png.data() + 12, 17)));
  return png;
}

// Reads through reader as the loader does: the header, then the pixels for
// the CPU. The failure of whichever step failed.
ImageReadFailure ReadFailure(const ImageFileReader* reader, const Bytes& bytes) {
  MemoryFileObject file("fixture", bytes.data(), bytes.size());
  ImageReadFailure failure;
  ImageCreateArgs args;
  args.FailureOut = &failure;
  Ptr<ImageSourceBase> source = Ptr<ImageSourceBase>::Adopt(reader->ReadImageSource(&file, args));
  if (!source) return failure;
  args.UseFlags = ImageUse_MapLocal;
  Ptr<ImageBase> image = Ptr<ImageBase>::Adopt(source->CreateImage(args));
  EXPECT_FALSE(image);
  return failure;
}

TEST(ImageReadFailure, ReadersSayWhyAFileDoesNotRead) {
  const Bytes png = Fixtures::Load("rgba.png");
  const Bytes jpeg = Fixtures::Load("baseline.jpg");
  const ImageFileReader* pngReader = PngFileReader::GetInstance();
  const ImageFileReader* jpegReader = JpegFileReader::GetInstance();
  struct Case {
    const char* Name;
    const ImageFileReader* Reader;
    Bytes File;
    UInt32 Code;
    const char* Text;
  } cases[] = {
      {"png cut in the header", pngReader, Bytes(png.begin(), png.begin() + 20), ImageReadFailure::Truncated,
       "truncated"},
      {"png cut in the data", pngReader, Bytes(png.begin(), png.end() - 20), ImageReadFailure::Truncated,
       "truncated"},
      {"png over the side cap", pngReader, PngOfWidth(20000), ImageReadFailure::TooLarge, "size over the cap 16384"},
      {"not a png", pngReader, jpeg, ImageReadFailure::UnsupportedFormat, "unsupported format (no PNG signature)"},
      {"cmyk jpeg", jpegReader, Fixtures::Load("cmyk.jpg"), ImageReadFailure::UnsupportedFormat,
       "unsupported format (CMYK colour)"},
      {"jpeg cut in the header", jpegReader, Bytes(jpeg.begin(), jpeg.begin() + 100), ImageReadFailure::Truncated,
       "truncated ("},
      {"not a jpeg", jpegReader, png, ImageReadFailure::Corrupt, "corrupt ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const ImageReadFailure failure = ReadFailure(c.Reader, c.File);
    EXPECT_EQ(failure.Code, c.Code);
    char text[160];
    failure.Describe(text, sizeof(text));
    EXPECT_EQ(std::string(text).find(c.Text), 0u) << text;
  }
}

TEST(ImageReadFailure, DescribesTheSizeAndTheCap) {
  ImageReadFailure failure;
  failure.Set(ImageReadFailure::TooLarge, 20000, 16384);
  char text[80];
  failure.Describe(text, sizeof(text));
  EXPECT_STREQ(text, "size 20000 over the cap 16384");
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
