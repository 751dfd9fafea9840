// The Vector callback methods (every, some, forEach, filter, map), the
// searches (indexOf, lastIndexOf) and the texts (join, toString,
// toLocaleString), called through the AS3 namespace.
#include <gtest/gtest.h>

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
using ArgSpec = Ambrel::AS3::Test::Arg;

// Drives the Vector methods from C++ and from assembled byte code and compares results, raised
// errors and recorded callback calls with expected texts. In the native tests a fixture publishes
// its log through a global pointer; the test picks an answer, calls a method, and one shared thunk
// records its arguments in the log and then answers, raises or reshapes the vector. A second thunk
// acts during text or number conversion and empties a vector held in another global. The log must
// be reset before the answer is set, because a reset also restores the default answer. The byte
// code fixture assembles script functions, loads them and runs a frame, so the same methods are
// reached through the interpreter.
const Error kMismatch("TypeError", 1034);
// Raised by the test callback itself. Its number differs from that of kMismatch, so a test can
// tell an error passed through from the callback apart from one the Vector method raised.
const Error kRaised("TypeError", 1009);
const Error kArgumentCount("ArgumentError", 1063);
// What a call must end with when ThrowingObject takes part in a conversion: the thrown text, with
// 0 in place of a runtime error number.
const Error kThrown(LibraryVm::kThrownText, 0);

// What the test callback answers.
enum class Answer {
  True,
  FalseAtOne,    // true, false at index 1
  TrueAtOne,     // false, true at index 1
  IntOne,        // the Int 1
  TextTrue,      // the String "true"
  Nothing,       // leaves the result undefined
  Odd,           // Boolean: the element is odd
  Double,        // element * 2 as a Number
  PointSeven,    // the Number 2.7
  PlainObject,   // a new plain object
  ThrowAtOne,    // TypeError 1009 at index 1, else CallbackLog::beforeThrow
  PushToFive,    // appends the element while the length is below 5; true
  CutToOne,      // at index 0 the length becomes 1; true
  EmptyAtOne,    // at index 1 the vector is emptied; true
};

// Every call is recorded: "element@index", the element "u" when undefined
// and "n" when null; an index that is no UInt shows as "?".
struct CallbackLog {
  // One entry per call in call order; elementKinds grows in step with it, so the same position in
  // both describes the same call.
  std::vector<std::string> calls;
  // Overwritten by each call, so after a method returns these two hold what the last call
  // received.
  CountedValue lastThis;
  CountedValue lastVector;
  std::vector<ValueKind> elementKinds;
  Answer answer = Answer::True;
  bool beforeThrow = true;
  // The test sets this before the call; every call of that run gets the same object back.
  CountedValue made;  // the answer of PlainObject
};
// The thunk is a plain function and finds its log here. The fixture sets the pointer on
// construction and clears it on destruction; while it is null the thunk returns without recording.
CallbackLog* gLog = nullptr;

// Changes the length of the vector from inside a callback by working on the store directly, so no
// other method under test is involved. The thunk calls it after recording the call and before
// answering.
void Reshape(const Value& vectorValue, UInt32 index, const Value& element) {
  VectorObject* vector = AsVectorObject(vectorValue);
  if (!vector) return;
  VectorBase& store = vector->GetStore();
  switch (gLog->answer) {
    case Answer::PushToFive:
      // The bound ends the growth for methods that follow the current length. Starting from three
      // elements, the calls at index 0 and 1 append one each, the length reaches 5, and later
      // calls append nothing.
      if (store.GetLength() < 5) {
        CountedValue converted;
        // The element has to pass the store's type check first; if it fails, nothing is appended.
        if (store.CheckElementType(element, &converted)) store.PushBack(converted);
      }
      return;
    case Answer::CutToOne:
      if (index == 0) store.Resize(1);
      return;
    case Answer::EmptyAtOne:
      if (index == 1) store.Resize(0);
      return;
    default:
      return;
  }
}

void CallbackThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                   Value* argv) {
  // With any other argument count no call is recorded, so a method that passes too few or too many
  // arguments shows up as a missing entry in the log.
  if (!gLog || argc != 3) return;
  std::string text = "u";
  if (argv[0].IsNull()) {
    text = "n";
  } else if (!argv[0].IsUndefined()) {
    ScriptString s = vm->GetEmptyString();
    argv[0].ToString(vm, &s);
    // Copies by size, so a text holding a zero character is kept whole.
    text.assign(s.ToCStr(), s.GetSize());
  }
  const bool indexIsUInt = argv[1].IsKind(ValueKind::UInt);
  // 999 stands for an index of another kind. It matches neither 0 nor 1, so the answers that
  // depend on a position do not take effect by accident.
  const UInt32 index = indexIsUInt ? argv[1].GetUInt() : 999;
  // Recording comes before the switch, so a call that raises or empties the vector is still in the
  // log.
  gLog->calls.push_back(text + "@" + (indexIsUInt ? std::to_string(index) : std::string("?")));
  gLog->elementKinds.push_back(argv[0].GetKind());
  gLog->lastThis = *thisValue;
  gLog->lastVector = argv[2];
  double n = 0;
  switch (gLog->answer) {
    case Answer::True:
      result->SetBool(true);
      return;
    case Answer::FalseAtOne:
      result->SetBool(index != 1);
      return;
    case Answer::TrueAtOne:
      result->SetBool(index == 1);
      return;
    case Answer::IntOne:
      result->SetInt(1);
      return;
    case Answer::TextTrue:
      result->AssignString(vm->Intern("true"));
      return;
    // Leaves the result slot as the caller prepared it, which is how a callback without a return
    // value looks to the method.
    case Answer::Nothing:
      return;
    case Answer::Odd:
      argv[0].ToNumber(&n);
      // fmod(3, 2) is 1 and fmod(2, 2) is 0, so from 1, 2, 3 the first and last are selected.
      result->SetBool(std::fmod(n, 2) == 1);
      return;
    case Answer::Double:
      argv[0].ToNumber(&n);
      result->SetNumber(n * 2);
      return;
    case Answer::PointSeven:
      result->SetNumber(2.7);
      return;
    case Answer::PlainObject:
      // Hands back whatever the test put in the log, which need not be a plain object: one test
      // puts a RangeError there.
      result->Assign(gLog->made);
      return;
    case Answer::ThrowAtOne:
      // No return follows the raise, so an answer is set beside the error. The tests expect the
      // Vector method to notice the error and give undefined whatever this answer says.
      if (index == 1) vm->ThrowTypeError(1009);
      result->SetBool(gLog->beforeThrow);
      return;
    case Answer::PushToFive:
    case Answer::CutToOne:
    case Answer::EmptyAtOne:
      // The vector changes before the method sees the answer, so what the method does next with
      // its index and length is put to the test.
      Reshape(argv[2], index, argv[0]);
      result->SetBool(true);
      return;
  }
}

