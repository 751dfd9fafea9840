/*
 * Moves font handles between an in-use and a purge list as faces link, die and are purged. Whoever
 * exchanges a link's owner to null must release that reference, which settles the race between a
 * dying face and a list being emptied. Handles enter at the front and purging walks from the back,
 * so the oldest goes first.
 */
#include "render/text/GlyphFontList.h"

#include "render/text/GlyphCache.h"

namespace Ambrel {
namespace Render {

namespace {

GlyphFontHandle* const kUnlinked = reinterpret_cast<GlyphFontHandle*>(~UPInt(0));

}  // namespace

void FontCacheLink::Detach() {
  GlyphFontList* owner = pOwner.exchange(nullptr, std::memory_order_acq_rel);
  if (!owner) return;
  {
    Mutex::Locker lock(&owner->mLock);
    // Null when no handle could be allocated, or when PurgeLocked freed it between the exchange
    // and the lock; the reference is still dropped below.
    if (GlyphFontHandle* handle = pHandle) {
      GlyphFontList::Remove(&owner->mInUse, handle);
      handle->pFont = nullptr;
      handle->pLink = nullptr;
      GlyphFontList::PushFront(&owner->mPurge, handle);
      pHandle = nullptr;
    }
  }
  // After the lock: the last reference destroys the mutex.
  owner->Release();
}

GlyphFontList::GlyphFontList(GlyphCache* cache, Heap* heap)
    : mLock(true), mpHeap(heap ? heap : Memory::HeapOrGlobal(this)), mpCache(cache) {}

GlyphFontList::~GlyphFontList() { DetachAll(); }

void GlyphFontList::PushFront(HandleList* list, GlyphFontHandle* handle) {
  handle->pPrev = nullptr;
  handle->pNext = list->pFirst;
  if (list->pFirst)
    list->pFirst->pPrev = handle;
  else
    list->pLast = handle;
  list->pFirst = handle;
}

void GlyphFontList::Remove(HandleList* list, GlyphFontHandle* handle) {
  if (handle->pPrev)
    handle->pPrev->pNext = handle->pNext;
  else
    list->pFirst = handle->pNext;
  if (handle->pNext)
    handle->pNext->pPrev = handle->pPrev;
  else
    list->pLast = handle->pPrev;
  handle->pPrev = handle->pNext = kUnlinked;
}

UInt32 GlyphFontList::Count(const HandleList& list) {
  UInt32 n = 0;
  for (const GlyphFontHandle* h = list.pFirst; h; h = h->pNext) ++n;
  return n;
}

UInt32 GlyphFontList::GetInUseCount() const { return Count(mInUse); }
UInt32 GlyphFontList::GetPurgeCount() const { return Count(mPurge); }

GlyphFontHandle* GlyphFontList::Link(FontCacheLink* link, const void* face) {
  GlyphFontList* owner = link->pOwner.load(std::memory_order_acquire);
  if (!owner) {
    // Counted before the link is published, so a stored owner has its reference. A failed exchange
    // writes the winner into owner; if that is this list, linking goes on.
    AddRef();
    if (link->pOwner.compare_exchange_strong(owner, this, std::memory_order_acq_rel))
      owner = this;
    else
      Release();
  }
  // A face already held by another cache's list gets no handle here.
  if (owner != this) return nullptr;
  Mutex::Locker lock(&mLock);
  if (link->pHandle) return link->pHandle;
  AllocInfo info = {GlyphSlotPacker::kStatId};
  GlyphFontHandle* handle = static_cast<GlyphFontHandle*>(mpHeap->Alloc(sizeof(GlyphFontHandle), &info));
  // The link keeps its owner and reference, so a later call can try again and Detach still
  // releases.
  if (!handle) return nullptr;
  handle->pList = this;
  handle->pFont = face;
  handle->pLink = link;
  link->pHandle = handle;
  PushFront(&mInUse, handle);
  return handle;
}

void GlyphFontList::PurgeLocked(HandleList* list, bool destroyed) {
  bool purged = false;
  for (GlyphFontHandle* handle = list->pLast; handle;) {
    GlyphFontHandle* prev = handle->pPrev;
    if (destroyed) {
      if (mpCache) {
        mpCache->PurgeFont(handle);
        purged = true;
      }
    } else if (FontCacheLink* link = handle->pLink) {
      // The handle first: once the owner is taken, a dying face may go.
      link->pHandle = nullptr;
      // Null here means Detach took the owner first and releases it once it gets the lock.
      if (GlyphFontList* owner = link->pOwner.exchange(nullptr, std::memory_order_acq_rel)) owner->Release();
      handle->pFont = nullptr;
      handle->pLink = nullptr;
    }
    // Freed only after the eviction: glyph keys compare this address, and a new handle could reuse
    // it.
    Memory::Free(handle);
    handle = prev;
  }
  list->pFirst = list->pLast = nullptr;
  if (purged) mpCache->JoinFreeSlots();
}

void GlyphFontList::PurgeDestroyed() {
  Mutex::Locker lock(&mLock);
  PurgeLocked(&mPurge, true);
}

// Outside the destructor the caller needs its own reference, or dropping those of the faces could
// destroy the list while its lock is held.
void GlyphFontList::DetachAll() {
  Mutex::Locker lock(&mLock);
  PurgeLocked(&mPurge, true);
  PurgeLocked(&mInUse, false);
}

// Linked faces can keep the list alive longer than the cache, so this must run before the cache is
// gone.
void GlyphFontList::ForgetCache() {
  Mutex::Locker lock(&mLock);
  mpCache = nullptr;
}

}  // namespace Render
}  // namespace Ambrel
