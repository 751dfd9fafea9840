// ScriptRoot - the VM, the action queue and the host log of a movie. The
// parts that reach the display bindings are in ScriptRootDisplay.cpp.
#include "as3/root/ScriptRoot.h"

#include "as3/root/LibraryServices.h"
#include "as3/root/MemoryContext.h"
#include "as3/root/MovieVirtualMachine.h"
#include "as3/root/ScriptSupport.h"
#include "as3/root/SocketWorker.h"
#include "as3/root/bindings/DisplayObjectBinding.h"
#include "as3/vm/abc/DoAbcTags.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "kernel/MessageLog.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/LoaderHooks.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Runs one movie's ActionScript side: it creates the VM when first needed, loads ABC blocks into
// it, and keeps a queue of events, script calls and callbacks sorted into numbered levels. Work is
// appended to a level by the Queue methods and later run by ExecuteActions or RunImmediateLevels,
// both of which pass through RunLevel and RunEntry. OnAdvanceEnd closes an advance: it sends a
// requested render event and, on stepped frames, promotes the loader level and gives the collector
// its turn. The collector methods either collect at once or leave flags for OnAdvanceEnd to act
// on. Shutdown takes everything down in a fixed order, with the VM last.
UInt32 MessageIdOfKind(UInt32 kind) {
  switch (kind) {
    case 3: return 0x6000;
    case 2: return 0x24000;
    case 1: return kMsg_ScriptError;
    default: return kMsg_Output;
  }
}

}  // namespace

// Null for a null movie, for a root of another kind and for one without a memory context. The kind
// test is what makes the downcast valid.
ScriptRoot* GetAS3ScriptRoot(Vyx::MovieImpl* movie) {
  Vyx::ScriptRootBase* root = movie ? movie->GetScriptRootBase() : nullptr;
  if (!root || root->GetKind() != Vyx::ScriptRootBase::kKind_AS3 || !root->GetMemoryContext()) return nullptr;
  return static_cast<ScriptRoot*>(root);
}

// Both context and movie must be non-null, since they are used without a test; support may be
// null, which leaves the library null and makes CreateVM fail. The root takes its own references
// on context and support, and the destructor gives them back.
ScriptRoot::ScriptRoot(MemoryContext* context, Vyx::MovieImpl* movie, ScriptSupport* support)
    : Vyx::ScriptRootBase(movie),
      mpMemoryContext(context),
      mEventQueue(context->GetHeap()),
      mBroadcasts(context->GetHeap()),
      mNames(context->GetStringManager()),
      mpSupport(support),
      mpLibrary(support ? support->GetLibrary() : nullptr),
      mHostInterface(movie),
      mExternalCallbacks(context->GetStringManager()) {
  mpMemoryContext->AddRef();
  if (mpSupport) mpSupport->AddRef();
  movie->SetScriptRoot(this);
  movie->SetKeyboardListener(this);
}

ScriptRoot::~ScriptRoot() {
  // The movie is gone by now (it shut the root down first).
  mpMovie = nullptr;
  // With mpMovie null this pass skips the calls into the movie. If Shutdown ran before, the VM
  // pointer is already null and the ABC and socket lists are empty, so nothing in them is released
  // twice.
  Shutdown();
  mEventQueue.RecycleNodes();
  if (CycleCollector* collector = mpMemoryContext->GetCollector())
    collector->Collect(nullptr, CycleCollector::kCollectCounted);
  mpMemoryContext->Release();
  if (mpSupport) mpSupport->Release();
}

ScriptStringManager* ScriptRoot::GetStringManager() { return mpMemoryContext->GetStringManager(); }

RefCounted* ScriptRoot::GetMemoryContext() { return mpMemoryContext; }

// Can be called repeatedly: once a VM exists it returns true at once. mpVM is set only after the
// new VM reports itself initialised, so a failed attempt leaves it null and a later call tries
// again.
bool ScriptRoot::CreateVM() {
  if (mpVM) return true;
  if (!mpMovie || !mNames.IsValid() || !mpLibrary) return false;
  // Adopt takes over the reference GetState returned instead of adding another, so the state is
  // released when control goes out of scope.
  Ptr<Vyx::State> control = Ptr<Vyx::State>::Adopt(mpMovie->GetState(Vyx::kStateId_ActionControl));
  mVerbose = control ? UInt8(static_cast<Vyx::ActionControl*>(control.Get())->GetActionFlags() & 1) : 0;
  mLogLevel = 3;
  MovieVirtualMachine* vm = new (mpMovie->GetHeap())
      MovieVirtualMachine(this, this, nullptr, &mNames, mpMemoryContext->GetCollector(), mpLibrary->GetCoreLibrary());
  if (!vm) return false;
  if (!vm->IsInitialised()) {
    delete vm;
    return false;
  }
  mpVM = vm;
  mOwnsVM = 1;
  // setInterval, setTimeout, getTimer and Timer run on this movie's clock.
  mpVM->SetMovie(mpMovie);
  if (mpSupport) mpVM->SetScriptTimeout(mpSupport->GetScriptTimeoutMs());
  // Comes after SetMovie and SetScriptTimeout, so code run here already has the movie's clock and
  // any time limit the support object gives.
  mpVM->RunFramesAbove(0);
  return true;
}

