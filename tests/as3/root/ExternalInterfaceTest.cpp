// flash.external.ExternalInterface against a recording handler installed
// as the movie's state: what call hands the handler, where its arguments
// live, what call answers, and the host's calls of registered callbacks.
#include <functional>
#include <string>
#include <vector>

#include "as3/lib/flash_external/ExternalInterfaceClass.h"
#include "as3/root/HostValueArray.h"
#include "movie/display/HostValue.h"
#include "movie/load/LoaderHooks.h"
#include "tests/as3/root/ScriptRootFixture.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Vyx::HostValue;

// Remembers each call; stores pResult (when set) as the call's result.
class RecordingHandler : public Vyx::ExternalInterfaceHandler {
 public:
  // HasName is kept apart from Name because a null name and an empty one would both be stored as
  // "".
  struct Call {
    bool HasName = false;
    std::string Name;
    std::vector<UInt32> Types;  // masked type words
    UPInt HeapBlocks = 0;       // the VM heap's blocks during the call
  };

  // Copies what the test needs out of the arguments, since they are only held for the call. The
  // block count is read here, while an argument array on the heap would still exist. The result
  // goes back through the movie and not through a return value.
  void Callback(Vyx::MovieImpl* movie, const char* name, const HostValue* args, UInt32 count) override {
    Call call;
    call.HasName = name != nullptr;
    call.Name = name ? name : "";
    for (UInt32 i = 0; i < count; ++i) call.Types.push_back(args[i].TypeWord);
    call.HeapBlocks = pHeap ? pHeap->GetBlockCount() : 0;
    Calls.push_back(call);
    // Runs while the call still holds its arguments, so a test can look at reference counts in
    // mid-call.
    if (pDuring) pDuring();
    if (pResult) movie->SetExternalInterfaceResult(*pResult);
  }

  std::vector<Call> Calls;
  Heap* pHeap = nullptr;
  // Not owned: the test keeps the value alive for as long as calls are made. Null means that the
  // handler stores no result.
  const HostValue* pResult = nullptr;
  std::function<void()> pDuring;
};

// First and Second answer different numbers so that a test can tell which of them ran.
void First(const NativeMethodRecord*, VirtualMachine*, Value*, Value* result, UInt32, Value*) { result->SetInt(1); }
void Second(const NativeMethodRecord*, VirtualMachine*, Value*, Value* result, UInt32, Value*) { result->SetInt(2); }
void Throw(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) { vm->ThrowTypeError(1009); }

constexpr UInt32 kAny = PackMethod(0, kMember_Method, 0, kMethod_AnyCount);
const NativeMethodRecord kFirst = {First, nullptr, "first", nullptr, kAny};
const NativeMethodRecord kSecond = {Second, nullptr, "second", nullptr, kAny};
const NativeMethodRecord kThrow = {Throw, nullptr, "throw", nullptr, kAny};

class ExternalInterfaceTest : public Test::ScriptRootFixture {
 protected:
  void SetUp() override {
    ScriptRootFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PlayRootMovie());
    // The 32 is the length of the class name, which has to change together with the text.
    ClassObject* c = Vm()->GetClassByName("flash.external.ExternalInterface", 32, Vm()->GetDefaultDomain());
    ASSERT_NE(c, nullptr);
    mClass.AssignClass(c);
  }
  void TearDown() override {
    mClass.SetUndefined();
    // The root may be missing when SetUp failed early, as TearDown runs even then.
    if (mpRoot) mpRoot->UnloadRootLevel();
    ScriptRootFixture::TearDown();
  }
  // The handler becomes the movie's at its next advance.
  void Install() {
    mHandler = Ptr<RecordingHandler>::Adopt(new RecordingHandler);
    mHandler->pHeap = Vm()->GetHeap();
    mpMovie->SetState(Vyx::kStateId_ExternalInterface, mHandler.Get());
    mpMovie->Advance(0.0f, 0, true);
  }
  CountedValue CallExternal(std::vector<CountedValue> args) { return Call(mClass, "call", std::move(args)); }
  static CountedValue Int(SInt32 v) {
    CountedValue r;
    r.SetInt(v);
    return r;
  }
  // Matches a part of a line, so text that the log puts around the message does not matter.
  bool Logged(const char* text) const {
    for (const auto& line : mLog.Lines)
      if (line.second.find(text) != std::string::npos) return true;
    return false;
  }

  CountedValue mClass;
  Ptr<RecordingHandler> mHandler;
};

