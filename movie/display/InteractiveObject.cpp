#include "movie/display/InteractiveObject.h"

#include "movie/display/MovieImpl.h"
#include "movie/display/Sprite.h"
#include "movie/load/MovieDef.h"
#include "render/NodeData.h"

namespace Ambrel {
namespace Vyx {

namespace {

bool MaskAdmits(UInt16 mask, UInt32 group) { return group < 16 && ((mask >> group) & 1) != 0; }

}  // namespace

// InteractiveObject - Construction

InteractiveObject::InteractiveObject(MovieDef* resourceDef, ScriptRootBase* root, DisplayObjectBase* parent,
                                     UInt32 characterId)
    : DisplayObject(root, parent, characterId), mpResourceDef(resourceDef) {
  if (mpResourceDef) mpResourceDef->AddRef();
  mFlags |= kDOFlag_Interactive;
}

InteractiveObject::~InteractiveObject() {
  RemoveFromAdvanceLists();
  if (mpResourceDef) mpResourceDef->Release();
}

MovieImpl* InteractiveObject::GetOwnMovie() const { return mpScriptRoot ? mpScriptRoot->GetMovie() : nullptr; }

// InteractiveObject - Display object operations

bool InteractiveObject::CreateRenderNode(Render::ContextEntry** entryOut, Render::Context* context) {
  *entryOut = nullptr;
  if (!context) return false;
  Heap* heap = context->GetHeap() ? context->GetHeap() : Memory::GetGlobalHeap();
  Render::ContainerNodeData* data = new (heap) Render::ContainerNodeData;
  if (!data) return false;
  *entryOut = context->CreateEntry(data);
  if (!*entryOut) {
    data->Release();
    return false;
  }
  return true;
}

void InteractiveObject::SetBlendMode(UInt32 mode) { DisplayObject::SetBlendMode(mode); }

void InteractiveObject::OnUnload() {
  mFlags |= kDOFlag_Unloading;
  RemoveFromAdvanceLists();
  if (MovieImpl* movie = GetOwnMovie()) {
    movie->ClearDragStatesOf(this);
    movie->ResetFocusOf(this);
  }
  DisplayObject::OnUnload();
}

void InteractiveObject::SetStateChangeFlags(UInt32 mask) {
  mIFlags = (mIFlags & ~kIOFlag_StateChangeMask) | ((mask & 0xF) << kIOFlag_StateChangeShift);
}

UInt32 InteractiveObject::GetStateChangeFlags() const {
  return (mIFlags & kIOFlag_StateChangeMask) >> kIOFlag_StateChangeShift;
}

void InteractiveObject::InvokeUserCallback() {
  if (mpUserCallback) mpUserCallback(mCallbackData);
}

// InteractiveObject - Focus

bool InteractiveObject::CheckFocusGroup(MovieImpl* movie, UInt32 controller) {
  UInt16 mask = mFocusGroupMask;
  if (!mask) {
    InteractiveObject* parent = mpParent ? mpParent->AsInteractive() : nullptr;
    if (parent) mask = parent->GetFocusGroupMask();
  }
  return MaskAdmits(mask, movie->GetControllerFocusGroup(controller));
}

bool InteractiveObject::IsFocusAllowed(MovieImpl* movie, UInt32 controller) {
  return MaskAdmits(GetFocusGroupMask(), movie->GetControllerFocusGroup(controller));
}

// The nearest own mask up the interactive parents (0 when none has one),
// then kept by every object on the way, as nested calls would leave it.
UInt16 InteractiveObject::GetFocusGroupMask() {
  InteractiveObject* o = this;
  while (!o->mFocusGroupMask) {
    InteractiveObject* parent = o->mpParent ? o->mpParent->AsInteractive() : nullptr;
    if (!parent) break;
    o = parent;
  }
  const UInt16 mask = o->mFocusGroupMask;
  if (!mask) return 0;
  for (InteractiveObject* p = this; p != o; p = p->mpParent->AsInteractive()) p->mFocusGroupMask = mask;
  return mask;
}

bool InteractiveObject::IsTabEnabled() {
  DisplayObjectBinding* binding = GetBinding();
  return binding && binding->IsTabEnabled();
}

bool InteractiveObject::IsFocusRectEnabled() {
  const UInt32 bits = mIFlags & kIOFlag_FocusRectMask;
  if (bits) return bits == kIOFlag_FocusRectMask;
  Sprite* root = GetRootSprite(true);
  if (root && static_cast<InteractiveObject*>(root) != this) return root->IsFocusRectEnabled();
  return true;
}

bool InteractiveObject::IsFocusEnabled(UInt32 mode) {
  DisplayObjectBinding* binding = GetBinding();
  return binding ? binding->IsFocusEnabled(mode) : true;
}

void InteractiveObject::OnFocus(UInt32 mode, InteractiveObject* other, UInt32 controller, UInt32 reason) {
  if (DisplayObjectBinding* binding = GetBinding()) binding->OnFocusChange(mode, other, controller, reason);
}

void InteractiveObject::GetFocusRect(Render::RectF* out) { GetBounds(out, Render::Matrix2D::Identity); }

void InteractiveObject::CopyPhysicalProperties(InteractiveObject* other) {
  if (!other) return;
  if (other->mpGeomData) SetGeomData(*other->mpGeomData);
  if (DisplayObjectBinding* binding = GetBinding()) binding->CopyPhysicalProperties(other);
}

UInt32 InteractiveObject::GetCursorType() {
  DisplayObjectBinding* binding = GetBinding();
  return binding ? binding->GetCursorType() : 0;
}

ScriptStringManager* InteractiveObject::GetStringManager() const {
  return mpScriptRoot ? mpScriptRoot->GetStringManager() : nullptr;
}

// InteractiveObject - Advance lists
//
// The playlist links every interactive object that hears about frames; the
// active list links, in playlist order, those that need work each step.
// Active membership counts only in the movie's current phase: after a
// rebuild request the movie flips the phase and relinks the list, so links
// of the other phase are stale and never followed.

bool InteractiveObject::IsRefusedByAdvanceLists() const {
  return HasFlags(kDOFlag_Unloading | kDOFlag_UnloadSent) || mDepth < kDepth_Script;
}

bool InteractiveObject::IsInAdvanceList() const {
  if (mpPlayNext || mpPlayPrev) return true;
  MovieImpl* movie = GetOwnMovie();
  return movie && movie->mpPlaylist == this;
}

void InteractiveObject::AddToAdvanceList() {
  MovieImpl* movie = GetOwnMovie();
  // Linking an object twice would make the playlist circular.
  if (!movie || IsRefusedByAdvanceLists() || IsInAdvanceList()) return;
  mpPlayPrev = nullptr;
  mpPlayNext = movie->mpPlaylist;
  if (mpPlayNext) mpPlayNext->mpPlayPrev = this;
  movie->mpPlaylist = this;
}

void InteractiveObject::InsertToAdvanceListAfter(InteractiveObject* object) {
  if (!object || object == this) {
    AddToAdvanceList();
    return;
  }
  if (IsRefusedByAdvanceLists() || IsInAdvanceList() || !object->IsInAdvanceList()) return;
  mpPlayPrev = object;
  mpPlayNext = object->mpPlayNext;
  if (mpPlayNext) mpPlayNext->mpPlayPrev = this;
  object->mpPlayNext = this;
}

bool InteractiveObject::IsInActiveListCurrentPhase() const {
  if (!(mIFlags & kIOFlag_InActiveList)) return false;
  MovieImpl* movie = GetOwnMovie();
  if (!movie) return false;
  const bool moviePhase = (movie->GetFlags2() & MovieImpl::kFlag2_Phase) != 0;
  return ((mIFlags & kIOFlag_ActivePhase) != 0) == moviePhase;
}

void InteractiveObject::AddToActiveAdvanceList() {
  MovieImpl* movie = GetOwnMovie();
  if (!movie) return;
  const bool rebuild = (movie->GetFlags() & MovieImpl::kFlag_RebuildAdvanceLists) != 0;
  if ((mIFlags & kIOFlag_InActiveList) || rebuild) {
    mIFlags &= ~kIOFlag_LeaveActiveList;
    return;
  }
  if (IsRefusedByAdvanceLists() || !IsInAdvanceList()) return;

  // After the nearest earlier playlist object that is active, so that the
  // active list keeps playlist order.
  InteractiveObject* before = mpPlayPrev;
  while (before && !before->IsInActiveListCurrentPhase()) before = before->mpPlayPrev;
  if (before) {
    mpActivePrev = before;
    mpActiveNext = before->mpActiveNext;
    before->mpActiveNext = this;
  } else {
    mpActivePrev = nullptr;
    mpActiveNext = movie->mpActiveList;
    movie->mpActiveList = this;
  }
  if (mpActiveNext) mpActiveNext->mpActivePrev = this;

  mIFlags |= kIOFlag_InActiveList;
  if (movie->GetFlags2() & MovieImpl::kFlag2_Phase) mIFlags |= kIOFlag_ActivePhase;
  else mIFlags &= ~kIOFlag_ActivePhase;
  mIFlags &= ~kIOFlag_LeaveActiveList;
}

// Unlinked even while a rebuild is pending: the movie may still walk the
// current list (ClearPlaylist) and must not meet an object that is gone.
// No insertion links objects meanwhile, so the current links stay sound.
void InteractiveObject::RemoveFromActiveList() {
  if (!(mIFlags & kIOFlag_InActiveList)) return;
  MovieImpl* movie = GetOwnMovie();
  if (movie && IsInActiveListCurrentPhase()) {
    if (mpActivePrev) mpActivePrev->mpActiveNext = mpActiveNext;
    else if (movie->mpActiveList == this) movie->mpActiveList = mpActiveNext;
    if (mpActiveNext) mpActiveNext->mpActivePrev = mpActivePrev;
  }
  mpActiveNext = nullptr;
  mpActivePrev = nullptr;
  mIFlags &= ~(kIOFlag_InActiveList | kIOFlag_LeaveActiveList);
}

void InteractiveObject::RemoveFromAdvanceLists() {
  RemoveFromActiveList();
  if (mpPlayPrev) {
    mpPlayPrev->mpPlayNext = mpPlayNext;
  } else {
    MovieImpl* movie = GetOwnMovie();
    if (movie && movie->mpPlaylist == this) movie->mpPlaylist = mpPlayNext;
  }
  if (mpPlayNext) mpPlayNext->mpPlayPrev = mpPlayPrev;
  mpPlayNext = nullptr;
  mpPlayPrev = nullptr;
}

// A stack of (object, next child index) records. Out of memory a child's
// children are left out; its own status is still updated.
void InteractiveObject::PropagateNoAdvance(UInt32 flag) {
  struct Frame {
    InteractiveObject* Object;
    UPInt Next;
  };
  Array<Frame> stack;
  if (!stack.PushBack(Frame{this, 0})) return;
  while (!stack.IsEmpty()) {
    Frame& f = stack.Back();
    InteractiveObject* child = nullptr;
    if (!f.Object->GetNoAdvanceChild(f.Next++, &child)) {
      InteractiveObject* done = f.Object;
      stack.PopBack();
      if (!stack.IsEmpty()) done->UpdateAdvanceStatus();
      continue;
    }
    if (!child) continue;
    if (f.Object->HasIFlags(flag)) child->SetIFlags(flag);
    else child->ClearIFlags(flag);
    if (!stack.PushBack(Frame{child, 0})) child->UpdateAdvanceStatus();
  }
}

void InteractiveObject::UpdateAdvanceStatus() {
  const bool inList = (mIFlags & kIOFlag_InActiveList) && !(mIFlags & kIOFlag_LeaveActiveList);
  const SInt32 status = CheckAdvanceStatus(inList);
  if (status < 0) mIFlags |= kIOFlag_LeaveActiveList;
  else if (status > 0) AddToActiveAdvanceList();
}

// InteractiveObject - Dragging

void InteractiveObject::DoMouseDrag(UInt32 pointer) {
  MovieImpl* movie = GetOwnMovie();
  if (!movie || pointer >= MovieImpl::kMaxCursors) return;
  const MovieImpl::DragState& drag = movie->GetDragState(pointer);
  if (drag.pObject != this) return;

  // Singular parent matrices undo only their translation.
  Render::Matrix2D toParent;
  if (mpParent) toParent.SetInverse(mpParent->GetWorldMatrix());
  const Render::PointF p = toParent.Transform(movie->GetMousePosition(pointer));
  float x = p.x + drag.Offset.x;
  float y = p.y + drag.Offset.y;
  if (drag.Constrain) {
    x = x < drag.Bounds.x2 ? x : drag.Bounds.x2;
    x = x > drag.Bounds.x1 ? x : drag.Bounds.x1;
    y = y < drag.Bounds.y2 ? y : drag.Bounds.y2;
    y = y > drag.Bounds.y1 ? y : drag.Bounds.y1;
  }
  SetTimelineControlled(false);
  SetX(double(x) * 0.05);
  SetY(double(y) * 0.05);
}

}  // namespace Vyx
}  // namespace Ambrel
