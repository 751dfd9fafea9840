// Test support: a device-less HAL that records what the renderer front end
// asks of it (draws, mask and blend brackets) over a mesh cache in heap
// blocks that can be told to have no room. No GL; used by unit tests and
// the render tree fuzzer. Render thread only.
#ifndef AMBREL_TESTS_RENDER_RECORDINGHAL_H
#define AMBREL_TESTS_RENDER_RECORDINGHAL_H

#include "render/HALBase.h"
#include "tests/render/StubMeshCache.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace Ambrel {
namespace Render {
namespace Test {

// Items are heap records; preparation checks the staged indices and can
// be told that the cache has no room. Readable items also keep their
// vertices (in the mesh's format) and indices, which the CPU can read
// back, and the cache then allocates items for batches.
class HeapMeshCache : public StubMeshCache {
 public:
  static constexpr MeshCacheParams kParams = {0, 0, 0, 0, 0x10000, 0, 24, 0, 0, 0x10000, 0x8000};
  HeapMeshCache() : StubMeshCache(kParams, 0x40000) {}
  struct HeapItem : MeshCacheItem {
    UInt8* pVertices;
    UInt16* pIndices;
  };
  bool PrepareMesh(Mesh* mesh, const MeshStagedPrimitive* primitives, UInt32 count, UInt32) override {
    ++Prepares;
    if (NoRoom) return false;
    UInt32 v = 0, i = 0;
    StageCounts(mesh, &v, &i);
    for (UInt32 k = 0; k < count; ++k) {
      // Every index names a vertex of its primitive.
      const UInt16* indices = reinterpret_cast<const UInt16*>(mStaging.pData + primitives[k].IndexOffset);
      for (UInt32 n = 0; n < primitives[k].IndexCount; ++n)
        if (indices[n] >= primitives[k].VertexCount) ++BadIndices;
    }
    if (Readable) {
      // As the device cache: a piece without a format (its texture could
      // not be made) holds nothing.
      if (!mesh->pFormat) return true;
      MeshCacheItem* item = nullptr;
      UInt8* vertices = nullptr;
      UInt16* indices = nullptr;
      if (AllocCacheItem(&item, &vertices, &indices, nullptr, &mesh, 1, v * mesh->pFormat->Size, v, i, false) !=
          kMCAlloc_Success)
        return true;
      UInt32 base = 0;
      for (UInt32 k = 0; k < count; ++k) {
        WriteVertices(vertices, *mesh->pFormat, primitives[k]);
        CopyIndices(indices, primitives[k], base);
        vertices += UPInt(primitives[k].VertexCount) * mesh->pFormat->Size;
        indices += primitives[k].IndexCount;
        base += primitives[k].VertexCount;
      }
      return true;
    }
    MeshCacheItem* item = CreateItem(nullptr, &mLists, sizeof(MeshCacheItem), &mesh, 1, v * 12 + i * 2, v, i);
    if (!item) return true;
    AttachItem(mesh, item);
    return true;
  }
  UInt32 AllocCacheItem(MeshCacheItem** itemOut, UInt8** verticesOut, UInt16** indicesOut, void* owner,
                        Mesh* const* meshes, UInt32 meshCount, UInt32 vertexBytes, UInt32 vertexCount,
                        UInt32 indexCount, bool) override {
    if (!Readable) return kMCAlloc_Failed;
    const UPInt bytes = vertexBytes + 2 * UPInt(indexCount);
    HeapItem* item = static_cast<HeapItem*>(CreateItem(owner, &mLists, sizeof(HeapItem) + bytes, meshes, meshCount,
                                                       UInt32(bytes), vertexCount, indexCount));
    if (!item) return kMCAlloc_Failed;
    item->pVertices = reinterpret_cast<UInt8*>(item + 1);
    item->pIndices = reinterpret_cast<UInt16*>(item->pVertices + vertexBytes);
    *itemOut = item;
    *verticesOut = item->pVertices;
    *indicesOut = item->pIndices;
    ++Allocs;
    return kMCAlloc_Success;
  }
  bool ReadItem(const MeshCacheItem* item, const UInt8** verticesOut, const UInt16** indicesOut) const override {
    if (!Readable) return false;
    *verticesOut = static_cast<const HeapItem*>(item)->pVertices;
    *indicesOut = static_cast<const HeapItem*>(item)->pIndices;
    return true;
  }

