// The player's class library: the top-level library with the player's
// packages (flash.events, flash.display, flash.net, ...; not flash.media,
// which has a library of its own above this one), in its view of the
// table of built-in classes, and the services the movie root asks of
// them.
#ifndef AMBREL_AS3_LIB_PLAYERLIBRARY_H
#define AMBREL_AS3_LIB_PLAYERLIBRARY_H

#include "as3/root/LibraryServices.h"
#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

// The library a movie's VM is constructed with.
const CoreLibrary* GetPlayerLibrary();
// The library as the movie root uses it (its script support is made
// with it); constant.
const LibraryServices* GetPlayerServices();

// The table of built-in classes as a VM over this library sees it: every
// line's record, null-terminated.
extern const NativeClassRecord* const kPlayerClassTable[];

// The movie root's services over the player's classes, for VMs made with
// core: the player library, or a library above it whose table holds the
// player's records as they are. Constant.
class PlayerServices : public LibraryServices {
 public:
  explicit PlayerServices(const CoreLibrary* core) : mpCore(core) {}

  const CoreLibrary* GetCoreLibrary() const override { return mpCore; }
  bool SetLoaderInfoContent(ScriptObject* loaderInfo, ScriptObject* content) const override;
  bool IsEventDispatcher(ScriptObject* object) const override;
  bool DispatchCoreEvent(ScriptObject* dispatcher, const Vyx::CoreEvent& event,
                         Vyx::DisplayObjectBase* object) const override;
  bool DispatchCoreEventAlongCapturePath(ScriptObject* dispatcher, const Vyx::CoreEvent& event,
                                         Vyx::DisplayObjectBase* object, ScriptObject* const* path, UPInt count,
                                         UInt32 stamp) const override;
  bool DispatchNamedEvent(ScriptObject* dispatcher, const ScriptString& type, ScriptObject* target,
                          bool capture) const override;
  bool DispatchEvent(ScriptObject* dispatcher, ScriptObject* event) const override;
  bool DispatchEventAlongCapturePath(ScriptObject* dispatcher, ScriptObject* event, ScriptObject* const* path,
                                     UPInt count, UInt32 stamp) const override;
  ScriptString GetEventType(ScriptObject* event) const override;
  ClassObject* GetEventClass(ScriptObject* dispatcher) const override;
  bool HasEventListener(ScriptObject* dispatcher, const ScriptString& type) const override;
  bool HasListenersForPhase(ScriptObject* dispatcher, const ScriptString& type, bool capture) const override;
  bool HasMouseOrTouchListeners(ScriptObject* dispatcher) const override;
  void PurgeListeners(ScriptObject* dispatcher, bool (*fromMovie)(const Value& listener, void* context),
                      void* context) const override;
  ScriptObject* CreateEvent(VirtualMachine* vm, ClassObject* eventClass, const ScriptString& type, bool bubbles,
                            bool cancelable) const override;
  ScriptObject* AsEvent(const Value& v) const override;
  ScriptObject* CloneEvent(ScriptObject* event, ScriptObject* target) const override;
  ScriptObject* AsDisplayInstance(const Value& v) const override;
  void SetDisplayObject(ScriptObject* instance, Vyx::DisplayObjectBase* object) const override;
  void OnCreated(ScriptObject* instance, bool forDisplayObject) const override;
  void SetLoaderInfo(ScriptObject* instance, ScriptObject* loaderInfo) const override;
  ScriptObject* GetLoaderInfo(ScriptObject* object) const override;
  Vyx::DisplayObjectBase* PeekDisplayObject(ScriptObject* object) const override;
  bool GetFrameScript(ScriptObject* sprite, UInt32 frame, CountedValue* out) const override;
  bool StartLoad(ScriptObject* loader, const char* url, ScriptLoadListener* listener) const override;
  ScriptObject* CreateHostFunction(VirtualMachine* vm, Vyx::HostFunctionHandler* handler,
                                   void* userData) const override;

 private:
  const CoreLibrary* mpCore;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_PLAYERLIBRARY_H
