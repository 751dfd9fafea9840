// The device-independent part of the mesh cache: the Mesh records it
// keys, its items on six generation lists, the staging block through which
// mesh generation hands vertices to it, and the eviction walks. A device
// cache derives and owns the memory the items point into.
//
// Lists (items are inserted at the front, the back is the oldest):
//   0 new, 1 in use, 2 current frame, 3 previous frame,
//   4 least recently used, 5 evicted while their fence is pending.
// An item's State is the index of the list it is on; each list keeps the
// total bytes of its items. Render thread only.
#ifndef AMBREL_RENDER_MESHCACHEBASE_H
#define AMBREL_RENDER_MESHCACHEBASE_H

#include "kernel/LinkedList.h"
#include "kernel/RangeAllocator.h"
#include "kernel/RefCount.h"
#include "render/Fence.h"
#include "render/Vertex.h"

namespace Ambrel {
namespace Render {

class MeshCacheBase;
class MeshCacheItem;
class MeshCacheKeySet;

enum MeshGenFlags : UInt32 {
  kMeshGen_EdgeAA = 0x1,
  kMeshGen_Mask = 0x2,
  kMeshGen_Scale9 = 0x8,
};

// One cached mesh of a provider's layer under a key. Counted: items hold
// a reference on each of their meshes; the mesh points back at its item
// without one.
class Mesh : public RefCounted {
 public:
  Mesh() {}
  void Init(void* renderer, MeshCacheKeySet* keySet, const void* scale9, const Matrix2D& matrix, float morphRatio,
            UInt32 layer, UInt32 flags);

  void* pRenderer = nullptr;      // the renderer's scratch tools (render/tess MeshGenTools)
  MeshCacheKeySet* pKeySet = nullptr;
  const void* pScale9 = nullptr;  // the node's Scale9GridData, null without a grid
  Matrix2D ViewMatrix;            // the key's matrix
  float MorphRatio = 0.0f;
  UInt32 LayerIndex = 0;
  UInt32 Flags = 0;               // MeshGenFlags
  // Set by the cache.
  const VertexFormat* pFormat = &kShapeVertexFormat;  // the cache's vertex format of the mesh
  Matrix2D VertexMatrix;          // stored coordinates to shape space
  MeshCacheItem* pCacheItem = nullptr;
};

// Eleven words; the meanings of the device cache.
struct MeshCacheParams {
  UInt32 ReserveSize;
  UInt32 MemoryLimit;
  UInt32 Granularity;
  UInt32 LruTailLimit;
  UInt32 StagingSize;
  UInt32 EvictBudget;
  UInt32 MaxBatchInstances;
  UInt32 BaseReserved1;
  UInt32 BaseReserved2;
  UInt32 StagingVertexBytes;
  UInt32 StagingIndexCount;

  bool operator==(const MeshCacheParams& o) const;
  bool operator!=(const MeshCacheParams& o) const { return !(*this == o); }
};
static_assert(sizeof(MeshCacheParams) == 11 * sizeof(UInt32), "eleven words");

enum MeshCacheListIndex : UInt32 {
  kMCList_New = 0,
  kMCList_InUse = 1,
  kMCList_CurrentFrame = 2,
  kMCList_PrevFrame = 3,
  kMCList_LRU = 4,
  kMCList_PendingFree = 5,
  kMCList_Count = 6,
};

class MeshCacheItem {
 public:
  MeshCacheItem* pPrev = nullptr;
  MeshCacheItem* pNext = nullptr;
  UInt32 State = 0;
  UInt32 TotalBytes = 0;
  FenceHandle Fence;
  void* pOwner = nullptr;   // set instead of mesh links when given
  Mesh** pMeshes = nullptr; // a reference on each
  UInt32 MeshCount = 0;
  UInt32 VertexCount = 0;
  UInt32 IndexCount = 0;
  bool Evicted = false;  // detached from its meshes
  bool Linked = false;   // on list State
};

// Bytes is the sum of the linked items' TotalBytes.
struct MeshCacheList : LinkedList<MeshCacheItem> {
  UPInt Bytes = 0;

