// Pointer input injected into a movie with an ActionScript 3 root: which
// object hears which mouse event, in which order, as the pointer moves,
// presses and releases over a parent, its child and a sibling; double
// clicks by time and place; the focus-change event that can keep the
// focus where it is; orientation, life-cycle and cursor changes at the
// stage and the host; touch points and their TouchEvents.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "as3/lib/flash_display/DisplayObjectClass.h"
#include "as3/lib/flash_events/Event.h"
#include "as3/lib/flash_events/EventDispatcher.h"
#include "as3/root/LibraryServices.h"
#include "as3/root/MouseCursorNames.h"
#include "movie/display/MovieEvent.h"
#include "tests/as3/root/ScriptRootFixture.h"
#include "tests/movie/display/MovieFixtures.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

Event* EventOf(const Value& v) { return NativeInstanceOf<Event>(v, &kEventClassRecord); }

// "listener type" for an event at its target; the event object changes
// as it travels, so the phase is read now.
void RecordAtTarget(const NativeMethodRecord* record, VirtualMachine*, Value*, Value*, UInt32 argc, Value* argv) {
  // The count is tested before argv[0] is read, so a call without arguments records nothing.
  Event* event = argc ? EventOf(argv[0]) : nullptr;
  // Without this check a bubbling event such as mouseOver at the child would be recorded a second
  // time under the parent's name.
  if (event && event->GetPhase() == Event::kPhase_AtTarget)
    Trail().Calls.push_back(std::string(record->Name) + " " + event->GetType().ToCStr());
}

const UInt32 kAnyCount = PackMethod(0, kMember_Method, 0, kMethod_AnyCount);
// These names become the first word of each line that Heard() returns. SetUp has to pair each
// record with the sprite of that name, or the expected lists lose their meaning.
const NativeMethodRecord kParentHeard = {RecordAtTarget, nullptr, "parent", nullptr, kAnyCount};
const NativeMethodRecord kChildHeard = {RecordAtTarget, nullptr, "child", nullptr, kAnyCount};
const NativeMethodRecord kOtherHeard = {RecordAtTarget, nullptr, "other", nullptr, kAnyCount};

// "listener type" for an event in its capture phase.
void RecordCapture(const NativeMethodRecord* record, VirtualMachine*, Value*, Value*, UInt32 argc, Value* argv) {
  Event* event = argc ? EventOf(argv[0]) : nullptr;
  if (event && event->GetPhase() == Event::kPhase_Capturing)
    Trail().Calls.push_back(std::string(record->Name) + " " + event->GetType().ToCStr());
}
const NativeMethodRecord kRootCaptured = {RecordCapture, nullptr, "rootCapture", nullptr, kAnyCount};
const NativeMethodRecord kParentCaptured = {RecordCapture, nullptr, "parentCapture", nullptr, kAnyCount};

// Records the call before it marks the event, so a test can see that the listener ran as well as
// what the mark led to.
void PreventDefault(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result,
                    UInt32 argc, Value* argv) {
  RecordCall(record, vm, thisValue, result, argc, argv);
  if (Event* event = argc ? EventOf(argv[0]) : nullptr) event->SetFlag(Event::kFlag_DefaultPrevented, true);
}
const NativeMethodRecord kPreventFocusChange = {PreventDefault, nullptr, "prevent", nullptr, kAnyCount};

// mouseMove is left out, so a move that changes no object leaves the trail empty.
const char* const kMouseTypes[] = {"rollOver", "rollOut",   "mouseOver", "mouseOut",
                                   "mouseDown", "mouseUp", "click",     "doubleClick"};

// Drives a movie as a host does: an input event is handed in, and the advance after it lets the
// listeners run. The sprites carry filled squares so that the pointer can hit them, and each
// sprite records the events for which it is the target.
class PointerInputTest : public ScriptRootFixture {
 protected:
  void SetUp() override {
    ScriptRootFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PlayRootMovie());
    mpMovie->Advance(0.0f, 0, false);
    CountedValue root = ObjectValue(GetBoundScriptObject(RootClip()));
    // root > parent (0..100 px) > child (0..40 px); other at 200..240 px.
    mParent = Square(root, 0, 100);
    // The child's square lies inside the parent's, so (10, 10) hits the child while (60, 60) hits
    // only the parent.
    mChild = Square(mParent, 0, 40);
    mOther = Square(root, 200, 40);
    // All the types are heard on all three sprites, so an event that goes to the wrong object
    // appears as an extra line and is not missed.
    for (const char* type : kMouseTypes) {
      Listen(mParent, type, &kParentHeard);
      Listen(mChild, type, &kChildHeard);
      Listen(mOther, type, &kOtherHeard);
    }
    Trail() = ListenerTrail();
  }
  void TearDown() override {
    mParent = mChild = mOther = CountedValue();
    // The trail holds counted event objects, so it is emptied along with the sprites before the
    // base tears down.
    Trail() = ListenerTrail();
    ScriptRootFixture::TearDown();
  }

  // The position goes into the drawing and is used for both axes, while the sprite itself stays at
  // its parent's origin. The numbers are therefore stage pixels at every depth: mOther covers 200
  // to 240 across and down.
  CountedValue Square(const Value& parent, double at, double size) {
    CountedValue sprite = New("flash.display.Sprite");
    CountedValue graphics = Read(sprite, "graphics");
    Call(graphics, "beginFill", {Number(0xff0000)});
    Call(graphics, "drawRect", {Number(at), Number(at), Number(size), Number(size)});
    Call(parent, "addChild", {sprite});
    return sprite;
  }
  static CountedValue Number(double d) {
    CountedValue v;
    v.SetNumber(d);
    return v;
  }
  void Listen(const Value& on, const char* type, const NativeMethodRecord* record) {
    Call(on, "addEventListener", {StringValue(type), Listener(record)});
  }
  // One input record and the advance that processes it.
  void Mouse(UInt32 type, float x, float y) {
    mpMovie->HandleEvent(Vyx::MouseEvent(type, x, y));
    mpMovie->Advance(0.0f, 0, false);
  }
  // Press and release each get an advance of their own, so they are processed one after the other.
  void Click(float x, float y) {
    Mouse(Vyx::MovieEvent::kMouseDown, x, y);
    Mouse(Vyx::MovieEvent::kMouseUp, x, y);
  }
  // What the listeners heard at the targets since the last call.
  std::vector<std::string> Heard() {
    std::vector<std::string> out = Trail().Calls;
    // The reset drops the kept events as well as the lines, so a test that wants Trail().Events
    // must read them first. Some tests call this only to throw away what was heard so far.
    Trail() = ListenerTrail();
    return out;
  }

  // The clock stands still until a test adds microseconds to Now, which makes the gaps between
  // clicks and touches exact.
  Ambrel::Vyx::Test::ManualTicks mTicks;
  CountedValue mParent, mChild, mOther;
};

