// Mutex, WaitCondition, SyncEvent and multiple waits, driven from kernel
// threads. Every wait is bounded by a generous timeout.
#include "kernel/Mutex.h"
#include "kernel/Thread.h"
#include "kernel/TickTimer.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace Ambrel;

// In milliseconds. Thread bodies that wait use up to twice this value and the test thread then
// waits three times, so the outer wait outlasts the inner one.
constexpr SInt32 kLongWaitMs = 10000;

// The test main counts heap blocks after the last test, and a finished
// thread may still be dropping its own reference: tests that start threads
// wait for all of them at their end.
struct FinishThreadsAtEnd {
  // Tests declare this first, so it is destroyed last, after their own thread handles and shared
  // data.
  ~FinishThreadsAtEnd() { EXPECT_TRUE(KernelThread::FinishAllThreads(kLongWaitMs)); }
};

// A failed start is recorded but does not end the test, and the handle is returned either way.
// userData is passed as a plain pointer, so what it points at must outlive the thread's run.
Ptr<KernelThread> StartThread(ThreadFunction function, void* userData) {
  Ptr<KernelThread> thread = Ptr<KernelThread>::Adopt(new KernelThread(function, userData, 0));
  EXPECT_TRUE(thread && thread->Start());
  return thread;
}

// Runs function on a new thread and answers its exit code.
int RunOnOtherThread(ThreadFunction function, void* userData) {
  // The exit code is read only after the wait, when the body has returned it.
  Ptr<KernelThread> thread = StartThread(function, userData);
  EXPECT_TRUE(SyncObject::WaitFor(thread.Get(), kLongWaitMs));
  return thread->GetExitCode();
}

// Exit code 1 means the mutex was free. The probe unlocks again, so it leaves the mutex as it
// found it.
int TryLockBody(KernelThread*, void* data) {
  Mutex* mutex = static_cast<Mutex*>(data);
  if (!mutex->TryLock()) return 0;
  mutex->Unlock();
  return 1;
}

// The probe needs a second thread because a recursive mutex would grant its owner another level.
bool OtherThreadCanLock(Mutex* mutex) { return RunOnOtherThread(TryLockBody, mutex) == 1; }

// Polls pred under no lock until it holds or the long wait has passed.
template <typename Pred>
bool WaitUntil(Pred pred) {
  // System ticks are microseconds, so 10000 ms becomes a limit of 10000000 ticks. The predicate is
  // tested before the clock, so one that already holds succeeds without sleeping.
  UInt64 start = TickTimer::GetSystemTicks();
  while (!pred()) {
    if (TickTimer::GetSystemTicks() - start > UInt64(kLongWaitMs) * 1000u) return false;
    SleepMs(1);
  }
  return true;
}

TEST(Mutex, RecursiveLockHeldUntilLastUnlock) {
  FinishThreadsAtEnd finish;
  Mutex mutex;
  EXPECT_TRUE(OtherThreadCanLock(&mutex));
  mutex.Lock();
  mutex.Lock();
  // A successful TryLock by the owner counts as a level like Lock does: two Lock calls and this
  // one make 3.
  EXPECT_TRUE(mutex.TryLock());
  EXPECT_EQ(mutex.GetLockCount(), 3u);
  // Runs with 3, 2 and 1 levels held. Other threads must be refused each time, since only the
  // unlock that brings the count to 0 frees the mutex.
  for (UInt32 held = 3; held > 0; --held) {
    EXPECT_TRUE(mutex.IsLockedByCurrentThread());
    EXPECT_FALSE(OtherThreadCanLock(&mutex)) << "held " << held;
    mutex.Unlock();
  }
  EXPECT_FALSE(mutex.IsLockedByCurrentThread());
  EXPECT_EQ(mutex.GetLockCount(), 0u);
  EXPECT_TRUE(OtherThreadCanLock(&mutex));
}

TEST(Mutex, PlainMutexRefusesSecondLockByOwner) {
  FinishThreadsAtEnd finish;
  // The argument turns recursion off, so even the owner is refused a second level. TryLock is used
  // to get that refusal as an answer, and the failed attempt must leave the count at 1.
  Mutex mutex(false);
  EXPECT_FALSE(mutex.IsRecursive());
  ASSERT_TRUE(mutex.TryLock());
  EXPECT_FALSE(mutex.TryLock());
  EXPECT_EQ(mutex.GetLockCount(), 1u);
  mutex.Unlock();
  EXPECT_TRUE(OtherThreadCanLock(&mutex));
}

