// The Function class and function objects over the real class library:
// calls of the function kinds, apply, call, length, toString, the
// receiver check of bound native functions, the Function class object and
// the collection of function objects.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "as3/lib/function/FunctionClass.h"
#include "as3/vm/GlobalObject.h"
#include "tests/as3/lib/LibraryVm.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

// What the recording members saw.
struct Seen {
  // The count runs on through a whole test, so a case in a loop compares it with the value it had
  // before its own call.
  UInt32 Calls = 0;
  // Counted copies, so the receiver and the arguments of the last call can still be compared after
  // the call has returned.
  CountedValue This;
  std::vector<CountedValue> Args;
};
// The thunk is a plain function without a context of its own, so it reaches the fixture's record
// through this pointer. It is set only between SetUp and TearDown; a recording member called
// outside that span would dereference null.
Seen* gSeen = nullptr;

// Records its call; the result is the argument count.
void RecordThunk(const NativeMethodRecord*, VirtualMachine*, Value* thisValue, Value* result, UInt32 argc,
                 Value* argv) {
  // Calls accumulates, while This and Args are replaced, so a test sees the arguments of the
  // latest call only.
  ++gSeen->Calls;
  gSeen->This = *thisValue;
  gSeen->Args.assign(argv, argv + argc);
  // Returning the count lets a test check the result path too: call(receiver, 1, 2) passes on two
  // arguments and gives 2.
  result->SetInt(SInt32(argc));
}

// The last two arguments of PackMethod are the lowest and the highest argument count.
// kMethod_AnyCount as the highest leaves the count open, so this record accepts whatever number a
// test passes.
const NativeMethodRecord kAnyCount = {RecordThunk, nullptr, "anyCount", nullptr,
                                      PackMethod(0, kMember_Method, 0, kMethod_AnyCount)};
const NativeMethodRecord kOneOrMore = {RecordThunk, nullptr, "oneOrMore", nullptr,
                                       PackMethod(0, kMember_Method, 1, kMethod_AnyCount)};
// A fixed maximum of two. Its length reads as 2 although both arguments are optional.
const NativeMethodRecord kUpToTwo = {RecordThunk, nullptr, "upToTwo", nullptr,
                                     PackMethod(0, kMember_Method, 0, 2)};

// test.Counter: plain instances, one native method, the default
// prototype set-up.
const NativeTypeRecord kCounterType = {NativeTypeRecord::kFlag_Always, "Counter", "test", &kObjectType,
                                       kNoInterfaces};
// bump takes at most one argument; the test that passes two and expects error 1063 depends on this
// limit.
const NativeMethodRecord kCounterMethods[1] = {
    {RecordThunk, nullptr, "bump", nullptr, PackMethod(0, kMember_Method, 0, 1)}};
const NativeClassRecord kCounterClass = {&kCounterType, nullptr, 0, 0, 1, 0, nullptr, nullptr, kCounterMethods,
                                         nullptr};

CountedValue IntValue(SInt32 i) {
  CountedValue v;
  v.SetInt(i);
  return v;
}

CountedValue UIntValue(UInt32 u) {
  CountedValue v;
  v.SetUInt(u);
  return v;
}

// AssignObject adds a reference of its own, so the caller keeps, and must still release, the one
// it holds. Use AdoptObject instead for a freshly made object whose reference is to be handed
// over.
CountedValue ObjectValue(ScriptObject* object) {
  CountedValue v;
  v.AssignObject(object);
  return v;
}

// Makes the VM frame record of running code for what call() reads.
class FakeFrame {
 public:
  // Only the pointer to outerScope is stored, so the array must outlive this object. If the VM has
  // no frame to give, mpFrame stays null, nothing is committed, and the destructor does nothing.
  FakeFrame(VirtualMachine* vm, const ValueArray* outerScope) : mpVm(vm), mpFrame(vm->ReserveFrame()) {
    if (!mpFrame) return;
    ::new (static_cast<void*>(mpFrame)) InterpreterFrame{};
    mpFrame->pOuterScope = outerScope;
    // Committed only after the record has been constructed and its scope set, so the VM never sees
    // a half-filled frame.
    vm->CommitFrame();
  }
  // The frame was built in storage that belongs to the VM, so it is popped and destroyed in place,
  // never deleted. It must still be the top frame at this point, or PopFrame would take another
  // one.
  ~FakeFrame() {
    if (!mpFrame) return;
    mpVm->PopFrame();
    mpFrame->~InterpreterFrame();
  }
  // Check this before relying on the frame: without one, call() would find no global object and
  // the expectations would fail for the wrong reason.
  bool IsValid() const { return mpFrame != nullptr; }

 private:
  VirtualMachine* mpVm;
  InterpreterFrame* mpFrame;
};

class FunctionClassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vm->IsInitialised());
    gSeen = &seen;
  }
  // Drops the recorded references while the VM still exists, then disconnects the recorder.
  // GoogleTest runs this even when an assertion in SetUp failed.
  void TearDown() override {
    seen.This.SetUndefined();
    seen.Args.clear();
    gSeen = nullptr;
  }

  FunctionClass* Function() { return GetFunctionClass(vm.Get()); }

  // A bound native function as a ThunkFunction Value.
  CountedValue ThunkFunction(const NativeMethodRecord* record, ClassObject* owner = nullptr) {
    // With a null owner the function has no class to check its receiver against; with an owner,
    // only receivers of that type reach the thunk. If creation fails, the test is marked as failed
    // and the result stays undefined.
    CountedValue v;
    ThunkFunctionObject* f = ThunkFunctionObject::Create(Function(), owner, record);
    EXPECT_NE(f, nullptr);
    // The Value takes over the reference that Create returned, so there is no Release here.
    if (f) AssignAdoptedObjectValue(&v, ValueKind::ThunkFunction, f);
    return v;
  }

  CountedValue ThunkValue(const NativeMethodRecord* record) {
    // The Value refers to the static record alone: no receiver is bound and no function object is
    // made.
    CountedValue v;
    v.InitThunk(record);
    return v;
  }

  CountedValue NewArray() {
    CountedValue v;
    ScriptObject* array = vm->MakeArray();
    EXPECT_NE(array, nullptr);
    // Takes over the reference from MakeArray; AssignObject would add a second one and leak the
    // array.
    v.AdoptObject(array);
    return v;
  }

  void SetAt(const Value& object, UInt32 index, const Value& v) {
    // The index is passed as an unsigned number in the public namespace, the way script code would
    // write object[index]. A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(vm->SetPropertyOfValue(object, Multiname(vm->GetPublicNamespace(), UIntValue(index)), v));
  }

  // Takes a double so that lengths up to 4294967295, which do not fit a signed integer, can be
  // given. Raising the length stores no elements: the new positions are holes.
  void SetLength(const Value& object, double length) {
    CountedValue v;
    v.SetNumber(length);
    ASSERT_TRUE(vm->SetPropertyOfValue(object, vm.Public("length"), v));
  }

  CountedValue Get(const Value& object, const char* name) {
    CountedValue out;
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions can only be used in
    // functions that return void. On failure the caller gets undefined.
    EXPECT_TRUE(vm->GetPropertyOfValue(object, vm.Public(name), &out)) << name;
    return out;
  }

  // The Function prototype's member of that name.
  CountedValue PrototypeMember(const char* name) {
    // Reads the stored value directly from the prototype, so the result does not depend on how a
    // property lookup on some receiver would resolve. A member that is not there gives undefined.
    ScriptObject* prototype = Function()->GetPrototype();
    const Value* v = prototype ? prototype->FindDynamicValue(vm.Str(name)) : nullptr;
    return v ? CountedValue(*v) : CountedValue();
  }

  // Declared before seen, so it is destroyed after it: values still held by seen are released
  // while the VM exists.
  LibraryVm vm;
  Seen seen;
};

TEST_F(FunctionClassTest, FunctionIsTheCoreClassAndItsValuesHaveFunctionTraits) {
  ASSERT_NE(Function(), nullptr);
  EXPECT_EQ(vm.Class("Function"), Function());
  FunctionClassTraits* traits = Function()->GetFunctionTraits();
  EXPECT_EQ(traits->GetTypeCode(), kTypeCode_Function);

  // One value of each kind that can be made without script code. A bare native method and a
  // closure share the thunk traits, while a vtable index and a bound native function each have
  // traits of their own.
  const CountedValue thunk = ThunkValue(&kAnyCount);
  CountedValue closure;
  closure.InitThunkClosure(&kAnyCount, vm->GetGlobalObject());
  CountedValue vtable;
  vtable.InitVTableInd(0, vm->GetCoreInstanceTraits(kCore_Object));
  const CountedValue bound = ThunkFunction(&kAnyCount);
  EXPECT_EQ(vm->GetObjectTraits(thunk), traits->GetThunkValueTraits());
  EXPECT_EQ(vm->GetObjectTraits(closure), traits->GetThunkValueTraits());
  EXPECT_EQ(vm->GetObjectTraits(vtable), traits->GetVTableIndexTraits());
  EXPECT_EQ(vm->GetObjectTraits(bound), traits->GetNativeFunctionTraits());
  // The casts give the list one element type, since the getters return pointers to different
  // traits classes. Whatever its traits, a function value must report the Function type code and
  // the one Function class object.
  for (TypeTraits* t : {static_cast<TypeTraits*>(traits->GetThunkValueTraits()),
                        static_cast<TypeTraits*>(traits->GetNativeFunctionTraits()),
                        static_cast<TypeTraits*>(traits->GetMethodIndexTraits()),
                        static_cast<TypeTraits*>(traits->GetVTableIndexTraits()),
                        static_cast<TypeTraits*>(traits->GetInstanceTraits())}) {
    EXPECT_EQ(t->GetTypeCode(), kTypeCode_Function);
    EXPECT_EQ(t->GetClassObject(), Function());
  }
}

