/*
 * Keeps character patterns in a sorted array and finds the one that starts a given text by binary
 * search. Compare gives 0 once the whole pattern has matched, so the same order serves both to
 * place a new pattern and to look up a longer text.
 */
#include "text/ImageSubstitutionTable.h"

namespace Ambrel {
namespace Vyx {

namespace {

// text against pattern: 0 when the pattern starts the text, else the
// difference of the first unequal characters, or of the lengths.
SInt32 Compare(const Char32* t, UPInt m, const Char32* p, UPInt k) {
  UPInt i = 0;
  for (; i < m && i < k; ++i) {
    if (t[i] != p[i] || t[i] == 0) return SInt32(t[i]) - SInt32(p[i]);
  }
  if (i == k) return 0;
  // The text ran out inside the pattern, so it sorts below: 2 characters against 3 give -1.
  return SInt32(m) - SInt32(k);
}

}  // namespace

UPInt ImageSubstitutionTable::LowerBound(const Char32* text, UPInt length) const {
  UPInt lo = 0, hi = mEntries.GetSize();
  while (lo < hi) {
    const UPInt mid = (lo + hi) / 2;
    const ImageSubstitution& e = mEntries[mid];
    if (Compare(text, length, e.Pattern, e.Length) > 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

TextImageDesc* ImageSubstitutionTable::Find(const Char32* text, UPInt length, UPInt* patternLengthOut) const {
  const UPInt at = LowerBound(text, length);
  if (at >= mEntries.GetSize()) return nullptr;
  const ImageSubstitution& e = mEntries[at];
  if (Compare(text, length, e.Pattern, e.Length) != 0) return nullptr;
  *patternLengthOut = e.Length;
  return e.pImage;
}

bool ImageSubstitutionTable::Add(const Char32* pattern, UPInt length, TextImageDesc* image) {
  if (!image || length == 0 || length > kMaxUsedPattern) return false;
  for (UPInt i = 0; i < length; ++i)
    if (pattern[i] == 0) return false;
  UPInt found = 0;
  // Refuses duplicates and longer forms alike: with ":)" stored, ":))" is turned down.
  if (Find(pattern, length, &found)) return false;
  ImageSubstitution entry;
  for (UPInt i = 0; i < length; ++i) entry.Pattern[i] = pattern[i];
  entry.Length = UInt8(length);
  entry.pImage = image;
  if (!mEntries.InsertAt(LowerBound(pattern, length), entry)) return false;
  // Taken only after the insert, so a failed one leaves the image's count as it was.
  image->AddRef();
  return true;
}

void ImageSubstitutionTable::RemoveImage(const TextImageDesc* image) {
  // Runs backwards so that a removal shifts only entries already checked.
  for (UPInt i = mEntries.GetSize(); i-- > 0;) {
    if (mEntries[i].pImage != image) continue;
    mEntries[i].pImage->ReleaseLocal();
    mEntries.RemoveAt(i);
  }
  if (mEntries.GetSize() == 0) mEntries.Clear();
}

void ImageSubstitutionTable::Clear() {
  for (ImageSubstitution& e : mEntries) e.pImage->ReleaseLocal();
  mEntries.Clear();
}

}  // namespace Vyx
}  // namespace Ambrel
