// The gesture event classes through the VM, for what a movie cannot
// show: the not-implemented line of updateAfterEvent, conversions that
// throw, the points of an event whose target is no display object and
// the fields a copy keeps. The script-visible table is RunGestureEvents.
#include <gtest/gtest.h>

#include "as3/lib/flash_events/GestureEventClasses.h"
#include "tests/as3/lib/flash_events/EventsTestVm.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

// Covers the gesture events by combining script calls with native setters. Script constructs,
// reads, writes and clones the events, while NativeInstanceOf gives access to the native object,
// whose setters put in stage coordinates, phase and key state directly. The tests then read those
// values back through properties or native getters, on the original or on its clone. Native stage
// values are 20 times what script reads, so 600 set natively appears as 30.
const char kGesture[] = "flash.events.GestureEvent";
const char kTransform[] = "flash.events.TransformGestureEvent";
const char kPressAndTap[] = "flash.events.PressAndTapGestureEvent";

TEST(GestureEvent, UpdateAfterEventLogsEveryCall) {
  EventsTestVm vm;
  // The method is called on the transform subclass, yet the logged line names GestureEvent, where
  // it is implemented.
  const CountedValue e = vm.New(kTransform, {vm.StringValue("gesturePan")});
  EXPECT_TRUE(vm.Call(e, "updateAfterEvent").IsUndefined());
  EXPECT_TRUE(vm.Call(e, "updateAfterEvent").IsUndefined());
  const std::string line = "The method instance::GestureEvent::updateAfterEvent() is not implemented\n";
  // Two calls must give two identical lines, so the message may not be limited to its first use.
  // The line break is part of each stored line.
  EXPECT_EQ(vm.LogLines(2), (std::vector<std::string>{line, line}));
}

TEST(GestureEvent, AThrowingConversionPropagatesAndLeavesTheField) {
  EventsTestVm vm;
  for (const char* cls : {kGesture, kTransform, kPressAndTap}) {
    SCOPED_TRACE(cls);
    Error error;
    vm.New(cls, {}, &error);
    EXPECT_EQ(error, Error("ArgumentError", 1063));
    // phase, then localX: each stops the constructor with its exception.
    for (UInt32 at = 3; at < 5; ++at) {
      std::vector<CountedValue> args = {vm.StringValue("t"), BoolValue(false), BoolValue(false),
                                        vm.StringValue("begin")};
      args.resize(at);
      args.push_back(vm.ThrowingObject());
      vm.New(cls, args, &error);
      EXPECT_EQ(error, Error(LibraryVm::kThrownText, 0)) << "argument " << at + 1;
    }
    // Starts from "end" and 3, values that differ from what an untouched event would be likely to
    // hold, so a failed write that resets the field is noticed.
    const CountedValue e = vm.New(cls, {vm.StringValue("t"), BoolValue(false), BoolValue(false),
                                        vm.StringValue("end"), NumberValue(3)});
    for (const char* member : {"phase", "localX"})
      EXPECT_EQ(vm.Write(e, member, vm.ThrowingObject()), Error(LibraryVm::kThrownText, 0)) << member;
    EXPECT_EQ(vm.ToText(vm.Read(e, "phase")), "end");
    EXPECT_EQ(vm.ToText(vm.Read(e, "localX")), "3");
  }
  // The transform class's own members follow the same rule. Here the values that must survive are
  // the start values, 1 for the scale and 0 for the offset.
  const CountedValue t = vm.New(kTransform, {vm.StringValue("t")});
  for (const char* member : {"scaleX", "offsetY"})
    EXPECT_EQ(vm.Write(t, member, vm.ThrowingObject()), Error(LibraryVm::kThrownText, 0)) << member;
  EXPECT_EQ(vm.ToText(vm.Read(t, "scaleX")), "1");
  EXPECT_EQ(vm.ToText(vm.Read(t, "offsetY")), "0");
}

