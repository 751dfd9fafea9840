/*
 * Keeps mesh vertices and indices in large shared buffers, hands out ranges of them in 16-byte
 * units and evicts items when room runs out. AllocCacheItem takes one range from the vertex pool
 * and one from the index pool, maps both buffers and returns write pointers; PrepareMesh fills
 * them, and UnlockBuffers flushes the data to GL. Without range mapping the buffers are plain
 * client memory. An item whose fence is pending is parked by Evict instead of being freed.
 * EndFrame ages the items and gives back on-demand buffers that exceed recent use.
 */
#include "render/gl/MeshCache.h"

#include <cstring>

namespace Ambrel {
namespace Render {
namespace GL {

namespace {

// GL does not wait for draws that still read the buffer, so the fence tests in Evict are what keep
// a range from being rewritten while in use. With explicit flushing, only ranges named in Unmap
// are sure to reach GL.
const GLbitfield kMapAccess = 0x32;  // write, flush explicit, unsynchronised
// Within 16384 bytes of MemoryLimit, AllocBuffer evicts instead of adding a buffer. Below that
// mark the room left is therefore at least 16384 bytes and the subtraction cannot wrap.
const UInt32 kLimitMargin = 0x4000;

// Rounds up to 16-byte units: 16 bytes give 1 and 17 give 2. Zero bytes also give 1, so an empty
// range still has an address that can be freed.
UInt32 UnitsOf(UInt32 bytes) { return bytes ? (bytes + 15) / 16 : 1; }
// Packs a place into 32 bits: the buffer's slot in the top 8, the offset in 16-byte units in the
// low 24. Slot 2 with offset 0x40 gives 0x02000004; AllocBuffer splits it again.
UInt32 AddressOf(const MeshBuffer* b, UInt32 offset) { return (b->Index << 24) | (offset >> 4); }

// The casts are unchecked. They rely on AllocCacheItem giving CreateItem the size of the GL item
// type.
MeshCacheItem* AsGL(Render::MeshCacheItem* item) { return static_cast<MeshCacheItem*>(item); }
const MeshCacheItem* AsGL(const Render::MeshCacheItem* item) { return static_cast<const MeshCacheItem*>(item); }

// A batch mesh (its one mesh's format carries the per-instance index) is
// drawn only; any other item may be read back to build a batch.
bool MayBeRead(Mesh* const* meshes, UInt32 meshCount) {
  // The tests run in this order so that a null mesh or format is never followed; either counts as
  // readable.
  return meshCount != 1 || !meshes[0] || !meshes[0]->pFormat || !meshes[0]->pFormat->FindInstanceElement();
}

}  // namespace

// MeshBuffer

MeshBuffer::~MeshBuffer() {
  if (GLName) pGL->DeleteBuffers(1, &GLName);
  Memory::Free(ClientCopy);
}

// Maps the whole buffer on the first call of a lock; later calls only note another range. With
// fromCopy the caller writes to ClientCopy, and Unmap carries the range over to GL. A buffer
// without a GL name is its own client memory and needs no ranges.
bool MeshBuffer::Map(UInt32 offset, UInt32 size, bool fromCopy) {
  if (!Mapped) {
    if (!GLName) {
      if (!ClientCopy) {
        // Allocated on first use and kept after Unmap, since this memory is the buffer's real
        // storage when there is no GL name.
        ClientCopy = static_cast<UInt8*>(DirtyRanges.GetHeapPolicy().GetArrayHeap(this)->Alloc(Size));
        if (!ClientCopy) return false;
      }
      Mapped = ClientCopy;
    } else {
      pGL->BindBuffer(Target, GLName);
      // All of it is mapped, not just the range asked for, because further items of the same lock
      // may lie anywhere in the buffer.
      Mapped = static_cast<UInt8*>(pGL->MapBufferRangeEXT(Target, 0, Size, kMapAccess));
      if (!Mapped) return false;
    }
  }
  if (GLName) {
    Range r = {offset, size, fromCopy};
    DirtyRanges.PushBack(r);
  }
  return true;
}

void MeshBuffer::Unmap() {
  if (Mapped && GLName) {
    pGL->BindBuffer(Target, GLName);
    for (UPInt i = 0; i < DirtyRanges.GetSize(); ++i) {
      const Range& r = DirtyRanges[i];
      // Copied now and not in Map, because the caller writes the data after Map has returned.
      if (r.FromCopy && ClientCopy) memcpy(Mapped + r.Offset, ClientCopy + r.Offset, r.Size);
      // GL counts this offset from the start of the mapping. The mapping starts at 0, so buffer
      // offsets fit unchanged.
      pGL->FlushMappedBufferRangeEXT(Target, r.Offset, r.Size);
    }
    pGL->UnmapBufferOES(Target);
  }
  DirtyRanges.Clear();
  Mapped = nullptr;
}

// MeshCache - set-up

void MeshCache::SplitSize(UInt32 size, UInt32* vertexOut, UInt32* indexOut) {
  // Gives vertices five ninths of the size and indices the rest, both in multiples of 16. For 1000
  // bytes, 62 units give 34 for vertices: 544 bytes. The remaining 456 are cut to 448 for indices.
  UInt32 units = size / 16;
  UInt32 vertex = UInt32(16 * ((UInt64(units) * 5) / 9));
  *vertexOut = vertex;
  *indexOut = (size - vertex) & ~15u;
}

// Makes no GL objects; Attach must supply the device before anything can be allocated.
MeshCache::MeshCache(Heap* heap, const MeshCacheParams& params) : MeshCacheBase(heap, params) {
  mVertexPool.Target = GL_ARRAY_BUFFER;
  mIndexPool.Target = GL_ELEMENT_ARRAY_BUFFER;
  mVertexPool.Buffers.GetHeapPolicy().mpHeap = heap;
  mIndexPool.Buffers.GetHeapPolicy().mpHeap = heap;
  mVertexPool.Allocator.Init(heap);
  mIndexPool.Allocator.Init(heap);
  SplitSize(mParams.Granularity, &mVertexPool.Granule, &mIndexPool.Granule);
}

MeshCache::~MeshCache() {
  // Comes first because taking buffers out still uses the allocators and the slot arrays cleared
  // below.
  Reset();
  mVertexPool.Allocator.Clear();
  mIndexPool.Allocator.Clear();
  mVertexPool.Buffers.Clear();
  mIndexPool.Buffers.Clear();
}

void MeshCache::ClampParams(MeshCacheParams* p) const {
  if (mInstanceVectors) {
    // The batch limit is how many instances fit in the vectors of the upper caps half, at most the
    // 24 quads of the quad buffer. With 128 vectors and 10 per instance it is 12; with 256 it is
    // 25, cut to 24. The test above avoids dividing by zero before Attach has set the count.
    UInt32 n = (mCaps >> 16) / mInstanceVectors;
    if (n > 24) n = 24;
    if (p->MaxBatchInstances > n) p->MaxBatchInstances = n;
  }
  if (p->EvictBudget < 0x40000) p->EvictBudget = 0x40000;
  // Indices take 2 bytes each, and staging must hold twice the sum: 4096 vertex bytes and 1000
  // indices need at least 12192 bytes.
  UInt32 staging = 2 * (p->StagingVertexBytes + 2 * p->StagingIndexCount);
  if (p->StagingSize < staging) p->StagingSize = staging;
}

bool MeshCache::Attach(const MeshCacheDevice& device) {
  mpHal = device.pHal;
  mpGL = device.pGL;
  mpFences = device.pFences;
  mCaps = device.Caps;
  mInstanceVectors = device.InstanceVectors;
  // Needs the caps and instance vectors stored just above, so it cannot move ahead of them.
  ClampParams(&mParams);
  // Range mapping is unsynchronised and so needs fences as well as the caps bit; if either is
  // absent, client memory is used.
  mMode = (mpFences && (mCaps & 0x40)) ? kBufferMode_MapBufferRange : kBufferMode_ClientMemory;
  if (!mStaging.Init(mpHeap, mParams.StagingSize)) return false;
  // Set before the buffers are made, because Reset tears down GL objects only when it is set, and
  // the failure path below relies on that.
  mInitialized = true;
  SplitSize(mParams.Granularity, &mVertexPool.Granule, &mIndexPool.Granule);
  if (!CreateQuadBuffer() || (mParams.ReserveSize && !AllocReserve(mParams.ReserveSize))) {
    Reset();
    return false;
  }
  return true;
}

// Fills a static buffer with 24 unit squares of two triangles each. Every vertex repeats its
// quad's number in the four bytes of q, which tells the instances of one draw apart: the six
// vertices of quad 3 all carry 3, 3, 3, 3.
bool MeshCache::CreateQuadBuffer() {
  struct QuadVertex {
    SInt16 x, y;
    UInt8 q[4];
  };
  static_assert(sizeof(QuadVertex) == 8, "8-byte quad vertices");
  static const SInt16 kCorners[6][2] = {{0, 1}, {0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}};
  QuadVertex data[kQuadCount * 6];
  for (int q = 0; q < kQuadCount; ++q) {
    for (int v = 0; v < 6; ++v) {
      QuadVertex& out = data[q * 6 + v];
      out.x = kCorners[v][0];
      out.y = kCorners[v][1];
      memset(out.q, q, 4);
    }
  }
  static_assert(sizeof(data) == kQuadBufferBytes, "24 quads");
  mpGL->GenBuffers(1, &mQuadBuffer);
  if (!mQuadBuffer) return false;
  mpGL->BindBuffer(GL_ARRAY_BUFFER, mQuadBuffer);
  mpGL->BufferData(GL_ARRAY_BUFFER, kQuadBufferBytes, data, GL_STATIC_DRAW);
  return true;
}

// Takes the first empty slot, so holes left by TakeOut are filled before the array grows. The slot
// becomes the top byte of every address in the buffer and must stay the same while the buffer is
// in the pool.
MeshBuffer* MeshCache::CreateBuffer(MeshBufferPool* pool, UInt32 size, UInt32 kind) {
  UPInt slot = 0;
  while (slot < pool->Buffers.GetSize() && pool->Buffers[slot]) ++slot;
  if (slot >= kMaxBuffers) return nullptr;
  MeshBuffer* b = HeapNew<MeshBuffer>(mpHeap, mpHeap, mpGL);
  if (!b) return nullptr;
  b->Kind = kind;
  b->Size = (size + 15) & ~15u;
  b->Hal = mpHal;
  b->Target = pool->Target;
  b->Index = UInt32(slot);
  // Only this mode makes GL storage. In client mode the memory arrives with the first Map.
  if (mMode == kBufferMode_MapBufferRange) {
    mpGL->GenBuffers(1, &b->GLName);
    mpGL->BindBuffer(pool->Target, b->GLName);
    mpGL->BufferData(pool->Target, b->Size, nullptr, GL_DYNAMIC_DRAW);
  }
  // The slot is secured before the allocator learns of the range, so a failure here has only the
  // buffer itself to undo.
  if (slot == pool->Buffers.GetSize() && !pool->Buffers.PushBack(nullptr)) {
    HeapDelete(b);
    return nullptr;
  }
  pool->Allocator.AddRange(UInt32(slot) << 24, b->Size / 16);
  pool->TotalBytes += b->Size;
  pool->Buffers[slot] = b;
  return b;
}

// Removes a buffer from its pool without destroying it. Claiming its whole range in the allocator
// keeps later requests from landing there, so the ranges of its items have to be freed first.
void MeshCache::TakeOut(MeshBufferPool* pool, MeshBuffer* buffer) {
  // With a GL name the client memory is an extra copy counted in CopyBytes. Without one it is the
  // storage itself, was never counted, and goes with the destructor.
  if (buffer->GLName && buffer->ClientCopy) {
    // No item in a buffer out of its pool is read again.
    pool->CopyBytes -= buffer->Size;
    Memory::Free(buffer->ClientCopy);
    buffer->ClientCopy = nullptr;
  }
  pool->Allocator.AllocAt(buffer->Index << 24, buffer->Size / 16);
  pool->TotalBytes -= buffer->Size;
  pool->Buffers[buffer->Index] = nullptr;
}

// One copy serves the whole buffer and is counted once, when it is made. Ranges of items written
// without it hold no valid data there, which is why each item has its own Readable flag.
bool MeshCache::MakeCopy(MeshBufferPool* pool, MeshBuffer* buffer) {
  if (buffer->ClientCopy) return true;
  buffer->ClientCopy = static_cast<UInt8*>(mpHeap->Alloc(buffer->Size));
  if (!buffer->ClientCopy) return false;
  pool->CopyBytes += buffer->Size;
  return true;
}

void MeshCache::DestroyBuffer(MeshBuffer* buffer) {
  if (buffer->Mapped) buffer->Unmap();
  HeapDelete(buffer);
}

// Makes the vertex and index parts together or not at all: if the index buffer fails, the vertex
// buffer is taken out and destroyed.
bool MeshCache::AllocReserve(UInt32 size) {
  UInt32 v, i;
  SplitSize(size, &v, &i);
  MeshBuffer* vb = CreateBuffer(&mVertexPool, v, kMeshBuffer_Reserve);
  if (!vb) return false;
  if (!CreateBuffer(&mIndexPool, i, kMeshBuffer_Reserve)) {
    TakeOut(&mVertexPool, vb);
    DestroyBuffer(vb);
    return false;
  }
  return true;
}

void MeshCache::DestroyPoolBuffers() {
  MeshBufferPool* pools[2] = {&mVertexPool, &mIndexPool};
  for (MeshBufferPool* pool : pools) {
    for (UPInt s = 0; s < pool->Buffers.GetSize(); ++s) {
      if (MeshBuffer* b = pool->Buffers[s]) {
        TakeOut(pool, b);
        DestroyBuffer(b);
      }
    }
  }
  // The buffers in this list have just been destroyed, so it is reset as a whole; removing them
  // singly would touch freed links.
  mOnDemand = BufferList();
}

void MeshCache::DestroyAllBuffers() {
  DestroyPoolBuffers();
  mVertexPool.Buffers.Clear();
  mIndexPool.Buffers.Clear();
  // These buffers left their pools in EndFrame, so they are destroyed without TakeOut.
  while (MeshBuffer* b = mPendingDestroy.pFirst) {
    mPendingDestroy.Remove(b);
    DestroyBuffer(b);
  }
  mpMappedList = nullptr;
}

void MeshCache::EvictEverything() { EvictAllLists(); }

// The order matters: buffers are unmapped, then items evicted while their buffers still exist to
// give ranges back to, and only then are the buffers destroyed. Staging is released even if Attach
// never succeeded.
void MeshCache::Reset() {
  if (mInitialized) {
    UnlockBuffers();
    EvictEverything();
    DestroyAllBuffers();
    if (mQuadBuffer) mpGL->DeleteBuffers(1, &mQuadBuffer);
    mQuadBuffer = 0;
    mpHal = nullptr;
    mInitialized = false;
  }
  ReleaseStaged();
  mStaging.Clear();
}

// MeshCache - locking

bool MeshCache::LockBuffers() {
  // Nothing is mapped yet; AllocCacheItem maps what it needs. The eviction count restarts here, so
  // EvictBudget applies to each lock by itself.
  mLocked = true;
  mEvictedThisLock = 0;
  if (mpListener) mpListener->Flags |= 1;
  return true;
}

// Unmaps every buffer used since the lock, which flushes the written ranges. Write pointers from
// AllocCacheItem must not be used after this.
void MeshCache::UnlockBuffers() {
  while (MeshBuffer* b = mpMappedList) {
    mpMappedList = b->NextMapped;
    b->NextMapped = nullptr;
    b->OnMappedList = false;
    b->Unmap();
  }
  mLocked = false;
  if (mpListener) mpListener->Flags &= ~1u;
}

void MeshCache::PushMapped(MeshBuffer* buffer) {
  // A second insertion would make the singly linked list point back into itself.
  if (buffer->OnMappedList) return;
  buffer->OnMappedList = true;
  buffer->NextMapped = mpMappedList;
  mpMappedList = buffer;
}

// MeshCache - allocation

bool MeshCache::PoolHasBufferLargerThan(const MeshBufferPool& pool, UInt32 bytes) const {
  // The comparison is strict. AllocCacheItem uses the answer to tell a full cache from a request
  // that is too large.
  for (UPInt s = 0; s < pool.Buffers.GetSize(); ++s)
    if (pool.Buffers[s] && pool.Buffers[s]->Size > bytes) return true;
  return false;
}

// Looks for room in steps of rising cost: a free range, a retry after EvictAllItems, old items or
// a new buffer, items of the previous frame, and last, if waitForCurrent allows it, items of the
// current frame. On success the range belongs to the caller, who returns it with FreeRange.
bool MeshCache::AllocBuffer(MeshBufferPool* pool, UInt32 bytes, bool waitForCurrent, MeshBuffer** bufferOut,
                            UInt32* offsetOut) {
  const UInt32 units = UnitsOf(bytes);
  const UPInt need = UPInt(units) * 16;
  UInt32 address = pool->Allocator.Alloc(units);
  if (address == RangeAllocator::kInvalidAddress) {
    EvictAllItems(&pool->Allocator);
    address = pool->Allocator.Alloc(units);
  }
  if (address == RangeAllocator::kInvalidAddress) {
    bool needMore = false;
    // Both pools are added up because MemoryLimit covers them together.
    const UPInt total = UPInt(mVertexPool.TotalBytes) + mIndexPool.TotalBytes;
    if (total + kLimitMargin > mParams.MemoryLimit) {
      needMore = !EvictFromList(kMCList_LRU, &pool->Allocator, need);
    } else if (!EvictFromListAbove(kMCList_LRU, &pool->Allocator, need, mParams.LruTailLimit)) {
      // A new buffer is never larger than the pool's granule, so growing cannot help a request
      // above it.
      if (need > pool->Granule) return false;
      UPInt room = mParams.MemoryLimit - total;
      if (room > pool->Granule) room = pool->Granule;
      MeshBuffer* grown = nullptr;
      // The buffer takes what the limit leaves, up to one granule. With a limit of 1024 KB, 900 KB
      // in use and a granule of 200 KB, it gets 124 KB.
      if (room >= need) {
        grown = CreateBuffer(pool, UInt32(room), kMeshBuffer_OnDemand);
        if (grown) mOnDemand.PushBack(grown);
      }
      if (!grown) needMore = !EvictFromList(kMCList_LRU, &pool->Allocator, need);
    }
    // Checked even if the steps above made room: past the budget the request fails for this lock.
    if (mEvictedThisLock > mParams.EvictBudget) return false;
    if (needMore) {
      bool found = false;
      MeshCacheList& prev = GetList(kMCList_PrevFrame);
      while (MeshCacheItem* item = AsGL(prev.pFirst)) {
        // Spins until the fence has passed. Evict would otherwise park the item and free nothing.
        while (item->Fence.IsPending()) {
        }
        // The result is the size of the merged free run in this pool, so reaching need means one
        // hole is big enough; scattered free bytes do not count.
        if (Evict(item, &pool->Allocator, nullptr) >= need) {
          found = true;
          break;
        }
      }
      if (!found) {
        if (!waitForCurrent) return false;
        MeshCacheList& cur = GetList(kMCList_CurrentFrame);
        while (MeshCacheItem* item = AsGL(cur.pFirst)) {
          // Items of the current frame may still be waiting to be drawn from, so their fence is
          // waited for before the range is given up.
          if (item->Fence.HasFence) item->Fence.pFence->WaitFence(kFenceKind_Item);
          if (Evict(item, &pool->Allocator, nullptr) >= need) {
            found = true;
            break;
          }
        }
        if (!found) return false;
      }
    }
    address = pool->Allocator.Alloc(units);
    if (address == RangeAllocator::kInvalidAddress) return false;
  }
  *bufferOut = pool->Buffers[address >> 24];
  *offsetOut = (address << 4) & 0x0FFFFFF0u;
  return true;
}

// The byte count must be the one given to AllocBuffer, so that rounding yields the same units. The
// merged size covers free neighbours too and can exceed the range itself.
void MeshCache::FreeRange(MeshBufferPool* pool, MeshBuffer* buffer, UInt32 offset, UInt32 bytes,
                          UPInt* mergedBytesOut) {
  UInt32 merged = pool->Allocator.Free(AddressOf(buffer, offset), UnitsOf(bytes));
  if (mergedBytesOut) *mergedBytesOut = UPInt(merged) * 16;
}

// Reserves a range in both pools, maps their buffers and creates the item that owns the ranges. It
// takes the lock if none is held and leaves it open; the returned pointers are for writing until
// UnlockBuffers. Every failure after the first range gives back what was reserved.
UInt32 MeshCache::AllocCacheItem(Render::MeshCacheItem** itemOut, UInt8** verticesOut, UInt16** indicesOut,
                                 void* owner, Mesh* const* meshes, UInt32 meshCount, UInt32 vertexBytes,
                                 UInt32 vertexCount, UInt32 indexCount, bool waitForCurrent) {
  *itemOut = nullptr;
  if (!mLocked && !LockBuffers()) return kMCAlloc_Failed;
  MeshBuffer *vb = nullptr, *ib = nullptr;
  UInt32 vOffset = 0, iOffset = 0;
  const UInt32 indexBytes = 2 * indexCount;
  if (!AllocBuffer(&mVertexPool, vertexBytes, waitForCurrent, &vb, &vOffset))
    return PoolHasBufferLargerThan(mVertexPool, vertexBytes) ? kMCAlloc_NoRoom : kMCAlloc_TooLarge;
  if (!AllocBuffer(&mIndexPool, indexBytes, waitForCurrent, &ib, &iOffset)) {
    FreeRange(&mVertexPool, vb, vOffset, vertexBytes, nullptr);
    return PoolHasBufferLargerThan(mIndexPool, indexBytes) ? kMCAlloc_NoRoom : kMCAlloc_TooLarge;
  }
  // Without room for a copy the item is drawn only.
  const bool copy = mMode == kBufferMode_MapBufferRange && MayBeRead(meshes, meshCount) &&
                    MakeCopy(&mVertexPool, vb) && MakeCopy(&mIndexPool, ib);
  // Listed before mapping, so UnlockBuffers still unmaps the vertex buffer if the index buffer
  // then fails.
  PushMapped(vb);
  bool mapped = vb->Map(vOffset, vertexBytes, copy);
  if (mapped) {
    PushMapped(ib);
    mapped = ib->Map(iOffset, indexBytes, copy);
  }
  if (!mapped) {
    FreeRange(&mVertexPool, vb, vOffset, vertexBytes, nullptr);
    FreeRange(&mIndexPool, ib, iOffset, indexBytes, nullptr);
    return kMCAlloc_NoRoom;
  }
  Render::MeshCacheItem* base = CreateItem(owner, &mLists, sizeof(MeshCacheItem), meshes, meshCount,
                                           vertexBytes + indexBytes, vertexCount, indexCount);
  if (!base) {
    FreeRange(&mVertexPool, vb, vOffset, vertexBytes, nullptr);
    FreeRange(&mIndexPool, ib, iOffset, indexBytes, nullptr);
    return kMCAlloc_Failed;
  }
  MeshCacheItem* item = AsGL(base);
  item->pVertexBuffer = vb;
  item->pIndexBuffer = ib;
  item->VertexOffset = vOffset;
  item->VertexBytes = vertexBytes;
  item->IndexOffset = iOffset;
  item->IndexBytes = indexBytes;
  item->Readable = copy;
  mBytesWritten += UInt64(vertexBytes) + indexBytes;
  *itemOut = item;
  *verticesOut = vb->WriteAddress(vOffset, copy);
  *indicesOut = reinterpret_cast<UInt16*>(ib->WriteAddress(iOffset, copy));
  return kMCAlloc_Success;
}

// Points into the client memory of the item's buffers and copies nothing, so the pointers last
// only as long as the item and its buffers.
bool MeshCache::ReadItem(const Render::MeshCacheItem* baseItem, const UInt8** verticesOut,
                         const UInt16** indicesOut) const {
  const MeshCacheItem* item = AsGL(baseItem);
  if (item->Evicted || !item->pVertexBuffer || !item->pIndexBuffer) return false;
  // The buffer may have a copy made for a neighbouring item, so a non-null ClientCopy alone does
  // not show that this item's data is in it.
  if (mMode != kBufferMode_ClientMemory && !item->Readable) return false;
  const UInt8* vertices = item->pVertexBuffer->ClientCopy;
  const UInt8* indices = item->pIndexBuffer->ClientCopy;
  if (!vertices || !indices) return false;
  *verticesOut = vertices + item->VertexOffset;
  *indicesOut = reinterpret_cast<const UInt16*>(indices + item->IndexOffset);
  return true;
}

// MeshCache - eviction

UPInt MeshCache::Evict(Render::MeshCacheItem* baseItem, RangeAllocator* allocator, void* owner) {
  MeshCacheItem* item = AsGL(baseItem);
  // The GPU may still read the ranges, so the item is parked with its ranges untouched. Callers
  // take the 0 as nothing freed.
  if (item->Fence.IsPending()) {
    if (item->State != kMCList_PendingFree) ParkItem(item);
    return 0;
  }
  UPInt vMerged = 0, iMerged = 0;
  // EvictBufferItems may have freed this range already. Freeing it twice could release space that
  // now belongs to something else.
  if (item->pVertexBuffer && !item->VertexFreed)
    FreeRange(&mVertexPool, item->pVertexBuffer, item->VertexOffset, item->VertexBytes, &vMerged);
  if (item->pIndexBuffer && !item->IndexFreed)
    FreeRange(&mIndexPool, item->pIndexBuffer, item->IndexOffset, item->IndexBytes, &iMerged);
  // Only vertex bytes count towards EvictBudget.
  mEvictedThisLock += item->VertexBytes;
  RemoveItem(item, owner, true);
  // A caller that names an allocator wants a hole in that pool, so the two runs are added only
  // when none is named.
  if (allocator == &mVertexPool.Allocator) return vMerged;
  if (allocator) return iMerged;
  return vMerged + iMerged;
}

// Frees every range that items hold in this buffer, so that it can leave its pool. False means
// that parked items still name it and it must not be destroyed yet.
bool MeshCache::EvictBufferItems(MeshBuffer* buffer) {
  bool stillUsed = false;
  for (UInt32 l = 0; l < kMCList_Count; ++l) {
    MeshCacheList& list = GetList(l);
    MeshCacheItem* item = AsGL(list.pFirst);
    while (item) {
      bool refV = item->pVertexBuffer == buffer && !item->VertexFreed;
      bool refI = item->pIndexBuffer == buffer && !item->IndexFreed;
      if (!refV && !refI) {
        item = AsGL(item->pNext);
        continue;
      }
      if (Evict(item, nullptr, nullptr) == 0) {
        // Parked: its range in this buffer goes now, the buffer waits.
        if (refV) {
          FreeRange(&mVertexPool, buffer, item->VertexOffset, item->VertexBytes, nullptr);
          // The flag also stops the item from matching again, which lets the search come to an
          // end.
          item->VertexFreed = true;
        }
        if (refI) {
          FreeRange(&mIndexPool, buffer, item->IndexOffset, item->IndexBytes, nullptr);
          item->IndexFreed = true;
        }
        stillUsed = true;
      }
      // Evict relinks or removes items, so the old next pointer cannot be trusted and the search
      // restarts at the head. Each round removes an item or flags its range as freed.
      item = AsGL(list.pFirst);
    }
  }
  return !stillUsed;
}

// Ages the item lists, destroys waiting buffers that no pending item uses any more, and then
// shrinks the pools. It shrinks last, so buffers it sets aside wait at least until the next call.
void MeshCache::EndFrame() {
  ShiftGenerations();
  EvictAllItems(&mIndexPool.Allocator);
  EvictAllItems(&mVertexPool.Allocator);

  MeshBuffer* b = mPendingDestroy.pFirst;
  while (b) {
    // Read first, since the buffer may be destroyed before the loop moves on.
    MeshBuffer* next = b->pNext;
    bool used = false;
    for (MeshCacheItem* i = AsGL(GetList(kMCList_PendingFree).pFirst); i && !used; i = AsGL(i->pNext))
      used = (i->pVertexBuffer == b || i->pIndexBuffer == b) && i->Fence.IsPending();
    if (!used) {
      mPendingDestroy.Remove(b);
      // Parked items still name the buffer; their ranges in it are freed.
      for (MeshCacheItem* i = AsGL(GetList(kMCList_PendingFree).pFirst); i; i = AsGL(i->pNext)) {
        if (i->pVertexBuffer == b) i->pVertexBuffer = nullptr;
        if (i->pIndexBuffer == b) i->pIndexBuffer = nullptr;
      }
      DestroyBuffer(b);
    }
    b = next;
  }

  const SInt64 prev = SInt64(GetList(kMCList_PrevFrame).Bytes);
  SInt64 lru = SInt64(GetList(kMCList_LRU).Bytes);
  if (lru > SInt64(mParams.LruTailLimit)) lru = mParams.LruTailLimit;
  const SInt64 used = prev + lru;
  // Keeps a quarter more than recent use and treats the rest as excess. With 10 MB in the pools
  // and 4 MB used, 5 MB are excess. The sum is signed because a busy cache makes it negative.
  SInt64 excess = SInt64(mVertexPool.TotalBytes) + mIndexPool.TotalBytes - used - used / 4;
  // Takes the newest on-demand buffer first and stops once the excess is no more than one
  // Granularity, so small swings do not free and remake buffers. Reserve buffers are not in this
  // list.
  while (mOnDemand.pLast && SInt64(mParams.Granularity) < excess) {
    MeshBuffer* buffer = mOnDemand.pLast;
    mOnDemand.Remove(buffer);
    bool all = EvictBufferItems(buffer);
    MeshBufferPool* pool = buffer->Target == GL_ARRAY_BUFFER ? &mVertexPool : &mIndexPool;
    if (buffer->OnMappedList) {
      // Only between lock and unlock; unmap before it leaves.
      UnlockBuffers();
    }
    TakeOut(pool, buffer);
    excess -= buffer->Size;
    if (all)
      DestroyBuffer(buffer);
    else
      mPendingDestroy.PushBack(buffer);
  }
  AMB_ASSERT(CheckCopies());
}

// MeshCache - meshes, statistics, parameters

bool MeshCache::PrepareMesh(Mesh* mesh, const MeshStagedPrimitive* primitives, UInt32 count, UInt32 flags) {
  (void)flags;
  // Only the first primitive is tested; when it has direct data, it is the only one passed on.
  if (count && primitives[0].pDirect) {
    UInt32 code = GenerateDirect(mesh, primitives[0]);
    return code != kMCAlloc_NoRoom;
  }
  // A piece the renderer does not draw (its fill's texture could not be
  // made) has no format and nothing to hold.
  const VertexFormat* format = mesh->pFormat;
  if (!format) return true;
  UInt32 vertexCount, indexCount;
  StageCounts(mesh, &vertexCount, &indexCount);
  Render::MeshCacheItem* item = nullptr;
  UInt8* vertices = nullptr;
  UInt16* indices = nullptr;
  UInt32 code = AllocCacheItem(&item, &vertices, &indices, nullptr, &mesh, 1, vertexCount * format->Size,
                               vertexCount, indexCount, false);
  // False is returned for lack of room alone. Other failures return true with no item attached, as
  // they do in the direct branch above.
  if (code == kMCAlloc_NoRoom) return false;
  if (code != kMCAlloc_Success) return true;
  AttachItem(mesh, item);
  UInt32 written = 0;
  // All primitives share one vertex range, so CopyIndices gets the number of vertices already
  // written as a base: 0 for the first, 4 for the second if the first had four.
  for (UInt32 k = 0; k < count; ++k) {
    const MeshStagedPrimitive& p = primitives[k];
    WriteVertices(vertices, *format, p);
    CopyIndices(indices, p, written);
    vertices += UPInt(p.VertexCount) * format->Size;
    indices += p.IndexCount;
    written += p.VertexCount;
  }
  return true;
}

void MeshCache::GetStats(UInt32 statsOut[kStatWords]) const {
  for (int i = 0; i < kStatWords; ++i) statsOut[i] = 0;
  // Totals go to slots 1 and 2 for client memory or 5 and 6 for GL buffers. The free bytes lie
  // seven slots further on: 8 and 9, or 12 and 13.
  const UInt32 vKind = mMode == kBufferMode_ClientMemory ? 1 : 5;
  const UInt32 iKind = mMode == kBufferMode_ClientMemory ? 2 : 6;
  statsOut[vKind] = mVertexPool.TotalBytes;
  statsOut[iKind] = mIndexPool.TotalBytes;
  statsOut[7 + vKind] = mVertexPool.Allocator.GetFreeUnits() * 16;
  statsOut[7 + iKind] = mIndexPool.Allocator.GetFreeUnits() * 16;
  // The readable copies of GL buffers are client memory.
  if (mMode != kBufferMode_ClientMemory) {
    statsOut[1] = mVertexPool.CopyBytes;
    statsOut[2] = mIndexPool.CopyBytes;
  }
}

// Recounts what MakeCopy and TakeOut keep up to date: CopyBytes must equal the sizes of the GL
// buffers that have a copy, and each readable item must have a copy in both its buffers.
bool MeshCache::CheckCopies() const {
  const MeshBufferPool* pools[2] = {&mVertexPool, &mIndexPool};
  for (const MeshBufferPool* pool : pools) {
    UInt64 copies = 0;
    for (UPInt s = 0; s < pool->Buffers.GetSize(); ++s) {
      const MeshBuffer* b = pool->Buffers[s];
      if (b && b->GLName && b->ClientCopy) copies += b->Size;
    }
    if (copies != pool->CopyBytes || pool->CopyBytes > pool->TotalBytes) return false;
    if (mMode == kBufferMode_ClientMemory && pool->CopyBytes) return false;
  }
  for (UInt32 l = 0; l < kMCList_Count; ++l) {
    // Parked items may name a buffer that has left its pool and lost its copy, or none at all, so
    // the rule does not hold for them.
    if (l == kMCList_PendingFree) continue;
    for (const Render::MeshCacheItem* base = GetList(l).pFirst; base; base = base->pNext) {
      const MeshCacheItem* item = AsGL(base);
      if (!item->Readable) continue;
      if (mMode == kBufferMode_ClientMemory || !item->pVertexBuffer || !item->pIndexBuffer ||
          !item->pVertexBuffer->ClientCopy || !item->pIndexBuffer->ClientCopy)
        return false;
    }
  }
  return true;
}

// Empties the cache but stays attached: on-demand buffers are destroyed, while reserve buffers and
// the quad buffer remain.
void MeshCache::ClearCache() {
  // Comes first because a buffer destroyed below could still be on the mapped list.
  UnlockBuffers();
  EvictEverything();
  while (MeshBuffer* b = mOnDemand.pFirst) {
    mOnDemand.Remove(b);
    TakeOut(b->Target == GL_ARRAY_BUFFER ? &mVertexPool : &mIndexPool, b);
    DestroyBuffer(b);
  }
  mStaging.Clear();
  mStaging.Init(mpHeap, mParams.StagingSize);
}

bool MeshCache::SetParams(const MeshCacheParams& in) {
  MeshCacheParams params = in;
  ClampParams(&params);
  // Before Attach there are no buffers to rebuild; the values are stored, and Attach clamps them
  // again with the device's limits.
  if (!mInitialized) {
    mParams = params;
    return true;
  }
  UnlockBuffers();
  EvictEverything();
  if (params.StagingSize != mParams.StagingSize) {
    ReleaseStaged();
    if (!mStaging.Init(mpHeap, params.StagingSize)) {
      // Goes back to the old staging size; mParams has not changed yet and still holds it.
      mStaging.Init(mpHeap, mParams.StagingSize);
      return false;
    }
  }
  // Either value changes how the buffers are cut, so all pool buffers go, on-demand ones included,
  // and only the reserve is made again at once.
  if (params.ReserveSize != mParams.ReserveSize || params.Granularity != mParams.Granularity) {
    EvictEverything();
    DestroyPoolBuffers();
    if (params.ReserveSize && !AllocReserve(params.ReserveSize)) {
      if (mParams.ReserveSize) AllocReserve(mParams.ReserveSize);
      return false;
    }
  }
  // Stored only after every step has succeeded, since the failure paths above read the old values
  // from it.
  mParams = params;
  return true;
}

UPInt MeshCache::GetOnDemandCount() const {
  UPInt n = 0;
  for (MeshBuffer* b = mOnDemand.pFirst; b; b = b->pNext) ++n;
  return n;
}

UPInt MeshCache::GetPendingDestroyCount() const {
  UPInt n = 0;
  for (MeshBuffer* b = mPendingDestroy.pFirst; b; b = b->pNext) ++n;
  return n;
}

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
