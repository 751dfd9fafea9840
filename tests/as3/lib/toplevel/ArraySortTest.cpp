// Array sort and sortOn, called through their native members: the
// option paths (text, numeric, compare function, fields), UNIQUESORT and
// RETURNINDEXEDARRAY, holes, conversions and compare functions that
// throw, and compare functions and conversions that change the array
// while it is sorted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "as3/lib/function/FunctionClass.h"
#include "as3/lib/toplevel/ArrayObject.h"
#include "as3/lib/toplevel/ArraySort.h"
#include "tests/as3/lib/LibraryTestSupport.h"
#include "tests/as3/lib/LibraryVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using namespace Test;

// Builds small arrays, sorts them by calling the native sort functions directly, and compares the
// elements as one comma-separated text. Native compare functions and conversions have no context
// of their own, so they count calls and reach the array under test through one global state, which
// the fixture resets around each test. Tests that let a callback change the array set its pointer
// just before the sort and clear it just after, because reading the elements can run the same
// conversions again. Errors stay pending in the VM until a test takes them, and the fixture checks
// that none is left.
constexpr UInt32 kCaseInsensitive = 1;
constexpr UInt32 kDescending = 2;
constexpr UInt32 kUniqueSort = 4;
constexpr UInt32 kReturnIndexedArray = 8;
constexpr UInt32 kNumeric = 16;
// Selects the comparison that also reads what follows a zero byte. Texts such as "a\0b" and "a\0c"
// tell it apart from the default, which sees them as equal.
constexpr UInt32 kWideCompare = 1024;

// State the native compare functions and conversions below work on.
struct CallState {
  // Counts calls of the thunks. The pushing thunk also uses it to decide when to cut the array and
  // which values to add.
  int Calls = 0;
  double Constant = 0;
  bool IntResult = false;  // the constant answered as an int
  // Not owned: the test's array value must stay alive while this is set. Null turns the emptying
  // in the truncating thunks off.
  ArrayObject* pArray = nullptr;  // the array being sorted
  VirtualMachine* pVM = nullptr;
};
CallState gState;

double NumberArg(const Value& v) {
  double d = 0;
  EXPECT_TRUE(v.ToNumber(&d));
  return d;
}

// a - b.
void AscendingThunk(const NativeMethodRecord*, VirtualMachine*, Value*, Value* result, UInt32 argc, Value* argv) {
  ++gState.Calls;
  // The difference is handed over as a number, not cut to an int, so its sign survives for close
  // values, and NaN stays NaN.
  if (argc == 2) result->SetNumber(NumberArg(argv[0]) - NumberArg(argv[1]));
}

// The same constant for every pair.
void ConstantThunk(const NativeMethodRecord*, VirtualMachine*, Value*, Value* result, UInt32, Value*) {
  ++gState.Calls;
  if (gState.IntResult)
    result->SetInt(SInt32(gState.Constant));
  else
    result->SetNumber(gState.Constant);
}

void ThrowingThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) {
  ++gState.Calls;
  // Leaves the error pending and the result untouched, so the sort has to look for the exception
  // and cannot rely on the answer.
  vm->ThrowTypeError(1006);
}

// a - b, and every call pushes two elements onto the array being sorted;
// every 500 calls the array is cut back to 2 elements.
void PushingThunk(const NativeMethodRecord* record, VirtualMachine* vm, Value* self, Value* result, UInt32 argc,
                  Value* argv) {
  // Runs first because it raises the call count that the lines below use.
  AscendingThunk(record, vm, self, result, argc, argv);
  CountedValue extra;
  // Negative values would sort to the front of the nonnegative test data, so any that slipped into
  // the result would show at index 0.
  extra.SetNumber(-gState.Calls);
  gState.pArray->PushBack(extra);
  gState.pArray->PushBack(extra);
  // 500 calls add 1000 elements, so the cut keeps the array from growing through the very many
  // comparisons of a large sort. It also removes elements the sort started from.
  if (gState.Calls % 500 == 0) gState.pArray->GetStorage().Resize(2);
}

// Empties the array being sorted, then answers a - b.
void TruncatingThunk(const NativeMethodRecord* record, VirtualMachine* vm, Value* self, Value* result, UInt32 argc,
                     Value* argv) {
  // The array is emptied before the arguments are read, so they stay valid only if the sort itself
  // holds the values being compared.
  if (gState.pArray) gState.pArray->GetStorage().Resize(0);
  AscendingThunk(record, vm, self, result, argc, argv);
}

// A toString that empties the array being sorted (when one is set) and
// answers "t".
void TruncatingToStringThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32,
                             Value*) {
  ++gState.Calls;
  if (gState.pArray) gState.pArray->GetStorage().Resize(0);
  result->AssignString(vm->Intern("t"));
}

const NativeMethodRecord kAscending = {AscendingThunk, nullptr, "ascending", nullptr,
                                       PackMethod(0, kMember_Method, 0, 2)};
