/*
 * Turns a filter into passes along one of two routes. FilterPassTypes lists precompiled shader
 * types, while FilterPassPlan::Fill makes records for generated programs. A record then goes
 * through FilterKeyOf, FilterTapsOf and BuildFilterPassVertices in that order, as the grid depends
 * on the key's sample count and the vertices on both. Key and grid derive the tap count with the
 * same formula, and the two must stay in step.
 */
#include "render/gl/FilterPlan.h"

#include "render/gl/ShaderTables.h"

namespace Ambrel {
namespace Render {
namespace GL {

namespace {

constexpr float kTwipsToPixels = 0.05f;

// The styled last pass of a precompiled filter.
UInt32 StyledPassType(UInt32 flags) {
  const bool knockout = (flags & kFilterMode_Knockout) != 0;
  const bool inner = (flags & kFilterMode_Inner) != 0;
  const bool hide = (flags & kFilterMode_HideObject) != 0;
  // For bevels inner wins over on-top. The on-top case returns by itself because its knockout
  // variant is a type of its own, not the base type plus the Knockout offset.
  if ((flags & kFilterStyle_Mask) == kFilterStyle_Bevel) {
    UInt32 type;
    if (inner)
      type = ShaderType::BevelInner;
    else if (flags & kFilterMode_OnTop)
      return knockout ? UInt32(ShaderType::BevelOnly) : UInt32(ShaderType::BevelFull);
    else
      type = ShaderType::BevelOuter;
    return knockout ? type + ShaderType::Knockout : type;
  }
  // Inner shadows treat a hidden object like a knockout. Outer shadows have a separate type for
  // hiding, and there knockout takes precedence.
  if (inner) return (knockout || hide) ? ShaderType::InnerShadow + ShaderType::Knockout : ShaderType::InnerShadow;
  if (hide && !knockout) return ShaderType::ShadowOnly;
  return knockout ? ShaderType::Shadow + ShaderType::Knockout : ShaderType::Shadow;
}

// Truncation of a non-negative float below 2^32 (the blurs are clamped
// to 255 pixels, so every radius is).
float HalfTruncated(float blurMinusOne) { return blurMinusOne > 0.0f ? float(UInt32(blurMinusOne)) * 0.5f : 0.0f; }

SInt32 PassesOf(const FilterParams& filter) {
  return filter.Passes < 1 ? 1 : (filter.Passes > kFilterMaxPasses ? kFilterMaxPasses : filter.Passes);
}

}  // namespace

UInt32 FilterPassTypes(const FilterParams& filter, UInt32 outputFlags, UInt32* types) {
  const UInt32 premultiply = outputFlags & 1;
  if (filter.Type == kFilter_ColorMatrix) {
    types[0] = ShaderType::ColorMatrix + premultiply;
    return 1;
  }
  if (filter.Type > 5) return 0;
  const bool large = IsLargeFilterBlur(filter);
  const UInt32 passes = UInt32(PassesOf(filter));
  // A large blur takes two 1D passes per round. Blurs of 200 by 100 multiply to 20000, above the
  // 12800 limit, so 2 rounds give 4 entries: three Blur1D and the last one, which carries the
  // style if there is one.
  const UInt32 n = large ? passes << 1 : passes;
  const UInt32 blur = large ? ShaderType::Blur1D : ShaderType::Blur2D;
  for (UInt32 i = 0; i + 1 < n; ++i) types[i] = blur + premultiply;
  const UInt32 style = filter.GetStyle();
  types[n - 1] = (style == kFilterStyle_None ? blur : StyledPassType(filter.Flags)) + premultiply;
  return n;
}

// SplitLast is set here but never cleared, so a plan that is used again needs Prepare first.
bool FilterPassPlan::Fill(const FilterParams& filter) {
  if (filter.Type > 5) return false;
  HasStyle = filter.Type != kFilter_Blur;
  UInt32 flags = filter.Flags;
  // Glow is drawn as a shadow, so later code has only the shadow and bevel styles to tell apart.
  if ((flags & kFilterStyle_Mask) == kFilterStyle_Glow) flags = (flags & ~UInt32(kFilterStyle_Mask)) | kFilterStyle_Shadow;
  for (FilterPassRecord& r : Pass) {
    r.Flags = flags;
    r.Passes = filter.Passes;
    // Below a pixel nothing blurs; at least 1, the taps never exceed the
    // product of the blurs that the splits below compare.
    r.BlurX = filter.BlurX * kTwipsToPixels < 1.0f ? 1.0f : filter.BlurX * kTwipsToPixels;
    r.BlurY = filter.BlurY * kTwipsToPixels < 1.0f ? 1.0f : filter.BlurY * kTwipsToPixels;
    r.OffsetX = filter.OffsetX * kTwipsToPixels;
    r.OffsetY = filter.OffsetY * kTwipsToPixels;
    r.Strength = filter.Strength;
    r.Color = filter.Color;
    r.Color2 = filter.Color2;
  }
  const SInt32 passes = PassesOf(filter);
  SInt32 count;
  // Too many taps for one quad: the blur becomes separable, with the first record horizontal and
  // the second vertical. The count is even, so the last pass has an odd index and must be vertical
  // too, which is why its BlurX is 1.
  if (Pass[0].BlurX * Pass[0].BlurY > float(MaxTaps)) {
    Pass[0].Flags &= kFilterMode_Mask;
    Pass[1].Flags &= kFilterMode_Mask;
    Pass[0].BlurY = 1.0f;
    Pass[1].BlurX = 1.0f;
    Pass[2].BlurX = 1.0f;
    count = 2 * passes;
  } else {
    count = passes;
    if (HasStyle) {
      Pass[0].Flags &= kFilterMode_Mask;
      Pass[1].Flags &= kFilterMode_Mask;
    }
  }
  // A styled pass draws one quad: its taps must fit the samples of its key
  // (one coordinate addresses the unfiltered image, and bevels read pairs).
  SInt32 limit = MaxTaps;
  if (HasStyle) {
    limit = MaxTaps - 1;
    // With 8 taps a shadow has 7 left beside the source coordinate, and a bevel 7 / 2 = 3 pairs.
    if ((Pass[2].Flags & kFilterStyle_Mask) == kFilterStyle_Bevel) limit /= 2;
  }
  if (Pass[2].BlurX * Pass[2].BlurY > float(limit)) {
    // The last pass keeps only a single tap and the added pass moves its blur to the earlier
    // records. A one-round shadow of 10 by 4 pixels fits after the separable split (4 <= 7) and
    // takes 2 passes; a bevel does not (4 > 3) and takes 3.
    Pass[2].BlurX = Pass[2].BlurY = 1.0f;
    SplitLast = true;
    ++count;
  }
  // Only the last pass shifts the image; an offset in the earlier records would be applied again
  // with each pass.
  for (int i = 0; i < 2; ++i) Pass[i].OffsetX = Pass[i].OffsetY = 0.0f;
  PassCount = count;
  return true;
}

FilterShaderKey FilterKeyOf(const FilterPassRecord& record, SInt32 maxTaps) {
  FilterShaderKey key;
  const UInt32 style = record.Flags & kFilterStyle_Mask;
  key.Flags = record.Flags & (kFilterKey_ShadowStyle | kFilterMode_Knockout | kFilterMode_Inner | kFilterMode_HideObject);
  // Bevels always sample shadow and highlight; other records never do.
  const bool twoColors = style == kFilterStyle_Bevel;
  if (twoColors) key.Flags |= kFilterKey_TwoColors;
  key.SourceCoords = (key.Flags & kFilterKey_ShadowStyle) ? 1 : 0;
  SInt32 samples = maxTaps - key.SourceCoords;
  if (twoColors) samples /= 2;
  if (samples < 1) samples = 1;
  const float rx = HalfTruncated(record.BlurX - 1.0f), ry = HalfTruncated(record.BlurY - 1.0f);
  const UInt32 taps = UInt32(2.0f * rx + 1.0f) * UInt32(2.0f * ry + 1.0f);
  // Small blurs need fewer reads than the limit: a plain 4 by 1 pass gets 4 samples, not 8. This
  // also keeps Samples from exceeding the grid.
  if (UInt32(samples) > taps) samples = SInt32(taps);
  key.Samples = samples;
  key.Coords = key.SourceCoords + samples * (twoColors ? 2 : 1);
  return key;
}

FilterTapGrid FilterTapsOf(const FilterPassRecord& record, const FilterShaderKey& key) {
  FilterTapGrid grid;
  grid.RadiusX = HalfTruncated(record.BlurX - 1.0f);
  grid.RadiusY = HalfTruncated(record.BlurY - 1.0f);
  grid.Taps = UInt32(2.0f * grid.RadiusX + 1.0f) * UInt32(2.0f * grid.RadiusY + 1.0f);
  const UInt32 walk = key.Samples > 0 ? UInt32(key.Samples) : 1u;
  // Rounds up so that leftover taps get a quad: 20 taps at 8 per quad make 3 quads.
  grid.Quads = (grid.Taps + walk - 1) / walk;
  return grid;
}

void BuildFilterPassVertices(const FilterPassRecord& record, const FilterShaderKey& key, const FilterTapGrid& grid,
                             const RectF& source, float* out) {
  static const float kCorners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 1}, {1, 0}};
  const bool two = (key.Flags & kFilterKey_TwoColors) != 0;
  const UInt32 samples = UInt32(key.Samples);
  // Walk position p of the whole pass: column p mod width, row p / width;
  // rows past the grid are marked.
  const UInt32 width = UInt32(2.0f * grid.RadiusX + 1.0f);
  const UInt32 rows = UInt32(2.0f * grid.RadiusY + 1.0f);
  for (UInt32 q = 0; q < grid.Quads; ++q) {
    for (const auto& corner : kCorners) {
      const float u = corner[0] == 0 ? source.x1 : source.x2;
      const float v = corner[1] == 0 ? source.y1 : source.y2;
      *out++ = corner[0];
      *out++ = corner[1];
      for (UInt32 k = 0; k < samples; ++k) {
        const UInt32 p = q * samples + k;
        // Each quad must fill the same number of attributes, so the last one may run past the
        // grid. With 20 taps in 3 quads of 8, positions 20 to 23 are marked.
        const bool marked = p / width >= rows;
        // Subtracting the offset from the sampling position moves the result by plus the offset.
        // The two-colour twin below uses the negated distance, mirroring the tap through the
        // pixel.
        const float dx = float(p % width) - grid.RadiusX - record.OffsetX;
        const float dy = float(p / width) - grid.RadiusY - record.OffsetY;
        *out++ = marked ? 0.0f : u + dx;
        *out++ = marked ? 0.0f : v + dy;
        if (two) {
          *out++ = marked ? 0.0f : u - dx;
          *out++ = marked ? 0.0f : v - dy;
        }
      }
      if (key.SourceCoords) {
        *out++ = u;
        *out++ = v;
      }
    }
  }
}

SizeU FilterTargetSize(const Matrix2D& bounds, UInt32 maxSize) {
  if (maxSize < 1) maxSize = 1;
  auto side = [maxSize](float v) -> UInt32 {
    if (!(v >= 1.0f)) return 1;  // NaN too
    // Checked before the cast, since converting a float beyond the integer's range is undefined.
    if (v >= float(maxSize)) return maxSize;
    return UInt32(v);
  };
  // Only the two diagonal scales are read, so a rotation or skew in bounds does not enter the
  // size.
  return SizeU(side(bounds.M[0][0]), side(bounds.M[1][1]));
}

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
