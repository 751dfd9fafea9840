// Images of the SWF bitmap tags, decoded when first needed: the zlib
// lossless bitmaps (DefineBitsLossless, DefineBitsLossless2) as a source
// over the movie file and as an image that keeps the tag's bytes, and the
// JPEG images with a separate zlib alpha plane (DefineBitsJPEG3/4). Rows
// come out as straight RGB or RGBA; stored premultiplied colours go
// through one un-premultiply filter that looks at three rows at a time.
// Decoding inflates row by row and holds only three rows of pixels.
// Objects are counted and may be decoded from any thread, one decode at a
// time per object.
#ifndef AMBREL_MOVIE_LOAD_SWFBITMAPIMAGES_H
#define AMBREL_MOVIE_LOAD_SWFBITMAPIMAGES_H

#include "kernel/File.h"
#include "render/Image.h"
#include "render/image/FileDataImage.h"
#include "render/image/ImageFileReader.h"

namespace Ambrel {
namespace Render {
class JpegFileReader;
}  // namespace Render

namespace Vyx {

class ZlibState;
using Render::SizeU;

// Pixel layouts of the lossless tags' inflated data.
enum SwfBitmapKind : UInt32 {
  kBitmapKind_Mapped = 0,       // RGB colour table, index rows padded to 4
  kBitmapKind_Rgb15 = 1,        // 16-bit words, rows padded to 4
  kBitmapKind_Xrgb = 2,         // pad, R, G, B
  kBitmapKind_MappedAlpha = 3,  // premultiplied RGBA table, index rows padded to 4
  kBitmapKind_Argb = 4,         // A and premultiplied R, G, B
  kBitmapKind_Count = 5,
};

// Colour-table entries a mapped bitmap may hold.
constexpr UInt32 kBitmapColorTableSize = 256;

// Un-premultiplies the middle row of three RGBA rows of width + 2 pixels
// (one zero pixel at each end) into out (width pixels, no end pixels).
// Alpha above 15 divides each colour (clamped to alpha) by alpha through a
// fixed-point table; lower alpha takes the alpha-weighted mean colour of
// the 3x3 neighbourhood, so that a nearly transparent pixel shows its
// neighbours' colour instead of its own rounding noise.
void UnpremultiplyRow(const UInt8* previous, const UInt8* current, const UInt8* next, UInt32 width,
                      UInt8* out);

// Decodes the inflated lossless data read from data (positioned at its
// start) into the first plane of dest: width x height pixels of kind,
// colorCount table entries (1..256, mapped kinds only). Rows are produced
// as RGB for kind 0 and RGBA for the others and converted to dest's format.
// false when the data ends early, the kind is unknown or no conversion to
// dest's format exists; rows already written stay.
bool DecodeSwfLossless(FileObject* data, UInt32 kind, SizeU size, UInt32 colorCount, Render::ImageData* dest,
                       Render::LineWriter writer, void* arg);

// The zlib data of a lossless tag in the movie file. The decode seeks the
// file back to the data position, so it can run more than once.
class SwfLosslessImageSource : public Render::FileImageSource {
 public:
  // Null for a kind past kBitmapKind_Count, a side of 0 or past the image
  // size limit, a colour count past 256, a file that is not valid, or out
  // of memory. The data starts at the file's position; lengthBytes of it
  // belong to the tag. zlib and file are held.
  static SwfLosslessImageSource* Create(ZlibState* zlib, FileObject* file, SizeU size, UInt32 kind,
                                        UInt32 imageFormat, UInt32 colorCount, UInt64 lengthBytes,
                                        Heap* heap);
  ~SwfLosslessImageSource() override;

  UInt32 GetMipmapCount() const override { return 1; }
  bool Decode(Render::ImageData* dest, Render::LineWriter writer, void* arg) override;
  // With arguments that let an image keep encoded data, an image that
  // keeps the tag's bytes and decodes them when its pixels are needed;
  // otherwise a decoded image.
  Render::ImageBase* CreateImage(const Render::ImageCreateArgs& args) override;

  UInt32 GetKind() const { return mKind; }
  UInt32 GetColorCount() const { return mColorCount; }

 private:
  SwfLosslessImageSource(FileObject* file, UInt32 format, UInt64 length) : FileImageSource(file, format, length) {}

  ZlibState* mpZlib = nullptr;  // held
  UInt32 mKind = 0;
  UInt32 mColorCount = 0;
};

// A lossless bitmap that keeps the tag's zlib bytes and inflates them on
// every decode.
class SwfLosslessImage : public Render::FileDataImage {
 public:
  // Keeps lengthBytes bytes from the file's position. Null when they are
  // not all there or out of memory.
  static SwfLosslessImage* Create(ZlibState* zlib, FileObject* file, UInt64 lengthBytes, SizeU size, UInt32 kind,
                                  UInt32 imageFormat, UInt32 colorCount, UInt32 useFlags,
                                  Render::ImageUpdateNotifier* notifier, Heap* heap);
  ~SwfLosslessImage() override;

  // zlib data, no file format of its own.
  UInt32 GetFileType() const override { return Render::ImageFileType::Unknown; }
  bool Decode(Render::ImageData* dest, Render::LineWriter writer, void* arg) override;

 private:
  SwfLosslessImage(UInt32 format, SizeU size, UInt32 useFlags, Render::ImageUpdateNotifier* notifier)
      : FileDataImage(format, size, useFlags, notifier) {}

  ZlibState* mpZlib = nullptr;  // held
  UInt32 mKind = 0;
  UInt32 mColorCount = 0;
};

// A JPEG image with a zlib alpha plane (DefineBitsJPEG3/4): the tag's
// bytes are kept in a JPEG file-data image (its wrapped image, so that the
// JPEG reader finds them); the alpha plane starts alphaOffset bytes in.
// Decodes to RGBA through the un-premultiply filter.
class SwfJpegAlphaImage : public Render::ImageBase {
 public:
  // Keeps lengthBytes from the file's position. Null when alphaOffset is
  // past them, the bytes cannot be read or out of memory. zlib is held;
  // the reader is a program-wide object.
  static SwfJpegAlphaImage* Create(ZlibState* zlib, const Render::JpegFileReader* reader, UInt32 alphaOffset,
                                   FileObject* file, UInt64 lengthBytes, Heap* heap);
  ~SwfJpegAlphaImage() override;

  Render::ImageType GetImageType() const override { return Render::ImageType_File; }
  UInt32 GetFormat() const override { return Render::ImageFormat::R8G8B8A8; }
  // The JPEG header's size, once the reader read it.
  SizeU GetSize() const override { return mpJpeg->GetSize(); }
  bool IsDataCompressed() const override { return true; }
  // The JPEG bytes (no reference added).
  Render::ImageBase* GetWrappedImage() override { return mpJpeg; }
  bool Decode(Render::ImageData* dest, Render::LineWriter writer, void* arg) override;
  Render::TextureBase* GetTexture(Render::TextureManagerBase* manager) override;

  UInt32 GetAlphaOffset() const { return mAlphaOffset; }

 private:
  SwfJpegAlphaImage() {}

  ZlibState* mpZlib = nullptr;             // held
  const Render::JpegFileReader* mpReader = nullptr;
  Render::FileDataImage* mpJpeg = nullptr;  // held
  UInt32 mAlphaOffset = 0;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_SWFBITMAPIMAGES_H
