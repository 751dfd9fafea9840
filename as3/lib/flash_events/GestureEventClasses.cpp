// GestureEventClasses - GestureEvent, TransformGestureEvent,
// PressAndTapGestureEvent and GesturePhase: instances, the points worked
// out on first use, members and constants.
#include "as3/lib/flash_events/GestureEventClasses.h"

#include <cstring>

#include "as3/lib/flash_display/DisplayObjectClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "movie/display/DisplayObject.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Implements three gesture events and the GesturePhase constants, with the tables that show them
// to script. Coordinates are kept in twips and become pixels only at the script side. The local,
// offset and tap points carry a Known flag: a coordinate given to the constructor sets it,
// otherwise the point is mapped from stage coordinates through the target's matrix on first use
// and then kept. The three constructors share the reading of phase, local point and keys, but
// place their arguments differently from position 6 on. Clone starts from Event::Clone and copies
// the shared gesture fields before those of the subclass.
constexpr UInt32 kPlain = NativeTypeRecord::kFlag_Always;
constexpr UInt32 kFinal = NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Final;
const char kEvents[] = "flash.events";
constexpr double kTwips = 20.0;
// The inverse of kTwips: 12.5 pixels are stored as 250 twips and answered as 250 * 0.05 = 12.5.
constexpr double kPixels = 0.05;

// The phase strings by index; index 0 has none.
const char* const kPhaseNames[5] = {nullptr, "all", "begin", "end", "update"};

// The display object of a display-class target; null for others.
Vyx::DisplayObjectBase* DisplayOfTarget(ScriptObject* target) {
  // Null also comes back when the display class instance has no display object behind it.
  // MapFromStage takes null as "cannot map".
  if (!target) return nullptr;
  CountedValue v;
  v.AssignObject(target);
  DisplayObject* display = DisplayObject::FromValue(v);
  return display ? display->GetDisplayObject() : nullptr;
}

}  // namespace

// GestureEvent - instance

GestureEvent::GestureEvent(TypeTraits* traits) : Event(traits) {}

GestureEvent::~GestureEvent() {}

// Null and an unknown string both end in kPhase_None and count as success. Only a failed string
// conversion answers false, and the previous phase then stays.
bool GestureEvent::SetPhaseFrom(const Value& value) {
  if (IsNullArgument(value)) {
    mPhaseIndex = kPhase_None;
    return true;
  }
  ScriptString text;
  if (!ReadStringArg(GetVM(), 1, &value, 0, &text)) return false;
  SInt32 index = kPhase_None;
  // The loop needs no early exit: the names differ, so at most one matches. The text "end" matches
  // at index 3.
  for (SInt32 i = kPhase_All; i <= kPhase_Update; ++i) {
    const UPInt size = std::strlen(kPhaseNames[i]);
    // Sizes are compared first, so memcmp stays inside the text and "beginning" is not taken for
    // "begin".
    if (text.GetSize() == size && std::memcmp(text.ToCStr(), kPhaseNames[i], size) == 0) index = i;
  }
  mPhaseIndex = index;
  return true;
}

// Reads the arguments common to the three constructors: the phase at 3 and the local point at 4
// and 5. On false a conversion failed and the caller must stop; coordinates read before it stay
// stored.
bool GestureEvent::ReadPhaseAndLocalArgs(UInt32 argc, Value* argv, bool workOutFirst) {
  if (argc > 3 && !SetPhaseFrom(argv[3])) return false;
  for (UInt32 i = 4; i < 6 && i < argc; ++i) {
    double v = 0;
    if (!ReadNumberArg(argc, argv, i, &v)) return false;
    // Known covers both axes at once. If only argument 4 is given, working the point out first
    // gives y its mapped value before x is replaced; without this step y is marked known with
    // whatever mLocal already held. On the second pass the call returns at once, so the x just
    // stored survives.
    if (workOutFirst) WorkOutLocalPoint();
    // Argument 4 goes to axis 0 and argument 5 to axis 1; 10 pixels are stored as 200.
    mLocal.V[i - 4] = v * kTwips;
    mLocal.Known = 1;
  }
  return true;
}

