/*
 * Parses small style sheets and checks the character and paragraph formats they leave behind, then
 * tests the tokenizer and the two value readers on their own. The fixture creates a sheet for each
 * test, Parse feeds it CSS text, and Tag and Class look up the resulting styles, giving null where
 * there is none. Successive parses add to the same sheet, so the table-driven tests clear it
 * before each row. Sizes and letter spacing are held in twips, twenty to the unit, while leading,
 * indent and margins are held as whole units.
 */
#include "kernel/Utf8.h"
#include "text/CssParser.h"
#include "text/TextStyleSheet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

// UTF-8 never decodes to more characters than it has bytes, so the byte length plus one is room
// enough. The vector is then cut to the decoded count, because callers pass size() on as the text
// length.
std::vector<Char32> Wide(const char* utf8) {
  std::vector<Char32> w(std::strlen(utf8) + 1);
  w.resize(Utf8::DecodeToWide(w.data(), utf8, -1));
  return w;
}

// The style sheet and its styles live in a heap of their own, which must be
// empty when the test ends.
class TextStyleSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mpHeap = Memory::GetGlobalHeap()->CreateHeap("TextStyleSheetTest", HeapDesc());
    mpSheet = HeapNew<TextStyleSheet>(mpHeap);
  }
  // The sheet has to go first, since its own block and its styles would otherwise still be
  // counted. The heap is released last because the count is read from it.
  void TearDown() override {
    HeapDelete(mpSheet);
    EXPECT_EQ(mpHeap->GetBlockCount(), 0u);
    mpHeap->Release();
  }
  bool Parse(const char* css) { return mpSheet->ParseCss(css, std::strlen(css)); }
  // A length of -1 means the name ends at its zero character.
  TextStyleSheet::Style* Tag(const char* name) { return mpSheet->GetStyle(TextStyleSheet::kSelector_Tag, name, -1); }
  TextStyleSheet::Style* Class(const char* name) {
    return mpSheet->GetStyle(TextStyleSheet::kSelector_Class, name, -1);
  }

  // Both pointers are set in SetUp and given up in TearDown, so tests must not delete them.
  Heap* mpHeap = nullptr;
  TextStyleSheet* mpSheet = nullptr;
};

// Comparing the whole presence word shows that colour is set and nothing else is.
TEST_F(TextStyleSheetTest, TagAndClassBlocksGiveTheirProperties) {
  ASSERT_TRUE(Parse("p{color:#ff0000} .note{font-size:12px;font-weight:bold}"));
  TextStyleSheet::Style* p = Tag("p");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->mCharFormat.GetPresence(), CharFormat::kPresent_Color);
  // The mask drops the top byte, which holds alpha; the next check finds it opaque although the
  // CSS gave no alpha.
  EXPECT_EQ(p->mCharFormat.GetColor() & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(p->mCharFormat.GetAlpha(), 0xFF);
  TextStyleSheet::Style* note = Class("note");
  ASSERT_NE(note, nullptr);
  // 12 units times 20 twips is 240; the px suffix does not alter the number.
  EXPECT_EQ(note->mCharFormat.GetSize(), 240);
  EXPECT_TRUE(note->mCharFormat.IsPresent(CharFormat::kPresent_Size | CharFormat::kPresent_Bold));
  EXPECT_TRUE(note->mCharFormat.IsBold());
  // Tags and classes are looked up separately, and the dot selects the kind without being part of
  // the name.
  EXPECT_EQ(Tag("note"), nullptr);
  EXPECT_EQ(Class(".note"), nullptr);
  // Names compare exactly: P is not p.
  EXPECT_EQ(Tag("P"), nullptr);
  EXPECT_EQ(mpSheet->GetStyleTable().GetSize(), 2u);
}

// The space after the comma belongs to neither name. Both styles get 20 times 20, or 400 twips.
TEST_F(TextStyleSheetTest, SelectorListGivesEveryStyleTheBlock) {
  ASSERT_TRUE(Parse("h1, h2{font-size:20}"));
  ASSERT_NE(Tag("h1"), nullptr);
  ASSERT_NE(Tag("h2"), nullptr);
  EXPECT_EQ(Tag("h1")->mCharFormat.GetSize(), 400);
  EXPECT_EQ(Tag("h2")->mCharFormat.GetSize(), 400);
}

