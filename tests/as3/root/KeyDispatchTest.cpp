// Key core events through ScriptRoot::OnKeyDown and OnKeyUp over a real
// script root (no focus, so the stage is the target): the event class,
// the record carried into it, the character code filled from the key
// code; and focus changes of an interactive binding dispatching focusIn
// and focusOut with the related object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as3/lib/flash_display/DisplayObjectClass.h"
#include "as3/lib/flash_events/EventDispatcher.h"
#include "as3/lib/flash_events/FocusEventClass.h"
#include "as3/lib/flash_events/KeyboardEventClass.h"
#include "as3/root/bindings/DisplayObjectBinding.h"
#include "as3/root/bindings/InteractiveBindings.h"
#include "movie/display/DisplayCommon.h"
#include "movie/display/DisplayObject.h"
#include "kernel/MessageIds.h"
#include "movie/display/InputEventQueue.h"
#include "tests/as3/root/ScriptRootFixture.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

// Drives key notifications through the script root, and focus changes through a child sprite's
// binding, then checks what script listeners receive. The listeners are native functions that add
// their record's name and the event to a shared trail. A test registers its listeners first, fires
// one notification, compares the names in call order, and then takes the last event's native
// object to check its fields. The trail keeps growing unless a test resets it, so expected lists
// depend on where that happens.
const UInt32 kAnyCount = PackMethod(0, kMember_Method, 0, kMethod_AnyCount);
// The third member is the name that turns up in the trail's call list, so it tells which listener
// ran, not which event type it heard.
const NativeMethodRecord kStageHeard = {RecordCall, nullptr, "stage", nullptr, kAnyCount};
const NativeMethodRecord kRootHeard = {RecordCall, nullptr, "root", nullptr, kAnyCount};
const NativeMethodRecord kTargetHeard = {RecordCall, nullptr, "target", nullptr, kAnyCount};
const NativeMethodRecord kParentHeard = {RecordCall, nullptr, "parent", nullptr, kAnyCount};

// Holds the script objects of the stage and the root clip, which the tests use as listener
// targets.
class KeyDispatchTest : public ScriptRootFixture {
 protected:
  // A failed ASSERT in the base SetUp only returns from that function, so the fatal failure is
  // checked before the movie is played.
  void SetUp() override {
    ScriptRootFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PlayRootMovie());
    ASSERT_NE(Stage(), nullptr);
    ASSERT_NE(RootClip(), nullptr);
    mStage = ObjectValue(Stage()->GetStageBinding()->GetScriptObject());
    mRoot = ObjectValue(GetBoundScriptObject(RootClip()));
    ASSERT_NE(GetScriptObject(mStage), nullptr);
    ASSERT_NE(GetScriptObject(mRoot), nullptr);
  }
  // Drops the counted references to script objects before the base teardown runs.
  void TearDown() override {
    mStage = mRoot = CountedValue();
    ScriptRootFixture::TearDown();
  }

  // The third argument of addEventListener is useCapture: false listens in the target and bubbling
  // phases, true in the capture phase.
  void Listen(const Value& on, const char* type, const NativeMethodRecord* record, bool capture = false) {
    CountedValue c;
    c.SetBool(capture);
    Call(on, "addEventListener", {StringValue(type), Listener(record), c});
  }
  // The movie's notification of a key change, as the keyboard state sends
  // it.
  void SendKey(const Vyx::CoreEvent& key) {
    // The info only points at the caller's key, so it is good for the length of this call. An id
    // other than key down goes to OnKeyUp.
    const Vyx::KeyNotifyInfo info = {&key, false};
    if (key.Id == Vyx::kEvent_KeyDown) mpRoot->OnKeyDown(key.PointerIndex, key.Id, &info);
    else mpRoot->OnKeyUp(key.PointerIndex, key.Id, &info);
  }
  // Bit 0x80 is set in the flags of each key built here, on top of the case's modifiers: 0x41
  // becomes 0xC1.
  static Vyx::CoreEvent Key(UInt32 id, UInt32 keyCode, UInt32 ascii, UInt8 modifiers) {
    Vyx::CoreEvent key(id, 0);
    key.KeyCode = keyCode;
    key.AsciiCode = ascii;
    key.Flags = UInt8(modifiers | 0x80);
    return key;
  }
  // A uint member as decimal text.
  std::string Text(const Value& v, const char* name) {
    // A failed conversion gives text that matches no expected number, so the comparison fails and
    // shows it. The integer cast keeps 97 as "97", without decimals.
    double d = -1;
    if (!Read(v, name).ToNumber(&d)) return "<error>";
    return std::to_string(static_cast<unsigned long long>(d));
  }
  DisplayObject* DisplayOf(const Value& v) { return DisplayObject::FromValue(v); }
  // Null when the value is no display object, has no binding, or its binding is not interactive.
  InteractiveObjectBinding* InteractiveOf(const Value& v) {
    DisplayObject* display = DisplayOf(v);
    DisplayObjectBinding* binding = display ? GetScriptBinding(display->GetDisplayObject()) : nullptr;
    return binding ? binding->AsInteractiveObject() : nullptr;
  }

  CountedValue mStage;
  CountedValue mRoot;
};

