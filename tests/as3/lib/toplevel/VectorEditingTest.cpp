// The Vector methods that add, remove and copy elements (push, pop,
// shift, unshift, splice, slice, concat, reverse), called through the AS3
// namespace on the library's Vector classes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "as3/lib/toplevel/VectorObject.h"
#include "tests/as3/lib/toplevel/VectorTestSupport.h"
#include "tests/as3/lib/LibraryTestSupport.h"
#include "tests/as3/lib/LibraryVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using namespace Test;
using ArgSpec = Ambrel::AS3::Test::Arg;

// Two of these are RangeErrors, so the number is what tells them apart: 1126 is expected when a
// method would change a fixed vector, 1125 when splice rejects its range.
const Error kFixed("RangeError", 1126);
const Error kRange("RangeError", 1125);
const Error kMismatch("TypeError", 1034);
// concat reports an Array argument with this plain Error 1001, while its other rejected arguments
// give the TypeError 1034.
const Error kArrayArgument("Error", 1001);
// A value thrown by script has no error number, so it is matched by its text and the number 0.
// splice and slice let such an exception through from their position arguments; push turns it into
// kMismatch.
const Error kThrown(LibraryVm::kThrownText, 0);

// The vector that ShrinkingValueOf empties before it answers 1.
VectorObject* gShrunk = nullptr;

// The store is emptied first and the answer given afterwards, so by the time a method receives the
// 1 its vector already has length 0. Without a vector in gShrunk it merely answers 1.
void ShrinkingValueOf(const NativeMethodRecord*, VirtualMachine*, Value*, Value* result, UInt32, Value*) {
  if (gShrunk) gShrunk->GetStore().Resize(0);
  result->SetInt(1);
}

const NativeMethodRecord kShrinkingValueOf = {ShrinkingValueOf, nullptr, "valueOf", nullptr,
                                              PackMethod(0, kMember_Method, 0, 0)};

class VectorEditingTest : public ::testing::Test {
 protected:
  ClassObject* VectorClass(const char* element) { return AS3::Test::VectorClassOf(vm, element); }

  // Builds a vector through the shared helper on this fixture's vm; with fixed set, methods that
  // change the length are expected to raise kFixed.
  CountedValue Make(const char* element, const std::vector<CountedValue>& values, bool fixed = false) {
    return AS3::Test::MakeVector(vm, element, values, fixed);
  }
  CountedValue Ints(const std::vector<SInt32>& values, bool fixed = false) {
    std::vector<CountedValue> items;
    for (SInt32 i : values) items.push_back(IntValue(i));
    return Make("int", items, fixed);
  }
  // A null pointer in texts stands for a null element, which differs from the empty string: Texts
  // shows the first as "n" and the second as nothing between the commas.
  CountedValue Strings(const std::vector<const char*>& texts) {
    std::vector<CountedValue> items;
    for (const char* t : texts) items.push_back(t ? vm.StringValue(t) : CountedValue(Value::GetNullConst()));
    return Make("String", items);
  }
  CountedValue Instance(const char* className) { return vm.Construct(vm.Class(className), {}); }

  // The value must be a vector, because the store is reached through the converted pointer. The
  // reference is to be used only while that vector is alive.
  static VectorBase& Store(const Value& v) {
    VectorObject* vector = AsVectorObject(v);
    EXPECT_NE(vector, nullptr);
    return vector->GetStore();
  }

  // The elements' texts joined by ","; null shows as "n".
  std::string Texts(const Value& v) {
    // A value that is no vector yields a text that no expected list contains, so a comparison
    // fails with a readable message instead of following a null pointer.
    VectorObject* vector = AsVectorObject(v);
    if (!vector) return "not a vector";
    std::string out;
    for (UInt32 i = 0; i < vector->GetLength(); ++i) {
      CountedValue e;
      vector->GetStore().GetAt(i, &e);
      if (i) out += ",";
      // Null is tested before the conversion so that a null element cannot be confused with an
      // element whose text is "null".
      out += e.IsNull() ? "n" : vm.ToText(e);
    }
    return out;
  }

  CountedValue Call(const Value& receiver, const char* name, std::vector<CountedValue> args = {},
                    Error* error = nullptr) {
    return vm.CallAS3(receiver, name, std::move(args), error);
  }
  CountedValue Val(const ArgSpec& a) { return vm.Make(a); }

