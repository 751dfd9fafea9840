// Synchronisation objects over POSIX threads: the waitable base SyncObject
// with its wait handlers, the recursive Mutex, the WaitCondition used with
// a Mutex, and the SyncEvent.
//
// Every operation may be called from any thread. The owner of a Mutex or
// SyncEvent embeds it (or allocates it, both derive from NewOverrideBase)
// and destroys it when no thread uses it any more; a WaitCondition comes
// from WaitCondition::Create. Waiting for several objects at once goes
// through the objects' wait handlers: a waiter registers one record per
// object, and each object runs its records when it becomes signalled.
#ifndef AMBREL_KERNEL_MUTEX_H
#define AMBREL_KERNEL_MUTEX_H

#include "kernel/Heap.h"

#include <pthread.h>

#include <atomic>

namespace Ambrel {

// Called from the signalling thread with the object's handler lock held;
// it must only wake its waiter and must not touch the object's handlers.
typedef void (*WaitHandler)(void* userData);

// One registration of a waiter on a SyncObject. The waiter owns the record
// and keeps it alive and unmoved until it has removed it again.
struct WaitHandlerRecord {
  WaitHandler Handler = nullptr;
  void* pUserData = nullptr;
  // Set before the handler runs for a pulse, which leaves no lasting state
  // behind; the waiter takes it back when it checks the object.
  std::atomic<bool> Pulsed{false};
  WaitHandlerRecord* pPrev = nullptr;
  WaitHandlerRecord* pNext = nullptr;
};

// Base of waitable objects: a Mutex is signalled when the caller acquires
// it, a SyncEvent while it is set (or when pulsed), a KernelThread once its
// function has returned. Not copyable; has no heap base of its own.
class SyncObject {
 public:
  // Most objects WaitForMultiple takes at once.
  static constexpr UInt32 kMaxWaitObjects = 64;

  SyncObject();
  virtual ~SyncObject();

  // Registers a record (its Handler and pUserData filled in). The record is
  // linked into the object, so nothing is allocated and this cannot fail.
  void AddWaitHandler(WaitHandlerRecord* record);
  // false when the record was not registered here. After the return the
  // handler is never called again for this record.
  bool RemoveWaitHandler(WaitHandlerRecord* record);

  // Waits until the object is signalled; timeoutMs < 0 waits forever, 0
  // only tests. false on timeout. A Mutex is held by the caller after a
  // true answer.
  static bool WaitFor(SyncObject* object, SInt32 timeoutMs);
  // Waits until one of count objects is signalled: its index (the lowest
  // one signalled when several are), or -1 on timeout or when count is 0
  // or above kMaxWaitObjects. Only the answered Mutex is acquired.
  static SInt32 WaitForMultiple(SyncObject* const* objects, UInt32 count, SInt32 timeoutMs);

 protected:
  // Answers whether the object is signalled for this waiter, acquiring it
  // when signalling means ownership (a Mutex). Called without locks held.
  virtual bool AcquireSignal(WaitHandlerRecord* record) = 0;
  // Runs every registered handler; a pulse marks each record first. Called
  // after the state change is visible to AcquireSignal.
  void NotifyWaitHandlers(bool pulse = false);
  // Whether a handler is registered, read after the state change while
  // the signaller still holds the object's lock: once the lock is
  // released a woken waiter may destroy the object.
  bool HasWaitHandlers() const {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return mHandlerCount.load(std::memory_order_relaxed) != 0;
  }

 private:
  SyncObject(const SyncObject&) = delete;
  SyncObject& operator=(const SyncObject&) = delete;

  pthread_mutex_t mHandlerLock;
  WaitHandlerRecord* mpFirstHandler = nullptr;
  // Lets signalling skip the handler lock when nobody waits.
  std::atomic<UInt32> mHandlerCount{0};
};

// A pthread mutex of the recursive kind (or the default kind when the
// recursive flag is false) that records its owner and recursion count. The
// last Unlock runs the wait handlers. The multi-wait flag is kept for
// callers; handlers run whatever its value, so a multiple wait never
// misses a release.
class Mutex : public SyncObject, public NewOverrideBase {
 public:
  explicit Mutex(bool recursive = true, bool multiWait = false);
  ~Mutex() override;

