// The call and construction operations called directly on the operand
// stack: arguments taken in one move (the heap beyond eight), results
// where the receiver was, the this of each form, the errors of each
// operation, and ABC callees whose frames are pushed for the loop or run
// at once. A small block gives the multinames and classes Thing (name(),
// echo(a, b)), Kid extends Thing, MyError extends Error and MyList
// extends Array.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as3/lib/toplevel/ErrorClasses.h"
#include "as3/vm/ScriptObject.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/abc/ScriptClasses.h"
#include "as3/vm/exec/StackArguments.h"
#include "tests/as3/lib/LibraryTestSupport.h"
#include "tests/as3/vm/AbcAssembler.h"
#include "tests/as3/vm/exec/OperandProbe.h"
#include "tests/as3/vm/ParsedAbc.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::AbcAssembler;
using Test::AsmClass;
using Test::AsmCode;
using Test::AsmMethod;
using Test::AsmTrait;
using Test::Error;
using Test::IntValue;
using Test::kNoError;

// Each value is the instruction byte itself, as AsmCode writes it into a method body, so an entry
// must match the instruction set the VM runs. A wrong byte gives a block that fails to load or
// does something else, not a compile error.
enum : uint8_t {
  kPushString = 0x2C, kCallProperty = 0x46, kReturnVoid = 0x47, kReturnValue = 0x48, kConstructSuper = 0x49,
  kConstructProp = 0x4A, kNewArray = 0x56, kNewClass = 0x58, kFindPropStrict = 0x5D, kGetLex = 0x60,
  kGetProperty = 0x66, kInitProperty = 0x68, kPushScope = 0x30,
  kGetLocal0 = 0xD0, kGetLocal1 = 0xD1, kGetLocal2 = 0xD2, kSetLocal1 = 0xD5, kNewFunction = 0x40, kCall = 0x41,
  kPushByte = 0x24, kAdd = 0xA0,
};

// A native function that answers the this it was called with.
void ThisThunk(const NativeMethodRecord*, VirtualMachine*, Value* thisValue, Value* result, UInt32, Value*) {
  // Handing this back as the result lets a test compare it by identity with the receiver it
  // pushed, which shows what this a call form supplies.
  result->Assign(*thisValue);
}
// The open argument count matters: callproperty reaches this record with no argument and call
// reaches it with one, and neither may fail on the count before the thunk runs.
const NativeMethodRecord kThisMethod = {ThisThunk, nullptr, "self", nullptr,
                                        PackMethod(0, kMember_Method, 0, kMethod_AnyCount)};

// A native function that raises TypeError 1006.
void ThrowThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) {
  vm->ThrowTypeError(kError_CallOfNonFunction);
}
// Used as the callback given to map, so that the error comes from inside a native callee and not
// from the call operation's own checks.
const NativeMethodRecord kThrowMethod = {ThrowThunk, nullptr, "raise", nullptr,
                                         PackMethod(0, kMember_Method, 0, kMethod_AnyCount)};

