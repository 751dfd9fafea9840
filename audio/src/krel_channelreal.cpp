#include "audio/src/krel_channelreal.h"

#include "audio/src/krel_channelpool.h"
#include "audio/src/krel_dspi.h"
#include "audio/src/krel_soundi.h"

#include <cmath>

namespace Krel {

namespace {

constexpr uint32_t kMemtypeChannel = 0x20;
constexpr uint32_t kStateBits = KREL_VOICE_ALLOCATED | KREL_VOICE_PAUSED | KREL_VOICE_PLAYING | KREL_VOICE_STOPPED;
constexpr uint32_t kSequenceUnits = KREL_TIMEUNIT_SEQUENCE_MS | KREL_TIMEUNIT_SEQUENCE_PCM |
                                    KREL_TIMEUNIT_SEQUENCE_PCMBYTES | 0x80000 | 0x100000;

}  // namespace

ChannelReal::ChannelReal()
    : mSystem(nullptr),
      mSubChannel(0),
      mPool(nullptr),
      mChannel(nullptr),
      mOutput(nullptr),
      mSound(nullptr),
      mDSP(nullptr),
      mMode(0),
      mFlags(0),
      mPoolIndex(0),
      mPosition(0),
      mDirection(0),
      mLoop{0, -1, 0, 0, 0},
      mLength(0),
      mMaxFrequency(kMaxFrequency),
      mMinFrequency(kMinFrequency) {}

KREL_RESULT ChannelReal::getMemoryUsedImpl(MemoryTracker *tracker) {
  MemoryTracker::add(tracker, 0, kMemtypeChannel, static_cast<uint32_t>(sizeof(*this)));
  return KREL_OK;
}

KREL_RESULT ChannelReal::init(int poolIndex, DSPSystem *system, Output *output, void *) {
  mPoolIndex = poolIndex;
  mSystem = system;
  mOutput = output;
  mSound = nullptr;
  mFlags = 0;
  mMode = 0;
  mPosition = 0;
  mDirection = 0;
  mLoop.loopCount = -1;
  return KREL_OK;
}

KREL_RESULT ChannelReal::setupSound() {
  mPosition = 0;
  if (mPool && !(mFlags & KREL_VOICE_ATTACHED)) ++mPool->mInUse;
  mFlags |= KREL_VOICE_ATTACHED;
  return KREL_OK;
}

KREL_RESULT ChannelReal::stop() {
  // Only a set-up voice is counted in use, so a second stop (or a close
  // after a stop) leaves the count alone.
  if (mPool && (mFlags & KREL_VOICE_ATTACHED)) --mPool->mInUse;
  mFlags = (mFlags & ~(kStateBits | KREL_VOICE_ATTACHED)) | KREL_VOICE_STOPPED;
  return KREL_OK;
}

KREL_RESULT ChannelReal::setPaused(bool paused) {
  if (paused) {
    mFlags |= KREL_VOICE_PAUSED;
  } else {
    mFlags &= ~KREL_VOICE_PAUSED;
  }
  return KREL_OK;
}

KREL_RESULT ChannelReal::getPaused(bool *pausedOut) {
  if (!pausedOut) return KREL_ERR_INVALID_PARAM;
  *pausedOut = (mFlags & KREL_VOICE_PAUSED) != 0;
  return KREL_OK;
}

KREL_RESULT ChannelReal::setSpeakerMix(const float g[8]) {
  if (mDSP || !g) return KREL_OK;
  const float volume = mChannel ? mChannel->volume() : 1.0f;
  if (mSound && mSound->mChannels >= 2) {
    // Each voice places its own channel of the sound.
    static const float kPans[8][2] = {{-1, 1}, {1, 1}, {0, 1}, {0, 0}, {-1, -1}, {1, -1}, {-1, 0}, {1, 0}};
    int slot;
    if (mSound->mSpeakerMask & 0x10000000) {
      slot = 2;
    } else if (mSound->mSpeakerMask & 0x20000000) {
      slot = mSubChannel & 1;
    } else {
      slot = mSubChannel;
    }
    if (slot < 0 || slot > 7) return KREL_OK;
    KREL_RESULT result = setVolume(volume * g[slot]);
    if (result != KREL_OK) return result;
    return setPan(kPans[slot][0], kPans[slot][1]);
  }
  float sum = 0.0f;
  for (int i = 0; i < 8; ++i) sum += g[i];
  const float lr = clampUnit(-g[0] + g[1] - g[4] + g[5] - g[6] + g[7]);
  const float fb = clampUnit(g[0] + g[1] + g[2] - g[4] - g[5]);
  KREL_RESULT result = setVolume((sum < 1.0f ? sum : 1.0f) * volume);
  if (result != KREL_OK) return result;
  return setPan(lr, fb);
}

KREL_RESULT ChannelReal::setSpeakerLevels(int speaker, const float *levels, int count) {
  if (!mChannel || !mSystem) return KREL_OK;
  if (speaker < 0 || speaker >= mSystem->outputChannels || count < 0 || (count > 0 && !levels)) {
    return KREL_ERR_INVALID_PARAM;
  }
  float *levelArray = nullptr;
  KREL_RESULT result = mChannel->acquireLevels(&levelArray);
  if (result != KREL_OK) return result;
  if (!levelArray) return KREL_ERR_MEMORY;
  const int inputs = mSystem->maxInputChannels;
  if (count > inputs) count = inputs;
  float *row = levelArray + speaker * inputs;
  for (int i = 0; i < count; ++i) {
    const float v = levels[i];
    row[i] = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
  }
  return applySpeakerLevels(mChannel->volume());
}

KREL_RESULT ChannelReal::applySpeakerLevels(float volume) {
  if (!mChannel || !mChannel->levels() || !mSystem) return KREL_OK;
  const int inputs = mSystem->maxInputChannels;
  const int speakers = mSystem->outputChannels;
  if (mSubChannel < 0 || mSubChannel >= inputs) return KREL_OK;
  const float *levels = mChannel->levels();
  float sum = 0.0f;
  for (int s = 0; s < speakers; ++s) {
    if (s == 2 || s == 3) continue;
    const float v = levels[s * inputs + mSubChannel];
    sum += v * v;
  }
  const float m = std::sqrt(sum);
  float lr = 0.0f;
  float fb = 0.0f;
  for (int s = 0; s < speakers; ++s) {
    const float n = m > 0.0f ? std::fabs(levels[s * inputs + mSubChannel]) / m : 0.0f;
    if (s == 0 || s == 4 || s == 6) {
      lr -= n;
    } else if (s < 8) {
      lr += n;
    }
    if (s == 0 || s == 1) {
      fb += n;
    } else {
      fb -= n;
    }
  }
  KREL_RESULT result = setVolume((m < 1.0f ? m : 1.0f) * volume);
  if (result != KREL_OK) return result;
  return setPan(lr < 1.0f ? lr : 1.0f, fb < 1.0f ? fb : 1.0f);
}

KREL_RESULT ChannelReal::setPosition(uint32_t position, KREL_TIMEUNIT unit) {
  if (unit != KREL_TIMEUNIT_MS && unit != KREL_TIMEUNIT_PCM && unit != KREL_TIMEUNIT_PCMBYTES) {
    return KREL_ERR_FORMAT;
  }
  if (!mSound) return KREL_OK;
  const uint32_t length = mSound->mLength;
  uint32_t frames = position;
  if (unit == KREL_TIMEUNIT_MS) {
    const float f = static_cast<float>(position) / 1000.0f * mSound->mDefaultFrequency;
    // A rate below zero or NaN gives no frame count: frame 0.
    frames = f >= 4294967040.0f ? 0xFFFFFFFFu : (f > 0.0f ? static_cast<uint32_t>(f) : 0u);
  } else if (unit == KREL_TIMEUNIT_PCMBYTES && !isCompressedFormat(mSound->mFormat)) {
    uint32_t perChannel = 0;
    KREL_RESULT result = framesFromBytes(position, mSound->mFormat, &perChannel);
    if (result != KREL_OK) return result;
    frames = mSound->mChannels > 0 ? perChannel / static_cast<uint32_t>(mSound->mChannels) : 0;
  }
  mPosition = frames < length ? frames : length;
  return KREL_OK;
}

KREL_RESULT ChannelReal::getPosition(uint32_t *positionOut, KREL_TIMEUNIT unit) {
  if (!positionOut || !mSound) return KREL_ERR_INVALID_PARAM;
  unit &= ~0x10000000u;
  const bool sequenceUnit = (unit & kSequenceUnits) != 0 && (unit & ~kSequenceUnits) == 0 &&
                            (unit & (unit - 1)) == 0;
  if (!sequenceUnit && unit != KREL_TIMEUNIT_MS && unit != KREL_TIMEUNIT_PCM && unit != KREL_TIMEUNIT_PCMBYTES) {
    return KREL_ERR_FORMAT;
  }
  uint32_t position = mPosition;
  int entry = 0;
  if (sequenceUnit) {
    if (!mSound->mSequence || mSound->mSequenceCount <= 0) return KREL_ERR_INVALID_PARAM;
    while (entry < mSound->mSequenceCount) {
      const int sub = mSound->mSequence[entry].subSound;
      if (!mSound->mSubSounds || sub < 0 || sub >= mSound->mSubSoundCount || !mSound->mSubSounds[sub]) break;
      const uint32_t len = mSound->mSubSounds[sub]->mLength;
      if (position < len) break;
      position -= len;
      ++entry;
    }
    if (unit == 0x80000 || unit == 0x100000) {
      *positionOut = static_cast<uint32_t>(entry);
      return KREL_OK;
    }
    unit = unit == KREL_TIMEUNIT_SEQUENCE_MS ? KREL_TIMEUNIT_MS
                                             : (unit == KREL_TIMEUNIT_SEQUENCE_PCM ? KREL_TIMEUNIT_PCM
                                                                                   : KREL_TIMEUNIT_PCMBYTES);
  }
  if (unit == KREL_TIMEUNIT_MS) {
    const float frequency = mSound->mDefaultFrequency;
    const float ms = frequency > 0.0f ? static_cast<float>(position) / frequency * 1000.0f : 0.0f;
    *positionOut = ms >= 4294967040.0f ? 0xFFFFFFFFu : static_cast<uint32_t>(ms);
  } else if (unit == KREL_TIMEUNIT_PCM) {
    *positionOut = position;
  } else if (mSound->mFormat == 13 || mSound->mFormat == 14) {
    // no byte measure: the out value is left alone
  } else if (isCompressedFormat(mSound->mFormat)) {
    *positionOut = position;
  } else {
    *positionOut = bytesFromFrames(position, mSound->mFormat) * static_cast<uint32_t>(mSound->mChannels);
  }
  return KREL_OK;
}

KREL_RESULT ChannelReal::setLoopPoints(uint32_t start, uint32_t length) {
  if (!mSound) return KREL_ERR_INVALID_PARAM;
  const uint64_t soundLength = mSound->mLength;
  if (start >= soundLength || static_cast<uint64_t>(start) + length > soundLength) return KREL_ERR_INVALID_PARAM;
  mLoop.loopStart = start;
  mLoop.loopLength = length;
  return KREL_OK;
}

KREL_RESULT ChannelReal::setLoopCount(int count) {
  mLoop.loopCount = count;
  return KREL_OK;
}

KREL_RESULT ChannelReal::getLoopCount(int *countOut) {
  if (!countOut) return KREL_ERR_INVALID_PARAM;
  *countOut = mLoop.loopCount;
  return KREL_OK;
}

KREL_RESULT ChannelReal::set3DOcclusion(float, float) {
  return setVolume(mChannel ? mChannel->volume() : 1.0f);
}

KREL_RESULT ChannelReal::setReverbProperties(const KREL_REVERB_CHANNEL_SETTINGS *properties) {
  if (!properties) return KREL_ERR_INVALID_PARAM;
  if (!mChannel) return KREL_OK;
  ReverbI *reverb = mSystem ? mSystem->mainReverb : nullptr;
  if (!reverb) return KREL_OK;
  uint32_t named = properties->flags & 0xF0;
  int namedCount = 0;
  for (uint32_t bits = named; bits; bits &= bits - 1) ++namedCount;
  if (!named) {
    named = 0x10;
    namedCount = 1;
  }
  for (int instance = 0; instance < 4; ++instance) {
    if (named & (0x10u << instance)) {
      KREL_RESULT result = reverb->setChanProperties(instance, mChannel->index(), properties, nullptr);
      if (result != KREL_OK && namedCount <= 1) return result;
    } else {
      KREL_REVERB_CHANNEL_SETTINGS stored = {};
      if (reverb->getChanProperties(instance, mChannel->index(), &stored, nullptr) == KREL_OK) {
        stored.directLevel = properties->directLevel;
        reverb->setChanProperties(instance, mChannel->index(), &stored, nullptr);
      }
    }
  }
  return KREL_OK;
}

KREL_RESULT ChannelReal::getReverbProperties(KREL_REVERB_CHANNEL_SETTINGS *properties) {
  if (!properties) return KREL_ERR_INVALID_PARAM;
  if (!mChannel) return KREL_OK;
  ReverbI *reverb = mSystem ? mSystem->mainReverb : nullptr;
  if (!reverb) return KREL_OK;
  int instance = 0;
  if (properties->flags & 0x20) {
    instance = 1;
  } else if (properties->flags & 0x40) {
    instance = 2;
  } else if (properties->flags & 0x80) {
    instance = 3;
  }
  return reverb->getChanProperties(instance, mChannel->index(), properties, nullptr);
}

KREL_RESULT ChannelReal::isPlaying(bool *playingOut, int) {
  if (!playingOut) return KREL_ERR_INVALID_PARAM;
  *playingOut = (mFlags & (KREL_VOICE_ALLOCATED | KREL_VOICE_PLAYING)) != 0;
  return KREL_OK;
}

KREL_RESULT ChannelReal::isVirtual(bool *virtualOut) {
  if (!virtualOut) return KREL_ERR_INVALID_PARAM;
  *virtualOut = false;
  return KREL_OK;
}

KREL_RESULT ChannelReal::getDSPHead(DSPI **unitOut) {
  if (unitOut) *unitOut = nullptr;
  return KREL_ERR_NEEDS_SOFTWARE;
}

KREL_RESULT ChannelReal::setMode(KREL_MODE mode) {
  const KREL_MODE loops = KREL_MODE_LOOP_OFF | KREL_MODE_LOOP_FORWARD | KREL_MODE_LOOP_PINGPONG;
  if (mode & loops) {
    mMode &= ~loops;
    mMode |= (mode & KREL_MODE_LOOP_OFF) ? KREL_MODE_LOOP_OFF
                                         : ((mode & KREL_MODE_LOOP_FORWARD) ? KREL_MODE_LOOP_FORWARD
                                                                             : KREL_MODE_LOOP_PINGPONG);
  }
  const KREL_MODE relative = KREL_MODE_3D_LISTENER_RELATIVE | KREL_MODE_3D_WORLD_RELATIVE;
  if (mode & relative) {
    mMode &= ~relative;
    mMode |= (mode & KREL_MODE_3D_LISTENER_RELATIVE) ? KREL_MODE_3D_LISTENER_RELATIVE : KREL_MODE_3D_WORLD_RELATIVE;
  }
  const KREL_MODE rolloffs = KREL_MODE_3D_ROLLOFF_INVERSE | KREL_MODE_3D_ROLLOFF_LINEAR |
                             KREL_MODE_3D_ROLLOFF_LINEAR_SQUARED | KREL_MODE_3D_ROLLOFF_CUSTOM;
  if (mode & (rolloffs & ~KREL_MODE_3D_ROLLOFF_CUSTOM)) {
    mMode &= ~rolloffs;
    mMode |= (mode & KREL_MODE_3D_ROLLOFF_INVERSE)
                 ? KREL_MODE_3D_ROLLOFF_INVERSE
                 : ((mode & KREL_MODE_3D_ROLLOFF_LINEAR) ? KREL_MODE_3D_ROLLOFF_LINEAR
                                                          : KREL_MODE_3D_ROLLOFF_LINEAR_SQUARED);
  } else if (mode & KREL_MODE_3D_ROLLOFF_CUSTOM) {
    mMode &= ~rolloffs;
    mMode |= KREL_MODE_3D_ROLLOFF_CUSTOM;
  }
  const KREL_MODE copied = KREL_MODE_3D_NO_OCCLUSION | KREL_MODE_VIRTUAL_HOLDS_POSITION;
  mMode = (mMode & ~copied) | (mode & copied);
  if ((mode & KREL_MODE_2D) && mChannel) {
    mMode = (mMode & ~KREL_MODE_3D) | KREL_MODE_2D;
    mChannel->reset3DResults();
  } else if (mode & KREL_MODE_3D) {
    mMode = (mMode & ~KREL_MODE_2D) | KREL_MODE_3D;
  }
  mLoop.loopMode = mMode & loops;
  return KREL_OK;
}

bool ChannelReal::checkInvariants() const {
  if ((mFlags & KREL_VOICE_PLAYING) && (mFlags & KREL_VOICE_STOPPED)) return false;
  if ((mFlags & KREL_VOICE_ALLOCATED) && !(mFlags & KREL_VOICE_TAKEN)) return false;
  if (mDirection != 0 && mDirection != 1) return false;
  if (mSound && mPosition > mSound->mLength) return false;
  return true;
}

}  // namespace Krel
