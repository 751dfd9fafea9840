// The voice base: one voice of a virtual channel, playing one channel of the
// channel's sound (or a DSP unit). The concrete voices (emulated, software,
// stream) override what they do differently; the base keeps the settings
// and the behaviour every voice shares. The voice's loop settings live in
// the DSPWaveTableChannel record that a wavetable unit reads directly.
// Invariants (checkInvariants): of the state bits 0x10, 0x40 and 0x80 at
// most one of 0x40 and 0x80 is set, and 0x10 only with 0x100; the direction
// is 0 or 1; with a sound the position is at most the sound's length.
// Threads: the caller's thread (through the channel) and the system update.
#ifndef KREL_CHANNELREAL_H
#define KREL_CHANNELREAL_H

#include "audio/src/krel_dsp_wavetable.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_reverbi.h"
#include "audio/src/krel_types.h"

#include <cstdint>

namespace Krel {

class ChannelGroupI;
class ChannelPool;
class DSPI;
class Output;
class SoundI;
struct DSPSystem;

class SoftwareVoiceChannel;
class Voice3DChannel;

// `v` bounded to -1..1 (NaN stays NaN).
inline float clampUnit(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }

// What a voice reads of the virtual channel that uses it (the channel
// object implements it). Called on the threads that drive the voice.
class VoiceChannel {
 public:
  virtual ~VoiceChannel() = default;
  // The channel's place in the system's channel array.
  virtual int index() const = 0;
  // The channel's flag word (KREL_CHANNEL_FLAG_*).
  virtual uint32_t flags() const = 0;
  virtual float volume() const = 0;
  // Frames per second; negative plays backwards.
  virtual float frequency() const = 0;
  virtual float dopplerFactor() const = 0;
  // The mixer clock before which the channel is silent.
  virtual uint64_t startClock() const = 0;
  // The unit of the channel's group, or null.
  virtual DSPI *groupUnit() const = 0;
  // The channel's speaker-level array (speakers x the system's maximum
  // input channels) or null when it has none yet.
  virtual float *levels() const = 0;
  // The array, taken on first use and kept by the channel; 43 when none
  // can be had.
  virtual KREL_RESULT acquireLevels(float **levelsOut) = 0;
  // Direct level, both 3-D attenuation factors and the Doppler factor back
  // to 1, the direct occlusion to 0 (a voice turned 2-D).
  virtual void reset3DResults() = 0;
  // The channel's wider sides, for voices that pan and mix it themselves
  // (null when the channel has none).
  virtual Voice3DChannel *as3D() { return nullptr; }
  virtual SoftwareVoiceChannel *asSoftware() { return nullptr; }
};

// Flag bits of a voice.
enum : uint32_t {
  KREL_VOICE_ALLOCATED = 0x10,
  KREL_VOICE_PAUSED = 0x20,
  KREL_VOICE_PLAYING = 0x40,
  KREL_VOICE_STOPPED = 0x80,
  KREL_VOICE_TAKEN = 0x100,
  KREL_VOICE_RESERVED = 0x1000,
  KREL_VOICE_ATTACHED = 0x2000,
  KREL_VOICE_REPOSITION = 0x4000,
};

// Channel flag bits a voice reads.
enum : uint32_t {
  KREL_CHANNEL_FLAG_HELD = 0x4,
  KREL_CHANNEL_FLAG_RELEASED = 0x40,
};

class ChannelReal : public MemoryCounted {
 public:
  static constexpr float kMaxFrequency = 1000000.0f;
  static constexpr float kMinFrequency = 100.0f;

  ChannelReal();
  ~ChannelReal() override = default;

