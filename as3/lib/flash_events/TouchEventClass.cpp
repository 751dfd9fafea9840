// TouchEventClass - the TouchEvent instance, its members and constants.
#include "as3/lib/flash_events/TouchEventClass.h"

#include "as3/lib/flash_events/MouseEventClass.h"

#include "as3/lib/flash_display/DisplayObjectClass.h"
#include "as3/lib/flash_display/InteractiveObjectClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "movie/display/DisplayObject.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Backs the script TouchEvent class with a native instance, a set of thunks and the records that
// publish them. Values come in through the constructor arguments, the property setters or a copy,
// and lengths are scaled between script pixels and stored twips at that edge. Local position and
// size are derived lazily: the local accessors run ComputeLocal first, and the mLocalComputed mark
// stops a second run from overwriting the values. The thunks resolve their receiver through
// ThisTouchEvent and do nothing more with the event when it yields null. The tables at the end
// pair script names with thunks, and their sizes are repeated in the class record.
constexpr UInt32 kPlain = NativeTypeRecord::kFlag_Always;
// Twips per pixel; kPixels is the inverse. A script value of 12.5 is stored as 250 and read back
// as 250 * 0.05 = 12.5.
constexpr double kTwips = 20.0;
constexpr double kPixels = 0.05;

}  // namespace

// TouchEvent - instance

TouchEvent::TouchEvent(TypeTraits* traits) : Event(traits) {}

TouchEvent::~TouchEvent() {}

// The related object is held by a GcRef, so the collector can follow a cycle through it only when
// it is visited here. A new GcRef member needs its own visit.
void TouchEvent::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  Event::ForEachChild(collector, visitor);
  mpRelatedObject.ForEachChild(collector, visitor);
}

// The constructor and the relatedObject setter both store through here, so the getter's declared
// InteractiveObject type holds. Clone copies the field directly, which is fine because it was
// filtered when first set.
void TouchEvent::SetRelatedObject(ScriptObject* object) {
  mpRelatedObject = GcRef<ScriptObject>(InteractiveObject::FromObject(object));
}

// Reads the arguments by position and stops at the first conversion that fails; fields written
// before that point keep their new values. Indexes 0 to 2 belong to the base event, 3 is the id, 4
// the primary flag, 5 to 8 the local values, 9 the pressure, 10 the related object and 11 to 15
// the modifiers.
void TouchEvent::InitInstance(UInt32 argc, Value* argv) {
  Event::InitInstance(argc, argv);
  // The base method returns no status, so a failed conversion there shows only as a pending
  // exception.
  if (GetVM()->IsExceptionPending()) return;
  UInt32 id = 0;
  if (!ReadUIntArg(argc, argv, 3, &id)) return;
  // The id is converted as unsigned and kept as signed with the same bits: 4294967295 becomes -1,
  // which is what touchPointID then reads.
  mTouchPointId = SInt32(id);
  bool primary = false;
  ReadBooleanArg(argc, argv, 4, &primary);
  SetPrimaryTouchPoint(primary);
  // The order matches both the argument order from index 5 and the Local enumeration.
  double* const local[kLocalCount] = {&mLocalX, &mLocalY, &mSizeX, &mSizeY};
  for (UInt32 i = 0; i < kLocalCount; ++i) {
    double pixels = 0;
    if (!ReadNumberArg(argc, argv, 5 + i, &pixels)) return;
    // Only arguments really passed are stored. With six arguments and localX 10, mLocalX becomes
    // 200 and the other three stay as they were.
    if (argc > 5 + i) *local[i] = pixels * kTwips;
  }
  // One given local value is enough to set the mark. Without it the first read would run
  // ComputeLocal and replace the script's values with ones derived from the stage point.
  if (argc > 5) mLocalComputed = 1;
  if (!ReadNumberArg(argc, argv, 9, &mPressure)) return;
  if (argc > 10) SetRelatedObject(GetScriptObject(argv[10]));
  // ctrlKey, altKey, shiftKey, commandKey, controlKey.
  static const Modifier kOrder[kModifierCount] = {kCtrl, kAlt, kShift, kCommand, kControl};
  // The script order begins with ctrl while the enumeration begins with alt, so kOrder translates:
  // argument 11 sets kCtrl and argument 12 sets kAlt. The flag starts false in each round, so
  // nothing carries over from the key before.
  for (UInt32 i = 0; i < kModifierCount; ++i) {
    bool on = false;
    ReadBooleanArg(argc, argv, 11 + i, &on);
    SetModifier(kOrder[i], on);
  }
}

