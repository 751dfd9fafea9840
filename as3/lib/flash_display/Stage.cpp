// Stage - flash.display.Stage: viewport, size, orientation, the render
// request and the dispatcher members with the cursor-listener count.
#include "as3/lib/flash_display/Stage.h"

#include <cstring>

#include "as3/lib/flash_display/DisplayBindingAccess.h"
#include "as3/lib/flash_events/Event.h"
#include "as3/lib/flash_geom/GeomSupport.h"
#include "as3/lib/flash_text/TextClasses.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/root/ScriptRoot.h"
#include "as3/root/bindings/ScriptDisplayObjects.h"
#include "movie/display/InteractiveObject.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/MovieDef.h"

namespace Ambrel {
namespace AS3 {

// Stage - names

namespace {

// Compares exactly size bytes and folds only the letters A to Z, so other bytes have to match as
// they are. The length test first keeps the loop inside both strings.
bool EqualsNoCase(const char* text, UPInt size, const char* name) {
  if (std::strlen(name) != size) return false;
  for (UPInt i = 0; i < size; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    char n = name[i];
    if (n >= 'A' && n <= 'Z') n = char(n - 'A' + 'a');
    if (c != n) return false;
  }
  return true;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

}  // namespace

// There is no error code: everything but the three listed names, "showAll" and misspelled text
// included, becomes 1. "EXACTFIT" gives 2, and StageScaleModeNameOf turns that back into
// "exactFit".
UInt32 StageScaleModeCodeOf(const char* text, UPInt size) {
  if (EqualsNoCase(text, size, "noScale")) return 0;
  if (EqualsNoCase(text, size, "exactFit")) return 2;
  if (EqualsNoCase(text, size, "noBorder")) return 3;
  return 1;
}

// Has to stay the inverse of StageScaleModeCodeOf; an unlisted code reads as "showAll", the same
// fallback as there.
const char* StageScaleModeNameOf(UInt32 code) {
  switch (code) {
    case 0: return "noScale";
    case 2: return "exactFit";
    case 3: return "noBorder";
    default: return "showAll";
  }
}

// Looks at no more than two letters, in either order and in upper or lower case. "tl" and "LT"
// both give 5, while "top" gives 1, since T and O form no corner and the first letter then
// decides. "TB" gives 1 for the same reason; "XL" and an empty string give 0.
UInt32 StageAlignCodeOf(const char* text, UPInt size) {
  if (size == 0) return 0;
  const char a = Upper(text[0]);
  if (size >= 2) {
    const char b = Upper(text[1]);
    const bool t = a == 'T' || b == 'T', l = a == 'L' || b == 'L';
    const bool bottom = a == 'B' || b == 'B', r = a == 'R' || b == 'R';
    if (a != b) {
      if (t && l) return 5;
      if (t && r) return 6;
      if (bottom && l) return 7;
      if (bottom && r) return 8;
    }
  }
  switch (a) {
    case 'T': return 1;
    case 'B': return 2;
    case 'L': return 3;
    case 'R': return 4;
    default: return 0;
  }
}

const char* StageAlignNameOf(UInt32 code) {
  // Indexed by the codes of StageAlignCodeOf, so both must change together. Corners have one fixed
  // spelling: a script that assigns "TL" stores 5 and reads back "LT".
  static const char* const kNames[9] = {"", "T", "B", "L", "R", "LT", "TR", "LB", "RB"};
  return code < 9 ? kNames[code] : "";
}

// Codes 0 to 3 name the four positions; a larger one reads "unknown" instead of indexing past the
// table.
const char* StageOrientationNameOf(UInt32 code) {
  static const char* const kNames[4] = {"default", "rotatedLeft", "rotatedRight", "upsideDown"};
  return code < 4 ? kNames[code] : "unknown";
}

Stage* Stage::FromValue(const Value& v) { return NativeInstanceOf<Stage>(v, &kStageClassRecord); }

// InteractiveObject (18), TextField (which carries 18) and the containers
// (24 to 28).
bool TakesStageFocus(const DisplayObject* script) {
  // The arguments are the ends of an inclusive range of type codes, so codes 19 to 23 are turned
  // down.
  return HasDisplayTypeCode(script, kTypeCode_InteractiveObject, kTypeCode_InteractiveObject) ||
         HasDisplayTypeCode(script, kTypeCode_DisplayObjectContainer, kTypeCode_Loader);
}

namespace {

Stage* ThisStage(VirtualMachine* vm, const Value* thisValue) {
  return NativeThis<Stage>(vm, *thisValue, &kStageClassRecord);
}

Vyx::MovieImpl* MovieOf(Stage* stage) {
  Vyx::DisplayObjectBase* object = stage ? stage->GetDisplayObject() : nullptr;
  return object ? object->GetMovieImpl() : nullptr;
}

// The stage display object of the movie root; null outside a movie.
StageObject* StageObjectOf(Stage* stage) {
  Vyx::MovieImpl* movie = MovieOf(stage);
  ScriptRoot* root = movie ? GetAS3ScriptRoot(movie) : nullptr;
  StageObject* object = root ? root->GetStage() : nullptr;
  // A script Stage counts only if it stands for the very stage its movie root holds; any other
  // yields null. The cast brings both pointers to the same base type before they are compared. The
  // stage argument is not null here, because object could not have been found without it.
  return object && static_cast<Vyx::DisplayObjectBase*>(object) == stage->GetDisplayObject() ? object : nullptr;
}

void StoreText(VirtualMachine* vm, Value* result, const char* text) { result->AssignString(vm->Intern(text)); }

void StoreObject(Value* result, ScriptObject* object) {
  if (object)
    result->AssignObject(object);
  else
    result->SetNull();
}

// Stage - focus

Vyx::InteractiveObject* StageInteractive(Stage* stage) {
  Vyx::DisplayObjectBase* d = stage->GetDisplayObject();
  return d && d->IsInteractive() ? d->AsInteractive() : nullptr;
}

// The keyboard focus of controller 0: the movie's query answers null for
// a focus entry whose object died.
void FocusGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  Stage* stage = ThisStage(vm, thisValue);
  if (!stage) return;
  Vyx::MovieImpl* movie = MovieOf(stage);
  Vyx::InteractiveObject* focused = movie ? movie->GetFocusedObject(0) : nullptr;
  // A focused object without a script object, or of a kind that takes no stage focus, reads as
  // null.
  DisplayObject* script = focused ? ScriptObjectOf(focused) : nullptr;
  StoreObject(result, TakesStageFocus(script) ? script : nullptr);
}

// Focus-change kind of a script assignment.
constexpr UInt32 kFocusChange_Script = 3;

void FocusSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  CountedValue coerced;
  // The argument is coerced before the receiver is looked at, and a failed coercion ends the call
  // with the focus unchanged.
  ReadCoercedArg(vm, argc, argv, 0, &kInteractiveObjectType, &coerced);
  if (vm->IsExceptionPending()) return;
  Stage* stage = ThisStage(vm, thisValue);
  if (!stage) return;
  InteractiveObject* target = InteractiveObject::FromValue(coerced);
  // A value of another class names no display object: nothing changes.
  if (!target && !coerced.IsUndefined() && !IsNullArgument(coerced)) return;
  Vyx::MovieImpl* movie = MovieOf(stage);
  if (!movie) return;
  // An undefined or null argument arrives here with no target, so object is null and the focus is
  // taken away.
  Vyx::InteractiveObject* object = target ? target->GetInteractive() : nullptr;
  // Assigning the object that already has the focus makes no call, so no focus change is started
  // for it.
  if (movie->GetFocusedObject(0) != object) movie->SetKeyboardFocusTo(object, 0, kFocusChange_Script);
}

// The stage display object's focus-rectangle setting; true when unset.
void StageFocusRectGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                       Value*) {
  Stage* stage = ThisStage(vm, thisValue);
  if (!stage) return;
  Vyx::InteractiveObject* io = StageInteractive(stage);
  // Three patterns count: no bits means never set and reads true, the full mask means switched on,
  // and kIOFlag_FocusRectSet alone, which the setter stores for false, reads false.
  const UInt32 bits = io ? io->GetIFlags() & Vyx::kIOFlag_FocusRectMask : 0;
  result->SetBool(bits == 0 || bits == Vyx::kIOFlag_FocusRectMask);
}

void StageFocusRectSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                       Value* argv) {
  bool on = false;
  ReadBooleanArg(argc, argv, 0, &on);
  Stage* stage = ThisStage(vm, thisValue);
  Vyx::InteractiveObject* io = stage ? StageInteractive(stage) : nullptr;
  if (!io) return;
  // The mask is cleared first; without that, writing false after true would leave the full mask in
  // place and still read true.
  io->ClearIFlags(Vyx::kIOFlag_FocusRectMask);
  io->SetIFlags(on ? UInt32(Vyx::kIOFlag_FocusRectMask) : UInt32(Vyx::kIOFlag_FocusRectSet));
}

