// Test support: a device-less HAL that records what the renderer front end
// asks of it (draws, mask and blend brackets) over a mesh cache in heap
// blocks that can be told to have no room. No GL; used by unit tests and
// the render tree fuzzer. Render thread only.
#ifndef AMBREL_TESTS_RENDER_RECORDINGHAL_H
#define AMBREL_TESTS_RENDER_RECORDINGHAL_H

#include "render/HAL.h"
#include "tests/render/StubMeshCache.h"

#include <cmath>

namespace Ambrel {
namespace Render {
namespace Test {

// Items are heap records; preparation checks the staged indices and can
// be told that the cache has no room.
class HeapMeshCache : public StubMeshCache {
 public:
  static constexpr MeshCacheParams kParams = {0, 0, 0, 0, 0x10000, 0, 24, 0, 0, 0x10000, 0x8000};
  HeapMeshCache() : StubMeshCache(kParams, 0x40000) {}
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
    MeshCacheItem* item = CreateItem(nullptr, &mLists, sizeof(MeshCacheItem), &mesh, 1, v * 12 + i * 2, v, i);
    if (!item) return true;
    AttachItem(mesh, item);
    return true;
  }

  bool NoRoom = false;
  UInt32 Prepares = 0;
  UInt32 BadIndices = 0;
};

class RecordingHAL : public HALBase {
 public:
  RecordingHAL() {
    HALInitParams params;
    if (InitHAL(params)) mState |= kHAL_Initialized;
  }
  ~RecordingHAL() override { ShutdownHAL(); }

  MeshCacheBase* GetMeshCache() override { return &Cache; }
  void MapVertexFormat(UInt32, const VertexFormat* source, const VertexFormat** singleOut,
                       const VertexFormat** batchOut, const VertexFormat** instancedOut, UInt32) override {
    *singleOut = source;
    if (batchOut) *batchOut = source;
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
  void ClearCounts() {
    Primitives = Draws = Instances = MaskDraws = MaskPushes = MaskPops = BlendPushes = BlendPops = Faults = NonFinite = 0;
    Queued = 0;
    MaxMaskDepth = 0;
  }

  HeapMeshCache Cache;
  UInt32 Primitives = 0, Draws = 0, Instances = 0, MaskDraws = 0, MaskPushes = 0, MaskPops = 0, BlendPushes = 0, BlendPops = 0;
  UInt32 Faults = 0, NonFinite = 0;
  UInt32 Queued = 0;  // items handed to the render queue
  UInt32 LastFillKind = 0;
  UPInt MaxMaskDepth = 0;
};

}  // namespace Test
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_TESTS_RENDER_RECORDINGHAL_H
