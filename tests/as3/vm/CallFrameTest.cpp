// Call frames of ABC methods: the depth limit, frames whose argument
// binding fails, the operand and register reservation of entry and its
// return at exit, the scope stack cut back, the default XML namespace
// taken over and restored, the class domain of the top frame, checked
// body indices, and frames still pushed when the VM goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as3/vm/GlobalObject.h"
#include "as3/vm/abc/AbcParser.h"
#include "as3/vm/abc/AbcTraits.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "tests/as3/vm/ParsedAbc.h"
#include "tests/as3/vm/AbcWriter.h"
#include "tests/as3/vm/TestVm.h"

namespace Ambrel {
namespace AS3 {

namespace {

using Test::TestVm;

// Method bodies of the test block.
enum : UInt32 {
  kBodySmall,   // no parameters: max stack 3, 5 locals
  kBodyInt,     // one int parameter: max stack 2, 2 locals
  kBodyLarge,   // no parameters: max stack 100, 70 locals (new segments)
  kBodyArray,   // one Array parameter: max stack 2, 2 locals
  kBodyCount
};
constexpr UInt32 kSmallLocals = 5;
constexpr UInt32 kLargeStack = 100;
constexpr UInt32 kLargeLocals = 70;

std::vector<uint8_t> TestBlock() {
  AbcWriter w;
  w.Version().U30(0).U30(0).U30(0);  // ints, uints, doubles
  w.U30(3).Str("int").Str("Array");
  w.U30(2).U8(0x16).U30(0);  // package ""
  w.U30(0);                  // namespace sets
  w.U30(3).U8(0x07).U30(1).U30(1).U8(0x07).U30(1).U30(2);  // 1: int, 2: Array
  // Methods: 0 and 2 without parameters, 1 with one int parameter, 3
  // with one Array parameter.
  w.U30(4);
  w.U30(0).U30(0).U30(0).U8(0);
  w.U30(1).U30(0).U30(1).U30(0).U8(0);
  w.U30(0).U30(0).U30(0).U8(0);
  w.U30(1).U30(0).U30(2).U30(0).U8(0);
  w.U30(0).U30(0).U30(0);  // metadata, classes, scripts
  auto body = [&](uint32_t method, uint32_t maxStack, uint32_t locals) {
    w.U30(method).U30(maxStack).U30(locals).U30(0).U30(1).U30(1).U8(0x47).U30(0).U30(0);
  };
  w.U30(kBodyCount);
  body(0, 3, kSmallLocals);
  body(1, 2, 2);
  body(2, kLargeStack, kLargeLocals);
  body(3, 2, 2);
  return w.Data();
}

class CallFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mBlock = TestBlock();
    mAbc = AS3::Test::ParseAbc(mBlock);
    ASSERT_NE(mAbc, nullptr);
    ASSERT_EQ(mAbc->MethodBodies.GetSize(), UPInt(kBodyCount));
    mpFile = LoadedAbcFile::Create(vm.Get(), mAbc, vm->GetDefaultDomain());
    ASSERT_NE(mpFile, nullptr);
  }
  void TearDown() override {
    while (vm->GetFrameCount()) vm->PopTopFrame();
    if (mpFile) mpFile->Release();
    mAbc->Release();
  }

  void Push(UInt32 body, const Value& thisValue, UInt32 argc = 0, Value* argv = nullptr) {
    vm->PushCallFrame(Value(), mpFile, body, thisValue, argc, argv, false, nullptr, nullptr);
  }

