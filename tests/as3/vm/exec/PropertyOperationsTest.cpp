// The property, scope-chain and slot operations called directly on the
// operand stack: results replace the receiver or are pushed, run-time
// name parts come from above the receiver, the errors of each operation,
// the with-scope mark, and slot stores coercing to the slot's type. A
// small block gives the multinames and a script global object with an
// int slot, a const and an Array slot.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "as3/vm/GlobalObject.h"
#include "as3/vm/ScriptObject.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/abc/ScriptClasses.h"
#include "as3/vm/exec/Instructions.h"
#include "as3/vm/exec/InterpreterFrame.h"
#include "tests/as3/lib/LibraryTestSupport.h"
#include "tests/as3/vm/AbcAssembler.h"
#include "tests/as3/vm/exec/AssembledBlocks.h"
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
using Test::NumberValue;

enum : uint8_t {
  kPushWith = 0x1C, kPopScope = 0x1D, kPushByte = 0x24, kSwap = 0x2B, kPushString = 0x2C, kReturnVoid = 0x47,
  kReturnValue = 0x48, kSetProperty = 0x61, kGetGlobalScope = 0x64, kGetScopeObject = 0x65, kGetProperty = 0x66,
  kGetSlot = 0x6C, kSetSlot = 0x6D, kGetLocal0 = 0xD0, kConstructSuper = 0x49,
};

const Error kTypeError1009("TypeError", 1009);
const Error kTypeError1010("TypeError", 1010);

class PropertyOperationsTest : public ::testing::Test, protected AS3::Test::OperandProbe {
 protected:
  void SetUp() override {
    Begin(vm.Get());
    mScopeCount = vm->GetScopeStack().GetCount();
    AbcAssembler a;
    const uint32_t intType = a.QName("", "int");
    mCount = a.QName("", "count");
    mLimit = a.QName("", "limit");
    mList = a.QName("", "list");
    mP = a.QName("", "p");
    mMissing = a.QName("", "missing");
    mLength = a.QName("", "length");
    mMessage = a.QName("", "message");
    mObjectName = a.QName("", "Object");
    mRuntimeNamespace = a.RTQName("p");
    mRuntimeName = a.MultinameL(a.NsSet({a.Package("")}));
    mDoubleIndex = a.Double(6.5);
    mStringIndex = a.String("12");
    mUIntIndex = a.UInt(4000000000u);
    mMillionIndex = a.Int(-1000000);
    for (double d : kIndexNumbers) mIndexNumbers.push_back(a.Double(d));
    mIndexUInts = {a.UInt(1), a.UInt(4294967295u)};
    mIndexText = a.String("1");
    a.Function(AsmCode().Op(kReturnVoid));  // the script's initializer
    mBody = a.Function(AsmCode().Op(kReturnVoid), 4, 1);
    mLocalsBody = a.Function(AsmCode().Op(kReturnVoid), 6, 8);
    mRegistersBody = a.Function(AsmCode().Op(kReturnVoid), 4, 6);
    // class Holder { static var s:int }
    AsmClass holder;
    holder.Name = a.QName("", "Holder");
    holder.Super = a.QName("", "Object");
    holder.InstanceInit = a.Function(AsmCode().Op(kReturnVoid));
    holder.ClassInit = a.Function(AsmCode().Op(kReturnVoid));
    mStatic = a.QName("", "s");
    holder.ClassTraits = {AsmTrait::Slot(mStatic, intType, 1)};
    a.Class(holder);
    // dynamic class Stack extends Array { var 0 } (a slot that index names pass by)
    AsmClass stack;
    stack.Name = a.QName("", "Stack");
    stack.Super = a.QName("", "Array");
    stack.Flags = 0;
    stack.InstanceInit = a.Function(AsmCode().Op(kGetLocal0).Op(kConstructSuper, 0).Op(kReturnVoid));
    stack.ClassInit = a.Function(AsmCode().Op(kReturnVoid));
    stack.InstanceTraits = {AsmTrait::Slot(a.QName("", "0"), 0, 1)};
    a.Class(stack);
    // global[name] = "7.9"; return global[name]: name, then value, above the receiver.
    const uint32_t countText = a.String("count");
    mRuntimeNameBody = a.Function(AsmCode()
                                      .Op(kGetLocal0)
                                      .Op(kPushString, countText)
                                      .Op(kPushString, a.String("7.9"))
                                      .Op(kSetProperty, mRuntimeName)
                                      .Op(kGetLocal0)
                                      .Op(kPushString, countText)
                                      .Op(kGetProperty, mRuntimeName)
                                      .Op(kReturnValue),
                                  4, 1);
    mGlobalSlotBody = a.Function(AsmCode()
                                     .Op(kPushByte)
                                     .U8(9)
                                     .Op(kGetGlobalScope)
                                     .Op(kSwap)
                                     .Op(kSetSlot, 1)
                                     .Op(kGetGlobalScope)
                                     .Op(kGetSlot, 1)
                                     .Op(kReturnValue),
                                 4, 1);
    mWithBody = a.Function(
        AsmCode().Op(kGetLocal0).Op(kPushWith).Op(kGetScopeObject).U8(0).Op(kPopScope).Op(kReturnValue), 4, 1);
    a.Script(0, {AsmTrait::Slot(mCount, intType, 1),
                 {mLimit, AsmTrait::kConst, 2, intType},
                 AsmTrait::Slot(mList, a.QName("", "Array"), 3), AsmTrait::Slot(a.QName("", "any"), 0, 4),
                 AsmTrait::Slot(a.QName("", "text"), a.QName("", "String"), 5)});
    mBlock = a.Build();
    mAbc = AS3::Test::ParseAbc(mBlock);
    ASSERT_TRUE(mAbc);
    mFile = vm->LoadAbcFile(mAbc, vm->GetDefaultDomain(), false);
    ASSERT_TRUE(mFile) << vm.TakeError().first;
    ScriptGlobalObject* global = static_cast<ScriptGlobalObject*>(mFile->GetScriptGlobal(0));
    const UInt32 frames = vm->GetFrameCount();
    ASSERT_TRUE(global->InitScript());
    while (vm->GetFrameCount() > frames) vm->PopTopFrame();
    ASSERT_EQ(vm.TakeError(), kNoError);
    mGlobal.AssignObject(global);
  }

  void TearDown() override {
    Drain();
    vm->GetScopeStack().Resize(mScopeCount);
    while (vm->GetFrameCount() > 0) vm->PopTopFrame();
    mGlobal.SetUndefined();
    mStackClass.SetUndefined();
    if (mFile) mFile->Release();
    if (mAbc) mAbc->Release();
    EXPECT_EQ(vm.TakeError(), kNoError);
  }

  std::string Text(const Value& v) { return vm.ToText(v); }

  // Receivers of indexed access, made anew: a dense Array holding element,
  // a sparse one (element 0, element 4 and the dynamic property "-1"), an
  // instance of a subclass (Stack, elements 0 and 2),
  // Vectors (of int, fixed, of Array holding element) and objects that
  // keep no elements (a Dictionary with the key 1, a plain object with
  // the property "1").
  std::vector<std::pair<const char*, CountedValue>> IndexedReceivers(const CountedValue& element) {
    const Multiname one(vm->GetPublicNamespace(), IntValue(1));
    CountedValue sparse = vm.NewArray({IntValue(1)});
    EXPECT_EQ(vm.Write(sparse, "4", IntValue(5)), kNoError);
    EXPECT_EQ(vm.Write(sparse, "-1", vm.StringValue("minus one")), kNoError);
    CountedValue ints = vm.Construct(vm->GetVectorIntClass(), {IntValue(3)});
    for (const char* index : {"0", "1", "2"}) EXPECT_EQ(vm.Write(ints, index, IntValue(index[0] - '0' + 1)), kNoError);
    CountedValue arrayClass = vm.ClassValue("Array");
    CountedValue arrays = vm.Construct(vm->GetCoreClass(kCore_Vector)->ApplyType(1, &arrayClass), {});
    EXPECT_EQ(vm.Write(arrays, "0", element), kNoError);
    CountedValue dictionary = vm.Construct(vm.Class("flash.utils.Dictionary"), {});
    vm->SetPropertyOfValue(dictionary, one, vm.StringValue("one"), nullptr);
    CountedValue object = vm.NewObject();
    EXPECT_EQ(vm.Write(object, "1", vm.StringValue("one")), kNoError);
    if (mStackClass.IsUndefined()) mStackClass = HolderClass(1);
    CountedValue stack;
    if (ClassObject* stackClass = static_cast<ClassObject*>(GetScriptObject(mStackClass))) {
      // The instance initializer's frame is pushed for the interpreter.
      const UInt32 frames = vm->GetFrameCount();
      stackClass->Construct(&stack, 0, nullptr, false);
      vm->RunFramesAbove(frames);
      EXPECT_EQ(vm->GetFrameCount(), frames);
      EXPECT_EQ(vm.TakeError(), kNoError);
      // The subclass keeps Array's elements and its quick access.
      ScriptObject* made = GetScriptObject(stack);
      EXPECT_NE(made, nullptr);
      if (made) {
        EXPECT_TRUE(made->GetTraits()->KeepsElements());
        EXPECT_NE(made->GetTraits(), vm.Class("Array")->GetInstanceTraits());
      }
      EXPECT_EQ(vm.Write(stack, "0", IntValue(10)), kNoError);
      EXPECT_EQ(vm.Write(stack, "2", IntValue(30)), kNoError);
    }
    return {{"dense Array", vm.NewArray({IntValue(10), vm.StringValue("x"), element})},
            {"sparse Array", sparse},
            {"Array subclass with a slot 0, hole 1", stack},
            {"Vector.<int>", ints},
            {"fixed Vector.<int>", vm.Construct(vm->GetVectorIntClass(), {IntValue(2), AS3::Test::BoolValue(true)})},
            {"Vector.<Array>", arrays},
            {"Dictionary", dictionary},
            {"Object", object}};
  }
  // A run-time name: the words that push it and its Value.
  struct IndexName {
    std::string what;
    std::vector<UInt32> push;
    CountedValue value;
  };
  std::vector<IndexName> IndexNames() {
    std::vector<IndexName> names;
    for (int i : {0, 1, 2, 4, 5, -1, -2})
      names.push_back({"int " + std::to_string(i), {Op_pushbyte, UInt32(i) & 0xFF}, IntValue(i)});
    names.push_back({"uint 1", {Op_pushuint, mIndexUInts[0]}, AS3::Test::UIntValue(1)});
    names.push_back({"uint 4294967295", {Op_pushuint, mIndexUInts[1]}, AS3::Test::UIntValue(4294967295u)});
    for (size_t i = 0; i < mIndexNumbers.size(); ++i)
      names.push_back({"Number " + std::to_string(kIndexNumbers[i]),
                       {Op_pushdouble, mIndexNumbers[i]},
                       NumberValue(kIndexNumbers[i])});
    names.push_back({"String 1", {Op_pushstring, mIndexText}, vm.StringValue("1")});
    return names;
  }
  // What a receiver shows by name: its length, its indices 0 to 5 and
  // the property name; an error shows as its class.
  std::string IndexedState(const Value& receiver, const Value& name) {
    std::string out;
    auto read = [&](const Multiname& n) {
      CountedValue v;
      const bool found = vm->GetPropertyOfValue(receiver, n, &v, nullptr);
      const Error error = vm.TakeError();
      out += (error != kNoError ? error.first : found ? Text(v) : "(none)") + " ";
    };
    read(vm.Public("length"));
    for (int i = 0; i <= 5; ++i) read(Multiname(vm->GetPublicNamespace(), IntValue(i)));
    read(Multiname(vm->GetPublicNamespace(), name));
    return out;
  }

