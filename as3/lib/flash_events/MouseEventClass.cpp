// MouseEventClass - the MouseEvent instance, its members and constants.
#include "as3/lib/flash_events/MouseEventClass.h"

#include "as3/lib/flash_display/DisplayObjectClass.h"
#include "as3/lib/flash_display/InteractiveObjectClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "movie/display/DisplayObject.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Implements mouse events for script, with the pointer position, the related object, the keys, the
// button state and the wheel delta. The local point is held in twips, and the member thunks
// convert it to and from pixels where script meets it. The stage point has no setter for script:
// each read works it out from the local point and the target's current world matrix, unless a
// point stored by SetStagePoint still belongs to that matrix. Construction and the property
// setters feed the same fields, which Clone then copies one by one.
constexpr UInt32 kPlain = NativeTypeRecord::kFlag_Always;
// Twips per pixel: a script value of 10.5 is stored as 210.
constexpr double kTwips = 20.0;
// The reciprocal of kTwips. 0.05 has no exact binary form, so multiplying by it can differ in the
// last digits from dividing by 20.
constexpr double kPixels = 0.05;

}  // namespace

// MouseEvent - instance

MouseEvent::MouseEvent(TypeTraits* traits) : Event(traits) {}

MouseEvent::~MouseEvent() {}

// The related object is a collected reference, so it has to be reported here for the collector to
// follow cycles that run through the event. A further GcRef member would need the same.
void MouseEvent::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  Event::ForEachChild(collector, visitor);
  mpRelatedObject.ForEachChild(collector, visitor);
}

// What gets stored is the answer of InteractiveObject::FromObject, so the constructor and the
// property setter go through one and the same filter.
void MouseEvent::SetRelatedObject(ScriptObject* object) {
  mpRelatedObject = GcRef<ScriptObject>(InteractiveObject::FromObject(object));
}

// Arguments 3 to 10 are localX, localY, relatedObject, ctrlKey, altKey, shiftKey, buttonDown and
// delta. The argc tests leave the field of an omitted argument at its default.
void MouseEvent::InitInstance(UInt32 argc, Value* argv) {
  Event::InitInstance(argc, argv);
  VirtualMachine* vm = GetVM();
  // The base class may have raised while converting its own arguments; going on would run further
  // conversions with that exception pending.
  if (vm->IsExceptionPending()) return;
  double x = 0;
  double y = 0;
  // Both coordinates are converted before either is stored, so a failure in localY leaves localX
  // unchanged too.
  if (!ReadNumberArg(argc, argv, 3, &x) || !ReadNumberArg(argc, argv, 4, &y)) return;
  if (argc > 3) mLocalX = x * kTwips;
  if (argc > 4) mLocalY = y * kTwips;
  if (argc > 5) SetRelatedObject(GetScriptObject(argv[5]));
  bool ctrl = false, alt = false, shift = false, down = false;
  ReadBooleanArg(argc, argv, 6, &ctrl);
  ReadBooleanArg(argc, argv, 7, &alt);
  ReadBooleanArg(argc, argv, 8, &shift);
  ReadBooleanArg(argc, argv, 9, &down);
  // The three modifiers are written even when their arguments are missing, and then become false;
  // the button state is touched only when argument 9 is present.
  SetCtrlKey(ctrl);
  SetAltKey(alt);
  SetShiftKey(shift);
  if (argc > 9) SetButtonDown(down);
  // Read as unsigned and cast back to signed, which keeps negative wheel steps: -3 is read as
  // 4294967293 and stored as -3.
  UInt32 delta = 0;
  if (!ReadUIntArg(argc, argv, 10, &delta)) return;
  if (argc > 10) mDelta = SInt32(delta);
}

ClassObject* MouseEvent::GetEventClass() const { return ClassOfRecordIn(this, &kMouseEventClassRecord); }

