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

  bool ReadHeader();
  UInt32 GetMipmapCount() const override { return mMipCount; }
  bool Decode(ImageData* dest, LineWriter writer, void* arg) override;

 private:
  UInt32 mMipCount = 1;
  UInt8 mDataFlags = 0;
};

bool KvtImageSource::ReadHeader() {
  UInt8 h[kHeaderBytes];
  if (!ReadFully(GetFile(), h, kHeaderBytes)) return false;
  if (memcmp(h, "KVT ", 4) != 0 || h[4] != kVersion) return false;
  UInt32 format = ReadLE32(h + 5);
  UInt32 width = ReadLE32(h + 17), height = ReadLE32(h + 21);
  UInt32 mips = h[14] ? h[14] : 1;
  if (!ImageFormat::GetBitsPerPixel(format) || !SetSize(width, height) ||
      !IsMipCountAccepted(width, height, mips))
    return false;
  SetFormat(format);
  SetUseFlags(ReadLE32(h + 9));
  mDataFlags = UInt8(h[13] & ~ImageData::kFlag_AllocPlanes);
  mMipCount = mips;
  return MarkDataPosition();
}

bool KvtImageSource::Decode(ImageData* dest, LineWriter, void*) {
  if (dest->RawPlaneCount == 0 || dest->Format != GetFormat() || !SeekToData()) return false;
  FileObject* file = GetFile();
  dest->Flags |= mDataFlags;
  UInt32 levels = dest->LevelCount ? dest->LevelCount : 1;
  UInt32 planes = UInt32(dest->RawPlaneCount) * levels;
  for (UInt32 i = 0; i < planes; ++i) {
    ImagePlane plane;
    if (!dest->GetPlane(i, &plane)) return false;
    UInt8 record[16];
    UPInt recordBytes = i == 0 ? 8 : 16;
    if (!ReadFully(file, record, recordBytes)) return false;
    const UInt8* layout = record + recordBytes - 8;
    if (ReadLE32(layout) != plane.Pitch || ReadLE32(layout + 4) != plane.DataSize) return false;
    if (!ReadFully(file, plane.pData, plane.DataSize)) return false;
  }
  UInt8 countBytes[2];
  if (!ReadFully(file, countBytes, 2)) return false;
  UInt32 count = ReadLE16(countBytes);
  if (count == 0) {
    dest->SetPalette(nullptr);
    return true;
  }
  UInt8 hasAlpha;
  if (!ReadFully(file, &hasAlpha, 1)) return false;
  Palette* palette = Palette::Create(count, hasAlpha != 0, nullptr);
  if (!palette) return false;
  bool ok = ReadFully(file, palette->GetColorBytes(), UPInt(count) * 4);
  if (ok) dest->SetPalette(palette);
  palette->Release();
  return ok;
}

}  // namespace

const KvtFileReader* KvtFileReader::GetInstance() {
  static const KvtFileReader sReader;
  return &sReader;
}

bool KvtFileReader::MatchFormat(FileObject* file, const UInt8* header, UPInt headerSize) const {
  UInt8 scratch[4];
  const UInt8* h = FileImageSource::PeekHeader(file, header, headerSize, scratch, 4);
  return h && memcmp(h, "KVT ", 4) == 0;
}

ImageSourceBase* KvtFileReader::ReadImageSource(FileObject* file,
                                                const ImageCreateArgs& args) const {
  if (!file || !file->IsValid()) return nullptr;
  return OpenImageSource(new (args.GetHeap()) KvtImageSource(file));
}

}  // namespace Render
}  // namespace Ambrel
