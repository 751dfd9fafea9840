// The software voice: a small chain of units in the mixer's graph, hung
// under the unit of its channel's group. A PCM sample plays through
// wavetable -> [high-pass] -> [low-pass] -> head -> group unit, a sample
// kept compressed through a decoder unit lent by the system's pool for its
// format in the wavetable's place, a DSP unit through played unit ->
// resampler -> head -> group unit; the voice
// turns the channel's volume into the level of the head's connection to
// the group unit, pan, speaker mix and levels into that connection's level
// matrix, frequency into the wavetable's speed, occlusion and distance into
// filter cutoffs and reverb properties into send levels. The head and
// wavetable live in the voice; the filters are units of the system, made
// at init and released at close; the resampler is made at a DSP set-up
// and released at stop. Only the first voice of a channel (sub-
// channel 0) sets levels: its chain carries every channel of the sound.
// Invariants (checkInvariants): the manual-3-D layer's; head and wavetable
// are the embedded units once made; the minimum frequency is minus the
// maximum, or 0 for a source that cannot play backwards (always while a
// resampler or a decoder is set); a decoder is its pool's unit, marked
// lent. Threads: the API thread and the system update;
// graph edits are queued for the mixer.
#ifndef KREL_CHANNEL_SOFTWARE_H
#define KREL_CHANNEL_SOFTWARE_H

#include "audio/src/krel_channelreal_manual3d.h"
#include "audio/src/krel_dsp_wavetable.h"
#include "audio/src/krel_dspi.h"

namespace Krel {

class ChannelGroupI;
class DSPCodec;
class ReverbI;
struct DSPFFT;

// What the software voice reads of the system object beyond 3-D panning.
// Called on the API and update threads.
class SoftwareVoiceSystem : public Voice3DSystem {
 public:
  // A unit of the first registered description of that DSP type (18 the
  // simple low-pass, 22 the simple high-pass); 66 when none is registered.
  // The unit belongs to the caller (freed with DSPSystem::freeUnit).
  virtual KREL_RESULT createDSPByType(int type, DSPI **unitOut) = 0;
  // Angles in degrees and the frequency in Hz of the angle-following low-pass.
  virtual void getHRTFSettings(float *minAngleOut, float *maxAngleOut, float *frequencyOut) const = 0;
  // Whether 3-D reverbs are blended (the main reverb then gets no 3-D sends).
  virtual bool is3DReverbActive() const = 0;
  // The program's reverbs, in creation order.
  virtual int userReverbCount() const = 0;
  virtual ReverbI *userReverb(int index) const = 0;
  // The shared spectrum work area, made on first use; 43 without memory.
  // The pointer stays the system's.
  virtual KREL_RESULT getFFTWorkArea(DSPFFT **workOut) = 0;
  // An idle decoder unit for a sample kept compressed in `format`, lent
  // to the voice until it gives it back to its pool; 25 when no pool
  // decodes the format, 10 when none is idle.
  virtual KREL_RESULT getDecoderPool(KREL_SOUND_FORMAT, DSPCodec **) { return KREL_ERR_FORMAT; }
};

// What the software voice reads and writes of its channel beyond 3-D
// panning (the channel object implements it).
class SoftwareVoiceChannel : public Voice3DChannel {
 public:
  virtual uint64_t endClock() const = 0;    // 0: none
  virtual uint64_t pauseClock() const = 0;  // 0: none
  // The start fade, 0..1.
  virtual float startFade() const = 0;
  // The direct gain the reverb properties set, and its setter.
  virtual float directGain() const = 0;
  virtual void setDirectGain(float gain) = 0;
  // 3-D results of the channel's last calculation.
  virtual float distanceVolume() const = 0;
  virtual float coneVolume() const = 0;
  virtual float distance() const = 0;
  virtual float minDistance() const = 0;
  virtual float maxDistance() const = 0;
  // The occlusion the program set on the channel.
  virtual float ownDirectOcclusion() const = 0;
  virtual float ownReverbOcclusion() const = 0;
  // The smoothed geometry occlusion the voices apply, and its setter.
  virtual float currentDirectOcclusion() const = 0;
  virtual float currentReverbOcclusion() const = 0;
  virtual void setCurrentOcclusion(float direct, float reverb) = 0;
  // Products over the channel's group and its ancestors.
  virtual float groupVolume() const = 0;
  virtual float groupDirectLevel() const = 0;
  virtual float groupReverbLevel() const = 0;
  virtual float groupPitch() const = 0;
  // The level flag KREL_CHANNEL_FLAG_CUSTOM_DISTANCE_FILTER selects.
  virtual float customDistanceFilterLevel() const = 0;
  virtual float distanceFilterCenter() const = 0;  // Hz
  // 16 levels per voice (inputs of the sound), read with
  // KREL_CHANNEL_FLAG_INPUT_LEVELS; null when the channel has none.
  virtual const float *inputLevels() const = 0;
};

// Channel flag bits the software voice reads.
enum : uint32_t {
  KREL_CHANNEL_FLAG_SILENCED = 0x8,
  KREL_CHANNEL_FLAG_INPUT_LEVELS = 0x80,
  KREL_CHANNEL_FLAG_CUSTOM_DISTANCE_FILTER = 0x1000,
};

class ChannelSoftware : public ChannelRealManual3D {
 public:
  static constexpr uint32_t kUnitVersion = 0x00010100;
  static constexpr float kFullBand = 22050.0f;
  // A control record's loop-count request taken over by the decoder.
  static constexpr int32_t kNoLoopRequest = -2;

