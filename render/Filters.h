// Bitmap filter records and the counted filter set that place records and
// button records hold. Filters are plain counted records (atomic counts, so
// definitions may share them between threads); a set holds one reference
// to each of its filters and lives in one heap, the heap of its filter
// array. Sets and filters are built on the loading thread and only read
// afterwards. The cache-as-bitmap placeholder is one shared filter that is
// never freed.
#ifndef AMBREL_RENDER_FILTERS_H
#define AMBREL_RENDER_FILTERS_H

#include <cmath>

#include "kernel/Array.h"
#include "kernel/RefCount.h"
#include "render/Matrix2D.h"
#include "render/Geometry.h"

namespace Ambrel {
namespace Render {

// Type-and-mode word: the type code in the low four bits, mode bits above.
enum FilterType : UInt32 {
  kFilter_Blur = 0,
  kFilter_Shadow = 1,
  kFilter_Glow = 2,
  kFilter_Bevel = 3,
  kFilter_ColorMatrix = 8,
  kFilter_CacheAsBitmap = 11,  // placeholder that only marks a cached object
  kFilter_TypeMask = 0x0F,
};

enum FilterMode : UInt32 {
  kFilterMode_Knockout = 0x10,
  kFilterMode_Inner = 0x20,
  kFilterMode_HideObject = 0x40,  // composite source clear: only the effect shows
  kFilterMode_OnTop = 0x80,       // bevel only: the full bevel, inside and outside
  kFilterMode_Mask = 0xF0,
};

// The style in the low three bits of FilterParams::Flags.
enum FilterStyle : UInt32 {
  kFilterStyle_None = 0,  // plain blur (and every non-styled type)
  kFilterStyle_Shadow = 1,
  kFilterStyle_Glow = 2,
  kFilterStyle_Bevel = 3,
  kFilterStyle_Mask = 0x7,
};

// Bounds the device code relies on: passes per filter (the file's five
// bits) and the blur per axis in twips (255 pixels).
constexpr SInt32 kFilterMaxPasses = 31;
constexpr float kFilterMaxBlurTwips = 255.0f * 20.0f;
constexpr float kFilterMaxOffsetTwips = 1.0e6f;

class Filter;

// A filter as the device code reads it, made from any filter by
// GetFilterParams: Type is the type code; Flags holds the style (the type
// for shadow, glow and bevel, else 0) with the mode bits as stored. The
// numbers are sanitised: Passes 1..kFilterMaxPasses, blurs 0..255 pixels
// (in twips), offsets finite, strength 0..255, NaN taken as 0. Matrix holds
// the colour matrix (16 multipliers row by row, then 4 offsets; the
// identity for other types).
struct FilterParams {
  UInt32 Type = 0;
  UInt32 Flags = 0;
  SInt32 Passes = 1;
  float BlurX = 0.0f, BlurY = 0.0f;
  float OffsetX = 0.0f, OffsetY = 0.0f;
  float Strength = 1.0f;
  UInt32 Color = 0xFF000000u;
  UInt32 Color2 = 0;
  float Matrix[20];

  UInt32 GetStyle() const { return Flags & kFilterStyle_Mask; }
};

void GetFilterParams(const Filter& filter, FilterParams* out);

class Filter : public RefCounted {
 public:
  ~Filter() override {}
  UInt32 GetFilterType() const { return TypeAndMode & kFilter_TypeMask; }
  // A copy with one reference, in heap (null: the global heap); null when
  // out of memory. The shared placeholder answers itself with a reference.
  virtual Filter* Clone(Heap* heap) const = 0;
  // Whether drawing the filter changes anything.
  virtual bool HasEffect() const = 0;
  // Whether a result filtered before the object's transform changed in
  // these ways is still right; false for any scale change.
  virtual bool CanReuseCache(bool translated, bool rotated, bool scaled) const {
    (void)translated;
    (void)rotated;
    return !scaled;
  }

  UInt32 TypeAndMode;

