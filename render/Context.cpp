#include "render/Context.h"

#include <utility>

namespace Ambrel {
namespace Render {

// Context - entry pages and links

static constexpr UInt32 kEntriesPerPage = 64;

struct EntryPage {
  Context* pOwner = nullptr;
  EntryPage* pNext = nullptr;
  ContextEntry Entries[kEntriesPerPage];
};

// Shared by a Context and its display handles, so that a handle outliving
// the Context finds no context instead of a freed one.
struct ContextLink : public RefCounted {
  Mutex Lock;
  Context* pContext = nullptr;
};

struct Context::Snapshot : public NewOverrideBase {
  UInt64 Stamp = 0;
  ArrayDH<ChangeRecord> Changes;
  ContextEntry* pDestroyed = nullptr;
  Snapshot* pNext = nullptr;
};

Context* ContextEntry::GetContext() const { return mpPage->pOwner; }

NodeData* ContextEntry::GetWritableData(UInt32 changeFlags) {
  if (IsDestroyed()) return nullptr;
  Context* context = GetContext();
  if (!context->RecordChange(this, changeFlags)) return nullptr;
  if (mpNative->IsShared()) {
    NodeData* copy = mpNative->Clone(context->GetHeap());
    if (!copy) return nullptr;
    mpNative->Release();
    mpNative = copy;
  }
  return mpNative;
}

void ContextEntry::Release() {
  AMB_ASSERT(mRefCount > 0);
  if (--mRefCount == 0) Destroy();
}

void ContextEntry::Destroy() { GetContext()->DestroyEntry(this); }

bool ContextEntry::AddToPropagateList() {
  if (mFlags & (kEntry_InPropagateList | kEntry_Destroyed)) return !IsDestroyed();
  Context* context = GetContext();
  mFlags |= kEntry_InPropagateList;
  mpPropagateNext = context->mpPropagate;
  context->mpPropagate = this;
  return true;
}

namespace {

// Drops states naming entries of another Context and the flags they imply.
void DropEntryLinks(NodeData* data) {
  data->Flags &= ~UInt32(kNodeFlag_HasMask | kNodeFlag_IsMask);
  if (!data->States.RemoveState(kState_MaskNode) || !data->States.RemoveState(kState_TopmostOrigin))
    data->States.Clear();
}

struct ClonePending {
  const ContextEntry* pSource;
  ContextEntry* pTargetParent;
};

ContextEntry* CloneOne(const ContextEntry* source, Context* other) {
  NodeData* data = source->GetNative()->Clone(other->GetHeap());
  if (!data) return nullptr;
  if (data->IsContainer()) static_cast<ContainerNodeData*>(data)->Children.Clear();
  DropEntryLinks(data);
  ContextEntry* entry = other->CreateEntry(data);
  if (!entry) data->Release();
  return entry;
}

}  // namespace

ContextEntry* ContextEntry::CloneInto(Context* other) const {
  if (!other || IsDestroyed()) return nullptr;
  ContextEntry* root = CloneOne(this, other);
  if (!root) return nullptr;
  Array<ClonePending> pending;
  bool ok = true;
  const ContextEntry* source = this;
  ContextEntry* target = root;
  for (;;) {
    if (source->mpNative->IsContainer()) {
      const ChildArray& children = static_cast<const ContainerNodeData*>(source->mpNative)->Children;
      for (UPInt i = children.GetSize(); ok && i-- > 0;) ok = pending.PushBack({children[i], target});
    }
    if (!ok || pending.IsEmpty()) break;
    ClonePending next = pending.Back();
    pending.PopBack();
    ContextEntry* child = CloneOne(next.pSource, other);
    NodeData* parentData = child ? next.pTargetParent->GetWritableData(kChange_ChildrenInserted) : nullptr;
    ChildArray* siblings = parentData ? &static_cast<ContainerNodeData*>(parentData)->Children : nullptr;
    if (!siblings || !siblings->Insert(siblings->GetSize(), child)) {
      if (child) child->Release();
      ok = false;
      break;
    }
    child->mpParent = next.pTargetParent;
    source = next.pSource;
    target = child;
  }
  if (!ok) {
    root->Release();
    return nullptr;
  }
  return root;
}

// Context - advance side

Context::Context(Heap* heap)
    : mpHeap(heap ? heap : Memory::GetGlobalHeap()), mLock(true), mRenderReleased(true) {
  mChanges.GetHeapPolicy().mpHeap = mpHeap;
  mListeners.GetHeapPolicy().mpHeap = mpHeap;
}

Context::~Context() {
  Shutdown(true);
  Mutex::Locker lock(&mLock);
  while (Snapshot* s = mpQueueHead) {
    mpQueueHead = s->pNext;
    FreeSnapshot(s, false);
  }
  mpQueueTail = nullptr;
  mChanges.Clear();
  while (EntryPage* page = mpPages) {
    mpPages = page->pNext;
    for (ContextEntry& e : page->Entries) {
      if (!(e.mFlags & ContextEntry::kEntry_Allocated)) continue;
      if (e.mpNative) e.mpNative->Release();
      if (e.mpDisplay) e.mpDisplay->Release();
    }
    HeapDelete(page);
  }
  mpFreeEntries = nullptr;
  mEntryCount = 0;
  if (mpLink) mpLink->Release();
  mpLink = nullptr;
}

ContextEntry* Context::CreateEntry(NodeData* data) {
  if (!data) return nullptr;
  ContextEntry* e;
  {
    Mutex::Locker lock(&mLock);
    if (!mpFreeEntries) {
      EntryPage* page = HeapNew<EntryPage>(mpHeap);
      if (!page) return nullptr;
      page->pOwner = this;
      page->pNext = mpPages;
      mpPages = page;
      for (UInt32 i = kEntriesPerPage; i-- > 0;) {
        page->Entries[i].mpPage = page;
        page->Entries[i].mpListNext = mpFreeEntries;
        mpFreeEntries = &page->Entries[i];
      }
    }
    e = mpFreeEntries;
    mpFreeEntries = e->mpListNext;
    ++mEntryCount;
  }
  e->mpListNext = nullptr;
  e->mpParent = nullptr;
  e->mRefCount = 1;
  e->mpNative = data;
  e->mpDisplay = nullptr;
  e->mpPropagateNext = nullptr;
  e->mFlags = ContextEntry::kEntry_Allocated;
  e->mChangeStamp = 0;
  e->mProcessStamp = 0;
  if (!RecordChange(e, kChange_Created)) {
    e->mpNative = nullptr;
    Mutex::Locker lock(&mLock);
    FreeEntryLocked(e);
    return nullptr;
  }
  return e;
}

bool Context::RecordChange(ContextEntry* e, UInt32 changeFlags) {
  UInt64 stamp = mCaptureCounter.load(std::memory_order_relaxed);
  if (e->mChangeStamp == stamp) {
    mChanges[e->mChangeIndex].ChangeFlags |= changeFlags;
    return true;
  }
  if (!mChanges.PushBack({e, changeFlags, nullptr})) return false;
  e->mChangeStamp = stamp;
  e->mChangeIndex = UInt32(mChanges.GetSize() - 1);
  return true;
}

void Context::DestroyEntry(ContextEntry* entry) {
  AMB_ASSERT(entry->mRefCount == 0 && !entry->IsDestroyed());
  ContextEntry* work = entry;
  entry->mpListNext = nullptr;
  while (work) {
    ContextEntry* cur = work;
    work = cur->mpListNext;
    cur->mFlags |= ContextEntry::kEntry_Destroyed;
    auto drop = [&work](ContextEntry* held) {
      if (held && --held->mRefCount == 0) {
        held->mpListNext = work;
        work = held;
      }
    };
    const NodeData* data = cur->mpNative;
    if (data->IsContainer()) {
      const ChildArray& children = static_cast<const ContainerNodeData*>(data)->Children;
      for (UPInt i = 0; i < children.GetSize(); ++i) {
        ContextEntry* child = children[i];
        if (child->mpParent == cur) child->mpParent = nullptr;
        drop(child);
      }
    }
    if (RefCounted* mask = data->States.GetState(kState_MaskNode))
      drop(static_cast<EntryLinkState*>(mask)->pEntry);
    if (RefCounted* origin = data->States.GetState(kState_TopmostOrigin))
      drop(static_cast<EntryLinkState*>(origin)->pEntry);
    cur->mpListNext = mpDestroyed;
    mpDestroyed = cur;
  }
}

bool Context::HasPendingChanges() const {
  return !mChanges.IsEmpty() || mpDestroyed || mpPropagate || mForcedChange;
}

bool Context::Capture() {
  Mutex::Locker lock(&mLock);
  if (IsShutdownRequested()) return false;
  while (ContextEntry* e = mpPropagate) {
    if (!RecordChange(e, kChange_Propagate)) return false;
    mpPropagate = e->mpPropagateNext;
    e->mpPropagateNext = nullptr;
    e->mFlags &= ~UInt32(ContextEntry::kEntry_InPropagateList);
  }
  Snapshot* s = new (mpHeap) Snapshot;
  if (!s) return false;
  for (ChangeRecord& rec : mChanges) {
    rec.pData = rec.pEntry->mpNative;
    rec.pData->AddRef();
  }
  UInt64 stamp = mCaptureCounter.load(std::memory_order_relaxed);
  s->Stamp = stamp;
  s->Changes = std::move(mChanges);
  s->pDestroyed = mpDestroyed;
  mpDestroyed = nullptr;
  if (mpQueueTail)
    mpQueueTail->pNext = s;
  else
    mpQueueHead = s;
  mpQueueTail = s;
  mForcedChange = false;
  mCaptureCounter.store(stamp + 1, std::memory_order_release);
  for (UPInt i = mListeners.GetSize(); i-- > 0;) mListeners[i]->OnCapture();
  if (!mRenderAttached) ProcessQueueLocked(nullptr);
  return true;
}

// Context - render side

void Context::FreeEntryLocked(ContextEntry* e) {
  if (e->mpNative) e->mpNative->Release();
  if (e->mpDisplay) e->mpDisplay->Release();
  e->mpNative = nullptr;
  e->mpDisplay = nullptr;
  e->mpParent = nullptr;
  e->mFlags = 0;
  e->mpListNext = mpFreeEntries;
  mpFreeEntries = e;
  --mEntryCount;
}

void Context::FreeSnapshot(Snapshot* s, bool releaseDestroyed) {
  for (ChangeRecord& rec : s->Changes)
    if (rec.pData) rec.pData->Release();
  if (releaseDestroyed) {
    for (ContextEntry* d = s->pDestroyed; d;) {
      ContextEntry* next = d->mpListNext;
      FreeEntryLocked(d);
      d = next;
    }
  }
  delete s;
}

void Context::ProcessQueueLocked(ContextChangeList* out) {
  UInt64 serial = ++mProcessSerial;
  UInt64 finished = 0;
  ContextEntry* toFree = nullptr;
  if (out) {
    out->Changes.Clear();
    out->Incomplete = false;
  }
  while (Snapshot* s = mpQueueHead) {
    mpQueueHead = s->pNext;
    for (ChangeRecord& rec : s->Changes) {
      ContextEntry* e = rec.pEntry;
      NodeData* old = e->mpDisplay;
      e->mpDisplay = rec.pData;
      rec.pData = nullptr;
      if (old) old->Release();
      if (!out || out->Incomplete) continue;
      if (e->mProcessStamp == serial) {
        out->Changes[e->mProcessIndex].ChangeFlags |= rec.ChangeFlags;
      } else if (out->Changes.PushBack({e, rec.ChangeFlags})) {
        e->mProcessStamp = serial;
        e->mProcessIndex = UInt32(out->Changes.GetSize() - 1);
      } else {
        out->Incomplete = true;
      }
    }
    for (ContextEntry* d = s->pDestroyed; d;) {
      ContextEntry* next = d->mpListNext;
      d->mFlags |= ContextEntry::kEntry_Freeing;
      d->mpListNext = toFree;
      toFree = d;
      d = next;
    }
    finished = s->Stamp;
    s->pDestroyed = nullptr;
    FreeSnapshot(s, false);
  }
  mpQueueTail = nullptr;
  if (out) {
    if (out->Incomplete) {
      out->Changes.Clear();
    } else {
      UPInt n = 0;
      for (UPInt i = 0; i < out->Changes.GetSize(); ++i)
        if (!(out->Changes[i].pEntry->mFlags & ContextEntry::kEntry_Freeing)) out->Changes[n++] = out->Changes[i];
      out->Changes.Resize(n);
    }
  }
  while (toFree) {
    ContextEntry* next = toFree->mpListNext;
    FreeEntryLocked(toFree);
    toFree = next;
  }
  if (finished) mFinishedCaptureCounter.store(finished, std::memory_order_release);
}

bool Context::NextCaptureAndProcess(ContextNotifier* notifier, ContextChangeList* changesOut) {
  Mutex::Locker lock(&mLock);
  if (changesOut) {
    changesOut->Changes.Clear();
    changesOut->Incomplete = false;
  }
  if (IsShutdownRequested()) return false;
  mRenderAttached = true;
  if (!mpQueueHead) return false;
  ProcessQueueLocked(changesOut);
  if (!mRenderHasData) {
    mRenderHasData = true;
    mRenderReleased.Reset();
  }
  for (UPInt i = mListeners.GetSize(); i-- > 0;) mListeners[i]->OnNextCapture(notifier);
  return true;
}

void Context::ReleaseRenderData() {
  Mutex::Locker lock(&mLock);
  while (Snapshot* s = mpQueueHead) {
    mpQueueHead = s->pNext;
    FreeSnapshot(s, true);
  }
  mpQueueTail = nullptr;
  for (EntryPage* page = mpPages; page; page = page->pNext) {
    for (ContextEntry& e : page->Entries) {
      if (e.mpDisplay) e.mpDisplay->Release();
      e.mpDisplay = nullptr;
    }
  }
  mRenderHasData = false;
  mRenderReleased.Set();
}

bool Context::TakeForceUpdateImages() {
  Mutex::Locker lock(&mLock);
  bool force = mForceUpdateImages;
  mForceUpdateImages = false;
  return force;
}

void Context::SetForceUpdateImages() {
  Mutex::Locker lock(&mLock);
  mForceUpdateImages = true;
}

bool Context::AddCaptureListener(ContextCaptureListener* listener) {
  Mutex::Locker lock(&mLock);
  return mListeners.PushBack(listener);
}

void Context::RemoveCaptureListener(ContextCaptureListener* listener) {
  Mutex::Locker lock(&mLock);
  UPInt n = 0;
  for (UPInt i = 0; i < mListeners.GetSize(); ++i)
    if (mListeners[i] != listener) mListeners[n++] = mListeners[i];
  while (mListeners.GetSize() > n) mListeners.PopBack();
}

void Context::Shutdown(bool wait) {
  ContextLink* link = nullptr;
  {
    Mutex::Locker lock(&mLock);
    if (!IsShutdownRequested()) {
      mShutdown.store(true, std::memory_order_release);
      for (UPInt i = mListeners.GetSize(); i-- > 0;)
        if (i < mListeners.GetSize()) mListeners[i]->OnShutdown(wait);
    }
    if (!wait) return;
    link = mpLink;
    if (link) link->AddRef();
  }
  for (;;) {
    {
      Mutex::Locker lock(&mLock);
      if (!mRenderHasData) break;
    }
    mRenderReleased.Wait();
  }
  // Without the Context's lock: a render thread inside a handle call holds
  // the link's lock and then takes the Context's.
  if (link) {
    link->Lock.Lock();
    link->pContext = nullptr;
    link->Lock.Unlock();
    link->Release();
  }
}

bool Context::IsShutdownComplete() const {
  Mutex::Locker lock(&mLock);
  return IsShutdownRequested() && !mRenderHasData;
}

UPInt Context::GetEntryCount() const {
  Mutex::Locker lock(&mLock);
  return mEntryCount;
}

ContextLink* Context::GetLinkLocked() {
  if (!mpLink) {
    mpLink = new ContextLink;
    if (mpLink) mpLink->pContext = this;
  }
  return mpLink;
}

// Context - display root handle

DisplayRootHandle* DisplayRootHandle::Create(Context* context, ContextEntry* rootEntry) {
  if (!context || !rootEntry) return nullptr;
  DisplayRootHandle* handle = new DisplayRootHandle;
  if (!handle) return nullptr;
  Mutex::Locker lock(&context->mLock);
  ContextLink* link = context->IsShutdownRequested() ? nullptr : context->GetLinkLocked();
  if (!link) {
    handle->Release();
    return nullptr;
  }
  link->AddRef();
  handle->mpLink = link;
  handle->mpRoot = rootEntry;
  context->mRenderAttached = true;
  return handle;
}

DisplayRootHandle::~DisplayRootHandle() {
  if (mpLink) mpLink->Release();
}

ContextEntry* DisplayRootHandle::GetRootEntry() const {
  Mutex::Locker lock(&mpLink->Lock);
  return mpLink->pContext ? mpRoot : nullptr;
}

bool DisplayRootHandle::HasContext() const {
  Mutex::Locker lock(&mpLink->Lock);
  return mpLink->pContext != nullptr;
}

bool DisplayRootHandle::IsShutdownRequested() const {
  Mutex::Locker lock(&mpLink->Lock);
  return !mpLink->pContext || mpLink->pContext->IsShutdownRequested();
}

bool DisplayRootHandle::NextCapture(ContextNotifier* notifier, ContextChangeList* changesOut) {
  Mutex::Locker lock(&mpLink->Lock);
  if (!mpLink->pContext) {
    if (changesOut) changesOut->Changes.Clear();
    return false;
  }
  return mpLink->pContext->NextCaptureAndProcess(notifier, changesOut);
}

void DisplayRootHandle::ReleaseRenderData() {
  Mutex::Locker lock(&mpLink->Lock);
  if (mpLink->pContext) mpLink->pContext->ReleaseRenderData();
}

}  // namespace Render
}  // namespace Ambrel
