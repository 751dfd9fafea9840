// The interpreter's loop: the inline instructions on hand-written code
// words (exact operands, branch offsets, kinds of the results), the
// handler search and its ranges, returns with and without a result,
// frames run by native code, and translated byte code end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/abc/ScriptClasses.h"
#include "as3/vm/exec/Instructions.h"
#include "as3/vm/exec/InterpreterFrame.h"
#include "tests/as3/lib/LibraryVm.h"
#include "tests/as3/vm/AbcAssembler.h"
#include "tests/as3/vm/exec/AssembledBlocks.h"
#include "tests/as3/vm/exec/CodeDump.h"
#include "tests/as3/vm/exec/OperandProbe.h"
#include "tests/as3/vm/ParsedAbc.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::AbcAssembler;
using Test::AsmCode;
using Test::AsmException;
using Test::AsmMethod;

typedef std::vector<UInt32> Words;

struct Outcome {
  std::string ErrorClass;  // empty when the run ended without an error
  SInt32 ErrorId = 0;
  CountedValue Result;
};

class InterpreterTest : public ::testing::Test {
 protected:
  void TearDown() override {
    mOuterScope.Destroy();
    mAssembled.Clear();
  }

  LoadedAbcFile* Load(const AbcAssembler& a) { return mAssembled.Load(vm, a); }

  // Pushes the frame of body, its script's global object as this and
  // outer scope.
  void Push(LoadedAbcFile* file, UInt32 body, std::vector<CountedValue> args = {}, bool discard = false) {
    ScriptObject* global = file->GetScriptGlobal(0);
    CountedValue self;
    self.AssignObject(global);
    mOuterScope.Resize(0);
    mOuterScope.PushBack(self);
    vm->PushCallFrame(Value::GetUndefinedConst(), file, body, self, UInt32(args.size()),
                      args.empty() ? nullptr : args.data(), discard, &mOuterScope, global->GetTraits());
  }

  Outcome Finish() {
    Outcome o;
    if (vm->IsExceptionPending()) {
      const AS3::Test::Error e = vm.TakeError();
      o.ErrorClass = e.first;
      o.ErrorId = e.second;
    }
    return o;
  }

  Outcome Run(LoadedAbcFile* file, UInt32 body, std::vector<CountedValue> args = {}) {
    Outcome o;
    if (!file) {
      o.ErrorClass = "no file";
      return o;
    }
    const UInt32 frames = vm->GetFrameCount();
    Push(file, body, args);
    vm->RunTopFrameForResult(&o.Result);
    EXPECT_EQ(vm->GetFrameCount(), frames) << "frames left behind";
    Outcome e = Finish();
    o.ErrorClass = e.ErrorClass;
    o.ErrorId = e.ErrorId;
    return o;
  }

  // A file whose only body runs words instead of translated byte code,
  // with handlers in translated positions.
  LoadedAbcFile* LoadWords(const Words& words, const std::vector<AbcExceptionInfo>& handlers = {},
                           UInt32 maxStack = 8, UInt32 locals = 4) {
    AbcAssembler a;
    return LoadWords(&a, words, handlers, maxStack, locals);
  }
  // The same with the pools of a (names the words refer to).
  LoadedAbcFile* LoadWords(AbcAssembler* assembler, const Words& words,
                           const std::vector<AbcExceptionInfo>& handlers = {}, UInt32 maxStack = 8,
                           UInt32 locals = 4) {
    AbcAssembler& a = *assembler;
    a.Function(AsmCode().Op(0x47), maxStack, locals);
    LoadedAbcFile* file = Load(a);
    if (!file) return nullptr;
    LoadedAbcFile::CodeWords& code = file->GetTranslatedCode()[0];
    for (UInt32 w : words) code.PushBack(w);
    for (const AbcExceptionInfo& h : handlers) file->GetExceptionTables()[0].PushBack(h);
    return file;
  }
  Outcome RunWords(const Words& words, const std::vector<AbcExceptionInfo>& handlers = {}) {
    return Run(LoadWords(words, handlers), 0);
  }
  Outcome RunCode(const AsmCode& code, UInt32 maxStack = 8, UInt32 locals = 4,
                  const std::vector<AsmException>& handlers = {}) {
    AbcAssembler a;
    const uint32_t body = a.Body({a.Method(AsmMethod()), maxStack, locals, 0, 4, code.Bytes(), handlers, {}});
    return Run(Load(a), body);
  }

  static AbcExceptionInfo Handler(UInt32 from, UInt32 to, UInt32 target, UInt32 type = 0) {
    AbcExceptionInfo h;
    h.Init(from, to, target, type, 0);
    return h;
  }

  std::string Text(const Value& v) { return vm.ToText(v); }

  AS3::Test::LibraryVm vm;
  ValueArray mOuterScope;
  AS3::Test::AssembledBlocks mAssembled;
};

TEST_F(InterpreterTest, InlineInstructionsGiveTheirKindsAndValues) {
  struct Case {
    const char* what;
    Words words;
    ValueKind kind;
    double value;  // the result as a number
  };
  const Case cases[] = {
      {"pushbyte 255 is -1", {Op_pushbyte, 255, Op_returnvalue}, ValueKind::Int, -1},
      {"pushbyte 127", {Op_pushbyte, 127, Op_returnvalue}, ValueKind::Int, 127},
      {"pushshort takes the word", {Op_pushshort, 0xFFFF8000u, Op_returnvalue}, ValueKind::Int, -32768},
      {"add_int wraps",
       {Op_pushshort, 0x7FFFFFFF, Op_pushbyte, 1, Op_add_int, Op_returnvalue},
       ValueKind::Int,
       -2147483648.0},
      {"multiply_int keeps the low bits",
       {Op_pushshort, 0x10000, Op_pushshort, 0x10001, Op_multiply_int, Op_returnvalue},
       ValueKind::Int,
       65536},
      {"urshift of -1 by 0", {Op_pushbyte, 255, Op_pushbyte, 0, Op_urshift, Op_returnvalue}, ValueKind::UInt,
       4294967295.0},
      {"lshift of 1 by 33", {Op_pushbyte, 1, Op_pushbyte, 33, Op_lshift, Op_returnvalue}, ValueKind::Int, 2},
      {"rshift of -8 by 1", {Op_pushbyte, 0xF8, Op_pushbyte, 1, Op_rshift, Op_returnvalue}, ValueKind::Int, -4},
      {"bitxor", {Op_pushbyte, 12, Op_pushbyte, 10, Op_bitxor, Op_returnvalue}, ValueKind::Int, 6},
      {"bitnot of true", {Op_pushtrue, Op_bitnot, Op_returnvalue}, ValueKind::Int, -2},
      {"divide converts", {Op_pushbyte, 7, Op_pushbyte, 2, Op_divide, Op_returnvalue}, ValueKind::Number, 3.5},
      {"add_i converts and wraps",
       {Op_pushshort, 0x7FFFFFFF, Op_pushtrue, Op_add_i, Op_returnvalue},
       ValueKind::Int,
       -2147483648.0},
      {"increment_i of undefined", {Op_pushundefined, Op_increment_i, Op_returnvalue}, ValueKind::Int, 1},
      {"decrement of true", {Op_pushtrue, Op_decrement, Op_returnvalue}, ValueKind::Number, 0},
      {"not of 0", {Op_pushbyte, 0, Op_not, Op_returnvalue}, ValueKind::Boolean, 1},
      {"convert_u of -1", {Op_pushbyte, 255, Op_convert_u, Op_returnvalue}, ValueKind::UInt, 4294967295.0},
      {"convert_i of an int", {Op_pushbyte, 0xF8, Op_convert_i, Op_returnvalue}, ValueKind::Int, -8},
      {"convert_i of a uint", {Op_pushbyte, 0xF8, Op_convert_u, Op_convert_i, Op_returnvalue}, ValueKind::Int, -8},
      {"convert_u of a uint", {Op_pushbyte, 0xF8, Op_convert_u, Op_convert_u, Op_returnvalue}, ValueKind::UInt,
       4294967288.0},
      {"convert_d of a Number", {Op_pushbyte, 0xF8, Op_convert_d, Op_convert_d, Op_returnvalue}, ValueKind::Number,
       -8},
      {"swap", {Op_pushbyte, 1, Op_pushbyte, 2, Op_swap, Op_pop, Op_returnvalue}, ValueKind::Int, 2},
      {"dup_plain", {Op_pushbyte, 9, Op_dup_plain, Op_add_int, Op_returnvalue}, ValueKind::Int, 18},
      {"kill makes undefined",
       {Op_pushbyte, 4, Op_setlocal1, Op_kill, 1, Op_getlocal1, Op_returnvalue},
       ValueKind::Undefined,
       0},
      {"inclocal_int keeps the kind",
       {Op_pushshort, 0x7FFFFFFF, Op_setlocal, 2, Op_inclocal_int, 2, Op_getlocal2, Op_returnvalue},
       ValueKind::Int,
       -2147483648.0},
      {"declocal_uint wraps", {Op_pushbyte, 0, Op_convert_u, Op_setlocal3, Op_declocal_uint, 3, Op_getlocal3,
                               Op_returnvalue},
       ValueKind::UInt, 4294967295.0},
      {"inclocal_i converts", {Op_pushtrue, Op_setlocal1, Op_inclocal_i, 1, Op_getlocal1, Op_returnvalue},
       ValueKind::Int, 2},
      {"unknown op-codes are one-word no-operations",
       {0, 250, 57, Op_pushbyte, 3, 1000, Op_returnvalue},
       ValueKind::Int,
       3},
      {"debug skips four operand words",
       {Op_pushbyte, 5, Op_debug, Op_returnvoid, Op_returnvoid, Op_returnvoid, Op_returnvoid, Op_returnvalue},
       ValueKind::Int,
       5},
  };
  for (const Case& c : cases) {
    const Outcome o = RunWords(c.words);
    EXPECT_EQ(o.ErrorClass, "") << c.what << " raised " << o.ErrorId;
    EXPECT_EQ(o.Result.GetKind(), c.kind) << c.what;
    double d = 0;
    if (c.kind != ValueKind::Undefined) o.Result.ToNumber(&d);
    EXPECT_EQ(d, c.value) << c.what;
  }
}

// The generic integer operations of int and uint operands skip the
// conversions; they must answer as they do for the same values held as
// Numbers, which convert.
TEST_F(InterpreterTest, IntegerOperandsGiveWhatTheirNumbersGive) {
  const Words ops = {Op_lshift, Op_rshift, Op_urshift, Op_bitand, Op_bitor,
                     Op_bitxor, Op_add_i, Op_subtract_i, Op_multiply_i};
  // -8 and 3 as int, and 4294967288 as uint.
  const std::vector<Words> operands = {{Op_pushbyte, 0xF8}, {Op_pushbyte, 3}, {Op_pushbyte, 0xF8, Op_convert_u}};
  for (UInt32 op : ops) {
    for (const Words& a : operands) {
      for (const Words& b : operands) {
        Words fast = a, slow = a;
        slow.push_back(Op_convert_d);
        fast.insert(fast.end(), b.begin(), b.end());
        slow.insert(slow.end(), b.begin(), b.end());
        slow.push_back(Op_convert_d);
        for (Words* w : {&fast, &slow}) {
          w->push_back(op);
          w->push_back(Op_returnvalue);
        }
        const Outcome f = RunWords(fast), s = RunWords(slow);
        const std::string what = std::string(GetOpName(op)) + " " + std::to_string(a.size()) + std::to_string(a[1]) +
                                 " " + std::to_string(b.size()) + std::to_string(b[1]);
        EXPECT_EQ(f.ErrorClass, "") << what;
        EXPECT_EQ(f.Result.GetKind(), s.Result.GetKind()) << what;
        double x = 0, y = 1;
        f.Result.ToNumber(&x);
        s.Result.ToNumber(&y);
        EXPECT_EQ(x, y) << what;
      }
    }
  }
}

#if defined(VYX_DEBUG_CHECKS)
// Code that breaks what the translator promises the fast paths (operand
// kinds, register indexes, stack room) stops the test build at once.
TEST_F(InterpreterTest, BrokenTranslatorPromisesAbortInTestBuilds) {
  struct Case {
    const char* what;
    Words words;
    const char* broken;  // the promise the assertion names
  };
  const Case cases[] = {
      {"add_int over a Number", {Op_pushnan, Op_pushbyte, 1, Op_add_int, Op_returnvalue}, "both\\(ValueKind::Int\\)"},
      {"add_num over ints", {Op_pushbyte, 1, Op_pushbyte, 2, Op_add_num, Op_returnvalue}, "both\\(ValueKind::Number\\)"},
      {"iftrue_bool over an int", {Op_pushbyte, 1, Op_iftrue_bool, 0, Op_returnvoid}, "ValueKind::Boolean"},
      {"negate_num over an int", {Op_pushbyte, 1, Op_negate_num, Op_returnvalue}, "ValueKind::Number"},
      {"getlocal past the registers", {Op_getlocal, 9, Op_returnvalue}, "reg\\(code\\[pc \\+ 1\\]\\)"},
      {"inclocal_int over undefined", {Op_inclocal_int, 1, Op_returnvoid}, "ValueKind::Int"},
      {"pop below the frame", {Op_pop_plain, Op_pop_plain, Op_returnvoid}, "frame->pStackBase"},
  };
  for (const Case& c : cases) {
    EXPECT_DEATH(RunWords(c.words), std::string("assertion failed: .*") + c.broken) << c.what;
  }
  // The same instructions over what they promise run.
  EXPECT_EQ(RunWords({Op_pushbyte, 1, Op_pushbyte, 2, Op_add_int, Op_returnvalue}).Result.GetKind(), ValueKind::Int);
}
#endif

