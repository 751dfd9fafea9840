// A movie data bound for use. MovieDef owns the binding data MovieBindData
// (the bind table of imported and created resources, the imported
// definitions, the bind state) that the bind process MovieBindProcess
// fills frame by frame: imports are loaded and their symbols entered,
// deferred resources are created, name-only fonts get glyphs from
// imported fonts. Also here: the font lookup of a definition, the import
// init-action command and the font creator.
//
// Threads: binding runs on one thread (the load job's, a worker, or the
// loader's caller). The bind state word, bound frames and bytes bound
// change under the binding's load sync; the binding lock guards the
// imported definitions and the owner link and is never held while other
// definitions are asked, except by GetFontResource. The owner is read
// through TryAddRef: it may be in its destructor.
#ifndef AMBREL_MOVIE_LOAD_MOVIEDEF_H
#define AMBREL_MOVIE_LOAD_MOVIEDEF_H

#include "movie/load/FontResource.h"
#include "movie/load/LoaderTask.h"
#include "movie/load/MovieData.h"

namespace Ambrel {
namespace Render {
class Context;
class ContextEntry;
class MeshProviderBase;
class RenderThreadQueue;
}  // namespace Render

namespace Vyx {

class ImagePacker;
class MovieBindProcess;
class MovieDef;
class MovieImpl;
class MovieLoaderImpl;
class ShapeCharacterDef;

// Bind state word: low four bits the state, then the two frame bits.
enum : UInt32 {
  kBindState_NotStarted = 0,
  kBindState_Binding = 1,
  kBindState_Done = 2,
  kBindState_Canceled = 3,
  kBindState_Failed = 4,
  kBindState_Mask = 0xF,
  kBindState_FirstFrame = 0x100,
  kBindState_AllFrames = 0x200,
};

// Load flags read while binding.
constexpr UInt32 kLoad_Inline = 0x1;
constexpr UInt32 kLoad_WaitFirstFrame = 0x2;
constexpr UInt32 kLoad_SeparateBind = 0x10;
constexpr UInt32 kLoad_ImageMovies = 0x10000;
constexpr UInt32 kLoad_OwnFormatOnly = 0x80000;
constexpr UInt32 kLoad_SkipImports = 0x100000;
constexpr UInt32 kLoad_ThreadSafeHeaps = 0x10000000;
constexpr UInt32 kLoad_DeferImages = 0x80000000;

// The font library movie's file name.
extern const char kFontLibFileName[];  // "vyxfontlib.swf"

// Whether two names name the same file: their last path components are
// equal, ASCII letters compared without case.
bool IsSameFileName(const char* a, const char* b);

struct FontLookupResult {
  enum : UInt32 {
    kNotFound = 0,
    kOwn = 1,
    kOwnPlaceholder = 2,
    kOwnNoStyle = 3,
    kImported = 4,
    kFontLib = 5,
    kExported = 6,
  };
  struct StringHash {
    UPInt operator()(const String& s) const { return String::HashText(s.ToCStr(), s.GetSize()); }
  };

  UInt32 Code = kNotFound;
  HashSet<String, StringHash> SearchedURLs;
  String ImportURL;
};

class ResourceVisitor {
 public:
  virtual ~ResourceVisitor() {}
  virtual void Visit(MovieDef* def, ResourceBase* resource, UInt32 id, const char* exportName) = 0;
};

class ImportedMovieVisitor {
 public:
  virtual ~ImportedMovieVisitor() {}
  virtual void Visit(MovieDef* def, MovieDef* importedDef, const char* url) = 0;
};

// VisitResources flag bits.
enum : UInt32 {
  kVisit_Fonts = 0x01,
  kVisit_Bitmaps = 0x02,      // images of type 0x101
  kVisit_Gradients = 0x04,    // images of type 0x102
  kVisit_EditTexts = 0x08,
  kVisit_Sounds = 0x10,
  kVisit_Sprites = 0x20,
  kVisit_AllKinds = 0x3F,
  kVisit_ImportedMovies = 0x8000,
};

// The answer of LookupCharacter; nothing is counted.
struct CharacterLookup {
  CharacterDef* pDefinition = nullptr;
  MovieDef* pDefiningMovieDef = nullptr;
  ResourceBase* pResource = nullptr;
};

// The binding of one definition; allocated in the definition heap.
class MovieBindData : public RefCounted {
 public:
  MovieBindData(Heap* heap, MovieData* movieData, MovieDef* owner, UInt32 loadFlags, bool alreadyLoaded);
  // Clears the bind table under the load sync's mutex, frees the mesh
  // cache and the imported definitions, releases the movie data.
  ~MovieBindData() override;
  // Creates the load sync (not for protocol-image movies); false when out
  // of memory.
  bool Init();

