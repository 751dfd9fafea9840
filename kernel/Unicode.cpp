/*
 * Answers case questions by binary search over pairs of code points and class questions by two
 * array reads and a bit test; ASCII is case-mapped by arithmetic and never reaches the search.
 */
#include "kernel/Unicode.h"

namespace Ambrel {
namespace Unicode {

namespace {

struct CasePair {
  UInt32 From;
  UInt32 To;
};

#include "UnicodeTables.inc"

template <UPInt N>
Char32 MapChar(const CasePair (&table)[N], Char32 ch) {
  UPInt lo = 0, hi = N;
  // Narrows to the first entry whose From is not below ch, so the table must be sorted by From.
  while (lo < hi) {
    UPInt mid = (lo + hi) / 2;
    if (table[mid].From < ch) lo = mid + 1;
    else hi = mid;
  }
  return lo < N && table[lo].From == ch ? table[lo].To : ch;
}

template <UPInt P>
bool TestClass(const UInt16 (&index)[256], const UInt16 (&pages)[P][16], Char32 ch) {
  if (ch > 0xFFFF) return false;
  UInt16 page = index[ch >> 8];
  if (page < 2) return page == 1;
  // Index values 0 and 1 are answers in themselves, so bitmaps count from 2: for U+0665 with index
  // value 3, the word is pages[1][6] and the bit is 5.
  UInt16 word = pages[page - 2][(ch >> 4) & 15];
  return (word >> (ch & 15)) & 1;
}

}  // namespace

Char32 ToLowerChar(Char32 ch) {
  if (ch < 0x80) return (ch >= 'A' && ch <= 'Z') ? ch + 32 : ch;
  return MapChar(kLowerMap, ch);
}

Char32 ToUpperChar(Char32 ch) {
  if (ch < 0x80) return (ch >= 'a' && ch <= 'z') ? ch - 32 : ch;
  return MapChar(kUpperMap, ch);
}

bool IsSpace(Char32 ch) { return TestClass(kSpaceIndex, kSpacePages, ch); }
bool IsAlpha(Char32 ch) { return TestClass(kAlphaIndex, kAlphaPages, ch); }
bool IsDigit(Char32 ch) { return TestClass(kDigitIndex, kDigitPages, ch); }
bool IsAlnum(Char32 ch) { return IsAlpha(ch) || IsDigit(ch); }

bool IsXDigit(Char32 ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

}  // namespace Unicode
}  // namespace Ambrel
