// The error classes over the real library: construction, fields,
// members, prototypes, errors the VM raises and the class records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "as3/lib/toplevel/ErrorClasses.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "tests/as3/lib/LibraryVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::LibraryVm;

// Drives the error classes the way a script would, each test on a fresh VM that belongs to the
// fixture. ClassOf finds a class by qualified name, Construct runs its constructor, and Get,
// ToStringOf and ErrorIdOf read the instance back through its public members.
// ErrorObject::FromValue gives the native view and is null for a value that is not an Error. A
// raised error stays pending in the VM until TakeError or OutputAndClearException clears it, so a
// test that provokes one has to take it before it uses Construct again, which expects none.
class ErrorClassesTest : public ::testing::Test {
 protected:
  ClassObject* ClassOf(const char* name) {
    ClassObject* c = vm.Class(name);
    // Not an ASSERT, as gtest's fatal checks work only in functions that return void. A failed
    // lookup is recorded and null goes back to the caller.
    EXPECT_NE(c, nullptr) << name;
    return c;
  }

  // new name(args...) through the class object.
  CountedValue Construct(const char* name, UInt32 argc = 0, Value* argv = nullptr) {
    CountedValue out;
    // When the class is not found the result stays undefined, and the failure has been recorded by
    // ClassOf.
    if (ClassObject* c = ClassOf(name)) c->Construct(&out, argc, argv, false);
    // Any error the constructor raises fails the test here, so a test that wants one calls the
    // class object itself.
    EXPECT_FALSE(vm->IsExceptionPending()) << name;
    return out;
  }

  CountedValue Get(const Value& receiver, const char* name) {
    CountedValue out;
    EXPECT_TRUE(vm->GetPropertyOfValue(receiver, vm.Public(name), &out)) << name;
    return out;
  }

  // The result of receiver.toString().
  std::string ToStringOf(const Value& receiver) {
    CountedValue result;
    EXPECT_TRUE(vm->CallPropertyOfValue(vm.Public("toString"), receiver, &result, 0, nullptr));
    EXPECT_TRUE(result.IsKind(ValueKind::String));
    return LibraryVm::Text(result);
  }

  SInt32 ErrorIdOf(const Value& receiver) {
    CountedValue id = Get(receiver, "errorID");
    // The kind is part of the check: an id passed as the text "12" must already have become the
    // int 12 when it is read back.
    EXPECT_TRUE(id.IsKind(ValueKind::Int));
    return id.GetInt();
  }

  LibraryVm vm;
};

// Constructor arguments and what the instance then reads.
struct ConstructCase {
  const char* ClassName;
  int ArgKind;  // 0: none, 1: message "bad", 2: null, 3: undefined, 4: "bad" and id 1034, 5: "m" and "12"
  const char* Text;
  const char* Message;  // null: the message reads null
  SInt32 Id;
};

// The text is the class name alone when the message is empty or null, and otherwise the name, ": "
// and the message. Null and undefined differ: null is kept as null and gives "Error", while
// undefined becomes the text "undefined" and gives "Error: undefined".
TEST_F(ErrorClassesTest, ConstructorStoresMessageIdAndClassName) {
  const ConstructCase cases[] = {
      {"Error", 0, "Error", "", 0},
      {"TypeError", 4, "TypeError: bad", "bad", 1034},
      {"RangeError", 1, "RangeError: bad", "bad", 0},
      {"Error", 2, "Error", nullptr, 0},
      {"Error", 3, "Error: undefined", "undefined", 0},
      {"EvalError", 5, "EvalError: m", "m", 12},
      {"flash.errors.IOError", 1, "IOError: bad", "bad", 0},
  };
  for (const ConstructCase& c : cases) {
    SCOPED_TRACE(std::string(c.ClassName) + " " + std::to_string(c.ArgKind));
    // Two slots hold the longest argument list. argc counts the filled ones, so kind 0 passes a
    // valid array with a count of 0.
    CountedValue args[2];
    UInt32 argc = 0;
    switch (c.ArgKind) {
      case 1:
        args[argc++] = vm.StringValue("bad");
        break;
      case 2:
        args[argc++].SetNull();
        break;
      case 3:
        args[argc++].SetUndefined();
        break;
      case 4:
        args[argc++] = vm.StringValue("bad");
        args[argc++].SetInt(1034);
        break;
      case 5:
        args[argc++] = vm.StringValue("m");
        args[argc++] = vm.StringValue("12");
        break;
      default:
        break;
    }
    CountedValue e = Construct(c.ClassName, argc, args);
    ASSERT_NE(ErrorObject::FromValue(vm.Get(), e), nullptr);
    EXPECT_EQ(ToStringOf(e), c.Text);
    CountedValue message = Get(e, "message");
    if (c.Message) {
      EXPECT_TRUE(message.IsKind(ValueKind::String));
      EXPECT_EQ(LibraryVm::Text(message), c.Message);
    } else {
      EXPECT_TRUE(message.IsNull());
    }
    EXPECT_EQ(ErrorIdOf(e), c.Id);
    // The name property carries no package. For "flash.errors.IOError" the last dot is followed by
    // "IOError"; "RangeError" has no dot and is compared whole.
    const char* dot = std::strrchr(c.ClassName, '.');
    EXPECT_EQ(LibraryVm::Text(Get(e, "name")), dot ? dot + 1 : c.ClassName);
  }
}