// Reads five flags starting at position first, which is 6, 11 or 8 depending on the class.
void GestureEvent::ReadKeyArgs(UInt32 argc, Value* argv, UInt32 first) {
  // The order of the script arguments. With first = 11, shift is read from argument 13.
  static const ModifierKey kOrder[kKeyCount] = {kKey_Ctrl, kKey_Alt, kKey_Shift, kKey_Command, kKey_Control};
  for (UInt32 i = 0; i < kKeyCount; ++i) {
    // Starting from the current flag means a read that stores nothing leaves the key as it was.
    bool on = GetKey(kOrder[i]);
    ReadBooleanArg(argc, argv, first + i, &on);
    SetKey(kOrder[i], on);
  }
}

// Positions: 0 to 2 belong to the base, 3 is the phase, 4 and 5 the local point, 6 to 10 the keys.
// A failed step leaves the later arguments unread.
void GestureEvent::InitInstance(UInt32 argc, Value* argv) {
  Event::InitInstance(argc, argv);
  if (GetVM()->IsExceptionPending()) return;
  if (!ReadPhaseAndLocalArgs(argc, argv, false)) return;
  ReadKeyArgs(argc, argv, 6);
}

ClassObject* GestureEvent::GetEventClass() const { return ClassOfRecordIn(this, &kGestureEventClassRecord); }

// The Known flag travels inside mLocal. A point already worked out is not mapped again for the
// copy, and one still open is later mapped from the copied stage point through the copy's own
// target.
void GestureEvent::CopyGestureFieldsTo(GestureEvent* copy) const {
  std::memcpy(copy->mKeys, mKeys, sizeof(mKeys));
  copy->mLocal = mLocal;
  copy->mStageX = mStageX;
  copy->mStageY = mStageY;
  copy->mPhaseIndex = mPhaseIndex;
}

Event* GestureEvent::Clone() {
  Event* made = Event::Clone();
  // When CopyAs yields nothing, the object is still returned, with only the fields the base
  // copied.
  if (GestureEvent* copy = made ? CopyAs<GestureEvent>(made, &kGestureEventClassRecord) : nullptr)
    CopyGestureFieldsTo(copy);
  return made;
}

// Maps a stage point in twips into the space of the target, or of its parent with ofParent. False
// means the target has no display object; the outputs are then not written.
bool GestureEvent::MapFromStage(double xTwips, double yTwips, bool ofParent, double* xOut, double* yOut) const {
  Vyx::DisplayObjectBase* object = DisplayOfTarget(GetTarget());
  if (!object) return false;
  Vyx::DisplayObjectBase* space = ofParent ? object->GetParent() : object;
  // An object without a parent is mapped through a default matrix in place of a parent's.
  const Render::Matrix2D world = space ? space->GetWorldMatrix() : Render::Matrix2D();
  // The world matrix leads from the object's space to the stage, so its inverse is applied: under
  // a pure shift of 100 twips, stage x 300 becomes local x 200. The point passes through float,
  // which holds whole numbers exactly only up to 16777216.
  const Render::PointF local = world.TransformByInverse(Render::PointF(float(xTwips), float(yTwips)));
  *xOut = double(local.x);
  *yOut = double(local.y);
  return true;
}

void GestureEvent::WorkOutLocalPoint() {
  // A point that is known stays as it is, even if the target has moved since.
  if (mLocal.Known) return;
  // Without a display target the point becomes 0, 0 and is marked known just like a mapped one.
  if (!MapFromStage(mStageX, mStageY, false, &mLocal.V[0], &mLocal.V[1])) mLocal.V[0] = mLocal.V[1] = 0;
  mLocal.Known = 1;
}

// TransformGestureEvent - instance

TransformGestureEvent::TransformGestureEvent(TypeTraits* traits) : GestureEvent(traits) {}

TransformGestureEvent::~TransformGestureEvent() {}

