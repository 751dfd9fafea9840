// Vector sort, called through the AS3 namespace on the library's Vector
// classes: the comparator check, the mapping of comparator results, the
// option bits, what the comparator receives, comparators that raise or
// contradict themselves, and comparators that grow, empty or reallocate
// the vector while it is sorted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "as3/lib/toplevel/VectorObject.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "tests/as3/lib/toplevel/VectorTestSupport.h"
#include "tests/as3/lib/LibraryTestSupport.h"
#include "tests/as3/lib/LibraryVm.h"
#include "tests/as3/vm/AbcAssembler.h"
#include "tests/as3/vm/exec/AssembledBlocks.h"

namespace Ambrel {
namespace AS3 {
namespace {

using namespace Test;
namespace T = ::Ambrel::AS3::Test;
using ArgSpec = Ambrel::AS3::Test::Arg;

// Bits of the second argument of sort, to be combined with |. The tests below expect just
// kUniqueSort and kReturnIndexedArray to make a difference.
constexpr UInt32 kCaseInsensitive = 1;
constexpr UInt32 kDescending = 2;
constexpr UInt32 kUniqueSort = 4;
constexpr UInt32 kReturnIndexedArray = 8;
constexpr UInt32 kNumeric = 16;

const Error kMismatch("TypeError", 1034);
// Thunks raise a value with this text, so an exception that reaches the caller of sort unchanged
// compares equal to it.
const Error kThrown(LibraryVm::kThrownText, 0);

// What the comparators below work on and record.
struct SortState {
  // Raised once per comparator call, also by the thunks that delegate to TextThunk. PushingThunk
  // uses it to decide when to empty the vector.
  int Calls = 0;
  // Borrowed: the value must stay alive for as long as a sort may call ConstantThunk.
  const Value* pConstant = nullptr;    // ConstantThunk's answer
  VectorObject* pVector = nullptr;     // the vector being sorted
  std::vector<std::string> Arguments;  // RecordingThunk: kinds seen
  // Starts true and is only ever lowered by RecordingThunk, so one call with another this is
  // enough to spoil it until a test sets it again.
  bool ThisUndefined = true;
  UInt32 Seed = 1;
};
// The thunks are plain functions without a context, so this global is how a test hands them data
// and reads back what they saw.
SortState gState;

// Also reads back elements of String and Object vectors as numbers; a conversion that fails is
// recorded as a test failure.
double NumberArg(const Value& v) {
  double d = 0;
  EXPECT_TRUE(v.ToNumber(&d));
  return d;
}

// a - b of the Number conversions.
void AscendingThunk(const NativeMethodRecord*, VirtualMachine*, Value*, Value* result, UInt32 argc, Value* argv) {
  ++gState.Calls;
  // The subtraction is done in doubles, so the extremes of int cannot overflow: -2147483648 -
  // 2147483647 gives exactly -4294967295.
  if (argc == 2) result->SetNumber(NumberArg(argv[0]) - NumberArg(argv[1]));
}

// The texts in byte order (null as "null"), -1, 0 or 1.
void TextThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc, Value* argv) {
  ++gState.Calls;
  if (argc != 2) return;
  ScriptString a = vm->GetEmptyString(), b = vm->GetEmptyString();
  EXPECT_TRUE(argv[0].ToString(vm, &a));
  EXPECT_TRUE(argv[1].ToString(vm, &b));
  // Byte order puts capitals before small letters and compares digits as characters, so "B" comes
  // before "a" and "10" before "9". A null reads as "null" and lands between "b" and "x".
  const int c = std::string(a.ToCStr()).compare(b.ToCStr());
  // compare promises only a sign, so the result is reduced to -1, 0 or 1.
  result->SetInt(c < 0 ? -1 : c > 0 ? 1 : 0);
}

void ConstantThunk(const NativeMethodRecord*, VirtualMachine*, Value*, Value* result, UInt32, Value*) {
  ++gState.Calls;
  result->Assign(*gState.pConstant);
}

// Leaves the result alone and only sets the pending exception, so the sort has to notice the
// exception itself.
void ThrowingThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) {
  ++gState.Calls;
  CountedValue thrown;
  thrown.AssignString(vm->Intern(LibraryVm::kThrownText));
  vm->SetPendingException(thrown);
}

std::string KindName(const Value& v) {
  // Null is asked for before the kind, so that a null element of a String vector is recorded as
  // "null" and not under a kind.
  if (v.IsNull()) return "null";
  switch (v.GetKind()) {
    case ValueKind::Int:
      return "int";
    case ValueKind::UInt:
      return "uint";
    case ValueKind::Number:
      return "Number";
    case ValueKind::String:
      return "String";
    case ValueKind::Object:
      return "Object";
    default:
      return "other";
  }
}

// Records the kinds of its arguments and whether this was undefined;
// then a - b.
void RecordingThunk(const NativeMethodRecord* record, VirtualMachine* vm, Value* self, Value* result, UInt32 argc,
                    Value* argv) {
  gState.ThisUndefined = gState.ThisUndefined && self->IsKind(ValueKind::Undefined);
  for (UInt32 i = 0; i < argc; ++i) {
    gState.Arguments.push_back(KindName(argv[i]));
  }
  // TextThunk counts the call and supplies the answer, so the recording does not disturb the
  // order.
  TextThunk(record, vm, self, result, argc, argv);
}

// Answers -1 or 1 at random: says both a < b and b < a.
void RandomThunk(const NativeMethodRecord*, VirtualMachine*, Value*, Value* result, UInt32, Value*) {
  ++gState.Calls;
  // A linear congruential step in unsigned arithmetic, which wraps without harm. Bit 16 decides
  // the answer because the lowest bit of such a generator merely alternates. The same starting
  // seed repeats the same answers.
  gState.Seed = gState.Seed * 1103515245u + 12345u;
  result->SetInt((gState.Seed >> 16) & 1 ? 1 : -1);
}

// Text order; every call appends two elements to the vector being
// sorted (its array moves), and every 50 calls empties it.
void PushingThunk(const NativeMethodRecord* record, VirtualMachine* vm, Value* self, Value* result, UInt32 argc,
                  Value* argv) {
  // The comparison is finished before the vector is touched, so the answer depends only on the two
  // elements passed in.
  TextThunk(record, vm, self, result, argc, argv);
  VectorBase& store = gState.pVector->GetStore();
  for (int k = 0; k < 2; ++k) {
    CountedValue extra, converted;
    extra.AssignString(vm->Intern(("pushed" + std::to_string(gState.Calls)).c_str()));
    // The text has to be converted to the element class before it can be stored; in an int vector
    // "pushed1" has no numeric value and becomes 0. These foreign elements must not show up in the
    // sorted result.
    ASSERT_TRUE(store.CheckElementType(extra, &converted));
    ASSERT_TRUE(store.PushBack(converted));
  }
  // Calls was already raised by TextThunk, so the vector is emptied on calls 50, 100 and so on,
  // right after the two pushes.
  if (gState.Calls % 50 == 0) store.Resize(0);
}

// Deletes the first element of the vector being sorted (also when it is
// fixed), then text order.
void DeletingThunk(const NativeMethodRecord* record, VirtualMachine* vm, Value* self, Value* result, UInt32 argc,
                   Value* argv) {
  // Works on the store directly, which is how it gets past the fixed flag. The deletion comes
  // before the comparison, so the arguments must stay readable although their element may just
  // have left the vector. Once the vector is empty there is nothing left to delete.
  VectorBase& store = gState.pVector->GetStore();
  if (store.GetLength()) store.DeleteAt(0);
  TextThunk(record, vm, self, result, argc, argv);
}

// Both parameters of a comparator are declared here for the records that follow. The records are
// constants of the whole program, so they outlive the function values made from them.
constexpr UInt32 kTwo = PackMethod(0, kMember_Method, 0, 2);
const NativeMethodRecord kAscending = {AscendingThunk, nullptr, "ascending", nullptr, kTwo};
const NativeMethodRecord kText = {TextThunk, nullptr, "text", nullptr, kTwo};
const NativeMethodRecord kConstant = {ConstantThunk, nullptr, "constant", nullptr, kTwo};
const NativeMethodRecord kThrowing = {ThrowingThunk, nullptr, "throwing", nullptr, kTwo};
const NativeMethodRecord kRecording = {RecordingThunk, nullptr, "recording", nullptr, kTwo};
const NativeMethodRecord kRandom = {RandomThunk, nullptr, "random", nullptr, kTwo};
const NativeMethodRecord kPushing = {PushingThunk, nullptr, "pushing", nullptr, kTwo};
const NativeMethodRecord kDeleting = {DeletingThunk, nullptr, "deleting", nullptr, kTwo};

class VectorSortTest : public ::testing::Test {
 protected:
  // The state is global, so it is reset on both sides of a test: no counter, seed or borrowed
  // pointer reaches the next one.
  void SetUp() override { gState = SortState(); }
  void TearDown() override {
    gState = SortState();
    // A test that provokes an exception must have it collected through the error argument of Sort;
    // one left pending fails here.
    EXPECT_FALSE(vm->IsExceptionPending());
  }

