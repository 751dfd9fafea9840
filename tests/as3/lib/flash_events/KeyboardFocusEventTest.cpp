// The KeyboardEvent and FocusEvent classes through the VM: construction
// and defaults, the modifier bits shared by their names, the computed key
// location, the character code's byte, toString, clone, the
// not-implemented members and the constants.
#include <gtest/gtest.h>

#include "as3/lib/flash_events/FocusEventClass.h"
#include "as3/lib/flash_events/KeyboardEventClass.h"
#include "tests/as3/lib/flash_events/EventsTestVm.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

// Script events are built by class name through EventsTestVm and read and written as properties,
// while KeyOf and FocusOf reach the native object behind the same value to check what was stored.
// The three modifier keys of a KeyboardEvent share the low bits of its key record, and keyLocation
// is worked out from those bits on a read and then kept, so the order of reads and writes matters
// in these tests. A FocusEvent keeps its own shiftKey, keyCode and relatedObject. Log checks come
// last in a test, since they count the lines of all earlier calls.
const char kKeyboardEvent[] = "flash.events.KeyboardEvent";
const char kFocusEvent[] = "flash.events.FocusEvent";

// The result is null when the value is not an instance of the class, so a test asserts on it
// before using the pointer further.
KeyboardEvent* KeyOf(const Value& v) { return NativeInstanceOf<KeyboardEvent>(v, &kKeyboardEventClassRecord); }
FocusEvent* FocusOf(const Value& v) { return NativeInstanceOf<FocusEvent>(v, &kFocusEventClassRecord); }

TEST(KeyboardEvent, ConstructorTakesOnlyTheEventArguments) {
  EventsTestVm vm;
  // Arguments past cancelable (charCode, keyCode, ...) are ignored.
  const CountedValue e = vm.New(kKeyboardEvent, {vm.StringValue("keyDown"), BoolValue(true), BoolValue(true),
                                                 IntValue(65), IntValue(65), IntValue(1), BoolValue(true),
                                                 BoolValue(true), BoolValue(true)});
  KeyboardEvent* native = KeyOf(e);
  ASSERT_NE(native, nullptr);
  EXPECT_TRUE(vm.Read(e, "bubbles").GetBool());
  EXPECT_TRUE(vm.Read(e, "cancelable").GetBool());
  // The arguments 65, 65 and 1 would show up here if the constructor read them.
  for (const char* name : {"charCode", "keyCode", "keyLocation"}) EXPECT_EQ(vm.ToText(vm.Read(e, name)), "0") << name;
  for (const char* name : {"ctrlKey", "controlKey", "commandKey", "altKey", "shiftKey"})
    EXPECT_FALSE(vm.Read(e, name).GetBool()) << name;
  EXPECT_EQ(native->GetKeyRecord().PointerIndex, 255u) << "no controller";
  EXPECT_NE(NativeInstanceOf<Event>(e, &kEventClassRecord), nullptr);

  Error error;
  // Without a type the constructor raises an error instead of making an event; New hands it back
  // through the last parameter.
  vm.New(kKeyboardEvent, {}, &error);
  EXPECT_EQ(error, Error("ArgumentError", 1063));
}

