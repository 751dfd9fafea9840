/*
 * Records bitmap commands into per-queue memory pages and runs them later, in order, on the GPU or
 * on a CPU copy of the pixels. Submit puts a command into the recording list; a capture moves that
 * list to the captured one, and the next capture on the render side runs it. A caller that needs
 * an answer, or has too much work pending, has its queue run at once and waits. The context's lock
 * guards its queue list and deferred entries, a queue's page lock its pages and counters, and its
 * state lock the image lists and pixel transfers.
 */
#include "render/image/DrawableImageContext.h"

#include "render/HALBase.h"
#include "render/RenderTarget.h"
#include "render/image/DrawableImage.h"

namespace Ambrel {
namespace Render {

namespace {

// Rounds up to a multiple of 8, so that each command in a page starts aligned: 13 gives 20 & ~7 =
// 16, and 16 stays 16. Every walk over a page must step by this rounded size, not by GetSize
// alone.
constexpr UPInt AlignCommand(UPInt size) { return (size + 7) & ~UPInt(7); }

DrawableCommand* CommandAt(DrawableCommandPage* page, UPInt offset) {
  return reinterpret_cast<DrawableCommand*>(page->Commands + offset);
}

}  // namespace

// DrawableImageContext - Life

DrawableImageContext::DrawableImageContext(Context* movieContext, RenderThreadQueue* renderQueue, Heap* heap)
    : mpOwnContext(&mOwnContext), mOwnContext(heap), mpMovieContext(movieContext), mpRenderQueue(renderQueue) {}

DrawableImageContext* DrawableImageContext::Create(Context* movieContext, RenderThreadQueue* renderQueue,
                                                   const RenderServices* overrides, Heap* heap) {
  // A null heap selects the global one.
  if (!heap) heap = Memory::GetGlobalHeap();
  DrawableImageContext* context = new (heap) DrawableImageContext(movieContext, renderQueue, heap);
  if (!context) return nullptr;
  if (overrides) context->mOverrides = *overrides;
  // The listener was not registered, so mpMovieContext is cleared before the release; otherwise
  // the destructor would try to remove it.
  if (movieContext && !movieContext->AddCaptureListener(context)) {
    context->mpMovieContext = nullptr;
    context->Release();
    return nullptr;
  }
  return context;
}

// The listener goes first so that no capture arrives during the teardown. The deferred entries go
// before ShutdownOwnContext, which clears mpOwnContext and so turns ReleaseDeferredEntries into a
// no-op.
DrawableImageContext::~DrawableImageContext() {
  if (mpMovieContext) mpMovieContext->RemoveCaptureListener(this);
  mpMovieContext = nullptr;
  ReleaseDeferredEntries();
  ShutdownOwnContext();
  if (mpChargeHeap) mpChargeHeap->Release();
  // Queues outlive the context only through images that hold it, so none is
  // left here.
  AMB_ASSERT(mQueues.IsEmpty());
}

// Overrides win field by field: a null or 0 override leaves the render queue's value in place, so
// a caller can replace just the HAL, for example.
void DrawableImageContext::GetRenderServices(RenderServices* servicesOut) const {
  RenderServices services;
  if (mpRenderQueue) mpRenderQueue->GetRenderServices(&services);
  if (mOverrides.pTextureManager) services.pTextureManager = mOverrides.pTextureManager;
  if (mOverrides.pHAL) services.pHAL = mOverrides.pHAL;
  if (mOverrides.pRenderer) services.pRenderer = mOverrides.pRenderer;
  if (mOverrides.RenderThreadId) services.RenderThreadId = mOverrides.RenderThreadId;
  *servicesOut = services;
}

// The texture manager's own answer comes first. Without one, a context that has no render queue
// treats every thread as the render thread, so its commands run on the caller and nothing waits.
bool DrawableImageContext::IsRenderThread() const {
  RenderServices services;
  GetRenderServices(&services);
  if (services.pTextureManager) return services.pTextureManager->IsRenderThread();
  return !mpRenderQueue || services.RenderThreadId == GetCurrentThreadId();
}

DrawableExecuteContext DrawableImageContext::MakeExecuteContext() const {
  DrawableExecuteContext context;
  // With neither a render queue nor a HAL override the result stays as constructed; an override of
  // the renderer alone does not change that.
  if (!mpRenderQueue && !mOverrides.pHAL) return context;
  RenderServices services;
  GetRenderServices(&services);
  context.pRenderer = services.pRenderer;
  context.pHAL = services.pHAL;
  return context;
}

void DrawableImageContext::SetForcedChange() {
  if (mpMovieContext) mpMovieContext->SetForcedChange();
}

// DrawableImageContext - Queues and deferred entries

void DrawableImageContext::AddQueue(DrawableImageQueue* queue) {
  Mutex::Locker lock(&mLock);
  AMB_ASSERT(!queue->mInContextList);
  mQueues.PushBack(queue);
  queue->mInContextList = true;
}

// Does nothing for a queue already taken off the list: OnShutdown unlinks queues itself, and their
// destructors still call this later.
void DrawableImageContext::RemoveQueue(DrawableImageQueue* queue) {
  Mutex::Locker lock(&mLock);
  if (!queue->mInContextList) return;
  mQueues.Remove(queue);
  queue->mInContextList = false;
}

UPInt DrawableImageContext::GetQueueCount() const {
  Mutex::Locker lock(&mLock);
  UPInt n = 0;
  for (DrawableImageQueue* q = mQueues.pFirst; q; q = q->pNext) ++n;
  return n;
}

// Takes a reference on each queue, which the caller must release, so the queues can be run after
// the lock is gone. When memory runs out the references taken so far are returned and the list is
// emptied; callers that ignore the answer then simply visit no queue.
bool DrawableImageContext::CollectQueues(ArrayLH<DrawableImageQueue*>* queuesOut) const {
  Mutex::Locker lock(&mLock);
  for (DrawableImageQueue* q = mQueues.pFirst; q; q = q->pNext) {
    if (!queuesOut->PushBack(q)) {
      for (DrawableImageQueue* held : *queuesOut) held->Release();
      queuesOut->Clear();
      return false;
    }
    q->AddRef();
  }
  return true;
}

// On success the list takes over the caller's reference, which ReleaseDeferredEntries gives up
// later. On false the entry was not stored and the reference stays with the caller.
bool DrawableImageContext::DeferEntryRelease(ContextEntry* entry) {
  Mutex::Locker lock(&mLock);
  return mDeferredEntries.PushBack(entry);
}

void DrawableImageContext::ReleaseDeferredEntries() {
  if (!mpOwnContext) return;
  Mutex::Locker lock(&mLock);
  for (ContextEntry* entry : mDeferredEntries) entry->Release();
  mDeferredEntries.Clear();
}

// Works on a collected copy, so the context's lock is not held while waiting. A queue without
// commands still runs when it has uploads, because ExecuteAll also empties the transfer lists. A
// null except runs them all.
void DrawableImageContext::ExecuteOtherQueues(DrawableImageQueue* except) {
  ArrayLH<DrawableImageQueue*> queues;
  CollectQueues(&queues);
  for (DrawableImageQueue* q : queues) {
    if (q != except && (!q->IsEmpty() || q->HasUploads())) q->ExecuteAndWait();
    q->Release();
  }
}

// DrawableImageContext - Memory and waits

namespace {

// Sets its event once the render thread reaches it.
class RenderThreadBarrier : public RenderThreadTask {
 public:
  void Execute() override { mDone.Set(); }
  SyncEvent* GetEvent() { return &mDone; }

