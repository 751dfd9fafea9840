// The virtual channel: what a channel handle names. It keeps the caller's
// settings, forwards each change to its one to sixteen voices, ranks itself
// by audibility in the system's priority list, and carries its settings
// across an exchange of voices (a quiet channel continues on an emulated
// voice and comes back with its position and settings).
// Invariants (checkInvariants): 1 <= voice count <= 16; volume in 0..1, pan
// in -1..1; priority in 0..256; flag 0x8 is set whenever flag 0x2 is; a
// channel without voices is in neither the priority list nor a sound
// group's list; a channel has a group exactly when it is in that group's
// channel list. Both sorted lists are ascending by key (an ended channel
// waits at their tail with key 0xFFFFFFFF).
// Threads: the engine's API thread and the system update; only the host's
// sound-list lock, around a sound group's move at play, and its stream lock,
// around a stream voice letting go of its sound at stop.
#ifndef KREL_CHANNELI_H
#define KREL_CHANNELI_H

#include "audio/src/krel_channel_software.h"
#include "audio/src/krel_channelgroupi.h"
#include "audio/src/krel_channelreal.h"
#include "audio/src/krel_linkedlist.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_soundgroupi.h"
#include "audio/src/krel_types.h"

#include <cstdint>

namespace Krel {

class ChannelI;
class ReverbI;
class SpeakerLevelsPool;
struct SyncPoint;

// `v` bounded to lo..hi; NaN gives lo.
inline float boundedFloat(float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }

// A listener as channels read it.
struct ChannelListener {
  KREL_VECTOR position;
  KREL_VECTOR velocity;
  bool moved;  // since the last system update
};

// Attenuation for a distance, in place of the channel's roll-off.
typedef float (*KREL_3D_ROLLOFFCALLBACK)(uint32_t channelHandle, float distance);

// The system's 3-D world as a channel reads it: listeners, settings and
// the geometry manager's occlusion.
class ChannelWorld {
 public:
  virtual ~ChannelWorld() = default;
  virtual int listenerCount() = 0;
  virtual KREL_RESULT getListener(int index, ChannelListener *listenerOut) = 0;
  virtual KREL_RESULT get3DSettings(float *dopplerScale, float *distanceFactor, float *rolloffScale) = 0;
  virtual KREL_3D_ROLLOFFCALLBACK rolloffCallback() = 0;
  // Whether the 3-D settings, or the geometry, changed since the last update.
  virtual bool settingsChanged() = 0;
  virtual bool geometryChanged() = 0;
  virtual bool hasGeometry() = 0;
  // Occlusion of the line between two points, at once.
  virtual KREL_RESULT lineTest(const KREL_VECTOR &from, const KREL_VECTOR &to, float *directOut,
                               float *reverbOut) = 0;
  // The same for the occlusion thread: queued, and later taken once done
  // (with the handle it was queued with and the reverb openness).
  virtual void queueOcclusion(int channelIndex, uint32_t handle, const KREL_VECTOR &position) = 0;
  virtual bool takeOcclusion(int channelIndex, uint32_t *handleOut, float *directOut, float *reverbOut,
                             float *opennessOut) = 0;
  // Milliseconds for an occlusion change; 0 for the default of 500.
  virtual uint32_t occlusionFadeMs() = 0;
  // The reverbs the program made (null past the last).
  virtual ReverbI *userReverb(int index) = 0;
};

// What a channel uses of the system that owns it.
class ChannelHost {
 public:
  virtual ~ChannelHost() = default;
  virtual DSPSystem *dspSystem() = 0;
  virtual ChannelGroupI *masterGroup() = 0;
  // List heads. The priority list's nodes are the channels' priority links
  // (SortedLink, data = the ChannelI), ascending by key; the free and
  // in-use lists hold the channels' system nodes (data = the ChannelI).
  virtual LinkedListNode *priorityList() = 0;
  virtual LinkedListNode *freeList() = 0;
  virtual LinkedListNode *inUseList() = 0;
  // The emulated output's voice pool.
  virtual ChannelPool *emulatedPool() = 0;
  // The pool of speaker-level arrays, or null.
  virtual SpeakerLevelsPool *speakerLevelsPool() = 0;
  virtual int speakerMode() = 0;
  // Speakers a speaker index may name (6 in the four-speaker mode, whose
  // back pair are speakers 4 and 5).
  virtual int speakerCount() = 0;
  virtual uint64_t mixerClock() = 0;
  virtual uint32_t initFlags() = 0;
  virtual float virtualThreshold() = 0;
  // The owner's index, the top four bits of its channels' handles.
  virtual uint32_t systemIndex() { return 0; }
  // The 3-D world; without one channels compute no distance, cone,
  // Doppler or occlusion.
  virtual ChannelWorld *world() { return nullptr; }
  // Clears the channel's settings in the reverbs the program made.
  virtual void resetUserReverbs(int channelIndex) = 0;
  // Held while a sound group moves to the front of the system's list.
  virtual void lockSoundList() = 0;
  virtual void unlockSoundList() = 0;
  // Held while a stopped stream voice lets go of its sound (the stream
  // service reads it).
  virtual void lockStreams() = 0;
  virtual void unlockStreams() = 0;
};

// The channel's callback: current handle, type, two arguments.
typedef KREL_RESULT (*KREL_CHANNEL_CALLBACK)(uint32_t handle, int type, void *first, void *second);

enum : uint32_t {
  KREL_CHANNELI_PAUSED = 0x1,
  KREL_CHANNELI_MUTED = 0x2,
  KREL_CHANNELI_WAS_PENDING = 0x4,
  KREL_CHANNELI_SILENCED = 0x8,
  KREL_CHANNELI_3D_PENDING = 0x10,
  KREL_CHANNELI_VIRTUAL = 0x40,
  KREL_CHANNELI_SETUP = 0x100,
  KREL_CHANNELI_PAUSE_CLOCK = 0x200,
  KREL_CHANNELI_STOP_PENDING = 0x400,
};

// What carries a channel across an exchange of its voices.
struct ChannelVoiceState {
  float *levels;
  uint32_t position;  // PCM frames
  uint32_t loopStart;
  uint32_t loopEnd;
  SoundI *sound;
  DSPI *dsp;
  int32_t loopCount;
  uint8_t muted;
  uint8_t paused;
  KREL_MODE mode;
};

class ChannelI : public MemoryCounted, public SoftwareVoiceChannel, public GroupChannel, public SoundGroupChannel {
 public:
  static constexpr int kMaxVoices = 16;
  static constexpr uint32_t kUnsorted = SortedLink::kUnsorted;

