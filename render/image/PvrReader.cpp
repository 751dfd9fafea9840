/*
 * Recognises PVR textures, checks their 52-byte header and hands the stored texels on without
 * conversion. MatchFormat tests the identifying words, and ReadImageSource wraps the file in a
 * source object whose ReadHeader reduces either header layout to one format, size and mip count.
 * Decode relies on what ReadHeader left behind: the marked data position, the mip count and the
 * metadata size. It then fills the destination's planes level by level, straight from the file.
 */
#include "render/image/PvrReader.h"

namespace Ambrel {
namespace Render {

namespace {

constexpr UPInt kHeaderBytes = 52;
constexpr UInt32 kVersion3 = 0x03525650;         // "PVR" 3
constexpr UInt32 kVersion3Swapped = 0x50565203;  // the same header, word bytes reversed
constexpr UInt32 kLegacyTag = 0x21525650;        // "PVR!"
// Largest metadata block of a version-3 file.
constexpr UInt32 kMaxMetadataBytes = UInt32(1) << 24;

// Packs four bytes with the first in the lowest bits, matching words read with ReadLE32: 'r', 'g',
// 'b', 'a' gives 0x61626772 and 8, 8, 8, 0 gives 0x00080808.
constexpr UInt32 ChannelWord(char a, char b, char c, char d) {
  return UInt32(UInt8(a)) | (UInt32(UInt8(b)) << 8) | (UInt32(UInt8(c)) << 16) |
         (UInt32(UInt8(d)) << 24);
}

bool IsVersion3(UInt32 word) { return word == kVersion3 || word == kVersion3Swapped; }

// The image format of a version-3 pixel format, 0 when not read.
UInt32 MapVersion3Format(UInt32 low, UInt32 high) {
  // With a zero high word, low is a format number. Otherwise low holds the channel letters and
  // high the bits of each channel, and both must match exactly.
  if (high == 0) {
    switch (low) {
      case 0: return ImageFormat::Block2_RGB;
      case 1: return ImageFormat::Block2_RGBA;
      case 2: return ImageFormat::Block4_RGB;
      case 3: return ImageFormat::Block4_RGBA;
      case 6: return ImageFormat::Block4_Opaque;
      default: return 0;
    }
  }
  if (low == ChannelWord('r', 'g', 'b', 'a') && high == ChannelWord(8, 8, 8, 8))
    return ImageFormat::R8G8B8A8;
  if (low == ChannelWord('r', 'g', 'b', 0) && high == ChannelWord(8, 8, 8, 0))
    return ImageFormat::R8G8B8;
  if (low == ChannelWord('a', 0, 0, 0) && high == ChannelWord(8, 0, 0, 0)) return ImageFormat::A8;
  return 0;
}

UInt32 MapLegacyFormat(UInt32 flags) {
  // The low byte selects the layout; the alpha bit matters only to the Block2 and Block4 pairs.
  // Flags 0x8018 reach case 24 with alpha set and give Block2_RGBA.
  bool alpha = (flags & 0x8000) != 0;
  switch (flags & 0xFF) {
    case 12: case 24: return alpha ? ImageFormat::Block2_RGBA : ImageFormat::Block2_RGB;
    case 13: case 25: return alpha ? ImageFormat::Block4_RGBA : ImageFormat::Block4_RGB;
    case 18: return ImageFormat::R8G8B8A8;
    case 21: return ImageFormat::R8G8B8;
    case 22: return ImageFormat::A8;
    case 54: return ImageFormat::Block4_Opaque;
    default: return 0;
  }
}

class PvrImageSource : public StoredImageSource {
 public:
  explicit PvrImageSource(FileObject* file) : StoredImageSource(file) {}

  bool ReadHeader(ImageReadFailure* failureOut);
  UInt32 GetMipmapCount() const override { return mMipCount; }
  bool Decode(ImageData* dest, LineWriter writer, void* arg) override;

