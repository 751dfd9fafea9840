/*
 * Keeps a tree of reference-counted entries that one side edits while the render side reads an
 * older, consistent state. Each entry has native data for edits and display data for rendering; an
 * edit first copies native data that is shared. Capture gathers the changes and the destroyed
 * entries into a queued snapshot, and processing the queue moves the captured data to the display
 * side and frees those entries. mLock guards the queue and free list, but edits touch the change,
 * propagate and destroyed lists without it, so edits and Capture must share one thread.
 */
#include "render/Context.h"

#include "kernel/MessageLog.h"
#include "kernel/Sort.h"

#include <utility>

namespace Ambrel {
namespace Render {

// Context - entry pages and links

static constexpr UInt32 kEntriesPerPage = 64;

// Entries are handed out from blocks of 64 that stay put until the Context is destroyed, so an
// entry does not move and mpPage leads from it to its Context.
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

// One capture on its way to the render side. It holds a reference on the data of each change
// record until processing takes it over, and carries the entries destroyed since the capture
// before, linked through mpListNext.
struct Context::Snapshot : public NewOverrideBase {
  UInt64 Stamp = 0;
  ArrayDH<ChangeRecord> Changes;
  ContextEntry* pDestroyed = nullptr;
  Snapshot* pNext = nullptr;
};

Context* ContextEntry::GetContext() const { return mpPage->pOwner; }

// Copy on write: a Capture leaves a second reference on the data, so the first edit after it
// clones and later edits reuse the clone. The pointer is good for writing only until the next
// Capture. Null for a destroyed entry or when memory runs out; a change record left by a failed
// clone merely makes the next Capture hand over the same data again.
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
  // If RemoveState answers false for either link, all states go, because no link into the source
  // Context's entries may remain.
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
  // The cloned list names entries of the source Context; CloneInto fills it again with their
  // copies.
  if (data->IsContainer()) static_cast<ContainerNodeData*>(data)->Children.Clear();
  DropEntryLinks(data);
  ContextEntry* entry = other->CreateEntry(data);
  // CreateEntry takes the data over only on success.
  if (!entry) data->Release();
  return entry;
}

}  // namespace

// Copies the subtree with a stack of its own instead of recursion, so a deep tree does not use up
// the call stack. The copy's root has no parent and one reference, which the caller owns. On
// failure, releasing that root destroys whatever was copied so far.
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
      // Pushed last to first and popped from the back: children A, B, C come off as A, B, C and
      // each is appended, so the copy keeps their order.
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
    // The reference from CreateEntry is not released here: it becomes the one DestroyEntry drops
    // for the parent's child list.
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
  // Blocks until the render side has let go of its data, since the pages below must not be freed
  // under a reader.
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

// Takes over the caller's reference on data only when it succeeds; on null the caller still owns
// it. The lock is needed for the free list, to which the render side returns entries; the new
// entry itself is not shared yet.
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
  // 0 means not changed yet, which holds only while the capture counter is never 0: RecordChange
  // takes an equal stamp for an existing record.
  e->mChangeStamp = 0;
  e->mProcessStamp = 0;
  if (!RecordChange(e, kChange_Created)) {
    // Cleared first, or FreeEntryLocked would release the data the caller still owns.
    e->mpNative = nullptr;
    Mutex::Locker lock(&mLock);
    FreeEntryLocked(e);
    return nullptr;
  }
  return e;
}

// Keeps one record per entry and capture. With the counter at 7, the first change appends a
// record, say at index 3, and stamps the entry 7; the next one finds the stamp equal and adds its
// flags to record 3. Capture moves the counter to 8, which makes the old stamps stale without
// visiting the entries.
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

