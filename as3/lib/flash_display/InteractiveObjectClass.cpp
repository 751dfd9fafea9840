// InteractiveObjectClass - flash.display.InteractiveObject: the input
// flags of the interactive display object, the binding's double-click
// bit, the context-menu value and the tab change events.
#include "as3/lib/flash_display/InteractiveObjectClass.h"

#include "as3/lib/flash_display/DisplayBindingAccess.h"
#include "as3/lib/flash_events/Event.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "movie/display/InteractiveObject.h"

namespace Ambrel {
namespace AS3 {

// The base class's children are reported first, then the menu, and the menu only when its value
// holds a reference. A menu object that leads back to this one forms a cycle the collector can
// find only through this visit, so a new counted field needs a visit here too.
void InteractiveObject::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  DisplayObject::ForEachChild(collector, visitor);
  if (mContextMenu.HoldsReference()) mContextMenu.ForEachChild(collector, visitor);
}

// This peeks at the display object already held and makes none, so callers must expect null and
// choose their own fallback.
Vyx::InteractiveObject* InteractiveObject::GetInteractive() const {
  Vyx::DisplayObjectBase* d = PeekDisplayObject();
  return d ? d->AsInteractive() : nullptr;
}

InteractiveObject* InteractiveObject::FromValue(const Value& v) {
  return NativeInstanceOf<InteractiveObject>(v, &kInteractiveObjectClassRecord);
}

// Wrapping the pointer in a value lets FromValue do the class check, so both entry points accept
// the same objects. The wrapper goes away on return, and the caller gets a plain pointer with no
// reference of its own.
InteractiveObject* InteractiveObject::FromObject(ScriptObject* object) {
  if (!object) return nullptr;
  CountedValue v;
  v.AssignObject(object);
  return FromValue(v);
}

namespace {

constexpr UInt32 kHandCursorShift = 9;

}  // namespace

// The setting sits in bits 9 and 10. Flags of 0x600 give 3 and read true, while 0x400 gives 2 and
// reads false, as does the unset 0.
bool ReadHandCursor(const Vyx::InteractiveObject* io) {
  return ((io->GetIFlags() >> kHandCursorShift) & 3u) == 3u;
}

// Both bits are cleared first because going from true (0x600) to false (0x400) has to drop bit 9.
// Once written, the setting is 2 or 3 and no longer counts as unset.
void WriteHandCursor(Vyx::InteractiveObject* io, bool on) {
  io->ClearIFlags(3u << kHandCursorShift);
  io->SetIFlags((on ? 3u : 2u) << kHandCursorShift);
}

namespace {

// Interactive flag word: tab state and focus-rectangle state, two bits
// each (0 never set, 2 false, 3 true).
constexpr UInt32 kTabStateShift = 5;
constexpr UInt32 kFocusRectShift = 7;
// These checks tie the local shifts to the flag masks of the display side: 3 << 5 is 0x60 and 3 <<
// 7 is 0x180. If either field moves there, the build stops here instead of other flags being
// overwritten.
static_assert((3u << kTabStateShift) == Vyx::kIOFlag_TabEnabledMask, "tab state bits");
static_assert((3u << kFocusRectShift) == Vyx::kIOFlag_FocusRectMask, "focus-rectangle bits");
constexpr UInt32 kStateMask = 3;
constexpr UInt32 kStateFalse = 2;
constexpr UInt32 kStateTrue = 3;

InteractiveObject* ThisInteractive(VirtualMachine* vm, const Value& thisValue) {
  return NativeThis<InteractiveObject>(vm, thisValue, &kInteractiveObjectClassRecord);
}

// Null means either an unsuitable this value or no interactive display object. Members that must
// tell the two apart, such as those that still dispatch an event, call ThisInteractive themselves.
Vyx::InteractiveObject* ThisIO(VirtualMachine* vm, const Value& thisValue) {
  InteractiveObject* self = ThisInteractive(vm, thisValue);
  return self ? self->GetInteractive() : nullptr;
}

UInt32 ReadState(const Vyx::InteractiveObject* io, UInt32 shift) { return (io->GetIFlags() >> shift) & kStateMask; }

// The field is cleared before it is set, or an old true would survive: at shift 5, 0x60 combined
// with 0x40 is still 0x60. The state must lie in 0 to 3, since a larger one would spill into the
// neighbouring bits.
void WriteState(Vyx::InteractiveObject* io, UInt32 shift, UInt32 state) {
  io->ClearIFlags(kStateMask << shift);
  io->SetIFlags(state << shift);
}

// A bubbling, not cancelable Event of type from self along its ancestors.
void DispatchChange(VirtualMachine* vm, InteractiveObject* self, const char* type) {
  const ScriptString name(vm->GetStringManager(), type);
  Event* event = CreateEventObject(vm, self->GetEventClass(), name, true, false);
  if (!event) return;
  self->Dispatch(event);
  // Creation handed over one reference, which is given back once the dispatch has returned.
  event->Release();
}

// The flag has the opposite sense to the property: a set bit means disabled. With no display
// object the property therefore reads true, the same as with a clear bit.
template <UInt32 Bit>
void DisabledBitGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  InteractiveObject* self = ThisInteractive(vm, *thisValue);
  if (!self) return;
  Vyx::InteractiveObject* io = self->GetInteractive();
  result->SetBool(!io || !io->HasIFlags(Bit));
}

// Mirrors the getter's inversion, so true clears the bit and false sets it. Without a display
// object the value is dropped.
template <UInt32 Bit>
void DisabledBitSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                    Value* argv) {
  bool on = false;
  ReadBooleanArg(argc, argv, 0, &on);
  Vyx::InteractiveObject* io = ThisIO(vm, *thisValue);
  if (!io) return;
  if (on)
    io->ClearIFlags(Bit);
  else
    io->SetIFlags(Bit);
}

void DoubleClickGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  InteractiveObject* self = ThisInteractive(vm, *thisValue);
  if (!self) return;
  result->SetBool(GetDoubleClickBit(self->PeekDisplayObject()));
}

void DoubleClickSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                    Value* argv) {
  bool on = false;
  ReadBooleanArg(argc, argv, 0, &on);
  InteractiveObject* self = ThisInteractive(vm, *thisValue);
  // The bit is kept through the display object, so without one there is nowhere to store the value
  // and the call does nothing.
  if (self && self->PeekDisplayObject()) SetDoubleClickBit(self->PeekDisplayObject(), on);
}

void TabEnabledGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  InteractiveObject* self = ThisInteractive(vm, *thisValue);
  if (!self) return;
  Vyx::InteractiveObject* io = self->GetInteractive();
  // Never set (0) and set to false (2) both read false here; only the stored state keeps them
  // apart.
  result->SetBool(io && ReadState(io, kTabStateShift) == kStateTrue);
}

void TabEnabledSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                   Value* argv) {
  bool on = false;
  ReadBooleanArg(argc, argv, 0, &on);
  InteractiveObject* self = ThisInteractive(vm, *thisValue);
  if (!self) return;
  // The state is written before the event goes out, so a listener reading tabEnabled sees the new
  // value. The old value is not compared, so setting the same value again dispatches again, and so
  // does a set with no display object.
  if (Vyx::InteractiveObject* io = self->GetInteractive()) WriteState(io, kTabStateShift, on ? kStateTrue : kStateFalse);
  DispatchChange(vm, self, "tabEnabledChange");
}

void TabIndexGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  InteractiveObject* self = ThisInteractive(vm, *thisValue);
  if (!self) return;
  Vyx::InteractiveObject* io = self->GetInteractive();
  result->SetInt(io ? SInt32(io->GetTabIndex()) : 0);
}

void TabIndexSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  SInt32 index = 0;
  // When no integer can be read, the setter leaves before the write and the event.
  if (!ReadIntArg(argc, argv, 0, &index)) return;
  InteractiveObject* self = ThisInteractive(vm, *thisValue);
  if (!self) return;
  // Only the low 16 bits are kept and then read as signed: 65535 is stored as -1 and 65536 as 0.
  if (Vyx::InteractiveObject* io = self->GetInteractive()) io->SetTabIndex(SInt16(UInt16(UInt32(index) & 0xFFFF)));
  DispatchChange(vm, self, "tabIndexChange");
}

void FocusRectGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  InteractiveObject* self = ThisInteractive(vm, *thisValue);
  if (!self) return;
  Vyx::InteractiveObject* io = self->GetInteractive();
  // A missing display object counts as state 0, so it reads null just like a focusRect that was
  // never set.
  const UInt32 state = io ? ReadState(io, kFocusRectShift) : 0;
  if (state == 0)
    result->SetNull();
  else
    result->SetBool(state == kStateTrue);
}

void FocusRectSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  Vyx::InteractiveObject* io = ThisIO(vm, *thisValue);
  if (!io) return;
  // Undefined, or no argument, returns the property to never set, and it then reads null. An
  // explicit null does not take this path: it converts to false, is stored as 2 and reads back as
  // false.
  if (argc == 0 || argv[0].IsUndefined()) {
    WriteState(io, kFocusRectShift, 0);
    return;
  }
  WriteState(io, kFocusRectShift, argv[0].ToBoolean() ? kStateTrue : kStateFalse);
}

void ContextMenuGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  InteractiveObject* self = ThisInteractive(vm, *thisValue);
  if (!self) return;
  const Value& menu = self->GetContextMenu();
  if (menu.IsUndefined())
    result->SetNull();
  else
    result->Assign(menu);
}

// Class values pass this test too; ContextMenuSet turns them away afterwards by looking at their
// traits.
bool IsObjectValue(const Value& v) {
  const ValueKind kind = v.GetKind();
  return kind == ValueKind::Object || kind == ValueKind::Class || kind == ValueKind::Function ||
         kind == ValueKind::ThunkFunction;
}

void ContextMenuSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                    Value* argv) {
  InteractiveObject* self = ThisInteractive(vm, *thisValue);
  if (!self) return;
  const Value& v = argc > 0 ? argv[0] : Value::GetUndefinedConst();
  // The object is fetched only once the kind is known to be an object kind. It may still be null,
  // hence the check before its traits are read.
  ScriptObject* object = IsObjectValue(v) ? GetScriptObject(v) : nullptr;
  // Primitives and class objects raise the type error, and the return leaves the earlier menu in
  // place.
  if (!IsObjectValue(v) || (object && object->GetTraits()->IsClassSide())) {
    vm->ThrowTypeError(kError_CoercionFailed);
    return;
  }
  self->SetContextMenu(v);
}

constexpr UInt32 kPlain = NativeTypeRecord::kFlag_Always;

// The last two numbers are the least and most arguments accepted: none for a getter, exactly one
// for a setter.
constexpr UInt32 Getter() { return PackMethod(0, kMember_Getter, 0, 0); }
constexpr UInt32 Setter() { return PackMethod(0, kMember_Setter, 1, 1); }

// Each property takes two records of the same name, a getter and then a setter. The size is
// repeated as the 12 in kInteractiveObjectClassRecord, so both must change when a member is added.
const NativeMethodRecord kInteractiveMembers[12] = {
    {DisabledBitGet<Vyx::kIOFlag_MouseDisabled>, &kBooleanType, "mouseEnabled", nullptr, Getter()},
    {DisabledBitSet<Vyx::kIOFlag_MouseDisabled>, nullptr, "mouseEnabled", nullptr, Setter()},
    {DoubleClickGet, &kBooleanType, "doubleClickEnabled", nullptr, Getter()},
    {DoubleClickSet, nullptr, "doubleClickEnabled", nullptr, Setter()},
    {TabEnabledGet, &kBooleanType, "tabEnabled", nullptr, Getter()},
    {TabEnabledSet, nullptr, "tabEnabled", nullptr, Setter()},
    {TabIndexGet, &kIntType, "tabIndex", nullptr, Getter()},
    {TabIndexSet, nullptr, "tabIndex", nullptr, Setter()},
    {FocusRectGet, nullptr, "focusRect", nullptr, Getter()},
    {FocusRectSet, nullptr, "focusRect", nullptr, Setter()},
    {ContextMenuGet, &kObjectType, "contextMenu", nullptr, Getter()},
    {ContextMenuSet, nullptr, "contextMenu", nullptr, Setter()},
};

StaticTraits* BuildInteractiveObjectClass(VirtualMachine* vm) {
  return BuildDisplayClass<InteractiveObject>(vm, &kInteractiveObjectClassRecord, kTypeCode_InteractiveObject);
}

}  // namespace

// The children-tab bit, for DisplayObjectContainer's tabChildren.
void DispatchTabChildrenChange(VirtualMachine* vm, InteractiveObject* self) {
  // Only the event is sent from here; the caller stores the tabChildren value itself, and should
  // do so first if listeners are to see it.
  DispatchChange(vm, self, "tabChildrenChange");
}

const NativeTypeRecord kInteractiveObjectType = {kPlain, "InteractiveObject", "flash.display", &kDisplayObjectType,
                                                 kNoInterfaces};
const NativeClassRecord kInteractiveObjectClassRecord = {
    &kInteractiveObjectType, BuildInteractiveObjectClass, 0, 0, 12, 0, nullptr, nullptr, kInteractiveMembers,
    nullptr};

}  // namespace AS3
}  // namespace Ambrel
