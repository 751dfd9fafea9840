// The event classes of the extension package ambrel.vyx through the VM:
// their start values and flags, the script variables and their
// conversions, the constructor arguments each takes, what a clone is,
// GamePadAnalogEvent's accessors and text form, and the constants.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as3/lib/ambrel_vyx/ExtensionEventClasses.h"
#include "tests/as3/lib/flash_events/EventsTestVm.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

// Checks the extension event classes by constructing them by qualified name and comparing property
// texts with tables of expected values. Arguments and written values are kept as Arg descriptions,
// which vm.Make turns into VM values just before use. The tests follow an event from its start
// state through constructor arguments and property writes to its clone. Two clone behaviours are
// told apart: the index events and GamePadAnalogEvent copy to their own class, while the cursor
// and IME events copy to a plain Event. Native getters and class records confirm what the script
// side reports.
const char kMouseEx[] = "ambrel.vyx.MouseEventEx";
const char kKeyEx[] = "ambrel.vyx.KeyboardEventEx";
const char kFocusEx[] = "ambrel.vyx.FocusEventEx";
const char kTextEx[] = "ambrel.vyx.TextEventEx";
const char kCursor[] = "ambrel.vyx.MouseCursorEvent";
const char kIme[] = "ambrel.vyx.IMEEventEx";
const char kGamePad[] = "ambrel.vyx.GamePadAnalogEvent";

TEST(ExtensionEvents, TypeAloneGivesTheStartFlagsAndTheInheritedTextForm) {
  EventsTestVm vm;
  struct Case {
    const char* Class;
    const char* Text;  // toString of new Class("t")
  };
  // The Ex classes derived from mouse, keyboard, focus and text events print their parent's name
  // and fields, so indices such as mouseIdx do not show up here. GamePadAnalogEvent is the one
  // that prints its own name and values.
  const Case cases[] = {
      {kMouseEx,
       "[MouseEvent type=\"t\" bubbles=false cancelable=false eventPhase=2 localX=0 localY=0 stageX=0 stageY=0 "
       "relatedObject=null ctrlKey=false altKey=false shiftKey=false delta=0]"},
      {kKeyEx,
       "[KeyboardEvent type=\"t\" bubbles=false cancelable=false eventPhase=2 charCode=0 keyCode=0 keyLocation=0 "
       "ctrlKey=false altKey=false shiftKey=false]"},
      {kFocusEx,
       "[FocusEvent type=\"t\" bubbles=false cancelable=false eventPhase=2 relatedObject=null shiftKey=false "
       "keyCode=0]"},
      {kTextEx, "[TextEvent type=\"t\" bubbles=false cancelable=false eventPhase=2 text=\"\"]"},
      // Cancelable from the start; its class name is Event's.
      {kCursor, "[Event type=\"t\" bubbles=false cancelable=true eventPhase=2]"},
      {kIme, "[Event type=\"t\" bubbles=false cancelable=false eventPhase=2]"},
      {kGamePad,
       "[GamePadAnalogEvent type=\"t\" bubbles=false cancelable=false eventPhase=2 code=0 controllerIdx=0 xvalue=0 "
       "yvalue=0]"},
  };
  for (const Case& c : cases) {
    const CountedValue e = vm.New(c.Class, {vm.StringValue("t")});
    // Stops the test if construction gave no object, since the calls below need a receiver.
    ASSERT_NE(GetScriptObject(e), nullptr) << c.Class;
    EXPECT_EQ(vm.Text(e, "toString"), c.Text) << c.Class;
    // Type is required.
    Error error;
    vm.New(c.Class, {}, &error);
    EXPECT_EQ(error, Error("ArgumentError", 1063)) << c.Class;
  }
}