const NativeMethodRecord kConstant = {ConstantThunk, nullptr, "constant", nullptr,
                                      PackMethod(0, kMember_Method, 0, 2)};
// Accepts any number of arguments because it serves both as a compare function and as toString or
// valueOf.
const NativeMethodRecord kThrowing = {ThrowingThunk, nullptr, "throwing", nullptr,
                                      PackMethod(0, kMember_Method, 0, kMethod_AnyCount)};
const NativeMethodRecord kPushing = {PushingThunk, nullptr, "pushing", nullptr,
                                     PackMethod(0, kMember_Method, 0, 2)};
const NativeMethodRecord kTruncating = {TruncatingThunk, nullptr, "truncating", nullptr,
                                        PackMethod(0, kMember_Method, 0, 2)};
const NativeMethodRecord kTruncatingToString = {TruncatingToStringThunk, nullptr, "toString", nullptr,
                                                PackMethod(0, kMember_Method, 0, 0)};

class ArraySortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts each test with a count of zero and no array, whatever the previous test left behind.
    gState = CallState();
    gState.pVM = vm.Get();
  }
  void TearDown() override {
    gState = CallState();
    // A test that provokes an error has to take it before it ends, or it fails here.
    EXPECT_FALSE(vm->IsExceptionPending());
  }

  CountedValue Str(const char* text) { return vm.StringValue(text); }
  // The size is passed along because the text may contain zero bytes, at which a plain C string
  // would end.
  CountedValue Bytes(const char* text, UPInt size) { return vm.Bytes(std::string(text, size)); }
  static CountedValue Num(double d) { return NumberValue(d); }
  static CountedValue Int(SInt32 i) { return IntValue(i); }
  static CountedValue UInt(UInt32 u) { return UIntValue(u); }
  // Gives a bare thunk value with no function object around it, one of the two callable kinds
  // tested below.
  static CountedValue Thunk(const NativeMethodRecord* record) {
    CountedValue v;
    v.InitThunk(record);
    return v;
  }

  // The pointer handed back is borrowed: it is good only while the returned value, or another
  // reference, keeps the array alive.
  CountedValue NewArray(const std::vector<CountedValue>& values, ArrayObject** pArray = nullptr) {
    return vm.NewArray(values, pArray);
  }
  CountedValue Numbers(const std::vector<double>& numbers, ArrayObject** pArray = nullptr) {
    std::vector<CountedValue> values;
    for (double d : numbers) values.push_back(Num(d));
    return NewArray(values, pArray);
  }
  CountedValue Texts(const std::vector<const char*>& texts, ArrayObject** pArray = nullptr) {
    std::vector<CountedValue> values;
    for (const char* t : texts) values.push_back(Str(t));
    return NewArray(values, pArray);
  }

  // A plain object with the dynamic properties.
  CountedValue Object(const std::vector<std::pair<const char*, CountedValue>>& properties) {
    CountedValue v;
    ScriptObject* object = vm->MakeObject();
    EXPECT_NE(object, nullptr);
    if (!object) return v;
    // Takes over the reference that came with the new object, so no release follows. If no object
    // could be made, the value returned is undefined.
    v.AdoptObject(object);
    for (const auto& p : properties) EXPECT_TRUE(object->AddDynamicPropertyByString(vm.Str(p.first), p.second, 0));
    return v;
  }

  CountedValue Sort(const Value& array, std::vector<CountedValue> args) {
    // The copy refers to the same array object, so an in-place sort is visible through the
    // caller's value. The result starts as undefined and stays so when the call throws before it
    // answers.
    CountedValue self(array), result;
    ArraySortThunk(nullptr, vm.Get(), &self, &result, UInt32(args.size()), args.empty() ? nullptr : args.data());
    return result;
  }
  CountedValue SortOn(const Value& array, std::vector<CountedValue> args) {
    CountedValue self(array), result;
    ArraySortOnThunk(nullptr, vm.Get(), &self, &result, UInt32(args.size()), args.empty() ? nullptr : args.data());
    return result;
  }

  std::string Elements(const Value& v) { return vm.ElementTexts(v); }
  // The result UNIQUESORT gives when two elements are equal.
  static bool IsZero(const Value& v) { return v.IsKind(ValueKind::Int) && v.GetInt() == 0; }
  // The field name of each object element.
  std::string Field(const Value& v, const char* name) {
    ArrayObject* array = AsArrayObject(v);
    if (!array) return "<no array>";
    std::string out;
    for (UInt32 i = 0; i < array->GetLength(); ++i) {
      CountedValue field;
      if (i) out += ",";
      // A missing field adds nothing between the commas, which keeps the position of each element
      // readable.
      if (vm->GetPropertyOfValue(array->GetElement(i), vm.Public(name), &field)) out += vm.ToText(field);
    }
    return out;
  }

  LibraryTestVm vm;
};