// The instance comes from Event::Clone, and the mouse fields are added only if it passes the type
// check; otherwise it is returned with the base fields alone.
Event* MouseEvent::Clone() {
  Event* made = Event::Clone();
  if (!made) return nullptr;
  CountedValue v;
  v.AssignObject(made);
  MouseEvent* copy = NativeInstanceOf<MouseEvent>(v, &kMouseEventClassRecord);
  if (!copy) return made;
  copy->mAltKey = mAltKey;
  copy->mCtrlKey = mCtrlKey;
  copy->mShiftKey = mShiftKey;
  copy->mDelta = mDelta;
  copy->mpRelatedObject = mpRelatedObject;
  copy->mLocalX = mLocalX;
  copy->mLocalY = mLocalY;
  copy->mStageX = mStageX;
  copy->mStageY = mStageY;
  // The matrix and its flag travel with the stage point. Without them the copy would map its local
  // point through float even where the exact point still applies.
  copy->mStageMatrix = mStageMatrix;
  copy->mStageKept = mStageKept;
  copy->mButtons = mButtons;
  return made;
}

// The matrix should be the target's world matrix at the moment of the event, since GetStagePoint
// compares it with the current one to decide whether the kept point still holds. The local point
// is not set here.
void MouseEvent::SetStagePoint(double xTwips, double yTwips, const Render::Matrix2D& worldMatrix) {
  mStageX = xTwips;
  mStageY = yTwips;
  mStageMatrix = worldMatrix;
  mStageKept = 1;
}

// Answers pixels, not twips. It returns false with both outputs untouched when the target is no
// display object or has no core object behind it.
bool MouseEvent::GetStagePoint(double* x, double* y) {
  CountedValue target;
  target.AssignObject(GetTarget());
  DisplayObject* display = DisplayObject::FromValue(target);
  Vyx::DisplayObjectBase* object = display ? display->GetDisplayObject() : nullptr;
  if (!object) return false;
  // Fetched anew on every call, so moving the target after the event changes the stage point that
  // script reads.
  const Render::Matrix2D m = object->GetWorldMatrix();
  // The local point came from the kept stage point through the float
  // inverse; mapping it back would not give that point exactly.
  // Twips over 20 (not times 0.05): 4169 twips read 208.45.
  if (mStageKept && m == mStageMatrix) {
    *x = mStageX / kTwips;
    *y = mStageY / kTwips;
    return true;
  }
  // Mapping and scaling both run in float, so the result has only float precision. A local point
  // of (200, 100) twips under a plain shift of (400, 0) becomes (600, 100), about (30, 5) pixels.
  const Render::PointF p = m.Transform(Render::PointF(float(mLocalX), float(mLocalY)));
  *x = double(p.x * float(kPixels));
  *y = double(p.y * float(kPixels));
  return true;
}

// Works out both coordinates and drops one; without a usable target the answer is 0.
double MouseEvent::GetStageX() {
  double x = 0, y = 0;
  return GetStagePoint(&x, &y) ? x : 0.0;
}

double MouseEvent::GetStageY() {
  double x = 0, y = 0;
  return GetStagePoint(&x, &y) ? y : 0.0;
}

// MouseEvent - members

bool ReadRelatedObjectArg(VirtualMachine* vm, UInt32 argc, const Value* argv, CountedValue* out) {
  // A failed coercion shows only as a pending exception, which is why that decides the return
  // value. With no argument, out is left alone and the call still succeeds.
  if (argc > 0) vm->CoerceToNativeType(&kInteractiveObjectType, out, argv[0]);
  return !vm->IsExceptionPending();
}

namespace {

MouseEvent* ThisMouseEvent(VirtualMachine* vm, const Value& thisValue) {
  return NativeThis<MouseEvent>(vm, thisValue, &kMouseEventClassRecord);
}

typedef bool (MouseEvent::*BoolRead)() const;
typedef void (MouseEvent::*BoolWrite)(bool);

template <BoolRead kRead>
void BoolGetter(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (MouseEvent* e = ThisMouseEvent(vm, *thisValue)) result->SetBool((e->*kRead)());
}

template <BoolWrite kWrite>
void BoolSetter(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  MouseEvent* e = ThisMouseEvent(vm, *thisValue);
  bool on = false;
  ReadBooleanArg(argc, argv, 0, &on);
  if (e) (e->*kWrite)(on);
}

void DeltaGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (MouseEvent* e = ThisMouseEvent(vm, *thisValue)) result->SetInt(e->GetDelta());
}

