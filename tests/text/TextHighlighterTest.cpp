// Highlights: id issue and order, cutting and widening ranges, the merged
// attributes at a position, ranges adjusted for a shown composition, and
// runs of uniform attributes.
#include "text/TextHighlighter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

// Sets the adjusted range equal to the real one, so Describe prints no braces until a composition
// moves something. The id is left for the caller or AddWithNewId to fill in.
HighlightDesc Range(UInt32 start, UInt32 length, UInt8 flags = 0, UInt32 background = 0, UInt32 text = 0) {
  HighlightDesc d;
  d.Start = d.AdjustedStart = start;
  d.Length = d.AdjustedLength = length;
  d.HighlightFlags = flags;
  d.BackgroundColor = background;
  d.TextColor = text;
  return d;
}

// "[start,end)#id" per entry in list order, adjusted ranges in braces when
// they differ.
std::string Describe(const TextHighlighter& h) {
  std::string out;
  // The index follows the list's order, which is ascending by id and not by start position.
  // Expected strings have to be written in that order.
  for (UPInt i = 0; i < h.GetCount(); ++i) {
    const HighlightDesc& d = *h.GetAt(i);
    if (!out.empty()) out += " ";
    out += "[" + std::to_string(d.Start) + "," + std::to_string(d.Start + d.Length) + ")#" + std::to_string(d.Id);
    if (d.AdjustedStart != d.Start || d.AdjustedLength != d.Length)
      out += "{" + std::to_string(d.AdjustedStart) + "," + std::to_string(d.AdjustedStart + d.AdjustedLength) + "}";
  }
  return out;
}

// Short names for the attribute bits. The tests combine them with a small number such as 1 or 3,
// which is the underline style kept in the low bits of the same byte.
constexpr UInt8 kBg = HighlightDesc::kFlag_HasBackgroundColor;
constexpr UInt8 kText = HighlightDesc::kFlag_HasTextColor;
constexpr UInt8 kUnderlineColor = HighlightDesc::kFlag_HasUnderlineColor;

}  // namespace

// Covers issued, explicit, negative and duplicate ids, and the selection's reserved id. The list
// stays sorted by id whatever the order of insertion.
TEST(TextHighlighter, IdsStayUniqueAndOrdered) {
  TextHighlighter h;
  for (int i = 0; i < 3; ++i) ASSERT_NE(h.AddWithNewId(Range(i, 1)), nullptr);
  HighlightDesc four = Range(9, 1);
  // An explicit id moves the numbering on: after 4 is added by hand, the next issued id is 5 and
  // not a second 4.
  four.Id = 4;
  ASSERT_NE(h.Add(four), nullptr);
  EXPECT_EQ(h.AddWithNewId(Range(20, 1))->Id, 5);
  HighlightDesc dup = Range(30, 2);
  dup.Id = 2;
  // A taken id is refused with null, and the entry already in the list is left as it was.
  EXPECT_EQ(h.Add(dup), nullptr);
  HighlightDesc* sel = h.GetOrAddSelection();
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(sel->BackgroundColor, 0xFF000000u);
  EXPECT_EQ(sel->TextColor, 0xFFFFFFFFu);
  EXPECT_EQ(sel->HighlightFlags, 0x18);
  EXPECT_EQ(sel->CompositionOffset, -1);
  sel->Length = 0;
  // A second call returns the existing selection, even though its range is now empty.
  EXPECT_EQ(h.GetOrAddSelection(), h.FindById(TextHighlighter::kSelectionId));
  HighlightDesc early = Range(40, 1);
  early.Id = -3;
  ASSERT_NE(h.Add(early), nullptr);
  // The last id is the largest 32-bit signed integer, which keeps the selection behind all other
  // entries. The negative id sorts first although it was added last.
  EXPECT_EQ(Describe(h), "[40,41)#-3 [0,1)#1 [1,2)#2 [2,3)#3 [9,10)#4 [20,21)#5 [0,0)#2147483647");
  EXPECT_EQ(h.FindById(4)->Start, 9u);
  EXPECT_EQ(h.FindById(6), nullptr);
  h.Clear();
  EXPECT_EQ(h.GetCount(), 0u);
  EXPECT_EQ(h.AddWithNewId(Range(0, 1))->Id, 1) << "Clear restarts the ids";
}

