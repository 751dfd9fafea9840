// Native registration - members of built-in classes from their records,
// the standard members of class objects and the shared "not implemented"
// member.
#include <cstring>

#include "as3/vm/NativeRecords.h"
#include "as3/vm/ScriptObject.h"
#include "as3/vm/VirtualMachine.h"
#include "kernel/StringBuffer.h"

namespace Ambrel {
namespace AS3 {

const NativeTypeRecord* const kNoInterfaces[1] = {nullptr};
const char kExtensionPackage[] = "ambrel.vyx";

namespace {

bool HasText(const char* text) { return text && *text; }

bool IsAS3Uri(const char* uri) { return uri == kAS3NamespaceUri || std::strcmp(uri, kAS3NamespaceUri) == 0; }

// The namespace of a record's URI (non-empty); one reference for the
// caller. The AS3 URI always gives the VM's own AS3 namespace object.
NamespaceObject* NamespaceOfUri(VirtualMachine* vm, UInt32 kindBits, const char* uri) {
  if (IsAS3Uri(uri)) {
    NamespaceObject* as3 = vm->GetAS3Namespace();
    if (as3) as3->AddRef();
    return as3;
  }
  return vm->GetNamespaceFromText(NamespaceKind(kindBits), uri);
}

NamespaceObject* PublicNamespace(VirtualMachine* vm) {
  NamespaceObject* ns = vm->GetPublicNamespace();
  if (ns) ns->AddRef();
  return ns;
}

// The namespace of a method record without a URI: package-level
// functions (records of a type without a class name) live in their
// package, class members in the public namespace.
NamespaceObject* MethodNamespace(VirtualMachine* vm, const NativeClassRecord* classRecord,
                                 const NativeMethodRecord* record) {
  if (HasText(record->NamespaceUri)) return NamespaceOfUri(vm, record->GetKindBits(), record->NamespaceUri);
  const NativeTypeRecord* type = classRecord ? classRecord->pType : nullptr;
  if (type && !HasText(type->ClassName) && HasText(type->Package))
    return vm->GetNamespaceFromText(NamespaceKind(record->GetKindBits()), type->Package);
  return PublicNamespace(vm);
}

UInt32 SlotBindingOf(UInt32 memberBinding) {
  switch (memberBinding) {
    case kMember_Method:
      return kBinding_Method;
    case kMember_Getter:
      return kBinding_Getter;
    case kMember_Setter:
      return kBinding_Setter;
    default:
      return kBinding_None;
  }
}

// Enters record as a thunk member under name in ns (borrowed); VerifyError
// kError_IllegalOverride when the traits refuse it.
bool AddThunkMember(TypeTraits* traits, NamespaceObject* ns, const NativeMethodRecord* record) {
  VirtualMachine* vm = traits->GetVM();
  const ScriptString name = vm->InternConst(record->Name);
  const UInt32 binding = SlotBindingOf(record->GetBinding());
  Value thunk;
  thunk.InitThunk(record);
  if (ns && name.IsValid() && binding != kBinding_None && traits->AddMethod(name, ns, thunk, binding)) return true;
  if (!vm->IsExceptionPending()) vm->ThrowVerifyError(kError_IllegalOverride);
  return false;
}

// The class object a standard member runs on; null for any other this.
ClassObject* ThisClass(const Value& thisValue) {
  ScriptObject* object = GetScriptObject(thisValue);
  return object && object->GetTraits()->IsClassSide() ? static_cast<ClassObject*>(object) : nullptr;
}

void PrototypeThunk(const NativeMethodRecord*, VirtualMachine*, Value* thisValue, Value* result, UInt32, Value*) {
  ClassObject* cls = ThisClass(*thisValue);
  if (!cls) return;
  if (ScriptObject* prototype = cls->GetPrototype()) result->AssignObject(prototype);
}

void LengthThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  if (vm->IsExceptionPending()) return;
  result->SetInt(1);
}

void ToStringThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                   Value*) {
  if (vm->IsExceptionPending()) return;
  ClassObject* cls = ThisClass(*thisValue);
  if (!cls) return;
  const ScriptString text = cls->GetStringForm();
  if (text.IsValid()) result->AssignString(text);
}

// Result types of the standard members, found by name and package.
const NativeTypeRecord kIntResult = {NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Final, "int", "",
                                     &kObjectType, kNoInterfaces};
const NativeTypeRecord kStringResult = {NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Final, "String",
                                        "", &kObjectType, kNoInterfaces};

const NativeMethodRecord kClassMembers[3] = {
    {PrototypeThunk, &kObjectType, "prototype", nullptr, PackMethod(0, kMember_Getter, 0, 0)},
    {LengthThunk, &kIntResult, "length", nullptr, PackMethod(0, kMember_Getter, 0, 0)},
    {ToStringThunk, &kStringResult, "toString", nullptr, PackMethod(0, kMember_Method, 0, 0)},
};
// A type without class name and package: its members are public.
const NativeTypeRecord kClassMembersType = {NativeTypeRecord::kFlag_Always, "", "", nullptr, kNoInterfaces};
const NativeClassRecord kClassMembersRecord = {&kClassMembersType, nullptr, 0, 0, 3, 0, nullptr, nullptr,
                                               kClassMembers, nullptr};

}  // namespace