  // A dynamic object with p = 7.
  CountedValue DynamicObject() {
    CountedValue o = vm.NewObject();
    EXPECT_TRUE(GetScriptObject(o)->AddDynamicPropertyByString(vm.Str("p"), IntValue(7), 0));
    return o;
  }
  // A QName instance: an object of a sealed class.
  CountedValue SealedObject() {
    CountedValue o = vm.Construct(vm.Class("QName"), {vm.StringValue("a")});
    EXPECT_FALSE(GetScriptObject(o)->GetTraits()->IsDynamic());
    return o;
  }
  // The class object of Holder (class 0 of the block; Stack is 1), its
  // static initializer popped unrun.
  CountedValue HolderClass(UPInt index = 0) {
    CountedValue v;
    AbcClassTraits* traits = mFile->GetClassCount() > index ? AbcClassTraits::From(mFile->GetClass(index)) : nullptr;
    EXPECT_TRUE(traits && traits->Initialize()) << vm.TakeError().first;
    if (!traits || !traits->IsInitialised()) return v;
    const UInt32 frames = vm->GetFrameCount();
    AbcClassObject* made = AbcClassObject::Create(traits);
    EXPECT_TRUE(made) << vm.TakeError().first;
    while (vm->GetFrameCount() > frames) vm->PopTopFrame();
    if (made) v.AdoptClass(made);
    return v;
  }
  // Runs body with the script's global object as this and outer scope;
  // the result, or Undefined with the error in *error.
  CountedValue Run(uint32_t body, Error* error) {
    ValueArray outer(vm->GetHeap());
    EXPECT_TRUE(outer.PushBack(mGlobal));
    const UInt32 frames = vm->GetFrameCount();
    vm->PushCallFrame(Value::GetUndefinedConst(), mFile, body, mGlobal, 0, nullptr, false, &outer,
                      GetScriptObject(mGlobal)->GetTraits());
    CountedValue result;
    vm->RunTopFrameForResult(&result);
    EXPECT_EQ(vm->GetFrameCount(), frames) << "frames left behind";
    *error = vm.TakeError();
    return result;
  }
  UInt32 OwnSlotBase() const { return GetScriptObject(mGlobal)->GetTraits()->GetSlots().GetBase(); }
  // The receivers of the _field forms' tests: the global object's int
  // slots count and limit (slot index + 1), the Holder class and its int
  // static, and the code constant of the global object's traits.
  struct FieldSites {
    UInt32 first = 0, second = 0;
    CountedValue holder;
    UInt32 holderStatic = 0, constant = 0;
  };
  FieldSites GetFieldSites() {
    FieldSites sites;
    sites.first = OwnSlotBase() + 1;
    sites.second = sites.first + 1;
    sites.holder = HolderClass();
    if (sites.holder.IsKind(ValueKind::Class))
      sites.holderStatic = GetScriptObject(sites.holder)->GetTraits()->GetSlots().GetBase() + 1;
    sites.constant = mFile->AddCodeConstant(GetScriptObject(mGlobal)->GetTraits(), ValueKind::ObjectTraitsRef);
    return sites;
  }
  // The field word of the _field forms for an int slot of the global
  // object (slot index + 1).
  UInt32 GlobalIntFieldWord(UInt32 indexPlusOne) {
    const SlotEntry* slot = GetScriptObject(mGlobal)->GetTraits()->GetSlot(indexPlusOne - 1);
    EXPECT_TRUE(slot && slot->GetBinding() == kBinding_Int);
    return slot ? MakeFieldWord(slot->GetOffset(), slot->GetBinding()) : 0;
  }
  // The programs the run-form tests compare.
  enum Program { kSlotForms, kRunForm, kAlone, kPastTheForm };
  static const char* ProgramName(Program p) {
    return p == kSlotForms ? ", slot forms" : p == kRunForm ? ", run form" : p == kAlone ? ", alone" : ", past the form";
  }
  void InitSlot(const Value& receiver, UInt32 indexPlusOne, const Value& v) {
    Push(receiver);
    Push(v);
    vm->OpInitSlotByIndex(indexPlusOne);
    EXPECT_EQ(vm.TakeError(), kNoError);
    Drain();
  }
  // RunWords without an error, leaving receiver's count as it was.
  CountedValue RunKeepingCount(const std::vector<UInt32>& words, const Value& receiver, const std::string& which,
                               const std::vector<SInt32>& registers = {}) {
    GcObject* object = GetScriptObject(receiver);
    const UInt32 refs = object->GetRefCount();
    Error error;
    CountedValue got = RunWords(words, receiver, &error, registers);
    EXPECT_EQ(error, kNoError) << which;
    // The result holds no count of the receiver in these tests.
    EXPECT_EQ(object->GetRefCount(), refs) << which;
    return got;
  }
  // Sets receiver's int slots (slot index + 1, value) in order, then runs
  // the words on it: an Int of text result, no error, the receiver's
  // count as it was.
  void ExpectIntOfFieldWords(const std::vector<UInt32>& words, const CountedValue& receiver,
                             const std::vector<std::pair<UInt32, SInt32>>& slots, const std::string& result,
                             const std::string& which) {
    for (const auto& set : slots) InitSlot(receiver, set.first, IntValue(set.second));
    const CountedValue got = RunKeepingCount(words, receiver, which);
    EXPECT_EQ(Text(got), result) << which;
    EXPECT_EQ(got.GetKind(), ValueKind::Int) << which;
  }
  // Runs translated words in a frame of mBody (or of body) with the given
  // this; the result, or Undefined with the error in *error.
  // With registers, a frame of mRegistersBody whose registers 1 to 5 hold
  // them.
  CountedValue RunWords(const std::vector<UInt32>& words, const Value& self, Error* error,
                        const std::vector<SInt32>& registers = {}, uint32_t body = ~0u) {
    ValueArray outer(vm->GetHeap());
    EXPECT_TRUE(outer.PushBack(mGlobal));
    const UInt32 frames = vm->GetFrameCount();
    vm->PushCallFrame(Value::GetUndefinedConst(), mFile,
                      body != ~0u ? body : registers.empty() ? mBody : mRegistersBody, self, 0, nullptr, false,
                      &outer, GetScriptObject(mGlobal)->GetTraits());
    InterpreterFrame* frame = vm->GetTopFrame();
    EXPECT_LE(registers.size() + 1, frame->RegisterCount);
    for (size_t i = 0; i < registers.size() && i + 1 < frame->RegisterCount; ++i)
      frame->GetRegisters()[i + 1].SetInt(registers[i]);
    frame->pCode = words.data();
    frame->CodeSize = UInt32(words.size());
    frame->ResumePosition = 0;
    CountedValue result;
    vm->RunTopFrameForResult(&result);
    EXPECT_EQ(vm->GetFrameCount(), frames) << "frames left behind";
    *error = vm.TakeError();
    return result;
  }

  AS3::Test::LibraryTestVm vm;
  UPInt mScopeCount = 0;
  std::vector<uint8_t> mBlock;
  AbcFile* mAbc = nullptr;
  LoadedAbcFile* mFile = nullptr;
  CountedValue mGlobal;
  CountedValue mStackClass;  // made on first use
  uint32_t mBody = 0, mLocalsBody = 0, mRegistersBody = 0, mRuntimeNameBody = 0, mGlobalSlotBody = 0, mWithBody = 0;
  uint32_t mCount = 0, mLimit = 0, mList = 0, mP = 0, mMissing = 0, mLength = 0, mMessage = 0, mObjectName = 0;
  uint32_t mRuntimeNamespace = 0, mRuntimeName = 0, mStatic = 0;
  uint32_t mDoubleIndex = 0, mStringIndex = 0, mUIntIndex = 0, mMillionIndex = 0;
  // Numbers that stand for an index, for none, or for one only by ToInt32.
  static constexpr double kIndexNumbers[] = {1.0, -0.0, 1.5, 4294967295.0, 4294967296.0, -1.0, NAN};
  std::vector<uint32_t> mIndexNumbers, mIndexUInts;
  uint32_t mIndexText = 0;
};

// PropertyOperations - access by multiname

TEST_F(PropertyOperationsTest, GetPropertyMissesOnDynamicObjectsAsUndefinedElseAsReferenceError) {
  struct Case {
    const char* what;
    CountedValue receiver;
    uint32_t name;
    Error error;
    std::string result;
  };
  const Error missing("ReferenceError", 1069);
  Case cases[] = {
      {"sealed object, missing", SealedObject(), mMissing, missing, ""},
      {"dynamic object, missing", vm.NewObject(), mMissing, kNoError, "undefined"},
      {"dynamic object, p", DynamicObject(), mP, kNoError, "7"},
      {"string length", vm.StringValue("abc"), mLength, kNoError, "3"},
      {"int, missing", IntValue(5), mMissing, missing, ""},
      {"number, missing", NumberValue(1.5), mMissing, missing, ""},
      {"string, missing", vm.StringValue("abc"), mMissing, missing, ""},
      {"boolean, missing", AS3::Test::BoolValue(true), mMissing, missing, ""},
      {"null", CountedValue(Value::GetNullConst()), mP, kTypeError1009, ""},
      {"undefined", CountedValue(), mP, kTypeError1010, ""},
  };
  for (Case& c : cases) {
    Push(c.receiver);
    vm->OpGetProperty(mFile, c.name);
    EXPECT_EQ(vm.TakeError(), c.error) << c.what;
    if (c.error == kNoError) {
      EXPECT_EQ(Depth(), 1) << c.what;
      EXPECT_EQ(Text(Top()), c.result) << c.what;
    }
    Drain();
  }
}

TEST_F(PropertyOperationsTest, RuntimeNameComesFromAboveTheReceiver) {
  const CountedValue o = DynamicObject();
  Push(o);
  Push(vm.StringValue("p"));
  vm->OpGetProperty(mFile, mRuntimeName);
  ASSERT_EQ(vm.TakeError(), kNoError);
  ASSERT_EQ(Depth(), 1);
  EXPECT_EQ(Text(Top()), "7");
  Pop();

  // setproperty: receiver, name, value.
  Push(o);
  Push(vm.StringValue("q"));
  Push(IntValue(9));
  vm->OpSetProperty(mFile, mRuntimeName);
  ASSERT_EQ(vm.TakeError(), kNoError);
  EXPECT_EQ(Depth(), 0);
  CountedValue q;
  ASSERT_TRUE(vm->GetPropertyOfValue(o, vm.Public("q"), &q));
  EXPECT_EQ(Text(q), "9");
}

TEST_F(PropertyOperationsTest, RuntimeNamespaceOperandMustBeANamespace) {
  const CountedValue o = DynamicObject();
  Push(o);
  Push(IntValue(1));  // in place of a namespace
  vm->OpGetProperty(mFile, mRuntimeNamespace);
  EXPECT_EQ(vm.TakeError(), Error("TypeError", 1034));

  Drain();
  Value nsValue;
  nsValue.InitObjectKind(ValueKind::Namespace, vm->GetPublicNamespace());
  Push(o);
  Push(nsValue);
  nsValue.Release();
  vm->OpGetProperty(mFile, mRuntimeNamespace);
  ASSERT_EQ(vm.TakeError(), kNoError);
  ASSERT_EQ(Depth(), 1);
  EXPECT_EQ(Text(Top()), "7");
}

TEST_F(PropertyOperationsTest, ConstIsWrittenByInitPropertyOnly) {
  Push(mGlobal);
  Push(IntValue(4));
  vm->OpSetProperty(mFile, mLimit);
  EXPECT_EQ(vm.TakeError(), Error("ReferenceError", 1074));
  Drain();

  Push(mGlobal);
  Push(NumberValue(4.75));
  vm->OpInitProperty(mFile, mLimit);
  ASSERT_EQ(vm.TakeError(), kNoError);
  EXPECT_EQ(Depth(), 0);
  EXPECT_EQ(vm->GetPropertyNesting(), 0u);
  CountedValue limit;
  ASSERT_TRUE(vm->GetPropertyOfValue(mGlobal, vm.Public("limit"), &limit));
  EXPECT_TRUE(limit.IsKind(ValueKind::Int));
  EXPECT_EQ(Text(limit), "4");
}

TEST_F(PropertyOperationsTest, SetPropertyErrors) {
  struct Case {
    const char* what;
    CountedValue receiver;
    uint32_t name;
    Error error;
  };
  CountedValue vmGlobal;
  vmGlobal.AssignObject(vm->GetGlobalObject());
  Case cases[] = {
      {"sealed object", SealedObject(), mMissing, Error("ReferenceError", 1056)},
      // A built-in class bound in the global object is read-only.
      {"global class", vmGlobal, mObjectName, Error("ReferenceError", 1074)},
      {"getter without setter", vm.StringValue("abc"), mLength, Error("ReferenceError", 1074)},
      {"null", CountedValue(Value::GetNullConst()), mP, kTypeError1009},
      {"undefined", CountedValue(), mP, kTypeError1010},
  };
  for (Case& c : cases) {
    Push(c.receiver);
    Push(IntValue(1));
    vm->OpSetProperty(mFile, c.name);
    EXPECT_EQ(vm.TakeError(), c.error) << c.what;
    Drain();
  }
}

// getproperty of an index runs in the loop for the elements that an
// Array or a Vector holds; for every receiver and name the loop must end
// as the operation (the name path) ends it, and leave the counts of the
// receiver and of the element read as they were. Array's prototype gives
// the sparse Array's hole 2.
TEST_F(PropertyOperationsTest, IndexedReadsInTheLoopAgreeWithTheOperation) {
  const CountedValue element = vm.NewArray({IntValue(8)});
  CountedValue prototype;
  prototype.AssignObject(vm.Class("Array")->GetPrototype());
  ASSERT_EQ(vm.Write(prototype, "2", vm.StringValue("inherited")), kNoError);
  ScriptObject* elementObject = GetScriptObject(element);
  for (const auto& receiver : IndexedReceivers(element)) {
    for (const IndexName& name : IndexNames()) {
      const std::string what = std::string(receiver.first) + ", " + name.what;
      Push(receiver.second);
      Push(name.value);
      vm->OpGetProperty(mFile, mRuntimeName);
      const Error expectedError = vm.TakeError();
      const std::string expected = expectedError != kNoError ? expectedError.first : Text(Top());
      const ValueKind expectedKind = expectedError != kNoError ? ValueKind::Undefined : Top().GetKind();
      Drain();
      ASSERT_TRUE(mFile->IsPublicRuntimeName(mRuntimeName));
      ScriptObject* object = GetScriptObject(receiver.second);
      const UInt32 receiverCount = object->GetRefCount(), elementCount = elementObject->GetRefCount();
      std::vector<UInt32> words = {Op_getlocal0};
      words.insert(words.end(), name.push.begin(), name.push.end());
      words.insert(words.end(), {Op_getproperty, mRuntimeName, Op_returnvalue});
      Error error;
      {
        const CountedValue result = RunWords(words, receiver.second, &error);
        EXPECT_EQ(error, expectedError) << what;
        EXPECT_EQ(error != kNoError ? error.first : Text(result), expected) << what;
        EXPECT_EQ(result.GetKind(), expectedKind) << what;
      }
      EXPECT_EQ(object->GetRefCount(), receiverCount) << what;
      EXPECT_EQ(elementObject->GetRefCount(), elementCount) << what;
    }
  }
}