void TransformGestureEvent::InitInstance(UInt32 argc, Value* argv) {
  // Calls the Event version directly. GestureEvent::InitInstance would read the scales and
  // rotation at 6 to 8 as key flags.
  Event::InitInstance(argc, argv);
  if (GetVM()->IsExceptionPending()) return;
  if (!ReadPhaseAndLocalArgs(argc, argv, false)) return;
  // Positions 6 to 8, stored without conversion to twips. The first read that answers false ends
  // the method, and values stored before it stay.
  if (!ReadNumberArg(argc, argv, 6, &mScaleX) || !ReadNumberArg(argc, argv, 7, &mScaleY) ||
      !ReadNumberArg(argc, argv, 8, &mRotation))
    return;
  // The bound on argc matters: Known is set only when an offset was really passed, so otherwise
  // WorkOutOffsets can still derive it. One offset given marks both axes as known.
  for (UInt32 i = 9; i < 11 && i < argc; ++i) {
    double v = 0;
    if (!ReadNumberArg(argc, argv, i, &v)) return;
    mOffset.V[i - 9] = v * kTwips;
    mOffset.Known = 1;
  }
  // The scales, rotation and offsets push the keys back to 11 to 15.
  ReadKeyArgs(argc, argv, 11);
}

ClassObject* TransformGestureEvent::GetEventClass() const {
  return ClassOfRecordIn(this, &kTransformGestureEventClassRecord);
}

Event* TransformGestureEvent::Clone() {
  Event* made = Event::Clone();
  TransformGestureEvent* copy =
      made ? CopyAs<TransformGestureEvent>(made, &kTransformGestureEventClassRecord) : nullptr;
  if (copy) {
    // The object comes from Event::Clone and not from GestureEvent::Clone, so the shared fields
    // have to be copied here too.
    CopyGestureFieldsTo(copy);
    copy->mStageOffsetX = mStageOffsetX;
    copy->mStageOffsetY = mStageOffsetY;
    copy->mScaleX = mScaleX;
    copy->mScaleY = mScaleY;
    copy->mRotation = mRotation;
  }
  return made;
}

// Maps the stage point and the same point moved by the stage offset into the parent's space and
// keeps the difference, which cancels any shift of the parent. For a parent scaled by 2 and
// shifted by 100 twips, stage x 300 with offset 40 gives (340 - 100) / 2 - (300 - 100) / 2 = 20
// twips, or 1 pixel.
void TransformGestureEvent::WorkOutOffsets() {
  if (mOffset.Known) return;
  double fromX = 0, fromY = 0, toX = 0, toY = 0;
  // Either call fails only for want of a display target, so the two fail together and the offsets
  // become 0.
  if (MapFromStage(GetStageX(), GetStageY(), true, &fromX, &fromY) &&
      MapFromStage(GetStageX() + mStageOffsetX, GetStageY() + mStageOffsetY, true, &toX, &toY)) {
    mOffset.V[0] = toX - fromX;
    mOffset.V[1] = toY - fromY;
  } else {
    mOffset.V[0] = mOffset.V[1] = 0;
  }
  mOffset.Known = 1;
}

// PressAndTapGestureEvent - instance

PressAndTapGestureEvent::PressAndTapGestureEvent(TypeTraits* traits) : GestureEvent(traits) {}

PressAndTapGestureEvent::~PressAndTapGestureEvent() {}

void PressAndTapGestureEvent::InitInstance(UInt32 argc, Value* argv) {
  Event::InitInstance(argc, argv);
  if (GetVM()->IsExceptionPending()) return;
  // Here the local point is worked out before an argument replaces one of its axes; the other two
  // constructors pass false.
  if (!ReadPhaseAndLocalArgs(argc, argv, true)) return;
  for (UInt32 i = 6; i < 8 && i < argc; ++i) {
    double v = 0;
    if (!ReadNumberArg(argc, argv, i, &v)) return;
    // Goes through the setter with axis 0 for argument 6 and axis 1 for argument 7. The keys
    // follow at 8 to 12.
    SetTapLocal(i - 6, v * kTwips);
  }
  ReadKeyArgs(argc, argv, 8);
}

ClassObject* PressAndTapGestureEvent::GetEventClass() const {
  return ClassOfRecordIn(this, &kPressAndTapGestureEventClassRecord);
}

