// The edit-text and static-text definitions as real loads build them, and
// the CSMTextSettings tag that marks them.
#include "movie/load/ButtonDef.h"
#include "movie/load/CharacterTagLoaders.h"
#include "movie/load/EditTextDef.h"
#include "movie/load/FontResource.h"
#include "tests/movie/load/TestFontFaces.h"
#include "movie/load/StaticTextDef.h"
#include "tests/movie/load/TagLoadFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace Ambrel;
using Ambrel::Test::SwfWriter;
using Vyx::EditTextCharacterDef;
using Vyx::StaticTextDef;
using Vyx::StaticTextRecord;

namespace {

enum : uint32_t {
  kDefineText = 11,
  kDefineText2 = 33,
  kDefineEditText = 37,
  kCSMTextSettings = 74,
};

// Bits of the 16-bit flag word as it stands in the tag, highest bit first in the stream. They are
// not the kFlag_ values of EditTextCharacterDef, and two of them have the opposite sense there.
enum : uint32_t {
  kHasText = 0x8000,
  kWordWrap = 0x4000,
  kMultiline = 0x2000,
  kPassword = 0x1000,
  kReadOnly = 0x0800,
  kHasTextColor = 0x0400,
  kHasMaxLength = 0x0200,
  kHasFont = 0x0100,
  kHasFontClass = 0x0080,
  kAutoSize = 0x0040,
  kHasLayout = 0x0020,
  kNoSelect = 0x0010,
  kBorder = 0x0008,
  kWasStatic = 0x0004,
  kHtml = 0x0002,
  kUseOutlines = 0x0001,
};

constexpr UInt32 kFontId = 2;
constexpr UInt32 kButtonId = 3;

// Adds a font and a button to the movie content by hand, so that a loaded tag can refer to them by
// id. AddCharacters must run before Load, because font ids are looked up while the text tag is
// read.
class TextDefsTest : public Test::TagLoadFixture {
 protected:
  // A font under kFontId and a button (no font) under kButtonId.
  void AddCharacters() {
    Ptr<Vyx::LoaderFontFace> face = Ptr<Vyx::LoaderFontFace>::Adopt(new Ambrel::Test::NameFace("Sans", 0));
    mFont = new (Content()->GetHeap()) Vyx::FontResource(face.Get(), nullptr);
    ASSERT_TRUE(Content()->AddResource(kFontId, mFont));
    // The content's reference keeps the font alive from here on. mFont is a bare pointer, used
    // only to compare identity.
    mFont->Release();
    Vyx::ButtonDef* button = new (Content()->GetHeap()) Vyx::ButtonDef();
    ASSERT_TRUE(Content()->AddResource(kButtonId, button));
    button->Release();
  }
  EditTextCharacterDef* EditText(UInt32 id) {
    return ResourceOfType<EditTextCharacterDef>(id, Vyx::kResourceType_EditTextDef);
  }
  StaticTextDef* StaticText(UInt32 id) { return ResourceOfType<StaticTextDef>(id, Vyx::kResourceType_StaticTextDef); }

