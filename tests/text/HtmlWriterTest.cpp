/*
 * Writes documents as HTML and checks the result in three ways: against exact strings, against
 * what libxml2 reads from it, and by parsing it again and comparing the two documents. Documents
 * are either built from explicit formats or parsed from markup, and the fixture owns them. For the
 * round trip, HtmlGenerator makes random sources from a seed, ExpectSameDocuments compares what
 * the first and second parse gave, and WrittenChars tells which characters the HTML should
 * contain.
 */
#include "tests/text/HtmlTestSupport.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <random>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

class HtmlWriterTest : public HtmlDocumentTest {
 protected:
  // A document of one paragraph of text in the given formats.
  TextDocument* Build(const char* text, const CharFormat& cf, const ParaFormat& pf) {
    // NewDocument registers the document with the fixture, which releases it in TearDown.
    TextDocument* d = NewDocument();
    d->AppendText(text, -1, false, &cf, &pf);
    return d;
  }
};

// What libxml2's HTML parser makes of a text: the characters of all text
// nodes, and each element with its attributes, "name a=v b=w".
struct ReferenceReading {
  // The text runs across element borders without a mark, so the position of an element in it is
  // not recorded; elements stand in document order, parents before their children.
  std::string Text;
  std::vector<std::string> Elements;
};

void Walk(xmlNode* node, ReferenceReading* out) {
  // Siblings are followed in the loop and children by recursion, so the depth of the calls is that
  // of the markup. Nodes of other kinds, such as comments, are passed over.
  for (xmlNode* n = node; n; n = n->next) {
    if (n->type == XML_TEXT_NODE && n->content) {
      out->Text += reinterpret_cast<const char*>(n->content);
    } else if (n->type == XML_ELEMENT_NODE) {
      std::string e = reinterpret_cast<const char*>(n->name);
      for (xmlAttr* a = n->properties; a; a = a->next) {
        // libxml2 returns a newly allocated string here, or null for an attribute without a value,
        // which then reads as empty. The copy in e is made before the string is freed.
        xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
        e += std::string(" ") + reinterpret_cast<const char*>(a->name) + "=" + (v ? reinterpret_cast<char*>(v) : "");
        xmlFree(v);
      }
      out->Elements.push_back(e);
      Walk(n->children, out);
    }
  }
}

