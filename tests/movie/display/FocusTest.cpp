// Keyboard focus: Tab and Shift+Tab over the candidates, their reading and
// tab-index orders, arrow moves and their lanes, focus groups and the
// focus rectangles in the render tree. Candidates are boxes with fixed
// focus rectangles placed on the root of an empty movie; keys go through
// the movie's input queue.
#include "movie/display/FocusCandidates.h"
#include "movie/display/MovieEvent.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/TimelineCommands.h"
#include "render/NodeData.h"
#include "render/NodeRef.h"
#include "render/tess/ShapeMeshProvider.h"
#include "tests/movie/display/FocusBox.h"
#include "tests/movie/display/CheckedMovieFixture.h"
#include "tests/movie/display/TestScriptRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Ambrel {
namespace Vyx {
namespace {

using Render::RectF;
using Test::FocusBinding;
using Test::FocusBox;

constexpr UInt32 kTab = 9, kLeft = 37, kUp = 38, kRight = 39, kDown = 40;

// A container whose binding gives its tab-enabled children.
class PanelBinding : public FocusBinding {
 public:
  // The walk hands its list over as void*, so the cast must name the type the collector really
  // passes. The panel adds its children here and leaves itself out.
  void CollectTabbable(void* tabList) override {
    Vyx::Test::CollectTabbableChildren(pPanel, static_cast<TabbableList*>(tabList));
  }
  // The panel is no Tab stop of its own. A list collected over it holds just the boxes below it,
  // which the modal tests count on.
  bool IsTabEnabled() override { return false; }
  // Not owned. The binding is a member of the panel it points at, so the pointer cannot outlive
  // its target.
  DisplayObjContainer* pPanel = nullptr;
};

class FocusPanel : public DisplayObjContainer {
 public:
  // The binding is attached in the constructor body because it is a member and does not exist yet
  // while the base class is being built.
  FocusPanel(ScriptRootBase* root, DisplayObjectBase* parent) : DisplayObjContainer(nullptr, root, parent, 9) {
    Binding.pPanel = this;
    SetBindingIndex(&Binding);
  }
  PanelBinding Binding;
};

// Owns an empty movie and the creation reference of each box in mBoxes. A test that places a box
// without Box() has to push it there too, or Focused() reports "?" for it and TearDown does not
// release it.
class FocusTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests use mMovie and mRoot
  // without checking them again.
  void SetUp() override {
    ASSERT_TRUE(mFixture.CreateEmptyMovie());
    mMovie = mFixture.GetMovie();
    mRoot = mFixture.GetRoot();
    ASSERT_NE(mRoot, nullptr);
  }
  void TearDown() override {
    // Checked while the boxes are still placed and referenced, so the invariants cover the tree as
    // the test left it. The releases follow here, not in a destructor, because the boxes live in
    // the heap of the movie that mFixture owns.
    EXPECT_TRUE(Ambrel::Test::InvariantsHold(mFixture));
    for (FocusBox* b : mBoxes) b->ReleaseLocal();
  }

  // A box of the given stage rectangle (twips), placed at its top-left.
  FocusBox* Box(const char* name, float left, float top, float right, float bottom) {
    // The depth is one more than the number of boxes so far: the first box gets 1, the second 2.
    // Depths stay distinct as long as each box is also pushed to mBoxes. A test with a panel at
    // depth 10 can therefore place nine boxes on the root before the two collide.
    FocusBox* b = Vyx::Test::PlaceFocusBox(mMovie->GetHeap(), mRoot, SInt32(mBoxes.size()) + 1,
                                      RectF(left, top, right, bottom));
    b->Binding.Name = name;
    mBoxes.push_back(b);
    return b;
  }
  // A key press and release of keyboard index, then one advance.
  void Press(UInt32 code, UInt8 modifiers = 0, UInt8 keyboard = 0) {
    // Events are queued and take effect in Advance, which passes no time here. The keyboard index
    // chooses the controller, and so the focus group, that the key moves.
    mMovie->HandleEvent(KeyEvent(MovieEvent::kKeyDown, code, 0, 0, modifiers, keyboard));
    mMovie->HandleEvent(KeyEvent(MovieEvent::kKeyUp, code, 0, 0, modifiers, keyboard));
    mMovie->Advance(0.0f, 0, false);
  }
  std::string Focused(UInt32 controller = 0) {
    InteractiveObject* f = mMovie->GetFocusedObject(controller);
    for (FocusBox* b : mBoxes)
      if (b == f) return b->Binding.Name;
    // "?" stands for a focused object that is not one of the test's boxes, so a wrong target shows
    // up differently from no focus at all.
    return f ? "?" : "none";
  }

