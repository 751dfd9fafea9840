#include "movie/load/TaskManager.h"

#include "kernel/Thread.h"
#include "kernel/TickTimer.h"

namespace Ambrel {
namespace Vyx {

namespace {

// One task on one thread. The thread's own reference keeps it alive while
// it runs; it holds the task and the core.
class TaskWorkerThread : public KernelThread {
 public:
  TaskWorkerThread(RunnableTask* task, TaskManagerCore* core) : mpTask(task), mpCore(core) {}

  ~TaskWorkerThread() override {
    // Never ran (the start failed): the task is told and unregistered.
    if (mpTask) {
      mpTask->OnAbandon(true);
      TakeBack();
    }
  }

  // Before the task was registered: nothing to undo in the core.
  void Forget() { mpTask.Clear(); }
  // Undoes the registration of a task that never ran.
  void TakeBack() {
    mpCore->RemoveRunning(mpTask.Get());
    mpTask.Clear();
    mpCore->WorkerDone();
  }

 protected:
  int Run() override {
    mpTask->Execute();
    mpCore->RemoveRunning(mpTask.Get());
    // The task is released before the worker counts as done, so that a
    // shutdown that waited sees every task's teardown finished.
    mpTask.Clear();
    mpCore->WorkerDone();
    return 1;
  }

 private:
  Ptr<RunnableTask> mpTask;
  Ptr<TaskManagerCore> mpCore;
};

}  // namespace

// TaskManagerCore

TaskManagerCore::~TaskManagerCore() {
  mLock.Lock();
  for (UPInt i = 0; i < mRunning.GetSize(); ++i) mRunning[i]->OnAbandon(true);
  mRunning.Clear();
  mLock.Unlock();
  WaitCondition::Destroy(mpIdle);
}

bool TaskManagerCore::Init() {
  if (!mpIdle) mpIdle = WaitCondition::Create();
  return mpIdle != nullptr;
}

bool TaskManagerCore::AddRunning(RunnableTask* task) {
  Mutex::Locker lock(&mLock);
  if (mClosed || !mRunning.PushBack(task)) return false;
  ++mActiveWorkers;
  return true;
}

void TaskManagerCore::RemoveRunning(RunnableTask* task) {
  Mutex::Locker lock(&mLock);
  for (UPInt i = 0; i < mRunning.GetSize(); ++i) {
    if (mRunning[i] == task) {
      mRunning.RemoveAt(i);
      return;
    }
  }
}

void TaskManagerCore::WorkerDone() {
  Mutex::Locker lock(&mLock);
  AMB_ASSERT(mActiveWorkers > 0);
  --mActiveWorkers;
  if (mpIdle) mpIdle->NotifyAll();
}

bool TaskManagerCore::Abandon(RunnableTask* task) {
  Mutex::Locker lock(&mLock);
  for (UPInt i = 0; i < mRunning.GetSize(); ++i) {
    if (mRunning[i] == task) {
      task->OnAbandon(true);
      return true;
    }
  }
  return false;
}

void TaskManagerCore::AbandonAll() {
  Mutex::Locker lock(&mLock);
  for (UPInt i = 0; i < mRunning.GetSize(); ++i) mRunning[i]->OnAbandon(true);
}

void TaskManagerCore::Close() {
  Mutex::Locker lock(&mLock);
  mClosed = true;
}

bool TaskManagerCore::WaitIdle(SInt32 timeoutMs) {
  const UInt64 start = TickTimer::GetSystemTicks();
  Mutex::Locker lock(&mLock);
  while (mActiveWorkers > 0) {
    SInt32 waitMs = -1;
    if (timeoutMs >= 0) {
      UInt64 elapsedMs = (TickTimer::GetSystemTicks() - start) / 1000;
      if (elapsedMs >= UInt64(timeoutMs)) return false;
      waitMs = SInt32(UInt64(timeoutMs) - elapsedMs);
    }
    mpIdle->Wait(&mLock, waitMs);
  }
  return true;
}

UPInt TaskManagerCore::GetRunningCount() {
  Mutex::Locker lock(&mLock);
  return mRunning.GetSize();
}

// TaskManager

TaskManager::~TaskManager() {
  AbandonAllTasks();
}

TaskManager* TaskManager::Create(UInt32 threadStackSize) {
  TaskManager* manager = new TaskManager(threadStackSize);
  if (!manager || !manager->Init()) {
    if (manager) manager->Release();
    MessageLog::LogGlobal(kMsg_Error, "TaskManager: out of memory");
    return nullptr;
  }
  return manager;
}

bool TaskManager::Init() {
  if (mpCore) return true;
  Ptr<TaskManagerCore> core = Ptr<TaskManagerCore>::Adopt(new TaskManagerCore);
  if (!core || !core->Init()) return false;
  mpCore = core;
  return true;
}

bool TaskManager::AddTask(RunnableTask* task) {
  if (!task || !mpCore) return false;
  TaskWorkerThread* worker = new TaskWorkerThread(task, mpCore.Get());
  if (!worker) {
    MessageLog::LogGlobal(kMsg_Error, "TaskManager: out of memory for a worker thread");
    return false;
  }
  if (!mpCore->AddRunning(task)) {
    worker->Forget();
    worker->Release();
    return false;
  }
  worker->Init(mThreadStackSize, -1);
  if (!worker->Start()) {
    // The task was not abandoned: the caller may still run it inline.
    worker->TakeBack();
    worker->Release();
    MessageLog::LogGlobal(kMsg_Error, "TaskManager: a worker thread could not start");
    return false;
  }
  worker->Release();
  return true;
}

bool TaskManager::AbandonTask(RunnableTask* task) {
  return task && mpCore && mpCore->Abandon(task);
}

void TaskManager::AbandonAllTasks() {
  if (mpCore) mpCore->AbandonAll();
}

bool TaskManager::Shutdown(SInt32 timeoutMs) {
  if (!mpCore) return true;
  mpCore->Close();
  mpCore->AbandonAll();
  return mpCore->WaitIdle(timeoutMs);
}

UPInt TaskManager::GetRunningTaskCount() const {
  return mpCore ? mpCore->GetRunningCount() : 0;
}

bool RunTaskOrInline(TaskManager* manager, RunnableTask* task, bool runInline) {
  if (!task) return false;
  if (!runInline && manager && manager->AddTask(task)) return true;
  task->Execute();
  return false;
}

}  // namespace Vyx
}  // namespace Ambrel
