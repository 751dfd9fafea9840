// Event - the Event instance, its clone and text form, its members and
// constants, and the class EventPhase.
#include "as3/lib/flash_events/Event.h"

#include <cstring>

#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "kernel/StringBuffer.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Implements the base event object that script constructs, clones and prints, together with the
// constants class for its phases. Script arguments arrive through InitInstance, while native code
// can use CreateEventObject; that function and Clone both return a reference the caller has to
// release. For an instance of a script class, Clone and IsRedispatch also read public properties,
// so that script overrides count. The text form comes from FormatToString, which looks each name
// up as a property and can therefore run script.
constexpr UInt32 kPlain = NativeTypeRecord::kFlag_Always;
constexpr UInt32 kFinal = kPlain | NativeTypeRecord::kFlag_Final;
const char kEvents[] = "flash.events";
const char kEventClassName[] = "flash.events.Event";

}  // namespace

// Event - instance

Event::Event(TypeTraits* traits) : PlainObject(traits), mType(traits->GetVM()->GetEmptyString()) {}

Event::~Event() {}

// Reports both target references to the cycle collector. If one were left out, a cycle running
// from a target back to this event could not be recognised.
void Event::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  PlainObject::ForEachChild(collector, visitor);
  mpCurrentTarget.ForEachChild(collector, visitor);
  mpTarget.ForEachChild(collector, visitor);
}

void Event::InitInstance(UInt32 argc, Value* argv) {
  VirtualMachine* vm = GetVM();
  if (argc == 0) {
    vm->ThrowArgumentError(kError_ArgumentCount);
    return;
  }
  // Read into a local first, so that a conversion that fails leaves mType as it was.
  ScriptString type = vm->GetEmptyString();
  if (!ReadStringArg(vm, argc, argv, 0, &type)) return;
  mType = type;
  // Both start false, so an argument that ReadBooleanArg does not fill in clears its flag.
  bool bubbles = false;
  bool cancelable = false;
  ReadBooleanArg(argc, argv, 1, &bubbles);
  ReadBooleanArg(argc, argv, 2, &cancelable);
  SetFlag(kFlag_Bubbles, bubbles);
  SetFlag(kFlag_Cancelable, cancelable);
}

ClassObject* Event::GetEventClass() const { return ClassOfRecordIn(this, &kEventClassRecord); }

// Constructs the class that GetEventClass gives, so a derived event gets its own kind of object,
// then copies the state the constructor does not take. Returns null on failure; otherwise the
// caller owns one reference.
Event* Event::Clone() {
  VirtualMachine* vm = GetVM();
  CountedValue args[3];
  args[0].AssignString(mType);
  args[1].SetBool(HasFlag(kFlag_Bubbles));
  args[2].SetBool(HasFlag(kFlag_Cancelable));
  // A script class may override the getters, so its public properties take precedence over the
  // native fields. If the native type is "a" but the getter returns "b", the clone is constructed
  // with "b".
  const bool script = IsScriptClass();
  if (script) {
    static const char* const kNames[3] = {"type", "bubbles", "cancelable"};
    for (UInt32 i = 0; i < 3; ++i) {
      CountedValue v;
      if (ReadPublicProperty(this, kNames[i], &v)) args[i] = v;
      // A getter that throws ends the clone with null and its exception is dropped, so script
      // calling clone sees null instead of an error.
      if (vm->IsExceptionPending()) {
        vm->ClearException();
        return nullptr;
      }
    }
  }
  ClassObject* eventClass = GetEventClass();
  GcRef<ScriptObject> made;
  // Three arguments are passed whatever the class; a derived event fills in its own fields
  // afterwards. An exception raised by the construction is not cleared here, unlike one from a
  // getter above.
  if (!eventClass || !vm->ConstructInstance(&made, eventClass, 3, args)) return nullptr;
  CountedValue madeValue;
  madeValue.AssignObject(made.Get());
  Event* copy = NativeInstanceOf<Event>(madeValue, &kEventClassRecord);
  if (!copy) return nullptr;
  copy->SetTarget(GetTarget());
  copy->SetCurrentTarget(GetCurrentTarget());
  // Bubbles and cancelable are left out because the constructor has set them from args.
  // kFlag_Dispatched is left out too, so the copy does not take over the mark that IsRedispatch
  // tests. A stopped event does give a stopped clone.
  const UInt8 kCopied = kFlag_DefaultPrevented | kFlag_StopPropagation | kFlag_StopImmediate;
  copy->mFlags = UInt8((copy->mFlags & ~kCopied) | (mFlags & kCopied));
  copy->mPhase = mPhase;
  // Script values for the targets and the phase replace the native ones just copied. A property
  // that holds no object, such as null, leaves the native target in place.
  if (script) {
    CountedValue v;
    if (ReadPublicProperty(this, "target", &v) && GetScriptObject(v)) copy->SetTarget(GetScriptObject(v));
    if (ReadPublicProperty(this, "currentTarget", &v) && GetScriptObject(v)) copy->SetCurrentTarget(GetScriptObject(v));
    UInt32 phase = 0;
    if (ReadPublicProperty(this, "eventPhase", &v) && v.ToUInt32(&phase)) copy->mPhase = phase;
    if (vm->IsExceptionPending()) {
      vm->ClearException();
      return nullptr;
    }
  }
  // The local references end with this scope; this one is for the caller.
  copy->AddRef();
  return copy;
}