// setproperty of an index stores into an Array or a Vector without
// forming the name; every store must end as the name path
// (SetPropertyOfValue) ends it: the same error (a Vector's range, fixed
// length and element type errors), length, elements and value read back,
// with the operands gone from the stack.
TEST_F(PropertyOperationsTest, IndexedStoresAgreeWithTheNamePath) {
  PropertyCacheEntry* cache = nullptr;
  EXPECT_EQ(mFile->GetConstantMultiname(mRuntimeName, &cache), nullptr);
  ASSERT_TRUE(mFile->IsPublicRuntimeName(mRuntimeName));
  const CountedValue element = vm.NewArray({IntValue(8)});
  const CountedValue values[] = {IntValue(9), vm.StringValue("7.9"), element, vm.NewObject()};
  const size_t receiverCount = IndexedReceivers(element).size();
  for (size_t r = 0; r < receiverCount; ++r) {
    for (const IndexName& name : IndexNames()) {
      for (const CountedValue& v : values) {
        const auto byName = IndexedReceivers(element);
        const auto quick = IndexedReceivers(element);
        const std::string what = std::string(quick[r].first) + ", " + name.what + " = " + Text(v);
        vm->SetPropertyOfValue(byName[r].second, Multiname(vm->GetPublicNamespace(), name.value), v, nullptr);
        const Error expectedError = vm.TakeError();
        ScriptObject* object = GetScriptObject(quick[r].second);
        const UInt32 count = object->GetRefCount();
        Push(quick[r].second);
        Push(name.value);
        Push(v);
        vm->OpSetProperty(mFile, mRuntimeName);
        EXPECT_EQ(vm.TakeError(), expectedError) << what;
        EXPECT_EQ(Depth(), 0) << what;
        Drain();
        EXPECT_EQ(object->GetRefCount(), count) << what;
        EXPECT_EQ(IndexedState(quick[r].second, name.value), IndexedState(byName[r].second, name.value)) << what;
      }
    }
  }
}

// Reads, stores and deletes by a run-time String name on a dynamic object
// (hits, misses, new names) take their operands' references with them:
// the receiver's, the name node's and a stored value's counts are as
// before, but for the reference the table keeps.
TEST_F(PropertyOperationsTest, RuntimeNameAccessDropsTheOperandsReferences) {
  const CountedValue o = DynamicObject();
  const CountedValue stored = vm.NewObject();
  const char* names[] = {"p", "fresh", "p", "fresh"};
  for (const char* n : names) {
    SCOPED_TRACE(n);
    const CountedValue name = vm.StringValue(n);
    ScriptStringNode* node = name.GetStringNodeAsHeld();
    const UInt32 nodeCount = node->RefCount;
    const UInt32 objectCount = GetScriptObject(o)->GetRefCount();
    const UInt32 storedCount = GetScriptObject(stored)->GetRefCount();
    const bool had = GetScriptObject(o)->FindDynamicValue(vm.Str(n)) != nullptr;
    // Read: the cell's value, or undefined.
    Push(o);
    Push(name);
    vm->OpGetProperty(mFile, mRuntimeName);
    ASSERT_EQ(vm.TakeError(), kNoError);
    ASSERT_EQ(Depth(), 1);
    EXPECT_EQ(Top().IsUndefined(), !had);
    Drain();
    EXPECT_EQ(node->RefCount, nodeCount);
    EXPECT_EQ(GetScriptObject(o)->GetRefCount(), objectCount);
    // Store: the table holds the value, and the name once when new.
    Push(o);
    Push(name);
    Push(stored);
    vm->OpSetProperty(mFile, mRuntimeName);
    ASSERT_EQ(vm.TakeError(), kNoError);
    EXPECT_EQ(Depth(), 0);
    EXPECT_EQ(node->RefCount, nodeCount + (had ? 0 : 1));
    EXPECT_EQ(GetScriptObject(o)->GetRefCount(), objectCount);
    EXPECT_EQ(GetScriptObject(stored)->GetRefCount(), storedCount + 1);
    // Delete: the table lets both go.
    Push(o);
    Push(name);
    vm->OpDeleteProperty(mFile, mRuntimeName);
    ASSERT_EQ(vm.TakeError(), kNoError);
    ASSERT_EQ(Depth(), 1);
    EXPECT_EQ(Text(Top()), "true");
    Drain();
    EXPECT_EQ(node->RefCount, nodeCount - (had ? 1 : 0));
    EXPECT_EQ(GetScriptObject(o)->GetRefCount(), objectCount);
    EXPECT_EQ(GetScriptObject(stored)->GetRefCount(), storedCount);
    // Put p back for the next round.
    if (had) {
      ASSERT_TRUE(GetScriptObject(o)->AddDynamicPropertyByString(vm.Str(n), IntValue(7), 0));
    }
  }
}

TEST_F(PropertyOperationsTest, DeletePropertyAnswersForDynamicObjectsAndRefusesPrimitives) {
  struct Case {
    const char* what;
    CountedValue receiver;
    Error error;
    std::string result;
  };
  Case cases[] = {
      {"dynamic object with p", DynamicObject(), kNoError, "true"},
      {"sealed object", SealedObject(), kNoError, "false"},
      {"int", IntValue(3), Error("ReferenceError", 1120), ""},
      {"string", vm.StringValue("p"), Error("ReferenceError", 1120), ""},
      {"null", CountedValue(Value::GetNullConst()), kTypeError1009, ""},
  };
  for (Case& c : cases) {
    Push(c.receiver);
    vm->OpDeleteProperty(mFile, mP);
    EXPECT_EQ(vm.TakeError(), c.error) << c.what;
    if (c.error == kNoError) {
      ASSERT_EQ(Depth(), 1) << c.what;
      EXPECT_TRUE(Top().IsKind(ValueKind::Boolean)) << c.what;
      EXPECT_EQ(Text(Top()), c.result) << c.what;
    }
    Drain();
  }
  const CountedValue o = DynamicObject();
  Push(o);
  vm->OpDeleteProperty(mFile, mP);
  ASSERT_EQ(vm.TakeError(), kNoError);
  CountedValue p;
  EXPECT_FALSE(vm->GetPropertyOfValue(o, vm.Public("p"), &p)) << "p is still there";
}

TEST_F(PropertyOperationsTest, DescendantsOfAValueWithoutThemRaise1016AndTakeTheReceiver) {
  Push(IntValue(0));  // a value below, which stays
  Push(vm.NewObject());
  vm->OpGetDescendants(mFile, mP);
  EXPECT_EQ(vm.TakeError(), Error("TypeError", 1016));
  EXPECT_EQ(Depth(), 1);
}

TEST_F(PropertyOperationsTest, SuperAccessReadsAndWritesTheBaseClassMember) {
  ClassObject* rangeError = vm.Class("RangeError");
  ASSERT_NE(rangeError, nullptr);
  TypeTraits* declaring = GetScriptObject(vm.Construct(rangeError, {}))->GetTraits();
  const CountedValue e = vm.Construct(rangeError, {vm.StringValue("first")});

  Push(e);
  vm->OpGetSuper(mFile, declaring, mMessage);
  ASSERT_EQ(vm.TakeError(), kNoError);
  ASSERT_EQ(Depth(), 1);
  EXPECT_EQ(Text(Pop()), "first");

  Push(e);
  Push(vm.StringValue("second"));
  vm->OpSetSuper(mFile, declaring, mMessage);
  ASSERT_EQ(vm.TakeError(), kNoError);
  EXPECT_EQ(Depth(), 0);
  CountedValue message;
  ASSERT_TRUE(vm->GetPropertyOfValue(e, vm.Public("message"), &message));
  EXPECT_EQ(Text(message), "second");

  struct Case {
    const char* what;
    TypeTraits* declaring;
    uint32_t name;
  };
  const Case misses[] = {
      {"member the base lacks", declaring, mMissing},
      {"declaring class without a base", vm->GetCoreInstanceTraits(kCore_Object), mMessage},
  };
  for (const Case& c : misses) {
    Push(e);
    vm->OpGetSuper(mFile, c.declaring, c.name);
    EXPECT_EQ(vm.TakeError(), Error("ReferenceError", 1035)) << "getsuper, " << c.what;
    Drain();
    Push(e);
    Push(IntValue(1));
    vm->OpSetSuper(mFile, c.declaring, c.name);
    EXPECT_EQ(vm.TakeError(), Error("ReferenceError", 1035)) << "setsuper, " << c.what;
    Drain();
  }
  Push(Value::GetNullConst());
  vm->OpGetSuper(mFile, declaring, mMessage);
  EXPECT_EQ(vm.TakeError(), kTypeError1009);
}

// PropertyOperations - scope chain

TEST_F(PropertyOperationsTest, PushScopeAndPushWithRefuseUndefinedAndNullAndLeaveTheOperand) {
  struct Case {
    const char* what;
    CountedValue operand;
    Error error;
  };
  Case cases[] = {
      {"undefined", CountedValue(), kTypeError1010},
      {"null", CountedValue(Value::GetNullConst()), kTypeError1009},
  };
  for (bool with : {false, true}) {
    for (Case& c : cases) {
      Push(c.operand);
      if (with)
        vm->OpPushWith();
      else
        vm->OpPushScope();
      EXPECT_EQ(vm.TakeError(), c.error) << c.what << (with ? " pushwith" : " pushscope");
      EXPECT_EQ(Depth(), 1) << c.what;
      EXPECT_EQ(vm->GetScopeStack().GetCount(), mScopeCount) << c.what;
      Drain();
    }
  }
}

TEST_F(PropertyOperationsTest, WithMarkStaysOnTheScopeEntryAndLeavesItsCopies) {
  InterpreterFrame frame;
  frame.ScopeBase = UInt32(mScopeCount);
  const CountedValue plain = vm.NewObject();
  const CountedValue with = DynamicObject();
  Push(plain);
  vm->OpPushScope();
  Push(with);
  vm->OpPushWith();
  ASSERT_EQ(vm.TakeError(), kNoError);
  EXPECT_EQ(Depth(), 0);
  ValueArray& scopes = vm->GetScopeStack();
  ASSERT_EQ(scopes.GetCount(), mScopeCount + 2);
  EXPECT_FALSE(scopes[mScopeCount].GetFlags() & Value::kFlag_WithScope);
  EXPECT_TRUE(scopes[mScopeCount + 1].GetFlags() & Value::kFlag_WithScope);

  for (UInt32 index : {0u, 1u}) {
    vm->OpGetScopeObject(frame, index);
    ASSERT_EQ(Depth(), 1);
    EXPECT_EQ(Top().GetObject(), (index ? with : plain).GetObject()) << index;
    EXPECT_EQ(Top().GetFlags(), UInt32(ValueKind::Object)) << "copy of entry " << index;
    Pop();
  }
  EXPECT_TRUE(scopes[mScopeCount + 1].GetFlags() & Value::kFlag_WithScope) << "the entry keeps its mark";

  // A with entry answers its dynamic properties; what findpropstrict
  // pushes is the object without the mark.
  vm->OpFindPropStrict(mFile, mP, nullptr);
  ASSERT_EQ(vm.TakeError(), kNoError);
  ASSERT_EQ(Depth(), 1);
  EXPECT_EQ(Top().GetObject(), with.GetObject());
  EXPECT_EQ(Top().GetFlags(), UInt32(ValueKind::Object));
  Pop();
  vm->OpGetLex(mFile, mP, nullptr);
  ASSERT_EQ(vm.TakeError(), kNoError);
  ASSERT_EQ(Depth(), 1);
  EXPECT_EQ(Text(Pop()), "7");

  // The same for a fixed slot found on a with entry.
  Push(mGlobal);
  vm->OpPushWith();
  vm->OpFindPropStrict(mFile, mCount, nullptr);
  ASSERT_EQ(vm.TakeError(), kNoError);
  ASSERT_EQ(Depth(), 1);
  EXPECT_EQ(Top().GetObject(), mGlobal.GetObject());
  EXPECT_EQ(Top().GetFlags(), UInt32(ValueKind::Object));
}