TEST_F(ArraySortTest, OrdersByTextOrNumberAsTheOptionsSay) {
  struct Case {
    std::vector<double> numbers;
    UInt32 options;
    const char* expected;
  };
  // As texts "10" comes before "9", because '1' is below '9', and "-1" before "-2" for the same
  // reason. In the same way "1e+21" falls between "0.5" and "3", while as a number it is the
  // largest.
  const Case cases[] = {
      {{10, 9, 1}, 0, "1,10,9"},
      {{10, 9, 1}, kNumeric, "1,9,10"},
      {{10, 9, 1}, kNumeric | kDescending, "10,9,1"},
      {{10, 9, 1}, kDescending, "9,10,1"},
      {{-1, -2, 0.5, 1e21, 3}, 0, "-1,-2,0.5,1e+21,3"},
      {{-1, -2, 0.5, 1e21, 3}, kNumeric, "-2,-1,0.5,3,1e+21"},
      {{-0.0, 0.0, -1}, kNumeric, "-1,0,0"},
  };
  for (const Case& c : cases) {
    CountedValue array = Numbers(c.numbers);
    CountedValue result = Sort(array, {UInt(c.options)});
    // The sort works in place and answers with the same object, not with a copy.
    EXPECT_EQ(result.GetObject(), array.GetObject()) << c.expected;
    EXPECT_EQ(Elements(array), c.expected);
  }
}

TEST_F(ArraySortTest, ComparesTextsByBytesOrFoldedOrWidened) {
  struct Case {
    std::vector<const char*> texts;
    UInt32 options;
    const char* expected;
  };
  // The last case probes the eighth byte. "abcdefg" ends before it and comes first, "abcdefgh" is
  // a prefix of the longer texts and precedes them, and the text with the accented letter has 0xC3
  // there. That must count as 195, above 'z', so the text goes last; read as a signed byte it
  // would go first.
  const Case cases[] = {
      {{"b", "A", "a"}, 0, "A,a,b"},
      {{"b", "A", "a"}, kDescending, "b,a,A"},
      // Equal under folding: insertion (3 items) keeps their order.
      {{"b", "A", "a"}, kCaseInsensitive, "A,a,b"},
      {{"B", "a", "b"}, kCaseInsensitive, "a,B,b"},
      {{"A", "b", "a"}, kCaseInsensitive | kDescending, "b,A,a"},
      {{"b", "A"}, kWideCompare, "A,b"},
      {{"b", "A", "c"}, kWideCompare | kCaseInsensitive, "A,b,c"},
      {{"b", "A", "c"}, kWideCompare | kDescending, "c,b,A"},
      // UTF-8 byte order is code-point order.
      {{"\xE2\x82\xAC", "z", "\xC3\xA9"}, 0, "z,\xC3\xA9,\xE2\x82\xAC"},
      {{"\xC3\x89", "\xC3\xA9", "e"}, kCaseInsensitive, "e,\xC3\x89,\xC3\xA9"},
      // Texts that share their first bytes, and end around the eighth.
      {{"abcdefghij", "abcdefgh", "abcdefg\xC3\xA9", "abcdefghi", "abcdefg", "abcdefghia", "abcdefgi", "abcdefgz"},
       0,
       "abcdefg,abcdefgh,abcdefghi,abcdefghia,abcdefghij,abcdefgi,abcdefgz,abcdefg\xC3\xA9"},
  };
  for (const Case& c : cases) {
    CountedValue array = Texts(c.texts);
    Sort(array, {UInt(c.options)});
    EXPECT_EQ(Elements(array), c.expected) << "options " << c.options;
  }
  // Bytes after a zero byte do not count; the widened comparison reads
  // them.
  CountedValue zeros = NewArray({Bytes("a\0c", 3), Bytes("a\0b", 3)});
  Sort(zeros, {});
  // The two texts are equal up to the zero byte, so they stay in the order given. The length 7 is
  // two texts of three bytes and a comma.
  EXPECT_EQ(Elements(zeros), std::string("a\0c,a\0b", 7));
  Sort(zeros, {UInt(kWideCompare)});
  EXPECT_EQ(Elements(zeros), std::string("a\0b,a\0c", 7));
}

TEST_F(ArraySortTest, UndefinedAndNullSortAsTheirTexts) {
  CountedValue array = NewArray({Str("z"), CountedValue(), Str("m"), CountedValue(Value::GetNullConst())});
  Sort(array, {});
  // Neither value is set aside at the end: "null" and "undefined" take their places between "m"
  // and "z".
  EXPECT_EQ(Elements(array), "m,null,undefined,z");
}

TEST_F(ArraySortTest, NumericKeysComeFromTheNumberConversion) {
  CountedValue array = NewArray({Str("100"), Int(3), Str("20"), Str(" 7 ")});
  Sort(array, {UInt(kNumeric)});
  // Only the keys are converted. The text " 7 " sorts as 7 but is still stored with its spaces,
  // and in the text sort below its leading space puts it before all digits.
  EXPECT_EQ(Elements(array), "3, 7 ,20,100");
  Sort(array, {});
  EXPECT_EQ(Elements(array), " 7 ,100,20,3");
}