ReferenceReading ReadWithLibxml2(const std::string& html) {
  ReferenceReading r;
  // The encoding is stated because the written HTML names none. The options keep libxml2 quiet
  // about tags it does not know, such as TEXTFORMAT, and off the network.
  htmlDocPtr doc = htmlReadMemory(html.data(), int(html.size()), nullptr, "UTF-8",
                                  HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  EXPECT_NE(doc, nullptr);
  // EXPECT_NE does not leave the function, so the null case needs its own return.
  if (!doc) return r;
  // Walk copies everything into r, which therefore stays valid once the tree is freed.
  Walk(xmlDocGetRootElement(doc), &r);
  xmlFreeDoc(doc);
  return r;
}

// The document's characters as the writer writes them: without
// separators and end characters.
std::string WrittenChars(const TextDocument* d) {
  std::string out;
  for (UPInt i = 0; i < d->GetParagraphCount(); ++i) {
    const TextParagraph* p = d->GetParagraph(i);
    std::vector<Char32> chars;
    for (UPInt k = 0; k < p->GetStoredLength(); ++k) {
      const Char32 ch = p->GetText()[k];
      // A stored length can include the separator and the terminating 0, neither of which the
      // writer puts out as a character.
      if (ch != d->GetSeparator() && ch != 0) chars.push_back(ch);
    }
    out += Utf8Of(chars.data(), chars.size());
  }
  return out;
}

TEST_F(HtmlWriterTest, EmptyDocumentWritesNothing) {
  EXPECT_EQ(Html(NewDocument()), "");
  EXPECT_EQ(Html(Parse("")), "");
  String s = Parse("x", false)->GetHtml();
  EXPECT_STREQ(s.ToCStr(), Html(Parse("x", false)).c_str());
  // The string lives in the global heap, so it may outlast the document and does not count against
  // the fixture's heap.
  EXPECT_EQ(s.GetHeap(), Memory::GetGlobalHeap());
}

TEST_F(HtmlWriterTest, FontAttributesInTheirUnits) {
  CharFormat cf(mpHeap);
  cf.SetLetterSpacing(45);
  cf.SetSize(250);
  cf.SetColor(0xABC);
  cf.SetAlpha(0x8);
  cf.SetKerning(true);
  cf.SetFontName("Face");
  ParaFormat pf;
  pf.AllocTabStops(2);
  pf.SetTabStop(0, 40);
  pf.SetTabStop(1, 80);
  pf.SetPresence(ParaFormat::kPresent_TabStops, true);
  pf.SetIndent(-3);
  pf.SetBlockIndent(4);
  pf.SetLeftMargin(5);
  pf.SetRightMargin(6);
  pf.SetLeading(-7);
  pf.SetAlign(ParaFormat::kAlign_Justify);
  EXPECT_EQ(Html(Build("x", cf, pf)),
            "<TEXTFORMAT INDENT=\"-3\" BLOCKINDENT=\"4\" LEFTMARGIN=\"5\" RIGHTMARGIN=\"6\" LEADING=\"-7\" "
            "TABSTOPS=\"40,80\"><P ALIGN=\"JUSTIFY\"><FONT FACE=\"Face\" SIZE=\"12\" COLOR=\"#000ABC\" "
            "LETTERSPACING=\"2.000000\" ALPHA=\"#08\" KERNING=\"1\">x</FONT></P></TEXTFORMAT>");

  // Nothing else is specified here, so FACE, SIZE and COLOR are left out. KERNING="0" and
  // ALIGN="LEFT" are written all the same, and so is a TEXTFORMAT without attributes. The bullet
  // turns the P into an LI.
  CharFormat negative(mpHeap);
  negative.SetLetterSpacing(-39);
  ParaFormat bullet;
  bullet.SetBullet(true);
  EXPECT_EQ(Html(Build("y", negative, bullet)),
            "<TEXTFORMAT><LI ALIGN=\"LEFT\"><FONT LETTERSPACING=\"-1.000000\" KERNING=\"0\">y</FONT></LI>"
            "</TEXTFORMAT>");
}

// The FONT element of the default format of a text field.
#define DEFAULT_FONT "<FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" KERNING=\"0\">"
// These are macros rather than string objects so that the compiler joins them with the literals
// next to them.
#define OPEN_P "<TEXTFORMAT><P ALIGN=\"LEFT\">"
#define CLOSE_P "</P></TEXTFORMAT>"

TEST_F(HtmlWriterTest, ElementsOfChunks) {
  struct Case {
    const char* Html;
    const char* Written;
  };
  // The inputs are parsed as multiline over the formats of a text field, which is why even a bare
  // "x" gets a complete FONT element. A link containing a double quote is written between single
  // quotes, so it needs no entity and cannot spill into a second attribute.
  const Case kCases[] = {
      {"x", OPEN_P DEFAULT_FONT "x</FONT>" CLOSE_P},
      // Runs that differ only in bold share one FONT element.
      {"<FONT FACE=\"F\"><B>a</B>b</FONT>",
       OPEN_P "<FONT FACE=\"F\" SIZE=\"12\" COLOR=\"#000000\" KERNING=\"0\"><B>a</B>b</FONT>" CLOSE_P},
      {"<FONT FACE=\"F\">a</FONT>b",
       OPEN_P "<FONT FACE=\"F\" SIZE=\"12\" COLOR=\"#000000\" KERNING=\"0\">a</FONT>" DEFAULT_FONT "b</FONT>" CLOSE_P},
      {"<A HREF=\"u\"><I><U>a</U></I></A>", OPEN_P DEFAULT_FONT "<A HREF=\"u\"><I><U>a</U></I></A></FONT>" CLOSE_P},
      // A FONT element covers only formats that write the same attributes.
      {"a<FONT ALPHA=\"#FF\">b</FONT>",
       OPEN_P DEFAULT_FONT "a</FONT><FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" ALPHA=\"#FF\" "
       "KERNING=\"0\">b</FONT>" CLOSE_P},
      // A paragraph of its separator alone.
      {"a\n\nb", OPEN_P DEFAULT_FONT "a</FONT>" CLOSE_P OPEN_P DEFAULT_FONT "</FONT>" CLOSE_P OPEN_P DEFAULT_FONT
                 "b</FONT>" CLOSE_P},
      // Text ending with a separator: the empty last paragraph is not written.
      {"<P ALIGN=\"RIGHT\">a</P>", "<TEXTFORMAT><P ALIGN=\"RIGHT\">" DEFAULT_FONT "a</FONT>" CLOSE_P},
      {"&quot;&amp;&apos;&lt;&gt;&nbsp;\xC3\xA9", OPEN_P DEFAULT_FONT "&quot;&amp;&apos;&lt;&gt;&nbsp;\xC3\xA9</FONT>" CLOSE_P},
      // Attribute values escape what could open markup or end them early.
      {"<FONT FACE=\"a'b&lt;&gt;&amp;\"><A HREF='x\" onclick=\"y'>t</A></FONT>",
       OPEN_P "<FONT FACE=\"a'b&lt;&gt;&amp;\" SIZE=\"12\" COLOR=\"#000000\" KERNING=\"0\"><A HREF='x\" "
       "onclick=\"y'>t</A></FONT>" CLOSE_P},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Html);
    EXPECT_EQ(Html(Parse(c.Html)), c.Written);
  }
}

