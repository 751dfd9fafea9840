// The render command queue: a 2048-byte ring of variable-size commands,
// written by any thread and run in order by one consumer (the render
// thread).
//
// A record is a 16-byte header {size, kind} and a RenderCommand object
// built in place behind it (its members are the inline argument bytes).
// Records never straddle the ring's end: when one does not fit in the
// bytes left there, those bytes become a skip record and it starts at 0.
// A record stays in the ring until its command has run and been
// destroyed, so commands need not be movable. The mutex guards the ring;
// two conditions signal "space free" (also "a command finished") and
// "commands queued". Push blocks while the ring is full; a command larger
// than the ring is refused. In immediate mode, and on the consumer thread
// itself, a push runs the command at once on the caller.
#ifndef AMBREL_PLATFORM_RENDERCOMMANDQUEUE_H
#define AMBREL_PLATFORM_RENDERCOMMANDQUEUE_H

#include "kernel/Mutex.h"
#include "kernel/Thread.h"

#include <atomic>
#include <type_traits>
#include <utility>

namespace Ambrel {
namespace Platform {

// A queued operation. Execute runs once on the consumer; the destructor
// runs after it, or alone when the queue drops the command unrun.
class RenderCommand {
 public:
  virtual ~RenderCommand() {}
  virtual void Execute() = 0;
};

// Function with its argument bytes (a copy of what the caller passed).
typedef void (*RenderFunction)(const void* argBytes, UPInt argSizeBytes);

class RenderCommandQueue {
 public:
  static constexpr UPInt kRingSize = 2048;
  static constexpr UPInt kRecordAlign = 16;
  static constexpr UPInt kHeaderSize = 16;
  // Largest command object (or function command with its bytes).
  static constexpr UPInt kMaxCommandSize = kRingSize - kHeaderSize;

  RenderCommandQueue() {}
  // Drops the commands still queued. No thread may use the queue any more.
  ~RenderCommandQueue();

  // Creates the conditions; false when out of memory. immediate: every
  // push runs at once on the caller.
  bool Init(bool immediate);
  bool IsImmediate() const { return mImmediate; }

  // The thread whose pushes run at once (a command that queues another
  // would otherwise wait on itself when the ring is full).
  void SetConsumerThread(ThreadId id);

  // Builds C(args...) in the ring, waiting while there is no room. false
  // when the queue is closed or C is too large (logged); the arguments
  // are then not used.
  template <typename C, typename... A>
  bool Push(A&&... args) {
    static_assert(std::is_base_of<RenderCommand, C>::value, "commands derive from RenderCommand");
    static_assert(alignof(C) <= kRecordAlign, "command alignment above the record alignment");
    if (RunsOnCaller()) {
      if (!CheckSize(sizeof(C))) return false;
      C command(std::forward<A>(args)...);
      command.Execute();
      return true;
    }
    void* place = BeginPush(sizeof(C));
    if (!place) return false;
    ::new (place) C(std::forward<A>(args)...);
    EndPush();
    return true;
  }

  // Queues function(copy of argBytes, argSizeBytes); as Push.
  bool PushFunction(RenderFunction function, const void* argBytes, UPInt argSizeBytes);

  // Consumer: runs the oldest command, waiting up to timeoutMs (< 0:
  // forever) for one. false when none came in time, or when the queue is
  // closed and has nothing more to run (a queue closed without running
  // its commands runs none after the one in progress).
  bool ExecuteNext(SInt32 timeoutMs);

  // Refuses further pushes and wakes every waiter. runQueued: the consumer
  // still runs what is queued; otherwise it stops after the present
  // command and DropAll releases the rest.
  void Close(bool runQueued);
  bool IsClosed() const;

  // Destroys every queued command unrun. Only when no consumer runs.
  void DropAll();

  // Waits until nothing is queued or running; timeoutMs < 0 waits forever.
  // false on timeout, or at once when called on the consumer thread.
  bool WaitUntilEmpty(SInt32 timeoutMs = -1);

  // For a watchdog: whether a command runs now, with its sequence number
  // (one per command run) and the system tick (microseconds) it started.
  bool GetRunningCommand(UInt32* sequenceOut, UInt64* startUsOut) const;

  UPInt GetQueuedCount() const;
  // How often a record started over at the ring's beginning.
  UPInt GetWrapCount() const;

 private:
  bool RunsOnCaller() const;
  bool CheckSize(UPInt commandSize) const;
  // Locks and answers the place for a command of the size, waiting for
  // room; on null the lock is not held.
  void* BeginPush(UPInt commandSize);
  // Commits the record BeginPush reserved, unlocks and wakes the consumer.
  void EndPush();
  // Offset for a record of recordSize, placing a skip record when it must
  // start over at 0; -1 when there is no room. Lock held.
  SPInt ReserveLocked(UPInt recordSize);
  // The head command, after passing a skip record; null when empty.
  RenderCommand* PeekLocked();
  void PopLocked();
  bool IsConsumer() const;

  alignas(kRecordAlign) UInt8 mRing[kRingSize];
  mutable Mutex mMutex;
  WaitCondition* mpSpaceFree = nullptr;
  WaitCondition* mpCommandsQueued = nullptr;
  UPInt mHead = 0;
  UPInt mTail = 0;
  UPInt mUsed = 0;          // bytes between head and tail, skip records included
  UPInt mQueued = 0;        // commands in the ring, the running one included
  UPInt mPendingSize = 0;   // record reserved by BeginPush
  UPInt mPendingOffset = 0;
  UPInt mWrapCount = 0;
  UInt32 mSequence = 0;
  UInt64 mRunStartUs = 0;
  bool mRunning = false;
  bool mClosed = false;
  bool mDropQueued = false;
  bool mImmediate = false;
  std::atomic<ThreadId> mConsumer{0};
};

}  // namespace Platform
}  // namespace Ambrel

#endif  // AMBREL_PLATFORM_RENDERCOMMANDQUEUE_H
