#include "render/ShapeDataWriter.h"

#include <cstring>

namespace Ambrel {
namespace Render {

// ShapeDataWriter - Byte buffer

bool PathDataArray::Reserve(UInt32 n) {
  if (n < Length) n = Length;
  UInt64 cap = (UInt64(n) + 3) & ~UInt64(3);
  if (cap == Capacity) return true;
  if (cap == 0) {
    Memory::Free(pData);
    pData = nullptr;
    Capacity = 0;
    return true;
  }
  if (cap > 0xFFFFFFFCu) return false;
  // A first block goes to the heap that owns this record; Realloc keeps
  // later ones in the heap of the block.
  void* p = pData ? Memory::Realloc(pData, UPInt(cap)) : Memory::HeapOrGlobal(this)->Alloc(UPInt(cap));
  if (!p) return false;
  pData = static_cast<UInt8*>(p);
  Capacity = UInt32(cap);
  return true;
}

bool PathDataArray::Grow(UInt32 extra) {
  UInt64 needed = UInt64(Length) + extra;
  if (needed > kMaxLength) return false;
  if (needed <= Capacity) return true;
  return Reserve(UInt32(needed + needed / 4));
}

// ShapeDataWriter - Writing

namespace {

void PutFloat(UInt8* p, float v) {
  UInt32 bits;
  std::memcpy(&bits, &v, 4);
  p[0] = UInt8(bits);
  p[1] = UInt8(bits >> 8);
  p[2] = UInt8(bits >> 16);
  p[3] = UInt8(bits >> 24);
}

inline void GetFloats(const UInt8* p, float* out, UInt32 count) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(out, p, 4 * count);
#else
  for (UInt32 i = 0; i < count; ++i, p += 4) {
    UInt32 bits = UInt32(p[0]) | UInt32(p[1]) << 8 | UInt32(p[2]) << 16 | UInt32(p[3]) << 24;
    std::memcpy(out + i, &bits, 4);
  }
#endif
}

}  // namespace

ShapeDataWriter::~ShapeDataWriter() {
  // The style arrays release their fill references as they go.
  mFillStyles.Clear();
  mLineStyles.Clear();
}

bool ShapeDataWriter::ReadVarInt(const UInt8* data, UInt32 length, UInt32* at, bool isSigned, UInt32* out) {
  if (*at >= length) return false;
  const UInt32 extra = data[*at] & 3;
  if (length - *at < 1 + extra) return false;
  UInt32 v = UInt32(data[*at]) >> 2;
  for (UInt32 i = 1; i <= extra; ++i) v |= UInt32(data[*at + i]) << (8 * i - 2);
  const UInt32 bits = 6 + 8 * extra;
  if (isSigned && (v >> (bits - 1)) & 1) v |= ~0u << bits;
  *at += 1 + extra;
  *out = v;
  return true;
}

UInt32 ShapeDataWriter::EncodeVarUInt(UInt32 value, UInt8* out) {
  value &= 0x3FFFFFFFu;
  UInt32 extra = value < 0x40u ? 0 : value < 0x4000u ? 1 : value < 0x400000u ? 2 : 3;
  out[0] = UInt8((value << 2) | extra);
  for (UInt32 i = 1; i <= extra; ++i) out[i] = UInt8(value >> (8 * i - 2));
  return extra + 1;
}

bool ShapeDataWriter::WriteRecord(UInt8 type, const float* coords, UInt32 count) {
  if (!mpBuffer->Grow(1 + 4 * count)) return false;
  UInt8* p = mpBuffer->pData + mpBuffer->Length;
  *p++ = type;
  for (UInt32 i = 0; i < count; ++i, p += 4) PutFloat(p, coords[i]);
  mpBuffer->Length += 1 + 4 * count;
  return true;
}

bool ShapeDataWriter::StartPath(UInt32 fill0, UInt32 fill1, UInt32 line) {
  if (mState == kState_Ended) return false;
  UInt8 bytes[2 + 3 * 4];
  UInt32 n = 0;
  if (mState == kState_Empty) bytes[n++] = kRecord_ShapeMarker;
  bytes[n++] = kRecord_PathHeader;
  n += EncodeVarUInt(fill0, bytes + n);
  n += EncodeVarUInt(fill1, bytes + n);
  n += EncodeVarUInt(line, bytes + n);
  if (!mpBuffer->Grow(n)) return false;
  std::memcpy(mpBuffer->pData + mpBuffer->Length, bytes, n);
  mpBuffer->Length += n;
  mState = kState_PathHeader;
  return true;
}

bool ShapeDataWriter::StartLayer() {
  if (mState == kState_Ended || (mState >= kState_PathHeader && mState <= kState_Edge)) return false;
  if (!WriteRecord(kRecord_ShapeMarker, nullptr, 0)) return false;
  mState = kState_Marker;
  return true;
}

bool ShapeDataWriter::MoveTo(float x, float y) {
  if (mState < kState_PathHeader || mState > kState_Edge) return false;
  const float c[2] = {x, y};
  if (!WriteRecord(kRecord_Move, c, 2)) return false;
  mStartX = mCurX = x;
  mStartY = mCurY = y;
  mState = kState_Moved;
  return true;
}

// A header straight followed by an edge would leave the path without a
// start point: it starts where the last path ended.
bool ShapeDataWriter::BeginEdge() {
  if (mState < kState_PathHeader || mState > kState_Edge) return false;
  return mState != kState_PathHeader || MoveTo(mCurX, mCurY);
}

bool ShapeDataWriter::LineTo(float x, float y) {
  if (!BeginEdge()) return false;
  const float c[2] = {x, y};
  if (!WriteRecord(kRecord_Line, c, 2)) return false;
  mCurX = x;
  mCurY = y;
  mState = kState_Edge;
  return true;
}

bool ShapeDataWriter::QuadTo(float cx, float cy, float ax, float ay) {
  if (!BeginEdge()) return false;
  const float c[4] = {cx, cy, ax, ay};
  if (!WriteRecord(kRecord_Quad, c, 4)) return false;
  mCurX = ax;
  mCurY = ay;
  mState = kState_Edge;
  return true;
}

bool ShapeDataWriter::CubicTo(float c1x, float c1y, float c2x, float c2y, float ax, float ay) {
  if (!BeginEdge()) return false;
  const float c[6] = {c1x, c1y, c2x, c2y, ax, ay};
  if (!WriteRecord(kRecord_Cubic, c, 6)) return false;
  mCurX = ax;
  mCurY = ay;
  mState = kState_Edge;
  return true;
}

bool ShapeDataWriter::EndPath() {
  // A second end would read as a corrupt path header.
  if (mState < kState_PathHeader || mState > kState_Edge) return true;
  if (!WriteRecord(kRecord_EndPath, nullptr, 0)) return false;
  mState = kState_PathEnded;
  return true;
}

bool ShapeDataWriter::ClosePath() {
  if (mState >= kState_Moved && mState <= kState_Edge && (mCurX != mStartX || mCurY != mStartY) &&
      !LineTo(mStartX, mStartY))
    return false;
  return EndPath();
}

bool ShapeDataWriter::EndShape() {
  if (mState == kState_Empty || mState == kState_Ended) return true;
  UInt8 bytes[2];
  UInt32 n = 0;
  if (mState != kState_PathEnded) bytes[n++] = kRecord_EndPath;
  bytes[n++] = kRecord_EndData;
  if (!mpBuffer->Grow(n)) return false;
  std::memcpy(mpBuffer->pData + mpBuffer->Length, bytes, n);
  mpBuffer->Length += n;
  mState = kState_Ended;
  return true;
}

bool ShapeDataWriter::AssignData(const UInt8* data, UInt32 size) {
  if (size > PathDataArray::kMaxLength) return false;
  if (size > mpBuffer->Capacity && !mpBuffer->Reserve(size)) return false;
  if (size) std::memcpy(mpBuffer->pData, data, size);
  mpBuffer->Length = size;
  mState = kState_Ended;
  return true;
}

// ShapeDataWriter - Reading

void ShapeDataWriter::GetFillStyle(UInt32 index, FillStyle* out) const {
  if (index >= 1 && index <= mFillStyles.GetSize())
    *out = mFillStyles[index - 1];
  else
    *out = FillStyle();
}

void ShapeDataWriter::GetLineStyle(UInt32 index, LineStyle* out) const {
  if (index >= 1 && index <= mLineStyles.GetSize())
    *out = mLineStyles[index - 1];
  else
    *out = LineStyle();
}

namespace {

// Bounds-checked cursor over the data; a read past the end fails.
struct ByteReader {
  const UInt8* pData;
  UInt32 Length;
  UInt32 Pos;

