// The result type of a callable Value: what the translator assumes of the
// value a call of a method-table entry, a method closure or a native
// member yields.
#include "as3/vm/ScriptObject.h"
#include "as3/vm/Traits.h"
#include "as3/vm/VirtualMachine.h"
#include "as3/vm/abc/LoadedAbcFile.h"

namespace Ambrel {
namespace AS3 {

namespace {

// The declared return type of method index of file; null when unknown.
InstanceTraits* AbcMethodResult(VirtualMachine* vm, LoadedAbcFile* file, UInt32 methodIndex) {
  if (!file) return nullptr;
  const AbcMethodInfo* method = file->GetMethodInfo(methodIndex);
  const AbcMultinameInfo* type = method ? file->GetMultinameInfo(method->ReturnType) : nullptr;
  StaticTraits* cls = type ? FindClassTraitsForAbcName(vm, file, *type) : nullptr;
  // Class's traits stand for the any type here, not for class objects.
  if (!cls || cls == vm->GetClassTraits()) return nullptr;
  return cls->GetInstanceTraits();
}

// A method-table entry: an ABC method or a native member.
InstanceTraits* EntryResult(VirtualMachine* vm, const Value& entry, ClassDomain* domain) {
  if (entry.IsKind(ValueKind::MethodInd)) {
    TypeTraits* owner = entry.GetIndexTraits();
    return AbcMethodResult(vm, owner ? owner->GetAbcFile() : nullptr, entry.GetIndex());
  }
  if (entry.IsKind(ValueKind::Thunk)) return vm->FindResultInstanceTraits(entry.GetThunk(), domain);
  return nullptr;
}

// Entry index of the method table of traits (its parent's with parent).
InstanceTraits* TableEntryResult(VirtualMachine* vm, TypeTraits* traits, UInt32 index, bool parent,
                                 ClassDomain* domain) {
  if (traits && parent) traits = traits->GetParent();
  MethodTable* table = traits ? traits->PeekMethodTable() : nullptr;
  if (!table || index >= table->GetCount()) return nullptr;
  return EntryResult(vm, table->GetEntry(index), domain);
}

}  // namespace

InstanceTraits* ResultTraitsOfCallable(VirtualMachine* vm, const Value& callable, ClassDomain* domain) {
  InstanceTraits* found = nullptr;
  switch (callable.GetKind()) {
    case ValueKind::MethodInd:
      found = EntryResult(vm, callable, domain);
      break;
    case ValueKind::VTableInd:
      found = TableEntryResult(vm, callable.GetIndexTraits(), callable.GetIndex(), false, domain);
      break;
    case ValueKind::VTableIndClosure: {
      ScriptObject* receiver = static_cast<ScriptObject*>(callable.GetReceiver());
      if (receiver)
        found = TableEntryResult(vm, receiver->GetTraits(), callable.GetIndex(),
                                 (callable.GetFlags() & Value::kFlag_Parent) != 0, domain);
      break;
    }
    case ValueKind::Thunk:
    case ValueKind::ThunkClosure:
      found = vm->FindResultInstanceTraits(callable.GetThunk(), domain);
      break;
    default:
      // Function objects keep their method (or native record) in the
      // class library, out of the core's sight.
      break;
  }
  return found ? found : vm->GetCoreInstanceTraits(kCore_Object);
}

}  // namespace AS3
}  // namespace Ambrel
