#include "kernel/Thread.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>

namespace Ambrel {

namespace {

// KernelThread - Registry of running threads

pthread_mutex_t sRunningLock = PTHREAD_MUTEX_INITIALIZER;
UInt32 sRunningCount = 0;

// Set while no kernel thread runs. Built in static storage and never
// destroyed, so a detached thread that ends during process exit still
// finds it.
pthread_once_t sIdleOnce = PTHREAD_ONCE_INIT;
alignas(SyncEvent) unsigned char sIdleStorage[sizeof(SyncEvent)];
SyncEvent* sIdleEvent = nullptr;

void MakeIdleEvent() { sIdleEvent = ::new (static_cast<void*>(sIdleStorage)) SyncEvent(true); }

SyncEvent* IdleEvent() {
  pthread_once(&sIdleOnce, MakeIdleEvent);
  return sIdleEvent;
}

void NoteThreadStarted() {
  SyncEvent* idle = IdleEvent();
  pthread_mutex_lock(&sRunningLock);
  if (sRunningCount++ == 0) idle->Reset();
  pthread_mutex_unlock(&sRunningLock);
}

void NoteThreadEnded() {
  SyncEvent* idle = IdleEvent();
  pthread_mutex_lock(&sRunningLock);
  AMB_ASSERT(sRunningCount > 0);
  if (--sRunningCount == 0) idle->Set();
  pthread_mutex_unlock(&sRunningLock);
}

UPInt StackSizeFor(UPInt requested) {
  UPInt minimum = PTHREAD_STACK_MIN;
#if defined(VYX_SANITIZE)
  // Sanitizer frames carry redzones; stacks sized for plain builds
  // overflow.
  minimum = Max<UPInt>(minimum, 0x40000);
#endif
  long page = sysconf(_SC_PAGESIZE);
  UPInt pageSize = page > 0 ? UPInt(page) : 4096;
  return AlignUp(Max(requested, minimum), pageSize);
}

}  // namespace

ThreadId GetCurrentThreadId() { return ThreadId(pthread_self()); }

// KernelThread - Construction

KernelThread::KernelThread() { pthread_mutex_init(&mStateLock, nullptr); }

KernelThread::KernelThread(ThreadFunction function, void* userData, UPInt stackSizeBytes, int processor,
                           int startFlag)
    : mFunction(function), mpUserData(userData), mStackSize(stackSizeBytes), mProcessor(processor) {
  pthread_mutex_init(&mStateLock, nullptr);
  if (startFlag) Start();
}

KernelThread::KernelThread(const CreateParams& params)
    : mFunction(params.Function),
      mpUserData(params.pUserData),
      mStackSize(params.StackSize),
      mPriority(params.Priority),
      mProcessor(params.Processor) {
  pthread_mutex_init(&mStateLock, nullptr);
  if (params.StartFlag) Start();
}

KernelThread::~KernelThread() {
  // A running thread holds a reference, so it cannot be destroyed here.
  AMB_ASSERT(mState != kState_Running);
  pthread_mutex_destroy(&mStateLock);
}

void KernelThread::Init(UPInt stackSizeBytes, int processor) {
  pthread_mutex_lock(&mStateLock);
  if (mState == kState_Idle) {
    mStackSize = stackSizeBytes;
    mProcessor = processor;
  }
  pthread_mutex_unlock(&mStateLock);
}

// KernelThread - Running

bool KernelThread::Start() {
  pthread_mutex_lock(&mStateLock);
  if (mState != kState_Idle) {
    pthread_mutex_unlock(&mStateLock);
    return false;
  }
  // Marked before the thread exists, so a thread that ends at once cannot
  // be overtaken by this mark.
  mState = kState_Running;
  UPInt stackSize = mStackSize;
  pthread_mutex_unlock(&mStateLock);

  AddRef();
  NoteThreadStarted();
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // A size the system refuses leaves its default in place.
  if (stackSize) pthread_attr_setstacksize(&attr, StackSizeFor(stackSize));
  pthread_t handle;
  int rc = pthread_create(&handle, &attr, ThreadEntry, this);
  pthread_attr_destroy(&attr);
  if (rc == 0) return true;

  pthread_mutex_lock(&mStateLock);
  mState = kState_Idle;
  pthread_mutex_unlock(&mStateLock);
  NoteThreadEnded();
  Release();
  return false;
}

void* KernelThread::ThreadEntry(void* arg) {
  KernelThread* thread = static_cast<KernelThread*>(arg);
  int exitCode = thread->Run();
  pthread_mutex_lock(&thread->mStateLock);
  thread->mExitCode = exitCode;
  thread->mState = kState_Finished;
  pthread_mutex_unlock(&thread->mStateLock);
  thread->NotifyWaitHandlers();
  thread->Release();
  // Counted down only after the release, so that FinishAllThreads also
  // means the thread objects are gone.
  NoteThreadEnded();
  return nullptr;
}

int KernelThread::Run() { return mFunction ? mFunction(this, mpUserData) : 0; }

bool KernelThread::IsStarted() const {
  pthread_mutex_lock(&mStateLock);
  bool started = mState != kState_Idle;
  pthread_mutex_unlock(&mStateLock);
  return started;
}

bool KernelThread::IsFinished() const {
  pthread_mutex_lock(&mStateLock);
  bool finished = mState == kState_Finished;
  pthread_mutex_unlock(&mStateLock);
  return finished;
}

int KernelThread::GetExitCode() const {
  pthread_mutex_lock(&mStateLock);
  int code = mExitCode;
  pthread_mutex_unlock(&mStateLock);
  return code;
}

bool KernelThread::AcquireSignal(WaitHandlerRecord*) { return IsFinished(); }

// KernelThread - Name

void KernelThread::SetName(const char* name) {
  UPInt size = name ? strnlen(name, kMaxNameSize) : 0;
  if (size == kMaxNameSize) {
    size = kMaxNameSize - 1;
    // Never keep the first bytes of a cut UTF-8 sequence.
    while (size > 0 && (UInt8(name[size]) & 0xC0) == 0x80) --size;
  }
  pthread_mutex_lock(&mStateLock);
  if (size) std::memcpy(mName, name, size);
  mName[size] = 0;
  pthread_mutex_unlock(&mStateLock);
}

UPInt KernelThread::GetName(char* nameOut, UPInt capacity) const {
  pthread_mutex_lock(&mStateLock);
  UPInt size = std::strlen(mName);
  if (nameOut && capacity > 0) {
    UPInt n = Min(size, capacity - 1);
    std::memcpy(nameOut, mName, n);
    nameOut[n] = 0;
  }
  pthread_mutex_unlock(&mStateLock);
  return size;
}

// KernelThread - Process-wide count

UInt32 KernelThread::GetRunningThreadCount() {
  pthread_mutex_lock(&sRunningLock);
  UInt32 count = sRunningCount;
  pthread_mutex_unlock(&sRunningLock);
  return count;
}

bool KernelThread::FinishAllThreads(SInt32 timeoutMs) { return IdleEvent()->Wait(timeoutMs); }

}  // namespace Ambrel
