// One loaded movie file as a resource: MovieData with its content record
// MovieDataContent (header values, frame table, labels, scenes, the
// character and export tables, the import, font and resource-data lists,
// metadata), the per-file tag memory, the load sync on which readers meet
// the loading thread, and FrameSequenceDef, the base of everything with
// frames.
//
// Threads: one loading thread writes the content (writers always lock);
// any thread reads it. Readers take the resource lock (character and export
// tables) or the frame lock (frame, init-action and label tables) only
// while the load state is 0 or 1; from state 2 on the tables no longer
// change. Load state and loaded frames change under the load sync's mutex,
// followed by a notify-all.
#ifndef AMBREL_MOVIE_LOAD_MOVIEDATA_H
#define AMBREL_MOVIE_LOAD_MOVIEDATA_H

#include "kernel/Array.h"
#include "kernel/HashSet.h"
#include "kernel/MessageLog.h"
#include "kernel/Mutex.h"
#include "kernel/String.h"
#include "movie/load/MovieHeader.h"
#include "movie/load/ResourceLib.h"
#include "movie/load/TimelineCommand.h"

#include <atomic>

namespace Ambrel {
namespace Vyx {

class LoaderFontFace;
class LoaderStateSet;
class LogState;
class MovieBindData;
class MovieData;
class MovieDataContent;
class MovieDef;

// Reserved ids of the built-in empty characters of every movie data.
constexpr UInt32 kCharacterId_EmptySprite = 0x10001;
constexpr UInt32 kCharacterId_EmptyEditText = 0x10002;
constexpr UInt32 kCharacterId_EmptyButton = 0x10003;
constexpr UInt32 kCharacterId_EmptyShape = 0x10004;

// File-attribute bit of an ActionScript 3 movie.
constexpr UInt32 kFileAttr_AS3 = 0x8;

// Kinds of movie data.
constexpr UInt32 kMovieKind_Movie = 1;  // SWF or the player's own format
constexpr UInt32 kMovieKind_Image = 2;  // an image shown as a one-frame movie

// Load states of the content.
enum : UInt32 {
  kLoadState_Created = 0,
  kLoadState_Loading = 1,  // header read
  kLoadState_Loaded = 2,
  kLoadState_Canceled = 3,
  kLoadState_Failed = 4,  // out of tag memory
};

// A counted meeting point of waiters and a loading thread. Waiters lock
// Lock and wait on Cond; writers change the watched state under Lock and
// call NotifyAll. Done is set when the job (or bind process) that fed the
// sync is destroyed.
class LoadSync : public RefCounted {
 public:
  LoadSync();
  ~LoadSync() override;
  // Null when out of memory.
  static LoadSync* Create();

  void NotifyAll();
  // Sets the done flag under the lock and notifies.
  void SetDone();
  bool IsDone() const { return mDone.load(std::memory_order_acquire) != 0; }
  // Waits, holding Lock, until Done is set.
  void WaitForDone();

  Mutex Lock;
  WaitCondition* pCond = nullptr;

 private:
  std::atomic<UInt8> mDone;
};

// Bump allocation for commands and frame records: 8184-byte blocks from
// heap, each starting with a link pointer. Requests of kLargeRequest bytes
// or more get a block of their own (header + size) that does not become
// current. Blocks are freed only by Destroy. Results are aligned to
// alignof(max_align_t). Loading thread only.
class TagMemoryAllocator {
 public:
  static constexpr UInt32 kBlockSize = 8184;
  static constexpr UInt32 kLargeRequest = 4091;

  explicit TagMemoryAllocator(Heap* heap) : mpHeap(heap) {}
  ~TagMemoryAllocator() { Destroy(); }

  // size bytes, or null when the heap cannot supply a block (or size is 0).
  void* Alloc(UPInt size);
  // Frees every block.
  void Destroy();

