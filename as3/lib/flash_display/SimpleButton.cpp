// SimpleButton - flash.display.SimpleButton: creation of script-made
// buttons, the four states and the enabled, track-as-menu and hand-cursor
// flags.
#include "as3/lib/flash_display/SimpleButton.h"

#include "as3/lib/LibraryBinding.h"
#include "as3/lib/flash_display/DisplayBindingAccess.h"
#include "as3/lib/flash_display/SpriteClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/root/ScriptRoot.h"
#include "as3/root/bindings/DisplayObjectBinding.h"
#include "as3/root/bindings/ScriptDisplayObjects.h"
#include "movie/display/Button.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/MovieData.h"
#include "movie/load/MovieDef.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt32 kObjectType_Button = 6;
// The interactive flag that an enabled button keeps set.
constexpr UInt32 kEnabledFlag = Vyx::kIOFlag_Initial;

// The type test is what makes the static_cast valid: null and objects of another type both give
// null, so callers need a single check.
ButtonObject* ButtonOf(Vyx::DisplayObjectBase* object) {
  return object && object->GetObjectType() == kObjectType_Button ? static_cast<ButtonObject*>(object) : nullptr;
}

// The object leaves the display list it is on (not when it is already
// in one of the button's states) and becomes the state's object alone.
void SetState(ButtonObject* button, UInt32 state, Vyx::DisplayObjectBase* object) {
  Vyx::DisplayObjectBase* parent = object ? object->GetParent() : nullptr;
  if (parent && parent != button) {
    const Ptr<Vyx::DisplayObjectBase> hold(object);
    if (DisplayObjectBinding* binding = GetScriptBinding(parent)) binding->RemoveChild(object);
  }
  button->GetScriptButtonBinding()->SetStateObject(state, object);
}

}  // namespace

// SimpleButton - instance

void SimpleButton::OnCreated(bool forDisplayObject) {
  // InitInstance puts the constructor's state objects into this button, so it is made first; the
  // GetDisplayObject call there then normally returns the held one.
  if (!forDisplayObject) GetDisplayObject();
}

// Constructor arguments map by position to state indexes 0 to kStateCount - 1, and surplus
// arguments are ignored. For new SimpleButton(a, null, c), a goes to state 0, state 1 is left as
// it was and c goes to state 2.
void SimpleButton::InitInstance(UInt32 argc, Value* argv) {
  InteractiveObject::InitInstance(argc, argv);
  ButtonObject* button = ButtonOf(GetDisplayObject());
  if (!button) return;
  for (UInt32 s = 0; s < argc && s < Vyx::Button::kStateCount; ++s) {
    DisplayObject* state = DisplayObject::FromValue(argv[s]);
    Vyx::DisplayObjectBase* object = state ? state->GetDisplayObject() : nullptr;
    // An argument without a display object is skipped here; the state setters, by contrast, pass
    // it on as null.
    if (object) SetState(button, s, object);
  }
}

// Makes the button once and returns the held one after that. A missing link between the virtual
// machine and the movie definition gives null, with no exception raised here.
Vyx::DisplayObjectBase* SimpleButton::GetDisplayObject() {
  if (Vyx::DisplayObjectBase* held = PeekDisplayObject()) return held;
  Vyx::ScriptRootBase* base = GetVM()->GetMovieScriptRoot();
  ScriptRoot* root = base ? GetAS3ScriptRoot(base->GetMovie()) : nullptr;
  Vyx::MovieImpl* movie = root ? root->GetMovie() : nullptr;
  Vyx::MovieDef* def = movie ? movie->GetMovieDef() : nullptr;
  if (!def) return nullptr;
  Vyx::CharacterLookup lookup;
  // The symbol exported for the instance's class wins; the built-in empty button is looked up only
  // when there is none. Both searches fill the same lookup, so the creation below does not depend
  // on which one matched.
  if (!FindClassSymbol(def, GetTraits(), Vyx::kCharacterType_Button, &lookup) &&
      !def->LookupCharacter(Vyx::kCharacterId_EmptyButton, &lookup))
    return nullptr;
  ButtonObject* made = ButtonOf(CreateCharacterObject(root, movie, lookup, nullptr, 0, Vyx::kCharacterType_Button));
  if (!made) return nullptr;
  Vyx::DisplayObjectBase* held = AdoptMadeDisplayObject(this, made);
  // Runs after adoption: the state objects are refreshed only once the button belongs to this
  // script object.
  made->GetScriptButtonBinding()->RefreshStateObjects();
  return held;
}

namespace {

// SimpleButton - members

SimpleButton* ThisButton(VirtualMachine* vm, const Value* thisValue) {
  return NativeThis<SimpleButton>(vm, *thisValue, &kSimpleButtonClassRecord);
}

// The button of the receiver; null (nothing pending) when it has none.
ButtonObject* ButtonOfThis(VirtualMachine* vm, const Value* thisValue) {
  // Null has two causes that callers must keep apart: a wrong receiver, which leaves an exception
  // pending, and a receiver without a button, which does not.
  SimpleButton* self = ThisButton(vm, thisValue);
  return self ? ButtonOf(self->GetDisplayObject()) : nullptr;
}

// The script object already made for the first object of the state.
template <UInt32 State>
void StateGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  ButtonObject* button = ButtonOfThis(vm, thisValue);
  if (vm->IsExceptionPending()) return;
  result->SetNull();
  if (!button) return;
  // A state record can list several children; those after index 0 cannot be reached through this
  // getter. An entry may also have no object, which reads as null like an empty list.
  const ArrayLH<Vyx::ButtonStateChild>& children = button->GetStateRecord(State).Children;
  if (children.GetSize() == 0 || !children[0].pObject) return;
  result->AssignObject(ScriptObjectOf(children[0].pObject));
}

