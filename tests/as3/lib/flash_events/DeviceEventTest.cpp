// The AppLifecycleEvent and StageOrientationEvent classes through the VM:
// the value rule of their constructor arguments, clone, toString, the
// constants and StageOrientation.
#include <gtest/gtest.h>

#include "as3/lib/flash_events/DeviceEventClasses.h"
#include "tests/as3/lib/flash_events/EventsTestVm.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

// These names serve both to construct instances through the VM and to look up the class constants.
const char kLifecycle[] = "flash.events.AppLifecycleEvent";
const char kOrientation[] = "flash.events.StageOrientationEvent";

// "null" for null (an object-kind null or the null String), else the
// text in quotes, so that null and the text "null" differ.
std::string Shown(EventsTestVm& vm, const Value& v) { return IsNullArgument(v) ? "null" : "\"" + vm.ToText(v) + "\""; }

TEST(AppLifecycleEvent, StatusKeepsNullAndConvertsEverythingElse) {
  EventsTestVm vm;
  struct Case {
    // Arg::None means the argument is left out of the call, unlike Arg::Null and Arg::Undefined,
    // which are passed as real values.
    Arg Status;
    const char* Expected;
  };
  const Case cases[] = {
      {Arg{Arg::None}, "null"},                      // type only
      {I(5), "\"5\""},               // a number becomes its string
      {Arg{Arg::Null}, "null"},             // null stays null
      {Arg{Arg::Undefined}, "\"undefined\""},      // undefined is converted
      {B(true), "\"true\""},
      {S("onPause"), "\"onPause\""},
  };
  for (const Case& c : cases) {
    // The type and the two flags always come first, so a status pushed afterwards lands in the
    // fourth position. Without it the constructor's default applies, which must read back as null.
    std::vector<CountedValue> args = {vm.StringValue("x"), BoolValue(false), BoolValue(false)};
    if (c.Status.K != Arg::None) args.push_back(vm.Make(c.Status));
    const CountedValue e = vm.New(kLifecycle, args);
    // The object must be backed by the native event class before its property is worth reading.
    // Expected is streamed to tell which row failed.
    ASSERT_NE(NativeInstanceOf<AppLifecycleEvent>(e, &kAppLifecycleEventClassRecord), nullptr) << c.Expected;
    EXPECT_EQ(Shown(vm, vm.Read(e, "status")), c.Expected);
  }
}

TEST(StageOrientationEvent, EachOrientationFollowsItsOwnArgument) {
  EventsTestVm vm;
  struct Case {
    Arg Before;
    Arg After;
    const char* ExpectedBefore;
    const char* ExpectedAfter;
  };
  // The second and third rows mirror each other, with null on one side and text on the other.
  // Filling both properties from one argument, or swapping them, would fail there.
  const Case cases[] = {
      {Arg{Arg::None}, Arg{Arg::None}, "null", "null"},
      {S("default"), Arg{Arg::Null}, "\"default\"", "null"},
      {Arg{Arg::Null}, S("rotatedLeft"), "null", "\"rotatedLeft\""},
      {I(3), Arg{Arg::Undefined}, "\"3\"", "\"undefined\""},
  };
  for (const Case& c : cases) {
    std::vector<CountedValue> args = {vm.StringValue("orientationChange"), BoolValue(true), BoolValue(false)};
    // Arguments are positional, so a row that left out Before but gave After would put After in
    // the wrong slot. The rows therefore leave out both or neither.
    if (c.Before.K != Arg::None) args.push_back(vm.Make(c.Before));
    if (c.After.K != Arg::None) args.push_back(vm.Make(c.After));
    const CountedValue e = vm.New(kOrientation, args);
    // Each check prints the other column's expectation, so the two together identify the row.
    EXPECT_EQ(Shown(vm, vm.Read(e, "beforeOrientation")), c.ExpectedBefore) << c.ExpectedAfter;
    EXPECT_EQ(Shown(vm, vm.Read(e, "afterOrientation")), c.ExpectedAfter) << c.ExpectedBefore;
  }
}