TEST_F(ExternalInterfaceTest, WithoutAHandlerCallWarnsAndAnswersUndefined) {
  EXPECT_FALSE(Read(mClass, "available").ToBoolean());
  const CountedValue result = CallExternal({StringValue("NativeUtils.init"), Int(1)});
  EXPECT_TRUE(result.IsUndefined());
  EXPECT_TRUE(Logged("Warning: ExternalInterface.call - handler is not installed."));
  // Installing a handler afterwards turns the same property true, so availability is looked up at
  // each read and not fixed when the class is made.
  Install();
  EXPECT_TRUE(Read(mClass, "available").ToBoolean());
}

TEST_F(ExternalInterfaceTest, TheHandlerSeesTheNameAndTheConvertedArguments) {
  Install();
  const CountedValue object = New("Object");
  const UInt32 kManaged = HostValue::kFlag_Managed;
  // The first script argument becomes the name and is left out of Types. A missing or empty name
  // reaches the handler as null, and the handler is still called; the number 5 is turned into the
  // name "5". Strings and objects carry the managed flag, while Int and Null do not.
  struct Case {
    const char* Label;
    std::vector<CountedValue> Args;
    bool HasName;
    const char* Name;
    std::vector<UInt32> Types;
  } cases[] = {
      {"call()", {}, false, "", {}},
      {"call(\"\")", {StringValue("")}, false, "", {}},
      {"call(\"\", 1)", {StringValue(""), Int(1)}, false, "", {HostValue::Int}},
      {"call(5)", {Int(5)}, true, "5", {}},
      {"call(name, 1, \"x\", {}, null)",
       {StringValue("NativeUtils.init"), Int(1), StringValue("x"), object, CountedValue(Value::GetNullConst())},
       true,
       "NativeUtils.init",
       {HostValue::Int, HostValue::String | kManaged, HostValue::Object | kManaged, HostValue::Null}},
  };
  for (const Case& c : cases) {
    mHandler->Calls.clear();
    CallExternal(c.Args);
    ASSERT_EQ(mHandler->Calls.size(), 1u) << c.Label;
    EXPECT_EQ(mHandler->Calls[0].HasName, c.HasName) << c.Label;
    EXPECT_EQ(mHandler->Calls[0].Name, c.Name) << c.Label;
    EXPECT_EQ(mHandler->Calls[0].Types, c.Types) << c.Label;
  }
}

TEST_F(ExternalInterfaceTest, MoreThanTenArgumentsTakeOneHeapArrayForTheCall) {
  Install();
  // Tests both sides of the limit. The name is not counted, so a call with exactly the limit of
  // arguments after it still needs no heap block, and one more argument takes a single block.
  for (UInt32 count : {kExternalCallLocalArgs, kExternalCallLocalArgs + 1}) {
    std::vector<CountedValue> args = {StringValue("f")};
    for (UInt32 i = 0; i < count; ++i) args.push_back(Int(SInt32(i)));
    mHandler->Calls.clear();
    // Taken once the arguments exist, so their own blocks are part of the baseline and only those
    // of the call show up as a difference.
    const UPInt before = Vm()->GetHeap()->GetBlockCount();
    CallExternal(args);
    ASSERT_EQ(mHandler->Calls.size(), 1u);
    EXPECT_EQ(mHandler->Calls[0].Types.size(), count);
    EXPECT_EQ(mHandler->Calls[0].HeapBlocks, before + (count > kExternalCallLocalArgs ? 1 : 0)) << count;
    EXPECT_EQ(Vm()->GetHeap()->GetBlockCount(), before) << count;
  }
}

TEST_F(ExternalInterfaceTest, TheResultIsWhatTheHandlerStoredDuringThisCall) {
  Install();
  const HostValue answer = HostValue::MakeString("answer");
  mHandler->pResult = &answer;
  EXPECT_EQ(std::string(Vm()->ValueToString(CallExternal({StringValue("f")})).ToCStr()), "answer");
  // The second call follows one that answered "answer", so undefined here shows that an old result
  // does not leak into the next call.
  mHandler->pResult = nullptr;
  EXPECT_TRUE(CallExternal({StringValue("f")}).IsUndefined());
}

