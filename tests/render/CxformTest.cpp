/*
 * Checks colour transforms and colour interpolation against results worked out by hand. A
 * transform holds four multipliers and four add terms; the cases join two of them, convert add
 * terms from 0..255 to 0..1 units, and apply transforms to packed colours. Raw packs alpha in the
 * top byte, then red, green and blue, so one hex constant checks four channels.
 */
#include "render/Cxform.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Ambrel::Render;

namespace {

// Multipliers come first, then add terms, both in the order red, green, blue, alpha.
Cxform Make(float mr, float mg, float mb, float ma, float ar, float ag, float ab, float aa) {
  Cxform cx;
  const float v[8] = {mr, mg, mb, ma, ar, ag, ab, aa};
  for (int i = 0; i < 4; ++i) {
    cx.M[Cxform::kMult][i] = v[i];
    cx.M[Cxform::kAdd][i] = v[4 + i];
  }
  return cx;
}

}  // namespace

TEST(Cxform, AppendAppliesThisThenOther) {
  // Chosen so that no intermediate channel leaves 0..255: the composed
  // transform must then agree with applying both in turn.
  const Cxform cases[] = {
      Cxform(),
      Make(0.75f, 1, 0.8f, 0.9f, 0.1f, 0, 0.05f, -0.05f),
      Make(1, 0.8f, 0.75f, 1, -0.05f, 0.1f, 0, 0.1f),
      Make(0.9f, 0.75f, 1, 0.75f, 0, 0.05f, -0.05f, 0.02f),
  };
  const Color colors[] = {Color(0x60708090), Color(0x90806070), Color(0x78787878)};
  for (const Cxform& first : cases)
    for (const Cxform& second : cases) {
      // Three routes to one result: Append adds the later transform, Prepend the earlier one, and
      // SetProduct takes the later one as its first argument.
      Cxform appended = first;
      appended.Append(second);
      Cxform product;
      product.SetProduct(second, first);
      EXPECT_EQ(product, appended);
      Cxform prepended = second;
      prepended.Prepend(first);
      EXPECT_EQ(prepended, appended);
      for (const Color& c : colors) {
        const Color stepwise = second.Transform(first.Transform(c));
        const Color composed = appended.Transform(c);
        // Stepwise also rounds after the first transform. That error is at most 0.5 and no
        // multiplier here exceeds 1, so the final rounding can leave the two one apart.
        for (int shift = 0; shift < 32; shift += 8)
          EXPECT_NEAR(int((stepwise.Raw >> shift) & 0xFF), int((composed.Raw >> shift) & 0xFF), 1);
      }
    }
}

TEST(Cxform, AppendComposesMultipliersAndAddTerms) {
  Cxform a = Make(0.5f, 2, 1, 0.25f, 0.1f, -0.2f, 0, 0.5f);
  // The second transform scales the first one's add terms too: red adds 0.1 * 2 + 0.25 = 0.45,
  // alpha 0.5 * 4 - 1 = 1.
  a.Append(Make(2, 0.5f, 0, 4, 0.25f, 0, 0.3f, -1));
  EXPECT_EQ(a, Make(1, 1, 0, 1, 0.45f, -0.1f, 0.3f, 1));
}

TEST(Cxform, NormalizeAddConvertsColourUnits) {
  Cxform cx = Make(1, 1, 1, 1, 255, -255, 127.5f, 0);
  cx.NormalizeAdd();
  EXPECT_NEAR(cx.M[Cxform::kAdd][0], 1.0f, 1e-6f);
  EXPECT_NEAR(cx.M[Cxform::kAdd][1], -1.0f, 1e-6f);
  EXPECT_NEAR(cx.M[Cxform::kAdd][2], 0.5f, 1e-6f);
  EXPECT_EQ(cx.M[Cxform::kAdd][3], 0.0f);
  EXPECT_EQ(cx.M[Cxform::kMult][0], 1.0f);
  // The same colour results from add terms given either way.
  Cxform units = Make(0.5f, 1, 1, 1, 64, 0, 0, 0);
  units.NormalizeAdd();
  // 128 * 0.5 + 64 = 128.
  EXPECT_EQ(units.Transform(Color(0xFF808080)).GetRed(), 128);
}

TEST(Cxform, TransformClampsAndRounds) {
  // Halves round up: 0x30 + 0.5 * 255 = 175.5 gives 0xB0, and 3 * 0.5 = 1.5 gives 2. A channel
  // that comes out as NaN becomes 0.
  struct Case {
    Cxform cx;
    Color in, expected;
  } cases[] = {
      {Cxform(), Color(0x12345678), Color(0x12345678)},
      {Make(2, 2, 2, 2, 0, 0, 0, 0), Color(0x90807010), Color(0xFFFFE020)},
      {Make(1, 1, 1, 1, -1, 1, 0.5f, 0), Color(0xFF102030), Color(0xFF00FFB0)},
      {Make(0.5f, 0.5f, 0.5f, 0.5f, 0, 0, 0, 0), Color(0x03050709), Color(0x02030405)},
      {Make(NAN, 1, 1, 1, 0, 0, 0, INFINITY), Color(0x10203040), Color(0xFF003040)},
      {Make(1, 1, 1, 1, -INFINITY, 0, 0, 0), Color(0xFFFFFFFF), Color(0xFF00FFFF)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.cx.Transform(c.in).Raw, c.expected.Raw) << std::hex << c.in.Raw;
}

TEST(Color, LerpRoundsEachChannel) {
  // In the fourth case alpha is 255 * 0.75 = 191.25, so 0xBF, and red 255 * 0.25 = 63.75, so 0x40.
  struct Case {
    Ambrel::UInt32 a, b;
    float t;
    Ambrel::UInt32 expected;
  } cases[] = {
      {0x00000000, 0xFFFFFFFF, 0.5f, 0x80808080},  // 127.5 + 0.5
      {0x0A0A0A0A, 0x14141414, 0.25f, 0x0D0D0D0D},  // 12.5 + 0.5
      {0xC8C8C8C8, 0x64646464, 0.5f, 0x96969696},  // 150 + 0.5 truncates to 150
      {0xFF000080, 0x00FF8000, 0.25f, 0xBF402060},  // channels apart
      {0x12345678, 0x9ABCDEF0, 0.0f, 0x12345678},
      {0x12345678, 0x9ABCDEF0, 1.0f, 0x9ABCDEF0},
      // Outside 0..1 the channel is clamped; NaN keeps a.
      {0x000000FF, 0x00FF0000, 2.0f, 0x00FF0000},
      {0x000000FF, 0x00FF0000, -1.0f, 0x000000FF},
      {0x12345678, 0x9ABCDEF0, NAN, 0x12345678},
  };
  for (const Case& c : cases) {
    Color r;
    Color::Lerp(&r, Color(c.a), Color(c.b), c.t);
    EXPECT_EQ(r.Raw, c.expected) << std::hex << c.a << " " << c.b << " " << c.t;
    EXPECT_EQ(Color::Lerp(Color(c.a), Color(c.b), c.t), r);
  }
}
