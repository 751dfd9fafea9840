// The native instances of flash.events.GestureEvent (a gesture at a
// stage point, with its phase and modifier keys), TransformGestureEvent
// (pan, zoom, rotate, swipe: offset, scale and rotation) and
// PressAndTapGestureEvent (a second point's tap), and the enumeration
// GesturePhase. Positions are kept in twips and answered in pixels; the
// local point, the offsets in the target's parent space and the tap's
// local point are worked out from the stage values on first use, against
// the target of that moment, and then kept. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_EVENTS_GESTUREEVENTCLASSES_H
#define AMBREL_AS3_LIB_FLASH_EVENTS_GESTUREEVENTCLASSES_H

#include "as3/lib/flash_events/Event.h"

namespace Ambrel {
namespace Vyx {
struct CoreEvent;
}
namespace AS3 {

class EventDispatcher;

// A point in twips that is worked out from stage values on first use and
// then kept; V[0] is x, V[1] y, valid once Known is set.
struct LazyPoint {
  double V[2] = {0, 0};
  UInt8 Known = 0;
};

class GestureEvent : public Event {
 public:
  // Phase indices; 0 answers the null string.
  enum : SInt32 { kPhase_None = 0, kPhase_All = 1, kPhase_Begin = 2, kPhase_End = 3, kPhase_Update = 4 };

  // Phase "all", no modifiers, every point (0, 0) and the local point
  // not yet worked out.
  explicit GestureEvent(TypeTraits* traits);
  ~GestureEvent() override;
  // type, bubbles, cancelable, phase, localX, localY, ctrlKey, altKey,
  // shiftKey, commandKey, controlKey; further arguments are ignored.
  void InitInstance(UInt32 argc, Value* argv) override;

  ClassObject* GetEventClass() const override;
  // Event::Clone, then the gesture fields.
  Event* Clone() override;

  // The phase rule of the setter and the constructor: null gives index 0,
  // anything else its ToString compared with the four phase names (any
  // other text gives 0). false, nothing changed, when the conversion
  // raised.
  bool SetPhaseFrom(const Value& value);
  SInt32 GetPhaseIndex() const { return mPhaseIndex; }
  void SetPhaseIndex(SInt32 index) { mPhaseIndex = index; }

  // Twips, axis 0 x and 1 y. The local point is worked out first when
  // it is not yet known; a setter then replaces one coordinate.
  double GetLocal(UInt32 axis) {
    WorkOutLocalPoint();
    return mLocal.V[axis];
  }
  void SetLocal(UInt32 axis, double twips) {
    WorkOutLocalPoint();
    mLocal.V[axis] = twips;
  }
  double GetStageX() const { return mStageX; }
  double GetStageY() const { return mStageY; }
  void SetStagePoint(double xTwips, double yTwips) {
    mStageX = xTwips;
    mStageY = yTwips;
  }

  // Modifier keys, in the order of the members' table.
  enum ModifierKey : UInt32 { kKey_Alt, kKey_Ctrl, kKey_Shift, kKey_Command, kKey_Control, kKeyCount };
  bool GetKey(ModifierKey key) const { return mKeys[key] != 0; }
  void SetKey(ModifierKey key, bool on) { mKeys[key] = on ? 1 : 0; }

 protected:
  // The stage point (twips) through the inverse world matrix of the
  // target's display object (a singular matrix undoes its translation
  // only), or of its parent when ofParent is set (no parent: the
  // identity). false when the target is no display object.
  bool MapFromStage(double xTwips, double yTwips, bool ofParent, double* xOut, double* yOut) const;
  // Arguments 4 to 6 (phase, localX, localY): the local point is set
  // from the coordinates given and marked known; with workOutFirst, it is
  // worked out before a coordinate replaces its part (as the setters
  // do). false when a conversion raised.
  bool ReadPhaseAndLocalArgs(UInt32 argc, Value* argv, bool workOutFirst);
  // The five Boolean modifier arguments from position first: ctrlKey,
  // altKey, shiftKey, commandKey, controlKey.
  void ReadKeyArgs(UInt32 argc, Value* argv, UInt32 first);
  void CopyGestureFieldsTo(GestureEvent* copy) const;

 private:
  void WorkOutLocalPoint();