// A receiver or argument error leaves the state as it was. An accepted null is no error: it goes
// through SetState and reaches SetStateObject as a null object.
template <UInt32 State>
void StateSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  SimpleButton* self = ThisButton(vm, thisValue);
  if (!self) return;
  DisplayObject* state = nullptr;
  if (!ReadDisplayObjectArg(vm, argc, argv, 0, &kDisplayObjectType, &state)) return;
  ButtonObject* button = ButtonOf(self->GetDisplayObject());
  if (!button) return;
  SetState(button, State, state ? state->GetDisplayObject() : nullptr);
}

// The flag is a template argument, so enabled and trackAsMenu share one getter and one setter, and
// each instantiation works on its own flag.
template <UInt32 Flag>
void FlagGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  ButtonObject* button = ButtonOfThis(vm, thisValue);
  if (vm->IsExceptionPending()) return;
  result->SetBool(button && button->HasIFlags(Flag));
}

// Without a button the write is dropped silently, and the getter goes on answering false.
template <UInt32 Flag>
void FlagSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  bool on = false;
  ReadBooleanArg(argc, argv, 0, &on);
  ButtonObject* button = ButtonOfThis(vm, thisValue);
  if (!button) return;
  if (on)
    button->SetIFlags(Flag);
  else
    button->ClearIFlags(Flag);
}

// The cursor setting goes through ReadHandCursor and WriteHandCursor, the same pair that Sprite
// uses, rather than through FlagGet and FlagSet.
void UseHandCursorGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                      Value*) {
  ButtonObject* button = ButtonOfThis(vm, thisValue);
  if (vm->IsExceptionPending()) return;
  result->SetBool(button && ReadHandCursor(button));
}

void UseHandCursorSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                      Value* argv) {
  bool on = false;
  ReadBooleanArg(argc, argv, 0, &on);
  ButtonObject* button = ButtonOfThis(vm, thisValue);
  if (!button) return;
  WriteHandCursor(button, on);
}

const NotImplementedMember kSoundTransformGet = {"", "SimpleButton", ""};
const NotImplementedMember kSoundTransformSet = {"", "SimpleButton", "x"};

constexpr UInt32 kGetter = PackMethod(0, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(0, kMember_Setter, 1, 1);

// Each property takes two rows of the same name, one per accessor. The state or flag is fixed at
// compile time by the template argument, so another pair of that kind needs no new function. The
// length 16 is repeated in the class record below.
const NativeMethodRecord kSimpleButtonMethods[16] = {
    {StateGet<Vyx::Button::kState_Up>, &kDisplayObjectType, "upState", nullptr, kGetter},
    {StateSet<Vyx::Button::kState_Up>, nullptr, "upState", nullptr, kSetter},
    {StateGet<Vyx::Button::kState_Over>, &kDisplayObjectType, "overState", nullptr, kGetter},
    {StateSet<Vyx::Button::kState_Over>, nullptr, "overState", nullptr, kSetter},
    {StateGet<Vyx::Button::kState_Down>, &kDisplayObjectType, "downState", nullptr, kGetter},
    {StateSet<Vyx::Button::kState_Down>, nullptr, "downState", nullptr, kSetter},
    {StateGet<Vyx::Button::kState_HitTest>, &kDisplayObjectType, "hitTestState", nullptr, kGetter},
    {StateSet<Vyx::Button::kState_HitTest>, nullptr, "hitTestState", nullptr, kSetter},
    {FlagGet<kEnabledFlag>, &kBooleanType, "enabled", nullptr, kGetter},
    {FlagSet<kEnabledFlag>, nullptr, "enabled", nullptr, kSetter},
    {FlagGet<Vyx::kIOFlag_TrackAsMenu>, &kBooleanType, "trackAsMenu", nullptr, kGetter},
    {FlagSet<Vyx::kIOFlag_TrackAsMenu>, nullptr, "trackAsMenu", nullptr, kSetter},
    {UseHandCursorGet, &kBooleanType, "useHandCursor", nullptr, kGetter},
    {UseHandCursorSet, nullptr, "useHandCursor", nullptr, kSetter},
    {NotImplementedMemberThunk<kSoundTransformGet>, &kSoundTransformType, "soundTransform", nullptr, kGetter},
    {NotImplementedMemberThunk<kSoundTransformSet>, nullptr, "soundTransform", nullptr, kSetter},
};

StaticTraits* BuildSimpleButtonClass(VirtualMachine* vm) {
  return BuildDisplayClass<SimpleButton>(vm, &kSimpleButtonClassRecord, kTypeCode_SimpleButton);
}

}  // namespace

const NativeTypeRecord kSimpleButtonType = {NativeTypeRecord::kFlag_Always, "SimpleButton", "flash.display",
                                            &kInteractiveObjectType, kNoInterfaces};

const NativeClassRecord kSimpleButtonClassRecord = {&kSimpleButtonType, BuildSimpleButtonClass, 0, 0, 16, 0,
                                                    nullptr,            nullptr,                kSimpleButtonMethods,
                                                    nullptr};

}  // namespace AS3
}  // namespace Ambrel
