/*
 * Reads uncompressed TGA images and delivers them row by row in the destination's format. The
 * reader accepts a file by its header fields and length, then wraps it in a source object.
 * ReadHeader consumes the header, the image id and the colour map in file order and marks where
 * the pixels start. Decode returns to that mark and sends each row through a ScanlineBuffer, which
 * expands palette indices or converts channels where the formats differ.
 */
#include "render/image/TgaReader.h"

#include <cstdio>

#include "render/image/ScanlineBuffer.h"

namespace Ambrel {
namespace Render {

namespace {

constexpr UPInt kHeaderBytes = 18;
// Palette-index lines are expanded through a full table of 8-bit indices:
// an index past the file's colour map reads a zeroed entry.
constexpr UInt32 kPaletteEntries = 256;

struct TgaHeader {
  UInt8 IdLength, ColorMapType, ImageType;
  UInt16 ColorMapLength;
  UInt8 ColorMapEntryBits;
  UInt16 Width, Height;
  UInt8 Depth, Descriptor;

  explicit TgaHeader(const UInt8* h)
      : IdLength(h[0]), ColorMapType(h[1]), ImageType(h[2]), ColorMapLength(ReadLE16(h + 5)),
        ColorMapEntryBits(h[7]), Width(ReadLE16(h + 12)), Height(ReadLE16(h + 14)), Depth(h[16]),
        Descriptor(h[17]) {}

  // Uncompressed true colour of 24 or 32 bits, or colour-mapped 8-bit
  // indices over 24- or 32-bit entries; interleaved files are not read.
  bool IsSupported() const { return IsReadableLayout() && IsImageSizeAccepted(Width, Height); }
  bool IsReadableLayout() const {
    bool trueColor = ColorMapType == 0 && ImageType == 2 && (Depth == 24 || Depth == 32);
    bool mapped = ColorMapType == 1 && ImageType == 1 && Depth == 8 &&
                  (ColorMapEntryBits == 24 || ColorMapEntryBits == 32) && ColorMapLength > 0;
    // This restricts true-colour files too: with no colour map, the entry size must still be 0, 24
    // or 32.
    bool entryBitsKnown = ColorMapEntryBits == 0 || ColorMapEntryBits == 24 || ColorMapEntryBits == 32;
    return (trueColor || mapped) && entryBitsKnown && (Descriptor & 0xC0) == 0;
  }
  UInt32 GetStoredFormat() const {
    // Relies on IsReadableLayout having passed, since a depth other than 24 or 32 is taken as
    // 8-bit indices.
    return Depth == 32 ? ImageFormat::B8G8R8A8 : Depth == 24 ? ImageFormat::B8G8R8 : ImageFormat::P8;
  }
  // Widening the first factor keeps the whole product in 64 bits: 65535 by 65535 at 4 bytes is
  // 17,179,344,900.
  UInt64 GetPixelBytes() const { return UInt64(Depth / 8) * Width * Height; }
};

class TgaImageSource : public FileImageSource {
 public:
  TgaImageSource(FileObject* file, UInt32 format) : FileImageSource(file, format, 0) {}
  ~TgaImageSource() override {
    if (mpPalette) mpPalette->Release();
  }

  bool ReadHeader(const ImageCreateArgs& args);
  UInt32 GetMipmapCount() const override { return 1; }
  bool Decode(ImageData* dest, LineWriter writer, void* arg) override;

