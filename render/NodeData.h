// Node data of the render tree: the copy-on-write records that entries of a
// Context hold (the advance side writes one copy, the render side displays
// a captured one), with their state bag and child array.
//
// Node data are counted atomically: captured and displayed copies are
// released on the render thread. A record with a count above 1 is shared
// and must not be written; ContextEntry::GetWritableData clones it first.
// The state bag's array and a child array of three or more children are
// shared blocks with their own atomic counts; sharing never allocates.
// Clones made in a PageArena are destroyed in place, never released.
#ifndef AMBREL_RENDER_NODEDATA_H
#define AMBREL_RENDER_NODEDATA_H

#include "kernel/RefCount.h"
#include "kernel/String.h"
#include "render/Color.h"
#include "render/Cxform.h"
#include "render/Matrix3D.h"
#include "render/MeshKey.h"
#include "render/Geometry.h"

#include <atomic>

namespace Ambrel {
namespace Render {

class Context;
class ContextEntry;
struct PageArena;

// Node kinds answered by NodeData::GetType. The root is a container with a
// viewport; IsContainer is true for both.
enum NodeType : UInt32 {
  kNodeType_Root = 1,
  kNodeType_Container = 2,
  kNodeType_Shape = 3,
  kNodeType_Text = 4,
};

// Node flags (NodeData::Flags). These describe the node; the change flags
// of an entry (kChange_*, Context.h) describe what changed in a capture.
enum NodeFlags : UInt32 {
  kNodeFlag_Visible = 0x1,
  kNodeFlag_EdgeAAMask = 0xC,  // bits 2-3: an EdgeAAMode
  kNodeFlag_HasMask = 0x10,    // a mask node is set (state kState_MaskNode)
  kNodeFlag_IsMask = 0x20,     // this node masks another
  kNodeFlag_3D = 0x200,        // M3D is the node matrix, M2D is unused
  kNodeFlag_ViewMatrix = 0x800,
  kNodeFlag_ProjectionMatrix = 0x1000,
};

enum EdgeAAMode : UInt32 {
  kEdgeAA_Inherit = 0,
  kEdgeAA_On = 4,
  kEdgeAA_Off = 8,
  kEdgeAA_Disable = 12,
};

enum StateType : UInt32 {
  kState_None = 0,
  kState_BlendMode = 1,
  kState_Scale9 = 2,
  kState_Filters = 3,  // reserved for filter sets
  kState_UserData = 4,
  kState_ViewMatrix = 5,
  kState_ProjectionMatrix = 6,
  kState_MaskNode = 7,
  kState_TopmostOrigin = 8,
};

// State values: small immutable counted records, shared between copies of
// node data. A setter replaces the value instead of changing it.
struct BlendModeState : public RefCounted {
  explicit BlendModeState(UInt32 mode) : Mode(mode) {}
  UInt32 Mode;
};
struct Scale9State : public RefCounted {
  explicit Scale9State(const RectF& r) : Rect(r) {}
  RectF Rect;
};
struct UserDataState : public RefCounted {
  bool BatchingDisabled = false;
  float RendererFloat = 0.0f;
  String RendererString;
};
struct ViewMatrixState : public RefCounted {
  explicit ViewMatrixState(const AffineMatrix3D& m) : Matrix(m) {}
  AffineMatrix3D Matrix;
};
struct ProjectionMatrixState : public RefCounted {
  explicit ProjectionMatrixState(const ProjectionMatrix& m) : Matrix(m) {}
  ProjectionMatrix Matrix;
};
// Mask node and top-most origin: the entry is a plain pointer. The
// reference that keeps it alive belongs to the node's entry on the advance
// side (taken by the setter, dropped by the next setter or when the node's
// entry is destroyed), never to copies of the node data.
struct EntryLinkState : public RefCounted {
  explicit EntryLinkState(ContextEntry* entry) : pEntry(entry) {}
  ContextEntry* pEntry;
};

struct NodeState {
  UInt32 Type;
  RefCounted* pValue;
};

// Up to one state inline, more in a shared immutable array; each value is
// held with one reference by the inline slot or by the array.
class NodeStateBag {
 public:
  NodeStateBag() {}
  NodeStateBag(const NodeStateBag& o);
  NodeStateBag& operator=(const NodeStateBag& o);
  ~NodeStateBag() { Clear(); }

