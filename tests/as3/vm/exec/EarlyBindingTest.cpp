// The early binding: property, call and construct instructions bound to
// fixed slots, method-table entries and accessors; names resolved on the
// scope chain at translation time; conversions dropped; local increments
// and additions typed. A block with one class (Point) and one script is
// translated method by method; the words written show what was bound and
// the instruction after a binding shows the type it pushed.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/abc/ScriptClasses.h"
#include "as3/vm/exec/Instructions.h"
#include "tests/as3/lib/LibraryVm.h"
#include "tests/as3/vm/AbcAssembler.h"
#include "tests/as3/vm/ParsedAbc.h"
#include "tests/as3/vm/exec/CodeDump.h"
#include "tests/as3/vm/exec/TranslateBody.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::AbcAssembler;
using Test::AsmClass;
using Test::AsmCode;
using Test::AsmMethod;
using Test::AsmTrait;
using Test::DumpCode;
using Test::HasOp;
using Test::TranslateBody;

enum : uint8_t {
  kLabel = 0x09, kJump = 0x10, kIfTrue = 0x11, kPushWith = 0x1C, kPopScope = 0x1D, kPushNull = 0x20, kPushUndefined = 0x21,
  kPushByte = 0x24, kPushTrue = 0x26, kPop = 0x29, kPushString = 0x2C, kPushScope = 0x30,
  kConstructSuper = 0x49, kCallProperty = 0x46, kCallPropVoid = 0x4F, kReturnVoid = 0x47, kConstructProp = 0x4A,
  kFindPropStrict = 0x5D, kGetLex = 0x60, kSetProperty = 0x61, kGetLocal = 0x62, kSetLocal = 0x63,
  kGetGlobalScope = 0x64, kGetProperty = 0x66, kGetSlot = 0x6C, kSetSlot = 0x6D, kSwap = 0x2B, kConvertS = 0x70, kConvertI = 0x73, kConvertU = 0x74, kConvertD = 0x75, kCoerce = 0x80,
  kCoerceA = 0x82, kCoerceS = 0x85, kAsTypeLate = 0x87, kIncrement = 0x91, kDecrement = 0x93, kAdd = 0xA0,
  kIncrementI = 0xC0, kDecrementI = 0xC1, kGetLocal0 = 0xD0, kGetLocal1 = 0xD1, kGetLocal2 = 0xD2,
  kGetLocal3 = 0xD3, kSetLocal1 = 0xD5, kSetLocal2 = 0xD6, kSetLocal3 = 0xD7,
};

std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += "\n  " + l;
  return s;
}

class EarlyBindingTest : public ::testing::Test {
 protected:
  // Parameter types of the methods under test, by register.
  enum Param { kPoint, kInt, kNumber, kUInt, kString, kAny };

  void TearDown() override {
    for (LoadedAbcFile* f : mLoaded) f->Release();
    for (AbcFile* a : mParsed) a->Release();
  }

  // The block: class Point { var x:int; function norm():Number; get len():int;
  // set len(int); set sink(int) } and a script with var count:int and the
  // class. Answers the body index of code, a method taking params.
  uint32_t Declare(AbcAssembler* a, const AsmCode& code, const std::vector<Param>& params) {
    const uint32_t intName = a->QName("", "int");
    a->Function(AsmCode().Op(kReturnVoid));  // method 0: the script
    const uint32_t init = a->Method(AsmMethod());
    a->Body({init, 1, 1, 0, 1, AsmCode().Op(kGetLocal0).Op(kConstructSuper, 0).Op(kReturnVoid).Bytes(), {}, {}});
    const uint32_t classInit = a->Method(AsmMethod());
    AsmMethod norm, getter, setter;
    norm.ReturnType = a->QName("", "Number");
    getter.ReturnType = intName;
    setter.Params = {intName};
    const uint32_t normMethod = a->Method(norm), getMethod = a->Method(getter), setMethod = a->Method(setter);
    const uint32_t sinkMethod = a->Method(setter);
    AsmClass point;
    point.Name = a->QName("", ClassName());
    point.Super = a->QName("", "Object");
    point.InstanceInit = init;
    point.ClassInit = classInit;
    point.InstanceTraits = {AsmTrait::Slot(a->QName("", "x"), intName, 1),
                            AsmTrait::Method(a->QName("", "norm"), normMethod),
                            AsmTrait::Method(a->QName("", "len"), getMethod, AsmTrait::kGetter),
                            AsmTrait::Method(a->QName("", "len"), setMethod, AsmTrait::kSetter),
                            AsmTrait::Method(a->QName("", "sink"), sinkMethod, AsmTrait::kSetter)};
    a->Class(point);
    a->Script(0, {AsmTrait::Slot(a->QName("", "count"), intName, 1)});
    AsmMethod m;
    const std::string typeNames[] = {ClassName(), "int", "Number", "uint", "String"};
    for (Param p : params) m.Params.push_back(p == kAny ? 0 : a->QName("", typeNames[p]));
    return a->Function(code, 6, uint32_t(params.size() + 1), m);
  }