// Stage - orientation flag

void AutoOrientsGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                    Value*) {
  Stage* stage = ThisStage(vm, thisValue);
  if (!stage) return;
  Vyx::MovieImpl* movie = MovieOf(stage);
  result->SetBool(movie && (movie->GetFlags() & Vyx::MovieImpl::kFlag_AutoOrients) != 0);
}

// Stage - viewport and size

void ScaleModeGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                  Value*) {
  Stage* stage = ThisStage(vm, thisValue);
  if (!stage) return;
  Vyx::MovieImpl* movie = MovieOf(stage);
  StoreText(vm, result, StageScaleModeNameOf(movie ? movie->GetScaleMode() : 1));
}

void ScaleModeSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                  Value* argv) {
  Stage* stage = ThisStage(vm, thisValue);
  ScriptString text = vm->GetEmptyString();
  // ReadStringArg can fail in the conversion, and then the movie keeps its scale mode. An unknown
  // name is not an error: it is stored as "showAll".
  if (!stage || !ReadStringArg(vm, argc, argv, 0, &text)) return;
  if (Vyx::MovieImpl* movie = MovieOf(stage)) movie->SetScaleMode(StageScaleModeCodeOf(text.ToCStr(), text.GetSize()));
}

void AlignGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  Stage* stage = ThisStage(vm, thisValue);
  if (!stage) return;
  Vyx::MovieImpl* movie = MovieOf(stage);
  StoreText(vm, result, StageAlignNameOf(movie ? movie->GetAlignment() : 0));
}

void AlignSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  Stage* stage = ThisStage(vm, thisValue);
  ScriptString text = vm->GetEmptyString();
  if (!stage || !ReadStringArg(vm, argc, argv, 0, &text)) return;
  if (Vyx::MovieImpl* movie = MovieOf(stage)) movie->SetAlignment(StageAlignCodeOf(text.ToCStr(), text.GetSize()));
}

template <bool Width>
void StageSizeGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                  Value*) {
  Stage* stage = ThisStage(vm, thisValue);
  if (!stage) return;
  Vyx::MovieImpl* movie = MovieOf(stage);
  if (!movie) {
    result->SetInt(0);
    return;
  }
  const Render::RectF r = movie->GetVisibleFrameRect();
  const float size = Width ? r.x2 - r.x1 : r.y2 - r.y1;
  // Truncated toward zero; a size beyond int (or NaN) reads 0.
  result->SetInt(size > -2147483648.0f && size < 2147483648.0f ? SInt32(size) : 0);
}

void FrameRateGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                  Value*) {
  Stage* stage = ThisStage(vm, thisValue);
  if (!stage) return;
  Vyx::MovieImpl* movie = MovieOf(stage);
  Vyx::MovieDef* def = movie ? movie->GetMovieDef() : nullptr;
  // The rate comes from the movie definition; the setter of the same name is among the members
  // that are not implemented.
  result->SetNumber(def ? double(def->GetFrameRate()) : 0.0);
}

// The bounds of the stage's children under the stage's own matrix.
template <bool Width>
void StageExtentGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                    Value*) {
  Stage* stage = ThisStage(vm, thisValue);
  if (!stage) return;
  Vyx::DisplayObjectBase* d = stage->GetDisplayObject();
  Render::RectF b;
  if (d) d->GetBounds(&b, d->GetMatrix());
  const float extent = Width ? b.x2 - b.x1 : b.y2 - b.y1;
  // Twips to pixels: a span of 11000 reads 550. The result can be fractional, where stageWidth and
  // stageHeight are cut to an integer.
  result->SetNumber(double(extent) * 0.05);
}

// Leaves a render request with the script root and draws nothing itself; a stage without a movie
// or script root ignores the call.
void Invalidate(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value*) {
  Stage* stage = ThisStage(vm, thisValue);
  Vyx::MovieImpl* movie = MovieOf(stage);
  if (ScriptRoot* root = movie ? GetAS3ScriptRoot(movie) : nullptr) root->RequestRender();
}

// Stage - orientation

void SupportsOrientationChangeGet(const NativeMethodRecord*, VirtualMachine*, Value*, Value* result, UInt32,
                                  Value*) {
  result->SetBool(true);
}

void DeviceOrientationGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                          Value*) {
  Stage* stage = ThisStage(vm, thisValue);
  if (!stage) return;
  Vyx::MovieImpl* movie = MovieOf(stage);
  // Reports the movie's orientation code, which is separate from the name the stage object keeps
  // for the orientation member. Without a movie, code 0 reads "default".
  StoreText(vm, result, StageOrientationNameOf(movie ? movie->GetDeviceOrientation() : 0));
}

void OrientationGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                    Value*) {
  Stage* stage = ThisStage(vm, thisValue);
  if (!stage) return;
  StageObject* object = StageObjectOf(stage);
  // The stage object's name can be without a string node; an empty string is given out then, as it
  // is when there is no stage object.
  result->AssignString(object && object->GetOrientationName().GetNode() ? object->GetOrientationName()
                                                                        : vm->GetEmptyString());
}

void SetOrientation(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                    Value* argv) {
  Stage* stage = ThisStage(vm, thisValue);
  ScriptString text = vm->GetEmptyString();
  if (!stage || !ReadStringArg(vm, argc, argv, 0, &text)) return;
  // The text is handed on as given, without a check against the names in StageOrientationNameOf.
  // Nothing happens if this is not the movie root's stage.
  if (StageObject* object = StageObjectOf(stage)) object->SetOrientationName(text);
}

// Stage - dispatcher members

bool IsCursorChangeType(const ScriptString& type) {
  static const char kName[] = "mouseCursorChange";
  // sizeof counts the closing zero, hence the minus 1: 18 - 1 = 17 characters. The size test comes
  // first, so memcmp never reads past a shorter type. Case matters.
  return type.GetSize() == sizeof kName - 1 && std::memcmp(type.ToCStr(), kName, sizeof kName - 1) == 0;
}

// Listeners are kept per type and phase, so the capture flag has to be the one used in the call
// being measured. No list means no listeners.
UPInt ListenerCount(Stage* stage, const ScriptString& type, bool capture) {
  EventListenerList* list = stage->FindList(type, capture);
  return list ? list->Entries.GetSize() : 0;
}

// The count follows real changes of the listener lists only: a
// duplicate add or a remove that found nothing leaves it.
void AdjustCursorListeners(Stage* stage, UPInt before, UPInt after) {
  StageObject* object = StageObjectOf(stage);
  // before and after are sizes of the same list taken around one call. Adding the first listener
  // gives 0 and 1, so the count rises by one; adding it again gives 1 and 1 and changes nothing.
  if (!object || before == after) return;
  // The count spans both phases, since capture and non-capture lists feed the same number. It is
  // unsigned, so the test for zero keeps a removal from wrapping it round.
  const UInt32 count = object->GetCursorListenerCount();
  if (after > before) object->SetCursorListenerCount(count + 1);
  else if (count) object->SetCursorListenerCount(count - 1);
}

// Stage has its own version of this member, which keeps the cursor-listener count in step. For
// other event types the lists are not measured and the call is a plain AddListener.
void AddEventListener(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                      Value* argv) {
  Stage* stage = ThisStage(vm, thisValue);
  AddEventListenerArgs args;
  if (!stage || !args.Read(vm, argc, argv)) return;
  const bool cursor = IsCursorChangeType(args.Type);
  const UPInt before = cursor ? ListenerCount(stage, args.Type, args.UseCapture) : 0;
  // A false result is reported as out of memory, and the return leaves the cursor count as it was.
  if (!stage->AddListener(args.Type, args.Listener, args.UseCapture, args.Priority, args.UseWeakReference)) {
    vm->ThrowOutOfMemory();
    return;
  }
  if (cursor) AdjustCursorListeners(stage, before, ListenerCount(stage, args.Type, args.UseCapture));
}

void RemoveEventListener(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                         Value* argv) {
  Stage* stage = ThisStage(vm, thisValue);
  RemoveEventListenerArgs args;
  if (!stage || !args.Read(vm, argc, argv)) return;
  const bool cursor = IsCursorChangeType(args.Type);
  const UPInt before = cursor ? ListenerCount(stage, args.Type, args.UseCapture) : 0;
  // The list size is taken before the removal and again after it, which is how a listener that was
  // not registered is told from one that was removed.
  stage->RemoveListener(args.Type, args.Listener, args.UseCapture);
  if (cursor) AdjustCursorListeners(stage, before, ListenerCount(stage, args.Type, args.UseCapture));
}