 private:
  SyncEvent mDone;
};

}  // namespace

void DrawableImageContext::SetChargeHeap(Heap* heap) {
  // The new heap is counted before the old one is released, so setting the same heap again cannot
  // drop its last reference.
  if (heap) heap->AddRef();
  if (mpChargeHeap) mpChargeHeap->Release();
  mpChargeHeap = heap;
}

// True without a charge heap or for 0 bytes. When the first charge fails, all pending commands are
// run and the render thread is waited for, since commands hold images and finishing them can free
// charged memory. The second attempt decides.
bool DrawableImageContext::ChargeResidency(UPInt bytes) {
  if (!mpChargeHeap || bytes == 0) return true;
  if (mpChargeHeap->ChargeExternal(bytes)) return true;
  ExecuteOtherQueues(nullptr);
  WaitForRenderThread();
  return mpChargeHeap->ChargeExternal(bytes);
}

void DrawableImageContext::WaitForRenderThread() {
  if (!mpRenderQueue || IsRenderThread()) return;
  // The event lives inside the barrier, so this reference has to last until Wait has returned.
  Ptr<RenderThreadBarrier> barrier = Ptr<RenderThreadBarrier>::Adopt(new RenderThreadBarrier);
  if (!barrier || !mpRenderQueue->PostTask(barrier.Get())) return;
  barrier->GetEvent()->Wait();
  NotifyWaited();
}

void DrawableImageContext::NotifyWaited() {
  // On the render thread nothing was waited for, so the listener is not told.
  if (mpWaitListener && !IsRenderThread()) mpWaitListener->OnRenderThreadWait();
}

// DrawableImageContext - Captures

void DrawableImageContext::OnCapture() {
  if (mpOwnContext) mpOwnContext->Capture();
  ArrayLH<DrawableImageQueue*> queues;
  CollectQueues(&queues);
  for (DrawableImageQueue* q : queues) {
    q->MoveToCaptured();
    q->Release();
  }
  ReleaseDeferredEntries();
}

void DrawableImageContext::NextCaptureAndProcess(ContextNotifier* notifier) {
  if (mpOwnContext) mpOwnContext->NextCaptureAndProcess(notifier);
}

// The own Context is processed before any command runs, because draw commands render its trees.
void DrawableImageContext::OnNextCapture(ContextNotifier* notifier) {
  NextCaptureAndProcess(notifier);
  ArrayLH<DrawableImageQueue*> queues;
  CollectQueues(&queues);
  const DrawableExecuteContext context = MakeExecuteContext();
  for (DrawableImageQueue* q : queues) {
    // Changes made at once happened while the queue was empty, so they are older than the captured
    // commands and have to reach the textures first.
    q->FlushUploads();
    q->ExecuteCaptured(context);
    q->Release();
  }
}

void DrawableImageContext::OnShutdown(bool wait) {
  // The last commands may hold the last images, and they the context.
  Ptr<DrawableImageContext> hold(this);
  // Takes the head of the list anew each time, as running or dropping commands can destroy queues.
  // The lock is released before the queue runs, and the reference keeps the queue alive meanwhile.
  for (;;) {
    DrawableImageQueue* q;
    {
      Mutex::Locker lock(&mLock);
      q = mQueues.pFirst;
      if (!q) break;
      q->AddRef();
      mQueues.Remove(q);
      // Tells the queue's destructor, through RemoveQueue, that it is no longer linked.
      q->mInContextList = false;
    }
    if (wait)
      q->ExecuteAndWait();
    else
      q->Discard();
    q->Release();
  }
  if (mpMovieContext) mpMovieContext->RemoveCaptureListener(this);
  mpMovieContext = nullptr;
  if (mpOwnContext) {
    ReleaseDeferredEntries();
    // With wait the own Context is taken down completely. Without it mpOwnContext stays set and
    // the render data is kept until the destructor releases it.
    if (wait) {
      ShutdownOwnContext();
    } else {
      mpOwnContext->Shutdown(false);
      // Dropped trees may hold images, and they this context.
      mpOwnContext->FreeDestroyedEntries();
    }
  }
}

// Callers release the deferred entries first: once mpOwnContext is null, those entries, captures
// and capture processing are all skipped.
void DrawableImageContext::ShutdownOwnContext() {
  // Off the movie Context's listeners the render thread no longer takes
  // captures of the own Context, so its render data can go from here.
  mOwnContext.Shutdown(false);
  mOwnContext.ReleaseRenderData();
  mOwnContext.FreeDestroyedEntries();
  mpOwnContext = nullptr;
}

// DrawableImageQueue - Life

DrawableImageQueue::DrawableImageQueue(DrawableImageContext* context) : mpContext(context) {
  // The queue counts its context, while the context's list holds the queue without a reference, so
  // the two do not keep each other alive.
  mpContext->AddRef();
  mpContext->AddQueue(this);
}

// Makes only what is still missing, so it can be called again after a failure. Until it answers
// true the queue cannot be used: ExecuteAndWait needs the notifier, and the waits on mpExecuting
// need the condition.
bool DrawableImageQueue::Init() {
  if (!mpWaitCondition) mpWaitCondition = WaitCondition::Create();
  if (!mpNotifier) mpNotifier = new (Memory::HeapOrGlobal(this)) DrawableImageQueueNotifier(this);
  return mpWaitCondition && mpNotifier;
}

DrawableImageQueue::~DrawableImageQueue() {
  // Pending commands hold images, which hold this queue.
  AMB_ASSERT(mPendingPages == 0 && mImages.IsEmpty());
  mpContext->RemoveQueue(this);
  // Free pages contain no live commands, so only their memory is returned.
  while (DrawableCommandPage* page = mFree.pFirst) {
    mFree.Remove(page);
    Memory::Free(page);
  }
  if (mpNotifier) mpNotifier->Release();
  WaitCondition::Destroy(mpWaitCondition);
  // Last, because RemoveQueue above still uses the context and this may be its final reference.
  mpContext->Release();
}

// DrawableImageQueue - Pages

void* DrawableImageQueue::AllocCommand(UPInt size, UInt64 workPixels) {
  size = AlignCommand(size);
  if (size > DrawableCommandPage::kPayloadBytes) return nullptr;
  {
    Mutex::Locker lock(&mPageLock);
    DrawableCommandPage* last = mRecording.pLast;
    if (last && DrawableCommandPage::kPayloadBytes - last->Used >= size) {
      void* place = last->Commands + last->Used;
      last->Used += UInt32(size);
      last->WorkPixels += workPixels;
      mPendingWorkPixels += workPixels;
      return place;
    }
  }
  // A queue that nothing drains (no frame drawn, a script looping) would
  // grow without end; past the bound the pending commands run first.
  if (GetPendingPageCount() >= kMaxPendingPages && !mpContext->IsRenderThread()) ExecuteAndWait();
  // The lock was not held during the possible wait above, because the render thread needs it to
  // recycle pages. The free list is therefore looked at only now, when that run may have refilled
  // it.
  Mutex::Locker lock(&mPageLock);
  DrawableCommandPage* page = mFree.pFirst;
  if (page) {
    mFree.Remove(page);
    --mFreePageCount;
  } else {
    void* mem = Memory::AllocInHeapOf(this, sizeof(DrawableCommandPage));
    if (!mem) return nullptr;
    page = ::new (mem) DrawableCommandPage;
  }
  page->Used = UInt32(size);
  page->WorkPixels = workPixels;
  mRecording.PushBack(page);
  ++mPendingPages;
  mPendingWorkPixels += workPixels;
  return page->Commands;
}

// Takes back the newest allocation only. With 96 bytes used and a size of 40, place must lie at
// offset 56; any other place is ignored. size must be the value given to AllocCommand.
void DrawableImageQueue::CancelCommand(void* place, UPInt size) {
  size = AlignCommand(size);
  Mutex::Locker lock(&mPageLock);
  DrawableCommandPage* last = mRecording.pLast;
  if (!last || last->Used < size || place != last->Commands + (last->Used - size)) return;
  last->Used -= UInt32(size);
  // An empty page left in the recording list would make IsEmpty answer false and keep synchronous
  // commands from running at once.
  if (last->Used == 0) {
    mRecording.Remove(last);
    RecyclePageLocked(last);
  }
}

// The caller holds the page lock, has taken the page off its list and has destroyed its commands.
// The page's whole work count leaves the total here, which is why the total must be 0 once no page
// is pending. Up to kMaxFreePages pages are kept for reuse.
void DrawableImageQueue::RecyclePageLocked(DrawableCommandPage* page) {
  AMB_ASSERT(mPendingPages > 0 && mPendingWorkPixels >= page->WorkPixels);
  --mPendingPages;
  mPendingWorkPixels -= page->WorkPixels;
  AMB_ASSERT(mPendingPages != 0 || mPendingWorkPixels == 0);
  page->WorkPixels = 0;
  if (mFreePageCount < kMaxFreePages) {
    page->Used = 0;
    mFree.PushBack(page);
    ++mFreePageCount;
  } else {
    Memory::Free(page);
  }
}

UInt32 DrawableImageQueue::GetPendingPageCount() {
  Mutex::Locker lock(&mPageLock);
  return mPendingPages;
}

UInt64 DrawableImageQueue::GetPendingWorkPixels() {
  Mutex::Locker lock(&mPageLock);
  return mPendingWorkPixels;
}

bool DrawableImageQueue::IsEmpty() {
  Mutex::Locker lock(&mPageLock);
  // Pages being executed count: the render thread is still on them.
  return mRecording.IsEmpty() && mCaptured.IsEmpty() && mDisplayed.IsEmpty() && !mpExecuting;
}

bool DrawableImageQueue::HasUploads() {
  Mutex::Locker lock(&mStateLock);
  return mpUploadList != nullptr;
}

// Destroys the commands without running them. The page lock is taken only for recycling, as a
// command's destructor can release images and with them run further code.
void DrawableImageQueue::DestroyPages(DrawableCommandPageList* pages) {
  while (DrawableCommandPage* page = pages->pFirst) {
    pages->Remove(page);
    for (UPInt offset = 0; offset < page->Used;) {
      DrawableCommand* command = CommandAt(page, offset);
      // The size has to be read before the destructor ends the command.
      offset += AlignCommand(command->GetSize());
      command->~DrawableCommand();
    }
    Mutex::Locker lock(&mPageLock);
    RecyclePageLocked(page);
  }
}

// Drops all pending work, after waiting for pages that are being run. The reference held here
// matters because the commands may own the last images, and those the queue.
void DrawableImageQueue::Discard() {
  Ptr<DrawableImageQueue> hold(this);
  DrawableCommandPageList pages;
  {
    Mutex::Locker lock(&mPageLock);
    while (mpExecuting) mpWaitCondition->Wait(&mPageLock);
    pages.Append(&mDisplayed);
    pages.Append(&mCaptured);
    pages.Append(&mRecording);
  }
  DestroyPages(&pages);
  // The lists' references go unused: nothing will transfer pixels now.
  Mutex::Locker lock(&mStateLock);
  while (mpUploadList)
    RemoveFromList(&mpUploadList, &DrawableImage::mpUploadNext, DrawableState_InUploadList, mpUploadList);
  while (mpReadBackList)
    RemoveFromList(&mpReadBackList, &DrawableImage::mpReadBackNext, DrawableState_InReadBackList, mpReadBackList);
}

// DrawableImageQueue - Images and lists

void DrawableImageQueue::LinkImage(DrawableImage* image) {
  Mutex::Locker lock(&mStateLock);
  mImages.PushBack(image);
}

void DrawableImageQueue::UnlinkImage(DrawableImage* image) {
  Mutex::Locker lock(&mStateLock);
  mImages.Remove(image);
}

UPInt DrawableImageQueue::GetImageCount() {
  Mutex::Locker lock(&mStateLock);
  UPInt n = 0;
  for (DrawableImage* image = mImages.pFirst; image; image = image->pNext) ++n;
  return n;
}

// The flag bit doubles as a membership test, so adding an image twice neither links it twice nor
// takes a second reference. New images go to the front.
void DrawableImageQueue::AddToList(DrawableImage** head, DrawableImage* DrawableImage::*link, UInt32 flag,
                                   DrawableImage* image) {
  Mutex::Locker lock(&mStateLock);
  if (image->mState & flag) return;
  image->mState |= flag;
  image->AddRef();
  image->*link = *head;
  *head = image;
}

// The caller holds the state lock. Does nothing when the flag is not set. The release comes last
// because it may destroy the image.
void DrawableImageQueue::RemoveFromList(DrawableImage** head, DrawableImage* DrawableImage::*link, UInt32 flag,
                                        DrawableImage* image) {
  if (!(image->mState & flag)) return;
  for (DrawableImage** at = head; *at; at = &((*at)->*link)) {
    if (*at == image) {
      *at = image->*link;
      break;
    }
  }
  image->*link = nullptr;
  image->mState &= ~flag;
  image->Release();
}

void DrawableImageQueue::AddToUploadList(DrawableImage* image) {
  AddToList(&mpUploadList, &DrawableImage::mpUploadNext, DrawableState_InUploadList, image);
}

void DrawableImageQueue::AddToReadBackList(DrawableImage* image) {
  AddToList(&mpReadBackList, &DrawableImage::mpReadBackNext, DrawableState_InReadBackList, image);
}

// The caller needs a reference of its own, as the first removal could otherwise destroy the image
// that the second still uses. The answer tells JoinQueue which lists to put the image on in its
// new queue.
UInt32 DrawableImageQueue::RemoveFromLists(DrawableImage* image) {
  Mutex::Locker lock(&mStateLock);
  const UInt32 listed = image->mState & (DrawableState_InUploadList | DrawableState_InReadBackList);
  RemoveFromList(&mpUploadList, &DrawableImage::mpUploadNext, DrawableState_InUploadList, image);
  RemoveFromList(&mpReadBackList, &DrawableImage::mpReadBackNext, DrawableState_InReadBackList, image);
  return listed;
}

// Detaches the whole list, then transfers each image under the state lock, which is what keeps
// TryRunAtOnce away from the pixels. The queue is held because releasing an image may drop the
// queue's last reference while its lock is still in use.
void DrawableImageQueue::FlushList(DrawableImage** head, DrawableImage* DrawableImage::*link, UInt32 flag,
                                   void (DrawableImage::*transfer)()) {
  Ptr<DrawableImageQueue> hold(this);
  Mutex::Locker lock(&mStateLock);
  DrawableImage* image = *head;
  *head = nullptr;
  while (image) {
    // Read before the transfer and the release, after which the image may be gone.
    DrawableImage* next = image->*link;
    (image->*transfer)();
    image->*link = nullptr;
    image->mState &= ~flag;
    image->Release();
    image = next;
  }
}

void DrawableImageQueue::FlushUploads() {
  FlushList(&mpUploadList, &DrawableImage::mpUploadNext, DrawableState_InUploadList, &DrawableImage::Upload);
}

void DrawableImageQueue::FlushReadBacks() {
  FlushList(&mpReadBackList, &DrawableImage::mpReadBackNext, DrawableState_InReadBackList, &DrawableImage::ReadBack);
}

// DrawableImageQueue - Execution

DrawableExecuteContext DrawableImageQueue::MakeExecuteContext() const { return mpContext->MakeExecuteContext(); }

// Runs everything pending and returns when it is done. The queue has a single event, so two
// threads may not wait on it at the same time. The references keep queue and notifier alive even
// if the commands release the last image.
void DrawableImageQueue::ExecuteAndWait() {
  Ptr<DrawableImageQueue> hold(this);
  Ptr<DrawableImageQueueNotifier> notifier(mpNotifier);
  RenderThreadQueue* renderQueue = mpContext->GetRenderThreadQueue();
  if (!renderQueue || mpContext->IsRenderThread()) {
    // No render thread to wait for: the caller runs the commands.
    ExecuteAll();
    return;
  }
  if (!renderQueue->PostTask(notifier.Get())) {
    // The render thread has shut down; nothing will ever run them.
    Discard();
    return;
  }
  notifier->GetEvent()->Wait();
  // The event is used again by the next wait, which would return at once if it stayed set.
  notifier->GetEvent()->Reset();
  mpContext->NotifyWaited();
}

void DrawableImageQueueNotifier::Execute() {
  mpQueue->ExecuteAll();
  mDone.Set();
}

void DrawableImageQueue::ExecuteAll() {
  Ptr<DrawableImageQueue> hold(this);
  const DrawableExecuteContext context = MakeExecuteContext();
  DrawableCommandPageList pages;
  {
    Mutex::Locker lock(&mPageLock);
    // Appended from oldest to newest, so the commands keep the order in which they were recorded.
    pages.Append(&mDisplayed);
    pages.Append(&mCaptured);
    pages.Append(&mRecording);
    // Marks the queue as busy while its pages are on no member list. IsEmpty, Discard and
    // MoveToCaptured depend on it, and the page lock can stay free while commands run.
    mpExecuting = &pages;
  }
  ExecuteQueue(&pages, context);
  // Changes made at once on the movie thread reach the textures even when
  // no command was pending, so the lists end empty.
  FlushUploads();
  FlushReadBacks();
  Mutex::Locker lock(&mPageLock);
  mpExecuting = nullptr;
  mpWaitCondition->NotifyAll();
}

// Pages that are running now are finished first, so the capturing thread may pause here for the
// render thread.
void DrawableImageQueue::MoveToCaptured() {
  Mutex::Locker lock(&mPageLock);
  while (mpExecuting) mpWaitCondition->Wait(&mPageLock);
  mCaptured.Append(&mRecording);
}

void DrawableImageQueue::ExecuteCaptured(const DrawableExecuteContext& context) {
  Ptr<DrawableImageQueue> hold(this);
  DrawableCommandPageList pages;
  {
    Mutex::Locker lock(&mPageLock);
    // Pages recorded after the capture stay in mRecording and are not run here.
    mDisplayed.Append(&mCaptured);
    pages.Append(&mDisplayed);
    mpExecuting = &pages;
  }
  ExecuteQueue(&pages, context);
  Mutex::Locker lock(&mPageLock);
  mpExecuting = nullptr;
  mpWaitCondition->NotifyAll();
}

namespace {

// The render-target state of one page's walk.
class TargetWalk {
 public:
  explicit TargetWalk(HALBase* hal) : mpHAL(hal) {}
  ~TargetWalk() {
    if (mpCurrent) mpCurrent->Release();
  }

