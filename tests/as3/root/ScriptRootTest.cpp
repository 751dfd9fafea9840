// The script root of a movie made by the script support: one VM, the
// action queue's level order, entries appended while a level runs,
// cleared and unloaded targets, the free list, frame-script failures and
// the host log's message ids.
#include <string>
#include <vector>

#include "movie/display/TimelineShape.h"
#include "tests/as3/root/ScriptRootFixture.h"
#include "tests/movie/display/TimelineTags.h"

namespace Ambrel {
namespace AS3 {
namespace {

// What the queue's callbacks did, in order; one test at a time.
struct QueueTrail {
  // Queue callbacks are plain functions that get just the node, so the root they append to has to
  // be reached through this shared trail.
  ScriptRoot* pRoot = nullptr;
  Vyx::DisplayObjectBase* pTarget = nullptr;
  std::vector<std::string> Runs;
};
QueueTrail gTrail;

// Reads the id when the entry runs, not when it is queued, so an id set on the node after queueing
// still ends up in the trail.
void Record(EventQueueNode* node) { gTrail.Runs.push_back(std::to_string(node->Event.Id)); }

// Appends 10 to its own level (3) and 20 to level 2 while level 3 runs.
void AppendWhileRunning(EventQueueNode* node) {
  Record(node);
  // AppendNode hands back a node for the caller to fill in. Its kind, target, callback and id are
  // all set before this callback returns, since the queue may reach the node in the same run.
  EventQueueNode* same = gTrail.pRoot->GetEventQueue()->AppendNode(3);
  same->NodeKind = EventQueueNode::kKind_Callback;
  same->pTarget = gTrail.pTarget;
  same->pCallback = Record;
  same->Event.Id = 10;
  EventQueueNode* lower = gTrail.pRoot->GetEventQueue()->AppendNode(2);
  lower->NodeKind = EventQueueNode::kKind_Callback;
  lower->pTarget = gTrail.pTarget;
  lower->pCallback = Record;
  lower->Event.Id = 20;
}

// Adds a display object to serve as the entries' target, and helpers that queue numbered entries
// and read back the order in which they ran.
class ScriptRootTest : public Test::ScriptRootFixture {
 protected:
  void SetUp() override {
    ScriptRootFixture::SetUp();
    // Allocated from the movie's heap, with a reference that this fixture owns and gives back in
    // TearDown.
    mpTarget = new (mpMovie->GetHeap()) Vyx::TimelineShape(nullptr, nullptr, mpRoot, nullptr, 1);
    gTrail = QueueTrail();
    gTrail.pRoot = mpRoot;
    gTrail.pTarget = mpTarget;
  }
  void TearDown() override {
    gTrail = QueueTrail();
    // The target lives in the movie's heap, so it is released before the base fixture is torn
    // down.
    if (mpTarget) mpTarget->ReleaseLocal();
    ScriptRootFixture::TearDown();
  }

  // QueueCallback takes no id, so the id is written into the node afterwards. A failed ASSERT here
  // leaves just this helper; the calling test goes on.
  void Queue(UInt32 level, UInt32 id, EventQueueCallback callback = Record, Vyx::DisplayObjectBase* target = nullptr) {
    ASSERT_TRUE(mpRoot->QueueCallback(level, target ? target : mpTarget, callback, nullptr));
    // The node just appended is the level's insertion point.
    mpRoot->GetEventQueue()->GetLevel(level).pInsert->Event.Id = id;
  }

  std::string Runs() const {
    std::string s;
    // The separator is chosen before the append, so the first id gets none: "1" then "2" gives "1
    // 2", and an empty trail gives "".
    for (const std::string& r : gTrail.Runs) s += (s.empty() ? "" : " ") + r;
    return s;
  }

