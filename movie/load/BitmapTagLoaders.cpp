/*
 * Turns the image tags of a movie into image resources. Each image loader reads its header fields
 * through the job's stream, finds the readers or the zlib state it needs among the job's loader
 * states, then hands the movie file to an image source and files that source under the tag's id.
 * The header must be read before the hand-over, because the source starts at the file position
 * left by it. Tables from a JPEGTables tag take another path: they are stored on the job, where
 * DefineBits picks them up later. A missing service is logged and ends the load without a
 * resource.
 */
#include "movie/load/BitmapTagLoaders.h"

#include "kernel/MemoryFile.h"
#include "kernel/MessageIds.h"
#include "movie/load/ImageReaders.h"
#include "movie/load/LoadJob.h"
#include "movie/load/SwfBitmapImages.h"
#include "movie/load/ZlibSupport.h"
#include "render/image/JpegReader.h"

namespace Ambrel {
namespace Vyx {

namespace {

// These codes tell the two tags apart where one loader function handles both an older tag and its
// successor.
constexpr SInt32 kTag_DefineBitsLossless2 = 36;
constexpr SInt32 kTag_DefineBitsJpeg4 = 90;

const char kNoRegistryText[] = "Image file handler registry is not installed - can't load jpeg image data";
const char kNoJpegText[] = "Jpeg System is not installed - can't load jpeg image data";
const char kNoZlibText[] = "ZlibState is not set - can't load zipped image data";

// Bytes from the stream's position to the open tag's end, at least 0.
UInt64 BytesToTagEnd(Stream* stream, const TagInfo& tagInfo) {
  // Signed 64-bit arithmetic lets a position beyond the end come out negative instead of wrapping.
  // With data at 100 and a length of 50, position 107 leaves 43 bytes, while position 160 gives
  // -10 and so 0.
  const SInt64 end = SInt64(tagInfo.TagDataOffset) + SInt64(tagInfo.TagLength);
  const SInt64 left = end - SInt64(stream->Tell());
  return left > 0 ? UInt64(left) : 0;
}

// Lets an image source read the movie file directly; the stream seeks
// back when the tag closes.
FileObject* HandOverFile(Stream* stream) {
  // The sync comes first so that the file stands where the stream's reading stopped, and a source
  // begins at the first byte after the header.
  stream->SyncFilePosition();
  stream->SetForeign();
  return stream->GetFile();
}

ImageReaderRegistryState* GetRegistry(MovieLoadJob* job) {
  LoaderStateSet* states = job->GetLoaderStates();
  return states ? AsImageReaders(states->GetImageReaders()) : nullptr;
}

// The registry's JPEG reader, or null after logging which part is missing.
const Render::JpegFileReader* GetJpegReader(MovieLoadJob* job, ImageReaderRegistryState* registry) {
  const Render::ImageFileReader* reader = registry ? registry->GetReader(Render::ImageFileType::Jpeg) : nullptr;
  // A null registry ends up here as well, so the caller gets one null answer for both cases.
  if (!reader) LogFormatted(job->GetLog(), kMsg_Error, "%s", kNoJpegText);
  // The cast is unchecked: it relies on whatever is registered under the Jpeg type being a
  // JpegFileReader.
  return static_cast<const Render::JpegFileReader*>(reader);
}

ImageReaderRegistryState* GetRegistryOrLog(MovieLoadJob* job) {
  ImageReaderRegistryState* registry = GetRegistry(job);
  if (!registry) LogFormatted(job->GetLog(), kMsg_Error, "%s", kNoRegistryText);
  return registry;
}

// A PNG reader's source over the length bytes at file's position, kept in
// a memory file of their own: the reader takes data up to the end of its
// file, which must not be the rest of the movie.
Render::ImageSourceBase* ReadPngSource(const Render::ImageFileReader* png, FileObject* file, UInt64 length,
                                       const Render::ImageCreateArgs& args) {
  // The cap keeps the byte count within a signed 32-bit value and is tested before anything is
  // allocated.
  if (length > UInt64(0x7FFFFFFF)) return nullptr;
  UInt8* bytes = static_cast<UInt8*>(Memory::Alloc(UPInt(length)));
  if (!bytes) return nullptr;
  // A short read gives up the whole image; no partial PNG is passed on.
  if (!Render::ReadFully(file, bytes, UPInt(length))) {
    Memory::Free(bytes);
    return nullptr;
  }
  // With kAdoptData the memory file takes over the bytes, so they are freed by hand only on the
  // paths where no memory file exists.
  Ptr<FileObject> data = Ptr<FileObject>::Adopt(
      new MemoryFileObject(String(file->GetFilePath()), bytes, UPInt(length), MemoryFileObject::kAdoptData));
  if (!data) {
    Memory::Free(bytes);
    return nullptr;
  }
  return png->ReadImageSource(data.Get(), args);
}

// DefineBits and DefineBitsJPEG2: the JPEG data after the id, or PNG data
// in a DefineBitsJPEG2 tag (which SWF 8 and later allow there).
void LoadJpegTag(MovieLoadJob* job, const TagInfo& tagInfo, Render::JpegTables* tables, bool swfVariant) {
  Stream* stream = job->GetStream();
  const UInt32 id = stream->ReadU16();
  ImageReaderRegistryState* registry = GetRegistryOrLog(job);
  const Render::JpegFileReader* jpeg = registry ? GetJpegReader(job, registry) : nullptr;
  // The JPEG reader is required even when the tag turns out to hold PNG data, since this return
  // comes before the PNG test.
  if (!jpeg) return;
  // A length of 0 would mean "to the end of the file": a tag without data
  // makes no source.
  const UInt64 length = tagInfo.TagLength > 2 ? UInt64(tagInfo.TagLength - 2) : 0;
  // The 2 bytes taken off are the id just read: a tag of 1000 bytes leaves 998 for the image.
  if (!length) return;
  FileObject* file = HandOverFile(stream);
  Render::ImageCreateArgs args;
  args.TargetHeap = job->GetHeap();
  // With swfVariant false the PNG reader stays null, so DefineBits data goes straight to the JPEG
  // reader.
  const Render::ImageFileReader* png = swfVariant ? registry->GetReader(Render::ImageFileType::Png) : nullptr;
  Ptr<Render::ImageBase> source;
  if (png && png->MatchFormat(file, nullptr, 0))
    source = Ptr<Render::ImageBase>::Adopt(ReadPngSource(png, file, length, args));
  else
    source = Ptr<Render::ImageBase>::Adopt(jpeg->ReadSwfImageSource(file, args, tables, length, swfVariant));
  // The source may be null when reading failed; the id is passed to the job all the same.
  job->AddImageResource(id, source.Get());
}

// The pair of values handed to SwfLosslessImageSource::Create for one combination of tag and
// bitmap format.
struct LosslessLayout {
  UInt32 Kind;
  UInt32 ImageFormat;
};

// By tag (0: DefineBitsLossless, 1: DefineBitsLossless2) and bitmap format
// 3, 4, 5.
constexpr LosslessLayout kLosslessLayouts[2][3] = {
    {{kBitmapKind_Mapped, Render::ImageFormat::R8G8B8},
     {kBitmapKind_Rgb15, Render::ImageFormat::R8G8B8},
     {kBitmapKind_Xrgb, Render::ImageFormat::R8G8B8}},
    {{kBitmapKind_MappedAlpha, Render::ImageFormat::R8G8B8A8},
     {kBitmapKind_Rgb15, Render::ImageFormat::R8G8B8A8},
     {kBitmapKind_Argb, Render::ImageFormat::R8G8B8A8}},
};

}  // namespace

// BitmapTagLoaders - JPEG

void Vyx_JpegTablesLoader(MovieLoadJob* job, const TagInfo& tagInfo) {
  ImageReaderRegistryState* registry = GetRegistryOrLog(job);
  // The test for a length of 0 or less has to precede the casts to UPInt below, where a negative
  // length would become a huge one.
  if (!registry || !GetJpegReader(job, registry) || tagInfo.TagLength <= 0) return;
  if (UPInt(tagInfo.TagLength) > Render::JpegTables::kMaxBytes) {
    LogFormatted(job->GetLog(), kMsg_Error, "JPEGTables at offset %d: %d bytes exceed the limit of %d",
                 int(tagInfo.TagOffset), int(tagInfo.TagLength), int(Render::JpegTables::kMaxBytes));
    return;
  }
  UInt8* bytes = static_cast<UInt8*>(Memory::Alloc(UPInt(tagInfo.TagLength)));
  if (!bytes) return;
  // The read may deliver fewer bytes than the tag claims. Only those that arrived go into the
  // tables, and a negative count is taken as 0.
  const SInt32 got = job->GetStream()->ReadToBuffer(bytes, tagInfo.TagLength);
  Ptr<Render::JpegTables> tables =
      Ptr<Render::JpegTables>::Adopt(Render::JpegTables::Create(bytes, UPInt(got > 0 ? got : 0), job->GetHeap()));
  // The buffer is freed right after Create, so the tables must not keep a pointer into it.
  Memory::Free(bytes);
  if (tables) job->SetJpegTables(tables.Get());
}

void Vyx_DefineBitsJpegLoader(MovieLoadJob* job, const TagInfo& tagInfo) {
  // Only this loader stores the job's JPEG tables.
  LoadJpegTag(job, tagInfo, static_cast<Render::JpegTables*>(job->GetJpegTables()), false);
}

// No tables are passed, as the data of this tag carries its own, and the true flag allows PNG
// data.
void Vyx_DefineBitsJpeg2Loader(MovieLoadJob* job, const TagInfo& tagInfo) { LoadJpegTag(job, tagInfo, nullptr, true); }

void Vyx_DefineBitsJpeg3Loader(MovieLoadJob* job, const TagInfo& tagInfo) {
  Stream* stream = job->GetStream();
  const UInt32 id = stream->ReadU16();
  // In the SWF format this is the size of the JPEG data, which the zlib-compressed alpha follows.
  const UInt32 alphaOffset = stream->ReadU32();
  // The value is dropped but the read is needed: without it the image data would seem to start 2
  // bytes early.
  if (tagInfo.TagCode == kTag_DefineBitsJpeg4) stream->ReadU16();  // deblocking, not used
  ImageReaderRegistryState* registry = GetRegistryOrLog(job);
  if (!registry) return;
  LoaderStateSet* states = job->GetLoaderStates();
  ZlibState* zlib = states ? states->GetZlibState() : nullptr;
  if (!zlib) {
    LogFormatted(job->GetLog(), kMsg_Error, "%s", kNoZlibText);
    return;
  }
  const Render::JpegFileReader* jpeg = GetJpegReader(job, registry);
  if (!jpeg) return;
  // Measured from the stream's position because the header is 6 bytes, or 8 with the deblocking
  // field: a tag of 1000 bytes leaves 994 or 992.
  const UInt64 length = BytesToTagEnd(stream, tagInfo);
  FileObject* file = HandOverFile(stream);
  Ptr<SwfJpegAlphaImage> image =
      Ptr<SwfJpegAlphaImage>::Adopt(SwfJpegAlphaImage::Create(zlib, jpeg, alphaOffset, file, length, job->GetHeap()));
  // If the combined image could not be made, the source stays null and is still reported under the
  // id.
  Ptr<Render::ImageBase> source =
      image ? Ptr<Render::ImageBase>::Adopt(jpeg->ReadWrappedImageSource(image.Get())) : nullptr;
  job->AddImageResource(id, source.Get());
}

// BitmapTagLoaders - Lossless

void Vyx_DefineBitsLosslessLoader(MovieLoadJob* job, const TagInfo& tagInfo) {
  Stream* stream = job->GetStream();
  const UInt32 id = stream->ReadU16();
  const UInt32 bitmapFormat = stream->ReadU8();
  const UInt32 width = stream->ReadU16();
  const UInt32 height = stream->ReadU16();
  // The tag stores the count less one, so a byte of 255 means 256 colors. Only format 3 has this
  // byte; reading it for 4 or 5 would swallow the first byte of the compressed data.
  const UInt32 colorCount = bitmapFormat == 3 ? UInt32(stream->ReadU8()) + 1 : 0;
  LoaderStateSet* states = job->GetLoaderStates();
  ZlibState* zlib = states ? states->GetZlibState() : nullptr;
  if (!zlib) {
    LogFormatted(job->GetLog(), kMsg_Error, "Error: VyxZlibState is not set - can't load zipped image data\n");
    return;
  }
  // Guards the table lookup below, whose columns exist only for formats 3 to 5.
  if (bitmapFormat < 3 || bitmapFormat > 5) return;
  // The comparison serves as the row index: DefineBitsLossless2 with format 5 picks row 1, column
  // 2, which is kBitmapKind_Argb with R8G8B8A8.
  const LosslessLayout& layout = kLosslessLayouts[tagInfo.TagCode == kTag_DefineBitsLossless2][bitmapFormat - 3];
  const UInt64 length = BytesToTagEnd(stream, tagInfo);
  FileObject* file = HandOverFile(stream);
  // The length covers just the data after the header, which takes 7 bytes, or 8 in format 3.
  Ptr<Render::ImageBase> source = Ptr<Render::ImageBase>::Adopt(SwfLosslessImageSource::Create(
      zlib, file, SizeU(width, height), layout.Kind, layout.ImageFormat, colorCount, length, nullptr));
  job->AddImageResource(id, source.Get());
}

}  // namespace Vyx
}  // namespace Ambrel