  LazyPoint mLocal;
  double mStageX = 0;
  double mStageY = 0;
  SInt32 mPhaseIndex = kPhase_All;
  UInt8 mKeys[kKeyCount] = {};
};

class TransformGestureEvent : public GestureEvent {
 public:
  // Scales 1, rotation 0, no offsets.
  explicit TransformGestureEvent(TypeTraits* traits);
  ~TransformGestureEvent() override;
  // type, bubbles, cancelable, phase, localX, localY, scaleX, scaleY,
  // rotation, offsetX, offsetY, ctrlKey, altKey, shiftKey, commandKey,
  // controlKey. The offsets are taken as the offsets the getters answer.
  void InitInstance(UInt32 argc, Value* argv) override;

  ClassObject* GetEventClass() const override;
  // The gesture copy, then the stage offsets, scales and rotation; the
  // copy works out its offsets afresh.
  Event* Clone() override;

  // Twips, by axis; the offsets in the target's parent space, worked out
  // first when not yet known.
  double GetOffset(UInt32 axis) {
    WorkOutOffsets();
    return mOffset.V[axis];
  }
  void SetOffset(UInt32 axis, double twips) {
    WorkOutOffsets();
    mOffset.V[axis] = twips;
  }
  void SetStageOffset(double xTwips, double yTwips) {
    mStageOffsetX = xTwips;
    mStageOffsetY = yTwips;
  }
  double GetScaleX() const { return mScaleX; }
  double GetScaleY() const { return mScaleY; }
  double GetRotation() const { return mRotation; }
  void SetScaleX(double v) { mScaleX = v; }
  void SetScaleY(double v) { mScaleY = v; }
  void SetRotation(double v) { mRotation = v; }

 private:
  void WorkOutOffsets();

  double mStageOffsetX = 0;
  double mStageOffsetY = 0;
  LazyPoint mOffset;
  double mScaleX = 1.0;
  double mScaleY = 1.0;
  double mRotation = 0;
};

class PressAndTapGestureEvent : public GestureEvent {
 public:
  // No tap point.
  explicit PressAndTapGestureEvent(TypeTraits* traits);
  ~PressAndTapGestureEvent() override;
  // type, bubbles, cancelable, phase, localX, localY, tapLocalX,
  // tapLocalY, ctrlKey, altKey, shiftKey, commandKey, controlKey; each
  // coordinate as its setter stores it.
  void InitInstance(UInt32 argc, Value* argv) override;

  ClassObject* GetEventClass() const override;
  // The gesture copy, then the tap points and their flags.
  Event* Clone() override;

  // Twips, by axis; the tap's local point is worked out first when not
  // yet known: the tap stage point in the target's space, (0, 0) without
  // a tap.
  double GetTapLocal(UInt32 axis) {
    WorkOutTapLocalPoint();
    return mTapLocal.V[axis];
  }
  void SetTapLocal(UInt32 axis, double twips) {
    WorkOutTapLocalPoint();
    mTapLocal.V[axis] = twips;
  }
  double GetTapStageX() const { return mTapStageX; }
  double GetTapStageY() const { return mTapStageY; }
  // The tap point of the movie's gesture (twips).
  void SetTapStagePoint(double xTwips, double yTwips) {
    mTapStageX = xTwips;
    mTapStageY = yTwips;
    mTapStageKnown = 1;
  }

 private:
  void WorkOutTapLocalPoint();

  LazyPoint mTapLocal;
  double mTapStageX = 0;
  double mTapStageY = 0;
  UInt8 mTapStageKnown = 0;
};

// A new gesture event of the dispatcher's movie for a core gesture record
// (ids 0x100001f to 0x1000022, the root's GestureCoreEvent): the class
// and type by the gesture kind, target the dispatcher, bubbles set,
// cancelable clear, the modifier keys, the stage point, and per class
// the stage offset, scales, rotation and phase (by the id) or the tap
// point. One count for the caller; null for another record, an unknown
// kind, an absent class or a failed construction (the exception
// cleared).
GestureEvent* CreateGestureEvent(EventDispatcher* dispatcher, const Vyx::CoreEvent& event);

extern const NativeTypeRecord kGestureEventType;
extern const NativeClassRecord kGestureEventClassRecord;
extern const NativeTypeRecord kTransformGestureEventType;
extern const NativeClassRecord kTransformGestureEventClassRecord;
extern const NativeTypeRecord kPressAndTapGestureEventType;
extern const NativeClassRecord kPressAndTapGestureEventClassRecord;
extern const NativeClassRecord kGesturePhaseClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_EVENTS_GESTUREEVENTCLASSES_H