  bool Has(UInt32 n) const { return Pos <= Length && Length - Pos >= n; }
  bool ReadVarUInt(UInt32* out) { return ShapeDataWriter::ReadVarInt(pData, Length, &Pos, false, out); }
  bool ReadFloats(float* out, UInt32 count) {
    if (!Has(4 * count)) return false;
    GetFloats(pData + Pos, out, count);
    Pos += 4 * count;
    return true;
  }
};

}  // namespace

UInt32 ShapeDataWriter::ReadPathInfo(ShapePosInfo* pos, float* startXY, UInt32* styles) const {
  ByteReader r = {mpBuffer->pData, mpBuffer->Length, pos->Pos};
  if (!r.Has(1)) return kPath_End;
  UInt8 type = r.pData[r.Pos];
  if (type == kRecord_EndData) {
    pos->Pos = r.Pos + 1;
    return kPath_End;
  }
  UInt32 answer = kPath_Path;
  if (type == kRecord_ShapeMarker) {
    ++r.Pos;
    answer = kPath_NewShape;
  }
  bool isHeader = r.Has(1) && r.pData[r.Pos] == kRecord_PathHeader;
  if (isHeader) ++r.Pos;
  if (!isHeader || !r.ReadVarUInt(&styles[0]) || !r.ReadVarUInt(&styles[1]) || !r.ReadVarUInt(&styles[2])) {
    // Not a path: the rest cannot be read.
    pos->Pos = r.Length;
    return kPath_End;
  }
  startXY[0] = startXY[1] = 0;
  // A path ended right after its header has no move: an empty path at the
  // origin. Data cut after the header is not a path.
  if (!r.Has(1)) {
    pos->Pos = r.Length;
    return kPath_End;
  }
  if (r.pData[r.Pos] == kRecord_Move) {
    ++r.Pos;
    if (!r.ReadFloats(startXY, 2)) {
      pos->Pos = r.Length;
      return kPath_End;
    }
  }
  pos->Pos = r.Pos;
  return answer;
}

UInt32 ShapeDataWriter::ReadEdge(ShapePosInfo* pos, float* coords) const {
  // Per record type: the answer and its coordinate count; a header or the
  // end of data where the path should end ends the path without being
  // consumed, so that ReadPathInfo takes it. A move inside a path joins it
  // as a line.
  static const UInt8 kAnswer[8] = {0, 0, kEdge_Line, kEdge_Line,
                                   kEdge_Quad, kEdge_Cubic, 0, 0};
  const UInt8* data = mpBuffer->pData;
  UInt32 length = mpBuffer->Length, at = pos->Pos;
  if (at >= length) return kEdge_End;
  UInt8 type = data[at];
  if (type == kRecord_EndPath) {
    pos->Pos = at + 1;
    return kEdge_End;
  }
  UInt32 answer = type < 8 ? kAnswer[type] : 0;
  if (!answer) return kEdge_End;
  UInt32 count = answer * 2;
  if (length - at - 1 < 4 * count) {
    pos->Pos = length;
    return kEdge_End;
  }
  // Constant sizes let the copies inline.
  if (answer == kEdge_Line)
    GetFloats(data + at + 1, coords, 2);
  else if (answer == kEdge_Quad)
    GetFloats(data + at + 1, coords, 4);
  else
    GetFloats(data + at + 1, coords, 6);
  pos->Pos = at + 1 + 4 * count;
  return answer;
}

}  // namespace Render
}  // namespace Ambrel
