// The script root's operations over a playing movie: movie roots and
// display matrices, the host's pending members, key and gesture input,
// the core events of plain events, the root movie's loader events and
// the collection controls.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

#include "as3/lib/MemberlessClasses.h"
#include "as3/lib/flash_display/DisplayObjectClass.h"
#include "as3/lib/flash_events/Event.h"
#include "movie/display/InputEventQueue.h"
#include "as3/vm/ClassDomain.h"
#include "as3/vm/abc/DoAbcTags.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "tests/as3/root/ScriptRootFixture.h"
#include "tests/as3/vm/abc/ClassBlocks.h"
#include "tests/as3/vm/TestValues.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

using Strings = std::vector<std::string>;

// Leaves the argument count open for the listener records below. RecordCall copes with zero
// arguments by storing an empty value, so Calls and Events in the trail stay the same length.
constexpr UInt32 kAnyArgs = PackMethod(0, kMember_Method, 0, kMethod_AnyCount);
const NativeMethodRecord kCapture = {RecordCall, nullptr, "Capture", nullptr, kAnyArgs};
const NativeMethodRecord kTarget = {RecordCall, nullptr, "Target", nullptr, kAnyArgs};
// RecordAndThrow writes the name before it raises the error, so "Throws" appears in the trail even
// though the call fails.
const NativeMethodRecord kThrows = {RecordAndThrow, nullptr, "Throws", nullptr, kAnyArgs};
// The names of these three records also serve as event types in the loader info test, which
// registers each under its own Name. Renaming one changes the event it listens for there.
const NativeMethodRecord kInit = {RecordCall, nullptr, "init", nullptr, kAnyArgs};
const NativeMethodRecord kProgress = {RecordCall, nullptr, "progress", nullptr, kAnyArgs};
const NativeMethodRecord kComplete = {RecordCall, nullptr, "complete", nullptr, kAnyArgs};

// A dispatcher that records the mark a throwing listener leaves.
class MarkingDispatcher : public EventDispatcher {
 public:
  explicit MarkingDispatcher(TypeTraits* traits) : EventDispatcher(traits) {}
  // Replaces the base behaviour with a flag, so a test can see that the dispatcher was told of a
  // failed listener.
  void MarkNotAdvanced() override { Marked = true; }
  bool Marked = false;
};
// The type record points to kEventDispatcherType just as the C++ class derives from
// EventDispatcher. The two must agree, since the object made from it is used as both.
const NativeTypeRecord kMarkingType = {NativeTypeRecord::kFlag_Always, "MarkingDispatcher", "vyx.test",
                                       &kEventDispatcherType, kNoInterfaces};
const NativeClassRecord kMarkingRecord = {&kMarkingType, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};

class ScriptRootOpsTest : public ScriptRootFixture {
 protected:
  CountedValue ScriptValueOf(Vyx::DisplayObjectBase* object) { return ObjectValue(GetBoundScriptObject(object)); }
  // Gives null when the value holds no DisplayObject, so callers check the result before they use
  // it.
  static Vyx::DisplayObjectBase* DisplayOf(const Value& v) {
    DisplayObject* object = DisplayObject::FromValue(v);
    return object ? object->GetDisplayObject() : nullptr;
  }
  // Registers on the dispatcher directly, without a script call to addEventListener. A failed
  // ASSERT leaves only this helper, and the calling test runs on without the listener.
  void AddListener(const Value& target, const char* type, const NativeMethodRecord* record, bool capture = false) {
    EventDispatcher* dispatcher = AsEventDispatcher(target);
    ASSERT_NE(dispatcher, nullptr);
    ASSERT_TRUE(dispatcher->AddListener(ScriptString(mpRoot->GetStringManager(), type), Listener(record), capture,
                                        0, false));
  }
  // Makes the record on the movie's heap and hands it to the movie's queue. Whoever later takes it
  // out with TakePendingVariables must either queue it again or destroy it.
  void Queue(ScriptStringNode* path, const char* name, bool permanent, const Value& value) {
    PendingMember* record =
        PendingMember::Create(mpMovie->GetHeap(), ScriptString(mpRoot->GetStringManager(), name), permanent, value);
    ASSERT_NE(record, nullptr);
    mpMovie->QueueSetVariable(path, record);
  }
  // Converts through the VM, so a number reads as "7" and null as "null". The characters are
  // copied into the std::string before the temporary script string goes away.
  std::string Text(const Value& v) { return Vm()->ValueToString(v).ToCStr(); }
};