TEST_F(InterpreterTest, NumberResultsKeepTheirSpecialValues) {
  const Outcome mod = RunWords({Op_pushdouble, 0, Op_pushbyte, 0, Op_modulo, Op_returnvalue});
  EXPECT_TRUE(std::isnan(mod.Result.GetNumber()));
  const Outcome rem = RunWords({Op_pushbyte, 11, Op_pushbyte, 2, Op_divide, Op_pushbyte, 2, Op_modulo,
                                Op_returnvalue});
  EXPECT_EQ(rem.Result.GetNumber(), 1.5);
  const Outcome neg = RunWords({Op_pushbyte, 0, Op_negate, Op_returnvalue});
  EXPECT_TRUE(std::signbit(neg.Result.GetNumber())) << "negate of 0 gives -0";
  const Outcome nan = RunWords({Op_pushnan, Op_negate, Op_returnvalue});
  EXPECT_TRUE(std::isnan(nan.Result.GetNumber()));
}

// The word of the branch's result: 1 when it jumped, 0 when not.
Words Branch(UInt32 op, Words operands) {
  Words w = operands;
  w.push_back(op);
  w.push_back(3);
  w.insert(w.end(), {Op_pushbyte, 0, Op_returnvalue, Op_pushbyte, 1, Op_returnvalue});
  return w;
}

TEST_F(InterpreterTest, BranchesJumpByTheirConditions) {
  const Words nanAndOne = {Op_pushnan, Op_pushbyte, 1, Op_convert_d};
  const Words oneAndTwo = {Op_pushbyte, 1, Op_convert_d, Op_pushbyte, 2, Op_convert_d};
  struct Case {
    const char* what;
    UInt32 op;
    Words operands;
    bool jumps;
  };
  const Case cases[] = {
      {"ifnlt_num with NaN", Op_ifnlt_num, nanAndOne, true},
      {"ifnle_num with NaN", Op_ifnle_num, nanAndOne, true},
      {"ifngt_num with NaN", Op_ifngt_num, nanAndOne, true},
      {"ifnge_num with NaN", Op_ifnge_num, nanAndOne, true},
      {"ifne_num with NaN", Op_ifne_num, nanAndOne, true},
      {"iflt_num with NaN", Op_iflt_num, nanAndOne, false},
      {"ifle_num with NaN", Op_ifle_num, nanAndOne, false},
      {"ifgt_num with NaN", Op_ifgt_num, nanAndOne, false},
      {"ifge_num with NaN", Op_ifge_num, nanAndOne, false},
      {"ifeq_num with NaN", Op_ifeq_num, nanAndOne, false},
      {"iflt_num 1 < 2", Op_iflt_num, oneAndTwo, true},
      {"ifnge_num 1 >= 2", Op_ifnge_num, oneAndTwo, true},
      {"generic ifnlt of undefined and 1", Op_ifnlt, {Op_pushundefined, Op_pushbyte, 1}, true},
      {"generic iflt of undefined and 1", Op_iflt, {Op_pushundefined, Op_pushbyte, 1}, false},
      {"generic ifle of 2 and 2", Op_ifle, {Op_pushbyte, 2, Op_pushbyte, 2}, true},
      {"generic ifgt of 3 and 2", Op_ifgt, {Op_pushbyte, 3, Op_pushbyte, 2}, true},
      {"generic ifnge of 1 and 2", Op_ifnge, {Op_pushbyte, 1, Op_pushbyte, 2}, true},
      {"ifeq of 1 and true", Op_ifeq, {Op_pushbyte, 1, Op_pushtrue}, true},
      {"ifstricteq of 1 and true", Op_ifstricteq, {Op_pushbyte, 1, Op_pushtrue}, false},
      {"ifstrictne of null and undefined", Op_ifstrictne, {Op_pushnull, Op_pushundefined}, true},
      {"iftrue of NaN", Op_iftrue, {Op_pushnan}, false},
      {"iffalse of null", Op_iffalse, {Op_pushnull}, true},
      {"ifnle_int -1 <= -1", Op_ifnle_int, {Op_pushbyte, 255, Op_pushbyte, 255}, false},
      {"ifgt_int signed", Op_ifgt_int, {Op_pushbyte, 1, Op_pushbyte, 255}, true},
      {"iffalse_bool", Op_iffalse_bool, {Op_pushfalse}, true},
  };
  for (const Case& c : cases) {
    const Outcome o = RunWords(Branch(c.op, c.operands));
    EXPECT_EQ(o.ErrorClass, "") << c.what;
    EXPECT_EQ(o.Result.IsKind(ValueKind::Int) ? o.Result.GetInt() : -1, c.jumps ? 1 : 0) << c.what;
  }
}

TEST_F(InterpreterTest, ComparisonsBeforeIffalseBoolBranchByTheirResults) {
  // iffalse_bool right after the comparison takes its Boolean; it jumps
  // when the relation does not hold (NaN never holds).
  const Words nanAndOne = {Op_pushnan, Op_pushbyte, 1, Op_convert_d};
  const Words oneAndTwo = {Op_pushbyte, 1, Op_convert_d, Op_pushbyte, 2, Op_convert_d};
  struct Case {
    const char* what;
    UInt32 op;
    Words operands;
    bool jumps;
  };
  const Case cases[] = {
      {"3 > 2", Op_greaterthan, {Op_pushbyte, 3, Op_pushbyte, 2}, false},
      {"2 > 3", Op_greaterthan, {Op_pushbyte, 2, Op_pushbyte, 3}, true},
      {"-1 < 1", Op_lessthan, {Op_pushbyte, 255, Op_pushbyte, 1}, false},
      {"1 < -1", Op_lessthan, {Op_pushbyte, 1, Op_pushbyte, 255}, true},
      {"1.0 < 2.0", Op_lessthan, oneAndTwo, false},
      {"1.0 > 2.0", Op_greaterthan, oneAndTwo, true},
      {"NaN > 1.0", Op_greaterthan, nanAndOne, true},
      {"NaN < 1.0", Op_lessthan, nanAndOne, true},
      {"undefined > 1 (generic)", Op_greaterthan, {Op_pushundefined, Op_pushbyte, 1}, true},
      {"0 < true (generic)", Op_lessthan, {Op_pushbyte, 0, Op_pushtrue}, false},
  };
  for (const Case& c : cases) {
    Words operands = c.operands;
    operands.push_back(c.op);
    const Outcome o = RunWords(Branch(Op_iffalse_bool, operands));
    EXPECT_EQ(o.ErrorClass, "") << c.what;
    EXPECT_EQ(o.Result.IsKind(ValueKind::Int) ? o.Result.GetInt() : -1, c.jumps ? 1 : 0) << c.what;
  }
}

// A result as kind and value, zeros with their signs.
std::string Shown(const Value& v) {
  char text[64];
  switch (v.GetKind()) {
    case ValueKind::Boolean: return v.GetBool() ? "true" : "false";
    case ValueKind::Int: return "int " + std::to_string(v.GetInt());
    case ValueKind::UInt: return "uint " + std::to_string(v.GetUInt());
    case ValueKind::Number:
      if (std::isnan(v.GetNumber())) return "Number NaN";
      std::snprintf(text, sizeof text, "Number %s%.17g", std::signbit(v.GetNumber()) ? "-" : "",
                    std::fabs(v.GetNumber()));
      return text;
    default: return "kind " + std::to_string(int(v.GetKind()));
  }
}

// The generic comparisons and compare-and-branch forms over operands of
// the numeric kinds (int, uint and Number, which the interpreter compares
// at once) and over the other primitives (which are their own primitives)
// against the VM's comparison operations called directly: each branch
// jumps as the comparison it stands for answers.
TEST_F(InterpreterTest, GenericComparisonsGiveWhatTheComparisonOperationsGive) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<CountedValue> operands(17);
  operands[0].SetInt(-8);
  operands[1].SetInt(3);
  operands[2].SetInt(SInt32(0x80000000u));
  operands[3].SetInt(0x7FFFFFFF);
  operands[4].SetUInt(3);
  operands[5].SetUInt(4294967288u);
  operands[6].SetUInt(2147483648u);
  operands[7].SetNumber(3);
  operands[8].SetNumber(0.5);
  operands[9].SetNumber(-0.0);
  operands[10].SetNumber(std::nan(""));
  operands[11].SetNumber(-inf);
  operands[12] = vm.StringValue("10");
  operands[13] = vm.StringValue("9");
  operands[14].SetBool(true);
  operands[15].SetUndefined();
  operands[16].SetInt(0);

  // One body whose words each case replaces; the pools hold the operands.
  AbcAssembler a;
  const auto push = [&](const Value& v) -> Words {
    switch (v.GetKind()) {
      case ValueKind::Int: return {Op_pushint, a.Int(v.GetInt())};
      case ValueKind::UInt: return {Op_pushuint, a.UInt(v.GetUInt())};
      case ValueKind::Number: return {Op_pushdouble, a.Double(v.GetNumber())};
      case ValueKind::String: return {Op_pushstring, a.String(Text(v))};
      case ValueKind::Boolean: return {v.GetBool() ? UInt32(Op_pushtrue) : UInt32(Op_pushfalse)};
      default: return {Op_pushundefined};
    }
  };
  for (const CountedValue& v : operands) push(v);
  LoadedAbcFile* file = LoadWords(&a, {Op_returnvoid});
  ASSERT_TRUE(file);
  const auto run = [&](const Words& words) {
    LoadedAbcFile::CodeWords& code = file->GetTranslatedCode()[0];
    code.Clear();
    for (UInt32 w : words) code.PushBack(w);
    const Outcome o = Run(file, 0);
    EXPECT_EQ(o.ErrorClass, "");
    return Shown(o.Result);
  };
  const auto generic = [&](void (VirtualMachine::*operation)(), const Value& x, const Value& y) {
    AS3::Test::OperandProbe probe;
    probe.Begin(vm.Get());
    probe.Push(x);
    probe.Push(y);
    (vm.Get()->*operation)();
    EXPECT_FALSE(vm->IsExceptionPending());
    const CountedValue r = probe.Pop();
    EXPECT_EQ(probe.Depth(), 0);
    return Shown(r);
  };

  struct Operation {
    UInt32 op;
    void (VirtualMachine::*generic)();
  };
  const Operation operations[] = {
      {Op_lessthan, &VirtualMachine::OpLessThan},       {Op_lessequals, &VirtualMachine::OpLessEquals},
      {Op_greaterthan, &VirtualMachine::OpGreaterThan}, {Op_greaterequals, &VirtualMachine::OpGreaterEquals},
      {Op_equals, &VirtualMachine::OpEquals},           {Op_strictequals, &VirtualMachine::OpStrictEquals},
  };
  // Each branch jumps when its comparison gives `when`.
  struct BranchCase {
    UInt32 op;
    UInt32 comparison;
    bool when;
  };
  const BranchCase branches[] = {
      {Op_ifnlt, Op_lessthan, false},      {Op_ifnle, Op_lessequals, false},  {Op_ifngt, Op_greaterthan, false},
      {Op_ifnge, Op_greaterequals, false}, {Op_iflt, Op_lessthan, true},      {Op_ifle, Op_lessequals, true},
      {Op_ifgt, Op_greaterthan, true},     {Op_ifge, Op_greaterequals, true}, {Op_ifeq, Op_equals, true},
      {Op_ifne, Op_equals, false},         {Op_ifstricteq, Op_strictequals, true},
      {Op_ifstrictne, Op_strictequals, false},
  };
  for (const CountedValue& x : operands) {
    for (const CountedValue& y : operands) {
      const std::string what = Shown(x) + " and " + Shown(y);
      Words both = push(x);
      const Words second = push(y);
      both.insert(both.end(), second.begin(), second.end());
      std::map<UInt32, std::string> answers;
      for (const Operation& o : operations) {
        answers[o.op] = generic(o.generic, x, y);
        Words w = both;
        w.insert(w.end(), {o.op, Op_returnvalue});
        EXPECT_EQ(run(w), answers[o.op]) << GetOpName(o.op) << " of " << what;
      }
      for (const BranchCase& b : branches) {
        const bool jumps = answers[b.comparison] == (b.when ? "true" : "false");
        EXPECT_EQ(run(Branch(b.op, both)), jumps ? "int 1" : "int 0") << GetOpName(b.op) << " of " << what;
      }
    }
  }
  // A few answers of the table above, as the language gives them.
  EXPECT_EQ(generic(&VirtualMachine::OpLessThan, operands[0], operands[5]), "true") << "-8 < 4294967288";
  EXPECT_EQ(generic(&VirtualMachine::OpLessEquals, operands[10], operands[10]), "false") << "NaN <= NaN";
  EXPECT_EQ(generic(&VirtualMachine::OpLessThan, operands[12], operands[13]), "true") << "'10' < '9'";
  EXPECT_EQ(generic(&VirtualMachine::OpGreaterThan, operands[12], operands[1]), "true") << "'10' > 3";
  EXPECT_EQ(generic(&VirtualMachine::OpStrictEquals, operands[9], operands[16]), "true") << "-0 === 0";
  EXPECT_EQ(generic(&VirtualMachine::OpGreaterEquals, operands[9], operands[0]), "true") << "-0 >= -8";
}

