// Translating hand-built method bodies: what the translator refuses (and
// with which VerifyError), the words it writes for the edge cases of the
// generic translation, branch offsets, dead code, and what merges and
// back edges leave in the type state (seen through the typed forms the
// next instruction gets).
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/abc/ScriptClasses.h"
#include "as3/vm/exec/InterpreterFrame.h"
#include "as3/vm/exec/Instructions.h"
#include "tests/as3/lib/LibraryVm.h"
#include "tests/as3/vm/AbcAssembler.h"
#include "tests/as3/vm/exec/AssembledBlocks.h"
#include "tests/as3/vm/ParsedAbc.h"
#include "tests/as3/vm/exec/CodeDump.h"
#include "tests/as3/vm/exec/TranslateBody.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::AbcAssembler;
using Test::AsmCode;
using Test::AsmException;
using Test::AsmMethod;
using Test::DumpCode;
using Test::HasOp;
using Test::OpNames;

// What one translation gave. The defaults describe a file that didn't load: not translated, no
// error class, id 0. Neither a test that wants code nor one that wants a VerifyError passes on
// that.
struct Outcome {
  bool Translated = false;
  std::string ErrorClass;
  SInt32 ErrorId = 0;
  // Filled only when no error was pending. One entry per translated instruction: the op name, then
  // its operands, each after one space. Positions and Operands depend on this layout.
  std::vector<std::string> Lines;
  size_t Words = 0;
};

// Used as the message of failed expectations. A failure shows class and id with no lines after it,
// a success shows the whole dump.
std::string Describe(const Outcome& o) {
  std::string s = o.Translated ? "translated:" : "failed " + o.ErrorClass + " " + std::to_string(o.ErrorId) + ":";
  for (const std::string& l : o.Lines) s += "\n  " + l;
  return s;
}

// The word position of each line of a dump.
std::vector<SInt32> Positions(const std::vector<std::string>& lines) {
  // A line takes one word for the op and one for each operand, and each operand has one space
  // before it, so the spaces give the length. For "pushbyte 255", "pop_plain", "returnvoid" the
  // positions are 0, 2 and 3. This holds only while the dump writes one number per word.
  std::vector<SInt32> at;
  SInt32 p = 0;
  for (const std::string& l : lines) {
    at.push_back(p);
    p += 1;
    for (char c : l) p += c == ' ';
  }
  return at;
}

// The index of the first line whose op is name, or -1.
int Find(const std::vector<std::string>& lines, const std::string& name) {
  // Compares whole op names, so a search for iftrue doesn't stop at iftrue_bool. Tests that tell a
  // generic form from a typed one need this.
  const std::vector<std::string> names = OpNames(lines);
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return int(i);
  return -1;
}

// The operands of a line as numbers.
std::vector<SInt32> Operands(const std::string& line) {
  // Starts at each space and lets stol read up to the next one: "lookupswitch 6 2 6 6 6" gives 6,
  // 2, 6, 6, 6. A line without operands gives an empty vector. stol throws if an operand is not a
  // number.
  std::vector<SInt32> v;
  size_t at = line.find(' ');
  while (at != std::string::npos) {
    v.push_back(SInt32(std::stol(line.substr(at + 1))));
    at = line.find(' ', at + 1);
  }
  return v;
}

// gtest builds a new fixture for each test, so a VM with its loaded blocks lasts for one TEST_F.
// Within a test, the cases of a table share that VM, while each translation from an assembler or
// from bare code loads a file of its own.
class TranslatorTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Lets the loaded blocks go while vm still exists, since gtest destroys the fixture's members
    // only after TearDown.
    mAssembled.Clear();
  }

  // The exception tests reach the loaded file through mAssembled.Last(), so they must look at it
  // before the next Load.
  LoadedAbcFile* Load(const AbcAssembler& a) { return mAssembled.Load(vm, a); }

  // Translates body of file as a method of the file's script.
  Outcome Translate(LoadedAbcFile* file, uint32_t body) {
    // Builds the outcome in a fixed order: first the pending error, then the code. The body is
    // treated as declared by the traits of script 0's global, so register 0 has an object type in
    // these tests, and the file needs at least one script.
    Outcome o;
    if (!file) return o;
    LoadedAbcFile::CodeWords* code =
        AS3::Test::TranslateBody(vm.Get(), file, body, file->GetScriptGlobal(0)->GetTraits(), &mOuterScope);
    if (vm->IsExceptionPending()) {
      // The error is taken out of the VM, not just read, because later cases run on the same VM
      // and their pending check must speak of their own translation.
      const std::pair<std::string, SInt32> e = vm.TakeError();
      o.ErrorClass = e.first;
      o.ErrorId = e.second;
      // A failed translation may give null or an empty array, but no words, as half-written code
      // could otherwise be run.
      EXPECT_TRUE(!code || code->GetSize() == 0) << "code left after a failure";
      return o;
    }
    EXPECT_TRUE(code);
    if (!code) return o;
    // Translated code ends in a transfer, so it is never empty.
    o.Translated = code->GetSize() > 0;
    // Empty code without an error gets a class name of its own, so it can't pass for a VerifyError
    // and is easy to spot in the output of Describe.
    o.ErrorClass = o.Translated ? "" : "no code";
    o.Lines = DumpCode(*code);
    o.Words = code->GetSize();
    return o;
  }
  // Loads a new file on each call. A test that needs two translations of the same file calls Load
  // once and uses the overload that takes the file.
  Outcome Translate(const AbcAssembler& a, uint32_t body = 0) { return Translate(Load(a), body); }
  // A parameterless method of the code alone.
  Outcome Translate(const AsmCode& code, uint32_t maxStack = 4, uint32_t localCount = 1) {
    // With the default of one local only register 0 exists, and max stack 4 leaves room for short
    // sequences. Tests that touch register 1 or higher have to pass a larger localCount, or they
    // get error 1025 instead of what they look for.
    AbcAssembler a;
    a.Function(code, maxStack, localCount);
    return Translate(a);
  }

  // Uses EXPECT and not ASSERT, so one wrong case in a table is reported and the loop goes on with
  // the others. An outcome from a file that didn't load fails here too, since its class is empty.
  static void ExpectVerifyError(const Outcome& o, SInt32 id, const std::string& what) {
    EXPECT_FALSE(o.Translated) << what << ": " << Describe(o);
    EXPECT_EQ(o.ErrorClass, "VerifyError") << what;
    EXPECT_EQ(o.ErrorId, id) << what << ": " << Describe(o);
  }

  // Declared first and therefore destroyed last, after the scope array and the assembled blocks
  // that were used with it.
  AS3::Test::LibraryVm vm;
  // Stays empty in these tests: the translated bodies see only the scopes they push themselves.
  // That is why getscopeobject 0 without a pushscope is past the depth.
  ValueArray mOuterScope;
  AS3::Test::AssembledBlocks mAssembled;
};

// ABC op-code bytes the tests write.
enum : uint8_t {
  // Only the op codes that are used by name. The tables below also write op bytes as plain hex
  // next to the instruction's name, and 0x30 in the branch tests is kPushScope.
  kLabel = 0x09, kJump = 0x10, kIfTrue = 0x11, kIfFalse = 0x12, kIfLt = 0x15, kLookupSwitch = 0x1B,
  kPushWith = 0x1C, kPopScope = 0x1D, kPushNull = 0x20, kPushUndefined = 0x21, kPushByte = 0x24,
  kPushShort = 0x25, kPushTrue = 0x26, kPushFalse = 0x27, kPushNan = 0x28, kPop = 0x29, kPushString = 0x2C,
  kPushInt = 0x2D, kPushUInt = 0x2E, kPushDouble = 0x2F, kPushScope = 0x30, kPushNamespace = 0x31,
  kHasNext2 = 0x32, kNewFunction = 0x40, kReturnVoid = 0x47, kReturnValue = 0x48, kNewObject = 0x55,
  kNewClass = 0x58, kNewCatch = 0x5A, kFindPropStrict = 0x5D, kGetLex = 0x60, kGetLocal = 0x62,
  kSetLocal = 0x63, kGetScopeObject = 0x65, kGetProperty = 0x66, kKill = 0x08, kCoerce = 0x80,
  kAsType = 0x86, kIncLocal = 0x92, kAdd = 0xA0, kIsType = 0xB2, kGetLocal0 = 0xD0, kGetLocal1 = 0xD1,
  kGetLocal2 = 0xD2, kGetLocal3 = 0xD3, kSetLocal1 = 0xD5, kBkptLine = 0xF2, kConvertO = 0x77, kNextName = 0x1E,
  kConvertI = 0x73,
};