// The second block replaces the first instead of adding to it: the colour is gone and only the
// size is present. The style object stays the same, so a pointer taken before the second parse
// still reaches it.
TEST_F(TextStyleSheetTest, SelectingAgainResetsTheStyleInPlace) {
  ASSERT_TRUE(Parse("p{color:#00ff00}"));
  TextStyleSheet::Style* before = Tag("p");
  ASSERT_TRUE(Parse("p{font-size:10}"));
  EXPECT_EQ(Tag("p"), before);
  EXPECT_EQ(before->mCharFormat.GetPresence(), CharFormat::kPresent_Size);
  EXPECT_EQ(before->mCharFormat.GetSize(), 200);
}

// The colon and the word after it are joined to the tag name, and no style for plain a is made on
// the way.
TEST_F(TextStyleSheetTest, PseudoClassSelectorIsOneTagName) {
  ASSERT_TRUE(Parse("a:hover{text-decoration:underline}"));
  ASSERT_NE(Tag("a:hover"), nullptr);
  EXPECT_TRUE(Tag("a:hover")->mCharFormat.IsUnderline());
  EXPECT_EQ(Tag("a"), nullptr);
}

// Each rejected construct fails the parse; the styles made before it stay.
TEST_F(TextStyleSheetTest, UnsupportedSelectorsFailKeepingEarlierStyles) {
  const char* const kCases[] = {
      "p{color:#112233} #main{color:#445566}",
      "p{color:#112233} *{color:#445566}",
      "p{color:#112233} div p{color:#445566}",
      "p{color:#112233} @media{color:#445566}",
      "p{color:#112233} a: hover{color:#445566}",
      "p{color:#112233} q{color #445566}",
  };
  for (const char* css : kCases) {
    SCOPED_TRACE(css);
    // Without this, a p left by the previous row could hide a parse that failed too early.
    mpSheet->ClearStyles();
    EXPECT_FALSE(Parse(css));
    ASSERT_NE(Tag("p"), nullptr);
    EXPECT_EQ(Tag("p")->mCharFormat.GetColor() & 0xFFFFFF, 0x112233u);
  }
}

// A property takes effect only once a semicolon or closing brace follows its value. A lone slash
// or an unclosed comment ends the text without an error, so the q behind it is never made, while p
// keeps 3 times 20, or 60 twips.
TEST_F(TextStyleSheetTest, EndOfTextFinishesSuccessfully) {
  struct Case {
    const char* Css;
    UInt16 SizeTwips;  // of p; 0 for none
  };
  const Case kCases[] = {
      {"", 0},
      {"p{font-size:3} / q{font-size:4}", 60},
      {"p{font-size:3} /* q{font-size:4} */", 60},
      {"p{font-size:3} /* q{font-size:4}", 60},
      {"p{font-size:3; font-size", 60},
      // An open property is not applied.
      {"p{font-size:3", 0},
      {"p{font-size:3}p", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Css);
    mpSheet->ClearStyles();
    EXPECT_TRUE(Parse(c.Css));
    TextStyleSheet::Style* p = Tag("p");
    // A missing style and a style without a size both read as 0 here, so the rows expecting 0
    // accept either.
    EXPECT_EQ(p ? p->mCharFormat.GetSize() : 0, c.SizeTwips);
    EXPECT_EQ(Tag("q"), nullptr);
  }
}

