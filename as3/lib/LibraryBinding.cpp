// LibraryBinding - argument readers, receiver tests, the not-implemented
// convention and enumeration classes of the player's library.
#include "as3/lib/LibraryBinding.h"

#include <cstring>

#include "kernel/StringBuffer.h"

namespace Ambrel {
namespace AS3 {

// Library Binding - argument conversions

bool ReadIntArg(UInt32 argc, const Value* argv, UInt32 index, SInt32* out) {
  return index >= argc || argv[index].ToInt32(out);
}

bool ReadUIntArg(UInt32 argc, const Value* argv, UInt32 index, UInt32* out) {
  return index >= argc || argv[index].ToUInt32(out);
}

bool ReadNumberArg(UInt32 argc, const Value* argv, UInt32 index, double* out) {
  return index >= argc || argv[index].ToNumber(out);
}

bool ReadStringArg(VirtualMachine* vm, UInt32 argc, const Value* argv, UInt32 index, ScriptString* out) {
  if (index >= argc) return true;
  const Value& v = argv[index];
  if (IsScriptObjectKind(v.GetKind()) && !v.GetObject()) {
    *out = ScriptString(vm->GetStringManager()->GetNullNode());
    return true;
  }
  return v.ToString(vm, out);
}

void ReadCoercedArg(VirtualMachine* vm, UInt32 argc, const Value* argv, UInt32 index, const NativeTypeRecord* type,
                    Value* out) {
  if (index >= argc) return;
  vm->CoerceToNativeType(type, out, argv[index]);
}

namespace {

// The instance traits of record along object's traits; null when absent.
const InstanceTraits* TraitsOfRecord(const ScriptObject* object, const NativeClassRecord* record) {
  if (!object || !record) return nullptr;
  for (const TypeTraits* t = object->GetTraits(); t; t = t->GetParent()) {
    const InstanceTraits* instance = AsInstanceTraits(t);
    if (!instance) return nullptr;
    const ObjectTraits* native = instance->AsObjectTraits();
    if (native && native->GetRecord() == record) return instance;
  }
  return nullptr;
}

}  // namespace

ScriptObject* InstanceOfRecord(const Value& v, const NativeClassRecord* record) {
  ScriptObject* object = GetScriptObject(v);
  return TraitsOfRecord(object, record) ? object : nullptr;
}

ClassObject* ClassOfRecordIn(const ScriptObject* object, const NativeClassRecord* record) {
  const InstanceTraits* traits = TraitsOfRecord(object, record);
  return traits ? traits->PeekClassObject() : nullptr;
}

bool ReadPublicProperty(ScriptObject* object, const char* name, CountedValue* out) {
  VirtualMachine* vm = object->GetVM();
  const Multiname property(vm->GetPublicNamespace(), vm->InternConst(name));
  PropertyRef ref;
  object->FindProperty(&ref, property, PropertyLookupMode::Full);
  if (!ref.IsFound() || vm->IsExceptionPending()) return false;
  Value read;
  read.InitUndefined();
  const bool ok = ref.GetValue(vm, &read, false, &property);
  *out = read;
  read.Release();
  return ok && !vm->IsExceptionPending();
}

// Library Binding - shared argument lists

bool AddEventListenerArgs::Read(VirtualMachine* vm, UInt32 argc, const Value* argv) {
  Type = vm->GetEmptyString();
  if (!ReadStringArg(vm, argc, argv, 0, &Type)) return false;
  if (argc > 1) Listener = argv[1];
  ReadBooleanArg(argc, argv, 2, &UseCapture);
  if (!ReadIntArg(argc, argv, 3, &Priority)) return false;
  ReadBooleanArg(argc, argv, 4, &UseWeakReference);
  return true;
}

bool RemoveEventListenerArgs::Read(VirtualMachine* vm, UInt32 argc, const Value* argv) {
  Type = vm->GetEmptyString();
  if (!ReadStringArg(vm, argc, argv, 0, &Type)) return false;
  if (argc > 1) Listener = argv[1];
  ReadBooleanArg(argc, argv, 2, &UseCapture);
  return true;
}

bool ThreeNumberArgs::Read(UInt32 argc, const Value* argv, UInt32 first) {
  return ReadNumberArg(argc, argv, first, &A) && ReadNumberArg(argc, argv, first + 1, &B) &&
         ReadNumberArg(argc, argv, first + 2, &C);
}

// Library Binding - members that are not implemented

namespace {

bool ConvertArgument(VirtualMachine* vm, char kind, const Value& v) {
  switch (kind) {
    case 'b':
      (void)v.ToBoolean();
      return true;
    case 'i': {
      SInt32 i = 0;
      return v.ToInt32(&i);
    }
    case 'u': {
      UInt32 u = 0;
      return v.ToUInt32(&u);
    }
    case 'n': {
      double d = 0;
      return v.ToNumber(&d);
    }
    case 's': {
      ScriptString s = vm->GetEmptyString();
      return ReadStringArg(vm, 1, &v, 0, &s);
    }
    default:
      return true;
  }
}

bool IsNamed(const NativeTypeRecord* type, const char* name) {
  return type->ClassName && std::strcmp(type->ClassName, name) == 0 && type->Package && !type->Package[0];
}

void StoreDefaultResult(VirtualMachine* vm, const NativeMethodRecord* record, Value* result) {
  const NativeTypeRecord* type = record->pResultType;
  if (!type || record->GetBinding() == kMember_Setter) return;
  if (IsNamed(type, "Boolean"))
    result->SetBool(false);
  else if (IsNamed(type, "int"))
    result->SetInt(0);
  else if (IsNamed(type, "uint"))
    result->SetUInt(0);
  else if (IsNamed(type, "Number"))
    result->SetNumber(0);
  else if (IsNamed(type, "String"))
    result->AssignString(vm->GetEmptyString());
  else if (!IsNamed(type, "void"))
    result->SetNull();
}

}  // namespace

void LogNotImplemented(VirtualMachine* vm, const char* qualifier, const char* className,
                       const NativeMethodRecord* record) {
  HostLog* log = vm->GetHostLog();
  if (!log || !record) return;
  StringBuffer text(vm->GetHeap());
  text.Append("The method ");
  text.Append(qualifier);
  text.Append(className);
  text.Append("::");
  text.Append(record->Name);
  if (record->GetBinding() == kMember_Getter) text.Append("Get");
  if (record->GetBinding() == kMember_Setter) text.Append("Set");
  text.Append("() is not implemented\n");
  log->Output(HostLog::kType_Notice, text.ToCStr());
}

void RunNotImplemented(const NotImplementedMember& member, const NativeMethodRecord* record, VirtualMachine* vm,
                       Value* result, UInt32 argc, Value* argv) {
  const char* kinds = member.ArgKinds ? member.ArgKinds : "";
  for (UInt32 i = 0; i < argc && kinds[i]; ++i)
    if (!ConvertArgument(vm, kinds[i], argv[i]) || vm->IsExceptionPending()) return;
  LogNotImplemented(vm, member.Qualifier ? member.Qualifier : "", member.ClassName, record);
  StoreDefaultResult(vm, record, result);
}

// Library Binding - classes with constants

bool FillClassConstants(UPInt* words, UInt32 count, const NativeClassRecord* record, const char* const* texts,
                        const UInt32* numbers) {
  for (UInt32 i = 0; i < record->StaticFieldCount; ++i) {
    const NativeFieldRecord& field = record->pStaticFields[i];
    const UInt32 offset = field.GetOffset();
    const UInt32 index = (offset - ClassConstantOffset(0)) / UInt32(sizeof(UPInt));
    if (offset < ClassConstantOffset(0) || index >= count) return false;
    UPInt word = 0;
    if (field.GetType() == kField_Text) {
      word = reinterpret_cast<UPInt>(texts ? texts[i] : nullptr);
    } else {
      const UInt32 number = numbers ? numbers[i] : 0;
      std::memcpy(&word, &number, sizeof number);
    }
    words[index] = word;
  }
  return true;
}

}  // namespace AS3
}  // namespace Ambrel