// A native event is judged by its flag alone. A script class is also asked for its target
// property: an object there that differs from the native target counts as an earlier dispatch,
// while null does not.
bool Event::IsRedispatch() {
  if (HasFlag(kFlag_Dispatched)) return true;
  if (!IsScriptClass()) return false;
  CountedValue target;
  if (!ReadPublicProperty(this, "target", &target)) return false;
  ScriptObject* object = GetScriptObject(target);
  return object && object != GetTarget();
}

// Turns C names into strings for FormatToString. names[0] is the class name and is included in
// count, which must not exceed kMaxFormattedNames, the size of the local array. On failure the
// result is not written.
void Event::WriteFormatted(Value* result, const char* const* names, UInt32 count) {
  VirtualMachine* vm = GetVM();
  CountedValue args[kMaxFormattedNames];
  AMB_ASSERT(count <= kMaxFormattedNames);
  for (UInt32 i = 0; i < count; ++i) args[i].AssignString(vm->InternConst(names[i]));
  ScriptString text;
  if (FormatToString(&text, count, args) && !vm->IsExceptionPending()) result->AssignString(text);
}

// Writes the first argument as it is and each further one as name=value, all inside brackets. For
// a non-bubbling event of type "x", the arguments "A", "type", "bubbles" give [A type="x"
// bubbles=false].
bool Event::FormatToString(ScriptString* out, UInt32 argc, const Value* argv) {
  VirtualMachine* vm = GetVM();
  if (argc == 0) {
    vm->ThrowArgumentError(kError_ArgumentCount);
    return false;
  }
  StringBuffer text(vm->GetHeap());
  text.Append("[");
  if (!argv[0].AppendToText(vm, &text)) return false;
  for (UInt32 i = 1; i < argc; ++i) {
    ScriptString name = vm->GetEmptyString();
    if (!argv[i].ToString(vm, &name)) return false;
    const Multiname property(vm->GetPublicNamespace(), name);
    PropertyRef ref;
    FindProperty(&ref, property, PropertyLookupMode::Full);
    // Checked before IsFound, so that an exception raised during the lookup is not replaced by the
    // reference error below.
    if (vm->IsExceptionPending()) return false;
    if (!ref.IsFound()) {
      vm->ThrowReferenceError(kError_PropertyNotFound);
      return false;
    }
    CountedValue value;
    // GetValue fills a plain Value, which has to be released by hand. The counted copy takes its
    // own reference, and read is released before the outcome is tested, so the failing path lets
    // go of it too.
    Value read;
    read.InitUndefined();
    const bool ok = ref.GetValue(vm, &read, false, &property);
    value = read;
    read.Release();
    if (!ok || vm->IsExceptionPending()) return false;
    text.Append(" ");
    text.Append(name.ToCStr(), SPInt(name.GetSize()));
    text.Append("=");
    // Quotes set a real string apart from other values: a null string is written bare, the text
    // "null" in quotes.
    const bool quoted = value.IsKind(ValueKind::String) && !IsNullStringValue(value);
    if (quoted) text.Append("\"");
    if (!value.AppendToText(vm, &text)) return false;
    if (quoted) text.Append("\"");
  }
  text.Append("]");
  *out = vm->Intern(text.ToCStr(), text.GetSize());
  if (!out->IsValid()) {
    vm->ThrowOutOfMemory();
    return false;
  }
  return true;
}

