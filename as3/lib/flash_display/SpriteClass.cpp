// Sprite - flash.display.Sprite: creation of script-made sprites, the
// Graphics, button flags, hit area, dragging and records.
#include "as3/lib/flash_display/SpriteClass.h"

#include "as3/lib/flash_display/DisplayBindingAccess.h"
#include "as3/lib/flash_display/Graphics.h"
#include "as3/lib/flash_display/MovieClip.h"
#include "as3/lib/flash_geom/RectangleClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/root/MovieVirtualMachine.h"
#include "as3/root/ScriptRoot.h"
#include "as3/root/bindings/DisplayObjectBinding.h"
#include "as3/root/bindings/InteractiveBindings.h"
#include "as3/root/bindings/ScriptDisplayObjects.h"
#include "movie/display/MovieImpl.h"
#include "movie/display/Sprite.h"
#include "movie/load/MovieDef.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt32 kEmptySpriteCharacter = 0x10001;

ScriptRoot* MovieRootOf(VirtualMachine* vm) {
  Vyx::ScriptRootBase* base = vm->GetMovieScriptRoot();
  return base ? GetAS3ScriptRoot(base->GetMovie()) : nullptr;
}

// Null for a null object, for one without a script binding and for one whose binding is not a
// sprite's, so callers test once.
SpriteBinding* SpriteBindingOf(Vyx::DisplayObjectBase* object) {
  DisplayObjectBinding* binding = object ? GetScriptBinding(object) : nullptr;
  return binding ? binding->AsSprite() : nullptr;
}

}  // namespace

// Sprite - instance

Sprite::~Sprite() { mGraphics = GcRef<ScriptObject>(); }

void Sprite::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  DisplayObjectContainer::ForEachChild(collector, visitor);
  mGraphics.ForEachChild(collector, visitor);
}

// A new script sprite normally has no parent, so nothing above it would advance it; the advance
// list takes that over. An object that already has a parent is left out.
void Sprite::OnCreated(bool forDisplayObject) {
  if (forDisplayObject) return;
  Vyx::DisplayObjectBase* object = GetDisplayObject();
  if (!object || object->GetParent()) return;
  if (SpriteBinding* binding = SpriteBindingOf(object)) binding->EnsureInAdvanceList();
}

// The object is peeked at, not requested, so this step creates nothing: it completes the placement
// of a sprite that is already bound. The container's part runs first.
void Sprite::InitInstance(UInt32 argc, Value* argv) {
  DisplayObjectContainer::InitInstance(argc, argv);
  Vyx::DisplayObjectBase* object = PeekDisplayObject();
  if (SpriteBinding* binding = object ? SpriteBindingOf(object) : nullptr) binding->CompletePlacement();
}

// Creates the display object on first use, from the library symbol of the instance's class or else
// from the empty sprite. It returns null, with nothing adopted, if the movie definition or the
// character is missing or the creation fails.
Vyx::DisplayObjectBase* Sprite::GetDisplayObject() {
  if (Vyx::DisplayObjectBase* held = PeekDisplayObject()) return held;
  VirtualMachine* vm = GetVM();
  ScriptRoot* root = MovieRootOf(vm);
  Vyx::MovieImpl* movie = root ? root->GetMovie() : nullptr;
  Vyx::MovieDef* def = movie ? movie->GetMovieDef() : nullptr;
  if (!def) return nullptr;
  Vyx::CharacterLookup lookup;
  // The outcome is remembered because only a sprite made from a library symbol gets its first
  // frame placed below; the empty sprite skips that step.
  const bool symbol = FindClassSymbol(def, GetTraits(), Vyx::kCharacterType_Sprite, &lookup);
  if (!symbol && !def->LookupCharacter(kEmptySpriteCharacter, &lookup)) return nullptr;
  Vyx::DisplayObjectBase* made = CreateCharacterObject(root, movie, lookup, nullptr, 0, kCreate_ScriptSprite);
  if (!made) return nullptr;
  Vyx::DisplayObjectBase* adopted = AdoptMadeDisplayObject(this, made);
  // The symbol's first frame is there before the constructor's super()
  // constructs its children.
  if (SpriteBinding* binding = symbol ? SpriteBindingOf(adopted) : nullptr) binding->PlaceFirstFrame();
  return adopted;
}

// The cast away from const is needed because GetDisplayObject may create the object on this call;
// a query on a fresh instance can therefore have that side effect.
Vyx::Sprite* Sprite::GetSprite() const {
  Vyx::DisplayObjectBase* object = const_cast<Sprite*>(this)->GetDisplayObject();
  return object && object->IsSprite() ? object->AsSprite() : nullptr;
}