void ScriptRoot::Output(UInt32 kind, const char* text) {
  MessageLog* log = mpMovie ? mpMovie->GetLog() : nullptr;
  if (!log || !text) return;
  // The text goes through "%s" and never serves as the format itself, so a percent sign in a
  // script's trace output is printed as it stands.
  log->LogMessage(MessageIdOfKind(kind), "%s", text);
}

// Queue

bool ScriptRoot::QueueEvent(UInt32 level, Vyx::DisplayObjectBase* target, const Vyx::CoreEvent& event) {
  EventQueueNode* node = mEventQueue.AppendNode(level);
  // Without a node the event is lost; false is the only sign the caller gets.
  if (!node) return false;
  node->Set(target, event);
  return true;
}

// Script calls always go to level 3, which both ExecuteActions and RunImmediateLevels are meant to
// reach. The call is made without arguments, and the node's GcRef keeps thisObject alive until
// then.
bool ScriptRoot::QueueScriptCall(Vyx::DisplayObjectBase* target, ScriptObject* thisObject, const Value& function) {
  EventQueueNode* node = mEventQueue.AppendNode(3);
  if (!node) return false;
  node->NodeKind = EventQueueNode::kKind_FrameScript;
  node->pTarget = target;
  node->pScriptObject = GcRef<ScriptObject>(thisObject);
  node->Function = function;
  return true;
}

// The target is needed even if the callback ignores it: RunEntry skips a node whose target is
// null, so such a callback would never run.
bool ScriptRoot::QueueCallback(UInt32 level, Vyx::DisplayObjectBase* target, EventQueueCallback callback,
                               RefCounted* extra) {
  EventQueueNode* node = mEventQueue.AppendNode(level);
  if (!node) return false;
  node->NodeKind = EventQueueNode::kKind_Callback;
  node->pTarget = target;
  node->pCallback = callback;
  node->pExtra = extra;
  return true;
}

void ScriptRoot::RunLevel(UInt32 level) {
  if (level >= kLevelCount) return;
  EventQueueIterator it(&mEventQueue, level);
  while (EventQueueNode* node = it.Next()) RunEntry(node);
}

void ScriptRoot::RunEntry(EventQueueNode* node) {
  Vyx::DisplayObjectBase* target = node->pTarget.Get();
  // ClearListEntries cancels an entry by setting its target to null, and this test is where the
  // cancelled entry is dropped.
  if (!target) return;
  // A "removed" entry reports an unload in progress; others skip it.
  const bool removed = node->NodeKind == EventQueueNode::kKind_CoreEvent && node->Event.Id == kEvent_Removed;
  if (!removed && target->HasFlags(Vyx::kDOFlag_Unloading | Vyx::kDOFlag_UnloadSent)) return;
  switch (node->NodeKind) {
    case EventQueueNode::kKind_CoreEvent:
      if (DisplayObjectBinding* binding = BindingOf(target)) DispatchQueuedEvent(binding, node->Event);
      break;
    case EventQueueNode::kKind_FrameScript: {
      if (!mpVM) return;
      CountedValue thisValue;
      thisValue.AssignObject(node->pScriptObject.Get());
      mpVM->CallAndDiscardResult(node->Function, thisValue, 0, nullptr, true);
      // An exception is dealt with per entry: logged, cleared and marked on the target, so one
      // failing frame script does not leave it pending for the entries after it.
      if (mpVM->IsExceptionPending()) {
        mpVM->OutputAndClearException();
        MarkScriptError(target);
      }
      break;
    }
    case EventQueueNode::kKind_Callback:
      if (node->pCallback) node->pCallback(node);
      break;
    default: break;
  }
}

void ScriptRoot::MoveLevel(UInt32 from, UInt32 to) { mEventQueue.MoveQueue(from, to); }