TEST_F(PropertyOperationsTest, PlainScopeEntryOffersNoDynamicProperties) {
  Push(DynamicObject());
  vm->OpPushScope();
  vm->OpFindPropStrict(mFile, mP, nullptr);
  EXPECT_EQ(vm.TakeError(), Error("ReferenceError", 1065));
  EXPECT_EQ(Depth(), 0);
}

TEST_F(PropertyOperationsTest, FindOperationsOnAMissingName) {
  CountedValue holderObject = vm.NewObject();
  ScriptObject* global = GetScriptObject(holderObject);
  vm->OpFindPropStrict(mFile, mMissing, nullptr);
  EXPECT_EQ(vm.TakeError(), Error("ReferenceError", 1065)) << "findpropstrict";
  EXPECT_EQ(Depth(), 0);
  vm->OpGetLex(mFile, mMissing, nullptr);
  EXPECT_EQ(vm.TakeError(), Error("ReferenceError", 1069)) << "getlex";
  EXPECT_EQ(Depth(), 0);

  // findproperty falls back on the global object, null without one.
  vm->OpFindProperty(mFile, mMissing, nullptr, global);
  ASSERT_EQ(vm.TakeError(), kNoError);
  ASSERT_EQ(Depth(), 1);
  EXPECT_EQ(Top().GetObject(), global);
  Pop();
  vm->OpFindProperty(mFile, mMissing, nullptr, nullptr);
  ASSERT_EQ(vm.TakeError(), kNoError);
  ASSERT_EQ(Depth(), 1);
  EXPECT_TRUE(Top().IsNull());
}

TEST_F(PropertyOperationsTest, FindOperationsSearchTheOuterScopeAndTheScriptGlobals) {
  // The outer scope holds a with-marked dynamic object.
  ValueArray outer(vm->GetHeap());
  CountedValue with = DynamicObject();
  with.SetFlag(Value::kFlag_WithScope, true);
  ASSERT_TRUE(outer.PushBack(with));
  vm->OpFindPropStrict(mFile, mP, &outer);
  ASSERT_EQ(vm.TakeError(), kNoError);
  ASSERT_EQ(Depth(), 1);
  EXPECT_EQ(Top().GetObject(), with.GetObject());
  Pop();

  // count is a slot of the block's script global.
  vm->OpFindPropStrict(mFile, mCount, nullptr);
  ASSERT_EQ(vm.TakeError(), kNoError);
  ASSERT_EQ(Depth(), 1);
  EXPECT_EQ(Top().GetObject(), mGlobal.GetObject());
  Pop();
  vm->OpFindProperty(mFile, mCount, nullptr, nullptr);
  ASSERT_EQ(vm.TakeError(), kNoError);
  ASSERT_EQ(Depth(), 1);
  EXPECT_EQ(Top().GetObject(), mGlobal.GetObject());
  Pop();

  // A run-time name is taken off the stack first.
  Push(vm.StringValue("p"));
  vm->OpFindPropStrict(mFile, mRuntimeName, &outer);
  ASSERT_EQ(vm.TakeError(), kNoError);
  ASSERT_EQ(Depth(), 1);
  EXPECT_EQ(Top().GetObject(), with.GetObject());
}

TEST_F(PropertyOperationsTest, GetLexRefusesRuntimeNamesWithoutTouchingTheStack) {
  Push(IntValue(1));
  for (uint32_t name : {mRuntimeNamespace, mRuntimeName}) {
    vm->OpGetLex(mFile, name, nullptr);
    EXPECT_EQ(vm.TakeError(), Error("TypeError", 1078)) << name;
    ASSERT_EQ(Depth(), 1) << name;
    EXPECT_EQ(Text(Top()), "1");
  }
}

TEST_F(PropertyOperationsTest, GetOuterScopeIndexMustBeBelowTheCount) {
  ValueArray outer(vm->GetHeap());
  ASSERT_TRUE(outer.PushBack(mGlobal));
  ASSERT_TRUE(outer.PushBack(IntValue(5)));
  InterpreterFrame frame;
  frame.pOuterScope = &outer;
  vm->OpGetOuterScope(frame, 1);
  ASSERT_EQ(vm.TakeError(), kNoError);
  ASSERT_EQ(Depth(), 1);
  EXPECT_EQ(Text(Pop()), "5");
  vm->OpGetOuterScope(frame, 0);
  ASSERT_EQ(Depth(), 1);
  EXPECT_EQ(Pop().GetObject(), mGlobal.GetObject());

  for (UInt32 index : {2u, 0xFFFFFFFFu}) {
    vm->OpGetOuterScope(frame, index);
    EXPECT_EQ(vm.TakeError(), Error("ReferenceError", 2006)) << index;
    EXPECT_EQ(Depth(), 0);
  }
  InterpreterFrame noOuter;
  vm->OpGetOuterScope(noOuter, 0);
  EXPECT_EQ(vm.TakeError(), Error("ReferenceError", 2006)) << "no outer scope";
}

// PropertyOperations - slots

TEST_F(PropertyOperationsTest, SlotStoresCoerceToTheSlotType) {
  struct Case {
    const char* what;
    UInt32 id;
    CountedValue stored;
    Error error;
    ValueKind kind;
    std::string read;
  };
  Case cases[] = {
      {"int from Number", 1, NumberValue(3.7), kNoError, ValueKind::Int, "3"},
      {"int from String", 1, vm.StringValue("12"), kNoError, ValueKind::Int, "12"},
      {"Array from Array", 3, vm.NewArray({IntValue(1), IntValue(2)}), kNoError, ValueKind::Object, "1,2"},
      {"Array from null", 3, CountedValue(Value::GetNullConst()), kNoError, ValueKind::Object, "null"},
      {"Array from Object", 3, vm.NewObject(), Error("TypeError", 1034), ValueKind::Undefined, ""},
  };
  for (Case& c : cases) {
    Push(mGlobal);
    Push(c.stored);
    vm->OpSetSlot(c.id);
    EXPECT_EQ(vm.TakeError(), c.error) << c.what;
    EXPECT_EQ(Depth(), 0) << c.what;
    Drain();
    if (c.error != kNoError) continue;
    Push(mGlobal);
    vm->OpGetSlot(c.id);
    ASSERT_EQ(vm.TakeError(), kNoError) << c.what;
    ASSERT_EQ(Depth(), 1) << c.what;
    EXPECT_EQ(Top().GetKind(), c.kind) << c.what;
    EXPECT_EQ(Text(Top()), c.read) << c.what;
    Drain();
  }
}

TEST_F(PropertyOperationsTest, SlotIdAndFinalIndexNameTheSameSlot) {
  const UInt32 countIndexPlusOne = OwnSlotBase() + 1;
  Push(mGlobal);
  Push(IntValue(21));
  vm->OpSetSlotByIndex(countIndexPlusOne);
  ASSERT_EQ(vm.TakeError(), kNoError);
  Push(mGlobal);
  vm->OpGetSlot(1);
  ASSERT_EQ(Depth(), 1);
  EXPECT_EQ(Text(Pop()), "21");
  Push(mGlobal);
  Push(IntValue(22));
  vm->OpSetSlot(1);
  Push(mGlobal);
  vm->OpGetSlotByIndex(countIndexPlusOne);
  ASSERT_EQ(vm.TakeError(), kNoError);
  ASSERT_EQ(Depth(), 1);
  EXPECT_EQ(Text(Pop()), "22");
  CountedValue count;
  ASSERT_TRUE(vm->GetPropertyOfValue(mGlobal, vm.Public("count"), &count));
  EXPECT_EQ(Text(count), "22");
}

TEST_F(PropertyOperationsTest, SlotIdCountsFromTheReceiversOwnTraitsLevel) {
  // The class side of Holder follows the standard members of Class.
  const CountedValue holder = HolderClass();
  ASSERT_TRUE(holder.IsKind(ValueKind::Class));
  const UInt32 base = GetScriptObject(holder)->GetTraits()->GetSlots().GetBase();
  ASSERT_GT(base, 0u);
  Push(holder);
  Push(NumberValue(6.5));
  vm->OpSetSlot(1);
  ASSERT_EQ(vm.TakeError(), kNoError);
  CountedValue s;
  ASSERT_TRUE(vm->GetPropertyOfValue(holder, vm.Public("s"), &s));
  EXPECT_TRUE(s.IsKind(ValueKind::Int));
  EXPECT_EQ(Text(s), "6");
  Push(holder);
  vm->OpGetSlotByIndex(base + 1);
  ASSERT_EQ(vm.TakeError(), kNoError);
  EXPECT_EQ(Text(Pop()), "6");
  // Id 0 would reach into the parent's slots.
  Push(holder);
  vm->OpGetSlot(0);
  EXPECT_EQ(vm.TakeError(), Error("ReferenceError", 1069));
}

TEST_F(PropertyOperationsTest, ConstSlotTakesOnlyTheInitForm) {
  const UInt32 limitIndexPlusOne = OwnSlotBase() + 2;
  Push(mGlobal);
  Push(IntValue(1));
  vm->OpSetSlot(2);
  EXPECT_EQ(vm.TakeError(), Error("ReferenceError", 1074)) << "setslot";
  Drain();
  Push(mGlobal);
  Push(IntValue(1));
  vm->OpSetSlotByIndex(limitIndexPlusOne);
  EXPECT_EQ(vm.TakeError(), Error("ReferenceError", 1074)) << "setproperty_slot";
  Drain();
  Push(mGlobal);
  Push(IntValue(8));
  vm->OpInitSlotByIndex(limitIndexPlusOne);
  ASSERT_EQ(vm.TakeError(), kNoError) << "initproperty_slot";
  EXPECT_EQ(vm->GetPropertyNesting(), 0u);
  Push(mGlobal);
  vm->OpGetSlot(2);
  ASSERT_EQ(Depth(), 1);
  EXPECT_EQ(Text(Pop()), "8");
}

TEST_F(PropertyOperationsTest, SlotOperationErrors) {
  const UInt32 past = OwnSlotBase() + 100;
  struct Case {
    const char* what;
    bool store;
    bool byIndex;
    CountedValue receiver;
    UInt32 number;
    Error error;
  };
  Case cases[] = {
      {"getslot null", false, false, CountedValue(Value::GetNullConst()), 1, kTypeError1009},
      {"getslot undefined", false, false, CountedValue(), 1, kTypeError1010},
      {"setslot null", true, false, CountedValue(Value::GetNullConst()), 1, kTypeError1009},
      {"getproperty_slot null", false, true, CountedValue(Value::GetNullConst()), 1, kTypeError1009},
      {"getslot id 0", false, false, mGlobal, 0, Error("ReferenceError", 1069)},
      {"getslot past the slots", false, false, mGlobal, 100, Error("ReferenceError", 1069)},
      {"getslot id near the top", false, false, mGlobal, 0xFFFFFFFFu, Error("ReferenceError", 1069)},
      {"setslot past the slots", true, false, mGlobal, 100, Error("ReferenceError", 1056)},
      {"getproperty_slot past", false, true, mGlobal, past, Error("ReferenceError", 1069)},
      {"setproperty_slot index 0", true, true, mGlobal, 0, Error("ReferenceError", 1056)},
  };
  for (Case& c : cases) {
    Push(c.receiver);
    if (c.store) Push(IntValue(1));
    if (c.store)
      c.byIndex ? vm->OpSetSlotByIndex(c.number) : vm->OpSetSlot(c.number);
    else
      c.byIndex ? vm->OpGetSlotByIndex(c.number) : vm->OpGetSlot(c.number);
    EXPECT_EQ(vm.TakeError(), c.error) << c.what;
    Drain();
  }
}

