// ScriptRoot - input: pointer states become the mouse events of the
// objects concerned; the root hears the keyboards of the movie's
// controllers and hands each key event to the focused object of the
// controller's focus group (else to the stage); gestures go to the
// gesture target, one event per gesture kind; focus changes ask the
// losing object. All dispatch at once.
#include "as3/root/LibraryServices.h"
#include "as3/root/MouseCursorNames.h"
#include "as3/root/MovieVirtualMachine.h"
#include "as3/root/ScriptRoot.h"
#include "as3/root/bindings/InteractiveBindings.h"
#include "as3/root/bindings/ScriptDisplayObjects.h"
#include "as3/vm/GlobalObject.h"
#include "kernel/HashSet.h"
#include "movie/display/InputEventQueue.h"
#include "movie/display/MovieEvent.h"
#include "movie/display/MovieImpl.h"

namespace Ambrel {
namespace AS3 {

namespace {

// A phase outside the four gives 0, which MakeGestureRecords takes as no event and answers with no
// records.
UInt32 GestureEventId(UInt32 phase) {
  switch (phase) {
    case kGesturePhase_All: return kCoreEvent_GestureAll;
    case kGesturePhase_Begin: return kCoreEvent_GestureBegin;
    case kGesturePhase_End: return kCoreEvent_GestureEnd;
    case kGesturePhase_Update: return kCoreEvent_GestureUpdate;
    default: return 0;
  }
}

// The notification may come without its info block. The result is then null and OnKeyDown and
// OnKeyUp drop the key without a dispatch.
const Vyx::CoreEvent* KeyEventOf(const void* extra) {
  const Vyx::KeyNotifyInfo* info = static_cast<const Vyx::KeyNotifyInfo*>(extra);
  return info ? info->pEvent : nullptr;
}

// Two clicks closer in time pair into a double click.
constexpr UInt64 kDoubleClickMs = 300;

// Touch core events.
enum : UInt32 {
  kTouchBegin = 0x1000017,
  kTouchEnd = 0x1000018,
  kTouchMove = 0x1000019,
  kTouchTap = 0x100001a,
  kTouchOver = 0x100001b,
  kTouchOut = 0x100001c,
  kTouchRollOver = 0x100001d,
  kTouchRollOut = 0x100001e,
};
// Multitouch input mode bits: touch-point events, gesture events.
constexpr UInt32 kMultitouch_TouchPoint = 1;
constexpr UInt32 kMultitouch_Gesture = 2;
// Gesture kinds of a second point's touch while the primary one is down:
// later than kTwoFingerTapMs on the primary's object, or elsewhere.
constexpr UInt32 kGestureKind_PressAndTap = 5;
constexpr UInt32 kGestureKind_TwoFingerTap = 6;
constexpr UInt64 kTwoFingerTapMs = 300;

// object lives and is not on its way out.
Vyx::DisplayObjectBase* PresentObject(Vyx::DisplayObjectBase* object) {
  // An object already unloaded counts as none, so the pointer code treats the pointer as over
  // nothing there and falls back to the stage as target.
  return object && !object->IsUnloaded() ? object : nullptr;
}

bool IsAncestorOrSelf(const Vyx::DisplayObjectBase* ancestor, const Vyx::DisplayObjectBase* object) {
  for (const Vyx::DisplayObjectBase* o = object; o; o = o->GetParent())
    if (o == ancestor) return true;
  return false;
}

}  // namespace

// Fills one record for each kind bit set in kindMask, packed from out[0], and returns how many.
// The kind is the bit's index plus one: a mask with bits 0 and 2 gives kinds 1 and 3 in out[0] and
// out[1]. out needs room for kGestureKindCount records, and bits beyond that count are ignored.
UInt32 MakeGestureRecords(UInt32 phase, UInt32 kindMask, const Render::PointF& position,
                          const Render::PointF& offset, const float* values, GestureCoreEvent* out) {
  const UInt32 id = GestureEventId(phase);
  if (!id || !out) return 0;
  UInt32 count = 0;
  for (UInt32 bit = 0; bit < kGestureKindCount; ++bit) {
    if (!(kindMask & (1u << bit))) continue;
    GestureCoreEvent& record = out[count++];
    record = GestureCoreEvent();
    record.Id = id;
    record.PointerIndex = Vyx::CoreEvent::kNoPointer;
    record.GestureKind = bit + 1;
    record.StagePosition = position;
    record.Offset = offset;
    // values, when given, holds three floats: the x scale, the y scale and the rotation. Without
    // it the record keeps its default scale and rotation.
    if (values) {
      record.Scale = Render::PointF(values[0], values[1]);
      record.Rotation = values[2];
    }
  }
  return count;
}

// Pointers

void ScriptRoot::PointerTrack::Clear() {
  for (Ambrel::WeakProxy*& pressed : Pressed) Vyx::MouseState::Store(&pressed, nullptr);
  ChainLength = 0;
  OverTracked = 0;
}

// Drops from each pointer's rollover chain the objects whose script class belongs to def, without
// sending them any event. The survivors close up in order: of A, B, C with B dropped, C moves to
// slot 1, slot 2 is emptied and ChainLength becomes 2. An entry that is already empty is kept in
// place; RollOutOfChain copes with those.
void ScriptRoot::ForgetPointerObjectsOf(Vyx::MovieDef* def) {
  if (!mpMovie || !def) return;
  for (UInt32 pointer = 0; pointer < Vyx::MovieImpl::kMaxCursors; ++pointer) {
    Vyx::MouseState* state = mpMovie->GetMouseStateRecord(pointer);
    if (!state) continue;
    PointerTrack& track = mPointers[pointer];
    UPInt kept = 0;
    for (UPInt i = 0; i < track.ChainLength; ++i) {
      const Ptr<Vyx::DisplayObjectBase> entry = state->GetRolloverEntity(i);
      if (entry && IsClassOfMovieDef(GetBoundScriptObject(entry.Get()), def)) continue;
      if (kept != i) state->SetRolloverEntity(kept, entry.Get());
      ++kept;
    }
    for (UPInt i = kept; i < track.ChainLength; ++i) state->SetRolloverEntity(i, nullptr);
    track.ChainLength = kept;
    Vyx::DisplayObjectBase* over = state->GetRolloverObject();
    if (over && IsClassOfMovieDef(GetBoundScriptObject(over), def)) state->SetRolloverObject(nullptr);
  }
}

void ScriptRoot::SendPointerEvent(Vyx::DisplayObjectBase* object, UInt32 id, UInt32 pointer, bool touch,
                                  UInt32 button) {
  if (!object || !object->IsInteractive()) return;
  // A listener may take the object off the stage, so it is held until the dispatch is over.
  const Ptr<Vyx::DisplayObjectBase> hold(object);
  Vyx::CoreEvent event(id, UInt8(pointer));
  const Vyx::MouseState* state = mpMovie ? mpMovie->GetMouseStateRecord(pointer) : nullptr;
  if (state) event.Modifiers = state->GetModifiers();
  // Mouse events go through the interactive object's own OnMouseEvent, which gets the button as
  // well. Touch events skip that and go straight to the script object, provided it is an event
  // dispatcher.
  if (!touch) {
    event.ButtonIndex = UInt8(button);
    object->AsInteractive()->OnMouseEvent(event);
    return;
  }
  ScriptObject* dispatcher = GetBoundScriptObject(object);
  if (!dispatcher || !mpVM || !mpLibrary->IsEventDispatcher(dispatcher)) return;
  const GcRef<ScriptObject> holdDispatcher(dispatcher);
  if (const RollPath* roll = TakeRollPath(object, id))
    mpLibrary->DispatchCoreEventAlongCapturePath(dispatcher, event, object, roll->Path, roll->Count, roll->Stamp);
  else
    mpLibrary->DispatchCoreEvent(dispatcher, event, object);
  // A listener's error is output and cleared here, so it is not still pending when the next event
  // of the same pointer change goes out.
  if (mpVM->IsExceptionPending()) mpVM->OutputAndClearException();
}

// The capture path of the roll events of one change, grown or shrunk a
// level at a time as the events go down or up a chain of parent links:
// the script objects (held) of the ancestors of the object last handed an
// event that have capture-phase listeners of the event's type, farthest
// first. Once lost (a listener changed the tree or added a capture
// listener, the chain is not one of parent links, or out of memory) each
// later event finds its ancestors itself.
class RollCapturePath {
 public:
  // Without a library or a VM the path starts out lost and the type is not interned; SendRollEvent
  // then sends each event the plain way.
  RollCapturePath(const LibraryServices* library, MovieVirtualMachine* vm, const char* type)
      : mpLibrary(library), mTracked(library && vm) {
    if (mTracked) mType = vm->InternConst(type);
  }
  bool IsTracked() const { return mTracked; }
  void Lose() { mTracked = false; }
  // An empty path is given as null, since there is no first element to point at.
  ScriptObject* const* GetPath() const { return mPath.GetSize() ? &mPath[0] : nullptr; }
  UPInt GetCount() const { return mPath.GetSize(); }
  // The path of object's ancestors as they stand.
  void Start(Vyx::DisplayObjectBase* object) {
    for (Vyx::DisplayObjectBase* p = object->GetParent(); p && mTracked; p = p->GetParent()) Join(p);
    // Join appended the ancestors nearest first, while the path runs farthest first, so both
    // arrays are reversed in step. For an object in B, itself in A, with listeners on both, B, A
    // becomes A, B. A path lost on the way is left as it is, because nobody reads it any more.
    for (UPInt i = 0, j = mPath.GetSize(); mTracked && i + 1 < j; ++i, --j) {
      ScriptObject* t = mPath[i];
      mPath[i] = mPath[j - 1];
      mPath[j - 1] = t;
      GcRef<ScriptObject> h = mHeld[i];
      mHeld[i] = mHeld[j - 1];
      mHeld[j - 1] = h;
    }
  }
  // Down a level: object's child is next.
  void Join(Vyx::DisplayObjectBase* object) {
    if (!mTracked) return;
    // Ancestors without a capture listener of this type stay out, so the path can be shorter than
    // the real depth. If either push fails the two arrays may differ in length, which is why the
    // path is then given up as a whole.
    ScriptObject* script = GetBoundScriptObject(object);
    if (!script || !mpLibrary->IsEventDispatcher(script) || !mpLibrary->HasListenersForPhase(script, mType, true))
      return;
    if (!mHeld.PushBack(GcRef<ScriptObject>(script)) || !mPath.PushBack(script)) mTracked = false;
  }
  // Up a level: object, the parent of the last one, is next.
  void Leave(Vyx::DisplayObjectBase* object) {
    // The object about to get the event is not its own ancestor, so it must come off the end of
    // the path. If it never joined, for want of a capture listener, the last entry is another
    // object and the path already fits.
    if (!mTracked || mPath.IsEmpty() || mPath.Back() != GetBoundScriptObject(object)) return;
    mPath.PopBack();
    mHeld.PopBack();
  }

