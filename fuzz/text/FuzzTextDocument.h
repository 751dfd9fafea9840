// Shared by the text fuzz targets: parse, write and parse again, checking
// that the characters survive and that writing is stable after one round.
#ifndef AMBREL_FUZZ_TEXT_FUZZTEXTDOCUMENT_H
#define AMBREL_FUZZ_TEXT_FUZZTEXTDOCUMENT_H

#include "fuzz/FuzzCheck.h"
#include "kernel/StringBuffer.h"
#include "text/HtmlParser.h"
#include "text/TextDocument.h"
#include "text/TextStyleSheet.h"

#include <cstring>
#include <string>
#include <vector>

namespace FuzzText {

using namespace Ambrel;
using namespace Ambrel::Vyx;

// The characters the writer writes (no separators or end characters), as
// a reading of the written UTF-8 gives them back: code points of 0xFFFF
// and above come back as U+FFFD.
inline std::vector<Char32> WrittenChars(const TextDocument* d) {
  std::vector<Char32> out;
  for (UPInt i = 0; i < d->GetParagraphCount(); ++i) {
    const TextParagraph* p = d->GetParagraph(i);
    for (UPInt k = 0; k < p->GetStoredLength(); ++k) {
      const Char32 ch = p->GetText()[k];
      if (ch != d->GetSeparator() && ch != 0) out.push_back(ch >= 0xFFFF ? 0xFFFD : ch);
    }
  }
  return out;
}

inline bool HasBothQuotes(const String& s) {
  return std::memchr(s.ToCStr(), '"', s.GetSize()) && std::memchr(s.ToCStr(), '\'', s.GetSize());
}

// A value holding both kinds of quote cannot be written so that the
// dialect reads it back whole.
inline bool HasUnwritableAttribute(const TextDocument* d) {
  for (UPInt i = 0; i < d->GetParagraphCount(); ++i) {
    const FormatRuns& runs = d->GetParagraph(i)->GetRuns();
    for (UPInt r = 0; r < runs.GetCount(); ++r) {
      const CharFormat* f = runs[r].Format;
      if (HasBothQuotes(f->GetFontName()) || HasBothQuotes(f->GetUrl())) return true;
      if (f->GetImage() && (HasBothQuotes(f->GetImage()->mSrc) || HasBothQuotes(f->GetImage()->mId))) return true;
    }
  }
  return false;
}

inline std::string WriteHtml(const TextDocument* d) {
  StringBuffer b(Memory::GetGlobalHeap());
  d->WriteHtml(&b);
  return std::string(b.ToCStr(), b.GetSize());
}

// Reads written HTML as it was written: multiline, white space as it is.
inline TextDocument* ParseWritten(const std::string& html, HtmlImageTagList* images) {
  TextDocument* d = TextDocument::Create(Memory::GetGlobalHeap(), nullptr);
  FUZZ_CHECK(d);
  HtmlParser::ParseUtf8(d, html.data(), html.size(), images, true, false, nullptr, nullptr, nullptr);
  return d;
}

// first: a parsed document. Its written text must read back to the same
// characters, and writing must be stable from then on.
inline void CheckRoundTrip(const TextDocument* first) {
  const std::string h1 = WriteHtml(first);
  HtmlImageTagList images;
  TextDocument* second = ParseWritten(h1, &images);
  const bool lossy = HasUnwritableAttribute(first);
  if (!lossy) FUZZ_CHECK(WrittenChars(second) == WrittenChars(first));
  const std::string h2 = WriteHtml(second);
  TextDocument* third = ParseWritten(h2, &images);
  if (!lossy && !HasUnwritableAttribute(second)) FUZZ_CHECK(WriteHtml(third) == h2);
  third->ReleaseLocal();
  second->ReleaseLocal();
}

}  // namespace FuzzText

#endif  // AMBREL_FUZZ_TEXT_FUZZTEXTDOCUMENT_H