TEST_F(TranslatorTest, OpCodesThatAbcDoesNotDefineAreRefused) {
  // callmethod and callstatic (0x43, 0x44) exist only as translated forms.
  std::vector<uint8_t> undefined = {0x00, 0x01, 0x0A, 0x0B, 0x22, 0x43, 0x44, 0x4B, 0x4D, 0x50, 0x51, 0x52,
                                    0x54, 0x5B, 0x5C, 0x69, 0x6B, 0x81, 0x83, 0x84, 0x88, 0x89,
                                    0x98, 0x99, 0x9A};
  // Both ends belong to the range. The counter is an int, since a uint8_t could never pass 0xFF
  // and the last range would not end.
  auto range = [&](int from, int to) {
    for (int op = from; op <= to; ++op) undefined.push_back(uint8_t(op));
  };
  range(0x33, 0x3F);
  range(0x79, 0x7F);
  range(0x8A, 0x8F);
  range(0x9C, 0x9F);
  range(0xB5, 0xBF);
  range(0xC8, 0xCF);
  range(0xD8, 0xEE);
  range(0xF3, 0xFF);
  std::vector<bool> listed(256, false);
  for (uint8_t op : undefined) {
    // The op is the first instruction, so it is reachable and must be checked. Behind a returnvoid
    // it would be dead code and pass unseen.
    listed[op] = true;
    // Operand bytes that would let any operand form read on.
    ExpectVerifyError(Translate(AsmCode().Op(op).Raw({0, 0, 0, kReturnVoid})), 1001, "op " + std::to_string(op));
  }
  // Checks the list from the other side: an op that is not listed must be known to IsAbcOpcode,
  // and a listed one must not. Giving a meaning to a new op code therefore means taking it out of
  // the list above.
  for (int op = 0; op < 256; ++op) EXPECT_EQ(IsAbcOpcode(UInt32(op)), !listed[op]) << "op " << op;
}

// The second call goes to the same file, so it shows that a failed translation leaves nothing
// behind that a later call would take for finished code. The error has to be raised anew.
TEST_F(TranslatorTest, UnknownParameterTypeFailsOnEveryCall) {
  AbcAssembler a;
  AsmMethod m;
  m.Params = {a.QName("test", "Missing")};
  // Two locals are enough for this and the one parameter, so the type that can't be found is the
  // only thing wrong with the method.
  a.Function(AsmCode().Op(kReturnVoid), 1, 2, m);
  LoadedAbcFile* file = Load(a);
  for (int call = 0; call < 2; ++call) ExpectVerifyError(Translate(file, 0), 1014, "call " + std::to_string(call));
}

// The registers needed are one for this, one per parameter and one more for a rest or arguments
// array. Two parameters need 1 + 2 = 3. One parameter with a rest array needs 1 + 1 + 1 = 3, so a
// count of 2 is refused. The check comes from the signature alone, as the code touches no
// register.
TEST_F(TranslatorTest, LocalCountBelowTheParametersIsRefused) {
  struct Case {
    const char* what;
    uint8_t flags;
    uint32_t params, localCount;
    bool ok;
  };
  const Case cases[] = {
      {"two parameters, three locals", 0, 2, 3, true},
      {"two parameters, two locals", 0, 2, 2, false},
      {"rest array without its register", 0x04, 1, 2, false},
      {"arguments array without its register", 0x01, 1, 2, false},
      {"rest array with its register", 0x04, 1, 3, true},
  };
  for (const Case& c : cases) {
    AbcAssembler a;
    AsmMethod m;
    m.Params.assign(c.params, a.QName("", "int"));
    m.Flags = c.flags;
    a.Function(AsmCode().Op(kReturnVoid), 1, c.localCount, m);
    const Outcome o = Translate(a);
    if (c.ok) {
      EXPECT_TRUE(o.Translated) << c.what << ": " << Describe(o);
    } else {
      ExpectVerifyError(o, 1025, c.what);
    }
  }
}

// Code that breaks one verifier rule, with the error it must raise.
struct BadCode {
  const char* what;
  AsmCode code;
  SInt32 id;
  // Large enough in most cases that only the named rule is broken. The two cases about the stack
  // limit lower it to 1 and 0.
  uint32_t maxStack;
  uint32_t localCount;
};

// Each case breaks a single rule, so the id tells which check fired. The byte 0x80 says that
// another u30 byte follows, and none does. The lookupswitch states a count of 5, which calls for
// six case offsets, but one follows. hasnext2 has its first register inside the two locals and
// only the second outside, so both operands must be checked.
TEST_F(TranslatorTest, OperandsAndStacksAreVerified) {
  const BadCode cases[] = {
      {"u30 past the end", AsmCode().Op(kPushShort).U8(0x80), 1001, 4, 1},
      {"register operand missing", AsmCode().Op(kGetLocal), 1001, 4, 1},
      {"lookupswitch cases past the end",
       AsmCode().Op(kPushByte).U8(0).Op(kLookupSwitch).S24(0).U30(5).S24(0), 1001, 4, 1},
      {"branch offset cut", AsmCode().Op(kJump).U8(0), 1001, 4, 1},
      {"getlocal past the locals", AsmCode().Op(kGetLocal, 5).Op(kPop).Op(kReturnVoid), 1025, 4, 1},
      {"getlocal1 with one local", AsmCode().Op(kGetLocal1).Op(kPop).Op(kReturnVoid), 1025, 4, 1},
      {"setlocal past the locals", AsmCode().Op(kPushByte).U8(1).Op(kSetLocal, 3).Op(kReturnVoid), 1025, 4, 2},
      {"setlocal1 with one local", AsmCode().Op(kPushByte).U8(1).Op(kSetLocal1).Op(kReturnVoid), 1025, 4, 1},
      {"inclocal past the locals", AsmCode().Op(kIncLocal, 2).Op(kReturnVoid), 1025, 4, 2},
      {"kill past the locals", AsmCode().Op(kKill, 4).Op(kReturnVoid), 1025, 4, 2},
      {"hasnext2 past the locals", AsmCode().Op(kHasNext2, 1, 7).Op(kPop).Op(kReturnVoid), 1025, 4, 2},
      {"stack past max stack", AsmCode().Op(kPushByte).U8(1).Op(kPushByte).U8(2).Op(kPop).Op(kPop).Op(kReturnVoid),
       1023, 1, 1},
      {"stack of max stack 0", AsmCode().Op(kGetLocal0).Op(kPop).Op(kReturnVoid), 1023, 0, 1},
      {"pop of an empty stack", AsmCode().Op(kPop).Op(kReturnVoid), 1024, 4, 1},
      {"add of one value", AsmCode().Op(kGetLocal0).Op(kAdd).Op(kPop).Op(kReturnVoid), 1024, 4, 1},
      {"returnvalue of nothing", AsmCode().Op(kReturnValue), 1024, 4, 1},
      {"popscope without a scope", AsmCode().Op(kPopScope).Op(kReturnVoid), 1018, 4, 1},
      {"getscopeobject past the depth",
       AsmCode().Op(kGetLocal0).Op(kPushScope).Op(kGetScopeObject, 1).Op(kPop).Op(kReturnVoid), 1019, 4, 1},
      {"getscopeobject without scopes", AsmCode().Op(kGetScopeObject, 0).Op(kPop).Op(kReturnVoid), 1019, 4, 1},
      {"newfunction past the methods", AsmCode().Op(kNewFunction, 9).Op(kPop).Op(kReturnVoid), 1027, 4, 1},
      {"falls off the end", AsmCode().Op(kGetLocal0).Op(kPop), 1020, 4, 1},
      {"empty code", AsmCode(), 1020, 4, 1},
      {"branch falls off the end", AsmCode().Op(kGetLocal0).Op(kIfTrue).S24(0).Op(kPushByte).U8(1).Op(kPop), 1020, 4,
       1},
  };
  for (const BadCode& c : cases) ExpectVerifyError(Translate(c.code, c.maxStack, c.localCount), c.id, c.what);
}

