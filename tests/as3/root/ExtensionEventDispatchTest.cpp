// The movie's mouse, key and focus events while the VM's extensions are on
// (and off): the class each is made of and the mouse, button and
// controller indices it carries, through input injected into a real
// script root; a clone of a movie-made MouseEventEx keeps its indices;
// the stage's MouseCursorEvent of a cursor change, which can keep the
// host from hearing the change.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "as3/lib/ambrel_vyx/ExtensionEventClasses.h"
#include "as3/lib/flash_display/DisplayObjectClass.h"
#include "as3/root/MouseCursorNames.h"
#include "as3/root/bindings/DisplayObjectBinding.h"
#include "as3/root/bindings/InteractiveBindings.h"
#include "movie/display/InputEventQueue.h"
#include "movie/display/MovieEvent.h"
#include "tests/as3/root/CursorChangeRecording.h"
#include "tests/as3/root/ScriptRootFixture.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

// Feeds mouse, key, focus and cursor input into a playing script root and examines the event
// objects that a recording listener receives. The VM's extensions flag is set before the input,
// because it decides which class an event is made of. Mouse input goes through the movie and an
// advance, while key, focus and cursor changes are handed straight to the root or a binding. What
// the listeners record gathers in one shared trail, which Heard empties, so a test takes its
// events before it sends the next input.
const UInt32 kAnyCount = PackMethod(0, kMember_Method, 0, kMethod_AnyCount);
const NativeMethodRecord kHeard = {RecordCall, nullptr, "heard", nullptr, kAnyCount};

class ExtensionEventDispatchTest : public ScriptRootFixture {
 protected:
  // Stops when the base set-up failed fatally, since that failure returns from the base function
  // alone.
  void SetUp() override {
    ScriptRootFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PlayRootMovie());
    // Raised from the start because the tests send input for mouse indices above 0, up to 5.
    mpMovie->SetMouseCursorCount(Vyx::MovieImpl::kMaxCursors);
    mpMovie->Advance(0.0f, 0, false);
    mStage = ObjectValue(Stage()->GetStageBinding()->GetScriptObject());
    // A 100 px square under the pointer at (10, 10) px.
    mSprite = New("flash.display.Sprite");
    CountedValue graphics = Read(mSprite, "graphics");
    Call(graphics, "beginFill", {Number(0xff0000)});
    Call(graphics, "drawRect", {Number(0), Number(0), Number(100), Number(100)});
    Call(ObjectValue(GetBoundScriptObject(RootClip())), "addChild", {mSprite});
  }
  void TearDown() override {
    // Lets go of the script objects before the base fixture is taken down. Left alone, these
    // members would be destroyed with the fixture object, after TearDown has finished.
    mStage = mSprite = CountedValue();
    ScriptRootFixture::TearDown();
  }

  static CountedValue Number(double d) {
    CountedValue v;
    v.SetNumber(d);
    return v;
  }
  // The listener is not handed back, so it cannot be removed later. The cursor test needs that and
  // adds its listeners itself.
  void Listen(const Value& on, const char* type) { Call(on, "addEventListener", {StringValue(type), Listener(&kHeard)}); }
  // Hands the input to the movie and then advances by no time, so that it has been dispatched when
  // this returns and Heard can be called straight away. The point (10, 10) lies inside the square.
  void Mouse(UInt32 type, UInt32 button, UInt32 mouseIndex) {
    mpMovie->HandleEvent(Vyx::MouseEvent(type, 10, 10, button, mouseIndex));
    mpMovie->Advance(0.0f, 0, false);
  }
  // The events heard since the last call.
  std::vector<CountedValue> Heard() {
    // Copied before the trail is reset; the counted values keep the events alive for the caller.
    std::vector<CountedValue> out = Trail().Events;
    Trail() = ListenerTrail();
    return out;
  }
  // A value that is no event gives "<no event>", which fails the caller's comparison and does not
  // crash it.
  std::string TypeOf(const Value& e) {
    Event* event = NativeInstanceOf<Event>(e, &kEventClassRecord);
    return event ? event->GetType().ToCStr() : "<no event>";
  }
  // A uint variable of the event as decimal text.
  std::string Index(const Value& e, const char* name) {
    // A failed read or conversion gives "<error>", which cannot be mistaken for an index.
    UInt32 n = 0;
    return Read(e, name).ToUInt32(&n) ? std::to_string(n) : "<error>";
  }

  CountedValue mStage;
  CountedValue mSprite;
};