  ChannelI();
  ~ChannelI() override = default;
  KREL_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;

  // The channel as element `index` of its host's array, in the free list.
  void init(ChannelHost *host, int index);

  // The channel a 32-bit handle names, in the owning system's channel
  // array (the system whose index is in the handle's top bits): null out 37,
  // generation 0 36, no such system 36, no channel array 79, index past the
  // count 36, the channel ended 36, restarted for another play 11.
  static KREL_RESULT validate(uint32_t handle, ChannelI **channelOut);

  // VoiceChannel
  int index() const override { return mIndex; }
  uint32_t flags() const override { return mFlags; }
  float volume() const override { return mVolume; }
  float frequency() const override { return mFrequency; }
  float dopplerFactor() const override { return mDopplerFactor; }
  uint64_t startClock() const override { return mStartClock; }
  DSPI *groupUnit() const override { return mGroup ? mGroup->mHeadUnit : nullptr; }
  float *levels() const override { return mLevels; }
  KREL_RESULT acquireLevels(float **levelsOut) override;
  void reset3DResults() override;
  Voice3DChannel *as3D() override { return this; }
  SoftwareVoiceChannel *asSoftware() override { return this; }

  // Voice3DChannel
  void position(float positionOut[3]) const override {
    positionOut[0] = mPosition3D.x;
    positionOut[1] = mPosition3D.y;
    positionOut[2] = mPosition3D.z;
  }
  int speakerMode() const override { return mSpeakerMode; }
  int levelMode() const override { return mLevelMode; }
  float pan() const override { return mPan; }
  const float *speakerMix() const override { return mSpeakerMix; }
  float level3D() const override { return m3DLevel; }
  float spread() const override { return mSpread; }

