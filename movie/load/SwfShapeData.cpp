/*
 * Turns the shape part of an SWF tag into compact records in page memory and later walks those
 * records as paths and edges. Reading decodes the leading style arrays, copies the records into a
 * block, then rewrites the block in place so that each style array found between records shrinks
 * to a marker giving the index where its styles start in one merged list. The walk keeps its whole
 * state in a position object passed by the caller: a path call stops at the first edge, and the
 * edges must be read or skipped before the next path call. Corrupted data leaves a valid empty
 * shape. The styled variant owns fills and lines in a single block and can swap bind indices for
 * images after loading.
 */
#include "movie/load/SwfShapeData.h"

#include "kernel/MessageIds.h"
#include "movie/load/ImageResource.h"
#include "movie/load/LoadJob.h"
#include "movie/load/MovieDef.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace Ambrel {
namespace Vyx {

// The first byte gives zero fill and line index bits, and the next six zero bits are an end
// record, so 14 of the 16 bits make a complete shape without paths.
const UInt8 SwfShapeData::sEmptyShape[2] = {0, 0};

namespace {

constexpr SInt32 kDefineShape = 2;
constexpr SInt32 kDefineShape4 = 83;
constexpr SInt32 kDefineFont3 = 75;

constexpr UInt8 kFill_Solid = 0x00;
constexpr UInt8 kFill_Gradient = 0x10;
constexpr UInt8 kFill_RadialGradient = 0x12;
constexpr UInt8 kFill_FocalGradient = 0x13;
// Serves as a bit test for the bitmap types 0x40 to 0x43, while the equal value below names one
// exact type in the switch of SetBitmapFill.
constexpr UInt8 kFill_Bitmap = 0x40;
constexpr UInt8 kFill_RepeatingBitmap = 0x40;
constexpr UInt8 kFill_ClippedBitmap = 0x41;
constexpr UInt8 kFill_RepeatingHardBitmap = 0x42;
constexpr UInt8 kFill_ClippedHardBitmap = 0x43;

// LINESTYLE2 flag word bits (the two bytes as a little-endian value).
constexpr UInt32 kLine2_MiterJoin = 0x20;
constexpr UInt32 kLine2_KeptFlags = 0x3FF;

// This id is a bitmap reference that is absent on purpose: the fill is dropped as for an unknown
// id, but without a warning.
constexpr UInt32 kNoBitmapId = 0xFFFF;
// The largest base that the three base bytes of a new-styles marker can hold.
constexpr UInt32 kMaxMarkerBase = 0xFFFFFF;

// Position word: byte offset << 11 | NumFillBits << 7 | NumLineBits << 3 |
// bit offset.
constexpr UInt32 kPosByteShift = 11;

// A fill still waiting for its binding sets both flags, one that already has its image sets only
// kShapeFlag_HasImages, and a gradient sets neither.
UInt8 StyleFlagsOf(const Render::ComplexFill* fill) {
  if (!fill) return 0;
  UInt8 flags = 0;
  if (fill->pImage || fill->BindIndex != Render::ComplexFill::kNoBinding) flags |= kShapeFlag_HasImages;
  if (fill->BindIndex != Render::ComplexFill::kNoBinding) flags |= kShapeFlag_UnresolvedImages;
  return flags;
}

// Bit reads over stored records; bits past the size read as 0, so a walk
// of cut data ends at an end record. A field is taken from the eight bytes
// at the read position, loaded big-endian at once.
class RecordReader {
 public:
  RecordReader(const UInt8* data, UInt32 size) : mpData(data), mSize(size) {}

  // n <= 32.
  UInt32 ReadUInt(UInt32 n) {
    // With at most 7 bits already used in the first byte and 32 wanted, a field spans no more than
    // 39 bits, so one 64-bit load is enough. Reading 3 bits at bit 2 of 0xB4 (10110100) shifts the
    // leading 10 out, takes 110 = 6 and leaves mBit at 5.
    AMB_ASSERT(n <= 32 && mBit < 8);
    // Without this return the shift below would be by 64 bits, which is undefined for a 64-bit
    // value.
    if (n == 0) return 0;
    const UInt64 window = Load64(mByte) << mBit;
    const UInt32 bits = mBit + n;
    mByte += bits >> 3;
    mBit = bits & 7;
    return UInt32(window >> (64 - n));
  }
  SInt32 ReadSInt(UInt32 n) {
    if (n == 0) return 0;
    // Flipping the sign bit and subtracting it extends the sign: for n = 5 and v = 29 (11101), 29
    // ^ 16 = 13 and 13 - 16 = -3.
    const UInt32 v = ReadUInt(n);
    const UInt32 sign = 1u << (n - 1);
    return SInt32((v ^ sign) - sign);
  }
  UInt32 PeekBit() const {
    // Looks at the next bit without moving, so the walkers can tell an edge (1) from a style
    // change or end record (0) and leave the record whole for whoever reads it.
    const UInt32 byte = mByte < mSize ? mpData[mByte] : 0;
    return (byte >> (7 - mBit)) & 1;
  }
  UInt8 ReadByte() {
    Align();
    const UInt8 b = mByte < mSize ? mpData[mByte] : 0;
    // The position advances even when there was no byte to give, so IsPastEnd reports the overrun
    // afterwards.
    ++mByte;
    return b;
  }
  void Align() {
    if (mBit) {
      mBit = 0;
      ++mByte;
    }
  }
  // Standing exactly at the size with no bits used is not past the end: the data was then consumed
  // to its last bit.
  bool IsPastEnd() const { return mByte > mSize || (mByte == mSize && mBit > 0); }
  UInt32 GetByte() const { return mByte; }
  UInt32 GetBit() const { return mBit; }
  void SetPosition(UInt32 byte, UInt32 bit) {
    mByte = byte;
    mBit = bit;
  }
  // Steps over n bits.
  void Skip(UInt32 n) {
    const UInt32 bits = mBit + n;
    mByte += bits >> 3;
    mBit = bits & 7;
  }

