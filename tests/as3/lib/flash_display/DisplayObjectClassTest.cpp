// DisplayObject, InteractiveObject and DisplayObjectContainer through the
// VM, on script-made instances without a display object: argument
// checks and their errors, type codes and the members that answer
// without a display list.
#include <gtest/gtest.h>

#include "as3/lib/PlayerLibrary.h"
#include "as3/lib/flash_display/DisplayObjectContainerClass.h"
#include "tests/as3/lib/LibraryTestSupport.h"
#include "tests/as3/vm/TestValues.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

CountedValue Int(SInt32 i) { return CountedValue(IntValue(i)); }
CountedValue Number(double n) { return CountedValue(NumberValue(n)); }

// Each test builds its own VM on the stack, so objects and errors left by one test cannot reach
// the next.
class DisplayObjectVm : public LibraryTestVm {
 public:
  DisplayObjectVm() : LibraryTestVm(GetPlayerLibrary()) {}
};

TEST(DisplayObjectClass, TypeCodesNameTheNearestNativeClass) {
  DisplayObjectVm vm;
  // Each row pairs a class name with the type code its instance's traits must report. The three
  // classes derive from one another in this order, so a lookup that stopped at a base class would
  // give the code of an earlier row.
  const struct {
    const char* Name;
    SInt32 Code;
  } cases[] = {
      {"flash.display.DisplayObject", kTypeCode_DisplayObject},
      {"flash.display.InteractiveObject", kTypeCode_InteractiveObject},
      {"flash.display.DisplayObjectContainer", kTypeCode_DisplayObjectContainer},
  };
  for (const auto& c : cases) {
    // native below is a plain pointer into this value, so object has to stay in scope for as long
    // as native is used.
    const CountedValue object = vm.New(c.Name);
    ScriptObject* native = GetScriptObject(object);
    // The lines below dereference native, so a null has to end the test here. The EXPECT checks
    // after it let the remaining rows run.
    ASSERT_NE(native, nullptr) << c.Name;
    EXPECT_EQ(native->GetTraits()->GetTypeCode(), c.Code) << c.Name;
    EXPECT_TRUE(IsDisplayListObject(native)) << c.Name;
    // The container check must say no for the first two rows as well as yes for the third, hence
    // the comparison of two booleans.
    EXPECT_EQ(IsContainerObject(native), c.Code == kTypeCode_DisplayObjectContainer) << c.Name;
  }
}

// The child checks raise before the display list is touched; a child
// without a display object cannot be added.
TEST(DisplayObjectClass, AddChildErrors) {
  DisplayObjectVm vm;
  // All rows call the same container. That works because each row is expected to fail and so to
  // leave the child list as it was.
  const CountedValue container = vm.New("flash.display.DisplayObjectContainer");
  const CountedValue bare = vm.New("flash.display.DisplayObject");
  const CountedValue null(Value::GetNullConst());
  // Expected pairs the error class with its id. The rows keep three refusals apart: null is 2007,
  // the container as its own child 2024, and an object without a display object 1009. The row
  // without arguments is refused for its count, 1063.
  const struct {
    const char* Method;
    std::vector<CountedValue> Args;
    Error Expected;
  } cases[] = {
      {"addChild", {null}, {"TypeError", 2007}},
      {"addChild", {container}, {"ArgumentError", 2024}},
      {"addChild", {bare}, {"TypeError", 1009}},
      {"addChildAt", {null, Int(0)}, {"TypeError", 2007}},
      {"addChildAt", {container, Int(0)}, {"ArgumentError", 2024}},
      {"addChildAt", {bare, Int(0)}, {"TypeError", 1009}},
      {"addChild", {}, {"ArgumentError", 1063}},
  };
  for (const auto& c : cases) {
    // A fresh Error for each row keeps one row from being judged by the error of the row before.
    Error error;
    vm.Call(container, c.Method, c.Args, &error);
    EXPECT_EQ(error, c.Expected) << c.Method << " with " << c.Args.size() << " arguments";
  }
  // Seven refused calls must leave no child behind, not even a partly added one.
  EXPECT_EQ(vm.ToText(vm.Read(container, "numChildren")), "0");
}

