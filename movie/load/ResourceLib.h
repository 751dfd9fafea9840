// The resource library: shared loader products (movie data, definitions,
// images, fonts, sounds) filed under lookup keys, so that a file asked for
// twice is loaded once, also while the first load is still running on
// another thread. The first caller of a key gets a resolve slot to fill;
// later callers wait on the slot's event. The table does not count its
// resources: a resource's last Release takes it out of the table.
// Every ResourceLib operation may be called from any thread; one recursive
// mutex per library guards its table, its slots and the holder's pin set.
// Also here: the key kinds of files and definitions, and the per-definition
// ResourceBindTable.
#ifndef AMBREL_MOVIE_LOAD_RESOURCELIB_H
#define AMBREL_MOVIE_LOAD_RESOURCELIB_H

#include "kernel/HashSet.h"
#include "kernel/Mutex.h"
#include "kernel/RefCount.h"
#include "kernel/String.h"
#include "render/Geometry.h"

#include <atomic>

namespace Ambrel {
namespace Render {
class Scale9GridInfo;
class StrokeToolkit;
}  // namespace Render

namespace Vyx {

class FileOpener;
class LoaderStates;
class ResourceBase;
class ResourceBindTable;
class ResourceLib;
class ResourceLibHolder;
class ResourceLookupKey;
class ResourceReport;
class State;

// Resource type codes; bit 0x8000 marks a character definition.
constexpr UInt32 kResourceType_Image = 0x100;  // OR the image's use
constexpr UInt32 kResourceType_Font = 0x200;
constexpr UInt32 kResourceType_MovieDef = 0x300;
constexpr UInt32 kResourceType_Sound = 0x400;  // OR the sound kind
constexpr UInt32 kResourceType_CharacterFlag = 0x8000;
constexpr UInt32 kResourceType_MovieData = 0x8000;
constexpr UInt32 kResourceType_ButtonDef = 0x8100;
constexpr UInt32 kResourceType_StaticTextDef = 0x8200;
constexpr UInt32 kResourceType_EditTextDef = 0x8300;
constexpr UInt32 kResourceType_SpriteDef = 0x8400;
constexpr UInt32 kResourceType_ShapeDef = 0x8500;

// Character types of CharacterDef::GetCharacterType.
constexpr UInt32 kCharacterType_Shape = 1;  // also image shapes and morph shapes
constexpr UInt32 kCharacterType_MovieData = 2;
constexpr UInt32 kCharacterType_Sprite = 3;
constexpr UInt32 kCharacterType_EditText = 4;
constexpr UInt32 kCharacterType_StaticText = 5;
constexpr UInt32 kCharacterType_Button = 6;

constexpr UInt32 kCharacterId_None = 0x40000;

// Key types answered by GetKeyType.
constexpr UInt32 kResourceKey_Definition = 1;
constexpr UInt32 kResourceKey_File = 2;

// A kind of key: a static object that owns the meaning of its key data.
// data is never null when these are called.
class ResourceKeyInterface {
 public:
  virtual ~ResourceKeyInterface() {}
  virtual void AddRefData(void* data) const = 0;
  virtual void ReleaseData(void* data) const = 0;
  virtual UInt32 GetKeyType(void* data) const = 0;
  virtual UInt32 GetHashValue(void* data) const = 0;
  // false unless other has this interface; then compares the data.
  virtual bool Equals(void* data, const ResourceLookupKey& other) const = 0;
  // The key's file name (valid while the data lives), or null.
  virtual const char* GetFileName(void* data) const = 0;
};

// {key interface, counted key data}; the empty key has both null. A copy
// shares the data and adds a reference to it through the interface.
class ResourceLookupKey {
 public:
  ResourceLookupKey() : mpKeyInterface(nullptr), mpKeyData(nullptr) {}
  // Adds a reference to data (both null makes the empty key).
  ResourceLookupKey(const ResourceKeyInterface* keyInterface, void* data);
  ResourceLookupKey(const ResourceLookupKey& other);
  ResourceLookupKey& operator=(const ResourceLookupKey& other);
  ~ResourceLookupKey();

  bool IsEmpty() const { return mpKeyInterface == nullptr; }
  void Clear();
  // 0 for the empty key.
  UInt32 GetKeyType() const;
  UInt32 GetHashValue() const;
  // Two empty keys are equal; an empty key equals no other key.
  bool Equals(const ResourceLookupKey& other) const;
  bool operator==(const ResourceLookupKey& other) const { return Equals(other); }
  bool operator!=(const ResourceLookupKey& other) const { return !Equals(other); }
  const char* GetFileName() const;

  const ResourceKeyInterface* GetKeyInterface() const { return mpKeyInterface; }
  void* GetKeyData() const { return mpKeyData; }

