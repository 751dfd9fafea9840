/*
 * Holds the bytes, file names and growing streams that sounds are played from. A stream is a
 * linked list of chunks: LockAppend reserves room at the write chunk and the caller fills it
 * before Unlock, while Read and SeekTo move a separate cursor over the same list under the same
 * lock. SoundInfo sits on top and has the renderer make a sample from the data when one is first
 * wanted or the cached one has lost its engine sound.
 */
#include "sound/SoundData.h"

#include "sound/SoundRenderer.h"

#include <cstring>

namespace Ambrel {

namespace {
constexpr UPInt kDataAlign = 32;
}

// SoundData

SoundData* SoundData::Create(UInt32 format, UInt32 rate, UInt32 sampleCount, UPInt sizeBytes) {
  SoundData* data = new SoundData(format, rate, sampleCount);
  if (!data) return nullptr;
  // A size of 0 is valid and leaves the buffer null with a data size of 0.
  if (sizeBytes) {
    data->mpBytes = static_cast<UInt8*>(Memory::AllocAligned(sizeBytes, kDataAlign));
    if (!data->mpBytes) {
      data->ReleaseLocal();
      return nullptr;
    }
    std::memset(data->mpBytes, 0, sizeBytes);
    data->mSizeBytes = sizeBytes;
  }
  return data;
}

SoundData::~SoundData() { Memory::Free(mpBytes); }

// SoundFileData

SoundFileData* SoundFileData::Create(const char* fileName, UInt32 rate, UInt32 sampleCount, bool streamed) {
  SoundFileData* data =
      new SoundFileData(streamed ? (kSoundFlag_File | kSoundFlag_Streamed) : kSoundFlag_File, rate, sampleCount);
  if (!data) return nullptr;
  const UPInt length = fileName ? std::strlen(fileName) : 0;
  // One byte more for the terminator. A null name is stored as an empty string, so mpFileName is
  // set in every object handed out.
  data->mpFileName = static_cast<char*>(Memory::Alloc(length + 1));
  if (!data->mpFileName) {
    data->ReleaseLocal();
    return nullptr;
  }
  if (length) std::memcpy(data->mpFileName, fileName, length);
  data->mpFileName[length] = 0;
  return data;
}

SoundFileData::~SoundFileData() { Memory::Free(mpFileName); }

// AppendableSoundData

AppendableSoundData::AppendableSoundData(UInt32 format, UInt32 rate)
    : SoundDataBase(format | kSoundFlag_Streamed, rate, 0), mLock(true) {}

AppendableSoundData::~AppendableSoundData() {
  SoundDataChunk* chunk = mpFirstChunk;
  while (chunk) {
    // Read before the chunk is freed. Block and header are separate allocations, so each is freed
    // on its own.
    SoundDataChunk* next = chunk->pNext;
    Memory::Free(chunk->pBlock);
    Memory::Free(chunk);
    chunk = next;
  }
}

UInt32 AppendableSoundData::GetSampleCount() const {
  Mutex::Locker lock(&mLock);
  return mSampleCount;
}

UInt32 AppendableSoundData::GetTotalBytes() const {
  Mutex::Locker lock(&mLock);
  return mTotalBytes;
}

// Only allocates: linking the chunk and setting FirstSample are left to LockAppend. The header is
// raw memory, so every field is assigned here.
SoundDataChunk* AppendableSoundData::MakeChunk(UInt32 capacity) {
  SoundDataChunk* chunk = static_cast<SoundDataChunk*>(Memory::Alloc(sizeof(SoundDataChunk)));
  if (!chunk) return nullptr;
  chunk->pBlock = static_cast<UInt8*>(Memory::AllocAligned(capacity, kDataAlign));
  if (!chunk->pBlock) {
    Memory::Free(chunk);
    return nullptr;
  }
  std::memset(chunk->pBlock, 0, capacity);
  chunk->pNext = nullptr;
  chunk->Capacity = capacity;
  chunk->Used = 0;
  chunk->FirstSample = 0;
  chunk->Samples = 0;
  return chunk;
}

UInt8* AppendableSoundData::LockAppend(UInt32 sampleCount, UInt32 byteCount) {
  // Still held when a pointer is returned. The counts below grow before the caller has written its
  // bytes, and the lock keeps readers on other threads out until Unlock.
  mLock.Lock();
  // A block larger than a chunk gets a chunk of its own size, so that an
  // append never writes past its chunk.
  const UInt32 capacity = byteCount > kChunkBytes ? byteCount : kChunkBytes;
  if (!mpFirstChunk) {
    SoundDataChunk* chunk = MakeChunk(capacity);
    if (!chunk) {
      mLock.Unlock();
      return nullptr;
    }
    // The three pointers are set together, so a null read chunk means that nothing has been
    // appended yet.
    mpFirstChunk = mpWriteChunk = mpReadChunk = chunk;
  } else if (mpWriteChunk->Capacity - mpWriteChunk->Used < byteCount) {
    // A block is not split: with 16000 of 16384 bytes used, an append of 500 opens a new chunk and
    // the last 384 bytes stay unused.
    SoundDataChunk* chunk = MakeChunk(capacity);
    if (!chunk) {
      mLock.Unlock();
      return nullptr;
    }
    chunk->FirstSample = mpWriteChunk->FirstSample + mpWriteChunk->Samples;
    mpWriteChunk->pNext = chunk;
    mpWriteChunk = chunk;
  }
  UInt8* out = mpWriteChunk->pBlock + mpWriteChunk->Used;
  mpWriteChunk->Used += byteCount;
  mpWriteChunk->Samples += sampleCount;
  mTotalBytes += byteCount;
  mSampleCount += sampleCount;
  return out;
}

void AppendableSoundData::Unlock() { mLock.Unlock(); }

bool AppendableSoundData::SeekTo(UInt32 byteOffset) {
  Mutex::Locker lock(&mLock);
  if (!mpReadChunk) return false;
  UInt64 start = 0;
  for (SoundDataChunk* chunk = mpFirstChunk; chunk; chunk = chunk->pNext) {
    // Offsets count used bytes, not capacity. With chunks holding 16000 and 500 bytes, offset
    // 16100 is byte 100 of the second, and 16500, the very end, is refused.
    if (start + chunk->Used > byteOffset) {
      mpReadChunk = chunk;
      mReadOffset = UInt32(byteOffset - start);
      return true;
    }
    start += chunk->Used;
  }
  return false;
}

UInt32 AppendableSoundData::Read(UInt8* buffer, UInt32 length) {
  Mutex::Locker lock(&mLock);
  UInt32 copied = 0;
  if (!mpReadChunk) return 0;
  while (copied < length) {
    const UInt32 wanted = length - copied;
    const UInt32 available = mpReadChunk->Used > mReadOffset ? mpReadChunk->Used - mReadOffset : 0;
    if (available == 0) {
      // The cursor stays at the end of the last chunk, so the next Read finds new bytes whether
      // they were added to this chunk or to one linked after it.
      if (!mpReadChunk->pNext) break;
      mpReadChunk = mpReadChunk->pNext;
      mReadOffset = 0;
      continue;
    }
    const UInt32 n = available < wanted ? available : wanted;
    std::memcpy(buffer + copied, mpReadChunk->pBlock + mReadOffset, n);
    mReadOffset += n;
    copied += n;
  }
  return copied;
}

// SoundInfo

SoundInfo::SoundInfo(SoundDataBase* data) : mpData(data) {}

SoundInfo::~SoundInfo() {
  // The sample goes first, while the data it was made from is still held.
  mpSample.Clear();
  mpData.Clear();
}

UInt32 SoundInfo::GetSampleCount() const { return mpData ? mpData->GetSampleCount() : 0; }

UInt32 SoundInfo::GetRate() const { return mpData ? mpData->GetRate() : 0; }

SoundSample* SoundInfo::GetSample(SoundRenderer* renderer) {
  // A sample can turn invalid while cached, as when EngineSoundSample::ReleaseResource drops its
  // sound. It is then replaced below.
  if (mpSample && mpSample->IsDataValid()) return mpSample.Get();
  if (!mpData || !renderer) return mpSample.Get();
  // Adopt takes over the reference that came with the new sample; adding another would keep it
  // from being freed.
  mpSample = Ptr<SoundSample>::Adopt(renderer->CreateSampleFromData(mpData.Get()));
  return mpSample.Get();
}

bool SoundInfo::SetSoundData(SoundDataBase* data) {
  mpData = data;
  // The cached sample plays the old data, so the next GetSample must make a new one.
  mpSample.Clear();
  return true;
}

void SoundInfo::ReleaseSample() { mpSample.Clear(); }

}  // namespace Ambrel
