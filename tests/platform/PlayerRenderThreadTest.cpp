// The render thread: tasks from several threads through the ring, waiting
// for the queue to drain, single-threaded mode, the watchdog and shutdown.
#include "platform/PlayerRenderThread.h"

#include "kernel/TickTimer.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace Ambrel {
namespace Platform {
namespace {

// Appends (producer, index) to a log only the render thread writes.
struct RunLog {
  // Has no lock: tests read it only after WaitForCommands or Shutdown has returned, or on the
  // thread that ran the task.
  std::vector<std::pair<int, int>> Entries;
  // Atomic because the last reference to a task may be dropped by the posting thread or by the
  // render thread.
  std::atomic<int> Destroyed{0};
  ThreadId LastThread = 0;
};

class LoggingTask : public Render::RenderThreadTask {
 public:
  // The log must outlive the task, since the destructor still writes to it.
  LoggingTask(RunLog* log, int producer, int index)
      : mpLog(log), mProducer(producer), mIndex(index) {}
  ~LoggingTask() override { mpLog->Destroyed.fetch_add(1); }
  void Execute() override {
    mpLog->Entries.emplace_back(mProducer, mIndex);
    mpLog->LastThread = GetCurrentThreadId();
  }

 private:
  RunLog* mpLog;
  int mProducer;
  int mIndex;
};

// Runs until released; tells when it has started.
class BlockingTask : public Render::RenderThreadTask {
 public:
  // Holds the executing thread until a test sets Unblock, so whatever is posted meanwhile stays
  // queued behind it.
  void Execute() override {
    Started.Set();
    Unblock.Wait();
  }
  SyncEvent Started;
  SyncEvent Unblock;
};

// Render threads and watchdogs release their own references as they end:
// each test waits for them before the heap is checked.
class PlayerRenderThreadTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(KernelThread::FinishAllThreads(10000)); }
};

// Owns the reference that new gives. The destructor also runs when an ASSERT leaves the test
// early, so the thread is shut down on that path too.
struct ThreadHolder {
  explicit ThreadHolder(bool singleThreaded) : Thread(new PlayerRenderThread) {
    // Kept in a field because gtest's ASSERT macros return from the function and can't be used in
    // a constructor; each test checks it instead.
    Ok = Thread->StartThread(singleThreaded);
  }
  ~ThreadHolder() {
    Thread->Shutdown(true);
    Thread->Release();
  }
  PlayerRenderThread* Thread;
  bool Ok = false;
};

TEST_F(PlayerRenderThreadTest, RunsTenThousandTasksFromTwoThreadsOnceInOrder) {
  constexpr int kPerProducer = 5000;
  // Declared outside the inner block so that it outlives the holder, whose destructor still shuts
  // the thread down.
  RunLog log;
  {
    ThreadHolder holder(false);
    ASSERT_TRUE(holder.Ok);
    auto produce = [&](int producer) {
      for (int i = 0; i < kPerProducer; ++i) {
        LoggingTask* task = new LoggingTask(&log, producer, i);
        EXPECT_TRUE(holder.Thread->PostTask(task));
        // Drops the creator's reference; the queue's own reference keeps the task alive until it
        // has run.
        task->Release();
      }
    };
    std::thread a(produce, 0), b(produce, 1);
    a.join();
    b.join();
    ASSERT_TRUE(holder.Thread->WaitForCommands(10000));
    EXPECT_NE(log.LastThread, GetCurrentThreadId());
    EXPECT_EQ(log.LastThread, holder.Thread->GetRenderThreadId());
  }
  ASSERT_EQ(log.Entries.size(), size_t(2 * kPerProducer));
  // Holds the index expected next from each producer. The two may interleave freely: (0,0), (1,0),
  // (0,1) passes, while (0,0), (0,2) fails because 2 is not 1. A repeated entry fails the same
  // way.
  int next[2] = {0, 0};
  for (const auto& entry : log.Entries) {
    ASSERT_EQ(entry.second, next[entry.first]) << "producer " << entry.first;
    ++next[entry.first];
  }
  EXPECT_EQ(log.Destroyed.load(), 2 * kPerProducer);
}