 private:
  const ResourceKeyInterface* mpKeyInterface;
  void* mpKeyData;
};

// Base of every resource. The count starts at 1. A resource that Resolve
// filed into a library is linked to it; its last Release removes it from
// that library before it is destroyed. The library link is not counted:
// a library must not die while another thread drops the last reference
// of one of its resources.
class ResourceBase : public RefCountBase {
 public:
  ResourceBase() : mpLib(nullptr) {}
  ~ResourceBase() override {}

  void AddRef() { mRefCount.fetch_add(1, std::memory_order_relaxed); }
  // Adds a reference only while the count is not 0; used on resources
  // found through tables, which may already be dying.
  bool TryAddRef();
  void Release();

  // The library whose table holds this resource, or null.
  ResourceLib* GetResourceLib() const { return mpLib.load(std::memory_order_acquire); }

  // Fills *keyOut with the resource's key; the empty key by default.
  virtual void GetKey(ResourceLookupKey* keyOut) const;
  virtual UInt32 GetResourceTypeCode() const = 0;
  // The interface naming the resource and its heap (no reference), or null.
  virtual ResourceReport* GetResourceReport() { return nullptr; }

 private:
  friend class ResourceLib;
  friend class ResourceResolveSlot;
  std::atomic<ResourceLib*> mpLib;
};

inline void PtrAddRef(ResourceBase* p) { p->AddRef(); }
inline void PtrRelease(ResourceBase* p) { p->Release(); }

// Base of the character definitions (shapes, sprites, buttons, texts and
// the movie data): a resource with a character id.
class CharacterDef : public ResourceBase {
 public:
  CharacterDef() : mId(kCharacterId_None) {}
  ~CharacterDef() override {}

  UInt32 GetId() const { return mId; }
  void SetId(UInt32 id) { mId = id; }

  virtual UInt32 GetCharacterType() const = 0;
  // Keeps the slot order of the definitions' operations; does nothing.
  virtual void OnCharacterNoOp() {}
  // Whether pointTwips lies in the definition; flags are the caller's
  // hit-test flags. With a toolkit (the caller's thread's) the exact test
  // covers strokes too; without one only fills. grid (may be null) is the
  // scale-9 grid the displayed object lies under: bounds and shape are
  // mapped through it.
  virtual bool PointTest(const Render::PointF& pointTwips, UInt32 flags, Render::StrokeToolkit* toolkit = nullptr,
                         const Render::Scale9GridInfo* grid = nullptr) const;
  virtual void GetBounds(Render::RectF* rectOut) const;
  virtual void GetRectBounds(Render::RectF* rectOut) const;
  // The SWF version of the file the definition came from.
  virtual UInt32 GetVersion() const { return 0; }

 protected:
  // Copies rect into *grid, allocating it in the definition's heap on
  // first use; false when out of memory.
  bool StoreScale9Grid(Render::RectF** grid, const Render::RectF& rect);

 private:
  UInt32 mId;
};

// Description of a file that image and sound keys carry. Used on the
// movie's thread only.
class ResourceFileInfo : public LocalRefCountBase {
 public:
  ResourceFileInfo() : Format(1), pExporterInfo(nullptr) {}
  ResourceFileInfo(const ResourceFileInfo& other);
  ~ResourceFileInfo() override {}

  // The text hash of the file name (seed 5381) XOR the format.
  UInt32 GetHashValue() const;

  UInt32 Format;              // file type code, 1 = unknown
  const void* pExporterInfo;  // the movie's exporter record, not counted
  String FileName;
};

// Data of a file key: the file a movie loader opened.
class ResourceFileKeyData : public RefCounted {
 public:
  // Out of line: the held state classes are only declared here.
  ResourceFileKeyData();
  ~ResourceFileKeyData() override;

  // Makes the key of path as opened through opener (may be null) with
  // imageCreator (may be null); modifyTime 0 when unknown. false when out
  // of memory (*keyOut is then left as it was).
  static bool CreateKey(ResourceLookupKey* keyOut, const String& path, FileOpener* opener,
                        SInt64 modifyTime, State* imageCreator);
  static const ResourceKeyInterface* GetInterface();

  String FilePath;
  Ptr<FileOpener> pFileOpener;
  SInt64 ModifyTime;
  Ptr<State> pImageCreator;
};

// Data of a definition key: a movie data bound with one set of states.
class MovieDefKeyData : public RefCounted {
 public:
  MovieDefKeyData();
  ~MovieDefKeyData() override;

  // Makes the key of movieData bound with states (either may be null).
  // false when out of memory (*keyOut is then left as it was).
  static bool CreateKey(ResourceLookupKey* keyOut, ResourceBase* movieData, LoaderStates* states);
  static const ResourceKeyInterface* GetInterface();