// Calls of the function kinds

TEST_F(FunctionClassTest, ThunkFunctionValueAnswersCallApplyLengthAndToString) {
  // No owner is given, so the receiver check cannot interfere with what is tested here.
  const CountedValue f = ThunkFunction(&kAnyCount);
  GcRef<ScriptObject> receiver = GcRef<ScriptObject>::Adopt(vm->MakeObject());
  // The first argument of call becomes this and the rest are passed on: three go in, so the thunk
  // sees 1 and 2 and returns 2.
  CountedValue args[3] = {ObjectValue(receiver.Get()), IntValue(1), IntValue(2)};
  CountedValue result;
  ASSERT_TRUE(vm.CallMethod(f, "call", &result, 3, args));
  EXPECT_EQ(seen.Calls, 1u);
  EXPECT_EQ(seen.This.GetObject(), receiver.Get());
  ASSERT_EQ(seen.Args.size(), 2u);
  EXPECT_EQ(seen.Args[1].GetInt(), 2);
  EXPECT_EQ(result.GetInt(), 2);

  CountedValue array = NewArray();
  SetAt(array, 0, IntValue(7));
  SetLength(array, 1);
  // apply takes the receiver and one array; the single element 7 has to arrive as a single
  // argument, not as the array itself.
  CountedValue applyArgs[2] = {ObjectValue(receiver.Get()), array};
  ASSERT_TRUE(vm.CallMethod(f, "apply", &result, 2, applyArgs));
  EXPECT_EQ(seen.Calls, 2u);
  EXPECT_EQ(seen.This.GetObject(), receiver.Get());
  ASSERT_EQ(seen.Args.size(), 1u);
  EXPECT_EQ(seen.Args[0].GetInt(), 7);

  ASSERT_TRUE(vm.CallMethod(f, "toString", &result));
  EXPECT_EQ(LibraryVm::Text(result), "function Function() {}");
  EXPECT_EQ(vm.ToText(f), "function Function() {}");
}

TEST_F(FunctionClassTest, LengthOfNativeMethodsIsTheirMaximumOrTheirMinimumForRest) {
  // With an open maximum the minimum is reported, so anyCount gives 0 and oneOrMore gives 1.
  // upToTwo has a real maximum and gives 2, not its minimum 0.
  const struct {
    const NativeMethodRecord* Record;
    UInt32 Length;
  } cases[] = {{&kAnyCount, 0}, {&kOneOrMore, 1}, {&kUpToTwo, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Record->Name);
    CountedValue closure;
    closure.InitThunkClosure(c.Record, vm->GetGlobalObject());
    // The same record as a bare thunk, as a closure and as a function object; all three forms must
    // agree on the length and return it as an unsigned integer. The kind is printed to tell which
    // form failed.
    for (const CountedValue& f : {ThunkValue(c.Record), closure, ThunkFunction(c.Record)}) {
      const CountedValue length = Get(f, "length");
      ASSERT_TRUE(length.IsKind(ValueKind::UInt)) << UInt32(f.GetKind());
      EXPECT_EQ(length.GetUInt(), c.Length) << UInt32(f.GetKind());
    }
  }
}

TEST_F(FunctionClassTest, ToStringOfABareNativeMethodNamesItsRecord) {
  // Taken from the prototype and executed directly, so the receiver passed is exactly the bare
  // thunk and no lookup on it is involved.
  const CountedValue toString = PrototypeMember("toString");
  ASSERT_TRUE(toString.IsKind(ValueKind::Thunk));
  // The number is the address of the record in decimal. It differs between runs, so the expected
  // text has to be built here.
  const std::string expected = "[object Function-" + std::to_string(UPInt(&kAnyCount)) + "]";
  CountedValue result;
  vm->ExecuteValue(toString, ThunkValue(&kAnyCount), &result, 0, nullptr, false);
  EXPECT_EQ(LibraryVm::Text(result), expected);
  ASSERT_TRUE(vm.CallMethod(ThunkValue(&kAnyCount), "toLocaleString", &result));
  EXPECT_EQ(LibraryVm::Text(result), expected);
  // Every other function value reads as the constant text.
  CountedValue closure;
  closure.InitThunkClosure(&kAnyCount, vm->GetGlobalObject());
  vm->ExecuteValue(toString, closure, &result, 0, nullptr, false);
  EXPECT_EQ(LibraryVm::Text(result), "function Function() {}");
  // The bare name, without the "[object ...]" wrapping that toString puts around it.
  EXPECT_EQ(LibraryVm::Text(Function()->GetFunctionTraits()->MakeFunctionName(ThunkValue(&kAnyCount))),
            "Function-" + std::to_string(UPInt(&kAnyCount)));
}

