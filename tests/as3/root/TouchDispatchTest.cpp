// Touch core events through EventDispatcher::OnCoreEvent over a real
// script root: the touch point's fields from its pointer state, the local
// point and contact size found through the target's world matrix when a
// listener first reads them, the record's modifier keys, the related
// object, and records whose pointer index names none of the movie's
// pointers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as3/lib/flash_display/DisplayObjectClass.h"
#include "as3/lib/flash_events/EventDispatcher.h"
#include "as3/lib/flash_events/TouchEventClass.h"
#include "movie/display/DisplayCommon.h"
#include "movie/display/InputEventQueue.h"
#include "tests/as3/root/ScriptRootFixture.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

// Builds a root, parent and child sprite chain and sends touch core events to a target's
// dispatcher, then reads the event objects that the listeners received. SetTouch fills the state
// of pointer 2, Listen registers native records, and Send delivers an event whose fields come from
// that pointer state, so the state must be set first. The listeners leave their names and events
// in the shared Trail(), which the loops clear between cases. Positions go in as twips and come
// out as pixels, 20 to 1: 600 is read back as 30.
const UInt32 kAnyCount = PackMethod(0, kMember_Method, 0, kMethod_AnyCount);
const NativeMethodRecord kTargetOwn = {RecordCall, nullptr, "target", nullptr, kAnyCount};
const NativeMethodRecord kParentBubble = {RecordCall, nullptr, "parentBubble", nullptr, kAnyCount};

// The tests pair the first id with "touchBegin" listeners and the second with "touchTap". The
// modifier test writes its "touchMove" id inline.
constexpr UInt32 kTouchBegin = 0x1000017;
constexpr UInt32 kTouchTap = 0x100001a;

class TouchDispatchTest : public ScriptRootFixture {
 protected:
  void SetUp() override {
    ScriptRootFixture::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so this check keeps
    // the rest from running on a half-built fixture.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PlayRootMovie());
    mRoot = ObjectValue(GetBoundScriptObject(RootClip()));
    ASSERT_NE(GetScriptObject(mRoot), nullptr);
    mParent = New("flash.display.Sprite");
    mChild = New("flash.display.Sprite");
    // The parent is attached before the child, giving the chain root, parent, child that bubbling
    // and the world matrix follow.
    Call(mRoot, "addChild", {mParent});
    Call(mParent, "addChild", {mChild});
  }
  void TearDown() override {
    // The script references are dropped while the base fixture is still up, since its TearDown
    // comes next.
    mRoot = mParent = mChild = CountedValue();
    ScriptRootFixture::TearDown();
  }

  static CountedValue NumberOf(double d) {
    CountedValue v;
    v.SetNumber(d);
    return v;
  }
  double Number(const Value& v, const char* name) {
    // No test expects -1, so a conversion that leaves the number unset also fails the caller's
    // comparison.
    double d = -1;
    EXPECT_TRUE(Read(v, name).ToNumber(&d)) << name;
    return d;
  }
  // Pointer 2 touching at (x, y) stage twips.
  void SetTouch(float x, float y, float width, float height) {
    Vyx::MouseState* state = mpMovie->GetMouseStateRecord(2);
    ASSERT_NE(state, nullptr);
    // The state is cleared before the update so that nothing of an earlier touch on this pointer
    // carries over.
    state->Reset();
    Vyx::InputEventRecord record = {};
    record.Kind = Vyx::InputEventRecord::kKind_Touch;
    record.Touch.Phase = Vyx::InputEventRecord::kTouch_Begin;
    record.Touch.x = x;
    record.Touch.y = y;
    record.Touch.Pressure = 0.5f;
    record.Touch.TouchId = 41;
    // The contact size is in twips like the position: 400 by 800 is 20 by 40 pixels.
    record.Touch.ContactWidth = width;
    record.Touch.ContactHeight = height;
    record.Touch.Primary = 1;
    state->UpdateFromTouchEvent(record);
  }
  bool Send(const Value& target, UInt32 id, UInt8 pointer) {
    EventDispatcher* dispatcher = AsEventDispatcher(target);
    EXPECT_NE(dispatcher, nullptr);
    // A plain event dispatcher gives no display object here, and the event is then sent with a
    // null one. The null check on the dispatcher is repeated in the return because EXPECT_NE does
    // not stop the function.
    DisplayObject* display = DisplayObject::FromValue(target);
    return dispatcher &&
           dispatcher->OnCoreEvent(Vyx::CoreEvent(id, pointer), display ? display->GetDisplayObject() : nullptr);
  }
  void Listen(const Value& on, const char* type, const NativeMethodRecord* record) {
    Call(on, "addEventListener", {StringValue(type), Listener(record)});
  }

  CountedValue mRoot, mParent, mChild;
};