  UPInt GetCount() const { return mCount; }
  bool IsEmpty() const { return mCount == 0; }
  // i < GetCount(); states keep the order in which their types were added.
  const NodeState& GetStateAt(UPInt i) const { return mCount == 1 ? mInline : mpArray->States[i]; }
  // The value of a type (no reference handed over), or null.
  RefCounted* GetState(UInt32 type) const;
  // Adds or replaces the value of a type, taking a reference on value.
  // false when out of memory (the bag is then unchanged).
  bool SetState(UInt32 type, RefCounted* value);
  // false when out of memory; true also when the type was absent.
  bool RemoveState(UInt32 type);
  void Clear();
  // Test support: the count of the shared array, 0 when none.
  SInt32 GetArrayRefCount() const { return mpArray ? mpArray->RefCount.load() : 0; }

 private:
  struct SharedArray {
    std::atomic<SInt32> RefCount;
    UInt32 Count;
    NodeState States[1];
  };
  static SharedArray* AllocArray(const void* near, UInt32 count);
  static void ReleaseArray(SharedArray* a);
  void Adopt(const NodeState* states, UInt32 count, SharedArray* array);

  UInt32 mCount = 0;
  NodeState mInline = {kState_None, nullptr};  // used when mCount == 1
  SharedArray* mpArray = nullptr;              // used when mCount > 1
};

// Children of a container: inline for up to two, else a shared array with
// an atomic count. Copies share the array; a change on a shared array
// copies it first. Entries are not counted here: ContainerNodeRef::Insert
// takes the entry reference.
class ChildArray {
 public:
  static constexpr UInt32 kInlineCount = 2;

  ChildArray() {}
  ChildArray(const ChildArray& o);
  ChildArray& operator=(const ChildArray& o);
  ~ChildArray() { Clear(); }

  UPInt GetSize() const { return mSize; }
  ContextEntry* operator[](UPInt i) const { return GetData()[i]; }
  ContextEntry* const* GetData() const { return mpArray ? mpArray->Entries : mInline; }
  // index <= size; false when out of memory or index is past the end.
  bool Insert(UPInt index, ContextEntry* entry);
  // Removes up to count entries from index (clamped to the size); false
  // when out of memory (an unshared copy could not be made).
  bool Remove(UPInt index, UPInt count);
  // Removes the entries at count ascending, distinct indices, each below
  // the size, in one pass; false when out of memory (nothing removed).
  bool RemoveSorted(const UPInt* indices, UPInt count);
  void Clear();
  bool IsShared() const { return mpArray != nullptr; }
  // The shared array's count, 0 when the children are inline.
  SInt32 GetArrayRefCount() const { return mpArray ? mpArray->RefCount.load() : 0; }

 private:
  struct SharedArray {
    std::atomic<SInt32> RefCount;
    UInt32 Capacity;
    ContextEntry* Entries[1];
  };
  static SharedArray* AllocArray(const void* near, UInt32 capacity);
  static void ReleaseArray(SharedArray* a);

  UInt32 mSize = 0;
  ContextEntry* mInline[kInlineCount] = {nullptr, nullptr};
  SharedArray* mpArray = nullptr;  // holds the children when set
};

// Base of all node data. Fields in order: count, flags, then the node
// transform (M2D, or M3D when kNodeFlag_3D is set; both are kept so that
// clearing the 3D matrix needs no conversion), colour transform, states
// and bounds, shared by every kind.
class NodeData : public NewOverrideBase {
 public:
  std::atomic<SInt32> RefCount{1};
  UInt32 Flags = kNodeFlag_Visible;
  Matrix2D M2D;
  AffineMatrix3D M3D;
  Cxform Cx;
  NodeStateBag States;
  RectF Bounds;

