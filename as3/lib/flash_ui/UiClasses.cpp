// UiClasses - flash.ui: the static members over the movie, the constant
// classes and the context-menu classes.
#include "as3/lib/flash_ui/UiClasses.h"

#include "as3/lib/flash_events/EventDispatcher.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/lib/toplevel/VectorObject.h"
#include "as3/root/MouseCursorNames.h"
#include "as3/root/ScriptRoot.h"
#include "kernel/MessageIds.h"
#include "movie/display/MovieEvent.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/StateRegistry.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt32 kPlain = NativeTypeRecord::kFlag_Always;
constexpr UInt32 kFinal = kPlain | NativeTypeRecord::kFlag_Final;
constexpr UInt32 kPublic = 0;
const char kPackage[] = "flash.ui";

constexpr UInt32 kGetter = PackMethod(0, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(0, kMember_Setter, 1, 1);
constexpr UInt32 kMethod = PackMethod(0, kMember_Method, 0, 0);

// The movie of the VM; null outside a movie.
Vyx::MovieImpl* MovieOf(VirtualMachine* vm) {
  Vyx::ScriptRootBase* root = vm->GetMovieScriptRoot();
  return root ? root->GetMovie() : nullptr;
}

void StoreText(VirtualMachine* vm, Value* result, const char* text) { result->AssignString(vm->InternConst(text)); }

// Mouse

void CursorGet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  Vyx::ScriptRootBase* root = vm->GetMovieScriptRoot();
  if (!root) return StoreText(vm, result, CursorNameOf(kCursor_Auto));
  ScriptString name;
  GetMouseCursorName(root, &name, 0);
  result->AssignString(name);
}

void CursorSet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  ScriptString name = vm->GetEmptyString();
  if (!ReadStringArg(vm, argc, argv, 0, &name)) return;
  if (Vyx::ScriptRootBase* root = vm->GetMovieScriptRoot()) SetMouseCursorByName(root, name, 0);
}

// Hands the show or hide event to the movie's user-event handler; without
// one the movie's log state (if any) hears of the failure.
void SendCursorVisibility(VirtualMachine* vm, UInt32 type, const char* failure) {
  Vyx::MovieImpl* movie = MovieOf(vm);
  if (!movie) return;
  Ptr<Vyx::State> handler = Ptr<Vyx::State>::Adopt(movie->GetState(Vyx::kStateId_UserEventHandler));
  if (handler) {
    static_cast<Vyx::UserEventHandler*>(handler.Get())->HandleEvent(movie, Vyx::MovieEvent(type));
    return;
  }
  Vyx::StateRegistryImpl* registry = movie->GetStateRegistry();
  Ptr<Vyx::LogState> log = Ptr<Vyx::LogState>::Adopt(registry ? registry->GetLogState() : nullptr);
  if (log) Vyx::LogFormatted(log->GetLogOrGlobal(), kMsg_ScriptWarning, "%s\n", failure);
}

void HideMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) {
  SendCursorVisibility(vm, Vyx::MovieEvent::kHideCursor,
                       "No user event handler interface is installed; Mouse.hide failed.");
}

void ShowMethod(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) {
  SendCursorVisibility(vm, Vyx::MovieEvent::kShowCursor,
                       "No user event handler interface is installed; Mouse.show failed.");
}

const NativeMethodRecord kMouseStaticMethods[4] = {
    {CursorGet, &kStringType, "cursor", nullptr, kGetter},
    {CursorSet, nullptr, "cursor", nullptr, kSetter},
    {HideMethod, nullptr, "hide", nullptr, kMethod},
    {ShowMethod, nullptr, "show", nullptr, kMethod},
};

StaticTraits* BuildMouseClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, PlainObjectTraits>(vm, &kMouseClassRecord, kTypeCode_None);
}

// Multitouch

// Input modes as the movie stores them: touch points and gestures are
// bits, both together "mixed".
const char* const kInputModeNames[4] = {"none", "touchPoint", "gesture", "mixed"};

void InputModeGet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  Vyx::MovieImpl* movie = MovieOf(vm);
  const UInt32 mode = movie ? movie->GetMultitouchInputMode() : 0;
  StoreText(vm, result, kInputModeNames[mode < 4 ? mode : 0]);
}

void InputModeSet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  ScriptString name = vm->GetEmptyString();
  if (!ReadStringArg(vm, argc, argv, 0, &name)) return;
  UInt32 mode = 0;
  for (UInt32 i = 1; i < 4; ++i)
    if (name.GetSize() == std::strlen(kInputModeNames[i]) &&
        std::memcmp(name.ToCStr(), kInputModeNames[i], name.GetSize()) == 0)
      mode = i;
  if (Vyx::MovieImpl* movie = MovieOf(vm)) movie->SetMultitouchInputMode(mode);
}

