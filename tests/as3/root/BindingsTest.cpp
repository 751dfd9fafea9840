// The interactive bindings over a real script root: button-mode frames,
// the event ids an interactive binding takes, the tab rules and the tab
// list, the advance-list position of a new child, the frame-tag bits,
// the mouse-target query, focus events without their class, and the
// removed-event parking of a timeline unload, and the walks of a chain
// too deep for one call per level.
#include "as3/root/bindings/InteractiveBindings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "as3/lib/flash_events/Event.h"
#include "as3/lib/flash_events/EventDispatcher.h"
#include "as3/lib/function/FunctionClass.h"
#include "as3/lib/function/FunctionObject.h"
#include "as3/root/MovieVirtualMachine.h"
#include "as3/root/ScriptRoot.h"
#include "as3/root/ScriptSupport.h"
#include "as3/root/bindings/ScriptDisplayObjects.h"
#include "kernel/MessageLog.h"
#include "movie/display/InputEventQueue.h"
#include "movie/display/MovieImpl.h"
#include "movie/display/ScriptRootBase.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/MovieDef.h"
#include "movie/load/MovieLoader.h"
#include "movie/load/TagLoaders.h"
#include "tests/movie/display/MovieFixtures.h"
#include "tests/as3/root/ScriptRootFixture.h"
#include "tests/movie/display/TimelineTags.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Vyx::Test::Bytes;
using Vyx::Test::Label;
using Vyx::Test::MovieFile;
using Vyx::Test::SpriteTag;

// Characters of the test movie.
enum : UInt32 {
  // These ids must match between the tags LoadDef writes and the lookups in NewSprite and
  // NewSquare. Frames are counted from 0, so here "_up" is frame 0, "_over" is frame 1 and the
  // unlabelled frame is 2.
  kUpOver = 1,          // frames "_up", "_over", unlabelled
  kUpOverDown = 2,      // frames "_up", "_over", "_down"
  kPlain = 3,           // one frame, no labels
  kSquare = 4,          // a filled 200 x 200 twips square at the origin
};

// The event types that the listener heard, in order.
std::vector<std::string> gHeard;

// Records "?" when it is called without arguments or with something that is not an Event, so a
// wrong call shows up in the compared list instead of being lost. It writes to a global because a
// native function gets no pointer to the fixture.
void Listen(const NativeMethodRecord*, VirtualMachine*, Value*, Value* result, UInt32 argc, Value* argv) {
  Event* event = argc ? NativeInstanceOf<Event>(argv[0], &kEventClassRecord) : nullptr;
  gHeard.push_back(event ? event->GetType().ToCStr() : "?");
  result->SetUndefined();
}

// AddListener passes the address of this record to each function object it makes, so the record
// has static storage and outlives every test.
const NativeMethodRecord kListen = {Listen, nullptr, "listen", nullptr,
                                    PackMethod(0, kMember_Method, 0, kMethod_AnyCount)};

// Each test starts with the test movie set as the root movie and with mpClip as its root clip. The
// helpers create objects from the characters in mDef, and mObjects keeps them alive until
// TearDown, whether or not they are on a display list.
class BindingsTest : public Test::ScriptRootFixture {
 protected:
  void SetUp() override {
    gHeard.clear();
    ScriptRootFixture::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so the failure has to be
    // checked here before mpRoot is used.
    if (HasFatalFailure()) return;
    mLoader.reset(new Vyx::MovieLoader(nullptr, nullptr));
    // LoadDef returns a raw pointer that carries a reference, which Adopt takes over. It is null
    // when the loader states cannot be initialised, and the next check then ends the setup.
    mDef = Ptr<Vyx::MovieDef>::Adopt(LoadDef());
    ASSERT_TRUE(mDef);
    ASSERT_TRUE(mpRoot->SetRootMovie(mDef.Get()));
    ASSERT_NE(mpRoot->GetStage(), nullptr);
    mpClip = mpRoot->GetStage()->GetRootClip();
    ASSERT_NE(mpClip, nullptr);
  }
  void TearDown() override {
    gHeard.clear();
    // The references to the created objects are given up first, while the root still exists, then
    // the root level is unloaded and the base torn down. mpRoot is tested because SetUp may have
    // stopped early. The unload also runs after a test that has called Shutdown itself.
    mObjects.clear();
    if (mpRoot) mpRoot->UnloadRootLevel();
    ScriptRootFixture::TearDown();
  }

  Vyx::MovieDef* LoadDef() {
    // Each entry in a sprite's list is one frame, and an empty Bytes() is a frame without tags.
    // kUpOver therefore has three frames although only two carry a label. The main timeline built
    // below has a single empty frame.
    const Bytes definitions = Vyx::Test::Concat({
        SpriteTag(kUpOver, {Label("_up"), Label("_over"), Bytes()}),
        SpriteTag(kUpOverDown, {Label("_up"), Label("_over"), Label("_down")}),
        SpriteTag(kPlain, {Bytes()}),
        Vyx::Test::SquareShapeTag(kSquare),
    });
    const Bytes file = MovieFile(definitions, {Bytes()});
    Ptr<Vyx::LoaderStateSet> states = Ptr<Vyx::LoaderStateSet>::Adopt(new Vyx::LoaderStateSet);
    Vyx::MovieLoaderImpl* impl = mLoader->GetLoaderImpl();
    if (!states->Init(impl, impl->GetRegistry(), nullptr, nullptr, impl->GetResourceLib())) return nullptr;
    return impl->CreateMovieFromMemory(states.Get(), file.data(), file.size(), Vyx::kLoad_Inline, nullptr, 0);
  }