  ClassObject* VectorClass(const char* element) { return AS3::Test::VectorClassOf(vm, element); }

  CountedValue Make(const char* element, const std::vector<CountedValue>& values, bool fixed = false) {
    return AS3::Test::MakeVector(vm, element, values, fixed);
  }
  // Differs from the overload above only in the type of the list, which is why tests that pass a
  // literal list spell out std::vector<ArgSpec>.
  CountedValue Make(const char* element, const std::vector<ArgSpec>& values, bool fixed = false) {
    std::vector<CountedValue> items;
    for (const ArgSpec& a : values) items.push_back(vm.Make(a));
    return Make(element, items, fixed);
  }
  CountedValue Ints(const std::vector<SInt32>& values, bool fixed = false) {
    std::vector<CountedValue> items;
    for (SInt32 i : values) items.push_back(IntValue(i));
    return Make("int", items, fixed);
  }

  static VectorBase& Store(const Value& v) {
    VectorObject* vector = AsVectorObject(v);
    EXPECT_NE(vector, nullptr);
    return vector->GetStore();
  }
  // The elements' texts joined by ","; null shows as "n".
  std::string Texts(const Value& v) {
    VectorObject* vector = AsVectorObject(v);
    if (!vector) return "not a vector";
    std::string out;
    for (UInt32 i = 0; i < vector->GetLength(); ++i) {
      CountedValue e;
      vector->GetStore().GetAt(i, &e);
      if (i) out += ",";
      out += e.IsNull() ? "n" : vm.ToText(e);
    }
    return out;
  }

