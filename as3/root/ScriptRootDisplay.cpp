// ScriptRoot - the stage, the character factory and the dispatch of
// queued display-object events.
#include "as3/root/LibraryServices.h"
#include "as3/root/MovieVirtualMachine.h"
#include "as3/root/ScriptRoot.h"
#include "as3/root/bindings/ScriptDisplayObjects.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/MovieData.h"
#include "movie/load/MovieDef.h"

namespace Ambrel {
namespace AS3 {

// Ties the script side to the display tree: it builds and tears down the stage, hands remembered
// member values to objects that appear, turns queued core events into script events and reports
// the load progress of the root movie. SetRootMovie creates the stage and Reset releases it;
// mpStage is the shared state between them, null before the one and after the other. Queued events
// pass through DispatchQueuedEvent, which raises mFrameListenerDepth around frame listeners so
// that RunNestedFrame and RunJumpPhase can tell when they are called from inside one.
DisplayObjectBinding* ScriptRoot::BindingOf(Vyx::DisplayObjectBase* object) { return GetScriptBinding(object); }

ClassDomain* ScriptRoot::ClassDomainOfTarget(Vyx::TimelineTarget* sprite) {
  // Only the script side's sprites hand out this runner.
  DisplayObjectBinding* binding = GetScriptBinding(static_cast<Vyx::Sprite*>(sprite));
  return binding ? binding->GetClassDomain() : nullptr;
}

void ScriptRoot::UnloadRootLevel() {
  if (!mpStage) return;
  // The movie unloads the stage, runs what that queued and drops every
  // level.
  if (mpMovie && !mpStage->IsUnloaded() && mpMovie->GetLevelObject(0) == mpStage) {
    // Taken while the stage still sits at level 0 and has not been unloaded. A stage that is no
    // longer a level, or has been unloaded already, goes through UnloadStage instead.
    mpMovie->UnloadLevel(0);
    return;
  }
  UnloadStage();
}

// Expects a non-null mpStage, which both callers test first. The movie's root sprite is cleared
// before OnUnload so that the movie does not point at a clip that is being unloaded, and the
// IsUnloaded test keeps a later ReleaseStage from unloading the same stage twice.
void ScriptRoot::UnloadStage() {
  if (mpMovie) mpMovie->SetRootSprite(nullptr);
  // Children unload while the stage is whole.
  if (!mpStage->IsUnloaded()) mpStage->OnUnload();
}

void ScriptRoot::ReleaseStage() {
  if (!mpStage) return;
  UnloadStage();
  StageObject* stage = mpStage;
  // The member is cleared before the references go, so code that runs during the release finds no
  // stage rather than one half gone. The local pointer carries the rest of the work.
  mpStage = nullptr;
  // The stage's binding holds its script object, which holds the stage.
  stage->GetStageBinding()->ReleaseScriptObject();
  // Gives back the creation reference from SetRootMovie. The script object has to go first: while
  // it still holds the stage, this release alone could not free it.
  stage->ReleaseLocal();
}

bool ScriptRoot::SetRootMovie(Vyx::MovieDef* def) {
  // One root at a time: while mpStage is set a further call is refused, until ReleaseStage clears
  // it. CreateVM is tested last, so a refused call does not start a virtual machine.
  if (!def || mpStage || !CreateVM()) return false;
  // Keyboard focus sends script sprites focus events only, no roll events.
  mpMovie->SetFocusRollEventsOff(true);
  StageObject* stage = new (mpMovie->GetHeap()) StageObject(def, this);
  if (!stage) return false;
  mpStage = stage;  // the creation reference
  if (!mpMovie->SetLevelMovie(stage, 0) || !stage->InitFirstAdvance() || !stage->CreateRootClip()) return false;
  mpMovie->SetRootSprite(stage->GetRootClip());
  // Comes last, when the stage has its first advance and its root clip behind it, so that setters
  // run by the stored values meet a complete stage.
  ApplyPendingMembers(stage);
  return true;
}

// Display roots

namespace {

// The first of d and its parents whose script object has a LoaderInfo.
Vyx::DisplayObjectBase* FindMovieRootFrom(const LibraryServices* library, Vyx::DisplayObjectBase* d) {
  // The walk starts at d itself, so an object with its own LoaderInfo is its own root. A null d
  // returns null at once, and objects without a script object are passed over.
  for (; d; d = d->GetParent()) {
    ScriptObject* script = GetBoundScriptObject(d);
    if (script && library->GetLoaderInfo(script)) return d;
  }
  return nullptr;
}

}  // namespace

Vyx::DisplayObjectBase* ScriptRoot::FindMovieRoot(DisplayObjectBinding* binding) {
  return binding ? FindMovieRootFrom(mpLibrary, binding->GetDisplayObject()) : nullptr;
}

Vyx::DisplayObjectBase* ScriptRoot::GetRootOf(Vyx::DisplayObjectBase* object) {
  // Only a container counts as a root here. If a loaded object that has a LoaderInfo is no
  // container, the search goes on from its parent; when nothing is left, or object is null, the
  // root clip of the stage is the answer. RootLoadProgress relies on the null case.
  for (Vyx::DisplayObjectBase* found = FindMovieRootFrom(mpLibrary, object); found;
       found = FindMovieRootFrom(mpLibrary, found->GetParent())) {
    if (found->AsContainer()) return found;
  }
  return mpStage ? mpStage->GetRootClip() : nullptr;
}

bool ScriptRoot::GetDisplayMatrix(ScriptObject* object, Render::Matrix2D* out) {
  // A null out or object ends here as well, and out stays untouched whenever the result is false.
  Vyx::DisplayObjectBase* display = out && object ? mpLibrary->PeekDisplayObject(object) : nullptr;
  if (!display) return false;
  *out = display->GetWorldMatrix();
  // Only the two translation cells are scaled, the rest of the matrix stays as it is: a
  // translation of 200 comes out as 10.
  out->M[0][3] *= 0.05f;
  out->M[1][3] *= 0.05f;
  return true;
}

// Pending members

ScriptStringNode* ScriptRoot::GetPendingMemberPath(Vyx::DisplayObjectBase* object, ScriptString* holder) {
  DisplayObjectBinding* binding = BindingOf(object);
  ScriptStringManager* strings = GetStringManager();
  if (!binding || !strings) return nullptr;
  String path;
  binding->GetAbsolutePath(&path);
  *holder = ScriptString::Adopt(strings->CreateNode(path.ToCStr(), path.GetSize()));
  // The node is borrowed from holder, so the caller must keep holder alive for as long as it uses
  // the returned path.
  return holder->GetNode();
}

void ScriptRoot::ApplyPendingMembers(Vyx::DisplayObjectBase* object) {
  if (!mpMovie || !mpVM || !object || mpVM->IsExceptionPending()) return;
  // Held for the whole method, because SetProperty can run a script setter that drops other
  // references to the object.
  GcRef<ScriptObject> target(GetBoundScriptObject(object));
  if (!target) return;
  ScriptString holder;
  ScriptStringNode* path = GetPendingMemberPath(object, &holder);
  // Taking the list detaches it from the movie, so this method now owns each record and must
  // either destroy it or queue it again.
  Vyx::PendingAssignment* list = path ? mpMovie->TakePendingVariables(path) : nullptr;
  Vyx::PendingAssignment* kept = nullptr;
  Vyx::PendingAssignment** keptTail = &kept;
  while (list) {
    PendingMember* record = static_cast<PendingMember*>(list);
    list = list->pNext;
    // Unlinked before the setter runs, since the record ends up either destroyed or at the tail of
    // the kept list, and both need it free of its old neighbour.
    record->pNext = nullptr;
    target->SetProperty(Multiname(mpVM->GetPublicNamespace(), record->GetName()), record->GetValue());
    // A setter that raises costs only its own member: the error is printed, the object is marked
    // and the next record is tried.
    if (mpVM->IsExceptionPending()) {
      mpVM->OutputAndClearException();
      MarkScriptError(object);
    }
    if (record->IsPermanent()) {
      *keptTail = record;
      keptTail = &record->pNext;
    } else {
      record->Destroy();
    }
  }
  // Back in their order: the movie links every record after the first
  // of the list, so the first goes in first and the rest last to first.
  if (!kept) return;
  Vyx::PendingAssignment* rest = kept->pNext;
  // With kept records A, B, C the calls are A, then C, then B. Each later record is linked right
  // behind A, so the list grows from A to A C to A B C, which is the order it had.
  mpMovie->QueueSetVariable(path, kept);
  Vyx::PendingAssignment* reversed = nullptr;
  while (rest) {
    Vyx::PendingAssignment* next = rest->pNext;
    rest->pNext = reversed;
    reversed = rest;
    rest = next;
  }
  while (reversed) {
    Vyx::PendingAssignment* next = reversed->pNext;
    mpMovie->QueueSetVariable(path, reversed);
    reversed = next;
  }
}

void ScriptRoot::Reset() {
  // Parked unloads finish and the event nodes are recycled while mpStage is still set;
  // ReleaseStage comes last because it clears the stage.
  FinishParkedUnloads();
  mEventQueue.RecycleNodes();
  ReleaseStage();
}

Vyx::DisplayObjectBase* ScriptRoot::GetStageObject(Vyx::DisplayObjectBase* object) {
  (void)object;
  return mpStage;
}

Vyx::DisplayObjectBase* ScriptRoot::CreateDisplayObject(Vyx::MovieImpl* movie, const Vyx::CharacterLookup& lookup,
                                                        Vyx::InteractiveObject* parent, UInt32 characterId,
                                                        UInt32 characterType) {
  return CreateCharacterObject(this, movie, lookup, parent, characterId, characterType);
}

// Name tree

namespace {

Vyx::NameTreeNode* NewNameNode(Heap* heap, Vyx::DisplayObjectBase* object) {
  // The cast to DisplayObject holds only for the objects this test lets through, so the name is
  // asked for after it. Everything else, and objects without an instance name, appear as
  // "Unnamed".
  const bool named = (object->IsInteractive() || object->GetObjectType() == 1) &&
                     static_cast<Vyx::DisplayObject*>(object)->HasInstanceName();
  const ScriptString name = named ? static_cast<Vyx::DisplayObject*>(object)->GetName() : ScriptString();
  return new (heap) Vyx::NameTreeNode(String(named ? name.ToCStr() : "Unnamed"));
}

struct NameTreeStep {
  Vyx::DisplayObjContainer* pContainer;
  Vyx::NameTreeNode* pNode;
};

}  // namespace

Vyx::NameTreeNode* ScriptRoot::CreateNameTree(Heap* heap) {
  Vyx::DisplayObjectBase* level0 = mpMovie ? mpMovie->GetLevelObject(0) : nullptr;
  if (!level0 || !heap) return nullptr;
  Vyx::NameTreeNode* root = NewNameNode(heap, level0);
  if (!root) return nullptr;
  // Depth first without recursion: script trees may be deep.
  ArrayLH<NameTreeStep> pending;
  // The stack holds containers whose own node is already in the tree but whose children are not.
  // Siblings keep their display list order because one pass adds them all; only the order in which
  // subtrees are filled is last to first.
  if (Vyx::DisplayObjContainer* c = level0->AsContainer()) pending.PushBack(NameTreeStep{c, root});
  while (pending.GetSize()) {
    const NameTreeStep step = pending.Back();
    pending.PopBack();
    const Vyx::DisplayList& list = step.pContainer->GetDisplayList();
    for (UPInt i = 0; i < list.GetCount(); ++i) {
      Vyx::DisplayObjectBase* child = list.GetObject(i);
      Vyx::NameTreeNode* node = child ? NewNameNode(heap, child) : nullptr;
      if (!node) continue;
      if (!step.pNode->AddChild(node)) {
        // A node that could not be attached has no owner in the tree, so it is released here. Its
        // children are left out too, as the child is not pushed.
        node->Release();
        continue;
      }
      if (Vyx::DisplayObjContainer* c = child->AsContainer()) pending.PushBack(NameTreeStep{c, node});
    }
  }
  return root;
}

// Queued events

void ScriptRoot::DispatchByName(DisplayObjectBinding* binding, ScriptObject* object, BuiltinName name) {
  (void)binding;
  // With an exception pending nothing is dispatched, so one failing listener also holds back the
  // events that follow until the exception is cleared.
  if (!mpVM || mpVM->IsExceptionPending() || !mpLibrary->IsEventDispatcher(object)) return;
  mpLibrary->DispatchNamedEvent(object, mNames[name], object, false);
}

bool ScriptRoot::HasListener(ScriptObject* object, BuiltinName name) const {
  return object && mpLibrary->HasEventListener(object, mNames[name]);
}

void ScriptRoot::DispatchQueuedEvent(DisplayObjectBinding* binding, const Vyx::CoreEvent& event) {
  if (!binding) return;
  Vyx::DisplayObjectBase* display = binding->GetDisplayObject();
  // Keeps the script object alive through the listeners below. It is null when the binding has no
  // script object yet, which the cases test or leave to HasListener.
  GcRef<ScriptObject> object(binding->GetScriptObject());
  ScriptObject* o = object.Get();
  switch (event.Id) {
    case kEvent_StageFirst:
      if (display) display->SetFlags(Vyx::kDOFlag_Added);
      binding->SetStrongHold(true);
      break;
    case kEvent_EnterFrame:
      // The listener test comes first to spare the event dispatch for objects that nobody listens
      // to.
      if (HasListener(o, kName_enterFrame)) DispatchByName(binding, o, kName_enterFrame);
      break;
    case kEvent_CreateScriptObject:
      if (!o && binding->CreateScriptObject() && mpVM && mpVM->IsExceptionPending()) {
        mpVM->OutputAndClearException();
        MarkScriptError(display);
      }
      break;
    case kEvent_Construct:
      binding->ConstructScriptObject(true);
      break;
    case kEvent_Added:
      if (!o) break;
      if (HasListener(o, kName_added)) DispatchByName(binding, o, kName_added);
      // Asked after the "added" listeners have run, so an object that such a listener took off the
      // stage gets no "addedToStage".
      if (binding->IsOnStage() && CreateVM()) DispatchByName(binding, o, kName_addedToStage);
      break;
    case kEvent_Removed:
      if (display) display->SetDepth(0);
      if (o && HasListener(o, kName_removed)) DispatchByName(binding, o, kName_removed);
      // By now the object may have left the stage, so the flag recorded at unload decides about
      // "removedFromStage", not IsOnStage.
      if (o && (binding->GetBindingFlags() & DisplayObjectBinding::kBinding_OnStageAtUnload) && CreateVM())
        DispatchByName(binding, o, kName_removedFromStage);
      // Unloading waits until both removal events are out, and is skipped for an object that
      // already carries the sent flag.
      if (display && !display->HasFlags(Vyx::kDOFlag_UnloadSent)) display->OnUnload();
      break;
    case kEvent_Activate:
      if (HasListener(o, kName_activate)) mpLibrary->DispatchCoreEvent(o, event, display);
      break;
    case kEvent_Deactivate:
      if (HasListener(o, kName_deactivate)) mpLibrary->DispatchCoreEvent(o, event, display);
      break;
    case kEvent_Render:
      if (HasListener(o, kName_render)) mpLibrary->DispatchCoreEvent(o, event, display);
      break;
    case kEvent_Resize:
      if (o && mpLibrary->IsEventDispatcher(o)) mpLibrary->DispatchCoreEvent(o, event, display);
      break;
    case kEvent_FrameConstructed:
    case kEvent_ExitFrame: {
      const BuiltinName name = event.Id == kEvent_ExitFrame ? kName_exitFrame : kName_frameConstructed;
      if (!HasListener(o, name)) break;
      // RunJumpPhase reads this depth. A counter rather than a flag, because a listener can lead
      // to another frame event before it returns.
      ++mFrameListenerDepth;
      DispatchByName(binding, o, name);
      --mFrameListenerDepth;
      break;
    }
    default: break;
  }
}

UPInt ScriptRoot::DispatchBroadcastNow(UInt32 id) {
  mBroadcasts.Dispatch(id);
  // Counted after the dispatch, so entries that listeners added or removed meanwhile are
  // reflected.
  return mBroadcasts.GetEntryCount(id);
}

UPInt ScriptRoot::DispatchListenersAtOnce(UInt32 id) {
  struct Visit {
    ScriptRoot* pRoot;
    Vyx::CoreEvent Event;
  } visit = {this, Vyx::CoreEvent(id)};
  // The lambda captures nothing and gets the root and the event through the context pointer. Visit
  // lives on this stack frame, which is enough as the visits happen before the call returns.
  return mBroadcasts.ForEachListener(
      id,
      [](Vyx::DisplayObjectBase* object, void* context) {
        Visit* v = static_cast<Visit*>(context);
        if (DisplayObjectBinding* binding = GetScriptBinding(object)) v->pRoot->DispatchQueuedEvent(binding, v->Event);
      },
      &visit);
}

void ScriptRoot::QueueFrameScript(DisplayObjectBinding* binding, UInt32 frame) {
  if (!binding || !binding->AsSprite()) return;
  ScriptObject* object = binding->GetScriptObject();
  if (!object) return;
  CountedValue function;
  // A frame without a script ends here. One that has a script is only queued, not run.
  if (!mpLibrary->GetFrameScript(object, frame, &function)) return;
  QueueScriptCall(binding->GetDisplayObject(), object, function);
}

bool ScriptRoot::BeginFrameConstruction(Vyx::Sprite* sprite) {
  // False for a null sprite or when the list cannot grow. The sprite is then not listed, so
  // EndFrameConstruction must not be called for it.
  return sprite && mFrameConstructions.PushBack(sprite);
}

void ScriptRoot::EndFrameConstruction(Vyx::Sprite* sprite) {
  (void)sprite;
  // Begin and End must nest like brackets: the sprite that ends is the one listed last.
  AMB_ASSERT(mFrameConstructions.GetSize() && mFrameConstructions[mFrameConstructions.GetSize() - 1] == sprite);
  if (mFrameConstructions.GetSize()) mFrameConstructions.PopBack();
}

void ScriptRoot::ConstructWaitingFrameChildren() {
  // A nested frame of a child constructed here leaves the rest to this
  // loop, so that a frame of many such buttons does not nest one deeper
  // each.
  if (mConstructingWaitingChildren) return;
  // Makes nested calls return at once. The loop below reads the size afresh on each pass, so it
  // also reaches a placement that a constructor listed and that is still there.
  mConstructingWaitingChildren = 1;
  // Constructors may list and unlist placements above the one taken; the
  // ones below stay.
  for (UPInt i = 0; i < mFrameConstructions.GetSize(); ++i) {
    DisplayObjectBinding* binding = GetScriptBinding(mFrameConstructions[i]);
    if (SpriteBinding* sprite = binding ? binding->AsSprite() : nullptr) sprite->ConstructPendingChildren();
  }
  mConstructingWaitingChildren = 0;
}

void ScriptRoot::RunNestedFrame() {
  // Only for a phase that runs: past the jumps' bound, a frame of many
  // such buttons scans no waiting children per button.
  StageFrameMarker* marker = mpStage ? mpStage->GetFrameMarker() : nullptr;
  if (!mFrameListenerDepth && marker && marker->MayRunJumpPhase()) ConstructWaitingFrameChildren();
  // From inside a frame listener RunJumpPhase returns false, so the immediate levels are not run
  // there.
  if (RunJumpPhase(true)) RunImmediateLevels();
}

bool ScriptRoot::RunJumpPhase(bool broadcasts) {
  // From a listener: the jumped clip's frame scripts are queued behind the
  // events still queued, and the queue that runs this listener runs them;
  // no broadcasts (they would queue this listener again).
  if (mFrameListenerDepth) {
    if (mpStage) mpStage->RunJumpPhase(false);
    return false;
  }
  return mpStage && mpStage->RunJumpPhase(broadcasts);
}

// Root movie progress

namespace {

// A "progress" event with the byte counts at the listeners of info (a
// dispatcher); nothing without the ProgressEvent class.
void DispatchRootProgress(const LibraryServices* library, MovieVirtualMachine* vm, ScriptObject* info,
                          const ScriptString& type, UInt32 loaded, UInt32 total) {
  ClassObject* progressClass = vm->GetLibraryClass(MovieVirtualMachine::kLib_ProgressEvent);
  if (!progressClass || !library->HasEventListener(info, type)) return;
  GcRef<ScriptObject> event =
      GcRef<ScriptObject>::Adopt(library->CreateEvent(vm, progressClass, type, false, false));
  if (!event) return;
  CountedValue v;
  v.SetNumber(double(loaded));
  event->SetProperty(Multiname(vm->GetPublicNamespace(), vm->InternConst("bytesLoaded")), v);
  v.SetNumber(double(total));
  event->SetProperty(Multiname(vm->GetPublicNamespace(), vm->InternConst("bytesTotal")), v);
  // Setting the two properties may have raised, and then the event is not sent with half its data.
  if (!vm->IsExceptionPending()) library->DispatchEvent(info, event.Get());
}

}  // namespace

void ScriptRoot::RootLoadProgress(bool frameStepped) {
  if (mRootLoadFlags & kRootLoad_Complete) return;
  Vyx::DisplayObjectBase* root = GetRootOf(nullptr);
  ScriptObject* object = root ? GetBoundScriptObject(root) : nullptr;
  ScriptObject* info = object ? mpLibrary->GetLoaderInfo(object) : nullptr;
  if (!info || !mpVM || !mpLibrary->IsEventDispatcher(info)) {
    // Without a LoaderInfo that can take events there is nothing to report, now or later, so the
    // work is marked complete and further calls return at the first test.
    mRootLoadFlags |= kRootLoad_Complete;
    return;
  }
  const GcRef<ScriptObject> hold(info);
  if (!(mRootLoadFlags & kRootLoad_InitSent)) {
    // Set before the dispatch, so that a listener leading back here does not cause a second
    // "init".
    mRootLoadFlags |= kRootLoad_InitSent;
    mpLibrary->SetLoaderInfoContent(info, object);
    if (mpLibrary->HasEventListener(info, mNames[kName_init]))
      mpLibrary->DispatchNamedEvent(info, mNames[kName_init], info, false);
  }
  Vyx::DisplayObjectBase* level0 = mpMovie ? mpMovie->GetLevelObject(0) : nullptr;
  Vyx::MovieDef* def = level0 ? level0->GetResourceMovieDef() : nullptr;
  const Vyx::MovieBindData* bind = def ? def->GetBindData() : nullptr;
  const Vyx::MovieData* data = def ? def->GetMovieData() : nullptr;
  const UInt32 loaded = bind ? bind->GetBytesBound() : 0;
  const UInt32 total = data && data->GetContent() ? data->GetContent()->GetFileLength() : 0;
  // Missing data counts as 0 bytes, so with neither bind data nor content 0 >= 0 holds and the
  // load completes at once. At 300 of 1000 bytes a "progress" goes out only if a frame was
  // stepped; at 1000 of 1000 "progress" is followed by "complete".
  const bool allLoaded = loaded >= total;
  if (frameStepped || allLoaded) DispatchRootProgress(mpLibrary, mpVM, info, mNames[kName_progress], loaded, total);
  if (allLoaded) {
    mRootLoadFlags |= kRootLoad_Complete;
    if (mpLibrary->HasEventListener(info, mNames[kName_complete]))
      mpLibrary->DispatchNamedEvent(info, mNames[kName_complete], info, false);
  }
  if (mpVM->IsExceptionPending()) mpVM->OutputAndClearException();
}

}  // namespace AS3
}  // namespace Ambrel