Sprite* Sprite::FromValue(const Value& v) { return NativeInstanceOf<Sprite>(v, &kSpriteClassRecord); }

namespace {

Sprite* ThisSprite(VirtualMachine* vm, const Value* thisValue) {
  return NativeThis<Sprite>(vm, *thisValue, &kSpriteClassRecord);
}

Vyx::Sprite* SpriteOf(VirtualMachine* vm, const Value* thisValue) {
  Sprite* self = ThisSprite(vm, thisValue);
  return self ? self->GetSprite() : nullptr;
}

// Sprite - members

void GraphicsGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  Sprite* self = ThisSprite(vm, thisValue);
  if (!self) return;
  // Without the class the result stays null and the next read tries
  // again.
  Vyx::DisplayObjectBase* object = self->GetDisplayObject();
  result->AssignObject(EnsureGraphics(vm, &self->mGraphics, object));
}

// Button mode is kept by the sprite's script binding, not by the script object, so without a
// binding it reads false and the setter does nothing.
void ButtonModeGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                   Value*) {
  Sprite* self = ThisSprite(vm, thisValue);
  if (!self) return;
  SpriteBinding* binding = SpriteBindingOf(self->GetDisplayObject());
  result->SetBool(binding && binding->GetButtonMode());
}

void ButtonModeSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                   Value* argv) {
  Sprite* self = ThisSprite(vm, thisValue);
  bool on = false;
  ReadBooleanArg(argc, argv, 0, &on);
  if (!self) return;
  if (SpriteBinding* binding = SpriteBindingOf(self->GetDisplayObject())) binding->SetButtonMode(on);
}

void UseHandCursorGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                      Value*) {
  Sprite* self = ThisSprite(vm, thisValue);
  if (!self) return;
  Vyx::Sprite* sprite = self->GetSprite();
  result->SetBool(sprite && ReadHandCursor(sprite));
}

void UseHandCursorSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                      Value* argv) {
  bool on = false;
  ReadBooleanArg(argc, argv, 0, &on);
  Vyx::Sprite* sprite = SpriteOf(vm, thisValue);
  if (!sprite) return;
  WriteHandCursor(sprite, on);
}

// The hit area is stored as a movie sprite, so its script object may have to be made now. An
// object whose type code lies outside the range from Sprite to MovieClip is not handed out, since
// the member is declared to return a Sprite.
void HitAreaGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  Vyx::Sprite* sprite = SpriteOf(vm, thisValue);
  if (vm->IsExceptionPending()) return;
  Vyx::Sprite* hitArea = sprite ? sprite->GetHitArea() : nullptr;
  DisplayObject* object = hitArea ? EnsureScriptObjectOf(hitArea) : nullptr;
  const bool isSprite = object && HasDisplayTypeCode(object, kTypeCode_Sprite, kTypeCode_MovieClip);
  result->AssignObject(isSprite ? object : nullptr);
}

// Coercion to Sprite comes before any change, so a failing argument leaves the old hit area in
// place. A null argument passes and is handed to SetHitArea as null.
void HitAreaSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                Value* argv) {
  Sprite* self = ThisSprite(vm, thisValue);
  if (!self) return;
  CountedValue coerced;
  ReadCoercedArg(vm, argc, argv, 0, &kSpriteType, &coerced);
  if (vm->IsExceptionPending()) return;
  Vyx::Sprite* sprite = self->GetSprite();
  if (!sprite) return;
  Sprite* area = Sprite::FromValue(coerced);
  sprite->SetHitArea(area ? area->GetSprite() : nullptr);
}

// Keeps the top-most collected object (the first) that lies outside the
// dragged sprite.
class DropTargetCollector : public DisplayObjectCollector {
 public:
  explicit DropTargetCollector(Vyx::DisplayObjectBase* dragged) : mpDragged(dragged) {}
  bool Add(Vyx::DisplayObjectBase* object) override {
    // Adopt takes over the reference that comes with object. It is released at the end of the call
    // unless mTop copied it, so this line has to run for rejected objects as well.
    Ptr<Vyx::DisplayObjectBase> held = Ptr<Vyx::DisplayObjectBase>::Adopt(object);
    // Objects arrive top-most first, so the first match wins and later ones are ignored. The
    // dragged sprite and its descendants are excluded: they move with the pointer and would
    // otherwise hide what lies under them.
    if (!mTop && object != mpDragged && !Vyx::DisplayObjectBase::IsAncestorOf(mpDragged, object)) mTop = held;
    return true;
  }
  Vyx::DisplayObjectBase* GetTop() const { return mTop.Get(); }

