/*
 * Keeps one bit per key in 32-bit words and appends key transitions to a fixed ring. Both setters
 * run through SetKey, which changes the bit first and then queues an event if asked;
 * GetModifierFlags reads those bits back through IsKeyDown. No setter calls NotifyListener, so
 * telling the listener is a separate step for the caller.
 */
#include "movie/display/KeyboardState.h"

#include <cstring>

namespace Ambrel {
namespace Vyx {

KeyboardState::KeyboardState() {
  // The header gives these two arrays no initial value, unlike the other fields.
  std::memset(static_cast<void*>(mRing), 0, sizeof(mRing));
  std::memset(mKeys, 0, sizeof(mKeys));
}

void KeyboardState::Reset() {
  std::memset(static_cast<void*>(mRing), 0, sizeof(mRing));
  mWriteIndex = 0;
  mCount = 0;
  std::memset(mKeys, 0, sizeof(mKeys));
}

void KeyboardState::SetKey(UInt32 keyCode, bool down, UInt8 character, UInt8 modifiers, bool queue) {
  // Bounds the word index too: 228 >> 5 is 7, the last of the eight words.
  if (keyCode > kLastKeyCode) return;
  // Key code 144 lands in word 4 (144 >> 5), bit 16 (144 & 31).
  const UInt32 bit = 1u << (keyCode & 31);
  if (down) {
    mKeys[keyCode >> 5] |= bit;
  } else {
    mKeys[keyCode >> 5] &= ~bit;
  }
  // A full ring drops the new event and keeps the older ones.
  if (!queue || mCount >= kRingSize) return;
  KeyEvent& e = mRing[mWriteIndex];
  // The slot may hold an earlier event, so Reserved and Spare are zeroed as well.
  e = KeyEvent();
  e.KeyCode = UInt16(keyCode);
  e.EventType = down ? kEvent_KeyDown : kEvent_KeyUp;
  e.Character = character;
  e.Modifiers = modifiers;
  mWriteIndex = mWriteIndex + 1 == kRingSize ? 0 : mWriteIndex + 1;
  ++mCount;
}

void KeyboardState::SetKeyDown(UInt32 keyCode, UInt8 character, UInt8 modifiers, bool queue) {
  SetKey(keyCode, true, character, modifiers, queue);
}

void KeyboardState::SetKeyUp(UInt32 keyCode, UInt8 character, UInt8 modifiers, bool queue) {
  SetKey(keyCode, false, character, modifiers, queue);
}

void KeyboardState::SetToggleState(UInt32 keyCode, bool on) {
  const UInt8 value = on ? 1 : 0;
  switch (keyCode) {
    case kKey_CapsLock:
      mCapsLock = value;
      break;
    case kKey_NumLock:
      mNumLock = value;
      break;
    case kKey_ScrollLock:
      mScrollLock = value;
      break;
    default:
      break;
  }
}

bool KeyboardState::IsKeyDown(UInt32 keyCode) const {
  return keyCode <= kLastKeyCode && (mKeys[keyCode >> 5] & (1u << (keyCode & 31))) != 0;
}

UInt8 KeyboardState::GetModifierFlags() const {
  UInt8 flags = 0;
  // Shift, control and alt follow the key bits; the locks follow SetToggleState alone, so pressing
  // a lock key does not change its flag.
  if (IsKeyDown(kKey_Shift)) flags |= kModifier_Shift;
  if (IsKeyDown(kKey_Control)) flags |= kModifier_Control;
  if (IsKeyDown(kKey_Alt)) flags |= kModifier_Alt;
  if (mCapsLock) flags |= kModifier_CapsLock;
  if (mNumLock) flags |= kModifier_NumLock;
  if (mScrollLock) flags |= kModifier_ScrollLock;
  return flags;
}

void KeyboardState::NotifyListener(UInt32 controller, UInt32 event, const void* extra) {
  if (!mpListener) return;
  if (event == kEventId_KeyUp) {
    mpListener->OnKeyUp(controller, event, extra);
  } else if (event == kEventId_KeyDown) {
    mpListener->OnKeyDown(controller, event, extra);
  }
}

// Adding kRingSize first keeps the unsigned subtraction from wrapping. With write index 3 and 5
// events queued, i = 0 gives 98 and i = 4 gives 102 % 100 = 2.
const KeyboardState::KeyEvent& KeyboardState::GetQueuedEvent(UInt32 i) const {
  // The oldest event sits count places before the write index.
  const UInt32 index = (mWriteIndex + kRingSize - mCount + i) % kRingSize;
  return mRing[index];
}

}  // namespace Vyx
}  // namespace Ambrel
