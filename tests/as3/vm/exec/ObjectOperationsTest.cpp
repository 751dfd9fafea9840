// The interpreter's object operations: objects and arrays made from the
// operand stack, activation and catch scopes, functions and classes,
// enumeration of dynamic properties along the prototype chain, the
// default XML namespace, E4X escaping and the filter check. Operations are
// called directly on a pushed operand stack; a few runs of byte code show
// what only the loop and the translator's operands can (a class
// initializer running before the next instruction, a for-in loop, a catch
// variable read through its slot).
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include "as3/vm/Namespace.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/abc/ScriptClasses.h"
#include "as3/vm/exec/InterpreterFrame.h"
#include "tests/as3/lib/LibraryVm.h"
#include "tests/as3/vm/AbcAssembler.h"
#include "tests/as3/vm/exec/AssembledBlocks.h"
#include "tests/as3/vm/ParsedAbc.h"
#include "tests/as3/vm/TestValues.h"
#include "tests/as3/vm/exec/TranslateBody.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::AbcAssembler;
using Test::AsmClass;
using Test::AsmCode;
using Test::AsmException;
using Test::AsmMethod;
using Test::AsmTrait;
using Test::Error;
using Test::kNoError;

// ABC op-code bytes the byte-code tests write.
enum : uint8_t {
  // These are bare op-codes. The operands are appended by the assembler call, as in
  // Op(kPushByte).U8(42) or Op(kHasNext2, 1, 2), and leaving one out makes the next op-code byte
  // be read as the operand.
  kThrow = 0x03, kLabel = 0x09, kJump = 0x10, kIfTrue = 0x11, kNextName = 0x1E, kPushNull = 0x20,
  kPushByte = 0x24, kPop = 0x29, kPushString = 0x2C, kHasNext2 = 0x32, kReturnVoid = 0x47,
  kReturnValue = 0x48, kNewClass = 0x58, kAdd = 0xA0, kGetLocal1 = 0xD1, kGetLocal2 = 0xD2,
  kGetLocal3 = 0xD3, kSetLocal2 = 0xD6, kSetLocal3 = 0xD7,
};
// The ABC constant kind of an int default value.
constexpr uint8_t kConstantInt = 0x03;

// Drives one VM through its real operand stack: a helper pushes operands, an Op method replaces
// them with its result, and Pop takes that off. A test that leaves an entry behind spoils the
// later comparisons with a saved Top(). gtest builds a new fixture for each test, so prototypes
// changed in one test are not seen by the next.
class ObjectOperationsTest : public ::testing::Test {
 protected:
  // The outer scope holds the global objects of loaded files, so it is emptied before the files
  // go. Left to the destructors the order would be the reverse, since mAssembled is declared after
  // mOuterScope.
  void TearDown() override {
    mOuterScope.Destroy();
    mAssembled.Clear();
  }

  // The result belongs to mAssembled, which TearDown clears; tests check it for null but do not
  // release it.
  LoadedAbcFile* Load(const AbcAssembler& a) { return mAssembled.Load(vm, a); }

  // Runs body of file with its script's global object as this and outer
  // scope; the error ("" for none) and the result.
  Error Run(LoadedAbcFile* file, UInt32 body, CountedValue* result, std::vector<CountedValue> args = {}) {
    // Takes the global of script 0, so a file run through here needs at least one script.
    ScriptObject* global = file->GetScriptGlobal(0);
    CountedValue self;
    self.AssignObject(global);
    // A test may call Run for several files. Without the reset, the second run would still have
    // the first file's global at the bottom of its scope chain.
    mOuterScope.Resize(0);
    mOuterScope.PushBack(self);
    const UInt32 frames = vm->GetFrameCount();
    // The global serves as receiver, as the sole outer scope entry and as the source of the
    // traits. The arguments go in as a raw pointer and a count, with null for none.
    vm->PushCallFrame(Value::GetUndefinedConst(), file, body, self, UInt32(args.size()),
                      args.empty() ? nullptr : args.data(), false, &mOuterScope, global->GetTraits());
    vm->RunTopFrameForResult(result);
    EXPECT_EQ(vm->GetFrameCount(), frames) << "frames left behind";
    // Taking the error also clears it, so a second Run in the same test starts with no exception
    // pending.
    return vm.TakeError();
  }

  // A frame record of body for the operations that read the running
  // frame's file and body (not pushed).
  static void FrameOf(InterpreterFrame* frame, LoadedAbcFile* file, UInt32 body) {
    // Fills in a record by hand and leaves the VM's frame stack alone, so GetFrameCount does not
    // change. Bodies and methods are numbered separately, which is why the method index is read
    // from the body and not assumed to equal it.
    frame->pVM = file->GetVM();
    frame->pFile = file;
    frame->pDomain = file->GetClassDomain();
    frame->BodyIndex = body;
    frame->MethodIndex = UInt32(file->GetAbcFile()->MethodBodies[body]->Method);
  }

  // Operand stack.
  void Push(const Value& v) {
    // PushMove takes its value out of the pointer it is given. Moving a copy leaves the caller's v
    // intact, so a test can push the same value several times.
    Value copy;
    copy.CopyConstruct(v);
    vm->GetOperandStack().PushMove(&copy);
  }
  void PushText(const char* text) { Push(vm.StringValue(text)); }
  void PushInt(SInt32 i) {
    Value v;
    v.InitInt(i);
    Push(v);
  }
  CountedValue Pop() {
    CountedValue v;
    OperandStack& s = vm->GetOperandStack();
    // Swapping hands the entry's reference over to v and leaves a fresh value in the slot, so
    // lowering the top afterwards drops nothing that v still needs. There must be an entry to
    // take: an empty stack is not checked for.
    Value::Swap(&v, s.GetTop());
    s.SetTop(s.GetTop() - 1);
    return v;
  }
  // Points at the last pushed entry, not one past it. Tests save it as base and expect base + 1
  // after a net push of one value and base after none; the comparison means something only while
  // the stack's storage stays where it is.
  Value* Top() { return vm->GetOperandStack().GetTop(); }

