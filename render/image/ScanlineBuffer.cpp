/*
 * Holds one scan line, converts it if the formats differ and passes it to a writer. Init must
 * succeed first; the decoder then fills the line and calls Flush once per row.
 */
#include "render/image/ScanlineBuffer.h"

namespace Ambrel {
namespace Render {

bool ScanlineBuffer::Init(UInt32 sourceFormat, UInt32 width, UInt32 destFormat, void* buffer,
                          UPInt bufferSize) {
  // Releasing first leaves mpLine null on every false return below.
  Release();
  if (!destFormat) destFormat = sourceFormat;
  mSourceFormat = sourceFormat;
  mDestFormat = destFormat;
  mWidth = width;
  mDestLineSize = 0;
  mpConvert = nullptr;
  UInt32 sourceBits = ImageFormat::GetBitsPerPixel(sourceFormat);
  UInt32 destBits = ImageFormat::GetBitsPerPixel(destFormat);
  if (!sourceBits || !destBits || width == 0 || width > ImageFormat::kMaxImageDimension)
    return false;
  mSourceLineSize = UPInt(width) * sourceBits / 8;
  if (sourceFormat != destFormat) {
    mpConvert = GetPixelConverter(sourceFormat, destFormat);
    if (!mpConvert) return false;
    mDestLineSize = UPInt(width) * destBits / 8;
  }
  // The converted line starts on an 8-byte boundary after the source line.
  UPInt sourceRounded = (mSourceLineSize + 8) & ~UPInt(7);
  // For 100 pixels from 24 to 32 bits, the 300-byte source rounds to 304 and 400 more make 704,
  // which fits kStackBytes.
  UPInt needed = sourceRounded + mDestLineSize;
  UInt8* memory;
  if (needed > bufferSize || !buffer) {
    memory = static_cast<UInt8*>(Memory::Alloc(needed));
    if (!memory) return false;
    mOwned = true;
  } else {
    memory = static_cast<UInt8*>(buffer);
  }
  mpLine = memory;
  mpConvertedLine = mpConvert ? memory + sourceRounded : nullptr;
  return true;
}

void ScanlineBuffer::Flush(void* destRow, const Palette* palette, LineWriter writer, void* arg) {
  AMB_ASSERT(mpLine);
  if (!mpConvert) {
    writer(destRow, mpLine, mSourceLineSize, palette, arg);
    return;
  }
  mpConvert(mpConvertedLine, mpLine, mSourceLineSize, palette, nullptr);
  // The palette was used up by the conversion, so the writer gets none.
  writer(destRow, mpConvertedLine, mDestLineSize, nullptr, arg);
}

void ScanlineBuffer::Release() {
  // Caller memory is only forgotten, never freed.
  if (mOwned) Memory::Free(mpLine);
  mOwned = false;
  mpLine = nullptr;
  mpConvertedLine = nullptr;
}

}  // namespace Render
}  // namespace Ambrel