  // A timeline sprite of the character, added to parent when given.
  SpriteObject* NewSprite(UInt32 character, Vyx::Sprite* parent = nullptr) {
    Vyx::CharacterLookup lookup;
    EXPECT_TRUE(mDef->LookupCharacter(character, &lookup));
    // The lookup can leave the defining movie empty. The character was found through mDef, so mDef
    // is filled in before the object is created.
    if (!lookup.pDefiningMovieDef) lookup.pDefiningMovieDef = mDef.Get();
    Vyx::DisplayObjectBase* made =
        mpRoot->CreateDisplayObject(mpMovie, lookup, nullptr, character, Vyx::kCharacterType_Sprite);
    EXPECT_NE(made, nullptr);
    if (!made) return nullptr;
    // The list takes over the reference from creation, so the raw pointer returned to the test
    // stays valid until TearDown, even for a sprite without a parent or one removed from its
    // parent.
    mObjects.push_back(Ptr<Vyx::DisplayObjectBase>::Adopt(made));
    SpriteObject* sprite = static_cast<SpriteObject*>(made);
    if (parent) BindingOf(parent)->AddChild(sprite);
    return sprite;
  }
  // A shape of the square at (x, y) twips in parent.
  Vyx::DisplayObject* NewSquare(Vyx::Sprite* parent, float x, float y) {
    Vyx::CharacterLookup lookup;
    EXPECT_TRUE(mDef->LookupCharacter(kSquare, &lookup));
    if (!lookup.pDefiningMovieDef) lookup.pDefiningMovieDef = mDef.Get();
    Vyx::DisplayObjectBase* made = mpRoot->CreateDisplayObject(mpMovie, lookup, nullptr, kSquare, 0);
    EXPECT_NE(made, nullptr);
    if (!made) return nullptr;
    mObjects.push_back(Ptr<Vyx::DisplayObjectBase>::Adopt(made));
    // The position is set before the square joins its parent, so it is never on the display list
    // at the wrong place.
    MoveTo(made, x, y);
    BindingOf(parent)->AddChild(made);
    return static_cast<Vyx::DisplayObject*>(made);
  }
  // Replaces the whole matrix, so the position is absolute and not added to the old one: a square
  // created at 5000 and then moved to 1000 is at 1000.
  static void MoveTo(Vyx::DisplayObjectBase* object, float x, float y) {
    Render::Matrix2D m;
    m.M[0][3] = x;
    m.M[1][3] = y;
    object->SetMatrix(m);
  }
  // The objects under point (twips in the clip's coordinates) of box.
  std::vector<Vyx::DisplayObjectBase*> Under(Vyx::Sprite* box, float x, float y) {
    DisplayObjectArray hits;
    const bool added = BindingOf(box)->GetObjectsUnderPoint(&hits, Render::PointF(x, y));
    std::vector<Vyx::DisplayObjectBase*> out;
    for (UPInt i = 0; i < hits.GetSize(); ++i) out.push_back(hits[i].Get());
    // The array starts empty here, so the returned flag must be true exactly when something was
    // found. Every test that calls this helper checks that rule as well.
    EXPECT_EQ(added, !out.empty());
    return out;
  }
  // The cast is unchecked. It holds for sprites made by the script root, which are SpriteObjects,
  // such as those from NewSprite and the root clip.
  static SpriteBinding* BindingOf(Vyx::Sprite* sprite) { return static_cast<SpriteObject*>(sprite)->GetSpriteBinding(); }

  // Feeds a primary-button press record to mouse 0 count times.
  void PressPrimary(UInt32 count) {
    Vyx::MouseState* state = mpMovie->GetMouseStateRecord(0);
    // The mouse state belongs to the movie and outlasts one table row, so presses from the row
    // before are cleared first. A count of 0 thus means no button is down, and a count of 2 means
    // two records in a row with the button down and no release between them.
    state->Reset();
    Vyx::InputEventRecord record = {};
    record.Mouse.Buttons = 1;
    for (UInt32 i = 0; i < count; ++i) state->UpdateFromMouseEvent(record);
  }

  // A listener of type on the sprite's script object (made when missing).
  void AddListener(Vyx::Sprite* sprite, const char* type) {
    SpriteBinding* binding = BindingOf(sprite);
    // The event dispatcher is the script object itself, so one has to exist before a listener can
    // be added. The ASSERT lines only leave this helper; the calling test goes on after a failure.
    if (!binding->HasScriptObject()) {
      binding->EnsureScriptObject(true);
      ASSERT_TRUE(binding->HasScriptObject());
    }
    EventDispatcher* dispatcher = AsEventDispatcher(binding->GetScriptObject());
    ASSERT_NE(dispatcher, nullptr);
    VirtualMachine* vm = mpRoot->GetVM();
    CountedValue function;
    ThunkFunctionObject* object = ThunkFunctionObject::Create(GetFunctionClass(vm), nullptr, &kListen);
    ASSERT_NE(object, nullptr);
    // Hands the new function's reference to the local value, which releases it when the helper
    // returns.
    AssignAdoptedObjectValue(&function, ValueKind::ThunkFunction, object);
    ASSERT_TRUE(dispatcher->AddListener(vm->Intern(type), function, false, 0, false));
  }

  // Not owned: it belongs to the stage of the root movie and is fetched anew in each SetUp.
  SpriteObject* mpClip = nullptr;
  std::vector<Ptr<Vyx::DisplayObjectBase>> mObjects;
};

// Button mode

TEST_F(BindingsTest, ButtonModeMovesToALabelledFrameOnlyWhenTheDefinitionHasTheLabel) {
  struct Case {
    UInt32 Character;
    bool ButtonMode;
    bool Menu;
    UInt32 StartFrame;
    UInt32 Event;
    UInt32 Presses;  // primary-button records given to mouse 0 first
    // Pointer index carried by the event. The last row uses kNoPointer: with one press recorded, a
    // roll-over by pointer 0 stays on frame 0, but one without a pointer still moves to frame 1.
    UInt8 Pointer;
    UInt32 Frame;
  };
  // A press or a drag over leads to "_down" (2), a release or roll-over to "_over" (1), and a
  // roll-out or release outside to "_up" (0). A drag out goes to "_over", or to "_up" for a menu:
  // the two DragOut rows start on frame 2 and end on 1 and 0. Without button mode, or without the
  // label, the frame stays.
  const Case cases[] = {
      {kUpOver, true, false, 1, kCoreEvent_MouseDown, 0, 0, 1},  // no "_down": stays on "_over"
      {kUpOver, true, false, 2, kCoreEvent_DragOver, 0, 0, 2},
      {kUpOverDown, true, false, 1, kCoreEvent_MouseDown, 0, 0, 2},
      {kUpOverDown, false, false, 1, kCoreEvent_MouseDown, 0, 0, 1},
      {kUpOverDown, true, false, 2, kCoreEvent_MouseUp, 0, 0, 1},
      {kUpOverDown, true, false, 2, kCoreEvent_Release, 0, 0, 1},
      {kUpOverDown, true, false, 1, kCoreEvent_RollOut, 0, 0, 0},
      {kUpOverDown, true, false, 2, kCoreEvent_ReleaseOutside, 0, 0, 0},
      {kUpOverDown, true, false, 0, kCoreEvent_DragOver, 0, 0, 2},
      {kUpOverDown, true, false, 2, kCoreEvent_DragOut, 0, 0, 1},
      {kUpOverDown, true, true, 2, kCoreEvent_DragOut, 0, 0, 0},
      {kUpOverDown, true, false, 0, kCoreEvent_RollOver, 0, 0, 1},
      {kUpOverDown, true, false, 0, kCoreEvent_RollOver, 1, 0, 0},  // pressed elsewhere: no move
      {kUpOverDown, true, true, 0, kCoreEvent_RollOver, 2, 0, 2},   // a menu shows "_down"
      {kUpOverDown, true, false, 0, kCoreEvent_RollOver, 1, Vyx::CoreEvent::kNoPointer, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "character " << c.Character << " event " << c.Event << " from "
                                    << c.StartFrame);
    // Each row gets a new sprite, because button mode, the menu flag and the current frame would
    // otherwise carry over to the next row.
    SpriteObject* sprite = NewSprite(c.Character, mpClip);
    ASSERT_NE(sprite, nullptr);
    BindingOf(sprite)->SetButtonMode(c.ButtonMode);
    if (c.Menu) sprite->SetIFlags(Vyx::kIOFlag_TrackAsMenu);
    sprite->GotoFrame(c.StartFrame);
    // Many rows expect no move, so the start frame is confirmed first; otherwise a GotoFrame that
    // did nothing could pass for a correct result.
    ASSERT_EQ(sprite->GetCurrentFrame(), c.StartFrame);
    PressPrimary(c.Presses);
    BindingOf(sprite)->OnEvent(Vyx::CoreEvent(c.Event, c.Pointer));
    EXPECT_EQ(sprite->GetCurrentFrame(), c.Frame);
  }
}