  // Usable bytes of a fresh block.
  static UInt32 GetBlockPayload();
  UInt32 GetBytesLeft() const { return mBytesLeft; }
  UPInt GetBlockCount() const;

 private:
  struct Block {
    Block* pNext;
  };
  UInt8* mpCurrent = nullptr;
  UInt32 mBytesLeft = 0;
  Block* mpBlocks = nullptr;
  Heap* mpHeap;
};

// Pages for variable-size tag data (shape data): blocks are cut from the
// current page's free end; a request that does not fit starts a new page
// of max(page size, minPage, size) bytes in the heap that owns the record.
// Loading thread only.
class TagDataPages : public NewOverrideBase {
 public:
  static constexpr UInt32 kDefaultPageSize = 8192;

  explicit TagDataPages(UInt32 pageSize = kDefaultPageSize) : mPageSize(pageSize) {}
  ~TagDataPages() { FreeAll(); }

  // size bytes aligned to alignof(max_align_t); null when out of memory.
  void* Alloc(UPInt size, UPInt minPage = 0);
  // Gives back the tail of block (size bytes, shrinking to newSize) when it
  // is the last block of the current page.
  void ShrinkLast(void* block, UPInt size, UPInt newSize);
  void FreeAll();

  UPInt GetBytesLeft() const { return mBytesLeft; }
  UInt32 GetPageSize() const { return mPageSize; }

 private:
  struct Page {
    Page* pNext;
    UPInt Size;  // bytes used, recorded when the page stops being current
  };
  Page* mpFirst = nullptr;
  Page* mpCurrent = nullptr;
  UInt8* mpFree = nullptr;
  UPInt mBytesLeft = 0;
  UInt32 mPageSize;
};

// What the character table stores for an id: a resource (kind 0, held) or
// an index into the definition's ResourceBindTable (kind 1), whose
// resource is created when the declaring frame is bound.
class ResourceHandle {
 public:
  enum : UInt32 { kKind_Resource = 0, kKind_BindIndex = 1 };

  ResourceHandle() {}
  // Kind 0 over resource (a reference is added; null allowed).
  explicit ResourceHandle(ResourceBase* resource);
  static ResourceHandle MakeBindIndex(UInt32 index);
  ResourceHandle(const ResourceHandle& other);
  ResourceHandle& operator=(const ResourceHandle& other);
  ~ResourceHandle();

  UInt32 GetKind() const { return mKind; }
  bool IsBindIndex() const { return mKind == kKind_BindIndex; }
  UInt32 GetBindIndex() const { return mBindIndex; }
  // The kind-0 resource (no reference), or null.
  ResourceBase* GetResource() const { return mpResource; }
  bool IsNull() const { return mKind == kKind_Resource && !mpResource; }
  bool operator==(const ResourceHandle& o) const {
    return mKind == o.mKind && mBindIndex == o.mBindIndex && mpResource == o.mpResource;
  }

  // The resource the handle stands for in table (kind 1) or itself with
  // ownTable (kind 0), with a reference in *dataOut; empty when none.
  void Resolve(ResourceBindData* dataOut, ResourceBindTable* table) const;

 private:
  UInt32 mKind = kKind_Resource;
  UInt32 mBindIndex = 0;
  ResourceBase* mpResource = nullptr;
};

// What a creator gets at bind time.
struct ResourceBindContext {
  LoaderStateSet* pStates = nullptr;  // the bundle of the bind process
  MovieBindData* pBindData = nullptr;
  MovieDef* pMovieDef = nullptr;      // the definition being bound, or null
};

// A static object that creates a resource from resource data at bind time.
// Each kind is built once on first use and lives for the whole program.
class ResourceCreator {
 public:
  virtual ~ResourceCreator() {}
  virtual void AddRefData(void* data) const = 0;
  virtual void ReleaseData(void* data) const = 0;
  // Creates the resource into *out (its binding is set by the caller when
  // left null); answers whether there is one.
  virtual bool CreateResource(void* data, ResourceBindData* out, const ResourceBindContext& context,
                              Heap* heap) const = 0;
};

// {creator, data}: copying adds a data reference through the creator,
// destroying releases it; the empty pair has both null.
class ResourceData {
 public:
  ResourceData() {}
  // Adds a reference to data.
  ResourceData(const ResourceCreator* creator, void* data);
  ResourceData(const ResourceData& other);
  ResourceData& operator=(const ResourceData& other);
  ~ResourceData();