TEST_F(ExtensionEventDispatchTest, MouseEventsAreMouseEventExWithTheirMouseAndButtonIndices) {
  Vm()->SetExtensionsEnabled(true);
  for (const char* type : {"mouseDown", "mouseUp", "click"}) Listen(mSprite, type);
  struct Case {
    UInt32 Button;
    UInt32 MouseIndex;
  };
  // The rows vary button and mouse apart from each other. With button 2 and mouse 3, for example,
  // swapped indices would show at once.
  const Case cases[] = {{0, 0}, {1, 0}, {2, 3}, {0, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "button " << c.Button << " mouse " << c.MouseIndex);
    Mouse(Vyx::MovieEvent::kMouseDown, c.Button, c.MouseIndex);
    Mouse(Vyx::MovieEvent::kMouseUp, c.Button, c.MouseIndex);
    const std::vector<CountedValue> heard = Heard();
    // One press and release makes three events, in this order: the down, the up and the click, for
    // buttons other than 0 as well.
    ASSERT_EQ(heard.size(), 3u);
    const char* const expected[] = {"mouseDown", "mouseUp", "click"};
    for (UInt32 i = 0; i < 3; ++i) {
      const Value& e = heard[i];
      EXPECT_EQ(TypeOf(e), expected[i]);
      MouseEventEx* native = NativeInstanceOf<MouseEventEx>(e, &kMouseEventExClassRecord);
      ASSERT_NE(native, nullptr) << expected[i];
      EXPECT_EQ(Index(e, "mouseIdx"), std::to_string(c.MouseIndex)) << expected[i];
      EXPECT_EQ(Index(e, "buttonIdx"), std::to_string(c.Button)) << expected[i];
      EXPECT_EQ(Index(e, "nestingIdx"), "0") << expected[i];
      // The target is the sprite itself, the object under the pointer.
      EXPECT_EQ(native->GetTarget(), GetScriptObject(mSprite));
    }
  }
}

TEST_F(ExtensionEventDispatchTest, ACloneOfAMovieMadeMouseEventExKeepsItsIndicesAndPoint) {
  Vm()->SetExtensionsEnabled(true);
  Listen(mSprite, "mouseDown");
  // Button 2 of mouse 4: the indices differ from each other and from 0, so a clone that lost or
  // swapped them would be noticed.
  Mouse(Vyx::MovieEvent::kMouseDown, 2, 4);
  const std::vector<CountedValue> heard = Heard();
  ASSERT_EQ(heard.size(), 1u);
  const CountedValue copy = Call(heard[0], "clone");
  ASSERT_NE(NativeInstanceOf<MouseEventEx>(copy, &kMouseEventExClassRecord), nullptr);
  EXPECT_EQ(TypeOf(copy), "mouseDown");
  EXPECT_EQ(Index(copy, "mouseIdx"), "4");
  EXPECT_EQ(Index(copy, "buttonIdx"), "2");
  double x = -1;
  ASSERT_TRUE(Read(copy, "localX").ToNumber(&x));
  // The sprite was not moved from (0, 0), so the pointer's 10 px is also its local position.
  EXPECT_EQ(x, 10);
}

