/*
 * Reads images whose planes are already in the renderer's layout, so decoding is a series of
 * checked copies with no conversion of pixels. ReadHeader validates the 25-byte header, then
 * records size, format, flags and mipmap count together with the position after it. Decode seeks
 * back to that position and depends on those values, so ReadHeader must have succeeded first. All
 * integers wider than a byte are little-endian.
 */
#include "render/image/KvtReader.h"

#include <cstring>

namespace Ambrel {
namespace Render {

namespace {

constexpr UPInt kHeaderBytes = 25;
constexpr UInt8 kVersion = 17;

// Planes stored exactly as the destination lays them out: every plane
// record must state the destination plane's pitch and size.
class KvtImageSource : public StoredImageSource {
 public:
  explicit KvtImageSource(FileObject* file) : StoredImageSource(file) {}

  bool ReadHeader(ImageReadFailure* failureOut);
  UInt32 GetMipmapCount() const override { return mMipCount; }
  bool Decode(ImageData* dest, LineWriter writer, void* arg) override;

 private:
  UInt32 mMipCount = 1;
  UInt8 mDataFlags = 0;
};

// Offsets used: 0 magic, 4 version, 5 format, 9 use flags, 13 data flags, 14 mipmap count, 17
// width, 21 height. Bytes 15 and 16 are not looked at.
bool KvtImageSource::ReadHeader(ImageReadFailure* failureOut) {
  UInt8 h[kHeaderBytes];
  if (!ReadFully(GetFile(), h, kHeaderBytes)) return Refuse(failureOut, ImageReadFailure::Truncated, "header");
  if (memcmp(h, "KVT ", 4) != 0 || h[4] != kVersion)
    return Refuse(failureOut, ImageReadFailure::UnsupportedFormat, "not a KVT file of version 17");
  UInt32 format = ReadLE32(h + 5);
  UInt32 width = ReadLE32(h + 17), height = ReadLE32(h + 21);
  // A stored count of 0 means one level.
  UInt32 mips = h[14] ? h[14] : 1;
  if (!ImageFormat::GetBitsPerPixel(format))
    return Refuse(failureOut, ImageReadFailure::UnsupportedFormat, "pixel format");
  if (!SetSize(width, height, failureOut)) return false;
  if (!IsMipCountAccepted(width, height, mips)) {
    if (failureOut)
      failureOut->Set(ImageReadFailure::TooLarge, mips, ImageFormat::GetMipLevelCount(SizeU(width, height)),
                      "mipmap levels");
    return false;
  }
  SetFormat(format);
  SetUseFlags(ReadLE32(h + 9));
  // Decode ORs these flags into the destination, so kFlag_AllocPlanes is masked out here: the file
  // cannot turn that bit on.
  mDataFlags = UInt8(h[13] & ~ImageData::kFlag_AllocPlanes);
  mMipCount = mips;
  return MarkDataPosition();
}

// The writer is ignored because nothing is converted, which is why a destination of another format
// is refused.
bool KvtImageSource::Decode(ImageData* dest, LineWriter, void*) {
  if (dest->RawPlaneCount == 0 || dest->Format != GetFormat() || !SeekToData()) return false;
  FileObject* file = GetFile();
  dest->Flags |= mDataFlags;
  UInt32 levels = dest->LevelCount ? dest->LevelCount : 1;
  // Each raw plane has one record per level: 2 planes with 3 levels make 6 records.
  UInt32 planes = UInt32(dest->RawPlaneCount) * levels;
  for (UInt32 i = 0; i < planes; ++i) {
    ImagePlane plane;
    if (!dest->GetPlane(i, &plane)) return false;
    UInt8 record[16];
    UPInt recordBytes = i == 0 ? 8 : 16;
    if (!ReadFully(file, record, recordBytes)) return FailDecode(ImageReadFailure::Truncated, "plane record");
    // The first record is 8 bytes, later ones 16. Pitch and size are the last 8 bytes in both
    // cases, so layout is record + 0 for i == 0 and record + 8 afterwards.
    const UInt8* layout = record + recordBytes - 8;
    if (ReadLE32(layout) != plane.Pitch || ReadLE32(layout + 4) != plane.DataSize)
      return FailDecode(ImageReadFailure::Corrupt, "plane layout");
    if (!ReadFully(file, plane.pData, plane.DataSize)) return FailDecode(ImageReadFailure::Truncated, "texels");
  }
  UInt8 countBytes[2];
  if (!ReadFully(file, countBytes, 2)) return FailDecode(ImageReadFailure::Truncated, "palette");
  UInt32 count = ReadLE16(countBytes);
  if (count == 0) {
    dest->SetPalette(nullptr);
    return true;
  }
  UInt8 hasAlpha;
  if (!ReadFully(file, &hasAlpha, 1)) return FailDecode(ImageReadFailure::Truncated, "palette");
  Palette* palette = Palette::Create(count, hasAlpha != 0, nullptr);
  if (!palette) return false;
  bool ok = ReadFully(file, palette->GetColorBytes(), UPInt(count) * 4);
  if (ok) dest->SetPalette(palette);
  // Drops the reference held since Create, after a short read as well.
  palette->Release();
  return ok || FailDecode(ImageReadFailure::Truncated, "palette");
}

}  // namespace

const KvtFileReader* KvtFileReader::GetInstance() {
  static const KvtFileReader sReader;
  return &sReader;
}

// Tests the magic alone; a file of another version matches here and is refused by ReadHeader.
bool KvtFileReader::MatchFormat(FileObject* file, const UInt8* header, UPInt headerSize) const {
  UInt8 scratch[4];
  const UInt8* h = FileImageSource::PeekHeader(file, header, headerSize, scratch, 4);
  return h && memcmp(h, "KVT ", 4) == 0;
}

ImageSourceBase* KvtFileReader::ReadImageSource(FileObject* file,
                                                const ImageCreateArgs& args) const {
  if (!file || !file->IsValid()) return nullptr;
  return OpenImageSource(new (args.GetHeap()) KvtImageSource(file), args.FailureOut);
}

}  // namespace Render
}  // namespace Ambrel
