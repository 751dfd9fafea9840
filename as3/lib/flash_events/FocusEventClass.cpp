// FocusEventClass - the FocusEvent instance, its members and constants.
#include "as3/lib/flash_events/FocusEventClass.h"

#include "as3/lib/flash_display/InteractiveObjectClass.h"
#include "as3/lib/flash_events/MouseEventClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Implements the FocusEvent instance and the tables that show it to script. Construction fills the
// base event first and then three further fields; Clone copies the same three onto the object the
// base clone made. The script thunks turn thisValue into the native instance and go through its
// accessors, so related objects from script pass one filter, SetRelatedObject. The method and
// constant tables end in the class record, which repeats their sizes by hand.
constexpr UInt32 kPlain = NativeTypeRecord::kFlag_Always;

}  // namespace

// FocusEvent - instance

FocusEvent::FocusEvent(TypeTraits* traits) : Event(traits) {}

FocusEvent::~FocusEvent() {}

// The shift state and key code hold no references. A GcRef added to the class has to be visited
// here as well, or the collector does not learn of it.
void FocusEvent::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  Event::ForEachChild(collector, visitor);
  mpRelatedObject.ForEachChild(collector, visitor);
}

// An object of another class clears a reference set earlier; the old one does not stay.
void FocusEvent::SetRelatedObject(ScriptObject* object) {
  mpRelatedObject = GcRef<ScriptObject>(InteractiveObject::FromObject(object));
}

void FocusEvent::InitInstance(UInt32 argc, Value* argv) {
  Event::InitInstance(argc, argv);
  // The base reads arguments 0 to 2 and may raise; the conversions below must not run on top of a
  // pending exception.
  if (GetVM()->IsExceptionPending()) return;
  // No coercion here, unlike the relatedObject setter: the value is only filtered by class.
  if (argc > 3) SetRelatedObject(GetScriptObject(argv[3]));
  bool shift = false;
  ReadBooleanArg(argc, argv, 4, &shift);
  SetShiftKey(shift);
  SInt32 code = 0;
  // Read as signed and stored as unsigned, so -1 becomes 4294967295. When the read answers false
  // the code stays 0.
  if (ReadIntArg(argc, argv, 5, &code)) mKeyCode = UInt32(code);
}

ClassObject* FocusEvent::GetEventClass() const { return ClassOfRecordIn(this, &kFocusEventClassRecord); }

Event* FocusEvent::Clone() {
  Event* made = Event::Clone();
  if (!made) return nullptr;
  CountedValue v;
  v.AssignObject(made);
  FocusEvent* copy = NativeInstanceOf<FocusEvent>(v, &kFocusEventClassRecord);
  // A clone that is not natively a FocusEvent is returned as it is, with only what the base
  // copied.
  if (!copy) return made;
  // Copied without the class filter, since the source's reference has passed it already.
  copy->mpRelatedObject = mpRelatedObject;
  copy->mShiftKey = mShiftKey;
  copy->mKeyCode = mKeyCode;
  return made;
}

// FocusEvent - members

namespace {

FocusEvent* ThisFocusEvent(VirtualMachine* vm, const Value& thisValue) {
  return NativeThis<FocusEvent>(vm, thisValue, &kFocusEventClassRecord);
}

// When thisValue gives no FocusEvent, the result is left untouched.
void RelatedObjectGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (FocusEvent* e = ThisFocusEvent(vm, *thisValue)) result->AssignObject(e->GetRelatedObject());
}

void RelatedObjectSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                      Value* argv) {
  FocusEvent* e = ThisFocusEvent(vm, *thisValue);
  CountedValue coerced;
  // The old object stays when the coercion fails; the filter in SetRelatedObject runs only on a
  // coerced value.
  if (e && ReadRelatedObjectArg(vm, argc, argv, &coerced)) e->SetRelatedObject(GetScriptObject(coerced));
}

void ShiftKeyGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (FocusEvent* e = ThisFocusEvent(vm, *thisValue)) result->SetBool(e->GetShiftKey());
}

// The outcome of the boolean read is not tested, so the flag is stored whenever the instance is
// found; the key code setter below stores only after a good read.
void ShiftKeySet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  FocusEvent* e = ThisFocusEvent(vm, *thisValue);
  bool on = false;
  ReadBooleanArg(argc, argv, 0, &on);
  if (e) e->SetShiftKey(on);
}

void KeyCodeGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (FocusEvent* e = ThisFocusEvent(vm, *thisValue)) result->SetUInt(e->GetKeyCode());
}

void KeyCodeSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  FocusEvent* e = ThisFocusEvent(vm, *thisValue);
  UInt32 code = 0;
  if (e && ReadUIntArg(argc, argv, 0, &code)) e->SetKeyCode(code);
}

void CloneMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  FocusEvent* e = ThisFocusEvent(vm, *thisValue);
  if (!e) return;
  // The holder takes over the object that Clone returns, so this method releases nothing itself.
  ThunkResultHolder<Event> holder(vm, result);
  holder.Adopt(e->Clone());
}

void ToStringMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  FocusEvent* e = ThisFocusEvent(vm, *thisValue);
  if (!e) return;
  // The class name comes first, then the property names in the order they are printed.
  static const char* const kNames[] = {"FocusEvent", "type",          "bubbles",  "cancelable",
                                       "eventPhase", "relatedObject", "shiftKey", "keyCode"};
  const UInt32 count = UInt32(sizeof(kNames) / sizeof(kNames[0]));
  CountedValue args[count];
  for (UInt32 i = 0; i < count; ++i) args[i].AssignString(vm->InternConst(kNames[i]));
  ScriptString text;
  // The text is handed out only when formatting succeeded and left no exception pending.
  if (e->FormatToString(&text, count, args) && !vm->IsExceptionPending()) result->AssignString(text);
}

// direction: the getter answers "", the setter stores nothing.
const NotImplementedMember kFocusEventMember = {"", "FocusEvent", "s"};

constexpr UInt32 Getter() { return PackMethod(0, kMember_Getter, 0, 0); }
constexpr UInt32 Setter() { return PackMethod(0, kMember_Setter, 1, 1); }
constexpr UInt32 Method() { return PackMethod(0, kMember_Method, 0, 0); }

// A property takes two rows of the same name, the getter with its type and the setter with none.
// Four properties make 8 rows; clone and toString bring them to 10, the count repeated in the
// class record.
const NativeMethodRecord kFocusEventMethods[10] = {
    {RelatedObjectGet, &kInteractiveObjectType, "relatedObject", nullptr, Getter()},
    {RelatedObjectSet, nullptr, "relatedObject", nullptr, Setter()},
    {ShiftKeyGet, &kBooleanType, "shiftKey", nullptr, Getter()},
    {ShiftKeySet, nullptr, "shiftKey", nullptr, Setter()},
    {KeyCodeGet, &kUIntType, "keyCode", nullptr, Getter()},
    {KeyCodeSet, nullptr, "keyCode", nullptr, Setter()},
    {NotImplementedMemberThunk<kFocusEventMember>, &kStringType, "direction", nullptr, Getter()},
    {NotImplementedMemberThunk<kFocusEventMember>, nullptr, "direction", nullptr, Setter()},
    {CloneMethod, &kEventType, "clone", nullptr, Method()},
    {ToStringMethod, &kStringType, "toString", nullptr, Method()},
};

// FocusEvent - constants

const NativeFieldRecord kFocusEventConstants[4] = {
    TextConstant("FOCUS_IN", 0),
    TextConstant("FOCUS_OUT", 1),
    TextConstant("KEY_FOCUS_CHANGE", 2),
    TextConstant("MOUSE_FOCUS_CHANGE", 3),
};

// Ordered by the index in the constants above: KEY_FOCUS_CHANGE has 2 and takes "keyFocusChange".
const char* const kFocusEventConstantTexts[4] = {"focusIn", "focusOut", "keyFocusChange", "mouseFocusChange"};

}  // namespace

const NativeTypeRecord kFocusEventType = {kPlain, "FocusEvent", "flash.events", &kEventType, kNoInterfaces};

// The 4 and the 10 are the lengths of the constant and method tables; change them together with
// the tables.
const NativeClassRecord kFocusEventClassRecord = {
    &kFocusEventType,
    BuildTextConstantClass<NativeObjectTraits<FocusEvent>, &kFocusEventClassRecord, kFocusEventConstantTexts>,
    0, 4, 10, 0, nullptr, kFocusEventConstants, kFocusEventMethods, nullptr};

}  // namespace AS3
}  // namespace Ambrel