// Fixture for all the tests here. SetUp assembles one block, loads it and runs its script, so that
// its four classes exist. A test then pushes operands through the inherited probe, calls one
// operation on the VM directly, and checks the error, the depth and the frame count. Since no
// interpreter loop is running, a test that calls an operation which pushes an ABC frame has to run
// that frame itself with RunPushed.
class CallOperationsTest : public ::testing::Test, protected AS3::Test::OperandProbe {
 protected:
  void SetUp() override {
    Begin(vm.Get());
    AbcAssembler a;
    // These indices point into the constant pool of this one block, so they mean something only
    // together with mFile. They have to be taken before Build writes the pool out.
    mMissing = a.QName("", "missing");
    mName = a.QName("", "name");
    mEcho = a.QName("", "echo");
    mCharAt = a.QName("", "charAt");
    mPush = a.QName("", "push");
    mSelf = a.QName("", "self");
    mP = a.QName("", "p");
    mThing = a.QName("", "Thing");
    mMyError = a.QName("", "MyError");
    mMyList = a.QName("", "MyList");
    const uint32_t kid = a.QName("", "Kid");
    // The method index is reserved first, but its body is added last, once the classes that its
    // code creates have been described.
    const uint32_t script = a.Method(AsmMethod());                          // the script
    const uint32_t classInit = a.Method(AsmMethod());                       // the classes' initializer
    // The numbers after the method are the operand stack limit, the register count and the scope
    // depths at entry and at most. Registers include this, so a method with two parameters, such
    // as echo below, needs 3.
    a.Body({classInit, 1, 1, 0, 1, AsmCode().Op(kReturnVoid).Bytes(), {}, {}});
    const uint32_t init0 = a.Method(AsmMethod());                           // super()
    a.Body({init0, 1, 1, 0, 1, AsmCode().Op(kGetLocal0).Op(kConstructSuper, 0).Op(kReturnVoid).Bytes(), {}, {}});
    // A parameter type of 0 is the ABC form of the untyped *, so the argument arrives unconverted.
    AsmMethod oneParam;
    oneParam.Params = {0};
    const uint32_t init1 = a.Method(oneParam);                              // super(message)
    a.Body({init1, 2, 2, 0, 1,
            AsmCode().Op(kGetLocal0).Op(kGetLocal1).Op(kConstructSuper, 1).Op(kReturnVoid).Bytes(), {}, {}});
    const uint32_t tag = a.QName("", "tag");
    const uint32_t thingInit = a.Method(AsmMethod());                       // super(); tag = "made"
    // This is the sole place that sets tag. A Kid whose tag reads "made" therefore proves that
    // Thing's initializer ran on it.
    a.Body({thingInit, 2, 1, 0, 1,
            AsmCode().Op(kGetLocal0).Op(kConstructSuper, 0).Op(kGetLocal0).Op(kPushString, a.String("made"))
                .Op(kInitProperty, tag).Op(kReturnVoid).Bytes(),
            {}, {}});
    const uint32_t name = a.Method(AsmMethod());                            // "thing"
    a.Body({name, 1, 1, 0, 1, AsmCode().Op(kPushString, a.String("thing")).Op(kReturnValue).Bytes(), {}, {}});
    AsmMethod twoParams;
    twoParams.Params = {0, 0};
    // Returning the second parameter and not the first makes swapped or shifted arguments visible:
    // echo("a", "b") must give "b".
    const uint32_t echo = a.Method(twoParams);                              // b
    mEchoMethod = echo;
    a.Body({echo, 1, 3, 0, 1, AsmCode().Op(kGetLocal2).Op(kReturnValue).Bytes(), {}, {}});

    AsmClass thing;
    thing.Name = mThing;
    thing.Super = a.QName("", "Object");
    thing.InstanceInit = thingInit;
    thing.ClassInit = classInit;
    thing.InstanceTraits = {AsmTrait::Slot(tag, 0, 1), AsmTrait::Method(mName, name), AsmTrait::Method(mEcho, echo)};
    // The order of the Class calls fixes the class indices: Thing 0, Kid 1, MyError 2, MyList 3.
    // The script's kNewClass operands and the bases and names tables below follow the same order,
    // so a new class has to be added in all of these places.
    a.Class(thing);
    AsmClass kidClass = {kid, mThing, 0x01, {}, init0, {}, classInit, {}};
    a.Class(kidClass);
    AsmClass myError = {mMyError, a.QName("", "Error"), 0x00, {}, init1, {}, classInit, {}};
    a.Class(myError);
    AsmClass myList = {mMyList, a.QName("", "Array"), 0x00, {}, init0, {}, classInit, {}};
    a.Class(myList);
    // Byte code run by the interpreter: "under", new Thing().echo("a", "b")
    // in an Array; new MyError("boom").message.
    AsmCode calls;
    // "under" stays at the bottom while the object is built and called above it. At its fullest
    // the stack holds "under", the Thing, "a" and "b", hence the limit of 4 below. After the call
    // it holds "under" and "b", which kNewArray collects.
    calls.Op(kPushString, a.String("under")).Op(kFindPropStrict, mThing).Op(kConstructProp, mThing, 0);
    calls.Op(kPushString, a.String("a")).Op(kPushString, a.String("b")).Op(kCallProperty, mEcho, 2);
    calls.Op(kNewArray, 2).Op(kReturnValue);
    mCallsBody = a.Function(calls, 4, 1);
    AsmCode message;
    // The constructor argument passes through MyError's own initializer to Error's, so reading
    // message back checks the whole chain under the interpreter.
    message.Op(kFindPropStrict, mMyError).Op(kPushString, a.String("boom")).Op(kConstructProp, mMyError, 1);
    message.Op(kGetProperty, a.QName("", "message")).Op(kReturnValue);
    mMessageBody = a.Function(message, 3, 1);
    // [f, f(2, 5)] after two more calls of f, and [f, 7] without calls, for
    // f = function(a:int, b:int) { return a + b; }.
    const uint32_t intName = a.QName("", "int");
    // Typed parameters, unlike those of echo, give a call conversions to consider, which is what
    // the tests of repeated calls depend on.
    AsmMethod intParams;
    intParams.Params = {intName, intName};
    const uint32_t sum = a.Method(intParams);
    a.Body({sum, 2, 3, 0, 1, AsmCode().Op(kGetLocal1).Op(kGetLocal2).Op(kAdd).Op(kReturnValue).Bytes(), {}, {}});
    AsmCode callsOfSum;
    // The first copy of f stays at the bottom to become element 0 of the result. Register 1 keeps
    // another for the calls.
    callsOfSum.Op(kNewFunction, sum).Op(kSetLocal1).Op(kGetLocal1);
    for (int i = 0; i < 3; ++i) {
      // Each pass calls f(2, 5) with the script's global as this and adds to a running total: 7,
      // then 14, then 21. In the later passes the stack holds f, the total, f, this, 2 and 5,
      // which is the limit of 6 given below.
      callsOfSum.Op(kGetLocal1).Op(kGetLocal0).Op(kPushByte, 2).Op(kPushByte, 5).Op(kCall, 2);
      if (i > 0) callsOfSum.Op(kAdd);
    }
    callsOfSum.Op(kNewArray, 2).Op(kReturnValue);
    mCallsOfSumBody = a.Function(callsOfSum, 6, 2);
    // The baseline for the reference count tests: the same function in the same kind of
    // two-element array, but never called.
    mSumOnlyBody = a.Function(AsmCode().Op(kNewFunction, sum).Op(kPushByte, 7).Op(kNewArray, 2).Op(kReturnValue), 2, 1);
    // [f, [3, 1, 2].sort(f)]: the library calls f per comparison.
    AsmCode sortBySum;
    // f returns a + b, which is positive for these elements, so it is no real ordering. The block
    // exists to have the library call f, and the order of the sorted array means nothing.
    sortBySum.Op(kNewFunction, sum).Op(kSetLocal1).Op(kGetLocal1);
    sortBySum.Op(kPushByte, 3).Op(kPushByte, 1).Op(kPushByte, 2).Op(kNewArray, 3);
    sortBySum.Op(kGetLocal1).Op(kCallProperty, a.QName("", "sort"), 1).Op(kNewArray, 2).Op(kReturnValue);
    mSortBySumBody = a.Function(sortBySum, 6, 2);
    // The script makes the four classes (each base by name, then the class
    // into its slot).
    AsmCode classes;
    // The global goes onto the scope stack first, because kGetLex looks up each base by name
    // through the scopes.
    classes.Op(kGetLocal0).Op(kPushScope);
    // bases[i] is the superclass of names[i]. Thing must come before Kid, since the second pass
    // reads the Thing that the first pass stored.
    const uint32_t bases[] = {a.QName("", "Object"), mThing, a.QName("", "Error"), a.QName("", "Array")};
    const uint32_t names[] = {mThing, kid, mMyError, mMyList};
    for (uint32_t i = 0; i < 4; ++i)
      classes.Op(kGetLocal0).Op(kGetLex, bases[i]).Op(kNewClass, i).Op(kInitProperty, names[i]);
    classes.Op(kReturnVoid);
    a.Body({script, 3, 1, 0, 2, classes.Bytes(), {}, {}});
    a.Script(script);
    // The bytes are kept in a member, so they outlast both the parsed and the loaded file, which
    // TearDown releases.
    mBlock = a.Build();
    mAbc = AS3::Test::ParseAbc(mBlock);
    ASSERT_TRUE(mAbc);
    mFile = vm->LoadAbcFile(mAbc, vm->GetDefaultDomain(), false);
    ASSERT_TRUE(mFile) << vm.TakeError().first;
    ScriptGlobalObject* global = static_cast<ScriptGlobalObject*>(mFile->GetScriptGlobal(0));
    // Loading does not run the script. It has to be started and executed here, and its error
    // taken, or a failure in the block would show up later as an unrelated error in some test.
    ASSERT_TRUE(global->InitScript());
    vm->ExecuteCode(1);
    ASSERT_EQ(vm.TakeError(), kNoError);
  }

  // Runs even when SetUp stopped at a failed assertion, hence the null checks on the files.
  // Operands, scopes and frames go first because they can still refer to things of the block, then
  // the loaded file, then the parsed one it was made from. The last check makes every test answer
  // for its errors: one that raises an error and does not take it fails here.
  void TearDown() override {
    mOuterScope.Destroy();
    Drain();
    while (vm->GetFrameCount() > 0) vm->PopTopFrame();
    if (mFile) mFile->Release();
    if (mAbc) mAbc->Release();
    EXPECT_EQ(vm.TakeError(), kNoError);
  }

