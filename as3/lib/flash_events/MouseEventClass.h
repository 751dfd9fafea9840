// The native instance of flash.events.MouseEvent: a pointer event with
// the pointer position in the target's local space (kept in twips,
// answered in pixels), the stage position computed from the target's
// world matrix on every read, modifier keys, the buttons word (bit 0 is
// buttonDown), the wheel delta and the related interactive object.
// Script-made events keep the zero defaults; the movie's own mouse
// events are made by CreateMouseEvent. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_EVENTS_MOUSEEVENTCLASS_H
#define AMBREL_AS3_LIB_FLASH_EVENTS_MOUSEEVENTCLASS_H

#include "as3/lib/flash_events/Event.h"
#include "render/Matrix2D.h"

namespace Ambrel {
namespace Vyx {
struct CoreEvent;
}
namespace AS3 {

class EventDispatcher;

class MouseEvent : public Event {
 public:
  // Every field zero, no related object.
  explicit MouseEvent(TypeTraits* traits);
  ~MouseEvent() override;
  // The event's references, then the related object.
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;
  // type, bubbles, cancelable, localX, localY, relatedObject, ctrlKey,
  // altKey, shiftKey, buttonDown, delta; further arguments are ignored.
  void InitInstance(UInt32 argc, Value* argv) override;

  ClassObject* GetEventClass() const override;
  // Event::Clone, then the modifier keys, delta, related object, local
  // position and buttons word.
  Event* Clone() override;

  // Twips.
  double GetLocalX() const { return mLocalX; }
  double GetLocalY() const { return mLocalY; }
  // A new local point forgets the stage point the event was made with.
  void SetLocal(double xTwips, double yTwips) {
    mLocalX = xTwips;
    mLocalY = yTwips;
    mStageKept = 0;
  }
  // The stage point (twips) the local point was found from, under the
  // target's world matrix of that time.
  void SetStagePoint(double xTwips, double yTwips, const Render::Matrix2D& worldMatrix);
  // Pixels: the kept stage point while the target's world matrix is the
  // one it was found under, else the local position through the present
  // world matrix of the target's display object (single precision); 0
  // when the target is not a display object.
  double GetStageX();
  double GetStageY();

  UInt32 GetButtons() const { return mButtons; }
  void SetButtons(UInt32 buttons) { mButtons = buttons; }
  bool IsButtonDown() const { return (mButtons & 1) != 0; }
  void SetButtonDown(bool down) { mButtons = down ? (mButtons | 1u) : (mButtons & ~1u); }
  SInt32 GetDelta() const { return mDelta; }
  void SetDelta(SInt32 delta) { mDelta = delta; }
  bool GetAltKey() const { return mAltKey != 0; }
  bool GetCtrlKey() const { return mCtrlKey != 0; }
  bool GetShiftKey() const { return mShiftKey != 0; }
  void SetAltKey(bool on) { mAltKey = on ? 1 : 0; }
  void SetCtrlKey(bool on) { mCtrlKey = on ? 1 : 0; }
  void SetShiftKey(bool on) { mShiftKey = on ? 1 : 0; }

  ScriptObject* GetRelatedObject() const { return mpRelatedObject.Get(); }
  // Kept only when object is an InteractiveObject, else null.
  void SetRelatedObject(ScriptObject* object);

 private:
  bool GetStagePoint(double* x, double* y);

  SInt32 mDelta = 0;
  GcRef<ScriptObject> mpRelatedObject;
  double mLocalX = 0;
  double mLocalY = 0;
  // Valid while mStageKept is set.
  double mStageX = 0;
  double mStageY = 0;
  Render::Matrix2D mStageMatrix;
  UInt32 mButtons = 0;
  UInt8 mAltKey = 0;
  UInt8 mCtrlKey = 0;
  UInt8 mShiftKey = 0;
  UInt8 mStageKept = 0;
};

// The relatedObject setters' argument coerced to InteractiveObject (no
// argument: null) into *out; false with an exception pending.
bool ReadRelatedObjectArg(VirtualMachine* vm, UInt32 argc, const Value* argv, CountedValue* out);

// A new MouseEvent of the dispatcher's movie for a core mouse event:
// constructed with the type, target the dispatcher, bubbles unless the
// id is rollOver or rollOut, the local point of the event's pointer in
// the target's space and the pointer's buttons word (the word before
// the last update for the over and out types); while the VM's
// extensions are on, a MouseEventEx with the record's mouse, button and
// nesting indices. One count for the caller; null when the class is
// absent or its construction failed (the exception cleared).
MouseEvent* CreateMouseEvent(EventDispatcher* dispatcher, const Vyx::CoreEvent& event, const ScriptString& type);

extern const NativeTypeRecord kMouseEventType;
extern const NativeClassRecord kMouseEventClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_EVENTS_MOUSEEVENTCLASS_H