TEST(Mutex, InitInRawMemoryAndLocker) {
  FinishThreadsAtEnd finish;
  // Init builds the mutex inside this buffer, so the buffer needs the alignment and size of a
  // Mutex. The object is ended by an explicit destructor call, not by delete, because the storage
  // belongs to the stack.
  alignas(Mutex) unsigned char storage[sizeof(Mutex)];
  Mutex* mutex = Mutex::Init(storage, true, true);
  EXPECT_TRUE(mutex->IsRecursive());
  EXPECT_TRUE(mutex->IsMultiWait());
  {
    // Two lockers on one mutex take two levels, and both are given back at the end of this block.
    Mutex::Locker outer(mutex);
    Mutex::Locker inner(mutex);
    EXPECT_EQ(mutex->GetLockCount(), 2u);
    EXPECT_FALSE(OtherThreadCanLock(mutex));
  }
  EXPECT_TRUE(OtherThreadCanLock(mutex));
  mutex->~Mutex();
}

// WaitCondition

struct CondShared {
  // Guards the counters and Flag below. When the struct is a member of HolderShared, that struct's
  // own Lock guards Flag instead.
  Mutex Lock;
  // Owned by this struct and given back in its destructor. Tests assert that it is not null before
  // they use it.
  WaitCondition* pCond = WaitCondition::Create();
  int Ready = 0;
  int Woken = 0;
  int Notified = 0;
  bool Flag = false;
  ~CondShared() { WaitCondition::Destroy(pCond); }
};

// The flag changes and the notification is sent under the mutex. A thread that holds the mutex
// until its Wait gives it up therefore cannot miss either one.
int SetFlagUnderMutexBody(KernelThread*, void* data) {
  CondShared* s = static_cast<CondShared*>(data);
  s->Lock.Lock();
  s->Flag = true;
  s->pCond->NotifyAll();
  s->Lock.Unlock();
  return 1;
}

TEST(WaitCondition, WaitReleasesEveryRecursionLevelAndRestoresThem) {
  FinishThreadsAtEnd finish;
  CondShared s;
  ASSERT_NE(s.pCond, nullptr);
  s.Lock.Lock();
  s.Lock.Lock();
  s.Lock.Lock();
  // The other thread can only set the flag if the wait gave up all three
  // levels.
  Ptr<KernelThread> setter = StartThread(SetFlagUnderMutexBody, &s);
  // A single notifier, which needs the mutex first: one wait is enough.
  EXPECT_TRUE(s.pCond->Wait(&s.Lock, kLongWaitMs));
  EXPECT_TRUE(s.Flag);
  // Wait must return with the mutex owned at the depth it had before: three levels given up, three
  // restored.
  EXPECT_TRUE(s.Lock.IsLockedByCurrentThread());
  EXPECT_EQ(s.Lock.GetLockCount(), 3u);
  EXPECT_TRUE(SyncObject::WaitFor(setter.Get(), kLongWaitMs));
  EXPECT_FALSE(OtherThreadCanLock(&s.Lock));
  s.Lock.Unlock();
  s.Lock.Unlock();
  // Two of the three restored levels are gone, so one still keeps other threads out.
  EXPECT_FALSE(OtherThreadCanLock(&s.Lock));
  s.Lock.Unlock();
  EXPECT_TRUE(OtherThreadCanLock(&s.Lock));
}

TEST(WaitCondition, TimeoutAnswersFalseWithMutexHeldAgain) {
  FinishThreadsAtEnd finish;
  CondShared s;
  ASSERT_NE(s.pCond, nullptr);
  s.Lock.Lock();
  s.Lock.Lock();
  // Nobody notifies here, so both a short wait and one of zero length run out. The two levels must
  // be back after each.
  EXPECT_FALSE(s.pCond->Wait(&s.Lock, 20));
  EXPECT_FALSE(s.pCond->Wait(&s.Lock, 0));
  EXPECT_EQ(s.Lock.GetLockCount(), 2u);
  EXPECT_FALSE(OtherThreadCanLock(&s.Lock));
  s.Lock.Unlock();
  s.Lock.Unlock();
}

