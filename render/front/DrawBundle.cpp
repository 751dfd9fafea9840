#include "render/front/DrawBundle.h"

#include <string.h>

namespace Ambrel {
namespace Render {

namespace {

// The batch index of a batch format: its one per-instance element.
const VertexElement* FindBatchIndex(const VertexFormat* format) {
  for (const VertexElement* e = format->pElements; e && e->Attribute; ++e)
    if (e->Attribute & kVertexAttr_Instance) return e;
  return nullptr;
}

}  // namespace

// DrawBundle

DrawBundle::DrawBundle(Heap* heap, PrimitiveFill* fill, const VertexFormat* format, const VertexFormat* batchFormat)
    : mpHeap(heap),
      mpPrimitive(Ptr<Primitive>::Adopt(HeapNew<Primitive>(heap, fill))),
      mpFormat(format),
      mpBatchFormat(batchFormat) {}

bool DrawBundle::InsertEntry(UPInt index, const MatrixPoolHandle& matrix, Mesh* mesh) {
  if (!mpPrimitive || !mesh || !mesh->pCacheItem || index > mpPrimitive->GetInstanceCount()) return false;
  const bool append = index == mpPrimitive->GetInstanceCount();
  if (!mpPrimitive->InsertInstance(index, matrix, mesh)) return false;
  if (!append) return RebuildItems();
  mpPrimitive->SetHasMeshes(true);
  return mpPrimitive->AddItem(mesh->pCacheItem, kBatch_Single, mpFormat, UInt32(index), 1) != nullptr;
}

void DrawBundle::RemoveEntries(UPInt index, UPInt count) {
  if (!mpPrimitive) return;
  const UPInt size = mpPrimitive->GetInstanceCount();
  if (index >= size) return;
  if (count > size - index) count = size - index;
  // Instances are only inserted: rebuild the primitive without the range.
  Ptr<Primitive> kept = Ptr<Primitive>::Adopt(HeapNew<Primitive>(mpHeap, mpPrimitive->GetFill()));
  if (!kept) return;
  for (UPInt i = 0; i < size; ++i) {
    if (i >= index && i < index + count) continue;
    const PrimitiveInstance& inst = mpPrimitive->GetInstance(i);
    if (!kept->InsertInstance(kept->GetInstanceCount(), inst.Matrix, inst.pMesh.Get())) return;
  }
  mpPrimitive = kept;
  RebuildItems();
}

bool DrawBundle::RebuildItems() {
  mpPrimitive->ClearItems();
  const UPInt n = mpPrimitive->GetInstanceCount();
  mpPrimitive->SetHasMeshes(n != 0);
  return AddSingles(0, n);
}

bool DrawBundle::AddSingles(UPInt first, UPInt end) {
  // A single item draws one instance.
  for (UPInt i = first; i < end; ++i) {
    MeshCacheItem* item = mpPrimitive->GetInstance(i).pMesh->pCacheItem;
    if (item && !mpPrimitive->AddItem(item, kBatch_Single, mpFormat, UInt32(i), 1)) return false;
  }
  return true;
}

void DrawBundle::BuildBatches(MeshCacheBase* cache) {
  const UInt32 limit = cache->GetParams().MaxBatchInstances;
  const UPInt n = mpPrimitive->GetInstanceCount();
  if (limit < 2 || n < 2 || !FindBatchIndex(mpBatchFormat) || mpBatchFormat->Size < mpFormat->Size)
    return;
  // The sources go on the current-frame list first, where making room
  // for a batch never evicts them.
  for (UPInt i = 0; i < n; ++i)
    if (MeshCacheItem* item = mpPrimitive->GetInstance(i).pMesh->pCacheItem) cache->MarkUsed(item);
  mpPrimitive->ClearItems();
  UPInt first = 0;
  UInt32 vertices = 0, indices = 0;
  auto close = [&](UPInt end) {
    if (end - first < 2 || !AddBatch(cache, first, end, vertices, indices)) AddSingles(first, end);
    first = end;
    vertices = indices = 0;
  };
  for (UPInt i = 0; i < n; ++i) {
    const MeshCacheItem* item = mpPrimitive->GetInstance(i).pMesh->pCacheItem;
    const UInt8* v = nullptr;
    const UInt16* x = nullptr;
    if (!item || !cache->ReadItem(item, &v, &x)) {
      // Drawn singly (or left out when evicted), between two runs.
      close(i);
      AddSingles(i, i + 1);
      first = i + 1;
      continue;
    }
    if (i > first && (i - first == limit || vertices + item->VertexCount > 0xFFFF)) close(i);
    vertices += item->VertexCount;
    indices += item->IndexCount;
  }
  close(n);
  mpPrimitive->SetHasMeshes(true);
  cache->UnlockBuffers();
}

bool DrawBundle::AddBatch(MeshCacheBase* cache, UPInt first, UPInt end, UInt32 vertices, UInt32 indices) {
  const UInt32 stride = mpFormat->Size, batchStride = mpBatchFormat->Size;
  const UInt32 slotAt = FindBatchIndex(mpBatchFormat)->Offset;
  Ptr<Mesh> mesh = Ptr<Mesh>::Adopt(HeapNew<Mesh>(mpHeap));
  if (!mesh) return false;
  mesh->pFormat = mpBatchFormat;
  Mesh* meshes[1] = {mesh.Get()};
  MeshCacheItem* item = nullptr;
  UInt8* out = nullptr;
  UInt16* outIndices = nullptr;
  if (cache->AllocCacheItem(&item, &out, &outIndices, nullptr, meshes, 1, vertices * batchStride, vertices, indices,
                            false) != kMCAlloc_Success ||
      !item)
    return false;
  if (!mBatchMeshes.PushBack(mesh)) {
    cache->Evict(item, nullptr, nullptr);
    return false;
  }
  UInt32 base = 0;
  for (UPInt i = first; i < end; ++i) {
    const MeshCacheItem* source = mpPrimitive->GetInstance(i).pMesh->pCacheItem;
    const UInt8* v = nullptr;
    const UInt16* x = nullptr;
    cache->ReadItem(source, &v, &x);  // checked by BuildBatches
    for (UInt32 k = 0; k < source->VertexCount; ++k) {
      UInt8* d = out + UPInt(base + k) * batchStride;
      memcpy(d, v + UPInt(k) * stride, stride);
      if (batchStride > stride) memset(d + stride, 0, batchStride - stride);
      d[slotAt] = UInt8(i - first);
    }
    for (UInt32 k = 0; k < source->IndexCount; ++k) *outIndices++ = UInt16(x[k] + base);
    base += source->VertexCount;
  }
  ++mBatchCount;
  return mpPrimitive->AddItem(item, kBatch_Batch, mpBatchFormat, UInt32(first), UInt32(end - first)) != nullptr;
}

void DrawBundle::ReleaseBatches(MeshCacheBase* cache) {
  if (mBatchMeshes.IsEmpty()) return;
  for (UPInt i = 0; i < mBatchMeshes.GetSize(); ++i)
    if (cache && mBatchMeshes[i]->pCacheItem) cache->Evict(mBatchMeshes[i]->pCacheItem, nullptr, nullptr);
  mBatchMeshes.Clear();
  RebuildItems();
}

UInt32 DrawBundle::GetMeshState() const {
  UInt32 state = 0;
  for (UPInt i = 0; mpPrimitive && i < mpPrimitive->GetInstanceCount(); ++i) {
    const MeshCacheItem* item = mpPrimitive->GetInstance(i).pMesh->pCacheItem;
    if (item && item->State > state) state = item->State;
  }
  return state;
}

bool DrawBundle::Prepare(HALBase* hal, void* data) {
  (void)data;
  if (!mpPrimitive) return false;
  MeshCacheBase* cache = hal->GetMeshCache();
  ReleaseBatches(cache);
  mBatchCount = 0;
  // The items in instance order, one per entry whose mesh is cached.
  const PrimitiveMeshItem* item = mpPrimitive->GetFirstItem();
  bool same = true;
  for (UPInt i = 0; i < mpPrimitive->GetInstanceCount() && same; ++i) {
    MeshCacheItem* cached = mpPrimitive->GetInstance(i).pMesh->pCacheItem;
    if (!cached) {
      same = false;
    } else {
      same = item && item->pCacheItem == cached && item->FirstInstance == UInt32(i);
      item = item ? item->pNext : nullptr;
    }
  }
  if (!same || item) RebuildItems();
  if (mpBatchFormat && cache) BuildBatches(cache);
  return false;
}

void DrawBundle::Draw(HALBase* hal) {
  if (mpPrimitive && mpPrimitive->GetInstanceCount()) hal->DrawProcessedPrimitive(mpPrimitive.Get(), nullptr, nullptr);
  ReleaseBatches(hal->GetMeshCache());
}

}  // namespace Render
}  // namespace Ambrel
