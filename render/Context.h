// The render tree of one movie (or drawable image): entries holding
// copy-on-write node data, and the snapshots that carry changes from the
// advance thread to the render thread.
//
// The advance thread creates and changes entries (GetWritableData records
// each changed entry once per capture) and calls Capture, which freezes
// the changes in O(changes). The render thread calls NextCaptureAndProcess,
// which moves every entry's displayed data to its newest captured data;
// between two such calls it reads displayed data and the children listed
// there without a lock. Entries whose count reaches 0 are only marked and
// freed by the render side once the capture that drops them is processed.
#ifndef AMBREL_RENDER_CONTEXT_H
#define AMBREL_RENDER_CONTEXT_H

#include "kernel/Array.h"
#include "kernel/Mutex.h"
#include "render/NodeData.h"

#include <atomic>

namespace Ambrel {

class MessageLog;

namespace Render {

class ContextNotifier;
class DisplayRootHandle;
struct EntryPage;
struct ContextLink;

// Change flags: what changed in an entry during one capture. Node flags
// (kNodeFlag_*) are a different set and describe the node itself.
enum ChangeFlags : UInt32 {
  kChange_Matrix = 0x1,             // M2D or M3D
  kChange_Cxform = 0x2,
  kChange_Visible = 0x4,
  kChange_NodeFlags = 0x8,          // edge AA mode, mask and 3D flags
  kChange_States = 0x10,            // the state bag
  kChange_Bounds = 0x20,
  kChange_Created = 0x40,           // a new entry
  kChange_Propagate = 0x80,         // from the propagate list
  kChange_ChildrenInserted = 0x100,
  kChange_ChildrenRemoved = 0x200,
  kChange_MeshProvider = 0x400,     // shape mesh provider, text layout or view
  kChange_Layout = 0x400,
  kChange_ShapeData = 0x800,        // morph ratio
  kChange_Viewport = 0x1000,        // root viewport or background colour
};

// An entry of the render tree. Allocated from the pages of its Context.
// The count is plain: only the advance thread counts, changes and destroys
// entries; the render thread reads GetDisplayData.
class ContextEntry {
 public:
  ContextEntry* GetParent() const { return mpParent; }
  void SetParent(ContextEntry* parent) { mpParent = parent; }
  Context* GetContext() const;

  // Advance side: the node data as last written (no reference handed over).
  const NodeData* GetNative() const { return mpNative; }
  // Render side: the data of the last processed capture, or null before
  // the entry's first capture was processed.
  const NodeData* GetDisplayData() const { return mpDisplay; }

  // The node data to write in the current capture: cloned first when a
  // captured or displayed state also holds it; records changeFlags for the
  // next capture. Null when out of memory or the entry is destroyed.
  NodeData* GetWritableData(UInt32 changeFlags);

  void AddRef() { ++mRefCount; }
  // Destroys the entry when the count reaches 0.
  void Release();
  SInt32 GetRefCount() const { return mRefCount; }
  // Called at count 0: drops the references this entry holds (children,
  // mask, top-most origin) and queues the entry for freeing by the render
  // side. Iterative, so deep trees cannot exhaust the stack.
  void Destroy();
  bool IsDestroyed() const { return (mFlags & kEntry_Destroyed) != 0; }

  // Links a new entry without a parent into the propagate list; the next
  // capture reports it with kChange_Propagate. false when out of memory.
  bool AddToPropagateList();

  // A new entry in other (count 1) with a clone of this entry's node data
  // and of its subtree; mask and top-most origin states are not carried
  // over (they name entries of this Context). Null when out of memory.
  ContextEntry* CloneInto(Context* other) const;

 private:
  friend class Context;
  friend struct EntryPage;

  enum EntryFlags : UInt32 {
    kEntry_Allocated = 0x1,
    kEntry_Destroyed = 0x2,
    kEntry_InPropagateList = 0x4,
    kEntry_Freeing = 0x8,  // render side: freed by the processing under way
  };

  ContextEntry() {}
  ContextEntry(const ContextEntry&) = delete;
  ContextEntry& operator=(const ContextEntry&) = delete;