// The loop stores and reads the slots of script objects itself when the
// value needs no coercion; every case must end as the operations end it.
TEST_F(PropertyOperationsTest, SlotFormsInTheLoopAgreeWithTheOperations) {
  const UInt32 count = OwnSlotBase() + 1, limit = OwnSlotBase() + 2, any = OwnSlotBase() + 4;
  const CountedValue holder = HolderClass();
  ASSERT_TRUE(holder.IsKind(ValueKind::Class));
  const UInt32 holderStatic = GetScriptObject(holder)->GetTraits()->GetSlots().GetBase() + 1;
  struct Case {
    const char* what;
    bool onHolder;  // the receiver is the class Holder, else the script's global
    UInt32 indexPlusOne;
    UInt32 storeOp;
    std::vector<UInt32> push;
    CountedValue value;
  };
  const Case cases[] = {
      {"int slot, int", false, count, Op_setproperty_slot, {Op_pushbyte, 0xF9}, IntValue(-7)},
      {"int slot, uint", false, count, Op_setproperty_slot, {Op_pushuint, mUIntIndex},
       AS3::Test::UIntValue(4000000000u)},
      {"int slot, Number", false, count, Op_setproperty_slot, {Op_pushdouble, mDoubleIndex}, NumberValue(6.5)},
      {"int slot, String", false, count, Op_initproperty_slot, {Op_pushstring, mStringIndex}, vm.StringValue("12")},
      {"int slot, Boolean", false, count, Op_initproperty_slot, {Op_pushtrue}, AS3::Test::BoolValue(true)},
      {"const slot, set", false, limit, Op_setproperty_slot, {Op_pushbyte, 3}, IntValue(3)},
      {"const slot, init", false, limit, Op_initproperty_slot, {Op_pushbyte, 3}, IntValue(3)},
      {"untyped slot, String", false, any, Op_setproperty_slot, {Op_pushstring, mStringIndex}, vm.StringValue("12")},
      {"untyped slot, Number", false, any, Op_setproperty_slot, {Op_pushdouble, mDoubleIndex}, NumberValue(6.5)},
      {"static int slot, int", true, holderStatic, Op_setproperty_slot, {Op_pushbyte, 5}, IntValue(5)},
      {"static int slot, Number", true, holderStatic, Op_setproperty_slot, {Op_pushdouble, mDoubleIndex},
       NumberValue(6.5)},
      {"past the slots", false, OwnSlotBase() + 100, Op_setproperty_slot, {Op_pushbyte, 3}, IntValue(3)},
  };
  for (const Case& c : cases) {
    const CountedValue& receiver = c.onHolder ? holder : mGlobal;
    auto reset = [&] {
      Push(receiver);
      Push(IntValue(0));
      vm->OpInitSlotByIndex(c.indexPlusOne);
      vm.TakeError();
      Drain();
    };
    // The operations.
    reset();
    Push(receiver);
    Push(c.value);
    c.storeOp == Op_setproperty_slot ? vm->OpSetSlotByIndex(c.indexPlusOne) : vm->OpInitSlotByIndex(c.indexPlusOne);
    const Error storeError = vm.TakeError();
    Drain();
    Push(receiver);
    vm->OpGetSlotByIndex(c.indexPlusOne);
    const Error readError = vm.TakeError();
    const std::string expected =
        storeError != kNoError ? storeError.first : readError != kNoError ? readError.first : Text(Top());
    const ValueKind expectedKind = Depth() > 0 ? Top().GetKind() : ValueKind::Undefined;
    Drain();
    // The loop.
    reset();
    std::vector<UInt32> words = {Op_getlocal0};
    words.insert(words.end(), c.push.begin(), c.push.end());
    const std::vector<UInt32> rest = {c.storeOp, c.indexPlusOne, Op_getlocal0, Op_getproperty_slot, c.indexPlusOne,
                                      Op_returnvalue};
    words.insert(words.end(), rest.begin(), rest.end());
    Error error;
    const CountedValue result = RunWords(words, receiver, &error);
    const std::string got = error != kNoError ? error.first : Text(result);
    EXPECT_EQ(got, expected) << c.what;
    if (error == kNoError) {
      EXPECT_EQ(result.GetKind(), expectedKind) << c.what;
    }
    if (storeError != kNoError) {
      EXPECT_EQ(error, storeError) << c.what;
    }
    EXPECT_EQ(vm->GetPropertyNesting(), 0u) << c.what;
    // The global forms name the script global's slots by id and store as
    // setproperty_slot does.
    if (c.onHolder || c.storeOp != Op_setproperty_slot) continue;
    reset();
    const UInt32 id = c.indexPlusOne - OwnSlotBase();
    std::vector<UInt32> global = c.push;
    const std::vector<UInt32> globalRest = {Op_setglobalslot, id, Op_getglobalslot, id, Op_returnvalue};
    global.insert(global.end(), globalRest.begin(), globalRest.end());
    const CountedValue globalResult = RunWords(global, mGlobal, &error);
    EXPECT_EQ(error != kNoError ? error.first : Text(globalResult), expected) << c.what << " (global forms)";
    if (error == kNoError) {
      EXPECT_EQ(globalResult.GetKind(), expectedKind) << c.what << " (global forms)";
    }
  }
}

// A slot read straight after the read of its receiver from a register or
// the scope stack runs from the held receiver; it must answer as the
// operation does, and leave the counts of the receiver and of the value
// read as they were.
TEST_F(PropertyOperationsTest, SlotReadsOfHeldReceiversAgreeWithTheOperation) {
  const UInt32 count = OwnSlotBase() + 1, list = OwnSlotBase() + 3, any = OwnSlotBase() + 4;
  const UInt32 string = OwnSlotBase() + 5;
  ScriptObject* global = GetScriptObject(mGlobal);
  Push(mGlobal);
  Push(IntValue(-7));
  vm->OpSetSlotByIndex(count);
  Push(mGlobal);
  Push(vm.StringValue("held"));
  vm->OpSetSlotByIndex(any);
  Push(mGlobal);
  Push(vm.StringValue("held"));
  vm->OpSetSlotByIndex(string);
  Push(mGlobal);
  Push(vm.Construct(vm.Class("Array"), {IntValue(3)}));
  vm->OpSetSlotByIndex(list);
  ASSERT_EQ(vm.TakeError(), kNoError);
  Drain();
  Push(mGlobal);
  vm->OpGetSlotByIndex(any);
  const CountedValue text = Top();
  Drain();
  const UInt32 textNodeCount = text.GetStringNodeAsHeld()->RefCount;
  struct Case {
    const char* what;
    UInt32 indexPlusOne;
    std::vector<UInt32> receiver;  // pushes the receiver
    std::vector<UInt32> after;     // after the read, before returnvalue
  };
  const std::vector<UInt32> local0 = {Op_getlocal0}, local = {Op_getlocal, 0};
  const std::vector<UInt32> scope = {Op_getlocal0, Op_pushscope, Op_getscopeobject, 0};
  const std::vector<UInt32> popScope = {Op_popscope};
  const Case cases[] = {
      {"int slot, getlocal0", count, local0, {}},
      {"int slot, getlocal", count, local, {}},
      {"int slot, scope entry", count, scope, popScope},
      {"untyped slot, getlocal0", any, local0, {}},
      {"untyped slot, getlocal", any, local, {}},
      {"untyped slot, scope entry", any, scope, popScope},
      {"String slot, getlocal0", string, local0, {}},
      {"String slot, scope entry", string, scope, popScope},
      {"typed object slot, getlocal0", list, local0, {}},
      {"typed object slot, scope entry", list, scope, popScope},
      {"past the slots, getlocal0", OwnSlotBase() + 100, local0, {}},
      {"past the slots, scope entry", OwnSlotBase() + 100, scope, popScope},
      {"no slot, getlocal", 0, local, {}},
  };
  for (const Case& c : cases) {
    Push(mGlobal);
    vm->OpGetSlotByIndex(c.indexPlusOne);
    const Error expectedError = vm.TakeError();
    const std::string expected = expectedError != kNoError ? expectedError.first : Text(Top());
    const ValueKind expectedKind = expectedError != kNoError ? ValueKind::Undefined : Top().GetKind();
    Drain();
    const UInt32 globalCount = global->GetRefCount();
    std::vector<UInt32> words = c.receiver;
    words.push_back(Op_getproperty_slot);
    words.push_back(c.indexPlusOne);
    words.insert(words.end(), c.after.begin(), c.after.end());
    words.push_back(Op_returnvalue);
    Error error;
    {
      const CountedValue result = RunWords(words, mGlobal, &error);
      EXPECT_EQ(error != kNoError ? error.first : Text(result), expected) << c.what;
      EXPECT_EQ(error, expectedError) << c.what;
      EXPECT_EQ(result.GetKind(), expectedKind) << c.what;
    }
    EXPECT_EQ(global->GetRefCount(), globalCount) << c.what;
    EXPECT_EQ(text.GetStringNodeAsHeld()->RefCount, textNodeCount) << c.what;
  }
}

// The slot forms run in the loop only for a strong object receiver; a
// weak one, and Values of the kinds just outside the object kinds, take
// the operations, which the loop's answers must match whether the
// receiver is read from the register or pushed apart (dup, pop), with
// the count of the receiver's object as it was.
TEST_F(PropertyOperationsTest, SlotFormsOfOtherReceiverKindsAgreeWithTheOperations) {
  const UInt32 count = OwnSlotBase() + 1;
  const CountedValue holder = HolderClass();
  ASSERT_TRUE(holder.IsKind(ValueKind::Class));
  const UInt32 holderStatic = GetScriptObject(holder)->GetTraits()->GetSlots().GetBase() + 1;
  CountedValue weakGlobal(mGlobal);
  ASSERT_TRUE(weakGlobal.MakeWeak());
  CountedValue weakHolder(holder);
  ASSERT_TRUE(weakHolder.MakeWeak());
  GcObject* const global = GetScriptObject(mGlobal);
  GcObject* const holderObject = GetScriptObject(holder);
  struct Case {
    const char* what;
    CountedValue receiver;
    UInt32 indexPlusOne;
    GcObject* object;  // the receiver's object, whose count is kept
  };
  const Case cases[] = {
      {"strong global", mGlobal, count, global},
      {"weak global", weakGlobal, count, global},
      {"strong class", holder, holderStatic, holderObject},
      {"weak class", weakHolder, holderStatic, holderObject},
      {"String", vm.StringValue("12"), count, nullptr},
      {"Number", NumberValue(2.5), count, nullptr},
  };
  for (const Case& c : cases) {
    const Value& receiver = c.receiver;
    const UInt32 index = c.indexPlusOne;
    // The operations: a store of 5, then a read.
    Push(receiver);
    Push(IntValue(5));
    vm->OpSetSlotByIndex(index);
    const Error storeError = vm.TakeError();
    Drain();
    Push(receiver);
    vm->OpGetSlotByIndex(index);
    const Error readError = vm.TakeError();
    const std::string expected = storeError != kNoError  ? storeError.first + " " + std::to_string(storeError.second)
                                 : readError != kNoError ? readError.first + " " + std::to_string(readError.second)
                                                         : Text(Top());
    Drain();
    for (int apart = 0; apart < 2; ++apart) {
      std::vector<UInt32> words = {Op_getlocal0, Op_pushbyte, 5, Op_setproperty_slot, index, Op_getlocal0};
      if (apart) words.insert(words.end(), {Op_dup, Op_pop});
      words.insert(words.end(), {Op_getproperty_slot, index, Op_returnvalue});
      const UInt32 refs = c.object ? c.object->GetRefCount() : 0;
      Error error;
      {
        const CountedValue result = RunWords(words, receiver, &error);
        const std::string got = error != kNoError ? error.first + " " + std::to_string(error.second) : Text(result);
        EXPECT_EQ(got, expected) << c.what << (apart ? ", pushed apart" : ", held");
      }
      if (c.object) EXPECT_EQ(c.object->GetRefCount(), refs) << c.what << (apart ? ", pushed apart" : ", held");
    }
  }
}

