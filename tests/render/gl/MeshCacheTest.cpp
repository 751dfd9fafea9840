// The GL mesh cache in both buffer modes on the headless fixture: the
// size split, placement and its result codes, growth and shrinking, and
// items whose fence is pending keeping their memory.
#include "render/gl/FenceManager.h"
#include "render/gl/MeshCache.h"
#include "tests/render/gl/GlFixture.h"
#include "tests/render/gl/RecordingGL.h"

#include <cstring>

namespace Ambrel {
namespace Render {
namespace GL {
namespace {

const UInt32 kMB3 = 0x300000;

MeshCacheParams DefaultParams() {
  return MeshCacheParams{kMB3, 0x1000000, kMB3, 0xA00000, 0x200000, 0x40000, 24, 5, 0x2000, 0x4000, 0x1800};
}

// Fences the test passes by hand.
class HandFences : public Render::FenceManager {
 public:
  ~HandFences() override { Shutdown(); }
  void Flush() override {}
  bool IsPending(UInt32, UInt64 handle) const override { return handle > Passed; }
  void WaitFence(UInt32, UInt64 handle) const override {
    if (Passed < handle) const_cast<HandFences*>(this)->Passed = handle;
  }
  bool CreateSync(UInt64* handleOut) override {
    *handleOut = ++Created;
    return true;
  }
  void DeleteSync(UInt64) override {}
  UInt64 Passed = 0;
  UInt64 Created = 0;
};

class GlMeshCacheTest : public GlFixture {
 protected:
  void SetUp() override {
    GlFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    mRecorder = new RecordingGL(mGL);
  }
  void TearDown() override {
    if (mCache) {
      mCache->~MeshCache();
      Memory::Free(mCache);
    }
    delete mRecorder;
    GlFixture::TearDown();
  }
  bool Make(const MeshCacheParams& params, bool shim, Render::FenceManager* fences, UInt32 caps = 0x3 | (4096u << 16)) {
    if (shim && !mRecorder->EnableAppleSyncShim()) return false;
    if (shim) caps |= 0x1040;
    mCache = HeapNew<MeshCache>(Memory::GetGlobalHeap(), Memory::GetGlobalHeap(), params);
    MeshCacheDevice device;
    device.pGL = mRecorder->GetTable();
    device.Caps = caps;
    device.pFences = fences;
    device.InstanceVectors = 6;
    return mCache->Attach(device);
  }
  // An item of vertexBytes and 2 x indexCount bytes, filled with a byte.
  UInt32 Alloc(UInt32 vertexBytes, UInt32 indexCount, GL::MeshCacheItem** itemOut) {
    Render::MeshCacheItem* item = nullptr;
    UInt8* v = nullptr;
    UInt16* i = nullptr;
    UInt32 code = mCache->AllocCacheItem(&item, &v, &i, nullptr, nullptr, 0, vertexBytes, vertexBytes / 12,
                                         indexCount, false);
    if (code == kMCAlloc_Success) {
      memset(v, 0x5A, vertexBytes);
      memset(i, 0, 2 * indexCount);
    }
    *itemOut = static_cast<GL::MeshCacheItem*>(item);
    return code;
  }
  UInt32 FreeVertexBytes() const { return mCache->GetVertexPool().Allocator.GetFreeUnits() * 16; }