  ContextEntry* mpParent = nullptr;
  SInt32 mRefCount = 0;
  NodeData* mpNative = nullptr;
  NodeData* mpDisplay = nullptr;
  ContextEntry* mpPropagateNext = nullptr;
  UInt32 mFlags = 0;
  // Advance side: the change record of the current snapshot.
  UInt32 mChangeIndex = 0;
  UInt64 mChangeStamp = 0;
  // Render side: the entry's place in the change list being handed out.
  UInt64 mProcessStamp = 0;
  UInt32 mProcessIndex = 0;
  // Destroyed list, free list, or a worklist.
  ContextEntry* mpListNext = nullptr;
  EntryPage* mpPage = nullptr;
};

struct ContextChange {
  ContextEntry* pEntry;
  UInt32 ChangeFlags;
};

// What NextCaptureAndProcess hands to the caller: every entry changed in
// the processed captures once, with the OR of its flags. Entries freed by
// the same processing are left out. Incomplete is set when the list could
// not be built (out of memory): the caller must rescan the whole tree.
struct ContextChangeList {
  Array<ContextChange> Changes;
  bool Incomplete = false;
};

class ContextCaptureListener {
 public:
  virtual ~ContextCaptureListener() {}
  // Advance thread, inside Capture, after the snapshot was queued.
  virtual void OnCapture() = 0;
  // Render thread, after a capture was processed.
  virtual void OnNextCapture(ContextNotifier* notifier) = 0;
  // Thread of Shutdown, before any waiting.
  virtual void OnShutdown(bool wait) = 0;
};

// Invariants (CheckInvariants tests them):
// - Entries live in the Context's pages: each allocated entry is counted
//   once in the entry count, every other entry is on the free list, and an
//   allocated entry holds node data.
// - A live (not destroyed) entry has a count above 0 and at least one count
//   per link to it from live entries: a child slot, a mask, a top-most
//   origin. Live entries link only live entries of the same Context.
// - A live entry's parent is a live container that lists it exactly once;
//   every child a live container lists has that container as its parent.
//   Parent links form no cycle.
// - A node has kNodeFlag_HasMask exactly when it holds a mask state; an
//   entry is the mask of at most one live entry, and then has
//   kNodeFlag_IsMask.
// - A destroyed entry has count 0 and is on exactly one destroyed list:
//   the current snapshot's or that of a queued capture.
// - The change list holds each entry changed in the current capture once,
//   at the index the entry records; the propagate list holds exactly the
//   entries flagged as in it.
// - Queued captures have ascending stamps after the finished one and
//   before the one in progress; without a render side none is queued.
class Context {
 public:
  // Entries and node data come from heap (null: the global heap).
  explicit Context(Heap* heap = nullptr);
  // Shutdown(true), then frees every entry, snapshot and page.
  ~Context();

  Heap* GetHeap() const { return mpHeap; }
  Mutex* GetLock() { return &mLock; }

  // Advance thread. A new entry holding data (count 1), which takes over
  // the caller's reference to data on success; the next capture carries
  // it with kChange_Created. Null when out of memory.
  ContextEntry* CreateEntry(NodeData* data);

  // The stamp of the capture in progress (starts at 1, +1 per Capture).
  UInt64 GetCaptureCounter() const { return mCaptureCounter.load(std::memory_order_acquire); }
  // The stamp of the last capture the render side has processed.
  UInt64 GetFinishedCaptureCounter() const { return mFinishedCaptureCounter.load(std::memory_order_acquire); }

  // Advance thread: changes, destroyed entries or a forced change wait for
  // the next capture.
  bool HasPendingChanges() const;
  bool HasChanges() const { return mForcedChange; }
  // A change the next capture reports even when no entry changed.
  void SetForcedChange() { mForcedChange = true; }
  void Hook(UInt32) {}

  // Advance thread: publishes the current snapshot. false after Shutdown
  // or when out of memory (the changes then wait for the next capture).
  // With no render side attached (no DisplayRootHandle made and no
  // NextCaptureAndProcess called) the capture is processed at once, so a
  // headless Context does not pile up snapshots.
  bool Capture();

  // Render thread: applies every queued capture, oldest first, frees the
  // entries they destroyed and fills changesOut (may be null). false when
  // nothing was captured since the last call, or after Shutdown.
  bool NextCaptureAndProcess(ContextNotifier* notifier, ContextChangeList* changesOut = nullptr);
  // Render thread: drops every displayed data and queued capture (the
  // answer to a shutdown request); wakes a waiting Shutdown.
  void ReleaseRenderData();
  // Advance thread, after Shutdown: frees the entries destroyed since the
  // last capture, which no capture takes now (their node data may hold
  // what keeps this Context alive).
  void FreeDestroyedEntries();
  // Render side: true once when SetForceUpdateImages was called since.
  bool TakeForceUpdateImages();
  void SetForceUpdateImages();

