// The event classes of the player's extension package ambrel.vyx:
// MouseEventEx, KeyboardEventEx, FocusEventEx and TextEventEx carry the
// index of the mouse, controller or button behind a standard event, and
// the movie's event creators make them while the VM's extensions are on;
// MouseCursorEvent reports a cursor change, IMEEventEx carries an IME
// message, GamePadAnalogEvent analog stick values. The index, cursor and
// message fields are script variables (slots over the native fields);
// GamePadAnalogEvent's fields are reached through accessors. Every class
// is final. Main thread only.
#ifndef AMBREL_AS3_LIB_AMBREL_VYX_EXTENSIONEVENTCLASSES_H
#define AMBREL_AS3_LIB_AMBREL_VYX_EXTENSIONEVENTCLASSES_H

#include "as3/lib/flash_events/FocusEventClass.h"
#include "as3/lib/flash_events/KeyboardEventClass.h"
#include "as3/lib/flash_events/MouseEventClass.h"
#include "as3/lib/flash_events/StatusEventClasses.h"

namespace Ambrel {
namespace AS3 {

// Copies are MouseEventEx with the three indices.
class MouseEventEx : public MouseEvent {
 public:
  explicit MouseEventEx(TypeTraits* traits) : MouseEvent(traits) {}
  ClassObject* GetEventClass() const override;
  Event* Clone() override;

  void SetIndices(UInt32 mouseIdx, UInt32 buttonIdx, UInt32 nestingIdx) {
    mMouseIdx = mouseIdx;
    mButtonIdx = buttonIdx;
    mNestingIdx = nestingIdx;
  }
  UInt32 GetMouseIdx() const { return mMouseIdx; }
  UInt32 GetButtonIdx() const { return mButtonIdx; }
  UInt32 GetNestingIdx() const { return mNestingIdx; }

 private:
  friend struct ExtensionEventLayout;  // the field records' offsets
  UInt32 mMouseIdx = 0;
  UInt32 mButtonIdx = 0;
  UInt32 mNestingIdx = 0;
};

// Copies are KeyboardEventEx with the controller index.
class KeyboardEventEx : public KeyboardEvent {
 public:
  explicit KeyboardEventEx(TypeTraits* traits) : KeyboardEvent(traits) {}
  ClassObject* GetEventClass() const override;
  Event* Clone() override;

  UInt32 GetControllerIdx() const { return mControllerIdx; }
  void SetControllerIdx(UInt32 index) { mControllerIdx = index; }

 private:
  friend struct ExtensionEventLayout;
  UInt32 mControllerIdx = 0;
};

// Copies are FocusEventEx with the controller index.
class FocusEventEx : public FocusEvent {
 public:
  explicit FocusEventEx(TypeTraits* traits) : FocusEvent(traits) {}
  ClassObject* GetEventClass() const override;
  Event* Clone() override;

  UInt32 GetControllerIdx() const { return mControllerIdx; }
  void SetControllerIdx(UInt32 index) { mControllerIdx = index; }

 private:
  friend struct ExtensionEventLayout;
  UInt32 mControllerIdx = 0;
};

// Copies are TextEventEx with both indices.
class TextEventEx : public TextEvent {
 public:
  explicit TextEventEx(TypeTraits* traits) : TextEvent(traits) {}
  ClassObject* GetEventClass() const override;
  Event* Clone() override;

  UInt32 GetControllerIdx() const { return mControllerIdx; }
  UInt32 GetButtonIdx() const { return mButtonIdx; }

 private:
  friend struct ExtensionEventLayout;
  UInt32 mControllerIdx = 0;
  UInt32 mButtonIdx = 0;
};

// Starts cancelable and not bubbling; the constructor's bubbles and
// cancelable replace those only when passed. Copies are plain Events
// (Event's own class for clone), without cursor or mouse index.
class MouseCursorEvent : public Event {
 public:
  // Cursor "", mouse index 0.
  explicit MouseCursorEvent(TypeTraits* traits);
  void InitInstance(UInt32 argc, Value* argv) override;

  const ScriptString& GetCursor() const { return mCursor; }
  void SetCursor(const ScriptString& cursor) { mCursor = cursor; }
  UInt32 GetMouseIdx() const { return mMouseIdx; }
  void SetMouseIdx(UInt32 index) { mMouseIdx = index; }

 private:
  friend struct ExtensionEventLayout;
  ScriptString mCursor;
  UInt32 mMouseIdx = 0;
};

// Copies are plain Events, without the message.
class IMEEventEx : public Event {
 public:
  // Message "".
  explicit IMEEventEx(TypeTraits* traits);

  const ScriptString& GetMessage() const { return mMessage; }

 private:
  friend struct ExtensionEventLayout;
  ScriptString mMessage;
};

class GamePadAnalogEvent : public Event {
 public:
  explicit GamePadAnalogEvent(TypeTraits* traits) : Event(traits) {}
  // type, bubbles, cancelable, code and controllerIdx (ToInt32), xvalue
  // and yvalue (ToNumber); an argument not passed keeps its 0.
  void InitInstance(UInt32 argc, Value* argv) override;
  ClassObject* GetEventClass() const override;
  // Event::Clone, then the four values.
  Event* Clone() override;

  UInt32 GetCode() const { return mCode; }
  void SetCode(UInt32 code) { mCode = code; }
  UInt32 GetControllerIdx() const { return mControllerIdx; }
  void SetControllerIdx(UInt32 index) { mControllerIdx = index; }
  double GetXValue() const { return mXValue; }
  void SetXValue(double v) { mXValue = v; }
  double GetYValue() const { return mYValue; }
  void SetYValue(double v) { mYValue = v; }

 private:
  UInt32 mCode = 0;
  UInt32 mControllerIdx = 0;
  double mXValue = 0;
  double mYValue = 0;
};

extern const NativeTypeRecord kMouseEventExType;
extern const NativeClassRecord kMouseEventExClassRecord;
extern const NativeTypeRecord kKeyboardEventExType;
extern const NativeClassRecord kKeyboardEventExClassRecord;
extern const NativeTypeRecord kFocusEventExType;
extern const NativeClassRecord kFocusEventExClassRecord;
extern const NativeTypeRecord kTextEventExType;
extern const NativeClassRecord kTextEventExClassRecord;
extern const NativeTypeRecord kMouseCursorEventType;
extern const NativeClassRecord kMouseCursorEventClassRecord;
extern const NativeTypeRecord kIMEEventExType;
extern const NativeClassRecord kIMEEventExClassRecord;
extern const NativeTypeRecord kGamePadAnalogEventType;
extern const NativeClassRecord kGamePadAnalogEventClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_AMBREL_VYX_EXTENSIONEVENTCLASSES_H