TEST_F(ArraySortTest, UniqueSortFailsOnEqualKeysAndLeavesTheArray) {
  struct Case {
    std::vector<CountedValue> values;
    UInt32 options;
    bool fails;
  };
  // Built here: the values need the VM.
  std::vector<Case> cases;
  cases.push_back({{Int(1), Int(1)}, kUniqueSort, true});
  // The int 2 and the string "2" have the same text, so they are equal here although their kinds
  // differ.
  cases.push_back({{Int(2), Num(1), Str("2")}, kUniqueSort, true});
  // "2.0" differs from "2" as a text, so all keys are distinct; the next case reads both as the
  // number 2 and fails.
  cases.push_back({{Int(2), Num(1), Str("2.0")}, kUniqueSort, false});
  cases.push_back({{Int(2), Num(1), Str("2.0")}, kUniqueSort | kNumeric, true});
  // NaN is not equal to NaN, so two of them do not break uniqueness.
  cases.push_back({{Num(NAN), Num(NAN)}, kUniqueSort | kNumeric, false});
  cases.push_back({{Str("a"), Str("A")}, kUniqueSort, false});
  cases.push_back({{Str("a"), Str("A")}, kUniqueSort | kCaseInsensitive, true});
  // Byte comparison stops at a zero byte; the widened one does not.
  cases.push_back({{Bytes("a\0c", 3), Bytes("a\0b", 3)}, kUniqueSort, true});
  cases.push_back({{Bytes("a\0c", 3), Bytes("a\0b", 3)}, kUniqueSort | kWideCompare, false});
  for (const Case& c : cases) {
    CountedValue array = NewArray(c.values);
    const std::string before = Elements(array);
    CountedValue result = Sort(array, {UInt(c.options)});
    if (c.fails) {
      EXPECT_TRUE(IsZero(result)) << before;
      // A duplicate may be found after some elements have been ordered, so the result must not be
      // written back before the whole sort has succeeded. The values 2, 1, "2" have to stay in
      // that order.
      EXPECT_EQ(Elements(array), before);
    } else {
      EXPECT_EQ(result.GetObject(), array.GetObject()) << before;
    }
  }
}

TEST_F(ArraySortTest, ReturnIndexedArrayGivesIndicesAndLeavesTheArray) {
  CountedValue array = Texts({"c", "a", "b"});
  CountedValue result = Sort(array, {UInt(kReturnIndexedArray)});
  ArrayObject* indices = AsArrayObject(result);
  ASSERT_NE(indices, nullptr);
  EXPECT_NE(result.GetObject(), array.GetObject());
  // Each entry is the old position of the element that belongs there: "a" was at 1, "b" at 2 and
  // "c" at 0.
  EXPECT_EQ(Elements(result), "1,2,0");
  for (UInt32 i = 0; i < 3; ++i) EXPECT_TRUE(indices->GetElement(i).IsKind(ValueKind::UInt));
  EXPECT_EQ(Elements(array), "c,a,b");

  CountedValue numbers = Numbers({10, 9, 1});
  EXPECT_EQ(Elements(Sort(numbers, {UInt(kReturnIndexedArray | kNumeric | kDescending)})), "0,1,2");
  // With both options a duplicate still gives the int 0 and no index array.
  EXPECT_TRUE(IsZero(Sort(Numbers({1, 1}), {UInt(kReturnIndexedArray | kUniqueSort)})));
}

TEST_F(ArraySortTest, HolesGoToTheEndAndTheLengthStays) {
  ArrayObject* array;
  CountedValue value = NewArray({}, &array);
  // Elements exist only at 3 and 0, set from the back, and the length is stretched to 5
  // afterwards, so there are holes between and after them.
  ASSERT_TRUE(array->SetElement(3, Str("a")));
  ASSERT_TRUE(array->SetElement(0, Str("b")));
  array->GetStorage().Resize(5);
  CountedValue indices = Sort(value, {UInt(kReturnIndexedArray)});
  // The index array has the full length too: two old positions, 3 and 0, and then a hole for each
  // hole of the array.
  EXPECT_EQ(Elements(indices), "3,0,_,_,_");
  Sort(value, {});
  EXPECT_EQ(Elements(value), "a,b,_,_,_");
  EXPECT_EQ(array->GetLength(), 5u);

  // Far sparse keys: collected from the hash, written back dense.
  ASSERT_TRUE(array->SetElement(4000000000u, Str("0")));
  Sort(value, {});
  EXPECT_EQ(array->GetLength(), 4000000001u);
  // Three present elements become a dense run at 0 to 2, and the rest of the four billion places
  // are holes that only the length records.
  EXPECT_EQ(array->GetStorage().GetDenseCount(), 3u);
  EXPECT_EQ(vm.ToText(array->GetElement(0)), "0");
  EXPECT_EQ(vm.ToText(array->GetElement(2)), "b");
  EXPECT_FALSE(array->GetStorage().IsPresent(3));
}

