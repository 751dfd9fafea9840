#include "as3/vm/GcObject.h"

#include "as3/vm/CycleCollector.h"

namespace Ambrel {
namespace AS3 {

void WeakProxy::Release() {
  if (--Count == 0) Memory::Free(this);
}

void GcObjectRoot::ReleaseSlow() {
  CycleCollector* collector = GetCollector();
  if (GetRefCount() != 0) {
    if (!collector || GetColour() == kPurple) return;
    if (mHeader & (kInScanList | kBuffered)) {
      SetColour(kPurple);
      return;
    }
    if (collector->mFlags & CycleCollector::kFlagMarking) return;
    collector->BufferAsCandidate(this);
    return;
  }
  if (mHeader & kHasFinalizer) {
    // Held by one count meanwhile: a count that Finalize takes and drops,
    // or a collection that Finalize runs, must not destroy it underneath.
    ++mHeader;
    Finalize();
    if (GetRefCount() != kImmortalCount) --mHeader;
    // A finalizer that took a new count keeps the object.
    if (GetRefCount() != 0) return;
  }
  if (mHeader & kInScanList) {
    mHeader |= kDeferredDelete;
    return;
  }
  SetColour(kBlack);
  if (mHeader & kBuffered) collector->UnlinkRoot(this);
  if (!collector) {
    delete this;
    return;
  }
  // Inside a destructor further up the stack: that release deletes it.
  if (collector->mDestroying) {
    mpNext = collector->mpDying;
    collector->mpDying = this;
    return;
  }
  collector->mDestroying = true;
  delete this;
  while (GcObjectRoot* next = collector->mpDying) {
    collector->mpDying = next->mpNext;
    next->mpNext = nullptr;
    delete next;
  }
  collector->mDestroying = false;
}

GcObject::~GcObject() {
  if (GetHeader() & kHasWeakProxy) CycleCollector::DetachWeakProxy(this);
}

WeakProxy* GcObject::GetWeakProxy() {
  WeakProxy* proxy = CycleCollector::FindOrMakeWeakProxy(this);
  if (proxy) proxy->AddRef();
  return proxy;
}

}  // namespace AS3
}  // namespace Ambrel
