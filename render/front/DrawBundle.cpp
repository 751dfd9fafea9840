/*
 * Collects (matrix, mesh) entries as instances of one primitive and turns them into single or
 * batch draw items. Edits and refills only lower mChangedFrom; the work waits for Prepare, where
 * FirstStale compares the entries with the last build and RebuildItems remakes what no longer
 * fits. BuildBatches cuts the entries into runs and AddBatch copies each run's vertices and
 * indices into one cached mesh, with AddSingles covering the rest. Prepare must therefore run
 * after the last edit and before Draw.
 */
#include "render/front/DrawBundle.h"

#include <string.h>

namespace Ambrel {
namespace Render {

// DrawBundle

DrawBundle::DrawBundle(Heap* heap, PrimitiveFill* fill, const VertexFormat* format, const VertexFormat* batchFormat)
    : mpHeap(heap),
      mpPrimitive(Ptr<Primitive>::Adopt(HeapNew<Primitive>(heap, fill))),
      mpFormat(format),
      mpBatchFormat(batchFormat) {}

// An index equal to the count appends. Meshes without a cache item are refused here, and the build
// code relies on a non-null mesh in each entry. Entries after index shift, so marking index covers
// them too.
bool DrawBundle::InsertEntry(UPInt index, const MatrixPoolHandle& matrix, Mesh* mesh) {
  if (!mpPrimitive || !mesh || !mesh->pCacheItem || index > mpPrimitive->GetInstanceCount()) return false;
  if (!mpPrimitive->InsertInstance(index, matrix, mesh)) return false;
  MarkChanged(index);
  return true;
}

// During a refill the old entries are overwritten first and further ones inserted at the end:
// refilling 3 entries with 5 does three SetInstance calls, then two inserts.
bool DrawBundle::AppendEntry(const MatrixPoolHandle& matrix, Mesh* mesh) {
  if (!mRefilling || mRefilled >= mpPrimitive->GetInstanceCount()) {
    if (!InsertEntry(mpPrimitive ? mpPrimitive->GetInstanceCount() : 0, matrix, mesh)) return false;
    if (mRefilling) ++mRefilled;
    return true;
  }
  if (!mesh || !mesh->pCacheItem) return false;
  // The held mesh cannot be freed and its address reused meanwhile.
  if (mpPrimitive->GetInstance(mRefilled).pMesh.Get() != mesh) MarkChanged(mRefilled);
  // A new matrix under the same mesh marks nothing, so items and batches survive it. The mesh
  // comparison has to come before this overwrite.
  mpPrimitive->SetInstance(mRefilled++, matrix, mesh);
  return true;
}

void DrawBundle::BeginRefill() {
  mRefilling = true;
  mRefilled = 0;
}

void DrawBundle::EndRefill() {
  if (!mRefilling) return;
  mRefilling = false;
  // With 5 old entries and 3 given, the list is cut to 3 and marked from 3, so a batch that
  // reached past the cut is made again.
  if (mpPrimitive && mRefilled < mpPrimitive->GetInstanceCount()) {
    mpPrimitive->TruncateInstances(mRefilled);
    MarkChanged(mRefilled);
  }
}

void DrawBundle::RemoveEntries(UPInt index, UPInt count) {
  if (!mpPrimitive) return;
  const UPInt size = mpPrimitive->GetInstanceCount();
  if (index >= size) return;
  // Compared with size - index because index + count could overflow for a huge count.
  if (count > size - index) count = size - index;
  // Instances are only inserted: rebuild the primitive without the range.
  Ptr<Primitive> kept = Ptr<Primitive>::Adopt(HeapNew<Primitive>(mpHeap, mpPrimitive->GetFill()));
  if (!kept) return;
  for (UPInt i = 0; i < size; ++i) {
    if (i >= index && i < index + count) continue;
    const PrimitiveInstance& inst = mpPrimitive->GetInstance(i);
    if (!kept->InsertInstance(kept->GetInstanceCount(), inst.Matrix, inst.pMesh.Get())) return;
  }
  // Swapped in only when complete, so running out of memory leaves the entries as they were.
  // Clearing mBuilt makes the next Prepare start from entry 0, which also evicts the old batch
  // meshes.
  mpPrimitive = kept;
  // The new primitive has no items.
  mBuilt = false;
}

UPInt DrawBundle::FirstStale(const MeshCacheBase* cache, bool* batchLost) const {
  *batchLost = false;
  // Batches depend on the cache and its limit, and a run that found no room is tried again, so
  // each of these cases rebuilds from the first entry.
  if (!mBuilt || !mComplete || cache != mpBuiltCache ||
      (cache && cache->GetParams().MaxBatchInstances != mBuiltLimit))
    return 0;
  const UPInt n = mpPrimitive->GetInstanceCount();
  UPInt from = mChangedFrom;
  // With 4 items built, 6 entries now and no mark, the change starts at 4.
  if (mBuiltItems.GetSize() != n && from > n) from = n < mBuiltItems.GetSize() ? n : mBuiltItems.GetSize();
  // An entry before the mark can still be stale: its mesh may have lost its cache item or been
  // given another.
  for (UPInt i = 0; i < from && i < n && i < mBuiltItems.GetSize(); ++i)
    if (mpPrimitive->GetInstance(i).pMesh->pCacheItem != mBuiltItems[i]) {
      from = i;
      break;
    }
  for (UPInt b = 0; b < mBatchMeshes.GetSize() && !*batchLost; ++b) *batchLost = !mBatchMeshes[b].pMesh->pCacheItem;
  return from;
}

void DrawBundle::RebuildItems(MeshCacheBase* cache, UPInt from) {
  const UPInt n = mpPrimitive->GetInstanceCount();
  // kUnchanged becomes n + 1 so that a batch ending exactly at n passes the End < from test below.
  if (from > n) from = n + 1;  // no entry changed
  if (from == 0 || !cache) {
    ReleaseBatches(cache);
  } else {
    // Cached batches that end before the first changed entry stay (a run
    // ends by the entry after it): they are those a full build makes.
    UPInt keep = 0;
    // The test is strict because a changed entry might now join the run before it: with from = 4,
    // a batch ending at 3 stays and one ending at 4 is remade. Stopping at the first lost batch
    // keeps the survivors a prefix.
    while (keep < mBatchMeshes.GetSize() && mBatchMeshes[keep].End < from && mBatchMeshes[keep].pMesh->pCacheItem)
      ++keep;
    for (UPInt b = keep; b < mBatchMeshes.GetSize(); ++b)
      if (mBatchMeshes[b].pMesh->pCacheItem) cache->Evict(mBatchMeshes[b].pMesh->pCacheItem, nullptr, nullptr);
    mBatchMeshes.Resize(keep);
    mpPrimitive->ClearItems();
  }
  mpPrimitive->SetHasMeshes(n != 0);
  mpBuiltCache = cache;
  mBuiltLimit = cache ? cache->GetParams().MaxBatchInstances : 0;
  mChangedFrom = kUnchanged;
  // Set before building, because BuildBatches clears it when a run finds no room.
  mComplete = true;
  mBuilt = mBuiltItems.Resize(n);
  // Without the record of built items, staleness could not be detected: draw singles and leave
  // mBuilt clear, so the next Prepare starts over.
  if (!mBuilt) {
    ReleaseBatches(cache);
    AddSingles(0, n);
    return;
  }
  for (UPInt i = 0; i < n; ++i) mBuiltItems[i] = mpPrimitive->GetInstance(i).pMesh->pCacheItem;
  // The kept runs' items, then the rest made again.
  UPInt resume = 0;
  // Kept batches [0, 4) and [6, 9) give a batch, singles 4 and 5, a batch, and resume = 9.
  for (UPInt b = 0; b < mBatchMeshes.GetSize(); ++b) {
    const BatchMesh& batch = mBatchMeshes[b];
    if (!AddSingles(resume, batch.First) ||
        !mpPrimitive->AddItem(batch.pMesh->pCacheItem, kBatch_Batch, mpBatchFormat, batch.First,
                              batch.End - batch.First)) {
      ReleaseBatches(cache);
      AddSingles(0, n);
      return;
    }
    resume = batch.End;
  }
  if (!BuildBatches(cache, resume) && !AddSingles(resume, n)) mBuilt = false;
}

// Evicted entries are skipped, but the others keep their own index as first instance, so each
// still draws with its own matrix.
bool DrawBundle::AddSingles(UPInt first, UPInt end) {
  // A single item draws one instance.
  for (UPInt i = first; i < end; ++i) {
    MeshCacheItem* item = mpPrimitive->GetInstance(i).pMesh->pCacheItem;
    if (item && !mpPrimitive->AddItem(item, kBatch_Single, mpFormat, UInt32(i), 1)) return false;
  }
  return true;
}

bool DrawBundle::BuildBatches(MeshCacheBase* cache, UPInt from) {
  const UPInt n = mpPrimitive->GetInstanceCount();
  // AddBatch copies whole single-draw vertices and writes a slot into the per-instance element, so
  // the batch format needs that element and at least the same stride.
  if (!mpBatchFormat || !cache || mBuiltLimit < 2 || n < 2 || !mpBatchFormat->FindInstanceElement() ||
      mpBatchFormat->Size < mpFormat->Size)
    return false;
  // The sources and the kept batches go on the current-frame list first,
  // where making room for a batch never evicts them.
  for (UPInt i = 0; i < n; ++i)
    if (MeshCacheItem* item = mpPrimitive->GetInstance(i).pMesh->pCacheItem) cache->MarkUsed(item);
  for (UPInt b = 0; b < mBatchMeshes.GetSize(); ++b) cache->MarkUsed(mBatchMeshes[b].pMesh->pCacheItem);
  UPInt first = from;
  UInt32 vertices = 0, indices = 0;
  // Ends the run [first, end) and starts the next at end. A run of one entry is drawn singly.
  auto close = [&](UPInt end) {
    bool batched = false;
    if (end - first >= 2) {
      batched = AddBatch(cache, first, end, vertices, indices);
      if (!batched) mComplete = false;  // no room: tried again next time
    }
    if (!batched && !AddSingles(first, end)) mBuilt = false;
    first = end;
    vertices = indices = 0;
  };
  for (UPInt i = from; i < n; ++i) {
    const MeshCacheItem* item = mpPrimitive->GetInstance(i).pMesh->pCacheItem;
    const UInt8* v = nullptr;
    const UInt16* x = nullptr;
    if (!item || !cache->ReadItem(item, &v, &x)) {
      // Drawn singly (or left out when evicted), between two runs.
      close(i);
      if (!AddSingles(i, i + 1)) mBuilt = false;
      first = i + 1;
      continue;
    }
    // Tested before the entry is added: 65000 + 600 vertices would exceed 65535, the reach of
    // 16-bit indices, so the run closes and this entry opens the next. The i > first test avoids
    // closing an empty run.
    if (i > first && (i - first == mBuiltLimit || vertices + item->VertexCount > 0xFFFF)) close(i);
    vertices += item->VertexCount;
    indices += item->IndexCount;
  }
  close(n);
  cache->UnlockBuffers();
  return true;
}

bool DrawBundle::AddBatch(MeshCacheBase* cache, UPInt first, UPInt end, UInt32 vertices, UInt32 indices) {
  const UInt32 stride = mpFormat->Size, batchStride = mpBatchFormat->Size;
  // The batch index: the batch format's one per-instance element.
  const UInt32 slotAt = mpBatchFormat->FindInstanceElement()->Offset;
  BatchMesh batch;
  batch.pMesh = Ptr<Mesh>::Adopt(HeapNew<Mesh>(mpHeap));
  if (!batch.pMesh) return false;
  batch.pMesh->pFormat = mpBatchFormat;
  batch.First = UInt32(first);
  batch.End = UInt32(end);
  Mesh* meshes[1] = {batch.pMesh.Get()};
  MeshCacheItem* item = nullptr;
  UInt8* out = nullptr;
  UInt16* outIndices = nullptr;
  if (cache->AllocCacheItem(&item, &out, &outIndices, nullptr, meshes, 1, vertices * batchStride, vertices, indices,
                            false) != kMCAlloc_Success ||
      !item)
    return false;
  // Each failure from here on undoes the steps before it, so false leaves neither an item nor a
  // recorded batch.
  if (!mBatchMeshes.PushBack(batch)) {
    cache->Evict(item, nullptr, nullptr);
    return false;
  }
  if (!mpPrimitive->AddItem(item, kBatch_Batch, mpBatchFormat, UInt32(first), UInt32(end - first))) {
    cache->Evict(item, nullptr, nullptr);
    mBatchMeshes.PopBack();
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
      // Written after the copy and the zero fill, which could otherwise overwrite it. The slot is
      // one byte and counts from the run's first entry.
      d[slotAt] = UInt8(i - first);
    }
    // Indices are rebased onto the joined vertices: after a source of 4 vertices, the next one's
    // index 2 becomes 6.
    for (UInt32 k = 0; k < source->IndexCount; ++k) *outIndices++ = UInt16(x[k] + base);
    base += source->VertexCount;
  }
  ++mBatchesBuilt;
  return true;
}

void DrawBundle::MarkChanged(UPInt index) {
  if (index < mChangedFrom) mChangedFrom = index;
}

void DrawBundle::ReleaseBatches(MeshCacheBase* cache) {
  mBuilt = false;
  // The items refer to the batches' cache items, so they go before those are evicted.
  if (mpPrimitive) mpPrimitive->ClearItems();
  if (mBatchMeshes.IsEmpty()) return;
  for (UPInt i = 0; i < mBatchMeshes.GetSize(); ++i)
    if (cache && mBatchMeshes[i].pMesh->pCacheItem) cache->Evict(mBatchMeshes[i].pMesh->pCacheItem, nullptr, nullptr);
  mBatchMeshes.Clear();
}

// Walks entries and items in step. An evicted batch mesh is tolerated, as its item cannot be
// compared, and an entry built without a cache item must have no item. At the end no item or batch
// may be left over.
bool DrawBundle::CheckItems() const {
  if (!mpPrimitive || !mBuilt) return true;
  const UPInt n = mpPrimitive->GetInstanceCount();
  if (mBuiltItems.GetSize() != n) return false;
  const PrimitiveMeshItem* item = mpPrimitive->GetFirstItem();
  UPInt b = 0;
  for (UPInt i = 0; i < n;) {
    if (b < mBatchMeshes.GetSize() && mBatchMeshes[b].First == i) {
      const BatchMesh& batch = mBatchMeshes[b++];
      const MeshCacheItem* cached = batch.pMesh->pCacheItem;
      if (!item || item->BatchKind != kBatch_Batch || item->FirstInstance != i || batch.End <= i ||
          batch.End > n || item->InstanceCount != batch.End - i || (cached && item->pCacheItem != cached))
        return false;
      i = batch.End;
      item = item->pNext;
      continue;
    }
    if (mBuiltItems[i]) {
      if (!item || item->BatchKind != kBatch_Single || item->FirstInstance != i || item->InstanceCount != 1 ||
          item->pCacheItem != mBuiltItems[i])
        return false;
      item = item->pNext;
    }
    ++i;
  }
  return !item && b == mBatchMeshes.GetSize();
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
  mBatchesBuilt = 0;
  if (!mpPrimitive) return false;
  MeshCacheBase* cache = hal->GetMeshCache();
  bool batchLost = false;
  const UPInt from = FirstStale(cache, &batchLost);
  if (from == kUnchanged && !batchLost) {
    // Drawn as built: the batches' sources and the batches go on the
    // current-frame list, as when the batches were made.
    if (cache && !mBatchMeshes.IsEmpty()) {
      // FirstStale has just confirmed that these pointers match the entries' current cache items.
      for (UPInt i = 0; i < mBuiltItems.GetSize(); ++i)
        if (mBuiltItems[i]) cache->MarkUsed(mBuiltItems[i]);
      for (UPInt b = 0; b < mBatchMeshes.GetSize(); ++b) cache->MarkUsed(mBatchMeshes[b].pMesh->pCacheItem);
    }
    AMB_ASSERT(CheckItems());
    return false;
  }
  RebuildItems(cache, from);
  AMB_ASSERT(CheckItems());
  return false;
}

void DrawBundle::Draw(HALBase* hal) {
  if (mpPrimitive && mpPrimitive->GetInstanceCount()) hal->DrawProcessedPrimitive(mpPrimitive.Get(), nullptr, nullptr);
}

}  // namespace Render
}  // namespace Ambrel