TEST_F(KeyDispatchTest, KeysReachTheStageAsKeyboardEventsWithTheirRecord) {
  struct Case {
    UInt32 Id;
    const char* Type;
    UInt32 KeyCode;
    UInt32 Ascii;     // in the record
    UInt8 Modifiers;
    const char* CharCode;  // as the event answers it
    const char* Location;
    bool Shift;
  };
  // With Ascii 0 the character follows from key code and modifiers: 65 gives 97 ('a') plain, 65
  // ('A') with shift or caps lock alone, and 97 again with both, as they cancel out. Caps lock
  // does not stand in for shift in the shiftKey answer. The location follows the modifier bits
  // even for a letter key: 1 is left, 2 is right.
  const Case cases[] = {
      {Vyx::kEvent_KeyDown, "keyDown", 65, 0, 0x00, "97", "0", false},     // from the key code
      {Vyx::kEvent_KeyDown, "keyDown", 65, 0, 0x01, "65", "1", true},      // shifted
      {Vyx::kEvent_KeyUp, "keyUp", 65, 0, 0x08, "65", "0", false},         // caps lock
      {Vyx::kEvent_KeyUp, "keyUp", 65, 0, 0x09, "97", "1", true},          // shift and caps lock
      {Vyx::kEvent_KeyDown, "keyDown", 49, 0, 0x41, "33", "2", true},      // right shift
      {Vyx::kEvent_KeyDown, "keyDown", 65, 0x7A, 0x02, "122", "1", false}, // the record's own code
      {Vyx::kEvent_KeyDown, "keyDown", 16, 0, 0x01, "0", "1", true},       // shift itself has no character
  };
  Listen(mStage, "keyDown", &kStageHeard);
  Listen(mStage, "keyUp", &kStageHeard);
  // The root clip is not on the stage's path.
  Listen(mRoot, "keyDown", &kRootHeard);
  // Registered for capture too, so the root clip would show up in the trail if it were treated as
  // an ancestor of the target.
  Listen(mRoot, "keyDown", &kRootHeard, true);
  for (const Case& c : cases) {
    // Starts each case empty, so the exact comparison below also catches a key dispatched twice.
    Trail() = ListenerTrail();
    SendKey(Key(c.Id, c.KeyCode, c.Ascii, c.Modifiers));
    // Must be fatal: with no call recorded, back() on the next line would read an empty list.
    ASSERT_EQ(Trail().Calls, std::vector<std::string>{"stage"}) << c.Type << " " << c.KeyCode;
    const CountedValue& e = Trail().Events.back();
    KeyboardEvent* native = NativeInstanceOf<KeyboardEvent>(e, &kKeyboardEventClassRecord);
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(std::string(native->GetType().ToCStr()), c.Type);
    EXPECT_EQ(native->GetTarget(), GetScriptObject(mStage));
    EXPECT_TRUE(native->HasFlag(Event::kFlag_Bubbles));
    EXPECT_FALSE(native->HasFlag(Event::kFlag_Cancelable));
    EXPECT_EQ(Text(e, "keyCode"), std::to_string(c.KeyCode));
    EXPECT_EQ(Text(e, "charCode"), c.CharCode) << c.KeyCode << " mod " << int(c.Modifiers);
    EXPECT_EQ(Text(e, "keyLocation"), c.Location) << c.KeyCode << " mod " << int(c.Modifiers);
    EXPECT_EQ(Read(e, "shiftKey").GetBool(), c.Shift);
    EXPECT_EQ(native->GetKeyRecord().PointerIndex, 0u);
  }
  EXPECT_FALSE(Vm()->IsExceptionPending());
}