TEST_F(TextStyleSheetTest, NumbersConvertToTheirFields) {
  // Names the one field a row may set; kNone stands for a parse that succeeds but leaves both
  // formats untouched.
  enum Field { kNone, kLetterSpacing, kSize, kLeading, kIndent, kLeftMargin, kRightMargin };
  struct Case {
    const char* Css;
    Field Set;
    SInt32 Value;
  };
  // Twip fields multiply by 20, so 1.5 gives 30, and 3276.8 gives 65536, which is held at 65535.
  // Whole-unit fields drop the fraction towards zero, so -3.9 gives -3. Exponents are not read:
  // 1e3 is the number 1 followed by a name, hence 20 twips. A negative margin is stored as 0 but
  // marked present, unlike a plain 0, which sets nothing.
  const Case kCases[] = {
      {"p{letter-spacing:1.5}", kLetterSpacing, 30},
      {"p{letter-spacing:-2}", kLetterSpacing, -40},
      {"p{font-size:0.25}", kSize, 5},
      {"p{font-size:12pt}", kSize, 240},
      {"p{font-size:3276.8}", kSize, 0xFFFF},
      {"p{font-size:1e3}", kSize, 20},
      // Below a twip the size is 0, yet set (a fuzzer find).
      {"p{font-size:0.0000001}", kSize, 0},
      {"p{leading:2.25}", kLeading, 2},
      {"p{leading:-3.9}", kLeading, -3},
      {"p{text-indent:7}", kIndent, 7},
      {"p{margin-left:-5}", kLeftMargin, 0},
      {"p{margin-right:12}", kRightMargin, 12},
      // Values beyond a 16-bit field stop at its limit.
      {"p{letter-spacing:2000}", kLetterSpacing, 32767},
      {"p{letter-spacing:-99999999999999999999}", kLetterSpacing, -32768},
      {"p{leading:40000}", kLeading, 32767},
      {"p{text-indent:-40000}", kIndent, -32768},
      {"p{margin-left:70000}", kLeftMargin, 65535},
      {"p{margin-right:1e999}", kRightMargin, 1},
      // Zero, a negative size and unreadable numbers change nothing.
      {"p{font-size:0}", kNone, 0},
      {"p{margin-left:0}", kNone, 0},
      {"p{font-size:-4}", kNone, 0},
      {"p{font-size:1.2.3}", kNone, 0},
      {"p{font-size:big}", kNone, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Css);
    mpSheet->ClearStyles();
    ASSERT_TRUE(Parse(c.Css));
    TextStyleSheet::Style* p = Tag("p");
    ASSERT_NE(p, nullptr);
    const CharFormat& cf = p->mCharFormat;
    const ParaFormat& pf = p->mParaFormat;
    // These stay 0 unless the row names a field, so the comparisons below also catch a property
    // that sets a second flag or one in the wrong format.
    UInt16 charPresence = 0, paraFlags = 0;
    SInt32 value = 0;
    switch (c.Set) {
      case kNone: break;
      case kLetterSpacing: charPresence = CharFormat::kPresent_LetterSpacing; value = cf.GetLetterSpacing(); break;
      case kSize: charPresence = CharFormat::kPresent_Size; value = cf.GetSize(); break;
      case kLeading: paraFlags = ParaFormat::kPresent_Leading; value = pf.GetLeading(); break;
      case kIndent: paraFlags = ParaFormat::kPresent_Indent; value = pf.GetIndent(); break;
      case kLeftMargin: paraFlags = ParaFormat::kPresent_LeftMargin; value = pf.GetLeftMargin(); break;
      case kRightMargin: paraFlags = ParaFormat::kPresent_RightMargin; value = pf.GetRightMargin(); break;
    }
    EXPECT_EQ(cf.GetPresence(), charPresence);
    EXPECT_EQ(pf.GetFlags(), paraFlags);
    EXPECT_EQ(value, c.Value);
  }
}

// The value has to begin with the keyword, and what follows is ignored: boldest counts as bold and
// inline-block as inline. Quotes around the value make no difference.
TEST_F(TextStyleSheetTest, KeywordsMatchByPrefixIgnoringCase) {
  ASSERT_TRUE(Parse(".a{text-align:Center} .b{display:inline-block} .c{display:block} .d{display:none}"
                    ".e{font-weight:boldest} .f{font-style:\"italic\"} .g{kerning:true} .h{text-align:middle}"
                    ".i{display:7}"));
  EXPECT_EQ(Class("a")->mParaFormat.GetAlign(), ParaFormat::kAlign_Center);
  EXPECT_TRUE(Class("a")->mParaFormat.IsPresent(ParaFormat::kPresent_Align));
  EXPECT_EQ(Class("b")->mParaFormat.GetDisplay(), ParaFormat::kDisplay_Inline);
  EXPECT_TRUE(Class("b")->mParaFormat.IsPresent(ParaFormat::kPresent_Display));
  EXPECT_EQ(Class("c")->mParaFormat.GetDisplay(), ParaFormat::kDisplay_Block);
  EXPECT_EQ(Class("d")->mParaFormat.GetDisplay(), ParaFormat::kDisplay_None);
  EXPECT_TRUE(Class("e")->mCharFormat.IsBold());
  EXPECT_TRUE(Class("f")->mCharFormat.IsItalic());
  EXPECT_TRUE(Class("g")->mCharFormat.IsKerning());
  // An unknown word or a number leaves the flags at 0, and the parse still succeeds.
  EXPECT_EQ(Class("h")->mParaFormat.GetFlags(), 0);
  EXPECT_EQ(Class("i")->mParaFormat.GetFlags(), 0);
}

// The six digits fill the low three bytes and the top byte becomes FF, so AbCdEf reads as
// 0xFFABCDEF. Three digits, eight digits or a colour name leave the style without a colour but do
// not fail the parse.
TEST_F(TextStyleSheetTest, ColourNeedsSixHexDigits) {
  ASSERT_TRUE(Parse(".a{color:#AbCdEf} .b{color:#f00} .c{color:#ff0000ff} .d{color:red}"));
  EXPECT_EQ(Class("a")->mCharFormat.GetColor(), 0xFFABCDEFu);
  for (const char* name : {"b", "c", "d"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Class(name)->mCharFormat.GetPresence(), 0);
  }
}