// Static, because values made by Callback refer to it by address; ThisOfTheCalls compares that
// address to recognise the callback as its own this.
const NativeMethodRecord kCallback = {CallbackThunk, nullptr, "callback", nullptr,
                                      PackMethod(0, kMember_Method, 0, kMethod_AnyCount)};

// The vector that ShrinkingText empties before it answers "s".
VectorObject* gShrunk = nullptr;

void ShrinkingText(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  // The vector is emptied before the text is returned, so the method that asked for the conversion
  // resumes with length 0. A second conversion finds it empty already and changes nothing.
  if (gShrunk) gShrunk->GetStore().Resize(0);
  result->AssignString(vm->Intern("s"));
}

const NativeMethodRecord kShrinkingText = {ShrinkingText, nullptr, "shrinking", nullptr,
                                           PackMethod(0, kMember_Method, 0, 0)};

class VectorCallbacksTest : public ::testing::Test {
 protected:
  // The body runs after the members are built, so the address is that of a finished log. Tests
  // reset it by assignment, which keeps this pointer valid.
  VectorCallbacksTest() { gLog = &log; }
  ~VectorCallbacksTest() override {
    // Runs before the members are destroyed, so a thunk called while the VM shuts down finds null
    // and not a dead log.
    gLog = nullptr;
    gShrunk = nullptr;
  }

  ClassObject* VectorClass(const char* element) { return AS3::Test::VectorClassOf(vm, element); }

  CountedValue Make(const char* element, const std::vector<CountedValue>& values, bool fixed = false) {
    return AS3::Test::MakeVector(vm, element, values, fixed);
  }
  // Takes the values as specs and turns them into VM values first; Make then builds the vector,
  // which converts them to the element type. The same I(1), I(2) can therefore fill a uint,
  // Number, String or Object vector.
  CountedValue MakeOf(const char* element, const std::vector<ArgSpec>& values) {
    std::vector<CountedValue> items;
    for (const ArgSpec& a : values) items.push_back(vm.Make(a));
    return Make(element, items);
  }
  CountedValue Ints(const std::vector<SInt32>& values) {
    std::vector<CountedValue> items;
    for (SInt32 i : values) items.push_back(IntValue(i));
    return Make("int", items);
  }
  // Texts made at run time (not constants), so that a stale element is a
  // freed node.
  CountedValue Strings(const std::vector<const char*>& texts) {
    std::vector<CountedValue> items;
    for (const char* t : texts) {
      if (!t) {
        // A null pointer in the list stands for a null element, which is different from the text
        // "null".
        items.push_back(CountedValue(Value::GetNullConst()));
        continue;
      }
      const std::string made = std::string(t);
      CountedValue s;
      s.AssignString(vm->Intern(made.c_str(), made.size()));
      items.push_back(s);
    }
    return Make("String", items);
  }
  CountedValue Objects(UInt32 count) {
    std::vector<CountedValue> items;
    // Separate objects, so identity tells the elements apart and cutting one off releases that one
    // alone.
    for (UInt32 i = 0; i < count; ++i) items.push_back(vm.NewObject());
    return Make("Object", items);
  }
  CountedValue Instance(const char* className) { return vm.Construct(vm.Class(className), {}); }

