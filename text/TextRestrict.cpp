#include "text/TextRestrict.h"

#include "kernel/StringBuffer.h"
#include "kernel/Utf8.h"
#include "text/TextDocument.h"

namespace Ambrel {
namespace Vyx {

namespace {

constexpr SInt64 kCodeSpaceEnd = 2147483647;
// What removing from an empty set starts from.
constexpr SInt32 kDefaultSetLength = 65536;

}  // namespace

// CharRangeSet

UPInt CharRangeSet::FindNearest(SInt32 ch) const {
  // The first range ending after ch; ranges are sorted and disjoint, so
  // their ends are sorted too.
  UPInt lo = 0, hi = mRanges.GetSize();
  while (lo < hi) {
    const UPInt mid = lo + (hi - lo) / 2;
    if (mRanges[mid].End() <= ch)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

SPInt CharRangeSet::Find(SInt32 ch) const {
  const UPInt i = FindNearest(ch);
  return i < mRanges.GetSize() && mRanges[i].Start <= ch ? SPInt(i) : -1;
}

bool CharRangeSet::Remove(SInt32 start, SInt32 length) {
  const SInt64 end = length < 0 ? kCodeSpaceEnd : SInt64(start) + length;
  if (end <= start) return true;
  UPInt i = FindNearest(start);
  if (i < mRanges.GetSize() && mRanges[i].Start < start) {
    CharRange& r = mRanges[i];
    if (r.End() > end) {
      // Split around the removed part.
      CharRange tail = {SInt32(end), SInt32(r.End() - end), r.Value};
      if (!mRanges.InsertAt(i + 1, tail)) return false;
      mRanges[i].Length = start - mRanges[i].Start;
      return true;
    }
    r.Length = start - r.Start;
    ++i;
  }
  UPInt last = i;
  while (last < mRanges.GetSize() && mRanges[last].End() <= end) ++last;
  mRanges.RemoveMultipleAt(i, last - i);
  if (i < mRanges.GetSize() && mRanges[i].Start < end) {
    CharRange& r = mRanges[i];
    r.Length = SInt32(r.End() - end);
    r.Start = SInt32(end);
  }
  return true;
}

bool CharRangeSet::Insert(const CharRange& range) {
  if (range.Length <= 0) return true;
  if (!Remove(range.Start, range.Length)) return false;
  UPInt i = FindNearest(range.Start);
  if (i > 0 && mRanges[i - 1].End() == range.Start && mRanges[i - 1].Value == range.Value) {
    // Grow the range before; it may now touch the one after.
    CharRange& prev = mRanges[i - 1];
    prev.Length = SInt32(range.End() - prev.Start);
    if (i < mRanges.GetSize() && mRanges[i].Start == prev.End() && mRanges[i].Value == prev.Value) {
      prev.Length += mRanges[i].Length;
      mRanges.RemoveAt(i);
    }
    return true;
  }
  if (i < mRanges.GetSize() && mRanges[i].Start == range.End() && mRanges[i].Value == range.Value) {
    CharRange& next = mRanges[i];
    next.Length += range.Length;
    next.Start = range.Start;
    return true;
  }
  return mRanges.InsertAt(i, range);
}

// TextRestrict

bool TextRestrict::SetPattern(const String& pattern) {
  mPattern = pattern;
  return Build(pattern.ToCStr(), pattern.GetSize());
}

bool TextRestrict::SetPattern(const char* utf8, UPInt size) {
  mPattern = String(utf8, size);
  return Build(mPattern.ToCStr(), mPattern.GetSize());
}

bool TextRestrict::Build(const char* utf8, UPInt size) {
  mRanges.Clear();
  bool removing = false;
  bool havePrevious = false;  // a single character was added or removed since the last "^" or range
  bool rangeOpen = false;     // a "-" waits for the end of its range
  Char32 previous = 0;
  const char* p = utf8;
  const char* end = utf8 + size;
  while (p < end) {
    Char32 ch = Utf8::DecodeNextChar(&p, end);
    if (ch == 0) break;
    if (ch == '^' && !rangeOpen) {
      removing = !removing;
      havePrevious = false;
      // Removing from nothing starts from every character.
      if (removing && mRanges.IsEmpty() && !mRanges.Insert({0, kDefaultSetLength, 0})) return false;
      continue;
    }
    if (ch == '-') {
      // Without a character before it the range starts at 0; further
      // minus signs before its end change nothing.
      if (!rangeOpen && !havePrevious) previous = 0;
      rangeOpen = true;
      continue;
    }
    if (ch == '\\') {
      if (p >= end) break;
      ch = Utf8::DecodeNextChar(&p, end);
      if (ch == 0) break;
    }
    Char32 first = ch;
    const bool isRange = rangeOpen;
    if (rangeOpen) {
      // A range whose end is below its start stands for its start.
      if (ch < previous) ch = previous;
      first = previous;
      rangeOpen = false;
    }
    const CharRange range = {SInt32(first), SInt32(ch - first + 1), 0};
    if (!(removing ? mRanges.Remove(range.Start, range.Length) : mRanges.Insert(range))) return false;
    previous = ch;
    havePrevious = !isRange;
  }
  return true;
}

// The other case counts for the ASCII letters only.
bool TextRestrict::IsAllowed(Char32 ch, Char32* allowedOut) const {
  if (mRanges.Find(SInt32(ch)) >= 0) {
    *allowedOut = ch;
    return true;
  }
  Char32 other = ch;
  if (ch >= 'a' && ch <= 'z') other = ch - 'a' + 'A';
  else if (ch >= 'A' && ch <= 'Z') other = ch - 'A' + 'a';
  if (other != ch && mRanges.Find(SInt32(other)) >= 0) {
    *allowedOut = other;
    return true;
  }
  return false;
}

bool TextRestrict::Purge(TextDocument* doc) const {
  WideStringBuffer text(doc->GetHeap());
  if (!doc->GetText(&text)) return false;
  const Char32* chars = text.ToWStr();
  bool changed = false;
  // Backwards, so that each edit leaves the positions before it alone.
  UPInt i = text.GetLength();
  while (i > 0) {
    Char32 allowed = 0;
    if (!IsAllowed(chars[i - 1], &allowed)) {
      const UPInt end = i;
      while (i > 0 && !IsAllowed(chars[i - 1], &allowed)) --i;
      doc->RemoveText(i, SPInt(end - i));
      changed = true;
      continue;
    }
    --i;
    if (allowed == chars[i]) continue;
    CharFormat* found = nullptr;
    ParaFormat* para = nullptr;
    doc->GetFormatsAt(i, &found, &para);
    // The run's format may go with the removed character.
    Ptr<CharFormat> format = found;
    doc->RemoveText(i, 1);
    doc->InsertText(&allowed, i, 1, TextDocument::kNewline_CrLfIsOne, format.Get(), nullptr);
    changed = true;
  }
  return changed;
}

}  // namespace Vyx
}  // namespace Ambrel