// Woken counts each return from Wait, Notified only those caused by a notification. The exit code
// tells the two apart: 1 for notified, 0 for a time-out.
int CountedWaiterBody(KernelThread*, void* data) {
  CondShared* s = static_cast<CondShared*>(data);
  Mutex::Locker lock(&s->Lock);
  ++s->Ready;
  bool notified = s->pCond->Wait(&s->Lock, kLongWaitMs * 2);
  ++s->Woken;
  if (notified) ++s->Notified;
  return notified ? 1 : 0;
}

// Waiters count themselves under the mutex before they wait, and Wait
// gives the mutex up only once it is registered, so Ready == n under the
// mutex means all n are inside Wait.
bool AllWaiting(CondShared* s, int n) {
  // The lock is taken anew for each poll and dropped before the sleep, so the waiters can get the
  // mutex and count themselves.
  return WaitUntil([&] {
    Mutex::Locker lock(&s->Lock);
    return s->Ready == n;
  });
}

TEST(WaitCondition, NotifyAllWakesEveryWaiterAndNotifyWakesOne) {
  FinishThreadsAtEnd finish;
  CondShared s;
  ASSERT_NE(s.pCond, nullptr);
  constexpr int kWaiters = 4;
  Ptr<KernelThread> waiters[kWaiters];
  for (auto& w : waiters) w = StartThread(CountedWaiterBody, &s);
  ASSERT_TRUE(AllWaiting(&s, kWaiters));
  s.Lock.Lock();
  s.pCond->NotifyAll();
  s.Lock.Unlock();
  for (auto& w : waiters) {
    // Waiters give up after twice the long wait. Waiting three times as long here lets a missed
    // notification show up as exit code 0 instead of a thread still running.
    EXPECT_TRUE(SyncObject::WaitFor(w.Get(), kLongWaitMs * 3));
    EXPECT_EQ(w->GetExitCode(), 1);
  }

  // No lock is needed for this reset, because the four earlier waiters have finished. AllWaiting
  // compares Ready for equality, so the old count of 4 must go.
  s.Ready = s.Woken = s.Notified = 0;
  Ptr<KernelThread> first = StartThread(CountedWaiterBody, &s);
  Ptr<KernelThread> second = StartThread(CountedWaiterBody, &s);
  ASSERT_TRUE(AllWaiting(&s, 2));
  // Each round waits for its result before the next Notify: Notified goes from 0 to 1, then from 1
  // to 2.
  for (int round = 1; round <= 2; ++round) {
    s.Lock.Lock();
    s.pCond->Notify();
    s.Lock.Unlock();
    EXPECT_TRUE(WaitUntil([&] {
      Mutex::Locker lock(&s.Lock);
      return s.Notified == round;
    }));
  }
  EXPECT_TRUE(SyncObject::WaitFor(first.Get(), kLongWaitMs));
  EXPECT_TRUE(SyncObject::WaitFor(second.Get(), kLongWaitMs));
  // Either thread may be woken first; a sum of 2 means both were notified and neither timed out.
  EXPECT_EQ(first->GetExitCode() + second->GetExitCode(), 2);
}

// A condition has no memory: both notifications come before the wait and are lost, so the wait
// times out. A SyncEvent that was set would let it through.
TEST(WaitCondition, NotifyWithoutWaitersIsNotKept) {
  CondShared s;
  ASSERT_NE(s.pCond, nullptr);
  s.Lock.Lock();
  s.pCond->Notify();
  s.pCond->NotifyAll();
  EXPECT_FALSE(s.pCond->Wait(&s.Lock, 10));
  s.Lock.Unlock();
}

// SyncEvent

int EventWaitBody(KernelThread*, void* data) {
  return static_cast<SyncEvent*>(data)->Wait(kLongWaitMs * 2) ? 1 : 0;
}

// Same wait as EventWaitBody but through the general SyncObject call, so that both ways into an
// event are tested.
int EventWaitForBody(KernelThread*, void* data) {
  return SyncObject::WaitFor(static_cast<SyncEvent*>(data), kLongWaitMs * 2) ? 1 : 0;
}

