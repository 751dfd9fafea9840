/*
 * Files shared resources in a table by lookup key and lets concurrent callers of one key share a
 * single load. BindResourceKey answers with an available resource, a pending slot to wait on, or a
 * new slot its caller must resolve or cancel; Resolve replaces the pending entry and then wakes
 * the waiters. Table pointers are not counted, so a lookup must win its reference through
 * TryAddRef. The mutex is recursive because a release made under it can come back into the
 * library. Pins keep resources alive through the holder, and a separate bind table stores a
 * definition's resources by index.
 */
#include "movie/load/ResourceLib.h"

#include "movie/load/FileOpener.h"
#include "movie/load/LoaderStates.h"

#include <cstring>
#include <new>

namespace Ambrel {
namespace Vyx {

namespace {

// Adds 1 unless the count already reached 0 (the object is dying).
bool IncrementUnlessZero(std::atomic<SInt32>* count) {
  // A plain add could lift 0 to 1 while another thread is already destroying the object. The
  // exchange succeeds only while the count still equals c; on failure c receives the current value
  // and the loop tests it for 0 again.
  SInt32 c = count->load(std::memory_order_relaxed);
  while (c != 0) {
    if (count->compare_exchange_weak(c, c + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}

// Folds higher address bits into the low ones, which alignment tends to leave zero: 0x1000 becomes
// 0x1020. Null gives 0, so an absent part leaves a combined XOR hash unchanged.
UInt32 HashAddress(const void* p) {
  UPInt v = reinterpret_cast<UPInt>(p);
  return UInt32(v ^ (v >> 7));
}

// ResourceLib - Key kinds

class FileKeyInterface final : public ResourceKeyInterface {
 public:
  void AddRefData(void* data) const override { Data(data)->AddRef(); }
  void ReleaseData(void* data) const override { Data(data)->Release(); }
  UInt32 GetKeyType(void*) const override { return kResourceKey_File; }
  UInt32 GetHashValue(void* data) const override {
    const ResourceFileKeyData* d = Data(data);
    UInt32 h = String::HashText(d->FilePath.ToCStr(), d->FilePath.GetSize(), 5381);
    // Only the low 32 bits of the time enter the hash. Equals compares the full value, so times
    // that differ above those bits merely share a hash.
    h ^= UInt32(UInt64(d->ModifyTime));
    h ^= HashAddress(d->pFileOpener.Get());
    h ^= HashAddress(d->pImageCreator.Get());
    return h;
  }
  bool Equals(void* data, const ResourceLookupKey& other) const override {
    // Must come before the cast of the other key's data: the void pointer is a ResourceFileKeyData
    // only under this interface.
    if (other.GetKeyInterface() != this) return false;
    const ResourceFileKeyData* a = Data(data);
    const ResourceFileKeyData* b = Data(other.GetKeyData());
    if (a == b) return true;
    // Opener and creator match by identity, so one path opened through two opener objects makes
    // two keys. The sizes are compared before memcmp, which therefore never reads past the shorter
    // path.
    return a->pFileOpener == b->pFileOpener && a->pImageCreator == b->pImageCreator &&
           a->ModifyTime == b->ModifyTime && a->FilePath.GetSize() == b->FilePath.GetSize() &&
           std::memcmp(a->FilePath.ToCStr(), b->FilePath.ToCStr(), a->FilePath.GetSize()) == 0;
  }
  const char* GetFileName(void* data) const override { return Data(data)->FilePath.ToCStr(); }

 private:
  static ResourceFileKeyData* Data(void* data) { return static_cast<ResourceFileKeyData*>(data); }
};

class DefKeyInterface final : public ResourceKeyInterface {
 public:
  void AddRefData(void* data) const override { Data(data)->AddRef(); }
  void ReleaseData(void* data) const override { Data(data)->Release(); }
  UInt32 GetKeyType(void*) const override { return kResourceKey_Definition; }
  UInt32 GetHashValue(void* data) const override {
    const MovieDefKeyData* d = Data(data);
    UInt32 h = HashAddress(d->pMovieData.Get());
    const void* states[kStateCount];
    GetStates(d, states);
    // XOR forgets which position a state came from; Equals settles that by comparing position by
    // position.
    for (UPInt i = 0; i < kStateCount; ++i) h ^= HashAddress(states[i]);
    return h;
  }
  bool Equals(void* data, const ResourceLookupKey& other) const override {
    if (other.GetKeyInterface() != this) return false;
    const MovieDefKeyData* a = Data(data);
    const MovieDefKeyData* b = Data(other.GetKeyData());
    if (a->pMovieData != b->pMovieData) return false;
    const void* sa[kStateCount];
    const void* sb[kStateCount];
    // Compares the states and not the LoaderStates objects that hold them, so two sets with the
    // same seven pointers give equal keys. The pointers are read from the set on each call:
    // changing a set while its key is filed would change the hash and the entry would no longer be
    // found.
    GetStates(a, sa);
    GetStates(b, sb);
    for (UPInt i = 0; i < kStateCount; ++i) {
      if (sa[i] != sb[i]) return false;
    }
    return true;
  }
  const char* GetFileName(void*) const override { return nullptr; }

 private:
  // Must match the number of elements GetStates writes, since the out array carries no length.
  static constexpr UPInt kStateCount = 7;
  static MovieDefKeyData* Data(void* data) { return static_cast<MovieDefKeyData*>(data); }
  // The seven states that key a definition; all null without a set.
  static void GetStates(const MovieDefKeyData* d, const void** out) {
    const LoaderStates* s = d->pLoaderStates.Get();
    out[0] = s ? s->GetFileOpener() : nullptr;
    out[1] = s ? s->GetURLBuilder() : nullptr;
    out[2] = s ? s->GetImageCreator() : nullptr;
    out[3] = s ? s->GetImportVisitor() : nullptr;
    out[4] = s ? s->GetFontTextureParams() : nullptr;
    out[5] = s ? s->GetLoaderExtra() : nullptr;
    out[6] = s ? s->GetImagePackerFactory() : nullptr;
  }
};

// The address of these objects tells the key kinds apart, so there must be exactly one object of
// each kind.
const FileKeyInterface sFileKeyInterface;
const DefKeyInterface sDefKeyInterface;

}  // namespace

// ResourceLib - Keys

ResourceLookupKey::ResourceLookupKey(const ResourceKeyInterface* keyInterface, void* data)
    : mpKeyInterface(keyInterface), mpKeyData(data) {
  AMB_ASSERT((keyInterface == nullptr) == (data == nullptr));
  if (mpKeyInterface) mpKeyInterface->AddRefData(mpKeyData);
}

ResourceLookupKey::ResourceLookupKey(const ResourceLookupKey& other)
    : mpKeyInterface(other.mpKeyInterface), mpKeyData(other.mpKeyData) {
  if (mpKeyInterface) mpKeyInterface->AddRefData(mpKeyData);
}

ResourceLookupKey& ResourceLookupKey::operator=(const ResourceLookupKey& other) {
  // The new data gains its reference first, so self-assignment is safe.
  if (other.mpKeyInterface) other.mpKeyInterface->AddRefData(other.mpKeyData);
  if (mpKeyInterface) mpKeyInterface->ReleaseData(mpKeyData);
  mpKeyInterface = other.mpKeyInterface;
  mpKeyData = other.mpKeyData;
  return *this;
}

ResourceLookupKey::~ResourceLookupKey() { Clear(); }

void ResourceLookupKey::Clear() {
  if (mpKeyInterface) mpKeyInterface->ReleaseData(mpKeyData);
  // Both members are nulled after the release, so the destructor can follow an explicit Clear
  // without releasing twice.
  mpKeyInterface = nullptr;
  mpKeyData = nullptr;
}

UInt32 ResourceLookupKey::GetKeyType() const {
  return mpKeyInterface ? mpKeyInterface->GetKeyType(mpKeyData) : 0;
}

UInt32 ResourceLookupKey::GetHashValue() const {
  return mpKeyInterface ? mpKeyInterface->GetHashValue(mpKeyData) : 0;
}

bool ResourceLookupKey::Equals(const ResourceLookupKey& other) const {
  if (!mpKeyInterface) return other.mpKeyInterface == nullptr;
  return mpKeyInterface->Equals(mpKeyData, other);
}

const char* ResourceLookupKey::GetFileName() const {
  return mpKeyInterface ? mpKeyInterface->GetFileName(mpKeyData) : nullptr;
}

ResourceFileKeyData::ResourceFileKeyData() : ModifyTime(0) {}

ResourceFileKeyData::~ResourceFileKeyData() {}

bool ResourceFileKeyData::CreateKey(ResourceLookupKey* keyOut, const String& path, FileOpener* opener,
                                    SInt64 modifyTime, State* imageCreator) {
  ResourceFileKeyData* data = new ResourceFileKeyData();
  if (!data) return false;
  data->FilePath = path;
  data->pFileOpener = opener;
  data->ModifyTime = modifyTime;
  data->pImageCreator = imageCreator;
  *keyOut = ResourceLookupKey(&sFileKeyInterface, data);
  // The key has taken its own reference by now, so this drops the one from new and leaves the key
  // as the sole owner.
  data->Release();
  return true;
}

const ResourceKeyInterface* ResourceFileKeyData::GetInterface() { return &sFileKeyInterface; }

MovieDefKeyData::MovieDefKeyData() {}

MovieDefKeyData::~MovieDefKeyData() {}

bool MovieDefKeyData::CreateKey(ResourceLookupKey* keyOut, ResourceBase* movieData, LoaderStates* states) {
  MovieDefKeyData* data = new MovieDefKeyData();
  if (!data) return false;
  // The counted pointers keep the movie data and the set alive as long as the key data, so an
  // address used in the hash cannot be reused by another object meanwhile.
  data->pMovieData = movieData;
  data->pLoaderStates = states;
  *keyOut = ResourceLookupKey(&sDefKeyInterface, data);
  data->Release();
  return true;
}

const ResourceKeyInterface* MovieDefKeyData::GetInterface() { return &sDefKeyInterface; }

// The base is default-constructed, not copied, so the copy starts with a reference count of its
// own.
ResourceFileInfo::ResourceFileInfo(const ResourceFileInfo& other)
    : LocalRefCountBase(), Format(other.Format), pExporterInfo(other.pExporterInfo),
      FileName(other.FileName) {}

UInt32 ResourceFileInfo::GetHashValue() const {
  return String::HashText(FileName.ToCStr(), FileName.GetSize(), 5381) ^ Format;
}

// ResourceLib - Resources

bool ResourceBase::TryAddRef() {
  return IncrementUnlessZero(&mRefCount);
}

void ResourceBase::Release() {
  // fetch_sub answers the count before the subtraction, so 1 marks the last reference. The
  // acquire-release order makes the writes of other releasing threads visible before the
  // destruction.
  if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  ResourceLib* lib = mpLib.load(std::memory_order_acquire);
  if (lib) {
    // The entry must go before the delete, since the table holds a bare pointer. Until then a
    // lookup can still reach this object under the lock, but TryAddRef refuses it because the
    // count is 0.
    lib->RemoveResource(this);
    mpLib.store(nullptr, std::memory_order_release);
  }
  delete this;
}

void ResourceBase::GetKey(ResourceLookupKey* keyOut) const { keyOut->Clear(); }

bool CharacterDef::PointTest(const Render::PointF&, UInt32, Render::StrokeToolkit*,
                             const Render::Scale9GridInfo*) const {
  return false;
}

void CharacterDef::GetBounds(Render::RectF* rectOut) const { *rectOut = Render::RectF(); }

void CharacterDef::GetRectBounds(Render::RectF* rectOut) const { *rectOut = Render::RectF(); }

bool CharacterDef::StoreScale9Grid(Render::RectF** grid, const Render::RectF& rect) {
  // Later calls overwrite the same block, so the pointer does not change once set. A failed first
  // allocation leaves it null.
  if (!*grid) {
    void* mem = Memory::HeapOrGlobal(this)->Alloc(sizeof(Render::RectF));
    if (!mem) return false;
    *grid = ::new (mem) Render::RectF();
  }
  **grid = rect;
  return true;
}

// ResourceLib - Resolve slots

ResourceResolveSlot::ResourceResolveSlot(ResourceLib* lib, const ResourceLookupKey& key)
    : mpLib(lib), mState(kState_Pending), mKey(key), mEvent(false, true) {
  AMB_ASSERT(lib);
}

ResourceResolveSlot::~ResourceResolveSlot() {
  Ptr<ResourceBase> resource;
  if (mpLib) {
    Mutex::Locker lock(&mpLib->mLock);
    // Resolve and CancelResolve both take the pending entry out, so only a slot dropped without
    // either can still have one.
    if (mState == kState_Pending) {
      mpLib->RemoveEntryLocked(mKey, ResourceLib::kEntry_Pending, this);
    }
    // Dropped after the lock: a last release re-enters the library.
    resource = static_cast<Ptr<ResourceBase>&&>(mpResource);
  }
}

bool ResourceResolveSlot::TryAddRef() {
  return IncrementUnlessZero(&mRefCount);
}

bool ResourceResolveSlot::Resolve(ResourceBase* resource) {
  AMB_ASSERT(resource);
  ResourceLib* lib = mpLib.Get();
  {
    Mutex::Locker lock(&lib->mLock);
    // The first outcome wins: a later call answers false and changes nothing.
    if (mState != kState_Pending || !resource) return false;
    mpResource = resource;
    mState = kState_Resolved;
    // Goes first because the resource's own key may equal mKey, and the pending entry would then
    // still occupy that key.
    lib->RemoveEntryLocked(mKey, ResourceLib::kEntry_Pending, this);
    // The available entry is filed under the resource's own key, which is
    // what its last Release looks up; a resource without a key, or one that
    // cannot be filed, is handed to the waiters only.
    ResourceLookupKey ownKey;
    resource->GetKey(&ownKey);
    // A resource already linked to a library is not filed again, because it has one link and its
    // last Release removes one entry.
    if (!ownKey.IsEmpty() && !resource->GetResourceLib() &&
        lib->AddEntryLocked(ownKey, ResourceLib::kEntry_Available, resource)) {
      resource->mpLib.store(lib, std::memory_order_release);
    }
  }
  // Set after the state and resource are in place and the lock is free, so a woken waiter finds
  // the result and does not have to wait for this thread to unlock.
  mEvent.Set();
  return true;
}

bool ResourceResolveSlot::CancelResolve(const char* errorText) {
  ResourceLib* lib = mpLib.Get();
  {
    Mutex::Locker lock(&lib->mLock);
    if (mState != kState_Pending) return false;
    mState = kState_Failed;
    mErrorText.AssignCString(errorText);
    // With the entry gone, the next BindResourceKey for this key starts a new load, while waiters
    // that already hold this slot see the failure.
    lib->RemoveEntryLocked(mKey, ResourceLib::kEntry_Pending, this);
  }
  mEvent.Set();
  return true;
}

UInt32 ResourceResolveSlot::GetState() const {
  Mutex::Locker lock(&mpLib->mLock);
  return mState;
}

ResourceBase* ResourceResolveSlot::GetResource() const {
  Mutex::Locker lock(&mpLib->mLock);
  return mpResource.Get();
}

String ResourceResolveSlot::GetErrorText() const {
  Mutex::Locker lock(&mpLib->mLock);
  return mErrorText;
}

// ResourceLib - Bind handles

ResourceBase* ResourceBindHandle::WaitForResolve() {
  if (mState == kError) return nullptr;
  if (mState == kAvailable) {
    // The handle keeps its own reference and the caller gets another, so each can be released
    // independently.
    mpResource->AddRef();
    return mpResource;
  }
  ResourceResolveSlot* slot = mpSlot;
  // The loader waiting on its own unfinished slot would never wake.
  if (mState == kNeedsResolve && !slot->GetEvent()->IsSet()) return nullptr;
  slot->GetEvent()->Wait(-1);
  // The slot holds its resource from Resolve until it dies, and this
  // handle holds the slot.
  ResourceBase* resource = slot->GetResource();
  if (!resource) {
    // mpSlot is kept here so that GetResolveError can still read the slot's text.
    mState = kError;
    return nullptr;
  }
  // One reference is for the caller and one for the handle, which now owns the resource in place
  // of the slot. Both are taken before slot->Release, which may destroy the slot and drop the
  // reference it held.
  resource->AddRef();
  resource->AddRef();
  mpResource = resource;
  mpSlot = nullptr;
  mState = kAvailable;
  slot->Release();
  return resource;
}

String ResourceBindHandle::GetResolveError() const {
  if (mState == kError && mpSlot) return mpSlot->GetErrorText();
  return String();
}

void ResourceBindHandle::Clear() {
  if (mpResource) mpResource->Release();
  if (mpSlot) mpSlot->Release();
  mpResource = nullptr;
  mpSlot = nullptr;
  mState = kError;
}

// ResourceLib - Library

void ResourceLib::Entry::GetKey(ResourceLookupKey* keyOut) const {
  // The flag decides the cast. AddEntryLocked must be given exactly a ResourceBase or
  // ResourceResolveSlot pointer, because the way back from void does not adjust the address of a
  // derived class. Under the lock even an object whose count is 0 can be asked for its key, as its
  // destruction needs the lock to remove the entry first.
  if (Flag == kEntry_Available) {
    static_cast<ResourceBase*>(pPointer)->GetKey(keyOut);
  } else {
    *keyOut = static_cast<ResourceResolveSlot*>(pPointer)->GetKey();
  }
}

UPInt ResourceLib::EntryHash::operator()(const Entry& e) const {
  ResourceLookupKey key;
  e.GetKey(&key);
  return key.GetHashValue();
}

ResourceLib::ResourceLib(ResourceLibHolder* holder) : mpHolder(holder), mpImageHeap(nullptr) {}

ResourceLib::~ResourceLib() {
  {
    Mutex::Locker lock(&mLock);
    // Only available entries can remain: a pending slot holds the library.
    mEntries.ForEach([](const Entry& e) {
      if (e.Flag == kEntry_Available) {
        // Cutting the link lets a resource that outlives the library be released without calling
        // into it. Clearing the table releases no resource, since the table never counted any.
        static_cast<ResourceBase*>(e.pPointer)->mpLib.store(nullptr, std::memory_order_release);
      }
    });
    if (mpImageHeap) mpImageHeap->Release();
    mpImageHeap = nullptr;
    mEntries.Clear();
  }
}

bool ResourceLib::Init() {
  // The heap marks a finished Init, so a repeated call succeeds at once.
  if (mpImageHeap) return true;
  HeapDesc desc;
  // The thread-safe flag follows the holder's choice; a library without a holder gets a heap
  // without it.
  desc.Flags = 4 | ((mpHolder && mpHolder->IsThreadSafe()) ? UInt32(kHeap_ThreadSafe) : 0u);
  desc.MinAlign = 64;
  desc.Granularity = 4096;
  desc.Reserve = 0;
  desc.Threshold = UPInt(-1);
  desc.Limit = 0;
  desc.HeapId = 5;
  desc.Arena = 0;
  mpImageHeap = Memory::GetGlobalHeap()->CreateHeap("_ResourceLib_Images", desc);
  return mpImageHeap != nullptr;
}

ResourceLib::Entry* ResourceLib::FindLocked(const ResourceLookupKey& key) {
  // The hash only picks candidates and the key comparison decides, since different keys can share
  // a hash. Use the returned entry before changing the table.
  return mEntries.GetWithHash(key.GetHashValue(), [&](const Entry& e) {
    ResourceLookupKey entryKey;
    e.GetKey(&entryKey);
    return key.Equals(entryKey);
  });
}

bool ResourceLib::RemoveEntryLocked(const ResourceLookupKey& key, UInt32 flag, void* pointer) {
  return mEntries.RemoveWithHash(key.GetHashValue(), [&](const Entry& e) {
    // Matches by identity and not by key: the key may have been filed again for a newer load, and
    // that entry must stay.
    return e.Flag == flag && e.pPointer == pointer;
  });
}

bool ResourceLib::AddEntryLocked(const ResourceLookupKey& key, UInt32 flag, void* pointer) {
  // The key must be the one Entry::GetKey will answer for this pointer, or the filed hash
  // disagrees with EntryHash. Pending entries use the slot's key and available ones the resource's
  // own key.
  Entry e = {flag, pointer};
  return mEntries.AddWithHash(e, key.GetHashValue());
}

UInt32 ResourceLib::BindResourceKey(ResourceBindHandle* handleOut, const ResourceLookupKey& key) {
  // Done before locking, so what the handle held is not destroyed under the lock taken below. It
  // also leaves kError in place for the early returns.
  handleOut->Clear();
  if (key.IsEmpty()) return ResourceBindHandle::kError;
  Mutex::Locker lock(&mLock);
  Entry* e = FindLocked(key);
  if (e && e->Flag == kEntry_Pending) {
    ResourceResolveSlot* slot = static_cast<ResourceResolveSlot*>(e->pPointer);
    if (slot->TryAddRef()) {
      handleOut->mState = ResourceBindHandle::kWaiting;
      handleOut->mpSlot = slot;
      return ResourceBindHandle::kWaiting;
    }
    // The slot's last reference is going; its destructor finds no entry.
    RemoveEntryLocked(key, kEntry_Pending, slot);
  } else if (e) {
    ResourceBase* resource = static_cast<ResourceBase*>(e->pPointer);
    if (resource->TryAddRef()) {
      handleOut->mState = ResourceBindHandle::kAvailable;
      handleOut->mpResource = resource;
      return ResourceBindHandle::kAvailable;
    }
    // Dying: its RemoveResource will find another entry, or none.
    RemoveEntryLocked(key, kEntry_Available, resource);
  }
  // Made under the same lock as the lookup, so two callers cannot both find the key missing and
  // start a load. The first reference goes to the handle and the table only points at the slot;
  // once the handle and all waiters let go without a result, the destructor frees the key.
  ResourceResolveSlot* slot = new ResourceResolveSlot(this, key);
  if (!slot) return ResourceBindHandle::kError;
  if (!AddEntryLocked(key, kEntry_Pending, slot)) {
    // Released after the entry attempt; the destructor re-takes the
    // recursive lock and finds nothing to remove.
    slot->Release();
    return ResourceBindHandle::kError;
  }
  handleOut->mState = ResourceBindHandle::kNeedsResolve;
  handleOut->mpSlot = slot;
  return ResourceBindHandle::kNeedsResolve;
}

ResourceBase* ResourceLib::GetResource(const ResourceLookupKey& key) {
  if (key.IsEmpty()) return nullptr;
  Mutex::Locker lock(&mLock);
  Entry* e = FindLocked(key);
  if (!e || e->Flag != kEntry_Available) return nullptr;
  ResourceBase* resource = static_cast<ResourceBase*>(e->pPointer);
  // The entry of a dying resource is left for its own Release to remove.
  return resource->TryAddRef() ? resource : nullptr;
}

void ResourceLib::RemoveResource(ResourceBase* resource) {
  ResourceLookupKey key;
  resource->GetKey(&key);
  if (key.IsEmpty()) return;
  Mutex::Locker lock(&mLock);
  // Finding nothing is normal here: BindResourceKey may have removed the dying resource's entry
  // already, so the answer is ignored.
  RemoveEntryLocked(key, kEntry_Available, resource);
}

bool ResourceLib::PinResource(ResourceBase* resource) {
  Mutex::Locker lock(&mLock);
  if (!mpHolder || !resource) return true;
  // Pins do not nest: however often a resource is pinned, it gains one reference, and a single
  // UnpinResource gives it back.
  if (mpHolder->mPins.Get(resource)) return true;
  // Added to the set before AddRef, so a failed add leaves the count untouched.
  if (!mpHolder->mPins.Add(resource)) return false;
  resource->AddRef();
  return true;
}

void ResourceLib::UnpinResource(ResourceBase* resource) {
  Mutex::Locker lock(&mLock);
  if (!mpHolder || !resource) return;
  // If this is the last reference, Release enters RemoveResource on this thread and takes the same
  // mutex again, which only a recursive one allows.
  if (mpHolder->mPins.Remove(resource)) resource->Release();
}

UPInt ResourceLib::GetEntryCount() {
  Mutex::Locker lock(&mLock);
  return mEntries.GetSize();
}

// ResourceLib - Holder

ResourceLibHolder::~ResourceLibHolder() {
  if (mpLib) {
    Mutex::Locker lock(&mpLib->mLock);
    // Moved out first: a pinned resource's destruction may reach the
    // library again.
    PinSet pins(static_cast<PinSet&&>(mPins));
    pins.ForEach([](ResourceBase* p) { p->Release(); });
    pins.Clear();
    // Other owners may keep the library alive past its holder.
    mpLib->mpHolder = nullptr;
  }
  // Kept outside the locked block: this may destroy the library, and its mutex must be unlocked by
  // then.
  mpLib.Clear();
}

bool ResourceLibHolder::Init() {
  if (mpLib) return true;
  ResourceLib* lib = new ResourceLib(this);
  if (!lib) return false;
  // Adopt takes over the reference from new without adding one, so clearing mpLib after a failed
  // Init gives up the holder's only reference. With mpLib null again, Init can be retried.
  mpLib = Ptr<ResourceLib>::Adopt(lib);
  if (!lib->Init()) {
    lib->mpHolder = nullptr;
    mpLib.Clear();
    return false;
  }
  return true;
}

UPInt ResourceLibHolder::GetPinCount() {
  if (!mpLib) return 0;
  Mutex::Locker lock(&mpLib->mLock);
  return mPins.GetSize();
}

bool ResourceLibHolder::IsPinned(ResourceBase* resource) {
  if (!mpLib) return false;
  Mutex::Locker lock(&mpLib->mLock);
  return mPins.Get(resource) != nullptr;
}

// ResourceLib - Bind table

ResourceBindTable::~ResourceBindTable() { Clear(); }

void ResourceBindTable::GetResourceData(ResourceBindData* dataOut, UInt32 index) {
  // The acquire load in IsFrozen pairs with the release store in Freeze, so entries written before
  // Freeze are visible here without the mutex. An index past the capacity falls through to the
  // locked path and gets the empty pair.
  if (IsFrozen() && index < mCapacity) {
    *dataOut = mpEntries[index];
    return;
  }
  Mutex::Locker lock(&mLock);
  if (index < mCapacity) {
    *dataOut = mpEntries[index];
  } else {
    dataOut->pResource.Clear();
    dataOut->pBinding = nullptr;
  }
}

bool ResourceBindTable::SetResourceData(UInt32 index, const ResourceBindData& data) {
  Mutex::Locker lock(&mLock);
  if (index >= mCapacity) {
    // The upper bound keeps index + 16 from wrapping around to a small capacity.
    if (IsFrozen() || index > 0xFFFFFFFFu - 16) return false;
    // The result is 1 to 16 above index: 15 gives 16, 16 gives 32 and 20 gives 32.
    UInt32 newCapacity = (index + 16) & ~UInt32(15);
    Heap* heap = mpHeap ? mpHeap : Memory::GetGlobalHeap();
    ResourceBindData* entries = static_cast<ResourceBindData*>(heap->AllocAligned(
        UPInt(newCapacity) * sizeof(ResourceBindData), alignof(ResourceBindData)));
    // Nothing has been changed yet, so a failed growth leaves the table as it was.
    if (!entries) return false;
    // The entries hold counted pointers, so they are moved one by one into the raw block and the
    // old ones destroyed; freeing the old block runs no destructors.
    for (UInt32 i = 0; i < mCapacity; ++i) {
      ::new (&entries[i]) ResourceBindData(static_cast<ResourceBindData&&>(mpEntries[i]));
      mpEntries[i].~ResourceBindData();
    }
    // Each place below mCapacity must hold a constructed object, because the assignment at the end
    // and the destructor calls in Clear rely on it.
    for (UInt32 i = mCapacity; i < newCapacity; ++i) ::new (&entries[i]) ResourceBindData();
    Memory::Free(mpEntries);
    mpEntries = entries;
    mCapacity = newCapacity;
  }
  mpEntries[index] = data;
  return true;
}

void ResourceBindTable::Clear() {
  Mutex::Locker lock(&mLock);
  for (UInt32 i = 0; i < mCapacity; ++i) mpEntries[i].~ResourceBindData();
  Memory::Free(mpEntries);
  mpEntries = nullptr;
  // With capacity 0, a later Clear, such as the destructor's, has no entries to destroy. A frozen
  // table stays frozen, so after this it refuses each SetResourceData, which would have to grow
  // it.
  mCapacity = 0;
}

}  // namespace Vyx
}  // namespace Ambrel