  // Loads the block and readies its script, as the first run of code
  // that names its class would.
  LoadedAbcFile* Load(const AbcAssembler& a) {
    mBlocks.push_back(a.Build());
    AbcFile* abc = AS3::Test::ParseAbc(mBlocks.back());
    if (!abc) return nullptr;
    mParsed.push_back(abc);
    LoadedAbcFile* file = vm->LoadAbcFile(abc, vm->GetDefaultDomain(), false);
    EXPECT_TRUE(file) << vm.TakeError().first;
    if (!file) return nullptr;
    mLoaded.push_back(file);
    ++mRound;
    ScriptGlobalObject* global = static_cast<ScriptGlobalObject*>(file->GetScriptGlobal(0));
    const UInt32 frames = vm->GetFrameCount();
    EXPECT_TRUE(global->InitScript());
    while (vm->GetFrameCount() > frames) vm->PopTopFrame();
    return file;
  }

  // The translated code of body, or the error as one line.
  std::vector<std::string> Translate(LoadedAbcFile* file, uint32_t body) {
    if (!file) return {"<no file>"};
    LoadedAbcFile::CodeWords* code =
        TranslateBody(vm.Get(), file, body, file->GetScriptGlobal(0)->GetTraits(), &mOuterScope);
    if (vm->IsExceptionPending()) {
      const std::pair<std::string, SInt32> e = vm.TakeError();
      return {"<" + e.first + " " + std::to_string(e.second) + ">"};
    }
    return code ? DumpCode(*code) : std::vector<std::string>{"<no code>"};
  }

  // The op names of a translation that ends in pop and returnvoid,
  // without those two.
  static std::vector<std::string> OpsBeforePop(const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    for (size_t i = 0; i + 2 < lines.size(); ++i) names.push_back(lines[i].substr(0, lines[i].find(' ')));
    return names;
  }

  std::vector<std::string> Run(const AsmCode& code, const std::vector<Param>& params) {
    AbcAssembler a;
    const uint32_t body = Declare(&a, code, params);
    mFile = Load(a);
    return Translate(mFile, body);
  }

  // Slot index and method-table index of a public name of the traits.
  struct Member {
    SInt32 Slot = -1;
    UInt32 Entry = 0;
  };
  Member Find(TypeTraits* traits, const char* name) {
    Member m;
    if (!traits) return m;
    if (SlotEntry* slot = traits->FindSlot(vm.Public(name), &m.Slot, nullptr)) m.Entry = slot->GetOffset();
    return m;
  }
  // The class of the next block: each block of one VM defines its own.
  std::string ClassName() const { return "Point" + std::to_string(mRound); }
  std::string LoadedClassName() const { return "Point" + std::to_string(mRound - 1); }
  TypeTraits* PointTraits() const { return mFile ? mFile->GetClass(0)->GetInstanceTraits() : nullptr; }
  TypeTraits* ScriptTraits() const { return mFile ? mFile->GetScriptGlobal(0)->GetTraits() : nullptr; }
  static std::string Line(const char* op, SInt64 a) { return std::string(op) + " " + std::to_string(a); }
  static std::string Line(const char* op, SInt64 a, SInt64 b) { return Line(op, a) + " " + std::to_string(b); }
  // The field form of a data slot of the traits: slot index + 1, the
  // slot's offset and binding, and the file's constant that holds the
  // traits.
  std::string FieldLine(const char* op, TypeTraits* traits, const char* name) {
    const Member m = Find(traits, name);
    const SlotEntry* slot = m.Slot >= 0 ? traits->GetSlot(UInt32(m.Slot)) : nullptr;
    if (!slot) return "<no slot>";
    for (UInt32 i = 0; i < mFile->GetCodeConstantCount(); ++i) {
      if (mFile->GetOwnCodeConstantObject(i) == static_cast<GcObject*>(traits))
        return Line(op, m.Slot + 1, MakeFieldWord(slot->GetOffset(), slot->GetBinding())) + " " + std::to_string(i);
    }
    return "<no constant>";
  }

