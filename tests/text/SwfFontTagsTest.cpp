// The SWF font tag readers over real tag loops: fields, scales, stripped
// outlines, code tables and kerning, and malformed tags that must stop at
// the tag end.
#include "text/SwfFontTags.h"

#include "movie/load/LoadJob.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/MovieData.h"
#include "text/CompactFont.h"
#include "text/GlyphPath.h"
#include "tests/movie/load/SwfFontWriter.h"
#include "tests/movie/load/TagLoadFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Ambrel;
using Ambrel::Test::Font2;
using Ambrel::Test::Kerning;
using Ambrel::Test::Square;
using Ambrel::Test::SwfWriter;
using namespace Ambrel::Vyx;

namespace {

// A DefineFont body (font id 1) of two squares.
SwfWriter TwoSquares() {
  // Offsets count from the start of the offset table. Two 16-bit entries take 4 bytes, so the
  // first outline begins at 4 and the second right behind it. The first offset also gives the
  // glyph count, 4 / 2 = 2.
  const SwfWriter::Bytes a = Square(0, 0, 10), b = Square(0, 0, 20);
  SwfWriter font;
  font.U16(1).U16(4).U16(uint32_t(4 + a.size())).Raw(a).Raw(b);
  return font;
}

// Calls the reading functions directly from a probe tag inside a real movie load, without the font
// loaders, and keeps the resulting face for the test to inspect.
class SwfFontTagsTest : public Test::TagLoadFixture {
 protected:
  // Reads body as tagCode through the probe tag into a fresh face of a
  // fresh movie; the face's outlines live in the movie's pages, so the
  // face goes before its movie.
  SwfFontFace* Read(SInt32 tagCode, const SwfWriter& body, const SwfWriter* info = nullptr,
                    SInt32 infoCode = kTag_DefineFontInfo) {
    mFace.Clear();
    NewMovie();
    mFace = Ptr<SwfFontFace>::Adopt(new SwfFontFace());
    SwfFontFace* face = mFace.Get();
    // Counts the probe tags of this load: the first holds the font and the second, if there is
    // one, its info.
    int tag = 0;
    mProbe = [&](MovieLoadJob* job, const TagInfo&) {
      // The reading functions start behind the font id, so it has to be consumed here first.
      job->GetStream()->ReadU16();  // font id
      // Malformed bodies pass through here as well, so the reader is expected to return true for
      // them and to report the damage only in the log.
      if (tag++ == 0) EXPECT_TRUE(ReadSwfFont(face, job, tagCode));
      else EXPECT_TRUE(ReadFontInfo(face, job->GetStream(), infoCode));
    };
    SwfWriter movie;
    movie.Tag(kProbeTag, body);
    if (info) movie.Tag(kProbeTag, *info);
    // A tag after the font whose bytes must never be read as the font's.
    movie.Tag(9, SwfWriter().Rgb(0xFFFFFF)).EndTag();
    Load(movie);
    // The probe refers to local variables of this call and must not stay installed after it
    // returns.
    mProbe = nullptr;
    // mFace keeps ownership, so the pointer is good only until the next Read or TearDown.
    return face;
  }
  void TearDown() override {
    mFace.Clear();
    TagLoadFixture::TearDown();
  }
  Ptr<SwfFontFace> mFace;
};

TEST_F(SwfFontTagsTest, DefineFont2And3ReadFieldsAtTheirScale) {
  struct Case {
    SInt32 code;
    int unit;  // shape and layout units per glyph unit
  };
  // Every measure is written multiplied by unit and expected back without it, so both tags must
  // give the same face. For DefineFont3 the ascent is stored as 1024 * 20 = 20480 and the kerning
  // as -40 * 20 = -800. The largest value still fits the 16-bit fields, which limits how far these
  // numbers can be raised.
  for (const Case c : {Case{kTag_DefineFont2, 1}, Case{kTag_DefineFont3, 20}}) {
    Font2 f;
    f.flags = 0x04 | 0x02 | 0x10;  // wide codes, italic, ANSI
    f.glyphs = {Square(10 * c.unit, -700 * c.unit, 500 * c.unit), Square(0, 0, 100 * c.unit)};
    f.codes = {0x41, 0x3042};
    f.layout = true;
    f.ascent = int16_t(1024 * c.unit);
    f.descent = int16_t(200 * c.unit);
    f.leading = int16_t(-10 * c.unit);
    f.advances = {uint16_t(600 * c.unit), uint16_t(300 * c.unit)};
    f.kerning = {{0x41, 0x3042, int16_t(-40 * c.unit)}};
    SwfFontFace* face = Read(c.code, f.Body());
    EXPECT_STREQ(face->GetName(), "Test") << c.code;
    EXPECT_EQ(face->Flags, UInt32(FF_HasLayout | FF_WideCodes | FF_Italic | FF_CodePage_Ansi)) << c.code;
    EXPECT_EQ(face->Ascent, 1024.0f) << c.code;
    EXPECT_EQ(face->Descent, 200.0f) << c.code;
    EXPECT_EQ(face->Leading, -10.0f) << c.code;
    ASSERT_EQ(face->GetGlyphCount(), 2u) << c.code;
    EXPECT_EQ(face->GetGlyphIndex(0x3042), 1) << c.code;
    EXPECT_EQ(face->GetAdvance(0), 600.0f) << c.code;
    EXPECT_EQ(face->GetKerningAdjustment(0x41, 0x3042), -40.0f) << c.code;
    Render::RectF box;
    face->GetGlyphBounds(0, &box);
    // Square takes its corner and its side, so the box runs from 10 to 10 + 500 = 510 and from
    // -700 to -700 + 500 = -200.
    EXPECT_EQ(box, Render::RectF(10, -700, 510, -200)) << c.code;
    ASSERT_NE(face->GetGlyphShape(1), nullptr) << c.code;
    // The text after the check is evaluated only when the check fails, so Texts[0] is not touched
    // while the log is empty.
    EXPECT_TRUE(mLog.Texts.empty()) << c.code << ": " << mLog.Texts[0];
  }
}

TEST_F(SwfFontTagsTest, FontsWithoutLayoutOrOutlinesKeepCodes) {
  Font2 plain;
  plain.glyphs = {Square(0, 0, 100)};
  plain.codes = {'a'};
  SwfFontFace* face = Read(kTag_DefineFont2, plain.Body());
  EXPECT_EQ(face->Flags & FF_HasLayout, 0u);
  EXPECT_TRUE(face->Layout.IsEmpty());
  EXPECT_EQ(face->GetGlyphIndex('a'), 0);

  // Two glyphs with no outline data. Count, codes and advances must still be read, since text can
  // be measured without shapes.
  Font2 stripped;
  stripped.stripped = true;
  stripped.glyphs = {{}, {}};
  stripped.codes = {'x', 'y'};
  stripped.layout = true;
  stripped.ascent = 800;
  stripped.advances = {500, 700};
  // This replaces the plain face, so nothing read from the first one may be used from here on.
  face = Read(kTag_DefineFont2, stripped.Body());
  EXPECT_NE(face->Flags & FF_GlyphShapesStripped, 0u);
  ASSERT_EQ(face->GetGlyphCount(), 2u);
  EXPECT_EQ(face->GetGlyphShape(0), nullptr);
  EXPECT_EQ(face->GetGlyphIndex('y'), 1);
  EXPECT_EQ(face->GetAdvance(1), 700.0f);
  EXPECT_EQ(face->Ascent, 800.0f);
  Render::RectF box;
  face->GetGlyphBounds(1, &box);
  EXPECT_EQ(box, Render::RectF(0, 0, 700, 0));  // zero box: the width falls back to the advance
  EXPECT_TRUE(mLog.Texts.empty()) << mLog.Texts[0];
}

// Glyphs 0 and 2 both claim 'q'. The later entry wins, and 'r' between them keeps index 1.
TEST_F(SwfFontTagsTest, CodeListedTwiceFindsTheLaterGlyph) {
  Font2 f;
  f.glyphs = {Square(0, 0, 10), Square(0, 0, 20), Square(0, 0, 30)};
  f.codes = {'q', 'r', 'q'};
  SwfFontFace* face = Read(kTag_DefineFont2, f.Body());
  EXPECT_EQ(face->GetGlyphIndex('q'), 2);
  EXPECT_EQ(face->GetGlyphIndex('r'), 1);
}

TEST_F(SwfFontTagsTest, DefineFontCountsGlyphsByTheFirstOffsetAndInfoSetsNameAndCodes) {
  const SwfWriter font = TwoSquares();
  struct Case {
    SInt32 code;
    uint8_t bits;
    UInt32 flags;
  };
  // The flags are compared as a whole, so a bit that should not be there fails the test too. In
  // the second row 0x18 sets the ShiftJIS and ANSI bits together and only ShiftJIS may remain.
  const Case cases[] = {
      {kTag_DefineFontInfo, 0x04 | 0x01, FF_Italic | FF_WideCodes},
      {kTag_DefineFontInfo2, 0x18 | 0x02, FF_CodePage_ShiftJis | FF_Bold},  // ShiftJIS wins over ANSI
  };
  for (const Case& c : cases) {
    SwfWriter info;
    info.U16(1).StringWithLength("Old Style").U8(c.bits);
    // DefineFontInfo2 has a language byte between the flags and the codes. Without it the reader
    // would take 'm' for the language and the codes would shift by one.
    if (c.code == kTag_DefineFontInfo2) info.U8(1);
    // Bit 0x01 announces 16-bit codes, so the width written here has to follow it.
    if (c.bits & 0x01) info.U16(0x100).U16(0x101);
    else info.U8('m').U8('n');
    SwfFontFace* face = Read(kTag_DefineFont, font, &info, c.code);
    ASSERT_EQ(face->GetGlyphCount(), 2u) << c.code;
    EXPECT_NE(face->GetGlyphShape(1), nullptr) << c.code;
    EXPECT_STREQ(face->GetName(), "Old Style") << c.code;
    EXPECT_EQ(face->Flags, c.flags) << c.code;
    EXPECT_EQ(face->GetGlyphIndex((c.bits & 0x01) ? 0x101 : 'n'), 1) << c.code;
  }

  // First offset 8: four glyphs; a later offset of 0 strips the outlines.
  SwfWriter strippedFont;
  strippedFont.U16(1).U16(8).U16(8).U16(0).U16(8);
  SwfFontFace* face = Read(kTag_DefineFont, strippedFont);
  EXPECT_EQ(face->GetGlyphCount(), 4u);
  EXPECT_NE(face->Flags & FF_GlyphShapesStripped, 0u);
  EXPECT_EQ(face->GetGlyphShape(0), nullptr);
}

// Malformed tags: what stays, and the one warning that says why.
TEST_F(SwfFontTagsTest, MalformedTablesStopAtTheTagEnd) {
  const char kKerning[] = "Corrupted file test.swf, kerning table of the font 'Test' is longer than tagLength.";
  const char kGlyphs[] = "Corrupted file test.swf, glyph table of the font 'Test' is longer than tagLength.";
  const char kOffsets[] = "Corrupted file test.swf, offset table of the font 'Test' is longer than tagLength.";
  // Damage in the offset or glyph tables leaves a face with no glyphs, while damage in the kerning
  // table, which comes last, keeps the glyphs and the pairs that were there.
  struct Case {
    const char* what;
    SInt32 code;
    SwfWriter body;
    UInt32 glyphs;
    UPInt kerningPairs;
    const char* message;  // null: none
  };
  Font2 kerning;
  kerning.glyphs = {Square(0, 0, 10)};
  kerning.codes = {'k'};
  kerning.layout = true;
  kerning.advances = {100};
  kerning.kerning = {{'k', 'k', -5}, {'k', 'l', 7}};
  // The count claims 5000 pairs but only two are written. Both are kept and the reader stops where
  // the tag ends.
  kerning.kerningCount = 5000;

  const SwfWriter::Bytes g = Square(0, 0, 10);
  SwfWriter decreasing;  // second offset before the first
  // Two glyph offsets and the code table offset make a table of 3 * 2 = 6 bytes, so the outlines
  // start at 6. The two glyph offsets are swapped, while the code table offset, 6 plus both
  // outlines, is correct.
  decreasing.U16(1).U8(0).U8(0).StringWithLength("Test").U16(2);
  decreasing.U16(6 + uint32_t(g.size())).U16(6).U16(6 + 2 * uint32_t(g.size())).Raw(g).Raw(g).U8('a').U8('b');
  SwfWriter codePastEnd;  // the code table lies beyond the tag
  codePastEnd.U16(1).U8(0).U8(0).StringWithLength("Test").U16(1).U16(4).U16(60000).Raw(g);
  SwfWriter hugeCount;  // more offsets than the tag holds, wide offsets
  // With 32-bit offsets, 65535 glyphs and the code table offset would need 65536 * 4 = 262144
  // bytes, and only 8 follow.
  hugeCount.U16(1).U8(0x08).U8(0).StringWithLength("Test").U16(65535).U32(8).U32(8);
  SwfWriter fontHugeCount;  // DefineFont whose first offset claims 30000 glyphs
  fontHugeCount.U16(1).U16(60000).U16(4);
  SwfWriter fontBackwards;  // DefineFont offsets out of order
  fontBackwards.U16(1).U16(4).U16(2).Raw(g);

  // DefineFont carries no name, so its warnings say '<noname>'. The last row holds just the font
  // id, which the probe consumes; the reader then finds nothing left and makes an empty face
  // without a warning.
  const Case cases[] = {
      {"kerning count past the tag", kTag_DefineFont2, kerning.Body(), 1, 2, kKerning},
      {"decreasing offsets", kTag_DefineFont2, decreasing, 0, 0, kGlyphs},
      {"code table past the tag", kTag_DefineFont2, codePastEnd, 0, 0, kGlyphs},
      {"offset count past the tag", kTag_DefineFont2, hugeCount, 0, 0, kOffsets},
      {"DefineFont count past the tag", kTag_DefineFont, fontHugeCount, 0, 0,
       "Corrupted file test.swf, offset table of the font '<noname>' is longer than tagLength."},
      {"DefineFont offsets out of order", kTag_DefineFont, fontBackwards, 0, 0,
       "Corrupted file test.swf, glyph table of the font '<noname>' is longer than tagLength."},
      {"empty body", kTag_DefineFont3, SwfWriter().U16(1), 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SwfFontFace* face = Read(c.code, c.body);
    EXPECT_EQ(face->GetGlyphCount(), c.glyphs) << c.what;
    EXPECT_EQ(face->KerningTable.GetSize(), c.kerningPairs) << c.what;
    if (c.message) {
      // The two checks together mean that this warning was logged once and nothing else was.
      EXPECT_EQ(CountMessages(c.message), 1) << c.what;
      EXPECT_EQ(mLog.Texts.size(), 1u) << c.what;
    } else {
      EXPECT_TRUE(mLog.Texts.empty()) << c.what << ": " << mLog.Texts[0];
    }
  }
}

// The font tag loaders of the program's table with the player's reader
// installed: which face each tag makes, and what DefineFontInfo may name.
class FontTagLoadersTest : public SwfFontTagsTest {
 protected:
  // Order matters: the reader goes into the registry before the state set is initialized from it,
  // and the movie is made after both so that it loads with these states.
  void SetUp() override {
    SwfFontTagsTest::SetUp();
    ASSERT_TRUE(mRegistry->SetState(kStateId_FontTagReader, Ptr<SwfFontTagReader>::Adopt(new SwfFontTagReader).Get()));
    mStates = Ptr<LoaderStateSet>::Adopt(new LoaderStateSet);
    ASSERT_TRUE(mStates->Init(nullptr, mRegistry.Get(), nullptr, nullptr, nullptr));
    NewMovie();
  }
  // A compacted font tag body (font id 1): "F", one empty glyph for 'A'
  // of advance 500, no kerning.
  static SwfWriter Compacted() {
    SwfWriter w;
    // The length 2 takes in the terminating zero of "F". The last two numbers are one glyph and
    // the 5 bytes of its data, which are the five zeros that follow.
    w.U16(1).Raw("F", 2).U16(FF_HasLayout).U16(1024).U16(900).U16(300).U16(50).U32(1).U32(5);
    w.U8(0).U8(0).U8(0).U8(0).U8(0);
    // 20 is where the glyph data starts, counted from the name: 2 bytes of name, five 16-bit
    // fields and two 32-bit ones, 2 + 10 + 8. Adding a field or a longer name changes it.
    w.U16('A').U16(500).U32(20).U8(0);
    return w;
  }
  static Font2 Plain(uint16_t id, const char* name) {
    Font2 f;
    f.id = id;
    f.name = name;
    f.glyphs = {Square(0, 0, 100), Square(0, 0, 50)};
    f.codes = {'a', 'b'};
    return f;
  }
  // Gives null when the movie holds no font with this id, which some tests expect.
  LoaderFontFace* Font(UInt32 id) const { return Content()->FindFontById(id); }
};

TEST_F(FontTagLoadersTest, EachFontTagRegistersItsFaceUnderItsId) {
  struct Case {
    SInt32 code;
    SwfWriter body;
    bool swf;
    const char* name;
    SInt32 glyphOfA;
  };
  // A bare DefineFont has neither name nor codes, hence null and -1. The two plain fonts map only
  // 'a' and 'b', so 'A' is not found in them either; only the compacted font has it.
  const Case cases[] = {
      {kTag_DefineFont, TwoSquares(), true, nullptr, -1},
      {kTag_DefineFont2, Plain(1, "Two").Body(), true, "Two", -1},
      {kTag_DefineFont3, Plain(1, "Three").Body(), true, "Three", -1},
      {kTag_DefineCompactedFont, Compacted(), false, "F", 0},
  };
  for (const Case& c : cases) {
    NewMovie();
    SwfWriter movie;
    // A second font after the first: the first never reads into it.
    movie.Tag(uint32_t(c.code), c.body).Tag(kTag_DefineFont2, Plain(2, "Next").Body()).EndTag();
    Load(movie);
    LoaderFontFace* face = Font(1);
    ASSERT_NE(face, nullptr) << c.code;
    EXPECT_EQ(face->IsSwfFontFace(), c.swf) << c.code;
    EXPECT_STREQ(face->GetName(), c.name) << c.code;
    EXPECT_EQ(face->GetGlyphCount(), c.swf ? 2u : 1u) << c.code;
    EXPECT_TRUE(face->HasGlyphShapes() || !c.swf) << c.code;
    EXPECT_EQ(static_cast<FontFace*>(face)->GetGlyphIndex('A'), c.glyphOfA) << c.code;
    ASSERT_NE(Font(2), nullptr) << c.code;
    EXPECT_STREQ(Font(2)->GetName(), "Next") << c.code;
    EXPECT_EQ(static_cast<FontFace*>(Font(2))->GetGlyphIndex('b'), 1) << c.code;
    EXPECT_TRUE(mLog.Texts.empty()) << c.code << ": " << mLog.Texts[0];
  }
}

TEST_F(FontTagLoadersTest, FontInfoReadsOnlyIntoFontsOfTheDefineFontTags) {
  SwfWriter info;
  // The flags byte is 0, so the two codes are single bytes: 'x' for glyph 0 and 'y' for glyph 1.
  info.U16(1).StringWithLength("Renamed").U8(0).U8('x').U8('y');
  const char kNotSwf[] = "DefineFontInfo (tag 13) skipped: font 1 is a compacted font";
  const char kMissing[] = "Vyx_DefineFontInfoLoader - can't find FontResource w/ id 1";
  struct Case {
    SInt32 fontCode;
    SwfWriter font;
    const char* name;  // of font 1 after the info tag
    const char* message;
  };
  // The info tag names font 1 in every row. In the last row the movie has only font 3, so the tag
  // must be skipped with a warning and must not create a font 1.
  const Case cases[] = {
      {kTag_DefineFont2, Plain(1, "Two").Body(), "Renamed", nullptr},
      {kTag_DefineCompactedFont, Compacted(), "F", kNotSwf},
      {kTag_DefineFont2, Plain(3, "Other").Body(), nullptr, kMissing},
  };
  for (const Case& c : cases) {
    NewMovie();
    SwfWriter movie;
    movie.Tag(uint32_t(c.fontCode), c.font).Tag(kTag_DefineFontInfo, info).EndTag();
    Load(movie);
    if (c.name) {
      ASSERT_NE(Font(1), nullptr) << c.name;
      EXPECT_STREQ(Font(1)->GetName(), c.name);
      // 'y' exists only in the info tag, so finding it at glyph 1 proves that the codes were
      // replaced, and -1 proves that a skipped tag changed nothing.
      EXPECT_EQ(static_cast<FontFace*>(Font(1))->GetGlyphIndex('y'), c.message ? -1 : 1) << c.name;
    } else {
      EXPECT_EQ(Font(1), nullptr);
    }
    if (c.message) {
      EXPECT_EQ(CountMessages(c.message), 1) << c.message;
    } else {
      EXPECT_TRUE(mLog.Texts.empty()) << mLog.Texts[0];
    }
  }
}

TEST_F(FontTagLoadersTest, NameOnlyFacesCarryTheNameAndHaveNoGlyphs) {
  SwfFontTagReader reader;
  Ptr<LoaderFontFace> face =
      Ptr<LoaderFontFace>::Adopt(reader.CreateNameOnlyFace("Serif", FF_NameOnly | FF_Bold, Memory::GetGlobalHeap()));
  ASSERT_NE(face, nullptr);
  EXPECT_TRUE(face->IsSwfFontFace());
  EXPECT_STREQ(face->GetName(), "Serif");
  // FF_HasLayout is not passed in; the reader adds it to the flags of a face that has only a name.
  EXPECT_EQ(face->GetFontFlags(), UInt32(FF_NameOnly | FF_Bold | FF_HasLayout));
  EXPECT_EQ(face->GetGlyphCount(), 0u);
  EXPECT_FALSE(face->HasGlyphShapes());
}

TEST_F(FontTagLoadersTest, CompactorParametersCompactDefineFont2And3Only) {
  Ptr<FontCompactorParams> params = Ptr<FontCompactorParams>::Adopt(new FontCompactorParams(1024, true));
  ASSERT_TRUE(mRegistry->SetState(kStateId_LoaderExtra, params.Get()));
  // The state set from SetUp was initialized before the parameters were registered, so a fresh one
  // is needed, and each movie below is created after it.
  mStates = Ptr<LoaderStateSet>::Adopt(new LoaderStateSet);
  ASSERT_TRUE(mStates->Init(nullptr, mRegistry.Get(), nullptr, nullptr, nullptr));
  SwfWriter info;
  info.U16(1).StringWithLength("Renamed").U8(0).U8('x').U8('y');
  struct Case {
    SInt32 code;
    SwfWriter body;
    bool compacted;
  };
  const Case cases[] = {
      {kTag_DefineFont, TwoSquares(), false},
      {kTag_DefineFont2, Plain(1, "Two").Body(), true},
      {kTag_DefineFont3, Plain(1, "Three").Body(), true},
  };
  for (const Case& c : cases) {
    NewMovie();
    SwfWriter movie;
    movie.Tag(uint32_t(c.code), c.body).Tag(kTag_DefineFontInfo, info).EndTag();
    Load(movie);
    FontFace* face = static_cast<FontFace*>(Font(1));
    ASSERT_NE(face, nullptr) << c.code;
    EXPECT_EQ(face->IsSwfFontFace(), !c.compacted) << c.code;
    EXPECT_EQ(face->GetGlyphCount(), 2u) << c.code;
    // The info renames and recodes only the plain face.
    EXPECT_EQ(face->GetGlyphIndex('y'), c.compacted ? -1 : 1) << c.code;
    EXPECT_EQ(face->GetGlyphIndex('b'), c.compacted ? 1 : -1) << c.code;
    EXPECT_EQ(CountMessages("DefineFontInfo (tag 13) skipped: font 1 is a compacted font"), c.compacted ? 1 : 0)
        << c.code;
    ArrayLH<UInt8> records;
    GlyphPathWriter out(&records);
    // Only the compacted face writes its glyph as a path. The plain face returns false here, so a
    // caller has to be ready for either answer.
    EXPECT_EQ(face->GetGlyphPath(1, 0, &out), c.compacted) << c.code;
  }
}

}  // namespace