TEST(SyncEvent, SetWakesEveryWaiterAndStaysUntilReset) {
  FinishThreadsAtEnd finish;
  SyncEvent event;
  EXPECT_FALSE(event.IsSet());
  Ptr<KernelThread> waiters[4];
  // Even indexes wait through SyncObject and odd ones through the event itself, two threads each.
  // Set may run before some of them wait; they still pass because the event stays set.
  for (int i = 0; i < 4; ++i) waiters[i] = StartThread(i % 2 ? EventWaitBody : EventWaitForBody, &event);
  event.Set();
  for (auto& w : waiters) {
    EXPECT_TRUE(SyncObject::WaitFor(w.Get(), kLongWaitMs * 3));
    EXPECT_EQ(w->GetExitCode(), 1);
  }
  EXPECT_TRUE(event.IsSet());
  // With the event set, a zero and a negative timeout both return true at once.
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.Wait(-1));
  event.Reset();
  EXPECT_FALSE(event.IsSet());
  EXPECT_FALSE(event.Wait(0));
}

TEST(SyncEvent, PulseWakesWaitersWithoutStayingSet) {
  FinishThreadsAtEnd finish;
  for (ThreadFunction body : {EventWaitBody, EventWaitForBody}) {
    SyncEvent event;
    Ptr<KernelThread> waiter = StartThread(body, &event);
    // A pulse only reaches a thread already waiting, so pulse until one
    // arrives.
    bool finished = false;
    // At most 5000 rounds of 2 ms, about ten seconds. The short wait checks whether the thread has
    // finished and also gives it time to start waiting.
    for (int i = 0; i < 5000 && !finished; ++i) {
      event.Pulse();
      finished = SyncObject::WaitFor(waiter.Get(), 2);
    }
    EXPECT_TRUE(finished);
    EXPECT_EQ(waiter->GetExitCode(), 1);
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.Wait(0));
  }
}

TEST(SyncEvent, WaitAnswersStateAfterTimeout) {
  SyncEvent unset;
  EXPECT_FALSE(unset.Wait(20));
  EXPECT_FALSE(SyncObject::WaitFor(&unset, 20));
  // The first argument is the starting state, the second allows the event in multiple waits.
  SyncEvent set(true, true);
  EXPECT_TRUE(set.IsMultiWait());
  EXPECT_TRUE(set.Wait(0));
  EXPECT_TRUE(set.Wait(20));
  EXPECT_TRUE(SyncObject::WaitFor(&set, 0));
}

// Multiple waits

TEST(SyncObject, WaitForMultipleAnswersLowestSignalledEvent) {
  SyncEvent a(false, true), b(false, true);
  SyncObject* objects[] = {&a, &b};
  // Nothing is set, so the time-out answers -1, the same value as for bad arguments.
  EXPECT_EQ(SyncObject::WaitForMultiple(objects, 2, 10), -1);
  b.Set();
  EXPECT_EQ(SyncObject::WaitForMultiple(objects, 2, 0), 1);
  a.Set();
  // Both events are set now and the lower index wins: 0, not 1.
  EXPECT_EQ(SyncObject::WaitForMultiple(objects, 2, -1), 0);
}

TEST(SyncObject, WaitForMultipleRejectsBadArguments) {
  // The event is set, so an answer of -1 below comes from the argument check and not from a
  // time-out.
  SyncEvent set(true);
  SyncObject* one[] = {&set};
  SyncObject* withNull[] = {&set, nullptr};
  // One entry longer than the limit. The full array must be refused, while exactly kMaxWaitObjects
  // entries are accepted and answer index 0.
  SyncObject* many[SyncObject::kMaxWaitObjects + 1];
  for (auto& o : many) o = &set;
  struct Case {
    SyncObject* const* Objects;
    UInt32 Count;
  } cases[] = {
      {nullptr, 1}, {one, 0}, {withNull, 2}, {many, SyncObject::kMaxWaitObjects + 1}};
  for (const Case& c : cases) EXPECT_EQ(SyncObject::WaitForMultiple(c.Objects, c.Count, 0), -1) << c.Count;
  EXPECT_EQ(SyncObject::WaitForMultiple(many, SyncObject::kMaxWaitObjects, 0), 0);
}

