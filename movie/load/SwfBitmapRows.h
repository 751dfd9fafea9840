// Row plumbing shared by the SWF bitmap decoders: the output that
// converts each produced row to the destination image's format and stores
// it through the line writer, scratch memory from the global heap, and the
// three-row window that runs the un-premultiply filter one row behind the
// rows it is fed. One decode's objects; the thread of that decode.
#ifndef AMBREL_MOVIE_LOAD_SWFBITMAPROWS_H
#define AMBREL_MOVIE_LOAD_SWFBITMAPROWS_H

#include "movie/load/SwfBitmapImages.h"
#include "render/PixelConverter.h"

#include <cstring>

namespace Ambrel {
namespace Vyx {

// Global-heap memory released with the object.
class SwfBitmapScratch {
 public:
  SwfBitmapScratch() {}
  ~SwfBitmapScratch() { Memory::Free(mpBlock); }
  // size zeroed bytes, or null when out of memory; one block per object.
  UInt8* Alloc(UPInt size) {
    AMB_ASSERT(!mpBlock);
    mpBlock = static_cast<UInt8*>(Memory::Alloc(size ? size : 1));
    if (mpBlock) std::memset(mpBlock, 0, size);
    return mpBlock;
  }

 private:
  SwfBitmapScratch(const SwfBitmapScratch&) = delete;
  SwfBitmapScratch& operator=(const SwfBitmapScratch&) = delete;
  UInt8* mpBlock = nullptr;
};

// Stores rows of the produced format into the first plane of dest. Usable
// only when dest has a plane of at least the image's size and a conversion
// from the produced format to dest's format exists.
class SwfBitmapRowOutput {
 public:
  SwfBitmapRowOutput(UInt32 producedFormat, SizeU size, Render::ImageData* dest, Render::LineWriter writer,
                     void* arg)
      : mWidth(size.Width), mpWriter(writer ? writer : Render::CopyLine), mpArg(arg) {
    if (!dest || !dest->RawPlaneCount || !dest->pPlanes) return;
    mPlane = dest->pPlanes[0];
    if (!mPlane.pData || mPlane.Width < size.Width || mPlane.Height < size.Height) return;
    const UInt32 destFormat = dest->Format ? dest->Format : producedFormat;
    mConvert = Render::GetPixelConverter(producedFormat, destFormat);
    if (!mConvert) return;
    mProducedBytes = UPInt(mWidth) * Render::ImageFormat::GetBitsPerPixel(producedFormat) / 8;
    mDestBytes = UPInt(mWidth) * Render::ImageFormat::GetBitsPerPixel(destFormat) / 8;
    mSame = destFormat == producedFormat;
    if (!mDestBytes || mDestBytes > mPlane.Pitch) return;
    if (!mSame && !(mpConverted = mScratch.Alloc(mDestBytes))) return;
    mUsable = true;
  }

  bool IsUsable() const { return mUsable; }

  // Row y of the produced format.
  bool WriteRow(UInt32 y, const UInt8* row) {
    if (!mUsable || y >= mPlane.Height) return false;
    const UInt8* line = row;
    if (!mSame) {
      mConvert(mpConverted, row, mProducedBytes, nullptr, nullptr);
      line = mpConverted;
    }
    mpWriter(mPlane.GetRow(y), line, mDestBytes, nullptr, mpArg);
    return true;
  }

 private:
  UInt32 mWidth;
  Render::LineWriter mpWriter;
  void* mpArg;
  Render::ImagePlane mPlane;
  Render::PixelConverter mConvert = nullptr;
  UPInt mProducedBytes = 0, mDestBytes = 0;
  bool mSame = true;
  bool mUsable = false;
  UInt8* mpConverted = nullptr;
  SwfBitmapScratch mScratch;
};

// The three-row window of the un-premultiply filter. Each window row has
// width + 2 RGBA pixels whose end pixels stay zero; a zero row stands above
// the first row and below the last.
class SwfBitmapFilterRows {
 public:
  // inputBytes: room for one row of the decoder's raw input.
  SwfBitmapFilterRows(UInt32 width, UPInt inputBytes) : mWidth(width), mInputBytes(inputBytes) {
    mRowBytes = (UPInt(width) + 2) * 4;
    // Window rows, the zero row, the output row, the input row.
    UInt8* p = mScratch.Alloc(mRowBytes * 4 + UPInt(width) * 4 + inputBytes);
    if (!p) return;
    for (int i = 0; i < 3; ++i) mpWindow[i] = p + mRowBytes * UPInt(i);
    mpZero = p + mRowBytes * 3;
    mpOut = mpZero + mRowBytes;
    mpInput = mpOut + UPInt(width) * 4;
  }

  bool IsUsable() const { return mpZero != nullptr; }

  // Calls fill(pixels, input) for each of height rows: pixels is the row's
  // width RGBA pixels (inside the window row), input room for inputBytes of
  // raw data; a false answer ends the decode. Each filtered row goes to out
  // as RGBA one round later.
  template <typename Fill>
  bool Run(UInt32 height, SwfBitmapRowOutput* out, Fill fill) {
    if (!IsUsable()) return false;
    for (UInt32 i = 0; i <= height; ++i) {
      UInt8* row = mpWindow[i % 3];
      if (i < height) {
        std::memset(row, 0, 4);
        std::memset(row + mRowBytes - 4, 0, 4);
        if (!fill(row + 4, mpInput)) return false;
      } else {
        std::memset(row, 0, mRowBytes);
      }
      if (i == 0) continue;
      const UInt8* previous = i >= 2 ? mpWindow[(i - 2) % 3] : mpZero;
      UnpremultiplyRow(previous, mpWindow[(i - 1) % 3], row, mWidth, mpOut);
      if (!out->WriteRow(i - 1, mpOut)) return false;
    }
    return true;
  }

 private:
  SwfBitmapFilterRows(const SwfBitmapFilterRows&) = delete;
  SwfBitmapFilterRows& operator=(const SwfBitmapFilterRows&) = delete;

  UInt32 mWidth;
  UPInt mInputBytes;
  UPInt mRowBytes = 0;
  UInt8* mpWindow[3] = {nullptr, nullptr, nullptr};
  UInt8* mpZero = nullptr;
  UInt8* mpOut = nullptr;
  UInt8* mpInput = nullptr;
  SwfBitmapScratch mScratch;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_SWFBITMAPROWS_H