 protected:
  explicit Filter(UInt32 typeAndMode) : TypeAndMode(typeAndMode) {}
};

// The fields shared by blur, drop shadow, glow and bevel. Lengths are in
// twips, colours 0xAARRGGBB, the angle in radians.
class BlurFilterBase : public Filter {
 public:
  UInt32 Passes = 1;
  float BlurX = 0.0f;
  float BlurY = 0.0f;
  float OffsetX = 0.0f;
  float OffsetY = 0.0f;
  float Strength = 1.0f;
  UInt32 Color = 0xFF000000u;
  UInt32 Color2 = 0;  // the bevel's highlight colour
  float Distance = 0.0f;
  float Angle = 0.0f;

 protected:
  explicit BlurFilterBase(UInt32 typeAndMode) : Filter(typeAndMode) {}
  // A copy of self in heap; keepsOffset types rebuild the offsets from the
  // distance and angle, the others get distance and angle 0.
  template <typename T>
  static Filter* CloneAs(const T& self, Heap* heap, bool keepsOffset);
};

// A new filter of type (blur, shadow, glow, bevel or colour matrix) with
// the values the script classes give a new filter: blurs of 4 pixels (6 for
// glow), one pass, strength 1 (2 for glow), black (glow red), shadows and
// bevels 4 pixels away at 45 degrees, the bevel inner and on top with a
// white highlight; the identity colour matrix. One reference, in heap
// (null: the global heap); null when out of memory or for other types.
Filter* CreateDefaultFilter(UInt32 type, Heap* heap);

// A blur of one pixel (20 twips) or less changes nothing.
class BlurFilter : public BlurFilterBase {
 public:
  BlurFilter() : BlurFilterBase(kFilter_Blur) {}
  Filter* Clone(Heap* heap) const override { return CloneAs(*this, heap, false); }
  bool HasEffect() const override { return Passes != 0 && (BlurX > 20.0f || BlurY > 20.0f); }
};

// The offset turns with the object, so a rotation redraws it.
class ShadowFilter : public BlurFilterBase {
 public:
  ShadowFilter() : BlurFilterBase(kFilter_Shadow) {}
  Filter* Clone(Heap* heap) const override { return CloneAs(*this, heap, true); }
  bool HasEffect() const override { return Passes != 0 && (Color >> 24) != 0; }
  bool CanReuseCache(bool, bool rotated, bool scaled) const override { return !rotated && !scaled; }
};

class GlowFilter : public BlurFilterBase {
 public:
  GlowFilter() : BlurFilterBase(kFilter_Glow) {}
  Filter* Clone(Heap* heap) const override { return CloneAs(*this, heap, false); }
  bool HasEffect() const override { return Passes != 0 && (Color >> 24) != 0; }
};

class BevelFilter : public BlurFilterBase {
 public:
  BevelFilter() : BlurFilterBase(kFilter_Bevel) {}
  Filter* Clone(Heap* heap) const override { return CloneAs(*this, heap, true); }
  bool HasEffect() const override { return Passes != 0 && ((Color >> 24) != 0 || (Color2 >> 24) != 0); }
  bool CanReuseCache(bool, bool rotated, bool scaled) const override { return !rotated && !scaled; }
};

// A 4x4 matrix row by row (red, green, blue, alpha rows over the R, G, B,
// A inputs), then the four add terms in the 0..1 colour range.
class ColorMatrixFilter : public Filter {
 public:
  ColorMatrixFilter();
  Filter* Clone(Heap* heap) const override;
  // Any of the 20 numbers differs bit for bit from the identity's.
  bool HasEffect() const override;

  float Matrix[16];
  float Offset[4];
};

// The shared cache-as-bitmap placeholder (type 11). Never freed: the
// program holds its first reference.
class CacheAsBitmapFilter : public Filter {
 public:
  // The one placeholder (no reference added).
  static CacheAsBitmapFilter* GetShared();
  Filter* Clone(Heap* heap) const override;
  bool HasEffect() const override { return true; }

 private:
  CacheAsBitmapFilter() : Filter(kFilter_CacheAsBitmap) {}
};

class FilterSet : public RefCounted {
 public:
  // The empty set, cache-as-bitmap off. Use Create to add a first filter.
  FilterSet() {}
  ~FilterSet() override;

  // A new set with one reference in heap (null: the global heap), holding
  // first when given; null when out of memory.
  static FilterSet* Create(Heap* heap, Filter* first = nullptr);

