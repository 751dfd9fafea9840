// The native instances of flash.events.AppLifecycleEvent (the app paused
// or resumed) and flash.events.StageOrientationEvent (the orientation
// before and after a change), and the enumeration StageOrientation. Main
// thread only.
#ifndef AMBREL_AS3_LIB_FLASH_EVENTS_DEVICEEVENTCLASSES_H
#define AMBREL_AS3_LIB_FLASH_EVENTS_DEVICEEVENTCLASSES_H

#include "as3/lib/flash_events/Event.h"

namespace Ambrel {
namespace AS3 {

// Each text field is null (a string without a node, or the null node) or
// a String: the constructor converts every other argument with ToString,
// and nothing else writes the fields.
class AppLifecycleEvent : public Event {
 public:
  // Status null.
  explicit AppLifecycleEvent(TypeTraits* traits);
  ~AppLifecycleEvent() override;
  // type, bubbles, cancelable, status; further arguments are ignored.
  void InitInstance(UInt32 argc, Value* argv) override;

  ClassObject* GetEventClass() const override;
  // Event::Clone, then the status.
  Event* Clone() override;

  const ScriptString& GetStatus() const { return mStatus; }

 private:
  ScriptString mStatus;
};

class StageOrientationEvent : public Event {
 public:
  // Both orientations null.
  explicit StageOrientationEvent(TypeTraits* traits);
  ~StageOrientationEvent() override;
  // type, bubbles, cancelable, beforeOrientation, afterOrientation;
  // further arguments are ignored.
  void InitInstance(UInt32 argc, Value* argv) override;

  ClassObject* GetEventClass() const override;
  // Event::Clone, then both orientations.
  Event* Clone() override;

  const ScriptString& GetBeforeOrientation() const { return mBefore; }
  const ScriptString& GetAfterOrientation() const { return mAfter; }

 private:
  ScriptString mBefore;
  ScriptString mAfter;
};

extern const NativeTypeRecord kAppLifecycleEventType;
extern const NativeClassRecord kAppLifecycleEventClassRecord;
extern const NativeTypeRecord kStageOrientationEventType;
extern const NativeClassRecord kStageOrientationEventClassRecord;
extern const NativeClassRecord kStageOrientationClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_EVENTS_DEVICEEVENTCLASSES_H
