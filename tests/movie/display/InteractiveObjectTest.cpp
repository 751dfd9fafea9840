// Interactive objects: the playlist and the ordered active advance list,
// focus-group masks, the focus-rectangle override and mouse dragging.
#include "movie/display/InteractiveObject.h"

#include "movie/display/MovieImpl.h"
#include "render/NodeData.h"
#include "tests/movie/display/CheckedMovieFixture.h"
#include "tests/movie/display/TestScriptRoot.h"
#include "tests/movie/load/SwfWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace Ambrel {
namespace Vyx {
namespace {

using Ambrel::Test::SwfWriter;

// An interactive leaf whose advance answer the test chooses.
class TestInteractive : public InteractiveObject {
 public:
  TestInteractive(ScriptRootBase* root, DisplayObjectBase* parent) : InteractiveObject(nullptr, root, parent, 7) {}
  CharacterDef* GetCharacterDef() const override { return nullptr; }
  // Stores the argument and returns the preset Status, so a test can steer UpdateAdvanceStatus and
  // then see whether the caller thought the object was in the active list.
  SInt32 CheckAdvanceStatus(bool inList) override {
    LastInList = inList;
    return Status;
  }

  // 1 makes UpdateAdvanceStatus put the object in the active list; -1 makes it mark the object as
  // leaving.
  SInt32 Status = 0;
  bool LastInList = false;
};

// An empty one-frame movie with its root sprite.
class InteractiveObjectTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests can use mMovie and mRoot
  // without checking them.
  void SetUp() override {
    ASSERT_TRUE(mFixture.CreateEmptyMovie());
    mMovie = mFixture.GetMovie();
    mRoot = mFixture.GetRoot();
  }
  // The invariants are checked while the test's objects are still alive and linked. The objects
  // are released afterwards, still before mFixture and its movie are destroyed.
  void TearDown() override {
    EXPECT_TRUE(Ambrel::Test::InvariantsHold(mFixture));
    for (TestInteractive* o : mObjects) o->ReleaseLocal();
    mObjects.clear();
  }

  // The object comes from the movie's heap, and its creation reference belongs to mObjects until
  // TearDown drops it. A test must therefore not release what Make returns. A null parent gives an
  // object outside the root's tree.
  TestInteractive* Make(DisplayObjectBase* parent) {
    TestInteractive* o = new (mMovie->GetHeap()) TestInteractive(mFixture.GetScriptRoot(), parent);
    mObjects.push_back(o);
    return o;
  }
  // The walk stops at 100 entries, so a list linked into a cycle gives a failed comparison instead
  // of a test that hangs. Playlist uses the same limit.
  std::vector<InteractiveObject*> ActiveList() const {
    std::vector<InteractiveObject*> out;
    for (InteractiveObject* o = mMovie->GetActiveListHead(); o && out.size() < 100; o = o->GetActiveNext())
      out.push_back(o);
    return out;
  }
  std::vector<InteractiveObject*> Playlist() const {
    std::vector<InteractiveObject*> out;
    for (InteractiveObject* o = mMovie->GetPlaylistHead(); o && out.size() < 100; o = o->GetPlaylistNext())
      out.push_back(o);
    return out;
  }
  // The active list without the objects the movie made itself.
  std::vector<InteractiveObject*> ActiveTestObjects() const {
    // The outer loop walks the active list, so the result keeps list order, and an object linked
    // twice appears twice. An object that was not created by Make is left out even when it is
    // linked.
    std::vector<InteractiveObject*> out;
    for (InteractiveObject* o : ActiveList())
      for (TestInteractive* t : mObjects)
        if (o == t) out.push_back(o);
    return out;
  }