  // A voice that made its units is closed before it goes.
  ~ChannelSoftware() override { KREL_ASSERT(!mHead && !mWaveTable); }

  void attach(VoiceChannel *channel) override {
    ChannelRealManual3D::attach(channel);
    mSoftChannel = channel ? channel->asSoftware() : nullptr;
  }
  // Binds the channel (all its sides); null unbinds.
  void bindChannel(SoftwareVoiceChannel *channel) {
    bindChannel3D(channel);
    mSoftChannel = channel;
  }
  // The system side; set before init.
  void bindSystem(SoftwareVoiceSystem *system) {
    m3DSystem = system;
    mSoftSystem = system;
  }

  KREL_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;
  KREL_RESULT moveChannelGroup(ChannelGroupI *oldGroup, ChannelGroupI *newGroup, int force) override;
  // extra: the master unit (null: the sound-card unit) whose channel count,
  // format and rate the wavetable takes.
  KREL_RESULT init(int poolIndex, DSPSystem *system, Output *output, void *extra) override;
  KREL_RESULT close() override;
  // PCM samples through the wavetable; samples kept compressed through a
  // decoder unit (the pool's failure, 10 when none is idle, is returned).
  KREL_RESULT setupSound() override;
  // The played unit through a new "Krel Resampler Unit".
  KREL_RESULT setupDSP() override;
  KREL_RESULT start() override;
  KREL_RESULT stop() override;
  KREL_RESULT setPaused(bool paused) override;
  KREL_RESULT getPaused(bool *pausedOut) override;
  KREL_RESULT setVolume(float volume) override;
  KREL_RESULT setFrequency(float frequency) override;
  KREL_RESULT setPan(float pan, float frontBack) override;
  KREL_RESULT setDelay() override;
  KREL_RESULT setSpeakerMix(const float gains[8]) override;
  KREL_RESULT setSpeakerLevels(int row, const float *levels, int count) override;
  KREL_RESULT setPosition(uint32_t position, KREL_TIMEUNIT unit) override;
  KREL_RESULT getPosition(uint32_t *positionOut, KREL_TIMEUNIT unit) override;
  // The base check and store; a decoder's control record takes them too
  // (the loop count as a request its next read takes over).
  KREL_RESULT setLoopPoints(uint32_t start, uint32_t length) override;
  KREL_RESULT setLoopCount(int count) override;
  KREL_RESULT getLoopCount(int *countOut) override;
  KREL_RESULT setMode(KREL_MODE mode) override;
  KREL_RESULT spare1(int) override;
  KREL_RESULT set3DOcclusion(float direct, float reverb) override;
  KREL_RESULT setReverbProperties(const KREL_REVERB_CHANNEL_SETTINGS *properties) override;
  KREL_RESULT getReverbProperties(KREL_REVERB_CHANNEL_SETTINGS *properties) override;
  KREL_RESULT isPlaying(bool *playingOut, int allocating = 0) override;
  // size: a power of two from 64 to 8192 (37 else); the newest 2 x size
  // frames of the head's history.
  KREL_RESULT getSpectrum(float *spectrum, int size, int channelOffset, int window) override;
  KREL_RESULT getWaveData(float *data, int count, int channelOffset) override;
  KREL_RESULT getDSPHead(DSPI **unitOut) override;
  bool checkInvariants() const override;

