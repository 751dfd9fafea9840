// The record of one FontTextureInfo tag (1002) of the player's own format:
// a texture image of pre-rendered glyphs, its glyph list (rectangle and
// origin of each glyph in texture units) and, per font, which glyph of the
// font each list entry draws. ReadFontTextureInfo checks the whole tag
// before anything is built from it. Loading thread only; the record is a
// temporary of the tag loader (its tables live in the heap that holds it).
#ifndef AMBREL_MOVIE_LOAD_FONTTEXTUREINFO_H
#define AMBREL_MOVIE_LOAD_FONTTEXTUREINFO_H

#include "kernel/Array.h"
#include "kernel/MessageLog.h"
#include "kernel/String.h"
#include "movie/load/Stream.h"

namespace Ambrel {
namespace Vyx {

// Bytes of one glyph list entry: six floats.
constexpr UInt32 kFontTextureGlyphBytes = 24;
// Bytes of a font entry's header, and of each of its glyph references.
constexpr UInt32 kFontTextureFontBytes = 4;
constexpr UInt32 kFontTextureRefBytes = 4;
// How far (in texture sizes) a glyph origin may lie outside its texture:
// an origin left of or below the glyph's ink, beside a texture edge.
constexpr float kMaxFontTextureOriginReach = 1.0f;

struct FontTextureGlyph {
  float UvBounds[4];  // left, top, right, bottom in texture units 0 to 1
  float UvOrigin[2];  // the glyph origin in texture units
};

struct FontTextureRef {
  UInt16 FontGlyph;  // glyph index in the font
  UInt16 TagGlyph;   // index into the tag's glyph list
};

struct FontTextureFont {
  UInt32 FontId;
  UInt32 FirstRef;  // into FontTextureInfo::Refs
  UInt32 RefCount;
};

// Invariants once read (CheckInvariants): the three sizes are not zero;
// every glyph's rectangle lies in [0, 1] with left <= right and top <=
// bottom, and its origin within kMaxFontTextureOriginReach of the texture;
// every reference's TagGlyph indexes Glyphs; the fonts' reference runs
// follow one another from 0 and cover Refs.
struct FontTextureInfo {
  UInt32 TextureId = 0;  // the texture image's whole 32-bit resource id
  UInt32 BitmapFormat = 0;
  String FileName;
  UInt32 TextureWidth = 0;
  UInt32 TextureHeight = 0;
  UInt32 PadPixels = 0;
  UInt32 NominalGlyphSize = 0;  // pixels per 1536 glyph units
  ArrayLH<FontTextureGlyph> Glyphs;
  ArrayLH<FontTextureRef> Refs;
  ArrayLH<FontTextureFont> Fonts;

  bool CheckInvariants() const;
};

// Reads the body of the stream's open FontTextureInfo tag into *out. A tag
// whose counts reach past its end, whose sizes are zero, whose glyph
// rectangles leave the texture or whose references name a glyph past its
// list is refused: false, with one error in log naming the fault (out of
// memory too). Never reads past the tag's end.
bool ReadFontTextureInfo(Stream* stream, FontTextureInfo* out, MessageLog* log);

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_FONTTEXTUREINFO_H
