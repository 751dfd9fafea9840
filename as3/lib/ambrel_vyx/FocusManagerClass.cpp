// FocusManagerClass - ambrel.vyx.FocusManager over the movie's focus
// state, and ambrel.vyx.GamePad with its button codes.
#include "as3/lib/ambrel_vyx/FocusManagerClass.h"

#include <cstring>

#include "as3/lib/ambrel_vyx/SystemExClasses.h"
#include "as3/lib/flash_display/DisplayObjectContainerClass.h"
#include "as3/lib/flash_display/InteractiveObjectClass.h"
#include "as3/lib/flash_display/SpriteClass.h"
#include "as3/lib/flash_display/Stage.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "kernel/MessageIds.h"
#include "movie/display/DisplayObjContainer.h"
#include "movie/display/FocusCandidates.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/StateRegistry.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Flag_Final closes both classes of this file, FocusManager and GamePad, to subclassing by
// scripts.
constexpr UInt32 kFinal = NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Final;

// The last two arguments are the least and the most arguments of a call: none for a getter,
// exactly one for a setter.
constexpr UInt32 kGetter = PackMethod(0, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(0, kMember_Setter, 1, 1);
constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) { return PackMethod(0, kMember_Method, minArgs, maxArgs); }

// The controller map's size: controllers and groups are below it.
constexpr UInt32 kControllers = Vyx::MovieImpl::kMaxFocusGroups;
// The cause of a focus change that a script asks for.
constexpr UInt32 kFocusCause_Script = 3;
// Flash key codes, as a keyboard event carries them. KeyDownOf puts them into the simulated key
// press and WrapArrow picks the edge to compare by them.
constexpr UInt32 kKey_Tab = 9, kKey_Left = 37, kKey_Up = 38, kKey_Right = 39, kKey_Down = 40;

// FocusManager - arguments and results

// The controller index argument (ToInt32, default 0) as a controller of
// the map; false when an exception is pending or the index lies outside.
bool ReadControllerArg(UInt32 argc, const Value* argv, UInt32 index, UInt32* out) {
  // The argument is read signed and then compared unsigned, so one comparison rejects both ends:
  // -1 becomes 4294967295, which is not below kControllers.
  SInt32 controller = 0;
  // A failed read leaves out untouched. Callers start it at 0 and test the pending exception
  // themselves, since false alone does not tell an exception from an index outside the map.
  if (!ReadIntArg(argc, argv, index, &controller)) return false;
  *out = UInt32(controller);
  return *out < kControllers;
}

// The interactive display object of an InteractiveObject argument into
// out (null for null, undefined or absent). false when an exception is
// pending or the value is of another class or has no display object.
bool ReadInteractiveArg(VirtualMachine* vm, UInt32 argc, const Value* argv, UInt32 index,
                        Vyx::InteractiveObject** out) {
  *out = nullptr;
  // The two results have to be read together: true with a null out means that the script named no
  // object, which setFocus passes on, while false without an exception means that the call is to
  // be ignored.
  CountedValue coerced;
  ReadCoercedArg(vm, argc, argv, index, &kInteractiveObjectType, &coerced);
  // Tested before the value is looked at, because a failed coercion would otherwise go on as if it
  // had given an object.
  if (vm->IsExceptionPending()) return false;
  if (coerced.IsUndefined() || IsNullArgument(coerced)) return true;
  InteractiveObject* script = InteractiveObject::FromValue(coerced);
  *out = script ? script->GetInteractive() : nullptr;
  return *out != nullptr;
}

// The display object of a Sprite argument (sprite true) or of a
// DisplayObjectContainer argument into out (null for null, undefined or
// absent); false as ReadInteractiveArg.
bool ReadContainerArg(VirtualMachine* vm, UInt32 argc, const Value* argv, UInt32 index, bool sprite,
                      Vyx::DisplayObjContainer** out) {
  *out = nullptr;
  // Same protocol as ReadInteractiveArg: true with null out is "no container", false is an
  // exception or a value that cannot be used.
  CountedValue coerced;
  ReadCoercedArg(vm, argc, argv, index, sprite ? &kSpriteType : &kDisplayObjectContainerType, &coerced);
  if (vm->IsExceptionPending()) return false;
  if (coerced.IsUndefined() || IsNullArgument(coerced)) return true;
  // The cast gives both branches the common type DisplayObject*. FromValue has to match the type
  // that the value was coerced to above, so both choices depend on sprite.
  DisplayObject* script =
      sprite ? static_cast<DisplayObject*>(Sprite::FromValue(coerced)) : DisplayObjectContainer::FromValue(coerced);
  // Either step may give null: a script object without a display object, or a display object that
  // is no container. Both end as false.
  Vyx::DisplayObjectBase* object = script ? script->GetDisplayObject() : nullptr;
  *out = object ? object->AsContainer() : nullptr;
  return *out != nullptr;
}