// Takes the same unsigned route as the constructor, so negative deltas survive here as well.
void DeltaSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  MouseEvent* e = ThisMouseEvent(vm, *thisValue);
  UInt32 delta = 0;
  if (e && ReadUIntArg(argc, argv, 0, &delta)) e->SetDelta(SInt32(delta));
}

template <bool kY>
void LocalGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  MouseEvent* e = ThisMouseEvent(vm, *thisValue);
  if (e) result->SetNumber((kY ? e->GetLocalY() : e->GetLocalX()) * kPixels);
}

// SetLocal takes both coordinates, so the other one is passed back in twips and never makes a
// rounding trip through pixels. Setting localX to 12.5 stores 250.
template <bool kY>
void LocalSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  MouseEvent* e = ThisMouseEvent(vm, *thisValue);
  double v = 0;
  if (!e || !ReadNumberArg(argc, argv, 0, &v)) return;
  if (kY) e->SetLocal(e->GetLocalX(), v * kTwips);
  else e->SetLocal(v * kTwips, e->GetLocalY());
}

// No scaling here, unlike LocalGet, because GetStageX and GetStageY already answer pixels.
template <bool kY>
void StageGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (MouseEvent* e = ThisMouseEvent(vm, *thisValue)) result->SetNumber(kY ? e->GetStageY() : e->GetStageX());
}

void RelatedObjectGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (MouseEvent* e = ThisMouseEvent(vm, *thisValue)) result->AssignObject(e->GetRelatedObject());
}

// When the coercion raises, the previous related object stays in place.
void RelatedObjectSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                      Value* argv) {
  MouseEvent* e = ThisMouseEvent(vm, *thisValue);
  CountedValue coerced;
  if (e && ReadRelatedObjectArg(vm, argc, argv, &coerced)) e->SetRelatedObject(GetScriptObject(coerced));
}

void CloneMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  MouseEvent* e = ThisMouseEvent(vm, *thisValue);
  if (!e) return;
  ThunkResultHolder<Event> holder(vm, result);
  holder.Adopt(e->Clone());
}

// The class name comes first, then the properties in printing order; stageX and stageY are among
// them, buttonDown is not.
void ToStringMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  MouseEvent* e = ThisMouseEvent(vm, *thisValue);
  if (!e) return;
  static const char* const kNames[] = {"MouseEvent", "type",   "bubbles",       "cancelable", "eventPhase",
                                       "localX",     "localY", "stageX",        "stageY",     "relatedObject",
                                       "ctrlKey",    "altKey", "shiftKey",      "delta"};
  e->WriteFormatted(result, kNames, UInt32(sizeof(kNames) / sizeof(kNames[0])));
}

const NotImplementedMember kMouseEventMember = {"", "MouseEvent", ""};

constexpr UInt32 Getter() { return PackMethod(0, kMember_Getter, 0, 0); }
constexpr UInt32 Setter() { return PackMethod(0, kMember_Setter, 1, 1); }
constexpr UInt32 Method() { return PackMethod(0, kMember_Method, 0, 0); }

// Yields a getter and a setter entry, so six uses fill 12 of the 26 slots.
#define VYX_MOUSE_BOOL(name, read, write)                                   \
  {BoolGetter<&MouseEvent::read>, &kBooleanType, name, nullptr, Getter()}, \
      {BoolSetter<&MouseEvent::write>, nullptr, name, nullptr, Setter()}

