#include "audio/src/krel_async.h"

#include "audio/src/krel_memory.h"
#include "audio/src/krel_string.h"
#include "audio/src/krel_systemi.h"

#include <new>

namespace Krel {

namespace {

AsyncThread *sTable[AsyncThread::kMaxThreads] = {};

constexpr int kEnginePriority = 1;
constexpr uint32_t kRepositionPollMs = 10;

}  // namespace

AsyncThread *AsyncThread::tableEntry(int index) {
  return index >= 0 && index < kMaxThreads ? sTable[index] : nullptr;
}

KREL_RESULT AsyncThread::getThread(SystemI *system, int index, AsyncThread **threadOut) {
  if (!threadOut || index < 0 || index >= kMaxThreads) {
    return KREL_ERR_INVALID_PARAM;
  }
  if (sTable[index]) {
    *threadOut = sTable[index];
    return KREL_OK;
  }
  void *storage = KREL_Memory_CallocType(sizeof(AsyncThread), kRecordMemoryType);
  if (!storage) {
    return KREL_ERR_MEMORY;
  }
  AsyncThread *thread = new (storage) AsyncThread();
  thread->mQueue.initNode();
  thread->mIndex = index;
  KREL_RESULT result = KREL_OS_CriticalSection_Create(&thread->mLock, 0);
  if (result == KREL_OK) {
    char name[Thread::kNameBytes];
    formatString(name, sizeof(name), "Krel nonblocking thread (%d)", index);
    const size_t stack = system ? system->nonBlockStackSize() : SystemI::kDefaultNonBlockStackSize;
    result = thread->mThread.start(name, threadFunc, thread, kEnginePriority, stack, true, 0, system);
    if (result != KREL_OK) {
      KREL_OS_CriticalSection_Free(thread->mLock, 0);
    }
  } else {
    thread->mLock = nullptr;
  }
  if (result != KREL_OK) {
    // A worker without its lock or thread would take requests nobody serves.
    thread->~AsyncThread();
    KREL_Memory_Free(thread);
    return result;
  }
  thread->mStarted.store(1);
  sTable[index] = thread;
  *threadOut = thread;
  return KREL_OK;
}

KREL_RESULT AsyncThread::queueRequest(AsyncSound *sound, KREL_OPENSTATE state, uint32_t position,
                                      KREL_TIMEUNIT unit) {
  AsyncData *data = sound ? sound->asyncData() : nullptr;
  if (!data) {
    return KREL_ERR_INVALID_PARAM;
  }
  KREL_OS_CriticalSection_Enter(mLock);
  const bool queued = !data->node.isEmpty();
  KREL_ASSERT(!queued || data->node.data == sound);
  data->thread = this;
  data->position = position;
  data->positionUnit = unit;
  sound->setOpenState(state);
  if (!queued) {
    data->node.data = sound;
    data->node.addBefore(&mQueue);
  }
  KREL_OS_CriticalSection_Leave(mLock);
  if (!queued) {
    mThread.wakeUp();
  }
  return KREL_OK;
}

void AsyncThread::threadFunc(void *self) { static_cast<AsyncThread *>(self)->serve(); }

void AsyncThread::serve() {
  if (!mStarted.load()) {
    return;
  }
  KREL_OS_CriticalSection_Enter(mLock);
  if (mQueue.isEmpty()) {
    KREL_OS_CriticalSection_Leave(mLock);
    return;
  }
  LinkedListNode *node = mQueue.next;
  AsyncSound *sound = static_cast<AsyncSound *>(node->data);
  node->removeNode();
  node->data = nullptr;
  AsyncData *data = sound->asyncData();
  const uint32_t position = data->position;
  const KREL_TIMEUNIT unit = data->positionUnit;
  mBusy.store(1);
  KREL_OS_CriticalSection_Leave(mLock);

  const KREL_RESULT result = serveRequest(sound, position, unit);

  data->result = result;
  sound->setFinishing(true);
  // A request queued for the sound while this one ran keeps its state, so
  // that it is served and the sound's release goes on waiting for it.
  KREL_OS_CriticalSection_Enter(mLock);
  if (data->node.isEmpty()) {
    sound->setOpenState(result == KREL_OK ? KREL_OPENSTATE_READY : KREL_OPENSTATE_ERROR);
  }
  KREL_OS_CriticalSection_Leave(mLock);
  mBusy.store(0);
  if (data->hasExInfo && data->exInfo.nonBlockCallback) {
    sound->setUserData(data->exInfo.userData);
    data->exInfo.nonBlockCallback(sound->callbackSound(), result);
  }
  sound->setFinishing(false);
}

KREL_RESULT AsyncThread::serveRequest(AsyncSound *sound, uint32_t position, KREL_TIMEUNIT unit) {
  switch (sound->getOpenState()) {
    case KREL_OPENSTATE_LOADING:
      return sound->openNonBlocking(*sound->asyncData());
    case KREL_OPENSTATE_SEEKING:
      return sound->switchSubSoundNonBlocking();
    case KREL_OPENSTATE_SETPOSITION: {
      uint32_t flags;
      while (!((flags = sound->streamFlags()) & (AsyncSound::kFlagRepositionSeen | AsyncSound::kFlagDecodingStopped)) &&
             mStarted.load()) {
        KREL_OS_Time_Sleep(kRepositionPollMs);
      }
      if (!(flags & AsyncSound::kFlagRepositionSeen) || (flags & AsyncSound::kFlagDecodingStopped)) {
        return KREL_OK;
      }
      KREL_RESULT result = sound->setPositionNonBlocking(position, unit);
      return result == KREL_ERR_INVALID_HANDLE ? KREL_OK : result;
    }
    default:
      return KREL_OK;
  }
}

KREL_RESULT AsyncThread::release() {
  mStarted.store(0);
  mThread.stop();
  // Requests still queued are dropped; their nodes must not point here.
  while (!mQueue.isEmpty()) {
    LinkedListNode *node = mQueue.next;
    node->removeNode();
    node->data = nullptr;
  }
  if (mLock) {
    KREL_OS_CriticalSection_Free(mLock, 0);
    mLock = nullptr;
  }
  this->~AsyncThread();
  KREL_Memory_Free(this);
  return KREL_OK;
}

KREL_RESULT AsyncThread::shutDownAll() {
  KREL_OS_CRITICALSECTION lock = global()->globalsLock;
  if (!lock) {
    return KREL_OK;
  }
  KREL_OS_CriticalSection_Enter(lock);
  for (AsyncThread *&entry : sTable) {
    if (entry) {
      entry->release();
      entry = nullptr;
    }
  }
  KREL_OS_CriticalSection_Leave(lock);
  return KREL_OK;
}

}  // namespace Krel