  void PushFront(MeshCacheItem* item) {
    LinkedList::PushFront(item);
    Bytes += item->TotalBytes;
  }
  void PushBack(MeshCacheItem* item) {
    LinkedList::PushBack(item);
    Bytes += item->TotalBytes;
  }
  void Remove(MeshCacheItem* item) {
    LinkedList::Remove(item);
    AMB_ASSERT(Bytes >= item->TotalBytes);
    Bytes -= item->TotalBytes;
  }
  // Moves all of o's items behind this list's.
  void AppendList(MeshCacheList* o) {
    Append(o);
    Bytes += o->Bytes;
    o->Bytes = 0;
  }
};

struct MeshCacheListSet {
  MeshCacheBase* pOwner = nullptr;
  MeshCacheList Lists[kMCList_Count];
};

// The listener whose flags bit 0 the cache sets while its buffers are
// locked.
struct MeshCacheListener {
  UInt32 Flags = 0;
};

// The staging block: one heap block of Size bytes.
struct MeshBufferSet {
  UInt8* pData = nullptr;
  UPInt Size = 0;
  Heap* pHeap = nullptr;

  bool Init(Heap* heap, UPInt size);
  void Clear();
};

class MeshDirectGenerator;

// A mesh's primitive waiting in the staging block.
struct MeshStagedPrimitive {
  Mesh* pMesh;
  const VertexFormat* pFormat;  // staging format of the vertices
  UInt32 VertexCount;
  UInt32 IndexCount;
  UPInt VertexOffset;           // bytes into the staging block
  UPInt IndexOffset;
  MeshDirectGenerator* pDirect; // generates into the cache itself, or null
};

// Primitives that write straight into cache memory.
class MeshDirectGenerator {
 public:
  virtual ~MeshDirectGenerator() {}
  // Makes and fills the mesh's item through cache->AllocCacheItem; on
  // success *itemOut is the item. Answers an AllocCacheItem code.
  virtual UInt32 Generate(MeshCacheBase* cache, Mesh* mesh, MeshCacheItem** itemOut) = 0;
};

// Result codes of AllocCacheItem.
enum MeshCacheAllocResult : UInt32 {
  kMCAlloc_NoRoom = 0,
  kMCAlloc_TooLarge = 1,
  kMCAlloc_Success = 3,
  kMCAlloc_Failed = 4,
};

// The cache's parameter interface, for the renderer's configuration.
class MeshCacheConfig {
 public:
  virtual ~MeshCacheConfig() {}
  virtual bool SetParams(const MeshCacheParams& params) = 0;
  virtual const MeshCacheParams& GetParams() const = 0;
  virtual void ClearCache() = 0;
};

class MeshCacheBase : public NewOverrideBase, public MeshCacheConfig {
 public:
  enum { kStatWords = 14 };

  MeshCacheBase(Heap* heap, const MeshCacheParams& params);
  virtual ~MeshCacheBase();

  virtual void UnlockBuffers() = 0;
  virtual bool AreBuffersMappable() const { return true; }
  virtual void BeginFrame() {}
  virtual void EndFrame() = 0;
  const MeshCacheParams& GetParams() const override { return mParams; }
  virtual bool LockBuffers() = 0;
  virtual bool UsesVertexArrays() const { return false; }
  // Frees an item's memory or parks it on the fenced list; answers the
  // bytes of the merged free block the eviction made (0 when parked).
  virtual UPInt Evict(MeshCacheItem* item, RangeAllocator* allocator, void* owner) = 0;
  // Fills mesh's item from its count staged primitives; false: try later.
  virtual bool PrepareMesh(Mesh* mesh, const MeshStagedPrimitive* primitives, UInt32 count, UInt32 flags) = 0;
  // Converts a staged primitive's vertices into format at dest.
  virtual void WriteVertices(void* dest, const VertexFormat& format, const MeshStagedPrimitive& primitive);
  // Copies a staged primitive's indices to dest adding base.
  virtual void CopyIndices(UInt16* dest, const MeshStagedPrimitive& primitive, UInt32 base);
  virtual UInt32 AllocCacheItem(MeshCacheItem** itemOut, UInt8** verticesOut, UInt16** indicesOut, void* owner,
                                Mesh* const* meshes, UInt32 meshCount, UInt32 vertexBytes, UInt32 vertexCount,
                                UInt32 indexCount, bool waitForCurrent) = 0;
  virtual void ProcessPending() {}
  // The item's vertices and indices where the CPU can read them (to copy
  // them into a batch); false when they live in device memory only.
  virtual bool ReadItem(const MeshCacheItem* item, const UInt8** verticesOut, const UInt16** indicesOut) const {
    (void)item, (void)verticesOut, (void)indicesOut;
    return false;
  }
  virtual void GetStats(UInt32 statsOut[kStatWords]) const = 0;
  void ClearCache() override = 0;
  bool SetParams(const MeshCacheParams& params) override = 0;
  virtual bool IsLocked() const = 0;
  virtual UInt32 GetBufferMode() const = 0;