TEST_F(TouchDispatchTest, TheTouchPointsFieldsAndLocalValuesComeFromItsPointer) {
  // parent at (10, 20) px, child scaled 2 by 4 inside it.
  Write(mParent, "x", NumberOf(10));
  Write(mParent, "y", NumberOf(20));
  Write(mChild, "scaleX", NumberOf(2));
  Write(mChild, "scaleY", NumberOf(4));
  SetTouch(600, 1200, 400, 800);
  Listen(mChild, "touchBegin", &kTargetOwn);
  Listen(mParent, "touchBegin", &kParentBubble);
  EXPECT_TRUE(Send(mChild, kTouchBegin, 2));
  ASSERT_EQ(Trail().Calls, (std::vector<std::string>{"target", "parentBubble"}));
  // The last event recorded is the one the parent's listener saw while bubbling; its target must
  // still be the child.
  const CountedValue e = Trail().Events.back();
  TouchEvent* touch = NativeInstanceOf<TouchEvent>(e, &kTouchEventClassRecord);
  ASSERT_NE(touch, nullptr);
  EXPECT_TRUE(touch->HasFlag(Event::kFlag_Bubbles));
  EXPECT_FALSE(touch->HasFlag(Event::kFlag_Cancelable));
  EXPECT_EQ(GetScriptObject(Read(e, "target")), GetScriptObject(mChild));
  EXPECT_EQ(GetScriptObject(Read(e, "relatedObject")), GetScriptObject(mChild));
  EXPECT_EQ(Number(e, "touchPointID"), 41);
  EXPECT_TRUE(Read(e, "isPrimaryTouchPoint").GetBool());
  EXPECT_EQ(Number(e, "pressure"), 0.5);
  EXPECT_EQ(Number(e, "stageX"), 30);
  EXPECT_EQ(Number(e, "stageY"), 60);
  // The parent moves before the first read: the local values use the
  // matrix of that read. (30 - 15) / 2 and (60 - 20) / 4 pixels; the
  // contact size, taken as a point, goes through the same inverse.
  Write(mParent, "x", NumberOf(15));
  EXPECT_EQ(Number(e, "localX"), 7.5);
  EXPECT_EQ(Number(e, "localY"), 10);
  // The 400 by 800 twip contact is the point (20, 40) in pixels, so the translation counts too:
  // 2.5 and 5.
  EXPECT_EQ(Number(e, "sizeX"), (20 - 15) / 2.0);
  EXPECT_EQ(Number(e, "sizeY"), (40 - 20) / 4.0);
  // Found once: a later move changes nothing.
  Write(mParent, "x", NumberOf(0));
  EXPECT_EQ(Number(e, "localX"), 7.5);
}

TEST_F(TouchDispatchTest, TheRecordsModifierBitsSetTheKeys) {
  SetTouch(600, 1200, 0, 0);
  Listen(mChild, "touchMove", &kTargetOwn);
  struct Case {
    UInt8 Bits;
    bool Shift, Ctrl, Alt;
  };
  // Bit 1 is shift, 2 is ctrl and 4 is alt; 7 sets the three together.
  const Case cases[] = {{0, false, false, false}, {1, true, false, false}, {2, false, true, false},
                        {4, false, false, true},  {7, true, true, true}};
  for (const Case& c : cases) {
    Trail() = ListenerTrail();
    // The record is built here and not through Send, which has no way to pass modifier bits.
    Vyx::CoreEvent record(0x1000019, 2);
    record.Modifiers = c.Bits;
    AsEventDispatcher(mChild)->OnCoreEvent(record, DisplayObject::FromValue(mChild)->GetDisplayObject());
    ASSERT_EQ(Trail().Events.size(), 1u) << int(c.Bits);
    const CountedValue& e = Trail().Events.back();
    EXPECT_EQ(Read(e, "shiftKey").GetBool(), c.Shift) << int(c.Bits);
    EXPECT_EQ(Read(e, "ctrlKey").GetBool(), c.Ctrl) << int(c.Bits);
    EXPECT_EQ(Read(e, "altKey").GetBool(), c.Alt) << int(c.Bits);
    EXPECT_FALSE(Read(e, "commandKey").GetBool() || Read(e, "controlKey").GetBool()) << int(c.Bits);
  }
}

TEST_F(TouchDispatchTest, ASingularTargetMatrixUndoesOnlyItsTranslation) {
  Write(mParent, "x", NumberOf(10));
  // A zero x scale leaves the matrix without an inverse. The local point is then the stage point
  // less the translation: 30 - 10 = 20 and 60 - 0 = 60.
  Write(mChild, "scaleX", NumberOf(0));
  SetTouch(600, 1200, 0, 0);
  Listen(mChild, "touchTap", &kTargetOwn);
  Send(mChild, kTouchTap, 2);
  ASSERT_EQ(Trail().Calls.size(), 1u);
  EXPECT_EQ(Number(Trail().Events.back(), "localX"), 20);
  EXPECT_EQ(Number(Trail().Events.back(), "localY"), 60);
}

TEST_F(TouchDispatchTest, ARecordOfAnUnknownPointerIsDropped) {
  SetTouch(600, 1200, 0, 0);
  Listen(mChild, "touchBegin", &kTargetOwn);
  for (UInt8 pointer : {UInt8(6), UInt8(200), Vyx::CoreEvent::kNoPointer}) {
    Trail() = ListenerTrail();
    // A dropped record still makes OnCoreEvent answer true, so the empty trail is what shows that
    // no listener ran.
    EXPECT_TRUE(Send(mChild, kTouchBegin, pointer)) << int(pointer);
    EXPECT_TRUE(Trail().Calls.empty()) << int(pointer);
  }
  // Index 5 still names a pointer while 6 does not, which fixes the upper bound. Its event arrives
  // although SetTouch filled pointer 2 alone.
  Send(mChild, kTouchBegin, 5);
  EXPECT_EQ(Trail().Calls.size(), 1u);
}

TEST_F(TouchDispatchTest, ATargetThatIsNoInteractiveObjectHasNoRelatedObjectAndLocalZero) {
  SetTouch(600, 1200, 400, 800);
  const CountedValue plain = New("flash.events.EventDispatcher");
  Listen(plain, "touchBegin", &kTargetOwn);
  Send(plain, kTouchBegin, 2);
  ASSERT_EQ(Trail().Calls.size(), 1u);
  const CountedValue& e = Trail().Events.back();
  EXPECT_TRUE(Read(e, "relatedObject").IsNull());
  for (const char* name : {"localX", "localY", "sizeX", "sizeY"}) EXPECT_EQ(Number(e, name), 0.0) << name;
  // The stage position needs no target matrix, so it is still taken from the pointer.
  EXPECT_EQ(Number(e, "stageX"), 30);
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