  bool NoRoom = false;
  bool Readable = false;
  UInt32 Prepares = 0;
  UInt32 BadIndices = 0;
  UInt32 Allocs = 0;
};

// One instance as a draw showed it: its matrix, and the vertices (in the
// single format, batch slot left out) and indices of its triangles.
struct DrawnInstance {
  Matrix2D M;
  Matrix2D VertexMatrix;  // the mesh's, stored coordinates to shape space
  std::vector<UInt8> Vertices;
  std::vector<UInt16> Indices;  // from the instance's first vertex
  bool operator==(const DrawnInstance& o) const {
    return memcmp(&M, &o.M, sizeof(M)) == 0 && memcmp(&VertexMatrix, &o.VertexMatrix, sizeof(M)) == 0 &&
           Vertices == o.Vertices && Indices == o.Indices;
  }
};

class RecordingHAL : public HALBase {
 public:
  RecordingHAL() {
    HALInitParams params;
    if (InitHAL(params)) mState |= kHAL_Initialized;
    // The batch format of shapes: their vertex with a batch index byte.
    UInt32 n = 0;
    for (; kShapeVertexFormat.pElements[n].Attribute; ++n) mBatchElements[n] = kShapeVertexFormat.pElements[n];
    mBatchElements[n] = {kShapeVertexFormat.Size, kVertexAttr_Instance | 0x421};
    mBatchElements[n + 1] = {0, 0};
    mBatchFormat = {kShapeVertexFormat.Size + 4, mBatchElements, nullptr};
  }
  ~RecordingHAL() override { ShutdownHAL(); }