  // SoftwareVoiceChannel
  uint64_t endClock() const override { return mEndClock; }
  uint64_t pauseClock() const override { return mPauseClock; }
  float startFade() const override { return mStartFade; }
  float directGain() const override { return mDirectGain; }
  void setDirectGain(float gain) override { mDirectGain = gain; }
  float distanceVolume() const override { return mDistanceVolume; }
  float coneVolume() const override { return mConeVolume; }
  float distance() const override { return mDistance; }
  float minDistance() const override { return mMinDistance; }
  float maxDistance() const override { return mMaxDistance; }
  float ownDirectOcclusion() const override { return mOwnDirectOcclusion; }
  float ownReverbOcclusion() const override { return mOwnReverbOcclusion; }
  float currentDirectOcclusion() const override { return mDirectOcclusion; }
  float currentReverbOcclusion() const override { return mReverbOcclusion; }
  void setCurrentOcclusion(float direct, float reverb) override {
    mDirectOcclusion = direct;
    mReverbOcclusion = reverb;
  }
  float groupVolume() const override { return mGroup ? mGroup->mEffectiveVolume : 1.0f; }
  float groupDirectLevel() const override { return mGroup ? mGroup->mDirectLevel : 1.0f; }
  float groupReverbLevel() const override { return mGroup ? mGroup->mReverbLevel : 1.0f; }
  float groupPitch() const override { return mGroup ? mGroup->mEffectivePitch : 1.0f; }
  float customDistanceFilterLevel() const override { return mDistanceFilterLevel; }
  float distanceFilterCenter() const override { return mDistanceFilterCenter; }
  const float *inputLevels() const override { return mInputLevels; }

  // GroupChannel
  KREL_RESULT setPaused(bool paused) override;
  KREL_RESULT getPaused(bool *pausedOut) override;
  KREL_RESULT setMute(bool mute) override;
  bool getOwnMute() override { return (mFlags & KREL_CHANNELI_MUTED) != 0; }
  KREL_RESULT getMute(bool *muteOut);
  KREL_RESULT setVolume(float volume, bool force) override;
  KREL_RESULT setVolume(float volume) { return setVolume(volume, false); }
  KREL_RESULT getVolume(float *volumeOut) override;
  KREL_RESULT setFrequency(float frequency) override;
  KREL_RESULT getFrequency(float *frequencyOut) override;
  KREL_RESULT getDSPHead(DSPI **unitOut) override;
  KREL_RESULT setChannelGroup(ChannelGroupI *group) override { return setChannelGroupInternal(group, true, false); }
  // Moves the channel into the group's list (the counts follow) and lets
  // each playing voice move its head to the new group's unit (passThrough
  // forces it for the same group); with reapply the
  // group's pause, mute and volume take effect on the voices at once.
  KREL_RESULT setChannelGroupInternal(ChannelGroupI *group, bool reapply, bool passThrough) override;

  // SoundGroupChannel
  SortedLink *soundGroupLink() override { return &mGroupOrderLink; }
  float getStartFade() override { return mStartFade; }
  float getFadeTarget() override { return mStartFadeTarget; }
  void setStartFade(float fade) override { mStartFade = fade; }
  void setFadeTarget(float fade) override { mStartFadeTarget = fade; }
  float getAudibilityWithFade() override;
  SoundI *getCurrentSound() override;
  KREL_RESULT reapplyVolume() override { return setVolume(mVolume, true); }

