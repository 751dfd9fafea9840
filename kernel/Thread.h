// Kernel threads over POSIX threads. A KernelThread is counted; Start
// launches a detached thread that holds its own reference until its
// function has returned, so the creator may release the object at once.
// A process-wide count of running kernel threads lets shutdown wait for
// them (FinishAllThreads) before the heaps go.
//
// Start, IsFinished, GetExitCode, the name and waiting (SyncObject::WaitFor)
// may be used from any thread. Priority and processor affinity are stored
// and not applied, and neither is the name: the OS thread keeps its own.
#ifndef AMBREL_KERNEL_THREAD_H
#define AMBREL_KERNEL_THREAD_H

#include "kernel/Mutex.h"
#include "kernel/RefCount.h"

namespace Ambrel {

// Identifies a thread while it runs; never 0.
typedef UPInt ThreadId;
ThreadId GetCurrentThreadId();

class KernelThread;

// Runs on the new thread; the answer becomes the exit code.
typedef int (*ThreadFunction)(KernelThread* thread, void* userData);

class KernelThread : public RefCounted, public SyncObject {
 public:
  static constexpr UInt32 kMaxNameSize = 64;

  struct CreateParams {
    ThreadFunction Function = nullptr;
    void* pUserData = nullptr;
    UPInt StackSize = 0;  // bytes; 0 takes the system default
    int Priority = -1;    // -1: default
    int Processor = -1;   // -1: any
    int StartFlag = 0;    // non-zero starts the thread at construction
  };

  // For a subclass that overrides Run and then calls Init.
  KernelThread();
  // A thread that runs function(this, userData). With a non-zero start
  // flag the constructor starts it; check IsStarted, or pass 0 and call
  // Start to learn of a failure. Subclasses pass 0.
  KernelThread(ThreadFunction function, void* userData, UPInt stackSizeBytes, int processor = -1,
               int startFlag = 0);
  explicit KernelThread(const CreateParams& params);
  ~KernelThread() override;

  // Sets the stack size and processor of a thread not yet started.
  void Init(UPInt stackSizeBytes, int processor = -1);

  // Launches the thread once; false when it was started before or the
  // system cannot create it (the object is then unchanged).
  bool Start();

  bool IsStarted() const;
  // true once the thread function (or Run) has returned.
  bool IsFinished() const;
  // The value Run answered; 0 until the thread has finished.
  int GetExitCode() const;

  // Keeps at most kMaxNameSize - 1 bytes, cut at a character boundary.
  void SetName(const char* name);
  // Copies the name, zero-terminated, into capacity bytes; the name's size.
  UPInt GetName(char* nameOut, UPInt capacity) const;

  int GetPriority() const { return mPriority; }
  int GetProcessor() const { return mProcessor; }
  UPInt GetStackSize() const { return mStackSize; }

  // Kernel threads started and not yet finished (and released).
  static UInt32 GetRunningThreadCount();
  // Waits until no kernel thread runs; timeoutMs < 0 waits forever. false
  // when threads still run at the end of the time.
  static bool FinishAllThreads(SInt32 timeoutMs);

 protected:
  // The thread body; the default calls the thread function.
  virtual int Run();
  bool AcquireSignal(WaitHandlerRecord* record) override;

 private:
  enum State { kState_Idle, kState_Running, kState_Finished };
  static void* ThreadEntry(void* arg);

  mutable pthread_mutex_t mStateLock;
  State mState = kState_Idle;
  int mExitCode = 0;
  ThreadFunction mFunction = nullptr;
  void* mpUserData = nullptr;
  UPInt mStackSize = 0;
  int mPriority = -1;
  int mProcessor = -1;
  char mName[kMaxNameSize] = {};
};

}  // namespace Ambrel

#endif  // AMBREL_KERNEL_THREAD_H