TEST_F(TextStyleSheetTest, FontFamilyListsJoinWithBareCommas) {
  struct Case {
    const char* Css;
    const char* Name;  // null: no name set
  };
  // The space after a comma is dropped when names are joined. An unquoted name ends at its first
  // space, so only Times remains. A comma right before the brace is ignored, but a comma and a
  // space before it discard the whole list.
  const Case kCases[] = {
      {"p{font-family:Arial, Helvetica}", "Arial,Helvetica"},
      {"p{font-family:\"Times New Roman\"}", "Times New Roman"},
      {"p{font-family:Times New Roman}", "Times"},
      {"p{font-family:Arial,}", "Arial"},
      {"p{font-family:Arial, }", nullptr},
      {"p{font-family:12}", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Css);
    mpSheet->ClearStyles();
    ASSERT_TRUE(Parse(c.Css));
    const CharFormat& f = Tag("p")->mCharFormat;
    if (c.Name) {
      EXPECT_TRUE(f.IsPresent(CharFormat::kPresent_FontName));
      EXPECT_STREQ(f.GetFontName().ToCStr(), c.Name);
    } else {
      EXPECT_FALSE(f.IsPresent(CharFormat::kPresent_FontName));
    }
  }
}

// A value of spaces alone takes the next ";" as its text, so the property
// after it is swallowed up to the next separator.
TEST_F(TextStyleSheetTest, SpaceOnlyValueSwallowsTheNextSemicolon) {
  ASSERT_TRUE(Parse("p{font-size: ; color:#123456; font-weight:bold}"));
  const CharFormat& f = Tag("p")->mCharFormat;
  EXPECT_FALSE(f.IsPresent(CharFormat::kPresent_Color));
  // The size has no usable number either, so bold, which comes after the next separator, is the
  // first property to take effect.
  EXPECT_FALSE(f.IsPresent(CharFormat::kPresent_Size));
  EXPECT_TRUE(f.IsBold());
}

// Removing the tag p must leave the class p alone, and removing a name that is absent must do
// nothing. The class p and the tag q are left for ClearStyles to free.
TEST_F(TextStyleSheetTest, RemoveAndClearFreeStyles) {
  ASSERT_TRUE(Parse("p{color:#000001} .p{color:#000002} q{color:#000003}"));
  mpSheet->RemoveStyle(TextStyleSheet::kSelector_Tag, "p", -1);
  EXPECT_EQ(Tag("p"), nullptr);
  ASSERT_NE(Class("p"), nullptr);
  EXPECT_EQ(Class("p")->mCharFormat.GetColor() & 0xFFFFFF, 2u);
  mpSheet->RemoveStyle(TextStyleSheet::kSelector_Tag, "absent", -1);
  mpSheet->ClearStyles();
  EXPECT_EQ(mpSheet->GetStyleTable().GetSize(), 0u);
}

TEST_F(TextStyleSheetTest, WideAndUtf8LookupsAgree) {
  ASSERT_TRUE(Parse("\xC3\xA9t\xC3\xA9{font-size:9}"));
  std::vector<Char32> name = Wide("\xC3\xA9t\xC3\xA9");
  // The length counts characters here, not bytes: the five UTF-8 bytes of the name decode to three
  // characters. Both lookups must reach the same style object.
  TextStyleSheet::Style* s = mpSheet->GetStyle(TextStyleSheet::kSelector_Tag, name.data(), SPInt(name.size()));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s, Tag("\xC3\xA9t\xC3\xA9"));
  EXPECT_EQ(s->mCharFormat.GetSize(), 180);
}

TEST_F(TextStyleSheetTest, ManyStylesGrowTheTable) {
  std::string css;
  // Each class gets a size of its own, from 1 for c0 to 200 for c199, so a lookup that lands on
  // the wrong style after the table has grown shows up as a wrong size.
  for (int i = 0; i < 200; ++i) css += ".c" + std::to_string(i) + "{font-size:" + std::to_string(i + 1) + "}";
  ASSERT_TRUE(Parse(css.c_str()));
  EXPECT_EQ(mpSheet->GetStyleTable().GetSize(), 200u);
  for (int i = 0; i < 200; ++i) {
    TextStyleSheet::Style* s = Class(("c" + std::to_string(i)).c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mCharFormat.GetSize(), (i + 1) * 20);
  }
}

