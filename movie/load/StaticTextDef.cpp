#include "movie/load/StaticTextDef.h"

#include "movie/load/StateRegistry.h"
#include "movie/load/Stream.h"

namespace Ambrel {
namespace Vyx {

namespace {

enum : UInt8 {
  kStyle_HasX = 0x01,
  kStyle_HasY = 0x02,
  kStyle_HasColor = 0x04,
  kStyle_HasFont = 0x08,
};

// The handle of the font under id, or an empty one when the id is unknown
// or names a resource that is no font (hand-edited files reuse ids).
ResourceHandle FontHandleOf(MovieDataContent* content, UInt32 id) {
  ResourceHandle handle;
  if (!content || !content->GetResourceHandle(id, &handle)) return ResourceHandle();
  if (handle.IsBindIndex()) return handle;
  ResourceBase* resource = handle.GetResource();
  if (!resource || resource->GetResourceTypeCode() != kResourceType_Font) return ResourceHandle();
  return handle;
}

}  // namespace

StaticTextDef::~StaticTextDef() {}

bool StaticTextDef::PointTest(const Render::PointF& p, UInt32, Render::StrokeToolkit*,
                              const Render::Scale9GridInfo*) const {
  return p.x >= mBounds.x1 && p.x <= mBounds.x2 && p.y >= mBounds.y1 && p.y <= mBounds.y2;
}

bool StaticTextDef::Read(Stream* stream, SInt32 tagCode, MovieDataContent* content, MessageLog* log) {
  stream->ReadRect(&mBounds);
  stream->ReadMatrix(&mMatrix);
  if (stream->GetBytesLeft() < 2) return true;
  const UInt32 glyphBits = stream->ReadU8();
  const UInt32 advanceBits = stream->ReadU8();
  if (glyphBits > kMaxFieldBits || advanceBits > kMaxFieldBits) {
    LogFormatted(log, kMsg_Warning, "DefineText %u: glyph bits %u, advance bits %u exceed %u; no glyphs read",
                 GetId(), glyphBits, advanceBits, kMaxFieldBits);
    return true;
  }
  StaticTextRecord style;
  // Each pass reads a style byte and, unless it is 0, a glyph count and
  // its glyphs; the tag end stops the loop as a 0 byte would.
  while (stream->GetBytesLeft() > 0) {
    const UInt8 flags = stream->ReadU8();
    if (flags == 0) break;
    if (flags & kStyle_HasFont) {
      style.FontId = stream->ReadU16();
      style.Font = FontHandleOf(content, style.FontId);
    }
    if (flags & kStyle_HasColor) {
      style.Color = tagCode == kTag_DefineText2 ? stream->ReadRgba() : (stream->ReadRgb() | 0xFF000000u);
    }
    if (flags & kStyle_HasX) style.X = float(stream->ReadS16());
    if (flags & kStyle_HasY) style.Y = float(stream->ReadS16());
    if (flags & kStyle_HasFont) style.Height = float(stream->ReadU16());
    if (stream->GetBytesLeft() <= 0) break;
    const UInt32 count = stream->ReadU8();
    if (count == 0) break;
    // Every glyph takes at least one bit when either field has width; with
    // both widths 0 the count alone bounds the run.
    const UInt64 bitsLeft = UInt64(stream->GetBytesLeft()) * 8;
    if ((glyphBits + advanceBits) * UInt64(count) > bitsLeft) {
      LogFormatted(log, kMsg_Warning, "DefineText %u: a run of %u glyphs runs past the tag end", GetId(), count);
      break;
    }
    StaticTextRecord record;
    record.Font = style.Font;
    record.Color = style.Color;
    record.X = style.X;
    record.Y = style.Y;
    record.Height = style.Height;
    record.FontId = style.FontId;
    if (!record.Glyphs.Resize(count)) return false;
    float advanceSum = 0.0f;
    for (UInt32 i = 0; i < count; ++i) {
      record.Glyphs[i].GlyphIndex = stream->ReadUInt(glyphBits);
      record.Glyphs[i].AdvanceTwips = float(stream->ReadSInt(advanceBits));
      advanceSum += record.Glyphs[i].AdvanceTwips;
    }
    stream->Align();
    style.X += advanceSum;
    if (!mRecords.PushBack(std::move(record))) return false;
  }
  return true;
}

}  // namespace Vyx
}  // namespace Ambrel