TEST(ExtensionEvents, OwnFieldsStartAtTheirDefaultsAndAreScriptVariables) {
  EventsTestVm vm;
  // Each row is one round trip: read Start from a new event, write Written, then read the
  // converted value back as the text in Read.
  struct Case {
    const char* Class;
    const char* Field;
    const char* Start;
    Arg Written;
    const char* Read;
  };
  // The written kinds differ from the declared types on purpose. For a uint variable 2.7 is cut to
  // 2 and the string "7" becomes the number 7, while the number 5 written to the String variable
  // cursor is stored as text.
  const Case cases[] = {
      {kMouseEx, "mouseIdx", "0", I(-1), "4294967295"},  // uint variables convert with ToUint32
      {kMouseEx, "buttonIdx", "0", N(2.7), "2"},
      {kMouseEx, "nestingIdx", "0", S("7"), "7"},
      {kKeyEx, "controllerIdx", "0", U(3), "3"},
      {kFocusEx, "controllerIdx", "0", U(4), "4"},
      {kTextEx, "controllerIdx", "0", U(1), "1"},
      {kTextEx, "buttonIdx", "0", U(2), "2"},
      {kCursor, "cursor", "", I(5), "5"},  // String variables convert with ToString
      {kCursor, "mouseIdx", "0", U(5), "5"},
      {kIme, "message", "", S("SetIMEName"), "SetIMEName"},
  };
  for (const Case& c : cases) {
    // A new event for each row keeps the start value independent of earlier writes, as several
    // rows use the same class.
    const CountedValue e = vm.New(c.Class, {vm.StringValue("t")});
    EXPECT_EQ(vm.ToText(vm.Read(e, c.Field)), c.Start) << c.Class << "." << c.Field;
    EXPECT_EQ(vm.Write(e, c.Field, vm.Make(c.Written)), kNoError) << c.Class << "." << c.Field;
    EXPECT_EQ(vm.ToText(vm.Read(e, c.Field)), c.Read) << c.Class << "." << c.Field;
  }
  // The native fields are the variables.
  const CountedValue mouse = vm.New(kMouseEx, {vm.StringValue("t")});
  EXPECT_EQ(vm.Write(mouse, "buttonIdx", UIntValue(9)), kNoError);
  // The value written by script has to show up in the native getter. A separate script slot beside
  // the native field would pass the table above but fail here.
  EXPECT_EQ(NativeInstanceOf<MouseEventEx>(mouse, &kMouseEventExClassRecord)->GetButtonIdx(), 9u);
  const CountedValue cursor = vm.New(kCursor, {vm.StringValue("t")});
  EXPECT_EQ(vm.Write(cursor, "cursor", vm.StringValue("hand")), kNoError);
  EXPECT_STREQ(NativeInstanceOf<MouseCursorEvent>(cursor, &kMouseCursorEventClassRecord)->GetCursor().ToCStr(),
               "hand");
}

TEST(ExtensionEvents, ConstructorsTakeOnlyTheirParentsArguments) {
  EventsTestVm vm;
  struct Case {
    const char* Class;
    std::vector<Arg> Args;  // after the type
    const char* Property;
    const char* Read;
  };
  // Each row passes values beyond or beside the inherited parameters and names the property to
  // look at. In the focus row keyCode takes 33, the sixth argument counting the type, and the
  // seventh, 6, must leave controllerIdx at 0. The cursor row likewise passes "hand" where a
  // cursor argument might be expected, and cursor stays empty.
  const Case cases[] = {
      // MouseEvent's eleven: localX is the fourth; a twelfth is not an index.
      {kMouseEx, {B(true), B(false), N(1.5)}, "localX", "1.5"},
      {kMouseEx, {B(true), B(false), N(1), N(2), Arg{Arg::Null}, B(false), B(false), B(false), B(false), I(3), U(9)},
       "mouseIdx", "0"},
      {kFocusEx, {B(true), B(false), Arg{Arg::Null}, B(true), U(33), U(6)}, "keyCode", "33"},
      {kFocusEx, {B(true), B(false), Arg{Arg::Null}, B(true), U(33), U(6)}, "controllerIdx", "0"},
      {kKeyEx, {B(true), B(true), U(65), U(4)}, "controllerIdx", "0"},
      {kCursor, {B(true), B(false), S("hand"), U(2)}, "cursor", ""},
      {kIme, {B(false), B(false), S("m")}, "message", ""},
  };
  for (const Case& c : cases) {
    // The type is put first here, so positions in Args are shifted by one: the fourth constructor
    // argument is Args[2].
    std::vector<CountedValue> args = {vm.StringValue("t")};
    for (const Arg& a : c.Args) args.push_back(vm.Make(a));
    const CountedValue e = vm.New(c.Class, args);
    EXPECT_EQ(vm.ToText(vm.Read(e, c.Property)), c.Read) << c.Class << "." << c.Property;
  }
}