  Ptr<ResourceBase> pMovieData;
  Ptr<LoaderStates> pLoaderStates;
};

// A load in progress: made by BindResourceKey for the first caller of a
// key, which must load the resource and then Resolve or CancelResolve the
// slot. Waiters hold references and wait on the event. Allocated from the
// global heap; state, resource and error text change under the library
// lock, and the event is set after them.
class ResourceResolveSlot : public RefCounted {
 public:
  enum : UInt32 { kState_Pending = 0, kState_Resolved = 1, kState_Failed = 2 };

  ResourceResolveSlot(ResourceLib* lib, const ResourceLookupKey& key);
  // An unresolved slot takes its entry out of the library, so that the
  // next lookup of the key starts a new load.
  ~ResourceResolveSlot() override;

  // Files resource (held) as the key's available resource and wakes the
  // waiters. false when the slot is no longer pending.
  bool Resolve(ResourceBase* resource);
  // Removes the key's entry, keeps errorText (may be null) and wakes the
  // waiters. false when the slot is no longer pending.
  bool CancelResolve(const char* errorText);

  // A reference only while the count is not 0 (the library may find a
  // slot whose last reference is being dropped).
  bool TryAddRef();

  UInt32 GetState() const;
  // The resolved resource (no reference), or null.
  ResourceBase* GetResource() const;
  String GetErrorText() const;
  const ResourceLookupKey& GetKey() const { return mKey; }
  ResourceLib* GetResourceLib() const { return mpLib.Get(); }
  SyncEvent* GetEvent() { return &mEvent; }

 private:
  Ptr<ResourceLib> mpLib;
  UInt32 mState;
  Ptr<ResourceBase> mpResource;
  ResourceLookupKey mKey;
  String mErrorText;
  SyncEvent mEvent;
};

// The answer of ResourceLib::BindResourceKey. The handle owns one reference
// to what it points at and releases it when destroyed.
class ResourceBindHandle {
 public:
  enum : UInt32 { kAvailable = 1, kWaiting = 2, kNeedsResolve = 3, kError = 4 };

  ResourceBindHandle() : mState(kError), mpResource(nullptr), mpSlot(nullptr) {}
  ~ResourceBindHandle() { Clear(); }

  UInt32 GetState() const { return mState; }
  // The available resource (no reference), or null.
  ResourceBase* GetResource() const { return mState == kAvailable ? mpResource : nullptr; }
  // The slot to resolve (kNeedsResolve), to wait on (kWaiting) or of a
  // failed wait (kError); no reference. Null otherwise.
  ResourceResolveSlot* GetResolveSlot() const { return mpSlot; }

  // The resource with one reference for the caller, after waiting without
  // time-out for a load in progress; null when the lookup failed or the
  // load was cancelled. A kNeedsResolve handle answers null until its own
  // slot is resolved or cancelled, and then behaves like a waiting one.
  ResourceBase* WaitForResolve();
  // The slot's error text after a failed wait; empty otherwise.
  String GetResolveError() const;

  // Releases what the handle holds; state kError.
  void Clear();

 private:
  friend class ResourceLib;
  ResourceBindHandle(const ResourceBindHandle&) = delete;
  ResourceBindHandle& operator=(const ResourceBindHandle&) = delete;

  UInt32 mState;
  ResourceBase* mpResource;
  ResourceResolveSlot* mpSlot;
};

class ResourceLib : public RefCounted {
 public:
  // holder is not counted; it tells the library when it dies.
  explicit ResourceLib(ResourceLibHolder* holder = nullptr);
  // Unlinks every resource still in the table (they outlive the library)
  // and releases the image heap.
  ~ResourceLib() override;

  // Creates the image heap; false when out of memory.
  bool Init();

  // The lookup with creation: answers the handle's state (ResourceBindHandle
  // enum); an empty key or a failed allocation answers kError.
  UInt32 BindResourceKey(ResourceBindHandle* handleOut, const ResourceLookupKey& key);
  // The available resource of key with one reference for the caller; null
  // for a missing key, a load in progress or a dying resource. Never waits.
  ResourceBase* GetResource(const ResourceLookupKey& key);

  // Called by a resource's last Release: removes the resource's own entry;
  // another entry under the same key stays.
  virtual void RemoveResource(ResourceBase* resource);
  // Keeps resource alive (one reference) until unpinned or the holder
  // dies. false when out of memory; true when already pinned or when
  // there is no holder (nothing is then kept).
  virtual bool PinResource(ResourceBase* resource);
  // Releases the reference of an earlier PinResource; a resource that is
  // not pinned is left alone.
  virtual void UnpinResource(ResourceBase* resource);

