/*
 * Runs queued commands on one thread, wraps posted tasks as commands and reports commands that
 * overrun a limit. StartThread prepares the queue and starts Run, which loops until ExecuteNext
 * returns false; Shutdown closes the queue, joins the thread and drops what is left. The watchdog
 * polls the same queue from a second thread, so it is stopped before the queue is closed or
 * destroyed.
 */
#include "platform/PlayerRenderThread.h"

#include "kernel/MessageLog.h"
#include "kernel/TickTimer.h"

#include <pthread.h>

namespace Ambrel {
namespace Platform {

namespace {

// Holds one reference on a task from the push until it has run (or was
// dropped).
class TaskCommand : public RenderCommand {
 public:
  // task must not be null, which PostTask checks. The destructor holds the matching Release, so a
  // task dropped without running gives its reference back too.
  explicit TaskCommand(Render::RenderThreadTask* task) : mpTask(task) { mpTask->AddRef(); }
  ~TaskCommand() override { mpTask->Release(); }
  void Execute() override { mpTask->Execute(); }

 private:
  Render::RenderThreadTask* mpTask;
};

}  // namespace

// PlayerRenderThread - Life

PlayerRenderThread::PlayerRenderThread() { SetName(kThreadName); }

PlayerRenderThread::~PlayerRenderThread() {
  // The running thread holds a reference, so it has left its loop by now;
  // what an owner that skipped Shutdown left queued is dropped.
  StopWatchdog();
  mQueue.DropAll();
}

bool PlayerRenderThread::StartThread(bool singleThreaded) {
  if (mInitialized)
    return LogFailure(MessageLog::GetGlobalLog(), kMsg_Error, "Render thread started twice");
  // Set before anything can fail, so a failed start cannot be tried again on this object.
  mInitialized = true;
  if (!mQueue.Init(singleThreaded)) return false;
  if (singleThreaded) return true;
  if (!Start())
    return LogFailure(MessageLog::GetGlobalLog(), kMsg_Error, "Cannot start the thread '%s'",
                      kThreadName);
  return true;
}

int PlayerRenderThread::Run() {
  // Linux keeps 15 bytes of a thread name, which this one fits.
  pthread_setname_np(pthread_self(), kThreadName);
  ThreadId self = GetCurrentThreadId();
  mQueue.SetConsumerThread(self);
  // Stored before the loop, so even the first command finds this thread's id and not 0.
  mRenderThreadId.store(self);
  while (mQueue.ExecuteNext(-1)) {
  }
  return 0;
}

void PlayerRenderThread::Shutdown(bool runQueued) {
  if (mShutDown) return;
  mShutDown = true;
  StopWatchdog();
  // Has to precede the wait: Run only returns once ExecuteNext gives false.
  mQueue.Close(runQueued);
  // A thread waiting for its own end would hang, hence the id check.
  if (IsStarted() && GetRenderThreadId() != GetCurrentThreadId()) WaitFor(this, -1);
  mQueue.DropAll();
}

// PlayerRenderThread - RenderThreadQueue

bool PlayerRenderThread::PostTask(Render::RenderThreadTask* task) {
  if (!task) return false;
  return mQueue.Push<TaskCommand>(task);
}

void PlayerRenderThread::GetRenderServices(Render::RenderServices* servicesOut) {
  Mutex::Locker lock(&mServicesLock);
  *servicesOut = mServices;
}

void PlayerRenderThread::SetRenderServices(const Render::RenderServices& services) {
  Mutex::Locker lock(&mServicesLock);
  // Copied under the lock, so a reader never gets a mix of old and new services.
  mServices = services;
}

// PlayerRenderThread - Watchdog

bool PlayerRenderThread::StartWatchdog(UInt32 limitMs, UInt32 pollMs) {
  if (mpWatchdog || !mInitialized || IsSingleThreaded() || mShutDown) return false;
  mWatchdogLimitMs = Max<UInt32>(limitMs, 1);
  // With pollMs 0, a limit of 2000 polls every 500 ms, a limit of 2 gives 0 and is raised to 1,
  // and 10000 gives 2500, cut to 1000.
  mWatchdogPollMs = pollMs ? pollMs : Clamp<UInt32>(mWatchdogLimitMs / 4, 1, 1000);
  // A stop left set by an earlier StopWatchdog would end the new loop at once.
  mWatchdogStop.Reset();
  KernelThread* watchdog = new KernelThread(WatchdogMain, this, 0);
  if (!watchdog)
    return LogFailure(MessageLog::GetGlobalLog(), kMsg_Error, "Out of memory for the watchdog");
  watchdog->SetName("Ambrel Watchdog");
  if (!watchdog->Start()) {
    watchdog->Release();
    return LogFailure(MessageLog::GetGlobalLog(), kMsg_Error, "Cannot start the watchdog");
  }
  // Stored only after a successful start, so StopWatchdog never waits for a thread that did not
  // run.
  mpWatchdog = watchdog;
  return true;
}

void PlayerRenderThread::StopWatchdog() {
  if (!mpWatchdog) return;
  // Wakes the loop from its wait, so the join need not sit out a poll interval.
  mWatchdogStop.Set();
  WaitFor(mpWatchdog, -1);
  mpWatchdog->Release();
  mpWatchdog = nullptr;
}

int PlayerRenderThread::WatchdogMain(KernelThread*, void* userData) {
  static_cast<PlayerRenderThread*>(userData)->WatchdogLoop();
  return 0;
}

void PlayerRenderThread::WatchdogLoop() {
  // Sequence numbers start at 1, so 0 means nothing reported yet.
  UInt32 reported = 0;
  // Widened before multiplying, since a 32-bit product would wrap for limits above 4294967 ms.
  const UInt64 limitUs = UInt64(mWatchdogLimitMs) * 1000;
  while (!mWatchdogStop.Wait(SInt32(mWatchdogPollMs))) {
    UInt32 sequence;
    UInt64 startUs;
    if (!mQueue.GetRunningCommand(&sequence, &startUs) || sequence == reported) continue;
    // Checked only at polls: with a limit of 100 and a poll of 25, a stall is noticed up to about
    // 25 ms after the limit passes.
    UInt64 elapsedUs = TickTimer::GetSystemTicks() - startUs;
    if (elapsedUs <= limitUs) continue;
    // Remembering the number makes a command that stays overdue for ten polls count as one stall.
    reported = sequence;
    mStallCount.fetch_add(1);
    MessageLog::LogGlobal(kMsg_Warning, "Render thread stalled: command %u has run for %lu ms",
                          unsigned(sequence), (unsigned long)(elapsedUs / 1000));
  }
}

}  // namespace Platform
}  // namespace Ambrel