// Leaves a RangeError pending and returns without writing a result, as a toString that throws
// would. The test then looks for this same class and id.
void RaisingThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) {
  vm->ThrowRangeError(2006);
}
// Kept at namespace scope, so the address handed to InitThunk stays valid for the whole run.
const NativeMethodRecord kRaisingToString = {RaisingThunk, nullptr, "toString", nullptr,
                                             PackMethod(0, kMember_Method, 0, 0)};

TEST_F(ErrorClassesTest, ConstructorConversionErrorStaysPending) {
  // An object whose toString raises cannot become the message.
  CountedValue bad;
  ScriptObject* object = vm->MakeObject();
  ASSERT_NE(object, nullptr);
  // The object was just made by the test, so its reference is handed over to the value, which
  // releases it at the end.
  bad.AdoptObject(object);
  Value method;
  method.InitThunk(&kRaisingToString);
  ASSERT_TRUE(object->AddDynamicPropertyByString(vm.Str("toString"), method, 0));
  CountedValue out;
  // Called on the class object because the Construct helper would report the pending error as a
  // failure.
  ClassOf("Error")->Construct(&out, 1, &bad, false);
  EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("RangeError"), SInt32(2006)));
}

// Without new the class still gives a new instance with the message stored. The receiver is left
// undefined, so the result cannot depend on it.
TEST_F(ErrorClassesTest, CallingTheClassConstructs) {
  for (const char* name : {"Error", "URIError", "flash.errors.EOFError"}) {
    SCOPED_TRACE(name);
    CountedValue arg = vm.StringValue("x");
    CountedValue out;
    CountedValue self;
    ClassOf(name)->Call(self, &out, 1, &arg);
    ASSERT_FALSE(vm->IsExceptionPending());
    ASSERT_NE(ErrorObject::FromValue(vm.Get(), out), nullptr);
    EXPECT_EQ(LibraryVm::Text(Get(out, "message")), "x");
  }
}

// toString takes the class name fixed at construction, not the name property, but reads the
// message as it is now. So "X" shows up in name only, while emptying the message cuts "TypeError:
// bad" to "TypeError". Neither write touches the id.
TEST_F(ErrorClassesTest, WritingNameKeepsToStringAndMessageChangesIt) {
  CountedValue args[2] = {vm.StringValue("bad"), CountedValue()};
  args[1].SetInt(1034);
  CountedValue e = Construct("TypeError", 2, args);
  ASSERT_TRUE(vm->SetPropertyOfValue(e, vm.Public("name"), vm.StringValue("X")));
  EXPECT_EQ(LibraryVm::Text(Get(e, "name")), "X");
  EXPECT_EQ(ToStringOf(e), "TypeError: bad");
  ASSERT_TRUE(vm->SetPropertyOfValue(e, vm.Public("message"), vm.StringValue("")));
  EXPECT_EQ(ToStringOf(e), "TypeError");
  EXPECT_EQ(ErrorIdOf(e), 1034);
}

TEST_F(ErrorClassesTest, StackTraceIsAnEmptyString) {
  CountedValue e = Construct("Error");
  CountedValue trace;
  ASSERT_TRUE(vm.CallMethod(e, "getStackTrace", &trace));
  // Checked apart from the text, so that an empty string is told from null or undefined.
  EXPECT_TRUE(trace.IsKind(ValueKind::String));
  EXPECT_EQ(LibraryVm::Text(trace), "");
}

TEST_F(ErrorClassesTest, StaticMethodsAlwaysRaiseError1001) {
  CountedValue errorClass;
  errorClass.AssignClass(ClassOf("Error"));
  CountedValue args[3];
  // The id passed is 1000, yet the error raised is 1001: the argument has no influence on it.
  args[0].SetInt(1000);
  CountedValue result;
  EXPECT_FALSE(vm.CallMethod(errorClass, "getErrorMessage", &result, 1, args));
  EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("Error"), SInt32(1001)));
  EXPECT_TRUE(result.IsUndefined());
  // No argument and more than enough give the same error. The slots after the first are undefined.
  // Each pass takes its error, so the next one starts with none pending.
  for (UInt32 argc : {0u, 3u}) {
    EXPECT_FALSE(vm.CallMethod(errorClass, "throwError", &result, argc, args));
    EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("Error"), SInt32(1001)));
  }
}

