// What the movie root and its display bindings ask of the player's class
// library: the class records a movie's virtual machine is built from, the
// placeholder classes added to it, and the operations of the library's
// event dispatchers, events and display classes on their script objects.
// The library implements it (one constant object, handed to the script
// support); the root only calls and never names a library class. An
// operation given a script object of another class (or null) does
// nothing and answers null or false (a dispatch: true, nothing was
// prevented), unless its comment asks for a given class. Main thread
// only.
#ifndef AMBREL_AS3_ROOT_LIBRARYSERVICES_H
#define AMBREL_AS3_ROOT_LIBRARYSERVICES_H

#include "kernel/Types.h"

namespace Ambrel {

class ScriptString;

namespace Vyx {
class DisplayObjectBase;
class HostFunctionHandler;
struct CoreEvent;
}  // namespace Vyx

namespace AS3 {

class ClassObject;
class CountedValue;
class ScriptLoadListener;
class ScriptObject;
class Value;
class VirtualMachine;
struct CoreLibrary;

class LibraryServices {
 public:
  virtual ~LibraryServices() {}

  // The movie's virtual machine.
  // The class records the VM is constructed with; constant.
  virtual const CoreLibrary* GetCoreLibrary() const = 0;
  // The content of a placeholder LoaderInfo (counted, the previous one
  // released); false when loaderInfo is null.
  virtual bool SetLoaderInfoContent(ScriptObject* loaderInfo, ScriptObject* content) const = 0;

  // Event dispatchers (flash.events.EventDispatcher and its subclasses).
  virtual bool IsEventDispatcher(ScriptObject* object) const = 0;
  // A core event of the movie as an event object of its class, dispatched
  // from dispatcher for the display object; false when the default was
  // prevented, true for an id without event.
  virtual bool DispatchCoreEvent(ScriptObject* dispatcher, const Vyx::CoreEvent& event,
                                 Vyx::DisplayObjectBase* object) const = 0;
  // DispatchCoreEvent with the capture path known, as
  // DispatchEventAlongCapturePath takes it: path holds the script objects
  // of the display ancestors with capture-phase listeners of the event's
  // type, farthest first, as they stood at the capture-listener stamp.
  virtual bool DispatchCoreEventAlongCapturePath(ScriptObject* dispatcher, const Vyx::CoreEvent& event,
                                                 Vyx::DisplayObjectBase* object, ScriptObject* const* path,
                                                 UPInt count, UInt32 stamp) const = 0;
  // A plain Event of type, target and current target set to target, to
  // dispatcher's listeners of one phase (no event object when it has no
  // listener tables); the default was not prevented.
  virtual bool DispatchNamedEvent(ScriptObject* dispatcher, const ScriptString& type, ScriptObject* target,
                                  bool capture) const = 0;
  // event (an Event that CreateEvent, CloneEvent or AsEvent answered)
  // with its target set to dispatcher, in three phases along the display
  // ancestors when dispatcher is a display object; the default was not
  // prevented.
  virtual bool DispatchEvent(ScriptObject* dispatcher, ScriptObject* event) const = 0;
  // DispatchEvent for an event that does not bubble, when the caller
  // knows the display ancestors of dispatcher with capture-phase
  // listeners of the event's type: path holds their script objects,
  // farthest first, as they stood while the VM's capture-listener stamp
  // was stamp. A bubbling event, or a moved stamp, gets DispatchEvent.
  virtual bool DispatchEventAlongCapturePath(ScriptObject* dispatcher, ScriptObject* event, ScriptObject* const* path,
                                             UPInt count, UInt32 stamp) const = 0;
  // The type of event (an Event).
  virtual ScriptString GetEventType(ScriptObject* event) const = 0;
  // flash.events.Event, the class of the events dispatcher makes; not
  // counted.
  virtual ClassObject* GetEventClass(ScriptObject* dispatcher) const = 0;
  virtual bool HasEventListener(ScriptObject* dispatcher, const ScriptString& type) const = 0;
  // A list of type in the phase with entries.
  virtual bool HasListenersForPhase(ScriptObject* dispatcher, const ScriptString& type, bool capture) const = 0;
  virtual bool HasMouseOrTouchListeners(ScriptObject* dispatcher) const = 0;
  // Removes the dispatcher's listeners that fromMovie names (both phases);
  // nothing for a non-dispatcher.
  virtual void PurgeListeners(ScriptObject* dispatcher, bool (*fromMovie)(const Value& listener, void* context),
                              void* context) const = 0;

  // Events (flash.events.Event and its subclasses).
  // A new event of eventClass (null: flash.events.Event) with the fields
  // set and no script constructor run; one count for the caller, null on
  // failure (nothing pending).
  virtual ScriptObject* CreateEvent(VirtualMachine* vm, ClassObject* eventClass, const ScriptString& type,
                                    bool bubbles, bool cancelable) const = 0;
  // The Event instance v holds; no count handed over.
  virtual ScriptObject* AsEvent(const Value& v) const = 0;
  // A copy of event (an Event) with its target set to target; one count
  // for the caller, null when the copy could not be made.
  virtual ScriptObject* CloneEvent(ScriptObject* event, ScriptObject* target) const = 0;

  // Display objects (flash.display.DisplayObject and its subclasses).
  // The DisplayObject instance v holds; no count handed over.
  virtual ScriptObject* AsDisplayInstance(const Value& v) const = 0;
  // On an instance that AsDisplayInstance answered: the display object
  // it holds from now on (one reference, the previous one released); the
  // creation hook with forDisplayObject (true: made for an existing
  // display object); its LoaderInfo (counted).
  virtual void SetDisplayObject(ScriptObject* instance, Vyx::DisplayObjectBase* object) const = 0;
  virtual void OnCreated(ScriptObject* instance, bool forDisplayObject) const = 0;
  virtual void SetLoaderInfo(ScriptObject* instance, ScriptObject* loaderInfo) const = 0;
  // For an object whose class carries a display type code (DisplayObject
  // to Loader): its LoaderInfo and its display object, never made here;
  // no count handed over.
  virtual ScriptObject* GetLoaderInfo(ScriptObject* object) const = 0;
  virtual Vyx::DisplayObjectBase* PeekDisplayObject(ScriptObject* object) const = 0;
  // On the script object of a sprite binding (a Sprite): the function
  // registered for frame; false when there is none.
  virtual bool GetFrameScript(ScriptObject* sprite, UInt32 frame, CountedValue* out) const = 0;

  // Loaders (flash.display.Loader).
  // loader's load of url as its load method starts one, with listener
  // (counted; it must keep the Loader alive) in place of the Loader's own
  // hold; false when loader is no Loader or the load was not queued.
  virtual bool StartLoad(ScriptObject* loader, const char* url, ScriptLoadListener* listener) const = 0;

  // Host functions.
  // A Function instance that calls handler (held counted) through
  // ScriptRoot::CallHostFunction with userData; one count for the caller,
  // null when out of memory.
  virtual ScriptObject* CreateHostFunction(VirtualMachine* vm, Vyx::HostFunctionHandler* handler,
                                           void* userData) const = 0;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_ROOT_LIBRARYSERVICES_H
