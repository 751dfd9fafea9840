/*
 * Runs one logical channel on top of one or more voices: settings are kept on the channel, brought
 * into range and pushed to the voices, and voice 0 answers many of the queries. Playing binds the
 * voices to a sound or a DSP unit and starts them held in a paused set-up state, which the first
 * setPaused(false) ends. Volume, group, fade and 3-D results combine into an audibility that sorts
 * the channel in the host's priority list and in its sound group, and decides whether it should
 * become virtual. Becoming virtual saves the voice state, stops, plays again on an emulated voice
 * and restores the state. A null mVoices[0] means the channel has no voice, and methods that need
 * one then return KREL_ERR_INVALID_HANDLE.
 */
#include "audio/src/krel_channeli.h"

#include "audio/src/krel_channel_stream.h"
#include "audio/src/krel_channelpool.h"
#include "audio/src/krel_dspi.h"
#include "audio/src/krel_reverbi.h"
#include "audio/src/krel_sample.h"
#include "audio/src/krel_soundi.h"
#include "audio/src/krel_speakerlevels_pool.h"

#include <cmath>
#include <cstring>

namespace Krel {

namespace {

constexpr uint32_t kMemtypeChannel = 0x20;

// The sound whose play count, sync points and sound group count when `s`
// sounds on a voice (a per-channel sub-sample's Sample), or null.
SoundI *playOwnerOf(SoundI *s) { return s && s->mPlayOwner ? s->mPlayOwner : s; }

}  // namespace

// The voice count starts at 1 while the voice array is still empty, so a loop up to mVoiceCount
// can meet a null slot. Both sort keys start at kUnsorted, which stands for a channel not ordered
// in either list.
ChannelI::ChannelI()
    : mIndex(0), mUserData(nullptr), mPlayHandle(0), mHost(nullptr), mVoiceCount(1), mVoices(), mHandle(0),
      mFlags(0), mLevelMode(0), mPriority(128), mPriorityKey(kUnsorted), mGroupOrderKey(kUnsorted),
      mSyncCursor(nullptr), mSyncPosition(0), mGroup(nullptr), mStartFade(1.0f), mStartFadeTarget(1.0f),
      mLingerMs(0), mStartClock(0), mEndClock(0), mPauseClock(0), mAddedDSP(nullptr), mSpeakerMode(0),
      mVolume(1.0f), mFrequency(44100.0f), mPan(0.0f), mLevels(nullptr), mPosition3D(), mVelocity(),
      mDistance(0.0f), mMinDistance(1.0f), mMaxDistance(1000000000.0f), mConeInsideAngle(360.0f), mConeOutsideAngle(360.0f),
      mConeOutsideVolume(1.0f), mConeOrientation{0.0f, 0.0f, 1.0f}, mTargetDirectOcclusion(0.0f), mTargetReverbOcclusion(0.0f), mStepDirect(0.0f),
      mStepReverb(0.0f), mRolloffPoints(nullptr), mRolloffPointCount(0), mDopplerLevel(1.0f), mCallback(nullptr),
      mOwnDirectOcclusion(0.0f), mOwnReverbOcclusion(0.0f), mSpread(0.0f), mDistanceFilterLevel(1.0f),
      mDistanceFilterCenter(1500.0f) {
  mSystemNode.initNode();
  mSystemNode.data = this;
  mPriorityLink.init(this);
  mGroupOrderLink.init(static_cast<SoundGroupChannel *>(this));
  mGroupNode.initNode();
  // The node holds an untyped pointer that ChannelGroupI::channelFromNode casts back to
  // GroupChannel. The cast here must name the same base, because with several base classes a
  // base's address can differ from `this`.
  mGroupNode.data = static_cast<GroupChannel *>(this);
  for (float &level : mSpeakerMix) level = 1.0f;
  for (float &level : mInputLevels) level = 1.0f;
  reset3DResults();
}

KREL_RESULT ChannelI::getMemoryUsedImpl(MemoryTracker *tracker) {
  MemoryTracker::add(tracker, 0, kMemtypeChannel, static_cast<uint32_t>(sizeof(*this)));
  for (int i = 0; i < mVoiceCount; ++i) {
    if (mVoices[i]) mVoices[i]->getMemoryUsed(tracker);
  }
  return KREL_OK;
}

// Joins the tail of the free list, so channels initialised in turn keep that order. stopWithFlags
// returns a channel to the front instead.
void ChannelI::init(ChannelHost *host, int index) {
  mHost = host;
  mIndex = index;
  mSystemNode.addBefore(host->freeList());
}

// Takes the level array from the pool at first use and hands out the same array afterwards. The
// channel holds it until a stop without flag 0x80 gives it back, or restoreVoiceState swaps it for
// the saved one.
KREL_RESULT ChannelI::acquireLevels(float **levelsOut) {
  if (!mLevels) {
    SpeakerLevelsPool *pool = mHost ? mHost->speakerLevelsPool() : nullptr;
    if (!pool) return KREL_ERR_MEMORY;
    KREL_RESULT r = pool->alloc(&mLevels);
    if (r != KREL_OK) {
      // Null means "no array" to later calls and to the stop path, so whatever a failed alloc left
      // here must not survive.
      mLevels = nullptr;
      return r;
    }
  }
  *levelsOut = mLevels;
  return KREL_OK;
}

// Clears before it sets, so a bit named in both masks ends up set; the stop path counts on this
// for KREL_VOICE_STOPPED whatever its clear mask covers. For a stream voice the read-modify-write
// is done under the stream lock, so that a change made by another holder of the lock isn't lost.
void ChannelI::setVoiceFlags(ChannelReal *voice, uint32_t clear, uint32_t set) {
  const bool stream = voice->isStream() && mHost;
  if (stream) mHost->lockStreams();
  voice->mFlags = (voice->mFlags & ~clear) | set;
  if (stream) mHost->unlockStreams();
}

// Puts in neutral values: with m3DLevel at 1 and these results, the distance, cone and occlusion
// factors in getAudibility all come out as 1.
void ChannelI::reset3DResults() {
  mDistanceVolume = 1.0f;
  mConeVolume = 1.0f;
  mDirectGain = 1.0f;
  m3DLevel = 1.0f;
  mDopplerFactor = 1.0f;
  mDirectOcclusion = 0.0f;
  mReverbOcclusion = 0.0f;
}

// A silenced channel sends 0 while mVolume keeps the requested level, so lifting the mute can
// bring it back.
void ChannelI::sendVolume() {
  float v = (mFlags & KREL_CHANNELI_SILENCED) ? 0.0f : mVolume;
  eachVoice([v](ChannelReal *voice) { return voice->setVolume(v); });
}

// Records the channel's own pause flag, then sends the voices the combined state of channel and
// group. The first unpause after a play also ends the set-up state.
KREL_RESULT ChannelI::setPaused(bool paused) {
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  if (paused) {
    mFlags |= KREL_CHANNELI_PAUSED;
  } else {
    mFlags &= ~KREL_CHANNELI_PAUSED;
    if (mFlags & KREL_CHANNELI_SETUP) {
      // Must be cleared before the calls below, since updateAudibility and update both return at
      // once while it is set.
      mFlags &= ~KREL_CHANNELI_SETUP;
      updateAudibility();
      // Occlusion starts at its target.
      if (mVoices[0]->mMode & KREL_MODE_3D) update(0, true);
    }
  }
  // The group's pause is not copied into mFlags. A channel unpaused inside a paused group has its
  // own flag clear but its voices stay paused, and calling setPaused again with the own flag works
  // out the state afresh.
  bool effective = (mFlags & KREL_CHANNELI_PAUSED) || (mGroup && mGroup->effectivePaused());
  return eachVoice([this, effective](ChannelReal *voice) {
    setVoiceFlags(voice, effective ? 0 : KREL_VOICE_PAUSED, effective ? KREL_VOICE_PAUSED : 0);
    return voice->setPaused(effective);
  });
}

KREL_RESULT ChannelI::getPaused(bool *pausedOut) {
  if (!pausedOut) return KREL_ERR_INVALID_PARAM;
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  // With a pause clock set and the own flag clear, the channel's flag can't tell whether the clock
  // has paused the voice, so the voice is asked.
  if ((mFlags & (KREL_CHANNELI_PAUSED | KREL_CHANNELI_PAUSE_CLOCK)) == KREL_CHANNELI_PAUSE_CLOCK) {
    return mVoices[0]->getPaused(pausedOut);
  }
  *pausedOut = (mFlags & KREL_CHANNELI_PAUSED) != 0;
  return KREL_OK;
}

// KREL_CHANNELI_MUTED is the channel's own wish, KREL_CHANNELI_SILENCED the result of that wish or
// a muted group. Unmuting a channel in a muted group therefore leaves it silenced. Calling this
// with the unchanged own flag brings the result up to date after a group change.
KREL_RESULT ChannelI::setMute(bool mute) {
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  if (mute) {
    mFlags |= KREL_CHANNELI_MUTED;
  } else {
    mFlags &= ~KREL_CHANNELI_MUTED;
  }
  if (mute || (mGroup && mGroup->effectiveMuted())) {
    mFlags |= KREL_CHANNELI_SILENCED;
  } else {
    mFlags &= ~KREL_CHANNELI_SILENCED;
    mVolume = boundedFloat(mVolume, 0.0f, 1.0f);
  }
  sendVolume();
  return updateAudibility();
}

KREL_RESULT ChannelI::getMute(bool *muteOut) {
  if (!muteOut) return KREL_ERR_INVALID_PARAM;
  *muteOut = (mFlags & KREL_CHANNELI_MUTED) != 0;
  return KREL_OK;
}

KREL_RESULT ChannelI::setVolume(float volume, bool force) {
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  volume = boundedFloat(volume, 0.0f, 1.0f);
  // Compared after bounding, so asking for 1.5 on a channel already at 1.0 is no change. `force`
  // is for callers that need the audibility worked out again although the channel's own volume is
  // the same.
  bool changed = volume != mVolume;
  mVolume = volume;
  float v = (mFlags & KREL_CHANNELI_SILENCED) ? 0.0f : volume;
  KREL_RESULT last = KREL_OK;
  for (int i = 0; i < mVoiceCount; ++i) {
    if (mVoices[i]) last = mVoices[i]->setVolume(v);
  }
  if (changed || force) return updateAudibility();
  return last;
}

KREL_RESULT ChannelI::getVolume(float *volumeOut) {
  if (!volumeOut) return KREL_ERR_INVALID_PARAM;
  *volumeOut = mVolume;
  return KREL_OK;
}

// Bounds the rate by the limits of voice 0 and gives all voices the same value. A negative rate
// plays backwards, as the sync point code takes it.
KREL_RESULT ChannelI::setFrequency(float frequency) {
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  if (std::isnan(frequency)) frequency = mFrequency;  // kept
  frequency = boundedFloat(frequency, mVoices[0]->mMinFrequency, mVoices[0]->mMaxFrequency);
  // When the direction turns, the sync cursor points to the wrong side of the position: it marks
  // the next point ahead, which going backwards must be the next one behind. It is then placed
  // anew without reporting anything.
  bool turned = (mFrequency < 0.0f && frequency > 0.0f) || (mFrequency > 0.0f && frequency < 0.0f);
  mFrequency = frequency;
  KREL_RESULT r = eachVoice([frequency](ChannelReal *voice) { return voice->setFrequency(frequency); });
  if (mSyncCursor && turned) updateSyncPoints(true);
  return r;
}

KREL_RESULT ChannelI::getFrequency(float *frequencyOut) {
  if (!frequencyOut) return KREL_ERR_INVALID_PARAM;
  *frequencyOut = mFrequency;
  return KREL_OK;
}

// A NaN becomes centre. The value is stored in any case, but it goes to the voices just for a 2-D
// channel and with `apply` equal to 1.
KREL_RESULT ChannelI::setPan(float pan, int apply) {
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  mPan = std::isnan(pan) ? 0.0f : boundedFloat(pan, -1.0f, 1.0f);
  mLevelMode = 0;
  if ((mVoices[0]->mMode & KREL_MODE_3D) || apply != 1) return KREL_OK;
  float p = mPan;
  return eachVoice([p](ChannelReal *voice) { return voice->setPan(p, 1.0f); });
}

KREL_RESULT ChannelI::getPan(float *panOut) {
  if (!panOut) return KREL_ERR_INVALID_PARAM;
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  if (mVoices[0]->mMode & KREL_MODE_3D) return KREL_ERR_NEEDS_2D;
  *panOut = mPan;
  return KREL_OK;
}

KREL_RESULT ChannelI::setDelay(int kind, uint32_t first, uint32_t second) {
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  // The two halves make one 64-bit clock: first = 1, second = 0 gives 4294967296. Kind 0 is
  // different, as it takes `first` as milliseconds of linger and ignores `second`.
  uint64_t clock = (static_cast<uint64_t>(first) << 32) | second;
  switch (kind) {
    case 0:
      mLingerMs = first;
      return KREL_OK;
    case 1:
      mStartClock = clock;
      break;
    case 2:
      mEndClock = clock;
      break;
    case 3:
      mPauseClock = clock;
      mFlags |= KREL_CHANNELI_PAUSE_CLOCK;
      break;
    default:
      return KREL_ERR_INVALID_PARAM;
  }
  // The voices' setDelay takes no arguments, so the clock has to be stored on the channel before
  // this call.
  return eachVoice([](ChannelReal *voice) { return voice->setDelay(); });
}

namespace {

// Units that setPosition hands to sequencePosition. KREL_TIMEUNIT_SEQUENCE is not listed here,
// although sequencePosition uses it to ask voice 0 for the current entry.
constexpr KREL_TIMEUNIT kSequenceUnits = KREL_TIMEUNIT_SEQUENCE_MS | KREL_TIMEUNIT_SEQUENCE_PCM |
                                         KREL_TIMEUNIT_SEQUENCE_PCMBYTES | KREL_TIMEUNIT_SEQUENCE_START;

// Null when the entry names a sub-sound outside the table or there is no table. lengthIn counts a
// null sound as 0, so such an entry adds nothing to a sum of lengths.
SoundI *sequenceEntrySound(const SoundI *sound, int entry) {
  const int sub = sound->mSequence[entry].subSound;
  if (!sound->mSubSounds || sub < 0 || sub >= sound->mSubSoundCount) return nullptr;
  return sound->mSubSounds[sub];
}

uint32_t lengthIn(SoundI *sound, KREL_TIMEUNIT unit) {
  uint32_t length = 0;
  if (sound) sound->getLength(&length, unit);
  return length;
}

// A position in ms or PCM bytes of `sound` as PCM frames.
uint32_t toFrames(const SoundI *sound, uint32_t position, KREL_TIMEUNIT unit) {
  if (unit == KREL_TIMEUNIT_MS) {
    // 1500 ms at 44100 Hz gives 66150 frames; a fraction is cut off.
    const double frames = static_cast<double>(position) / 1000.0 * sound->mDefaultFrequency;
    if (!(frames >= 0.0)) return 0;  // NaN or a negative frequency
    // Converting a double beyond the 32-bit range is undefined in C++, so large results are held
    // at the maximum.
    return frames >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(frames);
  }
  if (unit == KREL_TIMEUNIT_PCMBYTES) {
    uint32_t frames = 0;
    return samplesFromBytes(position, sound->mFormat, sound->mChannels, &frames) == KREL_OK ? frames : 0;
  }
  return position;
}

}  // namespace

// Turns a position relative to a sequence entry into one relative to the whole sequence, by adding
// the lengths of the entries before it. With entries of 1000, 500 and 800 frames,
// KREL_TIMEUNIT_SEQUENCE_START 2 becomes 1500 in PCM. The caller's position and unit are written
// just on success.
KREL_RESULT ChannelI::sequencePosition(uint32_t *positionInOut, KREL_TIMEUNIT *unitInOut) {
  SoundI *sound = getCurrentSound();
  if (!sound || !sound->mSequence || sound->mSequenceCount <= 0 || sound->mSubSoundCount <= 0) {
    return KREL_ERR_INVALID_PARAM;
  }
  uint32_t position = *positionInOut;
  KREL_TIMEUNIT unit = *unitInOut;
  int entry = 0;
  if (unit == KREL_TIMEUNIT_SEQUENCE_START) {
    if (position >= static_cast<uint32_t>(sound->mSequenceCount)) return KREL_ERR_INVALID_POSITION;
    entry = static_cast<int>(position);
    position = 0;
    unit = KREL_TIMEUNIT_PCM;
  } else {
    // The other sequence units count from the start of the entry voice 0 is playing now, so that
    // entry is looked up first.
    uint32_t current = 0;
    KREL_RESULT r = mVoices[0]->getPosition(&current, KREL_TIMEUNIT_SEQUENCE);
    if (r != KREL_OK) return r;
    if (current >= static_cast<uint32_t>(sound->mSequenceCount)) return KREL_ERR_INVALID_POSITION;
    entry = static_cast<int>(current);
    unit = unit == KREL_TIMEUNIT_SEQUENCE_MS ? KREL_TIMEUNIT_MS
                                             : (unit == KREL_TIMEUNIT_SEQUENCE_PCM ? KREL_TIMEUNIT_PCM
                                                                                   : KREL_TIMEUNIT_PCMBYTES);
    SoundI *member = sequenceEntrySound(sound, entry);
    if (!member) return KREL_ERR_INVALID_POSITION;
    if (member->mParent && member->mParent->mSubSoundBlock && unit != KREL_TIMEUNIT_PCM) {
      position = toFrames(member, position, unit);
      unit = KREL_TIMEUNIT_PCM;
    }
    if (position >= lengthIn(member, unit)) return KREL_ERR_INVALID_POSITION;
  }
  // Summed in 64 bits so that many 32-bit lengths can't wrap round and pass the range check below.
  uint64_t total = position;
  for (int i = 0; i < entry; ++i) total += lengthIn(sequenceEntrySound(sound, i), unit);
  if (total > 0xFFFFFFFFu) return KREL_ERR_INVALID_POSITION;
  *positionInOut = static_cast<uint32_t>(total);
  *unitInOut = unit;
  return KREL_OK;
}

// Checks the position first, then sets the sequence entry, then seeks the voices, and last moves
// the sync cursor. KREL_TIMEUNIT_UNANSWERED, or a channel without a sound, skips the checks and
// goes straight to the voices.
KREL_RESULT ChannelI::setPosition(uint32_t position, KREL_TIMEUNIT unit) {
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  SoundI *sound = getCurrentSound();
  if (sound && unit != KREL_TIMEUNIT_UNANSWERED) {
    if (unit & kSequenceUnits) {
      KREL_RESULT r = sequencePosition(&position, &unit);
      if (r != KREL_OK) return r;
    } else {
      uint32_t length = 0;
      KREL_RESULT r = sound->getLength(&length, unit);
      if (r != KREL_OK) return r;
      // The length itself is already out of range: a sound of 1000 frames takes 0 to 999.
      if (position >= length) return KREL_ERR_INVALID_POSITION;
    }
    if (sound->mSubSoundCount > 0 && sound->mSequence && sound->mSequenceCount > 0) {
      // The entry that holds the position becomes every voice's entry.
      uint64_t frames = toFrames(sound, position, unit);
      // Walks the entries, taking off each length that lies before the position. With 1000, 500
      // and 800 frames, position 1200 leaves 200, which is below 500, so entry 1 is chosen.
      // Entries of length 0 are passed over, and the last entry takes whatever remains.
      int entry = 0;
      for (; entry < sound->mSequenceCount - 1; ++entry) {
        const uint32_t length = lengthIn(sequenceEntrySound(sound, entry), KREL_TIMEUNIT_PCM);
        if (frames < length) break;
        frames -= length;
      }
      // This sets the entry index alone. The voices are still given the position in the whole
      // sequence below, not the remainder left in `frames`.
      eachVoice([entry](ChannelReal *voice) {
        voice->mLoop.sentenceIndex = entry;
        return KREL_OK;
      });
    }
  }
  for (int i = 0; i < mVoiceCount; ++i) {
    if (!mVoices[i]) continue;
    KREL_RESULT r = mVoices[i]->setPosition(position, unit);
    // A voice that rejects the position doesn't keep the others from seeking; other errors end the
    // loop with the earlier voices already moved.
    if (r != KREL_OK && r != KREL_ERR_INVALID_POSITION) return r;
  }
  // Points jumped over by the seek are not reported, because the cursor is simply set at the new
  // place.
  return updateSyncPoints(true);
}

KREL_RESULT ChannelI::getPosition(uint32_t *positionOut, KREL_TIMEUNIT unit) {
  if (!positionOut) return KREL_ERR_INVALID_PARAM;
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  return mVoices[0]->getPosition(positionOut, unit);
}

KREL_RESULT ChannelI::setLoopPoints(uint32_t start, KREL_TIMEUNIT startUnit, uint32_t end, KREL_TIMEUNIT endUnit) {
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  auto supported = [](KREL_TIMEUNIT u) { return u == 1 || u == 2 || u == 4; };
  if (!supported(startUnit) || !supported(endUnit)) return KREL_ERR_FORMAT;
  // A voice that plays a DSP unit has no sound to loop. This test also makes `played` non-null for
  // the conversions below.
  if (!mVoices[0]->mSound) return KREL_ERR_INVALID_PARAM;
  const SoundI *played = getCurrentSound();
  start = toFrames(played, start, startUnit);
  end = toFrames(played, end, endUnit);
  // Compared in frames, after conversion: at 500 Hz, 0 ms and 1 ms both become frame 0 and are
  // refused.
  if (start >= end) return KREL_ERR_INVALID_PARAM;
  // end - start + 1 would wrap to an empty loop.
  if (end == 0xFFFFFFFFu && start == 0) return KREL_ERR_INVALID_PARAM;
  // The end is part of the loop: start 0 and end 999 give a length of 1000.
  return eachVoice([start, end](ChannelReal *voice) { return voice->setLoopPoints(start, end - start + 1); });
}

KREL_RESULT ChannelI::setLoopCount(int count) {
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  if (count < -1) return KREL_ERR_INVALID_PARAM;
  return eachVoice([count](ChannelReal *voice) { return voice->setLoopCount(count); });
}

KREL_RESULT ChannelI::setCallback(KREL_CHANNEL_CALLBACK callback) {
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  mCallback = callback;
  return KREL_OK;
}

KREL_RESULT ChannelI::setUserData(void *userData) {
  mUserData = userData;
  return KREL_OK;
}

KREL_RESULT ChannelI::getUserData(void **userDataOut) {
  if (!userDataOut) return KREL_ERR_INVALID_PARAM;
  *userDataOut = mUserData;
  return KREL_OK;
}

KREL_RESULT ChannelI::getCurrentSound(SoundI **soundOut) {
  if (!soundOut) return KREL_ERR_INVALID_PARAM;
  *soundOut = nullptr;
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  *soundOut = getCurrentSound();
  return KREL_OK;
}

// Voices of a multi-voice sample each hold their own sub-sample, so this returns the play owner,
// which is the sound the counts belong to, rather than the voice's piece.
SoundI *ChannelI::getCurrentSound() {
  SoundI *s = mVoices[0] ? mVoices[0]->mSound : nullptr;
  return playOwnerOf(s);
}

KREL_RESULT ChannelI::getCurrentDSP(DSPI **unitOut) {
  if (!unitOut) return KREL_ERR_INVALID_PARAM;
  *unitOut = nullptr;
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  *unitOut = mVoices[0]->mDSP;
  return KREL_OK;
}

KREL_RESULT ChannelI::getDSPHead(DSPI **unitOut) {
  if (!unitOut) return KREL_ERR_INVALID_PARAM;
  *unitOut = nullptr;
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  return mVoices[0]->getDSPHead(unitOut);
}

KREL_RESULT ChannelI::addDSP(DSPI *unit, DSPConnectionI **connectionOut) {
  if (!unit) return KREL_ERR_INVALID_PARAM;
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  DSPI *head = nullptr;
  KREL_RESULT r = mVoices[0]->getDSPHead(&head);
  if (r != KREL_OK) return r;
  r = head->insertInput(unit, 0, 0, connectionOut);
  if (r != KREL_OK) return r;
  // Remembered after a successful insert, so that restoreVoiceState can put the unit into the head
  // of a replacement voice.
  mAddedDSP = unit;
  return KREL_OK;
}

KREL_RESULT ChannelI::setReverbProperties(const KREL_REVERB_CHANNEL_SETTINGS *properties) {
  if (!properties) return KREL_ERR_INVALID_PARAM;
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  return eachVoice([properties](ChannelReal *voice) { return voice->setReverbProperties(properties); });
}

KREL_RESULT ChannelI::getReverbProperties(KREL_REVERB_CHANNEL_SETTINGS *properties) {
  if (!properties) return KREL_ERR_INVALID_PARAM;
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  return eachVoice([properties](ChannelReal *voice) { return voice->getReverbProperties(properties); });
}

KREL_RESULT ChannelI::getVoiceMode(KREL_MODE *modeOut) {
  if (!modeOut) return KREL_ERR_INVALID_PARAM;
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  *modeOut = mVoices[0]->mMode;
  return KREL_OK;
}

// Hands out the live array, not a copy, so its contents change when the voices are exchanged.
// Either output may be null.
KREL_RESULT ChannelI::getRealChannels(ChannelReal ***voicesOut, int *countOut) {
  ChannelReal **voices = mVoices;
  int count = mVoiceCount;
  if (mVoices[0] && mVoices[0]->isStream()) {
    // Only the stream voice answers isStream: its ring voices are the real ones.
    ChannelStream *stream = static_cast<ChannelStream *>(mVoices[0]);
    voices = stream->mRingVoices;
    count = stream->mRingVoiceCount;
  }
  if (voicesOut) *voicesOut = voices;
  if (countOut) *countOut = count;
  return KREL_OK;
}

// Unlinks from the old group, links at the tail of the new one and moves the heads of playing
// voices. Entering the same group again is allowed: the count goes down and up by one and the
// channel ends at the tail.
KREL_RESULT ChannelI::setChannelGroupInternal(ChannelGroupI *group, bool reapply, bool passThrough) {
  if (!group) return KREL_ERR_INVALID_PARAM;
  ChannelGroupI *old = mGroup;
  if (!mGroupNode.isEmpty()) {
    // List and count change together, since a group's mChannelCount must equal the length of its
    // list. `old` stays in a local because moveChannelGroup needs it after mGroup has changed.
    mGroupNode.removeNode();
    if (old) --old->mChannelCount;
  }
  mGroup = group;
  mGroupNode.addBefore(&group->mChannels);
  ++group->mChannelCount;
  // Voices that are playing move their heads to the new group's unit; the
  // others connect at their next set-up.
  for (int i = 0; i < mVoiceCount; ++i) {
    ChannelReal *voice = mVoices[i];
    if (!voice || voice->mChannel != this || !(voice->mFlags & KREL_VOICE_PLAYING)) continue;
    KREL_RESULT r = voice->moveChannelGroup(old, group, passThrough ? 1 : 0);
    if (r != KREL_OK) return r;
  }
  if (!reapply || !mVoices[0]) return KREL_OK;
  // Each setter is called with the channel's own value, which makes it work out the effective
  // state under the new group; setMute sends the volume as well. All three run even if one fails,
  // and the first error in this order is returned.
  KREL_RESULT r = setPaused((mFlags & KREL_CHANNELI_PAUSED) != 0);
  KREL_RESULT m = setMute((mFlags & KREL_CHANNELI_MUTED) != 0);
  KREL_RESULT v = setFrequency(mFrequency);
  if (r != KREL_OK) return r;
  return m != KREL_OK ? m : v;
}

// Slots past `count` are set to null, so no voice of an earlier, larger set remains. The old
// voices are not stopped here; that has to happen before.
KREL_RESULT ChannelI::setVoices(ChannelReal *const *voices, int count) {
  if (!voices || count < 1 || count > kMaxVoices) return KREL_ERR_INVALID_PARAM;
  for (int i = 0; i < kMaxVoices; ++i) mVoices[i] = i < count ? voices[i] : nullptr;
  mVoiceCount = count;
  return KREL_OK;
}

void ChannelI::advanceHandle() {
  // Generation 0 marks a handle not built yet, so it is first made from the system and channel
  // index. The qualified call below is needed because the plain name would find this method
  // itself.
  if (handleGeneration(mHandle) == 0) {
    mHandle = makeChannelHandle(mHost ? mHost->systemIndex() : 0, static_cast<uint32_t>(mIndex), 0);
  }
  mHandle = Krel::advanceHandle(mHandle);
  mPlayHandle = mHandle;
}

// Brings the channel to its starting state for a new play. It uses mHost unchecked, so callers
// test it first. Volume and rate are left to applySoundDefaults, which startVoices calls.
void ChannelI::resetForPlay(SoundI *sound) {
  setChannelGroupInternal(mHost->masterGroup(), false, false);
  mSyncCursor = nullptr;
  mSpeakerMode = mHost->speakerMode();
  mFlags &= ~(0x1u | 0x2u | 0x8u | 0x10u | 0x40u | 0x200u);
  mLingerMs = 0;
  mEndClock = 0;
  mPauseClock = 0;
  mStartClock = mHost->mixerClock();
  if (sound) {
    mMinDistance = sound->mMinDistance;
    mMaxDistance = sound->mMaxDistance;
    mConeInsideAngle = sound->mConeInsideAngle;
    mConeOutsideAngle = sound->mConeOutsideAngle;
    mConeOutsideVolume = sound->mConeOutsideVolume;
    // The curve is borrowed from the sound and not copied, so the sound's points must outlive
    // their use here.
    mRolloffPoints = sound->mRolloffPoints;
    mRolloffPointCount = sound->mRolloffPointCount;
  } else {
    mMinDistance = 1.0f;
    mMaxDistance = 10000.0f;
    mConeInsideAngle = 360.0f;
    mConeOutsideAngle = 360.0f;
    mConeOutsideVolume = 1.0f;
    mRolloffPoints = nullptr;
    mRolloffPointCount = 0;
  }
  reset3DResults();
  mDistance = 0.0f;
  mTargetDirectOcclusion = mTargetReverbOcclusion = 0.0f;
  mConeOrientation = KREL_VECTOR{0.0f, 0.0f, 1.0f};
  mDopplerLevel = 1.0f;
  if (DSPSystem *dsp = mHost->dspSystem()) {
    if (dsp->mainReverb) {
      for (int instance = 0; instance < 4; ++instance) dsp->mainReverb->resetChannel(instance, mIndex);
    }
    if (dsp->reverb3D) dsp->reverb3D->resetChannel(0, mIndex);
  }
  mHost->resetUserReverbs(mIndex);
}

// Starts the voices held: set-up and pause are both set, and leaving that state is up to the
// caller through setPaused(false). If one voice fails to start, its error is returned and those
// before it are already running.
KREL_RESULT ChannelI::startVoices(bool paused, bool reset, bool startMuted) {
  mFlags |= KREL_CHANNELI_SETUP | KREL_CHANNELI_PAUSED;
  eachVoice([this](ChannelReal *voice) {
    setVoiceFlags(voice, 0, KREL_VOICE_PAUSED);
    return voice->setPaused(true);
  });
  if (reset) {
    // Fade and target start equal, so no fade is under way: 0 for a muted start, 1 otherwise.
    mStartFade = mStartFadeTarget = startMuted ? 0.0f : 1.0f;
    applySoundDefaults();
    eachVoice([](ChannelReal *voice) { return voice->setPosition(0, KREL_TIMEUNIT_PCM); });
  }
  mSystemNode.removeNode();
  mSystemNode.addBefore(mHost->inUseList());
  for (int i = 0; i < mVoiceCount; ++i) {
    KREL_RESULT r = mVoices[i]->start();
    if (r != KREL_OK) return r;
    // Marked as playing once start has succeeded; setChannelGroupInternal moves the heads of
    // voices with this flag, and the stop path uses it to spot a restart.
    setVoiceFlags(mVoices[i], KREL_VOICE_ALLOCATED | KREL_VOICE_STOPPED, KREL_VOICE_PLAYING);
  }
  mFlags &= ~KREL_CHANNELI_STOP_PENDING;
  (void)paused;
  return KREL_OK;
}

// Binds each voice to the sound, sets it up, starts the voices held and then unpauses if asked.
// With `reset` false the channel keeps its own settings, which is how setVirtual carries a play
// over to another voice.
KREL_RESULT ChannelI::playSound(SoundI *sound, bool paused, bool reset, bool startMuted) {
  if (!sound) return KREL_ERR_INVALID_PARAM;
  if (!mVoices[0] || !mHost) return KREL_ERR_INVALID_HANDLE;
  // A sound that has sub-sounds can be played itself just when it has both a length and a
  // sequence.
  if (sound->mSubSoundCount > 0 && (sound->mLength == 0 || sound->mSequenceCount == 0)) return KREL_ERR_NO_SUBSOUND_DATA;
  if (reset) resetForPlay(sound);
  // Several voices on a sound that isn't a stream mean one sub-sample per voice, voice i taking
  // sub-sample i. A single voice or a stream uses the sound as it is.
  Sample *sample = mVoiceCount > 1 && !sound->isStream() ? sound->asSample() : nullptr;
  if (mVoiceCount > 1 && !sound->isStream() && !sample) return KREL_ERR_INVALID_PARAM;
  for (int i = 0; i < mVoiceCount; ++i) {
    ChannelReal *voice = mVoices[i];
    if (!voice) return KREL_ERR_INVALID_HANDLE;
    SoundI *own = sound;
    if (sample) {
      if (i >= sample->mSubSampleCount || !sample->mSubSamples[i]) return KREL_ERR_INVALID_PARAM;
      own = sample->mSubSamples[i];
    }
    voice->mSound = own;
    voice->mSubChannel = i;
    voice->mDSP = nullptr;
    voice->attach(this);
    // Length, mode and loop come from the played sound, not from the voice's sub-sample, so all
    // voices loop alike. They are set before setupSound, which gets no arguments.
    voice->mLength = sound->mLength;
    voice->mMode = sound->mMode;
    voice->mLoop.loopStart = sound->mLoopStart;
    voice->mLoop.loopLength = sound->mLoopLength;
    voice->mLoop.loopCount = sound->mLoopCount;
    voice->mLoop.loopMode = sound->mMode & (KREL_MODE_LOOP_OFF | KREL_MODE_LOOP_FORWARD | KREL_MODE_LOOP_PINGPONG);
    voice->mLoop.sentenceIndex = 0;
    KREL_RESULT r = voice->setupSound();  // marks the voice attached
    if (r != KREL_OK) return r;
  }
  sound->mFlags |= SoundI::FLAG_PLAYED;
  if (sound->mParent) sound->mParent->mFlags |= SoundI::FLAG_PLAYED;
  KREL_RESULT r = startVoices(paused, reset, startMuted);
  if (r != KREL_OK) return r;
  // Counted once per play, not per voice; stopWithFlags matches this by counting down for voice 0
  // alone.
  ++sound->mPlayCount;
  if (SoundGroupI *group = sound->mSoundGroup) {
    mHost->lockSoundList();
    group->moveToFront();
    mHost->unlockSoundList();
  }
  if (reset) placeAtListener();
  // resetForPlay entered the master group without re-applying its state, so a muted master group
  // is taken into account here. The channel's own mute flag keeps its value.
  if (reset && mHost->masterGroup()->mMute) setMute((mFlags & KREL_CHANNELI_MUTED) != 0);
  // Head and tail are sentinels, so the list holds a point just when head->next isn't the tail.
  if (sound->mSyncHead && sound->mSyncHead->next != sound->mSyncTail) {
    mSyncCursor = sound->mSyncHead->next;
    mSyncPosition = 0;
  }
  if (!paused) return setPaused(false);
  return KREL_OK;
}

// The same course as playSound but with one unit shared by all voices. Without a sound there is no
// play count, sound group or sync point to handle.
KREL_RESULT ChannelI::playDSP(DSPI *unit, bool paused, bool reset, bool startMuted) {
  if (!unit) return KREL_ERR_INVALID_PARAM;
  if (!mVoices[0] || !mHost) return KREL_ERR_INVALID_HANDLE;
  if (reset) resetForPlay(nullptr);
  for (int i = 0; i < mVoiceCount; ++i) {
    ChannelReal *voice = mVoices[i];
    if (!voice) return KREL_ERR_INVALID_HANDLE;
    voice->mSound = nullptr;
    voice->mSubChannel = i;
    voice->mDSP = unit;
    voice->attach(this);
    voice->mMode = 0x48;
    voice->mLoop.loopStart = 0;
    // Loop count -1 is also the lowest value setLoopCount accepts.
    voice->mLoop.loopLength = 0xFFFFFFFF;
    voice->mLoop.loopCount = -1;
    voice->mLoop.sentenceIndex = 0;
    KREL_RESULT r = voice->setupDSP();
    if (r != KREL_OK) return r;
  }
  KREL_RESULT r = startVoices(paused, reset, startMuted);
  if (r != KREL_OK) return r;
  if (reset) placeAtListener();
  if (reset && mHost->masterGroup()->mMute) setMute((mFlags & KREL_CHANNELI_MUTED) != 0);
  if (!paused) return setPaused(false);
  return KREL_OK;
}

// The flags choose the extra steps: 0x1 new handle, 0x2 return to the free list, 0x4 forget
// callback and sync cursor, 0x8 call the callback, 0x10 go back to the master group, 0x20 allow a
// linger, 0x40 report passed sync points, 0x80 keep the level array. Stopping a channel whose
// voice 0 is already stopped does nothing.
KREL_RESULT ChannelI::stopWithFlags(uint32_t flags) {
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  if (mVoices[0]->mFlags & KREL_VOICE_STOPPED) return KREL_OK;
  // While linger time is left the stop is put off. update counts mLingerMs down once the pending
  // flag is set, and a later call that finds 0 goes through.
  if ((flags & 0x20) && mLingerMs) {
    mFlags |= KREL_CHANNELI_STOP_PENDING;
    return KREL_OK;
  }
  // Has to come before the voices stop, as it reads the position of voice 0.
  if (flags & 0x40) updateSyncPoints(false);
  for (int i = 0; i < mVoiceCount; ++i) {
    if (mVoices[i]) setVoiceFlags(mVoices[i], 0x1F0u, KREL_VOICE_STOPPED);
  }
  if ((flags & 0x10) && mHost) setChannelGroupInternal(mHost->masterGroup(), false, false);
  for (int i = 0; i < mVoiceCount; ++i) {
    ChannelReal *voice = mVoices[i];
    if (!voice) continue;
    KREL_RESULT r = voice->stop();
    if (r != KREL_OK) return r;
    if (i == 0 && voice->mSound) {
      SoundI *owner = playOwnerOf(voice->mSound);
      if (owner->mPlayCount > 0) --owner->mPlayCount;
      // The stop time is noted when the last play of the sound ends, not at each stop.
      if (owner->mPlayCount == 0 && mHost) owner->mLastStopClock = mHost->mixerClock();
    }
  }
  if (flags & 0x2) {
    if (!mHost) return KREL_ERR_INVALID_PARAM;
    mLingerMs = 0;
    mStartClock = 0;
    // A channel without voices must not be linked in either sorted list (see checkInvariants). The
    // kUnsorted keys also allow the voices to be dropped further down.
    mPriorityLink.remove();
    mGroupOrderLink.remove();
    mPriorityKey = mGroupOrderKey = kUnsorted;
    mSystemNode.removeNode();
    mSystemNode.addAfter(mHost->freeList());
    mFlags &= ~KREL_CHANNELI_WAS_PENDING;
    mAddedDSP = nullptr;
  }
  mFlags &= ~(0x80u | KREL_CHANNELI_SETUP);
  // The callback may play something on this same channel and thereby replace mVoices, so the
  // clean-up works on a copy taken before it.
  ChannelReal *voices[kMaxVoices];
  std::memcpy(voices, mVoices, sizeof(voices));
  int count = mVoiceCount;
  if ((flags & 0x8) && mCallback) mCallback(mHandle, 0, nullptr, nullptr);
  for (int i = 0; i < count; ++i) {
    ChannelReal *voice = voices[i];
    if (!voice) continue;
    // A voice that is playing again in its own slot was restarted from the callback and keeps its
    // sound. The others are detached.
    bool restarted = (voice->mFlags & KREL_VOICE_PLAYING) && mVoices[i] == voice;
    if (restarted) continue;
    const bool stream = voice->mSound && voice->mSound->isStream() && mHost;
    if (stream) mHost->lockStreams();
    voice->mSound = nullptr;
    voice->mDSP = nullptr;
    voice->attach(nullptr);
    if (stream) mHost->unlockStreams();
  }
  // The voices are dropped when the channel holds no place in the priority order and no new play
  // is being set up. In a stop without 0x2 a sorted channel keeps its pointers, and setVirtual
  // then overwrites them.
  if (mPriorityKey == kUnsorted && !(mFlags & KREL_CHANNELI_SETUP)) {
    for (int i = 0; i < kMaxVoices; ++i) mVoices[i] = nullptr;
    if (flags & 0x4) {
      mCallback = nullptr;
      mSyncCursor = nullptr;
    }
    // The index part stays and the generation moves on, so handles from the finished play no
    // longer match this channel.
    if (flags & 0x1) mHandle = (mPlayHandle & ~kHandleGenerationMask) | nextGeneration(handleGeneration(mPlayHandle));
  }
  if (!(flags & 0x80) && mLevels) {
    if (SpeakerLevelsPool *pool = mHost ? mHost->speakerLevelsPool() : nullptr) pool->free(mLevels);
    mLevels = nullptr;
  }
  return KREL_OK;
}

// One playing voice is enough for true. The query can also change state: it starts the linger
// countdown, or takes the finished channel out of the sorting.
KREL_RESULT ChannelI::isPlaying(bool *playingOut) {
  if (!playingOut) return KREL_ERR_INVALID_PARAM;
  *playingOut = false;
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  if (mVoices[0]->mFlags & KREL_VOICE_STOPPED) return KREL_OK;
  for (int i = 0; i < mVoiceCount; ++i) {
    bool p = false;
    KREL_RESULT r = mVoices[i]->isPlaying(&p);
    if (r != KREL_OK) return r;
    if (p) *playingOut = true;
  }
  if (*playingOut) return KREL_OK;
  // The voices have ended but linger time is left, so the channel still counts as playing until
  // update has run the time down to 0.
  if (mLingerMs) {
    mFlags |= KREL_CHANNELI_STOP_PENDING;
    *playingOut = true;
    return KREL_OK;
  }
  if (mHost) {
    mPriorityLink.place(mHost->priorityList(), kUnsorted);
    // With this key the next stopWithFlags also drops the voice pointers, even without flag 0x2.
    mPriorityKey = kUnsorted;
    if (SoundGroupI *group = playedSoundGroup()) group->placeChannel(this, kUnsorted);
  }
  return KREL_OK;
}

// One tick: occlusion and 3-D results come first, as the voices' updates and the audibility build
// on them. A channel still in set-up is left alone.
KREL_RESULT ChannelI::update(uint32_t elapsedMs, bool first) {
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  if (mFlags & KREL_CHANNELI_SETUP) return KREL_OK;
  updateOcclusion(elapsedMs, first);
  // Held at 0 instead of wrapping: 30 ms left and 50 ms elapsed gives 0.
  if ((mFlags & KREL_CHANNELI_STOP_PENDING) && mLingerMs) mLingerMs = mLingerMs > elapsedMs ? mLingerMs - elapsedMs : 0;
  KREL_RESULT r3 = calculate3D();
  if (r3 != KREL_OK) return r3;
  for (int i = 0; i < mVoiceCount; ++i) {
    KREL_RESULT r = mVoices[i]->updatePre();
    if (r != KREL_OK) return r;
  }
  updateSyncPoints(false);
  if (mVoices[0]->mFlags & KREL_VOICE_STOPPED) return KREL_OK;
  for (int i = 0; i < mVoiceCount; ++i) {
    KREL_RESULT r = mVoices[i]->update(elapsedMs);
    if (r != KREL_OK) return r;
  }
  ChannelWorld *world = mHost ? mHost->world() : nullptr;
  if ((mFlags & KREL_CHANNELI_3D_PENDING) || (world && world->settingsChanged())) {
    // The pending flag is dropped just on success, so a failed update is tried again on the next
    // tick.
    if (updateAudibility() == KREL_OK) mFlags &= ~KREL_CHANNELI_3D_PENDING;
  }
  return KREL_OK;
}

// With `reposition` the cursor is set at the current position and nothing is reported. Without it,
// the points passed since the last call are reported and the cursor moves past them.
KREL_RESULT ChannelI::updateSyncPoints(bool reposition) {
  if (!mVoices[0] || !mVoices[0]->mSound) return KREL_OK;
  SoundI *owner = playOwnerOf(mVoices[0]->mSound);
  SyncPoint *head = owner->mSyncHead;
  SyncPoint *tail = owner->mSyncTail;
  if (!head || head->next == tail) return KREL_OK;
  if (!mSyncCursor) mSyncCursor = head->next;
  uint32_t position = 0;
  mVoices[0]->getPosition(&position, KREL_TIMEUNIT_PCM);
  bool forward = mFrequency > 0.0f;
  bool backward = mFrequency < 0.0f;
  if (reposition) {
    // Forwards, or at rate 0, the cursor goes to the first point at or after the position;
    // backwards, to the last point at or before it. With points at 100, 500 and 900 and position
    // 600, that is 900 or 500.
    if (forward || !backward) {
      SyncPoint *p = head->next;
      while (p != tail && p->offset < position) p = p->next;
      mSyncCursor = p;
    } else {
      SyncPoint *p = tail->prev;
      while (p != head && p->offset > position) p = p->prev;
      mSyncCursor = p;
    }
    mSyncPosition = position;
    return KREL_OK;
  }
  // Here the list can also hold points of other sub-sounds. Those move the cursor on but cause no
  // callback.
  bool bank = owner->mParent && owner->mParent->mSubSoundBlock;
  auto report = [this, bank, owner](SyncPoint *p) {
    if (mCallback && (!bank || p->subSound == owner->mSubSoundIndex)) {
      mCallback(mHandle, 2, reinterpret_cast<void *>(static_cast<intptr_t>(p->index)), nullptr);
    }
  };
  // A run to the far end leaves the cursor on a sentinel, and the loops below stop on either one.
  // After a turn it must step back to a real point, or nothing more would be reported.
  if (forward && mSyncCursor == head) mSyncCursor = head->next;
  if (backward && mSyncCursor == tail) mSyncCursor = tail->prev;
  if (forward) {
    // Going forwards, a smaller position than last time means the sound has looped. With points at
    // 100, 500 and 900, a step from 850 to 200 reports 900, then starts over and reports 100.
    // Playing backwards mirrors this.
    if (position < mSyncPosition) {
      for (; mSyncCursor != tail && mSyncCursor != head; mSyncCursor = mSyncCursor->next) report(mSyncCursor);
      mSyncCursor = head->next;
    }
    // Strictly less: a point exactly at the position waits for the next call, so it is reported
    // once.
    while (mSyncCursor != tail && mSyncCursor != head && mSyncCursor->offset < position) {
      report(mSyncCursor);
      mSyncCursor = mSyncCursor->next;
    }
  } else if (backward) {
    if (position > mSyncPosition) {
      for (; mSyncCursor != head && mSyncCursor != tail; mSyncCursor = mSyncCursor->prev) report(mSyncCursor);
      mSyncCursor = tail->prev;
    }
    while (mSyncCursor != head && mSyncCursor != tail && mSyncCursor->offset > position) {
      report(mSyncCursor);
      mSyncCursor = mSyncCursor->prev;
    }
  }
  mSyncPosition = position;
  return KREL_OK;
}

KREL_RESULT ChannelI::getAudibility(float *audibilityOut, bool withFade) {
  if (!audibilityOut) return KREL_ERR_INVALID_PARAM;
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  if (mFlags & KREL_CHANNELI_MUTED) {
    *audibilityOut = 0.0f;
    return KREL_OK;
  }
  float fade = withFade ? mStartFade : 1.0f;
  float groupVolume = mGroup ? mGroup->mEffectiveVolume : 1.0f;
  if (!(mVoices[0]->mMode & KREL_MODE_3D)) {
    *audibilityOut = mVolume * groupVolume * fade;
    return KREL_OK;
  }
  float groupDirect = mGroup ? mGroup->mDirectLevel : 1.0f;
  float l = m3DLevel;
  // m3DLevel sets how far a 3-D factor counts: at 0 it becomes 1 and has no effect, at 1 it counts
  // in full. With level 0.25 a factor of 0.2 becomes 0.75 + 0.05 = 0.8.
  auto blend = [l](float f) { return l >= 1.0f ? f : (1.0f - l) + l * f; };
  *audibilityOut = mVolume * blend(mDistanceVolume) * blend(mConeVolume) * blend(1.0f - mDirectOcclusion) * fade *
                   mDirectGain * groupVolume * blend(groupDirect);
  return KREL_OK;
}

SoundGroupI *ChannelI::playedSoundGroup() const {
  SoundI *owner = playOwnerOf(mVoices[0] ? mVoices[0]->mSound : nullptr);
  return owner ? owner->mSoundGroup : nullptr;
}

float ChannelI::getAudibilityWithFade() {
  float a = 0.0f;
  getAudibility(&a, true);
  return a;
}

// Works out the audibility, decides on virtual or real, and refreshes the channel's place in both
// sorted lists. `e` includes the start fade and drives the virtual decision and the priority list;
// `a` leaves it out and orders the sound group.
KREL_RESULT ChannelI::updateAudibility() {
  if (!mHost || !mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  if (mFlags & KREL_CHANNELI_SETUP) return KREL_OK;
  float a = 0.0f;
  getAudibility(&a, false);
  float e = a * mStartFade;
  float groupDirect = mGroup ? mGroup->mDirectLevel : 1.0f;
  float groupReverb = mGroup ? mGroup->mReverbLevel : 1.0f;
  float direct = groupDirect * (1.0f - mDirectOcclusion);
  float reverb = groupReverb * (1.0f - mReverbOcclusion);
  // Quiet channels become virtual if the init flags allow it. One whose direct path is shut while
  // its reverb can still be heard stays real, for instance with direct 0 and reverb 0.5.
  bool virtualWanted = e <= mHost->virtualThreshold() && (mHost->initFlags() & KREL_INIT_QUIET_BECOMES_VIRTUAL) &&
                       !(direct <= 0.0f && reverb > 0.0f);
  // At priority 0 a stream or a DSP unit is not made virtual, however quiet it is.
  if (mPriority == 0 && (mVoices[0]->isStream() || !mVoices[0]->mSound)) virtualWanted = false;
  setVirtual(virtualWanted);
  // Each priority has its own band of 1001 keys, and louder means lower within it. Priority 128
  // runs from 128128 (full audibility) to 129128 (silent), 0.5 giving 128628, and priority 129
  // starts at 129129, so loudness can't outweigh priority.
  const uint32_t base = static_cast<uint32_t>(mPriority) * 1001u + 1000u;
  const uint32_t key = base - static_cast<uint32_t>(boundedFloat(e, 0.0f, 1.0f) * 1000.0f);
  const uint32_t groupKey = base - static_cast<uint32_t>(boundedFloat(a, 0.0f, 1.0f) * 1000.0f);
  // The list is touched just when the key has changed or the channel isn't linked, which spares a
  // search on ticks without a change.
  if (key != mPriorityLink.key || mPriorityLink.node.isEmpty()) mPriorityLink.place(mHost->priorityList(), key);
  mPriorityKey = key;
  if (SoundGroupI *group = playedSoundGroup()) {
    if (groupKey != mGroupOrderLink.key || mGroupOrderLink.node.isEmpty()) group->placeChannel(this, groupKey);
  }
  mGroupOrderKey = groupKey;
  return KREL_OK;
}

KREL_RESULT ChannelI::setPriority(int priority) {
  // The key bands and checkInvariants both rely on this range.
  if (priority < 0 || priority > 256) return KREL_ERR_INVALID_PARAM;
  mPriority = priority;
  return updateAudibility();
}

KREL_RESULT ChannelI::isVirtual(bool *virtualOut) {
  if (!virtualOut) return KREL_ERR_INVALID_PARAM;
  *virtualOut = false;
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  return mVoices[0]->isVirtual(virtualOut);
}

// Turning virtual swaps the voices for one emulated voice; turning back clears the flag and
// exchanges nothing here.
KREL_RESULT ChannelI::setVirtual(bool virtualWanted) {
  if (!virtualWanted) {
    mFlags &= ~KREL_CHANNELI_VIRTUAL;
    return KREL_OK;
  }
  if (mFlags & KREL_CHANNELI_VIRTUAL) return KREL_OK;
  if (!mVoices[0] || !mHost) return KREL_ERR_INVALID_HANDLE;
  bool emulated = false;
  KREL_RESULT r = mVoices[0]->isVirtual(&emulated);
  if (r != KREL_OK) return r;
  mFlags |= KREL_CHANNELI_VIRTUAL;
  if (emulated) return KREL_OK;
  ChannelPool *pool = mHost->emulatedPool();
  if (!pool) return KREL_ERR_INVALID_HANDLE;
  ChannelReal *voice = nullptr;
  // The new voice is obtained before anything is stopped, so a failed allocation leaves the
  // current voices playing.
  r = pool->allocateChannel(&voice, -1, 1, nullptr, 0);
  if (r != KREL_OK) return r;
  // Read together with the group before the stop: the stop clears the set-up flag and, through
  // flag 0x10, moves the channel to the master group.
  bool wasPending = (mFlags & KREL_CHANNELI_SETUP) != 0;
  ChannelGroupI *group = mGroup;
  ChannelVoiceState state;
  saveVoiceState(&state);
  // 0x10 leaves the group and 0x80 keeps the level array, whose pointer is in the saved state. The
  // handle and callback are kept, and the user's callback isn't called for this stop.
  stopWithFlags(0x90);
  setVoices(&voice, 1);
  if (state.sound) {
    // Started paused and without reset, so nothing sounds before position, loop and mute are
    // restored and the channel's own settings survive.
    playSound(state.sound, true, false, false);
  } else if (state.dsp) {
    playDSP(state.dsp, true, false, false);
  } else {
    return KREL_OK;
  }
  if (group) setChannelGroupInternal(group, true, false);
  restoreVoiceState(&state);
  // Cleared by hand so that setPaused doesn't take its end-of-set-up branch, which would enter
  // updateAudibility again from inside this swap.
  mFlags &= ~KREL_CHANNELI_SETUP;
  setPaused(state.paused != 0);
  if (wasPending) mFlags |= KREL_CHANNELI_WAS_PENDING;
  return KREL_OK;
}

KREL_RESULT ChannelI::saveVoiceState(ChannelVoiceState *state) {
  if (!state) return KREL_ERR_INVALID_PARAM;
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  ChannelReal *v = mVoices[0];
  std::memset(state, 0, sizeof(*state));
  state->levels = mLevels;
  v->getPosition(&state->position, KREL_TIMEUNIT_PCM);
  if (v->mSound) {
    state->loopStart = v->mLoop.loopStart;
    // Stored as the last frame of the loop: start 0 and length 1000 give 999, and
    // restoreVoiceState adds the 1 back. A DSP unit leaves both ends at 0, and no loop points are
    // then restored.
    state->loopEnd = v->mLoop.loopStart + v->mLoop.loopLength - 1;
    state->sound = playOwnerOf(v->mSound);
  } else {
    state->dsp = v->mDSP;
  }
  int count = -1;
  v->getLoopCount(&count);
  state->loopCount = count;
  state->muted = (mFlags & KREL_CHANNELI_MUTED) ? 1 : 0;
  bool paused = false;
  getPaused(&paused);
  state->paused = paused ? 1 : 0;
  state->mode = v->mMode;
  return KREL_OK;
}

// Re-applies the channel's settings and the saved state to the present voices. The mode goes
// first, because the steps below branch on it for 2-D or 3-D.
KREL_RESULT ChannelI::restoreVoiceState(const ChannelVoiceState *state) {
  if (!state) return KREL_ERR_INVALID_PARAM;
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  setMode(state->mode);
  mVolume = boundedFloat(mVolume, 0.0f, 1.0f);
  sendVolume();
  setFrequency(mFrequency);
  // If another level array was taken since the save, it goes back to the pool and the saved one
  // takes its place, so the channel holds one array.
  if (mLevelMode == 2 && state->levels != mLevels) {
    SpeakerLevelsPool *pool = mHost ? mHost->speakerLevelsPool() : nullptr;
    if (mLevels && pool) pool->free(mLevels);
    mLevels = state->levels;
  }
  // As the setters do, levels go only to the voices of a 2-D channel.
  if (!(mVoices[0]->mMode & KREL_MODE_3D)) resendLevels();
  if (mVoices[0]->mMode & KREL_MODE_3D) {
    const KREL_VECTOR position = mPosition3D;
    const KREL_VECTOR velocity = mVelocity;
    set3DAttributes(&position, &velocity);
  }
  eachVoice([](ChannelReal *voice) { return voice->setDelay(); });
  setPosition(state->position, KREL_TIMEUNIT_PCM);
  if (state->sound && state->loopStart < state->loopEnd) {
    eachVoice([state](ChannelReal *voice) {
      return voice->setLoopPoints(state->loopStart, state->loopEnd - state->loopStart + 1);
    });
  }
  if (state->loopCount >= -1) {
    eachVoice([state](ChannelReal *voice) { return voice->setLoopCount(state->loopCount); });
  }
  setMute(state->muted != 0);
  // Reads and re-sends the reverb settings one flag bit at a time: 0x10, 0x20, 0x40, 0x80. A
  // setting that can't be read is skipped.
  for (int i = 0; i < 4; ++i) {
    KREL_REVERB_CHANNEL_SETTINGS props = {};
    props.flags = 0x10u << i;
    if (getReverbProperties(&props) == KREL_OK) setReverbProperties(&props);
  }
  if (mAddedDSP) {
    DSPI *head = nullptr;
    // A replacement voice has its own head, so the unit added through addDSP has to be inserted
    // again.
    if (mVoices[0]->getDSPHead(&head) == KREL_OK && head) head->insertInput(mAddedDSP, 0, 0, nullptr);
  }
  if (mCallback) {
    bool emulated = false;
    mVoices[0]->isVirtual(&emulated);
    mCallback(mHandle, 1, reinterpret_cast<void *>(static_cast<intptr_t>(emulated ? 1 : 0)), nullptr);
  }
  // When called from setVirtual the channel is still in set-up, so update returns without doing
  // anything.
  return update(0, false);
}

// Beyond the ranges, this checks that the own mute implies silence, that a channel without voices
// is in neither sorted list, and that mGroup is set just when the group node is linked. The walk
// then confirms that the node really hangs in that group's list and not in another's.
bool ChannelI::checkInvariants() const {
  bool ok = mVoiceCount >= 1 && mVoiceCount <= kMaxVoices && mVolume >= 0.0f && mVolume <= 1.0f &&
            mPan >= -1.0f && mPan <= 1.0f && mPriority >= 0 && mPriority <= 256 &&
            (!(mFlags & KREL_CHANNELI_MUTED) || (mFlags & KREL_CHANNELI_SILENCED)) &&
            (mVoices[0] || mPriorityLink.node.isEmpty()) && (mVoices[0] || mGroupOrderLink.node.isEmpty()) &&
            (mGroup != nullptr) == !mGroupNode.isEmpty();
  if (mHost) ok = ok && isSortedList(mHost->priorityList());
  if (SoundGroupI *group = playedSoundGroup()) ok = ok && isSortedList(&group->mChannels.node);
  if (mGroup) {
    bool listed = false;
    for (const LinkedListNode *n = mGroup->mChannels.next; n != &mGroup->mChannels && !listed; n = n->next) {
      listed = n == &mGroupNode;
    }
    ok = ok && listed;
  }
  KREL_ASSERT(ok);
  return ok;
}

}  // namespace Krel
