#include "render/front/DrawBundle.h"

namespace Ambrel {
namespace Render {

// DrawFillRegistry

PrimitiveFill* DrawFillRegistry::CreateFill(const DrawFillDesc& desc) {
  for (UPInt i = 0; i < mFills.GetSize(); ++i)
    if (mFills[i].Desc == desc) {
      mFills[i].pFill->AddRef();
      return mFills[i].pFill.Get();
    }
  Ptr<PrimitiveFill> fill;
  if (desc.pTexture0)
    fill = Ptr<PrimitiveFill>::Adopt(
        HeapNew<PrimitiveFill>(mpHeap, desc.Kind, desc.pTexture0, desc.Sampler, desc.pTexture1, desc.Sampler));
  else
    fill = Ptr<PrimitiveFill>::Adopt(HeapNew<PrimitiveFill>(mpHeap, desc.Kind, desc.Color));
  if (!fill) return nullptr;
  Entry e;
  e.Desc = desc;
  e.pFill = fill;
  if (!mFills.PushBack(e)) return nullptr;
  fill->AddRef();
  return fill.Get();
}

void DrawFillRegistry::ReleaseUnused() {
  UPInt kept = 0;
  for (UPInt i = 0; i < mFills.GetSize(); ++i) {
    if (mFills[i].pFill->GetRefCount() == 1) continue;
    if (kept != i) mFills[kept] = mFills[i];
    ++kept;
  }
  mFills.Resize(kept);
}

// DrawBundle

DrawBundle::DrawBundle(Heap* heap, PrimitiveFill* fill, const VertexFormat* format)
    : mpHeap(heap), mpPrimitive(Ptr<Primitive>::Adopt(HeapNew<Primitive>(heap, fill))), mpFormat(format) {}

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
  // One single-draw item per entry: a single item draws one instance.
  mpPrimitive->ClearItems();
  const UPInt n = mpPrimitive->GetInstanceCount();
  for (UPInt i = 0; i < n; ++i) {
    MeshCacheItem* item = mpPrimitive->GetInstance(i).pMesh->pCacheItem;
    if (item && !mpPrimitive->AddItem(item, kBatch_Single, mpFormat, UInt32(i), 1)) return false;
  }
  mpPrimitive->SetHasMeshes(n != 0);
  return true;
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
  (void)hal, (void)data;
  if (!mpPrimitive) return false;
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
  return false;
}

void DrawBundle::Draw(HALBase* hal) {
  if (mpPrimitive && mpPrimitive->GetInstanceCount()) hal->DrawProcessedPrimitive(mpPrimitive.Get(), nullptr, nullptr);
}

}  // namespace Render
}  // namespace Ambrel