// A leading dot is taken into the name token, and a comment counts as a space. A number takes in
// every dot, so -1.5.2 is one token that ParseDecimal would then reject. A hash ends at the first
// character that is not a hex digit, an open string runs to the end of the text, and a lone slash
// ends the tokens.
TEST(CssTokenizer, CutsTheDialectsTokens) {
  struct Case {
    const char* Text;
    std::vector<CssTokenType> Types;
  };
  const Case kCases[] = {
      {"a.b", {kCssToken_Name, kCssToken_Name}},
      {"a:hover", {kCssToken_Name, kCssToken_Colon, kCssToken_Name}},
      {"$x_-1 _y", {kCssToken_Name, kCssToken_Space, kCssToken_Name}},
      {"12px", {kCssToken_Number, kCssToken_Name}},
      {"-1.5.2", {kCssToken_Number}},
      {"#fFz", {kCssToken_Hash, kCssToken_Name}},
      {"\"a b\"c", {kCssToken_String, kCssToken_Name}},
      {"\"open", {kCssToken_String}},
      {"/**/ \t/* x", {kCssToken_Space, kCssToken_Space, kCssToken_Space}},
      {",{};:*@'(", {kCssToken_Comma, kCssToken_OpenBrace, kCssToken_CloseBrace, kCssToken_Semicolon,
                     kCssToken_Colon, kCssToken_Other, kCssToken_Other, kCssToken_Other, kCssToken_Other}},
      {"a / b", {kCssToken_Name, kCssToken_Space}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Text);
    std::vector<Char32> text = Wide(c.Text);
    CssTokenizer tokenizer(text.data(), text.size());
    std::vector<CssTokenType> types;
    // The bound turns a tokenizer that never reaches its end into a failed comparison instead of
    // an endless loop.
    for (int i = 0; i < 64; ++i) {
      const CssToken& t = tokenizer.NextToken();
      if (t.Type == kCssToken_End) break;
      types.push_back(t.Type);
    }
    EXPECT_EQ(types, c.Types);
    // Asking again after the end must give the end again.
    EXPECT_EQ(tokenizer.NextToken().Type, kCssToken_End);
  }
}

// A comma serves as a decimal point just as a dot does, and a sign alone reads as 0. Empty text, a
// second point, an exponent, a trailing space and digits outside ASCII are refused.
TEST(CssReaders, ParseDecimalReadsSignsAndFractions) {
  struct Case {
    const char* Text;
    bool Ok;
    float Value;
  };
  const Case kCases[] = {
      {"0.25", true, 0.25f}, {"1.05", true, 1.05f}, {"+3", true, 3.0f},   {"-2,5", true, -2.5f},
      {"7.", true, 7.0f},    {".5", true, 0.5f},    {"-", true, 0.0f},    {"", false, 0},
      {"1x", false, 0},      {"1.2.3", false, 0},   {"1 ", false, 0},     {"\xD9\xA3", false, 0},
      {"1e5", false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Text);
    std::vector<Char32> text = Wide(c.Text);
    // The 99 marks the output as untouched, since a refused text must leave the caller's value as
    // it was.
    float v = 99.0f;
    EXPECT_EQ(ParseDecimal(&v, text.data(), text.size()), c.Ok);
    EXPECT_FLOAT_EQ(v, c.Ok ? c.Value : 99.0f);
  }
  // 400 nines exceed the range of a float. The reader must still accept them and give a huge
  // value; the check passes for infinity as well as for a value held at the float maximum.
  std::vector<Char32> huge(400, '9');
  float v = 0;
  ASSERT_TRUE(ParseDecimal(&v, huge.data(), huge.size()));
  EXPECT_TRUE(v > 3.0e38f);
}

// The first differing letter decides, so bald against bold gives 'a' - 'o', or -14. If no letter
// differs, the result is the text length minus the keyword length: 6 - 4 = 2 for bolder, and -4
// for empty text. Only the given length is read, so the first three letters of Times equal tim.
TEST(CssReaders, CompareKeywordNoCaseNeedsTheWholeKeyword) {
  struct Case {
    const char* Text;
    UPInt Length;
    const char* Keyword;
    int Result;
  };
  const Case kCases[] = {
      {"BOLD", 4, "bold", 0},   {"bolder", 6, "bold", 2}, {"bol", 3, "bold", -1},
      {"x", 0, "bold", -4},     {"bald", 4, "bold", 'a' - 'o'}, {"Times", 3, "tim", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Text);
    std::vector<Char32> text = Wide(c.Text);
    EXPECT_EQ(CompareKeywordNoCase(text.data(), c.Keyword, c.Length), c.Result);
  }
}

}  // namespace