  // The level of the group connection from the volume, the channel's
  // fades, 3-D results, groups and occlusion; occlusion becomes a low-pass
  // cutoff when the voice has the filter.
  KREL_RESULT updateDirectVolume(float volume);
  // The send levels of one reverb object's instances.
  KREL_RESULT updateReverbSend(ReverbI *reverb, float volume);
  // The send source as an input of every reverb unit that lacks this
  // channel's send.
  KREL_RESULT connectReverbSends();

  DSPI *mHead = nullptr;
  DSPFilter mHeadStorage;
  DSPI *mWaveTable = nullptr;
  DSPWaveTable mWaveTableStorage;
  DSPI *mResampler = nullptr;
  DSPI *mLowPass = nullptr;
  DSPI *mHighPass = nullptr;
  DSPI *mSendSource = nullptr;
  DSPI *mDecoder = nullptr;
  DSPConnectionI *mGroupConnection = nullptr;
  // Links to the interfaces (not part of the voice record).
  SoftwareVoiceChannel *mSoftChannel = nullptr;
  SoftwareVoiceSystem *mSoftSystem = nullptr;

 private:
  SoftwareVoiceChannel *softChannel() const {
    return mSoftChannel && static_cast<VoiceChannel *>(mSoftChannel) == mChannel ? mSoftChannel : nullptr;
  }
  DSPWaveTable *waveTable() const { return static_cast<DSPWaveTable *>(mWaveTable); }
  // The decoder unit lent to the voice while a compressed sample plays.
  DSPCodec *decoder() const;
  // group unit <- head <- [low-pass] <- [high-pass] <- source, the source
  // feeding the reverb sends.
  KREL_RESULT connectChain(DSPI *source);
  // A sample kept compressed: a decoder unit from the system's pool for
  // the sound's format (its failure, 10 when none is idle, is returned)
  // in place of the wavetable.
  KREL_RESULT setupCompressed();
  // Points the unit at the sound and gives it the voice's length, rate,
  // loop and mode.
  KREL_RESULT setupDecoder(DSPCodec *unit);
  // The decoder finished, inactive, disconnected and given back.
  void returnDecoder();
  // Every unit of the chain, active or not (the wavetable only with a sound).
  void setChainActive(bool active);
  KREL_RESULT disconnectChain();
  // Sends of every reverb the voice reaches: fn(reverb, instance).
  template <typename F>
  void eachReverbInstance(F fn);
  void disconnectReverbSends();
  // The channel count of the sound or played unit; 36 with neither.
  KREL_RESULT sourceChannelCount(int *countOut) const;
  // Sets a row of the group connection and of the sends fed by the voice.
  KREL_RESULT setConnectionRow(int row, const float *levels, int count);
  KREL_RESULT setConnectionLevels(const float *matrix, int width);
  bool isSendOfOwnSource(ReverbI *reverb, int instance, DSPConnectionI **connectionOut) const;
};

}  // namespace Krel

#endif