  AS3::Test::LibraryVm vm;
  ValueArray mOuterScope;
  LoadedAbcFile* mFile = nullptr;
  int mRound = 0;
  std::list<std::vector<uint8_t>> mBlocks;
  std::vector<AbcFile*> mParsed;
  std::vector<LoadedAbcFile*> mLoaded;
};

TEST_F(EarlyBindingTest, GetPropertyOfATypedReceiverIsBoundByTheMemberKind) {
  struct Case {
    const char* name;
    const char* form;     // getproperty_field, getproperty_slot, callmethod or getproperty
    const char* popForm;  // pop_plain shows a value type was pushed
  };
  const Case cases[] = {
      {"x", "getproperty_field", "pop_plain"},  // an int field
      {"len", "callmethod", "pop_plain"},       // the getter, returning int
      {"norm", "getproperty_slot", "pop"},      // a method: its closure
      {"sink", "getproperty", "pop"},           // write-only: the run-time path raises
      {"missing", "getproperty", "pop"},
  };
  for (const Case& c : cases) {
    AbcAssembler a;
    const uint32_t name = a.QName("", c.name);
    const uint32_t body = Declare(&a, AsmCode().Op(kGetLocal1).Op(kGetProperty, name).Op(kPop).Op(kReturnVoid), {kPoint});
    mFile = Load(a);
    const std::vector<std::string> lines = Translate(mFile, body);
    ASSERT_EQ(lines.size(), 4u) << c.name << Join(lines);
    const Member m = Find(PointTraits(), c.name);
    std::string expected;
    if (std::string(c.form) == "getproperty_field")
      expected = FieldLine(c.form, PointTraits(), c.name);
    else if (std::string(c.form) == "getproperty_slot")
      expected = Line(c.form, m.Slot + 1);
    else if (std::string(c.form) == "callmethod")
      expected = Line(c.form, m.Entry, 0);
    else
      expected = Line(c.form, name);
    EXPECT_EQ(lines[1], expected) << c.name << Join(lines);
    EXPECT_EQ(lines[2], c.popForm) << c.name << Join(lines);
  }
}

TEST_F(EarlyBindingTest, SetPropertyOfASetterCallsThePairsSecondEntry) {
  struct Case {
    const char* name;
    const char* form;
  };
  const Case cases[] = {
      {"x", "setproperty_field"}, {"len", "callmethod"}, {"sink", "callmethod"}, {"norm", "setproperty"},
      {"missing", "setproperty"},
  };
  for (const Case& c : cases) {
    AbcAssembler a;
    const uint32_t name = a.QName("", c.name);
    const uint32_t body =
        Declare(&a, AsmCode().Op(kGetLocal1).Op(kGetLocal2).Op(kSetProperty, name).Op(kReturnVoid), {kPoint, kInt});
    mFile = Load(a);
    const std::vector<std::string> lines = Translate(mFile, body);
    ASSERT_GE(lines.size(), 4u) << c.name << Join(lines);
    const Member m = Find(PointTraits(), c.name);
    const std::string form = c.form;
    if (form == "setproperty_field") {
      EXPECT_EQ(lines[2], FieldLine(c.form, PointTraits(), c.name)) << c.name << Join(lines);
    } else if (form == "callmethod") {
      EXPECT_EQ(lines[2], Line(c.form, m.Entry + 1, 1)) << c.name << Join(lines);
      EXPECT_EQ(lines[3], "pop") << c.name << Join(lines);
    } else {
      EXPECT_EQ(lines[2], Line(c.form, name)) << c.name << Join(lines);
    }
  }
}

TEST_F(EarlyBindingTest, CallsOfMethodsAndGettersUseTheMethodTable) {
  struct Case {
    const char* name;
    uint8_t op;
    std::vector<std::string> after;  // what follows getlocal1
  };
  const Case cases[] = {
      // norm():Number: its result type is known.
      {"norm", kCallProperty, {"callmethod", "pop_plain"}},
      {"norm", kCallPropVoid, {"callmethod", "pop"}},
      // The getter's value is called: nothing is known of that result.
      {"len", kCallProperty, {"callgetter", "pop"}},
      {"missing", kCallProperty, {"callproperty", "pop"}},
      {"missing", kCallPropVoid, {"callpropvoid"}},
  };
  for (const Case& c : cases) {
    AbcAssembler a;
    const uint32_t name = a.QName("", c.name);
    AsmCode code;
    code.Op(kGetLocal1).Op(c.op, name, 0);
    if (c.op == kCallProperty) code.Op(kPop);
    const uint32_t body = Declare(&a, code.Op(kReturnVoid), {kPoint});
    mFile = Load(a);
    const std::vector<std::string> lines = Translate(mFile, body);
    ASSERT_GE(lines.size(), 2u) << c.name << Join(lines);
    std::vector<std::string> names;
    for (size_t i = 1; i + 1 < lines.size(); ++i) names.push_back(lines[i].substr(0, lines[i].find(' ')));
    EXPECT_EQ(names, c.after) << c.name << Join(lines);
    if (c.after[0] == "callmethod" || c.after[0] == "callgetter") {
      EXPECT_EQ(lines[1], Line(c.after[0].c_str(), Find(PointTraits(), c.name).Entry, 0)) << c.name << Join(lines);
    }
  }
}