TEST_F(FunctionClassTest, MethodClosureKeepsItsReceiverWhateverThisIsGiven) {
  GcRef<ScriptObject> bound = GcRef<ScriptObject>::Adopt(vm->MakeObject());
  GcRef<ScriptObject> other = GcRef<ScriptObject>::Adopt(vm->MakeObject());
  CountedValue closure;
  // The receiver is fixed when the closure is made. Each of the three calls below offers other
  // instead, and bound must still arrive.
  closure.InitThunkClosure(&kAnyCount, bound.Get());
  CountedValue result;

  vm->ExecuteValue(closure, ObjectValue(other.Get()), &result, 0, nullptr, false);
  EXPECT_EQ(seen.This.GetObject(), bound.Get());

  // The receiver given to call is ignored but still consumed: other is not passed on as an
  // argument, so only 4 reaches the thunk.
  CountedValue callArgs[2] = {ObjectValue(other.Get()), IntValue(4)};
  ASSERT_TRUE(vm.CallMethod(closure, "call", &result, 2, callArgs));
  EXPECT_EQ(seen.This.GetObject(), bound.Get());
  ASSERT_EQ(seen.Args.size(), 1u);
  EXPECT_EQ(seen.Args[0].GetInt(), 4);

  CountedValue applyArgs[1] = {ObjectValue(other.Get())};
  ASSERT_TRUE(vm.CallMethod(closure, "apply", &result, 1, applyArgs));
  EXPECT_EQ(seen.This.GetObject(), bound.Get());
  // One call each from the direct execution, call and apply.
  EXPECT_EQ(seen.Calls, 3u);
}

TEST_F(FunctionClassTest, PushModeLeavesExactlyOneResultOnTheStack) {
  OperandStack& stack = vm->GetOperandStack();
  OperandStack::Mark mark;
  ASSERT_TRUE(stack.Enter(4, &mark));
  // The reference point for all three cases. Each successful call must move the top up by exactly
  // one, and the pop after it restores this position for the next case.
  Value* const top = stack.GetTop();
  CountedValue made;
  Function()->Construct(&made, 0, nullptr, false);
  ASSERT_TRUE(made.IsKind(ValueKind::Function));

  CountedValue result;
  Value pushed;
  // A plain function pushes undefined.
  vm->ExecuteValue(made, Value::GetUndefinedConst(), &result, 0, nullptr, true);
  ASSERT_EQ(stack.GetTop(), top + 1);
  stack.PopMove(&pushed);
  EXPECT_TRUE(pushed.IsUndefined());
  // A bound native function pushes its result.
  const CountedValue f = ThunkFunction(&kAnyCount);
  CountedValue arg = IntValue(1);
  vm->ExecuteValue(f, Value::GetUndefinedConst(), &result, 1, &arg, true);
  ASSERT_EQ(stack.GetTop(), top + 1);
  stack.PopMove(&pushed);
  EXPECT_EQ(pushed.GetInt(), 1);
  // A refused receiver pushes nothing.
  const CountedValue arrayOnly = ThunkFunction(&kAnyCount, vm->GetArrayClass());
  // 3 is not an Array, so the owner check fails before the thunk runs. A placeholder pushed on
  // this path would leave the stack one too high for the caller.
  vm->ExecuteValue(arrayOnly, IntValue(3), &result, 0, nullptr, true);
  EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("TypeError"), 1034));
  EXPECT_EQ(stack.GetTop(), top);
  // Closes the section opened by Enter; the refused call has left the top where it was, so nothing
  // of the test remains on the stack.
  stack.Leave(mark);
}

// The receiver check of bound native functions

TEST_F(FunctionClassTest, BoundNativeFunctionCallsOnlyForInstancesOfItsOwner) {
  CountedValue array = NewArray();
  GcRef<ScriptObject> plain = GcRef<ScriptObject>::Adopt(vm->MakeObject());
  CountedValue madeFunction;
  Function()->Construct(&madeFunction, 0, nullptr, true);
  // A receiver is accepted if it is an instance of the owner or of a class derived from it, so an
  // Array passes for Object. Receivers need not be heap objects: a string passes for String and a
  // bare native method for Function. With Object as owner even undefined is let through.
  const struct {
    const char* Name;
    ClassObject* Owner;
    CountedValue Receiver;
    bool Accepted;
  } cases[] = {
      {"Array owner, an Array", vm->GetArrayClass(), array, true},
      {"Array owner, an Object", vm->GetArrayClass(), ObjectValue(plain.Get()), false},
      {"Array owner, a number", vm->GetArrayClass(), IntValue(3), false},
      {"String owner, a string", vm->GetStringClass(), vm.StringValue("text"), true},
      {"String owner, an Array", vm->GetStringClass(), array, false},
      {"Function owner, a function", Function(), madeFunction, true},
      {"Function owner, a native method", Function(), ThunkValue(&kUpToTwo), true},
      {"Object owner, an Array", vm.Class("Object"), array, true},
      {"Object owner, undefined", vm.Class("Object"), CountedValue(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_NE(c.Owner, nullptr);
    const CountedValue f = ThunkFunction(&kAnyCount, c.Owner);
    // Calls counts across all rows, so each row is measured against its own starting value.
    const UInt32 before = seen.Calls;
    // -1 cannot come from the thunk, which returns the argument count. An accepted call therefore
    // overwrites it with 0, and a refused one must leave it alone.
    CountedValue result = IntValue(-1);
    vm->ExecuteValue(f, c.Receiver, &result, 0, nullptr, false);
    if (c.Accepted) {
      EXPECT_EQ(vm.TakeError(), std::make_pair(std::string(), 0));
      EXPECT_EQ(seen.Calls, before + 1);
      EXPECT_EQ(result.GetInt(), 0);
    } else {
      EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("TypeError"), 1034));
      EXPECT_EQ(seen.Calls, before);
      EXPECT_EQ(result.GetInt(), -1);
    }
  }
}

