// The movie's input between two advances: a fixed ring of event records
// with one pending position per pointer (moves collapse into it), and the
// per-pointer state that input processing keeps from pass to pass. Main
// thread only; nothing is allocated per event.
#ifndef AMBREL_MOVIE_DISPLAY_INPUTEVENTQUEUE_H
#define AMBREL_MOVIE_DISPLAY_INPUTEVENTQUEUE_H

#include "kernel/Array.h"
#include "kernel/RefCount.h"
#include "movie/display/DisplayCommon.h"

#include <cfloat>

namespace Ambrel {
namespace Vyx {

struct InputEventRecord {
  enum : UInt32 {
    kKind_Mouse = 0,
    kKind_Key = 1,
    kKind_Touch = 2,
    kKind_Gesture = 3,
    kKind_TextCommand = 4,
    kKind_IME = 5,
  };
  // Mouse flags.
  enum : UInt8 { kMouse_Wheel = 0x20, kMouse_PositionOnly = 0x40, kMouse_Release = 0x80 };
  enum : UInt32 { kTouch_Begin = 0, kTouch_End = 1, kTouch_Move = 2 };
  enum : UInt32 { kGesture_Complete = 0, kGesture_Begin = 1, kGesture_End = 2, kGesture_Update = 3 };
  // A mouse record's x with this value carries no position.
  static constexpr float kNoPosition = FLT_MIN;

  struct MouseData {
    float x, y;  // stage twips
    UInt16 Buttons;
    SInt8 WheelDelta;
    UInt8 Flags;
    UInt8 MouseIndex;
    // A press: the host's count of it in a run of quick presses at one
    // place, from 1 (2: the second press of a double click); 0 when the
    // host does not count.
    UInt8 Clicks;
    // The host's modifier byte (MovieEvent::kMod_*) at the event.
    UInt8 Modifiers;
  };
  struct KeyData {
    UInt32 CharCode;
    UInt32 KeyCode;  // 0 for a character record
    UInt8 AsciiCode;
    UInt8 Modifiers;
    UInt8 KeyboardIndex;
    UInt8 Down;
  };
  struct TextCommandData {
    UInt32 Action;  // TextKeyAction
    UInt8 ExtendSelection;
    UInt8 KeyboardIndex;
  };
  // The input method's event numbered Serial, which the IME manager
  // keeps until its record comes out of the queue.
  struct IMEData {
    UInt32 Serial;
    UInt8 KeyboardIndex;
  };
  struct TouchData {
    UInt32 Phase;
    float x, y;
    float Pressure;  // 0..1
    UInt32 TouchId;
    float ContactWidth, ContactHeight;  // stage twips
    UInt8 Primary;
    UInt8 Modifiers;  // as for mouse records
  };
  // Fills its slot to the last byte, so it carries no modifier byte.
  struct GestureData {
    UInt32 Phase;
    float x, y;
    float OffsetX, OffsetY;
    float Values[3];
    UInt32 GestureKind;
  };

  UInt32 Kind;
  union {
    MouseData Mouse;
    KeyData Key;
    TextCommandData Command;
    IMEData IME;
    TouchData Touch;
    GestureData Gesture;
  };
};
// The modifier bytes of mouse and touch records sit in what was padding:
// a record keeps its size.
static_assert(sizeof(InputEventRecord::MouseData) == 16, "mouse record grew");
static_assert(sizeof(InputEventRecord::TouchData) == 32, "touch record grew");
static_assert(sizeof(InputEventRecord) == 40, "input record grew");

class InputEventQueue {
 public:
  static constexpr UInt32 kCapacity = 100;
  static constexpr UInt32 kPointers = 6;

  InputEventQueue();

  // Ignored for an index above 5; a later move overwrites an earlier one,
  // its modifier byte too.
  void SetPointerPosition(UInt32 index, const Render::PointF& p, UInt8 modifiers = 0);
  // A record with a position drops the pointer's pending position.
  void AddMouseEvent(UInt32 mouseIndex, const Render::PointF& p, UInt16 buttons, UInt8 flags, UInt8 clicks = 0,
                     UInt8 modifiers = 0);
  void AddMouseWheelEvent(UInt32 mouseIndex, const Render::PointF& p, SInt8 delta, UInt8 modifiers = 0);
  void AddKeyEvent(UInt32 keyCode, UInt8 asciiCode, UInt32 charCode, bool down, UInt8 modifiers,
                   UInt8 keyboardIndex);
  void AddTextCommand(UInt32 action, bool extendSelection, UInt8 keyboardIndex);
  void AddIMEEvent(UInt32 serial, UInt8 keyboardIndex);
  void AddTouchEvent(UInt32 phase, UInt32 touchId, const Render::PointF& p, const Render::PointF& contactSize,
                     float pressure, bool primary, UInt8 modifiers = 0);
  void AddGestureEvent(UInt32 phase, UInt32 kind, const Render::PointF& p, const Render::PointF& offset,
                       const float* values);

  // The oldest record, valid until a later append overwrites it; pending
  // positions come out as position-only records once the ring is empty.
  // Null when nothing is left.
  const InputEventRecord* GetNextEvent();

  UInt32 GetCount() const { return mCount; }
  UInt32 GetPendingMask() const { return mPendingMask; }
  // Drops every record and pending position.
  void Clear() { mStart = mCount = mPendingMask = 0; }