  Vyx::Test::CheckedMovieFixture mFixture;
  MovieImpl* mMovie = nullptr;
  Vyx::Test::TestSprite* mRoot = nullptr;
  std::vector<TestInteractive*> mObjects;
};

// InteractiveObject - Advance lists

TEST_F(InteractiveObjectTest, AddingToTheActiveListTwiceLeavesOneEntry) {
  // The playlist comes first, because the active list refuses an object that is not in it.
  TestInteractive* a = Make(mRoot);
  a->AddToAdvanceList();
  a->AddToActiveAdvanceList();
  // Marks the linked entry as leaving. Adding the object again must take the mark back and keep
  // the one entry, not link a second one.
  a->SetIFlags(kIOFlag_LeaveActiveList);
  a->AddToActiveAdvanceList();
  EXPECT_EQ(ActiveTestObjects(), std::vector<InteractiveObject*>({a}));
  EXPECT_FALSE(a->HasIFlags(kIOFlag_LeaveActiveList));
  EXPECT_TRUE(a->IsInActiveListCurrentPhase());
}

TEST_F(InteractiveObjectTest, PendingRebuildInsertsNothing) {
  TestInteractive* a = Make(mRoot);
  a->AddToAdvanceList();
  a->SetIFlags(kIOFlag_LeaveActiveList);
  // With a rebuild pending, AddToActiveAdvanceList links nothing and leaves kIOFlag_InActiveList
  // unset. It still clears the leave mark that was set above.
  mMovie->SetFlags(MovieImpl::kFlag_RebuildAdvanceLists);
  a->AddToActiveAdvanceList();
  mMovie->ClearFlags(MovieImpl::kFlag_RebuildAdvanceLists);
  EXPECT_TRUE(ActiveTestObjects().empty());
  EXPECT_FALSE(a->HasIFlags(kIOFlag_InActiveList));
  EXPECT_FALSE(a->HasIFlags(kIOFlag_LeaveActiveList));
}

// The movie walks the current list before a pending rebuild runs
// (ClearPlaylist); an object destroyed meanwhile must not stay linked.
TEST_F(InteractiveObjectTest, ObjectDestroyedWhileARebuildIsPendingLeavesTheActiveList) {
  TestInteractive* a = Make(mRoot);
  // Created without Make because the test releases b itself; an entry in mObjects would make
  // TearDown release it a second time.
  TestInteractive* b = new (mMovie->GetHeap()) TestInteractive(mFixture.GetScriptRoot(), mRoot);
  // Playlist insertion is at the head, so adding b and then a gives the order a, b. That makes b
  // the active successor of a, which the test needs.
  b->AddToAdvanceList();
  a->AddToAdvanceList();
  a->AddToActiveAdvanceList();
  b->AddToActiveAdvanceList();
  // Only a shows up because b is not in mObjects; the next check proves that b is linked behind
  // it.
  ASSERT_EQ(ActiveTestObjects(), std::vector<InteractiveObject*>({a}));
  ASSERT_EQ(a->GetActiveNext(), b);
  mMovie->SetFlags(MovieImpl::kFlag_RebuildAdvanceLists);
  // Only the address is kept, for the comparison after the release; it is not dereferenced.
  const InteractiveObject* gone = b;
  b->ReleaseLocal();
  EXPECT_NE(a->GetActiveNext(), gone);
  // Walks the list with the rebuild flag still set, as the movie would. A link left to b would be
  // followed here into freed memory. Afterwards the active list is empty, including the movie's
  // own objects.
  mMovie->ClearPlaylist();
  mMovie->ClearFlags(MovieImpl::kFlag_RebuildAdvanceLists);
  EXPECT_EQ(mMovie->GetActiveListHead(), nullptr);
}

TEST_F(InteractiveObjectTest, ActiveListKeepsPlaylistOrder) {
  TestInteractive* a = Make(mRoot);
  TestInteractive* b = Make(mRoot);
  TestInteractive* c = Make(mRoot);
  // Head insertion: the playlist reads a, b, c.
  c->AddToAdvanceList();
  b->AddToAdvanceList();
  a->AddToAdvanceList();
  const std::vector<InteractiveObject*> playlist = Playlist();
  // Guards the begin() + 3 below. Only the first three entries are compared, since the movie's own
  // objects may follow them.
  ASSERT_GE(playlist.size(), 3u);
  EXPECT_EQ(std::vector<InteractiveObject*>(playlist.begin(), playlist.begin() + 3),
            std::vector<InteractiveObject*>({a, b, c}));
  // The objects are activated in the order c, a, b, yet the list must read a, b, c: the position
  // comes from the playlist and not from the order of the calls.
  c->AddToActiveAdvanceList();
  a->AddToActiveAdvanceList();
  b->AddToActiveAdvanceList();
  EXPECT_EQ(ActiveTestObjects(), std::vector<InteractiveObject*>({a, b, c}));
  // Takes b out of the active list only. It stays in the playlist, which is why it becomes the
  // playlist head once a has gone.
  b->RemoveFromActiveList();
  EXPECT_EQ(ActiveTestObjects(), std::vector<InteractiveObject*>({a, c}));
  // Unlinks a from the playlist and the active list in one call, unlike RemoveFromActiveList.
  a->RemoveFromAdvanceLists();
  EXPECT_EQ(ActiveTestObjects(), std::vector<InteractiveObject*>({c}));
  EXPECT_EQ(mMovie->GetPlaylistHead(), b);
  EXPECT_FALSE(a->IsInAdvanceList());
}

TEST_F(InteractiveObjectTest, ObjectsOnTheirWayOutJoinNeitherList) {
  struct Case {
    UInt16 Flags;
    SInt32 Depth;
  };
  // Each row has a single reason for refusal: one of the two unload flags at an ordinary depth, or
  // a depth of -2 with no flag set.
  const Case cases[] = {{kDOFlag_Unloading, 1}, {kDOFlag_UnloadSent, 1}, {0, -2}};
  for (const Case& c : cases) {
    TestInteractive* o = Make(mRoot);
    o->SetFlags(c.Flags);
    o->SetDepth(c.Depth);
    o->AddToAdvanceList();
    EXPECT_FALSE(o->IsInAdvanceList()) << c.Flags << " " << c.Depth;
    // The neighbour is properly linked, so a refused InsertToAdvanceListAfter can only be due to
    // the state of o.
    TestInteractive* after = Make(mRoot);
    after->AddToAdvanceList();
    o->InsertToAdvanceListAfter(after);
    EXPECT_FALSE(o->IsInAdvanceList());
    // Takes the neighbour out again so that the next case does not start with it in the playlist.
    after->RemoveFromAdvanceLists();
  }
  // Not in the playlist: the active list refuses it as well.
  TestInteractive* loose = Make(mRoot);
  loose->AddToActiveAdvanceList();
  EXPECT_FALSE(loose->HasIFlags(kIOFlag_InActiveList));
}

TEST_F(InteractiveObjectTest, InsertAfterLinksBehindTheGivenObject) {
  TestInteractive* a = Make(mRoot);
  TestInteractive* b = Make(mRoot);
  a->AddToAdvanceList();
  b->InsertToAdvanceListAfter(a);
  EXPECT_EQ(a->GetPlaylistNext(), b);
  b->InsertToAdvanceListAfter(a);  // already linked: no cycle
  // Adding a linked object again neither moves nor duplicates it: b must still follow a.
  a->AddToAdvanceList();
  // A cycle would fill this copy up to its limit of 100 and repeat a or b, so the counts of 1 also
  // rule out a cycle.
  const std::vector<InteractiveObject*> playlist = Playlist();
  EXPECT_EQ(std::count(playlist.begin(), playlist.end(), a), 1);
  EXPECT_EQ(std::count(playlist.begin(), playlist.end(), b), 1);
  EXPECT_EQ(a->GetPlaylistNext(), b);
}

TEST_F(InteractiveObjectTest, UpdateAdvanceStatusActsOnTheAnswer) {
  TestInteractive* a = Make(mRoot);
  a->AddToAdvanceList();
  // The object is in the playlist but not yet active, so it is asked with false, and the answer 1
  // links it into the active list.
  a->Status = 1;
  a->UpdateAdvanceStatus();
  EXPECT_FALSE(a->LastInList);
  EXPECT_TRUE(a->IsInActiveListCurrentPhase());
  // This time the object is active and is asked with true. The answer -1 sets the leave mark.
  a->Status = -1;
  a->UpdateAdvanceStatus();
  EXPECT_TRUE(a->LastInList);
  EXPECT_TRUE(a->HasIFlags(kIOFlag_LeaveActiveList));
  a->UpdateAdvanceStatus();
  EXPECT_FALSE(a->LastInList);  // leaving counts as out of the list
}

TEST_F(InteractiveObjectTest, UnloadLeavesBothListsAndTheDrag) {
  TestInteractive* a = Make(mRoot);
  a->AddToAdvanceList();
  a->AddToActiveAdvanceList();
  // The drag refers to the object by pointer, so unloading has to clear it as well, or the movie
  // would go on dragging an unloaded object.
  MovieImpl::DragState drag;
  drag.pObject = a;
  mMovie->SetDragState(0, drag);
  a->OnUnload();
  EXPECT_TRUE(a->HasFlags(kDOFlag_Unloading));
  EXPECT_FALSE(a->IsInAdvanceList());
  EXPECT_FALSE(a->HasIFlags(kIOFlag_InActiveList));
  EXPECT_TRUE(ActiveTestObjects().empty());
  EXPECT_EQ(mMovie->GetDragState(0).pObject, nullptr);
}

// InteractiveObject - Focus

TEST_F(InteractiveObjectTest, FocusGroupMaskIsInheritedAndKept) {
  // Has no parent, so the search for an inherited mask ends here.
  TestInteractive* parent = Make(nullptr);
  TestInteractive* child = Make(parent);
  EXPECT_EQ(child->GetFocusGroupMask(), 0);  // no mask anywhere
  // The child has looked for a mask once and found 0. It must still pick up this one, so 0 counts
  // as having no mask and not as a cached answer.
  parent->SetFocusGroupMask(0x4);
  EXPECT_FALSE(child->IsFocusAllowed(mMovie, 0));  // group 0 is not in 0x4
  // IsFocusAllowed has stored the inherited mask in the child. From here on the child no longer
  // follows its parent, as the change to 0x1 below shows.
  EXPECT_EQ(child->GetOwnFocusGroupMask(), 0x4);
  parent->SetFocusGroupMask(0x1);
  EXPECT_EQ(child->GetFocusGroupMask(), 0x4);  // the cached mask stays
  EXPECT_FALSE(child->IsFocusAllowed(mMovie, 0));

  // A second child that has cached nothing yet, so it sees the parent's present mask 0x1, while
  // its sibling keeps 0x4.
  TestInteractive* other = Make(parent);
  EXPECT_TRUE(other->CheckFocusGroup(mMovie, 0));
  EXPECT_EQ(other->GetOwnFocusGroupMask(), 0);  // CheckFocusGroup caches nothing in the object
  // The argument 3 is accepted although bit 3 is not in 0x1, so it is not used as a bit number of
  // the mask.
  EXPECT_TRUE(other->IsFocusAllowed(mMovie, 3));
  EXPECT_EQ(other->GetOwnFocusGroupMask(), 0x1);
}

TEST_F(InteractiveObjectTest, FocusRectOverrideBits) {
  struct Case {
    UInt32 ChildBits;
    UInt32 RootBits;
    bool Expected;
  };
  // kIOFlag_FocusRectMask covers the Set and the On bit. Any bit on the child settles the answer,
  // which is true only if both are there; the root is asked only when the child has neither.
  const Case cases[] = {
      {kIOFlag_FocusRectMask, kIOFlag_FocusRectSet, true},  // both bits: true, the root is not asked
      {kIOFlag_FocusRectOn, kIOFlag_FocusRectMask, false},  // one bit: false, the root is not asked
      {kIOFlag_FocusRectSet, kIOFlag_FocusRectMask, false},
      {0, kIOFlag_FocusRectSet, false},  // no bits: the root's answer
      {0, kIOFlag_FocusRectMask, true},
  };
  for (const Case& c : cases) {
    // The root is shared by the cases, so the bits of the previous row must go before the new ones
    // are set.
    mRoot->ClearIFlags(kIOFlag_FocusRectMask);
    mRoot->SetIFlags(c.RootBits);
    TestInteractive* child = Make(mRoot);
    child->SetIFlags(c.ChildBits);
    EXPECT_EQ(child->IsFocusRectEnabled(), c.Expected) << c.ChildBits << " " << c.RootBits;
  }
  // With no bits of its own and no parent to ask, the answer falls back to true.
  TestInteractive* orphan = Make(nullptr);
  EXPECT_TRUE(orphan->IsFocusRectEnabled());
}

TEST_F(InteractiveObjectTest, QueriesWithoutBindingAnswerTheirDefaults) {
  TestInteractive* a = Make(mRoot);
  EXPECT_FALSE(a->IsTabEnabled());
  EXPECT_TRUE(a->IsFocusEnabled(1));
  EXPECT_EQ(a->GetCursorType(), 0u);
  EXPECT_EQ(a->GetPlayState(), 1u);
  // The string manager is the one of the script root given to the constructor, so it is available
  // without a binding.
  EXPECT_EQ(a->GetStringManager(), mFixture.GetScriptRoot()->GetStringManager());
  a->OnFocus(1, nullptr, 0, 2);  // no binding: nothing happens
}

// InteractiveObject - State, callback and render node

TEST_F(InteractiveObjectTest, StateChangeFlagsKeepFourBits) {
  TestInteractive* a = Make(mRoot);
  EXPECT_EQ(a->GetIFlags(), UInt32(kIOFlag_Initial));
  // 0x1B is binary 1 1011. Only the low four bits 1011 are kept, which gives 0xB; the fifth bit
  // must not spill into the neighbouring flags.
  a->SetStateChangeFlags(0x1B);
  EXPECT_EQ(a->GetStateChangeFlags(), 0xBu);
  // The four bits sit 16 places up in the flag word, so 0xB is stored as 0xB0000 beside the
  // initial flags.
  EXPECT_EQ(a->GetIFlags(), UInt32(kIOFlag_Initial) | 0xB0000u);
  a->SetStateChangeFlags(0);
  EXPECT_EQ(a->GetIFlags(), UInt32(kIOFlag_Initial));
}

// The callback is a plain function that gets nothing but its data value, so it leaves the result
// in a global.
UPInt gCallbackData = 0;
void RecordCallback(UPInt data) { gCallbackData = data; }

TEST_F(InteractiveObjectTest, UserCallbackGetsItsData) {
  TestInteractive* a = Make(mRoot);
  a->InvokeUserCallback();  // none set
  a->SetUserCallback(RecordCallback, 42);
  // Cleared after the callback is set, so the 42 can only come from the invocation below.
  gCallbackData = 0;
  a->InvokeUserCallback();
  EXPECT_EQ(gCallbackData, 42u);
}

TEST_F(InteractiveObjectTest, RenderNodeIsAVisibleIdentityContainer) {
  TestInteractive* a = Make(mRoot);
  Render::ContextEntry* entry = a->GetRenderNode();
  ASSERT_NE(entry, nullptr);
  const Render::NodeData* data = entry->GetNative();
  EXPECT_EQ(data->GetType(), UInt32(Render::kNodeType_Container));
  EXPECT_TRUE(data->IsVisible());
  EXPECT_TRUE(data->M2D.IsIdentity());
  // One entry serves as both the object's render node and its container.
  EXPECT_EQ(a->GetRenderContainer(), entry);
}

TEST_F(InteractiveObjectTest, CopyPhysicalPropertiesTakesTheGeometryRecord) {
  TestInteractive* source = Make(nullptr);
  TestInteractive* target = Make(nullptr);
  // Neither object has a position or rotation yet. The call must cope with the missing record and
  // leave the target at 0.
  target->CopyPhysicalProperties(source);  // no record: nothing to copy
  EXPECT_EQ(target->GetX(), 0);
  source->SetX(5);
  source->SetRotation(30);
  target->CopyPhysicalProperties(source);
  EXPECT_DOUBLE_EQ(target->GetX(), 5);
  EXPECT_DOUBLE_EQ(target->GetRotation(), 30);
}

// InteractiveObject - Dragging

TEST_F(InteractiveObjectTest, DragMapsThePointerIntoTheParent) {
  struct Case {
    bool Constrain;
    Render::PointF Pointer;
    Render::PointF Offset;
    double X, Y;  // pixels
  };
  // The parent stands at (1000, 2000) twips, scaled by 2.
  const Case cases[] = {
      {false, Render::PointF(1200, 2400), Render::PointF(20, 40), 6, 12},  // offset kept
      {true, Render::PointF(9000, 9000), Render::PointF(0, 0), 10, 5},     // stops at right, bottom
      {true, Render::PointF(0, 0), Render::PointF(0, 0), 1, 2},           // stops at left, top
  };
  TestInteractive* parent = Make(nullptr);
  // The drag has to undo this matrix. In the first case the pointer (1200, 2400) becomes ((1200 -
  // 1000) / 2, (2400 - 2000) / 2) = (100, 200); the offset (20, 40) makes it (120, 240) twips, and
  // 20 twips to the pixel give (6, 12).
  parent->SetMatrix(Render::Matrix2D(2, 0, 0, 2, 1000, 2000));
  for (const Case& c : cases) {
    TestInteractive* a = Make(parent);
    MovieImpl::DragState drag;
    drag.pObject = a;
    drag.Constrain = c.Constrain;
    // Left, top, right and bottom in the parent's twips. The pointer (9000, 9000) maps to (4000,
    // 3500) and is held at (200, 100), which is 10 and 5 pixels. The first case ends at y = 240,
    // past the bottom, because it does not constrain.
    drag.Bounds = Render::RectF(20, 40, 200, 100);
    drag.Offset = c.Offset;
    mMovie->SetDragState(1, drag);
    mMovie->SetMousePosition(1, c.Pointer);
    a->DoMouseDrag(1);
    EXPECT_DOUBLE_EQ(a->GetX(), c.X);
    EXPECT_DOUBLE_EQ(a->GetY(), c.Y);
    // A drag takes the object away from the timeline, which would otherwise go on placing it.
    EXPECT_FALSE(a->IsTimelineControlled());
    mMovie->ClearDragState(1);
  }
}

TEST_F(InteractiveObjectTest, DragOfAnotherObjectOrPointerMovesNothing) {
  TestInteractive* a = Make(nullptr);
  TestInteractive* b = Make(nullptr);
  MovieImpl::DragState drag;
  drag.pObject = b;
  mMovie->SetDragState(0, drag);
  mMovie->SetMousePosition(0, Render::PointF(400, 400));
  // Pointer 0 drags b, so a must keep its place and also stay under timeline control.
  a->DoMouseDrag(0);
  EXPECT_EQ(a->GetX(), 0);
  EXPECT_TRUE(a->IsTimelineControlled());
  b->DoMouseDrag(CoreEvent::kNoPointer);  // no such pointer
  EXPECT_EQ(b->GetX(), 0);
  // Without a parent there is no matrix to undo: 400 twips are 20 pixels.
  b->DoMouseDrag(0);
  EXPECT_EQ(b->GetX(), 20);
  mMovie->ClearDragState(0);
}

}  // namespace
}  // namespace Vyx
}  // namespace Ambrel