  // A new set with one reference and the same cache-as-bitmap flag, in
  // heap or, when null, in the heap that owns this set. deep clones every
  // filter; otherwise the filters are shared. Null when out of memory.
  FilterSet* Clone(bool deep, Heap* heap = nullptr) const;

  // Appends filter, adding a reference; a set holding only the
  // cache-as-bitmap placeholder has it replaced. false (nothing changed)
  // when out of memory or filter is null.
  bool AddFilter(Filter* filter);
  // true on a set without filters appends the shared placeholder; false
  // removes the placeholder when it is the only filter. false when out of
  // memory (the flag is still stored).
  bool SetCacheAsBitmap(bool cache);
  bool GetCacheAsBitmap() const { return mCacheAsBitmap; }

  UPInt GetFilterCount() const { return mFilters.GetSize(); }
  // No reference added; i must be below GetFilterCount.
  Filter* GetFilter(UPInt i) const { return mFilters[i]; }

  // The cache-as-bitmap flag or any filter with an effect.
  bool HasEffect() const;
  // Every filter can reuse its cache after the change.
  bool CanReuseCache(bool translated, bool rotated, bool scaled) const;

 private:
  ArrayLH<Filter*> mFilters;
  bool mCacheAsBitmap = false;
};

// The bounds (in twips) that filtering an object of bounds source can
// touch: each blur-record filter in order grows the previous result by its
// blur spread (half the blur per pass on each side) and by its offset
// (shadows toward it, bevels both ways). Inner filters stay inside. Other
// filters and an empty source leave the bounds as they are.
RectF CalcFilterBounds(const FilterSet& filters, const RectF& source);

// Caps on the cost of drawing a filter set. The device work is counted
// as texture reads: the pixels of the filtered bounds times the taps every
// pixel reads over all passes (per pass the whole blur box, or the row and
// the column for blurs large enough to be split; one more per filter).
// kFilterOffsetCapPixels: a shadow or bevel offset is cut to the larger of
// this and the content's extent plus the filters' blur spread on that axis.
constexpr float kFilterOffsetCapPixels = 2048.0f;
constexpr double kFilterMaxWork = 4.0e9;

// The texture reads that drawing filters over source (twips) costs.
double CalcFilterWork(const FilterSet& filters, const RectF& source);

// The set to draw over source (twips) within the caps above: filters itself
// (one reference added) when it fits. Otherwise a deep clone in heap (null:
// the set's heap) with the offsets cut, then, round by round while the work
// is over kFilterMaxWork, every filter whose taps are at least half the
// largest loses a pass, or at one pass has its blur halved (never below a
// pixel); *limited is set. Null when even that does not fit or out of
// memory.
FilterSet* LimitFilterCost(FilterSet* filters, const RectF& source, Heap* heap, bool* limited);

// The change of an object's matrix between two frames, each test within
// 0.0001: the translation terms, the column lengths (scale), and the
// linear terms once each column is brought to unit length (rotation or
// skew). A NaN term counts as a change of every kind.
struct TransformChange {
  bool Translated = false;
  bool Rotated = false;
  bool Scaled = false;
};
TransformChange CompareTransforms(const Matrix2D& before, const Matrix2D& after);

template <typename T>
Filter* BlurFilterBase::CloneAs(const T& self, Heap* heap, bool keepsOffset) {
  T* copy = new (heap ? heap : Memory::GetGlobalHeap()) T();
  if (!copy) return nullptr;
  copy->TypeAndMode = self.TypeAndMode;
  copy->Passes = self.Passes;
  copy->BlurX = self.BlurX;
  copy->BlurY = self.BlurY;
  copy->OffsetX = self.OffsetX;
  copy->OffsetY = self.OffsetY;
  copy->Strength = self.Strength;
  copy->Color = self.Color;
  copy->Color2 = self.Color2;
  if (keepsOffset) {
    // Through pixels and back, in single precision.
    const float pixels = self.Distance * 0.05f;
    copy->Distance = pixels * 20.0f;
    copy->Angle = self.Angle;
    copy->OffsetX = copy->Distance * std::cos(copy->Angle);
    copy->OffsetY = copy->Distance * std::sin(copy->Angle);
  }
  return copy;
}

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_FILTERS_H