// Event - creation

ClassObject* GetEventBaseClass(VirtualMachine* vm) {
  // The length leaves out the terminating zero: the array has 19 bytes and 18 are passed.
  return vm->GetClassByName(kEventClassName, sizeof(kEventClassName) - 1, vm->GetSystemDomain());
}

// Instantiates the traits and sets type and flags directly instead of passing constructor
// arguments. A null eventClass stands for the base class. Returns null without a class or traits,
// or when the instance is no native Event; otherwise the caller owns a reference.
Event* CreateEventObject(VirtualMachine* vm, ClassObject* eventClass, const ScriptString& type, bool bubbles,
                         bool cancelable) {
  if (!eventClass) eventClass = GetEventBaseClass(vm);
  InstanceTraits* traits = eventClass ? eventClass->GetInstanceTraits() : nullptr;
  if (!traits) return nullptr;
  CountedValue made;
  made.InitUndefined();
  traits->MakeInstance(&made);
  Event* event = NativeInstanceOf<Event>(made, &kEventClassRecord);
  if (!event) return nullptr;
  event->SetType(type);
  event->SetFlag(Event::kFlag_Bubbles, bubbles);
  event->SetFlag(Event::kFlag_Cancelable, cancelable);
  event->AddRef();
  return event;
}

// Event - members

namespace {

// Null for a this value that is no Event; the members below then return without touching the
// result.
Event* ThisEvent(VirtualMachine* vm, const Value& thisValue) {
  return NativeThis<Event>(vm, thisValue, &kEventClassRecord);
}

void TypeGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (Event* e = ThisEvent(vm, *thisValue)) result->AssignString(e->GetType());
}

// Serves the getters bubbles and cancelable and also the method isDefaultPrevented, since getters
// and methods share one signature.
template <UInt8 kFlag>
void FlagGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (Event* e = ThisEvent(vm, *thisValue)) result->SetBool(e->HasFlag(kFlag));
}

void EventPhaseGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (Event* e = ThisEvent(vm, *thisValue)) result->SetUInt(e->GetPhase());
}

void TargetGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (Event* e = ThisEvent(vm, *thisValue)) result->AssignObject(e->GetTarget());
}

void CurrentTargetGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (Event* e = ThisEvent(vm, *thisValue)) result->AssignObject(e->GetCurrentTarget());
}

void PreventDefault(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value*) {
  Event* e = ThisEvent(vm, *thisValue);
  // An event that is not cancelable ignores the call without an error.
  if (e && e->HasFlag(Event::kFlag_Cancelable)) e->SetFlag(Event::kFlag_DefaultPrevented, true);
}

template <UInt8 kFlag>
void SetFlagMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value*) {
  if (Event* e = ThisEvent(vm, *thisValue)) e->SetFlag(kFlag, true);
}

// The result holder of every clone member: stores the new event unless
// an exception is pending.
class CloneHolder {
 public:
  CloneHolder(VirtualMachine* vm, Value* result) : mpVM(vm), mpResult(result) {}
  // Runs when the member returns. A null event makes the result null; a pending exception leaves
  // it alone. The result is assigned before the Release, so the event is still held while it is
  // being stored.
  ~CloneHolder() {
    if (!mpVM->IsExceptionPending()) mpResult->AssignObject(mpEvent);
    if (mpEvent) mpEvent->Release();
  }
  CloneHolder(const CloneHolder&) = delete;
  CloneHolder& operator=(const CloneHolder&) = delete;
  // Takes over the caller's reference without adding one. It does not release an event adopted
  // earlier, so call it once per holder.
  void Adopt(Event* event) { mpEvent = event; }