Event* PressAndTapGestureEvent::Clone() {
  Event* made = Event::Clone();
  PressAndTapGestureEvent* copy =
      made ? CopyAs<PressAndTapGestureEvent>(made, &kPressAndTapGestureEventClassRecord) : nullptr;
  if (copy) {
    CopyGestureFieldsTo(copy);
    copy->mTapLocal = mTapLocal;
    copy->mTapStageX = mTapStageX;
    copy->mTapStageY = mTapStageY;
    // Goes with the two coordinates above: without the flag, a copy whose tap point is still open
    // would work it out as 0, 0.
    copy->mTapStageKnown = mTapStageKnown;
  }
  return made;
}

void PressAndTapGestureEvent::WorkOutTapLocalPoint() {
  if (mTapLocal.Known) return;
  // The flag is tested before the mapping, so a tap without a stage point gives 0, 0 and not the
  // image of coordinates that were never set.
  if (!mTapStageKnown || !MapFromStage(mTapStageX, mTapStageY, false, &mTapLocal.V[0], &mTapLocal.V[1]))
    mTapLocal.V[0] = mTapLocal.V[1] = 0;
  mTapLocal.Known = 1;
}

// Members

namespace {

// Declared without a general body on purpose of the lookup: a type with no specialization below
// fails to build and cannot pick up a wrong record.
template <typename T>
const NativeClassRecord* RecordOf();
template <>
const NativeClassRecord* RecordOf<GestureEvent>() {
  return &kGestureEventClassRecord;
}
template <>
const NativeClassRecord* RecordOf<TransformGestureEvent>() {
  return &kTransformGestureEventClassRecord;
}
template <>
const NativeClassRecord* RecordOf<PressAndTapGestureEvent>() {
  return &kPressAndTapGestureEventClassRecord;
}

// Takes the record from T, so the class that is checked and the pointer type that is returned
// cannot drift apart.
template <typename T>
T* ThisEvent(VirtualMachine* vm, const Value& thisValue) {
  return NativeThis<T>(vm, thisValue, RecordOf<T>());
}

// Written against GestureEvent alone; the subclass tables list no key members, since their type
// records name GestureEvent as base.
template <GestureEvent::ModifierKey kKey>
void KeyGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (GestureEvent* e = ThisEvent<GestureEvent>(vm, *thisValue)) result->SetBool(e->GetKey(kKey));
}

template <GestureEvent::ModifierKey kKey>
void KeySet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  GestureEvent* e = ThisEvent<GestureEvent>(vm, *thisValue);
  bool on = false;
  ReadBooleanArg(argc, argv, 0, &on);
  if (e) e->SetKey(kKey, on);
}

// A coordinate member pair over the twips accessors of T by axis: the
// getter answers pixels, the setter converts with ToNumber and stores
// twips.
template <typename T, double (T::*kGet)(UInt32), UInt32 kAxis>
void PixelGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (T* e = ThisEvent<T>(vm, *thisValue)) result->SetNumber((e->*kGet)(kAxis) * kPixels);
}

// A failed conversion leaves the stored coordinate alone. A script value of 2.5 reaches the setter
// as 50 twips, with the axis as first argument.
template <typename T, void (T::*kSet)(UInt32, double), UInt32 kAxis>
void PixelSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  T* e = ThisEvent<T>(vm, *thisValue);
  double v = 0;
  if (e && ReadNumberArg(argc, argv, 0, &v)) (e->*kSet)(kAxis, v * kTwips);
}

// The stage accessors take no axis and have no setter row in the tables, so script can read these
// coordinates but not assign them.
template <typename T, double (T::*kGet)() const>
void StagePixelGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (T* e = ThisEvent<T>(vm, *thisValue)) result->SetNumber((e->*kGet)() * kPixels);
}

// Scales and rotation: stored and answered as they are.
template <double (TransformGestureEvent::*kGet)() const>
void ValueGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (TransformGestureEvent* e = ThisEvent<TransformGestureEvent>(vm, *thisValue)) result->SetNumber((e->*kGet)());
}