 private:
  UInt32 mMipCount = 1;
  // Stays 0 for a legacy header, so Decode skips nothing there.
  UInt32 mMetadataBytes = 0;
};

bool PvrImageSource::ReadHeader(ImageReadFailure* failureOut) {
  UInt8 h[kHeaderBytes];
  if (!ReadFully(GetFile(), h, kHeaderBytes)) return Refuse(failureOut, ImageReadFailure::Truncated, "header");
  UInt32 format, width, height, mips;
  if (IsVersion3(ReadLE32(h))) {
    format = MapVersion3Format(ReadLE32(h + 8), ReadLE32(h + 12));
    height = ReadLE32(h + 24);
    width = ReadLE32(h + 28);
    mips = ReadLE32(h + 44);
    mMetadataBytes = ReadLE32(h + 48);
    // The limit of 16,777,216 also keeps the value within SInt32, to which Decode casts it for
    // Skip.
    if (mMetadataBytes > kMaxMetadataBytes) {
      if (failureOut) failureOut->Set(ImageReadFailure::TooLarge, mMetadataBytes, kMaxMetadataBytes, "metadata bytes");
      return false;
    }
  } else {
    if (ReadLE32(h + 44) != kLegacyTag) return Refuse(failureOut, ImageReadFailure::UnsupportedFormat, "no PVR header");
    height = ReadLE32(h + 4);
    width = ReadLE32(h + 8);
    mips = ReadLE32(h + 12);
    format = MapLegacyFormat(ReadLE32(h + 16));
  }
  if (!format) return Refuse(failureOut, ImageReadFailure::UnsupportedFormat, "pixel format");
  if (!SetSize(width, height, failureOut)) return false;
  // A stored count of 0 means the base level alone, so mMipCount is at least 1.
  if (mips == 0) mips = 1;
  if (!IsMipCountAccepted(width, height, mips)) {
    if (failureOut)
      failureOut->Set(ImageReadFailure::TooLarge, mips, ImageFormat::GetMipLevelCount(SizeU(width, height)),
                      "mipmap levels");
    return false;
  }
  mMipCount = mips;
  SetFormat(format);
  // The file stands just past the header here, with any metadata still ahead, so Decode must skip
  // that block after each SeekToData.
  return MarkDataPosition();
}

bool PvrImageSource::Decode(ImageData* dest, LineWriter, void*) {
  if (dest->RawPlaneCount == 0 || dest->Format != GetFormat() || !SeekToData()) return false;
  if (mMetadataBytes && GetFile()->Skip(SInt32(mMetadataBytes)) != SInt32(mMetadataBytes))
    return FailDecode(ImageReadFailure::Truncated, "metadata");
  UInt32 levels = dest->LevelCount ? dest->LevelCount : 1;
  if (levels > mMipCount) return false;
  for (UInt32 level = 0; level < levels; ++level) {
    ImagePlane plane;
    // Each level starts RawPlaneCount planes after the previous one. Reading exactly DataSize
    // bytes leaves the file at the next level, so plane sizes have to equal the stored ones.
    if (!dest->GetPlane(level * dest->RawPlaneCount, &plane)) return false;
    if (!ReadFully(GetFile(), plane.pData, plane.DataSize)) return FailDecode(ImageReadFailure::Truncated, "texels");
  }
  return true;
}

}  // namespace

const PvrFileReader* PvrFileReader::GetInstance() {
  static const PvrFileReader sReader;
  return &sReader;
}

bool PvrFileReader::MatchFormat(FileObject* file, const UInt8* header, UPInt headerSize) const {
  UInt8 scratch[kHeaderBytes];
  const UInt8* h = FileImageSource::PeekHeader(file, header, headerSize, scratch, kHeaderBytes);
  if (!h) return false;
  UInt32 first = ReadLE32(h);
  // A legacy file must match twice: its first word is the header size, 52, and the tag sits at
  // offset 44.
  return IsVersion3(first) || (first == kHeaderBytes && ReadLE32(h + 44) == kLegacyTag);
}

ImageSourceBase* PvrFileReader::ReadImageSource(FileObject* file,
                                                const ImageCreateArgs& args) const {
  if (!file || !file->IsValid()) return nullptr;
  return OpenImageSource(new (args.GetHeap()) PvrImageSource(file), args.FailureOut);
}

}  // namespace Render
}  // namespace Ambrel