  TestVm vm;
  std::vector<uint8_t> mBlock;
  AbcFile* mAbc = nullptr;
  LoadedAbcFile* mpFile = nullptr;
};

// The stack state a frame must not change when it is not pushed.
struct StackState {
  explicit StackState(VirtualMachine* vm)
      : Frames(vm->GetFrameCount()),
        OperandTop(vm->GetOperandStack().GetTop()),
        OperandBase(vm->GetOperandStack().GetBase()),
        RegisterBase(vm->GetRegisterStack().GetBase()),
        RegisterCount(vm->GetRegisterStack().GetCountInSegment()),
        Scopes(vm->GetScopeStack().GetCount()) {}
  bool operator==(const StackState& o) const {
    return Frames == o.Frames && OperandTop == o.OperandTop && OperandBase == o.OperandBase &&
           RegisterBase == o.RegisterBase && RegisterCount == o.RegisterCount && Scopes == o.Scopes;
  }
  UInt32 Frames;
  Value* OperandTop;
  Value* OperandBase;
  Value* RegisterBase;
  UInt32 RegisterCount;
  UPInt Scopes;
};

TEST_F(CallFrameTest, HundredAndTwentyEightFramesThenError1023) {
  const CountedValue self = TestVm::ObjectValue(vm->GetGlobalObject());
  for (UInt32 i = 0; i < VirtualMachine::kMaxFrames; ++i) {
    Push(kBodySmall, self);
    ASSERT_FALSE(vm->IsExceptionPending()) << i;
    ASSERT_EQ(vm->GetFrameCount(), i + 1);
  }
  // Frames never move: the first is where it was pushed.
  InterpreterFrame* first = vm->GetFrame(0);
  const StackState before(vm.Get());
  Push(kBodySmall, self);
  EXPECT_EQ(vm.PendingError(), std::make_pair(std::string("Error"), 1023));
  EXPECT_TRUE(StackState(vm.Get()) == before);
  EXPECT_EQ(vm->GetFrame(0), first);
  vm->ClearException();
  for (UInt32 i = VirtualMachine::kMaxFrames; i > 0; --i) vm->PopTopFrame();
  EXPECT_EQ(vm->GetFrameCount(), 0u);
  EXPECT_EQ(vm->GetRegisterStack().GetCountInSegment(), 0u);
}

TEST_F(CallFrameTest, FailedBindingPushesNothingAndRestoresTheStacks) {
  const CountedValue self = TestVm::ObjectValue(vm->GetGlobalObject());
  Push(kBodySmall, self);  // a caller frame below
  ASSERT_EQ(vm->GetFrameCount(), 1u);
  NamespaceObject* ns = vm->GetNamespaceFromText(NamespaceKind::Public, "urn:caller");
  ASSERT_NE(ns, nullptr);
  vm->SetDefaultXmlNamespace(ns);
  const StackState before(vm.Get());
  Push(kBodyInt, self);  // the int argument is missing
  EXPECT_EQ(vm.PendingError(), std::make_pair(std::string("ArgumentError"), 1063));
  EXPECT_TRUE(StackState(vm.Get()) == before);
  EXPECT_EQ(vm->GetDefaultXmlNamespace(), ns);
  vm->ClearException();
  // The same call with its argument is pushed.
  CountedValue arg;
  arg.SetInt(7);
  Push(kBodyInt, self, 1, &arg);
  ASSERT_FALSE(vm->IsExceptionPending());
  ASSERT_EQ(vm->GetFrameCount(), 2u);
  EXPECT_EQ(vm->GetTopFrame()->GetRegisters()[1].GetKind(), ValueKind::Int);
  vm->PopTopFrame();
  EXPECT_TRUE(StackState(vm.Get()) == before);
  ns->Release();
}

TEST_F(CallFrameTest, EntryReservesOperandsAndRegistersAndExitGivesThemBack) {
  const CountedValue self = TestVm::ObjectValue(vm->GetGlobalObject());
  struct Case {
    UInt32 Body;
    UInt32 MaxStack;
    UInt32 Locals;
  };
  const Case cases[] = {{kBodySmall, 3, kSmallLocals}, {kBodyLarge, kLargeStack, kLargeLocals}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Body);
    Push(kBodySmall, self);  // a caller with a partly used segment
    const StackState before(vm.Get());
    Push(c.Body, self);
    ASSERT_FALSE(vm->IsExceptionPending());
    InterpreterFrame* frame = vm->GetTopFrame();
    EXPECT_EQ(frame->RegisterCount, c.Locals);
    EXPECT_EQ(frame->ScopeBase, before.Scopes);
    EXPECT_EQ(frame->BodyIndex, c.Body);
    EXPECT_EQ(frame->pFile, mpFile);
    Value* regs = frame->GetRegisters();
    EXPECT_EQ(regs, vm->GetRegisterStack().GetBase());
    EXPECT_EQ(regs[0].GetObject(), vm->GetGlobalObject());
    EXPECT_EQ(frame->This.GetObject(), vm->GetGlobalObject());
    for (UInt32 i = 1; i < c.Locals; ++i) EXPECT_TRUE(regs[i].IsUndefined()) << i;
    // Every reserved operand can be pushed (the sanitizer sees overruns).
    OperandStack& operands = vm->GetOperandStack();
    Value* base = operands.GetBase();
    for (UInt32 i = 0; i <= c.MaxStack; ++i) {
      CountedValue v = vm.StringValue("operand");
      operands.PushMove(&v);
    }
    EXPECT_EQ(operands.GetTop(), base + c.MaxStack);
    for (UInt32 i = 0; i <= c.MaxStack; ++i) {
      CountedValue v;
      operands.PopMove(&v);
    }
    // Scope entries of the frame go with it; their storage stays for the
    // next call's scopes.
    vm->GetScopeStack().PushBack(self);
    const Value* scopeStorage = vm->GetScopeStack().GetItems();
    vm->PopTopFrame();
    EXPECT_TRUE(StackState(vm.Get()) == before);
    EXPECT_EQ(vm->GetScopeStack().GetItems(), scopeStorage);
    vm->PopTopFrame();
  }
  EXPECT_EQ(vm->GetRegisterStack().GetCountInSegment(), 0u);
}

