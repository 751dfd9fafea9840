/*
 * Implements copy-on-write for render tree records: cloning or assigning a record shares its state
 * values and child block by raising counts, and a change to the state bag or child array leaves
 * other holders untouched. The bag builds a new array for each change that leaves two or more
 * states, while the child array edits its block in place when it is the sole holder. Both follow
 * one order: allocate, take the new references or copy the entries, and only then release the old
 * storage, so a failed allocation leaves the old content standing. Clone and CopyTo of each node
 * kind build on this sharing.
 */
#include "render/NodeData.h"

#include "render/Context.h"
#include "render/PageArena.h"

#include <cstring>

namespace Ambrel {
namespace Render {

// NodeData - state bag

NodeStateBag::SharedArray* NodeStateBag::AllocArray(const void* near, UInt32 count) {
  // The struct already holds one state, hence count - 1. Only the count fields are set here; the
  // caller must fill all the states before the array can be released, since ReleaseArray reads
  // each of them.
  UPInt bytes = sizeof(SharedArray) + sizeof(NodeState) * (count - 1);
  SharedArray* a = static_cast<SharedArray*>(Memory::AllocInHeapOf(near, bytes));
  if (!a) return nullptr;
  new (&a->RefCount) std::atomic<SInt32>(1);
  a->Count = count;
  return a;
}

// The array owns one reference per value, however many bags share it, so the values are released
// once, by the last holder.
void NodeStateBag::ReleaseArray(SharedArray* a) {
  if (a->RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  for (UInt32 i = a->Count; i-- > 0;) a->States[i].pValue->Release();
  Memory::Free(a);
}

NodeStateBag::NodeStateBag(const NodeStateBag& o) : mCount(o.mCount), mInline(o.mInline), mpArray(o.mpArray) {
  // A lone state has no array to count it, so each bag holds its own reference on the value. With
  // an array, raising the array's count is enough.
  if (mCount == 1) mInline.pValue->AddRef();
  if (mpArray) mpArray->RefCount.fetch_add(1, std::memory_order_relaxed);
}

NodeStateBag& NodeStateBag::operator=(const NodeStateBag& o) {
  if (this == &o) return *this;
  // References on o's content are taken before Clear, because both bags may hold the same value or
  // array and Clear could otherwise drop its last reference.
  if (o.mCount == 1) o.mInline.pValue->AddRef();
  if (o.mpArray) o.mpArray->RefCount.fetch_add(1, std::memory_order_relaxed);
  Clear();
  mCount = o.mCount;
  mInline = o.mInline;
  mpArray = o.mpArray;
  return *this;
}

void NodeStateBag::Clear() {
  if (mCount == 1) mInline.pValue->Release();
  if (mpArray) ReleaseArray(mpArray);
  mCount = 0;
  mInline = {kState_None, nullptr};
  mpArray = nullptr;
}

RefCounted* NodeStateBag::GetState(UInt32 type) const {
  for (UPInt i = 0; i < mCount; ++i)
    if (GetStateAt(i).Type == type) return GetStateAt(i).pValue;
  return nullptr;
}

// Takes over states that already carry their references: one state goes
// inline, more live in array (made by the caller, count 1).
void NodeStateBag::Adopt(const NodeState* states, UInt32 count, SharedArray* array) {
  // Clear releases what the bag held, so states that carry over must have received an additional
  // reference from the caller beforehand.
  Clear();
  mCount = count;
  if (count == 1) mInline = states[0];
  mpArray = array;
}

bool NodeStateBag::SetState(UInt32 type, RefCounted* value) {
  AMB_ASSERT(value && type != kState_None);
  UInt32 count = mCount;
  UInt32 found = count;
  for (UInt32 i = 0; i < count; ++i)
    if (GetStateAt(i).Type == type) found = i;
  UInt32 newCount = found < count ? count : count + 1;
  // Taken before Adopt clears the bag, so setting the value that is already stored does not
  // destroy it.
  value->AddRef();
  if (newCount == 1) {
    NodeState s = {type, value};
    Adopt(&s, 1, nullptr);
    return true;
  }
  // Even an unshared array is replaced, not edited. With types 1 and 4 present, setting 5 builds
  // an array of three with the new state last; setting 4 builds one of two with the new value in
  // slot 1.
  SharedArray* a = AllocArray(this, newCount);
  if (!a) {
    value->Release();
    return false;
  }
  for (UInt32 i = 0; i < count; ++i) {
    a->States[i] = GetStateAt(i);
    // The replaced value gets no new reference: its slot is overwritten below, and its old
    // reference goes with the old array.
    if (i != found) a->States[i].pValue->AddRef();
  }
  a->States[found < count ? found : count] = {type, value};
  Adopt(nullptr, newCount, a);
  return true;
}

bool NodeStateBag::RemoveState(UInt32 type) {
  UInt32 count = mCount;
  UInt32 found = count;
  for (UInt32 i = 0; i < count; ++i)
    if (GetStateAt(i).Type == type) found = i;
  if (found == count) return true;
  if (count == 1) {
    Clear();
    return true;
  }
  NodeState rest[1];
  SharedArray* a = nullptr;
  if (count == 2) {
    // With two states, 1 - found is the index of the other one, which moves back to the inline
    // slot.
    rest[0] = GetStateAt(1 - found);
    rest[0].pValue->AddRef();
  } else {
    a = AllocArray(this, count - 1);
    if (!a) return false;
    UInt32 n = 0;
    for (UInt32 i = 0; i < count; ++i) {
      if (i == found) continue;
      a->States[n] = GetStateAt(i);
      a->States[n++].pValue->AddRef();
    }
  }
  // For more than one remaining state rest is unset, which is harmless because Adopt reads it only
  // when the count is 1.
  Adopt(rest, count - 1, a);
  return true;
}

// NodeData - child array

ChildArray::SharedArray* ChildArray::AllocArray(const void* near, UInt32 capacity) {
  UPInt bytes = sizeof(SharedArray) + sizeof(ContextEntry*) * (capacity - 1);
  SharedArray* a = static_cast<SharedArray*>(Memory::AllocInHeapOf(near, bytes));
  if (!a) return nullptr;
  new (&a->RefCount) std::atomic<SInt32>(1);
  a->Capacity = capacity;
  return a;
}

void ChildArray::ReleaseArray(SharedArray* a) {
  // Entries carry no references from the array, so the last holder just frees the block.
  if (a->RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) Memory::Free(a);
}

ChildArray::ChildArray(const ChildArray& o) : mSize(o.mSize), mpArray(o.mpArray) {
  mInline[0] = o.mInline[0];
  mInline[1] = o.mInline[1];
  if (mpArray) mpArray->RefCount.fetch_add(1, std::memory_order_relaxed);
}

ChildArray& ChildArray::operator=(const ChildArray& o) {
  // Clearing first on self-assignment would lose the children.
  if (this == &o) return *this;
  if (o.mpArray) o.mpArray->RefCount.fetch_add(1, std::memory_order_relaxed);
  Clear();
  mSize = o.mSize;
  mInline[0] = o.mInline[0];
  mInline[1] = o.mInline[1];
  mpArray = o.mpArray;
  return *this;
}

void ChildArray::Clear() {
  if (mpArray) ReleaseArray(mpArray);
  mpArray = nullptr;
  mSize = 0;
  mInline[0] = mInline[1] = nullptr;
}

bool ChildArray::Insert(UPInt index, ContextEntry* entry) {
  if (index > mSize || mSize >= 0x7FFFFFFF) return false;
  UInt32 newSize = mSize + 1;
  if (!mpArray && newSize <= kInlineCount) {
    // Inserting in front moves the first child to slot 1; in an empty array this only moves a
    // null.
    if (index == 0) mInline[1] = mInline[0];
    mInline[index] = entry;
    mSize = newSize;
    return true;
  }
  // A count of 1 means this object is the sole holder and may write in place; the acquire load
  // pairs with the release in another holder's decrement.
  bool shared = mpArray && mpArray->RefCount.load(std::memory_order_acquire) > 1;
  if (!mpArray || shared || newSize > mpArray->Capacity) {
    // The third child gets a block of 8; outgrowing that with a ninth gives 9 + 4 = 13. A shared
    // block is copied even if it has room.
    UInt32 capacity = newSize < 8 ? 8 : newSize + newSize / 2;
    SharedArray* a = AllocArray(this, capacity);
    if (!a) return false;
    // old may point into the shared block or the inline slots, so the block is released and the
    // slots cleared only after both copies, which leave a gap at index.
    ContextEntry* const* old = GetData();
    memcpy(a->Entries, old, sizeof(ContextEntry*) * index);
    memcpy(a->Entries + index + 1, old + index, sizeof(ContextEntry*) * (mSize - index));
    a->Entries[index] = entry;
    if (mpArray) ReleaseArray(mpArray);
    mpArray = a;
    mInline[0] = mInline[1] = nullptr;
  } else {
    memmove(mpArray->Entries + index + 1, mpArray->Entries + index, sizeof(ContextEntry*) * (mSize - index));
    mpArray->Entries[index] = entry;
  }
  mSize = newSize;
  return true;
}

bool ChildArray::Remove(UPInt index, UPInt count) {
  if (index >= mSize) return count == 0;
  // Comparing with the remaining size avoids the overflow that index + count could give for a huge
  // count.
  if (count > mSize - index) count = mSize - index;
  if (count == 0) return true;
  UInt32 newSize = UInt32(mSize - count);
  ContextEntry* const* old = GetData();
  // Back at two children or fewer the block is given up. Removing 3 from index 1 of 5 keeps
  // entries 0 and 4; they are gathered in a local first because old points into the storage about
  // to be replaced.
  if (newSize <= kInlineCount) {
    ContextEntry* keep[kInlineCount] = {nullptr, nullptr};
    UInt32 n = 0;
    for (UPInt i = 0; i < mSize; ++i)
      if (i < index || i >= index + count) keep[n++] = old[i];
    if (mpArray) ReleaseArray(mpArray);
    mpArray = nullptr;
    mInline[0] = keep[0];
    mInline[1] = keep[1];
  } else if (mpArray->RefCount.load(std::memory_order_acquire) > 1) {
    SharedArray* a = AllocArray(this, newSize);
    if (!a) return false;
    memcpy(a->Entries, old, sizeof(ContextEntry*) * index);
    memcpy(a->Entries + index, old + index + count, sizeof(ContextEntry*) * (mSize - index - count));
    ReleaseArray(mpArray);
    mpArray = a;
  } else {
    memmove(mpArray->Entries + index, old + index + count, sizeof(ContextEntry*) * (mSize - index - count));
  }
  mSize = newSize;
  return true;
}

bool ChildArray::RemoveSorted(const UPInt* indices, UPInt count) {
  if (count == 0) return true;
  AMB_ASSERT(count <= mSize && indices[count - 1] < mSize);
  const UInt32 newSize = UInt32(mSize - count);
  ContextEntry* const* old = GetData();
  // Copies the kept entries to out in order; out may be the old block.
  auto keep = [&](ContextEntry** out) {
    // One cursor walks indices beside the entries, which is why they must ascend without
    // duplicates. Removing {1, 4} from six entries writes 0, 2, 3, 5.
    UPInt k = 0, n = 0;
    for (UPInt i = 0; i < mSize; ++i) {
      if (k < count && indices[k] == i) {
        ++k;
        continue;
      }
      out[n++] = old[i];
    }
  };
  if (newSize <= kInlineCount) {
    ContextEntry* kept[kInlineCount] = {nullptr, nullptr};
    keep(kept);
    if (mpArray) ReleaseArray(mpArray);
    mpArray = nullptr;
    mInline[0] = kept[0];
    mInline[1] = kept[1];
  } else if (mpArray->RefCount.load(std::memory_order_acquire) > 1) {
    SharedArray* a = AllocArray(this, newSize);
    if (!a) return false;
    keep(a->Entries);
    ReleaseArray(mpArray);
    mpArray = a;
  } else {
    // Compacting in place works because n never exceeds i, so no entry is overwritten before it is
    // read.
    keep(mpArray->Entries);
  }
  mSize = newSize;
  return true;
}

// NodeData - node kinds

NodeData::NodeData(const NodeData& o)
    : NewOverrideBase(), Flags(o.Flags), M2D(o.M2D), M3D(o.M3D), Cx(o.Cx), States(o.States), Bounds(o.Bounds) {}

void NodeData::CopyBaseTo(NodeData* t) const {
  t->Flags = Flags;
  t->M2D = M2D;
  t->M3D = M3D;
  t->Cx = Cx;
  t->Bounds = Bounds;
  // The assignment is skipped only when both bags are empty; an empty source must still clear a
  // target that has states.
  if (!States.IsEmpty() || !t->States.IsEmpty()) t->States = States;
}

namespace {
// T is deduced from the caller's *this, so size and copy constructor are those of the concrete
// kind. A null arena and a failed allocation both give null.
template <typename T>
NodeData* CloneInArena(const T& source, PageArena* arena) {
  void* p = arena ? arena->Alloc(sizeof(T)) : nullptr;
  return p ? new (p) T(source) : nullptr;
}
}  // namespace

NodeData* ContainerNodeData::Clone(Heap* heap) const { return new (heap) ContainerNodeData(*this); }
NodeData* ContainerNodeData::Clone(PageArena* arena) const { return CloneInArena(*this, arena); }
void ContainerNodeData::CopyTo(NodeData* target) const {
  CopyBaseTo(target);
  // A root target also passes this test and receives the children.
  if (target->IsContainer()) static_cast<ContainerNodeData*>(target)->Children = Children;
}

bool RootViewport::operator==(const RootViewport& o) const {
  return BufferWidth == o.BufferWidth && BufferHeight == o.BufferHeight && Left == o.Left && Top == o.Top &&
         Width == o.Width && Height == o.Height && ScissorLeft == o.ScissorLeft && ScissorTop == o.ScissorTop &&
         ScissorWidth == o.ScissorWidth && ScissorHeight == o.ScissorHeight && Flags == o.Flags;
}

NodeData* RootNodeData::Clone(Heap* heap) const { return new (heap) RootNodeData(*this); }
NodeData* RootNodeData::Clone(PageArena* arena) const { return CloneInArena(*this, arena); }
void RootNodeData::CopyTo(NodeData* target) const {
  ContainerNodeData::CopyTo(target);
  // A plain container target has the base fields and children by now, but no viewport to write.
  if (target->GetType() != kNodeType_Root) return;
  RootNodeData* t = static_cast<RootNodeData*>(target);
  t->Viewport = Viewport;
  t->BackgroundColor = BackgroundColor;
}

NodeData* ShapeNodeData::Clone(Heap* heap) const { return new (heap) ShapeNodeData(*this); }
NodeData* ShapeNodeData::Clone(PageArena* arena) const { return CloneInArena(*this, arena); }
void ShapeNodeData::CopyTo(NodeData* target) const {
  CopyBaseTo(target);
  if (target->GetType() != kNodeType_Shape) return;
  ShapeNodeData* t = static_cast<ShapeNodeData*>(target);
  // The provider is shared with the target, not duplicated.
  t->pMeshProvider = pMeshProvider;
  t->MorphRatio = MorphRatio;
  t->PixelSnapping = PixelSnapping;
}

NodeData* TextNodeData::Clone(Heap* heap) const { return new (heap) TextNodeData(*this); }
NodeData* TextNodeData::Clone(PageArena* arena) const { return CloneInArena(*this, arena); }
void TextNodeData::CopyTo(NodeData* target) const {
  CopyBaseTo(target);
  if (target->GetType() != kNodeType_Text) return;
  TextNodeData* t = static_cast<TextNodeData*>(target);
  t->pLayout = pLayout;
  t->pTextView = pTextView;
  t->LayoutDirty = LayoutDirty;
}

ContextEntry* CreateTreeRootEntry(Context* context) {
  RootNodeData* data = new (context->GetHeap()) RootNodeData();
  if (!data) return nullptr;
  ContextEntry* entry = context->CreateEntry(data);
  // The record still has its construction count of 1 when no entry took it, so this release
  // deletes it.
  if (!entry) data->Release();
  return entry;
}

}  // namespace Render
}  // namespace Ambrel