  Vyx::FontResource* mFont = nullptr;
};

// CharacterTagLoaders - Edit text

TEST_F(TextDefsTest, EditTextFieldsFollowTheirFlagBits) {
  struct Case {
    const char* what;
    uint32_t bits;
    SwfWriter fields;  // after the flag bits, before the variable name
    UInt16 flags;
    UInt16 fontId;
    const char* fontClass;
    float height, indent, leading;
    UInt32 color;
    const char* text;
  };
  // Both flags are the inverse of a tag bit: Selectable is set when kNoSelect is clear, and
  // DeviceFont when kUseOutlines is clear. With neither bit in the tag a text would get both
  // flags, which is why most cases set kUseOutlines to keep DeviceFont out of the expected value.
  const UInt16 sel = EditTextCharacterDef::kFlag_Selectable, dev = EditTextCharacterDef::kFlag_DeviceFont;
  // Fields whose bit is clear must keep their defaults: height 1, opaque black, empty strings. A
  // class name is followed by a height just as a font id is, so 300 is read in the first case. The
  // layout case stores -40 and -20 as unsigned 16-bit words, which must come back negative. An
  // unknown font id of 99 stays in FontId while Font remains null.
  const Case cases[] = {
      {"class name only", kHasFontClass | kUseOutlines, SwfWriter().String("Lib.Font").U16(300), sel, 0, "Lib.Font",
       300, 0, 0, 0xFF000000u, ""},
      {"NoSelect, outlines clear", kNoSelect | kHasText, SwfWriter(), dev, 0, "", 1, 0, 0, 0xFF000000u, "hi"},
      {"layout", kHasLayout | kUseOutlines,
       SwfWriter().U8(2).U16(40).U16(60).U16(UInt16(-40)).U16(UInt16(-20)),
       UInt16(sel | EditTextCharacterDef::kFlag_HasLayout), 0, "", 1, -40, -20, 0xFF000000u, ""},
      {"colour and style bits",
       kHasTextColor | kWordWrap | kMultiline | kPassword | kReadOnly | kAutoSize | kBorder | kWasStatic | kHtml |
           kUseOutlines | kNoSelect,
       SwfWriter().Rgba(0x80102030u), 0x10DF & ~sel, 0, "", 1, 0, 0, 0x80102030u, ""},
      {"unknown font id", kHasFont | kUseOutlines, SwfWriter().U16(99).U16(200), sel, 99, "", 200, 0, 0,
       0xFF000000u, ""},
  };
  for (const Case& c : cases) {
    // The cases all define id 7, so each needs a movie of its own.
    NewMovie();
    SwfWriter tag;
    tag.U16(7).Rect(0, 2000, 0, 400).Bits(c.bits, 16).Raw(c.fields.GetBytes()).String("v");
    // The initial text follows the variable name and is present only with its bit; otherwise
    // InitialText must be empty.
    if (c.bits & kHasText) tag.String(c.text);
    SwfWriter body;
    body.Tag(kDefineEditText, tag).EndTag();
    Load(body);
    EditTextCharacterDef* t = EditText(7);
    ASSERT_NE(t, nullptr) << c.what;
    EXPECT_EQ(t->Bounds, Render::RectF(0, 0, 2000, 400)) << c.what;
    EXPECT_EQ(t->Flags, c.flags) << c.what;
    EXPECT_EQ(t->FontId, c.fontId) << c.what;
    EXPECT_TRUE(t->Font.IsNull()) << c.what;
    EXPECT_STREQ(t->FontClass.ToCStr(), c.fontClass) << c.what;
    EXPECT_EQ(t->TextHeight, c.height) << c.what;
    EXPECT_EQ(t->Indent, c.indent) << c.what;
    EXPECT_EQ(t->Leading, c.leading) << c.what;
    EXPECT_EQ(t->Color, c.color) << c.what;
    EXPECT_STREQ(t->VariableName.ToCStr(), "v") << c.what;
    EXPECT_STREQ(t->InitialText.ToCStr(), c.text) << c.what;
    // The streamed part is evaluated only when the check fails, so Texts[0] is never read from an
    // empty list.
    EXPECT_TRUE(mLog.Texts.empty()) << c.what << ": " << mLog.Texts[0];
  }
}

TEST_F(TextDefsTest, EditTextFontIdResolvesToTheFontAndLayoutMarginsAreRead) {
  AddCharacters();
  SwfWriter tag;
  // After the flags come font id 2, height 240 and maximum length 12. The layout block follows
  // with alignment 3, margins 40 and 60, indent 5 and leading 6, then an empty variable name.
  tag.U16(7).Rect(0, 20, 0, 20).Bits(kHasFont | kHasMaxLength | kHasLayout, 16).U16(kFontId).U16(240).U16(12);
  tag.U8(3).U16(40).U16(60).U16(5).U16(6).String("");
  Load(SwfWriter().Tag(kDefineEditText, tag).EndTag());
  EditTextCharacterDef* t = EditText(7);
  ASSERT_NE(t, nullptr);
  // Compares pointers: the id must lead to the very font registered before the load, not to a
  // placeholder.
  EXPECT_EQ(t->Font.GetResource(), mFont);
  EXPECT_EQ(t->MaxLength, 12u);
  EXPECT_EQ(t->Alignment, EditTextCharacterDef::kAlign_Justify);
  EXPECT_EQ(t->LeftMargin, 40.0f);
  EXPECT_EQ(t->RightMargin, 60.0f);
  EXPECT_EQ(t->GetId(), 7u);
}

// CharacterTagLoaders - CSMTextSettings

TEST_F(TextDefsTest, CSMTextSettingsMarksEditAndStaticTextsOnly) {
  AddCharacters();
  SwfWriter edit;
  edit.U16(7).Rect(0, 20, 0, 20).Bits(kUseOutlines, 16).String("");
  SwfWriter text;
  // The two 8s are the glyph and advance widths, and the 0 ends the body at once, so this is a
  // valid text without any runs.
  text.U16(8).Rect(0, 20, 0, 20).Matrix(false, 0, 0, false, 0, 0, 0, 0).U8(8).U8(8).U8(0);
  auto csm = [](uint16_t id) {
    SwfWriter w;
    w.U16(id).U8(0x48).U32(0x3F800000u).U32(0);
    return w;
  };
  SwfWriter body;
  body.Tag(kDefineEditText, edit).Tag(kDefineText, text);
  // Text 7 is marked twice to show that repeating the tag changes nothing. The button and the
  // undefined id 99 must be passed over without a log message.
  body.Tag(kCSMTextSettings, csm(7)).Tag(kCSMTextSettings, csm(7)).Tag(kCSMTextSettings, csm(8));
  body.Tag(kCSMTextSettings, csm(kButtonId)).Tag(kCSMTextSettings, csm(99)).EndTag();
  Load(body);
  ASSERT_NE(EditText(7), nullptr);
  // Selectable comes from the clear kNoSelect bit and was set by the text tag, so marking must add
  // its flag and keep the earlier ones.
  EXPECT_EQ(EditText(7)->Flags,
            UInt16(EditTextCharacterDef::kFlag_Selectable | EditTextCharacterDef::kFlag_AdvancedText));
  ASSERT_NE(StaticText(8), nullptr);
  EXPECT_EQ(StaticText(8)->GetFlags(), UInt32(StaticTextDef::kFlag_AdvancedText));
  EXPECT_TRUE(mLog.Texts.empty()) << mLog.Texts[0];
}

// CharacterTagLoaders - Static text

// A DefineText body after the id with 8-bit glyph and advance fields.
SwfWriter TextHead(uint16_t id, unsigned glyphBits = 8, unsigned advanceBits = 8) {
  SwfWriter w;
  // The writer takes the x range and then the y range, while RectF takes left, top, right, bottom;
  // the same box therefore reads -20, -40, 400, 200 in the checks. The matrix only moves, by 100
  // and 200.
  w.U16(id).Rect(-20, 400, -40, 200).Matrix(false, 0, 0, false, 0, 0, 100, 200).U8(glyphBits).U8(advanceBits);
  return w;
}
SwfWriter& Glyphs(SwfWriter& w, std::initializer_list<std::pair<unsigned, int>> glyphs) {
  w.U8(unsigned(glyphs.size()));
  // Always 8 bits per field, whatever widths TextHead announced, so advances must lie in -128 to
  // 127. The count before them is one byte.
  for (const auto& g : glyphs) w.Bits(g.first, 8).SBits(g.second, 8);
  // Pads to a whole byte, since the next record starts on one. Returning the writer lets a caller
  // append the terminator directly.
  return w.Align();
}

TEST_F(TextDefsTest, TextRunsCarryStyleAndContinueInX) {
  AddCharacters();
  SwfWriter t = TextHead(8);
  // The low bits of the style byte say what follows: 8 font and height, 4 colour, 2 y, 1 x. The
  // height comes last, although it belongs to the font bit.
  t.U8(0x8F).U16(kFontId).Rgb(0x112233).U16(100).U16(50).U16(240);  // font, colour, x, y, height
  Glyphs(t, {{1, 30}, {2, -10}});
  // The run starts at 120: the first began at 100 and its advances add 30 and -10.
  t.U8(0x84).Rgb(0x445566);  // colour only: x continues, height carries
  Glyphs(t, {{3, 40}});
  // An explicit x replaces the running position, 160 by now, instead of being added to it.
  t.U8(0x81).U16(UInt16(-5));  // x offset: starts exactly there
  Glyphs(t, {{4, 10}});
  // Continues at -5 + 10 = 5 with the new height 120. The record keeps the button's id, but its
  // Font stays null.
  t.U8(0x88).U16(kButtonId).U16(120);  // a font id naming no font
  Glyphs(t, {{5, 10}});
  t.U8(0);
  SwfWriter t2 = TextHead(9);
  // DefineText2 colours carry their own alpha, 0x40 here, whereas the RGB colours above come out
  // with alpha 0xFF.
  t2.U8(0x84).Rgba(0x40A0B0C0u);
  Glyphs(t2, {{7, 1}});
  t2.U8(0);
  Load(SwfWriter().Tag(kDefineText, t).Tag(kDefineText2, t2).EndTag());

  StaticTextDef* text = StaticText(8);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetTextBounds(), Render::RectF(-20, -40, 400, 200));
  EXPECT_EQ(text->GetTextMatrix(), Render::Matrix2D(1, 0, 0, 1, 100, 200));
  struct Expect {
    float x, y, height;
    UInt32 color;
    UInt16 fontId;
    bool hasFont;
    std::vector<std::pair<UInt32, float>> glyphs;
  };
  const Expect expect[] = {
      {100, 50, 240, 0xFF112233u, kFontId, true, {{1, 30}, {2, -10}}},
      {120, 50, 240, 0xFF445566u, kFontId, true, {{3, 40}}},
      {-5, 50, 240, 0xFF445566u, kFontId, true, {{4, 10}}},
      {5, 50, 120, 0xFF445566u, kButtonId, false, {{5, 10}}},
  };
  const auto& records = text->GetRecords();
  // Must stop the test on a mismatch, because the loop indexes expect by the number of records.
  ASSERT_EQ(records.GetSize(), std::size(expect));
  for (size_t i = 0; i < records.GetSize(); ++i) {
    const StaticTextRecord& r = records[i];
    const Expect& e = expect[i];
    EXPECT_EQ(r.X, e.x) << i;
    EXPECT_EQ(r.Y, e.y) << i;
    EXPECT_EQ(r.Height, e.height) << i;
    EXPECT_EQ(r.Color, e.color) << i;
    EXPECT_EQ(r.FontId, e.fontId) << i;
    EXPECT_EQ(r.Font.GetResource(), e.hasFont ? mFont : nullptr) << i;
    ASSERT_EQ(r.Glyphs.GetSize(), e.glyphs.size()) << i;
    for (size_t g = 0; g < e.glyphs.size(); ++g) {
      EXPECT_EQ(r.Glyphs[g].GlyphIndex, e.glyphs[g].first) << i << "/" << g;
      EXPECT_EQ(r.Glyphs[g].AdvanceTwips, e.glyphs[g].second) << i << "/" << g;
    }
  }
  ASSERT_NE(StaticText(9), nullptr);
  ASSERT_EQ(StaticText(9)->GetRecords().GetSize(), 1u);
  EXPECT_EQ(StaticText(9)->GetRecords()[0].Color, 0x40A0B0C0u);
  EXPECT_TRUE(mLog.Texts.empty()) << mLog.Texts[0];
}

