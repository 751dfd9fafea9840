// ScriptRoot - the stage, the character factory and the dispatch of
// queued display-object events.
#include "as3/lib/flash_display/DisplayObjectClass.h"
#include "as3/lib/flash_display/Sprite.h"
#include "as3/lib/flash_events/EventDispatcher.h"
#include "as3/root/MovieVirtualMachine.h"
#include "as3/root/ScriptRoot.h"
#include "as3/root/bindings/ScriptDisplayObjects.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/MovieData.h"
#include "movie/load/MovieDef.h"

namespace Ambrel {
namespace AS3 {

namespace {

bool HasListener(ScriptObject* object, const ScriptString& name) {
  EventDispatcher* dispatcher = AsEventDispatcher(object);
  return dispatcher && dispatcher->HasEventListener(name);
}

}  // namespace

DisplayObjectBinding* ScriptRoot::BindingOf(Vyx::DisplayObjectBase* object) { return GetScriptBinding(object); }

ClassDomain* ScriptRoot::ClassDomainOfTarget(Vyx::TimelineTarget* sprite) {
  // Only the script side's sprites hand out this runner.
  DisplayObjectBinding* binding = GetScriptBinding(static_cast<Vyx::Sprite*>(sprite));
  return binding ? binding->GetClassDomain() : nullptr;
}

void ScriptRoot::UnloadRootLevel() {
  if (!mpStage) return;
  if (mpMovie) mpMovie->SetRootSprite(nullptr);
  // Children unload while the stage is whole.
  if (!mpStage->IsUnloaded()) mpStage->OnUnload();
}

void ScriptRoot::ReleaseStage() {
  if (!mpStage) return;
  UnloadRootLevel();
  StageObject* stage = mpStage;
  mpStage = nullptr;
  // The stage's binding holds its script object, which holds the stage.
  stage->GetStageBinding()->ReleaseScriptObject();
  stage->ReleaseLocal();
}

bool ScriptRoot::SetRootMovie(Vyx::MovieDef* def) {
  if (!def || mpStage || !CreateVM()) return false;
  StageObject* stage = new (mpMovie->GetHeap()) StageObject(def, this);
  if (!stage) return false;
  mpStage = stage;  // the creation reference
  // The stage is character 0 like the root clip: its class must not come
  // from the root clip's symbol class.
  stage->GetStageBinding()->SetClassNameOverride("flash.display.Stage");
  if (!mpMovie->SetLevelMovie(stage, 0) || !stage->InitFirstAdvance() || !stage->CreateRootClip()) return false;
  mpMovie->SetRootSprite(stage->GetRootClip());
  return true;
}

void ScriptRoot::Reset() {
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
  if (!mpVM || mpVM->IsExceptionPending()) return;
  EventDispatcher* dispatcher = AsEventDispatcher(object);
  if (!dispatcher) return;
  dispatcher->DispatchNamedEvent(mNames[name], object, false);
}

void ScriptRoot::DispatchQueuedEvent(DisplayObjectBinding* binding, const Vyx::CoreEvent& event) {
  if (!binding) return;
  Vyx::DisplayObjectBase* display = binding->GetDisplayObject();
  GcRef<ScriptObject> object(binding->GetScriptObject());
  ScriptObject* o = object.Get();
  switch (event.Id) {
    case kEvent_StageFirst:
      if (display) display->SetFlags(Vyx::kDOFlag_Added);
      binding->SetStrongHold(true);
      break;
    case kEvent_EnterFrame:
      if (HasListener(o, mNames[kName_enterFrame])) DispatchByName(binding, o, kName_enterFrame);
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
      if (HasListener(o, mNames[kName_added])) DispatchByName(binding, o, kName_added);
      if (binding->IsOnStage() && CreateVM()) DispatchByName(binding, o, kName_addedToStage);
      break;
    case kEvent_Removed:
      if (display) display->SetDepth(0);
      if (o && HasListener(o, mNames[kName_removed])) DispatchByName(binding, o, kName_removed);
      if (o && (binding->GetBindingFlags() & DisplayObjectBinding::kBinding_OnStageAtUnload) && CreateVM())
        DispatchByName(binding, o, kName_removedFromStage);
      if (display && !display->HasFlags(Vyx::kDOFlag_UnloadSent)) display->OnUnload();
      break;
    case kEvent_Activate:
      if (HasListener(o, mNames[kName_activate])) DispatchByName(binding, o, kName_activate);
      break;
    case kEvent_Deactivate:
      if (HasListener(o, mNames[kName_deactivate])) DispatchByName(binding, o, kName_deactivate);
      break;
    case kEvent_Render:
      if (HasListener(o, mNames[kName_render])) DispatchByName(binding, o, kName_render);
      break;
    case kEvent_Resize:
      if (o) DispatchByName(binding, o, kName_resize);
      break;
    case kEvent_FrameConstructed:
      if (HasListener(o, mNames[kName_frameConstructed])) DispatchByName(binding, o, kName_frameConstructed);
      break;
    case kEvent_ExitFrame:
      if (HasListener(o, mNames[kName_exitFrame])) DispatchByName(binding, o, kName_exitFrame);
      break;
    default: break;
  }
}

UPInt ScriptRoot::DispatchBroadcastNow(UInt32 id) {
  mBroadcasts.Dispatch(id);
  return mBroadcasts.GetEntryCount(id);
}

UPInt ScriptRoot::DispatchListenersAtOnce(UInt32 id) {
  struct Visit {
    ScriptRoot* pRoot;
    Vyx::CoreEvent Event;
  } visit = {this, Vyx::CoreEvent(id)};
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
  Sprite* sprite = static_cast<Sprite*>(object);
  if (!sprite->HasFrameScripts()) return;
  CountedValue function;
  if (!sprite->GetFrameScript(frame, &function)) return;
  QueueScriptCall(binding->GetDisplayObject(), object, function);
}

void ScriptRoot::RunFrameConstructedPhase() {
  if (mpStage) mpStage->RunFrameConstructedPhase();
}

// Root movie progress

// The LoaderInfo of the root clip's script object, or null.
EventDispatcher* ScriptRoot::RootLoaderInfo() {
  SpriteObject* clip = mpStage ? mpStage->GetRootClip() : nullptr;
  ScriptObject* object = clip ? clip->GetSpriteBinding()->GetScriptObject() : nullptr;
  if (!object) return nullptr;
  CountedValue v;
  v.AssignObject(object);
  DisplayObject* display = DisplayObject::FromValue(v);
  return display ? AsEventDispatcher(display->GetLoaderInfo()) : nullptr;
}

void ScriptRoot::RootLoadProgress(bool frameStepped) {
  if (mRootLoadFlags & kRootLoad_Complete) return;
  EventDispatcher* info = RootLoaderInfo();
  if (!info) {
    mRootLoadFlags |= kRootLoad_Complete;
    return;
  }
  GcRef<ScriptObject> hold(info);
  if (!(mRootLoadFlags & kRootLoad_InitSent)) {
    mRootLoadFlags |= kRootLoad_InitSent;
    if (info->HasEventListener(mNames[kName_init])) info->DispatchNamedEvent(mNames[kName_init], info, false);
  }
  Vyx::MovieDef* def = mpMovie ? mpMovie->GetMovieDef() : nullptr;
  const Vyx::MovieDataContent* content = def && def->GetMovieData() ? def->GetMovieData()->GetContent() : nullptr;
  (void)frameStepped;
  if (content && content->GetLoadState() <= Vyx::kLoadState_Loading) return;
  mRootLoadFlags |= kRootLoad_Complete;
  if (info->HasEventListener(mNames[kName_complete]))
    info->DispatchNamedEvent(mNames[kName_complete], info, false);
  if (mpVM && mpVM->IsExceptionPending()) mpVM->OutputAndClearException();
}

}  // namespace AS3
}  // namespace Ambrel