  // Stores the whole word under the load sync and notifies.
  void SetState(UInt32 word);
  // Changes the low four bits, keeping the others.
  void SetStateKeepBits(UInt32 state);
  UInt32 GetStateWord() const { return mState.load(std::memory_order_acquire); }
  UInt32 GetState() const { return GetStateWord() & kBindState_Mask; }
  // Waits while the state is at most 2 and no bit of mask is set; answers
  // whether one is. Without a load sync only tests.
  bool WaitForState(UInt32 mask);
  void SetProgress(UInt32 boundFrames, UInt32 bytesBound);
  // From the owner's destructor: drops the owner links, cancels a binding
  // in progress and wakes a bind process that waits for frames.
  void Shutdown();

  // The owner with a new reference, or null when gone or dying.
  MovieDef* AcquireOwner();
  // The imported definition at index with a reference, or null.
  MovieDef* GetImportedDef(UPInt index);
  UPInt GetImportedDefCount();
  // Appends def (held; null allowed) under the binding lock.
  bool AppendImportedDef(MovieDef* def);
  // Copies the imported definitions (each with a reference, skip left out).
  void CopyImportedDefs(Array<MovieDef*>* out, MovieDef* skip);
  bool ImportsMovie(MovieDef* def);

  void ResolveImport(ImportInfo* import, MovieDef* importedDef, LoaderStateSet* states, bool selfRecursive);
  // Binds each symbol of import to a name-only font that reader makes.
  void ImportPlaceholderFonts(ImportInfo* import, FontTagReader* reader);
  // The mesh provider of shapeDef for this binding (cached under the
  // definition's own provider); no reference. Null when the definition has
  // no provider of its own to key the cache, or none can be made.
  Render::MeshProviderBase* GetBoundMeshProvider(ShapeCharacterDef* shapeDef);

  Heap* GetHeap() const { return mpHeap; }
  MovieData* GetMovieData() const { return mpMovieData.Get(); }
  MovieDataContent* GetContent() const { return mpMovieData->GetContent(); }
  UInt32 GetLoadFlags() const { return mLoadFlags; }
  ResourceBindTable* GetBindTable() { return &mBindTable; }
  LoadSync* GetLoadSync() const { return mpLoadSync; }
  Mutex* GetLock() { return &mLock; }
  UInt32 GetBoundFrames() const { return mBoundFrames.load(std::memory_order_acquire); }
  UInt32 GetBytesBound() const { return mBytesBound.load(std::memory_order_acquire); }
  void SetCancel() { mCancel.store(1, std::memory_order_release); }
  bool IsCanceled() const { return mCancel.load(std::memory_order_acquire) != 0; }

  // Walk the font records and imports of the frames bound so far, plus
  // extra frames (the binding thread passes 1 for the frame it binds).
  // Those records no longer change, so no lock is taken; fn answers false
  // to stop.
  template <typename Fn>
  void ForEachBoundFont(Fn fn, UInt32 extra = 0) const;
  template <typename Fn>
  void ForEachBoundImport(Fn fn, UInt32 extra = 0) const;

  // Calls fn on count linked records from first; never reads the link of
  // the last one, which the loading thread may be writing. Answers false
  // when fn stopped the walk.
  template <typename T, typename Fn>
  static bool ForEachInRun(T* first, UInt32 count, Fn fn);

