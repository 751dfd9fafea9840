/*
 * Binds a loaded movie frame by frame so that its resources can be used while later frames are
 * still loading. The bind process waits for the loader to deliver a frame, resolves that frame's
 * imports, creates its resources in the bind table, prepares its fonts and then publishes the new
 * frame count. Progress and outcome live in the shared binding data, whose state word other
 * threads test or wait on through its LoadSync. A separate lock there guards the owner pointer,
 * the imported definitions and the mesh cache. The last part looks fonts up by name in the bound
 * tables and the imported movies.
 */
#include "movie/load/MovieDef.h"

#include "movie/load/LoaderHooks.h"
#include "movie/load/MovieLoader.h"
#include "movie/load/ShapeDef.h"

#include <cstring>

namespace Ambrel {
namespace Vyx {

// BindImports compares this with the file name part of an import URL, while GetFontResource tests
// it as a URL suffix; both ignore ASCII case.
const char kFontLibFileName[] = "vyxfontlib.swf";

namespace {

constexpr UInt32 kImageType_Bitmap = kResourceType_Image | 1;
constexpr UInt32 kStyleBits = FF_Bold | FF_Italic;
constexpr UInt32 kExtraStyleBits = FF_CodePage_Ansi | FF_CodePage_ShiftJis;

// Folds A to Z alone, whatever the locale, so bytes above 127 must match exactly.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EqualsNoCaseAscii(const char* a, const char* b) {
  // A shorter string ends the loop by itself: its terminator differs from the other's character,
  // so nothing is read past either end.
  for (;; ++a, ++b) {
    if (FoldAscii(*a) != FoldAscii(*b)) return false;
    if (!*a) return true;
  }
}

bool EndsWithNoCase(const String& text, const char* suffix) {
  const UPInt n = std::strlen(suffix);
  // The length test comes first because the subtraction would otherwise point before the text. For
  // "a/vyxfontlib.swf" (16 characters) and a suffix of 14 the comparison starts at index 2.
  return text.GetSize() >= n && EqualsNoCaseAscii(text.ToCStr() + text.GetSize() - n, suffix);
}

// Just the text is lowered, so lowerPart must already be in lower case or it cannot match.
bool ContainsNoCase(const String& text, const char* lowerPart) {
  String lower = text.ToLower();
  return std::strstr(lower.ToCStr(), lowerPart) != nullptr;
}

// Whether a candidate face may stand in for a face with flags own: the
// bold and italic bits must agree, and the extra style bits when the
// candidate has any.
bool IsStyleCompatible(UInt32 own, UInt32 candidate) {
  // The test is not symmetric. A bold candidate without code page bits fits a bold ShiftJis face,
  // because the mask then holds the style bits alone. A bold ShiftJis candidate does not fit a
  // face that is merely bold, because the mask then takes in the code page bits too.
  const UInt32 m = (candidate & kExtraStyleBits) ? (kExtraStyleBits | kStyleBits) : kStyleBits;
  return (own & m) == (candidate & (kExtraStyleBits | kStyleBits));
}

bool IsFontResource(const ResourceBase* resource) {
  // The class of a resource sits in bits 8 to 15 of its type code; the low byte tells the kinds
  // within a class apart and is ignored here.
  return resource && (resource->GetResourceTypeCode() & 0xFF00) == kResourceType_Font;
}

// Keeps one reference to a definition for a bundle, whose resource list
// holds plainly counted objects.
class HeldResource : public RefCounted {
 public:
  explicit HeldResource(ResourceBase* resource) : mpResource(resource) {}

 private:
  Ptr<ResourceBase> mpResource;
};

// Releases the references CopyImportedDefs took, newest first. Entries must not be null, which
// holds for that method's output because it skips null entries.
void ReleaseDefs(Array<MovieDef*>* defs) {
  for (UPInt i = defs->GetSize(); i > 0; --i) (*defs)[i - 1]->Release();
  defs->Clear();
}

// Hands the images of a finished binding to the packer, except those that
// repeating bitmap fills use unless their export name forces packing.
class PackerVisitor : public ResourceVisitor {
 public:
  PackerVisitor(ImagePacker* packer, ImageKeySet* repeating) : mpPacker(packer), mpRepeating(repeating) {}
  void Visit(MovieDef*, ResourceBase* resource, UInt32, const char* exportName) override {
    const UInt32 key = mpPacker->GetImageKey(resource);
    // Without a key set no image counts as repeating, and every visited image goes to the packer.
    const bool repeating = mpRepeating && mpRepeating->Keys.Get(key);
    const bool forced =
        exportName && (std::strstr(exportName, "-forcepack") || std::strstr(exportName, ".forcepack"));
    if (!repeating || forced) mpPacker->AddExportedImage(resource, exportName);
  }