 private:
  // Bytes at..at+7 as a big-endian word, zeros past the size.
  UInt64 Load64(UInt32 at) const {
    UInt64 v = 0;
    // The first test keeps the unsigned subtraction from wrapping when the position is already
    // beyond the data. Near the end, the byte loop below supplies zeros instead of reading outside
    // the block.
    if (at < mSize && mSize - at >= 8) {
      UInt8 b[8];
      std::memcpy(b, mpData + at, 8);
      for (int i = 0; i < 8; ++i) v = v << 8 | b[i];
      return v;
    }
    for (UInt32 i = 0; i < 8; ++i) v = v << 8 | (at + i < mSize ? mpData[at + i] : 0);
    return v;
  }

  const UInt8* mpData;
  UInt32 mSize;
  UInt32 mByte = 0;
  UInt32 mBit = 0;
};

// A new-styles marker: 0 (base 0), or 0xFF and a 24-bit big-endian base.
UInt32 ReadMarker(RecordReader* r) {
  // Reads back what ParseRecords wrote. Base 300 is stored as FF 00 01 2C and gives 300 again,
  // while a lone 0 byte stands for an array that added no styles.
  if (!r->ReadByte()) return 0;
  UInt32 base = UInt32(r->ReadByte()) << 16;
  base |= UInt32(r->ReadByte()) << 8;
  return base | r->ReadByte();
}

// Coordinates wrap at 32 bits: any number of edges may add up.
inline void AddDelta(SInt32* coord, SInt32 delta) { *coord = SInt32(UInt32(*coord) + UInt32(delta)); }

// Packs the walk's state into one word. Byte 5, bit 6, 3 fill bits and 2 line bits give 10240 +
// 384 + 16 + 6 = 10646, from which ReadPathInfo and ReadEdge shift the parts out again. The bit
// counts must therefore be current in pos before the call.
void SavePosition(Render::ShapePosInfo* pos, UInt32 byte, UInt32 bit) {
  // Past the records every read gives zeros: the end stays the end.
  const UInt32 kMaxByte = SwfShapeData::kMaxRecordBytes - 1;
  if (byte > kMaxByte) byte = kMaxByte;
  pos->Pos = byte << kPosByteShift | pos->NumFillBits << 7 | pos->NumLineBits << 3 | bit;
}

}  // namespace

// SwfShapeData - Style readers

void MakeGradientFillMatrix(const Render::Matrix2D& m, UInt8 fillType, Render::Matrix2D* out) {
  // The file's matrix places the gradient square in the shape, and the result goes the other way,
  // from shape to gradient coordinates: the inverse scaled by 1/32768 and moved by 0.5. With an
  // identity matrix, x = -16384 maps to 0 and x = 16384 to 1. The second coordinate is centred in
  // the same way for the radial kinds but starts at 0 for a linear gradient.
  const double a = m.M[0][0], b = m.M[0][1], tx = m.M[0][3];
  const double c = m.M[1][0], d = m.M[1][1], ty = m.M[1][3];
  const double v = fillType == kFill_Gradient ? 0.0 : 0.5;
  const double det = a * d - b * c;
  double ia, ib, ic, id, p, q;
  // The second test catches NaN, the one value that differs from itself.
  if (det == 0.0 || !(det == det)) {
    // A singular matrix is undone by its translation only.
    ia = 1, ib = 0, ic = 0, id = 1, p = tx, q = ty;
  } else {
    ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    p = (d * tx - b * ty) / det;
    q = (a * ty - c * tx) / det;
  }
  const double s = 1.0 / 32768.0;
  *out = Render::Matrix2D(float(ia * s), float(ib * s), float(ic * s), float(id * s), float(0.5 - p * s),
                          float(v - q * s));
}

Render::ImageBase* GetResourceImage(ResourceBase* resource) {
  return IsImageResource(resource) ? static_cast<ImageResource*>(resource)->GetImage() : nullptr;
}

void SetBitmapFill(MovieLoadJob* job, UInt32 bitmapId, UInt8 fillType, const Render::Matrix2D& m,
                   Render::FillStyle* style, UInt8* shapeFlags) {
  // Has three outcomes: an imported image leaves a bind index for ResolveImages, an image already
  // loaded is attached at once, and anything else drops the fill and leaves a plain style in
  // kMissingImageColor. When the fill cannot be allocated, the style stays without one and the
  // flags are untouched.
  Heap* heap = job->GetHeap();
  style->pFill = Ptr<Render::ComplexFill>::Adopt(new (heap) Render::ComplexFill());
  Render::ComplexFill* fill = style->pFill.Get();
  if (!fill) return;
  // The file maps image to shape; the fill keeps the opposite direction, from shape to image.
  fill->ImageMatrix.SetInverse(m);
  switch (fillType) {
    case kFill_RepeatingBitmap: fill->FillMode = Render::ComplexFill::kMode_Smooth; break;
    case kFill_ClippedBitmap: fill->FillMode = Render::ComplexFill::kMode_Smooth | Render::ComplexFill::kMode_Clamp; break;
    case kFill_RepeatingHardBitmap: fill->FillMode = 0; break;
    case kFill_ClippedHardBitmap: fill->FillMode = Render::ComplexFill::kMode_Clamp; break;
    default: fill->FillMode = 0; break;
  }
  ResourceHandle handle;
  bool found = job->GetContent()->GetResourceHandle(bitmapId, &handle);
  if (found && handle.IsBindIndex()) {
    // An imported image: resolved through the bindings when meshes are made.
    style->Color = kMissingImageColor;
    fill->BindIndex = handle.GetBindIndex();
    // Only the two repeating types note their bind index, and only when the job keeps such a list.
    if ((fillType == kFill_RepeatingBitmap || fillType == kFill_RepeatingHardBitmap) &&
        job->GetRepeatingFillImages())
      job->GetRepeatingFillImages()->Keys.Add(handle.GetBindIndex());
  } else if (found && handle.GetResource() && (handle.GetResource()->GetResourceTypeCode() >> 8) == 1) {
    fill->pImage = GetResourceImage(handle.GetResource());
  } else {
    style->Color = kMissingImageColor;
    // Cleared before the flags are computed below, so a missing image does not mark the shape as
    // having images.
    style->pFill.Clear();
    if (bitmapId != kNoBitmapId)
      MessageLog::LogGlobal(kMsg_Warning, "An image with resource id %d is not found in resource table.",
                            int(bitmapId));
  }
  if (shapeFlags) *shapeFlags |= StyleFlagsOf(style->pFill.Get());
}

// Reads one fill style at the job's current stream, whichever stream that is at the moment. A type
// that is neither solid, gradient nor bitmap consumes just its type byte and leaves the style
// without a complex fill.
void ReadFillStyle(MovieLoadJob* job, SInt32 tagCode, Render::FillStyle* style, UInt8* shapeFlags) {
  Stream* stream = job->GetStream();
  const UInt8 type = stream->ReadU8();
  style->pFill.Clear();
  if (type == kFill_Solid) {
    style->Color = job->ReadRgbOrRgba(tagCode);
    return;
  }
  if (type & kFill_Gradient) {
    Render::Matrix2D m;
    stream->ReadMatrix(&m);
    const UInt8 info = stream->ReadU8();
    // One byte carries three fields: 0x53 means 3 colour records, interpolation 1 and spread mode
    // 1 (the top two bits).
    const UInt16 count = info & 0x0F;
    const UInt8 interpolation = (info >> 4) & 1;
    const UInt8 kind = type == kFill_FocalGradient    ? Render::GradientData::kFocal
                       : type == kFill_RadialGradient ? Render::GradientData::kRadial
                                                      : Render::GradientData::kLinear;
    Heap* heap = job->GetHeap();
    Ptr<Render::ComplexFill> fill = Ptr<Render::ComplexFill>::Adopt(new (heap) Render::ComplexFill());
    Ptr<Render::GradientData> gradient =
        Ptr<Render::GradientData>::Adopt(Render::GradientData::Create(heap, kind, count, interpolation));
    if (gradient) gradient->SetSpreadMode(info >> 6);
    Render::GradientRecord* records = gradient ? gradient->GetRecords() : nullptr;
    // The records are read even when the gradient could not be allocated, because the stream must
    // end up behind them for the next style to be read correctly.
    for (UInt16 i = 0; i < count; ++i) {
      const UInt8 ratio = stream->ReadU8();
      const UInt32 color = job->ReadRgbOrRgba(tagCode);
      if (records) {
        records[i].Ratio = ratio;
        records[i].ColorValue = Render::Color(color);
      }
    }
    if (type == kFill_FocalGradient) {
      // Signed 8.8 fixed point: a stored 128 is a focal point of 0.5.
      const float focal = float(stream->ReadS16()) / 256.0f;
      if (gradient) gradient->SetFocalPoint(focal);
    }
    if (fill) {
      MakeGradientFillMatrix(m, type, &fill->ImageMatrix);
      fill->pGradient = gradient;
    }
    style->pFill = fill;
    return;
  }
  if (type & kFill_Bitmap) {
    const UInt32 id = stream->ReadU16();
    Render::Matrix2D m;
    stream->ReadMatrix(&m);
    SetBitmapFill(job, id, type, m, style, shapeFlags);
  }
}

void ReadLineStyle(MovieLoadJob* job, SInt32 tagCode, Render::LineStyle* style, UInt8* shapeFlags) {
  Stream* stream = job->GetStream();
  style->Width = float(stream->ReadU16());
  style->WidthFactor = 0.05f;
  style->MiterFactor = 3.0f;
  style->Flags = 0;
  style->pFill.Clear();
  style->pSecond.Clear();
  // Only DefineShape4 has the extended line record with flags, miter limit and optional fill.
  // Other tags end after width and colour and keep the defaults set above.
  if (tagCode != kDefineShape4) {
    style->Color = job->ReadRgbOrRgba(tagCode);
    return;
  }
  const UInt32 word = stream->ReadU16();
  UInt32 flags = word & kLine2_KeptFlags;
  // Pixel hinting means nothing when neither axis scales the width.
  if ((flags & Render::LineStyle::kFlag_NoHScale) && (flags & Render::LineStyle::kFlag_NoVScale))
    flags &= ~UInt32(Render::LineStyle::kFlag_PixelHinting);
  style->Flags = flags;
  // The miter limit is present in the stream only when its bit is set, so skipping this read would
  // shift everything after it. It is 8.8 fixed point: 768 gives 3.0.
  if (word & kLine2_MiterJoin) style->MiterFactor = float(stream->ReadU16()) / 256.0f;
  if (word & Render::LineStyle::kFlag_HasFill) {
    Render::FillStyle fill;
    ReadFillStyle(job, tagCode, &fill, shapeFlags);
    style->pFill = fill.pFill;
    // A line with a complex fill still gets a plain colour: the first gradient record's if there
    // is one, otherwise the colour the fill reader left, such as kMissingImageColor for a bitmap
    // that was not found.
    const Render::GradientData* gradient = fill.pFill ? fill.pFill->pGradient.Get() : nullptr;
    style->Color = gradient && gradient->GetRecordCount() ? gradient->GetRecords()[0].ColorValue.Raw
                                                          : fill.Color;
  } else {
    style->Color = stream->ReadRgba();
  }
}

bool ReadFillStyles(MovieLoadJob* job, SInt32 tagCode, ArrayLH<Render::FillStyle>* styles, UInt8* shapeFlags) {
  Stream* stream = job->GetStream();
  UInt32 count = stream->ReadU8();
  // For the DefineShape tag 0xFF is an ordinary count of 255; for later tags it announces a 16-bit
  // count. Line arrays use the 16-bit form for every tag.
  if (count == 0xFF && tagCode > kDefineShape) count = stream->ReadU16();
  // Every style takes a byte at least: the bytes left bound the count.
  for (UInt32 i = 0; i < count && stream->GetBytesLeft() > 0; ++i) {
    if (!styles->PushBack(Render::FillStyle())) return false;
    // Styles are appended behind those of earlier arrays. The pointer is taken anew after each
    // PushBack, since growing may move the array.
    Render::FillStyle* style = &(*styles)[styles->GetSize() - 1];
    ReadFillStyle(job, tagCode, style, shapeFlags);
    if (shapeFlags) *shapeFlags |= StyleFlagsOf(style->pFill.Get());
  }
  // False means out of memory or data that ended early; the styles added up to then stay in the
  // array.
  return !stream->IsTruncated();
}

bool ReadLineStyles(MovieLoadJob* job, SInt32 tagCode, ArrayLH<Render::LineStyle>* styles, UInt8* shapeFlags) {
  Stream* stream = job->GetStream();
  UInt32 count = stream->ReadU8();
  if (count == 0xFF) count = stream->ReadU16();
  for (UInt32 i = 0; i < count && stream->GetBytesLeft() > 0; ++i) {
    if (!styles->PushBack(Render::LineStyle())) return false;
    Render::LineStyle* style = &(*styles)[styles->GetSize() - 1];
    ReadLineStyle(job, tagCode, style, shapeFlags);
    if (shapeFlags) *shapeFlags |= StyleFlagsOf(style->pFill.Get());
  }
  return !stream->IsTruncated();
}

// SwfShapeData - Shape parse

SwfShapeData::~SwfShapeData() {}

void SwfShapeData::SetRecords(const UInt8* records, UInt32 size, UInt8 flags) {
  // The bytes are referenced, not copied, so they must outlive this object. Null, empty or
  // oversized records are replaced by the static empty shape, which keeps mpRecords always
  // walkable.
  if (!records || size == 0 || size >= kMaxRecordBytes) {
    mpRecords = sEmptyShape;
    mRecordSize = sizeof(sEmptyShape);
  } else {
    mpRecords = records;
    mRecordSize = size;
  }
  mFlags = flags;
}

// Reads the shape at the job's current stream. With styles, length counts from the bounds onwards;
// without them, it covers the records only. After a failure the object is an empty shape without
// styles, but with styles requested its bounds are still kept.
bool SwfShapeData::Read(MovieLoadJob* job, SInt32 tagCode, UInt32 length, bool withStyles) {
  mFlags = 0;
  mpRecords = sEmptyShape;
  mRecordSize = sizeof(sEmptyShape);
  Stream* stream = job->GetStream();
  ParseStyles styles;
  Render::RectF bounds, edgeBounds;
  bool ok = true;
  if (withStyles) {
    mFlags |= kShapeFlag_WithStyles;
    const SInt32 start = stream->Tell();
    stream->ReadRect(&bounds);
    if (tagCode == kDefineShape4) {
      stream->ReadRect(&edgeBounds);
      // DefineShape4 has one more byte between the edge bounds and the fill styles; it is read
      // only to get past it.
      stream->ReadU8();
    } else {
      edgeBounds = bounds;
    }
    UInt8 styleFlags = 0;
    ok = ReadFillStyles(job, tagCode, &styles.Fills, &styleFlags) &&
         ReadLineStyles(job, tagCode, &styles.Lines, &styleFlags);
    mFlags |= styleFlags;
    // Takes the bounds and style arrays off the length so that only record bytes remain: a length
    // of 100 with a header of 30 leaves 70. A header longer than the length leaves 0 instead of
    // wrapping.
    const UInt32 header = UInt32(stream->Tell() - start);
    length = length > header ? length - header : 0;
  }
  if (tagCode == kDefineFont3) mFlags |= kShapeFlag_TwentiethUnits;
  // Never more than the tag really holds.
  const UInt32 left = UInt32(stream->GetBytesLeft());
  if (length > left) length = left;

  // Room for the empty shape that replaces a corrupted one.
  const UInt32 blockSize = length < sizeof(sEmptyShape) ? UInt32(sizeof(sEmptyShape)) : length;
  TagDataPages* pages = job->GetContent()->GetTagDataPages();
  UInt8* block = pages ? static_cast<UInt8*>(pages->Alloc(blockSize)) : nullptr;
  if (!block) {
    stream->LogError("Corrupted shape detected in file %s", stream->GetFileName().ToCStr());
    // The styles are dropped on this path, so the image flags they set must go too.
    mFlags &= UInt8(~(kShapeFlag_HasImages | kShapeFlag_UnresolvedImages));
    if (withStyles) KeepStyles(nullptr, bounds, edgeBounds);
    return false;
  }
  std::memset(block, 0, blockSize);
  // The records are copied even if the styles failed. ParseRecords needs this private copy because
  // it overwrites the bytes.
  stream->ReadToBuffer(block, SInt32(length));

  UInt32 size = length;
  ok = ok && ParseRecords(job, tagCode, block, &size, &styles);
  job->SetCurrentStream(stream == job->GetFileStream() ? nullptr : stream);
  if (ok) {
    // Markers usually make the records shorter than the tag's bytes; the unused tail goes back to
    // the pages.
    if (size < blockSize) pages->ShrinkLast(block, blockSize, size < 1 ? 1 : size);
  } else {
    stream->LogError("Corrupted shape detected in file %s", stream->GetFileName().ToCStr());
    block[0] = 0;
    block[1] = 0;
    if (blockSize >= 3) pages->ShrinkLast(block, blockSize, sizeof(sEmptyShape));
    size = sizeof(sEmptyShape);
    mFlags &= UInt8(~(kShapeFlag_HasImages | kShapeFlag_UnresolvedImages));
  }
  mpRecords = block;
  mRecordSize = size;
  // The styles are moved out only after the records proved good. If keeping them fails, the
  // records stay but Read answers false.
  if (withStyles && !KeepStyles(ok ? &styles : nullptr, bounds, edgeBounds)) ok = false;
  return ok;
}

// Walks the records of block (*sizeInOut bytes), decoding each new-styles
// record's arrays into styles and replacing them by their markers. Answers
// false for corrupted data; *sizeInOut gets the rewritten length.
bool SwfShapeData::ParseRecords(MovieLoadJob* job, SInt32 tagCode, UInt8* block, UInt32* sizeInOut,
                                ParseStyles* styles) {
  Stream* outer = job->GetStream();
  const UInt32 size = *sizeInOut;
  RecordReader r(block, size);
  // The first byte holds the widths of fill and line indices. They apply until a new-styles record
  // brings its own pair.
  UInt32 numFillBits = r.ReadUInt(4), numLineBits = r.ReadUInt(4);
  UInt32 maxFill = 0, maxLine = 0;
  UInt32 fillBase = 0, lineBase = 0;
  // Bytes [0, written) hold the rewritten records of bytes [0, copied).
  UInt32 written = 0, copied = 0;
  bool complete = false;
  for (;;) {
    // Edge flag, then the straight flag and bit count of an edge, or the
    // five flags of a style change.
    const UInt32 head = r.ReadUInt(6);
    if (head & 0x20) {
      // Edges are only stepped over: a general line has two deltas, the
      // others one after a vertical flag, a curve four.
      const UInt32 n = (head & 0x0F) + 2;
      // The general-line bit is read before Skip moves on. With n = 5, a general line skips 10
      // further bits and a horizontal or vertical one 6, its direction bit included.
      if (head & 0x10) r.Skip(r.ReadUInt(1) ? 2 * n : 1 + n);
      else r.Skip(4 * n);
    } else {
      const UInt32 flags = head & 0x1F;
      if (flags == 0) {
        // The end record must lie wholly inside the data, and the rewritten size must stay below
        // the limit. The tail after the last marker is not moved yet, so its length is added here.
        complete = !r.IsPastEnd() && written + (size - copied) < kMaxRecordBytes;
        break;
      }
      if (flags & 0x01) {
        // The pen position does not matter for this pass; the two coordinates are read only to
        // reach the style indices.
        const UInt32 n = r.ReadUInt(5);
        r.ReadSInt(n);
        r.ReadSInt(n);
      }
      // The indices stand before the new arrays in the record, so they are read with the old bit
      // counts, although they count within the new arrays. That is why the bases are added only
      // after the arrays are handled.
      const UInt32 fill0 = (flags & 0x02) ? r.ReadUInt(numFillBits) : 0;
      const UInt32 fill1 = (flags & 0x04) ? r.ReadUInt(numFillBits) : 0;
      const UInt32 line = (flags & 0x08) ? r.ReadUInt(numLineBits) : 0;
      if (flags & 0x10) {
        // Style arrays start on a byte boundary, which also lets the stream below begin at a whole
        // byte.
        r.Align();
        const UInt32 at = r.GetByte();
        if (at >= size) break;
        const UInt32 fillsBefore = UInt32(styles->Fills.GetSize());
        const UInt32 linesBefore = UInt32(styles->Lines.GetSize());
        UInt32 fillLength = 0, lineLength = 0;
        {
          // The style readers read through the job's current stream.
          Stream arrays(block + at, SInt32(size - at), job->GetHeap(), outer->GetLog(), outer->GetParseFlags());
          job->SetCurrentStream(&arrays);
          UInt8 styleFlags = 0;
          bool read = ReadFillStyles(job, tagCode, &styles->Fills, &styleFlags);
          // Tell counts from the start of the arrays, so after the fills it is their length, and
          // the line array's length is what was read beyond that.
          fillLength = UInt32(arrays.Tell());
          read = read && ReadLineStyles(job, tagCode, &styles->Lines, &styleFlags);
          lineLength = UInt32(arrays.Tell()) - fillLength;
          // The job must not keep pointing at the local stream once this block ends, so the outer
          // one is put back before any exit. Null is passed when the outer stream is the job's own
          // file stream.
          job->SetCurrentStream(outer == job->GetFileStream() ? nullptr : outer);
          if (!read || arrays.IsTruncated()) break;
          mFlags |= styleFlags;
        }
        const bool fillsAdded = styles->Fills.GetSize() > fillsBefore;
        const bool linesAdded = styles->Lines.GetSize() > linesBefore;
        // A larger base would lose its top bits in the 24-bit marker and select wrong styles.
        if (fillsBefore > kMaxMarkerBase || linesBefore > kMaxMarkerBase) break;
        // Each array becomes its marker (or its zero count). The records
        // are compacted in one pass: what was read moves down to the
        // write end, which never passes the read position.
        const UInt32 lengths[2] = {fillLength, lineLength};
        const bool added[2] = {fillsAdded, linesAdded};
        const UInt32 bases[2] = {fillsBefore, linesBefore};
        // An array shorter than its marker holds fill types that read
        // nothing: no real file has one.
        if (lengths[0] < (added[0] ? 4u : 1u) || lengths[1] < (added[1] ? 4u : 1u)) break;
        // Source and target may overlap, hence memmove. For a first record with at = 40, a 10-byte
        // fill array and a 1-byte empty line array, the write end becomes 40 + 4 + 1 = 45 while
        // copied becomes 51, so later bytes move down by 6.
        std::memmove(block + written, block + copied, at - copied);
        written += at - copied;
        for (int k = 0; k < 2; ++k) {
          if (added[k]) {
            block[written++] = 0xFF;
            block[written++] = UInt8(bases[k] >> 16);
            block[written++] = UInt8(bases[k] >> 8);
            block[written++] = UInt8(bases[k]);
          } else {
            block[written++] = 0;
          }
        }
        copied = at + fillLength + lineLength;
        // Reading resumes right behind the original arrays, where the new index widths stand.
        // These bytes are still uncopied and move down with the next piece.
        r.SetPosition(copied, 0);
        numFillBits = r.ReadUInt(4);
        numLineBits = r.ReadUInt(4);
        // An array that added nothing keeps base 0, as its marker says.
        fillBase = fillsAdded ? fillsBefore : 0;
        lineBase = linesAdded ? linesBefore : 0;
      }
      // Index 0 means no style and is never offset. Index 2 in an array added behind 5 fills
      // counts as fill 7.
      if (fill0 && fill0 + fillBase > maxFill) maxFill = fill0 + fillBase;
      if (fill1 && fill1 + fillBase > maxFill) maxFill = fill1 + fillBase;
      if (line && line + lineBase > maxLine) maxLine = line + lineBase;
    }
    if (r.IsPastEnd()) break;
  }
  if (!complete) return false;
  std::memmove(block + written, block + copied, size - copied);
  *sizeInOut = written + (size - copied);
  // Indices beyond the arrays do not make the shape fail: they are logged here, and ReadPathInfo
  // answers 0 for them.
  if ((mFlags & kShapeFlag_WithStyles) &&
      (maxFill > styles->Fills.GetSize() || maxLine > styles->Lines.GetSize()))
    outer->LogError("Shape in file %s uses style %u of %u fill and %u line styles; such indices read as no style",
                    outer->GetFileName().ToCStr(), unsigned(maxFill > styles->Fills.GetSize() ? maxFill : maxLine),
                    unsigned(styles->Fills.GetSize()), unsigned(styles->Lines.GetSize()));
  return true;
}

// SwfShapeData - Record iteration

void SwfShapeData::GetFillStyle(UInt32, Render::FillStyle* out) const { *out = Render::FillStyle(); }
void SwfShapeData::GetLineStyle(UInt32, Render::LineStyle* out) const { *out = Render::LineStyle(); }

// Moves to the next path and leaves the position on its first edge, folding the style changes
// before it into one answer. If the caller has not consumed the edges with ReadEdge or
// SkipPathData, the same path is returned again.
UInt32 SwfShapeData::ReadPathInfo(Render::ShapePosInfo* pos, float* startXY, UInt32* styles) const {
  RecordReader r(mpRecords, mRecordSize);
  if (!pos->Started) {
    pos->Started = true;
    pos->Scale = (mFlags & kShapeFlag_TwentiethUnits) ? 0.05f : 1.0f;
  }
  // Position 0 means the walk has not begun, so the index widths are read from the first byte;
  // afterwards they come from the position word.
  if (pos->Pos == 0) {
    pos->NumFillBits = r.ReadUInt(4);
    pos->NumLineBits = r.ReadUInt(4);
  } else {
    r.SetPosition(pos->Pos >> kPosByteShift, pos->Pos & 7);
    pos->NumFillBits = (pos->Pos >> 7) & 0xF;
    pos->NumLineBits = (pos->Pos >> 3) & 0xF;
  }
  const UInt32 fillLimit = GetStyleLimit(false), lineLimit = GetStyleLimit(true);
  bool newShape = false;
  for (;;) {
    if (r.PeekBit() && !r.IsPastEnd()) {
      // The limit is applied to the answer only; pos keeps the index as the records gave it.
      styles[0] = pos->Fill0 <= fillLimit ? pos->Fill0 : 0;
      styles[1] = pos->Fill1 <= fillLimit ? pos->Fill1 : 0;
      styles[2] = pos->Line <= lineLimit ? pos->Line : 0;
      startXY[0] = float(pos->X) * pos->Scale;
      startXY[1] = float(pos->Y) * pos->Scale;
      SavePosition(pos, r.GetByte(), r.GetBit());
      return newShape ? Render::kPath_NewShape : Render::kPath_Path;
    }
    // Remembered so that the end record can be saved as the position, not the bits behind it.
    const UInt32 recordByte = r.GetByte(), recordBit = r.GetBit();
    const UInt32 flags = r.ReadUInt(6) & 0x1F;
    if (flags == 0 || r.IsPastEnd()) {
      // Stay on the end record: later calls answer the end again.
      SavePosition(pos, recordByte, recordBit);
      return Render::kPath_End;
    }
    if (flags & 0x01) {
      const UInt32 n = r.ReadUInt(5);
      // A move sets the pen absolutely, whereas the edges in ReadEdge add to it.
      pos->X = r.ReadSInt(n);
      pos->Y = r.ReadSInt(n);
    }
    const UInt32 fill0 = (flags & 0x02) ? r.ReadUInt(pos->NumFillBits) : 0;
    const UInt32 fill1 = (flags & 0x04) ? r.ReadUInt(pos->NumFillBits) : 0;
    const UInt32 line = (flags & 0x08) ? r.ReadUInt(pos->NumLineBits) : 0;
    if (flags & 0x10) {
      // New arrays make the old selections meaningless, so all three are dropped before the
      // record's own indices are applied. Without new arrays, a style whose flag is not set keeps
      // its previous value.
      pos->Fill0 = pos->Fill1 = pos->Line = 0;
      pos->FillBase = ReadMarker(&r);
      pos->LineBase = ReadMarker(&r);
      pos->NumFillBits = r.ReadUInt(4);
      pos->NumLineBits = r.ReadUInt(4);
      newShape = true;
    }
    // The indices of a new-styles record select from its new arrays.
    if (flags & 0x02) pos->Fill0 = fill0 ? fill0 + pos->FillBase : 0;
    if (flags & 0x04) pos->Fill1 = fill1 ? fill1 + pos->FillBase : 0;
    if (flags & 0x08) pos->Line = line ? line + pos->LineBase : 0;
  }
}

UInt32 SwfShapeData::ReadEdge(Render::ShapePosInfo* pos, float* coords) const {
  RecordReader r(mpRecords, mRecordSize);
  // Answers the end both before the first ReadPathInfo and at a record that is not an edge. The
  // position is left alone, so the next ReadPathInfo continues from that record.
  if (pos->Pos == 0) return Render::kEdge_End;
  r.SetPosition(pos->Pos >> kPosByteShift, pos->Pos & 7);
  if (!r.PeekBit() || r.IsPastEnd()) return Render::kEdge_End;
  r.ReadUInt(1);
  const bool straight = r.ReadUInt(1) != 0;
  const UInt32 n = r.ReadUInt(4) + 2;
  UInt32 answer;
  if (straight) {
    if (r.ReadUInt(1)) {
      AddDelta(&pos->X, r.ReadSInt(n));
      AddDelta(&pos->Y, r.ReadSInt(n));
    } else if (r.ReadUInt(1)) {
      AddDelta(&pos->Y, r.ReadSInt(n));
    } else {
      AddDelta(&pos->X, r.ReadSInt(n));
    }
    // The pen is kept in whole file units and scaled only on output, so rounding does not build up
    // along a path.
    coords[0] = float(pos->X) * pos->Scale;
    coords[1] = float(pos->Y) * pos->Scale;
    answer = Render::kEdge_Line;
  } else {
    // The control point is relative to the pen and the end point relative to the control point.
    // From (100,100), deltas (10,0) and (0,20) give control (110,100) and end (110,120) before
    // scaling.
    AddDelta(&pos->X, r.ReadSInt(n));
    AddDelta(&pos->Y, r.ReadSInt(n));
    coords[0] = float(pos->X) * pos->Scale;
    coords[1] = float(pos->Y) * pos->Scale;
    AddDelta(&pos->X, r.ReadSInt(n));
    AddDelta(&pos->Y, r.ReadSInt(n));
    coords[2] = float(pos->X) * pos->Scale;
    coords[3] = float(pos->Y) * pos->Scale;
    answer = Render::kEdge_Quad;
  }
  SavePosition(pos, r.GetByte(), r.GetBit());
  return answer;
}

UInt32 SwfShapeData::GetPathCount() const {
  Render::ShapePosInfo pos;
  pos.Pos = GetStartingPos();
  float start[2];
  UInt32 styles[3];
  UInt32 count = 0;
  while (ReadPathInfo(&pos, start, styles) != Render::kPath_End) {
    ++count;
    // Without this the loop would not end, because ReadPathInfo keeps answering the same path
    // while its edges are unread.
    SkipPathData(&pos);
  }
  return count;
}

// SwfShapeData - Copies

SwfShapeData* SwfShapeData::Clone() const {
  SwfShapeData* copy = new (Memory::HeapOrGlobal(this)) SwfShapeData();
  if (copy) copy->CopyRecordsFrom(*this);
  return copy;
}

SwfShapeData* SwfShapeDataNoStyles::Clone() const {
  SwfShapeDataNoStyles* copy = new (Memory::HeapOrGlobal(this)) SwfShapeDataNoStyles();
  if (copy) copy->CopyRecordsFrom(*this);
  return copy;
}

// SwfShapeDataWithStyles

SwfShapeDataWithStyles::~SwfShapeDataWithStyles() { FreeStyles(); }

void SwfShapeDataWithStyles::FreeStyles() {
  // The counts must equal the number of constructed styles, since they decide which destructors
  // run. Fills and lines share one block, so there is a single free, and the reset members make a
  // second call harmless.
  for (UInt32 i = mLineCount; i > 0; --i) mpLines[i - 1].~LineStyle();
  for (UInt32 i = mFillCount; i > 0; --i) mpFills[i - 1].~FillStyle();
  Memory::Free(mpStyleBlock);
  mpStyleBlock = nullptr;
  mpFills = nullptr;
  mpLines = nullptr;
  mFillCount = mLineCount = 0;
}

void SwfShapeDataWithStyles::GetFillStyle(UInt32 index, Render::FillStyle* out) const {
  *out = index >= 1 && index <= mFillCount ? mpFills[index - 1] : Render::FillStyle();
}

void SwfShapeDataWithStyles::GetLineStyle(UInt32 index, Render::LineStyle* out) const {
  *out = index >= 1 && index <= mLineCount ? mpLines[index - 1] : Render::LineStyle();
}

bool SwfShapeDataWithStyles::SetStyles(UInt32 fillCount, const Render::FillStyle* fills, UInt32 lineCount,
                                       const Render::LineStyle* lines) {
  // The current styles are freed before the arguments are read, so fills and lines must not point
  // into this object's own arrays.
  FreeStyles();
  if (fillCount == 0 && lineCount == 0) return true;
  static_assert(sizeof(Render::FillStyle) % alignof(Render::LineStyle) == 0, "line records follow fill records");
  const UPInt bytes = UPInt(fillCount) * sizeof(Render::FillStyle) + UPInt(lineCount) * sizeof(Render::LineStyle);
  Heap* heap = Memory::HeapOrGlobal(this);
  void* block = heap->AllocAligned(bytes, alignof(std::max_align_t));
  if (!block) return false;
  mpStyleBlock = block;
  mpFills = static_cast<Render::FillStyle*>(block);
  mpLines = reinterpret_cast<Render::LineStyle*>(static_cast<UInt8*>(block) + UPInt(fillCount) * sizeof(Render::FillStyle));
  bool ok = true;
  // Each copy gets its own complex fills, so that resolving its images
  // leaves the source alone.
  for (UInt32 i = 0; i < fillCount; ++i, ++mFillCount) {
    // The counts grow along with the construction, so FreeStyles destroys exactly what exists. The
    // copy first shares the source's complex fill and then replaces it by a clone; a failed clone
    // only clears ok, and everything is freed after both loops.
    Render::FillStyle* s = new (&mpFills[i]) Render::FillStyle(fills[i]);
    if (s->pFill) {
      s->pFill = Ptr<Render::ComplexFill>::Adopt(fills[i].pFill->Clone(heap));
      ok = ok && s->pFill;
    }
  }
  for (UInt32 i = 0; i < lineCount; ++i, ++mLineCount) {
    Render::LineStyle* s = new (&mpLines[i]) Render::LineStyle(lines[i]);
    if (s->pFill) {
      s->pFill = Ptr<Render::ComplexFill>::Adopt(lines[i].pFill->Clone(heap));
      ok = ok && s->pFill;
    }
  }
  if (!ok) FreeStyles();
  return ok;
}

bool SwfShapeDataWithStyles::KeepStyles(ParseStyles* styles, const Render::RectF& bounds,
                                        const Render::RectF& edgeBounds) {
  // The bounds are stored first, so they survive both a null styles argument and a failed
  // allocation.
  mBounds = bounds;
  mEdgeBounds = edgeBounds;
  FreeStyles();
  if (!styles) return true;
  const UInt32 fillCount = UInt32(styles->Fills.GetSize()), lineCount = UInt32(styles->Lines.GetSize());
  if (fillCount == 0 && lineCount == 0) return true;
  const UPInt bytes = UPInt(fillCount) * sizeof(Render::FillStyle) + UPInt(lineCount) * sizeof(Render::LineStyle);
  void* block = Memory::HeapOrGlobal(this)->AllocAligned(bytes, alignof(std::max_align_t));
  if (!block) return false;
  mpStyleBlock = block;
  mpFills = static_cast<Render::FillStyle*>(block);
  mpLines = reinterpret_cast<Render::LineStyle*>(static_cast<UInt8*>(block) + UPInt(fillCount) * sizeof(Render::FillStyle));
  // The parse arrays are not needed afterwards, so styles are moved and their complex fills are
  // not cloned as in SetStyles.
  for (UInt32 i = 0; i < fillCount; ++i, ++mFillCount) new (&mpFills[i]) Render::FillStyle(std::move(styles->Fills[i]));
  for (UInt32 i = 0; i < lineCount; ++i, ++mLineCount) new (&mpLines[i]) Render::LineStyle(std::move(styles->Lines[i]));
  return true;
}

SwfShapeData* SwfShapeDataWithStyles::Clone() const {
  SwfShapeDataWithStyles* copy = new (Memory::HeapOrGlobal(this)) SwfShapeDataWithStyles();
  if (!copy) return nullptr;
  copy->CopyRecordsFrom(*this);
  // A copy with only part of its styles is not handed out: it is released and the caller gets
  // null.
  if (!copy->SetStyles(mFillCount, mpFills, mLineCount, mpLines)) {
    copy->Release();
    return nullptr;
  }
  return copy;
}

void SwfShapeDataWithStyles::ResolveImages(ResourceBindTable* bindings) {
  auto resolve = [bindings](Ptr<Render::ComplexFill>* fill, UInt32* color) {
    // Solid fills, gradients and images already attached are left alone, so running this twice
    // changes nothing the second time.
    if (!*fill || (*fill)->BindIndex == Render::ComplexFill::kNoBinding) return;
    ResourceBindData data;
    if (bindings) bindings->GetResourceData(&data, (*fill)->BindIndex);
    // The same resource type test as in SetBitmapFill. With no bindings table there is no
    // resource, and the fill takes the missing-image path.
    if (data.pResource && (data.pResource->GetResourceTypeCode() >> 8) == 1) {
      (*fill)->pImage = GetResourceImage(data.pResource.Get());
      (*fill)->BindIndex = Render::ComplexFill::kNoBinding;
    } else {
      // The binding is given up for good: the style becomes a plain one in kMissingImageColor, and
      // a later call will not try it again.
      fill->Clear();
      *color = kMissingImageColor;
    }
  };
  for (UInt32 i = 0; i < mFillCount; ++i) resolve(&mpFills[i].pFill, &mpFills[i].Color);
  for (UInt32 i = 0; i < mLineCount; ++i) resolve(&mpLines[i].pFill, &mpLines[i].Color);
}

}  // namespace Vyx
}  // namespace Ambrel
