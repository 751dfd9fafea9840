/*
 * Buffers input as tagged records in a ring and turns mouse and touch records into lasting state
 * for one pointer. Each adding method claims a slot through Append and fills the union member of
 * its kind, while plain moves wait in a per-pointer side table that GetNextEvent turns into
 * records only after the ring has run empty. The update methods of the pointer state take such
 * records and keep the values before and after, so that changes can be seen. Objects under the
 * pointer are held by weak proxies, whose counts this state owns and must release.
 */
#include "movie/display/InputEventQueue.h"

#include "movie/display/DisplayObject.h"

#include <cstring>

namespace Ambrel {
namespace Vyx {

// InputEventQueue

InputEventQueue::InputEventQueue() { std::memset(static_cast<void*>(mRecords), 0, sizeof(mRecords)); }

InputEventRecord* InputEventQueue::Append(UInt32 kind) {
  // When full, the oldest record gives way: with mStart 99 and mCount 100, mStart wraps to 0,
  // mCount falls to 99, and the new record takes slot (0 + 99) % 100 = 99, the one just given up.
  // Slots are not wiped, so fields that the caller leaves unset keep old contents.
  if (mCount == kCapacity) {
    mStart = mStart + 1 == kCapacity ? 0 : mStart + 1;
    --mCount;
  }
  InputEventRecord* r = &mRecords[(mStart + mCount) % kCapacity];
  ++mCount;
  r->Kind = kind;
  return r;
}

// Takes no ring slot, so a burst of moves cannot push out presses or keys.
void InputEventQueue::SetPointerPosition(UInt32 index, const Render::PointF& p, UInt8 modifiers) {
  if (index >= kPointers) return;
  mPending[index] = p;
  mPendingModifiers[index] = modifiers;
  mPendingMask |= 1u << index;
}

void InputEventQueue::AddMouseEvent(UInt32 mouseIndex, const Render::PointF& p, UInt16 buttons, UInt8 flags,
                                    UInt8 clicks, UInt8 modifiers) {
  InputEventRecord* r = Append(InputEventRecord::kKind_Mouse);
  r->Mouse.x = p.x;
  r->Mouse.y = p.y;
  r->Mouse.Buttons = buttons;
  r->Mouse.Flags = flags;
  r->Mouse.MouseIndex = UInt8(mouseIndex);
  r->Mouse.Clicks = clicks;
  r->Mouse.Modifiers = modifiers;
  // Pending positions come out after all queued records, so an older one left here would move the
  // pointer back after this event. The index test also keeps the shift in range.
  if (p.x != InputEventRecord::kNoPosition && mouseIndex < kPointers) mPendingMask &= ~(1u << mouseIndex);
}

void InputEventQueue::AddMouseWheelEvent(UInt32 mouseIndex, const Render::PointF& p, SInt8 delta, UInt8 modifiers) {
  AddMouseEvent(mouseIndex, p, 0, InputEventRecord::kMouse_Wheel, 0, modifiers);
  // AddMouseEvent has just appended, so the newest record is at mStart + mCount - 1. Other mouse
  // records leave WheelDelta stale, and readers must check kMouse_Wheel first.
  mRecords[(mStart + mCount - 1) % kCapacity].Mouse.WheelDelta = delta;
}

void InputEventQueue::AddKeyEvent(UInt32 keyCode, UInt8 asciiCode, UInt32 charCode, bool down, UInt8 modifiers,
                                  UInt8 keyboardIndex) {
  InputEventRecord* r = Append(InputEventRecord::kKind_Key);
  r->Key.CharCode = charCode;
  r->Key.KeyCode = keyCode;
  r->Key.AsciiCode = asciiCode;
  r->Key.Modifiers = modifiers;
  r->Key.KeyboardIndex = keyboardIndex;
  r->Key.Down = down ? 1 : 0;
}

void InputEventQueue::AddTextCommand(UInt32 action, bool extendSelection, UInt8 keyboardIndex) {
  InputEventRecord* r = Append(InputEventRecord::kKind_TextCommand);
  r->Command.Action = action;
  r->Command.ExtendSelection = extendSelection ? 1 : 0;
  r->Command.KeyboardIndex = keyboardIndex;
}

void InputEventQueue::AddIMEEvent(UInt32 serial, UInt8 keyboardIndex) {
  InputEventRecord* r = Append(InputEventRecord::kKind_IME);
  r->IME.Serial = serial;
  r->IME.KeyboardIndex = keyboardIndex;
}

void InputEventQueue::AddTouchEvent(UInt32 phase, UInt32 touchId, const Render::PointF& p,
                                    const Render::PointF& contactSize, float pressure, bool primary,
                                    UInt8 modifiers) {
  InputEventRecord* r = Append(InputEventRecord::kKind_Touch);
  r->Touch.Phase = phase;
  r->Touch.x = p.x;
  r->Touch.y = p.y;
  r->Touch.Pressure = pressure;
  r->Touch.TouchId = touchId;
  r->Touch.ContactWidth = contactSize.x;
  r->Touch.ContactHeight = contactSize.y;
  r->Touch.Primary = primary ? 1 : 0;
  r->Touch.Modifiers = modifiers;
}

void InputEventQueue::AddGestureEvent(UInt32 phase, UInt32 kind, const Render::PointF& p,
                                      const Render::PointF& offset, const float* values) {
  InputEventRecord* r = Append(InputEventRecord::kKind_Gesture);
  r->Gesture.Phase = phase;
  r->Gesture.x = p.x;
  r->Gesture.y = p.y;
  r->Gesture.OffsetX = offset.x;
  r->Gesture.OffsetY = offset.y;
  for (int i = 0; i < 3; ++i) r->Gesture.Values[i] = values ? values[i] : 0.0f;
  r->Gesture.GestureKind = kind;
}

const InputEventRecord* InputEventQueue::GetNextEvent() {
  if (mCount == 0) {
    for (UInt32 i = 0; i < kPointers; ++i) {
      if (!(mPendingMask & (1u << i))) continue;
      AddMouseEvent(i, mPending[i], 0, InputEventRecord::kMouse_PositionOnly, 0, mPendingModifiers[i]);
      // AddMouseEvent keeps the bit when x equals kNoPosition; without this line such an entry
      // would come out again on each later call.
      mPendingMask &= ~(1u << i);
    }
    if (mCount == 0) return nullptr;
  }
  // The slot is given up but not cleared. With n records still queued, the append numbered 100 - n
  // from here overwrites it.
  const InputEventRecord* r = &mRecords[mStart];
  mStart = mStart + 1 == kCapacity ? 0 : mStart + 1;
  --mCount;
  return r;
}

// MouseState

MouseState::MouseState() { Reset(); }

DisplayObjectBase* MouseState::Resolve(WeakProxy** ref) {
  if (!*ref) return nullptr;
  void* object = (*ref)->GetObject();
  if (!object) {
    (*ref)->Release();
    *ref = nullptr;
    return nullptr;
  }
  // A void pointer must first go back to the base type it stands for; only then can the downcast
  // adjust the address.
  return static_cast<DisplayObjectBase*>(static_cast<WeakRefCounted*>(object));
}

void MouseState::Store(WeakProxy** ref, DisplayObjectBase* object) {
  // Fetched before the old proxy is released, so storing the same object again does not give up
  // its count first.
  WeakProxy* proxy = object ? object->GetWeakProxy() : nullptr;
  if (*ref) (*ref)->Release();
  *ref = proxy;
}

void MouseState::Init() {
  ReleaseRefs();
  // Reset clears only the bits in kState_ResetMask; this clears the whole byte.
  mStateFlags = 0;
  Reset();
}

void MouseState::Reset() {
  mCursorOverride = -1;
  mCursorType = 0;
  mButtons = mPrevButtons = 0;
  mX = mY = 0.0f;
  mStateFlags &= UInt8(~kState_ResetMask);
  mWheelDelta = 0;
  mTouchId = -1;
  mContactWidth = mContactHeight = 0.0f;
  mPressure = 1.0f;
  mPrimary = 0;
  mPressClicks = 0;
  mModifiers = 0;
}

void MouseState::ReleaseRefs() {
  for (UPInt i = mRolloverChain.GetSize(); i-- > 0;)
    if (mRolloverChain[i]) mRolloverChain[i]->Release();
  mRolloverChain.Clear();
  Store(&mpRollover, nullptr);
  Store(&mpPrevTopmost, nullptr);
  Store(&mpTopmost, nullptr);
}

void MouseState::SetMovedFrom(float x, float y) {
  SetMoved(x != mX || y != mY);
  mX = x;
  mY = y;
}

void MouseState::UpdateFromMouseEvent(const InputEventRecord& record) {
  const InputEventRecord::MouseData& m = record.Mouse;
  mStateFlags |= kState_Present;
  // Saved before the change, so comparing both masks shows what this record did. A record without
  // buttons makes them equal.
  mPrevButtons = mButtons;
  if (m.Buttons) {
    // Position-only wins over release: its buttons are added as held, without a new click count.
    // With mButtons 1, a press of 2 gives 3, and a release of 1 then leaves 2.
    if ((m.Flags & InputEventRecord::kMouse_PositionOnly) || !(m.Flags & InputEventRecord::kMouse_Release)) {
      mButtons |= m.Buttons;
      if (!(m.Flags & InputEventRecord::kMouse_PositionOnly)) mPressClicks = m.Clicks;
    } else
      mButtons &= ~UInt32(m.Buttons);
  }
  mWheelDelta = (m.Flags & InputEventRecord::kMouse_Wheel) ? m.WheelDelta : 0;
  mModifiers = m.Modifiers;
  SetMovedFrom(m.x, m.y);
}

void MouseState::UpdateFromTouchEvent(const InputEventRecord& record) {
  const InputEventRecord::TouchData& t = record.Touch;
  mStateFlags |= kState_Present;
  mTouchId = SInt32(t.TouchId);
  mPressure = t.Pressure;
  mContactWidth = t.ContactWidth;
  mContactHeight = t.ContactHeight;
  mPrimary = t.Primary;
  mModifiers = t.Modifiers;
  mPrevButtons = mButtons;
  // A touch acts as button bit 0; a move phase leaves it as it was.
  if (t.Phase == InputEventRecord::kTouch_Begin) mButtons |= 1;
  else if (t.Phase == InputEventRecord::kTouch_End) mButtons &= ~1u;
  SetMovedFrom(t.x, t.y);
}

void MouseState::SetTopmostEntity(DisplayObjectBase* object) {
  if (mpPrevTopmost) mpPrevTopmost->Release();
  // The count moves along with the pointer, so only the old previous proxy is released.
  mpPrevTopmost = mpTopmost;
  mpTopmost = object ? object->GetWeakProxy() : nullptr;
  mStateFlags &= UInt8(~kState_PrevTopmostNone);
  // Must run before the current flag is rewritten below, since it hands the old "none" on to the
  // previous slot.
  if (mStateFlags & kState_TopmostNone) mStateFlags |= kState_PrevTopmostNone;
  if (object) mStateFlags &= UInt8(~kState_TopmostNone);
  else mStateFlags |= kState_TopmostNone;
}

DisplayObjectBase* MouseState::GetTopmostEntity() { return Resolve(&mpTopmost); }

DisplayObjectBase* MouseState::GetPrevTopmostEntity() { return Resolve(&mpPrevTopmost); }

bool MouseState::IsTopmostEntityChanged() {
  DisplayObjectBase* current = Resolve(&mpTopmost);
  DisplayObjectBase* previous = Resolve(&mpPrevTopmost);
  if (current && current == previous) return false;
  // A null object without the "none" flag was destroyed or never set, and counts as a change.
  // After Init, the first SetTopmostEntity(nullptr) still reports a change, the second does not.
  if (!current && !(mStateFlags & kState_TopmostNone)) return true;
  if (!current && !previous) return !(mStateFlags & kState_PrevTopmostNone);
  return true;
}

Ptr<DisplayObjectBase> MouseState::GetRolloverEntity(UPInt index) {
  if (index >= mRolloverChain.GetSize()) return nullptr;
  return Ptr<DisplayObjectBase>(Resolve(&mRolloverChain[index]));
}

bool MouseState::SetRolloverEntity(UPInt index, DisplayObjectBase* object) {
  // Fills the gap with null entries: index 3 on a chain of one adds three. If growth fails, those
  // already added stay.
  while (mRolloverChain.GetSize() <= index)
    if (!mRolloverChain.PushBack(nullptr)) return false;
  Store(&mRolloverChain[index], object);
  return true;
}

}  // namespace Vyx
}  // namespace Ambrel
