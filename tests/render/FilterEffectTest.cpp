#include "render/Filters.h"

#include <cmath>
#include <gtest/gtest.h>

namespace Ambrel {
namespace Render {
namespace {

// A counted filter in the global heap, released by the holder.
template <typename T>
Ptr<T> Make() {
  return Ptr<T>::Adopt(new (Memory::GetGlobalHeap()) T());
}

TEST(FilterEffect, EachTypeAnswersByItsOwnFields) {
  struct Case {
    const char* name;
    Ptr<Filter> filter;
    bool effect;
  };
  auto blur = [](UInt32 passes, float x, float y) {
    Ptr<BlurFilter> f = Make<BlurFilter>();
    f->Passes = passes, f->BlurX = x, f->BlurY = y;
    return Ptr<Filter>(f.Get());
  };
  auto colored = [](Ptr<BlurFilterBase> f, UInt32 passes, UInt32 color, UInt32 color2) {
    f->Passes = passes, f->Color = color, f->Color2 = color2;
    return Ptr<Filter>(f.Get());
  };
  Ptr<ColorMatrixFilter> identity = Make<ColorMatrixFilter>();
  Ptr<ColorMatrixFilter> offset = Make<ColorMatrixFilter>();
  offset->Offset[3] = 0.5f;
  Ptr<ColorMatrixFilter> negativeZero = Make<ColorMatrixFilter>();
  negativeZero->Matrix[1] = -0.0f;  // equal in value, not in bits
  const Case cases[] = {
      {"blur 1 px", blur(1, 20, 20), false},
      {"blur 21 twips across", blur(1, 21, 0), true},
      {"blur 21 twips down", blur(1, 0, 21), true},
      {"blur without passes", blur(0, 100, 100), false},
      {"shadow transparent", colored(Make<ShadowFilter>().Get(), 3, 0x00FF0000, 0), false},
      {"shadow opaque", colored(Make<ShadowFilter>().Get(), 1, 0x01000000, 0), true},
      {"shadow without passes", colored(Make<ShadowFilter>().Get(), 0, 0xFF000000, 0), false},
      {"glow transparent", colored(Make<GlowFilter>().Get(), 1, 0x00FFFFFF, 0), false},
      {"glow opaque", colored(Make<GlowFilter>().Get(), 1, 0xFFFF0000, 0), true},
      {"bevel both transparent", colored(Make<BevelFilter>().Get(), 1, 0x00000000, 0x00FFFFFF), false},
      {"bevel highlight only", colored(Make<BevelFilter>().Get(), 1, 0x00000000, 0x80FFFFFF), true},
      {"bevel shadow only", colored(Make<BevelFilter>().Get(), 1, 0x80000000, 0), true},
      {"colour matrix identity", Ptr<Filter>(identity.Get()), false},
      {"colour matrix with an addition", Ptr<Filter>(offset.Get()), true},
      {"colour matrix with -0", Ptr<Filter>(negativeZero.Get()), true},
      {"cache as bitmap", Ptr<Filter>(CacheAsBitmapFilter::GetShared()), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.filter->HasEffect(), c.effect) << c.name;
}

TEST(FilterEffect, ReuseAfterATransformChangeByType) {
  // Each change alone: translated, rotated, scaled.
  struct Case {
    const char* name;
    Ptr<Filter> filter;
    bool reuse[3];
  };
  const Case cases[] = {
      {"blur", Ptr<Filter>(Make<BlurFilter>().Get()), {true, true, false}},
      {"shadow", Ptr<Filter>(Make<ShadowFilter>().Get()), {true, false, false}},
      {"glow", Ptr<Filter>(Make<GlowFilter>().Get()), {true, true, false}},
      {"bevel", Ptr<Filter>(Make<BevelFilter>().Get()), {true, false, false}},
      {"colour matrix", Ptr<Filter>(Make<ColorMatrixFilter>().Get()), {true, true, false}},
      {"cache as bitmap", Ptr<Filter>(CacheAsBitmapFilter::GetShared()), {true, true, false}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.filter->CanReuseCache(false, false, false)) << c.name;
    EXPECT_EQ(c.filter->CanReuseCache(true, false, false), c.reuse[0]) << c.name;
    EXPECT_EQ(c.filter->CanReuseCache(false, true, false), c.reuse[1]) << c.name;
    EXPECT_EQ(c.filter->CanReuseCache(false, false, true), c.reuse[2]) << c.name;
  }
}

TEST(FilterEffect, SetAsksEveryFilter) {
  Ptr<FilterSet> set = Ptr<FilterSet>::Adopt(FilterSet::Create(nullptr));
  ASSERT_TRUE(set);
  EXPECT_FALSE(set->HasEffect());
  EXPECT_TRUE(set->CanReuseCache(true, true, true));  // nothing to redraw

  Ptr<BlurFilter> small = Make<BlurFilter>();
  small->BlurX = small->BlurY = 10.0f;
  ASSERT_TRUE(set->AddFilter(small.Get()));
  EXPECT_FALSE(set->HasEffect());
  Ptr<ShadowFilter> shadow = Make<ShadowFilter>();
  ASSERT_TRUE(set->AddFilter(shadow.Get()));
  EXPECT_TRUE(set->HasEffect());
  // The blur alone would keep its cache through a rotation; the shadow not.
  EXPECT_TRUE(set->CanReuseCache(true, false, false));
  EXPECT_FALSE(set->CanReuseCache(false, true, false));

  // The flag alone gives an effect even with idle filters.
  Ptr<FilterSet> idle = Ptr<FilterSet>::Adopt(FilterSet::Create(nullptr, small.Get()));
  ASSERT_TRUE(idle && idle->SetCacheAsBitmap(true));
  EXPECT_TRUE(idle->HasEffect());
  EXPECT_EQ(idle->GetFilterCount(), 1u);
  EXPECT_EQ(idle->GetFilter(0), small.Get());
}

TEST(FilterEffect, RealFilterReplacesTheLonePlaceholder) {
  Ptr<FilterSet> set = Ptr<FilterSet>::Adopt(FilterSet::Create(nullptr));
  ASSERT_TRUE(set && set->SetCacheAsBitmap(true));
  CacheAsBitmapFilter* placeholder = CacheAsBitmapFilter::GetShared();
  const SInt32 placeholderCount = placeholder->GetRefCount();
  ASSERT_EQ(set->GetFilterCount(), 1u);
  ASSERT_EQ(set->GetFilter(0), placeholder);

  Ptr<GlowFilter> glow = Make<GlowFilter>();
  ASSERT_TRUE(set->AddFilter(glow.Get()));
  ASSERT_EQ(set->GetFilterCount(), 1u);
  EXPECT_EQ(set->GetFilter(0), glow.Get());
  EXPECT_EQ(placeholder->GetRefCount(), placeholderCount - 1);
  EXPECT_EQ(glow->GetRefCount(), 2);
  EXPECT_TRUE(set->GetCacheAsBitmap());

  // Later filters are appended; turning the flag off keeps them.
  Ptr<BlurFilter> blur = Make<BlurFilter>();
  ASSERT_TRUE(set->AddFilter(blur.Get()));
  EXPECT_EQ(set->GetFilterCount(), 2u);
  ASSERT_TRUE(set->SetCacheAsBitmap(false));
  EXPECT_EQ(set->GetFilterCount(), 2u);
}

TEST(FilterBounds, BlurAndOffsetsGrowTheSource) {
  const RectF source(0, 0, 200, 100);
  struct Case {
    const char* name;
    UInt32 type;
    UInt32 mode;
    UInt32 passes;
    float blur, ox, oy;
    RectF expect;
  };
  const Case cases[] = {
      {"blur 1 pass", kFilter_Blur, 0, 1, 80, 0, 0, RectF(-40, -40, 240, 140)},
      {"blur 3 passes", kFilter_Blur, 0, 3, 80, 0, 0, RectF(-120, -120, 320, 220)},
      {"glow ignores offsets", kFilter_Glow, 0, 1, 40, 30, 30, RectF(-20, -20, 220, 120)},
      {"shadow down right", kFilter_Shadow, 0, 1, 0, 30, 10, RectF(0, 0, 230, 110)},
      {"shadow up left", kFilter_Shadow, 0, 1, 20, -30, -10, RectF(-40, -20, 210, 110)},
      {"bevel both ways", kFilter_Bevel, 0, 1, 0, 30, -10, RectF(-30, -10, 230, 110)},
      {"inner shadow stays inside", kFilter_Shadow, kFilterMode_Inner, 1, 80, 30, 30, source},
      {"NaN blur as none", kFilter_Blur, 0, 1, std::nanf(""), 0, 0, source},
  };
  for (const Case& c : cases) {
    Ptr<BlurFilterBase> f;
    switch (c.type) {
      case kFilter_Blur: f = Make<BlurFilter>().Get(); break;
      case kFilter_Shadow: f = Make<ShadowFilter>().Get(); break;
      case kFilter_Glow: f = Make<GlowFilter>().Get(); break;
      default: f = Make<BevelFilter>().Get(); break;
    }
    f->TypeAndMode |= c.mode;
    f->Passes = c.passes;
    f->BlurX = f->BlurY = c.blur;
    f->OffsetX = c.ox, f->OffsetY = c.oy;
    Ptr<FilterSet> set = Ptr<FilterSet>::Adopt(FilterSet::Create(nullptr, f.Get()));
    ASSERT_TRUE(set);
    const RectF r = CalcFilterBounds(*set, source);
    EXPECT_EQ(r.x1, c.expect.x1) << c.name;
    EXPECT_EQ(r.y1, c.expect.y1) << c.name;
    EXPECT_EQ(r.x2, c.expect.x2) << c.name;
    EXPECT_EQ(r.y2, c.expect.y2) << c.name;
  }
}

TEST(FilterBounds, FiltersGrowOneAfterAnother) {
  Ptr<ShadowFilter> shadow = Make<ShadowFilter>();
  shadow->BlurX = shadow->BlurY = 0.0f;
  shadow->OffsetX = 50.0f, shadow->OffsetY = 0.0f;
  Ptr<BlurFilter> blur = Make<BlurFilter>();
  blur->BlurX = 40.0f, blur->BlurY = 0.0f;
  Ptr<ColorMatrixFilter> matrix = Make<ColorMatrixFilter>();
  Ptr<FilterSet> set = Ptr<FilterSet>::Adopt(FilterSet::Create(nullptr, shadow.Get()));
  ASSERT_TRUE(set && set->AddFilter(blur.Get()) && set->AddFilter(matrix.Get()));
  const RectF r = CalcFilterBounds(*set, RectF(10, 10, 20, 20));
  EXPECT_EQ(r.x1, -10.0f);
  EXPECT_EQ(r.x2, 90.0f);
  EXPECT_EQ(r.y1, 10.0f);
  EXPECT_EQ(r.y2, 20.0f);
  // Nothing to grow: empty bounds stay empty.
  const RectF empty(1, 1, 0, 0);
  const RectF e = CalcFilterBounds(*set, empty);
  EXPECT_GT(e.x1, e.x2);
}

TEST(TransformChanges, TranslationRotationAndScaleApart) {
  struct Case {
    const char* name;
    Matrix2D after;
    bool translated, rotated, scaled;
  };
  const float c60 = 0.5f, s60 = std::sqrt(3.0f) / 2.0f;
  const Matrix2D before(2, 0, 0, 3, 10, 20);
  const Case cases[] = {
      {"same", Matrix2D(2, 0, 0, 3, 10, 20), false, false, false},
      {"within tolerance", Matrix2D(2.00005f, 0, 0, 3, 10.00005f, 20), false, false, false},
      {"moved", Matrix2D(2, 0, 0, 3, 110, 20), true, false, false},
      {"scaled", Matrix2D(4, 0, 0, 3, 10, 20), false, false, true},
      {"mirrored", Matrix2D(-2, 0, 0, 3, 10, 20), false, true, false},
      {"turned", Matrix2D(2 * c60, -3 * s60, 2 * s60, 3 * c60, 10, 20), false, true, false},
      {"skewed", Matrix2D(2, 1.5f, 0, 3 * 0.8660254f, 10, 20), false, true, false},
      {"collapsed", Matrix2D(0, 0, 0, 3, 10, 20), false, true, true},
      {"NaN", Matrix2D(2, 0, 0, 3, std::nanf(""), 20), true, true, true},
  };
  for (const Case& c : cases) {
    const TransformChange t = CompareTransforms(before, c.after);
    EXPECT_EQ(t.Translated, c.translated) << c.name;
    EXPECT_EQ(t.Rotated, c.rotated) << c.name;
    EXPECT_EQ(t.Scaled, c.scaled) << c.name;
  }
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
