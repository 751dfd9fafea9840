/*
 * Turns restriction patterns into sets of character ranges and checks which characters get in,
 * which are refused and which come back in their other case. SetPattern builds the set, IsAllowed
 * asks it about one character, and Purge applies the same test to the text of a document. The
 * range set is also driven directly through Insert, Remove, Find and FindNearest. Two small
 * helpers turn a set or an answer into a short string, so that a table row can state its expected
 * result as plain text.
 */
#include "text/TextDocument.h"
#include "text/TextRestrict.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

// "a-f" style listing of a set's ranges, values after "=" when not 0.
std::string Ranges(const CharRangeSet& set) {
  // Each range prints in decimal as start+length, so a to f reads 97+6, and a value of 7 appends
  // =7. An empty set gives an empty string.
  std::string out;
  for (UPInt i = 0; i < set.GetCount(); ++i) {
    const CharRange& r = set[i];
    if (!out.empty()) out += ' ';
    out += std::to_string(r.Start) + "+" + std::to_string(r.Length);
    if (r.Value) out += "=" + std::to_string(r.Value);
  }
  return out;
}

// What typing ch gives: the character let in, or "refused".
std::string Typed(const TextRestrict& restrict, Char32 ch) {
  // The result is narrowed to one char, so this helper suits only patterns whose answers are
  // ASCII.
  Char32 allowed = 0;
  if (!restrict.IsAllowed(ch, &allowed)) return "refused";
  return std::string(1, char(allowed));
}

}  // namespace

// A caret switches between adding and removing, and a leading one starts from a full set. 0-9^5^5
// adds the digits, takes 5 out and puts it back, so 5 is let in. A character missing from the set
// is tried in its other case: with ^a a typed a becomes A, while ^aA leaves neither form and
// refuses it.
TEST(TextRestrict, PatternsAllowRefuseOrChangeTheCaseOfCharacters) {
  struct Case {
    const char* pattern;
    Char32 ch;
    const char* result;
  } cases[] = {
      {"a-z", 'a', "a"},        {"a-z", 'z', "z"},         {"a-z", 'A', "a"},        {"a-z", '0', "refused"},
      {"A-Z", 'q', "Q"},        {"^0-9", '5', "refused"},  {"^0-9", '0', "refused"}, {"^0-9", 'x', "x"},
      {"^0-9", ' ', " "},       {"0-9^5", '5', "refused"}, {"0-9^5", '4', "4"},      {"0-9^5", '6', "6"},
      {"0-9^5", 'a', "refused"}, {"a\\-z", '-', "-"},      {"a\\-z", 'a', "a"},      {"a\\-z", 'z', "z"},
      {"a\\-z", 'm', "refused"}, {"-a", 'a', "a"},         {"-a", '-', "-"},         {"a-", 'a', "a"},
      {"a-", '-', "refused"},    {"z-a", 'z', "z"},        {"z-a", 'm', "refused"},  {"z-a", 'a', "refused"},
      {"\\^", '^', "^"},         {"\\\\", '\\', "\\"},     {"ab\\", 'b', "b"},       {"", 'a', "refused"},
      {"^", 'a', "a"},           {"^a", 'b', "b"},         {"^a", 'a', "A"},         {"^aA", 'a', "refused"},
      {"a-zA-Z^m-o", 'n', "N"},     {"a-z^m-oM-O", 'n', "refused"}, {"0-9^5^5", '5', "5"},
      // A range without a start runs from 0, also right after another
      // range; further minus signs before its end change nothing.
      {"-b", 'c', "C"},          {"-----b", '&', "&"},     {"a-b-A", '0', "0"},      {"a-b-A", '^', "refused"},
      {"a-b-A", 'B', "b"},       {"--", '-', "refused"},   {"b-----", 'a', "refused"}, {"b-a", 'B', "b"},
      {"^^", 'x', "x"},          {"a-zA-Z^", '0', "refused"}, {"a^b^c", 'c', "c"},   {"a^b^c", 'b', "refused"},
      {"\\\\-\\^", ']', "]"}, {"\\^-\\\\", '\\', "refused"}, {"\\^-\\\\", '^', "^"},
  };
  for (const Case& c : cases) {
    TextRestrict restrict;
    // Even an empty pattern, a lone caret or a trailing backslash must be accepted as a pattern;
    // the rows differ only in what they let in.
    ASSERT_TRUE(restrict.SetPattern(String(c.pattern)));
    EXPECT_EQ(Typed(restrict, c.ch), c.result) << "pattern " << c.pattern << " char " << char(c.ch);
  }
}

