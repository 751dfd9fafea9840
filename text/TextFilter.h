// The blur and shadow a text view applies to its glyphs, taken from the
// field's render filters and handed to the text layout as raster-key
// parameters. Blurs are in pixels, offsets in twips, the angle in radians.
// Plain value embedded in its view; movie thread.
#ifndef AMBREL_TEXT_TEXTFILTER_H
#define AMBREL_TEXT_TEXTFILTER_H

#include "kernel/Types.h"

namespace Ambrel {
namespace Render {
class Filter;
struct TextFilterParams;
}  // namespace Render
namespace Vyx {

struct TextFilter {
  enum ShadowFlags : UInt32 {
    kShadow_None = 0x01,
    kShadow_Knockout = 0x20,
    kShadow_HideObject = 0x40,
    kShadow_Quality = 0x80,  // the source filter has passes
  };

  float BlurX = 0, BlurY = 0;
  float BlurStrength = 1.0f;
  float ShadowBlurX = 0, ShadowBlurY = 0;
  float ShadowOffsetX = 2.828427f, ShadowOffsetY = 2.828427f;
  float ShadowStrength = 1.0f;
  UInt32 ShadowColor = 0;  // ARGB
  UInt32 ShadowFlags = kShadow_Quality;
  float Angle = 0.785398f;
  float Distance = 4.0f;
  UInt8 ShadowAlpha = 255;

  void InitDefault() { *this = TextFilter(); }
  // A blur sets the glyph blur; a drop shadow or glow the shadow, unless
  // one with a colour and a distance is already set. Others change nothing.
  void SetFromFilter(const Render::Filter& filter);
  // The glyph and shadow raster keys (1/16 pixel blurs, 1/16 strengths),
  // the shadow colour and offsets.
  void ToLayoutParams(Render::TextFilterParams* params) const;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_TEXTFILTER_H