  CountedValue NewObject() {
    CountedValue v;
    // A newly made object comes with a reference, which v adopts. For objects that something else
    // holds, such as a script's global, the tests use AssignObject instead.
    v.AdoptObject(vm->MakeObject());
    return v;
  }
  // Lets go of what out held before the lookup writes to it, so one variable can serve several
  // reads. The answer tells whether the property was found.
  bool Get(const Value& object, const char* name, CountedValue* out) {
    out->Release();
    return vm->GetPropertyOfValue(object, vm.Public(name), out);
  }
  // A missing property reads as "<absent>" and one that holds undefined as "undefined", so a test
  // can tell the two apart.
  std::string GetText(const Value& object, const char* name) {
    CountedValue v;
    if (!Get(object, name, &v)) return "<absent>";
    return vm.ToText(v);
  }
  void Set(const Value& object, const char* name, const Value& v) {
    // A failed set is reported with the property's name but does not stop the test, so later
    // failures may only be its consequence.
    EXPECT_TRUE(vm->SetPropertyOfValue(object, vm.Public(name), v)) << name;
  }
  void SetInt(const Value& object, const char* name, SInt32 i) {
    Value v;
    v.InitInt(i);
    Set(object, name, v);
  }
  bool Delete(const Value& object, const char* name) {
    return GetScriptObject(object)->DeleteProperty(vm.Public(name));
  }

  // nextname or nextvalue of object at index.
  CountedValue NextName(const Value& object, SInt32 index) {
    // The order matters: object first, index on top. The operation replaces both with one value,
    // so a single Pop brings the stack back to where it was.
    Push(object);
    PushInt(index);
    vm->OpNextName();
    return Pop();
  }
  CountedValue NextValue(const Value& object, SInt32 index) {
    Push(object);
    PushInt(index);
    vm->OpNextValue();
    return Pop();
  }

  // The loop a for-in compiles to: hasnext2 over the two registers, then
  // nextname of the object register at the index register. after(n) runs
  // after the nth name (1-based).
  struct Entry {
    // Name and value are kept as texts, so they stay readable after the property is deleted. Owner
    // is a plain pointer that keeps nothing alive; it is meant for comparing identities.
    std::string Name;
    std::string Value;
    ScriptObject* Owner;  // the object register when the entry was found
    SInt32 Index;         // the index register then
  };
  // Example: an object with "own", whose prototype has an enumerable "inherited", takes three
  // rounds. The first finds "own" with the object in the register, the second "inherited" with the
  // prototype there, and the third answers false and sets the index to 0. Do not pass undefined or
  // null: hasnext2 then leaves the index register an Int, and the check for UInt fails.
  template <typename After>
  std::vector<Entry> Enumerate(const Value& object, After after) {
    std::vector<Entry> entries;
    CountedValue registers[2];
    // The loop overwrites this register with prototypes and at last with null, so it works on a
    // copy and the caller's value stays as it was.
    registers[0] = object;
    registers[1].SetInt(0);
    // Bounds a walk that would not end. The cap also cuts a long one short without a failure: with
    // 100 entries or more, the closing false answer is never seen.
    for (int guard = 0; guard < 100; ++guard) {
      const Value* before = Top();
      vm->OpHasNext2(registers, 0, 1);
      EXPECT_FALSE(vm->IsExceptionPending()) << vm.TakeError().first;
      EXPECT_EQ(Top(), before + 1) << "hasnext2 pushes one Boolean";
      const CountedValue more = Pop();
      EXPECT_TRUE(more.IsKind(ValueKind::Boolean));
      EXPECT_TRUE(registers[1].IsKind(ValueKind::UInt));
      if (!more.GetBool()) {
        EXPECT_EQ(registers[1].GetUInt(), 0u);
        break;
      }
      const SInt32 index = SInt32(registers[1].GetUInt());
      // Name, value and owner are read before after runs, so a callback that deletes the current
      // property does not change its entry. The braces also fix the evaluation from left to right.
      entries.push_back({vm.ToText(NextName(registers[0], index)), vm.ToText(NextValue(registers[0], index)),
                         GetScriptObject(registers[0]), index});
      after(entries.size());
    }
    // Lets a test look at the register once the walk is over. It is null after a walk that ran to
    // its end.
    mLastObjectRegister = registers[0];
    return entries;
  }
  std::vector<Entry> Enumerate(const Value& object) {
    return Enumerate(object, [](size_t) {});
  }
  static std::vector<std::string> Names(const std::vector<Entry>& entries) {
    std::vector<std::string> names;
    for (const Entry& e : entries) names.push_back(e.Name);
    return names;
  }

  ScriptObject* ObjectPrototype() { return vm.Class("Object")->GetPrototype(); }
  static std::string LibraryVmText(const ScriptString& s) { return AS3::Test::LibraryVm::Text(s); }

  // Declared first and so destroyed last: the scope, the saved register and the assembled files
  // below still need the VM while they go.
  AS3::Test::LibraryVm vm;
  ValueArray mOuterScope;
  CountedValue mLastObjectRegister;
  AS3::Test::AssembledBlocks mAssembled;
};

// Object and array creation

TEST_F(ObjectOperationsTest, NewObjectKeepsTheFirstValueOfARepeatedName) {
  const Value* base = Top();
  PushText("a");
  PushInt(1);
  PushText("b");
  PushInt(2);
  PushText("a");
  PushInt(3);
  // The operand counts pairs, not stack entries: 3 stands for the six values pushed. They read
  // a=1, b=2, a=3 from the deepest up, so the text "1" for a shows that the deepest pair wins.
  vm->OpNewObject(3);
  ASSERT_FALSE(vm->IsExceptionPending()) << vm.TakeError().first;
  ASSERT_EQ(Top(), base + 1) << "the pairs are replaced by the object";
  const CountedValue object = Pop();
  ASSERT_TRUE(object.IsKind(ValueKind::Object));
  ASSERT_NE(GetScriptObject(object), nullptr);
  EXPECT_EQ(GetText(object, "a"), "1");
  EXPECT_EQ(GetText(object, "b"), "2");
  // Two names, not three: the repeated pair adds no entry of its own.
  EXPECT_EQ(Names(Enumerate(object)).size(), 2u);
}

TEST_F(ObjectOperationsTest, NewArrayTakesItsElementsDeepestFirst) {
  struct Case {
    std::vector<const char*> elements;  // null pushes the int 5
    const char* expected;
  };
  const Case cases[] = {
      {{}, ""},
      {{"x", "y", "z"}, "x,y,z"},
      // One number is an element, not a length.
      {{nullptr}, "5"},
      {{"a", nullptr}, "a,5"},
  };
  for (const Case& c : cases) {
    const Value* base = Top();
    for (const char* e : c.elements) {
      if (e)
        PushText(e);
      else
        PushInt(5);
    }
    // With a count of 0 there is nothing to consume, yet an array is still pushed, so the check
    // for base + 1 holds for the empty case as well.
    vm->OpNewArray(UInt32(c.elements.size()));
    ASSERT_FALSE(vm->IsExceptionPending()) << vm.TakeError().first;
    ASSERT_EQ(Top(), base + 1);
    const CountedValue array = Pop();
    EXPECT_EQ(vm.ElementTexts(array), c.expected);
  }
}