  static CountedValue Thunk(const NativeMethodRecord* record) {
    CountedValue v;
    v.InitThunk(record);
    return v;
  }
  // v.AS3::sort(args); the error raised goes to *error.
  CountedValue Sort(const Value& v, std::vector<CountedValue> args, Error* error = nullptr) {
    // Tells PushingThunk and DeletingThunk which vector to change. It is set on every call, so
    // they act on the receiver of the current sort.
    gState.pVector = AsVectorObject(v);
    return vm.CallAS3(v, "sort", std::move(args), error);
  }
  // Identity, not equal contents: two vectors with the same elements are not the same here.
  static bool IsSame(const Value& a, const Value& b) {
    return a.IsKind(ValueKind::Object) && b.IsKind(ValueKind::Object) && a.GetObject() == b.GetObject();
  }

  LibraryTestVm vm;
};

// The first argument must be a function. Options alone, null, undefined, a string or a boolean are
// refused with a TypeError before anything moves, and no result is written.
TEST_F(VectorSortTest, AComparatorIsRequired) {
  const std::vector<std::vector<ArgSpec>> cases = {
      {},
      {U(16)},
      {{ArgSpec::Null}},
      {{ArgSpec::Undefined}},
      {S("ascending")},
      {B(true), U(0)},
      {{ArgSpec::Null}, U(kNumeric)},
  };
  for (const auto& args : cases) {
    CountedValue v = Ints({3, 1, 2});
    std::vector<CountedValue> values;
    for (const ArgSpec& a : args) values.push_back(vm.Make(a));
    Error error;
    CountedValue result = Sort(v, values, &error);
    EXPECT_EQ(error, kMismatch) << args.size() << " arguments";
    EXPECT_TRUE(result.IsKind(ValueKind::Undefined));
    EXPECT_EQ(Texts(v), "3,1,2");
  }
}

TEST_F(VectorSortTest, SortsEveryKindInPlaceAndReturnsThis) {
  struct Case {
    const char* element;
    std::vector<ArgSpec> values;
    const NativeMethodRecord* comparator;
    std::string sorted;
  };
  // The table includes the limits of int and uint, and mixed values in an Object vector, which
  // TextThunk orders as 10, 2.5, null, x. An empty vector and one with a single element come back
  // as they were.
  const std::vector<Case> cases = {
      {"int", {I(3), I(1), I(2)}, &kAscending, "1,2,3"},
      {"int", {I(-2147483647 - 1), I(2147483647), I(0), I(-1)}, &kAscending, "-2147483648,-1,0,2147483647"},
      {"uint", {U(4294967295.0), U(0), U(7)}, &kAscending, "0,7,4294967295"},
      {"Number", {N(2.5), N(-1e300), N(0.5), N(-0.25)}, &kAscending, "-1e+300,-0.25,0.5,2.5"},
      {"String", {S("b"), {ArgSpec::Null}, S("B"), S("a")}, &kText, "B,a,b,n"},
      {"Object", {S("x"), I(10), {ArgSpec::Null}, N(2.5)}, &kText, "10,2.5,n,x"},
      {"int", {}, &kAscending, ""},
      {"String", {S("only")}, &kText, "only"},
  };
  for (const Case& c : cases) {
    CountedValue v = Make(c.element, c.values);
    CountedValue result = Sort(v, {Thunk(c.comparator)});
    EXPECT_TRUE(IsSame(result, v)) << c.element << " " << c.sorted;
    EXPECT_EQ(Texts(v), c.sorted) << c.element;
  }
}

// Compares with std::sort on the same numbers. Equal ints cannot be told apart, so the two must
// agree whatever order the sort gives to equal elements.
TEST_F(VectorSortTest, LongVectorsMatchAReferenceSort) {
  for (UInt32 n : {10u, 11u, 100u, 2000u}) {
    std::vector<SInt32> values;
    UInt32 seed = 12345 + n;
    for (UInt32 i = 0; i < n; ++i) {
      seed = seed * 1664525u + 1013904223u;
      // The shifted seed fits in 24 bits, so the cast stays positive and the values run from -250
      // to 249. With 2000 elements drawn from 500 values, repeats are certain.
      values.push_back(SInt32(seed >> 8) % 500 - 250);
    }
    CountedValue v = Ints(values);
    Sort(v, {Thunk(&kAscending)});
    std::sort(values.begin(), values.end());
    std::string expected;
    for (size_t i = 0; i < values.size(); ++i) expected += (i ? "," : "") + std::to_string(values[i]);
    EXPECT_EQ(Texts(v), expected) << n;
  }
}

// The comparator would raise if it were called, so a count of 0 together with a clean TearDown
// shows that short vectors skip it. Not even kUniqueSort turns the result into null here.
TEST_F(VectorSortTest, NoComparatorCallBelowTwoElements) {
  for (const std::vector<SInt32>& values : {std::vector<SInt32>{}, std::vector<SInt32>{7}}) {
    CountedValue v = Ints(values, true);
    for (UInt32 options : {0u, kUniqueSort, kReturnIndexedArray}) {
      CountedValue result = Sort(v, {Thunk(&kThrowing), UIntValue(options)});
      EXPECT_EQ(gState.Calls, 0);
      EXPECT_EQ(Texts(result), Texts(v));
    }
  }
}

TEST_F(VectorSortTest, ComparatorResultsMapToLessOrGreater) {
  // [1, 2] is swapped exactly when less(2, 1), that is when the result
  // counts as negative.
  struct Case {
    ArgSpec answer;
    std::string sorted;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The sign bit decides, not a comparison with zero: -0.0 counts as less although it equals 0.0.
  // Strings are converted first, so "-3" is less, while "x" and undefined become NaN and count as
  // greater, as do null as 0 and true as 1.
  const std::vector<Case> cases = {
      {N(-inf), "2,1"}, {N(inf), "1,2"}, {N(-0.0), "2,1"},         {N(0.0), "1,2"},
      {I(0), "1,2"},    {N(NAN), "1,2"}, {I(-5), "2,1"},           {N(0.001), "1,2"},
      {S("-3"), "2,1"}, {S("x"), "1,2"}, {{ArgSpec::Null}, "1,2"}, {{ArgSpec::Undefined}, "1,2"},
      {B(true), "1,2"},
  };
  for (const Case& c : cases) {
    CountedValue answer = vm.Make(c.answer);
    // The answer lives in this round of the loop and is read only during the Sort below.
    gState.pConstant = &answer;
    CountedValue v = Ints({1, 2});
    Sort(v, {Thunk(&kConstant)});
    EXPECT_EQ(Texts(v), c.sorted) << vm.ToText(answer);
  }
}

// Neither kDescending nor kNumeric changes the outcome: the comparator alone sets the order, so
// "10" stays before "9" with the numeric bit set.
TEST_F(VectorSortTest, OptionsOtherThanUniqueAndIndexedHaveNoEffect) {
  for (UInt32 options :
       {0u, kCaseInsensitive, kDescending, kNumeric, kCaseInsensitive | kDescending | kNumeric, 1024u, 0x80000000u}) {
    CountedValue v = Make("String", std::vector<ArgSpec>{S("b"), S("10"), S("A"), S("9")});
    CountedValue result = Sort(v, {Thunk(&kText), UIntValue(options)});
    EXPECT_TRUE(IsSame(result, v)) << options;
    EXPECT_EQ(Texts(v), "10,9,A,b") << options;
  }
  // Arguments after the options are ignored.
  CountedValue v = Ints({3, 1, 2});
  // The third argument would raise if it were converted, and the 8 after it would ask for a new
  // vector if it were read as options; neither happens.
  CountedValue result = Sort(v, {Thunk(&kAscending), UIntValue(0), vm.ThrowingObject(), IntValue(8)});
  EXPECT_TRUE(IsSame(result, v));
  EXPECT_EQ(Texts(v), "1,2,3");
}

// With this bit the receiver keeps its order and the result is a separate vector of the same
// class. The source is fixed, the new one is not.
TEST_F(VectorSortTest, ReturnIndexedArrayGivesANewSortedVectorOfTheSameClass) {
  struct Case {
    const char* element;
    std::vector<CountedValue> values;
    const NativeMethodRecord* comparator;
    std::string sorted;
  };
  std::vector<Case> cases;
  cases.push_back({"int", {IntValue(3), IntValue(1), IntValue(2)}, &kAscending, "1,2,3"});
  cases.push_back(
      {"String", {vm.StringValue("c"), CountedValue(Value::GetNullConst()), vm.StringValue("a")}, &kText, "a,c,n"});
  // Error instances without a message read as their class names, so text order is Error,
  // RangeError, TypeError.
  cases.push_back({"Error",
                   {vm.Construct(vm.Class("TypeError"), {}), vm.Construct(vm.Class("Error"), {}),
                    vm.Construct(vm.Class("RangeError"), {})},
                   &kText,
                   "Error,RangeError,TypeError"});
  for (const Case& c : cases) {
    CountedValue v = Make(c.element, c.values, true);
    const std::string before = Texts(v);
    CountedValue result = Sort(v, {Thunk(c.comparator), UIntValue(kReturnIndexedArray)});
    VectorObject* made = AsVectorObject(result);
    ASSERT_NE(made, nullptr) << c.element;
    EXPECT_FALSE(IsSame(result, v));
    EXPECT_EQ(made->GetTraits(), AsVectorObject(v)->GetTraits()) << c.element;
    EXPECT_FALSE(made->GetStore().IsFixed());
    EXPECT_EQ(Texts(result), c.sorted) << c.element;
    EXPECT_EQ(Texts(v), before) << c.element;
  }
}

// null is the answer only when a comparison yields no usable number. A comparator that properly
// answers 0 for equal elements still gets a sorted vector.
TEST_F(VectorSortTest, UniqueSortReturnsNullOnlyForAComparisonOfZero) {
  // A comparator answering 0 for equal elements still sorts: 0 counts
  // as greater.
  CountedValue v = Ints({2, 1, 2, 1});
  CountedValue result = Sort(v, {Thunk(&kAscending), UIntValue(kUniqueSort)});
  EXPECT_TRUE(IsSame(result, v));
  EXPECT_EQ(Texts(v), "1,1,2,2");

  // Results without a number give 0: null, the vector unchanged, with
  // and without RETURNINDEXEDARRAY.
  for (UInt32 options : {kUniqueSort, kUniqueSort | kReturnIndexedArray}) {
    CountedValue w = Ints({3, 1, 2});
    // The comparator itself succeeds; the exception comes when the sort converts the returned
    // object to a number. That exception is still reported, and the result is null with or without
    // a new vector being asked for.
    CountedValue answer = vm.ThrowingObject();
    gState.pConstant = &answer;
    Error error;
    CountedValue nothing = Sort(w, {Thunk(&kConstant), UIntValue(options)}, &error);
    EXPECT_EQ(error, kThrown);
    EXPECT_TRUE(nothing.IsNull()) << options;
    EXPECT_EQ(Texts(w), "3,1,2");
  }
}

TEST_F(VectorSortTest, ComparatorGetsElementsOfTheVectorsKindAndUndefinedThis) {
  struct Case {
    const char* element;
    std::vector<ArgSpec> values;
    std::vector<std::string> kinds;
  };
  const std::vector<Case> cases = {
      {"int", {I(2), I(1)}, {"int"}},
      {"uint", {U(2), U(4294967295.0)}, {"uint"}},
      {"Number", {N(2), N(1)}, {"Number"}},
      {"String", {S("b"), {ArgSpec::Null}}, {"String", "null"}},
      {"Object", {I(2), {ArgSpec::Obj}}, {"int", "Object"}},
  };
  for (const Case& c : cases) {
    // The records pile up over calls, so they are cleared for each case.
    gState.Arguments.clear();
    gState.ThisUndefined = true;
    CountedValue v = Make(c.element, c.values);
    Sort(v, {Thunk(&kRecording)});
    // Two elements need exactly one comparison, hence two recorded arguments.
    ASSERT_EQ(gState.Arguments.size(), 2u) << c.element;
    std::vector<std::string> seen = gState.Arguments;
    // The order in which the sort passes its two elements is left open, so both lists are sorted,
    // and duplicates dropped: two ints leave the single kind "int".
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    std::vector<std::string> expected = c.kinds;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected) << c.element;
    EXPECT_TRUE(gState.ThisUndefined) << c.element;
  }
}

TEST_F(VectorSortTest, AThrowingComparatorLeavesTheElementsAndItsException) {
  for (const char* element : {"int", "String", "Object"}) {
    std::vector<std::string> texts;
    // 7 and 30 share no factor, so this gives each number from 0 to 29 once, in mixed order.
    for (int i = 0; i < 30; ++i) texts.push_back(std::to_string((i * 7) % 30));
    std::vector<ArgSpec> values;
    for (const std::string& t : texts) values.push_back(S(t.c_str()));
    CountedValue v = Make(element, values);
    gState.Calls = 0;
    Error error;
    CountedValue result = Sort(v, {Thunk(&kThrowing)}, &error);
    EXPECT_EQ(error, kThrown) << element;
    // The result is still written; the comparator is not called again
    // while its exception is pending.
    EXPECT_TRUE(IsSame(result, v)) << element;
    // One call and no more: with an exception pending, the sort must go on without asking the
    // comparator again.
    EXPECT_EQ(gState.Calls, 1);
    std::vector<int> present;
    for (UInt32 i = 0; i < Store(v).GetLength(); ++i) {
      CountedValue e;
      Store(v).GetAt(i, &e);
      present.push_back(int(NumberArg(e)));
    }
    // An interrupted sort promises no order, only that nothing is lost or doubled. Sorted here,
    // the elements must be exactly 0 to 29.
    std::sort(present.begin(), present.end());
    ASSERT_EQ(present.size(), 30u) << element;
    for (int i = 0; i < 30; ++i) EXPECT_EQ(present[size_t(i)], i) << element;
  }
}

// The exception from the conversion is replaced by the TypeError 1034. Options are converted
// before the first comparison, so the comparator is not called and the order stays.
TEST_F(VectorSortTest, OptionsWhoseConversionRaisesGiveATypeError) {
  CountedValue v = Ints({3, 1, 2});
  Error error;
  CountedValue result = Sort(v, {Thunk(&kAscending), vm.ThrowingObject()}, &error);
  EXPECT_EQ(error, kMismatch);
  EXPECT_TRUE(result.IsKind(ValueKind::Undefined));
  EXPECT_EQ(gState.Calls, 0);
  EXPECT_EQ(Texts(v), "3,1,2");
}

// With a comparator that contradicts itself no order can be expected. What must hold is that the
// sort ends, stays within the elements and keeps each of them.
TEST_F(VectorSortTest, InconsistentComparatorsEndWithEveryElementPresent) {
  // Always -0: every element is less than every other.
  CountedValue minusZero = NumberValue(-0.0);
  gState.pConstant = &minusZero;
  // The elements are equal, so the vector must read the same whatever swaps take place.
  std::vector<SInt32> equal(20, 4);
  CountedValue v = Ints(equal);
  CountedValue result = Sort(v, {Thunk(&kConstant)});
  EXPECT_TRUE(IsSame(result, v));
  EXPECT_EQ(Texts(v), Texts(Ints(equal)));

  for (UInt32 seed : {1u, 2u, 3u, 99u}) {
    gState.Seed = seed;
    std::vector<SInt32> values;
    for (SInt32 i = 0; i < 200; ++i) values.push_back(i);
    CountedValue w = Ints(values);
    Sort(w, {Thunk(&kRandom)});
    std::vector<SInt32> present(Store(w).IntData(), Store(w).IntData() + Store(w).GetLength());
    std::sort(present.begin(), present.end());
    // values is 0 to 199 in ascending order, so equality with the sorted contents means that no
    // element was lost or repeated.
    EXPECT_EQ(present, values) << seed;
  }
}

TEST_F(VectorSortTest, AComparatorThatGrowsOrEmptiesTheVectorSortsTheOriginalElements) {
  // Values and counted strings are where a stale element pointer shows.
  for (const char* element : {"String", "Object", "int"}) {
    std::vector<std::string> texts;
    // 37 and 120 share no factor, so the texts are 1000 to 1119, each once. With four digits each,
    // text order and number order agree, and one expected list serves the int vector too.
    for (int i = 0; i < 120; ++i) texts.push_back(std::to_string(1000 + (i * 37) % 120));
    std::vector<ArgSpec> values;
    for (const std::string& t : texts) values.push_back(S(t.c_str()));
    for (UInt32 options : {0u, kReturnIndexedArray}) {
      CountedValue v = Make(element, values);
      gState.Calls = 0;
      CountedValue result = Sort(v, {Thunk(&kPushing), UIntValue(options)});
      // More than 120 calls make sure that the vector was emptied at least twice, at calls 50 and
      // 100, while the sort was running.
      EXPECT_GT(gState.Calls, 120) << element;
      std::vector<std::string> sorted = texts;
      std::sort(sorted.begin(), sorted.end());
      std::string expected;
      for (size_t i = 0; i < sorted.size(); ++i) expected += (i ? "," : "") + sorted[i];
      // Neither the pushed elements nor the emptying may show: the sort has to work on its own
      // copy of the elements and, without kReturnIndexedArray, put the sorted ones back into the
      // receiver.
      EXPECT_EQ(Texts(result), expected) << element << " " << options;
      if (options == 0) {
        EXPECT_TRUE(IsSame(result, v));
      }
    }
  }
}

// Every comparison removes one element from the receiver while it lasts, yet all five are there
// afterwards in order, and the vector is still fixed. Writing back the sorted elements thus has to
// restore the length as well.
TEST_F(VectorSortTest, AComparatorThatDeletesFromAFixedVector) {
  CountedValue v = Make("String", std::vector<ArgSpec>{S("d"), S("b"), S("e"), S("a"), S("c")}, true);
  CountedValue result = Sort(v, {Thunk(&kDeleting)});
  EXPECT_TRUE(IsSame(result, v));
  EXPECT_EQ(Texts(v), "a,b,c,d,e");
  EXPECT_TRUE(Store(v).IsFixed());
}

// Sorting keeps the length, so a fixed vector is no obstacle, and a unique sort of distinct
// numbers returns the vector itself and not null.
TEST_F(VectorSortTest, AFixedVectorSorts) {
  CountedValue v = Make("Number", std::vector<ArgSpec>{N(3), N(-1), N(2)}, true);
  CountedValue result = Sort(v, {Thunk(&kAscending), UIntValue(kUniqueSort)});
  EXPECT_TRUE(IsSame(result, v));
  EXPECT_EQ(Texts(v), "-1,2,3");
  EXPECT_TRUE(Store(v).IsFixed());
}

// Byte code: a script comparator (a - b), one that pushes into the
// vector it sorts, and the options as compiled code passes them.
class VectorSortByteCodeTest : public ::testing::Test {
 protected:
  // The AVM2 instruction codes that the assembled methods use. pushbyte reads its operand as a
  // signed byte, so numbers passed through it must stay below 128.
  enum : uint8_t {
    kPushByte = 0x24,
    kNewFunction = 0x40,
    kCallProperty = 0x46,
    kReturnVoid = 0x47,
    kReturnValue = 0x48,
    kConstruct = 0x42,
    kCallPropVoid = 0x4F,
    kApplyType = 0x53,
    kGetLex = 0x60,
    kSetProperty = 0x61,
    kNewArray = 0x56,
    kSubtract = 0xA1,
    kGetLocal0 = 0xD0,
    kGetLocal1 = 0xD1,
    kGetLocal2 = 0xD2,
    kSetLocal1 = 0xD5,
  };
  // The scope and the loaded blocks are let go before the check, while vm still exists.
  void TearDown() override {
    mScope.Destroy();
    mBlocks.Clear();
    EXPECT_FALSE(vm->IsExceptionPending());
  }
  // Class methods such as push and sort are defined in the AS3 namespace, so the byte code has to
  // name them there to reach them directly.
  uint32_t AS3(const char* name) {
    return mAsm.QName(mAsm.Namespace(T::AbcAssembler::kNs_Namespace, "http://adobe.com/AS3/2006/builtin"), name);
  }

