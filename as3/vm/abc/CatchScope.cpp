/*
 * Builds the traits of an exception handler's scope object and makes the objects. Create
 * constructs the traits, has AddVariable turn the exception table entry into at most one slot, and
 * only then lays the slots out behind the CatchObject. MakeInstance relies on that finished layout
 * for the size of its allocation.
 */
#include "as3/vm/abc/CatchScope.h"

#include "as3/vm/VirtualMachine.h"
#include "as3/vm/abc/LoadedAbcFile.h"

namespace Ambrel {
namespace AS3 {

// CatchScopeTraits

CatchScopeTraits::CatchScopeTraits(VirtualMachine* vm)
    : GeneratedObjectTraits(vm, vm->Intern("catch"), vm->GetPublicNamespace(), nullptr, false, true) {
  // The name namespace is taken over by the base.
  vm->GetPublicNamespace()->AddRef();
  SetTypeCode(kTypeCode_Catch);
  if (InstanceTraits* object = vm->GetCoreInstanceTraits(kCore_Object)) {
    if (ClassObject* classObject = object->GetClassObject()) {
      // This count is the one AdoptClassObject takes over.
      classObject->AddRef();
      AdoptClassObject(classObject);
    }
  }
}

CatchScopeTraits::~CatchScopeTraits() {}

CatchScopeTraits* CatchScopeTraits::Create(VirtualMachine* vm, LoadedAbcFile* file, const AbcExceptionInfo& entry) {
  if (!vm || !file) return nullptr;
  CatchScopeTraits* traits = new (vm->GetHeap()) CatchScopeTraits(vm);
  if (!traits) {
    vm->ThrowOutOfMemory();
    return nullptr;
  }
  // AddVariable comes first because the layout covers the slots that exist when it runs. If either
  // step fails, the creation count is given up.
  if (!traits->AddVariable(file, entry) || !traits->LayOutSlots(RoundInstanceSize(sizeof(CatchObject)))) {
    traits->Release();
    return nullptr;
  }
  return traits;
}

bool CatchScopeTraits::AddVariable(LoadedAbcFile* file, const AbcExceptionInfo& entry) {
  VirtualMachine* vm = GetVM();
  const AbcMultinameInfo* type = nullptr;
  // The type index is checked before the name, so a nameless entry with a bad type index still
  // fails.
  if (entry.ExceptionType != 0) {
    type = file->GetMultinameInfo(entry.ExceptionType);
    if (!type) {
      vm->ThrowVerifyError(kError_PoolIndexOutOfRange);
      return false;
    }
  }
  // No slot is added and mVariableSlot stays -1; this is success, not an error.
  if (entry.VariableName == 0) return true;
  const AbcMultinameInfo* name = file->GetMultinameInfo(entry.VariableName);
  const ScriptString text = name ? file->GetInternedString(name->Name) : ScriptString();
  if (!name || !text.IsValid()) {
    vm->ThrowVerifyError(kError_PoolIndexOutOfRange);
    return false;
  }
  // Class's traits stand for the any type; an unknown class leaves the slot
  // untyped, so that a write raises VerifyError kError_ClassNotFound as for
  // other script slots.
  StaticTraits* typeTraits = type ? FindClassTraitsForAbcName(vm, file, *type) : vm->GetClassTraits();
  // With type index 0 the binding is the general kBinding_Value, matching the any type chosen
  // above.
  const UInt32 binding = type ? SlotBindingForAbcType(this, file, *type) : UInt32(kBinding_Value);
  NamespaceObject* ns = vm->GetPublicNamespace();
  // Adds the count that goes with the namespace passed to AddScriptSlot.
  ns->AddRef();
  mVariableSlot = AddScriptSlot(text, ns, binding, SlotEntry::kUnassigned, false);
  if (mVariableSlot < 0) return false;
  // The type is attached after the slot exists; a null typeTraits is stored as it is, which marks
  // the class as unknown.
  GetSlot(UInt32(mVariableSlot))->pType = GcRef<StaticTraits>(typeTraits);
  return true;
}

UInt32 CatchScopeTraits::GetInstanceSize() const {
  return AtLeast(GeneratedObjectTraits::GetInstanceSize(), sizeof(CatchObject));
}

void CatchScopeTraits::MakeInstance(Value* out) {
  // A failed allocation returns with out already holding null.
  out->InitNull();
  void* memory = AllocInstanceMemory();
  if (!memory) {
    GetVM()->ThrowOutOfMemory();
    return;
  }
  out->InitAdoptObject(new (memory) CatchObject(this));
}

// CatchObject

CatchObject::~CatchObject() {}

}  // namespace AS3
}  // namespace Ambrel