  const ResourceCreator* GetCreator() const { return mpCreator; }
  void* GetData() const { return mpData; }
  bool IsEmpty() const { return !mpCreator; }

 private:
  const ResourceCreator* mpCreator = nullptr;
  void* mpData = nullptr;
};

// Records in tag memory, linked into the content's whole-file lists and
// released by the content's destruction.
struct ResourceDataRecord {
  const ResourceCreator* pCreator;
  void* pData;  // one reference through pCreator
  UInt32 BindIndex;
  ResourceDataRecord* pNext;
};

struct FontRecord {
  UInt32 CharacterId;  // kCharacterId_None until set
  LoaderFontFace* pFace;     // held
  UInt32 BindIndex;
  FontRecord* pNext;
};

struct ImportSymbol {
  String Name;
  UInt32 CharacterId = 0;
  ResourceHandle Handle;
};

// One ImportAssets tag. Built in tag memory (destroyed in place by the
// content), so its arrays live in the movie data heap.
struct ImportInfo {
  ArrayLH<ImportSymbol> Symbols;
  String SourceURL;
  UInt32 FrameIndex = 0;   // the frame being loaded when the tag was read
  UInt32 ImportIndex = 0;  // position in the binding's imported list
  ImportInfo* pNext = nullptr;

  bool AddSymbol(const String& name, UInt32 id, const ResourceHandle& handle);
};

// What a finished frame leaves for the binding; zeroed tag memory.
struct FrameBindInfo {
  UInt32 FrameIndex;
  UInt32 BytesLoaded;  // stream position minus the file data start
  UInt32 FontCount;
  UInt32 ImportCount;
  UInt32 ResourceDataCount;
  ImportInfo* pImports;
  FontRecord* pFonts;
  ResourceDataRecord* pResourceData;
  FrameBindInfo* pNext;
};

struct SceneLabel {
  String Name;
  UInt32 Frame = 0;
};

struct SceneInfo {
  String Name;
  UInt32 FrameOffset = 0;
  UInt32 FrameCount = 0;
  ArrayLH<SceneLabel> Labels;

  bool AddFrameLabel(const String& name, UInt32 frame);
};

// Names a resource and its heap for reports.
class ResourceReport {
 public:
  virtual ~ResourceReport() {}
  virtual void GetResourceName(String* nameOut) const = 0;
  virtual Heap* GetResourceHeap() const = 0;
  virtual ResourceReport* GetReportInterface() { return this; }
};

// Label table shared by movie data and sprite definitions: label text
// (case-insensitive) to frame; lives in the heap of its owner.
class FrameLabelTable {
 public:
  // A label already present moves to frame: compared without case, or
  // exactly with exactMatch (sprite timelines). false when out of memory.
  bool Add(const String& label, UInt32 frame, bool exactMatch = false);
  // Whether label is present exactly as given; *frameOut gets its frame.
  bool FindExact(const char* label, UInt32* frameOut) const;
  // The lookup of GetLabeledFrame (number translation included).
  bool GetLabeledFrame(const char* label, UInt32* frameOut, bool translateNumber) const;
  // The label of the greatest frame not after frame, or null; *labelFrame
  // gets its frame (0 when none).
  const String* GetFrameLabel(UInt32 frame, UInt32* labelFrameOut) const;
  // Appends each label of exactly frame; answers strings when one was
  // appended, else null.
  StringArray* GetFrameLabels(UInt32 frame, StringArray* strings) const;
  UPInt GetSize() const { return mLabels.GetSize(); }
  void Clear() { mLabels.Clear(); }