// A 0 count ends the body; so does the tag end, and a run that claims more
// glyphs than the tag holds or fields wider than 32 bits read nothing.
TEST_F(TextDefsTest, TextBodyStopsAtAZeroCountTheTagEndOrBadFieldWidths) {
  struct Case {
    const char* what;
    SwfWriter tag;
    size_t records;
    int messages;
  };
  SwfWriter zeroCount = TextHead(8);
  // The run after the 0 count is well formed, so reading on would show up as a record.
  zeroCount.U8(0x81).U16(10).U8(0).U8(0x81).U16(20);
  Glyphs(zeroCount, {{1, 1}}).U8(0);
  SwfWriter noEnd = TextHead(8);
  Glyphs(noEnd.U8(0x81).U16(10), {{1, 1}});
  SwfWriter shortRun = TextHead(8);
  Glyphs(shortRun.U8(0x81).U16(10), {{1, 1}});
  // Claims 200 glyphs, 400 bytes at these widths, with only two bytes left. The run before it must
  // survive, and one message is logged.
  shortRun.U8(0x81).U16(10).U8(200).U8(1).U8(1);
  SwfWriter wide = TextHead(8, 40, 8);
  Glyphs(wide.U8(0x81).U16(10), {{1, 1}}).U8(0);
  SwfWriter cutStyle = TextHead(8);
  // The style byte promises 11 bytes of fields and one follows. No record may come of it, and no
  // message either.
  cutStyle.U8(0x8F).U8(1);
  const Case cases[] = {
      {"count 0", zeroCount, 0, 0},
      {"no terminator", noEnd, 1, 0},
      {"run past the tag", shortRun, 1, 1},
      {"glyph bits 40", wide, 0, 1},
      {"style cut by the tag end", cutStyle, 0, 0},
  };
  for (const Case& c : cases) {
    NewMovie();
    // A probe tag after the text: its bytes must not be read as glyphs.
    Load(SwfWriter().Tag(kDefineText, c.tag).Tag(kDefineText, TextHead(9).U8(0)).EndTag());
    StaticTextDef* text = StaticText(8);
    ASSERT_NE(text, nullptr) << c.what;
    EXPECT_EQ(text->GetRecords().GetSize(), c.records) << c.what;
    EXPECT_EQ(int(mLog.Texts.size()), c.messages) << c.what;
    // Finding text 9 shows that loading went on at the next tag, however the body before it ended.
    EXPECT_NE(StaticText(9), nullptr) << c.what;
  }
}