using Lines = std::vector<std::string>;

// On the way out the roll events run from the innermost object up and the mouseOut comes after
// them. On the way in they run from the outermost new object down, followed by the mouseOver. The
// mouseOut and mouseOver go only to the innermost object, while an ancestor common to both ends
// gets no roll event at all.
TEST_F(PointerInputTest, EachMoveSendsTheRollAndOverEventsOfThePartOfTheChainThatChanged) {
  struct Step {
    float X, Y;
    Lines Expected;
  };
  // Each step starts where the one before left the pointer, so the order of the rows is part of
  // the test.
  const Step steps[] = {
      {10, 10, {"parent rollOver", "child rollOver", "child mouseOver"}},
      // Child to parent: only the child rolls out; no rollOver for the parent.
      {60, 60, {"child rollOut", "child mouseOut", "parent mouseOver"}},
      {20, 20, {"parent mouseOut", "child rollOver", "child mouseOver"}},
      // Child to a sibling of the parent: the whole chain changes.
      {210, 210, {"child rollOut", "parent rollOut", "child mouseOut", "other rollOver", "other mouseOver"}},
      // Off every object: the stage is under the pointer.
      {400, 300, {"other rollOut", "other mouseOut"}},
      {400, 310, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "to " << s.X << "," << s.Y);
    Mouse(Vyx::MovieEvent::kMouseMove, s.X, s.Y);
    EXPECT_EQ(Heard(), s.Expected);
  }
}

// The roll events of one move go down (rollOver) or up (rollOut) the
// chain, each reaching the capture listeners of its own ancestors.
TEST_F(PointerInputTest, EachRollEventReachesTheCaptureListenersOfItsOwnAncestors) {
  CountedValue root = ObjectValue(GetBoundScriptObject(RootClip()));
  CountedValue capture;
  capture.SetBool(true);
  for (const char* type : {"rollOver", "rollOut"}) {
    Call(root, "addEventListener", {StringValue(type), Listener(&kRootCaptured), capture});
    Call(mParent, "addEventListener", {StringValue(type), Listener(&kParentCaptured), capture});
  }
  struct Step {
    float X, Y;
    Lines Expected;
  };
  // The first move sends two rollOver events. The parent's passes only the root, the child's
  // passes the root and then the parent, so "rootCapture rollOver" appears twice and
  // "parentCapture rollOver" once. mouseOver has no capture listener here and shows only its
  // target line.
  const Step steps[] = {
      {10, 10,
       {"rootCapture rollOver", "parent rollOver", "rootCapture rollOver", "parentCapture rollOver", "child rollOver",
        "child mouseOver"}},
      {210, 210,
       {"rootCapture rollOut", "parentCapture rollOut", "child rollOut", "rootCapture rollOut", "parent rollOut",
        "child mouseOut", "rootCapture rollOver", "other rollOver", "other mouseOver"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "to " << s.X << "," << s.Y);
    Mouse(Vyx::MovieEvent::kMouseMove, s.X, s.Y);
    EXPECT_EQ(Heard(), s.Expected);
  }
}

// Keeps an event at its target.
void KeepAtTarget(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32 argc, Value* argv) {
  Event* event = argc ? EventOf(argv[0]) : nullptr;
  // The counted copy keeps the event alive after the listener returns, so its fields can be read
  // once the move is done. The phase check stops a bubbling mouseOver from being kept again at the
  // parent.
  if (event && event->GetPhase() == Event::kPhase_AtTarget) Trail().Events.push_back(CountedValue(argv[0]));
}
const NativeMethodRecord kKeptAtTarget = {KeepAtTarget, nullptr, "kept", nullptr, kAnyCount};

TEST_F(PointerInputTest, RollAndOverEventsNameTheObjectOnTheOtherSideOfTheChange) {
  for (const Value* sprite : {&mParent, &mChild, &mOther})
    for (const char* type : {"rollOver", "rollOut", "mouseOver", "mouseOut"}) Listen(*sprite, type, &kKeptAtTarget);
  Heard();
  struct Step {
    float X, Y;
    Lines Expected;  // "target type related"
  };
  // An out event names the object the pointer goes to, an over event the one it comes from. From
  // child to parent, the child's rollOut names the parent and the parent's mouseOver names the
  // child. In the first row the pointer comes from no sprite, so the related object is null.
  const Step steps[] = {
      {10, 10, {"parent rollOver null", "child rollOver null", "child mouseOver null"}},
      {60, 60, {"child rollOut parent", "child mouseOut parent", "parent mouseOver child"}},
      {210, 210, {"parent rollOut other", "parent mouseOut other", "other rollOver parent", "other mouseOver parent"}},
      // Off every object: the stage is no related object.
      {400, 300, {"other rollOut null", "other mouseOut null"}},
  };
  // Compares by identity. An object that is none of the three sprites gives "another", so a root
  // or stage in that place cannot pass for null.
  auto nameOf = [this](ScriptObject* o) -> std::string {
    if (!o) return "null";
    if (o == GetScriptObject(mParent)) return "parent";
    if (o == GetScriptObject(mChild)) return "child";
    if (o == GetScriptObject(mOther)) return "other";
    return "another";
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "to " << s.X << "," << s.Y);
    Trail() = ListenerTrail();
    Mouse(Vyx::MovieEvent::kMouseMove, s.X, s.Y);
    Lines heard;
    // Events are listed in the order they arrived, which makes the order of the roll and over
    // types part of the comparison.
    for (const CountedValue& e : Trail().Events)
      heard.push_back(nameOf(GetScriptObject(Read(e, "target"))) + " " + EventOf(e)->GetType().ToCStr() + " " +
                      nameOf(GetScriptObject(Read(e, "relatedObject"))));
    EXPECT_EQ(heard, s.Expected);
  }
}

