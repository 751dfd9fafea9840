// ScriptRoot - the stage, the character factory and the dispatch of
// queued display-object events.
#include "as3/lib/flash_display/Sprite.h"
#include "as3/lib/flash_events/EventDispatcher.h"
#include "as3/root/MovieVirtualMachine.h"
#include "as3/root/ScriptRoot.h"
#include "as3/root/bindings/ScriptDisplayObjects.h"
#include "movie/display/MovieImpl.h"

namespace Ambrel {
namespace AS3 {

namespace {

EventDispatcher* DispatcherOf(ScriptObject* object) {
  if (!object) return nullptr;
  CountedValue v;
  v.AssignObject(object);
  return AsEventDispatcher(v);
}

bool HasListener(ScriptObject* object, const ScriptString& name) {
  EventDispatcher* dispatcher = DispatcherOf(object);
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

// Queued events

void ScriptRoot::DispatchByName(DisplayObjectBinding* binding, ScriptObject* object, BuiltinName name) {
  (void)binding;
  if (!mpVM || mpVM->IsExceptionPending()) return;
  EventDispatcher* dispatcher = DispatcherOf(object);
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
      if (display) display->OnUnload();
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

void ScriptRoot::RootLoadProgress(bool frameStepped) {
  (void)frameStepped;
  mRootLoadFlags |= kRootLoad_Complete;
}

}  // namespace AS3
}  // namespace Ambrel