TEST_F(EarlyBindingTest, GetLexFoldsUndefinedAndNaNOnly) {
  struct Case {
    const char* name;
    const char* first;  // null: neither constant is written
  };
  const Case cases[] = {{"undefined", "pushundefined"}, {"NaN", "pushnan"}, {"Infinity", nullptr}};
  for (const Case& c : cases) {
    AbcAssembler a;
    const uint32_t name = a.QName("", c.name);
    const std::vector<std::string> lines = [&] {
      const uint32_t body = Declare(&a, AsmCode().Op(kGetLex, name).Op(kPop).Op(kReturnVoid), {});
      mFile = Load(a);
      return Translate(mFile, body);
    }();
    if (c.first) {
      ASSERT_EQ(lines.size(), 3u) << c.name << Join(lines);
      EXPECT_EQ(lines[0], c.first) << c.name << Join(lines);
      EXPECT_EQ(lines[1], "pop_plain") << c.name << Join(lines);
    } else {
      EXPECT_FALSE(HasOp(lines, "pushnan") || HasOp(lines, "pushundefined")) << c.name << Join(lines);
      EXPECT_FALSE(lines[0][0] == '<') << c.name << Join(lines);
    }
  }
}

// The class object does not exist yet: the script's global object is
// pushed and the class read from its slot; construct then makes an
// instance, whose slots bind.
TEST_F(EarlyBindingTest, FindPropStrictOfAClassThenConstructPropConstructsIt) {
  AbcAssembler a;
  const uint32_t point = a.QName("", ClassName());
  const uint32_t x = a.QName("", "x");
  const uint32_t body = Declare(&a,
                                AsmCode()
                                    .Op(kFindPropStrict, point)
                                    .Op(kConstructProp, point, 0)
                                    .Op(kGetProperty, x)
                                    .Op(kPop)
                                    .Op(kReturnVoid),
                                {});
  mFile = Load(a);
  const std::vector<std::string> lines = Translate(mFile, body);
  ASSERT_EQ(lines.size(), 6u) << Join(lines);
  EXPECT_EQ(lines[0].substr(0, 12), "pushconstant") << Join(lines);
  EXPECT_EQ(lines[1], Line("getproperty_slot", Find(ScriptTraits(), LoadedClassName().c_str()).Slot + 1)) << Join(lines);
  EXPECT_EQ(lines[2], "construct 0") << Join(lines);
  EXPECT_EQ(lines[3], FieldLine("getproperty_field", PointTraits(), "x")) << Join(lines);
  EXPECT_EQ(lines[4], "pop_plain") << Join(lines);
}

// A name in a class read from the script's slot: the push of the global
// object, the slot read and the in run as in_constant_slots.
TEST_F(EarlyBindingTest, InOfAClassFromTheScriptSlotIsOneRunForm) {
  constexpr uint8_t kIn = 0xB4;
  AbcAssembler a;
  const uint32_t point = a.QName("", ClassName());
  const uint32_t text = a.String("x");
  const uint32_t body =
      Declare(&a, AsmCode().Op(kPushString, text).Op(kGetLex, point).Op(kIn).Op(kPop).Op(kReturnVoid), {});
  mFile = Load(a);
  const std::vector<std::string> lines = Translate(mFile, body);
  ASSERT_EQ(lines.size(), 6u) << Join(lines);
  EXPECT_EQ(lines[1].substr(0, 17), "in_constant_slots") << Join(lines);
  EXPECT_EQ(lines[2].substr(0, 16), "getproperty_slot") << Join(lines);
  EXPECT_EQ(lines[3], "in") << Join(lines);
}