TEST_F(BindingsTest, APressIsTakenAsAClickOnlyInButtonMode) {
  SpriteObject* sprite = NewSprite(kUpOverDown, mpClip);
  ASSERT_NE(sprite, nullptr);
  sprite->GotoFrame(1);
  // Press is a different event from MouseDown. It is answered with true in button mode but leaves
  // the sprite on frame 1, while MouseDown in the table above takes the same character from frame
  // 1 to "_down".
  const Vyx::CoreEvent press(kCoreEvent_Press, 0);
  EXPECT_FALSE(BindingOf(sprite)->OnEvent(press));
  BindingOf(sprite)->SetButtonMode(true);
  EXPECT_TRUE(BindingOf(sprite)->OnEvent(press));
  EXPECT_EQ(sprite->GetCurrentFrame(), 1u);
}

TEST_F(BindingsTest, InteractiveBindingsTakeTheMouseIdsAndQueueResize) {
  SpriteObject* sprite = NewSprite(kPlain, mpClip);
  ASSERT_NE(sprite, nullptr);
  // The second value is what OnEvent returns. The sprite is not in button mode, which is why Press
  // is expected to be refused here although a button-mode sprite takes it.
  const std::pair<UInt32, bool> cases[] = {
      {kCoreEvent_MouseMove, true},  {kCoreEvent_MouseDown, true},   {kCoreEvent_MouseUp, true},
      {kCoreEvent_RollOver, true},   {kCoreEvent_RollOut, true},     {kCoreEvent_MouseOver, true},
      {kCoreEvent_MouseOut, true},   {kCoreEvent_Click, true},       {kCoreEvent_DoubleClick, true},
      {kCoreEvent_MouseWheel, true}, {kCoreEvent_KeyDown, false},    {kCoreEvent_Added, false},
      {kCoreEvent_Press, false},     {kCoreEvent_DragOver, false},
  };
  for (const auto& c : cases) EXPECT_EQ(BindingOf(sprite)->OnEvent(Vyx::CoreEvent(c.first, 0)), c.second) << c.first;
  // Resize is queued at its level even without a script object.
  EventQueue::Level& level = mpRoot->GetEventQueue()->GetLevel(kQueueLevel_Resize);
  // Shows that none of the events sent above left an entry at this level, so the head found after
  // the next call can only be the resize.
  ASSERT_EQ(level.pHead, nullptr);
  EXPECT_TRUE(BindingOf(sprite)->OnEvent(Vyx::CoreEvent(kCoreEvent_Resize)));
  ASSERT_NE(level.pHead, nullptr);
  EXPECT_EQ(level.pHead->Event.Id, UInt32(kCoreEvent_Resize));
  EXPECT_EQ(level.pHead->pTarget.Get(), sprite);
}

// Tab order

TEST_F(BindingsTest, SpritesFollowTheTabRuleAndTheStageTheInteractiveOne) {
  enum : UInt32 { kUnset = 0, kFalse = kTabEnabledFalse, kTrue = kTabEnabledTrue };
  struct Case {
    UInt32 Setting;
    SInt16 TabIndex;
    bool ButtonMode;
    bool GrandparentTabChildrenOff;
    bool Visible;
    bool Expected;
  };
  // With no setting, a tab index above 0 or button mode is enough, and tabChildren of an ancestor
  // does not matter: index 2 under a closed grandparent is still true. An explicit true needs
  // neither but is overruled by a closed ancestor. An explicit false beats index 5 with button
  // mode, and an invisible sprite is never in the order.
  const Case cases[] = {
      {kUnset, -1, false, false, true, false}, {kUnset, 2, false, false, true, true},
      {kUnset, 0, true, false, true, true},    {kFalse, 5, true, false, true, false},
      {kTrue, -1, false, false, true, true},   {kTrue, -1, false, true, true, false},
      {kUnset, 2, false, true, true, true},    {kTrue, 2, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "setting " << c.Setting << " tabIndex " << c.TabIndex << " button "
                                    << c.ButtonMode << " off " << c.GrandparentTabChildrenOff);
    // The closed container sits two levels up, so a check that looked only at the direct parent
    // would give the wrong answer for the row with the explicit true setting.
    SpriteObject* grandparent = NewSprite(kPlain, mpClip);
    SpriteObject* parent = NewSprite(kPlain, grandparent);
    SpriteObject* sprite = NewSprite(kPlain, parent);
    ASSERT_NE(sprite, nullptr);
    sprite->SetIFlags(c.Setting);
    sprite->SetTabIndex(c.TabIndex);
    BindingOf(sprite)->SetButtonMode(c.ButtonMode);
    if (c.GrandparentTabChildrenOff) grandparent->SetIFlags(kTabChildrenOff);
    sprite->SetVisible(c.Visible);
    EXPECT_EQ(BindingOf(sprite)->IsTabEnabled(), c.Expected);
  }

  StageObject* stage = mpRoot->GetStage();
  StageBinding* binding = stage->GetStageBinding();
  stage->SetTabIndex(3);
  EXPECT_TRUE(binding->IsTabEnabled());
  stage->SetIFlags(kTabEnabledFalse);
  EXPECT_FALSE(binding->IsTabEnabled());
  // Back to no setting, so that the tab index alone decides: 0 gives false where 3 gave true at
  // the start. The explicit true below then wins even with index 0.
  stage->ClearIFlags(kTabEnabledMask);
  stage->SetTabIndex(0);
  EXPECT_FALSE(binding->IsTabEnabled());
  stage->SetIFlags(kTabEnabledTrue);
  EXPECT_TRUE(binding->IsTabEnabled());
}