 private:
  const LibraryServices* mpLibrary;
  ScriptString mType;
  // Runs parallel to mPath, index by index, and keeps alive the objects that mPath holds as plain
  // pointers. Any change must be made to both.
  ArrayDH<GcRef<ScriptObject>> mHeld;
  ArrayDH<ScriptObject*> mPath;
  // Once false it stays false; nothing resumes tracking for the rest of the change.
  bool mTracked;
};

void ScriptRoot::SendRollEvent(Vyx::DisplayObjectBase* object, UInt32 id, UInt32 pointer, bool touch,
                               RollCapturePath* path) {
  if (!path->IsTracked() || !mpVM) {
    SendPointerEvent(object, id, pointer, touch);
    return;
  }
  // Both stamps are read before the dispatch and compared after it. If a listener changed the tree
  // or the capture listeners, the path no longer describes the ancestors, and the remaining events
  // must not use it.
  const UInt32 treeStamp = mpMovie->GetTreeStamp();
  const UInt32 listenerStamp = mpVM->GetCaptureListenerStamp();
  const RollPath roll = {object, id, path->GetPath(), path->GetCount(), listenerStamp};
  // roll lives on this stack frame, so mpRollPath has to be put back before returning. Keeping the
  // outer value lets a roll event sent from inside a listener nest without losing the path of the
  // event around it.
  const RollPath* outer = mpRollPath;
  mpRollPath = &roll;
  SendPointerEvent(object, id, pointer, touch);
  mpRollPath = outer;
  if (mpMovie->GetTreeStamp() != treeStamp || mpVM->GetCaptureListenerStamp() != listenerStamp) path->Lose();
}

// The entries holding current are found from current's ancestors, taken
// once and again only after a listener changed the tree; each rollOut
// goes along the capture path of the entry before it, one level up.
void ScriptRoot::RollOutOfChain(Vyx::MouseState* state, UInt32 pointer, Vyx::DisplayObjectBase* previous,
                                Vyx::DisplayObjectBase* current, bool touch) {
  // Related holds the object at the other end of the change while these events go out: here the
  // one the pointer moves to, in RollIntoChain the one it came from. Both methods reset it at
  // their end.
  PointerTrack& track = mPointers[pointer];
  track.Related = current;
  HashSet<const Vyx::DisplayObjectBase*> holding;
  bool holdingKnown = false;
  UInt32 holdingStamp = 0;
  // Answers whether entry is current or one of its ancestors. The set is rebuilt when the tree
  // stamp has moved, as a listener may have reparented something. If memory runs out while filling
  // it, this call walks the parents instead and the next one tries the set again. With current
  // null the set is empty, so the whole chain rolls out.
  auto holds = [&](const Vyx::DisplayObjectBase* entry) {
    if (!holdingKnown || holdingStamp != mpMovie->GetTreeStamp()) {
      holding.Clear();
      holdingStamp = mpMovie->GetTreeStamp();
      holdingKnown = true;
      for (const Vyx::DisplayObjectBase* o = current; o && holdingKnown; o = o->GetParent())
        holdingKnown = holding.Add(o);
      if (!holdingKnown) return IsAncestorOrSelf(entry, current);
    }
    return holding.Get(entry) != nullptr;
  };
  const UInt32 id = touch ? kTouchRollOut : kCoreEvent_RollOut;
  RollCapturePath path(mpLibrary, mpVM, touch ? "touchRollOut" : "rollOut");
  Ptr<Vyx::DisplayObjectBase> last;  // the entry handed the last rollOut
  // Works from the innermost entry outwards and stops at the first one that still holds current.
  // With the chain A, B, C and the pointer now on D, another child of B, only C hears rollOut and
  // A, B remain.
  while (track.ChainLength > 0) {
    const Ptr<Vyx::DisplayObjectBase> entry = state->GetRolloverEntity(track.ChainLength - 1);
    if (entry && holds(entry.Get())) break;
    // The entry leaves the chain before its event is sent, so a listener that causes more pointer
    // work finds a chain without it. The local Ptr keeps the object alive after its slot is
    // emptied.
    state->SetRolloverEntity(--track.ChainLength, nullptr);
    if (!entry) {
      // With a gap in the chain the next entry cannot be shown to be one level up from the last,
      // so the path is given up.
      path.Lose();
      continue;
    }
    if (!last)
      path.Start(entry.Get());
    else if (last->GetParent() == entry.Get())
      path.Leave(entry.Get());
    else
      path.Lose();
    SendRollEvent(entry.Get(), id, pointer, touch, &path);
    last = entry;
  }
  // The out event follows all the rollOuts. The state names previous as its rollover object only
  // while that event is being sent.
  if (previous) {
    state->SetRolloverObject(previous);
    SendPointerEvent(previous, touch ? kTouchOut : kCoreEvent_MouseOut, pointer, touch);
    state->SetRolloverObject(nullptr);
  }
  track.Related = nullptr;
}

// The new entries hear rollOver outermost first, each along the capture
// path of the one before it, one level down.
void ScriptRoot::RollIntoChain(Vyx::MouseState* state, UInt32 pointer, Vyx::DisplayObjectBase* previous,
                               Vyx::DisplayObjectBase* current, bool touch) {
  PointerTrack& track = mPointers[pointer];
  // Both objects are held because the rollOver listeners run before the final over event and may
  // remove either one.
  const Ptr<Vyx::DisplayObjectBase> hold(current);
  const Ptr<Vyx::DisplayObjectBase> holdPrevious(previous);
  track.Related = previous;
  // The innermost entry left after RollOutOfChain, or null for an empty chain. If it is current
  // itself, as when the pointer goes from a child back to its parent, no one hears rollOver and
  // only the over event is sent.
  const Ptr<Vyx::DisplayObjectBase> kept =
      track.ChainLength ? state->GetRolloverEntity(track.ChainLength - 1) : Ptr<Vyx::DisplayObjectBase>();
  if (kept != current) {
    // The new objects join the chain outermost first, then hear rollOver
    // in that order.
    UPInt count = 0;
    // Counts the levels between current and the kept entry; the stage itself does not join the
    // chain. With A kept and C under B under A, count is 2, B goes to slot 1 and C to slot 2, and
    // ChainLength grows from 1 to 3.
    for (Vyx::DisplayObjectBase* o = current; o && o != kept.Get() && o != mpStage; o = o->GetParent()) ++count;
    const UPInt first = track.ChainLength;
    bool stored = true;
    UPInt at = first + count;
    for (Vyx::DisplayObjectBase* o = current; at > first && stored; o = o->GetParent())
      stored = state->SetRolloverEntity(--at, o);
    // The chain grows only when every new entry was stored. Otherwise the rollOver events are left
    // out, and current still gets its over event below.
    if (stored) {
      track.ChainLength = first + count;
      const UInt32 id = touch ? kTouchRollOver : kCoreEvent_RollOver;
      RollCapturePath path(mpLibrary, mpVM, touch ? "touchRollOver" : "rollOver");
      Ptr<Vyx::DisplayObjectBase> last;  // the entry handed the last rollOver
      for (UPInt i = first; i < first + count; ++i) {
        // Read again from the state on each turn, since an earlier listener may have emptied the
        // slot. An empty slot is passed over and ends the shared path.
        const Ptr<Vyx::DisplayObjectBase> entry = state->GetRolloverEntity(i);
        if (!entry) {
          path.Lose();
          continue;
        }
        if (!last)
          path.Start(entry.Get());
        else if (entry->GetParent() == last.Get())
          path.Join(last.Get());
        else
          path.Lose();
        SendRollEvent(entry.Get(), id, pointer, touch, &path);
        last = entry;
      }
    }
  }
  SendPointerEvent(current, touch ? kTouchOver : kCoreEvent_MouseOver, pointer, touch);
  track.Related = nullptr;
}

void ScriptRoot::ProcessMouseState(UInt32 mouseIndex, Vyx::MouseState* state) {
  // mPointers is indexed with mouseIndex below, so an index past the movie's cursors has to be
  // turned away first.
  if (mouseIndex >= Vyx::MovieImpl::kMaxCursors || !state || !mpMovie) return;
  PointerTrack& track = mPointers[mouseIndex];
  const Ptr<Vyx::DisplayObjectBase> previous(PresentObject(state->GetPrevTopmostEntity()));
  const Ptr<Vyx::DisplayObjectBase> current(PresentObject(state->GetTopmostEntity()));
  // Over no object, the stage takes the button, wheel and move events, while current stays null
  // for the roll logic.
  const Ptr<Vyx::DisplayObjectBase> target(current ? current.Get() : static_cast<Vyx::DisplayObjectBase*>(mpStage));
  const UInt32 buttons = state->GetButtons(), before = state->GetPrevButtons();
  const bool changed = current != previous;

  // Button held since the last time: drag out of and back over the object.
  if (before & 1) {
    if (track.OverTracked && changed) {
      SendPointerEvent(previous.Get(), kCoreEvent_DragOut, mouseIndex);
      track.OverTracked = 0;
    } else if (!track.OverTracked && current && current == previous) {
      SendPointerEvent(previous.Get(), kCoreEvent_DragOver, mouseIndex);
      track.OverTracked = 1;
    }
  }

  // The order of one pass is fixed: leaving the old object, releases, wheel, move, entering the
  // new object, presses. A press that arrives together with a move to another object therefore
  // reaches it after its rollOver and mouseOver.
  if (changed) RollOutOfChain(state, mouseIndex, previous.Get(), current.Get(), false);

  // Without the extensions only button 0 is followed; changes of the other buttons send nothing.
  const UInt32 buttonCount = mpVM && mpVM->AreExtensionsEnabled() ? PointerTrack::kButtons : 1;
  const Render::PointF position = state->GetPosition();
  // Positions are scaled by a twentieth and truncated, so double clicks are matched by whole
  // pixel: 200 and 210 both become 10 and count as the same spot.
  const SInt32 pixelX = SInt32(position.x * 0.05f), pixelY = SInt32(position.y * 0.05f);
  // One past the movie's clock, so that 0 stays "no click".
  const UInt64 now = mpMovie->GetTimer() + 1;
  for (UInt32 b = 0; b < buttonCount; ++b) {
    const UInt32 bit = 1u << b;
    // Takes the buttons that changed and were down before, the releases; the loop at the end takes
    // the other half. With before 1 and buttons 2, button 0 is released here and button 1, if it
    // is followed, is pressed there.
    if (!((buttons ^ before) & bit) || !(before & bit)) continue;
    const Ptr<Vyx::DisplayObjectBase> pressed(PresentObject(Vyx::MouseState::Resolve(&track.Pressed[b])));
    SendPointerEvent(pressed.Get(), kCoreEvent_ReleaseOutside, mouseIndex, false, b);
    SendPointerEvent(target.Get(), kCoreEvent_MouseUp, mouseIndex, false, b);
    bool doubleClicked = false;
    PointerTrack::ClickRecord& click = track.Clicks[b];
    if (track.OverTracked) {
      // A host that counts its presses has paired them itself: every
      // second press of a run closes a double click.
      const UInt32 hostClicks = b == 0 ? state->GetPressClicks() : 0;
      // Without a host count, a release pairs with the recorded one on the same pixel within the
      // limit. At clock values 1000 and 1200 the difference is 200, so they pair; clearing the
      // time then makes a release at 1350 start a new pair instead of closing another. The check
      // that now is not earlier keeps the unsigned difference from wrapping.
      const bool paired = hostClicks ? hostClicks % 2 == 0
                                     : click.TimeMs != 0 && now >= click.TimeMs &&
                                           now - click.TimeMs <= kDoubleClickMs && click.X == pixelX &&
                                           click.Y == pixelY;
      if (paired) {
        DisplayObjectBinding* targetBinding = BindingOf(target.Get());
        InteractiveObjectBinding* binding = targetBinding ? targetBinding->AsInteractiveObject() : nullptr;
        // If the target has double clicks disabled, the pair is used up all the same and the
        // release can still count as a plain click.
        if (binding && binding->IsDoubleClickEnabled()) {
          SendPointerEvent(target.Get(), kCoreEvent_DoubleClick, mouseIndex, false, b);
          doubleClicked = true;
        }
        click.TimeMs = 0;
      } else {
        click.TimeMs = now;
      }
    }
    // A click needs the press and the release on the same object, and the second release of a
    // reported double click sends no click of its own. If the pressed object is gone or unloaded,
    // pressed is null and there is no click.
    if (!doubleClicked && pressed && pressed == target)
      SendPointerEvent(target.Get(), kCoreEvent_Click, mouseIndex, false, b);
    click.X = pixelX;
    click.Y = pixelY;
    Vyx::MouseState::Store(&track.Pressed[b], nullptr);
  }

  if (state->GetWheelDelta() != 0) SendPointerEvent(target.Get(), kCoreEvent_MouseWheel, mouseIndex);
  if (state->IsMoved()) SendPointerEvent(target.Get(), kCoreEvent_MouseMove, mouseIndex);

  if (changed) {
    if (current) {
      RollIntoChain(state, mouseIndex, previous.Get(), current.Get(), false);
      track.OverTracked = 1;
    } else if (!previous) {
      while (track.ChainLength > 0) state->SetRolloverEntity(--track.ChainLength, nullptr);
    }
  }

  for (UInt32 b = 0; b < buttonCount; ++b) {
    const UInt32 bit = 1u << b;
    if (!((buttons ^ before) & bit) || (before & bit)) continue;
    SendPointerEvent(target.Get(), kCoreEvent_MouseDown, mouseIndex, false, b);
    // Remembered weakly, so a press does not keep the object alive. The release loop resolves it
    // to decide whether the release makes a click.
    Vyx::MouseState::Store(&track.Pressed[b], target.Get());
    track.OverTracked = 1;
  }
}

// Returns 0 when nothing needs reporting: a finger that stays down without moving, or no touch and
// no movement. Movement without contact is reported as a move too.
UInt32 ChooseTouchEvent(bool touching, bool touchedBefore, bool moved) {
  if (touching) return touchedBefore ? (moved ? kTouchMove : 0) : kTouchBegin;
  return touchedBefore ? kTouchEnd : (moved ? kTouchMove : 0);
}

void ScriptRoot::TouchTapCandidate::Clear() {
  Vyx::MouseState::Store(&Candidate, nullptr);
  BeganMs = 0;
}

void ScriptRoot::ProcessTouchState(UInt32 mouseIndex, Vyx::MouseState* state) {
  if (mouseIndex >= Vyx::MovieImpl::kMaxCursors || !state || !mpMovie) return;
  const Ptr<Vyx::DisplayObjectBase> previousFound(PresentObject(state->GetPrevTopmostEntity()));
  const Ptr<Vyx::DisplayObjectBase> currentFound(PresentObject(state->GetTopmostEntity()));
  const Ptr<Vyx::DisplayObjectBase> target(currentFound ? currentFound.Get()
                                                        : static_cast<Vyx::DisplayObjectBase*>(mpStage));
  // The stage itself may be missing, in which case there is no one to tell.
  if (!target) return;
  const UInt32 id = ChooseTouchEvent((state->GetButtons() & 1) != 0, (state->GetPrevButtons() & 1) != 0,
                                     state->IsMoved());
  if (state->IsPrimary()) {
    // The primary point's object and position follow its moves, but BeganMs is set only at the
    // begin, so the two-finger time limit runs from the first contact. The end clears the
    // candidate, and SendPressAndTap then sends nothing.
    if (id == kTouchBegin || id == kTouchMove) {
      Vyx::MouseState::Store(&mTouchTap.Candidate, target.Get());
      mTouchTap.Position = state->GetPosition();
      if (id == kTouchBegin) mTouchTap.BeganMs = mpMovie->GetTimer();
    } else if (id == kTouchEnd) {
      mTouchTap.Clear();
    }
  }
  const UInt32 mode = mpMovie->GetMultitouchInputMode();
  if (mode & kMultitouch_TouchPoint)
    SendTouchEvents(mouseIndex, state, id, previousFound.Get(), currentFound.Get(), target.Get());
  if ((mode & kMultitouch_Gesture) && !state->IsPrimary()) SendPressAndTap(state, target.Get());
}

void ScriptRoot::SendPressAndTap(Vyx::MouseState* state, Vyx::DisplayObjectBase* target) {
  const Ptr<Vyx::DisplayObjectBase> candidate(PresentObject(Vyx::MouseState::Resolve(&mTouchTap.Candidate)));
  if (!candidate || !mpVM) return;
  ScriptObject* dispatcher = GetBoundScriptObject(target);
  if (!dispatcher || !mpLibrary->IsEventDispatcher(dispatcher)) return;
  GestureCoreEvent record;
  record.Id = kCoreEvent_GestureAll;
  record.PointerIndex = Vyx::CoreEvent::kNoPointer;
  // The gesture is placed where the primary point is; the second point's own position goes into
  // TapPosition, and only in the case below.
  record.StagePosition = mTouchTap.Position;
  record.Modifiers = state->GetModifiers();
  const UInt64 now = mpMovie->GetTimer();
  // With the primary down since 1000, a second point on the same object at 1200 is a two-finger
  // tap. At 1400 it is press-and-tap with a tap position, and on another object it is
  // press-and-tap without one, whatever the time.
  if (candidate == target && now >= mTouchTap.BeganMs && now - mTouchTap.BeganMs <= kTwoFingerTapMs) {
    record.GestureKind = kGestureKind_TwoFingerTap;
  } else {
    record.GestureKind = kGestureKind_PressAndTap;
    if (candidate == target) {
      record.TapPosition = state->GetPosition();
      record.HasTap = 1;
    }
  }
  const Ptr<Vyx::DisplayObjectBase> holdTarget(target);
  const GcRef<ScriptObject> holdDispatcher(dispatcher);
  mpLibrary->DispatchCoreEvent(dispatcher, record, target);
  if (mpVM->IsExceptionPending()) mpVM->OutputAndClearException();
}

void ScriptRoot::SendTouchEvents(UInt32 mouseIndex, Vyx::MouseState* state, UInt32 id,
                                 Vyx::DisplayObjectBase* previous, Vyx::DisplayObjectBase* current,
                                 Vyx::DisplayObjectBase* target) {
  // A begin is sent before the roll events and treats the point as coming from nowhere, so no out
  // event goes to an earlier object. An end treats it as going nowhere: the whole chain rolls out
  // first, then target hears touchEnd and touchTap.
  if (id == kTouchBegin) {
    SendPointerEvent(target, kTouchBegin, mouseIndex, true);
    previous = nullptr;
  } else if (id == kTouchEnd) {
    current = nullptr;
  }
  if (current != previous) {
    RollOutOfChain(state, mouseIndex, previous, current, true);
    if (current) RollIntoChain(state, mouseIndex, previous, current, true);
  }
  if (id == kTouchEnd) {
    SendPointerEvent(target, kTouchEnd, mouseIndex, true);
    SendPointerEvent(target, kTouchTap, mouseIndex, true);
  } else if (id == kTouchMove) {
    if (Vyx::InteractiveObject* interactive = target->AsInteractive()) interactive->DoMouseDrag(mouseIndex);
    SendPointerEvent(target, kTouchMove, mouseIndex, true);
  }
}

// Keys

void ScriptRoot::OnKeyDown(UInt32 controller, UInt32 event, const void* extra) {
  (void)controller, (void)event;
  // No groups are marked as served on this path, so no focus group is skipped.
  if (const Vyx::CoreEvent* key = KeyEventOf(extra)) OnKeyDown(*key, 0);
}

void ScriptRoot::OnKeyUp(UInt32 controller, UInt32 event, const void* extra) {
  (void)controller, (void)event;
  if (const Vyx::CoreEvent* key = KeyEventOf(extra)) OnKeyUp(*key, 0);
}

ScriptObject* ScriptRoot::GetKeyEventTarget(UInt32 controller, UInt32 servedGroups,
                                            Vyx::InteractiveObject** focusedOut) {
  *focusedOut = nullptr;
  if (!mpMovie) return nullptr;
  const UInt32 group = mpMovie->GetControllerFocusGroup(controller);
  // Bit n of servedGroups stands for focus group n: with the mask 4, a controller in group 2 gets
  // no target. Groups from 32 up have no bit, and testing the range first avoids an invalid shift.
  if (group < 32 && (servedGroups & (1u << group))) return nullptr;
  Vyx::InteractiveObject* focused = mpMovie->GetFocusedObject(controller);
  *focusedOut = focused;
  ScriptObject* target = focused ? GetBoundScriptObject(focused)
                                 : (mpStage ? mpStage->GetStageBinding()->GetScriptObject() : nullptr);
  return target && mpLibrary->IsEventDispatcher(target) ? target : nullptr;
}

void ScriptRoot::OnKeyDown(const Vyx::CoreEvent& event, UInt32 servedGroups) {
  Vyx::InteractiveObject* focused = nullptr;
  // For key events PointerIndex carries the controller's index, which selects the focus group and
  // its focused object.
  ScriptObject* target = GetKeyEventTarget(event.PointerIndex, servedGroups, &focused);
  if (!target || !mpVM) return;
  const Ptr<Vyx::InteractiveObject> holdFocused(focused);
  const GcRef<ScriptObject> holdTarget(target);
  mpLibrary->DispatchCoreEvent(target, event, focused);
}

// The event's id tells key up from key down.
void ScriptRoot::OnKeyUp(const Vyx::CoreEvent& event, UInt32 servedGroups) { OnKeyDown(event, servedGroups); }

// Gestures

void ScriptRoot::ProcessGesture(Vyx::InteractiveObject* target, UInt32 phase, const Render::PointF& position,
                                const Render::PointF& offset, const float* values, UInt32 gestureKind) {
  // gestureKind is passed on as a bit mask, not as a kind number: the value 4 sets bit 2 and so
  // asks for kind 3.
  OnGesture(phase, target, position, offset, values, gestureKind);
}

void ScriptRoot::OnGesture(UInt32 phase, Vyx::InteractiveObject* target, const Render::PointF& position,
                           const Render::PointF& offset, const float* values, UInt32 kindMask) {
  if (!target || !mpVM) return;
  ScriptObject* dispatcher = GetBoundScriptObject(target);
  if (!dispatcher || !mpLibrary->IsEventDispatcher(dispatcher)) return;
  GestureCoreEvent records[kGestureKindCount];
  // All records are built before the first listener runs, so nothing a listener does to the
  // caller's position, offset or values changes the later ones. An unknown phase gives a count of
  // 0 and no event.
  const UInt32 count = MakeGestureRecords(phase, kindMask, position, offset, values, records);
  const Ptr<Vyx::InteractiveObject> holdTarget(target);
  const GcRef<ScriptObject> holdDispatcher(dispatcher);
  for (UInt32 i = 0; i < count; ++i) mpLibrary->DispatchCoreEvent(dispatcher, records[i], target);
}

// Device events

void ScriptRoot::OnOrientationChanged(const Vyx::OrientationEvent& event) {
  static const char* const kNames[4] = {"default", "rotatedLeft", "rotatedRight", "upsideDown"};
  if (!mpStage) return;
  const Ptr<StageObject> hold(mpStage);
  mpStage->DispatchOrientationChange(event.Orientation < 4 ? kNames[event.Orientation] : "unknown");
}

void ScriptRoot::OnAppLifecycleEvent(const Vyx::AppLifecycleEvent& event) {
  if (!mpStage) return;
  const Ptr<StageObject> hold(mpStage);
  const char* name = event.Status == Vyx::AppLifecycleEvent::kPaused    ? "onPause"
                     : event.Status == Vyx::AppLifecycleEvent::kResumed ? "onResume"
                                                                        : "unknown";
  mpStage->DispatchAppLifecycle(name);
}

// Returns false only if a listener prevented the change. Each case where no event can be sent
// returns true, so OnCursorTypeChanged goes on to the host's handler.
bool ScriptRoot::DispatchCursorChange(UInt32 mouseIndex, UInt32 cursor) {
  static const char kClassName[] = "ambrel.vyx.MouseCursorEvent";
  if (!mpVM || !mpVM->AreExtensionsEnabled() || mpVM->IsExceptionPending() || !mpStage ||
      mpStage->GetCursorListenerCount() == 0)
    return true;
  ScriptObject* stage = mpStage->GetStageBinding()->GetScriptObject();
  if (!stage) return true;
  // A library without the class sends none, without a notice.
  mpVM->GetGlobalObject()->SetQuiet(true);
  ClassObject* eventClass = mpVM->GetClassByName(kClassName, sizeof(kClassName) - 1, mpVM->GetDefaultDomain());
  mpVM->GetGlobalObject()->SetQuiet(false);
  // The lookup may leave an exception behind. It is dropped, because a missing class is an
  // accepted case here.
  if (mpVM->IsExceptionPending()) mpVM->ClearException();
  GcRef<ScriptObject> event;
  if (eventClass)
    event = GcRef<ScriptObject>::Adopt(
        mpLibrary->CreateEvent(mpVM, eventClass, mpVM->GetName(kName_mouseCursorChange), false, true));
  if (!event) return true;
  // The class's variables.
  CountedValue name;
  ScriptString text;
  GetCursorName(this, &text, SInt32(cursor));
  name.AssignString(text);
  CountedValue index;
  index.SetUInt(mouseIndex);
  const GcRef<ScriptObject> holdStage(stage);
  bool notPrevented = true;
  // The event goes out only with both variables set; if one cannot be set, the change counts as
  // not prevented.
  if (event->SetProperty(Multiname(mpVM->GetPublicNamespace(), mpVM->InternConst("cursor")), name) &&
      event->SetProperty(Multiname(mpVM->GetPublicNamespace(), mpVM->InternConst("mouseIdx")), index) &&
      !mpVM->IsExceptionPending())
    notPrevented = mpLibrary->DispatchEvent(stage, event.Get());
  if (mpVM->IsExceptionPending()) mpVM->OutputAndClearException();
  return notPrevented;
}

void ScriptRoot::OnCursorTypeChanged(UInt32 mouseIndex, UInt32 cursor) {
  if (!mpMovie) return;
  if (!DispatchCursorChange(mouseIndex, cursor)) return;
  // The host's handler is told after the script, and not at all when a listener prevented the
  // change.
  Ptr<Vyx::State> handler = Ptr<Vyx::State>::Adopt(mpMovie->GetState(Vyx::kStateId_UserEventHandler));
  if (handler)
    static_cast<Vyx::UserEventHandler*>(handler.Get())
        ->HandleEvent(mpMovie, Vyx::MouseCursorEvent(mouseIndex, cursor));
}

// Focus

bool ScriptRoot::ApproveFocusChange(Vyx::InteractiveObject* oldFocus, Vyx::InteractiveObject* newFocus,
                                    UInt32 controller, UInt32 reason, Vyx::FocusMoveRecord* record) {
  // Script assignments of the focus are not asked about.
  if (reason != Vyx::MovieImpl::kFocusReason_Press && reason != Vyx::MovieImpl::kFocusReason_Keyboard) return true;
  return OnFocusChange(oldFocus, newFocus, controller, reason, record);
}

bool ScriptRoot::OnFocusChange(Vyx::InteractiveObject* losing, Vyx::InteractiveObject* gaining, UInt32 controller,
                               UInt32 focusKind, const Vyx::FocusMoveRecord* record) {
  // With no object losing the focus, the stage is asked in its place. If there is no interactive
  // script object to ask, the change is approved.
  Vyx::DisplayObjectBase* dispatching = losing ? static_cast<Vyx::DisplayObjectBase*>(losing) : mpStage;
  DisplayObjectBinding* binding = dispatching ? BindingOf(dispatching) : nullptr;
  InteractiveObjectBinding* interactive = binding ? binding->AsInteractiveObject() : nullptr;
  if (!interactive || !interactive->GetScriptObject()) return true;
  const bool byKey = focusKind == Vyx::MovieImpl::kFocusReason_Keyboard;
  const Ptr<Vyx::DisplayObjectBase> hold(dispatching);
  // Shift and key code mean something only for a keyboard move that came with a record; otherwise
  // the event carries false and 0.
  const bool shift = byKey && record && (record->Modifiers & 1);
  const UInt32 keyCode = byKey && record ? record->KeyCode : 0;
  return interactive->DispatchFocusEvent(byKey ? "keyFocusChange" : "mouseFocusChange", true, gaining, shift,
                                         keyCode, controller);
}

}  // namespace AS3
}  // namespace Ambrel