// Every instruction that takes values, given one value fewer than it
// takes, underflows instead of reading below the stack.
TEST_F(TranslatorTest, EveryValueTakingOpChecksItsOperands) {
  // Holds the one name that the instructions with a multiname operand refer to. Each case copies
  // this assembler, so the index mn stays valid and the method under test is body 0 of its file.
  AbcAssembler pools;
  const uint32_t mn = pools.QName("", "int");
  struct Case {
    const char* what;
    AsmCode code;  // the instruction with its operands
    // How many stack entries the instruction takes with the operands given here. Call,
    // callproperty and construct have an argument count of 0, so only the callee and receiver
    // entries are counted: call takes 2, the others 1.
    uint32_t takes;
  };
  const Case cases[] = {
      {"add", AsmCode().Op(kAdd), 2},          {"subtract", AsmCode().Op(0xA1), 2},
      {"multiply", AsmCode().Op(0xA2), 2},     {"divide", AsmCode().Op(0xA3), 2},
      {"modulo", AsmCode().Op(0xA4), 2},       {"lshift", AsmCode().Op(0xA5), 2},
      {"rshift", AsmCode().Op(0xA6), 2},       {"urshift", AsmCode().Op(0xA7), 2},
      {"bitand", AsmCode().Op(0xA8), 2},       {"bitor", AsmCode().Op(0xA9), 2},
      {"bitxor", AsmCode().Op(0xAA), 2},       {"equals", AsmCode().Op(0xAB), 2},
      {"strictequals", AsmCode().Op(0xAC), 2}, {"lessthan", AsmCode().Op(0xAD), 2},
      {"lessequals", AsmCode().Op(0xAE), 2},   {"greaterthan", AsmCode().Op(0xAF), 2},
      {"greaterequals", AsmCode().Op(0xB0), 2}, {"instanceof", AsmCode().Op(0xB1), 2},
      {"istypelate", AsmCode().Op(0xB3), 2},   {"in", AsmCode().Op(0xB4), 2},
      {"add_d", AsmCode().Op(0x9B), 2},        {"add_i", AsmCode().Op(0xC5), 2},
      {"subtract_i", AsmCode().Op(0xC6), 2},   {"multiply_i", AsmCode().Op(0xC7), 2},
      {"swap", AsmCode().Op(0x2B), 2},         {"astypelate", AsmCode().Op(0x87), 2},
      {"nextname", AsmCode().Op(0x1E), 2},     {"hasnext", AsmCode().Op(0x1F), 2},
      {"nextvalue", AsmCode().Op(0x23), 2},    {"setslot", AsmCode().Op(0x6D, 1), 2},
      {"setproperty", AsmCode().Op(0x61, mn), 2}, {"initproperty", AsmCode().Op(0x68, mn), 2},
      {"ifeq", AsmCode().Op(0x13).S24(0), 2},  {"iflt", AsmCode().Op(kIfLt).S24(0), 2},
      {"ifstrictne", AsmCode().Op(0x1A).S24(0), 2}, {"call", AsmCode().Op(0x41, 0), 2},
      {"throw", AsmCode().Op(0x03), 1},        {"pushwith", AsmCode().Op(kPushWith), 1},
      {"pop", AsmCode().Op(kPop), 1},          {"dup", AsmCode().Op(0x2A), 1},
      {"pushscope", AsmCode().Op(kPushScope), 1}, {"returnvalue", AsmCode().Op(kReturnValue), 1},
      {"convert_s", AsmCode().Op(0x70), 1},    {"esc_xelem", AsmCode().Op(0x71), 1},
      {"convert_i", AsmCode().Op(0x73), 1},    {"convert_u", AsmCode().Op(0x74), 1},
      {"convert_d", AsmCode().Op(0x75), 1},    {"convert_b", AsmCode().Op(0x76), 1},
      {"convert_o", AsmCode().Op(0x77), 1},    {"checkfilter", AsmCode().Op(0x78), 1},
      {"coerce_a", AsmCode().Op(0x82), 1},     {"coerce_s", AsmCode().Op(0x85), 1},
      {"coerce", AsmCode().Op(kCoerce, mn), 1}, {"astype", AsmCode().Op(kAsType, mn), 1},
      {"istype", AsmCode().Op(kIsType, mn), 1}, {"negate", AsmCode().Op(0x90), 1},
      {"increment", AsmCode().Op(0x91), 1},    {"decrement", AsmCode().Op(0x93), 1},
      {"typeof", AsmCode().Op(0x95), 1},       {"not", AsmCode().Op(0x96), 1},
      {"bitnot", AsmCode().Op(0x97), 1},       {"increment_i", AsmCode().Op(0xC0), 1},
      {"decrement_i", AsmCode().Op(0xC1), 1},  {"negate_i", AsmCode().Op(0xC4), 1},
      {"setlocal", AsmCode().Op(kSetLocal, 0), 1}, {"setlocal0", AsmCode().Op(0xD4), 1},
      {"iftrue", AsmCode().Op(kIfTrue).S24(0), 1}, {"iffalse", AsmCode().Op(kIfFalse).S24(0), 1},
      {"getslot", AsmCode().Op(0x6C, 1), 1},   {"setglobalslot", AsmCode().Op(0x6F, 1), 1},
      {"getproperty", AsmCode().Op(kGetProperty, mn), 1}, {"deleteproperty", AsmCode().Op(0x6A, mn), 1},
      {"callproperty", AsmCode().Op(0x46, mn, 0), 1}, {"constructprop", AsmCode().Op(0x4A, mn, 0), 1},
      {"construct", AsmCode().Op(0x42, 0), 1}, {"constructsuper", AsmCode().Op(0x49, 0), 1},
      {"applytype", AsmCode().Op(0x53, 0), 1}, {"getsuper", AsmCode().Op(0x04, mn), 1},
      {"lookupswitch", AsmCode().Op(kLookupSwitch).S24(0).U30(0).S24(0), 1},
  };
  for (const Case& c : cases) {
    AbcAssembler a = pools;
    AsmCode code;
    // Leaves the stack one short: an instruction that takes two values gets one, an instruction
    // that takes one gets none. With takes 2 and an empty stack, a check for the first operand
    // alone would also pass the test.
    if (c.takes == 2) code.Op(kGetLocal0);
    // Copying the bytes behind the getlocal0 leaves the branches as they were, because their
    // offsets are relative.
    for (uint8_t byte : c.code.Bytes()) code.U8(byte);
    // The returnvoid gives the if branches with offset 0 an instruction to land on and keeps the
    // code from falling off its end, so the missing value is the error that shows.
    a.Function(code.Op(kReturnVoid));
    ExpectVerifyError(Translate(a), 1024, c.what);
  }
}

TEST_F(TranslatorTest, PoolIndicesPastTheirTablesAreRefused) {
  struct Case {
    const char* what;
    AsmCode code;
  };
  // The indices lie well past what a nearly empty assembler holds. Instructions that take a value
  // have a getlocal0 before them, otherwise they would fail with 1024 for the stack and the index
  // would go untested. A method index past the table is a different error, 1027, tested with the
  // operands.
  const Case cases[] = {
      {"pushstring", AsmCode().Op(kPushString, 50).Op(kPop)},
      {"pushint", AsmCode().Op(kPushInt, 7).Op(kPop)},
      {"pushuint", AsmCode().Op(kPushUInt, 7).Op(kPop)},
      {"pushdouble", AsmCode().Op(kPushDouble, 7).Op(kPop)},
      {"pushnamespace", AsmCode().Op(kPushNamespace, 40).Op(kPop)},
      {"getlex", AsmCode().Op(kGetLex, 99).Op(kPop)},
      {"findpropstrict", AsmCode().Op(kFindPropStrict, 99).Op(kPop)},
      {"getproperty", AsmCode().Op(kGetLocal0).Op(kGetProperty, 99).Op(kPop)},
      {"coerce", AsmCode().Op(kGetLocal0).Op(kCoerce, 99).Op(kPop)},
      {"astype", AsmCode().Op(kGetLocal0).Op(kAsType, 99).Op(kPop)},
      {"istype", AsmCode().Op(kGetLocal0).Op(kIsType, 99).Op(kPop)},
      {"newclass", AsmCode().Op(kGetLocal0).Op(kNewClass, 3).Op(kPop)},
      {"newcatch", AsmCode().Op(kNewCatch, 2).Op(kPop)},
  };
  for (const Case& c : cases) {
    AsmCode code = c.code;
    ExpectVerifyError(Translate(code.Op(kReturnVoid)), 1032, c.what);
  }
  // The same pools with the index inside: a string and a multiname.
  AbcAssembler a;
  // Shows that the refusals above come from the index and not from the instruction: the same ops
  // translate once the index belongs to the assembler that builds the file.
  const uint32_t s = a.String("text");
  const uint32_t name = a.QName("", "int");
  a.Function(AsmCode().Op(kPushString, s).Op(kPop).Op(kGetLex, name).Op(kPop).Op(kReturnVoid));
  const Outcome o = Translate(a);
  EXPECT_TRUE(o.Translated) << Describe(o);
}

TEST_F(TranslatorTest, BranchTargetsMustBeInstructionsInsideTheCode) {
  AsmCode inside;  // a backward jump into the operand of pushshort
  // 300 needs two bytes as a u30, so pushshort covers bytes 0 to 2, pop is byte 3 and the jump
  // starts at 4. Its target, byte 1, is inside the code but in the middle of pushshort.
  inside.Op(kPushShort, 300).Op(kPop).BranchTo(kJump, 1);
  const BadCode cases[] = {
      {"forward past the end", AsmCode().Op(kJump).S24(100).Op(kReturnVoid), 1021, 4, 1},
      {"backward before the start", AsmCode().Op(kJump).S24(-100).Op(kReturnVoid), 1021, 4, 1},
      {"backward inside an instruction", inside, 1021, 4, 1},
      // 0: jump to 5, 4: pushshort 300 (4-6), 7: pop, 8: returnvoid.
      {"forward inside an instruction",
       AsmCode().Op(kJump).S24(1).Op(kPushShort, 300).Op(kPop).Op(kReturnVoid), 1021, 4, 1},
      {"conditional past the end", AsmCode().Op(kGetLocal0).Op(kIfTrue).S24(50).Op(kReturnVoid), 1021, 4, 1},
      // 0: getlocal0, 1: pushscope, 2: jump to itself.
      {"backward to an instruction that is no label",
       AsmCode().Op(kGetLocal0).Op(0x30).BranchTo(kJump, 2).Op(kReturnVoid), 1021, 4, 1},
  };
  for (const BadCode& c : cases) ExpectVerifyError(Translate(c.code, c.maxStack, c.localCount), c.id, c.what);
  // The same loop through a label translates.
  AsmCode loop;
  // The label is byte 2 and the jump at byte 3 goes back to it. The scope is pushed before the
  // label, so both ways into it bring the same scope and stack depth. The returnvoid is never
  // reached.
  loop.Op(kGetLocal0).Op(0x30).Op(kLabel).BranchTo(kJump, 2).Op(kReturnVoid);
  EXPECT_TRUE(Translate(loop).Translated);
}