TEST_F(BindingsTest, TheTabListKeepsOnlyPositiveTabIndicesOnceOneIsMet) {
  struct Case {
    std::vector<SInt16> TabIndices;  // of tab-enabled children, display-list order
    std::vector<size_t> Kept;        // child positions in the list
  };
  // In the first row the child with index 0 is let go once the 3 is met, the second 0 is passed
  // over and the 1 is kept, which leaves children 1 and 3. They stay in display-list order and are
  // not sorted by tab index. In the second row no index is positive, so all three stay.
  const Case cases[] = {
      {{0, 3, 0, 1}, {1, 3}},
      {{0, 0, -1}, {0, 1, 2}},
      {{2, 0}, {0}},
  };
  for (const Case& c : cases) {
    SpriteObject* box = NewSprite(kPlain, mpClip);
    std::vector<Vyx::InteractiveObject*> children;
    for (SInt16 tabIndex : c.TabIndices) {
      SpriteObject* child = NewSprite(kPlain, box);
      child->SetIFlags(kTabEnabledTrue);
      child->SetTabIndex(tabIndex);
      children.push_back(child);
    }
    TabbableList list;
    BindingOf(box)->CollectTabbable(&list);
    std::vector<Vyx::InteractiveObject*> expected;
    for (size_t i : c.Kept) expected.push_back(children[i]);
    std::vector<Vyx::InteractiveObject*> kept;
    for (UPInt i = 0; i < list.Objects.GetSize(); ++i) kept.push_back(list.Objects[i].Get());
    EXPECT_EQ(kept, expected) << c.TabIndices.size() << " children";
    // The list is expected to be restricted exactly when a child was dropped. This works because
    // every row with a positive index also has a child without one; a new row with only positive
    // indices would need its own expected value.
    EXPECT_EQ(list.Restricted, c.Kept.size() < c.TabIndices.size());
  }
}

TEST_F(BindingsTest, TheTabListWalksDepthFirstAndSkipsHiddenAndClosedContainers) {
  SpriteObject* box = NewSprite(kPlain, mpClip);
  SpriteObject* first = NewSprite(kPlain, box);
  SpriteObject* inner = NewSprite(kPlain, box);  // not tab-enabled itself
  SpriteObject* nested = NewSprite(kPlain, inner);
  SpriteObject* hidden = NewSprite(kPlain, box);
  SpriteObject* hiddenChild = NewSprite(kPlain, hidden);
  SpriteObject* last = NewSprite(kPlain, box);
  // All but the inner container are enabled, so nested shows that the walk goes through a
  // container that is not listed itself. The hidden sprite and its child are enabled too, so only
  // visibility can keep them out.
  for (SpriteObject* s : {first, nested, hidden, hiddenChild, last}) s->SetIFlags(kTabEnabledTrue);
  hidden->SetVisible(false);

  TabbableList list;
  BindingOf(box)->CollectTabbable(&list);
  ASSERT_EQ(list.Objects.GetSize(), 3u);
  EXPECT_EQ(list.Objects[0].Get(), first);
  EXPECT_EQ(list.Objects[1].Get(), nested);
  EXPECT_EQ(list.Objects[2].Get(), last);

  // Focusable objects count when the list asks for them.
  SpriteObject* clickable = NewSprite(kPlain, box);
  // A mouse listener makes the sprite focusable without putting it in the tab order, so the plain
  // list below still has three entries.
  AddListener(clickable, "mouseDown");
  TabbableList plain;
  BindingOf(box)->CollectTabbable(&plain);
  EXPECT_EQ(plain.Objects.GetSize(), 3u);
  TabbableList focusable;
  focusable.IncludeFocusable = true;
  BindingOf(box)->CollectTabbable(&focusable);
  ASSERT_EQ(focusable.Objects.GetSize(), 4u);
  EXPECT_EQ(focusable.Objects[3].Get(), clickable);

  // The movie's container hook reaches the same walk; tabChildren off
  // closes the container.
  inner->SetIFlags(kTabChildrenOff);
  TabbableList closed;
  // Goes through the object instead of the binding. Closing the inner container removes nested,
  // which leaves first and last; the clickable sprite is absent because this list does not ask for
  // focusable objects.
  box->CollectTabbable(&closed);
  ASSERT_EQ(closed.Objects.GetSize(), 2u);
  EXPECT_EQ(closed.Objects[1].Get(), last);
  box->SetIFlags(kTabChildrenOff);
  TabbableList none;
  BindingOf(box)->CollectTabbable(&none);
  EXPECT_EQ(none.Objects.GetSize(), 0u);
}

// Advance list