  // The first value ends up deepest, so a receiver is pushed before this call and the arguments
  // follow in call order.
  void PushAll(const std::vector<CountedValue>& values) {
    for (const CountedValue& v : values) Push(v);
  }
  // Runs the frames the operation pushed (the loop's part of a call).
  void RunPushed(UInt32 framesBefore) {
    // The count must be read before the operation is called. Read afterwards, it would include the
    // new frame, which would then not be run.
    vm->RunFramesAbove(framesBefore);
  }
  std::string Text(const Value& v) { return vm.ToText(v); }

  // Runs body of the block as a function of its script: the result, or
  // Undefined with the error in *error.
  CountedValue RunBody(uint32_t body, Error* error) {
    // The global serves as this and as the only outer scope. The bodies need the scope for
    // kFindPropStrict, which finds Thing and MyError through it.
    ScriptObject* global = mFile->GetScriptGlobal(0);
    CountedValue self;
    self.AssignObject(global);
    // Emptied first because the array is a member that outlives the call; otherwise a second
    // RunBody in the same test would run with two scopes.
    mOuterScope.Resize(0);
    mOuterScope.PushBack(self);
    const UInt32 frames = vm->GetFrameCount();
    vm->PushCallFrame(Value::GetUndefinedConst(), mFile, body, self, 0, nullptr, false, &mOuterScope,
                      global->GetTraits());
    CountedValue result;
    vm->RunTopFrameForResult(&result);
    // Holds after an error too: a body that throws must have its frame unwound as well.
    EXPECT_EQ(vm->GetFrameCount(), frames);
    *error = vm.TakeError();
    return result;
  }

  // The class object of a class of the block, made (and initialised) on
  // first use.
  ClassObject* BlockClass(const char* name) {
    // The lookup goes through the file's own class domain, and a name that resolves to something
    // other than an ABC class ends in a failed expectation and null.
    StaticTraits* traits = AsStaticTraits(vm->FindClassTraits(vm.Public(name), mFile->GetClassDomain()));
    AbcClassTraits* abc = AbcClassTraits::From(traits);
    EXPECT_TRUE(abc) << name;
    if (!abc) return nullptr;
    const UInt32 frames = vm->GetFrameCount();
    AbcClassObject* made = AbcClassObject::Create(abc);
    if (!made) return nullptr;
    // Gives back the reference that Create returned, so the caller gets a borrowed pointer and
    // must not release it. It stays usable only while something else keeps the class object.
    made->Release();
    RunPushed(frames);
    EXPECT_EQ(vm.TakeError(), kNoError);
    return made;
  }
  // new name() of a block class, its constructor run.
  CountedValue NewOf(const char* name, std::vector<CountedValue> args = {}) {
    // Stays undefined when the class cannot be had. Errors of the constructor are not taken here;
    // the caller checks them with TakeError.
    CountedValue made;
    ClassObject* cls = BlockClass(name);
    if (!cls) return made;
    const UInt32 frames = vm->GetFrameCount();
    cls->Construct(&made, UInt32(args.size()), args.empty() ? nullptr : args.data(), false);
    // Construct only pushes the frame of an ABC initializer. Until it has run, the object lacks
    // what its constructor sets, such as Thing's tag.
    RunPushed(frames);
    return made;
  }
  InstanceTraits* InstanceTraitsOf(const char* name) {
    ClassObject* cls = BlockClass(name);
    return cls ? cls->GetInstanceTraits() : nullptr;
  }
  // The method-table index of a public method of traits.
  UInt32 EntryOf(TypeTraits* traits, const char* name) {
    SInt32 index = -1;
    // FindSlot also reports a slot index, which is not what the call operations take. They want
    // the method table position, and that is the slot's offset.
    SlotEntry* slot = traits->FindSlot(vm.Public(name), &index, nullptr);
    EXPECT_TRUE(slot && slot->GetBinding() == kBinding_Method) << name;
    return slot ? slot->GetOffset() : 0;
  }
  // The method-table index of the native entry named name of traits.
  UInt32 NativeEntryOf(TypeTraits* traits, const char* name) {
    // Scans the table and compares the names in the native records. Entries that are not thunks,
    // such as ABC methods, are passed over, and the first match wins.
    MethodTable* table = traits->GetMethodTable();
    for (UInt32 i = 0; table && i < table->GetCount(); ++i) {
      const Value& entry = table->GetEntry(i);
      if (entry.IsKind(ValueKind::Thunk) && std::string(entry.GetThunk()->Name) == name) return i;
    }
    ADD_FAILURE() << name;
    return 0;
  }
  // A dynamic object with p = v.
  CountedValue WithP(const Value& v) {
    CountedValue o = vm.NewObject();
    // The key has to be the same name as the mP multiname, through which the operations look it
    // up.
    EXPECT_TRUE(GetScriptObject(o)->AddDynamicPropertyByString(vm.Str("p"), v, 0));
    return o;
  }
  // A QName object stands for a receiver that takes no dynamic properties. The expectation guards
  // that assumption, because a missing property raises a different error on a dynamic object.
  CountedValue SealedObject() {
    CountedValue o = vm.Construct(vm.Class("QName"), {vm.StringValue("a")});
    EXPECT_FALSE(GetScriptObject(o)->GetTraits()->IsDynamic());
    return o;
  }
  CountedValue SelfFunction() {
    CountedValue f;
    f.InitThunk(&kThisMethod);
    return f;
  }

  // Declared first so that it is destroyed last. The members below that hold VM values, such as
  // mOuterScope, need it alive while they are torn down.
  AS3::Test::LibraryTestVm vm;
  std::vector<uint8_t> mBlock;
  AbcFile* mAbc = nullptr;
  LoadedAbcFile* mFile = nullptr;
  uint32_t mMissing = 0, mName = 0, mEcho = 0, mCharAt = 0, mPush = 0, mSelf = 0, mP = 0;
  uint32_t mThing = 0, mMyError = 0, mMyList = 0;
  uint32_t mEchoMethod = 0, mCallsBody = 0, mMessageBody = 0, mCallsOfSumBody = 0, mSumOnlyBody = 0,
           mSortBySumBody = 0;
  ValueArray mOuterScope;
};

// StackArguments

TEST_F(CallOperationsTest, ArgumentsLeaveTheStackInOrderInsideAndBeyondTheFixedArray) {
  // The counts sit around the limit of the fixed array: none, one, exactly full at 8, the first
  // that needs the heap at 9, and well beyond it.
  for (UInt32 argc : {0u, 1u, 8u, 9u, 20u}) {
    SCOPED_TRACE(argc);
    // A marker under the arguments. It shows that exactly argc values are taken, neither one more
    // nor one fewer.
    CountedValue below = vm.StringValue("below");
    Push(below);
    for (UInt32 i = 0; i < argc; ++i) Push(vm.StringValue(std::to_string(i).c_str()));
    {
      StackArguments args(vm.Get(), argc);
      ASSERT_TRUE(args.IsValid());
      EXPECT_EQ(args.GetCount(), argc);
      // Checked while args is still alive: the values leave the operand stack on construction, not
      // when the holder goes.
      EXPECT_EQ(Depth(), 1);
      for (UInt32 i = 0; i < argc; ++i) EXPECT_EQ(Text(args[i]), std::to_string(i));
    }
    EXPECT_EQ(Text(Pop()), "below");
  }
}