// Destroys the entry and whatever loses its last reference with it, using mpListNext as the work
// list, so it needs neither memory nor recursion. If it has child A with count 1 and child B with
// count 2, A is destroyed too, while B drops to 1 and merely loses its parent. The data stays in
// place, as the render side may not have seen the removal yet.
void Context::DestroyEntry(ContextEntry* entry) {
  AMB_ASSERT(entry->mRefCount == 0 && !entry->IsDestroyed());
  ContextEntry* work = entry;
  entry->mpListNext = nullptr;
  while (work) {
    ContextEntry* cur = work;
    // Read before the same field is reused to link the entry into mpDestroyed.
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

// False when shut down or out of memory, and then nothing is lost: entries leave the propagate
// list one by one after being recorded, and the snapshot is allocated before the other lists are
// handed over, so a later call picks up the rest.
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
    // Taken now, not when the change was recorded, so the record carries the entry's latest data.
    // The extra reference is what makes the next edit clone it.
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
  // With no render side the snapshot is applied at once; otherwise the queue would grow and
  // destroyed entries would not be freed.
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

// Records whose data ProcessQueueLocked has moved out hold null and are passed over. Pass false
// for releaseDestroyed when the destroyed entries are freed elsewhere.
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

// Applies all queued captures, oldest first, so the render side ends at the newest state. An entry
// changed in captures 4 and 5 with flags 1 and 4 ends with capture 5's data and a single list item
// with flags 5. out may be null when no list is wanted. Lock held.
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
      // The record's reference passes to the entry, so there is no AddRef; clearing pData stops
      // FreeSnapshot from releasing it.
      e->mpDisplay = rec.pData;
      rec.pData = nullptr;
      if (old) old->Release();
      // The display data is still updated after the list ran out of memory; only the listing
      // stops.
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
      // Freed only after the list is filtered: the flag marks items to take out, since the caller
      // must not get entries that are gone when this returns.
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
      // Closes the gaps in place; n never passes i, so no unread item is overwritten.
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
  // Set even when nothing is queued yet: from now on Capture leaves its snapshots for this side to
  // process.
  mRenderAttached = true;
  if (!mpQueueHead) return false;
  ProcessQueueLocked(changesOut);
  // From the first processed capture until ReleaseRenderData, Shutdown(true) has render data to
  // wait for.
  if (!mRenderHasData) {
    mRenderHasData = true;
    mRenderReleased.Reset();
  }
  for (UPInt i = mListeners.GetSize(); i-- > 0;) mListeners[i]->OnNextCapture(notifier);
  return true;
}

// Drops the queued captures unapplied, with the entries destroyed in them, and then all display
// data. The event is set last, as it lets a waiting Shutdown go on; the render side must be done
// with the display data before the call.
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

void Context::FreeDestroyedEntries() {
  AMB_ASSERT(IsShutdownRequested());
  Mutex::Locker lock(&mLock);
  while (ContextEntry* e = mpDestroyed) {
    mpDestroyed = e->mpListNext;
    FreeEntryLocked(e);
  }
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
  // Takes out each occurrence, as adding does not look for duplicates, and keeps the order of the
  // others.
  UPInt n = 0;
  for (UPInt i = 0; i < mListeners.GetSize(); ++i)
    if (mListeners[i] != listener) mListeners[n++] = mListeners[i];
  while (mListeners.GetSize() > n) mListeners.PopBack();
}

// The first call raises the flag and tells the listeners; later calls skip that part. With wait it
// also blocks while the render side holds data, so the thread that has to call ReleaseRenderData
// must not wait here.
void Context::Shutdown(bool wait) {
  ContextLink* link = nullptr;
  {
    Mutex::Locker lock(&mLock);
    if (!IsShutdownRequested()) {
      mShutdown.store(true, std::memory_order_release);
      // The second size check covers a list that shrinks during a callback.
      for (UPInt i = mListeners.GetSize(); i-- > 0;)
        if (i < mListeners.GetSize()) mListeners[i]->OnShutdown(wait);
    }
    if (!wait) return;
    link = mpLink;
    if (link) link->AddRef();
  }
  for (;;) {
    {
      // The flag decides, not the event, and the wait below is outside mLock because
      // ReleaseRenderData needs that lock.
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

// Context - invariants

namespace {

// Entries by page ordinal and slot, for the tallies of the checker.
class EntryTable {
 public:
  bool Init(const EntryPage* pages) {
    for (const EntryPage* p = pages; p; p = p->pNext)
      if (!mPages.PushBack(p)) return false;
    Alg::QuickSort(mPages);
    const UPInt n = mPages.GetSize() * kEntriesPerPage;
    return mRefs.Resize(n) && mMaskedBy.Resize(n) && mReached.Resize(n);
  }
  // The slot of an allocated entry of these pages, or -1.
  SPInt Find(const ContextEntry* e, const EntryPage* page) const {
    // Finds the first page address not below the one sought. Slot 5 of the third page gives 2 * 64
    // + 5 = 133.
    UPInt lo = 0, hi = mPages.GetSize();
    while (lo < hi) {
      const UPInt mid = lo + (hi - lo) / 2;
      if (mPages[mid] < page) lo = mid + 1;
      else hi = mid;
    }
    if (lo == mPages.GetSize() || mPages[lo] != page) return -1;
    // As an unsigned value a negative distance turns huge and fails the range test.
    const UPInt slot = UPInt(e - page->Entries);
    return slot < kEntriesPerPage ? SPInt(lo * kEntriesPerPage + slot) : -1;
  }
  UInt32& Refs(SPInt i) { return mRefs[UPInt(i)]; }
  UInt32& MaskedBy(SPInt i) { return mMaskedBy[UPInt(i)]; }
  UInt8& Reached(SPInt i) { return mReached[UPInt(i)]; }

 private:
  Array<const EntryPage*> mPages;
  Array<UInt32> mRefs;
  Array<UInt32> mMaskedBy;
  Array<UInt8> mReached;
};

const ContextEntry* LinkedEntryOf(const NodeData* data, UInt32 type) {
  const RefCounted* state = data->States.GetState(type);
  return state ? static_cast<const EntryLinkState*>(state)->pEntry : nullptr;
}

}  // namespace

// Counts what the pages say and compares it with the lists and counters, then follows the links
// between entries. The lock does not hold off edits, so call it from the editing thread.
bool Context::CheckInvariants(MessageLog* log) const {
  typedef ContextEntry E;
  CheckReport report(log);
  Mutex::Locker lock(&mLock);
  const UInt64 counter = mCaptureCounter.load(std::memory_order_relaxed);
  const UInt64 finished = mFinishedCaptureCounter.load(std::memory_order_relaxed);
  if (finished >= counter)
    report.Fail("Render::Context: finished capture %llu is not before capture %llu", (unsigned long long)finished,
                (unsigned long long)counter);

  // Pages and entry counts.
  UPInt pages = 0, allocated = 0, destroyed = 0, propagating = 0, changed = 0;
  for (const EntryPage* page = mpPages; page; page = page->pNext) {
    ++pages;
    if (page->pOwner != this) report.Fail("Render::Context: page %p has another owner", (const void*)page);
    for (const E& e : page->Entries) {
      if (e.mpPage != page) report.Fail("Render::Context: entry %p names another page", (const void*)&e);
      if (!(e.mFlags & E::kEntry_Allocated)) continue;
      ++allocated;
      if (!e.mpNative) report.Fail("Render::Context: entry %p holds no node data", (const void*)&e);
      if (e.mFlags & E::kEntry_Freeing)
        report.Fail("Render::Context: entry %p is still marked as being freed", (const void*)&e);
      if (e.IsDestroyed()) {
        ++destroyed;
        if (e.mRefCount != 0)
          report.Fail("Render::Context: destroyed entry %p has count %d", (const void*)&e, int(e.mRefCount));
      } else if (e.mRefCount <= 0) {
        report.Fail("Render::Context: live entry %p has count %d", (const void*)&e, int(e.mRefCount));
      }
      if (e.mFlags & E::kEntry_InPropagateList) ++propagating;
      if (e.mChangeStamp == counter) {
        ++changed;
        if (e.mChangeIndex >= mChanges.GetSize() || mChanges[e.mChangeIndex].pEntry != &e)
          report.Fail("Render::Context: entry %p records change %u, which names another entry", (const void*)&e,
                      unsigned(e.mChangeIndex));
      }
    }
  }
  if (allocated != mEntryCount)
    report.Fail("Render::Context: %zu entries allocated, the count says %zu", size_t(allocated),
                size_t(mEntryCount));
  const UPInt slots = pages * kEntriesPerPage;
  UPInt freeCount = 0;
  for (const E* f = mpFreeEntries; f; f = f->mpListNext) {
    // More steps than slots can only mean a loop; without the limit the walk would not end.
    if (++freeCount > slots) {
      report.Fail("Render::Context: the free list is longer than the pages (a cycle)");
      break;
    }
    if (f->mFlags & E::kEntry_Allocated)
      report.Fail("Render::Context: allocated entry %p is on the free list", (const void*)f);
    if (!f->mpPage || f->mpPage->pOwner != this)
      report.Fail("Render::Context: free entry %p is not in this Context's pages", (const void*)f);
  }
  // With 2 pages there are 128 slots, so 100 allocated entries must leave 28 free.
  if (freeCount <= slots && freeCount + allocated != slots)
    report.Fail("Render::Context: %zu free and %zu allocated entries in %zu slots", size_t(freeCount),
                size_t(allocated), size_t(slots));

  // The change and propagate lists of the current snapshot.
  if (changed != mChanges.GetSize())
    report.Fail("Render::Context: %zu entries changed in this capture, %zu change records", size_t(changed),
                size_t(mChanges.GetSize()));
  for (UPInt i = 0; i < mChanges.GetSize(); ++i) {
    const ChangeRecord& rec = mChanges[i];
    if (!rec.pEntry || !(rec.pEntry->mFlags & E::kEntry_Allocated) || rec.pEntry->mChangeStamp != counter ||
        rec.pEntry->mChangeIndex != i || rec.pData)
      report.Fail("Render::Context: change record %zu does not match its entry", size_t(i));
  }
  UPInt propagateCount = 0;
  for (const E* p = mpPropagate; p; p = p->mpPropagateNext) {
    if (++propagateCount > allocated) {
      report.Fail("Render::Context: the propagate list is longer than the entries (a cycle)");
      break;
    }
    if (!(p->mFlags & E::kEntry_InPropagateList) || !(p->mFlags & E::kEntry_Allocated))
      report.Fail("Render::Context: entry %p is in the propagate list without its flag", (const void*)p);
  }
  if (propagateCount != propagating)
    report.Fail("Render::Context: %zu entries flagged for propagation, %zu in the list", size_t(propagating),
                size_t(propagateCount));

  // Destroyed lists: the current snapshot's and the queued captures'.
  UPInt onDestroyedLists = 0;
  // The count runs on over all destroyed lists, to be compared with the number of destroyed
  // entries at the end.
  auto walkDestroyed = [&](const E* list, const char* whose) {
    for (const E* d = list; d; d = d->mpListNext) {
      if (++onDestroyedLists > allocated) {
        report.Fail("Render::Context: the destroyed lists are longer than the entries (a cycle)");
        return;
      }
      if (!(d->mFlags & E::kEntry_Allocated) || !d->IsDestroyed())
        report.Fail("Render::Context: entry %p on %s destroyed list is not a destroyed entry", (const void*)d,
                    whose);
    }
  };
  walkDestroyed(mpDestroyed, "the current");
  if (!mpQueueHead != !mpQueueTail) report.Fail("Render::Context: capture queue head and tail disagree");
  if (mpQueueHead && !mRenderAttached) report.Fail("Render::Context: captures queued without a render side");
  // Stamps must rise and lie between the two counters: with 5 finished and the counter at 9, only
  // 6, 7 and 8 may be queued.
  UInt64 lastStamp = finished;
  for (const Snapshot* s = mpQueueHead; s; s = s->pNext) {
    if (s->Stamp <= lastStamp || s->Stamp >= counter) {
      report.Fail("Render::Context: queued capture %llu is out of order", (unsigned long long)s->Stamp);
      break;
    }
    lastStamp = s->Stamp;
    if (!s->pNext && s != mpQueueTail) report.Fail("Render::Context: the last queued capture is not the tail");
    for (const ChangeRecord& rec : s->Changes)
      if (!rec.pEntry || !(rec.pEntry->mFlags & E::kEntry_Allocated) || !rec.pData)
        report.Fail("Render::Context: capture %llu holds a change of a freed entry or without data",
                    (unsigned long long)s->Stamp);
    walkDestroyed(s->pDestroyed, "a queued capture's");
  }
  if (onDestroyedLists <= allocated && onDestroyedLists != destroyed)
    report.Fail("Render::Context: %zu destroyed entries, %zu on the destroyed lists", size_t(destroyed),
                size_t(onDestroyedLists));

  // Links between live entries. The tallies need scratch memory; without
  // it these checks are skipped rather than failed.
  EntryTable table;
  // The link checks follow parent and child pointers, so they start only when the checks above
  // found nothing.
  if (!report.IsOk() || !table.Init(mpPages)) return report.IsOk();
  // Slot of an entry that is allocated, not destroyed and on one of the pages; -1 otherwise, also
  // for null.
  auto liveSlot = [&](const E* e) -> SPInt {
    const SPInt i = e && e->mpPage ? table.Find(e, e->mpPage) : -1;
    return i >= 0 && (e->mFlags & E::kEntry_Allocated) && !e->IsDestroyed() ? i : -1;
  };
  for (const EntryPage* page = mpPages; page; page = page->pNext) {
    for (const E& e : page->Entries) {
      if (!(e.mFlags & E::kEntry_Allocated) || e.IsDestroyed()) continue;
      const NodeData* data = e.mpNative;
      if (e.mpParent) {
        const E* parent = e.mpParent;
        UPInt listed = 0;
        if (liveSlot(parent) < 0 || !parent->mpNative->IsContainer()) {
          report.Fail("Render::Context: entry %p has parent %p, which is no live container of this Context",
                      (const void*)&e, (const void*)parent);
        } else {
          const ChildArray& siblings = static_cast<const ContainerNodeData*>(parent->mpNative)->Children;
          for (UPInt i = 0; i < siblings.GetSize(); ++i) listed += siblings[i] == &e;
          if (listed != 1)
            report.Fail("Render::Context: parent %p lists entry %p %zu times", (const void*)parent,
                        (const void*)&e, size_t(listed));
        }
      }
      if (data->IsContainer()) {
        const ChildArray& children = static_cast<const ContainerNodeData*>(data)->Children;
        for (UPInt i = 0; i < children.GetSize(); ++i) {
          const E* child = children[i];
          const SPInt c = liveSlot(child);
          if (c < 0) {
            report.Fail("Render::Context: child %zu of %p is no live entry of this Context", size_t(i),
                        (const void*)&e);
            continue;
          }
          ++table.Refs(c);
          if (child->mpParent != &e)
            report.Fail("Render::Context: child %p of %p names parent %p", (const void*)child, (const void*)&e,
                        (const void*)child->mpParent);
        }
      }
      const E* mask = LinkedEntryOf(data, kState_MaskNode);
      if (!mask != !(data->Flags & kNodeFlag_HasMask))
        report.Fail("Render::Context: entry %p has-mask flag disagrees with its mask state", (const void*)&e);
      if (mask) {
        const SPInt m = liveSlot(mask);
        if (m < 0) {
          report.Fail("Render::Context: mask of %p is no live entry of this Context", (const void*)&e);
        } else {
          ++table.Refs(m);
          ++table.MaskedBy(m);
          if (!(mask->mpNative->Flags & kNodeFlag_IsMask))
            report.Fail("Render::Context: mask %p of %p lacks the is-mask flag", (const void*)mask, (const void*)&e);
        }
      }
      if (const E* origin = LinkedEntryOf(data, kState_TopmostOrigin)) {
        const SPInt o = liveSlot(origin);
        if (o < 0) report.Fail("Render::Context: top-most origin of %p is no live entry", (const void*)&e);
        else ++table.Refs(o);
      }
    }
  }

  // Counts against the links, and reachability from the parentless
  // entries: an entry that no walk reaches sits on a parent cycle.
  Array<const E*> stack;
  for (const EntryPage* page = mpPages; page; page = page->pNext) {
    for (const E& e : page->Entries) {
      const SPInt i = liveSlot(&e);
      if (i < 0) continue;
      // References from outside the tree may raise the count above the tallied child, mask and
      // origin links, but it must not be lower.
      if (UInt32(e.mRefCount) < table.Refs(i))
        report.Fail("Render::Context: entry %p has count %d below its %u links", (const void*)&e, int(e.mRefCount),
                    unsigned(table.Refs(i)));
      if (table.MaskedBy(i) > 1)
        report.Fail("Render::Context: entry %p masks %u entries", (const void*)&e, unsigned(table.MaskedBy(i)));
      // Walks start at entries without a parent. If A and B name each other as parent, neither is
      // a start and no walk gets to them, so the last loop reports both.
      if (e.mpParent) continue;
      table.Reached(i) = 1;
      if (!stack.PushBack(&e)) return report.IsOk();
      while (!stack.IsEmpty()) {
        const E* cur = stack.Back();
        stack.PopBack();
        if (!cur->mpNative->IsContainer()) continue;
        const ChildArray& children = static_cast<const ContainerNodeData*>(cur->mpNative)->Children;
        for (UPInt k = 0; k < children.GetSize(); ++k) {
          const SPInt c = liveSlot(children[k]);
          // Follows a child only through its own parent and only once, so the walk ends even on a
          // bad tree.
          if (c < 0 || table.Reached(c) || children[k]->mpParent != cur) continue;
          table.Reached(c) = 1;
          if (!stack.PushBack(children[k])) return report.IsOk();
        }
      }
    }
  }
  for (const EntryPage* page = mpPages; page; page = page->pNext) {
    for (const E& e : page->Entries) {
      const SPInt i = liveSlot(&e);
      if (i >= 0 && !table.Reached(i))
        report.Fail("Render::Context: entry %p lies on a cycle of parent links", (const void*)&e);
    }
  }
  return report.IsOk();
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
  // Captures are queued from here on, even before the first NextCapture.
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
  // The link's lock is held through the whole call, so Shutdown cannot clear pContext and let the
  // Context go while it is in use. The order is the link's lock first, then the Context's.
  Mutex::Locker lock(&mpLink->Lock);
  if (!mpLink->pContext) {
    if (changesOut) changesOut->Changes.Clear();
    return false;
  }
  return mpLink->pContext->NextCaptureAndProcess(notifier, changesOut);
}

void DisplayRootHandle::ReleaseRenderData() {
  Mutex::Locker lock(&mpLink->Lock);
  // Without a Context nothing is left to release, since Shutdown clears the link only after the
  // render data was given up.
  if (mpLink->pContext) mpLink->pContext->ReleaseRenderData();
}

}  // namespace Render
}  // namespace Ambrel
