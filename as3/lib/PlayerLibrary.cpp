// PlayerLibrary - the top-level library with the player's packages: its
// view of the table of built-in classes, and the movie root's services
// over their classes.
#include "as3/lib/PlayerLibrary.h"

#include "as3/lib/HostFunctionObject.h"
#include "as3/lib/ambrel_vyx/DisplayObjectExClasses.h"
#include "as3/lib/ambrel_vyx/ExtensionEventClasses.h"
#include "as3/lib/ambrel_vyx/FocusManagerClass.h"
#include "as3/lib/ambrel_vyx/ImeExClasses.h"
#include "as3/lib/ambrel_vyx/SystemExClasses.h"
#include "as3/lib/flash_accessibility/AccessibilityClasses.h"
#include "as3/lib/flash_display/Bitmap.h"
#include "as3/lib/flash_display/BitmapData.h"
#include "as3/lib/flash_display/DisplayClassRecords.h"
#include "as3/lib/flash_display/DisplayObjectClass.h"
#include "as3/lib/flash_display/DisplayObjectContainerClass.h"
#include "as3/lib/flash_display/Graphics.h"
#include "as3/lib/flash_display/InteractiveObjectClass.h"
#include "as3/lib/flash_display/Loader.h"
#include "as3/lib/flash_display/LoaderInfo.h"
#include "as3/lib/flash_display/MovieClip.h"
#include "as3/lib/flash_display/Shape.h"
#include "as3/lib/flash_display/SimpleButton.h"
#include "as3/lib/flash_display/SpriteClass.h"
#include "as3/lib/flash_display/Stage.h"
#include "as3/lib/flash_events/DeviceEventClasses.h"
#include "as3/lib/flash_events/Event.h"
#include "as3/lib/flash_net/NetClasses.h"
#include "as3/lib/flash_net/SharedObject.h"
#include "as3/lib/flash_net/Socket.h"
#include "as3/lib/flash_net/URLLoader.h"
#include "as3/lib/flash_net/URLRequest.h"
#include "as3/lib/flash_net/URLVariables.h"
#include "as3/lib/flash_system/SystemClasses.h"
#include "as3/lib/flash_events/EventDispatcher.h"
#include "as3/lib/flash_events/FocusEventClass.h"
#include "as3/lib/flash_events/GestureEventClasses.h"
#include "as3/lib/flash_events/KeyboardEventClass.h"
#include "as3/lib/flash_events/MouseEventClass.h"
#include "as3/lib/flash_events/StatusEventClasses.h"
#include "as3/lib/flash_events/TouchEventClass.h"
#include "as3/lib/flash_external/ExternalInterfaceClass.h"
#include "as3/lib/flash_filters/FilterClasses.h"
#include "as3/lib/flash_geom/ColorTransformClass.h"
#include "as3/lib/flash_geom/GeomSupport.h"
#include "as3/lib/flash_geom/TransformClass.h"
#include "as3/lib/flash_text/Font.h"
#include "as3/lib/flash_text/StyleSheet.h"
#include "as3/lib/flash_text/TextClasses.h"
#include "as3/lib/flash_text/TextFormatClass.h"
#include "as3/lib/flash_text/TextFieldClass.h"
#include "as3/lib/flash_utils/TimerClass.h"
#include "as3/lib/flash_ui/UiClasses.h"
#include "as3/lib/flash_xml/XMLDocument.h"
#include "as3/lib/toplevel/ByteArrayClass.h"
#include "as3/lib/toplevel/DataInterfaces.h"
#include "as3/lib/toplevel/DictionaryClass.h"
#include "as3/lib/toplevel/ProxyClass.h"
#include "as3/lib/toplevel/RegExpClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/root/LibraryServices.h"