TEST_F(BindingsTest, ANewChildJoinsTheAdvanceListBesideItsSiblings) {
  SpriteObject* box = NewSprite(kPlain, mpClip);
  SpriteObject* earlier = NewSprite(kPlain, box);
  SpriteObject* child = NewSprite(kPlain, box);
  SpriteObject* later = NewSprite(kPlain, box);
  SpriteObject* outsider = NewSprite(kPlain);  // on no display list
  SpriteObject* cousin = NewSprite(kPlain, mpClip);
  // Starts from a known state in which none of these sprites is on an advance list. Each one added
  // later goes to the head, so the order of the calls below decides the links.
  for (SpriteObject* s : {box, earlier, child, later, outsider, cousin}) s->RemoveFromAdvanceLists();
  SpriteBinding* binding = BindingOf(box);

  // No interactive child before it in the list: after the container.
  EXPECT_EQ(binding->GetAdvanceListPredecessor(child), box);
  // A later sibling in the list wins.
  earlier->AddToAdvanceList();
  later->AddToAdvanceList();
  EXPECT_EQ(binding->GetAdvanceListPredecessor(child), later);
  // Without one: the first object along the earlier sibling's links that
  // lies under the container's parent, past objects that do not.
  later->RemoveFromAdvanceLists();
  earlier->RemoveFromAdvanceLists();
  cousin->AddToAdvanceList();
  outsider->AddToAdvanceList();
  // The links now run from earlier to outsider to cousin. The outsider has no parent and is passed
  // over; the cousin is a child of mpClip, the parent of box, and is the answer.
  earlier->AddToAdvanceList();
  ASSERT_EQ(earlier->GetPlaylistNext(), outsider);
  EXPECT_EQ(binding->GetAdvanceListPredecessor(child), cousin);
  // None when the links end.
  earlier->RemoveFromAdvanceLists();
  // Finds the last object and puts earlier behind it, so there is nothing after earlier to search
  // and the answer is null.
  Vyx::InteractiveObject* tail = mpMovie->GetPlaylistHead();
  while (tail->GetPlaylistNext()) tail = tail->GetPlaylistNext();
  earlier->InsertToAdvanceListAfter(tail);
  EXPECT_EQ(binding->GetAdvanceListPredecessor(child), nullptr);

  // An unloading or removed container names none; an empty one itself.
  box->SetFlags(Vyx::kDOFlag_Unloading);
  EXPECT_EQ(binding->GetAdvanceListPredecessor(child), nullptr);
  box->ClearFlags(Vyx::kDOFlag_Unloading);
  // Depth -2 marks an object that is being removed; the parked unload and the drag test rely on
  // the same value.
  box->SetDepth(-2);
  EXPECT_EQ(binding->GetAdvanceListPredecessor(child), nullptr);
  SpriteObject* empty = NewSprite(kPlain);
  EXPECT_EQ(BindingOf(empty)->GetAdvanceListPredecessor(child), empty);
}

// Hit lists

TEST_F(BindingsTest, ObjectsUnderAPointFollowTransformsClipLayersAndTheMask) {
  using List = std::vector<Vyx::DisplayObjectBase*>;
  SpriteObject* box = NewSprite(kPlain, mpClip);
  MoveTo(box, 1000, 0);
  Vyx::DisplayObject* square = NewSquare(box, 0, 0);
  Vyx::DisplayObject* shifted = NewSquare(box, 150, 0);
  // The box is moved by 1000, so the first square covers 1000 to 1200 and the second 1150 to 1350
  // in the clip's coordinates. 1100 hits only the first, 1300 only the second and 1175 both.
  EXPECT_EQ(Under(box, 1100, 100), List{square});
  EXPECT_EQ(Under(box, 1300, 100), List{shifted});
  // Later children come first.
  EXPECT_EQ(Under(box, 1175, 100), (List{shifted, square}));
  // 100 would lie inside the square in its own coordinates. The empty result shows that the point
  // is taken through the box's matrix first.
  EXPECT_EQ(Under(box, 100, 100), List{});

  // A clip layer is not listed and hides what it does not cover.
  square->SetClipDepth(10);
  // 1175 lies inside the clipping square, so the shifted one is found. 1300 lies inside the
  // shifted square but outside the clipping one, so nothing is.
  EXPECT_EQ(Under(box, 1175, 100), List{shifted});
  EXPECT_EQ(Under(box, 1300, 100), List{});
  square->SetClipDepth(0);

  // The mask must be hit as well.
  Vyx::DisplayObject* mask = NewSquare(mpClip, 5000, 0);
  // The mask covers 5000 to 5200 at first, so 1100 misses it and the whole box gives no hits. At
  // 1000 it covers the point and the square is found again. The mask is not a child of the box and
  // does not appear in the list.
  box->SetMask(mask);
  ASSERT_EQ(box->GetMask(), mask);
  EXPECT_EQ(Under(box, 1100, 100), List{});
  MoveTo(mask, 1000, 0);
  EXPECT_EQ(Under(box, 1100, 100), List{square});
  // The mask is taken off before the box is hidden, so that visibility alone explains the last
  // empty result.
  box->SetMask(nullptr);

  box->SetVisible(false);
  EXPECT_EQ(Under(box, 1100, 100), List{});
}

// Timeline

TEST_F(BindingsTest, ATimelineStepsOnceUntilTheFrameScriptPhaseAndDragsAlways) {
  SpriteObject* sprite = NewSprite(kUpOver, mpClip);
  SpriteBinding* binding = BindingOf(sprite);
  ASSERT_FALSE(binding->HasFrameExecuted());
  // The first step moves from frame 0 to 1 and marks the frame as executed, so the second one does
  // nothing until the mark is cleared. A step with false neither moves nor sets the mark: the next
  // step with true still reaches frame 2.
  binding->AdvanceTimelineStep(true);
  EXPECT_EQ(sprite->GetCurrentFrame(), 1u);
  EXPECT_TRUE(binding->HasFrameExecuted());
  binding->AdvanceTimelineStep(true);
  EXPECT_EQ(sprite->GetCurrentFrame(), 1u);
  binding->ClearFrameExecuted();
  binding->AdvanceTimelineStep(false);
  EXPECT_EQ(sprite->GetCurrentFrame(), 1u);
  binding->AdvanceTimelineStep(true);
  EXPECT_EQ(sprite->GetCurrentFrame(), 2u);
  binding->ClearFrameExecuted();
  // Setting the mark by hand blocks a step just as a real step does.
  binding->MarkFrameExecuted();
  binding->AdvanceTimelineStep(true);
  EXPECT_EQ(sprite->GetCurrentFrame(), 2u);

  // Dragged by pointer 1: it follows the pointer on every step.
  Vyx::MovieImpl::DragState drag;
  drag.pObject = sprite;
  drag.Init(mpMovie, true, 1);
  mpMovie->SetDragState(drag);
  mpMovie->SetMousePosition(1, Render::PointF(400, 600));
  // The mark is still set and the argument is false, so the timeline cannot move, yet the sprite
  // follows the pointer. Dragging depends on neither.
  binding->AdvanceTimelineStep(false);
  EXPECT_EQ(sprite->GetMatrix().Tx(), 400);
  EXPECT_EQ(sprite->GetMatrix().Ty(), 600);
  // Not while the sprite is being removed.
  sprite->SetDepth(-2);
  mpMovie->SetMousePosition(1, Render::PointF(0, 0));
  binding->AdvanceTimelineStep(false);
  EXPECT_EQ(sprite->GetMatrix().Tx(), 400);
  // The drag is held by the movie, so it is ended before TearDown lets go of the sprite.
  mpMovie->ClearDragState(1);
}