void ScriptRoot::ClearListEntries(UInt32 level, Vyx::DisplayObjectBase* object) {
  if (level >= kLevelCount || !object) return;
  // Entries are blanked rather than unlinked, so the level's links stay intact for a walk that is
  // under way.
  for (EventQueueNode* node = mEventQueue.GetLevel(level).pHead; node; node = node->pNext)
    if (node->pTarget.Get() == object) node->pTarget = nullptr;
}

// Returns true only if the frames ran and left an exception, which is cleared in either case;
// report decides whether it is also logged. Without a VM the pending count is simply dropped.
bool ScriptRoot::RunPendingConstructorFrames(bool report) {
  if (mPendingConstructorFrames <= 0 || !mpVM) {
    mPendingConstructorFrames = 0;
    return false;
  }
  const UInt32 count = UInt32(mPendingConstructorFrames);
  // Reset before the code runs, so a nested call made by a constructor finds 0 and does not run
  // the same frames again.
  mPendingConstructorFrames = 0;
  mpVM->ExecuteCode(count);
  if (!mpVM->IsExceptionPending()) return false;
  if (report) mpVM->OutputAndClearException();
  else mpVM->ClearException();
  return true;
}

// Socket events come first and pending constructors second, so entries they queue on these levels
// still run in this pass. The loop stops short of kLevel_Loader, whose entries wait until
// OnAdvanceEnd moves them. An exception still pending at the end is dropped without a log line.
void ScriptRoot::ExecuteActions() {
  ProcessSocketEvents();
  RunPendingConstructorFrames(false);
  for (UInt32 level = 0; level < kLevel_Loader; ++level) RunLevel(level);
  if (mpVM && mpVM->IsExceptionPending()) mpVM->ClearException();
}

void ScriptRoot::RunImmediateLevels() {
  // A handler run from here may call back into this method; the guard bit makes that inner call
  // return at once instead of running the levels nested.
  if (mImmediateRunGuard & 1) return;
  mImmediateRunGuard |= 1;
  RunLevel(0);
  RunLevel(1);
  RunLevel(3);
  mImmediateRunGuard &= UInt8(~1);
}

// Movie hooks

void ScriptRoot::OnEnterFrame() { mBroadcasts.Dispatch(kEvent_EnterFrame); }

void ScriptRoot::OnStageResized() { mBroadcasts.Dispatch(kEvent_Resize); }

void ScriptRoot::OnMovieFocus(bool focused) {
  DispatchListenersAtOnce(focused ? kEvent_Activate : kEvent_Deactivate);
  // Listeners were called directly and not through the queue, so their exception is logged here
  // rather than left for ExecuteActions, which would clear it silently.
  if (mpVM && mpVM->IsExceptionPending()) mpVM->OutputAndClearException();
}

void ScriptRoot::OnAdvanceEnd(bool frameStepped) {
  RootLoadProgress(frameStepped);
  if (mRenderRequested) {
    mBroadcasts.Dispatch(kEvent_Render);
    // Runs what the render listeners queued within the same advance.
    ExecuteActions();
    mRenderRequested = 0;
  }
  // An advance that stepped no frame ends here: loader events stay on their level and no
  // collection is started.
  if (!frameStepped) return;
  // Loader "init" and "complete" run after the frame that queued them.
  MoveLevel(kLevel_Loader, 3);
  CycleCollector* collector = mpMemoryContext->GetCollector();
  if (!collector) return;
  if (const UInt32 requested = collector->GetRequestedFlags()) {
    // Cleared before collecting, so a request made during the collection is kept for the next
    // stepped frame.
    collector->SetRequestedFlags(0);
    CollectHoldingRoot(requested);
  }
  collector->AutoCollect(&mCollectionSchedule[0], &mCollectionSchedule[1], nullptr);
}

void ScriptRoot::CollectHoldingRoot(UInt32 flags) {
  CycleCollector* collector = mpMemoryContext->GetCollector();
  if (!collector) return;
  // Holds a reference to the root display object for the length of the collection.
  const Ptr<Vyx::DisplayObjectBase> root(mpStage ? GetRootOf(nullptr) : nullptr);
  collector->Collect(nullptr, flags);
}

