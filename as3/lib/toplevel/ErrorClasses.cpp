// ErrorClasses - the Error instance and its traits, the members and the
// prototype of Error, the type and class records of the error classes
// and their factories.
#include "as3/lib/toplevel/ErrorClasses.h"

#include "as3/lib/toplevel/Registration.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt32 kErrorTypeFlags = NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Dynamic;
constexpr UInt32 kPublicKind = 0;

// Raised for a receiver that is not of the member's class.
constexpr SInt32 kError_WrongReceiver = 1004;
// Raised by Error.throwError and Error.getErrorMessage, always.
constexpr SInt32 kError_NoMessage = 1001;

static_assert(sizeof(ScriptString) == sizeof(ScriptStringNode*),
              "String fields hold the node pointer of a ScriptString");

template <typename T>
T* Untagged(T* p) {
  return reinterpret_cast<T*>(reinterpret_cast<UPInt>(p) & ~UPInt(1));
}

// The receiver of an instance member as an Error; TypeError 1004 when it
// is none.
ErrorObject* ErrorReceiver(VirtualMachine* vm, const Value& thisValue) {
  ErrorObject* error = ErrorObject::FromValue(vm, thisValue);
  if (!error && !vm->IsExceptionPending()) vm->ThrowTypeError(kError_WrongReceiver);
  return error;
}

// Error - members

void ErrorIdThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  ErrorObject* error = ErrorReceiver(vm, *thisValue);
  if (!error) return;
  result->SetInt(error->GetErrorId());
}

void GetStackTraceThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                        Value*) {
  ErrorObject* error = ErrorReceiver(vm, *thisValue);
  if (!error) return;
  const ScriptString& trace = error->GetStackTrace();
  result->AssignString(trace.IsValid() ? trace : vm->GetEmptyString());
}

void GetErrorMessageThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value* argv) {
  SInt32 id = 0;
  if (!argv[0].ToInt32(&id)) return;
  vm->ThrowPlainError(kError_NoMessage);
}

void ThrowErrorThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) {
  vm->ThrowPlainError(kError_NoMessage);
}

// "Class: message", or the class name alone for an empty message. The
// class name is the traits', not the name field. The prototypes of the
// subclasses reach here too: an object that is no Error answers its
// class name, as one without a message.
void ErrorToStringThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                        Value*) {
  ScriptObject* object = GetScriptObject(*thisValue);
  if (!object) {
    vm->ThrowTypeError(kError_WrongReceiver);
    return;
  }
  ScriptString text = object->GetClassName();
  const ErrorObject* error = ErrorObject::FromValue(vm, *thisValue);
  if (vm->IsExceptionPending()) return;
  if (error && !error->GetMessage().IsEmpty())
    text = ScriptString::Concat(ScriptString::ConcatCString(text, ": "), error->GetMessage());
  if (!text.IsValid()) return;
  result->AssignString(text);
}

const NativeMethodRecord kErrorStaticMethods[2] = {
    {GetErrorMessageThunk, &kStringType, "getErrorMessage", nullptr, PackMethod(kPublicKind, kMember_Method, 1, 1)},
    {ThrowErrorThunk, nullptr, "throwError", nullptr, PackMethod(kPublicKind, kMember_Method, 0, kMethod_AnyCount)},
};
const NativeMethodRecord kErrorInstanceMethods[2] = {
    {ErrorIdThunk, &kIntType, "errorID", nullptr, PackMethod(kPublicKind, kMember_Getter, 0, 0)},
    {GetStackTraceThunk, &kStringType, "getStackTrace", nullptr, PackMethod(kPublicKind, kMember_Method, 0, 0)},
};
const NativeFieldRecord kErrorInstanceFields[2] = {
    {"message", nullptr, PackField(ErrorObject::MessageOffset(), kPublicKind, kField_String, false)},
    {"name", nullptr, PackField(ErrorObject::NameOffset(), kPublicKind, kField_String, false)},
};
// Added to Error's prototype, not enumerable.
const NativeMethodRecord kErrorPrototypeMethods[1] = {
    {ErrorToStringThunk, &kStringType, "toString", nullptr, PackMethod(kPublicKind, kMember_Method, 0, 0)},
};

