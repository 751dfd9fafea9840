// The script time limit of a run: ScriptTimeoutError 1502 once a run
// passes its limit (catchable, once per run), the termination (1503) of a
// run that passes twice the limit, which no catch or finally-style handler
// sees through any number of frames, native calls and constructions that
// read the clock, the one report of a terminated run, and a clock that
// starts again at each outermost entry. A clock that steps at every read
// stands in for time, so no test waits.
#include <gtest/gtest.h>

#include <string>

#include "as3/vm/abc/LoadedAbcFile.h"
#include "kernel/TickTimer.h"
#include "tests/as3/lib/LibraryVm.h"
#include "tests/as3/vm/AbcAssembler.h"
#include "tests/as3/vm/exec/AssembledBlocks.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::AbcAssembler;
using Test::AsmCode;
using Test::AsmException;
using Test::AsmMethod;
using Test::AsmTrait;

enum : uint8_t {
  kJump = 0x10, kLabel = 0x09, kThrow = 0x03, kPop = 0x29, kReturnVoid = 0x47, kReturnValue = 0x48,
  kFindPropStrict = 0x5D, kCallProperty = 0x46, kCallPropVoid = 0x4F, kGetGlobalScope = 0x64, kGetSlot = 0x6C,
  kSetSlot = 0x6D, kIncrement = 0x91, kPushByte = 0x24, kConstructProp = 0x4A, kNewArray = 0x56, kDup = 0x2A,
  kGetProperty = 0x66, kGetLocal1 = 0xD1, kSetLocal1 = 0xD5, kCoerce = 0x80, kGetLocal = 0x62, kSetLocal = 0x63,
  kConvertI = 0x73, kIfLt = 0x15,
};

// Every read moves time on by one step.
class StepClock : public TickSource {
 public:
  explicit StepClock(UInt64 stepUs) : mStepUs(stepUs) {}
  UInt64 GetMicroseconds() override {
    mNowUs += mStepUs;
    ++Reads;
    return mNowUs;
  }
  UInt32 Reads = 0;

 private:
  UInt64 mStepUs;
  UInt64 mNowUs = 0;
};

constexpr UInt32 kLimitMs = 1000;
constexpr char kTimeoutText[] =
    "ScriptTimeoutError: Error #1502: A script has executed for longer than the default timeout period of 1 seconds.";
constexpr char kTerminatedText[] =
    "ScriptTimeoutError: Error #1503: A script failed to exit after 2 seconds and was terminated.";