// Outside ASCII a character is never let in through its other case.
TEST(TextRestrict, OnlyAsciiLettersFallBackToTheirOtherCase) {
  struct Case {
    const char* pattern;
    Char32 ch;
    bool allowed;
  } cases[] = {
      {"\xCE\x94", 0x3B4, false},            // pattern Delta, typed delta
      {"\xCE\xB1-\xCF\x89", 0x394, false},  // alpha to omega, typed Delta
      {"\xCE\xB1-\xCF\x89", 0x3B4, true},
      {"^a\xC4\x85", 0x105, false},           // a-ogonek refused, its capital not taken instead
      {"^a\xC4\x85", 0x104, true},
  };
  for (const Case& c : cases) {
    TextRestrict restrict;
    ASSERT_TRUE(restrict.SetPattern(String(c.pattern)));
    Char32 out = 0;
    EXPECT_EQ(restrict.IsAllowed(c.ch, &out), c.allowed) << c.pattern << " " << c.ch;
    // The output is compared only for characters let in, and it must be the typed code itself.
    // With the last pattern 0x104 is still in the set, so it passes unchanged.
    if (c.allowed) EXPECT_EQ(out, c.ch);
  }
}

// The removal works on codes 0 to 65535. Cutting out 48 to 57 leaves 48 codes from 0 and 65478
// codes from 58, since 58 + 65478 = 65536. That makes 0xFFFF the last code let in.
TEST(TextRestrict, RemovingFromAnEmptySetStartsFromTheSixteenBitCodes) {
  TextRestrict restrict;
  ASSERT_TRUE(restrict.SetPattern(String("^0-9")));
  EXPECT_EQ(Ranges(restrict.GetRanges()), "0+48 58+65478");
  Char32 out = 0;
  EXPECT_TRUE(restrict.IsAllowed(0xFFFF, &out));
  EXPECT_FALSE(restrict.IsAllowed(0x10000, &out));
}

TEST(TextRestrict, KeepsThePatternAndStopsAtAZeroCharacter) {
  TextRestrict restrict;
  // The array has no terminator, so the size is passed explicitly. Only the a before the zero
  // reaches the set, yet the stored pattern keeps its three bytes.
  const char pattern[] = {'a', 0, 'b'};
  ASSERT_TRUE(restrict.SetPattern(pattern, sizeof(pattern)));
  EXPECT_EQ(Ranges(restrict.GetRanges()), "97+1");
  EXPECT_EQ(restrict.GetPattern().GetSize(), 3u);
  // A new pattern replaces the set.
  ASSERT_TRUE(restrict.SetPattern(String("\xE3\x81\x82-\xE3\x82\x93")));  // hiragana a to n
  // The range runs from 0x3042 (12354) to 0x3093 (12435) with both ends included, which makes 82
  // codes. The 97 of the earlier pattern is gone.
  EXPECT_EQ(Ranges(restrict.GetRanges()), "12354+82");
  EXPECT_STREQ(restrict.GetPattern().ToCStr(), "\xE3\x81\x82-\xE3\x82\x93");
}

// The first insert covers 97 to 99 and the second 100 to 102, so they join without overlapping.
// Removing two codes from 99 on cuts the joined range into 97 to 98 and 101 to 102.
TEST(CharRangeSet, InsertMergesTouchingRangesAndRemoveCutsAndSplits) {
  CharRangeSet set;
  ASSERT_TRUE(set.Insert({'a', 3, 0}));
  ASSERT_TRUE(set.Insert({'d', 3, 0}));
  EXPECT_EQ(Ranges(set), "97+6");
  ASSERT_TRUE(set.Remove('c', 2));
  EXPECT_EQ(Ranges(set), "97+2 101+2");

  // The steps build on one another in a single set, so a new or moved row changes what the later
  // rows must expect. For example, value 7 on 5 to 14 splits 0+40 into three parts, and the next
  // step can extend the middle part only because it is there.
  struct Step {
    bool insert;
    CharRange range;
    const char* after;
  } steps[] = {
      {true, {10, 5, 0}, "10+5"},
      {true, {20, 5, 0}, "10+5 20+5"},
      {true, {15, 5, 0}, "10+15"},                    // bridges both
      {false, {12, 2, 0}, "10+2 14+11"},              // split
      {true, {0, 40, 0}, "0+40"},                     // covers everything
      {true, {5, 10, 7}, "0+5 5+10=7 15+25"},         // another value splits instead of merging
      {true, {15, 5, 7}, "0+5 5+15=7 20+20"},         // same value merges
      {false, {-5, 8, 0}, "3+2 5+15=7 20+20"},        // cuts the front
      {false, {30, -1, 0}, "3+2 5+15=7 20+10"},       // -1 runs to the end
      {false, {0, 100, 0}, ""},
      {true, {2147483000, 647, 0}, "2147483000+647"}, // up to the top code
      {false, {2147483600, -1, 0}, "2147483000+600"},
      {true, {5, 0, 0}, "2147483000+600"},            // empty range
  };
  CharRangeSet s;
  for (const Step& step : steps) {
    ASSERT_TRUE(step.insert ? s.Insert(step.range) : s.Remove(step.range.Start, step.range.Length));
    EXPECT_EQ(Ranges(s), step.after) << (step.insert ? "insert " : "remove ") << step.range.Start << "+"
                                     << step.range.Length;
  }
}