template <void (TransformGestureEvent::*kSet)(double)>
void ValueSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  TransformGestureEvent* e = ThisEvent<TransformGestureEvent>(vm, *thisValue);
  double v = 0;
  if (e && ReadNumberArg(argc, argv, 0, &v)) (e->*kSet)(v);
}

void PhaseGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  GestureEvent* e = ThisEvent<GestureEvent>(vm, *thisValue);
  if (!e) return;
  const SInt32 index = e->GetPhaseIndex();
  // The range test keeps the index inside kPhaseNames and keeps its null entry at 0 away from
  // InternConst. Outside the range script gets the null string, not an empty one.
  if (index > GestureEvent::kPhase_None && index <= GestureEvent::kPhase_Update)
    result->AssignString(vm->InternConst(kPhaseNames[index]));
  else
    result->AssignString(ScriptString(vm->GetStringManager()->GetNullNode()));
}

void PhaseSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  GestureEvent* e = ThisEvent<GestureEvent>(vm, *thisValue);
  // argv[0] is read directly, hence the test of argc. The answer of SetPhaseFrom can be dropped
  // because on false the phase has not changed.
  if (e && argc > 0) e->SetPhaseFrom(argv[0]);
}

template <typename T>
void CloneMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  T* e = ThisEvent<T>(vm, *thisValue);
  if (!e) return;
  ThunkResultHolder<Event> holder(vm, result);
  // Clone is virtual, so even the thunk made for GestureEvent copies a subclass instance through
  // that subclass.
  holder.Adopt(e->Clone());
}

// The first entry is the class name, the rest are property names in print order. The length, 14
// here, is repeated by hand in the method table.
const char* const kGestureNames[] = {"GestureEvent", "type",    "bubbles", "cancelable", "phase",
                                     "localX",       "localY",  "stageX",  "stageY",     "ctrlKey",
                                     "altKey",       "shiftKey", "commandKey", "controlKey"};
const char* const kTransformNames[] = {"TransformGestureEvent", "type",     "bubbles",    "cancelable", "phase",
                                       "localX",                "localY",   "stageX",     "stageY",     "scaleX",
                                       "scaleY",                "rotation", "offsetX",    "offsetY",    "ctrlKey",
                                       "altKey",                "shiftKey", "commandKey", "controlKey"};
const char* const kPressAndTapNames[] = {"PressAndTapGestureEvent", "type",      "bubbles",  "cancelable",
                                         "phase",                   "localX",    "localY",   "tapLocalX",
                                         "tapLocalY",               "ctrlKey",   "altKey",   "shiftKey",
                                         "commandKey",              "controlKey"};

// kNames arrives as a bare pointer without a length, so kCount has to equal the number of entries,
// class name included: 14, 19 and 14 for the three lists.
template <typename T, const char* const* kNames, UInt32 kCount>
void ToStringMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                    Value*) {
  if (T* e = ThisEvent<T>(vm, *thisValue)) e->WriteFormatted(result, kNames, kCount);
}

const NotImplementedMember kGestureEventMember = {"instance::", "GestureEvent", ""};

constexpr UInt32 Getter() { return PackMethod(0, kMember_Getter, 0, 0); }
constexpr UInt32 Setter() { return PackMethod(0, kMember_Setter, 1, 1); }
constexpr UInt32 Method() { return PackMethod(0, kMember_Method, 0, 0); }

// Expands to two rows, getter then setter, so one use counts twice in the size of a method table.
// The same holds for the two macros below.
#define VYX_GESTURE_KEY(name, key)                                                    \
  {KeyGet<GestureEvent::key>, &kBooleanType, name, nullptr, Getter()},                \
      {KeySet<GestureEvent::key>, nullptr, name, nullptr, Setter()}
#define VYX_GESTURE_PIXELS(T, name, get, set, axis)                                   \
  {PixelGet<T, &T::get, axis>, &kNumberType, name, nullptr, Getter()},                \
      {PixelSet<T, &T::set, axis>, nullptr, name, nullptr, Setter()}