  // An object whose valueOf empties the vector and gives 1.
  CountedValue Shrinking(const Value& vector) {
    // The pointer is kept in a global because a native thunk carries no data of its own. One
    // vector at a time can be armed, and the caller must keep it alive until the method under test
    // has converted its arguments.
    gShrunk = AsVectorObject(vector);
    CountedValue v = vm.NewObject();
    Value thunk;
    thunk.InitThunk(&kShrinkingValueOf);
    // An own property named valueOf is found before the inherited one, so converting the object to
    // a number runs ShrinkingValueOf.
    EXPECT_TRUE(GetScriptObject(v)->AddDynamicPropertyByString(vm.Str("valueOf"), thunk, 0));
    return v;
  }
  // Runs before the member vm is destroyed, so the global does not keep pointing at a vector of a
  // finished test.
  ~VectorEditingTest() override { gShrunk = nullptr; }

  LibraryTestVm vm;
};

// push converts item by item and appends as it goes. A failure in the middle therefore leaves the
// earlier items in place, and the expected text for a failing case is what had been appended by
// then.
TEST_F(VectorEditingTest, PushConvertsEachItemAndReturnsTheLength) {
  struct Case {
    const char* element;
    std::vector<ArgSpec> items;
    std::string elements;
    Error error;
  };
  // Conversions follow the element class: 1.9 and -2.7 lose their fraction and give 1 and -2,
  // while uint wraps modulo 2^32, so -1 becomes 4294967295 and 4294967297 becomes 1. In String and
  // Object vectors undefined is stored as null. An exception thrown during a conversion surfaces
  // as the TypeError 1034.
  const std::vector<Case> cases = {
      {"int", {N(1.9), N(-2.7), S("12")}, "1,-2,12", kNoError},
      {"int", {}, "", kNoError},
      {"uint", {I(-1), N(4294967297.0)}, "4294967295,1", kNoError},
      {"Number", {S("2.5"), I(3), B(true)}, "2.5,3,1", kNoError},
      {"String", {I(5), {ArgSpec::Null}, {ArgSpec::Undefined}, S("x")}, "5,n,n,x", kNoError},
      {"Object", {I(1), {ArgSpec::Undefined}, S("s")}, "1,n,s", kNoError},
      // A failing item stops the push; the earlier ones stay.
      {"int", {I(1), {ArgSpec::Throwing}, I(3)}, "1", kMismatch},
      {"String", {S("a"), {ArgSpec::Throwing}}, "a", kMismatch},
      {"Error", {{ArgSpec::Obj}, {ArgSpec::Null}}, "", kMismatch},
  };
  for (const Case& c : cases) {
    CountedValue v = Make(c.element, {});
    std::vector<CountedValue> args;
    for (const ArgSpec& a : c.items) args.push_back(Val(a));
    Error error;
    CountedValue length = Call(v, "push", args, &error);
    EXPECT_EQ(error, c.error) << c.element << " " << c.elements;
    EXPECT_EQ(Texts(v), c.elements) << c.element;
    // The returned length is checked only for a push that succeeds; after a failure just the error
    // and the elements count.
    if (c.error == kNoError) {
      ASSERT_TRUE(length.IsKind(ValueKind::UInt)) << c.element;
      EXPECT_EQ(length.GetUInt(), Store(v).GetLength());
    }
  }
}

// The plain object in third place is no Error, so push stops there: the two instances before it
// stay and the valid instance after it is not added, which leaves length 2.
TEST_F(VectorEditingTest, PushOfClassItemsKeepsThoseBeforeTheFailure) {
  CountedValue v = Make("Error", {});
  Error error;
  Call(v, "push", {Instance("RangeError"), Instance("Error"), vm.NewObject(), Instance("Error")}, &error);
  EXPECT_EQ(error, kMismatch);
  EXPECT_EQ(Store(v).GetLength(), 2u);
  // Undefined and null both pass for a class element and are stored as null. Only the last three
  // characters are compared, since the texts of the two error objects stand before them.
  Call(v, "push", {CountedValue(), CountedValue(Value::GetNullConst())});
  EXPECT_EQ(Texts(v).substr(Texts(v).size() - 3), "n,n");
}

