// MemberlessClasses - classes without members of their own, as the test
// stand-ins make them.
#include "as3/lib/MemberlessClasses.h"

#include "as3/lib/toplevel/Registration.h"
#include "as3/vm/ClassDomain.h"
#include "as3/vm/GlobalObject.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Instances come from the nearest real base's maker, so that a class
// under a real player class (a Sprite under EventDispatcher) makes
// instances of the real native class.
class MemberlessTraits : public ObjectTraits {
 public:
  MemberlessTraits(VirtualMachine* vm, const NativeClassRecord* record) : ObjectTraits(vm, record) {
    const TypeTraits* parent = GetParent();
    const UInt32 inherited = parent ? parent->GetInstanceSize() : 0;
    LayOutSlots(RoundInstanceSize(inherited > sizeof(PlainObject) ? inherited : sizeof(PlainObject)));
  }
  void MakeInstance(Value* out) override { MakeInstanceOf(this, out); }
  void MakeInstanceOf(InstanceTraits* derived, Value* out) override {
    if (InstanceTraits* parent = AsInstanceTraits(GetParent())) {
      parent->MakeInstanceOf(derived, out);
      return;
    }
    StoreNewInstanceOf<PlainObject>(out, derived);
  }
};

// The class object of traits, kept as a global slot in the namespace of
// the record's package; false when it cannot be.
bool AddGlobalSlot(VirtualMachine* vm, StaticTraits* traits, const NativeTypeRecord* type) {
  InstanceTraits* instance = traits ? traits->GetInstanceTraits() : nullptr;
  ClassObject* classObject = instance ? instance->GetClassObject() : nullptr;
  if (!classObject) return false;
  GcRef<NamespaceObject> ns =
      GcRef<NamespaceObject>::Adopt(vm->GetNamespaceFromText(NamespaceKind::Public, type->Package));
  return ns && vm->GetGlobalObject()->AddClassSlotInNamespace(classObject, ns.Get(), nullptr);
}

}  // namespace

StaticTraits* BuildMemberlessClass(VirtualMachine* vm, const NativeClassRecord* record) {
  if (record->pType->Flags & NativeTypeRecord::kFlag_Interface)
    return BuildClass<StaticTraits, InterfaceObjectTraits>(vm, record, kTypeCode_None);
  return BuildClass<StaticTraits, MemberlessTraits>(vm, record, kTypeCode_None);
}

bool RegisterMemberlessClass(VirtualMachine* vm, const NativeClassRecord* record) {
  GcRef<StaticTraits> traits = GcRef<StaticTraits>::Adopt(BuildMemberlessClass(vm, record));
  GcRef<NamespaceObject> ns =
      GcRef<NamespaceObject>::Adopt(vm->GetNamespaceFromText(NamespaceKind::Public, record->pType->Package));
  const ScriptString name = vm->InternConst(record->pType->ClassName);
  if (!ns || !name.IsValid()) return false;
  // The slot holds the class (and so its traits); the domain entry does
  // not count them.
  if (!AddGlobalSlot(vm, traits.Get(), record->pType)) return false;
  return vm->GetSystemDomain()->AddClass(name, ns.Get(), traits.Get());
}

}  // namespace AS3
}  // namespace Ambrel