TEST_F(ErrorClassesTest, VmRaisedErrorCarriesIdAndMessage) {
  vm->ThrowTypeError(1009);
  ASSERT_TRUE(vm->IsExceptionPending());
  // A counted copy, which keeps the error object alive independently of the VM's pending slot.
  CountedValue error(vm->GetPendingException());
  ErrorObject* object = ErrorObject::FromValue(vm.Get(), error);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(LibraryVm::Text(object->GetClassName()), "TypeError");
  // For an error the VM raises itself the message is just "Error #" and the id, without a
  // description.
  EXPECT_EQ(LibraryVm::Text(object->GetMessage()), "Error #1009");
  EXPECT_EQ(object->GetErrorId(), 1009);
  EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("TypeError"), SInt32(1009)));
}

TEST_F(ErrorClassesTest, UncaughtErrorIsReportedOnceAsItsText) {
  vm->ThrowTypeError(1009);
  // Reporting also clears: the pending value is undefined afterwards, and exactly one line has
  // reached the log, with the same text that toString would give.
  vm->OutputAndClearException();
  EXPECT_FALSE(vm->IsExceptionPending());
  EXPECT_TRUE(vm->GetPendingException().IsUndefined());
  ASSERT_EQ(vm.Log.Lines.size(), 1u);
  EXPECT_EQ(vm.Log.Lines[0].first, UInt32(HostLog::kType_UncaughtException));
  EXPECT_EQ(vm.Log.Lines[0].second, "TypeError: Error #1009");
}

TEST_F(ErrorClassesTest, MemoryErrorLivesInFlashErrors) {
  // Looked up directly, since ClassOf would count the expected null as a failure. The failed
  // lookup must not raise an error either.
  EXPECT_EQ(vm.Class("MemoryError"), nullptr);
  EXPECT_FALSE(vm->IsExceptionPending());
  vm->ThrowMemoryError(ErrorInfo(1000, vm.Get()));
  // Copied before TakeError clears the pending exception; the checks below still need the object.
  CountedValue error(vm->GetPendingException());
  EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("MemoryError"), SInt32(1000)));
  ScriptObject* object = GetScriptObject(error);
  ASSERT_NE(object, nullptr);
  // Looked up only after the throw, so the throw had to find or make the class by itself. Equal
  // traits then prove that the raised error is an instance of this very class.
  ClassObject* memoryError = ClassOf("flash.errors.MemoryError");
  ASSERT_NE(memoryError, nullptr);
  EXPECT_EQ(object->GetTraits(), memoryError->GetInstanceTraits());
  InstanceTraits* traits = memoryError->GetInstanceTraits();
  EXPECT_EQ(LibraryVm::Text(traits->GetNameNamespace()->GetUri()), "flash.errors");
}

// With the VM's heap at its ceiling, the first out-of-memory error still
// makes its class and instance, from the heap's reserve; after it the
// ceiling holds as before.
TEST_F(ErrorClassesTest, OutOfMemoryAtTheCeilingStillRaisesMemoryError) {
  Heap* heap = vm->GetHeap();
  // With the ceiling at the present footprint there is no room left to grow, so whatever the class
  // and its instance need beyond that has to come from the reserve.
  heap->SetCeiling(heap->GetTotalFootprint());
  vm->ThrowOutOfMemory();
  EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("MemoryError"), SInt32(1000)));
  EXPECT_LE(heap->GetTotalFootprint(), heap->GetCeiling() + Heap::kCeilingReserve);
  // One megabyte is refused, which shows that the reserve was opened for the error and not for
  // allocations in general.
  EXPECT_EQ(heap->Alloc(0x100000), nullptr);
  heap->SetCeiling(0);
}

