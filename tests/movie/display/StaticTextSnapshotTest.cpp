// The static text snapshot: line feeds before new lines, character
// indices that skip them, sub-strings, searches and an empty snapshot.
#include "movie/display/StaticTextSnapshot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Ambrel {
namespace Vyx {
namespace Test {
namespace {

// One record per text; the x offsets decide where line feeds go.
struct LineSpec {
  float X;
  std::u32string Text;
};

void AddText(StaticTextSnapshot* snapshot, const std::vector<LineSpec>& specs) {
  std::vector<std::vector<SInt32>> codes;
  std::vector<StaticTextLine> lines;
  for (const LineSpec& spec : specs) codes.emplace_back(spec.Text.begin(), spec.Text.end());
  for (size_t i = 0; i < specs.size(); ++i) lines.push_back({specs[i].X, codes[i].data(), codes[i].size()});
  ASSERT_TRUE(snapshot->AddStaticText(nullptr, lines.data(), lines.size()));
}

std::string Sub(const StaticTextSnapshot& s, SInt32 a, SInt32 b, bool withNewlines) {
  String out;
  s.GetSubString(&out, a, b, withNewlines);
  return out.ToCStr();
}

TEST(StaticTextSnapshot, LineFeedOnlyBeforeRecordsBackAtTheFirstX) {
  StaticTextSnapshot s;
  // Two runs on one visual line, then one back at the first run's x.
  AddText(&s, {{0, U"ab"}, {400, U"cd"}, {0, U"ef"}});
  EXPECT_EQ(s.GetCharCount(), 6);
  EXPECT_EQ(std::string(s.GetText().ToCStr()), "abcd\nef");
  EXPECT_EQ(Sub(s, 0, 6, true), "abcd\nef");
  EXPECT_EQ(Sub(s, 0, 6, false), "abcdef");
}

TEST(StaticTextSnapshot, GlyphsWithoutCodeHaveNoIndex) {
  StaticTextSnapshot s;
  const std::vector<SInt32> codes = {'a', -1, 'b', -1};
  const StaticTextLine line = {0, codes.data(), codes.size()};
  ASSERT_TRUE(s.AddStaticText(nullptr, &line, 1));
  EXPECT_EQ(s.GetCharCount(), 2);
  EXPECT_EQ(Sub(s, 0, 2, true), "ab");
}

TEST(StaticTextSnapshot, SubStringRanges) {
  StaticTextSnapshot s;
  AddText(&s, {{0, U"abc"}, {0, U"def"}});
  AddText(&s, {{0, U"g\u00e9"}});
  struct Case {
    SInt32 A, B;
    bool Newlines;
    const char* Expected;
  };
  const Case cases[] = {
      {2, 5, false, "cde"},        // indices skip the line feed
      {2, 5, true, "c\nde"},       // a line feed between copied characters
      {3, 5, true, "de"},          // none before the first copied character
      {0, 3, true, "abc"},         // none after the last one
      {6, 8, true, "g\xc3\xa9"},   // the second text follows without a line feed
      {5, 100, false, "fg\xc3\xa9"},  // the end of the text stops the copy
      {-4, 1, false, "a"},
      {8, 9, true, ""},
      {3, 3, true, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Sub(s, c.A, c.B, c.Newlines), c.Expected) << c.A << ".." << c.B << " " << c.Newlines;
  EXPECT_EQ(s.GetCharCount(), 8);
}

TEST(StaticTextSnapshot, FindTextTable) {
  StaticTextSnapshot s;
  AddText(&s, {{0, U"xAB\u00c9"}, {0, U"cab"}});
  struct Case {
    SInt32 Start;
    const char* Pattern;
    bool CaseSensitive;
    SInt32 Expected;
  };
  const Case cases[] = {
      {0, "ab", false, 1},            // capitals match small letters without case
      {0, "ab", true, 5},             // only the exact run with case
      {2, "ab", false, 5},            // a match must start at or after start
      {0, "\xc3\xa9", false, -1},     // no folding outside ASCII
      {0, "\xc3\x89", true, 3},
      {0, "\xc3\x89" "c", true, 3},   // the line feed is skipped inside a match
      {0, "b\xc3\x89" "C", false, 2},  // only ASCII letters fold, others compare exactly
      {0, "abx", false, -1},          // the text ends before the pattern
      {0, "", true, -1},
      {-5, "x", true, 0},
      {7, "b", true, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(s.FindText(c.Start, c.Pattern, std::strlen(c.Pattern), c.CaseSensitive), c.Expected)
        << c.Start << " '" << c.Pattern << "' " << c.CaseSensitive;
}

TEST(StaticTextSnapshot, EmptySnapshotAnswersNothing) {
  StaticTextSnapshot s;
  EXPECT_EQ(s.GetCharCount(), 0);
  EXPECT_EQ(s.GetSelectColor(), 0xFFFFFF00u);
  EXPECT_EQ(Sub(s, 0, 5, true), "");
  EXPECT_EQ(s.FindText(0, "a", 1, false), -1);
  EXPECT_FALSE(s.IsSelected(0, 1));
  EXPECT_EQ(s.HitTestNearPos(0, 0, 1000), -1);
  String selected;
  s.GetSelectedText(&selected, true);
  EXPECT_TRUE(selected.IsEmpty());
}

}  // namespace
}  // namespace Test
}  // namespace Vyx
}  // namespace Ambrel
