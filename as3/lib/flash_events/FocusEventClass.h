// The native instance of flash.events.FocusEvent: the interactive object
// that gains or loses the focus, the shift state and the key code. Main
// thread only.
#ifndef AMBREL_AS3_LIB_FLASH_EVENTS_FOCUSEVENTCLASS_H
#define AMBREL_AS3_LIB_FLASH_EVENTS_FOCUSEVENTCLASS_H

#include "as3/lib/flash_events/Event.h"

namespace Ambrel {
namespace AS3 {

class FocusEvent : public Event {
 public:
  // No related object, shift clear, key code 0.
  explicit FocusEvent(TypeTraits* traits);
  ~FocusEvent() override;
  // The event's references, then the related object.
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;
  // type, bubbles, cancelable, relatedObject, shiftKey, keyCode; further
  // arguments are ignored.
  void InitInstance(UInt32 argc, Value* argv) override;

  ClassObject* GetEventClass() const override;
  // Event::Clone, then the related object, shift state and key code.
  Event* Clone() override;

  ScriptObject* GetRelatedObject() const { return mpRelatedObject.Get(); }
  // Kept only when object is an InteractiveObject, else null.
  void SetRelatedObject(ScriptObject* object);
  bool GetShiftKey() const { return mShiftKey != 0; }
  void SetShiftKey(bool on) { mShiftKey = on ? 1 : 0; }
  UInt32 GetKeyCode() const { return mKeyCode; }
  void SetKeyCode(UInt32 code) { mKeyCode = code; }

 private:
  UInt8 mShiftKey = 0;
  UInt32 mKeyCode = 0;
  GcRef<ScriptObject> mpRelatedObject;
};

extern const NativeTypeRecord kFocusEventType;
extern const NativeClassRecord kFocusEventClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_EVENTS_FOCUSEVENTCLASS_H