namespace Ambrel {
namespace AS3 {

// Binds the class table and the movie root's service calls to the player's native classes. A copy
// of the core library gets the table below, and one services object built over that copy answers
// the root's requests. The services receive plain script objects, narrow them to a native class
// and forward the call. Where the narrowing is checked, an object of another kind gets a neutral
// answer; where it is a bare cast, the caller must already have the right kind. The table takes
// its order from the include list, and the closing null marks its end, since no count is stored
// with it.
const NativeClassRecord* const kPlayerClassTable[] = {
#define VYX_TOPLEVEL_CLASS(package, name) &k##name##ClassRecord,
#define VYX_ERROR_CLASS(package, name) &k##name##ClassRecord,
#define VYX_PLAYER_CLASS(package, name) &k##name##ClassRecord,
#define VYX_PLANNED_CLASS(package, name) &k##name##PlannedRecord,
#define VYX_MEDIA_CLASS(package, name) &k##name##PlannedRecord,
#include "as3/lib/toplevel/BuiltinClasses.inc"
    nullptr,
};

namespace {

// Copies the core library by value, so replacing the table here leaves the core library's own
// table as it was. Every other field keeps the core setting.
CoreLibrary MakePlayerLibrary() {
  CoreLibrary player = *GetCoreLibrary();
  player.pClassTable = kPlayerClassTable;
  return player;
}

// An instance whose traits carry a display type code, as DisplayObject;
// null for any other object.
DisplayObject* AsDisplayListObject(ScriptObject* object) {
  // The cast is valid only because the type code was tested first; the services that use this
  // helper can therefore be handed script objects that are not on the display list.
  return IsDisplayListObject(object) ? static_cast<DisplayObject*>(object) : nullptr;
}

}  // namespace

// PlayerServices

bool PlayerServices::SetLoaderInfoContent(ScriptObject* loaderInfo, ScriptObject* content) const {
  // The qualifier is needed: inside this member the bare name would find the member itself, which
  // takes the same arguments, and the call would recurse without end.
  return AS3::SetLoaderInfoContent(loaderInfo, content);
}

bool PlayerServices::IsEventDispatcher(ScriptObject* object) const { return AsEventDispatcher(object) != nullptr; }

bool PlayerServices::DispatchCoreEvent(ScriptObject* dispatcher, const Vyx::CoreEvent& event,
                                       Vyx::DisplayObjectBase* object) const {
  EventDispatcher* d = AsEventDispatcher(dispatcher);
  // An object that is not a dispatcher counts as success, so true does not prove that a listener
  // ran. The other dispatch calls here answer the same way.
  return !d || d->OnCoreEvent(event, object);
}

// Delivers a core event with a list of ancestors supplied by the caller instead of the plain form
// used by DispatchCoreEvent. The path holds script objects, so it is first copied into a list of
// dispatchers.
bool PlayerServices::DispatchCoreEventAlongCapturePath(ScriptObject* dispatcher, const Vyx::CoreEvent& event,
                                                       Vyx::DisplayObjectBase* object, ScriptObject* const* path,
                                                       UPInt count, UInt32 stamp) const {
  EventDispatcher* d = AsEventDispatcher(dispatcher);
  if (!d) return true;
  DispatchAncestors nodes(d->GetVM()->GetHeap());
  for (UPInt i = 0; i < count; ++i) {
    // Entries that are not dispatchers are skipped and the order of the rest is kept: a path of 3
    // whose middle entry is no dispatcher gives 2 nodes.
    EventDispatcher* node = AsEventDispatcher(path[i]);
    // When the list cannot take another node, the partial path is dropped and the event goes out
    // without one, so the target still receives it.
    if (node && !nodes.Append(node)) return d->OnCoreEvent(event, object);
  }
  // Points into the list above, and both live on this stack frame, so the path is valid only until
  // OnCoreEvent returns.
  const CapturePath along = {nodes.GetItems(), nodes.GetCount(), stamp};
  return d->OnCoreEvent(event, object, &along);
}

bool PlayerServices::DispatchNamedEvent(ScriptObject* dispatcher, const ScriptString& type, ScriptObject* target,
                                        bool capture) const {
  EventDispatcher* d = AsEventDispatcher(dispatcher);
  return !d || d->DispatchNamedEvent(type, target, capture);
}

bool PlayerServices::DispatchEvent(ScriptObject* dispatcher, ScriptObject* event) const {
  EventDispatcher* d = AsEventDispatcher(dispatcher);
  // The tests run left to right, so a missing dispatcher or a null event ends as true before the
  // cast. The cast itself is unchecked: the event must be an Event instance, which AsEvent can
  // establish beforehand.
  return !d || !event || d->Dispatch(static_cast<Event*>(event));
}

// The script-event counterpart of DispatchCoreEventAlongCapturePath, with the same filtering of
// the path.
bool PlayerServices::DispatchEventAlongCapturePath(ScriptObject* dispatcher, ScriptObject* event,
                                                   ScriptObject* const* path, UPInt count, UInt32 stamp) const {
  EventDispatcher* d = AsEventDispatcher(dispatcher);
  if (!d || !event) return true;
  // The display classes derive from EventDispatcher first.
  DispatchAncestors nodes(d->GetVM()->GetHeap());
  for (UPInt i = 0; i < count; ++i) {
    EventDispatcher* node = AsEventDispatcher(path[i]);
    // Falls back to an ordinary dispatch when the list cannot grow, rather than sending the event
    // along a shortened path.
    if (node && !nodes.Append(node)) return d->Dispatch(static_cast<Event*>(event));
  }
  return d->DispatchAlongCapturePath(static_cast<Event*>(event), nodes.GetItems(), nodes.GetCount(), stamp);
}

ScriptString PlayerServices::GetEventType(ScriptObject* event) const {
  // A null event gives a default-constructed string; any other object is cast without a check.
  return event ? static_cast<Event*>(event)->GetType() : ScriptString();
}

ClassObject* PlayerServices::GetEventClass(ScriptObject* dispatcher) const {
  EventDispatcher* d = AsEventDispatcher(dispatcher);
  return d ? d->GetEventClass() : nullptr;
}

bool PlayerServices::HasEventListener(ScriptObject* dispatcher, const ScriptString& type) const {
  EventDispatcher* d = AsEventDispatcher(dispatcher);
  // Queries answer false for an object that is no dispatcher, unlike the dispatch calls, which
  // answer true.
  return d && d->HasEventListener(type);
}

bool PlayerServices::HasListenersForPhase(ScriptObject* dispatcher, const ScriptString& type, bool capture) const {
  EventDispatcher* d = AsEventDispatcher(dispatcher);
  return d && d->HasListenersForPhase(type, capture);
}

bool PlayerServices::HasMouseOrTouchListeners(ScriptObject* dispatcher) const {
  EventDispatcher* d = AsEventDispatcher(dispatcher);
  return d && d->HasMouseOrTouchListeners();
}

void PlayerServices::PurgeListeners(ScriptObject* dispatcher, bool (*fromMovie)(const Value& listener, void* context),
                                    void* context) const {
  // The predicate and its context are handed on unchanged; an object that is no dispatcher is left
  // alone.
  if (EventDispatcher* d = AsEventDispatcher(dispatcher)) d->PurgeListeners(fromMovie, context);
}

ScriptObject* PlayerServices::CreateEvent(VirtualMachine* vm, ClassObject* eventClass, const ScriptString& type,
                                          bool bubbles, bool cancelable) const {
  return CreateEventObject(vm, eventClass, type, bubbles, cancelable);
}

// The checked way from a value to an event: null, class objects and instances too small to be an
// Event all give null. Instances of script subclasses pass.
ScriptObject* PlayerServices::AsEvent(const Value& v) const { return NativeInstanceOf<Event>(v, &kEventClassRecord); }

ScriptObject* PlayerServices::CloneEvent(ScriptObject* event, ScriptObject* target) const {
  Event* clone = event ? static_cast<Event*>(event)->Clone() : nullptr;
  // The new target goes on the copy only, so the original event keeps its own. A failed clone is
  // returned as null.
  if (clone) clone->SetTarget(target);
  return clone;
}

ScriptObject* PlayerServices::AsDisplayInstance(const Value& v) const { return DisplayObject::FromValue(v); }

void PlayerServices::SetDisplayObject(ScriptObject* instance, Vyx::DisplayObjectBase* object) const {
  // This cast and those in OnCreated and SetLoaderInfo are unchecked, so the instance must be a
  // non-null DisplayObject; AsDisplayInstance yields one from a value.
  static_cast<DisplayObject*>(instance)->SetDisplayObject(object);
}

void PlayerServices::OnCreated(ScriptObject* instance, bool forDisplayObject) const {
  static_cast<DisplayObject*>(instance)->OnCreated(forDisplayObject);
}

void PlayerServices::SetLoaderInfo(ScriptObject* instance, ScriptObject* loaderInfo) const {
  static_cast<DisplayObject*>(instance)->SetLoaderInfo(loaderInfo);
}

ScriptObject* PlayerServices::GetLoaderInfo(ScriptObject* object) const {
  // Unlike the setters above, the two getters test the type code and give null for an object of
  // another kind.
  DisplayObject* display = AsDisplayListObject(object);
  return display ? display->GetLoaderInfo() : nullptr;
}

Vyx::DisplayObjectBase* PlayerServices::PeekDisplayObject(ScriptObject* object) const {
  DisplayObject* display = AsDisplayListObject(object);
  return display ? display->PeekDisplayObject() : nullptr;
}

bool PlayerServices::GetFrameScript(ScriptObject* sprite, UInt32 frame, CountedValue* out) const {
  Sprite* s = static_cast<Sprite*>(sprite);
  // HasFrameScripts is asked first, so a sprite without scripts answers false and leaves out
  // untouched. The sprite argument must really be a Sprite, as its cast is not checked.
  return s->HasFrameScripts() && s->GetFrameScript(frame, out);
}

bool PlayerServices::StartLoad(ScriptObject* loader, const char* url, ScriptLoadListener* listener) const {
  CountedValue v;
  // FromValue takes a value, so the loader is wrapped in one; the wrapper lives until the return
  // and so spans the StartLoad call.
  v.AssignObject(loader);
  Loader* made = Loader::FromValue(v);
  // False covers three cases: the object is no Loader, the address is null, or the load did not
  // start. In the first two StartLoad is not called.
  return made && url && made->StartLoad(url, nullptr, 0, listener);
}

ScriptObject* PlayerServices::CreateHostFunction(VirtualMachine* vm, Vyx::HostFunctionHandler* handler,
                                                 void* userData) const {
  return HostFunctionObject::Create(vm, handler, userData);
}

const CoreLibrary* GetPlayerLibrary() {
  // Built on the first call, so the core library is copied then and not during static
  // initialisation. Later calls return the same pointer.
  static const CoreLibrary player = MakePlayerLibrary();
  return &player;
}

const LibraryServices* GetPlayerServices() {
  // Fetching the library in the constructor argument makes sure it is built before the services
  // that refer to it. The single instance is shared by all callers, who must not free it.
  static const PlayerServices services(GetPlayerLibrary());
  return &services;
}

}  // namespace AS3
}  // namespace Ambrel
