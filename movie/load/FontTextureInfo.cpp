/*
 * Parses one FontTextureInfo tag into a record of glyphs, fonts and the references that join them.
 * The header comes first, then the glyph list, then the fonts; the glyphs must be in place before
 * the fonts because each reference is checked against their number. A table's count is compared
 * with the bytes left before the table is resized, so a false count cannot cause a huge
 * allocation. Failures go through Refuse, and the record may then be partly filled.
 */
#include "movie/load/FontTextureInfo.h"

#include "kernel/MessageIds.h"
#include "movie/load/StateRegistry.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Ambrel {
namespace Vyx {

namespace {

// Texture id, bitmap format and the file name's length byte; then the
// sizes (width, height, padding, nominal size) and the glyph count.
constexpr SInt32 kHeadBytes = 7;
// 2 + 2 + 1 + 2 for the sizes and 2 for the glyph count, which is why ReadGlyphs can read its
// count without a check of its own.
constexpr SInt32 kSizeBytes = 9;
constexpr SInt32 kCountBytes = 2;

bool Refuse(MessageLog* log, const char* format, ...) AMB_PRINTF_FORMAT(2, 3);

// Returns false so that a caller can log and fail in one return statement. A message longer than
// 255 characters is cut.
bool Refuse(MessageLog* log, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  LogFormatted(log, kMsg_Error, "FontTextureInfo (tag 1002) refused: %s", text);
  return false;
}

float ReadFloat(Stream* stream) {
  const UInt32 bits = stream->ReadU32();
  float v;
  std::memcpy(&v, &bits, sizeof(v));
  return v;
}

bool IsUnit(float v) { return v >= 0.0f && v <= 1.0f; }

bool IsGoodGlyph(const FontTextureGlyph& g) {
  const float* b = g.UvBounds;
  // With a reach of 1 an origin may run from -1 to 2 on each axis, while the rectangle stays
  // within 0 to 1. A rectangle of zero width or height passes.
  const float lo = -kMaxFontTextureOriginReach, hi = 1.0f + kMaxFontTextureOriginReach;
  // NaN fails every comparison.
  return IsUnit(b[0]) && IsUnit(b[1]) && IsUnit(b[2]) && IsUnit(b[3]) && b[0] <= b[2] && b[1] <= b[3] &&
         g.UvOrigin[0] >= lo && g.UvOrigin[0] <= hi && g.UvOrigin[1] >= lo && g.UvOrigin[1] <= hi;
}

bool ReadGlyphs(Stream* stream, FontTextureInfo* out, MessageLog* log) {
  const UInt32 count = stream->ReadU16();
  const SInt32 left = stream->GetBytesLeft();
  // Compared in 64 bits so the product cannot wrap. 100 glyphs need 2400 bytes.
  if (UInt64(count) * kFontTextureGlyphBytes > UInt64(left))
    return Refuse(log, "%u glyphs need %u bytes, %d are left in the tag", unsigned(count),
                  unsigned(count * kFontTextureGlyphBytes), int(left));
  if (!out->Glyphs.Resize(count)) return Refuse(log, "out of memory for %u glyphs", unsigned(count));
  for (UInt32 i = 0; i < count; ++i) {
    FontTextureGlyph& g = out->Glyphs[i];
    for (float& v : g.UvBounds) v = ReadFloat(stream);
    for (float& v : g.UvOrigin) v = ReadFloat(stream);
    if (!IsGoodGlyph(g))
      return Refuse(log, "glyph %u has the rectangle (%g, %g, %g, %g) and origin (%g, %g), outside its texture",
                    unsigned(i), double(g.UvBounds[0]), double(g.UvBounds[1]), double(g.UvBounds[2]),
                    double(g.UvBounds[3]), double(g.UvOrigin[0]), double(g.UvOrigin[1]));
  }
  return true;
}

bool ReadFonts(Stream* stream, FontTextureInfo* out, MessageLog* log) {
  if (stream->GetBytesLeft() < kCountBytes) return Refuse(log, "the font count is cut off");
  const UInt32 count = stream->ReadU16();
  SInt32 left = stream->GetBytesLeft();
  // A lower bound only: it covers the font headers, as the length of each reference list is known
  // once its header is read.
  if (UInt64(count) * kFontTextureFontBytes > UInt64(left))
    return Refuse(log, "%u fonts need at least %u bytes, %d are left in the tag", unsigned(count),
                  unsigned(count * kFontTextureFontBytes), int(left));
  if (!out->Fonts.Resize(count)) return Refuse(log, "out of memory for %u fonts", unsigned(count));
  for (UInt32 f = 0; f < count; ++f) {
    // The glyph lists of the fonts before may have used the bytes the
    // count check saw.
    if (stream->GetBytesLeft() < SInt32(kFontTextureFontBytes))
      return Refuse(log, "font %u of %u is cut off", unsigned(f), unsigned(count));
    FontTextureFont& font = out->Fonts[f];
    font.FontId = stream->ReadU16();
    font.RefCount = stream->ReadU16();
    // The run starts where the previous font's ended. Fonts with 3 and 2 references start at 0 and
    // 3, and Refs ends with 5 entries.
    font.FirstRef = UInt32(out->Refs.GetSize());
    left = stream->GetBytesLeft();
    if (UInt64(font.RefCount) * kFontTextureRefBytes > UInt64(left))
      return Refuse(log, "font %u lists %u glyphs in %u bytes, %d are left in the tag", unsigned(font.FontId),
                    unsigned(font.RefCount), unsigned(font.RefCount * kFontTextureRefBytes), int(left));
    // Resizing may move the entries of Refs, so references into it are taken afterwards. Fonts
    // does not grow in this loop, so font stays valid.
    if (!out->Refs.Resize(UPInt(font.FirstRef) + font.RefCount))
      return Refuse(log, "out of memory for the glyphs of font %u", unsigned(font.FontId));
    for (UInt32 r = 0; r < font.RefCount; ++r) {
      FontTextureRef& ref = out->Refs[font.FirstRef + r];
      ref.FontGlyph = stream->ReadU16();
      ref.TagGlyph = stream->ReadU16();
      // Only the tag's own index can be checked here; the tag does not say how many glyphs the
      // font has. With an empty glyph list any reference is refused.
      if (ref.TagGlyph >= out->Glyphs.GetSize())
        return Refuse(log, "font %u names glyph %u of a list of %u", unsigned(font.FontId), unsigned(ref.TagGlyph),
                      unsigned(out->Glyphs.GetSize()));
    }
  }
  return true;
}

}  // namespace

bool FontTextureInfo::CheckInvariants() const {
  if (!TextureWidth || !TextureHeight || !NominalGlyphSize) return false;
  for (UPInt i = 0; i < Glyphs.GetSize(); ++i)
    if (!IsGoodGlyph(Glyphs[i])) return false;
  for (UPInt i = 0; i < Refs.GetSize(); ++i)
    if (Refs[i].TagGlyph >= Glyphs.GetSize()) return false;
  UPInt next = 0;
  for (UPInt f = 0; f < Fonts.GetSize(); ++f) {
    // Each run must begin at the sum of the counts before it, which rules out gaps and overlaps.
    if (Fonts[f].FirstRef != next) return false;
    next += Fonts[f].RefCount;
  }
  // No reference may be left over without a font.
  return next == Refs.GetSize();
}

bool ReadFontTextureInfo(Stream* stream, FontTextureInfo* out, MessageLog* log) {
  if (stream->GetBytesLeft() < kHeadBytes) return Refuse(log, "the tag ends inside its header");
  out->TextureId = stream->ReadU32();
  out->BitmapFormat = stream->ReadU16();
  const UInt32 nameLength = stream->ReadU8();
  // Covers the name, the sizes and the glyph count in one test, so the reads down to ReadGlyphs
  // need no further checks.
  if (SInt64(nameLength) + kSizeBytes > stream->GetBytesLeft())
    return Refuse(log, "a file name of %u bytes and the sizes need %u bytes, %d are left in the tag",
                  unsigned(nameLength), unsigned(nameLength + kSizeBytes), int(stream->GetBytesLeft()));
  // The length is one byte, at most 255, so the name always fits. It is not terminated; String
  // gets the length instead.
  char name[256];
  stream->ReadToBuffer(name, SInt32(nameLength));
  out->FileName = String(name, nameLength);
  out->TextureWidth = stream->ReadU16();
  out->TextureHeight = stream->ReadU16();
  out->PadPixels = stream->ReadU8();
  out->NominalGlyphSize = stream->ReadU16();
  if (!out->TextureWidth || !out->TextureHeight || !out->NominalGlyphSize)
    return Refuse(log, "texture '%s' of %ux%u texels with glyphs of %u pixels has a zero size", out->FileName.ToCStr(),
                  unsigned(out->TextureWidth), unsigned(out->TextureHeight), unsigned(out->NominalGlyphSize));
  if (!ReadGlyphs(stream, out, log) || !ReadFonts(stream, out, log)) return false;
  AMB_ASSERT(out->CheckInvariants());
  return true;
}

}  // namespace Vyx
}  // namespace Ambrel
