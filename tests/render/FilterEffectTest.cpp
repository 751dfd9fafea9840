/*
 * Exercises the filter types, the sets that hold them, and the functions that work out the bounds
 * of a filtered object and limit the cost of drawing it. Filters and sets are reference counted: a
 * created or cloned object arrives with one reference, which Ptr::Adopt takes over, and a set adds
 * its own reference to a filter it is given. Lengths are in twips, 20 to a pixel, so many
 * constants are written as pixels * 20. The last part compares transforms, which yields the same
 * three kinds of change that CanReuseCache is asked about.
 */
#include "render/Filters.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace Ambrel {
namespace Render {
namespace {

// A counted filter in the global heap, released by the holder.
template <typename T>
Ptr<T> Make() {
  // Adopt takes over the reference the new object starts with. Adding another one here would leak
  // the filter and upset the reference counts checked below.
  return Ptr<T>::Adopt(new (Memory::GetGlobalHeap()) T());
}

// A blur needs a pass and more than 20 twips on at least one axis. A shadow or glow needs a pass
// and a colour whose alpha is not 0, for which 0x01000000 is enough. A bevel has two colours, and
// either one will do.
TEST(FilterEffect, EachTypeAnswersByItsOwnFields) {
  struct Case {
    const char* name;
    Ptr<Filter> filter;
    bool effect;
  };
  auto blur = [](UInt32 passes, float x, float y) {
    Ptr<BlurFilter> f = Make<BlurFilter>();
    f->Passes = passes, f->BlurX = x, f->BlurY = y;
    // The returned pointer takes its own reference before f goes out of scope, so the filter
    // outlives the lambda.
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
    // In the order translated, rotated, scaled, as CanReuseCache takes them. Shadow and bevel, the
    // types with an offset, are the ones that lose their cache to a rotation. Scaling costs all
    // six types their cache.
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
  // 10 twips is half a pixel, too little for the blur to have an effect.
  small->BlurX = small->BlurY = 10.0f;
  ASSERT_TRUE(set->AddFilter(small.Get()));
  EXPECT_FALSE(set->HasEffect());
  Ptr<ShadowFilter> shadow = Make<ShadowFilter>();
  ASSERT_TRUE(set->AddFilter(shadow.Get()));
  EXPECT_TRUE(set->HasEffect());
  // The blur alone would keep its cache through a rotation; the shadow not.
  EXPECT_TRUE(set->CanReuseCache(true, false, false));
  // One filter that has to be redrawn is enough to drop the cache of the whole set.
  EXPECT_FALSE(set->CanReuseCache(false, true, false));

  // The flag alone gives an effect even with idle filters.
  Ptr<FilterSet> idle = Ptr<FilterSet>::Adopt(FilterSet::Create(nullptr, small.Get()));
  ASSERT_TRUE(idle && idle->SetCacheAsBitmap(true));
  EXPECT_TRUE(idle->HasEffect());
  // The set already holds a filter, so turning the flag on adds no placeholder beside it.
  EXPECT_EQ(idle->GetFilterCount(), 1u);
  EXPECT_EQ(idle->GetFilter(0), small.Get());
}

TEST(FilterEffect, RealFilterReplacesTheLonePlaceholder) {
  Ptr<FilterSet> set = Ptr<FilterSet>::Adopt(FilterSet::Create(nullptr));
  ASSERT_TRUE(set && set->SetCacheAsBitmap(true));
  CacheAsBitmapFilter* placeholder = CacheAsBitmapFilter::GetShared();
  // The placeholder is one shared object that others may hold too, so its count is read after the
  // set has taken it and compared by difference, not with a fixed number.
  const SInt32 placeholderCount = placeholder->GetRefCount();
  ASSERT_EQ(set->GetFilterCount(), 1u);
  ASSERT_EQ(set->GetFilter(0), placeholder);

  Ptr<GlowFilter> glow = Make<GlowFilter>();
  ASSERT_TRUE(set->AddFilter(glow.Get()));
  ASSERT_EQ(set->GetFilterCount(), 1u);
  EXPECT_EQ(set->GetFilter(0), glow.Get());
  // The set let go of the placeholder when the glow took its place. A count left unchanged would
  // mean a leaked reference.
  EXPECT_EQ(placeholder->GetRefCount(), placeholderCount - 1);
  EXPECT_EQ(glow->GetRefCount(), 2);
  EXPECT_TRUE(set->GetCacheAsBitmap());

  // Later filters are appended; turning the flag off keeps them.
  Ptr<BlurFilter> blur = Make<BlurFilter>();
  ASSERT_TRUE(set->AddFilter(blur.Get()));
  EXPECT_EQ(set->GetFilterCount(), 2u);
  // The flag's own placeholder went when the glow arrived, so there is nothing left to remove
  // here.
  ASSERT_TRUE(set->SetCacheAsBitmap(false));
  EXPECT_EQ(set->GetFilterCount(), 2u);
}

TEST(FilterDefaults, EachTypeStartsWithTheScriptValues) {
  struct Case {
    UInt32 type;
    UInt32 typeAndMode;
    float blur;
    float strength;
    UInt32 color, color2;
    float distance, angle;
  };
  // 80 * cos(45 degrees) = 80 * 0.7071068 = 56.5685. Sine and cosine are equal at that angle, so
  // one constant serves for both axes.
  const float offset45 = 56.568542f;  // 80 twips at 45 degrees
  const Case cases[] = {
      {kFilter_Blur, 0x00, 80.0f, 1.0f, 0xFF000000u, 0, 0.0f, 0.0f},
      {kFilter_Shadow, 0x01, 80.0f, 1.0f, 0xFF000000u, 0, 80.0f, 0.7853982f},
      {kFilter_Glow, 0x02, 120.0f, 2.0f, 0xFFFF0000u, 0, 0.0f, 0.0f},
      {kFilter_Bevel, 0xA3, 80.0f, 1.0f, 0xFF000000u, 0xFFFFFFFFu, 80.0f, 0.7853982f},
  };
  for (const Case& c : cases) {
    Ptr<Filter> made = Ptr<Filter>::Adopt(CreateDefaultFilter(c.type, nullptr));
    ASSERT_TRUE(made) << c.type;
    // The cast is unchecked, so the table may list only types built on BlurFilterBase. The colour
    // matrix is tested separately below.
    const BlurFilterBase& f = static_cast<const BlurFilterBase&>(*made);
    EXPECT_EQ(f.GetFilterType(), c.type);
    EXPECT_EQ(f.TypeAndMode, c.typeAndMode) << c.type;
    EXPECT_EQ(f.Passes, 1u) << c.type;
    EXPECT_EQ(f.BlurX, c.blur) << c.type;
    EXPECT_EQ(f.BlurY, c.blur) << c.type;
    EXPECT_EQ(f.Strength, c.strength) << c.type;
    EXPECT_EQ(f.Color, c.color) << c.type;
    EXPECT_EQ(f.Color2, c.color2) << c.type;
    EXPECT_EQ(f.Distance, c.distance) << c.type;
    EXPECT_FLOAT_EQ(f.Angle, c.angle) << c.type;
    // Types without a distance start with no offset on either axis.
    const float offset = c.distance != 0.0f ? offset45 : 0.0f;
    EXPECT_NEAR(f.OffsetX, offset, 1e-4f) << c.type;
    EXPECT_NEAR(f.OffsetY, offset, 1e-4f) << c.type;
    // Every new script filter draws something.
    EXPECT_TRUE(made->HasEffect()) << c.type;
  }

  Ptr<Filter> matrix = Ptr<Filter>::Adopt(CreateDefaultFilter(kFilter_ColorMatrix, nullptr));
  ASSERT_TRUE(matrix);
  EXPECT_EQ(matrix->GetFilterType(), UInt32(kFilter_ColorMatrix));
  EXPECT_FALSE(matrix->HasEffect());  // the identity

  // Types without a script class make nothing.
  for (UInt32 type : {4u, 7u, UInt32(kFilter_CacheAsBitmap), 15u, 0x1234u})
    EXPECT_EQ(CreateDefaultFilter(type, nullptr), nullptr) << type;
}

TEST(FilterDefaults, ClonesKeepTheOffsetOnlyWhereTheTypeHasOne) {
  // Distance and angle set apart from the offsets, as a record read with
  // stale offsets would hold them.
  struct Case {
    UInt32 type;
    bool keepsDistance;
  };
  const Case cases[] = {
      {kFilter_Blur, false}, {kFilter_Shadow, true}, {kFilter_Glow, false}, {kFilter_Bevel, true}};
  for (const Case& c : cases) {
    Ptr<Filter> made = Ptr<Filter>::Adopt(CreateDefaultFilter(c.type, nullptr));
    ASSERT_TRUE(made);
    BlurFilterBase& f = static_cast<BlurFilterBase&>(*made);
    // A mode bit is set as well, to show that a clone takes over the modes along with the type.
    f.TypeAndMode |= kFilterMode_Knockout;
    f.Passes = 3, f.BlurX = 33.0f, f.BlurY = 44.0f, f.Strength = 0.5f;
    f.Color = 0x80112233u, f.Color2 = 0x40445566u;
    f.Distance = 200.0f, f.Angle = 1.5f;
    // These do not match the distance and angle above, so the clone shows whether its offsets were
    // copied or worked out again.
    f.OffsetX = 7.0f, f.OffsetY = -9.0f;

    Ptr<Filter> copied = Ptr<Filter>::Adopt(made->Clone(nullptr));
    ASSERT_TRUE(copied && copied.Get() != made.Get()) << c.type;
    EXPECT_EQ(copied->GetRefCount(), 1);
    const BlurFilterBase& k = static_cast<const BlurFilterBase&>(*copied);
    EXPECT_EQ(k.TypeAndMode, f.TypeAndMode) << c.type;
    EXPECT_EQ(k.Passes, 3u);
    EXPECT_EQ(k.BlurX, 33.0f);
    EXPECT_EQ(k.BlurY, 44.0f);
    EXPECT_EQ(k.Strength, 0.5f);
    EXPECT_EQ(k.Color, 0x80112233u);
    EXPECT_EQ(k.Color2, 0x40445566u);
    // Shadow and bevel keep distance and angle, and the clone derives its offsets from them: 200 *
    // cos(1.5) is about 14.1 and 200 * sin(1.5) about 199.5, not the stale 7 and -9. Blur and glow
    // drop distance and angle to 0 and carry the offsets over as they are.
    if (c.keepsDistance) {
      EXPECT_FLOAT_EQ(k.Distance, 200.0f) << c.type;
      EXPECT_EQ(k.Angle, 1.5f) << c.type;
      EXPECT_NEAR(k.OffsetX, 200.0f * std::cos(1.5f), 1e-3f) << c.type;
      EXPECT_NEAR(k.OffsetY, 200.0f * std::sin(1.5f), 1e-3f) << c.type;
    } else {
      EXPECT_EQ(k.Distance, 0.0f) << c.type;
      EXPECT_EQ(k.Angle, 0.0f) << c.type;
      EXPECT_EQ(k.OffsetX, 7.0f) << c.type;
      EXPECT_EQ(k.OffsetY, -9.0f) << c.type;
    }
  }
}

// Appends its tag to a shared log when destroyed.
class LoggedFilter : public Filter {
 public:
  // The log is borrowed: it must outlive the filter and have room for one more tag and the closing
  // zero.
  LoggedFilter(char tag, char* log) : Filter(kFilter_Blur), mTag(tag), mLog(log) {}
  ~LoggedFilter() override {
    // The terminator marks the end of the log, so filters sharing a buffer need no common counter.
    // The new zero must follow the tag for the next filter to find its place.
    const UPInt n = std::strlen(mLog);
    mLog[n] = mTag;
    mLog[n + 1] = 0;
  }
  Filter* Clone(Heap*) const override { return nullptr; }
  bool HasEffect() const override { return false; }

 private:
  char mTag;
  char* mLog;
};

TEST(FilterSetLifetime, ReleasesTheFiltersLastFirst) {
  // Zeroed, so it starts as an empty string; three tags and the terminator fit.
  char log[8] = {};
  {
    Ptr<FilterSet> set = Ptr<FilterSet>::Adopt(FilterSet::Create(nullptr));
    ASSERT_TRUE(set);
    for (char tag : {'a', 'b', 'c'}) {
      // f lets go at the end of each pass, which leaves the set as the sole owner. The tags then
      // show the order in which the set releases its filters.
      Ptr<Filter> f = Ptr<Filter>::Adopt(new (Memory::GetGlobalHeap()) LoggedFilter(tag, log));
      ASSERT_TRUE(set->AddFilter(f.Get()));
    }
    // Still empty: the set took its own references, or the filters would have died inside the
    // loop.
    EXPECT_STREQ(log, "");
  }
  EXPECT_STREQ(log, "cba");
}

TEST(FilterSetLifetime, DeepCloneCopiesAndShallowCloneShares) {
  Ptr<Filter> shadow = Ptr<Filter>::Adopt(CreateDefaultFilter(kFilter_Shadow, nullptr));
  Ptr<Filter> matrix = Ptr<Filter>::Adopt(CreateDefaultFilter(kFilter_ColorMatrix, nullptr));
  ASSERT_TRUE(shadow && matrix);
  static_cast<ColorMatrixFilter&>(*matrix).Offset[2] = 0.25f;
  Ptr<FilterSet> set = Ptr<FilterSet>::Adopt(FilterSet::Create(nullptr, shadow.Get()));
  // The flag goes on after both filters are in, so no placeholder joins them and the clones below
  // hold two filters.
  ASSERT_TRUE(set && set->AddFilter(matrix.Get()) && set->SetCacheAsBitmap(true));

  Ptr<FilterSet> shallow = Ptr<FilterSet>::Adopt(set->Clone(false));
  ASSERT_TRUE(shallow);
  EXPECT_TRUE(shallow->GetCacheAsBitmap());
  ASSERT_EQ(shallow->GetFilterCount(), 2u);
  EXPECT_EQ(shallow->GetFilter(0), shadow.Get());
  EXPECT_EQ(shallow->GetFilter(1), matrix.Get());
  // Held by the local pointer, the set and the shallow clone.
  EXPECT_EQ(shadow->GetRefCount(), 3);

  Ptr<FilterSet> deep = Ptr<FilterSet>::Adopt(set->Clone(true));
  ASSERT_TRUE(deep);
  EXPECT_TRUE(deep->GetCacheAsBitmap());
  ASSERT_EQ(deep->GetFilterCount(), 2u);
  EXPECT_NE(deep->GetFilter(0), shadow.Get());
  EXPECT_NE(deep->GetFilter(1), matrix.Get());
  EXPECT_EQ(deep->GetFilter(0)->GetFilterType(), UInt32(kFilter_Shadow));
  // A copied shadow keeps its default distance, as the type has an offset.
  EXPECT_EQ(static_cast<const BlurFilterBase*>(deep->GetFilter(0))->Distance, 80.0f);
  EXPECT_EQ(static_cast<const ColorMatrixFilter*>(deep->GetFilter(1))->Offset[2], 0.25f);
  EXPECT_EQ(shadow->GetRefCount(), 3);  // the deep copy holds its own
}

// Each side grows by passes * blur / 2: three passes of 80 give 120. A shadow then extends the
// grown box on the side its offset points to and leaves the other side alone. Up left, a blur of
// 20 gives -10..210 across, and the offset of -30 moves the left edge to -40 while the right one
// stays at 210. A bevel extends both sides by the size of the offset.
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
    // The temporary from Make lives to the end of its statement, so f holds its own reference
    // before the temporary lets go.
    switch (c.type) {
      case kFilter_Blur: f = Make<BlurFilter>().Get(); break;
      case kFilter_Shadow: f = Make<ShadowFilter>().Get(); break;
      case kFilter_Glow: f = Make<GlowFilter>().Get(); break;
      default: f = Make<BevelFilter>().Get(); break;
    }
    // Added with OR because the same field also holds the filter type.
    f->TypeAndMode |= c.mode;
    f->Passes = c.passes;
    f->BlurX = f->BlurY = c.blur;
    // The offsets are set directly while Distance and Angle keep their defaults: the expected
    // boxes follow from the offsets alone.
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
  // The box of one filter is the source of the next. Across, the shadow turns 10..20 into 10..70,
  // and the blur adds 40 / 2 = 20 on both sides for -10..90. There is no blur or offset down, and
  // the colour matrix adds nothing.
  const RectF r = CalcFilterBounds(*set, RectF(10, 10, 20, 20));
  EXPECT_EQ(r.x1, -10.0f);
  EXPECT_EQ(r.x2, 90.0f);
  EXPECT_EQ(r.y1, 10.0f);
  EXPECT_EQ(r.y2, 20.0f);
  // Nothing to grow: empty bounds stay empty.
  const RectF empty(1, 1, 0, 0);
  // Growing this without a check would make a real box of it: the shadow alone would move x2 from
  // 0 to 50, past x1 at 1.
  const RectF e = CalcFilterBounds(*set, empty);
  EXPECT_GT(e.x1, e.x2);
}

// The set LimitFilterCost gives for one filter over source (twips), with
// whether it was limited; the filter of that set in *out.
Ptr<FilterSet> Limited(Filter* filter, const RectF& source, bool* limited, FilterParams* out) {
  Ptr<FilterSet> set = Ptr<FilterSet>::Adopt(FilterSet::Create(nullptr, filter));
  if (!set) return set;
  Ptr<FilterSet> drawn = Ptr<FilterSet>::Adopt(LimitFilterCost(set.Get(), source, nullptr, limited));
  // Only the first filter is read, and out stays untouched when the limit refuses the set, so
  // callers check the returned pointer before they use the parameters.
  if (drawn) GetFilterParams(*drawn->GetFilter(0), out);
  return drawn;
}

TEST(FilterCost, OrdinaryFiltersAreDrawnAsGiven) {
  // A stage-sized object with the largest blur at quality 3, and a shadow
  // 400 pixels away: within the caps, the very set comes back.
  Ptr<BlurFilter> blur = Make<BlurFilter>();
  blur->BlurX = blur->BlurY = 255.0f * 20.0f;
  blur->Passes = 3;
  Ptr<ShadowFilter> shadow = Make<ShadowFilter>();
  shadow->OffsetX = shadow->OffsetY = 400.0f * 20.0f;
  // The casts give both elements one type, which a braced list in a range-for needs.
  for (Filter* f : {static_cast<Filter*>(blur.Get()), static_cast<Filter*>(shadow.Get())}) {
    Ptr<FilterSet> set = Ptr<FilterSet>::Adopt(FilterSet::Create(nullptr, f));
    ASSERT_TRUE(set);
    const RectF stage(0, 0, 550 * 20.0f, 400 * 20.0f);
    EXPECT_LE(CalcFilterWork(*set, stage), kFilterMaxWork);
    // Starts as the opposite of the expected answer, so the check below also shows that the call
    // writes it.
    bool limited = true;
    // Even when the given set itself comes back, the result carries a reference of its own for
    // Adopt to take. Without it, set and drawn would both release the same one.
    Ptr<FilterSet> drawn = Ptr<FilterSet>::Adopt(LimitFilterCost(set.Get(), stage, nullptr, &limited));
    EXPECT_EQ(drawn.Get(), set.Get());
    EXPECT_FALSE(limited);
  }
}

TEST(FilterCost, BlurPastTheCapLosesPassesFirst) {
  // BlurFilter(255, 255, 15) over 500 x 500 pixels: the blur stays, the
  // passes drop until the work fits; the next pass more would not fit.
  Ptr<BlurFilter> blur = Make<BlurFilter>();
  blur->BlurX = blur->BlurY = 255.0f * 20.0f;
  blur->Passes = 15;
  const RectF square(0, 0, 500 * 20.0f, 500 * 20.0f);
  bool limited = false;
  FilterParams p;
  Ptr<FilterSet> drawn = Limited(blur.Get(), square, &limited, &p);
  ASSERT_TRUE(drawn);
  EXPECT_TRUE(limited);
  // The reduction is made on a copy. The given filter may be shared, and its script values must
  // not change because one object was too costly to draw.
  EXPECT_EQ(blur->Passes, 15u) << "the given filter is left alone";
  EXPECT_EQ(p.BlurX, 255.0f * 20.0f);
  EXPECT_EQ(p.BlurY, 255.0f * 20.0f);
  EXPECT_EQ(p.Passes, 3);
  EXPECT_LE(CalcFilterWork(*drawn, square), kFilterMaxWork);
  // Four passes with the same blur go past the cap, so the three above are the most that fit and
  // not just some number that does.
  Ptr<BlurFilter> more = Make<BlurFilter>();
  more->BlurX = more->BlurY = 255.0f * 20.0f;
  more->Passes = 4;
  Ptr<FilterSet> moreSet = Ptr<FilterSet>::Adopt(FilterSet::Create(nullptr, more.Get()));
  ASSERT_TRUE(moreSet);
  EXPECT_GT(CalcFilterWork(*moreSet, square), kFilterMaxWork);

  // At one pass the blur is halved: a single pass over a huge object.
  blur->Passes = 1;
  // With one pass there are none left to drop, so the blur itself has to shrink to bring the work
  // under the cap.
  const RectF huge(0, 0, 6000 * 20.0f, 6000 * 20.0f);
  drawn = Limited(blur.Get(), huge, &limited, &p);
  ASSERT_TRUE(drawn);
  EXPECT_TRUE(limited);
  EXPECT_EQ(p.Passes, 1);
  EXPECT_LT(p.BlurX, 255.0f * 20.0f);
  // The blur is still at least one pixel wide.
  EXPECT_GE(p.BlurX, 20.0f);
  EXPECT_LE(CalcFilterWork(*drawn, huge), kFilterMaxWork);
}

TEST(FilterCost, FarOffsetsAreCutToTheCap) {
  struct Case {
    const char* name;
    float ox, oy;
    float expectX, expectY;  // pixels
  };
  // A 100 x 50 pixel object with a 4-pixel blur: the cap is 2048 pixels.
  const Case cases[] = {
      {"far right, near down", 1.0e6f, 100.0f * 20.0f, 2048.0f, 100.0f},
      {"far left and up", -1.0e6f, -5000.0f * 20.0f, -2048.0f, -2048.0f},
  };
  for (const Case& c : cases) {
    Ptr<ShadowFilter> shadow = Make<ShadowFilter>();
    // The axes are cut separately and keep their sign. In the first case 1.0e6 twips is 50000
    // pixels, cut to 2048 * 20 = 40960 twips, while the 100 pixels down stay as they are.
    shadow->OffsetX = c.ox, shadow->OffsetY = c.oy;
    bool limited = false;
    FilterParams p;
    Ptr<FilterSet> drawn = Limited(shadow.Get(), RectF(0, 0, 2000, 1000), &limited, &p);
    ASSERT_TRUE(drawn) << c.name;
    EXPECT_TRUE(limited) << c.name;
    EXPECT_EQ(p.OffsetX, c.expectX * 20.0f) << c.name;
    EXPECT_EQ(p.OffsetY, c.expectY * 20.0f) << c.name;
    // The default single pass is kept: cutting the offset was enough.
    EXPECT_EQ(p.Passes, 1) << c.name;
  }
  // An object larger than the cap keeps offsets up to its own extent.
  Ptr<ShadowFilter> shadow = Make<ShadowFilter>();
  shadow->BlurX = shadow->BlurY = 0.0f;
  // 2500 pixels is past the 2048 of the cases above but within the 3000 pixels of the object's
  // width, so the offset is kept and the set counts as not limited.
  shadow->OffsetX = 2500.0f * 20.0f, shadow->OffsetY = 0.0f;
  bool limited = true;
  FilterParams p;
  ASSERT_TRUE(Limited(shadow.Get(), RectF(0, 0, 3000 * 20.0f, 20.0f), &limited, &p));
  EXPECT_FALSE(limited);
  EXPECT_EQ(p.OffsetX, 2500.0f * 20.0f);
}

TEST(FilterCost, WorkThatNoReductionFitsIsRefused) {
  // Colour matrices cannot be reduced: enough of them over a large object
  // stay past the cap.
  Ptr<FilterSet> set = Ptr<FilterSet>::Adopt(FilterSet::Create(nullptr));
  ASSERT_TRUE(set);
  for (int i = 0; i < 40; ++i) {
    Ptr<ColorMatrixFilter> matrix = Make<ColorMatrixFilter>();
    ASSERT_TRUE(set->AddFilter(matrix.Get()));
  }
  const RectF huge(0, 0, 12000 * 20.0f, 12000 * 20.0f);
  bool limited = false;
  // A refused set is reported by a null result, so a caller has to test the pointer before
  // drawing.
  EXPECT_FALSE(Ptr<FilterSet>::Adopt(LimitFilterCost(set.Get(), huge, nullptr, &limited)));
  // A blur without passes stays without effect when another filter is cut.
  Ptr<BlurFilter> none = Make<BlurFilter>();
  none->Passes = 0;
  Ptr<BlurFilter> big = Make<BlurFilter>();
  big->BlurX = big->BlurY = 255.0f * 20.0f;
  big->Passes = 15;
  Ptr<FilterSet> pair = Ptr<FilterSet>::Adopt(FilterSet::Create(nullptr, none.Get()));
  ASSERT_TRUE(pair && pair->AddFilter(big.Get()));
  // The source is 500 x 500 pixels, the size at which the blur of 255 pixels had to drop to three
  // passes in the test above.
  Ptr<FilterSet> drawn =
      Ptr<FilterSet>::Adopt(LimitFilterCost(pair.Get(), RectF(0, 0, 10000, 10000), nullptr, &limited));
  ASSERT_TRUE(drawn);
  EXPECT_TRUE(limited);
  // Reducing stops at one pass, but a filter given with 0 passes must stay at 0. Raising it to one
  // would make a blur appear that was never asked for.
  EXPECT_FALSE(drawn->GetFilter(0)->HasEffect());
  EXPECT_LT(static_cast<BlurFilterBase*>(drawn->GetFilter(1))->Passes, 15u);
}

TEST(TransformChanges, TranslationRotationAndScaleApart) {
  struct Case {
    const char* name;
    Matrix2D after;
    bool translated, rotated, scaled;
  };
  const float c60 = 0.5f, s60 = std::sqrt(3.0f) / 2.0f;
  // The scales are 2 across and 3 down. They are read as the lengths of the axes, the first and
  // third values forming one axis and the second and fourth the other.
  const Matrix2D before(2, 0, 0, 3, 10, 20);
  // Turned by 60 degrees the axes are (1, 1.732) and (-2.598, 1.5), still 2 and 3 long, so nothing
  // is scaled. The skew turns one axis to (1.5, 2.598), also 3 long, and counts as rotation. A
  // mirrored axis keeps its length but points the other way. A collapsed one has neither its old
  // length nor a direction, so both flags are set.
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
    // A NaN in the position alone sets all three flags, so values that cannot be compared count as
    // a change of every kind and no filter type keeps a stale cache.
    const TransformChange t = CompareTransforms(before, c.after);
    EXPECT_EQ(t.Translated, c.translated) << c.name;
    EXPECT_EQ(t.Rotated, c.rotated) << c.name;
    EXPECT_EQ(t.Scaled, c.scaled) << c.name;
  }
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
