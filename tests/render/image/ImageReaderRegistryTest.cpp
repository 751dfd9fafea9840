// The reader registry: order, duplicates, detection and reading through
// the first reader that accepts a file.
#include "kernel/MemoryFile.h"
#include "render/image/ImageFileReader.h"
#include "render/image/JpegReader.h"
#include "render/image/KvtReader.h"
#include "render/image/PngReader.h"
#include "render/image/PvrReader.h"
#include "render/image/TgaReader.h"

#include <gtest/gtest.h>

#include <vector>

namespace Ambrel {
namespace Render {
namespace {

// A 2x1 uncompressed 24-bit TGA, top-down.
std::vector<UInt8> SmallTga() {
  // The 18 zeroed bytes are the whole TGA header, so the fields not set below stay 0: no image ID,
  // no colour map, origin at 0. Width and height are 16-bit little-endian, and setting the low
  // byte alone is enough for 2 and 1.
  std::vector<UInt8> t(18, 0);
  t[2] = 2;
  t[12] = 2;
  t[14] = 1;
  t[16] = 24;
  // Bit 5 of the descriptor byte puts the first stored row at the top.
  t[17] = 0x20;
  const UInt8 pixels[] = {1, 2, 3, 4, 5, 6};  // blue, green, red
  t.insert(t.end(), pixels, pixels + 6);
  return t;
}

TEST(ImageReaderRegistry, KeepsTheFirstReaderOfACodeAndIgnoresNull) {
  ImageReaderRegistry registry;
  ASSERT_TRUE(registry.AddDefaultReaders());
  // Adding null or a reader already present still returns true, so only the count below shows that
  // neither call added an entry.
  ASSERT_TRUE(registry.AddReader(nullptr));
  ASSERT_TRUE(registry.AddReader(TgaFileReader::GetInstance()));
  EXPECT_EQ(registry.GetReaderCount(), 4u);
  EXPECT_EQ(registry.GetReader(ImageFileType::Jpeg), JpegFileReader::GetInstance());
  EXPECT_EQ(registry.GetReader(ImageFileType::Png), PngFileReader::GetInstance());
  // The default set leaves KVT out, and looking up a code with no reader gives null.
  EXPECT_EQ(registry.GetReader(ImageFileType::Kvt), nullptr);

  ImageReaderRegistry all;
  ASSERT_TRUE(all.AddAllReaders());
  EXPECT_EQ(all.GetReaderCount(), 5u);
  EXPECT_EQ(all.GetReader(ImageFileType::Kvt), KvtFileReader::GetInstance());
}

TEST(ImageReaderRegistry, DetectsByContentAndLeavesThePosition) {
  ImageReaderRegistry registry;
  ASSERT_TRUE(registry.AddDefaultReaders());
  std::vector<UInt8> tga = SmallTga();
  MemoryFileObject file("a.tga", tga.data(), tga.size());
  ASSERT_EQ(file.Seek(0, kSeek_Start), 0);
  const ImageFileReader* reader = nullptr;
  // With no header bytes passed in, the registry has to read them from the file, which is why the
  // position is checked afterwards.
  EXPECT_EQ(registry.DetectFormat(&reader, &file, nullptr, 0), UInt32(ImageFileType::Tga));
  EXPECT_EQ(reader, TgaFileReader::GetInstance());
  EXPECT_EQ(file.Tell(), 0);

  // Header bytes given by the caller decide without reading the file.
  const UInt8 jpegHeader[] = {0xFF, 0xD8, 0xFF, 0xE0};
  EXPECT_EQ(registry.DetectFormat(&reader, &file, jpegHeader, 4), UInt32(ImageFileType::Jpeg));

  const UInt8 text[] = "neither image nor anything else";
  MemoryFileObject other("b.bin", text, sizeof(text));
  // Preset to a real reader so that the null check below proves a failed detection clears the
  // output.
  reader = TgaFileReader::GetInstance();
  EXPECT_EQ(registry.DetectFormat(&reader, &other, nullptr, 0), UInt32(ImageFileType::Unknown));
  EXPECT_EQ(reader, nullptr);
  EXPECT_EQ(other.Tell(), 0);
  EXPECT_EQ(registry.ReadImage(&other, ImageCreateArgs()), nullptr);
}

TEST(ImageReaderRegistry, ReadsThroughTheMatchingReader) {
  ImageReaderRegistry registry;
  ASSERT_TRUE(registry.AddDefaultReaders());
  std::vector<UInt8> tga = SmallTga();
  MemoryFileObject file("a.tga", tga.data(), tga.size());
  ImageCreateArgs args;
  args.WantedFormat = ImageFormat::R8G8B8A8;
  Ptr<ImageBase> image = Ptr<ImageBase>::Adopt(registry.ReadImage(&file, args));
  ASSERT_TRUE(image);
  // Must hold before the cast to RawImage below; the ASSERT form ends the test otherwise.
  ASSERT_EQ(image->GetImageType(), ImageType_Raw);
  EXPECT_EQ(image->GetFormat(), UInt32(ImageFormat::R8G8B8A8));
  const ImagePlane& p = static_cast<RawImage*>(image.Get())->GetImageData().pPlanes[0];
  // Each pixel turns from blue, green, red into red, green, blue with opaque alpha added: 1, 2, 3
  // becomes 3, 2, 1, 255. Two pixels of 4 bytes make the 8 bytes compared, all in the single row,
  // so row padding cannot matter.
  const UInt8 expected[] = {3, 2, 1, 255, 6, 5, 4, 255};
  EXPECT_EQ(std::vector<UInt8>(p.pData, p.pData + 8), std::vector<UInt8>(expected, expected + 8));
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