TEST_F(ExtensionEventDispatchTest, KeyEventsAreKeyboardEventExWithTheirController) {
  Vm()->SetExtensionsEnabled(true);
  Listen(mStage, "keyDown");
  Listen(mStage, "keyUp");
  for (UInt8 controller : {UInt8(0), UInt8(2), UInt8(5)}) {
    for (UInt32 id : {UInt32(Vyx::kEvent_KeyDown), UInt32(Vyx::kEvent_KeyUp)}) {
      // The controller is given twice, in the core event and as an argument of the root's handler
      // below, with the same value in both.
      Vyx::CoreEvent key(id, controller);
      key.KeyCode = 65;
      // Holds a pointer to the local event, which has to live until the handler returns.
      const Vyx::KeyNotifyInfo info = {&key, false};
      if (id == Vyx::kEvent_KeyDown) mpRoot->OnKeyDown(controller, id, &info);
      else mpRoot->OnKeyUp(controller, id, &info);
      const std::vector<CountedValue> heard = Heard();
      // Taken after each key call, so one event is expected and not a growing list.
      ASSERT_EQ(heard.size(), 1u) << int(controller);
      ASSERT_NE(NativeInstanceOf<KeyboardEventEx>(heard[0], &kKeyboardEventExClassRecord), nullptr);
      EXPECT_EQ(TypeOf(heard[0]), id == Vyx::kEvent_KeyDown ? "keyDown" : "keyUp");
      EXPECT_EQ(Index(heard[0], "controllerIdx"), std::to_string(controller));
      EXPECT_EQ(Index(heard[0], "keyCode"), "65");
      // The clone keeps the controller.
      EXPECT_EQ(Index(Call(heard[0], "clone"), "controllerIdx"), std::to_string(controller));
    }
  }
}

TEST_F(ExtensionEventDispatchTest, FocusEventsAreFocusEventExWithTheirController) {
  Vm()->SetExtensionsEnabled(true);
  const CountedValue other = New("flash.display.Sprite");
  Call(ObjectValue(GetBoundScriptObject(RootClip())), "addChild", {other});
  Listen(mSprite, "focusIn");
  DisplayObject* display = DisplayObject::FromValue(mSprite);
  // Focus is reported to the native object's script binding, so the test goes from the script
  // value to the display object and on to its interactive binding.
  InteractiveObjectBinding* binding = GetScriptBinding(display->GetDisplayObject())->AsInteractiveObject();
  ASSERT_NE(binding, nullptr);
  // The sprite gains the focus, the other sprite is the related object and 3 is the controller.
  binding->OnFocusChange(true, DisplayObject::FromValue(other)->GetDisplayObject(), 3);
  const std::vector<CountedValue> heard = Heard();
  ASSERT_EQ(heard.size(), 1u);
  FocusEventEx* native = NativeInstanceOf<FocusEventEx>(heard[0], &kFocusEventExClassRecord);
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(Index(heard[0], "controllerIdx"), "3");
  EXPECT_EQ(native->GetRelatedObject(), GetScriptObject(other));
  EXPECT_TRUE(native->HasFlag(Event::kFlag_Bubbles));
}

TEST_F(ExtensionEventDispatchTest, WithTheExtensionsOffTheStandardClassesServe) {
  // Guards the premise of the test: the flag is off unless a test turns it on.
  ASSERT_FALSE(Vm()->AreExtensionsEnabled());
  Listen(mSprite, "mouseDown");
  Listen(mStage, "keyDown");
  Listen(mSprite, "focusIn");
  Mouse(Vyx::MovieEvent::kMouseDown, 0, 0);
  Vyx::CoreEvent key(Vyx::kEvent_KeyDown, 1);
  const Vyx::KeyNotifyInfo info = {&key, false};
  mpRoot->OnKeyDown(1, key.Id, &info);
  DisplayObject* display = DisplayObject::FromValue(mSprite);
  // A focus change without a related object; the event is still sent.
  GetScriptBinding(display->GetDisplayObject())->AsInteractiveObject()->OnFocusChange(true, nullptr, 1);
  const std::vector<CountedValue> heard = Heard();
  // The trail is read once after the three inputs, so its order is that of the calls: mouse, key,
  // focus.
  ASSERT_EQ(heard.size(), 3u);
  const char* const types[] = {"mouseDown", "keyDown", "focusIn"};
  const NativeClassRecord* const standard[] = {&kMouseEventClassRecord, &kKeyboardEventClassRecord,
                                               &kFocusEventClassRecord};
  const NativeClassRecord* const extended[] = {&kMouseEventExClassRecord, &kKeyboardEventExClassRecord,
                                               &kFocusEventExClassRecord};
  for (UInt32 i = 0; i < 3; ++i) {
    EXPECT_EQ(TypeOf(heard[i]), types[i]);
    EXPECT_NE(InstanceOfRecord(heard[i], standard[i]), nullptr) << types[i];
    // Being an instance of the standard class does not by itself rule out the extended one, hence
    // the second check.
    EXPECT_EQ(InstanceOfRecord(heard[i], extended[i]), nullptr) << types[i];
  }
}