// The throwing listener is added first, so the absence of "stage" from the trail shows that the
// exception ended the dispatch.
TEST_F(KeyDispatchTest, AThrowingKeyListenerIsReportedAndCleared) {
  const NativeMethodRecord throwing = {RecordAndThrow, nullptr, "thrower", nullptr, kAnyCount};
  Listen(mStage, "keyDown", &throwing);
  Listen(mStage, "keyDown", &kStageHeard);
  // Leaves only what this key logs, so the first line must be the script error.
  mLog.Lines.clear();
  SendKey(Key(Vyx::kEvent_KeyDown, 65, 0, 0));
  EXPECT_EQ(Trail().Calls, std::vector<std::string>{"thrower"}) << "the dispatch stops";
  EXPECT_FALSE(Vm()->IsExceptionPending());
  ASSERT_FALSE(mLog.Lines.empty());
  EXPECT_EQ(mLog.Lines[0].first, kMsg_ScriptError);
  // The next key still arrives.
  SendKey(Key(Vyx::kEvent_KeyDown, 66, 0, 0));
  // The trail was not reset, so the second "thrower" comes from the second key; the listener stays
  // registered after throwing.
  EXPECT_EQ(Trail().Calls, (std::vector<std::string>{"thrower", "thrower"}));
}

// The child sits inside the parent, so a bubbling event reaches "target" before "parent". The
// other sprite is only the related object and has no listener.
TEST_F(KeyDispatchTest, FocusChangesDispatchFocusEventsWithTheRelatedObject) {
  ASSERT_NE(Vm()->GetLibraryClass(MovieVirtualMachine::kLib_FocusEvent), nullptr);
  const CountedValue parent = New("flash.display.Sprite");
  const CountedValue child = New("flash.display.Sprite");
  const CountedValue other = New("flash.display.Sprite");
  Call(mRoot, "addChild", {parent});
  Call(parent, "addChild", {child});
  Call(mRoot, "addChild", {other});
  InteractiveObjectBinding* binding = InteractiveOf(child);
  ASSERT_NE(binding, nullptr);
  // Both types are heard on both sprites, so a change that sent focusIn and focusOut together
  // would leave four calls instead of two.
  for (const char* type : {"focusIn", "focusOut"}) {
    Listen(child, type, &kTargetHeard);
    Listen(parent, type, &kParentHeard);
  }
  struct Case {
    bool Gained;
    const Value* Related;
    const char* Type;
  };
  // A null Related stands for a change with no other object involved; the event must then answer
  // null as well.
  const Case cases[] = {
      {true, &other, "focusIn"},
      {false, &other, "focusOut"},
      {false, nullptr, "focusOut"},
  };
  for (const Case& c : cases) {
    Trail() = ListenerTrail();
    // Calls the binding directly, so the test needs no real focus movement.
    binding->OnFocusChange(c.Gained, c.Related ? DisplayOf(*c.Related)->GetDisplayObject() : nullptr, 0);
    ASSERT_EQ(Trail().Calls, (std::vector<std::string>{"target", "parent"})) << c.Type;
    const CountedValue& e = Trail().Events.back();
    FocusEvent* native = NativeInstanceOf<FocusEvent>(e, &kFocusEventClassRecord);
    ASSERT_NE(native, nullptr) << c.Type;
    EXPECT_EQ(std::string(native->GetType().ToCStr()), c.Type);
    EXPECT_EQ(native->GetTarget(), GetScriptObject(child));
    EXPECT_TRUE(native->HasFlag(Event::kFlag_Bubbles));
    EXPECT_FALSE(native->HasFlag(Event::kFlag_Cancelable));
    EXPECT_EQ(native->GetRelatedObject(), c.Related ? GetScriptObject(*c.Related) : nullptr) << c.Type;
    EXPECT_FALSE(native->GetShiftKey());
    EXPECT_EQ(native->GetKeyCode(), 0u);
  }
  EXPECT_FALSE(Vm()->IsExceptionPending());
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