TEST(DeviceEvents, ConstructionErrorsPropagate) {
  EventsTestVm vm;
  for (const char* cls : {kLifecycle, kOrientation}) {
    Error error;
    // The type has no default, so an empty argument list fails with the argument count error
    // before any conversion.
    vm.New(cls, {}, &error);
    EXPECT_EQ(error, Error("ArgumentError", 1063)) << cls;
    // A conversion that throws ends the constructor with its exception.
    vm.New(cls, {vm.StringValue("t"), BoolValue(false), BoolValue(false), vm.ThrowingObject()}, &error);
    // The thrown text arrives with code 0, which shows that the script's own exception came
    // through and was not replaced by a VM error.
    EXPECT_EQ(error, Error(LibraryVm::kThrownText, 0)) << cls;
  }
  // Here the first orientation converts normally and the second throws, so an error from the last
  // argument must get out as well.
  Error error;
  vm.New(kOrientation, {vm.StringValue("t"), BoolValue(false), BoolValue(false), vm.StringValue("default"),
                        vm.ThrowingObject()},
         &error);
  EXPECT_EQ(error, Error(LibraryVm::kThrownText, 0));
}

TEST(DeviceEvents, ToStringAndCloneCarryTheFields) {
  EventsTestVm vm;
  const CountedValue life =
      vm.New(kLifecycle, {vm.StringValue("onPause"), BoolValue(true), BoolValue(false), vm.StringValue("onPause")});
  // Strings print in quotes and booleans bare, which is how a null status can be told from the
  // text "null".
  EXPECT_EQ(vm.Text(life, "toString"),
            "[AppLifecycleEvent type=\"onPause\" bubbles=true cancelable=false status=\"onPause\"]");
  const CountedValue lifeCopy = vm.Call(life, "clone");
  // The copy must have the same native class, not merely be some event, and it must be a separate
  // script object. Comparing the two texts then covers type, flags and status at once.
  ASSERT_NE(NativeInstanceOf<AppLifecycleEvent>(lifeCopy, &kAppLifecycleEventClassRecord), nullptr);
  EXPECT_NE(GetScriptObject(lifeCopy), GetScriptObject(life));
  EXPECT_EQ(vm.Text(lifeCopy, "toString"), vm.Text(life, "toString"));
  // A null status prints as null and stays null in the copy.
  const CountedValue bare = vm.New(kLifecycle, {vm.StringValue("x")});
  EXPECT_EQ(vm.Text(bare, "toString"), "[AppLifecycleEvent type=\"x\" bubbles=false cancelable=false status=null]");
  // Reading the property itself would expose a copy that had turned null into the text "null",
  // since Shown would put that in quotes.
  EXPECT_EQ(Shown(vm, vm.Read(vm.Call(bare, "clone"), "status")), "null");

  const CountedValue turn =
      vm.New(kOrientation, {vm.StringValue("orientationChanging"), BoolValue(true), BoolValue(true),
                            vm.StringValue("default"), vm.StringValue("upsideDown")});
  EXPECT_EQ(vm.Text(turn, "toString"),
            "[StageOrientationEvent type=\"orientationChanging\" bubbles=true cancelable=true "
            "beforeOrientation=\"default\" afterOrientation=\"upsideDown\"]");
  // Both flags are true and the two orientations differ, so a clone that dropped a flag or mixed
  // up the orientations would print another text.
  const CountedValue turnCopy = vm.Call(turn, "clone");
  ASSERT_NE(NativeInstanceOf<StageOrientationEvent>(turnCopy, &kStageOrientationEventClassRecord), nullptr);
  EXPECT_EQ(vm.Text(turnCopy, "toString"), vm.Text(turn, "toString"));
}

TEST(DeviceEvents, ClassConstants) {
  struct Case {
    const char* Owner;
    const char* Name;
    const char* Value;
  };
  const Case cases[] = {
      {kLifecycle, "ONPAUSE", "onPause"},
      {kLifecycle, "ONRESUME", "onResume"},
      {kOrientation, "ORIENTATION_CHANGE", "orientationChange"},
      {kOrientation, "ORIENTATION_CHANGING", "orientationChanging"},
      {"flash.events.StageOrientation", "DEFAULT", "default"},
      {"flash.events.StageOrientation", "ROTATED_LEFT", "rotatedLeft"},
      {"flash.events.StageOrientation", "ROTATED_RIGHT", "rotatedRight"},
      {"flash.events.StageOrientation", "UNKNOWN", "unknown"},
      {"flash.events.StageOrientation", "UPSIDE_DOWN", "upsideDown"},
  };
  // One VM serves all the rows because they only read constants and leave nothing behind for the
  // next.
  EventsTestVm vm;
  for (const Case& c : cases) EXPECT_EQ(vm.Constant(c.Owner, c.Name), c.Value) << c.Name;
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