 private:
  VirtualMachine* mpVM;
  Value* mpResult;
  Event* mpEvent = nullptr;
};

void CloneMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  Event* e = ThisEvent(vm, *thisValue);
  if (!e) return;
  CloneHolder holder(vm, result);
  holder.Adopt(e->Clone());
}

void StoreText(VirtualMachine* vm, Event* e, Value* result, UInt32 argc, const Value* argv) {
  ScriptString text;
  if (e->FormatToString(&text, argc, argv) && !vm->IsExceptionPending()) result->AssignString(text);
}

void ToStringMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  Event* e = ThisEvent(vm, *thisValue);
  if (!e) return;
  // Slot 0 is null because args[0] comes from GetEventClassName; the loop below starts at 1 and so
  // skips it.
  static const char* const kNames[5] = {nullptr, "type", "bubbles", "cancelable", "eventPhase"};
  CountedValue args[5];
  args[0].AssignString(vm->InternConst(e->GetEventClassName()));
  for (UInt32 i = 1; i < 5; ++i) args[i].AssignString(vm->InternConst(kNames[i]));
  StoreText(vm, e, result, 5, args);
}

void FormatToStringMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                          Value* argv) {
  if (Event* e = ThisEvent(vm, *thisValue)) StoreText(vm, e, result, argc, argv);
}

constexpr UInt32 Getter() { return PackMethod(0, kMember_Getter, 0, 0); }
constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) { return PackMethod(0, kMember_Method, minArgs, maxArgs); }

const NativeMethodRecord kEventMethods[13] = {
    {TypeGet, &kStringType, "type", nullptr, Getter()},
    {FlagGet<Event::kFlag_Bubbles>, &kBooleanType, "bubbles", nullptr, Getter()},
    {FlagGet<Event::kFlag_Cancelable>, &kBooleanType, "cancelable", nullptr, Getter()},
    {EventPhaseGet, &kUIntType, "eventPhase", nullptr, Getter()},
    {TargetGet, &kObjectType, "target", nullptr, Getter()},
    {CurrentTargetGet, &kObjectType, "currentTarget", nullptr, Getter()},
    {FlagGet<Event::kFlag_DefaultPrevented>, &kBooleanType, "isDefaultPrevented", nullptr, Method(0, 0)},
    {PreventDefault, nullptr, "preventDefault", nullptr, Method(0, 0)},
    {SetFlagMethod<Event::kFlag_StopPropagation>, nullptr, "stopPropagation", nullptr, Method(0, 0)},
    {SetFlagMethod<Event::kFlag_StopImmediate>, nullptr, "stopImmediatePropagation", nullptr, Method(0, 0)},
    {CloneMethod, &kEventType, "clone", nullptr, Method(0, 0)},
    {ToStringMethod, &kStringType, "toString", nullptr, Method(0, 0)},
    // The rest: the count is the member's own test.
    {FormatToStringMethod, &kStringType, "formatToString", nullptr, Method(1, kMethod_AnyCount)},
};

// Event - constants

