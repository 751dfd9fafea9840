// Script functions of a hand-built ABC block: traits made once per
// method, length, the saved scope, the push-mode call and the errors of
// calls that cannot run.
#include <gtest/gtest.h>

#include <vector>

#include "as3/lib/function/ScriptFunction.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/exec/InterpreterFrame.h"
#include "tests/as3/lib/LibraryVm.h"
#include "tests/as3/vm/AbcWriter.h"
#include "tests/as3/vm/ParsedAbc.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::LibraryVm;

// Method 0 takes two untyped parameters and has a body (returnvoid);
// method 1 takes none and has no body.
std::vector<uint8_t> TestBlock() {
  // The fields are read by position, so a value added or left out shifts the meaning of everything
  // after it. The leading count of each section must match the entries that follow.
  AbcWriter w;
  w.Version().U30(0).U30(0).U30(0);
  w.U30(0).U30(0).U30(0).U30(0);  // strings, namespaces, sets, multinames
  w.U30(2);
  // Begins with the parameter count 2, which is the length the tests expect; the next method
  // begins with 0.
  w.U30(2).U30(0).U30(0).U30(0).U30(0).U8(0);
  w.U30(0).U30(0).U30(0).U8(0);
  w.U30(0).U30(0).U30(0);  // metadata, classes, scripts
  // The only body, and it names method 0. Its three locals are the receiver and the two
  // parameters, and its code is the single returnvoid byte.
  w.U30(1).U30(0).U30(1).U30(3).U30(0).U30(1).U30(1).U8(0x47).U30(0).U30(0);
  return w.Data();
}

class ScriptFunctionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept in a member so that the bytes stay in place for as long as the parsed file is used.
    mBlock = TestBlock();
    mAbc = AS3::Test::ParseAbc(mBlock);
    ASSERT_NE(mAbc, nullptr);
    mFile = LoadedAbcFile::Create(vm.Get(), mAbc, vm->GetDefaultDomain());
    ASSERT_NE(mFile, nullptr);
    mGlobal = vm->MakeObject();
    ASSERT_NE(mGlobal, nullptr);
  }
  void TearDown() override {
    // SetUp can stop at a failed assertion and this still runs, so each pointer may be null.
    // Release goes in the reverse order of creation.
    if (mGlobal) mGlobal->Release();
    if (mFile) mFile->Release();
    if (mAbc) mAbc->Release();
  }
  // A Function Value of the method (counted by the Value).
  CountedValue Make(UInt32 method, const ValueArray* outer = nullptr) {
    CountedValue v;
    // Stays null if the maker fails. Fn then returns a null pointer, and the error is left pending
    // for the test to take.
    v.InitNull();
    Value made;
    if (MakeScriptFunction(vm.Get(), mFile, method, outer, mGlobal, &made)) {
      v = made;
      // The assignment to v added its own reference, so the one from the maker is given back here.
      made.Release();
    }
    return v;
  }
  static ScriptFunctionObject* Fn(const Value& v) {
    // An unchecked downcast: use it only on values that come from Make.
    return static_cast<ScriptFunctionObject*>(GetScriptObject(v));
  }

  LibraryVm vm;
  std::vector<uint8_t> mBlock;
  AbcFile* mAbc = nullptr;
  LoadedAbcFile* mFile = nullptr;
  ScriptObject* mGlobal = nullptr;
};

TEST_F(ScriptFunctionTest, TraitsAreMadeOncePerMethod) {
  CountedValue a = Make(0);
  CountedValue b = Make(0);
  CountedValue c = Make(1);
  ASSERT_TRUE(Fn(a) && Fn(b) && Fn(c));
  EXPECT_EQ(a.GetKind(), ValueKind::Function);
  ScriptFunctionTraits* traits = Fn(a)->GetScriptTraits();
  // Two functions of the same method share one traits object but remain separate function objects.
  // The file keeps the traits by method index, which is where FindFunctionTraits finds them.
  EXPECT_EQ(Fn(b)->GetScriptTraits(), traits);
  EXPECT_NE(Fn(c)->GetScriptTraits(), traits);
  EXPECT_NE(Fn(a), Fn(b));
  EXPECT_EQ(mFile->FindFunctionTraits(0), traits);
  EXPECT_EQ(traits->GetTypeCode(), kTypeCode_Function);
  EXPECT_EQ(traits->GetAbcFile(), mFile);
  EXPECT_EQ(traits->GetGlobalObject(), mGlobal);
  EXPECT_EQ(traits->GetScriptMethodIndex(), 0u);
  EXPECT_GE(traits->GetInstanceSize(), sizeof(ScriptFunctionObject));
  // The VM core reaches the maker through its library table.
  EXPECT_EQ(GetCoreLibrary()->MakeScriptFunction, &MakeScriptFunction);
}