  Vyx::Test::CheckedMovieFixture mFixture;
  MovieImpl* mMovie = nullptr;
  Vyx::Test::TestSprite* mRoot = nullptr;
  std::vector<FocusBox*> mBoxes;
};

// Tab and Shift+Tab

TEST_F(FocusTest, TabStartsAtTheFirstCandidateAndBothDirectionsWrap) {
  FocusBox* a = Box("a", 0, 0, 200, 200);
  Box("b", 400, 0, 600, 200);
  Box("c", 800, 0, 1000, 200);
  struct Step {
    UInt8 Modifiers;
    const char* Focus;
  };
  // Each step starts from the focus the last one left: none to a, a to b, back to a, back past the
  // start to c, then forward past the end to a.
  const Step steps[] = {{0, "a"}, {0, "b"}, {MovieEvent::kMod_Shift, "a"}, {MovieEvent::kMod_Shift, "c"},
                        {0, "a"}};
  for (const Step& s : steps) {
    Press(kTab, s.Modifiers);
    EXPECT_EQ(Focused(), s.Focus) << int(s.Modifiers);
  }
  // a gained focus from none, lost it to b, gained it from b, lost it to
  // c and gained it from c; every change by keyboard.
  ASSERT_EQ(a->Binding.Changes.size(), 5u);
  EXPECT_EQ(a->Binding.Changes[0].Mode, 1u);
  EXPECT_EQ(a->Binding.Changes[0].Other, nullptr);
  EXPECT_EQ(a->Binding.Changes[1].Mode, 0u);
  // mBoxes is in creation order, so index 1 is b and index 2 is c.
  EXPECT_EQ(a->Binding.Changes[1].Other, mBoxes[1]);
  EXPECT_EQ(a->Binding.Changes[4].Other, mBoxes[2]);
  for (const FocusBinding::Change& c : a->Binding.Changes) EXPECT_EQ(c.Reason, MovieImpl::kFocusReason_Keyboard);
}

TEST_F(FocusTest, KeysQueuedForOnePassMoveTheFocusOneAfterAnother) {
  FocusBox* a = Box("a", 0, 0, 200, 200);
  Box("b", 400, 0, 600, 200);
  Box("c", 800, 0, 1000, 200);
  // Two presses without a release wait in the queue for a single Advance. The second has to start
  // from the a that the first one reached; if both started from no focus, the walk would end at a,
  // not b.
  for (int i = 0; i < 2; ++i) mMovie->HandleEvent(KeyEvent(MovieEvent::kKeyDown, kTab));
  mMovie->Advance(0.0f, 0, false);
  EXPECT_EQ(Focused(), "b");
  ASSERT_EQ(a->Binding.Changes.size(), 2u);
  EXPECT_EQ(a->Binding.Changes[0].Mode, 1u);
  EXPECT_EQ(a->Binding.Changes[1].Other, mBoxes[1]);
}

TEST_F(FocusTest, ShiftTabWithoutFocusTakesTheLastAndTabSkipsObjectsNotTabEnabled) {
  Box("a", 0, 0, 200, 200);
  FocusBox* b = Box("b", 400, 0, 600, 200);
  Box("c", 800, 0, 1000, 200);
  // With b out, the candidates are a and c. Shift+Tab from no focus takes c, Tab wraps to a, and
  // the next Tab passes over b to c.
  b->Binding.TabEnabled = false;
  Press(kTab, MovieEvent::kMod_Shift);
  EXPECT_EQ(Focused(), "c");
  Press(kTab);
  EXPECT_EQ(Focused(), "a");
  Press(kTab);
  EXPECT_EQ(Focused(), "c");
}

TEST_F(FocusTest, PositiveTabIndicesOrderTheWalkAndLeaveOthersOut) {
  // Box b has index 0. Once other candidates have positive indices it is not visited, so the order
  // is c (1), d (2), a (3) and the fourth press wraps to c.
  const int tabIndices[] = {3, 0, 1, 2};
  const char* names[] = {"a", "b", "c", "d"};
  for (int i = 0; i < 4; ++i) Box(names[i], 300.0f * i, 0, 300.0f * i + 200, 200)->SetTabIndex(SInt16(tabIndices[i]));
  std::vector<std::string> walk;
  for (int i = 0; i < 4; ++i) {
    Press(kTab);
    walk.push_back(Focused());
  }
  EXPECT_EQ(walk, (std::vector<std::string>{"c", "d", "a", "c"}));
}

TEST_F(FocusTest, AModalClipKeepsTabInsideItsSubtree) {
  Box("a", 0, 0, 200, 200);
  // The test keeps the reference from creation and gives it up with ReleaseLocal as its last step.
  // The panel is not a FocusBox, so mBoxes cannot hold it.
  FocusPanel* panel = new (mMovie->GetHeap()) FocusPanel(mFixture.GetScriptRoot(), mRoot);
  PlaceRecord record;
  record.Depth = 10;
  mRoot->GetDisplayList().AddDisplayObject(mRoot, record, panel, false);
  for (float x : {400.0f, 800.0f}) {
    // The x coordinate doubles as the depth, 400 and 800, which keeps the two boxes apart in the
    // panel's display list. The panel's record sets just a depth, so the stage rectangles rely on
    // the record's default matrix.
    FocusBox* b = Vyx::Test::PlaceFocusBox(mMovie->GetHeap(), panel, SInt32(x), RectF(x, 0, x + 200, 200));
    b->Binding.Name = x < 500 ? "p1" : "p2";
    mBoxes.push_back(b);
  }
  mMovie->SetModalClip(panel, 0);
  EXPECT_EQ(mMovie->GetModalClip(0).Get(), panel);
  std::vector<std::string> walk;
  // Three presses over two boxes show the wrap inside the clip: the walk returns to p1 and does
  // not go out to a.
  for (int i = 0; i < 3; ++i) {
    Press(kTab);
    walk.push_back(Focused());
  }
  EXPECT_EQ(walk, (std::vector<std::string>{"p1", "p2", "p1"}));
  mMovie->SetModalClip(nullptr, 0);
  // The focus is still on p1. Over the whole movie the order is a, p1, p2, so one step back
  // reaches a, which the clip had kept out of reach.
  Press(kTab, MovieEvent::kMod_Shift);
  EXPECT_EQ(Focused(), "a");
  panel->ReleaseLocal();
}

TEST_F(FocusTest, AModalClipSetAfterTheCandidatesWereCollectedConfinesTheNextMove) {
  Box("a", 0, 0, 200, 200);
  FocusPanel* panel = new (mMovie->GetHeap()) FocusPanel(mFixture.GetScriptRoot(), mRoot);
  PlaceRecord record;
  record.Depth = 10;
  mRoot->GetDisplayList().AddDisplayObject(mRoot, record, panel, false);
  FocusBox* p1 = Vyx::Test::PlaceFocusBox(mMovie->GetHeap(), panel, 1, RectF(400, 0, 600, 200));
  p1->Binding.Name = "p1";
  mBoxes.push_back(p1);
  // A script's move within one pass: the group's list is collected first.
  ASSERT_EQ(mMovie->CollectFocusCandidates(0, false)->Objects.GetSize(), 2u);
  // The list collected above holds a and p1. A move that still used it would start at its first
  // entry, a, so ending on p1 shows that the clip took effect after collection.
  mMovie->SetModalClip(panel, 0);
  CoreEvent tab(MovieEvent::kKeyDown, 0);
  tab.KeyCode = kTab;
  FocusMoveRecord move;
  // One scripted move takes these four calls in this order: the record is prepared from the key,
  // given its starting object (null for none), stepped, then finished. The result is checked after
  // the last call.
  mMovie->PrepareFocusMove(&move, tab, false);
  mMovie->StartScriptFocusMove(&move, nullptr);
  mMovie->MoveFocus(MovieEvent::kKeyDown, tab, &move);
  mMovie->FinishFocusMove(&move);
  EXPECT_EQ(Focused(), "p1");
  EXPECT_EQ(move.pCurrent.Get(), p1);
  mMovie->SetModalClip(nullptr, 0);
  panel->ReleaseLocal();
}

TEST_F(FocusTest, AMoveOverAPrivateListStartsAtItsStartAndIsNeverApplied) {
  Box("a", 0, 0, 200, 200);
  FocusBox* b = Box("b", 400, 0, 600, 200);
  Box("c", 800, 0, 1000, 200);
  TabbableList list;
  // Null as the second argument collects from the whole movie here, so the list is a, b, c at
  // indices 0, 1 and 2.
  mMovie->CollectFocusCandidatesIn(&list, nullptr, false);
  ASSERT_EQ(list.Objects.GetSize(), 3u);
  CoreEvent tab(MovieEvent::kKeyDown, 0);
  tab.KeyCode = kTab;
  FocusMoveRecord move;
  mMovie->PrepareFocusMove(&move, tab, false, -1, &list);
  // b is the start for this record alone and never receives the focus. One Tab from its index 1
  // gives index 2, which is c.
  mMovie->StartScriptFocusMove(&move, b);
  mMovie->MoveFocus(MovieEvent::kKeyDown, tab, &move);
  EXPECT_EQ(move.Index, 2);
  mMovie->FinishFocusMove(&move);
  // Finishing a move over a caller's own list leaves the movie's focus untouched, so a script can
  // ask for the next object without going there.
  EXPECT_EQ(Focused(), "none");
}

// The focus-key modes

TEST_F(FocusTest, FocusKeyModesLiveInTheirTwoBitsOfTheFlagsWord) {
  // Mode 0 the always-enabled arrow keys (bits 24-25), 1 the disabled
  // focus keys (bits 30-31).
  const auto set = [this](int mode, bool on) {
    if (mode == 0) mMovie->SetArrowKeysAlwaysEnabled(on);
    else mMovie->SetFocusKeysDisabled(on);
  };
  const auto get = [this](int mode) {
    return mode == 0 ? mMovie->AreArrowKeysAlwaysEnabled() : mMovie->AreFocusKeysDisabled();
  };
  const UInt32 shifts[2] = {24, 30};
  for (int mode = 0; mode < 2; ++mode) {
    // Both bits of the mode's field are masked out, for example with ~(3u << 24) = 0xFCFFFFFF for
    // mode 0. The rest of the word is kept for comparison.
    const UInt32 others = mMovie->GetFlags() & ~(3u << shifts[mode]);
    EXPECT_FALSE(get(mode)) << mode;
    set(mode, true);
    EXPECT_TRUE(get(mode)) << mode;
    // On is stored as 1 in the two-bit field, 0x01000000 for mode 0 and 0x40000000 for mode 1.
    // Comparing the whole word also catches a setter that disturbs a neighbouring flag.
    EXPECT_EQ(mMovie->GetFlags(), others | (1u << shifts[mode]));
    set(mode, false);
    EXPECT_FALSE(get(mode)) << mode;
    EXPECT_EQ(mMovie->GetFlags(), others);
  }
}

TEST_F(FocusTest, DisabledFocusKeysLeaveTheFocusWhereItIs) {
  Box("a", 0, 0, 200, 200);
  Box("b", 400, 0, 600, 200);
  Press(kTab);
  ASSERT_EQ(Focused(), "a");
  mMovie->SetFocusKeysDisabled(true);
  // b lies to the right of a in the same row, so either key would have a target if it were
  // working.
  for (UInt32 key : {kTab, kRight}) {
    Press(key);
    EXPECT_EQ(Focused(), "a") << key;
  }
  mMovie->SetFocusKeysDisabled(false);
  Press(kTab);
  EXPECT_EQ(Focused(), "b");
}

TEST_F(FocusTest, AlwaysEnabledArrowKeysMoveFromAnObjectWithoutFocusRectangle) {
  FocusBox* a = Box("a", 0, 0, 200, 200);
  Box("b", 400, 0, 600, 200);
  // The whole field is cleared before one bit is set, so no other bit of the mask stays beside it.
  // What is left marks the rectangle as set explicitly, without a bit that turns it on.
  a->ClearIFlags(kIOFlag_FocusRectMask);
  a->SetIFlags(kIOFlag_FocusRectSet);
  Press(kTab);
  ASSERT_EQ(Focused(), "a");
  // The focus is on a, but a shows no rectangle, so the arrow is ignored until the always-enabled
  // mode is switched on below.
  Press(kRight);
  EXPECT_EQ(Focused(), "a");
  mMovie->SetArrowKeysAlwaysEnabled(true);
  Press(kRight);
  EXPECT_EQ(Focused(), "b");
}

// Candidate ordering

TEST(FocusOrder, ReadingOrderTakesNearRowsAsOneRow) {
  struct Case {
    const char* What;
    RectF First, Second;  // First comes before Second, never the reverse
  };
  // Tops 15 apart still make one row, and 21 apart on both edges make two. In the second and third
  // cases the tops are 40 apart, yet bottoms only 10 apart are enough to join the boxes, so the
  // left one comes first.
  const Case cases[] = {
      {"tops 15 twips apart, left first", RectF(0, 15, 200, 215), RectF(400, 0, 600, 200)},
      {"tall left of short, tops 40 and bottoms 10 apart", RectF(0, 0, 200, 400), RectF(400, 40, 600, 410)},
      {"short left of tall, tops 40 and bottoms 10 apart", RectF(0, 40, 200, 410), RectF(400, 0, 600, 400)},
      {"the higher row first, wherever it stands", RectF(400, 0, 600, 200), RectF(0, 300, 200, 500)},
      {"21 twips apart on every edge is another row", RectF(400, 0, 600, 200), RectF(0, 21, 200, 221)},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(IsBeforeInReadingOrder(c.First, c.Second)) << c.What;
    // The reverse is checked as well, because a comparison that answers true both ways would pass
    // the first check and still break a sort.
    EXPECT_FALSE(IsBeforeInReadingOrder(c.Second, c.First)) << c.What;
  }
}

// Nine keys go through insertion sort alone, ten and more through
// partitions first: distinct keys come out in the same order either way.
TEST(FocusOrder, SmallAndPartitionedRangesSortAlike) {
  for (UPInt count : {UPInt(2), UPInt(9), UPInt(10), UPInt(11), UPInt(64), UPInt(1000)}) {
    std::vector<FocusSortKey> byTab(count), byPlace(count);
    for (UPInt i = 0; i < count; ++i) {
      // A fixed scramble of 0..count-1 (multiplication by a unit mod count).
      const UPInt k = (i * 7919 + 13) % count;
      // The scramble needs a count that shares no factor with 7919. For count 10 it gives k = 3,
      // 2, 1, 0, 9 and so on. Subtracting 5 brings in negative tab indices, and Index keeps k, the
      // rank the key must end up at.
      byTab[i].TabIndex = SInt32(k) - 5;
      byTab[i].Index = k;
      // Rows of ten boxes, 300 twips apart both ways.
      const float x = float(k % 10) * 300, y = float(k / 10) * 300;
      // Rows 300 twips apart are well beyond the row tolerance, so this order is a strict one. For
      // example, k = 37 lies at x = 2100, y = 900.
      byPlace[i].Rect = RectF(x, y, x + 200, y + 200);
      byPlace[i].Index = k;
    }
    // The last argument picks the key: true sorts by TabIndex, false by Rect in reading order.
    SortFocusKeys(byTab.data(), count, true);
    SortFocusKeys(byPlace.data(), count, false);
    for (UPInt i = 0; i < count; ++i) {
      EXPECT_EQ(byTab[i].Index, i) << count;
      EXPECT_EQ(byPlace[i].Index, i) << count;
    }
  }
}

// Boxes each 15 twips lower and further left than the last: neighbours
// share a row, distant ones do not, so the order is not transitive. The
// sort stays inside the range and keeps every key.
TEST(FocusOrder, IntransitiveRowsKeepEveryKey) {
  for (UPInt count : {UPInt(10), UPInt(37), UPInt(500)}) {
    std::vector<FocusSortKey> keys(count);
    for (UPInt i = 0; i < count; ++i) {
      // Box 1 comes before box 0 and box 2 before box 1, since they are 15 apart and the later one
      // is further left. Box 0 comes before box 2, since 30 apart is another row. That is a cycle,
      // so no right order exists to compare with, and a partition loop that relied on the
      // comparison to stop could leave the range.
      const float y = float(i) * 15, x = float(count - i) * 300;
      keys[i].Rect = RectF(x, y, x + 200, y + 200);
      keys[i].Index = i;
    }
    SortFocusKeys(keys.data(), count, false);
    std::vector<bool> seen(count, false);
    for (const FocusSortKey& k : keys) {
      // This must be fatal, because the index is used as a subscript right after. As many keys as
      // slots, all in range and none seen twice, means that each key survived exactly once.
      ASSERT_LT(k.Index, count);
      EXPECT_FALSE(seen[k.Index]);
      seen[k.Index] = true;
    }
  }
}

TEST_F(FocusTest, SortingCandidatesMovesTheirReferences) {
  ArrayDH<Ptr<InteractiveObject>> list;
  // The tab indices run from 12 down to 1, the reverse of the wanted order, and twelve entries are
  // enough to go through the partitions as well as the insertion sort.
  for (int i = 0; i < 12; ++i) Box("x", 0, 0, 10, 10)->SetTabIndex(SInt16(12 - i));
  for (FocusBox* b : mBoxes) list.PushBack(Ptr<InteractiveObject>(b));
  std::vector<SInt32> counts;
  // Counted after the list is filled, so the numbers include its references. Equal counts after
  // the sort show that moving entries neither dropped nor leaked one.
  for (FocusBox* b : mBoxes) counts.push_back(b->GetRefCount());
  SortFocusCandidatesByTabIndex(&list, 0, list.GetSize());
  for (UPInt i = 0; i < list.GetSize(); ++i) EXPECT_EQ(list[i]->GetTabIndex(), SInt16(i + 1));
  for (UPInt i = 0; i < mBoxes.size(); ++i) EXPECT_EQ(mBoxes[i]->GetRefCount(), counts[i]);
}

// Arrow keys

struct LaneCase {
  float FarTop;  // of the far box to the right; a spans 0 to 200
  const char* Expected;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LaneCase. Without it a failing parameter is printed as raw bytes.
void PrintTo(const LaneCase& c, std::ostream* os) { *os << c.FarTop; }
class FocusLaneTest : public FocusTest, public ::testing::WithParamInterface<LaneCase> {};

// The far box overlaps a's lane by 39 or 40 twips; the near one lies
// below the lane. Out of the lane the nearer wins, in it the far one.
TEST_P(FocusLaneTest, ArrowLaneNeedsAnOverlapOfFortyTwips) {
  const LaneCase& c = GetParam();
  Box("a", 0, 0, 200, 200);
  // With FarTop 161 the overlap with a is 200 - 161 = 39 twips and the box is out of the lane;
  // with 160 it is 40 and the box is in. It starts 800 twips from a's right edge and the near box
  // 200, so only the lane can make it win.
  Box("far", 1000, c.FarTop, 1200, c.FarTop + 200);
  Box("near", 400, 400, 600, 600);
  Press(kTab);
  ASSERT_EQ(Focused(), "a");
  Press(kRight);
  EXPECT_EQ(Focused(), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Overlap, FocusLaneTest, ::testing::Values(LaneCase{161, "near"}, LaneCase{160, "far"}));

TEST_F(FocusTest, RepeatedArrowKeepsTheFirstLane) {
  Box("a", 0, 0, 200, 200);
  Box("tall", 400, -300, 600, 500);
  Box("c", 800, 0, 1000, 200);
  Box("low", 700, 400, 900, 600);  // nearer, but only in the tall box's band
  Press(kTab);
  ASSERT_EQ(Focused(), "a");
  Press(kRight);
  EXPECT_EQ(Focused(), "tall");
  // The lane is still a's, 0 to 200, although the focus is now on the tall box spanning -300 to
  // 500. Judged by that wider band, "low" would overlap by 100 twips and win, since it starts at
  // 700 and c at 800.
  Press(kRight);
  EXPECT_EQ(Focused(), "c");
}

TEST_F(FocusTest, ArrowsReachEveryDirectionAndNegativeCoordinates) {
  Box("mid", 0, 0, 200, 200);
  Box("left", -1000, 0, -800, 200);
  Box("up", 0, -1000, 200, -800);
  Box("right", 1000, 0, 1200, 200);
  Box("down", 0, 1000, 200, 1200);
  // Nearer than "left" but out of mid's lane: "left" must be in the lane,
  // so the search reaches negative coordinates.
  Box("lowLeft", -400, 400, -200, 600);
  // The focus is set directly because Tab would begin at the highest row, which is "up". The
  // keyboard reason also shows the rectangle, without which the arrows below would do nothing.
  mMovie->SetKeyboardFocusTo(mBoxes[0], 0, MovieImpl::kFocusReason_Keyboard);
  ASSERT_TRUE(mMovie->IsFocusRectShown(0));
  // The moves form one walk: every outer box but the last is followed by the arrow back to mid. On
  // the way back the nearer mid has to win over the box on the far side of it.
  const struct {
    UInt32 Key;
    const char* Expected;
  } moves[] = {{kLeft, "left"}, {kRight, "mid"}, {kUp, "up"}, {kDown, "mid"}, {kRight, "right"},
               {kLeft, "mid"}, {kDown, "down"}};
  for (const auto& m : moves) {
    Press(m.Key);
    EXPECT_EQ(Focused(), m.Expected) << m.Key;
  }
}

TEST_F(FocusTest, ArrowsDoNothingWhileTheRectangleIsHidden) {
  FocusBox* a = Box("a", 0, 0, 200, 200);
  Box("b", 400, 0, 600, 200);
  // A press focuses without showing the rectangle.
  EXPECT_TRUE(mMovie->SetFocusTo(a, 0, MovieImpl::kFocusReason_Press, nullptr));
  EXPECT_FALSE(mMovie->IsFocusRectShown(0));
  // b is to the right of a in its lane, so it is the hidden rectangle alone that stops the move.
  Press(kRight);
  EXPECT_EQ(Focused(), "a");
  // Tab shows it; mouse movement hides it again.
  Press(kTab);
  // Tab works while the rectangle is hidden, and it moves the focus as well as showing the
  // rectangle.
  EXPECT_EQ(Focused(), "b");
  EXPECT_TRUE(mMovie->IsFocusRectShown(0));
  mMovie->HandleEvent(MouseEvent(MovieEvent::kMouseMove, 5, 5));
  mMovie->Advance(0.0f, 0, false);
  EXPECT_FALSE(mMovie->IsFocusRectShown(0));
  Press(kLeft);
  EXPECT_EQ(Focused(), "b");
}

TEST_F(FocusTest, TextFieldFocusHidesTheRectangleAndAButtonShowsIt) {
  Box("a", 0, 0, 200, 200);
  // FocusBox reports ObjectType as its object type. The value 4 makes the movie treat this box as
  // a text field, where the default is 2.
  Box("field", 400, 0, 600, 200)->ObjectType = 4;
  Press(kTab);
  EXPECT_TRUE(mMovie->IsFocusRectShown(0));
  Press(kTab);
  EXPECT_EQ(Focused(), "field");
  EXPECT_FALSE(mMovie->IsFocusRectShown(0));
  Press(kTab);
  EXPECT_EQ(Focused(), "a");
  EXPECT_TRUE(mMovie->IsFocusRectShown(0));
}

// Focus groups

TEST_F(FocusTest, ControllerGroupsRaiseTheCountAndRefuseOutOfRange) {
  struct Case {
    UInt32 Controller, Group;
    bool Taken;
    UInt32 Count;  // group count afterwards
  };
  // The cases build on each other. Group 5 raises the count to 5 + 1 = 6, and group 1 afterwards
  // does not lower it. Controllers and groups run from 0 to 15, so 16 is refused in either place
  // and changes nothing.
  const Case cases[] = {{2, 5, true, 6}, {3, 1, true, 6}, {16, 0, false, 6}, {0, 16, false, 6}};
  for (const Case& c : cases) {
    EXPECT_EQ(mMovie->SetControllerFocusGroup(c.Controller, c.Group), c.Taken) << c.Controller;
    EXPECT_EQ(mMovie->GetFocusGroupCount(), c.Count) << c.Controller;
  }
  EXPECT_EQ(mMovie->GetControllerFocusGroup(2), 5u);
  // A controller out of range reads as group 0, the same answer as for one that was never
  // assigned.
  EXPECT_EQ(mMovie->GetControllerFocusGroup(16), 0u);
  EXPECT_EQ(mMovie->GetControllerMaskByFocusGroup(5), 1u << 2);
  // All sixteen controllers start in group 0. With 2 and 3 moved away the mask is 0xFFFF without
  // 0x4 and 0x8, which is 0xFFF3.
  EXPECT_EQ(mMovie->GetControllerMaskByFocusGroup(0), 0xFFFFu & ~((1u << 2) | (1u << 3)));
}

TEST_F(FocusTest, GroupsKeepTheirOwnFocusAndUnloadingClearsIt) {
  FocusBox* a = Box("a", 0, 0, 200, 200);
  Box("b", 400, 0, 600, 200);
  ASSERT_TRUE(mMovie->SetControllerFocusGroup(1, 1));
  Press(kTab, 0, 0);
  // Group 1 starts from no focus of its own, so its first Tab also lands on a, which group 0 still
  // holds. The second takes it on to b.
  Press(kTab, 0, 1);
  Press(kTab, 0, 1);
  EXPECT_EQ(Focused(0), "a");
  EXPECT_EQ(Focused(1), "b");
  EXPECT_TRUE(mMovie->IsFocused(a));
  mMovie->ResetFocusOf(a);
  EXPECT_EQ(Focused(0), "none");
  EXPECT_EQ(Focused(1), "b");
  EXPECT_EQ(a->Binding.Changes.back().Mode, 0u);
  EXPECT_FALSE(mMovie->IsFocused(a));
}

TEST_F(FocusTest, TakingASubtreeOffDropsAFocusAtOrBelowIt) {
  FocusBox* a = Box("a", 0, 0, 200, 200);
  FocusBox* b = Box("b", 400, 0, 600, 200);
  mMovie->SetKeyboardFocusTo(b, 0, MovieImpl::kFocusReason_Keyboard);
  // a is a sibling of the focused b, so the focus stays. Below, the root is an ancestor and a is
  // the focused object itself, and both drop it.
  mMovie->ResetFocusWithin(a);
  EXPECT_EQ(Focused(), "b");
  mMovie->ResetFocusWithin(mRoot);
  EXPECT_EQ(Focused(), "none");
  mMovie->SetKeyboardFocusTo(a, 0, MovieImpl::kFocusReason_Keyboard);
  mMovie->ResetFocusWithin(a);
  EXPECT_EQ(Focused(), "none");
}

// Focus rectangles

TEST_F(FocusTest, EachGroupDrawsAFrameOfItsColourOutsideTheLastOne) {
  Box("a", 1000, 1000, 1200, 1200);
  ASSERT_TRUE(mMovie->SetControllerFocusGroup(1, 1));
  Press(kTab, 0, 0);
  Press(kTab, 0, 1);
  Render::ContextEntry* container = mMovie->GetFocusRectContainer();
  ASSERT_NE(container, nullptr);
  Render::ContainerNodeRef root(mMovie->GetRootEntry());
  // Children later in the list are drawn above earlier ones, so the frames have to come last to
  // stay on top of the movie's content.
  EXPECT_EQ(root.GetChild(root.GetChildCount() - 1), container);
  Render::ContainerNodeRef frames(container);
  ASSERT_EQ(frames.GetChildCount(), 2u);
  struct Expected {
    UInt32 Color;
    RectF Bounds;
  };
  // Both groups have their focus on the same box. The second frame is moved out by 20 twips on
  // each side, from 1000 to 980 and from 1200 to 1220, so that neither hides the other.
  const Expected expected[] = {{0xFFFFFF00u, RectF(1000, 1000, 1200, 1200)}, {0xFFEF7FD0u, RectF(980, 980, 1220, 1220)}};
  for (UPInt i = 0; i < 2; ++i) {
    const Render::NodeData* data = frames.GetChild(i)->GetNative();
    // The type has to be known before the cast below, since static_cast would accept any kind of
    // node data.
    ASSERT_EQ(data->GetType(), Render::kNodeType_Shape);
    const auto* provider = static_cast<const Render::ShapeMeshProvider*>(
        static_cast<const Render::ShapeNodeData*>(data)->pMeshProvider.Get());
    ASSERT_NE(provider, nullptr);
    Render::FillStyle fill;
    ASSERT_EQ(provider->GetShapeData()->GetFillStyleCount(), 1u);
    // Style numbers start at 1, so 1 is the only style of a shape that has one.
    provider->GetShapeData()->GetFillStyle(1, &fill);
    EXPECT_EQ(fill.Color, expected[i].Color) << i;
    const RectF b = provider->GetIdentityBounds();
    EXPECT_EQ(b, expected[i].Bounds) << i << ": " << b.x1 << "," << b.y1 << " " << b.x2 << "," << b.y2;
  }
  // An inverted rectangle (nothing to bound) draws no frame for its group.
  mBoxes[0]->Rect = Render::EmptyBoundsRect();
  mMovie->SetControllerFocusGroup(2, 2);
  Press(kTab, 0, 2);
  // All three groups now have their focus on the box with the inverted rectangle, so the earlier
  // two frames are gone as well.
  EXPECT_EQ(frames.GetChildCount(), 0u);
  mBoxes[0]->Rect = RectF(0, 0, 200, 200);
  // Drawing directly rebuilds the frames without an advance. The box is placed at (1000, 1000), so
  // the restored rectangle is in its local coordinates.
  mMovie->DrawFocusRects();
  EXPECT_EQ(frames.GetChildCount(), 3u);
  // Hidden rectangles leave the container empty at the next drawing.
  mMovie->HandleEvent(MouseEvent(MovieEvent::kMouseMove, 5, 5));
  mMovie->Advance(0.0f, 0, false);
  EXPECT_FALSE(mMovie->IsFocusRectShown(0));
  // The mouse event hides the rectangle of controller 0's group only. Groups 1 and 2 keep theirs,
  // so 3 - 1 = 2 frames are left.
  EXPECT_EQ(frames.GetChildCount(), 2u);
}

}  // namespace
}  // namespace Vyx
}  // namespace Ambrel
