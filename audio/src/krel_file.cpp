#include "audio/src/krel_file.h"

#include "audio/src/krel_dspi.h"
#include "audio/src/krel_file_net.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_string.h"

#include <cstring>
#include <new>

namespace Krel {

namespace {

constexpr uint32_t kMemtypeFile = 0x100;
constexpr uint32_t kPollMs = 10;
constexpr int kFileThreadPriority = 1;
constexpr size_t kFileThreadStack = 8192;
constexpr int kFileThreadPeriodMs = 10;
constexpr uint32_t kMinStreamBlock = 2048;
// Not a result code: checkBufferPass asks to be run once more.
constexpr KREL_RESULT kLookAgain = static_cast<KREL_RESULT>(-1);

// (filled - current) as a percentage of the buffer, never negative.
int percentOf(uint32_t filled, uint32_t current, uint32_t bufferSize) {
  if (!bufferSize || filled <= current) {
    return 0;
  }
  const float percent = static_cast<float>(filled - current) / static_cast<float>(bufferSize) * 100.0f;
  return static_cast<int>(percent);
}

void freeFileThread(FileThread *thread) {
  thread->mActive = false;
  thread->mThread.stop();
  if (thread->mLock) {
    KREL_OS_CriticalSection_Free(thread->mLock, 0);
  }
  thread->~FileThread();
  KREL_Memory_Free(thread);
}

// One pass over the thread's files: fills every requested block. The list
// lock is released around each fill; the successor kept in the thread lets
// a concurrent close unlink the file being filled.
void fileThreadPass(void *argument) {
  FileThread *thread = static_cast<FileThread *>(argument);
  KREL_OS_CriticalSection_Enter(thread->mLock);
  for (LinkedListNode *node = thread->mFiles.next; node != &thread->mFiles; node = thread->mNext) {
    thread->mCurrent = node;
    thread->mNext = node->next;
    File *file = static_cast<File *>(node->data);
    if (file->mFlags.load() & File::FLAG_FILL_REQUESTED) {
      KREL_OS_CriticalSection_Leave(thread->mLock);
      file->fillBlock(false);
      KREL_OS_CriticalSection_Enter(thread->mLock);
    }
  }
  thread->mCurrent = nullptr;
  thread->mNext = nullptr;
  KREL_OS_CriticalSection_Leave(thread->mLock);
}

KREL_RESULT createFileThread(int kind, FileThread **threadOut) {
  void *memory = KREL_Memory_Calloc(sizeof(FileThread));
  if (!memory) {
    return KREL_ERR_MEMORY;
  }
  FileThread *thread = new (memory) FileThread();
  thread->mNode.initNode();
  thread->mNode.data = thread;
  thread->mFiles.initNode();
  thread->mKind = kind;
  thread->mPrivate = kind == FileThread::KIND_NETWORK;
  KREL_RESULT result = KREL_OS_CriticalSection_Create(&thread->mLock, 0);
  if (result != KREL_OK) {
    thread->mLock = nullptr;
    freeFileThread(thread);
    return result;
  }
  thread->mActive = true;
  result = thread->mThread.start("Krel file thread", fileThreadPass, thread, kFileThreadPriority, kFileThreadStack,
                                 false, kFileThreadPeriodMs, nullptr);
  if (result != KREL_OK) {
    freeFileThread(thread);
    return result;
  }
  *threadOut = thread;
  return KREL_OK;
}

void lockThreadList() {
  if (global()->fileLock) {
    KREL_OS_CriticalSection_Enter(global()->fileLock);
  }
}

void unlockThreadList() {
  if (global()->fileLock) {
    KREL_OS_CriticalSection_Leave(global()->fileLock);
  }
}

}  // namespace

// Krel file - construction and the default virtual operations

File::File()
    : mCounted(false),
      mLength(0),
      mPresetLength(0),
      mDeviceSize(0),
      mObserverUserData(nullptr),
      mObserverHandle(nullptr),
      mDeviceKind(DEVICE_NONE),
      mName{},
      mKey{},
      mKeyLength(0),
      mKeyPosition(0),
      mBufferPosition(0),
      mBufferSize(0),
      mCarriedOver(0),
      mBlockSize(0),
      mFillOffset(0),
      mCurrentPosition(0),
      mNextPosition(0),
      mFilledPosition(0),
      mStartOffset(0),
      mPercentBuffered(0),
      mLastFillResult(KREL_OK),
      mFileThread(nullptr),
      mPendingFills(0),
      mCancel(false),
      mFlags(FLAG_SEEKABLE | FLAG_KEEP_NAME),
      mSystem(nullptr),
      mRequest{},
      mPartialCount(0),
      mBuffer(nullptr),
      mBufferAlloc(nullptr) {
  mNode.initNode();
  mNode.data = this;
}

KREL_RESULT File::countMemory(MemoryTracker *tracker) {
  if (mBuffer) {
    MemoryTracker::add(tracker, 0, kMemtypeFile, mBufferSize + 1);
  }
  return KREL_OK;
}

KREL_RESULT File::getMemoryUsed(MemoryTracker *tracker) {
  if (!tracker) {
    countMemory(nullptr);
    mCounted = false;
    return KREL_OK;
  }
  if (mCounted) {
    return KREL_OK;
  }
  KREL_RESULT result = countMemory(tracker);
  mCounted = true;
  return result;
}

KREL_RESULT File::getMetadata(Metadata **) { return KREL_ERR_TAG_NOT_FOUND; }

KREL_RESULT File::getSize(uint32_t *sizeOut) {
  if (!sizeOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  *sizeOut = mLength;
  return KREL_OK;
}

KREL_RESULT File::reallyAsyncRead(KREL_ASYNCREADINFO *request) {
  uint32_t delivered = 0;
  KREL_RESULT result = reallyRead(request->buffer, request->sizeBytes, &delivered);
  request->bytesRead.store(delivered);
  request->result.store(result);
  return result;
}

// Krel file - opening and closing

KREL_RESULT File::init(DSPSystem *system, uint32_t presetLength, uint32_t blockSize) {
  mSystem = system;
  mPresetLength = presetLength;
  mBlockSize = blockSize;
  return KREL_OK;
}

void File::setTemporaryBuffer(void *buffer, uint32_t bytes) {
  KREL_ASSERT(!buffer || (bytes <= kMaxTemporaryBuffer && bytes >= mBlockSize));
  (void)bytes;
  mBuffer = static_cast<uint8_t *>(buffer);
}

KREL_RESULT File::open(const char *name, uint32_t presetLength, int wide, const char *key) {
  uint32_t flags = mFlags.load() & ~(FLAG_BIG_ENDIAN | FLAG_STARVING | FLAG_WIDE_NAME);
  if (wide == 1) {
    flags |= FLAG_WIDE_NAME;
  }
  mFlags.store(flags);
  mBufferPosition = 0;
  mCarriedOver = 0;
  mPartialCount = 0;
  mLastFillResult = KREL_OK;
  mStartOffset = 0;
  mFilledPosition = 0;
  mNextPosition = 0;
  mCurrentPosition = 0;
  mFillOffset = 0;
  mKeyLength = 0;
  mKeyPosition = 0;
  mCancel.store(false);
  mRequest.bytesRead.store(0);
  mRequest.result.store(KREL_OK);

  mLength = presetLength;
  mDeviceSize = presetLength;

  if (key) {
    int length = 0;
    while (length < kKeyBytes && key[length]) {
      ++length;
    }
    std::memset(mKey, 0, sizeof mKey);
    std::memcpy(mKey, key, static_cast<size_t>(length));
    mKeyLength = length;
  }

  mBufferSize = mBlockSize;
  if (mBlockSize && !mBuffer) {
    mBufferAlloc = static_cast<uint8_t *>(KREL_Memory_CallocType(mBlockSize + 1, KREL_MEMORY_FILE_BUFFER));
    if (!mBufferAlloc) {
      return KREL_ERR_MEMORY;
    }
    mBuffer = mBufferAlloc;
  }

  KREL_RESULT result = reallyOpen(name, &mDeviceSize);
  if (result != KREL_OK) {
    if (mBufferAlloc) {
      if (mBuffer == mBufferAlloc) {
        mBuffer = nullptr;
      }
      KREL_Memory_Free(mBufferAlloc);
      mBufferAlloc = nullptr;
    }
    return result;
  }

  if (name && (mFlags.load() & FLAG_KEEP_NAME)) {
    if (mFlags.load() & FLAG_WIDE_NAME) {
      // Narrowed to the low byte of each 16-bit unit, up to the first zero.
      uint16_t unit = 0;
      uint32_t i = 0;
      for (; i < kNameBytes / 2; ++i) {
        std::memcpy(&unit, name + 2 * i, sizeof unit);
        if (!unit || !(unit & 0xFF)) {
          break;
        }
        mName[i] = static_cast<char>(unit & 0xFF);
      }
      mName[i] = 0;
    } else {
      strCopyN(mName, name, kNameBytes);
    }
    mName[kNameBytes - 1] = 0;
  }

  if (mSystem && mSystem->fileOpenObserver) {
    mSystem->fileOpenObserver(name, wide == 1 ? 1 : 0, &mDeviceSize, &mObserverHandle, &mObserverUserData);
  }
  if (mLength == 0) {
    mLength = mDeviceSize;
  }
  mPresetLength = mLength;
  return KREL_OK;
}

KREL_RESULT File::close() {
  mCancel.store(true);
  reallyCancel();
  // The fill sees the cancel byte and ends early; an asynchronous device
  // completes or drops its request through its cancel.
  waitForFills(false);
  detachFromFileThread();
  KREL_RESULT result = reallyClose();
  if (mSystem && mSystem->fileCloseObserver) {
    mSystem->fileCloseObserver(mObserverHandle, mObserverUserData);
  }
  if (mBufferAlloc) {
    KREL_Memory_Free(mBufferAlloc);
    mBufferAlloc = nullptr;
  }
  mBuffer = nullptr;
  mBufferSize = 0;
  return result;
}

KREL_RESULT File::cancel() {
  mCancel.store(true);
  return reallyCancel();
}

KREL_RESULT File::setStartOffset(uint32_t offset) {
  mStartOffset = offset;
  mLength = mPresetLength;
  if (static_cast<uint64_t>(offset) + mLength > mDeviceSize) {
    mLength = offset < mDeviceSize ? mDeviceSize - offset : 0;
  }
  return KREL_OK;
}

KREL_RESULT File::getStartOffset(uint32_t *offsetOut) const {
  if (!offsetOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  *offsetOut = mStartOffset;
  return KREL_OK;
}

KREL_RESULT File::setName(const char *name) {
  if (!name) {
    return KREL_ERR_INVALID_PARAM;
  }
  strCopyN(mName, name, kNameBytes);
  mName[kNameBytes - 1] = 0;
  return KREL_OK;
}

void File::setBigEndian(bool on) {
  if (on) {
    mFlags.fetch_or(FLAG_BIG_ENDIAN);
  } else {
    mFlags.fetch_and(~static_cast<uint32_t>(FLAG_BIG_ENDIAN));
  }
}

bool File::checkInvariants() const {
  if (mBufferSize != 0 && mBufferSize != mBlockSize && mBufferSize != 2 * mBlockSize) {
    return false;
  }
  if (mBufferSize ? mBufferPosition >= mBufferSize : mBufferPosition != 0) {
    return false;
  }
  if (mKeyLength < 0 || mKeyLength > kKeyBytes) {
    return false;
  }
  if (mKeyLength ? (mKeyPosition < 0 || mKeyPosition >= mKeyLength) : mKeyPosition != 0) {
    return false;
  }
  if (static_cast<uint64_t>(mCarriedOver) + mPartialCount > mBlockSize) {
    return false;
  }
  // A fill in progress moves the filled position; carried-over bytes place
  // it at their end until the first check.
  if (!(mFlags.load() & FLAG_BUSY) && !mCarriedOver && mFilledPosition > mNextPosition) {
    return false;
  }
  return true;
}

// Krel file - device requests and waits

bool File::waitForFills(bool untilCancel) {
  while (mPendingFills.load() > 0) {
    if (untilCancel && mCancel.load()) {
      return false;
    }
    KREL_OS_Time_Sleep(kPollMs);
  }
  return true;
}

KREL_RESULT File::issueRequest(bool poll) {
  KREL_RESULT started = reallyAsyncRead(&mRequest);
  if (started != KREL_OK && started != KREL_ERR_FILE_EOF && mRequest.result.load() == KREL_ERR_NOT_READY) {
    // The device refused the request: nothing will complete it.
    mRequest.result.store(started);
  }
  while (poll && mRequest.result.load() == KREL_ERR_NOT_READY && !mCancel.load()) {
    KREL_OS_Time_Sleep(kPollMs);
  }
  return mRequest.result.load();
}

void File::callReadObserver(void *data, uint32_t bytes) {
  if (mSystem && mSystem->fileReadObserver) {
    mSystem->fileReadObserver(mObserverHandle, data, bytes, nullptr, mObserverUserData);
  }
}

void File::callSeekObserver(uint32_t position) {
  if (mSystem && mSystem->fileSeekObserver) {
    mSystem->fileSeekObserver(mObserverHandle, position, mObserverUserData);
  }
}

// Krel file - reading

KREL_RESULT File::read(void *destination, uint32_t size, uint32_t count, uint32_t *countOut) {
  const uint64_t total = static_cast<uint64_t>(size) * count;
  if (!destination || total > 0x7FFFFFFFu) {
    return KREL_ERR_INVALID_PARAM;
  }
  mCancel.store(false);
  uint32_t bytes = static_cast<uint32_t>(total);
  bool cut = false;
  if (mLength != kUnknownLength) {
    const uint64_t end = static_cast<uint64_t>(mStartOffset) + mLength;
    if (static_cast<uint64_t>(mCurrentPosition) + bytes > end) {
      if (mCurrentPosition > end) {
        return KREL_ERR_FILE_BAD;
      }
      bytes = static_cast<uint32_t>(end - mCurrentPosition);
      cut = true;
    }
  }

  uint8_t *out = static_cast<uint8_t *>(destination);
  uint32_t delivered = 0;
  KREL_RESULT error = KREL_OK;
  while (delivered < bytes) {
    const uint32_t rest = bytes - delivered;
    // Unbuffered files always read straight from the device.
    if (!mBlockSize || (mBufferSize == mBlockSize && rest > mBlockSize && mBufferPosition == 0 &&
                        (mFlags.load() & FLAG_SEEKABLE))) {
      uint32_t got = 0;
      error = readDirect(out + delivered, rest, &got);
      delivered += got;
      if (error != KREL_OK) {
        break;
      }
      continue;
    }

    KREL_RESULT result = checkBuffer();
    if (result == KREL_ERR_FILE_EOF && mBufferSize == mBlockSize && mLength == kUnknownLength) {
      error = KREL_ERR_FILE_EOF;
      break;
    }
    // A starved fill may have left bytes to read before the position.
    if (result != KREL_OK && result != KREL_ERR_FILE_EOF && result != KREL_ERR_FILE_STARVED) {
      error = result;
      break;
    }
    uint32_t chunk = mBlockSize - mBufferPosition % mBlockSize;
    if (chunk > rest) {
      chunk = rest;
    }
    if (mCurrentPosition >= mNextPosition) {
      // No whole block holds the position: only a partial block's bytes.
      const uint64_t arrived = static_cast<uint64_t>(mNextPosition) + mCarriedOver + mPartialCount;
      const uint64_t ready = arrived > mCurrentPosition ? arrived - mCurrentPosition : 0;
      if (ready < chunk) {
        chunk = static_cast<uint32_t>(ready);
      }
      if (chunk == 0) {
        error = KREL_ERR_FILE_STARVED;
        break;
      }
    }
    if (mLength != kUnknownLength) {
      // A fill may just have met the end of a stream of unknown length.
      const uint64_t end = static_cast<uint64_t>(mStartOffset) + mLength;
      if (mCurrentPosition >= end) {
        error = KREL_ERR_FILE_EOF;
        break;
      }
      if (mCurrentPosition + static_cast<uint64_t>(chunk) > end) {
        chunk = static_cast<uint32_t>(end - mCurrentPosition);
      }
    }
    std::memcpy(out + delivered, mBuffer + mBufferPosition, chunk);
    mBufferPosition += chunk;
    if (mBufferPosition >= mBufferSize) {
      mBufferPosition = 0;
    }
    mCurrentPosition += chunk;
    delivered += chunk;
  }

  const uint32_t split = size ? delivered % size : 0;
  if (error == KREL_ERR_FILE_STARVED && split && mBufferSize) {
    // Whole elements only: the bytes of a split one are read again later,
    // from the buffer (a direct transfer put them only in the caller's).
    for (uint32_t i = 1; i <= split; ++i) {
      mBuffer[(mBufferPosition + mBufferSize - i) % mBufferSize] = out[delivered - i];
    }
    delivered -= split;
    mCurrentPosition -= split;
    mBufferPosition = (mBufferPosition + mBufferSize - split) % mBufferSize;
  }
  postProcess(out, delivered, size);
  if (countOut) {
    *countOut = size ? delivered / size : 0;
  }
  KREL_ASSERT(checkInvariants());
  if (error != KREL_OK) {
    return error;
  }
  return cut ? KREL_ERR_FILE_EOF : KREL_OK;
}

// Whole blocks (or, unbuffered, everything) straight into the caller's
// memory. 22 when the device ended, 21 when it delivered nothing without
// ending.
KREL_RESULT File::readDirect(uint8_t *destination, uint32_t rest, uint32_t *deliveredOut) {
  *deliveredOut = 0;
  uint32_t size = rest;
  if (mBlockSize) {
    size = rest / mBlockSize * mBlockSize;
    // The device stands after a partial block's bytes: move it back.
    if (mCurrentPosition != mNextPosition || mCarriedOver || mPartialCount) {
      KREL_RESULT result = resync();
      if (result != KREL_OK) {
        return result;
      }
    }
  }
  mRequest.handle = this;
  mRequest.buffer = destination;
  mRequest.sizeBytes = size;
  mRequest.offset = mNextPosition;
  mRequest.bytesRead.store(0);
  mRequest.result.store(KREL_OK);
  mFlags.fetch_or(FLAG_BUSY);
  KREL_RESULT result = issueRequest(true);
  mFlags.fetch_and(~static_cast<uint32_t>(FLAG_BUSY));
  uint32_t got = mRequest.bytesRead.exchange(0);
  if (result != KREL_ERR_NOT_READY) {
    mRequest.result.store(KREL_OK);
  }
  if (got > size) {
    got = size;
  }
  callReadObserver(destination, got);
  if (result != KREL_OK && result != KREL_ERR_FILE_EOF) {
    return result;
  }
  mFilledPosition = mNextPosition;
  mNextPosition += got;
  mCurrentPosition += got;
  *deliveredOut = got;
  if (result == KREL_ERR_FILE_EOF) {
    return KREL_ERR_FILE_EOF;
  }
  if (!got) {
    // The device has nothing yet, without being at its end.
    mFlags.fetch_or(FLAG_STARVING);
    return KREL_ERR_FILE_STARVED;
  }
  mFlags.fetch_and(~static_cast<uint32_t>(FLAG_STARVING));
  if (mBlockSize) {
    // The buffer takes the transfer's last block, so that it holds the
    // block before the next position as a buffered read expects. A short
    // transfer's bytes past its last whole block become the buffer's
    // partial block instead, and buffered reads go on behind them.
    const uint32_t tail = got % mBlockSize;
    const uint32_t kept = tail ? tail : mBlockSize;
    mNextPosition -= tail;
    mFilledPosition = tail ? mNextPosition : mNextPosition - mBlockSize;
    std::memcpy(mBuffer, destination + got - kept, kept);
    mFillOffset = 0;
    mCarriedOver = 0;
    mPartialCount = tail;
    mBufferPosition = mCurrentPosition % mBufferSize;
  }
  return KREL_OK;
}

// Byte swapping of big-endian files, then descrambling with the key.
void File::postProcess(uint8_t *data, uint32_t bytes, uint32_t size) {
  if (mFlags.load() & FLAG_BIG_ENDIAN) {
    if (size == 4) {
      for (uint32_t i = 0; i + 4 <= bytes; i += 4) {
        uint8_t a = data[i], b = data[i + 1];
        data[i] = data[i + 3];
        data[i + 1] = data[i + 2];
        data[i + 2] = b;
        data[i + 3] = a;
      }
    } else if (size == 2) {
      for (uint32_t i = 0; i + 2 <= bytes; i += 2) {
        uint8_t a = data[i];
        data[i] = data[i + 1];
        data[i + 1] = a;
      }
    }
  }
  if (mKeyLength > 0) {
    const bool keyFirst = (mFlags.load() & FLAG_KEY_BEFORE_REVERSE) != 0;
    for (uint32_t i = 0; i < bytes; ++i) {
      const uint8_t key = static_cast<uint8_t>(mKey[mKeyPosition]);
      data[i] = keyFirst ? reverseBits(static_cast<uint8_t>(data[i] ^ key))
                         : static_cast<uint8_t>(reverseBits(data[i]) ^ key);
      if (++mKeyPosition >= mKeyLength) {
        mKeyPosition = 0;
      }
    }
  }
}

KREL_RESULT File::checkBuffer() {
  KREL_RESULT result = checkBufferPass(true);
  // A fill of the file thread ended during the wait: look again.
  return result == kLookAgain ? checkBufferPass(false) : result;
}

bool File::insidePartialBlock() const {
  if (!mPartialCount || mCarriedOver || (mFlags.load() & FLAG_BUSY) || mCurrentPosition < mNextPosition) {
    return false;
  }
  return mCurrentPosition - mNextPosition <= mPartialCount;
}

KREL_RESULT File::checkBufferPass(bool mayLookAgain) {
  if (mLastFillResult != KREL_OK && mLastFillResult != KREL_ERR_FILE_STARVED &&
      mLastFillResult != KREL_ERR_FILE_EOF) {
    return mLastFillResult;
  }
  const bool isDouble = mBufferSize == 2 * mBlockSize;
  int32_t blocksAhead = -1;
  if (mNextPosition >= mCurrentPosition) {
    const uint32_t flags = mFlags.load();
    const bool firstBlockOnly = isDouble && !(flags & (FLAG_FILL_REQUESTED | FLAG_SECOND_BLOCK_FILLED)) &&
                                mNextPosition >= mBlockSize && mCurrentPosition < mNextPosition - mBlockSize;
    if (!firstBlockOnly) {
      mPercentBuffered = mCarriedOver ? 0 : percentOf(mFilledPosition, mCurrentPosition, mBufferSize);
      blocksAhead = static_cast<int32_t>((mNextPosition - 1 - mCurrentPosition + mBlockSize) / mBlockSize);
    }
  }
  if (insidePartialBlock()) {
    blocksAhead = 0;  // the fill goes on where it stopped
  } else if (!isDouble && mPartialCount && mCurrentPosition < mNextPosition) {
    blocksAhead = -1;  // the partial block took the only block's place
  }

  bool refill = false;
  if (mCarriedOver) {
    if (blocksAhead < 3) {
      mFilledPosition = mCarriedOver;
      blocksAhead = -1;
      mNextPosition = mCurrentPosition - mBufferPosition;
      refill = true;
    } else {
      mCarriedOver = 0;
    }
  }

  if (!refill && blocksAhead == 2 && isDouble) {
    return KREL_OK;
  }

  if (mFlags.load() & FLAG_BUSY) {
    mFlags.fetch_or(FLAG_STARVING);
    const bool idle = waitForFills(true);
    mFlags.fetch_and(~static_cast<uint32_t>(FLAG_STARVING));
    if (!idle) {
      return KREL_ERR_NOT_READY;  // cancelled while the file thread fills
    }
    if (mayLookAgain && mLastFillResult != KREL_OK && mLastFillResult != KREL_ERR_FILE_EOF) {
      return kLookAgain;  // the block may have to be filled again
    }
  }

  if (!refill && blocksAhead == 1) {
    if (!isDouble) {
      return KREL_OK;
    }
    if (!waitForFills(true)) {
      return KREL_ERR_NOT_READY;
    }
    // Positions first: the file thread reads them once it sees the request.
    mFilledPosition = mNextPosition;
    mNextPosition += mBlockSize;
    mPendingFills.fetch_add(1);
    mFlags.fetch_or(FLAG_BUSY | FLAG_FILL_REQUESTED);
    return KREL_OK;
  }

  KREL_RESULT result;
  // A short direct read leaves the next position off the block grid.
  if ((blocksAhead != 0 || mNextPosition % mBlockSize != 0) && (mFlags.load() & FLAG_SEEKABLE)) {
    result = resync();
    if (result != KREL_OK) {
      return result;
    }
  }
  result = fillBlock(true);
  if (result == KREL_ERR_FILE_STARVED) {
    mFlags.fetch_or(FLAG_STARVING);
    return result;
  }
  if (result != KREL_OK && result != KREL_ERR_FILE_EOF) {
    return result;
  }
  mFlags.fetch_and(~static_cast<uint32_t>(FLAG_STARVING));
  if (!isDouble && result == KREL_ERR_FILE_EOF && mLength == kUnknownLength) {
    return result;
  }
  mFilledPosition = mNextPosition;
  mNextPosition += mBlockSize;
  if (mBufferPosition < mBlockSize) {
    return result;
  }
  result = fillBlock(true);
  if (result == KREL_ERR_FILE_STARVED) {
    mFlags.fetch_or(FLAG_STARVING);
    return result;
  }
  if (result == KREL_OK || result == KREL_ERR_FILE_EOF) {
    mFlags.fetch_and(~static_cast<uint32_t>(FLAG_STARVING));
    mFilledPosition = mNextPosition;
    mNextPosition += mBlockSize;
  }
  return result;
}

KREL_RESULT File::fillBlock(bool synchronous) {
  if (mRequest.result.load() == KREL_ERR_NOT_READY) {
    return KREL_ERR_NOT_READY;
  }
  if (!synchronous && mPendingFills.load() == 0) {
    return KREL_ERR_NOT_READY;
  }
  KREL_ASSERT(mCarriedOver + mPartialCount <= mBlockSize);
  uint32_t remaining = mBlockSize - mCarriedOver - mPartialCount;
  uint8_t *destination = mBuffer + mFillOffset + mCarriedOver + mPartialCount;
  // The file thread fills the block its request placed before the next
  // position; the reader the block at it.
  const uint32_t blockStart = synchronous ? mNextPosition : mNextPosition - mBlockSize;
  // Device position reached: carried-over and earlier partial bytes are in.
  mFilledPosition = blockStart + mCarriedOver + mPartialCount;
  mFlags.fetch_or(FLAG_BUSY);

  KREL_RESULT result = KREL_OK;
  while (remaining > 0) {
    const KREL_RESULT left = mRequest.result.load();
    uint32_t got;
    uint32_t transferOffset;
    if (left != KREL_OK && left != KREL_ERR_FILE_EOF) {
      if (left != KREL_ERR_NOT_READY) {
        // An asynchronous read failed; a later fill issues a new request.
        mRequest.result.store(KREL_OK);
        result = left;
      }
      break;
    }
    if (mRequest.bytesRead.load() != 0) {
      // The rest of an asynchronous read that completed between passes.
      got = mRequest.bytesRead.load();
      transferOffset = mRequest.offset;
      result = left;
      mRequest.bytesRead.store(0);
      mRequest.result.store(KREL_OK);
      if (got > remaining) {
        got = remaining;
      }
    } else {
      if (mLength != kUnknownLength && mNextPosition > mStartOffset &&
          mNextPosition - mStartOffset >= mLength && mFilledPosition >= mStartOffset &&
          mFilledPosition - mStartOffset >= mLength) {
        result = KREL_ERR_FILE_EOF;
        break;
      }
      mRequest.handle = this;
      mRequest.buffer = destination;
      mRequest.sizeBytes = remaining;
      mRequest.offset = mFilledPosition;  // the device position reached so far
      mRequest.bytesRead.store(0);
      mRequest.result.store(KREL_OK);
      transferOffset = mRequest.offset;
      result = issueRequest(synchronous);
      if (result == KREL_ERR_NOT_READY) {
        if (!synchronous) {
          return KREL_ERR_NOT_READY;  // the next pass takes the bytes over
        }
        break;
      }
      got = mRequest.bytesRead.exchange(0);
      mRequest.result.store(KREL_OK);  // consumed: only a pending request's result is left over
      if (got > remaining) {
        got = remaining;
      }
    }

    if (result == KREL_ERR_FILE_EOF) {
      const uint32_t reached = transferOffset + got;
      if (mLength == kUnknownLength && reached != 0 && reached >= mStartOffset) {
        mLength = reached - mStartOffset;
        mPresetLength = mLength;
        mDeviceSize = reached;
      } else if (mLength != kUnknownLength && reached >= mStartOffset && reached - mStartOffset < mLength) {
        // The data ends before the length told: nothing after it is read.
        mLength = reached - mStartOffset;
      }
    }
    callReadObserver(destination, got);
    if (!got) {
      break;
    }
    mFilledPosition += got;
    mPartialCount += got;
    destination += got;
    remaining -= got;
    mPercentBuffered = percentOf(mFilledPosition, mCurrentPosition, mBufferSize);
    if (result != KREL_OK) {
      break;
    }
    if (mCancel.exchange(false)) {
      break;
    }
  }

  if (result == KREL_OK && remaining > 0) {
    // The device had no more for now: the block stays partial, its bytes
    // so far kept, and the next fill goes on where this one stopped.
    result = KREL_ERR_FILE_STARVED;
  }
  if (result == KREL_OK || result == KREL_ERR_FILE_EOF) {
    mFlags.fetch_or(mFillOffset == 0 ? FLAG_FIRST_BLOCK_FILLED : FLAG_SECOND_BLOCK_FILLED);
    mFillOffset += mBlockSize;
    if (mFillOffset >= mBufferSize) {
      mFillOffset = 0;
    }
    mCarriedOver = 0;
    mPartialCount = 0;
  } else {
    // The block stays to be filled, into the same half of the buffer: the
    // reader's next check asks for it again (a temporary failure).
    mFilledPosition = blockStart;
    mNextPosition = blockStart;
    if (result != KREL_ERR_FILE_STARVED && result != KREL_ERR_NOT_READY) {
      mCarriedOver = 0;
      mPartialCount = 0;
    }
  }
  if (result != KREL_ERR_NOT_READY) {
    mLastFillResult = result;  // a cancelled wait is no device error
  }
  mFlags.fetch_and(~static_cast<uint32_t>(FLAG_BUSY | FLAG_FILL_REQUESTED));
  if (!synchronous) {
    // Last: a close waiting for this count may free the file at once.
    mPendingFills.fetch_sub(1);
  }
  return result;
}

// Krel file - positioning

KREL_RESULT File::seek(int32_t offset, int origin) {
  if (origin < 0 || origin > 2) {
    return KREL_ERR_INVALID_PARAM;
  }
  mCancel.store(false);
  const uint64_t end = static_cast<uint64_t>(mStartOffset) + mLength;
  const uint64_t base = origin == 0 ? mStartOffset : origin == 1 ? mCurrentPosition : end;
  int64_t wanted = static_cast<int64_t>(base) + offset;
  // A negative offset past the start lands on the start, a positive one
  // past a known end on the end.
  if (wanted < static_cast<int64_t>(mStartOffset)) {
    wanted = mStartOffset;
  }
  if (mLength != kUnknownLength && wanted > static_cast<int64_t>(end)) {
    wanted = static_cast<int64_t>(end);
  }
  if (wanted > static_cast<int64_t>(kUnknownLength)) {
    wanted = kUnknownLength;
  }
  const uint32_t target = static_cast<uint32_t>(wanted);

  if (!(mFlags.load() & FLAG_SEEKABLE)) {
    if (mNextPosition == 0 && target >= mBlockSize) {
      return KREL_ERR_FILE_CANNOT_SEEK;
    }
    // A single buffer's partial block holds nothing before it.
    if (mBufferSize == mBlockSize && mPartialCount && target < mNextPosition) {
      return KREL_ERR_FILE_CANNOT_SEEK;
    }
    if (mBufferSize == mBlockSize && mNextPosition >= mBlockSize &&
        (target < mNextPosition - mBlockSize || static_cast<uint64_t>(target) >= static_cast<uint64_t>(mNextPosition) + mBlockSize)) {
      return KREL_ERR_FILE_CANNOT_SEEK;
    }
  }

  mCurrentPosition = target;
  mKeyPosition = mKeyLength ? static_cast<int>(target % static_cast<uint32_t>(mKeyLength)) : 0;
  if (mBufferSize) {
    mBufferPosition = target % mBufferSize;
    KREL_ASSERT(checkInvariants());
    return KREL_OK;
  }
  // Unbuffered: the device moves now, and direct reads continue from here.
  mNextPosition = target;
  mFilledPosition = target;
  KREL_RESULT result = reallySeek(target);
  callSeekObserver(target);
  return result;
}

KREL_RESULT File::resync() {
  if ((mFlags.load() & FLAG_BUSY) && !waitForFills(true)) {
    return KREL_ERR_NOT_READY;
  }
  mBufferPosition = mBufferSize ? mCurrentPosition % mBufferSize : 0;
  mFillOffset = 0;
  mNextPosition = mCurrentPosition - mBufferPosition;
  mFilledPosition = mNextPosition;
  mCarriedOver = 0;
  mPartialCount = 0;
  mFlags.fetch_and(~static_cast<uint32_t>(FLAG_FIRST_BLOCK_FILLED | FLAG_SECOND_BLOCK_FILLED));
  KREL_RESULT result = reallySeek(mNextPosition);
  callSeekObserver(mNextPosition);
  return result;
}

KREL_RESULT File::tell(uint32_t *positionOut) {
  if (!positionOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  mCancel.store(false);
  *positionOut = mCurrentPosition - mStartOffset;
  return KREL_OK;
}

// Krel file - double buffering and the file threads

KREL_RESULT File::setBufferSize(uint32_t bytes, void *temporaryBuffer) {
  if (!mBlockSize || !mBuffer) {
    return KREL_OK;
  }
  if (mFileThread) {
    return KREL_OK;  // already double-buffered
  }
  const uint32_t oldBlock = mBlockSize;
  uint32_t newBlock = bytes > kMinStreamBlock ? bytes : kMinStreamBlock;
  if (newBlock < oldBlock) {
    newBlock = oldBlock;
  }
  newBlock = newBlock / oldBlock * oldBlock;
  const uint64_t allocation = 2 * static_cast<uint64_t>(newBlock) + 1;
  if (allocation > 0x7FFFFFFFu) {
    return KREL_ERR_MEMORY;
  }
  // The thread first: a file whose buffer doubled must have a thread to
  // fill it.
  KREL_RESULT result = attachToFileThread();
  if (result != KREL_OK) {
    return result;
  }
  const uint32_t oldBufferSize = mBufferSize;
  uint8_t *buffer;
  if (!mBufferAlloc || temporaryBuffer) {
    buffer = static_cast<uint8_t *>(KREL_Memory_CallocType(static_cast<uint32_t>(allocation), KREL_MEMORY_FILE_BUFFER));
    if (buffer) {
      std::memcpy(buffer, mBuffer, oldBufferSize);
      if (mBufferAlloc) {
        KREL_Memory_Free(mBufferAlloc);
      }
    }
  } else {
    buffer = static_cast<uint8_t *>(KREL_Memory_ReAlloc(mBufferAlloc, static_cast<uint32_t>(allocation)));
    if (buffer) {
      std::memset(buffer + oldBufferSize, 0, static_cast<size_t>(allocation) - oldBufferSize);
    }
  }
  if (!buffer) {
    detachFromFileThread();
    return KREL_ERR_MEMORY;
  }
  mBufferAlloc = buffer;
  mBuffer = buffer;
  // The old block stays valid at the start of the buffer when it was
  // filled; the buffer position keeps pointing into it.
  const bool haveBlock = (mFlags.load() & FLAG_FIRST_BLOCK_FILLED) != 0;
  mCarriedOver = haveBlock ? oldBlock : 0;
  mFillOffset = 0;
  mBlockSize = newBlock;
  mNextPosition = haveBlock ? newBlock : 0;
  mFilledPosition = mNextPosition;
  mBufferSize = 2 * newBlock;

  KREL_OS_CriticalSection_Enter(mFileThread->mLock);
  mNode.addAfter(&mFileThread->mFiles);
  KREL_OS_CriticalSection_Leave(mFileThread->mLock);

  result = checkBuffer();
  return result == KREL_ERR_FILE_EOF ? KREL_OK : result;
}

void File::detachFromFileThread() {
  FileThread *thread = mFileThread;
  if (!thread) {
    return;
  }
  KREL_OS_CriticalSection_Enter(thread->mLock);
  if (thread->mNext == &mNode) {
    thread->mNext = mNode.next;
  }
  mNode.removeNode();
  KREL_OS_CriticalSection_Leave(thread->mLock);
  if (thread->mPrivate) {
    lockThreadList();
    thread->mNode.removeNode();
    unlockThreadList();
    freeFileThread(thread);
  }
  mFileThread = nullptr;
}

KREL_RESULT File::attachToFileThread() {
  FileThread *thread = nullptr;
  if (strCompareNoCaseN(mName, "http://", 7) == 0) {
    KREL_RESULT result = createFileThread(FileThread::KIND_NETWORK, &thread);
    if (result != KREL_OK) {
      return result;
    }
    lockThreadList();
    thread->mNode.addAfter(&global()->fileThreadHead);
    unlockThreadList();
    mFileThread = thread;
    return KREL_OK;
  }
  lockThreadList();
  LinkedListNode *head = &global()->fileThreadHead;
  for (LinkedListNode *node = head->next; node != head; node = node->next) {
    FileThread *candidate = static_cast<FileThread *>(node->data);
    if (candidate->mKind == FileThread::KIND_DISK) {
      thread = candidate;
      break;
    }
  }
  KREL_RESULT result = KREL_OK;
  if (!thread) {
    result = createFileThread(FileThread::KIND_DISK, &thread);
    if (result == KREL_OK) {
      thread->mNode.addBefore(head);
    }
  }
  unlockThreadList();
  if (result == KREL_OK) {
    mFileThread = thread;
  }
  return result;
}

KREL_RESULT File::createDiskLock() {
  if (global()->fileLock) {
    return KREL_OK;
  }
  KREL_RESULT result = KREL_OS_CriticalSection_Create(&global()->fileLock, 0);
  if (result != KREL_OK) {
    global()->fileLock = nullptr;
  }
  return result;
}

KREL_RESULT File::shutdownAll() {
  LinkedListNode *head = &global()->fileThreadHead;
  for (;;) {
    lockThreadList();
    LinkedListNode *node = head->next;
    if (node == head) {
      unlockThreadList();
      break;
    }
    node->removeNode();
    unlockThreadList();
    freeFileThread(static_cast<FileThread *>(node->data));
  }
  NetFile::releaseNetworkLayer();
  if (global()->fileLock) {
    KREL_OS_CriticalSection_Free(global()->fileLock, 0);
    global()->fileLock = nullptr;
  }
  return KREL_OK;
}

// Krel file - value readers

namespace {

// One item of type Item (byte-swapped as the file says) widened into *out.
template <typename Item, typename Out>
KREL_RESULT readValue(File *file, Out *out) {
  Item value = 0;
  const KREL_RESULT result = file->read(&value, sizeof(Item), 1, nullptr);
  if (out) *out = static_cast<Out>(value);
  return result;
}

}  // namespace

KREL_RESULT File::getByte(uint8_t *valueOut) { return readValue<uint8_t>(this, valueOut); }
KREL_RESULT File::getByte(uint16_t *valueOut) { return readValue<uint8_t>(this, valueOut); }
KREL_RESULT File::getByte(uint32_t *valueOut) { return readValue<uint8_t>(this, valueOut); }
KREL_RESULT File::getByte(int32_t *valueOut) { return readValue<int8_t>(this, valueOut); }
KREL_RESULT File::getWord(uint16_t *valueOut) { return readValue<uint16_t>(this, valueOut); }
KREL_RESULT File::getWord(uint32_t *valueOut) { return readValue<uint16_t>(this, valueOut); }
KREL_RESULT File::getWord(int32_t *valueOut) { return readValue<int16_t>(this, valueOut); }
KREL_RESULT File::getDword(uint32_t *valueOut) { return readValue<uint32_t>(this, valueOut); }
KREL_RESULT File::getDword(int32_t *valueOut) { return readValue<int32_t>(this, valueOut); }

}  // namespace Krel
