// The Event class through the VM: construction, flags, the text forms,
// clone, the constants, and EventPhase.
#include <gtest/gtest.h>

#include "tests/as3/lib/flash_events/EventsTestVm.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

// Each test runs on its own EventsTestVm and builds its events through script construction.
// Methods are then invoked by name, and the outcome is judged either from the returned script
// value or from the native Event behind it, which NativeInstanceOf exposes. Expected exceptions
// come back through an Error argument and are compared as a pair of class name and code. Where
// several inputs share one check, a table of cases drives a loop that labels its failures with the
// case.
TEST(Event, ToStringOfAFreshEvent) {
  EventsTestVm vm;
  EXPECT_EQ(vm.Text(vm.NewEvent("change"), "toString"),
            "[Event type=\"change\" bubbles=false cancelable=false eventPhase=2]");
  EXPECT_EQ(vm.Text(vm.NewEvent("x", true, true), "toString"),
            "[Event type=\"x\" bubbles=true cancelable=true eventPhase=2]");
}

TEST(Event, ConstructorArguments) {
  EventsTestVm vm;
  Error error;
  vm.New("flash.events.Event", {}, &error);
  EXPECT_EQ(error, Error("ArgumentError", 1063));
  // Converting this argument to String runs script code that throws. The constructor must pass
  // that exception on unchanged, so the expected code is 0 and not one of the player's own error
  // numbers.
  vm.New("flash.events.Event", {vm.ThrowingObject()}, &error);
  EXPECT_EQ(error, Error(LibraryVm::kThrownText, 0));

  // A String parameter given null gets the null string, undefined its text.
  const CountedValue nullType = vm.New("flash.events.Event", {CountedValue(Value::GetNullConst())});
  EXPECT_TRUE(vm.Read(nullType, "type").IsNull());
  const CountedValue undefinedType = vm.New("flash.events.Event", {CountedValue()});
  EXPECT_EQ(vm.ToText(vm.Read(undefinedType, "type")), "undefined");

  // The flags go through Boolean conversion: 1 becomes true and the empty string becomes false.
  // This event is never dispatched, so both target properties still read as null.
  const CountedValue e = vm.New("flash.events.Event", {vm.StringValue("t"), IntValue(1), vm.StringValue("")});
  EXPECT_TRUE(vm.Read(e, "bubbles").GetBool());
  EXPECT_FALSE(vm.Read(e, "cancelable").GetBool());
  EXPECT_TRUE(vm.Read(e, "target").IsNull());
  EXPECT_TRUE(vm.Read(e, "currentTarget").IsNull());
}

TEST(Event, PreventDefaultOnlyOnCancelableEvents) {
  EventsTestVm vm;
  for (bool cancelable : {false, true}) {
    const CountedValue e = vm.NewEvent("t", false, cancelable);
    vm.Call(e, "preventDefault");
    // The expected value is the loop variable itself: after the same call the flag stays false on
    // the first pass and becomes true on the second.
    EXPECT_EQ(vm.Call(e, "isDefaultPrevented").GetBool(), cancelable);
  }
}

TEST(Event, StopImmediatePropagationSetsOnlyItsOwnFlag) {
  EventsTestVm vm;
  const CountedValue e = vm.NewEvent("t");
  vm.Call(e, "stopImmediatePropagation");
  const Event* event = NativeInstanceOf<Event>(e, &kEventClassRecord);
  ASSERT_NE(event, nullptr);
  EXPECT_TRUE(event->HasFlag(Event::kFlag_StopImmediate));
  EXPECT_FALSE(event->HasFlag(Event::kFlag_StopPropagation));
  // The stopped state must hold with just the immediate flag set, so this query cannot depend on
  // kFlag_StopPropagation alone.
  EXPECT_TRUE(event->IsPropagationStopped());
}