// The field forms store and read the int field of a receiver of the
// traits their constant names; any other receiver (another class's
// object, null) runs the slot form of their first operand. Each program
// must end as its slot forms end it, with the receiver's count as it was;
// so must the read as the getfield_local0 run form over a getlocal0, and
// its getproperty_field entered alone by a branch past the run form's word.
TEST_F(PropertyOperationsTest, FieldFormsAgreeWithTheSlotForms) {
  const UInt32 count = OwnSlotBase() + 1;
  const CountedValue holder = HolderClass();
  ASSERT_TRUE(holder.IsKind(ValueKind::Class));
  const UInt32 holderStatic = GetScriptObject(holder)->GetTraits()->GetSlots().GetBase() + 1;
  TypeTraits* globalTraits = GetScriptObject(mGlobal)->GetTraits();
  const SlotEntry* slot = globalTraits->GetSlot(count - 1);
  ASSERT_TRUE(slot && slot->GetBinding() == kBinding_Int);
  const UInt32 field = MakeFieldWord(slot->GetOffset(), slot->GetBinding());
  // For the Holder: the field word of the global's second int slot, which
  // lies elsewhere than the Holder's static slot, so that a read at its
  // offset would miss that slot.
  const SlotEntry* second = globalTraits->GetSlot(count);
  const SlotEntry* holderSlot = GetScriptObject(holder)->GetTraits()->GetSlot(holderStatic - 1);
  ASSERT_TRUE(second && second->GetBinding() == kBinding_Int && holderSlot);
  ASSERT_NE(second->GetOffset(), holderSlot->GetOffset());
  const UInt32 elsewhere = MakeFieldWord(second->GetOffset(), second->GetBinding());
  const UInt32 constant = mFile->AddCodeConstant(globalTraits, ValueKind::ObjectTraitsRef);
  ASSERT_LT(constant, mFile->GetCodeConstantCount());
  struct Case {
    const char* what;
    CountedValue receiver;
    UInt32 indexPlusOne;
    bool init;                 // initproperty, else setproperty
    std::vector<UInt32> push;  // the value stored
    const char* stored;        // what the store and read give
  };
  const Case cases[] = {
      {"expected traits, int", mGlobal, count, false, {Op_pushbyte, 0xF9}, "-7"},
      {"expected traits, init", mGlobal, count, true, {Op_pushbyte, 5}, "5"},
      {"expected traits, Number to convert", mGlobal, count, false, {Op_pushdouble, mDoubleIndex}, "6"},
      {"expected traits, String to convert", mGlobal, count, false, {Op_pushstring, mStringIndex}, "12"},
      {"other traits", holder, holderStatic, false, {Op_pushbyte, 9}, "9"},
      {"other traits, init", holder, holderStatic, true, {Op_pushbyte, 4}, "4"},
      // Pushed by pushnull: a frame's this is never null.
      {"null receiver", CountedValue(Value::GetNullConst()), count, false, {Op_pushbyte, 1}, "TypeError 1009"},
  };
  // A store then a fused read, and a read of a receiver that is not held
  // in a register (dup, pop).
  enum Forms { kSlotForms, kFieldForms, kRunForms };
  auto programs = [&](const Case& c, Forms forms) {
    const bool fieldForms = forms != kSlotForms;
    auto access = [&](std::vector<UInt32>* words, UInt32 slotOp, UInt32 fieldOp) {
      words->push_back(fieldForms ? fieldOp : slotOp);
      words->push_back(c.indexPlusOne);
      if (fieldForms) words->insert(words->end(), {c.receiver.IsKind(ValueKind::Class) ? elsewhere : field, constant});
    };
    const UInt32 receiver = c.receiver.IsNull() ? Op_pushnull : Op_getlocal0;
    std::vector<UInt32> store = {receiver};
    store.insert(store.end(), c.push.begin(), c.push.end());
    access(&store, c.init ? Op_initproperty_slot : Op_setproperty_slot,
           c.init ? Op_initproperty_field : Op_setproperty_field);
    const bool run = forms == kRunForms && receiver == Op_getlocal0;
    store.push_back(run ? UInt32(Op_getfield_local0) : receiver);
    access(&store, Op_getproperty_slot, Op_getproperty_field);
    store.push_back(Op_returnvalue);
    std::vector<UInt32> read = {receiver, Op_dup, Op_pop};
    if (forms == kRunForms) read = {receiver, Op_jump, 1, Op_getfield_local0};
    access(&read, Op_getproperty_slot, Op_getproperty_field);
    read.push_back(Op_returnvalue);
    return std::vector<std::vector<UInt32>>{store, read};
  };
  auto reset = [&](const Case& c) {
    if (c.receiver.IsNull()) return;
    Push(c.receiver);
    Push(IntValue(0));
    vm->OpInitSlotByIndex(c.indexPlusOne);
    ASSERT_EQ(vm.TakeError(), kNoError) << c.what;
    Drain();
  };
  for (const Case& c : cases) {
    const std::vector<std::vector<UInt32>> slotForms = programs(c, kSlotForms);
    for (Forms forms : {kFieldForms, kRunForms}) {
      for (size_t i = 0; i < slotForms.size(); ++i) {
        const std::vector<std::vector<UInt32>> fieldForms = programs(c, forms);
        const std::string which =
            std::string(i == 0 ? " (store, read)" : " (read)") + (forms == kRunForms ? ", run form" : "");
        Error expectedError, error;
        reset(c);
        const Value& self = c.receiver.IsNull() ? mGlobal : c.receiver;
        const CountedValue expected = RunWords(slotForms[i], self, &expectedError);
        reset(c);
        GcObject* object = c.receiver.IsNull() ? nullptr : GetScriptObject(c.receiver);
        const UInt32 refs = object ? object->GetRefCount() : 0;
        {
          const CountedValue got = RunWords(fieldForms[i], self, &error);
          EXPECT_EQ(error, expectedError) << c.what << which;
          EXPECT_EQ(Text(got), Text(expected)) << c.what << which;
          EXPECT_EQ(got.GetKind(), expected.GetKind()) << c.what << which;
          const std::string answer =
              error != kNoError ? error.first + " " + std::to_string(error.second) : Text(got);
          if (i == 0) EXPECT_EQ(answer, c.stored) << c.what << which;
        }
        if (object) EXPECT_EQ(object->GetRefCount(), refs) << c.what << which;
        EXPECT_EQ(vm->GetPropertyNesting(), 0u) << c.what << which;
      }
    }
  }
}

// this.c = this.a + this.b of int fields as the addfields_local0_int run
// form, as its instructions run alone, and as they run entered past the
// form's word by a branch, end as the slot forms end it: the sum wrapped
// as add_int wraps it, the store of either kind, the receiver's count as
// it was; a receiver of other traits runs the slot forms.
TEST_F(PropertyOperationsTest, AddOfFieldsOfThisAgreesWithTheSlotForms) {
  const FieldSites sites = GetFieldSites();
  ASSERT_TRUE(sites.holder.IsKind(ValueKind::Class));
  const UInt32 first = sites.first, second = sites.second, holderStatic = sites.holderStatic, constant = sites.constant;
  const CountedValue& holder = sites.holder;
  const auto fieldWord = [&](UInt32 indexPlusOne) { return GlobalIntFieldWord(indexPlusOne); };
  struct Case {
    const char* what;
    CountedValue receiver;
    UInt32 a, b, c;      // slot indices + 1
    SInt32 valueA, valueB;
    bool init;
    const char* result;  // this.c afterwards
  };
  const Case cases[] = {
      {"a + b into a", mGlobal, first, second, first, 40, 2, false, "42"},
      {"a + b into b, init", mGlobal, first, second, second, -50, 8, true, "-42"},
      {"wraps past the int range", mGlobal, first, second, first, 0x7FFFFFFF, 1, false, "-2147483648"},
      {"a + a into b, init", mGlobal, first, first, second, -3, -3, true, "-6"},
      {"other traits", holder, holderStatic, holderStatic, holderStatic, 21, 21, false, "42"},
  };
  for (const Case& c : cases) {
    const bool global = !c.receiver.IsKind(ValueKind::Class);
    const auto field = [&](UInt32 index) { return fieldWord(global ? index : first); };
    for (Program p : {kSlotForms, kRunForm, kAlone, kPastTheForm}) {
      std::vector<UInt32> words;
      if (p == kSlotForms) {
        words = {Op_getlocal0, Op_getlocal0, Op_getproperty_slot, c.a, Op_getlocal0, Op_getproperty_slot, c.b,
                 Op_add_int, c.init ? Op_initproperty_slot : Op_setproperty_slot, c.c};
      } else {
        if (p == kPastTheForm) words = {Op_getlocal0, Op_jump, 1};
        words.push_back(p == kAlone ? UInt32(Op_getlocal0) : UInt32(Op_addfields_local0_int));
        words.insert(words.end(), {Op_getfield_local0, Op_getproperty_field, c.a, field(c.a), constant,
                                   Op_getfield_local0, Op_getproperty_field, c.b, field(c.b), constant, Op_add_int,
                                   c.init ? Op_initproperty_field : Op_setproperty_field, c.c, field(c.c), constant});
      }
      words.insert(words.end(), {Op_getlocal0, Op_getproperty_slot, c.c, Op_returnvalue});
      const std::string which = c.what + std::string(ProgramName(p));
      ExpectIntOfFieldWords(words, c.receiver, {{c.a, c.valueA}, {c.b, c.valueB}}, c.result, which);
    }
  }
}

// a R k || b R' k' of int fields as the iforfields_local0_int run form,
// as its instructions run alone, and as they run entered past the form's
// word by a branch, take the same way: after the iffalse_bool when either
// test holds, its branch (forward or back) when neither does; the
// receiver's count as it was; a receiver of other traits runs the slot
// forms.
TEST_F(PropertyOperationsTest, OrOfFieldTestsOfThisTakesTheWayItsInstructionsTake) {
  const FieldSites sites = GetFieldSites();
  ASSERT_TRUE(sites.holder.IsKind(ValueKind::Class));
  const UInt32 first = sites.first, second = sites.second, holderStatic = sites.holderStatic, constant = sites.constant;
  const CountedValue& holder = sites.holder;
  const auto fieldWord = [&](UInt32 indexPlusOne) { return GlobalIntFieldWord(indexPlusOne); };
  struct IntPush {
    UInt32 op, operand;
  };
  const IntPush zero{Op_pushbyte, 0}, minusThree{Op_pushbyte, 0xFD}, thousand{Op_pushshort, 1000},
      million{Op_pushint, mMillionIndex}, outOfPool{Op_pushint, 1000000};
  struct Case {
    const char* what;
    CountedValue receiver;
    UInt32 a, b;  // slot indices + 1
    SInt32 valueA, valueB;
    UInt32 branch;  // a's test
    IntPush k;
    UInt32 relation;  // b's test
    IntPush k2;
    bool holds;
  };
  const Case cases[] = {
      {"a < 0", mGlobal, first, second, -5, 500, Op_iflt_int, zero, Op_greaterthan, thousand, true},
      {"neither", mGlobal, first, second, 5, 500, Op_iflt_int, zero, Op_greaterthan, thousand, false},
      {"b > 1000", mGlobal, first, second, 5, 1001, Op_iflt_int, zero, Op_greaterthan, thousand, true},
      {"at both bounds", mGlobal, first, second, 0, 1000, Op_iflt_int, zero, Op_greaterthan, thousand, false},
      {"one field twice", mGlobal, first, first, 1001, 1001, Op_iflt_int, zero, Op_greaterthan, thousand, true},
      {"int minimum", mGlobal, first, second, -2147483647 - 1, 0, Op_iflt_int, zero, Op_greaterthan, thousand, true},
      {"a >= -3 of a signed byte", mGlobal, first, second, -3, 0, Op_ifge_int, minusThree, Op_lessthan, zero, true},
      {"a > -3 and b <= -3 fail", mGlobal, first, second, -3, -2, Op_ifgt_int, minusThree, Op_lessequals, minusThree,
       false},
      {"pool int: a != k fails, b < k", mGlobal, first, second, -1000000, -1000001, Op_ifne_int, million,
       Op_lessthan, million, true},
      {"pool int past the pool is 0", mGlobal, first, second, 1, 0, Op_ifle_int, outOfPool, Op_greaterequals,
       outOfPool, true},
      {"a == k, b >= k fail", mGlobal, first, second, 7, 2, Op_ifeq_int, IntPush{Op_pushbyte, 8}, Op_greaterequals,
       IntPush{Op_pushbyte, 3}, false},
      {"other traits, holds", holder, holderStatic, holderStatic, 21, 21, Op_ifgt_int, IntPush{Op_pushbyte, 20},
       Op_lessthan, zero, true},
      {"other traits, fails", holder, holderStatic, holderStatic, 21, 21, Op_iflt_int, zero, Op_greaterthan,
       thousand, false},
  };
  enum Program { kAlone, kRunForm, kPastTheForm };
  for (const Case& c : cases) {
    const bool global = !c.receiver.IsKind(ValueKind::Class);
    const auto field = [&](UInt32 index) { return global ? fieldWord(index) : fieldWord(first); };
    for (const bool backward : {false, true}) {
      for (Program p : {kAlone, kRunForm, kPastTheForm}) {
        // A false test returns 0, from before the form when backward.
        std::vector<UInt32> words;
        if (backward) words = {Op_jump, 3, Op_pushbyte, 0, Op_returnvalue};
        if (p == kPastTheForm) words.insert(words.end(), {Op_pushtrue, Op_jump, 1});
        const UInt32 start = UInt32(words.size());
        words.push_back(p == kAlone ? UInt32(Op_pushtrue) : UInt32(Op_iforfields_local0_int));
        words.insert(words.end(), {Op_getfield_local0, Op_getproperty_field, c.a, field(c.a), constant, c.k.op,
                                   c.k.operand, c.branch, 9, Op_pop_plain, Op_getfield_local0, Op_getproperty_field,
                                   c.b, field(c.b), constant, c.k2.op, c.k2.operand, c.relation, Op_iffalse_bool});
        words.push_back(backward ? UInt32(SInt32(2) - SInt32(start + 21)) : 3u);
        words.insert(words.end(), {Op_pushbyte, 1, Op_returnvalue});
        if (!backward) words.insert(words.end(), {Op_pushbyte, 0, Op_returnvalue});
        const std::string which = c.what + std::string(p == kAlone ? ", alone" : p == kRunForm ? ", run form"
                                                                                              : ", past the form") +
                                  (backward ? ", back" : "");
        ExpectIntOfFieldWords(words, c.receiver, {{c.a, c.valueA}, {c.b, c.valueB}}, c.holds ? "1" : "0", which);
      }
    }
  }
}

// The runs of r.c = r.a + s (register 2 the receiver, the operand in
// register 3 or 5) as their run forms, as their instructions run alone
// and entered past the form's word by a branch: each ends as the general
// forms end it (the slot forms for the fields, the instructions alone for
// the dynamic properties), with the same result, kind and error, and the
// receiver's count as it was.
std::string AddToPropertyRunName(int program) {
  static const char* const kNames[] = {", slot forms", ", run form", ", alone", ", past the form"};
  return kNames[program];
}

