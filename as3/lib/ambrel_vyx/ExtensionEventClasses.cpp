// ExtensionEventClasses - the ambrel.vyx event classes: instances,
// members, fields and constants.
#include "as3/lib/ambrel_vyx/ExtensionEventClasses.h"

#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "kernel/NumberUtil.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Event classes that add device indices, cursor and message texts or analog stick values to the
// player's own events. Each Clone defined here lets its base class make the copy and then carries
// over the added members. Scripts reach those members in two ways: most classes publish them as
// variables at fixed offsets within the native object, while GamePadAnalogEvent goes through
// getter and setter thunks. The records at the end tie type, builder, constants and members
// together, and their counts must agree with the tables.
constexpr UInt32 kFinal = NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Final;

}  // namespace

// Extension events - instances

ClassObject* MouseEventEx::GetEventClass() const { return ClassOfRecordIn(this, &kMouseEventExClassRecord); }

// The base class makes the copy and fills its own members; only the three indices are added here.
// If the base returns null, nothing is copied and null is passed on. A new member of this class
// has to be added here too, or clones would lose it.
Event* MouseEventEx::Clone() {
  Event* made = MouseEvent::Clone();
  if (MouseEventEx* copy = made ? CopyAs<MouseEventEx>(made, &kMouseEventExClassRecord) : nullptr)
    copy->SetIndices(mMouseIdx, mButtonIdx, mNestingIdx);
  return made;
}

ClassObject* KeyboardEventEx::GetEventClass() const { return ClassOfRecordIn(this, &kKeyboardEventExClassRecord); }

Event* KeyboardEventEx::Clone() {
  Event* made = KeyboardEvent::Clone();
  if (KeyboardEventEx* copy = made ? CopyAs<KeyboardEventEx>(made, &kKeyboardEventExClassRecord) : nullptr)
    copy->mControllerIdx = mControllerIdx;
  return made;
}

ClassObject* FocusEventEx::GetEventClass() const { return ClassOfRecordIn(this, &kFocusEventExClassRecord); }

Event* FocusEventEx::Clone() {
  Event* made = FocusEvent::Clone();
  if (FocusEventEx* copy = made ? CopyAs<FocusEventEx>(made, &kFocusEventExClassRecord) : nullptr)
    copy->mControllerIdx = mControllerIdx;
  return made;
}

ClassObject* TextEventEx::GetEventClass() const { return ClassOfRecordIn(this, &kTextEventExClassRecord); }

Event* TextEventEx::Clone() {
  Event* made = TextEvent::Clone();
  if (TextEventEx* copy = made ? CopyAs<TextEventEx>(made, &kTextEventExClassRecord) : nullptr) {
    copy->mControllerIdx = mControllerIdx;
    copy->mButtonIdx = mButtonIdx;
  }
  return made;
}

// The cursor text starts as the VM's empty string, so a script that reads it before it is set gets
// a String. The event starts out cancelable, unlike what Event's constructor leaves when that
// argument is omitted.
MouseCursorEvent::MouseCursorEvent(TypeTraits* traits) : Event(traits), mCursor(traits->GetVM()->GetEmptyString()) {
  SetFlag(kFlag_Cancelable, true);
}

void MouseCursorEvent::InitInstance(UInt32 argc, Value* argv) {
  // Event's constructor clears the flags it is not given.
  const bool bubbles = HasFlag(kFlag_Bubbles);
  // Both flags must be saved before Event::InitInstance runs, since it overwrites them.
  const bool cancelable = HasFlag(kFlag_Cancelable);
  Event::InitInstance(argc, argv);
  if (GetVM()->IsExceptionPending()) return;
  // Argument 1 is bubbles and argument 2 cancelable, so each flag is restored only if its argument
  // was left out. With a type alone both come back and the event stays cancelable; with (type,
  // true) bubbles follows the argument and only cancelable is restored.
  if (argc < 2) SetFlag(kFlag_Bubbles, bubbles);
  if (argc < 3) SetFlag(kFlag_Cancelable, cancelable);
}

IMEEventEx::IMEEventEx(TypeTraits* traits) : Event(traits), mMessage(traits->GetVM()->GetEmptyString()) {}