 private:
  Vyx::DisplayObjectBase* mpDragged;
  Ptr<Vyx::DisplayObjectBase> mTop;
};

// The top-most display object under the primary pointer outside this
// sprite, interactive or not.
void DropTargetGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                   Value*) {
  Vyx::Sprite* sprite = SpriteOf(vm, thisValue);
  if (vm->IsExceptionPending()) return;
  Vyx::MovieImpl* movie = sprite ? sprite->GetMovieImpl() : nullptr;
  // Index 0 is the primary pointer. The level is looked up only if state was found, so a stage
  // that is not null implies a valid state, which the transform below dereferences without a test.
  Vyx::MouseState* state = movie ? movie->GetMouseStateRecord(0) : nullptr;
  Vyx::InteractiveObject* level = state ? movie->GetLevelObject(0) : nullptr;
  Vyx::DisplayObjContainer* stage = level ? level->AsContainer() : nullptr;
  DropTargetCollector collector(sprite);
  // The pointer position is in world coordinates and is brought into the stage's own space by the
  // inverse of its world matrix before the search.
  if (stage)
    BindingObjectsUnderPoint(
        stage, Vyx::DisplayObjectBase::InverseTransform(stage->GetWorldMatrix(), state->GetPosition()), &collector);
  Vyx::DisplayObjectBase* top = collector.GetTop();
  result->AssignObject(top ? EnsureScriptObjectOf(top) : nullptr);
}

const NotImplementedMember kSoundTransformGet = {"", "Sprite", ""};
const NotImplementedMember kSoundTransformSet = {"", "Sprite", "x"};

// Sprite - dragging

void BeginDrag(Vyx::Sprite* sprite, UInt32 pointer, bool lockCenter, const RectangleObject* bounds) {
  Vyx::MovieImpl* movie = sprite->GetMovieImpl();
  // A pointer drags one object at a time: while it is busy, a second start is ignored and the
  // running drag keeps its settings.
  if (!movie || movie->IsDragging(pointer)) return;
  Vyx::MovieImpl::DragState state;
  state.pObject = sprite;
  if (bounds) {
    state.Constrain = true;
    // Script rectangles are in pixels and the movie works in twips, 20 to a pixel. With x 10, y 5,
    // width 100 and height 50 the edges are left 200, top 100, right 2200 and bottom 1100.
    state.Bounds = Render::RectF(float(bounds->X * 20), float(bounds->Y * 20), float((bounds->X + bounds->Width) * 20),
                                 float((bounds->Y + bounds->Height) * 20));
  }
  state.Init(movie, lockCenter, pointer);
  movie->SetDragState(pointer, state);
  // The advance status is updated after the drag state is stored, here and in both stop calls, so
  // that it can reflect the new state.
  sprite->UpdateAdvanceStatus();
}

// lockCenter at index, bounds after it.
bool ReadDragArgs(VirtualMachine* vm, UInt32 argc, Value* argv, UInt32 index, bool* lockCenter,
                  CountedValue* bounds) {
  ReadBooleanArg(argc, argv, index, lockCenter);
  ReadCoercedArg(vm, argc, argv, index + 1, &kRectangleType, bounds);
  return !vm->IsExceptionPending();
}

void StartDrag(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
               Value* argv) {
  Sprite* self = ThisSprite(vm, thisValue);
  // startDrag can be called with no arguments, so the locals start as an unlocked drag without
  // bounds.
  bool lockCenter = false;
  CountedValue bounds;
  bounds.SetNull();
  if (!self || !ReadDragArgs(vm, argc, argv, 0, &lockCenter, &bounds)) return;
  if (Vyx::Sprite* sprite = self->GetSprite()) BeginDrag(sprite, 0, lockCenter, RectangleObject::FromValue(bounds));
}

void StopDrag(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value*) {
  Vyx::Sprite* sprite = SpriteOf(vm, thisValue);
  Vyx::MovieImpl* movie = sprite ? sprite->GetMovieImpl() : nullptr;
  if (!movie) return;
  movie->ClearDragState(0);
  sprite->UpdateAdvanceStatus();
}