// The script object of object into result; null for none.
void StoreDisplayObject(Value* result, Vyx::DisplayObjectBase* object) {
  result->AssignObject(object ? ScriptObjectOf(object) : nullptr);
}

// FocusManager - navigation keys

struct NavigationKey {
  // Tab and shift-tab share key code 9, so Code alone does not identify an entry; Shift tells the
  // two apart.
  const char* Name;
  UInt32 Code;
  bool Shift;
};
const NavigationKey kNavigationKeys[6] = {{"up", kKey_Up, false},     {"down", kKey_Down, false},
                                          {"left", kKey_Left, false}, {"right", kKey_Right, false},
                                          {"tab", kKey_Tab, false},   {"shifttab", kKey_Tab, true}};

// The key of name (exact letters); null when none.
const NavigationKey* FindNavigationKey(const ScriptString& name) {
  // The sizes are compared first, so memcmp stays within both strings and a prefix does not match:
  // "shift" has 5 letters and "shifttab" 8. "Up" fails on its capital letter.
  for (const NavigationKey& key : kNavigationKeys)
    if (name.GetSize() == std::strlen(key.Name) && std::memcmp(name.ToCStr(), key.Name, name.GetSize()) == 0)
      return &key;
  return nullptr;
}

// The key-down event of key for controller.
Vyx::CoreEvent KeyDownOf(const NavigationKey& key, UInt32 controller) {
  // Callers have passed controller through ReadControllerArg, so it is an index of the controller
  // map before it is narrowed to UInt8.
  Vyx::CoreEvent event(Vyx::MovieEvent::kKeyDown, UInt8(controller));
  event.KeyCode = key.Code;
  // For "shifttab" this bit is all that sets the event apart from that of "tab".
  event.Flags = key.Shift ? UInt8(Vyx::MovieEvent::kMod_Shift) : UInt8(0);
  return event;
}

// Lets the movie choose the candidate that key would focus from start
// (null: the group's focus), as a script asks, from list (null: the
// group's own candidates).
void ChooseFocusCandidate(Vyx::MovieImpl* movie, const NavigationKey& key, UInt32 controller, bool includeAll,
                          Vyx::InteractiveObject* start, Vyx::TabbableList* list, Vyx::FocusMoveRecord* record) {
  // The move is worked out from a made-up key press, so a script's request goes through the
  // movie's own key navigation.
  const Vyx::CoreEvent event = KeyDownOf(key, controller);
  // The order matters: PrepareFocusMove sets up the record from the event and the list,
  // StartScriptFocusMove then gives it the starting object, and MoveFocus works on the finished
  // record. moveFocus follows this with FinishFocusMove; findFocus leaves that out and just reads
  // the record.
  movie->PrepareFocusMove(record, event, includeAll, -1, list);
  movie->StartScriptFocusMove(record, start);
  movie->MoveFocus(Vyx::MovieEvent::kKeyDown, event, record);
}