  KREL_RESULT setPan(float pan, int apply = 1);
  KREL_RESULT getPan(float *panOut);
  KREL_RESULT setDelay(int kind, uint32_t first, uint32_t second);
  // Units 1, 2 and 4, and on a sound with a sub-sound sequence the
  // sequence units (0x10000, 0x20000, 0x40000 within the current entry,
  // 0x100000 the start of entry n).
  KREL_RESULT setPosition(uint32_t position, KREL_TIMEUNIT unit);
  KREL_RESULT getPosition(uint32_t *positionOut, KREL_TIMEUNIT unit);
  KREL_RESULT setLoopPoints(uint32_t start, KREL_TIMEUNIT startUnit, uint32_t end, KREL_TIMEUNIT endUnit);
  KREL_RESULT setLoopCount(int count);
  KREL_RESULT setCallback(KREL_CHANNEL_CALLBACK callback);
  KREL_RESULT setUserData(void *userData);
  KREL_RESULT getUserData(void **userDataOut);
  KREL_RESULT isPlaying(bool *playingOut);
  KREL_RESULT stop() { return stopWithFlags(0x5F); }
  KREL_RESULT getCurrentSound(SoundI **soundOut);
  KREL_RESULT getCurrentDSP(DSPI **unitOut);
  // Inserts the unit as an input of the first voice's head and keeps it
  // for re-insertion after an exchange of voices.
  KREL_RESULT addDSP(DSPI *unit, DSPConnectionI **connectionOut);
  KREL_RESULT setReverbProperties(const KREL_REVERB_CHANNEL_SETTINGS *properties);
  KREL_RESULT getReverbProperties(KREL_REVERB_CHANNEL_SETTINGS *properties);
  KREL_RESULT getVoiceMode(KREL_MODE *modeOut);
  // A multi-voice channel plays a Sample's per-channel sub-samples (the
  // system gives it one voice per sub-sample).
  KREL_RESULT getRealChannels(ChannelReal ***voicesOut, int *countOut);

  // The system's side.
  // `voices` (count of them) become the channel's before a play.
  KREL_RESULT setVoices(ChannelReal *const *voices, int count);
  KREL_RESULT playSound(SoundI *sound, bool paused, bool reset, bool startMuted);
  // Plays a unit through the voices (2-D on the mixer, looping for ever).
  KREL_RESULT playDSP(DSPI *unit, bool paused, bool reset, bool startMuted);
  KREL_RESULT stopWithFlags(uint32_t flags);
  KREL_RESULT update(uint32_t elapsedMs, bool first);
  // Reports the sync points passed since the last call (type 2), or with
  // reposition seats the cursor at the position without reporting.
  KREL_RESULT updateSyncPoints(bool reposition);
  // At play: a new generation, stored as both handles.
  void advanceHandle();

  // Audibility and virtual voices.
  KREL_RESULT getAudibility(float *audibilityOut, bool withFade);
  KREL_RESULT updateAudibility();
  KREL_RESULT setVirtual(bool virtualWanted);
  KREL_RESULT isVirtual(bool *virtualOut);
  KREL_RESULT setPriority(int priority);
  KREL_RESULT saveVoiceState(ChannelVoiceState *state);
  KREL_RESULT restoreVoiceState(const ChannelVoiceState *state);

  // Levels and 3-D.
  // The played sound's (or unit's) defaults and variations, at a play with
  // reset: frequency, volume, priority, then the speaker mask or the pan.
  KREL_RESULT applySoundDefaults();
  // Levels 0..5 for speakers 0-7 (level mode 1).
  KREL_RESULT setSpeakerMix(const float levels[8], int apply);
  // `count` levels 0..1 for one speaker's row of the levels array (level
  // mode 2); the speaker must exist in the speaker mode (39).
  KREL_RESULT setSpeakerLevels(int speaker, const float *levels, int count, int apply);
  // 47 for a 2-D channel; a changed vector makes 3-D work pending.
  KREL_RESULT set3DAttributes(const KREL_VECTOR *position, const KREL_VECTOR *velocity);
  KREL_RESULT setMode(KREL_MODE mode);
  // Distance volume, cone volume and Doppler factor from the listeners.
  KREL_RESULT calculate3D();
  // A reverb's presence at a position, less the geometry between them.
  KREL_RESULT getReverbPresence(ReverbI *reverb, int instance, const KREL_VECTOR &position, float *presenceOut);

  bool checkInvariants() const;

  static constexpr int kMaxLevelInputs = 32;