TEST_F(HtmlWriterTest, ImageChunksWriteAnImgElement) {
  HtmlImageTagList images(mpHeap);
  TextDocument* d = Parse(
      "<FONT FACE=\"F\">a<A HREF=\"u\"><IMG SRC='p&quot;.png' WIDTH=\"10\" HEIGHT=\"5\" VSPACE=\"-3\" "
      "HSPACE=\"2\" ID=\"i\" ALIGN=\"right\"></A>b</FONT>",
      false, nullptr, &images);
  // Text after the image goes on in the FONT element that was open before.
  EXPECT_EQ(Html(d), OPEN_P "<FONT FACE=\"F\" SIZE=\"12\" COLOR=\"#000000\" KERNING=\"0\">a<A HREF=\"u\"><IMG "
                     "SRC='p\".png' WIDTH=\"10\" HEIGHT=\"5\" VSPACE=\"-3\" HSPACE=\"2\" ID=\"i\" ALIGN=\"right\">"
                     "</A>b</FONT>" CLOSE_P);
  // The second parse needs an image list of its own, since the parser drops images when it gets
  // none. Writing its document again must change nothing, which also confirms that the measures
  // survive the way through twentieths.
  HtmlImageTagList again(mpHeap);
  EXPECT_EQ(Html(Parse(Html(d), false, nullptr, &again)), Html(d));
}

TEST_F(HtmlWriterTest, Libxml2ReadsTheSameCharactersAndAttributes) {
  // The last but one name holds both kinds of quote, so neither delimiter alone can carry it
  // unescaped.
  const char* const kFaces[] = {"Arial", "a\"b", "x<y>&z", "q'uote", "both\"'", "\xC2\xA0nbsp"};
  for (const char* face : kFaces) {
    SCOPED_TRACE(face);
    CharFormat cf(mpHeap);
    cf.SetFontName(face);
    cf.SetUrl("http://h/?a=1&b=\"2\"");
    ParaFormat pf;
    TextDocument* d = Build("& < > \" ' \xC2\xA0 \xC3\xA9\xE4\xB8\xAD", cf, pf);
    const std::string html = Html(d);
    ReferenceReading r = ReadWithLibxml2(html);
    EXPECT_EQ(r.Text, WrittenChars(d));
    // libxml2 adds the html and body elements itself and reports names in lower case. Each element
    // here encloses the next, so the order shows the nesting: FONT outside, A inside. Kerning was
    // never set and still appears as 0.
    const std::vector<std::string> expected = {
        "html", "body", "textformat", "p align=LEFT", std::string("font face=") + face + " kerning=0",
        "a href=http://h/?a=1&b=\"2\""};
    EXPECT_EQ(r.Elements, expected);
  }
}

// Random documents in the writer's own dialect: paragraphs with every
// paragraph attribute, nested FONT, A, B, I and U elements, and text with
// the characters that need entities.
class HtmlGenerator {
 public:
  // The same seed repeats the same document within one build. Another standard library may give a
  // different one, because the standard leaves the algorithm of uniform_int_distribution open.
  explicit HtmlGenerator(UInt32 seed) : mRng(seed) {}

