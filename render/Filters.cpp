/*
 * Turns filter records into bounded device parameters, estimates what drawing them costs and trims
 * sets that cost too much. Bounds, work and limiting all take their numbers from GetFilterParams,
 * not from the stored fields. CalcFilterBounds and CalcFilterWork walk a set in order, growing the
 * rectangle filter by filter, while LimitFilterCost lowers copied parameters and writes them into
 * a deep clone. FilterSet owns one reference per entry, with a shared placeholder standing in when
 * a cached set has no filters. CompareTransforms yields the three flags that the CanReuseCache
 * methods take.
 */
#include "render/Filters.h"

#include <cmath>
#include <cstring>

namespace Ambrel {
namespace Render {

namespace {

// NaN as 0, the rest clamped to lo..hi.
float Sanitize(float v, float lo, float hi) {
  if (!(v == v)) return 0.0f;
  return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

// Filters - Device view

void GetFilterParams(const Filter& filter, FilterParams* out) {
  *out = FilterParams();
  for (int i = 0; i < 20; ++i) out->Matrix[i] = (i < 16 && i % 5 == 0) ? 1.0f : 0.0f;
  const UInt32 type = filter.GetFilterType();
  out->Type = type;
  // Blur, colour matrix and placeholder get style 0. The mode bits are added next, so a default
  // bevel ends with flags 0xA3: style 3, inner 0x20 and on top 0x80.
  const UInt32 style = (type >= kFilter_Shadow && type <= kFilter_Bevel) ? type : kFilterStyle_None;
  out->Flags = style | (filter.TypeAndMode & kFilterMode_Mask);
  if (type == kFilter_ColorMatrix) {
    const ColorMatrixFilter& m = static_cast<const ColorMatrixFilter&>(filter);
    for (int i = 0; i < 16; ++i) out->Matrix[i] = m.Matrix[i];
    for (int i = 0; i < 4; ++i) out->Matrix[16 + i] = m.Offset[i];
    return;
  }
  if (type > kFilter_Bevel) return;
  const BlurFilterBase& b = static_cast<const BlurFilterBase&>(filter);
  // Compared while unsigned, so a huge stored count becomes 31 and cannot turn negative in the
  // cast; 0 becomes 1.
  out->Passes = b.Passes < 1 ? 1 : (b.Passes > UInt32(kFilterMaxPasses) ? kFilterMaxPasses : SInt32(b.Passes));
  out->BlurX = Sanitize(b.BlurX, 0.0f, kFilterMaxBlurTwips);
  out->BlurY = Sanitize(b.BlurY, 0.0f, kFilterMaxBlurTwips);
  out->OffsetX = Sanitize(b.OffsetX, -kFilterMaxOffsetTwips, kFilterMaxOffsetTwips);
  out->OffsetY = Sanitize(b.OffsetY, -kFilterMaxOffsetTwips, kFilterMaxOffsetTwips);
  out->Strength = Sanitize(b.Strength, 0.0f, 255.0f);
  out->Color = b.Color;
  out->Color2 = b.Color2;
}

// Filters - Records

ColorMatrixFilter::ColorMatrixFilter() : Filter(kFilter_ColorMatrix) {
  for (int i = 0; i < 16; ++i) Matrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  for (float& offset : Offset) offset = 0.0f;
}

Filter* ColorMatrixFilter::Clone(Heap* heap) const {
  ColorMatrixFilter* copy = new (heap ? heap : Memory::GetGlobalHeap()) ColorMatrixFilter();
  if (!copy) return nullptr;
  copy->TypeAndMode = TypeAndMode;
  for (int i = 0; i < 16; ++i) copy->Matrix[i] = Matrix[i];
  for (int i = 0; i < 4; ++i) copy->Offset[i] = Offset[i];
  return copy;
}

bool ColorMatrixFilter::HasEffect() const {
  const ColorMatrixFilter identity;
  return std::memcmp(Matrix, identity.Matrix, sizeof(Matrix)) != 0 ||
         std::memcmp(Offset, identity.Offset, sizeof(Offset)) != 0;
}

Filter* CreateDefaultFilter(UInt32 type, Heap* heap) {
  if (!heap) heap = Memory::GetGlobalHeap();
  BlurFilterBase* f = nullptr;
  switch (type) {
    case kFilter_Blur: f = new (heap) BlurFilter(); break;
    case kFilter_Shadow: f = new (heap) ShadowFilter(); break;
    case kFilter_Glow: f = new (heap) GlowFilter(); break;
    case kFilter_Bevel: f = new (heap) BevelFilter(); break;
    case kFilter_ColorMatrix: return new (heap) ColorMatrixFilter();
    default: return nullptr;
  }
  if (!f) return nullptr;
  const bool glow = type == kFilter_Glow;
  f->Passes = 1;
  f->BlurX = f->BlurY = glow ? 120.0f : 80.0f;
  f->Strength = glow ? 2.0f : 1.0f;
  f->Color = glow ? 0xFFFF0000u : 0xFF000000u;
  if (type == kFilter_Shadow || type == kFilter_Bevel) {
    f->Distance = 80.0f;
    f->Angle = 0.7853982f;
    // 80 twips at 45 degrees gives about 56.6 on each axis. The offsets are stored because
    // GetFilterParams reads them and not the distance and angle.
    f->OffsetX = f->Distance * std::cos(f->Angle);
    f->OffsetY = f->Distance * std::sin(f->Angle);
  }
  if (type == kFilter_Bevel) {
    f->TypeAndMode = kFilter_Bevel | kFilterMode_Inner | kFilterMode_OnTop;
    f->Color2 = 0xFFFFFFFFu;
  }
  return f;
}

CacheAsBitmapFilter* CacheAsBitmapFilter::GetShared() {
  // Static storage: the object's own first reference is never dropped, so
  // the count never reaches 0 and the object is never freed through a heap.
  static CacheAsBitmapFilter sShared;
  return &sShared;
}

Filter* CacheAsBitmapFilter::Clone(Heap*) const {
  CacheAsBitmapFilter* shared = GetShared();
  shared->AddRef();
  return shared;
}

// Filters - Sets

FilterSet::~FilterSet() {
  for (UPInt i = mFilters.GetSize(); i > 0; --i) mFilters[i - 1]->Release();
  mFilters.Clear();
}

FilterSet* FilterSet::Create(Heap* heap, Filter* first) {
  FilterSet* set = new (heap ? heap : Memory::GetGlobalHeap()) FilterSet();
  if (!set) return nullptr;
  if (first && !set->AddFilter(first)) {
    set->Release();
    return nullptr;
  }
  return set;
}

FilterSet* FilterSet::Clone(bool deep, Heap* heap) const {
  Heap* target = heap ? heap : Memory::HeapOrGlobal(this);
  FilterSet* copy = new (target) FilterSet();
  if (!copy) return nullptr;
  copy->mCacheAsBitmap = mCacheAsBitmap;
  if (!copy->mFilters.Reserve(mFilters.GetSize())) {
    copy->Release();
    return nullptr;
  }
  for (Filter* filter : mFilters) {
    Filter* item = filter;
    if (deep) {
      // Clone's one reference passes to the set. The placeholder answers with itself and an added
      // reference, so it fits the same path.
      item = filter->Clone(target);
      if (!item) {
        copy->Release();
        return nullptr;
      }
    } else {
      item->AddRef();
    }
    // Reserved above, so this cannot fail.
    copy->mFilters.PushBack(item);
  }
  return copy;
}

bool FilterSet::AddFilter(Filter* filter) {
  if (!filter) return false;
  CacheAsBitmapFilter* placeholder = CacheAsBitmapFilter::GetShared();
  // Overwriting the single slot needs no memory, so this path cannot fail. The cached flag is left
  // as it is.
  if (mFilters.GetSize() == 1 && mFilters[0] == placeholder && filter != placeholder) {
    filter->AddRef();
    mFilters[0] = filter;
    placeholder->Release();
    return true;
  }
  // The reference is added only once the slot exists, so a failed append leaves the filter's count
  // unchanged.
  if (!mFilters.PushBack(filter)) return false;
  filter->AddRef();
  return true;
}

bool FilterSet::HasEffect() const {
  if (mCacheAsBitmap) return true;
  for (Filter* filter : mFilters)
    if (filter->HasEffect()) return true;
  return false;
}

bool FilterSet::CanReuseCache(bool translated, bool rotated, bool scaled) const {
  for (Filter* filter : mFilters)
    if (!filter->CanReuseCache(translated, rotated, scaled)) return false;
  return true;
}

// Filters - Bounds and transform changes

namespace {

// Whether filter grows the bounds (blur-record types that are not inner).
bool GrowsBounds(const Filter& filter) {
  return filter.GetFilterType() <= kFilter_Bevel && !(filter.TypeAndMode & kFilterMode_Inner);
}

void GrowBounds(const FilterParams& p, RectF* r) {
  // Half the blur per pass on each side: a blur of 80 twips and one pass spreads 40. With an
  // offset of 56.6 a shadow then grows 96.6 to the right and 40 to the left; a bevel grows 96.6
  // both ways.
  const float spreadX = 0.5f * p.BlurX * float(p.Passes);
  const float spreadY = 0.5f * p.BlurY * float(p.Passes);
  float left = spreadX, right = spreadX, up = spreadY, down = spreadY;
  if (p.Type == kFilter_Shadow || p.Type == kFilter_Bevel) {
    const float ox = std::fabs(p.OffsetX), oy = std::fabs(p.OffsetY);
    const bool both = p.Type == kFilter_Bevel;
    if (both || p.OffsetX < 0.0f) left += ox;
    if (both || p.OffsetX > 0.0f) right += ox;
    if (both || p.OffsetY < 0.0f) up += oy;
    if (both || p.OffsetY > 0.0f) down += oy;
  }
  r->x1 -= left;
  r->x2 += right;
  r->y1 -= up;
  r->y2 += down;
}

// Taps one pixel reads for the filter's passes, as the device runs them.
double TapsOf(const FilterParams& p) {
  if (p.Type > kFilter_Bevel) return 1.0;
  const double bx = p.BlurX * 0.05f < 1.0f ? 1.0 : std::floor(double(p.BlurX) * 0.05);
  const double by = p.BlurY * 0.05f < 1.0f ? 1.0 : std::floor(double(p.BlurY) * 0.05);
  // Boxes of 12800 square twips (32 square pixels) or more run as a row and a column. So 80 by 80
  // twips costs 4 * 4 + 1 = 17 taps, while the larger 120 by 120 costs 6 + 6 + 1 = 13.
  const bool split = p.BlurX * p.BlurY >= 12800.0f;
  return double(p.Passes) * (split ? bx + by : bx * by) + 1.0;
}

// The work of params (count entries; grows[i]: entry i grows the bounds).
double WorkOf(const FilterParams* params, const bool* grows, UPInt count, const RectF& source) {
  RectF r = source;
  double taps = 0.0;
  for (UPInt i = 0; i < count; ++i) {
    if (grows[i]) GrowBounds(params[i], &r);
    taps += TapsOf(params[i]);
  }
  const double w = (double(r.x2) - double(r.x1)) * 0.05, h = (double(r.y2) - double(r.y1)) * 0.05;
  return (w < 1.0 ? 1.0 : w) * (h < 1.0 ? 1.0 : h) * taps;
}

bool Reducible(const FilterParams& p) {
  return p.Type <= kFilter_Bevel && (p.Passes > 1 || p.BlurX > 20.0f || p.BlurY > 20.0f);
}

// Stops at one pixel: 100 goes to 50, 25 and then 20, and a blur already at 20 or below is kept.
float Halved(float blur) { return blur > 40.0f ? 0.5f * blur : (blur > 20.0f ? 20.0f : blur); }

}  // namespace

RectF CalcFilterBounds(const FilterSet& filters, const RectF& source) {
  RectF r = source;
  // Written as a negation so that NaN edges fail it too. A zero-width rectangle passes and is
  // grown.
  if (!(r.x1 <= r.x2 && r.y1 <= r.y2)) return r;
  for (UPInt i = 0; i < filters.GetFilterCount(); ++i) {
    const Filter& filter = *filters.GetFilter(i);
    if (!GrowsBounds(filter)) continue;
    FilterParams p;
    GetFilterParams(filter, &p);
    GrowBounds(p, &r);
  }
  return r;
}

// The same sum as WorkOf, taken straight from the set; the two must change together, or this
// figure no longer matches the one LimitFilterCost judges.
double CalcFilterWork(const FilterSet& filters, const RectF& source) {
  if (!(source.x1 <= source.x2 && source.y1 <= source.y2)) return 0.0;
  RectF r = source;
  double taps = 0.0;
  for (UPInt i = 0; i < filters.GetFilterCount(); ++i) {
    const Filter& filter = *filters.GetFilter(i);
    FilterParams p;
    GetFilterParams(filter, &p);
    if (GrowsBounds(filter)) GrowBounds(p, &r);
    taps += TapsOf(p);
  }
  const double w = (double(r.x2) - double(r.x1)) * 0.05, h = (double(r.y2) - double(r.y1)) * 0.05;
  return (w < 1.0 ? 1.0 : w) * (h < 1.0 ? 1.0 : h) * taps;
}

// A non-null result carries a reference the caller must release, whether it is filters itself or a
// clone; the caller's existing reference on filters is not consumed.
FilterSet* LimitFilterCost(FilterSet* filters, const RectF& source, Heap* heap, bool* limited) {
  *limited = false;
  if (!filters) return nullptr;
  const UPInt count = filters->GetFilterCount();
  if (!(source.x1 <= source.x2 && source.y1 <= source.y2) || count == 0) {
    filters->AddRef();
    return filters;
  }
  Heap* target = heap ? heap : Memory::HeapOrGlobal(filters);
  ArrayLH<FilterParams> params;
  ArrayLH<bool> grows;
  if (!params.Resize(count) || !grows.Resize(count)) return nullptr;
  float spreadX = 0.0f, spreadY = 0.0f;
  for (UPInt i = 0; i < count; ++i) {
    const Filter& filter = *filters->GetFilter(i);
    GetFilterParams(filter, &params[i]);
    grows[i] = GrowsBounds(filter);
    if (grows[i]) {
      spreadX += 0.5f * params[i].BlurX * float(params[i].Passes);
      spreadY += 0.5f * params[i].BlurY * float(params[i].Passes);
    }
  }
  bool changed = false;
  // Offsets: past the cap the offset copy lies apart from the object anyway.
  const float capX = std::fmax(kFilterOffsetCapPixels * 20.0f, (source.x2 - source.x1) + 2.0f * spreadX);
  // 2048 pixels is 40960 twips: an object 20000 twips high with a spread of 40 has an extent of
  // 20080, so 40960 is the cap; at 60000 high it would be 60080.
  const float capY = std::fmax(kFilterOffsetCapPixels * 20.0f, (source.y2 - source.y1) + 2.0f * spreadY);
  for (UPInt i = 0; i < count; ++i) {
    FilterParams& p = params[i];
    if (p.Type != kFilter_Shadow && p.Type != kFilter_Bevel) continue;
    if (std::fabs(p.OffsetX) > capX) p.OffsetX = std::copysign(capX, p.OffsetX), changed = true;
    if (std::fabs(p.OffsetY) > capY) p.OffsetY = std::copysign(capY, p.OffsetY), changed = true;
  }
  // Each round lowers the passes or halves a blur of the costliest filters:
  // at most 30 pass steps and 8 halvings each, so the rounds are bounded.
  double work = WorkOf(params.GetDataPtr(), grows.GetDataPtr(), count, source);
  for (int round = 0; work > kFilterMaxWork && round < 64; ++round) {
    double most = 0.0;
    for (UPInt i = 0; i < count; ++i)
      if (Reducible(params[i]) && TapsOf(params[i]) > most) most = TapsOf(params[i]);
    // A reducible filter costs at least 2 taps, so 0 means that nothing is left to lower.
    if (most == 0.0) break;
    for (UPInt i = 0; i < count; ++i) {
      FilterParams& p = params[i];
      // With taps of 50, 30 and 20 the first two are lowered and the third is skipped, as 2 * 20
      // is below 50.
      if (!Reducible(p) || 2.0 * TapsOf(p) < most) continue;
      if (p.Passes > 1) {
        --p.Passes;
      } else {
        p.BlurX = Halved(p.BlurX);
        p.BlurY = Halved(p.BlurY);
      }
    }
    changed = true;
    work = WorkOf(params.GetDataPtr(), grows.GetDataPtr(), count, source);
  }
  if (work > kFilterMaxWork) return nullptr;
  if (!changed) {
    filters->AddRef();
    return filters;
  }
  // Deep, because the stored filters may be shared with other sets and the loop below writes to
  // them.
  FilterSet* copy = filters->Clone(true, target);
  if (!copy) return nullptr;
  for (UPInt i = 0; i < count; ++i) {
    Filter* filter = copy->GetFilter(i);
    // Also keeps the shared placeholder from being written to, since its deep clone is the same
    // object.
    if (filter->GetFilterType() > kFilter_Bevel) continue;
    BlurFilterBase* b = static_cast<BlurFilterBase*>(filter);
    // Only the values the caps changed: the rest stay as stored.
    FilterParams was;
    // Read from the clone, whose shadow and bevel offsets were rebuilt from distance and angle.
    // Where that moved one, the offset in params is written as well.
    GetFilterParams(*filter, &was);
    const FilterParams& p = params[i];
    if (p.Passes != was.Passes) b->Passes = UInt32(p.Passes);
    if (p.BlurX != was.BlurX) b->BlurX = p.BlurX;
    if (p.BlurY != was.BlurY) b->BlurY = p.BlurY;
    if (p.OffsetX != was.OffsetX) b->OffsetX = p.OffsetX;
    if (p.OffsetY != was.OffsetY) b->OffsetY = p.OffsetY;
  }
  *limited = true;
  return copy;
}

namespace {

constexpr float kTransformTolerance = 0.0001f;

// Negated so that a NaN difference, such as infinity minus infinity, counts as a change.
bool Differs(float a, float b) { return !(std::fabs(a - b) <= kTransformTolerance); }

}  // namespace

TransformChange CompareTransforms(const Matrix2D& before, const Matrix2D& after) {
  TransformChange c;
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 4; ++col)
      if (!(before.M[row][col] == before.M[row][col]) || !(after.M[row][col] == after.M[row][col])) {
        c.Translated = c.Rotated = c.Scaled = true;
        return c;
      }
  c.Translated = Differs(before.Tx(), after.Tx()) || Differs(before.Ty(), after.Ty());
  // Length gives scale, direction gives rotation. A column going from (1, 0) to (2, 0) is only
  // scaled; one going to (0, 1) or (-1, 0) keeps length 1 and is only rotated, so a mirror counts
  // as a rotation.
  float lengthBefore[2], lengthAfter[2];
  for (int col = 0; col < 2; ++col) {
    lengthBefore[col] = std::sqrt(before.M[0][col] * before.M[0][col] + before.M[1][col] * before.M[1][col]);
    lengthAfter[col] = std::sqrt(after.M[0][col] * after.M[0][col] + after.M[1][col] * after.M[1][col]);
    if (Differs(lengthBefore[col], lengthAfter[col])) c.Scaled = true;
  }
  for (int col = 0; col < 2 && !c.Rotated; ++col) {
    // A collapsed column has no direction to compare.
    if (lengthBefore[col] == 0.0f || lengthAfter[col] == 0.0f) {
      // Collapsed on one side only counts as rotated, on both as unchanged; dividing by the zero
      // length would give NaN or infinity.
      c.Rotated = lengthBefore[col] != lengthAfter[col];
      continue;
    }
    for (int row = 0; row < 2; ++row)
      if (Differs(before.M[row][col] / lengthBefore[col], after.M[row][col] / lengthAfter[col])) c.Rotated = true;
  }
  return c;
}

bool FilterSet::SetCacheAsBitmap(bool cache) {
  mCacheAsBitmap = cache;
  CacheAsBitmapFilter* placeholder = CacheAsBitmapFilter::GetShared();
  if (cache) {
    // With filters present the flag alone marks the set.
    if (mFilters.IsEmpty()) return AddFilter(placeholder);
    return true;
  }
  if (mFilters.GetSize() == 1 && mFilters[0] == placeholder) {
    mFilters.Clear();
    placeholder->Release();
  }
  return true;
}

}  // namespace Render
}  // namespace Ambrel
