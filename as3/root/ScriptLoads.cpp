// ScriptLoads - the Loader and URLLoader loads of a movie's scripts, and
// the script root's side of them.
#include "as3/root/ScriptLoads.h"

#include "as3/root/LibraryServices.h"
#include "as3/root/MemoryContext.h"
#include "as3/root/ScriptRoot.h"
#include "as3/root/bindings/ScriptDisplayObjects.h"
#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "kernel/MessageLog.h"
#include "movie/load/ImageCreator.h"
#include "movie/load/ImageReaders.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/MovieData.h"
#include "movie/load/MovieDef.h"
#include "movie/load/MovieLoader.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Loaded movies must be ActionScript 3 movies of version 9 or later;
// images (version -1) pass.
constexpr SInt32 kMinLoadedVersion = 9;
constexpr UInt32 kFileAttr_ActionScript3 = 0x08;
constexpr UInt32 kRootFlag_TryAlternate = 0x10;
constexpr UInt32 kDataKind_Movie = 1;
constexpr UInt32 kDataKind_Image = 2;

// Works for a null movie too: whatever is missing, the global log takes over.
MessageLog* LogOf(Vyx::MovieImpl* movie) {
  MessageLog* log = movie ? movie->GetLog() : nullptr;
  return log ? log : MessageLog::GetGlobalLog();
}

String RootURLOf(Vyx::MovieImpl* movie) {
  String url;
  Vyx::MovieDef* root = movie ? movie->GetMovieDef() : nullptr;
  if (root && root->GetFileURL()) url.AssignCString(root->GetFileURL());
  return url;
}

// Bytes of def read so far: all of them once loaded, else the share of
// the frames that are there.
UInt32 LoadedBytesOf(Vyx::MovieDef* def, UInt32 total) {
  Vyx::MovieDataContent* data = def->GetMovieData() ? def->GetContent() : nullptr;
  if (!data || data->GetLoadState() > Vyx::kLoadState_Loading) return total;
  const UInt32 frames = def->GetFrameCount();
  if (frames == 0) return 0;
  // The product needs 64 bits: 3,000,000 bytes times 2,000 frames passes the 32-bit range. With 4
  // of 10 frames of a 3,000,000-byte file the result is 1,200,000; Min keeps a frame number beyond
  // the count from giving more than total.
  return UInt32(UInt64(total) * Min(def->GetLoadingFrame(), frames) / frames);
}

// The definition's binding ended without its frames: failed (an image
// that did not decode) or cancelled.
bool BindingFailed(Vyx::MovieDef* def) {
  const UInt32 state = def->GetBindData() ? def->GetBindData()->GetState() : Vyx::kBindState_Failed;
  return state == Vyx::kBindState_Failed || state == Vyx::kBindState_Canceled;
}

// A loader event queued at the loader level (the node's extra); nothing
// once the client has started another load. The load's listener stays
// held until the event has run.
class LoaderEventCall : public RefCounted {
 public:
  // Copies the client, listener and generation out of the request, so the event does not depend on
  // the request still existing when the queue runs.
  LoaderEventCall(ScriptRootLoadRequest* request, bool complete)
      : mpClient(request->GetClient()),
        mpListener(request->GetListener()),
        mGeneration(request->GetGeneration()),
        mComplete(complete) {}
  // The cast holds because QueueLoaderEvent is the one place that queues Run, and it passes a
  // LoaderEventCall as the extra.
  static void Run(EventQueueNode* node) { static_cast<LoaderEventCall*>(node->pExtra.Get())->Deliver(); }
  void Deliver() {
    if (!mpClient->IsCurrentLoad(mGeneration)) return;
    if (mComplete) mpClient->OnComplete();
    else mpClient->OnInit();
  }

 private:
  Ptr<ScriptLoadClient> mpClient;
  Ptr<ScriptLoadListener> mpListener;
  UInt32 mGeneration;
  bool mComplete;
};

bool IsFileOfDef(LoadedAbcFile* file, Vyx::MovieDef* def) {
  AbcFile* abc = file ? file->GetAbcFile() : nullptr;
  return abc && abc->GetMovieDef() == def;
}

