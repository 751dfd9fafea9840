// The Array class over the real library: construction, the sort
// constants and every member except sort and sortOn, called directly.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "as3/lib/toplevel/ArrayObject.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "tests/as3/lib/LibraryTestSupport.h"
#include "tests/as3/lib/LibraryVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using namespace Test;

// Digits with at most one leading minus.
bool IsNumberText(const std::string& text) {
  const size_t digits = text.find_first_not_of('-');
  // The index doubles as the count of leading minus signs: "-5" gives 1 and passes, "--5" gives 2
  // and fails, and "-" or an empty text finds nothing and gives npos.
  return digits != std::string::npos && digits <= 1 && std::isdigit(static_cast<unsigned char>(text[digits]));
}

// "u" undefined, "n" null, "_" a hole (in array notations), digits with an
// optional minus an int, anything else a String.
CountedValue Parse(LibraryVm& vm, const std::string& text) {
  // Stays undefined when the text is "u". "_" has no meaning here and would become a String, so
  // Arr has to skip holes before it calls this.
  CountedValue v;
  if (text == "n")
    v.SetNull();
  else if (IsNumberText(text))
    v.SetInt(std::stoi(text));
  else if (text != "u")
    v.AssignString(vm.Str(text.c_str()));
  return v;
}

std::vector<std::string> Split(const std::string& notation) {
  std::vector<std::string> parts;
  // An empty notation has no parts, not one empty part, so Arr("") makes an array of length 0
  // instead of one holding an empty String.
  if (notation.empty()) return parts;
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type comma = notation.find(',', start);
    // For the last part comma is npos and the count wraps to a huge number; substr cuts it at the
    // end of the text.
    parts.push_back(notation.substr(start, comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

// Callback state: every call is recorded; the answer is chosen by mode.
struct CallbackLog {
  std::vector<std::string> calls;  // "element@index"
  // Copies: the callback's receiver and arguments live in its caller's frame.
  CountedValue lastThis;
  CountedValue lastArray;
  int mode = 0;  // 0 true, 1 false at index 1, 2 nothing, 3 element*2, 4 odd, 5 throw at 1, 6 push while < 3
};
// The thunk is a plain function in a constant record, so it reaches the current test's log through
// this pointer. The fixture sets it and clears it; while it is null the thunk records nothing.
CallbackLog* gLog = nullptr;

// Plays the script callback for every, some, filter, map and forEach. It records the element and
// index first and then answers by mode, so calls also shows the element at which a member stopped.
void CallbackThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                   Value* argv) {
  // The three arguments are element, index and array. With another count nothing is recorded, so
  // the tests that compare calls fail.
  if (!gLog || argc != 3) return;
  ScriptString text = vm->GetEmptyString();
  argv[0].ToString(vm, &text);
  // 999 marks an index that did not arrive as a UInt; it shows up as "@999" in the recorded call
  // and breaks the comparison.
  const UInt32 index = argv[1].IsKind(ValueKind::UInt) ? argv[1].GetUInt() : 999;
  gLog->calls.push_back(std::string(text.ToCStr(), text.GetSize()) + "@" + std::to_string(index));
  gLog->lastThis = *thisValue;
  gLog->lastArray = argv[2];
  double n = 0;
  switch (gLog->mode) {
    case 0:
      result->SetBool(true);
      break;
    case 1:
      result->SetBool(index != 1);
      break;
    case 3:
      argv[0].ToNumber(&n);
      result->SetNumber(n * 2);
      break;
    case 4:
      argv[0].ToNumber(&n);
      // fmod keeps the sign, so this holds for positive odd numbers: 3 gives 1, while -3 would
      // give -1.
      result->SetBool(std::fmod(n, 2) == 1);
      break;
    case 5:
      // The result is still set to true after the throw. A filter that looked only at the answer
      // would keep the element, so the expected "1" in CallbackReceiverAndFailures shows that the
      // pending exception decides.
      if (index == 1) vm->ThrowTypeError(1009);
      result->SetBool(true);
      break;
    case 6:
      if (ArrayObject* array = AsArrayObject(argv[2])) {
        // Growing the array during the walk shows whether the member rereads the length: forEach
        // over "a" has to visit indexes 0, 1 and 2. The limit of 3 keeps such a walk finite.
        if (array->GetLength() < 3) array->PushBack(argv[0]);
      }
      break;
    default:
      // Mode 2 ends here with the result untouched, which stands for a callback without a return
      // value.
      break;
  }
}

// Lives at namespace scope because InitThunk receives its address, which has to stay valid as long
// as a value refers to it.
const NativeMethodRecord kCallback = {CallbackThunk, nullptr, "callback", nullptr,
                                      PackMethod(0, kMember_Method, 0, kMethod_AnyCount)};

class ArrayClassTest : public ::testing::Test {
 protected:
  // Runs after vm and log are built, so the pointer never shows a log that does not exist yet.
  ArrayClassTest() { gLog = &log; }
  ~ArrayClassTest() override { gLog = nullptr; }

  // An array from a notation: comma-separated values, "_" for a hole.
  CountedValue Arr(const std::string& notation, UInt32 length = 0) {
    // Builds elements by index and sets the length last. The length argument can only add holes at
    // the end: Arr("0,1,2", 6) gives "0,1,2,_,_,_", and a value smaller than the number of parts
    // is ignored.
    ArrayObject* array = nullptr;
    CountedValue v = vm.NewArray({}, &array);
    if (!array) return v;
    const std::vector<std::string> parts = Split(notation);
    for (UInt32 i = 0; i < parts.size(); ++i) {
      // Leaving the index unset is what makes the hole; storing undefined would make a present
      // element that Describe shows as "u".
      if (parts[i] == "_") continue;
      EXPECT_TRUE(array->SetElement(i, Parse(vm, parts[i])));
    }
    // Needed for holes at the end, which no SetElement call reaches: "_,1,_" would otherwise end
    // at length 2.
    array->GetStorage().Resize(length > parts.size() ? length : UInt32(parts.size()));
    return v;
  }

  // Elements by their text; "_" a hole, "u" undefined, "n" null, an array
  // "[...]".
  std::string Describe(const Value& v) {
    // The inverse of Arr, used to compare whole arrays as text. It follows nested arrays without a
    // cycle check, so an array that contains itself must not be passed; the test for those
    // compares join texts instead.
    const ArrayObject* array = AsArrayObject(v);
    if (!array) return v.IsNull() ? "null" : "not an array";
    std::string out;
    for (UInt32 i = 0; i < array->GetLength(); ++i) {
      if (i) out += ",";
      const Value& e = array->GetElement(i);
      // Presence is asked before the value, so that a hole and a stored undefined stay distinct in
      // the text.
      if (!array->GetStorage().IsPresent(i))
        out += "_";
      else if (e.IsUndefined())
        out += "u";
      else if (e.IsNull())
        out += "n";
      else if (AsArrayObject(e))
        out += "[" + Describe(e) + "]";
      else
        out += vm.ToText(e);
    }
    return out;
  }

  // The member called on receiver with arguments; its error (cleared).
  CountedValue Call(const Value& receiver, const char* name, std::initializer_list<CountedValue> args = {},
                    Error* error = nullptr) {
    return vm.Call(receiver, name, args, error);
  }

  // new Array(args...).
  CountedValue New(std::initializer_list<CountedValue> args, Error* error) {
    return vm.Construct(vm->GetArrayClass(), args, error);
  }

  CountedValue S(const char* text) { return vm.StringValue(text); }
  static CountedValue I(SInt32 i) { return IntValue(i); }
  static CountedValue N(double d) { return NumberValue(d); }
  static CountedValue U() { return CountedValue(); }
  static CountedValue Callback() {
    CountedValue v;
    v.InitThunk(&kCallback);
    return v;
  }
  std::string Text(const Value& v) { return vm.ToText(v); }

  // Declared before log so that it is destroyed after it: the log holds counted values that must
  // be released while the machine still exists.
  LibraryTestVm vm;
  CallbackLog log;
};

TEST_F(ArrayClassTest, SortConstants) {
  CountedValue arrayClass;
  arrayClass.AssignClass(vm->GetArrayClass());
  // Each constant is a separate bit, so options can be combined by OR. The loop checks the kind as
  // well as the number, since an Int of the same value would be a different result.
  const std::pair<const char*, UInt32> constants[] = {
      {"CASEINSENSITIVE", 1}, {"DESCENDING", 2}, {"UNIQUESORT", 4}, {"RETURNINDEXEDARRAY", 8}, {"NUMERIC", 16}};
  for (const auto& c : constants) {
    CountedValue out;
    out.Release();
    ASSERT_TRUE(vm->GetPropertyOfValue(arrayClass, vm.Public(c.first), &out)) << c.first;
    EXPECT_TRUE(out.IsKind(ValueKind::UInt)) << c.first;
    EXPECT_EQ(out.GetUInt(), c.second) << c.first;
  }
}

// A single numeric argument is a length and must be a whole number that is not negative. A single
// String, or two or more arguments, become elements: 3 gives three holes, "3" gives one element.
TEST_F(ArrayClassTest, Construction) {
  struct Case {
    std::vector<CountedValue> args;
    std::string elements;
    UInt32 length;
    Error error;
  };
  const Error range("RangeError", 1005);
  const std::vector<Case> cases = {
      {{}, "", 0, kNoError},
      {{I(3)}, "_,_,_", 3, kNoError},
      {{N(3)}, "_,_,_", 3, kNoError},
      {{S("3")}, "3", 1, kNoError},
      {{I(1), I(2)}, "1,2", 2, kNoError},
      {{N(2.5)}, "", 0, range},
      {{I(-1)}, "", 0, range},
      {{N(std::nan(""))}, "", 0, range},
      {{N(-INFINITY)}, "", 0, range},
  };
  for (const Case& c : cases) {
    Error error;
    // The cases are const and the call takes a mutable argument pointer, hence the copy. An empty
    // list is passed as a null pointer with count 0.
    std::vector<CountedValue> argv = c.args;
    CountedValue out;
    vm->GetArrayClass()->Construct(&out, UInt32(argv.size()), argv.empty() ? nullptr : argv.data(), false);
    error = vm.TakeError();
    SCOPED_TRACE(c.elements + " / " + std::to_string(c.length));
    EXPECT_EQ(error, c.error);
    // After an expected error the output value is not looked at.
    if (c.error != kNoError) continue;
    ASSERT_NE(AsArrayObject(out), nullptr);
    EXPECT_EQ(AsArrayObject(out)->GetLength(), c.length);
    EXPECT_EQ(Describe(out), c.elements);
  }
  // Large lengths saturate; nothing is allocated for them.
  Error error;
  // Positive infinity is cut to the largest length, while negative infinity in the table above
  // raises the RangeError.
  CountedValue big = New({N(INFINITY)}, &error);
  EXPECT_EQ(error, kNoError);
  ASSERT_NE(AsArrayObject(big), nullptr);
  EXPECT_EQ(AsArrayObject(big)->GetLength(), kMaxArrayLength);
  // Calling the class constructs too.
  CountedValue called;
  CountedValue two[2] = {I(7), I(8)};
  vm->GetArrayClass()->Call(Value::GetUndefinedConst(), &called, 2, two);
  EXPECT_EQ(Describe(called), "7,8");
}

TEST_F(ArrayClassTest, JoinAndToString) {
  struct Case {
    const char* array;
    std::vector<CountedValue> args;
    const char* text;
  };
  // Undefined and null elements add empty text but keep their separators, so "1,u,n,2" with "-"
  // gives 1, three dashes and 2. An undefined separator passed explicitly is turned into the text
  // "undefined"; only a missing one means a comma.
  const std::vector<Case> cases = {
      {"1,u,n,2", {S("-")}, "1---2"},
      {"1,2,3", {}, "1,2,3"},
      {"1,_,3", {S("")}, "13"},
      {"a,b", {U()}, "aundefinedb"},
      {"", {S("-")}, ""},
      {"x", {I(5)}, "x"},
  };
  for (const Case& c : cases) {
    CountedValue a = Arr(c.array);
    std::vector<CountedValue> argv = c.args;
    CountedValue result;
    vm.CallMethod(a, "join", &result, UInt32(argv.size()), argv.empty() ? nullptr : argv.data());
    EXPECT_EQ(vm.TakeError(), kNoError);
    EXPECT_EQ(Text(result), c.text) << c.array;
  }
  CountedValue nested = Arr("1");
  // The inner array is converted with its own commas, so the nesting disappears in the text.
  AsArrayObject(nested)->PushBack(Arr("2,3"));
  EXPECT_EQ(Text(Call(nested, "toString")), "1,2,3");
}

// The array built here is [1, itself, [2, itself]]. Both the direct and the indirect reference
// must turn into empty text instead of recursing.
TEST_F(ArrayClassTest, AnArrayInsideItselfAddsNothing) {
  CountedValue a = Arr("1");
  ArrayObject* array = AsArrayObject(a);
  array->PushBack(a);
  CountedValue inner = Arr("2");
  AsArrayObject(inner)->PushBack(a);
  array->PushBack(inner);
  // The inner array is converted to text on its own and uses a comma, not the "|" given to the
  // outer join: "1", "", "2," joined by "|" give "1||2,".
  EXPECT_EQ(Text(Call(a, "join", {S("|")})), "1||2,");
  EXPECT_EQ(Text(Call(a, "toString")), "1,,2,");
  EXPECT_EQ(Text(Call(a, "toLocaleString")), Text(Call(a, "toString")));
  // The cycle goes with the collector.
  array->GetStorage().Resize(0);
}

TEST_F(ArrayClassTest, DeepNestingRaisesError1023) {
  CountedValue outer = Arr("0");
  // Each round wraps the previous array in a new one, so the value ends up 2000 arrays deep around
  // the one that holds 0.
  for (int i = 0; i < 2000; ++i) {
    CountedValue next = Arr("");
    AsArrayObject(next)->PushBack(outer);
    outer = next;
  }
  Error error;
  Call(outer, "join", {}, &error);
  EXPECT_EQ(error, Error("Error", 1023));
  // A second conversion right after the failed one must report the same error, so the first must
  // not leave the machine unable to run the next call.
  Call(outer, "toLocaleString", {}, &error);
  EXPECT_EQ(error, Error("Error", 1023));
  // Taken apart from the inside out, without a deep release chain.
  while (ArrayObject* array = AsArrayObject(outer)) {
    // next takes its own reference to the inner array before the outer one is emptied, so each
    // assignment to outer frees one array with no elements. The loop ends when outer becomes the
    // number 0, which is not an array.
    CountedValue next(array->GetElement(0));
    array->GetStorage().Resize(0);
    outer = next;
  }
}

// The calls build on each other: "1,2" becomes "1,2,3,x" by push, loses x by pop and 1 by shift,
// and unshift puts a and b before "2,3". push and unshift return the new length.
TEST_F(ArrayClassTest, PushPopShiftUnshiftAndLength) {
  CountedValue a = Arr("1,2");
  CountedValue n = Call(a, "push", {I(3), S("x")});
  EXPECT_TRUE(n.IsKind(ValueKind::UInt));
  EXPECT_EQ(Text(n), "4");
  EXPECT_EQ(Text(Call(a, "pop")), "x");
  EXPECT_EQ(Text(Call(a, "shift")), "1");
  EXPECT_EQ(Text(Call(a, "unshift", {S("a"), S("b")})), "4");
  EXPECT_EQ(Describe(a), "a,b,2,3");
  CountedValue length;
  length.Release();
  ASSERT_TRUE(vm->GetPropertyOfValue(a, vm.Public("length"), &length));
  EXPECT_TRUE(length.IsKind(ValueKind::UInt));
  EXPECT_EQ(Text(length), "4");
  CountedValue empty = Arr("");
  EXPECT_TRUE(Call(empty, "pop").IsUndefined());
  EXPECT_TRUE(Call(empty, "shift").IsUndefined());
  // shift over holes moves the sparse elements down.
  CountedValue holes = Arr("0,_,2,_,4");
  EXPECT_EQ(Text(Call(holes, "shift")), "0");
  EXPECT_EQ(Describe(holes), "_,2,_,4");
  // Assigning -1 to length gives the largest length without an error, unlike new Array(-1), which
  // raises RangeError 1005.
  ASSERT_TRUE(vm->SetPropertyOfValue(holes, vm.Public("length"), I(-1)));
  EXPECT_EQ(AsArrayObject(holes)->GetLength(), kMaxArrayLength);
  // Shrinking drops the elements past the new end: "_,2,_,4" had 4 at index 3, so "_,2" is left.
  ASSERT_TRUE(vm->SetPropertyOfValue(holes, vm.Public("length"), I(2)));
  EXPECT_EQ(Describe(holes), "_,2");
  // No room past the largest length.
  ASSERT_TRUE(vm->SetPropertyOfValue(holes, vm.Public("length"), N(4294967295.0)));
  Error error;
  Call(holes, "push", {I(1)}, &error);
  EXPECT_EQ(error, Error("RangeError", 1005));
}

// The array holds two elements some four billion indexes apart. The members must move the stored
// elements and not step through each index, or the test would not end in reasonable time.
TEST_F(ArrayClassTest, UnshiftOverAHugeSparseRangeFinishes) {
  CountedValue a = Arr("");
  ArrayObject* array = AsArrayObject(a);
  array->SetElement(5, I(1));
  // Index 4294967290 makes the length 4294967291. One more element in front gives 4294967292, and
  // the two stored elements move to 6 and 4294967291.
  array->SetElement(4294967290u, I(2));
  EXPECT_EQ(Text(Call(a, "unshift", {I(0)})), "4294967292");
  EXPECT_EQ(Text(array->GetElement(0)), "0");
  EXPECT_EQ(Text(array->GetElement(6)), "1");
  EXPECT_EQ(Text(array->GetElement(4294967291u)), "2");
  EXPECT_EQ(Text(Call(a, "shift")), "0");
  // After the shift the element is back at 4294967290. indexOf returns an Int, and that index less
  // 4294967296 is -6.
  EXPECT_EQ(Text(Call(a, "indexOf", {I(2)})), "-6");
  CountedValue removed = Call(a, "splice", {I(1), I(10)});
  // Indexes 1 to 10 are removed and the stored element sat at 5, so it appears at offset 4 of the
  // result.
  EXPECT_EQ(Describe(removed), "_,_,_,_,1,_,_,_,_,_");
  // 4294967291 less the ten removed. Adding fifteen elements next would give 4294967296, one above
  // the largest length of 4294967295, so that splice has to raise the error.
  EXPECT_EQ(array->GetLength(), 4294967281u);
  Error error;
  Call(a, "splice", {I(0), I(0), I(1), I(2), I(3), I(4), I(5), I(6), I(7), I(8), I(9), I(10), I(11), I(12),
                     I(13), I(14), I(15)},
       &error);
  EXPECT_EQ(error, Error("RangeError", 1005));
}

TEST_F(ArrayClassTest, Splice) {
  struct Case {
    const char* array;
    // Passed to Arr as the length; 0 keeps the length of the notation.
    UInt32 length;
    std::vector<CountedValue> args;
    const char* removed;
    const char* after;
  };
  // The count is read unsigned, so -1 is 4294967295 and is cut to what is left, just as when no
  // count is given. A negative start counts from the end and stops at 0: with four elements, -2
  // starts at 2 and -100 at 0. A start of 10 is cut to 4, so x is appended.
  const std::vector<Case> cases = {
      {"0,1,2,3", 0, {I(1), I(-1)}, "1,2,3", "0"},
      {"0,1,2,3", 0, {I(1), N(4294967295.0)}, "1,2,3", "0"},
      {"0,1,2,3", 0, {I(-2)}, "2,3", "0,1"},
      {"0,1,2,3", 0, {I(-100), I(1)}, "0", "1,2,3"},
      {"0,1,2,3", 0, {I(1), I(1), S("a"), S("b")}, "1", "0,a,b,2,3"},
      {"0,1,2,3", 0, {I(1), I(0), S("a")}, "", "0,a,1,2,3"},
      {"0,1,2,3", 0, {I(10), I(1), S("x")}, "", "0,1,2,3,x"},
      // Holes keep their places, in what is removed and in what is left.
      {"0,1,2", 6, {I(1), I(1)}, "1", "0,2,_,_,_"},
      {"0,_,2,_,4", 0, {I(1), I(3)}, "_,2,_", "0,4"},
      {"", 10, {I(0), I(1)}, "_", "_,_,_,_,_,_,_,_,_"},
      {"", 10, {I(5), I(0)}, "", "_,_,_,_,_,_,_,_,_,_"},
      {"", 4, {I(1), I(2), S("x")}, "_,_", "_,x,_"},
  };
  for (const Case& c : cases) {
    CountedValue a = Arr(c.array, c.length);
    std::vector<CountedValue> argv = c.args;
    CountedValue removed;
    vm.CallMethod(a, "splice", &removed, UInt32(argv.size()), argv.empty() ? nullptr : argv.data());
    EXPECT_EQ(vm.TakeError(), kNoError);
    SCOPED_TRACE(std::string(c.array) + " splice " + std::to_string(argv.size()));
    EXPECT_EQ(Describe(removed), c.removed);
    EXPECT_EQ(Describe(a), c.after);
  }
  // Without arguments nothing is removed and the result is undefined.
  CountedValue a = Arr("0,1,2");
  EXPECT_TRUE(Call(a, "splice").IsUndefined());
  EXPECT_EQ(Describe(a), "0,1,2");
}

TEST_F(ArrayClassTest, Slice) {
  struct Case {
    std::vector<CountedValue> args;
    const char* result;
  };
  // Start and end lose their fraction, so 1.9 and 3.9 select indexes 1 and 2. Negative values
  // count from the end: -1 with five elements is 4, which leaves out the last one. An end before
  // the start gives an empty array.
  const std::vector<Case> cases = {
      // Holes of the source arrive as undefined elements.
      {{}, "0,1,u,3,4"},     {{I(1), I(3)}, "1,u"},  {{I(-2)}, "3,4"},       {{I(1), I(-1)}, "1,u,3"},
      {{I(3), I(1)}, ""},    {{I(-100), I(1)}, "0"}, {{N(1.9), N(3.9)}, "1,u"},
  };
  for (const Case& c : cases) {
    CountedValue a = Arr("0,1,_,3,4");
    std::vector<CountedValue> argv = c.args;
    CountedValue result;
    vm.CallMethod(a, "slice", &result, UInt32(argv.size()), argv.empty() ? nullptr : argv.data());
    EXPECT_EQ(vm.TakeError(), kNoError);
    EXPECT_EQ(Describe(result), c.result) << argv.size();
  }
  // Without an end, slice stops at 16777215.
  CountedValue big = Arr("", 16777220);
  CountedValue tail = Call(big, "slice", {I(16777213)});
  EXPECT_EQ(Describe(tail), "u,u");
  // The limit is only the default end: from 16777213 it leaves two elements, while an explicit end
  // of 16777220 gives all seven.
  EXPECT_EQ(Describe(Call(big, "slice", {I(16777213), I(16777220)})), "u,u,u,u,u,u,u");
}

TEST_F(ArrayClassTest, ConcatSpreadsOnlyASingleArray) {
  CountedValue a = Arr("0");
  // With two array arguments both stay nested; with one, as in the next check, its elements are
  // added separately.
  EXPECT_EQ(Describe(Call(a, "concat", {Arr("1"), Arr("2")})), "0,[1],[2]");
  EXPECT_EQ(Describe(Call(a, "concat", {Arr("1,2")})), "0,1,2");
  EXPECT_EQ(Describe(Call(a, "concat", {Arr("1,_,3")})), "0,1,u,3");
  EXPECT_EQ(Describe(Call(a, "concat", {S("x"), I(5)})), "0,x,5");
  CountedValue holes = Arr("0,_,2", 5);
  // The receiver's own holes survive, whereas a hole in the spread argument arrived as undefined
  // in the "1,_,3" check above.
  EXPECT_EQ(Describe(Call(holes, "concat")), "0,_,2,_,_");
  // concat builds a new array, so the receiver still has its one element after four calls.
  EXPECT_EQ(Describe(a), "0");
}

TEST_F(ArrayClassTest, IndexOfAndLastIndexOf) {
  CountedValue a = Arr("1,1x,_,3,1");
  // The notation cannot express a String of digits, so index 1 is overwritten here. The array is
  // then the number 1, the String "1", a hole, 3 and 1.
  AsArrayObject(a)->SetElement(1, S("1"));
  CountedValue three;
  three.SetUInt(3);
  struct Case {
    const char* method;
    std::vector<CountedValue> args;
    SInt32 index;
  };
  // The comparison is strict between String and number, so 1 is found at 0 and "1" at 1, but Int,
  // UInt and Number compare by value. Undefined finds the hole at 2. A start of -2 means index 3,
  // from which lastIndexOf walks down to 0; -100 lies before the array, so lastIndexOf finds
  // nothing while indexOf starts at 0.
  const std::vector<Case> cases = {
      {"indexOf", {I(1)}, 0},           {"indexOf", {S("1")}, 1},        {"indexOf", {U()}, 2},
      {"indexOf", {I(1), I(1)}, 4},     {"indexOf", {I(1), I(-100)}, 0}, {"indexOf", {I(1), I(-1)}, 4},
      {"indexOf", {I(7)}, -1},          {"indexOf", {N(1.0)}, 0},        {"indexOf", {three}, 3},
      {"indexOf", {I(1), I(9)}, -1},    {"lastIndexOf", {I(1)}, 4},      {"lastIndexOf", {I(1), I(3)}, 0},
      {"lastIndexOf", {I(1), I(-2)}, 0}, {"lastIndexOf", {I(3), I(-100)}, -1},
      {"lastIndexOf", {U()}, 2},        {"lastIndexOf", {I(1), I(99)}, 4},
  };
  for (const Case& c : cases) {
    std::vector<CountedValue> argv = c.args;
    CountedValue result;
    // Each case has at least one argument, so no null pointer is needed for an empty list, and
    // argv[0] can be read for the message below.
    vm.CallMethod(a, c.method, &result, UInt32(argv.size()), argv.data());
    EXPECT_EQ(vm.TakeError(), kNoError);
    EXPECT_TRUE(result.IsKind(ValueKind::Int));
    EXPECT_EQ(result.GetInt(), c.index) << c.method << " " << Text(argv[0]) << " " << argv.size();
  }
}

TEST_F(ArrayClassTest, ReverseReturnsTheArray) {
  CountedValue a = Arr("a,b,c", 4);
  CountedValue result = Call(a, "reverse");
  // Comparing the objects proves that the array itself comes back, reversed in place, and not a
  // copy.
  EXPECT_EQ(GetScriptObject(result), GetScriptObject(a));
  // The hole at index 3 lands at 0 as a present undefined element.
  EXPECT_EQ(Describe(a), "u,c,b,a");
}

TEST_F(ArrayClassTest, CallbackMethods) {
  struct Case {
    const char* method;
    int mode;
    const char* array;
    const char* result;
    const char* calls;
  };
  // every stops at the first answer that is not true and some at the first that is not false, so a
  // callback without an answer ends both at index 0, with false and true. Holes are visited too
  // and reach the callback as undefined. Each recorded call is followed by a space, hence the
  // trailing ones here.
  const Case cases[] = {
      {"every", 0, "", "true", ""},
      {"every", 0, "1,2", "true", "1@0 2@1 "},
      {"every", 1, "1,2,3", "false", "1@0 2@1 "},
      {"some", 2, "5,6", "true", "5@0 "},
      {"some", 1, "5,6", "true", "5@0 "},
      {"every", 2, "5,6", "false", "5@0 "},
      {"some", 0, "", "false", ""},
      {"filter", 4, "1,2,3", "1,3", "1@0 2@1 3@2 "},
      {"map", 3, "1,2,3", "2,4,6", "1@0 2@1 3@2 "},
      {"forEach", 2, "1,_,3", "u", "1@0 undefined@1 3@2 "},
      {"forEach", 6, "a", "u", "a@0 a@1 a@2 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.array);
    // Clears the calls of the previous case. The object stays the same, so gLog remains valid.
    log = CallbackLog();
    log.mode = c.mode;
    CountedValue a = Arr(c.array);
    CountedValue result = Call(a, c.method, {Callback()});
    std::string calls;
    for (const std::string& s : log.calls) calls += s + " ";
    EXPECT_EQ(calls, c.calls);
    // filter and map return arrays, every and some a Boolean, and forEach undefined, written "u"
    // as in the notation.
    EXPECT_EQ(AsArrayObject(result) ? Describe(result) : (result.IsUndefined() ? "u" : Text(result)), c.result);
  }
}

TEST_F(ArrayClassTest, CallbackReceiverAndFailures) {
  CountedValue a = Arr("1,2,3");
  CountedValue self = Arr("");
  log.mode = 0;
  // The optional second argument becomes the receiver of the callback; the third callback argument
  // is still the array being walked.
  Call(a, "forEach", {Callback(), self});
  ASSERT_FALSE(log.lastThis.IsUndefined());
  EXPECT_EQ(GetScriptObject(log.lastThis), GetScriptObject(self));
  EXPECT_EQ(GetScriptObject(log.lastArray), GetScriptObject(a));
  Call(a, "forEach", {Callback()});
  // Without that argument the receiver is the callback value itself.
  EXPECT_TRUE(log.lastThis.IsKind(ValueKind::Thunk));
  // A callback that throws: the results so far, the exception pending.
  log = CallbackLog();
  log.mode = 5;
  Error error;
  CountedValue mapped = Call(a, "filter", {Callback()}, &error);
  EXPECT_EQ(error, Error("TypeError", 1009));
  // The element at index 0 was kept before the throw at index 1, and index 2 is not reached.
  EXPECT_EQ(Describe(mapped), "1");
  // Values that cannot be called end quietly.
  log = CallbackLog();
  // every gives false here although no element was refused; the true for an empty array in
  // CallbackMethods comes from a callable argument.
  const std::pair<const char*, const char*> quiet[] = {
      {"every", "false"}, {"some", "false"}, {"filter", ""}, {"map", ""}, {"forEach", "u"}};
  for (const auto& q : quiet) {
    CountedValue result = Call(a, q.first, {I(5)});
    EXPECT_EQ(AsArrayObject(result) ? Describe(result) : (result.IsUndefined() ? "u" : Text(result)), q.second)
        << q.first;
  }
  EXPECT_TRUE(log.calls.empty());
}

TEST_F(ArrayClassTest, ElementsAreOwnProperties) {
  CountedValue a = Arr("1,_,3");
  ASSERT_TRUE(vm->SetPropertyOfValue(a, vm.Public("x"), I(1)));
  CountedValue hasOwn;
  hasOwn.Release();
  ASSERT_TRUE(vm->GetPropertyOfValue(a, vm.Public("hasOwnProperty"), &hasOwn));
  // "1" is a hole and "3" is past the end, so neither is an own property. The names are passed as
  // Strings, so the text of an index must reach the element, and "x" checks an ordinary dynamic
  // property beside them.
  const std::pair<const char*, bool> cases[] = {{"0", true}, {"1", false}, {"2", true}, {"3", false}, {"x", true}};
  for (const auto& c : cases) {
    CountedValue name = S(c.first);
    CountedValue result;
    vm->ExecuteValue(hasOwn, a, &result, 1, &name, false);
    EXPECT_EQ(vm.TakeError(), kNoError);
    EXPECT_TRUE(result.IsKind(ValueKind::Boolean) && result.GetBool() == c.second) << c.first;
  }
}

// An index the array does not hold reads what Array.prototype or
// Object.prototype hold under it; pop, shift, splice and reverse take and
// move such inherited elements as reads show them.
TEST_F(ArrayClassTest, HolesReadTheirIndexFromThePrototypes) {
  ScriptObject* prototype = vm.Class("Array")->GetPrototype();
  // Array.prototype is itself an array, so it can hold elements by index. Object.prototype is
  // given its entry as a dynamic property named "5".
  ASSERT_TRUE(IsArrayObject(prototype));
  ArrayObject* arrayPrototype = static_cast<ArrayObject*>(prototype);
  ASSERT_TRUE(arrayPrototype->SetElement(1, S("p1")));
  ASSERT_TRUE(arrayPrototype->SetElement(3, S("p3")));
  ScriptObject* objectPrototype = vm.Class("Object")->GetPrototype();
  ASSERT_TRUE(objectPrototype->AddDynamicPropertyByString(vm.Str("5"), S("o5"), 0));

  CountedValue a = Arr("a,_,c", 4);
  // Index 4 is held nowhere, so the read reports that it found nothing. Index 5 is past the
  // array's length of 4 and still reads the value from Object.prototype.
  const std::pair<SInt32, const char*> reads[] = {{0, "a"}, {1, "p1"}, {2, "c"}, {3, "p3"}, {4, "u"}, {5, "o5"}};
  for (const auto& r : reads) {
    CountedValue v;
    v.Release();
    const bool found = vm->GetPropertyOfValue(a, Multiname(vm->GetPublicNamespace(), I(r.first)), &v);
    EXPECT_EQ(found, std::string(r.second) != "u") << r.first;
    EXPECT_EQ(v.IsUndefined() ? std::string("u") : Text(v), r.second) << r.first;
  }
  // Own elements hide the prototypes' ones.
  CountedValue own = Arr("x,y");
  CountedValue v;
  v.Release();
  ASSERT_TRUE(vm->GetPropertyOfValue(own, Multiname(vm->GetPublicNamespace(), I(1)), &v));
  EXPECT_EQ(Text(v), "y");

  CountedValue popped = Arr("a,b,c", 4);
  // The last index, 3, is a hole, so pop returns what a read of it shows and then shortens the
  // array to three.
  EXPECT_EQ(Text(Call(popped, "pop")), "p3");
  EXPECT_EQ(Describe(popped), "a,b,c");
  CountedValue shifted = Arr("_,b", 2);
  // From here on index 0 is inherited as well, which the splice and reverse checks below also see.
  arrayPrototype->SetElement(0, S("p0"));
  EXPECT_EQ(Text(Call(shifted, "shift")), "p0");
  EXPECT_EQ(Describe(shifted), "b");

  CountedValue spliced = Arr("_,_,2,_,4");
  CountedValue removed = Call(spliced, "splice", {I(1), I(2)});
  EXPECT_EQ(Describe(removed), "p1,2");
  // Index 0 lies before the removed range and is not moved, so it stays a hole although p0 can be
  // read there. The hole at 3 moves to index 1 and becomes an own element with the inherited p3.
  EXPECT_EQ(Describe(spliced), "_,p3,4");

  CountedValue reversed = Arr("a,_,c", 4);
  Call(reversed, "reverse");
  // Both holes take part in a swap, so the values read through them, p1 and p3, become own
  // elements.
  EXPECT_EQ(Describe(reversed), "p3,c,p1,a");
}

TEST_F(ArrayClassTest, PrototypeFunctionsNeedAnArray) {
  ScriptObject* prototype = vm->GetArrayClass()->GetPrototype();
  ASSERT_NE(prototype, nullptr);
  CountedValue prototypeValue;
  prototypeValue.AssignObject(prototype);
  EXPECT_NE(AsArrayObject(prototypeValue), nullptr);
  for (const char* name : {"toString", "toLocaleString"}) {
    Value* cell = prototype->FindDynamicValue(vm.Str(name));
    ASSERT_NE(cell, nullptr) << name;
    // Copies the function out of the prototype's cell, so it can be called with a receiver that is
    // not an array.
    CountedValue function(*cell);
    CountedValue result;
    vm->ExecuteValue(function, S("not an array"), &result, 0, nullptr, false);
    // Refused by the receiver check of the function or of the member.
    EXPECT_EQ(vm.TakeError().first, "TypeError") << name;
    CountedValue a = Arr("1,2");
    vm->ExecuteValue(function, a, &result, 0, nullptr, false);
    EXPECT_EQ(vm.TakeError(), kNoError);
    EXPECT_EQ(Text(result), "1,2") << name;
  }
}

// Node cross-check: the members on arrays written in the test's value
// notation, run here and in node; each line is the result's description,
// " | ", and the array's afterwards.

struct NodeCase {
  const char* array;
  const char* method;
  std::vector<std::string> args;  // values; "[a,b]" an array of values
};

// Writes a notation value as JavaScript source. Bracketed text is split at every comma, so it can
// hold plain values but not another array with several elements.
std::string JsLiteral(const std::string& v) {
  if (v == "u") return "undefined";
  if (v == "n") return "null";
  // Nothing between two commas is a hole in an array literal.
  if (v == "_") return "";
  if (!v.empty() && v[0] == '[') {
    std::string out = "[";
    const std::vector<std::string> parts = Split(v.substr(1, v.size() - 2));
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "," : "") + JsLiteral(parts[i]);
    // A trailing hole needs its own comma.
    if (!parts.empty() && parts.back() == "_") out += ",";
    return out + "]";
  }
  if (IsNumberText(v)) return v;
  return JsStringLiteral(v);
}

std::vector<std::string> RunInNode(const std::vector<NodeCase>& cases) {
  // The function d writes the same text as Describe, with "_" for an index that is not in the
  // array. The two must be changed together, or equal arrays would compare as different.
  std::string script =
      "const d = v => Array.isArray(v) ? Array.from({length: v.length}, (_, i) => !(i in v) ? '_' :"
      " v[i] === undefined ? 'u' : v[i] === null ? 'n' : Array.isArray(v[i]) ? '[' + d(v[i]) + ']' :"
      " String(v[i])).join(',') : v === undefined ? 'u' : String(v);\n";
  for (const NodeCase& c : cases) {
    std::string args;
    for (size_t i = 0; i < c.args.size(); ++i) args += (i ? "," : "") + JsLiteral(c.args[i]);
    // Each case has its own block, so the names a and r can be declared again. It prints exactly
    // one line, which is why the number of lines can be checked against the number of cases. r is
    // computed before a is described, so the line shows the array after the call.
    script += "{ const a = " + JsLiteral(std::string("[") + c.array + "]") + "; const r = a." + c.method + "(" +
              args + "); console.log(d(r) + ' | ' + d(a)); }\n";
  }
  return RunNodeLines(script, cases.size());
}

class ArrayNodeCheckTest : public ArrayClassTest {
 protected:
  // Turns the same argument text into a value that JsLiteral turns into source, so both sides are
  // called with equal arguments.
  CountedValue Argument(const std::string& v) {
    if (!v.empty() && v[0] == '[') return Arr(v.substr(1, v.size() - 2));
    return Parse(vm, v);
  }
  std::string Run(const NodeCase& c) {
    CountedValue a = Arr(c.array);
    std::vector<CountedValue> argv;
    for (const std::string& v : c.args) argv.push_back(Argument(v));
    CountedValue result;
    // The member must run before the array is described below, since the second half of the line
    // is its state afterwards.
    vm.CallMethod(a, c.method, &result, UInt32(argv.size()), argv.empty() ? nullptr : argv.data());
    EXPECT_EQ(vm.TakeError(), kNoError) << c.method;
    const std::string r = AsArrayObject(result) ? Describe(result) : (result.IsUndefined() ? "u" : Text(result));
    return r + " | " + Describe(a);
  }
};

TEST_F(ArrayNodeCheckTest, AgreesWithNodeOnDenseArrays) {
  const std::vector<NodeCase> cases = {
      {"1,u,n,2", "join", {"-"}},
      {"1,2,3", "join", {}},
      {"a,b", "toString", {}},
      {"1,2", "push", {"3", "4"}},
      {"1,2", "pop", {}},
      {"1,2,3", "shift", {}},
      {"1,2", "unshift", {"a", "b"}},
      {"0,1,2,3", "splice", {"-2"}},
      {"0,1,2,3", "splice", {"1", "1", "a", "b"}},
      {"0,1,2,3", "splice", {"1", "0", "a"}},
      {"0,1,2,3", "splice", {"10", "1", "x"}},
      {"0,1,2,3", "splice", {"-100", "2"}},
      {"0,1,2,3,4", "slice", {"1", "3"}},
      {"0,1,2,3,4", "slice", {"-2"}},
      {"0,1,2,3,4", "slice", {"1", "-1"}},
      {"0,1,2,3,4", "slice", {"3", "1"}},
      {"0,1,2,3,4", "slice", {"-100", "1"}},
      {"0", "concat", {"[1,2]"}},
      {"0", "concat", {"x", "5"}},
      {"0", "concat", {}},
      {"1,a,3,1", "indexOf", {"1"}},
      {"1,a,3,1", "indexOf", {"1", "1"}},
      {"1,a,3,1", "indexOf", {"1", "-1"}},
      {"1,a,3,1", "indexOf", {"1", "-100"}},
      {"1,a,3,1", "indexOf", {"7"}},
      {"1,a,3,1", "lastIndexOf", {"1"}},
      {"1,a,3,1", "lastIndexOf", {"1", "2"}},
      {"1,a,3,1", "lastIndexOf", {"1", "-2"}},
      {"1,a,3,1", "lastIndexOf", {"3", "-100"}},
      {"a,b,c", "reverse", {}},
      {"a,b,c,d", "reverse", {}},
  };
  if (!NodeInstalled()) GTEST_SKIP() << "node is not installed";
  const std::vector<std::string> node = RunInNode(cases);
  // Must stop the test on a mismatch, because the loop below reads node by the index of the case.
  ASSERT_EQ(node.size(), cases.size()) << "node failed";
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(Run(cases[i]), node[i]) << cases[i].array << " " << cases[i].method;
  }
}

// splice, shift and unshift over holes: the lengths and the places of
// the holes are ECMAScript's.
TEST_F(ArrayNodeCheckTest, AgreesWithNodeOnHoles) {
  // Many of these arrays end in a hole, so they depend on the extra comma from JsLiteral. For
  // example, "0,_,2,_,_" with 2, 2 and x removes "2,_" and leaves "0,_,x,_".
  const std::vector<NodeCase> cases = {
      {"_,_,_,_", "splice", {"0", "1"}},
      {"_,_,_,_", "splice", {"2", "0"}},
      {"0,_,2,_,_", "splice", {"1", "1"}},
      {"0,_,2,_,_", "splice", {"3", "0"}},
      {"0,_,2,_,_", "splice", {"2", "2", "x"}},
      {"0,_,2,_,_", "splice", {"1", "3", "x", "y", "z"}},
      {"_,1,_", "splice", {"-2"}},
      {"0,1,_,_", "splice", {"1", "10"}},
      {"_,1,_,_", "shift", {}},
      {"0,_,2,_", "unshift", {"a"}},
  };
  if (!NodeInstalled()) GTEST_SKIP() << "node is not installed";
  const std::vector<std::string> node = RunInNode(cases);
  ASSERT_EQ(node.size(), cases.size()) << "node failed";
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(Run(cases[i]), node[i]) << cases[i].array << " " << cases[i].method;
  }
}