  // Opens a frame once per ExecuteQueue call; Finish undoes it.
  void EnsureFrame(bool* frameChecked, bool* endFrame, bool* reopenScene) {
    // Works once for the whole run, not once per page. An open scene is ended and a frame begun if
    // none is open; the two out flags tell ExecuteQueue what to undo at its end.
    if (*frameChecked || !mpHAL) return;
    *frameChecked = true;
    if (mpHAL->GetState() & kHAL_InScene) *reopenScene = mpHAL->EndScene();
    if (!(mpHAL->GetState() & kHAL_InFrame)) *endFrame = mpHAL->BeginFrame();
  }
  // Needs a HAL and an image whose render target exists. The viewport covers the image size, not
  // the larger rounded texture.
  void Push(DrawableImage* image, UInt32 flagWord) {
    const SizeU size = image->GetSize();
    mpHAL->PushRenderTarget(RectF(0, 0, float(size.Width), float(size.Height)), image->GetRenderTarget(), 3);
    mpHAL->BeginScene();
    HALViewport viewport;
    viewport.BufferWidth = viewport.Width = SInt32(size.Width);
    viewport.BufferHeight = viewport.Height = SInt32(size.Height);
    viewport.Flags = flagWord;
    mpHAL->beginDisplay(Color(0), viewport);
    mPushed = true;
  }
  // Closes in the reverse order of Push, with the uploads flushed between the end of the scene and
  // the pop of the target. mpCurrent stays set, as the fence belongs to it.
  void Pop(DrawableImageQueue* queue) {
    mpHAL->endDisplay();
    mpHAL->EndScene();
    queue->FlushUploads();
    mpHAL->PopRenderTarget(2);
    // A mapped image read its pixels back after this target's GPU work
    // (waiting for the read's own fence): nothing is left to wait for, and
    // a fence would keep its next read from running at once.
    FenceManager* fences = mpHAL->GetFenceManager();
    if (fences && !(mpCurrent->GetState() & DrawableState_MappedMask)) {
      Fence* fence = fences->InsertFence();
      // SetFence takes its own reference, so the one from InsertFence is released here. A null
      // fence clears the previous one.
      mpCurrent->SetFence(fence);
      if (fence) fence->Release();
    }
    mPushed = false;
  }
  void SetCurrent(DrawableImage* image) {
    // Counted before the old image is released, so setting the same image again is harmless.
    if (image) image->AddRef();
    if (mpCurrent) mpCurrent->Release();
    mpCurrent = image;
  }
  DrawableImage* GetCurrent() const { return mpCurrent; }
  bool IsPushed() const { return mPushed; }