// A class whose class object exists is pushed as a constant.
TEST_F(EarlyBindingTest, FindPropStrictOfAnExistingClassPushesTheClass) {
  ASSERT_TRUE(vm->GetArrayClass());
  AbcAssembler a;
  const uint32_t array = a.QName("", "Array");
  const uint32_t body = Declare(&a,
                                AsmCode()
                                    .Op(kFindPropStrict, array)
                                    .Op(kPushByte)
                                    .U8(3)
                                    .Op(kConstructProp, array, 1)
                                    .Op(kCoerce, array)
                                    .Op(kPop)
                                    .Op(kReturnVoid),
                                {});
  mFile = Load(a);
  const std::vector<std::string> lines = Translate(mFile, body);
  ASSERT_EQ(lines.size(), 5u) << Join(lines);
  EXPECT_EQ(lines[0].substr(0, 12), "pushconstant") << Join(lines);
  EXPECT_EQ(lines[2], "construct 1") << Join(lines);
  // An Array instance: its coercion to Array goes.
  EXPECT_EQ(lines[3], "pop") << Join(lines);
}

// constructprop of a slot that holds a class, without arguments: the
// value pushed is an instance of the class, not the class.
TEST_F(EarlyBindingTest, ConstructPropOfAClassSlotPushesAnInstance) {
  AbcAssembler a;
  const uint32_t point = a.QName("", ClassName());
  const uint32_t body = Declare(
      &a, AsmCode().Op(kGetLocal0).Op(kConstructProp, point, 0).Op(kGetProperty, a.QName("", "x")).Op(kPop).Op(kReturnVoid),
      {});
  mFile = Load(a);
  const std::vector<std::string> lines = Translate(mFile, body);
  ASSERT_EQ(lines.size(), 6u) << Join(lines);
  EXPECT_EQ(lines[1], Line("getproperty_slot", Find(ScriptTraits(), LoadedClassName().c_str()).Slot + 1)) << Join(lines);
  EXPECT_EQ(lines[2], "construct 0") << Join(lines);
  EXPECT_EQ(lines[3], FieldLine("getproperty_field", PointTraits(), "x")) << Join(lines);
}

TEST_F(EarlyBindingTest, CallOfAClassNameOnTheClassIsAConversionCall) {
  AbcAssembler a;
  const uint32_t point = a.QName("", ClassName());
  const uint32_t body = Declare(&a,
                                AsmCode()
                                    .Op(kFindPropStrict, point)
                                    .Op(kGetLocal1)
                                    .Op(kCallProperty, point, 1)
                                    .Op(kGetProperty, a.QName("", "x"))
                                    .Op(kPop)
                                    .Op(kReturnVoid),
                                {kAny});
  mFile = Load(a);
  const std::vector<std::string> lines = Translate(mFile, body);
  ASSERT_EQ(lines.size(), 7u) << Join(lines);
  EXPECT_EQ(lines[3], "callclass 1") << Join(lines);
  EXPECT_EQ(lines[4], FieldLine("getproperty_field", PointTraits(), "x")) << Join(lines);
}

// The consumer decides: a holder that is assigned to is the global object,
// not the class it holds.
TEST_F(EarlyBindingTest, FindPropStrictForAnAssignmentPushesTheHolder) {
  AbcAssembler a;
  const uint32_t point = a.QName("", ClassName());
  const uint32_t body =
      Declare(&a, AsmCode().Op(kFindPropStrict, point).Op(kGetLocal1).Op(kSetProperty, point).Op(kReturnVoid), {kAny});
  mFile = Load(a);
  const std::vector<std::string> lines = Translate(mFile, body);
  ASSERT_EQ(lines.size(), 4u) << Join(lines);
  EXPECT_EQ(lines[0].substr(0, 12), "pushconstant") << Join(lines);
  EXPECT_EQ(lines[1], "getlocal1") << Join(lines);
  EXPECT_EQ(lines[2], Line("setproperty_slot", Find(ScriptTraits(), LoadedClassName().c_str()).Slot + 1)) << Join(lines);
}

TEST_F(EarlyBindingTest, NamesInOrBehindAWithScopeAreNotBound) {
  AbcAssembler a;
  const uint32_t x = a.QName("", "x");
  auto code = [&](bool with) {
    AsmCode c;
    c.Op(kGetLocal1).Op(kPushScope);
    if (with) c.Op(kGetLocal2).Op(kPushWith);
    c.Op(kFindPropStrict, x).Op(kGetProperty, x).Op(kPop);
    if (with) c.Op(kPopScope);
    return c.Op(kPopScope).Op(kReturnVoid);
  };
  const uint32_t plain = Declare(&a, code(false), {kPoint, kAny});
  const uint32_t with = a.Function(code(true), 6, 3, [&] {
    AsmMethod m;
    m.Params = {a.QName("", ClassName()), 0};
    return m;
  }());
  mFile = Load(a);
  const std::vector<std::string> bound = Translate(mFile, plain);
  ASSERT_GE(bound.size(), 4u) << Join(bound);
  EXPECT_EQ(bound[2], "getscopeobject 0") << Join(bound);
  EXPECT_EQ(bound[3], Line("getproperty_slot", Find(PointTraits(), "x").Slot + 1)) << Join(bound);

  const std::vector<std::string> generic = Translate(mFile, with);
  EXPECT_TRUE(HasOp(generic, "findpropstrict")) << Join(generic);
  EXPECT_FALSE(HasOp(generic, "getscopeobject") || HasOp(generic, "getproperty_slot") ||
               HasOp(generic, "getproperty_field"))
      << Join(generic);
}

