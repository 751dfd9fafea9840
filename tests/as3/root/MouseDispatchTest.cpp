// Mouse core events through EventDispatcher::OnCoreEvent over a real
// script root: which listeners of the ancestors hear the over and roll
// types, the local point and buttons taken from the pointer state, a
// target that is not a display object, the stage point kept from the
// pointer, the related object of the over and out types, the modifier
// keys of the record, and a press in button mode arriving as a click.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as3/lib/flash_display/DisplayObjectClass.h"
#include "as3/lib/flash_events/EventDispatcher.h"
#include "as3/lib/flash_events/MouseEventClass.h"
#include "as3/root/bindings/DisplayObjectBinding.h"
#include "movie/display/DisplayCommon.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/InputEventQueue.h"
#include "tests/as3/root/ScriptRootFixture.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

// The five records below share this descriptor and RecordCall. Only their names differ, and those
// are the words the tests expect in Trail().Calls.
const UInt32 kAnyCount = PackMethod(0, kMember_Method, 0, kMethod_AnyCount);
const NativeMethodRecord kRootCapture = {RecordCall, nullptr, "rootCapture", nullptr, kAnyCount};
const NativeMethodRecord kParentCapture = {RecordCall, nullptr, "parentCapture", nullptr, kAnyCount};
const NativeMethodRecord kParentBubble = {RecordCall, nullptr, "parentBubble", nullptr, kAnyCount};
const NativeMethodRecord kTargetOwn = {RecordCall, nullptr, "target", nullptr, kAnyCount};
const NativeMethodRecord kTargetCapture = {RecordCall, nullptr, "targetCapture", nullptr, kAnyCount};

// Builds root > parent > child from sprites without any drawing and hands core events straight to
// a dispatcher. No hit test takes part, so the target is the one the test names, and the pointer
// matters only for the fields read from its state.
class MouseDispatchTest : public ScriptRootFixture {
 protected:
  void SetUp() override {
    ScriptRootFixture::SetUp();
    // A failed ASSERT in the base SetUp leaves only that function, so the failure is looked up
    // here before the movie is used.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PlayRootMovie());
    ASSERT_NE(RootClip(), nullptr);
    mRoot = ObjectValue(GetBoundScriptObject(RootClip()));
    ASSERT_NE(GetScriptObject(mRoot), nullptr);
    // root > parent > child
    mParent = New("flash.display.Sprite");
    mChild = New("flash.display.Sprite");
    Call(mRoot, "addChild", {mParent});
    Call(mParent, "addChild", {mChild});
  }
  void TearDown() override {
    // The counted values are emptied before the base tears down, so none of them still holds a
    // script object by then.
    mRoot = mParent = mChild = CountedValue();
    ScriptRootFixture::TearDown();
  }

