/*
 * Turns a path or a block of bytes into a movie definition that carries one reference for the
 * caller. CreateMovie looks the path up in the resource library: the first caller gets a resolve
 * slot and loads the file, while later callers wait on that slot and share its movie data.
 * LoadOpenedFile identifies the bytes, creates the data, binds a definition through BindMovie and
 * runs a load job or image task, on a worker or on the calling thread. FinishLoad then starts a
 * separate bind process if there is one, rejects recursive imports and waits as the load flags
 * ask. A slot has to end resolved or cancelled, since other callers may be waiting on it.
 */
#include "movie/load/MovieLoader.h"

#include "kernel/MemoryFile.h"
#include "kernel/MessageFormat.h"
#include "kernel/StringBuffer.h"
#include "kernel/TickTimer.h"
#include "movie/load/ImageReaders.h"
#include "movie/load/ImageResource.h"
#include "movie/load/LoadJob.h"
#include "movie/load/TextKeyMap.h"

namespace Ambrel {
namespace Vyx {

namespace {

// prefix, the path in double quotes, suffix: the texts kept in key slots.
String QuotedMessage(const char* prefix, const char* path, const char* suffix) {
  StringBuffer b;
  b.Append(prefix);
  b.Append("\"");
  b.Append(path);
  b.Append("\"");
  b.Append(suffix);
  return String(b.ToCStr(), b.GetSize());
}

// Stores text in slot for later callers; with log also reports it now.
void FailSlot(ResourceResolveSlot* slot, const String& text, MessageLog* log) {
  // The text is passed as an argument and not as the format, because it contains a path and a
  // percent sign in it would be read as a conversion.
  if (log) LogFormatted(log, kMsg_Error, "%s", text.ToCStr());
  // Callers waiting on the same key get this text from GetResolveError and log it themselves.
  if (slot) slot->CancelResolve(text.ToCStr());
}

// Runs task on the bundle's task manager unless runInline is set or the
// manager is missing or refuses.
void RunLoaderTask(LoaderStateSet* states, LoaderTask* task, bool runInline) {
  // The test order matters: with runInline the task is never offered to the manager, so it cannot
  // run twice. A refused task runs on the calling thread instead of being lost.
  if (runInline || !states->AddTask(task)) task->Execute();
}

}  // namespace

// MovieLoaderImpl - Loading

MovieDef* MovieLoaderImpl::CreateMovie(LoaderStateSet* states, const URLInfo& info, UInt32 loadFlags,
                                       MovieBindProcess::ImportStackNode* importStack, UInt32 arena) {
  if (!states || !states->GetResourceLib()) return nullptr;
  ResourceLib* lib = states->GetResourceLib();
  MessageLog* log = states->GetLog();
  String path;
  if (!states->BuildURL(&path, info)) return nullptr;
  LoaderStates* loaderStates = states->GetLoaderStates();
  // With an image packer factory the tag loop and the bind process both run on the calling thread,
  // one after the other, and FinishLoad waits for all frames.
  if (loaderStates && loaderStates->GetImagePackerFactory()) loadFlags |= kLoad_Inline | kLoad_SeparateBind;

  FileOpener* opener = loaderStates ? loaderStates->GetFileOpener() : nullptr;
  // The time becomes part of the lookup key together with the path, the opener and the image
  // creator. Without an opener it is 0.
  const SInt64 modifyTime = opener ? opener->GetFileModifyTime(path.ToCStr()) : 0;
  ResourceLookupKey key;
  if (!ResourceFileKeyData::CreateKey(&key, path, opener, modifyTime, states->GetImageCreator(loadFlags))) {
    LogFormatted(log, kMsg_Error, "Loader out of memory for '%s'", path.ToCStr());
    return nullptr;
  }

  ResourceBindHandle handle;
  const UInt32 lookup = lib->BindResourceKey(&handle, key);
  if (lookup == ResourceBindHandle::kAvailable || lookup == ResourceBindHandle::kWaiting) {
    // Loaded or being loaded by another call: share its movie data.
    Ptr<ResourceBase> found = Ptr<ResourceBase>::Adopt(handle.WaitForResolve());
    // Null means the call that was loading the file gave up. Its stored error text is logged here
    // too, because each caller has its own log.
    if (!found) {
      String error = handle.GetResolveError();
      if (!error.IsEmpty()) LogFormatted(log, kMsg_Error, "%s", error.ToCStr());
      return nullptr;
    }
    // The static_cast below is only valid for movie data, so the type code has to be checked
    // first.
    if (found->GetResourceTypeCode() != kResourceType_MovieData) {
      LogFormatted(log, kMsg_Error, "Loader - '%s' is not a movie", path.ToCStr());
      return nullptr;
    }
    MovieData* movieData = static_cast<MovieData*>(found.Get());
    states->SetRelativePath(movieData->GetContent()->GetFileURL());
    // Stays null when BindMovie finds an existing definition, so FinishLoad does not start a
    // second bind process for it. Image movies never ask for one.
    Ptr<MovieBindProcess> bindProcess;
    MovieDef* def = BindMovie(states, movieData, loadFlags,
                              movieData->GetKind() == kMovieKind_Movie ? &bindProcess : nullptr, importStack,
                              arena);
    if (!def) return nullptr;
    return FinishLoad(def, bindProcess.Get(), states, loadFlags, importStack);
  }
  // What is left is a lookup that gave neither a resource nor a slot to fill.
  if (lookup != ResourceBindHandle::kNeedsResolve) {
    LogFormatted(log, kMsg_Error, "Loader out of memory for '%s'", path.ToCStr());
    return nullptr;
  }

  // This call loads the file.
  ResourceResolveSlot* slot = handle.GetResolveSlot();
  Ptr<FileObject> file = Ptr<FileObject>::Adopt(states->OpenFile(path.ToCStr(), loadFlags));
  if (!file || !file->IsValid()) {
    // With a null log the text is only stored for callers waiting on this key; this call just
    // returns null.
    FailSlot(slot, QuotedMessage("Loader failed to open ", path.ToCStr(), "\n"), nullptr);
    return nullptr;
  }
  return LoadOpenedFile(states, file.Get(), path, key, slot, loadFlags, importStack, arena);
}

// Loads from the caller's bytes with a made-up path and a null slot, so no other call can wait for
// or share this load. Null data or a zero size becomes an empty file, which has no signature to
// detect and ends as an unknown format in LoadOpenedFile.
MovieDef* MovieLoaderImpl::CreateMovieFromMemory(LoaderStateSet* states, const void* data, UPInt size,
                                                 UInt32 loadFlags, MovieBindProcess::ImportStackNode* importStack,
                                                 UInt32 arena) {
  if (!states || !states->GetResourceLib()) return nullptr;
  LoaderStates* loaderStates = states->GetLoaderStates();
  if (loaderStates && loaderStates->GetImagePackerFactory()) loadFlags |= kLoad_Inline | kLoad_SeparateBind;
  char name[32];
  // Raw ticks cut to 32 bits and padded to eight hex digits: 0x1a2b gives "*Bytes@00001a2b*", 16
  // characters plus the terminator, well inside the buffer. Two calls may get the same name;
  // nothing here looks the key up.
  MessageFormat::SPrintf(name, sizeof(name), "*Bytes@%08x*", UInt32(TickTimer::GetRawTicks()));
  const String path(name);
  ResourceLookupKey key;
  if (!ResourceFileKeyData::CreateKey(&key, path, nullptr, 0, nullptr)) return nullptr;
  // Every call makes a new load: the key is not filed.
  Ptr<FileObject> file =
      Ptr<FileObject>::Adopt(new MemoryFileObject(path, data, (data && size > 0) ? size : 0));
  if (!file) return nullptr;
  return LoadOpenedFile(states, file.Get(), path, key, nullptr, loadFlags, importStack, arena);
}

// Does the work for the one caller that owns the load. Every return leaves a non-null slot either
// resolved with the movie data or cancelled with a text. Failures found after the slot was
// resolved reach the sharers through the bind state or the cancelled content, not through the
// slot.
MovieDef* MovieLoaderImpl::LoadOpenedFile(LoaderStateSet* states, FileObject* file, const String& path,
                                          const ResourceLookupKey& key, ResourceResolveSlot* slot, UInt32 loadFlags,
                                          MovieBindProcess::ImportStackNode* importStack, UInt32 arena) {
  MessageLog* log = states->GetLog();
  const UInt32 fileType = DetectFileFormat(file);
  UInt32 kind;
  // Image types count only when the caller asked for image movies. A PNG (code 11, bit 11 of the
  // mask) without that flag falls through to the unknown format error below.
  if (IsImageFileType(fileType) && (loadFlags & kLoad_ImageMovies)) {
    kind = kMovieKind_Image;
  } else if (fileType == kFileType_SWF && !(loadFlags & kLoad_OwnFormatOnly)) {
    kind = kMovieKind_Movie;
  } else if (fileType == kFileType_SWF) {
    // Reached only with kLoad_OwnFormatOnly set, because the branch above takes every other SWF
    // file.
    FailSlot(slot, QuotedMessage("Failed loading SWF file ", path.ToCStr(), " - VYX file format expected"), log);
    return nullptr;
  } else if (fileType == kFileType_VYX) {
    kind = kMovieKind_Movie;
  } else {
    FailSlot(slot, QuotedMessage("Unknown file format at URL ", path.ToCStr(), ""), log);
    return nullptr;
  }

  Ptr<MovieData> movieData = Ptr<MovieData>::Adopt(
      MovieData::Create(key, kind, path, nullptr, (loadFlags & kLoad_ThreadSafeHeaps) != 0, arena));
  if (!movieData) {
    FailSlot(slot, QuotedMessage("Failed to load SWF file ", path.ToCStr(), "\n"), log);
    return nullptr;
  }
  // Done before the job and the bind process are created, since both are given these states.
  states->SetRelativePath(movieData->GetContent()->GetFileURL());

  Ptr<MovieBindProcess> bindProcess;
  Ptr<MovieDef> def;
  const String bindFailure = QuotedMessage("Failed to bind SWF file ", path.ToCStr(), "\n");
  if (kind == kMovieKind_Movie) {
    Ptr<MovieLoadJob> job = Ptr<MovieLoadJob>::Adopt(new MovieLoadJob(movieData.Get(), states, loadFlags));
    // The header is read here on the calling thread, so a file with a bad header fails before
    // anyone is handed its movie data.
    if (!job || !job->BeginLoad(file)) {
      FailSlot(slot, QuotedMessage("Failed to load SWF file ", path.ToCStr(), "\n"), nullptr);
      return nullptr;
    }
    // With a separate bind task, waiters of the file may share the movie
    // data before it is bound.
    const bool separateBind = (loadFlags & kLoad_SeparateBind) != 0;
    if (separateBind && slot) slot->Resolve(movieData.Get());
    def = Ptr<MovieDef>::Adopt(BindMovie(states, movieData.Get(), loadFlags, &bindProcess, importStack, arena));
    if (!def) {
      FailSlot(slot, bindFailure, nullptr);
      // With a separate bind the data may already be shared through the slot, and the job that
      // would fill it is not going to run. The cancel request is what tells the content so.
      movieData->GetContent()->RequestCancel();
      return nullptr;
    }
    // Here the slot is resolved only after binding succeeded, so waiters get either data with a
    // definition or the bind error.
    if (!separateBind) {
      if (slot) slot->Resolve(movieData.Get());
      // The job binds each frame right after finishing it.
      job->SetBindProcess(bindProcess.Get());
      // The job owns the binding now. Left set, this pointer would make FinishLoad run the same
      // bind process a second time.
      bindProcess = nullptr;
    }
    RunLoaderTask(states, job.Get(), (loadFlags & kLoad_Inline) != 0);
  } else {
    // No bind process is requested: an image movie has one frame, and ImageMovieTask sets the
    // progress and state of the definition itself.
    def = Ptr<MovieDef>::Adopt(BindMovie(states, movieData.Get(), loadFlags, nullptr, importStack, arena));
    if (!def) {
      FailSlot(slot, bindFailure, nullptr);
      return nullptr;
    }
    // The data is shared before the pixels are decoded. A caller that gets it here learns of a
    // later decode failure from the definition's bind state.
    if (slot) slot->Resolve(movieData.Get());
    Ptr<ImageMovieTask> task =
        Ptr<ImageMovieTask>::Adopt(new ImageMovieTask(states, movieData.Get(), def.Get(), file, fileType));
    if (!task) return nullptr;
    // AddTask is tried only when neither flag is set, and a refusal falls back to this thread.
    // Only a task run here can be checked at once through GetResult; a queued one reports through
    // the bind state.
    const bool runInline = (loadFlags & (kLoad_Inline | kLoad_SeparateBind)) != 0 || !states->AddTask(task.Get());
    if (runInline) {
      task->Execute();
      if (!task->GetResult()) return nullptr;
    }
  }
  // Detach passes the reference on, and FinishLoad either returns it or releases it.
  return FinishLoad(def.Detach(), bindProcess.Get(), states, loadFlags, importStack);
}

// Finds or creates the definition for this movie data and these loader states, and returns it with
// one reference. As in CreateMovie, one caller fills the slot and the others wait. bindProcessOut
// is written only by the caller that creates the definition, so each definition gets at most one
// bind process; a null bindProcessOut means none is wanted.
MovieDef* MovieLoaderImpl::BindMovie(LoaderStateSet* states, MovieData* movieData, UInt32 loadFlags,
                                     Ptr<MovieBindProcess>* bindProcessOut,
                                     MovieBindProcess::ImportStackNode* importStack, UInt32 arena) {
  ResourceLib* lib = states->GetResourceLib();
  ResourceLookupKey key;
  if (!MovieDefKeyData::CreateKey(&key, movieData, states->GetLoaderStates())) return nullptr;
  ResourceBindHandle handle;
  const UInt32 lookup = lib->BindResourceKey(&handle, key);
  if (lookup == ResourceBindHandle::kNeedsResolve) {
    ResourceResolveSlot* slot = handle.GetResolveSlot();
    Ptr<MovieDef> def = Ptr<MovieDef>::Adopt(MovieDef::Create(movieData, states->GetLoaderStates(), this, loadFlags,
                                                              mpRegistry.Get(), Memory::GetGlobalHeap(), false,
                                                              arena));
    if (def && bindProcessOut) {
      *bindProcessOut = Ptr<MovieBindProcess>::Adopt(new MovieBindProcess(states, def.Get(), importStack));
      // A definition that should have a bind process but has none would never receive its frames,
      // so it is dropped and handled as a failed creation.
      if (!*bindProcessOut) def = nullptr;
    }
    if (!def) {
      FailSlot(slot, QuotedMessage("Failed to bind SWF file ", movieData->GetContent()->GetFileURL().ToCStr(), "\n"),
               nullptr);
      return nullptr;
    }
    // Resolve comes first, while def still holds its reference; Detach then gives that reference
    // to the caller.
    slot->Resolve(def.Get());
    return def.Detach();
  }
  if (lookup != ResourceBindHandle::kAvailable && lookup != ResourceBindHandle::kWaiting) return nullptr;
  // Kept as a plain pointer on purpose: the reference that comes with it goes straight to the
  // caller.
  ResourceBase* found = handle.WaitForResolve();
  if (!found) {
    String error = handle.GetResolveError();
    if (!error.IsEmpty()) LogFormatted(states->GetLog(), kMsg_Error, "%s", error.ToCStr());
    return nullptr;
  }
  return static_cast<MovieDef*>(found);
}

// Takes over the caller's reference to movieDef: it is returned on success and released on every
// failure, so callers must not release it themselves. bindProcess is null when the load job does
// the binding, for images and for definitions that already existed.
MovieDef* MovieLoaderImpl::FinishLoad(MovieDef* movieDef, MovieBindProcess* bindProcess, LoaderStateSet* states,
                                      UInt32 loadFlags, MovieBindProcess::ImportStackNode* importStack) {
  if (!movieDef) return nullptr;
  // Has to start before the wait below, which would otherwise wait for frames that nothing is
  // binding.
  if (bindProcess) RunLoaderTask(states, bindProcess, (loadFlags & kLoad_Inline) != 0);

  // The importing movie itself is the innermost stack entry; a definition
  // deeper in the stack is a recursive import.
  if (importStack && importStack->pDef == movieDef) return movieDef;
  // With importers A, then B, then C, the stack runs C, B, A. If C imports A, the match is found
  // at the last entry.
  bool recursive = false;
  for (MovieBindProcess::ImportStackNode* n = importStack; n; n = n->pNext) {
    if (n->pDef == movieDef) recursive = true;
  }
  if (recursive) {
    if (MessageLog* log = states->GetLog()) {
      // Outermost importer first.
      UPInt depth = 0;
      for (MovieBindProcess::ImportStackNode* n = importStack; n; n = n->pNext) ++depth;
      StringBuffer text;
      // The list links only from inner to outer, so each pass walks again from the innermost
      // entry. At depth 3, i = 3 takes two steps and reaches the outermost movie, and i = 1 takes
      // none.
      for (UPInt i = depth; i > 0; --i) {
        MovieBindProcess::ImportStackNode* n = importStack;
        for (UPInt j = 1; j < i; ++j) n = n->pNext;
        text.Append(n->pDef->GetFileURL());
        text.Append("\n");
      }
      // The movie being imported ends the list and closes the cycle, for example A, B, C, A.
      text.Append(movieDef->GetFileURL());
      LogFormatted(log, kMsg_Error, "Recursive import detected. Import stack:\n%s", text.ToCStr());
    }
    movieDef->Release();
    return nullptr;
  }

  // An inline load wants all frames even if the first-frame flag is set too. With neither flag
  // this stays 0 and the definition is returned while it may still be loading.
  UInt32 waitFor = 0;
  if (loadFlags & kLoad_Inline)
    waitFor = kBindState_AllFrames;
  else if (loadFlags & kLoad_WaitFirstFrame)
    waitFor = kBindState_FirstFrame;
  // A load that fails before reaching the wanted state makes the whole call fail, so the reference
  // is given back here.
  if (waitFor && !movieDef->GetBindData()->WaitForState(waitFor)) {
    movieDef->Release();
    return nullptr;
  }
  return movieDef;
}

Render::ImageBase* MovieLoaderImpl::DefaultLoadImage(FileObject* file, UInt32 fileType, LoaderStateSet* states,
                                                     MessageLog* log, Heap* heap) {
  const char* path = file ? file->GetFilePath() : "";
  // Zero means that no reader handles this file type. That is logged as plain output, while a
  // missing registry or reader is logged as an error.
  const UInt32 code = ImageReaderCodeOfFileType(fileType);
  if (!code) {
    if (log) LogFormatted(log, kMsg_Output, "Default image loader failed to load '%s'", path);
    return nullptr;
  }
  ImageReaderRegistryState* registry = states ? AsImageReaders(states->GetImageReaders()) : nullptr;
  if (!registry) {
    if (log) LogFormatted(log, kMsg_Error, "Image file handler registry is not installed - can't load image data");
    return nullptr;
  }
  const Render::ImageFileReader* reader = registry->GetReader(code);
  if (!reader) {
    if (log) LogFormatted(log, kMsg_Error, "Can't load image %s - appropriate reader is not installed.", path);
    return nullptr;
  }
  Render::ImageCreateArgs args;
  args.TargetHeap = heap;
  // The reader writes its reason through the pointer in args, so this object has to outlive the
  // read call.
  Render::ImageReadFailure failure;
  args.FailureOut = &failure;
  Render::ImageSourceBase* source = reader->ReadImageSource(file, args);
  // A reader that returns null without giving a reason is not logged here; the caller sees only
  // the null.
  if (!source && failure.Code != Render::ImageReadFailure::None && log) {
    char reason[160];
    failure.Describe(reason, sizeof(reason));
    LogFormatted(log, kMsg_Error, "Can't read image file '%s': %s", path, reason);
  }
  return source;
}

// ImageMovieTask

ImageMovieTask::ImageMovieTask(LoaderStateSet* states, MovieData* movieData, MovieDef* movieDef, FileObject* file,
                               UInt32 fileType)
    : LoaderTask(kTaskId_ImageMovie, states), mpMovieData(movieData), mpMovieDef(movieDef), mpFile(file),
      mFileType(fileType) {}

ImageMovieTask::~ImageMovieTask() {}

// Reads the image, decodes it, wraps it as a resource and builds the one-frame content from it.
// Each way out sets a bind state, because callers in FinishLoad may be waiting for one.
void ImageMovieTask::Execute() {
  LoaderStateSet* states = GetLoaderStates();
  MovieLoaderImpl* loader = GetLoader();
  ResourceLib* lib = states->GetResourceLib();
  // The library's image heap is preferred; the global heap serves when there is no library or it
  // has no such heap.
  Heap* heap = lib && lib->GetImageHeap() ? lib->GetImageHeap() : Memory::GetGlobalHeap();
  Ptr<Render::ImageBase> image;
  if (loader)
    image = Ptr<Render::ImageBase>::Adopt(
        loader->DefaultLoadImage(mpFile.Get(), mFileType, states, states->GetLog(), heap));
  // The pixels are decoded here, on the loading thread, for the CPU to
  // read: a file whose data does not decode fails its load instead of
  // showing nothing later.
  if (Render::ImageSourceBase* source = image ? image->GetImageSource() : nullptr) {
    Render::ImageCreateArgs args;
    args.TargetHeap = heap;
    args.UseFlags = Render::ImageUse_MapLocal;
    Render::ImageReadFailure failure;
    args.FailureOut = &failure;
    // source is borrowed from the old image. The assignment lets go of that image only after
    // CreateImage has returned, so source stays valid during the call.
    image = Ptr<Render::ImageBase>::Adopt(source->CreateImage(args));
    if (!image) {
      LogFormatted(states->GetLog(), kMsg_Error, "Can't decode image file '%s'", mpFile->GetFilePath());
      // The line above is matched by callers as it stands: the reason goes on its own line.
      if (failure.Code != Render::ImageReadFailure::None) {
        char reason[160];
        failure.Describe(reason, sizeof(reason));
        LogFormatted(states->GetLog(), kMsg_Error, "Image file '%s' does not decode: %s", mpFile->GetFilePath(),
                     reason);
      }
    }
  }
  MovieBindData* binding = mpMovieDef->GetBindData();
  if (!image) {
    binding->SetState(kBindState_Failed);
    return;
  }
  mpResult = Ptr<ResourceBase>::Adopt(new (heap) ImageResource(image.Get(), kImageUse_Bitmap));
  MovieDataContent* content = mpMovieData->GetContent();
  // A length of zero or less is passed on as 0; a plain cast would turn -1 into 4294967295 bytes.
  const SInt32 length = mpFile->GetLength();
  if (!mpResult || !content->InitFromImage(length > 0 ? UInt32(length) : 0, mpResult.Get(),
                                           states->GetImageCreator(), states->GetLog(), kImageUse_Bitmap)) {
    // Cleared so that GetResult reports the failure to LoadOpenedFile when the task ran inline.
    mpResult = nullptr;
    binding->SetState(kBindState_Failed);
    return;
  }
  // Progress is stored before the state, so a thread woken by the state finds the frame count and
  // length in place.
  binding->SetProgress(content->GetFrameCount(), content->GetFileLength());
  binding->SetState(kBindState_Done | kBindState_FirstFrame | kBindState_AllFrames);
}

// MovieLoader

MovieLoader::MovieLoader(FileOpener* opener, ZlibState* zlib, UInt32 defaultLoadFlags)
    : mDefaultLoadFlags(defaultLoadFlags) {
  // Any failure in this constructor leaves mpImpl null, which is what IsValid and the other
  // methods test. The library holder may still exist then, so GetResourceLib can return a library
  // for a loader that is not valid.
  mpLibHolder = Ptr<ResourceLibHolder>::Adopt(new ResourceLibHolder((defaultLoadFlags & kLoad_ThreadSafeHeaps) != 0));
  if (!mpLibHolder || !mpLibHolder->Init()) {
    MessageLog::LogGlobal(kMsg_Error, "Loader out of memory");
    mpLibHolder = nullptr;
    return;
  }
  Ptr<MovieLoaderImpl> impl = Ptr<MovieLoaderImpl>::Adopt(
      new MovieLoaderImpl(mpLibHolder->GetResourceLib(), (defaultLoadFlags & kLoad_ThreadSafeHeaps) != 0));
  if (!impl || !impl->Init()) {
    MessageLog::LogGlobal(kMsg_Error, "Loader out of memory");
    return;
  }
  // A supplied opener or zlib state stays shared with the caller, while a default one is adopted
  // because its first reference belongs to this function.
  Ptr<FileOpener> fileOpener = opener ? Ptr<FileOpener>(opener) : Ptr<FileOpener>::Adopt(new FileOpener);
  Ptr<ParseControl> parse = Ptr<ParseControl>::Adopt(new ParseControl(0));
  Ptr<ZlibState> zlibState = zlib ? Ptr<ZlibState>(zlib) : Ptr<ZlibState>::Adopt(new ZlibState);
  Ptr<TextKeyMap> keyMap = Ptr<TextKeyMap>::Adopt(new TextKeyMap);
  // The null tests stand ahead of the calls that use the objects, and the chain stops at the first
  // failure.
  if (!fileOpener || !parse || !zlibState || !keyMap || !keyMap->AddDefaults() ||
      !impl->SetState(kStateId_FileOpener, fileOpener.Get()) || !impl->SetState(kStateId_ParseControl, parse.Get()) ||
      !impl->SetState(kStateId_Zlib, zlibState.Get()) || !impl->SetState(kStateId_TextKeyMap, keyMap.Get())) {
    MessageLog::LogGlobal(kMsg_Error, "Loader out of memory");
    return;
  }
  // Set last, so a loader with only some of its states installed is never visible as valid.
  mpImpl = impl;
}

MovieLoader::~MovieLoader() {}

StateRegistry* MovieLoader::GetImpl() { return mpImpl ? mpImpl->GetRegistry() : nullptr; }

ResourceLib* MovieLoader::GetResourceLib() const { return mpLibHolder ? mpLibHolder->GetResourceLib() : nullptr; }

// Each call gets its own state set over the shared registry and library, so concurrent calls share
// no per-load state.
MovieDef* MovieLoader::CreateMovie(const char* fileName, UInt32 loadFlags, UInt32 arena, bool trusted) {
  if (!fileName || !*fileName || !mpImpl) return nullptr;
  Ptr<LoaderStateSet> states = Ptr<LoaderStateSet>::Adopt(new LoaderStateSet);
  if (!states ||
      !states->Init(mpImpl.Get(), mpImpl->GetRegistry(), nullptr, nullptr, mpImpl->GetResourceLib()))
    return nullptr;
  // Defaults are added to the caller's flags, so a call cannot switch a default off. The keep flag
  // is tested afterwards and therefore also works as a default.
  loadFlags |= mDefaultLoadFlags;
  if (loadFlags & kLoad_KeepFlag) states->SetKeepFlag(true);
  URLInfo info(URLInfo::kUse_Movie, String(fileName), String(), trusted);
  // The null import stack marks a load that no other movie asked for, so FinishLoad has no
  // recursion to look for.
  return mpImpl->CreateMovie(states.Get(), info, loadFlags, nullptr, arena);
}

bool MovieLoader::GetMovieInfo(const char* fileName, MovieInfo* info, bool countTags, UInt32 loadFlags) {
  if (!fileName || !*fileName || !info || !mpImpl) return false;
  Ptr<LoaderStateSet> states = Ptr<LoaderStateSet>::Adopt(new LoaderStateSet);
  if (!states ||
      !states->Init(mpImpl.Get(), mpImpl->GetRegistry(), nullptr, nullptr, mpImpl->GetResourceLib()))
    return false;
  // The namespace qualifier is needed: the member of the same name would hide the free function.
  return Vyx::GetMovieInfo(states.Get(), fileName, info, countTags, loadFlags | mDefaultLoadFlags);
}

bool MovieLoader::HasTagLoader(SInt32 tagCode) const {
  if (!mpImpl) return false;
  // Without the qualifier this would call itself. The answer does not depend on this loader beyond
  // its being valid.
  return Vyx::HasTagLoader(tagCode);
}

}  // namespace Vyx
}  // namespace Ambrel
