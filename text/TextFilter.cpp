/*
 * Collects render filters, handed over one at a time, into a TextFilter and packs the result into
 * 16-bit raster keys. SetFromFilter builds on what earlier calls left, so a blur and a shadow add
 * up and the order of two shadows matters; ToLayoutParams only reads that state.
 */
#include "text/TextFilter.h"

#include "render/Filters.h"
#include "render/text/TextLayout.h"

namespace Ambrel {
namespace Vyx {

namespace {

// 1/16 units, rounded, held in 16 bits.
UInt16 ToSixteenths(float v) {
  const float x = v * 16.0f + 0.5f;
  // The negated test also sends NaN to 0. A blur of 2.5 gives 40.5 and is stored as 40; values
  // near 4096 and above stop at 65535.
  if (!(x > 0)) return 0;
  return x >= 65535.0f ? UInt16(65535) : UInt16(x);
}

}  // namespace

void TextFilter::SetFromFilter(const Render::Filter& filter) {
  const UInt32 type = filter.GetFilterType();
  if (type != Render::kFilter_Blur && type != Render::kFilter_Shadow && type != Render::kFilter_Glow) return;
  // Sanitised numbers: blurs in twips, finite offsets, bounded strength.
  Render::FilterParams p;
  Render::GetFilterParams(filter, &p);
  const auto& base = static_cast<const Render::BlurFilterBase&>(filter);
  if (type == Render::kFilter_Blur) {
    BlurX = p.BlurX / 20.0f;
    BlurY = p.BlurY / 20.0f;
    BlurStrength = p.Strength;
    return;
  }
  // A default TextFilter has a distance but colour 0, so the first shadow gets in.
  if (ShadowColor != 0 && Distance != 0) return;
  ShadowFlags = 0;
  if (filter.TypeAndMode & Render::kFilterMode_Knockout) ShadowFlags |= kShadow_Knockout;
  if (filter.TypeAndMode & Render::kFilterMode_HideObject) ShadowFlags |= kShadow_HideObject;
  if (base.Passes != 0) ShadowFlags |= kShadow_Quality;
  ShadowBlurX = p.BlurX / 20.0f;
  ShadowBlurY = p.BlurY / 20.0f;
  ShadowStrength = p.Strength;
  ShadowColor = p.Color;
  ShadowAlpha = UInt8(p.Color >> 24);
  // NaN differs from itself, so this turns it into 0.
  Angle = base.Angle == base.Angle ? base.Angle : 0;
  Distance = base.Distance == base.Distance ? base.Distance : 0;
  ShadowOffsetX = p.OffsetX;
  ShadowOffsetY = p.OffsetY;
}

void TextFilter::ToLayoutParams(Render::TextFilterParams* params) const {
  params->GlyphKey.Flags |= 0x80;
  params->GlyphKey.BlurX = ToSixteenths(BlurX);
  params->GlyphKey.BlurY = ToSixteenths(BlurY);
  params->GlyphKey.Strength = ToSixteenths(BlurStrength);
  // The caller's shadow key, colour and offsets stay as they were.
  if (ShadowFlags & kShadow_None) return;
  params->ShadowKey.Flags = UInt16(ShadowFlags & ~UInt32(kShadow_None));
  params->ShadowKey.BlurX = ToSixteenths(ShadowBlurX);
  params->ShadowKey.BlurY = ToSixteenths(ShadowBlurY);
  params->ShadowKey.Strength = ToSixteenths(ShadowStrength);
  params->ShadowColor = ShadowColor;
  params->ShadowOffsetX = ShadowOffsetX;
  params->ShadowOffsetY = ShadowOffsetY;
}

}  // namespace Vyx
}  // namespace Ambrel
