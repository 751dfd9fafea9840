// ScriptRoot - key and gesture input: the root hears the keyboards of the
// movie's controllers and hands each key event to the focused object of
// the controller's focus group (else to the stage); gestures go to the
// gesture target, one event per gesture kind. Both dispatch at once.
#include "as3/root/LibraryServices.h"
#include "as3/root/ScriptRoot.h"
#include "as3/root/bindings/ScriptDisplayObjects.h"
#include "movie/display/InputEventQueue.h"
#include "movie/display/MovieImpl.h"

namespace Ambrel {
namespace AS3 {

namespace {

UInt32 GestureEventId(UInt32 phase) {
  switch (phase) {
    case kGesturePhase_All: return kCoreEvent_GestureAll;
    case kGesturePhase_Begin: return kCoreEvent_GestureBegin;
    case kGesturePhase_End: return kCoreEvent_GestureEnd;
    case kGesturePhase_Update: return kCoreEvent_GestureUpdate;
    default: return 0;
  }
}

const Vyx::CoreEvent* KeyEventOf(const void* extra) {
  const Vyx::KeyNotifyInfo* info = static_cast<const Vyx::KeyNotifyInfo*>(extra);
  return info ? info->pEvent : nullptr;
}

}  // namespace

UInt32 MakeGestureRecords(UInt32 phase, UInt32 kindMask, const Render::PointF& position,
                          const Render::PointF& offset, const float* values, GestureCoreEvent* out) {
  const UInt32 id = GestureEventId(phase);
  if (!id || !out) return 0;
  UInt32 count = 0;
  for (UInt32 bit = 0; bit < kGestureKindCount; ++bit) {
    if (!(kindMask & (1u << bit))) continue;
    GestureCoreEvent& record = out[count++];
    record = GestureCoreEvent();
    record.Id = id;
    record.PointerIndex = Vyx::CoreEvent::kNoPointer;
    record.GestureKind = bit + 1;
    record.StagePosition = position;
    record.Offset = offset;
    if (values) {
      record.Scale = Render::PointF(values[0], values[1]);
      record.Rotation = values[2];
    }
  }
  return count;
}

// Keys

void ScriptRoot::OnKeyDown(UInt32 controller, UInt32 event, const void* extra) {
  (void)controller, (void)event;
  if (const Vyx::CoreEvent* key = KeyEventOf(extra)) OnKeyDown(*key, 0);
}

void ScriptRoot::OnKeyUp(UInt32 controller, UInt32 event, const void* extra) {
  (void)controller, (void)event;
  if (const Vyx::CoreEvent* key = KeyEventOf(extra)) OnKeyUp(*key, 0);
}

ScriptObject* ScriptRoot::GetKeyEventTarget(UInt32 controller, UInt32 servedGroups,
                                            Vyx::InteractiveObject** focusedOut) {
  *focusedOut = nullptr;
  if (!mpMovie) return nullptr;
  const UInt32 group = mpMovie->GetControllerFocusGroup(controller);
  if (group < 32 && (servedGroups & (1u << group))) return nullptr;
  Vyx::InteractiveObject* focused = mpMovie->GetFocusedObject(controller);
  *focusedOut = focused;
  ScriptObject* target = focused ? GetBoundScriptObject(focused)
                                 : (mpStage ? mpStage->GetStageBinding()->GetScriptObject() : nullptr);
  return target && mpLibrary->IsEventDispatcher(target) ? target : nullptr;
}

void ScriptRoot::OnKeyDown(const Vyx::CoreEvent& event, UInt32 servedGroups) {
  Vyx::InteractiveObject* focused = nullptr;
  ScriptObject* target = GetKeyEventTarget(event.PointerIndex, servedGroups, &focused);
  if (!target || !mpVM) return;
  const Ptr<Vyx::InteractiveObject> holdFocused(focused);
  const GcRef<ScriptObject> holdTarget(target);
  mpLibrary->DispatchCoreEvent(target, event, focused);
}

// The event's id tells key up from key down.
void ScriptRoot::OnKeyUp(const Vyx::CoreEvent& event, UInt32 servedGroups) { OnKeyDown(event, servedGroups); }

// Gestures

void ScriptRoot::ProcessGesture(Vyx::InteractiveObject* target, UInt32 phase, const Render::PointF& position,
                                const Render::PointF& offset, const float* values, UInt32 gestureKind) {
  OnGesture(phase, target, position, offset, values, gestureKind);
}

void ScriptRoot::OnGesture(UInt32 phase, Vyx::InteractiveObject* target, const Render::PointF& position,
                           const Render::PointF& offset, const float* values, UInt32 kindMask) {
  if (!target || !mpVM) return;
  ScriptObject* dispatcher = GetBoundScriptObject(target);
  if (!dispatcher || !mpLibrary->IsEventDispatcher(dispatcher)) return;
  GestureCoreEvent records[kGestureKindCount];
  const UInt32 count = MakeGestureRecords(phase, kindMask, position, offset, values, records);
  const Ptr<Vyx::InteractiveObject> holdTarget(target);
  const GcRef<ScriptObject> holdDispatcher(dispatcher);
  for (UInt32 i = 0; i < count; ++i) mpLibrary->DispatchCoreEvent(dispatcher, records[i], target);
}

}  // namespace AS3
}  // namespace Ambrel
