// PlayerLibrary - the top-level library with the player's packages, and
// the movie root's services over their classes.
#include "as3/lib/PlayerLibrary.h"

#include "as3/lib/PlaceholderClasses.h"
#include "as3/lib/flash_display/DisplayObjectClass.h"
#include "as3/lib/flash_display/Sprite.h"
#include "as3/lib/flash_events/Event.h"
#include "as3/lib/flash_events/EventDispatcher.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/root/LibraryServices.h"

namespace Ambrel {
namespace AS3 {

namespace {

const NativeClassRecord* const* const kPackages[] = {kFlashEventsClasses, kFlashGeomClasses, kFlashDisplayClasses};

struct PlayerLibrary {
  CoreLibrary Library;
  // Every package's records and the terminating null.
  const NativeClassRecord* Classes[256];
};

PlayerLibrary MakePlayerLibrary() {
  PlayerLibrary player = {*GetCoreLibrary(), {}};
  UPInt n = 0;
  for (const NativeClassRecord* const* package : kPackages)
    for (const NativeClassRecord* const* r = package; *r && n + 1 < sizeof(player.Classes) / sizeof(player.Classes[0]);
         ++r)
      player.Classes[n++] = *r;
  player.Classes[n] = nullptr;
  player.Library.pPlayerClasses = player.Classes;
  return player;
}

// An instance whose traits carry a display type code, as DisplayObject;
// null for any other object.
DisplayObject* AsDisplayListObject(ScriptObject* object) {
  return IsDisplayListObject(object) ? static_cast<DisplayObject*>(object) : nullptr;
}

class PlayerServices final : public LibraryServices {
 public:
  const CoreLibrary* GetCoreLibrary() const override { return GetPlayerLibrary(); }
  bool RegisterPlaceholderClasses(VirtualMachine* vm) const override { return AS3::RegisterPlaceholderClasses(vm); }
  bool SetLoaderInfoContent(ScriptObject* loaderInfo, ScriptObject* content) const override {
    return AS3::SetLoaderInfoContent(loaderInfo, content);
  }

  bool IsEventDispatcher(ScriptObject* object) const override { return AsEventDispatcher(object) != nullptr; }
  bool DispatchCoreEvent(ScriptObject* dispatcher, const Vyx::CoreEvent& event,
                         Vyx::DisplayObjectBase* object) const override {
    EventDispatcher* d = AsEventDispatcher(dispatcher);
    return !d || d->OnCoreEvent(event, object);
  }
  bool DispatchNamedEvent(ScriptObject* dispatcher, const ScriptString& type, ScriptObject* target,
                          bool capture) const override {
    EventDispatcher* d = AsEventDispatcher(dispatcher);
    return !d || d->DispatchNamedEvent(type, target, capture);
  }
  bool DispatchEvent(ScriptObject* dispatcher, ScriptObject* event) const override {
    EventDispatcher* d = AsEventDispatcher(dispatcher);
    return !d || !event || d->Dispatch(static_cast<Event*>(event));
  }
  ClassObject* GetEventClass(ScriptObject* dispatcher) const override {
    EventDispatcher* d = AsEventDispatcher(dispatcher);
    return d ? d->GetEventClass() : nullptr;
  }
  bool HasEventListener(ScriptObject* dispatcher, const ScriptString& type) const override {
    EventDispatcher* d = AsEventDispatcher(dispatcher);
    return d && d->HasEventListener(type);
  }
  bool HasListenersForPhase(ScriptObject* dispatcher, const ScriptString& type, bool capture) const override {
    EventDispatcher* d = AsEventDispatcher(dispatcher);
    return d && d->HasListenersForPhase(type, capture);
  }
  bool HasMouseOrTouchListeners(ScriptObject* dispatcher) const override {
    EventDispatcher* d = AsEventDispatcher(dispatcher);
    return d && d->HasMouseOrTouchListeners();
  }

  ScriptObject* CreateEvent(VirtualMachine* vm, ClassObject* eventClass, const ScriptString& type, bool bubbles,
                            bool cancelable) const override {
    return CreateEventObject(vm, eventClass, type, bubbles, cancelable);
  }
  ScriptObject* AsEvent(const Value& v) const override { return NativeInstanceOf<Event>(v, &kEventClassRecord); }
  ScriptObject* CloneEvent(ScriptObject* event, ScriptObject* target) const override {
    Event* clone = event ? static_cast<Event*>(event)->Clone() : nullptr;
    if (clone) clone->SetTarget(target);
    return clone;
  }

  ScriptObject* AsDisplayInstance(const Value& v) const override { return DisplayObject::FromValue(v); }
  void SetDisplayObject(ScriptObject* instance, Vyx::DisplayObjectBase* object) const override {
    static_cast<DisplayObject*>(instance)->SetDisplayObject(object);
  }
  void OnCreated(ScriptObject* instance, bool forDisplayObject) const override {
    static_cast<DisplayObject*>(instance)->OnCreated(forDisplayObject);
  }
  void SetLoaderInfo(ScriptObject* instance, ScriptObject* loaderInfo) const override {
    static_cast<DisplayObject*>(instance)->SetLoaderInfo(loaderInfo);
  }
  ScriptObject* GetLoaderInfo(ScriptObject* object) const override {
    DisplayObject* display = AsDisplayListObject(object);
    return display ? display->GetLoaderInfo() : nullptr;
  }
  Vyx::DisplayObjectBase* PeekDisplayObject(ScriptObject* object) const override {
    DisplayObject* display = AsDisplayListObject(object);
    return display ? display->PeekDisplayObject() : nullptr;
  }
  bool GetFrameScript(ScriptObject* sprite, UInt32 frame, CountedValue* out) const override {
    Sprite* s = static_cast<Sprite*>(sprite);
    return s->HasFrameScripts() && s->GetFrameScript(frame, out);
  }
};

}  // namespace

const CoreLibrary* GetPlayerLibrary() {
  static const PlayerLibrary player = MakePlayerLibrary();
  return &player.Library;
}

const LibraryServices* GetPlayerServices() {
  static const PlayerServices services;
  return &services;
}

}  // namespace AS3
}  // namespace Ambrel