ClassObject* TouchEvent::GetEventClass() const { return ClassOfRecordIn(this, &kTouchEventClassRecord); }

// The base makes the new object and copies its own part. If that fails the result is null, and if
// the object made is not a TouchEvent it is returned with the base part only.
Event* TouchEvent::Clone() {
  Event* made = Event::Clone();
  TouchEvent* copy = made ? CopyAs<TouchEvent>(made, &kTouchEventClassRecord) : nullptr;
  if (!copy) return made;
  for (UInt32 i = 0; i < kModifierCount; ++i) copy->mModifiers[i] = mModifiers[i];
  copy->mPressure = mPressure;
  copy->mpRelatedObject = mpRelatedObject;
  copy->mLocalX = mLocalX;
  copy->mLocalY = mLocalY;
  copy->mStageX = mStageX;
  copy->mStageY = mStageY;
  copy->mSizeX = mSizeX;
  copy->mSizeY = mSizeY;
  copy->mTouchPointId = mTouchPointId;
  copy->mPrimary = mPrimary;
  // The mark must travel with the values. Before computation mSizeX and mSizeY hold the raw
  // contact size, and a copy with the mark clear converts them itself on first use; after it they
  // are local already and must not be converted twice.
  copy->mLocalComputed = mLocalComputed;
  return made;
}

// Turns the stage point and the raw contact size into local values once. mSizeX and mSizeY are
// input and output both, so their meaning changes here and a second run would transform them
// again.
void TouchEvent::ComputeLocal() {
  if (mLocalComputed) return;
  // Set before the target is looked up, so the zeros given for a target without a display object
  // are final too. A target that changes later does not cause a new computation.
  mLocalComputed = 1;
  CountedValue target;
  target.AssignObject(GetTarget());
  DisplayObject* display = DisplayObject::FromValue(target);
  Vyx::DisplayObjectBase* object = display ? display->GetDisplayObject() : nullptr;
  if (!object) {
    mLocalX = mLocalY = mSizeX = mSizeY = 0;
    return;
  }
  const Render::Matrix2D world = object->GetWorldMatrix();
  // Undoes the target's placement on the stage. For a target scaled by 2 and moved by (100, 40)
  // twips, the stage point (300, 240) gives ((300 - 100) / 2, (240 - 40) / 2) = (100, 100). The
  // values pass through single precision on the way.
  const Render::PointF local = world.TransformByInverse(Render::PointF(float(mStageX), float(mStageY)));
  const Render::PointF size = world.TransformByInverse(Render::PointF(float(mSizeX), float(mSizeY)));
  mLocalX = local.x;
  mLocalY = local.y;
  mSizeX = size.x;
  mSizeY = size.y;
}

double TouchEvent::GetLocal(Local which) {
  ComputeLocal();
  // Indexed by the Local enumeration, so the order here and in SetLocal must follow it.
  const double values[kLocalCount] = {mLocalX, mLocalY, mSizeX, mSizeY};
  return values[which];
}

// Computing first matters for a write as well: it fills the other three values from the stage and
// sets the mark. Otherwise the next read would compute and discard the value just written.
void TouchEvent::SetLocal(Local which, double twips) {
  ComputeLocal();
  double* const values[kLocalCount] = {&mLocalX, &mLocalY, &mSizeX, &mSizeY};
  *values[which] = twips;
}

// TouchEvent - members

namespace {

// Checks the receiver against the class record. The thunks test the result for null before they
// use it, and leave their result value alone in that case.
TouchEvent* ThisTouchEvent(VirtualMachine* vm, const Value& thisValue) {
  return NativeThis<TouchEvent>(vm, thisValue, &kTouchEventClassRecord);
}

// One thunk is instantiated for each key, so the key is fixed at compile time and the method
// record needs no data of its own.
template <TouchEvent::Modifier kKey>
void ModifierGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (TouchEvent* e = ThisTouchEvent(vm, *thisValue)) result->SetBool(e->GetModifier(kKey));
}

template <TouchEvent::Modifier kKey>
void ModifierSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  TouchEvent* e = ThisTouchEvent(vm, *thisValue);
  bool on = false;
  ReadBooleanArg(argc, argv, 0, &on);
  if (e) e->SetModifier(kKey, on);
}

void PrimaryGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (TouchEvent* e = ThisTouchEvent(vm, *thisValue)) result->SetBool(e->IsPrimaryTouchPoint());
}