  virtual ~NodeData() {}
  virtual UInt32 GetType() const = 0;
  // A copy with count 1 in the heap for copy-on-write, or null.
  virtual NodeData* Clone(Heap* heap) const = 0;
  // A copy in the arena (count 1), or null; destroy it with DestroyInPlace.
  virtual NodeData* Clone(PageArena* arena) const = 0;
  // Assigns every field but the count. A target of another kind gets the
  // base fields only.
  virtual void CopyTo(NodeData* target) const = 0;

  void DestroyInPlace() { this->~NodeData(); }
  void AddRef() { RefCount.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  bool IsShared() const { return RefCount.load(std::memory_order_acquire) > 1; }
  bool IsContainer() const { return GetType() == kNodeType_Container || GetType() == kNodeType_Root; }
  bool IsVisible() const { return (Flags & kNodeFlag_Visible) != 0; }

 protected:
  NodeData() {}
  // Copies every field but the count, which starts at 1.
  NodeData(const NodeData& o);
  void CopyBaseTo(NodeData* target) const;

 private:
  NodeData& operator=(const NodeData&) = delete;
};

class ContainerNodeData : public NodeData {
 public:
  ChildArray Children;

  ContainerNodeData() {}
  // A copy with count 1 sharing the states and children.
  ContainerNodeData(const ContainerNodeData& o) = default;
  UInt32 GetType() const override { return kNodeType_Container; }
  NodeData* Clone(Heap* heap) const override;
  NodeData* Clone(PageArena* arena) const override;
  void CopyTo(NodeData* target) const override;

};

// The eleven viewport words of a movie's viewport record, in pixels.
struct RootViewport {
  SInt32 BufferWidth = 0, BufferHeight = 0;
  SInt32 Left = 0, Top = 0, Width = 1, Height = 1;
  SInt32 ScissorLeft = 0, ScissorTop = 0, ScissorWidth = 0, ScissorHeight = 0;
  UInt32 Flags = 0;
  bool operator==(const RootViewport& o) const;
  bool operator!=(const RootViewport& o) const { return !(*this == o); }
};

class RootNodeData : public ContainerNodeData {
 public:
  RootViewport Viewport;
  Color BackgroundColor;

  RootNodeData() {}
  // A copy with count 1 sharing the states and children.
  RootNodeData(const RootNodeData& o) = default;
  UInt32 GetType() const override { return kNodeType_Root; }
  NodeData* Clone(Heap* heap) const override;
  NodeData* Clone(PageArena* arena) const override;
  void CopyTo(NodeData* target) const override;

};

enum PixelSnapMode : UInt8 {
  kPixelSnap_Never = 0,
  kPixelSnap_Always = 1,
  kPixelSnap_Auto = 2,  // only when drawn unrotated at 100% (within 0.1%)
};

class ShapeNodeData : public NodeData {
 public:
  Ptr<MeshProviderBase> pMeshProvider;
  float MorphRatio = 0.0f;
  // kPixelSnap_*: whether the renderer rounds the node's translation to
  // whole device pixels.
  UInt8 PixelSnapping = 0;

  ShapeNodeData() {}
  // A copy with count 1 sharing the states and children.
  ShapeNodeData(const ShapeNodeData& o) = default;
  UInt32 GetType() const override { return kNodeType_Shape; }
  NodeData* Clone(Heap* heap) const override;
  NodeData* Clone(PageArena* arena) const override;
  void CopyTo(NodeData* target) const override;

};

// Text layouts and views are opaque counted objects here.
class TextNodeData : public NodeData {
 public:
  Ptr<RefCounted> pLayout;
  Ptr<RefCounted> pTextView;
  bool LayoutDirty = false;  // the next bounds update rebuilds the layout

  TextNodeData() {}
  // A copy with count 1 sharing the states and children.
  TextNodeData(const TextNodeData& o) = default;
  UInt32 GetType() const override { return kNodeType_Text; }
  NodeData* Clone(Heap* heap) const override;
  NodeData* Clone(PageArena* arena) const override;
  void CopyTo(NodeData* target) const override;

};

// A root entry in the context: a 1 x 1 viewport at (0, 0), zero buffer
// size, background 0. Null when out of memory. Advance thread.
ContextEntry* CreateTreeRootEntry(Context* context);

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_NODEDATA_H
