// KeyboardEventClass - the KeyboardEvent instance, its members and
// constants.
#include "as3/lib/flash_events/KeyboardEventClass.h"

#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Carries key events between the movie and script: construction, cloning, the lazily computed key
// location and the tables that expose them. Each accessor thunk first resolves its receiver
// through ThisKeyboardEvent, then reads or changes the key record or the location held in the
// instance. The modifier accessors all work on bits of the record's one Flags byte, and the key
// location is derived from that same byte when it is first read. The class record at the end joins
// the methods, the constants and their texts by count and position.
constexpr UInt32 kPlain = NativeTypeRecord::kFlag_Always;

}  // namespace

// KeyboardEvent - instance

KeyboardEvent::KeyboardEvent(TypeTraits* traits) : Event(traits) {}

// A fourth or later argument never reaches the base class or the key record: a call with five
// arguments passes on three, a call with one passes on one.
void KeyboardEvent::InitInstance(UInt32 argc, Value* argv) { Event::InitInstance(argc < 3 ? argc : 3, argv); }

ClassObject* KeyboardEvent::GetEventClass() const { return ClassOfRecordIn(this, &kKeyboardEventClassRecord); }

// The base class makes the new instance; this override only adds the fields it knows nothing of. A
// null from the base is handed on as it is.
Event* KeyboardEvent::Clone() {
  Event* made = Event::Clone();
  if (!made) return nullptr;
  CountedValue v;
  v.AssignObject(made);
  KeyboardEvent* copy = NativeInstanceOf<KeyboardEvent>(v, &kKeyboardEventClassRecord);
  // An instance that does not pass the type check is still returned, with just what Event::Clone
  // gave it.
  if (!copy) return made;
  copy->mKey = mKey;
  // Copied raw, so a location of -1 stays uncomputed and the copy derives its own from the copied
  // Flags, while a computed or assigned one carries over.
  copy->mKeyLocation = mKeyLocation;
  return made;
}

// Any value of 0 or more is returned as stored, so modifier changes after the first read no longer
// affect it.
UInt32 KeyboardEvent::GetKeyLocation() {
  if (mKeyLocation >= 0) return UInt32(mKeyLocation);
  const UInt8 bits = mKey.Flags;
  // The right-hand bit counts only together with shift, control or alt: Flags 0x41 gives 2, 0x01
  // gives 1, and 0x40 or 0x48 gives 0.
  if (!(bits & (kMod_Shift | kMod_Control | kMod_Alt))) mKeyLocation = 0;
  else mKeyLocation = (bits & kMod_Right) ? 2 : 1;
  return UInt32(mKeyLocation);
}

// KeyboardEvent - members

namespace {

KeyboardEvent* ThisKeyboardEvent(VirtualMachine* vm, const Value& thisValue) {
  return NativeThis<KeyboardEvent>(vm, thisValue, &kKeyboardEventClassRecord);
}

typedef bool (KeyboardEvent::*BoolRead)() const;
typedef void (KeyboardEvent::*BoolWrite)(bool);

// The accessor is a template argument, so each instantiation is a plain function that fits the
// method table and needs no data of its own.
template <BoolRead kRead>
void BoolGetter(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (KeyboardEvent* e = ThisKeyboardEvent(vm, *thisValue)) result->SetBool((e->*kRead)());
}

template <BoolWrite kWrite>
void BoolSetter(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  KeyboardEvent* e = ThisKeyboardEvent(vm, *thisValue);
  bool on = false;
  ReadBooleanArg(argc, argv, 0, &on);
  if (e) (e->*kWrite)(on);
}

void KeyCodeGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (KeyboardEvent* e = ThisKeyboardEvent(vm, *thisValue)) result->SetUInt(e->GetKeyCode());
}

void KeyCodeSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  KeyboardEvent* e = ThisKeyboardEvent(vm, *thisValue);
  UInt32 code = 0;
  if (e && ReadUIntArg(argc, argv, 0, &code)) e->SetKeyCode(code);
}

void CharCodeGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (KeyboardEvent* e = ThisKeyboardEvent(vm, *thisValue)) result->SetUInt(e->GetCharCode());
}

// SetCharCode keeps the low 8 bits, so writing 0x141 reads back as 0x41.
void CharCodeSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  KeyboardEvent* e = ThisKeyboardEvent(vm, *thisValue);
  UInt32 code = 0;
  if (e && ReadUIntArg(argc, argv, 0, &code)) e->SetCharCode(code);
}

void KeyLocationGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                    Value*) {
  if (KeyboardEvent* e = ThisKeyboardEvent(vm, *thisValue)) result->SetUInt(e->GetKeyLocation());
}

