// CoreEventDispatch - the movie's core events (enterFrame, activation,
// render, resize; later input) as event objects at a dispatcher. Each id
// has one row; the ids of event classes that this library does not have
// yet (mouse, key, touch, gesture) answer true without an event, like
// every id without a row.
#include "as3/lib/flash_events/Event.h"
#include "as3/lib/flash_events/EventDispatcher.h"
#include "movie/display/DisplayCommon.h"

namespace Ambrel {
namespace AS3 {

namespace {

enum : UInt32 {
  kId_EnterFrame = 2,
  kId_Activate = 0x1000011,
  kId_Deactivate = 0x1000012,
  kId_Render = 0x1000013,
  kId_Resize = 0x1000014,
};

}  // namespace

bool EventDispatcher::OnCoreEvent(const Vyx::CoreEvent& event, Vyx::DisplayObjectBase* object) {
  (void)object;
  BuiltinName type;
  switch (event.Id) {
    case kId_EnterFrame: type = kName_enterFrame; break;
    case kId_Activate: type = kName_activate; break;
    case kId_Deactivate: type = kName_deactivate; break;
    case kId_Render: type = kName_render; break;
    case kId_Resize: type = kName_resize; break;
    default: return true;
  }
  // The target alone: a plain Event at the target and bubble listeners.
  GcRef<Event> made = GcRef<Event>::Adopt(CreateEventObject(mpVM, GetEventClass(), mpVM->GetName(type), false, false));
  if (!made) return true;
  made->SetTarget(this);
  if (!InvokeListeners(made.Get(), false)) MarkNotAdvanced();
  return !made->HasFlag(Event::kFlag_DefaultPrevented);
}

}  // namespace AS3
}  // namespace Ambrel