UInt32 MaxTouchPointsOf(VirtualMachine* vm) {
  Vyx::MovieImpl* movie = MovieOf(vm);
  return movie ? movie->GetMaxTouchPoints() : 0;
}

UInt32 GesturesOf(VirtualMachine* vm) {
  Vyx::MovieImpl* movie = MovieOf(vm);
  return movie ? movie->GetSupportedGestures() : 0;
}

void MaxTouchPointsGet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  result->SetInt(SInt32(MaxTouchPointsOf(vm)));
}

void SupportsTouchEventsGet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  result->SetBool(MaxTouchPointsOf(vm) != 0);
}

void SupportsGestureEventsGet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32,
                              Value*) {
  result->SetBool(GesturesOf(vm) != 0);
}

// The gesture bits in the order their names are listed.
struct GestureName {
  UInt32 Bit;
  const char* Name;
};
const GestureName kGestureNames[4] = {{1, "pan"}, {4, "rotate"}, {8, "swipe"}, {2, "zoom"}};

void SupportedGesturesGet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  CountedValue made;
  if (!MakeStringVector(vm, &made)) return;
  VectorObject* names = static_cast<VectorObject*>(GetScriptObject(made));
  const UInt32 gestures = GesturesOf(vm);
  for (const GestureName& g : kGestureNames) {
    if (!(gestures & g.Bit)) continue;
    CountedValue name;
    name.AssignString(vm->InternConst(g.Name));
    if (!names->GetStore().PushBack(name)) {
      vm->ThrowOutOfMemory();
      return;
    }
  }
  result->AssignObject(names);
}

const NativeMethodRecord kMultitouchStaticMethods[6] = {
    {InputModeGet, &kStringType, "inputMode", nullptr, kGetter},
    {InputModeSet, nullptr, "inputMode", nullptr, kSetter},
    {MaxTouchPointsGet, &kIntType, "maxTouchPoints", nullptr, kGetter},
    {SupportedGesturesGet, nullptr, "supportedGestures", nullptr, kGetter},
    {SupportsGestureEventsGet, &kBooleanType, "supportsGestureEvents", nullptr, kGetter},
    {SupportsTouchEventsGet, &kBooleanType, "supportsTouchEvents", nullptr, kGetter},
};

StaticTraits* BuildMultitouchClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, PlainObjectTraits>(vm, &kMultitouchClassRecord, kTypeCode_None);
}

// Keyboard

constexpr UInt32 kKeyboardConstantCount = 244;

constexpr NativeFieldRecord ObjectConstant(const char* name, UInt32 index) {
  return {name, nullptr, PackField(ClassConstantOffset(index), 0, kField_Object, true)};
}

#include "as3/lib/flash_ui/KeyboardConstants.inc"

// The movie's lock-key bits of keyboard 0.
bool LockKeyOn(VirtualMachine* vm, UInt8 bit) {
  Vyx::MovieImpl* movie = MovieOf(vm);
  Vyx::KeyboardState* keys = movie ? movie->GetKeyboardState(0) : nullptr;
  return keys && (keys->GetModifierFlags() & bit) != 0;
}

void CapsLockGet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  result->SetBool(LockKeyOn(vm, Vyx::MovieEvent::kMod_CapsLock));
}

void NumLockGet(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  result->SetBool(LockKeyOn(vm, Vyx::MovieEvent::kMod_NumLock));
}

void IsAccessibleMethod(const NativeMethodRecord*, VirtualMachine*, Value*, Value* result, UInt32, Value*) {
  result->SetBool(false);
}

const NativeMethodRecord kKeyboardStaticMethods[3] = {
    {CapsLockGet, &kBooleanType, "capsLock", nullptr, kGetter},
    {NumLockGet, &kBooleanType, "numLock", nullptr, kGetter},
    {IsAccessibleMethod, &kBooleanType, "isAccessible", nullptr, kMethod},
};

// CharCodeStrings, the one object constant, stays null: its word is 0.
StaticTraits* BuildKeyboardClass(VirtualMachine* vm) {
  return BuildConstantClass<PlainObjectTraits, kKeyboardConstantCount>(vm, &kKeyboardClassRecord, kTypeCode_None,
                                                                       kKeyboardTexts, kKeyboardNumbers);
}

// The constant classes

const NativeFieldRecord kMouseCursorFields[5] = {
    TextConstant("ARROW", 0), TextConstant("AUTO", 1), TextConstant("BUTTON", 2),
    TextConstant("HAND", 3),  TextConstant("IBEAM", 4),
};
const char* const kMouseCursorTexts[5] = {"arrow", "auto", "button", "hand", "ibeam"};

