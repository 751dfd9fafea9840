/*
 * Builds a mutex, a condition and an event on pthreads, and lets one thread wait for several sync
 * objects at once. Such a wait registers a handler record with each object, then alternates
 * between trying AcquireSignal on them and sleeping on a MultiWaiter of its own. Unlock, Set and
 * Pulse change the state first and call NotifyWaitHandlers afterwards, which wakes those sleepers.
 * WaitCondition works apart from the handlers: it counts generations and tokens under its own lock
 * and gives the Mutex up for the length of the wait.
 */
#include "kernel/Mutex.h"

#include "kernel/Thread.h"

#include <errno.h>
#include <sched.h>
#include <time.h>

namespace Ambrel {

namespace {

// Mutex - Shared attributes, made once for the whole process

pthread_once_t sAttrOnce = PTHREAD_ONCE_INIT;
pthread_mutexattr_t sRecursiveAttr;
pthread_condattr_t sMonotonicCondAttr;

void MakeAttributes() {
  pthread_mutexattr_init(&sRecursiveAttr);
  pthread_mutexattr_settype(&sRecursiveAttr, PTHREAD_MUTEX_RECURSIVE);
  pthread_condattr_init(&sMonotonicCondAttr);
  pthread_condattr_setclock(&sMonotonicCondAttr, CLOCK_MONOTONIC);
}

const pthread_mutexattr_t* RecursiveAttr() {
  pthread_once(&sAttrOnce, MakeAttributes);
  return &sRecursiveAttr;
}

// Timed waits measure against CLOCK_MONOTONIC so that a change of the wall
// clock neither cuts a wait short nor stretches it.
const pthread_condattr_t* MonotonicCondAttr() {
  pthread_once(&sAttrOnce, MakeAttributes);
  return &sMonotonicCondAttr;
}

// Expects a timeout of zero or more; callers treat negative values as no deadline. Both nanosecond
// parts are below one second, so a single carry is enough: 1500 ms from 10.7 s gives 11 s and
// 1200000000 ns, which becomes 12.2 s.
timespec DeadlineAfter(SInt32 timeoutMs) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += timeoutMs / 1000;
  t.tv_nsec += long(timeoutMs % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

// One thread's wait for several objects: every object's handler sets the
// flag and wakes the thread, which then checks the objects again.
struct MultiWaiter {
  pthread_mutex_t Lock;
  pthread_cond_t Cond;
  bool Woken = false;

  MultiWaiter() {
    pthread_mutex_init(&Lock, nullptr);
    pthread_cond_init(&Cond, MonotonicCondAttr());
  }
  ~MultiWaiter() {
    pthread_cond_destroy(&Cond);
    pthread_mutex_destroy(&Lock);
  }

  static void Wake(void* userData) {
    MultiWaiter* w = static_cast<MultiWaiter*>(userData);
    pthread_mutex_lock(&w->Lock);
    w->Woken = true;
    pthread_cond_signal(&w->Cond);
    pthread_mutex_unlock(&w->Lock);
  }

  // false when the deadline passed without a wake-up.
  bool Sleep(const timespec* deadline) {
    pthread_mutex_lock(&Lock);
    // The flag, not the signal, decides. A Wake that came before this call is still recorded and
    // ends the sleep at once, and a spurious wake-up goes back to waiting.
    while (!Woken) {
      int rc = deadline ? pthread_cond_timedwait(&Cond, &Lock, deadline) : pthread_cond_wait(&Cond, &Lock);
      if (rc == ETIMEDOUT) break;
    }
    bool woken = Woken;
    // Cleared before the caller checks its objects again, so a Wake during that check sets it anew
    // and the next Sleep returns immediately. Several wakes before one Sleep count as one.
    Woken = false;
    pthread_mutex_unlock(&Lock);
    return woken;
  }
};

}  // namespace

// SyncObject - Wait handlers

SyncObject::SyncObject() { pthread_mutex_init(&mHandlerLock, nullptr); }

SyncObject::~SyncObject() {
  AMB_ASSERT(mpFirstHandler == nullptr);
  pthread_mutex_destroy(&mHandlerLock);
}

void SyncObject::AddWaitHandler(WaitHandlerRecord* record) {
  AMB_ASSERT(record && record->Handler);
  pthread_mutex_lock(&mHandlerLock);
  record->pPrev = nullptr;
  record->pNext = mpFirstHandler;
  if (mpFirstHandler) mpFirstHandler->pPrev = record;
  mpFirstHandler = record;
  mHandlerCount.fetch_add(1, std::memory_order_seq_cst);
  pthread_mutex_unlock(&mHandlerLock);
  // Pairs with the fence in NotifyWaitHandlers: either the signaller sees
  // this record, or the waiter's next check sees the signalled state.
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

// The list is searched first, so a record that is not registered is left untouched and answers
// false. Handlers run under the same lock, so once this returns none is still using the record,
// and its owner may let it go out of scope.
bool SyncObject::RemoveWaitHandler(WaitHandlerRecord* record) {
  pthread_mutex_lock(&mHandlerLock);
  bool found = false;
  for (WaitHandlerRecord* r = mpFirstHandler; r; r = r->pNext) {
    if (r == record) {
      found = true;
      break;
    }
  }
  if (found) {
    if (record->pPrev) record->pPrev->pNext = record->pNext;
    else mpFirstHandler = record->pNext;
    if (record->pNext) record->pNext->pPrev = record->pPrev;
    record->pPrev = record->pNext = nullptr;
    mHandlerCount.fetch_sub(1, std::memory_order_relaxed);
  }
  pthread_mutex_unlock(&mHandlerLock);
  return found;
}

// Handlers run with mHandlerLock held, so a handler must not add or remove records on this object:
// the lock is not recursive and the thread would block on itself.
void SyncObject::NotifyWaitHandlers(bool pulse) {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (mHandlerCount.load(std::memory_order_relaxed) == 0) return;
  pthread_mutex_lock(&mHandlerLock);
  for (WaitHandlerRecord* r = mpFirstHandler; r; r = r->pNext) {
    // A pulse leaves no lasting state for the waiter to find later, so it is noted in the record
    // before the handler wakes the thread.
    if (pulse) r->Pulsed.store(true, std::memory_order_relaxed);
    r->Handler(r->pUserData);
  }
  pthread_mutex_unlock(&mHandlerLock);
}

bool SyncObject::WaitFor(SyncObject* object, SInt32 timeoutMs) {
  return WaitForMultiple(&object, 1, timeoutMs) == 0;
}

// Answers the index of the object acquired, the lowest one when several are ready, or -1 for bad
// arguments and for a timeout alike. A timeout of 0 checks once without sleeping, and a negative
// one waits without limit. A Mutex that is acquired this way is left locked by the calling thread,
// which must unlock it.
SInt32 SyncObject::WaitForMultiple(SyncObject* const* objects, UInt32 count, SInt32 timeoutMs) {
  if (!objects || count == 0 || count > kMaxWaitObjects) return -1;
  for (UInt32 i = 0; i < count; ++i) {
    if (!objects[i]) return -1;
  }
  MultiWaiter waiter;
  WaitHandlerRecord records[kMaxWaitObjects];
  // Registered before the first check, so a signal between the check and
  // the sleep still wakes the sleep.
  for (UInt32 i = 0; i < count; ++i) {
    records[i].Handler = MultiWaiter::Wake;
    records[i].pUserData = &waiter;
    objects[i]->AddWaitHandler(&records[i]);
  }
  timespec deadline;
  if (timeoutMs >= 0) deadline = DeadlineAfter(timeoutMs);
  SInt32 result = -1;
  for (;;) {
    for (UInt32 i = 0; i < count; ++i) {
      if (objects[i]->AcquireSignal(&records[i])) {
        result = SInt32(i);
        break;
      }
    }
    if (result >= 0 || timeoutMs == 0) break;
    if (!waiter.Sleep(timeoutMs > 0 ? &deadline : nullptr)) break;
  }
  // The records and the waiter live on this stack frame, so each record has to be off its list
  // before the function returns, on success and timeout alike.
  for (UInt32 i = 0; i < count; ++i) objects[i]->RemoveWaitHandler(&records[i]);
  return result;
}

// Mutex

Mutex::Mutex(bool recursive, bool multiWait) : mRecursive(recursive), mMultiWait(multiWait) {
  pthread_mutex_init(&mMutex, recursive ? RecursiveAttr() : nullptr);
}

Mutex::~Mutex() { pthread_mutex_destroy(&mMutex); }

Mutex* Mutex::Init(void* place, bool recursive, bool multiWait) {
  return ::new (place) Mutex(recursive, multiWait);
}

// Runs with the pthread mutex held, which is what protects the plain mLockCount. The owner is
// stored at the first level only; a recursive lock just raises the count.
void Mutex::NoteAcquired() {
  if (mLockCount++ == 0) mOwner.store(GetCurrentThreadId(), std::memory_order_relaxed);
}

void Mutex::Lock() {
  while (pthread_mutex_lock(&mMutex) != 0) sched_yield();
  NoteAcquired();
}

bool Mutex::TryLock() {
  if (pthread_mutex_trylock(&mMutex) != 0) return false;
  NoteAcquired();
  return true;
}

void Mutex::Unlock() {
  AMB_ASSERT(IsLockedByCurrentThread() && mLockCount > 0);
  if (--mLockCount > 0) {
    pthread_mutex_unlock(&mMutex);
    return;
  }
  // Cleared while the mutex is still held; after the release this store could overwrite the id of
  // the next owner.
  mOwner.store(0, std::memory_order_relaxed);
  const bool handlers = HasWaitHandlers();
  pthread_mutex_unlock(&mMutex);
  if (handlers) NotifyWaitHandlers();
}

// The relaxed load is enough: a thread finds its own id here only if it stored it itself and has
// not yet cleared it.
bool Mutex::IsLockedByCurrentThread() const {
  return mOwner.load(std::memory_order_relaxed) == GetCurrentThreadId();
}

UInt32 Mutex::GetLockCount() const { return IsLockedByCurrentThread() ? mLockCount : 0; }

bool Mutex::AcquireSignal(WaitHandlerRecord*) { return TryLock(); }

// WaitCondition

WaitCondition* WaitCondition::Create() {
  void* p = Memory::Alloc(sizeof(WaitCondition));
  if (!p) return nullptr;
  WaitCondition* cond = ::new (p) WaitCondition();
  if (pthread_cond_init(&cond->mCond, MonotonicCondAttr()) != 0) {
    // Neither pthread object exists at this point, so only the construction and the allocation are
    // undone.
    cond->~WaitCondition();
    Memory::Free(p);
    return nullptr;
  }
  pthread_mutex_init(&cond->mLock, nullptr);
  return cond;
}

void WaitCondition::Destroy(WaitCondition* cond) {
  if (!cond) return;
  AMB_ASSERT(cond->mWaiters == 0);
  pthread_cond_destroy(&cond->mCond);
  pthread_mutex_destroy(&cond->mLock);
  cond->~WaitCondition();
  Memory::Free(cond);
}

// The caller must hold the Mutex and holds it again on return, after a timeout too, so the call
// can last longer than timeoutMs while another thread keeps the Mutex.
bool WaitCondition::Wait(Mutex* mutex, SInt32 timeoutMs) {
  AMB_ASSERT(mutex && mutex->IsLockedByCurrentThread());
  timespec deadline;
  if (timeoutMs >= 0) deadline = DeadlineAfter(timeoutMs);
  // The condition's lock is taken before the Mutex is released, so a
  // notifier (who needs the Mutex to change state, then this lock) cannot
  // slip in between the release and the wait.
  pthread_mutex_lock(&mLock);
  // A recursive Mutex is released at every level, or no notifier could enter it. The depth is
  // copied because Unlock lowers mLockCount: a thread three levels deep unlocks three times and
  // later locks three times.
  UInt32 levels = mutex->mLockCount;
  for (UInt32 i = 0; i < levels; ++i) mutex->Unlock();
  UInt32 generation = mGeneration;
  ++mWaiters;
  bool notified = false;
  for (;;) {
    int rc = timeoutMs >= 0 ? pthread_cond_timedwait(&mCond, &mLock, &deadline)
                            : pthread_cond_wait(&mCond, &mLock);
    // A changed generation means NotifyAll ran during this wait and frees every thread that was
    // waiting then. It is tested before the tokens, so such a thread does not use up one meant for
    // another waiter.
    if (mGeneration != generation) {
      notified = true;
      break;
    }
    if (mTokens > 0) {
      --mTokens;
      notified = true;
      break;
    }
    if (rc == ETIMEDOUT) break;
  }
  --mWaiters;
  // Keeps tokens from outliving their waiters. If NotifyAll frees two waiters and Notify runs
  // before either wakes, one token is added; both leave by generation, and the last one cuts it to
  // 0. Otherwise a later waiter could take it without having been notified.
  if (mTokens > mWaiters) mTokens = mWaiters;
  pthread_mutex_unlock(&mLock);
  // Taken back outside the condition's lock: a notifier may hold the Mutex
  // and be about to take that lock.
  for (UInt32 i = 0; i < levels; ++i) mutex->Lock();
  return notified;
}

void WaitCondition::NotifyAll() {
  pthread_mutex_lock(&mLock);
  if (mWaiters > 0) {
    ++mGeneration;
    mTokens = 0;
    pthread_cond_broadcast(&mCond);
  }
  pthread_mutex_unlock(&mLock);
}

void WaitCondition::Notify() {
  pthread_mutex_lock(&mLock);
  // One token frees one waiter. With no waiter, or a token already pending for each, the call has
  // no effect and is not remembered.
  if (mTokens < mWaiters) {
    ++mTokens;
    pthread_cond_signal(&mCond);
  }
  pthread_mutex_unlock(&mLock);
}

// SyncEvent

SyncEvent::SyncEvent(bool setInitially, bool multiWait) : mSet(setInitially), mMultiWait(multiWait) {
  pthread_mutex_init(&mLock, nullptr);
  pthread_cond_init(&mCond, MonotonicCondAttr());
}

SyncEvent::~SyncEvent() {
  pthread_cond_destroy(&mCond);
  pthread_mutex_destroy(&mLock);
}

void SyncEvent::Set() {
  pthread_mutex_lock(&mLock);
  mSet = true;
  const bool handlers = HasWaitHandlers();
  pthread_cond_broadcast(&mCond);
  pthread_mutex_unlock(&mLock);
  if (handlers) NotifyWaitHandlers();
}

void SyncEvent::Reset() {
  pthread_mutex_lock(&mLock);
  mSet = false;
  pthread_mutex_unlock(&mLock);
}

// Frees the threads waiting at this moment and leaves mSet alone, so a Wait that starts afterwards
// still blocks unless the event is set.
void SyncEvent::Pulse() {
  pthread_mutex_lock(&mLock);
  ++mPulseCount;
  const bool handlers = HasWaitHandlers();
  pthread_cond_broadcast(&mCond);
  pthread_mutex_unlock(&mLock);
  if (handlers) NotifyWaitHandlers(true);
}

bool SyncEvent::IsSet() const {
  pthread_mutex_lock(&mLock);
  bool set = mSet;
  pthread_mutex_unlock(&mLock);
  return set;
}

// A timeout of 0 only polls the state and a negative one waits without limit. The event stays set
// after a successful wait, so it goes on releasing threads until Reset.
bool SyncEvent::Wait(SInt32 timeoutMs) {
  timespec deadline;
  if (timeoutMs > 0) deadline = DeadlineAfter(timeoutMs);
  pthread_mutex_lock(&mLock);
  bool signalled = mSet;
  if (!signalled && timeoutMs != 0) {
    // Taken under the lock, so only pulses after this point end the wait. Comparing counts also
    // catches a pulse whose thread wakes late, when nothing else would show that it happened.
    UInt32 pulses = mPulseCount;
    for (;;) {
      int rc = timeoutMs > 0 ? pthread_cond_timedwait(&mCond, &mLock, &deadline)
                             : pthread_cond_wait(&mCond, &mLock);
      if (mSet || mPulseCount != pulses) {
        signalled = true;
        break;
      }
      if (rc == ETIMEDOUT) break;
    }
  }
  pthread_mutex_unlock(&mLock);
  return signalled;
}

// The exchange uses up the pulse, so one pulse satisfies a record once, whereas the set state is
// only read and remains for other waiters.
bool SyncEvent::AcquireSignal(WaitHandlerRecord* record) {
  bool pulsed = record->Pulsed.exchange(false, std::memory_order_relaxed);
  return pulsed || IsSet();
}

}  // namespace Ambrel