// The starting highlight is [2,10) and the range is given as start plus length. Removing [5,8)
// from the middle leaves [2,5) under the old id and [8,10) under a new one. Ranges that merely
// touch an end, such as [0,2) or [10,15), change nothing.
TEST(TextHighlighter, RemoveRangeCutsSplitsAndDeletes) {
  struct Case {
    UInt32 start, length;
    const char* after;
  } cases[] = {
      {5, 3, "[2,5)#1 [8,10)#2"},  // the tail gets a new id
      {0, 20, ""},
      {0, 4, "[4,10)#1"},
      {6, 10, "[2,6)#1"},
      {10, 5, "[2,10)#1"},
      {0, 2, "[2,10)#1"},
      {2, 8, ""},
  };
  for (const Case& c : cases) {
    TextHighlighter h;
    h.AddWithNewId(Range(2, 8, kBg | kText | 3, 0xFF0000FF, 0xFF00FF00));
    h.RemoveRange(c.start, c.length);
    EXPECT_EQ(Describe(h), c.after) << c.start << "+" << c.length;
    // Both parts of a split must keep the colours and flags, so the loop checks every remaining
    // entry and not just the first.
    for (UPInt i = 0; i < h.GetCount(); ++i) {
      EXPECT_EQ(h.GetAt(i)->BackgroundColor, 0xFF0000FFu);
      EXPECT_EQ(h.GetAt(i)->TextColor, 0xFF00FF00u);
      EXPECT_EQ(h.GetAt(i)->HighlightFlags, kBg | kText | 3);
    }
  }
  // Of two highlights only the one inside the range goes.
  TextHighlighter h;
  h.AddWithNewId(Range(5, 5));
  h.AddWithNewId(Range(12, 3));
  h.RemoveRange(0, 11);
  EXPECT_EQ(Describe(h), "[12,15)#2");
}

// The starting highlight is [2,6). Adding [3,10) overlaps its end and widens it to [2,10), while
// [8,10) leaves a gap and becomes an entry of its own.
TEST(TextHighlighter, MergeRangeWidensTouchingHighlightsOrAddsOne) {
  struct Case {
    UInt32 start, length;
    const char* after;
  } cases[] = {
      {0, 4, "[0,6)#1"},
      {3, 7, "[2,10)#1"},
      {0, 10, "[0,10)#1"},
      {6, 2, "[2,8)#1"},          // starts at the end: widened
      {8, 2, "[2,6)#1 [8,10)#2"},  // apart: a new highlight
      {3, 2, "[2,6)#1 [3,5)#2"},   // inside: nothing widens, added
  };
  for (const Case& c : cases) {
    TextHighlighter h;
    h.AddWithNewId(Range(2, 4));
    h.MergeRange(c.start, c.length);
    EXPECT_EQ(Describe(h), c.after) << c.start << "+" << c.length;
  }
  TextHighlighter empty;
  empty.MergeRange(4, 3);
  EXPECT_EQ(Describe(empty), "[4,7)#1");
}

// The arguments are a start and an exclusive end, not a length. For [5,10), the range 0 to 5 stops
// just short of it, while 0 to 6 takes in its first position.
TEST(TextHighlighter, IntersectsRangeWhenHoldingTheStartOrStartingInside) {
  TextHighlighter h;
  h.AddWithNewId(Range(5, 5));
  struct Case {
    UInt32 a, b;
    bool hit;
  } cases[] = {{5, 6, true}, {9, 20, true}, {10, 20, false}, {0, 5, false}, {0, 6, true}, {2, 3, false}};
  for (const Case& c : cases) EXPECT_EQ(h.IntersectsRange(c.a, c.b), c.hit) << c.a << "," << c.b;
}

