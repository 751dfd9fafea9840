// Raising errors, the pending exception and the report of uncaught
// exceptions.
#include <gtest/gtest.h>

#include <functional>

#include "tests/as3/vm/TestVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::TestErrorObject;
using Test::TestVm;

// test.Traced: getStackTrace and toString behave as the mode says.
enum TraceMode { kTraceText, kTraceEmpty, kTraceThrows, kTraceAndTextThrow };
// Global because thunks are plain functions with a fixed signature and no room for test data. A
// test sets it before the report runs and puts back kTraceText when done.
TraceMode gMode = kTraceText;

// Throws in two of the four modes. Otherwise it returns "at frame 1" or, for kTraceEmpty, an empty
// string, which lets a test tell a missing trace from a failing one.
void TraceThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  if (gMode == kTraceThrows || gMode == kTraceAndTextThrow) {
    vm->ThrowTypeError(1009);
    return;
  }
  result->AssignString(vm->Intern(gMode == kTraceText ? "at frame 1" : ""));
}

// Still succeeds under kTraceThrows, so that mode shows the fallback from a failed stack trace to
// toString. In kTraceAndTextThrow neither method gives a text.
void TextThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  if (gMode == kTraceAndTextThrow) {
    vm->ThrowRangeError(1112);
    return;
  }
  result->AssignString(vm->Intern("traced"));
}

// Object's text for a plain object that has a dynamic toString.
void PlainTextThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  result->AssignString(vm->Intern("plain"));
}
const NativeMethodRecord kPlainText = {PlainTextThunk, nullptr, "toString", nullptr,
                                       PackMethod(0, kMember_Method, 0, 0)};

// Declared ahead because the class record below stores its address, while its body in turn needs
// the address of that record.
StaticTraits* BuildTraced(VirtualMachine* vm);
const NativeTypeRecord kTracedType = {NativeTypeRecord::kFlag_Always, "Traced", "test", &kObjectType,
                                      kNoInterfaces};
const NativeMethodRecord kTracedMethods[2] = {
    {TraceThunk, nullptr, "getStackTrace", nullptr, PackMethod(0, kMember_Method, 0, 0)},
    {TextThunk, nullptr, "toString", nullptr, PackMethod(0, kMember_Method, 0, 0)},
};
// The third count, 2, is the length of kTracedMethods and must change with that array. The other
// counts are 0 and go with null tables.
const NativeClassRecord kTracedClass = {&kTracedType, BuildTraced, 0, 0, 2, 0,
                                        nullptr,      nullptr,     kTracedMethods, nullptr};
// The list has no length of its own and ends with a null pointer.
const NativeClassRecord* const kExtra[] = {&kTracedClass, nullptr};

// Builds the class side and the instance side of test.Traced and links them. SetObjectTraits comes
// before the release of the creation reference to the instance traits, so st already holds them by
// then. The caller receives the class traits.
StaticTraits* BuildTraced(VirtualMachine* vm) {
  Heap* heap = vm->GetHeap();
  StaticTraits* st = new (heap) StaticTraits(vm, &kTracedClass);
  ObjectTraits* it = new (heap) ObjectTraits(vm, &kTracedClass);
  it->LayOutSlots(RoundInstanceSize(sizeof(ScriptInstance)));
  st->SetInstanceSize(RoundInstanceSize(sizeof(ClassObject)));
  st->SetObjectTraits(it);
  it->Release();
  // The allocation asks st for its instance size, so SetInstanceSize has to come first. The
  // pointer is not kept here; the new class object is tied to its traits through the constructor
  // argument.
  new (heap->Alloc(st->GetInstanceSize())) ClassObject(st);
  return st;
}

// The cast is unchecked: call it only while the pending exception is an error object, not a string
// or another plain value. Callers use the pointer without releasing it, and it must not be used
// after the exception is cleared or replaced.
TestErrorObject* PendingErrorObject(TestVm& vm) {
  return static_cast<TestErrorObject*>(GetScriptObject(vm->GetPendingException()));
}

TEST(ErrorsTest, TypeError1009IsAnInstanceWithItsMessageAndId) {
  TestVm vm;
  vm->ThrowTypeError(1009);
  ASSERT_TRUE(vm->IsExceptionPending());
  EXPECT_EQ(vm.PendingError(), std::make_pair(std::string("TypeError"), 1009));
  TestErrorObject* error = PendingErrorObject(vm);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(TestVm::Text(error->Message()), "Error #1009");
  EXPECT_EQ(error->Id(), 1009);
  // Its class descends from Error.
  TypeTraits* parent = error->GetTraits()->GetParent();
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(TestVm::Text(parent->GetName()), "Error");
  vm->ClearException();
  EXPECT_FALSE(vm->IsExceptionPending());
  EXPECT_TRUE(vm->GetPendingException().IsUndefined());
}