// Runs sProbe once, from a listener.
std::function<void()> sProbe;
void RunProbe(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*) {
  std::function<void()> probe;
  // The swap empties sProbe before the probe runs. Events sent from inside it cannot start it
  // again, and the static is not left holding a function whose captured locals are gone.
  probe.swap(sProbe);
  if (probe) probe();
}
const NativeMethodRecord kProbe = {RunProbe, nullptr, "probe", nullptr, kAnyCount};

TEST_F(PointerInputTest, AMouseOutRelatedToItsOwnTargetNamesNoObject) {
  // Puts the pointer on the child, so that the next move to (60, 60) makes its rollOut with the
  // parent as the object entered.
  Mouse(Vyx::MovieEvent::kMouseMove, 10, 10);
  // While the child's rollOut runs on the way to the parent, the parent is
  // the related object of the pointer's change.
  struct Case {
    const char* Name;
    const CountedValue* Target;
    UInt32 Id;
    const CountedValue* Related;
  };
  // The parent is the related object throughout. Only a mouseOut sent to the parent itself reads
  // null; a mouseOut at another sprite still names the parent, and so does a mouseOver even at the
  // parent.
  const Case cases[] = {
      {"mouseOut at the related object", &mParent, kCoreEvent_MouseOut, nullptr},
      {"mouseOut elsewhere", &mOther, kCoreEvent_MouseOut, &mParent},
      {"mouseOver at the related object", &mParent, kCoreEvent_MouseOver, &mParent},
  };
  for (const Value* sprite : {&mParent, &mOther})
    for (const char* type : {"mouseOver", "mouseOut"}) Listen(*sprite, type, &kKeptAtTarget);
  Listen(mChild, "rollOut", &kProbe);
  std::vector<CountedValue> heard;
  // Runs in the middle of the move, because the related object comes from the change that is being
  // dispatched. After the move there would be no such change to read.
  sProbe = [&] {
    for (const Case& c : cases) {
      // Cleared for each case, so the last kept event is that of the case. One that nobody heard
      // adds an empty value, which keeps heard in step with cases.
      Trail() = ListenerTrail();
      EventDispatcher* dispatcher = AsEventDispatcher(*c.Target);
      // A failed assert leaves only the lambda. The entries after it are then missing, and the
      // size check after the move reports that.
      ASSERT_NE(dispatcher, nullptr);
      dispatcher->OnCoreEvent(Vyx::CoreEvent(c.Id, 0), DisplayObject::FromValue(*c.Target)->GetDisplayObject());
      heard.push_back(Trail().Events.empty() ? CountedValue() : Trail().Events.back());
    }
  };
  Mouse(Vyx::MovieEvent::kMouseMove, 60, 60);
  ASSERT_EQ(heard.size(), sizeof(cases) / sizeof(cases[0])) << "the probe did not run";
  for (size_t i = 0; i < heard.size(); ++i) {
    ASSERT_NE(EventOf(heard[i]), nullptr) << cases[i].Name;
    EXPECT_EQ(GetScriptObject(Read(heard[i], "relatedObject")),
              cases[i].Related ? GetScriptObject(*cases[i].Related) : nullptr)
        << cases[i].Name;
  }
}