TEST_F(FunctionClassTest, PrototypeMethodsOfAClassAreBoundNativeFunctionsOwnedByIt) {
  Heap* heap = vm->GetHeap();
  // The class is put together by hand: static traits for the class object, object traits for its
  // instances, then the class object itself. Its prototype is filled from the record's methods,
  // which is what this test looks at.
  StaticTraits* st = new (heap) StaticTraits(vm.Get(), &kCounterClass);
  ObjectTraits* it = new (heap) ObjectTraits(vm.Get(), &kCounterClass);
  ASSERT_TRUE(st && it && !vm->IsExceptionPending());
  // Takes over the creation reference of the static traits and gives it back when the test ends.
  GcRef<StaticTraits> counter = GcRef<StaticTraits>::Adopt(st);
  st->SetObjectTraits(it);
  // The static traits hold the object traits from here on, so the creation reference is dropped.
  it->Release();
  // Must match the size allocated for the ClassObject in the next step.
  st->SetInstanceSize(UInt32(sizeof(ClassObject)));
  ClassObject* counterClass = new (heap->Alloc(sizeof(ClassObject))) ClassObject(st);
  ScriptObject* prototype = counterClass->GetPrototype();
  ASSERT_NE(prototype, nullptr);

  const CountedValue bump(*prototype->FindDynamicValue(vm.Str("bump")));
  ASSERT_TRUE(bump.IsKind(ValueKind::ThunkFunction));
  // The downcast is valid only because the kind was checked to be ThunkFunction just before; other
  // function kinds have other object types.
  ThunkFunctionObject* f = static_cast<ThunkFunctionObject*>(GetScriptObject(bump)->AsFunctionObject());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetOwner(), counterClass);
  EXPECT_EQ(f->GetRecord(), &kCounterMethods[0]);
  EXPECT_EQ(Get(bump, "length").GetUInt(), 1u);

  CountedValue instance;
  counterClass->Construct(&instance, 0, nullptr, true);
  ASSERT_NE(GetScriptObject(instance), nullptr);
  CountedValue result;
  CountedValue arg = IntValue(5);
  vm->ExecuteValue(bump, instance, &result, 1, &arg, false);
  EXPECT_EQ(seen.This.GetObject(), instance.GetObject());
  EXPECT_EQ(result.GetInt(), 1);
  // Too many arguments for the record: its count check still applies.
  CountedValue two[2] = {IntValue(1), IntValue(2)};
  // The receiver is right this time, so the failure can only come from the argument count: bump
  // allows one and gets two.
  vm->ExecuteValue(bump, instance, &result, 2, two, false);
  EXPECT_EQ(vm.TakeError().second, 1063);

  GcRef<ScriptObject> plain = GcRef<ScriptObject>::Adopt(vm->MakeObject());
  CountedValue callArgs[1] = {ObjectValue(plain.Get())};
  // The receiver check also holds when the function is reached through call: a plain object is no
  // Counter, so the call is refused just as a direct one would be.
  EXPECT_FALSE(vm.CallMethod(bump, "call", &result, 1, callArgs));
  EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("TypeError"), 1034));
}

// apply and call