// The touch id from the script is mapped to a pointer index. If touch id 7 is held at index 2, the
// drag starts on pointer 2. Index 0 is the one startDrag uses, and an index outside 1 to 5 starts
// nothing.
void StartTouchDrag(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                    Value* argv) {
  Sprite* self = ThisSprite(vm, thisValue);
  SInt32 touchId = 0;
  bool lockCenter = false;
  CountedValue bounds;
  bounds.SetNull();
  if (!self || !ReadIntArg(argc, argv, 0, &touchId) || !ReadDragArgs(vm, argc, argv, 1, &lockCenter, &bounds))
    return;
  Vyx::Sprite* sprite = self->GetSprite();
  Vyx::MovieImpl* movie = sprite ? sprite->GetMovieImpl() : nullptr;
  // -1 stands for no movie and fails the range check, which also guarantees that sprite is not
  // null in the call to BeginDrag.
  const SInt32 pointer = movie ? movie->FindMouseIndexByTouchId(touchId) : -1;
  if (pointer >= 1 && pointer <= 5) BeginDrag(sprite, UInt32(pointer), lockCenter, RectangleObject::FromValue(bounds));
}

void StopTouchDrag(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                   Value* argv) {
  Sprite* self = ThisSprite(vm, thisValue);
  SInt32 touchId = 0;
  if (!self || !ReadIntArg(argc, argv, 0, &touchId)) return;
  Vyx::Sprite* sprite = self->GetSprite();
  Vyx::MovieImpl* movie = sprite ? sprite->GetMovieImpl() : nullptr;
  const SInt32 pointer = movie ? movie->FindMouseIndexByTouchId(touchId) : -1;
  // The range check comes first: with no movie, pointer is -1, so IsDragging is never called on
  // null. A touch that is not dragging leaves everything as it was.
  if (pointer < 1 || pointer > 5 || !movie->IsDragging(UInt32(pointer))) return;
  movie->ClearDragState(UInt32(pointer));
  sprite->UpdateAdvanceStatus();
}

constexpr UInt32 kPublic = 0;
constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) {
  return PackMethod(kPublic, kMember_Method, minArgs, maxArgs);
}
constexpr UInt32 kGetter = PackMethod(kPublic, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(kPublic, kMember_Setter, 1, 1);

// startTouchDrag is startDrag with the touch id in front, hence 1 to 3 arguments against 0 to 2;
// ReadDragArgs gets the matching start index. The length 14 recurs in kSpriteClassRecord.
const NativeMethodRecord kSpriteMethods[14] = {
    {GraphicsGet, &kGraphicsType, "graphics", nullptr, kGetter},
    {ButtonModeGet, &kBooleanType, "buttonMode", nullptr, kGetter},
    {ButtonModeSet, nullptr, "buttonMode", nullptr, kSetter},
    {UseHandCursorGet, &kBooleanType, "useHandCursor", nullptr, kGetter},
    {UseHandCursorSet, nullptr, "useHandCursor", nullptr, kSetter},
    {HitAreaGet, &kSpriteType, "hitArea", nullptr, kGetter},
    {HitAreaSet, nullptr, "hitArea", nullptr, kSetter},
    {DropTargetGet, &kDisplayObjectType, "dropTarget", nullptr, kGetter},
    {NotImplementedMemberThunk<kSoundTransformGet>, &kSoundTransformType, "soundTransform", nullptr, kGetter},
    {NotImplementedMemberThunk<kSoundTransformSet>, nullptr, "soundTransform", nullptr, kSetter},
    {StartDrag, nullptr, "startDrag", nullptr, Method(0, 2)},
    {StopDrag, nullptr, "stopDrag", nullptr, Method(0, 0)},
    {StartTouchDrag, nullptr, "startTouchDrag", nullptr, Method(1, 3)},
    {StopTouchDrag, nullptr, "stopTouchDrag", nullptr, Method(1, 1)},
};

StaticTraits* BuildSpriteClass(VirtualMachine* vm) {
  return BuildDisplayClass<Sprite>(vm, &kSpriteClassRecord, kTypeCode_Sprite);
}

const char kDisplay[] = "flash.display";

}  // namespace

const NativeTypeRecord kSoundTransformType = {NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Final,
                                              "SoundTransform", "flash.media", &kObjectType, kNoInterfaces};

const NativeTypeRecord kSpriteType = {NativeTypeRecord::kFlag_Always, "Sprite", kDisplay,
                                      &kDisplayObjectContainerType, kNoInterfaces};

const NativeClassRecord kSpriteClassRecord = {&kSpriteType, BuildSpriteClass, 0, 0, 14, 0,
                                              nullptr,      nullptr,          kSpriteMethods, nullptr};

}  // namespace AS3
}  // namespace Ambrel