TEST_F(PointerInputTest, PressesAndReleasesReachTheObjectsUnderThePointer) {
  struct Case {
    const char* Name;
    float DownX, DownY, UpX, UpY;
    Lines Expected;
  };
  const Case cases[] = {
      {"same object", 10, 10, 10, 10, {"child mouseDown", "child mouseUp", "child click"}},
      // The press's object is not under the release: no click.
      {"child to other", 10, 10, 210, 210, {"child mouseDown", "other mouseUp"}},
      {"parent only", 60, 60, 60, 60, {"parent mouseDown", "parent mouseUp", "parent click"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Brings the pointer to the press's place first and drops the roll and over lines this causes.
    Mouse(Vyx::MovieEvent::kMouseMove, c.DownX, c.DownY);
    Heard();
    Mouse(Vyx::MovieEvent::kMouseDown, c.DownX, c.DownY);
    // For a case that ends where it began this move changes no object. For "child to other" it
    // takes the pointer to the other square while the button is down.
    Mouse(Vyx::MovieEvent::kMouseMove, c.UpX, c.UpY);
    Mouse(Vyx::MovieEvent::kMouseUp, c.UpX, c.UpY);
    Lines heard;
    // The move with the button down adds roll, over and out lines that another test covers. They
    // are found by "Over" and "Out", which occur in none of the press, release and click types.
    for (const std::string& line : Heard())
      if (line.find("Over") == std::string::npos && line.find("Out") == std::string::npos) heard.push_back(line);
    EXPECT_EQ(heard, c.Expected);
    // Clicks of the next case do not pair with this one.
    mTicks.Now += 1000000;
  }
}

TEST_F(PointerInputTest, TwoClicksCloseInTimeAndPlaceGiveADoubleClickWhenEnabled) {
  struct Case {
    const char* Name;
    bool Enabled;
    UInt64 GapMicros;
    float SecondX;
    Lines Second;
  };
  // A gap of 100 ms pairs the clicks and one of 400 ms does not. A second click two pixels away no
  // longer pairs either. Where double clicks are not enabled the second click is still heard, as
  // an ordinary click.
  const Case cases[] = {
      {"enabled", true, 100000, 10, {"child mouseDown", "child mouseUp", "child doubleClick"}},
      {"disabled", false, 100000, 10, {"child mouseDown", "child mouseUp", "child click"}},
      {"too late", true, 400000, 10, {"child mouseDown", "child mouseUp", "child click"}},
      {"another pixel", true, 100000, 12, {"child mouseDown", "child mouseUp", "child click"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    CountedValue enabled;
    enabled.SetBool(c.Enabled);
    Write(mChild, "doubleClickEnabled", enabled);
    Mouse(Vyx::MovieEvent::kMouseMove, 10, 10);
    Click(10, 10);
    // Drops the lines of the first click, so that the comparison covers the second one alone.
    Heard();
    // Time passes only between the two clicks; a press and its release share one instant.
    mTicks.Now += c.GapMicros;
    Mouse(Vyx::MovieEvent::kMouseMove, c.SecondX, 10);
    Click(c.SecondX, 10);
    EXPECT_EQ(Heard(), c.Second);
    // The third click is tried only after a pair. In the other enabled cases the second click is
    // itself the first of a new run, so a third could pair with it and not come as a plain click.
    if (c.Enabled && c.Second.back() == "child doubleClick") {
      // A third click right after starts over.
      Click(c.SecondX, 10);
      EXPECT_EQ(Heard(), Lines({"child mouseDown", "child mouseUp", "child click"}));
    }
    mTicks.Now += 1000000;
  }
}

TEST_F(PointerInputTest, PressesTheHostCountsPairByTheirCountAlone) {
  CountedValue enabled;
  enabled.SetBool(true);
  Write(mChild, "doubleClickEnabled", enabled);
  Mouse(Vyx::MovieEvent::kMouseMove, 10, 10);
  Heard();
  struct Press {
    UInt32 Clicks;  // the host's count
    UInt64 GapMicros;
    const char* Heard;
  };
  // With a host count an even number gives a double click and an odd one a click: 1, 1, 2, 3, 4
  // give click, click, doubleClick, click, doubleClick. The second row falls on the same instant
  // and place as the first and would pair by those alone, and the last comes two seconds late.
  const Press presses[] = {
      {1, 0, "child click"},
      // Close in time and place, but the host counts a new run.
      {1, 0, "child click"},
      {2, 0, "child doubleClick"},
      {3, 0, "child click"},
      // The host's double click stands however long it took.
      {4, 2000000, "child doubleClick"},
  };
  for (const Press& p : presses) {
    mTicks.Now += p.GapMicros;
    // The last argument is the host's count. Presses sent through Mouse() leave it at its default,
    // and the movie then pairs them by time and place.
    mpMovie->HandleEvent(Vyx::MouseEvent(Vyx::MovieEvent::kMouseDown, 10, 10, 0, 0, 0.0f, p.Clicks));
    mpMovie->Advance(0.0f, 0, false);
    Mouse(Vyx::MovieEvent::kMouseUp, 10, 10);
    EXPECT_EQ(Heard(), Lines({"child mouseDown", "child mouseUp", p.Heard})) << p.Clicks;
  }
}

TEST_F(PointerInputTest, APreventedMouseFocusChangeKeepsTheFocus) {
  // Both squares get button mode before the first click, and the assert below confirms that this
  // click gave the child the focus.
  for (const Value* sprite : {&mChild, &mOther}) {
    CountedValue on;
    on.SetBool(true);
    Write(*sprite, "buttonMode", on);
  }
  Click(10, 10);
  Vyx::InteractiveObject* child = static_cast<Vyx::InteractiveObject*>(
      DisplayObject::FromValue(mChild)->GetDisplayObject());
  ASSERT_EQ(mpMovie->GetFocusedObject(0), child);
  // Added only after the first click; before it, there was no change of focus to hold back.
  Call(mChild, "addEventListener", {StringValue("mouseFocusChange"), Listener(&kPreventFocusChange)});
  Trail() = ListenerTrail();
  Click(210, 210);
  EXPECT_EQ(mpMovie->GetFocusedObject(0), child);
  ASSERT_FALSE(Trail().Calls.empty());
  // Only the first call is looked at, so further calls of the same listener do not matter.
  EXPECT_EQ(Trail().Calls[0], "prevent");
  Event* event = EventOf(Trail().Events[0]);
  ASSERT_NE(event, nullptr);
  EXPECT_TRUE(event->HasFlag(Event::kFlag_Cancelable));
  // The event is sent to the object that has the focus and names the one that would get it.
  EXPECT_EQ(GetScriptObject(Read(Trail().Events[0], "relatedObject")), GetScriptObject(mOther));
}

TEST(TouchEventChoice, ATouchPointsChangeNamesItsEvent) {
  struct Case {
    bool Touching, Before, Moved;
    UInt32 Expected;
  };
  // A change in touching decides first, and the movement is then ignored. Only when the state
  // before equals the state now does movement count, so even a point that does not touch gives the
  // move event when it moves. Zero means that no event is sent.
  const Case cases[] = {
      {true, false, false, 0x1000017}, {true, false, true, 0x1000017},  // touchBegin
      {true, true, true, 0x1000019},   {true, true, false, 0},          // touchMove only when moved
      {false, true, false, 0x1000018}, {false, true, true, 0x1000018},  // touchEnd
      {false, false, true, 0x1000019}, {false, false, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseTouchEvent(c.Touching, c.Before, c.Moved), c.Expected)
        << c.Touching << c.Before << c.Moved;
}

// Touch points

const char* const kTouchTypes[] = {"touchBegin", "touchEnd",  "touchMove",     "touchTap",
                                   "touchOver",  "touchOut", "touchRollOver", "touchRollOut"};

// "parent bubble type" for an event that bubbles up to the parent.
void RecordBubbling(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32 argc, Value* argv) {
  Event* event = argc ? EventOf(argv[0]) : nullptr;
  if (event && event->GetPhase() == Event::kPhase_Bubbling)
    Trail().Calls.push_back(std::string("parent bubble ") + event->GetType().ToCStr());
}
const NativeMethodRecord kParentBubbleHeard = {RecordBubbling, nullptr, "parentBubble", nullptr, kAnyCount};

// Adds touch points to the pointer's sprites. The mouse listeners of the base stay in place, so a
// mouse event caused by a touch would also show up in the lists and fail the comparison.
class TouchInputTest : public PointerInputTest {
 protected:
  void SetUp() override {
    PointerInputTest::SetUp();
    if (HasFatalFailure()) return;
    Ptr<Vyx::State> multitouch = Ptr<Vyx::State>::Adopt(new Multitouch);
    // The interface is installed before the mode is chosen, and the assert below confirms that the
    // movie took the mode over.
    mpMovie->SetState(Vyx::kStateId_MultitouchInterface, multitouch.Get());
    mpMovie->SetMultitouchInputMode(kTouchPointMode);
    ASSERT_EQ(mpMovie->GetMultitouchInputMode(), kTouchPointMode);
    for (const char* type : kTouchTypes) {
      Listen(mParent, type, &kParentHeard);
      Listen(mChild, type, &kChildHeard);
      Listen(mOther, type, &kOtherHeard);
    }
    Trail() = ListenerTrail();
  }
  // Each touch made here is the same point, id 7, and is marked as the primary one.
  void Touch(UInt32 type, float x, float y) {
    mpMovie->HandleEvent(Vyx::TouchEvent(type, 7, x, y, true));
    mpMovie->Advance(0.0f, 0, false);
  }

  static constexpr UInt32 kTouchPointMode = 1;
  // Accepts any mode it is given, so which events are sent depends on the mode the movie holds. It
  // reports no gestures of its own.
  class Multitouch : public Vyx::MultitouchState {
   public:
    UInt32 GetSupportedGestures() const override { return 0; }
    UInt32 GetMaxTouchPoints() const override { return 5; }
    bool SetMultitouchInputMode(UInt32) override { return true; }
  };
};

TEST_F(TouchInputTest, ATouchGivesBeginThenEndAndTapOnTheObjectWhereItEnds) {
  struct Case {
    const char* Name;
    float BeginX, BeginY, EndX, EndY;
    Lines Expected;
  };
  // End and tap go to the object under the point when it lifts, so a touch that goes from the
  // child to the other square still gives a tap there, where a mouse would give no click. Lifting
  // also rolls the point out of its whole chain before the touchEnd. On a move, the roll and over
  // events come before the touchMove.
  const Case cases[] = {
      {"same object",
       10,
       10,
       10,
       10,
       {"child touchBegin", "parent touchRollOver", "child touchRollOver", "child touchOver", "child touchRollOut",
        "parent touchRollOut", "child touchOut", "child touchEnd", "child touchTap"}},
      // The point moves to the other square and lifts there.
      {"child to other",
       10,
       10,
       210,
       210,
       {"child touchBegin", "parent touchRollOver", "child touchRollOver", "child touchOver", "child touchRollOut",
        "parent touchRollOut", "child touchOut", "other touchRollOver", "other touchOver", "other touchMove",
        "other touchRollOut", "other touchOut", "other touchEnd", "other touchTap"}},
      // From the child up to its parent: only the child rolls out.
      {"child to parent",
       10,
       10,
       60,
       60,
       {"child touchBegin", "parent touchRollOver", "child touchRollOver", "child touchOver", "child touchRollOut",
        "child touchOut", "parent touchOver", "parent touchMove", "parent touchRollOut", "parent touchOut",
        "parent touchEnd", "parent touchTap"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Touch(Vyx::MovieEvent::kTouchBegin, c.BeginX, c.BeginY);
    // A touch that lifts where it began gets no move, as the first case expects no touchMove.
    if (c.EndX != c.BeginX || c.EndY != c.BeginY) Touch(Vyx::MovieEvent::kTouchMove, c.EndX, c.EndY);
    Touch(Vyx::MovieEvent::kTouchEnd, c.EndX, c.EndY);
    EXPECT_EQ(Heard(), c.Expected);
  }
}

TEST_F(TouchInputTest, TouchEventsBubbleToTheAncestorsAndStayOffWithoutTouchPointMode) {
  // This comes on top of kParentHeard, which records the parent only as a target and so misses a
  // tap that bubbles up from the child.
  Listen(mParent, "touchTap", &kParentBubbleHeard);
  Touch(Vyx::MovieEvent::kTouchBegin, 10, 10);
  Touch(Vyx::MovieEvent::kTouchEnd, 10, 10);
  const std::vector<std::string> all = Trail().Calls;
  ASSERT_EQ(std::count(all.begin(), all.end(), "parent bubble touchTap"), 1);
  Trail() = ListenerTrail();
  // Gestures only: the touch point's own events are not sent.
  mpMovie->SetMultitouchInputMode(2);
  // The same touch again with all listeners still in place, so the empty list is due to the mode
  // alone.
  Touch(Vyx::MovieEvent::kTouchBegin, 10, 10);
  Touch(Vyx::MovieEvent::kTouchEnd, 10, 10);
  EXPECT_EQ(Heard(), Lines());
}

// The player library, recording the gesture records it is handed.
class GestureRecordingServices final : public LibraryServices {
 public:
  // The record is a copy, so it can be read after the dispatch that delivered it has ended.
  struct Heard {
    ScriptObject* Dispatcher;
    GestureCoreEvent Record;
  };
  // Mutable because the entries are added in DispatchCoreEvent, which is const.
  mutable std::vector<Heard> Gestures;

  // Each of these methods passes its call on to the player's own services and returns their
  // answer, so the movie behaves as it does without the recorder.
  const CoreLibrary* GetCoreLibrary() const override { return mpBase->GetCoreLibrary(); }
  bool SetLoaderInfoContent(ScriptObject* loaderInfo, ScriptObject* content) const override {
    return mpBase->SetLoaderInfoContent(loaderInfo, content);
  }
  bool IsEventDispatcher(ScriptObject* object) const override { return mpBase->IsEventDispatcher(object); }
  // Ids from GestureBegin to GestureAll, both included, are copied first. The event is then
  // dispatched as usual, so recording takes nothing away from the listeners.
  bool DispatchCoreEvent(ScriptObject* dispatcher, const Vyx::CoreEvent& event,
                         Vyx::DisplayObjectBase* object) const override {
    // The root hands gesture ids over as gesture records.
    if (event.Id >= kCoreEvent_GestureBegin && event.Id <= kCoreEvent_GestureAll)
      Gestures.push_back({dispatcher, static_cast<const GestureCoreEvent&>(event)});
    return mpBase->DispatchCoreEvent(dispatcher, event, object);
  }
  // Events sent along a capture path are passed on without being recorded, so Gestures holds only
  // what came through DispatchCoreEvent.
  bool DispatchCoreEventAlongCapturePath(ScriptObject* dispatcher, const Vyx::CoreEvent& event,
                                         Vyx::DisplayObjectBase* object, ScriptObject* const* path, UPInt count,
                                         UInt32 stamp) const override {
    return mpBase->DispatchCoreEventAlongCapturePath(dispatcher, event, object, path, count, stamp);
  }
  bool DispatchNamedEvent(ScriptObject* dispatcher, const ScriptString& type, ScriptObject* target,
                          bool capture) const override {
    return mpBase->DispatchNamedEvent(dispatcher, type, target, capture);
  }
  bool DispatchEvent(ScriptObject* dispatcher, ScriptObject* event) const override {
    return mpBase->DispatchEvent(dispatcher, event);
  }
  bool DispatchEventAlongCapturePath(ScriptObject* dispatcher, ScriptObject* event, ScriptObject* const* path,
                                     UPInt count, UInt32 stamp) const override {
    return mpBase->DispatchEventAlongCapturePath(dispatcher, event, path, count, stamp);
  }
  ScriptString GetEventType(ScriptObject* event) const override { return mpBase->GetEventType(event); }
  ClassObject* GetEventClass(ScriptObject* dispatcher) const override { return mpBase->GetEventClass(dispatcher); }
  bool HasEventListener(ScriptObject* dispatcher, const ScriptString& type) const override {
    return mpBase->HasEventListener(dispatcher, type);
  }
  bool HasListenersForPhase(ScriptObject* dispatcher, const ScriptString& type, bool capture) const override {
    return mpBase->HasListenersForPhase(dispatcher, type, capture);
  }
  bool HasMouseOrTouchListeners(ScriptObject* dispatcher) const override {
    return mpBase->HasMouseOrTouchListeners(dispatcher);
  }
  void PurgeListeners(ScriptObject* dispatcher, bool (*fromMovie)(const Value& listener, void* context),
                      void* context) const override {
    mpBase->PurgeListeners(dispatcher, fromMovie, context);
  }
  ScriptObject* CreateEvent(VirtualMachine* vm, ClassObject* eventClass, const ScriptString& type, bool bubbles,
                            bool cancelable) const override {
    return mpBase->CreateEvent(vm, eventClass, type, bubbles, cancelable);
  }
  ScriptObject* AsEvent(const Value& v) const override { return mpBase->AsEvent(v); }
  ScriptObject* CloneEvent(ScriptObject* event, ScriptObject* target) const override {
    return mpBase->CloneEvent(event, target);
  }
  ScriptObject* AsDisplayInstance(const Value& v) const override { return mpBase->AsDisplayInstance(v); }
  void SetDisplayObject(ScriptObject* instance, Vyx::DisplayObjectBase* object) const override {
    mpBase->SetDisplayObject(instance, object);
  }
  void OnCreated(ScriptObject* instance, bool forDisplayObject) const override {
    mpBase->OnCreated(instance, forDisplayObject);
  }
  void SetLoaderInfo(ScriptObject* instance, ScriptObject* loaderInfo) const override {
    mpBase->SetLoaderInfo(instance, loaderInfo);
  }
  ScriptObject* GetLoaderInfo(ScriptObject* object) const override { return mpBase->GetLoaderInfo(object); }
  Vyx::DisplayObjectBase* PeekDisplayObject(ScriptObject* object) const override {
    return mpBase->PeekDisplayObject(object);
  }
  bool GetFrameScript(ScriptObject* sprite, UInt32 frame, CountedValue* out) const override {
    return mpBase->GetFrameScript(sprite, frame, out);
  }
  bool StartLoad(ScriptObject* loader, const char* url, ScriptLoadListener* listener) const override {
    return mpBase->StartLoad(loader, url, listener);
  }
  ScriptObject* CreateHostFunction(VirtualMachine* vm, Vyx::HostFunctionHandler* handler,
                                   void* userData) const override {
    return mpBase->CreateHostFunction(vm, handler, userData);
  }

 private:
  // Borrowed; this class never deletes it.
  const LibraryServices* mpBase = GetPlayerServices();
};

// A primary touch (id 7) and a second point (id 8) with gesture events
// on: the second point's press and tap as the root hands it over.
class PressAndTapTest : public TouchInputTest {
 protected:
  // The recorder is a member of the fixture, so its address stays valid through SetUp, the test
  // and TearDown.
  const LibraryServices* Services() override { return &mServices; }
  void SetUp() override {
    TouchInputTest::SetUp();
    if (HasFatalFailure()) return;
    // Replaces the mode the base SetUp chose. The two modes are separate bits, 1 and 2, so
    // together they are 3.
    mpMovie->SetMultitouchInputMode(kTouchPointMode | kGestureMode);
  }
  // The primary mark follows from the id: 7 is the primary point and 8 is not.
  void Point(UInt32 type, UInt32 id, float x, float y) {
    mpMovie->HandleEvent(Vyx::TouchEvent(type, id, x, y, id == kPrimary));
    mpMovie->Advance(0.0f, 0, false);
  }
  ScriptObject* At(const CountedValue& v) const { return GetScriptObject(v); }

  static constexpr UInt32 kGestureMode = 2;
  static constexpr UInt32 kPrimary = 7, kSecond = 8;
  GestureRecordingServices mServices;
};

// Kind 6 is the two-finger tap and 5 the press and tap. The record is made as soon as the second
// point begins, with both points still down.
TEST_F(PressAndTapTest, ASecondPointGivesTwoFingerTapSoonOnThePrimarysObjectElsePressAndTap) {
  struct Case {
    const char* Name;
    float MoveX, MoveY;  // where the primary point moves before the tap (0: it stays at 10,10)
    UInt64 WaitMicros;  // between the primary's begin and the second point
    float TapX, TapY;
    UInt32 Kind;
    bool OnChild;  // the record's target: the child, else the other square
    bool HasTap;
  };
  // Kind 6 needs both conditions: the second point on the primary's object and no more than 300 ms
  // after its begin. 300000 microseconds still give 6 and 301000 give 5. HasTap follows the time
  // alone: a prompt point on another object gives kind 5 without a tap position, a late one gives
  // kind 5 with it.
  const Case cases[] = {
      {"at once on the same object", 0, 0, 0, 20, 20, 6, true, false},
      {"300 ms on the same object", 0, 0, 300000, 20, 20, 6, true, false},
      {"301 ms on the same object", 0, 0, 301000, 20, 20, 5, true, true},
      {"at once on another object", 0, 0, 0, 210, 210, 5, false, false},
      // The candidate follows the primary point; the time stays its begin.
      {"primary moved to the other object", 215, 215, 0, 210, 210, 6, false, false},
      {"primary moved away, late", 215, 215, 400000, 210, 210, 5, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    mServices.Gestures.clear();
    Point(Vyx::MovieEvent::kTouchBegin, kPrimary, 10, 10);
    // Zero in the table means no move, so a move to coordinate 0 cannot be written as a case.
    const float primaryX = c.MoveX ? c.MoveX : 10, primaryY = c.MoveY ? c.MoveY : 10;
    if (c.MoveX) Point(Vyx::MovieEvent::kTouchMove, kPrimary, primaryX, primaryY);
    // The clock goes on only after the primary's begin and its move, so the wait is the whole time
    // between the two begins.
    mTicks.Now += c.WaitMicros;
    Point(Vyx::MovieEvent::kTouchBegin, kSecond, c.TapX, c.TapY);
    ASSERT_EQ(mServices.Gestures.size(), 1u);
    const GestureCoreEvent& record = mServices.Gestures[0].Record;
    // In each row this is the object under the second point: the child for (20, 20) and the other
    // square for (210, 210). The stage position checked below is the primary point's, even when
    // that is over a different object.
    EXPECT_EQ(mServices.Gestures[0].Dispatcher, At(c.OnChild ? mChild : mOther));
    EXPECT_EQ(record.Id, kCoreEvent_GestureAll);
    EXPECT_EQ(record.GestureKind, c.Kind);
    // Positions are in twips, twenty to the pixel: a primary point moved to 215 gives 4300.
    EXPECT_EQ(record.StagePosition.x, primaryX * 20);
    EXPECT_EQ(record.StagePosition.y, primaryY * 20);
    EXPECT_EQ(record.HasTap != 0, c.HasTap);
    if (c.HasTap) {
      EXPECT_EQ(record.TapPosition.x, c.TapX * 20);
      EXPECT_EQ(record.TapPosition.y, c.TapY * 20);
    }
    // Both points are lifted and a second passes, so the next row starts with no point down.
    Point(Vyx::MovieEvent::kTouchEnd, kSecond, c.TapX, c.TapY);
    Point(Vyx::MovieEvent::kTouchEnd, kPrimary, primaryX, primaryY);
    mTicks.Now += 1000000;
  }
}

TEST_F(PressAndTapTest, NoPressAndTapWithoutACandidateOrGestureModeOrFromThePrimaryPoint) {
  struct Case {
    const char* Name;
    UInt32 Mode;
    bool PrimaryDown;
    bool CandidateRemoved;
  };
  // The last row takes the child away for good, so no row that needs the child can follow it.
  const Case cases[] = {
      {"primary lifted", kTouchPointMode | kGestureMode, false, false},
      {"touch points only", kTouchPointMode, true, false},
      {"candidate gone", kTouchPointMode | kGestureMode, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    mpMovie->SetMultitouchInputMode(c.Mode);
    mServices.Gestures.clear();
    Point(Vyx::MovieEvent::kTouchBegin, kPrimary, 10, 10);
    // With the primary point up, the second one has no partner when it begins.
    if (!c.PrimaryDown) Point(Vyx::MovieEvent::kTouchEnd, kPrimary, 10, 10);
    if (c.CandidateRemoved) {
      // The sprite has to be gone while the primary point is still down. It is taken off its
      // parent, the test's own reference is emptied, and the collector runs at once, so the movie
      // finds no object left under its candidate.
      Call(mParent, "removeChild", {mChild});
      mChild = CountedValue();
      Vm()->GetCollector()->Collect(nullptr, CycleCollector::kCollectCounted);
    }
    Point(Vyx::MovieEvent::kTouchBegin, kSecond, 210, 210);
    Point(Vyx::MovieEvent::kTouchEnd, kSecond, 210, 210);
    Point(Vyx::MovieEvent::kTouchEnd, kPrimary, 10, 10);
    EXPECT_TRUE(mServices.Gestures.empty());
  }
  // The primary point's own moves never give one.
  mpMovie->SetMultitouchInputMode(kTouchPointMode | kGestureMode);
  // Begin, move and end all lie in the other square, from 200 to 240, with gesture events on again
  // and no second point.
  Point(Vyx::MovieEvent::kTouchBegin, kPrimary, 210, 210);
  Point(Vyx::MovieEvent::kTouchMove, kPrimary, 215, 215);
  Point(Vyx::MovieEvent::kTouchEnd, kPrimary, 215, 215);
  EXPECT_TRUE(mServices.Gestures.empty());
}

// Device events at the stage

const NativeMethodRecord kChangingHeard = {RecordCall, nullptr, "changing", nullptr, kAnyCount};
// Carries the same name as the plain listener, since the orientation tests tell events apart by
// type and not by listener.
const NativeMethodRecord kChangingPrevented = {PreventDefault, nullptr, "changing", nullptr, kAnyCount};
const NativeMethodRecord kChangeHeard = {RecordCall, nullptr, "change", nullptr, kAnyCount};
const NativeMethodRecord kLifecycleHeard = {RecordCall, nullptr, "lifecycle", nullptr, kAnyCount};

// Device events reach the stage's listeners within HandleEvent. Unlike the pointer tests, these
// need no advance before the trail is read.
class DeviceEventsTest : public ScriptRootFixture {
 protected:
  void SetUp() override {
    ScriptRootFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PlayRootMovie());
    mStage = ObjectValue(Stage()->GetStageBinding()->GetScriptObject());
    ASSERT_NE(GetScriptObject(mStage), nullptr);
    Trail() = ListenerTrail();
  }
  void TearDown() override {
    mStage = CountedValue();
    Trail() = ListenerTrail();
    ScriptRootFixture::TearDown();
  }
  void Listen(const char* type, const NativeMethodRecord* record) {
    Call(mStage, "addEventListener", {StringValue(type), Listener(record)});
  }
  std::string StageOrientation() {
    CountedValue v = Read(mStage, "orientation");
    ScriptString text;
    // A value that cannot be turned into text gives "?", which matches no orientation expected
    // here.
    return v.ToString(Vm(), &text) ? std::string(text.ToCStr()) : "?";
  }
  // The types of the events heard, in order.
  std::vector<std::string> HeardTypes() {
    // Reads the kept events and not the listener names, then empties the trail, so a second call
    // returns only what came after the first.
    std::vector<std::string> out;
    for (const CountedValue& v : Trail().Events) {
      Event* event = EventOf(v);
      out.push_back(event ? event->GetType().ToCStr() : "?");
    }
    Trail() = ListenerTrail();
    return out;
  }
  CountedValue mStage;
};

TEST_F(DeviceEventsTest, AnOrientationChangeAsksFirstAndAPreventedOneKeepsTheOrientation) {
  struct Case {
    UInt32 Code;
    bool Prevent;
    std::vector<std::string> Heard;
    const char* Orientation;
  };
  // The rows build on each other: the second asks for code 3 and is refused, so the stage still
  // reads "rotatedLeft" from the first. Code 9 has no orientation of its own but counts as a
  // change and reads "unknown".
  const Case cases[] = {
      {1, false, {"orientationChanging", "orientationChange"}, "rotatedLeft"},
      {3, true, {"orientationChanging"}, "rotatedLeft"},
      {9, false, {"orientationChanging", "orientationChange"}, "unknown"},
      {0, false, {"orientationChanging", "orientationChange"}, "default"},
  };
  Listen("orientationChanging", &kChangingHeard);
  Listen("orientationChange", &kChangeHeard);
  // Made once and kept, because removeEventListener finds a listener by the very function that was
  // added. In the first row the removal has nothing to take off.
  const CountedValue prevent = Listener(&kChangingPrevented);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.Code);
    Call(mStage, c.Prevent ? "addEventListener" : "removeEventListener", {StringValue("orientationChanging"), prevent});
    Trail() = ListenerTrail();
    mpMovie->HandleEvent(Vyx::OrientationEvent(c.Code));
    std::vector<std::string> heard = HeardTypes();
    // Both listeners of "orientationChanging" hear it once.
    heard.erase(std::unique(heard.begin(), heard.end()), heard.end());
    EXPECT_EQ(heard, c.Heard);
    EXPECT_EQ(StageOrientation(), c.Orientation);
  }
}

TEST_F(DeviceEventsTest, LifecycleCodesBecomeTheirEventTypes) {
  // A code without a meaning of its own, such as 7, still sends an event, with the type "unknown".
  const std::pair<UInt32, const char*> cases[] = {{0, "onPause"}, {1, "onResume"}, {7, "unknown"}};
  // All three types are heard before the first event, so a code that became the wrong type would
  // be seen.
  for (const auto& c : cases) Listen(c.second, &kLifecycleHeard);
  for (const auto& c : cases) {
    mpMovie->HandleEvent(Vyx::AppLifecycleEvent(c.first));
    EXPECT_EQ(HeardTypes(), std::vector<std::string>({c.second})) << c.first;
  }
}

TEST_F(DeviceEventsTest, StageListenersReadTheDeviceEventsFields) {
  Listen("onPause", &kLifecycleHeard);
  Listen("orientationChanging", &kChangingHeard);
  Listen("orientationChange", &kChangeHeard);
  mpMovie->HandleEvent(Vyx::AppLifecycleEvent(Vyx::AppLifecycleEvent::kPaused));
  mpMovie->HandleEvent(Vyx::OrientationEvent(2));
  std::vector<std::string> printed;
  // The events are printed after both changes are over, so the text comes from what each event
  // holds. The change event still says "default" as the orientation before it, although the stage
  // has already turned. Only the changing event is cancelable.
  for (const CountedValue& v : Trail().Events) {
    CountedValue text = Call(v, "toString");
    ScriptString s;
    printed.push_back(text.ToString(Vm(), &s) ? s.ToCStr() : "?");
  }
  EXPECT_EQ(printed, (std::vector<std::string>{
                         "[AppLifecycleEvent type=\"onPause\" bubbles=true cancelable=false status=\"onPause\"]",
                         "[StageOrientationEvent type=\"orientationChanging\" bubbles=true cancelable=true "
                         "beforeOrientation=\"default\" afterOrientation=\"rotatedRight\"]",
                         "[StageOrientationEvent type=\"orientationChange\" bubbles=true cancelable=false "
                         "beforeOrientation=\"default\" afterOrientation=\"rotatedRight\"]",
                     }));
}

class RecordingUserEvents : public Vyx::UserEventHandler {
 public:
  void HandleEvent(Vyx::MovieImpl*, const Vyx::MovieEvent& event) override {
    // The type is tested before the cast, since the handler is called for other movie events too
    // and those are not MouseCursorEvent objects.
    if (event.Type != Vyx::MovieEvent::kMouseCursorChange) return;
    const Vyx::MouseCursorEvent& e = static_cast<const Vyx::MouseCursorEvent&>(event);
    Seen.emplace_back(e.MouseIndex, e.Cursor);
  }
  std::vector<std::pair<UInt32, UInt32>> Seen;
};

TEST_F(DeviceEventsTest, TheHostHearsEachCursorChangeOfAPointer) {
  Ptr<RecordingUserEvents> handler = Ptr<RecordingUserEvents>::Adopt(new RecordingUserEvents);
  mpMovie->SetState(Vyx::kStateId_UserEventHandler, handler.Get());
  SetMouseCursorByName(mpRoot, ScriptString(mpRoot->GetStringManager(), "ibeam"), 0);
  SetMouseCursorByName(mpRoot, ScriptString(mpRoot->GetStringManager(), "hand"), 0);
  // A mouse without a state record changes nothing.
  SetMouseCursorByName(mpRoot, ScriptString(mpRoot->GetStringManager(), "hand"), 9);
  // The cursor travels as its type number: "ibeam" is 2 and "hand" is 1. The list is in the order
  // of the calls, and mouse 9 has left no entry.
  EXPECT_EQ(handler->Seen, (std::vector<std::pair<UInt32, UInt32>>{{0, 2}, {0, 1}}));
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