TEST_F(PlayerRenderThreadTest, SingleThreadedRunsEachCommandAtOnceOnTheCaller) {
  ThreadHolder holder(true);
  ASSERT_TRUE(holder.Ok);
  EXPECT_TRUE(holder.Thread->IsSingleThreaded());
  RunLog log;
  LoggingTask* task = new LoggingTask(&log, 0, 7);
  ASSERT_TRUE(holder.Thread->PostTask(task));
  ASSERT_EQ(log.Entries.size(), 1u);
  EXPECT_EQ(log.LastThread, GetCurrentThreadId());
  // The queue's reference is gone once the task has run.
  EXPECT_EQ(task->GetRefCount(), 1);
  task->Release();
  // A zero timeout is enough here, as nothing is left pending once PostTask returns.
  EXPECT_TRUE(holder.Thread->WaitForCommands(0));
  EXPECT_FALSE(holder.Thread->StartWatchdog(10));
}

TEST_F(PlayerRenderThreadTest, RenderServicesAreEmptyUntilTheRendererExists) {
  ThreadHolder holder(false);
  ASSERT_TRUE(holder.Ok);
  Render::RenderServices services;
  // A non-zero start value, so that the 0 expected below proves the call overwrote the field.
  services.RenderThreadId = 99;
  holder.Thread->GetRenderServices(&services);
  EXPECT_EQ(services.pTextureManager, nullptr);
  EXPECT_EQ(services.pHAL, nullptr);
  EXPECT_EQ(services.pRenderer, nullptr);
  EXPECT_EQ(services.RenderThreadId, 0u);

  // What the owner sets once the HAL exists, until it clears it again
  // before the HAL shuts down; only the render thread dereferences them.
  alignas(8) char hal = 0, manager = 0;
  Render::RenderServices set;
  // Addresses of two local bytes serve as distinct non-null pointers; they are only compared,
  // never dereferenced.
  set.pHAL = reinterpret_cast<Render::HALBase*>(&hal);
  set.pTextureManager = reinterpret_cast<Render::TextureManagerBase*>(&manager);
  set.RenderThreadId = 7;
  holder.Thread->SetRenderServices(set);
  // Reads from another thread than the one that set the values; the join comes before the
  // comparisons, so services is not shared while being written.
  std::thread([&] { holder.Thread->GetRenderServices(&services); }).join();
  EXPECT_EQ(services.pHAL, set.pHAL);
  EXPECT_EQ(services.pTextureManager, set.pTextureManager);
  EXPECT_EQ(services.RenderThreadId, 7u);
  holder.Thread->SetRenderServices(Render::RenderServices());
  holder.Thread->GetRenderServices(&services);
  EXPECT_EQ(services.pHAL, nullptr);
  EXPECT_EQ(services.RenderThreadId, 0u);
}

TEST_F(PlayerRenderThreadTest, CommandQueuedFromTheRenderThreadRunsAtOnce) {
  // Would wait on itself if it queued behind a full ring.
  ThreadHolder holder(false);
  ASSERT_TRUE(holder.Ok);
  struct Nested : RenderCommand {
    Nested(PlayerRenderThread* t, int* n) : mThread(t), mCount(n) {}
    void Execute() override {
      // Passes the address of the pointer, so the bytes handed to Bump hold an int*. Bump casts
      // them back to a pointer to that int* and dereferences twice to reach count.
      for (int i = 0; i < 200; ++i) mThread->PushFunction(&Bump, &mCount, sizeof(mCount));
    }
    static void Bump(const void* bytes, UPInt) { ++**static_cast<int* const*>(bytes); }
    PlayerRenderThread* mThread;
    int* mCount;
  };
  int count = 0;
  ASSERT_TRUE(holder.Thread->PushCommand<Nested>(holder.Thread, &count));
  ASSERT_TRUE(holder.Thread->WaitForCommands(5000));
  EXPECT_EQ(count, 200);
}

// Checks every 5 ms and once more after the last sleep, so a condition met during that sleep still
// counts. With a timeout of 0 it is evaluated exactly once.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 5) {
    if (condition()) return true;
    SleepMs(5);
  }
  return condition();
}

