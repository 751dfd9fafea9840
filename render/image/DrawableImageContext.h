// The drawable images of one movie: their DrawableImageContext and the
// DrawableImageQueues in which their commands wait, and how the render
// thread runs those commands (on the GPU through the HAL, or on the CPU
// over mapped pixels).
//
// The context listens to the movie's render Context: a capture freezes the
// commands recorded since the previous one; when the render thread takes
// that capture it runs them first. Commands of one queue run strictly in
// submission order. A synchronous command runs at once when its images are
// mapped and idle, else the movie thread waits while the render thread
// runs the whole queue.
//
// Threads: the movie thread submits, captures and destroys; the render
// thread executes. Locks: the context's over its queue list and deferred
// entries; per queue a page lock (with a wait condition) over the page
// lists, and a state lock over image flags, mapping and the image, upload
// and read-back lists. Where both are held the state lock comes first.
// Counts are atomic.
#ifndef AMBREL_RENDER_IMAGE_DRAWABLEIMAGECONTEXT_H
#define AMBREL_RENDER_IMAGE_DRAWABLEIMAGECONTEXT_H

#include "kernel/Array.h"
#include "kernel/LinkedList.h"
#include "kernel/Mutex.h"
#include "render/Context.h"
#include "render/RenderThreadQueue.h"
#include "render/image/DrawableCommand.h"

namespace Ambrel {
namespace Render {

class DrawableImage;
class DrawableImageContext;
class DrawableImageQueue;

// A 512-byte block of commands stored back to back, each GetSize bytes
// rounded up to 8; Used ends them.
struct DrawableCommandPage {
  static constexpr UPInt kBlockBytes = 512;
  static constexpr UPInt kPayloadBytes = 496;

  DrawableCommandPage* pPrev = nullptr;
  DrawableCommandPage* pNext = nullptr;
  alignas(8) UInt8 Commands[kPayloadBytes];
  UInt32 Used = 0;
  // The pixels of the commands' images, the queue's measure of their work.
  UInt64 WorkPixels = 0;
};
typedef LinkedList<DrawableCommandPage> DrawableCommandPageList;

// Runs a queue's pages on the render thread and wakes the thread that
// waits in ExecuteAndWait.
class DrawableImageQueueNotifier : public RenderThreadTask {
 public:
  explicit DrawableImageQueueNotifier(DrawableImageQueue* queue) : mpQueue(queue) {}
  void Execute() override;
  SyncEvent* GetEvent() { return &mDone; }

 private:
  DrawableImageQueue* mpQueue;  // not counted: the waiter holds the queue
  SyncEvent mDone;
};

// Invariants:
// - A page is in exactly one of the recording, captured, displayed, free
//   and executing lists. The free list holds at most kMaxFreePages.
// - mPendingPages counts the pages that hold commands: those of the
//   recording, captured, displayed and executing lists; mPendingWorkPixels
//   is the sum of those pages' WorkPixels.
// - Executing is non-null exactly while the render thread runs this
//   queue's pages outside the page lock.
class DrawableImageQueue : public RefCounted {
 public:
  static constexpr UInt32 kMaxFreePages = 3;
  // Pages waiting before AllocCommand runs the queue first.
  static constexpr UInt32 kMaxPendingPages = 16;
  // Pending pixel work at which DrawableImage::Submit runs the queue to
  // the end: one pass over a 2048 x 2048 bitmap, so that a script never
  // waits for more than that (a full queue, a read) after a submission.
  static constexpr UInt64 kMaxPendingWorkPixels = UInt64(2048) * 2048;

  // Links itself into context's list. Init must follow.
  explicit DrawableImageQueue(DrawableImageContext* context);
  // Unlinks from the context, frees the free pages.
  ~DrawableImageQueue() override;
  // Makes the notifier and the wait condition; false out of memory.
  bool Init();