 private:
  ImagePacker* mpPacker;
  ImageKeySet* mpRepeating;
};

}  // namespace

bool IsSameFileName(const char* a, const char* b) {
  // A null path counts as an empty name, so two null paths compare equal.
  const char* nameA = a ? GetShortFilename(a) : "";
  const char* nameB = b ? GetShortFilename(b) : "";
  return EqualsNoCaseAscii(nameA, nameB);
}

// MovieBindData - Construction

MovieBindData::MovieBindData(Heap* heap, MovieData* movieData, MovieDef* owner, UInt32 loadFlags,
                             bool alreadyLoaded)
    : mpHeap(heap),
      mpMovieData(movieData),
      mpOwner(owner),
      mLoadFlags(loadFlags),
      mBindTable(heap),
      mState(kBindState_NotStarted),
      mBoundFrames(0),
      mBytesBound(0),
      mCancel(0),
      mHasProcess(0) {
  mBindTable.SetOwner(owner);
  // Presets the counters alone; the state word stays at kBindState_NotStarted. FinishFrame adds
  // one to mBoundFrames for every frame and compares the sum with the frame count for equality, so
  // the preset suits data whose frames no bind process will go through.
  if (alreadyLoaded && movieData && movieData->GetContent()) {
    mBoundFrames.store(movieData->GetContent()->GetLoadingFrame(), std::memory_order_relaxed);
    mBytesBound.store(movieData->GetContent()->GetFileLength(), std::memory_order_relaxed);
  }
}

MovieBindData::~MovieBindData() {
  if (mpLoadSync) {
    // The inner scope unlocks before the Release below, which may destroy the mutex. Clearing the
    // table here also drops the entries taken from imported movies before those movies are
    // released at the end.
    Mutex::Locker lock(&mpLoadSync->Lock);
    mBindTable.Clear();
  } else {
    mBindTable.Clear();
  }
  if (mpLoadSync) mpLoadSync->Release();
  mpLoadSync = nullptr;
  mMeshCache.Clear();
  for (UPInt i = mImportedDefs.GetSize(); i > 0; --i) {
    // Null entries stand for placeholder font imports and for a movie importing itself.
    if (mImportedDefs[i - 1]) mImportedDefs[i - 1]->Release();
  }
  mImportedDefs.Clear();
}

// False when there is no content or the LoadSync cannot be created. A protocol image succeeds with
// mpLoadSync left null, which is why the methods below test it before locking or waiting.
bool MovieBindData::Init() {
  MovieDataContent* content = mpMovieData ? mpMovieData->GetContent() : nullptr;
  if (!content) return false;
  // Protocol images are bound by their loader at once: nobody waits.
  if (mpMovieData->GetKind() == kMovieKind_Image &&
      MovieLoaderImpl::IsProtocolImage(content->GetFileURL().ToCStr(), nullptr, nullptr))
    return true;
  mpLoadSync = LoadSync::Create();
  return mpLoadSync != nullptr;
}

UPInt MovieBindData::MeshHash::operator()(const MeshEntry& e) const {
  // Aligned pointers share zero low bits, so higher bits are folded in to spread the keys: 0x1000
  // becomes 0x1000 ^ 0x40 = 0x1040.
  const UPInt p = reinterpret_cast<UPInt>(e.pKey.Get());
  return p ^ (p >> 6);
}

// MovieBindData - State

void MovieBindData::UpdateState(UInt32 clearBits, UInt32 setBits) {
  // Clears first and sets second, so a bit named in both masks ends up set. Without a LoadSync
  // nobody can be waiting and an atomic exchange is enough.
  if (!mpLoadSync) {
    UInt32 word = mState.load(std::memory_order_relaxed);
    // A failed exchange loads the current word into word, so the retry applies the change to the
    // newest value and loses no other thread's update.
    while (!mState.compare_exchange_weak(word, (word & ~clearBits) | setBits, std::memory_order_acq_rel)) {
    }
    return;
  }
  Mutex::Locker lock(&mpLoadSync->Lock);
  // A plain load and store suffice because, with a LoadSync, state changes are made under its
  // lock. Waiters test the word under the same lock, so a change cannot slip in between their test
  // and their wait.
  const UInt32 word = mState.load(std::memory_order_relaxed);
  mState.store((word & ~clearBits) | setBits, std::memory_order_release);
  mpLoadSync->NotifyAll();
}

// Replaces the whole word, including the first-frame and all-frames bits that SetStateKeepBits
// leaves alone.
void MovieBindData::SetState(UInt32 word) { UpdateState(~0u, word); }

void MovieBindData::SetStateKeepBits(UInt32 state) { UpdateState(kBindState_Mask, state & kBindState_Mask); }

// True as soon as one bit of mask is set in the word. Without a LoadSync it answers at once
// instead of waiting.
bool MovieBindData::WaitForState(UInt32 mask) {
  if (!mpLoadSync) return (GetStateWord() & mask) != 0;
  Mutex::Locker lock(&mpLoadSync->Lock);
  for (;;) {
    const UInt32 word = GetStateWord();
    // The bits are tested ahead of the end states, so a wait for the first frame still succeeds
    // when binding failed later. A state above kBindState_Done with none of the bits set gives
    // false, since no more frames will come.
    if ((word & mask) || (word & kBindState_Mask) > kBindState_Done) return (word & mask) != 0;
    mpLoadSync->pCond->Wait(&mpLoadSync->Lock, -1);
  }
}

void MovieBindData::WaitForProcessDone() {
  // Returns at once when no process was attached, as nothing would then signal the end. The
  // MovieBindProcess constructor sets mHasProcess; its destructor or ReleaseBindData signals.
  if (mpLoadSync && mHasProcess.load(std::memory_order_acquire)) mpLoadSync->WaitForDone();
}

void MovieBindData::SetProgress(UInt32 boundFrames, UInt32 bytesBound) {
  // The counters are stored one after the other, so another thread may briefly see the new frame
  // count with the old byte count.
  mBoundFrames.store(boundFrames, std::memory_order_release);
  mBytesBound.store(bytesBound, std::memory_order_release);
}

// Cuts the binding loose from its definition. The owner is cleared under mLock, so AcquireOwner
// either gets its reference before this or sees null afterwards. The cancel flag must be raised
// before the wake-up, or the woken process would find nothing changed and wait again.
void MovieBindData::Shutdown() {
  mBindTable.SetOwner(nullptr);
  {
    Mutex::Locker lock(&mLock);
    mpOwner = nullptr;
  }
  if (GetState() <= kBindState_Binding) SetCancel();
  // A bind process waiting for frames rechecks the cancel flag.
  if (LoadSync* sync = GetContent()->GetLoadSync()) sync->NotifyAll();
}

// MovieBindData - Imported definitions

MovieDef* MovieBindData::AcquireOwner() {
  Mutex::Locker lock(&mLock);
  // Null when the owner is gone or refuses another reference; otherwise the caller must release
  // the one it gets.
  return (mpOwner && mpOwner->TryAddRef()) ? mpOwner : nullptr;
}

// The definition comes with a reference for the caller. Null means either an index out of range or
// an entry recorded without a definition.
MovieDef* MovieBindData::GetImportedDef(UPInt index) {
  Mutex::Locker lock(&mLock);
  if (index >= mImportedDefs.GetSize()) return nullptr;
  MovieDef* def = mImportedDefs[index];
  if (def) def->AddRef();
  return def;
}

UPInt MovieBindData::GetImportedDefCount() {
  Mutex::Locker lock(&mLock);
  return mImportedDefs.GetSize();
}

// Takes the reference after the push, so a failed push leaves the count as it was. Null is
// accepted and keeps the index of an import that has no definition.
bool MovieBindData::AppendImportedDef(MovieDef* def) {
  Mutex::Locker lock(&mLock);
  if (!mImportedDefs.PushBack(def)) return false;
  if (def) def->AddRef();
  return true;
}

// Takes a referenced snapshot so that the caller can search other movies without holding mLock. An
// entry that cannot be pushed is left out and gets no reference; the rest must be released by the
// caller.
void MovieBindData::CopyImportedDefs(Array<MovieDef*>* out, MovieDef* skip) {
  Mutex::Locker lock(&mLock);
  for (UPInt i = 0; i < mImportedDefs.GetSize(); ++i) {
    MovieDef* def = mImportedDefs[i];
    if (!def || def == skip || !out->PushBack(def)) continue;
    def->AddRef();
  }
}

// Compares pointers in this movie's own list, so imports of imports are not found.
bool MovieBindData::ImportsMovie(MovieDef* def) {
  if (!def) return false;
  Mutex::Locker lock(&mLock);
  for (UPInt i = 0; i < mImportedDefs.GetSize(); ++i) {
    if (mImportedDefs[i] == def) return true;
  }
  return false;
}

// MovieBindData - Import resolution

bool MovieBindData::GetSymbolBindIndex(const ImportSymbol& symbol, UInt32* indexOut) const {
  // The symbol's own handle is used when it is already a bind index, else the handle is looked up
  // by character id. A handle that still is no bind index has no slot to fill: the result is false
  // and *indexOut stays untouched.
  ResourceHandle handle = symbol.Handle;
  if (!handle.IsBindIndex() && !GetContent()->GetResourceHandle(symbol.CharacterId, &handle)) return false;
  if (!handle.IsBindIndex()) return false;
  *indexOut = handle.GetBindIndex();
  return true;
}

void MovieBindData::ResolveImport(ImportInfo* import, MovieDef* importedDef, LoaderStateSet* states,
                                  bool selfRecursive) {
  if (!import || !importedDef) return;
  MessageLog* log = states ? states->GetLog() : MessageLog::GetGlobalLog();
  for (UPInt i = 0; i < import->Symbols.GetSize(); ++i) {
    const ImportSymbol& symbol = import->Symbols[i];
    ResourceBindData data;
    // A name that is not exported is logged and its slot left alone; the remaining symbols are
    // still resolved.
    if (!importedDef->GetExportedResource(&data, symbol.Name.ToCStr(), nullptr)) {
      LogFormatted(log, kMsg_Error, "Import failed - resource '%s' is not exported from movie '%s'",
                   symbol.Name.ToCStr(), import->SourceURL.ToCStr());
      continue;
    }
    UInt32 index;
    if (GetSymbolBindIndex(symbol, &index)) mBindTable.SetResourceData(index, data);
  }
  // One entry per import, so that import indices address their definition;
  // the movie itself is not listed as its own import.
  if (!AppendImportedDef(selfRecursive ? nullptr : importedDef))
    LogFormatted(log, kMsg_Error, "Loader - out of memory recording import '%s'", import->SourceURL.ToCStr());
  // The mark may stand anywhere in the URL, in any case. Such a movie is held by the bundle as
  // well, and its fonts may replace even own fonts that have glyphs.
  const bool glyphs = ContainsNoCase(import->SourceURL, "_glyphs");
  if (glyphs && !selfRecursive && states) {
    if (HeldResource* held = new HeldResource(importedDef)) {
      states->AddResource(held);
      // The bundle keeps its own reference, so the one from new is dropped here; if adding failed,
      // this deletes the holder.
      held->Release();
    }
  }
  ShareFonts(importedDef, glyphs);
}

// Points own font slots at matching fonts of the imported movie. The callbacks return true to go
// on and false to stop, so the first candidate with glyphs, the same name in any case and a
// compatible style is taken. An own "Arial" bold without glyphs takes an imported "arial" bold
// that has some.
void MovieBindData::ShareFonts(MovieDef* importedDef, bool allFonts) {
  MovieBindData* other = importedDef->GetBindData();
  if (!other) return;
  // Own fonts include those of the frame being bound.
  ForEachBoundFont(
      [&](FontRecord* own) {
        LoaderFontFace* ownFace = own->pFace;
        if (!ownFace || (!allFonts && ownFace->GetGlyphCount() != 0)) return true;
        other->ForEachBoundFont([&](FontRecord* candidate) {
          LoaderFontFace* face = candidate->pFace;
          if (!face || face->GetGlyphCount() == 0 ||
              String::CompareNoCase(face->GetNameText(), ownFace->GetNameText()) != 0 ||
              !IsStyleCompatible(ownFace->GetFontFlags(), face->GetFontFlags()))
            return true;
          ResourceBindData data;
          other->GetBindTable()->GetResourceData(&data, candidate->BindIndex);
          // An empty candidate slot does not overwrite the own entry, yet the search for this font
          // still stops.
          if (data.pResource) mBindTable.SetResourceData(own->BindIndex, data);
          return false;
        });
        return true;
      },
      1);
}

void MovieBindData::ImportPlaceholderFonts(ImportInfo* import, FontTagReader* reader) {
  if (!import) return;
  // Without a reader the symbols stay unbound, as fonts that were not found.
  for (UPInt i = 0; i < import->Symbols.GetSize(); ++i) {
    const ImportSymbol& symbol = import->Symbols[i];
    UInt32 index;
    if (!GetSymbolBindIndex(symbol, &index)) continue;
    if (!reader) continue;
    // The face has the symbol's name and no outlines. Binding it to the symbol's slot lets
    // GetFontResource find the font among the imported symbols.
    Ptr<LoaderFontFace> face =
        Ptr<LoaderFontFace>::Adopt(reader->CreateNameOnlyFace(symbol.Name.ToCStr(), FF_NameOnly, mpHeap));
    if (!face) continue;
    ResourceBindData data;
    data.pResource = Ptr<ResourceBase>::Adopt(new (mpHeap) FontResource(face.Get(), &mBindTable));
    if (!data.pResource) continue;
    data.pBinding = &mBindTable;
    mBindTable.SetResourceData(index, data);
  }
  // Adds a null entry so that later imports keep their indices.
  AppendImportedDef(nullptr);
}

// MovieBindData - Mesh providers

Render::MeshProviderBase* MovieBindData::GetBoundMeshProvider(ShapeCharacterDef* shapeDef) {
  if (!shapeDef) return nullptr;
  // The definition's own provider is the cache key; the value is a provider built over images
  // resolved through this binding.
  Render::MeshProviderBase* key = shapeDef->GetMeshProvider();
  if (!key) return nullptr;
  // Held during creation as well, so that two threads asking for the same shape do not both build
  // a provider.
  Mutex::Locker lock(&mLock);
  MeshEntry probe;
  probe.pKey = key;
  if (MeshEntry* found = mMeshCache.Get(probe)) return found->pValue.Get();
  Ptr<Render::MeshProviderBase> made =
      Ptr<Render::MeshProviderBase>::Adopt(shapeDef->CreateMeshProvider(&mBindTable));
  if (!made) return nullptr;
  probe.pValue = made;
  // The returned pointer is borrowed from the cache. If the entry cannot be added, null is
  // returned, because made would release the provider on return.
  if (!mMeshCache.Add(probe)) return nullptr;
  return made.Get();
}

// MovieBindProcess - Construction

MovieBindProcess::MovieBindProcess(LoaderStateSet* states, MovieDef* movieDef, ImportStackNode* importStack)
    : LoaderTask(kTaskId_BindProcess, states),
      mpBindData(movieDef ? movieDef->GetBindData() : nullptr),
      mpMovieData(movieDef ? movieDef->GetMovieData() : nullptr),
      mTryOwnExtension(0),
      mpImportStack(importStack) {
  // Without all three parts the process keeps no binding data: BindNextFrame then reports
  // kBindState_Canceled, and mHasProcess stays unset so that nobody waits for this process.
  if (!states || !mpBindData || !mpMovieData) {
    mpBindData.Clear();
    return;
  }
  mpBindData->mHasProcess.store(1, std::memory_order_release);
  MovieDataContent* content = mpMovieData->GetContent();
  // A movie in the own format gets no image packer, and LoadImport tries ".vyx" names first for
  // its imports.
  mTryOwnExtension = (content->GetHeaderFlags() & kHeader_OwnFormat) ? 1 : 0;
  LoaderStates* loaderStates = states ? states->GetLoaderStates() : nullptr;
  State* factory = loaderStates ? loaderStates->GetImagePackerFactory() : nullptr;
  if (factory && !mTryOwnExtension) {
    ImagePackerDesc desc;
    desc.Kind = 2;
    desc.FrameCount = content->GetLoadingFrame();
    desc.Flag1 = 1;
    desc.Flag2 = 1;
    desc.pLog = states->GetLog();
    desc.pImageCreator = states->GetImageCreator();
    desc.pParseControl = states->GetParseControl();
    desc.Reserved = 0;
    mpImagePacker = Ptr<ImagePacker>::Adopt(static_cast<ImagePackerFactory*>(factory)->CreateImagePacker(
        &mPackingParameter, states->GetImageCreator(), desc));
    if (mpImagePacker) {
      mpImagePacker->SetBindData(mpBindData.Get());
      mpRepeatingFillImages = HeapNew<ImageKeySet>(Memory::GetGlobalHeap());
    }
  }
}

MovieBindProcess::~MovieBindProcess() {
  // A process that dies before reaching an end state marks the binding canceled, so threads in
  // WaitForState wake up. SetDone comes last, once the packer is gone, because WaitForProcessDone
  // may return from then on. After ReleaseBindData there is nothing left to signal.
  Ptr<MovieBindData> bindData = static_cast<Ptr<MovieBindData>&&>(mpBindData);
  if (bindData && bindData->GetState() <= kBindState_Binding) bindData->SetStateKeepBits(kBindState_Canceled);
  HeapDelete(mpRepeatingFillImages);
  mpRepeatingFillImages = nullptr;
  mpImagePacker.Clear();
  if (bindData && bindData->GetLoadSync()) bindData->GetLoadSync()->SetDone();
}

void MovieBindProcess::Execute() {
  // Each pass binds one frame; a result other than kBindState_Binding is final and ends the loop.
  while (BindNextFrame() == kBindState_Binding) {
  }
}

void MovieBindProcess::OnAbandon(bool cancel) {
  MovieBindData* bindData = mpBindData.Get();
  if (!bindData) return;
  // With cancel the flag is raised and the process writes the end state itself at its next check.
  // Otherwise the state is set to canceled right here.
  if (cancel) {
    bindData->SetCancel();
    // Wakes the process when it waits for frames.
    if (LoadSync* sync = bindData->GetContent()->GetLoadSync()) sync->NotifyAll();
  } else {
    bindData->SetStateKeepBits(kBindState_Canceled);
  }
}

void MovieBindProcess::ReleaseBindData() {
  // The reference leaves mpBindData before the signal, so the destructor finds null and does not
  // signal again.
  Ptr<MovieBindData> bindData = static_cast<Ptr<MovieBindData>&&>(mpBindData);
  if (bindData && bindData->GetLoadSync()) bindData->GetLoadSync()->SetDone();
}

// MovieBindProcess - Frames

UInt32 MovieBindProcess::BindNextFrame() {
  // Binds at most one frame and returns the resulting state, so a caller can also bind step by
  // step. A binding already in an end state just has that state returned.
  MovieBindData* bindData = mpBindData.Get();
  if (!bindData) return kBindState_Canceled;
  const UInt32 state = bindData->GetState();
  if (state == kBindState_NotStarted)
    bindData->SetStateKeepBits(kBindState_Binding);
  else if (state != kBindState_Binding)
    return state;

  FrameBindInfo* frame = WaitForNextFrame();
  if (!frame || bindData->IsCanceled()) {
    // Frames ran out before the header's count was bound: the frames bound
    // so far stay usable.
    return EndBinding(bindData->IsCanceled() ? kBindState_Canceled : kBindState_Failed, true);
  }
  mpCurrentFrame = frame;
  Ptr<MovieDef> owner = Ptr<MovieDef>::Adopt(bindData->AcquireOwner());
  // kBindState_Binding means "go on" between the steps, and their order matters. Imports come
  // first because FontCreator searches the imported movies, fonts come after resources because
  // PrepareFonts reads them from the table, and FinishFrame comes last so that a published frame
  // has its slots filled.
  UInt32 result = kBindState_Binding;
  if (!(bindData->GetLoadFlags() & kLoad_SkipImports)) result = BindImports(frame, owner.Get());
  if (result == kBindState_Binding) result = CreateResources(frame, owner.Get());
  // A failed import keeps the binding data until the process dies.
  if (result != kBindState_Binding) return EndBinding(result, result != kBindState_Failed);
  PrepareFonts(frame);
  return FinishFrame(frame);
}

FrameBindInfo* MovieBindProcess::WaitForNextFrame() {
  MovieBindData* bindData = mpBindData.Get();
  MovieDataContent* content = bindData->GetContent();
  // Follows the frame list from the last bound frame, or from its head when none is bound yet.
  auto next = [&]() { return mpCurrentFrame ? mpCurrentFrame->pNext : content->GetFirstFrameBindInfo(); };
  LoadSync* sync = content->GetLoadSync();
  if (!sync) return next();
  Mutex::Locker lock(&sync->Lock);
  FrameBindInfo* frame = next();
  // Looking for a frame and going to sleep happen under one lock, and the list is read again after
  // every wake-up. A null frame after the loop means that loading has stopped or the binding was
  // canceled.
  while (!frame && content->GetLoadState() == kLoadState_Loading && !bindData->IsCanceled()) {
    sync->pCond->Wait(&sync->Lock, -1);
    frame = next();
  }
  // A canceled load cancels the binding too, even when a loaded frame was still found;
  // BindNextFrame then drops that frame.
  if (content->GetLoadState() == kLoadState_Canceled) bindData->SetCancel();
  return frame;
}

UInt32 MovieBindProcess::FinishFrame(FrameBindInfo* frame) {
  MovieBindData* bindData = mpBindData.Get();
  MovieDataContent* content = bindData->GetContent();
  // Stored ahead of the frame count, so a thread that reads the new count also sees at least this
  // frame's bytes.
  bindData->mBytesBound.store(frame->BytesLoaded, std::memory_order_release);
  const UInt32 bound = bindData->GetBoundFrames() + 1;
  bindData->mBoundFrames.store(bound, std::memory_order_release);
  // Adds the first-frame bit without touching the state and wakes the threads waiting for it.
  if (bound == 1) bindData->UpdateState(0, kBindState_FirstFrame);
  // With three frames, the first sets the first-frame bit, the second moves just the counters, and
  // the third finishes the binding. The byte count then jumps to the file length, so a last frame
  // ending at byte 9000 of 9200 still reports 9200.
  if (bound == content->GetFrameCount()) {
    bindData->mBytesBound.store(content->GetFileLength(), std::memory_order_release);
    FinishBinding();
    bindData->UpdateState(kBindState_AllFrames | kBindState_Mask, kBindState_AllFrames | kBindState_Done);
  }
  // The bundle needs no null test: the constructor drops the binding data when there is none, and
  // BindNextFrame then returns before this point.
  if (State* listener = GetLoaderStates()->GetProgressListener()) {
    BindProgress progress;
    progress.FileURL = content->GetFileURL();
    progress.BytesBound = bindData->GetBytesBound();
    progress.FileLength = content->GetFileLength();
    progress.BoundFrames = bound;
    progress.FrameCount = content->GetFrameCount();
    static_cast<ProgressListener*>(listener)->OnFrameBound(progress);
  }
  return bindData->GetState();
}

UInt32 MovieBindProcess::EndBinding(UInt32 state, bool release) {
  MovieBindData* bindData = mpBindData.Get();
  // The table is frozen before the end state is published, so woken threads find it final.
  FinishBinding();
  if (state == kBindState_Done) {
    bindData->mBytesBound.store(bindData->GetContent()->GetFileLength(), std::memory_order_release);
    bindData->UpdateState(kBindState_Mask, kBindState_Done | kBindState_FirstFrame | kBindState_AllFrames);
  } else {
    bindData->SetStateKeepBits(state);
  }
  // Comes after the state change, so that a thread returning from WaitForProcessDone reads the end
  // state. bindData may be gone afterwards and is not touched again.
  if (release) ReleaseBindData();
  return state;
}

void MovieBindProcess::FinishBinding() {
  MovieBindData* bindData = mpBindData.Get();
  if (!bindData) return;
  if (mpImagePacker) {
    // With the owner gone there are no resources to visit and packing is skipped, but the table is
    // frozen all the same.
    if (MovieDef* owner = bindData->AcquireOwner()) {
      PackerVisitor visitor(mpImagePacker.Get(), mpRepeatingFillImages);
      owner->VisitResources(&visitor, kVisit_Bitmaps);
      mpImagePacker->Finish();
      owner->Release();
    }
  }
  bindData->GetBindTable()->Freeze();
}

// MovieBindProcess - Imports

MovieDef* MovieBindProcess::LoadImport(ImportInfo* import, MovieDef* owner) {
  LoaderStateSet* states = GetLoaderStates();
  MovieLoaderImpl* loader = GetLoader();
  const String& url = import->SourceURL;
  if (!loader) {
    LogFormatted(states ? states->GetLog() : nullptr, kMsg_Error, "Loader - no loader to import '%s'",
                 url.ToCStr());
    return nullptr;
  }
  // The nested load gets its own bundle, so its relative path and resources do not mix with this
  // load's. A clone starts with the keep flag clear, hence the copy below.
  Ptr<LoaderStateSet> clone = Ptr<LoaderStateSet>::Adopt(states->Clone());
  if (!clone) return nullptr;
  clone->SetKeepFlag(states->GetKeepFlag());
  // The importing movie joins the stack for the nested load only.
  ImportStackNode node = {owner, mpImportStack};
  const UInt32 flags = mpBindData->GetLoadFlags() | kLoad_Inline;
  MovieDef* def = nullptr;
  // "ui/menu.swf" (11 characters) keeps its first 7 and is tried as "ui/menu.vyx"; if that gives
  // no movie, the URL is loaded as written. A bare ".swf" has no name in front and is not
  // rewritten.
  if (mTryOwnExtension && url.GetSize() > 4 && EndsWithNoCase(url, ".swf")) {
    String ownName(url.ToCStr(), url.GetSize() - 4);
    ownName.Append(".vyx");
    def = loader->CreateMovie(clone.Get(), URLInfo(URLInfo::kUse_Import, ownName, states->GetRelativePath()),
                              flags, &node, 0);
  }
  if (!def)
    def = loader->CreateMovie(clone.Get(), URLInfo(URLInfo::kUse_Import, url, states->GetRelativePath()), flags,
                              &node, 0);
  return def;
}

UInt32 MovieBindProcess::BindImports(FrameBindInfo* frame, MovieDef* owner) {
  // Tested before the owner, so frames without imports can still be bound once the definition is
  // gone.
  if (!frame->ImportCount) return kBindState_Binding;
  // The definition is being destroyed: its binding has no use any more.
  if (!owner) return kBindState_Canceled;
  LoaderStateSet* states = GetLoaderStates();
  MessageLog* log = states->GetLog();
  MovieBindData* bindData = mpBindData.Get();
  MovieDataContent* content = bindData->GetContent();
  Ptr<State> fontLib = Ptr<State>::Adopt(owner->GetState(kStateId_FontLib));
  Ptr<State> fontLibName;
  if (fontLib) fontLibName = Ptr<State>::Adopt(owner->GetState(kStateId_FontLibName));
  // libName points into the state's string, so fontLibName must stay held until the imports are
  // done.
  const char* libName =
      fontLibName ? static_cast<FontLibNameState*>(fontLibName.Get())->GetName().ToCStr() : nullptr;
  State* visitor = states->GetLoaderStates() ? states->GetLoaderStates()->GetImportVisitor() : nullptr;

  UInt32 result = kBindState_Binding;
  MovieBindData::ForEachInRun(frame->pImports, frame->ImportCount, [&](ImportInfo* import) {
    const String& url = import->SourceURL;
    // The first symbol alone decides whether this is the candidate list font.
    const bool imeFont = !import->Symbols.IsEmpty() && import->Symbols[0].Name == "$IMECandidateListFont";
    const bool fontLibFile =
        fontLib && ((libName && IsSameFileName(url.ToCStr(), libName)) || IsSameFileName(url.ToCStr(), kFontLibFileName));
    // These imports get name-only fonts and no file is loaded. Without a font library state, a
    // file of that name is imported like any other movie.
    if (imeFont || fontLibFile) {
      bindData->ImportPlaceholderFonts(import, states->GetFontTagReader());
      return true;
    }
    MovieDef* def = LoadImport(import, owner);
    if (!def) {
      result = kBindState_Failed;
      return false;
    }
    // The exclusive or leaves the AS3 bit set just when one of the two movies has it. Such a pair
    // fails the whole binding, as an import that cannot be loaded does.
    if ((def->GetFileAttributes() ^ content->GetFileAttributes()) & kFileAttr_AS3) {
      def->Release();
      LogFormatted(log, kMsg_Error, "ActionScript version mismatched between main and import '%s' files",
                   url.ToCStr());
      result = kBindState_Failed;
      return false;
    }
    // The import is this very movie when both share one binding data, even through another
    // definition object.
    const bool selfRecursive = def->GetBindData() == bindData;
    if (selfRecursive) LogFormatted(log, kMsg_Warning, "Self recursive import detected in '%s'", url.ToCStr());
    bindData->ResolveImport(import, def, states, selfRecursive);
    if (visitor) static_cast<ImportVisitorState*>(visitor)->VisitImport(owner, def, url.ToCStr());
    // Drops the reference from LoadImport; ResolveImport has taken its own where it listed the
    // definition.
    def->Release();
    return true;
  });
  return result;
}

// MovieBindProcess - Resources and fonts

UInt32 MovieBindProcess::CreateResources(FrameBindInfo* frame, MovieDef* owner) {
  MovieBindData* bindData = mpBindData.Get();
  ResourceBindTable* table = bindData->GetBindTable();
  ResourceBindContext context;
  context.pStates = GetLoaderStates();
  context.pBindData = bindData;
  context.pMovieDef = owner;
  UInt32 result = kBindState_Binding;
  MovieBindData::ForEachInRun(frame->pResourceData, frame->ResourceDataCount, [&](ResourceDataRecord* record) {
    // A record without a creator is passed over and its slot is not written.
    if (!record->pCreator) return true;
    if (bindData->IsCanceled()) {
      result = kBindState_Canceled;
      return false;
    }
    ResourceBindData out;
    const bool made =
        record->pCreator->CreateResource(record->pData, &out, context, bindData->GetHeap()) && out.pResource;
    if (made) {
      // A creator that found its resource in another movie has set that movie's binding, which
      // must stay; an empty one means this movie's table.
      if (!out.pBinding) out.pBinding = table;
      if (mpImagePacker && out.pResource->GetResourceTypeCode() == kImageType_Bitmap)
        mpImagePacker->AddCreatedImage(record, out.pResource.Get());
    } else {
      // Drops whatever a failed creator left behind, so the slot below is written as empty and not
      // half filled.
      out = ResourceBindData();
    }
    table->SetResourceData(record->BindIndex, out);
    // A failure during a cancel ends the binding as canceled. Any other failure costs just this
    // resource, and the frame goes on.
    if (!made && bindData->IsCanceled()) {
      result = kBindState_Canceled;
      return false;
    }
    return true;
  });
  return result;
}

void MovieBindProcess::PrepareFonts(FrameBindInfo* frame) {
  if (!frame->FontCount) return;
  LoaderStateSet* states = GetLoaderStates();
  MovieBindData* bindData = mpBindData.Get();
  ResourceBindTable* table = bindData->GetBindTable();
  // Keeps the resources alive while fonts carries plain pointers to them into ProcessFonts; a font
  // that cannot be held is not listed.
  Array<Ptr<ResourceBase>> held;
  Array<FontResource*> fonts;
  MovieBindData::ForEachInRun(frame->pFonts, frame->FontCount, [&](FontRecord* record) {
    ResourceBindData data;
    table->GetResourceData(&data, record->BindIndex);
    if (!IsFontResource(data.pResource.Get())) return true;
    FontResource* font = static_cast<FontResource*>(data.pResource.Get());
    // A font an imported movie serves was prepared by that movie's binding.
    if (font->GetBinding() == table) font->WrapForwardingFace();
    if (held.PushBack(data.pResource)) fonts.PushBack(font);
    return true;
  });
  State* textures = states->GetLoaderStates() ? states->GetLoaderStates()->GetFontTextureParams() : nullptr;
  if (!textures || fonts.IsEmpty()) return;
  // Threaded when the bundle's keep flag is set or a task manager exists.
  const bool threaded = states->GetKeepFlag() || states->GetTaskManager();
  static_cast<FontTextureState*>(textures)->ProcessFonts(fonts.GetDataPtr(), fonts.GetSize(),
                                                         states->GetImageCreator(), states->GetLog(),
                                                         &mPackingParameter, bindData->GetHeap(), threaded);
}

// FontCreator

const FontCreator* FontCreator::Get() {
  // Built on the first call, which the language makes thread-safe, and shared by all font records
  // since the faces come in as data.
  static const FontCreator sCreator;
  return &sCreator;
}

void FontCreator::AddRefData(void* data) const {
  // data must have been stored from a LoaderFontFace pointer, because casting back from void
  // adjusts no address.
  if (data) static_cast<LoaderFontFace*>(data)->AddRef();
}

void FontCreator::ReleaseData(void* data) const {
  if (data) static_cast<LoaderFontFace*>(data)->Release();
}

bool FontCreator::CreateResource(void* data, ResourceBindData* out, const ResourceBindContext& context,
                                 Heap* heap) const {
  LoaderFontFace* face = static_cast<LoaderFontFace*>(data);
  if (!face || !out) return false;
  MovieBindData* bindData = context.pBindData;
  if (bindData) {
    // A font that an imported movie defines with glyphs serves this one.
    Array<MovieDef*> imported;
    // Works on a snapshot, so mLock is not held while other movies' fonts are searched. Movies are
    // tried in import order and the first match ends the search.
    bindData->CopyImportedDefs(&imported, nullptr);
    bool matched = false;
    for (UPInt i = 0; i < imported.GetSize() && !matched; ++i) {
      MovieBindData* other = imported[i]->GetBindData();
      other->ForEachBoundFont([&](FontRecord* candidate) {
        LoaderFontFace* c = candidate->pFace;
        if (!c || c->GetGlyphCount() == 0 || !IsStyleCompatible(face->GetFontFlags(), c->GetFontFlags()) ||
            String::CompareNoCase(c->GetNameText(), face->GetNameText()) != 0)
          return true;
        other->GetBindTable()->GetResourceData(out, candidate->BindIndex);
        matched = true;
        return false;
      });
    }
    ReleaseDefs(&imported);
    // A match whose resource is missing leaves the face its own resource.
    if (out->pResource) return true;
  }
  // A named face without outlines is marked as name-only on the face itself, so every holder of
  // the face sees the flag. GetFontResource then reports such an own font as a placeholder.
  if (!face->HasGlyphShapes() && face->GetNameText()[0]) face->AddFontFlags(FF_NameOnly);
  ResourceBindTable* binding = out->pBinding ? out->pBinding : (bindData ? bindData->GetBindTable() : nullptr);
  Heap* target = heap ? heap : Memory::GetGlobalHeap();
  out->pResource = Ptr<ResourceBase>::Adopt(new (target) FontResource(face, binding));
  out->pBinding = binding;
  return out->pResource.Get() != nullptr;
}

// MovieDef - Fonts

FontResource* MovieDef::GetFontResource(const char* name, UInt32 styleFlags, FontLookupResult* result) {
  // Searches own fonts, imported symbols, exports and, for ActionScript 3, the imported
  // definitions, in that order. The returned font is borrowed: no reference is added for the
  // caller.
  if (result) result->Code = FontLookupResult::kNotFound;
  if (!name) return nullptr;
  // Bold and italic must agree exactly, while the device and code page bits count only when asked
  // for. A request for bold gives want bold under the mask bold and italic, so a bold face fits
  // whatever its code page, and a bold italic one does not.
  const UInt32 want = styleFlags & (kExtraStyleBits | FF_DeviceFont | kStyleBits);
  const UInt32 mask =
      kStyleBits | (styleFlags & FF_DeviceFont) | ((styleFlags & kExtraStyleBits) ? kExtraStyleBits : 0);
  auto fits = [&](const LoaderFontFace* face) { return face && (face->GetFontFlags() & mask) == want; };
  MovieBindData* bindData = mpBindData.Get();
  ResourceBindTable* table = bindData->GetBindTable();
  FontResource* found = nullptr;
  UInt32 code = FontLookupResult::kNotFound;

  // Own fonts.
  bindData->ForEachBoundFont([&](FontRecord* record) {
    if (!fits(record->pFace) || String::CompareNoCase(record->pFace->GetNameText(), name) != 0) return true;
    ResourceBindData data;
    table->GetResourceData(&data, record->BindIndex);
    if (!IsFontResource(data.pResource.Get())) return true;
    found = static_cast<FontResource*>(data.pResource.Get());
    // Taken from the resource and not from the record, since ShareFonts may have put an imported
    // font into this slot.
    const LoaderFontFace* face = found->GetFontFace();
    if (face->GetFontFlags() & FF_NameOnly)
      code = FontLookupResult::kOwnPlaceholder;
    else if ((styleFlags & kStyleBits) && !face->SupportsStyle(styleFlags))
      code = FontLookupResult::kOwnNoStyle;
    else
      code = FontLookupResult::kOwn;
    return false;
  });

  // Imported symbols.
  if (!found) {
    MovieDataContent* content = GetContent();
    bindData->ForEachBoundImport([&](ImportInfo* import) {
      // Filled for every import reached, so after a failed search the result lists the URLs that
      // were tried.
      if (result) result->SearchedURLs.Set(import->SourceURL);
      for (UPInt i = 0; i < import->Symbols.GetSize(); ++i) {
        const ImportSymbol& symbol = import->Symbols[i];
        ResourceHandle handle;
        if (!content->GetResourceHandle(symbol.CharacterId, &handle)) continue;
        ResourceBindData data;
        handle.Resolve(&data, table);
        if (!IsFontResource(data.pResource.Get())) continue;
        FontResource* font = static_cast<FontResource*>(data.pResource.Get());
        if (!fits(font->GetFontFace())) continue;
        // Either name will do: the one the symbol was imported under or the face's own.
        if (String::CompareNoCase(symbol.Name.ToCStr(), name) != 0 &&
            String::CompareNoCase(font->GetFontFace()->GetNameText(), name) != 0)
          continue;
        code = EndsWithNoCase(import->SourceURL, kFontLibFileName) ? FontLookupResult::kFontLib
                                                                   : FontLookupResult::kImported;
        if (result) result->ImportURL = import->SourceURL;
        found = font;
        return false;
      }
      return true;
    });
  }

  // Exports.
  if (!found) {
    Ptr<ResourceBase> exported = Ptr<ResourceBase>::Adopt(GetResourceByExportName(name));
    if (exported) {
      // An export with this name that is no font, or has the wrong style, ends the search here;
      // the imported definitions are not asked.
      if (!IsFontResource(exported.Get()) || !fits(static_cast<FontResource*>(exported.Get())->GetFontFace()))
        return nullptr;
      found = static_cast<FontResource*>(exported.Get());
      code = FontLookupResult::kExported;
    }
  }
  if (found) {
    if (result) result->Code = code;
    return found;
  }

  // The definitions an ActionScript 3 movie imports.
  if (GetFileAttributes() & kFileAttr_AS3) {
    // The lock stays held through the nested searches, which keeps the list and its references in
    // place. A movie importing itself has a null entry here, so the recursion does not come
    // straight back to it. On success the result is the one the nested search filled in.
    Mutex::Locker lock(bindData->GetLock());
    for (UPInt i = 0; i < bindData->mImportedDefs.GetSize(); ++i) {
      MovieDef* def = bindData->mImportedDefs[i];
      if (!def) continue;
      if (FontResource* font = def->GetFontResource(name, styleFlags, result)) return font;
    }
  }
  if (result) result->Code = FontLookupResult::kNotFound;
  return nullptr;
}

}  // namespace Vyx
}  // namespace Ambrel