TEST_F(ScriptRootOpsTest, RootOfIsTheNearestContainerWithALoaderInfoElseTheMainRoot) {
  ASSERT_TRUE(PlayRootMovie());
  Vyx::Sprite* clip = RootClip();
  // The tree becomes clip > a > b, while lone is never added to a parent.
  const CountedValue a = New("flash.display.Sprite");
  const CountedValue b = New("flash.display.Sprite");
  const CountedValue lone = New("flash.display.Sprite");
  Call(ScriptValueOf(clip), "addChild", {a});
  Call(a, "addChild", {b});
  Vyx::DisplayObjectBase* da = DisplayOf(a);
  Vyx::DisplayObjectBase* db = DisplayOf(b);
  ASSERT_TRUE(da && db && DisplayOf(lone));

  // The two lookups differ where no root is found: for null and for lone, FindMovieRoot gives null
  // while GetRootOf falls back to the main clip. The stage answers with itself in both.
  const struct {
    Vyx::DisplayObjectBase* Object;
    Vyx::DisplayObjectBase* Found;  // FindMovieRoot
    Vyx::DisplayObjectBase* Root;   // GetRootOf
  } mainCases[] = {
      {nullptr, nullptr, clip}, {clip, clip, clip}, {db, clip, clip}, {DisplayOf(lone), nullptr, clip},
      {Stage(), Stage(), Stage()},
  };
  for (const auto& c : mainCases) {
    EXPECT_EQ(mpRoot->FindMovieRoot(GetScriptBinding(c.Object)), c.Found);
    EXPECT_EQ(mpRoot->GetRootOf(c.Object), c.Root);
  }
  // a becomes the root of a loaded movie.
  const CountedValue info = New("flash.display.LoaderInfo");
  // With its own loader info, a stops the upward walk from b before it reaches clip. The main clip
  // must still be its own root.
  DisplayObject::FromValue(a)->SetLoaderInfo(GetScriptObject(info));
  EXPECT_EQ(mpRoot->FindMovieRoot(GetScriptBinding(db)), da);
  EXPECT_EQ(mpRoot->GetRootOf(db), da);
  EXPECT_EQ(mpRoot->GetRootOf(clip), clip);
  // A root that is no container passes the question to its parent's.
  const CountedValue bare = New("flash.display.DisplayObject");
  const CountedValue info2 = New("flash.display.LoaderInfo");
  DisplayObject::FromValue(bare)->SetLoaderInfo(GetScriptObject(info2));
  // The shape names db as its parent but is never added to a child list. Bound to an object with
  // loader info, it is what FindMovieRoot returns; GetRootOf moves on to db, whose root is a.
  ShapeObject* shape = new (mpMovie->GetHeap()) ShapeObject(nullptr, nullptr, mpRoot, db, kCharacterId_ScriptCreated);
  shape->GetShapeBinding()->Rebind(GetScriptObject(bare));
  EXPECT_EQ(mpRoot->FindMovieRoot(shape->GetShapeBinding()), shape);
  EXPECT_EQ(mpRoot->GetRootOf(shape), da);
  // Gives up the reference held since the shape was created, so this must follow the last check
  // that uses it.
  shape->ReleaseLocal();
}

