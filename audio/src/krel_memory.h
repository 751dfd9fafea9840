// Engine memory: the process-wide record `Global`, the memory pool every
// engine allocation goes through, the memory tracker and shared blocks.
// The pool either forwards to three allocation functions (the OS defaults or
// the application's) with an 8-byte header {size with header, masked type}
// before each block, or manages one caller block through the block heap.
// It counts current and peak bytes (secondary memory apart) and reports a
// failed allocation through Global's callback as "%s (%d)" (file, line).
// Invariant: current use never exceeds the peak. Thread-safe: every pool
// operation runs under the pool's recursive lock.
#ifndef KREL_MEMORY_H
#define KREL_MEMORY_H

#include "audio/src/krel_linkedlist.h"
#include "audio/src/krel_os_misc.h"
#include "audio/src/krel_types.h"

#include <atomic>
#include <cstdint>

namespace Krel {

class BlockHeap;
class Profile;
class ProfileModule;
class SystemI;

typedef void *(*KREL_MEMORY_ALLOC_CALLBACK)(uint32_t size, uint32_t type, const char *source);
typedef void *(*KREL_MEMORY_REALLOC_CALLBACK)(void *pointer, uint32_t size, uint32_t type, const char *source);
typedef void (*KREL_MEMORY_FREE_CALLBACK)(void *pointer, uint32_t type, const char *source);
// (system or null, kind, first argument, second argument): kind 2 an
// allocation failed (text, size), kind 3 an engine thread was made (thread
// handle, name).
typedef KREL_RESULT (*KREL_SYSTEM_CALLBACK)(SystemI *system, int kind, void *first, void *second);

enum : uint32_t {
  KREL_MEMORY_NORMAL = 0,
  KREL_MEMORY_FILE_BUFFER = 0x1,
  KREL_MEMORY_STREAM_DECODE = 0x2,
  KREL_MEMORY_SAMPLE_DATA = 0x4,
  KREL_MEMORY_DSP_BUFFER = 0x8,
  KREL_MEMORY_ALWAYS = 0x100000,
  KREL_MEMORY_PERSISTENT = 0x200000,
  KREL_MEMORY_SECONDARY = 0x400000,
};

enum : int { KREL_SYSTEM_CALLBACK_MEMORY = 2, KREL_SYSTEM_CALLBACK_THREAD_CREATED = 3 };

class MemoryPool {
 public:
  static constexpr uint32_t kHeaderBytes = 8;

  void *alloc(uint32_t size, const char *file, int line, uint32_t type, bool clear);
  void *calloc(uint32_t size, const char *file, int line, uint32_t type) {
    return alloc(size, file, line, type, true);
  }
  // A null address allocates with type 0, not cleared.
  void *realloc(void *address, uint32_t size, const char *file, int line);
  KREL_RESULT free(void *address, const char *file, int line);
  // Manages the caller's block from its first multiple of `blockSize` on,
  // over its length rounded down to that multiple; 43 when address or
  // length is 0 or the heap cannot be placed.
  KREL_RESULT setUpBlock(void *block, uint32_t length, uint32_t blockSize);
  // Callback mode with these functions (null ones leave block mode on).
  void setCallbacks(KREL_MEMORY_ALLOC_CALLBACK alloc, KREL_MEMORY_REALLOC_CALLBACK realloc,
                    KREL_MEMORY_FREE_CALLBACK free);
  // Back to the OS defaults: callbacks restored, block heap forgotten, lock
  // freed, counters kept.
  void reset();

  uint32_t currentBytes() const { return mCurrent; }
  uint32_t peakBytes() const { return mPeak; }
  uint32_t secondaryCurrentBytes() const { return mSecondaryCurrent; }
  uint32_t secondaryPeakBytes() const { return mSecondaryPeak; }
  BlockHeap *blockHeap() const { return mHeap; }