  // Space for a command of size bytes whose work is workPixels at the end
  // of the recording pages, or null (size over a page's payload, or out of
  // memory). When the queue already holds kMaxPendingPages and needs a
  // new page, it runs the queue to the end first (on the render thread,
  // waiting).
  void* AllocCommand(UPInt size, UInt64 workPixels);
  // Gives back the space of the command just allocated at place.
  void CancelCommand(void* place, UPInt size);
  // Runs every pending command on the render thread and returns when they
  // are done. Not on the render thread itself.
  void ExecuteAndWait();
  // Advance thread, inside the capture: recording pages join the captured.
  void MoveToCaptured();
  // Render thread: the captured pages join the displayed ones, which run.
  void ExecuteCaptured(const DrawableExecuteContext& context);
  // Every pending command destroyed unrun.
  void Discard();
  // Render thread: every listed image's CPU changes into its texture, or
  // GPU changes into its CPU copy.
  void FlushUploads();
  void FlushReadBacks();
  // No recording, captured, displayed or executing page.
  bool IsEmpty();
  // Some image's CPU changes are not in its texture yet.
  bool HasUploads();

  // Under the state lock: sets the image's flag and lists it (with a
  // reference) unless it is listed.
  void AddToUploadList(DrawableImage* image);
  void AddToReadBackList(DrawableImage* image);

  // Runs pages in order (render thread), moving each to the free list.
  void ExecuteQueue(DrawableCommandPageList* pages, const DrawableExecuteContext& context);
  // Runs one command where its caps say (GPU or CPU).
  static void ExecuteOne(DrawableCommand* command, const DrawableExecuteContext& context);
  // CPU execution over image's mapped pixels and those of its sources;
  // false when one cannot be mapped.
  static bool ExecuteCPU(DrawableCommand* command, const DrawableExecuteContext& context, DrawableImage* image,
                         ImageBase* const* sources, UInt32 count);

  DrawableImageContext* GetContext() const { return mpContext; }
  Mutex* GetStateLock() { return &mStateLock; }
  // Test support.
  UInt32 GetPendingPageCount();
  UInt64 GetPendingWorkPixels();
  UInt32 GetFreePageCount() const { return mFreePageCount; }
  UPInt GetImageCount();

  // Links of the context's queue list (the context's; under its lock).
  DrawableImageQueue* pPrev = nullptr;
  DrawableImageQueue* pNext = nullptr;

 private:
  friend class DrawableImage;
  friend class DrawableImageContext;
  friend class DrawableImageQueueNotifier;

  // Notifier's work: every pending page, in order.
  void ExecuteAll();
  // A page whose commands are done goes to the free list or back to the
  // heap; under the page lock.
  void RecyclePageLocked(DrawableCommandPage* page);
  // Destroys the commands unrun and recycles the pages.
  void DestroyPages(DrawableCommandPageList* pages);
  void LinkImage(DrawableImage* image);
  void UnlinkImage(DrawableImage* image);
  // The upload and read-back lists: singly linked through the member link,
  // each image counted and marked by its flag bit; under the state lock.
  void AddToList(DrawableImage** head, DrawableImage* DrawableImage::*link, UInt32 flag, DrawableImage* image);
  void RemoveFromList(DrawableImage** head, DrawableImage* DrawableImage::*link, UInt32 flag, DrawableImage* image);
  // Empties a list (head, the images' link member, their flag bit) after
  // transferring each image's pixels.
  void FlushList(DrawableImage** head, DrawableImage* DrawableImage::*link, UInt32 flag,
                 void (DrawableImage::*transfer)());
  // Takes image off the upload and read-back lists; answers the list bits
  // it had.
  UInt32 RemoveFromLists(DrawableImage* image);
  DrawableExecuteContext MakeExecuteContext() const;