TEST_F(ArraySortTest, LargeArraysAgreeWithAReferenceOrder) {
  std::vector<double> numbers;
  UInt32 seed = 12345;
  for (int i = 0; i < 5000; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Gives multiples of one eighth from -125 to 124.875, which doubles hold exactly and which
    // print as short texts. 5000 draws from 2000 possible values must contain duplicates.
    numbers.push_back(double(SInt32(seed >> 8) % 2000 - 1000) / 8);
  }
  std::vector<std::string> texts;
  for (double d : numbers) texts.push_back(vm.ToText(Num(d)));
  std::vector<double> byNumber = numbers;
  std::sort(byNumber.begin(), byNumber.end());
  // Standard strings compare as unsigned bytes, the same order as the default text sort.
  std::sort(texts.begin(), texts.end());

  ArrayObject* array;
  CountedValue value = Numbers(numbers, &array);
  Sort(value, {UInt(kNumeric)});
  // Compares values and not identities, so the order among equal elements is left open.
  for (UInt32 i = 0; i < byNumber.size(); ++i) ASSERT_EQ(NumberArg(array->GetElement(i)), byNumber[i]) << i;
  Sort(value, {});
  for (UInt32 i = 0; i < texts.size(); ++i) ASSERT_EQ(vm.ToText(array->GetElement(i)), texts[i]) << i;
  // With a compare function, descending by the options is not applied.
  Sort(value, {Thunk(&kAscending), UInt(kDescending)});
  for (UInt32 i = 0; i < byNumber.size(); ++i) ASSERT_EQ(NumberArg(array->GetElement(i)), byNumber[i]) << i;
}

// Results of a compare function that answers the same for every pair,
// on 3 elements (insertion alone): the sign of any number counts. A
// positive answer (a after b) moves every element back, a negative one
// keeps the order; zero of either sign means equal (UNIQUESORT then
// fails), NaN orders neither way.
TEST_F(ArraySortTest, CompareFunctionResultsOrderByTheirSign) {
  struct Case {
    double constant;
    bool asInt;
    const char* expected;
    bool equal;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Very small and fractional answers are included because cutting them to an int would give 0:
  // -1e-300 and 0.25 would then wrongly count as equal. A constant positive answer moves b before
  // a, and then c before both, which gives "c,b,a".
  const Case cases[] = {
      {0, false, "a,b,c", true},       {-0.0, false, "a,b,c", true}, {-1e-300, false, "a,b,c", false},
      {-inf, false, "a,b,c", false},   {inf, false, "c,b,a", false}, {NAN, false, "a,b,c", false},
      {0.25, false, "c,b,a", false},   {-2.5, false, "a,b,c", false}, {0, true, "a,b,c", true},
      {-1, true, "a,b,c", false},      {7, true, "c,b,a", false},    {-2147483648.0, true, "a,b,c", false},
  };
  for (const Case& c : cases) {
    gState.Constant = c.constant;
    gState.IntResult = c.asInt;
    CountedValue array = Texts({"a", "b", "c"});
    CountedValue result = Sort(array, {Thunk(&kConstant)});
    EXPECT_EQ(result.GetObject(), array.GetObject()) << c.constant << " " << c.asInt;
    EXPECT_EQ(Elements(array), c.expected) << c.constant << " " << c.asInt;
    // A new array is needed because the first sort may have reordered the other one.
    CountedValue fresh = Texts({"a", "b", "c"});
    CountedValue unique = Sort(fresh, {Thunk(&kConstant), UInt(kUniqueSort)});
    // Only the two zeros and the int 0 count as equal. NaN does not, so UNIQUESORT succeeds with
    // it.
    EXPECT_EQ(IsZero(unique), c.equal) << c.constant << " " << c.asInt;
    if (c.equal) EXPECT_EQ(Elements(fresh), "a,b,c");
  }
}

TEST_F(ArraySortTest, CompareFunctionsOfEveryCallableKind) {
  NativeFunctionObject* function = NativeFunctionObject::Create(GetFunctionClass(vm.Get()), &kAscending);
  ASSERT_NE(function, nullptr);
  CountedValue functionValue;
  functionValue.InitObjectKind(ValueKind::ThunkFunction, function);
  // Gives up the reference from creation; the value holds its own and keeps the function alive.
  function->Release();
  for (const CountedValue& compare : {Thunk(&kAscending), functionValue}) {
    CountedValue array = Numbers({10, 9, 1, 30, 2});
    Sort(array, {compare});
    EXPECT_EQ(Elements(array), "1,2,9,10,30");
  }
  // A null function: the options decide.
  CountedValue array = Numbers({10, 9, 1});
  // The null takes the place of the compare function, so the options are still read from the
  // second argument.
  Sort(array, {CountedValue(Value::GetNullConst()), UInt(kNumeric)});
  EXPECT_EQ(Elements(array), "1,9,10");
}

TEST_F(ArraySortTest, InconsistentComparisonsKeepEveryElement) {
  std::vector<double> numbers;
  // 200 elements with only 17 different values, far more than insertion alone would handle in the
  // three-element tests.
  for (int i = 0; i < 200; ++i) numbers.push_back(i % 17);
  // The same sign for every pair contradicts itself, as a is before b and b before a. A scan that
  // relied on such answers to stop it could run off the end of the range.
  for (double constant : {-1.0, 1.0}) {
    gState.Constant = constant;
    ArrayObject* array;
    CountedValue value = Numbers(numbers, &array);
    Sort(value, {Thunk(&kConstant)});
    std::vector<double> after;
    for (UInt32 i = 0; i < array->GetLength(); ++i) after.push_back(NumberArg(array->GetElement(i)));
    // The final order is unspecified for such a function, so both lists are sorted here and
    // compared as collections: nothing may be lost or doubled.
    std::sort(after.begin(), after.end());
    std::vector<double> expected = numbers;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected) << constant;
  }
}

