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
class SwfLosslessImageSource : public Render::ImageSourceBase {
 public:
  // Null for a kind past kBitmapKind_Count, a side of 0 or past the image
  // size limit, a colour count past 256, a file that is not valid, or out
  // of memory. The data starts at the file's position; lengthBytes of it
  // belong to the tag. zlib and file are held.
  static SwfLosslessImageSource* Create(ZlibState* zlib, FileObject* file, SizeU size, UInt32 kind,
                                        UInt32 imageFormat, UInt32 colorCount, UInt64 lengthBytes,
                                        Heap* heap);
  ~SwfLosslessImageSource() override;

  UInt32 GetFormat() const override { return mFormat; }
  SizeU GetSize() const override { return mSize; }
  UInt32 GetMipmapCount() const override { return 1; }
  bool Decode(Render::ImageData* dest, Render::LineWriter writer, void* arg) override;
  // With arguments that let an image keep encoded data, an image that
  // keeps the tag's bytes and decodes them when its pixels are needed;
  // otherwise a decoded image.
  Render::ImageBase* CreateImage(const Render::ImageCreateArgs& args) override;

  UInt32 GetKind() const { return mKind; }
  UInt32 GetColorCount() const { return mColorCount; }
  UInt64 GetDataLength() const { return mLength; }

 private:
  SwfLosslessImageSource() {}

  ZlibState* mpZlib = nullptr;  // held
  FileObject* mpFile = nullptr;  // held
  SInt64 mDataPosition = 0;
  UInt64 mLength = 0;
  SizeU mSize;
  UInt32 mFormat = 0;
  UInt32 mKind = 0;
  UInt32 mColorCount = 0;
};

// A lossless bitmap that keeps the tag's zlib bytes and inflates them on
// every decode.
class SwfLosslessImage : public Render::ImageBase {
 public:
  // Copies lengthBytes bytes from the file's position. Null when they are
  // not all there or out of memory.
  static SwfLosslessImage* Create(ZlibState* zlib, FileObject* file, UInt64 lengthBytes, SizeU size, UInt32 kind,
                                  UInt32 imageFormat, UInt32 colorCount, UInt32 useFlags,
                                  Render::ImageUpdateNotifier* notifier, Heap* heap);
  ~SwfLosslessImage() override;

  Render::ImageType GetImageType() const override { return Render::ImageType_File; }
  UInt32 GetFormat() const override { return mFormat; }
  SizeU GetSize() const override { return mSize; }
  UInt32 GetUseFlags() const override { return mUseFlags; }
  bool IsDataCompressed() const override { return true; }
  bool Decode(Render::ImageData* dest, Render::LineWriter writer, void* arg) override;

 private:
  explicit SwfLosslessImage(Render::ImageUpdateNotifier* notifier) : Render::ImageBase(notifier) {}

  ZlibState* mpZlib = nullptr;  // held
  UInt8* mpBytes = nullptr;     // in the image's heap
  UPInt mLength = 0;
  SizeU mSize;
  UInt32 mFormat = 0;
  UInt32 mKind = 0;
  UInt32 mColorCount = 0;
  UInt32 mUseFlags = 0;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_SWFBITMAPIMAGES_H