// Arguments 0 to 2 belong to Event; 3 to 6 are code, controller index, x and y.
void GamePadAnalogEvent::InitInstance(UInt32 argc, Value* argv) {
  Event::InitInstance(argc, argv);
  if (GetVM()->IsExceptionPending()) return;
  SInt32 code = 0;
  SInt32 controller = 0;
  // Both integers are read into locals first, so a failed conversion of either leaves mCode and
  // mControllerIdx unchanged.
  if (!ReadIntArg(argc, argv, 3, &code) || !ReadIntArg(argc, argv, 4, &controller)) return;
  mCode = UInt32(code);
  mControllerIdx = UInt32(controller);
  // The numbers go straight into the members, and y is read only if x succeeded, so no further
  // conversion runs with an exception pending.
  if (ReadNumberArg(argc, argv, 5, &mXValue)) ReadNumberArg(argc, argv, 6, &mYValue);
}

ClassObject* GamePadAnalogEvent::GetEventClass() const {
  return ClassOfRecordIn(this, &kGamePadAnalogEventClassRecord);
}

// Unlike the Ex events above, which extend a specific input event, this one builds directly on
// Event and copies all four of its values itself.
Event* GamePadAnalogEvent::Clone() {
  Event* made = Event::Clone();
  if (GamePadAnalogEvent* copy = made ? CopyAs<GamePadAnalogEvent>(made, &kGamePadAnalogEventClassRecord) : nullptr) {
    copy->mCode = mCode;
    copy->mControllerIdx = mControllerIdx;
    copy->mXValue = mXValue;
    copy->mYValue = mYValue;
  }
  return made;
}

// Extension events - members

struct ExtensionEventLayout {
  // Offsets of the members that scripts access directly, without a call into native code.
  // GamePadAnalogEvent has none here because it uses accessors. Another such variable needs an
  // offset here, a row in its class's field table and a higher count in the class record.
  static constexpr UInt32 kMouseIdx = VYX_FIELD_OFFSET(MouseEventEx, mMouseIdx);
  static constexpr UInt32 kMouseButtonIdx = VYX_FIELD_OFFSET(MouseEventEx, mButtonIdx);
  static constexpr UInt32 kMouseNestingIdx = VYX_FIELD_OFFSET(MouseEventEx, mNestingIdx);
  static constexpr UInt32 kKeyControllerIdx = VYX_FIELD_OFFSET(KeyboardEventEx, mControllerIdx);
  static constexpr UInt32 kFocusControllerIdx = VYX_FIELD_OFFSET(FocusEventEx, mControllerIdx);
  static constexpr UInt32 kTextControllerIdx = VYX_FIELD_OFFSET(TextEventEx, mControllerIdx);
  static constexpr UInt32 kTextButtonIdx = VYX_FIELD_OFFSET(TextEventEx, mButtonIdx);
  static constexpr UInt32 kCursor = VYX_FIELD_OFFSET(MouseCursorEvent, mCursor);
  static constexpr UInt32 kCursorMouseIdx = VYX_FIELD_OFFSET(MouseCursorEvent, mMouseIdx);
  static constexpr UInt32 kMessage = VYX_FIELD_OFFSET(IMEEventEx, mMessage);
};

