// The nonblocking threads: up to five workers (indices 0-4) that open
// sounds created with the nonblocking mode bit, switch a nonblocking
// stream's sub-sound and reposition it, so the caller never waits for file
// access. Each worker serves a FIFO of request nodes, one per sound, under
// its own lock; one wake-up serves one request. Workers live from the first
// request on their index until the engine's global release.
// Invariants: a request node is linked in at most one queue, once; a table
// entry is either null or a worker whose thread runs.
#ifndef KREL_ASYNC_H
#define KREL_ASYNC_H

#include "audio/src/krel_linkedlist.h"
#include "audio/src/krel_os_misc.h"
#include "audio/src/krel_thread.h"
#include "audio/src/krel_types.h"

#include <atomic>

namespace Krel {

class AsyncThread;
class SystemI;

// What a nonblocking sound keeps for its worker; owned by the sound.
struct AsyncData {
  static constexpr int kNameUnits = 1024;

  union {
    char name[kNameUnits + 1];
    uint16_t wideName[kNameUnits + 1];
  };
  const void *memory;  // the caller's data for sounds from memory
  uint32_t fileBufferSize;
  KREL_TIMEUNIT fileBufferSizeType;
  KREL_SOUND_CREATE_INFO exInfo;
  bool hasExInfo;
  AsyncThread *thread;
  LinkedListNode node;  // the request; data points at the sound while queued
  uint32_t position;
  KREL_TIMEUNIT positionUnit;
  KREL_RESULT result;
};

// The side of a sound that its nonblocking worker drives.
class AsyncSound {
 public:
  // Stream flag: the stream voice has seen the pending reposition.
  static constexpr uint32_t kFlagRepositionSeen = 0x400;
  // Stream flag: the stream's decoding has stopped.
  static constexpr uint32_t kFlagDecodingStopped = 0x40;

  virtual ~AsyncSound() = default;
  virtual KREL_OPENSTATE getOpenState() const = 0;
  // Stores the state, also on the parent and the current shared sub-sound.
  virtual void setOpenState(KREL_OPENSTATE state) = 0;
  virtual AsyncData *asyncData() = 0;
  // Flag bit 0: the worker is finishing a request (release waits on it).
  virtual void setFinishing(bool finishing) = 0;
  virtual uint32_t streamFlags() const = 0;
  virtual void setUserData(void *userData) = 0;
  // The sound as the nonblocking-done callback receives it.
  virtual SoundI *callbackSound() = 0;
  // State 1: the sound's own creation from the stored name or memory.
  virtual KREL_RESULT openNonBlocking(const AsyncData &data) = 0;
  // State 5: the codec to the current sub-sound, seek to 0, refill.
  virtual KREL_RESULT switchSubSoundNonBlocking() = 0;
  // State 7, once the voice saw the request: the voice's internal
  // reposition and its paused state re-applied.
  virtual KREL_RESULT setPositionNonBlocking(uint32_t position, KREL_TIMEUNIT unit) = 0;
};

class AsyncThread {
 public:
  static constexpr int kMaxThreads = 5;
  static constexpr uint32_t kRecordMemoryType = 0x200000;

  // The worker of the index, made on first use; 37 for an index outside
  // 0-4, 43 out of memory, or the failure of its lock or thread (the entry
  // stays empty).
  static KREL_RESULT getThread(SystemI *system, int index, AsyncThread **threadOut);
  // Queues the sound's request in state 1, 5 or 7 and wakes the worker. A
  // sound already queued is not linked again: its newer position replaces
  // the stored one.
  KREL_RESULT queueRequest(AsyncSound *sound, KREL_OPENSTATE state, uint32_t position, KREL_TIMEUNIT unit);
  // Releases every worker (queued requests are dropped); 0.
  static KREL_RESULT shutDownAll();
  // Stops the worker and frees it.
  KREL_RESULT release();

  static AsyncThread *tableEntry(int index);
  int index() const { return mIndex; }
  bool isBusy() const { return mBusy.load(); }

 private:
  AsyncThread() = default;
  static void threadFunc(void *self);
  void serve();
  KREL_RESULT serveRequest(AsyncSound *sound, uint32_t position, KREL_TIMEUNIT unit);

  Thread mThread;
  std::atomic<uint8_t> mStarted{0};
  LinkedListNode mQueue;
  KREL_OS_CRITICALSECTION mLock = nullptr;
  std::atomic<uint8_t> mBusy{0};
  int mIndex = 0;
};

}  // namespace Krel

#endif
