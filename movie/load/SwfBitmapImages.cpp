/*
 * Turns bitmap tag data into RGB or RGBA rows: zlib-compressed pixels, with or without a colour
 * table, and JPEG data followed by a zlib-compressed alpha plane. Decoding goes row by row from an
 * inflating file into a SwfBitmapRowOutput; kinds that carry alpha pass through
 * SwfBitmapFilterRows first. SwfLosslessImageSource either decodes from the movie file or, when
 * decoding can wait, creates a SwfLosslessImage that decodes later from its own stored bytes. Both
 * end in InflateAndDecode, and so in DecodeSwfLossless. Each object that inflates holds a
 * reference to the shared ZlibState from creation to destruction.
 */
#include "movie/load/SwfBitmapImages.h"

#include "kernel/MemoryFile.h"
#include "render/TextureBase.h"
#include "render/image/JpegReader.h"
#include "movie/load/SwfBitmapRows.h"
#include "movie/load/ZlibSupport.h"

#include <cstring>

namespace Ambrel {
namespace Vyx {

using Render::ImageData;
using Render::LineWriter;

// SwfBitmapImages - Un-premultiply filter

namespace {

// T[a] = 65280 / a, T[0] = 65280: (min(c, a) * T[a]) >> 8 is c * 255 / a
// rounded down, and 255 for c = a.
struct UnpremultiplyTable {
  UInt16 Scale[256];
  UnpremultiplyTable() {
    Scale[0] = 65280;
    // The largest entry is 65280, for a = 1, so each one fits 16 bits. For a = 128 the entry is
    // 510, and a channel of 64 gives 64 * 510 >> 8 = 127.
    for (UInt32 a = 1; a < 256; ++a) Scale[a] = UInt16(65280 / a);
  }
};

// The table is built on the first call and shared by later ones; initialising a function-local
// static is thread-safe in C++11.
const UnpremultiplyTable& GetUnpremultiplyTable() {
  static const UnpremultiplyTable sTable;
  return sTable;
}

// Up to this alpha a pixel's own colour is too coarse to divide. A premultiplied channel has only
// a + 1 levels, so at alpha 3 it could give just 0, 85, 170 or 255.
constexpr UInt32 kLowAlpha = 15;

}  // namespace

// Converts one row of premultiplied RGBA to straight colour, leaving alpha as it is. The three
// input rows must hold width + 2 pixels, one of padding at each end, because the low-alpha path
// reads the neighbours on both sides; out takes width pixels without padding.
void UnpremultiplyRow(const UInt8* previous, const UInt8* current, const UInt8* next, UInt32 width,
                      UInt8* out) {
  const UInt16* scale = GetUnpremultiplyTable().Scale;
  for (UInt32 x = 0; x < width; ++x) {
    // Padded index of this pixel is x + 1; its neighbours are x .. x + 2.
    const UInt8* c = current + UPInt(x + 1) * 4;
    UInt8* o = out + UPInt(x) * 4;
    const UInt32 a = c[3];
    o[3] = UInt8(a);
    if (a > kLowAlpha) {
      const UInt32 s = scale[a];
      // Clamping the channel to alpha keeps the product at or below 65280, so the shifted result
      // fits a byte even when the input has colour above its alpha.
      for (int k = 0; k < 3; ++k) o[k] = UInt8((Min<UInt32>(c[k], a) * s) >> 8);
      continue;
    }
    // For a faint pixel the colour comes from the 3x3 block around it, weighted by alpha because
    // the inputs are premultiplied. Nine pixels of alpha 10 and red 5 give 45 * 256 / 90 = 128.
    UInt32 alphaSum = 0, sum[3] = {0, 0, 0};
    const UInt8* rows[3] = {previous, current, next};
    for (const UInt8* row : rows) {
      const UInt8* p = row + UPInt(x) * 4;
      for (int n = 0; n < 3; ++n, p += 4) {
        alphaSum += p[3];
        sum[0] += p[0];
        sum[1] += p[1];
        sum[2] += p[2];
      }
    }
    // With no alpha in the whole block there is nothing to divide by, so the stored colour passes
    // through.
    if (alphaSum == 0) {
      o[0] = c[0], o[1] = c[1], o[2] = c[2];
      continue;
    }
    // The factor 256 can overshoot: equal colour and alpha sums give 256, which would wrap to 0 in
    // a byte without the clamp.
    for (int k = 0; k < 3; ++k) o[k] = UInt8(Min<UInt32>(255, sum[k] * 256 / alphaSum));
  }
}

// SwfBitmapImages - Lossless decode

namespace {

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
UPInt PaddedRowBytes(UPInt bytes) { return (bytes + 3) & ~UPInt(3); }

}  // namespace

// Expects data to be already inflated and positioned at the colour table, or at the first row for
// kinds without one. False can come after some rows were written, since a short read or a refused
// row stops the loop midway.
bool DecodeSwfLossless(FileObject* data, UInt32 kind, SizeU size, UInt32 colorCount, ImageData* dest,
                       LineWriter writer, void* arg) {
  if (!data || !data->IsValid() || kind >= kBitmapKind_Count) return false;
  const bool mapped = kind == kBitmapKind_Mapped || kind == kBitmapKind_MappedAlpha;
  if (mapped && (colorCount == 0 || colorCount > kBitmapColorTableSize)) return false;
  const UInt32 w = size.Width, h = size.Height;
  // Only the opaque table kind produces 3-byte pixels; the others produce four bytes, with alpha
  // set to 255 where the data has none.
  const UInt32 produced = kind == kBitmapKind_Mapped ? Render::ImageFormat::R8G8B8 : Render::ImageFormat::R8G8B8A8;
  SwfBitmapRowOutput output(produced, size, dest, writer, arg);
  if (!output.IsUsable()) return false;

  UPInt inputBytes = 0;
  switch (kind) {
    case kBitmapKind_Mapped:
    case kBitmapKind_MappedAlpha: inputBytes = PaddedRowBytes(w); break;
    case kBitmapKind_Rgb15: inputBytes = PaddedRowBytes(UPInt(w) * 2); break;
    default: inputBytes = UPInt(w) * 4; break;
  }
  // Unfilled table slots stay zero: an index past the count reads black.
  UInt8 table[kBitmapColorTableSize * 4];
  std::memset(table, 0, sizeof table);
  if (mapped) {
    // Table entries are packed at 3 or 4 bytes in the data but spread to 4 in the table, so that
    // one index calculation serves both kinds.
    const UInt32 entryBytes = kind == kBitmapKind_Mapped ? 3 : 4;
    UInt8 packed[kBitmapColorTableSize * 4];
    if (!Render::ReadFully(data, packed, UPInt(colorCount) * entryBytes)) return false;
    for (UInt32 i = 0; i < colorCount; ++i) {
      std::memcpy(table + i * 4, packed + i * entryBytes, entryBytes);
      if (entryBytes == 3) table[i * 4 + 3] = 255;
    }
  }

  // These two kinds carry real alpha, so their rows go through the filter; the rest are written
  // directly below.
  const bool filtered = kind == kBitmapKind_MappedAlpha || kind == kBitmapKind_Argb;
  if (filtered) {
    SwfBitmapFilterRows rows(w, inputBytes);
    if (!rows.IsUsable()) return false;
    return rows.Run(h, &output, [&](UInt8* pixels, UInt8* input) {
      if (kind == kBitmapKind_Argb) {
        // Read straight into the row, then move A behind R, G, B.
        if (!Render::ReadFully(data, pixels, inputBytes)) return false;
        for (UInt32 x = 0; x < w; ++x) {
          UInt8* p = pixels + UPInt(x) * 4;
          const UInt8 a = p[0];
          // The alpha byte is saved first because the shift overwrites its place: A R G B becomes
          // R G B A.
          p[0] = p[1], p[1] = p[2], p[2] = p[3], p[3] = a;
        }
        return true;
      }
      if (!Render::ReadFully(data, input, inputBytes)) return false;
      for (UInt32 x = 0; x < w; ++x) std::memcpy(pixels + UPInt(x) * 4, table + UPInt(input[x]) * 4, 4);
      return true;
    });
  }

  SwfBitmapScratch scratch;
  UInt8* input = scratch.Alloc(inputBytes);
  if (!input) return false;
  UInt8* line = output.GetLine();
  for (UInt32 y = 0; y < h; ++y) {
    if (!Render::ReadFully(data, input, inputBytes)) return false;
    switch (kind) {
      case kBitmapKind_Mapped:
        for (UInt32 x = 0; x < w; ++x) std::memcpy(line + UPInt(x) * 3, table + UPInt(input[x]) * 4, 3);
        break;
      case kBitmapKind_Rgb15:
        for (UInt32 x = 0; x < w; ++x) {
          const UInt32 v = UInt32(input[x * 2]) | (UInt32(input[x * 2 + 1]) << 8);
          UInt8* p = line + UPInt(x) * 4;
          // Each 5-bit channel is widened by the shift alone, so the full value 31 becomes 248.
          p[0] = UInt8(((v >> 10) & 31) << 3);
          p[1] = UInt8(((v >> 5) & 31) << 3);
          p[2] = UInt8((v & 31) << 3);
          p[3] = 255;
        }
        break;
      default:
        for (UInt32 x = 0; x < w; ++x) {
          const UInt8* s = input + UPInt(x) * 4;
          UInt8* p = line + UPInt(x) * 4;
          // The first of the four input bytes is skipped and alpha is forced to 255.
          p[0] = s[1], p[1] = s[2], p[2] = s[3], p[3] = 255;
        }
        break;
    }
    if (!output.WriteRow(y)) return false;
  }
  return true;
}

// SwfBitmapImages - SwfLosslessImageSource

namespace {

// A colour count of 0 passes here because kinds without a table have none; for the table kinds
// DecodeSwfLossless rejects it.
bool IsValidLosslessShape(SizeU size, UInt32 kind, UInt32 colorCount) {
  if (kind >= kBitmapKind_Count || colorCount > kBitmapColorTableSize) return false;
  return size.Width > 0 && size.Height > 0 && size.Width <= Render::ImageFormat::kMaxImageDimension &&
         size.Height <= Render::ImageFormat::kMaxImageDimension;
}

// Inflates from file's position and decodes.
bool InflateAndDecode(ZlibState* zlib, FileObject* file, UInt32 kind, SizeU size, UInt32 colorCount,
                      ImageData* dest, LineWriter writer, void* arg) {
  if (!zlib) return false;
  // Adopt takes over the reference that CreateZlibFile returns, so the inflating file is released
  // on each path out.
  Ptr<FileObject> inflated = Ptr<FileObject>::Adopt(zlib->CreateZlibFile(file));
  return inflated && DecodeSwfLossless(inflated.Get(), kind, size, colorCount, dest, writer, arg);
}

}  // namespace

// Answers null for bad arguments or when out of memory. The reference taken on zlib here is the
// one the destructor releases.
SwfLosslessImageSource* SwfLosslessImageSource::Create(ZlibState* zlib, FileObject* file, SizeU size,
                                                       UInt32 kind, UInt32 imageFormat, UInt32 colorCount,
                                                       UInt64 lengthBytes, Heap* heap) {
  if (!zlib || !file || !file->IsValid() || !IsValidLosslessShape(size, kind, colorCount)) return nullptr;
  if (!heap) heap = Memory::GetGlobalHeap();
  void* memory = heap->Alloc(sizeof(SwfLosslessImageSource));
  if (!memory) return nullptr;
  SwfLosslessImageSource* source = ::new (memory) SwfLosslessImageSource(file, imageFormat, lengthBytes);
  zlib->AddRef();
  source->mpZlib = zlib;
  source->SetSize(size.Width, size.Height);
  source->mKind = kind;
  source->mColorCount = colorCount;
  return source;
}

SwfLosslessImageSource::~SwfLosslessImageSource() {
  if (mpZlib) mpZlib->Release();
}

bool SwfLosslessImageSource::Decode(ImageData* dest, LineWriter writer, void* arg) {
  // Decoding moves the file position, so each decode seeks back to the data first.
  return SeekToData() && InflateAndDecode(mpZlib, GetFile(), mKind, GetSize(), mColorCount, dest, writer, arg);
}

Render::ImageBase* SwfLosslessImageSource::CreateImage(const Render::ImageCreateArgs& args) {
  if (!CanDeferDecode(args)) return ImageSourceBase::CreateImage(args);
  // SwfLosslessImage::Create takes the file's current position as the start of its data, so the
  // seek has to come before it.
  if (!SeekToData()) return nullptr;
  return SwfLosslessImage::Create(mpZlib, GetFile(), GetDataLength(), GetSize(), mKind,
                                  args.WantedFormat ? args.WantedFormat : GetFormat(), mColorCount,
                                  GetCreateUseFlags(args), args.GetUpdateNotifier(), args.GetHeap());
}

// SwfBitmapImages - SwfLosslessImage

SwfLosslessImage* SwfLosslessImage::Create(ZlibState* zlib, FileObject* file, UInt64 lengthBytes, SizeU size,
                                           UInt32 kind, UInt32 imageFormat, UInt32 colorCount, UInt32 useFlags,
                                           Render::ImageUpdateNotifier* notifier, Heap* heap) {
  if (!zlib || !file || !IsValidLosslessShape(size, kind, colorCount) || lengthBytes == 0) return nullptr;
  if (!heap) heap = Memory::GetGlobalHeap();
  void* memory = heap->Alloc(sizeof(SwfLosslessImage));
  if (!memory) return nullptr;
  SwfLosslessImage* image = ::new (memory) SwfLosslessImage(imageFormat, size, useFlags, notifier);
  zlib->AddRef();
  image->mpZlib = zlib;
  image->mKind = kind;
  image->mColorCount = colorCount;
  const SInt64 at = file->Tell64();
  // zlib is referenced and stored before Init, so when Init fails, Release lets the destructor
  // give that reference back.
  if (at < 0 || !image->Init(file, UInt64(at), lengthBytes)) {
    image->Release();
    return nullptr;
  }
  return image;
}

SwfLosslessImage::~SwfLosslessImage() {
  if (mpZlib) mpZlib->Release();
}

bool SwfLosslessImage::Decode(ImageData* dest, LineWriter writer, void* arg) {
  // An empty description asks for a view of pixels this image does not own.
  if (!dest || !dest->RawPlaneCount || !dest->pPlanes[0].pData || !GetFormat()) return false;
  // A new memory file for each decode starts at the first stored byte, so decoding can be repeated
  // and doesn't depend on the movie file's position.
  Ptr<FileObject> bytes =
      Ptr<FileObject>::Adopt(new MemoryFileObject(String("lossless bitmap"), GetData(), GetDataSize()));
  return bytes && InflateAndDecode(mpZlib, bytes.Get(), mKind, GetSize(), mColorCount, dest, writer, arg);
}

// SwfBitmapImages - SwfJpegAlphaImage

SwfJpegAlphaImage* SwfJpegAlphaImage::Create(ZlibState* zlib, const Render::JpegFileReader* reader,
                                             UInt32 alphaOffset, FileObject* file, UInt64 lengthBytes,
                                             Heap* heap) {
  // The alpha plane must start inside the tag's data.
  if (!zlib || !reader || !file || UInt64(alphaOffset) > lengthBytes) return nullptr;
  if (!heap) heap = Memory::GetGlobalHeap();
  Render::ImageCreateArgs args;
  args.TargetHeap = heap;
  Ptr<Render::FileDataImage> jpeg =
      Ptr<Render::FileDataImage>::Adopt(reader->CreateFileImage(file, args, SizeU(), lengthBytes));
  if (!jpeg) return nullptr;
  void* memory = heap->Alloc(sizeof(SwfJpegAlphaImage));
  if (!memory) return nullptr;
  SwfJpegAlphaImage* image = ::new (memory) SwfJpegAlphaImage();
  zlib->AddRef();
  image->mpZlib = zlib;
  // No reference is taken on the reader here, yet Decode calls it later, so it must outlive the
  // image.
  image->mpReader = reader;
  // Detach hands the reference to the image, whose destructor releases it. Until this point the
  // Ptr frees the JPEG image on an early return.
  image->mpJpeg = jpeg.Detach();
  image->mAlphaOffset = alphaOffset;
  return image;
}

SwfJpegAlphaImage::~SwfJpegAlphaImage() {
  if (mpJpeg) mpJpeg->Release();
  if (mpZlib) mpZlib->Release();
}

Render::TextureBase* SwfJpegAlphaImage::GetTexture(Render::TextureManagerBase* manager) {
  if (!manager) return nullptr;
  Render::TextureBase* cached = GetCachedTexture();
  // A cached texture is reused only for the manager that made it; another manager gets a new one,
  // which replaces it in the cache.
  if (cached && cached->GetManager() == manager) return cached;
  Render::TextureBase* texture = manager->CreateTexture(GetFormat(), 1, GetSize(), 0, this, nullptr);
  SetTexture(texture);
  // Drops the creation reference once SetTexture has the texture, so the caller gets a pointer it
  // doesn't own.
  if (texture) texture->Release();
  return texture;
}

bool SwfJpegAlphaImage::Decode(ImageData* dest, LineWriter writer, void* arg) {
  if (!dest || !dest->RawPlaneCount || !dest->pPlanes[0].pData) return false;
  const UInt8* data = mpJpeg->GetData();
  const UPInt size = mpJpeg->GetDataSize();
  // The stored size is checked again because size - mAlphaOffset below is unsigned and would wrap
  // to a huge length.
  if (UPInt(mAlphaOffset) > size) return false;
  Render::JpegDecoder* decoder = mpReader->CreateMemoryDecoder(data, mAlphaOffset);
  if (!decoder) return false;
  // From here on failures are collected in ok instead of returning, so that the delete at the end
  // is always reached.
  bool ok = decoder->StartImage();
  const SizeU jpegSize = decoder->GetSize();
  const UInt32 w = jpegSize.Width, h = jpegSize.Height;
  Ptr<FileObject> alphaBytes = Ptr<FileObject>::Adopt(
      new MemoryFileObject(String("jpeg alpha"), data + mAlphaOffset, size - mAlphaOffset));
  Ptr<FileObject> alpha = ok && alphaBytes ? Ptr<FileObject>::Adopt(mpZlib->CreateZlibFile(alphaBytes.Get())) : nullptr;
  ok = ok && alpha && w > 0 && h > 0;
  if (ok) {
    SwfBitmapRowOutput output(Render::ImageFormat::R8G8B8A8, jpegSize, dest, writer, arg);
    // The input row holds the RGB scan line, then the row's alpha bytes.
    SwfBitmapFilterRows rows(w, UPInt(w) * 4);
    ok = output.IsUsable() && rows.Run(h, &output, [&](UInt8* pixels, UInt8* input) {
      // At w = 100 the RGB scan line fills bytes 0 to 299 and the alpha bytes 300 to 399. Alpha
      // rows are read as exactly w bytes, without the padding that table rows have.
      UInt8* alphaRow = input + UPInt(w) * 3;
      if (!decoder->ReadScanline(input) || !Render::ReadFully(alpha.Get(), alphaRow, w)) return false;
      for (UInt32 x = 0; x < w; ++x) {
        UInt8* p = pixels + UPInt(x) * 4;
        std::memcpy(p, input + UPInt(x) * 3, 3);
        p[3] = alphaRow[x];
      }
      return true;
    });
  }
  delete decoder;
  return ok;
}

}  // namespace Vyx
}  // namespace Ambrel
