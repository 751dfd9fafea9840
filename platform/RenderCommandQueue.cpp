/*
 * Passes commands from writer threads to one consumer through a ring of records under one mutex. A
 * push reserves a record, builds the command there and commits it, holding the lock from BeginPush
 * to EndPush, so the consumer cannot see a half-built command. ExecuteNext peeks at the oldest
 * record, runs it unlocked and then pops it, which frees its bytes and wakes blocked writers and
 * WaitUntilEmpty. Init has to succeed before queued use, because the waits need the conditions it
 * creates. Close sets flags that the waiting loops test again after each wake.
 */
#include "platform/RenderCommandQueue.h"

#include "kernel/MessageLog.h"
#include "kernel/TickTimer.h"

#include <cstring>

namespace Ambrel {
namespace Platform {

enum RecordKind : UInt32 { kRecord_Skip = 1, kRecord_Command = 2 };

namespace {

// The fields take 8 bytes but the slot is 16, so the command behind it starts on a 16-byte
// boundary.
struct RecordHeader {
  UInt32 SizeBytes;  // header included, a multiple of kRecordAlign
  UInt32 Kind;
};
static_assert(sizeof(RecordHeader) <= RenderCommandQueue::kHeaderSize,
              "record header larger than its slot");

// A function with its argument bytes stored right behind the object.
class FunctionCommand : public RenderCommand {
 public:
  // On a 64-bit build a vtable pointer (8) plus two members (16) give 24, rounded up to 32; the
  // argument bytes start there, 16-byte aligned like the record.
  static constexpr UPInt kArgsOffset = AlignUp(sizeof(RenderCommand) + 2 * sizeof(UPInt), 16);

  FunctionCommand(RenderFunction function, UPInt argSizeBytes)
      : mFunction(function), mArgSize(argSizeBytes) {}
  void Execute() override {
    mFunction(reinterpret_cast<const UInt8*>(this) + kArgsOffset, mArgSize);
  }
  UInt8* GetArgs() { return reinterpret_cast<UInt8*>(this) + kArgsOffset; }