// The sleep gives the test thread time to enter its wait before this thread finishes.
int SleepThenReturnBody(KernelThread*, void*) {
  SleepMs(20);
  return 5;
}

TEST(SyncObject, WaitForMultipleWakesWhenThreadFinishes) {
  FinishThreadsAtEnd finish;
  SyncEvent never(false, true);
  Ptr<KernelThread> thread = StartThread(SleepThenReturnBody, nullptr);
  // A thread is a wait object itself and becomes signalled when it finishes. The event is never
  // set, so only index 1 can be answered.
  SyncObject* objects[] = {&never, thread.Get()};
  EXPECT_EQ(SyncObject::WaitForMultiple(objects, 2, kLongWaitMs), 1);
  EXPECT_TRUE(thread->IsFinished());
  EXPECT_EQ(thread->GetExitCode(), 5);
}

// Locked tells the test thread that the worker owns Lock; Release tells the worker to let go.
struct HolderShared {
  Mutex Lock{true, true};
  SyncEvent Locked;
  SyncEvent Release;
  CondShared Cond;
};

// Takes two levels so that the first Unlock must not yet satisfy a waiter. The sleep after Release
// gives the test thread time to be inside its wait by then.
int HoldUntilReleaseBody(KernelThread*, void* data) {
  HolderShared* s = static_cast<HolderShared*>(data);
  s->Lock.Lock();
  s->Lock.Lock();
  s->Locked.Set();
  s->Release.Wait(kLongWaitMs);
  SleepMs(20);
  s->Lock.Unlock();
  s->Lock.Unlock();
  return 1;
}

TEST(SyncObject, WaitForMultipleAcquiresMutexOnItsLastUnlock) {
  FinishThreadsAtEnd finish;
  HolderShared s;
  Ptr<KernelThread> holder = StartThread(HoldUntilReleaseBody, &s);
  ASSERT_TRUE(s.Locked.Wait(kLongWaitMs));
  SyncEvent never(false, true);
  SyncObject* objects[] = {&never, &s.Lock};
  EXPECT_EQ(SyncObject::WaitForMultiple(objects, 2, 0), -1);
  s.Release.Set();
  // Being answered the mutex's index also means owning it, with a count of 1, so this thread has
  // to unlock it afterwards.
  ASSERT_EQ(SyncObject::WaitForMultiple(objects, 2, kLongWaitMs), 1);
  EXPECT_TRUE(s.Lock.IsLockedByCurrentThread());
  EXPECT_EQ(s.Lock.GetLockCount(), 1u);
  s.Lock.Unlock();
  EXPECT_TRUE(SyncObject::WaitFor(holder.Get(), kLongWaitMs));
}

// Locked is set while Lock is held, so the test thread can only get Lock once the condition wait
// has given it up.
int WaitOnConditionBody(KernelThread*, void* data) {
  HolderShared* s = static_cast<HolderShared*>(data);
  Mutex::Locker lock(&s->Lock);
  s->Locked.Set();
  s->Cond.pCond->Wait(&s->Lock, kLongWaitMs);
  return s->Cond.Flag ? 1 : 0;
}

// A mutex given up inside a condition wait is released as surely as by
// Unlock: a thread waiting for the mutex object gets it.
TEST(SyncObject, WaitForMutexSeesReleaseDuringConditionWait) {
  FinishThreadsAtEnd finish;
  HolderShared s;
  ASSERT_NE(s.Cond.pCond, nullptr);
  Ptr<KernelThread> waiter = StartThread(WaitOnConditionBody, &s);
  ASSERT_TRUE(s.Locked.Wait(kLongWaitMs));
  ASSERT_TRUE(SyncObject::WaitFor(&s.Lock, kLongWaitMs));
  // This thread owns Lock now, which proves that the waiter is inside its wait, so the
  // notification reaches it. The waiter can return only after the Unlock below.
  s.Cond.Flag = true;
  s.Cond.pCond->NotifyAll();
  s.Lock.Unlock();
  EXPECT_TRUE(SyncObject::WaitFor(waiter.Get(), kLongWaitMs));
  EXPECT_EQ(waiter->GetExitCode(), 1);
}

}  // namespace