 private:
  friend class MovieBindProcess;
  friend class MovieDef;
  struct MeshEntry {
    Ptr<Render::MeshProviderBase> pKey;
    Ptr<Render::MeshProviderBase> pValue;
  };
  struct MeshHash {
    UPInt operator()(const MeshEntry& e) const;
  };
  struct MeshEqual {
    bool operator()(const MeshEntry& a, const MeshEntry& b) const { return a.pKey == b.pKey; }
  };

  Heap* mpHeap;
  Ptr<MovieData> mpMovieData;
  MovieDef* mpOwner;
  UInt32 mLoadFlags;
  ResourceBindTable mBindTable;
  ArrayLH<MovieDef*> mImportedDefs;
  Mutex mLock;
  HashSetLH<MeshEntry, MeshHash, MeshEqual> mMeshCache;
  std::atomic<UInt32> mState;
  LoadSync* mpLoadSync = nullptr;
  std::atomic<UInt32> mBoundFrames;
  std::atomic<UInt32> mBytesBound;
  std::atomic<UInt8> mCancel;
  // Set once a bind process works for this binding: only then does its
  // end set the load sync's done flag.
  std::atomic<UInt8> mHasProcess;

  // word = (word & ~clearBits) | setBits under the load sync, with notify.
  void UpdateState(UInt32 clearBits, UInt32 setBits);
  // Returns once the bind process is gone (at once without one).
  void WaitForProcessDone();
  // The binding index of an imported symbol's character, or false.
  bool GetSymbolBindIndex(const ImportSymbol& symbol, UInt32* indexOut) const;
  // Gives own fonts without glyphs (every font with allFonts) the
  // matching font of importedDef.
  void ShareFonts(MovieDef* importedDef, bool allFonts);
  template <typename Fn>
  void ForEachBoundFrame(UInt32 extra, Fn fn) const;
};

template <typename T, typename Fn>
bool MovieBindData::ForEachInRun(T* first, UInt32 count, Fn fn) {
  T* record = first;
  for (UInt32 i = 0; record && i < count; ++i) {
    if (!fn(record)) return false;
    if (i + 1 < count) record = record->pNext;
  }
  return true;
}

template <typename Fn>
void MovieBindData::ForEachBoundFrame(UInt32 extra, Fn fn) const {
  const UInt32 count = GetBoundFrames() + extra;
  if (count) ForEachInRun(GetContent()->GetFirstFrameBindInfo(), count, fn);
}

template <typename Fn>
void MovieBindData::ForEachBoundFont(Fn fn, UInt32 extra) const {
  ForEachBoundFrame(extra, [&](FrameBindInfo* frame) { return ForEachInRun(frame->pFonts, frame->FontCount, fn); });
}

template <typename Fn>
void MovieBindData::ForEachBoundImport(Fn fn, UInt32 extra) const {
  ForEachBoundFrame(extra,
                    [&](FrameBindInfo* frame) { return ForEachInRun(frame->pImports, frame->ImportCount, fn); });
}

// The 32-bit keys of the images that repeating bitmap fills use.
struct ImageKeySet {
  struct KeyHash {
    UPInt operator()(UInt32 k) const { return k ^ (k >> 7); }
  };
  HashSet<UInt32, KeyHash> Keys;
};

// Binds a definition's frames as they are loaded.
class MovieBindProcess : public LoaderTask {
 public:
  // A node of the import stack: the definitions being bound by enclosing
  // loads, innermost first.
  struct ImportStackNode {
    MovieDef* pDef;
    ImportStackNode* pNext;
  };

  // importStack (may be null) must stay valid while the process binds.
  MovieBindProcess(LoaderStateSet* states, MovieDef* movieDef, ImportStackNode* importStack);
  // Cancels a binding still at state 1, releases the binding data and the
  // packer, sets the binding's load sync done flag.
  ~MovieBindProcess() override;

  // BindNextFrame until it answers something other than 1.
  void Execute() override;
  void OnAbandon(bool cancel) override;
  // Binds the next loaded frame; answers the new state (low four bits).
  UInt32 BindNextFrame();
  void FinishBinding();

  MovieBindData* GetBindData() const { return mpBindData.Get(); }
  ImageKeySet* GetRepeatingFillImages() const { return mpRepeatingFillImages; }
  ImportStackNode* GetImportStack() const { return mpImportStack; }

