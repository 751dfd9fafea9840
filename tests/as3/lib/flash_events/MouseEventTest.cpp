// The MouseEvent class through the VM: construction and its defaults,
// the members and their unit conversions, toString, clone, the
// not-implemented members and the constants.
#include <gtest/gtest.h>

#include "as3/lib/flash_events/MouseEventClass.h"
#include "tests/as3/lib/flash_events/EventsTestVm.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

// MouseEvents are made and used as script would do it, and the native object is then checked for
// how the values are stored. Coordinates are kept natively in twentieths of a pixel but read in
// pixels by script, the three control key names share one stored value, and buttonDown is one bit
// of a wider button mask. The tests compare both sides, because a script write followed by a
// script read would not reveal a wrong native unit or a lost bit.
const char kMouseEvent[] = "flash.events.MouseEvent";

// Null when the value is not a MouseEvent, which the clone test uses to check the class of a copy.
MouseEvent* NativeOf(const Value& v) { return NativeInstanceOf<MouseEvent>(v, &kMouseEventClassRecord); }

TEST(MouseEvent, ScriptMadeEventKeepsZeroDefaults) {
  EventsTestVm vm;
  const CountedValue e = vm.New(kMouseEvent, {vm.StringValue("click")});
  ASSERT_NE(NativeOf(e), nullptr);
  for (const char* name : {"bubbles", "cancelable", "altKey", "ctrlKey", "controlKey", "commandKey", "shiftKey",
                           "buttonDown"})
    EXPECT_FALSE(vm.Read(e, name).GetBool()) << name;
  for (const char* name : {"localX", "localY", "stageX", "stageY", "delta"})
    EXPECT_EQ(vm.ToText(vm.Read(e, name)), "0") << name;
  EXPECT_TRUE(vm.Read(e, "relatedObject").IsNull());
  // buttonDown shows one bit only, so the whole mask is checked natively.
  EXPECT_EQ(NativeOf(e)->GetButtons(), 0u);

  Error error;
  vm.New(kMouseEvent, {}, &error);
  EXPECT_EQ(error, Error("ArgumentError", 1063));
}

TEST(MouseEvent, ConstructorArgumentsInOrder) {
  EventsTestVm vm;
  TreeDispatcher* node = nullptr;
  // A tree node is a dispatcher but not an InteractiveObject, so it is refused as relatedObject
  // without an error.
  const CountedValue notInteractive = vm.NewTreeNode(&node);
  // type, bubbles, cancelable, localX, localY, relatedObject, ctrlKey,
  // altKey, shiftKey, buttonDown, delta, ignored
  const CountedValue e =
      vm.New(kMouseEvent, {vm.StringValue("mouseDown"), BoolValue(true), BoolValue(true), NumberValue(10),
                           NumberValue(-2.5), notInteractive, BoolValue(true), BoolValue(false), BoolValue(true),
                           BoolValue(true), NumberValue(-3), NumberValue(99)});
  MouseEvent* native = NativeOf(e);
  ASSERT_NE(native, nullptr);
  // 10 pixels times 20 is 200, and -2.5 times 20 is -50, so fractions and signs survive the
  // scaling.
  EXPECT_EQ(native->GetLocalX(), 200.0);
  EXPECT_EQ(native->GetLocalY(), -50.0);
  EXPECT_EQ(vm.ToText(vm.Read(e, "localX")), "10");
  EXPECT_EQ(vm.ToText(vm.Read(e, "localY")), "-2.5");
  EXPECT_TRUE(vm.Read(e, "relatedObject").IsNull()) << "only an InteractiveObject is kept";
  // ctrlKey was passed as true and is read here under another of its names.
  EXPECT_TRUE(vm.Read(e, "commandKey").GetBool());
  EXPECT_FALSE(vm.Read(e, "altKey").GetBool());
  EXPECT_TRUE(vm.Read(e, "shiftKey").GetBool());
  // buttonDown given as true sets the lowest bit of the mask.
  EXPECT_EQ(native->GetButtons(), 1u);
  EXPECT_EQ(vm.ToText(vm.Read(e, "delta")), "-3");
  EXPECT_TRUE(vm.Read(e, "bubbles").GetBool());

  Error error;
  // localX is the first argument here whose conversion can throw, and its exception ends the
  // construction.
  vm.New(kMouseEvent, {vm.StringValue("t"), BoolValue(false), BoolValue(false), vm.ThrowingObject()}, &error);
  EXPECT_EQ(error, Error(LibraryVm::kThrownText, 0));
}