TEST_F(ObjectOperationsTest, NewActivationGivesAFreshObjectWithTheBodysSlotDefaults) {
  AbcAssembler a;
  // The initial value takes two fields, an index into the int pool and the kind that says which
  // pool is meant. The other slot has type 0 (untyped) and no value, so it starts as undefined.
  AsmTrait counter = AsmTrait::Slot(a.QName("", "counter"), a.QName("", "int"), 1);
  counter.ValueIndex = a.Int(7);
  counter.ValueKind = kConstantInt;
  const AsmTrait untyped = AsmTrait::Slot(a.QName("", "anything"), 0, 2);
  const uint32_t body =
      a.Body({a.Method(AsmMethod()), 2, 1, 0, 2, AsmCode().Op(kReturnVoid).Bytes(), {}, {counter, untyped}});
  LoadedAbcFile* file = Load(a);
  ASSERT_TRUE(file);
  InterpreterFrame frame;
  FrameOf(&frame, file, body);

  vm->OpNewActivation(frame);
  ASSERT_FALSE(vm->IsExceptionPending()) << vm.TakeError().first;
  const CountedValue first = Pop();
  // The second activation is made before the first is written to. Setting counter to 9 in the
  // first and still reading 7 from the second then shows that they share traits but not slot
  // values.
  vm->OpNewActivation(frame);
  const CountedValue second = Pop();
  ASSERT_NE(GetScriptObject(first), nullptr);
  EXPECT_NE(GetScriptObject(first), GetScriptObject(second)) << "each run of the body has its own activation";
  EXPECT_EQ(GetScriptObject(first)->GetTraits(), GetScriptObject(second)->GetTraits());
  EXPECT_EQ(GetText(first, "counter"), "7");
  EXPECT_EQ(GetText(first, "anything"), "undefined");
  SetInt(first, "counter", 9);
  EXPECT_EQ(GetText(second, "counter"), "7");
}

// Catch scopes come from the translated exception table of the body.
TEST_F(ObjectOperationsTest, NewCatchMakesTheScopeOfTheHandlersVariable) {
  AbcAssembler a;
  // try { pushbyte 1; pop } catch: the handler drops the exception.
  const AsmCode code = AsmCode().Op(kPushByte).U8(1).Op(kPop).Op(kReturnVoid).Op(kPop).Op(kReturnVoid);
  // Offsets in the code: pushbyte and its operand take 0 and 1, pop 2, returnvoid 3, and the
  // handler's pop is at 4. So 0 to 3 is the guarded range, with its end excluded, and 4 the
  // target. The last two fields are the type and the variable's name; zeros mean any type and no
  // variable.
  const std::vector<AsmException> handlers = {
      {0, 3, 4, a.QName("", "Error"), a.QName("", "failure")},
      {0, 3, 4, 0, 0},
  };
  const uint32_t body = a.Body({a.Method(AsmMethod()), 2, 1, 0, 2, code.Bytes(), handlers, {}});
  LoadedAbcFile* file = Load(a);
  ASSERT_TRUE(file);
  InterpreterFrame frame;
  FrameOf(&frame, file, body);
  // The body is never run here, so it is translated explicitly; without that there would be no
  // exception table for newcatch to look into.
  ASSERT_TRUE(AS3::Test::TranslateBody(vm.Get(), file, body, file->GetScriptGlobal(0)->GetTraits(), nullptr));
  ASSERT_FALSE(vm->IsExceptionPending()) << vm.TakeError().first;

  vm->OpNewCatch(file, frame, 0);
  ASSERT_FALSE(vm->IsExceptionPending()) << vm.TakeError().first;
  const CountedValue named = Pop();
  ASSERT_NE(GetScriptObject(named), nullptr);
  EXPECT_EQ(GetText(named, "failure"), "null") << "a typed variable starts as its type's default";
  CountedValue error;
  ASSERT_TRUE(vm->ConstructByClassName("Error", vm->GetDefaultDomain(), &error, 0, nullptr, true));
  // The variable is typed Error, so the test stores a real Error instance and then checks that the
  // same object comes back, not a converted one.
  Set(named, "failure", error);
  CountedValue read;
  ASSERT_TRUE(Get(named, "failure", &read));
  EXPECT_EQ(GetScriptObject(read), GetScriptObject(error));

  vm->OpNewCatch(file, frame, 1);
  ASSERT_FALSE(vm->IsExceptionPending()) << vm.TakeError().first;
  const CountedValue anonymous = Pop();
  ASSERT_NE(GetScriptObject(anonymous), nullptr);
  EXPECT_NE(GetScriptObject(anonymous), GetScriptObject(named));
  // The second handler names no variable, so its scope has no such property at all, in contrast to
  // the first, where it exists and was null at first.
  EXPECT_EQ(GetText(anonymous, "failure"), "<absent>");

  const Value* base = Top();
  // The table has two handlers, so 2 is the first index outside it. The failed operation must
  // leave nothing on the stack.
  vm->OpNewCatch(file, frame, 2);
  EXPECT_EQ(vm.TakeError().first, "VerifyError") << "an index past the table";
  EXPECT_EQ(Top(), base);
}

TEST_F(ObjectOperationsTest, ACaughtExceptionIsReadBackThroughTheCatchScopesSlot) {
  // try { throw 5 } catch (e) { return e }, as compilers write it.
  AbcAssembler a;
  AsmCode code;
  code.Raw({0xD0, 0x30});                    // 0: getlocal0, pushscope
  code.Raw({0x24, 0x05, 0x03});              // 2: pushbyte 5, throw
  code.Op(kReturnVoid);                      // 5
  // The handler starts with the thrown 5 on the operand stack and an empty scope stack, hence the
  // second getlocal0, pushscope. After newcatch the stack is 5, scope; the two dups feed local 1
  // and the scope stack; swap gives scope, 5, which setslot consumes. The catch scope is then
  // scope entry 1, above the receiver at 0, so getscopeobject 1 finds it.
  code.Raw({0xD0, 0x30, 0x5A, 0x00});        // 6: getlocal0, pushscope, newcatch 0
  code.Raw({0x2A, 0xD5, 0x2A, 0x30, 0x2B});  // dup, setlocal1, dup, pushscope, swap
  code.Raw({0x6D, 0x01});                    // setslot 1: e = the exception
  code.Raw({0x65, 0x01, 0x6C, 0x01});        // getscopeobject 1, getslot 1
  code.Op(kReturnValue);
  // The range 2 to 5 covers pushbyte at 2 and 3 and throw at 4, and the handler begins at 6. These
  // numbers depend on the byte counts above: adding an instruction before the handler means
  // changing them too.
  const std::vector<AsmException> handlers = {{2, 5, 6, 0, a.QName("", "e")}};
  const uint32_t body = a.Body({a.Method(AsmMethod()), 3, 2, 0, 2, code.Bytes(), handlers, {}});
  LoadedAbcFile* file = Load(a);
  ASSERT_TRUE(file);
  CountedValue result;
  ASSERT_EQ(Run(file, body, &result), kNoError);
  EXPECT_EQ(vm.ToText(result), "5");
}