TEST_F(FunctionClassTest, ApplyPassesTheReceiverUnchangedAndTheArrayElements) {
  GcRef<ScriptObject> receiver = GcRef<ScriptObject>::Adopt(vm->MakeObject());
  CountedValue sparse = NewArray();
  SetAt(sparse, 0, IntValue(10));
  // Index 1 is left out on purpose. With length 3 the array must arrive as 10, undefined, 12: the
  // hole keeps its place and later elements do not move up.
  SetAt(sparse, 2, IntValue(12));
  SetLength(sparse, 3);
  CountedValue nullValue;
  nullValue.SetNull();
  const CountedValue recv = ObjectValue(receiver.Get());
  // A null or undefined array means no arguments and is not an error. A null receiver stays null,
  // unlike with call, which replaces it by the global object.
  const struct {
    const char* Name;
    std::vector<CountedValue> Args;
    bool ReceiverIsGiven;
    std::vector<SInt32> Passed;  // -1: undefined
  } cases[] = {
      {"no argument", {}, false, {}},
      {"receiver only", {recv}, true, {}},
      {"null array", {recv, nullValue}, true, {}},
      {"undefined array", {recv, CountedValue()}, true, {}},
      {"sparse array", {recv, sparse}, true, {10, -1, 12}},
      {"null receiver", {nullValue, sparse}, true, {10, -1, 12}},
  };
  const CountedValue f = ThunkValue(&kAnyCount);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // CallMethod takes a pointer to mutable values, and the rows are const, so it works on a copy.
    std::vector<CountedValue> args = c.Args;
    CountedValue result;
    ASSERT_TRUE(vm.CallMethod(f, "apply", &result, UInt32(args.size()), args.data()));
    // The kind is compared as well, so a receiver converted to another kind that still compares
    // equal would be noticed.
    if (c.ReceiverIsGiven)
      EXPECT_TRUE(Value::StrictEquals(seen.This, c.Args[0]) && seen.This.GetKind() == c.Args[0].GetKind());
    else
      EXPECT_TRUE(seen.This.IsUndefined());
    ASSERT_EQ(seen.Args.size(), c.Passed.size());
    for (size_t i = 0; i < c.Passed.size(); ++i) {
      if (c.Passed[i] < 0)
        EXPECT_TRUE(seen.Args[i].IsUndefined()) << i;
      else
        EXPECT_EQ(seen.Args[i].GetInt(), c.Passed[i]) << i;
    }
    EXPECT_EQ(result.GetInt(), SInt32(c.Passed.size()));
  }
}

TEST_F(FunctionClassTest, ApplyRefusesWhatIsNoArrayAndArraysTooLongToPass) {
  const CountedValue f = ThunkValue(&kAnyCount);
  CountedValue huge = NewArray();
  // The length is 2^32-1 but no element is stored, so the refusal has to come from checking the
  // length before any arguments are gathered.
  SetLength(huge, 4294967295.0);
  CountedValue overCap = NewArray();
  // The smallest length that must be refused. Together with the array at the cap further down, it
  // pins the limit from both sides.
  SetLength(overCap, double(kMaxApplyArgumentCount) + 1);
  GcRef<ScriptObject> plain = GcRef<ScriptObject>::Adopt(vm->MakeObject());
  const struct {
    const char* Name;
    CountedValue Array;
    std::pair<std::string, SInt32> Error;
  } cases[] = {
      {"a number", IntValue(5), {"TypeError", 1116}},
      {"a plain object", ObjectValue(plain.Get()), {"TypeError", 1116}},
      {"length 2^32-1", huge, {"RangeError", kError_OutOfRange}},
      {"one past the cap", overCap, {"RangeError", kError_OutOfRange}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    CountedValue args[2] = {CountedValue(), c.Array};
    CountedValue result = IntValue(-1);
    EXPECT_FALSE(vm.CallMethod(f, "apply", &result, 2, args));
    EXPECT_EQ(vm.TakeError(), c.Error);
    // Zero rather than a difference, because no call in this test is accepted before the loop
    // ends.
    EXPECT_EQ(seen.Calls, 0u);
    EXPECT_EQ(result.GetInt(), -1);
  }

  // The cap itself passes: every hole as undefined.
  CountedValue atCap = NewArray();
  SetLength(atCap, double(kMaxApplyArgumentCount));
  // Only the last position is filled. Seeing 9 at the back and undefined at the front shows that
  // the whole range was passed and nothing was cut off.
  SetAt(atCap, kMaxApplyArgumentCount - 1, IntValue(9));
  CountedValue args[2] = {CountedValue(), atCap};
  CountedValue result;
  ASSERT_TRUE(vm.CallMethod(f, "apply", &result, 2, args));
  ASSERT_EQ(seen.Args.size(), size_t(kMaxApplyArgumentCount));
  EXPECT_TRUE(seen.Args[0].IsUndefined());
  EXPECT_EQ(seen.Args.back().GetInt(), 9);
}

TEST_F(FunctionClassTest, CallWithoutReceiverUsesTheGlobalObjectOfTheRunningCode) {
  const CountedValue f = ThunkValue(&kAnyCount);
  CountedValue result;
  // No code runs: no global object.
  ASSERT_TRUE(vm.CallMethod(f, "call", &result));
  // Without a frame there is no scope to take a global object from, so the receiver becomes null
  // and the call still goes through.
  EXPECT_TRUE(seen.This.IsNull());

  GcRef<ScriptObject> global = GcRef<ScriptObject>::Adopt(vm->MakeObject());
  ValueArray outer(vm->GetHeap());
  // The first entry of the outer scope is what call takes as the global object.
  ASSERT_TRUE(outer.PushBack(ObjectValue(global.Get())));
  GcRef<ScriptObject> receiver = GcRef<ScriptObject>::Adopt(vm->MakeObject());
  CountedValue nullValue;
  nullValue.SetNull();
  // call replaces an absent, undefined or null receiver by the global object, and passes a real
  // object through. In "null and 1" the null is still consumed as the receiver, so only 1 is
  // passed on.
  const struct {
    const char* Name;
    std::vector<CountedValue> Args;
    ScriptObject* This;
    std::vector<SInt32> Passed;
  } cases[] = {
      {"no argument", {}, global.Get(), {}},
      {"undefined", {CountedValue()}, global.Get(), {}},
      {"null and 1", {nullValue, IntValue(1)}, global.Get(), {1}},
      {"an object and two", {ObjectValue(receiver.Get()), IntValue(1), IntValue(2)}, receiver.Get(), {1, 2}},
  };
  // Declared after outer, so the frame is popped before the array it points to is destroyed.
  FakeFrame frame(vm.Get(), &outer);
  ASSERT_TRUE(frame.IsValid());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<CountedValue> args = c.Args;
    ASSERT_TRUE(vm.CallMethod(f, "call", &result, UInt32(args.size()), args.data()));
    EXPECT_EQ(seen.This.GetObject(), c.This);
    ASSERT_EQ(seen.Args.size(), c.Passed.size());
    for (size_t i = 0; i < c.Passed.size(); ++i) EXPECT_EQ(seen.Args[i].GetInt(), c.Passed[i]);
  }
}