  // The heap for images made outside any movie; null before Init.
  Heap* GetImageHeap() const { return mpImageHeap; }
  ResourceLibHolder* GetHolder() const { return mpHolder; }
  // Number of table entries, available and pending.
  UPInt GetEntryCount();
  // The recursive library lock; a holder of it blocks every lookup, and
  // last releases of the library's resources, until it unlocks.
  Mutex* GetLock() { return &mLock; }

 private:
  friend class ResourceResolveSlot;
  friend class ResourceLibHolder;

  enum : UInt32 { kEntry_Available = 0, kEntry_Pending = 1 };
  struct Entry {
    UInt32 Flag;
    void* pPointer;
    void GetKey(ResourceLookupKey* keyOut) const;
  };
  struct EntryHash {
    UPInt operator()(const Entry& e) const;
  };
  typedef HashSet<Entry, EntryHash> EntrySet;

  // The entry of key, or null; the caller holds mLock.
  Entry* FindLocked(const ResourceLookupKey& key);
  // Removes the entry {flag, pointer} filed under key; the caller holds
  // mLock. false when there is none.
  bool RemoveEntryLocked(const ResourceLookupKey& key, UInt32 flag, void* pointer);
  bool AddEntryLocked(const ResourceLookupKey& key, UInt32 flag, void* pointer);

  ResourceLibHolder* mpHolder;
  Mutex mLock;
  EntrySet mEntries;
  Heap* mpImageHeap;
};

// Owns the loader's library, its heap choice and the pin set. The holder's
// destruction releases every pinned resource, then the library.
class ResourceLibHolder : public RefCounted {
 public:
  explicit ResourceLibHolder(bool threadSafeHeap) : mThreadSafe(threadSafeHeap) {}
  ~ResourceLibHolder() override;

  // Creates and initialises the library; false when out of memory.
  bool Init();

  ResourceLib* GetResourceLib() const { return mpLib.Get(); }
  bool IsThreadSafe() const { return mThreadSafe; }
  UPInt GetPinCount();
  bool IsPinned(ResourceBase* resource);

 private:
  friend class ResourceLib;
  struct PinHash {
    UPInt operator()(ResourceBase* p) const {
      UPInt v = reinterpret_cast<UPInt>(p);
      return v ^ (v >> 6);
    }
  };
  typedef HashSet<ResourceBase*, PinHash> PinSet;

  Ptr<ResourceLib> mpLib;
  PinSet mPins;
  bool mThreadSafe;
};

// {resource, the bind table of the definition that owns it}.
struct ResourceBindData {
  Ptr<ResourceBase> pResource;
  ResourceBindTable* pBinding = nullptr;
};

// The resources one movie definition creates or imports while it is bound,
// indexed by binding index. Readers of a frozen table take no lock: after
// Freeze the array no longer changes.
class ResourceBindTable : public NewOverrideBase {
 public:
  explicit ResourceBindTable(Heap* heap)
      : mpHeap(heap), mCapacity(0), mpEntries(nullptr), mFrozen(0), mpOwner(nullptr) {}
  ~ResourceBindTable();

  // A copy of the pair at index (the resource with its own reference), or
  // the empty pair when index is not below the capacity.
  void GetResourceData(ResourceBindData* dataOut, UInt32 index);
  // Stores data at index, growing the table to (index + 16) rounded down to
  // a multiple of 16 when needed. false when out of memory or when a frozen
  // table would have to grow.
  bool SetResourceData(UInt32 index, const ResourceBindData& data);
  // Releases every resource and frees the array.
  void Clear();

  void Freeze() { mFrozen.store(1, std::memory_order_release); }
  bool IsFrozen() const { return mFrozen.load(std::memory_order_acquire) != 0; }
  UInt32 GetCapacity() const { return mCapacity; }
  // The owning definition (not counted; cleared when it shuts down, which
  // may happen on another thread than the reader's: both take the lock).
  ResourceBase* GetOwner() const {
    Mutex::Locker lock(&mLock);
    return mpOwner;
  }
  void SetOwner(ResourceBase* owner) {
    Mutex::Locker lock(&mLock);
    mpOwner = owner;
  }
  Heap* GetHeap() const { return mpHeap; }

 private:
  ResourceBindTable(const ResourceBindTable&) = delete;
  ResourceBindTable& operator=(const ResourceBindTable&) = delete;

  Heap* mpHeap;
  UInt32 mCapacity;
  ResourceBindData* mpEntries;
  mutable Mutex mLock;  // guards the entries while not frozen, and mpOwner
  std::atomic<UInt8> mFrozen;
  ResourceBase* mpOwner;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_RESOURCELIB_H
