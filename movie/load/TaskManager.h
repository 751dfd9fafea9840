// The task manager (state 21): runs each load task on a new worker thread
// of its own; there is no queue and no thread limit. The manager and its
// workers share a counted core holding the list of running tasks (not
// counted), so a worker that outlives the manager can still unregister.
// Nobody joins workers: abandoning only asks a task to give up. Shutdown
// closes the manager to new tasks and waits, bounded, until every worker
// has let go of its task. All operations may be called from any thread;
// OnAbandon runs with the core lock held and must not wait for another
// thread that calls into the manager.
#ifndef AMBREL_MOVIE_LOAD_TASKMANAGER_H
#define AMBREL_MOVIE_LOAD_TASKMANAGER_H

#include "kernel/Array.h"
#include "kernel/Mutex.h"
#include "movie/load/StateRegistry.h"

namespace Ambrel {
namespace Vyx {

// What a worker runs: the base of the loader's tasks.
class RunnableTask : public RefCounted {
 public:
  ~RunnableTask() override {}
  // Runs the whole task on the calling thread.
  virtual void Execute() = 0;
  // Asks the task to give up (abandon true); may come from any thread while
  // Execute runs, with the manager's core lock held.
  virtual void OnAbandon(bool abandon) { (void)abandon; }
};

class TaskManagerCore : public RefCounted {
 public:
  TaskManagerCore() {}
  ~TaskManagerCore() override;

  // Creates the wait condition; false when out of memory.
  bool Init();

  // Registers a task about to start; false when closed or out of memory.
  bool AddRunning(RunnableTask* task);
  // Takes the first entry for task off the running list.
  void RemoveRunning(RunnableTask* task);
  // A worker has let go of its task (ran it or abandoned it).
  void WorkerDone();

  // Calls OnAbandon(true) when task is running; true when it was.
  bool Abandon(RunnableTask* task);
  void AbandonAll();
  // Refuses further tasks.
  void Close();
  // Waits until no worker holds a task; timeoutMs < 0 waits forever. false
  // when workers still run at the end of the time.
  bool WaitIdle(SInt32 timeoutMs);

  UPInt GetRunningCount();

 private:
  Mutex mLock;
  // Running tasks, not counted; guarded by mLock.
  Array<RunnableTask*> mRunning;
  // A pool of reusable threads; never set.
  [[maybe_unused]] void* mpPool = nullptr;
  // Workers created and not yet done; guarded by mLock.
  UPInt mActiveWorkers = 0;
  bool mClosed = false;
  WaitCondition* mpIdle = nullptr;
};

class TaskManager : public State {
 public:
  static constexpr UInt32 kDefaultStackSize = 0x20000;

  // Does not allocate; call Init before use (or use Create).
  explicit TaskManager(UInt32 threadStackSize = kDefaultStackSize)
      : State(kStateId_TaskManager), mThreadStackSize(threadStackSize) {}
  // Abandons every running task and releases the core; workers keep the
  // core alive until they finish.
  ~TaskManager() override;

  // A manager with its core, with one reference for the caller; null when
  // out of memory (logged to the global log).
  static TaskManager* Create(UInt32 threadStackSize = kDefaultStackSize);
  // Makes the core; false when out of memory.
  bool Init();

  // Starts task on a new worker thread. false for a null task, before Init,
  // after Shutdown, and when the thread cannot be made or started; the task
  // has then not run and the caller may run it inline.
  virtual bool AddTask(RunnableTask* task);
  // Asks a running task to give up; true when it was running.
  virtual bool AbandonTask(RunnableTask* task);
  virtual void AbandonAllTasks();

  // Refuses further tasks, abandons the running ones and waits until every
  // worker has let go of its task (timeoutMs < 0: forever). false when
  // workers still hold tasks at the end of the time.
  bool Shutdown(SInt32 timeoutMs);

  UInt32 GetThreadStackSize() const { return mThreadStackSize; }
  // Tasks on the running list now.
  UPInt GetRunningTaskCount() const;

 private:
  Ptr<TaskManagerCore> mpCore;
  UInt32 mThreadStackSize;
};

// Runs task on manager's workers unless runInline is set or there is no
// manager or it refuses; then runs it on the calling thread. true when the
// task went to a worker.
bool RunTaskOrInline(TaskManager* manager, RunnableTask* task, bool runInline);

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_TASKMANAGER_H