  std::string Document() {
    std::string out;
    const int paragraphs = Pick(1, 4);
    for (int i = 0; i < paragraphs; ++i) {
      out += "<TEXTFORMAT";
      if (Chance()) out += " INDENT=\"" + std::to_string(Pick(-20, 20)) + "\"";
      if (Chance()) out += " BLOCKINDENT=\"" + std::to_string(Pick(0, 50)) + "\"";
      if (Chance()) out += " LEFTMARGIN=\"" + std::to_string(Pick(0, 50)) + "\"";
      if (Chance()) out += " RIGHTMARGIN=\"" + std::to_string(Pick(0, 50)) + "\"";
      if (Chance()) out += " LEADING=\"" + std::to_string(Pick(-5, 10)) + "\"";
      // The two ranges do not overlap, so the stops always ascend.
      if (Chance()) out += " TABSTOPS=\"" + std::to_string(Pick(0, 99)) + "," + std::to_string(Pick(100, 200)) + "\"";
      static const char* const kAlign[] = {"LEFT", "RIGHT", "CENTER", "JUSTIFY"};
      // About one paragraph in five is a list item, which gets no ALIGN.
      const bool item = Pick(0, 4) == 0;
      out += item ? "><LI>" : std::string("><P ALIGN=\"") + kAlign[Pick(0, 3)] + "\">";
      out += Content(0);
      out += item ? "</LI></TEXTFORMAT>" : "</P></TEXTFORMAT>";
    }
    return out;
  }

 private:
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(mRng); }
  // True in about one of three cases.
  bool Chance() { return Pick(0, 2) == 0; }

  std::string Content(int depth) {
    std::string out;
    const int items = Pick(1, 3);
    for (int i = 0; i < items; ++i) {
      // From depth 3 on only text is chosen. This ends the recursion and limits the nesting to
      // three elements inside a paragraph.
      const int kind = depth < 3 ? Pick(0, 5) : 0;
      switch (kind) {
        case 0: out += Text(true); break;
        case 1: out += Font() + Content(depth + 1) + "</FONT>"; break;
        case 2: out += "<A HREF='" + Text(false) + "'>" + Content(depth + 1) + "</A>"; break;
        case 3: out += "<B>" + Content(depth + 1) + "</B>"; break;
        case 4: out += "<I>" + Content(depth + 1) + "</I>"; break;
        default: out += "<U>" + Content(depth + 1) + "</U>"; break;
      }
    }
    return out;
  }

  std::string Font() {
    static const char* const kFaces[] = {"Arial", "Times New Roman", "a&quot;b", "x&lt;y&amp;z", "_sans"};
    // The longest text is "#FFFFFF", seven characters and the terminator.
    char hex[16];
    std::string out = "<FONT";
    if (Chance()) out += std::string(" FACE='") + kFaces[Pick(0, 4)] + "'";
    // Sizes and, below, letter spacing are whole pixels on purpose of the round trip: the writer
    // cuts fractions, so a spacing of 2.25 would come back as 2 and the documents would differ.
    if (Chance()) out += " SIZE=\"" + std::to_string(Pick(1, 72)) + "\"";
    if (Chance()) {
      std::snprintf(hex, sizeof hex, "#%06X", unsigned(Pick(0, 0xFFFFFF)));
      out += std::string(" COLOR=\"") + hex + "\"";
    }
    if (Chance()) {
      std::snprintf(hex, sizeof hex, "#%02X", unsigned(Pick(0, 0xFF)));
      out += std::string(" ALPHA=\"") + hex + "\"";
    }
    if (Chance()) out += " LETTERSPACING=\"" + std::to_string(Pick(-5, 10)) + "\"";
    if (Chance()) out += " KERNING=\"" + std::to_string(Pick(0, 1)) + "\"";
    return out + ">";
  }

  // A text, or an attribute value between single quotes (no single quote).
  std::string Text(bool withSingleQuotes) {
    static const char* const kPieces[] = {"a",      "Z",      " ",      "\xC3\xA9", "\xE4\xB8\xAD", "&amp;",
                                          "&lt;",   "&gt;",   "&quot;", "&apos;",   "&nbsp;",       "'",
                                          "&#x4E2D;", "&#233;", "\t",   "\xC2\xA0"};
    std::string out;
    const int n = Pick(1, 6);
    for (int i = 0; i < n; ++i) {
      // The upper bound has to follow the number of pieces, 16 here.
      const char* piece = kPieces[Pick(0, 15)];
      // The HREF is delimited by single quotes. A plain one would end the value early, and the
      // reference to it is replaced as well, so no link contains the delimiter in either form.
      if (!withSingleQuotes && (std::strcmp(piece, "'") == 0 || std::strcmp(piece, "&apos;") == 0)) piece = "b";
      out += piece;
    }
    return out;
  }

  std::mt19937 mRng;
};