// The listener's code comes from an ABC file of def (context): a
// function's own, or the class of a bound method's receiver.
bool IsCodeOfDef(const Value& listener, void* context) {
  LoadedAbcFile* file = nullptr;
  // A value of neither kind leaves file null and so is not code of def.
  if (listener.IsKind(ValueKind::Function)) {
    ScriptObject* object = static_cast<ScriptObject*>(listener.GetObject());
    FunctionObjectBase* function = object ? object->AsFunctionObject() : nullptr;
    UInt32 method = 0;
    if (!function || !function->GetAbcMethod(&file, &method)) return false;
  } else if (listener.IsKind(ValueKind::VTableIndClosure)) {
    return IsClassOfMovieDef(static_cast<ScriptObject*>(listener.GetReceiver()),
                                    static_cast<Vyx::MovieDef*>(context));
  }
  return IsFileOfDef(file, static_cast<Vyx::MovieDef*>(context));
}

}  // namespace

void ReportLoadFailure(Vyx::MovieImpl* movie, ScriptRootLoadRequest* request, const char* logFormat) {
  // logFormat must hold exactly one %s, which receives the URL; null skips just the log line.
  if (logFormat) LogError(LogOf(movie), logFormat, request->URL.ToCStr());
  String text("Error reading ");
  text.Append(request->URL.ToCStr(), request->URL.GetSize());
  // Held before the client is told: the error handler can run script that clears the request's
  // listener, and the listener must still hear of the failure afterwards.
  const Ptr<ScriptLoadListener> listener(request->GetListener());
  request->GetClient()->OnIoError(text.ToCStr());
  if (listener) listener->OnLoadFailed();
}

// ScriptRootLoadRequest

ScriptRootLoadRequest::ScriptRootLoadRequest(Kind kind, ScriptLoadClient* client, const char* url)
    : mKind(kind), mpClient(client), mGeneration(client ? client->StartLoad() : 0) {
  // By now StartLoad has already run on the client, so merely making a request supersedes the
  // client's earlier load, even if this one is never queued.
  if (url) URL.AssignCString(url);
}

// ThreadedLoadEntry

ThreadedLoadEntry* ThreadedLoadEntry::New(ScriptRootLoadRequest* request, Vyx::MovieImpl* movie) {
  // The entry takes over the request. When no entry can be made the request is destroyed here, so
  // callers just return null and must not touch it again.
  ThreadedLoadEntry* entry = request && movie ? new ThreadedLoadEntry(request, movie) : nullptr;
  if (!entry && request) request->Destroy();
  return entry;
}

ThreadedLoadEntry* ThreadedLoadEntry::Create(ScriptRootLoadRequest* request, Vyx::MovieImpl* movie) {
  ThreadedLoadEntry* entry = New(request, movie);
  if (!entry) return nullptr;
  entry->mpStates = Ptr<Vyx::LoaderStateSet>::Adopt(movie->CreateLoaderStateSet());
  Vyx::MovieDef* root = movie->GetMovieDef();
  const bool tryAlternate = root && (root->GetLoadFlags() & kRootFlag_TryAlternate);
  if (entry->mpStates) {
    entry->mpTask = Ptr<Vyx::LoadMovieTask>::Adopt(new Vyx::LoadMovieTask(
        entry->mpStates.Get(), root ? root->GetLoadFlags() : 0, RootURLOf(movie), request->URL, tryAlternate, false));
  }
  if (!entry->mpTask) {
    delete entry;
    return nullptr;
  }
  // Without a task manager the movie is read here.
  Vyx::RunTaskOrInline(entry->mpStates->GetTaskManager(), entry->mpTask.Get(), false);
  // A task that ran inline is finished by now, so the first Poll may already find it done; the
  // open event then comes from Poll's later branch.
  return entry;
}

