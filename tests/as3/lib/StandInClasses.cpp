// StandInClasses - member-less player classes over the class library.
#include "tests/as3/lib/StandInClasses.h"

#include <cstring>

#include "as3/lib/toplevel/Registration.h"
#include "as3/vm/ClassDomain.h"
#include "as3/vm/GlobalObject.h"

namespace Ambrel {
namespace AS3 {
namespace Test {

namespace {

constexpr UInt32 kPlain = NativeTypeRecord::kFlag_Always;
constexpr UInt32 kDynamic = kPlain | NativeTypeRecord::kFlag_Dynamic;
constexpr UInt32 kInterface = kPlain | NativeTypeRecord::kFlag_Interface;

const char kDisplay[] = "flash.display";
const char kEvents[] = "flash.events";
const char kText[] = "flash.text";

const NativeTypeRecord kIEventDispatcher = {kInterface, "IEventDispatcher", kEvents, &kObjectType, kNoInterfaces};
const NativeTypeRecord* const kDispatcherInterfaces[] = {&kIEventDispatcher, nullptr};
const NativeTypeRecord kEventDispatcher = {kPlain, "EventDispatcher", kEvents, &kObjectType, kDispatcherInterfaces};
const NativeTypeRecord kEvent = {kPlain, "Event", kEvents, &kObjectType, kNoInterfaces};
const NativeTypeRecord kDisplayObject = {kPlain, "DisplayObject", kDisplay, &kEventDispatcher, kNoInterfaces};
const NativeTypeRecord kInteractiveObject = {kPlain, "InteractiveObject", kDisplay, &kDisplayObject, kNoInterfaces};
const NativeTypeRecord kDisplayObjectContainer = {kPlain, "DisplayObjectContainer", kDisplay, &kInteractiveObject,
                                                  kNoInterfaces};
const NativeTypeRecord kSprite = {kPlain, "Sprite", kDisplay, &kDisplayObjectContainer, kNoInterfaces};
const NativeTypeRecord kMovieClip = {kDynamic, "MovieClip", kDisplay, &kSprite, kNoInterfaces};
const NativeTypeRecord kStage = {kPlain, "Stage", kDisplay, &kDisplayObjectContainer, kNoInterfaces};
const NativeTypeRecord kTextField = {kPlain, "TextField", kText, &kInteractiveObject, kNoInterfaces};
const NativeTypeRecord kTextFormat = {kPlain, "TextFormat", kText, &kObjectType, kNoInterfaces};

constexpr NativeClassRecord Record(const NativeTypeRecord* type) {
  return {type, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
}

// Bases first: a class's base is found in the system domain when the
// class is built.
const NativeClassRecord kRecords[] = {
    Record(&kIEventDispatcher),
    Record(&kEventDispatcher),
    Record(&kEvent),
    Record(&kDisplayObject),
    Record(&kInteractiveObject),
    Record(&kDisplayObjectContainer),
    Record(&kSprite),
    Record(&kMovieClip),
    Record(&kStage),
    Record(&kTextField),
    Record(&kTextFormat),
};
constexpr UInt32 kRecordCount = UInt32(sizeof(kRecords) / sizeof(kRecords[0]));

// Instances are made by the parent's maker, so that a stand-in under a
// real player class (a Sprite under EventDispatcher) makes instances of
// the real native class.
class StandInObjectTraits : public ObjectTraits {
 public:
  StandInObjectTraits(VirtualMachine* vm, const NativeClassRecord* record) : ObjectTraits(vm, record) {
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

StaticTraits* Build(VirtualMachine* vm, const NativeClassRecord* record) {
  if (record->pType->Flags & NativeTypeRecord::kFlag_Interface)
    return BuildClass<StaticTraits, InterfaceObjectTraits>(vm, record, kTypeCode_None);
  return BuildClass<StaticTraits, StandInObjectTraits>(vm, record, kTypeCode_None);
}

bool SameText(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }

// The VM's library has a class record of the stand-in's name.
bool LibraryProvides(VirtualMachine* vm, const NativeClassRecord* record) {
  const CoreLibrary* library = vm->GetLibrary();
  if (!library || !library->pPlayerClasses) return false;
  for (const NativeClassRecord* const* r = library->pPlayerClasses; *r; ++r) {
    const NativeTypeRecord* type = (*r)->pType;
    if (type && (*r)->Factory && SameText(type->ClassName, record->pType->ClassName) &&
        SameText(type->Package, record->pType->Package))
      return true;
  }
  return false;
}

}  // namespace

bool RegisterStandInClass(VirtualMachine* vm, const NativeClassRecord* record) {
  GcRef<StaticTraits> traits = GcRef<StaticTraits>::Adopt(Build(vm, record));
  InstanceTraits* instance = traits ? traits->GetInstanceTraits() : nullptr;
  ClassObject* classObject = instance ? instance->GetClassObject() : nullptr;
  if (!classObject) return false;
  GcRef<NamespaceObject> ns =
      GcRef<NamespaceObject>::Adopt(vm->GetNamespaceFromText(NamespaceKind::Public, record->pType->Package));
  const ScriptString name = vm->InternConst(record->pType->ClassName);
  if (!ns || !name.IsValid()) return false;
  // The slot holds the class (and so its traits); the domain entry does
  // not count them.
  if (!vm->GetGlobalObject()->AddClassSlotInNamespace(classObject, ns.Get(), nullptr)) return false;
  return vm->GetSystemDomain()->AddClass(name, ns.Get(), traits.Get());
}

const char* const kStandInClassNames[] = {
    "flash.events.IEventDispatcher",
    "flash.events.EventDispatcher",
    "flash.events.Event",
    "flash.display.DisplayObject",
    "flash.display.InteractiveObject",
    "flash.display.DisplayObjectContainer",
    "flash.display.Sprite",
    "flash.display.MovieClip",
    "flash.display.Stage",
    "flash.text.TextField",
    "flash.text.TextFormat",
};
const UInt32 kStandInClassCount = kRecordCount;
static_assert(sizeof(kStandInClassNames) / sizeof(kStandInClassNames[0]) == kRecordCount,
              "one name per stand-in record");

bool RegisterStandInClasses(VirtualMachine* vm) {
  for (const NativeClassRecord& record : kRecords) {
    if (LibraryProvides(vm, &record)) continue;
    if (!RegisterStandInClass(vm, &record)) return false;
  }
  return true;
}

}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