TEST_F(PlayerRenderThreadTest, WatchdogReportsAStalledCommandOnce) {
  // The log and its scope come before the holder, so they are destroyed only after the thread has
  // been shut down.
  RecordingLog log;
  GlobalLogScope scope(&log);
  ThreadHolder holder(false);
  ASSERT_TRUE(holder.Ok);
  ASSERT_TRUE(holder.Thread->StartWatchdog(40, 5));
  // A second start is refused while the first watchdog is running.
  EXPECT_FALSE(holder.Thread->StartWatchdog(40, 5));

  // Short commands for a while: no report.
  RunLog quiet;
  // Ticks are microseconds: 200000 is 200 ms, several times the limit of 40.
  UInt64 endUs = TickTimer::GetSystemTicks() + 200000;
  while (TickTimer::GetSystemTicks() < endUs) {
    LoggingTask* task = new LoggingTask(&quiet, 0, 0);
    holder.Thread->PostTask(task);
    task->Release();
    SleepMs(1);
  }
  ASSERT_TRUE(holder.Thread->WaitForCommands(5000));
  EXPECT_EQ(holder.Thread->GetStallCount(), 0u);

  // One command held for many limits: exactly one report.
  BlockingTask* blocker = new BlockingTask;
  ASSERT_TRUE(holder.Thread->PostTask(blocker));
  ASSERT_TRUE(blocker->Started.Wait(5000));
  EXPECT_TRUE(WaitUntil([&] { return holder.Thread->GetStallCount() > 0; }, 5000));
  // Keeps the command stalled well past the first report, so a watchdog that repeated itself would
  // push the count above 1.
  SleepMs(200);
  blocker->Unblock.Set();
  ASSERT_TRUE(holder.Thread->WaitForCommands(5000));
  blocker->Release();
  SleepMs(100);
  EXPECT_EQ(holder.Thread->GetStallCount(), 1u);
  holder.Thread->StopWatchdog();

  ASSERT_EQ(log.Ids.size(), 1u);
  EXPECT_EQ(log.Ids[0], kMsg_Warning);
  EXPECT_NE(log.Texts[0].find("stalled"), std::string::npos) << log.Texts[0];
}

TEST_F(PlayerRenderThreadTest, ShutdownDropsQueuedTasksAndReleasesThem) {
  RunLog log;
  BlockingTask* blocker = new BlockingTask;
  std::vector<LoggingTask*> tasks;
  PlayerRenderThread* thread = new PlayerRenderThread;
  ASSERT_TRUE(thread->StartThread(false));
  ASSERT_TRUE(thread->PostTask(blocker));
  ASSERT_TRUE(blocker->Started.Wait(5000));
  for (int i = 0; i < 40; ++i) {
    tasks.push_back(new LoggingTask(&log, 0, i));
    // The test keeps its own reference to each task, so the counts can still be read after the
    // shutdown.
    ASSERT_TRUE(thread->PostTask(tasks.back()));
  }
  // Runs on its own thread so that this one stays free to release the blocker, which the render
  // thread needs before it can finish.
  std::thread stopper([&] { thread->Shutdown(false); });
  // The queue must be closed before the blocker is released; otherwise the render thread could run
  // some of the 40 tasks and Entries would not be empty.
  ASSERT_TRUE(WaitUntil([&] { return thread->GetQueue()->IsClosed(); }, 5000));
  // A refused post must not keep a reference: the count of tasks[0] is expected to be 1 below,
  // like the others.
  EXPECT_FALSE(thread->PostTask(tasks[0]));
  blocker->Unblock.Set();
  stopper.join();
  EXPECT_TRUE(thread->IsFinished());
  EXPECT_TRUE(log.Entries.empty());
  for (LoggingTask* task : tasks) {
    EXPECT_EQ(task->GetRefCount(), 1);
    task->Release();
  }
  EXPECT_EQ(blocker->GetRefCount(), 1);
  blocker->Release();
  thread->Release();
  EXPECT_EQ(log.Destroyed.load(), 40);
}

TEST_F(PlayerRenderThreadTest, ShutdownRunsQueuedTasksFirst) {
  RunLog log;
  PlayerRenderThread* thread = new PlayerRenderThread;
  ASSERT_TRUE(thread->StartThread(false));
  for (int i = 0; i < 300; ++i) {
    LoggingTask* task = new LoggingTask(&log, 0, i);
    ASSERT_TRUE(thread->PostTask(task));
    task->Release();
  }
  thread->Shutdown(true);
  // A repeated call must return without harm and leave the totals unchanged.
  thread->Shutdown(true);
  // No WaitForCommands comes before this, so the 300 entries show that Shutdown(true) itself
  // drained the queue.
  EXPECT_EQ(log.Entries.size(), 300u);
  EXPECT_EQ(log.Destroyed.load(), 300);
  thread->Release();
}

}  // namespace
}  // namespace Platform
}  // namespace Ambrel
