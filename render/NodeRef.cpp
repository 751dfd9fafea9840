/*
 * Changes one render-tree entry at a time and keeps its flags, states and reference counts in
 * step. A setter asks Write for the writable node data, naming the change flags, and edits that
 * data only when it gets a pointer. Optional values such as blend mode, filters and user data are
 * kept as state objects, stored by SetStateValue and dropped by RemoveStateValue. Links to other
 * entries go through SetEntryLink and child lists through the container methods, which count the
 * entries they hold by hand.
 */
#include "render/NodeRef.h"

#include "render/Filters.h"

namespace Ambrel {
namespace Render {

// NodeRef - transform and flags

bool NodeRef::SetMatrix(const Matrix2D& m) {
  NodeData* d = Write(kChange_Matrix);
  if (!d) return false;
  d->M2D = m;
  return true;
}

bool NodeRef::SetMatrix3D(const AffineMatrix3D& m) {
  NodeData* d = Write(kChange_Matrix | kChange_NodeFlags);
  if (!d) return false;
  d->M3D = m;
  d->Flags |= kNodeFlag_3D;
  return true;
}

bool NodeRef::ClearMatrix3D() {
  NodeData* d = Write(kChange_Matrix | kChange_NodeFlags);
  if (!d) return false;
  d->M3D.SetIdentity();
  d->Flags &= ~UInt32(kNodeFlag_3D);
  return true;
}

// Takes over the caller's reference to value and releases it whether the state was stored or not,
// also when Write gives null. A null value means the allocation in the caller's argument failed,
// and the node is left alone. nodeFlag is 0 for states that have no flag of their own.
bool NodeRef::SetStateValue(UInt32 type, RefCounted* value, UInt32 nodeFlag) {
  if (!value) return false;
  NodeData* d = Write(kChange_States | (nodeFlag ? UInt32(kChange_NodeFlags) : 0u));
  bool ok = d && d->States.SetState(type, value);
  value->Release();
  if (ok) d->Flags |= nodeFlag;
  return ok;
}

bool NodeRef::RemoveStateValue(UInt32 type, UInt32 nodeFlag) {
  // Nothing to remove counts as success and records no change. With nodeFlag 0 the second test is
  // true by itself, so the state alone decides.
  if (!GetState(type) && !(GetFlags() & nodeFlag)) return true;
  NodeData* d = Write(kChange_States | (nodeFlag ? UInt32(kChange_NodeFlags) : 0u));
  if (!d || !d->States.RemoveState(type)) return false;
  d->Flags &= ~nodeFlag;
  return true;
}

bool NodeRef::SetProjectionMatrix3D(const ProjectionMatrix& m) {
  Heap* heap = mpEntry->GetContext()->GetHeap();
  return SetStateValue(kState_ProjectionMatrix, new (heap) ProjectionMatrixState(m), kNodeFlag_ProjectionMatrix);
}

bool NodeRef::ClearProjectionMatrix3D() { return RemoveStateValue(kState_ProjectionMatrix, kNodeFlag_ProjectionMatrix); }

bool NodeRef::SetViewMatrix3D(const AffineMatrix3D& m) {
  Heap* heap = mpEntry->GetContext()->GetHeap();
  return SetStateValue(kState_ViewMatrix, new (heap) ViewMatrixState(m), kNodeFlag_ViewMatrix);
}

bool NodeRef::ClearViewMatrix3D() { return RemoveStateValue(kState_ViewMatrix, kNodeFlag_ViewMatrix); }

bool NodeRef::SetCxform(const Cxform& cx) {
  NodeData* d = Write(kChange_Cxform);
  if (!d) return false;
  d->Cx = cx;
  return true;
}

bool NodeRef::SetVisible(bool visible) {
  NodeData* d = Write(kChange_Visible);
  if (!d) return false;
  d->Flags = visible ? (d->Flags | kNodeFlag_Visible) : (d->Flags & ~UInt32(kNodeFlag_Visible));
  return true;
}

bool NodeRef::SetBounds(const RectF& bounds) {
  NodeData* d = Write(kChange_Bounds);
  if (!d) return false;
  d->Bounds = bounds;
  return true;
}

bool NodeRef::SetEdgeAAMode(UInt32 mode) {
  NodeData* d = Write(kChange_NodeFlags);
  if (!d) return false;
  // The old mode bits are cleared first, since OR alone would mix two modes: 4 set over 8 would
  // read back as 12.
  d->Flags = (d->Flags & ~UInt32(kNodeFlag_EdgeAAMask)) | (mode & kNodeFlag_EdgeAAMask);
  return true;
}

// NodeRef - states

bool NodeRef::SetBlendMode(UInt32 mode) {
  if (mode == 0) return RemoveStateValue(kState_BlendMode, 0);
  Heap* heap = mpEntry->GetContext()->GetHeap();
  return SetStateValue(kState_BlendMode, new (heap) BlendModeState(mode), 0);
}

bool NodeRef::SetScale9Grid(const RectF& rect) {
  if (rect.IsEmpty()) return RemoveStateValue(kState_Scale9, 0);
  Heap* heap = mpEntry->GetContext()->GetHeap();
  return SetStateValue(kState_Scale9, new (heap) Scale9State(rect), 0);
}

bool NodeRef::SetFilters(FilterSet* filters) {
  if (!filters) return RemoveStateValue(kState_Filters, 0);
  // SetStateValue releases one reference, so one is added here first; without it the caller's own
  // reference would be used up.
  filters->AddRef();
  return SetStateValue(kState_Filters, filters, 0);
}

FilterSet* NodeRef::GetFilters() const { return static_cast<FilterSet*>(GetState(kState_Filters)); }

namespace {
ContextEntry* LinkedEntry(const NodeData* d, UInt32 type) {
  RefCounted* v = d->States.GetState(type);
  return v ? static_cast<EntryLinkState*>(v)->pEntry : nullptr;
}
}  // namespace

ContextEntry* NodeRef::GetMaskNode() const { return LinkedEntry(GetData(), kState_MaskNode); }
ContextEntry* NodeRef::GetTopmostOrigin() const { return LinkedEntry(GetData(), kState_TopmostOrigin); }

// Every step that can fail runs before the first change, so a refused or
// failed call leaves both entries and their counts as they were.
bool NodeRef::SetEntryLink(UInt32 type, ContextEntry* linked) {
  bool isMask = type == kState_MaskNode;
  ContextEntry* old = LinkedEntry(GetData(), type);
  if (old == linked) return true;
  if (linked) {
    if (linked == mpEntry || linked->IsDestroyed() || linked->GetContext() != mpEntry->GetContext()) return false;
    // kNodeFlag_IsMask is a single bit with no owner count, so a mask shared by two nodes would
    // lose it when the first one let go.
    if (isMask && (linked->GetNative()->Flags & kNodeFlag_IsMask)) return false;
  }
  Heap* heap = mpEntry->GetContext()->GetHeap();
  EntryLinkState* value = linked ? new (heap) EntryLinkState(linked) : nullptr;
  if (linked && !value) return false;
  UInt32 nodeFlag = isMask ? UInt32(kNodeFlag_HasMask) : 0u;
  NodeData* d = Write(kChange_States | (isMask ? UInt32(kChange_NodeFlags) : 0u));
  // For a mask link up to three entries change: this one gains or loses kNodeFlag_HasMask, the new
  // mask gains kNodeFlag_IsMask and the old mask loses it. Swapping mask A for mask B needs
  // writable data for all three, and one null stops the call before a node flag or count moves.
  NodeData* linkedData = d && linked && isMask ? linked->GetWritableData(kChange_NodeFlags) : nullptr;
  NodeData* oldData = d && old && isMask ? old->GetWritableData(kChange_NodeFlags) : nullptr;
  bool ok = d && (!isMask || !linked || linkedData) && (!isMask || !old || oldData);
  if (ok) ok = value ? d->States.SetState(type, value) : d->States.RemoveState(type);
  if (value) value->Release();
  if (!ok) return false;
  if (linked) {
    linked->AddRef();
    d->Flags |= nodeFlag;
    if (linkedData) linkedData->Flags |= kNodeFlag_IsMask;
  } else {
    d->Flags &= ~nodeFlag;
  }
  if (old) {
    if (oldData) oldData->Flags &= ~UInt32(kNodeFlag_IsMask);
    // Comes last because it may drop the final reference to the old entry, whose flags are written
    // just above.
    old->Release();
  }
  return true;
}

bool NodeRef::SetMaskNode(ContextEntry* mask) { return SetEntryLink(kState_MaskNode, mask); }
bool NodeRef::SetTopmostOrigin(ContextEntry* origin) { return SetEntryLink(kState_TopmostOrigin, origin); }

// NodeRef - user data

namespace {
const UserDataState* GetUserData(const NodeData* d) {
  return static_cast<const UserDataState*>(d->States.GetState(kState_UserData));
}
}  // namespace

// Builds a new UserDataState, copies the stored fields into it, lets change edit the copy and
// stores that in place of the old one. The stored object is not edited, because data captured
// earlier may still refer to it. A field added to UserDataState has to be copied here too, or the
// next setter call would reset it.
bool NodeRef::ChangeUserData(bool (*change)(UserDataState*, const void*), const void* arg) {
  Heap* heap = mpEntry->GetContext()->GetHeap();
  UserDataState* value = new (heap) UserDataState;
  if (!value) return false;
  if (const UserDataState* old = GetUserData(GetData())) {
    value->BatchingDisabled = old->BatchingDisabled;
    value->RendererFloat = old->RendererFloat;
    value->RendererString = old->RendererString;
  }
  // False from change means the value was already as asked: the copy is dropped and the call
  // succeeds without recording a change.
  if (!change(value, arg)) {
    value->Release();
    return true;
  }
  return SetStateValue(kState_UserData, value, 0);
}

bool NodeRef::IsBatchingDisabled() const {
  const UserDataState* u = GetUserData(GetData());
  return u && u->BatchingDisabled;
}

bool NodeRef::DisableBatching(bool disable) {
  return ChangeUserData(
      [](UserDataState* u, const void* arg) {
        const bool value = *static_cast<const bool*>(arg);
        bool changed = u->BatchingDisabled != value;
        u->BatchingDisabled = value;
        return changed;
      },
      &disable);
}

float NodeRef::GetRendererFloat() const {
  const UserDataState* u = GetUserData(GetData());
  return u ? u->RendererFloat : 0.0f;
}

bool NodeRef::SetRendererFloat(float value) {
  return ChangeUserData(
      [](UserDataState* u, const void* arg) {
        u->RendererFloat = *static_cast<const float*>(arg);
        return true;
      },
      &value);
}

String NodeRef::GetRendererString() const {
  const UserDataState* u = GetUserData(GetData());
  return u ? u->RendererString : String();
}

bool NodeRef::SetRendererString(const String& value) {
  return ChangeUserData(
      [](UserDataState* u, const void* arg) {
        u->RendererString = *static_cast<const String*>(arg);
        return true;
      },
      &value);
}

// ContainerNodeRef

UPInt ContainerNodeRef::GetChildCount() const {
  return IsContainer() ? static_cast<const NodeData*>(GetData())->Children.GetSize() : 0;
}

ContextEntry* ContainerNodeRef::GetChild(UPInt index) const {
  if (index >= GetChildCount()) return nullptr;
  return static_cast<const NodeData*>(GetData())->Children[index];
}

bool ContainerNodeRef::Insert(UPInt index, ContextEntry* child) {
  if (!IsContainer() || !child || child->GetParent() || child->IsDestroyed() ||
      child->GetContext() != mpEntry->GetContext() || index > GetChildCount())
    return false;
  // Walks from this entry up through its parents; accepting an ancestor as a child would close a
  // loop in the tree.
  for (ContextEntry* p = mpEntry; p; p = p->GetParent())
    if (p == child) return false;
  NodeData* d = static_cast<NodeData*>(Write(kChange_ChildrenInserted));
  // The child is touched only after the list has accepted it, so a failed insert leaves its parent
  // link and count alone.
  if (!d || !d->Children.Insert(index, child)) return false;
  child->SetParent(mpEntry);
  child->AddRef();
  return true;
}

bool ContainerNodeRef::Remove(UPInt index, UPInt count) {
  UPInt size = GetChildCount();
  if (!IsContainer() || index > size || (index == size && count != 0)) return false;
  // The subtraction cannot wrap after the check above. With 5 children, index 3 and count 10,
  // count becomes 2.
  if (count > size - index) count = size - index;
  if (count == 0) return true;
  Array<ContextEntry*> removed;
  const ChildArray& children = static_cast<const NodeData*>(GetData())->Children;
  // The pointers are saved before the list is changed, since it no longer has them when the parent
  // links and references are dropped.
  if (!removed.Append(children.GetData() + index, count)) return false;
  NodeData* d = static_cast<NodeData*>(Write(kChange_ChildrenRemoved));
  if (!d || !d->Children.Remove(index, count)) return false;
  for (ContextEntry* child : removed) {
    if (child->GetParent() == mpEntry) child->SetParent(nullptr);
    child->Release();
  }
  return true;
}

bool ContainerNodeRef::RemoveSorted(const UPInt* indices, UPInt count) {
  const UPInt size = GetChildCount();
  if (!IsContainer()) return false;
  if (count == 0) return true;
  // Each index must be larger than the one before it: {1, 3} passes, while {1, 3, 3} and {3, 1}
  // are refused before anything changes. Positions refer to the list as it is now, so they need no
  // shift for earlier removals.
  for (UPInt k = 0; k < count; ++k)
    if (indices[k] >= size || (k > 0 && indices[k] <= indices[k - 1])) return false;
  Array<ContextEntry*> removed;
  if (!removed.Resize(count)) return false;
  const ChildArray& children = static_cast<const NodeData*>(GetData())->Children;
  for (UPInt k = 0; k < count; ++k) removed[k] = children[indices[k]];
  NodeData* d = static_cast<NodeData*>(Write(kChange_ChildrenRemoved));
  if (!d || !d->Children.RemoveSorted(indices, count)) return false;
  for (ContextEntry* child : removed) {
    if (child->GetParent() == mpEntry) child->SetParent(nullptr);
    child->Release();
  }
  return true;
}

// RootNodeRef

const RootViewport* RootNodeRef::GetViewport() const {
  if (GetData()->GetType() != kNodeType_Root) return nullptr;
  return &static_cast<const NodeData*>(GetData())->Viewport;
}

bool RootNodeRef::SetViewport(const RootViewport& viewport) {
  const RootViewport* current = GetViewport();
  if (!current) return false;
  // Compared through the read-only data first, because Write alone would already record a change.
  if (*current == viewport) return true;
  NodeData* d = static_cast<NodeData*>(Write(kChange_Viewport));
  if (!d) return false;
  d->Viewport = viewport;
  return true;
}

bool RootNodeRef::SetBackgroundColor(Color color) {
  if (GetData()->GetType() != kNodeType_Root) return false;
  if (static_cast<const NodeData*>(GetData())->BackgroundColor == color) return true;
  // The colour shares kChange_Viewport with the viewport, so the flag alone does not tell which of
  // the two changed.
  NodeData* d = static_cast<NodeData*>(Write(kChange_Viewport));
  if (!d) return false;
  d->BackgroundColor = color;
  return true;
}

// ShapeNodeRef

bool ShapeNodeRef::SetMeshProvider(MeshProviderBase* provider) {
  // The type is tested before Write, so a refused call records no change, and before the cast,
  // which is valid for shape data only.
  if (GetData()->GetType() != kNodeType_Shape) return false;
  NodeData* d = static_cast<NodeData*>(Write(kChange_MeshProvider));
  if (!d) return false;
  d->pMeshProvider = provider;
  return true;
}

bool ShapeNodeRef::SetMorphRatio(float ratio) {
  if (GetData()->GetType() != kNodeType_Shape) return false;
  NodeData* d = static_cast<NodeData*>(Write(kChange_ShapeData));
  if (!d) return false;
  d->MorphRatio = ratio;
  return true;
}

// TextNodeRef

bool TextNodeRef::SetLayout(RefCounted* layout) {
  if (GetData()->GetType() != kNodeType_Text) return false;
  NodeData* d = static_cast<NodeData*>(Write(kChange_Layout));
  if (!d) return false;
  d->pLayout = layout;
  // A layout set here counts as up to date, while SetTextView and NotifyLayoutChanged mark it
  // dirty. Setting the view and then the layout therefore ends clean; the other order ends dirty.
  d->LayoutDirty = false;
  return true;
}

bool TextNodeRef::SetTextView(RefCounted* view) {
  if (GetData()->GetType() != kNodeType_Text) return false;
  NodeData* d = static_cast<NodeData*>(Write(kChange_Layout));
  if (!d) return false;
  d->pTextView = view;
  d->LayoutDirty = true;
  return true;
}

bool TextNodeRef::NotifyLayoutChanged() {
  if (GetData()->GetType() != kNodeType_Text) return false;
  NodeData* d = static_cast<NodeData*>(Write(kChange_Layout));
  if (!d) return false;
  d->LayoutDirty = true;
  return true;
}

}  // namespace Render
}  // namespace Ambrel