TEST_F(ObjectOperationsTest, NewFunctionSavesTheOuterScopeAndTheFramesScopeEntries) {
  AbcAssembler a;
  a.Function(AsmCode().Op(kReturnVoid), 1, 1);
  // This method has no body, which is enough here because the function made from it is never
  // called.
  const uint32_t inner = a.Method(AsmMethod());
  LoadedAbcFile* file = Load(a);
  ASSERT_TRUE(file);
  // A frame of body 0 whose scope stack holds one entry of its own.
  ScriptObject* global = file->GetScriptGlobal(0);
  CountedValue self;
  self.AssignObject(global);
  mOuterScope.PushBack(self);
  vm->PushCallFrame(Value::GetUndefinedConst(), file, 0, self, 0, nullptr, false, &mOuterScope, global->GetTraits());
  ASSERT_FALSE(vm->IsExceptionPending()) << vm.TakeError().first;
  const CountedValue scopeEntry = NewObject();
  // Now there are two sources of scope: the outer scope passed to the frame, holding the global,
  // and the scope stack, holding this object. The function has to save both, outer scope first.
  vm->GetScopeStack().PushBack(scopeEntry);

  vm->OpNewFunction(*vm->GetTopFrame(), inner);
  ASSERT_FALSE(vm->IsExceptionPending()) << vm.TakeError().first;
  const CountedValue function = Pop();
  // The frame goes before the saved scope is looked at. The scope stack is then empty, while the
  // function still has its two entries, so it must hold its own and not refer to the frame's.
  vm->PopTopFrame();
  ASSERT_TRUE(function.IsKind(ValueKind::Function));
  const ValueArray* saved = GetScriptObject(function)->GetSavedScope();
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->GetCount(), 2u);
  EXPECT_EQ(GetScriptObject((*saved)[0]), global);
  EXPECT_EQ(GetScriptObject((*saved)[1]), GetScriptObject(scopeEntry));
  EXPECT_EQ(vm->GetScopeStack().GetCount(), 0u) << "the frame's exit cuts its scope entries";
}

// Classes

class NewClassTest : public ObjectOperationsTest {
 protected:
  // One class C in the package uri: with Object as its base unless
  // baseless; its static initializer runs classInit. Body 0 runs script.
  LoadedAbcFile* LoadClass(const std::string& uri, bool baseless, const AsmCode& classInit = AsmCode().Op(kReturnVoid),
                           const AsmCode& script = AsmCode().Op(kReturnVoid)) {
    AbcAssembler a;
    // The script's body must be added first, because the tests run it as body 0. The instance
    // initializer becomes body 1 and the static initializer body 2.
    a.Function(script, 2, 1);
    const uint32_t init = a.Method(AsmMethod());
    a.Body({init, 1, 1, 0, 1, AsmCode().Op(kReturnVoid).Bytes(), {}, {}});
    const uint32_t classInitMethod = a.Method(AsmMethod());
    a.Body({classInitMethod, 2, 1, 0, 1, classInit.Bytes(), {}, {}});
    AsmClass c;
    c.Name = a.QName(uri, "C");
    // Name index 0 says that the class has no base. A baseless class then takes null as the
    // operand of newclass.
    c.Super = baseless ? 0 : a.QName("", "Object");
    c.InstanceInit = init;
    c.ClassInit = classInitMethod;
    a.Class(c);
    // Compares the first 10 characters, the length of the prefix, so "ambrel.vyx.nowhere" matches
    // and "test" does not. The filler is added after C, which keeps C at class index 0, the index
    // the tests pass to newclass. It reuses C's initializers and base.
    if (uri.compare(0, 10, "ambrel.vyx") == 0) {
      // A block must bind a class of its own to load.
      c.Name = a.QName("filler", "Filler");
      a.Class(c);
    }
    return Load(a);
  }
  CountedValue ObjectClass() {
    // The Object class as the operand that newclass expects below its result when the class names
    // Object as its base.
    CountedValue v;
    v.AssignClass(vm.Class("Object"));
    return v;
  }
};

TEST_F(NewClassTest, ABaseThatIsNoClassOrIsMissingRaisesTypeError1009) {
  struct Case {
    const char* what;
    bool baseless;
    int base;  // 0 Undefined, 1 null, 2 the int 5, 3 an object
  };
  // The first case shows that a class without a base still refuses an operand that is neither null
  // nor a class. The other three name Object as base, where undefined, null and a plain object are
  // each refused.
  const Case cases[] = {
      {"an int base", true, 2},
      {"an object base", false, 3},
      {"no base for a class that names one", false, 0},
      {"a null base for a class that names one", false, 1},
  };
  for (const Case& c : cases) {
    // The position in the table gives each round a package of its own, "testa" to "testd", so one
    // round's class cannot be taken for that of another in the shared VM.
    LoadedAbcFile* file = LoadClass("test" + std::string(1, char('a' + (&c - cases))), c.baseless);
    ASSERT_TRUE(file) << c.what;
    const Value* base = Top();
    switch (c.base) {
      case 0: Push(Value::GetUndefinedConst()); break;
      case 1: Push(Value::GetNullConst()); break;
      case 2: PushInt(5); break;
      default: Push(NewObject()); break;
    }
    const UInt32 frames = vm->GetFrameCount();
    vm->OpNewClass(file, 0);
    EXPECT_EQ(vm.TakeError(), Error("TypeError", 1009)) << c.what;
    // The check fails before a static initializer's frame is pushed, so there is nothing for the
    // loop to run afterwards.
    EXPECT_EQ(vm->GetFrameCount(), frames) << c.what;
    // On an error the base operand stays on the stack and the test has to remove it. The same
    // holds for the ReferenceError case further down.
    Pop();
    EXPECT_EQ(Top(), base);
  }
}