  // Listeners are not owned; false when out of memory.
  bool AddCaptureListener(ContextCaptureListener* listener);
  void RemoveCaptureListener(ContextCaptureListener* listener);

  // Tells the listeners and marks the Context shut down (Capture does
  // nothing afterwards). With wait set, blocks until the render side has
  // released its data (at once when it never took any) and then detaches
  // every DisplayRootHandle.
  void Shutdown(bool wait);
  bool IsShutdownRequested() const { return mShutdown.load(std::memory_order_acquire); }
  bool IsShutdownComplete() const;

  // Test support: entries allocated and not yet freed.
  UPInt GetEntryCount() const;
  // Test support: whether the invariants above hold; each broken one is
  // logged to log (may be null). Advance thread, between changes. Works in
  // scratch memory of the global heap; without it the link and cycle
  // checks are skipped.
  bool CheckInvariants(MessageLog* log) const;

 private:
  friend class ContextEntry;
  friend class DisplayRootHandle;

  struct ChangeRecord {
    ContextEntry* pEntry;
    UInt32 ChangeFlags;
    NodeData* pData;  // set by Capture, with a reference
  };
  struct Snapshot;

  bool RecordChange(ContextEntry* entry, UInt32 changeFlags);
  void DestroyEntry(ContextEntry* entry);
  void ProcessQueueLocked(ContextChangeList* changesOut);
  void FreeEntryLocked(ContextEntry* entry);
  void FreeSnapshot(Snapshot* s, bool releaseDestroyed);
  ContextLink* GetLinkLocked();

  Heap* mpHeap;
  mutable Mutex mLock;
  SyncEvent mRenderReleased;

  // Advance side: the current snapshot.
  ArrayDH<ChangeRecord> mChanges;
  ContextEntry* mpDestroyed = nullptr;
  ContextEntry* mpPropagate = nullptr;
  bool mForcedChange = false;

  // Captured and not yet processed, oldest first (under the lock).
  Snapshot* mpQueueHead = nullptr;
  Snapshot* mpQueueTail = nullptr;

  std::atomic<UInt64> mCaptureCounter{1};
  std::atomic<UInt64> mFinishedCaptureCounter{0};
  UInt64 mProcessSerial = 0;

  EntryPage* mpPages = nullptr;
  ContextEntry* mpFreeEntries = nullptr;
  UPInt mEntryCount = 0;

  ArrayDH<ContextCaptureListener*> mListeners;
  ContextLink* mpLink = nullptr;
  std::atomic<bool> mShutdown{false};
  bool mRenderAttached = false;
  bool mRenderHasData = false;
  bool mForceUpdateImages = false;
};

inline void PtrAddRef(ContextEntry* e) { e->AddRef(); }
inline void PtrRelease(ContextEntry* e) { e->Release(); }

// A counted handle through which the render thread takes captures of a
// movie's tree. It may outlive the Context: after Shutdown(true) every
// call sees no context. The root entry is not counted: the movie keeps it
// alive while the Context lives. Made on the advance thread; the render
// thread uses and releases it.
class DisplayRootHandle : public RefCounted {
 public:
  // One reference for the caller; null when out of memory or the Context
  // is shut down.
  static DisplayRootHandle* Create(Context* context, ContextEntry* rootEntry);
  ~DisplayRootHandle() override;

  // Null once the Context was shut down.
  ContextEntry* GetRootEntry() const;
  bool HasContext() const;
  // true when the Context is gone or asks the render side to release.
  bool IsShutdownRequested() const;
  // NextCaptureAndProcess on the Context; false without a context.
  bool NextCapture(ContextNotifier* notifier, ContextChangeList* changesOut = nullptr);
  // ReleaseRenderData on the Context, when there is one.
  void ReleaseRenderData();

 private:
  DisplayRootHandle() {}
  ContextLink* mpLink = nullptr;
  ContextEntry* mpRoot = nullptr;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_CONTEXT_H