 private:
  RenderFunction mFunction;
  UPInt mArgSize;
};
static_assert(sizeof(FunctionCommand) <= FunctionCommand::kArgsOffset, "arguments overlap");

}  // namespace

// RenderCommandQueue - Set-up

RenderCommandQueue::~RenderCommandQueue() {
  DropAll();
  WaitCondition::Destroy(mpSpaceFree);
  WaitCondition::Destroy(mpCommandsQueued);
}

bool RenderCommandQueue::Init(bool immediate) {
  AMB_ASSERT(!mpSpaceFree && !mpCommandsQueued);
  mImmediate = immediate;
  mpSpaceFree = WaitCondition::Create();
  mpCommandsQueued = WaitCondition::Create();
  if (!mpSpaceFree || !mpCommandsQueued)
    return LogFailure(MessageLog::GetGlobalLog(), kMsg_Error,
                      "Out of memory for the render command queue");
  return true;
}

void RenderCommandQueue::SetConsumerThread(ThreadId id) { mConsumer.store(id); }

bool RenderCommandQueue::IsConsumer() const { return mConsumer.load() == GetCurrentThreadId(); }

// Read without the mutex: mConsumer is atomic, while mImmediate is plain and so must be set by
// Init before other threads push.
bool RenderCommandQueue::RunsOnCaller() const { return mImmediate || IsConsumer(); }

bool RenderCommandQueue::CheckSize(UPInt commandSize) const {
  if (commandSize <= kMaxCommandSize) return true;
  return LogFailure(MessageLog::GetGlobalLog(), kMsg_Error,
                    "Render command of %lu bytes is larger than the %lu-byte command ring",
                    (unsigned long)commandSize, (unsigned long)kRingSize);
}

// RenderCommandQueue - Writing

SPInt RenderCommandQueue::ReserveLocked(UPInt recordSize) {
  // Starting over at 0 while empty gives one unbroken run of 2048 bytes, which the largest record
  // needs in full.
  if (mUsed == 0) mHead = mTail = 0;
  // Head and tail can be equal both when empty and when full; mUsed tells the two apart.
  if (mUsed == kRingSize) return -1;
  // Wrapped already: the free bytes are the single gap between tail and head.
  if (mTail < mHead) return recordSize <= mHead - mTail ? SPInt(mTail) : -1;
  UPInt endSpace = kRingSize - mTail;
  if (recordSize <= endSpace) return SPInt(mTail);
  // With head 512, tail 1920 and a 256-byte record, 128 bytes are left at the end: they become a
  // skip record and the new one goes to 0, as 256 <= 512. Nothing is changed when the front is too
  // small as well.
  if (recordSize > mHead) return -1;
  // Records are aligned, so a non-empty end always holds a skip header.
  if (endSpace) {
    RecordHeader* skip = reinterpret_cast<RecordHeader*>(mRing + mTail);
    skip->SizeBytes = UInt32(endSpace);
    skip->Kind = kRecord_Skip;
    mUsed += endSpace;
  }
  mTail = 0;
  ++mWrapCount;
  return 0;
}

void* RenderCommandQueue::BeginPush(UPInt commandSize) {
  if (!CheckSize(commandSize)) return nullptr;
  // A 40-byte command takes 16 + 48 = 64 bytes; the largest, 2032, takes exactly the ring's 2048.
  UPInt recordSize = kHeaderSize + AlignUp(commandSize, kRecordAlign);
  mMutex.Lock();
  SPInt offset;
  for (;;) {
    if (mClosed) {
      mMutex.Unlock();
      return nullptr;
    }
    offset = ReserveLocked(recordSize);
    if (offset >= 0) break;
    mpSpaceFree->Wait(&mMutex);
  }
  RecordHeader* header = reinterpret_cast<RecordHeader*>(mRing + offset);
  header->SizeBytes = UInt32(recordSize);
  header->Kind = kRecord_Command;
  mPendingOffset = UPInt(offset);
  mPendingSize = recordSize;
  return mRing + offset + kHeaderSize;
}

void RenderCommandQueue::EndPush() {
  mTail = mPendingOffset + mPendingSize;
  mUsed += mPendingSize;
  ++mQueued;
  mPendingSize = 0;
  mpCommandsQueued->NotifyAll();
  mMutex.Unlock();
}

bool RenderCommandQueue::PushFunction(RenderFunction function, const void* argBytes,
                                      UPInt argSizeBytes) {
  AMB_ASSERT(function && (argBytes || argSizeBytes == 0));
  // An oversized argument count is passed on unchanged for CheckSize to refuse, since adding the
  // offset to a huge value could wrap round to a small one.
  UPInt size = argSizeBytes > kMaxCommandSize ? argSizeBytes
                                              : FunctionCommand::kArgsOffset + argSizeBytes;
  if (RunsOnCaller()) {
    if (!CheckSize(size)) return false;
    function(argBytes, argSizeBytes);
    return true;
  }
  void* place = BeginPush(size);
  if (!place) return false;
  FunctionCommand* command = ::new (place) FunctionCommand(function, argSizeBytes);
  if (argSizeBytes) std::memcpy(command->GetArgs(), argBytes, argSizeBytes);
  EndPush();
  return true;
}

// RenderCommandQueue - Running

RenderCommand* RenderCommandQueue::PeekLocked() {
  if (mQueued == 0) return nullptr;
  for (;;) {
    // A record that ended exactly at 2048 leaves the head there, with no skip record to pass.
    if (mHead == kRingSize) mHead = 0;
    RecordHeader* header = reinterpret_cast<RecordHeader*>(mRing + mHead);
    if (header->Kind == kRecord_Skip) {
      mUsed -= header->SizeBytes;
      mHead = 0;
      continue;
    }
    AMB_ASSERT(header->Kind == kRecord_Command);
    return reinterpret_cast<RenderCommand*>(mRing + mHead + kHeaderSize);
  }
}

// Call after PeekLocked, which has moved the head off the ring's end or a skip record, and after
// the command was destroyed.
void RenderCommandQueue::PopLocked() {
  RecordHeader* header = reinterpret_cast<RecordHeader*>(mRing + mHead);
  AMB_ASSERT(header->Kind == kRecord_Command && mQueued > 0);
  mHead += header->SizeBytes;
  mUsed -= header->SizeBytes;
  --mQueued;
}

bool RenderCommandQueue::ExecuteNext(SInt32 timeoutMs) {
  UInt64 deadlineUs = TickTimer::GetSystemTicks() + UInt64(timeoutMs > 0 ? timeoutMs : 0) * 1000;
  mMutex.Lock();
  for (;;) {
    bool stop = mClosed && (mDropQueued || mQueued == 0);
    if (stop || mQueued > 0) break;
    UInt64 now = TickTimer::GetSystemTicks();
    if (timeoutMs == 0 || (timeoutMs > 0 && now >= deadlineUs)) break;
    // Rounded up to whole milliseconds: 1500 us left gives 2, and 1 us gives 1 rather than a zero
    // wait that would spin.
    SInt32 waitMs = timeoutMs < 0 ? -1 : SInt32((deadlineUs - now + 999) / 1000);
    mpCommandsQueued->Wait(&mMutex, waitMs);
  }
  if (mQueued == 0 || (mClosed && mDropQueued)) {
    mMutex.Unlock();
    return false;
  }
  RenderCommand* command = PeekLocked();
  // Set together under the lock so that GetRunningCommand reads a matching flag, number and start
  // time.
  mRunning = true;
  ++mSequence;
  mRunStartUs = TickTimer::GetSystemTicks();
  mMutex.Unlock();

  // The record stays reserved while it runs, so writers cannot reach it.
  command->Execute();
  command->~RenderCommand();

  mMutex.Lock();
  // mQueued drops only now, so WaitUntilEmpty counts the command until its destructor is done.
  PopLocked();
  mRunning = false;
  mpSpaceFree->NotifyAll();
  mMutex.Unlock();
  return true;
}

// RenderCommandQueue - Shutdown and state

void RenderCommandQueue::Close(bool runQueued) {
  Mutex::Locker lock(&mMutex);
  mClosed = true;
  if (!runQueued) mDropQueued = true;
  if (mpSpaceFree) mpSpaceFree->NotifyAll();
  if (mpCommandsQueued) mpCommandsQueued->NotifyAll();
}

bool RenderCommandQueue::IsClosed() const {
  Mutex::Locker lock(&mMutex);
  return mClosed;
}

void RenderCommandQueue::DropAll() {
  Mutex::Locker lock(&mMutex);
  AMB_ASSERT(!mRunning);
  // Closed first: a destructor that posts again is refused, not queued.
  mClosed = true;
  mDropQueued = true;
  while (RenderCommand* command = PeekLocked()) {
    command->~RenderCommand();
    PopLocked();
  }
  if (mpSpaceFree) mpSpaceFree->NotifyAll();
}

bool RenderCommandQueue::WaitUntilEmpty(SInt32 timeoutMs) {
  // The consumer would wait for commands that only it can run.
  if (IsConsumer()) return false;
  UInt64 deadlineUs = TickTimer::GetSystemTicks() + UInt64(timeoutMs > 0 ? timeoutMs : 0) * 1000;
  Mutex::Locker lock(&mMutex);
  while (mQueued > 0) {
    // Commands of a queue closed for dropping never run.
    if (mClosed && mDropQueued && !mRunning) return false;
    UInt64 now = TickTimer::GetSystemTicks();
    if (timeoutMs == 0 || (timeoutMs > 0 && now >= deadlineUs)) return false;
    SInt32 waitMs = timeoutMs < 0 ? -1 : SInt32((deadlineUs - now + 999) / 1000);
    mpSpaceFree->Wait(&mMutex, waitMs);
  }
  return true;
}

bool RenderCommandQueue::GetRunningCommand(UInt32* sequenceOut, UInt64* startUsOut) const {
  Mutex::Locker lock(&mMutex);
  *sequenceOut = mSequence;
  *startUsOut = mRunStartUs;
  return mRunning;
}

UPInt RenderCommandQueue::GetQueuedCount() const {
  Mutex::Locker lock(&mMutex);
  return mQueued;
}

UPInt RenderCommandQueue::GetWrapCount() const {
  Mutex::Locker lock(&mMutex);
  return mWrapCount;
}

}  // namespace Platform
}  // namespace Ambrel