  // Krel voice - virtual operations, in slot order
  KREL_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;
  virtual KREL_RESULT updatePre() { return KREL_OK; }
  virtual bool isStream() const { return false; }
  virtual KREL_RESULT moveChannelGroup(ChannelGroupI *, ChannelGroupI *, int) { return KREL_OK; }
  virtual KREL_RESULT init(int poolIndex, DSPSystem *system, Output *output, void *extra);
  virtual KREL_RESULT close() { return stop(); }
  // The channel has filled sound, sub-channel, mode, loop record, length
  // and channel; the position goes to 0 and the pool counts the voice.
  virtual KREL_RESULT setupSound();
  virtual KREL_RESULT setupDSP() { return ChannelReal::setupSound(); }
  virtual KREL_RESULT start() { return KREL_OK; }
  virtual KREL_RESULT update(uint32_t /*elapsedMs*/) { return KREL_OK; }
  virtual KREL_RESULT updateStream() { return KREL_OK; }
  virtual KREL_RESULT stop();
  virtual KREL_RESULT setPaused(bool paused);
  virtual KREL_RESULT getPaused(bool *pausedOut);
  virtual KREL_RESULT setVolume(float) { return KREL_OK; }
  virtual KREL_RESULT setFrequency(float) { return KREL_OK; }
  virtual KREL_RESULT setPan(float, float) { return KREL_OK; }
  virtual KREL_RESULT setDelay() { return KREL_OK; }
  // Gains in the order FL, FR, C, LFE, BL, BR, SL, SR.
  virtual KREL_RESULT setSpeakerMix(const float gains[8]);
  virtual KREL_RESULT setSpeakerLevels(int speaker, const float *levels, int count);
  virtual KREL_RESULT applySpeakerLevels(float volume);
  virtual KREL_RESULT setPosition(uint32_t position, KREL_TIMEUNIT unit);
  virtual KREL_RESULT setPositionEx(uint32_t position, KREL_TIMEUNIT unit, int) { return setPosition(position, unit); }
  virtual KREL_RESULT getPosition(uint32_t *positionOut, KREL_TIMEUNIT unit);
  virtual KREL_RESULT setLoopPoints(uint32_t start, uint32_t length);
  virtual KREL_RESULT setLoopCount(int count);
  virtual KREL_RESULT getLoopCount(int *countOut);
  virtual KREL_RESULT spare1(int) { return KREL_OK; }
  virtual KREL_RESULT set3DAttributes() { return KREL_OK; }
  virtual KREL_RESULT spare2() { return KREL_OK; }
  virtual KREL_RESULT set3DOcclusion(float direct, float reverb);
  virtual KREL_RESULT setReverbProperties(const KREL_REVERB_CHANNEL_SETTINGS *properties);
  virtual KREL_RESULT getReverbProperties(KREL_REVERB_CHANNEL_SETTINGS *properties);
  virtual KREL_RESULT isPlaying(bool *playingOut, int allocating = 0);
  virtual KREL_RESULT isVirtual(bool *virtualOut);
  virtual KREL_RESULT getSpectrum(float *, int, int, int) { return KREL_ERR_NEEDS_SOFTWARE; }
  virtual KREL_RESULT getWaveData(float *, int, int) { return KREL_ERR_NEEDS_SOFTWARE; }
  virtual KREL_RESULT getDSPHead(DSPI **unitOut);
  virtual KREL_RESULT setMode(KREL_MODE mode);
  virtual KREL_RESULT spare3(int) { return KREL_OK; }
  virtual KREL_RESULT spare4(int) { return KREL_OK; }

  virtual bool checkInvariants() const;
  // The compressed formats (6 to 12 and 15, Vorbis): their byte counts are
  // not frames x a sample size.
  static bool isCompressedFormat(KREL_SOUND_FORMAT format) { return (format >= 6 && format <= 12) || format == 15; }
  // Binds the voice to the channel that plays it (null unbinds); voices
  // that read more of the channel take its wider sides too.
  virtual void attach(VoiceChannel *channel) { mChannel = channel; }

  // Loop settings as the wavetable unit reads them.
  DSPWaveTableChannel *loopRecord() { return &mLoop; }

  DSPSystem *mSystem;
  int32_t mSubChannel;
  ChannelPool *mPool;
  VoiceChannel *mChannel;
  Output *mOutput;
  SoundI *mSound;
  DSPI *mDSP;
  KREL_MODE mMode;
  uint32_t mFlags;
  int32_t mPoolIndex;
  uint32_t mPosition;  // PCM frames
  int32_t mDirection;  // 0 forwards, 1 backwards
  // loopMode mirrors the mode's loop bits; loopCount -1 loops for ever;
  // loopStart and loopLength in PCM frames; sentenceIndex is the current
  // entry of a sub-sound sequence.
  DSPWaveTableChannel mLoop;
  uint32_t mLength;  // PCM frames of the sound
  float mMaxFrequency;
  float mMinFrequency;
};

}  // namespace Krel

#endif
