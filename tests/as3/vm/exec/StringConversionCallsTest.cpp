// The recognition of methods that only convert their first argument to
// String: a table of assembled method bodies, each a conversion or a
// near miss (a branch the argument's kind decides otherwise, a write to
// the argument's register, a side effect, a return type that converts
// again, a typed parameter, an activation or argument count that does
// not fit), and the answer kept in the plan.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "as3/vm/GlobalObject.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/exec/StringConversionCalls.h"
#include "tests/as3/lib/LibraryVm.h"
#include "tests/as3/vm/AbcAssembler.h"
#include "tests/as3/vm/exec/AssembledBlocks.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::AbcAssembler;
using Test::AsmCode;
using Test::AsmMethod;
using Test::AsmTrait;

// Assembles small method bodies from raw AVM2 opcodes, loads each into a VM of its own and asks
// IsStringConversionMethod whether a call could be replaced by a plain conversion of its argument.
// A Shape carries the body writer, the signature and the expected answer; the two helpers above
// the tests write the code that several shapes share. The second test takes the other half of the
// decision, asking IsStringConvertedArgument which values qualify. The opcodes are bytes as they
// stand in a method body, so a wrong value here changes the method under test.
enum : uint8_t {
  kReturnVoid = 0x47, kReturnValue = 0x48, kFindPropStrict = 0x5D, kCallProperty = 0x46, kConstructProp = 0x4A,
  kGetLocal1 = 0xD1, kSetLocal1 = 0xD5, kSetLocal2 = 0xD6, kGetLocal2 = 0xD2, kPushString = 0x2C, kIfNe = 0x14,
  kIfEq = 0x13, kTypeOf = 0x95, kCoerceS = 0x85, kPushNull = 0x20, kPop = 0x29, kGetGlobalScope = 0x64,
  kPushByte = 0x24, kSetProperty = 0x61, kNewActivation = 0x57, kPushScope = 0x30, kGetLocal0 = 0xD0,
};

// The table rows fill this by position, so reordering or inserting a field shifts the meaning of
// each row that goes past Converts.
struct Shape {
  const char* Name;
  // Writes the body; the assembler gives the names.
  std::function<void(AbcAssembler&, AsmCode&)> Code;
  bool Converts;
  // Arguments passed at the call, apart from Params, the number declared: one argument to two
  // parameters is a row of its own and must be refused.
  uint32_t Argc = 1;
  // The method's signature: the first parameter untyped unless typed,
  // the return type untyped unless given.
  const char* ParamType = nullptr;
  const char* ReturnType = nullptr;
  // Method flags of the ABC format: 0x01 asks for an arguments object, 0x02 for an activation.
  uint8_t Flags = 0;
  uint32_t Params = 1;
};

// String(argument) at the end of each body.
void ReturnConversion(AbcAssembler& a, AsmCode& c) {
  const uint32_t string = a.QName("", "String");
  c.Op(kFindPropStrict, string).Op(kGetLocal1).Op(kConstructProp, string, 1).Op(kReturnValue);
}

// getQualifiedClassName(argument) compared with text by op; the branch
// skips a return of "other".
void BranchOnClassName(AbcAssembler& a, AsmCode& c, const char* text, uint8_t op) {
  const uint32_t name = a.QName("flash.utils", "getQualifiedClassName");
  // The name goes to register 2, so register 1 still holds the argument when ReturnConversion
  // reads it.
  c.Op(kFindPropStrict, name).Op(kGetLocal1).Op(kCallProperty, name, 1).Op(kCoerceS).Op(kSetLocal2);
  c.Op(kGetLocal2).Op(kPushString, a.String(text));
  const size_t skip = c.BranchForward(op);
  c.Op(kPushString, a.String("other")).Op(kReturnValue);
  // The branch lands at the end of what is written so far, so the caller must append the code that
  // runs when it is taken.
  c.Land(skip);
}

