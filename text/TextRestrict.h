// Restrict sets of input text fields: which characters typing and pasting
// may bring into a text. A CharRangeSet keeps sorted, non-overlapping
// ranges of character codes, each with a value (0 in restrict sets) and
// touching ranges of one value merged; a TextRestrict is such a set built
// from a restrict pattern, with the pattern kept for the text field to
// report back. Storage comes from the heap that holds the set (the
// editor's). Owned by the text editor; movie thread only.
#ifndef AMBREL_TEXT_TEXTRESTRICT_H
#define AMBREL_TEXT_TEXTRESTRICT_H

#include "kernel/Array.h"
#include "kernel/String.h"

namespace Ambrel {
namespace Vyx {

struct CharRange {
  SInt32 Start;   // first character code
  SInt32 Length;  // > 0 inside a set
  SInt32 Value;

  SInt64 End() const { return SInt64(Start) + Length; }
};

class CharRangeSet {
 public:
  // The index of the range holding ch, or -1.
  SPInt Find(SInt32 ch) const;
  // The index of the range holding ch, else of the first range after it
  // (the count when there is none).
  UPInt FindNearest(SInt32 ch) const;
  // Makes [range.Start, End) take range.Value: ranges it covers go, those
  // it overlaps are cut back or split; neighbours that touch it with the
  // same value merge. An empty range changes nothing. false when out of
  // memory (the set is then unchanged or lacks only the new range).
  bool Insert(const CharRange& range);
  // Removes [start, start + length); length -1 runs to the end of the code
  // space (2147483647). false when a split could not grow the set.
  bool Remove(SInt32 start, SInt32 length);
  bool Reserve(UPInt n) { return mRanges.Reserve(n); }
  bool Resize(UPInt n) { return mRanges.Resize(n); }
  void Clear() { mRanges.Clear(); }

  UPInt GetCount() const { return mRanges.GetSize(); }
  bool IsEmpty() const { return mRanges.IsEmpty(); }
  const CharRange& operator[](UPInt index) const { return mRanges[index]; }

 private:
  ArrayLH<CharRange> mRanges;
};

class TextDocument;

class TextRestrict {
 public:
  // Builds the set from pattern (UTF-8, size bytes; a zero character ends
  // it) and keeps pattern. "^" toggles between adding and removing (to
  // removing with an empty set: the set becomes 0 to 65535 first), "\"
  // makes the next character literal, "x-y" is a range (y < x: only x);
  // a "-" with no single character before it (at the start, after "^" or
  // right after a range) starts its range at 0, and further "-" before
  // the range's end are ignored. An empty pattern allows nothing. false
  // when out of memory.
  bool SetPattern(const String& pattern);
  bool SetPattern(const char* utf8, UPInt size);
  const String& GetPattern() const { return mPattern; }
  const CharRangeSet& GetRanges() const { return mRanges; }

  // Whether ch may enter the text; *allowedOut is ch, or, for an ASCII
  // letter, its other case when only that is in the set.
  bool IsAllowed(Char32 ch, Char32* allowedOut) const;
  // Applies the test to every character of doc, separators included, as a
  // paste does to a pasted document: a character allowed through its other case becomes it
  // (keeping its format), a refused one is deleted. true when doc changed;
  // without memory for a copy of its text doc is left alone.
  bool Purge(TextDocument* doc) const;

 private:
  bool Build(const char* utf8, UPInt size);

  CharRangeSet mRanges;
  String mPattern;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_TEXTRESTRICT_H