// The expected capacities fit the needed length plus a quarter of it, rounded up to a multiple of
// 4: length 5 gives 5 + 1 = 6 and so 8, length 9 gives 9 + 2 = 11 and so 12, length 13 gives 13 +
// 3 = 16.
TEST_F(VectorEditingTest, PushGrowsTheCapacityByAQuarter) {
  CountedValue v = Ints({});
  const UInt32 expected[] = {4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 16};
  for (UInt32 i = 0; i < sizeof expected / sizeof expected[0]; ++i) {
    Call(v, "push", {IntValue(SInt32(i))});
    EXPECT_EQ(Store(v).GetCapacity(), expected[i]) << "after " << i + 1;
  }
}

// The fixed check comes before any look at the work to be done: pop and shift raise even on an
// empty vector, and splice(0, 0) raises although it would remove and insert nothing.
TEST_F(VectorEditingTest, LengthChangesOfAFixedVectorRaise) {
  const char* const methods[] = {"push", "pop", "shift", "unshift", "splice"};
  for (const char* method : methods) {
    for (bool empty : {true, false}) {
      CountedValue v = empty ? Ints({}, true) : Ints({1, 2, 3}, true);
      std::vector<CountedValue> args;
      // The item is an int, which suits the element class, so unshift cannot fail with a type
      // mismatch in place of the expected RangeError.
      if (std::string(method) == "push" || std::string(method) == "unshift") args.push_back(IntValue(9));
      if (std::string(method) == "splice") args = {IntValue(0), IntValue(0)};
      Error error;
      Call(v, method, args, &error);
      EXPECT_EQ(error, kFixed) << method << (empty ? " empty" : "");
      EXPECT_EQ(Texts(v), empty ? "" : "1,2,3") << method;
    }
  }
}

// An empty vector does not raise on pop or shift but answers a default in the kind of its
// elements: 0 for int and uint, NaN for Number, an empty string for String and undefined for
// Object.
TEST_F(VectorEditingTest, PopAndShiftOfAnEmptyVectorGiveTheDefault) {
  for (const char* method : {"pop", "shift"}) {
    CountedValue i = Call(Make("int", {}), method);
    ASSERT_TRUE(i.IsKind(ValueKind::Int)) << method;
    EXPECT_EQ(i.GetInt(), 0);
    CountedValue u = Call(Make("uint", {}), method);
    ASSERT_TRUE(u.IsKind(ValueKind::UInt)) << method;
    EXPECT_EQ(u.GetUInt(), 0u);
    CountedValue n = Call(Make("Number", {}), method);
    ASSERT_TRUE(n.IsKind(ValueKind::Number)) << method;
    // NaN is unequal to itself, so it has to be tested with isnan and not by comparison.
    EXPECT_TRUE(std::isnan(n.GetNumber()));
    CountedValue s = Call(Make("String", {}), method);
    ASSERT_TRUE(s.IsKind(ValueKind::String)) << method;
    // The default of a String vector is a real empty string, not null; a null that was stored as
    // an element does come back as null, as the next test shows.
    EXPECT_FALSE(s.IsNull());
    EXPECT_EQ(vm.ToText(s), "");
    EXPECT_TRUE(Call(Make("Object", {}), method).IsUndefined()) << method;
  }
}

// Taking from both ends of a, null, c, null gives null and c from the back, then a and null from
// the front, which leaves the vector empty.
TEST_F(VectorEditingTest, PopAndShiftTakeTheEndElements) {
  CountedValue strings = Strings({"a", nullptr, "c", nullptr});
  CountedValue last = Call(strings, "pop");
  EXPECT_TRUE(last.IsNull());
  EXPECT_EQ(vm.ToText(Call(strings, "pop")), "c");
  CountedValue first = Call(strings, "shift");
  ASSERT_TRUE(first.IsKind(ValueKind::String));
  EXPECT_EQ(vm.ToText(first), "a");
  EXPECT_TRUE(Call(strings, "shift").IsNull());
  EXPECT_EQ(Store(strings).GetLength(), 0u);

  CountedValue numbers = Make("Number", {NumberValue(1.5), NumberValue(-2.5)});
  EXPECT_EQ(Call(numbers, "shift").GetNumber(), 1.5);
  EXPECT_EQ(Call(numbers, "pop").GetNumber(), -2.5);

  CountedValue error = Instance("Error");
  CountedValue objects = Make("Error", {error});
  CountedValue taken = Call(objects, "pop");
  // Comparing the object pointers shows that pop hands out the very instance that was stored.
  EXPECT_EQ(GetScriptObject(taken), GetScriptObject(error));
}