  // Constructs a mutex in raw memory (or where a mutex's destructor has
  // run) and answers it; the owner later runs ~Mutex itself.
  static Mutex* Init(void* place, bool recursive = true, bool multiWait = false);

  // Retries pthread_mutex_lock until it succeeds.
  void Lock();
  bool TryLock();
  // Only the owner unlocks, once per Lock or successful TryLock.
  void Unlock();

  bool IsLockedByCurrentThread() const;
  // Recursion depth held by the calling thread (0 when it is not the owner).
  UInt32 GetLockCount() const;
  bool IsRecursive() const { return mRecursive; }
  bool IsMultiWait() const { return mMultiWait; }

  class Locker {
   public:
    explicit Locker(Mutex* mutex) : mpMutex(mutex) { mpMutex->Lock(); }
    ~Locker() { mpMutex->Unlock(); }

   private:
    Locker(const Locker&) = delete;
    Locker& operator=(const Locker&) = delete;
    Mutex* mpMutex;
  };

 protected:
  bool AcquireSignal(WaitHandlerRecord* record) override;

 private:
  friend class WaitCondition;
  void NoteAcquired();

  pthread_mutex_t mMutex;
  // Thread id of the owner, 0 when free; written only by the owner.
  std::atomic<UPInt> mOwner{0};
  // Written only by the owner while it holds the pthread mutex.
  UInt32 mLockCount = 0;
  bool mRecursive;
  bool mMultiWait;
};

// A condition with its own small lock, used with a kernel Mutex. Wait
// releases every recursion level of the Mutex, so the Mutex's handlers see
// the release, and takes the levels back before it returns. Callers change
// the watched state with the Mutex held and then notify.
class WaitCondition {
 public:
  // A condition in the global heap, or null when out of memory.
  static WaitCondition* Create();
  // Null is ignored. No thread may still wait on it.
  static void Destroy(WaitCondition* cond);

  // The caller holds mutex (at any depth). timeoutMs < 0 waits forever.
  // true when notified, false on timeout; either way the caller holds the
  // mutex again at the same depth. Callers recheck their state: a notify
  // meant for another state change wakes every waiter.
  bool Wait(Mutex* mutex, SInt32 timeoutMs = -1);
  // Wakes every thread waiting now.
  void NotifyAll();
  // Wakes one thread waiting now.
  void Notify();

 private:
  WaitCondition() {}
  ~WaitCondition() {}
  WaitCondition(const WaitCondition&) = delete;
  WaitCondition& operator=(const WaitCondition&) = delete;

  pthread_mutex_t mLock;
  pthread_cond_t mCond;
  UInt32 mWaiters = 0;
  // NotifyAll moves the generation on; Notify leaves one token.
  UInt32 mGeneration = 0;
  UInt32 mTokens = 0;
};

// A manual-reset event: Set keeps it set until Reset and wakes every
// waiter; Pulse wakes the threads waiting at that moment and leaves the
// state as it was (not set).
class SyncEvent : public SyncObject, public NewOverrideBase {
 public:
  explicit SyncEvent(bool setInitially = false, bool multiWait = false);
  ~SyncEvent() override;

  void Set();
  void Reset();
  void Pulse();
  bool IsSet() const;
  // timeoutMs < 0 waits forever, 0 only tests. true when the event is set
  // or was pulsed during the wait, false when the time ran out.
  bool Wait(SInt32 timeoutMs = -1);
  bool IsMultiWait() const { return mMultiWait; }

 protected:
  bool AcquireSignal(WaitHandlerRecord* record) override;

 private:
  mutable pthread_mutex_t mLock;
  pthread_cond_t mCond;
  bool mSet;
  bool mMultiWait;
  UInt32 mPulseCount = 0;
};

}  // namespace Ambrel

#endif  // AMBREL_KERNEL_MUTEX_H
