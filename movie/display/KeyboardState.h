// The keyboard of one controller: which keys are down, the three toggle
// keys, a ring of key events waiting to be processed, and an optional
// listener told of key-down and key-up events. Used on the movie's thread
// only.
#ifndef AMBREL_MOVIE_DISPLAY_KEYBOARDSTATE_H
#define AMBREL_MOVIE_DISPLAY_KEYBOARDSTATE_H

#include "kernel/RefCount.h"

namespace Ambrel {
namespace Vyx {

// Hears the key events a keyboard state hands on.
class KeyListener {
 public:
  virtual ~KeyListener() {}
  virtual void OnKeyDown(UInt32 controller, UInt32 event, const void* extra) = 0;
  virtual void OnKeyUp(UInt32 controller, UInt32 event, const void* extra) = 0;
};

class KeyboardState : public RefCounted {
 public:
  static constexpr UInt32 kRingSize = 100;
  static constexpr UInt32 kLastKeyCode = 228;
  enum : UInt32 { kEvent_KeyDown = 5, kEvent_KeyUp = 6 };
  // Event ids NotifyListener hands on.
  enum : UInt32 { kEventId_KeyDown = 64, kEventId_KeyUp = 128 };
  enum : UInt32 {
    kKey_Shift = 16,
    kKey_Control = 17,
    kKey_Alt = 18,
    kKey_CapsLock = 20,
    kKey_NumLock = 144,
    kKey_ScrollLock = 145,
  };
  enum : UInt8 {
    kModifier_Shift = 0x01,
    kModifier_Control = 0x02,
    kModifier_Alt = 0x04,
    kModifier_CapsLock = 0x08,
    kModifier_NumLock = 0x10,
    kModifier_ScrollLock = 0x20,
  };

  struct KeyEvent {
    UInt32 Reserved;
    UInt16 KeyCode;
    UInt32 EventType;  // kEvent_KeyDown or kEvent_KeyUp
    UInt8 Character;
    UInt8 Modifiers;
    UInt8 Spare[2];
  };

  KeyboardState();
  ~KeyboardState() override {}

  // Empties the event ring and releases every key; toggles and listener
  // stay.
  void Reset();
  // Key codes above 228 change nothing. With queue, the event joins the
  // ring unless it holds 100 already (the key's bit changes either way).
  void SetKeyDown(UInt32 keyCode, UInt8 character, UInt8 modifiers, bool queue);
  void SetKeyUp(UInt32 keyCode, UInt8 character, UInt8 modifiers, bool queue);
  // Caps lock (20), num lock (144) and scroll lock (145); other codes
  // change nothing.
  void SetToggleState(UInt32 keyCode, bool on);
  UInt8 GetModifierFlags() const;
  bool IsKeyDown(UInt32 keyCode) const;

  // listener is not owned; null removes it.
  void SetListener(KeyListener* listener) { mpListener = listener; }
  KeyListener* GetListener() const { return mpListener; }
  void NotifyListener(UInt32 controller, UInt32 event, const void* extra);

  UInt32 GetQueuedCount() const { return mCount; }
  UInt32 GetWriteIndex() const { return mWriteIndex; }
  // The queued event i places before the next write (0 = oldest); i must
  // be below GetQueuedCount.
  const KeyEvent& GetQueuedEvent(UInt32 i) const;
  UInt8 GetControllerIndex() const { return mControllerIndex; }
  void SetControllerIndex(UInt8 index) { mControllerIndex = index; }

 private:
  void SetKey(UInt32 keyCode, bool down, UInt8 character, UInt8 modifiers, bool queue);

  KeyListener* mpListener = nullptr;
  KeyEvent mRing[kRingSize];
  UInt32 mWriteIndex = 0;
  [[maybe_unused]] UInt32 mProcessWord = 0;  // kept for the event processing
  UInt32 mCount = 0;
  UInt8 mControllerIndex = 0;
  UInt32 mKeys[256 / 32];
  UInt8 mNumLock = 0;
  UInt8 mCapsLock = 0;
  UInt8 mScrollLock = 0;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_DISPLAY_KEYBOARDSTATE_H
