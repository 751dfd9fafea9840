/*
 * Runs real worker threads through a TaskManager and checks what happens to a task from AddTask to
 * its last release. TestTask reports its progress through events and atomic counters, so a test
 * steers by waiting on Started or Finished rather than by sleeping for a guessed time. A blocking
 * task holds its worker inside Execute until OnAbandon wakes it, which gives a test a moment when
 * the task surely runs. Tests that start workers end with FinishAllThreads, so no thread is left
 * over to disturb the next test.
 */
#include "movie/load/TaskManager.h"

#include "kernel/Thread.h"
#include "kernel/TickTimer.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

// A ceiling, not a delay: waits on an event return as soon as it is set, so only a failing run
// spends the whole time.
constexpr SInt32 kGenerousMs = 10000;

// A worker unregisters its task just after Execute returned (and after the
// task signalled that it finished); a Shutdown before that would abandon it.
void WaitUntilNoTaskRuns(TaskManager* manager) {
  // Polls about once per millisecond and gives up silently after 10000 rounds, so the checks that
  // follow must notice a task that never left.
  for (SInt32 i = 0; i < kGenerousMs && manager->GetRunningTaskCount() != 0; ++i) SleepMs(1);
}

class TestTask : public RunnableTask {
 public:
  explicit TestTask(bool blockUntilAbandoned = false) : mBlock(blockUntilAbandoned) {}
  ~TestTask() override {
    if (mpDestroyed) mpDestroyed->store(true);
  }

  // The order matters to the waiting test. RanOn is stored before Started is set, and SawPeer and
  // ExecuteCount are written before Finished is set. SawPeer is a plain bool, so another thread
  // may read it only after waiting on Finished.
  void Execute() override {
    RanOn = GetCurrentThreadId();
    Started.Set();
    if (mpPeerStarted) SawPeer = mpPeerStarted->Wait(kGenerousMs);
    // The wait is bounded, so a task that nobody abandons still ends and the test fails instead of
    // hanging.
    if (mBlock) Abandoned.Wait(kGenerousMs);
    ++ExecuteCount;
    Finished.Set();
  }
  // The count goes up before the event is set, so a thread woken by Abandoned already sees it. A
  // call with false wakes the task too but is not counted.
  void OnAbandon(bool abandon) override {
    if (abandon) ++AbandonCount;
    Abandoned.Set();
  }

  SyncEvent Started;
  SyncEvent Abandoned;
  SyncEvent Finished;
  std::atomic<int> ExecuteCount{0};
  std::atomic<int> AbandonCount{0};
  std::atomic<ThreadId> RanOn{0};
  bool SawPeer = false;
  // Borrowed pointers, null when unused. They are set before AddTask because the worker reads them
  // without a lock.
  SyncEvent* mpPeerStarted = nullptr;
  std::atomic<bool>* mpDestroyed = nullptr;

 private:
  bool mBlock;
};

Ptr<TaskManager> MakeManager() { return Ptr<TaskManager>::Adopt(TaskManager::Create()); }
Ptr<TestTask> MakeTask(bool block = false) { return Ptr<TestTask>::Adopt(new TestTask(block)); }

}  // namespace

TEST(TaskManager, RunsTwoTasksAtOnceOnTheirOwnThreads) {
  Ptr<TaskManager> manager = MakeManager();
  ASSERT_TRUE(manager);
  EXPECT_EQ(manager->GetStateId(), kStateId_TaskManager);
  EXPECT_EQ(manager->GetThreadStackSize(), 0x20000u);
  Ptr<TestTask> a = MakeTask();
  Ptr<TestTask> b = MakeTask();
  // Each waits until the other has started: only concurrent workers pass.
  a->mpPeerStarted = &b->Started;
  b->mpPeerStarted = &a->Started;
  ASSERT_TRUE(manager->AddTask(a.Get()));
  ASSERT_TRUE(manager->AddTask(b.Get()));
  ASSERT_TRUE(a->Finished.Wait(kGenerousMs));
  ASSERT_TRUE(b->Finished.Wait(kGenerousMs));
  EXPECT_TRUE(a->SawPeer);
  EXPECT_TRUE(b->SawPeer);
  EXPECT_NE(a->RanOn.load(), GetCurrentThreadId());
  EXPECT_NE(b->RanOn.load(), GetCurrentThreadId());
  EXPECT_NE(a->RanOn.load(), b->RanOn.load());
  WaitUntilNoTaskRuns(manager.Get());
  EXPECT_TRUE(manager->Shutdown(kGenerousMs));
  // The one reference left is the test's own Ptr.
  EXPECT_EQ(a->GetRefCount(), 1) << "the worker released its task";
  EXPECT_EQ(a->AbandonCount.load(), 0) << "a task that finished is not abandoned";
  EXPECT_TRUE(KernelThread::FinishAllThreads(kGenerousMs));
}

TEST(TaskManager, AbandonTaskReachesRunningTaskOnlyWhileItRuns) {
  Ptr<TaskManager> manager = MakeManager();
  Ptr<TestTask> task = MakeTask(true);
  ASSERT_TRUE(manager->AddTask(task.Get()));
  ASSERT_TRUE(task->Started.Wait(kGenerousMs));
  // The task is blocked in Execute here, so a count of exactly 1 cannot race with its end.
  EXPECT_EQ(manager->GetRunningTaskCount(), 1u);
  EXPECT_TRUE(manager->AbandonTask(task.Get()));
  ASSERT_TRUE(task->Finished.Wait(kGenerousMs));
  WaitUntilNoTaskRuns(manager.Get());
  EXPECT_EQ(manager->GetRunningTaskCount(), 0u) << "the worker unregistered after Execute";
  EXPECT_TRUE(manager->Shutdown(kGenerousMs));
  EXPECT_FALSE(manager->AbandonTask(task.Get())) << "finished: not running any more";
  EXPECT_FALSE(manager->AbandonTask(nullptr));
  EXPECT_EQ(task->AbandonCount.load(), 1) << "nothing called after the task finished";
  EXPECT_EQ(task->ExecuteCount.load(), 1);
  EXPECT_TRUE(KernelThread::FinishAllThreads(kGenerousMs));
}