TEST_F(ScriptRootOpsTest, DisplayMatrixOnlyForDisplayInstancesWithPixelTranslation) {
  ASSERT_TRUE(PlayRootMovie());
  const CountedValue s = New("flash.display.Sprite");
  // The values are written in pixels and must come back unscaled: x 10 and y -4 as the
  // translation, scaleX 2 in M[0][0], and the untouched vertical scale as 1.
  Write(s, "x", NumberValue(10));
  Write(s, "y", NumberValue(-4));
  Write(s, "scaleX", NumberValue(2));
  Call(ScriptValueOf(RootClip()), "addChild", {s});
  Render::Matrix2D m;
  ASSERT_TRUE(mpRoot->GetDisplayMatrix(GetScriptObject(s), &m));
  EXPECT_FLOAT_EQ(m.M[0][0], 2);
  EXPECT_FLOAT_EQ(m.M[1][1], 1);
  EXPECT_FLOAT_EQ(m.Tx(), 10);
  EXPECT_FLOAT_EQ(m.Ty(), -4);

  const CountedValue plain = New("Object");
  const CountedValue bare = New("flash.display.DisplayObject");
  // 20 is the length of "flash.display.Sprite"; it has to change along with the name.
  ScriptObject* spriteClass = Vm()->GetClassByName("flash.display.Sprite", 20, Vm()->GetDefaultDomain());
  // A plain object, a bare DisplayObject, the Sprite class itself and null must each be refused.
  // The cast gives null the same type as the other entries, which the braced list needs.
  for (ScriptObject* other : {GetScriptObject(plain), GetScriptObject(bare), spriteClass, (ScriptObject*)nullptr})
    EXPECT_FALSE(mpRoot->GetDisplayMatrix(other, &m));
}

// The record is the only holder of the object it carries: a collection
// must leave it whole.
TEST_F(ScriptRootOpsTest, PendingMembersReachTheScriptObjectAndPermanentOnesStay) {
  ASSERT_TRUE(PlayRootMovie());
  Vyx::Sprite* clip = RootClip();
  // Holds the string whose node is returned as path, so it must live as long as path is used.
  ScriptString holder;
  ScriptStringNode* path = mpRoot->GetPendingMemberPath(clip, &holder);
  ASSERT_NE(path, nullptr);
  EXPECT_STREQ(holder.ToCStr(), ".root1");
  {
    // The inner scope drops the test's own reference to config before the collection below, which
    // leaves the queued record to keep it alive.
    const CountedValue config = New("Object");
    Write(config, "tag", StringValue("kept"));
    Queue(path, "score", false, IntValue(5));
    Queue(path, "config", true, config);
    Queue(path, "score", false, IntValue(7));  // replaces 5
  }
  mpRoot->ForceCollect(2);
  mpRoot->ApplyPendingMembers(clip);
  const CountedValue self = ScriptValueOf(clip);
  EXPECT_EQ(Text(Read(self, "score")), "7");
  EXPECT_EQ(Text(Read(Read(self, "config"), "tag")), "kept");

  // Overwriting both members shows which records survived the first pass. The second pass leaves
  // score at 0, because its record was used up, and brings config back from its permanent record.
  Write(self, "score", IntValue(0));
  Write(self, "config", Value::GetNullConst());
  mpRoot->ApplyPendingMembers(clip);
  EXPECT_EQ(Text(Read(self, "score")), "0");
  EXPECT_EQ(Text(Read(Read(self, "config"), "tag")), "kept");

  // Taking the list empties the queue for this path. Just one record may be left, the permanent
  // one; both score records are gone.
  Vyx::PendingAssignment* left = mpMovie->TakePendingVariables(path);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->pNext, nullptr);
  EXPECT_STREQ(static_cast<PendingMember*>(left)->GetName().ToCStr(), "config");
  // Left queued: the movie drops it before the VM goes.
  mpMovie->QueueSetVariable(path, left);
}

// The movie links later records after the first one; the permanent
// records applied stay in the order they were queued.
TEST_F(ScriptRootOpsTest, PermanentPendingMembersKeepTheirOrder) {
  ASSERT_TRUE(PlayRootMovie());
  Vyx::Sprite* clip = RootClip();
  ScriptString holder;
  ScriptStringNode* path = mpRoot->GetPendingMemberPath(clip, &holder);
  ASSERT_NE(path, nullptr);
  const char* const names[] = {"a", "b", "c", "d"};
  // Each later record is linked directly behind the first, so the list grows as a, ab, acb, adcb.
  for (const char* name : names) Queue(path, name, true, IntValue(1));
  // Applied twice, because permanent records go through the queue on each pass and a pass that
  // relinked them carelessly would reorder them.
  mpRoot->ApplyPendingMembers(clip);
  mpRoot->ApplyPendingMembers(clip);
  Vyx::PendingAssignment* left = mpMovie->TakePendingVariables(path);
  std::string order;
  for (Vyx::PendingAssignment* r = left; r; r = r->pNext) order += static_cast<PendingMember*>(r)->GetName().ToCStr();
  EXPECT_EQ(order, "adcb");  // as the movie linked them
  // The chain taken from the movie now belongs to the test. The next pointer is read first because
  // Destroy ends the record that holds it.
  while (left) {
    Vyx::PendingAssignment* next = left->pNext;
    left->Destroy();
    left = next;
  }
}