namespace {

// The type code has to agree with the C++ type of the member at offset, because the access goes
// directly to that memory: an unsigned index for kField_UInt, a script string for kField_String.
constexpr NativeFieldRecord Variable(const char* name, UInt32 offset, UInt32 type) {
  return {name, nullptr, PackField(offset, 0, type, false)};
}

const NativeFieldRecord kMouseEventExFields[3] = {
    Variable("mouseIdx", ExtensionEventLayout::kMouseIdx, kField_UInt),
    Variable("buttonIdx", ExtensionEventLayout::kMouseButtonIdx, kField_UInt),
    Variable("nestingIdx", ExtensionEventLayout::kMouseNestingIdx, kField_UInt),
};
const NativeFieldRecord kKeyboardEventExFields[1] = {
    Variable("controllerIdx", ExtensionEventLayout::kKeyControllerIdx, kField_UInt),
};
const NativeFieldRecord kFocusEventExFields[1] = {
    Variable("controllerIdx", ExtensionEventLayout::kFocusControllerIdx, kField_UInt),
};
const NativeFieldRecord kTextEventExFields[2] = {
    Variable("controllerIdx", ExtensionEventLayout::kTextControllerIdx, kField_UInt),
    Variable("buttonIdx", ExtensionEventLayout::kTextButtonIdx, kField_UInt),
};
const NativeFieldRecord kMouseCursorEventFields[2] = {
    Variable("cursor", ExtensionEventLayout::kCursor, kField_String),
    Variable("mouseIdx", ExtensionEventLayout::kCursorMouseIdx, kField_UInt),
};
const NativeFieldRecord kIMEEventExFields[1] = {
    Variable("message", ExtensionEventLayout::kMessage, kField_String),
};

// GamePadAnalogEvent

GamePadAnalogEvent* ThisGamePadEvent(VirtualMachine* vm, const Value& thisValue) {
  // Null when thisValue is not a GamePadAnalogEvent; each thunk tests for that and leaves the
  // event and its result alone.
  return NativeThis<GamePadAnalogEvent>(vm, thisValue, &kGamePadAnalogEventClassRecord);
}

// Pointer types for the four accessor shapes. They serve as template arguments below, so each
// property gets its own thunk without a separately written function.
typedef UInt32 (GamePadAnalogEvent::*IndexRead)() const;
typedef void (GamePadAnalogEvent::*IndexWrite)(UInt32);
typedef double (GamePadAnalogEvent::*NumberRead)() const;
typedef void (GamePadAnalogEvent::*NumberWrite)(double);

template <IndexRead kRead>
void IndexGetter(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (GamePadAnalogEvent* e = ThisGamePadEvent(vm, *thisValue)) result->SetUInt((e->*kRead)());
}

template <IndexWrite kWrite>
void IndexSetter(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  GamePadAnalogEvent* e = ThisGamePadEvent(vm, *thisValue);
  SInt32 v = 0;
  // Read as a signed integer and stored as unsigned, which keeps the bits: 4294967295 is read as
  // -1 and stored as 4294967295 again. A failed conversion leaves the property as it was.
  if (e && ReadIntArg(argc, argv, 0, &v)) (e->*kWrite)(UInt32(v));
}

template <NumberRead kRead>
void NumberGetter(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (GamePadAnalogEvent* e = ThisGamePadEvent(vm, *thisValue)) result->SetNumber((e->*kRead)());
}

// A missing argument stores NaN (the VM's count check keeps scripts from
// that).
template <NumberWrite kWrite>
void NumberSetter(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  GamePadAnalogEvent* e = ThisGamePadEvent(vm, *thisValue);
  double v = NumberUtil::NaN();
  if (e && ReadNumberArg(argc, argv, 0, &v)) (e->*kWrite)(v);
}

void GamePadClone(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  GamePadAnalogEvent* e = ThisGamePadEvent(vm, *thisValue);
  if (!e) return;
  // Clone's result already carries a reference; Adopt hands it to the holder, which delivers the
  // object through result.
  ThunkResultHolder<Event> holder(vm, result);
  holder.Adopt(e->Clone());
}

void GamePadToString(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                     Value*) {
  GamePadAnalogEvent* e = ThisGamePadEvent(vm, *thisValue);
  if (!e) return;
  // Laid out like the arguments of a script call to formatToString: the class name first, then the
  // properties in the order they are printed. The property names must match the names scripts see,
  // such as "xvalue".
  static const char* const kNames[] = {"GamePadAnalogEvent", "type", "bubbles", "cancelable", "eventPhase",
                                       "code",               "controllerIdx", "xvalue", "yvalue"};
  const UInt32 count = UInt32(sizeof(kNames) / sizeof(kNames[0]));
  CountedValue args[count];
  for (UInt32 i = 0; i < count; ++i) args[i].AssignString(vm->InternConst(kNames[i]));
  ScriptString text;
  // Formatting reads the properties and converts them to text, which can throw; the result is
  // assigned only if that went through.
  if (e->FormatToString(&text, count, args) && !vm->IsExceptionPending()) result->AssignString(text);
}

// Packed counts for the accessor rows: getters and plain methods take no argument, setters exactly
// one.
constexpr UInt32 Getter() { return PackMethod(0, kMember_Getter, 0, 0); }
constexpr UInt32 Setter() { return PackMethod(0, kMember_Setter, 1, 1); }
constexpr UInt32 Method() { return PackMethod(0, kMember_Method, 0, 0); }

// A readable and writable property takes two rows with the same name, one getter and one setter;
// dropping the setter row would make it read-only.
const NativeMethodRecord kGamePadAnalogEventMethods[10] = {
    {IndexGetter<&GamePadAnalogEvent::GetCode>, &kUIntType, "code", nullptr, Getter()},
    {IndexSetter<&GamePadAnalogEvent::SetCode>, nullptr, "code", nullptr, Setter()},
    {IndexGetter<&GamePadAnalogEvent::GetControllerIdx>, &kUIntType, "controllerIdx", nullptr, Getter()},
    {IndexSetter<&GamePadAnalogEvent::SetControllerIdx>, nullptr, "controllerIdx", nullptr, Setter()},
    {NumberGetter<&GamePadAnalogEvent::GetXValue>, &kNumberType, "xvalue", nullptr, Getter()},
    {NumberSetter<&GamePadAnalogEvent::SetXValue>, nullptr, "xvalue", nullptr, Setter()},
    {NumberGetter<&GamePadAnalogEvent::GetYValue>, &kNumberType, "yvalue", nullptr, Getter()},
    {NumberSetter<&GamePadAnalogEvent::SetYValue>, nullptr, "yvalue", nullptr, Setter()},
    {GamePadClone, &kEventType, "clone", nullptr, Method()},
    {GamePadToString, &kStringType, "toString", nullptr, Method()},
};

// Constants

const NativeFieldRecord kMouseEventExConstants[3] = {
    UIntConstant("LEFT_BUTTON", 0),
    UIntConstant("RIGHT_BUTTON", 1),
    UIntConstant("MIDDLE_BUTTON", 2),
};
// Entry n is the value of the constant numbered n above. Number and value happen to be equal here,
// but the table is what supplies the value.
const UInt32 kMouseEventExNumbers[3] = {0, 1, 2};

const NativeFieldRecord kTextEventExConstants[2] = {
    TextConstant("LINK_MOUSE_OVER", 0),
    TextConstant("LINK_MOUSE_OUT", 1),
};
// In the order of the numbers given above. Listeners are matched by the exact event type text, so
// changing a string breaks scripts that spell it out.
const char* const kTextEventExTexts[2] = {"linkMouseOver", "linkMouseOut"};

const NativeFieldRecord kMouseCursorEventConstants[1] = {TextConstant("CURSOR_CHANGE", 0)};
const char* const kMouseCursorEventTexts[1] = {"mouseCursorChange"};

const NativeFieldRecord kGamePadAnalogEventConstants[1] = {TextConstant("CHANGE", 0)};
const char* const kGamePadAnalogEventTexts[1] = {"gamePadAnalogChange"};

// The numbers select the entry in kIMEEventExTexts, so the two tables must be reordered together:
// SET_IMENAME, number 3, is "SetIMEName".
const NativeFieldRecord kIMEEventExConstants[8] = {
    TextConstant("SET_CURRENT_INPUT_LANGUAGE", 0), TextConstant("SET_SUPPORTED_LANGUAGES", 1),
    TextConstant("SET_SUPPORTED_IMENAMES", 2),     TextConstant("SET_IMENAME", 3),
    TextConstant("SET_CURRENT_LANGUAGE", 4),       TextConstant("REMOVE_STATUS_WINDOW", 5),
    TextConstant("DISPLAY_STATUS_WINDOW", 6),      TextConstant("SET_CONVERSION_STATUS", 7),
};
const char* const kIMEEventExTexts[8] = {
    "SetCurrentInputLanguage", "SetSupportedLanguages", "SetSupportedIMENames", "SetIMEName",
    "SetCurrentLanguage",      "RemoveStatusWindow",    "DisplayStatusWindow",  "SetConversionStatus",
};

// Class builds

StaticTraits* BuildMouseEventExClass(VirtualMachine* vm) {
  // The constants are unsigned integers, so the text table is null and the number table is passed;
  // the 3 is its size.
  return BuildConstantClass<NativeObjectTraits<MouseEventEx>, 3>(vm, &kMouseEventExClassRecord, kTypeCode_None,
                                                                  nullptr, kMouseEventExNumbers);
}

StaticTraits* BuildKeyboardEventExClass(VirtualMachine* vm) {
  // There are no constants to fill in, so the plain builder is enough here and for FocusEventEx.
  return BuildClass<StaticTraits, NativeObjectTraits<KeyboardEventEx>>(vm, &kKeyboardEventExClassRecord,
                                                                       kTypeCode_None);
}

StaticTraits* BuildFocusEventExClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<FocusEventEx>>(vm, &kFocusEventExClassRecord, kTypeCode_None);
}

}  // namespace