  // The script: method 0 its empty initializer, method 1 the comparator
  // (pushing 99 into the global v first when growing), method 2 the main
  // body: v = new Vector.<element>(); v.push(values); return
  // [v.sort(comparator[, options]), v]. Runs main; the error raised; the
  // sort's result in *result, v in mSorted.
  Error Run(const char* element, const std::vector<int>& values, bool growing, int options, CountedValue* result) {
    // One name for the slot in the script's global object, which the main body fills and a growing
    // comparator looks up.
    const uint32_t v = mAsm.QName("", "v");
    mAsm.Script(0, {T::AsmTrait::Slot(v, 0)});
    // Must be the first function added: the script above names method 0 as its initializer.
    mAsm.Function(T::AsmCode().Op(kReturnVoid));
    T::AsmCode compare;
    // getlex finds v through the scope chain that the function captured, so the comparator pushes
    // into the very vector being sorted.
    if (growing) compare.Op(kGetLex, v).Op(kPushByte).U8(99).Op(kCallPropVoid, AS3("push"), 1);
    // Local 0 is this, and locals 1 and 2 are the arguments a and b.
    compare.Op(kGetLocal1).Op(kGetLocal2).Op(kSubtract).Op(kReturnValue);
    T::AsmMethod twoArguments;
    twoArguments.Params = {0, 0};
    const uint32_t comparator = mAsm.Function(compare, 4, 3, twoArguments);
    T::AsmCode code;
    code.Op(kGetLex, mAsm.QName("__AS3__.vec", "Vector")).Op(kGetLex, mAsm.QName("", element)).Op(kApplyType, 1);
    // The new vector goes into local 1 and, since local 0 is the global object, also into the
    // global's slot v. It is then loaded again as the receiver of push.
    code.Op(kConstruct, 0).Op(kSetLocal1).Op(kGetLocal0).Op(kGetLocal1).Op(kSetProperty, v).Op(kGetLocal1);
    for (int x : values) code.Op(kPushByte).U8(uint8_t(x));
    code.Op(kCallPropVoid, AS3("push"), uint32_t(values.size()));
    code.Op(kGetLocal1).Op(kNewFunction, comparator);
    // A negative value stands for no options argument at all, which is not the same as passing 0;
    // the argument count of the sort call follows it.
    if (options >= 0) code.Op(kPushByte).U8(uint8_t(options));
    // The array keeps the result of sort and the vector together, so one return value is enough to
    // compare the two.
    code.Op(kCallProperty, AS3("sort"), options >= 0 ? 2 : 1).Op(kGetLocal1).Op(kNewArray, 2).Op(kReturnValue);
    const uint32_t main = mAsm.Function(code, 16, 3);
    LoadedAbcFile* file = mBlocks.Load(vm, mAsm);
    // This error equals none of the expected ones, so a load failure shows up in the caller's
    // comparison.
    if (!file) return Error("no file", 0);
    ScriptObject* global = file->GetScriptGlobal(0);
    CountedValue self;
    self.AssignObject(global);
    // Leaves the scope with just the global of the file loaded now, so that v does not resolve to
    // the one of an earlier run.
    mScope.Resize(0);
    mScope.PushBack(self);
    vm->PushCallFrame(Value::GetUndefinedConst(), file, main, self, 0, nullptr, false, &mScope, global->GetTraits());
    vm->RunTopFrameForResult(result);
    // Taken before the result is examined, so that the exception does not stay pending when the
    // function returns early.
    const Error error = vm.TakeError();
    ArrayObject* pair = AsArrayObject(*result);
    EXPECT_TRUE(pair && pair->GetLength() == 2);
    if (!pair || pair->GetLength() != 2) return error;
    // *result owns the array behind pair, so the second element must be saved first; overwriting
    // *result may release the array.
    mSorted = pair->GetElement(1);
    *result = pair->GetElement(0);
    return error;
  }
  // The elements' texts joined by ",".
  std::string Texts(const Value& v) {
    VectorObject* vector = AsVectorObject(v);
    if (!vector) return "not a vector";
    std::string out;
    for (UInt32 i = 0; i < vector->GetLength(); ++i) {
      CountedValue e;
      vector->GetStore().GetAt(i, &e);
      out += (i ? "," : "") + vm.ToText(e);
    }
    return out;
  }
  static bool IsSame(const Value& a, const Value& b) {
    return a.IsKind(ValueKind::Object) && b.IsKind(ValueKind::Object) && a.GetObject() == b.GetObject();
  }

