// VirtualMachine - raising errors, the pending-exception protocol and the
// report of uncaught exceptions; the type records of the error classes
// the core raises and the URIs of the well-known namespaces.
#include "as3/vm/ClassDomain.h"
#include "as3/vm/GlobalObject.h"
#include "as3/vm/ScriptObject.h"
#include "as3/vm/VirtualMachine.h"
#include "kernel/MessageFormat.h"

#include <cstdarg>

namespace Ambrel {
namespace AS3 {

const char kAS3NamespaceUri[] = "http://adobe.com/AS3/2006/builtin";
const char kVectorNamespaceUri[] = "__AS3__.vec";
const char kXmlNamespaceUri[] = "http://www.w3.org/XML/1998/namespace";

namespace {

constexpr UInt32 kErrorFlags = NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Dynamic;

// Raising while the class of an error is being made may raise again; past
// this depth the message alone is thrown.
constexpr UInt32 kMaxThrowNesting = 2;

// Native calls the report of an uncaught exception may nest
// (getStackTrace, toString), also for an error raised at the depth limit.
constexpr UInt32 kReportDepth = 4;

}  // namespace

const NativeTypeRecord kObjectType = {kErrorFlags, "Object", "", nullptr, kNoInterfaces};
const NativeTypeRecord kErrorType = {kErrorFlags, "Error", "", &kObjectType, kNoInterfaces};
const NativeTypeRecord kArgumentErrorType = {kErrorFlags, "ArgumentError", "", &kErrorType, kNoInterfaces};
const NativeTypeRecord kEvalErrorType = {kErrorFlags, "EvalError", "", &kErrorType, kNoInterfaces};
const NativeTypeRecord kRangeErrorType = {kErrorFlags, "RangeError", "", &kErrorType, kNoInterfaces};
const NativeTypeRecord kReferenceErrorType = {kErrorFlags, "ReferenceError", "", &kErrorType, kNoInterfaces};
const NativeTypeRecord kTypeErrorType = {kErrorFlags, "TypeError", "", &kErrorType, kNoInterfaces};
const NativeTypeRecord kURIErrorType = {kErrorFlags, "URIError", "", &kErrorType, kNoInterfaces};
const NativeTypeRecord kVerifyErrorType = {kErrorFlags, "VerifyError", "", &kErrorType, kNoInterfaces};
const NativeTypeRecord kMemoryErrorType = {kErrorFlags, "MemoryError", "flash.errors", &kErrorType, kNoInterfaces};
const NativeTypeRecord kScriptTimeoutErrorType = {kErrorFlags, "ScriptTimeoutError", "flash.errors", &kErrorType,
                                                  kNoInterfaces};

// The error id table

namespace {

constexpr SInt32 kListedErrorIds[] = {
#define VYX_SCRIPT_ERROR(name, id, text) id,
#include "as3/vm/ErrorIds.inc"
};

constexpr bool IsStrictlyAscending(const SInt32* ids, UPInt count) {
  for (UPInt i = 1; i < count; ++i)
    if (ids[i] <= ids[i - 1]) return false;
  return true;
}

static_assert(IsStrictlyAscending(kListedErrorIds, sizeof kListedErrorIds / sizeof kListedErrorIds[0]),
              "ErrorIds.inc lists each id once, in ascending order");

// Room for the longest text of the table with its directives filled.
constexpr UPInt kMaxMessageSize = 256;

}  // namespace

const char* GetScriptErrorText(SInt32 id) {
  switch (id) {
#define VYX_SCRIPT_ERROR(name, number, text) \
  case number:                               \
    return text;
#include "as3/vm/ErrorIds.inc"
    default:
      return "";
  }
}

// ErrorInfo

ErrorInfo::ErrorInfo(SInt32 id, VirtualMachine* vm) : Id(id) {
  char text[32];
  MessageFormat format(MessageFormat::Sink(text, sizeof text));
  format.Parse("Error #{0}");
  format.AddIntArg(id);
  if (format.Finalize()) Message = vm->Intern(text, format.GetSize());
}

ErrorInfo ErrorInfo::WithText(VirtualMachine* vm, SInt32 id, ...) {
  ErrorInfo info(id, vm);
  const char* format = GetScriptErrorText(id);
  if (!*format) return info;
  char text[kMaxMessageSize];
  const UPInt prefix = MessageFormat::SPrintf(text, sizeof text, "Error #%d: ", int(id));
  va_list args;
  va_start(args, id);
  const UPInt size =
      prefix + MessageFormat::VSPrintf(MessageFormat::Sink(text + prefix, sizeof text - prefix), format, args);
  va_end(args);
  const ScriptString message = vm->Intern(text, size);
  if (message.IsValid()) info.Message = message;
  return info;
}

// VirtualMachine - throwing

void VirtualMachine::ThrowError(const ErrorInfo& info, const NativeTypeRecord* type) {
  ++mThrowNesting;
  ThrowWithRecord(info, type);
  --mThrowNesting;
}

// Makes the instance of the record's class and makes it pending. When no
// class or instance can be made, the message String is thrown instead, so
// that callers still see a failure.
void VirtualMachine::ThrowWithRecord(const ErrorInfo& info, const NativeTypeRecord* type) {
  // The error replaces whatever is pending; its class is made and its
  // constructor run with the flag clear, as for any other call.
  mExceptionPending = false;
  CountedValue message;
  message.AssignString(info.Message);
  StaticTraits* traits = nullptr;
  if (type && mThrowNesting <= kMaxThrowNesting) {
    const ScriptString name = InternConst(type->ClassName ? type->ClassName : "");
    // Interned here when no code named the package yet, so that the
    // classes of packages (MemoryError) are always found.
    GcRef<NamespaceObject> ns =
        GcRef<NamespaceObject>::Adopt(GetNamespaceFromText(NamespaceKind::Public, type->Package));
    ClassDomain* domain = GetCurrentClassDomain();
    TypeTraits* found = domain && ns ? domain->FindClassByNameOrNull(name, ns.Get()) : nullptr;
    if (found && found->IsClassSide()) {
      traits = static_cast<StaticTraits*>(found);
    } else if (mpGlobalObject && ns) {
      traits = mpGlobalObject->CreateClassByName(name, ns.Get());
      if (traits && mpSystemDomain) mpSystemDomain->AddClass(name, ns.Get(), traits);
    }
  }
  InstanceTraits* instanceTraits = traits ? traits->GetInstanceTraits() : nullptr;
  CountedValue instance;
  if (instanceTraits) instanceTraits->MakeInstance(&instance);
  ScriptObject* object = GetScriptObject(instance);
  if (!object) {
    SetPendingException(message);
    return;
  }
  Value args[2];
  args[0].CopyConstruct(message);
  args[1].InitInt(info.Id);
  object->InitInstance(2, args);
  // Replaces anything the constructor raised.
  SetPendingException(instance);
  Value::ReleaseRange(args, 2);
}

void VirtualMachine::ThrowArgumentError(const ErrorInfo& info) { ThrowError(info, &kArgumentErrorType); }
void VirtualMachine::ThrowEvalError(const ErrorInfo& info) { ThrowError(info, &kEvalErrorType); }
void VirtualMachine::ThrowPlainError(const ErrorInfo& info) { ThrowError(info, &kErrorType); }
void VirtualMachine::ThrowRangeError(const ErrorInfo& info) { ThrowError(info, &kRangeErrorType); }
void VirtualMachine::ThrowReferenceError(const ErrorInfo& info) { ThrowError(info, &kReferenceErrorType); }
void VirtualMachine::ThrowTypeError(const ErrorInfo& info) { ThrowError(info, &kTypeErrorType); }
void VirtualMachine::ThrowURIError(const ErrorInfo& info) { ThrowError(info, &kURIErrorType); }
void VirtualMachine::ThrowVerifyError(const ErrorInfo& info) { ThrowError(info, &kVerifyErrorType); }
void VirtualMachine::ThrowMemoryError(const ErrorInfo& info) { ThrowError(info, &kMemoryErrorType); }

void VirtualMachine::ThrowOutOfMemory() {
  // At the memory ceiling the error itself needs memory: the heap grants
  // its reserve while the error is made.
  const Heap::CeilingReserveScope reserve(mpHeap);
  ThrowMemoryError(ErrorInfo(kError_OutOfMemory, this));
}

// VirtualMachine - the pending exception

void VirtualMachine::SetPendingException(const Value& v) {
  mExceptionPending = true;
  mPendingException.Assign(v);
  mPendingException.MakeStrong();
}

void VirtualMachine::ClearException() {
  mExceptionPending = false;
  mPendingException.SetUndefined();
}

void VirtualMachine::OutputAndClearException() {
  // The report may throw again: the value reported lives in this holder
  // meanwhile, whatever becomes pending.
  CountedValue reported;
  Value::Swap(&reported, &mPendingException);
  mExceptionPending = false;
  // A terminated run wrote its error out when it ended.
  const bool written = !mReportedTermination.IsUndefined() && Value::StrictEquals(reported, mReportedTermination);
  if (written)
    mReportedTermination.SetUndefined();
  else
    OutputUnhandledException(reported);
  ClearException();
}

void VirtualMachine::OutputUnhandledException(const Value& v) {
  struct DepthRoom {
    UInt32* pDepth;
    UInt32 Saved;
    explicit DepthRoom(UInt32* depth) : pDepth(depth), Saved(*depth) {
      if (*depth > kMaxNativeDepth - kReportDepth) *depth = kMaxNativeDepth - kReportDepth;
    }
    ~DepthRoom() { *pDepth = Saved; }
  } room(&mNativeDepth);
  const CountedValue value(v);
  ScriptString text;
  if (GetScriptObject(value)) {
    const Multiname name(mpPublicNamespace, Intern("getStackTrace"));
    CountedValue trace;
    if (CallPropertyOfValue(name, value, &trace, 0, nullptr)) {
      text = GetEmptyString();
      if (!trace.ToString(this, &text)) return;
    } else if (mExceptionPending) {
      // A getStackTrace that throws: report the value itself.
      ClearException();
    }
  }
  if (text.IsEmpty()) {
    text = GetEmptyString();
    if (!value.ToString(this, &text)) return;
  }
  if (mpHostLog) mpHostLog->Output(HostLog::kType_UncaughtException, text.ToCStr());
}

}  // namespace AS3
}  // namespace Ambrel