// Error's class object: calling it constructs; its prototype is an Error
// (name "Error", empty message) with toString.
class ErrorClass : public CallConstructsClassObject {
 public:
  explicit ErrorClass(StaticTraits* traits) : CallConstructsClassObject(traits) {}

  void InitPrototype(ScriptObject* prototype) override {
    if (ClassObject* parent = Untagged(GetParentClass())) parent->InitPrototype(prototype);
    AS3::AddPrototypeMethods(prototype, kErrorPrototypeMethods, 1);
    AddConstructorProperty(prototype);
  }

  ScriptObject* MakePrototype() override {
    InstanceTraits* traits = GetInstanceTraits();
    if (!traits) return nullptr;
    Value made;
    traits->MakeInstance(&made);
    // The creation count goes to the caller.
    return GetScriptObject(made);
  }
};

// Factories.

extern const NativeClassRecord kErrorClassRecord;
extern const NativeClassRecord kErrorSubclassRecords[18];

StaticTraits* BuildErrorClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, ErrorObjectTraits, ErrorClass>(vm, &kErrorClassRecord, kTypeCode_None);
}

// The subclasses add no members; their class objects are the generic
// ones for which calling constructs.
template <UInt32 Index>
StaticTraits* BuildErrorSubclass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, ErrorObjectTraits, CallConstructsClassObject>(vm, &kErrorSubclassRecords[Index],
                                                                               kTypeCode_None);
}

const NativeClassRecord kErrorClassRecord = {
    &kErrorType,          BuildErrorClass,       2, 0, 2, 2, kErrorStaticMethods, nullptr, kErrorInstanceMethods,
    kErrorInstanceFields,
};

#define VYX_ERROR_SUBCLASS(type, index) {&type, BuildErrorSubclass<index>, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr}

// Top-level subclasses first, then flash.errors (EOFError after IOError,
// its parent).
const NativeClassRecord kErrorSubclassRecords[18] = {
    VYX_ERROR_SUBCLASS(kArgumentErrorType, 0),
    VYX_ERROR_SUBCLASS(kDefinitionErrorType, 1),
    VYX_ERROR_SUBCLASS(kEvalErrorType, 2),
    VYX_ERROR_SUBCLASS(kRangeErrorType, 3),
    VYX_ERROR_SUBCLASS(kReferenceErrorType, 4),
    VYX_ERROR_SUBCLASS(kSecurityErrorType, 5),
    VYX_ERROR_SUBCLASS(kSyntaxErrorType, 6),
    VYX_ERROR_SUBCLASS(kTypeErrorType, 7),
    VYX_ERROR_SUBCLASS(kURIErrorType, 8),
    VYX_ERROR_SUBCLASS(kUninitializedErrorType, 9),
    VYX_ERROR_SUBCLASS(kVerifyErrorType, 10),
    VYX_ERROR_SUBCLASS(kIllegalOperationErrorType, 11),
    VYX_ERROR_SUBCLASS(kInvalidSWFErrorType, 12),
    VYX_ERROR_SUBCLASS(kIOErrorType, 13),
    VYX_ERROR_SUBCLASS(kMemoryErrorType, 14),
    VYX_ERROR_SUBCLASS(kScriptTimeoutErrorType, 15),
    VYX_ERROR_SUBCLASS(kStackOverflowErrorType, 16),
    VYX_ERROR_SUBCLASS(kEOFErrorType, 17),
};

#undef VYX_ERROR_SUBCLASS

}  // namespace

// Type records

const NativeTypeRecord kDefinitionErrorType = {kErrorTypeFlags, "DefinitionError", "", &kErrorType, kNoInterfaces};
const NativeTypeRecord kSecurityErrorType = {kErrorTypeFlags, "SecurityError", "", &kErrorType, kNoInterfaces};
const NativeTypeRecord kSyntaxErrorType = {kErrorTypeFlags, "SyntaxError", "", &kErrorType, kNoInterfaces};
const NativeTypeRecord kUninitializedErrorType = {kErrorTypeFlags, "UninitializedError", "", &kErrorType,
                                                  kNoInterfaces};