// The run forms against the instructions they stand for: a run entered at
// its first word gives what its instructions give, and one entered past
// its first word (a branch into it) runs only the instructions from there.
TEST_F(InterpreterTest, RunFormsGiveWhatTheirInstructionsGive) {
  // Registers 1 and 2 hold x and y; the compare run answers 1 when it
  // branches, else 0.
  const auto setTwo = [](UInt32 x, UInt32 y) {
    return Words{Op_pushbyte, x, Op_setlocal1, Op_pushbyte, y, Op_setlocal2};
  };
  const auto compare = [&](UInt32 x, UInt32 y, bool shortSecond, bool enterSecond, bool shortFirst = false) {
    Words w = setTwo(x, y);
    // Entered at the second read: its own first operand is 3.
    if (enterSecond) w.insert(w.end(), {Op_pushbyte, 3, Op_jump, shortFirst ? 1u : 2u});
    if (shortFirst)
      w.push_back(Op_iflt_local1_int);
    else
      w.insert(w.end(), {Op_iflt_locals_int, 1});
    if (shortSecond)
      w.push_back(Op_getlocal2);
    else
      w.insert(w.end(), {Op_getlocal, 2});
    w.insert(w.end(), {Op_iflt_int, 3, Op_pushbyte, 0, Op_returnvalue, Op_pushbyte, 1, Op_returnvalue});
    return w;
  };
  // x (an Int; y an object when objectTarget) then y = x++; answers x * 10 + y.
  const auto postIncrement = [&](bool objectTarget, bool enterSecond, bool shortFirst = false) {
    Words w = {Op_pushbyte, 7, Op_setlocal1};
    if (objectTarget) w.insert(w.end(), {Op_newobject, 0, Op_setlocal2});
    // Entered at the increment: y takes the 4 pushed instead.
    if (enterSecond) w.insert(w.end(), {Op_pushbyte, 4, Op_jump, shortFirst ? 1u : 2u});
    if (shortFirst)
      w.push_back(Op_postinc_local1_int);
    else
      w.insert(w.end(), {Op_postinc_local_int, 1});
    w.insert(w.end(), {Op_inclocal_int, 1, Op_setlocal, 2, Op_getlocal1, Op_pushbyte, 10, Op_multiply_int,
                       Op_getlocal2, Op_add_int, Op_returnvalue});
    return w;
  };
  struct Case {
    const char* what;
    Words words;
    SInt32 result;
  };
  const Case cases[] = {
      {"-1 < 2 branches (signed)", compare(255, 2, false, false), 1},
      {"2 < -1 falls through", compare(2, 255, false, false), 0},
      {"equal registers fall through", compare(5, 5, false, false), 0},
      {"second register in the short form", compare(255, 2, true, false), 1},
      {"entered at the second read compares the pushed 3", compare(255, 2, false, true), 0},
      {"entered at the short second read", compare(255, 2, true, true), 0},
      {"y = x++ over an Int", postIncrement(false, false), 87},
      {"y = x++ over an object (released)", postIncrement(true, false), 87},
      {"entered at the increment stores the pushed value", postIncrement(false, true), 84},
      {"short first read, long second", compare(255, 2, false, false, true), 1},
      {"short first read, short second", compare(2, 255, true, false, true), 0},
      {"short first read, entered at the second read", compare(255, 2, true, true, true), 0},
      {"y = x++ with a short first read", postIncrement(true, false, true), 87},
      {"short first read, entered at the increment", postIncrement(false, true, true), 84},
  };
  for (const Case& c : cases) {
    const Outcome o = RunWords(c.words);
    EXPECT_EQ(o.ErrorClass, "") << c.what;
    EXPECT_EQ(o.Result.IsKind(ValueKind::Int) ? o.Result.GetInt() : -100, c.result) << c.what;
    EXPECT_EQ(vm->GetOperandStack().GetDepth(), 0u) << c.what;
  }
}

// x < 0 || x > 10 as the translator writes it: a Boolean pushed, dropped
// by the pop_plain the iflt_int falls into, and the taken branch's
// Boolean tested at the join.
TEST_F(InterpreterTest, OrOfIntComparisonsDropsItsBooleanOnFallThrough) {
  const auto outside = [](UInt32 x) {
    return Words{Op_pushbyte, x, Op_setlocal1, Op_pushtrue, Op_getlocal1, Op_pushbyte, 0, Op_iflt_int, 5,
                 Op_pop_plain, Op_getlocal1, Op_pushbyte, 10, Op_greaterthan, Op_iffalse_bool, 3, Op_pushbyte, 1,
                 Op_returnvalue, Op_pushbyte, 0, Op_returnvalue};
  };
  const struct {
    UInt32 x;
    SInt32 result;
  } cases[] = {{255, 1}, {0, 0}, {5, 0}, {10, 0}, {11, 1}, {128, 1}, {127, 1}};
  for (const auto& c : cases) {
    const Outcome o = RunWords(outside(c.x));
    EXPECT_EQ(o.ErrorClass, "") << c.x;
    EXPECT_EQ(o.Result.IsKind(ValueKind::Int) ? o.Result.GetInt() : -100, c.result) << c.x;
    EXPECT_EQ(vm->GetOperandStack().GetDepth(), 0u) << c.x;
  }
}

// Each run form against its instructions run alone (the same words with
// the first instruction's own op word): the same result or error.
TEST_F(InterpreterTest, RunFormsMatchTheirInstructionsRunAlone) {
  const Words choose = {Op_pushbyte, 0, Op_returnvalue, Op_pushbyte, 1, Op_returnvalue};
  const auto with = [](Words w, const Words& tail) {
    w.insert(w.end(), tail.begin(), tail.end());
    return w;
  };
  struct Case {
    const char* what;
    Words words;
    size_t at;  // the run form's word
    UInt32 plain;
    const char* result;  // the plain run's result (or error class)
  };
  const Case cases[] = {
      {"add_int into a long setlocal",
       {Op_pushbyte, 5, Op_pushbyte, 7, Op_add_int_setlocal, Op_setlocal, 1, Op_getlocal1, Op_returnvalue},
       4,
       Op_add_int,
       "12"},
      {"add_int into setlocal2 over an object",
       {Op_newobject, 0, Op_setlocal2, Op_pushbyte, 255, Op_pushbyte, 7, Op_add_int_setlocal, Op_setlocal2,
        Op_getlocal2, Op_returnvalue},
       7,
       Op_add_int,
       "6"},
      {"bitand of an Int", {Op_pushbyte, 13, Op_bitand_byte, 7, Op_bitand, Op_returnvalue}, 2, Op_pushbyte, "5"},
      {"bitand with a negative byte",
       {Op_pushbyte, 123, Op_bitand_byte, 0xF0, Op_bitand, Op_returnvalue},
       2,
       Op_pushbyte,
       "112"},
      {"bitand of a Boolean", {Op_pushtrue, Op_bitand_byte, 1, Op_bitand, Op_returnvalue}, 1, Op_pushbyte, "1"},
      {"bitand of NaN", {Op_pushnan, Op_bitand_byte, 7, Op_bitand, Op_returnvalue}, 1, Op_pushbyte, "0"},
      {"bitand of 7.5",
       {Op_pushbyte, 15, Op_convert_d, Op_pushbyte, 2, Op_convert_d, Op_divide_num, Op_bitand_byte, 7, Op_bitand,
        Op_returnvalue},
       7,
       Op_pushbyte,
       "7"},
      {"bitand of -0.5",
       {Op_pushbyte, 255, Op_convert_d, Op_pushbyte, 2, Op_convert_d, Op_divide_num, Op_bitand_byte, 0xFF,
        Op_bitand, Op_returnvalue},
       7,
       Op_pushbyte,
       "0"},
      {"bitand of -2147483648.5",
       {Op_pushshort, 0x80000000u, Op_convert_d, Op_pushbyte, 255, Op_convert_d, Op_pushbyte, 2, Op_convert_d,
        Op_divide_num, Op_add_num, Op_bitand_byte, 0xFF, Op_bitand, Op_returnvalue},
       11,
       Op_pushbyte,
       "-2147483648"},
      {"bitand of 3 * 2^30 wraps",
       {Op_pushshort, 32768, Op_convert_d, Op_pushshort, 98304, Op_convert_d, Op_multiply_num, Op_bitand_byte,
        0xF0, Op_bitand, Op_returnvalue},
       7,
       Op_pushbyte,
       "-1073741824"},
      {"subtract_int of a byte",
       {Op_pushbyte, 3, Op_subtract_int_byte, 5, Op_subtract_int, Op_returnvalue},
       2,
       Op_pushbyte,
       "-2"},
      {"ifnlt_int 3 against 2 branches", with({Op_pushbyte, 3, Op_ifnlt_int_byte, 2, Op_ifnlt_int, 3}, choose), 2,
       Op_pushbyte, "1"},
      {"ifnlt_int 1 against 2 falls through", with({Op_pushbyte, 1, Op_ifnlt_int_byte, 2, Op_ifnlt_int, 3}, choose), 2,
       Op_pushbyte, "0"},
      {"ifnlt_int against a negative byte", with({Op_pushbyte, 254, Op_ifnlt_int_byte, 255, Op_ifnlt_int, 3}, choose),
       2, Op_pushbyte, "0"},
      {"register 1 (3) not below 2 branches",
       with({Op_pushbyte, 3, Op_setlocal1, Op_local1_int_byte, Op_ifnlt_int_byte, 2, Op_ifnlt_int, 3}, choose),
       3, Op_getlocal1, "1"},
      {"register 1 (2) not below 2 branches",
       with({Op_pushbyte, 2, Op_setlocal1, Op_local1_int_byte, Op_ifnlt_int_byte, 2, Op_ifnlt_int, 3}, choose),
       3, Op_getlocal1, "1"},
      {"register 1 (1) below 2 falls through",
       with({Op_pushbyte, 1, Op_setlocal1, Op_local1_int_byte, Op_ifnlt_int_byte, 2, Op_ifnlt_int, 3}, choose),
       3, Op_getlocal1, "0"},
      {"register 1 less a byte",
       {Op_pushbyte, 7, Op_setlocal1, Op_local1_int_byte, Op_subtract_int_byte, 3, Op_subtract_int, Op_returnvalue},
       3, Op_getlocal1, "4"},
      {"register 1 less a negative byte",
       {Op_pushbyte, 7, Op_setlocal1, Op_local1_int_byte, Op_subtract_int_byte, 254, Op_subtract_int,
        Op_returnvalue},
       3, Op_getlocal1, "9"},
      {"register 1 less a byte wraps",
       {Op_pushshort, 0x80000000u, Op_setlocal1, Op_local1_int_byte, Op_subtract_int_byte, 1, Op_subtract_int,
        Op_returnvalue},
       3, Op_getlocal1, "2147483647"},
      {"register 1 (-2) below a negative byte falls through",
       with({Op_pushbyte, 254, Op_setlocal1, Op_local1_int_byte, Op_ifnlt_int_byte, 255, Op_ifnlt_int, 3},
            choose),
       3, Op_getlocal1, "0"},
      {"pushscope of this",
       with({Op_pushscope_local0, Op_pushscope, Op_getscopeobject, 0, Op_getlocal0, Op_ifstricteq, 3}, choose), 0,
       Op_getlocal0, "1"},
      {"pushscope of a null this",
       {Op_pushnull, Op_setlocal0, Op_pushscope_local0, Op_pushscope, Op_pushbyte, 1, Op_returnvalue},
       2,
       Op_getlocal0,
       "TypeError"},
      {"pushscope of this, borrowed",
       with({Op_pushscope_self, Op_pushscope, Op_getscopeobject, 0, Op_getlocal0, Op_ifstricteq, 3}, choose), 0,
       Op_getlocal0, "1"},
      {"pushscope of this, a second entry counted",
       with({Op_pushscope_self, Op_pushscope, Op_pushscope_self, Op_pushscope, Op_getscopeobject, 1, Op_getlocal0,
             Op_ifstricteq, 3},
            choose),
       2, Op_getlocal0, "1"},
      {"pushscope of an undefined this",
       {Op_pushundefined, Op_setlocal0, Op_pushscope_self, Op_pushscope, Op_pushbyte, 1, Op_returnvalue},
       2,
       Op_getlocal0,
       "TypeError"},
      {"getlocal0 twice", with({Op_getlocal0_twice, Op_getlocal0, Op_ifstricteq, 3}, choose), 0, Op_getlocal0,
       "1"},
      {"getlocal0 twice of an Int",
       {Op_pushbyte, 5, Op_setlocal0, Op_getlocal0_twice, Op_getlocal0, Op_add_int, Op_returnvalue},
       3,
       Op_getlocal0,
       "10"},
      // Each copy holds its own count: both released, the register's
      // object still answers.
      {"getlocal0 twice of an object, both copies released",
       {Op_newobject, 0, Op_setlocal0, Op_getlocal0_twice, Op_getlocal0, Op_pop, Op_pop, Op_getlocal0,
        Op_returnvalue},
       3,
       Op_getlocal0,
       "[object Object]"},
  };
  for (const Case& c : cases) {
    Words plain = c.words;
    ASSERT_LT(c.at, plain.size()) << c.what;
    plain[c.at] = c.plain;
    const Outcome alone = RunWords(plain);
    const Outcome run = RunWords(c.words);
    EXPECT_EQ(alone.ErrorClass.empty() ? Text(alone.Result) : alone.ErrorClass, c.result) << c.what;
    EXPECT_EQ(run.ErrorClass, alone.ErrorClass) << c.what;
    EXPECT_EQ(run.ErrorId, alone.ErrorId) << c.what;
    EXPECT_EQ(Text(run.Result), Text(alone.Result)) << c.what;
    EXPECT_EQ(run.Result.GetKind(), alone.Result.GetKind()) << c.what;
  }
}