 private:
  HALBase* mpHAL;
  DrawableImage* mpCurrent = nullptr;  // counted
  bool mPushed = false;
};

}  // namespace

namespace {

// The command after the one ending at offset of page: the next one there,
// else the first of the pages still to run.
const DrawableCommand* NextCommand(DrawableCommandPage* page, UPInt offset, const DrawableCommandPageList* rest) {
  if (offset < page->Used) return CommandAt(page, offset);
  // ExecuteQueue has already taken page off the list, so the first page left is the one that
  // follows.
  DrawableCommandPage* next = rest->pFirst;
  return next && next->Used ? CommandAt(next, 0) : nullptr;
}

// later, run next on the GPU over the same image, replaces every pixel
// that command (with caps) could change there, and command has no other
// effect: running it changes nothing.
bool IsUndoneBy(const DrawableCommand* command, UInt32 caps, const DrawableCommand* later) {
  if (!later || later->GetImage() != command->GetImage()) return false;
  // The same test by which ExecuteOne picks the CPU path; a pair with a CPU command in it is not
  // skipped.
  if ((caps & 0x5) == DrawableCmd_CPU || (later->GetRenderCaps() & 0x5) == DrawableCmd_CPU) return false;
  RectI a, b;
  bool replaces = false, laterReplaces = false;
  if (!command->GetHWArea(&a, &replaces) || !later->GetHWArea(&b, &laterReplaces) || !laterReplaces) return false;
  // An empty area changes nothing. Otherwise the later area must contain the earlier one: (10, 10,
  // 20, 20) is undone by (0, 0, 100, 100), but not by (0, 0, 15, 100), because 15 < 20.
  return a.x1 >= a.x2 || a.y1 >= a.y2 || (b.x1 <= a.x1 && b.y1 <= a.y1 && b.x2 >= a.x2 && b.y2 >= a.y2);
}

}  // namespace

// Runs and destroys all commands of pages, which the caller has already detached from the member
// lists. Consecutive GPU commands on one image share a pushed target, which is popped when another
// image takes over and at the end of each page. The page lock is not held while commands run.
void DrawableImageQueue::ExecuteQueue(DrawableCommandPageList* pages, const DrawableExecuteContext& context) {
  if (pages->IsEmpty()) return;
  Ptr<DrawableImageQueue> hold(this);
  HALBase* hal = context.pHAL;
  RenderEvent* marker = hal ? hal->GetProfiler(14) : nullptr;
  bool frameChecked = false, endFrame = false, reopenScene = false;
  // The commands set blend modes of their own; the caller's drawing (the
  // frame the renderer opens next) keeps the one it had.
  const UInt32 blendMode = hal ? hal->GetBlendMode() : 0;
  const bool blendPremultiplied = hal && hal->IsBlendSourcePremultiplied();
  const bool blendAlphaForced = hal && hal->IsBlendAlphaForced();
  while (DrawableCommandPage* page = pages->pFirst) {
    if (marker) marker->Begin("Ambrel::Render::DrawableImage");
    pages->Remove(page);
    TargetWalk walk(hal);
    for (UPInt offset = 0; offset < page->Used;) {
      DrawableCommand* command = CommandAt(page, offset);
      // Advanced here because the command is destroyed before the next pass, on both ways out of
      // the loop body.
      offset += AlignCommand(command->GetSize());
      // The command may hold the last reference, and the image is still used once it is destroyed.
      Ptr<DrawableImage> image = command->GetImage();
      const UInt32 caps = command->GetRenderCaps();
      // While the image's target is pushed, only a command with HAL writes asks for it, and then
      // nothing has to be switched. Otherwise each command off the CPU path needs its target
      // pushed, unless it is marked NoTarget.
      const bool isCurrentPushed = image == walk.GetCurrent() && walk.IsPushed();
      const bool needsTarget = isCurrentPushed ? (caps & DrawableCmd_HALWrites) != 0
                                               : (caps & 0x5) != DrawableCmd_CPU && !(caps & DrawableCmd_NoTarget);
      if (needsTarget && !image->GetRenderTarget()) {
        walk.EnsureFrame(&frameChecked, &endFrame, &reopenScene);
        // Without a HAL or a render target the command is destroyed unrun, and the walk goes on
        // with the next one.
        if (!hal || !image->EnsureRenderTarget()) {
          command->~DrawableCommand();
          continue;
        }
      }
      if (needsTarget) {
        if (!isCurrentPushed) {
          const bool otherPushed = walk.IsPushed();
          if (otherPushed) walk.Pop(this);
          walk.SetCurrent(image.Get());
          walk.EnsureFrame(&frameChecked, &endFrame, &reopenScene);
          walk.Push(image.Get(), otherPushed ? 0 : 1);
        }
      } else if (image != walk.GetCurrent() && walk.IsPushed()) {
        walk.Pop(this);
        walk.SetCurrent(image.Get());
      }
      if (!IsUndoneBy(command, caps, NextCommand(page, offset, pages))) ExecuteOne(command, context);
      command->~DrawableCommand();
    }
    if (walk.IsPushed()) walk.Pop(this);
    Mutex::Locker lock(&mPageLock);
    // All commands of the page are destroyed by now, as recycling requires.
    RecyclePageLocked(page);
    if (marker) marker->End();
  }
  // Puts back the caller's blend state, then undoes EnsureFrame: the frame is ended if it was
  // begun here, and the scene reopened if it was ended here.
  if (hal) hal->applyBlendMode(blendMode, blendPremultiplied, blendAlphaForced);
  if (endFrame) hal->EndFrame();
  if (reopenScene) hal->BeginScene();
  FlushUploads();
  FlushReadBacks();
}

void DrawableImageQueue::ExecuteOne(DrawableCommand* command, const DrawableExecuteContext& context) {
  const UInt32 caps = command->GetRenderCaps();
  DrawableImage* image = command->GetImage();
  DrawableImageQueue* queue = image->GetQueue();
  if ((caps & 0x5) == DrawableCmd_CPU) {
    // The CPU copies of the image and its sources must contain all earlier GPU changes before they
    // are mapped and read.
    queue->FlushReadBacks();
    ImageBase* sources[2] = {nullptr, nullptr};
    const UInt32 count = command->GetSourceImages(sources);
    if (!image->MapPixels((caps & DrawableCmd_ReadOnly) != 0)) return;
    ExecuteCPU(command, context, image, sources, count);
    return;
  }
  // The reverse of the CPU path: earlier CPU changes go into the textures, and the image is
  // unmapped before the GPU touches it.
  queue->FlushUploads();
  image->UnmapPixels();
  command->ExecuteHW(context);
  if ((caps & 0xA) == DrawableCmd_HALWrites) queue->AddToReadBackList(image);
}

// The caller has mapped image. Without sources the command gets null for them; otherwise at most
// two are described. A source whose pixels cannot be read ends it with false before the command
// has touched anything.
bool DrawableImageQueue::ExecuteCPU(DrawableCommand* command, const DrawableExecuteContext& context,
                                    DrawableImage* image, ImageBase* const* sources, UInt32 count) {
  ImageData* dest = image->GetCPUData();
  if (count == 0) {
    command->ExecuteSW(context, dest, nullptr);
  } else {
    ImageData data[2];
    for (UInt32 i = 0; i < count && i < 2; ++i)
      if (sources[i] && !DrawableImage::GetImageData(&data[i], sources[i])) return false;
    command->ExecuteSW(context, dest, data);
  }
  // A command that may write leaves the texture older than the CPU copy, so the image is listed
  // for upload.
  if (!(command->GetRenderCaps() & DrawableCmd_ReadOnly)) image->GetQueue()->AddToUploadList(image);
  return true;
}

// DrawableImage - Submission

bool DrawableImage::Submit(const DrawableCommand& command) {
  if (!mpQueue || !mpContext) return false;
  if (!mpContext->IsRenderThread()) mpContext->SetForcedChange();
  ImageBase* sources[2] = {nullptr, nullptr};
  // Joining comes before anything else: it gives the sources this image's queue, and with it the
  // state lock that TryRunAtOnce takes. A source of another context drops the command.
  const UInt32 count = command.GetSourceImages(sources);
  for (UInt32 i = 0; i < count && i < 2; ++i)
    if (sources[i] && !JoinQueue(sources[i])) return false;
  if (TryRunAtOnce(command)) return true;
  const UPInt size = command.GetSize();
  // The whole image counts as work, whatever rectangle the command covers: 512 x 512 adds 262144.
  // The cast comes before the product, since 65536 x 65536 would wrap to 0 in 32 bits.
  void* place = mpQueue->AllocCommand(size, UInt64(mSize.Width) * mSize.Height);
  if (!place) return false;
  // The space already counts as used, so a failed copy has to give it back, or the next run would
  // treat it as a command.
  if (!command.CopyTo(place)) {
    mpQueue->CancelCommand(place, size);
    return false;
  }
  // Much pending work would make the next wait for the queue (a full
  // queue, a read) as long as all of it, so the script never runs ahead
  // of the render thread by more than the bound.
  const bool overWork = mpQueue->GetPendingWorkPixels() >= DrawableImageQueue::kMaxPendingWorkPixels &&
                        !mpContext->IsRenderThread();
  if ((command.GetRenderCaps() & DrawableCmd_Sync) || overWork) mpQueue->ExecuteAndWait();
  return true;
}

// false means that nothing was done and Submit has to queue the command. Only synchronous commands
// qualify, and each drawable source must be idle and mapped just like the image itself.
bool DrawableImage::TryRunAtOnce(const DrawableCommand& command) {
  const UInt32 caps = command.GetRenderCaps();
  if (!(caps & DrawableCmd_Sync)) return false;
  // The state lock keeps the render thread's uploads off these pixels.
  Mutex::Locker lock(mpQueue->GetStateLock());
  ImageBase* sources[2] = {nullptr, nullptr};
  const UInt32 count = command.GetSourceImages(sources);
  if (!CanRunAtOnce()) return false;
  for (UInt32 i = 0; i < count && i < 2; ++i) {
    if (sources[i] && sources[i]->GetImageType() == ImageType_Drawable &&
        !static_cast<DrawableImage*>(sources[i])->CanRunAtOnce())
      return false;
  }
  // The caller's own object runs, not a copy, so it is not destroyed here.
  DrawableCommand* run = const_cast<DrawableCommand*>(&command);
  // The answer is ignored, as in ExecuteOne: an unreadable source means no effect on either path,
  // so queueing the command would gain nothing.
  DrawableImageQueue::ExecuteCPU(run, mpContext->MakeExecuteContext(), this, sources, count);
  return true;
}

// true at once for null, for images that are not drawable and for one already in this queue. Only
// image moves; others of the old queue stay there.
bool DrawableImage::JoinQueue(ImageBase* other) {
  if (!other || other->GetImageType() != ImageType_Drawable) return true;
  DrawableImage* image = static_cast<DrawableImage*>(other);
  {
    Mutex::Locker lock(mpQueue->GetStateLock());
    if (image->mpQueue == mpQueue) return true;
  }
  if (image->mpContext != mpContext) return false;
  Ptr<DrawableImageQueue> oldQueue = image->mpQueue;
  // Commands already recorded for image sit in the old queue's pages. They must finish before the
  // move, or they could run after later ones from the new queue.
  oldQueue->ExecuteAndWait();
  // The caller's command holds image, so the lists' references can go.
  UInt32 listed;
  {
    Mutex::Locker lock(oldQueue->GetStateLock());
    oldQueue->UnlinkImage(image);
    listed = oldQueue->RemoveFromLists(image);
  }
  Mutex::Locker lock(mpQueue->GetStateLock());
  // This counts image's hold on the new queue, and the next line gives up its hold on the old one,
  // which oldQueue still keeps alive. LinkImage and the list calls below take the same state lock
  // again, so it must be re-enterable.
  mpQueue->AddRef();
  image->mpQueue->Release();
  image->mpQueue = mpQueue;
  mpQueue->LinkImage(image);
  // Transfers that were still due are listed again, so the new queue performs them before it uses
  // the other copy of the pixels.
  if (listed & DrawableState_InUploadList) mpQueue->AddToUploadList(image);
  if (listed & DrawableState_InReadBackList) mpQueue->AddToReadBackList(image);
  return true;
}

}  // namespace Render
}  // namespace Ambrel
