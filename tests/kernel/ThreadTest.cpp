// Kernel threads (both forms, start flag, exit code, self-reference until
// finished, name) and counted objects shared between threads.
#include "kernel/Thread.h"

#include "kernel/TickTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

namespace {

using namespace Ambrel;

// Upper limit, in milliseconds, for waits that should succeed, so a stuck thread fails the test
// instead of hanging it.
constexpr SInt32 kLongWaitMs = 10000;

// The test main counts heap blocks after the last test, and a finished
// thread may still be dropping its own reference: tests that start threads
// wait for all of them at their end.
struct FinishThreadsAtEnd {
  // Declared first in a test, the guard is destroyed last, after the test's own thread pointers
  // are gone. It also runs when an ASSERT leaves the test early.
  ~FinishThreadsAtEnd() { EXPECT_TRUE(KernelThread::FinishAllThreads(kLongWaitMs)); }
};

// What the body saw. The plain fields need no lock because the test reads them only after waiting
// for the thread to finish.
struct FunctionData {
  std::atomic<int> Calls{0};
  KernelThread* pSeenThread = nullptr;
  ThreadId SeenId = 0;
};

int RecordCallBody(KernelThread* thread, void* data) {
  FunctionData* d = static_cast<FunctionData*>(data);
  d->pSeenThread = thread;
  d->SeenId = GetCurrentThreadId();
  d->Calls.fetch_add(1);
  // Becomes the thread's exit code, which the tests compare with 7.
  return 7;
}

TEST(KernelThread, FunctionFormWaitsForStartAndReportsExitCode) {
  FinishThreadsAtEnd finish;
  FunctionData data;
  Ptr<KernelThread> thread = Ptr<KernelThread>::Adopt(new KernelThread(RecordCallBody, &data, 0x20000, -1, 0));
  ASSERT_TRUE(thread);
  // Nothing may run before Start: the exit code is still 0 and the body has not been called.
  EXPECT_FALSE(thread->IsStarted());
  EXPECT_FALSE(thread->IsFinished());
  EXPECT_EQ(thread->GetExitCode(), 0);
  EXPECT_EQ(data.Calls.load(), 0);

  ASSERT_TRUE(thread->Start());
  EXPECT_TRUE(thread->IsStarted());
  EXPECT_TRUE(SyncObject::WaitFor(thread.Get(), -1));
  EXPECT_TRUE(thread->IsFinished());
  EXPECT_EQ(thread->GetExitCode(), 7);
  EXPECT_EQ(data.Calls.load(), 1);
  EXPECT_EQ(data.pSeenThread, thread.Get());
  EXPECT_NE(data.SeenId, 0u);
  EXPECT_NE(data.SeenId, GetCurrentThreadId());
  EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());

  EXPECT_FALSE(thread->Start()) << "a thread runs once";
  // Waits again before the last count, so a body wrongly started by the second Start would have
  // run and been counted.
  EXPECT_TRUE(KernelThread::FinishAllThreads(kLongWaitMs));
  EXPECT_EQ(data.Calls.load(), 1);
}

TEST(KernelThread, ParameterRecordWithStartFlagStartsAtOnce) {
  FinishThreadsAtEnd finish;
  FunctionData data;
  KernelThread::CreateParams params;
  params.Function = RecordCallBody;
  params.pUserData = &data;
  params.StackSize = 0x8000;
  params.Priority = 3;
  params.Processor = 1;
  // Makes the constructor start the thread, so data has to be ready before the object is created.
  params.StartFlag = 1;
  Ptr<KernelThread> thread = Ptr<KernelThread>::Adopt(new KernelThread(params));
  ASSERT_TRUE(thread);
  // Holds whether or not the body has finished by now, since a finished thread still counts as
  // started.
  EXPECT_TRUE(thread->IsStarted());
  EXPECT_TRUE(SyncObject::WaitFor(thread.Get(), kLongWaitMs));
  EXPECT_EQ(thread->GetExitCode(), 7);
  EXPECT_EQ(thread->GetPriority(), 3);
  EXPECT_EQ(thread->GetProcessor(), 1);
  EXPECT_EQ(thread->GetStackSize(), 0x8000u);
}