// The arrow key's wrap-around: among the candidates the movie would
// consider, the one with the largest right edge for left, the largest
// bottom edge for up, the smallest left edge for right and the smallest
// top edge for down; ties keep the earlier one. The first candidate of
// the list when none is considered. The list is not empty.
Vyx::InteractiveObject* WrapArrow(Vyx::MovieImpl* movie, const Vyx::TabbableList& list, UInt32 code, bool includeAll,
                                  UInt32 controller) {
  // Kept apart from keptEdge because an edge has no value that could mean "none yet": negated
  // edges are often below 0, so a start value of 0.0f must not take part in the comparison.
  Vyx::InteractiveObject* kept = nullptr;
  float keptEdge = 0.0f;
  for (UPInt i = 0; i < list.Objects.GetSize(); ++i) {
    Vyx::InteractiveObject* candidate = list.Objects[i].Get();
    // includeAll lifts the tab-enabled condition, but not the IsFocusAllowed test that follows.
    if (!candidate || (!includeAll && !candidate->IsTabEnabled())) continue;
    if (!candidate->IsFocusAllowed(movie, controller)) continue;
    // Stage coordinates make candidates from different parents comparable.
    const Render::RectF r = Vyx::GetFocusRectOnStage(candidate);
    // Larger is better: the smallest edges count negated.
    const float edge = code == kKey_Left ? r.x2 : code == kKey_Up ? r.y2 : code == kKey_Right ? -r.x1 : -r.y1;
    // The first usable candidate is taken whatever its edge; later ones must be strictly greater.
    // For the right key, left edges of 40, 10 and 10 count as -40, -10 and -10: the second
    // replaces the first, and the third, being equal, does not replace the second.
    if (kept && !(edge > keptEdge)) continue;
    kept = candidate;
    keptEdge = edge;
  }
  // Reading element 0 is why the list must not be empty; FindFocusMethod returns on a count of 0
  // before it calls this.
  return kept ? kept : list.Objects[0].Get();
}

// FocusManager - members

void AlwaysEnableArrowKeysGet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  Vyx::MovieImpl* movie = ExtendedMovieOf(vm);
  // Without an extended movie the property reads false.
  result->SetBool(movie && movie->AreArrowKeysAlwaysEnabled());
}

void AlwaysEnableArrowKeysSet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  bool on = false;
  ReadBooleanArg(argc, argv, 0, &on);
  // The argument is converted before the movie is looked up; without an extended movie the
  // assignment has no effect.
  if (Vyx::MovieImpl* movie = ExtendedMovieOf(vm)) movie->SetArrowKeysAlwaysEnabled(on);
}

void DisableFocusKeysGet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  Vyx::MovieImpl* movie = ExtendedMovieOf(vm);
  result->SetBool(movie && movie->AreFocusKeysDisabled());
}

void DisableFocusKeysSet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  bool on = false;
  ReadBooleanArg(argc, argv, 0, &on);
  if (Vyx::MovieImpl* movie = ExtendedMovieOf(vm)) movie->SetFocusKeysDisabled(on);
}

void NumFocusGroupsGet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  Vyx::MovieImpl* movie = vm->GetMovie();
  // Uses the VM's movie directly, not ExtendedMovieOf as the neighbouring members do. With no
  // movie the answer is 1, not 0.
  result->SetUInt(movie ? movie->GetFocusGroupCount() : 1);
}

void SetFocusGroupMaskMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  Vyx::InteractiveObject* object = nullptr;
  UInt32 mask = 0;
  const bool named = ReadInteractiveArg(vm, argc, argv, 0, &object);
  // The exception test stands before the second read, so the mask is not converted once the first
  // argument has failed. Nothing is changed until both arguments are read.
  if (vm->IsExceptionPending() || !ReadUIntArg(argc, argv, 1, &mask)) return;
  // The mask keeps its low 16 bits: 0x10001 is stored as 1. A null object, or one of the wrong
  // kind, makes the call do nothing.
  if (named && object && ExtendedMovieOf(vm)) object->SetFocusGroupMask(UInt16(mask));
}

void GetFocusGroupMaskMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                             Value* argv) {
  Vyx::InteractiveObject* object = nullptr;
  const bool named = ReadInteractiveArg(vm, argc, argv, 0, &object);
  if (vm->IsExceptionPending()) return;
  // 0 also stands for "no object" and "no extended movie", so a script cannot tell these from an
  // empty mask.
  result->SetUInt(named && object && ExtendedMovieOf(vm) ? object->GetFocusGroupMask() : 0);
}

void SetControllerFocusGroupMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                                   Value* argv) {
  SInt32 controller = 0, group = 0;
  // The || stops at the first failed conversion, and the result is left unset while an exception
  // is pending.
  if (!ReadIntArg(argc, argv, 0, &controller) || !ReadIntArg(argc, argv, 1, &group)) return;
  Vyx::MovieImpl* movie = ExtendedMovieOf(vm);
  // Unsigned: a negative index is out of range too.
  result->SetBool(movie && movie->SetControllerFocusGroup(UInt32(controller), UInt32(group)));
}

void GetControllerFocusGroupMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                                   Value* argv) {
  SInt32 controller = 0;
  if (!ReadIntArg(argc, argv, 0, &controller)) return;
  Vyx::MovieImpl* movie = ExtendedMovieOf(vm);
  // Group 0 is the answer without an extended movie too.
  result->SetUInt(movie ? movie->GetControllerFocusGroup(UInt32(controller)) : 0);
}

void GetControllerMaskByFocusGroupMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result,
                                         UInt32 argc, Value* argv) {
  SInt32 group = 0;
  if (!ReadIntArg(argc, argv, 0, &group)) return;
  Vyx::MovieImpl* movie = ExtendedMovieOf(vm);
  // Without an extended movie the mask is 0, as for a group that no controller belongs to.
  result->SetUInt(movie ? movie->GetControllerMaskByFocusGroup(UInt32(group)) : 0);
}

void SetFocusMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  Vyx::InteractiveObject* object = nullptr;
  UInt32 controller = 0;
  // named is true for null as well, so setFocus(null) goes on with a null object and takes the
  // focus away from the controller.
  const bool named = ReadInteractiveArg(vm, argc, argv, 0, &object);
  if (vm->IsExceptionPending()) return;
  const bool inRange = ReadControllerArg(argc, argv, 1, &controller);
  Vyx::MovieImpl* movie = vm->GetMovie();
  // No separate exception test is needed after the index: ReadControllerArg returns false for a
  // pending exception, and this line then leaves.
  if (!named || !inRange || !movie) return;
  // Asking for the object that already has the focus, or for null when nothing has it, makes no
  // focus change.
  if (movie->GetFocusedObject(controller) != object) movie->SetKeyboardFocusTo(object, controller, kFocusCause_Script);
}

void GetFocusMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc, Value* argv) {
  UInt32 controller = 0;
  const bool inRange = ReadControllerArg(argc, argv, 0, &controller);
  if (vm->IsExceptionPending()) return;
  Vyx::MovieImpl* movie = vm->GetMovie();
  // An index outside the map gives null, not an error.
  Vyx::InteractiveObject* focused = inRange && movie ? movie->GetFocusedObject(controller) : nullptr;
  DisplayObject* script = focused ? ScriptObjectOf(focused) : nullptr;
  // The movie may hold its focus on an object that TakesStageFocus refuses; scripts then see null.
  result->AssignObject(TakesStageFocus(script) ? script : nullptr);
}

void SetModalClipMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  Vyx::DisplayObjContainer* clip = nullptr;
  UInt32 controller = 0;
  // The argument true asks for a Sprite, so a plain DisplayObjectContainer is refused here,
  // although findFocus accepts one as its scope.
  const bool named = ReadContainerArg(vm, argc, argv, 0, true, &clip);
  if (vm->IsExceptionPending()) return;
  const bool inRange = ReadControllerArg(argc, argv, 1, &controller);
  Vyx::MovieImpl* movie = ExtendedMovieOf(vm);
  // A null clip is passed on to the movie when the script gave null; one that could not be used
  // stops at named.
  if (named && inRange && movie) movie->SetModalClip(clip, controller);
}

void GetModalClipMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                        Value* argv) {
  UInt32 controller = 0;
  const bool inRange = ReadControllerArg(argc, argv, 0, &controller);
  if (vm->IsExceptionPending()) return;
  Vyx::MovieImpl* movie = ExtendedMovieOf(vm);
  // The Ptr keeps the clip alive while its script object is looked up.
  const Ptr<Vyx::DisplayObjectBase> clip = inRange && movie ? movie->GetModalClip(controller) : nullptr;
  DisplayObject* script = clip ? ScriptObjectOf(clip.Get()) : nullptr;
  // The method is declared to return a Sprite, so a clip whose script object fails the type code
  // test is reported as null.
  result->AssignObject(HasDisplayTypeCode(script, kTypeCode_Sprite, kTypeCode_MovieClip) ? script : nullptr);
}

void MoveFocusMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc, Value* argv) {
  ScriptString name = vm->GetEmptyString();
  Vyx::InteractiveObject* start = nullptr;
  bool includeAll = false;
  UInt32 controller = 0;
  // Arguments are converted in their order, and a pending exception ends the call before the next
  // conversion that depends on it, so the first failure is the one the script gets.
  if (!ReadStringArg(vm, argc, argv, 0, &name)) return;
  const bool named = ReadInteractiveArg(vm, argc, argv, 1, &start);
  if (vm->IsExceptionPending()) return;
  ReadBooleanArg(argc, argv, 2, &includeAll);
  const bool inRange = ReadControllerArg(argc, argv, 3, &controller);
  if (vm->IsExceptionPending()) return;
  // Set once the arguments are read, so that each early return below gives null.
  result->SetNull();
  Vyx::MovieImpl* movie = ExtendedMovieOf(vm);
  if (!movie || !named || !inRange) return;
  const NavigationKey* key = FindNavigationKey(name);
  if (!key) {
    Vyx::StateRegistryImpl* registry = movie->GetStateRegistry();
    // The movie's own log is preferred; the global one serves when the movie has no state
    // registry.
    MessageLog* log = registry ? registry->GetLog() : MessageLog::GetGlobalLog();
    Vyx::LogFormatted(log, kMsg_ScriptWarning, "moveFocus - invalid string id for key: '%s'\n", name.ToCStr());
    return;
  }
  Vyx::FocusMoveRecord record;
  // With a null list the movie chooses among the candidates of the controller's group, where
  // findFocus passes a list of its own.
  ChooseFocusCandidate(movie, *key, controller, includeAll, start, nullptr, &record);
  // This step completes the move that ChooseFocusCandidate prepared, so the result is read from
  // the record after it.
  movie->FinishFocusMove(&record);
  StoreDisplayObject(result, record.pCurrent.Get());
}

void FindFocusMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32 argc, Value* argv) {
  ScriptString name = vm->GetEmptyString();
  Vyx::DisplayObjContainer* scope = nullptr;
  bool loop = false, includeAll = false;
  Vyx::InteractiveObject* start = nullptr;
  UInt32 controller = 0;
  if (!ReadStringArg(vm, argc, argv, 0, &name)) return;
  // false asks for any DisplayObjectContainer, not just a Sprite.
  const bool scopeNamed = ReadContainerArg(vm, argc, argv, 1, false, &scope);
  if (vm->IsExceptionPending()) return;
  ReadBooleanArg(argc, argv, 2, &loop);
  const bool startNamed = ReadInteractiveArg(vm, argc, argv, 3, &start);
  if (vm->IsExceptionPending()) return;
  ReadBooleanArg(argc, argv, 4, &includeAll);
  const bool inRange = ReadControllerArg(argc, argv, 5, &controller);
  if (vm->IsExceptionPending()) return;
  result->SetNull();
  Vyx::MovieImpl* movie = ExtendedMovieOf(vm);
  const NavigationKey* key = FindNavigationKey(name);
  // An unknown key name gives null without the warning that moveFocus logs.
  if (!movie || !scopeNamed || !startNamed || !inRange || !key) return;
  // With no start given, the search begins at the controller's focused object, which may be null
  // too.
  if (!start) start = movie->GetFocusedObject(controller);
  // Keeps start alive through the calls into the movie below, since the focused object comes as a
  // plain pointer.
  const Ptr<Vyx::InteractiveObject> hold(start);
  // The scope falls back to the controller's modal clip; when there is none either, within is
  // null.
  const Ptr<Vyx::DisplayObjectBase> within =
      scope ? Ptr<Vyx::DisplayObjectBase>(scope) : movie->GetModalClip(controller);

  Vyx::TabbableList list;
  movie->CollectFocusCandidatesIn(&list, within.Get(), includeAll);
  Vyx::FocusMoveRecord record;
  ChooseFocusCandidate(movie, *key, controller, includeAll, start, &list, &record);
  const UPInt count = list.Objects.GetSize();
  // Index is signed and a negative one means no choice, so it is tested before the conversion to
  // UPInt, which would make it huge. A choice equal to start counts as having found nothing and
  // goes on to the loop handling.
  if (record.Index >= 0 && UPInt(record.Index) < count && list.Objects[UPInt(record.Index)] != start)
    return StoreDisplayObject(result, list.Objects[UPInt(record.Index)].Get());
  // The count test protects both wrap-around cases below, which read elements of the list.
  if (!loop || count == 0) return;
  // Tab wraps by list order, not by position: with 5 candidates, "tab" gives element 0 and
  // "shifttab" element 4.
  if (key->Code == kKey_Tab) return StoreDisplayObject(result, list.Objects[key->Shift ? count - 1 : 0].Get());
  StoreDisplayObject(result, WrapArrow(movie, list, key->Code, includeAll, controller));
}