TEST_F(TextDefsTest, TextPointTestIncludesTheBoundsEdges) {
  Load(SwfWriter().Tag(kDefineText, TextHead(8).U8(0)).EndTag());
  StaticTextDef* text = StaticText(8);
  ASSERT_NE(text, nullptr);
  struct Case {
    float x, y;
    bool inside;
  };
  // Points are compared with the bounds as they stand. If the matrix offset of 100, 200 were
  // applied in either direction, one of the two corners would fall outside.
  const Case cases[] = {{-20, -40, true}, {400, 200, true}, {0, 0, true},
                        {-20.5f, 0, false}, {0, 200.5f, false}};
  for (const Case& c : cases) EXPECT_EQ(text->PointTest(Render::PointF(c.x, c.y), 0), c.inside) << c.x << "," << c.y;
}

TEST_F(TextDefsTest, TextsInsideASpriteBodyAreNotRegistered) {
  // Calls the loaders directly from the probe tag with the job switched to the sprite timeline, so
  // no real sprite has to be written. The index is put back to main before the load goes on to the
  // end tag.
  mProbe = [](Vyx::MovieLoadJob* job, const Vyx::TagInfo& info) {
    job->SetTimelineIndex(Vyx::MovieLoadJob::kTimeline_Sprite);
    Vyx::TagInfo asText = info;
    // The tag info still has the probe's code, so the copy is given the code of the tag it
    // imitates.
    asText.TagCode = kDefineText;
    Vyx::Vyx_DefineTextLoader(job, asText);
    Vyx::Vyx_DefineEditTextLoader(job, info);
    job->SetTimelineIndex(Vyx::MovieLoadJob::kTimeline_Main);
  };
  Load(SwfWriter().Tag(kProbeTag, TextHead(8).U8(0)).EndTag());
  EXPECT_EQ(Resource(8), nullptr);
}

}  // namespace