  // Parses a label made only of digits, blanks and tabs (a sign only
  // before the first digit). Answers 1 when it parsed (*frameOut is the
  // number minus 1), 0 when it is not a number label, -1 when it is made
  // of number characters but does not parse.
  static int TranslateNumberLabel(const char* label, UInt32* frameOut);

 private:
  struct Entry {
    String Label;
    UInt32 Frame;
  };
  struct EntryHash {
    UPInt operator()(const Entry& e) const;
  };
  struct EntryEqual {
    bool operator()(const Entry& a, const Entry& b) const;
  };
  HashSetLH<Entry, EntryHash, EntryEqual> mLabels;
};

// The base of everything that has frames (MovieData, SpriteDef).
class FrameSequenceDef : public CharacterDef {
 public:
  ~FrameSequenceDef() override {}

  virtual UInt32 GetFrameCount() const = 0;
  // The commands of frame; an empty list beyond the table.
  virtual void GetFrameCommands(ExecuteTagList* listOut, UInt32 frame) const = 0;
  // The init actions of frame and true, or false.
  virtual bool GetInitActions(ExecuteTagList* listOut, UInt32 frame) const = 0;
  virtual bool GetLabeledFrame(const char* label, UInt32* frameOut, bool translateNumber) const = 0;
  // The label at or before frame (a copy), empty when none.
  virtual String GetFrameLabel(UInt32 frame, UInt32* labelFrameOut) const = 0;
  virtual StringArray* GetFrameLabels(UInt32 frame, StringArray* strings) const = 0;
  virtual LocalRefCountBase* GetSoundStream() const = 0;
  virtual void SetSoundStream(LocalRefCountBase* object) = 0;
  // Frames loaded so far.
  virtual UInt32 GetLoadingFrame() const = 0;
};

// The content of one movie file; allocated in the movie data heap, which
// also holds every table and definition of it.
class MovieDataContent : public RefCounted {
 public:
  // movieData is the owner (not counted; the owner clears the link when it
  // dies). heap is the movie data heap.
  MovieDataContent(MovieData* movieData, UInt32 kind, const String& fileURL, Heap* heap);
  ~MovieDataContent() override;
  // Frees the content, then drops the content's reference to the heap the
  // movie data created for it (the heap whose user data it is), so that a
  // content held past its movie data keeps its heap.
  static void operator delete(void* p);

  // Creates locks, pages, the load sync (not for protocol images) and the
  // four built-in characters. false when out of memory.
  bool Init();

  // Writers (loading thread).
  virtual bool AddFrameLabel(const String& name, LogState* log);
  virtual void SetFrameCommands(const ExecuteTagList& list, LogState* log);
  virtual void SetInitActions(const ExecuteTagList& list, LogState* log);
  bool AddResource(UInt32 id, ResourceBase* resource);
  // {1, next binding index} stored under id; the handle is the answer.
  ResourceHandle AddResourceBinding(UInt32 id);
  bool AddExport(const String& name, const ResourceHandle& handle, UInt32 id);
  bool AddScene(const String& name, UInt32 frameOffset);
  // false for an index beyond the scenes or when out of memory.
  bool AddSceneLabel(UPInt scene, const String& name, UInt32 frame);
  bool SetSceneFrameCount(UPInt scene, UInt32 frameCount);
  bool SetMetadata(const void* bytes, UInt32 length);
  // Copies the header and moves the load state to 1 (notifies).
  void SetHeaderInfo(const MovieHeaderInfo& header);
  void SetSoundStream(LocalRefCountBase* object);
  void SetFileAttributes(UInt32 attributes) { mFileAttributes = attributes; }
  // Sizes the frame and init-action tables to the frame count (frame lock).
  bool InitFrameTables();
  // Makes the content a one-frame movie of image (an image resource):
  // the image (made through imageCreator when it is a source) under id 0,
  // an image shape of it under id 1, placed at depth 1 in frame 0; then
  // the load ends in state 2. false when no image could be registered
  // ("Can't create or decode image." to log).
  bool InitFromImage(UInt32 fileLength, ResourceBase* image, State* imageCreator, MessageLog* log, UInt32 usage);
  // Changes the load state under the load sync and notifies.
  void SetLoadState(UInt32 state);
  // Appends a finished frame under the load sync: loaded frames + 1; with
  // final also state 2 and a notify. A null info sets state 4 and notifies.
  bool AddFrameBindInfo(FrameBindInfo* info, bool final);
  void AppendImport(ImportInfo* import);
  void AppendFontRecord(FontRecord* record);
  void AppendResourceDataRecord(ResourceDataRecord* record);
  void SetTagCount(UInt32 count) { mTagCount = count; }
  // The file ended before the length its header gives; set before the
  // load ends.
  void SetTruncated() { mTruncated.store(true, std::memory_order_release); }