// Tests both the check of an entry and its rewriting: the file gives byte offsets, while the
// translated table must hold word positions in the translated code.
TEST_F(TranslatorTest, ExceptionEntriesAreVerified) {
  // 0: getlocal0, 1: convert_o (can raise), 2: pop, 3: returnvoid;
  // handler 4: pop, 5: returnvoid.
  const AsmCode code =
      AsmCode().Op(kGetLocal0).Op(kConvertO).Op(kPop).Op(kReturnVoid).Op(kPop).Op(kReturnVoid);
  struct Case {
    const char* what;
    AsmException entry;
    SInt32 id;  // 0: translates
  };
  const Case cases[] = {
      {"a valid entry", {0, 3, 4}, 0},
      {"from after to", {3, 1, 4}, 1054},
  };
  for (const Case& c : cases) {
    AbcAssembler a;
    const uint32_t method = a.Method(AsmMethod());
    a.Body({method, 2, 1, 0, 2, code.Bytes(), {c.entry}, {}});
    const Outcome o = Translate(a);
    if (c.id) {
      ExpectVerifyError(o, c.id, c.what);
      continue;
    }
    ASSERT_TRUE(o.Translated) << c.what << ": " << Describe(o);
    // One table per method body and one entry per handler, so index 0, 0 below is the only handler
    // of the only body.
    ASSERT_EQ(mAssembled.Last()->GetExceptionTables().GetSize(), 1u);
    ASSERT_EQ(mAssembled.Last()->GetExceptionTables()[0].GetSize(), 1u);
    // The translated entry names word positions of instructions.
    const AbcExceptionInfo& e = mAssembled.Last()->GetExceptionTables()[0][0];
    const std::vector<SInt32> at = Positions(o.Lines);
    ASSERT_EQ(at.size(), 6u) << Describe(o);
    EXPECT_EQ(e.From, UInt32(at[0]));
    EXPECT_EQ(e.To, UInt32(at[3]));
    EXPECT_EQ(e.Target, UInt32(at[4]));
  }
  // A handler inside an instruction is no handler.
  AbcAssembler a;
  const uint32_t method = a.Method(AsmMethod());
  const AsmCode shortCode = AsmCode().Op(kPushShort, 300).Op(kPop).Op(kReturnVoid).Op(kPop).Op(kReturnVoid);
  // The range 0 to 3 starts and ends on instructions; only the handler, byte 1, is wrong, as
  // pushshort 300 covers bytes 0 to 2. The test asks for a VerifyError but leaves its id open.
  a.Body({method, 2, 1, 0, 2, shortCode.Bytes(), {{0, 3, 1}}, {}});
  const Outcome o = Translate(a);
  EXPECT_FALSE(o.Translated) << Describe(o);
  EXPECT_EQ(o.ErrorClass, "VerifyError");
}

// A try range and handler that only follow a transfer: whether the method
// is refused or translated, a handler never points past the code.
TEST_F(TranslatorTest, HandlersBehindATransferStayInsideTheCode) {
  struct Case {
    const char* what;
    AsmCode code;
    AsmException entry;
  };
  // returnvoid; [getlocal0, pop, returnvoid] handler: pop, returnvoid.
  const Case cases[] = {
      {"after returnvoid",
       AsmCode().Op(kReturnVoid).Op(kGetLocal0).Op(kPop).Op(kReturnVoid).Op(kPop).Op(kReturnVoid), {1, 3, 4}},
      {"after a jump over nothing",
       AsmCode().Op(kReturnVoid).Op(kJump).S24(0).Op(kGetLocal0).Op(kPop).Op(kReturnVoid).Op(kPop).Op(kReturnVoid),
       {5, 7, 8}},
  };
  // The byte offsets in the entries point into code that no path reaches and that may have no
  // words at all. Refusing the method is accepted. If it is translated, the entry still has to
  // make sense in the shorter code.
  for (const Case& c : cases) {
    AbcAssembler a;
    const uint32_t method = a.Method(AsmMethod());
    a.Body({method, 2, 1, 0, 2, c.code.Bytes(), {c.entry}, {}});
    const Outcome o = Translate(a);
    if (!o.Translated) {
      EXPECT_EQ(o.ErrorClass, "VerifyError") << c.what;
      continue;
    }
    const std::vector<SInt32> starts = Positions(o.Lines);
    ASSERT_EQ(mAssembled.Last()->GetExceptionTables()[0].GetSize(), 1u) << c.what;
    const AbcExceptionInfo& e = mAssembled.Last()->GetExceptionTables()[0][0];
    EXPECT_LE(e.From, e.To) << c.what;
    // To may equal the number of words, as the end of a range can lie just behind the last word.
    // The handler may not, since it must be a position where an instruction starts.
    EXPECT_LE(e.To, o.Words) << c.what;
    EXPECT_NE(std::find(starts.begin(), starts.end(), SInt32(e.Target)), starts.end())
        << c.what << ": handler at " << e.Target << " in " << Describe(o);
  }
}

TEST_F(TranslatorTest, StatesThatCannotMeetAreRefused) {
  // 0: getlocal0, pushwith; getlocal0, iftrue L; popscope, getlocal0,
  // pushscope; L: popscope, returnvoid: a with-scope and a plain scope at L.
  AsmCode scopes;
  // Both paths reach L with exactly one scope, so comparing depths would find nothing wrong. Only
  // the kind differs: the branch taken keeps the with-scope, the other path has popped it and
  // pushed a plain one.
  scopes.Op(kGetLocal0).Op(kPushWith).Op(kGetLocal0);
  // BranchForward returns the place of the open offset, and Land later fills it in with the
  // position reached by then. Each forward branch therefore needs its Land before the code is
  // used.
  const size_t toL = scopes.BranchForward(kIfTrue);
  scopes.Op(kPopScope).Op(kGetLocal0).Op(kPushScope);
  scopes.Land(toL).Op(kPopScope).Op(kReturnVoid);
  // getlocal0, iftrue L; pushbyte 1; L: returnvoid: depths 0 and 1 at L.
  AsmCode depths;
  depths.Op(kGetLocal0);
  const size_t toM = depths.BranchForward(kIfTrue);
  depths.Op(kPushByte).U8(1).Land(toM).Op(kReturnVoid);
  const BadCode cases[] = {
      {"with-scope against plain scope", scopes, 1031, 4, 1},
      {"stack depths 0 and 1", depths, 1068, 4, 1},
  };
  for (const BadCode& c : cases) ExpectVerifyError(Translate(c.code, c.maxStack, c.localCount), c.id, c.what);
}

TEST_F(TranslatorTest, ConstantsAndStackShufflesWriteTheirForms) {
  const Outcome o = Translate(AsmCode().Op(kPushByte).U8(0xFF).Op(kPop).Op(kReturnVoid));
  ASSERT_TRUE(o.Translated) << Describe(o);
  // The operand word holds the byte as it was written, 255, not sign-extended to -1. The byte
  // popped is an int, so the pop needs no reference work.
  EXPECT_EQ(o.Lines, (std::vector<std::string>{"pushbyte 255", "pop_plain", "returnvoid"}));

  // pop keeps its reference work only for values that can hold one.
  struct Case {
    const char* what;
    AsmCode push;
    const char* pop;
  };
  AbcAssembler pools;
  const uint32_t s = pools.String("text");
  const Case cases[] = {
      {"int", AsmCode().Op(kPushByte).U8(1), "pop_plain"},
      {"Boolean", AsmCode().Op(kPushTrue), "pop_plain"},
      {"Number", AsmCode().Op(kPushNan), "pop_plain"},
      {"null", AsmCode().Op(kPushNull), "pop_plain"},
      {"undefined", AsmCode().Op(kPushUndefined), "pop_plain"},
      {"String", AsmCode().Op(kPushString, s), "pop"},
      {"an object", AsmCode().Op(kGetLocal0), "pop"},
  };
  for (const Case& c : cases) {
    // Copies the pools so that the string index s is valid in each case's file, whether the case
    // uses it or not.
    AbcAssembler a = pools;
    AsmCode code = c.push;
    a.Function(code.Op(kPop).Op(kReturnVoid));
    const Outcome r = Translate(a);
    ASSERT_TRUE(r.Translated) << c.what << ": " << Describe(r);
    const std::vector<std::string> names = OpNames(r.Lines);
    ASSERT_GE(names.size(), 2u) << c.what;
    EXPECT_EQ(names.back(), "returnvoid") << c.what;
    // Looks at the instruction just before returnvoid and ignores how the push was written, so a
    // new form for a constant doesn't break this test.
    EXPECT_EQ(names[names.size() - 2], c.pop) << c.what << ": " << Describe(r);
  }
}