TEST(TaskManager, AbandonAllTasksReachesEveryRunningTask) {
  Ptr<TaskManager> manager = MakeManager();
  Ptr<TestTask> a = MakeTask(true);
  Ptr<TestTask> b = MakeTask(true);
  ASSERT_TRUE(manager->AddTask(a.Get()));
  ASSERT_TRUE(manager->AddTask(b.Get()));
  ASSERT_TRUE(a->Started.Wait(kGenerousMs));
  ASSERT_TRUE(b->Started.Wait(kGenerousMs));
  manager->AbandonAllTasks();
  EXPECT_TRUE(a->Finished.Wait(kGenerousMs));
  EXPECT_TRUE(b->Finished.Wait(kGenerousMs));
  EXPECT_TRUE(manager->Shutdown(kGenerousMs));
  // At least 1 rather than exactly 1: nothing waits for the workers to unregister, so Shutdown may
  // abandon a task a second time.
  EXPECT_GE(a->AbandonCount.load(), 1);
  EXPECT_GE(b->AbandonCount.load(), 1);
  EXPECT_TRUE(KernelThread::FinishAllThreads(kGenerousMs));
}

TEST(TaskManager, AddTaskRefusesNullUninitialisedAndAfterShutdown) {
  Ptr<TaskManager> manager = MakeManager();
  EXPECT_FALSE(manager->AddTask(nullptr));
  Ptr<TestTask> task = MakeTask();
  // Built by the constructor instead of Create, which MakeManager uses.
  Ptr<TaskManager> bare = Ptr<TaskManager>::Adopt(new TaskManager(0x20000));
  EXPECT_FALSE(bare->AddTask(task.Get())) << "no core before Init";
  EXPECT_TRUE(manager->Shutdown(kGenerousMs));
  EXPECT_FALSE(manager->AddTask(task.Get()));
  EXPECT_EQ(task->ExecuteCount.load(), 0);
  EXPECT_EQ(task->AbandonCount.load(), 0) << "a refused task is left to the caller untouched";
  EXPECT_EQ(task->GetRefCount(), 1);
}

TEST(TaskManager, ShutdownAbandonsAndWaitsForRunningTasks) {
  Ptr<TaskManager> manager = MakeManager();
  // The flag lives outside the task because it is read after the task is gone.
  std::atomic<bool> destroyed{false};
  TestTask* raw = new TestTask(true);
  raw->mpDestroyed = &destroyed;
  ASSERT_TRUE(manager->AddTask(raw));
  ASSERT_TRUE(raw->Started.Wait(kGenerousMs));
  // From here on raw must not be used, since the worker may delete the task at any time after it
  // wakes.
  raw->Release();  // the worker holds the last reference
  EXPECT_TRUE(manager->Shutdown(kGenerousMs));
  EXPECT_TRUE(destroyed.load()) << "Shutdown returns after the task was torn down";
  EXPECT_EQ(manager->GetRunningTaskCount(), 0u);
  EXPECT_TRUE(KernelThread::FinishAllThreads(kGenerousMs));
}

TEST(TaskManager, DestroyingManagerAbandonsRunningTaskWhichStillFinishes) {
  Ptr<TaskManager> manager = MakeManager();
  Ptr<TestTask> task = MakeTask(true);
  ASSERT_TRUE(manager->AddTask(task.Get()));
  ASSERT_TRUE(task->Started.Wait(kGenerousMs));
  // Drops the only reference, so the destructor runs on this thread. The next check does not wait,
  // so the abandon call must have been made before Clear returns.
  manager.Clear();
  EXPECT_TRUE(task->Abandoned.IsSet()) << "the manager's destructor abandons running tasks";
  ASSERT_TRUE(task->Finished.Wait(kGenerousMs));
  // The worker unregisters through the core it kept alive, then ends.
  EXPECT_TRUE(KernelThread::FinishAllThreads(kGenerousMs));
  EXPECT_EQ(task->GetRefCount(), 1);
  EXPECT_EQ(task->AbandonCount.load(), 1);
}

TEST(TaskManager, RunTaskOrInlineRunsOnCallerWhenAskedOrWithoutManager) {
  struct Case {
    bool WithManager;
    bool RunInline;
    bool ExpectWorker;
  };
  // Only a manager together with RunInline false leads to a worker. Without a manager the task
  // runs on the caller even when inline running was not asked for.
  const Case cases[] = {{false, false, false}, {false, true, false}, {true, true, false},
                        {true, false, true}};
  for (const Case& c : cases) {
    Ptr<TaskManager> manager = c.WithManager ? MakeManager() : Ptr<TaskManager>();
    Ptr<TestTask> task = MakeTask();
    // The result is true when a worker took the task and false when it already ran inside the
    // call.
    EXPECT_EQ(RunTaskOrInline(manager.Get(), task.Get(), c.RunInline), c.ExpectWorker);
    ASSERT_TRUE(task->Finished.Wait(kGenerousMs));
    EXPECT_EQ(task->RanOn.load() != GetCurrentThreadId(), c.ExpectWorker);
    if (manager) {
      EXPECT_TRUE(manager->Shutdown(kGenerousMs));
    }
  }
  EXPECT_TRUE(KernelThread::FinishAllThreads(kGenerousMs));
}