// The Function class object and plain function objects

TEST_F(FunctionClassTest, FunctionClassMakesEmptyFunctionsAndRefusesBodies) {
  ClassObject* function = Function();
  CountedValue classValue;
  classValue.AssignClass(function);
  CountedValue body = vm.StringValue("return 1");
  // Calling the class and constructing from it must behave alike, so each check runs for both.
  for (const bool construct : {false, true}) {
    SCOPED_TRACE(construct ? "new Function" : "Function()");
    CountedValue made;
    if (construct)
      function->Construct(&made, 0, nullptr, false);
    else
      vm->ExecuteValue(classValue, Value::GetUndefinedConst(), &made, 0, nullptr, false);
    ASSERT_TRUE(made.IsKind(ValueKind::Function));
    ASSERT_NE(made.GetObject(), nullptr);
    // Starts at 3 so that undefined can only be there because the call wrote it.
    CountedValue result = IntValue(3);
    vm->ExecuteValue(made, Value::GetUndefinedConst(), &result, 0, nullptr, false);
    EXPECT_TRUE(result.IsUndefined());
    EXPECT_FALSE(vm->IsExceptionPending());
    EXPECT_EQ(Get(made, "length").GetUInt(), 0u);
    EXPECT_EQ(vm.ToText(made), "function Function() {}");

    // The single string argument is a function body, which is refused with EvalError 1066. The 3
    // must survive, since a refused call writes no result.
    CountedValue refused = IntValue(3);
    if (construct)
      function->Construct(&refused, 1, &body, false);
    else
      vm->ExecuteValue(classValue, Value::GetUndefinedConst(), &refused, 1, &body, false);
    EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("EvalError"), 1066));
    EXPECT_EQ(refused.GetInt(), 3);
  }
}

TEST_F(FunctionClassTest, FunctionObjectHasItsOwnPrototypeAndConstructsPlainObjects) {
  CountedValue f;
  Function()->Construct(&f, 0, nullptr, false);
  FunctionObject* object = static_cast<FunctionObject*>(GetScriptObject(f)->AsFunctionObject());
  ASSERT_NE(object, nullptr);
  const CountedValue prototype = Get(f, "prototype");
  ASSERT_TRUE(prototype.IsKind(ValueKind::Object));
  // The property read by script and the native getter must give the same object.
  EXPECT_EQ(prototype.GetObject(), object->GetPrototype());

  GcRef<ScriptObject> replacement = GcRef<ScriptObject>::Adopt(vm->MakeObject());
  ASSERT_TRUE(vm->SetPropertyOfValue(f, vm.Public("prototype"), ObjectValue(replacement.Get())));
  // Assigning the property has to reach the native side as well, not merely add a dynamic property
  // that hides it.
  EXPECT_EQ(object->GetPrototype(), replacement.Get());

  CountedValue constructed;
  object->Construct(&constructed, 0, nullptr, false);
  ASSERT_TRUE(constructed.IsKind(ValueKind::Object));
  ScriptObject* made = GetScriptObject(constructed);
  ASSERT_NE(made, nullptr);
  // Constructing from a function makes an instance with Object's traits, not with those of
  // Function.
  EXPECT_EQ(made->GetTraits(), vm->GetCoreInstanceTraits(kCore_Object));
}