// A composition of length 3 is shown at position 4. Highlights starting after that point move
// right by 3, and the selection, which spans it, grows from [2,7) to [2,10). Only the adjusted
// ranges change; the real ones stay as they were.
TEST(TextHighlighter, CompositionMovesLaterHighlightsAndGrowsTheSelection) {
  TextHighlighter h;
  h.AddWithNewId(Range(6, 2));  // after the composition
  HighlightDesc* sel = h.GetOrAddSelection();  // offset -1: grows
  sel->Start = 2;
  sel->Length = 5;
  HighlightDesc fixed = Range(3, 4);
  fixed.CompositionOffset = 1;  // moves by its offset
  // This gets id 2 although the selection is already in the list, so the reserved id does not
  // advance the numbering.
  h.AddWithNewId(fixed);
  h.AddWithNewId(Range(1, 2));  // before
  h.AddWithNewId(Range(4, 0));  // empty at the composition
  h.AddWithNewId(Range(5, 0));  // empty after it
  // The flag is set first so that the check below proves the update clears it.
  h.SetAdjustedRangesValid();
  h.UpdateAdjustedRanges(4, 3);
  EXPECT_FALSE(h.AreAdjustedRangesValid());
  EXPECT_EQ(Describe(h), "[6,8)#1{9,11} [3,7)#2{4,8} [1,3)#3 [4,4)#4 [5,5)#5{8,8} [2,7)#2147483647{2,10}");
  // A composition of zero length puts the adjusted ranges back to the real ones, so the braces
  // disappear.
  h.UpdateAdjustedRanges(0, 0);
  EXPECT_EQ(Describe(h), "[6,8)#1 [3,7)#2 [1,3)#3 [4,4)#4 [5,5)#5 [2,7)#2147483647");
}