TEST(MouseCursorEvent, PassedFlagsReplaceTheStartFlags) {
  EventsTestVm vm;
  struct Case {
    std::vector<Arg> Args;  // after the type
    bool Bubbles;
    bool Cancelable;
  };
  // A flag changes only if its argument is present. With no arguments the event stays cancelable,
  // with bubbles alone it still does, and an explicit false in second place clears it.
  const Case cases[] = {
      {{}, false, true},
      {{B(true)}, true, true},
      {{B(false), B(false)}, false, false},
      {{B(true), B(true)}, true, true},
  };
  for (const Case& c : cases) {
    std::vector<CountedValue> args = {vm.StringValue("t")};
    for (const Arg& a : c.Args) args.push_back(vm.Make(a));
    // The loop runs over the named arrays themselves, so comparing cls with kCursor below is a
    // valid pointer comparison. For the row with only B(true), the cursor event is expected to be
    // cancelable, but the IME event is not, because one argument is fewer than the two needed to
    // set it.
    for (const char* cls : {kCursor, kIme}) {
      const CountedValue e = vm.New(cls, args);
      // IMEEventEx starts with no flag set.
      const bool cancelable = cls == kCursor ? c.Cancelable : c.Args.size() >= 2 && c.Cancelable;
      // The argument count in the failure message identifies the row, except that the last two
      // rows both have two arguments.
      EXPECT_EQ(vm.Read(e, "bubbles").GetBool(), c.Bubbles) << cls << " " << c.Args.size();
      EXPECT_EQ(vm.Read(e, "cancelable").GetBool(), cancelable) << cls << " " << c.Args.size();
    }
  }
}

TEST(ExtensionEvents, IndexEventsCloneToTheirOwnClassWithEveryField) {
  EventsTestVm vm;
  struct Case {
    const char* Class;
    const NativeClassRecord* Record;
    // Inherited fields such as localX or keyCode are mixed with the class's own, so a clone that
    // copies only one of the two groups fails.
    std::vector<std::pair<const char*, Arg>> Fields;  // own and inherited, set before the clone
  };
  const Case cases[] = {
      {kMouseEx, &kMouseEventExClassRecord,
       {{"mouseIdx", U(3)}, {"buttonIdx", U(1)}, {"nestingIdx", U(2)}, {"localX", N(4.5)}, {"delta", I(-2)}}},
      {kKeyEx, &kKeyboardEventExClassRecord, {{"controllerIdx", U(5)}, {"keyCode", U(65)}, {"shiftKey", B(true)}}},
      {kFocusEx, &kFocusEventExClassRecord, {{"controllerIdx", U(2)}, {"keyCode", U(9)}}},
      {kTextEx, &kTextEventExClassRecord, {{"controllerIdx", U(1)}, {"buttonIdx", U(2)}, {"text", S("link")}}},
  };
  for (const Case& c : cases) {
    const CountedValue e = vm.New(c.Class, {vm.StringValue("t"), BoolValue(true), BoolValue(true)});
    for (const auto& f : c.Fields) EXPECT_EQ(vm.Write(e, f.first, vm.Make(f.second)), kNoError) << f.first;
    const CountedValue copy = vm.Call(e, "clone");
    // Tests the class record before any field, since a clone made by the parent's code could carry
    // the inherited values and still be of the wrong class.
    ASSERT_NE(InstanceOfRecord(copy, c.Record), nullptr) << c.Class;
    EXPECT_NE(GetScriptObject(copy), GetScriptObject(e));
    // Compares the copy with the source and not with the table, because the writes above may have
    // converted the values.
    for (const auto& f : c.Fields)
      EXPECT_EQ(vm.ToText(vm.Read(copy, f.first)), vm.ToText(vm.Read(e, f.first))) << c.Class << "." << f.first;
    // These classes start out not cancelable, as their start texts show, so true here can only
    // come from the flag given to the original.
    EXPECT_TRUE(vm.Read(copy, "cancelable").GetBool()) << c.Class;
  }
}