  Mutex mPageLock;
  WaitCondition* mpWaitCondition = nullptr;
  DrawableCommandPageList* mpExecuting = nullptr;
  LinkedList<DrawableImage> mImages;
  DrawableImageContext* mpContext;  // counted
  DrawableImage* mpUploadList = nullptr;
  DrawableImage* mpReadBackList = nullptr;
  Mutex mStateLock;
  DrawableImageQueueNotifier* mpNotifier = nullptr;  // counted
  DrawableCommandPageList mRecording;
  DrawableCommandPageList mCaptured;
  DrawableCommandPageList mDisplayed;
  DrawableCommandPageList mFree;
  UInt32 mFreePageCount = 0;
  UInt32 mPendingPages = 0;
  UInt64 mPendingWorkPixels = 0;
  bool mInContextList = false;  // under the context's lock
};

// Told when the movie thread has waited for the render thread, so that a
// script blocked in such waits still meets its time limit.
class DrawableWaitListener {
 public:
  virtual ~DrawableWaitListener() {}
  // Movie thread, after a wait; may not call back into the images.
  virtual void OnRenderThreadWait() = 0;
};

// One per movie. Owns a render Context of its own, in which draw commands
// build their trees, and knows every queue of the movie.
//
// Memory: each image charges the bytes its texture and CPU copy will take
// to the charge heap (the movie's) when it is made on the movie thread, so
// that a script past the memory ceiling is refused there; the render
// thread hands the charge to the texture it makes.
class DrawableImageContext : public RefCounted, public ContextCaptureListener {
 public:
  // A context (one reference) attached to movieContext's captures (may be
  // null), or null out of memory. overrides: non-null members replace the
  // reported render services; null for none.
  static DrawableImageContext* Create(Context* movieContext, RenderThreadQueue* renderQueue,
                                      const RenderServices* overrides, Heap* heap = nullptr);
  ~DrawableImageContext() override;

  // The reported render services with the overrides applied; empty
  // without a render thread queue.
  void GetRenderServices(RenderServices* servicesOut) const;
  RenderThreadQueue* GetRenderThreadQueue() const { return mpRenderQueue; }
  // Null after shutdown.
  Context* GetOwnContext() const { return mpOwnContext; }
  Context* GetMovieContext() const { return mpMovieContext; }
  // Makes the movie's next capture report a change.
  void SetForcedChange();
  // Whether the caller is the render thread (no render thread queue: any
  // caller is).
  bool IsRenderThread() const;
  // The execute context of the render services.
  DrawableExecuteContext MakeExecuteContext() const;

  // ContextCaptureListener.
  void OnCapture() override;
  void OnNextCapture(ContextNotifier* notifier) override;
  void OnShutdown(bool wait) override;
  // NextCaptureAndProcess of the own Context.
  virtual void NextCaptureAndProcess(ContextNotifier* notifier);

  void AddQueue(DrawableImageQueue* queue);
  void RemoveQueue(DrawableImageQueue* queue);
  // Releases entry (counted by the caller's reference) on the movie thread
  // at the next capture; false out of memory (the entry is then kept).
  bool DeferEntryRelease(ContextEntry* entry);
  void ReleaseDeferredEntries();
  // Movie thread: runs, and waits for, every queue but except that holds
  // commands or CPU changes, so that the bitmaps a drawn display object
  // shows are up to date on the GPU.
  void ExecuteOtherQueues(DrawableImageQueue* except);
  // Test support.
  UPInt GetQueueCount() const;

  // The heap that images charge their residency to (a reference is kept);
  // null: none, images are then not charged up front.
  void SetChargeHeap(Heap* heap);
  Heap* GetChargeHeap() const { return mpChargeHeap; }
  // Movie thread: charges bytes for an image to the charge heap; when the
  // ceiling stands in the way, runs every queue and the render thread's
  // pending releases (so that images only their commands held are gone)
  // and tries once more. false: nothing charged.
  bool ChargeResidency(UPInt bytes);
  // Not owned; null removes it. Movie thread.
  void SetWaitListener(DrawableWaitListener* listener) { mpWaitListener = listener; }
  // Movie thread: a wait for the render thread has ended.
  void NotifyWaited();
  // Movie thread: returns once the render thread has run every task posted
  // before (image releases among them).
  void WaitForRenderThread();

 private:
  DrawableImageContext(Context* movieContext, RenderThreadQueue* renderQueue, Heap* heap);
  // Shuts the own Context down and drops its render data; the embedded
  // object itself goes with this one.
  void ShutdownOwnContext();
  // The queues in order, each with a reference; false out of memory.
  bool CollectQueues(ArrayLH<DrawableImageQueue*>* queuesOut) const;

  Context* mpOwnContext;
  Context mOwnContext;
  Context* mpMovieContext;
  RenderThreadQueue* mpRenderQueue;
  mutable Mutex mLock;
  ArrayLH<ContextEntry*> mDeferredEntries;
  LinkedList<DrawableImageQueue> mQueues;
  RenderServices mOverrides;
  Heap* mpChargeHeap = nullptr;  // counted
  DrawableWaitListener* mpWaitListener = nullptr;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_IMAGE_DRAWABLEIMAGECONTEXT_H
