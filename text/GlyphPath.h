// Glyph path records: the byte stream in which glyph outlines travel from a
// face to the glyph cache. A stream is paths, then the end of the shape:
//
//   path header  UInt15 1 (2 starts a new layer), three style indices as
//                variable unsigned ints (glyphs: 1, 0, 0), SInt30 x, SInt30 y
//   edges        kind in bits 0-3, then two's-complement fields LSB first
//                0/1 hline dx 12/28   2/3 vline dy 12/28
//                4-7 line dx dy 6/10/14/30
//                8-14 curve cdx cdy adx ady 5/7/9/11/13/15/31
//                (control and end both measured from the curve's start)
//   0x0F         end of path
//   0x00         end of shape (UInt15 0)
//
// UInt15: v < 128 as v << 1, else (v << 1 | 1) and v >> 7. SInt30: bits
// 0-1 of the first byte count k further bytes, the value is 6 + 8k bits of
// two's complement, least significant first. Coordinates are integers in
// the writer's units (callers multiply by GetMultiplier first). A writer
// is a small value over a byte array that the caller owns; one thread
// writes, any number read.
#ifndef AMBREL_TEXT_GLYPHPATH_H
#define AMBREL_TEXT_GLYPHPATH_H

#include "kernel/Array.h"

namespace Ambrel {
namespace Vyx {

// Two's-complement bit fields after a 4-bit kind, least significant bit
// first (the layout both glyph record formats use).
namespace GlyphBits {
// Writes kind and count fields of width bits into out (room for 17 bytes);
// answers the byte count. Values are cut to width bits.
UInt32 Pack(UInt32 kind, const SInt32* fields, UInt32 count, UInt32 width, UInt8* out);
// Reads count fields of width bits after the kind nibble of bytes (which
// hold at least (4 + count * width + 7) / 8 bytes), sign-extended.
void Unpack(const UInt8* bytes, UInt32 count, UInt32 width, SInt32* fieldsOut);
}  // namespace GlyphBits

class GlyphPathWriter {
 public:
  enum : UInt8 { kEndPath = 0x0F };

  // records gets every write appended; multiplier is what callers scale
  // coordinates by before they write them.
  explicit GlyphPathWriter(ArrayLH<UInt8>* records, float multiplier = 1.0f)
      : mpRecords(records), mMultiplier(multiplier) {}

  float GetMultiplier() const { return mMultiplier; }
  ArrayLH<UInt8>* GetRecords() const { return mpRecords; }
  bool IsEmpty() const { return mpRecords->IsEmpty(); }
  // Empties the records (keeping their storage) and the failure flag.
  void Clear() {
    mpRecords->Truncate(0);
    mFailed = false;
  }
  // Sticky: a write ran out of memory (the records are then incomplete).
  bool HasFailed() const { return mFailed; }

  void WriteUInt15(UInt32 value);
  void WriteSInt30(SInt32 value);
  // A variable-length unsigned (style indices).
  void WriteUInt(UInt32 value);
  void WriteHLine(SInt32 dx);
  void WriteVLine(SInt32 dy);
  void WriteLine(SInt32 dx, SInt32 dy);
  void WriteCurve(SInt32 cdx, SInt32 cdy, SInt32 adx, SInt32 ady);
  // A path header with the glyph styles 1, 0, 0 and its start point.
  void StartPath(SInt32 x, SInt32 y);
  void EndPath() { Append(kEndPath); }
  void EndShape() { WriteUInt15(0); }
  // The shortest of horizontal, vertical or general line by the deltas.
  void WriteAnyLine(SInt32 dx, SInt32 dy) {
    if (dy == 0) {
      WriteHLine(dx);
    } else if (dx == 0) {
      WriteVLine(dy);
    } else {
      WriteLine(dx, dy);
    }
  }

 private:
  void Append(UInt8 byte) { Append(&byte, 1); }
  void Append(const UInt8* bytes, UInt32 count) {
    if (!mpRecords->Append(bytes, count)) mFailed = true;
  }

  ArrayLH<UInt8>* mpRecords;
  float mMultiplier;
  bool mFailed = false;
};

// Reads glyph path records back, bounds-checked: a record cut short or of
// an unknown form ends the walk and sets the error flag.
class GlyphPathReader {
 public:
  enum : UInt32 { kPath_End = 0, kPath_Path = 1, kPath_NewLayer = 2 };
  enum : UInt32 { kEdge_End = 0, kEdge_Line = 1, kEdge_Curve = 2 };

  GlyphPathReader(const UInt8* data, UInt32 size) : mpData(data), mSize(size) {}

  // The next path's header value (kPath_*); styles get the three style
  // indices and the start point becomes the current point.
  UInt32 ReadPath(UInt32* stylesOut, SInt32* startXYOut);
  // The next edge of the path (kEdge_*): coords gets the absolute end point,
  // or the control and end points of a curve.
  UInt32 ReadEdge(SInt32* coordsOut);
  bool HasError() const { return mError; }
  UInt32 GetPosition() const { return mPos; }
  SInt32 GetX() const { return mX; }
  SInt32 GetY() const { return mY; }
  // Resumes a walk at byte pos with current point (x, y), as GetPosition,
  // GetX and GetY gave them.
  void Seek(UInt32 pos, SInt32 x, SInt32 y) {
    mPos = pos < mSize ? pos : mSize;
    mX = x;
    mY = y;
  }

 private:
  UInt32 Fail() {
    mError = true;
    mPos = mSize;
    return 0;
  }

  const UInt8* mpData;
  UInt32 mSize;
  UInt32 mPos = 0;
  SInt32 mX = 0, mY = 0;
  bool mError = false;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_GLYPHPATH_H