TEST(MouseEvent, SettersConvertAndShareTheirStorage) {
  EventsTestVm vm;
  const CountedValue e = vm.New(kMouseEvent, {vm.StringValue("t")});
  MouseEvent* native = NativeOf(e);
  ASSERT_NE(native, nullptr);

  EXPECT_EQ(vm.Write(e, "localX", NumberValue(10)), kNoError);
  EXPECT_EQ(native->GetLocalX(), 200.0);
  EXPECT_EQ(vm.ToText(vm.Read(e, "localX")), "10");

  // One byte answers all three names.
  struct KeyCase {
    const char* Written;
    bool On;
  };
  // The values alternate on, off, on, so each write has to change what all three names answer.
  for (const KeyCase& c : {KeyCase{"ctrlKey", true}, KeyCase{"controlKey", false}, KeyCase{"commandKey", true}}) {
    EXPECT_EQ(vm.Write(e, c.Written, BoolValue(c.On)), kNoError);
    for (const char* read : {"ctrlKey", "controlKey", "commandKey"})
      EXPECT_EQ(vm.Read(e, read).GetBool(), c.On) << c.Written << " then " << read;
  }

  // Two further buttons are held, so that the writes below can show they leave the other bits
  // alone: 0x7 becomes 0x6 and then 0x7 again.
  native->SetButtons(0x7);
  EXPECT_EQ(vm.Write(e, "buttonDown", BoolValue(false)), kNoError);
  EXPECT_EQ(native->GetButtons(), 0x6u);
  EXPECT_EQ(vm.Write(e, "buttonDown", BoolValue(true)), kNoError);
  EXPECT_EQ(native->GetButtons(), 0x7u);

  // delta is a signed 32-bit integer, so 2^32 - 1 wraps to -1.
  EXPECT_EQ(vm.Write(e, "delta", NumberValue(4294967295.0)), kNoError);
  EXPECT_EQ(vm.ToText(vm.Read(e, "delta")), "-1");

  // A failing conversion stores nothing.
  EXPECT_EQ(vm.Write(e, "localY", NumberValue(3)), kNoError);
  EXPECT_EQ(vm.Write(e, "localY", vm.ThrowingObject()), Error(LibraryVm::kThrownText, 0));
  // The 3 pixels written before are still there, as 3 times 20.
  EXPECT_EQ(native->GetLocalY(), 60.0);

  // An object that is not an InteractiveObject is not kept.
  EXPECT_EQ(vm.Write(e, "relatedObject", vm.NewObject()), kNoError);
  EXPECT_TRUE(vm.Read(e, "relatedObject").IsNull());
  // stageX has no setter.
  EXPECT_NE(vm.Write(e, "stageX", NumberValue(1)), kNoError);
}

TEST(MouseEvent, ToStringNamesTheMouseFields) {
  EventsTestVm vm;
  const CountedValue e =
      vm.New(kMouseEvent, {vm.StringValue("click"), BoolValue(true), BoolValue(false), NumberValue(1.5),
                           NumberValue(2), CountedValue(Value::GetNullConst()), BoolValue(false), BoolValue(true),
                           BoolValue(false), BoolValue(false), IntValue(7)});
  // The text names the coordinates in pixels and leaves out commandKey and buttonDown. A change in
  // the order or the set of fields breaks this comparison, and the clone test compares through the
  // same text.
  EXPECT_EQ(vm.Text(e, "toString"),
            "[MouseEvent type=\"click\" bubbles=true cancelable=false eventPhase=2 localX=1.5 localY=2 stageX=0 "
            "stageY=0 relatedObject=null ctrlKey=false altKey=true shiftKey=false delta=7]");
}