// Script methods on the global, with the int slots "caught" (1) and
// "finally" (2) that handlers count in:
//   spin()       loops forever;
//   catchOnce()  try { spin() } catch (e) { return e }
//   inner()      try { spin() } finally { finally++ } (a catch-all that rethrows)
//   outer()      for (;;) try { inner() } catch (e) { caught++ }
//   fork()       try { fork() } catch (e) { fork() }: calls only, no loop
//   quick()      returns at once
//   natives()    calls isNaN(0) eight times
//   constructs() makes eight Objects
//   getters()    reads an Array's length eight times (calls of its native
//                getter by method-table entry)
//   heldGetters() the same of an Array held in a register (each read
//                runs with the register's read)
//   lengthTests() eight tests i < a.length of an int register i and an
//                Array held in a register (each runs as one form)
//   caughtLengthTests() the same in a try whose catch returns the error
class RunTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AbcAssembler a;
    const uint32_t intType = a.QName("", "int");
    const uint32_t spin = a.QName("", "spin"), inner = a.QName("", "inner"), fork = a.QName("", "fork");
    const uint32_t init = a.Function(AsmCode().Op(kReturnVoid));

    AsmCode spinCode;
    spinCode.Op(kLabel).BranchTo(kJump, 0);
    const uint32_t spinBody = a.Function(spinCode);

    AsmCode once;
    once.Op(kFindPropStrict, spin);
    const uint32_t onceTo = once.Op(kCallProperty, spin, 0).Here();
    once.Op(kReturnValue);
    const uint32_t onceTarget = once.Here();
    once.Op(kReturnValue);
    const uint32_t onceBody = a.Body({a.Method(AsmMethod()), 4, 1, 0, 4, once.Bytes(), {{0, onceTo, onceTarget}}, {}});

    AsmCode in;
    in.Op(kFindPropStrict, spin);
    const uint32_t inTo = in.Op(kCallPropVoid, spin, 0).Here();
    in.Op(kReturnVoid);
    const uint32_t inTarget = in.Here();
    CountInSlot(&in, 2);
    in.Op(kThrow);
    const uint32_t innerBody = a.Body({a.Method(AsmMethod()), 4, 1, 0, 4, in.Bytes(), {{0, inTo, inTarget}}, {}});

    AsmCode out;
    out.Op(kLabel);
    const uint32_t outFrom = out.Here();
    out.Op(kFindPropStrict, inner);
    const uint32_t outTo = out.Op(kCallPropVoid, inner, 0).Here();
    out.BranchTo(kJump, 0);
    const uint32_t outTarget = out.Here();
    out.Op(kPop);
    CountInSlot(&out, 1);
    out.BranchTo(kJump, 0);
    const uint32_t outerBody =
        a.Body({a.Method(AsmMethod()), 4, 1, 0, 4, out.Bytes(), {{outFrom, outTo, outTarget}}, {}});

    AsmCode f;
    f.Op(kFindPropStrict, fork);
    const uint32_t forkTo = f.Op(kCallPropVoid, fork, 0).Here();
    f.Op(kReturnVoid);
    const uint32_t forkTarget = f.Here();
    f.Op(kPop).Op(kFindPropStrict, fork).Op(kCallPropVoid, fork, 0).Op(kReturnVoid);
    const uint32_t forkBody = a.Body({a.Method(AsmMethod()), 4, 1, 0, 4, f.Bytes(), {{0, forkTo, forkTarget}}, {}});

    const uint32_t quickBody = a.Function(AsmCode().Op(kReturnVoid));

    // Eight native calls, and eight constructions of a native class, in
    // straight lines: no branch or call of script is counted.
    const uint32_t isNaN = a.QName("", "isNaN"), object = a.QName("", "Object");
    const uint32_t length = a.QName("", "length");
    AsmCode natives, constructs, getters, heldGetters;
    getters.Op(kNewArray, 0);
    heldGetters.Op(kNewArray, 0).Op(kCoerce, a.QName("", "Array")).Op(kSetLocal1);
    for (int i = 0; i < 8; ++i) {
      natives.Op(kFindPropStrict, isNaN).Op(kPushByte).U8(0).Op(kCallPropVoid, isNaN, 1);
      constructs.Op(kFindPropStrict, object).Op(kConstructProp, object, 0).Op(kPop);
      getters.Op(kDup).Op(kGetProperty, length).Op(kPop);
      heldGetters.Op(kGetLocal1).Op(kGetProperty, length).Op(kPop);
    }
    // i < int(a.length) eight times, each branch landing on the next test.
    AsmCode lengthTests;
    lengthTests.Op(kNewArray, 0).Op(kCoerce, a.QName("", "Array")).Op(kSetLocal1).Op(kPushByte).U8(0).Op(kSetLocal, 2);
    const uint32_t testsFrom = lengthTests.Here();
    for (int i = 0; i < 8; ++i) {
      lengthTests.Op(kGetLocal, 2).Op(kGetLocal1).Op(kGetProperty, length).Op(kConvertI);
      lengthTests.Land(lengthTests.BranchForward(kIfLt));
    }
    const uint32_t testsTo = lengthTests.Here();
    AsmCode caughtLengthTests = lengthTests;
    lengthTests.Op(kReturnVoid);
    caughtLengthTests.Op(kPushByte).U8(0).Op(kReturnValue);
    const uint32_t testsTarget = caughtLengthTests.Here();
    caughtLengthTests.Op(kReturnValue);
    const uint32_t lengthTestsBody = a.Function(lengthTests, 3, 3);
    const uint32_t caughtLengthTestsBody = a.Body({a.Method(AsmMethod()), 4, 3, 0, 4, caughtLengthTests.Bytes(),
                                                   {{testsFrom, testsTo, testsTarget}}, {}});
    natives.Op(kReturnVoid);
    constructs.Op(kReturnVoid);
    getters.Op(kPop).Op(kReturnVoid);
    heldGetters.Op(kReturnVoid);
    const uint32_t nativesBody = a.Function(natives);
    const uint32_t constructsBody = a.Function(constructs);
    const uint32_t gettersBody = a.Function(getters, 3);
    const uint32_t heldGettersBody = a.Function(heldGetters, 3, 2);
    (void)init;
    a.Script(0, {AsmTrait::Slot(a.QName("", "caught"), intType, 1), AsmTrait::Slot(a.QName("", "finally"), intType, 2),
                 AsmTrait::Method(spin, spinBody), AsmTrait::Method(a.QName("", "catchOnce"), onceBody),
                 AsmTrait::Method(inner, innerBody), AsmTrait::Method(a.QName("", "outer"), outerBody),
                 AsmTrait::Method(fork, forkBody), AsmTrait::Method(a.QName("", "quick"), quickBody),
                 AsmTrait::Method(a.QName("", "natives"), nativesBody),
                 AsmTrait::Method(a.QName("", "constructs"), constructsBody),
                 AsmTrait::Method(a.QName("", "getters"), gettersBody),
                 AsmTrait::Method(a.QName("", "heldGetters"), heldGettersBody),
                 AsmTrait::Method(a.QName("", "lengthTests"), lengthTestsBody),
                 AsmTrait::Method(a.QName("", "caughtLengthTests"), caughtLengthTestsBody)});
    LoadedAbcFile* file = mAssembled.Load(vm, a);
    ASSERT_TRUE(file);
    mGlobal.AssignObject(file->GetScriptGlobal(0));
    vm->SetScriptTimeout(kLimitMs, &mClock);
  }
  void TearDown() override {
    mGlobal.SetUndefined();
    mAssembled.Clear();
  }

  // slot++ on the global: getglobalscope, getglobalscope, getslot,
  // increment, setslot.
  static void CountInSlot(AsmCode* code, uint32_t slot) {
    code->Op(kGetGlobalScope).Op(kGetGlobalScope).Op(kGetSlot, slot).Op(kIncrement).Op(kSetSlot, slot);
  }

  // Calls name as the host would; the pending error's text, "" when the
  // call ended normally.
  std::string Call(const char* name, CountedValue* result = nullptr) {
    CountedValue ignored;
    const bool ok = vm.CallMethod(mGlobal, name, result ? result : &ignored);
    EXPECT_EQ(vm->GetFrameCount(), 0u) << name;
    EXPECT_EQ(vm->GetOperandStack().GetDepth(), 0u) << name;
    if (!vm->IsExceptionPending()) {
      EXPECT_TRUE(ok) << name;
      return "";
    }
    const CountedValue error(vm->GetPendingException());
    vm->ClearException();
    return vm.ToText(error);
  }
  void SetSlot(const char* name, SInt32 n) {
    CountedValue v;
    v.SetInt(n);
    EXPECT_TRUE(vm->SetPropertyOfValue(mGlobal, vm.Public(name), v));
  }
  SInt32 Slot(const char* name) {
    CountedValue v;
    EXPECT_TRUE(vm->GetPropertyOfValue(mGlobal, vm.Public(name), &v));
    return v.GetInt();
  }

  AS3::Test::LibraryVm vm;
  AS3::Test::AssembledBlocks mAssembled;
  CountedValue mGlobal;
  // 300 ms a read: a 1 s limit passes at the fourth check, twice the
  // limit at the eighth.
  StepClock mClock{300000};
};

