/*
 * Runs a button on the display list: it keeps a list of child objects for each of four states,
 * turns input into an up, over or down mouse state, and passes that state and the event to the
 * script binding. Key presses and focus changes are rewritten as pointer-like events, so they end
 * in OnMouseEvent as well. Drawn bounds follow the current mouse state, while pointer hits are
 * decided by the children of the hit test state. AddStateChild takes a reference on each child,
 * and ClearState, RemoveChild or the destructor gives it back.
 */
#include "movie/display/Button.h"

#include "movie/display/MovieEvent.h"
#include "movie/display/MovieImpl.h"
#include "movie/display/Sprite.h"
#include "movie/load/ButtonDef.h"
#include "movie/load/SoundDef.h"
#include "render/NodeData.h"
#include "render/NodeRef.h"

namespace Ambrel {
namespace Vyx {

namespace {

// Bounds with both zero width and zero height add nothing (an empty state
// child sits at its origin).
bool HasNoExtent(const Render::RectF& r) { return r.x2 - r.x1 == 0.0f && r.y2 - r.y1 == 0.0f; }

// The first rectangle is copied whole, which keeps the starting value of acc out of the union;
// otherwise a child far from the origin would have its bounds stretched back to it.
void Unite(Render::RectF* acc, bool* any, const Render::RectF& r) {
  if (!*any) {
    *acc = r;
    *any = true;
    return;
  }
  if (r.x1 < acc->x1) acc->x1 = r.x1;
  if (r.y1 < acc->y1) acc->y1 = r.y1;
  if (r.x2 > acc->x2) acc->x2 = r.x2;
  if (r.y2 > acc->y2) acc->y2 = r.y2;
}

// The two-bit fields of the movie's flags word that buttons read.
UInt32 MovieFlagField(const MovieImpl* movie, UInt32 shift) { return movie ? (movie->GetFlags() >> shift) & 3 : 0; }
constexpr UInt32 kFieldShift_NoFocusRoll = 28;  // 1: keyboard focus sends no roll events
constexpr UInt32 kFieldShift_KeyPress = 26;     // 1: Enter and Space press without a focus rectangle

constexpr UInt32 kKey_Tab = 9;
constexpr UInt32 kKey_Enter = 13;
constexpr UInt32 kKey_Space = 32;

}  // namespace

// Button - Construction

Button::Button(ButtonDef* def, MovieDef* resourceDef, ScriptRootBase* root, DisplayObjectBase* parent,
               UInt32 characterId)
    : InteractiveObject(resourceDef, root, parent, characterId), mpDef(def) {
  if (!mpDef) return;
  // The state lists are still empty here, so the grid's mark reaches no child yet; AddStateChild
  // hands it to each interactive child that arrives later.
  if (const Render::RectF* grid = mpDef->GetScale9Grid()) SetScale9Grid(*grid);
  if (mpDef->IsTrackAsMenu()) mIFlags |= kIOFlag_TrackAsMenu;
}

Button::~Button() {
  for (UInt32 s = kStateCount; s-- > 0;) {
    ButtonStateRecord& state = mStates[s];
    for (UPInt i = state.Children.GetSize(); i-- > 0;) {
      DisplayObjectBase* child = state.Children[i].pObject;
      if (!child) continue;
      // A child that has meanwhile been given another parent is not unloaded here; the button just
      // drops its own reference below.
      if (child->GetParent() == this) {
        child->SetParent(nullptr);
        // A child that never saw its unload unloads now (no parent left to
        // ask), so it and what it holds let go of their script objects,
        // which would otherwise keep each pair alive.
        if (!child->IsUnloaded()) child->OnUnload();
        if (DisplayObjectBinding* binding = child->GetBinding()) binding->SetStrongHold(false);
      }
      child->ReleaseLocal();
    }
    state.Children.Clear();
    if (state.pRenderContainer) state.pRenderContainer->Release();
    state.pRenderContainer = nullptr;
  }
}

UInt32 Button::GetStateChildIndex(UInt32 mouseState) {
  if (mouseState == kMouse_Over) return kState_Over;
  if (mouseState == kMouse_Down) return kState_Down;
  return kState_Up;
}

// One definition record can serve several states: a record with the up and over bits set yields 1
// | 2 = 3.
UInt32 Button::GetStatesOfRecordBits(UInt8 stateBits) {
  UInt32 mask = 0;
  if (stateBits & ButtonRecord::kState_Up) mask |= 1u << kState_Up;
  if (stateBits & ButtonRecord::kState_Over) mask |= 1u << kState_Over;
  if (stateBits & ButtonRecord::kState_Down) mask |= 1u << kState_Down;
  if (stateBits & ButtonRecord::kState_HitTest) mask |= 1u << kState_HitTest;
  return mask;
}

CharacterDef* Button::GetCharacterDef() const { return mpDef; }

bool Button::AddStateChild(UInt32 state, DisplayObjectBase* object, const ButtonRecord* record) {
  if (state >= kStateCount || !object) return false;
  // The reference is taken only after the append succeeded, so a failure leaves the object's count
  // unchanged.
  if (!mStates[state].Children.PushBack(ButtonStateChild{object, record})) return false;
  object->AddRef();
  // Children arrive after the definition's grid was set: they take the
  // mark PropagateScale9Grid would have given them.
  if (HasFlags(kDOFlag_InScale9) && object->IsInteractive()) {
    object->SetFlags(kDOFlag_InScale9);
    object->PropagateScale9Grid();
  }
  return true;
}

void Button::RefreshStates() {
  DisplayObjectBinding* binding = GetBinding();
  if (ButtonBinding* button = binding ? binding->GetButtonBinding() : nullptr) button->RefreshStateObjects();
}

// Button - Scale-9 grid and visibility

void Button::SetScale9Grid(const Render::RectF& rect) {
  // The old grid is copied before the base class stores the new one. The flag must be settled
  // before PropagateScale9Grid runs, since that copies it to the children.
  const Render::RectF old = GetScale9Grid();
  InteractiveObject::SetScale9Grid(rect);
  if (rect.x1 < rect.x2 && rect.y1 < rect.y2) SetFlags(kDOFlag_InScale9);
  else ClearFlags(kDOFlag_InScale9);
  if (old != rect) PropagateScale9Grid();
}

// Copies the button's own mark to its interactive children and has each of them propagate in turn.
// The mark may come from a parent rather than from a grid of this button. With neither grid nor
// mark, the children's marks are cleared.
void Button::PropagateScale9Grid() {
  const bool own = !GetScale9Grid().IsEmpty();
  const bool marked = HasFlags(kDOFlag_InScale9);
  if (own && !marked) return;
  for (ButtonStateRecord& state : mStates) {
    for (UPInt i = 0; i < state.Children.GetSize(); ++i) {
      InteractiveObject* child = state.Children[i].pObject ? state.Children[i].pObject->AsInteractive() : nullptr;
      if (!child) continue;
      if (marked) child->SetFlags(kDOFlag_InScale9);
      else child->ClearFlags(kDOFlag_InScale9);
      child->PropagateScale9Grid();
    }
  }
}

void Button::SetVisible(bool visible) {
  InteractiveObject::SetVisible(visible);
  MovieImpl* movie = GetOwnMovie();
  if (!movie) return;
  // Hiding stops the advance only when the movie's flag asks for it; otherwise a hidden button
  // keeps advancing. Showing it again clears the local stop in either case.
  const bool hidden = !visible && (movie->GetFlags() & MovieImpl::kFlag_NoInvisibleAdvance);
  if (HasIFlags(kIOFlag_NoAdvanceLocal) == hidden) return;
  if (hidden) SetIFlags(kIOFlag_NoAdvanceLocal);
  else ClearIFlags(kIOFlag_NoAdvanceLocal);
  UpdateAdvanceStatus();
  InteractiveObject* parent = mpParent ? mpParent->AsInteractive() : nullptr;
  // The change is propagated only beneath an interactive parent that isn't itself stopped locally.
  if (parent && !parent->HasIFlags(kIOFlag_NoAdvanceLocal)) PropagateNoAdvanceLocal();
}

// Button - Bounds and hit tests

void Button::GetStateBounds(UInt32 state, Render::RectF* out, const Render::Matrix2D& m, bool rectBounds) const {
  *out = Render::RectF();
  bool any = false;
  const ButtonStateRecord& record = mStates[state];
  for (UPInt i = 0; i < record.Children.GetSize(); ++i) {
    const DisplayObjectBase* child = record.Children[i].pObject;
    if (!child) continue;
    Render::Matrix2D combined;
    // Each child is measured with its own matrix combined with m, so the rectangles share one
    // space and can be united directly.
    combined.SetProduct(m, child->GetMatrix());
    Render::RectF r;
    if (rectBounds) child->GetRectBounds(&r, combined);
    else child->GetBounds(&r, combined);
    if (!HasNoExtent(r)) Unite(out, &any, r);
  }
}

void Button::GetBounds(Render::RectF* out, const Render::Matrix2D& m) const {
  GetStateBounds(GetStateChildIndex(mMouseState), out, m, false);
}

void Button::GetRectBounds(Render::RectF* out, const Render::Matrix2D& m) const {
  GetStateBounds(GetStateChildIndex(mMouseState), out, m, true);
}

void Button::GetFocusRect(Render::RectF* out) {
  // The first state with any extent wins. If the hit test state is empty, the down state's bounds
  // are used, then over, then up. The rectangle is in the button's own space.
  static const UInt32 kOrder[] = {kState_HitTest, kState_Down, kState_Over, kState_Up};
  for (UInt32 state : kOrder) {
    GetStateBounds(state, out, Render::Matrix2D::Identity, false);
    if (!HasNoExtent(*out)) return;
  }
  GetBounds(out, Render::Matrix2D::Identity);
}

bool Button::PointTestLocal(const Render::PointF& p, UInt32 flags) const {
  if (HasIFlags(kIOFlag_HitTestDisabled)) return false;
  if ((flags & kHitTest_VisibleOnly) && !IsVisible()) return false;
  // Without a scale-9 mark, a point outside the shown state's bounds is rejected early, and a
  // query that doesn't ask for the shape is answered from those bounds. With the mark, the hit
  // test children decide alone.
  if (!HasFlags(kDOFlag_InScale9)) {
    Render::RectF bounds;
    GetBounds(&bounds, Render::Matrix2D::Identity);
    if (!ContainsInclusive(bounds, p)) return false;
    if (!(flags & kHitTest_Shape)) return true;
  }
  const ButtonStateRecord& hit = mStates[kState_HitTest];
  for (UPInt i = 0; i < hit.Children.GetSize(); ++i) {
    const DisplayObjectBase* child = hit.Children[i].pObject;
    if (!child || ((flags & kHitTest_VisibleOnly) && !child->IsVisible())) continue;
    // p is in the button's space, so the inverse of the child's matrix takes it into the child's.
    if (child->PointTestLocal(InverseTransform(child->GetMatrix(), p), flags)) return true;
  }
  return false;
}

UInt32 Button::GetTopMostEntity(const Render::PointF& p, TopMostQuery* query) {
  // Cleared first so that the early exits can't leave a hit from an earlier object in the query.
  query->pResult = nullptr;
  MovieImpl* movie = GetOwnMovie();
  Render::PointF local;
  if (!IsVisible() || query->pIgnore == this || !movie || !IsFocusAllowed(movie, query->Controller) ||
      !TransformPointToLocalScrolled(&local, p, true))
    return kTopMost_None;
  const ButtonStateRecord& hit = mStates[kState_HitTest];
  for (UPInt i = 0; i < hit.Children.GetSize(); ++i) {
    DisplayObjectBase* child = hit.Children[i].pObject;
    if (!child) continue;
    if (child->PointTestLocal(child->TransformPointToLocal(local, true), kHitTest_Shape)) {
      // The button itself is reported, not the child that was hit, since state children are only
      // its artwork for this query.
      query->pResult = this;
      return kTopMost_Found;
    }
  }
  // After a miss the caller gets the point in the button's space and an answer distinct from
  // kTopMost_None, which is given when the button can't take part at all.
  query->LocalPoint = local;
  return kTopMost_Continue;
}

// Button - Life cycle

void Button::Restart() {
  mScriptWords[0] = mScriptWords[1] = 0;
  mMouseState = kMouse_Up;
  mStateByte = 0;
  for (ButtonStateRecord& state : mStates)
    for (UPInt i = 0; i < state.Children.GetSize(); ++i)
      if (state.Children[i].pObject) state.Children[i].pObject->Restart();
}

void Button::AdvanceFrame(bool nextFrame, float position) {
  (void)position;
  if (!nextFrame) return;
  DisplayObjectBinding* binding = GetBinding();
  if (ButtonBinding* button = binding ? binding->GetButtonBinding() : nullptr)
    button->OnButtonEvent(CoreEvent(kEvent_EnterFrame));
}

void Button::OnAdded() {
  InteractiveObject::OnAdded();
  RefreshStates();
}

bool Button::OnUnloading() {
  // The children's answers are dropped and the base class alone decides the result, because
  // OnUnload finishes the children whether or not they wanted to wait.
  for (ButtonStateRecord& state : mStates)
    for (UPInt i = 0; i < state.Children.GetSize(); ++i)
      if (DisplayObjectBase* child = state.Children[i].pObject) child->OnUnloading();
  return InteractiveObject::OnUnloading();
}

void Button::OnUnload() {
  // Set before the children go, so an event that arrives while they unload is refused at the top
  // of OnMouseEvent.
  SetFlags(kDOFlag_Unloading);
  // Unloading now, as a container's children do: nothing waits.
  for (UInt32 s = 0; s < kStateCount; ++s) ClearState(s, false);
  InteractiveObject::OnUnload();
}

void Button::SetStateChangeFlags(UInt32 mask) {
  InteractiveObject::SetStateChangeFlags(mask);
  for (ButtonStateRecord& state : mStates)
    for (UPInt i = 0; i < state.Children.GetSize(); ++i)
      if (state.Children[i].pObject) state.Children[i].pObject->SetStateChangeFlags(mask);
}

SPInt Button::RemoveChild(DisplayObjectBase* object) {
  // The result is an index within one state's list and doesn't tell which state. The walk
  // continues after a match, so with several matches the last one is returned.
  SPInt found = -1;
  if (!object || !object->IsInteractive()) return found;
  for (ButtonStateRecord& state : mStates) {
    for (UPInt i = 0; i < state.Children.GetSize(); ++i) {
      if (state.Children[i].pObject != object) continue;
      // Held: the slot's reference may be the last.
      Ptr<DisplayObjectBase> hold(object);
      object->OnUnload();
      // The slot is emptied but not removed, so the indexes of the children behind it stay the
      // same.
      state.Children[i].pObject = nullptr;
      object->ReleaseLocal();
      found = SPInt(i);
    }
  }
  return found;
}

// Button - States

bool Button::IsFocusedWithRect(MovieImpl* movie, InteractiveObject* object, UInt32 controller) {
  return movie && object && movie->GetFocusedObject(controller) == object && movie->IsFocusRectShown(controller);
}

Render::ContextEntry* Button::CreateStateTreeNode(UInt32 state) {
  MovieImpl* movie = GetOwnMovie();
  if (state >= kStateCount || !movie) return nullptr;
  Render::Context* context = movie->GetRenderContext();
  Heap* heap = context->GetHeap() ? context->GetHeap() : movie->GetHeap();
  Render::ContainerNodeData* data = new (heap) Render::ContainerNodeData;
  if (!data) return nullptr;
  Render::ContextEntry* entry = context->CreateEntry(data);
  if (!entry) {
    // No entry took the data, so the reference from its creation is given up here.
    data->Release();
    return nullptr;
  }
  // The old container goes only once its replacement exists; each failure above leaves the state
  // record as it was.
  if (mStates[state].pRenderContainer) mStates[state].pRenderContainer->Release();
  mStates[state].pRenderContainer = entry;
  return entry;
}

void Button::ClearStateRender(UInt32 state) {
  Render::ContextEntry* container = state < kStateCount ? mStates[state].pRenderContainer : nullptr;
  if (!container) return;
  Render::ContainerNodeRef ref(container);
  ref.Remove(0, ref.GetChildCount());
  // A container without a parent isn't on display, and the button's render node may be showing
  // another state, which must stay. When it is on display, it sits at index 0 of that node.
  if (!container->GetParent()) return;
  if (Render::ContextEntry* own = PeekRenderNode()) Render::ContainerNodeRef(own).Remove(0, 1);
}

void Button::ClearState(UInt32 state, bool ask) {
  if (state >= kStateCount) return;
  ArrayLH<ButtonStateChild>& children = mStates[state].Children;
  for (UPInt i = 0; i < children.GetSize(); ++i) {
    DisplayObjectBase* child = children[i].pObject;
    if (!child) continue;
    // Every kind unloads: a shape's binding lets go of its script object.
    // No list parks a child that must wait, so it unloads all the same.
    if (ask) child->OnUnloading();
    child->OnUnload();
    // OnUnload has run with the child's parent still in place. The slot is emptied before the
    // reference is released, so a walk over the list can't meet a child that is gone.
    children[i].pObject = nullptr;
    if (child->GetParent() == this) child->SetParent(nullptr);
    child->ReleaseLocal();
  }
  children.Clear();
  ClearStateRender(state);
}

void Button::PlayStateSound(SInt32 index) {
  ButtonSoundDef* sounds = mpDef ? mpDef->GetSoundDef() : nullptr;
  // OnMouseEvent passes -1 for changes that have no sound, and those end here.
  if (!sounds || index < 0) return;
  // The sounds play in the sprite that holds the button.
  for (DisplayObjectBase* p = mpParent; p; p = p->GetParent()) {
    if (Sprite* sprite = p->AsSprite()) {
      sounds->PlaySound(sprite, index);
      return;
    }
  }
}

// Button - Focus and keys

void Button::OnFocusGained(UInt32 controller, UInt32 reason) {
  if (reason != MovieImpl::kFocusReason_Keyboard) return;
  CoreEvent event(kEvent_RollOver, UInt8(controller));
  // The non-zero key code marks this roll as coming from the keyboard. OnMouseEvent still changes
  // the mouse state, but may keep the event from the script on that sign.
  event.KeyCode = kKey_Tab;
  OnMouseEvent(event);
}

bool Button::OnFocusLost(InteractiveObject* newFocus, UInt32 controller, UInt32 reason) {
  (void)newFocus, (void)reason;
  MovieImpl* movie = GetOwnMovie();
  if (movie && movie->IsFocusRectShown(controller)) {
    CoreEvent event(kEvent_RollOut, UInt8(controller));
    event.KeyCode = kKey_Tab;
    OnMouseEvent(event);
  }
  return true;
}

bool Button::OnKeyEvent(const CoreEvent& event, UInt32* keyStateMask) {
  DisplayObjectBinding* binding = GetBinding();
  // The binding hears key up as well as key down, so it is called before the filter below.
  if (ButtonBinding* button = binding ? binding->GetButtonBinding() : nullptr)
    button->OnButtonKeyEvent(event, *keyStateMask);
  if (event.Id != kEvent_KeyDown) return true;

  // Held: the script may unload the button while it handles the events.
  Ptr<Button> hold(this);
  // Once an object has handled the key press, the bit in the caller's mask keeps later holders of
  // the same mask from sending it again.
  if (!(*keyStateMask & kKeyState_KeyPressHandled)) {
    UInt32 character = event.AsciiCode;
    if (!character) {
      // The character is taken from AsciiCode, then from a CharCode of 32 to 127, then worked out
      // from the key code and modifiers. With AsciiCode and CharCode 0, Tab (9) fails both tests
      // and is sent with character 0.
      if (event.CharCode >= 32 && event.CharCode <= 127) {
        character = event.CharCode;
      } else if (event.KeyCode > 31) {
        const KeyEvent key(MovieEvent::kKeyDown, event.KeyCode, 0, 0, UInt8(event.Flags & 0x7F), 0);
        character = KeyEvent::GetAscii(key);
      }
    }
    CoreEvent press(kEvent_KeyPress, 0);
    press.KeyCode = event.KeyCode;
    press.AsciiCode = character;
    // OnMouseEvent has no case for a key press, so the mouse state stays as it is and no sound
    // plays; a non-zero answer means the binding took the key.
    if (OnMouseEvent(press)) *keyStateMask |= kKeyState_KeyPressHandled;
  }

  // Looked up only now, because the script that ran above may have taken the button out of its
  // movie.
  MovieImpl* movie = GetOwnMovie();
  const UInt32 controller = event.PointerIndex;
  if (!movie || !IsFocusedWithRect(movie, this, controller)) return true;
  if (event.KeyCode != kKey_Enter && event.KeyCode != kKey_Space) return true;
  if (!IsFocusRectEnabled() && MovieFlagField(movie, kFieldShift_KeyPress) != 1) return true;
  CoreEvent press(kEvent_Press, UInt8(controller));
  // Space is reported as Enter too, so both keys look the same to the binding.
  press.KeyCode = kKey_Enter;
  OnMouseEvent(press);
  // The press is processed before the release. The inner advance takes
  // the keys queued behind this one; another Enter for this button among
  // them presses without an advance of its own, so that a queue of them
  // cannot nest advances without end.
  if (!mInKeyPressAdvance) {
    mInKeyPressAdvance = true;
    movie->Advance(0.0f, 0, true);
    mInKeyPressAdvance = false;
  }
  CoreEvent release(kEvent_Release, UInt8(controller));
  release.KeyCode = kKey_Enter;
  // If the button was unloaded during the advance, hold keeps the object alive and OnMouseEvent
  // ignores the release.
  OnMouseEvent(release);
  return true;
}

// Button - Mouse

bool Button::PropagateMouseEvent(const CoreEvent& event) {
  // Dragging follows the pointer even when the binding doesn't listen to broadcast mouse events.
  if (event.Id == kEvent_MouseMove) DoMouseDrag(event.PointerIndex);
  DisplayObjectBinding* binding = GetBinding();
  return (!binding || binding->HearsMouseBroadcast()) && OnEvent(event);
}

UInt32 Button::OnMouseEvent(const CoreEvent& event) {
  // Depths below -1 belong to objects on their way out: one that stood at depth 3 now has the
  // complement, -4.
  if (HasFlags(kDOFlag_Unloading | kDOFlag_UnloadSent) || mDepth < kDepth_Script) return 0;
  MovieImpl* movie = GetOwnMovie();
  DisplayObjectBinding* binding = GetBinding();
  ButtonBinding* button = binding ? binding->GetButtonBinding() : nullptr;

  // Events with flags set change neither the state nor the sound and go straight to the binding.
  if (event.Flags == 0) {
    MouseState* pointer = movie ? movie->GetMouseStateRecord(event.PointerIndex) : nullptr;
    const bool menu = HasIFlags(kIOFlag_TrackAsMenu);
    SInt32 sound = -1;
    switch (event.Id) {
      case kEvent_MouseUp:
      case kEvent_Release:
        mMouseState = kMouse_Over;
        if (event.Id == kEvent_Release) sound = kSound_DownToOver;
        break;
      case kEvent_ReleaseOutside:
      case kEvent_RollOut:
        mMouseState = kMouse_Up;
        if (event.Id == kEvent_RollOut) sound = kSound_OverToUp;
        break;
      case kEvent_MouseDown:
      case kEvent_Press:
      case kEvent_DragOver:
        mMouseState = kMouse_Down;
        if (event.Id == kEvent_Press) sound = kSound_OverToDown;
        break;
      case kEvent_RollOver:
        // With menu tracking, a pointer that arrives already pressed shows the button as down, so
        // a press can be dragged along a row of menu buttons. DragOut below is the other half: the
        // menu button left behind goes up, while a normal one stays over.
        if (menu && pointer && (pointer->GetPrevButtons() & 1)) {
          mMouseState = kMouse_Down;
        } else {
          // A pointer pressed elsewhere does not light a normal button.
          if (pointer && (pointer->GetButtons() & 1)) return 0;
          mMouseState = kMouse_Over;
        }
        sound = kSound_UpToOver;
        break;
      case kEvent_DragOut:
        mMouseState = menu ? kMouse_Up : kMouse_Over;
        break;
      default:
        break;
    }
    PlayStateSound(sound);
    if (button) button->ShowMouseState(mMouseState);
  }

  // Tested after the state change: the button still looks rolled over or out under keyboard focus,
  // and only the script's event is held back.
  if (MovieFlagField(movie, kFieldShift_NoFocusRoll) == 1 &&
      (event.Id == kEvent_RollOver || event.Id == kEvent_RollOut) && event.KeyCode != 0)
    return 0;
  return button && button->DispatchButtonEvent(event) ? 1 : 0;
}

// Button - Advance lists

SInt32 Button::CheckAdvanceStatus(bool inList) {
  // The answer is a change to the advance list: 1 to enter, -1 to leave, 0 to stay as is. A
  // stopped button that isn't in the list therefore gives 0.
  if (HasIFlags(kIOFlag_NoAdvanceMask) || IsMarkedForRemoval()) return inList ? -1 : 0;
  return inList ? 0 : 1;
}

bool Button::GetNoAdvanceChild(UPInt index, InteractiveObject** childOut) {
  if (!GetOwnMovie()) return false;
  for (ButtonStateRecord& state : mStates) {
    if (index < state.Children.GetSize()) {
      DisplayObjectBase* child = state.Children[index].pObject;
      *childOut = child ? child->AsInteractive() : nullptr;
      // An emptied slot or a non-interactive child answers true with a null child, so a caller
      // counting upwards can go on; false means the indexes have run out.
      return true;
    }
    // The index counts through all states in a row. With two up children and one over child, index
    // 2 becomes 0 in the over list.
    index -= state.Children.GetSize();
  }
  return false;
}

}  // namespace Vyx
}  // namespace Ambrel