TEST(StringConversionCalls, MethodsAreRecognisedOnlyWhenThePrimitivePathIsAConversion) {
  const Shape shapes[] = {
      {"String(v)", ReturnConversion, true},
      {"the class name compared with Array",
       [](AbcAssembler& a, AsmCode& c) {
         // No primitive has the class name Array, so for a primitive ifne is always taken and the
         // return of "other" is never reached.
         BranchOnClassName(a, c, "Array", kIfNe);
         ReturnConversion(a, c);
       },
       true},
      {"the class name compared with int",
       [](AbcAssembler& a, AsmCode& c) {
         // An int argument makes the names equal, ifne falls through and "other" is returned, so
         // this body is no conversion for ints.
         BranchOnClassName(a, c, "int", kIfNe);
         ReturnConversion(a, c);
       },
       false},
      {"the class name equal to Object goes on",
       [](AbcAssembler& a, AsmCode& c) {
         // With ifeq the sense turns round: a primitive's name differs from Object, the branch is
         // not taken and "other" is returned.
         BranchOnClassName(a, c, "Object", kIfEq);
         ReturnConversion(a, c);
       },
       false},
      {"typeof compared with function",
       [](AbcAssembler& a, AsmCode& c) {
         c.Op(kGetLocal1).Op(kTypeOf).Op(kPushString, a.String("function"));
         const size_t skip = c.BranchForward(kIfNe);
         c.Op(kPushString, a.String("f")).Op(kReturnValue);
         c.Land(skip);
         ReturnConversion(a, c);
       },
       true},
      {"typeof compared with number",
       [](AbcAssembler& a, AsmCode& c) {
         // typeof gives "number" for int, uint and Number alike, so these arguments return "n"
         // instead of their text.
         c.Op(kGetLocal1).Op(kTypeOf).Op(kPushString, a.String("number"));
         const size_t skip = c.BranchForward(kIfNe);
         c.Op(kPushString, a.String("n")).Op(kReturnValue);
         c.Land(skip);
         ReturnConversion(a, c);
       },
       false},
      {"the argument's register written",
       [](AbcAssembler& a, AsmCode& c) {
         // String would then convert null whatever was passed.
         c.Op(kPushNull).Op(kSetLocal1);
         ReturnConversion(a, c);
       },
       false},
      {"a property written first",
       [](AbcAssembler& a, AsmCode& c) {
         // Skipping the call would lose the write to seen, although the returned text would be the
         // same.
         c.Op(kGetGlobalScope).Op(kPushByte).U8(1).Op(kSetProperty, a.QName("", "seen"));
         ReturnConversion(a, c);
       },
       false},
      {"a constant returned", [](AbcAssembler& a, AsmCode& c) { c.Op(kPushString, a.String("x")).Op(kReturnValue); },
       false},
      {"nothing returned", [](AbcAssembler&, AsmCode& c) { c.Op(kReturnVoid); }, false},
      {"an activation made and pushed",
       [](AbcAssembler& a, AsmCode& c) {
         c.Op(kGetLocal0).Op(kPushScope).Op(kNewActivation).Op(kPushScope);
         ReturnConversion(a, c);
       },
       true, 1, nullptr, nullptr, 0x02},
      {"an activation without its flag",
       [](AbcAssembler& a, AsmCode& c) {
         c.Op(kNewActivation).Op(kPop);
         ReturnConversion(a, c);
       },
       false},
      {"a return type of String", ReturnConversion, true, 1, nullptr, "String"},
      {"a return type of int", ReturnConversion, false, 1, nullptr, "int"},
      {"a first parameter of type int", ReturnConversion, false, 1, "int"},
      {"an arguments object", ReturnConversion, false, 1, nullptr, nullptr, 0x01},
      {"two arguments", ReturnConversion, false, 2, nullptr, nullptr, 0, 2},
      {"a second parameter without default", ReturnConversion, false, 1, nullptr, nullptr, 0, 2},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.Name);
    // A fresh VM for each shape keeps loaded definitions from reaching the next one, as each block
    // defines the same name, convert.
    AS3::Test::LibraryVm vm;
    AbcAssembler a;
    AsmMethod m;
    // Type name 0 is the untyped "*"; a shape with a ParamType needs at least one parameter, since
    // entry 0 is replaced below.
    for (uint32_t i = 0; i < shape.Params; ++i) m.Params.push_back(0);
    if (shape.ParamType) m.Params[0] = a.QName("", shape.ParamType);
    if (shape.ReturnType) m.ReturnType = a.QName("", shape.ReturnType);
    m.Flags = shape.Flags;
    AsmCode code;
    shape.Code(a, code);
    const uint32_t init = a.Function(AsmCode().Op(kReturnVoid));
    // The number returned serves both as the method of the trait and as the index of the frame
    // plan asked for below.
    const uint32_t body = a.Function(code, 6, 4, m);
    a.Script(init, {AsmTrait::Method(a.QName("", "convert"), body)});
    // Declared after vm, so it is destroyed before it.
    AS3::Test::AssembledBlocks blocks;
    LoadedAbcFile* file = blocks.Load(vm, a);
    ASSERT_NE(file, nullptr);
    const AbcFramePlan* plan = file->GetFramePlan(body);
    ASSERT_NE(plan, nullptr);
    // Loading must leave the question open; otherwise the check of the kept answer would not show
    // that the call below stored it.
    EXPECT_EQ(plan->StringConversion, AbcFramePlan::kConversionUnknown);
    EXPECT_EQ(IsStringConversionMethod(vm.Get(), plan, shape.Argc), shape.Converts);
    // The kept answer is checked for calls with one argument only; for the row with two, just the
    // returned value is tested.
    if (shape.Argc == 1) {
      EXPECT_EQ(plan->StringConversion, shape.Converts ? AbcFramePlan::kConversionYes : AbcFramePlan::kConversionNo)
          << "the answer is kept";
    }
    EXPECT_FALSE(vm->IsExceptionPending());
  }
}

// Covers both signs, a uint above the int range (4000000000 > 2147483647) and the empty String,
// which counts as a text like any other. Null and undefined are refused along with objects.
TEST(StringConversionCalls, OnlyPrimitivesAndTextsAreConvertedWithoutTheCall) {
  AS3::Test::LibraryVm vm;
  // One value serves all cases, each Make replacing what the case before left in it.
  CountedValue v;
  const struct {
    const char* Name;
    std::function<void(Value*)> Make;
    bool Converted;
  } cases[] = {
      {"int", [](Value* x) { x->SetInt(-5); }, true},
      {"uint", [](Value* x) { x->SetUInt(4000000000u); }, true},
      {"Number", [](Value* x) { x->SetNumber(0.5); }, true},
      {"Boolean", [](Value* x) { x->SetBool(false); }, true},
      {"String", [&](Value* x) { x->AssignString(vm.Str("abc")); }, true},
      {"empty String", [&](Value* x) { x->AssignString(vm.Str("")); }, true},
      {"null", [](Value* x) { x->SetNull(); }, false},
      {"undefined", [](Value* x) { x->SetUndefined(); }, false},
      {"an object", [&](Value* x) { x->AssignObject(vm->GetGlobalObject()); }, false},
  };
  for (const auto& c : cases) {
    c.Make(&v);
    EXPECT_EQ(IsStringConvertedArgument(v), c.Converted) << c.Name;
  }
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