// The ids cover zero, a negative number and the largest 32-bit value, so sign and full length are
// formatted. Comparing string nodes, not just characters, shows that the message is the interned
// string: building the same text again yields the same node.
TEST(ErrorsTest, ErrorInfoCarriesTheIdAndAnInternedMessage) {
  TestVm vm;
  struct Case {
    SInt32 id;
    const char* text;
  } cases[] = {{0, "Error #0"}, {1063, "Error #1063"}, {-7, "Error #-7"}, {2147483647, "Error #2147483647"}};
  for (const Case& c : cases) {
    ErrorInfo info(c.id, vm.Get());
    EXPECT_EQ(info.Id, c.id);
    EXPECT_EQ(TestVm::Text(info.Message), c.text);
    EXPECT_EQ(info.Message.GetNode(), vm.Str(c.text).GetNode());
  }
}

// The arguments fill the placeholders of the table's text. For example, 7u turns the timeout text
// into one that ends in "7 seconds.", and "a.B" becomes the class name before the "$".
TEST(ErrorsTest, WithTextFillsTheTablesTextAfterTheId) {
  TestVm vm;
  struct Case {
    ErrorInfo info;
    SInt32 id;
    const char* text;
  } cases[] = {
      {ErrorInfo::WithText(vm.Get(), kError_ScriptTimeout, 7u), 1502,
       "Error #1502: A script has executed for longer than the default timeout period of 7 seconds."},
      {ErrorInfo::WithText(vm.Get(), kError_RootNotSprite, "a.B"), 2023,
       "Error #2023: Class a.B$ must inherit from Sprite to link to the root."},
      {ErrorInfo::WithText(vm.Get(), kError_CannotInstantiate), 2012,
       "Error #2012: StaticText$ class cannot be instantiated."},
      // Ids the table gives no text, listed or not, keep the bare message.
      {ErrorInfo::WithText(vm.Get(), kError_NullPointer), 1009, "Error #1009"},
      {ErrorInfo::WithText(vm.Get(), 3999), 3999, "Error #3999"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.info.Id, c.id);
    EXPECT_EQ(TestVm::Text(c.info.Message), c.text);
  }
  // The lookup hands out the raw format string, with %u still unfilled. For an id without text it
  // gives an empty string and not null, so the result can be compared directly.
  EXPECT_STREQ(GetScriptErrorText(kError_NullPointer), "");
  EXPECT_STREQ(GetScriptErrorText(0), "");
  EXPECT_STREQ(GetScriptErrorText(kError_XmlMalformed), "XML elements nested deeper than %u levels");
}

// The ids 1 to 9 in the table follow the order of the cases, because the loop counts up in step
// with them. A case added in the middle means renumbering those after it. The different ids also
// show that the exception checked is the one just raised, not one left from the previous case.
TEST(ErrorsTest, EachWrapperRaisesItsClass) {
  TestVm vm;
  struct Case {
    std::function<void(VirtualMachine*)> raise;
    const char* name;
  } cases[] = {
      {[](VirtualMachine* v) { v->ThrowArgumentError(ErrorInfo(1, v)); }, "ArgumentError"},
      {[](VirtualMachine* v) { v->ThrowEvalError(ErrorInfo(2, v)); }, "EvalError"},
      {[](VirtualMachine* v) { v->ThrowPlainError(ErrorInfo(3, v)); }, "Error"},
      {[](VirtualMachine* v) { v->ThrowRangeError(ErrorInfo(4, v)); }, "RangeError"},
      {[](VirtualMachine* v) { v->ThrowReferenceError(ErrorInfo(5, v)); }, "ReferenceError"},
      {[](VirtualMachine* v) { v->ThrowTypeError(ErrorInfo(6, v)); }, "TypeError"},
      {[](VirtualMachine* v) { v->ThrowURIError(ErrorInfo(7, v)); }, "URIError"},
      {[](VirtualMachine* v) { v->ThrowVerifyError(ErrorInfo(8, v)); }, "VerifyError"},
      {[](VirtualMachine* v) { v->ThrowMemoryError(ErrorInfo(9, v)); }, "MemoryError"},
  };
  SInt32 id = 0;
  for (const Case& c : cases) {
    c.raise(vm.Get());
    EXPECT_EQ(vm.PendingError(), std::make_pair(std::string(c.name), ++id));
    vm->ClearException();
  }
  // MemoryError lives in flash.errors; made once, it is entered in the
  // system domain.
  NamespaceObject* ns = vm->GetNamespaceFromText(NamespaceKind::Public, "flash.errors");
  ASSERT_NE(ns, nullptr);
  // The class must be found under flash.errors and must not be found in the public namespace.
  // Looking in both places catches a class entered under the wrong namespace, which a lookup by
  // name alone would miss.
  EXPECT_NE(vm->GetSystemDomain()->FindOwnEntry(vm.Str("MemoryError"), ns), nullptr);
  EXPECT_EQ(vm->GetSystemDomain()->FindOwnEntry(vm.Str("MemoryError"), vm->GetPublicNamespace()), nullptr);
  ns->Release();
}