TEST(ExtensionEvents, CursorAndIMEEventsCloneToPlainEvents) {
  EventsTestVm vm;
  ClassObject* eventClass = vm.Class("flash.events.Event");
  for (const char* cls : {kCursor, kIme}) {
    const CountedValue e = vm.New(cls, {vm.StringValue("mouseCursorChange"), BoolValue(true), BoolValue(true)});
    // Sets the class's own variable before cloning, so that its absence from the copy is a real
    // loss and not just an empty value.
    EXPECT_EQ(vm.Write(e, cls == kCursor ? "cursor" : "message", vm.StringValue("hand")), kNoError);
    const CountedValue copy = vm.Call(e, "clone");
    ScriptObject* object = GetScriptObject(copy);
    ASSERT_NE(object, nullptr) << cls;
    // Compares the class object itself. A kind-of test would also accept a subclass of Event,
    // which is exactly what must not come back.
    EXPECT_EQ(object->GetTraits()->GetClassObject(), eventClass) << cls;
    // The type and both flags do survive, even though the class does not.
    EXPECT_EQ(vm.Text(copy, "toString"), "[Event type=\"mouseCursorChange\" bubbles=true cancelable=true eventPhase=2]")
        << cls;
    // Both names are asked of both copies, so neither class's variable may appear on the plain
    // event.
    EXPECT_FALSE(vm.Call(copy, "hasOwnProperty", {vm.StringValue("cursor")}).GetBool()) << cls;
    EXPECT_FALSE(vm.Call(copy, "hasOwnProperty", {vm.StringValue("message")}).GetBool()) << cls;
  }
}

TEST(GamePadAnalogEvent, ConstructorTakesEachValueOnlyWhenPassed) {
  EventsTestVm vm;
  struct Case {
    std::vector<Arg> Args;  // after type, bubbles, cancelable
    const char* Values;     // code controllerIdx xvalue yvalue
  };
  // Arguments left out keep 0, so {I(5)} changes code alone. The value 4294967299 is 2^32 + 3,
  // which wraps to 3 in the integer conversion. The last two values are Numbers: "0.75" parses to
  // 0.75 and "x" gives NaN instead of an error.
  const Case cases[] = {
      {{}, "0 0 0 0"},
      {{I(5)}, "5 0 0 0"},
      {{I(-1), U(2)}, "4294967295 2 0 0"},        // ToInt32, read as uint
      {{N(4294967299.0), U(2), N(0.5)}, "3 2 0.5 0"},
      {{I(1), I(2), N(-0.25), S("0.75")}, "1 2 -0.25 0.75"},
      {{I(1), I(2), S("x"), N(1)}, "1 2 NaN 1"},
  };
  for (const Case& c : cases) {
    std::vector<CountedValue> args = {vm.StringValue("gamePadAnalogChange"), BoolValue(false), BoolValue(true)};
    for (const Arg& a : c.Args) args.push_back(vm.Make(a));
    const CountedValue e = vm.New(kGamePad, args);
    // The four properties are joined with single spaces in the order of the name list, which has
    // to match the order used in Values.
    std::string values;
    for (const char* name : {"code", "controllerIdx", "xvalue", "yvalue"})
      values += (values.empty() ? "" : " ") + vm.ToText(vm.Read(e, name));
    EXPECT_EQ(values, c.Values) << c.Args.size();
  }
  Error error;
  // The throwing object sits in fourth place, the code argument, so its exception comes from the
  // integer conversion and must leave the constructor as it was thrown.
  vm.New(kGamePad, {vm.StringValue("t"), BoolValue(false), BoolValue(false), vm.ThrowingObject()}, &error);
  EXPECT_EQ(error, Error(LibraryVm::kThrownText, 0));
}