// The bytes are copied, so the entry does not need the caller's buffer after the call. No task is
// made, which is how GetLoadedDef recognises this kind, and parsing waits for the first Poll that
// asks for the definition. Size 0 still gives an entry; it fails when polled, because no
// definition comes of it.
ThreadedLoadEntry* ThreadedLoadEntry::CreateFromBytes(ScriptRootLoadRequest* request, Vyx::MovieImpl* movie,
                                                      const UInt8* bytes, UPInt size) {
  ThreadedLoadEntry* entry = New(request, movie);
  if (!entry) return nullptr;
  if (size && !entry->mBytes.Append(bytes, size)) {
    delete entry;
    return nullptr;
  }
  return entry;
}

ThreadedLoadEntry::~ThreadedLoadEntry() {}

// Two sources: the task's result, null until it is done, or the copied bytes, which are parsed in
// this call and count as done at once. A null definition with done set means failure.
Vyx::MovieDef* ThreadedLoadEntry::GetLoadedDef(bool* doneOut) {
  if (mpTask) {
    *doneOut = mpTask->IsDone();
    return *doneOut ? mpTask->GetMovieDef() : nullptr;
  }
  *doneOut = true;
  if (!mBytesRead) {
    // Set before parsing, so bytes that give no definition are not tried again at the next call.
    mBytesRead = true;
    Ptr<Vyx::LoaderStateSet> states = Ptr<Vyx::LoaderStateSet>::Adopt(mpMovie->CreateLoaderStateSet());
    Vyx::MovieLoaderImpl* loader =
        states ? static_cast<Vyx::MovieLoaderImpl*>(states->GetLoaderObject()) : nullptr;
    if (loader && mBytes.GetSize()) {
      mpBytesDef = Ptr<Vyx::MovieDef>::Adopt(loader->CreateMovieFromMemory(
          states.Get(), &mBytes[0], mBytes.GetSize(), Vyx::kLoad_Inline | Vyx::kLoad_ImageMovies, nullptr, 0));
      // The movie reads the bytes in place until its load has finished.
      if (mpBytesDef) mpBytesDef->WaitForLoadFinish(false);
    }
  }
  return mpBytesDef.Get();
}

void ThreadedLoadEntry::Fail(const char* logFormat) { ReportLoadFailure(mpMovie, Request(), logFormat); }

// ProtocolImageEntry

bool ProtocolImageEntry::Poll() {
  if (ScriptRoot* root = GetAS3ScriptRoot(mpMovie))
    root->LoadProtocolImage(static_cast<ScriptRootLoadRequest*>(mpRequest));
  return true;
}