// Where Array differs from ECMAScript on purpose: both answers.
TEST_F(ArrayNodeCheckTest, DocumentedDifferences) {
  struct Difference {
    NodeCase c;
    const char* ours;
    const char* node;
  };
  // In the reverse case the hole at index 3 lands at 0 as undefined, while the hole at 1 moves to
  // 2 and stays a hole.
  const std::vector<Difference> differences = {
      // No arguments: nothing is removed and the result is undefined.
      {{"0,1,2", "splice", {}}, "u | 0,1,2", " | 0,1,2"},
      // A negative count, read unsigned, removes the rest.
      {{"0,1,2,3", "splice", {"1", "-1"}}, "1,2,3 | 0", " | 0,1,2,3"},
      // Only a single Array argument is spread.
      {{"0", "concat", {"[1]", "[2]"}}, "0,[1],[2] | 0", "0,1,2 | 0"},
      // Copies turn holes into undefined elements.
      {{"0,_,2", "slice", {}}, "0,u,2 | 0,_,2", "0,_,2 | 0,_,2"},
      {{"0,_,2", "concat", {"[3,_,5]"}}, "0,_,2,3,u,5 | 0,_,2", "0,_,2,3,_,5 | 0,_,2"},
      // A hole counts as undefined.
      {{"1,_,3", "indexOf", {"u"}}, "1 | 1,_,3", "-1 | 1,_,3"},
      // A hole reversed into the dense part becomes undefined.
      {{"a,_,c,_", "reverse", {}}, "u,c,_,a | u,c,_,a", "_,c,_,a | _,c,_,a"},
  };
  std::vector<NodeCase> cases;
  for (const Difference& d : differences) {
    // Our answers are checked before the question of whether node is installed, so this half of
    // the test runs without it.
    EXPECT_EQ(Run(d.c), d.ours) << d.c.array << " " << d.c.method;
    cases.push_back(d.c);
  }
  if (!NodeInstalled()) GTEST_SKIP() << "node is not installed";
  const std::vector<std::string> node = RunInNode(cases);
  ASSERT_EQ(node.size(), cases.size()) << "node failed";
  // Node's answer is compared with the table as well, so an entry whose node column is not what
  // node prints fails.
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(node[i], differences[i].node) << cases[i].method;
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