#define VYX_GESTURE_VALUE(name, get, set)                                             \
  {ValueGet<&TransformGestureEvent::get>, &kNumberType, name, nullptr, Getter()},     \
      {ValueSet<&TransformGestureEvent::set>, nullptr, name, nullptr, Setter()}

// The 21 rows are 10 for the five keys, 4 for the local point, 2 for the stage point, 2 for the
// phase, and clone, toString and updateAfterEvent.
const NativeMethodRecord kGestureEventMethods[21] = {
    VYX_GESTURE_KEY("altKey", kKey_Alt),
    VYX_GESTURE_KEY("ctrlKey", kKey_Ctrl),
    VYX_GESTURE_KEY("shiftKey", kKey_Shift),
    VYX_GESTURE_KEY("commandKey", kKey_Command),
    VYX_GESTURE_KEY("controlKey", kKey_Control),
    VYX_GESTURE_PIXELS(GestureEvent, "localX", GetLocal, SetLocal, 0),
    VYX_GESTURE_PIXELS(GestureEvent, "localY", GetLocal, SetLocal, 1),
    {StagePixelGet<GestureEvent, &GestureEvent::GetStageX>, &kNumberType, "stageX", nullptr, Getter()},
    {StagePixelGet<GestureEvent, &GestureEvent::GetStageY>, &kNumberType, "stageY", nullptr, Getter()},
    {PhaseGet, &kStringType, "phase", nullptr, Getter()},
    {PhaseSet, nullptr, "phase", nullptr, Setter()},
    {CloneMethod<GestureEvent>, &kEventType, "clone", nullptr, Method()},
    {ToStringMethod<GestureEvent, kGestureNames, 14>, &kStringType, "toString", nullptr, Method()},
    {NotImplementedMemberThunk<kGestureEventMember>, nullptr, "updateAfterEvent", nullptr, Method()},
};

// Twelve rows: two offsets, two scales and the rotation at two rows each, then clone and toString.
// Phase, keys, local and stage point are left to the base class.
const NativeMethodRecord kTransformGestureEventMethods[12] = {
    VYX_GESTURE_PIXELS(TransformGestureEvent, "offsetX", GetOffset, SetOffset, 0),
    VYX_GESTURE_PIXELS(TransformGestureEvent, "offsetY", GetOffset, SetOffset, 1),
    VYX_GESTURE_VALUE("scaleX", GetScaleX, SetScaleX),
    VYX_GESTURE_VALUE("scaleY", GetScaleY, SetScaleY),
    VYX_GESTURE_VALUE("rotation", GetRotation, SetRotation),
    {CloneMethod<TransformGestureEvent>, &kEventType, "clone", nullptr, Method()},
    {ToStringMethod<TransformGestureEvent, kTransformNames, 19>, &kStringType, "toString", nullptr, Method()},
};

// Eight rows: 4 for the tap local point, 2 read-only ones for its stage point, then clone and
// toString.
const NativeMethodRecord kPressAndTapGestureEventMethods[8] = {
    VYX_GESTURE_PIXELS(PressAndTapGestureEvent, "tapLocalX", GetTapLocal, SetTapLocal, 0),
    VYX_GESTURE_PIXELS(PressAndTapGestureEvent, "tapLocalY", GetTapLocal, SetTapLocal, 1),
    {StagePixelGet<PressAndTapGestureEvent, &PressAndTapGestureEvent::GetTapStageX>, &kNumberType, "tapStageX",
     nullptr, Getter()},
    {StagePixelGet<PressAndTapGestureEvent, &PressAndTapGestureEvent::GetTapStageY>, &kNumberType, "tapStageY",
     nullptr, Getter()},
    {CloneMethod<PressAndTapGestureEvent>, &kEventType, "clone", nullptr, Method()},
    {ToStringMethod<PressAndTapGestureEvent, kPressAndTapNames, 14>, &kStringType, "toString", nullptr, Method()},
};

#undef VYX_GESTURE_KEY
#undef VYX_GESTURE_PIXELS
#undef VYX_GESTURE_VALUE

// Constants

