#include "audio/src/krel_thread.h"

#include "audio/src/krel_memory.h"
#include "audio/src/krel_string.h"

namespace Krel {

Thread::Thread()
    : mOwned(false),
      mName{},
      mHandle(0),
      mRunning(false),
      mUserData(nullptr),
      mWakeUp(nullptr),
      mStartEnd(nullptr),
      mFunction(nullptr),
      mPeriodMs(0) {}

Thread::~Thread() { KREL_ASSERT(!mHandle); }

void Thread::destroySemaphores() {
  if (mWakeUp) {
    KREL_OS_Semaphore_Free(mWakeUp);
    mWakeUp = nullptr;
  }
  if (mStartEnd) {
    KREL_OS_Semaphore_Free(mStartEnd);
    mStartEnd = nullptr;
  }
}

KREL_RESULT Thread::start(const char *name, KREL_THREAD_FUNC function, void *userData, int priority,
                          size_t stackSize, bool useWakeUp, int periodMs, SystemI *owner) {
  KREL_ASSERT(!mHandle);
  mFunction = function;
  mUserData = userData;
  mPeriodMs = periodMs;
  mRunning.store(false);
  KREL_RESULT result = KREL_OS_Semaphore_Create(&mStartEnd);
  if (result != KREL_OK) {
    mStartEnd = nullptr;
    return result;
  }
  if (useWakeUp) {
    result = KREL_OS_Semaphore_Create(&mWakeUp);
    if (result != KREL_OK) {
      mWakeUp = nullptr;
      destroySemaphores();
      return result;
    }
  }
  if (priority < -2 || priority > 3) {
    destroySemaphores();
    return KREL_ERR_INVALID_PARAM;
  }
  strCopyN(mName, name ? name : "?????", kNameBytes - 1);
  mName[kNameBytes - 1] = 0;
  result = KREL_OS_Thread_Create(mName, callback, this, priority, 0, stackSize, &mHandle);
  if (result != KREL_OK) {
    mHandle = 0;
    destroySemaphores();
    return result;
  }
  KREL_OS_Semaphore_Wait(mStartEnd);
  if (KREL_SYSTEM_CALLBACK notify = global()->callback) {
    notify(owner, KREL_SYSTEM_CALLBACK_THREAD_CREATED, reinterpret_cast<void *>(mHandle), mName);
  }
  return KREL_OK;
}

void *Thread::callback(void *self) {
  Thread *thread = static_cast<Thread *>(self);
  thread->mRunning.store(true);
  KREL_OS_Semaphore_Signal(thread->mStartEnd);
  while (thread->mRunning.load()) {
    if (thread->mWakeUp) {
      KREL_OS_Semaphore_Wait(thread->mWakeUp);
    }
    if (!thread->mRunning.load()) {
      break;
    }
    if (thread->mFunction) {
      thread->mFunction(thread->mUserData);
    } else {
      thread->threadFunc();
    }
    if (thread->mPeriodMs) {
      KREL_OS_Time_Sleep(static_cast<uint32_t>(thread->mPeriodMs));
    }
  }
  KREL_OS_Semaphore_Signal(thread->mStartEnd);
  return nullptr;
}

KREL_RESULT Thread::stop() {
  if (!mHandle) {
    return KREL_OK;
  }
  mRunning.store(false);
  if (mWakeUp) {
    KREL_OS_Semaphore_Signal(mWakeUp);
  }
  KREL_OS_Semaphore_Wait(mStartEnd);
  destroySemaphores();
  KREL_RESULT result = KREL_OS_Thread_Destroy(mHandle);
  mHandle = 0;
  return result;
}

KREL_RESULT Thread::wakeUp() { return mWakeUp ? KREL_OS_Semaphore_Signal(mWakeUp) : KREL_OK; }

}  // namespace Krel
