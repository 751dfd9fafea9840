#include "movie/display/DisplayObjContainer.h"

#include "kernel/MessageLog.h"
#include "movie/display/MovieImpl.h"
#include "movie/display/Sprite.h"
#include "movie/load/MovieDef.h"
#include "movie/load/TimelineCommands.h"

namespace Ambrel {
namespace Vyx {

namespace {

bool BindingWantsMouse(const DisplayObjectBase* object) {
  DisplayObjectBinding* binding = object ? object->GetBinding() : nullptr;
  return binding && binding->WantsMouseInput();
}

bool HasOwnScale9Grid(const DisplayObjectBase* object) { return !object->GetScale9Grid().IsEmpty(); }

// Calls visit(container, child) for each child of root in list order,
// and when visit answers true (for a container child), for that child's
// children next, before the container's next child: the order of nested
// calls, walked with a stack of (container, next index) records instead.
template <class Visit>
void WalkChildren(DisplayObjContainer* root, Visit visit) {
  struct Frame {
    DisplayObjContainer* Container;
    UPInt Next;
  };
  Array<Frame> stack;
  if (!stack.PushBack(Frame{root, 0})) return;
  while (!stack.IsEmpty()) {
    Frame& f = stack.Back();
    DisplayList& list = f.Container->GetDisplayList();
    if (f.Next >= list.GetCount()) {
      stack.PopBack();
      continue;
    }
    DisplayObjContainer* parent = f.Container;
    DisplayObjectBase* child = list.GetObject(f.Next++);
    // Out of memory the child's children are left out.
    if (child && visit(parent, child)) stack.PushBack(Frame{child->AsContainer(), 0});
  }
}

}  // namespace

// DisplayObjContainer - Construction

DisplayObjContainer::DisplayObjContainer(MovieDef* resourceDef, ScriptRootBase* root, DisplayObjectBase* parent,
                                         UInt32 characterId)
    : InteractiveObject(resourceDef, root, parent, characterId) {
  mFlags |= kDOFlag_Container;
}

DisplayObjContainer::~DisplayObjContainer() {
  if (mpDefRecord) {
    if (MovieImpl* movie = GetOwnMovie()) movie->ReleaseDefRecord(mpDefRecord);
    mpDefRecord = nullptr;
  }
  mDisplayList.Clear(this);
}

// DisplayObjContainer - Inherited settings

void DisplayObjContainer::UpdateViewAndPerspective() {
  InteractiveObject::UpdateViewAndPerspective();
  // Only objects with 3D viewing values change: without any in the movie
  // the subtree has nothing to do.
  MovieImpl* movie = mpScriptRoot ? mpScriptRoot->GetMovie() : nullptr;
  if (!movie || !movie->Has3DRecords()) return;
  WalkChildren(this, [](DisplayObjContainer*, DisplayObjectBase* child) {
    if (!child->IsContainer()) {
      child->UpdateViewAndPerspective();
      return false;
    }
    child->AsContainer()->InteractiveObject::UpdateViewAndPerspective();
    return true;
  });
}

// Over the subtree without recursion.
bool DisplayObjContainer::Has3D() const {
  Array<const DisplayObjContainer*> pending;
  const DisplayObjContainer* c = this;
  for (;;) {
    if (c->HasOwn3D()) return true;
    const DisplayList& list = c->mDisplayList;
    for (UPInt i = list.GetCount(); i-- > 0;) {
      DisplayObjectBase* child = list.GetObject(i);
      if (!child) continue;
      if (!child->IsContainer()) {
        if (child->Has3D()) return true;
      } else if (!pending.PushBack(child->AsContainer())) {
        return false;
      }
    }
    if (pending.IsEmpty()) return false;
    c = pending.Back();
    pending.PopBack();
  }
}

void DisplayObjContainer::SetScale9Grid(const Render::RectF& rect) {
  const Render::RectF old = GetScale9Grid();
  InteractiveObject::SetScale9Grid(rect);
  // An empty grid leaves the object marked while an ancestor still has one.
  const bool inherited = mpParent && mpParent->HasFlags(kDOFlag_InScale9);
  if (!rect.IsEmpty() || inherited) SetFlags(kDOFlag_InScale9);
  else ClearFlags(kDOFlag_InScale9);
  if (old != rect) PropagateScale9Grid();
}

void DisplayObjContainer::PropagateScale9Grid() {
  WalkChildren(this, [](DisplayObjContainer* c, DisplayObjectBase* child) {
    const bool mark = c->HasFlags(kDOFlag_InScale9) || HasOwnScale9Grid(c);
    // A child with a grid of its own stays marked.
    if (mark || HasOwnScale9Grid(child)) child->SetFlags(kDOFlag_InScale9);
    else child->ClearFlags(kDOFlag_InScale9);
    if (child->IsContainer()) return true;
    child->PropagateScale9Grid();
    return false;
  });
}

// Timeline children arrive after the definition's grid was set, and
// script children may come from a container with another mark.
void DisplayObjContainer::MarkAddedChildScale9(DisplayObjectBase* child) {
  const bool mark = HasFlags(kDOFlag_InScale9) || HasOwnScale9Grid(this) || HasOwnScale9Grid(child);
  if (child->HasFlags(kDOFlag_InScale9) == mark) return;
  if (mark) child->SetFlags(kDOFlag_InScale9);
  else child->ClearFlags(kDOFlag_InScale9);
  child->PropagateScale9Grid();
}

void DisplayObjContainer::SetStateChangeFlags(UInt32 mask) {
  InteractiveObject::SetStateChangeFlags(mask);
  WalkChildren(this, [mask](DisplayObjContainer*, DisplayObjectBase* child) {
    if (!child->IsContainer()) {
      child->SetStateChangeFlags(mask);
      return false;
    }
    child->AsContainer()->InteractiveObject::SetStateChangeFlags(mask);
    return true;
  });
}

void DisplayObjContainer::SetFocusGroupMask(UInt16 mask) {
  mFocusGroupMask = mask;
  WalkChildren(this, [mask](DisplayObjContainer*, DisplayObjectBase* child) {
    InteractiveObject* io = child->AsInteractive();
    if (!io) return false;
    if (!child->IsContainer()) {
      io->SetFocusGroupMask(mask);
      return false;
    }
    child->AsContainer()->mFocusGroupMask = mask;
    return true;
  });
}

void DisplayObjContainer::ReleaseContent() { mDisplayList.Clear(this); }

// DisplayObjContainer - Bounds and hit tests

void DisplayObjContainer::GetBounds(Render::RectF* out, const Render::Matrix2D& m) const {
  UniteTreeBounds(out, m, false);
}

void DisplayObjContainer::GetRectBounds(Render::RectF* out, const Render::Matrix2D& m) const {
  UniteTreeBounds(out, m, true);
}

namespace {

// Widens acc by r; an empty acc is replaced.
void Widen(Render::RectF* acc, const Render::RectF& r) {
  if (acc->IsEmpty()) {
    *acc = r;
    return;
  }
  if (r.x1 < acc->x1) acc->x1 = r.x1;
  if (r.y1 < acc->y1) acc->y1 = r.y1;
  if (r.x2 > acc->x2) acc->x2 = r.x2;
  if (r.y2 > acc->y2) acc->y2 = r.y2;
}

// A child's bounds count unless empty.
void UniteChildRect(Render::RectF* acc, const Render::RectF& r) {
  if (!r.IsEmpty()) Widen(acc, r);
}

// A drawing's box counts unless it holds no points (a line's box is empty
// but counts).
bool HoldsPoints(const Render::RectF& drawn) { return drawn.x1 <= drawn.x2 && drawn.y1 <= drawn.y2; }

// One container of the bounds walk: the children before Next are united
// into Acc, each under M times its own matrix.
struct BoundsFrame {
  const DisplayObjContainer* Container;
  UPInt Next;
  Render::Matrix2D M;
  Render::RectF Acc;
};

}  // namespace

// The children's union, then the container's own drawing (a drawing
// without points leaves it as it is), container by container as the
// nested calls would; the nesting is a stack of frames, not of calls.
void DisplayObjContainer::UniteTreeBounds(Render::RectF* out, const Render::Matrix2D& m, bool edgesOnly) const {
  *out = Render::RectF();
  Array<BoundsFrame> stack;
  if (!stack.PushBack(BoundsFrame{this, 0, m, Render::RectF()})) return;
  for (;;) {
    BoundsFrame& f = stack.Back();
    const DisplayList& list = f.Container->mDisplayList;
    if (f.Next < list.GetCount()) {
      DisplayObjectBase* o = list.GetObject(f.Next++);
      Render::Matrix2D combined;
      combined.SetProduct(f.M, o->GetMatrix());
      if (o->IsContainer()) {
        // Out of memory the child is left out.
        stack.PushBack(BoundsFrame{o->AsContainer(), 0, combined, Render::RectF()});
        continue;
      }
      Render::RectF r;
      if (edgesOnly)
        o->GetRectBounds(&r, combined);
      else
        o->GetBounds(&r, combined);
      UniteChildRect(&f.Acc, r);
      continue;
    }
    Render::RectF result = f.Acc;
    Render::RectF drawn(1, 1, 0, 0);
    if (f.Container->GetDrawnBounds(&drawn, edgesOnly) && HoldsPoints(drawn))
      Widen(&result, f.M.TransformRectBounds(drawn));
    stack.PopBack();
    if (stack.IsEmpty()) {
      *out = result;
      return;
    }
    UniteChildRect(&stack.Back().Acc, result);
  }
}

bool DisplayObjContainer::ComputeClipVisibility(const Render::PointF& point, ArrayDH<UInt8>* visible) const {
  visible->Clear();
  const UPInt count = mDisplayList.GetCount();
  bool anyClip = false;
  for (UPInt i = 0; i < count && !anyClip; ++i) {
    DisplayObjectBase* child = mDisplayList.GetObject(i);
    anyClip = child && child->GetClipDepth() != 0;
  }
  if (!anyClip) return false;
  visible->GetHeapPolicy().mpHeap = GetHeap();
  if (!visible->Resize(count)) return true;
  for (UPInt i = 0; i < count; ++i) (*visible)[i] = 1;

  for (UPInt i = 0; i < count; ++i) {
    DisplayObjectBase* layer = mDisplayList.GetObject(i);
    if (!layer || !layer->GetClipDepth()) continue;
    const Render::PointF local = layer->GetMatrix().TransformByInverse(point);
    const UInt8 hit = layer->PointTestLocal(local, kHitTest_Shape) ? 1 : 0;
    (*visible)[i] = hit;
    for (UPInt j = i + 1; j < count; ++j) {
      DisplayObjectBase* covered = mDisplayList.GetObject(j);
      if (covered && covered->GetDepth() > SInt32(layer->GetClipDepth())) break;
      (*visible)[j] = hit;
    }
  }
  return true;
}

namespace {

// One container of the hit test: the children below Next are still to be
// tested (last first) with the point P in the container's coordinates;
// its clip-layer bytes, when AnyClip, start at ClipAt of the walk's byte
// store.
struct HitFrame {
  const DisplayObjContainer* Container;
  Render::PointF P;
  UPInt Next;
  UPInt ClipAt;
  bool AnyClip;
};

bool IsAxisAligned(const Render::Matrix2D& m) { return m.M[0][1] == 0 && m.M[1][0] == 0; }

}  // namespace

// The bounds of every container below root (root included) in its own
// coordinates, into memo, in one walk after the children: a child
// container's box is its own box under its matrix when that matrix only
// scales and moves (the same box the nested measure gives), else it is
// measured again under the matrix. false when out of memory.
bool DisplayObjContainer::MeasureSubtreeBounds(BoundsMemo* memo) const {
  Array<BoundsFrame> stack;
  if (!stack.PushBack(BoundsFrame{this, 0, Render::Matrix2D::Identity, Render::RectF()})) return false;
  for (;;) {
    BoundsFrame& f = stack.Back();
    const DisplayList& list = f.Container->mDisplayList;
    if (f.Next < list.GetCount()) {
      DisplayObjectBase* o = list.GetObject(f.Next++);
      if (o->IsContainer()) {
        if (!stack.PushBack(BoundsFrame{o->AsContainer(), 0, Render::Matrix2D::Identity, Render::RectF()}))
          return false;
        continue;
      }
      Render::RectF r;
      o->GetBounds(&r, o->GetMatrix());
      UniteChildRect(&f.Acc, r);
      continue;
    }
    Render::RectF result = f.Acc;
    Render::RectF drawn(1, 1, 0, 0);
    if (f.Container->GetDrawnBounds(&drawn, false) && HoldsPoints(drawn)) Widen(&result, drawn);
    const DisplayObjContainer* done = f.Container;
    if (!memo->Set(done, result)) return false;
    stack.PopBack();
    if (stack.IsEmpty()) return true;
    const Render::Matrix2D& m = done->GetMatrix();
    Render::RectF r;
    if (IsAxisAligned(m))
      r = m.TransformRectBounds(result);
    else
      done->GetBounds(&r, m);
    UniteChildRect(&stack.Back().Acc, r);
  }
}

// The container part (bounds, visibility, mask, children last first) and
// then the sprite's own drawing, container by container as the nested
// tests would run; the nesting is a stack of frames, not of calls. Any
// hit answers true at once, as it would through every nested test.
bool DisplayObjContainer::PointTestLocal(const Render::PointF& p, UInt32 flags) const {
  BoundsMemo memo;
  bool measured = false;
  Array<HitFrame> stack;
  ArrayDH<UInt8> clipBytes;
  clipBytes.GetHeapPolicy().mpHeap = GetHeap();
  const DisplayObjContainer* enter = this;
  Render::PointF enterPoint = p;
  for (;;) {
    if (enter) {
      const DisplayObjContainer* c = enter;
      enter = nullptr;
      bool open = !(c->mIFlags & kIOFlag_HitTestDisabled);
      if (open && !c->HasFlags(kDOFlag_InScale9)) {
        if (!measured) measured = MeasureSubtreeBounds(&memo);
        const Render::RectF* known = measured ? memo.Get(c) : nullptr;
        Render::RectF bounds;
        if (known)
          bounds = *known;
        else
          c->GetBounds(&bounds, Render::Matrix2D::Identity);
        open = ContainsInclusive(bounds, enterPoint);
      }
      if (open && (flags & kHitTest_VisibleOnly) && !c->IsVisible()) open = false;
      DisplayObject* mask = open ? c->GetMask() : nullptr;
      if (mask && mask->IsUsedAsMask() && !mask->HasFlags(kDOFlag_UnloadSent)) {
        const Render::PointF stage = c->GetWorldMatrix().Transform(enterPoint);
        const Render::PointF inMask = mask->GetWorldMatrix().TransformByInverse(stage);
        if (!mask->PointTestLocal(inMask, flags)) open = false;
      }
      HitFrame frame{c, enterPoint, open ? c->mDisplayList.GetCount() : 0, clipBytes.GetSize(), false};
      if (open) {
        ArrayDH<UInt8> visible;
        frame.AnyClip = c->ComputeClipVisibility(enterPoint, &visible);
        if (frame.AnyClip) clipBytes.Append(visible.GetDataPtr(), visible.GetSize());
      }
      if (!stack.PushBack(frame)) {
        // Out of memory: the container answers through its drawing alone.
        if (c->PointTestDrawing(enterPoint, flags)) return true;
        if (stack.IsEmpty()) return false;
      }
    }
    HitFrame& f = stack.Back();
    if (f.Next == 0) {
      // No child hit: the container's own drawing decides.
      if (f.Container->PointTestDrawing(f.P, flags)) return true;
      clipBytes.Resize(f.ClipAt);
      stack.PopBack();
      if (stack.IsEmpty()) return false;
      continue;
    }
    const UPInt i = --f.Next;
    const DisplayList& list = f.Container->mDisplayList;
    if (i >= list.GetCount()) continue;
    DisplayObjectBase* child = list.GetObject(i);
    if (!child) continue;
    if ((flags & kHitTest_VisibleOnly) && !child->IsVisible()) continue;
    if (f.AnyClip) {
      const UPInt at = f.ClipAt + i;
      if (child->GetClipDepth() != 0 || at >= clipBytes.GetSize() || !clipBytes[at]) continue;
    }
    const Render::PointF local = child->GetMatrix().TransformByInverse(f.P);
    if (child->IsContainer()) {
      enter = child->AsContainer();
      enterPoint = local;
      continue;
    }
    if (child->PointTestLocal(local, flags)) return true;
  }
}

// One container of the pick, between its checks and its answer: the
// children below Next are still to be asked (last first) with Local, the
// point in its scrolled coordinates; when AnyClip, its clip-layer bytes
// are the ClipCount bytes at ClipAt of the walk's byte store (none when
// out of memory, which hides every child). Fallback holds the query as a
// child that went on with a result left it (HasFallback); Handled says a
// child's hit made the container the target. The frames' byte ranges
// follow one another up the stack and end at the store's end.
struct DisplayObjContainer::PickFrame {
  DisplayObjContainer* Container;
  Render::PointF Local;
  UPInt Next;
  UPInt ClipAt;
  UPInt ClipCount;
  Sprite* HitArea;
  Sprite* HitAreaOwner;
  UInt32 Version;
  TopMostQuery Fallback;
  bool AnyClip;
  bool HasFallback;
  bool Handled;
  bool OwnerTakesFirstHit;
};

// The checks before the children: 0 with frame filled when the children
// are to be asked, else the container's answer.
UInt32 DisplayObjContainer::BeginPick(const Render::PointF& p, TopMostQuery* query, PickFrame* frame,
                                      ArrayDH<UInt8>* clipBytes) {
  MovieImpl* movie = GetOwnMovie();
  Sprite* hitAreaOwner = GetHitAreaOwner();
  if ((mIFlags & kIOFlag_HitTestDisabled) || (!IsVisible() && !hitAreaOwner) || IsUsedAsMask() ||
      query->pIgnore == this || !IsFocusAllowed(movie, query->Controller)) {
    query->pResult = nullptr;
    return kTopMost_None;
  }

  Render::PointF local;
  if (!TransformPointToLocalScrolled(&local, p, true)) {
    query->pResult = nullptr;
    return kTopMost_None;
  }

  DisplayObject* mask = GetMask();
  if (mask && mask->IsUsedAsMask() && !mask->HasFlags(kDOFlag_UnloadSent)) {
    // The mask's own entry decides (a container's Has3D also answers for
    // its children); a 3D one un-projects the movie's pick point.
    const Render::PointF stage = GetWorldMatrix().Transform(local);
    const Render::PointF inMask = mask->HasOwn3D() ? mask->TransformPointToLocal(stage, false)
                                                   : mask->GetWorldMatrix().TransformByInverse(stage);
    if (!mask->PointTestLocal(inMask, kHitTest_Shape)) {
      query->pResult = nullptr;
      return kTopMost_None;
    }
  }

  ArrayDH<UInt8> visible;
  frame->Container = this;
  frame->Local = local;
  frame->Next = mDisplayList.GetCount();
  frame->AnyClip = ComputeClipVisibility(local, &visible);
  frame->ClipAt = clipBytes->GetSize();
  frame->ClipCount = 0;
  if (frame->AnyClip && !visible.IsEmpty() && clipBytes->Append(visible.GetDataPtr(), visible.GetSize()))
    frame->ClipCount = visible.GetSize();
  frame->HitArea = GetHitArea();
  frame->HitAreaOwner = hitAreaOwner;
  frame->Version = mpScriptRoot ? mpScriptRoot->GetVersion() : 0;
  frame->HasFallback = false;
  frame->Handled = false;
  frame->OwnerTakesFirstHit = hitAreaOwner && query->FirstHitOnly;
  return 0;
}

// A child's answer r: 0 to ask the next child, else the container's
// answer.
UInt32 DisplayObjContainer::PickChildAnswer(PickFrame* f, UInt32 r, TopMostQuery* query) {
  Sprite* hitArea = f->HitArea;
  Sprite* hitAreaOwner = f->HitAreaOwner;
  DisplayObjectBase* hitAreaBase = hitArea;
  DisplayObjectBase* ownerBase = hitAreaOwner;
  if (r == kTopMost_Continue && query->pResult) {
    f->Fallback = *query;
    f->HasFallback = true;
  }
  if (r == kTopMost_Found) {
    if (mIFlags & kIOFlag_MouseChildrenDisabled) query->pResult = this;
    InteractiveObject* result = query->pResult ? query->pResult->AsInteractive() : nullptr;
    if (result && (result->GetIFlags() & kIOFlag_MouseDisabled)) {
      query->pResult = this;
      f->Handled = true;
      return 0;
    }
    // A first-hit query takes the deepest interactive object: a hit on a
    // non-interactive child makes this container the target only when
    // no interactive child below it is hit.
    if (query->FirstHitOnly && query->pResult == this && !f->OwnerTakesFirstHit && !hitArea &&
        !(mIFlags & kIOFlag_MouseChildrenDisabled)) {
      f->Handled = true;
      return 0;
    }
  }

  const bool ownerTakes = hitAreaOwner && (query->FirstHitOnly || BindingWantsMouse(ownerBase));
  const bool takesInput = BindingWantsMouse(this) || ownerTakes;
  if (!takesInput) {
    if (r != kTopMost_Found) return 0;
    if (query->FirstHitOnly) return kTopMost_Found;
    if (query->pResult == this) return 0;
    DisplayObjectBase* resultParent = query->pResult ? query->pResult->GetParent() : nullptr;
    if (!resultParent || !resultParent->IsVisible()) {
      query->pResult = nullptr;
      return kTopMost_None;
    }
    return kTopMost_Found;
  }

  if (r != kTopMost_Found && !f->HasFallback) return 0;
  if (ownerTakes) {
    query->pResult = hitAreaOwner;
    query->pHitAreaOwner = this;
    return kTopMost_Found;
  }

  if (f->Version == 1) {
    if (!hitArea) {
      query->pResult = this;
      return kTopMost_Found;
    }
    if (!IsAncestorOf(this, hitAreaBase)) {
      query->pResult = nullptr;
      return kTopMost_None;
    }
  } else {
    const bool otherInteractive = query->pResult && query->pResult != this && query->pResult->IsInteractive();
    if (!hitArea || otherInteractive) {
      if (query->FirstHitOnly && r == kTopMost_Found) return kTopMost_Found;
      return 0;
    }
  }

  if (hitAreaBase != query->pHitAreaOwner) {
    query->pResult = nullptr;
    f->HasFallback = false;
    return 0;
  }
  query->pResult = this;
  return kTopMost_Found;
}

// The answer once every child was asked without deciding.
UInt32 DisplayObjContainer::EndPick(PickFrame* f, TopMostQuery* query) {
  DisplayObjectBase* hitAreaBase = f->HitArea;
  const bool otherInteractive = query->pResult && query->pResult != this && query->pResult->IsInteractive();
  if (!f->HitArea || otherInteractive) {
    if (f->HasFallback) {
      *query = f->Fallback;
      return kTopMost_Found;
    }
    query->LocalPoint = f->Local;
    if (f->Handled) {
      query->pResult = this;
      return kTopMost_Found;
    }
    query->pResult = nullptr;
    return kTopMost_Continue;
  }
  if (hitAreaBase != query->pHitAreaOwner) {
    query->pResult = nullptr;
    return kTopMost_None;
  }
  query->pResult = this;
  return kTopMost_Found;
}

// A child container is entered as a frame where the nested pick would
// call it; its answer (after FinishPick) goes to the frame below as the
// nested call's return would.
UInt32 DisplayObjContainer::GetTopMostEntity(const Render::PointF& p, TopMostQuery* query) {
  Array<PickFrame> stack;
  ArrayDH<UInt8> clipBytes;
  clipBytes.GetHeapPolicy().mpHeap = GetHeap();
  DisplayObjContainer* enter = this;
  Render::PointF enterPoint = p;
  bool answered = false;  // answer is the last asked object's, for the frame on top
  UInt32 answer = 0;
  for (;;) {
    if (enter) {
      DisplayObjContainer* c = enter;
      enter = nullptr;
      PickFrame frame;
      answer = c->BeginPick(enterPoint, query, &frame, &clipBytes);
      if (answer == 0 && !stack.PushBack(frame)) {
        // Out of memory: the container takes no part in the pick.
        clipBytes.Resize(frame.ClipAt);
        query->pResult = nullptr;
        answer = kTopMost_None;
      }
      if (answer == 0) continue;
      answer = c->FinishPick(query, answer);
      answered = true;
    }
    if (answered) {
      answered = false;
      if (stack.IsEmpty()) return answer;
      PickFrame& f = stack.Back();
      answer = f.Container->PickChildAnswer(&f, answer, query);
      if (answer == 0) continue;
    } else {
      PickFrame& f = stack.Back();
      if (f.Next > 0) {
        const UPInt i = --f.Next;
        const DisplayList& list = f.Container->mDisplayList;
        DisplayObjectBase* child = i < list.GetCount() ? list.GetObject(i) : nullptr;
        if (!child || child->HasFlags(kDOFlag_Topmost)) continue;
        AMB_ASSERT(f.ClipAt + f.ClipCount == clipBytes.GetSize());
        // With clip layers a child is asked only when its byte says
        // visible, and without the bytes none is.
        if (f.AnyClip && (child->GetClipDepth() != 0 || i >= f.ClipCount || !clipBytes[f.ClipAt + i])) continue;
        if (child->IsContainer()) {
          enter = child->AsContainer();
          enterPoint = f.Local;
        } else {
          answer = child->GetTopMostEntity(f.Local, query);
          answered = true;
        }
        continue;
      }
      answer = f.Container->EndPick(&f, query);
    }
    // The frame on top has its answer.
    DisplayObjContainer* done = stack.Back().Container;
    clipBytes.Resize(stack.Back().ClipAt);
    stack.PopBack();
    answer = done->FinishPick(query, answer);
    answered = true;
  }
}

// DisplayObjContainer - Input propagation

bool DisplayObjContainer::EnterMouseEvent(const CoreEvent& event) {
  if (event.Id == kEvent_MouseMove) {
    MovieImpl* movie = GetOwnMovie();
    if (movie && movie->GetMouseCursorCount() >= 1) DoMouseDrag(event.PointerIndex);
  }
  return IsVisible();
}

bool DisplayObjContainer::FinishMouseEvent(const CoreEvent& event) {
  DisplayObjectBinding* binding = GetBinding();
  return binding && binding->HearsMouseBroadcast() && binding->OnEvent(event);
}

// One record per container being walked: it is held (a child's handler
// may drop the last other reference to it), Next is the index of Child,
// the child last handed the event (held too), or the list's count before
// the first.
bool DisplayObjContainer::PropagateMouseEvent(const CoreEvent& event) {
  struct Frame {
    Ptr<DisplayObjContainer> Held;
    Ptr<DisplayObjectBase> Child;
    UPInt Next;
  };
  if (!EnterMouseEvent(event)) return false;
  Array<Frame> stack;
  if (!stack.PushBack(Frame{Ptr<DisplayObjContainer>(this), nullptr, mDisplayList.GetCount()})) return false;
  for (;;) {
    Frame& f = stack.Back();
    const DisplayList& list = f.Held->mDisplayList;
    if (f.Child) {
      list.AfterMouseTaker(&f.Next, f.Child.Get());
      f.Child = nullptr;
    }
    DisplayObjectBase* child = list.NextMouseTaker(&f.Next);
    if (!child) {
      const Ptr<DisplayObjContainer> done = f.Held;
      stack.PopBack();
      const bool heard = done->FinishMouseEvent(event);
      if (stack.IsEmpty()) return heard;
      continue;
    }
    f.Child = child;
    DisplayObjContainer* c = child->AsContainer();
    if (!c) {
      child->AsInteractive()->PropagateMouseEvent(event);
      continue;
    }
    // Out of memory the container's children and binding are left out.
    if (c->EnterMouseEvent(event))
      stack.PushBack(Frame{Ptr<DisplayObjContainer>(c), nullptr, c->mDisplayList.GetCount()});
  }
}

// One record per container being walked: it is held, Child (held too) is
// the child last handed the event and Next its index, or the index to
// look at next when Child is null.
bool DisplayObjContainer::PropagateKeyEvent(const CoreEvent& event, UInt32* keyStateMask) {
  struct Frame {
    Ptr<DisplayObjContainer> Held;
    Ptr<DisplayObjectBase> Child;
    UPInt Next;
  };
  if (!IsVisible()) return false;
  Array<Frame> stack;
  if (!stack.PushBack(Frame{Ptr<DisplayObjContainer>(this), nullptr, 0})) return false;
  for (;;) {
    Frame& f = stack.Back();
    const DisplayList& list = f.Held->mDisplayList;
    if (f.Child) {
      list.AfterKeyTaker(&f.Next, f.Child.Get());
      f.Child = nullptr;
    }
    DisplayObjectBase* child = list.NextKeyTaker(&f.Next);
    if (!child) {
      const Ptr<DisplayObjContainer> done = f.Held;
      stack.PopBack();
      const bool handled = done->OnKeyEvent(event, keyStateMask);
      if (stack.IsEmpty()) return handled;
      continue;
    }
    f.Child = child;
    DisplayObjContainer* c = child->AsContainer();
    if (!c) {
      child->AsInteractive()->PropagateKeyEvent(event, keyStateMask);
      continue;
    }
    // Out of memory the container's children and its own answer are left out.
    if (c->IsVisible()) stack.PushBack(Frame{Ptr<DisplayObjContainer>(c), nullptr, 0});
  }
}

// DisplayObjContainer - Children

SPInt DisplayObjContainer::RemoveChild(DisplayObjectBase* object) {
  const SPInt i = object ? mDisplayList.FindDisplayObject(object) : DisplayList::kNotFound;
  if (i < 0) return i;
  // The parent link is not counted: a removed child that lives on must not
  // keep pointing here.
  if (object->GetParent() == this) object->SetParent(nullptr);
  mDisplayList.RemoveEntryAtIndex(this, UPInt(i));
  return i;
}

bool DisplayObjContainer::CheckDisplayTree(MessageLog* log) {
  bool ok = true;
  Array<DisplayObjContainer*> pending;
  if (!pending.PushBack(this)) return mDisplayList.CheckInvariants(this, log);
  while (!pending.IsEmpty()) {
    DisplayObjContainer* c = pending.Back();
    pending.PopBack();
    if (!c->mDisplayList.CheckInvariants(c, log)) ok = false;
    const DisplayList& list = c->mDisplayList;
    // Entries whose parent link is right form a tree: the walk ends.
    for (UPInt i = list.GetCount(); i-- > 0;) {
      DisplayObjectBase* o = list.GetObject(i);
      DisplayObjContainer* child = o && o->GetParent() == c ? o->AsContainer() : nullptr;
      if (child && !pending.PushBack(child)) return ok;
    }
  }
  return ok;
}

DisplayObjectBase* DisplayObjContainer::GetChildAt(UPInt index) const {
  return index < mDisplayList.GetCount() ? mDisplayList.GetObject(index) : nullptr;
}

DisplayObjectBase* DisplayObjContainer::AddDisplayObject(const PlaceRecord& record, const ScriptString& name,
                                                         const void* clipActions, UInt32 reserved, SInt32 frame,
                                                         UInt32 placeFlags, const CharacterLookup* lookup,
                                                         UInt32 reserved2) {
  (void)record, (void)name, (void)clipActions, (void)reserved, (void)frame, (void)placeFlags, (void)lookup,
      (void)reserved2;
  return nullptr;
}

void DisplayObjContainer::RemoveDisplayObject(SInt32 depth, UInt32 characterId) {
  mDisplayList.RemoveDisplayObject(this, depth, characterId);
  NotifyChanged();
}

void DisplayObjContainer::MoveDisplayObject(const PlaceRecord& record) {
  mDisplayList.MoveDisplayObject(this, record);
  NotifyChanged();
}

void DisplayObjContainer::ReplaceDisplayObject(const PlaceRecord& record, const ScriptString& name,
                                               DisplayObjectBase** newObjectOut) {
  MovieImpl* movie = GetOwnMovie();
  MovieDef* def = GetResourceMovieDef();
  CharacterLookup lookup;
  if (!def || !def->LookupCharacter(record.CharacterId, &lookup) || !lookup.pDefinition) {
    MessageLog* log = movie ? movie->GetLog() : nullptr;
    LogMessageTo(log ? log : MessageLog::GetGlobalLog(), kMsg_Error,
                 "DisplayObjContainer::ReplaceDisplayObject() - unknown cid = %d", int(UInt16(record.CharacterId)));
    return;
  }

  DisplayObjectBase* current = mDisplayList.GetDisplayObjectByDepthAndId(this, record.Depth, record.CharacterId);
  const bool keepVisibility = current && current->GetDepth() >= kDepth_Script;
  const bool wasVisible = keepVisibility && current->IsVisible();

  DisplayObjectFactory* factory = mpScriptRoot ? mpScriptRoot->GetDisplayObjectFactory() : nullptr;
  DisplayObjectBase* object =
      factory && movie ? factory->CreateDisplayObject(movie, lookup, this, record.CharacterId, 0) : nullptr;
  if (!object) return;

  if (!name.IsEmpty() && HasFlags(kDOFlag_Named)) static_cast<DisplayObject*>(object)->SetName(name);
  mDisplayList.ReplaceDisplayObject(this, record, object);
  if (!name.IsEmpty() && object->IsInteractive()) mpScriptRoot->ApplyPendingVariables(object);
  // A visibility the record carries wins over the old child's.
  if (keepVisibility && !(record.Flags & PlaceRecord::kFlag_Visible)) object->SetVisible(wasVisible);

  if (newObjectOut) *newObjectOut = object->GetRefCount() >= 2 ? object : nullptr;
  object->ReleaseLocal();
}

// Over the subtree without recursion: the containers still to look into
// wait on a stack; out of memory the answer is false.
bool DisplayObjContainer::Contains(const DisplayObjectBase* object) const {
  if (!object) return false;
  Array<const DisplayObjContainer*> pending;
  const DisplayObjContainer* c = this;
  for (;;) {
    if (object == c || object->GetParent() == c) return true;
    const DisplayList& list = c->mDisplayList;
    for (UPInt i = list.GetCount(); i-- > 0;) {
      DisplayObjectBase* child = list.GetObject(i);
      if (child && child->IsContainer() && !pending.PushBack(static_cast<const DisplayObjContainer*>(child)))
        return false;
    }
    if (pending.IsEmpty()) return false;
    c = pending.Back();
    pending.PopBack();
  }
}

SInt32 DisplayObjContainer::OnSetAsLevel(SInt32 level) {
  if (level == 0) {
    mIFlags |= kIOFlag_FocusRectMask;
  } else if (level > 0) {
    MovieImpl* movie = GetOwnMovie();
    Sprite* root = movie ? movie->GetRootSprite() : nullptr;
    const bool on = root && static_cast<InteractiveObject*>(root) != this ? root->IsFocusRectEnabled() : true;
    mIFlags = (mIFlags & ~kIOFlag_FocusRectMask) | (on ? kIOFlag_FocusRectMask : kIOFlag_FocusRectSet);
  }
  AddToAdvanceList();
  UpdateAdvanceStatus();
  mFocusGroupMask = 0xFFFF;
  return -1;
}

void DisplayObjContainer::CollectTabbable(void* tabList) {
  if (DisplayObjectBinding* binding = GetBinding()) binding->CollectTabbable(tabList);
}

// Depth first with a stack of (container, its node, next index) records:
// each child's node joins its parent's node before the child's children
// are named, as nested calls would add them.
bool DisplayObjContainer::BuildNameTree(NameTreeNode* node, Heap* heap) const {
  struct Frame {
    const DisplayObjContainer* Container;
    NameTreeNode* Node;
    UPInt Next;
  };
  Array<Frame> stack;
  if (!stack.PushBack(Frame{this, node, 0})) return false;
  while (!stack.IsEmpty()) {
    Frame& f = stack.Back();
    const DisplayList& list = f.Container->mDisplayList;
    if (f.Next >= list.GetCount()) {
      stack.PopBack();
      continue;
    }
    DisplayObjectBase* child = list.GetObject(f.Next++);
    if (!child) continue;
    DisplayObject* named = static_cast<DisplayObject*>(child);
    ScriptString name;
    if (named->HasInstanceName()) name = named->GetName();
    NameTreeNode* childNode = new (heap) NameTreeNode(name.IsEmpty() ? String("Unnamed") : String(name.ToCStr()));
    if (!childNode) return false;
    if (!f.Node->AddChild(childNode)) {
      childNode->Release();
      return false;
    }
    if (child->IsContainer() && !stack.PushBack(Frame{child->AsContainer(), childNode, 0})) return false;
  }
  return true;
}

// DisplayObjContainer - Definition records and fonts

MovieDefRecord* DisplayObjContainer::FindFontManagerRecord() const {
  for (const DisplayObjectBase* o = this; o; o = o->GetParent()) {
    if (o->IsContainer()) {
      MovieDefRecord* record = static_cast<const DisplayObjContainer*>(o)->mpDefRecord;
      if (record) return record;
    }
  }
  return nullptr;
}

// Up the containers without a record in one loop; a parent that is not a
// container answers by its own rule.
FontResolver* DisplayObjContainer::GetFontManager() const {
  const DisplayObjContainer* c = this;
  while (!c->mpDefRecord) {
    const DisplayObjectBase* parent = c->mpParent;
    if (!parent) {
      MovieImpl* movie = c->GetOwnMovie();
      MovieDefRecord* first = movie ? movie->GetFirstDefRecord() : nullptr;
      return first ? first->pFontManager : nullptr;
    }
    if (!parent->IsContainer()) return parent->GetFontManager();
    c = static_cast<const DisplayObjContainer*>(parent);
  }
  return c->mpDefRecord->pFontManager;
}

void DisplayObjContainer::AttachDefinitionRecord(bool imported) {
  if (mpDefRecord) return;
  MovieImpl* movie = GetOwnMovie();
  MovieDef* def = GetResourceMovieDef();
  if (!movie || !def) return;
  MovieDefRecord* record = movie->FindDefRecord(def, imported);
  if (!record) {
    // The movie fills in the bytes and frames loaded.
    record = movie->CreateDefRecord(def, imported);
    if (!record) return;
  }
  // Without memory for a resolver the record's texts find no fonts.
  movie->AttachFontManager(record);
  ++record->UseCount;
  mpDefRecord = record;
}

}  // namespace Vyx
}  // namespace Ambrel
