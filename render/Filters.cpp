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
  if (mFilters.GetSize() == 1 && mFilters[0] == placeholder && filter != placeholder) {
    filter->AddRef();
    mFilters[0] = filter;
    placeholder->Release();
    return true;
  }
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

RectF CalcFilterBounds(const FilterSet& filters, const RectF& source) {
  RectF r = source;
  if (!(r.x1 <= r.x2 && r.y1 <= r.y2)) return r;
  for (UPInt i = 0; i < filters.GetFilterCount(); ++i) {
    const Filter& filter = *filters.GetFilter(i);
    const UInt32 type = filter.GetFilterType();
    if (type > kFilter_Bevel || (filter.TypeAndMode & kFilterMode_Inner)) continue;
    FilterParams p;
    GetFilterParams(filter, &p);
    const float spreadX = 0.5f * p.BlurX * float(p.Passes);
    const float spreadY = 0.5f * p.BlurY * float(p.Passes);
    float left = spreadX, right = spreadX, up = spreadY, down = spreadY;
    if (type == kFilter_Shadow || type == kFilter_Bevel) {
      const float ox = std::fabs(p.OffsetX), oy = std::fabs(p.OffsetY);
      const bool both = type == kFilter_Bevel;
      if (both || p.OffsetX < 0.0f) left += ox;
      if (both || p.OffsetX > 0.0f) right += ox;
      if (both || p.OffsetY < 0.0f) up += oy;
      if (both || p.OffsetY > 0.0f) down += oy;
    }
    r.x1 -= left;
    r.x2 += right;
    r.y1 -= up;
    r.y2 += down;
  }
  return r;
}

namespace {

constexpr float kTransformTolerance = 0.0001f;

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
  float lengthBefore[2], lengthAfter[2];
  for (int col = 0; col < 2; ++col) {
    lengthBefore[col] = std::sqrt(before.M[0][col] * before.M[0][col] + before.M[1][col] * before.M[1][col]);
    lengthAfter[col] = std::sqrt(after.M[0][col] * after.M[0][col] + after.M[1][col] * after.M[1][col]);
    if (Differs(lengthBefore[col], lengthAfter[col])) c.Scaled = true;
  }
  for (int col = 0; col < 2 && !c.Rotated; ++col) {
    // A collapsed column has no direction to compare.
    if (lengthBefore[col] == 0.0f || lengthAfter[col] == 0.0f) {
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
