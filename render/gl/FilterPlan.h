// The arithmetic of filter passes, without GL: the precompiled shader
// types of each pass, the plan of at most three pass records for devices
// that run no fragment loops (whose programs are generated with every tap
// written out), the key of a generated pass with its tap grid, and the
// size of the target a filtered object renders into. Plain functions over
// FilterParams (already sanitised by GetFilterParams); any thread.
//
// A generated pass reads Samples taps per quad and sums its quads with
// additive blending; a styled pass must fit one quad, so the plan splits
// off a last colouring pass when the styled blur would not.
#ifndef AMBREL_RENDER_GL_FILTERPLAN_H
#define AMBREL_RENDER_GL_FILTERPLAN_H

#include "render/Filters.h"
#include "render/Matrix2D.h"
#include "render/Geometry.h"

namespace Ambrel {
namespace Render {
namespace GL {

// Most entries FilterPassTypes writes: two per pass of a large blur.
constexpr UInt32 kMaxFilterPassTypes = 2 * UInt32(kFilterMaxPasses);
// Taps one generated pass reads (its coordinate attributes).
constexpr SInt32 kFilterMaxTaps = 8;

// Flags of a pass record and of a generated shader's key: the style bits
// of FilterParams::Flags and the mode bits, and in keys 0x80 for the
// two-colour (bevel) passes.
enum FilterKeyFlags : UInt32 {
  kFilterKey_ShadowStyle = 0x1,
  kFilterKey_TwoColors = 0x80,
};

struct FilterPassRecord {
  UInt32 Flags = 0;
  SInt32 Passes = 1;
  float BlurX = 100.0f, BlurY = 100.0f;  // pixels
  float OffsetX = 0.0f, OffsetY = 0.0f;  // pixels
  float Strength = 1.0f;
  UInt32 Color = 0xFF000000u;
  UInt32 Color2 = 0;
};

// The passes of one filter on the generated path: the first record serves
// the first pass, the middle one every later pass but the last (first and
// middle alternate for separable blurs), the last the final pass.
struct FilterPassPlan {
  SInt32 MaxTaps = kFilterMaxTaps;
  SInt32 PassCount = 0;
  bool SplitLast = false;  // the last pass only colours, without blurring
  bool HasStyle = false;
  FilterPassRecord Pass[3];

  // MaxTaps 8, no passes, default records.
  void Prepare() { *this = FilterPassPlan(); }
  // Fills the records from filter (MaxTaps already set); false for types
  // above 5, which have no generated passes.
  bool Fill(const FilterParams& filter);
  // The record of pass i.
  const FilterPassRecord& RecordOf(SInt32 i) const { return Pass[i == PassCount - 1 ? 2 : (i & 1)]; }
};

// The shader types of filter's passes for the precompiled loop programs
// into types (kMaxFilterPassTypes entries); outputFlags bit 0 selects the
// premultiplied variants. Answers the count (0 for types without passes).
UInt32 FilterPassTypes(const FilterParams& filter, UInt32 outputFlags, UInt32* types);

// Whether a pass's blur is split into separable 1D passes.
inline bool IsLargeFilterBlur(const FilterParams& filter) { return filter.BlurX * filter.BlurY >= 12800.0f; }

// Key of a generated program (16 bytes, compared whole).
struct FilterShaderKey {
  UInt32 Flags = 0;
  SInt32 Samples = 0;       // texture reads per quad (read pairs with two colours)
  SInt32 SourceCoords = 0;  // coordinates that address the unfiltered image
  SInt32 Coords = 0;        // coordinate attributes
  bool operator==(const FilterShaderKey& o) const {
    return Flags == o.Flags && Samples == o.Samples && SourceCoords == o.SourceCoords && Coords == o.Coords;
  }
};

// The taps of one generated pass: radii (whole or half pixels), the tap
// count and the quads summed to read them all.
struct FilterTapGrid {
  float RadiusX = 0.0f, RadiusY = 0.0f;
  UInt32 Taps = 1;
  UInt32 Quads = 1;
};

FilterTapGrid FilterTapsOf(const FilterPassRecord& record, const FilterShaderKey& key);
// The key of a pass record; its Samples are at most the record's taps.
FilterShaderKey FilterKeyOf(const FilterPassRecord& record, SInt32 maxTaps);

// Client-memory vertices of a generated pass: per quad six vertices of the
// unit square, each the position then Coords pairs (the taps, with their
// mirrored twins for two colours, then the unfiltered image's
// coordinate). The largest pass (255 taps, 8 per quad, 9 pairs) fits
// kMaxFilterPassVertexFloats.
constexpr UInt32 kMaxFilterPassVertexFloats = 32 * 6 * 2 * (kFilterMaxTaps + 2);
inline UInt32 FilterPassVertexFloats(const FilterShaderKey& key, const FilterTapGrid& grid) {
  return grid.Quads * 6 * 2 * UInt32(key.Coords + 1);
}
// Writes FilterPassVertexFloats floats into out: the walk over the taps
// from (-rx, -ry) row by row, Samples per quad; taps past the grid read
// texel coordinate 0. source: the pixel rectangle of the source image.
void BuildFilterPassVertices(const FilterPassRecord& record, const FilterShaderKey& key, const FilterTapGrid& grid,
                             const RectF& source, float* out);

// The target size for a filtered object whose bounds matrix maps the unit
// square to (sx, sy) pixels: each side truncated, NaN and below 1 as 1,
// above maxSize as maxSize.
SizeU FilterTargetSize(const Matrix2D& bounds, UInt32 maxSize);

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_GL_FILTERPLAN_H