// ctrlKey, controlKey and commandKey go through the same accessors, so writing one changes what
// all three read. stageX, stageY and clickCount have no setter entry.
const NativeMethodRecord kMouseEventMethods[26] = {
    VYX_MOUSE_BOOL("altKey", GetAltKey, SetAltKey),
    VYX_MOUSE_BOOL("shiftKey", GetShiftKey, SetShiftKey),
    VYX_MOUSE_BOOL("ctrlKey", GetCtrlKey, SetCtrlKey),
    VYX_MOUSE_BOOL("controlKey", GetCtrlKey, SetCtrlKey),
    VYX_MOUSE_BOOL("commandKey", GetCtrlKey, SetCtrlKey),
    VYX_MOUSE_BOOL("buttonDown", IsButtonDown, SetButtonDown),
    {DeltaGet, &kIntType, "delta", nullptr, Getter()},
    {DeltaSet, nullptr, "delta", nullptr, Setter()},
    {LocalGet<false>, &kNumberType, "localX", nullptr, Getter()},
    {LocalSet<false>, nullptr, "localX", nullptr, Setter()},
    {LocalGet<true>, &kNumberType, "localY", nullptr, Getter()},
    {LocalSet<true>, nullptr, "localY", nullptr, Setter()},
    {StageGet<false>, &kNumberType, "stageX", nullptr, Getter()},
    {StageGet<true>, &kNumberType, "stageY", nullptr, Getter()},
    {RelatedObjectGet, &kInteractiveObjectType, "relatedObject", nullptr, Getter()},
    {RelatedObjectSet, nullptr, "relatedObject", nullptr, Setter()},
    {NotImplementedMemberThunk<kMouseEventMember>, &kIntType, "clickCount", nullptr, Getter()},
    {NotImplementedMemberThunk<kMouseEventMember>, nullptr, "updateAfterEvent", nullptr, Method()},
    {CloneMethod, &kEventType, "clone", nullptr, Method()},
    {ToStringMethod, &kStringType, "toString", nullptr, Method()},
};

#undef VYX_MOUSE_BOOL

// MouseEvent - constants

const NativeFieldRecord kMouseEventConstants[17] = {
    TextConstant("CLICK", 0),
    TextConstant("CONTEXT_MENU", 1),
    TextConstant("DOUBLE_CLICK", 2),
    TextConstant("MIDDLE_CLICK", 3),
    TextConstant("MIDDLE_MOUSE_DOWN", 4),
    TextConstant("MIDDLE_MOUSE_UP", 5),
    TextConstant("MOUSE_DOWN", 6),
    TextConstant("MOUSE_MOVE", 7),
    TextConstant("MOUSE_OUT", 8),
    TextConstant("MOUSE_OVER", 9),
    TextConstant("MOUSE_UP", 10),
    TextConstant("MOUSE_WHEEL", 11),
    TextConstant("RIGHT_CLICK", 12),
    TextConstant("RIGHT_MOUSE_DOWN", 13),
    TextConstant("RIGHT_MOUSE_UP", 14),
    TextConstant("ROLL_OUT", 15),
    TextConstant("ROLL_OVER", 16),
};

// Kept in the index order of the constants above: MOUSE_WHEEL has index 11 and so takes
// "mouseWheel". An insertion in the middle shifts every later index.
const char* const kMouseEventConstantTexts[17] = {
    "click",      "contextMenu",    "doubleClick",  "middleClick", "middleMouseDown", "middleMouseUp",
    "mouseDown",  "mouseMove",      "mouseOut",     "mouseOver",   "mouseUp",         "mouseWheel",
    "rightClick", "rightMouseDown", "rightMouseUp", "rollOut",     "rollOver",
};

}  // namespace

const NativeTypeRecord kMouseEventType = {kPlain, "MouseEvent", "flash.events", &kEventType, kNoInterfaces};

// 17 and 26 repeat the lengths of the constant and method arrays, so adding a member means
// changing the count here too.
const NativeClassRecord kMouseEventClassRecord = {
    &kMouseEventType,
    BuildTextConstantClass<NativeObjectTraits<MouseEvent>, &kMouseEventClassRecord, kMouseEventConstantTexts>,
    0, 17, 26, 0, nullptr, kMouseEventConstants, kMouseEventMethods, nullptr};

}  // namespace AS3
}  // namespace Ambrel