// Three properties push a name and a value each, six entries, which is also the max stack given.
// newobject takes the six and pushes one object, so the depth is 1 after it. Had it taken only one
// entry per property, 6 - 3 + 1 = 4 would be left and the second pop would wrongly pass.
TEST_F(TranslatorTest, NewObjectTakesTwoEntriesPerProperty) {
  AbcAssembler a;
  const uint32_t names[] = {a.String("a"), a.String("b"), a.String("c")};
  AsmCode code;
  for (int i = 0; i < 3; ++i) code.Op(kPushString, names[i]).Op(kPushByte).U8(uint8_t(i));
  code.Op(kNewObject, 3);
  // Copied after the three strings were added, so both assemblers give the names the indices
  // already written into code.
  AbcAssembler once = a, twice = a;
  AsmCode popOnce = code, popTwice = code;
  once.Function(popOnce.Op(kPop).Op(kReturnVoid), 6);
  twice.Function(popTwice.Op(kPop).Op(kPop).Op(kReturnVoid), 6);
  const Outcome o = Translate(once);
  ASSERT_TRUE(o.Translated) << Describe(o);
  const int at = Find(o.Lines, "newobject");
  ASSERT_GE(at, 0) << Describe(o);
  EXPECT_EQ(o.Lines[size_t(at)], "newobject 3");
  // Six entries went, one came: a second pop finds nothing.
  ExpectVerifyError(Translate(twice), 1024, "pop after newobject");
}

// The lines are compared in full, so extra words would show as well. A label gives none, while a
// jump to the next instruction is kept as "jump 0". Register 5 needs six locals.
TEST_F(TranslatorTest, DebugAndLocalInstructionsKeepTheirOperands) {
  struct Case {
    const char* what;
    AsmCode code;
    uint32_t localCount;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"bkptline", AsmCode().Op(kBkptLine, 7).Op(kReturnVoid), 1, {"bkptline 7", "returnvoid"}},
      {"inclocal 5", AsmCode().Op(kIncLocal, 5).Op(kReturnVoid), 6, {"inclocal 5", "returnvoid"}},
      {"label", AsmCode().Op(kLabel).Op(kReturnVoid), 1, {"returnvoid"}},
      {"jump forward by 0", AsmCode().Op(kJump).S24(0).Op(kReturnVoid), 1, {"jump 0", "returnvoid"}},
  };
  for (const Case& c : cases) {
    const Outcome o = Translate(c.code, 4, c.localCount);
    ASSERT_TRUE(o.Translated) << c.what << ": " << Describe(o);
    EXPECT_EQ(o.Lines, c.lines) << c.what << ": " << Describe(o);
  }
}

TEST_F(TranslatorTest, LookupSwitchOffsetsCountFromItsOpWord) {
  for (uint32_t count : {0u, 2u}) {
    // pushbyte 0; lookupswitch to END for the default and every case;
    // END: returnvoid.
    AsmCode code;
    code.Op(kPushByte).U8(0);
    const uint32_t op = code.Here();
    // The offsets count from the op byte, which is byte 2 behind pushbyte 0. The instruction has 1
    // op byte, 3 for the default, 1 for the count and 3 for each of count + 1 cases. Count 0 gives
    // end 10 and offset 8, count 2 gives end 16 and offset 14.
    const uint32_t end = op + 1 + 3 + (count < 128 ? 1 : 2) + 3 * (count + 1);
    code.Op(kLookupSwitch).S24(int32_t(end - op)).U30(count);
    for (uint32_t k = 0; k <= count; ++k) code.S24(int32_t(end - op));
    code.Op(kReturnVoid);
    const Outcome o = Translate(code);
    ASSERT_TRUE(o.Translated) << "count " << count << ": " << Describe(o);
    const int at = Find(o.Lines, "lookupswitch");
    ASSERT_GE(at, 0) << Describe(o);
    const std::vector<SInt32> pos = Positions(o.Lines);
    const std::vector<SInt32> operands = Operands(o.Lines[size_t(at)]);
    // The words are the default offset, the count and then count + 1 case offsets, thus count + 3
    // operands: 3 for count 0 and 5 for count 2.
    ASSERT_EQ(operands.size(), count + 3) << Describe(o);
    ASSERT_EQ(size_t(at) + 1, o.Lines.size() - 1) << Describe(o);
    // In words, pushbyte takes 2 and the switch 1 + count + 3, so returnvoid lies 4 words behind
    // the op word for count 0 and 6 for count 2. Other branches count from the next instruction;
    // with that rule these offsets would be too small by the length of the switch.
    const SInt32 toEnd = pos.back() - pos[size_t(at)];
    EXPECT_EQ(operands[0], toEnd);
    EXPECT_EQ(operands[1], SInt32(count));
    for (uint32_t k = 0; k <= count; ++k) EXPECT_EQ(operands[2 + k], toEnd) << "case " << k;
  }
}

TEST_F(TranslatorTest, BackwardBranchCountsFromTheNextInstruction) {
  // 0: label, 1: getlocal0, 2: iftrue 0, 6: returnvoid.
  const Outcome o = Translate(AsmCode().Op(kLabel).Op(kGetLocal0).BranchTo(kIfTrue, 0).Op(kReturnVoid));
  ASSERT_TRUE(o.Translated) << Describe(o);
  EXPECT_FALSE(HasOp(o.Lines, "label"));
  const int at = Find(o.Lines, "iftrue");
  ASSERT_GE(at, 0) << Describe(o);
  // The operand is the last word of iftrue, so the next instruction starts one word behind it, and
  // the offset to word 0 is 0 - (operandPosition + 1). With getlocal0 as one word, iftrue is at 1,
  // its operand at 2 and the offset is -3.
  const SInt32 operandPosition = Positions(o.Lines)[size_t(at)] + 1;
  // The label stands at word 0, where its next instruction begins.
  EXPECT_EQ(Operands(o.Lines[size_t(at)]), (std::vector<SInt32>{0 - 1 - operandPosition}));
}

// Only code that some path reaches is checked, so bytes that would fail with 1001 or 1024
// elsewhere are accepted behind a returnvoid or a jump.
TEST_F(TranslatorTest, DeadCodeIsNeitherTranslatedNorVerified) {
  struct Case {
    const char* what;
    AsmCode code;
  };
  // 0: jump to 7, 4: pushbyte 1, 6: pop, 7: returnvoid.
  const Case cases[] = {
      {"skipped by a jump", AsmCode().Op(kJump).S24(3).Op(kPushByte).U8(1).Op(kPop).Op(kReturnVoid)},
      {"invalid op after returnvoid", AsmCode().Op(kReturnVoid).U8(0x00).U8(0xFF)},
      {"underflow after returnvoid", AsmCode().Op(kReturnVoid).Op(kPop).Op(kPop).Op(kReturnVoid)},
  };
  for (const Case& c : cases) {
    const Outcome o = Translate(c.code);
    ASSERT_TRUE(o.Translated) << c.what << ": " << Describe(o);
    EXPECT_FALSE(HasOp(o.Lines, "pushbyte")) << c.what;
    EXPECT_FALSE(HasOp(o.Lines, "pop")) << c.what;
    EXPECT_EQ(OpNames(o.Lines).back(), "returnvoid") << c.what;
  }
  const Outcome jumped = Translate(cases[0].code);
  // The jump skips 3 bytes in the file, but these have no words in the translation. The offset
  // must be worked out from word positions and becomes 0.
  EXPECT_EQ(jumped.Lines, (std::vector<std::string>{"jump 0", "returnvoid"}));
  // A cut instruction in dead code never reads past the code.
  const Outcome cut = Translate(AsmCode().Op(kReturnVoid).Op(kPushShort).U8(0x80));
  if (!cut.Translated) ExpectVerifyError(cut, 1001, "cut dead code");
}

// getlocal of two typed registers and a compare-and-branch.
TEST_F(TranslatorTest, ComparisonsOfTypedRegistersGetTypedBranches) {
  struct Case {
    const char* left;
    const char* right;
    const char* branch;
  };
  const Case cases[] = {
      {"int", "int", "iflt_int"},
      {"Number", "Number", "iflt_num"},
      {"int", "Number", "iflt"},
      {"uint", "uint", "iflt"},
      {"String", "String", "iflt"},
  };
  // The parameters are registers 1 and 2, behind this, hence three locals. The branch has offset 0
  // and lands on returnvoid, so it is always the second last op. A typed form needs the same type
  // on both sides and exists here for int and Number only: an int against a Number and even two
  // uints stay generic.
  for (const Case& c : cases) {
    AbcAssembler a;
    AsmMethod m;
    m.Params = {a.QName("", c.left), a.QName("", c.right)};
    a.Function(AsmCode().Op(kGetLocal1).Op(kGetLocal2).Op(kIfLt).S24(0).Op(kReturnVoid), 2, 3, m);
    const Outcome o = Translate(a);
    ASSERT_TRUE(o.Translated) << c.left << "/" << c.right << ": " << Describe(o);
    const std::vector<std::string> names = OpNames(o.Lines);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[names.size() - 2], c.branch) << c.left << "/" << c.right << ": " << Describe(o);
  }
}