TEST_F(NewClassTest, MakesTheClassOnceAndPushesItsInitializerOnce) {
  LoadedAbcFile* file = LoadClass("test", false);
  ASSERT_TRUE(file);
  const UInt32 frames = vm->GetFrameCount();
  Push(ObjectClass());
  vm->OpNewClass(file, 0);
  ASSERT_FALSE(vm->IsExceptionPending()) << vm.TakeError().first;
  EXPECT_EQ(vm->GetFrameCount(), frames + 1) << "the static initializer waits for the loop";
  // Runs the waiting initializer. The class value is popped only after this, when the frame is
  // gone.
  EXPECT_EQ(vm->ExecuteCode(1), 0u);
  ASSERT_FALSE(vm->IsExceptionPending()) << vm.TakeError().first;
  const CountedValue made = Pop();
  ASSERT_TRUE(made.IsKind(ValueKind::Class));
  EXPECT_EQ(vm.ToText(made), "[class C]");

  Push(ObjectClass());
  vm->OpNewClass(file, 0);
  ASSERT_FALSE(vm->IsExceptionPending()) << vm.TakeError().first;
  // Equal to the count from before the first newclass: the first initializer's frame has finished
  // and the second newclass pushed none. The identity check below shows that the class was found,
  // not made again.
  EXPECT_EQ(vm->GetFrameCount(), frames) << "an existing class runs no initializer";
  const CountedValue again = Pop();
  EXPECT_EQ(GetScriptObject(again), GetScriptObject(made));
}

TEST_F(NewClassTest, AnExtensionClassThatTheGlobalObjectLacksRaisesReferenceError1069) {
  LoadedAbcFile* file = LoadClass("ambrel.vyx.nowhere", false);
  ASSERT_TRUE(file);
  const Value* base = Top();
  Push(ObjectClass());
  // The package prefix makes this an extension class, which is looked up and not built from the
  // block. Nothing defines C under that name, so the lookup fails although the block itself
  // describes such a class.
  vm->OpNewClass(file, 0);
  EXPECT_EQ(vm.TakeError(), Error("ReferenceError", 1069));
  Pop();
  EXPECT_EQ(Top(), base);
}

TEST_F(NewClassTest, TheStaticInitializerRunsBeforeTheNextInstruction) {
  // The initializer throws 1; after newclass the script would return 42.
  const AsmCode script = AsmCode().Op(kPushNull).Op(kNewClass, 0).Op(kPop).Op(kPushByte).U8(42).Op(kReturnValue);
  LoadedAbcFile* file = LoadClass("test", true, AsmCode().Op(kPushByte).U8(1).Op(kThrow), script);
  ASSERT_TRUE(file);
  CountedValue result;
  // The thrown value is the int 1, not an Error object, so the report has the text "1" and the
  // code 0. Had the initializer run later, the script would have returned 42 first.
  EXPECT_EQ(Run(file, 0, &result), Error("1", 0));
  EXPECT_TRUE(result.IsUndefined());

  // Without the throw the script goes on after the initializer.
  LoadedAbcFile* quiet = LoadClass("quiet", true, AsmCode().Op(kReturnVoid), script);
  ASSERT_TRUE(quiet);
  // The same script without the throw must reach its returnvalue; otherwise the first half could
  // pass merely because the script never gets beyond newclass.
  EXPECT_EQ(Run(quiet, 0, &result), kNoError);
  EXPECT_EQ(vm.ToText(result), "42");
}

// Enumeration

TEST_F(ObjectOperationsTest, ForInVisitsEachPropertyOnceAndSkipsDeletedOnes) {
  const CountedValue object = NewObject();
  const char* const names[] = {"a", "b", "c", "d", "e", "f"};
  for (int i = 0; i < 6; ++i) SetInt(object, names[i], i);
  const std::vector<Entry> all = Enumerate(object);
  // The test does not depend on a particular order. It compares sorted names here, and afterwards
  // takes the order of this first walk as the reference for the later ones.
  std::vector<std::string> sorted = Names(all);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, std::vector<std::string>({"a", "b", "c", "d", "e", "f"}));
  for (const Entry& e : all) {
    // The values were given by position, so the name tells the value: "c" minus "a" is 2, and c
    // was set to 2.
    EXPECT_EQ(e.Value, std::to_string(e.Name[0] - 'a')) << e.Name;
    EXPECT_EQ(e.Owner, GetScriptObject(object)) << "own properties keep the object register";
  }
  // The lines below index into the list of names, so a wrong count has to end the test here.
  ASSERT_EQ(all.size(), 6u);

  // A property deleted in the middle leaves the others in their order.
  std::vector<std::string> expected = Names(all);
  ASSERT_TRUE(Delete(object, expected[2].c_str()));
  expected.erase(expected.begin() + 2);
  EXPECT_EQ(Names(Enumerate(object)), expected);

  // Deleted while the loop runs: a later property is skipped, the loop
  // goes on with the rest.
  const std::string victim = expected[3];
  // Five names are left, and the victim is the fourth. It is deleted once the first name was
  // delivered, so the walk has not come to it yet, and four names must be seen.
  const std::vector<Entry> during =
      Enumerate(object, [&](size_t n) {
        if (n == 1) {
          EXPECT_TRUE(Delete(object, victim.c_str()));
        }
      });
  expected.erase(expected.begin() + 3);
  EXPECT_EQ(Names(during), expected);
  EXPECT_TRUE(mLastObjectRegister.IsNull()) << "the loop ends with a null object register";
}

TEST_F(ObjectOperationsTest, NextNameAndNextValueOfAnIndexWithoutEntryAreUndefined) {
  const CountedValue object = NewObject();
  SetInt(object, "kept", 1);
  SetInt(object, "gone", 2);
  SInt32 goneIndex = 0;
  for (const Entry& e : Enumerate(object))
    if (e.Name == "gone") goneIndex = e.Index;
  // The index is noted while the property still exists. It must be above 0, since 0 is what a walk
  // starts from and what it ends with.
  ASSERT_GT(goneIndex, 0);
  ASSERT_TRUE(Delete(object, "gone"));
  // The elements 10 and 20 answer to the indices 1 and 2, one more than their positions: index 2
  // has the name "1" and the value 20. Index 3 is therefore the first one past them.
  const CountedValue array = [&] {
    PushInt(10);
    PushInt(20);
    vm->OpNewArray(2);
    return Pop();
  }();
  const CountedValue empty = NewObject();
  struct Case {
    const char* what;
    const Value* object;
    SInt32 index;
  };
  const Case cases[] = {
      {"a deleted property", &object, goneIndex},
      {"past the table", &object, 100000},
      {"index 0", &object, 0},
      {"a negative index", &object, -1},
      {"an object without dynamic properties", &empty, 1},
      {"an array past its elements and properties", &array, 3},
      {"an array at a negative index", &array, -5},
  };
  for (const Case& c : cases) {
    const Value* base = Top();
    EXPECT_TRUE(NextName(*c.object, c.index).IsUndefined()) << c.what;
    EXPECT_TRUE(NextValue(*c.object, c.index).IsUndefined()) << c.what;
    // An index without an entry still uses up both operands and pushes one result; it is no error.
    EXPECT_EQ(Top(), base) << c.what;
  }
  // The array's own elements are named by their indices.
  EXPECT_EQ(vm.ToText(NextName(array, 2)), "1");
  EXPECT_EQ(vm.ToText(NextValue(array, 2)), "20");
}