std::atomic<int> sDestroyed{0};

// Runs until its go event is set; counts its destruction.
class GatedThread : public KernelThread {
 public:
  GatedThread() { Init(0x20000); }
  ~GatedThread() override { sDestroyed.fetch_add(1); }
  SyncEvent Go;
  std::atomic<bool> Ran{false};

 protected:
  // The exit code tells how the wait ended: 42 when Go was set, 0 when the time ran out.
  int Run() override {
    Ran = true;
    return Go.Wait(kLongWaitMs) ? 42 : 0;
  }
};

TEST(KernelThread, SubclassRunOverridesTheFunction) {
  FinishThreadsAtEnd finish;
  Ptr<GatedThread> thread = Ptr<GatedThread>::Adopt(new GatedThread);
  ASSERT_TRUE(thread);
  EXPECT_EQ(thread->GetStackSize(), 0x20000u);
  ASSERT_TRUE(thread->Start());
  // Go is not set yet, so this short wait has to time out.
  EXPECT_FALSE(SyncObject::WaitFor(thread.Get(), 20)) << "still blocked on its event";
  EXPECT_FALSE(thread->IsFinished());
  thread->Go.Set();
  EXPECT_TRUE(SyncObject::WaitFor(thread.Get(), kLongWaitMs));
  EXPECT_TRUE(thread->Ran);
  EXPECT_EQ(thread->GetExitCode(), 42);
}

TEST(KernelThread, ReleasedThreadLivesUntilItFinishes) {
  // The counter is shared by the tests in this file, and the test above destroys a GatedThread
  // too.
  sDestroyed = 0;
  GatedThread* thread = new GatedThread;
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(thread->Start());
  EXPECT_GE(KernelThread::GetRunningThreadCount(), 1u);
  // Fetched while the creator still holds its reference. After Release the pointer stays good only
  // because the thread, blocked on this event, keeps its own object alive; it must not be used
  // once Set has let the thread go.
  SyncEvent* go = &thread->Go;
  // The creator lets go at once; the running thread keeps the object.
  thread->Release();
  EXPECT_EQ(sDestroyed.load(), 0);
  EXPECT_FALSE(KernelThread::FinishAllThreads(20));
  go->Set();
  EXPECT_TRUE(KernelThread::FinishAllThreads(kLongWaitMs));
  // FinishAllThreads returns true only after the thread has dropped its own reference, so the
  // destructor has run by now.
  EXPECT_EQ(sDestroyed.load(), 1);
  EXPECT_EQ(KernelThread::GetRunningThreadCount(), 0u);
}

// kMaxNameSize includes the terminator, so 100 letters are cut to kMaxNameSize - 1. The 62 letters
// plus a two-byte character need 64 bytes; the cut drops the whole character and leaves 62.
TEST(KernelThread, NameIsBoundedAndCutAtCharacterBoundary) {
  std::string longAscii(100, 'a');
  // 62 ASCII bytes and a two-byte character: cutting at 63 would split it.
  std::string splitChar = std::string(62, 'b') + "\xC3\xA9";
  struct Case {
    const char* Name;
    std::string Expected;
  } cases[] = {
      {"Ambrel AS3 Socket", "Ambrel AS3 Socket"},
      {longAscii.c_str(), std::string(KernelThread::kMaxNameSize - 1, 'a')},
      {splitChar.c_str(), std::string(62, 'b')},
      {"", ""},
      {nullptr, ""},
  };
  // Never started: a name can be set and read without a running thread.
  KernelThread thread(nullptr, nullptr, 0);
  for (const Case& c : cases) {
    // Sets a name first, so the empty and null cases show that they clear it.
    thread.SetName("previous");
    thread.SetName(c.Name);
    char name[KernelThread::kMaxNameSize];
    EXPECT_EQ(thread.GetName(name, sizeof(name)), c.Expected.size());
    EXPECT_EQ(std::string(name), c.Expected);
  }
  char small[4];
  thread.SetName("Ambrel");
  // The return value is the full length, 6, although only three bytes and the terminator fit, so a
  // caller can see that the name was cut.
  EXPECT_EQ(thread.GetName(small, sizeof(small)), 6u);
  EXPECT_STREQ(small, "Amb");
}

