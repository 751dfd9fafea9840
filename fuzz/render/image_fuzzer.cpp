// Image files through the reader registry with every reader installed. The
// first input byte picks how the rest is read: bits 0-1 the path (0
// ReadImage with the pixels wanted now, 1 ReadImage keeping the encoded
// bytes and decoding them afterwards, 2 the JPEG reader's SWF form with
// the data split into a tables stream and abbreviated data at the offset
// byte 1 gives, 3 the same with the data inside a bigger file whose last
// eighth lies past the data's length), bits 2-4 the index of the wanted
// format in kFormats. The checks: an image has its source's size and the
// wanted format, a deferred decode gives the pixels of an immediate one,
// format detection leaves the file position alone, and bytes past the
// SWF data's length change nothing.
#include "fuzz/FuzzCheck.h"
#include "kernel/KernelSystem.h"
#include "kernel/MemoryFile.h"
#include "render/image/ImageFileReader.h"
#include "render/image/JpegReader.h"

#include <cstring>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

constexpr size_t kMaxInput = 1 << 16;
// Largest image the target decodes (the readers allow 16384 a side).
constexpr UInt64 kMaxPixels = UInt64(1) << 20;

const UInt32 kFormats[] = {0,
                           ImageFormat::R8G8B8A8,
                           ImageFormat::B8G8R8A8,
                           ImageFormat::R8G8B8,
                           ImageFormat::B8G8R8,
                           ImageFormat::A8,
                           ImageFormat::P8,
                           ImageFormat::R5G6B5};

const ImageReaderRegistry* Registry() {
  static ImageReaderRegistry sRegistry;
  static const bool sFilled = sRegistry.AddAllReaders();
  FUZZ_CHECK(sFilled);
  return &sRegistry;
}

// Raw images with the same pixels in their first plane.
bool SamePixels(ImageBase* a, ImageBase* b) {
  if (a->GetImageType() != ImageType_Raw || b->GetImageType() != ImageType_Raw) return false;
  const ImagePlane& pa = static_cast<RawImage*>(a)->GetImageData().pPlanes[0];
  const ImagePlane& pb = static_cast<RawImage*>(b)->GetImageData().pPlanes[0];
  return pa.DataSize == pb.DataSize && memcmp(pa.pData, pb.pData, pa.DataSize) == 0;
}

// The reader of file when its image is small enough to decode here, else
// null.
const ImageFileReader* FindSmallImageReader(FileObject* file) {
  const ImageFileReader* reader = nullptr;
  SInt64 start = file->Tell64();
  Registry()->DetectFormat(&reader, file, nullptr, 0);
  FUZZ_CHECK(file->Tell64() == start);
  if (!reader) return nullptr;
  ImageSourceBase* source = reader->ReadImageSource(file, ImageCreateArgs());
  file->Seek64(start, kSeek_Start);
  if (!source) return nullptr;
  SizeU size = source->GetSize();
  source->Release();
  return UInt64(size.Width) * size.Height <= kMaxPixels ? reader : nullptr;
}

// format: the one asked for; 0 when the file's own is kept (texture files).
void CheckImage(ImageBase* image, UInt32 format) {
  if (!image) return;
  if (format) FUZZ_CHECK(image->GetFormat() == format);
  SizeU size = image->GetSize();
  FUZZ_CHECK(size.Width >= 1 && size.Height >= 1);
  FUZZ_CHECK(size.Width <= ImageFormat::kMaxImageDimension &&
             size.Height <= ImageFormat::kMaxImageDimension);
}