  // Builds a function value directly from the record, with no class or script behind it. What it
  // answers is decided by the log at the time of the call, not here.
  static CountedValue Callback() {
    CountedValue v;
    v.InitThunk(&kCallback);
    return v;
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
  std::string Calls() const {
    std::string out;
    // The separator is left out while the text is still empty, so no calls give "" and two calls
    // give "1@0 2@1".
    for (const std::string& c : log.calls) out += (out.empty() ? "" : " ") + c;
    return out;
  }

  CountedValue Call(const Value& receiver, const char* name, std::vector<CountedValue> args = {},
                    Error* error = nullptr) {
    return vm.CallAS3(receiver, name, std::move(args), error);
  }

  // An object whose toString empties the vector and gives "s".
  CountedValue ShrinkingObject(const Value& vector) {
    gShrunk = AsVectorObject(vector);
    CountedValue v = vm.NewObject();
    Value thunk;
    thunk.InitThunk(&kShrinkingText);
    EXPECT_TRUE(GetScriptObject(v)->AddDynamicPropertyByString(vm.Str("toString"), thunk, 0));
    // Conversion to a number asks valueOf first and conversion to a String asks toString. Both get
    // the thunk, so the vector is emptied whatever its element type.
    EXPECT_TRUE(GetScriptObject(v)->AddDynamicPropertyByString(vm.Str("valueOf"), thunk, 0));
    return v;
  }

  // Declared before the log and thus destroyed after it: the values held by the log are released
  // while the VM still exists.
  LibraryTestVm vm;
  CallbackLog log;
};

// Callback methods

TEST_F(VectorCallbacksTest, AnswersAndCallCounts) {
  struct Case {
    const char* method;
    std::vector<SInt32> elements;
    Answer answer;
    std::string result;  // text of the result; a vector as its elements
    std::string calls;
  };
  // The expected calls prove where a method stops, which the result alone cannot. FalseAtOne
  // answers true at index 0, so some ends there after one call, while every goes on and ends at
  // index 1. In the map row, 2.7 becomes 2 in an int vector.
  const std::vector<Case> cases = {
      {"every", {1, 2, 3}, Answer::True, "true", "1@0 2@1 3@2"},
      {"every", {}, Answer::True, "true", ""},
      {"every", {1, 2, 3}, Answer::FalseAtOne, "false", "1@0 2@1"},
      // Only a Boolean true continues.
      {"every", {1, 2, 3}, Answer::TextTrue, "false", "1@0"},
      {"every", {1, 2, 3}, Answer::IntOne, "false", "1@0"},
      {"some", {1, 2, 3}, Answer::TrueAtOne, "true", "1@0 2@1"},
      {"some", {1, 2, 3}, Answer::FalseAtOne, "true", "1@0"},
      {"some", {}, Answer::True, "false", ""},
      // A non-Boolean answer ends some with false.
      {"some", {1, 2, 3}, Answer::IntOne, "false", "1@0"},
      {"some", {1, 2, 3}, Answer::Nothing, "false", "1@0"},
      {"forEach", {1, 2, 3}, Answer::FalseAtOne, "undefined", "1@0 2@1 3@2"},
      {"filter", {1, 2, 3}, Answer::Odd, "1,3", "1@0 2@1 3@2"},
      // Values that convert to true select nothing.
      {"filter", {1, 2, 3}, Answer::IntOne, "", "1@0 2@1 3@2"},
      {"filter", {1, 2, 3}, Answer::TextTrue, "", "1@0 2@1 3@2"},
      {"map", {1, 2, 3}, Answer::Double, "2,4,6", "1@0 2@1 3@2"},
      {"map", {1, -2}, Answer::PointSeven, "2,2", "1@0 -2@1"},
      {"map", {}, Answer::Double, "", ""},
  };
  for (const Case& c : cases) {
    // Drops the calls of the previous row. It also puts the answer back to True, so the row's
    // answer must be set afterwards.
    log = CallbackLog();
    log.answer = c.answer;
    CountedValue v = Ints(c.elements);
    CountedValue result = Call(v, c.method, {Callback()});
    // filter and map give a vector, the others a plain value; both are turned into text so that
    // one column of the table can hold either.
    const std::string got = AsVectorObject(result) ? Texts(result) : vm.ToText(result);
    EXPECT_EQ(got, c.result) << c.method << " " << c.calls;
    EXPECT_EQ(Calls(), c.calls) << c.method << " " << c.result;
  }
}

TEST_F(VectorCallbacksTest, NewVectorsAreOfThisClassAndNotFixed) {
  const char* methods[] = {"filter", "map"};
  const char* elements[] = {"int", "uint", "Number", "String", "Object", "Error"};
  for (const char* method : methods) {
    for (const char* element : elements) {
      // Fixed and empty: the callback is never called, so its Boolean answer cannot fail the
      // conversion to String or Error, and the source's fixed state is there to be wrongly copied.
      CountedValue v = Make(element, {}, true);
      CountedValue result = Call(v, method, {Callback()});
      VectorObject* made = AsVectorObject(result);
      // Ends the test on null, since the next checks use the pointer.
      ASSERT_NE(made, nullptr) << method << " " << element;
      EXPECT_NE(made, AsVectorObject(v));
      // Equal traits mean the same element type, so a filtered Vector.<uint> is again a
      // Vector.<uint> and not some general vector.
      EXPECT_EQ(made->GetTraits(), AsVectorObject(v)->GetTraits()) << method << " " << element;
      EXPECT_FALSE(made->GetStore().IsFixed());
    }
  }
}

TEST_F(VectorCallbacksTest, AbsentCallbackCallsNothing) {
  struct Case {
    const char* method;
    ArgSpec callback;
    std::string result;
  };
  // Without a callback every is false even for an empty vector, while with a callback it is true
  // there, as AnswersAndCallCounts shows. The absent callback therefore has to be handled before
  // the loop.
  const std::vector<Case> cases = {
      {"every", {ArgSpec::Null}, "false"},  {"every", {ArgSpec::Undefined}, "false"},
      {"some", {ArgSpec::Null}, "false"},   {"forEach", {ArgSpec::Null}, "undefined"},
      {"filter", {ArgSpec::Null}, "empty"}, {"map", {ArgSpec::Undefined}, "empty"},
  };
  for (const Case& c : cases) {
    for (bool empty : {true, false}) {
      log = CallbackLog();
      CountedValue v = empty ? Ints({}) : Ints({1, 2});
      CountedValue result = Call(v, c.method, {vm.Make(c.callback)});
      VectorObject* made = AsVectorObject(result);
      // The word "empty" keeps an empty vector apart from a value whose text is "".
      const std::string got = made ? (made->GetLength() == 0 ? "empty" : Texts(result)) : vm.ToText(result);
      EXPECT_EQ(got, c.result) << c.method << (empty ? " empty" : "");
      EXPECT_TRUE(log.calls.empty()) << c.method;
    }
  }
}

TEST_F(VectorCallbacksTest, UncallableCallbackRaisesTypeError) {
  const char* methods[] = {"every", "some", "forEach", "filter", "map"};
  std::vector<CountedValue> callbacks;
  for (const ArgSpec& a : {B(true), I(1), U(2), N(1.5), S("f")}) callbacks.push_back(vm.Make(a));
  CountedValue ns;
  // A value of an object kind that still cannot be called, added to the five primitives, so a
  // check for primitives alone would not be enough.
  ns.InitObjectKind(ValueKind::Namespace, vm->GetPublicNamespace());
  callbacks.push_back(ns);
  for (const char* method : methods) {
    for (const CountedValue& callback : callbacks) {
      // The vector has elements, so a method that skipped the check would get as far as trying a
      // call.
      CountedValue v = Ints({1, 2});
      Error error;
      CountedValue result = Call(v, method, {callback}, &error);
      EXPECT_EQ(error, kMismatch) << method << " " << UInt32(callback.GetKind());
      EXPECT_TRUE(result.IsUndefined()) << method << " " << UInt32(callback.GetKind());
    }
  }
  // The log is not reset in this test, so this covers all 30 combinations of method and callback.
  EXPECT_TRUE(log.calls.empty());
}

TEST_F(VectorCallbacksTest, ThisOfTheCalls) {
  CountedValue v = Ints({7});
  CountedValue self = vm.NewObject();
  Call(v, "forEach", {Callback(), self});
  EXPECT_EQ(GetScriptObject(log.lastThis), GetScriptObject(self));
  // Null, undefined or no thisObject: the callback itself.
  for (const ArgSpec& none : {ArgSpec{ArgSpec::Null}, ArgSpec{ArgSpec::Undefined}, ArgSpec{ArgSpec::None}}) {
    // Clears what the previous round recorded; otherwise a round in which the callback was not
    // called would pass on the old value.
    log.lastThis.SetUndefined();
    std::vector<CountedValue> args = {Callback()};
    // None adds no argument at all, so that round passes one argument where the null and undefined
    // rounds pass two.
    if (none.K != ArgSpec::None) args.push_back(vm.Make(none));
    Call(v, "forEach", args);
    EXPECT_TRUE(log.lastThis.IsKind(ValueKind::Thunk)) << none.K;
    EXPECT_EQ(log.lastThis.GetThunk(), &kCallback) << none.K;
  }
  // The third argument is the vector itself.
  EXPECT_EQ(GetScriptObject(log.lastVector), GetScriptObject(v));
}

TEST_F(VectorCallbacksTest, ElementArgumentsPerKind) {
  struct Case {
    const char* element;
    std::vector<ArgSpec> values;
    ValueKind kind;
    std::string calls;
  };
  // The text alone is not enough, because 5 reads the same as Int, UInt or Number; the kind shows
  // whether the stored value reached the callback unchanged. The largest UInt, 4294967295, would
  // come out as -1 if it were passed as an Int.
  const std::vector<Case> cases = {
      {"int", {I(-3)}, ValueKind::Int, "-3@0"},
      {"uint", {U(4294967295.0)}, ValueKind::UInt, "4294967295@0"},
      {"Number", {N(0.5)}, ValueKind::Number, "0.5@0"},
      {"String", {S("a")}, ValueKind::String, "a@0"},
      // A null String element arrives as the null object.
      {"String", {{ArgSpec::Null}}, ValueKind::Object, "n@0"},
      {"Object", {B(true)}, ValueKind::Boolean, "true@0"},
      {"Object", {U(5)}, ValueKind::UInt, "5@0"},
  };
  for (const Case& c : cases) {
    log = CallbackLog();
    CountedValue v = MakeOf(c.element, c.values);
    Call(v, "forEach", {Callback()});
    EXPECT_EQ(Calls(), c.calls) << c.element;
    // Guards the read of the first entry below when no call was made.
    ASSERT_EQ(log.elementKinds.size(), 1u) << c.element;
    EXPECT_EQ(log.elementKinds[0], c.kind) << c.element;
  }
}

TEST_F(VectorCallbacksTest, MapConvertsToTheElementType) {
  struct Case {
    const char* element;
    Answer answer;
    std::string result;
  };
  // The answer is converted to the element type of the new vector. In the String row the element
  // "1" is read as the number 1, doubled to 2 and stored as "2". An undefined answer becomes null
  // in both String and Object vectors.
  const std::vector<Case> cases = {
      {"uint", Answer::PointSeven, "2,2"},
      {"Number", Answer::PointSeven, "2.7,2.7"},
      {"String", Answer::Double, "2,4"},
      {"String", Answer::Nothing, "n,n"},
      {"Object", Answer::Nothing, "n,n"},
      {"Object", Answer::TextTrue, "true,true"},
  };
  for (const Case& c : cases) {
    log = CallbackLog();
    log.answer = c.answer;
    CountedValue v = MakeOf(c.element, {I(1), I(2)});
    CountedValue result = Call(v, "map", {Callback()});
    EXPECT_EQ(Texts(result), c.result) << c.element;
  }
}

TEST_F(VectorCallbacksTest, MapIntoAClassVectorChecksTheClass) {
  CountedValue v = Make("Error", {Instance("Error"), Instance("Error")});
  // Results of the class (and null) are kept.
  log.answer = Answer::PlainObject;
  // RangeError derives from Error, so the check has to accept subclasses and not just the exact
  // class.
  log.made = Instance("RangeError");
  CountedValue kept = Call(v, "map", {Callback()});
  ASSERT_NE(AsVectorObject(kept), nullptr);
  EXPECT_EQ(AsVectorObject(kept)->GetLength(), 2u);
  // A plain object is no Error.
  log = CallbackLog();
  log.answer = Answer::PlainObject;
  log.made = vm.NewObject();
  Error error;
  CountedValue result = Call(v, "map", {Callback()}, &error);
  EXPECT_EQ(error, kMismatch);
  EXPECT_TRUE(result.IsUndefined());
  // The log was reset after the first half, so this shows the second map alone. The single entry
  // proves that the first failed conversion ends the loop; the second element is not visited.
  EXPECT_EQ(Calls(), "Error@0");
}

TEST_F(VectorCallbacksTest, RaisingCallbackStopsAndWritesNothing) {
  const char* methods[] = {"every", "some", "forEach", "filter", "map"};
  for (const char* method : methods) {
    log = CallbackLog();
    log.answer = Answer::ThrowAtOne;
    // The callback has to be reached at index 1. every goes on only after true, some only after
    // false, so the answer at index 0 depends on the method.
    log.beforeThrow = std::string(method) != "some";
    CountedValue v = Strings({"a", "b", "c"});
    Error error;
    CountedValue result = Call(v, method, {Callback()}, &error);
    EXPECT_EQ(error, kRaised) << method;
    EXPECT_TRUE(result.IsUndefined()) << method;
    EXPECT_EQ(Calls(), "a@0 b@1") << method;
  }
}

TEST_F(VectorCallbacksTest, AppendedElementsAreVisitedByFilterAndMapOnly) {
  struct Case {
    const char* method;
    std::string calls;
    std::string result;
  };
  // In the filter row the first two calls append 1 and 2, giving 1, 2, 3, 1, 2, and the loop goes
  // on to index 4. every and forEach keep to the three elements present at the start; some ends on
  // the first true.
  const std::vector<Case> cases = {
      {"every", "1@0 2@1 3@2", "true"},
      {"some", "1@0", "true"},
      {"forEach", "1@0 2@1 3@2", "undefined"},
      {"filter", "1@0 2@1 3@2 1@3 2@4", "1,2,3,1,2"},
  };
  for (const Case& c : cases) {
    log = CallbackLog();
    log.answer = Answer::PushToFive;
    CountedValue v = Ints({1, 2, 3});
    CountedValue result = Call(v, c.method, {Callback()});
    EXPECT_EQ(Calls(), c.calls) << c.method;
    EXPECT_EQ(AsVectorObject(result) ? Texts(result) : vm.ToText(result), c.result) << c.method;
  }
}

TEST_F(VectorCallbacksTest, MapVisitsAppendedElements) {
  log.answer = Answer::PushToFive;
  CountedValue v = Objects(3);
  CountedValue result = Call(v, "map", {Callback()});
  // Three objects grow to five during the first two calls, and map reaches the added ones too.
  EXPECT_EQ(log.calls.size(), 5u);
  ASSERT_NE(AsVectorObject(result), nullptr);
  // PushToFive answers true, converted to Object.
  EXPECT_EQ(Texts(result), "true,true,true,true,true");
}

// A callback that shortens the vector: no element past the current length
// is read (the stores of objects and run-time strings free what is cut
// off, so a stale read shows under the address sanitizer).
TEST_F(VectorCallbacksTest, ShorteningCallbackReadsOnlyLiveElements) {
  struct Case {
    const char* method;
    Answer answer;
    std::string calls;
    std::string result;
  };
  // filter checks the length again after the answer: at index 1 the vector is empty, so "b" is
  // dropped although the answer was true. map stores the answer and not the element, so it still
  // adds a second "true". every and forEach keep their count of three and pass undefined for what
  // is gone.
  const std::vector<Case> cases = {
      {"filter", Answer::CutToOne, "a@0", "a"},
      // The element at 1 is gone when the answer comes: nothing appended.
      {"filter", Answer::EmptyAtOne, "a@0 b@1", "a"},
      {"map", Answer::EmptyAtOne, "a@0 b@1", "true,true"},
      // The number of calls is fixed; cut-off elements arrive undefined.
      {"every", Answer::CutToOne, "a@0 u@1 u@2", "true"},
      {"forEach", Answer::EmptyAtOne, "a@0 b@1 u@2", "undefined"},
      {"some", Answer::CutToOne, "a@0", "true"},
  };
  for (const Case& c : cases) {
    log = CallbackLog();
    log.answer = c.answer;
    CountedValue v = Strings({"a", "b", "c"});
    CountedValue result = Call(v, c.method, {Callback()});
    EXPECT_EQ(Calls(), c.calls) << c.method;
    EXPECT_EQ(AsVectorObject(result) ? Texts(result) : vm.ToText(result), c.result) << c.method;
  }
  // Object elements, the store freed at index 1.
  log = CallbackLog();
  log.answer = Answer::EmptyAtOne;
  CountedValue objects = Objects(4);
  CountedValue kept = Call(objects, "filter", {Callback()});
  ASSERT_NE(AsVectorObject(kept), nullptr);
  // The object at index 0 was added before the store was emptied. The new vector's own reference
  // keeps it alive after the source lets it go.
  EXPECT_EQ(AsVectorObject(kept)->GetLength(), 1u);
  EXPECT_EQ(log.calls.size(), 2u);
  EXPECT_EQ(AsVectorObject(objects)->GetLength(), 0u);
}

// Search

struct SearchCase {
  const char* element;
  std::vector<ArgSpec> values;
  const char* method;
  std::vector<ArgSpec> args;
  // The index expected, or -1 when nothing matches.
  SInt32 found;
};

TEST_F(VectorCallbacksTest, SearchTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The value 1 sits at both ends, so the index found tells the direction and the start: 0 when
  // searched towards the front, 4 when searched from index 1 onwards.
  const std::vector<ArgSpec> five = {I(1), I(2), I(3), I(4), I(1)};
  // No letter repeats, so a match depends on the start alone. With start -2 the search begins at 5
  // - 2 = 3: lastIndexOf finds "d" there and misses "e" at 4.
  const std::vector<ArgSpec> letters = {S("a"), S("b"), S("c"), S("d"), S("e")};
  // For the element types that adjust a negative start, the length is added one time. With five
  // elements -1 becomes 4, -5 becomes 0, and -6 becomes -1, which is still negative and finds
  // nothing. For lastIndexOf a start past the end, such as 100, begins at the last element.
  const std::vector<SearchCase> cases = {
      // The search value is converted to the element type once.
      {"int", {I(1), I(2), I(3)}, "indexOf", {N(3.7)}, 2},
      {"int", {I(1), I(2), I(3)}, "indexOf", {S("3")}, 2},
      {"int", {I(1), I(2), I(3)}, "indexOf", {N(4)}, -1},
      {"int", {I(0)}, "indexOf", {{ArgSpec::Null}}, 0},
      {"uint", {U(4294967295.0)}, "indexOf", {I(-1)}, 0},
      {"Number", {N(nan)}, "indexOf", {N(nan)}, -1},
      {"Number", {N(nan)}, "lastIndexOf", {N(nan)}, -1},
      {"Number", {N(-0.0)}, "indexOf", {I(0)}, 0},
      {"Number", {N(1.5)}, "indexOf", {S("1.5")}, 0},
      // A negative start counts from the end, once.
      {"int", five, "indexOf", {I(1), I(-1)}, 4},
      {"int", five, "indexOf", {I(4), I(-1)}, -1},
      {"int", five, "indexOf", {I(1), I(-10)}, -1},
      {"int", five, "indexOf", {I(1), I(1)}, 4},
      {"int", five, "indexOf", {I(1), I(5)}, -1},
      {"int", five, "indexOf", {I(1), N(1.9)}, 4},
      {"int", five, "lastIndexOf", {I(1)}, 4},
      {"int", five, "lastIndexOf", {I(1), I(100)}, 4},
      {"int", five, "lastIndexOf", {I(1), I(3)}, 0},
      {"int", five, "lastIndexOf", {I(1), I(-5)}, 0},
      {"int", five, "lastIndexOf", {I(1), I(-6)}, -1},
      {"int", {}, "lastIndexOf", {I(0)}, -1},
      {"String", letters, "lastIndexOf", {S("d"), I(-2)}, 3},
      {"String", letters, "lastIndexOf", {S("e"), I(-2)}, -1},
      {"String", letters, "indexOf", {S("b"), I(-4)}, 1},
      // Objects: no adjustment for a negative start.
      {"Object", five, "indexOf", {I(1), I(-1)}, -1},
      {"Object", five, "lastIndexOf", {I(1), I(-1)}, -1},
      {"Object", five, "lastIndexOf", {I(1), I(100)}, 4},
      {"Object", five, "indexOf", {I(3), I(1)}, 2},
      // Strings: null finds the null elements, not the text "null".
      {"String", {S("a"), {ArgSpec::Null}, S("b")}, "indexOf", {{ArgSpec::Null}}, 1},
      {"String", {S("a"), {ArgSpec::Null}, S("b")}, "indexOf", {S("null")}, -1},
      {"String", {S("a"), {ArgSpec::Null}, S("b")}, "lastIndexOf", {{ArgSpec::Null}}, 1},
      {"String", {S("a"), S("undefined")}, "indexOf", {{ArgSpec::Undefined}}, 1},
      {"String", {S("1"), S("5")}, "indexOf", {I(5)}, 1},
      {"String", {S("a")}, "indexOf", {S("A")}, -1},
      // Objects compare strictly: numbers across kinds, no conversion.
      {"Object", {S("1"), N(1)}, "indexOf", {U(1)}, 1},
      {"Object", {I(2), S("2")}, "indexOf", {S("2")}, 1},
      {"Object", {B(true), I(1)}, "indexOf", {I(1)}, 1},
      {"Object", {{ArgSpec::Null}}, "indexOf", {{ArgSpec::Undefined}}, -1},
      {"Object", {N(nan)}, "indexOf", {N(nan)}, -1},
  };
  for (const SearchCase& c : cases) {
    CountedValue v = MakeOf(c.element, c.values);
    std::vector<CountedValue> args;
    for (const ArgSpec& a : c.args) args.push_back(vm.Make(a));
    CountedValue result = Call(v, c.method, args);
    // The result has to be an Int and not a Number of equal value; the check also comes before
    // GetInt reads it as one.
    ASSERT_TRUE(result.IsKind(ValueKind::Int)) << c.element << " " << c.method;
    // The message uses the first argument, so a row of this table needs at least one.
    EXPECT_EQ(result.GetInt(), c.found) << c.element << " " << c.method << " " << vm.ToText(args[0]);
  }
}

TEST_F(VectorCallbacksTest, SearchFindsObjectsByIdentity) {
  CountedValue a = vm.NewObject();
  CountedValue b = vm.NewObject();
  // The first object is stored twice, so lastIndexOf has to give 2 and not 0. A fresh object has
  // the same content as the others and is still not found.
  CountedValue v = Make("Object", {a, b, a});
  EXPECT_EQ(Call(v, "indexOf", {b}).GetInt(), 1);
  EXPECT_EQ(Call(v, "lastIndexOf", {a}).GetInt(), 2);
  EXPECT_EQ(Call(v, "indexOf", {vm.NewObject()}).GetInt(), -1);
}

TEST_F(VectorCallbacksTest, GrownStringElementsAreTheTextNull) {
  CountedValue v = Strings({});
  // Grows the store without assigning elements. What fills the gap matches the text "null" and not
  // a null value, unlike a null that was stored on purpose, which SearchTable finds with null.
  ASSERT_TRUE(AsVectorObject(v)->GetStore().SetLength(2));
  EXPECT_EQ(Call(v, "indexOf", {vm.StringValue("null")}).GetInt(), 0);
  EXPECT_EQ(Call(v, "lastIndexOf", {vm.StringValue("null")}).GetInt(), 1);
  EXPECT_EQ(Call(v, "indexOf", {CountedValue(Value::GetNullConst())}).GetInt(), -1);
}

TEST_F(VectorCallbacksTest, SearchArgumentFailures) {
  // Object is left out: its search compares strictly and converts nothing, so a throwing object
  // would not be asked for a value.
  const char* elements[] = {"int", "uint", "Number", "String"};
  for (const char* element : elements) {
    for (const char* method : {"indexOf", "lastIndexOf"}) {
      CountedValue v = MakeOf(element, {I(1)});
      Error error;
      CountedValue result = Call(v, method, {vm.ThrowingObject()}, &error);
      EXPECT_EQ(error, kThrown) << element << " " << method;
      EXPECT_TRUE(result.IsUndefined()) << element << " " << method;
      // Here the search value is valid and the start raises, so the second conversion has to be
      // checked for an error as well.
      result = Call(v, method, {IntValue(1), vm.ThrowingObject()}, &error);
      EXPECT_EQ(error, kThrown) << element << " " << method << " start";
      EXPECT_TRUE(result.IsUndefined()) << element << " " << method;
    }
  }
  // At least one argument.
  CountedValue v = Ints({1});
  Error error;
  Call(v, "indexOf", {}, &error);
  EXPECT_EQ(error, kArgumentCount);
  Call(v, "lastIndexOf", {}, &error);
  EXPECT_EQ(error, kArgumentCount);
}

// A search value whose conversion empties the vector: the scan follows the
// length after the conversion.
TEST_F(VectorCallbacksTest, ConversionThatEmptiesTheVectorFindsNothing) {
  for (const char* element : {"int", "Number", "String"}) {
    for (const char* method : {"indexOf", "lastIndexOf"}) {
      // The object converts to "s", so both strings would match if the scan still used the length
      // 2 read earlier. The std::string makes the comparison one of texts and not of pointers.
      CountedValue v = element == std::string("String") ? Strings({"s", "s"}) : MakeOf(element, {I(1), I(2)});
      // The vector has to exist first, since the object is tied to it. A new object per round also
      // moves gShrunk to the current vector.
      CountedValue result = Call(v, method, {ShrinkingObject(v)});
      ASSERT_TRUE(result.IsKind(ValueKind::Int)) << element << " " << method;
      EXPECT_EQ(result.GetInt(), -1) << element << " " << method;
    }
  }
}

// Text

TEST_F(VectorCallbacksTest, JoinTable) {
  struct Case {
    const char* element;
    std::vector<ArgSpec> values;
    const char* method;
    std::vector<ArgSpec> args;
    std::string text;
  };
  // Null and undefined elements add no text but keep their separators, hence the three commas in
  // "1,,,x". As a separator, null gives the empty text, undefined gives the word "undefined", and
  // a missing argument gives a comma.
  const std::vector<Case> cases = {
      {"Object", {I(1), {ArgSpec::Null}, {ArgSpec::Undefined}, S("x")}, "join", {}, "1,,,x"},
      {"String", {S("a"), S("b")}, "join", {{ArgSpec::Null}}, "ab"},
      {"String", {S("a"), S("b")}, "join", {{ArgSpec::Undefined}}, "aundefinedb"},
      {"String", {S("a"), S("b")}, "join", {S(" - ")}, "a - b"},
      {"String", {S("a"), S("b")}, "join", {I(0)}, "a0b"},
      {"String", {S("a"), {ArgSpec::Null}, S("b")}, "join", {}, "a,,b"},
      {"String", {S("a")}, "join", {S("-")}, "a"},
      {"int", {}, "toString", {}, ""},
      {"int", {}, "join", {S("-")}, ""},
      {"int", {I(1), I(-2)}, "toString", {}, "1,-2"},
      {"int", {I(1), I(-2)}, "toLocaleString", {}, "1,-2"},
      {"uint", {U(4294967295.0)}, "toString", {}, "4294967295"},
      {"Number", {N(0.1), N(-0.0), N(1e21), N(std::nan(""))}, "join", {}, "0.1,0,1e+21,NaN"},
      {"Object", {B(true), N(2.5)}, "toString", {}, "true,2.5"},
      {"Object", {{ArgSpec::Obj}}, "join", {}, "[object Object]"},
  };
  for (const Case& c : cases) {
    CountedValue v = MakeOf(c.element, c.values);
    std::vector<CountedValue> args;
    for (const ArgSpec& a : c.args) args.push_back(vm.Make(a));
    CountedValue result = Call(v, c.method, args);
    // A join of nothing must be an empty String; its text alone would not rule out a value of
    // another kind.
    ASSERT_TRUE(result.IsKind(ValueKind::String)) << c.element << " " << c.method << " " << c.text;
    EXPECT_EQ(vm.ToText(result), c.text) << c.element << " " << c.method;
  }
}

TEST_F(VectorCallbacksTest, JoinFailures) {
  // The raising element is in the middle, so the text gathered from the first element has to be
  // given up and not returned in part.
  CountedValue v = Make("Object", {IntValue(1), vm.ThrowingObject(), IntValue(3)});
  for (const char* method : {"join", "toString", "toLocaleString"}) {
    Error error;
    CountedValue result = Call(v, method, {}, &error);
    EXPECT_EQ(error, kThrown) << method;
    EXPECT_TRUE(result.IsUndefined()) << method;
  }
  CountedValue strings = Strings({"a", "b"});
  Error error;
  // The separator is converted too, and its error ends the call even though both elements are
  // plain strings.
  CountedValue result = Call(strings, "join", {vm.ThrowingObject()}, &error);
  EXPECT_EQ(error, kThrown);
  EXPECT_TRUE(result.IsUndefined());
}

// An element whose text conversion empties the vector: the length was read
// once; the elements cut off add nothing.
TEST_F(VectorCallbacksTest, JoinOfAVectorEmptiedByAnElement) {
  CountedValue v = Objects(3);
  VectorObject* vector = AsVectorObject(v);
  CountedValue shrinking = ShrinkingObject(v);
  // Resizing the store drops its reference to this object while the object's own toString is
  // running; the local variable still holds one.
  vector->GetStore().StoreAt(0, shrinking);
  CountedValue result = Call(v, "join", {vm.StringValue("|")});
  // "s" from the first element, then a separator before each of the two positions that are now
  // gone, which add nothing themselves.
  EXPECT_EQ(vm.ToText(result), "s||");
  EXPECT_EQ(vector->GetLength(), 0u);
}

// A vector inside itself is turned into text until the native depth ends
// it with an error, and nothing leaks.
TEST_F(VectorCallbacksTest, JoinOfAVectorHoldingItself) {
  CountedValue v = Objects(1);
  VectorObject* vector = AsVectorObject(v);
  // The store now holds a reference to its own vector, a cycle that reference counting alone does
  // not free.
  vector->GetStore().StoreAt(0, v);
  Error error;
  CountedValue result = Call(v, "toString", {}, &error);
  EXPECT_EQ(error, Error("Error", 1023));
  EXPECT_TRUE(result.IsUndefined());
  // Breaks the cycle by dropping that reference, so the vector is freed when the local variable
  // goes.
  vector->GetStore().Resize(0);
}

// The same methods reached from assembled byte code, with script
// functions as callbacks.

enum : uint8_t {
  kPushTrue = 0x26, kPushByte = 0x24, kPushString = 0x2C, kNewFunction = 0x40, kConstruct = 0x42,
  kCallProperty = 0x46, kReturnVoid = 0x47, kReturnValue = 0x48, kApplyType = 0x53, kGetLex = 0x60,
  kSetProperty = 0x61, kGetProperty = 0x66, kMultiply = 0xA2, kGetLocal1 = 0xD1, kGetLocal3 = 0xD3,
  kSetLocal1 = 0xD5,
};

constexpr char kBuiltinUri[] = "http://adobe.com/AS3/2006/builtin";

class VectorCallbacksCodeTest : public ::testing::Test {
 protected:
  // Assembles one body that returns at once, ahead of anything a test adds. Run needs a script 0
  // in the loaded file, because it takes that script's global.
  VectorCallbacksCodeTest() { mAsm.Function(AsmCode().Op(kReturnVoid)); }
  void TearDown() override {
    // The scope lets go of the global before the loaded files are cleared. Both happen while the
    // VM, the first member and so the last destroyed, is alive.
    mOuterScope.Destroy();
    mAssembled.Clear();
  }

