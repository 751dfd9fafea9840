/*
 * Turns a serialized filter list into render filters: a count byte, then for each filter an id
 * byte and a body whose layout depends on the id. The public overloads wrap their source in a
 * reader class with a common set of methods, and the templates ReadList and ReadFilter work on
 * either. A null from ReadFilter is not enough to end the list; its stop flag tells a truncated
 * body, after which the position is useless, from a record that was skipped or could not be
 * allocated. Pixel lengths are converted to twips on the way.
 */
#include "movie/load/FilterList.h"

#include <cmath>
#include <cstring>

namespace Ambrel {
namespace Vyx {

namespace {

// File ids of the filter records.
enum : UInt32 {
  kId_DropShadow = 0,
  kId_Blur = 1,
  kId_Glow = 2,
  kId_Bevel = 3,
  kId_GradientGlow = 4,
  kId_Convolution = 5,
  kId_ColorMatrix = 6,
  kId_GradientBevel = 7,
};

// Body sizes after the id byte.
constexpr SInt32 kDropShadowBytes = 4 + 4 * 4 + 2 + 1;
// Two 4-byte blur sizes and a flags byte, 9 in all. Each of these sums must equal what its case in
// ReadFilter consumes, because it is the length compared with BytesLeft before the reads.
constexpr SInt32 kBlurBytes = 4 + 4 + 1;
constexpr SInt32 kGlowBytes = 4 + 4 + 4 + 2 + 1;
constexpr SInt32 kBevelBytes = 4 + 4 + 4 * 4 + 2 + 1;
constexpr SInt32 kColorMatrixBytes = 20 * 4;

constexpr float kTwipsPerPixel = 20.0f;
// Matrix offsets are stored on a 0 to 255 scale; 255 becomes 1.0.
constexpr float kOffsetScale = 1.0f / 255.0f;

// Flags byte of shadow, glow and bevel.
constexpr UInt8 kFlag_Inner = 0x80;
constexpr UInt8 kFlag_Knockout = 0x40;
constexpr UInt8 kFlag_CompositeSource = 0x20;
// Counts as a flag for bevels only; in shadow and glow the same bit belongs to the pass count.
constexpr UInt8 kFlag_OnTop = 0x10;

// Byte readers over the two sources; BytesLeft bounds every body.
class StreamReader {
 public:
  explicit StreamReader(Stream* stream) : mpStream(stream) {}
  SInt32 BytesLeft() const { return mpStream->GetBytesLeft(); }
  UInt8 U8() { return mpStream->ReadU8(); }
  UInt16 U16() { return mpStream->ReadU16(); }
  UInt32 U32() { return mpStream->ReadU32(); }
  // n is at most BytesLeft.
  void Skip(SInt32 n) { mpStream->SetPosition(mpStream->Tell() + n); }

 private:
  Stream* mpStream;
};

class ContextReader {
 public:
  // Skip moves ByteOffset by whole bytes, so the context has to start on a byte boundary.
  explicit ContextReader(StreamContext* context) : mpContext(context) { mpContext->Align(); }
  SInt32 BytesLeft() const {
    // A negative Size means no known limit, so every length check passes.
    if (mpContext->Size < 0) return 0x7FFFFFFF;
    return mpContext->Size > mpContext->ByteOffset ? mpContext->Size - mpContext->ByteOffset : 0;
  }
  UInt8 U8() { return UInt8(mpContext->ReadUInt(8)); }
  UInt16 U16() {
    // Low byte first: 0x34, 0x12 gives 0x1234. The reads are separate statements because the
    // operands of | have no fixed evaluation order.
    UInt32 lo = U8();
    return UInt16(lo | (UInt32(U8()) << 8));
  }
  UInt32 U32() {
    UInt32 lo = U16();
    return lo | (UInt32(U16()) << 16);
  }
  void Skip(SInt32 n) { mpContext->ByteOffset += n; }