 private:
  UInt32 mStoredFormat = 0;
  UInt8 mDescriptor = 0;
  // Released in the destructor, which also covers a ReadHeader that fails partway through the
  // colour map.
  Palette* mpPalette = nullptr;  // counted
};

bool TgaImageSource::ReadHeader(const ImageCreateArgs& args) {
  FileObject* file = GetFile();
  ImageReadFailure* failureOut = args.FailureOut;
  UInt8 bytes[kHeaderBytes];
  if (!ReadFully(file, bytes, kHeaderBytes)) return Refuse(failureOut, ImageReadFailure::Truncated, "header");
  TgaHeader header(bytes);
  if (!header.IsReadableLayout()) {
    char detail[64];
    std::snprintf(detail, sizeof(detail), "image type %u of %u bits, colour map type %u", unsigned(header.ImageType),
                  unsigned(header.Depth), unsigned(header.ColorMapType));
    return Refuse(failureOut, ImageReadFailure::UnsupportedFormat, detail);
  }
  if (!SetSize(header.Width, header.Height, failureOut)) return false;
  mDescriptor = header.Descriptor;
  if (header.IdLength && file->Skip(header.IdLength) != header.IdLength)
    return Refuse(failureOut, ImageReadFailure::Truncated, "image id");
  mStoredFormat = header.GetStoredFormat();
  // Format 0 means the caller asked for none. True colour then keeps its stored layout, while
  // indices are offered as the colours of their map entries.
  if (GetFormat() == 0) {
    UInt32 format = mStoredFormat;
    if (format == ImageFormat::P8)
      format = header.ColorMapEntryBits >= 32 ? ImageFormat::B8G8R8A8 : ImageFormat::B8G8R8;
    SetFormat(format);
  }
  if (header.ColorMapType == 1) {
    bool hasAlpha = header.ColorMapEntryBits == 32;
    mpPalette = Palette::Create(kPaletteEntries, hasAlpha, args.GetHeap());
    if (!mpPalette) return false;
    UPInt entryBytes = header.ColorMapEntryBits / 8;
    UInt8 entry[4];
    for (UInt32 i = 0; i < header.ColorMapLength; ++i) {
      if (!ReadFully(file, entry, entryBytes)) return Refuse(failureOut, ImageReadFailure::Truncated, "colour map");
      // Surplus entries are still read, so that the file ends up at the first pixel: a map of 300
      // stores 256 and consumes all 300.
      if (i >= kPaletteEntries) continue;
      // Entries are stored blue, green, red and perhaps alpha. Bytes 10, 20, 30 in hex become
      // 0xFF302010 when there is no alpha.
      UInt32 alpha = hasAlpha ? entry[3] : 255;
      mpPalette->SetColor(i, (alpha << 24) | (UInt32(entry[2]) << 16) | (UInt32(entry[1]) << 8) |
                                 entry[0]);
    }
  }
  return MarkDataPosition();
}

bool TgaImageSource::Decode(ImageData* dest, LineWriter writer, void* arg) {
  if (!writer || dest->RawPlaneCount == 0 || !SeekToData()) return false;
  SizeU size = GetSize();
  const ImagePlane& plane = dest->pPlanes[0];
  if (plane.Width != size.Width || plane.Height != size.Height) return false;
  UInt8 stack[ScanlineBuffer::kStackBytes];
  ScanlineBuffer line;
  if (!line.Init(mStoredFormat, size.Width, dest->Format, stack, sizeof(stack))) return false;
  // The writer receives whole stored lines, so a line longer than the pitch would run into the
  // next row.
  if (line.GetStoredLineSize() > plane.Pitch) return false;
  bool topDown = (mDescriptor & 0x20) != 0;
  for (UInt32 i = 0; i < size.Height; ++i) {
    if (!ReadFully(GetFile(), line.GetLine(), line.GetSourceLineSize()))
      return FailDecode(ImageReadFailure::Truncated, "pixel rows");
    // Without the 0x20 bit the file starts with the bottom row: at height 4, the first line read
    // goes to row 3 and the last to row 0.
    UInt32 row = topDown ? i : size.Height - 1 - i;
    line.Flush(plane.GetRow(row), mpPalette, writer, arg);
  }
  // An indexed destination keeps the indices as they are, so it needs the palette to give them
  // colours.
  if (dest->Format == ImageFormat::P8) dest->SetPalette(mpPalette);
  return true;
}

}  // namespace

const TgaFileReader* TgaFileReader::GetInstance() {
  static const TgaFileReader sReader;
  return &sReader;
}

bool TgaFileReader::MatchFormat(FileObject* file, const UInt8* header, UPInt headerSize) const {
  UInt8 scratch[kHeaderBytes];
  const UInt8* h = FileImageSource::PeekHeader(file, header, headerSize, scratch, kHeaderBytes);
  if (!h) return false;
  TgaHeader tga(h);
  if (!tga.IsSupported()) return false;
  SInt64 length = file->GetLength64();
  // TGA has no leading signature, so the length backs up the header test. This is a lower bound
  // that leaves out the id and colour map: 2 by 2 pixels at 24 bits need 18 + 12 = 30 bytes.
  return length >= 0 && UInt64(length) >= kHeaderBytes + tga.GetPixelBytes();
}

ImageSourceBase* TgaFileReader::ReadImageSource(FileObject* file,
                                                const ImageCreateArgs& args) const {
  if (!file || !file->IsValid()) return nullptr;
  return OpenImageSource(new (args.GetHeap()) TgaImageSource(file, args.WantedFormat), args);
}

}  // namespace Render
}  // namespace Ambrel
