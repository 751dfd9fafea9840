// EventsPackage - the class records of flash.events.
#include "as3/lib/PlayerLibrary.h"
#include "as3/lib/flash_events/Event.h"
#include "as3/lib/flash_events/EventDispatcher.h"
#include "as3/lib/flash_events/FocusEventClass.h"
#include "as3/lib/flash_events/KeyboardEventClass.h"
#include "as3/lib/flash_events/MouseEventClass.h"

namespace Ambrel {
namespace AS3 {

// Lists the class records of the package as pointers in one table. A null entry closes the list in
// place of a count, so a new record has to go above it.
const NativeClassRecord* const kFlashEventsClasses[] = {
    &kIEventDispatcherClassRecord,
    &kEventDispatcherClassRecord,
    &kEventClassRecord,
    &kEventPhaseClassRecord,
    &kMouseEventClassRecord,
    &kKeyboardEventClassRecord,
    &kFocusEventClassRecord,
    nullptr,
};

}  // namespace AS3
}  // namespace Ambrel