TEST_F(FunctionClassTest, FunctionPrototypeIsAFunctionWithTheFourMembers) {
  ScriptObject* prototype = Function()->GetPrototype();
  ASSERT_NE(prototype, nullptr);
  // The prototype of Function is itself a function object, unlike the plain object that a made
  // function has as its prototype.
  EXPECT_NE(prototype->AsFunctionObject(), nullptr);
  for (const char* name : {"toString", "toLocaleString", "apply", "call"}) {
    SCOPED_TRACE(name);
    const Value* v = prototype->FindDynamicValue(vm.Str(name));
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->IsKind(ValueKind::Thunk));
  }
  const Value* constructor = prototype->FindDynamicValue(vm.Str("constructor"));
  ASSERT_NE(constructor, nullptr);
  EXPECT_EQ(constructor->GetObject(), Function());
  // Enumeration from the start ends at once, so the members found above, constructor included, do
  // not show up when the prototype is enumerated.
  EXPECT_EQ(prototype->NextDynamicIndex(0), 0u);
}

TEST_F(FunctionClassTest, CoercionToFunctionKeepsFunctionsOnly) {
  FunctionClassTraits* traits = Function()->GetFunctionTraits();
  CountedValue made;
  Function()->Construct(&made, 0, nullptr, false);
  CountedValue closure;
  closure.InitThunkClosure(&kAnyCount, vm->GetGlobalObject());
  GcRef<ScriptObject> plain = GcRef<ScriptObject>::Adopt(vm->MakeObject());
  // What is accepted must come out unchanged, kind included. A function held in a Value of kind
  // Object is the telling row: it is accepted for what the object is, and its kind stays Object.
  const struct {
    const char* Name;
    CountedValue In;
    bool Accepted;
  } cases[] = {
      {"native method", ThunkValue(&kAnyCount), true},
      {"closure", closure, true},
      {"function object", made, true},
      {"function object as an Object", ObjectValue(GetScriptObject(made)), true},
      {"bound native function", ThunkFunction(&kAnyCount), true},
      {"plain object", ObjectValue(plain.Get()), false},
      {"number", IntValue(1), false},
      {"string", vm.StringValue("f"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    CountedValue out;
    ASSERT_EQ(traits->Coerce(c.In, &out), c.Accepted);
    if (c.Accepted) {
      EXPECT_TRUE(Value::StrictEquals(out, c.In) && out.GetKind() == c.In.GetKind());
    }
  }
  CountedValue out;
  // undefined is accepted but is the one input here that changes: it becomes null.
  ASSERT_TRUE(traits->Coerce(CountedValue(), &out));
  EXPECT_TRUE(out.IsNull());
}

// Collection

TEST_F(FunctionClassTest, FunctionObjectsInCyclesAreCollected) {
  CountedValue f;
  Function()->Construct(&f, 0, nullptr, false);
  FunctionObject* object = static_cast<FunctionObject*>(GetScriptObject(f)->AsFunctionObject());
  // f.prototype.constructor = f
  ASSERT_TRUE(object->GetPrototype()->AddDynamicPropertyByString(vm.Str("constructor"), f, 0));

  // A class whose prototype holds a bound native function owned by it.
  Heap* heap = vm->GetHeap();
  StaticTraits* st = new (heap) StaticTraits(vm.Get(), &kCounterClass);
  ObjectTraits* it = new (heap) ObjectTraits(vm.Get(), &kCounterClass);
  ASSERT_TRUE(st && it);
  st->SetObjectTraits(it);
  it->Release();
  st->SetInstanceSize(UInt32(sizeof(ClassObject)));
  // The second cycle: the class holds its prototype, the prototype holds bump as a bound native
  // function, and that function holds the class as its owner.
  ClassObject* counterClass = new (heap->Alloc(sizeof(ClassObject))) ClassObject(st);
  ASSERT_NE(counterClass->GetPrototype(), nullptr);
  CountedValue classValue;
  classValue.AssignClass(counterClass);

  // The weak copies are made while the strong values still exist. They let the test ask afterwards
  // whether the objects are gone without keeping them alive.
  CountedValue weakFunction(f);
  CountedValue weakClass(classValue);
  ASSERT_TRUE(weakFunction.MakeWeak());
  ASSERT_TRUE(weakClass.MakeWeak());
  // Every reference the test itself holds has to go first, that to the static traits included; one
  // left over would keep its cycle reachable.
  f.SetUndefined();
  classValue.SetUndefined();
  st->Release();
  // Reference counts inside a cycle never drop to zero by themselves, so only this explicit
  // collection can free the objects.
  vm->GetCollector()->Collect(nullptr, CycleCollector::kCollectCounted);
  EXPECT_FALSE(weakFunction.IsWeakTargetAlive());
  EXPECT_FALSE(weakClass.IsWeakTargetAlive());
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