  Vyx::DisplayObjectBase* mpTarget = nullptr;
};

// Sprite 1's first frame places sprite 1: each copy built the next while
// its own first frame was built, until the native stack ran out.
TEST_F(ScriptRootTest, ASpriteThatPlacesItselfStopsNestingAtTheLimit) {
  using Vyx::Test::MovieFile;
  using Vyx::Test::Place;
  using Vyx::Test::SpriteTag;
  ASSERT_TRUE(PlayRootMovie(MovieFile(SpriteTag(1, {Place(1, 1, 0)}), {Place(1, 1, 0)})));
  // Counting after three advances also catches a chain that would go on growing in later frames.
  for (int frame = 0; frame < 3; ++frame) mpMovie->Advance(mpMovie->GetFrameTime(), 0, false);
  // From the stage down: 256 objects, each the first child of the one above.
  UInt32 chain = 0;
  // The stage counts as 1 and its root clip as 2, which leaves 254 nested copies below them. The
  // walk ends at an object that is no container or has an empty display list.
  for (Vyx::DisplayObjectBase* d = Stage(); d; ++chain) {
    Vyx::DisplayObjContainer* c = d->AsContainer();
    d = c && c->GetDisplayList().GetCount() ? c->GetDisplayList().GetObject(0) : nullptr;
  }
  EXPECT_EQ(chain, 256u);
  bool logged = false;
  for (const auto& line : mLog.Lines) logged |= line.second.find("nested deeper than 256 objects") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(ScriptRootTest, CreatesOneVmWithAChildDomainOverTheSystemDomain) {
  EXPECT_EQ(mpRoot->GetVM(), nullptr);
  EXPECT_EQ(mpRoot->CreateNameTree(mpMovie->GetHeap()), nullptr);
  ASSERT_TRUE(mpRoot->CreateVM());
  MovieVirtualMachine* vm = mpRoot->GetVM();
  ASSERT_NE(vm, nullptr);
  // A repeated call succeeds without building anew: the pointer compared below must be the first
  // VM.
  EXPECT_TRUE(mpRoot->CreateVM());
  EXPECT_EQ(mpRoot->GetVM(), vm);
  EXPECT_EQ(vm->GetScriptRoot(), mpRoot);
  EXPECT_NE(vm->GetDefaultDomain(), vm->GetSystemDomain());
  EXPECT_NE(vm->GetClassByName("Object", 6, vm->GetDefaultDomain()), nullptr);
  EXPECT_NE(vm->GetLibraryClass(MovieVirtualMachine::kLib_Event), nullptr);
}

TEST_F(ScriptRootTest, TheRootMovieKeepsAnEarlierVmAndMakesTheStageWithItsRootClip) {
  // Made before the movie is played, so that a second VM created by loading would show up as a
  // different pointer.
  ASSERT_TRUE(mpRoot->CreateVM());
  MovieVirtualMachine* vm = mpRoot->GetVM();
  ASSERT_TRUE(PlayRootMovie());
  EXPECT_EQ(mpRoot->GetVM(), vm);
  StageObject* stage = mpRoot->GetStage();
  ASSERT_NE(stage, nullptr);
  EXPECT_EQ(mpMovie->GetLevelObject(0), stage);
  EXPECT_EQ(mpRoot->GetStageObject(nullptr), stage);
  ASSERT_EQ(stage->GetDisplayList().GetCount(), 1u);
  Vyx::Sprite* clip = stage->GetRootClip();
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(stage->GetDisplayList().GetObject(0), clip);
  EXPECT_EQ(mpMovie->GetRootSprite(), clip);
  EXPECT_STREQ(clip->GetName().ToCStr(), "root1");
  EXPECT_NE(stage->GetStageBinding()->GetScriptObject(), nullptr);
  EXPECT_NE(stage->GetRootClip()->GetSpriteBinding()->GetScriptObject(), nullptr);
  // Once a root movie is set, another one is refused, even when it is the same definition.
  EXPECT_FALSE(mpRoot->SetRootMovie(mDef.Get()));
  Ptr<Vyx::NameTreeNode> tree = Ptr<Vyx::NameTreeNode>::Adopt(mpRoot->CreateNameTree(mpMovie->GetHeap()));
  ASSERT_TRUE(tree);
  EXPECT_STREQ(tree->Name.ToCStr(), "Unnamed");
  ASSERT_EQ(tree->Children.GetSize(), 1u);
  EXPECT_STREQ(tree->Children[0]->Name.ToCStr(), "root1");
  EXPECT_EQ(tree->Children[0]->Children.GetSize(), 0u);
  // Unloading empties the stage's display list and the movie's levels, yet the stage object itself
  // is still read afterwards.
  mpRoot->UnloadRootLevel();
  EXPECT_EQ(mpMovie->GetRootSprite(), nullptr);
  EXPECT_EQ(mpMovie->GetLevelCount(), 0u);
  EXPECT_EQ(stage->GetDisplayList().GetCount(), 0u);
  EXPECT_EQ(stage->GetRootClip(), nullptr);
  // With nothing left to unload, the call must simply do nothing harmful.
  mpRoot->UnloadRootLevel();
}

// Ids match their levels, with 31 and 32 both in level 3, so the trail shows levels in ascending
// order and queueing order within a level.
TEST_F(ScriptRootTest, LevelsRunInOrderAndLevelSixWaitsUntilMoved) {
  Queue(5, 5);
  Queue(6, 6);
  Queue(3, 31);
  Queue(0, 0);
  Queue(3, 32);
  Queue(2, 2);
  Queue(4, 4);
  Queue(1, 1);
  mpRoot->ExecuteActions();
  EXPECT_EQ(Runs(), "0 1 2 31 32 4 5");
  gTrail.Runs.clear();
  // A second run finds nothing: executed entries are gone, and the one in level 6 is still held
  // back.
  mpRoot->ExecuteActions();
  EXPECT_EQ(Runs(), "");
  Queue(3, 33);
  // Entry 33 is already in level 3, so the moved entry 6 lands behind it and runs second.
  mpRoot->MoveLevel(6, 3);
  mpRoot->ExecuteActions();
  EXPECT_EQ(Runs(), "33 6");
}

// Entry 1 appends 10 behind the waiting entry 2, so this run gives "1 2 10". Level 2 has already
// been passed by then, which leaves 20 for the next ExecuteActions.
TEST_F(ScriptRootTest, AnAppendToTheRunningLevelRunsNowALowerLevelWaits) {
  Queue(3, 1, AppendWhileRunning);
  Queue(3, 2);
  mpRoot->ExecuteActions();
  EXPECT_EQ(Runs(), "1 2 10");
  gTrail.Runs.clear();
  mpRoot->ExecuteActions();
  EXPECT_EQ(Runs(), "20");
}

TEST_F(ScriptRootTest, ClearedAndUnloadedTargetsAreSkipped) {
  Vyx::DisplayObjectBase* other = new (mpMovie->GetHeap()) Vyx::TimelineShape(nullptr, nullptr, mpRoot, nullptr, 2);
  Queue(3, 1);
  Queue(3, 2, Record, other);
  Queue(2, 3);
  Queue(3, 4);
  // Drops entries 1 and 4. Entry 2 stays because it has another target, entry 3 because it sits in
  // level 2, and level 2 runs first: "3 2".
  mpRoot->ClearListEntries(3, mpTarget);
  mpRoot->ExecuteActions();
  EXPECT_EQ(Runs(), "3 2");
  gTrail.Runs.clear();
  Queue(3, 5, Record, other);
  Queue(3, 6);
  // Set after entry 5 was queued, so the skip has to be decided when the entry is about to run.
  other->SetFlags(Vyx::kDOFlag_Unloading);
  mpTarget->SetDepth(-2);  // removed by the timeline, waiting for its event
  mpRoot->ExecuteActions();
  EXPECT_EQ(Runs(), "6");
  other->ReleaseLocal();
}

TEST_F(ScriptRootTest, ListenersAreVisitedOnceEachAndDeadOnesDropped) {
  BroadcastRegistry* registry = mpRoot->GetBroadcastRegistry();
  Vyx::DisplayObjectBase* other = new (mpMovie->GetHeap()) Vyx::TimelineShape(nullptr, nullptr, mpRoot, nullptr, 2);
  const UInt32 id = ScriptRoot::kEvent_Activate;
  ASSERT_TRUE(registry->Add(id, other));
  ASSERT_TRUE(registry->Add(id, mpTarget));
  // Adding the same listener again still returns true, but the visit below counts it once.
  ASSERT_TRUE(registry->Add(id, mpTarget));
  std::vector<Vyx::DisplayObjectBase*> seen;
  // Without captures the lambda converts to a plain function pointer, so the result vector travels
  // through the context argument.
  auto visit = [](Vyx::DisplayObjectBase* object, void* context) {
    static_cast<std::vector<Vyx::DisplayObjectBase*>*>(context)->push_back(object);
  };
  EXPECT_EQ(registry->ForEachListener(id, visit, &seen), 2u);
  EXPECT_EQ(seen, (std::vector<Vyx::DisplayObjectBase*>{other, mpTarget}));
  // The object goes away without being taken out of the registry first; the next visit has to
  // leave it out by itself.
  other->ReleaseLocal();
  seen.clear();
  EXPECT_EQ(registry->ForEachListener(id, visit, &seen), 1u);
  EXPECT_EQ(seen, std::vector<Vyx::DisplayObjectBase*>{mpTarget});
  // Objects without a script binding get nothing, and nothing fails.
  EXPECT_EQ(mpRoot->DispatchListenersAtOnce(id), 1u);
}

TEST_F(ScriptRootTest, RunningManyEntriesKeepsFiftyFreeNodes) {
  // More entries than the free list may keep, so the final count shows the cap and not the number
  // of nodes used.
  for (UInt32 i = 0; i < 60; ++i) Queue(2, i);
  mpRoot->ExecuteActions();
  EXPECT_EQ(gTrail.Runs.size(), 60u);
  EXPECT_EQ(mpRoot->GetEventQueue()->GetFreeCount(), EventQueue::kMaxFreeNodes);
}

TEST_F(ScriptRootTest, AFailingScriptCallIsReportedAndTheNextEntriesRun) {
  ASSERT_TRUE(mpRoot->CreateVM());
  // An integer cannot be called, which makes the queued script call fail when it runs.
  CountedValue notAFunction;
  notAFunction.SetInt(7);
  ASSERT_TRUE(mpRoot->QueueScriptCall(mpTarget, nullptr, notAFunction));
  Queue(3, 9);
  // Emptied just before the run, so that the first line checked below comes from the failing call.
  mLog.Lines.clear();
  mpRoot->ExecuteActions();
  EXPECT_EQ(Runs(), "9");
  ASSERT_FALSE(mLog.Lines.empty());
  EXPECT_EQ(mLog.Lines[0].first, kMsg_ScriptError);
  // The run must also use up the exception; reporting it is not enough.
  EXPECT_FALSE(mpRoot->GetVM()->IsExceptionPending());
}

TEST_F(ScriptRootTest, RequestedCollectionsRunAtTheNextFrameStep) {
  CycleCollector* collector = mpRoot->GetContext()->GetCollector();
  // Pairs of mode and expected request flags. Mode 7 ends up with the same flags as mode 0.
  const std::pair<UInt32, UInt32> cases[] = {{2, 40}, {1, 24}, {0, 8}, {7, 8}};
  for (const auto& c : cases) {
    mpRoot->SetCollectionMode(c.first);
    EXPECT_EQ(collector->GetRequestedFlags(), c.second) << c.first;
    // Ending an advance with false leaves the request standing; with true it is taken and cleared,
    // so each case starts from zero flags.
    mpRoot->OnAdvanceEnd(false);
    EXPECT_EQ(collector->GetRequestedFlags(), c.second) << c.first;
    mpRoot->OnAdvanceEnd(true);
    EXPECT_EQ(collector->GetRequestedFlags(), 0u) << c.first;
  }
}

TEST_F(ScriptRootTest, HostLogKindsChooseTheMessageIds) {
  // Pairs of kind and expected message id; kind 9 gets the same id as kind 0.
  const std::pair<UInt32, UInt32> cases[] = {{0, 0x1000}, {1, 0x34000}, {2, 0x24000}, {3, 0x6000}, {9, 0x1000}};
  for (const auto& c : cases) {
    mLog.Lines.clear();
    // The "%s" must reach the log unchanged, which shows that the text is never used as a format
    // string.
    mpRoot->Output(c.first, "100%s text");
    ASSERT_EQ(mLog.Lines.size(), 1u) << c.first;
    EXPECT_EQ(mLog.Lines[0].first, c.second) << c.first;
    EXPECT_EQ(mLog.Lines[0].second, "100%s text") << c.first;
  }
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
