// StaticTextSnapshot - the text, indices and searches of static texts.
#include "movie/display/StaticTextSnapshot.h"

#include "kernel/Utf8.h"
#include "movie/display/DisplayObject.h"

namespace Ambrel {
namespace Vyx {

namespace {

constexpr Char32 kLineFeed = 10;

Char32 FoldAscii(Char32 c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

bool SameChar(Char32 a, Char32 b, bool caseSensitive) {
  return caseSensitive ? a == b : FoldAscii(a) == FoldAscii(b);
}

}  // namespace

StaticTextSnapshot::StaticTextSnapshot() {}
StaticTextSnapshot::~StaticTextSnapshot() {}

bool StaticTextSnapshot::AddStaticText(DisplayObjectBase* object, const StaticTextLine* lines, UPInt lineCount) {
  String text = mText;
  SInt32 count = 0;
  for (UPInt i = 0; i < lineCount; ++i) {
    if (i > 0 && lines[i].XTwips == lines[0].XTwips) text.AppendChar(kLineFeed);
    for (UPInt g = 0; g < lines[i].CodeCount; ++g) {
      const SInt32 code = lines[i].Codes[g];
      if (code < 0) continue;
      text.AppendChar(Char32(code));
      ++count;
    }
  }
  Entry entry;
  entry.Object = object;
  entry.Count = count;
  if (!mEntries.PushBack(entry)) return false;
  mText = text;
  return true;
}

SInt32 StaticTextSnapshot::GetCharCount() const {
  SInt32 total = 0;
  for (const Entry& e : mEntries) total += e.Count;
  return total;
}

void StaticTextSnapshot::GetSubString(String* out, SInt32 a, SInt32 b, bool withNewlines) const {
  out->Clear();
  const char* p = mText.ToCStr();
  const char* end = p + mText.GetSize();
  SInt32 index = 0;
  bool pendingLineFeed = false;
  while (p < end && index < b) {
    const Char32 c = Utf8::DecodeNextChar(&p, end);
    if (c == kLineFeed) {
      pendingLineFeed = index > a;
      continue;
    }
    if (index >= a) {
      if (pendingLineFeed && withNewlines) out->AppendChar(kLineFeed);
      out->AppendChar(c);
    }
    pendingLineFeed = false;
    ++index;
  }
}

void StaticTextSnapshot::GetSelectedText(String* out, bool) const {
  // No entry carries a highlighter, so nothing is selected.
  out->Clear();
}

SInt32 StaticTextSnapshot::FindText(SInt32 start, const char* pattern, UPInt patternSize, bool caseSensitive) const {
  if (patternSize == 0) return -1;
  const char* patternEnd = pattern + patternSize;
  const char* p = mText.ToCStr();
  const char* end = p + mText.GetSize();
  SInt32 index = 0;
  while (p < end) {
    const Char32 c = Utf8::DecodeNextChar(&p, end);
    if (c == kLineFeed) continue;
    if (index >= start) {
      const char* q = pattern;
      bool matched = SameChar(c, Utf8::DecodeNextChar(&q, patternEnd), caseSensitive);
      const char* t = p;
      while (matched && q < patternEnd) {
        Char32 tc = kLineFeed;
        while (t < end && tc == kLineFeed) tc = Utf8::DecodeNextChar(&t, end);
        if (tc == kLineFeed) return -1;  // the text ended first
        matched = SameChar(tc, Utf8::DecodeNextChar(&q, patternEnd), caseSensitive);
      }
      if (matched) return index;
    }
    ++index;
  }
  return -1;
}

bool StaticTextSnapshot::IsSelected(SInt32, SInt32) const { return false; }

void StaticTextSnapshot::SetSelected(SInt32, SInt32, bool) {
  // Highlights live in the static texts' highlighters, which the entries
  // do not carry.
}

SInt32 StaticTextSnapshot::HitTestNearPos(float, float, float) const { return -1; }

void StaticTextSnapshot::VisitTextRuns(TextRunVisitor*, SInt32, SInt32) const {}

}  // namespace Vyx
}  // namespace Ambrel