// Attributes are merged one by one: the higher id wins only where its flag is set. At position 4
// the text colour and underline come from the second highlight, and the background still comes
// from the first.
TEST(HighlightIterator, LaterIdsWinEachAttributeTheySet) {
  TextHighlighter h;
  h.AddWithNewId(Range(0, 10, kBg | kText | 1, 0xFF000001, 0xFF000002));
  HighlightDesc later = Range(4, 2, kText | kUnderlineColor | 3, 0, 0xFF000003);
  later.UnderlineColor = 0xFF000004;
  h.AddWithNewId(later);
  h.AddWithNewId(Range(8, 0, kBg, 0xFF000009));  // empty: never applies
  struct Case {
    UInt32 pos;
    UInt32 bg, text, underline, style;
    UInt8 flags;
  } cases[] = {
      {0, 0xFF000001, 0xFF000002, 0, 1, kBg | kText | 1},
      {4, 0xFF000001, 0xFF000003, 0xFF000004, 3, kBg | kText | kUnderlineColor | 3},
      {8, 0xFF000001, 0xFF000002, 0, 1, kBg | kText | 1},
      {10, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    HighlightIterator it;
    it.Init(&h, c.pos, HighlightIterator::kUnlimited);
    EXPECT_TRUE(it.IsValid());
    EXPECT_EQ(it.GetBackgroundColor(), c.bg) << c.pos;
    EXPECT_EQ(it.GetTextColor(), c.text) << c.pos;
    EXPECT_EQ(it.GetUnderlineColor(), c.underline) << c.pos;
    EXPECT_EQ(it.GetUnderlineStyle(), c.style) << c.pos;
    EXPECT_EQ(it.GetFlags(), c.flags) << c.pos;
  }
  // Walking to the end position clears the result.
  HighlightIterator it;
  // The third argument is an end position, not a length. The walk goes from 3 to 4, and the step
  // of 7 that would reach 11 stops at 5.
  it.Init(&h, 3, 5);
  EXPECT_TRUE(it.HasBackgroundColor());
  it.Advance(1);
  EXPECT_EQ(it.GetTextColor(), 0xFF000003u);
  it.Advance(7);
  EXPECT_TRUE(it.IsDone());
  EXPECT_EQ(it.GetPosition(), 5u);
  EXPECT_FALSE(it.IsValid());
  EXPECT_EQ(it.GetFlags(), 0);
  TextHighlighter none;
  it.Init(&none, 0, HighlightIterator::kUnlimited);
  EXPECT_EQ(it.GetFlags(), 0);
  // A null highlighter is accepted and gives an iterator that is finished from the start.
  it.Init(nullptr, 0, HighlightIterator::kUnlimited);
  EXPECT_TRUE(it.IsDone());
}

TEST(TextHighlighter, HasUnderlineIsRecomputedAfterAChange) {
  TextHighlighter h;
  h.AddWithNewId(Range(0, 3, kBg));
  EXPECT_FALSE(h.HasUnderline());
  // The value 2 lies in the underline style bits, so this entry counts as underlined without a
  // colour flag.
  h.AddWithNewId(Range(5, 3, 2));
  EXPECT_TRUE(h.HasUnderline());
  // Removes the only underlined entry, so an answer remembered from the previous query would now
  // be wrong.
  h.RemoveRange(5, 3);
  EXPECT_FALSE(h.HasUnderline());
}

TEST(TextHighlighter, ResizeFillsNewEntriesAndColoursCanBeSetTogether) {
  TextHighlighter h;
  // ASSERT stops the test here on failure, since the checks below read entry 4.
  ASSERT_TRUE(h.Resize(5));
  EXPECT_EQ(h.GetAt(4)->Start, 0xFFFFFFFFu);
  EXPECT_EQ(h.GetAt(4)->Length, 0u);
  EXPECT_EQ(h.GetAt(4)->CompositionOffset, -1);
  EXPECT_EQ(h.GetAt(4)->HighlightFlags, 0);
  // Only the stored colour changes. The background flag is not switched on, so the flags of these
  // entries remain 0.
  h.SetBackgroundColorAll(0xFF123456);
  for (UPInt i = 0; i < 5; ++i) {
    EXPECT_EQ(h.GetAt(i)->BackgroundColor, 0xFF123456u);
    EXPECT_EQ(h.GetAt(i)->HighlightFlags, 0) << "the flag bit stays";
  }
}

// A highlight takes part if it has at least one bit of the mask, and positions without a match
// produce no run. With the background mask alone, C is skipped, so nothing is reported between 20
// and 26.
TEST(HighlightRunIterator, RunsEndAtEveryStartAndEndOfMatchingHighlights) {
  // A [0,10) red, B [5,20) blue, C [25,30) text colour only, D [26,27)
  // background and text.
  TextHighlighter h;
  h.AddWithNewId(Range(0, 10, kBg | kText, 0xFFFF0000, 0xFF000001));
  h.AddWithNewId(Range(5, 15, kBg, 0xFF0000FF));
  h.AddWithNewId(Range(25, 5, kText, 0, 0xFF00FF00));
  h.AddWithNewId(Range(26, 1, kBg | kText, 0xFF444444, 0xFF555555));
  struct Case {
    UInt8 mask;
    const char* runs;
  } cases[] = {
      // B has every mask bit: it only cuts A's run; its own tail is a run.
      {kBg, "[0,5)#1:ffff0000 [5,10)#1:ffff0000 [10,20)#2:ff0000ff [26,27)#4:ff444444"},
      // B lacks the text bit: it merges into A's run. At 26 C comes first
      // and D, holding every mask bit, only cuts C's run.
      {kBg | kText, "[0,5)#1:ffff0000 [5,10)#1:ff0000ff [10,20)#2:ff0000ff [25,26)#3:0 [26,27)#3:0 [27,30)#3:0"},
  };
  for (const Case& c : cases) {
    std::string runs;
    HighlightRunIterator it;
    char color[16];
    for (it.Init(&h, 0, c.mask); !it.IsDone(); it.Next()) {
      if (!runs.empty()) runs += " ";
      // The colour is printed without padding, so C, which sets no background, appears as a plain
      // 0.
      std::snprintf(color, sizeof color, "%x", it.GetBackgroundColor());
      runs += "[" + std::to_string(it.GetRunStart()) + "," + std::to_string(it.GetRunStart() + it.GetRunLength()) +
              ")#" + std::to_string(it.GetId()) + ":" + color;
    }
    EXPECT_EQ(runs, c.runs) << int(c.mask);
  }
  TextHighlighter none;
  HighlightRunIterator it;
  it.Init(&none, 0, kBg);
  EXPECT_TRUE(it.IsDone());
}