// Carries the load further at each call: open, version check, progress, content, complete. True
// means finished, failed or cancelled; false asks for another call. The flags OpenSent, mHandled
// and mContentMade make each of their steps happen once. Client calls can run script that cancels
// the load, so IsStale is asked again after them before the load goes on.
bool ThreadedLoadEntry::Poll() {
  ScriptRootLoadRequest* request = Request();
  // A cancelled load reports nothing, also while its task still runs.
  if (request->IsStale()) return !mpTask || mpTask->IsDone();
  bool done = false;
  Vyx::MovieDef* def = GetLoadedDef(&done);
  ScriptRoot* root = GetAS3ScriptRoot(mpMovie);
  ScriptLoadClient* client = request->GetClient();
  // Without a script root nobody is told, but the entry still waits for the task to end.
  if (!root) return done;
  if (!done) {
    if (!request->OpenSent) {
      request->OpenSent = true;
      client->OnOpen();
    }
    return false;
  }
  if (!def) {
    Fail("Failed loading URL \"%s\"");
    return true;
  }
  if (!mHandled) {
    const SInt32 version = def->GetVersion();
    // Version 8 fails on the number, and version 10 fails when the ActionScript 3 attribute is
    // missing.
    if (version != -1 && (version < kMinLoadedVersion || !(def->GetFileAttributes() & kFileAttr_ActionScript3))) {
      Fail("Failed loading SWF \"%s\": ActionScript version mismatch");
      return true;
    }
    // Still unset when the definition was there at the first call, as it is with bytes.
    if (!request->OpenSent) {
      request->OpenSent = true;
      client->OnOpen();
      if (request->IsStale()) return true;
    }
    if (ScriptLoadListener* listener = request->GetListener()) listener->OnLoadStarted();
    // Counts one use of the definition for this load. UnloadLoaderContent gives it back, or the
    // failure branch below.
    root->AddMovieDefUse(def);
    mHandled = true;
  }
  // An image decoded on a worker thread that failed never loads: its
  // binding says so.
  if (!mContentMade && BindingFailed(def)) {
    // Gives back the use counted above, since no content was made whose unloading would do it.
    root->ReleaseMovieDefUse(def);
    Fail("Failed loading URL \"%s\"");
    return true;
  }
  Vyx::MovieDataContent* data = def->GetMovieData() ? def->GetContent() : nullptr;
  const UInt32 total = data ? data->GetFileLength() : 0;
  const UInt32 loaded = LoadedBytesOf(def, total);
  // Progress goes out when the number changes. Once loading is over LoadedBytesOf gives total, so
  // the last change leads to total.
  if (loaded != mLastBytes) {
    mLastBytes = loaded;
    client->OnProgress(loaded, total);
    if (request->IsStale()) return true;
  }
  const UInt32 kind = def->GetMovieData() ? def->GetMovieData()->GetKind() : 0;
  // A movie makes its content as soon as its first frame is in, while the rest still loads; an
  // image waits for the end of loading, further down.
  if (!mContentMade && kind == kDataKind_Movie && def->GetLoadingFrame() >= 1) {
    mContentMade = true;
    // OnContent runs now and gives the object at which the init event is queued.
    root->QueueLoaderEvent(client->OnContent(def), request, false);
    if (request->IsStale()) return true;
  }
  if (data && data->GetLoadState() <= Vyx::kLoadState_Loading) return false;
  if (!mContentMade && kind == kDataKind_Image) {
    mContentMade = true;
    root->QueueLoaderEvent(client->OnContent(def), request, false);
    if (request->IsStale()) return true;
  }
  // Queued after init, with no target so that the stage takes it. The listener below is told in
  // this call and does not wait for the queue.
  root->QueueLoaderEvent(nullptr, request, true);
  if (ScriptLoadListener* listener = request->GetListener()) listener->OnLoadCompleted();
  return true;
}

// ScriptRoot - Loads

bool ScriptRoot::QueueLoad(ScriptLoadClient* client, const char* url, ScriptLoadListener* listener) {
  // Refused before a request exists, so the client's current load is not disturbed.
  if (!mpMovie || !client) return false;
  ScriptRootLoadRequest* request = new ScriptRootLoadRequest(ScriptRootLoadRequest::kKind_Movie, client, url);
  if (!request) return false;
  request->pListener = listener;
  bool immediate = false;
  if (Vyx::MovieLoaderImpl::IsProtocolImage(url, nullptr, &immediate)) {
    if (immediate) {
      // Runs to the end before QueueLoad returns. The answer is true even if the image fails, as
      // the failure goes to the client as an error event.
      LoadProtocolImage(request);
      request->Destroy();
      return true;
    }
    ProtocolImageEntry* entry = new ProtocolImageEntry(request, mpMovie);
    if (!entry) {
      request->Destroy();
      return false;
    }
    mpMovie->AddLoadQueueEntryLinked(entry);
    return true;
  }
  ThreadedLoadEntry* entry = ThreadedLoadEntry::Create(request, mpMovie);
  if (!entry) return false;
  mpMovie->AddLoadQueueEntryLinked(entry);
  return true;
}

bool ScriptRoot::QueueLoadBytes(ScriptLoadClient* client, const UInt8* bytes, UPInt size,
                                ScriptLoadListener* listener) {
  if (!mpMovie || !client) return false;
  ScriptRootLoadRequest* request = new ScriptRootLoadRequest(ScriptRootLoadRequest::kKind_Movie, client, "");
  if (!request) return false;
  request->pListener = listener;
  ThreadedLoadEntry* entry = ThreadedLoadEntry::CreateFromBytes(request, mpMovie, bytes, size);
  if (!entry) return false;
  mpMovie->AddLoadQueueEntryLinked(entry);
  return true;
}