TEST_F(EarlyBindingTest, LocalIncrementsAreFusedByTheRegisterType) {
  struct Case {
    const char* what;
    Param type;
    std::vector<uint8_t> ops;  // between getlocal2 and setlocal2
    const char* fused;         // null: not fused
    bool intAfter;             // the register holds an int afterwards
  };
  const Case cases[] = {
      {"int, increment_i", kInt, {kIncrementI}, "inclocal_int", true},
      {"Number, increment_i", kNumber, {kIncrementI}, "inclocal_i", true},
      {"any, decrement_i", kAny, {kDecrementI}, "declocal_i", true},
      {"Number, increment", kNumber, {kIncrement}, "inclocal", false},
      {"int, increment, convert_i", kInt, {kIncrement, kConvertI}, "inclocal_int", true},
      {"uint, decrement, convert_u", kUInt, {kDecrement, kConvertU}, "declocal_uint", false},
      // ToUint32(r + 1) is not r + 1 for a Number register.
      {"Number, increment, convert_u", kNumber, {kIncrement, kConvertU}, nullptr, false},
      // ToInt32(r) + 1 is not a Number increment.
      {"Number, increment_i, convert_d", kNumber, {kIncrementI, kConvertD}, nullptr, false},
  };
  for (const Case& c : cases) {
    AsmCode code;
    code.Op(kGetLocal2);
    for (uint8_t op : c.ops) code.Op(op);
    code.Op(kSetLocal2).Op(kGetLocal2).Op(kConvertI).Op(kPop).Op(kReturnVoid);
    const std::vector<std::string> lines = Run(code, {kAny, c.type});
    if (c.fused) {
      ASSERT_GE(lines.size(), 2u) << c.what << Join(lines);
      EXPECT_EQ(lines[0], Line(c.fused, 2)) << c.what << Join(lines);
      EXPECT_EQ(HasOp(lines, "convert_i"), !c.intAfter) << c.what << Join(lines);
    } else {
      EXPECT_FALSE(HasOp(lines, "inclocal") || HasOp(lines, "declocal")) << c.what << Join(lines);
      EXPECT_EQ(lines[0], "getlocal2") << c.what << Join(lines);
    }
  }
  // Another register, or a block starting inside the sequence: no fusion.
  const std::vector<std::string> other =
      Run(AsmCode().Op(kGetLocal2).Op(kIncrementI).Op(kSetLocal3).Op(kReturnVoid), {kAny, kInt, kInt});
  EXPECT_EQ(other[0], "getlocal2") << Join(other);
  // 0 pushbyte 7, 2 pushtrue, 3 iftrue 10, 7 pop, 8 getlocal1, 9 increment_i,
  // 10 setlocal1 (a branch target).
  const std::vector<std::string> split = Run(AsmCode()
                                                 .Op(kPushByte)
                                                 .U8(7)
                                                 .Op(kPushTrue)
                                                 .Op(kIfTrue)
                                                 .S24(3)
                                                 .Op(kPop)
                                                 .Op(kGetLocal1)
                                                 .Op(kIncrementI)
                                                 .Op(kSetLocal1)
                                                 .Op(kReturnVoid),
                                             {kInt});
  EXPECT_FALSE(HasOp(split, "inclocal_int") || HasOp(split, "inclocal_i")) << Join(split);
  EXPECT_TRUE(HasOp(split, "setlocal1")) << Join(split);
}

