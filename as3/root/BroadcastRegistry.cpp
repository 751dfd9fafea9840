/*
 * Keeps weak lists of display objects per event id and walks them to deliver events. Adding,
 * removing, counting and both walks reach a list through Find, which gives null for an id that has
 * none; RemoveObjectsOf goes over the whole table instead. ObjectOf turns a proxy back into its
 * object, and its null marks the entry as dead. Only the two walks prune dead entries.
 */
#include "as3/root/BroadcastRegistry.h"

#include "movie/display/ScriptRootBase.h"

namespace Ambrel {
namespace AS3 {

BroadcastRegistry::~BroadcastRegistry() {
  if (!mpMap) return;
  // The table stores bare pointers, so the lists must be deleted before the map goes.
  mpMap->Table.GetSet().ForEach([](const HashNode<UInt32, Listeners*>& node) { delete node.Second; });
  delete mpMap;
}

BroadcastRegistry::Listeners* BroadcastRegistry::Find(UInt32 id) const {
  if (!mpMap) return nullptr;
  Listeners* const* found = mpMap->Table.Get(id);
  return found ? *found : nullptr;
}

Vyx::DisplayObjectBase* BroadcastRegistry::ObjectOf(const ProxyRef& proxy) {
  // A cast from void straight to the display object would skip the pointer adjustment that a base
  // at a nonzero offset needs.
  void* object = proxy ? proxy->GetObject() : nullptr;
  // The proxy was made by the object's WeakRefCounted base.
  return object ? static_cast<Vyx::DisplayObjectBase*>(static_cast<WeakRefCounted*>(object)) : nullptr;
}

bool BroadcastRegistry::Add(UInt32 id, Vyx::DisplayObjectBase* object) {
  if (!object) return false;
  if (!mpMap) {
    mpMap = new (mpHeap) Map;
    if (!mpMap) return false;
  }
  Listeners* list = Find(id);
  if (!list) {
    list = new (mpHeap) Listeners;
    if (!list) return false;
    if (!mpMap->Table.Set(id, list)) {
      // The table did not take the list, so nothing else would free it.
      delete list;
      return false;
    }
  }
  for (UPInt i = 0; i < list->Proxies.GetSize(); ++i)
    if (ObjectOf(list->Proxies[i]) == object) return true;
  ProxyRef proxy = ProxyRef::Adopt(object->GetWeakProxy());
  return proxy && list->Proxies.PushBack(proxy);
}

void BroadcastRegistry::Remove(UInt32 id, Vyx::DisplayObjectBase* object) {
  Listeners* list = Find(id);
  if (!list || !object) return;
  for (UPInt i = 0; i < list->Proxies.GetSize(); ++i) {
    if (ObjectOf(list->Proxies[i]) != object) continue;
    list->Proxies.RemoveAt(i);
    return;
  }
}

void BroadcastRegistry::RemoveObjectsOf(Vyx::MovieDef* def) {
  if (!mpMap || !def) return;
  mpMap->Table.GetSet().ForEach([def](const HashNode<UInt32, Listeners*>& node) {
    ArrayLH<ProxyRef>& proxies = node.Second->Proxies;
    // Going backwards keeps a removal from shifting unvisited entries: taking out index 1 of 3
    // moves down index 2, which was already checked.
    for (UPInt i = proxies.GetSize(); i > 0; --i) {
      Vyx::DisplayObjectBase* object = ObjectOf(proxies[i - 1]);
      if (object && object->GetResourceMovieDef() == def) proxies.RemoveAt(i - 1);
    }
  });
}

UPInt BroadcastRegistry::ForEachListener(UInt32 id, void (*visit)(Vyx::DisplayObjectBase*, void*),
                                         void* context) {
  // Looked up again at every step: a listener may change the lists.
  for (UPInt i = 0;;) {
    Listeners* list = Find(id);
    if (!list || i >= list->Proxies.GetSize()) return list ? list->Proxies.GetSize() : 0;
    Vyx::DisplayObjectBase* object = ObjectOf(list->Proxies[i]);
    if (!object || object->GetRefCount() == 0) {
      // i stays put, because the next entry slides into this place.
      list->Proxies.RemoveAt(i);
      continue;
    }
    Ptr<Vyx::DisplayObjectBase> hold(object);
    visit(object, context);
    ++i;
  }
}

UPInt BroadcastRegistry::GetEntryCount(UInt32 id) const {
  const Listeners* list = Find(id);
  return list ? list->Proxies.GetSize() : 0;
}

void BroadcastRegistry::Dispatch(UInt32 id) {
  // Looked up again at every step: a listener may change the lists.
  for (UPInt i = 0;;) {
    Listeners* list = Find(id);
    if (!list || i >= list->Proxies.GetSize()) return;
    Vyx::DisplayObjectBase* object = ObjectOf(list->Proxies[i]);
    // A count of zero is treated as dead even when the proxy still answers, so hold never takes a
    // reference on such an object.
    if (!object || object->GetRefCount() == 0) {
      list->Proxies.RemoveAt(i);
      continue;
    }
    const Vyx::CoreEvent event(id);
    Ptr<Vyx::DisplayObjectBase> hold(object);
    if (Vyx::DisplayObjectBinding* binding = object->GetBinding()) binding->OnEvent(event);
    ++i;
  }
}

}  // namespace AS3
}  // namespace Ambrel