std::string Describe(const CharFormat& f) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "presence %04X style %02X color %08X size %u spacing %d ", unsigned(f.GetPresence()),
                unsigned(f.GetStyle()), unsigned(f.GetColor()), unsigned(f.GetSize()), int(f.GetLetterSpacing()));
  // The std::string in the middle makes the additions string concatenation; buf and a literal
  // alone could not be added.
  return buf + std::string("face [") + f.GetFontName().ToCStr() + "] url [" + f.GetUrl().ToCStr() + "]";
}

// The same paragraphs, paragraph formats, characters and formats of the
// characters written.
void ExpectSameDocuments(const TextDocument* a, const TextDocument* b) {
  // ASSERT macros leave only this function, and they require it to return void. The caller has to
  // check for failure itself. Equal counts are needed before the loop may index both documents.
  ASSERT_EQ(a->GetParagraphCount(), b->GetParagraphCount());
  for (UPInt i = 0; i < a->GetParagraphCount(); ++i) {
    SCOPED_TRACE(i);
    const TextParagraph* pa = a->GetParagraph(i);
    const TextParagraph* pb = b->GetParagraph(i);
    // The stored text is compared with its separators and end characters, so a paragraph break
    // that was lost or added shows here. It also ensures that offset k exists in both paragraphs
    // below.
    ASSERT_EQ(Utf8Of(pa->GetText(), pa->GetStoredLength()), Utf8Of(pb->GetText(), pb->GetStoredLength()));
    EXPECT_TRUE(ParaFormat::Equals(*pa->GetParaFormat(), *pb->GetParaFormat()));
    for (UPInt k = 0; k < pa->GetStoredLength(); ++k) {
      // The writer writes neither separators nor end characters, nor so
      // their formats (made from the last open element's format).
      const Char32 ch = pa->GetText()[k];
      if (ch == a->GetSeparator() || ch == 0) continue;
      const CharFormat* fa = pa->GetCharFormatAt(k);
      const CharFormat* fb = pb->GetCharFormatAt(k);
      // A format missing on one side alone stops the comparison; missing on both sides counts as
      // equal and is not dereferenced.
      ASSERT_EQ(fa == nullptr, fb == nullptr) << "offset " << k;
      if (fa) {
        ASSERT_TRUE(CharFormat::Equals(*fa, *fb)) << "offset " << k << "\n" << Describe(*fa) << "\n" << Describe(*fb);
      }
    }
  }
  // The defaults are part of the result because the parser derives them from the elements left
  // open, and after a complete document they must agree too.
  EXPECT_TRUE(CharFormat::Equals(*a->GetDefaultCharFormat(), *b->GetDefaultCharFormat()));
  EXPECT_TRUE(ParaFormat::Equals(*a->GetDefaultParaFormat(), *b->GetDefaultParaFormat()));
}

TEST_F(HtmlWriterTest, ParsingWhatWasWrittenGivesTheSameDocument) {
  // Each round adds two documents, all of which stay alive until TearDown.
  for (UInt32 seed = 1; seed <= 300; ++seed) {
    HtmlGenerator generator(seed);
    const std::string source = generator.Document();
    SCOPED_TRACE(source);
    // Over the document's own defaults, which specify nothing: the
    // defaults of a text field specify kerning off, which a written
    // KERNING="0" reads back as unspecified.
    TextDocument* first = Parse(source, true, nullptr, nullptr, false, false);
    const std::string written = Html(first);
    TextDocument* second = Parse(written, true, nullptr, nullptr, false, false);
    SCOPED_TRACE(written);
    ExpectSameDocuments(first, second);
    // Beyond equal documents, the writer must have reached a fixed text: writing the second
    // document gives the same HTML, character for character.
    EXPECT_EQ(Html(second), written);
    // A reader independent of this parser has to find the same characters; otherwise an error made
    // alike in writing and parsing would cancel out unnoticed.
    EXPECT_EQ(ReadWithLibxml2(written).Text, WrittenChars(first));
    // Stops at the first failing seed, whose source and written HTML are then in the trace,
    // instead of reporting later ones as well.
    if (HasFailure()) return;
  }
}

}  // namespace
