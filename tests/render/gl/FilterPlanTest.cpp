// Filter pass arithmetic without GL: the device view of filter records,
// the precompiled pass types by style and mode, the generated-pass plan
// with its splits, the keys and tap grids of generated passes, and the
// size of a filter's target.
#include "render/gl/FilterPlan.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace Ambrel {
namespace Render {
namespace GL {
namespace {

// NaN compares unequal to everything, itself included, so the tests pass it only as an input and
// expect an ordinary number in its place.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A blur-family filter in twips.
FilterParams Styled(UInt32 type, UInt32 modes, float blurX, float blurY, SInt32 passes = 1) {
  FilterParams p;
  p.Type = type;
  // Only types 1 to 3 put their number in the low bits, below the mode bits: type 3 with modes
  // 0x90 gives 0x93, while types such as 8 or 11 add nothing.
  p.Flags = ((type >= 1 && type <= 3) ? type : 0) | modes;
  p.BlurX = blurX;
  p.BlurY = blurY;
  p.Passes = passes;
  return p;
}

// The mode bits pass through and the type number joins them: a glow with 0x40 becomes type 2 with
// flags 0x42. Blur, colour matrix and cache-as-bitmap end with flags of 0.
TEST(FilterParams, MapsTypeAndModeWordToTypeAndFlags) {
  struct Case {
    const char* what;
    UInt32 typeAndMode;
    UInt32 type, flags;
  } cases[] = {
      {"blur", kFilter_Blur, 0, 0},
      {"shadow inner knockout", kFilter_Shadow | 0x20 | 0x10, 1, 0x31},
      {"glow hide", kFilter_Glow | 0x40, 2, 0x42},
      {"bevel on top", kFilter_Bevel | 0x80, 3, 0x83},
      {"bevel inner knockout", kFilter_Bevel | 0x30, 3, 0x33},
      {"colour matrix", kFilter_ColorMatrix, 8, 0},
      {"cache as bitmap", kFilter_CacheAsBitmap, 11, 0},
  };
  for (const Case& c : cases) {
    Ptr<Filter> f;
    // The expected type picks the object to build. One BlurFilter serves types 0 to 3, so the type
    // must come from the word assigned below and not from the object's class.
    if (c.type == 8)
      f = Ptr<Filter>::Adopt(new (Memory::GetGlobalHeap()) ColorMatrixFilter());
    else if (c.type == 11)
      f = CacheAsBitmapFilter::GetShared();
    else
      f = Ptr<Filter>::Adopt(new (Memory::GetGlobalHeap()) BlurFilter());
    f->TypeAndMode = c.typeAndMode;
    FilterParams p;
    GetFilterParams(*f, &p);
    EXPECT_EQ(p.Type, c.type) << c.what;
    EXPECT_EQ(p.Flags, c.flags) << c.what;
  }
}

// The cases pin the bounds: passes 1 to 31, blur 0 to 5100 twips (255 pixels), offsets 1e6 either
// way and strength 0 to 255. NaN becomes 0, so it can't reach later tap counts or sizes.
TEST(FilterParams, ClampsScriptSizedNumbers) {
  struct Case {
    const char* what;
    UInt32 passes;
    float blur, offset, strength;
    SInt32 wantPasses;
    float wantBlur, wantOffset, wantStrength;
  } cases[] = {
      {"plain", 3, 100.0f, 40.0f, 2.0f, 3, 100.0f, 40.0f, 2.0f},
      {"no passes", 0, 100.0f, 0.0f, 1.0f, 1, 100.0f, 0.0f, 1.0f},
      {"huge", 100000, 1e30f, 1e30f, 1e30f, 31, 5100.0f, 1e6f, 255.0f},
      {"NaN", 1, kNaN, kNaN, kNaN, 1, 0.0f, 0.0f, 0.0f},
      {"negative", 1, -20.0f, -1e30f, -3.0f, 1, 0.0f, -1e6f, 0.0f},
  };
  for (const Case& c : cases) {
    Ptr<ShadowFilter> f = Ptr<ShadowFilter>::Adopt(new (Memory::GetGlobalHeap()) ShadowFilter());
    f->Passes = c.passes;
    f->BlurX = f->BlurY = c.blur;
    f->OffsetX = f->OffsetY = c.offset;
    f->Strength = c.strength;
    FilterParams p;
    GetFilterParams(*f, &p);
    // Exact comparison works because a value either passes through unchanged or becomes one of the
    // bounds.
    EXPECT_EQ(p.Passes, c.wantPasses) << c.what;
    EXPECT_EQ(p.BlurX, c.wantBlur) << c.what;
    EXPECT_EQ(p.BlurY, c.wantBlur) << c.what;
    EXPECT_EQ(p.OffsetX, c.wantOffset) << c.what;
    EXPECT_EQ(p.Strength, c.wantStrength) << c.what;
  }
}

TEST(FilterParams, ColourMatrixComesWithItsOffsets) {
  Ptr<ColorMatrixFilter> f = Ptr<ColorMatrixFilter>::Adopt(new (Memory::GetGlobalHeap()) ColorMatrixFilter());
  for (int i = 0; i < 16; ++i) f->Matrix[i] = float(i);
  // Offsets end in .5 and matrix elements are whole, so an offset that landed among the elements,
  // or the reverse, would show. The offsets follow the 16 elements, at indices 16 to 19.
  for (int i = 0; i < 4; ++i) f->Offset[i] = 0.5f + float(i);
  FilterParams p;
  GetFilterParams(*f, &p);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p.Matrix[i], float(i));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p.Matrix[16 + i], 0.5f + float(i));
}

// Blur area decides how many entries a quality pass takes: below 12800 square twips it is one
// 0x8800, from there on two 0x8000. A styled filter replaces the final entry, so a 200 x 200
// shadow lists 0x8000, 0xa000. Knockout wins over hide: modes 0x50 give the same type as 0x10.
TEST(FilterPassTypes, ListsBlurPassesThenTheStyledOne) {
  struct Case {
    const char* what;
    FilterParams filter;
    UInt32 outputFlags;
    std::vector<UInt32> types;
  } cases[] = {
      {"blur 3 passes", Styled(0, 0, 100, 100, 3), 0, {0x8800, 0x8800, 0x8800}},
      {"blur exactly 12800 twips2 is large", Styled(0, 0, 128, 100, 1), 0, {0x8000, 0x8000}},
      {"blur just below is 2D", Styled(0, 0, 127.99f, 100, 1), 0, {0x8800}},
      {"premultiplied blur", Styled(0, 0, 100, 100, 2), 1, {0x8801, 0x8801}},
      {"shadow", Styled(1, 0, 100, 100, 2), 0, {0x8800, 0xa000}},
      {"shadow knockout", Styled(1, 0x10, 100, 100), 0, {0xa008}},
      {"shadow hide", Styled(1, 0x40, 100, 100), 0, {0xa100}},
      {"shadow hide knockout", Styled(1, 0x50, 100, 100), 0, {0xa008}},
      {"glow inner", Styled(2, 0x20, 100, 100), 1, {0xa201}},
      {"glow inner hide", Styled(2, 0x60, 100, 100), 0, {0xa208}},
      {"large shadow", Styled(1, 0, 200, 200, 1), 0, {0x8000, 0xa000}},
      {"bevel outer", Styled(3, 0, 100, 100), 0, {0xa480}},
      {"bevel outer knockout", Styled(3, 0x10, 100, 100), 0, {0xa488}},
      {"bevel inner knockout", Styled(3, 0x30, 100, 100), 0, {0xa448}},
      {"full bevel", Styled(3, 0x80, 100, 100), 0, {0xa420}},
      {"full bevel knockout", Styled(3, 0x90, 100, 100), 0, {0xa410}},
      {"full bevel knockout premultiplied", Styled(3, 0x90, 100, 100), 1, {0xa411}},
      {"colour matrix", Styled(8, 0, 0, 0), 1, {0x6001}},
      {"type 6", Styled(6, 0, 100, 100), 0, {}},
      {"cache as bitmap", Styled(11, 0, 100, 100), 0, {}},
  };
  for (const Case& c : cases) {
    UInt32 types[kMaxFilterPassTypes];
    const UInt32 n = FilterPassTypes(c.filter, c.outputFlags, types);
    // Building a vector from the first n entries checks count, order and values at once; n is 0
    // for types 6 and 11, which compares as an empty list.
    EXPECT_EQ(std::vector<UInt32>(types, types + n), c.types) << c.what;
  }
}

TEST(FilterPassTypes, MostPassesFitTheList) {
  UInt32 types[kMaxFilterPassTypes + 1];
  // A sentinel one past the longest list: a write beyond kMaxFilterPassTypes would change it.
  types[kMaxFilterPassTypes] = 0xDEAD;
  // 5100 x 5100 is far above the large-blur limit, so each quality pass takes two entries, the
  // worst case callers must size their array for.
  EXPECT_EQ(FilterPassTypes(Styled(1, 0, 5100, 5100, kFilterMaxPasses), 0, types), kMaxFilterPassTypes);
  EXPECT_EQ(types[kMaxFilterPassTypes - 1], 0xa000u);
  EXPECT_EQ(types[kMaxFilterPassTypes], 0xDEADu);
}

// Twips become pixels at 20 to one, then taps decide the split. For the 180 x 180 blur, two
// quality passes in two directions make 4, and the added copy makes 5. A 40 x 40 bevel needs 2 x 2
// = 4 taps, over its three, so its style moves to a second pass with a 1 x 1 blur.
TEST(FilterPassPlan, SplitsBlursThatExceedTheTaps) {
  struct Case {
    const char* what;
    FilterParams filter;
    SInt32 count;
    bool splitLast;
    float blur[3][2];  // x, y of first, middle, last
  } cases[] = {
      // 2 x 2 pixels: one 2D pass per quality pass.
      {"small blur", Styled(0, 0, 40, 40, 2), 2, false, {{2, 2}, {2, 2}, {2, 2}}},
      // 9 x 9: horizontal, then vertical; the vertical 9 taps exceed 8, so
      // the middle record blurs last and a copying pass follows.
      {"large blur", Styled(0, 0, 180, 180, 2), 5, true, {{9, 1}, {1, 9}, {1, 1}}},
      {"blur 8 x 8", Styled(0, 0, 160, 160, 1), 2, false, {{8, 1}, {1, 8}, {1, 8}}},
      // The styled last pass of 8 taps leaves no coordinate for the object.
      {"shadow 8 x 1", Styled(1, 0, 160, 20, 1), 2, true, {{8, 1}, {8, 1}, {1, 1}}},
      {"shadow 7 x 1", Styled(1, 0, 140, 20, 1), 1, false, {{7, 1}, {7, 1}, {7, 1}}},
      // Bevels read pairs: three taps at most in the styled pass.
      {"bevel 2 x 2", Styled(3, 0, 40, 40, 1), 2, true, {{2, 2}, {2, 2}, {1, 1}}},
      {"bevel 3 x 1", Styled(3, 0, 60, 20, 1), 1, false, {{3, 1}, {3, 1}, {3, 1}}},
      {"large shadow", Styled(1, 0, 200, 200, 1), 3, true, {{10, 1}, {1, 10}, {1, 1}}},
  };
  for (const Case& c : cases) {
    FilterPassPlan plan;
    plan.Prepare();
    ASSERT_TRUE(plan.Fill(c.filter)) << c.what;
    EXPECT_EQ(plan.PassCount, c.count) << c.what;
    EXPECT_EQ(plan.SplitLast, c.splitLast) << c.what;
    // All three records are checked even when fewer passes run: a one-pass plan holds the same
    // blur in each, and a two-pass plan without a split repeats its last blur in the middle.
    for (int r = 0; r < 3; ++r) {
      EXPECT_FLOAT_EQ(plan.Pass[r].BlurX, c.blur[r][0]) << c.what << " record " << r;
      EXPECT_FLOAT_EQ(plan.Pass[r].BlurY, c.blur[r][1]) << c.what << " record " << r;
    }
  }
}

TEST(FilterPassPlan, OnlyTheLastPassIsStyledAndOffset) {
  // Four taps fit the styled pass, so nothing is split and the three quality passes map one to one
  // onto the three records. Flags start as 0x22; the unstyled records drop the type bits and keep
  // 0x20.
  FilterParams f = Styled(2, 0x20, 40, 40, 3);  // inner glow
  f.OffsetX = 60;
  f.OffsetY = -20;
  FilterPassPlan plan;
  plan.Prepare();
  ASSERT_TRUE(plan.Fill(f));
  EXPECT_TRUE(plan.HasStyle);
  EXPECT_EQ(plan.Pass[0].Flags, 0x20u);
  EXPECT_EQ(plan.Pass[1].Flags, 0x20u);
  EXPECT_EQ(plan.Pass[2].Flags, 0x21u);  // the glow draws as a shadow
  EXPECT_EQ(plan.Pass[0].OffsetX, 0.0f);
  EXPECT_EQ(plan.Pass[1].OffsetY, 0.0f);
  // Offsets are converted from twips too: 60 / 20 = 3 and -20 / 20 = -1.
  EXPECT_FLOAT_EQ(plan.Pass[2].OffsetX, 3.0f);
  EXPECT_FLOAT_EQ(plan.Pass[2].OffsetY, -1.0f);
  // Comparing addresses shows that RecordOf returns the plan's own record and not a copy.
  EXPECT_EQ(&plan.RecordOf(0), &plan.Pass[0]);
  EXPECT_EQ(&plan.RecordOf(1), &plan.Pass[1]);
  EXPECT_EQ(&plan.RecordOf(2), &plan.Pass[2]);
}

// Fill reports these types by returning false, so a caller has to test the result before using the
// plan. A colour matrix is refused here although FilterPassTypes has a precompiled type for it.
TEST(FilterPassPlan, RefusesTypesWithoutGeneratedPasses) {
  for (UInt32 type : {6u, 8u, 11u}) {
    FilterPassPlan plan;
    plan.Prepare();
    EXPECT_FALSE(plan.Fill(Styled(type, 0, 40, 40))) << type;
  }
}

// Coords is the total of what the taps and the object use: a shadow of 7 taps needs 7 + 1 = 8, a
// bevel of 3 taps needs 3 x 2 + 1 = 7. Low bits of 3 turn into 0x81, and without them a stray 0x80
// is dropped, so equal shaders get equal keys.
TEST(FilterShaderKey, FollowsTheRecordAndItsTaps) {
  struct Case {
    const char* what;
    UInt32 flags;
    float blurX, blurY;
    FilterShaderKey key;
    UInt32 taps, quads;
  } cases[] = {
      {"blur 9 x 1", 0x00, 9, 1, {0x00, 8, 0, 8}, 9, 2},
      {"blur 2 x 2 (half radii)", 0x00, 2, 2, {0x00, 4, 0, 4}, 4, 1},
      {"blur below a pixel", 0x00, 0.25f, 0, {0x00, 1, 0, 1}, 1, 1},
      {"blur 255 x 1", 0x00, 255, 1, {0x00, 8, 0, 8}, 255, 32},
      {"shadow 7 x 1", 0x11, 7, 1, {0x11, 7, 1, 8}, 7, 1},
      {"shadow 1 x 1", 0x41, 1, 1, {0x41, 1, 1, 2}, 1, 1},
      {"bevel 3 x 1", 0x03, 3, 1, {0x81, 3, 1, 7}, 3, 1},
      {"full bevel keeps two colours", 0x83, 1, 1, {0x81, 1, 1, 3}, 1, 1},
      // Only bevels read pairs, whatever the mode word holds.
      {"shadow with 0x80", 0x81, 2, 1, {0x01, 2, 1, 3}, 2, 1},
      {"blur pass of a bevel", 0x80, 2, 1, {0x00, 2, 0, 2}, 2, 1},
  };
  for (const Case& c : cases) {
    FilterPassRecord r;
    r.Flags = c.flags;
    r.BlurX = c.blurX;
    r.BlurY = c.blurY;
    // Samples stops at the tap limit, so blurs of 9 and 255 pixels share one key and differ only
    // in the number of quads.
    const FilterShaderKey key = FilterKeyOf(r, kFilterMaxTaps);
    EXPECT_EQ(key.Flags, c.key.Flags) << c.what;
    EXPECT_EQ(key.Samples, c.key.Samples) << c.what;
    EXPECT_EQ(key.SourceCoords, c.key.SourceCoords) << c.what;
    EXPECT_EQ(key.Coords, c.key.Coords) << c.what;
    // The record is needed beside the key because the key no longer tells how far a capped blur
    // reaches: 255 taps at 8 per quad take 32 quads, the last one partly filled.
    const FilterTapGrid grid = FilterTapsOf(r, key);
    EXPECT_EQ(grid.Taps, c.taps) << c.what;
    EXPECT_EQ(grid.Quads, c.quads) << c.what;
  }
}

// Converting a negative, NaN or infinite float to an unsigned integer is undefined in C++, so the
// range has to be settled before the conversion. Negative and NaN scales give 1, infinity gives
// the device limit, and no side is ever 0.
TEST(FilterTargetSize, TruncatesAndClampsToTheDevice) {
  struct Case {
    float sx, sy;
    UInt32 width, height;
  } cases[] = {
      {10.7f, 20.2f, 10, 20}, {0.5f, 0.0f, 1, 1}, {-5.0f, kNaN, 1, 1}, {1e9f, 4096.0f, 4096, 4096},
      {std::numeric_limits<float>::infinity(), 4095.9f, 4096, 4095},
  };
  for (const Case& c : cases) {
    // The translation of 3, 4 is there to show that only the scale sets the size.
    const SizeU size = FilterTargetSize(Matrix2D(c.sx, 0, 0, c.sy, 3, 4), 4096);
    EXPECT_EQ(size.Width, c.width) << c.sx;
    EXPECT_EQ(size.Height, c.height) << c.sy;
  }
}

}  // namespace
}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