TEST_F(ErrorClassesTest, EveryRecordMakesItsClassOnFirstLookup) {
  ASSERT_EQ(kErrorClassRecordCount, 19u);
  // The loop below relies on Error being the first record, as it skips the parent checks for index
  // 0.
  ASSERT_EQ(kErrorClassRecords[0]->pType, &kErrorType);
  InstanceTraits* errorTraits = ClassOf("Error")->GetInstanceTraits();
  UInt32 flashErrors = 0;
  for (UInt32 i = 0; i < kErrorClassRecordCount; ++i) {
    const NativeTypeRecord* type = kErrorClassRecords[i]->pType;
    const std::string package = type->Package;
    // Joins package and class with a dot, as in "flash.errors.IOError". A top-level class gets no
    // leading dot.
    const std::string qualified = package.empty() ? type->ClassName : package + "." + type->ClassName;
    SCOPED_TRACE(qualified);
    if (package == "flash.errors") ++flashErrors;
    EXPECT_TRUE(package.empty() || package == "flash.errors");
    EXPECT_NE(kErrorClassRecords[i]->Factory, nullptr);
    ClassObject* c = ClassOf(qualified.c_str());
    ASSERT_NE(c, nullptr);
    // The second lookup must give the same object: a class is made once and then found again.
    EXPECT_EQ(vm.Class(qualified.c_str()), c);
    InstanceTraits* traits = c->GetInstanceTraits();
    EXPECT_TRUE(traits->IsDynamic());
    if (i == 0) continue;
    // The direct parent is the record's, and Error is an ancestor.
    ASSERT_NE(traits->GetParent(), nullptr);
    // Only the simple name of the parent is compared; the ancestor check after it works on the
    // traits themselves.
    EXPECT_EQ(LibraryVm::Text(traits->GetParent()->GetName()), type->pParent->ClassName);
    EXPECT_TRUE(traits->InheritsOrImplements(errorTraits));
    CountedValue e = Construct(qualified.c_str());
    EXPECT_NE(ErrorObject::FromValue(vm.Get(), e), nullptr);
    EXPECT_EQ(ToStringOf(e), type->ClassName);
    EXPECT_EQ(LibraryVm::Text(Get(e, "name")), type->ClassName);
  }
  // Of the 19 records 7 are in flash.errors, which leaves 12 at the top level. A new record
  // changes these counts.
  EXPECT_EQ(flashErrors, 7u);
}

TEST_F(ErrorClassesTest, ErrorPrototypeIsAnErrorWithToString) {
  ClassObject* errorClass = ClassOf("Error");
  ScriptObject* prototype = errorClass->GetPrototype();
  ASSERT_NE(prototype, nullptr);
  CountedValue proto;
  proto.AssignObject(prototype);
  // Error's own prototype is a real ErrorObject with an empty message, which is why its toString
  // gives "Error".
  ErrorObject* asError = ErrorObject::FromValue(vm.Get(), proto);
  ASSERT_NE(asError, nullptr);
  EXPECT_EQ(LibraryVm::Text(asError->GetErrorName()), "Error");
  EXPECT_EQ(LibraryVm::Text(asError->GetMessage()), "");
  EXPECT_EQ(ToStringOf(proto), "Error");
  ASSERT_NE(prototype->FindDynamicValue(vm.Str("toString")), nullptr);
  Value* constructor = prototype->FindDynamicValue(vm.Str("constructor"));
  ASSERT_NE(constructor, nullptr);
  EXPECT_EQ(constructor->GetObject(), errorClass);
  // Neither is enumerable.
  CountedValue name = vm.StringValue("toString");
  CountedValue enumerable;
  ASSERT_TRUE(vm.CallMethod(proto, "propertyIsEnumerable", &enumerable, 1, &name));
  EXPECT_TRUE(enumerable.IsKind(ValueKind::Boolean));
  EXPECT_FALSE(enumerable.GetBool());
}

// Unlike Error's prototype, that of TypeError is not an ErrorObject. Code that reaches the native
// fields through FromValue must expect null for it.
TEST_F(ErrorClassesTest, SubclassPrototypeIsNoErrorButHasToString) {
  ClassObject* typeErrorClass = ClassOf("TypeError");
  ScriptObject* prototype = typeErrorClass->GetPrototype();
  ASSERT_NE(prototype, nullptr);
  CountedValue proto;
  proto.AssignObject(prototype);
  EXPECT_EQ(ErrorObject::FromValue(vm.Get(), proto), nullptr);
  // Not read as an Error: its class name alone.
  EXPECT_EQ(ToStringOf(proto), "Object");
  Value* constructor = prototype->FindDynamicValue(vm.Str("constructor"));
  ASSERT_NE(constructor, nullptr);
  EXPECT_EQ(constructor->GetObject(), typeErrorClass);
}

TEST_F(ErrorClassesTest, InstanceMembersRejectOtherReceivers) {
  const NativeClassRecord* record = kErrorClassRecords[0];
  ScriptObject* plain = vm->MakeObject();
  ASSERT_NE(plain, nullptr);
  CountedValue receiver;
  receiver.AdoptObject(plain);
  // Goes through the record's own table, so a method added there is covered without a change here.
  for (UInt32 i = 0; i < record->InstanceMethodCount; ++i) {
    SCOPED_TRACE(record->pInstanceMethods[i].Name);
    CountedValue result;
    // Calls the native record directly, because a property lookup on a plain object would not lead
    // to these methods. The receiver must be refused before a result is written.
    vm->CallNativeMethod(&record->pInstanceMethods[i], receiver, &result, 0, nullptr, false);
    EXPECT_EQ(vm.TakeError(), std::make_pair(std::string("TypeError"), SInt32(1004)));
    EXPECT_TRUE(result.IsUndefined());
  }
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