TEST_F(BindingsTest, AFrameWithoutActionsIsAskedAgain) {
  SpriteObject* sprite = NewSprite(kUpOver, mpClip);
  ASSERT_NE(sprite, nullptr);
  // Frame 0 is visited twice, with another frame between. A frame without actions must not be
  // remembered as run, neither at first nor after a return to it.
  for (UInt32 frame : {0u, 1u, 0u}) {
    BindingOf(sprite)->RunFrameTags(frame);
    EXPECT_FALSE(BindingOf(sprite)->HasRunFrameTags(frame)) << frame;
  }
  // Frames past the definition are ignored.
  BindingOf(sprite)->RunFrameTags(1000);
  EXPECT_FALSE(BindingOf(sprite)->HasRunFrameTags(1000));
}

// Queries

TEST_F(BindingsTest, TheMouseTargetIsTheParentsRootUnderAnAs3Parent) {
  // Without a parent the sprite is its own mouse target and there is no target binding. Once it
  // has the child added below, the child's target is this sprite.
  SpriteObject* lone = NewSprite(kPlain);
  EXPECT_EQ(BindingOf(lone)->GetMouseTargetFor(true), lone);
  EXPECT_EQ(BindingOf(lone)->GetMouseTargetBinding(true), nullptr);
  SpriteObject* child = NewSprite(kPlain, lone);
  EXPECT_EQ(BindingOf(child)->GetMouseTargetFor(false), lone);
  EXPECT_EQ(BindingOf(child)->GetMouseTargetBinding(false), BindingOf(lone));
}

TEST_F(BindingsTest, ContainersTakeNoMouseInputAndSpritesOnlyInButtonMode) {
  EXPECT_FALSE(mpRoot->GetStage()->GetStageBinding()->WantsMouseInput());
  SpriteObject* sprite = NewSprite(kPlain, mpClip);
  SpriteBinding* binding = BindingOf(sprite);
  EXPECT_FALSE(binding->WantsMouseInput());
  // The argument says what moves the focus. As the checks below use it, 1 is a press, 2 is a key
  // and 3 is a script. A plain sprite takes focus from a script only.
  EXPECT_FALSE(binding->IsFocusable(2));
  EXPECT_TRUE(binding->IsFocusable(3));
  binding->SetButtonMode(true);
  EXPECT_TRUE(binding->WantsMouseInput());
  EXPECT_TRUE(binding->ActsAsButton());
  EXPECT_TRUE(binding->IsFocusable(1));
  EXPECT_TRUE(binding->IsFocusable(2));
  // tabEnabled set false takes it out of the tab order: a press no longer
  // focuses it, though it still hears the mouse.
  sprite->SetIFlags(kTabEnabledFalse);
  EXPECT_FALSE(binding->IsFocusable(1));
  EXPECT_TRUE(binding->WantsMouseInput());
  // A key may focus a sprite in the tab order that hears no mouse.
  SpriteObject* tabbed = NewSprite(kPlain, mpClip);
  tabbed->SetIFlags(kTabEnabledTrue);
  EXPECT_FALSE(BindingOf(tabbed)->WantsMouseInput());
  EXPECT_TRUE(BindingOf(tabbed)->IsFocusable(2));
  // The stage takes focus from a script only.
  StageBinding* stage = mpRoot->GetStage()->GetStageBinding();
  EXPECT_FALSE(stage->IsFocusable(1));
  EXPECT_FALSE(stage->IsFocusable(2));
  EXPECT_TRUE(stage->IsFocusable(3));
}

// Removal and paths

TEST_F(BindingsTest, ATimelineUnloadIsParkedOnlyForRemovedListeners) {
  SpriteObject* quiet = NewSprite(kPlain, mpClip);
  SpriteObject* heard = NewSprite(kPlain, mpClip);
  // Gives the quiet sprite a script object as well, so that the missing listener is the only
  // difference that can explain why it is not parked.
  BindingOf(quiet)->EnsureScriptObject(true);
  ASSERT_TRUE(BindingOf(quiet)->HasScriptObject());
  AddListener(heard, "removedFromStage");
  // Real depths are set first because parking is recognised by the change to -2: quiet keeps 5,
  // while heard goes from 6 to -2.
  quiet->SetDepth(5);
  heard->SetDepth(6);
  EventQueue::Level& level = mpRoot->GetEventQueue()->GetLevel(kQueueLevel_EnterFrame);
  ASSERT_EQ(level.pHead, nullptr);

  // True means there is nothing to wait for, and the sprite is left as it was. False means the
  // sprite has been parked: it gets depth -2 and stays as the target of a queued event until that
  // event is delivered.
  EXPECT_TRUE(BindingOf(quiet)->QueueRemovedEvent(true));
  EXPECT_EQ(quiet->GetDepth(), 5);
  EXPECT_EQ(level.pHead, nullptr);

  EXPECT_FALSE(BindingOf(heard)->QueueRemovedEvent(false));
  EXPECT_EQ(heard->GetDepth(), -2);
  ASSERT_NE(level.pHead, nullptr);
  EXPECT_EQ(level.pHead->Event.Id, UInt32(kCoreEvent_Removed));
  EXPECT_EQ(level.pHead->pTarget.Get(), heard);
  EXPECT_TRUE(BindingOf(heard)->GetBindingFlags() & DisplayObjectBinding::kBinding_OnStageAtUnload);
  // The next action run delivers both events.
  AddListener(heard, "removed");
  mpRoot->ExecuteActions();
  EXPECT_EQ(gHeard, (std::vector<std::string>{"removed", "removedFromStage"}));
  EXPECT_EQ(level.pHead, nullptr);
}

