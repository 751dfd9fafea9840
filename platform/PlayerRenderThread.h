// The player's render thread "Ambrel Renderer": a kernel thread that runs
// the commands of its RenderCommandQueue in order, the RenderThreadQueue
// the movie posts tasks through, and an optional watchdog thread that logs
// (once per stall, killing nothing) when a command runs past a limit.
//
// The owner (the application) calls StartThread once, pushes from any
// thread, and calls Shutdown before its last Release; the running thread
// holds a reference of its own until it has left its loop. In
// single-threaded mode no thread starts and every push runs at once on
// the caller.
#ifndef AMBREL_PLATFORM_PLAYERRENDERTHREAD_H
#define AMBREL_PLATFORM_PLAYERRENDERTHREAD_H

#include "platform/RenderCommandQueue.h"
#include "render/RenderThreadQueue.h"

namespace Ambrel {
namespace Platform {

class PlayerRenderThread : public KernelThread, public Render::RenderThreadQueue {
 public:
  static constexpr const char* kThreadName = "Ambrel Renderer";

  PlayerRenderThread();
  ~PlayerRenderThread() override;

  // Sets up the queue and, unless singleThreaded, starts the thread. false
  // (logged) when it was called before or the thread cannot start.
  bool StartThread(bool singleThreaded);
  bool IsSingleThreaded() const { return mQueue.IsImmediate(); }
  // The thread that runs commands: the render thread, or 0 before it runs
  // and in single-threaded mode (where the caller runs them).
  ThreadId GetRenderThreadId() const { return mRenderThreadId.load(); }

  // As RenderCommandQueue::Push and PushFunction.
  template <typename C, typename... A>
  bool PushCommand(A&&... args) {
    return mQueue.Push<C>(std::forward<A>(args)...);
  }
  bool PushFunction(RenderFunction function, const void* argBytes, UPInt argSizeBytes) {
    return mQueue.PushFunction(function, argBytes, argSizeBytes);
  }

  // Waits until every command queued so far has run (the main loop keeps
  // at most one frame in flight with it). false on timeout, after a
  // dropping shutdown, or when called on the render thread.
  bool WaitForCommands(SInt32 timeoutMs = -1) { return mQueue.WaitUntilEmpty(timeoutMs); }

  // Starts the watchdog: every pollMs (0: a quarter of the limit) it checks
  // whether one command has run longer than limitMs and logs a warning the
  // first time it sees that command overdue. false when it runs already,
  // in single-threaded mode, or when the thread cannot start.
  bool StartWatchdog(UInt32 limitMs, UInt32 pollMs = 0);
  // Stops and joins the watchdog; nothing when none runs.
  void StopWatchdog();
  // Stalls the watchdog has reported.
  UInt32 GetStallCount() const { return mStallCount.load(); }

  // Stops the watchdog, closes the queue (running the queued commands
  // first when runQueued, else dropping them with their references) and
  // joins the render thread. Later pushes are refused. Called again, it
  // does nothing. Not on the render thread.
  void Shutdown(bool runQueued = true);

  RenderCommandQueue* GetQueue() { return &mQueue; }

  // What GetRenderServices reports from now on: the owner sets the HAL,
  // its texture manager and the renderer once they exist on the thread
  // that holds the context, and clears them (a default RenderServices)
  // before that thread shuts them down. Reported empty until set.
  void SetRenderServices(const Render::RenderServices& services);

  // RenderThreadQueue
  bool PostTask(Render::RenderThreadTask* task) override;
  void GetRenderServices(Render::RenderServices* servicesOut) override;

 protected:
  int Run() override;

 private:
  static int WatchdogMain(KernelThread* thread, void* userData);
  void WatchdogLoop();

  RenderCommandQueue mQueue;
  mutable Mutex mServicesLock;
  Render::RenderServices mServices;  // under mServicesLock
  std::atomic<ThreadId> mRenderThreadId{0};
  bool mInitialized = false;
  bool mShutDown = false;
  KernelThread* mpWatchdog = nullptr;
  SyncEvent mWatchdogStop;
  UInt32 mWatchdogLimitMs = 0;
  UInt32 mWatchdogPollMs = 0;
  std::atomic<UInt32> mStallCount{0};
};

}  // namespace Platform
}  // namespace Ambrel

#endif  // AMBREL_PLATFORM_PLAYERRENDERTHREAD_H