void DispatchEvent(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                   Value* argv) {
  CountedValue event;
  if (!ReadDispatchedEvent(vm, argc, argv, &event)) return;
  Stage* stage = ThisStage(vm, thisValue);
  bool dispatched = false;
  // Two separate answers: the return value tells whether the dispatch ran through, and dispatched
  // holds what the script gets. If it did not run through, result is left alone.
  if (stage && stage->DispatchEventValue(event, &dispatched)) result->SetBool(dispatched);
}

// The template flag picks the question: false asks HasEventListener, true asks WillTrigger. A type
// that cannot be read as a string ends the call before the stage is looked up.
template <bool Trigger>
void ListenerQuery(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                   Value* argv) {
  ScriptString type = vm->GetEmptyString();
  if (!ReadStringArg(vm, argc, argv, 0, &type)) return;
  Stage* stage = ThisStage(vm, thisValue);
  if (stage) result->SetBool(Trigger ? stage->WillTrigger(type) : stage->HasEventListener(type));
}

// Stage - members that are not implemented

const NotImplementedMember kNoArgs = {"", "Stage", ""};
// The third string has one letter for each argument, so it must fit the row that uses it:
// kFocusArgs with "xs" goes with the two arguments of assignFocus.
const NotImplementedMember kBoolArg = {"", "Stage", "b"};
const NotImplementedMember kStringArg = {"", "Stage", "s"};
const NotImplementedMember kIntArg = {"", "Stage", "i"};
const NotImplementedMember kNumberArg = {"", "Stage", "n"};
const NotImplementedMember kFocusArgs = {"", "Stage", "xs"};
const NotImplementedMember kObjectArg = {"", "Stage", "x"};