// A property takes two records with the same name, one getter and one setter. The argument limits
// follow the indices that the functions read: findFocus reads 0 to 5, so its maximum is 6. The
// array size must agree with the count in kFocusManagerClassRecord.
const NativeMethodRecord kFocusManagerStaticMethods[16] = {
    {AlwaysEnableArrowKeysGet, &kBooleanType, "alwaysEnableArrowKeys", nullptr, kGetter},
    {AlwaysEnableArrowKeysSet, nullptr, "alwaysEnableArrowKeys", nullptr, kSetter},
    {DisableFocusKeysGet, &kBooleanType, "disableFocusKeys", nullptr, kGetter},
    {DisableFocusKeysSet, nullptr, "disableFocusKeys", nullptr, kSetter},
    {NumFocusGroupsGet, &kUIntType, "numFocusGroups", nullptr, kGetter},
    {SetFocusGroupMaskMethod, nullptr, "setFocusGroupMask", nullptr, Method(2, 2)},
    {GetFocusGroupMaskMethod, &kUIntType, "getFocusGroupMask", nullptr, Method(1, 1)},
    {SetControllerFocusGroupMethod, &kBooleanType, "setControllerFocusGroup", nullptr, Method(2, 2)},
    {GetControllerFocusGroupMethod, &kUIntType, "getControllerFocusGroup", nullptr, Method(1, 1)},
    {GetControllerMaskByFocusGroupMethod, &kUIntType, "getControllerMaskByFocusGroup", nullptr, Method(1, 1)},
    {SetFocusMethod, nullptr, "setFocus", nullptr, Method(1, 2)},
    {GetFocusMethod, &kInteractiveObjectType, "getFocus", nullptr, Method(0, 1)},
    {SetModalClipMethod, nullptr, "setModalClip", nullptr, Method(1, 2)},
    {GetModalClipMethod, &kSpriteType, "getModalClip", nullptr, Method(0, 1)},
    {MoveFocusMethod, &kInteractiveObjectType, "moveFocus", nullptr, Method(1, 4)},
    {FindFocusMethod, &kInteractiveObjectType, "findFocus", nullptr, Method(1, 6)},
};

// The class has static members alone, so the plain traits templates do and no class object type of
// its own is needed.
StaticTraits* BuildFocusManagerClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, PlainObjectTraits>(vm, &kFocusManagerClassRecord, kTypeCode_None);
}

// GamePad

// The codes in record order; PAD_START (index 2) is declared and holds no
// value, so it reads undefined.
constexpr UInt32 kPadCount = 29;
// PadCode leaves a gap for this index, and BuildGamePadClass skips it when it fills the values.
constexpr UInt32 kPadStart = 2;
// The position of a name decides its value: PAD_A at index 3 gets 0xFF02 and PAD_UP at index 11
// gets 0xFF0A. Moving or inserting a name changes the codes that scripts see for those after it.
constexpr const char* kPadNames[kPadCount] = {"PAD_NONE", "PAD_BACK",   "PAD_START", "PAD_A",    "PAD_B",     "PAD_X",
                                              "PAD_Y",    "PAD_R1",     "PAD_L1",    "PAD_R2",   "PAD_L2",    "PAD_UP",
                                              "PAD_DOWN", "PAD_RIGHT",  "PAD_LEFT",  "PAD_PLUS", "PAD_MINUS", "PAD_1",
                                              "PAD_2",    "PAD_H",      "PAD_C",     "PAD_Z",    "PAD_O",     "PAD_T",
                                              "PAD_S",    "PAD_SELECT", "PAD_HOME",  "PAD_RT",   "PAD_LT"};

// PAD_NONE 0, PAD_BACK 0xFF00, then 0xFF02 on: 0xFF01 is skipped with
// PAD_START's place.
constexpr UInt32 PadCode(UInt32 index) { return index == 0 ? 0 : index == 1 ? 0xFF00u : 0xFF00u + index - 1; }
// Pins the first code after the gap and the last one, so a changed kPadCount or formula stops the
// build. Two names swapped in the table would pass unnoticed.
static_assert(PadCode(3) == 0xFF02u && PadCode(kPadCount - 1) == 0xFF1Bu, "PAD_A and PAD_LT");