  // Readers (any thread).
  bool GetResourceHandle(UInt32 id, ResourceHandle* handleOut) const;
  bool GetExportHandle(const char* name, ResourceHandle* handleOut) const;
  // The export name of id (a copy), empty when none.
  String GetExportName(UInt32 id) const;
  // The first export name that names handle, empty when none.
  String FindExportNameOfHandle(const ResourceHandle& handle) const;
  LoaderFontFace* FindFontById(UInt32 id) const;
  const SceneInfo* GetScene(UPInt index) const;
  const SceneInfo* GetScenes(UPInt* countOut) const;
  UPInt GetInitActionFrameCount() const;
  void GetFrameCommands(ExecuteTagList* listOut, UInt32 frame) const;
  bool GetInitActions(ExecuteTagList* listOut, UInt32 frame) const;
  bool GetLabeledFrame(const char* label, UInt32* frameOut, bool translateNumber) const;
  String GetFrameLabel(UInt32 frame, UInt32* labelFrameOut) const;
  StringArray* GetFrameLabels(UInt32 frame, StringArray* strings) const;
  // Sets the cancel request while the load state is 0 or 1.
  void RequestCancel();
  bool IsCancelRequested() const { return mCancelRequest.load(std::memory_order_acquire) != 0; }
  // Returns once the job that fed the load sync is gone (at once from
  // state 2 on).
  void WaitForLoadFinish();
  // Waits until more than frame frames are loaded or the load ended.
  void WaitForFrame(UInt32 frame);
  // Calls fn(id, handle) for every character table entry (resource lock
  // while loading).
  template <typename Fn>
  void ForEachCharacter(Fn fn) const;

  // The owner with a new reference, or null when it is gone or dying.
  MovieData* AcquireMovieData();
  // Called by the owner's destructor.
  void DetachMovieData();