constexpr UInt32 kPublic = 0;
constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) {
  return PackMethod(kPublic, kMember_Method, minArgs, maxArgs);
}
constexpr UInt32 kGetter = PackMethod(kPublic, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(kPublic, kMember_Setter, 1, 1);

const NativeMethodRecord kStageStaticMethods[1] = {
    {SupportsOrientationChangeGet, &kBooleanType, "supportsOrientationChange", nullptr, kGetter},
};

// A property takes one row per accessor under the same name, and the two may sit far apart:
// stageWidth is read by StageSizeGet, while its setter is in the not implemented group. A getter
// without a partner, such as numChildren, makes the name read-only in this table. The second field
// is the result type, null for setters and for methods that return nothing.
const NativeMethodRecord kStageMethods[] = {
    // Viewport and size.
    {ScaleModeGet, &kStringType, "scaleMode", nullptr, kGetter},
    {ScaleModeSet, nullptr, "scaleMode", nullptr, kSetter},
    {AlignGet, &kStringType, "align", nullptr, kGetter},
    {AlignSet, nullptr, "align", nullptr, kSetter},
    {StageSizeGet<true>, &kIntType, "stageWidth", nullptr, kGetter},
    {StageSizeGet<false>, &kIntType, "stageHeight", nullptr, kGetter},
    {StageExtentGet<true>, &kNumberType, "width", nullptr, kGetter},
    {StageExtentGet<false>, &kNumberType, "height", nullptr, kGetter},
    {FrameRateGet, &kNumberType, "frameRate", nullptr, kGetter},
    {ContainerNumChildrenGet, &kIntType, "numChildren", nullptr, kGetter},
    {Invalidate, nullptr, "invalidate", nullptr, Method(0, 0)},
    // Focus.
    {FocusGet, &kInteractiveObjectType, "focus", nullptr, kGetter},
    {FocusSet, nullptr, "focus", nullptr, kSetter},
    {StageFocusRectGet, &kBooleanType, "stageFocusRect", nullptr, kGetter},
    {StageFocusRectSet, nullptr, "stageFocusRect", nullptr, kSetter},
    // Orientation.
    {AutoOrientsGet, &kBooleanType, "autoOrients", nullptr, kGetter},
    {DeviceOrientationGet, &kStringType, "deviceOrientation", nullptr, kGetter},
    {OrientationGet, &kStringType, "orientation", nullptr, kGetter},
    {SetOrientation, nullptr, "setOrientation", nullptr, Method(1, 1)},
    // The container members again.
    {ContainerAddChild, &kDisplayObjectType, "addChild", nullptr, Method(1, 1)},
    {ContainerAddChildAt, &kDisplayObjectType, "addChildAt", nullptr, Method(2, 2)},
    {ContainerRemoveChildAt, &kDisplayObjectType, "removeChildAt", nullptr, Method(1, 1)},
    {ContainerSetChildIndex, nullptr, "setChildIndex", nullptr, Method(2, 2)},
    {ContainerSwapChildrenAt, nullptr, "swapChildrenAt", nullptr, Method(2, 2)},
    {ContainerMouseChildrenGet, &kBooleanType, "mouseChildren", nullptr, kGetter},
    {ContainerMouseChildrenSet, nullptr, "mouseChildren", nullptr, kSetter},
    // The dispatcher members again.
    {AddEventListener, nullptr, "addEventListener", nullptr, Method(2, 5)},
    {RemoveEventListener, nullptr, "removeEventListener", nullptr, Method(2, 3)},
    {DispatchEvent, &kBooleanType, "dispatchEvent", nullptr, Method(1, 1)},
    {ListenerQuery<false>, &kBooleanType, "hasEventListener", nullptr, Method(1, 1)},
    {ListenerQuery<true>, &kBooleanType, "willTrigger", nullptr, Method(1, 1)},
    // Not implemented.
    {NotImplementedMemberThunk<kNoArgs>, &kBooleanType, "isFocusInaccessible", nullptr, Method(0, 0)},
    {NotImplementedMemberThunk<kNoArgs>, &kBooleanType, "tabChildren", nullptr, kGetter},
    {NotImplementedMemberThunk<kBoolArg>, nullptr, "tabChildren", nullptr, kSetter},
    {NotImplementedMemberThunk<kNoArgs>, &kBooleanType, "showDefaultContextMenu", nullptr, kGetter},
    {NotImplementedMemberThunk<kBoolArg>, nullptr, "showDefaultContextMenu", nullptr, kSetter},
    {NotImplementedMemberThunk<kNoArgs>, &kIntType, "fullScreenWidth", nullptr, kGetter},
    {NotImplementedMemberThunk<kNoArgs>, &kIntType, "fullScreenHeight", nullptr, kGetter},
    {NotImplementedMemberThunk<kNoArgs>, &kStringType, "quality", nullptr, kGetter},
    {NotImplementedMemberThunk<kStringArg>, nullptr, "quality", nullptr, kSetter},
    {NotImplementedMemberThunk<kNoArgs>, &kStringType, "displayState", nullptr, kGetter},
    {NotImplementedMemberThunk<kStringArg>, nullptr, "displayState", nullptr, kSetter},
    {NotImplementedMemberThunk<kNoArgs>, &kTextSnapshotType, "textSnapshot", nullptr, kGetter},
    {NotImplementedMemberThunk<kNoArgs>, &kRectangleType, "fullScreenSourceRect", nullptr, kGetter},
    {NotImplementedMemberThunk<kObjectArg>, nullptr, "fullScreenSourceRect", nullptr, kSetter},
    {NotImplementedMemberThunk<kIntArg>, nullptr, "stageWidth", nullptr, kSetter},
    {NotImplementedMemberThunk<kIntArg>, nullptr, "stageHeight", nullptr, kSetter},
    {NotImplementedMemberThunk<kNumberArg>, nullptr, "width", nullptr, kSetter},
    {NotImplementedMemberThunk<kNumberArg>, nullptr, "height", nullptr, kSetter},
    {NotImplementedMemberThunk<kNumberArg>, nullptr, "frameRate", nullptr, kSetter},
    {NotImplementedMemberThunk<kFocusArgs>, nullptr, "assignFocus", nullptr, Method(2, 2)},
};

StaticTraits* BuildStageClass(VirtualMachine* vm) {
  return BuildDisplayClass<Stage>(vm, &kStageClassRecord, kTypeCode_Stage);
}

const char kDisplay[] = "flash.display";

}  // namespace

const NativeTypeRecord kStageType = {NativeTypeRecord::kFlag_Always, "Stage", kDisplay,
                                     &kDisplayObjectContainerType, kNoInterfaces};

// The leading 1 is the length of kStageStaticMethods. The instance count follows the size of
// kStageMethods by itself, but goes through UInt8, so the table must not grow beyond 255 rows.
const NativeClassRecord kStageClassRecord = {
    &kStageType, BuildStageClass, 1, 0, UInt8(sizeof kStageMethods / sizeof kStageMethods[0]), 0,
    kStageStaticMethods, nullptr, kStageMethods, nullptr};

}  // namespace AS3
}  // namespace Ambrel
