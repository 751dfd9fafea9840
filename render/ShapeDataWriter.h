// Packed path data: vector paths the program builds itself (image
// rectangles, focus rectangles, drawable-image shapes), written here and
// read back through ShapeDataBase. Records, each a type byte and
// its payload:
//
//   0 shape marker   (once, before the first path header)
//   1 path header    varuint fill 0, fill 1, line (1-based, 0 = none)
//   2 move x y       3 line x y       4 quad cx cy ax ay
//   5 cubic c1x c1y c2x c2y ax ay     6 end of path    7 end of data
//
// Coordinates are absolute little-endian floats (twips), unaligned. A
// varuint's first byte holds the count n (0-3) of further bytes in its low
// two bits; value = b0 >> 2 | b1 << 6 | b2 << 14 | b3 << 22 (30 bits).
// One thread writes; once ended, any number may read, each with its own
// cursor (ShapePosInfo::Pos, a byte offset).
#ifndef AMBREL_RENDER_SHAPEDATAWRITER_H
#define AMBREL_RENDER_SHAPEDATAWRITER_H

#include "kernel/Array.h"
#include "render/ShapeData.h"

namespace Ambrel {
namespace Render {

// The byte buffer of packed path data, in the heap that owns the buffer
// record. Growing past the capacity reserves needed + needed / 4 rounded up
// to a multiple of 4; a capacity of 0 frees the memory.
struct PathDataArray {
  UInt8* pData = nullptr;
  UInt32 Length = 0;
  UInt32 Capacity = 0;

  PathDataArray() {}
  ~PathDataArray() {
    Length = 0;
    Reserve(0);
  }
  PathDataArray(const PathDataArray&) = delete;
  PathDataArray& operator=(const PathDataArray&) = delete;

  // Sets the capacity to n (rounded up to a multiple of 4, never below the
  // length). false when out of memory; the data stays.
  bool Reserve(UInt32 n);
  // Makes room for extra more bytes; false when out of memory or past
  // kMaxLength.
  bool Grow(UInt32 extra);

  static constexpr UInt32 kMaxLength = 0x7FFFFFF0u;
};

class ShapeDataWriter : public ShapeDataBase {
 public:
  enum : UInt32 {
    kState_Empty = 0,
    kState_Marker = 1,
    kState_PathHeader = 2,
    kState_Moved = 3,
    kState_Edge = 4,
    kState_PathEnded = 5,
    kState_Ended = 6,
  };
  enum : UInt8 {
    kRecord_ShapeMarker = 0,
    kRecord_PathHeader = 1,
    kRecord_Move = 2,
    kRecord_Line = 3,
    kRecord_Quad = 4,
    kRecord_Cubic = 5,
    kRecord_EndPath = 6,
    kRecord_EndData = 7,
  };

  ShapeDataWriter() : mpBuffer(&mBuffer) {}
  ~ShapeDataWriter() override;

  // Writing. Each record is written whole or not at all: false means out
  // of memory (nothing written, state unchanged) or, for the path records,
  // that the data already ended.
  //
  // The first call writes the shape marker; then the path header. It does
  // not end an open path: callers end each path first.
  bool StartPath(UInt32 fill0, UInt32 fill1, UInt32 line);
  // Writes the shape marker that begins a new shape layer (the first
  // StartPath writes one itself); paths are ended first. false when out of
  // memory, when the data ended or when a path is open.
  bool StartLayer();
  // Needs a path header; the start and current point become (x, y).
  bool MoveTo(float x, float y);
  // Edges need a path header; right after one they first move to the
  // current point.
  bool LineTo(float x, float y);
  bool QuadTo(float cx, float cy, float ax, float ay);
  bool CubicTo(float c1x, float c1y, float c2x, float c2y, float ax, float ay);
  // Ends the open path (nothing when none is open).
  bool EndPath();
  // LineTo the start point when the current point differs, then EndPath.
  bool ClosePath();
  // Ends the open path unless it ended, then the data; nothing when
  // nothing was written or the data already ended.
  bool EndShape();

  // Replaces the bytes by a copy of data (packed path data made elsewhere)
  // and ends the data. false when out of memory or too long (nothing
  // changed).
  bool AssignData(const UInt8* data, UInt32 size);

  // Styles, indexed from 1 by the path headers. false when out of memory.
  bool AddFillStyle(const FillStyle& style) { return mFillStyles.PushBack(style); }
  bool AddLineStyle(const LineStyle& style) { return mLineStyles.PushBack(style); }

  UInt32 GetState() const { return mState; }
  const UInt8* GetData() const { return mpBuffer->pData; }
  UInt32 GetDataSize() const { return mpBuffer->Length; }
  UInt32 GetDataCapacity() const { return mpBuffer->Capacity; }
  PointF GetStartPoint() const { return PointF(mStartX, mStartY); }
  PointF GetCurrentPoint() const { return PointF(mCurX, mCurY); }

  // Shortest variable-length form of value (bits above 30 dropped) into
  // out (4 bytes of room); answers the byte count.
  static UInt32 EncodeVarUInt(UInt32 value, UInt8* out);
  // The variable-length integer at *at of data (length bytes): the low 2
  // bits of the first byte count the further bytes, and a signed one
  // extends its top bit. false, with *at unchanged, when the data ends
  // first. Drawings' path data shares the form.
  static bool ReadVarInt(const UInt8* data, UInt32 length, UInt32* at, bool isSigned, UInt32* out);

  // Reading. A record cut short by the end of the data answers the end
  // (cursor moved to the length); a stray record type ends the path or the
  // shape without being consumed.
  UInt32 GetFillStyleCount() const override { return UInt32(mFillStyles.GetSize()); }
  UInt32 GetLineStyleCount() const override { return UInt32(mLineStyles.GetSize()); }
  void GetFillStyle(UInt32 index, FillStyle* out) const override;
  void GetLineStyle(UInt32 index, LineStyle* out) const override;
  UInt32 GetStartingPos() const override { return mStartingPos; }
  UInt32 ReadPathInfo(ShapePosInfo* pos, float* startXY, UInt32* styles) const override;
  UInt32 ReadEdge(ShapePosInfo* pos, float* coords) const override;

 private:
  // Appends the type byte and count coordinates as one record.
  bool WriteRecord(UInt8 type, const float* coords, UInt32 count);
  bool BeginEdge();

  UInt32 mState = kState_Empty;
  ArrayLH<FillStyle> mFillStyles;
  ArrayLH<LineStyle> mLineStyles;
  PathDataArray* mpBuffer;
  UInt32 mStartingPos = 0;
  float mStartX = 0, mStartY = 0;
  float mCurX = 0, mCurY = 0;
  PathDataArray mBuffer;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_SHAPEDATAWRITER_H
