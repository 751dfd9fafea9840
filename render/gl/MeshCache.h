// The GL mesh cache: the memory that cached meshes live in. Two pools
// (vertices, indices) of large buffers, each sub-allocated in 16-byte
// units by one RangeAllocator over the address space (buffer index << 24)
// | (offset / 16). Buffers are GL buffer objects mapped whole with
// unsynchronised glMapBufferRangeEXT (MapBufferRange mode, only with
// fences), or heap blocks drawn as client arrays (ClientMemory mode).
// In MapBufferRange mode a buffer also keeps a heap copy of its size once
// an item that may be read back (any but a batch mesh) is placed in it:
// such items are written into the copy, and the copy's written ranges go
// to the mapped buffer at unmap, so batches can be built from them.
// Memory of an item is reused only once its fence has passed: items whose
// fence is pending wait on the fenced-eviction list with their ranges
// still allocated. Render thread only.
#ifndef AMBREL_RENDER_GL_MESHCACHE_H
#define AMBREL_RENDER_GL_MESHCACHE_H

#include "render/MeshCacheBase.h"
#include "render/gl/GLFunctions.h"

namespace Ambrel {
namespace Render {
namespace GL {

class HAL;

enum BufferMode : UInt32 {
  kBufferMode_MapBufferRange = 0,
  kBufferMode_ClientMemory = 1,
};

enum MeshBufferKind : UInt32 {
  kMeshBuffer_Reserve = 1,
  kMeshBuffer_OnDemand = 2,
};

// One buffer, owned by its pool (or by the pending-destroy list once
// taken out of it).
class MeshBuffer {
 public:
  struct Range {
    UInt32 Offset;
    UInt32 Size;
    bool FromCopy;  // written into ClientCopy; copied to the mapping at unmap
  };

  MeshBuffer(Heap* heap, const Functions* gl) : pGL(gl) { DirtyRanges.GetHeapPolicy().mpHeap = heap; }
  virtual ~MeshBuffer();

  // Maps the buffer (once per lock) and notes the range written (through
  // ClientCopy when fromCopy; a GL buffer must have its copy then).
  bool Map(UInt32 offset, UInt32 size, bool fromCopy);
  // Where the bytes at offset are written.
  UInt8* WriteAddress(UInt32 offset, bool fromCopy) const { return (fromCopy ? ClientCopy : Mapped) + offset; }
  // Copies the ranges written through ClientCopy, flushes the noted ranges
  // and unmaps.
  void Unmap();

  MeshBuffer* pPrev = nullptr;
  MeshBuffer* pNext = nullptr;
  UInt32 Kind = 0;
  UInt32 Size = 0;
  UInt8* Mapped = nullptr;
  const Functions* pGL;
  HAL* Hal = nullptr;
  GLuint GLName = 0;            // 0 in ClientMemory mode
  // ClientMemory mode: the buffer itself, made at the first map.
  // MapBufferRange mode: the readable copy, null until a readable item.
  UInt8* ClientCopy = nullptr;
  GLenum Target = 0;
  UInt32 Index = 0;
  MeshBuffer* NextMapped = nullptr;
  bool OnMappedList = false;
  ArrayDH<Range> DirtyRanges;

  // What a draw passes GL as the pointer to bytes at offset: the offset
  // itself into a bound GL buffer, or the client copy's address.
  const UInt8* DrawAddress(UPInt offset) const {
    return GLName ? reinterpret_cast<const UInt8*>(offset) : ClientCopy + offset;
  }
};

struct MeshBufferPool {
  GLenum Target = 0;
  ArrayDH<MeshBuffer*> Buffers;  // slot i holds buffer i; freed slots null
  RangeAllocator Allocator;
  UInt32 Granule = 0;
  UInt32 TotalBytes = 0;
  UInt32 CopyBytes = 0;  // heap copies of the pool's GL buffers
};

// The cache item with its GL part. A range marked freed was given back
// while the item waited for its fence (its buffer was being released).
struct MeshCacheItem : public Render::MeshCacheItem {
  MeshBuffer* pVertexBuffer;
  MeshBuffer* pIndexBuffer;
  UInt32 VertexOffset;
  UInt32 VertexBytes;
  UInt32 IndexOffset;
  UInt32 IndexBytes;
  bool VertexFreed;
  bool IndexFreed;
  bool Readable;  // MapBufferRange mode: written through the buffers' copies
};

// What Attach needs of the HAL.
struct MeshCacheDevice {
  HAL* pHal = nullptr;
  const Functions* pGL = nullptr;
  UInt32 Caps = 0;                       // the HAL's capability word
  Render::FenceManager* pFences = nullptr;  // null without GL_APPLE_sync
  UInt32 InstanceVectors = 0;            // largest per-instance vector count of the batched stages
};

class MeshCache : public MeshCacheBase {
 public:
  enum { kMaxBuffers = 256, kQuadCount = 24, kQuadBufferBytes = 1152 };