TEST_F(ExternalInterfaceTest, ManagedArgumentsAreReleasedAfterTheCall) {
  Install();
  // A plain array passed straight to ExecuteValue keeps the test from making further copies of the
  // arguments, which would disturb the counts compared below.
  CountedValue args[3] = {StringValue("f"), StringValue("held text"), New("Object")};
  ScriptStringNode* node = args[1].GetStringNode();
  ScriptObject* held = GetScriptObject(args[2]);
  // Both baselines already include the reference held by args, so a rise of one during the call
  // belongs to the call itself.
  const UInt32 nodeBefore = node->RefCount;
  const UInt32 objectBefore = held->GetRefCount();
  UInt32 nodeDuring = 0, objectDuring = 0;
  mHandler->pDuring = [&] {
    nodeDuring = node->RefCount;
    objectDuring = held->GetRefCount();
  };
  CountedValue method = Read(mClass, "call");
  CountedValue result;
  Vm()->ExecuteValue(method, mClass, &result, 3, args, false);
  ASSERT_FALSE(Vm()->IsExceptionPending());
  // Each managed argument holds one reference for the call only.
  EXPECT_EQ(nodeDuring, nodeBefore + 1);
  EXPECT_EQ(objectDuring, objectBefore + 1);
  EXPECT_EQ(node->RefCount, nodeBefore);
  EXPECT_EQ(held->GetRefCount(), objectBefore);
}

TEST_F(ExternalInterfaceTest, ANameWhoseToStringThrowsStopsTheCall) {
  Install();
  CountedValue name = New("Object");
  // An own toString on the object makes the conversion of the name fail with a pending exception.
  Write(name, "toString", Listener(&kThrow));
  CountedValue method = Read(mClass, "call");
  CountedValue result;
  Vm()->ExecuteValue(method, mClass, &result, 1, &name, false);
  EXPECT_TRUE(Vm()->IsExceptionPending());
  Vm()->ClearException();
  // The name is converted before the handler is called, so a failed conversion means that the
  // handler hears nothing at all.
  EXPECT_TRUE(mHandler->Calls.empty());
}

TEST_F(ExternalInterfaceTest, TheHostInvokesTheNewestCallbackOfAName) {
  // No handler is installed here: the host's calls into script do not depend on one. The second
  // "f" replaces the first, and the null name is entered as "", which leaves two entries; invoking
  // "" then runs First and answers 1.
  Call(mClass, "addCallback", {StringValue("f"), Listener(&kFirst)});
  Call(mClass, "addCallback", {StringValue("f"), Listener(&kSecond)});
  Call(mClass, "addCallback", {CountedValue(Value::GetNullConst()), Listener(&kFirst)});
  EXPECT_EQ(mpRoot->GetExternalCallbacks()->GetCount(), 2u);
  struct Case {
    const char* Name;
    SInt32 Result;
  } cases[] = {{"f", 2}, {"", 1}};
  for (const Case& c : cases) {
    HostValue result;
    ASSERT_TRUE(mpMovie->Invoke(c.Name, &result, nullptr, 0)) << c.Name;
    // The type is checked first because GetInt is meaningful only for an Int value.
    EXPECT_EQ(result.GetMaskedType(), UInt32(HostValue::Int)) << c.Name;
    EXPECT_EQ(result.GetInt(), c.Result) << c.Name;
  }
}

TEST_F(ExternalInterfaceTest, UnsupportedMembersAnswerFixedValues) {
  EXPECT_EQ(std::string(Vm()->ValueToString(Read(mClass, "objectID")).ToCStr()), "null");
  // A null value would also print as "null", so the kind has to be checked to show that this is a
  // string.
  EXPECT_EQ(Read(mClass, "objectID").GetKind(), ValueKind::String);
  EXPECT_FALSE(Read(mClass, "marshallExceptions").ToBoolean());
  // The write raises no error but has no effect, and the property still reads false.
  Write(mClass, "marshallExceptions", Int(1));
  EXPECT_FALSE(Read(mClass, "marshallExceptions").ToBoolean());
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
