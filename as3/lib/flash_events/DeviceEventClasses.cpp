// DeviceEventClasses - AppLifecycleEvent, StageOrientationEvent and
// StageOrientation: instances, members and constants.
#include "as3/lib/flash_events/DeviceEventClasses.h"

#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Implements two events that add text fields to Event, and describes them and a constants-only
// class to the virtual machine. Construction lets Event::InitInstance take arguments 0 to 2, then
// reads the added texts from argument 3 on. Cloning runs Event::Clone, which constructs the new
// object from those first three values alone, so the added texts are copied onto it afterwards.
// The static member functions unwrap the this value and call the instance; the tables further down
// bind them to their script names.
constexpr UInt32 kFinal = NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Final;
const char kEvents[] = "flash.events";

// Null has two forms, a string without a node and one holding the null node; both must be caught
// before a text goes into a result.
bool IsNullText(const ScriptString& text) { return !text.IsValid() || text.IsNull(); }

// A String result: the null string for a null field.
void StoreText(VirtualMachine* vm, Value* result, const ScriptString& text) {
  result->AssignString(IsNullText(text) ? ScriptString(vm->GetStringManager()->GetNullNode()) : text);
}

}  // namespace

// AppLifecycleEvent - instance

AppLifecycleEvent::AppLifecycleEvent(TypeTraits* traits) : Event(traits) {}

AppLifecycleEvent::~AppLifecycleEvent() {}

void AppLifecycleEvent::InitInstance(UInt32 argc, Value* argv) {
  Event::InitInstance(argc, argv);
  // Event::InitInstance leaves an exception pending when there are no arguments; stopping here
  // keeps the status conversion from running on top of it.
  if (GetVM()->IsExceptionPending()) return;
  ReadStringArg(GetVM(), argc, argv, 3, &mStatus);
}

// Event::Clone constructs from whatever this returns; without the override the clone would come
// from Event's own record and have no status to fill.
ClassObject* AppLifecycleEvent::GetEventClass() const {
  return ClassOfRecordIn(this, &kAppLifecycleEventClassRecord);
}

Event* AppLifecycleEvent::Clone() {
  Event* made = Event::Clone();
  // A null from Event::Clone is passed on, and when CopyAs gives no copy the base clone is still
  // returned, without the status. The reference that Event::Clone added goes to the caller.
  if (AppLifecycleEvent* copy = made ? CopyAs<AppLifecycleEvent>(made, &kAppLifecycleEventClassRecord) : nullptr)
    copy->mStatus = mStatus;
  return made;
}

// StageOrientationEvent - instance

StageOrientationEvent::StageOrientationEvent(TypeTraits* traits) : Event(traits) {}

StageOrientationEvent::~StageOrientationEvent() {}

void StageOrientationEvent::InitInstance(UInt32 argc, Value* argv) {
  Event::InitInstance(argc, argv);
  if (GetVM()->IsExceptionPending()) return;
  // Converting an argument may run script, so the after text is read only once the before text has
  // been read without failure.
  if (ReadStringArg(GetVM(), argc, argv, 3, &mBefore)) ReadStringArg(GetVM(), argc, argv, 4, &mAfter);
}

ClassObject* StageOrientationEvent::GetEventClass() const {
  return ClassOfRecordIn(this, &kStageOrientationEventClassRecord);
}

Event* StageOrientationEvent::Clone() {
  Event* made = Event::Clone();
  StageOrientationEvent* copy =
      made ? CopyAs<StageOrientationEvent>(made, &kStageOrientationEventClassRecord) : nullptr;
  if (copy) {
    copy->mBefore = mBefore;
    copy->mAfter = mAfter;
  }
  return made;
}

// Members

namespace {

// Gives null when the this value is not such an event; the callers then return and leave the
// result untouched.
AppLifecycleEvent* ThisLifecycle(VirtualMachine* vm, const Value& thisValue) {
  return NativeThis<AppLifecycleEvent>(vm, thisValue, &kAppLifecycleEventClassRecord);
}

StageOrientationEvent* ThisOrientation(VirtualMachine* vm, const Value& thisValue) {
  return NativeThis<StageOrientationEvent>(vm, thisValue, &kStageOrientationEventClassRecord);
}

void StatusGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  AppLifecycleEvent* e = ThisLifecycle(vm, *thisValue);
  if (!e) return;
  // The member is declared as Object, so a null status becomes the null object, whereas the
  // orientation getters below give a null String.
  if (IsNullText(e->GetStatus()))
    result->AssignObject(nullptr);
  else
    result->AssignString(e->GetStatus());
}

void LifecycleClone(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  AppLifecycleEvent* e = ThisLifecycle(vm, *thisValue);
  if (!e) return;
  ThunkResultHolder<Event> holder(vm, result);
  holder.Adopt(e->Clone());
}

void LifecycleToString(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                       Value*) {
  // Slot 0 is the printed class name; the others are looked up as public properties, so they must
  // match script names. A non-bubbling, non-cancelable event of type "onPause" with status "a"
  // gives [AppLifecycleEvent type="onPause" bubbles=false cancelable=false status="a"].
  static const char* const kNames[] = {"AppLifecycleEvent", "type", "bubbles", "cancelable", "status"};
  if (AppLifecycleEvent* e = ThisLifecycle(vm, *thisValue)) e->WriteFormatted(result, kNames, 5);
}

void BeforeGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (StageOrientationEvent* e = ThisOrientation(vm, *thisValue)) StoreText(vm, result, e->GetBeforeOrientation());
}

void AfterGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (StageOrientationEvent* e = ThisOrientation(vm, *thisValue)) StoreText(vm, result, e->GetAfterOrientation());
}

void OrientationClone(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                      Value*) {
  StageOrientationEvent* e = ThisOrientation(vm, *thisValue);
  if (!e) return;
  ThunkResultHolder<Event> holder(vm, result);
  holder.Adopt(e->Clone());
}

void OrientationToString(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                         Value*) {
  static const char* const kNames[] = {"StageOrientationEvent", "type", "bubbles", "cancelable", "beforeOrientation",
                                       "afterOrientation"};
  // The 6 counts the class name and five properties, and has to change together with the list.
  if (StageOrientationEvent* e = ThisOrientation(vm, *thisValue)) e->WriteFormatted(result, kNames, 6);
}

// The last two zeros are the least and greatest argument counts: the members in these tables take
// no arguments.
constexpr UInt32 Getter() { return PackMethod(0, kMember_Getter, 0, 0); }
constexpr UInt32 Method() { return PackMethod(0, kMember_Method, 0, 0); }

const NativeMethodRecord kAppLifecycleEventMethods[3] = {
    {StatusGet, &kObjectType, "status", nullptr, Getter()},
    {LifecycleClone, &kEventType, "clone", nullptr, Method()},
    {LifecycleToString, &kStringType, "toString", nullptr, Method()},
};

const NativeMethodRecord kStageOrientationEventMethods[4] = {
    {BeforeGet, &kStringType, "beforeOrientation", nullptr, Getter()},
    {AfterGet, &kStringType, "afterOrientation", nullptr, Getter()},
    {OrientationClone, &kEventType, "clone", nullptr, Method()},
    {OrientationToString, &kStringType, "toString", nullptr, Method()},
};

// Constants

const NativeFieldRecord kAppLifecycleEventConstants[2] = {
    TextConstant("ONPAUSE", 0),
    TextConstant("ONRESUME", 1),
};
// Indexed by the number given in each TextConstant above: ONRESUME has 1 and so gets "onResume".
// Reordering one list without the other would swap the values silently.
const char* const kAppLifecycleEventTexts[2] = {"onPause", "onResume"};

const NativeFieldRecord kStageOrientationEventConstants[2] = {
    TextConstant("ORIENTATION_CHANGE", 0),
    TextConstant("ORIENTATION_CHANGING", 1),
};
const char* const kStageOrientationEventTexts[2] = {"orientationChange", "orientationChanging"};

const NativeFieldRecord kStageOrientationConstants[5] = {
    TextConstant("DEFAULT", 0),     TextConstant("ROTATED_LEFT", 1), TextConstant("ROTATED_RIGHT", 2),
    TextConstant("UNKNOWN", 3),     TextConstant("UPSIDE_DOWN", 4),
};
const char* const kStageOrientationTexts[5] = {"default", "rotatedLeft", "rotatedRight", "unknown", "upsideDown"};

// The values are texts, so the number table is null; EventPhase passes its tables the other way
// round.
StaticTraits* BuildStageOrientationClass(VirtualMachine* vm) {
  return BuildEnumerationClass(vm, &kStageOrientationClassRecord, kStageOrientationTexts, nullptr);
}

const NativeTypeRecord kStageOrientationType = {kFinal, "StageOrientation", kEvents, &kObjectType, kNoInterfaces};

}  // namespace

const NativeTypeRecord kAppLifecycleEventType = {kFinal, "AppLifecycleEvent", kEvents, &kEventType, kNoInterfaces};

// The 2 and 3 repeat the lengths of the constant and method arrays and must follow them when an
// entry is added.
const NativeClassRecord kAppLifecycleEventClassRecord = {
    &kAppLifecycleEventType,
    BuildTextConstantClass<NativeObjectTraits<AppLifecycleEvent>, &kAppLifecycleEventClassRecord,
                           kAppLifecycleEventTexts>,
    0, 2, 3, 0, nullptr, kAppLifecycleEventConstants, kAppLifecycleEventMethods, nullptr};

const NativeTypeRecord kStageOrientationEventType = {kFinal, "StageOrientationEvent", kEvents, &kEventType,
                                                     kNoInterfaces};

const NativeClassRecord kStageOrientationEventClassRecord = {
    &kStageOrientationEventType,
    BuildTextConstantClass<NativeObjectTraits<StageOrientationEvent>, &kStageOrientationEventClassRecord,
                           kStageOrientationEventTexts>,
    0, 2, 4, 0, nullptr, kStageOrientationEventConstants, kStageOrientationEventMethods, nullptr};

const NativeClassRecord kStageOrientationClassRecord = Enumeration(&kStageOrientationType, BuildStageOrientationClass,
                                                                   kStageOrientationConstants);

}  // namespace AS3
}  // namespace Ambrel