// addtext_local against pushstring, the register read and add run alone,
// for each kind of register value and for texts short and long: the same
// result, kind and count on the joined text.
TEST_F(InterpreterTest, TextJoinOfARegisterMatchesItsInstructionsRunAlone) {
  AbcAssembler a;
  const UInt32 shortText = a.String("k");
  const UInt32 longText = a.String(std::string(56, 'x'));
  const UInt32 emptyText = a.String("");
  const UInt32 other = a.String("o");
  struct Case {
    const char* what;
    Words set;  // leaves the register's value on the stack
    UInt32 text;
    bool longRead;
    const char* result;
  };
  const Case cases[] = {
      {"an Int", {Op_pushbyte, 5}, shortText, false, "k5"},
      {"a negative Int", {Op_pushbyte, 249}, shortText, false, "k-7"},
      {"zero", {Op_pushbyte, 0}, shortText, false, "k0"},
      {"the least Int", {Op_pushshort, 0x80000000u}, shortText, false, "k-2147483648"},
      {"a UInt", {Op_pushbyte, 255, Op_convert_u}, shortText, false, "k4294967295"},
      {"an Int, long read", {Op_pushbyte, 42}, shortText, true, "k42"},
      {"the empty text", {Op_pushbyte, 3}, emptyText, false, "3"},
      {"a long text", {Op_pushbyte, 9}, longText, false, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx9"},
      {"a Number", {Op_pushbyte, 5, Op_convert_d, Op_pushbyte, 2, Op_convert_d, Op_divide_num}, shortText, false,
       "k2.5"},
      {"null", {Op_pushnull}, shortText, false, "knull"},
      {"undefined", {Op_pushundefined}, shortText, true, "kundefined"},
      {"a String", {Op_pushstring, other}, shortText, false, "ko"},
      {"an object", {Op_newobject, 0}, shortText, false, "k[object Object]"},
  };
  for (const Case& c : cases) {
   for (int stored = 0; stored < 3; ++stored) {
    SCOPED_TRACE(stored == 0 ? "returned" : stored == 1 ? "stored and read again" : "stored, another register read");
    // The text is interned by a pushstring before the run, as in a loop's
    // later turns.
    Words w = {Op_pushstring, c.text, Op_pop};
    w.insert(w.end(), c.set.begin(), c.set.end());
    w.insert(w.end(), {Op_setlocal, 3, Op_addtext_local, c.text});
    if (c.longRead)
      w.insert(w.end(), {Op_getlocal, 3});
    else
      w.push_back(Op_getlocal3);
    w.push_back(Op_add);
    // Register 2 holds an object first; the stored text and its pushed
    // copy are joined again, or undefined register 1 is read before it.
    if (stored) w.insert(w.end(), {Op_setlocal, 2, Op_getlocal, stored == 1 ? 2u : 1u, Op_getlocal, 2, Op_add});
    w.push_back(Op_returnvalue);
    if (stored) w.insert(w.begin(), {Op_newobject, 0, Op_setlocal2});
    Words plain = w;
    plain[c.set.size() + (stored ? 8 : 5)] = Op_pushstring;
    AbcAssembler pools = a;
    const Outcome alone = Run(LoadWords(&pools, plain), 0);
    AbcAssembler pools2 = a;
    const Outcome run = Run(LoadWords(&pools2, w), 0);
    EXPECT_EQ(alone.ErrorClass, "") << c.what;
    const std::string first = stored == 0 ? "" : stored == 1 ? c.result : "undefined";
    EXPECT_EQ(Text(alone.Result), first + c.result) << c.what;
    EXPECT_EQ(run.ErrorClass, alone.ErrorClass) << c.what;
    EXPECT_EQ(Text(run.Result), Text(alone.Result)) << c.what;
    EXPECT_EQ(run.Result.GetKind(), alone.Result.GetKind()) << c.what;
    EXPECT_EQ(vm->GetOperandStack().GetDepth(), 0u) << c.what;
    // An interned result is one node, held by the two results alone.
    if (run.Result.IsKind(ValueKind::String) && run.Result.GetStringNode() == alone.Result.GetStringNode())
      EXPECT_EQ(run.Result.GetStringNode()->RefCount, 2u) << c.what;
    // The joined text stored and read again is gone with the frame.
    if (stored && std::string(c.result).size() < 20)
      EXPECT_EQ(vm->GetStringManager()->FindNode(c.result, std::strlen(c.result)), nullptr) << c.what;
   }
  }
  // Entered at the register read, the add joins what was pushed before.
  const Words entered = {Op_pushstring, shortText, Op_pop, Op_pushbyte, 5, Op_setlocal1, Op_pushstring, other,
                         Op_jump, 2, Op_addtext_local, shortText, Op_getlocal1, Op_add, Op_returnvalue};
  AbcAssembler pools = a;
  const Outcome o = Run(LoadWords(&pools, entered), 0);
  EXPECT_EQ(o.ErrorClass, "");
  EXPECT_EQ(Text(o.Result), "o5");
}

// in_constant_slots against pushconstant, its slot reads and in run
// alone: the script global (a file constant) holds the object in slot o,
// and itself in slot p for the two-read form. The same result or error,
// and the objects' counts as they were.
TEST_F(InterpreterTest, InOfConstantSlotsMatchesItsInstructionsRunAlone) {
  AbcAssembler a;
  a.Script(0, {AS3::Test::AsmTrait::Slot(a.QName("", "o"), 0, 1), AS3::Test::AsmTrait::Slot(a.QName("", "p"), 0, 2)});
  const UInt32 textA = a.String("a");
  const UInt32 textToString = a.String("toString");
  const UInt32 textAttribute = a.String("@a");
  struct Case {
    const char* what;
    Words object;  // pushes what slot o holds
    Words name;
    bool twoReads;
    const char* result;  // the plain run's result (not the answer) or error class
  };
  const Case cases[] = {
      {"a name an empty object lacks", {Op_newobject, 0}, {Op_pushstring, textA}, false, "true"},
      {"a name the object holds", {Op_pushstring, textA, Op_pushbyte, 1, Op_newobject, 1}, {Op_pushstring, textA},
       false, "false"},
      {"a name the prototype holds", {Op_newobject, 0}, {Op_pushstring, textToString}, false, "false"},
      {"through two slot reads", {Op_pushstring, textA, Op_pushbyte, 1, Op_newobject, 1}, {Op_pushstring, textA},
       true, "false"},
      {"two reads, a name the object lacks", {Op_newobject, 0}, {Op_pushstring, textA}, true, "true"},
      {"a number name", {Op_pushbyte, 1, Op_pushbyte, 2, Op_newarray, 2}, {Op_pushbyte, 1}, false, "false"},
      {"a number name past the array", {Op_pushbyte, 1, Op_newarray, 1}, {Op_pushbyte, 1}, false, "true"},
      {"an attribute name", {Op_newobject, 0}, {Op_pushstring, textAttribute}, false, "true"},
      {"an Int in the slot", {Op_pushbyte, 5}, {Op_pushstring, textA}, false, "true"},
      {"null in the slot", {Op_pushnull}, {Op_pushstring, textA}, false, "TypeError"},
      {"a String in the slot", {Op_pushstring, textA}, {Op_pushstring, textA}, false, "true"},
  };
  for (const Case& c : cases) {
   for (int branch = 0; branch < 2; ++branch) {
    SCOPED_TRACE(branch ? "iffalse_bool after" : "not after");
    Outcome outcomes[2];
    for (int plain = 0; plain < 2; ++plain) {
      AbcAssembler pools = a;
      LoadedAbcFile* file = LoadWords(&pools, {});
      ASSERT_TRUE(file) << c.what;
      ScriptObject* global = file->GetScriptGlobal(0);
      const UInt32 constant = file->AddCodeConstant(global, ValueKind::Object);
      const UInt32 base = global->GetTraits()->GetSlots().GetBase();
      const UInt32 o = base + 1, p = base + 2;
      Words w = {Op_getlocal0};
      w.insert(w.end(), c.object.begin(), c.object.end());
      w.insert(w.end(), {Op_setproperty_slot, o, Op_getlocal0, Op_getlocal0, Op_setproperty_slot, p});
      w.insert(w.end(), c.name.begin(), c.name.end());
      w.insert(w.end(), {plain ? UInt32(Op_pushconstant) : UInt32(Op_in_constant_slots), constant,
                         Op_getproperty_slot, c.twoReads ? p : o});
      if (c.twoReads) w.insert(w.end(), {Op_getproperty_slot, o});
      // The not tells the words after the run from a run that ends
      // elsewhere; an iffalse_bool answers 1 or 0 by its branch.
      if (branch)
        w.insert(w.end(), {Op_in, Op_iffalse_bool, 3, Op_pushbyte, 1, Op_returnvalue, Op_pushbyte, 0, Op_returnvalue});
      else
        w.insert(w.end(), {Op_in, Op_not, Op_returnvalue});
      for (UInt32 word : w) file->GetTranslatedCode()[0].PushBack(word);
      // The second run finds the slots as the first left them.
      Run(file, 0);
      const UInt32 count = global->GetRefCount();
      const ScriptStringNode* name = file->PeekInternedString(textA);
      const UInt32 nameCount = name ? name->RefCount : 0;
      outcomes[plain] = Run(file, 0);
      EXPECT_EQ(global->GetRefCount(), count) << c.what;
      if (name) EXPECT_EQ(name->RefCount, nameCount) << c.what;
    }
    const Outcome& run = outcomes[0];
    const Outcome& alone = outcomes[1];
    const std::string expected = c.result;
    const std::string result = !branch || expected == "TypeError" ? expected : expected == "true" ? "0" : "1";
    EXPECT_EQ(alone.ErrorClass.empty() ? Text(alone.Result) : alone.ErrorClass, result) << c.what;
    EXPECT_EQ(run.ErrorClass, alone.ErrorClass) << c.what;
    EXPECT_EQ(run.ErrorId, alone.ErrorId) << c.what;
    EXPECT_EQ(Text(run.Result), Text(alone.Result)) << c.what;
    EXPECT_EQ(run.Result.GetKind(), alone.Result.GetKind()) << c.what;
    EXPECT_EQ(vm->GetOperandStack().GetDepth(), 0u) << c.what;
   }
  }
}

// coerce_object against coerce of the same name: the same result, kind
// and error for each kind of value.
TEST_F(InterpreterTest, CoerceToObjectMatchesTheGeneralCoerce) {
  struct Case {
    const char* what;
    Words push;
    const char* result;
    ValueKind kind;
  };
  const Case cases[] = {
      {"an Int", {Op_pushbyte, 5}, "5", ValueKind::Number},
      {"a negative Int", {Op_pushbyte, 255}, "-1", ValueKind::Number},
      {"a UInt", {Op_pushbyte, 255, Op_convert_u}, "4294967295", ValueKind::Number},
      {"undefined", {Op_pushundefined}, "null", ValueKind::Object},
      {"null", {Op_pushnull}, "null", ValueKind::Object},
      {"a Boolean", {Op_pushtrue}, "true", ValueKind::Boolean},
      {"NaN", {Op_pushnan}, "NaN", ValueKind::Number},
      {"a String", {Op_pushstring, 0}, "s", ValueKind::String},
      {"an object", {Op_newobject, 0}, "[object Object]", ValueKind::Object},
  };
  for (const Case& c : cases) {
    Outcome outcomes[2];
    for (int general = 0; general < 2; ++general) {
      AbcAssembler a;
      const UInt32 text = a.String("s");
      const UInt32 object = a.QName("", "Object");
      Words w = c.push;
      if (w[0] == Op_pushstring) w[1] = text;
      w.insert(w.end(), {general ? UInt32(Op_coerce) : UInt32(Op_coerce_object), object, Op_returnvalue});
      outcomes[general] = Run(LoadWords(&a, w), 0);
    }
    const Outcome& quick = outcomes[0];
    const Outcome& plain = outcomes[1];
    EXPECT_EQ(plain.ErrorClass, "") << c.what;
    EXPECT_EQ(quick.ErrorClass, plain.ErrorClass) << c.what;
    EXPECT_EQ(Text(plain.Result), c.result) << c.what;
    EXPECT_EQ(Text(quick.Result), Text(plain.Result)) << c.what;
    EXPECT_EQ(plain.Result.GetKind(), c.kind) << c.what;
    EXPECT_EQ(quick.Result.GetKind(), plain.Result.GetKind()) << c.what;
  }
}

TEST_F(InterpreterTest, IfEqAndIfNeAgainstNull) {
  // push x; pushnull; ifeq/ifne to "return 1", else return 0.
  const Words choose = {Op_pushbyte, 0, Op_returnvalue, Op_pushbyte, 1, Op_returnvalue};
  struct Case {
    const char* what;
    Words push;
    bool equal;
  };
  const Case cases[] = {
      {"an Int", {Op_pushbyte, 0}, false},
      {"a UInt", {Op_pushbyte, 0, Op_convert_u}, false},
      {"NaN", {Op_pushnan}, false},
      {"false", {Op_pushfalse}, false},
      {"undefined", {Op_pushundefined}, true},
      {"null", {Op_pushnull}, true},
      {"an object", {Op_newobject, 0}, false},
  };
  for (const Case& c : cases) {
    for (UInt32 op : {UInt32(Op_ifeq), UInt32(Op_ifne)}) {
      Words w = c.push;
      w.insert(w.end(), {Op_pushnull, op, 3});
      w.insert(w.end(), choose.begin(), choose.end());
      const Outcome o = RunWords(w);
      EXPECT_EQ(o.ErrorClass, "") << c.what;
      EXPECT_EQ(Text(o.Result), (op == Op_ifeq) == c.equal ? "1" : "0") << c.what << " " << GetOpName(op);
      EXPECT_EQ(vm->GetOperandStack().GetDepth(), 0u) << c.what;
    }
  }
}

TEST_F(InterpreterTest, LookupSwitchTakesTheCaseOrTheDefault) {
  // lookupswitch at word 2: default, max index 1, two cases; offsets from
  // its own op word.
  auto run = [&](UInt32 index) {
    const Words w = {Op_pushshort, index, Op_lookupswitch, 11, 1, 5, 8, Op_pushbyte, 10, Op_returnvalue,
                     Op_pushbyte, 11, Op_returnvalue, Op_pushbyte, 99, Op_returnvalue};
    return RunWords(w).Result.GetInt();
  };
  EXPECT_EQ(run(0), 10);
  EXPECT_EQ(run(1), 11) << "the last case";
  EXPECT_EQ(run(2), 99) << "max index + 1";
  EXPECT_EQ(run(0xFFFFFFFFu), 99) << "-1";
}

TEST_F(InterpreterTest, HandlerRangeCoversTheInstructionsInsideIt) {
  // Words: 0 pushnull, 1 convert_o (raises 1009; ends at 2), 2 pushbyte
  // 1, 4 returnvalue; handler at 5 returns 7.
  const Words w = {Op_pushnull, Op_convert_o, Op_pushbyte, 1, Op_returnvalue, Op_pop, Op_pushbyte, 7,
                   Op_returnvalue};
  struct Case {
    const char* what;
    UInt32 from, to;
    bool caught;
  };
  const Case cases[] = {
      {"a range starting at the instruction", 1, 4, true},
      {"a range ending where the instruction ends", 0, 2, true},
      {"a range starting where the instruction ends", 2, 4, false},
      {"a range ending where the instruction begins", 0, 1, false},
  };
  for (const Case& c : cases) {
    const Outcome o = RunWords(w, {Handler(c.from, c.to, 5)});
    if (c.caught) {
      EXPECT_EQ(o.ErrorClass, "") << c.what;
      EXPECT_EQ(o.Result.GetInt(), 7) << c.what;
    } else {
      EXPECT_EQ(o.ErrorClass, "TypeError") << c.what;
      EXPECT_EQ(o.ErrorId, 1009) << c.what;
    }
  }
}

TEST_F(InterpreterTest, HandlersOfATypeCatchOnlyThatType) {
  AbcAssembler a;
  const uint32_t typeError = a.QName("", "TypeError");
  const uint32_t rangeError = a.QName("", "RangeError");
  const uint32_t missing = a.QName("nowhere", "Missing");
  a.Function(AsmCode().Op(0x47), 8, 4);
  LoadedAbcFile* file = Load(a);
  ASSERT_TRUE(file);
  // 0 pushnull, 1 convert_o, 2 returnvoid; handlers return their number.
  const Words w = {Op_pushnull, Op_convert_o, Op_returnvoid, Op_pushbyte, 1, Op_returnvalue,
                   Op_pushbyte, 2, Op_returnvalue, Op_pushbyte, 3, Op_returnvalue};
  LoadedAbcFile::CodeWords& code = file->GetTranslatedCode()[0];
  for (UInt32 x : w) code.PushBack(x);
  VmArray<AbcExceptionInfo>& table = file->GetExceptionTables()[0];
  table.PushBack(Handler(0, 2, 3, missing));     // cannot be found: skipped
  table.PushBack(Handler(0, 2, 3, rangeError));  // another type
  table.PushBack(Handler(0, 2, 6, typeError));
  table.PushBack(Handler(0, 2, 9));
  const Outcome o = Run(file, 0);
  EXPECT_EQ(o.ErrorClass, "");
  EXPECT_EQ(o.Result.GetInt(), 2);
}

TEST_F(InterpreterTest, ThrowOfUndefinedIsCaughtOnlyByCatchEverything) {
  AbcAssembler a;
  const uint32_t objectType = a.QName("", "Object");
  a.Function(AsmCode().Op(0x47), 8, 4);
  LoadedAbcFile* file = Load(a);
  ASSERT_TRUE(file);
  const Words w = {Op_pushundefined, Op_throw, Op_returnvoid, Op_pushbyte, 1, Op_returnvalue, Op_pop,
                   Op_pushbyte, 2, Op_returnvalue};
  for (UInt32 x : w) file->GetTranslatedCode()[0].PushBack(x);
  file->GetExceptionTables()[0].PushBack(Handler(0, 2, 3, objectType));
  file->GetExceptionTables()[0].PushBack(Handler(0, 2, 6));
  const Outcome o = Run(file, 0);
  EXPECT_EQ(o.ErrorClass, "");
  EXPECT_EQ(o.Result.GetInt(), 2);
}

TEST_F(InterpreterTest, AHandlerGetsTheExceptionOnAnEmptiedStack) {
  // Two values on the stack when the throw comes; the handler sees only
  // the thrown one: its depth check is the add of the thrown 5 and 1.
  const Words w = {Op_pushbyte, 40, Op_pushbyte, 41, Op_pushbyte, 5, Op_throw, Op_returnvoid,
                   Op_pushbyte, 1, Op_add, Op_returnvalue};
  const Outcome o = RunWords(w, {Handler(0, 7, 8)});
  EXPECT_EQ(o.ErrorClass, "");
  double d = 0;
  o.Result.ToNumber(&d);
  EXPECT_EQ(d, 6);
  EXPECT_EQ(vm->GetOperandStack().GetDepth(), 0u);
}

// returnvoid releases what the frame left above its base, from one value
// to none, and pushes undefined only for a caller that keeps the result.
TEST_F(InterpreterTest, ReturnVoidReleasesWhatItsFrameLeftOnTheStack) {
  const Words cases[] = {
      {Op_returnvoid},
      {Op_getlocal1, Op_returnvoid},
      {Op_getlocal1, Op_pushbyte, 3, Op_getlocal1, Op_returnvoid},
  };
  for (const Words& w : cases) {
    for (int discard = 0; discard < 2; ++discard) {
      SCOPED_TRACE(std::to_string(w.size()) + (discard ? " words, result discarded" : " words"));
      LoadedAbcFile* file = LoadWords(w);
      ASSERT_TRUE(file);
      CountedValue object;
      object.AdoptObject(vm->MakeObject());
      ASSERT_TRUE(GetScriptObject(object));
      const UInt32 count = GetScriptObject(object)->GetRefCount();
      const UPInt depth = vm->GetOperandStack().GetDepth();
      Push(file, 0, {object}, discard != 0);
      CountedValue result;
      result.SetInt(1);
      if (discard)
        vm->ExecuteCode(1);
      else
        vm->RunTopFrameForResult(&result);
      EXPECT_EQ(Finish().ErrorClass, "");
      EXPECT_EQ(vm->GetFrameCount(), 0u);
      EXPECT_EQ(vm->GetOperandStack().GetDepth(), depth);
      EXPECT_EQ(GetScriptObject(object)->GetRefCount(), count);
      EXPECT_EQ(result.GetKind(), discard ? ValueKind::Int : ValueKind::Undefined);
    }
  }
}

TEST_F(InterpreterTest, ReturnValueIsCoercedToTheDeclaredType) {
  struct Case {
    const char* what;
    const char* uri;
    const char* type;
    Words words;
    const char* error;
    SInt32 id;
    ValueKind kind;
  };
  const Case cases[] = {
      {"to int", "", "int", {Op_pushtrue, Op_returnvalue}, "", 0, ValueKind::Int},
      {"to String", "", "String", {Op_pushbyte, 5, Op_returnvalue}, "", 0, ValueKind::String},
      {"a failed coercion", "", "Array", {Op_pushbyte, 5, Op_returnvalue}, "TypeError", 1034, ValueKind::Undefined},
      {"a type that cannot be found", "nowhere", "Missing", {Op_pushbyte, 5, Op_returnvalue}, "TypeError", 1014,
       ValueKind::Undefined},
  };
  for (const Case& c : cases) {
    AbcAssembler a;
    AsmMethod m;
    m.ReturnType = a.QName(c.uri, c.type);
    a.Function(AsmCode().Op(0x47), 8, 4, m);
    LoadedAbcFile* file = Load(a);
    ASSERT_TRUE(file);
    for (UInt32 x : c.words) file->GetTranslatedCode()[0].PushBack(x);
    const Outcome o = Run(file, 0);
    EXPECT_EQ(o.ErrorClass, c.error) << c.what;
    EXPECT_EQ(o.ErrorId, c.id) << c.what;
    if (!*c.error) {
      EXPECT_EQ(o.Result.GetKind(), c.kind) << c.what;
    }
  }
}

TEST_F(InterpreterTest, AReturnTypeErrorIsCaughtInTheReturningFrame) {
  AbcAssembler a;
  AsmMethod m;
  m.ReturnType = a.QName("nowhere", "Missing");
  a.Function(AsmCode().Op(0x47), 8, 4, m);
  LoadedAbcFile* file = Load(a);
  ASSERT_TRUE(file);
  // 0 pushbyte 5, 2 returnvalue; the handler returns undefined.
  for (UInt32 x : Words{Op_pushbyte, 5, Op_returnvalue, Op_pop, Op_returnvoid}) file->GetTranslatedCode()[0].PushBack(x);
  file->GetExceptionTables()[0].PushBack(Handler(0, 3, 3));
  const Outcome o = Run(file, 0);
  EXPECT_EQ(o.ErrorClass, "");
  EXPECT_TRUE(o.Result.IsUndefined());
}

TEST_F(InterpreterTest, ADiscardedResultLeavesTheCallersStackAsItWas) {
  LoadedAbcFile* file = LoadWords({Op_pushbyte, 1, Op_pushbyte, 2, Op_returnvalue});
  ASSERT_TRUE(file);
  const UPInt depth = vm->GetOperandStack().GetDepth();
  Push(file, 0, {}, true);
  EXPECT_EQ(vm->ExecuteCode(1), 0u);
  EXPECT_FALSE(vm->IsExceptionPending());
  EXPECT_EQ(vm->GetOperandStack().GetDepth(), depth);
  EXPECT_EQ(vm->GetFrameCount(), 0u);
}

TEST_F(InterpreterTest, ValuesLeftBelowTheReturnValueDoNotReachTheCaller) {
  LoadedAbcFile* file = LoadWords({Op_pushbyte, 1, Op_pushstring, 0, Op_pushbyte, 3, Op_returnvalue});
  ASSERT_TRUE(file);
  const UPInt depth = vm->GetOperandStack().GetDepth();
  Push(file, 0);
  vm->ExecuteCode(1);
  EXPECT_EQ(vm->GetOperandStack().GetDepth(), depth + 1);
  EXPECT_EQ(vm->GetOperandStack().GetTop()->GetInt(), 3);
  vm->UnwindOperandStack(vm->GetOperandStack().GetTop() - 1);
}

TEST_F(InterpreterTest, FramesPushedByNativeCodeRunTopFirstAndAnErrorEndsThemAll) {
  // The lower frame would return 1; the upper one throws.
  LoadedAbcFile* lower = LoadWords({Op_pushbyte, 1, Op_returnvalue});
  LoadedAbcFile* upper = LoadWords({Op_pushnull, Op_convert_o, Op_returnvoid});
  ASSERT_TRUE(lower && upper);
  const UPInt depth = vm->GetOperandStack().GetDepth();
  Push(lower, 0);
  Push(upper, 0);
  EXPECT_EQ(vm->GetFrameCount(), 2u);
  EXPECT_EQ(vm->ExecuteCode(2), 0u);
  EXPECT_EQ(vm->GetFrameCount(), 0u);
  const AS3::Test::Error e = vm.TakeError();
  EXPECT_EQ(e.first, "TypeError");
  EXPECT_EQ(e.second, 1009);
  EXPECT_EQ(vm->GetOperandStack().GetDepth(), depth);
}

TEST_F(InterpreterTest, AnExceptionPendingWhenAFrameStartsIsRaisedInIt) {
  // Position 0 lies in no range, so nothing catches it and the frame is
  // popped unrun: its return value never appears.
  LoadedAbcFile* file = LoadWords({Op_pushbyte, 1, Op_returnvalue}, {Handler(0, 3, 0)});
  ASSERT_TRUE(file);
  Push(file, 0);
  vm->ThrowRangeError(1125);
  EXPECT_EQ(vm->ExecuteCode(1), 0u);
  EXPECT_EQ(vm.TakeError(), AS3::Test::Error("RangeError", 1125));
  EXPECT_EQ(vm->GetOperandStack().GetDepth(), 0u);
}

TEST_F(InterpreterTest, ExecuteCodeWithoutFramesAnswersTheFramesNotRun) {
  EXPECT_EQ(vm->ExecuteCode(3), 3u);
}

TEST_F(InterpreterTest, GlobalObjectComesFromTheOuterScope) {
  EXPECT_EQ(vm->GetCurrentGlobalObject(), nullptr) << "no frame";
  LoadedAbcFile* file = LoadWords({Op_getglobalscope, Op_returnvalue});
  ASSERT_TRUE(file);
  const Outcome o = Run(file, 0);
  EXPECT_EQ(GetScriptObject(o.Result), file->GetScriptGlobal(0));
}

// Byte code through the translator.
enum : uint8_t {
  kJump = 0x10, kIfLt = 0x15, kPushByte = 0x24, kPushInt = 0x2D, kReturnValue = 0x48, kGetLocal1 = 0xD1,
  kGetLocal2 = 0xD2, kSetLocal1 = 0xD5, kSetLocal2 = 0xD6, kAdd = 0xA0, kIncrement = 0x91, kConvertI = 0x73,
  kThrow = 0x03, kPop = 0x29, kLabel = 0x09, kReturnVoid = 0x47, kPushNull = 0x20, kConvertO = 0x77,
  kIfNe = 0x14, kFindPropStrict = 0x5D, kCallProperty = 0x46, kDecrement = 0x93, kPushString = 0x2C,
};

// A pool int, small or large, pushes its value from translated code as
// pushint's handler pushes it from the pool: the translated code holds
// the value itself (pushshort's word is a whole int), so no pool read
// runs.
TEST_F(InterpreterTest, PoolIntsPushTheirValuesFromTheTranslatedWord) {
  const SInt32 values[] = {0, 1, -1, 127, 128, 1000, 32767, 32768, -32768, -32769, 0x7FFFFFFF, -0x7FFFFFFF - 1};
  for (const SInt32 v : values) {
    const std::string what = std::to_string(v);
    AbcAssembler a;
    const uint32_t index = a.Int(v);
    const uint32_t body =
        a.Body({a.Method(AsmMethod()), 2, 1, 0, 4, AsmCode().Op(kPushInt, index).Op(kReturnValue).Bytes(), {}, {}});
    LoadedAbcFile* file = Load(a);
    ASSERT_TRUE(file) << what;
    const Outcome translated = Run(file, body);
    EXPECT_EQ(translated.ErrorClass, "") << what;
    EXPECT_TRUE(translated.Result.IsKind(ValueKind::Int)) << what;
    EXPECT_EQ(translated.Result.GetInt(), v) << what;
    const LoadedAbcFile::CodeWords& code = file->GetTranslatedCode()[body];
    ASSERT_GE(code.GetSize(), 2u) << what;
    EXPECT_EQ(code[0], UInt32(Op_pushshort)) << what;
    EXPECT_EQ(SInt32(code[1]), v) << what;
    AbcAssembler pools;
    const Outcome fromPool = Run(LoadWords(&pools, {Op_pushint, pools.Int(v), Op_returnvalue}), 0);
    EXPECT_TRUE(fromPool.Result.IsKind(ValueKind::Int)) << what;
    EXPECT_EQ(fromPool.Result.GetInt(), v) << what;
  }
}

// A script whose global has the method rec(n): 0 for n == 0, else
// rec(n - 1) + 1; and thrower(), which throws "x", and catcher(), which
// calls thrower inside a try and returns what it caught.
class RecursionTest : public InterpreterTest {
 protected:
  void SetUp() override {
    AbcAssembler a;
    const uint32_t rec = a.QName("", "rec");
    const uint32_t thrower = a.QName("", "thrower");
    AsmCode r;
    r.Op(kGetLocal1).Op(kPushByte).U8(0);
    const size_t toRecurse = r.BranchForward(kIfNe);
    r.Op(kPushByte).U8(0).Op(kReturnValue);
    r.Land(toRecurse);
    r.Op(kFindPropStrict, rec).Op(kGetLocal1).Op(kDecrement).Op(kCallProperty, rec, 1).Op(kIncrement);
    r.Op(kReturnValue);
    AsmMethod one;
    one.Params = {0};
    const uint32_t init = a.Function(AsmCode().Op(kReturnVoid));
    const uint32_t recMethod = a.Method(one);
    a.Body({recMethod, 4, 2, 0, 4, r.Bytes(), {}, {}});
    const uint32_t throwMethod = a.Method(AsmMethod());
    a.Body({throwMethod, 2, 1, 0, 4, AsmCode().Op(kPushString, a.String("x")).Op(kThrow).Bytes(), {}, {}});
    // 0 findpropstrict, 2 callproperty (ends at 5), 5 returnvalue;
    // handler at 6 returns the exception.
    AsmCode c;
    c.Op(kFindPropStrict, thrower).Op(kCallProperty, thrower, 0).Op(kReturnValue).Op(kReturnValue);
    const uint32_t catchMethod = a.Method(AsmMethod());
    a.Body({catchMethod, 4, 1, 0, 4, c.Bytes(), {AsmException{0, 5, 6}}, {}});
    (void)init;
    a.Script(0, {AS3::Test::AsmTrait::Method(rec, recMethod), AS3::Test::AsmTrait::Method(thrower, throwMethod),
                 AS3::Test::AsmTrait::Method(a.QName("", "catcher"), catchMethod)});
    mFile = Load(a);
    ASSERT_TRUE(mFile);
    mGlobal.AssignObject(mFile->GetScriptGlobal(0));
  }

  Outcome Call(const char* name, std::vector<CountedValue> args = {}) {
    Outcome o;
    const bool ok = vm.CallMethod(mGlobal, name, &o.Result, UInt32(args.size()), args.empty() ? nullptr : args.data());
    Outcome e = Finish();
    o.ErrorClass = e.ErrorClass;
    o.ErrorId = e.ErrorId;
    EXPECT_EQ(ok, o.ErrorClass.empty()) << name;
    EXPECT_EQ(vm->GetFrameCount(), 0u) << name;
    return o;
  }
  static std::vector<CountedValue> Int(SInt32 n) {
    std::vector<CountedValue> v(1);
    v[0].SetInt(n);
    return v;
  }

  LoadedAbcFile* mFile = nullptr;
  CountedValue mGlobal;
};

TEST_F(RecursionTest, OneHundredTwentyEightFramesRunAndOneMoreRaises) {
  const Outcome deep = Call("rec", Int(127));
  EXPECT_EQ(deep.ErrorClass, "");
  double d = 0;
  deep.Result.ToNumber(&d);
  EXPECT_EQ(d, 127) << "128 frames";
  const Outcome tooDeep = Call("rec", Int(128));
  EXPECT_EQ(tooDeep.ErrorClass, "Error");
  EXPECT_EQ(tooDeep.ErrorId, 1023);
  EXPECT_EQ(vm->GetOperandStack().GetDepth(), 0u);
  // The unwound frames leave no top frame behind, and the same depth runs
  // again.
  EXPECT_EQ(vm->GetTopFrame(), nullptr);
  const Outcome again = Call("rec", Int(127));
  EXPECT_EQ(again.ErrorClass, "");
  again.Result.ToNumber(&d);
  EXPECT_EQ(d, 127);
}

TEST_F(RecursionTest, ACalleesExceptionIsCaughtByTheCallersHandler) {
  const Outcome o = Call("catcher");
  EXPECT_EQ(o.ErrorClass, "");
  EXPECT_EQ(Text(o.Result), "x");
  EXPECT_EQ(vm->GetOperandStack().GetDepth(), 0u);
}

// pushscope_self makes the frame's first scope entry an uncounted copy of
// register 0; every way the entry goes (the frame's return, a popscope, a
// handler's cut, an exception leaving the frame) drops it unreleased, and
// later entries are counted. this (the script global) has its count back
// after each body, and the scope stack its depth; the result is this.
TEST_F(InterpreterTest, ABorrowedScopeEntryOfThisGoesWithoutARelease) {
  struct Case {
    const char* what;
    Words words;
    std::vector<AbcExceptionInfo> handlers;
    bool raises;
  };
  const Case cases[] = {
      {"returned", {Op_pushscope_self, Op_pushscope, Op_getscopeobject, 0, Op_returnvalue}, {}, false},
      {"popped, then pushed again",
       {Op_pushscope_self, Op_pushscope, Op_popscope, Op_pushscope_self, Op_pushscope, Op_getscopeobject, 0,
        Op_returnvalue},
       {},
       false},
      {"popped, then this returned",
       {Op_pushscope_self, Op_pushscope, Op_popscope, Op_getlocal0, Op_returnvalue},
       {},
       false},
      {"a second entry, counted",
       {Op_pushscope_self, Op_pushscope, Op_pushscope_self, Op_pushscope, Op_popscope, Op_pushscope_self,
        Op_pushscope, Op_getscopeobject, 1, Op_returnvalue},
       {},
       false},
      {"the pushscope entered alone",
       {Op_getlocal0, Op_jump, 1, Op_pushscope_self, Op_pushscope, Op_getscopeobject, 0, Op_returnvalue},
       {},
       false},
      // 0 pushscope_self, 2 pushnull, 3 throw; the handler at 4 drops the
      // exception and pushes the scope again.
      {"cut by a handler",
       {Op_pushscope_self, Op_pushscope, Op_pushnull, Op_throw, Op_pop, Op_pushscope_self, Op_pushscope,
        Op_getscopeobject, 0, Op_returnvalue},
       {Handler(0, 4, 4)},
       false},
      {"left by an exception", {Op_pushscope_self, Op_pushscope, Op_pushbyte, 5, Op_throw}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadedAbcFile* file = LoadWords(c.words, c.handlers);
    ASSERT_TRUE(file);
    ScriptObject* global = file->GetScriptGlobal(0);
    ASSERT_TRUE(global);
    const UPInt scopes = vm->GetScopeStack().GetCount();
    for (int round = 0; round < 2; ++round) {
      const UInt32 count = global->GetRefCount();
      const UInt32 frames = vm->GetFrameCount();
      Push(file, 0);
      CountedValue result;
      vm->RunTopFrameForResult(&result);
      EXPECT_EQ(vm->GetFrameCount(), frames);
      if (c.raises) {
        ASSERT_TRUE(vm->IsExceptionPending());
        vm->ClearException();
      } else {
        EXPECT_EQ(Finish().ErrorClass, "");
        EXPECT_EQ(GetScriptObject(result), global);
        result.SetUndefined();
      }
      EXPECT_EQ(vm->GetScopeStack().GetCount(), scopes);
      mOuterScope.Resize(0);
      EXPECT_EQ(global->GetRefCount(), count) << "round " << round;
    }
  }
}

// A caller's instruction after a call that returned through returnvoid
// drops the Undefined at once when it is a pop; every other next
// instruction sees the Undefined. Each caller body pushes 7 first and
// calls twice (the first call binds the callee, the second takes the
// direct push); its result tells what the calls left on its stack.
class VoidCallTest : public InterpreterTest {
 protected:
  enum : uint8_t { kCallPropVoid = 0x4F, kSwap = 0x2B, kNewObject = 0x55, kGetLocal0 = 0xD0 };

  void SetUp() override {
    AbcAssembler a;
    const uint32_t none = a.QName("", "none");
    const uint32_t leaves = a.QName("", "leaves");
    const uint32_t object = a.QName("", "object");
    const uint32_t nested = a.QName("", "nested");
    std::vector<AS3::Test::AsmTrait> traits;
    auto method = [&](const char* name, uint32_t maxStack, const AsmCode& code,
                      std::vector<AsmException> handlers = {}) {
      const uint32_t m = a.Method(AsmMethod());
      a.Body({m, maxStack, 1, 0, 4, code.Bytes(), handlers, {}});
      traits.push_back(AS3::Test::AsmTrait::Method(a.QName("", name), m));
    };
    // The callees: none returns at once, leaves returns with two values
    // left on its stack, object returns a new object, nested makes a void
    // call of its own first.
    method("none", 1, AsmCode().Op(kReturnVoid));
    method("leaves", 2, AsmCode().Op(kPushByte).U8(1).Op(kPushByte).U8(2).Op(kReturnVoid));
    method("object", 1, AsmCode().Op(kNewObject, 0).Op(kReturnValue));
    method("nested", 2, AsmCode().Op(kFindPropStrict, none).Op(kCallPropVoid, none, 0).Op(kReturnVoid));
    // The callers, each ending with returnvalue of its top.
    const uint32_t callees[] = {none, leaves, nested};
    const char* const names[] = {"none", "leaves", "nested"};
    for (int i = 0; i < 3; ++i) {
      const uint32_t c = callees[i];
      const std::string n = names[i];
      auto twice = [&](AsmCode& code, auto after) {
        for (int k = 0; k < 2; ++k) {
          code.Op(kFindPropStrict, c);
          after(code);
        }
      };
      AsmCode v;
      v.Op(kPushByte).U8(7);
      twice(v, [&](AsmCode& x) { x.Op(kCallPropVoid, c, 0); });
      method(("void_" + n).c_str(), 3, v.Op(kReturnValue));
      AsmCode p;
      p.Op(kPushByte).U8(7);
      twice(p, [&](AsmCode& x) { x.Op(kCallProperty, c, 0).Op(kPop); });
      method(("popped_" + n).c_str(), 3, p.Op(kReturnValue));
      // The Undefined kept: 7 + undefined + undefined is NaN.
      AsmCode k;
      k.Op(kPushByte).U8(7);
      twice(k, [&](AsmCode& x) { x.Op(kCallProperty, c, 0).Op(kAdd); });
      method(("added_" + n).c_str(), 3, k.Op(kReturnValue));
      // The first Undefined swapped with the 7, which a pop then drops;
      // the second call's Undefined is returned.
      AsmCode w;
      w.Op(kPushByte).U8(7).Op(kFindPropStrict, c).Op(kCallProperty, c, 0).Op(kSwap).Op(kPop);
      w.Op(kFindPropStrict, c).Op(kCallProperty, c, 0);
      method(("kept_" + n).c_str(), 3, w.Op(kReturnValue));
    }
    // An exception leaving the callee, the caller's next instruction a
    // pop: the caller's handler runs (and returns 7), not the pop.
    const uint32_t thrower = a.QName("", "thrower");
    method("thrower", 1, AsmCode().Op(kPushByte).U8(1).Op(kThrow));
    AsmCode t;
    const uint32_t from = t.Here();
    t.Op(kFindPropStrict, thrower).Op(kCallProperty, thrower, 0);
    const uint32_t to = t.Here();
    t.Op(kPop).Op(kPushByte).U8(0).Op(kReturnValue);
    const uint32_t target = t.Here();
    t.Op(kPop).Op(kPushByte).U8(7).Op(kReturnValue);
    method("caught_thrower", 3, t, {AsmException{from, to, target}});
    // A value result popped: the object is released.
    AsmCode o;
    o.Op(kPushByte).U8(7);
    for (int k = 0; k < 2; ++k) o.Op(kFindPropStrict, object).Op(kCallProperty, object, 0).Op(kPop);
    method("popped_object", 3, o.Op(kReturnValue));
    (void)leaves;
    (void)nested;
    const uint32_t init = a.Function(AsmCode().Op(kReturnVoid));
    (void)init;
    a.Script(0, traits);
    mFile = Load(a);
    ASSERT_TRUE(mFile);
    mGlobal.AssignObject(mFile->GetScriptGlobal(0));
  }

  Outcome Call(const std::string& name) {
    Outcome o;
    const bool ok = vm.CallMethod(mGlobal, name.c_str(), &o.Result, 0, nullptr);
    Outcome e = Finish();
    o.ErrorClass = e.ErrorClass;
    o.ErrorId = e.ErrorId;
    EXPECT_EQ(ok, o.ErrorClass.empty()) << name;
    EXPECT_EQ(vm->GetFrameCount(), 0u) << name;
    return o;
  }

  LoadedAbcFile* mFile = nullptr;
  CountedValue mGlobal;
};

TEST_F(VoidCallTest, APopAfterAVoidReturnDropsItsUndefinedAndNothingElse) {
  struct Case {
    const char* caller;
    const char* result;  // the caller's result as text
  };
  const Case cases[] = {
      {"void_none", "7"},    {"void_leaves", "7"},    {"void_nested", "7"},
      {"popped_none", "7"},  {"popped_leaves", "7"},  {"popped_nested", "7"},
      {"added_none", "NaN"}, {"added_leaves", "NaN"}, {"added_nested", "NaN"},
      {"kept_none", "undefined"}, {"kept_leaves", "undefined"}, {"kept_nested", "undefined"},
      {"popped_object", "7"},
      {"caught_thrower", "7"},
  };
  ScriptObject* global = GetScriptObject(mGlobal);
  ASSERT_TRUE(global);
  // The file's first translation of a call keeps the global as a code
  // constant, a count of its own.
  EXPECT_EQ(Call("nested").ErrorClass, "");
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.caller) + (round ? ", again" : ""));
      const UInt32 count = global->GetRefCount();
      const UPInt depth = vm->GetOperandStack().GetDepth();
      const Outcome o = Call(c.caller);
      EXPECT_EQ(o.ErrorClass, "");
      EXPECT_EQ(Text(o.Result), c.result);
      EXPECT_EQ(vm->GetOperandStack().GetDepth(), depth);
      EXPECT_EQ(global->GetRefCount(), count) << "the receiver's count";
    }
  }
}