// Dropping the queue must not leave the parked object held by its script
// object (a cycle the collector cannot see once the VM is gone).
TEST_F(BindingsTest, AShutdownFinishesAParkedUnload) {
  // The checks after Shutdown still read the sprite, so the test holds a reference of its own, in
  // addition to the one that mObjects adopted.
  const Ptr<SpriteObject> heard(NewSprite(kPlain, mpClip));
  AddListener(heard.Get(), "removed");
  heard->SetDepth(6);
  BindingOf(heard.Get())->QueueRemovedEvent(false);
  ASSERT_EQ(heard->GetDepth(), -2);
  mpRoot->Shutdown();
  EXPECT_TRUE(heard->HasFlags(Vyx::kDOFlag_UnloadSent));
  EXPECT_FALSE(BindingOf(heard.Get())->IsHeldStrongly());
  // The unload is finished without delivering the event: the listener is never called during
  // shutdown.
  EXPECT_TRUE(gHeard.empty());
}

TEST_F(BindingsTest, AnExistingScriptObjectIsKeptAndHeldOnlyWhileListed) {
  SpriteObject* sprite = NewSprite(kPlain, mpClip);
  SpriteBinding* binding = BindingOf(sprite);
  ASSERT_TRUE(binding->CreateScriptObject());
  // Keeps the script object alive while the sprite is off the display list and its binding does
  // not hold it strongly. Without this reference the comparison after the removal could look at a
  // collected object.
  GcRef<ScriptObject> object(binding->GetScriptObject());
  // False because a script object already exists and none had to be made.
  EXPECT_FALSE(binding->EnsureScriptObject(true));
  EXPECT_EQ(binding->GetScriptObject(), object.Get());
  EXPECT_TRUE(binding->IsHeldStrongly());
  ContainerBinding* parent = BindingOf(mpClip);
  ASSERT_EQ(parent->RemoveChildObject(sprite), sprite);
  EXPECT_FALSE(binding->IsHeldStrongly());
  EXPECT_EQ(binding->GetScriptObject(), object.Get());
  parent->AddChild(sprite);
  EXPECT_TRUE(binding->IsHeldStrongly());
}

TEST_F(BindingsTest, AbsolutePathsNameEveryLevelBelowTheStage) {
  SpriteObject* kid = NewSprite(kPlain, mpClip);
  SpriteObject* leaf = NewSprite(kPlain, kid);
  ScriptStringManager* strings = mpRoot->GetStringManager();
  kid->SetName(ScriptString(strings, "kid"));
  leaf->SetName(ScriptString(strings, "leaf"));
  String path;
  // The root clip appears as "root1" and the stage adds no name of its own. A sprite that is on no
  // display list gives an empty path, as the last check shows.
  BindingOf(leaf)->GetAbsolutePath(&path);
  EXPECT_STREQ(path.ToCStr(), ".root1.kid.leaf");
  String none;
  BindingOf(NewSprite(kPlain))->GetAbsolutePath(&none);
  EXPECT_STREQ(none.ToCStr(), "");
}

// Walks of a deep chain