TEST_F(RunTimeTest, RunsPastTheLimitEndAsTheirHandlersLet) {
  struct Case {
    const char* Method;
    std::string Error;     // what the entry ends with
    std::string Result;    // the text of its result when it ends normally
    SInt32 Caught, Finally;
    size_t LogLines;       // lines written to the host log by the run
  };
  const Case cases[] = {
      // No handler: the timeout reaches the entry; the entry reports it.
      {"spin", kTimeoutText, "", 0, 0, 0},
      {"catchOnce", "", kTimeoutText, 0, 0, 0},
      // The timeout passes the finally handler and is caught outside; the
      // loop goes on until the termination, which neither handler sees.
      {"outer", kTerminatedText, "", 1, 1, 1},
      // Calls alone count too; every catch on the way is passed over.
      {"fork", kTerminatedText, "", 0, 0, 1},
      // So does each native call and construction: one may take long.
      {"natives", kTimeoutText, "", 0, 0, 0},
      {"constructs", kTimeoutText, "", 0, 0, 0},
      {"getters", kTimeoutText, "", 0, 0, 0},
      {"heldGetters", kTimeoutText, "", 0, 0, 0},
      {"lengthTests", kTimeoutText, "", 0, 0, 0},
      {"caughtLengthTests", "", kTimeoutText, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Method);
    vm.Log.Lines.clear();
    SetSlot("caught", 0);
    SetSlot("finally", 0);
    CountedValue result;
    EXPECT_EQ(Call(c.Method, &result), c.Error);
    if (c.Error.empty()) EXPECT_EQ(vm.ToText(result), c.Result);
    EXPECT_EQ(Slot("caught"), c.Caught);
    EXPECT_EQ(Slot("finally"), c.Finally);
    ASSERT_EQ(vm.Log.Lines.size(), c.LogLines);
    if (c.LogLines) {
      EXPECT_EQ(vm.Log.Lines[0].first, UInt32(HostLog::kType_UncaughtException));
      EXPECT_EQ(vm.Log.Lines[0].second, kTerminatedText);
    }
    EXPECT_FALSE(vm->IsRunTerminated());
  }
}

