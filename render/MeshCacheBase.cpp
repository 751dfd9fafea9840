/*
 * Holds the shared part of a mesh cache: items that move between usage lists, and a staging area
 * where mesh data waits to be prepared. Primitives are staged by copy, by reservation or as a
 * direct generator; PrepareStaged hands them to PrepareMesh in runs, and ReleaseStaged then
 * empties the area. Items start on the New list, MarkUsed and ShiftGenerations age them, and
 * eviction takes them from the tail. An item's State must name the list it is linked in, because
 * removal looks the list up by it.
 */
#include "render/MeshCacheBase.h"

#include <cstring>

namespace Ambrel {
namespace Render {

// Mesh

void Mesh::Init(void* renderer, MeshCacheKeySet* keySet, const void* scale9, const Matrix2D& matrix, float morphRatio,
                UInt32 layer, UInt32 flags) {
  pRenderer = renderer;
  pKeySet = keySet;
  pScale9 = scale9;
  ViewMatrix = matrix;
  MorphRatio = morphRatio;
  LayerIndex = layer;
  Flags = flags;
}

bool MeshCacheParams::operator==(const MeshCacheParams& o) const { return memcmp(this, &o, sizeof(*this)) == 0; }

// MeshBufferSet

bool MeshBufferSet::Init(Heap* heap, UPInt size) {
  Clear();
  pHeap = heap;
  // A size of 0 still gets a block, so pData is non-null after a successful Init; Size stays 0 and
  // no bytes can be reserved.
  pData = static_cast<UInt8*>(heap->Alloc(size ? size : 16));
  if (!pData) return false;
  Size = size;
  return true;
}

void MeshBufferSet::Clear() {
  Memory::Free(pData);
  pData = nullptr;
  Size = 0;
}

// MeshCacheBase - items and lists

MeshCacheBase::MeshCacheBase(Heap* heap, const MeshCacheParams& params) : mpHeap(heap), mParams(params) {
  mLists.pOwner = this;
}

MeshCacheBase::~MeshCacheBase() {
  // Drops the mesh references held by staged entries; items still on the lists are not walked
  // here.
  ReleaseStaged();
  mStaging.Clear();
}

MeshCacheItem* MeshCacheBase::CreateItem(void* owner, MeshCacheListSet* lists, UPInt itemSize, Mesh* const* meshes,
                                         UInt32 meshCount, UInt32 totalBytes, UInt32 vertexCount, UInt32 indexCount) {
  AMB_ASSERT(itemSize >= sizeof(MeshCacheItem));
  void* p = mpHeap->Alloc(itemSize);
  if (!p) return nullptr;
  Mesh** refs = nullptr;
  if (meshCount) {
    // Both blocks are obtained before a mesh is referenced, so failure has only p to give back.
    refs = static_cast<Mesh**>(mpHeap->Alloc(sizeof(Mesh*) * meshCount));
    if (!refs) {
      Memory::Free(p);
      return nullptr;
    }
  }
  // itemSize may exceed the base type; this zeroes the tail that the constructor below does not
  // reach.
  memset(p, 0, itemSize);
  MeshCacheItem* item = ::new (p) MeshCacheItem();
  item->pOwner = owner;
  item->pMeshes = refs;
  item->MeshCount = meshCount;
  item->TotalBytes = totalBytes;
  item->VertexCount = vertexCount;
  item->IndexCount = indexCount;
  item->State = kMCList_New;
  for (UInt32 i = 0; i < meshCount; ++i) {
    refs[i] = meshes[i];
    refs[i]->AddRef();
    // An item made for an owner leaves the mesh's own link alone.
    if (!owner) refs[i]->pCacheItem = item;
  }
  lists->Lists[kMCList_New].PushFront(item);
  item->Linked = true;
  return item;
}

void MeshCacheBase::RemoveItem(MeshCacheItem* item, void* owner, bool destroy) {
  if (item->Linked) {
    mLists.Lists[item->State].Remove(item);
    item->Linked = false;
  }
  // The meshes are let go once. A parked item comes through here again with destroy set and skips
  // this block.
  if (!item->Evicted) {
    for (UInt32 i = 0; i < item->MeshCount; ++i) {
      Mesh* mesh = item->pMeshes[i];
      // A mesh that already points at a newer item keeps that link, as does one whose item belongs
      // to the given owner. The link is cleared before Release, which may end the mesh's life.
      if (mesh->pCacheItem == item && !(owner && item->pOwner == owner)) mesh->pCacheItem = nullptr;
      mesh->Release();
    }
    Memory::Free(item->pMeshes);
    item->pMeshes = nullptr;
    item->MeshCount = 0;
    item->Evicted = true;
  }
  if (destroy) {
    item->Fence.Clear();
    item->~MeshCacheItem();
    Memory::Free(item);
  }
}

void MeshCacheBase::AttachItem(Mesh* mesh, MeshCacheItem* item) { mesh->pCacheItem = item; }

void MeshCacheBase::MarkUsed(MeshCacheItem* item) {
  // Parked items are marked Evicted, so a late use cannot pull them off the PendingFree list.
  if (item->Evicted || !item->Linked) return;
  mLists.Lists[item->State].Remove(item);
  item->State = kMCList_CurrentFrame;
  // The front is the most recent use, and the evicting loops take from pLast.
  mLists.Lists[kMCList_CurrentFrame].PushFront(item);
}

void MeshCacheBase::ShiftGenerations() {
  MeshCacheList& prev = mLists.Lists[kMCList_PrevFrame];
  MeshCacheList& cur = mLists.Lists[kMCList_CurrentFrame];
  // States are rewritten while the items are still on their old list. With A, B on the previous
  // list, C on LRU and D on the current list, the result is LRU A, B, C and previous D.
  for (MeshCacheItem* i = prev.pFirst; i; i = i->pNext) i->State = kMCList_LRU;
  // The previous frame's items are newer than every LRU item: they go in front.
  prev.AppendList(&mLists.Lists[kMCList_LRU]);
  mLists.Lists[kMCList_LRU].AppendList(&prev);
  for (MeshCacheItem* i = cur.pFirst; i; i = i->pNext) i->State = kMCList_PrevFrame;
  prev.AppendList(&cur);
}

UInt32 MeshCacheBase::EvictAllItems(RangeAllocator* allocator) {
  MeshCacheList& list = mLists.Lists[kMCList_PendingFree];
  MeshCacheItem* item = list.pFirst;
  while (item) {
    // Saved first, because Evict may free the item. Each parked item gets one try, so one that
    // stays parked does not hold up the walk.
    MeshCacheItem* next = item->pNext;
    Evict(item, allocator, nullptr);
    item = next;
  }
  return 0;
}

void MeshCacheBase::ParkItem(MeshCacheItem* item) {
  // Releases the meshes but keeps the item itself alive. It must run before State changes, since
  // it finds the old list by State.
  RemoveItem(item, nullptr, false);
  item->State = kMCList_PendingFree;
  mLists.Lists[kMCList_PendingFree].PushBack(item);
  item->Linked = true;
}

void MeshCacheBase::EvictAllLists() {
  // The PendingFree list is emptied last, as evicting from the others may park more items there.
  for (UInt32 l = 0; l < kMCList_PendingFree; ++l) {
    while (MeshCacheItem* item = mLists.Lists[l].pFirst) Evict(item, nullptr, nullptr);
  }
  while (MeshCacheItem* item = mLists.Lists[kMCList_PendingFree].pFirst) {
    if (item->Fence.HasFence) item->Fence.pFence->WaitFence(kFenceKind_Item);
    Evict(item, nullptr, nullptr);
    // A device whose wait returned early keeps the item parked; stop then.
    if (mLists.Lists[kMCList_PendingFree].pFirst == item) {
      item->Fence.Clear();
    }
  }
}

bool MeshCacheBase::EvictFromList(UInt32 list, RangeAllocator* allocator, UPInt size) {
  MeshCacheList& l = mLists.Lists[list];
  while (MeshCacheItem* item = l.pLast) {
    // Results are not added up: for size 100, results of 60 and 60 do not satisfy the request,
    // while 60 and then 120 do.
    if (Evict(item, allocator, nullptr) >= size) return true;
  }
  return false;
}

bool MeshCacheBase::EvictFromListAbove(UInt32 list, RangeAllocator* allocator, UPInt size, UPInt limit) {
  MeshCacheList& l = mLists.Lists[list];
  // Bytes is read again before each eviction, so the list is left alone once it is down to the
  // limit, even if size was not met.
  while (l.Bytes > limit) {
    MeshCacheItem* item = l.pLast;
    if (!item) break;
    if (Evict(item, allocator, nullptr) >= size) return true;
  }
  return false;
}

UPInt MeshCacheBase::GetItemCount() const {
  UPInt n = 0;
  for (UInt32 l = 0; l < kMCList_Count; ++l)
    for (MeshCacheItem* i = mLists.Lists[l].pFirst; i; i = i->pNext) ++n;
  return n;
}

// MeshCacheBase - staging

void MeshCacheBase::WriteVertices(void* dest, const VertexFormat& format, const MeshStagedPrimitive& primitive) {
  // For copied primitives only: a direct one has a null pFormat and no bytes in staging.
  ConvertVertices(*primitive.pFormat, mStaging.pData + primitive.VertexOffset, format, dest, primitive.VertexCount);
}

void MeshCacheBase::CopyIndices(UInt16* dest, const MeshStagedPrimitive& primitive, UInt32 base) {
  CopyIndicesWithBase(dest, reinterpret_cast<const UInt16*>(mStaging.pData + primitive.IndexOffset),
                      primitive.IndexCount, base);
}

MeshStagedPrimitive* MeshCacheBase::ReserveStaged(Mesh* mesh, const VertexFormat* format, UInt32 vertexCount,
                                                  UInt32 indexCount, UInt8** verticesOut, UInt16** indicesOut) {
  if (mStagedCount == kMaxStaged || !mStaging.pData) return nullptr;
  // Both parts are rounded up to 16 bytes, so each starts on a multiple of 16 within the buffer.
  // Three 12-byte vertices take 48 instead of 36, and three indices 16 instead of 6.
  UPInt vbytes = (UPInt(vertexCount) * format->Size + 15) & ~UPInt(15);
  UPInt ibytes = (UPInt(indexCount) * 2 + 15) & ~UPInt(15);
  // The last check before anything changes, so a refused call leaves no trace.
  if (vbytes + ibytes > mStaging.Size - mStagingUsed) return nullptr;
  MeshStagedPrimitive& p = mStaged[mStagedCount++];
  p.pMesh = mesh;
  // Keeps the mesh alive until DropStagedFrom or ReleaseStaged.
  mesh->AddRef();
  p.pFormat = format;
  p.VertexCount = vertexCount;
  p.IndexCount = indexCount;
  p.VertexOffset = mStagingUsed;
  p.IndexOffset = mStagingUsed + vbytes;
  p.pDirect = nullptr;
  *verticesOut = mStaging.pData + p.VertexOffset;
  *indicesOut = reinterpret_cast<UInt16*>(mStaging.pData + p.IndexOffset);
  mStagingUsed += vbytes + ibytes;
  return &p;
}

bool MeshCacheBase::StageMesh(Mesh* mesh, const VertexFormat* format, const void* vertices, UInt32 vertexCount,
                              const UInt16* indices, UInt32 indexCount) {
  UInt8* v;
  UInt16* i;
  if (!ReserveStaged(mesh, format, vertexCount, indexCount, &v, &i)) return false;
  memcpy(v, vertices, UPInt(vertexCount) * format->Size);
  memcpy(i, indices, UPInt(indexCount) * 2);
  return true;
}

bool MeshCacheBase::StageDirect(Mesh* mesh, MeshDirectGenerator* generator) {
  if (mStagedCount == kMaxStaged) return false;
  MeshStagedPrimitive& p = mStaged[mStagedCount++];
  // Zero counts and offsets: a direct entry uses no staging bytes and adds nothing to StageCounts.
  memset(&p, 0, sizeof(p));
  p.pMesh = mesh;
  mesh->AddRef();
  p.pDirect = generator;
  return true;
}

void MeshCacheBase::StageCounts(const Mesh* mesh, UInt32* vertexCountOut, UInt32* indexCountOut) const {
  UInt32 v = 0, i = 0;
  for (UInt32 k = 0; k < mStagedCount; ++k) {
    // Counts all entries of the mesh, also those that are not neighbours.
    if (mStaged[k].pMesh != mesh) continue;
    v += mStaged[k].VertexCount;
    i += mStaged[k].IndexCount;
  }
  *vertexCountOut = v;
  *indexCountOut = i;
}

bool MeshCacheBase::PrepareStaged(UInt32 flags) {
  bool all = true;
  UInt32 k = 0;
  while (k < mStagedCount) {
    // Only neighbours form a run: entries A, A, B, A give three PrepareMesh calls with 2, 1 and 1
    // primitives. A failed call does not stop the rest.
    UInt32 end = k + 1;
    while (end < mStagedCount && mStaged[end].pMesh == mStaged[k].pMesh) ++end;
    if (!PrepareMesh(mStaged[k].pMesh, &mStaged[k], end - k, flags)) all = false;
    k = end;
  }
  return all;
}

void MeshCacheBase::DropStagedFrom(UInt32 index) {
  while (mStagedCount > index) {
    MeshStagedPrimitive& p = mStaged[--mStagedCount];
    // Going backwards rewinds to the start of the lowest dropped entry: with offsets 0, 64 and
    // 128, dropping from index 1 leaves 64 bytes used. A direct entry's offset of 0 would wrongly
    // rewind everything, so it is skipped.
    if (!p.pDirect) mStagingUsed = p.VertexOffset;
    p.pMesh->Release();
  }
}

void MeshCacheBase::ReleaseStaged() {
  for (UInt32 k = 0; k < mStagedCount; ++k) mStaged[k].pMesh->Release();
  mStagedCount = 0;
  mStagingUsed = 0;
}

UInt32 MeshCacheBase::GenerateDirect(Mesh* mesh, const MeshStagedPrimitive& primitive) {
  MeshCacheItem* item = nullptr;
  UInt32 code = primitive.pDirect->Generate(this, mesh, &item);
  // A generator may succeed without producing an item; the mesh's link then stays as it was.
  if (code == kMCAlloc_Success && item) AttachItem(mesh, item);
  return code;
}

// MeshStagingOutput

bool MeshStagingOutput::Begin(const MeshDescriptor* descriptors, UInt32 count, const VertexFormat* const* formats,
                              const Matrix2D& vertexMatrix) {
  if (count > kMaxMeshes) return false;
  // Marks where a rollback stops, so entries staged before this call survive it.
  const UInt32 stagedBefore = mpCache->GetStagedCount();
  for (UInt32 k = 0; k < count; ++k) {
    const MeshDescriptor& d = descriptors[k];
    Slot& s = mSlots[k];
    s.pFormat = formats[d.SourceFormat];
    s.VertexCount = d.VertexCount;
    s.IndexCount = d.IndexCount;
    if (!mpCache->ReserveStaged(mpMeshes[k], s.pFormat, d.VertexCount, d.IndexCount, &s.pVertices, &s.pIndices)) {
      // All or nothing: the cache cannot take these meshes now.
      mpCache->DropStagedFrom(stagedBefore);
      return false;
    }
  }
  // Set on success only; the setters ignore mesh indices at or above it.
  mCount = count;
  mVertexMatrix = vertexMatrix;
  return true;
}

void MeshStagingOutput::SetVertices(UInt32 meshIndex, UInt32 first, const void* vertices, UInt32 count) {
  if (meshIndex >= mCount) return;
  const Slot& s = mSlots[meshIndex];
  // Testing first on its own keeps the subtraction from wrapping, and avoids a sum that could
  // overflow. With 10 vertices, first 8 and count 3, 3 exceeds 2 and the call is ignored.
  if (first > s.VertexCount || count > s.VertexCount - first) return;
  memcpy(s.pVertices + UPInt(first) * s.pFormat->Size, vertices, UPInt(count) * s.pFormat->Size);
}

void MeshStagingOutput::SetIndices(UInt32 meshIndex, UInt32 first, const UInt16* indices, UInt32 count) {
  if (meshIndex >= mCount) return;
  const Slot& s = mSlots[meshIndex];
  if (first > s.IndexCount || count > s.IndexCount - first) return;
  memcpy(s.pIndices + first, indices, UPInt(count) * 2);
}

void MeshStagingOutput::End() {
  // The meshes receive the matrix only now, once their data is written; the staged entries stay in
  // the cache for PrepareStaged.
  for (UInt32 k = 0; k < mCount; ++k) mpMeshes[k]->VertexMatrix = mVertexMatrix;
  mCount = 0;
}

}  // namespace Render
}  // namespace Ambrel