const NativeTypeRecord kMouseEventExType = {kFinal, "MouseEventEx", kExtensionPackage, &kMouseEventType,
                                            kNoInterfaces};
// The counts read: no static methods, 3 constants, no methods, 3 fields, in the order of the table
// pointers that follow.
const NativeClassRecord kMouseEventExClassRecord = {&kMouseEventExType,     BuildMouseEventExClass, 0, 3, 0, 3,
                                                    nullptr, kMouseEventExConstants, nullptr, kMouseEventExFields};

const NativeTypeRecord kKeyboardEventExType = {kFinal, "KeyboardEventEx", kExtensionPackage, &kKeyboardEventType,
                                               kNoInterfaces};
const NativeClassRecord kKeyboardEventExClassRecord = {&kKeyboardEventExType, BuildKeyboardEventExClass, 0, 0, 0, 1,
                                                       nullptr, nullptr, nullptr, kKeyboardEventExFields};

const NativeTypeRecord kFocusEventExType = {kFinal, "FocusEventEx", kExtensionPackage, &kFocusEventType,
                                            kNoInterfaces};
const NativeClassRecord kFocusEventExClassRecord = {&kFocusEventExType, BuildFocusEventExClass, 0, 0, 0, 1,
                                                    nullptr, nullptr, nullptr, kFocusEventExFields};