// The VM's list of loaded files does not hold them: the root does, so a
// block whose classes nothing references yet survives collections.
TEST_F(ScriptRootOpsTest, ALoadedBlockOutlivesCollections) {
  ASSERT_TRUE(PlayRootMovie());
  const std::vector<uint8_t> block = ClassBlock(kMnObject);
  Ptr<AbcTagData> data =
      Ptr<AbcTagData>::Adopt(AbcTagData::Create(String("helper"), UInt32(block.size()), 0, String("movie.swf")));
  ASSERT_TRUE(data);
  std::memcpy(data->GetBytes(), block.data(), block.size());
  ASSERT_TRUE(mpRoot->ExecuteAbc(data.Get(), RootClip()));
  // Drops the test's reference to the tag data, so the block has to survive the collections
  // without help from here.
  data.Clear();
  mpRoot->ForceCollect(2);
  mpRoot->ForceCollect(2);
  // Intern hands back a reference that the test must release, which it does once the lookup is
  // done.
  NamespaceObject* ns = Vm()->GetNamespaceTable()->Intern(Vm(), NamespaceKind::Public,
                                                          ScriptString(mpRoot->GetStringManager(), "test"), Value());
  ASSERT_NE(ns, nullptr);
  TypeTraits* found =
      Vm()->GetDefaultDomain()->FindClassByNameOrNull(ScriptString(mpRoot->GetStringManager(), "A"), ns);
  ns->Release();
  ASSERT_NE(found, nullptr);
  ASSERT_NE(found->GetAbcFile(), nullptr);
  // The loaded file's name joins the two strings given to Create: the source file, then the block
  // name in brackets.
  EXPECT_STREQ(found->GetAbcFile()->GetAbcFile()->Name.ToCStr(), "movie.swf[helper]");
}

TEST_F(ScriptRootOpsTest, TheStageTakesItsPendingMembersWhenTheRootMovieIsSet) {
  ScriptString empty(mpRoot->GetStringManager(), "");
  // Queued before any stage exists, so setting the root movie has to apply it. It is not
  // permanent, hence the check that nothing is left in the queue afterwards.
  Queue(empty.GetNode(), "align", false, StringValue("B"));
  ASSERT_TRUE(PlayRootMovie());
  EXPECT_EQ(Text(Read(ScriptValueOf(Stage()), "align")), "B");
  EXPECT_EQ(mpMovie->TakePendingVariables(empty.GetNode()), nullptr);
}

TEST_F(ScriptRootOpsTest, KeysGoToTheStageWithoutFocusUnlessItsGroupWasServed) {
  // Checked before a movie is played: the script root already listens to the keyboard of each
  // cursor.
  for (UInt32 i = 0; i < Vyx::MovieImpl::kMaxCursors; ++i)
    EXPECT_EQ(mpMovie->GetKeyboardState(i)->GetListener(), static_cast<Vyx::KeyListener*>(mpRoot)) << i;
  Vyx::InteractiveObject* focused = nullptr;
  // Without a stage there is nowhere to send a key, so the target is null.
  EXPECT_EQ(mpRoot->GetKeyEventTarget(0, 0, &focused), nullptr);
  ASSERT_TRUE(PlayRootMovie());
  EventDispatcher* stage = AsEventDispatcher(GetBoundScriptObject(Stage()));
  ASSERT_NE(stage, nullptr);
  const struct {
    UInt32 Served;
    EventDispatcher* Target;
  } cases[] = {{0, stage}, {1, nullptr}, {2, stage}, {~1u, stage}};
  for (const auto& c : cases) {
    EXPECT_EQ(mpRoot->GetKeyEventTarget(3, c.Served, &focused), c.Target) << c.Served;
    EXPECT_EQ(focused, nullptr);
  }
  // Through the keyboard: the stage hears the key once.
  AddListener(ObjectValue(stage), "keyDown", &kTarget);
  Vyx::CoreEvent key(Vyx::KeyboardState::kEventId_KeyDown, 0);
  const Vyx::KeyNotifyInfo info = {&key, false};
  mpMovie->GetKeyboardState(0)->NotifyListener(0, key.Id, &info);
  EXPECT_EQ(Trail().Calls.size(), 1u);
  // The events go before the VM does.
  Trail() = ListenerTrail();
  // Shutdown must also detach the root from the keyboards, or they would go on notifying a root
  // whose VM is gone.
  mpRoot->Shutdown();
  EXPECT_EQ(mpMovie->GetKeyboardState(0)->GetListener(), nullptr);
}