  // Field access.
  TagMemoryAllocator* GetTagMemory() { return &mTagMemory; }
  TagDataPages* GetTagDataPages() { return mpTagDataPages; }
  Heap* GetHeap() const { return mpHeap; }
  // The "_Images" heap, created on first request (no reference).
  Heap* GetImageHeap();
  const String& GetFileURL() const { return mFileURL; }
  UInt32 GetKind() const { return mKind; }
  UInt32 GetFileLength() const { return mFileLength; }
  SInt32 GetVersion() const { return mVersion; }
  const Render::RectF& GetFrameRect() const { return mFrameRect; }
  float GetFrameRate() const { return mFrameRate; }
  UInt32 GetFrameCount() const { return mFrameCount; }
  UInt32 GetHeaderFlags() const { return mHeaderFlags; }
  // Null when the file has no exporter record.
  const ExporterInfo* GetExporterInfo() const { return mExporter.Format ? &mExporter : nullptr; }
  UInt32 GetFileAttributes() const { return mFileAttributes; }
  const UInt8* GetMetadata() const { return mpMetadata; }
  UInt32 GetMetadataLength() const { return mMetadataLength; }
  UInt32 GetLoadState() const { return mLoadState.load(std::memory_order_acquire); }
  bool IsTruncated() const { return mTruncated.load(std::memory_order_acquire); }
  UInt32 GetLoadingFrame() const { return mLoadedFrames.load(std::memory_order_acquire); }
  UInt32 GetTagCount() const { return mTagCount; }
  LoadSync* GetLoadSync() const { return mpLoadSync; }
  // The first published frame record (read under the load sync while
  // loading).
  FrameBindInfo* GetFirstFrameBindInfo() const { return mpFirstFrame; }
  ImportInfo* GetImports() const { return mpImports; }
  FontRecord* GetFonts() const { return mpFonts; }
  ResourceDataRecord* GetResourceDataRecords() const { return mpResourceData; }
  UInt32 GetNextBindIndex() const { return mNextBindIndex; }
  LocalRefCountBase* GetSoundStream() const { return mpSoundStream; }

 private:
  struct CharacterEntry {
    UInt32 Id;
    ResourceHandle Handle;
  };
  struct CharacterHash {
    UPInt operator()(const CharacterEntry& e) const { return e.Id ^ (e.Id >> 8); }
  };
  struct CharacterEqual {
    bool operator()(const CharacterEntry& a, const CharacterEntry& b) const { return a.Id == b.Id; }
  };
  struct ExportEntry {
    String Name;
    ResourceHandle Handle;
  };
  struct ExportHash {
    UPInt operator()(const ExportEntry& e) const;
  };
  struct ExportEqual {
    bool operator()(const ExportEntry& a, const ExportEntry& b) const;
  };
  struct ExportNameEntry {
    UInt32 Id;
    String Name;
  };
  struct ExportNameHash {
    UPInt operator()(const ExportNameEntry& e) const;
  };
  struct ExportNameEqual {
    bool operator()(const ExportNameEntry& a, const ExportNameEntry& b) const { return a.Id == b.Id; }
  };

  bool IsLoading() const { return GetLoadState() <= kLoadState_Loading; }
  bool StoreFrameList(ArrayLH<ExecuteTagList>* table, const ExecuteTagList& list, LogState* log,
                      const char* format);