// A range ends before start + length, so 10+5 holds 14 but not 15. Find gives the index of the
// range or -1. FindNearest gives the containing range or else the next one above, and past the
// last range it gives the count, as 25 does with 2.
TEST(CharRangeSet, FindAndFindNearestLocateCharacters) {
  CharRangeSet set;
  ASSERT_TRUE(set.Insert({10, 5, 0}));
  ASSERT_TRUE(set.Insert({20, 5, 0}));
  struct Case {
    SInt32 ch;
    SPInt found;
    UPInt nearest;
  } cases[] = {{0, -1, 0}, {10, 0, 0}, {14, 0, 0}, {15, -1, 1}, {20, 1, 1}, {24, 1, 1}, {25, -1, 2}, {-3, -1, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(set.Find(c.ch), c.found) << c.ch;
    EXPECT_EQ(set.FindNearest(c.ch), c.nearest) << c.ch;
  }
  CharRangeSet empty;
  EXPECT_EQ(empty.Find(0), -1);
  EXPECT_EQ(empty.FindNearest(0), 0u);
}

TEST(TextRestrict, PurgeTestsEveryCharacterOfTheDocument) {
  struct Case {
    const char* pattern;
    const char* text;
    const char* result;
    bool changed;
  } cases[] = {
      {"a-z", "aB1\ncD", "abcd", true},  // the separator is refused too
      {"a-z\n", "aB1\ncD", "ab\ncd", true},
      {"^0-9", "12ab34", "ab", true},
      {"0-9^5", "5", "", true},
      {"a-z", "abc", "abc", false},
      {"a-z", "", "", false},
      {"", "xyz", "", true},
  };
  // A heap of its own lets the block count at the end show whether the documents gave back their
  // memory.
  Heap* heap = Memory::GetGlobalHeap()->CreateHeap("TextRestrictTest", HeapDesc());
  for (const Case& c : cases) {
    TextDocument* doc = TextDocument::Create(heap, nullptr);
    ASSERT_TRUE(doc);
    doc->SetText(c.text);
    TextRestrict restrict;
    ASSERT_TRUE(restrict.SetPattern(String(c.pattern)));
    // Purge edits the document in place and returns true if it changed anything, whether by
    // dropping a character or by changing its case. Text that already fits, or is empty, gives
    // false.
    EXPECT_EQ(restrict.Purge(doc), c.changed) << c.pattern << " on " << c.text;
    EXPECT_STREQ(doc->GetTextUtf8().ToCStr(), c.result) << c.pattern << " on " << c.text;
    doc->ReleaseLocal();
  }
  // The count has to be read before the heap itself is released.
  EXPECT_EQ(heap->GetBlockCount(), 0u);
  heap->Release();
}

// Bold covers only index 1, the A. Both capitals are changed and nothing is removed, so the
// indexes still line up afterwards: the a at 1 must stay bold and the b at 3 must stay plain.
TEST(TextRestrict, PurgeKeepsTheFormatOfACharacterChangedToItsOtherCase) {
  TextDocument* doc = TextDocument::Create(Memory::GetGlobalHeap(), nullptr);
  ASSERT_TRUE(doc);
  doc->SetText("xAyB");
  CharFormat bold(Memory::GetGlobalHeap());
  bold.SetBold(true);
  doc->ApplyCharFormat(bold, 1, 2);
  TextRestrict restrict;
  ASSERT_TRUE(restrict.SetPattern(String("a-z")));
  EXPECT_TRUE(restrict.Purge(doc));
  EXPECT_STREQ(doc->GetTextUtf8().ToCStr(), "xayb");
  const bool expectBold[] = {false, true, false, false};
  for (UPInt i = 0; i < 4; ++i) {
    CharFormat* format = nullptr;
    ASSERT_TRUE(doc->GetFormatsAt(i, &format, nullptr));
    // A null format counts as not bold, so plain characters pass with or without a format object.
    EXPECT_EQ(format && format->IsBold(), expectBold[i]) << i;
  }
  doc->ReleaseLocal();
}