TEST_F(ExtensionEventDispatchTest, ACursorChangeReachesTheStageAsMouseCursorEventWhileTheExtensionsAreOn) {
  Ptr<RecordingCursorHost> host = Ptr<RecordingCursorHost>::Adopt(new RecordingCursorHost);
  // The movie reports cursor changes to this handler, so its Seen list tells whether a change got
  // past the stage's listeners.
  mpMovie->SetState(Vyx::kStateId_UserEventHandler, host.Get());
  // Heard reads "cursor mouseIdx", while the host records "mouse type", with the two the other way
  // round.
  struct Case {
    bool Extensions;
    const NativeMethodRecord* Listener;  // on the stage; null for none
    const char* Name;
    SInt32 Mouse;
    const char* Heard;  // the event's cursor and mouseIdx; "" for no event
    bool HostHears;
  };
  // The rows go from no event to a prevented one: extensions off, no listener, a known name, the
  // unknown name "x", which arrives as "auto", and a listener that prevents the default, after
  // which the host hears nothing.
  const Case cases[] = {
      {false, &kHeard, "hand", 0, "", true},
      {true, nullptr, "hand", 0, "", true},
      {true, &kHeard, "hand", 2, "hand 2", true},
      {true, &kHeard, "x", 1, "auto 1", true},
      {true, &kPreventing, "ibeam", 0, "ibeam 0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Name << " extensions " << c.Extensions);
    Vm()->SetExtensionsEnabled(c.Extensions);
    CountedValue listener;
    if (c.Listener) {
      // Kept in a variable because the end of the loop must remove this very listener; otherwise
      // it would record the next row's change too.
      listener = Listener(c.Listener);
      Call(mStage, "addEventListener", {StringValue("mouseCursorChange"), listener});
    }
    // The host lives through the whole loop, so the last row's entries have to go.
    host->Seen.clear();
    SetMouseCursorByName(mpRoot, ScriptString(mpRoot->GetStringManager(), c.Name), c.Mouse);
    const std::vector<CountedValue> heard = Heard();
    if (*c.Heard) {
      ASSERT_EQ(heard.size(), 1u);
      const Value& e = heard[0];
      ASSERT_NE(NativeInstanceOf<MouseCursorEvent>(e, &kMouseCursorEventClassRecord), nullptr);
      EXPECT_EQ(TypeOf(e), "mouseCursorChange");
      CountedValue cursor = Read(e, "cursor");
      ScriptString text;
      ASSERT_TRUE(cursor.ToString(Vm(), &text));
      EXPECT_EQ(std::string(text.ToCStr()) + " " + Index(e, "mouseIdx"), c.Heard);
      EXPECT_FALSE(Read(e, "bubbles").GetBool());
      // Cancelable is what gives the preventing listener its effect on the host.
      EXPECT_TRUE(Read(e, "cancelable").GetBool());
      // Its copy is a plain Event.
      const CountedValue copy = Call(e, "clone");
      EXPECT_EQ(InstanceOfRecord(copy, &kMouseCursorEventClassRecord), nullptr);
      EXPECT_NE(InstanceOfRecord(copy, &kEventClassRecord), nullptr);
    } else {
      EXPECT_TRUE(heard.empty());
    }
    // The host gets a cursor type and not a name, so the expected number comes from the same name
    // through CursorTypeOf.
    const std::string expected = std::to_string(c.Mouse) + " " + std::to_string(CursorTypeOf(c.Name, std::strlen(c.Name)));
    // Compares the whole list, so a change reported twice fails as well as one that is missing.
    EXPECT_EQ(host->Seen, c.HostHears ? std::vector<std::string>{expected} : std::vector<std::string>{});
    if (c.Listener) Call(mStage, "removeEventListener", {StringValue("mouseCursorChange"), listener});
  }
  EXPECT_FALSE(Vm()->IsExceptionPending());
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
