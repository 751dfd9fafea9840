// Shared by the HTML parser and writer tests: documents in a heap of their
// own (empty again when the test ends) and readable views of their text.
#ifndef AMBREL_TESTS_TEXT_HTMLTESTSUPPORT_H
#define AMBREL_TESTS_TEXT_HTMLTESTSUPPORT_H

#include "kernel/StringBuffer.h"
#include "text/HtmlParser.h"
#include "text/TextDocument.h"
#include "text/TextStyleSheet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Ambrel {
namespace Vyx {

inline std::string Utf8Of(const Char32* text, UPInt length) {
  String s;
  s.AppendWide(text, SPInt(length));
  return std::string(s.ToCStr(), s.GetSize());
}

class HtmlDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override { mpHeap = Memory::GetGlobalHeap()->CreateHeap("HtmlDocumentTest", HeapDesc()); }
  void TearDown() override {
    for (TextDocument* d : mDocs) d->ReleaseLocal();
    mDocs.clear();
    HeapDelete(mpStyles);
    mpStyles = nullptr;
    EXPECT_EQ(mpHeap->GetBlockCount(), 0u);
    mpHeap->Release();
  }

  TextDocument* NewDocument() {
    TextDocument* d = TextDocument::Create(mpHeap, nullptr);
    mDocs.push_back(d);
    return d;
  }
  TextStyleSheet* Styles(const char* css) {
    if (!mpStyles) mpStyles = HeapNew<TextStyleSheet>(mpHeap);
    EXPECT_TRUE(mpStyles->ParseCss(css, std::strlen(css)));
    return mpStyles;
  }
  // A new document holding the parsed HTML, over the default formats of a
  // text field (every style attribute specified), or over the new
  // document's own (empty) defaults.
  TextDocument* Parse(const std::string& html, bool multiline = true, TextStyleSheet* styles = nullptr,
                      HtmlImageTagList* images = nullptr, bool condenseWhite = false, bool fieldDefaults = true) {
    TextDocument* d = NewDocument();
    CharFormat baseChar(mpHeap);
    baseChar.InitDefault();
    ParaFormat basePara;
    basePara.SetDefaults();
    HtmlParser::ParseUtf8(d, html.data(), html.size(), images, multiline, condenseWhite, styles,
                          fieldDefaults ? &baseChar : nullptr, fieldDefaults ? &basePara : nullptr);
    return d;
  }

  static std::string Text(const TextDocument* d) {
    WideStringBuffer b(Memory::GetGlobalHeap());
    EXPECT_TRUE(d->GetText(&b));
    return Utf8Of(b.ToWStr(), b.GetLength());
  }
  // Each paragraph's text without its end character.
  static std::vector<std::string> Paragraphs(const TextDocument* d) {
    std::vector<std::string> out;
    for (UPInt i = 0; i < d->GetParagraphCount(); ++i) {
      const TextParagraph* p = d->GetParagraph(i);
      out.push_back(Utf8Of(p->GetText(), p->GetLength()));
    }
    return out;
  }
  static const CharFormat& CharAt(const TextDocument* d, UPInt position) {
    CharFormat* c = nullptr;
    ParaFormat* p = nullptr;
    EXPECT_TRUE(d->GetFormatsAt(position, &c, &p));
    return *c;
  }
  static const ParaFormat& ParaAt(const TextDocument* d, UPInt position) {
    CharFormat* c = nullptr;
    ParaFormat* p = nullptr;
    EXPECT_TRUE(d->GetFormatsAt(position, &c, &p));
    return *p;
  }
  static std::string Html(const TextDocument* d) {
    StringBuffer b(Memory::GetGlobalHeap());
    d->WriteHtml(&b);
    return std::string(b.ToCStr(), b.GetSize());
  }

  Heap* mpHeap = nullptr;
  TextStyleSheet* mpStyles = nullptr;
  std::vector<TextDocument*> mDocs;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TESTS_TEXT_HTMLTESTSUPPORT_H