 private:
  // Each answers the state to end the binding with, or 1 to go on.
  UInt32 BindImports(FrameBindInfo* frame, MovieDef* owner);
  UInt32 CreateResources(FrameBindInfo* frame, MovieDef* owner);
  // The frame's own fonts with texture glyphs get forwarding faces bound to
  // the frame's images; then the font-texture step (state 16) sees them.
  void PrepareFonts(FrameBindInfo* frame);
  UInt32 FinishFrame(FrameBindInfo* frame);
  // The loaded definition for import (one reference), or null.
  MovieDef* LoadImport(ImportInfo* import, MovieDef* owner);
  // The next published frame record, waiting for it while the file loads.
  FrameBindInfo* WaitForNextFrame();
  // Ends the binding at state (2 with both frame bits; else keeping
  // them); with release also lets the binding data go. Answers state.
  UInt32 EndBinding(UInt32 state, bool release);
  // Drops the binding data and sets its load sync's done flag.
  void ReleaseBindData();

  FrameBindInfo* mpCurrentFrame = nullptr;
  UInt32 mPackingParameter = 0x90000;
  Ptr<ImagePacker> mpImagePacker;
  Ptr<MovieBindData> mpBindData;
  MovieData* mpMovieData;
  UInt8 mTryOwnExtension;
  ImportStackNode* mpImportStack;
  ImageKeySet* mpRepeatingFillImages = nullptr;
};

// The init-action command of one import: runs the imported movie's init
// actions.
class ImportInitActionsCommand : public TimelineCommand {
 public:
  static constexpr UInt32 kCommandType = 0x10;
  explicit ImportInitActionsCommand(UInt32 importIndex) : mImportIndex(importIndex) {}
  void Execute(TimelineTarget* target) override;
  bool IsImportInitActions() const override { return true; }
  UInt32 GetImportIndex() const { return mImportIndex; }

 private:
  [[maybe_unused]] UInt32 mCommandType = kCommandType;
  UInt32 mImportIndex;
};

// Creates font resources at bind time; data is a LoaderFontFace.
class FontCreator : public ResourceCreator {
 public:
  static const FontCreator* Get();
  void AddRefData(void* data) const override;
  void ReleaseData(void* data) const override;
  bool CreateResource(void* data, ResourceBindData* out, const ResourceBindContext& context,
                      Heap* heap) const override;
};

class MovieDef : public ResourceBase, public StateRegistryForwarder {
 public:
  // heap null creates the "MovieDef" child of the global heap, released
  // with the definition: the binding must not outlive it then. Call Init.
  MovieDef(MovieData* movieData, LoaderStates* loaderStates, MovieLoaderImpl* loader, UInt32 loadFlags,
           StateRegistryImpl* parentRegistry, Heap* heap, bool alreadyLoaded, UInt32 arena);
  // Shuts the binding down, then releases it, the states, the loader and
  // the registry.
  ~MovieDef() override;
  // Creates the heap, the binding and the registry; false when out of
  // memory.
  bool Init();
  // A new, initialised definition, or null.
  static MovieDef* Create(MovieData* movieData, LoaderStates* loaderStates, MovieLoaderImpl* loader,
                          UInt32 loadFlags, StateRegistryImpl* parentRegistry, Heap* heap, bool alreadyLoaded,
                          UInt32 arena);

  // ResourceBase
  void GetKey(ResourceLookupKey* keyOut) const override;
  UInt32 GetResourceTypeCode() const override { return kResourceType_MovieDef; }

  // StateRegistry (forwarding to the definition's own registry)
  StateRegistry* GetImpl() override;

