/*
 * Checks a font face's lookups by character code and glyph index, the text made for character
 * ranges, and a face that answers through another. Tests on the fixture build their faces in the
 * heap SetUp creates, mostly through MakeFace, and TearDown counts its blocks once the test body
 * has ended. Such a test must drop its references before it returns, or the count is not zero.
 * FormatCharRanges needs no face and is tested without the fixture.
 */
#include "text/FontFace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

// Faces live in a heap of their own; a block left there fails the test.
class SwfFontFaceTest : public ::testing::Test {
 protected:
  void SetUp() override { mpHeap = Memory::GetGlobalHeap()->CreateHeap("SwfFontFaceTest", HeapDesc()); }
  void TearDown() override {
    // The count has to be read before Release, after which the heap must not be used.
    EXPECT_EQ(mpHeap->GetBlockCount(), 0u);
    mpHeap->Release();
  }
  // Three glyphs: 0 with a box, 1 with an empty box, 2 with layout too.
  Ptr<SwfFontFace> MakeFace(bool withLayout) {
    Ptr<SwfFontFace> face = Ptr<SwfFontFace>::Adopt(new (mpHeap) SwfFontFace());
    face->GlyphShapes.Resize(3);
    face->CodeTable.Add('A', 0);
    face->CodeTable.Add('B', 1);
    face->CodeTable.Add('C', 2);
    if (withLayout) {
      // Two entries for three glyphs leave glyph 2 outside the layout, a case the metrics test
      // relies on.
      face->Layout.Resize(2);
      // The order is advance, left, top, width, height. The box is in twentieths of a unit and the
      // advance is not: left 10 plus width 500 gives x2 = 510, and top -700 plus height 700 gives
      // y2 = 0.
      face->Layout[0] = GlyphLayout{600, 20 * 10, -20 * 700, 20 * 500, 20 * 700};
      face->Layout[1] = GlyphLayout{300, 0, 0, 0, 0};
    }
    face->KerningTable.Add(KerningPairKey{'A', 'V'}, -40.5f);
    return face;
  }
  Heap* mpHeap = nullptr;
};

TEST_F(SwfFontFaceTest, MetricsFollowTheLayoutWithNominalDefaults) {
  Ptr<SwfFontFace> face = MakeFace(true);
  struct Case {
    UInt32 glyph;
    float advance, width, height;
    Render::RectF bounds;
  } cases[] = {
      {0, 600, 500, 700, {10, -700, 510, 0}},
      {1, 300, 300, 0, {0, 0, 300, 0}},  // empty box: the advance is the width
      {2, 0, 0, 0, {0, 0, 0, 0}},        // beyond the layout, no shape
      {0xFFFF, 512, 512, 1024, {0, 0, 512, 1024}},
      {0x1FFFF, 512, 512, 1024, {0, 0, 512, 1024}},
  };
  // 0xFFFF and 0x1FFFF, equal in their low 16 bits, both get the nominal 512 by 1024, whereas
  // glyph 2 gets zeros.
  for (const Case& c : cases) {
    EXPECT_EQ(face->GetAdvance(c.glyph), c.advance) << c.glyph;
    EXPECT_EQ(face->GetGlyphWidth(c.glyph), c.width) << c.glyph;
    EXPECT_EQ(face->GetGlyphHeight(c.glyph), c.height) << c.glyph;
    Render::RectF r;
    EXPECT_EQ(face->GetGlyphBounds(c.glyph, &r), &r);
    EXPECT_EQ(r.x1, c.bounds.x1) << c.glyph;
    EXPECT_EQ(r.y1, c.bounds.y1) << c.glyph;
    EXPECT_EQ(r.x2, c.bounds.x2) << c.glyph;
    EXPECT_EQ(r.y2, c.bounds.y2) << c.glyph;
  }
  EXPECT_EQ(face->GetKerningAdjustment('A', 'V'), -40.5f);
  // Kerning pairs are ordered: the entry for A then V does not apply to V then A, which gives 0.
  EXPECT_EQ(face->GetKerningAdjustment('V', 'A'), 0.0f);
  // Index 3 is one past the last of the three shapes.
  EXPECT_EQ(face->GetGlyphShape(3), nullptr);
}

TEST_F(SwfFontFaceTest, WithoutLayoutEveryRealGlyphHasTheNominalAdvanceAndHeight) {
  Ptr<SwfFontFace> face = MakeFace(false);
  // Indices 3 and 4 lie beyond the three shapes and get the nominal values too. Glyph 2 has
  // advance 512 here but 0 when a layout exists that does not reach it.
  for (UInt32 g = 0; g < 5; ++g) {
    EXPECT_EQ(face->GetAdvance(g), 512.0f);
    EXPECT_EQ(face->GetGlyphHeight(g), 1024.0f);
  }
}

TEST_F(SwfFontFaceTest, CodesMapToGlyphsAndALaterDuplicateWins) {
  Ptr<SwfFontFace> face = MakeFace(true);
  face->CodeTable.Add('A', 2);
  // Code A was added for glyph 0 and then for glyph 2. The lookup by code gives the later entry,
  // while the search by glyph below still finds the older one.
  EXPECT_EQ(face->GetGlyphIndex('A'), 2);
  EXPECT_EQ(face->GetGlyphIndex('B'), 1);
  EXPECT_EQ(face->GetGlyphIndex('Z'), -1);
  EXPECT_EQ(face->GetGlyphCode(1), 'B');
  EXPECT_EQ(face->GetGlyphCode(0), 'A');  // the older entry stays listed
  EXPECT_EQ(face->GetGlyphCode(3), -1);
  // The count follows the three shapes, not the four code entries.
  EXPECT_EQ(face->GetGlyphCount(), 3u);
  EXPECT_TRUE(face->HasGlyphs());
}