const NativeTypeRecord kTextEventExType = {kFinal, "TextEventEx", kExtensionPackage, &kTextEventType, kNoInterfaces};
// The builder is a template over the class's own record and its texts, so the class needs no build
// function of its own.
const NativeClassRecord kTextEventExClassRecord = {
    &kTextEventExType,
    BuildTextConstantClass<NativeObjectTraits<TextEventEx>, &kTextEventExClassRecord, kTextEventExTexts>,
    0, 2, 0, 2, nullptr, kTextEventExConstants, nullptr, kTextEventExFields};

const NativeTypeRecord kMouseCursorEventType = {kFinal, "MouseCursorEvent", kExtensionPackage, &kEventType,
                                                kNoInterfaces};
const NativeClassRecord kMouseCursorEventClassRecord = {
    &kMouseCursorEventType,
    BuildTextConstantClass<NativeObjectTraits<MouseCursorEvent>, &kMouseCursorEventClassRecord, kMouseCursorEventTexts>,
    0, 1, 0, 2, nullptr, kMouseCursorEventConstants, nullptr, kMouseCursorEventFields};

const NativeTypeRecord kIMEEventExType = {kFinal, "IMEEventEx", kExtensionPackage, &kEventType, kNoInterfaces};
const NativeClassRecord kIMEEventExClassRecord = {
    &kIMEEventExType, BuildTextConstantClass<NativeObjectTraits<IMEEventEx>, &kIMEEventExClassRecord, kIMEEventExTexts>,
    0, 8, 0, 1, nullptr, kIMEEventExConstants, nullptr, kIMEEventExFields};

const NativeTypeRecord kGamePadAnalogEventType = {kFinal, "GamePadAnalogEvent", kExtensionPackage, &kEventType,
                                                  kNoInterfaces};
// The reverse of the other event classes: 10 methods and no fields, because all four values are
// reached through accessors.
const NativeClassRecord kGamePadAnalogEventClassRecord = {
    &kGamePadAnalogEventType,
    BuildTextConstantClass<NativeObjectTraits<GamePadAnalogEvent>, &kGamePadAnalogEventClassRecord,
                           kGamePadAnalogEventTexts>,
    0, 1, 10, 0, nullptr, kGamePadAnalogEventConstants, kGamePadAnalogEventMethods, nullptr};

}  // namespace AS3
}  // namespace Ambrel