const NativeFieldRecord kGestureEventConstants[1] = {TextConstant("GESTURE_TWO_FINGER_TAP", 0)};
const char* const kGestureEventTexts[1] = {"gestureTwoFingerTap"};

const NativeFieldRecord kTransformGestureEventConstants[4] = {
    TextConstant("GESTURE_PAN", 0),
    TextConstant("GESTURE_ROTATE", 1),
    TextConstant("GESTURE_SWIPE", 2),
    TextConstant("GESTURE_ZOOM", 3),
};
// Follows the indexes of the constants above: GESTURE_SWIPE has 2 and takes "gestureSwipe".
const char* const kTransformGestureEventTexts[4] = {"gesturePan", "gestureRotate", "gestureSwipe", "gestureZoom"};

const NativeFieldRecord kPressAndTapGestureEventConstants[1] = {TextConstant("GESTURE_PRESS_AND_TAP", 0)};
const char* const kPressAndTapGestureEventTexts[1] = {"gesturePressAndTap"};

const NativeFieldRecord kGesturePhaseConstants[4] = {
    TextConstant("ALL", 0),
    TextConstant("BEGIN", 1),
    TextConstant("END", 2),
    TextConstant("UPDATE", 3),
};
// The same strings as in kPhaseNames but one place earlier: "begin" is at 1 here and at 2 there. A
// changed spelling has to go into both, or SetPhaseFrom no longer recognizes the constant.
const char* const kGesturePhaseTexts[4] = {"all", "begin", "end", "update"};

// GesturePhase has no native instance class here, so it uses the enumeration builder and not
// BuildTextConstantClass.
StaticTraits* BuildGesturePhaseClass(VirtualMachine* vm) {
  return BuildEnumerationClass(vm, &kGesturePhaseClassRecord, kGesturePhaseTexts, nullptr);
}

// Final and derived from Object, not from an event type: the class only carries names.
const NativeTypeRecord kGesturePhaseType = {kFinal, "GesturePhase", kEvents, &kObjectType, kNoInterfaces};

}  // namespace

const NativeTypeRecord kGestureEventType = {kPlain, "GestureEvent", kEvents, &kEventType, kNoInterfaces};

// The 1 and the 21 repeat the lengths of the constant and method tables and must change with them.
const NativeClassRecord kGestureEventClassRecord = {
    &kGestureEventType,
    BuildTextConstantClass<NativeObjectTraits<GestureEvent>, &kGestureEventClassRecord, kGestureEventTexts>,
    0, 1, 21, 0, nullptr, kGestureEventConstants, kGestureEventMethods, nullptr};

const NativeTypeRecord kTransformGestureEventType = {kPlain, "TransformGestureEvent", kEvents, &kGestureEventType,
                                                     kNoInterfaces};

// Counts 4 constants and 12 methods, only those this class adds to or redefines from GestureEvent.
const NativeClassRecord kTransformGestureEventClassRecord = {
    &kTransformGestureEventType,
    BuildTextConstantClass<NativeObjectTraits<TransformGestureEvent>, &kTransformGestureEventClassRecord,
                           kTransformGestureEventTexts>,
    0, 4, 12, 0, nullptr, kTransformGestureEventConstants, kTransformGestureEventMethods, nullptr};

const NativeTypeRecord kPressAndTapGestureEventType = {kPlain, "PressAndTapGestureEvent", kEvents,
                                                       &kGestureEventType, kNoInterfaces};

// Counts 1 constant and 8 methods, again without the members that come from GestureEvent.
const NativeClassRecord kPressAndTapGestureEventClassRecord = {
    &kPressAndTapGestureEventType,
    BuildTextConstantClass<NativeObjectTraits<PressAndTapGestureEvent>, &kPressAndTapGestureEventClassRecord,
                           kPressAndTapGestureEventTexts>,
    0, 1, 8, 0, nullptr, kPressAndTapGestureEventConstants, kPressAndTapGestureEventMethods, nullptr};

const NativeClassRecord kGesturePhaseClassRecord =
    Enumeration(&kGesturePhaseType, BuildGesturePhaseClass, kGesturePhaseConstants);

}  // namespace AS3
}  // namespace Ambrel