// A receiver pushed from a file constant that a callmethod takes straight
// on, or read from a register by a call of no arguments or of one
// argument read from a register, is lent to the
// callee's register 0 without a count when the callee never writes that
// register; every other way (a callee writing it, the
// general call, an exception through the callee, a branch joining the run
// with a counted receiver) must leave the receiver's count as it was.
// Each caller runs three rounds: the first translates it, the later ones
// run its code as it stays.
class LentReceiverTest : public InterpreterTest {
 protected:
  enum : uint8_t {
    kGetLocal0 = 0xD0, kSetLocal0 = 0xD4, kPushTrue = 0x26, kPushFalse = 0x27, kIfFalse = 0x12, kGetLocal = 0x62,
    kSetLocal = 0x63,
  };

  void SetUp() override {
    AbcAssembler a;
    std::vector<AS3::Test::AsmTrait> traits;
    auto method = [&](const char* name, uint32_t maxStack, const AsmCode& code, std::vector<AsmException> handlers = {},
                      uint32_t params = 0, uint32_t locals = 0, uint32_t paramType = 0) {
      AsmMethod m;
      m.Params.assign(params, paramType);
      const uint32_t index = a.Method(m);
      mBodies[name] = a.Body({index, maxStack, 1 + params + locals, 0, 4, code.Bytes(), handlers, {}});
      traits.push_back(AS3::Test::AsmTrait::Method(a.QName("", name), index));
    };
    const uint32_t self0 = a.QName("", "self0"), self1 = a.QName("", "self1"), writes0 = a.QName("", "writes0");
    const uint32_t thrower = a.QName("", "thrower"), nested = a.QName("", "nested");
    // The callees: this returned, by a body that keeps register 0 or by
    // one that overwrites it (and finds the global by name); an
    // exception; a lent call of the callee's own.
    method("self0", 1, AsmCode().Op(kGetLocal0).Op(kReturnValue));
    method("self1", 1, AsmCode().Op(kGetLocal0).Op(kReturnValue), {}, 1);
    method("writes0", 1, AsmCode().Op(kPushByte).U8(0).Op(kSetLocal0).Op(kFindPropStrict, self0).Op(kReturnValue));
    method("thrower", 1, AsmCode().Op(kPushByte).U8(1).Op(kThrow));
    method("nested", 1, AsmCode().Op(kFindPropStrict, self0).Op(kCallProperty, self0, 0).Op(kReturnValue));
    // The same, each with one int parameter (an int argument is then
    // taken as it is, with no coercion).
    const uint32_t intType = a.QName("", "int");
    const uint32_t self1i = a.QName("", "self1i"), writes1 = a.QName("", "writes1"),
                   thrower1 = a.QName("", "thrower1"), nested1 = a.QName("", "nested1");
    method("self1i", 1, AsmCode().Op(kGetLocal0).Op(kReturnValue), {}, 1, 0, intType);
    method("writes1", 1, AsmCode().Op(kPushByte).U8(0).Op(kSetLocal0).Op(kFindPropStrict, self0).Op(kReturnValue), {},
           1, 0, intType);
    method("thrower1", 1, AsmCode().Op(kPushByte).U8(1).Op(kThrow), {}, 1, 0, intType);
    method("nested1", 2, AsmCode().Op(kGetLocal0).Op(kGetLocal, 1).Op(kCallProperty, self1i, 1).Op(kReturnValue), {},
           1, 0, intType);
    auto call = [&](const char* name, uint32_t callee) {
      method(name, 2, AsmCode().Op(kFindPropStrict, callee).Op(kCallProperty, callee, 0).Op(kReturnValue));
    };
    call("call_self0", self0);
    call("call_writes0", writes0);
    call("call_nested", nested);
    call("call_thrower", thrower);
    method("call_self1", 2,
           AsmCode().Op(kFindPropStrict, self1).Op(kPushByte).U8(3).Op(kCallProperty, self1, 1).Op(kReturnValue));
    // One argument more than the parameters: the general call.
    method("call_self0_extra", 2,
           AsmCode().Op(kFindPropStrict, self0).Op(kPushByte).U8(3).Op(kCallProperty, self0, 1).Op(kReturnValue));
    // A call as the argument of another: the outer receiver stays counted.
    method("call_in_argument", 3,
           AsmCode()
               .Op(kFindPropStrict, self1)
               .Op(kFindPropStrict, self0)
               .Op(kCallProperty, self0, 0)
               .Op(kCallProperty, self1, 1)
               .Op(kReturnValue));
    // The exception caught by the caller, which returns this.
    AsmCode caught;
    const uint32_t from = caught.Here();
    caught.Op(kFindPropStrict, thrower).Op(kCallProperty, thrower, 0);
    const uint32_t to = caught.Here();
    caught.Op(kReturnValue);
    const uint32_t target = caught.Here();
    caught.Op(kPop).Op(kGetLocal0).Op(kReturnValue);
    method("catch_thrower", 2, caught, {AsmException{from, to, target}});
    // The receiver read from the caller's register 0 (a register-held
    // call), which the callee borrows when it never writes its own.
    auto held = [&](const char* name, uint32_t callee) {
      method(name, 2, AsmCode().Op(kGetLocal0).Op(kCallProperty, callee, 0).Op(kReturnValue));
    };
    held("held_self0", self0);
    held("held_writes0", writes0);
    held("held_nested", nested);
    held("held_thrower", thrower);
    // The same with one argument read from register 4: an int, or a
    // String or this, which hold counts of their own.
    auto heldWithArgument = [&](const char* name, uint32_t callee, const AsmCode& argument) {
      method(name, 2,
             AsmCode(argument).Op(kSetLocal, 4).Op(kGetLocal0).Op(kGetLocal, 4).Op(kCallProperty, callee, 1).Op(
                 kReturnValue),
             {}, 0, 4);
    };
    const AsmCode intArgument = AsmCode().Op(kPushByte).U8(3);
    heldWithArgument("held_arg_self1", self1i, intArgument);
    heldWithArgument("held_arg_writes1", writes1, intArgument);
    heldWithArgument("held_arg_nested1", nested1, intArgument);
    heldWithArgument("held_arg_thrower1", thrower1, intArgument);
    heldWithArgument("held_arg_self0_extra", self0, intArgument);
    // A Boolean for the int: the frame is not pushed, the general call
    // coerces it.
    heldWithArgument("held_bool_arg_self1", self1i, AsmCode().Op(kPushTrue));
    heldWithArgument("held_string_arg_self1", self1i, AsmCode().Op(kPushString, a.String("s")));
    heldWithArgument("held_this_arg_self1", self1i, AsmCode().Op(kGetLocal0));
    // A function of one int parameter called on the global scope with
    // an argument read from register 4, the function in register 5.
    enum : uint8_t { kNewFunction = 0x40, kCall = 0x41, kGetGlobalScope = 0x64 };
    auto function = [&](uint32_t maxStack, const AsmCode& code) {
      AsmMethod m;
      m.Params.assign(1, intType);
      const uint32_t index = a.Method(m);
      a.Body({index, maxStack, 2, 0, 4, code.Bytes(), {}, {}});
      return index;
    };
    // The first call, of 2, records the function's plan; the second, of
    // 3 or true, is the one measured.
    auto callOnGlobal = [](uint32_t fn, bool intArgument) {
      AsmCode c;
      c.Op(kNewFunction, fn).Op(kSetLocal, 5);
      c.Op(kPushByte).U8(2).Op(kSetLocal, 4).Op(kGetLocal, 5).Op(kGetGlobalScope).Op(kGetLocal, 4).Op(kCall, 1).Op(kPop);
      if (intArgument)
        c.Op(kPushByte).U8(3);
      else
        c.Op(kPushTrue);
      return c.Op(kSetLocal, 4).Op(kGetLocal, 5).Op(kGetGlobalScope).Op(kGetLocal, 4).Op(kCall, 1);
    };
    const uint32_t fnSelf = function(1, AsmCode().Op(kGetLocal0).Op(kReturnValue));
    const uint32_t fnWrites = function(
        1, AsmCode().Op(kPushByte).U8(0).Op(kSetLocal0).Op(kFindPropStrict, self0).Op(kReturnValue));
    // Throws for 3.
    AsmCode throwsFor3;
    throwsFor3.Op(kGetLocal, 1).Op(kPushByte).U8(3);
    const size_t other = throwsFor3.BranchForward(kIfNe);
    throwsFor3.Op(kPushByte).U8(1).Op(kThrow);
    throwsFor3.Land(other);
    throwsFor3.Op(kGetLocal0).Op(kReturnValue);
    const uint32_t fnThrower = function(2, throwsFor3);
    const uint32_t fnNested =
        function(2, AsmCode().Op(kGetLocal0).Op(kGetLocal, 1).Op(kCallProperty, self1i, 1).Op(kReturnValue));
    method("global_arg_self1", 3, callOnGlobal(fnSelf, true).Op(kReturnValue), {}, 0, 5);
    method("global_arg_writes1", 3, callOnGlobal(fnWrites, true).Op(kReturnValue), {}, 0, 5);
    method("global_arg_nested1", 3, callOnGlobal(fnNested, true).Op(kReturnValue), {}, 0, 5);
    method("global_arg_thrower1", 3, callOnGlobal(fnThrower, true).Op(kReturnValue), {}, 0, 5);
    method("global_bool_arg_self1", 3, callOnGlobal(fnSelf, false).Op(kReturnValue), {}, 0, 5);
    AsmCode globalCaught = callOnGlobal(fnThrower, true);
    const uint32_t globalTo = globalCaught.Here();
    globalCaught.Op(kReturnValue);
    const uint32_t globalTarget = globalCaught.Here();
    globalCaught.Op(kPop).Op(kGetLocal0).Op(kReturnValue);
    method("global_arg_catch_thrower1", 3, globalCaught, {AsmException{0, globalTo, globalTarget}}, 0, 5);
    AsmCode heldArgumentCaught;
    heldArgumentCaught.Op(kPushByte).U8(3).Op(kSetLocal, 4);
    const uint32_t argumentFrom = heldArgumentCaught.Here();
    heldArgumentCaught.Op(kGetLocal0).Op(kGetLocal, 4).Op(kCallProperty, thrower1, 1);
    const uint32_t argumentTo = heldArgumentCaught.Here();
    heldArgumentCaught.Op(kReturnValue);
    const uint32_t argumentTarget = heldArgumentCaught.Here();
    heldArgumentCaught.Op(kPop).Op(kGetLocal0).Op(kReturnValue);
    method("held_arg_catch_thrower1", 2, heldArgumentCaught, {AsmException{argumentFrom, argumentTo, argumentTarget}},
           0, 4);
    AsmCode heldCaught;
    const uint32_t heldFrom = heldCaught.Here();
    heldCaught.Op(kGetLocal0).Op(kCallProperty, thrower, 0);
    const uint32_t heldTo = heldCaught.Here();
    heldCaught.Op(kReturnValue);
    const uint32_t heldTarget = heldCaught.Here();
    heldCaught.Op(kPop).Op(kGetLocal0).Op(kReturnValue);
    method("held_catch_thrower", 2, heldCaught, {AsmException{heldFrom, heldTo, heldTarget}});
    // A branch joins the run just before the call: pushtrue brings this
    // read from register 0 (counted), pushfalse the run's own receiver.
    for (const bool joined : {true, false}) {
      AsmCode j;
      j.Op(joined ? kPushTrue : kPushFalse);
      const size_t toOwn = j.BranchForward(kIfFalse);
      j.Op(kGetLocal0);
      const size_t toCall = j.BranchForward(kJump);
      j.Land(toOwn);
      j.Op(kFindPropStrict, self0);
      j.Land(toCall);
      j.Op(kCallProperty, self0, 0).Op(kReturnValue);
      method(joined ? "joined_counted" : "joined_lent", 2, j);
    }
    const uint32_t init = a.Method(AsmMethod());
    a.Body({init, 1, 1, 0, 4, AsmCode().Op(kReturnVoid).Bytes(), {}, {}});
    a.Script(init, traits);
    mFile = Load(a);
    ASSERT_TRUE(mFile);
    mGlobal.AssignObject(mFile->GetScriptGlobal(0));
  }