void PrimarySet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  TouchEvent* e = ThisTouchEvent(vm, *thisValue);
  bool on = false;
  ReadBooleanArg(argc, argv, 0, &on);
  if (e) e->SetPrimaryTouchPoint(on);
}

// Answers false for each accepted receiver; no field stands behind this property.
void InaccessibleGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                     Value*) {
  if (ThisTouchEvent(vm, *thisValue)) result->SetBool(false);
}

// Converts its argument and keeps nothing.
void InaccessibleSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value*) {
  ThisTouchEvent(vm, *thisValue);
}

void TouchPointIdGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                     Value*) {
  if (TouchEvent* e = ThisTouchEvent(vm, *thisValue)) result->SetInt(e->GetTouchPointId());
}

void TouchPointIdSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                     Value* argv) {
  TouchEvent* e = ThisTouchEvent(vm, *thisValue);
  UInt32 id = 0;
  // The same unsigned to signed step as in the constructor. A failed conversion leaves the old id.
  if (e && ReadUIntArg(argc, argv, 0, &id)) e->SetTouchPointId(SInt32(id));
}

void PressureGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (TouchEvent* e = ThisTouchEvent(vm, *thisValue)) result->SetNumber(e->GetPressure());
}

void PressureSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  TouchEvent* e = ThisTouchEvent(vm, *thisValue);
  double pressure = 0;
  // Stored without a range check, so 1.5 reads back as 1.5.
  if (e && ReadNumberArg(argc, argv, 0, &pressure)) e->SetPressure(pressure);
}

// The first read of a local value is what triggers the computation, so the target and the stage
// point have to be set before it. Afterwards 250 twips answer 12.5.
template <TouchEvent::Local kWhich>
void LocalGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (TouchEvent* e = ThisTouchEvent(vm, *thisValue)) result->SetNumber(e->GetLocal(kWhich) * kPixels);
}

template <TouchEvent::Local kWhich>
void LocalSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  TouchEvent* e = ThisTouchEvent(vm, *thisValue);
  double pixels = 0;
  if (e && ReadNumberArg(argc, argv, 0, &pixels)) e->SetLocal(kWhich, pixels * kTwips);
}

// Reads the stored stage point and needs no computation. The table has no setter for it and the
// constructor takes no stage position, so it stays 0 until SetStagePoint is called natively.
template <bool kY>
void StageGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (TouchEvent* e = ThisTouchEvent(vm, *thisValue))
    result->SetNumber((kY ? e->GetStageY() : e->GetStageX()) * kPixels);
}

void RelatedObjectGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (TouchEvent* e = ThisTouchEvent(vm, *thisValue)) result->AssignObject(e->GetRelatedObject());
}

void RelatedObjectSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                      Value* argv) {
  TouchEvent* e = ThisTouchEvent(vm, *thisValue);
  CountedValue coerced;
  // A failed coercion skips the write, and the previous related object stays.
  if (e && ReadRelatedObjectArg(vm, argc, argv, &coerced)) e->SetRelatedObject(GetScriptObject(coerced));
}

void CloneMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  TouchEvent* e = ThisTouchEvent(vm, *thisValue);
  if (!e) return;
  ThunkResultHolder<Event> holder(vm, result);
  holder.Adopt(e->Clone());
}

void ToStringMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  TouchEvent* e = ThisTouchEvent(vm, *thisValue);
  if (!e) return;
  // The class name comes first, then the member names in output order. The pressure is not in the
  // list.
  static const char* const kNames[] = {"TouchEvent",    "type",          "bubbles",    "cancelable",
                                       "eventPhase",    "touchPointID",  "isPrimaryTouchPoint", "localX",
                                       "localY",        "stageX",        "stageY",     "sizeX",
                                       "sizeY",         "relatedObject", "ctrlKey",    "altKey",
                                       "shiftKey",      "commandKey",    "controlKey"};
  e->WriteFormatted(result, kNames, UInt32(sizeof(kNames) / sizeof(kNames[0])));
}

// Passed as a template argument, which needs an object with static storage; a local variable would
// not compile.
const NotImplementedMember kTouchEventMember = {"instance::", "TouchEvent", ""};

constexpr UInt32 Getter() { return PackMethod(0, kMember_Getter, 0, 0); }
constexpr UInt32 Setter() { return PackMethod(0, kMember_Setter, 1, 1); }
constexpr UInt32 Method() { return PackMethod(0, kMember_Method, 0, 0); }