  // Nothing here removes a listener again. A loop therefore uses a new event type for each case or
  // registers once before it starts; otherwise one event would be recorded several times.
  void Listen(const Value& on, const char* type, const NativeMethodRecord* record, bool capture) {
    Call(on, "addEventListener", {StringValue(type), Listener(record), BoolOf(capture)});
  }
  static CountedValue BoolOf(bool b) {
    CountedValue v;
    v.SetBool(b);
    return v;
  }
  static CountedValue NumberOf(double d) {
    CountedValue v;
    v.SetNumber(d);
    return v;
  }
  // Passes null as the display object when the target has none, as with a plain EventDispatcher. A
  // null dispatcher is reported by the EXPECT, and the && below then keeps it from being called.
  bool Send(const Value& target, UInt32 id) {
    EventDispatcher* dispatcher = AsEventDispatcher(target);
    EXPECT_NE(dispatcher, nullptr);
    DisplayObject* display = DisplayObject::FromValue(target);
    return dispatcher &&
           dispatcher->OnCoreEvent(Vyx::CoreEvent(id, 0), display ? display->GetDisplayObject() : nullptr);
  }
  // Pointer 0 at (x, y) stage twips with the buttons word, after one with
  // previous.
  void SetPointer(float x, float y, UInt16 previous, UInt16 buttons) {
    Vyx::MouseState* state = mpMovie->GetMouseStateRecord(0);
    ASSERT_NE(state, nullptr);
    // Words left by an earlier case would otherwise show up as the previous buttons.
    state->Reset();
    // The state keeps the current word and the one before it, so two records are needed. With
    // previous 0 and buttons 1 the first record is a release and the second a press, which leaves
    // GetPrevButtons() at 0 and GetButtons() at 1.
    for (UInt16 word : {previous, buttons}) {
      Vyx::InputEventRecord record = {};
      record.Mouse.x = x;
      record.Mouse.y = y;
      // A word of zero is sent as a release that names all sixteen bits, which leaves no button
      // down. Another word is sent without the release flag and names its own bits.
      record.Mouse.Buttons = word ? word : UInt16(0xFFFF);
      record.Mouse.Flags = word ? 0 : Vyx::InputEventRecord::kMouse_Release;
      state->UpdateFromMouseEvent(record);
    }
    ASSERT_EQ(state->GetButtons(), buttons);
    ASSERT_EQ(state->GetPrevButtons(), previous);
  }
  // The EXPECT reports an empty trail but does not stop, so the second check is what keeps back()
  // off an empty vector. Callers assert that the result is not null.
  static MouseEvent* LastEvent() {
    EXPECT_FALSE(Trail().Events.empty());
    return Trail().Events.empty() ? nullptr
                                  : NativeInstanceOf<MouseEvent>(Trail().Events.back(), &kMouseEventClassRecord);
  }
  double Number(const Value& v, const char* name) {
    // A failed conversion leaves -1, a value that no test here expects.
    double d = -1;
    EXPECT_TRUE(Read(v, name).ToNumber(&d)) << name;
    return d;
  }

  CountedValue mRoot;
  CountedValue mParent;
  CountedValue mChild;
};

TEST_F(MouseDispatchTest, RollTypesReachOnlyCaptureAncestorsAndTheTargetWhileOthersBubble) {
  struct Case {
    UInt32 Id;
    const char* Type;
    std::vector<std::string> Heard;
  };
  // The order is that of the event's path: capture from the root down, the target, then bubbling.
  // The root has no bubbling listener, so the parent's comes last.
  const std::vector<std::string> all = {"rootCapture", "parentCapture", "target", "parentBubble"};
  const std::vector<std::string> noBubble = {"rootCapture", "parentCapture", "target"};
  const Case cases[] = {
      {kCoreEvent_RollOver, "rollOver", noBubble}, {kCoreEvent_RollOut, "rollOut", noBubble},
      {kCoreEvent_MouseOver, "mouseOver", all},    {kCoreEvent_MouseOut, "mouseOut", all},
      {kCoreEvent_MouseMove, "mouseMove", all},    {kCoreEvent_MouseDown, "mouseDown", all},
      {kCoreEvent_MouseUp, "mouseUp", all},        {kCoreEvent_Click, "click", all},
      {kCoreEvent_DoubleClick, "doubleClick", all}, {kCoreEvent_MouseWheel, "mouseWheel", all},
  };
  for (const Case& c : cases) {
    Listen(mRoot, c.Type, &kRootCapture, true);
    Listen(mParent, c.Type, &kParentCapture, true);
    Listen(mParent, c.Type, &kParentBubble, false);
    Listen(mChild, c.Type, &kTargetOwn, false);
    // A capture listener of the target itself is not in its own path.
    Listen(mChild, c.Type, &kTargetCapture, true);
    // Cleared after the listeners are added and just before the event is sent, so Calls holds this
    // one event.
    Trail() = ListenerTrail();
    EXPECT_TRUE(Send(mChild, c.Id)) << c.Type;
    EXPECT_EQ(Trail().Calls, c.Heard) << c.Type;
    MouseEvent* event = LastEvent();
    ASSERT_NE(event, nullptr) << c.Type;
    EXPECT_EQ(std::string(event->GetType().ToCStr()), c.Type);
    EXPECT_EQ(event->GetTarget(), GetScriptObject(mChild));
    // The expected flag is read off the list's length: rollOver has three entries against four in
    // the full list and must not bubble, while click has all four and must.
    EXPECT_EQ(event->HasFlag(Event::kFlag_Bubbles), c.Heard.size() == all.size()) << c.Type;
    EXPECT_FALSE(event->HasFlag(Event::kFlag_Cancelable)) << c.Type;
  }
}