// Stage values as the movie's translation writes them, on an event whose
// target is a dispatcher but no display object.
TEST(GestureEvent, PointsOfATargetThatIsNoDisplayObjectAreZero) {
  EventsTestVm vm;
  const CountedValue target = vm.NewDispatcher();
  const CountedValue t = vm.New(kTransform, {vm.StringValue("gesturePan")});
  TransformGestureEvent* transform = NativeInstanceOf<TransformGestureEvent>(t, &kTransformGestureEventClassRecord);
  ASSERT_NE(transform, nullptr);
  // The target is set natively, without a dispatch, so the event refers to an object that has no
  // display coordinate space.
  transform->SetTarget(GetScriptObject(target));
  transform->SetStagePoint(600, 400);
  // The offset is deliberately not zero. Reading offsetX as 0 below therefore shows the effect of
  // the target, not of a field never filled.
  transform->SetStageOffset(400, 200);
  const CountedValue p = vm.New(kPressAndTap, {vm.StringValue("gesturePressAndTap")});
  PressAndTapGestureEvent* tap = NativeInstanceOf<PressAndTapGestureEvent>(p, &kPressAndTapGestureEventClassRecord);
  ASSERT_NE(tap, nullptr);
  tap->SetTarget(GetScriptObject(target));
  tap->SetTapStagePoint(100, 300);
  struct Case {
    // Points at t or p, which are declared before the table and outlive it.
    const CountedValue* Event;
    const char* Member;
    const char* Expected;
  };
  // Stage members do not depend on the target and are only scaled: 600 / 20 = 30 and, for the tap
  // point, 300 / 20 = 15. Local points and offsets would need a display object to convert into, so
  // they read 0.
  const Case cases[] = {
      {&t, "stageX", "30"},    {&t, "stageY", "20"},    {&t, "localX", "0"},    {&t, "localY", "0"},
      {&t, "offsetX", "0"},    {&t, "offsetY", "0"},    {&p, "tapStageX", "5"}, {&p, "tapStageY", "15"},
      {&p, "tapLocalX", "0"},  {&p, "tapLocalY", "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(vm.ToText(vm.Read(*c.Event, c.Member)), c.Expected) << c.Member;
}

TEST(GestureEvent, CopiesKeepTheStageValuesAndTheTapPoint) {
  EventsTestVm vm;
  const CountedValue t = vm.New(kTransform, {vm.StringValue("gestureSwipe"), BoolValue(true)});
  TransformGestureEvent* transform = NativeInstanceOf<TransformGestureEvent>(t, &kTransformGestureEventClassRecord);
  ASSERT_NE(transform, nullptr);
  // Native setters and getters use the same unit, so the copy must return 20.0 here, not the 1
  // that script would read.
  transform->SetStagePoint(20, 40);
  transform->SetStageOffset(60, 80);
  transform->SetPhaseIndex(GestureEvent::kPhase_Update);
  transform->SetKey(GestureEvent::kKey_Shift, true);
  const CountedValue tCopy = vm.Call(t, "clone");
  TransformGestureEvent* copy = NativeInstanceOf<TransformGestureEvent>(tCopy, &kTransformGestureEventClassRecord);
  ASSERT_NE(copy, nullptr);
  // A clone that returned its own receiver would pass every field check below, so the two pointers
  // must differ.
  EXPECT_NE(copy, transform);
  EXPECT_EQ(copy->GetStageX(), 20.0);
  EXPECT_EQ(copy->GetStageY(), 40.0);
  EXPECT_EQ(copy->GetPhaseIndex(), GestureEvent::kPhase_Update);
  EXPECT_TRUE(copy->GetKey(GestureEvent::kKey_Shift));
  // This flag comes from the constructor argument and not from a setter, so it shows that the base
  // Event state is copied too.
  EXPECT_TRUE(copy->HasFlag(Event::kFlag_Bubbles));

  const CountedValue p = vm.New(kPressAndTap, {vm.StringValue("gesturePressAndTap")});
  PressAndTapGestureEvent* tap = NativeInstanceOf<PressAndTapGestureEvent>(p, &kPressAndTapGestureEventClassRecord);
  ASSERT_NE(tap, nullptr);
  tap->SetTapStagePoint(100, 300);
  const CountedValue pCopy = vm.Call(p, "clone");
  // The tap point is read through script, so the copied 100 and 300 come back divided by 20.
  EXPECT_EQ(vm.ToText(vm.Read(pCopy, "tapStageX")), "5");
  EXPECT_EQ(vm.ToText(vm.Read(pCopy, "tapStageY")), "15");
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
