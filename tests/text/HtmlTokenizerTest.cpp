/*
 * Runs HtmlTokenizer over UTF-8 texts and compares the token sequence, written out as a string,
 * with an expected one. Wide turns the input into the wide characters the tokenizer reads, and
 * Trace drives it through NextToken, reading each token's name, text or attributes before asking
 * for the next. The cases cover character references, tags, comments, attributes that are read or
 * skipped, and condensed white space. Errors show as a trailing "ERROR", while a regular end adds
 * nothing to the trace.
 */
#include "kernel/String.h"
#include "kernel/Utf8.h"
#include "text/HtmlTokenizer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;
using namespace std::string_literals;

namespace {

std::vector<Char32> Wide(const char* utf8, UPInt size) {
  // A UTF-8 character takes at least one byte, so a buffer of size + 1 elements is large enough;
  // the result is then cut to the decoded count. The size is passed along, so a NUL inside the
  // text survives.
  std::vector<Char32> w(size + 1);
  w.resize(Utf8::DecodeToWide(w.data(), utf8, SPInt(size)));
  return w;
}

std::string Utf8Of(const Char32* text, UPInt length) {
  String s;
  s.AppendWide(text, SPInt(length));
  return std::string(s.ToCStr(), s.GetSize());
}

// Every token of a text, attributes read as a parser reads them: "<name
// a=[v]>" for a start tag (the ">" closes the trace of its attributes),
// "[text]", "</name>", "/>", "ERROR".
std::string Trace(const std::string& html, bool condenseWhite = false, bool readAttributes = true) {
  std::vector<Char32> text = Wide(html.data(), html.size());
  HtmlTokenizer t(Memory::GetGlobalHeap(), text.data(), text.size(), condenseWhite);
  std::string out;
  const Char32* p;
  UPInt n;
  // The guard turns a tokenizer that makes no progress into a test failure instead of an endless
  // loop. A text needing 1000 tokens or more would hit it too.
  for (int guard = 0; guard < 1000; ++guard) {
    switch (t.NextToken()) {
      case HtmlTokenizer::kState_StartTag:
        EXPECT_TRUE(t.ReadTagName(&p, &n));
        out += "<" + Utf8Of(p, n);
        while (readAttributes && t.ReadAttributeName(&p, &n)) {
          out += " " + Utf8Of(p, n) + "=";
          // A value that cannot be read leaves "x=" without brackets, and the error comes with the
          // next token, as in "<p x=>ERROR".
          if (!t.ReadAttributeValue(&p, &n)) break;
          out += "[" + Utf8Of(p, n) + "]";
        }
        out += ">";
        break;
      case HtmlTokenizer::kState_Text:
        EXPECT_TRUE(t.ReadText(&p, &n));
        out += "[" + Utf8Of(p, n) + "]";
        break;
      case HtmlTokenizer::kState_EndTag:
        // The name is taken before FinishEndTag checks for the closing ">", so "</b x>" still
        // traces its name but not the bracket.
        t.ReadName(&p, &n);
        out += "</" + Utf8Of(p, n) + (t.FinishEndTag() ? ">" : "");
        break;
      case HtmlTokenizer::kState_EmptyEnd:
        out += "/>";
        break;
      case HtmlTokenizer::kState_Error:
        // Error and end are final: another call must report the same state again.
        EXPECT_EQ(t.NextToken(), UInt32(HtmlTokenizer::kState_Error));
        return out + "ERROR";
      case HtmlTokenizer::kState_End:
        EXPECT_EQ(t.NextToken(), UInt32(HtmlTokenizer::kState_End));
        return out;
      default:
        ADD_FAILURE() << "unexpected token";
        return out;
    }
  }
  ADD_FAILURE() << "no end";
  return out;
}

// The decoded text of one run (the whole input is text).
std::string DecodeText(const char* html) { return Trace(html); }

struct EntityCase {
  const char* Input;
  const char* Expected;
};

// The included file supplies the initializers, so its entries must follow the two fields of
// EntityCase.
const EntityCase kHtml5EntityCases[] = {
#include "tests/text/HtmlEntityCases.inc"
};

TEST(HtmlTokenizer, CharacterReferencesDecodeAsHtml5Does) {
  for (const EntityCase& c : kHtml5EntityCases) {
    SCOPED_TRACE(c.Input);
    // The single pair of brackets also proves that the whole input came out as one text token.
    EXPECT_EQ(DecodeText(c.Input), "[" + std::string(c.Expected) + "]");
  }
}

// Where the text-field dialect has rules of its own.
TEST(HtmlTokenizer, DialectReferenceRules) {
  // Names match in any letter case but need their semicolon. An empty hexadecimal reference gives
  // U+FFFD, an empty decimal one stays as written. Number 128 is taken literally as U+0080,
  // without the Windows-1252 mapping of HTML5. Some literals are split before a "b", which would
  // otherwise be read as another digit of the hex escape.
  const EntityCase kCases[] = {
      {"&Amp;&aMp;&NbSp;&Apos;", "&&\xC2\xA0'"},
      {"&amp", "&amp"},
      {"&amp x", "&amp x"},
      {"&#6x;", "&#6x;"},
      {"&#65 b", "&#65 b"},
      {"&#x;", "\xEF\xBF\xBD"},
      {"&#x", "\xEF\xBF\xBD"},
      {"&#;", "&#;"},
      {"&#", "&#"},
      {"&#xg;", "&#xg;"},
      {"&#128;", "\xC2\x80"},
      {"&#1;", "\x01"},
      {"&#xFFFE;", "\xEF\xBF\xBE"},
      {"&&amp;", "&&"},
      {"&lt;b&gt;", "<b>"},
      {"a&#x10FFFF;b", "a\xF4\x8F\xBF\xBF" "b"},
      {"&#99999999999999999999999999999999;", "\xEF\xBF\xBD"},
  };
  for (const EntityCase& c : kCases) {
    SCOPED_TRACE(c.Input);
    EXPECT_EQ(DecodeText(c.Input), "[" + std::string(c.Expected) + "]");
  }
}

TEST(HtmlTokenizer, TokensOfTags) {
  struct Case {
    std::string Html;  // may hold a NUL
    std::string Tokens;
  };
  // "< b>" is a start tag with an empty name. A comment ends only at "-->", so "-- >" does not
  // close it, and a DOCTYPE swallows the rest of the text without an error. &quot; gives a quote
  // between single quotes, but an empty value between double quotes. The s suffix keeps the NUL
  // inside the literals.
  const Case kCases[] = {
      {"<b>x</b>", "<b>[x]</b>"},
      {"<FONT COLOR=\"#FF0000\" face='Arial'>x", "<FONT COLOR=[#FF0000] face=[Arial]>[x]"},
      {"<a href = \"u\">", "<a href=[u]>"},
      {"<br/>x", "<br>/>[x]"},
      {"<br />x", "<br>/>[x]"},
      {"<br>x", "<br>[x]"},
      {"< b>", "<>"},
      {"<>x", "<>[x]"},
      {"x<", "[x]<>ERROR"},
      {"a/b", "[a/b]"},
      {"/x", "[/x]"},
      {"<!-- a > b -->c", "[c]"},
      {"<!---->c", "[c]"},
      {"<!DOCTYPE html>c", ""},
      {"<!-- x -- >c-->d", "[d]"},
      {"&lt;b&gt;", "[<b>]"},
      {"</b", "</bERROR"},
      {"</b x>y", "</bERROR"},
      {"</b>", "</b>"},
      {"<p x=y>", "<p x=>ERROR"},
      {"<p x=\"y>", "<p x=>ERROR"},
      {"<p x=\"y\"", "<p x=[y]>ERROR"},
      {"<p a=\"1\"/>", "<p a=[1]>/>"},
      {"<p a=\"1\" / x>", "<p a=[1]>ERROR"},
      {"<p a=\"&quot;\">", "<p a=[]>"},
      {"<p a='&quot;'>", "<p a=[\"]>"},
      {"<p a=\"x&amp;y&lt;\">", "<p a=[x&y<]>"},
      // A name without "=" takes the attribute after it along.
      {"<p x y=\"1\" z=\"2\">", "<p z=[2]>"},
      {"a\0b"s, "[a\0b]"s},
      {"<b>\0"s, "<b>ERROR"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Html);
    EXPECT_EQ(Trace(c.Html), c.Tokens);
  }
}

// Attributes a parser does not read are skipped under stricter rules.
TEST(HtmlTokenizer, SkippedAttributesFollowStricterRules) {
  struct Case {
    const char* Html;
    const char* Tokens;
  };
  // With attributes unread, NextToken has to pass over them itself. A space before "=" is then an
  // error, though "href = " is accepted when read, and so is a hyphen in the name; letters beyond
  // ASCII are allowed.
  const Case kCases[] = {
      {"<b x=\"1\" y='2'>t", "<b>[t]"},
      {"<b x=\"1\"/>t", "<b>/>[t]"},
      {"<b x =\"1\">t", "<b>ERROR"},
      {"<b x-y=\"1\">t", "<b>ERROR"},
      {"<b x=1>t", "<b>ERROR"},
      {"<b x=\"1>t", "<b>ERROR"},
      {"<b \xC3\xA9t\xC3\xA9=\"1\">t", "<b>[t]"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Html);
    EXPECT_EQ(Trace(c.Html, false, false), c.Tokens);
  }
}

TEST(HtmlTokenizer, CondensedWhiteSpaceReadsAsOneSpace) {
  struct Case {
    const char* Html;
    const char* Condensed;
    const char* AsWritten;
  };
  // White space written as references, no-break and ideographic spaces and the line separator all
  // join the run. Condensing works within one text token, so a space remains on both sides of
  // "<b>", and outer spaces are not trimmed.
  const Case kCases[] = {
      {"a \n\t b", "[a b]", "[a \n\t b]"},
      {"a&nbsp;b", "[a b]", "[a\xC2\xA0" "b]"},
      {"a&#32;&#32;b", "[a b]", "[a  b]"},
      {"a\xE3\x80\x80\xE2\x80\xA8" "b", "[a b]", "[a\xE3\x80\x80\xE2\x80\xA8" "b]"},
      {" a ", "[ a ]", "[ a ]"},
      {"a  <b>  c", "[a ]<b>[ c]", "[a  ]<b>[  c]"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Html);
    EXPECT_EQ(Trace(c.Html, true), c.Condensed);
    EXPECT_EQ(Trace(c.Html, false), c.AsWritten);
  }
}

TEST(HtmlTokenizer, LongTextWithEntitiesUsesTheScratchBuffer) {
  // The input is 5 + 5000 * 6 = 30005 characters and decodes to 15001, all in one token, so the
  // guard in Trace is not reached.
  std::string html = "&amp;";
  std::string expected = "&";
  for (int i = 0; i < 5000; ++i) {
    html += "ab&lt;";
    expected += "ab<";
  }
  EXPECT_EQ(Trace(html), "[" + expected + "]");
}

}  // namespace