TEST_F(CallOperationsTest, ArgumentsWithoutMemoryAreReleasedAndRaiseMemoryError) {
  CountedValue object = vm.NewObject();
  // The count before any push. Coming back to it later proves that all nine pushed references were
  // given up, although no array could be allocated for them.
  const UInt32 count = GetScriptObject(object)->GetRefCount();
  for (int i = 0; i < 9; ++i) Push(object);
  // Nine arguments exceed the fixed array, so the constructor has to allocate, and that allocation
  // is the one made to fail. With eight there would be nothing to fail.
  vm->GetHeap()->SetFailAfter(1);
  {
    StackArguments args(vm.Get(), 9);
    // Turns the failure off again before anything else needs memory, so that just the one
    // allocation is affected.
    vm->GetHeap()->SetFailAfter(0);
    EXPECT_FALSE(args.IsValid());
    EXPECT_EQ(Depth(), 0);
    EXPECT_EQ(GetScriptObject(object)->GetRefCount(), count);
  }
  EXPECT_EQ(vm.TakeError(), Error("MemoryError", 1000));
}

// Calls of properties

TEST_F(CallOperationsTest, MissingPropertiesRaiseByFormAndReceiver) {
  // One missing name gives different errors depending on the operation and the receiver. On a
  // String, callproperty raises TypeError 1006 but callpropvoid raises ReferenceError 1069; on a
  // dynamic object both raise 1006.
  struct Case {
    const char* what;
    CountedValue receiver;
    void (VirtualMachine::*op)(LoadedAbcFile*, UInt32, UInt32);
    Error error;
  };
  const Error typeError("TypeError", 1006), referenceError("ReferenceError", 1069);
  Case cases[] = {
      {"callproperty on a String", vm.StringValue("s"), &VirtualMachine::OpCallProperty, typeError},
      {"callpropvoid on a String", vm.StringValue("s"), &VirtualMachine::OpCallPropVoid, referenceError},
      {"callproplex on an int", IntValue(3), &VirtualMachine::OpCallPropLex, referenceError},
      {"callproperty on an int", IntValue(3), &VirtualMachine::OpCallProperty, typeError},
      {"callproperty on a dynamic object", vm.NewObject(), &VirtualMachine::OpCallProperty, typeError},
      {"callpropvoid on a dynamic object", vm.NewObject(), &VirtualMachine::OpCallPropVoid, typeError},
      {"callproperty on a sealed object", SealedObject(), &VirtualMachine::OpCallProperty, referenceError},
      {"callproperty on null", CountedValue(Value::GetNullConst()), &VirtualMachine::OpCallProperty,
       Error("TypeError", 1009)},
      {"callproplex on undefined", CountedValue(), &VirtualMachine::OpCallPropLex, Error("TypeError", 1010)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Push(c.receiver);
    // An argument is passed even though no call takes place, so the depth of 0 afterwards shows
    // that a failed lookup removes the arguments as well as the receiver.
    Push(IntValue(1));
    (vm.Get()->*c.op)(mFile, mMissing, 1);
    EXPECT_EQ(vm.TakeError(), c.error);
    EXPECT_EQ(Depth(), 0);
  }
}

TEST_F(CallOperationsTest, PropertyHoldingNoFunctionRaisesTypeError) {
  // The property exists here, so the lookup succeeds and the failure is in the call: 1006 for both
  // values, and not the 1009 that a null receiver would give.
  for (const Value* held : {&Value::GetUndefinedConst(), &Value::GetNullConst()}) {
    Push(WithP(*held));
    vm->OpCallProperty(mFile, mP, 0);
    EXPECT_EQ(vm.TakeError(), Error("TypeError", 1006));
    EXPECT_EQ(Depth(), 0);
  }
}

TEST_F(CallOperationsTest, CallPropertyPushesTheResultWhereTheReceiverWas) {
  // The marker has to survive. Receiver and argument are replaced by a single result, so three
  // values become two.
  Push(vm.StringValue("under"));
  Push(vm.StringValue("abc"));
  Push(IntValue(1));
  vm->OpCallProperty(mFile, mCharAt, 1);
  ASSERT_EQ(vm.TakeError(), kNoError);
  ASSERT_EQ(Depth(), 2);
  EXPECT_EQ(Text(Pop()), "b");
  EXPECT_EQ(Text(Pop()), "under");
}

TEST_F(CallOperationsTest, CallPropVoidLeavesNothing) {
  CountedValue array = vm.NewArray();
  Push(array);
  Push(IntValue(4));
  // push returns the new length, 1, which this form has to drop. The array's contents show that
  // the call did happen.
  vm->OpCallPropVoid(mFile, mPush, 1);
  ASSERT_EQ(vm.TakeError(), kNoError);
  EXPECT_EQ(Depth(), 0);
  EXPECT_EQ(vm.ElementTexts(array), "4");
}

TEST_F(CallOperationsTest, TenArgumentsReachANativeCalleeInOrder) {
  CountedValue array = vm.NewArray();
  Push(array);
  // Ten is more than the fixed array holds, so these arguments take the heap path all the way to a
  // native callee. The result, 10, is the new length.
  for (int i = 0; i < 10; ++i) Push(IntValue(i));
  vm->OpCallProperty(mFile, mPush, 10);
  ASSERT_EQ(vm.TakeError(), kNoError);
  EXPECT_EQ(Text(Pop()), "10");
  EXPECT_EQ(vm.ElementTexts(array), "0,1,2,3,4,5,6,7,8,9");
}

TEST_F(CallOperationsTest, CallPropLexRunsWithThisUndefinedAndTheOthersWithTheReceiver) {
  struct Case {
    const char* what;
    void (VirtualMachine::*op)(LoadedAbcFile*, UInt32, UInt32);
    bool receiverIsThis;
  };
  const Case cases[] = {{"callproperty", &VirtualMachine::OpCallProperty, true},
                        {"callproplex", &VirtualMachine::OpCallPropLex, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountedValue receiver = vm.NewObject();
    // The function is stored on the receiver itself, so both forms find the same callee and differ
    // only in the this they pass.
    ASSERT_TRUE(GetScriptObject(receiver)->AddDynamicPropertyByString(vm.Str("self"), SelfFunction(), 0));
    Push(receiver);
    (vm.Get()->*c.op)(mFile, mSelf, 0);
    ASSERT_EQ(vm.TakeError(), kNoError);
    const CountedValue self = Pop();
    if (c.receiverIsThis)
      EXPECT_TRUE(Value::StrictEquals(self, receiver));
    else
      EXPECT_TRUE(self.IsUndefined());
  }
}

// call

TEST_F(CallOperationsTest, CallChecksTheReceiverBeforeTheCallee) {
  // In the first case both operands are wrong. Error 1009 and not 1006 shows that the receiver is
  // examined first.
  struct Case {
    const char* what;
    CountedValue receiver;
    CountedValue callee;
    Error error;
  };
  Case cases[] = {
      {"null receiver, callee no function", CountedValue(Value::GetNullConst()), IntValue(5), Error("TypeError", 1009)},
      {"undefined receiver", CountedValue(), SelfFunction(), Error("TypeError", 1010)},
      {"callee no function", vm.NewObject(), IntValue(5), Error("TypeError", 1006)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // call expects the callee deepest, then the receiver, then the arguments. Note that the table
    // lists the receiver first.
    Push(c.callee);
    Push(c.receiver);
    vm->OpCall(0);
    EXPECT_EQ(vm.TakeError(), c.error);
    EXPECT_EQ(Depth(), 0);
  }
}

TEST_F(CallOperationsTest, CallRunsTheCalleeWithTheReceiverAsThis) {
  CountedValue receiver = vm.NewObject();
  Push(SelfFunction());
  Push(receiver);
  Push(IntValue(1));
  vm->OpCall(1);
  ASSERT_EQ(vm.TakeError(), kNoError);
  ASSERT_EQ(Depth(), 1);
  EXPECT_TRUE(Value::StrictEquals(Pop(), receiver));
}

TEST_F(CallOperationsTest, CallClassConvertsWithTheClass) {
  // Here the class sits directly under its arguments, with no separate receiver. Calling String
  // with 5 converts it, and does not make an object.
  Push(vm.ClassValue(kCore_String));
  Push(IntValue(5));
  vm->OpCallClass(1);
  ASSERT_EQ(vm.TakeError(), kNoError);
  ASSERT_EQ(Depth(), 1);
  EXPECT_TRUE(Top().IsKind(ValueKind::String));
  EXPECT_EQ(Text(Pop()), "5");
}

// callmethod and its relatives

TEST_F(CallOperationsTest, CallMethodOfANativeMemberChecksItsArgumentCount) {
  // The first native method of String's table that needs an argument.
  CountedValue receiver = vm.StringValue("abc");
  MethodTable* table = vm->GetObjectTraits(receiver)->GetMethodTable();
  // The table size stands for "not found". It also ends the loop at the first match, since the
  // condition compares index with it.
  UInt32 index = table->GetCount();
  for (UInt32 i = 0; i < table->GetCount() && index == table->GetCount(); ++i) {
    const Value& entry = table->GetEntry(i);
    if (entry.IsKind(ValueKind::Thunk) && entry.GetThunk()->GetMinArgs() > 0 &&
        entry.GetThunk()->GetMaxArgs() != kMethod_AnyCount)
      index = i;
  }
  ASSERT_LT(index, table->GetCount());
  const UInt32 minArgs = table->GetEntry(index).GetThunk()->GetMinArgs();
  Push(receiver);
  // Pushes one argument fewer than the minimum; with a minimum of 1 the loop pushes nothing.
  for (UInt32 i = 0; i + 1 < minArgs; ++i) Push(IntValue(0));
  vm->OpCallMethod(index, minArgs - 1);
  EXPECT_EQ(vm.TakeError(), Error("ArgumentError", 1063));
  EXPECT_EQ(Depth(), 0);
  Push(receiver);
  for (UInt32 i = 0; i < minArgs; ++i) Push(IntValue(0));
  vm->OpCallMethod(index, minArgs);
  // Which method was found depends on the table, and zeros may not suit it, so any outcome except
  // the count error is accepted. For the same reason Drain clears whatever may be left.
  EXPECT_NE(vm.TakeError(), Error("ArgumentError", 1063));
  Drain();
}

// Inside a run a native entry runs with its operands still on the stack:
// its result, its errors, what is left on the stack and the receiver's
// count are as outside a run, where the general path calls it.
TEST_F(CallOperationsTest, CallMethodOfANativeEntryAnswersAlikeInsideAndOutsideARun) {
  // The same calls run twice, first outside a run and then inside one, and each pass writes down
  // what can be observed. Comparing the two texts catches any difference in result, error, depth
  // or reference count at once.
  CountedValue thrower;
  thrower.InitThunk(&kThrowMethod);
  std::string transcripts[2];
  for (int inRun = 0; inRun < 2; ++inRun) {
    SCOPED_TRACE(inRun);
    ArrayObject* array = nullptr;
    // A new array for each pass, because push changes it and the second pass must start from the
    // same 3,1,2.
    CountedValue receiver = vm.NewArray({IntValue(3), IntValue(1), IntValue(2)}, &array);
    ASSERT_TRUE(array);
    TypeTraits* traits = array->GetTraits();
    // Taken after receiver holds the array, so the counts in the transcript are differences from
    // that state; 0 means that the call kept no reference.
    const UInt32 count = array->GetRefCount();
    struct Case {
      const char* Entry;
      std::vector<CountedValue> Args;
    };
    const Case cases[] = {
        {"push", {IntValue(7), IntValue(8)}},        // a result, the arguments in order
        {"indexOf", {}},                             // too few arguments
        {"indexOf", {IntValue(1), IntValue(0), IntValue(0)}},  // too many
        {"indexOf", {IntValue(8)}},
        {"map", {thrower}},                          // the callee's callback raises
    };
    // Allocated by hand because only the second pass wants it, yet it has to span the whole loop
    // over the cases.
    const RunScope* run = inRun ? new RunScope(vm.Get()) : nullptr;
    std::string& t = transcripts[inRun];
    for (const Case& c : cases) {
      Push(receiver);
      PushAll(c.Args);
      vm->OpCallMethod(NativeEntryOf(traits, c.Entry), UInt32(c.Args.size()));
      const Error error = vm.TakeError();
      t += std::string(c.Entry) + ": " + error.first + " " + std::to_string(error.second) + " depth " +
           std::to_string(Depth());
      // The result is popped before the count is read, so that a value still on the stack cannot
      // influence it.
      if (Depth() > 0) t += " -> " + Text(Pop());
      t += " count " + std::to_string(array->GetRefCount() - count) + "\n";
    }
    delete run;
    t += "array " + Text(receiver);
  }
  EXPECT_EQ(transcripts[1], transcripts[0]);
  // The literal text guards against both passes being wrong in the same way. A success prints an
  // empty error name and 0, hence the two spaces after the colon. Pushing 7 and 8 onto three
  // elements gives length 5, and indexOf(8) then finds position 4.
  EXPECT_EQ(transcripts[1],
            "push:  0 depth 1 -> 5 count 0\n"
            "indexOf: ArgumentError 1063 depth 0 count 0\n"
            "indexOf: ArgumentError 1063 depth 0 count 0\n"
            "indexOf:  0 depth 1 -> 4 count 0\n"
            "map: TypeError 1006 depth 0 count 0\n"
            "array 3,1,2,7,8");
}

TEST_F(CallOperationsTest, CallMethodOfAnAbcMethodPushesItsFrameForTheLoop) {
  CountedValue thing = NewOf("Thing");
  ASSERT_EQ(vm.TakeError(), kNoError);
  const UInt32 frames = vm->GetFrameCount();
  Push(thing);
  Push(vm.StringValue("a"));
  Push(vm.StringValue("b"));
  vm->OpCallMethod(EntryOf(GetScriptObject(thing)->GetTraits(), "echo"), 2);
  ASSERT_EQ(vm.TakeError(), kNoError);
  // The operation itself runs nothing: it moves the operands into a new frame, which leaves the
  // stack empty, and the result appears only once RunPushed has executed that frame.
  ASSERT_EQ(vm->GetFrameCount(), frames + 1);
  EXPECT_TRUE(vm->GetTopFrame()->Callee.IsKind(ValueKind::VTableInd));
  EXPECT_EQ(Depth(), 0);
  RunPushed(frames);
  ASSERT_EQ(vm.TakeError(), kNoError);
  ASSERT_EQ(Depth(), 1);
  EXPECT_EQ(Text(Pop()), "b");
}

TEST_F(CallOperationsTest, CallPropVoidRunsAnAbcMethodAtOnce) {
  CountedValue thing = NewOf("Thing");
  const UInt32 frames = vm->GetFrameCount();
  Push(thing);
  Push(vm.StringValue("a"));
  Push(vm.StringValue("b"));
  // Unlike callmethod, no RunPushed follows: the frame count is already back and the unwanted
  // result is gone when the operation returns.
  vm->OpCallPropVoid(mFile, mEcho, 2);
  ASSERT_EQ(vm.TakeError(), kNoError);
  EXPECT_EQ(vm->GetFrameCount(), frames);
  EXPECT_EQ(Depth(), 0);
}

TEST_F(CallOperationsTest, CallGetterCallsWhatTheGetterGives) {
  // A native getter of String's table: length gives an int, not callable.
  CountedValue receiver = vm.StringValue("abc");
  TypeTraits* traits = vm->GetObjectTraits(receiver);
  SInt32 slotIndex = -1;
  SlotEntry* slot = traits->FindSlot(vm.Public("length"), &slotIndex, nullptr);
  ASSERT_TRUE(slot && slot->GetBinding() == kBinding_Getter);
  Push(receiver);
  // The getter runs first and gives 3, the length of "abc". That value is then the callee, and
  // calling an int raises 1006.
  vm->OpCallGetter(slot->GetOffset(), 0);
  EXPECT_EQ(vm.TakeError(), Error("TypeError", 1006));
  EXPECT_EQ(Depth(), 0);
}

// Super calls

TEST_F(CallOperationsTest, ConstructSuperRunsTheAbcBaseInitializerOnTheReceiver) {
  CountedValue kid = NewOf("Kid");
  ASSERT_EQ(vm.TakeError(), kNoError);
  CountedValue tag;
  // Kid's own initializer does nothing but call super(), so tag can only have come from Thing.
  ASSERT_TRUE(vm->GetPropertyOfValue(kid, vm.Public("tag"), &tag));
  EXPECT_EQ(Text(tag), "made");
  EXPECT_EQ(vm->GetFrameCount(), 0u);
}

TEST_F(CallOperationsTest, CallSuperFindsTheBaseMemberOrRaises1070) {
  CountedValue kid = NewOf("Kid");
  ASSERT_EQ(vm.TakeError(), kNoError);
  InstanceTraits* kidTraits = InstanceTraitsOf("Kid");
  const UInt32 frames = vm->GetFrameCount();
  Push(kid);
  // The traits say whose base is searched. Kid declares no name() of its own, so Thing's is found,
  // and its frame is left for the loop.
  vm->OpCallSuper(mFile, kidTraits, mName, 0);
  ASSERT_EQ(vm.TakeError(), kNoError);
  RunPushed(frames);
  ASSERT_EQ(vm.TakeError(), kNoError);
  ASSERT_EQ(Depth(), 1);
  EXPECT_EQ(Text(Pop()), "thing");

  Push(kid);
  // The void form finishes the call itself, so frames and depth are checked without RunPushed.
  vm->OpCallSuperVoid(mFile, kidTraits, mName, 0);
  ASSERT_EQ(vm.TakeError(), kNoError);
  EXPECT_EQ(vm->GetFrameCount(), frames);
  EXPECT_EQ(Depth(), 0);

  Push(kid);
  vm->OpCallSuper(mFile, kidTraits, mMissing, 0);
  EXPECT_EQ(vm.TakeError(), Error("ReferenceError", 1070));
  Push(kid);
  vm->OpCallSuperVoid(mFile, kidTraits, mMissing, 0);
  EXPECT_EQ(vm.TakeError(), Error("ReferenceError", 1070));
  EXPECT_EQ(Depth(), 0);
}

TEST_F(CallOperationsTest, SuperMethodAndGetterWithoutABaseRaise1035) {
  CountedValue receiver = vm.NewObject();
  TypeTraits* objectTraits = GetScriptObject(receiver)->GetTraits();
  // Makes sure of the premise: these traits end the chain, so a super call from them has no base
  // to look in.
  ASSERT_EQ(objectTraits->GetParent(), nullptr);
  Push(receiver);
  vm->OpCallSuperMethod(objectTraits, 0, 0);
  EXPECT_EQ(vm.TakeError(), Error("ReferenceError", 1035));
  Push(receiver);
  vm->OpCallSuperGetter(objectTraits, 0, 0);
  EXPECT_EQ(vm.TakeError(), Error("ReferenceError", 1035));
  EXPECT_EQ(Depth(), 0);
}

TEST_F(CallOperationsTest, CallSuperMethodRunsTheBaseEntry) {
  CountedValue kid = NewOf("Kid");
  ASSERT_EQ(vm.TakeError(), kNoError);
  InstanceTraits* kidTraits = InstanceTraitsOf("Kid");
  const UInt32 frames = vm->GetFrameCount();
  Push(kid);
  // The entry index comes from Thing's table, because that is the table a super call from Kid
  // looks into.
  vm->OpCallSuperMethod(kidTraits, EntryOf(InstanceTraitsOf("Thing"), "name"), 0);
  ASSERT_EQ(vm.TakeError(), kNoError);
  RunPushed(frames);
  ASSERT_EQ(vm.TakeError(), kNoError);
  EXPECT_EQ(Text(Pop()), "thing");
}

// Construction

TEST_F(CallOperationsTest, ConstructRefusesWhatIsNoConstructor) {
  CountedValue method;
  // A value that refers to a method table entry. It can be called but not constructed, and has its
  // own error, 1064, apart from the 1115 for values that are no function or class at all.
  method.InitVTableInd(0, vm->GetObjectTraits(vm.NewObject()));
  struct Case {
    const char* what;
    CountedValue ctor;
    Error error;
  };
  Case cases[] = {
      {"a method reference", method, Error("TypeError", 1064)},
      {"an int", IntValue(5), Error("TypeError", 1115)},
      {"a String", vm.StringValue("Object"), Error("TypeError", 1115)},
      {"null", CountedValue(Value::GetNullConst()), Error("TypeError", 1009)},
      {"undefined", CountedValue(), Error("TypeError", 1010)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Push(c.ctor);
    Push(IntValue(1));
    vm->OpConstruct(1);
    EXPECT_EQ(vm.TakeError(), c.error);
    Drain();
  }
}

TEST_F(CallOperationsTest, ConstructPutsTheNewObjectInTheConstructorsSlot) {
  Push(vm.StringValue("under"));
  Push(vm.ClassValue("Array"));
  Push(IntValue(3));
  vm->OpConstruct(1);
  ASSERT_EQ(vm.TakeError(), kNoError);
  ASSERT_EQ(Depth(), 2);
  CountedValue made = Pop();
  ASSERT_TRUE(AsArrayObject(made));
  // Array(3) makes three empty elements, which print as two commas. That also shows the argument
  // reached the constructor.
  EXPECT_EQ(Text(made), ",,");
  EXPECT_EQ(Text(Pop()), "under");
}

TEST_F(CallOperationsTest, ConstructPropOfAClassNameConstructsThatClassWhateverTheReceiverHolds) {
  // The receiver's own Thing is Array.
  CountedValue receiver = vm.NewObject();
  // If the operation simply read the property from the receiver, it would construct an Array. The
  // checks below tell the two outcomes apart.
  ASSERT_TRUE(GetScriptObject(receiver)->AddDynamicPropertyByString(vm.Str("Thing"), vm.ClassValue("Array"), 0));
  const UInt32 frames = vm->GetFrameCount();
  Push(receiver);
  vm->OpConstructProp(mFile, mThing, 0);
  ASSERT_EQ(vm.TakeError(), kNoError);
  RunPushed(frames);
  ASSERT_EQ(vm.TakeError(), kNoError);
  ASSERT_EQ(Depth(), 1);
  CountedValue made = Pop();
  EXPECT_TRUE(vm->IsOfType(made, BlockClass("Thing")->GetStaticTraits()));
  EXPECT_FALSE(AsArrayObject(made));
}

TEST_F(CallOperationsTest, ConstructPropOfAPropertyConstructsItsValueOrRaises) {
  CountedValue method;
  method.InitVTableInd(0, vm->GetObjectTraits(vm.NewObject()));
  struct Case {
    const char* what;
    CountedValue receiver;
    uint32_t name;
    Error error;
  };
  Case cases[] = {
      {"p is Array", WithP(vm.ClassValue("Array")), mP, kNoError},
      {"p is missing", vm.NewObject(), mP, Error("ReferenceError", 1069)},
      {"p is null", WithP(Value::GetNullConst()), mP, Error("TypeError", 1009)},
      {"p is a method reference", WithP(method), mP, Error("TypeError", 1064)},
      {"p is an int", WithP(IntValue(1)), mP, Error("TypeError", 1115)},
      {"the receiver is null", CountedValue(Value::GetNullConst()), mP, Error("TypeError", 1009)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Push(c.receiver);
    vm->OpConstructProp(mFile, c.name, 0);
    EXPECT_EQ(vm.TakeError(), c.error);
    // Only the Array case succeeds. Its constructor is native, so the object is on the stack
    // straight away and no frame has to be run.
    if (c.error == kNoError) {
      ASSERT_EQ(Depth(), 1);
      EXPECT_TRUE(AsArrayObject(Top()));
    }
    Drain();
  }
}

TEST_F(CallOperationsTest, ClassesExtendingNativeClassesMakeTheirObjects) {
  // MyError only passes its argument on to super(message). The message must therefore reach the
  // native Error object, which is read below directly and not through a property.
  CountedValue error = NewOf("MyError", {vm.StringValue("boom")});
  ASSERT_EQ(vm.TakeError(), kNoError);
  EXPECT_TRUE(vm->IsOfType(error, vm.Class("Error")->GetStaticTraits()));
  EXPECT_TRUE(vm->IsOfType(error, BlockClass("MyError")->GetStaticTraits()));
  const ErrorObject* object = ErrorObject::FromValue(vm.Get(), error);
  ASSERT_TRUE(object);
  EXPECT_EQ(AS3::Test::LibraryVm::Text(object->GetMessage()), "boom");

  CountedValue list = NewOf("MyList");
  ASSERT_EQ(vm.TakeError(), kNoError);
  ASSERT_TRUE(AsArrayObject(list));
  // push returns the new length, 2. That it works on the list shows that the object has real array
  // storage beneath the ABC class.
  EXPECT_EQ(Text(vm.Call(list, "push", {IntValue(1), IntValue(2)})), "2");
  EXPECT_EQ(vm.ElementTexts(list), "1,2");
}

TEST_F(CallOperationsTest, ConstructSuperWithoutABaseDoesNothing) {
  CountedValue receiver = vm.NewObject();
  Push(receiver);
  // These traits have no parent, so there is no initializer to run, but the receiver still has to
  // be popped.
  vm->OpConstructSuper(GetScriptObject(receiver)->GetTraits(), 0);
  EXPECT_EQ(vm.TakeError(), kNoError);
  EXPECT_EQ(Depth(), 0);
  // The receiver is checked even when there is no base to call: null raises 1009 here too.
  Push(CountedValue(Value::GetNullConst()));
  vm->OpConstructSuper(GetScriptObject(receiver)->GetTraits(), 0);
  EXPECT_EQ(vm.TakeError(), Error("TypeError", 1009));
}

// applytype

TEST_F(CallOperationsTest, ApplyTypeNeedsAClass) {
  struct Case {
    const char* what;
    CountedValue factory;
    Error error;
  };
  Case cases[] = {
      {"an object", vm.NewObject(), Error("TypeError", 1127)},
      {"an int", IntValue(1), Error("TypeError", 1127)},
      {"null", CountedValue(Value::GetNullConst()), Error("TypeError", 1009)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Push(c.factory);
    // The type argument is a valid class in every case, so the error can only come from the
    // factory beneath it.
    Push(vm.ClassValue(kCore_Int));
    vm->OpApplyType(1);
    EXPECT_EQ(vm.TakeError(), c.error);
    Drain();
  }
}

TEST_F(CallOperationsTest, ApplyTypeReplacesTheFactoryWithAClass) {
  // Vector applied to int. Factory and argument are replaced by one value, which must again be a
  // class, ready to be constructed.
  Push(vm.ClassValue(kCore_Vector));
  Push(vm.ClassValue(kCore_Int));
  vm->OpApplyType(1);
  ASSERT_EQ(vm.TakeError(), kNoError);
  ASSERT_EQ(Depth(), 1);
  EXPECT_TRUE(Top().IsKind(ValueKind::Class));
  EXPECT_TRUE(GetScriptObject(Top()));
}

// ABC callees reached from native code

TEST_F(CallOperationsTest, InterpretedCallsLeaveTheirResultsWhereTheReceiversWere) {
  Error error;
  CountedValue pair = RunBody(mCallsBody, &error);
  ASSERT_EQ(error, kNoError);
  // "under" was beneath the receiver during both calls. It would be missing or out of place if a
  // result had landed in the wrong slot.
  EXPECT_EQ(vm.ElementTexts(pair), "under,b");
  CountedValue message = RunBody(mMessageBody, &error);
  ASSERT_EQ(error, kNoError);
  EXPECT_EQ(Text(message), "boom");
  EXPECT_EQ(Depth(), 0);
}

TEST_F(CallOperationsTest, RepeatedCallsOfAFunctionLeaveItsCountAsItWas) {
  // The first call finds the parameter types, the later ones push their
  // frames straight from the stack.
  Error error;
  CountedValue called = RunBody(mCallsOfSumBody, &error);
  ASSERT_EQ(error, kNoError);
  // The number is 7 + 7 + 7, so all three calls returned the right sum.
  EXPECT_EQ(vm.ElementTexts(called), "function Function() {},21");
  CountedValue notCalled = RunBody(mSumOnlyBody, &error);
  ASSERT_EQ(error, kNoError);
  CountedValue calledFunction, otherFunction;
  // Both functions are read out in the same way, so each is held by its array and by one local
  // here. Equal counts then mean that the calls left no extra reference behind and dropped none.
  vm->GetPropertyOfValue(called, vm.Public("0"), &calledFunction);
  vm->GetPropertyOfValue(notCalled, vm.Public("0"), &otherFunction);
  ASSERT_TRUE(calledFunction.IsKind(ValueKind::Function));
  ASSERT_TRUE(otherFunction.IsKind(ValueKind::Function));
  EXPECT_EQ(GetScriptObject(calledFunction)->GetRefCount(), GetScriptObject(otherFunction)->GetRefCount());
  EXPECT_EQ(Depth(), 0);
}

TEST_F(CallOperationsTest, ALibraryCallbackLeavesTheFunctionsCountAsItWas) {
  Error error;
  CountedValue sorted = RunBody(mSortBySumBody, &error);
  ASSERT_EQ(error, kNoError);
  CountedValue notCalled = RunBody(mSumOnlyBody, &error);
  ASSERT_EQ(error, kNoError);
  CountedValue calledFunction, otherFunction, array;
  vm->GetPropertyOfValue(sorted, vm.Public("0"), &calledFunction);
  vm->GetPropertyOfValue(sorted, vm.Public("1"), &array);
  vm->GetPropertyOfValue(notCalled, vm.Public("0"), &otherFunction);
  ASSERT_TRUE(calledFunction.IsKind(ValueKind::Function));
  ASSERT_TRUE(otherFunction.IsKind(ValueKind::Function));
  // Three one-digit elements and two commas make five characters. The order is left out because
  // the callback does not define one.
  EXPECT_EQ(vm.ElementTexts(array).size(), 5u) << "three elements";
  // The comparison is with the function that was never called, as in the test above, but this time
  // the calls came from native code during the sort.
  EXPECT_EQ(GetScriptObject(calledFunction)->GetRefCount(), GetScriptObject(otherFunction)->GetRefCount());
  EXPECT_EQ(Depth(), 0);
}

TEST_F(CallOperationsTest, NativeCallsOfAbcMethodsAndFunctionsRunThemAtOnce) {
  CountedValue thing = NewOf("Thing");
  ASSERT_EQ(vm.TakeError(), kNoError);
  const UInt32 frames = vm->GetFrameCount();
  // Native code needs the result on return, so the method's frame must be run to its end inside
  // the call, and no RunPushed follows.
  EXPECT_EQ(Text(vm.Call(thing, "echo", {vm.StringValue("a"), vm.StringValue("b")})), "b");
  EXPECT_EQ(vm->GetFrameCount(), frames);

  CountedValue function;
  // Wraps the method of echo in a plain function, so the same code is also reached through a
  // function value with this undefined.
  ASSERT_TRUE(vm->GetLibrary()->MakeScriptFunction(vm.Get(), mFile, mEchoMethod, nullptr,
                                                   mFile->GetScriptGlobal(0), &function));
  CountedValue args[] = {vm.StringValue("c"), vm.StringValue("d")};
  CountedValue result;
  vm->ExecuteValue(function, Value::GetUndefinedConst(), &result, 2, args, false);
  ASSERT_EQ(vm.TakeError(), kNoError);
  EXPECT_EQ(Text(result), "d");
  EXPECT_EQ(vm->GetFrameCount(), frames);
  EXPECT_EQ(Depth(), 0);
}

TEST_F(CallOperationsTest, CallStaticPushesTheMethodsFrameWithTheReceiver) {
  CountedValue thing = NewOf("Thing");
  const UInt32 frames = vm->GetFrameCount();
  Push(thing);
  Push(vm.StringValue("a"));
  Push(vm.StringValue("b"));
  vm->OpCallStatic(mFile, mEchoMethod, 2);
  ASSERT_EQ(vm.TakeError(), kNoError);
  ASSERT_EQ(vm->GetFrameCount(), frames + 1);
  // Register 0 holds this, so the receiver must already be in the frame before any of its code
  // runs.
  EXPECT_TRUE(Value::StrictEquals(vm->GetTopFrame()->GetRegisters()[0], thing));
  RunPushed(frames);
  ASSERT_EQ(vm.TakeError(), kNoError);
  EXPECT_EQ(Text(Pop()), "b");

  Push(CountedValue(Value::GetNullConst()));
  // echo's two arguments are missing too, but the null receiver is what gets reported, and no
  // frame may have been pushed for it.
  vm->OpCallStatic(mFile, mEchoMethod, 0);
  EXPECT_EQ(vm.TakeError(), Error("TypeError", 1009));
  EXPECT_EQ(vm->GetFrameCount(), frames);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
