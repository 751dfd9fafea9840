// The sound definitions of a movie: SOUNDINFO records, the start records
// that StartSound commands and button sounds play, the sound resource that
// wraps a sound's data, and the stream-sound definition of a timeline.
// Built on the loading thread, in the movie data's heap (resources in the
// global heap); played on the movie's thread through the TimelineTarget
// of the sprite that plays them.
#ifndef AMBREL_MOVIE_LOAD_SOUNDDEF_H
#define AMBREL_MOVIE_LOAD_SOUNDDEF_H

#include "kernel/Array.h"
#include "movie/load/MovieData.h"
#include "movie/load/TimelineCommand.h"
#include "movie/load/ResourceLib.h"
#include "sound/SoundData.h"

#include <atomic>

namespace Ambrel {
namespace Vyx {

class Stream;
class TimelineTarget;

struct SoundEnvelopePoint {
  UInt32 PositionSamples = 0;  // at 44 kHz
  UInt16 LeftLevel = 0;        // 32768 = 1.0
  UInt16 RightLevel = 0;
};

// A decoded SOUNDINFO record.
struct SoundPlayInfo {
  UInt8 NoMultiple = 0;
  UInt8 Stop = 0;
  UInt8 HasEnvelope = 0;
  UInt8 HasLoops = 0;
  UInt8 HasOutPoint = 0;
  UInt8 HasInPoint = 0;
  UInt32 InPoint = 0;   // samples
  UInt32 OutPoint = 0;  // samples
  UInt32 LoopCount = 0;
  ArrayLH<SoundEnvelopePoint> Envelope;
};

// Reads a SOUNDINFO record into *info (cleared first); false when the
// stream's error flag is set afterwards.
bool ReadSoundPlayInfo(SoundPlayInfo* info, Stream* stream);

// What a StartSound command or a button state change plays: the sound's
// resource (held, or an import's binding index) and how to play it.
struct SoundStartRecord {
  ResourceHandle Sound;
  SoundPlayInfo PlayInfo;
  UInt32 SoundId = kCharacterId_None;
};

// Sound resource type codes: the use value 4 in the low byte.
constexpr UInt32 kResourceType_SoundSample = kResourceType_Sound | 0x4;

// The resource of one sound: its SoundInfo and, for an external file, the
// key the resource library files it under. ActiveCount is the number of
// sprite sounds playing it (main thread).
class SoundResource : public ResourceBase {
 public:
  // Holds info (may not be null).
  SoundResource(SoundInfo* info, const ResourceLookupKey& key);
  ~SoundResource() override;

  void GetKey(ResourceLookupKey* keyOut) const override { *keyOut = mKey; }
  UInt32 GetResourceTypeCode() const override { return kResourceType_SoundSample; }

  SoundInfo* GetSoundInfo() const { return mpInfo.Get(); }
  SInt32 GetActiveCount() const { return mActiveCount; }
  void AddActive() { ++mActiveCount; }
  // The cached renderer sample goes when the last active use ends.
  void ReleaseActive();

 private:
  Ptr<SoundInfo> mpInfo;
  ResourceLookupKey mKey;
  SInt32 mActiveCount = 0;
};

// The sounds of the four state changes of a button, in DefineButtonSound
// order: over-up to idle, idle to over-up, over-up to over-down, over-down
// to over-up. Owned by its ButtonDef.
class ButtonSoundDef : public LocalRefCountBase {
 public:
  enum : SInt32 {
    kSound_OverUpToIdle = 0,
    kSound_IdleToOverUp = 1,
    kSound_OverUpToOverDown = 2,
    kSound_OverDownToOverUp = 3,
    kSoundCount = 4
  };

  // Plays record index in sprite, the sprite that holds the button. A
  // negative index, an index past the records or a null sprite plays
  // nothing; so does a record without a sound.
  void PlaySound(TimelineTarget* sprite, SInt32 index) const;
  const SoundStartRecord& GetRecord(SInt32 index) const { return mRecords[index]; }
  SoundStartRecord* GetRecordForReading(SInt32 index) { return &mRecords[index]; }

 private:
  SoundStartRecord mRecords[kSoundCount];
};

// The stream sound of one timeline (a sprite's or the main one): what
// SoundStreamHead declared and the data its blocks append. Samples per
// block is, for an external stream, its total sample count.
class StreamSoundDef : public LocalRefCountBase {
 public:
  ~StreamSoundDef() override;

  UInt8 PlaybackRate = 0;  // rate code
  UInt8 Playback16Bit = 0;
  UInt8 PlaybackStereo = 0;
  UInt8 StreamFormat = 0;  // 0-15
  UInt32 StreamRate = 0;   // Hz
  UInt8 Stream16Bit = 0;
  UInt8 StreamStereo = 0;
  UInt32 SamplesPerBlock = 0;
  UInt32 LatencySeek = 0;
  // The blocks' frames: written by the loading thread while the movie's
  // thread plays the stream. FirstFrame is stored before the info is
  // published, so a reader that sees the info sees it too.
  std::atomic<UInt32> FirstFrame{0};
  std::atomic<UInt32> EndFrame{0};

  // The stream's data, or null until the first block (acquire).
  SoundInfo* GetSoundInfo() const { return mpSoundInfo.load(std::memory_order_acquire); }
  // Takes over info's reference and publishes it (release); a stream keeps
  // its first info, and a later one is released.
  void SetSoundInfo(SoundInfo* info);

 private:
  std::atomic<SoundInfo*> mpSoundInfo{nullptr};  // held
};

// A StartSound tag: plays its record in the sprite whose frame runs it.
// Skipped frames start no sounds (no snapshot part).
class StartSoundCommand : public TimelineCommand {
 public:
  StartSoundCommand() {}
  void Execute(TimelineTarget* target) override;
  const SoundStartRecord& GetRecord() const { return mRecord; }
  SoundStartRecord* GetRecordForReading() { return &mRecord; }

 private:
  SoundStartRecord mRecord;
};

// What DefineExternalSound (1006) says of a sound kept in its own file;
// FileName is the name in the tag.
class ExternalSoundData : public ResourceFileInfo {
 public:
  String FirstName;  // kept, not used
  UInt32 Value1 = 0;
  UInt32 Value2 = 0;
  UInt32 Rate = 0;         // Hz
  UInt32 SampleCount = 0;  // frames per channel
  UInt32 ExtraValue = 0;
};

// The SWF rate codes 0-3 in Hz.
UInt32 GetSoundRateOfCode(UInt32 code);

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_SOUNDDEF_H