TEST(KeyboardEvent, KeyLocationComesFromTheModifiersUntilSet) {
  struct Case {
    UInt8 Modifiers;
    const char* Location;
  };
  // Bits 0x01 (shift), 0x02 (ctrl) and 0x04 (alt) are the modifiers, 0x08 is caps lock and 0x40
  // marks the right-hand key. With no modifier the location is 0, with one it is 1, and with 0x40
  // as well it is 2: 0x46 holds ctrl, alt and the right-hand bit, so it gives 2.
  const Case cases[] = {
      {0x00, "0"}, {0x08, "0"}, {0x40, "0"},  // caps lock and the right-hand bit alone are no modifier
      {0x01, "1"}, {0x02, "1"}, {0x04, "1"}, {0x41, "2"}, {0x46, "2"},
  };
  EventsTestVm vm;
  for (const Case& c : cases) {
    // A new event for each case is needed because the first read of keyLocation fixes its value.
    const CountedValue e = vm.New(kKeyboardEvent, {vm.StringValue("keyDown")});
    Vyx::CoreEvent record;
    record.Flags = c.Modifiers;
    KeyOf(e)->SetKeyRecord(record);
    EXPECT_EQ(vm.ToText(vm.Read(e, "keyLocation")), c.Location) << int(c.Modifiers);
  }

  // Once computed or set, the value stays; -1 computes it again.
  const CountedValue e = vm.New(kKeyboardEvent, {vm.StringValue("keyDown")});
  EXPECT_EQ(vm.ToText(vm.Read(e, "keyLocation")), "0");
  // Shift alone would compute to 1, so reading 0 again shows that the first result was stored.
  EXPECT_EQ(vm.Write(e, "shiftKey", BoolValue(true)), kNoError);
  EXPECT_EQ(vm.ToText(vm.Read(e, "keyLocation")), "0") << "kept from the first read";
  EXPECT_EQ(vm.Write(e, "keyLocation", IntValue(3)), kNoError);
  EXPECT_EQ(vm.ToText(vm.Read(e, "keyLocation")), "3");
  // Shift is still set and the right-hand bit is not, so the new computation gives 1 and the 3
  // written before is gone.
  EXPECT_EQ(vm.Write(e, "keyLocation", IntValue(-1)), kNoError);
  EXPECT_EQ(vm.ToText(vm.Read(e, "keyLocation")), "1");
}

TEST(KeyboardEvent, SettersShareTheModifierBitsAndConvert) {
  EventsTestVm vm;
  const CountedValue e = vm.New(kKeyboardEvent, {vm.StringValue("keyUp")});
  KeyboardEvent* native = KeyOf(e);
  ASSERT_NE(native, nullptr);

  // ctrlKey, controlKey and commandKey are one bit.
  struct KeyCase {
    const char* Written;
    bool On;
  };
  // The values alternate, so that a name writing to some other bit would be noticed. The last one
  // leaves the shared bit on, which the modifier sums below rely on.
  for (const KeyCase& c : {KeyCase{"commandKey", true}, KeyCase{"ctrlKey", false}, KeyCase{"controlKey", true}}) {
    EXPECT_EQ(vm.Write(e, c.Written, BoolValue(c.On)), kNoError);
    for (const char* read : {"ctrlKey", "controlKey", "commandKey"})
      EXPECT_EQ(vm.Read(e, read).GetBool(), c.On) << c.Written << " then " << read;
  }
  EXPECT_EQ(vm.Write(e, "altKey", BoolValue(true)), kNoError);
  EXPECT_EQ(vm.Write(e, "shiftKey", BoolValue(true)), kNoError);
  // Ctrl 0x02 from the loop, alt 0x04 and shift 0x01 add up to 0x07.
  EXPECT_EQ(native->GetModifiers(), 0x07u);
  EXPECT_EQ(vm.Write(e, "altKey", BoolValue(false)), kNoError);
  EXPECT_EQ(native->GetModifiers(), 0x03u) << "only its own bit cleared";

  struct CodeCase {
    const char* Name;
    CountedValue Written;
    const char* Read;
  };
  // 0x141 is 321, whose low byte 0x41 is 65, and -1 leaves 0xFF, which is 255. The key code keeps
  // 32 bits, so 2^32 + 9 wraps to 9. That row has to stay last, because the failed write after the
  // loop expects to find 9.
  const CodeCase codes[] = {
      {"charCode", IntValue(0x141), "65"},           // the low byte
      {"charCode", NumberValue(-1), "255"},
      {"keyCode", NumberValue(-1), "4294967295"},    // 32-bit conversion
      {"keyCode", NumberValue(4294967296.0 + 9), "9"},
  };
  for (const CodeCase& c : codes) {
    EXPECT_EQ(vm.Write(e, c.Name, c.Written), kNoError) << c.Name;
    EXPECT_EQ(vm.ToText(vm.Read(e, c.Name)), c.Read) << c.Name;
  }
  // A failing conversion stores nothing.
  EXPECT_EQ(vm.Write(e, "keyCode", vm.ThrowingObject()), Error(LibraryVm::kThrownText, 0));
  EXPECT_EQ(native->GetKeyCode(), 9u);
  // keyLocation has not been read on this event yet, so a failed write must leave it uncomputed;
  // the read then derives 1 from modifiers 0x03.
  EXPECT_EQ(vm.Write(e, "keyLocation", vm.ThrowingObject()), Error(LibraryVm::kThrownText, 0));
  EXPECT_EQ(vm.ToText(vm.Read(e, "keyLocation")), "1") << "still computed";
}

