/*
 * Gathers the states a load works with from a registry and keeps them referenced for as long as
 * the load needs them. One object holds the slots that can be shared or filled in advance; the set
 * around it adds the log, task manager, codecs and similar states, plus resources kept alive with
 * the set. Init comes first, because the operations for opening files, building URLs and queuing
 * tasks read the slots it fills. With an empty slot they fall back to a default or report failure
 * through their result. Clone gives another load its own slots over the same state objects.
 */
#include "movie/load/LoaderStates.h"

namespace Ambrel {
namespace Vyx {

namespace {

// Files the state with id from registry into *slot (the registry's new
// reference is adopted). A registry files states under their own ids, so
// the state behind an id is of that id's class.
template <typename T>
void TakeState(Ptr<T>* slot, StateRegistry* registry, UInt32 id) {
  *slot = Ptr<T>::Adopt(static_cast<T*>(registry->GetState(id)));
}

}  // namespace

// LoaderStates

void LoaderStates::Fill(StateRegistry* registry) {
  // Without a registry the slots stay as they are.
  if (!registry) return;
  // The order here is the index order of held, states and the adoptions below; a new id must be
  // added at the same position in all of them.
  static const UInt32 kIds[] = {kStateId_FileOpener,        kStateId_URLBuilder,
                                kStateId_ImageCreator,      kStateId_ImportVisitor,
                                kStateId_FontTextureParams, kStateId_LoaderExtra,
                                kStateId_ImagePacker};
  constexpr UPInt kCount = sizeof(kIds) / sizeof(kIds[0]);
  State* held[kCount] = {mpFileOpener.Get(),        mpURLBuilder.Get(),   mpImageCreator.Get(),
                         mpImportVisitor.Get(),     mpFontTextureParams.Get(),
                         mpLoaderExtra.Get(),       mpImagePacker.Get()};
  // GetStates writes into this copy, while held still tells which slots were empty before the
  // call. If a URL builder was set earlier, held[1] is non-null and slot 1 is not adopted;
  // adopting it would later release a reference that was never taken.
  State* states[kCount];
  for (UPInt i = 0; i < kCount; ++i) states[i] = held[i];
  registry->GetStates(states, kIds, kCount);
  // Only slots that were empty received a new reference.
  if (!held[0]) mpFileOpener = Ptr<FileOpener>::Adopt(static_cast<FileOpener*>(states[0]));
  if (!held[1]) mpURLBuilder = Ptr<URLBuilder>::Adopt(static_cast<URLBuilder*>(states[1]));
  if (!held[2]) mpImageCreator = Ptr<State>::Adopt(states[2]);
  if (!held[3]) mpImportVisitor = Ptr<State>::Adopt(states[3]);
  if (!held[4]) mpFontTextureParams = Ptr<State>::Adopt(states[4]);
  if (!held[5]) mpLoaderExtra = Ptr<State>::Adopt(states[5]);
  if (!held[6]) mpImagePacker = Ptr<State>::Adopt(states[6]);
}

// Shares the state objects by taking references. Every slot is overwritten, so one that is empty
// in other becomes empty here too.
void LoaderStates::CopyFrom(const LoaderStates& other) {
  mpFileOpener = other.mpFileOpener;
  mpURLBuilder = other.mpURLBuilder;
  mpImageCreator = other.mpImageCreator;
  mpUnusedSlot = other.mpUnusedSlot;
  mpImportVisitor = other.mpImportVisitor;
  mpFontTextureParams = other.mpFontTextureParams;
  mpLoaderExtra = other.mpLoaderExtra;
  mpImagePacker = other.mpImagePacker;
}

// LoaderStateSet

LoaderStateSet::~LoaderStateSet() {
  // Gives back the references AddResource took, last added first. i runs one above the index, so
  // the unsigned counter can stop at 0.
  for (UPInt i = mResources.GetSize(); i > 0; --i) mResources[i - 1]->Release();
  mResources.Clear();
}

// States passed in are shared as they are and not filled from a registry; only a newly made object
// is filled. False is returned only when that object can't be allocated.
bool LoaderStateSet::Init(RefCounted* loader, StateRegistry* loaderRegistry,
                          StateRegistry* registry, LoaderStates* states,
                          ResourceLib* resourceLib) {
  mpLoader = loader;
  mpLoaderRegistry = loaderRegistry;
  mpResourceLib = resourceLib;
  // The load's own registry replaces the loader's as a whole: a state missing from it is not
  // looked up in loaderRegistry.
  StateRegistry* source = registry ? registry : loaderRegistry;
  if (states) {
    mpStates = states;
  } else {
    mpStates = Ptr<LoaderStates>::Adopt(new LoaderStates);
    if (!mpStates) {
      // Goes to the global log because mpLog is taken only further down.
      MessageLog::LogGlobal(kMsg_Error, "Loader out of memory for the load's states");
      return false;
    }
    mpStates->Fill(source);
  }
  // Having no registry is not an error: the slots below are left alone, and GetLog uses the global
  // log when mpLog is empty.
  if (!source) return true;
  TakeState(&mpLog, source, kStateId_Log);
  TakeState(&mpParseControl, source, kStateId_ParseControl);
  TakeState(&mpProgress, source, kStateId_ProgressListener);
  TakeState(&mpTaskManager, source, kStateId_TaskManager);
  TakeState(&mpImageReaders, source, kStateId_ImageReaders);
  TakeState(&mpZlib, source, kStateId_Zlib);
  TakeState(&mpScriptSupport, source, kStateId_AS3Support);
  TakeState(&mpAudio, source, kStateId_Audio);
  TakeState(&mpFontTags, source, kStateId_FontTagReader);
  return true;
}

// The caller receives the one reference to the copy, or null when out of memory. The relative path
// and the kept resources are not copied.
LoaderStateSet* LoaderStateSet::Clone() const {
  Ptr<LoaderStateSet> copy = Ptr<LoaderStateSet>::Adopt(new LoaderStateSet);
  Ptr<LoaderStates> states = Ptr<LoaderStates>::Adopt(new LoaderStates);
  // Either allocation may have failed; the Ptr of the other one frees it on return.
  if (!copy || !states) {
    LogFormatted(GetLog(), kMsg_Error, "Loader out of memory copying the load's states");
    return nullptr;
  }
  // Copies into a separate LoaderStates instead of sharing the pointer, so replacing a slot in one
  // set does not change the other.
  if (mpStates) states->CopyFrom(*mpStates);
  copy->mpStates = states;
  copy->mpLog = mpLog;
  copy->mpParseControl = mpParseControl;
  copy->mpProgress = mpProgress;
  copy->mpTaskManager = mpTaskManager;
  copy->mpImageReaders = mpImageReaders;
  copy->mpResourceLib = mpResourceLib;
  copy->mpZlib = mpZlib;
  copy->mpUnfilled = mpUnfilled;
  copy->mpScriptSupport = mpScriptSupport;
  copy->mpAudio = mpAudio;
  copy->mpFontTags = mpFontTags;
  copy->mpLoader = mpLoader;
  copy->mpLoaderRegistry = mpLoaderRegistry;
  return copy.Detach();
}

MessageLog* LoaderStateSet::GetLog() const {
  return mpLog ? mpLog->GetLogOrGlobal() : MessageLog::GetGlobalLog();
}

FileObject* LoaderStateSet::OpenFile(const char* path, UInt32 flags) {
  // A quiet open passes a null log to the opener as well, so the null result is the caller's only
  // sign of failure.
  const bool quiet = (flags & kLoad_QuietOpen) != 0;
  MessageLog* log = quiet ? nullptr : GetLog();
  FileOpener* opener = mpStates ? mpStates->GetFileOpener() : nullptr;
  if (!opener) {
    // The message text is fixed: logs installed by applications match it.
    LogFormatted(log, kMsg_Error, "Loader failed to open '%s', FileOpener not installe",
                 path ? path : "");
    return nullptr;
  }
  return opener->OpenFileEx(path, log, kOpen_Read | kOpen_Buffered, kOpen_DefaultMode);
}

bool LoaderStateSet::BuildURL(String* out, const URLInfo& info) {
  URLBuilder* builder = mpStates ? mpStates->GetURLBuilder() : nullptr;
  if (builder) return builder->BuildURL(out, info, GetLog());
  return URLBuilder::BuildURLDefault(out, info, GetLog());
}

// Keeps only the directory part of fileURL, or an empty path when none can be extracted. The work
// is done on a copy because ExtractDirectory changes its argument.
void LoaderStateSet::SetRelativePath(const String& fileURL) {
  String directory(fileURL);
  if (!URLBuilder::ExtractDirectory(&directory)) directory.Clear();
  mRelativePath = directory;
}

// kLoad_NoImageCreator hides an installed creator for this one request; the slot keeps it.
State* LoaderStateSet::GetImageCreator(UInt32 flags) const {
  if (flags & kLoad_NoImageCreator) return nullptr;
  return GetImageCreator();
}

// False also when no task manager is installed, so the caller must not count on the task running.
bool LoaderStateSet::AddTask(RunnableTask* task) {
  return mpTaskManager && mpTaskManager->AddTask(task);
}

bool LoaderStateSet::AddResource(RefCounted* resource) {
  if (!resource) return false;
  // The reference is taken only after the array has accepted the entry, so a failed add leaves the
  // count unchanged. A resource added twice is stored twice and holds two references, which the
  // destructor releases one by one.
  if (!mResources.PushBack(resource)) {
    LogFormatted(GetLog(), kMsg_Error, "Loader out of memory keeping a resource");
    return false;
  }
  resource->AddRef();
  return true;
}

}  // namespace Vyx
}  // namespace Ambrel