TEST_F(PropertyOperationsTest, AddToAFieldOfALocalAgreesWithTheSlotForms) {
  const FieldSites sites = GetFieldSites();
  ASSERT_TRUE(sites.holder.IsKind(ValueKind::Class));
  const UInt32 first = sites.first, second = sites.second;
  struct Case {
    const char* what;
    CountedValue receiver;  // null: register 2 holds null
    UInt32 a, c;            // slot indices + 1
    SInt32 valueA;
    UInt32 operand;         // pushbyte's byte
    bool longOperand, init;
    const char* result;     // the field c afterwards, or the error
  };
  const Case cases[] = {
      // The second slot is read-only: only an init stores into it.
      {"a + s into c, init", mGlobal, first, second, 40, 2, false, true, "42"},
      {"a + s into a, long operand", mGlobal, first, first, -50, 8, true, false, "-42"},
      {"negative operand, init", mGlobal, first, second, 5, 0xF9, false, true, "-2"},
      {"wraps past the int range", mGlobal, first, first, 0x7FFFFFFF, 1, true, false, "-2147483648"},
      {"other traits", sites.holder, sites.holderStatic, sites.holderStatic, 21, 21, false, false, "42"},
      {"null receiver", CountedValue(Value::GetNullConst()), first, second, 0, 1, false, false, "TypeError 1009"},
  };
  for (const Case& c : cases) {
    const bool global = c.receiver.IsKind(ValueKind::Object);
    const Value& self = c.receiver.IsNull() ? mGlobal : c.receiver;
    const auto field = [&](UInt32 index) { return GlobalIntFieldWord(global ? index : first); };
    const UInt32 operandRead = c.longOperand ? UInt32(Op_getlocal) : UInt32(Op_getlocal3);
    std::string expected;
    for (int p = 0; p < 4; ++p) {
      std::vector<UInt32> words = {c.receiver.IsNull() ? UInt32(Op_pushnull) : UInt32(Op_getlocal0),
                                   Op_setlocal2, Op_pushbyte, c.operand};
      words.insert(words.end(), {Op_setlocal, c.longOperand ? 5u : 3u});
      std::vector<UInt32> operand = {operandRead};
      if (c.longOperand) operand.push_back(5);
      if (p == 0) {
        words.insert(words.end(), {Op_getlocal2, Op_getlocal2, Op_getproperty_slot, c.a});
        words.insert(words.end(), operand.begin(), operand.end());
        words.insert(words.end(), {Op_add_int, c.init ? Op_initproperty_slot : Op_setproperty_slot, c.c});
      } else {
        if (p == 3) words.insert(words.end(), {Op_getlocal2, Op_jump, 1});
        words.push_back(p == 2 ? UInt32(Op_getlocal2) : UInt32(Op_addfield_local_int));
        words.insert(words.end(), {Op_getlocal2, Op_getproperty_field, c.a, field(c.a), sites.constant});
        words.insert(words.end(), operand.begin(), operand.end());
        words.insert(words.end(), {Op_add_int, c.init ? Op_initproperty_field : Op_setproperty_field, c.c,
                                   field(c.c), sites.constant});
      }
      words.insert(words.end(), {Op_getlocal0, Op_getproperty_slot, c.c, Op_returnvalue});
      const std::string which = c.what + AddToPropertyRunName(p);
      Push(self);
      Push(IntValue(c.valueA));
      vm->OpInitSlotByIndex(c.a);
      ASSERT_EQ(vm.TakeError(), kNoError) << which;
      Drain();
      GcObject* object = GetScriptObject(self);
      const UInt32 refs = object->GetRefCount();
      Error error;
      std::string answer;
      {
        const CountedValue got = RunWords(words, self, &error, {}, mLocalsBody);
        answer = error != kNoError ? error.first + " " + std::to_string(error.second) : Text(got);
        if (error == kNoError) {
          EXPECT_EQ(got.GetKind(), ValueKind::Int) << which;
        }
      }
      EXPECT_EQ(answer, c.result) << which;
      if (p == 0) expected = answer;
      EXPECT_EQ(answer, expected) << which;
      EXPECT_EQ(object->GetRefCount(), refs) << which;
      EXPECT_EQ(vm->GetFrameCount(), 0u) << which;
    }
  }
}

TEST_F(PropertyOperationsTest, AddToAPropertyOfALocalAgreesWithItsInstructionsRunAlone) {
  const CountedValue stored = vm.NewObject();
  struct Case {
    const char* what;
    bool sealed;               // a QName object, else a plain object
    const char* a;             // the name read (p or message), null: missing
    CountedValue valueA;       // p's value
    CountedValue valueB;       // message's value before
    std::vector<UInt32> push;  // the operand
    bool longOperand, init;
    bool intoA;                // the sum stored into p, else into message
  };
  Case cases[] = {
      {"Int + Int into another", false, "p", IntValue(40), IntValue(0), {Op_pushbyte, 2}, false, false, false},
      {"Number + Int, init, long operand", false, "p", NumberValue(6.5), IntValue(0), {Op_pushbyte, 0xF9}, true,
       true, false},
      {"into itself", false, "p", IntValue(3), IntValue(0), {Op_pushbyte, 4}, false, false, true},
      {"an object stored over", false, "p", IntValue(1), stored, {Op_pushbyte, 1}, false, false, false},
      {"a String read", false, "p", vm.StringValue("x"), IntValue(0), {Op_pushbyte, 1}, true, false, false},
      {"a String operand", false, "p", IntValue(5), IntValue(0), {Op_pushstring, mStringIndex}, false, false,
       false},
      {"an object read", false, "p", stored, IntValue(0), {Op_pushbyte, 1}, false, false, false},
      {"a missing name", false, nullptr, IntValue(0), IntValue(0), {Op_pushbyte, 1}, false, false, false},
      {"a sealed receiver", true, "p", IntValue(0), IntValue(0), {Op_pushbyte, 1}, false, false, false},
  };
  for (const Case& c : cases) {
    const UInt32 a = c.a ? mP : mMissing, b = c.intoA ? mP : mMessage;
    const UInt32 store = c.init ? UInt32(Op_initproperty) : UInt32(Op_setproperty);
    std::vector<UInt32> operand = {c.longOperand ? UInt32(Op_getlocal) : UInt32(Op_getlocal3)};
    if (c.longOperand) operand.push_back(5);
    std::string expected;
    for (int p : {2, 1, 3}) {
      const CountedValue receiver = c.sealed ? SealedObject() : vm.NewObject();
      if (!c.sealed) {
        ASSERT_EQ(vm.Write(receiver, "p", c.valueA), kNoError);
        ASSERT_EQ(vm.Write(receiver, "message", c.valueB), kNoError);
      }
      std::vector<UInt32> words = {Op_getlocal0, Op_setlocal2};
      words.insert(words.end(), c.push.begin(), c.push.end());
      words.insert(words.end(), {Op_setlocal, c.longOperand ? 5u : 3u});
      // Three rounds: the first fills the names' caches.
      words.insert(words.end(), {Op_pushbyte, 3, Op_setlocal, 4});
      const size_t top = words.size();
      if (p == 3) words.insert(words.end(), {Op_getlocal2, Op_jump, 1});
      words.push_back(p == 2 ? UInt32(Op_getlocal2) : UInt32(Op_addprop_local));
      words.insert(words.end(), {Op_getlocal2, Op_getproperty, a});
      words.insert(words.end(), operand.begin(), operand.end());
      words.insert(words.end(), {Op_add, store, b, Op_declocal_int, 4, Op_getlocal, 4, Op_iftrue, 0});
      words.back() = UInt32(SInt32(top) - SInt32(words.size()));
      words.insert(words.end(), {Op_getlocal2, Op_getproperty, b, Op_returnvalue});
      const std::string which = c.what + AddToPropertyRunName(p);
      GcObject* object = GetScriptObject(receiver);
      GcObject* other = GetScriptObject(stored);
      const UInt32 refs = object->GetRefCount();
      Error error;
      std::string answer;
      {
        const CountedValue got = RunWords(words, receiver, &error, {}, mLocalsBody);
        answer = error != kNoError ? error.first + " " + std::to_string(error.second)
                                   : Text(got) + " " + std::to_string(int(got.GetKind()));
      }
      answer += " p " + (c.sealed ? std::string() : Text(vm.Read(receiver, "p")));
      answer += " stored " + std::to_string(other->GetRefCount());
      if (p == 2) expected = answer;
      EXPECT_EQ(answer, expected) << which;
      EXPECT_EQ(object->GetRefCount(), refs) << which;
      EXPECT_EQ(vm->GetFrameCount(), 0u) << which;
    }
  }
}


// this.c = this.a + r of int fields and an int register r as the
// addtofield_local0_int run form, as its instructions run alone, and as
// they run entered past the form's word by a branch, end as the slot forms
// end it: the sum wrapped as add_int wraps it, the store of either kind,
// the register and the receiver's count as they were; a receiver of other
// traits runs the slot forms.
TEST_F(PropertyOperationsTest, AddOfARegisterToAFieldOfThisAgreesWithTheSlotForms) {
  const FieldSites sites = GetFieldSites();
  ASSERT_TRUE(sites.holder.IsKind(ValueKind::Class));
  const UInt32 first = sites.first, second = sites.second, constant = sites.constant;
  struct Case {
    const char* what;
    CountedValue receiver;
    UInt32 a, c;      // slot indices + 1
    UInt32 reg;       // 1 to 3 read by getlocalN, else by getlocal
    SInt32 field, addend;
    bool init;
    const char* result;  // this.c afterwards
  };
  const Case cases[] = {
      {"a + r1 into a", mGlobal, first, first, 1, 40, 2, false, "42"},
      {"a + r3 into c, init", mGlobal, first, second, 3, -50, 8, true, "-42"},
      {"a + r5 by the long read", mGlobal, first, first, 5, 7, -9, false, "-2"},
      {"a + r4 by the long read into c, init", mGlobal, second, first, 4, 1, 1, true, "2"},
      {"wraps past the int range", mGlobal, first, first, 2, 0x7FFFFFFF, 1, false, "-2147483648"},
      {"other traits", sites.holder, sites.holderStatic, sites.holderStatic, 1, 21, 21, false, "42"},
  };
  for (const Case& c : cases) {
    const bool global = !c.receiver.IsKind(ValueKind::Class);
    const auto field = [&](UInt32 index) { return GlobalIntFieldWord(global ? index : first); };
    std::vector<UInt32> read = {Op_getlocal, c.reg};
    if (c.reg <= 3) read = {Op_getlocal0 + c.reg};
    std::vector<SInt32> registers = {-1, -2, -3, -4, -5};
    registers[c.reg - 1] = c.addend;
    for (Program p : {kSlotForms, kRunForm, kAlone, kPastTheForm}) {
      std::vector<UInt32> words;
      if (p == kSlotForms) {
        words = {Op_getlocal0, Op_getlocal0, Op_getproperty_slot, c.a};
        words.insert(words.end(), read.begin(), read.end());
        words.insert(words.end(), {Op_add_int, c.init ? Op_initproperty_slot : Op_setproperty_slot, c.c});
      } else {
        if (p == kPastTheForm) words = {Op_getlocal0, Op_jump, 1};
        words.push_back(p == kAlone ? UInt32(Op_getlocal0) : UInt32(Op_addtofield_local0_int));
        words.insert(words.end(), {Op_getfield_local0, Op_getproperty_field, c.a, field(c.a), constant});
        words.insert(words.end(), read.begin(), read.end());
        words.insert(words.end(),
                     {Op_add_int, c.init ? Op_initproperty_field : Op_setproperty_field, c.c, field(c.c), constant});
      }
      // this.c less the register, which the sum leaves as it was.
      words.insert(words.end(), {Op_getlocal0, Op_getproperty_slot, c.c});
      words.insert(words.end(), read.begin(), read.end());
      words.insert(words.end(), {Op_subtract_int, Op_returnvalue});
      const std::string which = c.what + std::string(ProgramName(p));
      InitSlot(c.receiver, c.c, IntValue(-100));
      InitSlot(c.receiver, c.a, IntValue(c.field));
      const CountedValue got = RunKeepingCount(words, c.receiver, which, registers);
      EXPECT_EQ(got.GetKind(), ValueKind::Int) << which;
      const SInt32 expected = SInt32(UInt32(std::stoll(c.result)) - UInt32(c.addend));
      EXPECT_EQ(got.GetInt(), expected) << which << " (this.c " << c.result << " less the register)";
    }
  }
}