bool TypeTraits::AddNativeMethod(const NativeClassRecord* classRecord, const NativeMethodRecord* record) {
  if (!record) return false;
  NamespaceObject* ns = MethodNamespace(mpVM, classRecord, record);
  const bool added = AddThunkMember(this, ns, record);
  if (ns) ns->Release();
  return added;
}

bool TypeTraits::AddNativeField(const NativeFieldRecord* record) {
  if (!record) return false;
  NamespaceObject* ns;
  if (HasText(record->NamespaceUri))
    ns = NamespaceOfUri(mpVM, record->GetKindBits(), record->NamespaceUri);
  else if (record->GetKindBits() != 0)
    ns = mpVM->GetNamespace(NamespaceKind(record->GetKindBits()), mpVM->GetEmptyString());
  else
    ns = PublicNamespace(mpVM);
  const ScriptString name = mpVM->InternConst(record->Name);
  const UInt32 type = record->GetType();
  if (!ns || !name.IsValid() || type < kField_Value || type > kField_Text) {
    if (ns) ns->Release();
    if (!mpVM->IsExceptionPending()) mpVM->ThrowVerifyError(kError_IllegalOverride);
    return false;
  }
  return AddSlot(name, ns, nullptr, type, record->GetOffset(), record->IsConst()) >= 0;
}

bool TypeTraits::AddStandardMembers() {
  const UInt32 countBefore = mSlots.GetCount();
  const CoreLibrary* library = mpVM->GetLibrary();
  if (library && library->pObjectStandardMethods) {
    // Object's three, always in the AS3 namespace.
    NamespaceObject* as3 = mpVM->GetAS3Namespace();
    for (UInt32 i = 0; i < 3; ++i)
      if (!AddThunkMember(this, as3, &library->pObjectStandardMethods[i])) return false;
  }
  for (const NativeMethodRecord& member : kClassMembers)
    if (!AddNativeMethod(&kClassMembersRecord, &member)) return false;
  // The members need no storage: a layout that started with them starts
  // after them.
  if (mSlots.GetLayoutStart() == countBefore) mSlots.SetLayoutStart(mSlots.GetCount());
  return true;
}

void NotImplementedThunk(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result,
                         UInt32 argc, Value* argv) {
  (void)thisValue;
  (void)result;
  (void)argc;
  (void)argv;
  HostLog* log = vm->GetHostLog();
  if (!log) return;
  StringBuffer text(vm->GetHeap());
  text.Append("The method ");
  if (record && HasText(record->NamespaceUri)) {
    text.Append(record->NamespaceUri);
    text.Append("::");
  }
  if (record && HasText(record->Name)) {
    text.Append(record->Name);
    text.Append("()");
  }
  text.Append(" is not implemented\n");
  log->Output(HostLog::kType_Notice, text.ToCStr());
}

bool IsExtensionPackageNamespace(const NamespaceObject* ns) {
  if (!ns) return false;
  const ScriptString& uri = ns->GetUri();
  const UPInt size = sizeof(kExtensionPackage) - 1;
  return uri.GetSize() >= size && std::memcmp(uri.ToCStr(), kExtensionPackage, size) == 0;
}

}  // namespace AS3
}  // namespace Ambrel