  MeshCacheBase* GetMeshCache() override { return &Cache; }
  void MapVertexFormat(UInt32, const VertexFormat* source, const VertexFormat** singleOut,
                       const VertexFormat** batchOut, const VertexFormat** instancedOut, UInt32) override {
    *singleOut = source;
    if (batchOut) *batchOut = Batching && source == &kShapeVertexFormat ? &mBatchFormat : nullptr;
    if (instancedOut) *instancedOut = nullptr;
  }
  void DrawProcessedPrimitive(Primitive* primitive, PrimitiveMeshItem*, PrimitiveMeshItem*) override {
    if (!(mState & kHAL_InDisplay)) ++Faults;
    ++Primitives;
    LastFillKind = primitive->GetFill() ? primitive->GetFill()->GetKind() : 0;
    for (PrimitiveMeshItem* item = primitive->GetFirstItem(); item; item = item->pNext) {
      ++Draws;
      Instances += item->InstanceCount;
      if (!item->pCacheItem || item->FirstInstance + item->InstanceCount > primitive->GetInstanceCount()) ++Faults;
      else if (item->BatchKind == kBatch_Batch) CheckBatch(primitive, item);
      if (Record && item->pCacheItem) RecordItem(primitive, item);
    }
    for (UPInt i = 0; i < primitive->GetInstanceCount(); ++i) {
      const Matrix2D m = primitive->GetInstance(i).Matrix.GetMatrix2D();
      if (!std::isfinite(m.M[0][0] + m.M[0][1] + m.M[0][3] + m.M[1][0] + m.M[1][1] + m.M[1][3])) ++NonFinite;
    }
    if (mState & kHAL_SubmittingMask) ++MaskDraws;
  }
  UPInt QueueRenderItem(RenderQueueItem* item, void* data) override {
    ++Queued;
    return HALBase::QueueRenderItem(item, data);
  }
  void PushMask_BeginSubmit(MaskPrimitive* mask) override {
    ++MaskPushes;
    HALBase::PushMask_BeginSubmit(mask);
    if (mMaskDepth > MaxMaskDepth) MaxMaskDepth = mMaskDepth;
  }
  void PopMask() override {
    if (mMaskDepth == 0) ++Faults;
    ++MaskPops;
    HALBase::PopMask();
  }
  void PushBlendMode(UInt32 mode) override {
    ++BlendPushes;
    HALBase::PushBlendMode(mode);
  }
  void PopBlendMode() override {
    if (mBlendStack.IsEmpty()) ++Faults;
    ++BlendPops;
    HALBase::PopBlendMode();
  }
  // A batch item holds its instances' vertices in turn, each tagged with
  // its slot, and their indices moved past the vertices before them.
  void CheckBatch(const Primitive* primitive, const PrimitiveMeshItem* item) {
    ++BatchItems;
    const UInt8* out = nullptr;
    const UInt16* outIndices = nullptr;
    if (item->pFormat != &mBatchFormat || !Cache.ReadItem(item->pCacheItem, &out, &outIndices)) {
      ++BadBatches;
      return;
    }
    const UInt32 stride = kShapeVertexFormat.Size;
    UInt32 base = 0, indexBase = 0;
    for (UInt32 s = 0; s < item->InstanceCount; ++s) {
      const MeshCacheItem* source = primitive->GetInstance(item->FirstInstance + s).pMesh->pCacheItem;
      const UInt8* v = nullptr;
      const UInt16* x = nullptr;
      if (!source || !Cache.ReadItem(source, &v, &x)) {
        ++BadBatches;
        return;
      }
      for (UInt32 k = 0; k < source->VertexCount; ++k) {
        const UInt8* d = out + UPInt(base + k) * mBatchFormat.Size;
        if (memcmp(d, v + UPInt(k) * stride, stride) != 0 || d[stride] != s) ++BadBatches;
      }
      for (UInt32 k = 0; k < source->IndexCount; ++k)
        if (outIndices[indexBase + k] != x[k] + base) ++BadBatches;
      base += source->VertexCount;
      indexBase += source->IndexCount;
    }
    if (base != item->pCacheItem->VertexCount || indexBase != item->pCacheItem->IndexCount) ++BadBatches;
  }
  // Appends what item draws to Drawn, instance by instance (readable
  // caches only).
  void RecordItem(const Primitive* primitive, const PrimitiveMeshItem* item) {
    const UInt8* v = nullptr;
    const UInt16* x = nullptr;
    if (!Cache.ReadItem(item->pCacheItem, &v, &x)) return;
    const UInt32 stride = kShapeVertexFormat.Size, itemStride = item->pFormat->Size;
    const UInt32 vertices = item->pCacheItem->VertexCount, indices = item->pCacheItem->IndexCount;
    std::vector<DrawnInstance> slots(item->InstanceCount);
    std::vector<UInt32> first(item->InstanceCount, ~0u);
    for (UInt32 k = 0; k < vertices; ++k) {
      const UInt8* at = v + UPInt(k) * itemStride;
      const UInt32 s = item->BatchKind == kBatch_Batch ? at[stride] : 0;
      if (s >= item->InstanceCount) {
        ++Faults;
        return;
      }
      if (first[s] == ~0u) first[s] = k;
      slots[s].Vertices.insert(slots[s].Vertices.end(), at, at + stride);
    }
    for (UInt32 k = 0; k + 2 < indices; k += 3) {
      const UInt32 s = item->BatchKind == kBatch_Batch ? v[UPInt(x[k]) * itemStride + stride] : 0;
      for (UInt32 j = 0; j < 3; ++j) slots[s].Indices.push_back(UInt16(x[k + j] - first[s]));
    }
    for (UInt32 s = 0; s < item->InstanceCount; ++s) {
      const PrimitiveInstance& instance = primitive->GetInstance(item->FirstInstance + s);
      slots[s].M = instance.Matrix.GetMatrix2D();
      slots[s].VertexMatrix = instance.pMesh->VertexMatrix;
      Drawn.push_back(slots[s]);
    }
  }
  void ClearCounts() {
    BatchItems = BadBatches = 0;
    Primitives = Draws = Instances = MaskDraws = MaskPushes = MaskPops = BlendPushes = BlendPops = Faults = NonFinite = 0;
    Queued = 0;
    MaxMaskDepth = 0;
    Drawn.clear();
  }

  HeapMeshCache Cache;
  bool Batching = false;  // hand out the batch format of shapes
  bool Record = false;    // fill Drawn
  std::vector<DrawnInstance> Drawn;
  UInt32 BatchItems = 0, BadBatches = 0;
  UInt32 Primitives = 0, Draws = 0, Instances = 0, MaskDraws = 0, MaskPushes = 0, MaskPops = 0, BlendPushes = 0, BlendPops = 0;
  UInt32 Faults = 0, NonFinite = 0;
  UInt32 Queued = 0;  // items handed to the render queue
  UInt32 LastFillKind = 0;
  UPInt MaxMaskDepth = 0;

 private:
  VertexElement mBatchElements[16];
  VertexFormat mBatchFormat;
};

}  // namespace Test
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_TESTS_RENDER_RECORDINGHAL_H