// Expands to two entries, a getter and a setter under the same name, so each use takes two places
// in the table.
#define VYX_TOUCH_MODIFIER(name, key)                                                \
  {ModifierGet<TouchEvent::key>, &kBooleanType, name, nullptr, Getter()},            \
      {ModifierSet<TouchEvent::key>, nullptr, name, nullptr, Setter()}
#define VYX_TOUCH_LOCAL(name, which)                                                 \
  {LocalGet<TouchEvent::which>, &kNumberType, name, nullptr, Getter()},              \
      {LocalSet<TouchEvent::which>, nullptr, name, nullptr, Setter()}

// Five modifier pairs, four local pairs, four written-out pairs (primary, inaccessible, id,
// pressure), two stage getters, the relatedObject pair and three methods make 33. An initializer
// too few would leave a zeroed entry at the end without a compile error, so the size and the count
// in the class record change together with the list.
const NativeMethodRecord kTouchEventMethods[33] = {
    VYX_TOUCH_MODIFIER("altKey", kAlt),
    VYX_TOUCH_MODIFIER("ctrlKey", kCtrl),
    VYX_TOUCH_MODIFIER("shiftKey", kShift),
    VYX_TOUCH_MODIFIER("commandKey", kCommand),
    VYX_TOUCH_MODIFIER("controlKey", kControl),
    {PrimaryGet, &kBooleanType, "isPrimaryTouchPoint", nullptr, Getter()},
    {PrimarySet, nullptr, "isPrimaryTouchPoint", nullptr, Setter()},
    {InaccessibleGet, &kBooleanType, "isRelatedObjectInaccessible", nullptr, Getter()},
    {InaccessibleSet, nullptr, "isRelatedObjectInaccessible", nullptr, Setter()},
    {TouchPointIdGet, &kIntType, "touchPointID", nullptr, Getter()},
    {TouchPointIdSet, nullptr, "touchPointID", nullptr, Setter()},
    {PressureGet, &kNumberType, "pressure", nullptr, Getter()},
    {PressureSet, nullptr, "pressure", nullptr, Setter()},
    VYX_TOUCH_LOCAL("localX", kLocalX),
    VYX_TOUCH_LOCAL("localY", kLocalY),
    VYX_TOUCH_LOCAL("sizeX", kSizeX),
    VYX_TOUCH_LOCAL("sizeY", kSizeY),
    {StageGet<false>, &kNumberType, "stageX", nullptr, Getter()},
    {StageGet<true>, &kNumberType, "stageY", nullptr, Getter()},
    {RelatedObjectGet, &kInteractiveObjectType, "relatedObject", nullptr, Getter()},
    {RelatedObjectSet, nullptr, "relatedObject", nullptr, Setter()},
    {NotImplementedMemberThunk<kTouchEventMember>, nullptr, "updateAfterEvent", nullptr, Method()},
    {CloneMethod, &kEventType, "clone", nullptr, Method()},
    {ToStringMethod, &kStringType, "toString", nullptr, Method()},
};

#undef VYX_TOUCH_MODIFIER
#undef VYX_TOUCH_LOCAL

// TouchEvent - constants

const NativeFieldRecord kTouchEventConstants[8] = {
    TextConstant("TOUCH_BEGIN", 0),    TextConstant("TOUCH_END", 1),      TextConstant("TOUCH_MOVE", 2),
    TextConstant("TOUCH_OUT", 3),      TextConstant("TOUCH_OVER", 4),     TextConstant("TOUCH_ROLL_OUT", 5),
    TextConstant("TOUCH_ROLL_OVER", 6), TextConstant("TOUCH_TAP", 7),
};

// Indexed by the second argument of TextConstant above: TOUCH_TAP has index 7 and gets "touchTap".
// Reordering one list without the other would give constants the wrong text.
const char* const kTouchEventConstantTexts[8] = {
    "touchBegin", "touchEnd", "touchMove", "touchOut", "touchOver", "touchRollOut", "touchRollOver", "touchTap",
};

}  // namespace

const NativeTypeRecord kTouchEventType = {kPlain, "TouchEvent", "flash.events", &kEventType, kNoInterfaces};

// The four counts pair in order with the four pointers that close the record: no static methods, 8
// constants, 33 instance members and nothing for the last.
const NativeClassRecord kTouchEventClassRecord = {
    &kTouchEventType,
    BuildTextConstantClass<NativeObjectTraits<TouchEvent>, &kTouchEventClassRecord, kTouchEventConstantTexts>,
    0, 8, 33, 0, nullptr, kTouchEventConstants, kTouchEventMethods, nullptr};

}  // namespace AS3
}  // namespace Ambrel