  // Members are destroyed in reverse order, so vm has to come first to outlive the values, blocks
  // and scope that belong to it.
  T::LibraryTestVm vm;
  T::AbcAssembler mAsm;
  T::AssembledBlocks mBlocks;
  ValueArray mScope;
  CountedValue mSorted;  // the script's v
};

TEST_F(VectorSortByteCodeTest, ScriptComparators) {
  struct Case {
    const char* element;
    bool growing;
    int options;
    std::string sorted;
  };
  const std::vector<int> values = {12, 5, 9, 1, 30, 7, 3, 11, 2, 8, 6, 4};
  // An option of -1 leaves the argument out. The second case sets kNumeric and kDescending, 18 in
  // all, and still expects ascending order from a - b.
  const Case cases[] = {
      {"int", false, -1, "1,2,3,4,5,6,7,8,9,11,12,30"},
      {"Number", false, int(kNumeric | kDescending), "1,2,3,4,5,6,7,8,9,11,12,30"},
      {"uint", true, -1, "1,2,3,4,5,6,7,8,9,11,12,30"},
      {"Number", true, int(kReturnIndexedArray), "1,2,3,4,5,6,7,8,9,11,12,30"},
  };
  for (const Case& c : cases) {
    // A new assembler starts its method numbers at 0 again, on which the script's reference to
    // method 0 depends.
    mAsm = T::AbcAssembler();
    mBlocks.Clear();
    CountedValue result;
    EXPECT_EQ(Run(c.element, values, c.growing, c.options, &result), kNoError) << c.element;
    EXPECT_EQ(Texts(result), c.sorted) << c.element << " " << c.options;
    // The pushes of a growing comparator stay only in the unsorted this
    // of RETURNINDEXEDARRAY.
    const bool indexed = c.options == int(kReturnIndexedArray);
    EXPECT_EQ(IsSame(result, mSorted), !indexed);
    const UInt32 length = AsVectorObject(mSorted) ? AsVectorObject(mSorted)->GetLength() : 0;
    // When the receiver itself is sorted, the pushed 99s are gone and its length is 12 again. With
    // a separate result nothing is written back, so the receiver keeps them and is longer.
    if (c.growing && indexed)
      EXPECT_GT(length, values.size());
    else
      EXPECT_EQ(length, values.size());
  }
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