  TagMemoryAllocator mTagMemory;
  TagDataPages* mpTagDataPages = nullptr;
  Heap* mpHeap;
  Heap* mpImageHeap = nullptr;
  String mFileURL;
  UInt32 mKind;
  UInt32 mFileLength = 0;
  SInt32 mVersion = -1;
  Render::RectF mFrameRect;
  float mFrameRate = 1.0f;
  UInt32 mFrameCount = 1;
  UInt32 mHeaderFlags = 0;
  ExporterInfo mExporter;
  UInt32 mFileAttributes = 0;
  UInt8* mpMetadata = nullptr;
  UInt32 mMetadataLength = 0;
  std::atomic<UInt32> mLoadState;
  std::atomic<bool> mTruncated{false};
  std::atomic<UInt32> mLoadedFrames;
  std::atomic<UInt8> mCancelRequest;
  UInt32 mTagCount = 0;
  LoadSync* mpLoadSync = nullptr;
  FrameBindInfo* mpFirstFrame = nullptr;
  FrameBindInfo* mpLastFrame = nullptr;
  ImportInfo* mpImports = nullptr;
  ImportInfo* mpLastImport = nullptr;
  FontRecord* mpFonts = nullptr;
  FontRecord* mpLastFont = nullptr;
  ResourceDataRecord* mpResourceData = nullptr;
  ResourceDataRecord* mpLastResourceData = nullptr;
  UInt32 mNextBindIndex = 0;
  mutable Mutex mResourceLock;
  HashSetLH<CharacterEntry, CharacterHash, CharacterEqual> mCharacters;
  HashSetLH<ExportEntry, ExportHash, ExportEqual> mExports;
  HashSetLH<ExportNameEntry, ExportNameHash, ExportNameEqual> mExportNames;
  mutable Mutex mFrameLock;
  ArrayLH<ExecuteTagList> mFrames;
  ArrayLH<ExecuteTagList> mInitActions;
  UInt32 mInitActionEntries = 0;
  FrameLabelTable mLabels;
  LocalRefCountBase* mpSoundStream = nullptr;
  ArrayLH<SceneInfo>* mpScenes = nullptr;
  UInt8 mOwnsScenes = 1;
  // The owner; guarded by mOwnerLock.
  MovieData* mpMovieData;
  Mutex mOwnerLock;
};

template <typename Fn>
void MovieDataContent::ForEachCharacter(Fn fn) const {
  const bool lock = IsLoading();
  if (lock) mResourceLock.Lock();
  for (const CharacterEntry& e : const_cast<MovieDataContent*>(this)->mCharacters) fn(e.Id, e.Handle);
  if (lock) mResourceLock.Unlock();
}

// The file as a resource of the library (type code 0x8000). Its last
// release sets the cancel request of a running load, then releases the
// content.
class MovieData : public FrameSequenceDef, public ResourceReport {
 public:
  // key: the file key (copied). heap null creates the "MovieData" child of
  // the global heap. Call Init before use.
  MovieData(const ResourceLookupKey& key, UInt32 kind, const String& fileURL, Heap* heap, bool threaded,
            UInt32 arena);
  ~MovieData() override;
  // Creates the heap and the content; false when out of memory.
  bool Init();
  // A new, initialised movie data or null (logged).
  static MovieData* Create(const ResourceLookupKey& key, UInt32 kind, const String& fileURL, Heap* heap,
                           bool threaded, UInt32 arena);

  // ResourceBase / CharacterDef
  void GetKey(ResourceLookupKey* keyOut) const override;
  UInt32 GetResourceTypeCode() const override { return kResourceType_MovieData; }
  ResourceReport* GetResourceReport() override { return this; }
  UInt32 GetCharacterType() const override { return kCharacterType_MovieData; }
  UInt32 GetVersion() const override;

  // FrameSequenceDef
  UInt32 GetFrameCount() const override;
  void GetFrameCommands(ExecuteTagList* listOut, UInt32 frame) const override;
  bool GetInitActions(ExecuteTagList* listOut, UInt32 frame) const override;
  bool GetLabeledFrame(const char* label, UInt32* frameOut, bool translateNumber) const override;
  String GetFrameLabel(UInt32 frame, UInt32* labelFrameOut) const override;
  StringArray* GetFrameLabels(UInt32 frame, StringArray* strings) const override;
  LocalRefCountBase* GetSoundStream() const override;
  void SetSoundStream(LocalRefCountBase* object) override;
  UInt32 GetLoadingFrame() const override;

  virtual UInt32 GetHeaderFlags() const;
  // The file URL after its last '/' or '\\'.
  virtual void GetFileName(String* nameOut) const;
  virtual Heap* GetHeap() const { return mpHeap; }
  virtual MovieData* GetMovieData() { return this; }

  // ResourceReport
  void GetResourceName(String* nameOut) const override { GetFileName(nameOut); }
  Heap* GetResourceHeap() const override { return mpHeap; }

  UInt32 GetKind() const { return mKind; }
  MovieDataContent* GetContent() const { return mpContent; }
  const ResourceLookupKey& GetFileKey() const { return mKey; }

 private:
  ResourceLookupKey mKey;
  UInt32 mKind;
  MovieDataContent* mpContent = nullptr;
  Heap* mpHeap = nullptr;
  bool mOwnsHeap = false;
  String mFileURL;
  bool mThreaded;
  UInt32 mArena;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_MOVIEDATA_H