// A kind is its bit index plus one: mask 5 has bits 0 and 2 and gives kinds 1 and 3, and 0x22
// gives 2 and 6. Bit 6 (0x40) lies past the last kind, and phase 4 is not a valid phase, so both
// give no records.
TEST(GestureRecords, OneRecordPerKindBitLowestFirst) {
  const struct {
    UInt32 Phase;
    UInt32 Mask;
    UInt32 Id;
    std::vector<UInt32> Kinds;
  } cases[] = {
      {kGesturePhase_Begin, 0, 0, {}},
      {kGesturePhase_Begin, 5, kCoreEvent_GestureBegin, {1, 3}},
      {kGesturePhase_All, 0x3F, kCoreEvent_GestureAll, {1, 2, 3, 4, 5, 6}},
      {kGesturePhase_End, 0x40, 0, {}},
      {kGesturePhase_Update, 0x22, kCoreEvent_GestureUpdate, {2, 6}},
      {kGesturePhase_End, 8, kCoreEvent_GestureEnd, {4}},
      {4, 1, 0, {}},
  };
  const float values[3] = {1.5f, 0.5f, 30};
  for (const auto& c : cases) {
    // One slot per kind, so even the full mask 0x3F fits.
    GestureCoreEvent records[kGestureKindCount];
    const UInt32 count =
        MakeGestureRecords(c.Phase, c.Mask, Render::PointF(20, 40), Render::PointF(-2, 3), values, records);
    // A fatal check, since the loop below indexes Kinds by the returned count.
    ASSERT_EQ(count, c.Kinds.size()) << c.Phase << " " << c.Mask;
    for (UInt32 i = 0; i < count; ++i) {
      EXPECT_EQ(records[i].Id, c.Id);
      EXPECT_EQ(records[i].GestureKind, c.Kinds[i]);
      EXPECT_EQ(records[i].PointerIndex, Vyx::CoreEvent::kNoPointer);
      EXPECT_EQ(records[i].StagePosition.x, 20);
      EXPECT_EQ(records[i].Offset.y, 3);
      EXPECT_EQ(records[i].Scale.x, 1.5f);
      EXPECT_EQ(records[i].Rotation, 30);
    }
  }
}

TEST_F(ScriptRootOpsTest, PlainCoreEventsReachOnlyTheTargetsOwnListeners) {
  ASSERT_TRUE(mpRoot->CreateVM());
  const struct {
    UInt32 Id;
    const char* Type;
  } cases[] = {{2, "enterFrame"}, {0x1000011, "activate"}, {0x1000012, "deactivate"}, {0x1000013, "render"},
               {0x1000014, "resize"}};
  for (const auto& c : cases) {
    Trail() = ListenerTrail();
    // A fresh dispatcher for each row keeps listeners of earlier rows out of the result.
    const CountedValue d = New("flash.events.EventDispatcher");
    // The capture listener must stay silent: the event is delivered at the target only, with no
    // capture pass.
    AddListener(d, c.Type, &kCapture, true);
    AddListener(d, c.Type, &kTarget);
    EXPECT_TRUE(AsEventDispatcher(d)->OnCoreEvent(Vyx::CoreEvent(c.Id), nullptr)) << c.Type;
    ASSERT_EQ(Trail().Calls, Strings{"Target"}) << c.Type;
    const CountedValue& event = Trail().Events[0];
    EXPECT_EQ(Text(Read(event, "type")), c.Type);
    EXPECT_EQ(GetScriptObject(Read(event, "target")), GetScriptObject(d)) << c.Type;
    EXPECT_EQ(Text(Read(event, "bubbles")), "false");
  }
}

