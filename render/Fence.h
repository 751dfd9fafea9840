// GPU progress fences. A FenceManager numbers fences with 64-bit
// sequences and groups them into frames; each frame holds a reference on
// every fence inserted while it was open, the last one being its closing
// fence. When a frame's closing fence has passed, the frame retires and
// the sync objects of all its fences are deleted (their records live on
// while referenced and then read as passed). A sync object is deleted
// exactly once: at retirement or at the record's last release. Records
// come from pools of 127 per chunk. Render thread only; the device
// operations are the derived class's.
#ifndef AMBREL_RENDER_FENCE_H
#define AMBREL_RENDER_FENCE_H

#include "kernel/Heap.h"

namespace Ambrel {
namespace Render {

class FenceManager;
struct FenceFrame;

// Kinds passed to the device queries.
enum FenceKind : UInt32 {
  kFenceKind_Item = 0,
  kFenceKind_Frame = 1,
};

class Fence {
 public:
  // False when the fence never got a sync object or its frame retired.
  bool IsPending(UInt32 kind = kFenceKind_Item) const;
  // Returns at once when IsPending would answer false.
  void WaitFence(UInt32 kind = kFenceKind_Item) const;
  bool IsLaterThan(const Fence& other) const { return mSequence > other.mSequence; }
  void AddRef() { ++mRefCount; }
  // At 0 deletes the sync object (when still held) and returns the record.
  void Release();

  UInt64 GetSequence() const { return mSequence; }
  UInt16 GetRefCount() const { return mRefCount; }
  bool HasSync() const { return mHasSync; }

 private:
  friend class FenceManager;
  FenceManager* mpManager = nullptr;
  Fence* mpNext = nullptr;  // in its frame, or in the free list
  UInt64 mHandle = 0;       // the device's sync object, whole
  UInt64 mSequence = 0;
  UInt16 mRefCount = 0;
  bool mHasSync = false;
};

// What a mesh or item keeps of its last fence.
struct FenceHandle {
  Fence* pFence = nullptr;
  bool HasFence = false;

  bool IsPending() const { return HasFence && pFence->IsPending(kFenceKind_Item); }
  // Takes a reference on fence (may be null) and drops the previous one.
  void Set(Fence* fence);
  void Clear() { Set(nullptr); }
};

class FenceManager : public NewOverrideBase {
 public:
  explicit FenceManager(Heap* heap = nullptr);
  // Frees the pools; no fence may be referenced any more. The derived
  // destructor calls Shutdown first, while its device operations work.
  virtual ~FenceManager();

  void AddRef() { ++mRefCount; }
  void Release() {
    if (--mRefCount == 0) delete this;
  }

  // Opens a new frame (closing none).
  virtual void BeginFrame();
  // Inserts the open frame's closing fence, then retires the oldest
  // frames whose closing fence has passed.
  virtual void EndFrame();
  // A new fence in the open frame (one reference for the caller), or null
  // when out of memory; opens a frame when none is open.
  Fence* InsertFence();
  // Deletes all sync objects and frees every frame; records still
  // referenced stay valid and read as passed.
  void Shutdown();

  UPInt GetFrameCount() const { return mFrameCount; }
  UInt64 GetNextSequence() const { return mNextSequence; }

  // Device operations.
  virtual void Flush() = 0;
  virtual bool IsPending(UInt32 kind, UInt64 handle) const = 0;
  virtual void WaitFence(UInt32 kind, UInt64 handle) const = 0;
  // false when no sync object could be made.
  virtual bool CreateSync(UInt64* handleOut) = 0;
  // Whether the device orders fences itself; the base answers false.
  virtual bool IsDeviceOrdered() const { return false; }
  virtual void DeleteSync(UInt64 handle) = 0;

 private:
  friend class Fence;
  enum { kChunkRecords = 127 };
  struct FenceChunk;
  Fence* AllocFence();
  void FreeFence(Fence* fence);
  FenceFrame* AllocFrame();
  void RetireFrame(FenceFrame* frame);
  void DropSync(Fence* fence);

  Heap* mpHeap;
  SInt32 mRefCount = 1;
  FenceFrame* mpOldest = nullptr;  // frames oldest first
  FenceFrame* mpNewest = nullptr;  // the open frame when mFrameOpen
  bool mFrameOpen = false;
  UPInt mFrameCount = 0;
  UInt64 mNextSequence = 1;
  FenceChunk* mpChunks = nullptr;
  Fence* mpFreeFences = nullptr;
  FenceFrame* mpFreeFrames = nullptr;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_FENCE_H
