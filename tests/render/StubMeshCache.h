// Test support: a mesh cache without a device. Items are heap records that
// eviction frees at once; mesh preparation is the deriving test's; the
// device's own allocation always fails. Render thread only.
#ifndef AMBREL_TESTS_RENDER_STUBMESHCACHE_H
#define AMBREL_TESTS_RENDER_STUBMESHCACHE_H

#include "render/MeshCacheBase.h"

namespace Ambrel {
namespace Render {
namespace Test {

class StubMeshCache : public MeshCacheBase {
 public:
  StubMeshCache(const MeshCacheParams& params, UPInt stagingBytes)
      : MeshCacheBase(Memory::GetGlobalHeap(), params) {
    mStaging.Init(mpHeap, stagingBytes);
  }
  ~StubMeshCache() override { EvictAllLists(); }
  void UnlockBuffers() override {}
  void EndFrame() override { ShiftGenerations(); }
  bool LockBuffers() override { return true; }
  UPInt Evict(MeshCacheItem* item, RangeAllocator*, void*) override {
    const UPInt bytes = item->TotalBytes;
    RemoveItem(item, nullptr, true);
    ++Evictions;
    return bytes;
  }
  UInt32 AllocCacheItem(MeshCacheItem**, UInt8**, UInt16**, void*, Mesh* const*, UInt32, UInt32, UInt32, UInt32,
                        bool) override {
    return kMCAlloc_Failed;
  }
  void GetStats(UInt32 statsOut[kStatWords]) const override {
    for (int i = 0; i < kStatWords; ++i) statsOut[i] = 0;
  }
  void ClearCache() override { EvictAllLists(); }
  bool SetParams(const MeshCacheParams& p) override { return mParams = p, true; }
  bool IsLocked() const override { return false; }
  UInt32 GetBufferMode() const override { return 1; }

  int Evictions = 0;
};

}  // namespace Test
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_TESTS_RENDER_STUBMESHCACHE_H