  LinkedListNode mSystemNode;
  SortedLink mPriorityLink;    // data = this
  SortedLink mGroupOrderLink;  // data = the SoundGroupChannel
  int32_t mIndex;
  void *mUserData;
  uint32_t mPlayHandle;
  ChannelHost *mHost;
  int32_t mVoiceCount;
  ChannelReal *mVoices[kMaxVoices];
  uint32_t mHandle;
  uint32_t mFlags;
  int32_t mLevelMode;
  int32_t mPriority;
  uint32_t mPriorityKey;
  uint32_t mGroupOrderKey;
  SyncPoint *mSyncCursor;  // next point to report, or null
  uint32_t mSyncPosition;  // PCM position at the last check
  ChannelGroupI *mGroup;
  LinkedListNode mGroupNode;  // data = the GroupChannel
  float mStartFade;
  float mStartFadeTarget;
  uint32_t mLingerMs;
  uint64_t mStartClock;
  uint64_t mEndClock;
  uint64_t mPauseClock;
  DSPI *mAddedDSP;
  int32_t mSpeakerMode;
  float mVolume;
  float mFrequency;
  float mPan;
  float mSpeakerMix[8];
  float *mLevels;  // from the host's speaker-level pool, or null
  // 3-D settings and results.
  float mDirectGain;
  float mDistanceVolume;
  float mDopplerFactor;
  KREL_VECTOR mPosition3D;
  KREL_VECTOR mVelocity;
  float mDistance;
  float mMinDistance;
  float mMaxDistance;
  float mConeVolume;
  float mConeInsideAngle;
  float mConeOutsideAngle;
  float mConeOutsideVolume;
  KREL_VECTOR mConeOrientation;
  float mDirectOcclusion;  // current (smoothed)
  float mReverbOcclusion;
  float mTargetDirectOcclusion;
  float mTargetReverbOcclusion;
  float mStepDirect;  // per ms while smoothing
  float mStepReverb;
  KREL_ROLLOFF_POINT *mRolloffPoints;
  int32_t mRolloffPointCount;
  float m3DLevel;
  float mDopplerLevel;
  KREL_CHANNEL_CALLBACK mCallback;
  // Read by the voices; fixed after construction.
  float mOwnDirectOcclusion;
  float mOwnReverbOcclusion;
  float mSpread;  // degrees
  float mInputLevels[16];  // apply only under flag 0x80
  float mDistanceFilterLevel;  // applies only under flag 0x1000
  float mDistanceFilterCenter;  // Hz

 private:
  // Every voice gets f; the first failure is returned, all are visited.
  template <typename F>
  KREL_RESULT eachVoice(F f) {
    KREL_RESULT first = KREL_OK;
    for (int i = 0; i < mVoiceCount; ++i) {
      if (!mVoices[i]) continue;
      KREL_RESULT r = f(mVoices[i]);
      if (r != KREL_OK && first == KREL_OK) first = r;
    }
    return first;
  }
  void sendVolume();
  // voice flags = (flags & ~clear) | set; a stream voice's flags change
  // under the stream lock, under which the stream thread reads them.
  void setVoiceFlags(ChannelReal *voice, uint32_t clear, uint32_t set);
  // Re-sends the setting the level mode names (rows, mix or pan).
  KREL_RESULT resendLevels();
  float rolloff(float distance, float previous, float rolloffScale) const;
  float coneVolumeAt(const KREL_VECTOR &offset, float distance) const;
  // A 3-D channel starts at the first listener, not moving.
  void placeAtListener();
  // Geometry occlusion and its smoothing, the first step of an update.
  KREL_RESULT updateOcclusion(uint32_t elapsedMs, bool first);
  // The attach step with reset; the 3-D settings come from the sound, or
  // are the fixed ones of a played unit when `sound` is null.
  void resetForPlay(SoundI *sound);
  KREL_RESULT startVoices(bool paused, bool reset, bool startMuted);
  SoundGroupI *playedSoundGroup() const;
  // Turns a sequence unit into a position in unit 1, 2 or 4 over the whole
  // sequence (37 without a sequence, 38 outside the entry).
  KREL_RESULT sequencePosition(uint32_t *positionInOut, KREL_TIMEUNIT *unitInOut);
};

}  // namespace Krel

#endif