TEST_F(ArraySortTest, AThrowingCompareFunctionIsCalledOnceAndTheArrayIsRebuilt) {
  CountedValue array = Numbers({5, 4, 3, 2, 1, 0, 9, 8, 7, 6, 11, 10});
  Sort(array, {Thunk(&kThrowing)});
  // Taking the error also clears it, which the check in TearDown needs.
  EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("TypeError"), SInt32(1006)));
  // With twelve elements a normal sort would need many comparisons. One call means that the
  // function is not entered again once an exception is pending.
  EXPECT_EQ(gState.Calls, 1);
  std::string sorted = Elements(array);
  // The elements are written back even though the sort was cut short, so the array is not left
  // empty or shorter.
  EXPECT_EQ(AsArrayObject(array)->GetLength(), 12u);
  for (const char* n : {"0", "5", "11"}) EXPECT_NE(sorted.find(n), std::string::npos) << sorted;
}

TEST_F(ArraySortTest, CompareFunctionsThatGrowOrEmptyTheArray) {
  std::vector<double> numbers;
  UInt32 seed = 7;
  for (int i = 0; i < 100000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // Gives whole numbers below 2^20, whose differences are exact as doubles, so the compare
    // function orders them without rounding.
    numbers.push_back(double(seed >> 12));
  }
  ArrayObject* array;
  CountedValue value = Numbers(numbers, &array);
  gState.pArray = array;
  CountedValue result = Sort(value, {Thunk(&kPushing)});
  gState.pArray = nullptr;
  EXPECT_EQ(result.GetObject(), value.GetObject());
  // The pushed elements and the cuts are both gone: the sort works on what it collected at the
  // start and replaces the array's content at the end.
  ASSERT_EQ(array->GetLength(), numbers.size());
  std::sort(numbers.begin(), numbers.end());
  for (UInt32 i = 0; i < numbers.size(); ++i) ASSERT_EQ(NumberArg(array->GetElement(i)), numbers[i]) << i;

  // Strings held only by the array survive the array being emptied.
  CountedValue texts = NewArray({Bytes("30-only-here", 2), Bytes("10-only-here", 2), Bytes("20-only-here", 2)},
                                &array);
  gState.pArray = array;
  // The first comparison empties the array and with it the array's references to the strings. The
  // sort needs references of its own for "30" and the others to be readable in that call and to be
  // written back afterwards.
  Sort(texts, {Thunk(&kTruncating)});
  gState.pArray = nullptr;
  EXPECT_EQ(Elements(texts), "10,20,30");
}

TEST_F(ArraySortTest, ConversionsThatEmptyTheArray) {
  CountedValue toString = Thunk(&kTruncatingToString);
  ArrayObject* array;
  CountedValue value = NewArray({Str("u"), Object({{"toString", toString}}), Str("s")}, &array);
  gState.pArray = array;
  Sort(value, {});
  gState.pArray = nullptr;
  // The text is made once and kept as the sort key. This has to be checked before the elements are
  // read, because that calls toString again and raises the count.
  EXPECT_EQ(gState.Calls, 1);
  EXPECT_EQ(Elements(value), "s,t,u");

  // sortOn converts the field values while comparing.
  CountedValue fields = NewArray({Object({{"x", Str("b")}}), Object({{"x", Object({{"toString", toString}})}}),
                                  Object({{"x", Str("a")}})},
                                 &array);
  gState.pArray = array;
  SortOn(fields, {Str("x")});
  // Reading the field below converts the object once more, and with the pointer still set that
  // would empty the array.
  gState.pArray = nullptr;
  EXPECT_EQ(Field(fields, "x"), "a,b,t");
}