  std::vector<std::string> Code(const std::string& name) {
    const LoadedAbcFile::CodeWords* words = mFile->PeekMethodCode(mBodies[name]);
    return words ? AS3::Test::DumpCode(*words) : std::vector<std::string>{"not translated"};
  }

  LoadedAbcFile* mFile = nullptr;
  CountedValue mGlobal;
  std::map<std::string, UInt32> mBodies;
};

TEST_F(LentReceiverTest, ALentReceiverKeepsItsCountThroughEveryWayOut) {
  struct Case {
    const char* caller;
    const char* errorClass;  // empty: the result is this (the global)
    bool lent;               // the caller's code lends a receiver
  };
  const Case cases[] = {
      {"call_self0", "", true},
      {"call_writes0", "", true},
      {"call_nested", "", true},
      {"call_thrower", "1", true},
      {"catch_thrower", "", true},
      {"call_self1", "", true},
      {"call_self0_extra", "", true},
      {"call_in_argument", "", true},
      {"joined_counted", "", true},
      {"joined_lent", "", true},
      {"held_self0", "", false},
      {"held_writes0", "", false},
      {"held_nested", "", false},
      {"held_thrower", "1", false},
      {"held_catch_thrower", "", false},
      {"held_arg_self1", "", false},
      {"held_arg_writes1", "", false},
      {"held_arg_nested1", "", false},
      {"held_arg_thrower1", "1", false},
      {"held_arg_catch_thrower1", "", false},
      {"held_arg_self0_extra", "", false},
      {"held_bool_arg_self1", "", false},
      {"global_arg_self1", "", false},
      {"global_arg_writes1", "", false},
      {"global_arg_nested1", "", false},
      {"global_arg_thrower1", "1", false},
      {"global_arg_catch_thrower1", "", false},
      {"global_bool_arg_self1", "", false},
      {"held_string_arg_self1", "", false},
      {"held_this_arg_self1", "", false},
  };
  ScriptObject* global = GetScriptObject(mGlobal);
  ASSERT_TRUE(global);
  // The file's first translation of a call keeps the global as a code
  // constant, a count of its own.
  CountedValue first;
  ASSERT_TRUE(vm.CallMethod(mGlobal, "nested", &first, 0, nullptr));
  // So does the first call of each function.
  for (const char* caller : {"global_arg_self1", "global_arg_writes1", "global_arg_nested1", "global_arg_thrower1"}) {
    CountedValue ignored;
    vm.CallMethod(mGlobal, caller, &ignored, 0, nullptr);
    Finish();
  }
  for (int round = 0; round < 3; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.caller) + ", round " + std::to_string(round));
      const UInt32 count = global->GetRefCount();
      const UPInt depth = vm->GetOperandStack().GetDepth();
      CountedValue result;
      const bool ok = vm.CallMethod(mGlobal, c.caller, &result, 0, nullptr);
      const Outcome o = Finish();
      EXPECT_EQ(ok, o.ErrorClass.empty());
      EXPECT_EQ(o.ErrorClass, c.errorClass);
      if (o.ErrorClass.empty()) EXPECT_EQ(GetScriptObject(result), global);
      result.SetUndefined();
      EXPECT_EQ(vm->GetFrameCount(), 0u);
      EXPECT_EQ(vm->GetOperandStack().GetDepth(), depth);
      EXPECT_EQ(global->GetRefCount(), count) << "the receiver's count";
      if (round == 0) {
        const auto code = Code(c.caller);
        EXPECT_EQ(AS3::Test::HasOp(code, "pushconstant_lent"), c.lent) << ::testing::PrintToString(code);
      }
    }
  }
  // The outer call's receiver, read before the inner call, is counted.
  EXPECT_TRUE(AS3::Test::HasOp(Code("call_in_argument"), "pushconstant"));
}