TEST_F(TranslatorTest, BooleanConditionsGetBooleanBranches) {
  struct Case {
    const char* what;
    AsmCode push;
    const char* branch;
  };
  const Case cases[] = {
      {"pushtrue", AsmCode().Op(kPushTrue), "iftrue_bool"},
      {"pushfalse", AsmCode().Op(kPushFalse), "iftrue_bool"},
      {"an int", AsmCode().Op(kPushByte).U8(1), "iftrue"},
      {"an object", AsmCode().Op(kGetLocal0), "iftrue"},
  };
  // The typed branch depends on the type and not on the value: the int 1 is just as constant as
  // true, yet it gets the generic iftrue. The operand stays 0 in both forms.
  for (const Case& c : cases) {
    AsmCode code = c.push;
    const Outcome o = Translate(code.Op(kIfTrue).S24(0).Op(kReturnVoid));
    ASSERT_TRUE(o.Translated) << c.what << ": " << Describe(o);
    const int at = Find(o.Lines, c.branch);
    EXPECT_GE(at, 0) << c.what << ": " << Describe(o);
    if (at >= 0) {
      EXPECT_EQ(Operands(o.Lines[size_t(at)]), (std::vector<SInt32>{0})) << c.what;
    }
  }
}

TEST_F(TranslatorTest, PathsThatMeetLeaveTheWiderType) {
  // Register 4 gets parameter 1; when this is false, parameter 3. At L:
  // getlocal 4, getlocal2, iflt: the branch form shows the merged type.
  struct Case {
    const char* first;
    const char* second;
    const char* branch;  // register 4 against the Number parameter 2
  };
  const Case cases[] = {
      {"int", "Number", "iflt_num"},
      {"Number", "int", "iflt_num"},
      {"Number", "Number", "iflt_num"},
      {"int", "String", "iflt"},
  };
  // The left side is compared with a Number, so the form tells what the merge left. An int against
  // a Number gives plain iflt, so iflt_num for int and Number proves that register 4 was widened
  // to Number and didn't keep the type of either path by chance. An int and a String have no
  // common typed form and give iflt.
  for (const Case& c : cases) {
    AbcAssembler a;
    AsmMethod m;
    m.Params = {a.QName("", c.first), a.QName("", "Number"), a.QName("", c.second)};
    AsmCode code;
    code.Op(kGetLocal1).Op(kSetLocal, 4).Op(kGetLocal0);
    const size_t toL = code.BranchForward(kIfFalse);
    code.Op(kGetLocal3).Op(kSetLocal, 4);
    code.Land(toL).Op(kGetLocal, 4).Op(kGetLocal2).Op(kIfLt).S24(0).Op(kReturnVoid);
    // Five locals: this, three parameters and register 4. The compare has two values on the stack
    // at most.
    a.Function(code, 2, 5, m);
    const Outcome o = Translate(a);
    ASSERT_TRUE(o.Translated) << c.first << "/" << c.second << ": " << Describe(o);
    const std::vector<std::string> names = OpNames(o.Lines);
    ASSERT_GE(names.size(), 2u) << Describe(o);
    EXPECT_EQ(names[names.size() - 2], c.branch) << c.first << "/" << c.second << ": " << Describe(o);
  }
}

TEST_F(TranslatorTest, BackEdgesWidenTheLoopHead) {
  // pushtrue, setlocal1; L: label, getlocal1, iftrue END; <value>,
  // setlocal1; jump L; END: returnvoid.
  struct Case {
    const char* what;
    bool string;
    bool booleanBranch;
  };
  const Case cases[] = {
      {"a String inside the loop", true, false},
      {"a Boolean inside the loop", false, true},
  };
  // On the way in from above, register 1 is a Boolean at the label, which alone would allow
  // iftrue_bool. The String is stored further down and comes back over the jump, so the form of a
  // branch that was already seen has to change. With a Boolean in the loop the typed form must
  // survive.
  for (const Case& c : cases) {
    AbcAssembler a;
    const uint32_t s = a.String("text");
    AsmCode code;
    code.Op(kPushTrue).Op(kSetLocal1);
    const uint32_t head = code.Here();
    code.Op(kLabel).Op(kGetLocal1);
    const size_t toEnd = code.BranchForward(kIfTrue);
    if (c.string) code.Op(kPushString, s);
    else code.Op(kPushFalse);
    code.Op(kSetLocal1).BranchTo(kJump, head);
    code.Land(toEnd).Op(kReturnVoid);
    a.Function(code, 2, 2);
    const Outcome o = Translate(a);
    ASSERT_TRUE(o.Translated) << c.what << ": " << Describe(o);
    // Checks both names, so the code must contain the expected form and not the other one. A stale
    // typed branch left beside the generic one would fail.
    EXPECT_EQ(HasOp(o.Lines, "iftrue_bool"), c.booleanBranch) << c.what << ": " << Describe(o);
    EXPECT_EQ(HasOp(o.Lines, "iftrue"), !c.booleanBranch) << c.what << ": " << Describe(o);
  }
}

TEST_F(TranslatorTest, RunFormsAreWrittenOverWholeIntRuns) {
  constexpr uint8_t kIncLocalI = 0xC2;
  // Registers 1 and 2 start as Int, 2 as a Number when numberSecond; then
  // the run, a branch over one pushbyte, returnvoid.
  struct Case {
    const char* what;
    bool numberSecond;
    // Picks the instructions behind the two setlocals. Runs 0 and 1 are a read of register 1, a
    // read of register 2 and iflt. Runs 2 and 3 are a read of register 1, inclocal_i 1 and a
    // setlocal, to register 2 or back to register 1. With source and target in one register no run
    // form is written.
    int run;           // 0 compare with a long second read, 1 with a short one, 2 y = x++, 3 x = x++
    const char* form;  // the first op written, the run form or getlocal
    bool shortFirst = false;  // the run's first read is getlocal1
  };
  const Case cases[] = {
      {"Int compare, long second read", false, 0, "iflt_locals_int"},
      {"Int compare, short second read", false, 1, "iflt_locals_int"},
      {"Number compare", true, 0, "getlocal"},
      {"y = x++", false, 2, "postinc_local_int"},
      {"x = x++ (one register)", false, 3, "getlocal"},
      {"Int compare, short first read", false, 0, "iflt_local1_int", true},
      {"Int compare, both reads short", false, 1, "iflt_local1_int", true},
      {"Number compare, short first read", true, 0, "getlocal1", true},
      {"y = x++, short first read", false, 2, "postinc_local1_int", true},
      {"x = x++, short first read", false, 3, "getlocal1", true},
  };
  for (const Case& c : cases) {
    AsmCode code;
    code.Op(kPushByte).U8(1).Op(kSetLocal1);
    if (c.numberSecond)
      code.Op(kPushNan);
    else
      code.Op(kPushByte).U8(9);
    code.Op(kSetLocal, 2);
    if (c.shortFirst)
      code.Op(kGetLocal1);
    else
      code.Op(kGetLocal, 1);
    if (c.run <= 1) {
      if (c.run == 0)
        code.Op(kGetLocal, 2);
      else
        code.Op(kGetLocal2);
      const size_t over = code.BranchForward(kIfLt);
      code.Op(kPushByte).U8(0).Op(kPop);
      code.Land(over);
    } else {
      // The read before this pushed the old value of register 1, then the register is counted up
      // and the old value is stored: what y = x++ compiles to.
      code.Op(kIncLocalI, 1).Op(kSetLocal, c.run == 2 ? 2 : 1);
    }
    code.Op(kReturnVoid);
    const Outcome o = Translate(code, 4, 4);
    ASSERT_TRUE(o.Translated) << c.what << ": " << Describe(o);
    // The run's first op: after pushbyte, setlocal1, the push and setlocal 2.
    ASSERT_GT(o.Lines.size(), 4u) << c.what;
    EXPECT_EQ(OpNames(o.Lines)[4], c.form) << c.what << ": " << Describe(o);
    // The later instructions of the run keep their words.
    if (c.run <= 1 && !c.numberSecond) EXPECT_TRUE(HasOp(o.Lines, "iflt_int")) << c.what << ": " << Describe(o);
    if (c.run >= 2) EXPECT_TRUE(HasOp(o.Lines, "inclocal_int")) << c.what << ": " << Describe(o);
  }
}