TEST_F(MouseDispatchTest, TheLocalPointAndButtonsComeFromThePointer) {
  // parent at (5, 0) pixels, child scaled 2 in x inside it.
  Write(mParent, "x", NumberOf(5));
  Write(mChild, "scaleX", NumberOf(2));
  // Twenty twips make a pixel, so the pointer is at (15, 25) pixels. The button goes from up to
  // down, which makes the two words differ and shows which of them an event type reads.
  SetPointer(300, 500, 0, 1);
  struct Case {
    UInt32 Id;
    const char* Type;
    bool ButtonDown;  // the over and out types read the word before the update
  };
  const Case cases[] = {
      {kCoreEvent_MouseDown, "mouseDown", true},
      {kCoreEvent_MouseOver, "mouseOver", false},
      {kCoreEvent_RollOut, "rollOut", false},
      {kCoreEvent_Click, "click", true},
  };
  for (const Case& c : cases) {
    Listen(mChild, c.Type, &kTargetOwn, false);
    Trail() = ListenerTrail();
    Send(mChild, c.Id);
    ASSERT_EQ(Trail().Calls.size(), 1u) << c.Type;
    const CountedValue& e = Trail().Events.back();
    // (300 - 100) / 2 and 500 twips.
    EXPECT_DOUBLE_EQ(Number(e, "localX"), 5.0) << c.Type;
    EXPECT_DOUBLE_EQ(Number(e, "localY"), 25.0) << c.Type;
    EXPECT_DOUBLE_EQ(Number(e, "stageX"), 15.0) << c.Type;
    EXPECT_DOUBLE_EQ(Number(e, "stageY"), 25.0) << c.Type;
    EXPECT_EQ(Read(e, "buttonDown").GetBool(), c.ButtonDown) << c.Type;
    EXPECT_TRUE(Read(e, "relatedObject").IsNull()) << c.Type;
  }
  // stageX follows the target's present matrix.
  const CountedValue kept = Trail().Events.back();
  // The kept event holds local x 5. With the parent at 10 and the child's scale of 2 this maps to
  // 10 + 5 * 2 = 20, where it gave 5 + 10 = 15 before, although the pointer has not moved.
  Write(mParent, "x", NumberOf(10));
  EXPECT_DOUBLE_EQ(Number(kept, "stageX"), 20.0);
  EXPECT_DOUBLE_EQ(Number(kept, "localX"), 5.0);
}

TEST_F(MouseDispatchTest, StageXReadsThePointerPositionTheEventWasMadeWith) {
  // Mapping the local point back through the matrix lands beside the
  // pointer's twips; the stage point read is the pointer's own.
  struct Case {
    double ScaleX, ScaleY;
    float XTwips, YTwips;
    double StageX, StageY;
  };
  // The stage values are the twips divided by 20: 1800 gives 90 and 5656 gives 282.8. The scales
  // are there to make a way through the matrix and back inexact.
  const Case cases[] = {
      {3, 7, 1800, 5656, 90, 282.8},
      {0.3, 1.7, 4169, 3421, 208.45, 171.05},
      {1, 1, 7509, 5341, 375.45, 267.05},
  };
  // Registered once, outside the loop, because each click must be heard exactly one time.
  Listen(mChild, "click", &kTargetOwn, false);
  for (const Case& c : cases) {
    Write(mChild, "scaleX", NumberOf(c.ScaleX));
    Write(mChild, "scaleY", NumberOf(c.ScaleY));
    SetPointer(c.XTwips, c.YTwips, 0, 1);
    Trail() = ListenerTrail();
    Send(mChild, kCoreEvent_Click);
    ASSERT_EQ(Trail().Calls.size(), 1u);
    const CountedValue& e = Trail().Events.back();
    // The comparison is exact on purpose. A stage point computed from the local point could be off
    // in its last digits, and a tolerance would hide that.
    EXPECT_EQ(Number(e, "stageX"), c.StageX) << c.XTwips;
    EXPECT_EQ(Number(e, "stageY"), c.StageY) << c.YTwips;
    // A local point the script sets is mapped through the matrix again.
    Write(e, "localX", NumberOf(10));
    // Here the matrix is used, so a small tolerance is needed. The sprites have no offset, so only
    // the scale counts: 10 at scale 3 gives 30.
    EXPECT_NEAR(Number(e, "stageX"), 10 * c.ScaleX, 1e-5) << c.XTwips;
  }
}

