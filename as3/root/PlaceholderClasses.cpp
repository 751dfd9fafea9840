// PlaceholderClasses - member-less classes for packages not built yet.
#include "as3/root/PlaceholderClasses.h"

#include <cstring>

#include "as3/lib/toplevel/Registration.h"
#include "as3/vm/ClassDomain.h"
#include "as3/vm/GlobalObject.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt32 kPlain = NativeTypeRecord::kFlag_Always;
const char kDisplay[] = "flash.display";
const char kEvents[] = "flash.events";
const char kText[] = "flash.text";

// Bases by name: the library's real classes are found through them.
const NativeTypeRecord kEventDispatcherBase = {kPlain, "EventDispatcher", kEvents, &kObjectType, kNoInterfaces};
// The bases have no record in kRecords and are not registered here; they are the links of the
// parent chain. TextField goes through InteractiveObject, DisplayObject and EventDispatcher to
// Object.
const NativeTypeRecord kDisplayObjectBase = {kPlain, "DisplayObject", kDisplay, &kEventDispatcherBase, kNoInterfaces};
const NativeTypeRecord kInteractiveObjectBase = {kPlain, "InteractiveObject", kDisplay, &kDisplayObjectBase,
                                                 kNoInterfaces};
const NativeTypeRecord kLoaderInfo = {kPlain, "LoaderInfo", kDisplay, &kEventDispatcherBase, kNoInterfaces};
const NativeTypeRecord kTextField = {kPlain, "TextField", kText, &kInteractiveObjectBase, kNoInterfaces};
const NativeTypeRecord kTextFormat = {kPlain, "TextFormat", kText, &kObjectType, kNoInterfaces};

constexpr NativeClassRecord Record(const NativeTypeRecord* type) {
  return {type, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
}

const NativeClassRecord kRecords[] = {Record(&kLoaderInfo), Record(&kTextField), Record(&kTextFormat)};

// Instances come from the nearest real base's maker.
class PlaceholderTraits : public ObjectTraits {
 public:
  // The instance size is the parent's when that is larger, since the parent's maker builds the
  // object, and at least that of a PlainObject, which is the fallback below. Slots laid out from a
  // smaller size would overlap the object's own fields.
  PlaceholderTraits(VirtualMachine* vm, const NativeClassRecord* record) : ObjectTraits(vm, record) {
    const TypeTraits* parent = GetParent();
    const UInt32 inherited = parent ? parent->GetInstanceSize() : 0;
    LayOutSlots(RoundInstanceSize(inherited > sizeof(PlainObject) ? inherited : sizeof(PlainObject)));
  }
  void MakeInstance(Value* out) override { MakeInstanceOf(this, out); }
  void MakeInstanceOf(InstanceTraits* derived, Value* out) override {
    // derived is handed up unchanged, so the object that a base makes still gets the traits of the
    // placeholder, or of a class derived from it.
    if (InstanceTraits* parent = AsInstanceTraits(GetParent())) {
      parent->MakeInstanceOf(derived, out);
      return;
    }
    StoreNewInstanceOf<PlainObject>(out, derived);
  }
};

// A null text and an empty one count as the same.
bool SameText(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }

bool LibraryProvides(VirtualMachine* vm, const NativeTypeRecord* type) {
  const CoreLibrary* library = vm->GetLibrary();
  if (!library || !library->pPlayerClasses) return false;
  // The list ends with a null pointer. An entry without a Factory does not count as provided, so
  // the placeholder still fills in for it.
  for (const NativeClassRecord* const* r = library->pPlayerClasses; *r; ++r)
    if ((*r)->pType && (*r)->Factory && SameText((*r)->pType->ClassName, type->ClassName) &&
        SameText((*r)->pType->Package, type->Package))
      return true;
  return false;
}

// Builds the class, then enters it twice under the public namespace of its package: as a slot of
// the global object and in the system domain. The records passed in are static, so a pointer to
// one stays valid for as long as the traits need it.
bool Register(VirtualMachine* vm, const NativeClassRecord* record) {
  GcRef<StaticTraits> traits =
      GcRef<StaticTraits>::Adopt(BuildClass<StaticTraits, PlaceholderTraits>(vm, record, kTypeCode_None));
  InstanceTraits* instance = traits ? traits->GetInstanceTraits() : nullptr;
  ClassObject* classObject = instance ? instance->GetClassObject() : nullptr;
  if (!classObject) return false;
  // Adopt takes over the reference that the call returns, so the early returns below give it back.
  GcRef<NamespaceObject> ns =
      GcRef<NamespaceObject>::Adopt(vm->GetNamespaceFromText(NamespaceKind::Public, record->pType->Package));
  const ScriptString name = vm->InternConst(record->pType->ClassName);
  if (!ns || !name.IsValid()) return false;
  if (!vm->GetGlobalObject()->AddClassSlotInNamespace(classObject, ns.Get(), nullptr)) return false;
  return vm->GetSystemDomain()->AddClass(name, ns.Get(), traits.Get());
}

}  // namespace

bool RegisterPlaceholderClasses(VirtualMachine* vm) {
  for (const NativeClassRecord& record : kRecords) {
    if (LibraryProvides(vm, record.pType)) continue;
    // The first failure ends the loop; placeholders registered before it stay.
    if (!Register(vm, &record)) return false;
  }
  return true;
}

}  // namespace AS3
}  // namespace Ambrel