TEST_F(EarlyBindingTest, AddIsTypedByItsOperands) {
  struct Case {
    const char* what;
    AsmCode operands;
    uint8_t after;  // 0: none
    std::vector<std::string> ops;
  };
  AbcAssembler strings;  // the pool index of "1" is 1 in every block below
  const Case cases[] = {
      {"int + int, convert_d", AsmCode().Op(kGetLocal1).Op(kGetLocal2), kConvertD, {"add_d", "pop_plain"}},
      {"Number + Number", AsmCode().Op(kGetLocal3).Op(kGetLocal3), 0, {"add_num", "pop_plain"}},
      {"int + int, convert_i", AsmCode().Op(kGetLocal1).Op(kGetLocal2), kConvertI, {"add_int", "pop_plain"}},
      // int + int is a Number: 2147483647 + 1 does not wrap.
      {"int + int", AsmCode().Op(kGetLocal1).Op(kGetLocal2), 0, {"add", "pop_plain"}},
      // "1" + 2 is "12": no numeric addition.
      {"String + int, convert_d", AsmCode().Op(kPushString, 1).Op(kGetLocal1), kConvertD,
       {"add", "convert_d", "pop_plain"}},
      {"any + int, convert_d", AsmCode().Op(kGetLocal, 4).Op(kGetLocal1), kConvertD,
       {"add", "convert_d", "pop_plain"}},
      // A String that may be null adds as a number.
      {"String param + int", AsmCode().Op(kGetLocal, 5).Op(kGetLocal1), 0, {"add", "pop"}},
  };
  for (const Case& c : cases) {
    AsmCode code = c.operands;
    code.Op(kAdd);
    if (c.after) code.Op(c.after);
    code.Op(kPop).Op(kReturnVoid);
    AbcAssembler a;
    a.String("1");
    const uint32_t body = Declare(&a, code, {kInt, kInt, kNumber, kAny, kString});
    mFile = Load(a);
    std::vector<std::string> lines = Translate(mFile, body);
    ASSERT_GE(lines.size(), 3u) << c.what << Join(lines);
    const std::vector<std::string> tail(lines.begin() + 2, lines.end() - 1);
    std::vector<std::string> names;
    for (const std::string& l : tail) names.push_back(l.substr(0, l.find(' ')));
    EXPECT_EQ(names, c.ops) << c.what << Join(lines);
  }
}

TEST_F(EarlyBindingTest, ConversionsOfValuesOfTheirTypeAreDropped) {
  struct Case {
    const char* what;
    AsmCode code;  // one value, then the conversion
    std::vector<std::string> ops;
  };
  const Case cases[] = {
      {"convert_s of a string constant", AsmCode().Op(kPushString, 1).Op(kConvertS), {"pushstring"}},
      // null converts to "null".
      {"convert_s of a String that may be null", AsmCode().Op(kGetLocal, 5).Op(kConvertS),
       {"getlocal", "convert_s"}},
      {"convert_s of null", AsmCode().Op(kPushNull).Op(kConvertS), {"pushnull", "convert_s"}},
      {"convert_i of an int", AsmCode().Op(kGetLocal2).Op(kConvertI), {"getlocal2"}},
      {"convert_d of an int", AsmCode().Op(kGetLocal2).Op(kConvertD), {"getlocal2", "convert_d"}},
      {"coerce_a of an int", AsmCode().Op(kGetLocal2).Op(kCoerceA), {"getlocal2", "convert_d"}},
      {"coerce_a of a String", AsmCode().Op(kGetLocal, 5).Op(kCoerceA), {"getlocal"}},
      {"coerce_s of a String", AsmCode().Op(kGetLocal, 5).Op(kCoerceS), {"getlocal"}},
      {"coerce_s of an int", AsmCode().Op(kGetLocal2).Op(kCoerceS), {"getlocal2", "coerce_s"}},
  };
  for (const Case& c : cases) {
    AsmCode code = c.code;
    code.Op(kPop).Op(kReturnVoid);
    AbcAssembler a;
    a.String("text");
    const uint32_t body = Declare(&a, code, {kPoint, kInt, kNumber, kUInt, kString});
    mFile = Load(a);
    std::vector<std::string> lines = Translate(mFile, body);
    ASSERT_GE(lines.size(), 2u) << c.what << Join(lines);
    EXPECT_EQ(OpsBeforePop(lines), c.ops) << c.what << Join(lines);
  }
}