TEST_F(InterpreterTest, TranslatedLoopSumsItsRange) {
  // var s:int = 0; for (var i:int = 0; i < 100; i++) s += i; return s;
  AbcAssembler a;
  AsmCode c;
  c.Op(kPushByte).U8(0).Op(kSetLocal1).Op(kPushByte).U8(0).Op(kSetLocal2);
  const size_t toTest = c.BranchForward(kJump);
  const uint32_t body = c.Here();
  c.Op(kLabel).Op(kGetLocal1).Op(kGetLocal2).Op(kAdd).Op(kConvertI).Op(kSetLocal1);
  c.Op(kGetLocal2).Op(kIncrement).Op(kConvertI).Op(kSetLocal2);
  c.Land(toTest);
  c.Op(kGetLocal2).Op(kPushByte).U8(100).BranchTo(kIfLt, body);
  c.Op(kGetLocal1).Op(kReturnValue);
  const Outcome o = RunCode(c, 4, 3);
  EXPECT_EQ(o.ErrorClass, "");
  EXPECT_EQ(o.Result.GetInt(), 4950);
}

TEST_F(InterpreterTest, ATranslatedTryAroundReturnValueCatchesItsCoercionError) {
  AbcAssembler a;
  AsmMethod m;
  m.ReturnType = a.QName("", "Array");
  // 0 pushbyte 5, 2 returnvalue (5 is no Array); handler at 3: pop, pushnull, returnvalue.
  AsmCode c;
  c.Op(kPushByte).U8(5).Op(kReturnValue).Op(kPop).Op(kPushNull).Op(kReturnValue);
  const uint32_t body = a.Body({a.Method(m), 4, 1, 0, 4, c.Bytes(), {AsmException{0, 3, 3}}, {}});
  const Outcome o = Run(Load(a), body);
  EXPECT_EQ(o.ErrorClass, "");
  EXPECT_TRUE(o.Result.IsNull());
}