TEST(DisplayObjectClass, ChildListMembersOnAnEmptyContainer) {
  DisplayObjectVm vm;
  const CountedValue container = vm.New("flash.display.DisplayObjectContainer");
  const CountedValue child = vm.New("flash.display.DisplayObject");
  const CountedValue null(Value::GetNullConst());
  // Some rows are easy to misread. removeChild refuses the number 3 but takes a plain Object and
  // returns undefined, and it hands back a DisplayObject that was never a child. setChildIndex
  // fails on the index (2006) rather than on the missing child (2025), because 0 is already out of
  // range in an empty list. A container also contains itself.
  const struct {
    const char* Method;
    std::vector<CountedValue> Args;
    Error Expected;
    const char* Result;  // text of the result when no error
  } cases[] = {
      {"removeChild", {}, {"TypeError", 2007}, ""},
      {"removeChild", {null}, {"TypeError", 2007}, ""},
      {"removeChild", {Int(3)}, {"TypeError", 2007}, ""},
      {"removeChild", {vm.NewObject()}, kNoError, "undefined"},
      {"removeChild", {child}, kNoError, "[object DisplayObject]"},
      {"removeChildAt", {Int(0)}, {"RangeError", 2006}, ""},
      {"removeChildren", {}, {"RangeError", 2006}, ""},
      {"getChildAt", {Int(-1)}, {"RangeError", 2006}, ""},
      {"getChildIndex", {null}, {"TypeError", 2007}, ""},
      {"getChildIndex", {child}, {"ArgumentError", 2025}, ""},
      {"setChildIndex", {child, Int(0)}, {"RangeError", 2006}, ""},
      {"swapChildrenAt", {Int(0), Int(0)}, {"RangeError", 2006}, ""},
      {"swapChildren", {child, null}, {"TypeError", 2007}, ""},
      {"contains", {null}, {"TypeError", 2007}, ""},
      {"contains", {container}, kNoError, "true"},
      {"contains", {child}, kNoError, "false"},
      {"getChildByName", {vm.StringValue("a")}, kNoError, "null"},
  };
  for (const auto& c : cases) {
    Error error;
    const CountedValue result = vm.Call(container, c.Method, c.Args, &error);
    EXPECT_EQ(error, c.Expected) << c.Method;
    // Result is compared only for calls that succeed, so the empty text in the error rows is never
    // read.
    if (c.Expected == kNoError) {
      EXPECT_EQ(vm.ToText(result), c.Result) << c.Method;
    }
  }
}

TEST(DisplayObjectClass, InteractivePropertiesWithoutDisplayObject) {
  DisplayObjectVm vm;
  const CountedValue object = vm.New("flash.display.InteractiveObject");
  EXPECT_EQ(vm.ToText(vm.Read(object, "contextMenu")), "null");
  EXPECT_EQ(vm.Write(object, "contextMenu", Value::GetNullConst()), kNoError);
  EXPECT_EQ(vm.Write(object, "contextMenu", Int(5)), Error("TypeError", 1034));
  const CountedValue menu = vm.NewObject();
  EXPECT_EQ(vm.Write(object, "contextMenu", menu), kNoError);
  // Strict equality demands the very object that was assigned, so a getter that returned a copy
  // would fail.
  EXPECT_TRUE(Value::StrictEquals(vm.Read(object, "contextMenu"), menu));
  // Being an object is not enough: a class value gets the same 1034 as the number 5, although a
  // plain Object is accepted.
  EXPECT_EQ(vm.Write(object, "contextMenu", vm.ClassValue("flash.display.DisplayObject")), Error("TypeError", 1034));
}

TEST(DisplayObjectClass, BareDisplayObjectAnswersDefaults) {
  DisplayObjectVm vm;
  const CountedValue object = vm.New("flash.display.DisplayObject");
  EXPECT_EQ(vm.ToText(vm.Read(object, "name")), "null");
  EXPECT_EQ(vm.ToText(vm.Read(object, "parent")), "null");
  EXPECT_EQ(vm.ToText(vm.Read(object, "stage")), "null");
  EXPECT_EQ(vm.ToText(vm.Read(object, "root")), "null");
  // The write has no display object to move, yet it must pass without an error.
  EXPECT_EQ(vm.Write(object, "x", Number(10)), kNoError);
  // Null transforms are refused.
  EXPECT_EQ(vm.Write(object, "transform", Value::GetNullConst()), Error("TypeError", 1009));
  Error error;
  // One argument is below the least count the method takes, so the call is refused for its count
  // and no hit test is made.
  vm.Call(object, "hitTestPoint", {Number(1)}, &error);
  EXPECT_EQ(error, Error("ArgumentError", 1063));
  // Without a display object there is no area to compare, so the object does not hit even itself.
  EXPECT_EQ(vm.ToText(vm.Call(object, "hitTestObject", {object})), "false");
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