  SInt32 GetVersion() const;
  // Bound frames.
  UInt32 GetLoadingFrame() const;
  UInt32 GetWidth() const;
  UInt32 GetHeight() const;
  UInt32 GetFrameCount() const;
  float GetFrameRate() const;
  // The frame rectangle in pixels.
  void GetFrameRect(Render::RectF* rectOut) const;
  UInt32 GetHeaderFlags() const;
  const char* GetFileURL() const;
  // With cancel, asks the load to stop; then waits for the load job and the
  // bind process to be gone.
  void WaitForLoadFinish(bool cancel);
  void WaitForFrame(UInt32 frame);
  UInt32 GetFileAttributes() const;
  // With a buffer copies min(size, length) bytes and answers the count;
  // without one answers the length.
  UInt32 GetMetadata(void* buffer, UInt32 size) const;
  Heap* GetMovieDataHeap() const;
  Heap* GetDefinitionHeap() const { return mpHeap; }
  Heap* GetImageHeap() const;
  MovieData* GetMovieData() const { return mpMovieData.Get(); }
  MovieDataContent* GetContent() const { return mpMovieData->GetContent(); }
  const ExporterInfo* GetExporterInfo() const;
  // Forwarded to the script-support state (35, or 36 for AS3 movies);
  // null without one.
  Heap* CreateMovieHeap(const char* name, const void* memoryParams, bool threaded);
  // A movie instance playing this definition (one reference), or null:
  // made in a new heap named after the file, or in heap. optionsState (may
  // be null) is filed under id 3 in the movie; drawableImageValue is kept
  // for the movie's drawable images, and renderQueue (not owned, may be
  // null) is the render thread they run on, set before the first scripts
  // (the root's constructor) can make one. With initFirstFrame the movie
  // advances once with time 0 and captures.
  MovieImpl* CreateInstance(const void* memoryParams, bool initFirstFrame, State* optionsState,
                            UInt32 drawableImageValue, Render::RenderThreadQueue* renderQueue = nullptr);
  MovieImpl* CreateInstanceInHeap(Heap* heap, bool initFirstFrame, State* optionsState, UInt32 drawableImageValue,
                                  Render::RenderThreadQueue* renderQueue = nullptr);
  void VisitImportedMovies(ImportedMovieVisitor* visitor);
  void VisitResources(ResourceVisitor* visitor, UInt32 flags);
  // Own exports only; a reference for the caller, or null.
  ResourceBase* GetResourceByExportName(const char* name);
  StateRegistryImpl* GetStateRegistry() const { return mpRegistry.Get(); }
  // The font named name (case ignored) with the style bits of styleFlags:
  // own fonts, then imported symbols, exports and (AS3) the imported
  // definitions. No reference: the bind tables keep it. result may be null.
  FontResource* GetFontResource(const char* name, UInt32 styleFlags, FontLookupResult* result);

  bool LookupCharacter(UInt32 id, CharacterLookup* out);
  // Own exports, then the imported definitions' (skipDef left out); the
  // resource in out carries a reference.
  bool GetExportedResource(ResourceBindData* out, const char* name, MovieDef* skipDef);
  const char* FindSymbolClassName(UInt32 id);
  bool ImportsMovie(MovieDef* otherDef);
  // Hands the imported definition at the command's index to target's init
  // actions (skipOwn: not when it is movieDef itself).
  void ExecuteImportInitActions(const ImportInitActionsCommand* command, TimelineTarget* target,
                                MovieDef* movieDef, bool skipOwn);
  // Creates the render-tree node of a shape definition (count 1 in
  // *entryOut); false when out of memory.
  bool CreateShapeNode(Render::ContextEntry** entryOut, ShapeCharacterDef* shapeDef, Render::Context* context);

  MovieBindData* GetBindData() const { return mpBindData.Get(); }
  LoaderStates* GetLoaderStates() const { return mpLoaderStates.Get(); }
  MovieLoaderImpl* GetLoader() const { return mpLoader; }
  UInt32 GetLoadFlags() const { return mLoadFlags; }

 private:
  Ptr<MovieData> mpMovieData;
  Ptr<StateRegistryImpl> mpRegistry;
  Ptr<StateRegistryImpl> mpParentRegistry;
  MovieLoaderImpl* mpLoader;  // held (released in the destructor)
  Ptr<LoaderStates> mpLoaderStates;
  Ptr<MovieBindData> mpBindData;
  Heap* mpHeap;
  bool mOwnsHeap = false;
  UInt32 mLoadFlags;
  bool mAlreadyLoaded;
  UInt32 mArena;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_MOVIEDEF_H
