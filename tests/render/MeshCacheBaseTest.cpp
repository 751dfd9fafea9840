/*
 * Exercises the mesh cache's item lists and its staging area through a small concrete cache. Items
 * start on the new list; once marked used they join the current frame and age by one list at each
 * EndFrame until they reach the LRU list, where eviction takes the oldest. The staging tests
 * follow the other path: primitives are staged per mesh, PrepareStaged leads to PrepareMesh, which
 * creates the item, and ReleaseStaged then empties the staging area. Byte sums of the lists and
 * reference counts of the meshes serve as evidence.
 */
#include "render/MeshCacheBase.h"
#include "tests/render/StubMeshCache.h"

#include <gtest/gtest.h>

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

const MeshCacheParams kParams = {0, 0, 0, 0, 0x1000, 0, 24, 5, 0x2000, 0x4000, 0x1800};

// Frees items at once; answers their bytes.
class HeapCache : public Test::StubMeshCache {
 public:
  HeapCache() : StubMeshCache(kParams, 0x1000) {}
  // Sizes the item from the staged totals, 12 bytes a vertex and 2 an index, then rebases each
  // primitive's indices by 100 and keeps the last one for the test to read. The indices pass
  // through a buffer of 16, so no primitive prepared here may have more.
  bool PrepareMesh(Mesh* mesh, const MeshStagedPrimitive* prims, UInt32 count, UInt32) override {
    UInt32 v, i;
    StageCounts(mesh, &v, &i);
    MeshCacheItem* item = CreateItem(nullptr, &mLists, sizeof(MeshCacheItem), &mesh, 1, v * 12 + i * 2, v, i);
    if (!item) return false;
    for (UInt32 k = 0; k < count; ++k) {
      UInt16 idx[16];
      CopyIndices(idx, prims[k], 100);
      LastIndex = idx[prims[k].IndexCount - 1];
    }
    return true;
  }
  // Goes around staging so that a test can choose the byte size itself; the 1 vertex and 3 indices
  // are filler.
  MeshCacheItem* Make(Mesh* mesh, UInt32 bytes) {
    return CreateItem(nullptr, &mLists, sizeof(MeshCacheItem), &mesh, 1, bytes, 1, 3);
  }
  UInt16 LastIndex = 0;
};

TEST(MeshCacheBase, ItemsMoveThroughTheGenerations) {
  HeapCache cache;
  Ptr<Mesh> m[3];
  MeshCacheItem* items[3];
  for (int i = 0; i < 3; ++i) {
    m[i] = Ptr<Mesh>::Adopt(HeapNew<Mesh>(Memory::GetGlobalHeap()));
    items[i] = cache.Make(m[i].Get(), 100 * (i + 1));
    ASSERT_NE(items[i], nullptr);
    EXPECT_EQ(m[i]->pCacheItem, items[i]);
    // One reference is the test's, taken over by Adopt; the second belongs to the cache item.
    EXPECT_EQ(m[i]->GetRefCount(), 2);
  }
  EXPECT_EQ(cache.GetList(kMCList_New).Bytes, 600u);
  EXPECT_EQ(cache.GetList(kMCList_New).pFirst, items[2]);  // newest in front
  cache.MarkUsed(items[0]);
  cache.MarkUsed(items[1]);
  EXPECT_EQ(items[0]->State, UInt32(kMCList_CurrentFrame));
  EXPECT_EQ(cache.GetList(kMCList_CurrentFrame).Bytes, 300u);
  cache.EndFrame();
  EXPECT_EQ(items[1]->State, UInt32(kMCList_PrevFrame));
  EXPECT_EQ(cache.GetList(kMCList_PrevFrame).Bytes, 300u);
  cache.MarkUsed(items[0]);
  cache.EndFrame();  // items[1] goes to the LRU list, items[0] to previous frame
  EXPECT_EQ(items[1]->State, UInt32(kMCList_LRU));
  EXPECT_EQ(items[0]->State, UInt32(kMCList_PrevFrame));
  EXPECT_EQ(cache.GetList(kMCList_LRU).Bytes, 200u);
  EXPECT_EQ(cache.GetList(kMCList_CurrentFrame).Bytes, 0u);
  // items[2] has stayed on the new list through two EndFrame calls: an item ages only after it was
  // marked used.
  cache.MarkUsed(items[2]);
  cache.EndFrame();
  cache.EndFrame();  // LRU now: items[2], items[0], items[1], newest first
  EXPECT_EQ(cache.GetList(kMCList_LRU).pFirst, items[2]);
  EXPECT_EQ(items[0]->pPrev, items[2]);
  EXPECT_EQ(cache.GetList(kMCList_LRU).pLast, items[1]);
  // Oldest first, until one eviction yields 150 bytes.
  EXPECT_TRUE(cache.EvictFromList(kMCList_LRU, nullptr, 150));
  EXPECT_EQ(cache.Evictions, 1);
  EXPECT_EQ(m[1]->pCacheItem, nullptr);
  EXPECT_EQ(m[1]->GetRefCount(), 1);
  // The list still holds 100 + 300 bytes, which cannot make up 1000. Both items are evicted and
  // the answer is false all the same, so false does not mean that nothing was freed.
  EXPECT_FALSE(cache.EvictFromListAbove(kMCList_LRU, nullptr, 1000, 100));
  EXPECT_EQ(cache.Evictions, 3);
  EXPECT_EQ(cache.GetList(kMCList_LRU).Bytes, 0u);
  EXPECT_EQ(cache.GetItemCount(), 0u);
}