TEST_F(SwfFontFaceTest, AFaceBeforeItsCodesHasNoNameAndNoGlyphs) {
  Ptr<SwfFontFace> face = Ptr<SwfFontFace>::Adopt(new (mpHeap) SwfFontFace());
  face->GlyphShapes.Resize(4);
  EXPECT_EQ(face->GetName(), nullptr);
  EXPECT_EQ(face->GetGlyphIndex('a'), -1);
  // Four shapes are not enough: without codes the face reports no glyphs.
  EXPECT_FALSE(face->HasGlyphs());
  // Starts non-empty to show that GetCharRanges replaces the text even when there is nothing to
  // list.
  String ranges("x");
  face->GetCharRanges(&ranges);
  EXPECT_STREQ(ranges.ToCStr(), "");
}

TEST_F(SwfFontFaceTest, NameConstructorCopiesTheNameAndAddsLayout) {
  char name[] = "Imported";
  Ptr<SwfFontFace> face = Ptr<SwfFontFace>::Adopt(new (mpHeap) SwfFontFace(name, FF_NameOnly | FF_Bold));
  // Changing the caller's buffer after construction would show through if the face kept the
  // pointer.
  name[0] = 'X';
  EXPECT_STREQ(face->GetName(), "Imported");
  EXPECT_EQ(face->Flags, UInt32(FF_NameOnly | FF_Bold | FF_HasLayout));
  EXPECT_FALSE(face->HasGlyphs());
  Ptr<SwfFontFace> empty = Ptr<SwfFontFace>::Adopt(new (mpHeap) SwfFontFace(nullptr, 0));
  EXPECT_EQ(empty->GetName(), nullptr);
  EXPECT_EQ(empty->Flags, UInt32(FF_HasLayout));
}

// A run of one code is written as a single number unless it is the last run, which is written with
// both ends: 1, 3, 5, 7, 9 ends in 0x9-0x9. With seven runs the fifth is not the last, so it
// appears as 0x9, followed by the truncation mark.
TEST(FontCharRanges, RunsAreSortedMergedAndCutAfterFive) {
  struct Case {
    std::vector<UInt16> codes;
    const char* text;
  } cases[] = {
      {{0x41, 0x42, 0x43, 0x61}, "0x41-0x43, 0x61-0x61"},
      {{0x20, 0x41, 0x61, 0x62}, "0x20, 0x41, 0x61-0x62"},
      {{0x61, 0x41, 0x42, 0x20}, "0x20, 0x41-0x42, 0x61-0x61"},   // sorted by first code
      {{0x43, 0x41, 0x42}, "0x41-0x43"},                          // touching runs merge
      {{1, 3, 5, 7, 9, 11, 13}, "0x1, 0x3, 0x5, 0x7, 0x9 (truncated)"},
      {{1, 3, 5, 7, 9}, "0x1, 0x3, 0x5, 0x7, 0x9-0x9"},
      {{0xFFFE, 0xFFFF, 0}, "0x0, 0xfffe-0xffff"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    String text("old");
    FormatCharRanges(c.codes.data(), c.codes.size(), &text);
    EXPECT_STREQ(text.ToCStr(), c.text);
  }
}

}  // namespace

namespace {

TEST_F(SwfFontFaceTest, ForwardingFaceAnswersFromItsTargetAndHoldsIt) {
  Ptr<SwfFontFace> target = MakeFace(true);
  target->SetName("T");
  target->Ascent = 900;
  target->Descent = 200;
  target->Flags = FF_Italic | FF_HasLayout;
  target->LowerCaseTop = -1;
  // Ascent, Descent, Flags and LowerCaseTop are read from the forwarding face as data members, so
  // the target's values are set before it is built.
  FontFace* forward = new (mpHeap) ForwardingFontFace(target.Get());
  // From here the forwarding face's own reference keeps the target alive, and the answers below
  // depend on it.
  target.Clear();
  EXPECT_STREQ(forward->GetName(), "T");
  EXPECT_EQ(forward->Ascent, 900.0f);
  EXPECT_EQ(forward->Descent, 200.0f);
  EXPECT_EQ(forward->Flags, UInt32(FF_Italic | FF_HasLayout));
  EXPECT_EQ(forward->LowerCaseTop, -1);
  EXPECT_EQ(forward->GetGlyphIndex('B'), 1);
  EXPECT_EQ(forward->GetAdvance(0), 600.0f);
  EXPECT_EQ(forward->GetKerningAdjustment('A', 'V'), -40.5f);
  EXPECT_EQ(forward->GetGlyphCount(), 3u);
  EXPECT_EQ(forward->GetGlyphCode(2), 'C');
  String ranges;
  forward->GetCharRanges(&ranges);
  EXPECT_STREQ(ranges.ToCStr(), "0x41-0x43");
  EXPECT_EQ(forward->GetTextureGlyphData(), nullptr);
  // Must free the target as well, or TearDown finds blocks left in the heap.
  forward->Release();
}

}  // namespace
