// The events a host hands to MovieImpl::HandleEvent: a type and a
// modifier byte, then the fields of the kind. Positions and sizes are in
// viewport pixels; the movie maps them to the stage.
#ifndef AMBREL_MOVIE_DISPLAY_MOVIEEVENT_H
#define AMBREL_MOVIE_DISPLAY_MOVIEEVENT_H

#include "kernel/Types.h"

namespace Ambrel {
namespace Vyx {

class MovieEvent {
 public:
  enum EventType : UInt32 {
    kNone = 0,
    kMouseMove = 1,
    kMouseDown = 2,
    kMouseUp = 3,
    kMouseWheel = 4,
    kKeyDown = 5,
    kKeyUp = 6,
    kSetFocus = 8,
    kKillFocus = 9,
    kTouchBegin = 10,
    kTouchEnd = 11,
    kTouchMove = 12,
    kGestureBegin = 14,
    kGesture = 15,
    kGestureEnd = 16,
    kGestureSimple = 17,
    kOrientationChanged = 19,
    kAppLifecycle = 20,
    // To the user-event handler: a script shows (21) or hides (22) the
    // mouse cursor.
    kShowCursor = 21,
    kHideCursor = 22,
    // To the user-event handler: a pointer's cursor kind changed.
    kMouseCursorChange = 23,
    // To the user-event handler: the scale mode became one that scales
    // the stage (24) or no scale (25).
    kScaleModeScaled = 24,
    kScaleModeNoScale = 25,
    kCharEvent = 26,
    kIME = 27,
    kTextCommand = 28,
  };
  // Modifier and lock bits.
  enum : UInt8 {
    kMod_Shift = 0x01,
    kMod_Control = 0x02,
    kMod_Alt = 0x04,
    kMod_CapsLock = 0x08,
    kMod_NumLock = 0x10,
    kMod_ScrollLock = 0x20,
    kMod_RightSide = 0x40,
  };

  explicit MovieEvent(UInt32 type = kNone, UInt8 modifiers = 0) : Type(type), Modifiers(modifiers) {}

  UInt32 Type;
  UInt8 Modifiers;
};

// Types 1 to 4.
class MouseEvent : public MovieEvent {
 public:
  MouseEvent(UInt32 type, float x, float y, UInt32 button = 0, UInt32 mouseIndex = 0, float wheelDelta = 0.0f,
             UInt32 clicks = 0)
      : MovieEvent(type), x(x), y(y), WheelDelta(wheelDelta), Button(button), MouseIndex(mouseIndex),
        Clicks(clicks) {}

  float x, y;
  float WheelDelta;  // type 4 only; truncated toward zero
  UInt32 Button;     // 0 the left button
  UInt32 MouseIndex;
  // Type 2: the host's count of the press in a run of quick presses at
  // one place, from 1 (2: a double click); 0 when the host does not
  // count, and the movie pairs presses by time and place.
  UInt32 Clicks;
};

// Types 5 and 6. KeyCode uses the movie's key codes (Flash key codes).
class KeyEvent : public MovieEvent {
 public:
  KeyEvent(UInt32 type, UInt32 keyCode, UInt8 asciiCode = 0, UInt32 charCode = 0, UInt8 modifiers = 0,
           UInt8 keyboardIndex = 0)
      : MovieEvent(type, modifiers), KeyCode(keyCode), AsciiCode(asciiCode), CharCode(charCode),
        KeyboardIndex(keyboardIndex) {}

  // The character of the key code under the shift state (Shift xor Caps
  // Lock), or 0.
  static UInt8 GetAscii(const KeyEvent& event);
  // The key-press code of timeline buttons.
  static UInt32 GetKeyPressCode(const KeyEvent& event);

  UInt32 KeyCode;
  UInt8 AsciiCode;
  UInt32 CharCode;  // key down only
  UInt8 KeyboardIndex;
};

// Type 8: one lock-key byte per keyboard.
class SetFocusEvent : public MovieEvent {
 public:
  SetFocusEvent() : MovieEvent(kSetFocus) {
    for (UInt8& b : LockKeys) b = 0;
  }

