// The timeline and stage helpers: the frame-script table's merging, the
// goto frame texts, and the stage's scale-mode, alignment and
// orientation names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as3/lib/flash_display/MovieClipSupport.h"
#include "as3/lib/flash_display/Stage.h"
#include "kernel/Heap.h"

#include <cstring>

namespace Ambrel {
namespace AS3 {
namespace {

Value IntValue(SInt32 n) {
  Value v;
  v.InitInt(n);
  return v;
}

// frame:function pairs as "frame=value" in table order.
std::string Dump(const FrameScriptTable& table) {
  std::string out;
  for (UInt32 i = 0; i < table.GetEntryCount(); ++i) {
    const FrameScriptEntry& e = table.GetEntries()[i];
    // The separator goes in front of each entry except the first, so an empty table gives "" and
    // two entries give "2=4 5=6". GetInt fits because these tests store ints in place of real
    // functions.
    out += (out.empty() ? "" : " ") + std::to_string(e.Frame) + "=" + std::to_string(e.Function.GetInt());
  }
  return out;
}

// One table built by one or more Merge calls. Each inner vector is a single call's list of frame
// and value pairs, and expected is the text Dump gives after the last call.
struct TableCase {
  const char* name;
  UInt32 frameCount;
  std::vector<std::vector<std::pair<UInt32, SInt32>>> calls;
  const char* expected;
};

class FrameScriptTableTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(FrameScriptTableTest, MergesCallsWithTheLaterPairWinning) {
  const TableCase& c = GetParam();
  Heap* heap = Memory::GetGlobalHeap();
  FrameScriptTable table;
  for (const auto& call : c.calls) {
    std::vector<Value> functions;
    for (const auto& p : call) functions.push_back(IntValue(p.second));
    std::vector<FrameScriptTable::Pair> pairs;
    // Each pair points into functions, so the addresses are taken only once that vector is full; a
    // later push_back could move its storage and leave them dangling.
    for (size_t i = 0; i < call.size(); ++i) pairs.push_back({call[i].first, &functions[i]});
    // Merge must report success even when it stores nothing, as with frame 100 in a ten-frame
    // timeline.
    ASSERT_TRUE(table.Merge(heap, c.frameCount, pairs.data(), pairs.size()));
  }
  EXPECT_TRUE(table.IsCreated());
  EXPECT_EQ(Dump(table), c.expected);
}

// In SortedByFrame the first call leaves 2=2 7=1. The second adds frame 5 as 3, changes frame 2 to
// 4, then overwrites frame 5 with 6, giving "2=4 5=6 7=1".
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameScriptTableTest,
    ::testing::Values(
        TableCase{"SameFrameTwiceKeepsTheLater", 10, {{{0, 1}, {0, 2}}}, "0=2"},
        TableCase{"SecondCallReplaces", 10, {{{0, 1}, {0, 2}}, {{0, 3}}}, "0=3"},
        // More pairs than frames: every pair is read, not only the first
        // frame-count ones.
        TableCase{"AllPairsOfTheFirstCall", 2, {{{0, 1}, {1, 2}, {0, 3}}}, "0=3 1=2"},
        TableCase{"OutOfRangeIgnored", 10, {{{100, 1}}}, ""},
        TableCase{"SortedByFrame", 10, {{{7, 1}, {2, 2}}, {{5, 3}, {2, 4}, {5, 6}}}, "2=4 5=6 7=1"},
        TableCase{"NoFramesStillCreates", 0, {{{0, 1}}}, ""}),
    [](const ::testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

TEST(FrameScriptTable, FindAnswersOnlyStoredFrames) {
  FrameScriptTable table;
  const Value f = IntValue(9);
  const FrameScriptTable::Pair pair = {3, &f};
  ASSERT_TRUE(table.Merge(Memory::GetGlobalHeap(), 40, &pair, 1));
  ASSERT_NE(table.Find(3), nullptr);
  EXPECT_EQ(table.Find(3)->GetInt(), 9);
  // The misses cover a frame below the stored one, the last frame of the forty, and the largest
  // UInt32, where adding one would wrap to zero.
  EXPECT_EQ(table.Find(2), nullptr);
  EXPECT_EQ(table.Find(39), nullptr);
  EXPECT_EQ(table.Find(0xFFFFFFFFu), nullptr);
}

// Frame texts without a timeline: numbers only (labels need one).
TEST(ResolveFrameText, NumbersUseSignedArithmetic) {
  struct Case {
    const char* text;
    bool resolved;
    SInt64 target;
  };
  // Texts count from one and targets from zero, so "3" gives 2 and "0" gives -1 without clamping.
  // Leading spaces are accepted but a trailing one is not, and the huge number ends at 2^40 - 1.
  const Case cases[] = {
      {"3", true, 2},     {"  3", true, 2},  {"0", true, -1},  {"-5", true, -6},       {"+2", true, 1},
      {"3 ", false, 0},   {"", false, 0},    {" ", false, 0},  {"1-2", false, 0},      {"label", false, 0},
      {"99999999999999", true, (SInt64(1) << 40) - 1},
  };
  for (const Case& c : cases) {
    SInt64 target = 0;
    EXPECT_EQ(ResolveFrameText(nullptr, c.text, std::strlen(c.text), &target), c.resolved) << c.text;
    // The target in an unresolved row is only a filler, so it is not compared.
    if (c.resolved) {
      EXPECT_EQ(target, c.target) << c.text;
    }
  }
}

TEST(StageNames, ScaleModeIgnoresCaseAndFallsBackToShowAll) {
  // Unknown and empty names share code 1 with showAll.
  const std::pair<const char*, UInt32> cases[] = {
      {"NOSCALE", 0}, {"exactFit", 2}, {"noborder", 3}, {"showAll", 1}, {"zoom", 1}, {"", 1}};
  for (const auto& c : cases) {
    const UInt32 code = StageScaleModeCodeOf(c.first, std::strlen(c.first));
    EXPECT_EQ(code, c.second) << c.first;
  }
  EXPECT_STREQ(StageScaleModeNameOf(0), "noScale");
  EXPECT_STREQ(StageScaleModeNameOf(7), "showAll");
}

TEST(StageNames, AlignmentReadsBackInStoredOrder) {
  // Each text goes to a code and back. Case, order and repetition are lost: the name lists L, T,
  // R, B in that order, T wins over B, and unknown letters give an empty name.
  const std::pair<const char*, const char*> cases[] = {
      {"tl", "LT"}, {"LT", "LT"}, {"TR", "TR"}, {"RT", "TR"}, {"BL", "LB"}, {"br", "RB"},
      {"TB", "T"},  {"T", "T"},   {"R", "R"},   {"X", ""},    {"", ""},     {"TT", "T"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(StageAlignNameOf(StageAlignCodeOf(c.first, std::strlen(c.first))), c.second) << c.first;
}

TEST(StageNames, Orientation) {
  EXPECT_STREQ(StageOrientationNameOf(0), "default");
  EXPECT_STREQ(StageOrientationNameOf(3), "upsideDown");
  EXPECT_STREQ(StageOrientationNameOf(4), "unknown");
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