// Kinds 0, 1 and 2 pick a generation; other values pick none. The counted flag is added unless the
// movie still has levels and bit 4 of its second flags is clear. With no movie, as in the
// destructor's Shutdown, it is therefore always added.
void ScriptRoot::ForceCollectGarbage(UInt32 kind) {
  UInt32 flags = 0;
  if (kind == 0) flags = CycleCollector::kCollectGen0;
  else if (kind == 1) flags = CycleCollector::kCollectGen1;
  else if (kind == 2) flags = CycleCollector::kCollectGen2;
  const bool keepsLevels = mpMovie && mpMovie->GetLevelCount() && !(mpMovie->GetFlags2() & 4);
  if (!keepsLevels) flags |= CycleCollector::kCollectCounted;
  CollectHoldingRoot(flags);
}

void ScriptRoot::AdjustCollectionLock(bool lock) {
  CycleCollector* collector = mpMemoryContext->GetCollector();
  // The count is one byte; an unbalanced unlock must not wrap it.
  if (!collector || (!lock && !collector->GetSuspendCount())) return;
  collector->Suspend(lock);
}

// Collects nothing itself: the flags replace any earlier request and wait for OnAdvanceEnd. Kind 2
// asks for generations 2 and 0, kind 1 for 1 and 0, and any other value for 0 alone.
void ScriptRoot::SetCollectionMode(UInt32 kind) {
  CycleCollector* collector = mpMemoryContext->GetCollector();
  if (!collector) return;
  const UInt32 generation = kind == 2 ? UInt32(CycleCollector::kCollectGen2)
                            : kind == 1 ? UInt32(CycleCollector::kCollectGen1)
                                        : UInt32(CycleCollector::kCollectGen0);
  collector->SetRequestedFlags(generation | CycleCollector::kCollectGen0);
}

void ScriptRoot::CollectNow() {
  CycleCollector* collector = mpMemoryContext->GetCollector();
  if (!collector) return;
  // While collection is suspended the wish is stored as requested flags, which OnAdvanceEnd picks
  // up on a stepped frame.
  if (collector->GetSuspendCount()) {
    collector->SetRequestedFlags(CycleCollector::kCollectCountedAlt | CycleCollector::kCollectGen0);
    return;
  }
  CollectHoldingRoot(CycleCollector::kCollectCountedAlt);
  collector->SetLimit(collector->GetThreshold());
  collector->SetPeakRoots(0);
}

// ABC blocks

bool ScriptRoot::ExecuteAbc(RefCounted* tagData, Vyx::TimelineTarget* sprite) {
  // The VM is made here if the movie has none yet, so a movie's first ABC block brings it into
  // being.
  if (!tagData || !sprite || !CreateVM()) return false;
  AbcTagData* data = static_cast<AbcTagData*>(tagData);
  Vyx::MovieDef* def = sprite->GetTimelineMovieDef();
  ClassDomain* domain = ClassDomainOfTarget(sprite);
  LoadedAbcFile* loaded = LoadAbcTagData(mpVM, data, domain ? domain : mpVM->GetDefaultDomain(), def);
  if (!loaded) return false;
  // The VM's list does not count its files: the root holds each one for
  // its movie until shutdown.
  for (UPInt i = 0; i < mLoadedAbcFiles.GetSize(); ++i) {
    // LoadAbcTagData may hand back a file that is already listed. The extra reference is dropped
    // then, so each file is listed once and ReleaseLoadedAbcFiles releases it once.
    if (mLoadedAbcFiles[i] == loaded) {
      loaded->Release();
      return true;
    }
  }
  if (!mLoadedAbcFiles.PushBack(loaded)) loaded->Release();
  return true;
}

void ScriptRoot::ReleaseLoadedAbcFiles() {
  for (UPInt i = mLoadedAbcFiles.GetSize(); i > 0; --i) mLoadedAbcFiles[i - 1]->Release();
  mLoadedAbcFiles.Clear();
}

// Pending members

PendingMember::PendingMember(const ScriptString& name, bool permanent, const Value& value)
    : mName(name), mPermanent(permanent ? 1 : 0), mValue(value) {
  // SubKey is the hash of the name, so the two must change together; Assign copies both for that
  // reason.
  SubKey = name.GetHash();
}

PendingMember* PendingMember::Create(Heap* heap, const ScriptString& name, bool permanent, const Value& value) {
  return heap ? new (heap) PendingMember(name, permanent, value) : nullptr;
}

void PendingMember::Destroy() { delete this; }

void PendingMember::Merge(Vyx::PendingAssignment* newer) {
  // The movie merges only records of one kind of script root.
  if (newer) Assign(*static_cast<PendingMember*>(newer));
}