  MeshCache(Heap* heap, const MeshCacheParams& params);
  ~MeshCache() override;

  // After the GL context and the shader programs are ready; false leaves
  // the cache reset.
  bool Attach(const MeshCacheDevice& device);
  // At shutdown and when the context is lost.
  void Reset();
  GLuint GetQuadBuffer() const { return mQuadBuffer; }

  void UnlockBuffers() override;
  void BeginFrame() override {}
  void EndFrame() override;
  bool LockBuffers() override;
  UPInt Evict(Render::MeshCacheItem* item, RangeAllocator* allocator, void* owner) override;
  bool PrepareMesh(Mesh* mesh, const MeshStagedPrimitive* primitives, UInt32 count, UInt32 flags) override;
  UInt32 AllocCacheItem(Render::MeshCacheItem** itemOut, UInt8** verticesOut, UInt16** indicesOut, void* owner,
                        Mesh* const* meshes, UInt32 meshCount, UInt32 vertexBytes, UInt32 vertexCount,
                        UInt32 indexCount, bool waitForCurrent) override;
  void GetStats(UInt32 statsOut[kStatWords]) const override;
  void ClearCache() override;
  bool SetParams(const MeshCacheParams& params) override;
  bool IsLocked() const override { return mLocked; }
  UInt32 GetBufferMode() const override { return mMode; }
  // Readable in client-memory mode, and in buffer mode unless the item
  // is a batch mesh.
  bool ReadItem(const Render::MeshCacheItem* item, const UInt8** verticesOut,
                const UInt16** indicesOut) const override;

  bool IsAttached() const { return mpHal != nullptr || mInitialized; }
  const MeshBufferPool& GetVertexPool() const { return mVertexPool; }
  const MeshBufferPool& GetIndexPool() const { return mIndexPool; }
  UInt32 GetEvictedThisLock() const { return mEvictedThisLock; }
  UPInt GetOnDemandCount() const;
  UPInt GetPendingDestroyCount() const;
  // Vertex and index bytes handed out for writing by AllocCacheItem since
  // the cache was made (meshes made and batches built), in either mode.
  UInt64 GetBytesWritten() const { return mBytesWritten; }

  // Whether the pools' copy bookkeeping holds: in MapBufferRange mode a
  // pool's CopyBytes is the sum of its buffers' copies, each of its
  // buffer's size, so at most the pool's bytes; every readable item's
  // buffers have copies; in ClientMemory mode no CopyBytes are counted.
  // For tests.
  bool CheckCopies() const;

  // A size split into 16 x floor(5u / 9) vertex bytes (u = size / 16) and
  // the rest rounded down to 16 index bytes.
  static void SplitSize(UInt32 size, UInt32* vertexOut, UInt32* indexOut);

 private:
  typedef LinkedList<MeshBuffer> BufferList;

  void ClampParams(MeshCacheParams* params) const;
  MeshBuffer* CreateBuffer(MeshBufferPool* pool, UInt32 size, UInt32 kind);
  // Takes the buffer out of its pool: its range, bytes and slot.
  void TakeOut(MeshBufferPool* pool, MeshBuffer* buffer);
  // Gives a GL buffer its readable copy; false when out of memory.
  bool MakeCopy(MeshBufferPool* pool, MeshBuffer* buffer);
  void DestroyBuffer(MeshBuffer* buffer);
  // Destroys the pools' buffers (not those waiting for a fence).
  void DestroyPoolBuffers();
  void DestroyAllBuffers();
  bool AllocReserve(UInt32 size);
  bool CreateQuadBuffer();
  bool AllocBuffer(MeshBufferPool* pool, UInt32 bytes, bool waitForCurrent, MeshBuffer** bufferOut,
                   UInt32* offsetOut);
  void FreeRange(MeshBufferPool* pool, MeshBuffer* buffer, UInt32 offset, UInt32 bytes, UPInt* mergedBytesOut);
  bool EvictBufferItems(MeshBuffer* buffer);
  bool PoolHasBufferLargerThan(const MeshBufferPool& pool, UInt32 bytes) const;
  void PushMapped(MeshBuffer* buffer);
  // Evicts every item, waiting for the fences of the fenced list.
  void EvictEverything();

  HAL* mpHal = nullptr;
  const Functions* mpGL = nullptr;
  Render::FenceManager* mpFences = nullptr;
  UInt32 mCaps = 0;
  UInt32 mInstanceVectors = 0;
  MeshBufferPool mVertexPool;
  MeshBufferPool mIndexPool;
  bool mInitialized = false;
  UInt32 mMode = kBufferMode_MapBufferRange;
  bool mLocked = false;
  UInt32 mEvictedThisLock = 0;
  MeshBuffer* mpMappedList = nullptr;
  BufferList mOnDemand;
  BufferList mPendingDestroy;
  GLuint mQuadBuffer = 0;
  UInt64 mBytesWritten = 0;
};

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_GL_MESHCACHE_H