// Counted objects across threads

std::atomic<int> sCountedDestroyed{0};

class CountedObject : public RefCounted {
 public:
  ~CountedObject() override { sCountedDestroyed.fetch_add(1); }
};

// Runs 20000 balanced pairs against the other threads, then gives up the one reference it was
// handed. The object must not be touched after that last Release.
int HammerRefCountBody(KernelThread*, void* data) {
  CountedObject* object = static_cast<CountedObject*>(data);
  for (int i = 0; i < 20000; ++i) {
    object->AddRef();
    object->Release();
  }
  // The reference the starter handed over.
  object->Release();
  return 0;
}

TEST(RefCounted, ConcurrentAddRefAndReleaseDestroyOnce) {
  sCountedDestroyed = 0;
  CountedObject* object = new CountedObject;
  ASSERT_NE(object, nullptr);
  constexpr int kThreads = 8;
  for (int i = 0; i < kThreads; ++i) {
    // Taken before the thread starts, so the object cannot die before the body reaches it. The
    // thread pointer goes away with each pass of the loop, and the running thread keeps itself
    // alive.
    object->AddRef();
    Ptr<KernelThread> thread = Ptr<KernelThread>::Adopt(new KernelThread(HammerRefCountBody, object, 0));
    ASSERT_TRUE(thread && thread->Start());
  }
  // Drops the creator's reference while threads may still be running; whichever side releases last
  // destroys the object.
  object->Release();
  // The count below is final only when the threads are done, so a timeout here ends the test.
  ASSERT_TRUE(KernelThread::FinishAllThreads(kLongWaitMs * 3));
  EXPECT_EQ(sCountedDestroyed.load(), 1);
}

std::atomic<int> sWeakDestroyed{0};

class WeakObject : public WeakRefCounted {
 public:
  ~WeakObject() override { sWeakDestroyed.fetch_add(1); }
};

// Passes an object from the test to the thread. Lock guards pObject and is held through the
// release, so the test's locked read of the proxy cannot overlap it.
struct Handoff {
  Mutex Lock;
  WeakObject* pObject = nullptr;
};

// Returns 1 after releasing the object and 0 when there was none, so the exit code shows that the
// release took place.
int TakeAndReleaseBody(KernelThread*, void* data) {
  Handoff* h = static_cast<Handoff*>(data);
  Mutex::Locker lock(&h->Lock);
  if (!h->pObject) return 0;
  h->pObject->ReleaseLocal();
  // The object may be gone after ReleaseLocal, so the pointer is cleared under the same lock.
  h->pObject = nullptr;
  return 1;
}

TEST(WeakRefCounted, ProxyReadsNullAfterAnotherThreadReleasedTheOwner) {
  FinishThreadsAtEnd finish;
  sWeakDestroyed = 0;
  Handoff handoff;
  WeakObject* object = new WeakObject;
  ASSERT_NE(object, nullptr);
  // The proxy is counted separately from the object: it outlives the object, and the test gives up
  // its reference with the Release at the end.
  WeakProxy* proxy = object->GetWeakProxy();
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(proxy->GetObject(), object);
  {
    Mutex::Locker lock(&handoff.Lock);
    handoff.pObject = object;
  }
  Ptr<KernelThread> thread = Ptr<KernelThread>::Adopt(new KernelThread(TakeAndReleaseBody, &handoff, 0));
  ASSERT_TRUE(thread && thread->Start());
  ASSERT_TRUE(SyncObject::WaitFor(thread.Get(), kLongWaitMs));
  EXPECT_EQ(thread->GetExitCode(), 1);
  {
    Mutex::Locker lock(&handoff.Lock);
    // The owner has been destroyed, so the proxy must answer null and not the old address.
    EXPECT_EQ(proxy->GetObject(), nullptr);
  }
  EXPECT_EQ(sWeakDestroyed.load(), 1);
  proxy->Release();
}

}  // namespace