// An Int or UInt index is read in place; it must answer as an index of
// another kind with the same conversion, which converts in full.
TEST_F(ObjectOperationsTest, IndicesOfEveryKindAnswerAsTheirConversion) {
  const CountedValue object = NewObject();
  // The same value throughout: the answers are told apart by name and index, not by value.
  for (const char* name : {"a", "b", "c"}) SetInt(object, name, 7);
  struct Case {
    const char* what;
    CountedValue inPlace;
    CountedValue converted;
  };
  // Each pair holds an index read directly and one of another kind that converts to it. In the
  // fourth, 0x80000001 is 2147483649, which becomes -2147483647 as a signed int, so both sides
  // have to treat the high bit alike.
  std::vector<Case> cases = {
      {"true", AS3::Test::IntValue(1), AS3::Test::BoolValue(true)},
      {"false", AS3::Test::UIntValue(0), AS3::Test::BoolValue(false)},
      {"-1", AS3::Test::IntValue(-1), AS3::Test::NumberValue(-1.0)},
      {"past 2^31", AS3::Test::UIntValue(0x80000001u), AS3::Test::NumberValue(2147483649.0)},
      {"past the entries", AS3::Test::IntValue(40000), vm.StringValue("40000")},
  };
  // The indices of the entries and those just before them.
  for (const Entry& e : Enumerate(object)) {
    // The index just before an entry matters for hasnext2, which looks for the next entry after
    // the index it is given.
    for (SInt32 index : {e.Index, e.Index - 1}) {
      const std::string text = std::to_string(index);
      // The fraction forces a real conversion: index 1 is paired with 1.5, which is cut to 1. The
      // UInt case is paired with the decimal text of the same index.
      cases.push_back({"Int", AS3::Test::IntValue(index), AS3::Test::NumberValue(index + 0.5)});
      cases.push_back({"UInt", AS3::Test::UIntValue(UInt32(index)), vm.StringValue(text.c_str())});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + vm.ToText(c.converted));
    // One string gathers the three operations: the name, the value, then whether hasnext2 found
    // more, its new index and the state of the object register. Comparing the strings compares the
    // whole outcome, whatever it is for that index.
    std::string answers[2];
    for (int k = 0; k < 2; ++k) {
      const Value& index = k == 0 ? c.inPlace : c.converted;
      std::string& out = answers[k];
      Push(object);
      Push(index);
      vm->OpNextName();
      out += vm.ToText(Pop()) + ";";
      Push(object);
      Push(index);
      vm->OpNextValue();
      out += vm.ToText(Pop()) + ";";
      // Fresh registers for each variant, because hasnext2 writes to both and would otherwise hand
      // its result on to the next round.
      CountedValue registers[2];
      registers[0] = object;
      registers[1] = index;
      vm->OpHasNext2(registers, 0, 1);
      out += vm.ToText(Pop()) + "," + vm.ToText(registers[1]) + "," + (registers[0].IsNull() ? "null" : "object");
      EXPECT_FALSE(vm->IsExceptionPending());
    }
    EXPECT_EQ(answers[0], answers[1]);
  }
}

TEST_F(ObjectOperationsTest, HasNext2RejectsOneRegisterForBoth) {
  // A single register is enough, since the operation must refuse equal register numbers. It raises
  // the error without pushing a Boolean.
  CountedValue registers[1];
  registers[0] = NewObject();
  const Value* base = Top();
  vm->OpHasNext2(registers, 0, 0);
  EXPECT_EQ(vm.TakeError(), Error("TypeError", 1124));
  EXPECT_EQ(Top(), base);
}

TEST_F(ObjectOperationsTest, HasNext2OfUndefinedOrNullIsFalseAndChangesNoRegister) {
  const Value* cases[] = {&Value::GetUndefinedConst(), &Value::GetNullConst()};
  for (const Value* v : cases) {
    CountedValue registers[2];
    registers[0] = *v;
    // An Int of 7 makes a write visible: hasnext2 otherwise stores its index as a UInt, so either
    // another kind or another number would show it.
    registers[1].SetInt(7);
    vm->OpHasNext2(registers, 0, 1);
    ASSERT_FALSE(vm->IsExceptionPending());
    const CountedValue more = Pop();
    ASSERT_TRUE(more.IsKind(ValueKind::Boolean));
    EXPECT_FALSE(more.GetBool());
    EXPECT_EQ(registers[0].GetKind(), v->GetKind());
    EXPECT_TRUE(registers[1].IsKind(ValueKind::Int));
    EXPECT_EQ(registers[1].GetInt(), 7);
  }
}

TEST_F(ObjectOperationsTest, HasNext2WithoutEnumerablePropertiesNullsTheObjectRegister) {
  const CountedValue object = NewObject();
  // The object does have a dynamic property, just not an enumerable one. This differs from an
  // empty object, and the result must still be the normal end of a walk: false, a null object
  // register and a UInt index of 0.
  ASSERT_TRUE(GetScriptObject(object)->AddDynamicPropertyByString(vm.Str("hidden"), Value::GetNullConst(),
                                                                  kDynamicFlag_NotEnumerable));
  CountedValue registers[2];
  registers[0] = object;
  registers[1].SetInt(0);
  vm->OpHasNext2(registers, 0, 1);
  ASSERT_FALSE(vm->IsExceptionPending()) << vm.TakeError().first;
  const CountedValue more = Pop();
  ASSERT_TRUE(more.IsKind(ValueKind::Boolean));
  EXPECT_FALSE(more.GetBool());
  EXPECT_TRUE(registers[0].IsNull());
  ASSERT_TRUE(registers[1].IsKind(ValueKind::UInt));
  EXPECT_EQ(registers[1].GetUInt(), 0u);
}

TEST_F(ObjectOperationsTest, HasNext2GoesOnWithThePrototypesOfTheClassChain) {
  ScriptObject* prototype = ObjectPrototype();
  ASSERT_TRUE(prototype);
  // Flags of 0 leave the property enumerable, unlike the hidden one in the previous test. The
  // prototype belongs to this fixture's VM, so the change ends with the test.
  ASSERT_TRUE(prototype->AddDynamicPropertyByString(vm.Str("inherited"), vm.StringValue("i"), 0));
  CountedValue prototypeValue;
  prototypeValue.AssignObject(prototype);
  const CountedValue object = NewObject();
  SetInt(object, "own", 1);
  CountedValue five;
  five.SetInt(5);
  struct Case {
    const char* what;
    const Value* start;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"an object", &object, {"own", "inherited"}},
      {"a primitive", &five, {"inherited"}},
      // The prototype is itself an Object: it is not walked into again.
      {"the prototype itself", &prototypeValue, {"inherited"}},
  };
  for (const Case& c : cases) {
    const std::vector<Entry> entries = Enumerate(*c.start);
    EXPECT_EQ(Names(entries), c.names) << c.what;
    // back() on an empty vector is undefined behavior, so after a failed comparison of names an
    // empty result is skipped.
    if (entries.empty()) continue;
    EXPECT_EQ(entries.back().Owner, prototype) << c.what << ": the object register holds the prototype";
    EXPECT_EQ(entries.back().Value, "i") << c.what;
  }
}