// Primitive arguments are bound in the frame's own record, others (whose
// conversion may call script) in a record built aside: either way a bound
// call is pushed with its coerced arguments and a failed one leaves the
// stacks as they were.
TEST_F(CallFrameTest, ArgumentsAreBoundOrRefusedWhateverTheirKind) {
  const CountedValue self = TestVm::ObjectValue(vm->GetGlobalObject());
  ScriptObject* object = vm->MakeObject();
  ASSERT_NE(object, nullptr);
  struct Case {
    const char* What;
    UInt32 Body;
    CountedValue Arg;
    SInt32 Error;  // 0: pushed
    std::string Bound;
  };
  CountedValue text = vm.StringValue("12");
  CountedValue number;
  number.SetNumber(7.9);
  CountedValue integer;
  integer.SetInt(7);
  const CountedValue objectValue = TestVm::ObjectValue(object);
  const Case cases[] = {
      {"int to int", kBodyInt, integer, 0, "7"},
      {"Number to int", kBodyInt, number, 0, "7"},
      {"String to int", kBodyInt, text, 0, "12"},
      {"object to int", kBodyInt, objectValue, 0, "0"},
      {"null to Array", kBodyArray, Value::GetNullConst(), 0, "null"},
      {"int to Array", kBodyArray, integer, 1034, ""},
      {"String to Array", kBodyArray, text, 1034, ""},
      {"object to Array", kBodyArray, objectValue, 1034, ""},
  };
  Push(kBodySmall, self);  // a caller frame below
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // The first call of a body and a later one.
    for (int round = 0; round < 2; ++round) {
      const StackState before(vm.Get());
      CountedValue arg(c.Arg);
      Push(c.Body, self, 1, &arg);
      if (c.Error != 0) {
        EXPECT_EQ(vm.PendingError(), std::make_pair(std::string("TypeError"), c.Error));
        EXPECT_TRUE(StackState(vm.Get()) == before);
        vm->ClearException();
        continue;
      }
      ASSERT_FALSE(vm->IsExceptionPending());
      ASSERT_EQ(vm->GetFrameCount(), before.Frames + 1);
      const InterpreterFrame* frame = vm->GetTopFrame();
      const Value& bound = frame->GetRegisters()[1];
      EXPECT_EQ(bound.IsNull() ? std::string("null")
                               : bound.IsKind(ValueKind::Int) ? std::to_string(bound.GetInt()) : std::string("?"),
                c.Bound);
      EXPECT_EQ(frame->This.GetObject(), vm->GetGlobalObject());
      vm->PopTopFrame();
      EXPECT_TRUE(StackState(vm.Get()) == before);
    }
  }
  vm->PopTopFrame();
  object->Release();
}