  RecordingGL* mRecorder = nullptr;
  MeshCache* mCache = nullptr;
};

TEST(GlMeshCacheSplit, SplitsFiveNinthsToVertices) {
  struct Case {
    UInt32 size, vertex, index;
  } cases[] = {{kMB3, 1747616, 1398112}, {48, 16, 32}, {16, 0, 16}, {0, 0, 0}, {100, 48, 48}};
  for (const Case& c : cases) {
    UInt32 v, i;
    MeshCache::SplitSize(c.size, &v, &i);
    EXPECT_EQ(v, c.vertex) << c.size;
    EXPECT_EQ(i, c.index) << c.size;
  }
}

TEST_F(GlMeshCacheTest, ClientMemoryWithoutFencesUsesHeapBlocks) {
  ASSERT_TRUE(Make(DefaultParams(), false, nullptr));
  EXPECT_EQ(mCache->GetBufferMode(), UInt32(kBufferMode_ClientMemory));
  EXPECT_EQ(mCache->GetParams().MaxBatchInstances, 24u);  // 4096 / 6 is above 24
  // Only the quad buffer is a GL buffer.
  EXPECT_EQ(mRecorder->CountOf(FunctionId::GenBuffers), 1u);
  ASSERT_EQ(mRecorder->CallsOf(FunctionId::BufferData).size(), 1u);
  EXPECT_EQ(mRecorder->CallsOf(FunctionId::BufferData)[0].Args[1], UInt64(MeshCache::kQuadBufferBytes));
  UInt32 stats[MeshCacheBase::kStatWords];
  mCache->GetStats(stats);
  EXPECT_EQ(stats[1], 1747616u);
  EXPECT_EQ(stats[2], 1398112u);
  EXPECT_EQ(stats[8], 1747616u);
  EXPECT_EQ(stats[5], 0u);

  GL::MeshCacheItem* item;
  ASSERT_EQ(Alloc(120, 30, &item), UInt32(kMCAlloc_Success));
  EXPECT_TRUE(mCache->IsLocked());
  EXPECT_EQ(item->pVertexBuffer->GLName, 0u);
  EXPECT_EQ(item->VertexBytes, 120u);
  EXPECT_EQ(item->pVertexBuffer->ClientCopy[item->VertexOffset], 0x5A);
  mRecorder->ClearCalls();
  mCache->UnlockBuffers();
  EXPECT_FALSE(mCache->IsLocked());
  EXPECT_EQ(mRecorder->GetCalls().size(), 0u);  // unmapping only forgets the pointer
  EXPECT_EQ(item->pVertexBuffer->Mapped, nullptr);
  mCache->GetStats(stats);
  EXPECT_EQ(stats[8], 1747616u - 128u);
  // Without fences eviction frees at once.
  EXPECT_GT(mCache->Evict(item, nullptr, nullptr), 0u);
  EXPECT_EQ(FreeVertexBytes(), 1747616u);
}

TEST_F(GlMeshCacheTest, RequestAsLargeAsTheLargestUnplaceableBufferIsTooLarge) {
  MeshCacheParams params = DefaultParams();
  params.MemoryLimit = kMB3;  // no growth
  ASSERT_TRUE(Make(params, false, nullptr));
  GL::MeshCacheItem* small;
  ASSERT_EQ(Alloc(64, 3, &small), UInt32(kMCAlloc_Success));
  GL::MeshCacheItem* item;
  EXPECT_EQ(Alloc(1747616, 3, &item), UInt32(kMCAlloc_TooLarge));
  EXPECT_EQ(item, nullptr);
  EXPECT_EQ(Alloc(1747600, 3, &item), UInt32(kMCAlloc_NoRoom));
  EXPECT_EQ(Alloc(1747617, 3, &item), UInt32(kMCAlloc_TooLarge));
  // The index pool answers the same way, freeing the vertex range.
  EXPECT_EQ(Alloc(64, 1398112 / 2, &item), UInt32(kMCAlloc_TooLarge));
  EXPECT_EQ(FreeVertexBytes(), 1747616u - 64u);
  mCache->UnlockBuffers();
}

TEST_F(GlMeshCacheTest, GrowsOnDemandAndShrinksWhenUnused) {
  MeshCacheParams params = DefaultParams();
  params.ReserveSize = 0;
  params.Granularity = 0x30000;  // granules 109216 / 87392
  ASSERT_TRUE(Make(params, false, nullptr));
  EXPECT_EQ(mCache->GetVertexPool().TotalBytes, 0u);
  GL::MeshCacheItem* items[6];
  for (auto& it : items) {
    ASSERT_EQ(Alloc(100000, 100, &it), UInt32(kMCAlloc_Success));
    mCache->MarkUsed(it);
  }
  EXPECT_EQ(mCache->GetOnDemandCount(), 7u);  // six vertex buffers, one index buffer
  EXPECT_EQ(mCache->GetVertexPool().TotalBytes, 6u * 109216u);
  // Larger than a granule: never satisfied by growth.
  GL::MeshCacheItem* big;
  EXPECT_EQ(Alloc(109217, 3, &big), UInt32(kMCAlloc_TooLarge));
  mCache->UnlockBuffers();
  // Two frames unused: the items go to the LRU list, which holds less than
  // its tail limit; the used bytes still cover them.
  mCache->EndFrame();
  mCache->EndFrame();
  EXPECT_EQ(mCache->GetOnDemandCount(), 7u);
  // Evicted, the buffers are more than a granule in excess: newest go first.
  for (auto& it : items) mCache->Evict(it, nullptr, nullptr);
  // Up to one granularity of excess stays: the two oldest buffers.
  mCache->EndFrame();
  EXPECT_EQ(mCache->GetOnDemandCount(), 2u);
  EXPECT_EQ(mCache->GetVertexPool().TotalBytes, 109216u);
  EXPECT_EQ(mCache->GetIndexPool().TotalBytes, 87392u);
  EXPECT_EQ(mCache->GetVertexPool().Buffers[0]->Kind, UInt32(kMeshBuffer_OnDemand));
}

TEST_F(GlMeshCacheTest, EvictionBudgetStopsAllocationUntilTheNextLock) {
  MeshCacheParams params = DefaultParams();
  params.MemoryLimit = kMB3;  // no growth: allocation evicts
  ASSERT_TRUE(Make(params, false, nullptr));
  GL::MeshCacheItem* items[16];
  for (auto& it : items) {
    ASSERT_EQ(Alloc(100000, 3, &it), UInt32(kMCAlloc_Success));
    mCache->MarkUsed(it);
  }
  mCache->UnlockBuffers();
  mCache->EndFrame();
  mCache->EndFrame();  // all on the LRU list, items[0] the oldest
  ASSERT_TRUE(mCache->LockBuffers());
  GL::MeshCacheItem* item;
  // Three evictions make the block, but 300000 bytes pass the 256 KB budget.
  EXPECT_EQ(Alloc(250000, 3, &item), UInt32(kMCAlloc_NoRoom));
  EXPECT_EQ(mCache->GetEvictedThisLock(), 300000u);
  EXPECT_EQ(Alloc(350000, 3, &item), UInt32(kMCAlloc_NoRoom));
  EXPECT_EQ(mCache->GetEvictedThisLock(), 400000u);
  mCache->UnlockBuffers();
  ASSERT_TRUE(mCache->LockBuffers());
  EXPECT_EQ(Alloc(350000, 3, &item), UInt32(kMCAlloc_Success));  // the freed block, no eviction
  EXPECT_EQ(Alloc(250000, 3, &item), UInt32(kMCAlloc_Success));  // two evictions, within the budget
  EXPECT_EQ(mCache->GetEvictedThisLock(), 200000u);
  mCache->UnlockBuffers();
}

TEST_F(GlMeshCacheTest, MappedBuffersFlushTheirWrittenRanges) {
  HandFences fences;
  if (!Make(DefaultParams(), true, &fences)) GTEST_SKIP() << "no ES 3 sync objects for the shim";
  EXPECT_EQ(mCache->GetBufferMode(), UInt32(kBufferMode_MapBufferRange));
  EXPECT_EQ(mRecorder->CountOf(FunctionId::GenBuffers), 3u);  // quad, vertex, index
  UInt32 stats[MeshCacheBase::kStatWords];
  mCache->GetStats(stats);
  EXPECT_EQ(stats[5], 1747616u);
  EXPECT_EQ(stats[6], 1398112u);
  EXPECT_EQ(stats[1], 0u);
  GL::MeshCacheItem *a, *b;
  ASSERT_EQ(Alloc(96, 6, &a), UInt32(kMCAlloc_Success));
  ASSERT_EQ(Alloc(48, 3, &b), UInt32(kMCAlloc_Success));
  EXPECT_NE(a->pVertexBuffer->GLName, 0u);
  EXPECT_EQ(mRecorder->CountOf(FunctionId::MapBufferRangeEXT), 2u);  // once per buffer
  auto maps = mRecorder->CallsOf(FunctionId::MapBufferRangeEXT);
  EXPECT_EQ(maps[0].Args[3], 0x32u);
  mRecorder->ClearCalls();
  mCache->UnlockBuffers();
  auto flushes = mRecorder->CallsOf(FunctionId::FlushMappedBufferRangeEXT);
  ASSERT_EQ(flushes.size(), 4u);
  EXPECT_EQ(mRecorder->CountOf(FunctionId::UnmapBufferOES), 2u);
  bool sawB = false;
  for (const auto& f : flushes)
    if (f.Args[1] == b->VertexOffset && f.Args[2] == 48) sawB = true;
  EXPECT_TRUE(sawB);
  EXPECT_EQ(mGL.GetError(), GLenum(GL_NO_ERROR));
}

// In buffer mode an item that may be read back (any but a batch mesh) is
// written into its buffers' heap copies, made once a buffer holds one;
// the copies are counted as client memory, go with their buffer and never
// outgrow the pools. Client memory keeps no second copy.
TEST_F(GlMeshCacheTest, BufferModeKeepsReadableCopiesOfAllButBatchMeshes) {
  static const VertexElement kBatchElements[] = {{0, 0x0132}, {12, 0x14221}, {0, 0}};
  static const VertexFormat kBatchFormat = {16, kBatchElements, nullptr};
  MeshCacheParams params = DefaultParams();
  params.ReserveSize = 0;
  params.Granularity = 0x30000;  // granules 109216 / 87392
  for (int mode = 0; mode < 2; ++mode) {
    HandFences fences;
    if (mode == 1 && !Make(params, true, &fences)) GTEST_SKIP() << "no ES 3 sync objects for the shim";
    if (mode == 0) ASSERT_TRUE(Make(params, false, nullptr));
    ASSERT_EQ(mCache->GetBufferMode(), UInt32(mode == 0 ? kBufferMode_ClientMemory : kBufferMode_MapBufferRange));
    const MeshBufferPool& vertices = mCache->GetVertexPool();
    const MeshBufferPool& indices = mCache->GetIndexPool();
    // A batch mesh's item: its buffers take no copy in buffer mode, and
    // only client memory reads it back.
    Ptr<Mesh> batch = Ptr<Mesh>::Adopt(HeapNew<Mesh>(Memory::GetGlobalHeap()));
    batch->pFormat = &kBatchFormat;
    Mesh* meshes[1] = {batch.Get()};
    Render::MeshCacheItem* base = nullptr;
    UInt8* bv = nullptr;
    UInt16* bi = nullptr;
    ASSERT_EQ(mCache->AllocCacheItem(&base, &bv, &bi, nullptr, meshes, 1, 80000, 5000, 30, false),
              UInt32(kMCAlloc_Success));
    GL::MeshCacheItem* batchItem = static_cast<GL::MeshCacheItem*>(base);
    memset(bv, 0x33, 80000);
    const UInt8* v = nullptr;
    const UInt16* x = nullptr;
    EXPECT_EQ(mCache->ReadItem(batchItem, &v, &x), mode == 0);
    EXPECT_FALSE(batchItem->Readable);
    EXPECT_EQ(vertices.CopyBytes, 0u);
    EXPECT_EQ(indices.CopyBytes, 0u);
    // A shape mesh's item, too large for the first buffer's rest: readable
    // at once in either mode; in buffer mode its new vertex buffer and the
    // shared index buffer take copies.
    GL::MeshCacheItem* shape;
    ASSERT_EQ(Alloc(90000, 60, &shape), UInt32(kMCAlloc_Success));
    EXPECT_NE(batchItem->pVertexBuffer, shape->pVertexBuffer);
    EXPECT_EQ(batchItem->pIndexBuffer, shape->pIndexBuffer);
    ASSERT_TRUE(mCache->ReadItem(shape, &v, &x)) << mode;
    EXPECT_EQ(v[0], 0x5A);
    EXPECT_EQ(v[89999], 0x5A);
    EXPECT_EQ(shape->Readable, mode == 1);
    EXPECT_EQ(vertices.TotalBytes, 2u * 109216u);
    EXPECT_EQ(vertices.CopyBytes, mode == 1 ? 109216u : 0u);
    EXPECT_EQ(indices.CopyBytes, mode == 1 ? 87392u : 0u);
    UInt32 stats[MeshCacheBase::kStatWords];
    mCache->GetStats(stats);
    EXPECT_EQ(stats[1], mode == 1 ? 109216u : 2u * 109216u);
    EXPECT_EQ(stats[5], mode == 1 ? 2u * 109216u : 0u);
    EXPECT_TRUE(mCache->CheckCopies());
    // Unmapped, the copy still answers what was written.
    mCache->UnlockBuffers();
    ASSERT_TRUE(mCache->ReadItem(shape, &v, &x));
    EXPECT_EQ(v[45000], 0x5A);
    EXPECT_EQ(mGL.GetError(), GLenum(GL_NO_ERROR));
    // Evicted, the newest on-demand buffer (the shape's) shrinks away with
    // its copy.
    mCache->Evict(batchItem, nullptr, nullptr);
    mCache->Evict(shape, nullptr, nullptr);
    mCache->EndFrame();
    EXPECT_EQ(vertices.TotalBytes, 109216u);
    EXPECT_EQ(vertices.CopyBytes, 0u);
    EXPECT_EQ(indices.CopyBytes, mode == 1 ? 87392u : 0u);
    EXPECT_TRUE(mCache->CheckCopies());
    mCache->Reset();
    EXPECT_EQ(indices.CopyBytes, 0u);
    EXPECT_TRUE(mCache->CheckCopies());
    mCache->~MeshCache();
    Memory::Free(mCache);
    mCache = nullptr;
  }
}

TEST_F(GlMeshCacheTest, FencedItemKeepsItsRangesUntilItsFencePasses) {
  HandFences fences;
  if (!Make(DefaultParams(), true, &fences)) GTEST_SKIP() << "no ES 3 sync objects for the shim";
  GL::MeshCacheItem* item;
  ASSERT_EQ(Alloc(1000, 30, &item), UInt32(kMCAlloc_Success));
  mCache->UnlockBuffers();
  fences.BeginFrame();
  Fence* f = fences.InsertFence();
  item->Fence.Set(f);
  f->Release();
  mCache->MarkUsed(item);
  const UInt32 freeBefore = FreeVertexBytes();
  EXPECT_EQ(mCache->Evict(item, nullptr, nullptr), 0u);
  EXPECT_EQ(item->State, UInt32(kMCList_PendingFree));
  EXPECT_EQ(FreeVertexBytes(), freeBefore);
  mCache->EndFrame();  // still pending
  EXPECT_EQ(FreeVertexBytes(), freeBefore);
  EXPECT_EQ(mCache->GetList(kMCList_PendingFree).Bytes, 1060u);
  fences.Passed = fences.Created;
  mCache->EndFrame();
  EXPECT_EQ(FreeVertexBytes(), freeBefore + 1008u);
  EXPECT_EQ(mCache->GetItemCount(), 0u);
  fences.EndFrame();
}

TEST_F(GlMeshCacheTest, BatchLimitFollowsTheUniformVectors) {
  ASSERT_TRUE(Make(DefaultParams(), false, nullptr, 0x3 | (64u << 16)));
  EXPECT_EQ(mCache->GetParams().MaxBatchInstances, 10u);  // 64 / 6
  EXPECT_EQ(mCache->GetParams().StagingSize, 0x200000u);
  MeshCacheParams p = DefaultParams();
  p.EvictBudget = 5;
  p.StagingSize = 0;
  EXPECT_TRUE(mCache->SetParams(p));
  EXPECT_EQ(mCache->GetParams().EvictBudget, 0x40000u);
  EXPECT_EQ(mCache->GetParams().StagingSize, 2u * (0x4000 + 2 * 0x1800));
  EXPECT_EQ(mCache->GetParams().MaxBatchInstances, 10u);
}

TEST_F(GlMeshCacheTest, ResetDeletesEveryBuffer) {
  HandFences fences;
  if (!Make(DefaultParams(), true, &fences)) GTEST_SKIP() << "no ES 3 sync objects for the shim";
  GL::MeshCacheItem* item;
  ASSERT_EQ(Alloc(100, 3, &item), UInt32(kMCAlloc_Success));
  mCache->UnlockBuffers();
  mRecorder->ClearCalls();
  mCache->Reset();
  EXPECT_EQ(mRecorder->CountOf(FunctionId::DeleteBuffers), 3u);
  EXPECT_EQ(mCache->GetQuadBuffer(), 0u);
  EXPECT_EQ(mCache->GetItemCount(), 0u);
}

}  // namespace
}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