TEST(KeyboardEvent, ToStringCloneAndUpdateAfterEvent) {
  EventsTestVm vm;
  const CountedValue d = vm.NewDispatcher();
  const CountedValue e = vm.New(kKeyboardEvent, {vm.StringValue("keyDown"), BoolValue(true)});
  // The second constructor argument is the pointer index that the copy must still carry further
  // down.
  Vyx::CoreEvent record(64, 2);
  record.KeyCode = 65;
  record.AsciiCode = 'A';
  // Shift with the right-hand bit: toString shows shiftKey=true and keyLocation=2.
  record.Flags = 0x41;
  KeyOf(e)->SetKeyRecord(record);
  EXPECT_EQ(vm.Text(e, "toString"),
            "[KeyboardEvent type=\"keyDown\" bubbles=true cancelable=false eventPhase=2 charCode=65 keyCode=65 "
            "keyLocation=2 ctrlKey=false altKey=false shiftKey=true]");

  // The modifiers can never compute to 7, so finding 7 in the copy proves that the stored location
  // was copied and not derived again.
  EXPECT_EQ(vm.Write(e, "keyLocation", IntValue(7)), kNoError);
  // The original goes through a dispatch before it is cloned, so the missing flag on the copy
  // means something.
  vm.Dispatch(d, e);
  const CountedValue copy = vm.Call(e, "clone");
  KeyboardEvent* c = KeyOf(copy);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, KeyOf(e));
  EXPECT_FALSE(c->HasFlag(Event::kFlag_Dispatched));
  EXPECT_EQ(c->GetKeyRecord().PointerIndex, 2u);
  EXPECT_EQ(vm.ToText(vm.Read(copy, "keyLocation")), "7");
  EXPECT_EQ(vm.Text(copy, "toString"), vm.Text(e, "toString"));

  EXPECT_TRUE(vm.Call(e, "updateAfterEvent").IsUndefined());
  const std::vector<std::string> lines = vm.LogLines(2);
  // A single line also shows that clone and toString are implemented and log nothing.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "The method KeyboardEvent::updateAfterEvent() is not implemented\n");
}

TEST(FocusEvent, ConstructorArgumentsAndDefaults) {
  EventsTestVm vm;
  const CountedValue plain = vm.New(kFocusEvent, {vm.StringValue("focusIn")});
  ASSERT_NE(FocusOf(plain), nullptr);
  EXPECT_FALSE(vm.Read(plain, "bubbles").GetBool());
  EXPECT_TRUE(vm.Read(plain, "relatedObject").IsNull());
  EXPECT_FALSE(vm.Read(plain, "shiftKey").GetBool());
  EXPECT_EQ(vm.ToText(vm.Read(plain, "keyCode")), "0");

  // type, bubbles, cancelable, relatedObject (an InteractiveObject only),
  // shiftKey, keyCode, ignored
  const CountedValue e =
      vm.New(kFocusEvent, {vm.StringValue("keyFocusChange"), BoolValue(true), BoolValue(true), vm.NewDispatcher(),
                           IntValue(2), NumberValue(-2), IntValue(5)});
  ASSERT_NE(FocusOf(e), nullptr);
  EXPECT_TRUE(vm.Read(e, "cancelable").GetBool());
  // The dispatcher passed as relatedObject is dropped silently: the event is still built and no
  // error is raised.
  EXPECT_TRUE(vm.Read(e, "relatedObject").IsNull());
  // The integer 2 was passed and converts to true.
  EXPECT_TRUE(vm.Read(e, "shiftKey").GetBool());
  // -2 wraps to 2^32 - 2.
  EXPECT_EQ(vm.ToText(vm.Read(e, "keyCode")), "4294967294");

  Error error;
  // The keyCode argument is the one that throws, and its exception is what the caller of the
  // constructor sees.
  vm.New(kFocusEvent, {vm.StringValue("t"), BoolValue(false), BoolValue(false), CountedValue(Value::GetNullConst()),
                       BoolValue(false), vm.ThrowingObject()},
         &error);
  EXPECT_EQ(error, Error(LibraryVm::kThrownText, 0));
}