const NativeTypeRecord kIllegalOperationErrorType = {kErrorTypeFlags, "IllegalOperationError", "flash.errors",
                                                     &kErrorType, kNoInterfaces};
const NativeTypeRecord kInvalidSWFErrorType = {kErrorTypeFlags, "InvalidSWFError", "flash.errors", &kErrorType,
                                               kNoInterfaces};
const NativeTypeRecord kIOErrorType = {kErrorTypeFlags, "IOError", "flash.errors", &kErrorType, kNoInterfaces};
const NativeTypeRecord kScriptTimeoutErrorType = {kErrorTypeFlags, "ScriptTimeoutError", "flash.errors",
                                                  &kErrorType, kNoInterfaces};
const NativeTypeRecord kStackOverflowErrorType = {kErrorTypeFlags, "StackOverflowError", "flash.errors",
                                                  &kErrorType, kNoInterfaces};
const NativeTypeRecord kEOFErrorType = {kErrorTypeFlags, "EOFError", "flash.errors", &kIOErrorType, kNoInterfaces};

const NativeClassRecord* const kErrorClassRecords[] = {
    &kErrorClassRecord,          &kErrorSubclassRecords[0],  &kErrorSubclassRecords[1],  &kErrorSubclassRecords[2],
    &kErrorSubclassRecords[3],   &kErrorSubclassRecords[4],  &kErrorSubclassRecords[5],  &kErrorSubclassRecords[6],
    &kErrorSubclassRecords[7],   &kErrorSubclassRecords[8],  &kErrorSubclassRecords[9],  &kErrorSubclassRecords[10],
    &kErrorSubclassRecords[11],  &kErrorSubclassRecords[12], &kErrorSubclassRecords[13], &kErrorSubclassRecords[14],
    &kErrorSubclassRecords[15],  &kErrorSubclassRecords[16], &kErrorSubclassRecords[17],
};
const UInt32 kErrorClassRecordCount = UInt32(sizeof kErrorClassRecords / sizeof kErrorClassRecords[0]);

// ErrorObject

ErrorObject::ErrorObject(TypeTraits* traits) : ScriptInstance(traits) {
  VirtualMachine* vm = GetVM();
  mMessage = vm->GetEmptyString();
  mStackTrace = vm->GetEmptyString();
  // The instantiated class's name, also for classes derived by scripts.
  mName = GetTraits()->GetName();
  if (!mName.IsValid()) mName = vm->GetEmptyString();
}

ErrorObject::~ErrorObject() {
  mName = ScriptString();
  mMessage = ScriptString();
}

void ErrorObject::InitInstance(UInt32 argc, Value* argv) {
  if (argc == 0) return;
  VirtualMachine* vm = GetVM();
  if (argv[0].IsNull()) {
    // A handle without a node reads as null.
    mMessage = ScriptString();
  } else {
    ScriptString text = vm->GetEmptyString();
    if (!argv[0].ToString(vm, &text)) return;
    mMessage = text;
  }
  if (argc < 2) return;
  SInt32 id = 0;
  if (!argv[1].ToInt32(&id)) return;
  mErrorId = id;
}

ErrorObject* ErrorObject::FromValue(VirtualMachine* vm, const Value& v) {
  ScriptObject* object = GetScriptObject(v);
  if (!object || object->GetTraits()->IsClassSide()) return nullptr;
  // The built-in Error class lives in the system domain.
  StaticTraits* errorClass = vm->FindClassTraitsForTypeRecord(&kErrorType, vm->GetSystemDomain());
  const TypeTraits* errorTraits = errorClass ? errorClass->GetInstanceTraits() : nullptr;
  if (!errorTraits) return nullptr;
  for (const TypeTraits* t = object->GetTraits(); t; t = t->GetParent())
    if (t == errorTraits) return static_cast<ErrorObject*>(object);
  return nullptr;
}

}  // namespace AS3
}  // namespace Ambrel