TEST_F(ObjectOperationsTest, HasNextAsksTheObjectAloneAndANamespaceListsUriAndPrefix) {
  // Present so that hasnext could go wrong: if it went on to the prototype as hasnext2 does, the
  // object's list would also show "inherited=i".
  ASSERT_TRUE(ObjectPrototype()->AddDynamicPropertyByString(vm.Str("inherited"), vm.StringValue("i"), 0));
  const CountedValue object = NewObject();
  SetInt(object, "own", 1);
  CountedValue ns;
  NamespaceObject* made = vm->MakeNamespace(NamespaceKind::Public, vm.Str("urn:x"), vm.StringValue("p"));
  ASSERT_TRUE(made);
  ns.InitObjectKind(ValueKind::Namespace, made);
  // ns took a reference of its own, so the one that came with the new Namespace is given back.
  // From here on ns keeps it alive.
  made->Release();
  struct Case {
    const Value* subject;
    std::vector<std::string> entries;  // name=value in index order
  };
  const Case cases[] = {
      {&object, {"own=1"}},
      {&ns, {"uri=urn:x", "prefix=p"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> seen;
    SInt32 index = 0;
    for (int guard = 0; guard < 10; ++guard) {
      Push(*c.subject);
      PushInt(index);
      vm->OpHasNext();
      ASSERT_FALSE(vm->IsExceptionPending());
      const CountedValue next = Pop();
      ASSERT_TRUE(next.IsKind(ValueKind::UInt));
      if (next.GetUInt() == 0) break;
      // The answer is the index for the next round. For the Namespace the walk goes 0, 1 (uri), 2
      // (prefix), then 0, which ends it.
      index = SInt32(next.GetUInt());
      seen.push_back(vm.ToText(NextName(*c.subject, index)) + "=" + vm.ToText(NextValue(*c.subject, index)));
    }
    EXPECT_EQ(seen, c.entries);
  }
  // hasnext2 walks a Namespace the same way, keeping it in its register.
  CountedValue registers[2];
  // Index 2 is the last entry, so the first call answers false. The second starts from 1 and finds
  // 2 with the register not set again, which works because a Namespace stays there even at the
  // end, where a plain object would be replaced by null.
  registers[0] = ns;
  registers[1].SetInt(2);
  vm->OpHasNext2(registers, 0, 1);
  EXPECT_FALSE(Pop().GetBool());
  registers[1].SetInt(1);
  vm->OpHasNext2(registers, 0, 1);
  EXPECT_TRUE(Pop().GetBool());
  EXPECT_EQ(registers[1].GetUInt(), 2u);
  EXPECT_TRUE(registers[0].IsKind(ValueKind::Namespace));
}

TEST_F(ObjectOperationsTest, AForInLoopOfByteCodeSeesTheEnumerationOrder) {
  // text = ""; for (name in argument) text += name + ","; return text
  AbcAssembler a;
  AsmCode code;
  code.Op(kPushByte).U8(0).Op(kSetLocal2).Op(kPushString, a.String("")).Op(kSetLocal3);
  // The test stands at the bottom, so the loop is entered by a jump to it and an empty object
  // skips the body. The target is not known yet; Land fills it in further down.
  const size_t toCheck = code.BranchForward(kJump);
  const uint32_t body = code.Here();
  // The label marks the target of the backward branch. The accumulated text goes on the stack
  // before the object and index, so that add has it as its left operand once nextname has replaced
  // those two.
  code.Op(kLabel).Op(kGetLocal3).Op(kGetLocal1).Op(kGetLocal2).Op(kNextName).Op(kAdd);
  code.Op(kPushString, a.String(",")).Op(kAdd).Op(kSetLocal3);
  code.Land(toCheck);
  // Registers 1 and 2 are the argument and the index, the same two that nextname reads in the
  // body. hasnext2 updates both itself, so the loop has no separate step to advance them.
  code.Op(kHasNext2, 1, 2).BranchTo(kIfTrue, body);
  code.Op(kGetLocal3).Op(kReturnValue);
  AsmMethod m;
  m.Params = {0};
  // Four locals are in use: 0 the receiver, 1 the argument, 2 the index and 3 the text.
  const uint32_t index = a.Body({a.Method(m), 4, 4, 0, 1, code.Bytes(), {}, {}});
  LoadedAbcFile* file = Load(a);
  ASSERT_TRUE(file);

  const CountedValue object = NewObject();
  const char* const names[] = {"p", "q", "r", "s"};
  for (int i = 0; i < 4; ++i) SetInt(object, names[i], i);
  ASSERT_TRUE(Delete(object, "q"));
  std::string expected;
  for (const std::string& name : Names(Enumerate(object))) expected += name + ",";
  // Three names of one letter with a comma each make 6. Any other length would mean that the
  // deleted q was still listed or that something inherited was added.
  ASSERT_EQ(expected.size(), 6u);
  CountedValue result;
  ASSERT_EQ(Run(file, index, &result, {object}), kNoError);
  EXPECT_EQ(vm.ToText(result), expected);
}

// The default XML namespace

TEST_F(ObjectOperationsTest, DxnsLateSetsANamespaceOrTheUriOfAText) {
  NamespaceObject* before = vm->MakeNamespace(NamespaceKind::Public, vm.Str("urn:before"), Value::GetUndefinedConst());
  ASSERT_TRUE(before);
  CountedValue given;
  NamespaceObject* givenNs = vm->MakeNamespace(NamespaceKind::Public, vm.Str("urn:given"), vm.StringValue("g"));
  ASSERT_TRUE(givenNs);
  given.InitObjectKind(ValueKind::Namespace, givenNs);
  // given holds its own reference now, which keeps givenNs usable for the identity check below.
  givenNs->Release();
  CountedValue number;
  number.SetInt(12);
  struct Case {
    const char* what;
    CountedValue operand;
    const char* uri;  // the default namespace's URI afterwards
    bool same;        // the given Namespace itself
  };
  const Case cases[] = {
      {"the empty string", vm.StringValue(""), "urn:before", false},
      {"a Namespace", given, "urn:given", true},
      {"a text", vm.StringValue("urn:text"), "urn:text", false},
      {"a number's text", number, "12", false},
  };
  for (const Case& c : cases) {
    // Each case starts from the same default, so "urn:before" afterwards means that the operand
    // changed nothing, not that an earlier case left it.
    vm->SetDefaultXmlNamespace(before);
    const Value* base = Top();
    Push(c.operand);
    vm->OpSetDefaultXmlNamespaceLate();
    ASSERT_FALSE(vm->IsExceptionPending()) << c.what << ": " << vm.TakeError().first;
    EXPECT_EQ(Top(), base) << c.what << ": the operand is popped";
    NamespaceObject* now = vm->GetDefaultXmlNamespace();
    ASSERT_TRUE(now) << c.what;
    EXPECT_EQ(LibraryVmText(now->GetUri()), c.uri) << c.what;
    if (c.same) {
      EXPECT_EQ(now, givenNs) << c.what;
    }
    // The empty string is left out here because it makes no namespace: the default is still before
    // itself, so the inequality would fail.
    if (!c.same && std::string(c.uri) != "urn:before") {
      EXPECT_TRUE(now->GetPrefix().IsUndefined()) << c.what << ": a namespace made from a text has no prefix";
      EXPECT_NE(now, before) << c.what;
    }
  }
  // The default is cleared before the test gives up its own reference to before.
  vm->SetDefaultXmlNamespace(nullptr);
  before->Release();
}

TEST_F(ObjectOperationsTest, DxnsTakesItsUriFromTheStringPool) {
  AbcAssembler a;
  const uint32_t empty = a.String("");
  const uint32_t uri = a.String("urn:pool");
  a.Function(AsmCode().Op(kReturnVoid), 1, 1);
  LoadedAbcFile* file = Load(a);
  ASSERT_TRUE(file);
  InterpreterFrame frame;
  FrameOf(&frame, file, 0);
  // No default was set in this VM, so it is still null afterwards. Had the empty string made a
  // namespace, there would be one here.
  vm->OpSetDefaultXmlNamespace(frame, empty);
  EXPECT_EQ(vm->GetDefaultXmlNamespace(), nullptr) << "the empty URI changes nothing";
  vm->OpSetDefaultXmlNamespace(frame, uri);
  ASSERT_FALSE(vm->IsExceptionPending()) << vm.TakeError().first;
  ASSERT_TRUE(vm->GetDefaultXmlNamespace());
  EXPECT_EQ(LibraryVmText(vm->GetDefaultXmlNamespace()->GetUri()), "urn:pool");
  NamespaceObject* set = vm->GetDefaultXmlNamespace();
  vm->OpSetDefaultXmlNamespace(frame, 1000);
  EXPECT_EQ(vm.TakeError().first, "VerifyError") << "an index past the pool";
  // A bad index must not clear or replace the default that the valid call has just set.
  EXPECT_EQ(vm->GetDefaultXmlNamespace(), set);
  vm->SetDefaultXmlNamespace(nullptr);
}

// E4X escaping and filters

TEST_F(ObjectOperationsTest, EscapeXmlElementEscapesTheTextOfTheValue) {
  CountedValue number, flag;
  number.SetNumber(2.5);
  flag.SetBool(true);
  struct Case {
    CountedValue operand;
    const char* text;
  };
  // Markup characters are replaced, while quotes, tabs and line breaks stay. Text that is already
  // escaped is escaped again: "&amp;" becomes "&amp;amp;". Numbers and Booleans are turned into
  // text first, and the result is a String in each case.
  const Case cases[] = {
      {vm.StringValue("a<b>&c"), "a&lt;b&gt;&amp;c"},
      {vm.StringValue("\"quotes\" 'and' \t\n\r stay"), "\"quotes\" 'and' \t\n\r stay"},
      {vm.StringValue("&amp;"), "&amp;amp;"},
      {vm.StringValue(""), ""},
      {number, "2.5"},
      {flag, "true"},
  };
  for (const Case& c : cases) {
    Push(c.operand);
    vm->OpEscapeXmlElement();
    ASSERT_FALSE(vm->IsExceptionPending()) << c.text << ": " << vm.TakeError().first;
    const CountedValue escaped = Pop();
    EXPECT_TRUE(escaped.IsKind(ValueKind::String)) << c.text;
    EXPECT_EQ(vm.ToText(escaped), c.text);
  }
  // Here undefined and null are errors with different codes. The attribute form in the next test
  // accepts both and writes them as the words "undefined" and "null".
  const std::pair<const Value*, SInt32> errors[] = {{&Value::GetUndefinedConst(), 1010},
                                                    {&Value::GetNullConst(), 1009}};
  for (const auto& e : errors) {
    Push(*e.first);
    vm->OpEscapeXmlElement();
    EXPECT_EQ(vm.TakeError(), Error("TypeError", e.second));
    // The failed operation leaves one entry on the stack, which has to go before the next round.
    Pop();
  }
}

TEST_F(ObjectOperationsTest, EscapeXmlAttributeEscapesQuotesAndLineBreaks) {
  struct Case {
    CountedValue operand;
    const char* text;
  };
  // The set of escaped characters differs from that for elements: the double quote, tab, line feed
  // and carriage return are replaced too, but ">" stays. An apostrophe is left alone in both.
  const Case cases[] = {
      {vm.StringValue("a<\"b\">&'c'"), "a&lt;&quot;b&quot;>&amp;'c'"},
      {vm.StringValue("\t\n\r"), "&#x9;&#xA;&#xD;"},
      {vm.StringValue("plain"), "plain"},
      {CountedValue(Value::GetNullConst()), "null"},
      {CountedValue(Value::GetUndefinedConst()), "undefined"},
  };
  for (const Case& c : cases) {
    Push(c.operand);
    vm->OpEscapeXmlAttribute();
    ASSERT_FALSE(vm->IsExceptionPending()) << c.text << ": " << vm.TakeError().first;
    const CountedValue escaped = Pop();
    EXPECT_TRUE(escaped.IsKind(ValueKind::String)) << c.text;
    EXPECT_EQ(vm.ToText(escaped), c.text);
  }
}

TEST_F(ObjectOperationsTest, CheckFilterRaisesTypeError1123ForValuesThatAreNoXml) {
  const CountedValue object = NewObject();
  // A string that reads like XML is still a String: the check goes by the kind of value, not by
  // its text.
  const CountedValue text = vm.StringValue("<a/>");
  const Value* cases[] = {&object, &text, &Value::GetNullConst(), &Value::GetUndefinedConst()};
  for (const Value* v : cases) {
    const Value* base = Top();
    Push(*v);
    vm->OpCheckFilter();
    EXPECT_EQ(vm.TakeError(), Error("TypeError", 1123));
    EXPECT_EQ(Top(), base + 1) << "the value stays for the handler to unwind";
    Pop();
  }
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
