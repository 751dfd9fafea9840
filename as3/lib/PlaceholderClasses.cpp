// PlaceholderClasses - member-less classes for packages not built yet:
// LoaderInfo until issue 41 (Loader and LoaderInfo), TextField and
// TextFormat until issue 47 (text on stage).
#include "as3/lib/PlaceholderClasses.h"

#include <cstring>

#include "as3/lib/flash_events/EventDispatcher.h"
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
const NativeTypeRecord kDisplayObjectBase = {kPlain, "DisplayObject", kDisplay, &kEventDispatcherBase, kNoInterfaces};
const NativeTypeRecord kInteractiveObjectBase = {kPlain, "InteractiveObject", kDisplay, &kDisplayObjectBase,
                                                 kNoInterfaces};
const NativeTypeRecord kLoaderInfo = {kPlain, "LoaderInfo", kDisplay, &kEventDispatcherType, kNoInterfaces};
const NativeTypeRecord kTextField = {kPlain, "TextField", kText, &kInteractiveObjectBase, kNoInterfaces};
const NativeTypeRecord kTextFormat = {kPlain, "TextFormat", kText, &kObjectType, kNoInterfaces};

constexpr NativeClassRecord Record(const NativeTypeRecord* type) {
  return {type, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
}

// A LoaderInfo: a dispatcher with its content.
class LoaderInfoObject : public EventDispatcher {
 public:
  explicit LoaderInfoObject(TypeTraits* traits) : EventDispatcher(traits) {}
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override {
    EventDispatcher::ForEachChild(collector, visitor);
    mContent.ForEachChild(collector, visitor);
  }
  GcRef<ScriptObject> mContent;
};

void ContentGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*);

const NativeMethodRecord kLoaderInfoMembers[] = {
    {ContentGet, &kDisplayObjectBase, "content", nullptr, PackMethod(0, kMember_Getter, 0, 0)},
};

const NativeClassRecord kLoaderInfoRecord = {&kLoaderInfo, nullptr, 0, 0, 1, 0, nullptr, nullptr,
                                             kLoaderInfoMembers, nullptr};

void ContentGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  LoaderInfoObject* self = NativeThis<LoaderInfoObject>(vm, *thisValue, &kLoaderInfoRecord);
  if (!self) return;
  if (self->mContent) result->AssignObject(self->mContent.Get());
  else result->SetNull();
}

LoaderInfoObject* AsLoaderInfo(ScriptObject* object) {
  if (!object) return nullptr;
  CountedValue v;
  v.AssignObject(object);
  return NativeInstanceOf<LoaderInfoObject>(v, &kLoaderInfoRecord);
}

const NativeClassRecord kRecords[] = {Record(&kTextField), Record(&kTextFormat)};

// Instances come from the nearest real base's maker.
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

bool SameText(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }

bool LibraryProvides(VirtualMachine* vm, const NativeTypeRecord* type) {
  const CoreLibrary* library = vm->GetLibrary();
  if (!library || !library->pPlayerClasses) return false;
  for (const NativeClassRecord* const* r = library->pPlayerClasses; *r; ++r)
    if ((*r)->pType && (*r)->Factory && SameText((*r)->pType->ClassName, type->ClassName) &&
        SameText((*r)->pType->Package, type->Package))
      return true;
  return false;
}

bool Register(VirtualMachine* vm, const NativeClassRecord* record) {
  GcRef<StaticTraits> traits = GcRef<StaticTraits>::Adopt(
      record == &kLoaderInfoRecord
          ? BuildClass<StaticTraits, NativeObjectTraits<LoaderInfoObject>>(vm, record, kTypeCode_None)
          : BuildClass<StaticTraits, PlaceholderTraits>(vm, record, kTypeCode_None));
  InstanceTraits* instance = traits ? traits->GetInstanceTraits() : nullptr;
  ClassObject* classObject = instance ? instance->GetClassObject() : nullptr;
  if (!classObject) return false;
  GcRef<NamespaceObject> ns =
      GcRef<NamespaceObject>::Adopt(vm->GetNamespaceFromText(NamespaceKind::Public, record->pType->Package));
  const ScriptString name = vm->InternConst(record->pType->ClassName);
  if (!ns || !name.IsValid()) return false;
  if (!vm->GetGlobalObject()->AddClassSlotInNamespace(classObject, ns.Get(), nullptr)) return false;
  return vm->GetSystemDomain()->AddClass(name, ns.Get(), traits.Get());
}

}  // namespace

bool RegisterPlaceholderClasses(VirtualMachine* vm) {
  if (!LibraryProvides(vm, kLoaderInfoRecord.pType) && !Register(vm, &kLoaderInfoRecord)) return false;
  for (const NativeClassRecord& record : kRecords) {
    if (LibraryProvides(vm, record.pType)) continue;
    if (!Register(vm, &record)) return false;
  }
  return true;
}

bool SetLoaderInfoContent(ScriptObject* loaderInfo, ScriptObject* content) {
  LoaderInfoObject* info = AsLoaderInfo(loaderInfo);
  if (!info) return false;
  info->mContent = GcRef<ScriptObject>(content);
  return true;
}

ScriptObject* GetLoaderInfoContent(ScriptObject* loaderInfo) {
  LoaderInfoObject* info = AsLoaderInfo(loaderInfo);
  return info ? info->mContent.Get() : nullptr;
}

}  // namespace AS3
}  // namespace Ambrel