TEST_F(CallFrameTest, DefaultXmlNamespaceIsTakenOverAndRestored) {
  NamespaceObject* caller = vm->GetNamespaceFromText(NamespaceKind::Public, "urn:caller");
  NamespaceObject* callee = vm->GetNamespaceFromText(NamespaceKind::Public, "urn:callee");
  ASSERT_TRUE(caller && callee);
  vm->SetDefaultXmlNamespace(caller);
  Push(kBodySmall, Value());
  ASSERT_EQ(vm->GetFrameCount(), 1u);
  EXPECT_EQ(vm->GetDefaultXmlNamespace(), nullptr);
  EXPECT_EQ(vm->GetTopFrame()->pSavedDefaultXmlNamespace, caller);
  vm->SetDefaultXmlNamespace(callee);
  Push(kBodySmall, Value());
  EXPECT_EQ(vm->GetDefaultXmlNamespace(), nullptr);
  vm->PopTopFrame();
  EXPECT_EQ(vm->GetDefaultXmlNamespace(), callee);
  vm->PopTopFrame();
  EXPECT_EQ(vm->GetDefaultXmlNamespace(), caller);
  vm->SetDefaultXmlNamespace(nullptr);
  caller->Release();
  callee->Release();
}

TEST_F(CallFrameTest, CurrentClassDomainFollowsTheTopFramesFile) {
  ClassDomain* child = ClassDomain::Create(vm->GetDefaultDomain(), vm.Get());
  ASSERT_NE(child, nullptr);
  LoadedAbcFile* childFile = LoadedAbcFile::Create(vm.Get(), mAbc, child);
  ASSERT_NE(childFile, nullptr);
  Push(kBodySmall, Value());
  EXPECT_EQ(vm->GetCurrentClassDomain(), vm->GetDefaultDomain());
  vm->PushCallFrame(Value(), childFile, kBodySmall, Value(), 0, nullptr, false, nullptr, nullptr);
  ASSERT_EQ(vm->GetFrameCount(), 2u);
  EXPECT_EQ(vm->GetCurrentClassDomain(), child);
  vm->PopTopFrame();
  EXPECT_EQ(vm->GetCurrentClassDomain(), vm->GetDefaultDomain());
  vm->PopTopFrame();
  childFile->Release();
  child->Release();
}

