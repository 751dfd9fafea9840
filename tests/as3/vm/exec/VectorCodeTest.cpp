// Typed vectors reached from assembled byte code: applytype on Vector
// gives the core element classes or one generated class per element
// class, indexed getproperty/setproperty go to the element store with its
// conversions and range errors, the methods answer under the built-in
// namespace, and coercion to a vector type does not convert. Elements
// read with the holder and the index both in registers answer as the
// general read does, with or without a coerce after them; so do native
// calls without arguments on a receiver read from a register.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/abc/ScriptClasses.h"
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
using Test::Error;
using Test::kNoError;

enum : uint8_t {
  kPushNull = 0x20, kPushUndefined = 0x21, kPushByte = 0x24, kPushString = 0x2C, kConstruct = 0x42,
  kCallProperty = 0x46, kReturnVoid = 0x47, kReturnValue = 0x48, kApplyType = 0x53, kGetLex = 0x60, kSetProperty = 0x61,
  kGetProperty = 0x66, kCoerce = 0x80, kStrictEquals = 0xAC, kGetLocal1 = 0xD1, kSetLocal1 = 0xD5,
  kNewArray = 0x56, kGetLocal = 0x62, kSetLocal2 = 0xD6, kPushDouble = 0x2F, kPushNan = 0x28, kPop = 0x29,
  kCoerceString = 0x85, kDup = 0x2A, kPushTrue = 0x26, kGetLocal0 = 0xD0, kNewClass = 0x58, kConstructSuper = 0x49,
  kInitProperty = 0x68, kFindPropStrict = 0x5D, kConstructProp = 0x4A, kPushScope = 0x30, kGetLocal2 = 0xD2,
  kThrow = 0x03, kJump = 0x10, kIfLt = 0x15, kLabel = 0x09, kConvertI = 0x73, kIncLocalI = 0xC2,
};

constexpr char kBuiltinUri[] = "http://adobe.com/AS3/2006/builtin";

class VectorCodeTest : public ::testing::Test {
 protected:
  // Method 0, the script's initializer, does nothing; every run adds its
  // body to the same block.
  VectorCodeTest() { mAsm.Function(AsmCode().Op(kReturnVoid)); }
  void TearDown() override {
    mOuterScope.Destroy();
    mAssembled.Clear();
  }

  uint32_t VectorName() { return mAsm.QName("__AS3__.vec", "Vector"); }
  uint32_t IndexName() { return mAsm.MultinameL(mAsm.NsSet({mAsm.Package("")})); }

  // getlex Vector, the code that pushes the element, applytype 1.
  AsmCode& Apply(AsmCode& c, const AsmCode& element) {
    c.Op(kGetLex, VectorName());
    for (uint8_t b : element.Bytes()) c.U8(b);
    return c.Op(kApplyType, 1);
  }
  AsmCode GetLexOf(const std::string& uri, const std::string& name) {
    return AsmCode().Op(kGetLex, mAsm.QName(uri, name));
  }
  // A new Vector.<int> in local 1.
  AsmCode& NewIntVector(AsmCode& c) {
    Apply(c, GetLexOf("", "int"));
    return c.Op(kConstruct, 0).Op(kSetLocal1);
  }

  // Runs code as the body of a new method of the block; the error raised
  // (the result when there is none).
  Error Run(const AsmCode& code, CountedValue* result) {
    const uint32_t body = mAsm.Body({mAsm.Method(AsmMethod()), 8, 3, 0, 4, code.Bytes(), {}, {}});
    LoadedAbcFile* file = mAssembled.Load(vm, mAsm);
    if (!file) return Error("no file", 0);
    ScriptObject* global = file->GetScriptGlobal(0);
    CountedValue self;
    self.AssignObject(global);
    mOuterScope.Resize(0);
    mOuterScope.PushBack(self);
    vm->PushCallFrame(Value::GetUndefinedConst(), file, body, self, 0, nullptr, false, &mOuterScope,
                      global->GetTraits());
    vm->RunTopFrameForResult(result);
    return vm.TakeError();
  }

  std::string ClassName(const Value& v) {
    ScriptObject* o = GetScriptObject(v);
    if (!v.IsKind(ValueKind::Class) || !o) return "(not a class)";
    return AS3::Test::LibraryVm::Text(static_cast<ClassObject*>(o)->GetInstanceTraits()->GetName());
  }

  AS3::Test::LibraryVm vm;
  AbcAssembler mAsm;
  ValueArray mOuterScope;
  AS3::Test::AssembledBlocks mAssembled;
};

