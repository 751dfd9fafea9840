// A decoder's buffer for one scan line, with the pixel conversion from the
// format the decoder produces to the format of the destination image.
//
// The buffer uses the caller's memory (decoders pass kStackBytes on the
// stack) unless the line and its converted copy need more, in which case
// it allocates from the global heap and frees on Release or destruction.
// One decoder, one thread.
#ifndef AMBREL_RENDER_IMAGE_SCANLINEBUFFER_H
#define AMBREL_RENDER_IMAGE_SCANLINEBUFFER_H

#include "render/PixelConverter.h"

namespace Ambrel {
namespace Render {

class ScanlineBuffer {
 public:
  static constexpr UPInt kStackBytes = 4096;

  ScanlineBuffer() {}
  ~ScanlineBuffer() { Release(); }

  // Lines of width pixels in sourceFormat, stored as destFormat (0 = the
  // same). false, leaving the buffer unusable, when no converter exists
  // for the pair, either format has no bits per pixel, or out of memory.
  bool Init(UInt32 sourceFormat, UInt32 width, UInt32 destFormat, void* buffer, UPInt bufferSize);
  bool IsUsable() const { return mpLine != nullptr; }

  // Where the decoder puts one line of GetSourceLineSize bytes.
  UInt8* GetLine() const { return mpLine; }
  UPInt GetSourceLineSize() const { return mSourceLineSize; }
  // Bytes of one stored line: the destination line size with a converter,
  // else the source line size.
  UPInt GetStoredLineSize() const { return mpConvert ? mDestLineSize : mSourceLineSize; }
  bool IsOwned() const { return mOwned; }

  // Converts the line (palette feeds palette-index sources) and hands it
  // to writer for destRow.
  void Flush(void* destRow, const Palette* palette, LineWriter writer, void* arg);
  // Frees owned memory; the buffer becomes unusable.
  void Release();

 private:
  ScanlineBuffer(const ScanlineBuffer&) = delete;
  ScanlineBuffer& operator=(const ScanlineBuffer&) = delete;

  UInt32 mSourceFormat = 0;
  UInt32 mDestFormat = 0;
  UInt32 mWidth = 0;
  UInt8* mpLine = nullptr;
  UInt8* mpConvertedLine = nullptr;  // null without converter
  UPInt mSourceLineSize = 0;
  UPInt mDestLineSize = 0;  // 0 when the formats are equal
  PixelConverter mpConvert = nullptr;  // null when the formats are equal
  bool mOwned = false;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_IMAGE_SCANLINEBUFFER_H
