// The native instance of flash.events.TouchEvent: a touch point's event
// with its stage position, the position and contact size in the target's
// local space (found from the stage values through the target's world
// matrix on first use, unless given), pressure, the touch point id, the
// primary-point flag, five modifier keys and the related interactive
// object. Positions and sizes are kept in twips and answered in pixels.
// The movie's own touch events are made by CreateTouchEvent. Main thread
// only.
#ifndef AMBREL_AS3_LIB_FLASH_EVENTS_TOUCHEVENTCLASS_H
#define AMBREL_AS3_LIB_FLASH_EVENTS_TOUCHEVENTCLASS_H

#include "as3/lib/flash_events/Event.h"

namespace Ambrel {
namespace Vyx {
struct CoreEvent;
}
namespace AS3 {

class EventDispatcher;

class TouchEvent : public Event {
 public:
  enum Modifier : UInt32 { kAlt, kCtrl, kShift, kCommand, kControl, kModifierCount };

  // Every field zero, no related object, local values not computed.
  explicit TouchEvent(TypeTraits* traits);
  ~TouchEvent() override;
  // The event's references, then the related object.
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;
  // type, bubbles, cancelable, touchPointID, isPrimaryTouchPoint, localX,
  // localY, sizeX, sizeY (any of these four marks the local values
  // computed), pressure, relatedObject, ctrlKey, altKey, shiftKey,
  // commandKey, controlKey; further arguments are ignored.
  void InitInstance(UInt32 argc, Value* argv) override;

  ClassObject* GetEventClass() const override;
  // Event::Clone, then every field including the computed mark.
  Event* Clone() override;

  bool GetModifier(Modifier key) const { return mModifiers[key] != 0; }
  void SetModifier(Modifier key, bool on) { mModifiers[key] = on ? 1 : 0; }
  bool IsPrimaryTouchPoint() const { return mPrimary != 0; }
  void SetPrimaryTouchPoint(bool on) { mPrimary = on ? 1 : 0; }
  SInt32 GetTouchPointId() const { return mTouchPointId; }
  void SetTouchPointId(SInt32 id) { mTouchPointId = id; }
  double GetPressure() const { return mPressure; }
  void SetPressure(double pressure) { mPressure = pressure; }

  // Twips. The stage point and the contact size as the movie reports
  // them; the local values are found from these on first use.
  double GetStageX() const { return mStageX; }
  double GetStageY() const { return mStageY; }
  void SetStagePoint(double xTwips, double yTwips) {
    mStageX = xTwips;
    mStageY = yTwips;
  }
  void SetContactSize(double widthTwips, double heightTwips) {
    mSizeX = widthTwips;
    mSizeY = heightTwips;
  }
  // The local values (twips): localX, localY, sizeX, sizeY in that
  // order; each read or write computes them first.
  enum Local : UInt32 { kLocalX, kLocalY, kSizeX, kSizeY, kLocalCount };
  double GetLocal(Local which);
  void SetLocal(Local which, double twips);

  ScriptObject* GetRelatedObject() const { return mpRelatedObject.Get(); }
  // Kept only when object is an InteractiveObject, else null.
  void SetRelatedObject(ScriptObject* object);

 private:
  // Unless computed: the stage point and the contact size, each taken as
  // a point, through the inverse world matrix of the target's display
  // object (a singular one undoes only its translation); all four 0 when
  // the target is not a display object.
  void ComputeLocal();

  UInt8 mModifiers[kModifierCount] = {};
  GcRef<ScriptObject> mpRelatedObject;
  double mLocalX = 0;
  double mLocalY = 0;
  double mSizeX = 0;
  double mSizeY = 0;
  double mStageX = 0;
  double mStageY = 0;
  double mPressure = 0;
  SInt32 mTouchPointId = 0;
  UInt8 mPrimary = 0;
  UInt8 mLocalComputed = 0;
};

// A new TouchEvent of the dispatcher's movie for a core touch event:
// constructed with the type, target the dispatcher, bubbles set, the
// touch point of the record's pointer (id, primary flag, pressure,
// contact size, stage position), relatedObject the dispatcher when it is
// an InteractiveObject. One count for the caller; null when the record's
// pointer index names none of the movie's pointers, the class is absent
// or its construction failed (the exception cleared).
TouchEvent* CreateTouchEvent(EventDispatcher* dispatcher, const Vyx::CoreEvent& event, const ScriptString& type);

extern const NativeTypeRecord kTouchEventType;
extern const NativeClassRecord kTouchEventClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_EVENTS_TOUCHEVENTCLASS_H