// A chain of 100,000 sprites, each the only sprite child of the one above,
// with a square at every 25,000th level and one under the innermost: each
// walk runs without one call per level (no stack overflow under the
// sanitizers) and answers what nested calls would.
TEST_F(BindingsTest, WalksOfAChainTooDeepForRecursionAnswerAsNestedCallsWould) {
  // One call per level at this depth would run out of stack, so a walk that falls back to
  // recursion crashes here instead of passing slowly.
  constexpr size_t kDepth = 100000;
  constexpr size_t kSquareEvery = 25000;
  // Built from the inside out, off the stage, so that no step walks the
  // part already built; then put on the stage once.
  std::vector<SpriteObject*> chain(kDepth);
  std::vector<Vyx::DisplayObjectBase*> squares;  // outermost first
  // The index is unsigned, so it is compared before it is decreased: the body runs for 99999 down
  // to 0 and never sees a wrapped value.
  for (size_t i = kDepth; i-- > 0;) {
    chain[i] = NewSprite(kPlain);
    ASSERT_NE(chain[i], nullptr);
    chain[i]->SetIFlags(kTabEnabledTrue);
    if (i + 1 < kDepth) BindingOf(chain[i])->AddChild(chain[i + 1]);
    // Squares go in at 99999, 75000, 50000, 25000 and 0, five in all; inserting at the front turns
    // the inside-out order round. The inner sprite is added before the square, so it stays the
    // first child, which the name tree walk follows, and the square as the later child is hit
    // first.
    if (i + 1 == kDepth || i % kSquareEvery == 0) squares.insert(squares.begin(), NewSquare(chain[i], 0, 0));
  }
  ScriptStringManager* strings = mpRoot->GetStringManager();
  chain[0]->SetName(ScriptString(strings, "top"));
  chain[kDepth - 1]->SetName(ScriptString(strings, "bottom"));
  BindingOf(mpClip)->AddChild(chain[0]);
  SpriteObject* bottom = chain[kDepth - 1];

  struct Walk {
    const char* Name;
    std::function<void()> Run;
  };
  // All walks share the one chain and run in this order, so a walk that changes visibility or
  // movie flags has to put them back before it ends.
  const Walk walks[] = {
      {"objects under a point: every square, the outermost first",
       [&] {
         DisplayObjectArray hits;
         EXPECT_TRUE(BindingOf(chain[0])->GetObjectsUnderPoint(&hits, Render::PointF(100, 100)));
         std::vector<Vyx::DisplayObjectBase*> got;
         for (UPInt i = 0; i < hits.GetSize(); ++i) got.push_back(hits[i].Get());
         EXPECT_EQ(got, squares);
       }},
      {"tab list: every sprite below the top, outermost first",
       [&] {
         TabbableList list;
         BindingOf(chain[0])->CollectTabbable(&list);
         ASSERT_EQ(list.Objects.GetSize(), kDepth - 1);
         size_t wrong = 0;
         // Counts the mismatches and checks the sum once, so that a wrong order gives one failure
         // and not up to 100,000 messages. The top is not in its own list, hence the shift by one.
         for (size_t i = 1; i < kDepth; ++i) wrong += list.Objects[i - 1].Get() != chain[i];
         EXPECT_EQ(wrong, 0u);
       }},
      {"name tree: one node per level, freed without recursion",
       [&] {
         Heap* heap = mpMovie->GetHeap();
         // The node passed in stands for the top sprite itself. The tree is released when this
         // function ends, so freeing a chain of 100,000 nodes is part of the check.
         Ptr<Vyx::NameTreeNode> tree = Ptr<Vyx::NameTreeNode>::Adopt(new (heap) Vyx::NameTreeNode(String("t")));
         ASSERT_TRUE(chain[0]->BuildNameTree(tree.Get(), heap));
         // The first child of each level's node is the next level's, the
         // innermost's first child its square.
         size_t levels = 0;
         const Vyx::NameTreeNode* above = nullptr;
         // The loop ends at the innermost square, the first node without children, so the last
         // node counted is the innermost sprite. That gives one count per sprite.
         for (const Vyx::NameTreeNode* n = tree.Get(); n->Children.GetSize(); n = n->Children[0]) {
           ++levels;
           above = n;
         }
         EXPECT_EQ(levels, kDepth);
         ASSERT_NE(above, nullptr);
         EXPECT_STREQ(above->Name.ToCStr(), "bottom");
       }},
      {"absolute path: the root clip, then one name per level",
       [&] {
         String path;
         BindingOf(bottom)->GetAbsolutePath(&path);
         const std::string text = path.ToCStr();
         EXPECT_EQ(text.substr(0, 11), ".root1.top.");
         EXPECT_EQ(text.substr(text.size() - 7), ".bottom");
         // One dot before the root clip's name and one before each of the 100,000 levels, 100,001
         // in all. This also shows that the levels without a name set here are not skipped.
         EXPECT_EQ(std::count(text.begin(), text.end(), '.'), std::ptrdiff_t(kDepth + 1));
       }},
      {"invisible advance: hiding the top stops every level, showing it again frees them",
       [&] {
         // The flag must be on before the top is hidden, since the change of visibility is what
         // marks the levels below. The innermost and the middle level are checked as samples.
         mpMovie->SetFlags(Vyx::MovieImpl::kFlag_NoInvisibleAdvance);
         chain[0]->SetVisible(false);
         EXPECT_TRUE(bottom->HasIFlags(Vyx::kIOFlag_NoAdvanceLocal));
         EXPECT_TRUE(chain[kDepth / 2]->HasIFlags(Vyx::kIOFlag_NoAdvanceLocal));
         chain[0]->SetVisible(true);
         EXPECT_FALSE(bottom->HasIFlags(Vyx::kIOFlag_NoAdvanceLocal));
         EXPECT_FALSE(chain[kDepth / 2]->HasIFlags(Vyx::kIOFlag_NoAdvanceLocal));
         mpMovie->ClearFlags(Vyx::MovieImpl::kFlag_NoInvisibleAdvance);
       }},
      {"key event: passes every level and is handled by none",
       [&] {
         UInt32 keyState = 0;
         EXPECT_FALSE(chain[0]->PropagateKeyEvent(Vyx::CoreEvent(Vyx::kEvent_KeyDown, 0), &keyState));
         EXPECT_EQ(keyState, 0u);
       }},
      {"focus group: the innermost takes the top's mask, and so does every level between",
       [&] {
         ASSERT_EQ(bottom->GetOwnFocusGroupMask(), 0);
         // The qualified name calls the InteractiveObject version directly, past any override in
         // the sprite's own class.
         chain[0]->Vyx::InteractiveObject::SetFocusGroupMask(0x4);
         EXPECT_EQ(bottom->GetFocusGroupMask(), 0x4);
         EXPECT_EQ(chain[kDepth / 2]->GetOwnFocusGroupMask(), 0x4);
       }},
      {"contains: the top holds the innermost, the innermost not the top",
       [&] {
         // The last entry is the square inside the innermost sprite, because the list runs from
         // the outermost inwards.
         EXPECT_TRUE(chain[0]->Contains(squares.back()));
         EXPECT_FALSE(bottom->Contains(chain[0]));
       }},
      {"font manager and 3D viewing values: the innermost asks up the whole chain",
       [&] {
         // Nothing in the chain sets these values, so the innermost sprite has to give the same
         // answers as the root clip above it. For the two matrices only the returned results are
         // compared.
         EXPECT_EQ(bottom->GetFontManager(), mpClip->GetFontManager());
         Render::ProjectionMatrix projection;
         Render::AffineMatrix3D view;
         EXPECT_EQ(bottom->GetProjectionMatrix3D(&projection, true), mpClip->GetProjectionMatrix3D(&projection, true));
         EXPECT_EQ(bottom->GetViewMatrix3D(&view, true), mpClip->GetViewMatrix3D(&view, true));
       }},
  };
  for (const Walk& walk : walks) {
    SCOPED_TRACE(walk.Name);
    // An ASSERT that fails inside a walk returns only from that function, so the remaining walks
    // still run, and the trace names the one that failed.
    walk.Run();
  }
}

// Where order matters on a small branching tree: the objects under a
// point come last child first and deepest first within a child, as the
// nested walk inserted each at the front.
TEST_F(BindingsTest, ObjectsUnderAPointOfABranchingTreeComeInTheNestedOrder) {
  using List = std::vector<Vyx::DisplayObjectBase*>;
  SpriteObject* box = NewSprite(kPlain, mpClip);
  SpriteObject* left = NewSprite(kPlain, box);
  Vyx::DisplayObject* a1 = NewSquare(left, 0, 0);
  SpriteObject* deep = NewSprite(kPlain, left);
  Vyx::DisplayObject* a2 = NewSquare(deep, 0, 0);
  Vyx::DisplayObject* a3 = NewSquare(left, 0, 0);
  Vyx::DisplayObject* b = NewSquare(box, 0, 0);
  SpriteObject* right = NewSprite(kPlain, box);
  Vyx::DisplayObject* c1 = NewSquare(right, 0, 0);
  // The box holds left, b and right in that order. From the last child back this gives c1, then b,
  // then the content of left, again from the back: a3, the a2 inside deep, and a1. Hiding deep
  // takes out a2 and leaves the rest in order.
  EXPECT_EQ(Under(box, 100, 100), (List{c1, b, a3, a2, a1}));
  deep->SetVisible(false);
  EXPECT_EQ(Under(box, 100, 100), (List{c1, b, a3, a1}));
  // What was in the array before stays after the new hits.
  DisplayObjectArray hits;
  // The box stands in for an earlier result. The new hit c1 goes in front of it, so the array is
  // added to and not cleared.
  ASSERT_TRUE(hits.PushBack(Ptr<Vyx::DisplayObjectBase>(box)));
  ASSERT_TRUE(BindingOf(right)->GetObjectsUnderPoint(&hits, Render::PointF(100, 100)));
  ASSERT_EQ(hits.GetSize(), 2u);
  EXPECT_EQ(hits[0].Get(), c1);
  EXPECT_EQ(hits[1].Get(), box);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