TEST_F(InterpreterTest, TranslatedTryCoversItsInstructionsOnly) {
  // 0 pushnull, 1 convert_o, 2 pushbyte 1, 4 returnvalue; handler at 5.
  AsmCode c;
  c.Op(kPushNull).Op(kConvertO).Op(kPushByte).U8(1).Op(kReturnValue).Op(kPop).Op(kPushByte).U8(7).Op(kReturnValue);
  const Outcome inside = RunCode(c, 4, 1, {AsmException{1, 2, 5}});
  EXPECT_EQ(inside.ErrorClass, "");
  EXPECT_EQ(inside.Result.GetInt(), 7);
  const Outcome after = RunCode(c, 4, 1, {AsmException{2, 5, 5}});
  EXPECT_EQ(after.ErrorClass, "TypeError") << "the instruction before the try is not in it";
  EXPECT_EQ(after.ErrorId, 1009);
}

// A read of the method's scope entry that is this (getlocal0; pushscope)
// is written as a register read only where register 0 provably still
// holds that value; everywhere else the scope entry is read. Each body
// returns what getscopeobject 0 reads, run once with a true and once with
// a false argument: "this" (the script global) or another object.
TEST_F(InterpreterTest, ScopeReadsOfThisReadTheScopeEntryWhereverRegisterZeroMayDiffer) {
  enum : uint8_t {
    kGetLocal0 = 0xD0, kSetLocal0 = 0xD4, kSetLocal = 0x63, kGetLocal = 0x62, kPushScope = 0x30, kPushWith = 0x1C,
    kPopScope = 0x1D, kGetScopeObject = 0x65, kNewObject = 0x55, kKill = 0x08, kIncLocal = 0x92,
    kIncLocalI = 0xC2, kDecLocal = 0x94, kHasNext2 = 0x32, kIfFalse = 0x12, kDup = 0x2A, kSwap = 0x2B,
    kGetLocal3 = 0xD3, kSetLocal3 = 0xD7,
  };
  // Register 1 is the Boolean argument; 2 and 3 are free.
  const AsmCode pushThis = AsmCode().Op(kGetLocal0).Op(kPushScope);
  auto then = [](AsmCode c) { return c.Op(kGetScopeObject, 0).Op(kReturnValue); };
  struct Case {
    const char* what;
    AsmCode code;
    bool readsRegister;  // translated as a register read
    bool thisWhenTrue, thisWhenFalse;
  };
  std::vector<Case> cases;
  cases.push_back({"this pushed", then(AsmCode(pushThis)), true, true, true});
  cases.push_back({"this through dup and swap",
                   then(AsmCode().Op(kPushNull).Op(kGetLocal0).Op(kDup).Op(kPop).Op(kSwap).Op(kPop).Op(kPushScope)),
                   true, true, true});
  cases.push_back({"setlocal0 of another object after the push",
                   then(AsmCode(pushThis).Op(kNewObject, 0).Op(kSetLocal0)), false, true, true});
  cases.push_back({"setlocal 0 of another object after the push",
                   then(AsmCode(pushThis).Op(kNewObject, 0).Op(kSetLocal, 0)), false, true, true});
  cases.push_back({"kill 0", then(AsmCode(pushThis).Op(kKill, 0)), false, true, true});
  cases.push_back({"inclocal 0", then(AsmCode(pushThis).Op(kIncLocal, 0)), false, true, true});
  cases.push_back({"declocal 0", then(AsmCode(pushThis).Op(kDecLocal, 0)), false, true, true});
  cases.push_back({"inclocal_i 0", then(AsmCode(pushThis).Op(kIncLocalI, 0)), false, true, true});
  cases.push_back({"hasnext2 of register 0 as the object",
                   then(AsmCode(pushThis).Op(kPushByte).U8(0).Op(kSetLocal3).Op(kHasNext2, 0, 3).Op(kPop)), false,
                   true, true});
  cases.push_back({"hasnext2 of register 0 as the index",
                   then(AsmCode(pushThis).Op(kGetLocal0).Op(kSetLocal, 2).Op(kHasNext2, 2, 0).Op(kPop)),
                   false, true, true});
  cases.push_back({"scope popped and another pushed",
                   then(AsmCode(pushThis).Op(kPopScope).Op(kNewObject, 0).Op(kPushScope)), false, false, false});
  cases.push_back({"this as a with scope", then(AsmCode().Op(kGetLocal0).Op(kPushWith)), false, true, true});
  cases.push_back({"register 0 copied to another register and pushed from there",
                   then(AsmCode().Op(kGetLocal0).Op(kSetLocal, 2).Op(kGetLocal, 2).Op(kPushScope)), false, true,
                   true});
  // Paths that meet: this on one, another object on the other.
  {
    AsmCode c;
    c.Op(kGetLocal1);
    const size_t other = c.BranchForward(kIfFalse);
    c.Op(kGetLocal0);
    const size_t join = c.BranchForward(kJump);
    c.Land(other).Op(kNewObject, 0);
    c.Land(join).Op(kPushScope);
    cases.push_back({"this on one path only", then(c), false, true, false});
  }
  {
    AsmCode c;
    c.Op(kGetLocal1);
    const size_t other = c.BranchForward(kIfFalse);
    c.Op(kGetLocal0);
    const size_t join = c.BranchForward(kJump);
    c.Land(other).Op(kGetLocal0);
    c.Land(join).Op(kPushScope);
    cases.push_back({"this on both paths", then(c), true, true, true});
  }
  // A loop whose first turn reads this and whose back edge brings another
  // scope entry: register 2 keeps what the second turn read.
  {
    AsmCode c(pushThis);
    c.Op(kPushByte).U8(0).Op(kSetLocal3);
    const uint32_t head = c.Here();
    c.Op(kLabel).Op(kGetScopeObject, 0).Op(kSetLocal, 2).Op(kPopScope).Op(kNewObject, 0).Op(kPushScope);
    c.Op(kIncLocalI, 3).Op(kGetLocal3).Op(kPushByte).U8(2).BranchTo(kIfLt, head);
    c.Op(kGetLocal2).Op(kReturnValue);
    cases.push_back({"a back edge that brings another scope entry", c, false, false, false});
  }
  for (const Case& c : cases) {
    for (bool arg : {true, false}) {
      AbcAssembler a;
      AsmMethod m;
      m.Params = {0};
      const uint32_t body = a.Body({a.Method(m), 8, 4, 0, 4, c.code.Bytes(), {}, {}});
      LoadedAbcFile* file = Load(a);
      ASSERT_TRUE(file) << c.what;
      CountedValue flag;
      flag.SetBool(arg);
      const Outcome o = Run(file, body, {flag});
      ASSERT_EQ(o.ErrorClass, "") << c.what;
      ASSERT_TRUE(o.Result.IsKind(ValueKind::Object) && o.Result.GetObject()) << c.what << ": " << Text(o.Result);
      const bool isThis = o.Result.GetObject() == file->GetScriptGlobal(0);
      EXPECT_EQ(isThis, arg ? c.thisWhenTrue : c.thisWhenFalse) << c.what << " with " << arg;
      const LoadedAbcFile::CodeWords* words = file->PeekMethodCode(body);
      ASSERT_TRUE(words) << c.what;
      EXPECT_EQ(!AS3::Test::HasOp(AS3::Test::DumpCode(*words), "getscopeobject"), c.readsRegister) << c.what;
    }
  }
}

// A catch handler starts with no scope entries of the method: one it pushes
// is what its reads see, whatever the try range had pushed.
TEST_F(InterpreterTest, ScopeReadsInAHandlerSeeTheHandlersOwnEntries) {
  enum : uint8_t { kGetLocal0 = 0xD0, kPushScope = 0x30, kGetScopeObject = 0x65, kNewObject = 0x55 };
  struct Case {
    const char* what;
    bool handlerPushesThis;
  };
  for (const Case& c : {Case{"another object", false}, Case{"this", true}}) {
    // 0: getlocal0; pushscope; pushnull; throw | 4: pop; <push>; pushscope;
    // getscopeobject 0; returnvalue
    AsmCode code;
    code.Op(kGetLocal0).Op(kPushScope).Op(kPushNull).Op(kThrow);
    code.Op(kPop);
    if (c.handlerPushesThis)
      code.Op(kGetLocal0);
    else
      code.Op(kNewObject, 0);
    code.Op(kPushScope).Op(kGetScopeObject, 0).Op(kReturnValue);
    AbcAssembler a;
    const uint32_t body = a.Body({a.Method(AsmMethod()), 4, 1, 0, 4, code.Bytes(), {AsmException{0, 4, 4}}, {}});
    LoadedAbcFile* file = Load(a);
    ASSERT_TRUE(file);
    const Outcome o = Run(file, body);
    ASSERT_EQ(o.ErrorClass, "") << c.what;
    ASSERT_TRUE(o.Result.IsKind(ValueKind::Object) && o.Result.GetObject()) << c.what;
    EXPECT_EQ(o.Result.GetObject() == file->GetScriptGlobal(0), c.handlerPushesThis) << c.what;
  }
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
