/*
 * Turns move, line, curve and style calls into a compact byte stream and hands it to the render
 * tree as shape nodes. DrawingContext keeps the pen, current styles and state flags, and appends
 * to its DrawingShapeData: a path is a header with style indices and a start point, then edges as
 * deltas, then an end mark. FlushShape ends the stream, puts it in a node under the container and
 * starts new data with the current styles. Bounds and hit tests flush first, then ask the nodes.
 * The read methods decode the same layout, so writing and reading must change together.
 */
#include "movie/display/DrawingContext.h"

#include "kernel/MessageIds.h"
#include "kernel/MessageLog.h"
#include "movie/display/DisplayCommon.h"
#include "render/NodeRef.h"
#include "render/tess/Scale9Grid.h"
#include "render/tess/ShapeMeshProvider.h"

#include <cstring>

namespace Ambrel {
namespace Vyx {

namespace {

// Edge records: bits per value and value count by type (15 ends a path).
struct EdgeFormat {
  UInt8 Bits;
  UInt8 Count;
};
constexpr EdgeFormat kEdgeFormats[16] = {
    {12, 1}, {28, 1}, {12, 1}, {28, 1},                                  // horizontal, vertical
    {6, 2},  {10, 2}, {14, 2}, {30, 2},                                  // lines
    {5, 4},  {7, 4},  {9, 4},  {11, 4}, {13, 4}, {15, 4}, {31, 4}, {0, 0},  // curves, end
};

// Keeping coordinates within this limit bounds the difference of two of them by 2^29 - 2, which is
// what lets the widest line record hold any delta.
constexpr SInt32 kMaxWriterCoord = (1 << 28) - 1;
// The smallest normal float marks an unset fill start.
constexpr float kUnsetFillStart = 1.17549435e-38f;

// Size in bytes, rounded up, with the 4 type bits included. Type 4 takes 4 + 6 * 2 = 16 bits, so 2
// bytes; type 14 takes 4 + 31 * 4 = 128 bits, so 16 bytes, which is the size of the buffers in
// WriteLine and WriteCurve.
inline UInt32 EdgeRecordSize(UInt32 type) {
  return (4u + UInt32(kEdgeFormats[type].Bits) * kEdgeFormats[type].Count + 7u) / 8u;
}

// True if v fits a signed field of that many bits. For 6 bits the range is -32 to 31. The 64-bit
// half keeps the shift defined for wide fields.
inline bool Fits(SInt32 v, UInt32 bits) {
  const SInt64 half = SInt64(1) << (bits - 1);
  return v >= -half && v < half;
}

// Falls back to the global heap, so a drawing made without a context can still allocate its shape
// data and fills.
Heap* HeapOf(Render::Context* context) {
  Heap* heap = context ? context->GetHeap() : nullptr;
  return heap ? heap : Memory::GetGlobalHeap();
}

}  // namespace

// DrawingShapeData - writing

DrawingShapeData::~DrawingShapeData() {
  mFillStyles.Clear();
  mLineStyles.Clear();
}

// The low two bits of the first byte give the number of extra bytes, leaving 6, 14, 22 or 30 bits
// for the value; values beyond 30 bits are clamped. 100 needs one extra byte: the first is (100 <<
// 2 | 1) & 255 = 145 and the second 100 >> 6 = 1. Reading back gives 36 + 64 = 100. The caller
// provides room for 4 bytes.
UInt32 DrawingShapeData::EncodeVarSInt(SInt32 value, UInt8* out) {
  if (value > (1 << 29) - 1) value = (1 << 29) - 1;
  if (value < -(1 << 29)) value = -(1 << 29);
  const UInt32 extra = Fits(value, 6) ? 0 : Fits(value, 14) ? 1 : Fits(value, 22) ? 2 : 3;
  const UInt32 v = UInt32(value);
  out[0] = UInt8((v << 2) | extra);
  for (UInt32 i = 1; i <= extra; ++i) out[i] = UInt8(v >> (8 * i - 2));
  return extra + 1;
}

// Length moves only after the buffer has grown, so a failed append leaves the stream as it was.
// The writers build a whole record first and append it once, so no half record is left behind.
bool DrawingShapeData::Append(const UInt8* bytes, UInt32 count) {
  if (!mBuffer.Grow(count)) return false;
  std::memcpy(mBuffer.pData + mBuffer.Length, bytes, count);
  mBuffer.Length += count;
  return true;
}

// The low bit of the first byte tells whether a second byte follows. Type 200 gives 401 & 255 =
// 145, then 200 >> 7 = 1; ReadPathInfo gets 72 + 128 = 200 back.
bool DrawingShapeData::WriteRecordType(UInt32 type) {
  UInt8 bytes[2];
  if (type < 128) {
    bytes[0] = UInt8(type * 2);
    return Append(bytes, 1);
  }
  bytes[0] = UInt8(type * 2 + 1);
  bytes[1] = UInt8(type >> 7);
  return Append(bytes, 2);
}

bool DrawingShapeData::WritePathHeader(UInt32 type, UInt32 fill0, UInt32 fill1, UInt32 line, SInt32 x, SInt32 y) {
  // Two bytes for the type and up to four for each of the five values that follow.
  UInt8 bytes[2 + 5 * 4];
  UInt32 n = 0;
  if (type < 128) {
    bytes[n++] = UInt8(type * 2);
  } else {
    bytes[n++] = UInt8(type * 2 + 1);
    bytes[n++] = UInt8(type >> 7);
  }
  n += Render::ShapeDataWriter::EncodeVarUInt(fill0, bytes + n);
  n += Render::ShapeDataWriter::EncodeVarUInt(fill1, bytes + n);
  n += Render::ShapeDataWriter::EncodeVarUInt(line, bytes + n);
  n += EncodeVarSInt(x, bytes + n);
  n += EncodeVarSInt(y, bytes + n);
  return Append(bytes, n);
}

namespace {

// The record of type with its values packed from bit 4 of the first byte.
UInt32 PackEdge(UInt32 type, const SInt32* values, UInt8* out) {
  const UInt32 size = EdgeRecordSize(type);
  std::memset(out, 0, size);
  out[0] = UInt8(type);
  UInt32 bit = 4;
  for (UInt32 i = 0; i < kEdgeFormats[type].Count; ++i) {
    const UInt32 v = UInt32(values[i]);
    for (UInt32 b = 0; b < kEdgeFormats[type].Bits; ++b, ++bit)
      if ((v >> b) & 1) out[bit >> 3] |= UInt8(1u << (bit & 7));
  }
  return size;
}

void UnpackEdge(UInt32 type, const UInt8* in, SInt32* values) {
  const UInt32 bits = kEdgeFormats[type].Bits;
  UInt32 bit = 4;
  for (UInt32 i = 0; i < kEdgeFormats[type].Count; ++i) {
    UInt32 v = 0;
    for (UInt32 b = 0; b < bits; ++b, ++bit)
      if ((in[bit >> 3] >> (bit & 7)) & 1) v |= 1u << b;
    // Extends the sign of a narrow field: six ones read as 63 and become -1. The test for 32
    // guards the shift, which is undefined at the full width.
    if (bits < 32 && ((v >> (bits - 1)) & 1)) v |= ~0u << bits;
    values[i] = SInt32(v);
  }
}

}  // namespace

// Deltas of writer coordinates (within 28 bits) always fit 30 bits; a
// horizontal or vertical delta beyond 28 bits takes the general form.
SInt32 DrawingShapeData::WriteLine(SInt32 dx, SInt32 dy) {
  SInt32 values[2];
  UInt32 type;
  if (dy == 0 && Fits(dx, 28)) {
    type = Fits(dx, 12) ? 0 : 1;
    values[0] = dx;
  } else if (dx == 0 && Fits(dy, 28)) {
    type = Fits(dy, 12) ? 2 : 3;
    values[0] = dy;
  } else {
    type = Fits(dx, 6) && Fits(dy, 6) ? 4 : Fits(dx, 10) && Fits(dy, 10) ? 5 : Fits(dx, 14) && Fits(dy, 14) ? 6 : 7;
    values[0] = dx;
    values[1] = dy;
  }
  UInt8 bytes[16];
  const UInt32 n = PackEdge(type, values, bytes);
  return Append(bytes, n) ? SInt32(type) : -1;
}

// Both the control point and the anchor are relative to the point where the curve starts. One
// width serves the four values, so testing the smallest and the largest is enough: for 3, 4, 40, 0
// the 40 is too big for 5 bits and fits 7, which gives type 9. Type 14 is the fallback and is not
// tested.
SInt32 DrawingShapeData::WriteCurve(SInt32 cdx, SInt32 cdy, SInt32 adx, SInt32 ady) {
  const SInt32 values[4] = {cdx, cdy, adx, ady};
  SInt32 lo = values[0], hi = values[0];
  for (SInt32 v : values) {
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
  }
  UInt32 type = 14;
  for (UInt32 t = 8; t < 14; ++t) {
    if (Fits(lo, kEdgeFormats[t].Bits) && Fits(hi, kEdgeFormats[t].Bits)) {
      type = t;
      break;
    }
  }
  UInt8 bytes[16];
  const UInt32 n = PackEdge(type, values, bytes);
  return Append(bytes, n) ? SInt32(type) : -1;
}

bool DrawingShapeData::WriteEndPath() {
  const UInt8 end = kEdge_EndPath;
  return Append(&end, 1);
}

// Style indices count from 1, because 0 in a path header means no style. That also lets 0 report a
// failed add.
UInt32 DrawingShapeData::AddFillStyle(const Render::FillStyle& style) {
  return Render::StyleArray::PushBack(&mFillStyles, style) ? UInt32(mFillStyles.GetSize()) : 0;
}

UInt32 DrawingShapeData::AddLineStyle(const Render::LineStyle& style) {
  return Render::StyleArray::PushBack(&mLineStyles, style) ? UInt32(mLineStyles.GetSize()) : 0;
}

// Points at the stored style itself, so changes made through it show in paths that already name
// this index. Null for 0 or an index past the end.
Render::FillStyle* DrawingShapeData::GetFillStyleAt(UInt32 index) {
  return index >= 1 && index <= mFillStyles.GetSize() ? &mFillStyles[index - 1] : nullptr;
}

Render::LineStyle* DrawingShapeData::GetLineStyleAt(UInt32 index) {
  return index >= 1 && index <= mLineStyles.GetSize() ? &mLineStyles[index - 1] : nullptr;
}

// DrawingShapeData - reading

void DrawingShapeData::GetFillStyle(UInt32 index, Render::FillStyle* out) const {
  if (index >= 1 && index <= mFillStyles.GetSize())
    *out = mFillStyles[index - 1];
  else
    *out = Render::FillStyle();
}

void DrawingShapeData::GetLineStyle(UInt32 index, Render::LineStyle* out) const {
  if (index >= 1 && index <= mLineStyles.GetSize())
    *out = mLineStyles[index - 1];
  else
    *out = Render::LineStyle();
}

// The reader's current point is kept in the cursor's X and Y.
UInt32 DrawingShapeData::ReadPathInfo(Render::ShapePosInfo* pos, float* startXY, UInt32* styles) const {
  const UInt8* data = mBuffer.pData;
  const UInt32 length = mBuffer.Length;
  UInt32 at = pos->Pos;
  if (at >= length) return Render::kPath_End;
  UInt32 type = UInt32(data[at]) >> 1;
  if (data[at] & 1) {
    if (length - at < 2) {
      pos->Pos = length;
      return Render::kPath_End;
    }
    type |= UInt32(data[at + 1]) << 7;
    at += 2;
  } else {
    at += 1;
  }
  if (type == kRecord_End) {
    pos->Pos = at;
    return Render::kPath_End;
  }
  UInt32 x = 0, y = 0;
  const auto read = [&](bool isSigned, UInt32* out) {
    return Render::ShapeDataWriter::ReadVarInt(data, length, &at, isSigned, out);
  };
  // An unknown type or a truncated header moves the cursor to the end of the data, so the next
  // call also reports the end and a reading loop stops.
  if ((type != kRecord_Path && type != kRecord_NewLayer) || !read(false, &styles[0]) || !read(false, &styles[1]) ||
      !read(false, &styles[2]) || !read(true, &x) || !read(true, &y)) {
    pos->Pos = length;
    return Render::kPath_End;
  }
  pos->Pos = at;
  pos->X = SInt32(x);
  pos->Y = SInt32(y);
  startXY[0] = float(pos->X) * mReaderFactor;
  startXY[1] = float(pos->Y) * mReaderFactor;
  return type == kRecord_NewLayer ? Render::kPath_NewShape : Render::kPath_Path;
}

// Decodes one edge and moves the cursor's point to its end, so edges have to be read in order
// after their header. An end mark and a truncated record both give kEdge_End; the truncated one
// also skips the rest of the data.
UInt32 DrawingShapeData::ReadEdge(Render::ShapePosInfo* pos, float* coords) const {
  const UInt8* data = mBuffer.pData;
  const UInt32 length = mBuffer.Length, at = pos->Pos;
  if (at >= length) return Render::kEdge_End;
  const UInt32 type = data[at] & 15u;
  if (type == kEdge_EndPath) {
    pos->Pos = at + 1;
    return Render::kEdge_End;
  }
  const UInt32 size = EdgeRecordSize(type);
  if (length - at < size) {
    pos->Pos = length;
    return Render::kEdge_End;
  }
  SInt32 v[4] = {0, 0, 0, 0};
  UnpackEdge(type, data + at, v);
  pos->Pos = at + size;
  // Wrapping sums: deltas of data written here never wrap.
  const UInt32 x = UInt32(pos->X), y = UInt32(pos->Y);
  // Types from 8 are curves. Both points are added to the old current point, and only the anchor
  // becomes the new one.
  if (type >= 8) {
    coords[0] = float(SInt32(x + UInt32(v[0]))) * mReaderFactor;
    coords[1] = float(SInt32(y + UInt32(v[1]))) * mReaderFactor;
    pos->X = SInt32(x + UInt32(v[2]));
    pos->Y = SInt32(y + UInt32(v[3]));
    coords[2] = float(pos->X) * mReaderFactor;
    coords[3] = float(pos->Y) * mReaderFactor;
    return Render::kEdge_Quad;
  }
  // Types 0 and 1 store only dx, 2 and 3 only dy, and 4 to 7 both; the value that is not stored is
  // 0.
  const SInt32 dx = type < 2 ? v[0] : type < 4 ? 0 : v[0];
  const SInt32 dy = type < 2 ? 0 : type < 4 ? v[0] : v[1];
  pos->X = SInt32(x + UInt32(dx));
  pos->Y = SInt32(y + UInt32(dy));
  coords[0] = float(pos->X) * mReaderFactor;
  coords[1] = float(pos->Y) * mReaderFactor;
  return Render::kEdge_Line;
}

// DrawingContextList

void DrawingContextList::PushBack(DrawingContext* drawing) {
  if (drawing->mpList) drawing->mpList->Remove(drawing);
  drawing->mpList = this;
  drawing->mpPrev = pTail;
  drawing->mpNext = nullptr;
  if (pTail) pTail->mpNext = drawing;
  else pHead = drawing;
  pTail = drawing;
}

void DrawingContextList::Remove(DrawingContext* drawing) {
  // Without this test, removing a drawing that belongs elsewhere would overwrite this list's head
  // or tail.
  if (drawing->mpList != this) return;
  if (drawing->mpPrev) drawing->mpPrev->mpNext = drawing->mpNext;
  else pHead = drawing->mpNext;
  if (drawing->mpNext) drawing->mpNext->mpPrev = drawing->mpPrev;
  else pTail = drawing->mpPrev;
  drawing->mpPrev = drawing->mpNext = nullptr;
  drawing->mpList = nullptr;
}

void DrawingContextList::UnlinkAll() {
  while (pHead) Remove(pHead);
}

void DrawingContextList::FlushChanged() {
  // FlushShape leaves the list links alone, so stepping on after it is sound.
  for (DrawingContext* d = pHead; d; d = d->mpNext)
    if (d->IsChanged()) d->FlushShape();
}

// DrawingContext - lifetime

DrawingContext::DrawingContext(Render::Context* context, State* imageCreator)
    : mpContext(context), mpImageCreator(imageCreator), mFillStartX(kUnsetFillStart), mFillStartY(kUnsetFillStart) {
  Render::ContainerNodeData* data = context ? new (HeapOf(context)) Render::ContainerNodeData : nullptr;
  if (data) {
    // The smart pointer adopts the reference that came with the entry. If no entry was made, the
    // node data has to be released here. Without a container the drawing still records, but
    // FlushShape adds no nodes.
    Render::ContextEntry* entry = context->CreateEntry(data);
    if (entry) mpContainer = Ptr<Render::ContextEntry>::Adopt(entry);
    else data->Release();
  }
  NewShape();
}

DrawingContext::~DrawingContext() {
  if (mpList) mpList->Remove(this);
  mpComplexFill.Clear();
  mpShape.Clear();
  mpImageCreator.Clear();
  mpContainer.Clear();
}

bool DrawingContext::MakeEmptyShape() {
  mpShape = Ptr<DrawingShapeData>::Adopt(new (HeapOf(mpContext)) DrawingShapeData);
  return mpShape.Get() != nullptr;
}

// Drops the recorded data and the nodes flushed so far, but keeps the container, so whoever shows
// it sees the drawing become empty. The stored fill colour and line style stay; with the indices
// at 0 they are not used.
void DrawingContext::NewShape() {
  MakeEmptyShape();
  mFlags = kDrawing_NewLayer;
  mPenX = mPenY = 0;
  mFillStartX = mFillStartY = kUnsetFillStart;
  mLineIndex = mFillIndex0 = mFillIndex1 = 0;
  mStartX = mStartY = mCurX = mCurY = 0;
  if (mpContainer) {
    Render::ContainerNodeRef ref(mpContainer.Get());
    const UPInt count = ref.GetChildCount();
    if (count) ref.Remove(0, count);
  }
  mFlags |= kDrawing_Changed;
}

// DrawingContext - paths

SInt32 DrawingContext::ToWriter(float v) const {
  const float f = v * (mpShape ? mpShape->GetWriterFactor() : 1.0f);
  if (!(f == f)) return 0;
  if (f >= float(kMaxWriterCoord)) return kMaxWriterCoord;
  if (f <= -float(kMaxWriterCoord)) return -kMaxWriterCoord;
  return SInt32(f);
}

void DrawingContext::EndOpenPath() {
  if (!(mFlags & kDrawing_PathOpen) || !mpShape) return;
  // The flag stays set if the end mark could not be written, so a later call tries again.
  if (mpShape->WriteEndPath()) mFlags &= UInt8(~kDrawing_PathOpen);
}

// The finish of a path before a new header keeps the fill open and the
// layer flag as it is: closing the fill here would end a fill that has
// just begun.
void DrawingContext::StartPath(float x, float y) {
  if (!mpShape) return;
  EndOpenPath();
  const SInt32 wx = ToWriter(x), wy = ToWriter(y);
  const UInt32 type =
      (mFlags & kDrawing_NewLayer) ? DrawingShapeData::kRecord_NewLayer : DrawingShapeData::kRecord_Path;
  // If the header fails, the path stays closed, and LineTo and CurveTo test for that before they
  // add an edge. An edge without a header could not be read back.
  if (!mpShape->WritePathHeader(type, mFillIndex0, mFillIndex1, mLineIndex, wx, wy)) return;
  mStartX = mCurX = wx;
  mStartY = mCurY = wy;
  mPenX = x;
  mPenY = y;
  mFlags &= UInt8(~(kDrawing_NewLayer | kDrawing_Changed));
  mFlags |= kDrawing_PathOpen | kDrawing_Changed;
}

// With close set, an open fill gets its closing line and the next path starts a new layer;
// otherwise the next path stays in the same layer and the fill stays open. The closing line must
// come before the end mark, or it would need a path of its own. Empty data returns early with the
// layer flag unchanged.
bool DrawingContext::FinishPath(bool close) {
  if (!mpShape || mpShape->IsEmpty()) return false;
  mFlags |= kDrawing_Changed;
  if (close && (mFlags & kDrawing_FillOpen)) {
    mFlags &= UInt8(~kDrawing_FillOpen);
    LineToFillStart();
  }
  EndOpenPath();
  if (close) mFlags |= kDrawing_NewLayer;
  else mFlags &= UInt8(~kDrawing_NewLayer);
  return true;
}

// A start not set by MoveTo converts to writer coordinate 0, so such a fill closes at the origin,
// where the pen of a new shape begins.
void DrawingContext::LineToFillStart() {
  if (mPenX != mFillStartX || mPenY != mFillStartY) LineTo(mFillStartX, mFillStartY);
}

void DrawingContext::AddEdgeLine(float x, float y) {
  // The delta runs between converted absolute positions, so rounding errors do not add up. With a
  // factor of 20, x going 0, 0.13, 0.26 converts to 0, 2, 5 and gives deltas 2 and 3; cutting each
  // step of 2.6 by itself would end at 4. If the write fails, the current point stays at the last
  // edge written.
  const SInt32 dx = ToWriter(x) - mCurX, dy = ToWriter(y) - mCurY;
  if (mpShape->WriteLine(dx, dy) < 0) return;
  mCurX += dx;
  mCurY += dy;
}

void DrawingContext::LineTo(float x, float y) {
  if (!mpShape) return;
  // With no path open, one begins at the pen with the current styles. This is how drawing goes on
  // after a flush or a change of line style without a MoveTo.
  if (!(mFlags & kDrawing_PathOpen)) StartPath(mPenX, mPenY);
  if (!(mFlags & kDrawing_PathOpen)) return;
  AddEdgeLine(x, y);
  mPenX = x;
  mPenY = y;
  // An edge now uses the current line style, so LineGradientStyle must no longer change that style
  // in place.
  mFlags &= UInt8(~kDrawing_LineStyleSet);
  mFlags |= kDrawing_Changed;
}

void DrawingContext::CurveTo(float cx, float cy, float ax, float ay) {
  if (!mpShape) return;
  if (!(mFlags & kDrawing_PathOpen)) StartPath(mPenX, mPenY);
  if (!(mFlags & kDrawing_PathOpen)) return;
  const SInt32 cdx = ToWriter(cx) - mCurX, cdy = ToWriter(cy) - mCurY;
  const SInt32 adx = ToWriter(ax) - mCurX, ady = ToWriter(ay) - mCurY;
  if (mpShape->WriteCurve(cdx, cdy, adx, ady) >= 0) {
    mCurX += adx;
    mCurY += ady;
  }
  mPenX = ax;
  mPenY = ay;
  mFlags &= UInt8(~kDrawing_LineStyleSet);
  mFlags |= kDrawing_Changed;
}

void DrawingContext::MoveTo(float x, float y) {
  // Closes the contour being left before the pen jumps. The first move after a fill begins skips
  // this, since FillBegun is still set; clearing that flag below makes later moves close theirs.
  if ((mFlags & kDrawing_FillOpen) && !(mFlags & kDrawing_FillBegun)) LineToFillStart();
  mStartX = mStartY = mCurX = mCurY = 0;
  StartPath(x, y);
  mFillStartX = x;
  mFillStartY = y;
  mFlags &= UInt8(~kDrawing_FillBegun);
}

void DrawingContext::CloseFill() {
  if (!(mFlags & kDrawing_FillOpen)) return;
  mFlags &= UInt8(~kDrawing_FillOpen);
  LineToFillStart();
}

void DrawingContext::EndFill() {
  // The closing line is drawn while the fill indices are still set, so if it has to open a path,
  // that path names the right fill.
  CloseFill();
  mFillIndex0 = mFillIndex1 = 0;
  mFillStartX = mFillStartY = kUnsetFillStart;
}

// DrawingContext - styles

Render::ComplexFill* DrawingContext::NewComplexFill() {
  // A new fill has the identity matrix, mode 0 and no binding.
  return new (HeapOf(mpContext)) Render::ComplexFill;
}

// A fill still open ends first, with the indices of its own paths.
bool DrawingContext::AppendFill(UInt32 argb, Render::ComplexFill* fill) {
  if (mFlags & kDrawing_FillOpen) EndFill();
  if (!mpShape) return false;
  Render::FillStyle style;
  style.Color = argb;
  style.pFill = fill;
  const UInt32 index = mpShape->AddFillStyle(style);
  if (!index) return false;
  // The colour and fill are kept here as well, so that FlushShape can add the same style to new
  // data.
  mFillColor = argb;
  mpComplexFill = fill;
  mFillIndex0 = index;
  mFillIndex1 = 0;
  return true;
}

void DrawingContext::OpenFill() { mFlags |= kDrawing_FillOpen | kDrawing_FillBegun; }

void DrawingContext::BeginSolidFill(UInt32 argb) {
  if (AppendFill(argb, nullptr)) OpenFill();
}

// The caller sets up the gradient through the returned pointer; the shape's style refers to the
// same object, so the changes reach the shape. Null means that the fill or its style could not be
// added.
Render::ComplexFill* DrawingContext::BeginGradientFill() {
  Ptr<Render::ComplexFill> fill = Ptr<Render::ComplexFill>::Adopt(NewComplexFill());
  if (!fill || !AppendFill(0, fill.Get())) return nullptr;
  return fill.Get();  // the fill style holds it
}

void DrawingContext::BeginBitmapFill(UInt32 fillType, Render::ImageBase* bitmap, const Render::Matrix2D& matrix) {
  Ptr<Render::ComplexFill> fill = Ptr<Render::ComplexFill>::Adopt(NewComplexFill());
  if (!fill) return;
  // m maps bitmap pixels to shape pixels: scaled by 20 it maps them to
  // twips, and its inverse maps twips to bitmap pixels.
  Render::Matrix2D toTwips = matrix;
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 4; ++c) toTwips.M[r][c] *= 20.0f;
  // With an identity matrix, for example, the scaled matrix takes pixel 2 to twip 40, and the
  // inverse takes 40 back to 2.
  fill->ImageMatrix.SetInverse(toTwips);