TEST(MeshCacheBase, ParkedItemsLeaveTheirMeshesButKeepTheirBytes) {
  HeapCache cache;
  Ptr<Mesh> m = Ptr<Mesh>::Adopt(HeapNew<Mesh>(Memory::GetGlobalHeap()));
  MeshCacheItem* item = cache.Make(m.Get(), 64);
  // Parking cuts the link from mesh to item at once, yet the 64 bytes stay counted, now under the
  // pending-free list, until the item is evicted.
  cache.ParkItem(item);
  EXPECT_EQ(m->pCacheItem, nullptr);
  EXPECT_EQ(item->State, UInt32(kMCList_PendingFree));
  EXPECT_EQ(cache.GetList(kMCList_PendingFree).Bytes, 64u);
  EXPECT_EQ(cache.GetList(kMCList_New).Bytes, 0u);
  cache.MarkUsed(item);  // an evicted item is not revived
  EXPECT_EQ(item->State, UInt32(kMCList_PendingFree));
  cache.EvictAllItems(nullptr);
  EXPECT_EQ(cache.GetItemCount(), 0u);
}

TEST(MeshCacheBase, StagedPrimitivesCountPerMesh) {
  HeapCache cache;
  Ptr<Mesh> a = Ptr<Mesh>::Adopt(HeapNew<Mesh>(Memory::GetGlobalHeap()));
  Ptr<Mesh> b = Ptr<Mesh>::Adopt(HeapNew<Mesh>(Memory::GetGlobalHeap()));
  ShapeVertex v[4] = {};
  const UInt16 idx[6] = {0, 1, 2, 0, 2, 3};
  ASSERT_TRUE(cache.StageMesh(a.Get(), &kShapeVertexFormat, v, 4, idx, 6));
  ASSERT_TRUE(cache.StageMesh(a.Get(), &kShapeVertexFormat, v, 3, idx, 3));
  ASSERT_TRUE(cache.StageMesh(b.Get(), &kShapeVertexFormat, v, 4, idx, 6));
  UInt32 vc, ic;
  cache.StageCounts(a.Get(), &vc, &ic);
  EXPECT_EQ(vc, 7u);
  EXPECT_EQ(ic, 9u);
  // Past the staging block: refused.
  static ShapeVertex big[400];
  EXPECT_FALSE(cache.StageMesh(b.Get(), &kShapeVertexFormat, big, 400, idx, 6));
  EXPECT_TRUE(cache.PrepareStaged(0));
  // The last index of b is 3, rebased to 103; a's second primitive would have given 102, so b was
  // prepared last.
  EXPECT_EQ(cache.LastIndex, 103);
  EXPECT_NE(a->pCacheItem, nullptr);
  EXPECT_NE(b->pCacheItem, nullptr);
  cache.ReleaseStaged();
  EXPECT_EQ(cache.GetStagedCount(), 0u);
}

TEST(MeshCacheBase, StagingOutputTakesMeshesWholeOrNotAtAll) {
  HeapCache cache;
  Ptr<Mesh> a = Ptr<Mesh>::Adopt(HeapNew<Mesh>(Memory::GetGlobalHeap()));
  Ptr<Mesh> b = Ptr<Mesh>::Adopt(HeapNew<Mesh>(Memory::GetGlobalHeap()));
  Mesh* meshes[2] = {a.Get(), b.Get()};
  const VertexFormat* formats[1] = {&kShapeVertexFormat};
  MeshStagingOutput out(&cache, meshes);
  // The last value of each descriptor is the index into meshes: the first fills a with 4 vertices
  // and 6 indices, the second fills b with 3 and 3.
  MeshDescriptor d[2] = {{4, 6, 0, 0, 0, 0, 0}, {3, 3, 0, 0, 0, 0, 1}};
  const Matrix2D vm(0.5f, 0, 0, 0.5f, 1, 2);
  ASSERT_TRUE(out.Begin(d, 2, formats, vm));
  ShapeVertex v[4] = {};
  v[3].x = 77;
  const UInt16 idx[6] = {0, 1, 2, 0, 2, 3};
  out.SetVertices(0, 0, v, 2);
  out.SetVertices(0, 2, v + 2, 2);
  out.SetVertices(0, 3, v, 4);  // past the mesh: ignored
  out.SetIndices(0, 0, idx, 6);
  out.SetVertices(1, 0, v, 3);
  out.SetIndices(1, 0, idx, 3);
  out.End();
  EXPECT_EQ(a->VertexMatrix, vm);
  UInt32 vc, ic;
  cache.StageCounts(b.Get(), &vc, &ic);
  EXPECT_EQ(vc, 3u);
  EXPECT_EQ(ic, 3u);
  EXPECT_EQ(cache.GetStagedCount(), 2u);
  // Too large for what is left: nothing of it stays staged.
  MeshDescriptor big[2] = {{10, 3, 0, 0, 0, 0, 0}, {400, 3, 0, 0, 0, 0, 0}};
  EXPECT_FALSE(out.Begin(big, 2, formats, vm));
  EXPECT_EQ(cache.GetStagedCount(), 2u);
  EXPECT_TRUE(cache.StageMesh(b.Get(), &kShapeVertexFormat, v, 4, idx, 6));  // the room is still there
  EXPECT_TRUE(cache.PrepareStaged(0));
  cache.ReleaseStaged();
}

}  // namespace