const NativeFieldRecord kMultitouchInputModeFields[3] = {
    TextConstant("GESTURE", 0),
    TextConstant("NONE", 1),
    TextConstant("TOUCH_POINT", 2),
};
const char* const kMultitouchInputModeTexts[3] = {"gesture", "none", "touchPoint"};

const NativeFieldRecord kKeyLocationFields[4] = {
    UIntConstant("LEFT", 0),
    UIntConstant("NUM_PAD", 1),
    UIntConstant("RIGHT", 2),
    UIntConstant("STANDARD", 3),
};
const UInt32 kKeyLocationNumbers[4] = {1, 3, 2, 0};

// ContextMenu

const NotImplementedMember kContextMenuMember = {"instance::", "ContextMenu", ""};

void CustomItemsGet(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result,
                    UInt32 argc, Value* argv) {
  RunNotImplemented(kContextMenuMember, record, vm, result, argc, argv);
  if (vm->IsExceptionPending()) return;
  ThunkResultHolder<ScriptObject> holder(vm, result);
  ScriptObject* items = vm->MakeArray();
  if (!items) return vm->ThrowOutOfMemory();
  holder.Adopt(items);
  (void)thisValue;
}

// The setters coerce their argument to the property's class first.
template <const NativeTypeRecord* Type>
void CoercingSetter(const NativeMethodRecord* record, VirtualMachine* vm, Value*, Value* result, UInt32 argc,
                    Value* argv) {
  CountedValue coerced;
  ReadCoercedArg(vm, argc, argv, 0, Type, &coerced);
  if (!vm->IsExceptionPending()) RunNotImplemented(kContextMenuMember, record, vm, result, argc, argv);
}

}  // namespace

extern const NativeTypeRecord kContextMenuBuiltInItemsType;

namespace {

const NativeMethodRecord kContextMenuMethods[5] = {
    {NotImplementedMemberThunk<kContextMenuMember>, &kContextMenuBuiltInItemsType, "builtInItems", nullptr, kGetter},
    {CoercingSetter<&kContextMenuBuiltInItemsType>, nullptr, "builtInItems", nullptr, kSetter},
    {CustomItemsGet, &kArrayType, "customItems", nullptr, kGetter},
    {CoercingSetter<&kArrayType>, nullptr, "customItems", nullptr, kSetter},
    {NotImplementedMemberThunk<kContextMenuMember>, nullptr, "hideBuiltInItems", nullptr, kMethod},
};

StaticTraits* BuildContextMenuClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<EventDispatcher>>(vm, &kContextMenuClassRecord,
                                                                       kTypeCode_None);
}

const NativeMethodRecord kContextMenuItemMethods[7] = {
    {NotImplementedThunk, &kStringType, "caption", nullptr, kGetter},
    {NotImplementedThunk, nullptr, "caption", nullptr, kSetter},
    {NotImplementedThunk, &kBooleanType, "separatorBefore", nullptr, kGetter},
    {NotImplementedThunk, nullptr, "separatorBefore", nullptr, kSetter},
    {NotImplementedThunk, &kBooleanType, "visible", nullptr, kGetter},
    {NotImplementedThunk, nullptr, "visible", nullptr, kSetter},
    {NotImplementedThunk, nullptr, "clone", nullptr, kMethod},
};

StaticTraits* BuildContextMenuItemClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<EventDispatcher>>(vm, &kContextMenuItemClassRecord,
                                                                       kTypeCode_None);
}

#define VYX_FLAG_FIELD(type, name, member) \
  {name, nullptr, PackField(VYX_FIELD_OFFSET(type, member), kPublic, kField_Boolean, false)}
const NativeFieldRecord kBuiltInItemsFields[8] = {
    VYX_FLAG_FIELD(ContextMenuBuiltInItemsObject, "forwardAndBack", mForwardAndBack),
    VYX_FLAG_FIELD(ContextMenuBuiltInItemsObject, "loop", mLoop),
    VYX_FLAG_FIELD(ContextMenuBuiltInItemsObject, "play", mPlay),
    VYX_FLAG_FIELD(ContextMenuBuiltInItemsObject, "print", mPrint),
    VYX_FLAG_FIELD(ContextMenuBuiltInItemsObject, "quality", mQuality),
    VYX_FLAG_FIELD(ContextMenuBuiltInItemsObject, "rewind", mRewind),
    VYX_FLAG_FIELD(ContextMenuBuiltInItemsObject, "save", mSave),
    VYX_FLAG_FIELD(ContextMenuBuiltInItemsObject, "zoom", mZoom),
};
const NativeFieldRecord kClipboardItemsFields[5] = {
    VYX_FLAG_FIELD(ContextMenuClipboardItemsObject, "clear", mClear),
    VYX_FLAG_FIELD(ContextMenuClipboardItemsObject, "copy", mCopy),
    VYX_FLAG_FIELD(ContextMenuClipboardItemsObject, "cut", mCut),
    VYX_FLAG_FIELD(ContextMenuClipboardItemsObject, "paste", mPaste),
    VYX_FLAG_FIELD(ContextMenuClipboardItemsObject, "selectAll", mSelectAll),
};
#undef VYX_FLAG_FIELD

StaticTraits* BuildBuiltInItemsClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<ContextMenuBuiltInItemsObject>>(
      vm, &kContextMenuBuiltInItemsClassRecord, kTypeCode_None);
}

StaticTraits* BuildClipboardItemsClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<ContextMenuClipboardItemsObject>>(
      vm, &kContextMenuClipboardItemsClassRecord, kTypeCode_None);
}

const NativeTypeRecord kMouseType = {kFinal, "Mouse", kPackage, &kObjectType, kNoInterfaces};
const NativeTypeRecord kMouseCursorType = {kFinal, "MouseCursor", kPackage, &kObjectType, kNoInterfaces};
const NativeTypeRecord kMultitouchType = {kFinal, "Multitouch", kPackage, &kObjectType, kNoInterfaces};
const NativeTypeRecord kMultitouchInputModeType = {kFinal, "MultitouchInputMode", kPackage, &kObjectType,
                                                   kNoInterfaces};
const NativeTypeRecord kKeyboardType = {kFinal, "Keyboard", kPackage, &kObjectType, kNoInterfaces};
const NativeTypeRecord kKeyLocationType = {kFinal, "KeyLocation", kPackage, &kObjectType, kNoInterfaces};
const NativeTypeRecord kContextMenuType = {kFinal, "ContextMenu", kPackage, &kEventDispatcherType, kNoInterfaces};
const NativeTypeRecord kContextMenuItemType = {kFinal, "ContextMenuItem", kPackage, &kEventDispatcherType,
                                               kNoInterfaces};
const NativeTypeRecord kContextMenuClipboardItemsType = {kFinal, "ContextMenuClipboardItems", kPackage,
                                                         &kObjectType, kNoInterfaces};

}  // namespace

const NativeTypeRecord kContextMenuBuiltInItemsType = {kFinal, "ContextMenuBuiltInItems", kPackage, &kObjectType,
                                                       kNoInterfaces};

const NativeClassRecord kMouseClassRecord = {
    &kMouseType, BuildMouseClass, 4, 0, 0, 0, kMouseStaticMethods, nullptr, nullptr, nullptr};
const NativeClassRecord kMouseCursorClassRecord =
    Enumeration(&kMouseCursorType, BuildEnumeration<&kMouseCursorClassRecord, kMouseCursorTexts, nullptr>,
                kMouseCursorFields);
const NativeClassRecord kMultitouchClassRecord = {
    &kMultitouchType, BuildMultitouchClass, 6, 0, 0, 0, kMultitouchStaticMethods, nullptr, nullptr, nullptr};
const NativeClassRecord kMultitouchInputModeClassRecord = Enumeration(
    &kMultitouchInputModeType,
    BuildEnumeration<&kMultitouchInputModeClassRecord, kMultitouchInputModeTexts, nullptr>,
    kMultitouchInputModeFields);
const NativeClassRecord kKeyboardClassRecord = {&kKeyboardType,
                                                BuildKeyboardClass,
                                                3,
                                                UInt8(kKeyboardConstantCount),
                                                0,
                                                0,
                                                kKeyboardStaticMethods,
                                                kKeyboardFields,
                                                nullptr,
                                                nullptr};
const NativeClassRecord kKeyLocationClassRecord =
    Enumeration(&kKeyLocationType, BuildEnumeration<&kKeyLocationClassRecord, nullptr, kKeyLocationNumbers>,
                kKeyLocationFields);
const NativeClassRecord kContextMenuClassRecord = {
    &kContextMenuType, BuildContextMenuClass, 0, 0, 5, 0, nullptr, nullptr, kContextMenuMethods, nullptr};
const NativeClassRecord kContextMenuItemClassRecord = {
    &kContextMenuItemType, BuildContextMenuItemClass, 0, 0, 7, 0, nullptr, nullptr, kContextMenuItemMethods,
    nullptr};
const NativeClassRecord kContextMenuBuiltInItemsClassRecord = {
    &kContextMenuBuiltInItemsType, BuildBuiltInItemsClass, 0, 0, 0, 8, nullptr, nullptr, nullptr,
    kBuiltInItemsFields};
const NativeClassRecord kContextMenuClipboardItemsClassRecord = {
    &kContextMenuClipboardItemsType, BuildClipboardItemsClass, 0, 0, 0, 5, nullptr, nullptr, nullptr,
    kClipboardItemsFields};

}  // namespace AS3
}  // namespace Ambrel