TEST_F(EarlyBindingTest, CoerceOfKnownValues) {
  struct Case {
    const char* what;
    AsmCode push;
    std::vector<Param> params;
    const char* type;
    std::vector<std::string> ops;
  };
  const Case cases[] = {
      // undefined coerced to a class is null.
      {"undefined to Point", AsmCode().Op(kPushUndefined), {}, "Point", {"pushnull"}},
      {"undefined to int", AsmCode().Op(kPushUndefined), {}, "int", {"pushundefined", "coerce"}},
      {"null to Point", AsmCode().Op(kPushNull), {}, "Point", {"pushnull"}},
      // null coerced to int is 0.
      {"null to int", AsmCode().Op(kPushNull), {}, "int", {"pushnull", "coerce"}},
      // A value nothing is known of may be undefined: the coerce stays (to
      // Object in its own form).
      {"an untyped parameter to Object", AsmCode().Op(kGetLocal1), {kAny}, "Object", {"getlocal1", "coerce_object"}},
      {"an untyped parameter to Point", AsmCode().Op(kGetLocal1), {kAny}, "Point", {"getlocal1", "coerce"}},
      {"a Point to Object", AsmCode().Op(kGetLocal1), {kPoint}, "Object", {"getlocal1"}},
      {"a Point to Point", AsmCode().Op(kGetLocal1), {kPoint}, "Point", {"getlocal1"}},
  };
  for (const Case& c : cases) {
    AbcAssembler a;
    const uint32_t type = a.QName("", std::string(c.type) == "Point" ? ClassName() : c.type);
    AsmCode code = c.push;
    const uint32_t body = Declare(&a, code.Op(kCoerce, type).Op(kPop).Op(kReturnVoid), c.params);
    mFile = Load(a);
    std::vector<std::string> lines = Translate(mFile, body);
    ASSERT_GE(lines.size(), 2u) << c.what << Join(lines);
    EXPECT_EQ(OpsBeforePop(lines), c.ops) << c.what << Join(lines);
  }
  // A coerce whose type names no class.
  const std::vector<std::string> unknown = [&] {
    AbcAssembler a;
    const uint32_t type = a.QName("", "Missing");
    const uint32_t body = Declare(&a, AsmCode().Op(kPushNull).Op(kCoerce, type).Op(kPop).Op(kReturnVoid), {});
    mFile = Load(a);
    return Translate(mFile, body);
  }();
  EXPECT_EQ(unknown, std::vector<std::string>{"<VerifyError 1014>"});
}

// value as Point with a Point value: the class operand goes again.
TEST_F(EarlyBindingTest, AsTypeLateOfASubtypeDropsTheClassOperand) {
  struct Case {
    Param value;
    bool dropped;
  };
  for (const Case& c : {Case{kPoint, true}, Case{kInt, false}}) {
    AbcAssembler a;
    const uint32_t point = a.QName("", ClassName());
    const uint32_t body = Declare(
        &a, AsmCode().Op(kGetLocal1).Op(kGetLex, point).Op(kAsTypeLate).Op(kPop).Op(kReturnVoid), {c.value});
    mFile = Load(a);
    const std::vector<std::string> lines = Translate(mFile, body);
    EXPECT_EQ(HasOp(lines, "astypelate"), !c.dropped) << Join(lines);
    if (c.dropped) {
      ASSERT_GE(lines.size(), 5u) << Join(lines);
      EXPECT_EQ(lines[3], "pop") << Join(lines);  // the class read from the script's slot
    }
  }
}

// The script's slot 1 is count:int; register 0 is the script's global.
TEST_F(EarlyBindingTest, GlobalScopeSlotAccessIsFused) {
  const std::vector<std::string> get =
      Run(AsmCode().Op(kGetGlobalScope).Op(kGetSlot, 1).Op(kPop).Op(kReturnVoid), {});
  EXPECT_EQ(get, (std::vector<std::string>{"getglobalslot 1", "pop_plain", "returnvoid"})) << Join(get);
  const std::vector<std::string> set =
      Run(AsmCode().Op(kGetLocal1).Op(kGetGlobalScope).Op(kSwap).Op(kSetSlot, 1).Op(kReturnVoid), {kInt});
  EXPECT_EQ(set, (std::vector<std::string>{"getlocal1", "setglobalslot 1", "returnvoid"})) << Join(set);
  // swap alone is no pair.
  const std::vector<std::string> other =
      Run(AsmCode().Op(kGetLocal1).Op(kGetGlobalScope).Op(kSwap).Op(kPop).Op(kPop).Op(kReturnVoid), {kInt});
  EXPECT_FALSE(HasOp(other, "setglobalslot") || HasOp(other, "getglobalslot")) << Join(other);
}

// The look-ahead for findpropstrict's consumer follows jumps: a loop of
// jumps must not hold it.
TEST_F(EarlyBindingTest, ConsumerLookAheadEndsOnJumpLoops) {
  AbcAssembler a;
  const uint32_t x = a.QName("", "x");
  AsmCode code;
  code.Op(kFindPropStrict, x);
  const uint32_t loop = code.Here();
  code.Op(kLabel).BranchTo(kJump, loop);
  const uint32_t body = Declare(&a, code, {});
  mFile = Load(a);
  const std::vector<std::string> lines = Translate(mFile, body);
  EXPECT_FALSE(lines.empty());
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
