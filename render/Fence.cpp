/*
 * Tracks GPU progress with pooled, reference-counted fences grouped in a queue of frames.
 * InsertFence puts a new fence at the head of the open frame; EndFrame adds the closing one, then
 * retires frames from the oldest on through RetireFrame. Fence and frame records come from free
 * lists fed by shared chunks, and a fence record goes back at its last release. A derived class
 * supplies the sync operations, so Shutdown must run before the base destructor.
 */
#include "render/Fence.h"

namespace Ambrel {
namespace Render {

struct FenceFrame {
  FenceFrame* pNext = nullptr;  // the next newer frame, or the free list
  Fence* pFirst = nullptr;      // newest fence first; the closing fence heads a closed frame
  Fence* pClosing = nullptr;
};

// Fence records and frame records share the chunks: 127 of each.
struct FenceManager::FenceChunk {
  FenceChunk* pNext;
  Fence Fences[kChunkRecords];
  FenceFrame Frames[kChunkRecords];
};

// Fence

bool Fence::IsPending(UInt32 kind) const {
  if (!mHasSync) return false;
  return mpManager->IsPending(kind, mHandle);
}

void Fence::WaitFence(UInt32 kind) const {
  if (!mHasSync) return;
  mpManager->WaitFence(kind, mHandle);
}

void Fence::Release() {
  AMB_ASSERT(mRefCount > 0);
  if (--mRefCount != 0) return;
  // The sync object goes first: DropSync needs the handle, and once FreeFence has linked the
  // record it can be handed out again.
  mpManager->DropSync(this);
  mpManager->FreeFence(this);
}

void FenceHandle::Set(Fence* fence) {
  // The new reference is taken before the old one is dropped, so setting the same fence again
  // cannot bring its count to 0.
  if (fence) fence->AddRef();
  if (HasFence) pFence->Release();
  pFence = fence;
  HasFence = fence != nullptr;
}

// FenceManager

FenceManager::FenceManager(Heap* heap) : mpHeap(heap) {}

FenceManager::~FenceManager() {
  // Deleting sync objects needs the derived device operations.
  AMB_ASSERT(mpOldest == nullptr);
  while (mpChunks) {
    FenceChunk* next = mpChunks->pNext;
    Memory::Free(mpChunks);
    mpChunks = next;
  }
}

Fence* FenceManager::AllocFence() {
  if (!mpFreeFences) {
    Heap* heap = mpHeap ? mpHeap : Memory::GetGlobalHeap();
    FenceChunk* chunk = static_cast<FenceChunk*>(heap->Alloc(sizeof(FenceChunk)));
    if (!chunk) return nullptr;
    chunk->pNext = mpChunks;
    mpChunks = chunk;
    for (int i = kChunkRecords - 1; i >= 0; --i) {
      Fence* f = ::new (&chunk->Fences[i]) Fence();
      f->mpNext = mpFreeFences;
      mpFreeFences = f;
      FenceFrame* fr = ::new (&chunk->Frames[i]) FenceFrame();
      fr->pNext = mpFreeFrames;
      mpFreeFrames = fr;
    }
  }
  Fence* fence = mpFreeFences;
  mpFreeFences = fence->mpNext;
  fence->mpManager = this;
  fence->mpNext = nullptr;
  fence->mHandle = 0;
  fence->mHasSync = false;
  fence->mRefCount = 0;
  return fence;
}

void FenceManager::FreeFence(Fence* fence) {
  fence->mpNext = mpFreeFences;
  mpFreeFences = fence;
}

FenceFrame* FenceManager::AllocFrame() {
  if (!mpFreeFrames) {
    // A chunk brings frames with its fences.
    Fence* f = AllocFence();
    if (!f) return nullptr;
    FreeFence(f);
  }
  FenceFrame* frame = mpFreeFrames;
  mpFreeFrames = frame->pNext;
  *frame = FenceFrame();
  return frame;
}

void FenceManager::DropSync(Fence* fence) {
  if (!fence->mHasSync) return;
  fence->mHasSync = false;
  DeleteSync(fence->mHandle);
  fence->mHandle = 0;
}

void FenceManager::BeginFrame() {
  FenceFrame* frame = AllocFrame();
  if (!frame) return;
  if (mpNewest)
    mpNewest->pNext = frame;
  else
    mpOldest = frame;
  mpNewest = frame;
  mFrameOpen = true;
  ++mFrameCount;
}

Fence* FenceManager::InsertFence() {
  if (!mFrameOpen) BeginFrame();
  if (!mFrameOpen) return nullptr;
  Fence* fence = AllocFence();
  if (!fence) return nullptr;
  fence->mSequence = mNextSequence++;
  // The sequence is used up even if no sync object is made; such a fence keeps its place in the
  // order but reads as passed.
  fence->mHasSync = CreateSync(&fence->mHandle);
  fence->mRefCount = 2;  // the caller's and the frame's
  fence->mpNext = mpNewest->pFirst;
  mpNewest->pFirst = fence;
  return fence;
}

void FenceManager::RetireFrame(FenceFrame* frame) {
  Fence* f = frame->pFirst;
  while (f) {
    // Read first, because Release may put the record in the free list, which reuses mpNext.
    Fence* next = f->mpNext;
    DropSync(f);
    f->mpNext = nullptr;
    f->Release();
    f = next;
  }
  frame->pNext = mpFreeFrames;
  mpFreeFrames = frame;
  --mFrameCount;
}

void FenceManager::EndFrame() {
  if (mFrameOpen) {
    Fence* closing = InsertFence();
    if (closing) {
      mpNewest->pClosing = closing;
      closing->Release();  // the frame keeps its reference
    }
    mFrameOpen = false;
  }
  // Retires strictly in order: with closing fences 3, 5 and 8, where 3 has passed and 5 is
  // pending, the first frame goes and the loop stops at the second, without asking about 8.
  while (mpOldest && !(mFrameOpen && mpOldest == mpNewest)) {
    FenceFrame* frame = mpOldest;
    if (frame->pClosing && frame->pClosing->IsPending(kFenceKind_Frame)) break;
    mpOldest = frame->pNext;
    // Without this the next BeginFrame would link its frame behind a retired record.
    if (!mpOldest) mpNewest = nullptr;
    RetireFrame(frame);
  }
}

void FenceManager::Shutdown() {
  // Nothing is waited for: pending frames retire like passed ones.
  while (mpOldest) {
    FenceFrame* frame = mpOldest;
    mpOldest = frame->pNext;
    RetireFrame(frame);
  }
  mpNewest = nullptr;
  mFrameOpen = false;
}

}  // namespace Render
}  // namespace Ambrel