void ScriptRoot::ReleaseLoadListeners() {
  // Just the listener references go; the entries stay queued and can still report to their
  // clients.
  if (!mpMovie) return;
  // Every entry of a movie with this root was made here.
  for (Vyx::LoadQueueEntry* entry = mpMovie->GetFirstLoadQueueEntry(); entry; entry = entry->pNext)
    if (Vyx::ScriptLoadRequest* request = entry->GetRequest())
      static_cast<ScriptRootLoadRequest*>(request)->pListener.Clear();
}

void ScriptRoot::LoadProtocolImage(ScriptRootLoadRequest* request) {
  if (!mpMovie || !request || request->IsStale()) return;
  const char* url = request->URL.ToCStr();
  bool img = true, immediate = false;
  // The flags are taken from the URL again, as callers hand over nothing but the request.
  if (!Vyx::MovieLoaderImpl::IsProtocolImage(url, &img, &immediate)) {
    ReportLoadFailure(mpMovie, request, "Failed loading URL \"%s\"");
    return;
  }
  Ptr<Vyx::LoaderStateSet> states = Ptr<Vyx::LoaderStateSet>::Adopt(mpMovie->CreateLoaderStateSet());
  Vyx::ImageCreator* creator = states ? Vyx::AsImageCreator(states->GetImageCreator()) : nullptr;
  if (!creator) {
    ReportLoadFailure(mpMovie, request, "ImageCreator is not installed, failed to load image \"%s\"");
    return;
  }
  Vyx::ImageCreateInfo info;
  info.Type = Vyx::ImageCreateInfo::kType_Protocol;
  info.pHeap = mpMovie->GetHeap();
  info.Flags = 1;
  info.Use = 1;
  info.pLog = LogOf(mpMovie);
  info.pFileOpener = states->GetLoaderStates() ? states->GetLoaderStates()->GetFileOpener() : nullptr;
  info.pReaders = Vyx::AsImageReaders(states->GetImageReaders());
  // The creator reads the protocol's own form, without the "s".
  const String name(immediate ? url + 1 : url);
  Ptr<Render::ImageBase> image = Ptr<Render::ImageBase>::Adopt(creator->LoadProtocolImage(info, name));
  if (!image) {
    ReportLoadFailure(mpMovie, request, "ImageCreator::LoadProtocolImage failed to load image \"%s\"");
    return;
  }
  Ptr<Vyx::MovieDef> def =
      Ptr<Vyx::MovieDef>::Adopt(mpMovie->CreateImageMovieDef(image.Get(), img ? 1 : 0, name, states.Get()));
  if (!def) {
    ReportLoadFailure(mpMovie, request, "Failed loading URL \"%s\"");
    return;
  }
  AddMovieDefUse(def.Get());
  // Held locally because the calls below can run script that drops the client or clears the
  // request's listener. Unlike in ThreadedLoadEntry::Poll, init and complete are delivered
  // directly here, not queued, with a test for cancellation between the steps.
  const Ptr<ScriptLoadClient> client(request->GetClient());
  const Ptr<ScriptLoadListener> listener(request->GetListener());
  client->OnOpen();
  if (listener) listener->OnLoadStarted();
  if (request->IsStale()) return;
  client->OnContent(def.Get());
  if (request->IsStale()) return;
  client->OnInit();
  if (request->IsStale()) return;
  client->OnComplete();
  if (listener) listener->OnLoadCompleted();
}

bool ScriptRoot::QueueUrlLoad(ScriptLoadClient* client, const char* url, bool binary, ScriptLoadListener* listener) {
  if (!mpMovie || !client) return false;
  ScriptRootLoadRequest* request = new ScriptRootLoadRequest(
      binary ? ScriptRootLoadRequest::kKind_Binary : ScriptRootLoadRequest::kKind_Text, client, url);
  if (!request) return false;
  request->pListener = listener;
  // The kind given here must match the request's; the outcome arrives in OnTextLoaded or
  // OnBinaryLoaded.
  Vyx::LoadFileEntry* entry = Vyx::LoadFileEntry::Create(
      binary ? Vyx::LoadFileTask::kKind_Binary : Vyx::LoadFileTask::kKind_Text, request, mpMovie);
  if (!entry) return false;
  mpMovie->AddLoadQueueEntryLinked(entry);
  return true;
}