// Read as signed, unlike the getter's result, so script can store a negative number; the next read
// then computes the location again from the modifiers.
void KeyLocationSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                    Value* argv) {
  KeyboardEvent* e = ThisKeyboardEvent(vm, *thisValue);
  SInt32 location = 0;
  if (e && ReadIntArg(argc, argv, 0, &location)) e->SetKeyLocation(location);
}

void CloneMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  KeyboardEvent* e = ThisKeyboardEvent(vm, *thisValue);
  if (!e) return;
  ThunkResultHolder<Event> holder(vm, result);
  holder.Adopt(e->Clone());
}

// The first name is the class name, the rest are property names in the order they are to appear.
void ToStringMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  KeyboardEvent* e = ThisKeyboardEvent(vm, *thisValue);
  if (!e) return;
  static const char* const kNames[] = {"KeyboardEvent", "type",        "bubbles", "cancelable",
                                       "eventPhase",    "charCode",    "keyCode", "keyLocation",
                                       "ctrlKey",       "altKey",      "shiftKey"};
  const UInt32 count = UInt32(sizeof(kNames) / sizeof(kNames[0]));
  CountedValue args[count];
  for (UInt32 i = 0; i < count; ++i) args[i].AssignString(vm->InternConst(kNames[i]));
  ScriptString text;
  // The result is written only when formatting succeeded and left no exception pending.
  if (e->FormatToString(&text, count, args) && !vm->IsExceptionPending()) result->AssignString(text);
}

const NotImplementedMember kKeyboardEventMember = {"", "KeyboardEvent", ""};

constexpr UInt32 Getter() { return PackMethod(0, kMember_Getter, 0, 0); }
constexpr UInt32 Setter() { return PackMethod(0, kMember_Setter, 1, 1); }
constexpr UInt32 Method() { return PackMethod(0, kMember_Method, 0, 0); }

// Expands to two table entries, so its five uses fill 10 of the 19 slots below.
#define VYX_KEY_BOOL(name, read, write)                                        \
  {BoolGetter<&KeyboardEvent::read>, &kBooleanType, name, nullptr, Getter()}, \
      {BoolSetter<&KeyboardEvent::write>, nullptr, name, nullptr, Setter()}

// ctrlKey, controlKey and commandKey share the control bit: setting commandKey to true makes
// ctrlKey read true as well.
const NativeMethodRecord kKeyboardEventMethods[19] = {
    VYX_KEY_BOOL("shiftKey", GetShiftKey, SetShiftKey),
    VYX_KEY_BOOL("ctrlKey", GetCtrlKey, SetCtrlKey),
    VYX_KEY_BOOL("controlKey", GetCtrlKey, SetCtrlKey),
    VYX_KEY_BOOL("commandKey", GetCtrlKey, SetCtrlKey),
    VYX_KEY_BOOL("altKey", GetAltKey, SetAltKey),
    {KeyCodeGet, &kUIntType, "keyCode", nullptr, Getter()},
    {KeyCodeSet, nullptr, "keyCode", nullptr, Setter()},
    {CharCodeGet, &kUIntType, "charCode", nullptr, Getter()},
    {CharCodeSet, nullptr, "charCode", nullptr, Setter()},
    {KeyLocationGet, &kUIntType, "keyLocation", nullptr, Getter()},
    {KeyLocationSet, nullptr, "keyLocation", nullptr, Setter()},
    {NotImplementedMemberThunk<kKeyboardEventMember>, nullptr, "updateAfterEvent", nullptr, Method()},
    {CloneMethod, &kEventType, "clone", nullptr, Method()},
    {ToStringMethod, &kStringType, "toString", nullptr, Method()},
};

#undef VYX_KEY_BOOL

// KeyboardEvent - constants

const NativeFieldRecord kKeyboardEventConstants[2] = {
    TextConstant("KEY_DOWN", 0),
    TextConstant("KEY_UP", 1),
};

// Order matters: the index given to TextConstant selects the text here, so KEY_UP with index 1 is
// "keyUp".
const char* const kKeyboardEventConstantTexts[2] = {"keyDown", "keyUp"};

}  // namespace

const NativeTypeRecord kKeyboardEventType = {kPlain, "KeyboardEvent", "flash.events", &kEventType, kNoInterfaces};

// The 2 and 19 are the lengths of the constant and method arrays and must change along with them.
const NativeClassRecord kKeyboardEventClassRecord = {
    &kKeyboardEventType,
    BuildTextConstantClass<NativeObjectTraits<KeyboardEvent>, &kKeyboardEventClassRecord, kKeyboardEventConstantTexts>,
    0, 2, 19, 0, nullptr, kKeyboardEventConstants, kKeyboardEventMethods, nullptr};

}  // namespace AS3
}  // namespace Ambrel
