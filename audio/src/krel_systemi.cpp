#include "audio/src/krel_systemi.h"

#include "audio/src/krel_async.h"
#include "audio/src/krel_memory.h"

namespace Krel {

SystemI::SystemI() : mIndex(0), mNonBlockStackSize(kDefaultNonBlockStackSize) {
  mNode.initNode();
  mNode.data = this;
}

KREL_RESULT SystemI::validate(SystemI *handle, SystemI **systemOut) {
  if (!handle) {
    return KREL_ERR_INVALID_HANDLE;
  }
  if (!systemOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  LinkedListNode *head = global()->systemHead;
  for (LinkedListNode *n = head->next; n != head; n = n->next) {
    if (n->data == handle) {
      *systemOut = handle;
      return KREL_OK;
    }
  }
  return KREL_ERR_INVALID_HANDLE;
}

KREL_RESULT SystemI::getInstance(int index, SystemI **systemOut) {
  if (!systemOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  LinkedListNode *head = global()->systemHead;
  for (LinkedListNode *n = head->next; n != head; n = n->next) {
    SystemI *system = static_cast<SystemI *>(n->data);
    if (system->mIndex == index) {
      *systemOut = system;
      return KREL_OK;
    }
  }
  return KREL_ERR_INVALID_PARAM;
}

KREL_RESULT SystemI::release() {
  mNode.removeNode();
  this->~SystemI();
  KREL_Memory_Free(this);
  if (global()->systemHead->isEmpty()) {
    return globalRelease();
  }
  return KREL_OK;
}

KREL_RESULT globalRelease() {
  KREL_RESULT result = AsyncThread::shutDownAll();
  Global *g = global();
  if (g->globalsLock) {
    KREL_OS_CriticalSection_Free(g->globalsLock, 0);
    g->globalsLock = nullptr;
  }
  return result;
}

}  // namespace Krel