TEST_F(TranslatorTest, PairRunFormsAreWrittenOverTheirFirstInstruction) {
  constexpr uint8_t kBitAnd = 0xA8, kAddI = 0xC5, kSubtractI = 0xC6, kIfNlt = 0x0C;
  // Register 1 starts as an Int (a Number when number) at lines 0-1; the
  // pair starts at line `line`.
  struct Case {
    const char* what;
    bool number;
    // 0 getlocal0 pushscope, 1 bitand, 2 add_i setlocal, 3 subtract_i, 4 ifnlt, 5 getlocal0 pushscope in
    // a body that writes register 0 afterwards
    int pair;
    size_t line;
    const char* form;
  };
  const Case cases[] = {
      {"getlocal0; pushscope", false, 0, 2, "pushscope_self"},
      {"getlocal0; pushscope where register 0 is written", false, 5, 2, "pushscope_local0"},
      {"pushbyte; bitand", false, 1, 3, "bitand_byte"},
      {"add_i of Ints into setlocal", false, 2, 4, "add_int_setlocal"},
      {"add_i of Numbers stays generic", true, 2, 4, "add_i"},
      {"subtract_i of a byte", false, 3, 3, "subtract_int_byte"},
      {"ifnlt of an Int and a byte", false, 4, 3, "ifnlt_int_byte"},
      {"ifnlt of a Number and a byte", true, 4, 3, "pushbyte"},
      {"getlocal1; ifnlt of an Int and a byte", false, 4, 2, "local1_int_byte"},
      {"getlocal1; ifnlt of a Number and a byte", true, 4, 2, "getlocal1"},
      {"getlocal1; subtract_i of an Int and a byte", false, 3, 2, "local1_int_byte"},
      {"getlocal1; subtract_i of a Number and a byte", true, 3, 2, "getlocal1"},
      {"getlocal1; bitand of an Int and a byte", false, 1, 2, "getlocal1"},
  };
  for (const Case& c : cases) {
    AsmCode code;
    if (c.number)
      code.Op(kPushNan);
    else
      code.Op(kPushByte).U8(1);
    code.Op(kSetLocal1);
    switch (c.pair) {
      case 0:
        code.Op(kGetLocal0).Op(kPushScope).Op(kPopScope);
        break;
      case 5:
        // The write to register 0 comes after the pair and still changes the form to
        // pushscope_local0. The choice depends on the whole body, not just on the instructions
        // already passed.
        code.Op(kGetLocal0).Op(kPushScope).Op(kPopScope).Op(kPushNull).Op(0xD4);  // setlocal0
        break;
      case 1:
        code.Op(kGetLocal1).Op(kPushByte).U8(7).Op(kBitAnd).Op(kPop);
        break;
      case 2:
        code.Op(kGetLocal1).Op(kGetLocal1).Op(kAddI).Op(kSetLocal, 2);
        break;
      case 3:
        code.Op(kGetLocal1).Op(kPushByte).U8(2).Op(kSubtractI).Op(kPop);
        break;
      default: {
        code.Op(kGetLocal1).Op(kPushByte).U8(2);
        // Lands directly behind itself, as only the form of the compare matters here and both
        // paths may go on to returnvoid.
        const size_t over = code.BranchForward(kIfNlt);
        code.Land(over);
        break;
      }
    }
    code.Op(kReturnVoid);
    const Outcome o = Translate(code, 4, 3);
    ASSERT_TRUE(o.Translated) << c.what << ": " << Describe(o);
    ASSERT_GT(o.Lines.size(), c.line) << c.what;
    EXPECT_EQ(OpNames(o.Lines)[c.line], c.form) << c.what << ": " << Describe(o);
  }
}

// pushstring, a register read and add: the text join's run form, whatever
// the register holds (the form checks it when it runs).
TEST_F(TranslatorTest, TextJoinOfARegisterIsWrittenOverItsPushString) {
  constexpr uint8_t kSubtract = 0xA1;
  struct Case {
    const char* what;
    // Register 1 holds an int, while register 5 is never written. Both get the run form, so it
    // doesn't depend on a known type. A pushed byte is no register read and keeps the plain
    // pushstring, and so does a subtract.
    int read;  // 0 getlocal1, 1 getlocal 5, 2 pushbyte
    uint8_t op;
    const char* form;
  };
  const Case cases[] = {
      {"short read, add", 0, kAdd, "addtext_local"},
      {"long read, add", 1, kAdd, "addtext_local"},
      {"short read, subtract", 0, kSubtract, "pushstring"},
      {"a byte, add", 2, kAdd, "pushstring"},
  };
  for (const Case& c : cases) {
    AbcAssembler a;
    const uint32_t s = a.String("k");
    AsmCode code;
    code.Op(kPushByte).U8(1).Op(kSetLocal1).Op(kPushString, s);
    if (c.read == 0) code.Op(kGetLocal1);
    if (c.read == 1) code.Op(kGetLocal, 5);
    if (c.read == 2) code.Op(kPushByte).U8(1);
    code.Op(c.op).Op(kPop).Op(kReturnVoid);
    a.Function(code, 4, 6);
    const Outcome o = Translate(a);
    ASSERT_TRUE(o.Translated) << c.what << ": " << Describe(o);
    ASSERT_GT(o.Lines.size(), 2u) << c.what;
    EXPECT_EQ(OpNames(o.Lines)[2], c.form) << c.what << ": " << Describe(o);
  }
}

TEST_F(TranslatorTest, NullOrUndefinedMeetingANumberLeavesTheAnyType) {
  // Register 3 starts with <start> and takes a value of the type inside a
  // loop (or on one path). After it a compare with parameter 2 (of the
  // same type), or iftrue for a Boolean, gets the generic form: the value
  // may be null, undefined or of the type.
  struct Case {
    const char* what;
    uint8_t start;  // pushnull or pushundefined
    bool forIn;     // the names of a Dictionary as ints, else parameter 1
    bool loop;      // a back edge brings the value, else a forward branch
    const char* type;
  };
  const Case cases[] = {
      {"for-in names of a Dictionary as ints into a null variable", kPushNull, true, true, "int"},
      {"a Number into a null variable in a loop", kPushNull, false, true, "Number"},
      {"an int into an undefined variable in a loop", kPushUndefined, false, true, "int"},
      {"null on one path, a Number on the other", kPushNull, false, false, "Number"},
      {"undefined on one path, a Boolean on the other", kPushUndefined, false, false, "Boolean"},
  };
  for (const Case& c : cases) {
    AbcAssembler a;
    AsmMethod m;
    // Parameter 1 supplies the value that reaches register 3, either directly or as the Dictionary
    // whose names are read. Parameter 2 has the type itself, so the compare at the end would get a
    // typed form if register 3 had that type alone.
    m.Params = {c.forIn ? a.QName("flash.utils", "Dictionary") : a.QName("", c.type), a.QName("", c.type)};
    AsmCode code;
    // Sets up register 3 as the variable under test, 4 as the loop's index and 5 as the object
    // looped over, a copy of parameter 1. With this and the two parameters that makes six locals.
    code.Op(c.start).Op(kSetLocal, 3).Op(kPushByte).U8(0).Op(kSetLocal, 4).Op(kGetLocal1).Op(kSetLocal, 5);
    if (c.loop) {
      // Jumps over the body to the condition, as a compiled while or for-in loop does. Nothing
      // falls into the body, and only the iftrue at the bottom leads to it. If it were taken for
      // dead code, the value would never reach register 3 and the merge would go untested.
      const size_t toCondition = code.BranchForward(kJump);
      const uint32_t body = code.Here();
      code.Op(kLabel);
      if (c.forIn)
        code.Op(kGetLocal, 5).Op(kGetLocal, 4).Op(kNextName).Op(kConvertI);
      else
        code.Op(kGetLocal1);
      code.Op(kSetLocal, 3);
      // The two states meet here: null or undefined from the jump above, and the new value from
      // the end of the body. In the cases without for-in, hasnext2 only serves as a condition, as
      // the code is translated and never run.
      code.Land(toCondition).Op(kHasNext2, 5, 4).BranchTo(kIfTrue, body);
    } else {
      code.Op(kGetLocal0);
      const size_t toJoin = code.BranchForward(kIfFalse);
      code.Op(kGetLocal1).Op(kSetLocal, 3);
      code.Land(toJoin);
    }
    // A Boolean is tested with iftrue and the other types are compared with parameter 2. A merge
    // that dropped the null or undefined would show as iftrue_bool, iflt_int or iflt_num.
    const bool boolean = std::string(c.type) == "Boolean";
    code.Op(kGetLocal, 3);
    if (boolean)
      code.Op(kIfTrue).S24(0);
    else
      code.Op(kGetLocal2).Op(kIfLt).S24(0);
    code.Op(kReturnVoid);
    a.Function(code, 3, 6, m);
    const Outcome o = Translate(a);
    EXPECT_TRUE(o.Translated) << c.what << ": " << Describe(o);
    const std::vector<std::string> names = OpNames(o.Lines);
    // The checks above don't stop the test, so a failed case comes this far with no lines and must
    // not be indexed.
    if (names.size() < 2) continue;
    EXPECT_EQ(names[names.size() - 2], boolean ? "iftrue" : "iflt") << c.what << ": " << Describe(o);
  }
}

TEST_F(TranslatorTest, TranslatedCodeIsKeptForLaterCalls) {
  AbcAssembler a;
  a.Function(AsmCode().Op(kPushByte).U8(3).Op(kPop).Op(kReturnVoid));
  LoadedAbcFile* file = Load(a);
  const Outcome first = Translate(file, 0);
  ASSERT_TRUE(first.Translated) << Describe(first);
  // Equal lines could also come from translating the body again. The address of its first word is
  // compared as well, to show that the second call was given the stored code.
  const UInt32* words = &file->GetTranslatedCode()[0][0];
  const Outcome second = Translate(file, 0);
  EXPECT_EQ(second.Lines, first.Lines);
  EXPECT_EQ(&file->GetTranslatedCode()[0][0], words);
}

