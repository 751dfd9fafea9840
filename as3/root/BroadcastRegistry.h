// The script root's map from a core event id to the display objects that
// listen for it (enterFrame, resize and the like). Objects are held
// through weak proxies and listed at most once per id; a dead object
// stays only until the next dispatch of its id. Dispatching hands a core
// event of the id to each live object's binding. Main thread only.
#ifndef AMBREL_AS3_ROOT_BROADCASTREGISTRY_H
#define AMBREL_AS3_ROOT_BROADCASTREGISTRY_H

#include "as3/vm/VmContainers.h"
#include "kernel/Heap.h"
#include "movie/display/DisplayObject.h"

namespace Ambrel {
namespace AS3 {

class BroadcastRegistry {
 public:
  enum : UInt32 { kEvent_EnterFrame = 2, kEvent_Resize = 0x1000014 };

  // The map and its lists are allocated in heap on the first Add.
  explicit BroadcastRegistry(Heap* heap) : mpHeap(heap) {}
  ~BroadcastRegistry();

  // Lists object under id unless it is there; false when out of memory.
  bool Add(UInt32 id, Vyx::DisplayObjectBase* object);
  // Takes object off the list of id.
  void Remove(UInt32 id, Vyx::DisplayObjectBase* object);
  // Takes every object whose movie definition def is off every list.
  void RemoveObjectsOf(Vyx::MovieDef* def);
  // A core event of id to every live listener, in listing order; dead
  // entries are dropped. Listeners may add or remove during the walk.
  void Dispatch(UInt32 id);
  // visit(object, context) for every live listener of id, in listing
  // order, each held across its call; dead entries are dropped. The
  // list's length afterwards.
  UPInt ForEachListener(UInt32 id, void (*visit)(Vyx::DisplayObjectBase* object, void* context), void* context);
  // Entries of id, dead ones included.
  UPInt GetEntryCount(UInt32 id) const;

 private:
  // The kernel's proxies, which display objects make.
  typedef Ptr<::Ambrel::WeakProxy> ProxyRef;
  struct Listeners : public NewOverrideBase {
    ArrayLH<ProxyRef> Proxies;
  };
  struct Map : public NewOverrideBase {
    VmHash<UInt32, Listeners*, IdentityHash<UInt32>> Table;
  };

  BroadcastRegistry(const BroadcastRegistry&) = delete;
  BroadcastRegistry& operator=(const BroadcastRegistry&) = delete;
  Listeners* Find(UInt32 id) const;
  static Vyx::DisplayObjectBase* ObjectOf(const ProxyRef& proxy);

  Map* mpMap = nullptr;  // null until the first registration
  Heap* mpHeap;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_ROOT_BROADCASTREGISTRY_H