TEST(MouseEvent, CloneCopiesTheMouseFieldsAndMakesAMouseEvent) {
  EventsTestVm vm;
  const CountedValue d = vm.NewDispatcher();
  const CountedValue e =
      vm.New(kMouseEvent, {vm.StringValue("mouseUp"), BoolValue(true), BoolValue(true), NumberValue(4),
                           NumberValue(5), CountedValue(Value::GetNullConst()), BoolValue(true), BoolValue(true),
                           BoolValue(true), BoolValue(true), IntValue(-2)});
  // The bit 0x4 cannot be set through buttonDown, and toString does not show the mask, so the
  // native check on the copy below is the one that proves the whole mask is copied.
  NativeOf(e)->SetButtons(0x5);
  // Dispatching first gives the event a target and a dispatched state: the copy keeps the target
  // but must start undispatched.
  vm.Dispatch(d, e);
  const CountedValue copy = vm.Call(e, "clone");
  MouseEvent* c = NativeOf(copy);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, NativeOf(e));
  EXPECT_FALSE(c->HasFlag(Event::kFlag_Dispatched));
  EXPECT_EQ(c->GetTarget(), GetScriptObject(d));
  EXPECT_EQ(c->GetButtons(), 0x5u);
  EXPECT_EQ(vm.Text(copy, "toString"), vm.Text(e, "toString"));
  // Cloning through the Event member gives the same class.
  EXPECT_NE(NativeOf(vm.Call(copy, "clone")), nullptr);
}

TEST(MouseEvent, NotImplementedMembersLogAndAnswerDefaults) {
  EventsTestVm vm;
  const CountedValue e = vm.New(kMouseEvent, {vm.StringValue("t")});
  // The read logs a line and answers the default of its numeric type.
  EXPECT_EQ(vm.ToText(vm.Read(e, "clickCount")), "0");
  EXPECT_TRUE(vm.Call(e, "updateAfterEvent").IsUndefined());
  const std::vector<std::string> lines = vm.LogLines(2);
  // Construction must not log, or the two expected lines would move.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "The method MouseEvent::clickCountGet() is not implemented\n");
  EXPECT_EQ(lines[1], "The method MouseEvent::updateAfterEvent() is not implemented\n");
}

TEST(MouseEvent, ClassConstants) {
  const std::pair<const char*, const char*> cases[] = {
      {"CLICK", "click"},           {"CONTEXT_MENU", "contextMenu"},  {"DOUBLE_CLICK", "doubleClick"},
      {"MIDDLE_MOUSE_UP", "middleMouseUp"}, {"MOUSE_OUT", "mouseOut"}, {"MOUSE_WHEEL", "mouseWheel"},
      {"RIGHT_MOUSE_DOWN", "rightMouseDown"}, {"ROLL_OUT", "rollOut"}, {"ROLL_OVER", "rollOver"},
  };
  EventsTestVm vm;
  for (const auto& c : cases) {
    CountedValue v;
    ASSERT_TRUE(vm->GetPropertyOfValue(vm.ClassValue(kMouseEvent), vm.Public(c.first), &v)) << c.first;
    EXPECT_EQ(vm.ToText(v), c.second) << c.first;
  }
  // A MouseEvent is an Event.
  const CountedValue e = vm.New(kMouseEvent, {vm.StringValue("t")});
  // A lookup with the base class's record accepts the derived instance.
  EXPECT_NE(NativeInstanceOf<Event>(e, &kEventClassRecord), nullptr);
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
