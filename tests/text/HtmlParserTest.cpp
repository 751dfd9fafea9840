/*
 * Parses short HTML texts into documents and checks the text, paragraph breaks and formats that
 * come out. Tests go through the fixture's Parse, which makes a document in the fixture's heap and
 * runs HtmlParser::ParseUtf8 on it; the last test calls ParseUtf8 itself to see its result.
 * Formats are then read back by character position, and such a position also counts the line end
 * of each earlier paragraph. They are references into the document, valid because the fixture
 * holds its documents until TearDown. Font and image measures are written in pixels and stored in
 * twentieths, so 12 becomes 240.
 */
#include "tests/text/HtmlTestSupport.h"

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

// Expected lists such as (Lines{"x\n", "y"}) stand in parentheses inside the EXPECT macros,
// because the preprocessor would otherwise split the arguments at the commas between the braces.
typedef std::vector<std::string> Lines;

class HtmlParserTest : public HtmlDocumentTest {};

TEST_F(HtmlParserTest, CharacterReferencesInText) {
  // A reference counts only with its semicolon and valid digits, so "&amp" and "&#6x;" stay as
  // written, while character 0 becomes U+FFFD. The decoded "<B>" is plain text and opens no
  // element.
  TextDocument* d = Parse("&AMP;|&amp|&#65;&#x41;&#X41;|&#6x;|&#0;|&lt;B&gt;", false);
  EXPECT_EQ(Text(d), "&|&amp|AAA|&#6x;|\xEF\xBF\xBD|<B>");
  EXPECT_EQ(d->GetParagraphCount(), 1u);
}

TEST_F(HtmlParserTest, ParagraphsEndWithLineEndsOnlyWhenMultiline) {
  const char* html = "<P>one</P><P ALIGN=\"CENTER\"><B>two</B></P>";
  TextDocument* multi = Parse(html, true);
  // "one" and its line end fill positions 0 to 3 and "two" fills 4 to 7, so position 8 lies in the
  // empty last paragraph.
  EXPECT_EQ(Paragraphs(multi), (Lines{"one\n", "two\n", ""}));
  EXPECT_EQ(ParaAt(multi, 4).GetAlign(), ParaFormat::kAlign_Center);
  EXPECT_NE(ParaAt(multi, 0).GetAlign(), ParaFormat::kAlign_Center);
  // The empty last paragraph carries the format of the last text.
  EXPECT_TRUE(CharAt(multi, 8).IsBold());

  TextDocument* single = Parse(html, false);
  EXPECT_EQ(Paragraphs(single), (Lines{"onetwo"}));
  // Position 3 is the "t" of "two". Without multiline both P elements share one paragraph, and the
  // CENTER of the second does not reach it.
  EXPECT_NE(ParaAt(single, 3).GetAlign(), ParaFormat::kAlign_Center);
}