namespace {

// The URL loader's share of a finished file read: the data first, then
// "open", "progress" and "complete"; "Can't open" when it failed.
void DeliverUrlLoad(Vyx::ScriptLoadRequest* base, SInt32 size, bool success, const String* text, const UInt8* bytes,
                    UPInt byteCount) {
  ScriptRootLoadRequest* request = static_cast<ScriptRootLoadRequest*>(base);
  if (!request || request->IsStale()) return;
  ScriptLoadClient* client = request->GetClient();
  if (!success) {
    String message("Can't open ");
    message.Append(request->URL.ToCStr(), request->URL.GetSize());
    client->OnIoError(message.ToCStr());
    return;
  }
  // A non-null text marks a text load; otherwise the bytes are given. The data goes first so that
  // a complete handler can already read it.
  if (text) client->OnText(*text);
  else client->OnBytes(bytes, byteCount);
  // A negative size counts as 0. A read of 512 bytes reports 512 of 512, as there is one progress
  // event for the whole file.
  const UInt32 count = UInt32(size > 0 ? size : 0);
  if (!request->IsStale()) client->OnOpen();
  if (!request->IsStale()) client->OnProgress(count, count);
  if (!request->IsStale()) client->OnComplete();
}

}  // namespace

void ScriptRoot::OnTextLoaded(Vyx::ScriptLoadRequest* request, Vyx::LoaderStateSet*, const String& text, SInt32 value,
                              bool success) {
  DeliverUrlLoad(request, value, success, &text, nullptr, 0);
}

void ScriptRoot::OnBinaryLoaded(Vyx::ScriptLoadRequest* request, Vyx::LoaderStateSet*, const UInt8* bytes,
                                UPInt size, SInt32 value, bool success) {
  DeliverUrlLoad(request, value, success, nullptr, bytes, size);
}

bool ScriptRoot::QueueLoaderEvent(Vyx::DisplayObjectBase* target, ScriptRootLoadRequest* request, bool complete) {
  if (!target) target = mpStage;
  Ptr<LoaderEventCall> call = Ptr<LoaderEventCall>::Adopt(new LoaderEventCall(request, complete));
  if (!call) return false;
  // The queue node keeps the call alive through its extra, so the local reference may go.
  if (target && QueueCallback(kLevel_Loader, target, LoaderEventCall::Run, call.Get())) return true;
  // Without a stage nothing could run the queue: deliver now.
  call->Deliver();
  return true;
}

void ScriptRoot::AddMovieDefUse(Vyx::MovieDef* def) {
  for (UPInt i = 0; i < mLoadedDefs.GetSize(); ++i) {
    // Uses counts loads, but the root holds one reference however many there are: two loads of the
    // same definition give Uses 2 and one AddRef.
    if (mLoadedDefs[i].pDef == def) {
      ++mLoadedDefs[i].Uses;
      return;
    }
  }
  LoadedDefUse use;
  use.pDef = def;
  use.Uses = 1;
  // The reference is taken only when the entry was stored, so that list and references agree.
  if (mLoadedDefs.PushBack(use)) def->AddRef();
}

bool ScriptRoot::ReleaseMovieDefUse(Vyx::MovieDef* def) {
  for (UPInt i = 0; i < mLoadedDefs.GetSize(); ++i) {
    if (mLoadedDefs[i].pDef != def) continue;
    // From 2 uses the count goes to 1 and the answer is false; from 1 it goes to 0, the entry
    // leaves the list and the reference is dropped. True therefore means the last use, after which
    // def may be gone unless the caller holds it.
    if (--mLoadedDefs[i].Uses > 0) return false;
    mLoadedDefs.RemoveAt(i);
    def->Release();
    return true;
  }
  return false;
}