TEST_F(VectorEditingTest, PopShrinksButShiftKeepsTheCapacity) {
  // Nine elements: capacity 12.
  CountedValue popped = Ints({0, 1, 2, 3, 4, 5, 6, 7, 8});
  // The same elements are taken from two vectors in step, one from the back and one from the
  // front, so that the two capacity rules can be compared at each length.
  CountedValue shifted = Ints({0, 1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_EQ(Store(popped).GetCapacity(), 12u);
  // Below half the capacity it becomes the length (rounded up to 4).
  const UInt32 afterPop[] = {12, 12, 12, 8, 8, 4, 4, 4, 0};
  // For pop, length 6 is not below half of 12 and keeps it; length 5 is, so the capacity becomes
  // 8. Length 4 keeps 8, length 3 gives 4, and length 0 frees the array. shift stays at 12 until
  // the last element goes and then drops to 0 as well.
  for (UInt32 i = 0; i < 9; ++i) {
    EXPECT_EQ(Call(popped, "pop").GetInt(), SInt32(8 - i));
    EXPECT_EQ(Store(popped).GetCapacity(), afterPop[i]) << "length " << 8 - i;
    EXPECT_EQ(Call(shifted, "shift").GetInt(), SInt32(i));
    EXPECT_EQ(Store(shifted).GetCapacity(), i < 8 ? 12u : 0u) << "length " << 8 - i;
  }
  EXPECT_EQ(Texts(popped), "");
  EXPECT_EQ(Texts(shifted), "");
}

// Unlike push, unshift converts nothing: an int is refused by a uint or Number vector, and null is
// refused by a String vector yet accepted by an Object one. The items are checked before any is
// inserted, so 7 followed by a uint 8 leaves an int vector at 1,2.
TEST_F(VectorEditingTest, UnshiftTakesOnlyItemsOfTheElementClass) {
  struct Case {
    const char* element;
    std::vector<ArgSpec> items;
    std::string elements;  // after unshift onto the existing ones
    Error error;
  };
  const std::vector<Case> cases = {
      {"int", {I(7), I(8)}, "7,8,1,2", kNoError},
      {"int", {}, "1,2", kNoError},
      {"int", {N(7)}, "1,2", kMismatch},
      {"int", {I(7), U(8)}, "1,2", kMismatch},
      {"uint", {U(7)}, "7,1,2", kNoError},
      {"uint", {I(7)}, "1,2", kMismatch},
      {"Number", {N(0.5)}, "0.5,1,2", kNoError},
      {"Number", {I(1)}, "1,2", kMismatch},
      {"String", {S("x"), S("y")}, "x,y,1,2", kNoError},
      {"String", {{ArgSpec::Null}}, "1,2", kMismatch},
      {"String", {S("x"), I(3)}, "1,2", kMismatch},
      {"Object", {{ArgSpec::Null}, I(3), S("s")}, "n,3,s,1,2", kNoError},
  };
  for (const Case& c : cases) {
    // The same two ints seed each element class and read as 1,2 in each, which lets one expected
    // tail serve the whole table.
    CountedValue v = Make(c.element, {IntValue(1), IntValue(2)});
    std::vector<CountedValue> args;
    for (const ArgSpec& a : c.items) args.push_back(Val(a));
    Error error;
    CountedValue length = Call(v, "unshift", args, &error);
    EXPECT_EQ(error, c.error) << c.element << " " << c.elements;
    EXPECT_EQ(Texts(v), c.elements) << c.element;
    // The length is returned even when the call raised, so these checks run for failing cases too;
    // there it is the unchanged 2.
    ASSERT_TRUE(length.IsKind(ValueKind::UInt)) << c.element;
    EXPECT_EQ(length.GetUInt(), Store(v).GetLength());
  }
}

TEST_F(VectorEditingTest, UnshiftOfClassItemsAcceptsSubclasses) {
  CountedValue e1 = Instance("Error");
  CountedValue e2 = Instance("RangeError");
  CountedValue v = Make("Error", {e1});
  // The vector now holds e2, e1, e1: the items go in front in argument order, and an instance that
  // is already present may be added again.
  Call(v, "unshift", {e2, e1});
  ASSERT_EQ(Store(v).GetLength(), 3u);
  CountedValue first;
  Store(v).GetAt(0, &first);
  EXPECT_EQ(GetScriptObject(first), GetScriptObject(e2));

  Error error;
  // The first item would be acceptable, but the plain object after it makes the whole call fail,
  // and the length stays 3.
  Call(v, "unshift", {e1, vm.NewObject()}, &error);
  EXPECT_EQ(error, kMismatch);
  Call(v, "unshift", {CountedValue(Value::GetNullConst())}, &error);
  EXPECT_EQ(error, kMismatch);
  CountedValue range = Make("RangeError", {});
  // The class test goes one way: a RangeError fits a vector of Error, an Error does not fit a
  // vector of RangeError.
  Call(range, "unshift", {e1}, &error);
  EXPECT_EQ(error, kMismatch);
  EXPECT_EQ(Store(v).GetLength(), 3u);
  EXPECT_EQ(Store(range).GetLength(), 0u);
}

// A negative start counts from the end, and without a count everything from start on is removed.
// Inserted items must already be of the element class, and a raised error leaves the vector as it
// was.
TEST_F(VectorEditingTest, SpliceRemovesAndInserts) {
  struct Case {
    std::vector<ArgSpec> args;
    std::string removed;
    std::string remaining;
    Error error;
  };
  // With a count, the cases fit a test that start + count lies between 0 and the length 5, taken
  // before start is clamped. So (3, -1) gives 2 and passes, (6, -1) gives 5 and passes, (0, -1)
  // gives -1 and raises, (6, 0) gives 6 and raises. A start of -10 is clamped to 0 when it stands
  // alone but raises with a count of 1.
  const std::vector<Case> cases = {
      {{}, "0,1,2,3,4", "", kNoError},
      {{I(1)}, "1,2,3,4", "0", kNoError},
      {{I(-2)}, "3,4", "0,1,2", kNoError},
      {{I(-10)}, "", "0,1,2,3,4", kNoError},
      {{I(10)}, "", "0,1,2,3,4", kNoError},
      {{I(5)}, "", "0,1,2,3,4", kNoError},
      {{I(2), I(3)}, "2,3,4", "0,1", kNoError},
      {{I(-1), I(1)}, "4", "0,1,2,3", kNoError},
      {{I(1), I(0), I(7), I(8)}, "", "0,7,8,1,2,3,4", kNoError},
      {{I(1), I(2), I(7)}, "1,2", "0,7,3,4", kNoError},
      {{I(5), I(0), I(9)}, "", "0,1,2,3,4,9", kNoError},
      {{I(0), I(5)}, "0,1,2,3,4", "", kNoError},
      {{N(1.9), S("2")}, "1,2", "0,3,4", kNoError},
      // A negative count that passes the range test removes nothing.
      {{I(3), I(-1)}, "", "0,1,2,3,4", kNoError},
      {{I(3), I(-1), I(9)}, "", "0,1,2,9,3,4", kNoError},
      {{I(5), N(-5)}, "", "0,1,2,3,4", kNoError},
      {{I(0), I(-1)}, "", "0,1,2,3,4", kRange},
      {{I(6), I(-1)}, "", "0,1,2,3,4", kNoError},
      {{I(2), I(100)}, "", "0,1,2,3,4", kRange},
      {{I(2), I(4)}, "", "0,1,2,3,4", kRange},
      {{I(6), I(0)}, "", "0,1,2,3,4", kRange},
      {{I(-10), I(1)}, "", "0,1,2,3,4", kRange},
      {{I(4), I(-2)}, "", "0,1,2,3,4", kNoError},
      {{I(1), I(-2)}, "", "0,1,2,3,4", kRange},
      {{I(1), I(1), N(2.5)}, "", "0,1,2,3,4", kMismatch},
      {{I(1), I(1), I(7), S("8")}, "", "0,1,2,3,4", kMismatch},
      {{{ArgSpec::Throwing}}, "", "0,1,2,3,4", kThrown},
      {{I(1), {ArgSpec::Throwing}}, "", "0,1,2,3,4", kThrown},
  };
  for (const Case& c : cases) {
    // splice edits its receiver, so each case needs a fresh vector.
    CountedValue v = Ints({0, 1, 2, 3, 4});
    std::vector<CountedValue> args;
    for (const ArgSpec& a : c.args) args.push_back(Val(a));
    Error error;
    CountedValue removed = Call(v, "splice", args, &error);
    const std::string label = c.remaining + " / " + c.removed;
    EXPECT_EQ(error, c.error) << label;
    EXPECT_EQ(Texts(v), c.remaining) << label;
    if (c.error != kNoError) continue;
    EXPECT_EQ(Texts(removed), c.removed) << label;
    ASSERT_NE(AsVectorObject(removed), nullptr);
    // Equal traits show that the removed elements come back in a vector of the same element class,
    // and the next check that it is a new object.
    EXPECT_EQ(AsVectorObject(removed)->GetTraits(), AsVectorObject(v)->GetTraits());
    EXPECT_NE(GetScriptObject(removed), GetScriptObject(v));
  }
}

TEST_F(VectorEditingTest, SpliceOfReferenceElements) {
  CountedValue strings = Strings({"a", "b", nullptr, "d"});
  // Removing b and null and inserting x turns a, b, null, d into a, x, d; the removed pair keeps
  // its order and its null.
  CountedValue removed = Call(strings, "splice", {IntValue(1), IntValue(2), vm.StringValue("x")});
  EXPECT_EQ(Texts(removed), "b,n");
  EXPECT_EQ(Texts(strings), "a,x,d");
  EXPECT_FALSE(Store(removed).IsFixed());

  CountedValue e1 = Instance("Error");
  CountedValue e2 = Instance("RangeError");
  CountedValue objects = Make("Error", {e1, e2, e1});
  // e2 is removed and inserted in the same call, so its reference has to survive the move. Two out
  // and two in leaves the length at 3.
  CountedValue taken = Call(objects, "splice", {IntValue(0), IntValue(2), e2, e2});
  ASSERT_EQ(Store(taken).GetLength(), 2u);
  CountedValue second;
  Store(taken).GetAt(1, &second);
  EXPECT_EQ(GetScriptObject(second), GetScriptObject(e2));
  EXPECT_EQ(Store(objects).GetLength(), 3u);
  Error error;
  Call(objects, "splice", {IntValue(0), IntValue(0), vm.NewObject()}, &error);
  EXPECT_EQ(error, kMismatch);
  EXPECT_EQ(Store(objects).GetLength(), 3u);
}

// Both ways of removing everything, no arguments and a count equal to the length, must release the
// array and not just set the length to 0.
TEST_F(VectorEditingTest, SpliceOfEverythingFreesTheArray) {
  CountedValue v = Ints({1, 2, 3, 4, 5, 6});
  CountedValue removed = Call(v, "splice");
  EXPECT_EQ(Texts(removed), "1,2,3,4,5,6");
  EXPECT_EQ(Store(v).GetLength(), 0u);
  EXPECT_EQ(Store(v).GetCapacity(), 0u);
  CountedValue strings = Strings({"a", "b"});
  Call(strings, "splice", {IntValue(0), IntValue(2)});
  EXPECT_EQ(Store(strings).GetCapacity(), 0u);
}

// Converting an argument can run script that empties the vector, so splice and slice must use the
// length as it is after the conversions. With the old length of 5 they would copy strings that are
// gone.
TEST_F(VectorEditingTest, ArgumentsThatShortenTheVectorAreSeenBeforeTheCopy) {
  struct Case {
    const char* method;
    int shrinkingArgument;  // the position of the shrinking argument
    UInt32 argc;
    Error error;
  };
  // The shrinking argument answers 1 and the others their own position. splice with only a start
  // clamps 1 to the new length 0 and removes nothing; with a count the sum is 2 or 1, above 0, and
  // raises. slice clamps both ends and gives an empty vector.
  const Case cases[] = {
      {"splice", 0, 1, kNoError}, {"splice", 0, 2, kRange},  {"splice", 1, 2, kRange},
      {"slice", 0, 1, kNoError},  {"slice", 1, 2, kNoError},
  };
  for (const Case& c : cases) {
    CountedValue v = Strings({"a", "b", "c", "d", "e"});
    std::vector<CountedValue> args;
    for (UInt32 i = 0; i < c.argc; ++i)
      args.push_back(int(i) == c.shrinkingArgument ? Shrinking(v) : IntValue(SInt32(i)));
    Error error;
    CountedValue out = Call(v, c.method, args, &error);
    EXPECT_EQ(error, c.error) << c.method << " " << c.shrinkingArgument;
    // After a raised error the result need not be a vector, so its contents are checked only when
    // it is one.
    if (AsVectorObject(out)) {
      EXPECT_EQ(Texts(out), "") << c.method;
    }
    EXPECT_EQ(Texts(v), "") << c.method;
  }
}

// slice clamps where splice with a count would raise: an end of 100 becomes 5, a start of -10
// becomes 0, and an end before the start gives an empty vector. An end passed as undefined
// converts to 0 and does not mean the default end, so that copy is empty.
TEST_F(VectorEditingTest, SliceCopiesARange) {
  struct Case {
    std::vector<ArgSpec> args;
    std::string copied;
    Error error;
  };
  const std::vector<Case> cases = {
      {{}, "0,1,2,3,4", kNoError},
      {{I(-2)}, "3,4", kNoError},
      {{I(1), I(-1)}, "1,2,3", kNoError},
      {{I(3), I(1)}, "", kNoError},
      {{I(-10)}, "0,1,2,3,4", kNoError},
      {{I(2), I(100)}, "2,3,4", kNoError},
      {{I(1), I(-10)}, "", kNoError},
      {{I(5)}, "", kNoError},
      {{N(1.5), S("3")}, "1,2", kNoError},
      {{{ArgSpec::Undefined}, {ArgSpec::Undefined}}, "", kNoError},
      {{{ArgSpec::Throwing}}, "", kThrown},
      {{I(0), {ArgSpec::Throwing}}, "", kThrown},
  };
  for (const Case& c : cases) {
    // The source is fixed, which shows that slice may read a fixed vector and that the copy does
    // not inherit the flag.
    CountedValue v = Ints({0, 1, 2, 3, 4}, true);
    std::vector<CountedValue> args;
    for (const ArgSpec& a : c.args) args.push_back(Val(a));
    Error error;
    CountedValue copy = Call(v, "slice", args, &error);
    EXPECT_EQ(error, c.error) << c.copied;
    EXPECT_EQ(Texts(v), "0,1,2,3,4");
    if (c.error != kNoError) continue;
    EXPECT_EQ(Texts(copy), c.copied);
    ASSERT_NE(AsVectorObject(copy), nullptr);
    EXPECT_FALSE(Store(copy).IsFixed());
    EXPECT_EQ(AsVectorObject(copy)->GetTraits(), AsVectorObject(v)->GetTraits());
  }
}

TEST_F(VectorEditingTest, SliceOfReferenceElementsCopiesReferences) {
  CountedValue strings = Strings({"a", nullptr, "c"});
  CountedValue copy = Call(strings, "slice", {IntValue(1)});
  // Emptying the source drops its references; the copy must hold its own for null and c to remain
  // readable.
  Call(strings, "splice");
  EXPECT_EQ(Texts(copy), "n,c");
  CountedValue error = Instance("Error");
  CountedValue objects = Make("Error", {error});
  CountedValue objectCopy = Call(objects, "slice");
  Call(objects, "pop");
  CountedValue first;
  Store(objectCopy).GetAt(0, &first);
  EXPECT_EQ(GetScriptObject(first), GetScriptObject(error));
}

// An omitted end is 16777215, not the length. The vector is two elements longer than that, so the
// default copy stops at index 16777214, marked with 7, while an explicit end of 16777217 reaches
// the rest: 16777217 - 16777214 = 3 elements.
TEST_F(VectorEditingTest, SliceCopiesAtMostTheDefaultEnd) {
  CountedValue v = Make("uint", {});
  ASSERT_TRUE(Store(v).Resize(16777217));
  Store(v).UIntData()[16777214] = 7;
  CountedValue copy = Call(v, "slice");
  ASSERT_EQ(Store(copy).GetLength(), 16777215u);
  EXPECT_EQ(Store(copy).UIntData()[16777214], 7u);
  CountedValue tail = Call(v, "slice", {IntValue(16777214), IntValue(16777217)});
  EXPECT_EQ(Store(tail).GetLength(), 3u);
}

TEST_F(VectorEditingTest, ConcatAppendsVectorsOfTheSameClass) {
  CountedValue v = Ints({1, 2});
  // Arguments are appended in order; an empty one adds nothing, a fixed one is accepted, and the
  // receiver may be passed as its own argument: 1,2 then 3, then 4,5, then 1,2.
  CountedValue joined = Call(v, "concat", {Ints({3}), Ints({}), Ints({4, 5}, true), v});
  EXPECT_EQ(Texts(joined), "1,2,3,4,5,1,2");
  EXPECT_EQ(Texts(v), "1,2");
  EXPECT_FALSE(Store(joined).IsFixed());
  CountedValue copy = Call(Ints({7}, true), "concat");
  EXPECT_EQ(Texts(copy), "7");
  EXPECT_FALSE(Store(copy).IsFixed());

  CountedValue strings = Strings({"a", nullptr});
  CountedValue strings2 = Call(strings, "concat", {Strings({"c"})});
  // The source gives up its strings after the join, so the joined vector has to own references to
  // them.
  Call(strings, "splice");
  EXPECT_EQ(Texts(strings2), "a,n,c");

  CountedValue e = Instance("Error");
  CountedValue objects = Call(Make("Error", {e}), "concat", {Make("Error", {e})});
  EXPECT_EQ(Store(objects).GetLength(), 2u);
}

// The bad argument stands behind a valid vector, so these cases also show that the receiver is
// untouched when a later argument fails. The vector class must match exactly, and an Array has its
// own error whatever the element class.
TEST_F(VectorEditingTest, ConcatRejectsEverythingElse) {
  struct Case {
    const char* what;
    CountedValue argument;
    Error error;
  };
  const std::vector<Case> cases = {
      {"number", IntValue(5), kMismatch},
      {"null", CountedValue(Value::GetNullConst()), kMismatch},
      {"undefined", CountedValue(), kMismatch},
      {"string", vm.StringValue("1"), kMismatch},
      {"object", vm.NewObject(), kMismatch},
      {"array", vm.NewArray({IntValue(1)}), kArrayArgument},
      {"uint vector", Make("uint", {IntValue(1)}), kMismatch},
      {"Object vector", Make("Object", {IntValue(1)}), kMismatch},
  };
  for (const Case& c : cases) {
    CountedValue v = Ints({1, 2});
    Error error;
    Call(v, "concat", {Ints({3}), c.argument}, &error);
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(Texts(v), "1,2") << c.what;
  }
  Error error;
  // A RangeError instance would be welcome in a vector of Error, but a vector of RangeError is a
  // different class and is refused.
  Call(Make("Error", {}), "concat", {Make("RangeError", {})}, &error);
  EXPECT_EQ(error, kMismatch);
  Call(Make("Object", {}), "concat", {vm.NewArray()}, &error);
  EXPECT_EQ(error, kArrayArgument);
}

// reverse swaps elements without changing the length, which is why a fixed vector allows it. It
// returns the receiver itself, and the fixed flag must be the same afterwards.
TEST_F(VectorEditingTest, ReverseWorksInPlaceAndOnFixedVectors) {
  struct Case {
    const char* element;
    std::vector<ArgSpec> items;
    std::string reversed;
  };
  const std::vector<Case> cases = {
      {"int", {}, ""},
      {"int", {I(1)}, "1"},
      {"int", {I(1), I(2), I(3), I(4)}, "4,3,2,1"},
      {"uint", {U(1), U(2), U(3)}, "3,2,1"},
      {"Number", {N(0.5), N(1.5)}, "1.5,0.5"},
      {"String", {S("a"), {ArgSpec::Null}, S("c")}, "c,n,a"},
      {"Object", {I(1), S("b"), {ArgSpec::Obj}, {ArgSpec::Null}}, "n,[object Object],b,1"},
  };
  for (const Case& c : cases) {
    for (bool fixed : {false, true}) {
      std::vector<CountedValue> items;
      for (const ArgSpec& a : c.items) items.push_back(Val(a));
      CountedValue v = Make(c.element, items, fixed);
      CountedValue same = Call(v, "reverse");
      EXPECT_EQ(GetScriptObject(same), GetScriptObject(v)) << c.element;
      EXPECT_EQ(Texts(v), c.reversed) << c.element;
      EXPECT_EQ(Store(v).IsFixed(), fixed);
    }
  }
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
