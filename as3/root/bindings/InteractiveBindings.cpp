/*
 * Delivers core events to the script objects of interactive display objects, walks container
 * subtrees for broadcasts, point hits and tab order, edits child lists for script code, and steps
 * sprite timelines. Events enter through OnEvent: pointer events are dispatched at once, resize is
 * queued, and a sprite in button mode first jumps to its labeled frame. The subtree walks keep
 * explicit stacks of counted containers instead of recursing. Child edits mark the list unordered
 * and move the child to the script depth. CompletePlacement prepares a sprite's first frame,
 * AdvanceTimelineStep moves it on from there, and one bit per frame keeps init actions from
 * running twice.
 */
#include "as3/root/bindings/InteractiveBindings.h"

#include "as3/root/LibraryServices.h"
#include "as3/root/MovieVirtualMachine.h"
#include "as3/root/ScriptRoot.h"
#include "as3/root/bindings/ScriptDisplayObjects.h"
#include "movie/display/DisplayObjContainer.h"
#include "movie/display/MovieImpl.h"
#include "movie/display/Sprite.h"
#include "movie/load/MovieData.h"
#include "movie/load/SpriteDef.h"

namespace Ambrel {
namespace AS3 {

namespace {

// The timeline no longer places or moves the child.
void ReleaseFromTimeline(Vyx::DisplayObjectBase* child) {
  child->SetTimelineControlled(false);
  child->SetDepth(Vyx::kDepth_Script);
  child->SetCreateFrame(0);
  // A child without a script binding still loses its timeline placement; there is just no claimed
  // mark to set.
  if (DisplayObjectBinding* binding = GetScriptBinding(child)) binding->SetClaimedByScript(true);
}

// The ids that OnEvent dispatches immediately. Press, release and drag ids are not among them and
// go on to the base binding.
bool IsMouseEventId(UInt32 id) {
  switch (id) {
    case kCoreEvent_MouseMove:
    case kCoreEvent_MouseDown:
    case kCoreEvent_MouseUp:
    case kCoreEvent_RollOver:
    case kCoreEvent_RollOut:
      return true;
    default:
      // Relies on the ids from MouseOver (0x100000a) to MouseWheel (0x100000e) being consecutive;
      // Added (0x100000f) falls just outside. A new id placed inside this range would be treated
      // as a pointer event.
      return id >= kCoreEvent_MouseOver && id <= kCoreEvent_MouseWheel;
  }
}

// The inverse of m applied to p; a singular matrix counts as identity.
Render::PointF InverseOrIdentity(const Render::Matrix2D& m, const Render::PointF& p) {
  return m.GetDeterminant() == 0 ? p : Vyx::DisplayObjectBase::InverseTransform(m, p);
}

// Null both when the object has no AS3 binding and when its binding is not an interactive one.
InteractiveObjectBinding* InteractiveBindingOf(const Vyx::DisplayObjectBase* object) {
  DisplayObjectBinding* binding = GetScriptBinding(object);
  return binding ? binding->AsInteractiveObject() : nullptr;
}

}  // namespace

// InteractiveObjectBinding

InteractiveObjectBinding::InteractiveObjectBinding(Vyx::InteractiveObject* object) : DisplayObjectBinding(object) {
  // The tab tests here count only an index above 0 as set, so -1 leaves the object out of explicit
  // tab ordering.
  object->SetTabIndex(-1);
}

// The cast holds because the constructor takes only an InteractiveObject; whoever calls
// SetDisplayObject must keep to that kind.
Vyx::InteractiveObject* InteractiveObjectBinding::GetInteractiveObject() const {
  return static_cast<Vyx::InteractiveObject*>(mpDisplayObject);
}

void InteractiveObjectBinding::SetDoubleClickEnabled(bool on) {
  mInteractiveFlags = on ? UInt8(mInteractiveFlags | kInteractive_DoubleClickEnabled)
                         : UInt8(mInteractiveFlags & ~kInteractive_DoubleClickEnabled);
}

bool InteractiveObjectBinding::OnEvent(const Vyx::CoreEvent& event) {
  // Counts as handled even when DispatchEventAtOnce finds no script object to send to, so the base
  // binding does not see these ids.
  if (IsMouseEventId(event.Id)) {
    DispatchEventAtOnce(event);
    return true;
  }
  // Resize listeners do not run inside this call; the event waits in the root's queue at level 4.
  if (event.Id == kCoreEvent_Resize) {
    QueueCoreEvent(kQueueLevel_Resize, event);
    return true;
  }
  return DisplayObjectBinding::OnEvent(event);
}

// An object without a script object answers true and so still takes the mouse; once it has one,
// listeners decide. SpriteBinding overrides this and answers false in the first case.
bool InteractiveObjectBinding::WantsMouseInput() {
  ScriptObject* object = GetScriptObject();
  if (!object) return true;
  const LibraryServices* library = GetLibrary();
  return library && library->HasMouseOrTouchListeners(object);
}

void InteractiveObjectBinding::DispatchEventAtOnce(const Vyx::CoreEvent& event) {
  ScriptObject* object = GetScriptObject();
  const LibraryServices* library = object ? GetLibrary() : nullptr;
  if (!library || !library->IsEventDispatcher(object)) return;
  // A listener may remove the object or drop its script object. Both references are needed to the
  // end: this binding lives in the display object's memory, and ReportPendingException below still
  // uses it.
  GcRef<ScriptObject> hold(object);
  Ptr<Vyx::DisplayObjectBase> holdDisplay(mpDisplayObject);
  ScriptRoot* root = GetMovieRoot();
  // When the root has a stored path for this object and event id, the capture phase follows it;
  // otherwise the plain dispatch is used.
  if (const ScriptRoot::RollPath* roll = root ? root->TakeRollPath(mpDisplayObject, event.Id) : nullptr)
    library->DispatchCoreEventAlongCapturePath(object, event, mpDisplayObject, roll->Path, roll->Count, roll->Stamp);
  else
    library->DispatchCoreEvent(object, event, mpDisplayObject);
  // A listener's exception must not stay pending, since DispatchFocusEvent, for one, sends nothing
  // while one is.
  ReportPendingException();
}

// Three answers: 1 for explicitly on, 0 for explicitly off, -1 for not set. Callers must test for
// -1 before using the value as a truth value.
int InteractiveObjectBinding::GetExplicitTabEnabled() const {
  const UInt32 state = GetInteractiveObject()->GetIFlags() & kTabEnabledMask;
  if (state == kTabEnabledTrue) return 1;
  return state == kTabEnabledFalse ? 0 : -1;
}

// An explicit setting wins over the tab index, and invisibility wins over both. With no setting,
// the constructor's index of -1 gives false and an index of 3 gives true.
bool InteractiveObjectBinding::IsTabEnabled() {
  if (!mpDisplayObject->IsVisible()) return false;
  const int explicitValue = GetExplicitTabEnabled();
  if (explicitValue >= 0) return explicitValue != 0;
  return GetInteractiveObject()->GetTabIndex() > 0;
}

void InteractiveObjectBinding::OnFocusChange(UInt32 mode, Vyx::InteractiveObject* other, UInt32 controller,
                                             UInt32 reason) {
  (void)reason;
  // Any nonzero mode counts as gaining focus.
  OnFocusChange(mode != 0, static_cast<Vyx::DisplayObjectBase*>(other), controller);
}

void InteractiveObjectBinding::OnFocusChange(bool gained, Vyx::DisplayObjectBase* other, UInt32 controller) {
  // Sent as not cancelable, so the result has no use here.
  DispatchFocusEvent(gained ? "focusIn" : "focusOut", false, other, false, 0, controller);
}

// Builds a focus event, then lets DispatchMadeEvent send it from this object. The result is true
// whenever no event could be sent (no script object, no event class, an exception), so a caller
// that asks for permission is not stopped by a missing listener side; otherwise it is the
// dispatcher's answer.
bool InteractiveObjectBinding::DispatchFocusEvent(const char* type, bool cancelable, Vyx::DisplayObjectBase* other,
                                                  bool shiftKey, UInt32 keyCode, UInt32 controller) {
  ScriptObject* object = GetScriptObject();
  MovieVirtualMachine* vm = GetVM() ? static_cast<MovieVirtualMachine*>(GetVM()) : nullptr;
  const LibraryServices* library = vm ? GetLibrary() : nullptr;
  // With an exception already pending no script is run, and that exception is left for its own
  // caller to report.
  if (!object || !library || !library->IsEventDispatcher(object) || vm->IsExceptionPending()) return true;
  ClassObject* eventClass = nullptr;
  // Set only when the extension class was really found. The plain class used as the fallback must
  // not be given the controller index that DispatchMadeEvent writes.
  bool extended = false;
  if (vm->AreExtensionsEnabled()) {
    eventClass = vm->GetLibraryClass(MovieVirtualMachine::kLib_FocusEventEx);
    extended = eventClass != nullptr;
  }
  if (!eventClass) eventClass = vm->GetLibraryClass(MovieVirtualMachine::kLib_FocusEvent);
  if (!eventClass) return true;
  // The related object stays null when the other side is missing or has no interactive binding or
  // script object.
  InteractiveObjectBinding* relatedBinding = InteractiveBindingOf(other);
  ScriptObject* related = relatedBinding ? relatedBinding->GetScriptObject() : nullptr;
  // Both the event's constructor and the listeners run script, which may let go of this object.
  GcRef<ScriptObject> hold(object);
  // type, bubbles, cancelable, relatedObject, shiftKey, keyCode
  CountedValue args[6];
  args[0].AssignString(vm->Intern(type));
  args[1].SetBool(true);
  args[2].SetBool(cancelable);
  args[3].AssignObject(related);
  args[4].SetBool(shiftKey);
  args[5].SetUInt(keyCode);
  // Keeps this value when the constructor fails or raises.
  bool notPrevented = true;
  GcRef<ScriptObject> made;
  if (vm->ConstructInstance(&made, eventClass, 6, args) && !vm->IsExceptionPending())
    notPrevented = DispatchMadeEvent(made.Get(), extended, controller);
  ReportPendingException();
  return notPrevented;
}

// The second half of DispatchFocusEvent, which has checked the VM and the library, holds the
// script object and reports any exception raised here.
bool InteractiveObjectBinding::DispatchMadeEvent(ScriptObject* made, bool extended, UInt32 controller) {
  VirtualMachine* vm = GetVM();
  const LibraryServices* library = GetLibrary();
  if (extended) {
    // The extension class takes its controller index as a variable.
    CountedValue index;
    index.SetUInt(controller);
    made->SetProperty(Multiname(vm->GetPublicNamespace(), vm->InternConst("controllerIdx")), index);
  }
  CountedValue madeValue;
  madeValue.AssignObject(made);
  // Writing the controller index may have raised; the event is then not dispatched and the result
  // is true, as for any event that could not be sent.
  ScriptObject* event = vm->IsExceptionPending() ? nullptr : library->AsEvent(madeValue);
  return event ? library->DispatchEvent(GetScriptObject(), event) : true;
}

// Under a script root of version 2 the parent's root sprite stands in for this object as the mouse
// target. With no parent, no root or another version, the object is its own target.
Vyx::DisplayObjectBase* InteractiveObjectBinding::GetMouseTargetFor(bool flag) const {
  Vyx::DisplayObjectBase* parent = mpDisplayObject->GetParent();
  Vyx::ScriptRootBase* root = parent ? parent->GetScriptRoot() : nullptr;
  if (!root || root->GetVersion() != 2) return mpDisplayObject;
  return parent->GetRootSprite(flag);
}

// Makes the same choice as GetMouseTargetFor but answers null where that one returns the object
// itself. Null can also mean that the root sprite has no interactive AS3 binding.
InteractiveObjectBinding* InteractiveObjectBinding::GetMouseTargetBinding(bool flag) const {
  Vyx::DisplayObjectBase* parent = mpDisplayObject->GetParent();
  Vyx::ScriptRootBase* root = parent ? parent->GetScriptRoot() : nullptr;
  if (!root || root->GetVersion() != 2) return nullptr;
  return InteractiveBindingOf(parent->GetRootSprite(flag));
}

// The general case: the child follows its interactive parent. ContainerBinding overrides this to
// take the siblings into account.
Vyx::InteractiveObject* InteractiveObjectBinding::GetAdvanceListPredecessor(Vyx::DisplayObjectBase* child) {
  Vyx::DisplayObjectBase* parent = child ? child->GetParent() : nullptr;
  return parent ? parent->AsInteractive() : nullptr;
}

// ContainerBinding

ContainerBinding::ContainerBinding(Vyx::DisplayObjContainer* object) : InteractiveObjectBinding(object) {}

Vyx::DisplayObjContainer* ContainerBinding::GetContainer() const {
  return static_cast<Vyx::DisplayObjContainer*>(mpDisplayObject);
}

namespace {

// A container of the event walk: its children before Next have had the
// event; PathSize is the capture path's length before the container's
// own script object joined it.
struct EventWalkFrame {
  // Counted, because a listener may take the container off its parent while its children are still
  // being walked.
  Ptr<Vyx::DisplayObjContainer> Container;
  UPInt Next;
  UPInt PathSize;
};

}  // namespace

// The container, then each child in list order with its subtree before
// the next child, as nested calls would send it; the nesting is a stack of
// containers, not of calls. Listeners may change the lists: each index is
// checked at its step. A non-bubbling event keeps the ancestors that
// listen in the capture phase as a path along the walk, so that no
// dispatch walks the whole chain; once a listener changes any parent link
// of the movie (or the walk cannot keep its stacks), every later dispatch
// finds its ancestors itself.
void ContainerBinding::DispatchEvent(ScriptObject* event, bool toChildren) {
  if (!toChildren) {
    DisplayObjectBinding::DispatchEvent(event, false);
    return;
  }
  const LibraryServices* library = GetLibrary();
  VirtualMachine* vm = GetVM();
  Vyx::DisplayObjContainer* root = GetContainer();
  Vyx::MovieImpl* movie = root->GetMovieImpl();
  // Without a movie there is no tree stamp to check the path against, so the walk is not started
  // and the event goes to this container alone.
  if (!library || !vm || !event || !movie) {
    DisplayObjectBinding::DispatchEvent(event, false);
    return;
  }
  Ptr<Vyx::DisplayObjectBase> hold(root);
  const ScriptString type = library->GetEventType(event);
  // The path, farthest first, with one reference each (held) and as the
  // pointers the dispatch reads (path).
  ArrayDH<GcRef<ScriptObject>> held;
  ArrayDH<ScriptObject*> path;
  bool tracked = true;
  // True means the path is still right, including when object has no capture listener and need not
  // be on it. False means that memory ran out, after which the path must not be used.
  auto join = [&](ScriptObject* object) {
    if (!object || !library->IsEventDispatcher(object) || !library->HasListenersForPhase(object, type, true))
      return true;
    return held.PushBack(GcRef<ScriptObject>(object)) && path.PushBack(object);
  };
  // The two arrays shrink together: path holds bare pointers that stay valid only through the
  // references in held.
  auto cut = [&](UPInt size) {
    held.Resize(size);
    path.Resize(size);
  };
  // The ancestors of the walk's first container, nearest first at first.
  for (Vyx::DisplayObjectBase* p = root->GetParent(); p && tracked; p = p->GetParent())
    tracked = join(GetBoundScriptObject(p));
  // Turns nearest first into farthest first: parent, grandparent, stage becomes stage,
  // grandparent, parent with one swap. held keeps its old order, which does no harm: the ancestors
  // lie below every PathSize, so cut never separates them.
  for (UPInt i = 0, j = path.GetSize(); tracked && i + 1 < j; ++i, --j) {
    ScriptObject* t = path[i];
    path[i] = path[j - 1];
    path[j - 1] = t;
  }
  Array<EventWalkFrame> frames;
  Vyx::DisplayObjectBase* next = root;
  DisplayObjectBinding* nextBinding = this;
  for (;;) {
    if (next) {
      // Both stamps are read before the dispatch, so that a change made by a listener shows in the
      // comparison after it.
      const UInt32 treeStamp = movie->GetTreeStamp();
      const UInt32 listenerStamp = vm->GetCaptureListenerStamp();
      if (tracked) {
        nextBinding->DispatchAlongCapturePath(event, path.GetSize() ? &path[0] : nullptr, path.GetSize(),
                                              listenerStamp);
      } else {
        nextBinding->DispatchEvent(event, false);
      }
      // tracked is not set again during the walk: after a change the path could be wrong for every
      // container still on the stack.
      if (movie->GetTreeStamp() != treeStamp || vm->GetCaptureListenerStamp() != listenerStamp) tracked = false;
      ContainerBinding* container = nextBinding->AsContainer();
      if (container) {
        Vyx::DisplayObjContainer* c = container->GetContainer();
        // Taken before the container's own object joins, so that cutting back to it when the
        // container is finished removes exactly that object.
        const UPInt size = path.GetSize();
        if (tracked) tracked = join(container->GetScriptObject());
        if (!frames.PushBack(EventWalkFrame{Ptr<Vyx::DisplayObjContainer>(c), 0, size})) {
          // Out of memory: this container's children are left out.
          if (tracked) cut(size);
          // Empty only when the walk's first container could not be pushed, and then nothing is
          // left to visit.
          if (frames.IsEmpty()) return;
        }
      }
      next = nullptr;
    }
    if (frames.IsEmpty()) return;
    EventWalkFrame& f = frames.Back();
    Vyx::DisplayList& list = f.Container->GetDisplayList();
    if (f.Next >= list.GetCount()) {
      // f refers into the stack, so its PathSize has to be read before the pop.
      if (tracked) cut(f.PathSize);
      frames.PopBack();
      continue;
    }
    Vyx::DisplayObjectBase* child = list.GetObject(f.Next++);
    DisplayObjectBinding* binding = GetScriptBinding(child);
    // A child without an AS3 binding is passed over together with its subtree.
    if (!binding) continue;
    // nextBinding lives in the child's memory, so the child must outlive its own dispatch.
    // Dropping the previous reference is fine: containers being walked are held by their frames.
    hold = Ptr<Vyx::DisplayObjectBase>(child);
    next = child;
    nextBinding = binding;
  }
}

// A container of the hit walk: Point is in its parent's coordinates and
// Local in its own; its children below Next were asked; Before is the
// count of hits when it was entered; Open says its children are asked at
// all (it is visible and its mask passes); with AnyClip, its clip-layer
// bytes are the ClipCount bytes at ClipAt of the walk's byte store (none
// out of memory, which skips every child). The frames' byte ranges follow
// one another up the stack and end at the store's end.
struct ContainerBinding::HitFrame {
  // Uncounted; it stays valid because Held keeps the display object that embeds it.
  ContainerBinding* Binding;
  Ptr<Vyx::DisplayObjectBase> Held;
  Render::PointF Point;
  // Filled in only for a visible container and read only while Open is true.
  Render::PointF Local;
  UPInt Next;
  UPInt Before;
  UPInt ClipAt;
  UPInt ClipCount;
  bool AnyClip;
  bool Open;
};

// Prepares the frame for this container and appends its clip bytes to the store. On an early
// return Open stays false: the walk asks no children and goes straight to the container's own
// drawing.
void ContainerBinding::BeginHitFrame(const Render::PointF& point, UPInt hitCount, ArrayDH<UInt8>* clipBytes,
                                     HitFrame* frame) {
  Vyx::DisplayObjContainer* container = GetContainer();
  frame->Binding = this;
  frame->Held = Ptr<Vyx::DisplayObjectBase>(container);
  frame->Point = point;
  frame->Next = 0;
  frame->Before = hitCount;
  // Recorded before anything is appended, so that resizing the store to ClipAt takes back just
  // this frame's bytes.
  frame->ClipAt = clipBytes->GetSize();
  frame->ClipCount = 0;
  frame->AnyClip = false;
  frame->Open = false;
  if (!container->IsVisible()) return;
  frame->Local = InverseOrIdentity(container->GetMatrix(), point);
  Vyx::DisplayObject* mask = container->GetMask();
  if (mask && mask->IsUsedAsMask() && !mask->IsUnloaded()) {
    // The mask may sit elsewhere in the tree, so the point travels through world coordinates. With
    // the container at world offset (100, 0) and the mask at (60, 0), the local point (10, 5)
    // becomes (110, 5) in the world and (50, 5) in the mask.
    const Render::PointF world = container->GetWorldMatrix().Transform(frame->Local);
    if (!mask->PointTestLocal(InverseOrIdentity(mask->GetWorldMatrix(), world), Vyx::kHitTest_Shape)) return;
  }
  frame->Open = true;
  ArrayDH<UInt8> hits;
  frame->AnyClip = container->ComputeClipVisibility(frame->Local, &hits);
  if (frame->AnyClip && !hits.IsEmpty() && clipBytes->Append(hits.GetDataPtr(), hits.GetSize()))
    frame->ClipCount = hits.GetSize();
}

// Depth first with a stack of containers: each child in list order with
// its subtree before the next child, then the container's own drawing
// when its children added nothing, as nested calls would ask them. Hits
// are kept in the order found and go to the front of out last first, as
// one insertion at the front per hit would leave them.
bool ContainerBinding::GetObjectsUnderPoint(DisplayObjectArray* out, const Render::PointF& point) {
  DisplayObjectArray found;
  ArrayDH<UInt8> clipBytes;
  clipBytes.GetHeapPolicy().mpHeap = GetContainer()->GetHeap();
  Array<HitFrame> stack;
  HitFrame first;
  BeginHitFrame(point, 0, &clipBytes, &first);
  if (!stack.PushBack(first)) return false;
  while (!stack.IsEmpty()) {
    // Taken anew on each pass, because a push may move the stack's storage.
    HitFrame& f = stack.Back();
    Vyx::DisplayList& list = static_cast<Vyx::DisplayObjContainer*>(f.Held.Get())->GetDisplayList();
    // A closed container fails this test at once and falls through to the pop below.
    if (f.Open && f.Next < list.GetCount()) {
      AMB_ASSERT(f.ClipAt + f.ClipCount == clipBytes.GetSize());
      // Moves on before any push, since f may no longer be valid after one.
      const UPInt i = f.Next++;
      Vyx::DisplayObjectBase* child = list.GetObject(i);
      DisplayObjectBinding* binding = GetScriptBinding(child);
      // A child with a clip depth is not a hit target itself; its effect on its siblings is
      // already in the clip bytes.
      if (!binding || !child->IsVisible() || child->GetClipDepth() != 0) continue;
      // The bytes are indexed by list position. With ClipAt 4 and ClipCount 3, child 1 reads byte
      // 5, while child 3 has no byte and is skipped.
      if (f.AnyClip && (i >= f.ClipCount || !clipBytes[f.ClipAt + i])) continue;
      const Render::PointF local = f.Local;
      if (ContainerBinding* inner = binding->AsContainer()) {
        HitFrame frame;
        inner->BeginHitFrame(local, found.GetSize(), &clipBytes, &frame);
        // Out of memory the child container is left out.
        if (!stack.PushBack(frame)) clipBytes.Resize(frame.ClipAt);
      } else if (binding->HitsUnderPoint(local)) {
        found.PushBack(Ptr<Vyx::DisplayObjectBase>(child));
      }
      continue;
    }
    // A copy, because the pop destroys the frame; its Held keeps the container alive for the
    // drawing test.
    const HitFrame done = f;
    clipBytes.Resize(done.ClipAt);
    stack.PopBack();
    // An unchanged count means that nothing below this container was hit. Entered with 2 hits and
    // left with 2, its own drawing is asked; left with 3, the container is not considered.
    if (found.GetSize() == done.Before && done.Binding->HitsOwnDrawing(done.Point))
      found.PushBack(done.Held);
  }
  const UPInt added = found.GetSize();
  if (!added) return false;
  const UPInt kept = out->GetSize();
  if (!out->Resize(kept + added)) return false;
  // Runs from the end so that no entry is overwritten before it has moved. With out holding X, Y
  // and found holding A, B, the old entries go to places 2 and 3 and the next loop fills in B, A,
  // giving B, A, X, Y.
  for (UPInt i = kept; i-- > 0;) (*out)[i + added] = (*out)[i];
  for (UPInt i = 0; i < added; ++i) (*out)[i] = found[added - 1 - i];
  return true;
}

// Depth first with a stack of (container, next index) records, each child
// before its own children and those before the next child, as nested
// calls would collect them.
void ContainerBinding::CollectTabbable(TabbableList* tabList) {
  struct Frame {
    Ptr<Vyx::DisplayObjContainer> Held;
    UPInt Next;
  };
  // Containers that fail this test are not pushed, which is what keeps closedAbove true for the
  // whole walk.
  auto opens = [](Vyx::DisplayObjContainer* container) {
    return container->GetDisplayList().GetCount() && !container->HasIFlags(kTabChildrenOff);
  };
  Vyx::DisplayObjContainer* top = GetContainer();
  if (!tabList || !opens(top)) return;
  // Every container the walk enters has tabChildren on, so whether a
  // sprite's ancestors close the tab order is known once for all.
  bool closedAbove = false;
  // Starts at the parent because opens has just checked the top container itself.
  for (Vyx::DisplayObjectBase* p = top->GetParent(); p && !closedAbove; p = p->GetParent()) {
    Vyx::InteractiveObject* ancestor = p->AsInteractive();
    closedAbove = ancestor && ancestor->HasIFlags(kTabChildrenOff);
  }
  Array<Frame> stack;
  if (!stack.PushBack(Frame{Ptr<Vyx::DisplayObjContainer>(top), 0})) return;
  while (!stack.IsEmpty()) {
    Frame& f = stack.Back();
    Vyx::DisplayList& list = f.Held->GetDisplayList();
    if (f.Next >= list.GetCount()) {
      stack.PopBack();
      continue;
    }
    Vyx::DisplayObjectBase* child = list.GetObject(f.Next++);
    Vyx::InteractiveObject* object = child ? child->AsInteractive() : nullptr;
    // An invisible child is left out with its whole subtree.
    if (!object || !object->IsVisible()) continue;
    const bool positive = object->GetTabIndex() > 0;
    // The first positive tab index switches the list to explicit order: what was collected so far
    // is dropped and only positive indices are taken from here on. For tab-enabled children with
    // indices 0, 3, 0, 1 the list ends up with the second and the fourth. The index alone makes
    // the switch, before tabEnabled is asked.
    if (positive && !tabList->Restricted) {
      tabList->Objects.Clear();
      tabList->Restricted = true;
    }
    InteractiveObjectBinding* binding = InteractiveBindingOf(object);
    SpriteBinding* sprite = binding ? binding->AsSprite() : nullptr;
    const bool tabEnabled = sprite    ? sprite->IsTabEnabledUnder(&closedAbove)
                            : binding ? binding->IsTabEnabled()
                                      : object->IsTabEnabled();
    const bool focusable = tabList->IncludeFocusable && (sprite    ? sprite->IsFocusableUnder(2, &closedAbove)
                                                         : binding ? binding->IsFocusable(2)
                                                                   : object->IsFocusEnabled(2));
    if ((tabEnabled || focusable) && (!tabList->Restricted || positive))
      tabList->Objects.PushBack(Ptr<Vyx::InteractiveObject>(object));
    if (!object->IsContainer()) continue;
    // Only a container binding collects a container's children.
    DisplayObjectBinding* own = GetScriptBinding(object);
    ContainerBinding* inner = own ? own->AsContainer() : nullptr;
    Vyx::DisplayObjContainer* c = object->AsContainer();
    // Out of memory the container's children are left out.
    if (inner && opens(c)) stack.PushBack(Frame{Ptr<Vyx::DisplayObjContainer>(c), 0});
  }
}

// Picks the object after which child goes into the advance list: the container itself when no
// earlier sibling is in the list, else the nearest later sibling that is, else the first object
// behind the last listed earlier sibling that passes the ancestor test for the container or its
// parent. EnsureInAdvanceList treats null as no known place.
Vyx::InteractiveObject* ContainerBinding::GetAdvanceListPredecessor(Vyx::DisplayObjectBase* child) {
  Vyx::DisplayObjContainer* container = GetContainer();
  if (container->HasFlags(Vyx::kDOFlag_UnloadSent | Vyx::kDOFlag_Unloading) ||
      container->GetDepth() < Vyx::kDepth_Script)
    return nullptr;
  Vyx::DisplayList& list = container->GetDisplayList();
  const UPInt count = list.GetCount();
  if (!count) return container;
  Vyx::InteractiveObject* last = nullptr;
  UPInt i = 0;
  // Ends with i at the child's index. If the child is not in the list, i ends at count and the
  // loop over later siblings does nothing.
  for (; i < count && list.GetObject(i) != child; ++i) {
    Vyx::DisplayObjectBase* before = list.GetObject(i);
    Vyx::InteractiveObject* o = before ? before->AsInteractive() : nullptr;
    if (o && o->IsInAdvanceList()) last = o;
  }
  if (!last) return container;
  for (UPInt j = i + 1; j < count; ++j) {
    Vyx::DisplayObjectBase* after = list.GetObject(j);
    Vyx::InteractiveObject* o = after ? after->AsInteractive() : nullptr;
    if (o && o->IsInAdvanceList()) return o;
  }
  const Vyx::DisplayObjectBase* outer = container->GetParent();
  for (Vyx::InteractiveObject* o = last->GetPlaylistNext(); o; o = o->GetPlaylistNext()) {
    if (Vyx::DisplayObjectBase::IsAncestorOf(container, o)) return o;
    if (outer && Vyx::DisplayObjectBase::IsAncestorOf(outer, o)) return o;
  }
  return nullptr;
}

bool ContainerBinding::SwapChildrenAt(UPInt a, UPInt b) {
  Vyx::DisplayObjContainer* container = GetContainer();
  Vyx::DisplayList& list = container->GetDisplayList();
  if (a >= list.GetCount() || b >= list.GetCount()) return false;
  Ptr<Vyx::DisplayObjectBase> first(list.GetObject(a));
  Ptr<Vyx::DisplayObjectBase> second(list.GetObject(b));
  // The children leave the timeline only after the swap has succeeded, so a refused swap changes
  // nothing about them.
  if (!list.SwapEntries(container, a, b)) return false;
  ReleaseFromTimeline(first.Get());
  ReleaseFromTimeline(second.Get());
  // Both children now have the same script depth, so list positions can no longer be derived from
  // depth.
  list.SetUnordered();
  return true;
}

bool ContainerBinding::SwapChildren(Vyx::DisplayObjectBase* a, Vyx::DisplayObjectBase* b) {
  Vyx::DisplayList& list = GetContainer()->GetDisplayList();
  const SPInt ia = list.FindDisplayObject(a);
  const SPInt ib = list.FindDisplayObject(b);
  // An object that is not a child of this container gives a negative index; nothing is changed
  // then.
  if (ia < 0 || ib < 0) return false;
  return SwapChildrenAt(UPInt(ia), UPInt(ib));
}

bool ContainerBinding::SetChildIndex(Vyx::DisplayObjectBase* child, UPInt index) {
  Vyx::DisplayObjContainer* container = GetContainer();
  Vyx::DisplayList& list = container->GetDisplayList();
  const SPInt at = list.FindDisplayObject(child);
  if (index >= list.GetCount() || at < 0) return false;
  // Comes before the test for an unchanged position: even a move to the same index makes the child
  // script's own.
  ReleaseFromTimeline(child);
  list.SetUnordered();
  if (UPInt(at) == index) return true;
  // The list entry may be the last reference to the child between the removal and the insertion.
  Ptr<Vyx::DisplayObjectBase> hold(child);
  list.RemoveEntryAtIndex(container, UPInt(at));
  // index counts in the list without the child. Moving A to 2 in A, B, C, D first leaves B, C, D
  // and then gives B, C, A, D.
  list.AddEntryAtIndex(container, index, child);
  return true;
}

Vyx::DisplayObjectBase* ContainerBinding::RemoveChildAt(UPInt index) {
  Vyx::DisplayObjContainer* container = GetContainer();
  Vyx::DisplayList& list = container->GetDisplayList();
  if (index >= list.GetCount()) return nullptr;
  // Keeps the child alive once its list entry is gone, while listeners run and the state below is
  // reset.
  Ptr<Vyx::DisplayObjectBase> child(list.GetObject(index));
  DisplayObjectBinding* binding = GetScriptBinding(child.Get());
  // The type test guards the cast to DisplayObject, here and again below.
  if (child->HasFlags(Vyx::kDOFlag_Named) && (child->IsInteractive() || child->GetObjectType() == 1))
    static_cast<Vyx::DisplayObject*>(child.Get())->SetMask(nullptr);
  list.RemoveEntryAtIndex(container, index);
  list.SetUnordered();
  // Sent while the parent is still set: the event bubbles through the ancestors, and whether the
  // child counts as being on the stage is also decided through them.
  if (binding) binding->DispatchRemoved(false);
  child->SetParent(nullptr);
  if (Vyx::MovieImpl* movie = container->FindMovieImpl()) movie->ResetFocusWithin(child.Get());
  if (child->IsInteractive() || child->GetObjectType() == 1)
    static_cast<Vyx::DisplayObject*>(child.Get())->ClearFlags2(Vyx::kDOFlag2_NameFixed);
  // The first removal of a timeline child by script hands it over: the timeline mark goes, the
  // child counts as claimed, and its script object is held without a count.
  if (binding && binding->IsPlacedByTimeline()) {
    binding->SetPlacedByTimeline(false);
    ReleaseFromTimeline(child.Get());
    binding->SetStrongHold(false);
  }
  child->SetDepth(Vyx::kDepth_Script);
  // The caller's reference (a script object's link) keeps the child.
  return child.Get();
}

Vyx::DisplayObjectBase* ContainerBinding::RemoveChildObject(Vyx::DisplayObjectBase* child) {
  const SPInt at = GetContainer()->GetDisplayList().FindDisplayObject(child);
  return at < 0 ? nullptr : RemoveChildAt(UPInt(at));
}

void ContainerBinding::AddChildAt(Vyx::DisplayObjectBase* child, UPInt index) {
  if (!child) return;
  Vyx::DisplayObjContainer* container = GetContainer();
  Vyx::DisplayList& list = container->GetDisplayList();
  const UPInt count = list.GetCount();
  if (index > count) index = count;
  if (child->GetParent() == container) {
    // An existing child is only moved, without DispatchRemoved or DispatchAdded. The last valid
    // position is count - 1, so with three children an index of 3 becomes 2.
    SetChildIndex(child, index < count ? index : count - 1);
    return;
  }
  Ptr<Vyx::DisplayObjectBase> hold(child);
  // The old parent lets go first, so that the child is not in two lists; hold carries it across.
  if (Vyx::DisplayObjectBase* parent = child->GetParent()) {
    DisplayObjectBinding* parentBinding = GetScriptBinding(parent);
    ContainerBinding* from = parentBinding ? parentBinding->AsContainer() : nullptr;
    if (from)
      from->RemoveChildObject(child);
    else if (Vyx::DisplayObjContainer* other = parent->AsContainer())
      other->RemoveChild(child);
    // Listeners of the removal may have shortened this list, so the index is limited a second
    // time.
    if (index > list.GetCount()) index = list.GetCount();
  }
  if (!list.InsertPlacedObject(container, index, child)) return;
  list.SetUnordered();
  child->SetParent(container);
  child->SetDepth(Vyx::kDepth_Script);
  // Marks left by an earlier unload would keep a sprite from running again: AdvanceTimelineStep
  // returns early while Unloading is set.
  child->ClearFlags(Vyx::kDOFlag_UnloadSent | Vyx::kDOFlag_Unloading);
  DisplayObjectBinding* binding = GetScriptBinding(child);
  if (!binding) return;
  binding->SetClaimedByScript(true);
  binding->SetClassDomain(mpClassDomain);
  // Comes after parent, depth and class domain are set, so that listeners find the child in place
  // and the stage test, which goes by ancestors, gives the right answer.
  binding->DispatchAdded(false);
  if (child->IsInteractive() || child->GetObjectType() == 1) {
    Vyx::DisplayObject* object = static_cast<Vyx::DisplayObject*>(child);
    double rect[4];
    if (object->GetScrollRect(rect)) object->SetScrollRect(rect);
  }
}

void ContainerBinding::AddChild(Vyx::DisplayObjectBase* child) {
  AddChildAt(child, GetContainer()->GetDisplayList().GetCount());
}

ScriptObject* ContainerBinding::GetChildAt(UPInt index) {
  Vyx::DisplayList& list = GetContainer()->GetDisplayList();
  if (index >= list.GetCount()) return nullptr;
  DisplayObjectBinding* binding = GetScriptBinding(list.GetObject(index));
  if (!binding) return nullptr;
  // The script object is made on demand and its constructor runs before this returns. The result
  // is still null when creation is pending or has failed.
  if (!binding->HasScriptObject()) binding->EnsureScriptObject(true);
  return binding->GetScriptObject();
}

ScriptObject* ContainerBinding::GetChildByName(const ScriptString& name) {
  Vyx::DisplayObject* child = GetContainer()->GetDisplayList().GetDisplayObjectByName(name, true);
  DisplayObjectBinding* binding = GetScriptBinding(child);
  if (!binding) return nullptr;
  if (!binding->HasScriptObject()) binding->EnsureScriptObject(true);
  return binding->GetScriptObject();
}

// SpriteBinding

SpriteBinding::SpriteBinding(Vyx::Sprite* object) : ContainerBinding(object) {
  Vyx::FrameSequenceDef* def = object->GetDefinition();
  mFrameCount = def ? def->GetFrameCount() : 0;
  // One bit per frame, rounded up to whole bytes: 10 frames take 2 bytes. If the allocation fails,
  // the frame count drops to 0 and RunFrameTags turns down every frame.
  const UPInt bytes = (UPInt(mFrameCount) + 7) / 8;
  if (bytes) {
    Heap* heap = object->GetHeap();
    mpFrameTagsRun = static_cast<UInt8*>(heap ? heap->Alloc(bytes) : Memory::Alloc(bytes));
    if (mpFrameTagsRun)
      memset(mpFrameTagsRun, 0, bytes);
    else
      mFrameCount = 0;
  }
}

SpriteBinding::~SpriteBinding() {
  if (mpFrameTagsRun) Memory::Free(mpFrameTagsRun);
}

Vyx::Sprite* SpriteBinding::GetSprite() const { return static_cast<Vyx::Sprite*>(mpDisplayObject); }

void SpriteBinding::SetButtonMode(bool on) {
  mSpriteFlags = on ? UInt8(mSpriteFlags | kSprite_ButtonMode) : UInt8(mSpriteFlags & ~kSprite_ButtonMode);
}

bool SpriteBinding::IsParentless() const { return mpDisplayObject->GetParent() == nullptr; }

// The label the sprite should jump to, or null to leave its frame alone. A label is returned only
// when the definition's flags include it.
const char* SpriteBinding::GetButtonFrameLabel(const Vyx::CoreEvent& event) const {
  Vyx::Sprite* sprite = GetSprite();
  // The cast below depends on this test: other definitions carry no button labels.
  if (!(sprite->GetSpriteFlags() & Vyx::Sprite::kSprite_SpriteDef)) return nullptr;
  const UInt8 labels = static_cast<Vyx::SpriteDef*>(sprite->GetDefinition())->GetButtonLabelFlags();
  if (!labels) return nullptr;
  const UInt8 up = Vyx::SpriteDef::kButtonLabel_Up;
  const UInt8 down = Vyx::SpriteDef::kButtonLabel_Down;
  const UInt8 over = Vyx::SpriteDef::kButtonLabel_Over;
  auto pick = [labels](UInt8 label, const char* name) -> const char* { return (labels & label) ? name : nullptr; };
  const bool menu = sprite->HasIFlags(Vyx::kIOFlag_TrackAsMenu);
  switch (event.Id) {
    case kCoreEvent_DragOut:
      // Dragged out, a menu item returns to its up frame while an ordinary button keeps its over
      // frame.
      return menu ? pick(up, "_up") : pick(over, "_over");
    case kCoreEvent_DragOver:
    case kCoreEvent_MouseDown:
      return pick(down, "_down");
    case kCoreEvent_RollOut:
    case kCoreEvent_ReleaseOutside:
      return pick(up, "_up");
    case kCoreEvent_MouseUp:
    case kCoreEvent_Release:
      return pick(over, "_over");
    case kCoreEvent_RollOver: {
      if (!(labels & over)) return nullptr;
      // The pointer's buttons: the first word now, the second as the
      // previous input pass left them; bit 0 is the primary button.
      Vyx::MovieImpl* movie = sprite->GetMovieImpl();
      const Vyx::MouseState* state = movie ? movie->GetMouseStateRecord(event.PointerIndex) : nullptr;
      // The order of these tests matters. A menu item entered with the primary button held since
      // the previous pass shows its down frame; in the cases left over, a held button means that
      // the frame stays as it is.
      if (menu && state && (state->GetPrevButtons() & 1)) return pick(down, "_down");
      if (state && (state->GetButtons() & 1)) return nullptr;
      return "_over";
    }
    default:
      return nullptr;
  }
}

bool SpriteBinding::OnEvent(const Vyx::CoreEvent& event) {
  if (!GetButtonMode()) return InteractiveObjectBinding::OnEvent(event);
  Vyx::Sprite* sprite = GetSprite();
  // The frame jump and the listeners can both remove the sprite, whose memory holds this binding.
  Ptr<Vyx::Sprite> hold(sprite);
  if (const char* label = GetButtonFrameLabel(event)) sprite->GotoLabeledFrame(label, 0);
  if (event.Id != kCoreEvent_Press) return InteractiveObjectBinding::OnEvent(event);
  // A press in button mode is sent on as a click. The copy keeps the other fields, such as the
  // pointer index, and the press itself does not reach the base binding.
  Vyx::CoreEvent click = event;
  click.Id = kCoreEvent_Click;
  DispatchEventAtOnce(click);
  return true;
}

bool SpriteBinding::WantsMouseInput() {
  if (GetButtonMode()) return true;
  ScriptObject* object = GetScriptObject();
  const LibraryServices* library = object ? GetLibrary() : nullptr;
  return library && library->HasMouseOrTouchListeners(object);
}

bool SpriteBinding::IsTabEnabled() { return IsTabEnabledUnder(nullptr); }

// closedAncestor is the caller's answer to whether an ancestor has tabChildren off; with null the
// parents are walked here. That answer matters only when tabEnabled is explicitly true: when
// unset, the tab index and button mode decide alone.
bool SpriteBinding::IsTabEnabledUnder(const bool* closedAncestor) {
  if (!mpDisplayObject->IsVisible()) return false;
  const int explicitValue = GetExplicitTabEnabled();
  if (explicitValue == 0) return false;
  if (explicitValue < 0) return GetInteractiveObject()->GetTabIndex() > 0 || GetButtonMode();
  if (closedAncestor) return !*closedAncestor;
  for (Vyx::DisplayObjectBase* p = mpDisplayObject->GetParent(); p; p = p->GetParent()) {
    Vyx::InteractiveObject* ancestor = p->AsInteractive();
    if (ancestor && ancestor->HasIFlags(kTabChildrenOff)) return false;
  }
  return true;
}

bool SpriteBinding::IsFocusable(UInt32 focusKind) { return IsFocusableUnder(focusKind, nullptr); }

bool SpriteBinding::IsFocusableUnder(UInt32 focusKind, const bool* closedAncestor) {
  // Granted without any further test, visibility included.
  if (focusKind == 3) return true;
  // A press focuses a sprite in the tab order (button mode puts it there
  // unless tabEnabled says otherwise).
  if (focusKind == 1) return IsTabEnabledUnder(closedAncestor);
  // A key reaches the sprites in the tab order as well as those that hear
  // the mouse.
  return WantsMouseInput() || IsTabEnabledUnder(closedAncestor);
}

// point is in the parent's coordinates, as HitFrame keeps it, and is taken into the sprite's own
// before the test.
bool SpriteBinding::HitsOwnDrawing(const Render::PointF& point) {
  Vyx::Sprite* sprite = GetSprite();
  Vyx::DrawingContext* drawing = sprite->PeekDrawingContext();
  return drawing && sprite->IsVisible() && drawing->HitTestPoint(InverseOrIdentity(sprite->GetMatrix(), point), true);
}

// Frame 10 is bit 2 of byte 1. Frames beyond the count answer false.
bool SpriteBinding::HasRunFrameTags(UInt32 frame) const {
  return frame < mFrameCount && mpFrameTagsRun && (mpFrameTagsRun[frame >> 3] & (1u << (frame & 7))) != 0;
}

void SpriteBinding::RunFrameTags(UInt32 frame) {
  if (frame >= mFrameCount || !mpFrameTagsRun) return;
  const UInt8 bit = UInt8(1u << (frame & 7));
  if (mpFrameTagsRun[frame >> 3] & bit) return;
  Vyx::Sprite* sprite = GetSprite();
  Vyx::FrameSequenceDef* def = sprite->GetDefinition();
  if (!def) return;
  // The actions may remove the sprite while the list is still being run.
  Ptr<Vyx::Sprite> hold(sprite);
  Vyx::ExecuteTagList list;
  // A frame without init actions leaves its bit clear, so HasRunFrameTags stays false for it.
  if (!def->GetInitActions(&list, frame) || list.Count == 0) return;
  // Set first: a block may jump the timeline and ask again.
  mpFrameTagsRun[frame >> 3] |= bit;
  for (UInt32 i = 0; i < list.Count; ++i)
    if (list.pList[i]) list.pList[i]->ExecuteWithMode(sprite, 0);
}

void SpriteBinding::MarkFrameExecuted() {
  mSpriteFlags |= kSprite_FrameExecuted;
  SpriteObject* sprite = static_cast<SpriteObject*>(GetSprite());
  if (sprite->IsInAdvanceList()) sprite->AddToActiveAdvanceList();
  sprite->ClearSpriteFlags(Vyx::Sprite::kSprite_RootLock);
}

void SpriteBinding::OnFrame(UInt32 frame) {
  (void)frame;
  MarkFrameExecuted();
}

void SpriteBinding::Advance(bool step, float position) {
  (void)position;
  AdvanceTimelineStep(step);
}

// One tick of the sprite. Dragging is followed on every call that gets past the first test, even
// when step is false or the frame was already executed; the timeline itself moves at most one
// step.
void SpriteBinding::AdvanceTimelineStep(bool step) {
  Vyx::Sprite* sprite = GetSprite();
  Ptr<Vyx::Sprite> hold(sprite);
  if (sprite->HasIFlags(Vyx::kIOFlag_NoAdvanceMask) || sprite->HasFlags(Vyx::kDOFlag_Unloading) ||
      sprite->GetDepth() < Vyx::kDepth_Script)
    return;
  Vyx::MovieImpl* movie = sprite->GetMovieImpl();
  const SInt32 dragger = movie ? movie->FindDragIndex(sprite) : -1;
  if (dragger >= 0) sprite->DoMouseDrag(UInt32(dragger));
  if (!step || HasFrameExecuted()) return;
  const UInt32 before = sprite->GetCurrentFrame();
  if (sprite->GetPlayState() == Vyx::Sprite::kPlay_Playing) sprite->AdvanceFrameCounter();
  const UInt32 now = sprite->GetCurrentFrame();
  // A stopped sprite, or one whose counter did not change, runs no tags.
  if (now != before) {
    // now is kept in a variable because an init action may jump the timeline; the placement that
    // follows still belongs to the frame this step reached.
    RunFrameTags(now);
    RunFramePlacement([now](Vyx::Sprite* s) { s->ExecuteFrameTags(now); });
    mSpriteFlags |= kSprite_FrameExecuted;
    if (sprite->IsInAdvanceList()) sprite->AddToActiveAdvanceList();
  }
  // Reads the frame again, since the work above may have changed it. On frame 0 the marked objects
  // are taken out only after the frame's placement has run.
  if (sprite->GetCurrentFrame() == 0) sprite->GetDisplayList().RemoveMarkedObjects(sprite);
}

void SpriteBinding::EnsureInAdvanceList() {
  Vyx::Sprite* sprite = GetSprite();
  if (sprite->IsInAdvanceList()) return;
  Vyx::DisplayObjectBase* parent = sprite->GetParent();
  Vyx::InteractiveObject* parentObject = parent ? parent->AsInteractive() : nullptr;
  DisplayObjectBinding* parentBinding = GetScriptBinding(parent);
  InteractiveObjectBinding* hooks = parentBinding ? parentBinding->AsInteractiveObject() : nullptr;
  Vyx::InteractiveObject* after = hooks ? hooks->GetAdvanceListPredecessor(sprite) : nullptr;
  // The chosen place is used only when both the parent and the predecessor are in the advance list
  // themselves; otherwise the sprite is added without a given neighbor.
  if (parentObject && parentObject->IsInAdvanceList() && after && after->IsInAdvanceList())
    sprite->InsertToAdvanceListAfter(after);
  else
    sprite->AddToAdvanceList();
  sprite->UpdateAdvanceStatus();
}

// Does its work once: later calls stop at the placed flag, which is set as the last step.
void SpriteBinding::CompletePlacement() {
  if (IsPlaced()) return;
  Vyx::Sprite* sprite = GetSprite();
  Ptr<Vyx::Sprite> hold(sprite);
  // The first frame may have been placed earlier, before the sprite's constructor ran. It must not
  // be placed twice, so such a sprite at most joins the active list.
  const bool placedBefore = sprite->HasFlags(Vyx::kDOFlag_FirstFrameRun);
  EnsureInAdvanceList();
  if (!placedBefore) PlaceFirstFrame();
  else if (HasFrameExecuted() && sprite->IsInAdvanceList()) sprite->AddToActiveAdvanceList();
  // The children placed by the first frame get their script objects before the init actions of
  // frame 0, which may use them. If those actions have already run, their frame bit makes the next
  // call do nothing.
  ConstructPendingChildren();
  RunFrameTags(0);
  mSpriteFlags |= kSprite_Placed;
}

}  // namespace AS3
}  // namespace Ambrel