  Ptr<Render::ImageBase> image = bitmap ? bitmap->GetAsImage() : nullptr;
  if (!image && bitmap) {
    Render::ImageSourceBase* source = bitmap->GetImageSource();
    // A bitmap that is not an image yet needs an image made from its source. If that cannot be
    // done, the fill is still added, without an image, so the paths keep a valid fill index.
    if (!mpImageCreator) {
      MessageLog::LogGlobal(kMsg_Warning, "ImageCreator is null in BeginBitmapFill");
    } else if (source) {
      Render::ImageCreateArgs args;
      args.UseFlags = 1;
      args.TargetHeap = HeapOf(mpContext);
      image = Ptr<Render::ImageBase>::Adopt(source->CreateImage(args));
    }
  }
  fill->pImage = image;
  static const UInt8 kModes[4] = {2, 3, 0, 1};
  // Types 64 to 67 index the table, so 65 gives mode 3. The range test comes first because other
  // types would read outside the table; they get 0.
  fill->FillMode = fillType >= 64 && fillType <= 67 ? kModes[fillType - 64] : 0;
  if (AppendFill(0, fill.Get())) OpenFill();
}

void DrawingContext::SetLineStyle(float width, UInt32 argb, bool pixelHinting, UInt32 scaleFlags, UInt32 caps,
                                  UInt32 joints, float miterLimit) {
  if (!mpShape) return;
  // Below this value the alpha byte is 0, which means no line. The path is finished first because
  // its header names the old line, and only when a line was in use.
  if (argb < 0x1000000u) {
    if (mpShape->GetLineStyleCount() && mLineIndex) {
      FinishPath(false);
      mLineIndex = 0;
      mFlags &= UInt8(~kDrawing_LineStyleSet);
    }
    return;
  }
  // Written as a negated test so that NaN is replaced too, along with zero and negative widths.
  // The replacement is one twentieth.
  if (!(width > 0.0f)) width = 0.05f;
  const UInt32 flags = (pixelHinting ? 1u : 0u) | scaleFlags | caps | joints;
  // Equal to the current style: the same colour, no complex fill, and
  // width and miter limit equal in twentieths.
  const Render::LineStyle& cur = mLineStyle;
  const auto twentieths = [](float v) { return SaturateToSInt32(double(v) * 20); };
  // Skipping an equal style avoids splitting the path. Widths 1 and 1.02 both come to 20
  // twentieths and count as equal. A current gradient line never matches, so setting its colour
  // again starts a plain line.
  if (mLineIndex && cur.Color == argb && !cur.pFill && twentieths(cur.Width) == twentieths(width) &&
      twentieths(cur.MiterFactor) == twentieths(miterLimit) && cur.Flags == flags)
    return;
  // A path has one line index in its header, so a new style needs a new path. Passing false keeps
  // the layer and the open fill, so the outline goes on across the change.
  FinishPath(false);
  Render::LineStyle style;
  style.Width = width;
  style.WidthFactor = 0.05f;
  style.Flags = flags;
  style.MiterFactor = miterLimit;
  style.Color = argb;
  const UInt32 index = mpShape->AddLineStyle(style);
  if (!index) return;
  mLineStyle = style;
  mLineIndex = index;
  mFlags |= kDrawing_LineStyleSet;
}

Render::ComplexFill* DrawingContext::LineGradientStyle() {
  if (!mpShape || !mLineIndex) return nullptr;
  // Edges have been drawn since the style was set, so the gradient goes on a copy with its own
  // index and those edges keep their look.
  if (!(mFlags & kDrawing_LineStyleSet)) {
    const UInt32 index = mpShape->AddLineStyle(mLineStyle);
    if (!index) return nullptr;
    mLineIndex = index;
  }
  Render::LineStyle* style = mpShape->GetLineStyleAt(mLineIndex);
  Ptr<Render::ComplexFill> fill = Ptr<Render::ComplexFill>::Adopt(NewComplexFill());
  if (!style || !fill) return nullptr;
  style->pFill = fill;
  style->Flags |= Render::LineStyle::kFlag_HasFill;
  // The kept copy must match the stored style, because FlushShape adds it again to new data and
  // SetLineStyle compares against it.
  mLineStyle.pFill = fill;
  mLineStyle.Flags |= Render::LineStyle::kFlag_HasFill;
  return fill.Get();  // the line styles hold it
}

// DrawingContext - render nodes

void DrawingContext::FlushShape() {
  mFlags &= UInt8(~kDrawing_Changed);
  if (!mpShape || mpShape->IsEmpty() || !mpContainer) return;
  // Saved because the indices belong to the old data; the new data numbers its styles from 1
  // again.
  const UInt32 line = mLineIndex, fill0 = mFillIndex0;
  // Closes an open fill and sets the layer flag, so the first path in the new data starts a layer.
  // The end record must come after it to be the last in the stream.
  FinishPath(true);
  mpShape->WriteRecordType(DrawingShapeData::kRecord_End);

  Heap* heap = HeapOf(mpContext);
  Ptr<Render::ShapeMeshProvider> provider =
      Ptr<Render::ShapeMeshProvider>::Adopt(new (heap) Render::ShapeMeshProvider(mpShape.Get(), nullptr));
  Render::ShapeNodeData* data = provider ? new (heap) Render::ShapeNodeData : nullptr;
  if (data) {
    data->pMeshProvider = provider;
    data->PixelSnapping = mPixelSnapping;
    Render::ContextEntry* entry = mpContext->CreateEntry(data);
    if (!entry) {
      data->Release();
    } else {
      if (!entry->GetParent()) entry->AddToPropagateList();
      Render::ContainerNodeRef ref(mpContainer.Get());
      // Inserting at the end keeps the nodes in the order they were drawn.
      ref.Insert(ref.GetChildCount(), entry);
      entry->Release();  // the container holds it
    }
  }

  // The old data lives on in the provider; drawing goes on in new data
  // with the current styles.
  MakeEmptyShape();
  // A fill at index 3 in the old data becomes index 1 here. FinishPath cleared the open flag, so
  // it is set again, and FillBegun makes the next MoveTo skip a closing line for the contour
  // already closed.
  if (mpShape && fill0) {
    Render::FillStyle style;
    style.Color = mFillColor;
    style.pFill = mpComplexFill;
    mFillIndex0 = mpShape->AddFillStyle(style);
    mFillIndex1 = 0;
    mFlags |= kDrawing_FillOpen | kDrawing_FillBegun;
  }
  if (mpShape && line) {
    mLineIndex = mpShape->AddLineStyle(mLineStyle);
    // No edge uses the added style yet, so LineGradientStyle may change it in place.
    mFlags |= kDrawing_LineStyleSet;
  }
  // Everything drawn so far is in the render tree.
  mFlags &= UInt8(~kDrawing_Changed);
}

UPInt DrawingContext::GetShapeNodeCount() const {
  return mpContainer ? Render::ContainerNodeRef(mpContainer.Get()).GetChildCount() : 0;
}

Render::ContextEntry* DrawingContext::GetShapeNode(UPInt index) const {
  return mpContainer ? Render::ContainerNodeRef(mpContainer.Get()).GetChild(index) : nullptr;
}

namespace {

// Null for a missing entry or a node of another type, which the callers skip. The node keeps the
// reference to the provider.
const Render::ShapeMeshProvider* ProviderOf(const Render::ContextEntry* entry) {
  const Render::NodeData* data = entry ? entry->GetNative() : nullptr;
  if (!data || data->GetType() != Render::kNodeType_Shape) return nullptr;
  // Every shape node of a drawing holds the provider the drawing made.
  return static_cast<const Render::ShapeMeshProvider*>(
      static_cast<const Render::ShapeNodeData*>(data)->pMeshProvider.Get());
}

}  // namespace

namespace {

Render::RectF StrokedBounds(const Render::ShapeMeshProvider* provider) {
  Render::RectF r;
  provider->GetBounds(&r, Render::Matrix2D::Identity);
  return r;
}

Render::RectF EdgeBounds(const Render::ShapeMeshProvider* provider) {
  // A provider without shape data returns this empty rectangle unchanged.
  Render::RectF r = Render::EmptyBoundsRect();
  if (const Render::ShapeDataBase* shape = provider->GetShapeData())
    shape->ComputeBounds(Render::Matrix2D::Identity, &r, Render::kBounds_All);
  return r;
}

}  // namespace

// Unites the bounds that nodeBounds gives for the nodes. Flushing first makes pending edges count,
// so a query can change the render tree. If no node has points, rect is left untouched, so the
// caller should set it beforehand.
void DrawingContext::UniteShapeBounds(Render::RectF* rect, Render::RectF (*nodeBounds)(const Render::ShapeMeshProvider*)) {
  FlushShape();
  bool first = true;
  for (UPInt i = 0, n = GetShapeNodeCount(); i < n; ++i) {
    const Render::ShapeMeshProvider* provider = ProviderOf(GetShapeNode(i));
    if (!provider) continue;
    const Render::RectF r = nodeBounds(provider);
    if (r.x1 > r.x2 || r.y1 > r.y2) continue;  // no points
    // The first usable bounds replace whatever the caller had in rect. After that, 0,0,10,10 and
    // 5,-5,8,20 unite to 0,-5,10,20.
    if (first) {
      *rect = r;
      first = false;
      continue;
    }
    rect->x1 = r.x1 < rect->x1 ? r.x1 : rect->x1;
    rect->y1 = r.y1 < rect->y1 ? r.y1 : rect->y1;
    rect->x2 = r.x2 > rect->x2 ? r.x2 : rect->x2;
    rect->y2 = r.y2 > rect->y2 ? r.y2 : rect->y2;
  }
}

void DrawingContext::GetBounds(Render::RectF* rect) { UniteShapeBounds(rect, StrokedBounds); }

void DrawingContext::GetEdgeBounds(Render::RectF* rect) { UniteShapeBounds(rect, EdgeBounds); }

// Works with identity matrices, so p must already be in the drawing's own coordinates.
bool DrawingContext::HitTestPoint(const Render::PointF& p, bool shapeTest, Render::StrokeToolkit* toolkit,
                                  const Render::Scale9GridInfo* grid) {
  FlushShape();
  for (UPInt i = 0, n = GetShapeNodeCount(); i < n; ++i) {
    const Render::ShapeMeshProvider* provider = ProviderOf(GetShapeNode(i));
    if (!provider) continue;
    Render::RectF r;
    provider->GetBounds(&r, Render::Matrix2D::Identity);
    // The bounds go through the same grid that HitTest receives, so the quick test and the exact
    // one see the same stretched shape.
    Render::Scale9GridInfo::Compute(&r, grid, r);
    // The borders count as inside, and the negated form rejects a NaN coordinate.
    if (!(p.x >= r.x1 && p.x <= r.x2 && p.y >= r.y1 && p.y <= r.y2)) continue;
    return !shapeTest || provider->HitTest(Render::Matrix2D::Identity, p.x, p.y, 0.0f, toolkit, nullptr, grid);
  }
  return false;
}

}  // namespace Vyx
}  // namespace Ambrel
