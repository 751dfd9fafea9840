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

static_assert(sizeof(ScriptString) == sizeof(ScriptStringNode*),
              "String fields hold the node pointer of a ScriptString");

template <typename T>
T* Untagged(T* p) {
  return reinterpret_cast<T*>(reinterpret_cast<UPInt>(p) & ~UPInt(1));
}

// The receiver of an instance member as an Error; TypeError
// kError_IncompatibleReceiver when it is none.
ErrorObject* ErrorReceiver(VirtualMachine* vm, const Value& thisValue) {
  ErrorObject* error = ErrorObject::FromValue(vm, thisValue);
  if (!error && !vm->IsExceptionPending()) vm->ThrowTypeError(kError_IncompatibleReceiver);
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
  vm->ThrowPlainError(kError_NotImplemented);
}

void ThrowErrorThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) {
  vm->ThrowPlainError(kError_NotImplemented);
}

// "Class: message", or the class name alone for an empty message. The
// class name is the traits', not the name field. The prototypes of the
// subclasses reach here too: an object that is no Error answers its
// class name, as one without a message.
void ErrorToStringThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                        Value*) {
  ScriptObject* object = GetScriptObject(*thisValue);
  if (!object) {
    vm->ThrowTypeError(kError_IncompatibleReceiver);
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

StaticTraits* BuildErrorClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, ErrorObjectTraits, ErrorClass>(vm, &kErrorClassRecord, kTypeCode_None);
}

// The subclasses add no members; their class objects are the generic
// ones for which calling constructs.
template <const NativeClassRecord* Record>
StaticTraits* BuildErrorSubclass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, ErrorObjectTraits, CallConstructsClassObject>(vm, Record, kTypeCode_None);
}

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
const NativeTypeRecord kStackOverflowErrorType = {kErrorTypeFlags, "StackOverflowError", "flash.errors",
                                                  &kErrorType, kNoInterfaces};
const NativeTypeRecord kEOFErrorType = {kErrorTypeFlags, "EOFError", "flash.errors", &kIOErrorType, kNoInterfaces};

// Class records

const NativeClassRecord kErrorClassRecord = {
    &kErrorType,          BuildErrorClass,       2, 0, 2, 2, kErrorStaticMethods, nullptr, kErrorInstanceMethods,
    kErrorInstanceFields,
};

// The table's error lines name these records.
#define VYX_ERROR_SUBCLASS(name)                   \
  const NativeClassRecord k##name##ClassRecord = { \
      &k##name##Type, BuildErrorSubclass<&k##name##ClassRecord>, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};

VYX_ERROR_SUBCLASS(ArgumentError)
VYX_ERROR_SUBCLASS(DefinitionError)
VYX_ERROR_SUBCLASS(EvalError)
VYX_ERROR_SUBCLASS(RangeError)
VYX_ERROR_SUBCLASS(ReferenceError)
VYX_ERROR_SUBCLASS(SecurityError)
VYX_ERROR_SUBCLASS(SyntaxError)
VYX_ERROR_SUBCLASS(TypeError)
VYX_ERROR_SUBCLASS(URIError)
VYX_ERROR_SUBCLASS(UninitializedError)
VYX_ERROR_SUBCLASS(VerifyError)
VYX_ERROR_SUBCLASS(IllegalOperationError)
VYX_ERROR_SUBCLASS(InvalidSWFError)
VYX_ERROR_SUBCLASS(IOError)
VYX_ERROR_SUBCLASS(MemoryError)
VYX_ERROR_SUBCLASS(ScriptTimeoutError)
VYX_ERROR_SUBCLASS(StackOverflowError)
VYX_ERROR_SUBCLASS(EOFError)

#undef VYX_ERROR_SUBCLASS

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
