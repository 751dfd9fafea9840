// The sound data of movies: event sounds whose samples lie in memory,
// sounds kept in a file of their own, and stream sounds whose blocks are
// appended while the movie loads; and SoundInfo, which wraps one of them
// for the definitions and caches the renderer's sample. All are counted
// with a plain count on one thread at a time; memory comes from the global
// heap. AppendableSoundData alone is shared between the loading thread
// (appends) and the renderer's stream thread (reads and seeks) under its
// recursive mutex.
#ifndef AMBREL_SOUND_SOUNDDATA_H
#define AMBREL_SOUND_SOUNDDATA_H

#include "kernel/Mutex.h"
#include "kernel/RefCount.h"

namespace Ambrel {

class SoundRenderer;
class SoundSample;

// Format flags of sound data.
constexpr UInt32 kSoundFlag_SizeMask = 0x7;  // 1 = 8-bit, 2 = 16-bit samples
constexpr UInt32 kSoundFlag_Size8 = 0x1;
constexpr UInt32 kSoundFlag_Size16 = 0x2;
constexpr UInt32 kSoundFlag_Stereo = 0x8;
constexpr UInt32 kSoundFlag_Pcm = 0x100;
constexpr UInt32 kSoundFlag_Mp3 = 0x200;
constexpr UInt32 kSoundFlag_Streamed = 0x1000;
constexpr UInt32 kSoundFlag_File = 0x2000;

// Data with neither kSoundFlag_Pcm, kSoundFlag_Mp3 nor kSoundFlag_File has
// a format no renderer plays; it still exists as data.
class SoundDataBase : public LocalRefCountBase {
 public:
  UInt32 GetFormat() const { return mFormat; }
  UInt32 GetRate() const { return mRate; }
  virtual UInt32 GetSampleCount() const { return mSampleCount; }
  // Sample frames to skip at the start of the decoded sound (MP3 latency).
  UInt32 GetSeekSamples() const { return mSeekSamples; }
  void SetSeekSamples(UInt32 samples) { mSeekSamples = samples; }
  // This data as a growing stream; null for other kinds.
  virtual class AppendableSoundData* AsAppendable() { return nullptr; }
  // This data as samples in memory, or as a file name; null for others.
  virtual class SoundData* AsMemoryData() { return nullptr; }
  virtual class SoundFileData* AsFileData() { return nullptr; }

 protected:
  SoundDataBase(UInt32 format, UInt32 rate, UInt32 sampleCount)
      : mFormat(format), mRate(rate), mSampleCount(sampleCount) {}

  UInt32 mFormat;
  UInt32 mRate;  // Hz
  UInt32 mSampleCount;  // frames per channel
  UInt32 mSeekSamples = 0;
};

// Samples in memory: a zero-filled, 32-byte aligned buffer that the loader
// fills before the data is shared.
class SoundData : public SoundDataBase {
 public:
  // Data with a zeroed buffer of sizeBytes, or null when out of memory.
  static SoundData* Create(UInt32 format, UInt32 rate, UInt32 sampleCount, UPInt sizeBytes);
  ~SoundData() override;

  SoundData* AsMemoryData() override { return this; }
  UInt8* GetData() const { return mpBytes; }
  UPInt GetDataSize() const { return mSizeBytes; }

 private:
  SoundData(UInt32 format, UInt32 rate, UInt32 sampleCount) : SoundDataBase(format, rate, sampleCount) {}
  UInt8* mpBytes = nullptr;
  UPInt mSizeBytes = 0;
};

// A sound in a file of its own; the format is kSoundFlag_File, with
// kSoundFlag_Streamed when it plays as a stream.
class SoundFileData : public SoundDataBase {
 public:
  // Copies fileName; null when out of memory.
  static SoundFileData* Create(const char* fileName, UInt32 rate, UInt32 sampleCount, bool streamed);
  ~SoundFileData() override;

  SoundFileData* AsFileData() override { return this; }
  const char* GetFileName() const { return mpFileName; }
  // The tag's third value, kept for the renderer.
  UInt32 GetExtraValue() const { return mExtraValue; }
  void SetExtraValue(UInt32 value) { mExtraValue = value; }

 private:
  SoundFileData(UInt32 format, UInt32 rate, UInt32 sampleCount) : SoundDataBase(format, rate, sampleCount) {}
  char* mpFileName = nullptr;
  UInt32 mExtraValue = 0;
};

// One link of a stream's chunk list. Invariant: Used <= Capacity; an
// append never spans two chunks.
struct SoundDataChunk {
  SoundDataChunk* pNext;
  UInt8* pBlock;  // Capacity zero-filled bytes, 32-byte aligned
  UInt32 Capacity;
  UInt32 Used;
  UInt32 FirstSample;  // sum of the samples of the chunks before
  UInt32 Samples;
};

// A stream sound that grows block by block: appends fill chunks of
// kChunkBytes (larger for a larger block), reads walk them with a cursor.
class AppendableSoundData : public SoundDataBase {
 public:
  static constexpr UInt32 kChunkBytes = 0x4000;

  // format gets kSoundFlag_Streamed added.
  AppendableSoundData(UInt32 format, UInt32 rate);
  ~AppendableSoundData() override;

  UInt32 GetSampleCount() const override;
  AppendableSoundData* AsAppendable() override { return this; }
  // Takes the lock and answers where the caller writes exactly byteCount
  // bytes, then calls Unlock. Null when out of memory; the lock is then
  // already released and nothing was appended.
  UInt8* LockAppend(UInt32 sampleCount, UInt32 byteCount);
  void Unlock();
  // Moves the read cursor to byteOffset; false when the offset is not
  // inside the appended data (the cursor then stays where it was).
  bool SeekTo(UInt32 byteOffset);
  // Copies up to length bytes from the cursor; answers the count. A read
  // at the end answers what was there; a later read continues once more
  // blocks have come.
  UInt32 Read(UInt8* buffer, UInt32 length);
  UInt32 GetTotalBytes() const;
  const SoundDataChunk* GetFirstChunk() const { return mpFirstChunk; }

 private:
  SoundDataChunk* MakeChunk(UInt32 capacity);

  SoundDataChunk* mpFirstChunk = nullptr;
  SoundDataChunk* mpWriteChunk = nullptr;
  SoundDataChunk* mpReadChunk = nullptr;
  UInt32 mTotalBytes = 0;
  UInt32 mReadOffset = 0;
  // Guards the chunks, the cursor and the sample count.
  mutable Mutex mLock;
};

// Wraps one sound data object (may be null) and caches the renderer's
// sample of it.
class SoundInfo : public LocalRefCountBase {
 public:
  // Adds a reference to data (may be null).
  explicit SoundInfo(SoundDataBase* data);
  ~SoundInfo() override;

  // Only meaningful when the info holds data (0 otherwise).
  UInt32 GetSampleCount() const;
  // 0 without data.
  UInt32 GetRate() const;
  // The cached sample while it is valid; otherwise, with data, a new one
  // from renderer (which may be null). No reference for the caller: the
  // info keeps the one the renderer gave.
  SoundSample* GetSample(SoundRenderer* renderer);
  // Adds a reference to data before releasing the old one, then drops the
  // cached sample.
  bool SetSoundData(SoundDataBase* data);
  bool IsDataValid() const { return mpData.Get() != nullptr; }
  SoundDataBase* GetSoundData() const { return mpData.Get(); }
  void ReleaseSample();

 private:
  Ptr<SoundDataBase> mpData;
  Ptr<SoundSample> mpSample;
};

}  // namespace Ambrel

#endif  // AMBREL_SOUND_SOUNDDATA_H