TEST_F(ScriptFunctionTest, LengthIsTheDeclaredParameterCount) {
  CountedValue two = Make(0);
  CountedValue none = Make(1);
  ASSERT_TRUE(Fn(two) && Fn(none));
  EXPECT_EQ(Fn(two)->GetLength(), 2u);
  EXPECT_EQ(Fn(none)->GetLength(), 0u);
  CountedValue length;
  // The same length as script code reads it, through the property and not the native getter.
  ASSERT_TRUE(vm->GetPropertyOfValue(two, vm.Public("length"), &length));
  EXPECT_EQ(vm.ToText(length), "2");
}

TEST_F(ScriptFunctionTest, SavedScopeIsTheOuterScopeThenTheScopeStack) {
  ValueArray outer(vm->GetHeap());
  CountedValue first = vm.StringValue("first");
  ASSERT_TRUE(outer.PushBack(first));
  ScriptObject* scopeObject = vm->MakeObject();
  ASSERT_TRUE(scopeObject);
  CountedValue scopeValue;
  scopeValue.AssignObject(scopeObject);
  // scopeValue holds its own reference now.
  scopeObject->Release();
  ASSERT_TRUE(vm->GetScopeStack().PushBack(scopeValue));
  CountedValue f = Make(0, &outer);
  Value popped;
  vm->GetScopeStack().Pop(&popped);
  // Pop moves the stack's reference into a plain Value, which does not release it by itself.
  popped.Release();
  // The outer scope and the scope stack are emptied before the check, so the two entries found
  // below must be the function's own copies, outer scope first.
  outer.Destroy();
  ASSERT_TRUE(Fn(f));
  const ValueArray* saved = Fn(f)->GetSavedScope();
  ASSERT_EQ(saved->GetCount(), 2u);
  EXPECT_EQ(LibraryVm::Text((*saved)[0]), "first");
  EXPECT_EQ(GetScriptObject((*saved)[1]), scopeObject);
  // Without an outer scope or scope entries the scope is empty.
  CountedValue bare = Make(0);
  ASSERT_TRUE(Fn(bare));
  EXPECT_EQ(Fn(bare)->GetSavedScope()->GetCount(), 0u);
}

TEST_F(ScriptFunctionTest, PushModeCallPushesAFrameForTheFunction) {
  CountedValue f = Make(0);
  ASSERT_TRUE(Fn(f));
  ScriptObject* receiver = vm->MakeObject();
  ASSERT_TRUE(receiver);
  CountedValue self;
  self.AssignObject(receiver);
  receiver->Release();
  CountedValue args[2] = {vm.StringValue("a"), vm.StringValue("b")};
  const UInt32 before = vm->GetFrameCount();
  // Push mode only sets up the frame and returns; the body has not run yet, which is why the frame
  // can be inspected here.
  Fn(f)->ExecutePush(self, 2, args, false);
  ASSERT_FALSE(vm->IsExceptionPending());
  ASSERT_EQ(vm->GetFrameCount(), before + 1);
  InterpreterFrame* frame = vm->GetTopFrame();
  EXPECT_EQ(GetScriptObject(frame->Callee), Fn(f));
  EXPECT_EQ(GetScriptObject(frame->This), receiver);
  EXPECT_EQ(frame->pFile, mFile);
  // The frame points at the function's own saved scope rather than a copy, so the function has to
  // outlive the frame.
  EXPECT_EQ(frame->pOuterScope, Fn(f)->GetSavedScope());
  EXPECT_FALSE(frame->DiscardResult);
  // Nothing runs this frame, so the test removes it itself.
  vm->PopTopFrame();
  EXPECT_EQ(vm->GetFrameCount(), before);
}

TEST_F(ScriptFunctionTest, CallsThatCannotRunAreVerifyErrors) {
  CountedValue withBody = Make(0);
  CountedValue noBody = Make(1);
  ASSERT_TRUE(Fn(withBody) && Fn(noBody));
  CountedValue self;
  self.InitNull();
  CountedValue result;
  // A non-push call runs the method at once: returnvoid gives undefined.
  result.SetInt(1);
  // No arguments are given for the two declared parameters, and this raises no error.
  Fn(withBody)->Execute(self, &result, 0, nullptr);
  EXPECT_EQ(vm.TakeError(), std::make_pair(std::string(""), SInt32(0)));
  EXPECT_TRUE(result.IsUndefined());
  Fn(noBody)->ExecutePush(self, 0, nullptr, false);
  EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("VerifyError"), SInt32(1001)));
  // The refused call must not leave a frame behind.
  EXPECT_EQ(vm->GetFrameCount(), 0u);
  // A method index past the file's methods.
  CountedValue missing = Make(2);
  EXPECT_EQ(Fn(missing), nullptr);
  EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("VerifyError"), SInt32(1032)));
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
