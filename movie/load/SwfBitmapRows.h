// Row plumbing shared by the SWF bitmap decoders: the output that
// converts each produced row to the destination image's format and stores
// it through the line writer, scratch memory from the global heap, and the
// three-row window that runs the un-premultiply filter one row behind the
// rows it is fed. One decode's objects; the thread of that decode.
#ifndef AMBREL_MOVIE_LOAD_SWFBITMAPROWS_H
#define AMBREL_MOVIE_LOAD_SWFBITMAPROWS_H

#include "movie/load/SwfBitmapImages.h"
#include "render/image/ScanlineBuffer.h"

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

// Stores rows of the produced format into the first plane of dest
// through a scan-line buffer that converts them to dest's format. Usable
// only when dest has a plane of at least the image's size and the
// conversion exists.
class SwfBitmapRowOutput {
 public:
  SwfBitmapRowOutput(UInt32 producedFormat, SizeU size, Render::ImageData* dest, Render::LineWriter writer,
                     void* arg)
      : mpWriter(writer ? writer : Render::CopyLine), mpArg(arg) {
    if (!dest || !dest->RawPlaneCount || !dest->pPlanes) return;
    mPlane = dest->pPlanes[0];
    if (!mPlane.pData || mPlane.Width < size.Width || mPlane.Height < size.Height) return;
    if (!mLine.Init(producedFormat, size.Width, dest->Format, mStack, sizeof mStack)) return;
    mUsable = mLine.GetStoredLineSize() <= mPlane.Pitch;
  }

  bool IsUsable() const { return mUsable; }
  // Where the next row is produced: GetSourceLineSize bytes.
  UInt8* GetLine() const { return mLine.GetLine(); }

  // Stores the row at GetLine as row y.
  bool WriteRow(UInt32 y) {
    if (!mUsable || y >= mPlane.Height) return false;
    mLine.Flush(mPlane.GetRow(y), nullptr, mpWriter, mpArg);
    return true;
  }

 private:
  SwfBitmapRowOutput(const SwfBitmapRowOutput&) = delete;
  SwfBitmapRowOutput& operator=(const SwfBitmapRowOutput&) = delete;

  Render::LineWriter mpWriter;
  void* mpArg;
  Render::ImagePlane mPlane;
  Render::ScanlineBuffer mLine;
  bool mUsable = false;
  UInt8 mStack[Render::ScanlineBuffer::kStackBytes];
};

// The three-row window of the un-premultiply filter. Each window row has
// width + 2 RGBA pixels whose end pixels stay zero; a zero row stands above
// the first row and below the last.
class SwfBitmapFilterRows {
 public:
  // inputBytes: room for one row of the decoder's raw input.
  SwfBitmapFilterRows(UInt32 width, UPInt inputBytes) : mWidth(width), mInputBytes(inputBytes) {
    mRowBytes = (UPInt(width) + 2) * 4;
    // Window rows, the zero row, the input row.
    UInt8* p = mScratch.Alloc(mRowBytes * 4 + inputBytes);
    if (!p) return;
    for (int i = 0; i < 3; ++i) mpWindow[i] = p + mRowBytes * UPInt(i);
    mpZero = p + mRowBytes * 3;
    mpInput = mpZero + mRowBytes;
  }

  bool IsUsable() const { return mpZero != nullptr; }

  // Calls fill(pixels, input) for each of height rows: pixels is the row's
  // width RGBA pixels (inside the window row), input room for inputBytes of
  // raw data; a false answer ends the decode. Each filtered row goes to out
  // (whose produced format is RGBA) one round later.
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
      UnpremultiplyRow(previous, mpWindow[(i - 1) % 3], row, mWidth, out->GetLine());
      if (!out->WriteRow(i - 1)) return false;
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
  UInt8* mpInput = nullptr;
  SwfBitmapScratch mScratch;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_SWFBITMAPROWS_H