void ReadThroughRegistry(const UInt8* data, size_t size, UInt32 format, bool deferred) {
  MemoryFileObject file(String("fuzz.img"), data, size);
  const ImageFileReader* reader = FindSmallImageReader(&file);
  if (!reader) return;
  UInt32 code = reader->GetFormat();
  UInt32 expected = code == ImageFileType::Pvr || code == ImageFileType::Kvt ? 0 : format;
  ImageCreateArgs now;
  now.UseFlags = ImageUse_MapLocal;
  now.WantedFormat = format;
  Ptr<ImageBase> image = Ptr<ImageBase>::Adopt(Registry()->ReadImage(&file, now));
  CheckImage(image.Get(), expected);
  if (!deferred) return;
  file.Seek64(0, kSeek_Start);
  ImageCreateArgs later;
  later.WantedFormat = format;
  Ptr<ImageBase> kept = Ptr<ImageBase>::Adopt(Registry()->ReadImage(&file, later));
  CheckImage(kept.Get(), expected);
  if (!kept || kept->GetImageType() != ImageType_File) return;
  Ptr<RawImage> raw = Ptr<RawImage>::Adopt(
      RawImage::Create(kept->GetFormat(), 1, kept->GetSize(), 0));
  ImageData planes;
  if (!raw || !raw->Map(&planes, 0, 0)) return;
  bool decoded = kept->Decode(&planes, CopyLine, nullptr);
  planes.Clear();
  // Both decodes see the same bytes: they agree on success and pixels.
  FUZZ_CHECK(decoded == bool(image));
  if (decoded) FUZZ_CHECK(SamePixels(raw.Get(), image.Get()));
}

// The image of the SWF-form JPEG data at start of file (dataLength bytes,
// 0 = to the end), or null; *sourceOut tells whether its header was read.
Ptr<ImageBase> DecodeSwf(const UInt8* bytes, size_t size, size_t start, JpegTables* tables,
                         UInt64 dataLength, UInt32 format, bool* sourceOut) {
  *sourceOut = false;
  MemoryFileObject file(String("fuzz.swf"), bytes, size);
  if (!file.IsValid() || file.Seek64(SInt64(start), kSeek_Start) != SInt64(start)) return nullptr;
  ImageCreateArgs args;
  args.UseFlags = ImageUse_MapLocal;
  args.WantedFormat = format;
  Ptr<ImageSourceBase> source = Ptr<ImageSourceBase>::Adopt(
      JpegFileReader::GetInstance()->ReadSwfImageSource(&file, args, tables, dataLength, true));
  if (!source) return nullptr;
  *sourceOut = true;
  SizeU s = source->GetSize();
  if (UInt64(s.Width) * s.Height > kMaxPixels) return nullptr;
  Ptr<ImageBase> decoded = Ptr<ImageBase>::Adopt(source->CreateImage(args));
  CheckImage(decoded.Get(), format);
  if (decoded) FUZZ_CHECK(decoded->GetSize() == s);
  return decoded;
}

void ReadSwfJpeg(const UInt8* data, size_t size, UInt32 format, bool embedded) {
  if (size < 1) return;
  size_t split = Min<size_t>(data[0], size - 1);
  ++data;
  --size;
  Ptr<JpegTables> tables = Ptr<JpegTables>::Adopt(JpegTables::Create(data, split));
  FUZZ_CHECK(tables);
  if (!embedded) {
    bool source;
    DecodeSwf(data + split, size - split, 0, tables.Get(), 0, format, &source);
    return;
  }
  // Inside a bigger file the data is followed by bytes it must not read
  // (its last eighth here): changing them changes nothing.
  size_t imageSize = size - split;
  UInt64 dataLength = imageSize - imageSize / 8;
  if (dataLength == 0) return;
  bool firstSource, secondSource;
  Ptr<ImageBase> first = DecodeSwf(data, size, split, tables.Get(), dataLength, format, &firstSource);
  std::vector<UInt8> changed(data, data + size);
  for (size_t i = split + size_t(dataLength); i < size; ++i) changed[i] ^= 0xFF;
  Ptr<ImageBase> second =
      DecodeSwf(changed.data(), size, split, tables.Get(), dataLength, format, &secondSource);
  FUZZ_CHECK(firstSource == secondSource && bool(first) == bool(second));
  if (first && first->GetImageType() == ImageType_Raw) FUZZ_CHECK(SamePixels(first.Get(), second.Get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  if (size < 1 || size > kMaxInput) return 0;
  UInt8 mode = data[0];
  UInt32 format = kFormats[(mode >> 2) & 7];
  switch (mode & 3) {
    case 0: ReadThroughRegistry(data + 1, size - 1, format, false); break;
    case 1: ReadThroughRegistry(data + 1, size - 1, format, true); break;
    case 2: ReadSwfJpeg(data + 1, size - 1, format, false); break;
    default: ReadSwfJpeg(data + 1, size - 1, format, true); break;
  }
  return 0;
}