TEST_F(VectorCodeTest, ApplyTypeGivesTheCoreClassOfEachElementType) {
  struct Case {
    const char* element;
    CoreClass core;
    const char* name;
  };
  const Case cases[] = {
      {"int", kCore_VectorInt, "Vector$int"},
      {"uint", kCore_VectorUInt, "Vector$uint"},
      {"Number", kCore_VectorNumber, "Vector$double"},
      {"String", kCore_VectorString, "Vector$String"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    AsmCode code;
    Apply(code, GetLexOf("", c.element)).Op(kReturnValue);
    CountedValue result;
    ASSERT_EQ(Run(code, &result), kNoError);
    EXPECT_EQ(GetScriptObject(result), vm->GetCoreClass(c.core));
    EXPECT_EQ(ClassName(result), c.name);
  }
}

TEST_F(VectorCodeTest, ObjectNullAndUndefinedElementsGiveOneGeneratedClass) {
  const AsmCode elements[] = {GetLexOf("", "Object"), AsmCode().Op(kPushNull), AsmCode().Op(kPushUndefined)};
  std::vector<ScriptObject*> classes;
  for (const AsmCode& element : elements) {
    AsmCode code;
    Apply(code, element).Op(kReturnValue);
    CountedValue result;
    ASSERT_EQ(Run(code, &result), kNoError);
    EXPECT_EQ(ClassName(result), "Vector$Object");
    classes.push_back(GetScriptObject(result));
  }
  EXPECT_EQ(classes[0], classes[1]);
  EXPECT_EQ(classes[0], classes[2]);
}

TEST_F(VectorCodeTest, ApplyTypeChecksItsArgument) {
  AsmCode code;
  Apply(code, AsmCode().Op(kPushByte, 3)).Op(kReturnValue);
  CountedValue result;
  EXPECT_EQ(Run(code, &result), Error("TypeError", 1107));
}

TEST_F(VectorCodeTest, IndexedAccessGoesToTheStore) {
  const uint32_t index = IndexName();
  const uint32_t length = mAsm.QName("", "length");
  struct Case {
    const char* what;
    AsmCode body;  // after the new Vector.<int> in local 1; ends with the value returned
    Error error;
    const char* result;
  };
  Case cases[] = {
      {"write then read", AsmCode()
                              .Op(kGetLocal1).Op(kPushByte, 0).Op(kPushByte, 5).Op(kSetProperty, index)
                              .Op(kGetLocal1).Op(kPushByte, 1).Op(kPushString, mAsm.String("7.9")).Op(kSetProperty, index)
                              .Op(kGetLocal1).Op(kPushByte, 1).Op(kGetProperty, index),
       kNoError, "7"},
      {"length after appends", AsmCode()
                                   .Op(kGetLocal1).Op(kPushByte, 0).Op(kPushByte, 5).Op(kSetProperty, index)
                                   .Op(kGetLocal1).Op(kPushByte, 1).Op(kPushByte, 6).Op(kSetProperty, index)
                                   .Op(kGetLocal1).Op(kGetProperty, length),
       kNoError, "2"},
      {"read at the length", AsmCode().Op(kGetLocal1).Op(kPushByte, 0).Op(kGetProperty, index), Error("RangeError", 1125),
       ""},
      {"write past the length", AsmCode().Op(kGetLocal1).Op(kPushByte, 1).Op(kPushByte, 5).Op(kSetProperty, index)
                                    .Op(kGetLocal1),
       Error("RangeError", 1125), ""},
      {"index given as text", AsmCode()
                                  .Op(kGetLocal1).Op(kPushString, mAsm.String("0")).Op(kPushByte, 4).Op(kSetProperty, index)
                                  .Op(kGetLocal1).Op(kPushString, mAsm.String("0")).Op(kGetProperty, index),
       kNoError, "4"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    AsmCode code;
    NewIntVector(code);
    for (uint8_t b : c.body.Bytes()) code.U8(b);
    code.Op(kReturnValue);
    CountedValue result;
    const Error error = Run(code, &result);
    EXPECT_EQ(error, c.error);
    if (error == kNoError) {
      EXPECT_EQ(vm.ToText(result), c.result);
    }
  }
}

TEST_F(VectorCodeTest, ElementReadsFromRegistersAnswerAsTheGeneralRead) {
  const uint32_t index = IndexName();
  const uint32_t arrayType = mAsm.QName("", "Array");
  struct Case {
    const char* what;
    AsmCode holder;  // pushes the holder, kept in local 1
    AsmCode key;     // pushes the index, kept in local 2
    bool coerceToArray;
    Error error;
    const char* result;
  };
  const AsmCode array = AsmCode().Op(kPushByte, 10).Op(kPushByte, 20).Op(kNewArray, 2);
  const AsmCode nested = AsmCode().Op(kPushByte, 7).Op(kNewArray, 1).Op(kPushByte, 8).Op(kNewArray, 2);
  AsmCode vector;
  Apply(vector, GetLexOf("", "int")).Op(kConstruct, 0);
  vector.Op(kSetLocal1).Op(kGetLocal1).Op(kPushByte, 0).Op(kPushByte, 5).Op(kSetProperty, index).Op(kGetLocal1);
  const Case cases[] = {
      {"Array, int index", array, AsmCode().Op(kPushByte, 1), false, kNoError, "20"},
      {"Array, index past the elements", array, AsmCode().Op(kPushByte, 5), false, kNoError, "undefined"},
      {"Array, negative index", array, AsmCode().Op(kPushByte).U8(0xFF), false, kNoError, "undefined"},
      {"Array, integral Number index", array, AsmCode().Op(kPushDouble, mAsm.Double(1.0)), false, kNoError, "20"},
      // An Array takes a Number name through ToInt32.
      {"Array, fractional Number index", array, AsmCode().Op(kPushDouble, mAsm.Double(1.5)), false, kNoError, "20"},
      {"Array, NaN index", array, AsmCode().Op(kPushNan), false, kNoError, "10"},
      {"Array, text index", array, AsmCode().Op(kPushString, mAsm.String("0")), false, kNoError, "10"},
      {"Array element kept by the coerce", nested, AsmCode().Op(kPushByte, 0), true, kNoError, "7"},
      {"Array element the coerce refuses", nested, AsmCode().Op(kPushByte, 1), true, Error("TypeError", 1034), ""},
      {"Vector, index in range", vector, AsmCode().Op(kPushByte, 0), false, kNoError, "5"},
      {"Vector, index at the length", vector, AsmCode().Op(kPushByte, 1), false, Error("RangeError", 1125), ""},
  };
  for (const Case& c : cases) {
    for (int longHolder = 0; longHolder < 2; ++longHolder) {
      SCOPED_TRACE(std::string(c.what) + (longHolder ? ", getlocal 1" : ", getlocal1"));
      AsmCode code;
      for (uint8_t b : c.holder.Bytes()) code.U8(b);
      code.Op(kSetLocal1);
      for (uint8_t b : c.key.Bytes()) code.U8(b);
      code.Op(kSetLocal2);
      // A first read of element 0 forms the name, as the file's first
      // use of it does.
      code.Op(kGetLocal1).Op(kPushByte, 0).Op(kGetProperty, index).Op(kPop);
      if (longHolder)
        code.Op(kGetLocal, 1);
      else
        code.Op(kGetLocal1);
      code.Op(kGetLocal, 2).Op(kGetProperty, index);
      if (c.coerceToArray) code.Op(kCoerce, arrayType);
      code.Op(kReturnValue);
      CountedValue result;
      const Error error = Run(code, &result);
      EXPECT_EQ(error, c.error);
      if (error == kNoError) EXPECT_EQ(vm.ToText(result), c.result);
    }
  }
}

// getlocal and a callmethod of a native entry without arguments run
// together on the register's receiver: the call's result, its errors and
// effects and the receiver's count afterwards are those of the same call
// on a receiver pushed apart from the read (pushbyte and pop between).
TEST_F(VectorCodeTest, NativeCallsOnARegisterHeldReceiverAnswerAsTheGeneralCall) {
  const uint32_t builtin = mAsm.Namespace(AbcAssembler::kNs_Namespace, kBuiltinUri);
  const uint32_t arrayType = mAsm.QName("", "Array");
  const uint32_t byteArray = mAsm.QName("flash.utils", "ByteArray");
  const uint32_t length = mAsm.QName("", "length");
  struct Case {
    const char* what;
    AsmCode holder;  // pushes the receiver, kept in local 1
    AsmCode call;    // the call on the receiver
    Error error;
    const char* result;  // the call's result, then the receiver
  };
  const AsmCode array =
      AsmCode().Op(kPushByte, 10).Op(kPushByte, 20).Op(kNewArray, 2).Op(kCoerce, arrayType);
  AsmCode vector;
  Apply(vector, GetLexOf("", "int")).Op(kConstruct, 0).Op(kCoerce, mAsm.TypeName(VectorName(), mAsm.QName("", "int")));
  const Case cases[] = {
      {"Array length", array, AsmCode().Op(kGetProperty, length), kNoError, "2,10,20"},
      {"Array pop", array, AsmCode().Op(kCallProperty, mAsm.QName(builtin, "pop"), 0), kNoError, "20,10"},
      {"Array join", array, AsmCode().Op(kCallProperty, mAsm.QName(builtin, "join"), 0), kNoError, "10,20,10,20"},
      {"Vector length", vector, AsmCode().Op(kGetProperty, length), kNoError, "0,"},
      {"ByteArray read past the end", AsmCode().Op(kGetLex, byteArray).Op(kConstruct, 0).Op(kCoerce, byteArray),
       AsmCode().Op(kCallProperty, mAsm.QName("", "readByte"), 0), Error("EOFError", 2030), ""},
      {"null Array", AsmCode().Op(kPushNull).Op(kCoerce, arrayType), AsmCode().Op(kGetProperty, length),
       Error("TypeError", 1009), ""},
      {"String length", AsmCode().Op(kPushString, mAsm.String("abc")).Op(kCoerceString),
       AsmCode().Op(kGetProperty, length), kNoError, "3,abc"},
  };
  for (const Case& c : cases) {
    std::string transcripts[3];
    for (int form = 0; form < 3; ++form) {
      SCOPED_TRACE(std::string(c.what) + (form == 0 ? ", apart" : form == 1 ? ", getlocal1" : ", getlocal 1"));
      AsmCode code;
      for (uint8_t b : c.holder.Bytes()) code.U8(b);
      code.Op(kSetLocal1);
      if (form == 2)
        code.Op(kGetLocal, 1);
      else
        code.Op(kGetLocal1);
      if (form == 0) code.Op(kPushByte, 0).Op(kPop);
      for (uint8_t b : c.call.Bytes()) code.U8(b);
      code.Op(kGetLocal1).Op(kNewArray, 2).Op(kReturnValue);
      CountedValue result;
      const Error error = Run(code, &result);
      EXPECT_EQ(error, c.error);
      std::string& t = transcripts[form];
      t = error.first + " " + std::to_string(error.second);
      if (error != kNoError) continue;
      t += " -> " + vm.ToText(result);
      EXPECT_EQ(vm.ToText(result), c.result);
      // The receiver's count: held by the result alone once the frame
      // has gone, and by the copy read here.
      CountedValue receiver;
      ASSERT_TRUE(vm->GetPropertyOfValue(result, vm.Public("1"), &receiver));
      if (ScriptObject* o = IsScriptObjectKind(receiver.GetKind()) ? GetScriptObject(receiver) : nullptr)
        t += " count " + std::to_string(o->GetRefCount());
    }
    EXPECT_EQ(transcripts[1], transcripts[0]) << c.what;
    EXPECT_EQ(transcripts[2], transcripts[0]) << c.what;
  }
}

// A block with three subclasses of Array, PlainList (no members of its
// own), LongList (overrides the length getter to answer 7) and ThrowList
// (whose length getter throws 5), and one script method per body added;
// Load makes the classes.
class ListClassesBlock {
 public:
  ListClassesBlock() {
    mArray = a.QName("", "Array");
    mLength = a.QName("", "length");
    mPlainList = a.QName("", "PlainList");
    mLongList = a.QName("", "LongList");
    mThrowList = a.QName("", "ThrowList");
    mScript = a.Method(AsmMethod());
    const uint32_t classInit = a.Method(AsmMethod());
    a.Body({classInit, 1, 1, 0, 1, AsmCode().Op(kReturnVoid).Bytes(), {}, {}});
    const uint32_t superInit = a.Method(AsmMethod());
    a.Body({superInit, 1, 1, 0, 1, AsmCode().Op(kGetLocal0).Op(kConstructSuper, 0).Op(kReturnVoid).Bytes(), {}, {}});
    AsmMethod getter;
    getter.ReturnType = a.QName("", "uint");
    const uint32_t seven = a.Method(getter);
    a.Body({seven, 1, 1, 0, 1, AsmCode().Op(kPushByte, 7).Op(kReturnValue).Bytes(), {}, {}});
    // The override: kind getter with the override attribute.
    const AsmTrait overrideLength{mLength, uint8_t(AsmTrait::kGetter | 0x20), 0, seven};
    a.Class({mPlainList, mArray, 0x00, {}, superInit, {}, classInit, {}});
    a.Class({mLongList, mArray, 0x00, {}, superInit, {overrideLength}, classInit, {}});
    const uint32_t thrower = a.Method(getter);
    a.Body({thrower, 1, 1, 0, 1, AsmCode().Op(kPushByte, 5).Op(kThrow).Bytes(), {}, {}});
    const AsmTrait throwingLength{mLength, uint8_t(AsmTrait::kGetter | 0x20), 0, thrower};
    a.Class({mThrowList, mArray, 0x00, {}, superInit, {throwingLength}, classInit, {}});
  }
  ~ListClassesBlock() {
    mSelf.SetUndefined();
    mBlocks.Clear();
  }
  // new PlainList or new LongList.
  AsmCode New(uint32_t list) { return AsmCode().Op(kFindPropStrict, list).Op(kConstructProp, list, 0); }
  // The body as method name of the script.
  void Add(const std::string& name, const AsmCode& code, const std::vector<AsmException>& handlers = {}) {
    const uint32_t method = a.Method(AsmMethod());
    a.Body({method, 6, 3, 0, 1, code.Bytes(), handlers, {}});
    mMethods.push_back(AsmTrait::Method(a.QName("", name), method));
  }
  // The error of loading or making the classes; kNoError when done.
  Error Load(AS3::Test::LibraryVm& vm) {
    AsmCode classes;
    classes.Op(kGetLocal0).Op(kPushScope);
    classes.Op(kGetLocal0).Op(kGetLex, mArray).Op(kNewClass, 0).Op(kInitProperty, mPlainList);
    classes.Op(kGetLocal0).Op(kGetLex, mArray).Op(kNewClass, 1).Op(kInitProperty, mLongList);
    classes.Op(kGetLocal0).Op(kGetLex, mArray).Op(kNewClass, 2).Op(kInitProperty, mThrowList);
    classes.Op(kReturnVoid);
    a.Body({mScript, 3, 1, 0, 2, classes.Bytes(), {}, {}});
    a.Script(mScript, mMethods);
    LoadedAbcFile* file = mBlocks.Load(vm, a);
    if (!file) return Error("no file", 0);
    auto* global = static_cast<ScriptGlobalObject*>(file->GetScriptGlobal(0));
    if (!global->InitScript()) return vm.TakeError();
    vm->ExecuteCode(1);
    mSelf.AssignObject(global);
    return vm.TakeError();
  }
  // Calls the method: its error, and its result's text when there is none.
  std::string Call(AS3::Test::LibraryVm& vm, const std::string& name, CountedValue* result) {
    vm.CallMethod(mSelf, name.c_str(), result);
    const Error error = vm.TakeError();
    return error == kNoError ? vm.ToText(*result) : error.first + " " + std::to_string(error.second);
  }

  AbcAssembler a;
  uint32_t mArray, mLength, mPlainList, mLongList, mThrowList;

 private:
  uint32_t mScript;
  std::vector<AsmTrait> mMethods;
  AS3::Test::AssembledBlocks mBlocks;
  CountedValue mSelf;
};

// The holder read (local 1) by getlocal1 or getlocal 1, or apart from the
// instruction after it (pushbyte and pop between).
void ReadHolder(AsmCode* code, int form) {
  if (form == 2)
    code->Op(kGetLocal, 1);
  else
    code->Op(kGetLocal1);
  if (form == 0) code->Op(kPushByte, 0).Op(kPop);
}
// The code of holder (which pushes the receiver) storing it in local 1,
// then its read by form; *readAt (when set) the read's offset.
AsmCode StoreAndReadHolder(const AsmCode& holder, int form, uint32_t* readAt = nullptr) {
  AsmCode code;
  for (uint8_t b : holder.Bytes()) code.U8(b);
  code.Op(kSetLocal1);
  if (readAt) *readAt = code.Here();
  ReadHolder(&code, form);
  return code;
}
const char* FormName(int form) { return form == 0 ? ", apart" : form == 1 ? ", getlocal1" : ", getlocal 1"; }

// For each case i (its name and answer) the script methods
// <prefix><i>_<form> of the three read forms, each answering [answer,
// receiver]: the answer's text is the case's, and its kind and text and
// the receiver's count (of an object receiver) are alike in the three
// forms.
void ExpectFormsAlike(AS3::Test::LibraryVm& vm, ListClassesBlock& block,
                      const std::vector<std::pair<std::string, std::string>>& cases, const std::string& prefix = "m") {
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string transcripts[3];
    for (int form = 0; form < 3; ++form) {
      SCOPED_TRACE(prefix + ": " + cases[i].first + FormName(form));
      CountedValue result;
      const std::string text = block.Call(vm, prefix + std::to_string(i) + "_" + std::to_string(form), &result);
      CountedValue got, receiver;
      ASSERT_TRUE(vm->GetPropertyOfValue(result, vm.Public("0"), &got)) << text;
      ASSERT_TRUE(vm->GetPropertyOfValue(result, vm.Public("1"), &receiver));
      EXPECT_EQ(vm.ToText(got), cases[i].second);
      transcripts[form] = "kind " + std::to_string(int(got.GetKind())) + " " + vm.ToText(got);
      if (IsScriptObjectKind(receiver.GetKind()) && receiver.GetObject())
        transcripts[form] += " count " + std::to_string(GetScriptObject(receiver)->GetRefCount());
    }
    EXPECT_EQ(transcripts[1], transcripts[0]) << cases[i].first;
    EXPECT_EQ(transcripts[2], transcripts[0]) << cases[i].first;
  }
}

// The length getters of Array and Vector, read as the count on a
// register-held receiver, answer as their call on a receiver pushed apart
// from the read: an Array with holes, fixed and growing Vectors, an Array
// subclass that keeps the getter and one that overrides it.
TEST(ElementCountCode, LengthOfAHeldReceiverAnswersAsTheGetterCall) {
  AS3::Test::LibraryVm vm;
  ListClassesBlock block;
  AbcAssembler& a = block.a;
  const uint32_t arrayType = block.mArray, length = block.mLength;
  const uint32_t vectorName = a.QName("__AS3__.vec", "Vector");
  const auto vectorOf = [&](const char* element, bool withArguments) {
    AsmCode c;
    c.Op(kGetLex, vectorName).Op(kGetLex, a.QName("", element)).Op(kApplyType, 1);
    if (withArguments) c.Op(kPushByte, 3).Op(kPushTrue);
    c.Op(kConstruct, withArguments ? 2 : 0);
    return c.Op(kCoerce, a.TypeName(vectorName, a.QName("", element)));
  };
  struct Case {
    const char* what;
    AsmCode holder;  // pushes the receiver, kept in local 1
    const char* length;
  };
  const Case cases[] = {
      {"Array", AsmCode().Op(kPushByte, 10).Op(kPushByte, 20).Op(kNewArray, 2).Op(kCoerce, arrayType), "2"},
      {"Array with holes",
       AsmCode().Op(kPushByte, 10).Op(kNewArray, 1).Op(kDup).Op(kPushByte, 4).Op(kSetProperty, length).Op(kCoerce,
                                                                                                          arrayType),
       "4"},
      {"fixed Vector.<int>", vectorOf("int", true), "3"},
      {"empty Vector.<Number>", vectorOf("Number", false), "0"},
      {"Vector.<Object>", vectorOf("Object", false), "0"},
      {"Array subclass", block.New(block.mPlainList).Op(kCoerce, arrayType), "0"},
      {"Array subclass overriding length", block.New(block.mLongList).Op(kCoerce, arrayType), "7"},
  };
  const size_t count = sizeof cases / sizeof cases[0];
  for (size_t i = 0; i < count; ++i) {
    for (int form = 0; form < 3; ++form) {
      AsmCode code = StoreAndReadHolder(cases[i].holder, form);
      code.Op(kGetProperty, length).Op(kGetLocal1).Op(kNewArray, 2).Op(kReturnValue);
      block.Add("m" + std::to_string(i) + "_" + std::to_string(form), code);
    }
  }
  ASSERT_EQ(block.Load(vm), kNoError);
  std::vector<std::pair<std::string, std::string>> answers;
  for (const Case& c : cases) answers.emplace_back(c.what, c.length);
  ExpectFormsAlike(vm, block, answers);
}

// A loop counting up to a held receiver's length (getproperty length,
// convert_i, iflt back to the loop's start, as compiled Haxe reads it)
// runs as many times as with the receiver read apart from the length
// read, whether the index is read by getlocal2 or getlocal 2 and whether
// the loop is first entered past the index's read: Arrays, Vectors, an
// Array subclass overriding length, and a null receiver's error, caught.
TEST(ElementCountCode, ALoopUpToAHeldLengthRunsAsWithTheReadApart) {
  AS3::Test::LibraryVm vm;
  ListClassesBlock block;
  AbcAssembler& a = block.a;
  const uint32_t arrayType = block.mArray, length = block.mLength;
  const uint32_t vectorName = a.QName("__AS3__.vec", "Vector");
  struct Case {
    const char* what;
    AsmCode holder;  // pushes the receiver, kept in local 1
    const char* count;
  };
  const Case cases[] = {
      {"Array", AsmCode().Op(kPushByte, 10).Op(kPushByte, 20).Op(kNewArray, 2).Op(kCoerce, arrayType), "2"},
      {"empty Array", AsmCode().Op(kNewArray, 0).Op(kCoerce, arrayType), "0"},
      {"Vector.<int> of 3",
       AsmCode()
           .Op(kGetLex, vectorName)
           .Op(kGetLex, a.QName("", "int"))
           .Op(kApplyType, 1)
           .Op(kPushByte, 3)
           .Op(kConstruct, 1)
           .Op(kCoerce, a.TypeName(vectorName, a.QName("", "int"))),
       "3"},
      {"Array subclass overriding length", block.New(block.mLongList).Op(kCoerce, arrayType), "7"},
      {"null", AsmCode().Op(kPushNull).Op(kCoerce, arrayType), "TypeError: Error #1009"},
  };
  const size_t count = sizeof cases / sizeof cases[0];
  // The index read: getlocal2, getlocal 2, and getlocal 2 that the loop's
  // entry passes over (from code after the loop that pushes the index
  // and jumps back to the holder's read).
  const char* const kIndexForms[] = {"m", "long", "past"};
  for (size_t i = 0; i < count; ++i) {
    for (int index = 0; index < 3; ++index) {
      for (int form = 0; form < 3; ++form) {
        // local 2 = 0; while (local 2 < int(local 1.length)) local 2++;
        // [local 2, local 1], or [the error caught, local 1].
        AsmCode code;
        for (uint8_t b : cases[i].holder.Bytes()) code.U8(b);
        code.Op(kSetLocal1).Op(kPushByte, 0).Op(kSetLocal2);
        const uint32_t from = code.Here();
        const size_t toTest = code.BranchForward(kJump);
        const uint32_t body = code.Here();
        code.Op(kLabel).Op(kIncLocalI, 2);
        if (index != 2) code.Land(toTest);
        if (index == 0)
          code.Op(kGetLocal2);
        else
          code.Op(kGetLocal, 2);
        // (A label, which translates to no word, for the jump back to it.)
        const uint32_t read = code.Here();
        if (index == 2) code.Op(kLabel);
        ReadHolder(&code, form);
        code.Op(kGetProperty, length).Op(kConvertI).BranchTo(kIfLt, body);
        const uint32_t to = code.Here();
        code.Op(kGetLocal2).Op(kGetLocal1).Op(kNewArray, 2).Op(kReturnValue);
        if (index == 2) code.Land(toTest).Op(kGetLocal2).BranchTo(kJump, read);
        const uint32_t target = code.Here();
        code.Op(kGetLocal1).Op(kNewArray, 2).Op(kReturnValue);
        block.Add(kIndexForms[index] + std::to_string(i) + "_" + std::to_string(form), code,
                  {AsmException{from, to, target}});
      }
    }
  }
  ASSERT_EQ(block.Load(vm), kNoError);
  std::vector<std::pair<std::string, std::string>> answers;
  for (const Case& c : cases) answers.emplace_back(c.what, c.count);
  for (const char* index : kIndexForms) ExpectFormsAlike(vm, block, answers, index);
}

// An ABC getter (an override of Array's length) of a register-held
// receiver, whose frame is pushed from the register, answers as its call
// on a receiver pushed apart from the read: its result, a null receiver's
// error and a throw that its caller catches, and the receiver's count; over many
// calls, so that the pushes the time check refuses are among them.
TEST(ElementCountCode, AnAbcGetterOfAHeldReceiverAnswersAsItsCallApart) {
  AS3::Test::LibraryVm vm;
  ListClassesBlock block;
  const uint32_t arrayType = block.mArray, length = block.mLength;
  struct Case {
    const char* what;
    AsmCode holder;  // pushes the receiver, kept in local 1
    const char* result;
  };
  const Case cases[] = {
      {"LongList", block.New(block.mLongList).Op(kCoerce, arrayType), "7,"},
      {"null, its error caught", AsmCode().Op(kPushNull).Op(kCoerce, arrayType), "TypeError: Error #1009,"},
      {"ThrowList, caught", block.New(block.mThrowList).Op(kCoerce, arrayType), "5,"},
  };
  const size_t count = sizeof cases / sizeof cases[0];
  for (size_t i = 0; i < count; ++i) {
    for (int form = 0; form < 3; ++form) {
      uint32_t from;
      AsmCode code = StoreAndReadHolder(cases[i].holder, form, &from);
      code.Op(kGetProperty, length);
      const uint32_t to = code.Here();
      code.Op(kGetLocal1).Op(kNewArray, 2).Op(kReturnValue);
      // [the thrown value, receiver].
      const uint32_t target = code.Here();
      code.Op(kGetLocal1).Op(kNewArray, 2).Op(kReturnValue);
      block.Add("m" + std::to_string(i) + "_" + std::to_string(form), code, {AsmException{from, to, target}});
    }
  }
  ASSERT_EQ(block.Load(vm), kNoError);
  for (size_t i = 0; i < count; ++i) {
    std::string transcripts[3];
    for (int form = 0; form < 3; ++form) {
      SCOPED_TRACE(std::string(cases[i].what) + FormName(form));
      for (int call = 0; call < 2000; ++call) {
        CountedValue result;
        const std::string text = block.Call(vm, "m" + std::to_string(i) + "_" + std::to_string(form), &result);
        // [length or caught value, receiver]: an object receiver held by
        // the result alone once the frame has gone, and by the copy read
        // here.
        const std::string answer = text.substr(0, text.find(',') + 1);
        std::string t = answer;
        CountedValue receiver;
        ASSERT_TRUE(vm->GetPropertyOfValue(result, vm.Public("1"), &receiver));
        if (IsScriptObjectKind(receiver.GetKind()) && receiver.GetObject())
          t += " count " + std::to_string(GetScriptObject(receiver)->GetRefCount());
        if (call == 0) {
          EXPECT_EQ(answer, cases[i].result);
          transcripts[form] = t;
        } else if (t != transcripts[form]) {
          ADD_FAILURE() << "call " << call << ": " << t << ", first " << transcripts[form];
          break;
        }
      }
    }
    EXPECT_EQ(transcripts[1], transcripts[0]) << cases[i].what;
    EXPECT_EQ(transcripts[2], transcripts[0]) << cases[i].what;
  }
}

// An element read from a held Array and coerced to a class is kept for an
// object of that class or of one derived from it, and refused (TypeError
// 1034) otherwise, as the coerce run apart from the read answers.
TEST(ElementCountCode, CoercedElementsOfDerivedClassesAreKept) {
  AS3::Test::LibraryVm vm;
  ListClassesBlock block;
  AbcAssembler& a = block.a;
  const uint32_t index = a.MultinameL(a.NsSet({a.Package("")}));
  struct Case {
    const char* what;
    int element;      // of [new PlainList, new LongList, [], 5]
    uint32_t type;    // the coerce's class
    const char* result;
  };
  const Case cases[] = {
      {"PlainList as Array", 0, block.mArray, ""},
      {"LongList as Array", 1, block.mArray, ""},
      {"Array as Array", 2, block.mArray, ""},
      {"PlainList as PlainList", 0, block.mPlainList, ""},
      {"LongList as PlainList", 1, block.mPlainList, "TypeError 1034"},
      {"Array as LongList", 2, block.mLongList, "TypeError 1034"},
      {"int as Array", 3, block.mArray, "TypeError 1034"},
      {"PlainList as Object", 0, a.QName("", "Object"), ""},
  };
  const size_t count = sizeof cases / sizeof cases[0];
  for (size_t i = 0; i < count; ++i) {
    for (int form = 0; form < 3; ++form) {
      AsmCode code;
      const AsmCode plain = block.New(block.mPlainList), long_ = block.New(block.mLongList);
      for (uint8_t b : plain.Bytes()) code.U8(b);
      for (uint8_t b : long_.Bytes()) code.U8(b);
      code.Op(kNewArray, 0).Op(kPushByte, 5).Op(kNewArray, 4).Op(kSetLocal1);
      code.Op(kPushByte, uint8_t(cases[i].element)).Op(kSetLocal2);
      // A first read forms the name, as the file's first use of it does.
      code.Op(kGetLocal1).Op(kPushByte, 0).Op(kGetProperty, index).Op(kPop);
      ReadHolder(&code, form);
      code.Op(kGetLocal, 2).Op(kGetProperty, index).Op(kCoerce, cases[i].type);
      // The element, then whether it is the one the Array holds.
      code.Op(kGetLocal1).Op(kGetLocal2).Op(kGetProperty, index).Op(kStrictEquals).Op(kReturnValue);
      block.Add("e" + std::to_string(i) + "_" + std::to_string(form), code);
    }
  }
  ASSERT_EQ(block.Load(vm), kNoError);
  for (size_t i = 0; i < count; ++i) {
    for (int form = 0; form < 3; ++form) {
      SCOPED_TRACE(std::string(cases[i].what) + FormName(form));
      CountedValue result;
      const std::string answer = block.Call(vm, "e" + std::to_string(i) + "_" + std::to_string(form), &result);
      EXPECT_EQ(answer, cases[i].result[0] ? cases[i].result : "true");
    }
  }
}

TEST_F(VectorCodeTest, PushAnswersUnderTheBuiltinNamespace) {
  const uint32_t builtinPush = mAsm.QName(mAsm.Namespace(AbcAssembler::kNs_Namespace, kBuiltinUri), "push");
  AsmCode code;
  NewIntVector(code);
  code.Op(kGetLocal1).Op(kPushByte, 1).Op(kPushByte, 2).Op(kCallProperty, builtinPush, 2).Op(kReturnValue);
  CountedValue result;
  ASSERT_EQ(Run(code, &result), kNoError);
  EXPECT_EQ(vm.ToText(result), "2");
}

TEST_F(VectorCodeTest, CoercionToAVectorTypeDoesNotConvertElements) {
  const uint32_t vectorOfInt = mAsm.TypeName(VectorName(), mAsm.QName("", "int"));
  AsmCode rejected;
  Apply(rejected, GetLexOf("", "Number")).Op(kConstruct, 0).Op(kCoerce, vectorOfInt).Op(kReturnValue);
  CountedValue result;
  EXPECT_EQ(Run(rejected, &result), Error("TypeError", 1034));

  AsmCode passes;
  NewIntVector(passes);
  passes.Op(kGetLocal1).Op(kCoerce, vectorOfInt).Op(kGetLocal1).Op(kStrictEquals).Op(kReturnValue);
  ASSERT_EQ(Run(passes, &result), kNoError);
  EXPECT_EQ(vm.ToText(result), "true");

  AsmCode none;
  none.Op(kPushUndefined).Op(kCoerce, vectorOfInt).Op(kReturnValue);
  ASSERT_EQ(Run(none, &result), kNoError);
  EXPECT_EQ(vm.ToText(result), "null");
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