TEST_F(ArraySortTest, ElementsWhoseConversionThrowsAreLeftOut) {
  CountedValue throwing = Thunk(&kThrowing);
  // Text keys come from toString and numeric keys from valueOf. The last object throws only from
  // valueOf, so it takes part in the text sort as "[object Object]" and drops out of the numeric
  // one.
  for (UInt32 options : {0u, kNumeric}) {
    gState.Calls = 0;
    CountedValue array = NewArray(
        {Int(3), Object({{"toString", throwing}, {"valueOf", throwing}}), Int(1), Object({{"valueOf", throwing}})});
    Sort(array, {UInt(options)});
    EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("TypeError"), SInt32(1006))) << options;
    // The length stays 4, and each element that was left out gives a hole at the end.
    EXPECT_EQ(Elements(array), options ? "1,3,_,_" : "1,3,[object Object],_");
  }
}

TEST_F(ArraySortTest, OptionsThatCannotBeConvertedLeaveTheArray) {
  CountedValue options = Object({{"valueOf", Thunk(&kThrowing)}});
  CountedValue array = Numbers({3, 1, 2});
  // The options come second in both calls, after a compare function and after a plain string. They
  // have to be converted before any element is moved.
  for (std::vector<CountedValue> args : {std::vector<CountedValue>{Thunk(&kAscending), options},
                                         std::vector<CountedValue>{Str("16"), options}}) {
    CountedValue result = Sort(array, args);
    EXPECT_EQ(vm.TakeError().first, "TypeError");
    EXPECT_EQ(Elements(array), "3,1,2");
    EXPECT_TRUE(result.IsUndefined());
  }
}

TEST_F(ArraySortTest, OnlyArraysAreSorted) {
  CountedValue object = Object({});
  Sort(object, {});
  // The native function can be called on any value, so it has to check its target itself; a plain
  // object and a number are both refused.
  EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("TypeError"), SInt32(1034)));
  SortOn(Num(1), {Str("x")});
  EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("TypeError"), SInt32(1034)));
}

TEST_F(ArraySortTest, SortOnOrdersByFieldsWithTheirOptions) {
  struct Case {
    std::vector<CountedValue> args;
    const char* expectedX;
    const char* expectedY;
  };
  // Makes new objects for each case, since the sort would otherwise start from the order the
  // previous case left.
  auto objects = [&]() {
    return NewArray({Object({{"x", Int(10)}, {"y", Str("b")}}), Object({{"x", Int(9)}, {"y", Str("a")}}),
                     Object({{"x", Int(10)}, {"y", Str("a")}}), Object({{"x", Int(1)}, {"y", Str("c")}})});
  };
  std::vector<Case> cases;
  // Equal x: the partition leaves the two tens in the order b, a had.
  cases.push_back({{Str("x")}, "1,10,10,9", "c,a,b,a"});
  // Read as numbers, 9 comes before both tens. As texts, in the case above, "10" comes before "9".
  cases.push_back({{Str("x"), Int(kNumeric)}, "1,9,10,10", "c,a,b,a"});
  cases.push_back({{Str("x"), Int(kNumeric | kDescending)}, "10,10,9,1", "a,b,a,c"});
  // The second field decides only where the first is equal: the two tens are now ordered by y, so
  // a comes before b.
  cases.push_back({{Texts({"x", "y"})}, "1,10,10,9", "c,a,b,a"});
  // With y first, the two objects with "a" are ordered by x as text, so 10 precedes 9.
  cases.push_back({{Texts({"y", "x"})}, "10,9,10,1", "a,a,b,c"});
  // Per-field options.
  cases.push_back({{Texts({"x", "y"}), Numbers({kNumeric, kDescending})}, "1,9,10,10", "c,a,b,a"});
  // An options list of another length is ignored.
  cases.push_back({{Texts({"x", "y"}), Numbers({kNumeric})}, "1,10,10,9", "c,a,b,a"});
  // One option for every field.
  // y read as numbers is NaN: the tens order neither way.
  cases.push_back({{Texts({"x", "y"}), Int(kNumeric | kDescending)}, "10,10,9,1", "b,a,a,c"});
  for (const Case& c : cases) {
    CountedValue array = objects();
    CountedValue result = SortOn(array, c.args);
    EXPECT_EQ(result.GetObject(), array.GetObject());
    EXPECT_EQ(Field(array, "x"), c.expectedX) << c.expectedX;
    EXPECT_EQ(Field(array, "y"), c.expectedY) << c.expectedX;
  }
}