TEST_F(ScriptRootOpsTest, CoreEventsWithoutTheirClassAnswerTrueAndDispatchNothing) {
  ASSERT_TRUE(mpRoot->CreateVM());
  const struct {
    UInt32 Id;
    const char* Type;
  } cases[] = {{0x1000017, "touchBegin"}, {0x100001f, "gesturePan"}, {0x1000015, "frameConstructed"},
               {99, "enterFrame"}};
  const CountedValue d = New("flash.events.EventDispatcher");
  // All listeners sit on one dispatcher before any event is sent, so an id mapped to another row's
  // type would be noticed too. Id 99 is paired with the type that id 2 dispatches in the test
  // above.
  for (const auto& c : cases) AddListener(d, c.Type, &kTarget);
  for (const auto& c : cases) EXPECT_TRUE(AsEventDispatcher(d)->OnCoreEvent(Vyx::CoreEvent(c.Id), nullptr)) << c.Id;
  EXPECT_TRUE(Trail().Calls.empty());
}

TEST_F(ScriptRootOpsTest, AThrowingCoreEventListenerMarksTheTargetNotAdvanced) {
  ASSERT_TRUE(mpRoot->CreateVM());
  // Builds the native class at run time with traits that create MarkingDispatcher objects, which
  // is what makes the static_cast below valid.
  GcRef<StaticTraits> traits = GcRef<StaticTraits>::Adopt(
      BuildClass<StaticTraits, NativeObjectTraits<MarkingDispatcher>>(Vm(), &kMarkingRecord, 0));
  ASSERT_TRUE(traits);
  CountedValue v;
  traits->GetInstanceTraits()->GetClassObject()->Construct(&v, 0, nullptr, false);
  MarkingDispatcher* d = static_cast<MarkingDispatcher*>(GetScriptObject(v));
  ASSERT_NE(d, nullptr);
  AddListener(v, "render", &kThrows);
  // Added after the throwing listener and expected never to run, since the exception ends the
  // dispatch.
  AddListener(v, "render", &kTarget);
  // Clears earlier messages so that the first line left is the script error from the listener.
  mLog.Lines.clear();
  EXPECT_TRUE(d->OnCoreEvent(Vyx::CoreEvent(0x1000013), nullptr));
  EXPECT_EQ(Trail().Calls, Strings{"Throws"});
  EXPECT_TRUE(d->Marked);
  // The dispatch takes in the exception itself: it is logged and no longer pending, and
  // OnCoreEvent still returns true.
  EXPECT_FALSE(Vm()->IsExceptionPending());
  ASSERT_FALSE(mLog.Lines.empty());
  EXPECT_EQ(mLog.Lines[0].first, kMsg_ScriptError);
}

TEST_F(ScriptRootOpsTest, ActivationReachesTheListenersOfTheRootClip) {
  ASSERT_TRUE(PlayRootMovie());
  const CountedValue clip = ScriptValueOf(RootClip());
  // Registered through the script method this time. The record names are only markers here: "init"
  // stands for activate and "complete" for deactivate.
  Call(clip, "addEventListener", {StringValue("activate"), Listener(&kInit)});
  Call(clip, "addEventListener", {StringValue("deactivate"), Listener(&kComplete)});
  mpRoot->OnActivate(true);
  mpRoot->OnActivate(false);
  EXPECT_EQ(Trail().Calls, (Strings{"init", "complete"}));
}

