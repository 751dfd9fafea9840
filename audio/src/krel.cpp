#include "audio/src/krel.h"

#include "audio/src/krel_systemi.h"

#include <new>

extern "C" {

KREL_RESULT Krel_Memory_Setup(void *pool, int poolLength, Krel::KREL_MEMORY_ALLOC_CALLBACK alloc,
                              Krel::KREL_MEMORY_REALLOC_CALLBACK realloc, Krel::KREL_MEMORY_FREE_CALLBACK free,
                              uint32_t memoryTypeMask) {
  Krel::Global *g = Krel::global();
  if (!g->systemHead->isEmpty()) {
    return KREL_ERR_ALREADY_INITIALIZED;
  }
  if (poolLength & 0xFF) {
    return KREL_ERR_INVALID_PARAM;
  }
  g->memoryTypeMask = memoryTypeMask | Krel::KREL_MEMORY_ALWAYS;
  Krel::MemoryPool *memPool = g->memPool;
  if (pool && poolLength) {
    if (poolLength < 256 || alloc || realloc || free) {
      return KREL_ERR_INVALID_PARAM;
    }
    KREL_RESULT result = memPool->setUpBlock(pool, static_cast<uint32_t>(poolLength), 256);
    if (result != KREL_OK) {
      return result;
    }
    memPool->setCallbacks(nullptr, nullptr, nullptr);
    return KREL_OK;
  }
  if (pool || poolLength) {
    return KREL_ERR_INVALID_PARAM;
  }
  if (alloc && realloc && free) {
    memPool->reset();
    memPool->setCallbacks(alloc, realloc, free);
  } else if (alloc || realloc || free) {
    return KREL_ERR_INVALID_PARAM;
  } else {
    memPool->reset();
  }
  return KREL_OK;
}

KREL_RESULT Krel_System_Create(Krel::SystemI **systemOut) {
  if (!systemOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  Krel::Global *g = Krel::global();
  void *storage = KREL_Memory_Calloc(sizeof(Krel::SystemI));
  if (!storage) {
    *systemOut = nullptr;
    return KREL_ERR_MEMORY;
  }
  Krel::SystemI *system = new (storage) Krel::SystemI();
  bool used[Krel::kMaxSystems] = {};
  for (Krel::LinkedListNode *n = g->systemHead->next; n != g->systemHead; n = n->next) {
    used[static_cast<Krel::SystemI *>(n->data)->mIndex] = true;
  }
  int index = 0;
  while (index < Krel::kMaxSystems && used[index]) {
    ++index;
  }
  if (index == Krel::kMaxSystems ||
      (!g->globalsLock && KREL_OS_CriticalSection_Create(&g->globalsLock, 0) != KREL_OK)) {
    if (index < Krel::kMaxSystems) {
      g->globalsLock = nullptr;
    }
    system->~SystemI();
    KREL_Memory_Free(system);
    *systemOut = nullptr;
    return KREL_ERR_MEMORY;
  }
  KREL_ASSERT(!used[index]);
  system->mIndex = index;
  system->mNode.addAfter(g->systemHead);
  *systemOut = system;
  return KREL_OK;
}

}  // extern "C"
