// The identity of one raster glyph image in the glyph cache: the cache's
// per-font record, the glyph, its raster size and the filter that made it.
// Text layouts carry two of these as templates (font, glyph and size left
// zero) that the text mesh provider completes per glyph. Plain value; any
// thread.
#ifndef AMBREL_RENDER_TEXT_GLYPHRASTERKEY_H
#define AMBREL_RENDER_TEXT_GLYPHRASTERKEY_H

#include "kernel/Types.h"

namespace Ambrel {
namespace Render {

class GlyphFontHandle;

struct GlyphRasterKey {
  GlyphFontHandle* pFontHandle = nullptr;  // null marks a free node
  UInt16 GlyphIndex = 0;
  UInt16 Size = 0;   // 1/16 pixel
  UInt16 Flags = 0;  // kGlyphKey_* bits and the 4-bit value in bits 12-15
  UInt16 BlurX = 0;  // 1/16 pixel
  UInt16 BlurY = 0;  // 1/16 pixel
  UInt16 Strength = 0;  // 1/16 units: 16 is 1.0

  bool operator==(const GlyphRasterKey& o) const {
    return pFontHandle == o.pFontHandle && GlyphIndex == o.GlyphIndex && Size == o.Size && Flags == o.Flags &&
           BlurX == o.BlurX && BlurY == o.BlurY && Strength == o.Strength;
  }
  bool operator!=(const GlyphRasterKey& o) const { return !(*this == o); }
};

enum GlyphKeyFlags : UInt16 {
  kGlyphKey_QuarterPixelSizes = 0x1,
  kGlyphKey_Hinted = 0x2,
  kGlyphKey_FakeBold = 0x8,
  kGlyphKey_FakeItalic = 0x10,
  kGlyphKey_KnockOut = 0x20,
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TEXT_GLYPHRASTERKEY_H