TEST_F(ScriptRootOpsTest, RootMovieLoaderInfoGetsInitWithItsContentThenCompleteOnce) {
  ASSERT_TRUE(PlayRootMovie());
  const CountedValue clip = ScriptValueOf(RootClip());
  const CountedValue info = Read(clip, "loaderInfo");
  ASSERT_NE(AsEventDispatcher(info), nullptr);
  EXPECT_EQ(Text(Read(info, "content")), "null");
  // Registered in the reverse of the expected order, so the order in the trail can come only from
  // the order of dispatch.
  for (const NativeMethodRecord* r : {&kComplete, &kProgress, &kInit}) AddListener(info, r->Name, r);
  mpRoot->OnAdvanceEnd(false);
  Strings expected = {"init", "complete"};
  // Progress is expected between the other two only when the VM's library has the ProgressEvent
  // class.
  if (Vm()->GetLibraryClass(MovieVirtualMachine::kLib_ProgressEvent)) expected.insert(expected.begin() + 1, "progress");
  EXPECT_EQ(Trail().Calls, expected);
  EXPECT_EQ(GetScriptObject(Read(info, "content")), GetScriptObject(clip));
  EXPECT_EQ(mpRoot->GetRootLoadFlags(), ScriptRoot::kRootLoad_InitSent | ScriptRoot::kRootLoad_Complete);
  // A second advance must send nothing more, as the load flags already record both init and
  // complete.
  mpRoot->OnAdvanceEnd(true);
  EXPECT_EQ(Trail().Calls, expected);
}

TEST_F(ScriptRootOpsTest, CollectNowWaitsWhileLockedThenResetsTheLimit) {
  CycleCollector* collector = mpRoot->GetContext()->GetCollector();
  // Unlocking without a lock must leave the unsigned count at 0 instead of wrapping round.
  mpRoot->AdjustCollectionLock(false);
  EXPECT_EQ(collector->GetSuspendCount(), 0u);
  mpRoot->AdjustCollectionLock(true);
  const UInt32 before = collector->GetCollectionCount();
  // While locked, the call only leaves its request in the flags; the collection count does not
  // move.
  mpRoot->CollectNow();
  EXPECT_EQ(collector->GetRequestedFlags(), 10u);
  EXPECT_EQ(collector->GetCollectionCount(), before);
  mpRoot->AdjustCollectionLock(false);
  // Clears the request left from the locked call, then moves the limit 500 above the threshold and
  // the peak to 77, so that the reset by the next CollectNow can be seen.
  collector->SetRequestedFlags(0);
  collector->SetLimit(collector->GetThreshold() + 500);
  collector->SetPeakRoots(77);
  mpRoot->CollectNow();
  EXPECT_EQ(collector->GetCollectionCount(), before + 1);
  EXPECT_EQ(collector->GetLimit(), collector->GetThreshold());
  EXPECT_EQ(collector->GetPeakRoots(), 0u);
}

// With levels kept (second flags bit 4 clear) no kind collects counted;
// without levels every kind does.
TEST_F(ScriptRootOpsTest, ForceCollectIsCountedOnlyWithoutKeptLevels) {
  CycleCollector* collector = mpRoot->GetContext()->GetCollector();
  // The pass without levels has to come first: playing the root movie sets up the other state, and
  // nothing in the loop undoes it.
  for (bool levels : {false, true}) {
    if (levels) {
      ASSERT_TRUE(PlayRootMovie());
    }
    for (UInt32 kind : {0u, 1u, 2u, 5u}) {
      const UInt32 before = collector->GetCollectionCount();
      mpRoot->ForceCollect(kind);
      EXPECT_EQ(collector->GetCollectionCount(), before + (levels ? 0 : 1)) << levels << " " << kind;
    }
  }
}

TEST_F(ScriptRootOpsTest, ShutdownTwiceAndThenDestructionFreeTheVmOnce) {
  ASSERT_TRUE(PlayRootMovie());
  ScriptString holder;
  // The permanent record holds an object of the VM, so Shutdown has to drop it from the movie's
  // queue before the VM goes.
  Queue(mpRoot->GetPendingMemberPath(RootClip(), &holder), "held", true, New("Object"));
  mpRoot->Shutdown();
  EXPECT_EQ(mpRoot->GetVM(), nullptr);
  EXPECT_EQ(mpRoot->GetStage(), nullptr);
  EXPECT_EQ(mpMovie->TakePendingVariables(holder.GetNode()), nullptr);
  // The second call finds no VM and must do nothing. TearDown then skips its VM and stage checks,
  // as both are null, and releases the movie.
  mpRoot->Shutdown();
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