TEST_F(HtmlParserTest, LineBreakTags) {
  struct Case {
    const char* Html;
    Lines Multiline;
    Lines Single;
  };
  // Without multiline the break tags and LI add no line end, but a line feed in the text itself
  // still splits the paragraph. TAB gives a tab character in both modes.
  const Case kCases[] = {
      {"a<BR>b", {"a\n", "b"}, {"ab"}},
      {"a<br/>b", {"a\n", "b"}, {"ab"}},
      {"a<BR />b", {"a\n", "b"}, {"ab"}},
      {"a<SBR>b", {"a\n", "b"}, {"ab"}},
      {"a<TAB>b", {"a\tb"}, {"a\tb"}},
      {"a\nb", {"a\n", "b"}, {"a\n", "b"}},
      {"<LI>x</LI><LI>y</LI>", {"x\n", "y\n", ""}, {"xy"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Html);
    EXPECT_EQ(Paragraphs(Parse(c.Html, true)), c.Multiline);
    EXPECT_EQ(Paragraphs(Parse(c.Html, false)), c.Single);
  }
}

TEST_F(HtmlParserTest, ListItemsGetBullets) {
  TextDocument* d = Parse("<LI>x</LI><P>y</P>");
  // "x" and its line end take positions 0 and 1, so position 2 is the "y" of the P, to which the
  // bullet must not carry over.
  EXPECT_TRUE(ParaAt(d, 0).IsPresent(ParaFormat::kPresent_Bullet));
  EXPECT_TRUE(ParaAt(d, 0).IsBullet());
  EXPECT_FALSE(ParaAt(d, 2).IsBullet());
}

TEST_F(HtmlParserTest, FontAttributes) {
  enum Field { kSize, kLetterSpacing, kColor, kAlpha, kKerning };
  struct Case {
    const char* Html;
    Field Of;
    bool Present;
    SInt64 Value;
  };
  // Sizes are pixels times 20: "+2" gives (12 + 2) * 20 = 280, and nested signs add up, (20 + 1 +
  // 1) * 20 = 440. 3276 still fits 16 bits as 65520, while 5000 would be 100000 and is held at
  // 0xFFFF. A malformed size, or one that falls below zero as 12 - 13 does, leaves 240. Colors
  // keep the last six hex digits and are not widened from three, so "#F00" is 0x000F00.
  // LETTERSPACING takes a comma as decimal point, and its bounds are those of a signed 16-bit
  // value.
  const Case kCases[] = {
      // A signed size is relative to the enclosing one (12 px in the base).
      {"<FONT SIZE=\"+2\">x", kSize, true, 280},
      {"<FONT SIZE=\"12\">x", kSize, true, 240},
      {"<FONT SIZE=\"-2\">x", kSize, true, 200},
      {"<FONT SIZE=\"20\"><FONT SIZE=\"+1\"><FONT SIZE=\"+1\">x", kSize, true, 440},
      {"<FONT SIZE=\"-13\">x", kSize, true, 240},
      {"<FONT SIZE=\"+9999\">x", kSize, true, 0xFFFF},
      {"<FONT SIZE=\"5000\">x", kSize, true, 0xFFFF},
      {"<FONT SIZE=\"3276\">x", kSize, true, 65520},
      {"<FONT SIZE=\"+\">x", kSize, true, 240},
      {"<FONT SIZE=\"\">x", kSize, true, 240},
      {"<FONT SIZE=\"1 2\">x", kSize, true, 240},
      {"<FONT LETTERSPACING=\"2.5\">x", kLetterSpacing, true, 50},
      {"<FONT LETTERSPACING=\"-1\">x", kLetterSpacing, true, -20},
      {"<FONT LETTERSPACING=\"1,5\">x", kLetterSpacing, true, 30},
      {"<FONT LETTERSPACING=\"9999\">x", kLetterSpacing, true, 32767},
      {"<FONT LETTERSPACING=\"-9999\">x", kLetterSpacing, true, -32768},
      {"<FONT LETTERSPACING=\"2px\">x", kLetterSpacing, false, 0},
      {"<FONT COLOR=\"#FF8000\">x", kColor, true, 0xFFFF8000},
      {"<FONT COLOR=\"#F00\">x", kColor, true, 0xFF000F00},
      {"<FONT COLOR=\"#123456789\">x", kColor, true, 0xFF456789},
      {"<FONT COLOR=\"red\">x", kColor, true, 0xFF000000},
      {"<FONT COLOR=\"#\">x", kColor, true, 0xFF000000},
      {"<FONT ALPHA=\"#80\">x", kAlpha, true, 0x80},
      {"<FONT COLOR=\"#FF0000\" ALPHA=\"#180\">x", kColor, true, 0x80FF0000},
      {"<FONT KERNING=\"1\">x", kKerning, true, 1},
      {"<FONT KERNING=\"1\"><FONT KERNING=\"0\">x", kKerning, false, 0},
      {"<FONT KERNING=\"1\"><FONT KERNING=\"-1\">x", kKerning, true, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Html);
    // The format belongs to the new document, which the fixture keeps, so the reference outlives
    // the Parse call.
    const CharFormat& f = CharAt(Parse(c.Html, false), 0);
    switch (c.Of) {
      case kSize:
        EXPECT_EQ(f.IsPresent(CharFormat::kPresent_Size), c.Present);
        if (c.Present) {
          // The value is compared only where the attribute is expected to be present; "2px" shows
          // that a malformed LETTERSPACING leaves the field unspecified.
          EXPECT_EQ(f.GetSize(), c.Value);
        }
        break;
      case kLetterSpacing:
        EXPECT_EQ(f.IsPresent(CharFormat::kPresent_LetterSpacing), c.Present);
        if (c.Present) {
          EXPECT_EQ(f.GetLetterSpacing(), c.Value);
        }
        break;
      case kColor:
        EXPECT_EQ(f.IsPresent(CharFormat::kPresent_Color), c.Present);
        // The whole 32 bits are compared, since ALPHA replaces the top byte of the color: "#180"
        // keeps its low byte 0x80 and turns FF0000 into 0x80FF0000.
        EXPECT_EQ(f.GetColor(), UInt32(c.Value));
        break;
      case kAlpha:
        EXPECT_EQ(f.IsPresent(CharFormat::kPresent_Alpha), c.Present);
        EXPECT_EQ(f.GetAlpha(), c.Value);
        break;
      case kKerning:
        EXPECT_EQ(f.IsPresent(CharFormat::kPresent_Kerning), c.Present);
        // KERNING="0" inside KERNING="1" takes the presence away again instead of storing an
        // explicit "off", whereas "-1" leaves kerning present and on.
        EXPECT_EQ(f.IsKerning(), c.Value != 0);
        break;
    }
  }
}

TEST_F(HtmlParserTest, FaceKeepsAListAsWritten) {
  // The value is delimited by single quotes, so the decoded &quot; characters become part of the
  // name. A list with a comma must not be marked as a single font name.
  const CharFormat& f = CharAt(Parse("<FONT FACE='Arial, &quot;Sans&quot;'>x", false), 0);
  EXPECT_STREQ(f.GetFontName().ToCStr(), "Arial, \"Sans\"");
  EXPECT_FALSE(f.IsPresent(CharFormat::kPresent_SingleFontName));
}

TEST_F(HtmlParserTest, TextFormatAttributes) {
  TextDocument* d = Parse(
      "<TEXTFORMAT INDENT=\"-5\" BLOCKINDENT=\"3\" LEFTMARGIN=\"-1\" RIGHTMARGIN=\"99999\" LEADING=\"70000\">"
      "<P>x</P></TEXTFORMAT>");
  // These values are stored as written, without the factor of 20 used for fonts. INDENT may be
  // negative; a negative LEFTMARGIN is dropped and leaves the field unspecified, while values that
  // are too large are held at the top of their range: 0xFFFF for RIGHTMARGIN, 32767 for LEADING.
  const ParaFormat& p = ParaAt(d, 0);
  EXPECT_EQ(p.GetIndent(), -5);
  EXPECT_EQ(p.GetBlockIndent(), 3);
  EXPECT_FALSE(p.IsPresent(ParaFormat::kPresent_LeftMargin));
  EXPECT_EQ(p.GetRightMargin(), 0xFFFF);
  EXPECT_EQ(p.GetLeading(), 32767);
}

// A list read up to a character that has no place in it keeps what came
// before; no value makes the loop spin.
TEST_F(HtmlParserTest, TabStops) {
  struct Case {
    const char* Value;
    std::vector<UInt32> Stops;  // empty: not specified
  };
  // A comma always announces another stop, and a missing number counts as 0, so "10,," gives 10,
  // 0, 0 and an empty value gives a single 0. In "[10,20x]" the 20 is complete before the "x" ends
  // the list.
  const Case kCases[] = {
      {"[10, 20, 30]", {10, 20, 30}},
      {" [10 ,20 ] ", {10, 20}},
      {"40,80", {40, 80}},
      {"[10 20]", {10}},
      {"10,,", {10, 0, 0}},
      {"", {0}},
      {"[10,x,30]", {10}},
      {"[10,20x]", {10, 20}},
      {"[[10]", {}},
      {"x", {}},
      {"-5", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Value);
    const std::string html = std::string("<TEXTFORMAT TABSTOPS=\"") + c.Value + "\"><P>x</P></TEXTFORMAT>";
    const ParaFormat& p = ParaAt(Parse(html), 0);
    UInt32 count = 0;
    const UInt32* stops = p.GetTabStops(&count);
    EXPECT_EQ(p.IsPresent(ParaFormat::kPresent_TabStops), !c.Stops.empty());
    // For an unspecified list the count must be 0, which makes the range empty.
    EXPECT_EQ(std::vector<UInt32>(stops, stops + count), c.Stops);
  }
}

TEST_F(HtmlParserTest, MalformedInputEndsTheParseKeepingEarlierText) {
  struct Case {
    const char* Html;
    const char* Text;
  };
  // The B cases fail on the space: an end tag takes nothing after its name, and B reads no
  // attributes, so skipping "x =" falls under the stricter rules that the tokenizer tests show.
  const Case kCases[] = {
      {"ab<FONT SIZE=12>cd", "ab"},
      {"ab<FONT SIZE=\"12>cd", "ab"},
      {"ab</B x>cd", "ab"},
      {"ab</B", "ab"},
      {"ab<B x =\"1\">cd", "ab"},
      {"ab<!-- cd", "ab"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Html);
    TextDocument* d = Parse(c.Html, false);
    EXPECT_EQ(Text(d), c.Text);
    // The last paragraph must be finished even when the parse stops early.
    EXPECT_TRUE(d->GetLastParagraph()->HasEndChar());
  }
}

TEST_F(HtmlParserTest, EndTagsCloseOnlyWhatTheyName) {
  TextDocument* d = Parse("<B>x</I>y</B>z</B>w", false);
  EXPECT_EQ(Text(d), "xyzw");
  EXPECT_TRUE(CharAt(d, 1).IsBold());
  EXPECT_FALSE(CharAt(d, 2).IsBold());
  EXPECT_FALSE(CharAt(d, 3).IsBold());

  // The end tag of P closes the B left open inside it.
  TextDocument* p = Parse("<P><B>x</P>y");
  EXPECT_EQ(Paragraphs(p), (Lines{"x\n", "y"}));
  EXPECT_FALSE(CharAt(p, 2).IsBold());
}

TEST_F(HtmlParserTest, OpenElementsBecomeTheDefaults) {
  // Elements still open at the end of the input pass their format on to the document, so text
  // added later would continue in it. A closed element leaves no trace there.
  TextDocument* d = Parse("x<B><I>y", false);
  EXPECT_TRUE(d->GetDefaultCharFormat()->IsBold());
  EXPECT_TRUE(d->GetDefaultCharFormat()->IsItalic());
  TextDocument* closed = Parse("x<B>y</B>", false);
  EXPECT_FALSE(closed->GetDefaultCharFormat()->IsBold());
}

TEST_F(HtmlParserTest, StyleSheetStylesTagsAndClasses) {
  TextStyleSheet* styles = Styles(
      "p{color:#00FF00} .big{font-size:30} a{text-decoration:underline} a:link{color:#0000FF}"
      "hide{display:none} blk{display:block}");
  // Tag styles are found by the name as written: P is not p.
  TextDocument* d = Parse("<p>x</p><p CLASS=\"big\">y</p><SPAN class=\"big\">z</SPAN><P>w</P>", true, styles);
  EXPECT_EQ(Paragraphs(d), (Lines{"x\n", "y\n", "zw\n", ""}));
  // The mask drops the alpha byte, as the rules set only the red, green and blue parts.
  EXPECT_EQ(CharAt(d, 0).GetColor() & 0xFFFFFF, 0x00FF00u);
  // The tag style and the class style combine: "y" takes the color from p and the size 30 * 20 =
  // 600 from .big.
  EXPECT_EQ(CharAt(d, 2).GetSize(), 600);
  EXPECT_EQ(CharAt(d, 2).GetColor() & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(CharAt(d, 4).GetSize(), 600);
  EXPECT_EQ(CharAt(d, 4).GetColor() & 0xFFFFFF, 0u);
  EXPECT_EQ(CharAt(d, 5).GetColor() & 0xFFFFFF, 0u);

  // Unlike P, an upper-case A does find the style of "a". The a:link style needs an HREF, so the
  // second element is underlined but keeps the base color.
  TextDocument* links = Parse("<A HREF=\"u\">l</A><A>m</A>", false, styles);
  EXPECT_TRUE(CharAt(links, 0).IsUnderline());
  EXPECT_EQ(CharAt(links, 0).GetColor() & 0xFFFFFF, 0x0000FFu);
  EXPECT_STREQ(CharAt(links, 0).GetUrl().ToCStr(), "u");
  EXPECT_TRUE(CharAt(links, 1).IsUnderline());
  EXPECT_EQ(CharAt(links, 1).GetColor() & 0xFFFFFF, 0u);
  EXPECT_FALSE(CharAt(links, 1).HasLink());
  EXPECT_TRUE(links->GetFlags() & TextDocument::kFlag_HasLinks);

  // Unlisted tags mean only what the style sheet says.
  EXPECT_EQ(Paragraphs(Parse("a<hide>secret</hide>b", true, styles)), (Lines{"a\n", "b"}));
  EXPECT_EQ(Paragraphs(Parse("a<hide>secret</hide>b", false, styles)), (Lines{"ab"}));
  // A block adds its line end after its content, not before it: "a" and "x" share a paragraph.
  EXPECT_EQ(Paragraphs(Parse("a<blk>x</blk>b", true, styles)), (Lines{"ax\n", "b"}));
  EXPECT_EQ(Paragraphs(Parse("a<other>x</other>b", true, styles)), (Lines{"axb"}));
}

TEST_F(HtmlParserTest, ImagesCarryTheirDescriptorAndTheLinkOnly) {
  // The list allocates from the fixture's heap; as a local it is gone before TearDown expects that
  // heap to be empty.
  HtmlImageTagList images(mpHeap);
  TextDocument* d = Parse(
      "t<A HREF=\"u\"><FONT COLOR=\"#FF0000\"><IMG SRC=\"pic.png\" WIDTH=\"10\" HEIGHT=\"5\" HSPACE=\"2\" "
      "VSPACE=\"-3\" ALIGN=\"left\" ID=\"i1\"></FONT></A>",
      false, nullptr, &images);
  // The image occupies one character position, which reads as a space.
  EXPECT_EQ(Text(d), "t ");
  const CharFormat& f = CharAt(d, 1);
  ASSERT_NE(f.GetImage(), nullptr);
  const HtmlImageDesc& image = *f.GetImage();
  EXPECT_STREQ(image.mSrc.ToCStr(), "pic.png");
  EXPECT_STREQ(image.mId.ToCStr(), "i1");
  EXPECT_EQ(image.mWidth, 200.0f);
  EXPECT_EQ(image.mHeight, 100.0f);
  EXPECT_EQ(image.mHSpace, 40);
  EXPECT_EQ(image.mVSpace, -60);
  EXPECT_EQ(image.mAlign, HtmlImageDesc::kAlign_Left);
  EXPECT_STREQ(f.GetUrl().ToCStr(), "u");
  // The enclosing FONT's red is not taken over; of the surrounding formats just the link reaches
  // the image.
  EXPECT_EQ(f.GetColor() & 0xFFFFFF, 0u);
  ASSERT_EQ(images.GetCount(), 1u);
  // The list entry and the character format point to the same descriptor, not to two copies.
  EXPECT_EQ(images[0].pImageDesc, &image);
  EXPECT_EQ(images[0].ParagraphId, d->GetParagraph(0)->GetId());
  EXPECT_EQ(images[0].Width, 200);
  // The document's default format states that there is no image.
  EXPECT_EQ(d->GetDefaultCharFormat()->GetImage(), nullptr);

  // Without a list to receive it, the image is dropped and leaves no character behind.
  EXPECT_EQ(Text(Parse("t<IMG SRC=\"pic.png\">", false)), "t");
}

TEST_F(HtmlParserTest, CondensedLoneSpacesAtParagraphStartsGo) {
  // Only a text that consists of one space and opens a paragraph disappears; the one inside B
  // follows "a" and stays.
  EXPECT_EQ(Paragraphs(Parse("<P> </P><P>a<B> </B>b</P>", true, nullptr, nullptr, true)),
            (Lines{"\n", "a b\n", ""}));
  EXPECT_EQ(Paragraphs(Parse("<P> </P>", true, nullptr, nullptr, false)), (Lines{" \n", ""}));
}

TEST_F(HtmlParserTest, EmptyTextOnlyEndsTheDocument) {
  TextDocument* d = NewDocument();
  // Even an empty input must leave one finished paragraph, although the result is 0.
  EXPECT_EQ(HtmlParser::ParseUtf8(d, "", 0, nullptr, true, false, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(d->GetParagraphCount(), 1u);
  EXPECT_TRUE(d->GetParagraph(0)->HasEndChar());
  // A tag without any text already counts as parsed input and gives 1.
  EXPECT_EQ(HtmlParser::ParseUtf8(d, "<B>", 3, nullptr, true, false, nullptr, nullptr, nullptr), 1);
}

}  // namespace