TEST(Event, FormatToString) {
  struct Case {
    std::vector<const char*> Args;
    const char* Text;
    Error Raised;
  };
  // The first argument is the class name to print and the rest are property names, read from the
  // event in the given order. String values are printed in quotes, others bare. A missing class
  // name raises 1063 and an unknown property 1069.
  const Case cases[] = {
      {{"X"}, "[X]", kNoError},
      {{"X", "type", "bubbles", "eventPhase"}, "[X type=\"change\" bubbles=false eventPhase=2]", kNoError},
      {{"X", "target"}, "[X target=null]", kNoError},
      {{}, "", Error("ArgumentError", 1063)},
      {{"X", "type", "nope"}, "", Error("ReferenceError", 1069)},
  };
  EventsTestVm vm;
  const CountedValue e = vm.NewEvent("change");
  for (const Case& c : cases) {
    std::vector<CountedValue> args;
    for (const char* a : c.Args) args.push_back(vm.StringValue(a));
    // Declared inside the loop so that an error raised by one case cannot be mistaken for the
    // result of the next.
    Error error;
    const CountedValue text = vm.Call(e, "formatToString", args, &error);
    EXPECT_EQ(error, c.Raised) << c.Text;
    if (c.Raised == kNoError)
      EXPECT_EQ(LibraryVm::Text(text), c.Text);
    else
      EXPECT_TRUE(text.IsUndefined()) << "no result after an error";
  }
}

TEST(Event, CloneOfADispatchedEventKeepsStateButNotTheDispatchedMark) {
  EventsTestVm vm;
  const CountedValue d = vm.NewDispatcher();
  // Lives outside the listener because the body fills it by reference while Dispatch runs, and the
  // checks need it afterwards.
  CountedValue inside;
  vm.Add(d, "t", vm.Listener("L", [&](EventsTestVm& v, const Value& event) {
    v.Call(event, "stopPropagation");
    inside = v.Call(event, "clone");
  }));
  const CountedValue e = vm.NewEvent("t", true, true);
  vm.Dispatch(d, e);
  const CountedValue copy = vm.Call(e, "clone");
  // The copy taken during dispatch and the one taken after it must pass the same checks, including
  // the stop flag the listener set before cloning.
  for (const CountedValue* c : std::vector<const CountedValue*>{&inside, &copy}) {
    const Event* clone = NativeInstanceOf<Event>(*c, &kEventClassRecord);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, NativeInstanceOf<Event>(e, &kEventClassRecord));
    EXPECT_FALSE(clone->HasFlag(Event::kFlag_Dispatched));
    EXPECT_TRUE(clone->HasFlag(Event::kFlag_StopPropagation));
    EXPECT_EQ(clone->GetPhase(), 2u);
    // The pointer comparison means the clone refers to the same dispatcher object, which the local
    // d keeps alive.
    EXPECT_EQ(clone->GetTarget(), GetScriptObject(d));
    EXPECT_EQ(clone->GetCurrentTarget(), GetScriptObject(d));
    EXPECT_EQ(vm.Text(*c, "toString"), "[Event type=\"t\" bubbles=true cancelable=true eventPhase=2]");
  }
}

TEST(Event, ClassConstants) {
  struct Case {
    const char* Class;
    const char* Name;
    const char* Text;
  };
  const Case cases[] = {
      {"flash.events.Event", "ACTIVATE", "activate"},
      {"flash.events.Event", "CHANGE", "change"},
      {"flash.events.Event", "ENTER_FRAME", "enterFrame"},
      {"flash.events.Event", "HTML_DOM_INITIALIZE", "htmlDOMInitialize"},
      {"flash.events.Event", "ID3", "id3"},
      {"flash.events.EventPhase", "CAPTURING_PHASE", "1"},
      {"flash.events.EventPhase", "AT_TARGET", "2"},
      {"flash.events.EventPhase", "BUBBLING_PHASE", "3"},
  };
  EventsTestVm vm;
  for (const Case& c : cases) {
    CountedValue v;
    ASSERT_TRUE(vm->GetPropertyOfValue(vm.ClassValue(c.Class), vm.Public(c.Name), &v)) << c.Name;
    EXPECT_EQ(vm.ToText(v), c.Text) << c.Name;
    // The first character selects the expected kind: "2" sorts at or below '9', so AT_TARGET must
    // be a UInt, while "activate" starts above it and must be a String. The text comparison alone
    // would not tell the number 2 from the string "2".
    EXPECT_TRUE(v.IsKind(c.Text[0] <= '9' ? ValueKind::UInt : ValueKind::String)) << c.Name;
  }
  Error error;
  EXPECT_FALSE(vm->SetPropertyOfValue(vm.ClassValue("flash.events.Event"), vm.Public("CHANGE"), vm.StringValue("x")));
  // The failed write leaves its exception pending in the VM. TakeError fetches it, and second is
  // the error code.
  EXPECT_EQ(vm.TakeError().second, 1074);
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
