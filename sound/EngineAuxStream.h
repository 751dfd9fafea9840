// Streamed sound playback over the audio engine. A stream sound grows
// block by block in an AppendableSoundData; EngineStreamedSample decodes it
// on demand through an engine stream that reads the data through user-file
// callbacks. EngineAuxStreamSample owns a looping engine sound of 1.5 s
// used as a ring, and each EngineAuxStreamChannel keeps that ring filled
// from an AuxStreamer, 300 ms at a time, tracking the playing position by
// the wall clock because the engine only sees a ring that loops forever.
// The renderer refills the playing channels from its Update, or from its
// update thread when it was initialised threaded.
#ifndef AMBREL_SOUND_ENGINEAUXSTREAM_H
#define AMBREL_SOUND_ENGINEAUXSTREAM_H

#include "kernel/Mutex.h"
#include "sound/EngineSoundSample.h"

namespace Ambrel {

// A source of PCM bytes on request that may seek.
class AuxStreamer : public RefCounted {
 public:
  // Writes up to byteCount bytes into buffer; answers how many.
  virtual UInt32 GetPCMData(UInt8* buffer, UInt32 byteCount) = 0;
  // Moves to seconds from the start; false when the streamer cannot.
  virtual bool SetPosition(float seconds) {
    (void)seconds;
    return false;
  }
};

// An engine stream over a growing AppendableSoundData.
// Invariants: while mpRenderer is set the object is on its resource list;
// mpStream is null or a stream whose file callbacks read mpData.
class EngineStreamedSample : public AuxStreamer, public RendererResource {
 public:
  // Links at the tail of renderer's list (the caller holds the resource
  // lock) and adds a reference to data.
  EngineStreamedSample(EngineSoundRenderer* renderer, AppendableSoundData* data);
  ~EngineStreamedSample() override;

  // Opens the engine stream over the data; false when the data's format is
  // not played or the engine refuses.
  bool Open();
  UInt32 GetPCMData(UInt8* buffer, UInt32 byteCount) override;
  bool SetPosition(float seconds) override;
  void ReleaseResource() override;
  Krel::Sound* GetStream() const { return mpStream; }

  // The engine's user-file callbacks; the data object is the file name and
  // the user data.
  static KREL_RESULT FileOpen(const char* name, int wide, uint32_t* sizeOut, void** handleOut, void** userDataOut);
  static KREL_RESULT FileClose(void* handle, void* userData);
  static KREL_RESULT FileRead(void* handle, void* buffer, uint32_t sizeBytes, uint32_t* readOut, void* userData);
  static KREL_RESULT FileSeek(void* handle, uint32_t position, void* userData);

 private:
  Ptr<AppendableSoundData> mpData;
  Krel::Sound* mpStream = nullptr;
  EngineSoundRenderer* mpRenderer;  // not counted; cleared by ReleaseResource
};

class EngineAuxStreamChannel;

// The ring sound an AuxStreamer's PCM is copied into.
// Invariants: mRingSize = bits/8 × (rate/1000) × channels × 1500; mWritePos
// < mRingSize (or both 0); mpFillBuffer holds mFillSize bytes once Start
// made it, else it is null and mFillSize 0.
class EngineAuxStreamSample : public EngineSoundSample {
 public:
  static constexpr UInt32 kRingMs = 1500;
  static constexpr UInt32 kFillMs = 300;

  // Links the sample (the caller holds the resource lock), adds a
  // reference to streamer and makes the ring sound; without the sound the
  // sample cannot start.
  EngineAuxStreamSample(EngineSoundRenderer* renderer, AuxStreamer* streamer, UInt32 channels, UInt32 rate,
                        bool isFloat);
  ~EngineAuxStreamSample() override;

  // An EngineAuxStreamChannel, attached to the renderer's table.
  EngineSoundChannel* Start(bool paused) override;

  // One fill of the ring from the streamer at the write position; answers
  // the bytes the streamer produced (0 when unlocking the ring failed).
  UInt32 Fill();
  // Clears the whole ring.
  void ClearRing();
  // Microseconds the bytes written since the start or the last seek stand
  // for.
  UInt64 GetWrittenTime() const;

  AuxStreamer* GetStreamer() const { return mpStreamer.Get(); }
  UInt32 GetChannels() const { return mChannels; }
  UInt32 GetRate() const { return mRate; }
  UInt32 GetBits() const { return mBits; }
  UInt32 GetFillSize() const { return mFillSize; }
  UInt32 GetRingSize() const { return mRingSize; }
  KREL_SOUND_FORMAT GetSampleFormat() const { return mSampleFormat; }
  UInt32 GetWritePosition() const { return mWritePos; }
  void SetWritePosition(UInt32 position) { mWritePos = position; }
  UInt32 GetBytesWritten() const { return mBytesWritten; }
  void ResetBytesWritten() { mBytesWritten = 0; }
  bool CheckInvariants() const;

 private:
  Ptr<AuxStreamer> mpStreamer;
  UInt32 mChannels;
  UInt32 mRate;  // Hz
  UInt32 mBits;  // 16, or 32 for float samples
  UInt8* mpFillBuffer = nullptr;
  UInt32 mFillSize = 0;
  UInt32 mRingSize = 0;
  KREL_SOUND_FORMAT mSampleFormat;
  UInt32 mWritePos = 0;
  UInt32 mBytesWritten = 0;
};

// A channel playing an aux-stream ring; the table of its renderer holds a
// reference from Start until Stop.
// Invariants: mPlayed ≤ the sample's written time; when paused or
// stalled, the position is mPlayed (plus the seek offset).
class EngineAuxStreamChannel : public EngineSoundChannel {
 public:
  // Adds a reference to sample; fills the ring once unless the engine
  // channel is paused.
  EngineAuxStreamChannel(EngineSoundRenderer* renderer, EngineAuxStreamSample* sample, Krel::Channel* channel);
  ~EngineAuxStreamChannel() override;

  void Stop() override;
  void Pause(bool pause) override;
  void SetPosition(float seconds) override;
  float GetPosition() const override;
  void ReleaseResource() override;

  // Refills the ring when it runs low; answers the seconds until this
  // channel wants the next refill.
  float Update();

  EngineAuxStreamSample* GetAuxSample() const { return mpAuxSample.Get(); }
  bool IsStalled() const { return mStalled; }
  bool IsPaused() const { return mPaused; }
  bool CheckInvariants() const;

 private:
  Ptr<EngineAuxStreamSample> mpAuxSample;
  mutable UInt64 mStartTime = 0;   // us, start of the current run
  mutable UInt64 mStopTime = 0;    // us, last pause, stop or stall
  mutable UInt64 mPlayed = 0;      // us played before the current run
  UInt64 mBufferedEnd = 0;         // us covered by the bytes written
  bool mPaused = false;
  mutable bool mStalled = false;
  mutable Mutex mLock;             // guards the fields above
  float mPositionOffset = 0.0f;    // seconds at the last seek
};

}  // namespace Ambrel

#endif  // AMBREL_SOUND_ENGINEAUXSTREAM_H
