// Registration - the shared instance traits of plain objects and
// interfaces, the end of the standard class build and the prototype
// methods made from records.
#include "as3/lib/toplevel/Registration.h"

namespace Ambrel {
namespace AS3 {

// PlainObjectTraits

PlainObjectTraits::PlainObjectTraits(VirtualMachine* vm, const NativeClassRecord* record) : ObjectTraits(vm, record) {
  // Managed slots, if a record ever declares some, follow the object.
  LayOutSlots(UInt32(sizeof(PlainObject)));
}

void PlainObjectTraits::MakeInstance(Value* out) { MakeInstanceOf(this, out); }

void PlainObjectTraits::MakeInstanceOf(InstanceTraits* derived, Value* out) {
  StoreNewInstanceOf<PlainObject>(out, derived);
}

// InterfaceObjectTraits

InterfaceObjectTraits::InterfaceObjectTraits(VirtualMachine* vm, const NativeClassRecord* record)
    : PlainObjectTraits(vm, record) {
  SetFlags(GetFlags() | kFlag_Interface);
}

// The standard class build

StaticTraits* FinishClassBuild(VirtualMachine* vm, StaticTraits* classTraits, InstanceTraits* instanceTraits,
                               SInt32 typeCode, UInt32 instanceSize) {
  if (!classTraits || !instanceTraits || vm->IsExceptionPending()) {
    if (instanceTraits) instanceTraits->Release();
    if (classTraits) classTraits->Release();
    return nullptr;
  }
  // Without a code of its own a class keeps the one its parent gave.
  if (typeCode != kTypeCode_None) {
    classTraits->SetTypeCode(typeCode);
    instanceTraits->SetTypeCode(typeCode);
  }
  if (instanceSize != 0) instanceTraits->SetInstanceSize(instanceSize);
  classTraits->SetObjectTraits(instanceTraits);
  instanceTraits->Release();
  return classTraits;
}

// Prototype methods

bool AddPrototypeMethod(ScriptObject* prototype, const NativeMethodRecord* record) {
  if (!prototype || !record || !record->Name) return false;
  const ScriptString name = prototype->GetVM()->InternConst(record->Name);
  Value thunk;
  thunk.InitThunk(record);
  return prototype->AddDynamicPropertyByString(name, thunk, kDynamicFlag_NotEnumerable);
}

bool AddPrototypeMethods(ScriptObject* prototype, const NativeMethodRecord* records, UInt32 count) {
  for (UInt32 i = 0; i < count; ++i)
    if (!AddPrototypeMethod(prototype, &records[i])) return false;
  return true;
}

}  // namespace AS3
}  // namespace Ambrel
