/*
 * Fills in the records that describe draws and manages the references behind them. A primitive
 * gathers instances and a linked list of mesh items, a filter primitive keeps finished targets out
 * of their pool's reuse, and the registry hands equal descriptions the same fill. Fills are shared
 * by reference count, and the registry's own reference is what ReleaseUnused measures against.
 */
#include "render/Primitive.h"

#include "render/RenderTarget.h"

namespace Ambrel {
namespace Render {

// PrimitiveFillData

void PrimitiveFillData::Init(UInt32 kind) {
  Kind = kind;
  pSource = nullptr;
  FillMode = 0;
  if (kind == kFillData_Mask) {
    ShaderVariant = 1;
    pFormat = &kMaskVertexFormat;
  } else {
    ShaderVariant = 4;
    pFormat = &kShapeVertexFormat;
  }
}

void PrimitiveFillData::InitImage(ImageBase* image, UInt8 mode) {
  Kind = kFillData_Image;
  pSource = image;
  ShaderVariant = 6;
  FillMode = mode;
  pFormat = &kShapeVertexFormat;
}

void PrimitiveFillData::InitGradient(const GradientData* gradient) {
  Kind = kFillData_Gradient;
  pSource = gradient;
  ShaderVariant = 6;
  FillMode = 3;
  pFormat = &kShapeVertexFormat;
}

// PrimitiveFill

PrimitiveFill::PrimitiveFill(UInt32 kind, TextureBase* texture0, UInt8 sampler0, TextureBase* texture1,
                             UInt8 sampler1)
    : mKind(kind) {
  mSampler[0] = sampler0;
  mSampler[1] = sampler1;
  mpTexture[0] = texture0;
  mpTexture[1] = texture1;
}

// MaskPrimitive

bool MaskPrimitive::InsertMatrix(UPInt index, const MatrixPoolHandle& handle) {
  // An index past the end appends instead of failing.
  if (index > mAreas.GetSize()) index = mAreas.GetSize();
  return mAreas.InsertAt(index, handle);
}

void MaskPrimitive::RemoveMatrices(UPInt index, UPInt count) {
  if (index >= mAreas.GetSize()) return;
  // Compared with the remaining size rather than as index + count, which could wrap for a huge
  // count. With 5 areas, index 3 and count 10 remove 2.
  if (count > mAreas.GetSize() - index) count = mAreas.GetSize() - index;
  mAreas.RemoveMultipleAt(index, count);
}

// Primitive

Primitive::~Primitive() { ClearItems(); }

bool Primitive::InsertInstance(UPInt index, const MatrixPoolHandle& matrix, Mesh* mesh) {
  if (index > mInstances.GetSize()) index = mInstances.GetSize();
  PrimitiveInstance instance;
  instance.Matrix = matrix;
  instance.pMesh = mesh;
  if (!mInstances.InsertAt(index, instance)) return false;
  // Inserting a null mesh leaves the flag as it was, and truncating or clearing items does not
  // lower it; only SetHasMeshes(false) does.
  if (mesh) mHasMeshes = true;
  return true;
}

void Primitive::SetInstance(UPInt index, const MatrixPoolHandle& matrix, Mesh* mesh) {
  AMB_ASSERT(index < mInstances.GetSize());
  PrimitiveInstance& instance = mInstances[index];
  instance.Matrix = matrix;
  if (instance.pMesh.Get() != mesh) instance.pMesh = mesh;
  if (mesh) mHasMeshes = true;
}

void Primitive::TruncateInstances(UPInt count) {
  if (count < mInstances.GetSize()) mInstances.Truncate(count);
}

PrimitiveMeshItem* Primitive::AddItem(MeshCacheItem* cacheItem, UInt32 batchKind, const VertexFormat* format,
                                      UInt32 firstInstance, UInt32 instanceCount) {
  PrimitiveMeshItem* item = HeapNew<PrimitiveMeshItem>(Memory::HeapOrGlobal(this));
  if (!item) return nullptr;
  item->pCacheItem = cacheItem;
  item->BatchKind = batchKind;
  item->pFormat = format;
  item->FirstInstance = firstInstance;
  item->InstanceCount = instanceCount;
  // The tail pointer keeps items in the order they were added without walking the list.
  if (mpLastItem)
    mpLastItem->pNext = item;
  else
    mpFirstItem = item;
  mpLastItem = item;
  mHasMeshes = true;
  return item;
}

void Primitive::ClearItems() {
  while (PrimitiveMeshItem* item = mpFirstItem) {
    mpFirstItem = item->pNext;
    HeapDelete(item);
  }
  // Without this the next AddItem would link its item onto a freed one.
  mpLastItem = nullptr;
}

// FilterPrimitive

FilterPrimitive::~FilterPrimitive() { SetCacheResults(0, nullptr); }

void FilterPrimitive::SetCacheResults(UInt32 mode, RenderTarget* const* targets) {
  if (mode > 2) mode = 0;
  RenderTarget* kept[2] = {nullptr, nullptr};
  // New references are taken before old ones are released, so a target present in both sets cannot
  // be destroyed in between.
  for (UInt32 i = 0; i < mode; ++i) {
    kept[i] = targets[i];
    if (kept[i]) kept[i]->AddRef();
  }
  // Kept targets stay in use; dropped ones go back to their pool.
  for (RenderTarget* t : kept)
    if (t) t->SetInUse(true);
  for (int i = 0; i < 2; ++i) {
    if (!mpCached[i]) continue;
    // A target kept again stays marked in use but still loses its old reference, since the loop
    // above took a fresh one.
    if (mpCached[i] != kept[0] && mpCached[i] != kept[1]) mpCached[i]->SetInUse(false);
    mpCached[i]->Release();
  }
  mpCached[0] = kept[0];
  mpCached[1] = kept[1];
  mCacheCount = mode;
  // Mode 1 gives state 2 and mode 2 gives state 1.
  mCacheState = mode == 0 ? 0 : 3 - mode;
}

// DrawFillRegistry

PrimitiveFill* DrawFillRegistry::CreateFill(const DrawFillDesc& desc) {
  for (UPInt i = 0; i < mFills.GetSize(); ++i)
    if (mFills[i].Desc == desc) {
      // This reference is the caller's, on top of the one the registry holds.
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
  // The local pointers drop theirs on return, leaving two: the registry's and the caller's.
  fill->AddRef();
  return fill.Get();
}

void DrawFillRegistry::ReleaseUnused() {
  UPInt kept = 0;
  for (UPInt i = 0; i < mFills.GetSize(); ++i) {
    // A count of 1 is the registry's own reference. Survivors move down in order: of A, B, C with
    // B unused, C takes slot 1 and the size becomes 2.
    if (mFills[i].pFill->GetRefCount() == 1) continue;
    if (kept != i) mFills[kept] = mFills[i];
    ++kept;
  }
  mFills.Resize(kept);
}

}  // namespace Render
}  // namespace Ambrel