TEST_F(MouseDispatchTest, ATargetThatIsNoDisplayObjectGetsLocalZero) {
  SetPointer(300, 500, 0, 1);
  const CountedValue plain = New("flash.events.EventDispatcher");
  Listen(plain, "mouseMove", &kTargetOwn, false);
  EXPECT_TRUE(Send(plain, kCoreEvent_MouseMove));
  ASSERT_EQ(Trail().Calls, std::vector<std::string>{"target"});
  const CountedValue& e = Trail().Events.back();
  // The pointer is at (15, 25) pixels, yet the stage point is zero too, since there is no display
  // object to map for. The button state below does not depend on one and is still read from the
  // pointer.
  for (const char* name : {"localX", "localY", "stageX", "stageY"}) EXPECT_EQ(Number(e, name), 0.0) << name;
  EXPECT_TRUE(Read(e, "buttonDown").GetBool());
  EXPECT_EQ(GetScriptObject(Read(e, "target")), GetScriptObject(plain));
}

TEST_F(MouseDispatchTest, TheRecordsModifierBitsSetTheKeys) {
  SetPointer(300, 500, 0, 1);
  Listen(mChild, "mouseDown", &kTargetOwn, false);
  struct Case {
    UInt8 Bits;
    bool Shift, Ctrl, Alt;
  };
  // Caps lock and the right-hand bit are no key of a mouse event.
  const Case cases[] = {{0, false, false, false}, {1, true, false, false}, {2, false, true, false},
                        {4, false, false, true},  {7, true, true, true},   {0x48, false, false, false}};
  for (const Case& c : cases) {
    Trail() = ListenerTrail();
    Vyx::CoreEvent record(kCoreEvent_MouseDown, 0);
    record.Modifiers = c.Bits;
    // Send takes only an id and makes its own record, so a record with modifiers has to be passed
    // to the dispatcher here.
    AsEventDispatcher(mChild)->OnCoreEvent(record, DisplayObject::FromValue(mChild)->GetDisplayObject());
    ASSERT_EQ(Trail().Events.size(), 1u) << int(c.Bits);
    const CountedValue& e = Trail().Events.back();
    EXPECT_EQ(Read(e, "shiftKey").GetBool(), c.Shift) << int(c.Bits);
    EXPECT_EQ(Read(e, "altKey").GetBool(), c.Alt) << int(c.Bits);
    // The one control bit is readable under three property names, and they must agree.
    for (const char* name : {"ctrlKey", "controlKey", "commandKey"})
      EXPECT_EQ(Read(e, name).GetBool(), c.Ctrl) << name << " " << int(c.Bits);
  }
}

TEST_F(MouseDispatchTest, ButtonModeTurnsAPressIntoAClick) {
  DisplayObject* display = DisplayObject::FromValue(mChild);
  ASSERT_NE(display, nullptr);
  DisplayObjectBinding* binding = GetScriptBinding(display->GetDisplayObject());
  ASSERT_NE(binding, nullptr);
  Listen(mChild, "click", &kTargetOwn, false);
  Listen(mParent, "click", &kParentBubble, false);
  const Vyx::CoreEvent press(kCoreEvent_Press, 0);
  // Button mode is off in the first round while the listeners are already in place, which shows
  // that a press alone gives no click.
  for (bool buttonMode : {false, true}) {
    Write(mChild, "buttonMode", BoolOf(buttonMode));
    Trail() = ListenerTrail();
    // The press enters at the object's script binding and not at OnCoreEvent, as the other tests
    // have it.
    binding->OnEvent(press);
    if (!buttonMode) {
      EXPECT_TRUE(Trail().Calls.empty());
      continue;
    }
    // The click made from the press bubbles like any other, so the parent hears it after the
    // target.
    EXPECT_EQ(Trail().Calls, (std::vector<std::string>{"target", "parentBubble"}));
    MouseEvent* event = LastEvent();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(std::string(event->GetType().ToCStr()), "click");
  }
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
