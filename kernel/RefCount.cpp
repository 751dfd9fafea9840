/*
 * Makes, hands out and retires the record through which weak holders learn that an object died.
 */
#include "kernel/RefCount.h"

namespace Ambrel {

WeakProxy* WeakProxy::Create(Heap* heap, void* obj) {
  AllocInfo info = {kStat_Container};
  WeakProxy* proxy = static_cast<WeakProxy*>(heap->Alloc(sizeof(WeakProxy), &info));
  if (!proxy) return nullptr;
  proxy->RefCount = 1;
  proxy->pObject = obj;
  return proxy;
}

void WeakProxy::Release() {
  AMB_ASSERT(RefCount > 0);
  if (--RefCount == 0) Memory::Free(this);
}

WeakRefCounted::~WeakRefCounted() {
  if (mpWeakProxy) {
    // Cleared before Release, which may free the record; remaining holders then read null.
    mpWeakProxy->NotifyObjectDied();
    mpWeakProxy->Release();
  }
}

WeakProxy* WeakRefCounted::GetWeakProxy() {
  if (!mpWeakProxy) {
    mpWeakProxy = WeakProxy::Create(Memory::HeapOrGlobal(this), this);
    if (!mpWeakProxy) return nullptr;
  }
  // Creation's reference stays with the object, so the first call leaves the count at 2.
  mpWeakProxy->AddRef();
  return mpWeakProxy;
}

}  // namespace Ambrel
