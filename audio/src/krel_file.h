// The engine's file layer: Krel::File is a byte stream over a device with a
// read-ahead buffer (none, one block, or two blocks filled by a background
// "Krel file thread"), a start offset that hides a container's leading bytes,
// optional byte swapping and optional descrambling with a caller key. The
// subclasses supply the device (krel_file_disk.h, krel_file_memory.h,
// krel_file_user.h, krel_file_null.h). Codecs read and seek only through
// this interface.
//
// Positions are device positions (start offset included) except where an
// operation says "from the start offset". Invariants (checkInvariants): the
// buffer position is below the buffer size when there is a buffer; the
// buffer size is 0, one block or two blocks; the key length is 0-32 and the
// key position below it (0 without a key); filled position <= next position
// outside a fill and once carried-over bytes are taken in; carried-over
// plus partial bytes fit in a block. A fill that ends short without the
// end of the data (a starved fill, 21) keeps the block at the fill offset
// partial: the next position stays at its start, its first carried-over +
// partial bytes are valid and the device stands after them; reads return
// only those bytes. A file must be
// closed before shutdownAll stops its thread.
// Threads: a reader and the file thread share a file through the busy and
// requested flags, the pending count and the request record, without a
// lock; the thread's list is guarded by its own critical section.
#ifndef KREL_FILE_H
#define KREL_FILE_H

#include "audio/src/krel_linkedlist.h"
#include "audio/src/krel_os_misc.h"
#include "audio/src/krel_thread.h"
#include "audio/src/krel_types.h"

#include <atomic>
#include <cstdint>

// One device read request: eight 32-bit words on a 32-bit machine. A device
// that completes it later stores `bytesRead` and then `result`.
struct KREL_ASYNCREADINFO {
  void *handle;  // the file; a user file puts the user's handle here
  uint32_t offset;
  uint32_t sizeBytes;
  int32_t priority;
  void *buffer;
  std::atomic<uint32_t> bytesRead;
  std::atomic<KREL_RESULT> result;  // 54 while pending
  void *userData;
};

namespace Krel {

struct DSPSystem;
class MemoryTracker;
class Metadata;
class FileThread;

class File {
 public:
  static constexpr uint32_t kNameBytes = 256;
  static constexpr int kKeyBytes = 32;
  static constexpr uint32_t kUnknownLength = 0xFFFFFFFF;
  static constexpr uint32_t kDefaultBlockSize = 2048;
  static constexpr uint32_t kMaxTemporaryBuffer = 16384;

  enum : uint32_t {
    FLAG_SEEKABLE = 0x1,
    FLAG_KEEP_NAME = 0x2,
    FLAG_WIDE_NAME = 0x4,
    FLAG_BIG_ENDIAN = 0x8,
    FLAG_BUSY = 0x10,
    FLAG_STARVING = 0x20,
    FLAG_FILL_REQUESTED = 0x80,
    FLAG_FIRST_BLOCK_FILLED = 0x100,
    FLAG_SECOND_BLOCK_FILLED = 0x200,
    FLAG_KEY_BEFORE_REVERSE = 0x400,
  };
  enum : int { DEVICE_USER = 0, DEVICE_MEMORY = 1, DEVICE_NETWORK = 3, DEVICE_DISK = 5, DEVICE_NONE = -1 };

  File();
  virtual ~File() = default;

  // Krel file - virtual operations, in slot order
  virtual KREL_RESULT countMemory(MemoryTracker *tracker);
  // With a tracker: counts once and sets mCounted; with null: clears it.
  virtual KREL_RESULT getMemoryUsed(MemoryTracker *tracker);
  // 76 (no metadata) unless the device has tags.
  virtual KREL_RESULT getMetadata(Metadata **tagsOut);
  virtual KREL_RESULT getSize(uint32_t *sizeOut);
  virtual KREL_RESULT reallyOpen(const char *name, uint32_t *deviceSizeOut) = 0;
  virtual KREL_RESULT reallyClose() = 0;
  virtual KREL_RESULT reallyRead(void *destination, uint32_t bytes, uint32_t *deliveredOut) = 0;
  virtual KREL_RESULT reallySeek(uint32_t position) = 0;
  virtual KREL_RESULT reallyCancel() { return KREL_OK; }
  virtual KREL_RESULT reallyAsyncRead(KREL_ASYNCREADINFO *request);

  // Krel file - called by sound creation
  // blockSize 0: unbuffered.
  KREL_RESULT init(DSPSystem *system, uint32_t presetLength, uint32_t blockSize);
  // A caller's buffer of at most 16384 bytes used instead of an allocation
  // until setBufferSize (streams during their codec's open).
  void setTemporaryBuffer(void *buffer, uint32_t bytes);
  // name: text (UTF-16 with wide 1), or the data address of a memory file.
  KREL_RESULT open(const char *name, uint32_t presetLength, int wide, const char *key);
  KREL_RESULT close();
  KREL_RESULT cancel();
  KREL_RESULT setStartOffset(uint32_t offset);
  KREL_RESULT getStartOffset(uint32_t *offsetOut) const;
  // Switches a buffered file to a double buffer of blocks of about `bytes`
  // and attaches it to a file thread.
  KREL_RESULT setBufferSize(uint32_t bytes, void *temporaryBuffer);

