// The JPEG reader against djpeg's decodes of the same data: plain files,
// the forms SWF bitmap tags store, deferred and wrapped images, refused
// colour spaces and cut data.
#include "render/image/JpegReader.h"
#include "tests/render/image/ImageFixtures.h"

namespace Ambrel {
namespace Render {
namespace {

using namespace Fixtures;

const JpegFileReader* Jpeg() { return JpegFileReader::GetInstance(); }

// Pixels of a RawImage decoded from source with use flags that want them now.
Bytes CreatePixels(ImageSourceBase* source, UInt32 useFlags = ImageUse_MapLocal) {
  ImageCreateArgs args;
  args.UseFlags = useFlags;
  return PackedPixels(Ptr<ImageBase>::Adopt(source->CreateImage(args)));
}

// A deferred image's pixels, decoded into a raw image of its format.
Bytes DecodeLater(ImageBase* image) {
  Ptr<RawImage> raw = Ptr<RawImage>::Adopt(RawImage::Create(image->GetFormat(), 1, image->GetSize(), 0));
  ImageData planes;
  if (!raw || !raw->Map(&planes, 0, 0) || !image->Decode(&planes, CopyLine, nullptr)) return Bytes();
  return PackedPixels(Ptr<ImageBase>(raw.Get()));
}

TEST(JpegReader, DecodesFilesAsDjpeg) {
  for (const char* name : {"baseline", "progressive", "grey"}) {
    SCOPED_TRACE(name);
    UInt32 w, h;
    Bytes reference = LoadPpmPixels(std::string(name) + ".ppm", &w, &h);
    UInt32 format = 0;
    Ptr<ImageBase> image = Decode(Jpeg(), Load(std::string(name) + ".jpg"), 0, &format);
    ASSERT_TRUE(image);
    EXPECT_EQ(format, UInt32(ImageFormat::R8G8B8));
    EXPECT_EQ(image->GetSize(), SizeU(w, h));
    EXPECT_EQ(PackedPixels(image), reference);
  }
}

TEST(JpegReader, RefusesCmykOversizedAndNonJpegData) {
  // A frame header declaring 20000 pixels a side (past the renderer's
  // limit) over the baseline file's data.
  Bytes wide = Load("baseline.jpg");
  for (UPInt i = 2; i + 9 < wide.size(); ++i)
    if (wide[i] == 0xFF && wide[i + 1] == 0xC0) {
      wide[i + 7] = 20000 >> 8;
      wide[i + 8] = 20000 & 0xFF;
      break;
    }
  EXPECT_FALSE(Decode(Jpeg(), wide, 0));

  Bytes cmyk = Load("cmyk.jpg");
  MemoryFileObject file("cmyk.jpg", cmyk.data(), cmyk.size());
  EXPECT_TRUE(Jpeg()->MatchFormat(&file, nullptr, 0));
  EXPECT_FALSE(Jpeg()->ReadImageSource(&file, ImageCreateArgs()));
  Bytes png = Load("rgb.png");
  MemoryFileObject other("rgb.png", png.data(), png.size());
  EXPECT_FALSE(Jpeg()->MatchFormat(&other, nullptr, 0));
  EXPECT_FALSE(Jpeg()->ReadImageSource(&other, ImageCreateArgs()));
}

TEST(JpegReader, DecodesTheSwfFormsAsDjpegNowAndLater) {
  UInt32 w, h;
  Bytes reference = LoadPpmPixels("baseline.ppm", &w, &h);
  Bytes tablesBytes = Load("swf_tables.bin");
  Ptr<JpegTables> tables =
      Ptr<JpegTables>::Adopt(JpegTables::Create(tablesBytes.data(), tablesBytes.size()));
  ASSERT_TRUE(tables && tables->HasData());
  struct Case {
    const char* Name;
    JpegTables* Tables;
    bool SwfVariant;
  };
  const Case cases[] = {{"swf_prefix.bin", nullptr, true},
                        {"swf_abbreviated.bin", tables.Get(), false},
                        {"swf_tables_then_image.bin", nullptr, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The data sits inside a bigger file, as a tag's data does, and is
    // followed by bytes that are not JPEG.
    Bytes movie(13, 0x5A);
    Bytes data = Load(c.Name);
    movie.insert(movie.end(), data.begin(), data.end());
    movie.insert(movie.end(), 40, 0xA5);
    MemoryFileObject file("movie.swf", movie.data(), movie.size());
    ASSERT_EQ(file.Seek(13, kSeek_Start), 13);
    Ptr<ImageSourceBase> source = Ptr<ImageSourceBase>::Adopt(
        Jpeg()->ReadSwfImageSource(&file, ImageCreateArgs(), c.Tables, data.size(), c.SwfVariant));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->GetSize(), SizeU(w, h));
    EXPECT_EQ(CreatePixels(source.Get()), reference);
    // Decoding again starts from the data again, tables included.
    EXPECT_EQ(CreatePixels(source.Get()), reference);
    // An image that keeps the bytes decodes them to the same pixels.
    Ptr<ImageBase> kept = Ptr<ImageBase>::Adopt(source->CreateImage(ImageCreateArgs()));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->GetImageType(), ImageType_File);
    EXPECT_EQ(DecodeLater(kept.Get()), reference);
  }
  // Abbreviated data without its tables has no Huffman tables to decode.
  Bytes abbreviated = Load("swf_abbreviated.bin");
  EXPECT_FALSE(Decode(Jpeg(), abbreviated, 0));
}

TEST(JpegReader, WrappedFileImageReadsItsHeaderAndDecodes) {
  UInt32 w, h;
  Bytes reference = LoadPpmPixels("baseline.ppm", &w, &h);
  Bytes movie(5, 0x11), data = Load("swf_prefix.bin");
  movie.insert(movie.end(), data.begin(), data.end());
  MemoryFileObject file("movie.swf", movie.data(), movie.size());
  ASSERT_EQ(file.Seek(5, kSeek_Start), 5);
  Ptr<FileDataImage> colour = Ptr<FileDataImage>::Adopt(
      Jpeg()->CreateFileImage(&file, ImageCreateArgs(), SizeU(0, 0), data.size()));
  ASSERT_TRUE(colour);
  EXPECT_EQ(colour->GetFormat(), 0u);
  Ptr<ImageSourceBase> source =
      Ptr<ImageSourceBase>::Adopt(Jpeg()->ReadWrappedImageSource(colour.Get()));
  ASSERT_TRUE(source);
  EXPECT_EQ(colour->GetSize(), SizeU(w, h));
  EXPECT_EQ(colour->GetFormat(), UInt32(ImageFormat::R8G8B8));
  EXPECT_EQ(source->GetAsImage(), colour.Get());
  EXPECT_EQ(CreatePixels(source.Get()), reference);
  // With deferred decoding the wrapped image itself is handed back.
  Ptr<ImageBase> same = Ptr<ImageBase>::Adopt(source->CreateImage(ImageCreateArgs()));
  EXPECT_EQ(same.Get(), colour.Get());

  // An image holding no JPEG bytes gives no source.
  Ptr<RawImage> raw = Ptr<RawImage>::Adopt(RawImage::Create(ImageFormat::R8G8B8, 1, SizeU(2, 2), 0));
  EXPECT_FALSE(Jpeg()->ReadWrappedImageSource(raw.Get()));
}

// A tag whose length claims far more than the file holds (a fuzzer find:
// 256 MiB were allocated and cleared for a file of 2 KiB): no image, and
// memory only for the bytes the file has.
TEST(JpegReader, FileImageLongerThanTheFileTakesOnlyTheFilesBytes) {
  Bytes data = Load("swf_prefix.bin");
  HeapDesc desc;
  Heap* heap = Memory::GetGlobalHeap()->CreateHeap("Image", desc);
  heap->SetCeiling(UPInt(16) << 20);
  ImageCreateArgs args;
  args.TargetHeap = heap;
  for (UInt64 claimed : {UInt64(data.size()) + 1, UInt64(200) << 20}) {
    SCOPED_TRACE(claimed);
    MemoryFileObject file("movie.swf", data.data(), data.size());
    EXPECT_FALSE(Jpeg()->CreateFileImage(&file, args, SizeU(0, 0), claimed));
    EXPECT_EQ(heap->GetCeilingRefusals(), 0u);
  }
  heap->Release();
}

TEST(JpegReader, CutDataEndsTheImageInsteadOfWaiting) {
  UInt32 w, h;
  Bytes reference = LoadPpmPixels("baseline_cut.ppm", &w, &h);
  Bytes cut = Load("baseline_cut.jpg"), file = Load("baseline.jpg");
  // Cut inside the scan: the image has its size and djpeg's pixels.
  Ptr<ImageBase> image = Decode(Jpeg(), cut, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(PackedPixels(image), reference);
  EXPECT_NE(reference, LoadPpmPixels("baseline.ppm", &w, &h));

  // The memory decoder ends cut data the same way.
  JpegDecoder* decoder = Jpeg()->CreateMemoryDecoder(cut.data(), cut.size());
  ASSERT_TRUE(decoder);
  ASSERT_TRUE(decoder->StartImage());
  Bytes line(UPInt(w) * 3);
  for (UInt32 y = 0; y < h; ++y) ASSERT_TRUE(decoder->ReadScanline(line.data())) << y;
  EXPECT_FALSE(decoder->ReadScanline(line.data()));
  EXPECT_FALSE(decoder->HasError());
  delete decoder;

  // Cut inside the headers: no image, whichever way the data is read.
  for (UPInt length : {UPInt(2), UPInt(3), UPInt(100)}) {
    SCOPED_TRACE(length);
    Bytes head(file.begin(), file.begin() + long(length));
    EXPECT_FALSE(Decode(Jpeg(), head, 0));
    JpegDecoder* d = Jpeg()->CreateMemoryDecoder(head.data(), head.size());
    EXPECT_FALSE(d && d->StartImage());
    delete d;
  }
}

// A fuzzer find: cut data in a datastream after a tables-only one ended
// the image when read from a file in blocks but suspended (no image) when
// the same bytes were decoded from memory.
TEST(JpegReader, CutImageAfterATablesStreamEndsAlikeFromFileAndMemory) {
  UInt32 w, h;
  Bytes reference = LoadPpmPixels("baseline_cut.ppm", &w, &h);
  Bytes tables = Load("swf_tables.bin"), cut = Load("baseline_cut.jpg");
  // A comment makes the tables stream longer than one file block.
  const UPInt commentBytes = 2100;
  Bytes data(tables.begin(), tables.begin() + 2);
  const UInt8 comment[] = {0xFF, 0xFE, UInt8((commentBytes + 2) >> 8), UInt8(commentBytes + 2)};
  data.insert(data.end(), comment, comment + 4);
  data.insert(data.end(), commentBytes, 'c');
  data.insert(data.end(), tables.begin() + 2, tables.end());
  data.insert(data.end(), cut.begin(), cut.end());
  MemoryFileObject file("cut.swf", data.data(), data.size());
  Ptr<ImageSourceBase> source = Ptr<ImageSourceBase>::Adopt(
      Jpeg()->ReadSwfImageSource(&file, ImageCreateArgs(), nullptr, 0, true));
  ASSERT_TRUE(source);
  Ptr<ImageBase> kept = Ptr<ImageBase>::Adopt(source->CreateImage(ImageCreateArgs()));
  ASSERT_TRUE(kept);
  EXPECT_EQ(DecodeLater(kept.Get()), reference);
  EXPECT_EQ(CreatePixels(source.Get()), reference);
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