  // Qualifies the name with the AS3 namespace, so the call reaches the method there and not a
  // public property of the same name.
  uint32_t Builtin(const char* name) {
    return mAsm.QName(mAsm.Namespace(AbcAssembler::kNs_Namespace, kBuiltinUri), name);
  }
  // A function (element, index, vector) with the body; its method index.
  uint32_t Callback(const AsmCode& body) {
    AsmMethod signature;
    // Three parameters of no declared type, so the VM converts none of the arguments. With this in
    // local 0, the element is in local 1, the index in 2 and the vector in 3; the body needs room
    // for four locals.
    signature.Params = {0, 0, 0};
    const uint32_t method = mAsm.Method(signature);
    mAsm.Body({method, 4, 4, 0, 4, body.Bytes(), {}, {}});
    return method;
  }
  // A new Vector.<int> holding 1, 2, 3 in local 1.
  AsmCode& NewVector(AsmCode& c) {
    // The property name is taken from the stack at run time, which lets one multiname serve for
    // all three indexes.
    const uint32_t index = mAsm.MultinameL(mAsm.NsSet({mAsm.Package("")}));
    // Puts the generic class and then its type argument on the stack; applying one argument yields
    // Vector.<int>, which is then constructed with no arguments.
    c.Op(kGetLex, mAsm.QName("__AS3__.vec", "Vector")).Op(kGetLex, mAsm.QName("", "int")).Op(kApplyType, 1);
    c.Op(kConstruct, 0).Op(kSetLocal1);
    // Stores k + 1 at index k. The vector starts empty and a write at its length appends, so the
    // order must be ascending. The stack order is object, index, value.
    for (uint8_t k = 0; k < 3; ++k) c.Op(kGetLocal1).Op(kPushByte, k).Op(kPushByte, k + 1).Op(kSetProperty, index);
    // Returns the caller's own code object, so more instructions can be chained on.
    return c;
  }

