// Class members reached from assembled byte code: constants stored by
// their declarations (initproperty) and refused to setproperty, also in
// the initialiser that defines them, a namespace set finding the member of
// the most derived class, super access coercing its receiver to the declaring
// class, and finddef and getouterscope. One block defines a global const,
// Base and Child (Child extends Base) with members in private, internal
// and public namespaces; probe methods run with the script's global object
// as this and outer scope.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as3/vm/ScriptObject.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/abc/ScriptClasses.h"
#include "as3/vm/exec/InterpreterFrame.h"
#include "tests/as3/lib/LibraryTestSupport.h"
#include "tests/as3/vm/AbcAssembler.h"
#include "tests/as3/vm/exec/AssembledBlocks.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::AbcAssembler;
using Test::AsmClass;
using Test::AsmCode;
using Test::AsmMethod;
using Test::AsmTrait;
using Test::Error;
using Test::kNoError;

enum : uint8_t {
  kGetSuper = 0x04, kSetSuper = 0x05, kPopScope = 0x1D, kPushNull = 0x20, kPushUndefined = 0x21,
  kPushByte = 0x24, kPushString = 0x2C, kPushScope = 0x30, kConstruct = 0x42, kCallSuper = 0x45,
  kCallProperty = 0x46, kReturnVoid = 0x47, kReturnValue = 0x48, kConstructSuper = 0x49, kNewObject = 0x55,
  kNewClass = 0x58, kFindDef = 0x5F, kGetLex = 0x60, kSetProperty = 0x61, kGetProperty = 0x66,
  kGetOuterScope = 0x67, kInitProperty = 0x68, kGetLocal0 = 0xD0,
};
constexpr uint8_t kOverride = 0x20;     // trait attribute in the kind byte
constexpr uint8_t kUtf8 = 0x01;         // constant kind of a String default

const Error kReadOnly("ReferenceError", 1074);

class ClassMemberCodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AbcAssembler a;
    mA = &a;
    const uint32_t object = a.QName("", "Object"), base = a.QName("", "Base"), child = a.QName("", "Child");
    const uint32_t intType = a.QName("", "int"), stringType = a.QName("", "String");
    const uint32_t pub = a.Package(""), internal = a.Namespace(AbcAssembler::kNs_PackageInternal, "");
    const uint32_t basePrivate = a.Namespace(AbcAssembler::kNs_Private, "Base");
    const uint32_t global = a.QName("", "G"), k = a.QName("", "k"), s = a.QName("", "s"), g = a.QName(pub, "g");
    const uint32_t fPrivate = a.QName(basePrivate, "f"), fPublic = a.QName(pub, "f");
    const uint32_t gInternal = a.QName(internal, "g"), read = a.QName("", "read"), writeK = a.QName("", "writeK");
    // Base's view of f and g, as a compiler gives it inside Base.
    const uint32_t fInBase = a.Multiname("f", a.NsSet({basePrivate, pub}));
    const uint32_t fLateInBase = a.MultinameL(a.NsSet({basePrivate, pub}));
    const uint32_t gInternalFirst = a.Multiname("g", a.NsSet({internal, pub}));

    // Script initializer: G = 3 by its declaration, then Base and Child.
    Method(AsmCode()
               .Op(kGetLocal0).Op(kPushScope)
               .Op(kGetLocal0).Op(kPushByte).U8(3).Op(kInitProperty, global)
               .Op(kGetLocal0).Op(kGetLex, object).Op(kPushScope).Op(kGetLex, object).Op(kNewClass, 0)
               .Op(kPopScope).Op(kInitProperty, base)
               .Op(kGetLocal0).Op(kGetLex, object).Op(kPushScope).Op(kGetLex, base).Op(kPushScope)
               .Op(kGetLex, base).Op(kNewClass, 1).Op(kPopScope).Op(kPopScope).Op(kInitProperty, child)
               .Op(kReturnVoid),
           3);
    const uint32_t empty = Method(AsmCode().Op(kReturnVoid), 1);
    auto text = [&a](const char* s) { return AsmCode().Op(kPushString, a.String(s)).Op(kReturnValue); };

    // class Base { private var f = "base"; public get g; internal set g;
    //   const k:int (declared 7 by the constructor); static const s:int
    //   (8); read(): this[f], by a late and a constant name; writeK():
    //   k = 5 }
    AsmClass baseClass;
    baseClass.Name = base;
    baseClass.Super = object;
    baseClass.InstanceInit = Method(AsmCode()
                                        .Op(kGetLocal0).Op(kConstructSuper, 0)
                                        .Op(kGetLocal0).Op(kPushByte).U8(7).Op(kInitProperty, k)
                                        .Op(kReturnVoid),
                                    2);
    baseClass.ClassInit = Method(AsmCode().Op(kGetLocal0).Op(kPushByte).U8(8).Op(kInitProperty, s).Op(kReturnVoid), 2);
    baseClass.InstanceTraits = {
        {fPrivate, AsmTrait::kSlot, 0, stringType, a.String("base"), kUtf8},
        {k, AsmTrait::kConst, 0, intType},
        AsmTrait::Method(g, Method(text("base get"), 1), AsmTrait::kGetter),
        AsmTrait::Method(gInternal, Method(AsmCode().Op(kReturnVoid), 1, 2, {0}), AsmTrait::kSetter),
        AsmTrait::Method(read, Method(AsmCode()
                                          .Op(kGetLocal0).Op(kPushString, a.String("f")).Op(kGetProperty, fLateInBase)
                                          .Op(kGetLocal0).Op(kGetProperty, fInBase)
                                          .Op(0xA0)  // add
                                          .Op(kReturnValue),
                                      3)),
        AsmTrait::Method(writeK, Method(AsmCode().Op(kGetLocal0).Op(kPushByte).U8(5).Op(kSetProperty, k)
                                            .Op(kReturnVoid), 2)),
    };
    baseClass.ClassTraits = {{s, AsmTrait::kConst, 0, intType}};
    a.Class(baseClass);

    // class Child extends Base { public var f = "child"; override get g;
    //   and the super probes }
    AsmClass childClass;
    childClass.Name = child;
    childClass.Super = base;
    childClass.InstanceInit = Method(AsmCode().Op(kGetLocal0).Op(kConstructSuper, 0).Op(kReturnVoid), 1);
    childClass.ClassInit = empty;
    childClass.InstanceTraits = {
        {fPublic, AsmTrait::kSlot, 0, stringType, a.String("child"), kUtf8},
        AsmTrait::Method(g, Method(text("child get"), 1), uint8_t(AsmTrait::kGetter | kOverride)),
    };
    struct SuperCase {
      const char* What;
      AsmCode Code;
      const char* Result;
      Error Raised;
    };
    const SuperCase supers[] = {
        {"getsuper on this", AsmCode().Op(kGetLocal0).Op(kGetSuper, g), "base get", kNoError},
        {"callsuper on this", AsmCode().Op(kGetLocal0).Op(kCallSuper, read, 0), "childchild", kNoError},
        {"getsuper on a plain object", AsmCode().Op(kNewObject, 0).Op(kGetSuper, g), "", Error("TypeError", 1034)},
        {"setsuper on an int", AsmCode().Op(kPushByte).U8(0).Op(kPushByte).U8(1).Op(kSetSuper, gInternal)
                                   .Op(kPushUndefined),
         "", Error("TypeError", 1034)},
        {"callsuper of a missing member on an int", AsmCode().Op(kPushByte).U8(0).Op(kCallSuper, a.QName("", "no"), 0),
         "", Error("TypeError", 1034)},
        {"callsuper on undefined", AsmCode().Op(kPushUndefined).Op(kCallSuper, read, 0), "", Error("TypeError", 1009)},
        {"getsuper on null", AsmCode().Op(kPushNull).Op(kGetSuper, g), "", Error("TypeError", 1009)},
    };
    for (const SuperCase& c : supers) {
      AsmCode code = c.Code;
      const uint32_t name = a.QName("", "super" + std::to_string(mProbes.size()));
      childClass.InstanceTraits.push_back(AsmTrait::Method(name, Method(code.Op(kReturnValue), 3)));
      AddProbe(c.What, AsmCode().Op(kGetLex, child).Op(kConstruct, 0).Op(kCallProperty, name, 0), c.Result, c.Raised);
    }
    a.Class(childClass);

    // Constants: stored by their declarations; a later setproperty, even
    // in the initializer that declared them, raises 1074.
    AddProbe("global const declared by the script initializer", AsmCode().Op(kGetLex, global), "3", kNoError);
    AddProbe("static const declared by the class initializer", AsmCode().Op(kGetLex, base).Op(kGetProperty, s), "8",
             kNoError);
    AddProbe("instance const declared by the instance initializer",
             AsmCode().Op(kGetLex, base).Op(kConstruct, 0).Op(kGetProperty, k), "7", kNoError);
    AddProbe("instance const stored by setproperty in another method",
             AsmCode().Op(kGetLex, base).Op(kConstruct, 0).Op(kCallProperty, writeK, 0), "", kReadOnly);
    AddProbe("global const stored by setproperty",
             AsmCode().Op(kGetLocal0).Op(kPushByte).U8(1).Op(kSetProperty, global).Op(kPushUndefined), "", kReadOnly);

    // The namespace set of Base's code finds Child's public f on a Child,
    // Base's private f on a Base.
    AddProbe("f of a Child read in Base", AsmCode().Op(kGetLex, child).Op(kConstruct, 0).Op(kCallProperty, read, 0),
             "childchild", kNoError);
    AddProbe("f of a Base read in Base", AsmCode().Op(kGetLex, base).Op(kConstruct, 0).Op(kCallProperty, read, 0),
             "basebase", kNoError);
    // Child's override of the public getter outranks Base's internal setter
    // even with the internal namespace first; on a Base the set's order
    // finds the setter.
    AddProbe("g of a Child stored, internal namespace first",
             AsmCode().Op(kGetLex, child).Op(kConstruct, 0).Op(kPushByte).U8(1).Op(kSetProperty, gInternalFirst)
                 .Op(kPushString, a.String("stored")),
             "", kReadOnly);
    AddProbe("g of a Base stored, internal namespace first",
             AsmCode().Op(kGetLex, base).Op(kConstruct, 0).Op(kPushByte).U8(1).Op(kSetProperty, gInternalFirst)
                 .Op(kPushString, a.String("stored")),
             "stored", kNoError);

    // finddef and getouterscope.
    AddProbe("finddef of a script definition", AsmCode().Op(kFindDef, global).Op(kGetProperty, global), "3", kNoError);
    AddProbe("finddef of a class", AsmCode().Op(kFindDef, child).Op(kGetProperty, child).Op(kConstruct, 0)
                                       .Op(kGetProperty, fPublic),
             "child", kNoError);
    AddProbe("finddef of a name nothing defines", AsmCode().Op(kFindDef, a.QName("", "nowhere")), "",
             Error("ReferenceError", 1065));
    AddProbe("getouterscope of the global entry", AsmCode().Op(kGetOuterScope, 0).Op(kGetProperty, global), "3",
             kNoError);
    AddProbe("getouterscope past the outer scope", AsmCode().Op(kGetOuterScope, 1), "",
             Error("ReferenceError", 2006));

    a.Script(0, {{global, AsmTrait::kConst, 0, intType}});
    mA = nullptr;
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

  // A method and its body (the same index); params of the any type.
  uint32_t Method(const AsmCode& code, uint32_t maxStack, uint32_t localCount = 1,
                  const std::vector<uint32_t>& params = {}) {
    AsmMethod m;
    m.Params = params;
    const uint32_t index = mA->Method(m);
    mA->Body({index, maxStack, localCount, 0, 4, code.Bytes(), {}, {}});
    return index;
  }
  void AddProbe(const char* what, AsmCode code, const char* result, const Error& raised) {
    code.Op(kReturnValue);
    mProbes.push_back({what, Method(code, 4), result, raised});
  }

  CountedValue Run(uint32_t body, Error* error) { return AS3::Test::RunWithScriptGlobal(vm, mFile, body, error); }

  struct Probe {
    std::string What;
    uint32_t Body;
    const char* Result;
    Error Raised;
  };

  AS3::Test::LibraryTestVm vm;
  AS3::Test::AssembledBlocks mAssembled;
  AbcAssembler* mA = nullptr;
  LoadedAbcFile* mFile = nullptr;
  std::vector<Probe> mProbes;
};

TEST_F(ClassMemberCodeTest, ProbesGiveTheResultsTheLanguageDefines) {
  for (const Probe& p : mProbes) {
    Error error;
    const CountedValue result = Run(p.Body, &error);
    EXPECT_EQ(error, p.Raised) << p.What;
    if (p.Raised == kNoError) {
      EXPECT_EQ(vm.ToText(result), p.Result) << p.What;
    }
  }
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
