// The audio engine's samples and channels: an EngineSoundSample owns one
// engine sound made by the EngineSoundRenderer, and each EngineSoundChannel
// plays it on one engine channel. Both sit on the renderer's resource list
// so that the renderer can drop every engine object at once. Main thread,
// but for the engine's sync point callback, which runs inside the system
// update the renderer calls.
#ifndef AMBREL_SOUND_ENGINESOUNDSAMPLE_H
#define AMBREL_SOUND_ENGINESOUNDSAMPLE_H

#include "audio/src/krel_types.h"
#include "kernel/HashSet.h"
#include "sound/SoundData.h"
#include "sound/SoundRenderer.h"

namespace Krel {
class Channel;
class Sound;
struct SyncPoint;
}  // namespace Krel

namespace Ambrel {

class EngineSoundRenderer;
class EngineSoundChannel;

// v as an unsigned 32-bit count: NaN and negative values give 0, values
// past the range its largest value.
UInt32 ClampedUnsigned(double v);
// a + b, or the largest value when the sum does not fit.
UInt32 SaturatedAdd(UInt32 a, UInt32 b);
// The channels, rate and sample format of PCM sound data of `format`
// (sound data flags) at `rate`, as the engine's create record takes them.
void DescribePcm(UInt32 format, UInt32 rate, KREL_SOUND_CREATE_INFO* info);

// A node of the renderer's circular, doubly linked resource list.
// Invariant: both links are null (not listed) or both set, and then
// pNext->pPrev == this and pPrev->pNext == this.
class RendererResource {
 public:
  RendererResource() = default;
  // Unlinks when still listed.
  virtual ~RendererResource() { Unlink(); }
  // Drops the engine object and leaves the list; the default does nothing.
  virtual void ReleaseResource() {}

  // Joins the list just before node (at the tail when node is the head).
  void LinkBefore(RendererResource* node);
  // Joins the neighbours and clears both links; nothing when not listed.
  void Unlink();
  bool IsLinked() const { return mpNext != nullptr; }
  RendererResource* GetNext() const { return mpNext; }
  RendererResource* GetPrev() const { return mpPrev; }

 protected:
  friend class EngineSoundRenderer;
  RendererResource* mpNext = nullptr;
  RendererResource* mpPrev = nullptr;

 private:
  RendererResource(const RendererResource&) = delete;
  RendererResource& operator=(const RendererResource&) = delete;
};

// One engine sound made from sound data or a file name.
// Invariants: mpSound is null or a sound of the renderer's system; while
// mpRenderer is set the sample is on its resource list; every entry of
// mSyncPoints is a sync point of mpSound (the table is empty without one).
class EngineSoundSample : public SoundSample, public RendererResource {
 public:
  // Links the sample at the tail of renderer's list (the caller holds the
  // resource lock) and adds a reference to data (may be null).
  EngineSoundSample(EngineSoundRenderer* renderer, SoundDataBase* data);
  ~EngineSoundSample() override;

  EngineSoundRenderer* GetRenderer() const { return mpRenderer; }
  bool IsDataValid() const override { return mpSound != nullptr; }
  float GetDuration() const override;
  UInt32 GetBytesTotal() const override;
  UInt32 GetBytesLoaded() const override;
  void ReleaseResource() override;
  // A new channel, paused when asked, with one reference for the caller;
  // null without an engine sound or when the engine refuses.
  virtual EngineSoundChannel* Start(bool paused);

  Krel::Sound* GetSound() const { return mpSound; }
  // Takes over the engine sound (null clears it without releasing).
  void SetSound(Krel::Sound* sound) { mpSound = sound; }
  SoundDataBase* GetSoundData() const { return mpData.Get(); }
  // Milliseconds the seek samples of the data stand for at its rate; 0
  // without data or with rate 0.
  UInt32 GetSeekOffsetMs() const;
  // The sync point at ms on the sound, made on first use and kept for the
  // sample's life, so that replays add none; null when the engine refuses.
  Krel::SyncPoint* SyncPointAt(UInt32 ms);
  UPInt GetSyncPointCount() const { return mSyncPoints.GetSize(); }
  bool CheckInvariants() const;

 protected:
  EngineSoundRenderer* mpRenderer;  // not counted; cleared by ReleaseResource
  Krel::Sound* mpSound = nullptr;
  Ptr<SoundDataBase> mpData;
  Hash<UInt32, Krel::SyncPoint*> mSyncPoints;  // ms -> point on mpSound
};

// Levels an envelope step sets when its sync point is reached.
struct EnvelopeStep {
  float TimeSeconds;
  float Left;
  float Right;
};

// One engine channel playing an EngineSoundSample.
// Invariants: mpChannel is 0 after Stop or release; mpEnvelope is null or
// holds only sync points of the sample's sound; while mpRenderer is set
// the channel is on its resource list.
class EngineSoundChannel : public SoundRendererChannel, public RendererResource {
 public:
  // Links the channel at the tail of renderer's list and makes it the
  // engine channel's user data and callback. sample must outlive it.
  EngineSoundChannel(EngineSoundRenderer* renderer, EngineSoundSample* sample, Krel::Channel* channel);
  ~EngineSoundChannel() override;

  EngineSoundRenderer* GetRenderer() const { return mpRenderer; }
  EngineSoundSample* GetSample() const { return mpSample; }
  Krel::Channel* GetChannel() const { return mpChannel; }

  void Stop() override;
  void Pause(bool pause) override;
  bool IsPlaying() const override;
  void SetPosition(float seconds) override;
  float GetPosition() const override;
  void Loop(SInt32 count, float startSeconds, float endSeconds) override;
  virtual float GetVolume() const;
  void SetVolume(float volume) override;
  virtual float GetPan() const;
  void SetPan(float pan) override;
  void SetTransforms(const SoundTransformPoint* points, UPInt count) override;
  void ReleaseResource() override;

  // The engine channel's callback: applies the envelope step of a reached
  // sync point; returns 0.
  static KREL_RESULT SyncPointCallback(uint32_t handle, int type, void* first, void* second);
  // The step for point, or null.
  const EnvelopeStep* GetEnvelopeStep(Krel::SyncPoint* point) const;
  UPInt GetEnvelopeStepCount() const { return mpEnvelope ? mpEnvelope->GetSize() : 0; }

 protected:
  EngineSoundRenderer* mpRenderer;  // not counted
  EngineSoundSample* mpSample;      // not counted
  Krel::Channel* mpChannel;
  Hash<Krel::SyncPoint*, EnvelopeStep>* mpEnvelope = nullptr;
};

}  // namespace Ambrel

#endif  // AMBREL_SOUND_ENGINESOUNDSAMPLE_H