  uint32_t mCurrent;
  uint32_t mPeak;
  uint32_t mSecondaryPeak;
  uint32_t mSecondaryCurrent;
  KREL_MEMORY_ALLOC_CALLBACK mAlloc;
  KREL_MEMORY_REALLOC_CALLBACK mRealloc;
  KREL_MEMORY_FREE_CALLBACK mFree;
  BlockHeap *mHeap;
  KREL_OS_CRITICALSECTION mLock;

 private:
  bool enterLock();
  void leaveLock();
  void reportFailure(const char *file, int line, uint32_t size);
  void countAlloc(uint32_t size, bool secondary);
};

// The engine's defaults over the OS allocator.
void *defaultAlloc(uint32_t size, uint32_t type, const char *source);
void *defaultRealloc(void *pointer, uint32_t size, uint32_t type, const char *source);
void defaultFree(void *pointer, uint32_t type, const char *source);

// Engine-wide state, one static record.
struct Global {
  LinkedListNode *systemHead;  // sentinel of the list of created systems
  MemoryPool *memPool;
  uint32_t reserved;
  int fileLockMarker;
  KREL_SYSTEM_CALLBACK callback;
  uint32_t memoryTypeMask;  // -1 at start; set-up adds 0x100000
  LinkedListNode fileThreadHead;
  KREL_OS_CRITICALSECTION fileLock;     // the disk lock
  KREL_OS_CRITICALSECTION globalsLock;  // the nonblocking-thread table
  std::atomic<int> diskBusy;            // 1 while a background thread reads the disk
  // Shared random seed (the oscillator's noise, the music players' random
  // waveform): advanced by nextRandomSeed, read and written without a lock.
  uint32_t randomSeed;
  // The process's profile server and its modules, or null.
  Profile *profiler;
  ProfileModule *profileDSP;
  ProfileModule *profileCPU;
  ProfileModule *profileChannel;
  ProfileModule *profileCodec;
};

// seed x 214013 + 2531011 modulo 2^32.
inline uint32_t nextRandomSeed(uint32_t seed) { return seed * 214013u + 2531011u; }

Global *global();

// Accounting of the bytes engine objects report by category: 22 counters
// for the bits 0x1-0x200000 of the first group, 26 for 0x1-0x2000000 of the
// second, and the total.
class MemoryTracker {
 public:
  uint32_t counters[49];

  // Adds to the bit's counter and the total; a null tracker, a value that is
  // not one bit, or a bit outside the group is ignored.
  static void add(MemoryTracker *tracker, int group, uint32_t bit, uint32_t bytes);
  // The sum of the selected counters (of the second group bits 0x1-0x1000000).
  uint32_t getTotal(uint32_t firstMask, uint32_t secondMask) const;
  uint32_t total() const { return counters[48]; }
};

// An object that reports its memory once per traversal.
class MemoryCounted {
 public:
  virtual ~MemoryCounted() = default;
  virtual KREL_RESULT getMemoryUsedImpl(MemoryTracker *tracker) = 0;
  // With a tracker: 0 at once when already counted, else the object's
  // report, marking it counted. With null: clears the marks.
  KREL_RESULT getMemoryUsed(MemoryTracker *tracker);

  bool mCounted = false;
};

// One allocation shared by several users; freed with its last user.
struct SharedBlock {
  void *address;
  int users;

  void *acquire(uint32_t size, const char *file, int line);
  void release();
};

}  // namespace Krel

#define KREL_Memory_Alloc(size) Krel::global()->memPool->alloc((size), __FILE__, __LINE__, 0, false)
#define KREL_Memory_AllocType(size, type) Krel::global()->memPool->alloc((size), __FILE__, __LINE__, (type), false)
#define KREL_Memory_Calloc(size) Krel::global()->memPool->calloc((size), __FILE__, __LINE__, 0)
#define KREL_Memory_CallocType(size, type) Krel::global()->memPool->calloc((size), __FILE__, __LINE__, (type))
#define KREL_Memory_ReAlloc(pointer, size) Krel::global()->memPool->realloc((pointer), (size), __FILE__, __LINE__)
#define KREL_Memory_Free(pointer) Krel::global()->memPool->free((pointer), __FILE__, __LINE__)

#endif