TEST_F(RunTimeTest, TheEntrysReportOfATerminatedRunIsNotWrittenTwice) {
  CountedValue result;
  ASSERT_FALSE(vm.CallMethod(mGlobal, "outer", &result));
  ASSERT_TRUE(vm->IsExceptionPending());
  vm->OutputAndClearException();
  EXPECT_FALSE(vm->IsExceptionPending());
  EXPECT_EQ(vm.Log.Lines.size(), 1u);
  // Another error is reported as usual.
  ASSERT_FALSE(vm.CallMethod(mGlobal, "spin", &result));
  vm->OutputAndClearException();
  ASSERT_EQ(vm.Log.Lines.size(), 2u);
  EXPECT_EQ(vm.Log.Lines[1].second, kTimeoutText);
}

TEST_F(RunTimeTest, EachOutermostEntryStartsTheClockAgain) {
  // Ten short runs take longer than the limit together; each reads the
  // clock once, at its start, and none times out.
  EXPECT_EQ(Call("quick"), "");  // the script's initializer runs first, a run of its own
  const UInt32 reads = mClock.Reads;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Call("quick"), "");
  EXPECT_EQ(mClock.Reads, reads + 10);
  // After a run that timed out (and caught it), the next run may time out
  // once again before it is terminated.
  EXPECT_EQ(Call("catchOnce"), "");
  EXPECT_EQ(Call("spin"), kTimeoutText);
  // A run that was terminated leaves nothing behind for the next.
  EXPECT_EQ(Call("fork"), kTerminatedText);
  EXPECT_EQ(Call("quick"), "");
  EXPECT_EQ(Call("spin"), kTimeoutText);
}

TEST_F(RunTimeTest, NestedEntriesBelongToTheOutermostRun) {
  // The host holds a run open (a native call that dispatches to several
  // handlers): the second loop finds the run timed out already and is
  // terminated; every later call of that run fails at once.
  {
    const RunScope hostCall(vm.Get());
    EXPECT_EQ(Call("catchOnce"), "");
    CountedValue result;
    EXPECT_FALSE(vm.CallMethod(mGlobal, "spin", &result));
    EXPECT_TRUE(vm->IsRunTerminated());
    // The native caller drops the error and calls on.
    vm->ClearException();
    const UInt32 reads = mClock.Reads;
    EXPECT_FALSE(vm.CallMethod(mGlobal, "quick", &result));
    EXPECT_TRUE(vm->IsExceptionPending());
    EXPECT_EQ(mClock.Reads, reads);
    vm->ClearException();
    EXPECT_TRUE(vm.Log.Lines.empty()) << "written when the run ends";
  }
  ASSERT_EQ(vm.Log.Lines.size(), 1u);
  EXPECT_EQ(vm.Log.Lines[0].second, kTerminatedText);
  EXPECT_TRUE(vm->IsExceptionPending()) << "the run's failure";
  vm->ClearException();
  EXPECT_EQ(Call("quick"), "");
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