// The assembler's pools read back as written, each entry once.
TEST(AbcAssemblerTest, PoolsReadBack) {
  // Needs no VM: the block is built, parsed and compared with what went in, so the translator
  // tests can rely on the assembler.
  AbcAssembler a;
  // The values are chosen for the edges of the encoding: a negative int, and a uint above
  // 2147483647, which is lost if it is read as signed and needs five bytes of seven bits each.
  const uint32_t i = a.Int(-5), u = a.UInt(4000000000u), d = a.Double(2.5);
  const uint32_t ns = a.Package("test"), set = a.NsSet({ns, a.Namespace(AbcAssembler::kNs_Private, "p")});
  const uint32_t q = a.QName(ns, "x"), rt = a.RTQName("y"), rtl = a.RTQNameL(), m = a.Multiname("z", set),
                 ml = a.MultinameL(set), vec = a.TypeName(a.QName("__AS3__.vec", "Vector"), a.QName("", "int"));
  // q was made from the namespace index and this one from the package name. Both must end in the
  // same entry, which holds only if strings, namespaces and multinames are all looked up before
  // they are added.
  EXPECT_EQ(a.QName("test", "x"), q);
  EXPECT_EQ(a.Int(-5), i);
  AsmMethod method;
  method.Params = {q};
  method.Optional = {{i, 0x03}};
  a.Function(AsmCode().Op(kReturnVoid), 1, 2, method);
  const std::vector<uint8_t> block = a.Build();
  AbcFile* file = AS3::Test::ParseAbc(block);
  ASSERT_TRUE(file);
  const AbcConstPool& pool = file->ConstPool;
  EXPECT_EQ(pool.Ints[i], -5);
  EXPECT_EQ(pool.UInts[u], 4000000000u);
  EXPECT_EQ(pool.GetDouble(d), 2.5);
  EXPECT_EQ(pool.Multinames[q].Kind, UInt32(kAbcMn_QName));
  EXPECT_EQ(pool.Multinames[q].Namespace, ns);
  EXPECT_EQ(pool.Multinames[rt].Kind, UInt32(kAbcMn_RuntimeNamespace));
  EXPECT_EQ(pool.Multinames[rtl].Kind, UInt32(kAbcMn_RuntimeNamespace | kAbcMn_RuntimeName));
  EXPECT_EQ(pool.Multinames[m].Kind, UInt32(kAbcMn_NamespaceSet));
  EXPECT_EQ(pool.Multinames[m].Namespace, set);
  EXPECT_EQ(pool.Multinames[ml].Kind, UInt32(kAbcMn_NamespaceSet | kAbcMn_RuntimeName));
  // Only the Vector name has a type parameter; kAbcNoIndex marks a name without one.
  EXPECT_NE(pool.Multinames[vec].TypeParameter, kAbcNoIndex);
  ASSERT_EQ(file->Methods.GetSize(), 1u);
  EXPECT_EQ(file->Methods[0]->ParamTypes.GetSize(), 1u);
  EXPECT_EQ(file->Methods[0]->OptionalValues.GetSize(), 1u);
  ASSERT_EQ(file->MethodBodies.GetSize(), 1u);
  EXPECT_EQ(file->MethodBodies[0]->LocalCount, 2u);
  // No script was added above, yet the block has one. Translate depends on this, as it takes the
  // traits of the global of script 0.
  EXPECT_EQ(file->Scripts.GetSize(), 1u);
  file->Release();
}

TEST_F(TranslatorTest, AssembledClassesBindAndTheirMethodsTranslate) {
  AbcAssembler a;
  const uint32_t script = a.Method(AsmMethod());
  const uint32_t iinit = a.Method(AsmMethod());
  const uint32_t cinit = a.Method(AsmMethod());
  AsmMethod typed;
  typed.Params = {a.QName("", "int")};
  typed.ReturnType = a.QName("", "int");
  const uint32_t method = a.Method(typed);
  const uint32_t className = a.QName("test", "Shape");
  AS3::Test::AsmClass c;
  c.Name = className;
  c.Super = a.QName("", "Object");
  c.InstanceInit = iinit;
  c.ClassInit = cinit;
  c.InstanceTraits = {AS3::Test::AsmTrait::Slot(a.QName("test", "size"), a.QName("", "Number")),
                      AS3::Test::AsmTrait::Method(a.QName("test", "grow"), method)};
  a.Class(c);
  a.Script(script);
  const AsmCode ret = AsmCode().Op(kReturnVoid);
  // The bodies are added in the same order as the methods: script, iinit, cinit and then the typed
  // method. The loop at the end can therefore use the indices 0 to 3 as body indices.
  for (uint32_t m : {script, iinit, cinit}) a.Body({m, 1, 1, 0, 1, ret.Bytes(), {}, {}});
  // Register 1 is the int parameter and is returned as the declared int, so two locals and a max
  // stack of 1 are enough.
  a.Body({method, 1, 2, 0, 1, AsmCode().Op(kGetLocal1).Op(kReturnValue).Bytes(), {}, {}});
  LoadedAbcFile* file = Load(a);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->GetClassCount(), 1u);
  EXPECT_EQ(AS3::Test::LibraryVm::Text(file->GetClass(0)->GetName()), "Shape");
  for (uint32_t body = 0; body < 4; ++body) {
    const Outcome o = Translate(file, body);
    EXPECT_TRUE(o.Translated) << "body " << body << ": " << Describe(o);
  }
}

// Translating f's getlex of C runs C's defining script, whose initializer
// calls f while f is still being translated: that call translates f for
// itself and runs whole code, and the outer frame runs f once its own
// translation is done. Block A defines C; its script stores f() in its
// slot "seen". Block B defines f: getlocal0; pushscope; getlex C; pop;
// return 7 (the words before getlex are what a half-translated f had).
TEST_F(TranslatorTest, AMethodCalledWhileItIsTranslatedRunsWholeCode) {
  enum : uint8_t { kCallProperty = 0x46, kGetGlobalScope = 0x64, kSwap = 0x2B, kSetSlot = 0x6D };
  AbcAssembler a;
  const uint32_t f = a.QName("", "f");
  AsmCode aInit;
  aInit.Op(kGetLocal0).Op(kPushScope).Op(kFindPropStrict, f).Op(kCallProperty, f, 0);
  // The result of f is on the stack before the global is pushed, while setslot wants the object
  // below the value, so swap puts them in order. Slot 1 is the number given to "seen" in the
  // script's traits below.
  aInit.Op(kGetGlobalScope).Op(kSwap).Op(kSetSlot, 1).Op(kReturnVoid);
  const uint32_t aScript = a.Method(AsmMethod());
  a.Body({aScript, 3, 1, 0, 2, aInit.Bytes(), {}, {}});
  const uint32_t empty = a.Method(AsmMethod());
  a.Body({empty, 1, 1, 0, 1, AsmCode().Op(kReturnVoid).Bytes(), {}, {}});
  AS3::Test::AsmClass c;
  c.Name = a.QName("", "C");
  c.Super = a.QName("", "Object");
  c.InstanceInit = empty;
  c.ClassInit = empty;
  a.Class(c);
  a.Script(aScript, {AS3::Test::AsmTrait::Slot(a.QName("", "seen"), 0, 1)});
  // Block A is loaded before f exists anywhere. Its script can only succeed if it runs later, when
  // block B is loaded and something asks for C.
  LoadedAbcFile* fileA = Load(a);
  ASSERT_TRUE(fileA);

  AbcAssembler b;
  const uint32_t bInit = b.Function(AsmCode().Op(kReturnVoid));
  // Translating this body reaches getlex C, which runs A's script, which calls this same method.
  // The nested call must return 7 while the outer translation still stands at getlex. Its code has
  // to be built apart from the outer frame's unfinished words.
  const uint32_t fBody =
      b.Function(AsmCode().Op(kGetLocal0).Op(kPushScope).Op(kGetLex, b.QName("", "C")).Op(kPop).Op(kPushByte).U8(7).Op(kReturnValue), 2, 1);
  b.Script(bInit, {AS3::Test::AsmTrait::Method(b.QName("", "f"), fBody)});
  LoadedAbcFile* fileB = Load(b);
  ASSERT_TRUE(fileB);

  AS3::Test::Error error;
  // One call produces both results that are checked: the 7 returned by the outer frame, and the 7
  // that A's script stored from the nested call on the way.
  const CountedValue result = AS3::Test::RunWithScriptGlobal(vm, fileB, fBody, &error);
  EXPECT_EQ(error, AS3::Test::kNoError);
  EXPECT_EQ(vm.ToText(result), "7");
  CountedValue seen;
  CountedValue globalA;
  // Reads "seen" from A's global by name, after the run. It would not hold 7 if the nested call
  // had failed or run only the words before getlex.
  globalA.AssignObject(fileA->GetScriptGlobal(0));
  EXPECT_TRUE(vm->GetPropertyOfValue(globalA, vm.Public("seen"), &seen));
  EXPECT_EQ(vm.ToText(seen), "7") << "the nested call ran f's whole code";
  const LoadedAbcFile::CodeWords* code = fileB->PeekMethodCode(fBody);
  ASSERT_TRUE(code);
  // The code that stays with the file must be complete. A half-translated body would end before
  // getlex and not in returnvalue.
  EXPECT_EQ(OpNames(DumpCode(*code)).back(), "returnvalue");
  // Later calls run the code that was kept.
  EXPECT_EQ(vm.ToText(AS3::Test::RunWithScriptGlobal(vm, fileB, fBody, &error)), "7");
  EXPECT_EQ(error, AS3::Test::kNoError);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