const NativeFieldRecord kEventConstants[38] = {
    TextConstant("ACTIVATE", 0),
    TextConstant("ADDED", 1),
    TextConstant("ADDED_TO_STAGE", 2),
    TextConstant("CANCEL", 3),
    TextConstant("CHANGE", 4),
    TextConstant("CLOSE", 5),
    TextConstant("CLOSING", 6),
    TextConstant("COMPLETE", 7),
    TextConstant("CONNECT", 8),
    TextConstant("DEACTIVATE", 9),
    TextConstant("DISPLAYING", 10),
    TextConstant("ENTER_FRAME", 11),
    TextConstant("EXITING", 12),
    TextConstant("EXIT_FRAME", 13),
    TextConstant("FRAME_CONSTRUCTED", 14),
    TextConstant("FULLSCREEN", 15),
    TextConstant("HTML_BOUNDS_CHANGE", 16),
    TextConstant("HTML_DOM_INITIALIZE", 17),
    TextConstant("HTML_RENDER", 18),
    TextConstant("INIT", 19),
    TextConstant("LOCATION_CHANGE", 20),
    TextConstant("MOUSE_LEAVE", 21),
    TextConstant("NETWORK_CHANGE", 22),
    TextConstant("OPEN", 23),
    TextConstant("REMOVED", 24),
    TextConstant("REMOVED_FROM_STAGE", 25),
    TextConstant("RENDER", 26),
    TextConstant("RESIZE", 27),
    TextConstant("SCROLL", 28),
    TextConstant("SELECT", 29),
    TextConstant("SOUND_COMPLETE", 30),
    TextConstant("TAB_CHILDREN_CHANGE", 31),
    TextConstant("TAB_ENABLED_CHANGE", 32),
    TextConstant("TAB_INDEX_CHANGE", 33),
    TextConstant("UNLOAD", 34),
    TextConstant("USER_IDLE", 35),
    TextConstant("USER_PRESENT", 36),
    TextConstant("ID3", 37),
};

// Paired by index with the constants above: ID3 has 37 and reads the last entry. An insertion in
// the middle means renumbering the constants after it.
const char* const kEventConstantTexts[38] = {
    "activate",
    "added",
    "addedToStage",
    "cancel",
    "change",
    "close",
    "closing",
    "complete",
    "connect",
    "deactivate",
    "displaying",
    "enterFrame",
    "exiting",
    "exitFrame",
    "frameConstructed",
    "fullScreen",
    "htmlBoundsChange",
    "htmlDOMInitialize",
    "htmlRender",
    "init",
    "locationChange",
    "mouseLeave",
    "networkChange",
    "open",
    "removed",
    "removedFromStage",
    "render",
    "resize",
    "scroll",
    "select",
    "soundComplete",
    "tabChildrenChange",
    "tabEnabledChange",
    "tabIndexChange",
    "unload",
    "userIdle",
    "userPresent",
    "id3",
};

// EventPhase

const NativeTypeRecord kEventPhaseType = {kFinal, "EventPhase", kEvents, &kObjectType, kNoInterfaces};

const NativeFieldRecord kEventPhaseConstants[3] = {
    UIntConstant("AT_TARGET", 0),
    UIntConstant("BUBBLING_PHASE", 1),
    UIntConstant("CAPTURING_PHASE", 2),
};
// The 0, 1 and 2 above are positions in this table, not phases: AT_TARGET is entry 0, whose value
// is Event::kPhase_AtTarget.
const UInt32 kEventPhaseNumbers[3] = {Event::kPhase_AtTarget, Event::kPhase_Bubbling, Event::kPhase_Capturing};

StaticTraits* BuildEventPhaseClass(VirtualMachine* vm) {
  return BuildEnumerationClass(vm, &kEventPhaseClassRecord, nullptr, kEventPhaseNumbers);
}

}  // namespace

// Not marked final, unlike EventPhase, because other event types name this record as their base.
const NativeTypeRecord kEventType = {kPlain, "Event", kEvents, &kObjectType, kNoInterfaces};

// 38 and 13 are the lengths of the constant and method arrays; an added entry needs its count
// raised here as well.
const NativeClassRecord kEventClassRecord = {
    &kEventType, BuildTextConstantClass<NativeObjectTraits<Event>, &kEventClassRecord, kEventConstantTexts>,
    0, 38, 13, 0, nullptr, kEventConstants, kEventMethods, nullptr};

const NativeClassRecord kEventPhaseClassRecord = {&kEventPhaseType, BuildEventPhaseClass, 0,       3,      0, 0,
                                                  nullptr,          kEventPhaseConstants, nullptr, nullptr};

}  // namespace AS3
}  // namespace Ambrel