  UInt8 LockKeys[6];
};

// Types 10 to 12.
class TouchEvent : public MovieEvent {
 public:
  TouchEvent(UInt32 type, UInt32 touchId, float x, float y, bool primary = false)
      : MovieEvent(type), x(x), y(y), TouchId(touchId), PrimaryPoint(primary ? 1u : 0u) {}

  float x, y;
  UInt32 TouchId;
  UInt32 PrimaryPoint;
  float ContactWidth = 0.0f, ContactHeight = 0.0f;
  UInt32 Unused = 0;
  UInt8 Pressure = 0;
};

// Types 14 to 17.
class GestureEvent : public MovieEvent {
 public:
  GestureEvent(UInt32 type, UInt32 kind, float x, float y) : MovieEvent(type), GestureKind(kind), x(x), y(y) {}

  UInt32 GestureKind;
  float x, y;
  float OffsetX = 0.0f, OffsetY = 0.0f;
  float Values[3] = {0.0f, 0.0f, 0.0f};
};

// Type 19.
class OrientationEvent : public MovieEvent {
 public:
  explicit OrientationEvent(UInt32 orientation) : MovieEvent(kOrientationChanged), Orientation(orientation) {}

  UInt32 Orientation;
};

// Type 20: 0 the app is paused (deactivated), 1 resumed.
// Type 23: the cursor kind (0 arrow, 1 hand, 2 ibeam, 3 button, other
// automatic) of a pointer.
class MouseCursorEvent : public MovieEvent {
 public:
  MouseCursorEvent(UInt32 mouseIndex, UInt32 cursor)
      : MovieEvent(kMouseCursorChange), MouseIndex(mouseIndex), Cursor(cursor) {}

  UInt32 MouseIndex;
  UInt32 Cursor;
};

class AppLifecycleEvent : public MovieEvent {
 public:
  enum : UInt32 { kPaused = 0, kResumed = 1 };
  explicit AppLifecycleEvent(UInt32 status) : MovieEvent(kAppLifecycle), Status(status) {}

  UInt32 Status;
};

// Type 26: a typed character.
class CharEvent : public MovieEvent {
 public:
  explicit CharEvent(UInt32 charCode, UInt8 keyboardIndex = 0)
      : MovieEvent(kCharEvent), CharCode(charCode), KeyboardIndex(keyboardIndex) {}

  UInt32 CharCode;
  UInt8 KeyboardIndex;
};

// Type 27: the platform's input method; every event of this type is an
// IMEEvent. A composition shows Length characters of Text, not yet
// typed, in the focused text field, with the caret at CaretOffset (-1:
// after the text); an empty one ends the composition. A commit types
// Text. The text is the host's, read during HandleEvent only; the
// manager keeps at most IMETextComposition::kMaxLength characters of it.
class IMEEvent : public MovieEvent {
 public:
  enum Kind : UInt8 { kComposition = 0, kCommit = 1 };
  IMEEvent(UInt8 kind, const Char32* text, UPInt length, SInt32 caretOffset = -1, UInt8 keyboardIndex = 0)
      : MovieEvent(kIME), IMEKind(kind), pText(text), Length(text ? length : 0), CaretOffset(caretOffset),
        KeyboardIndex(keyboardIndex) {}

  UInt8 IMEKind;
  const Char32* pText;
  UPInt Length;
  SInt32 CaretOffset;
  UInt8 KeyboardIndex;
};

// Type 28: an editing command of the host (a TextKeyAction) for the focused
// text field, run as its key would run it but without key events;
// ExtendSelection moves the caret as with Shift held.
class TextCommandEvent : public MovieEvent {
 public:
  TextCommandEvent(UInt32 action, bool extendSelection, UInt8 keyboardIndex = 0)
      : MovieEvent(kTextCommand), Action(action), ExtendSelection(extendSelection), KeyboardIndex(keyboardIndex) {}

  UInt32 Action;
  bool ExtendSelection;
  UInt8 KeyboardIndex;
};

// Result codes of MovieImpl::HandleEvent.
enum : UInt32 { kHandle_NotTaken = 0, kHandle_FocusTaken = 1, kHandle_Queued = 3 };

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_DISPLAY_MOVIEEVENT_H