 private:
  // The slot of a new record (the oldest is dropped when full).
  InputEventRecord* Append(UInt32 kind);

  InputEventRecord mRecords[kCapacity];
  UInt32 mStart = 0;
  UInt32 mCount = 0;
  Render::PointF mPending[kPointers];
  UInt8 mPendingModifiers[kPointers] = {};
  UInt32 mPendingMask = 0;
};

// One pointer: index 0 is the mouse, touches use 1 to 5.
class MouseState {
 public:
  enum : UInt8 {
    kState_TopmostNone = 0x01,
    kState_PrevTopmostNone = 0x02,
    kState_Moved = 0x08,
    kState_Present = 0x10,
    kState_ResetMask = 0x1F,
  };

  MouseState();
  ~MouseState() { ReleaseRefs(); }
  MouseState(const MouseState&) = delete;
  MouseState& operator=(const MouseState&) = delete;

  // Drops the references, then Reset.
  void Init();
  // Pointer data back to its defaults; references and the roll-over chain
  // stay.
  void Reset();
  // The roll-over chain from its last entry to the first, then the three
  // references.
  void ReleaseRefs();
  void UpdateFromMouseEvent(const InputEventRecord& record);
  void UpdateFromTouchEvent(const InputEventRecord& record);

  // The previous reference takes the current one; null sets "none".
  void SetTopmostEntity(DisplayObjectBase* object);
  // The object under the pointer while it lives (not counted), or null.
  DisplayObjectBase* GetTopmostEntity();
  DisplayObjectBase* GetPrevTopmostEntity();
  bool IsTopmostEntityChanged();
  DisplayObjectBase* GetRolloverObject() { return Resolve(&mpRollover); }
  void SetRolloverObject(DisplayObjectBase* object) { Store(&mpRollover, object); }
  // Entry index of the chain with a reference for the caller, or null.
  Ptr<DisplayObjectBase> GetRolloverEntity(UPInt index);
  // false when the chain cannot grow.
  bool SetRolloverEntity(UPInt index, DisplayObjectBase* object);
  UPInt GetRolloverCount() const { return mRolloverChain.GetSize(); }

  Render::PointF GetPosition() const { return Render::PointF(mX, mY); }
  void SetPosition(const Render::PointF& p) { mX = p.x, mY = p.y; }
  UInt32 GetButtons() const { return mButtons; }
  UInt32 GetPrevButtons() const { return mPrevButtons; }
  void SetPrevButtons(UInt32 buttons) { mPrevButtons = buttons; }
  SInt32 GetCursorOverride() const { return mCursorOverride; }
  void SetCursorOverride(SInt32 cursor) { mCursorOverride = cursor; }
  SInt32 GetCursorType() const { return mCursorType; }
  void SetCursorType(SInt32 cursor) { mCursorType = cursor; }
  SInt32 GetWheelDelta() const { return mWheelDelta; }
  SInt32 GetTouchId() const { return mTouchId; }
  void SetTouchId(SInt32 id) { mTouchId = id; }
  float GetContactWidth() const { return mContactWidth; }
  float GetContactHeight() const { return mContactHeight; }
  float GetPressure() const { return mPressure; }
  bool IsPrimary() const { return mPrimary != 0; }
  // The host's count of the last press (the record's Clicks); 0 unknown.
  UInt32 GetPressClicks() const { return mPressClicks; }
  // The modifier byte of the last mouse or touch record.
  UInt8 GetModifiers() const { return mModifiers; }
  UInt8 GetStateFlags() const { return mStateFlags; }
  bool IsPresent() const { return (mStateFlags & kState_Present) != 0; }
  bool IsMoved() const { return (mStateFlags & kState_Moved) != 0; }
  void SetMoved(bool moved) {
    if (moved) mStateFlags |= kState_Moved;
    else mStateFlags &= UInt8(~kState_Moved);
  }

  // The object of the weak reference *ref while alive; a dead reference
  // is dropped. The focus groups keep their focus the same way.
  static DisplayObjectBase* Resolve(WeakProxy** ref);
  // *ref becomes object's proxy (or null), releasing the old one.
  static void Store(WeakProxy** ref, DisplayObjectBase* object);

 private:
  void SetMovedFrom(float x, float y);

  WeakProxy* mpTopmost = nullptr;  // counted
  WeakProxy* mpPrevTopmost = nullptr;
  WeakProxy* mpRollover = nullptr;
  ArrayLH<WeakProxy*> mRolloverChain;  // counted, entries may be null
  UInt32 mButtons = 0;
  UInt32 mPrevButtons = 0;
  float mX = 0.0f, mY = 0.0f;
  SInt32 mCursorOverride = -1;
  SInt32 mCursorType = 0;
  SInt32 mWheelDelta = 0;
  SInt32 mTouchId = -1;
  float mContactWidth = 0.0f, mContactHeight = 0.0f;
  float mPressure = 1.0f;
  UInt8 mPrimary = 0;
  UInt8 mPressClicks = 0;
  UInt8 mModifiers = 0;
  UInt8 mStateFlags = 0;
};

// What ProcessKeyEvent hands the keyboard listener as its extra word.
struct KeyNotifyInfo {
  const CoreEvent* pEvent;
  bool Handled;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_DISPLAY_INPUTEVENTQUEUE_H