// A field read right after getouterscope reads the outer entry's field
// without pushing the entry, and must end as the two run apart (a no-op
// between them) end: the same value and kind, the entry's and the value's
// counts as they were; a field form of other traits reads as its slot
// form.
TEST_F(PropertyOperationsTest, FieldReadOfAnOuterScopeEntryAgreesWithTheReadAlone) {
  const UInt32 base = OwnSlotBase();
  const UInt32 count = base + 1, list = base + 3, any = base + 4, text = base + 5;
  TypeTraits* globalTraits = GetScriptObject(mGlobal)->GetTraits();
  const SlotEntry* countSlot = globalTraits->GetSlot(count - 1);
  ASSERT_TRUE(countSlot && countSlot->GetBinding() == kBinding_Int);
  const UInt32 countField = MakeFieldWord(countSlot->GetOffset(), countSlot->GetBinding());
  const UInt32 own = mFile->AddCodeConstant(globalTraits, ValueKind::ObjectTraitsRef);
  const CountedValue holder = HolderClass();
  const UInt32 other = mFile->AddCodeConstant(GetScriptObject(holder)->GetTraits(), ValueKind::StaticTraitsRef);
  const CountedValue array = vm.NewArray({IntValue(1)});
  const CountedValue object = vm.NewObject();
  const std::pair<UInt32, CountedValue> stores[] = {
      {count, IntValue(7)}, {list, array}, {any, object}, {text, vm.StringValue("seven")}};
  for (const auto& store : stores) InitSlot(mGlobal, store.first, store.second);
  struct Case {
    const char* what;
    std::vector<UInt32> read;
    const char* result;
    ValueKind kind;
  };
  const Case cases[] = {
      {"int slot", {Op_getproperty_slot, count}, "7", ValueKind::Int},
      {"Array slot", {Op_getproperty_slot, list}, "1", ValueKind::Object},
      {"untyped slot holding an object", {Op_getproperty_slot, any}, "[object Object]", ValueKind::Object},
      {"String slot", {Op_getproperty_slot, text}, "seven", ValueKind::String},
      {"int field", {Op_getproperty_field, count, countField, own}, "7", ValueKind::Int},
      {"field form of other traits", {Op_getproperty_field, text, countField, other}, "seven", ValueKind::String},
  };
  for (const Case& c : cases) {
    for (bool apart : {false, true}) {
      std::vector<UInt32> words = {Op_getouterscope, 0};
      if (apart) words.push_back(Op_nop);
      words.insert(words.end(), c.read.begin(), c.read.end());
      words.push_back(Op_returnvalue);
      const std::string which = c.what + std::string(apart ? ", apart" : ", fused");
      const UInt32 globalRefs = GetScriptObject(mGlobal)->GetRefCount();
      const UInt32 arrayRefs = GetScriptObject(array)->GetRefCount();
      const UInt32 objectRefs = GetScriptObject(object)->GetRefCount();
      Error error;
      {
        const CountedValue got = RunWords(words, mGlobal, &error);
        EXPECT_EQ(error, kNoError) << which;
        EXPECT_EQ(Text(got), c.result) << which;
        EXPECT_EQ(got.GetKind(), c.kind) << which;
      }
      EXPECT_EQ(GetScriptObject(mGlobal)->GetRefCount(), globalRefs) << which;
      EXPECT_EQ(GetScriptObject(array)->GetRefCount(), arrayRefs) << which;
      EXPECT_EQ(GetScriptObject(object)->GetRefCount(), objectRefs) << which;
    }
  }
}

TEST_F(PropertyOperationsTest, GlobalSlotsAreThoseOfTheRunningFramesGlobal) {
  // Without a frame there is no global object.
  vm->OpGetGlobalSlot(1);
  EXPECT_EQ(vm.TakeError(), kTypeError1009) << "getglobalslot";
  Drain();
  Push(IntValue(1));
  vm->OpSetGlobalSlot(1);
  EXPECT_EQ(vm.TakeError(), kTypeError1009) << "setglobalslot";
  EXPECT_EQ(Depth(), 0);

  ValueArray outer(vm->GetHeap());
  ASSERT_TRUE(outer.PushBack(mGlobal));
  vm->PushCallFrame(Value::GetUndefinedConst(), mFile, mBody, Value::GetUndefinedConst(), 0, nullptr, false, &outer,
                    nullptr);
  ASSERT_EQ(vm.TakeError(), kNoError);
  ASSERT_EQ(vm->GetCurrentGlobalObject(), GetScriptObject(mGlobal));
  Value* frameBase = vm->GetOperandStack().GetTop();
  CountedValue value = vm.StringValue("41");
  vm->GetOperandStack().PushMove(&value);
  vm->OpSetGlobalSlot(1);
  ASSERT_EQ(vm.TakeError(), kNoError);
  EXPECT_EQ(vm->GetOperandStack().GetTop(), frameBase);
  vm->OpGetGlobalSlot(1);
  ASSERT_EQ(vm.TakeError(), kNoError);
  ASSERT_EQ(vm->GetOperandStack().GetTop(), frameBase + 1);
  Value read;
  vm->GetOperandStack().PopMove(&read);
  EXPECT_TRUE(read.IsKind(ValueKind::Int));
  EXPECT_EQ(Text(read), "41");
  read.Release();
  vm->PopTopFrame();
}

// PropertyOperations - translated code

TEST_F(PropertyOperationsTest, TranslatedCodeAgreesOnTheOperandLayout) {
  struct Case {
    const char* what;
    uint32_t body;
    ValueKind kind;
    std::string result;  // empty: the global object
  };
  const Case cases[] = {
      {"run-time name of setproperty and getproperty", mRuntimeNameBody, ValueKind::Int, "7"},
      {"global slot store and read", mGlobalSlotBody, ValueKind::Int, "9"},
      {"scope object of a with entry", mWithBody, ValueKind::Object, ""},
  };
  for (const Case& c : cases) {
    Error error;
    const CountedValue result = Run(c.body, &error);
    ASSERT_EQ(error, kNoError) << c.what;
    EXPECT_EQ(result.GetFlags(), UInt32(c.kind)) << c.what;
    if (c.result.empty()) {
      EXPECT_EQ(result.GetObject(), mGlobal.GetObject()) << c.what;
    } else {
      EXPECT_EQ(Text(result), c.result) << c.what;
    }
  }
  EXPECT_EQ(vm->GetScopeStack().GetCount(), mScopeCount);
}

// Statics of a base class

// class Base { static var s:int = 7; static const k:String = "key";
//              static var t:int = 3; static function m() { return this.s } }
// class Sub extends Base { static function t() { return "sub t" }, and
//   one method per case of Uses below, reading bare names }
// The script defines them as compilers do: Object, then Base pushed as
// scopes around each newclass.
class InheritedStaticTest : public ::testing::Test {
 protected:
  enum : uint8_t {
    kPushScope = 0x30, kNewClass = 0x58, kGetLex = 0x60, kInitProperty = 0x68, kFindPropStrict = 0x5D,
    kFindProperty = 0x5E, kCallProperty = 0x46, kConstruct = 0x42,
  };
  // A method of Sub and the probe that calls it from the script's scope.
  struct Use {
    std::string What;
    bool Instance;  // an instance method, else static
    const char* Result;
    uint32_t Probe;
  };

  void SetUp() override {
    AbcAssembler a;
    // The method index (the same as its body's).
    auto method = [&a](const AsmCode& code, uint32_t maxStack) {
      const uint32_t index = a.Method(AsmMethod());
      a.Body({index, maxStack, 1, 0, 4, code.Bytes(), {}, {}});
      return index;
    };
    const uint32_t object = a.QName("", "Object"), base = a.QName("", "Base"), sub = a.QName("", "Sub");
    const uint32_t intType = a.QName("", "int"), s = a.QName("", "s"), k = a.QName("", "k"), t = a.QName("", "t");
    const uint32_t m = a.QName("", "m"), hasOwn = a.QName("", "hasOwnProperty");
    method(AsmCode()
               .Op(kGetLocal0).Op(kPushScope)
               .Op(kGetLocal0).Op(kGetLex, object).Op(kPushScope).Op(kGetLex, object).Op(kNewClass, 0)
               .Op(kPopScope).Op(kInitProperty, base)
               .Op(kGetLocal0).Op(kGetLex, object).Op(kPushScope).Op(kGetLex, base).Op(kPushScope)
               .Op(kGetLex, base).Op(kNewClass, 1).Op(kPopScope).Op(kPopScope).Op(kInitProperty, sub)
               .Op(kReturnVoid),
           3);
    const uint32_t empty = method(AsmCode().Op(kReturnVoid), 1);

    auto declare = [empty](uint32_t name, uint32_t super) {
      AsmClass c;
      c.Name = name;
      c.Super = super;
      c.InstanceInit = empty;
      c.ClassInit = empty;
      return c;
    };
    AsmClass baseClass = declare(base, object);
    baseClass.ClassTraits = {
        {s, AsmTrait::kSlot, 1, intType, a.Int(7), 0x03},
        {k, AsmTrait::kConst, 2, a.QName("", "String"), a.String("key"), 0x01},
        {t, AsmTrait::kSlot, 3, intType, a.Int(3), 0x03},
        AsmTrait::Method(m, method(AsmCode().Op(kGetLocal0).Op(kGetProperty, s).Op(kReturnValue), 1)),
    };
    a.Class(baseClass);

    AsmClass subClass = declare(sub, base);
    subClass.ClassTraits = {
        AsmTrait::Method(t, method(AsmCode().Op(kPushString, a.String("sub t")).Op(kReturnValue), 1))};
    struct Case {
      const char* what;
      bool instance;
      AsmCode code;  // after getlocal0, pushscope
      const char* result;
    };
    const Case cases[] = {
        {"getlex of a base static var from a static method", false, AsmCode().Op(kGetLex, s), "7"},
        {"findpropstrict and getproperty of a base static const", false,
         AsmCode().Op(kFindPropStrict, k).Op(kGetProperty, k), "key"},
        {"a base static method called by its bare name, on the base", false,
         AsmCode().Op(kFindPropStrict, m).Op(kCallProperty, m, 0), "7"},
        {"a store by bare name, into the base's slot", false,
         AsmCode().Op(kFindProperty, s).Op(kPushByte).U8(9).Op(kSetProperty, s).Op(kGetLex, base).Op(kGetProperty, s),
         "9"},
        {"getlex of a base static from an instance method", true, AsmCode().Op(kGetLex, k), "key"},
        {"the subclass's own static method named like a base static var", false,
         AsmCode().Op(kFindPropStrict, t).Op(kCallProperty, t, 0), "sub t"},
    };
    for (const Case& c : cases) {
      AsmCode code;
      code.Op(kGetLocal0).Op(kPushScope);
      for (uint8_t byte : c.code.Bytes()) code.U8(byte);
      const uint32_t name = a.QName("", "use" + std::to_string(mUses.size()));
      (c.instance ? subClass.InstanceTraits : subClass.ClassTraits)
          .push_back(AsmTrait::Method(name, method(code.Op(kReturnValue), 3)));
      AsmCode probe;
      probe.Op(kGetLex, sub);
      if (c.instance) probe.Op(kConstruct, 0);
      mUses.push_back({c.what, c.instance, c.result, method(probe.Op(kCallProperty, name, 0).Op(kReturnValue), 2)});
    }
    a.Class(subClass);

    mSubS = method(AsmCode().Op(kGetLex, sub).Op(kGetProperty, s).Op(kReturnValue), 2);
    const uint32_t text = a.String("s");
    auto hasS = [&](uint32_t cls) {
      return method(AsmCode().Op(kGetLex, cls).Op(kPushString, text).Op(kCallProperty, hasOwn, 1).Op(kReturnValue), 3);
    };
    mSubHasS = hasS(sub);
    mBaseHasS = hasS(base);
    mFile = mAssembled.Load(vm, a);
    ASSERT_TRUE(mFile);
    ASSERT_TRUE(static_cast<ScriptGlobalObject*>(mFile->GetScriptGlobal(0))->EnsureScriptRun());
    ASSERT_EQ(vm.TakeError(), kNoError);
  }
  void TearDown() override {
    while (vm->GetFrameCount() > 0) vm->PopTopFrame();
    mAssembled.Clear();
    EXPECT_EQ(vm.TakeError(), kNoError);
  }

  CountedValue Run(uint32_t body, Error* error) { return AS3::Test::RunWithScriptGlobal(vm, mFile, body, error); }

  AS3::Test::LibraryTestVm vm;
  AS3::Test::AssembledBlocks mAssembled;
  LoadedAbcFile* mFile = nullptr;
  std::vector<Use> mUses;
  uint32_t mSubS = 0, mSubHasS = 0, mBaseHasS = 0;
};

TEST_F(InheritedStaticTest, BareNamesInASubclassReachTheBaseClassObject) {
  for (const Use& u : mUses) {
    Error error;
    const CountedValue result = Run(u.Probe, &error);
    EXPECT_EQ(error, kNoError) << u.What;
    EXPECT_EQ(vm.ToText(result), u.Result) << u.What;
  }
}

// Reading a base static through the subclass raises ReferenceError 1069,
// as reference players do; the subclass object has no own property.
TEST_F(InheritedStaticTest, TheSubclassObjectHasNoSlotOfABaseStatic) {
  struct Case {
    const char* what;
    uint32_t body;
    Error error;
    const char* result;
  };
  const Case cases[] = {
      {"Sub.s", mSubS, Error("ReferenceError", 1069), ""},
      {"Sub.hasOwnProperty(\"s\")", mSubHasS, kNoError, "false"},
      {"Base.hasOwnProperty(\"s\")", mBaseHasS, kNoError, "true"},
  };
  for (const Case& c : cases) {
    Error error;
    const CountedValue result = Run(c.body, &error);
    EXPECT_EQ(error, c.error) << c.what;
    if (c.error == kNoError) {
      EXPECT_EQ(vm.ToText(result), c.result) << c.what;
    }
  }
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
