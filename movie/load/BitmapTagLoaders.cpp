#include "movie/load/BitmapTagLoaders.h"

#include "kernel/MessageIds.h"
#include "movie/load/LoadJob.h"
#include "movie/load/SwfBitmapImages.h"
#include "movie/load/ZlibSupport.h"

namespace Ambrel {
namespace Vyx {

namespace {

constexpr SInt32 kTag_DefineBitsLossless2 = 36;

// Bytes from the stream's position to the open tag's end, at least 0.
UInt64 BytesToTagEnd(Stream* stream, const TagInfo& tagInfo) {
  const SInt64 end = SInt64(tagInfo.TagDataOffset) + SInt64(tagInfo.TagLength);
  const SInt64 left = end - SInt64(stream->Tell());
  return left > 0 ? UInt64(left) : 0;
}

// Lets an image source read the movie file directly; the stream seeks
// back when the tag closes.
FileObject* HandOverFile(Stream* stream) {
  stream->SyncFilePosition();
  stream->SetForeign();
  return stream->GetFile();
}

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

// BitmapTagLoaders - Lossless

void Vyx_DefineBitsLosslessLoader(MovieLoadJob* job, const TagInfo& tagInfo) {
  Stream* stream = job->GetStream();
  const UInt32 id = stream->ReadU16();
  const UInt32 bitmapFormat = stream->ReadU8();
  const UInt32 width = stream->ReadU16();
  const UInt32 height = stream->ReadU16();
  const UInt32 colorCount = bitmapFormat == 3 ? UInt32(stream->ReadU8()) + 1 : 0;
  LoaderStateSet* states = job->GetLoaderStates();
  ZlibState* zlib = states ? states->GetZlibState() : nullptr;
  if (!zlib) {
    LogFormatted(job->GetLog(), kMsg_Error, "Error: VyxZlibState is not set - can't load zipped image data\n");
    return;
  }
  if (bitmapFormat < 3 || bitmapFormat > 5) return;
  const LosslessLayout& layout = kLosslessLayouts[tagInfo.TagCode == kTag_DefineBitsLossless2][bitmapFormat - 3];
  const UInt64 length = BytesToTagEnd(stream, tagInfo);
  FileObject* file = HandOverFile(stream);
  Ptr<Render::ImageBase> source = Ptr<Render::ImageBase>::Adopt(SwfLosslessImageSource::Create(
      zlib, file, SizeU(width, height), layout.Kind, layout.ImageFormat, colorCount, length, nullptr));
  job->AddImageResource(id, source.Get());
}

}  // namespace Vyx
}  // namespace Ambrel