void ScriptRoot::ReleaseLoadedDefs() {
  // One release per entry, whatever its Uses, to match the one AddRef.
  for (UPInt i = 0; i < mLoadedDefs.GetSize(); ++i) mLoadedDefs[i].pDef->Release();
  mLoadedDefs.Clear();
}

bool IsClassOfMovieDef(ScriptObject* object, Vyx::MovieDef* def) {
  TypeTraits* traits = object ? object->GetTraits() : nullptr;
  return traits && IsFileOfDef(traits->GetAbcFile(), def);
}

// The content is taken from the loader first, then running loads are cancelled, then the
// definition's use is given back, with or without stop. The clean-up under stop happens just when
// that was the last use, so other content of the same definition keeps its listeners, fonts and
// sounds.
void ScriptRoot::UnloadLoaderContent(ScriptLoadClient* loader, bool stop, bool collect) {
  if (!loader) return;
  const Ptr<ScriptLoadClient> hold(loader);
  const Ptr<Vyx::DisplayObjectBase> content = Ptr<Vyx::DisplayObjectBase>::Adopt(loader->OnUnload());
  loader->CancelLoads();
  if (content) {
    // Content under the Loader goes with its children below.
    if (!content->GetParent() && !content->IsUnloaded()) content->OnUnload();
    // Held across ReleaseMovieDefUse, which can drop the root's reference while the calls below
    // still need the pointer.
    const Ptr<Vyx::MovieDef> def(content->GetResourceMovieDef());
    if (def && ReleaseMovieDefUse(def.Get()) && stop) {
      mBroadcasts.RemoveObjectsOf(def.Get());
      ScriptObject* stage = mpStage ? mpStage->GetStageBinding()->GetScriptObject() : nullptr;
      if (stage && mpLibrary) mpLibrary->PurgeListeners(stage, IsCodeOfDef, def.Get());
      if (mpMovie) mpMovie->UnregisterFontsOf(def.Get());
      // The sounds whose classes came from the definition stop and let go.
      if (Vyx::Sprite* rootSprite = mpMovie ? mpMovie->GetRootSprite() : nullptr)
        rootSprite->RemoveSoundObjectsOf(def.Get());
      ForgetPointerObjectsOf(def.Get());
    }
    if (DisplayObjectBinding* binding = BindingOf(content.Get())) binding->SetStrongHold(false);
    loader->RemoveChildren();
  }
  CycleCollector* collector = collect ? mpMemoryContext->GetCollector() : nullptr;
  // Adds to the flags already requested, so earlier requests survive. This asks for a collection
  // and does not run one here.
  if (collector) collector->SetRequestedFlags(collector->GetRequestedFlags() | MemoryContext::kRequestFullCollection);
}

void ScriptRoot::AddToAdvanceLists(Vyx::DisplayObjectBase* object) {
  Vyx::InteractiveObject* interactive = object && !object->GetParent() ? object->AsInteractive() : nullptr;
  if (!interactive) return;
  interactive->AddToAdvanceList();
  interactive->UpdateAdvanceStatus();
}

bool ScriptRoot::FindSymbolInLoadedMovies(ClassObject* classObject, Vyx::ResourceBindData* out) {
  *out = Vyx::ResourceBindData();
  InstanceTraits* traits = classObject ? classObject->GetInstanceTraits() : nullptr;
  if (!traits) return false;
  const ScriptString name = traits->GetQualifiedName(true);
  for (UPInt i = 0; i < mLoadedDefs.GetSize(); ++i) {
    // The first definition in the list that exports the name wins. A lookup that found nothing may
    // have written to out, hence the second reset below.
    if (mLoadedDefs[i].pDef->GetExportedResource(out, name.ToCStr(), nullptr) && out->pResource) return true;
  }
  *out = Vyx::ResourceBindData();
  return false;
}

UInt32 ScriptRoot::GetMovieDefUses(Vyx::MovieDef* def) const {
  for (UPInt i = 0; i < mLoadedDefs.GetSize(); ++i)
    if (mLoadedDefs[i].pDef == def) return mLoadedDefs[i].Uses;
  // A definition that is not in the list has no uses.
  return 0;
}

}  // namespace AS3
}  // namespace Ambrel
