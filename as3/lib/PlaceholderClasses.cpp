// PlaceholderClasses - member-less classes: the table's placeholder lines
// (Sound until the audio engine, so that the movies' embedded sound
// classes bind) and the build they share with the test stand-ins.
#include "as3/lib/PlaceholderClasses.h"

#include "as3/lib/flash_events/EventDispatcher.h"
#include "as3/lib/toplevel/Registration.h"
#include "as3/vm/ClassDomain.h"
#include "as3/vm/GlobalObject.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt32 kPlain = NativeTypeRecord::kFlag_Always;

const NativeTypeRecord kSoundType = {kPlain, "Sound", "flash.media", &kEventDispatcherType, kNoInterfaces};

// Instances come from the nearest real base's maker, so that a class
// under a real player class (a Sprite under EventDispatcher) makes
// instances of the real native class.
class PlaceholderTraits : public ObjectTraits {
 public:
  PlaceholderTraits(VirtualMachine* vm, const NativeClassRecord* record) : ObjectTraits(vm, record) {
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

template <const NativeClassRecord* Record>
StaticTraits* BuildPlaceholderClass(VirtualMachine* vm) {
  return BuildMemberlessClass(vm, Record);
}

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

const NativeClassRecord kSoundClassRecord = {
    &kSoundType, BuildPlaceholderClass<&kSoundClassRecord>, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};

StaticTraits* BuildMemberlessClass(VirtualMachine* vm, const NativeClassRecord* record) {
  if (record->pType->Flags & NativeTypeRecord::kFlag_Interface)
    return BuildClass<StaticTraits, InterfaceObjectTraits>(vm, record, kTypeCode_None);
  return BuildClass<StaticTraits, PlaceholderTraits>(vm, record, kTypeCode_None);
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

bool RegisterPlaceholderClasses(VirtualMachine* vm) {
  static const NativeClassRecord* const kPlaceholders[] = {
#define VYX_PLACEHOLDER_CLASS(package, name) &k##name##ClassRecord,
#include "as3/lib/toplevel/BuiltinClasses.inc"
  };
  // Made through the master table, which enters each in the system
  // domain.
  for (const NativeClassRecord* record : kPlaceholders) {
    StaticTraits* traits = vm->FindClassTraitsForTypeRecord(record->pType, vm->GetSystemDomain());
    if (!AddGlobalSlot(vm, traits, record->pType)) return false;
  }
  return true;
}

}  // namespace AS3
}  // namespace Ambrel