TEST_F(CallFrameTest, BadBodiesRaiseVerifyError1001AndPushNothing) {
  struct Case {
    const char* Name;
    void (*Spoil)(AbcFile* abc);
    UInt32 Body;
  };
  const Case cases[] = {
      {"body index past the table", [](AbcFile*) {}, kBodyCount},
      {"method index past the table", [](AbcFile* abc) { abc->MethodBodies[kBodySmall]->Method = 99; }, kBodySmall},
      {"negative method index", [](AbcFile* abc) { abc->MethodBodies[kBodySmall]->Method = -1; }, kBodySmall},
      {"method of another body", [](AbcFile* abc) { abc->MethodBodies[kBodySmall]->Method = 1; }, kBodySmall},
      {"local count past the stacks",
       [](AbcFile* abc) { abc->MethodBodies[kBodySmall]->LocalCount = 0x40000000; }, kBodySmall},
      {"max stack past the stacks", [](AbcFile* abc) { abc->MethodBodies[kBodySmall]->MaxStack = 0xFFFFFFFF; },
       kBodySmall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    AbcFile* abc = new AbcFile;
    AbcParser parser(mBlock.data(), UInt32(mBlock.size()));
    ASSERT_TRUE(parser.ReadFile(abc));
    c.Spoil(abc);
    LoadedAbcFile* file = LoadedAbcFile::Create(vm.Get(), abc, vm->GetDefaultDomain());
    ASSERT_NE(file, nullptr);
    const StackState before(vm.Get());
    vm->PushCallFrame(Value(), file, c.Body, Value(), 0, nullptr, false, nullptr, nullptr);
    EXPECT_EQ(vm.PendingError(), std::make_pair(std::string("VerifyError"), 1001));
    EXPECT_TRUE(StackState(vm.Get()) == before);
    vm->ClearException();
    file->Release();
    abc->Release();
  }
  vm->PushCallFrame(Value(), nullptr, 0, Value(), 0, nullptr, false, nullptr, nullptr);
  EXPECT_EQ(vm.TakeError(), 1001);
  EXPECT_EQ(vm->GetFrameCount(), 0u);
}

TEST_F(CallFrameTest, RecordKeepsCalleeResultAndCallerArguments) {
  ScriptObject* scope = vm->MakeObject();
  ASSERT_NE(scope, nullptr);
  ValueArray outer(vm->GetHeap());
  ASSERT_TRUE(outer.PushBack(TestVm::ObjectValue(scope)));
  const CountedValue callee = vm.StringValue("callee");
  TypeTraits* declaring = vm->GetObjectClassTraits();
  vm->PushCallFrame(callee, mpFile, kBodySmall, Value(), 0, nullptr, true, &outer, declaring);
  ASSERT_EQ(vm->GetFrameCount(), 1u);
  const InterpreterFrame* frame = vm->GetTopFrame();
  EXPECT_TRUE(frame->DiscardResult);
  EXPECT_FALSE(vm->IsExceptionPending());
  EXPECT_EQ(frame->pOuterScope, &outer);
  EXPECT_EQ(frame->pDeclaringTraits, declaring);
  EXPECT_EQ(frame->MethodIndex, 0u);
  EXPECT_EQ(TestVm::Text(frame->Callee), "callee");
  // An undefined this is the outer scope's first entry.
  EXPECT_EQ(frame->This.GetObject(), scope);
  vm->PopTopFrame();
  outer.Destroy();
  scope->Release();
}

// Frames still pushed when the VM goes release what they hold (the leak
// checker sees the rest).
TEST(CallFrameVmTest, FramesStillPushedAreReleasedWithTheVm) {
  std::vector<uint8_t> block = TestBlock();
  AbcFile* abc = new AbcFile;
  AbcParser parser(block.data(), UInt32(block.size()));
  ASSERT_TRUE(parser.ReadFile(abc));
  {
    TestVm vm;
    LoadedAbcFile* file = LoadedAbcFile::Create(vm.Get(), abc, vm->GetDefaultDomain());
    ASSERT_NE(file, nullptr);
    NamespaceObject* ns = vm->GetNamespaceFromText(NamespaceKind::Public, "urn:held");
    ASSERT_NE(ns, nullptr);
    for (UInt32 i = 0; i < 3; ++i) {
      ScriptObject* self = vm->MakeObject();
      ASSERT_NE(self, nullptr);
      vm->SetDefaultXmlNamespace(ns);
      vm->PushCallFrame(vm.StringValue("callee"), file, i == 1 ? kBodyLarge : kBodySmall, TestVm::ObjectValue(self), 0,
                        nullptr, false, nullptr, nullptr);
      self->Release();
    }
    EXPECT_EQ(vm->GetFrameCount(), 3u);
    ns->Release();
    file->Release();
  }
  abc->Release();
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
