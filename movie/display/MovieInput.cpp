// MovieImpl - Input: the host event entry, the input pass of the advance,
// pointer queries, hit tests and the drag states.
#include "movie/display/InteractiveObject.h"
#include "movie/display/MovieImpl.h"
#include "movie/display/Sprite.h"
#include "text/IMEState.h"

#include <cfloat>
#include <cmath>

namespace Ambrel {
namespace Vyx {

namespace {

// Caps lock, num lock and scroll lock from a modifier or lock byte.
void SetToggles(KeyboardState* keyboard, UInt8 bits) {
  // Callers pass their mpKeyboards slot straight in, and a slot may be null.
  if (!keyboard) return;
  // A clear bit switches its toggle off, so a byte of 0 would clear all three. HandleEvent
  // therefore calls this only with a nonzero byte.
  keyboard->SetToggleState(KeyboardState::kKey_NumLock, (bits & MovieEvent::kMod_NumLock) != 0);
  keyboard->SetToggleState(KeyboardState::kKey_CapsLock, (bits & MovieEvent::kMod_CapsLock) != 0);
  keyboard->SetToggleState(KeyboardState::kKey_ScrollLock, (bits & MovieEvent::kMod_ScrollLock) != 0);
}

// Truncated toward zero into the record's byte; NaN gives 0.
SInt8 WheelDeltaByte(float delta) {
  if (!(delta == delta)) return 0;
  // Both ends are clamped before the cast, because converting a float outside the target's range
  // is undefined. So 300 gives 127, -500 gives -128 and -2.7 gives -2.
  if (delta >= 127.0f) return 127;
  if (delta <= -128.0f) return -128;
  return SInt8(delta);
}

// All four edges count as inside, so a rectangle of zero width still contains the points on its
// line.
bool Contains(const Render::RectF& r, const Render::PointF& p) {
  return p.x >= r.x1 && p.x <= r.x2 && p.y >= r.y1 && p.y <= r.y2;
}

// The left/right variants of Shift, Ctrl and Alt, or 0.
UInt32 SidedKeyCode(UInt32 keyCode, UInt8 modifiers) {
  // One bit picks the side for all three keys, and the right code is the left one plus 1: Shift
  // with the bit set gives 161, without it 160.
  const bool right = (modifiers & MovieEvent::kMod_RightSide) != 0;
  switch (keyCode) {
    case KeyboardState::kKey_Shift: return right ? 161 : 160;
    case KeyboardState::kKey_Control: return right ? 163 : 162;
    case KeyboardState::kKey_Alt: return right ? 165 : 164;
    default: return 0;
  }
}

// A pass stops after this many records; what scripts queue beyond it
// waits for the next pass.
constexpr UInt32 kMaxRecordsPerPass = 4 * (InputEventQueue::kCapacity + InputEventQueue::kPointers);

}  // namespace

// MovieImpl - Host events

Render::PointF MovieImpl::ScreenToStage(const Render::PointF& p) const {
  // In doubles: a float inverse of the pixel scale 0.05 is a little off 20,
  // and whole pixels would land beside whole twips. A singular viewport
  // matrix undoes only its offset.
  const Render::Matrix2D& m = mViewportMatrix;
  // Solves the 2x2 system directly once the offset is taken off. With a = d = 0.05, b = c = 0 and
  // an x offset of 10, screen x 15 becomes 5, then 0.05 * 5 / 0.0025 = 100.
  const double a = m.M[0][0], b = m.M[0][1], c = m.M[1][0], d = m.M[1][1];
  const double x = double(p.x) - m.M[0][3], y = double(p.y) - m.M[1][3];
  const double det = a * d - b * c;
  // An infinite or NaN determinant takes the same way out as zero, so the division below never
  // sees one.
  if (det == 0.0 || !std::isfinite(det)) return Render::PointF(float(x), float(y));
  return Render::PointF(float((d * x - b * y) / det), float((a * y - c * x) / det));
}

// Pointer, key, text and gesture input is only queued here and reaches scripts when ProcessInput
// runs. Focus, orientation, lifecycle and IME events act at once, and so can overtake records that
// still wait.
UInt32 MovieImpl::HandleEvent(const MovieEvent& event) {
  // Without focus everything but kSetFocus is turned away, a second kKillFocus included.
  if (!(mFlags & kFlag_Focused) && event.Type != MovieEvent::kSetFocus) return kHandle_NotTaken;
  switch (event.Type) {
    case MovieEvent::kSetFocus: {
      const SetFocusEvent& e = static_cast<const SetFocusEvent&>(event);
      // A lock byte of 0 counts as no information and leaves that keyboard's toggles as they are.
      for (UInt32 i = 0; i < kMaxCursors; ++i)
        if (e.LockKeys[i]) SetToggles(mpKeyboards[i], e.LockKeys[i]);
      SetMovieFocus(true);
      return kHandle_FocusTaken;
    }
    case MovieEvent::kKillFocus:
      // The input that came before the loss is delivered first, in order.
      ProcessInput();
      // This resets the keyboards and mouse states that the queued records work on, which is why
      // the queue is drained before it.
      SetMovieFocus(false);
      return kHandle_NotTaken;
    case MovieEvent::kMouseMove:
    case MovieEvent::kMouseDown:
    case MovieEvent::kMouseUp:
    case MovieEvent::kMouseWheel: {
      const MouseEvent& e = static_cast<const MouseEvent&>(event);
      if (e.MouseIndex >= mCursorCount) return kHandle_NotTaken;
      // The pointer stands on whole twips, so that its stage point reads
      // in whole twentieths of a pixel.
      const Render::PointF exact = ScreenToStage(Render::PointF(e.x, e.y));
      // A result such as 99.99998 becomes 100 here, hiding the last error of the conversion to
      // float.
      const Render::PointF p(std::round(exact.x), std::round(exact.y));
      if (event.Type == MovieEvent::kMouseMove) {
        // Each move is a record of its own, in order with presses and
        // keys: the objects passed on the way get their roll events. Near
        // a full ring, moves share the pending position instead, so that
        // they cannot push presses out.
        if (mInputQueue.GetCount() + InputEventQueue::kPointers < InputEventQueue::kCapacity)
          mInputQueue.AddMouseEvent(e.MouseIndex, p, 0, InputEventRecord::kMouse_PositionOnly, 0, e.Modifiers);
        else
          mInputQueue.SetPointerPosition(e.MouseIndex, p, e.Modifiers);
      } else if (event.Type == MovieEvent::kMouseWheel) {
        mInputQueue.AddMouseWheelEvent(e.MouseIndex, p, WheelDeltaByte(e.WheelDelta), e.Modifiers);
      } else {
        // The record has 16 button bits. Button 0 gives mask 1, the bit ProcessMouseEvent treats
        // as primary; a button of 16 or more gives 0, and the record then carries no button.
        const UInt16 mask = e.Button < 16 ? UInt16(1u << e.Button) : 0;
        mInputQueue.AddMouseEvent(e.MouseIndex, p, mask,
                                  event.Type == MovieEvent::kMouseUp ? InputEventRecord::kMouse_Release : 0,
                                  UInt8(e.Clicks < 255 ? e.Clicks : 255), e.Modifiers);
      }
      break;
    }
    case MovieEvent::kKeyDown:
    case MovieEvent::kKeyUp: {
      const KeyEvent& e = static_cast<const KeyEvent&>(event);
      const bool down = event.Type == MovieEvent::kKeyDown;
      // An index out of range gives no keyboard to update, yet the key is still queued below with
      // the index it came with.
      KeyboardState* keyboard = e.KeyboardIndex < kMaxCursors ? mpKeyboards[e.KeyboardIndex] : nullptr;
      if (keyboard && e.Modifiers) SetToggles(keyboard, e.Modifiers);
      if (keyboard) {
        const UInt32 sided = SidedKeyCode(e.KeyCode, e.Modifiers);
        if (down) {
          // The state changes on arrival, before the record is processed, and ProcessKeyEvent sets
          // it again on delivery. Shift, Ctrl and Alt are entered twice, under the general code
          // and under the sided one, so a query for either finds the key.
          keyboard->SetKeyDown(e.KeyCode, e.AsciiCode, e.Modifiers, false);
          if (sided) keyboard->SetKeyDown(sided, e.AsciiCode, 0x80, false);
        } else {
          keyboard->SetKeyUp(e.KeyCode, e.AsciiCode, e.Modifiers, false);
          if (sided) keyboard->SetKeyUp(sided, e.AsciiCode, 0x80, false);
        }
      }
      // Key and character travel as two records: this one has no character, the next has key code
      // 0, by which ProcessKeyEvent tells them apart.
      mInputQueue.AddKeyEvent(e.KeyCode, e.AsciiCode, 0, down, e.Modifiers, e.KeyboardIndex);
      // Of the control characters only 13 passes. An A with code 65 queues both records, a
      // backspace with code 8 or a delete with 127 only the key.
      if (down && (e.CharCode == 13 || (e.CharCode >= 32 && e.CharCode != 127)))
        mInputQueue.AddKeyEvent(0, 0, e.CharCode, true, 0x80, e.KeyboardIndex);
      break;
    }
    case MovieEvent::kTouchBegin:
    case MovieEvent::kTouchEnd:
    case MovieEvent::kTouchMove: {
      // Mode 0 refuses touches and any other mode takes them, whereas gestures below need one
      // particular bit.
      if (mMultitouchMode == 0) return kHandle_NotTaken;
      const TouchEvent& e = static_cast<const TouchEvent&>(event);
      const UInt32 phase = event.Type == MovieEvent::kTouchBegin ? InputEventRecord::kTouch_Begin
                           : event.Type == MovieEvent::kTouchEnd ? InputEventRecord::kTouch_End
                                                                 : InputEventRecord::kTouch_Move;
      const Render::PointF p = ScreenToStage(Render::PointF(e.x, e.y));
      // A size must not pick up the matrix offset, so the mapped origin is subtracted from the
      // mapped corner. With scale 0.05 and offset 10, a width of 4 gives -120 - (-200) = 80.
      const Render::PointF origin = ScreenToStage(Render::PointF(0, 0));
      const Render::PointF corner = ScreenToStage(Render::PointF(e.ContactWidth, e.ContactHeight));
      mInputQueue.AddTouchEvent(phase, e.TouchId, p, Render::PointF(corner.x - origin.x, corner.y - origin.y),
                                float(e.Pressure) / 255.0f, e.PrimaryPoint != 0, e.Modifiers);
      break;
    }
    case MovieEvent::kGestureBegin:
    case MovieEvent::kGesture:
    case MovieEvent::kGestureEnd:
    case MovieEvent::kGestureSimple: {
      if (!(mMultitouchMode & 2)) return kHandle_NotTaken;
      const GestureEvent& e = static_cast<const GestureEvent&>(event);
      // The table is indexed by the distance from kGestureBegin, so it relies on the four event
      // types being consecutive and in this order.
      static const UInt32 kPhases[4] = {InputEventRecord::kGesture_Begin, InputEventRecord::kGesture_Update,
                                        InputEventRecord::kGesture_End, InputEventRecord::kGesture_Complete};
      const Render::PointF p = ScreenToStage(Render::PointF(e.x, e.y));
      const Render::PointF origin = ScreenToStage(Render::PointF(0, 0));
      const Render::PointF offset = ScreenToStage(Render::PointF(e.OffsetX, e.OffsetY));
      mInputQueue.AddGestureEvent(kPhases[event.Type - MovieEvent::kGestureBegin], e.GestureKind, p,
                                  Render::PointF(offset.x - origin.x, offset.y - origin.y), e.Values);
      break;
    }
    case MovieEvent::kOrientationChanged: {
      const OrientationEvent& e = static_cast<const OrientationEvent&>(event);
      // Stored before the script root is called, so code run from the callback already reads the
      // new orientation.
      mOrientation = e.Orientation;
      if (mpScriptRoot) mpScriptRoot->OnOrientationChanged(e);
      break;
    }
    case MovieEvent::kAppLifecycle:
      if (mpScriptRoot) mpScriptRoot->OnAppLifecycleEvent(static_cast<const AppLifecycleEvent&>(event));
      break;
    case MovieEvent::kCharEvent: {
      const CharEvent& e = static_cast<const CharEvent&>(event);
      // The same kind of record as the one a key press adds for its character, but without the
      // filter on control codes. A character of 0 is dropped later by ProcessKeyEvent.
      mInputQueue.AddKeyEvent(0, 0, e.CharCode, true, 0x80, e.KeyboardIndex);
      break;
    }
    case MovieEvent::kTextCommand: {
      const TextCommandEvent& e = static_cast<const TextCommandEvent&>(event);
      mInputQueue.AddTextCommand(e.Action, e.ExtendSelection, e.KeyboardIndex);
      break;
    }
    case MovieEvent::kIME: {
      // The manager decides the result itself, and without one the event counts as not taken.
      const Ptr<IMEManagerBase> ime = GetIMEManager();
      return ime ? ime->HandleEvent(this, event) : kHandle_NotTaken;
    }
    default:
      return kHandle_NotTaken;
  }
  return kHandle_Queued;
}

void MovieImpl::ResetMouseStates() {
  // Goes over every slot and not just the first mCursorCount, because touches use slots without
  // regard to that count.
  for (UInt32 i = 0; i < kMaxCursors; ++i) mMouseStates[i].Reset();
}

void MovieImpl::SetMovieFocus(bool focused) {
  if (!focused) {
    // The keyboard focus goes with the window's: each focus hears focusOut.
    for (UInt32 c = 0; c < mControllerCount && c < kMaxCursors; ++c)
      if (GetFocusedObject(c)) QueueSetFocus(nullptr, c, kFocusReason_Reset);
    // HandleEvent turns key-ups and button releases away while the focus is gone, so keys and
    // buttons held at the loss would otherwise stay down.
    for (UInt32 i = 0; i < kMaxCursors; ++i)
      if (mpKeyboards[i]) mpKeyboards[i]->Reset();
    ResetMouseStates();
    mFlags &= ~kFlag_Focused;
  } else {
    mFlags |= kFlag_Focused;
  }
  // The manager follows the focused movie. On a loss it is detached only if it still serves this
  // movie, since another one may already have taken it over.
  if (const Ptr<IMEManagerBase> ime = GetIMEManager()) {
    if (focused) ime->SetMovie(this);
    else if (ime->GetMovie() == this) ime->Detach();
  }
  // Told last, when the flag, the input states and the IME manager already match the new focus.
  if (mpScriptRoot) mpScriptRoot->OnMovieFocus(focused);
}

void MovieImpl::GetMouseState(UInt32 mouseIndex, float* x, float* y, UInt32* buttons) const {
  // With an index out of range the outputs are left untouched, so the caller must set them
  // beforehand. Each output pointer may also be null.
  if (mouseIndex >= mCursorCount || mouseIndex >= kMaxCursors) return;
  const MouseState& state = mMouseStates[mouseIndex];
  const Render::PointF p = state.GetPosition();
  // Twips go to pixels by 0.05, then the view offset and scale are undone. Position 400 with
  // offset 10 and scale 2 gives (20 - 10) / 2 = 5. A zero scale gives 0 in place of a division by
  // zero.
  if (x) *x = mViewScaleX != 0.0f ? (p.x * 0.05f - mViewOffsetX) / mViewScaleX : 0.0f;
  if (y) *y = mViewScaleY != 0.0f ? (p.y * 0.05f - mViewOffsetY) / mViewScaleY : 0.0f;
  if (buttons) *buttons = state.GetButtons();
}

void MovieImpl::NotifyMouseState(float x, float y, UInt32 buttons, UInt32 mouseIndex) {
  if (mouseIndex >= mCursorCount || mouseIndex >= kMaxCursors) return;
  const Render::PointF p = ScreenToStage(Render::PointF(x, y));
  mInputQueue.SetPointerPosition(mouseIndex, p);
  // Held buttons come from the records processed so far; those still in the queue are not counted.
  const UInt32 held = mMouseStates[mouseIndex].GetButtons();
  // Turns a snapshot of the buttons into single presses and releases, lowest bit first. With 1
  // held and 2 passed in, bit 0 queues a release and then bit 1 a press.
  for (UInt32 bit = 0; bit < 16; ++bit) {
    const UInt32 mask = 1u << bit;
    if ((buttons & mask) && !(held & mask)) mInputQueue.AddMouseEvent(mouseIndex, p, UInt16(mask), 0);
    else if (!(buttons & mask) && (held & mask))
      mInputQueue.AddMouseEvent(mouseIndex, p, UInt16(mask), InputEventRecord::kMouse_Release);
  }
}

Ptr<IMEManagerBase> MovieImpl::GetIMEManager() {
  // The registry files the state under its own id, so it is the manager.
  return Ptr<IMEManagerBase>::Adopt(static_cast<IMEManagerBase*>(GetState(kStateId_IMEManager)));
}

// MovieImpl - Pointer queries

void MovieImpl::StorePickPoint(const Render::PointF& stagePoint) {
  // Maps the stage point to -1..1 across the visible frame, with y pointing up. With no view
  // offset and a frame of 8000 by 4000, the point (2000, 1000) becomes (-0.5, 0.5).
  const Render::RectF& r = mVisibleFrameRect;
  const double w = double(r.x2) - r.x1, h = double(r.y2) - r.y1;
  if (w != 0.0 && h != 0.0) {
    const double nx = 2.0 * (stagePoint.x - 20.0 * mViewOffsetX) / w - 1.0;
    const double ny = -(2.0 * (stagePoint.y - 20.0 * mViewOffsetY) / h - 1.0);
    mUnprojector.ScreenPoint = Render::PointF(SaturateToFloat(nx), SaturateToFloat(ny));
  } else {
    // An empty frame cannot be divided by, so the point goes far outside the -1..1 range.
    mUnprojector.ScreenPoint = Render::PointF(FLT_MAX, FLT_MAX);
  }
  Render::ProjectionMatrix projection;
  Render::AffineMatrix3D view;
  // The matrices are replaced only when the root supplies them; otherwise the earlier ones stay in
  // use.
  if (mpScriptRoot && mpScriptRoot->GetStageMatrices3D(&projection, &view)) {
    mUnprojector.Projection = projection;
    mUnprojector.View = view;
  }
}

InteractiveObject* MovieImpl::GetTopMostEntity(const Render::PointF& point, UInt32 controller, bool testAll,
                                               DisplayObjectBase* ignore) {
  // The pick point must be in place before any object is tested. The topmost list is then searched
  // ahead of the levels, each from its last entry down.
  StorePickPoint(point);
  for (UPInt i = mTopmost.GetSize(); i-- > 0;) {
    // The size is read again each round, so the index stays valid even if a test shortens the
    // list.
    if (i >= mTopmost.GetSize()) continue;
    DisplayObjectBase* object = mTopmost[i].Get();
    DisplayObjectBase* parent = object ? object->GetParent() : nullptr;
    // An object without a parent has no space to map the point into. Levels, below, take the stage
    // point as it is.
    if (!parent) continue;
    const Render::PointF local = DisplayObjectBase::InverseTransform(parent->GetWorldMatrix(), point);
    TopMostQuery query;
    query.Controller = controller;
    query.FirstHitOnly = testAll ? 1 : 0;
    query.pIgnore = ignore;
    if (object->GetTopMostEntity(local, &query) == kTopMost_Found) {
      // A hit with no result object only ends the search of the topmost list, and the levels are
      // still tried. The same outcome in a level ends the whole query with null.
      if (query.pResult) return query.pResult->AsInteractive();
      break;
    }
  }
  for (UPInt i = mLevels.GetSize(); i-- > 0;) {
    if (i >= mLevels.GetSize()) continue;
    TopMostQuery query;
    query.Controller = controller;
    query.FirstHitOnly = testAll ? 1 : 0;
    query.pIgnore = ignore;
    if (mLevels[i].pObject->GetTopMostEntity(point, &query) == kTopMost_Found)
      return query.pResult ? query.pResult->AsInteractive() : nullptr;
  }
  return nullptr;
}

bool MovieImpl::HitTest(float x, float y, UInt32 condition, UInt32 controller) {
  const Render::PointF p = ScreenToStage(Render::PointF(x, y));
  StorePickPoint(p);
  // Conditions run from 0 to 3. Condition 2 asks for an object that takes the mouse; the others go
  // to the level's own point test.
  if (condition > 3) return false;
  // With no script root this is true, while ProcessInput takes its flag as false in that case.
  const bool testAll = !mpScriptRoot || mpScriptRoot->GetKind() != ScriptRootBase::kKind_Other;
  for (UPInt i = mLevels.GetSize(); i-- > 0;) {
    if (i >= mLevels.GetSize()) continue;
    Ptr<InteractiveObject> level = mLevels[i].pObject;
    const Render::PointF local = DisplayObjectBase::InverseTransform(level->GetWorldMatrix(), p);
    Render::RectF bounds;
    level->GetBounds(&bounds, Render::Matrix2D::Identity);
    // The bounds are a quick way to rule a level out. They are flat, so a level with 3D content is
    // tested even when the point lies outside them.
    if (!Contains(bounds, local) && !level->Has3D()) continue;
    if (condition != 2) {
      if (level->PointTestLocal(local, condition)) return true;
      continue;
    }
    TopMostQuery query;
    query.Controller = controller;
    query.FirstHitOnly = testAll ? 1 : 0;
    if (level->GetTopMostEntity(p, &query) != kTopMost_Found || !query.pResult) continue;
    // Without testAll any hit is enough. With it, the hit object or one of its ancestors must have
    // a binding that wants mouse input, or the search goes on to the level below.
    if (!testAll) return true;
    for (DisplayObjectBase* o = query.pResult; o; o = o->GetParent()) {
      DisplayObjectBinding* binding = o->GetBinding();
      if (binding && binding->WantsMouseInput()) return true;
    }
  }
  return false;
}

SInt32 MovieImpl::FindMouseIndexByTouchId(SInt32 id) const {
  // -1 marks a slot without a touch, so looking it up would match a free slot. The search starts
  // at 1 because touches are never put in slot 0.
  if (id == -1) return -1;
  for (UInt32 i = 1; i < kMaxCursors; ++i)
    if (mMouseStates[i].GetTouchId() == id) return SInt32(i);
  return -1;
}

void MovieImpl::UpdateCursorType(UInt32 mouseIndex, UInt32 cursor) {
  if (mouseIndex >= kMaxCursors) return;
  MouseState& state = mMouseStates[mouseIndex];
  // The root hears the requested cursor even when an override is set. With override 3 and request
  // 1 it is told 1, and 3 is stored. The override is read after the call, so one set inside the
  // callback already counts.
  if (SInt32(cursor) != state.GetCursorType() && mpScriptRoot) mpScriptRoot->OnCursorTypeChanged(mouseIndex, cursor);
  state.SetCursorType(state.GetCursorOverride() >= 0 ? state.GetCursorOverride() : SInt32(cursor));
}

// MovieImpl - Input pass

void MovieImpl::ProcessInput() {
  // Without a root sprite the records stay in the queue.
  if (!mpRootSprite) return;
  const bool testAll = mpScriptRoot && mpScriptRoot->GetKind() == ScriptRootBase::kKind_AS3;
  FocusMoveRecord focusMove;
  UInt32 handled = 0;
  for (UInt32 n = 0; n < kMaxRecordsPerPass; ++n) {
    const InputEventRecord* next = mInputQueue.GetNextEvent();
    if (!next) break;
    // Processing may queue records over the slot.
    const InputEventRecord record = *next;
    switch (record.Kind) {
      case InputEventRecord::kKind_Mouse:
        if (record.Mouse.MouseIndex >= kMaxCursors) break;
        // Marks the pointer as served, so the check for pointers that stood still skips it. The
        // shift relies on the range test above.
        handled |= 1u << record.Mouse.MouseIndex;
        ProcessMouseEvent(record, testAll);
        break;
      case InputEventRecord::kKind_Key:
        ProcessKeyEvent(record, &focusMove);
        // Each key's move lands before the next record: scripts see the
        // focus that every key gave, in key order. The key's listeners may
        // have changed what can take the focus, so the next key collects
        // the candidates again.
        FinishFocusMove(&focusMove);
        // A fresh record keeps this key's move from being carried out again by the next key or by
        // the call at the end of the pass.
        focusMove = FocusMoveRecord();
        DropFocusCandidates();
        break;
      case InputEventRecord::kKind_TextCommand: {
        // The focus is looked up on delivery, so a command goes to whatever earlier records in the
        // queue left focused.
        Ptr<InteractiveObject> focus = GetFocusedObject(record.Command.KeyboardIndex);
        if (focus)
          focus->OnTextCommand(record.Command.Action, record.Command.ExtendSelection != 0,
                               record.Command.KeyboardIndex);
        break;
      }
      case InputEventRecord::kKind_IME:
        if (const Ptr<IMEManagerBase> ime = GetIMEManager()) ime->ProcessQueuedEvent(this, record);
        break;
      case InputEventRecord::kKind_Touch:
        ProcessTouchEvent(record);
        break;
      case InputEventRecord::kKind_Gesture:
        ProcessGestureEvent(record);
        break;
      default:
        break;
    }
  }

  const UInt32 count = mCursorCount < kMaxCursors ? mCursorCount : kMaxCursors;
  const UInt32 all = (1u << count) - 1;
  // When the display changed, something else may lie under a pointer that sent no record. With 3
  // cursors all is 7; if only cursor 0 was handled, 1 and 2 are tested again.
  if ((mFlags & kFlag_DisplayChanged) && (handled & all) != all) {
    for (UInt32 i = 0; i < count; ++i) {
      MouseState& state = mMouseStates[i];
      if ((handled & (1u << i)) || !state.IsPresent()) continue;
      // The pointer stood still: nothing moved or was pressed since.
      state.SetMoved(false);
      state.SetPrevButtons(state.GetButtons());
      Ptr<InteractiveObject> top = GetTopMostEntity(state.GetPosition(), i, testAll, nullptr);
      state.SetTopmostEntity(top.Get());
      if (state.IsTopmostEntityChanged()) UpdateCursorType(i, top ? top->GetCursorType() : 0);
      // Called even if the object underneath is the same, with no movement and no button change in
      // the state.
      if (mpScriptRoot) mpScriptRoot->ProcessMouseState(i, &state);
    }
  }
  FinishFocusMove(&focusMove);
  mFlags &= ~kFlag_DisplayChanged;
}

void MovieImpl::ProcessMouseEvent(const InputEventRecord& record, bool testAll) {
  const UInt32 index = record.Mouse.MouseIndex;
  MouseState& state = mMouseStates[index];
  // The hit test below reads its position from the state, so the record has to be applied first.
  state.UpdateFromMouseEvent(record);
  Ptr<InteractiveObject> top = GetTopMostEntity(state.GetPosition(), index, testAll, nullptr);
  state.SetTopmostEntity(top.Get());

  const UInt8 flags = record.Mouse.Flags;
  const bool hasButtons = record.Mouse.Buttons != 0;
  const bool release = (flags & InputEventRecord::kMouse_Release) != 0;
  const bool positionOnly = (flags & InputEventRecord::kMouse_PositionOnly) != 0;
  UInt32 notification = 0;
  // Only the primary button makes the levels hear a down or up. Other buttons reach scripts
  // through the root's OnMouseEvent.
  if (hasButtons && (record.Mouse.Buttons & 1)) notification = release ? kEvent_MouseUp : kEvent_MouseDown;
  // Anything with a button that is not a primary press, including a press of another button,
  // arrives at the IME manager as a mouse up.
  if (hasButtons) NotifyIMEOfPress(notification == kEvent_MouseDown && !positionOnly, top.Get());

  // Handlers may remove levels, so the size is checked each round, and the Ptr keeps the current
  // level alive until its calls return.
  for (UPInt i = mLevels.GetSize(); i-- > 0;) {
    if (i >= mLevels.GetSize()) continue;
    Ptr<InteractiveObject> level = mLevels[i].pObject;
    if (notification) level->PropagateMouseEvent(CoreEvent(notification, UInt8(index)));
    if (state.IsMoved()) level->PropagateMouseEvent(CoreEvent(kEvent_MouseMove, UInt8(index)));
  }

  // Two independent settings: a button hides the rectangle unless the flag keeps it, and movement
  // hides it unless the two-bit field is 1.
  if ((!(mFlags & kFlag_PressKeepsFocusRect) && hasButtons) ||
      (((mFlags >> kFlagShift_MoveFocusRect) & 3) != 1 && state.IsMoved()))
    HideFocusRect(index);

  if ((flags & InputEventRecord::kMouse_Wheel) && top) top->OnMouseWheel(record.Mouse.WheelDelta);
  if (mpScriptRoot) mpScriptRoot->OnMouseEvent(record, &state);
  if (state.IsTopmostEntityChanged()) UpdateCursorType(index, top ? top->GetCursorType() : 0);

  // Focus follows a primary press after the levels and the root have heard it, and before
  // ProcessMouseState runs. A press over nothing passes null, so the old focus is given up.
  if ((record.Mouse.Buttons & 1) && !release && !positionOnly) {
    if (GetFocusedObject(index) != top.Get()) SetFocusTo(top.Get(), index, 1, nullptr);
  }
  if (mpScriptRoot) mpScriptRoot->ProcessMouseState(index, &state);
}

void MovieImpl::NotifyIMEOfPress(bool primaryPress, InteractiveObject* top) {
  const Ptr<IMEManagerBase> ime = GetIMEManager();
  // The manager may be serving another movie, whose composition must not react to presses in this
  // one.
  if (!ime || ime->GetMovie() != this) return;
  if (primaryPress) ime->HandleMouseDown(this, 0, top);
  else ime->HandleMouseUp();
}

void MovieImpl::ProcessTouchEvent(const InputEventRecord& record) {
  const SInt32 id = SInt32(record.Touch.TouchId);
  SInt32 index = -1;
  if (record.Touch.Phase == InputEventRecord::kTouch_Begin) {
    // A new touch takes the first slot that is free or already holds its id.
    for (UInt32 i = 1; i < kMaxCursors && index < 0; ++i) {
      const SInt32 held = mMouseStates[i].GetTouchId();
      if (held == id || held == -1) index = SInt32(i);
    }
    if (index < 0) {
      // With every slot busy, the one with the lowest id, compared as unsigned, is taken over. If
      // slots 1 to 3 hold 7, 5 and 9, slot 2 goes to the new touch.
      index = 1;
      for (UInt32 i = 2; i < kMaxCursors; ++i)
        if (UInt32(mMouseStates[i].GetTouchId()) < UInt32(mMouseStates[index].GetTouchId())) index = SInt32(i);
    }
  } else {
    // A move or end whose touch holds no slot, for instance because a later touch took it over,
    // finds -1 and is dropped.
    index = FindMouseIndexByTouchId(id);
  }
  if (index < 0) return;

  MouseState& state = mMouseStates[index];
  state.UpdateFromTouchEvent(record);
  Ptr<InteractiveObject> top = GetTopMostEntity(state.GetPosition(), UInt32(index), true, nullptr);
  state.SetTopmostEntity(top.Get());
  if (mpScriptRoot) mpScriptRoot->ProcessTouchState(UInt32(index), &state);
  // The slot is freed only after the root has processed the end, so the id can still be read
  // during that call.
  if (record.Touch.Phase == InputEventRecord::kTouch_End) state.SetTouchId(-1);
}

void MovieImpl::ProcessKeyEvent(const InputEventRecord& record, FocusMoveRecord* focusMove) {
  const InputEventRecord::KeyData& k = record.Key;
  if (k.KeyCode == 0) {
    if (!k.CharCode) return;
    Ptr<InteractiveObject> focus = GetFocusedObject(k.KeyboardIndex);
    if (focus) focus->OnCharEvent(k.CharCode, k.KeyboardIndex);
    return;
  }

  CoreEvent event(k.Down ? kEvent_KeyDown : kEvent_KeyUp, k.KeyboardIndex);
  event.KeyCode = k.KeyCode;
  UInt8 ascii = k.AsciiCode;
  // If the host gave no ASCII code, one is worked out from the key code and modifiers, and it then
  // serves the levels, the keyboard state and the listeners alike.
  if (!ascii) {
    const KeyEvent key(k.Down ? MovieEvent::kKeyDown : MovieEvent::kKeyUp, k.KeyCode, 0, 0, k.Modifiers,
                       k.KeyboardIndex);
    ascii = KeyEvent::GetAscii(key);
  }
  event.AsciiCode = ascii;
  event.Flags = UInt8(k.Modifiers | 0x80);

  bool handled = false;
  for (UPInt i = mLevels.GetSize(); i-- > 0;) {
    if (i >= mLevels.GetSize()) continue;
    Ptr<InteractiveObject> level = mLevels[i].pObject;
    UInt32 keyStateMask = 0;
    // A level that handles the key does not stop the others from getting it; the result is only
    // gathered for the listeners.
    if (level->PropagateKeyEvent(event, &keyStateMask)) handled = true;
  }
  if (k.KeyboardIndex < kMaxCursors && mpKeyboards[k.KeyboardIndex]) {
    KeyboardState* keyboard = mpKeyboards[k.KeyboardIndex];
    // Later events may have changed the state since this key arrived. If down and up both came
    // before the pass, the key already reads as up, and this puts it down again for the listeners
    // of the down.
    if (k.Down) keyboard->SetKeyDown(k.KeyCode, ascii, k.Modifiers, false);
    else keyboard->SetKeyUp(k.KeyCode, ascii, k.Modifiers, false);
    const KeyNotifyInfo info = {&event, handled};
    keyboard->NotifyListener(k.KeyboardIndex, event.Id, &info);
  }
  // A focused text field edits once the scripts have heard the key, so
  // that their key listeners see the text as it was before it.
  if (Ptr<InteractiveObject> focus = GetFocusedObject(k.KeyboardIndex)) focus->ApplyPendingKey(event);
  // Focus navigation comes after the levels, the listeners and the text field. The move goes
  // through focusMove, which ProcessInput finishes before it takes the next record.
  if (!AreFocusKeysDisabled())
    MoveFocus(k.Down ? MovieEvent::kKeyDown : MovieEvent::kKeyUp, event, focusMove);
}

void MovieImpl::ProcessGestureEvent(const InputEventRecord& record) {
  const InputEventRecord::GestureData& g = record.Gesture;
  const Render::PointF position(g.x, g.y);
  // The target is picked at the start and kept through updates and the end, even if the position
  // leaves it. A complete gesture picks and drops its target in one call.
  if (g.Phase == InputEventRecord::kGesture_Complete || g.Phase == InputEventRecord::kGesture_Begin)
    mpGestureTarget = GetTopMostEntity(position, 0, true, nullptr);
  // The script side may end the target's life.
  Ptr<InteractiveObject> target = mpGestureTarget;
  if (mpScriptRoot)
    mpScriptRoot->ProcessGesture(target.Get(), g.Phase, position, Render::PointF(g.OffsetX, g.OffsetY), g.Values,
                                 g.GestureKind);
  if (g.Phase == InputEventRecord::kGesture_Complete || g.Phase == InputEventRecord::kGesture_End)
    mpGestureTarget.Clear();
}

// MovieImpl - Drag states

void MovieImpl::DragState::Init(const MovieImpl* movie, bool lockCentre, UInt32 mouseIndex) {
  LockCentre = lockCentre;
  // -1 marks an unusable pointer, and SetDragState without an index ignores such a state.
  MouseIndex = mouseIndex < kMaxCursors ? SInt32(mouseIndex) : -1;
  Offset = Render::PointF();
  // pObject must be set before this call. With a locked centre, the offset stays zero.
  if (lockCentre || !pObject || !movie || MouseIndex < 0) return;
  const Render::PointF pointer = movie->GetMousePosition(mouseIndex);
  DisplayObjectBase* parent = pObject->GetParent();
  const Render::PointF p =
      parent ? DisplayObjectBase::InverseTransform(parent->GetWorldMatrix(), pointer) : pointer;
  const Render::Matrix2D m = pObject->GetMatrix();
  // The distance from pointer to object in the parent's space, so pointer plus offset gives the
  // object's place. With the object at 300 and the pointer at 260 it is 40.
  Offset = Render::PointF(m.Tx() - p.x, m.Ty() - p.y);
}

SInt32 MovieImpl::FindDragIndex(const DisplayObjectBase* object) const {
  // A slot without a drag may hold null, so a null object would otherwise be reported as being
  // dragged.
  if (!object) return -1;
  for (UInt32 i = 0; i < kMaxCursors; ++i)
    if (mDrags[i].pObject == object) return SInt32(i);
  return -1;
}

void MovieImpl::SetDragState(UInt32 index, const DragState& state) {
  if (index >= kMaxCursors) return;
  // Each slot owns one reference to its object. The new one is taken before the old one is
  // released, because both may be the same object and the release could drop its last reference.
  if (state.pObject) state.pObject->AddRef();
  DisplayObjectBase* old = mDrags[index].pObject;
  mDrags[index] = state;
  // The slot's index wins over whatever the passed state holds.
  mDrags[index].MouseIndex = SInt32(index);
  // Released last, so that anything the release sets off finds the slot already updated.
  if (old) old->ReleaseLocal();
}

void MovieImpl::SetDragState(const DragState& state) {
  if (state.MouseIndex < 0) return;
  SetDragState(UInt32(state.MouseIndex), state);
}

void MovieImpl::ClearDragState(UInt32 index) {
  if (index >= kMaxCursors) return;
  DisplayObjectBase* old = mDrags[index].pObject;
  // The slot is emptied before the release, so a nested call cannot find the old object there and
  // release it twice.
  mDrags[index] = DragState();
  if (old) old->ReleaseLocal();
}

void MovieImpl::ClearDragStatesOf(DisplayObjectBase* object) {
  // Visits every slot, since several pointers may drag the same object and FindDragIndex reports
  // only the first.
  for (UInt32 i = 0; i < kMaxCursors; ++i)
    if (object && mDrags[i].pObject == object) ClearDragState(i);
}

}  // namespace Vyx
}  // namespace Ambrel
