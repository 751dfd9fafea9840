// What the movie and its sprites ask of the sound renderer: samples made
// from sound data, the channels that play them, and the renderer's
// periodic update. The audio engine implements them; until it exists the
// player installs SilentSoundRenderer. Main thread only.
#ifndef AMBREL_SOUND_SOUNDRENDERER_H
#define AMBREL_SOUND_SOUNDRENDERER_H

#include "kernel/RefCount.h"

namespace Ambrel {

class SoundDataBase;

// What a renderer made of one sound data object.
class SoundSample : public RefCounted {
 public:
  // false once the renderer has dropped what the sample stands for; the
  // owner then asks for a new sample.
  virtual bool IsDataValid() const = 0;
  // The length of the sound in seconds; 0 when unknown.
  virtual float GetDuration() const = 0;
  // The sound's size in bytes, and how many of them have arrived.
  virtual UInt32 GetBytesTotal() const = 0;
  virtual UInt32 GetBytesLoaded() const = 0;
};

// One point of a channel's volume envelope.
struct SoundTransformPoint {
  float TimeSeconds = 0.0f;
  float LeftLevel = 0.0f;   // 0..1
  float RightLevel = 0.0f;  // 0..1
};

class SoundRendererChannel : public RefCounted {
 public:
  virtual void Stop() = 0;
  // true pauses, false resumes.
  virtual void Pause(bool pause) = 0;
  virtual bool IsPlaying() const = 0;
  // Seconds.
  virtual float GetPosition() const = 0;
  virtual void SetPosition(float seconds) = 0;
  // 1.0 = 100 percent.
  virtual void SetVolume(float volume) = 0;
  // -1 .. 1, 0 centre.
  virtual void SetPan(float pan) = 0;
  // points holds count envelope points in time order (borrowed for the
  // call).
  virtual void SetTransforms(const SoundTransformPoint* points, UPInt count) = 0;
  // Plays [startSeconds, endSeconds) count times; an end of 0 means the
  // end of the sound.
  virtual void Loop(SInt32 count, float startSeconds, float endSeconds) = 0;
};

class SoundRenderer : public RefCounted {
 public:
  // Capability bits: the renderer plays no MP3 data, or no stream sounds.
  enum : UInt32 { kCap_NoMp3 = 0x1, kCap_NoStreaming = 0x4 };

  // Writes the capability bits into *capsOut; false when unknown.
  virtual bool GetCaps(UInt32* capsOut) = 0;
  // A sample over the sound file at path (already built and checked by
  // the caller), decoded as it plays when streamed is set; one reference
  // for the caller, or null when the file cannot be played.
  virtual SoundSample* CreateSampleFromFile(const char* path, bool streamed) = 0;
  // A sample over data (the renderer keeps data alive as it needs), with
  // one reference for the caller, or null when the format is not played.
  virtual SoundSample* CreateSampleFromData(SoundDataBase* data) = 0;
  // Starts sample on a new channel, paused when asked; the channel with
  // one reference for the caller, or null. sample may be null.
  virtual SoundRendererChannel* PlaySample(SoundSample* sample, bool paused) = 0;
  // Seconds until the renderer needs the next update.
  virtual float Update() = 0;
};

}  // namespace Ambrel

#endif  // AMBREL_SOUND_SOUNDRENDERER_H