void PendingMember::Assign(const PendingMember& other) {
  mName = other.mName;
  mPermanent = other.mPermanent;
  mValue = other.mValue;
  SubKey = other.SubKey;
}

// Shutdown

void ScriptRoot::FinishParkedUnloads() {
  // Unloads may queue more entries; they are appended and visited too.
  for (UInt32 level = 0; level < kLevelCount; ++level) {
    for (EventQueueNode* node = mEventQueue.GetLevel(level).pHead; node; node = node->pNext) {
      if (node->NodeKind != EventQueueNode::kKind_CoreEvent || node->Event.Id != kEvent_Removed) continue;
      Vyx::DisplayObjectBase* target = node->pTarget.Get();
      if (!target) continue;
      target->SetDepth(0);
      // The flag test keeps an object that has already sent its unload from being unloaded a
      // second time.
      if (!target->HasFlags(Vyx::kDOFlag_UnloadSent)) target->OnUnload();
    }
  }
}

void ScriptRoot::OnRenderThreadWait() {
  if (mpVM) mpVM->RequestTimeCheck();
}

// The order matters: whatever holds script values (pending variables, sockets, queue nodes, load
// listeners, external callbacks, the stage) is let go first, then collected, and the VM is deleted
// only after that.
void ScriptRoot::Shutdown() {
  // The movie's records hold values of the VM.
  if (mpMovie) {
    mpMovie->ClearPendingVariables();
    mpMovie->SetKeyboardListener(nullptr);
  }
  ReleaseSocketWorkers();
  // Must come before RecycleNodes, because parked unloads are found by walking the queue's nodes.
  FinishParkedUnloads();
  mEventQueue.RecycleNodes();
  ReleaseLoadListeners();
  mExternalCallbacks.Clear();
  mExternalInterfaceResult.SetUndefined();
  ReleaseStage();
  ForceCollectGarbage(2);
  ReleaseLoadedAbcFiles();
  // Second pass for objects that only the ABC files released just above kept alive.
  ForceCollectGarbage(2);
  ReleaseLoadedDefs();
  // A VM this root does not own is only forgotten, not deleted.
  if (mpVM && mOwnsVM) {
    mpVM->SetMovie(nullptr);
    delete mpVM;
  }
  mpVM = nullptr;
}

// Sockets

SocketWorker* ScriptRoot::CreateSocketWorker(bool networkStartup, NetSocketFactory* factory,
                                             ScriptObject* socketObject) {
  MessageLog* log = mpMovie ? mpMovie->GetLog() : nullptr;
  const SocketHostList* hosts = mpSupport ? &mpSupport->GetSocketHosts() : nullptr;
  SocketWorker* worker =
      new (mpMemoryContext->GetHeap()) SocketWorker(networkStartup, factory, socketObject, hosts, log);
  if (!worker) return nullptr;
  if (!worker->IsValid() || !mSocketWorkers.PushBack(worker)) {
    worker->Release();
    return nullptr;
  }
  // The list keeps the reference from creation and the caller gets this one. ProcessSocketEvents
  // relies on that: a count of 1 means that only the list is left.
  worker->AddRef();
  return worker;
}

void ScriptRoot::ProcessSocketEvents() {
  UPInt kept = 0;
  for (UPInt i = 0; i < mSocketWorkers.GetSize(); ++i) {
    SocketWorker* worker = mSocketWorkers[i];
    // Drops workers nobody else holds and closes the gaps in place. With counts 1, 3, 1, 2 the
    // second and fourth move to slots 0 and 1, kept ends at 2 and the list shrinks to two.
    if (worker->GetRefCount() == 1) {
      worker->Release();
      continue;
    }
    mSocketWorkers[kept++] = worker;
  }
  mSocketWorkers.Resize(kept);
  // A handler may make or drop sockets: each worker is held while its
  // events run, and the list is read afresh.
  for (UPInt i = 0; i < mSocketWorkers.GetSize(); ++i) {
    Ptr<SocketWorker> worker = mSocketWorkers[i];
    worker->ProcessEvents(mpSocketSink);
  }
}

void ScriptRoot::ReleaseSocketWorkers() {
  for (UPInt i = 0; i < mSocketWorkers.GetSize(); ++i) {
    // Others may still hold the worker, so it is closed and cut off from its script object
    // explicitly; releasing the list's reference alone might not end it.
    mSocketWorkers[i]->Close();
    mSocketWorkers[i]->DetachSocketObject();
    mSocketWorkers[i]->Release();
  }
  mSocketWorkers.Clear();
}

}  // namespace AS3
}  // namespace Ambrel