  // Items and lists.
  MeshCacheItem* CreateItem(void* owner, MeshCacheListSet* lists, UPInt itemSize, Mesh* const* meshes,
                            UInt32 meshCount, UInt32 totalBytes, UInt32 vertexCount, UInt32 indexCount);
  // Unlinks the item, detaches it from its meshes (unless they are owner's)
  // and marks it evicted; destroy also drops its fence and frees it.
  void RemoveItem(MeshCacheItem* item, void* owner, bool destroy);
  void AttachItem(Mesh* mesh, MeshCacheItem* item);
  // Detaches the item and appends it to the fenced-eviction list, keeping
  // its memory.
  void ParkItem(MeshCacheItem* item);
  // Moves the item to the front of the current-frame list.
  void MarkUsed(MeshCacheItem* item);
  void ShiftGenerations();
  UInt32 EvictAllItems(RangeAllocator* allocator);
  void EvictAllLists();
  bool EvictFromList(UInt32 list, RangeAllocator* allocator, UPInt size);
  bool EvictFromListAbove(UInt32 list, RangeAllocator* allocator, UPInt size, UPInt limit);
  MeshCacheList& GetList(UInt32 list) { return mLists.Lists[list]; }
  const MeshCacheList& GetList(UInt32 list) const { return mLists.Lists[list]; }
  UPInt GetItemCount() const;

  // Staging. StageMesh copies a primitive of mesh into the staging block
  // (false when it does not fit); StageDirect records a direct generator.
  bool StageMesh(Mesh* mesh, const VertexFormat* format, const void* vertices, UInt32 vertexCount,
                 const UInt16* indices, UInt32 indexCount);
  // Room for a primitive of mesh in the staging block, filled later
  // through the two pointers; null when it does not fit.
  MeshStagedPrimitive* ReserveStaged(Mesh* mesh, const VertexFormat* format, UInt32 vertexCount, UInt32 indexCount,
                                     UInt8** verticesOut, UInt16** indicesOut);
  bool StageDirect(Mesh* mesh, MeshDirectGenerator* generator);
  void StageCounts(const Mesh* mesh, UInt32* vertexCountOut, UInt32* indexCountOut) const;
  // Runs PrepareMesh for each staged mesh; false when one asked to retry
  // (its primitives stay staged).
  bool PrepareStaged(UInt32 flags);
  // Drops the staged primitives (from index on).
  void ReleaseStaged();
  void DropStagedFrom(UInt32 index);
  UInt32 GetStagedCount() const { return mStagedCount; }
  // The direct path: runs the first primitive's generator and attaches
  // the item on success; answers its code.
  UInt32 GenerateDirect(Mesh* mesh, const MeshStagedPrimitive& primitive);

  MeshCacheListener* GetListener() const { return mpListener; }
  void SetListener(MeshCacheListener* listener) { mpListener = listener; }
  Heap* GetHeap() const { return mpHeap; }

 protected:
  Heap* mpHeap;
  MeshCacheParams mParams;
  MeshBufferSet mStaging;
  MeshCacheListener* mpListener = nullptr;
  MeshCacheListSet mLists;
  enum { kMaxStaged = 256 };
  MeshStagedPrimitive mStaged[kMaxStaged];
  UInt32 mStagedCount = 0;
  UPInt mStagingUsed = 0;
};

// Mesh generation's output into the staging block: mesh i of Begin's
// descriptors is staged for meshes[i] (the caller's array, one per
// descriptor, at most kMaxMeshes). End gives each mesh the vertex matrix.
class MeshStagingOutput : public VertexOutput {
 public:
  enum { kMaxMeshes = 16 };
  MeshStagingOutput(MeshCacheBase* cache, Mesh* const* meshes) : mpCache(cache), mpMeshes(meshes) {}

  bool Begin(const MeshDescriptor* descriptors, UInt32 count, const VertexFormat* const* formats,
             const Matrix2D& vertexMatrix) override;
  void SetVertices(UInt32 meshIndex, UInt32 first, const void* vertices, UInt32 count) override;
  void SetIndices(UInt32 meshIndex, UInt32 first, const UInt16* indices, UInt32 count) override;
  void End() override;

 private:
  struct Slot {
    const VertexFormat* pFormat;
    UInt8* pVertices;
    UInt16* pIndices;
    UInt32 VertexCount;
    UInt32 IndexCount;
  };
  MeshCacheBase* mpCache;
  Mesh* const* mpMeshes;
  Slot mSlots[kMaxMeshes];
  UInt32 mCount = 0;
  Matrix2D mVertexMatrix;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_MESHCACHEBASE_H