TEST_F(ArraySortTest, SortOnSkipsAbsentFieldsAndReadsFlagsFromTheFirstField) {
  CountedValue array = NewArray({Object({{"x", Int(3)}, {"k", Str("a")}}), Object({{"k", Str("b")}}),
                                 Object({{"x", Int(1)}, {"k", Str("c")}})});
  // The middle object equals both others on x: insertion leaves it.
  SortOn(array, {Str("x"), Int(kNumeric)});
  // A field that one side lacks is passed over, so b ties with a and c ties with b. The elements
  // with 3 and 1 are therefore never compared with each other and stay out of order.
  EXPECT_EQ(Field(array, "k"), "a,b,c");

  CountedValue pairs = NewArray({Object({{"x", Int(2)}, {"y", Int(1)}}), Object({{"x", Int(1)}, {"y", Int(1)}})});
  // Both objects have y = 1, so the sort by y alone fails and leaves the order 2, 1.
  EXPECT_TRUE(IsZero(SortOn(pairs, {Str("y"), Int(kUniqueSort)})));
  EXPECT_EQ(Field(pairs, "x"), "2,1");
  // Adding x breaks the tie. The pairs are then unique, and the array is reordered to 1, 2 for the
  // lines below.
  EXPECT_FALSE(IsZero(SortOn(pairs, {Texts({"y", "x"}), Int(kUniqueSort)})));
  EXPECT_EQ(Field(pairs, "x"), "1,2");
  CountedValue indices = SortOn(pairs, {Texts({"x", "y"}), Numbers({kReturnIndexedArray | kDescending, 0})});
  // The first field's options carry both the descending order and the request for indices: x = 2
  // at position 1 comes first, and the array itself stays 1, 2.
  EXPECT_EQ(Elements(indices), "1,0");
  // Flags of later fields do not count.
  EXPECT_FALSE(IsZero(SortOn(pairs, {Texts({"x", "y"}), Numbers({0, kUniqueSort})})));
}

TEST_F(ArraySortTest, SortOnRefusesAHugeListOfNames) {
  ArrayObject* names;
  CountedValue namesValue = NewArray({Str("x")}, &names);
  // Only the length is huge: the list holds one name and otherwise holes, so it costs no memory
  // here. Reserving one field per place would.
  names->GetStorage().Resize(kMaxArrayLength);
  CountedValue array = NewArray({Object({{"x", Int(2)}}), Object({{"x", Int(1)}})});
  SortOn(array, {namesValue});
  EXPECT_EQ(vm.TakeError().second, 1000);
  // The list is refused before anything is sorted.
  EXPECT_EQ(Field(array, "x"), "2,1");
}

TEST_F(ArraySortTest, ArraysAnswerSortAndSortOnWithTheClassConstants) {
  ClassObject* arrayClass = vm.Class("Array");
  ASSERT_NE(arrayClass, nullptr);
  CountedValue classValue, numeric;
  classValue.AssignClass(arrayClass);
  // The option value is read from the class as a script would read it and passed on unchanged, so
  // this also ties the class constant to the flag the sort tests.
  ASSERT_TRUE(vm->GetPropertyOfValue(classValue, vm.Public("NUMERIC"), &numeric));
  CountedValue array = Numbers({10, 9, 1});
  CountedValue result;
  // Goes through the lookup of the method by name on the array, where the other tests call the
  // native functions directly.
  ASSERT_TRUE(vm.CallMethod(array, "sort", &result));
  EXPECT_EQ(Elements(result), "1,10,9");
  ASSERT_TRUE(vm.CallMethod(array, "sort", &result, 1, &numeric));
  EXPECT_EQ(Elements(array), "1,9,10");
  CountedValue args[2] = {Str("x"), numeric};
  CountedValue objects = NewArray({Object({{"x", Int(10)}}), Object({{"x", Int(9)}})});
  ASSERT_TRUE(vm.CallMethod(objects, "sortOn", &result, 2, args));
  EXPECT_EQ(Field(result, "x"), "9,10");
}

// Node's Array ordering where it agrees: default sort of texts of ASCII
// characters and numbers, and numeric order through a compare function.
// Differences kept out of the cases: node moves undefined to the end and
// compares UTF-16 code units, where these sorts compare UTF-8 bytes.
TEST_F(ArraySortTest, AgreesWithNode) {
  if (!NodeInstalled()) GTEST_SKIP() << "node is not installed";
  std::vector<double> numbers;
  UInt32 seed = 99;
  for (int i = 0; i < 300; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Gives multiples of one sixteenth from -1000 to 5249.9375. They are exact as doubles and have
    // at most four decimals, so both sides print the same text for them.
    numbers.push_back(double(SInt32(seed >> 9) % 100000) / 16 - 1000);
  }
  std::string literal;
  // The numbers go into the script as the VM prints them, which lets both sides start from the
  // same values.
  for (double d : numbers) literal += (literal.empty() ? "" : ",") + vm.ToText(Num(d));
  const std::string script = "const a=[" + literal +
                             "];console.log(a.slice().sort().join());"
                             "console.log(a.slice().sort((x,y)=>x-y).join());"
                             "console.log(a.map(String).sort().reverse().join())\n";
  const std::vector<std::string> lines = RunNodeLines(script, 3);
  // An assertion, because the loop below indexes the three lines.
  ASSERT_EQ(lines.size(), 3u) << "node failed";

  // In the order of the script's three output lines. Reversing node's ascending text order matches
  // the descending option even with duplicates, as equal texts cannot be told apart in the output.
  const UInt32 options[] = {0, kNumeric, kDescending};
  for (int k = 0; k < 3; ++k) {
    CountedValue array = Numbers(numbers);
    Sort(array, {UInt(options[k])});
    EXPECT_EQ(Elements(array), lines[k]) << "options " << options[k];
  }
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