  // Krel file - called by codecs
  KREL_RESULT read(void *destination, uint32_t size, uint32_t count, uint32_t *countOut);
  // origin 0 from the start offset, 1 from the current position, 2 from the end.
  KREL_RESULT seek(int32_t offset, int origin);
  // The current position from the start offset; clears the cancel byte.
  KREL_RESULT tell(uint32_t *positionOut);
  const char *getName() const { return mName; }
  KREL_RESULT setName(const char *name);
  KREL_RESULT getByte(uint8_t *valueOut);
  KREL_RESULT getByte(uint16_t *valueOut);
  KREL_RESULT getByte(uint32_t *valueOut);
  KREL_RESULT getByte(int32_t *valueOut);
  KREL_RESULT getWord(uint16_t *valueOut);
  KREL_RESULT getWord(uint32_t *valueOut);
  KREL_RESULT getWord(int32_t *valueOut);
  KREL_RESULT getDword(uint32_t *valueOut);
  KREL_RESULT getDword(int32_t *valueOut);
  void setBigEndian(bool on);
  bool checkInvariants() const;

  // Stops and frees every file thread, releases the network layer and frees
  // the disk lock (at the last system's release).
  static KREL_RESULT shutdownAll();
  // Creates Global's disk lock when it does not exist yet (the system's init
  // does this; callers without a system call it themselves).
  static KREL_RESULT createDiskLock();
  // The byte with its bit order reversed (the descrambling step).
  static uint8_t reverseBits(uint8_t value) {
    value = static_cast<uint8_t>((value & 0xF0) >> 4 | (value & 0x0F) << 4);
    value = static_cast<uint8_t>((value & 0xCC) >> 2 | (value & 0x33) << 2);
    return static_cast<uint8_t>((value & 0xAA) >> 1 | (value & 0x55) << 1);
  }

  // Krel file - the file thread's side
  KREL_RESULT fillBlock(bool synchronous);
  // Makes sure the buffer holds the current position (reader's side).
  KREL_RESULT checkBuffer();
  // Moves the buffered window to the block of the current position.
  KREL_RESULT resync();
  KREL_RESULT attachToFileThread();
  // Unlinks the file from its thread; a private thread goes with it.
  void detachFromFileThread();
  KREL_RESULT checkBufferPass(bool mayLookAgain);

  LinkedListNode mNode;  // in its file thread's list; linked to itself while detached
  bool mCounted;
  uint32_t mLength;
  uint32_t mPresetLength;
  uint32_t mDeviceSize;
  void *mObserverUserData;
  void *mObserverHandle;
  int mDeviceKind;
  char mName[kNameBytes];
  char mKey[kKeyBytes];
  int mKeyLength;
  int mKeyPosition;
  uint32_t mBufferPosition;
  uint32_t mBufferSize;
  uint32_t mCarriedOver;
  uint32_t mBlockSize;
  uint32_t mFillOffset;
  uint32_t mCurrentPosition;
  uint32_t mNextPosition;
  uint32_t mFilledPosition;
  uint32_t mStartOffset;
  int mPercentBuffered;
  KREL_RESULT mLastFillResult;
  FileThread *mFileThread;
  std::atomic<int> mPendingFills;
  std::atomic<bool> mCancel;
  std::atomic<uint32_t> mFlags;
  DSPSystem *mSystem;
  KREL_ASYNCREADINFO mRequest;
  uint32_t mPartialCount;
  uint8_t *mBuffer;
  uint8_t *mBufferAlloc;

 private:
  // Polls every 10 ms until no fill is pending; with `untilCancel` it also
  // ends when the cancel byte is set. True when nothing is pending.
  bool waitForFills(bool untilCancel);
  // Issues the request and, unless from the file thread, polls until it
  // completes or the file is cancelled.
  KREL_RESULT issueRequest(bool poll);
  void callReadObserver(void *data, uint32_t bytes);
  void callSeekObserver(uint32_t position);
  // The position lies in the block at the next position that a starved
  // fill left partial, at most at the end of its bytes so far.
  bool insidePartialBlock() const;
  KREL_RESULT readDirect(uint8_t *destination, uint32_t rest, uint32_t *deliveredOut);
  void postProcess(uint8_t *data, uint32_t bytes, uint32_t size);
};

// A background thread that fills the requested blocks of its files every
// 10 ms: one shared thread for disk and user files (kind 5), one private
// thread per network stream (kind 3).
class FileThread {
 public:
  enum : int { KIND_NETWORK = 3, KIND_DISK = 5 };

  LinkedListNode mNode;  // in Global's list of file threads
  Thread mThread;
  bool mActive;
  LinkedListNode mFiles;
  LinkedListNode *mCurrent;
  LinkedListNode *mNext;
  KREL_OS_CRITICALSECTION mLock;
  int mKind;
  bool mPrivate;
};

}  // namespace Krel

#endif