TEST(GamePadAnalogEvent, AccessorsConvertAndCloneAndTextFormCarryAllFour) {
  EventsTestVm vm;
  const CountedValue e = vm.New(kGamePad, {vm.StringValue("gamePadAnalogChange")});
  struct Case {
    const char* Name;
    Arg Written;
    const char* Read;
  };
  // The rows are applied in order to one event, and what they leave behind is the input of the
  // text and clone checks. For code, -2.5 is cut to -2 and read as 2^32 - 2 = 4294967294. The
  // second xvalue row replaces NaN with -1, so changing or reordering rows also means changing
  // kText.
  const Case cases[] = {
      {"code", N(-2.5), "4294967294"},
      {"controllerIdx", S("3"), "3"},
      {"xvalue", S("abc"), "NaN"},
      {"xvalue", N(-1), "-1"},
      {"yvalue", B(true), "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vm.Write(e, c.Name, vm.Make(c.Written)), kNoError) << c.Name;
    EXPECT_EQ(vm.ToText(vm.Read(e, c.Name)), c.Read) << c.Name;
  }
  // The conversion fails before anything is stored, so the next read still gives the value from
  // the first row.
  EXPECT_EQ(vm.Write(e, "code", vm.ThrowingObject()), Error(LibraryVm::kThrownText, 0));
  EXPECT_EQ(vm.ToText(vm.Read(e, "code")), "4294967294");
  // One expected text serves both the event and its clone, which covers all four values at once.
  const char kText[] =
      "[GamePadAnalogEvent type=\"gamePadAnalogChange\" bubbles=false cancelable=false eventPhase=2 code=4294967294 "
      "controllerIdx=3 xvalue=-1 yvalue=1]";
  EXPECT_EQ(vm.Text(e, "toString"), kText);
  const CountedValue copy = vm.Call(e, "clone");
  // The text form would not reveal a wrong native class with certainty, so the record is checked
  // as well.
  ASSERT_NE(NativeInstanceOf<GamePadAnalogEvent>(copy, &kGamePadAnalogEventClassRecord), nullptr);
  EXPECT_NE(GetScriptObject(copy), GetScriptObject(e));
  EXPECT_EQ(vm.Text(copy, "toString"), kText);
}

TEST(ExtensionEvents, Constants) {
  EventsTestVm vm;
  struct Case {
    const char* Class;
    const char* Name;
    const char* Value;
  };
  const Case cases[] = {
      {kMouseEx, "LEFT_BUTTON", "0"},
      {kMouseEx, "RIGHT_BUTTON", "1"},
      {kMouseEx, "MIDDLE_BUTTON", "2"},
      {kTextEx, "LINK_MOUSE_OVER", "linkMouseOver"},
      {kTextEx, "LINK_MOUSE_OUT", "linkMouseOut"},
      {kCursor, "CURSOR_CHANGE", "mouseCursorChange"},
      {kGamePad, "CHANGE", "gamePadAnalogChange"},
      {kIme, "SET_CURRENT_INPUT_LANGUAGE", "SetCurrentInputLanguage"},
      {kIme, "SET_SUPPORTED_LANGUAGES", "SetSupportedLanguages"},
      {kIme, "SET_SUPPORTED_IMENAMES", "SetSupportedIMENames"},
      {kIme, "SET_IMENAME", "SetIMEName"},
      {kIme, "SET_CURRENT_LANGUAGE", "SetCurrentLanguage"},
      {kIme, "REMOVE_STATUS_WINDOW", "RemoveStatusWindow"},
      {kIme, "DISPLAY_STATUS_WINDOW", "DisplayStatusWindow"},
      {kIme, "SET_CONVERSION_STATUS", "SetConversionStatus"},
  };
  // Constants live on the class and not on instances, so both the read and the write go to the
  // class value.
  for (const Case& c : cases) {
    const CountedValue cls = vm.ClassValue(c.Class);
    EXPECT_EQ(vm.ToText(vm.Read(cls, c.Name)), c.Value) << c.Class << "." << c.Name;
    // Any error is accepted here: the rule checked is that a constant cannot be written, not which
    // exception reports it.
    EXPECT_NE(vm.Write(cls, c.Name, vm.StringValue("x")), kNoError) << c.Class << "." << c.Name;
  }
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