TEST(FocusEvent, MembersToStringCloneAndDirection) {
  EventsTestVm vm;
  const CountedValue e = vm.New(kFocusEvent, {vm.StringValue("focusOut"), BoolValue(true)});
  EXPECT_EQ(vm.Write(e, "shiftKey", BoolValue(true)), kNoError);
  EXPECT_EQ(vm.Write(e, "keyCode", IntValue(9)), kNoError);
  // The 9 written before must survive the failed conversion; the toString below shows keyCode=9.
  EXPECT_EQ(vm.Write(e, "keyCode", vm.ThrowingObject()), Error(LibraryVm::kThrownText, 0));
  // An object that is not an InteractiveObject is not kept.
  EXPECT_EQ(vm.Write(e, "relatedObject", vm.NewDispatcher()), kNoError);
  EXPECT_TRUE(vm.Read(e, "relatedObject").IsNull());
  EXPECT_EQ(vm.Text(e, "toString"),
            "[FocusEvent type=\"focusOut\" bubbles=true cancelable=false eventPhase=2 relatedObject=null "
            "shiftKey=true keyCode=9]");

  const CountedValue copy = vm.Call(e, "clone");
  ASSERT_NE(FocusOf(copy), nullptr);
  EXPECT_NE(FocusOf(copy), FocusOf(e));
  EXPECT_EQ(vm.Text(copy, "toString"), vm.Text(e, "toString"));

  EXPECT_EQ(vm.ToText(vm.Read(e, "direction")), "");
  EXPECT_EQ(vm.Write(e, "direction", vm.StringValue("top")), kNoError);
  // The setter accepts the value and keeps nothing, so the getter gives its default again.
  EXPECT_EQ(vm.ToText(vm.Read(e, "direction")), "");
  const std::vector<std::string> lines = vm.LogLines(2);
  // Two reads and one write of direction make three lines.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "The method FocusEvent::directionGet() is not implemented\n");
  EXPECT_EQ(lines[1], "The method FocusEvent::directionSet() is not implemented\n");
}

TEST(KeyboardFocusEvent, ClassConstants) {
  const std::pair<const char*, const char*> cases[] = {
      {"KEY_DOWN", "keyDown"},
      {"KEY_UP", "keyUp"},
      {"FOCUS_IN", "focusIn"},
      {"FOCUS_OUT", "focusOut"},
      {"KEY_FOCUS_CHANGE", "keyFocusChange"},
      {"MOUSE_FOCUS_CHANGE", "mouseFocusChange"},
  };
  EventsTestVm vm;
  for (const auto& c : cases) {
    // Picks the class from the constant's name: KEY_DOWN and KEY_UP start with K and have D or U
    // at index 4, while KEY_FOCUS_CHANGE has F there and belongs to FocusEvent, as do the names
    // that start with F or M.
    const char* owner = c.first[0] == 'K' && c.first[4] != 'F' ? kKeyboardEvent : kFocusEvent;
    CountedValue v;
    ASSERT_TRUE(vm->GetPropertyOfValue(vm.ClassValue(owner), vm.Public(c.first), &v)) << c.first;
    EXPECT_EQ(vm.ToText(v), c.second) << c.first;
  }
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