 private:
  StreamContext* mpContext;
};

// RGBA in file order to 0xAARRGGBB.
template <typename Reader>
UInt32 ReadColor(Reader* r) {
  // Declarators are evaluated left to right, which keeps the file order. The bytes FF 80 00 40
  // give 0x40FF8000.
  const UInt32 red = r->U8(), green = r->U8(), blue = r->U8(), alpha = r->U8();
  return (alpha << 24) | (red << 16) | (green << 8) | blue;
}

// FIXED and FIXED8 are two's complement: negative angles and distances
// are valid values.
template <typename Reader>
float ReadFixed(Reader* r) {
  // The signed cast comes before the division: 0xFFFF8000 is -32768 / 65536 = -0.5.
  return float(SInt32(r->U32())) / 65536.0f;
}
template <typename Reader>
float ReadFixed8(Reader* r) {
  return float(SInt16(r->U16())) / 256.0f;
}

UInt32 ModeBits(UInt8 flags, bool bevel) {
  UInt32 mode = 0;
  if (flags & kFlag_Inner) mode |= Render::kFilterMode_Inner;
  if (flags & kFlag_Knockout) mode |= Render::kFilterMode_Knockout;
  // The sense is inverted: the object is hidden when the composite-source bit is clear.
  if (!(flags & kFlag_CompositeSource)) mode |= Render::kFilterMode_HideObject;
  if (bevel && (flags & kFlag_OnTop)) mode |= Render::kFilterMode_OnTop;
  return mode;
}

void SetOffsets(Render::BlurFilterBase* f, float distancePixels, float angle) {
  // The angle is in radians. A distance of 4 pixels at angle 0 gives OffsetX 80 and OffsetY 0.
  f->Distance = distancePixels * kTwipsPerPixel;
  f->Angle = angle;
  f->OffsetX = f->Distance * std::cos(angle);
  f->OffsetY = f->Distance * std::sin(angle);
}

// Appends f (one reference, released here) to set; false when it was not
// added.
bool Hand(Render::FilterSet* set, Render::Filter* f) {
  if (!f) return false;
  const bool added = set && set->AddFilter(f);
  // Released whether or not the set accepted it, so a filter built while reading past a list with
  // a null set is not leaked.
  f->Release();
  return added;
}

template <typename T>
T* NewFilter(Heap* heap) {
  return new (heap) T();
}

// Builds the filter of one body (the id already read); null for skipped
// records, for a body that runs past the bytes left (*stopOut set) and
// when out of memory.
template <typename Reader>
Render::Filter* ReadFilter(Reader* r, UInt32 id, Heap* heap, bool* stopOut) {
  switch (id) {
    case kId_DropShadow: {
      // A break in any case leads to the *stopOut line after the switch; the returns bypass it.
      if (r->BytesLeft() < kDropShadowBytes) break;
      const UInt32 color = ReadColor(r);
      const float blurX = ReadFixed(r), blurY = ReadFixed(r);
      const float angle = ReadFixed(r), distance = ReadFixed(r);
      const float strength = ReadFixed8(r);
      const UInt8 flags = r->U8();
      Render::ShadowFilter* f = NewFilter<Render::ShadowFilter>(heap);
      if (!f) return nullptr;
      f->TypeAndMode = Render::kFilter_Shadow | ModeBits(flags, false);
      // The low five bits are the pass count. Flags 0xA3 give inner mode, a visible object and 3
      // passes.
      f->Passes = flags & 0x1F;
      f->Color = color;
      f->BlurX = blurX * kTwipsPerPixel;
      f->BlurY = blurY * kTwipsPerPixel;
      SetOffsets(f, distance, angle);
      f->Strength = strength;
      return f;
    }
    case kId_Blur: {
      if (r->BytesLeft() < kBlurBytes) break;
      const float blurX = ReadFixed(r), blurY = ReadFixed(r);
      const UInt8 flags = r->U8();
      Render::BlurFilter* f = NewFilter<Render::BlurFilter>(heap);
      if (!f) return nullptr;
      // A blur keeps its passes in the upper five bits: 0x18 gives 3. It has no mode bits, so
      // TypeAndMode stays as constructed.
      f->Passes = flags >> 3;
      f->BlurX = blurX * kTwipsPerPixel;
      f->BlurY = blurY * kTwipsPerPixel;
      return f;
    }
    case kId_Glow: {
      if (r->BytesLeft() < kGlowBytes) break;
      const UInt32 color = ReadColor(r);
      const float blurX = ReadFixed(r), blurY = ReadFixed(r);
      const float strength = ReadFixed8(r);
      const UInt8 flags = r->U8();
      Render::GlowFilter* f = NewFilter<Render::GlowFilter>(heap);
      if (!f) return nullptr;
      f->TypeAndMode = Render::kFilter_Glow | ModeBits(flags, false);
      f->Passes = flags & 0x1F;
      f->Color = color;
      f->BlurX = blurX * kTwipsPerPixel;
      f->BlurY = blurY * kTwipsPerPixel;
      f->Strength = strength;
      return f;
    }
    case kId_Bevel: {
      if (r->BytesLeft() < kBevelBytes) break;
      const UInt32 color = ReadColor(r);
      const UInt32 highlight = ReadColor(r);
      const float blurX = ReadFixed(r), blurY = ReadFixed(r);
      const float angle = ReadFixed(r), distance = ReadFixed(r);
      const float strength = ReadFixed8(r);
      const UInt8 flags = r->U8();
      Render::BevelFilter* f = NewFilter<Render::BevelFilter>(heap);
      if (!f) return nullptr;
      f->TypeAndMode = Render::kFilter_Bevel | ModeBits(flags, true);
      // One bit fewer than for shadow and glow, since 0x10 is the on-top flag here.
      f->Passes = flags & 0x0F;
      f->Color = color;
      f->Color2 = highlight;
      f->BlurX = blurX * kTwipsPerPixel;
      f->BlurY = blurY * kTwipsPerPixel;
      SetOffsets(f, distance, angle);
      f->Strength = strength;
      return f;
    }
    case kId_ColorMatrix: {
      if (r->BytesLeft() < kColorMatrixBytes) break;
      float values[20];
      for (float& v : values) {
        const UInt32 bits = r->U32();
        // The file holds the float's bit pattern; copying the bytes avoids a numeric conversion.
        std::memcpy(&v, &bits, sizeof(v));
      }
      Render::ColorMatrixFilter* f = NewFilter<Render::ColorMatrixFilter>(heap);
      if (!f) return nullptr;
      for (int row = 0; row < 4; ++row) {
        // The file has four rows of five values, the fifth being the offset. Row 1 takes values 5
        // to 8 for the matrix and value 9 for Offset[1].
        for (int col = 0; col < 4; ++col) f->Matrix[row * 4 + col] = values[row * 5 + col];
        f->Offset[row] = values[row * 5 + 4] * kOffsetScale;
      }
      return f;
    }
    case kId_GradientGlow:
    case kId_GradientBevel: {
      if (r->BytesLeft() < 1) break;
      // Five bytes for each gradient entry plus a fixed 19: a count of 2 skips 29 bytes.
      const SInt32 skip = 5 * SInt32(r->U8()) + 19;
      if (r->BytesLeft() < skip) break;
      r->Skip(skip);
      return nullptr;
    }
    case kId_Convolution: {
      if (r->BytesLeft() < 2) break;
      const SInt32 width = r->U8();
      const SInt32 height = r->U8();
      // Four bytes for each matrix cell plus a fixed 13: a 3 by 3 matrix skips 49 bytes. The
      // largest, 255 by 255, still fits an SInt32.
      const SInt32 skip = 4 * width * height + 13;
      if (r->BytesLeft() < skip) break;
      r->Skip(skip);
      return nullptr;
    }
    default:
      // Unknown ids have no body that could be skipped: the next byte is
      // read as the next filter's id.
      return nullptr;
  }
  *stopOut = true;
  return nullptr;
}

template <typename Reader>
bool ReadList(Reader* r, Render::FilterSet* set) {
  if (r->BytesLeft() < 1) return false;
  // Filters are built even without a set, so a heap is needed in that case too.
  Heap* heap = set ? Memory::HeapOrGlobal(set) : Memory::GetGlobalHeap();
  const UInt32 count = r->U8();
  bool added = false;
  // The count is only an upper limit; the list also ends when the bytes run out.
  for (UInt32 i = 0; i < count && r->BytesLeft() > 0; ++i) {
    const UInt32 id = r->U8();
    bool stop = false;
    Render::Filter* f = ReadFilter(r, id, heap, &stop);
    if (stop) break;
    if (Hand(set, f)) added = true;
  }
  return added;
}

}  // namespace

// FilterList - Readers

bool ReadFilterList(Stream* stream, Render::FilterSet* set) {
  StreamReader reader(stream);
  return ReadList(&reader, set);
}

bool ReadFilterList(StreamContext* context, Render::FilterSet* set) {
  ContextReader reader(context);
  return ReadList(&reader, set);
}

bool ReadFilterList(Stream* stream, Render::FilterSet** setOut, Heap* heap) {
  *setOut = nullptr;
  Render::FilterSet* set = Render::FilterSet::Create(heap);
  StreamReader reader(stream);
  // Without a set the list is still read past, so the record after it
  // stays in step.
  if (!ReadList(&reader, set)) {
    if (set) set->Release();
    return false;
  }
  *setOut = set;
  // Reached only after a filter was added, which takes a non-null set, so true never comes with a
  // null *setOut.
  return true;
}

}  // namespace Vyx
}  // namespace Ambrel
