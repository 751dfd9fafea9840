// Setters through which display objects change render-tree entries. A
// NodeRef is a plain view of one entry; every setter writes the entry's
// writable data (copy-on-write per capture) and records its change flags.
// Setters answer false when out of memory or when the entry is of another
// kind (a ContainerNodeRef over a shape entry, say); the entry is then
// unchanged. Advance thread only.
#ifndef AMBREL_RENDER_NODEREF_H
#define AMBREL_RENDER_NODEREF_H

#include "render/Context.h"

namespace Ambrel {
namespace Render {

class FilterSet;

class NodeRef {
 public:
  explicit NodeRef(ContextEntry* entry) : mpEntry(entry) {}
  ContextEntry* GetEntry() const { return mpEntry; }
  const NodeData* GetData() const { return mpEntry->GetNative(); }
  UInt32 GetFlags() const { return GetData()->Flags; }

  bool SetMatrix(const Matrix2D& m);
  // Sets kNodeFlag_3D; M3D becomes the node matrix.
  bool SetMatrix3D(const AffineMatrix3D& m);
  // M3D back to identity and kNodeFlag_3D cleared.
  bool ClearMatrix3D();
  bool SetProjectionMatrix3D(const ProjectionMatrix& m);
  bool ClearProjectionMatrix3D();
  bool SetViewMatrix3D(const AffineMatrix3D& m);
  bool ClearViewMatrix3D();
  bool SetCxform(const Cxform& cx);
  bool SetVisible(bool visible);
  bool SetBounds(const RectF& bounds);
  // mode: an EdgeAAMode (bits 2-3); other bits are ignored.
  bool SetEdgeAAMode(UInt32 mode);
  UInt32 GetEdgeAAMode() const { return GetFlags() & kNodeFlag_EdgeAAMask; }
  // Mode 0 removes the state.
  bool SetBlendMode(UInt32 mode);
  // An empty rectangle removes the state.
  bool SetScale9Grid(const RectF& rect);
  // The filter state holds filters (adding a reference; the set must not
  // change afterwards); null removes the state.
  bool SetFilters(FilterSet* filters);
  // No reference handed over; null without a filter state.
  FilterSet* GetFilters() const;
  // The mask entry (or null) of this node. This entry keeps a reference to
  // the mask until the next SetMaskNode or its own destruction; the mask
  // gets kNodeFlag_IsMask, this node kNodeFlag_HasMask. A mask of another
  // Context, the node itself, or a mask already masking another node is
  // refused.
  bool SetMaskNode(ContextEntry* mask);
  ContextEntry* GetMaskNode() const;
  // The former parent of a node moved to the top-most layer, or null;
  // counted like the mask.
  bool SetTopmostOrigin(ContextEntry* origin);
  ContextEntry* GetTopmostOrigin() const;
  // The state value of a type (no reference handed over), or null.
  RefCounted* GetState(UInt32 type) const { return GetData()->States.GetState(type); }

  bool IsBatchingDisabled() const;
  // true keeps the node out of batches; false lets it batch again.
  bool DisableBatching(bool disable = true);
  float GetRendererFloat() const;
  bool SetRendererFloat(float value);
  String GetRendererString() const;
  bool SetRendererString(const String& value);

 protected:
  // The writable data when the entry's node is of a kind accepted by
  // check, else null.
  NodeData* Write(UInt32 changeFlags) { return mpEntry->GetWritableData(changeFlags); }
  bool SetStateValue(UInt32 type, RefCounted* value, UInt32 nodeFlag);
  bool RemoveStateValue(UInt32 type, UInt32 nodeFlag);
  bool SetEntryLink(UInt32 type, ContextEntry* linked);
  bool ChangeUserData(bool (*change)(UserDataState*, const void*), const void* arg);

  ContextEntry* mpEntry;
};

class ContainerNodeRef : public NodeRef {
 public:
  typedef ContainerNodeData NodeData;
  typedef Render::ChildArray ChildArray;

  explicit ContainerNodeRef(ContextEntry* entry) : NodeRef(entry) {}
  bool IsContainer() const { return GetData()->IsContainer(); }

  UPInt GetChildCount() const;
  // Null past the end.
  ContextEntry* GetChild(UPInt index) const;
  // index <= count. Sets the child's parent and takes a reference. Refused
  // for a child that has a parent, belongs to another Context, or is this
  // entry or one of its ancestors.
  bool Insert(UPInt index, ContextEntry* child);
  // Removes up to count children from index, dropping their parent links
  // and references; false when index is past the end.
  bool Remove(UPInt index, UPInt count);
  // Removes the children at count ascending, distinct indices in one
  // change (one pass over the children), dropping their parent links and
  // references; false, with nothing removed, when an index is out of
  // order or past the end, or when out of memory.
  bool RemoveSorted(const UPInt* indices, UPInt count);
};

class RootNodeRef : public ContainerNodeRef {
 public:
  typedef RootNodeData NodeData;

  explicit RootNodeRef(ContextEntry* entry) : ContainerNodeRef(entry) {}
  // No change is recorded when the viewport is equal.
  bool SetViewport(const RootViewport& viewport);
  bool SetBackgroundColor(Color color);
  const RootViewport* GetViewport() const;
};

class ShapeNodeRef : public NodeRef {
 public:
  typedef ShapeNodeData NodeData;

  explicit ShapeNodeRef(ContextEntry* entry) : NodeRef(entry) {}
  bool SetMeshProvider(MeshProviderBase* provider);
  bool SetMorphRatio(float ratio);
};

class TextNodeRef : public NodeRef {
 public:
  typedef TextNodeData NodeData;

  explicit TextNodeRef(ContextEntry* entry) : NodeRef(entry) {}
  // The layout replaces the previous one, which is released.
  bool SetLayout(RefCounted* layout);
  bool SetTextView(RefCounted* view);
  bool NotifyLayoutChanged();
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_NODEREF_H
