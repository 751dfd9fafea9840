// The reasons readers hand back with a failed read or decode: a cut file,
// a format the reader does not handle, a size over the cap, corrupt data.
#include "render/image/JpegReader.h"
#include "render/image/KvtReader.h"
#include "render/image/PngReader.h"
#include "render/image/PvrReader.h"
#include "render/image/TgaReader.h"
#include "tests/render/image/ImageFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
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

void PutLE(Bytes* bytes, size_t at, UInt32 v, int size) {
  for (int i = 0; i < size; ++i) (*bytes)[at + i] = UInt8(v >> (8 * i));
}

// An uncompressed true-colour TGA header of width x height x depth bits,
// with pixelBytes bytes of pixels after it.
Bytes Tga(UInt32 type, UInt32 width, UInt32 height, UInt32 depth, size_t pixelBytes) {
  Bytes tga(18 + pixelBytes, 0);
  tga[2] = UInt8(type);
  PutLE(&tga, 12, width, 2);
  PutLE(&tga, 14, height, 2);
  tga[16] = UInt8(depth);
  return tga;
}

// A version-3 PVR header of 8 x 8 R8G8B8A8 texels with mips levels and
// texelBytes bytes after it.
Bytes Pvr(UInt32 mips, size_t texelBytes) {
  Bytes pvr(52 + texelBytes, 0);
  PutLE(&pvr, 0, 0x03525650, 4);
  PutLE(&pvr, 8, 'r' | ('g' << 8) | ('b' << 16) | (UInt32('a') << 24), 4);
  PutLE(&pvr, 12, 0x08080808, 4);
  PutLE(&pvr, 24, 8, 4);
  PutLE(&pvr, 28, 8, 4);
  PutLE(&pvr, 44, mips, 4);
  return pvr;
}

// A KVT header of the given version and pixel format, 4 x 4, one level.
Bytes Kvt(UInt8 version, UInt32 format) {
  Bytes kvt(25, 0);
  std::memcpy(kvt.data(), "KVT ", 4);
  kvt[4] = version;
  PutLE(&kvt, 5, format, 4);
  PutLE(&kvt, 17, 4, 4);
  PutLE(&kvt, 21, 4, 4);
  return kvt;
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
  const ImageFileReader* tgaReader = TgaFileReader::GetInstance();
  const ImageFileReader* pvrReader = PvrFileReader::GetInstance();
  const ImageFileReader* kvtReader = KvtFileReader::GetInstance();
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
      {"tga cut in the header", tgaReader, Bytes(10, 0), ImageReadFailure::Truncated, "truncated (header)"},
      {"run-length tga", tgaReader, Tga(10, 4, 2, 32, 32), ImageReadFailure::UnsupportedFormat,
       "unsupported format (image type 10 of 32 bits, colour map type 0)"},
      {"tga over the side cap", tgaReader, Tga(2, 20000, 2, 32, 0), ImageReadFailure::TooLarge,
       "size 20000 over the cap 16384"},
      {"tga of no rows", tgaReader, Tga(2, 4, 0, 32, 0), ImageReadFailure::Corrupt, "corrupt (a side of 0 pixels)"},
      {"tga cut in the pixels", tgaReader, Tga(2, 4, 2, 32, 20), ImageReadFailure::Truncated, "truncated (pixel rows)"},
      {"pvr cut in the header", pvrReader, Bytes(30, 0), ImageReadFailure::Truncated, "truncated (header)"},
      {"pvr of too many levels", pvrReader, Pvr(9, 0), ImageReadFailure::TooLarge,
       "size 9 over the cap 4 (mipmap levels)"},
      {"pvr cut in the texels", pvrReader, Pvr(1, 100), ImageReadFailure::Truncated, "truncated (texels)"},
      {"kvt of another version", kvtReader, Kvt(16, ImageFormat::R8G8B8A8), ImageReadFailure::UnsupportedFormat,
       "unsupported format (not a KVT file of version 17)"},
      {"kvt of no pixel format", kvtReader, Kvt(17, 0), ImageReadFailure::UnsupportedFormat,
       "unsupported format (pixel format)"},
      {"kvt cut before its planes", kvtReader, Kvt(17, ImageFormat::R8G8B8A8), ImageReadFailure::Truncated,
       "truncated (plane record)"},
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