  // Runs code as the body of a new method; the error raised.
  Error Run(const AsmCode& code, CountedValue* result) {
    // The body is added before the load, as are any callbacks the test needs, because the load
    // takes the assembler's content as it is then.
    const uint32_t body = mAsm.Body({mAsm.Method(AsmMethod()), 8, 3, 0, 4, code.Bytes(), {}, {}});
    LoadedAbcFile* file = mAssembled.Load(vm, mAsm);
    // An error that differs from kNoError, so the caller's assertion reports the failed load.
    if (!file) return Error("no file", 0);
    ScriptObject* global = file->GetScriptGlobal(0);
    CountedValue self;
    self.AssignObject(global);
    // Removes the global of an earlier run, so names such as Vector are looked up through the file
    // just loaded.
    mOuterScope.Resize(0);
    mOuterScope.PushBack(self);
    vm->PushCallFrame(Value::GetUndefinedConst(), file, body, self, 0, nullptr, false, &mOuterScope,
                      global->GetTraits());
    vm->RunTopFrameForResult(result);
    // Takes the error out of the VM, so the next run of the same test starts without one.
    return vm.TakeError();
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

  LibraryTestVm vm;
  AbcAssembler mAsm;
  ValueArray mOuterScope;
  AssembledBlocks mAssembled;
};

TEST_F(VectorCallbacksCodeTest, ScriptCallbacks) {
  // Made before the table because the filter callback has its index built into its code. It is a
  // public name, unlike those from Builtin.
  const uint32_t length = mAsm.QName("", "length");
  struct Case {
    const char* method;
    AsmCode callback;
    std::string result;
  };
  // In the filter row the first call sets the length to 1 and answers true, so element 1 is kept
  // and index 1 is already past the end. In the map row the products are converted back to int for
  // the new vector.
  const std::vector<Case> cases = {
      {"map", AsmCode().Op(kGetLocal1).Op(kPushByte, 2).Op(kMultiply).Op(kReturnValue), "2,4,6"},
      // The element is an int, no Boolean: every stops.
      {"every", AsmCode().Op(kGetLocal1).Op(kReturnValue), "false"},
      {"some", AsmCode().Op(kPushTrue).Op(kReturnValue), "true"},
      // The callback shortens the vector to one element each time.
      {"filter", AsmCode().Op(kGetLocal3).Op(kPushByte, 1).Op(kSetProperty, length).Op(kPushTrue).Op(kReturnValue),
       "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // Has to be assembled before Run loads the file, and its index is what the function
    // instruction below refers to.
    const uint32_t function = Callback(c.callback);
    AsmCode code;
    NewVector(code).Op(kGetLocal1).Op(kNewFunction, function).Op(kCallProperty, Builtin(c.method), 1);
    code.Op(kReturnValue);
    CountedValue result;
    ASSERT_EQ(Run(code, &result), kNoError);
    EXPECT_EQ(AsVectorObject(result) ? Texts(result) : vm.ToText(result), c.result);
  }
}

TEST_F(VectorCallbacksCodeTest, SearchAndText) {
  struct Case {
    const char* method;
    const char* argument;
    std::string result;
  };
  // The argument is pushed as a string, so the searches have to convert it: "3" becomes 3 and is
  // found at index 2, and "4" matches nothing.
  const std::vector<Case> cases = {
      {"indexOf", "3", "2"},
      {"lastIndexOf", "1", "0"},
      {"indexOf", "4", "-1"},
      {"join", "-", "1-2-3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    AsmCode code;
    NewVector(code).Op(kGetLocal1).Op(kPushString, mAsm.String(c.argument));
    code.Op(kCallProperty, Builtin(c.method), 1).Op(kReturnValue);
    CountedValue result;
    ASSERT_EQ(Run(code, &result), kNoError);
    EXPECT_EQ(vm.ToText(result), c.result);
  }
  // toString takes no argument and pushes none, so it does not fit the table and is run by itself.
  AsmCode code;
  NewVector(code).Op(kGetLocal1).Op(kCallProperty, Builtin("toString"), 0).Op(kReturnValue);
  CountedValue result;
  ASSERT_EQ(Run(code, &result), kNoError);
  EXPECT_EQ(vm.ToText(result), "1,2,3");
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