// The class object: one full value per constant in record order, filled
// by the class build. Invariant: every value is a uint but the one of
// PAD_START, which stays undefined.
class GamePadClassObject : public ClassObject {
 public:
  // The slots start out undefined; BuildGamePadClass fills them after the object has been made.
  explicit GamePadClassObject(StaticTraits* traits) : ClassObject(traits) {}
  // The field records point into this array by byte offset, so its element type and order must
  // match PadField.
  CountedValue mPads[kPadCount];
};

// Ties a name to its slot: the offset is that of mPads plus index whole CountedValues, so PAD_A
// lies three values past the start of the array.
constexpr NativeFieldRecord PadField(UInt32 index) {
  return {kPadNames[index], nullptr,
          PackField(VYX_FIELD_OFFSET(GamePadClassObject, mPads) + index * UInt32(sizeof(CountedValue)), 0, kField_Value,
                    true)};
}

// Each index must appear once and in order. The compiler refuses too many entries but fills
// missing ones with zeros, which would leave a record without a name.
const NativeFieldRecord kGamePadStaticFields[kPadCount] = {
    PadField(0),  PadField(1),  PadField(2),  PadField(3),  PadField(4),  PadField(5),  PadField(6),  PadField(7),
    PadField(8),  PadField(9),  PadField(10), PadField(11), PadField(12), PadField(13), PadField(14), PadField(15),
    PadField(16), PadField(17), PadField(18), PadField(19), PadField(20), PadField(21), PadField(22), PadField(23),
    PadField(24), PadField(25), PadField(26), PadField(27), PadField(28)};

// Answers false whatever the movie or the device.
void SupportsAnalogEventsMethod(const NativeMethodRecord*, VirtualMachine*, Value*, Value* result, UInt32, Value*) {
  result->SetBool(false);
}

const NativeMethodRecord kGamePadStaticMethods[1] = {
    {SupportsAnalogEventsMethod, &kBooleanType, "supportsAnalogEvents", nullptr, Method(0, 0)},
};

// The third template argument makes the class object a GamePadClassObject, which the static_cast
// below relies on; the two must change together.
StaticTraits* BuildGamePadClass(VirtualMachine* vm) {
  StaticTraits* built =
      BuildClass<StaticTraits, PlainObjectTraits, GamePadClassObject>(vm, &kGamePadClassRecord, kTypeCode_None);
  InstanceTraits* instance = built ? built->GetInstanceTraits() : nullptr;
  ClassObject* object = instance ? instance->PeekClassObject() : nullptr;
  // Without traits or class object there is nothing to fill, and built is returned as it is, null
  // included.
  if (!object) return built;
  GamePadClassObject* pads = static_cast<GamePadClassObject*>(object);
  // The same index selects name, slot and code, which is what keeps the three in step.
  for (UInt32 i = 0; i < kPadCount; ++i)
    if (i != kPadStart) pads->mPads[i].SetUInt(PadCode(i));
  // Guards the one exception to the uint rule: a value here would mean that the loop no longer
  // skips PAD_START.
  AMB_ASSERT(pads->mPads[kPadStart].IsUndefined());
  return built;
}

// Both classes extend Object directly, implement no interfaces and live in the extension package.
const NativeTypeRecord kFocusManagerType = {kFinal, "FocusManager", kExtensionPackage, &kObjectType, kNoInterfaces};
const NativeTypeRecord kGamePadType = {kFinal, "GamePad", kExtensionPackage, &kObjectType, kNoInterfaces};

}  // namespace

// 16 is the length of kFocusManagerStaticMethods and has to be changed with it; the 0 after it
// goes with the null field table.
const NativeClassRecord kFocusManagerClassRecord = {
    &kFocusManagerType, BuildFocusManagerClass, 16, 0, 0, 0, kFocusManagerStaticMethods, nullptr, nullptr, nullptr};
// One static method and kPadCount static fields. The count is narrowed to UInt8, which 29 fits
// easily; more than 255 would wrap.
const NativeClassRecord kGamePadClassRecord = {
    &kGamePadType,         BuildGamePadClass,    1,       UInt8(kPadCount), 0, 0,
    kGamePadStaticMethods, kGamePadStaticFields, nullptr, nullptr};

}  // namespace AS3
}  // namespace Ambrel