TEST(ErrorsTest, ASecondErrorReplacesAndReleasesTheFirst) {
  TestVm vm;
  vm->ThrowTypeError(1009);
  // The weak proxy outlives the object it points to, so it can be asked after the throw whether
  // the first error is gone. Its pTarget becomes null when the object dies. A raw pointer to the
  // error could not be read at that point.
  WeakProxy* first = PendingErrorObject(vm)->GetWeakProxy();
  ASSERT_NE(first, nullptr);
  vm->ThrowReferenceError(1065);
  EXPECT_EQ(first->pTarget, nullptr);
  first->Release();
  EXPECT_EQ(vm.PendingError(), std::make_pair(std::string("ReferenceError"), 1065));
  vm->ClearException();
}

TEST(ErrorsTest, AClassThatCannotBeMadeLeavesTheMessagePending) {
  TestVm vm;
  const NativeTypeRecord missing = {NativeTypeRecord::kFlag_Always, "NoSuchError", "test", &kErrorType,
                                    kNoInterfaces};
  // The record is local to the test and names a class that cannot be built. The throw must not get
  // lost: the message string itself becomes the pending exception in place of an error instance.
  vm->ThrowError(ErrorInfo(1234, vm.Get()), &missing);
  ASSERT_TRUE(vm->IsExceptionPending());
  EXPECT_EQ(TestVm::Text(vm->GetPendingException()), "Error #1234");
  vm->ClearException();
}

TEST(ErrorsTest, UncaughtReportsAndClears) {
  TestVm vm(kExtra);
  struct Case {
    const char* label;
    std::function<void(TestVm&)> raise;
    const char* report;  // null: nothing written
  } cases[] = {
      {"string",
       [](TestVm& t) {
         Value s = t.StrValue("boom");
         t->SetPendingException(s);
         // The test drops its own reference here, so the string survives until the report only if
         // SetPendingException took one.
         s.Release();
       },
       "boom"},
      {"undefined", [](TestVm& t) { t->SetPendingException(Value::GetUndefinedConst()); }, "undefined"},
      {"null", [](TestVm& t) { t->SetPendingException(Value::GetNullConst()); }, "null"},
      {"plain object",
       [](TestVm& t) {
         ScriptObject* o = t->MakeObject();
         Value method;
         method.InitThunk(&kPlainText);
         o->AddDynamicPropertyByString(t.Str("toString"), method, 0);
         Value v;
         v.InitObject(o);
         // The object now belongs to v, and after v is released further down, to the pending
         // exception alone.
         o->Release();
         t->SetPendingException(v);
         v.Release();
       },
       "plain"},
      // An empty stack trace: the error's own text.
      {"error", [](TestVm& t) { t->ThrowTypeError(1009); }, "TypeError: Error #1009"},
  };
  for (const Case& c : cases) {
    // One VM serves all the cases, so the log is emptied first. The size check of 1 below then
    // counts the lines of this case only.
    vm.Log.Lines.clear();
    c.raise(vm);
    ASSERT_TRUE(vm->IsExceptionPending()) << c.label;
    vm->OutputAndClearException();
    EXPECT_FALSE(vm->IsExceptionPending()) << c.label;
    EXPECT_TRUE(vm->GetPendingException().IsUndefined()) << c.label;
    ASSERT_EQ(vm.Log.Lines.size(), 1u) << c.label;
    EXPECT_EQ(vm.Log.Lines[0].first, UInt32(HostLog::kType_UncaughtException)) << c.label;
    EXPECT_EQ(vm.Log.Lines[0].second, c.report) << c.label;
  }
}

// The reported object is held only by the pending exception, which a
// throw during the report replaces.
TEST(ErrorsTest, ReportsThroughGetStackTraceEvenWhenItThrows) {
  // The extra class list is needed so that test.Traced can be found by name when it is
  // constructed.
  TestVm vm(kExtra);
  struct Case {
    TraceMode mode;
    const char* report;
  } cases[] = {{kTraceText, "at frame 1"},
               {kTraceEmpty, "traced"},
               {kTraceThrows, "traced"},
               {kTraceAndTextThrow, nullptr}};
  for (const Case& c : cases) {
    // Must be set before the report, because the thunks read the mode when they are called. The
    // expected texts show the order of attempts: the stack trace is used if it is not empty,
    // otherwise the result of toString, and if that throws as well, nothing is written.
    gMode = c.mode;
    GcRef<ScriptObject> traced;
    ASSERT_TRUE(vm->ConstructObjectByName(&traced, "test.Traced", 0, nullptr));
    Value v;
    v.InitObject(traced.Get());
    vm->SetPendingException(v);
    v.Release();
    // Drops the test's last reference. A report that does not hold the object itself would go on
    // to call toString on a freed object in the throwing modes.
    traced = GcRef<ScriptObject>();
    vm.Log.Lines.clear();
    vm->OutputAndClearException();
    EXPECT_FALSE(vm->IsExceptionPending()) << c.mode;
    EXPECT_TRUE(vm->GetPendingException().IsUndefined()) << c.mode;
    // Even with nothing to write, the errors raised by the two thunks must not stay pending.
    if (!c.report) {
      EXPECT_TRUE(vm.Log.Lines.empty()) << c.mode;
      continue;
    }
    ASSERT_EQ(vm.Log.Lines.size(), 1u) << c.mode;
    EXPECT_EQ(vm.Log.Lines[0].second, c.report) << c.mode;
  }
  gMode = kTraceText;
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
