#include "audio/src/krel_channel_software.h"

#include "audio/src/krel_channelgroupi.h"
#include "audio/src/krel_dsp_codecpool.h"
#include "audio/src/krel_dsp_fft.h"
#include "audio/src/krel_dsp_resampler.h"
#include "audio/src/krel_dsp_simplefilters.h"
#include "audio/src/krel_reverbi.h"
#include "audio/src/krel_soundgroupi.h"
#include "audio/src/krel_soundi.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace Krel {

namespace {

constexpr uint32_t kMemtypeChannel = 0x20;
constexpr int kLowPassType = 18;
constexpr int kHighPassType = 22;
constexpr int kCutoffParameter = 0;
constexpr uint32_t kRawCursorUnit = 16;
constexpr uint32_t kSequenceUnits = KREL_TIMEUNIT_SEQUENCE_MS | KREL_TIMEUNIT_SEQUENCE_PCM |
                                    KREL_TIMEUNIT_SEQUENCE_PCMBYTES | 0x80000 | 0x100000;
// The reverb instance bits of a channel's reverb properties.
constexpr uint32_t kInstanceBits = 0xF0;

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// What the connections get: a NaN level would reach every unit downstream
// (and stay in a reverb's lines), so it becomes silence; levels must also
// be finite, volumes are clamped by the connection.
float volumeOf(float v) { return v == v ? v : 0.0f; }
float levelOf(float v) { return std::isfinite(v) ? v : 0.0f; }

float presenceOf(uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// The unit that plays the voice's source in blocks: the decoder, else the
// resampler in front of a played unit; null for a PCM sample.
DSPResampler *playbackUnit(const ChannelSoftware *voice) {
  return static_cast<DSPResampler *>(voice->mDecoder ? voice->mDecoder : voice->mResampler);
}

// What position units convert with: the sound's format, channels and
// rate, else the resampler's (float frames of the played unit's channels,
// consumed at the voice's frequency); 36 with neither.
struct PositionFormat {
  KREL_SOUND_FORMAT format;
  int channels;
  float rate;
};

KREL_RESULT positionFormat(const ChannelSoftware *voice, PositionFormat *out) {
  if (const SoundI *sound = voice->mSound) {
    // A decoder delivers the sound as 16-bit PCM.
    const KREL_SOUND_FORMAT format = voice->mDecoder ? KREL_SOUND_FORMAT_PCM16 : sound->mFormat;
    *out = PositionFormat{format, sound->mChannels, sound->mDefaultFrequency};
    return KREL_OK;
  }
  if (const DSPResampler *resampler = static_cast<const DSPResampler *>(voice->mResampler)) {
    int channels = resampler->inputChannels;
    if (channels <= 0 && voice->mDSP) channels = voice->mDSP->mDescription.channels;
    *out = PositionFormat{KREL_SOUND_FORMAT_PCMFLOAT, channels, resampler->frequency};
    return KREL_OK;
  }
  return KREL_ERR_INVALID_HANDLE;
}

uint32_t presenceBits(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

}  // namespace

// Krel software voice - set-up and teardown

KREL_RESULT ChannelSoftware::getMemoryUsedImpl(MemoryTracker *tracker) {
  MemoryTracker::add(tracker, 0, kMemtypeChannel, static_cast<uint32_t>(sizeof(*this)));
  if (mHead) return mHead->getMemoryUsed(tracker);
  return KREL_OK;
}

KREL_RESULT ChannelSoftware::init(int poolIndex, DSPSystem *system, Output *output, void *extra) {
  KREL_RESULT result = ChannelReal::init(poolIndex, system, output, extra);
  if (result != KREL_OK) return result;
  mMinFrequency = -mMaxFrequency;
  if (!system || mHead) return system ? KREL_OK : KREL_ERR_INVALID_PARAM;

  KREL_DSP_DESCRIPTION_EX head = {};
  std::strncpy(head.name, "Krel Channel DSPHead Unit", sizeof head.name - 1);
  head.version = kUnitVersion;
  head.sampleFormat = KREL_SOUND_FORMAT_PCMFLOAT;
  head.unitKind = KREL_DSP_IMPL_FILTER;
  head.stateSize = sizeof(DSPFilter);
  mHeadStorage.mSystem = system;
  result = mHeadStorage.initFromDescription(&head);
  if (result != KREL_OK) return result;
  mHeadStorage.mState.instance = &mHeadStorage;
  mHead = &mHeadStorage;

  const uint32_t flags = system->initFlags;
  const auto makeFilter = [&](int type, const KREL_DSP_DESCRIPTION_EX *builtIn, DSPI **unitOut) {
    if (mSoftSystem) return mSoftSystem->createDSPByType(type, unitOut);
    return system->createUnit(builtIn, unitOut);
  };
  if (flags & (KREL_INIT_OCCLUSION_LOWPASS | KREL_INIT_HRTF_LOWPASS | KREL_INIT_DISTANCE_FILTERING)) {
    result = makeFilter(kLowPassType, DSPLowPassSimple::getDescriptionRecord(), &mLowPass);
    if (result != KREL_OK) return result;
  }
  if (flags & KREL_INIT_DISTANCE_FILTERING) {
    result = makeFilter(kHighPassType, DSPHighPassSimple::getDescriptionRecord(), &mHighPass);
    if (result != KREL_OK) return result;
  }

  DSPI *master = extra ? static_cast<DSPI *>(extra) : system->soundCard;
  KREL_DSP_DESCRIPTION_EX table = *DSPWaveTable::getDescription();
  table.channels = master ? master->mDescription.channels : 0;
  if (master) table.sampleFormat = master->mDescription.sampleFormat;
  table.unitKind = KREL_DSP_IMPL_WAVETABLE;
  table.userData = master;
  table.parentUnit = master;
  mWaveTableStorage.mSystem = system;
  DSPI *unit = &mWaveTableStorage;
  result = createWaveTable(system, &table, &unit);
  if (result != KREL_OK) return result;
  mWaveTable = unit;
  waveTable()->setFinished(1, 1);
  mWaveTable->setUserData(this);
  mWaveTable->setTargetRate(system->outputRate);
  KREL_ASSERT(checkInvariants());
  return KREL_OK;
}

KREL_RESULT ChannelSoftware::close() {
  const KREL_RESULT result = stop();
  // The embedded units are released now; their storage stays with the voice.
  if (mWaveTable) {
    mWaveTable->release(0);
    mWaveTable = nullptr;
  }
  if (mHead) {
    mHead->release(0);
    mHead = nullptr;
  }
  for (DSPI **unit : {&mResampler, &mLowPass, &mHighPass}) {
    if (*unit && mSystem) mSystem->freeUnit(*unit);
    *unit = nullptr;
  }
  mDecoder = nullptr;
  mGroupConnection = nullptr;
  return result;
}

KREL_RESULT ChannelSoftware::disconnectChain() {
  KREL_RESULT result = mHead->disconnectAll(1, 1);
  mGroupConnection = nullptr;
  for (DSPI *unit : {mLowPass, mHighPass, mWaveTable}) {
    if (unit && result == KREL_OK) result = unit->disconnectAll(1, 1);
  }
  return result;
}

KREL_RESULT ChannelSoftware::setupSound() {
  KREL_RESULT result = ChannelRealManual3D::setupSound();
  if (result != KREL_OK) return result;
  // Samples kept compressed play through the system's decoder units.
  const KREL_MODE mode = mMode | (mSound ? mSound->mMode : 0);
  if (mode & KREL_MODE_KEEP_COMPRESSED) return setupCompressed();
  if (mSound && isCompressedFormat(mSound->mFormat)) return KREL_ERR_FORMAT;
  if (!mWaveTable || !mHead) return KREL_ERR_INTERNAL;
  returnDecoder();
  result = disconnectChain();
  if (result == KREL_OK) result = connectChain(mWaveTable);
  if (result != KREL_OK) return result;
  if (mSound) {
    result = setLoopPoints(mSound->mLoopStart, mSound->mLoopLength);
    if (result != KREL_OK) return result;
  }
  mMinFrequency = -mMaxFrequency;
  DSPWaveTable *table = waveTable();
  table->mPosition = DSPPosition{0, 0};
  table->mPendingPosition = -1;
  table->mBackwards = 0;
  table->mChannel = &mLoop;
  table->mSound = mSound;
  setChainActive(false);
  table->setFinished(0, 0);
  KREL_ASSERT(checkInvariants());
  return KREL_OK;
}

KREL_RESULT ChannelSoftware::connectChain(DSPI *source) {
  KREL_RESULT result = KREL_OK;
  if (mChannel && mChannel->groupUnit()) {
    result = mChannel->groupUnit()->addInput(mHead, &mGroupConnection);
    if (result != KREL_OK) return result;
  }
  // head <- low-pass <- high-pass <- source, skipping absent filters.
  DSPI *consumer = mHead;
  for (DSPI *unit : {mLowPass, mHighPass, source}) {
    if (!unit) continue;
    result = consumer->addInput(unit, nullptr);
    if (result != KREL_OK) return result;
    consumer = unit;
  }
  mSendSource = source;
  return connectReverbSends();
}

KREL_RESULT ChannelSoftware::setupCompressed() {
  if (!mHead || !mSound) return KREL_ERR_INTERNAL;
  returnDecoder();
  KREL_RESULT result = disconnectChain();
  if (result != KREL_OK) return result;
  DSPCodec *unit = nullptr;
  result = mSoftSystem ? mSoftSystem->getDecoderPool(mSound->mFormat, &unit) : KREL_ERR_FORMAT;
  if (result != KREL_OK) return result;
  result = setupDecoder(unit);
  if (result != KREL_OK) {
    if (unit->mPool) unit->mPool->giveBack(unit);
    return result;
  }
  mDecoder = unit;
  mHead->setActive(false);
  unit->setActive(false);
  unit->setFinished(0, 0);
  result = connectChain(unit);
  KREL_ASSERT(checkInvariants());
  return result;
}

KREL_RESULT ChannelSoftware::setupDecoder(DSPCodec *unit) {
  KREL_RESULT result = unit->setSound(mSound);
  if (result != KREL_OK) return result;
  if (mChannel && mChannel->groupUnit()) {
    int rate = 0;
    mChannel->groupUnit()->getTargetRate(&rate);
    if (rate > 0) unit->setTargetRate(rate);
  }
  unit->length = mSound->mLength;
  unit->mDefaultFrequency = mSound->mDefaultFrequency;
  unit->loopCount = mLoop.loopCount;
  // A unit comes back from other voices: every word of its control record
  // is this voice's.
  ResamplerControl *control = unit->control;
  control->startClock = control->endClock = control->pauseClock = 0;
  control->mode = mMode;
  control->loopStart = mLoop.loopStart;
  control->loopLength = mLoop.loopLength;
  control->loopCountRequest = kNoLoopRequest;
  control->seekRequest = -1;
  // A compressed sample cannot play backwards.
  mMinFrequency = 0.0f;
  return KREL_OK;
}

DSPCodec *ChannelSoftware::decoder() const { return static_cast<DSPCodec *>(mDecoder); }

void ChannelSoftware::returnDecoder() {
  DSPCodec *unit = decoder();
  if (!unit) return;
  unit->setFinished(1, 0);
  unit->setActive(false);
  // Off every unit it feeds as well: another voice may take it next.
  unit->disconnectAll(1, 1);
  // What the unit's codec holds of this sound goes with the sound.
  unit->forgetData();
  if (unit->mPool) unit->mPool->giveBack(unit);
  mDecoder = nullptr;
}

KREL_RESULT ChannelSoftware::setupDSP() {
  KREL_RESULT result = ChannelRealManual3D::setupDSP();
  if (result != KREL_OK) return result;
  if (!mHead || !mDSP || !mSystem) return KREL_ERR_INTERNAL;
  returnDecoder();
  if (mResampler) {
    // Left by a set-up without a stop.
    mSystem->freeUnit(mResampler);
    mResampler = nullptr;
  }
  result = mSystem->createUnit(DSPResamplerInput::getDescription(), &mResampler);
  if (result != KREL_OK) return result;
  DSPResampler *resampler = playbackUnit(this);
  mResampler->setUserData(this);
  DSPI *groupUnit = mChannel ? mChannel->groupUnit() : nullptr;
  mResampler->setTargetRate(groupUnit && groupUnit->mTargetRate ? groupUnit->mTargetRate : mSystem->outputRate);
  // A played unit's output cannot be played backwards.
  mMinFrequency = 0.0f;
  result = disconnectChain();
  if (result == KREL_OK) result = mHead->addInput(mResampler, nullptr);
  if (result == KREL_OK) result = mResampler->addInput(mDSP, nullptr);
  if (result == KREL_OK && groupUnit) result = groupUnit->addInput(mHead, &mGroupConnection);
  if (result != KREL_OK) return result;
  mSendSource = mResampler;
  result = connectReverbSends();
  if (result != KREL_OK) return result;
  resampler->length = mLength;
  resampler->loopCount = mLoop.loopCount;
  resampler->control->loopStart = mLoop.loopStart;
  resampler->control->loopLength = mLoop.loopLength;
  resampler->control->mode = mMode;
  setChainActive(false);
  resampler->setFinished(0, 0);
  KREL_ASSERT(checkInvariants());
  return KREL_OK;
}

void ChannelSoftware::setChainActive(bool active) {
  if (mHead) mHead->setActive(active);
  if (mWaveTable && mSound) mWaveTable->setActive(active);
  for (DSPI *unit : {mResampler, mLowPass, mHighPass, mDecoder, mDSP}) {
    if (unit) unit->setActive(active);
  }
}

KREL_RESULT ChannelSoftware::start() {
  if (!(mFlags & KREL_VOICE_PAUSED)) setChainActive(true);
  return KREL_OK;
}

KREL_RESULT ChannelSoftware::stop() {
  if (mHead) {
    mHead->setActive(false);
    mHead->disconnectAll(1, 0);
    mHead->reset();
  }
  disconnectReverbSends();
  returnDecoder();
  if (mResampler) {
    playbackUnit(this)->setFinished(1, 0);
    mResampler->setActive(false);
    if (mSystem) mSystem->freeUnit(mResampler);
    mResampler = nullptr;
  }
  if (mWaveTable) {
    mWaveTable->reset();
    waveTable()->setFinished(1, 1);
    mWaveTable->setActive(false);
    mWaveTable->disconnectAll(1, 0);
  }
  if (mDSP) mDSP->disconnectAll(0, 1);
  return ChannelReal::stop();
}

KREL_RESULT ChannelSoftware::moveChannelGroup(ChannelGroupI *oldGroup, ChannelGroupI *newGroup, int force) {
  if (oldGroup == newGroup && force != 1) return KREL_OK;
  if (!mHead) return KREL_OK;
  DSPI *oldUnit = oldGroup ? oldGroup->mHeadUnit : nullptr;
  DSPI *newUnit = newGroup ? newGroup->mHeadUnit : nullptr;
  DSPConnectionI *moved = nullptr;
  if (newUnit) {
    // The new connection takes the old one's levels.
    KREL_RESULT result = newUnit->addInput(mHead, 0, mGroupConnection, &moved);
    if (result != KREL_OK) return result;
  }
  if (oldUnit && mGroupConnection) oldUnit->disconnectFrom(mHead, mGroupConnection);
  mGroupConnection = moved;
  return KREL_OK;
}

// Krel software voice - state

KREL_RESULT ChannelSoftware::setPaused(bool paused) {
  setChainActive(!paused);
  return ChannelReal::setPaused(paused);
}

KREL_RESULT ChannelSoftware::getPaused(bool *pausedOut) {
  if (!pausedOut) return KREL_ERR_INVALID_PARAM;
  const auto inactive = [](const DSPI *unit) { return unit && !(unit->mFlags & KREL_DSP_FLAG_ACTIVE); };
  if (inactive(mHead) || (mSound && inactive(mWaveTable)) || inactive(mResampler) || inactive(mDecoder) ||
      inactive(mDSP)) {
    *pausedOut = true;
    return KREL_OK;
  }
  return ChannelReal::getPaused(pausedOut);
}

KREL_RESULT ChannelSoftware::isPlaying(bool *playingOut, int) {
  if (!playingOut) return KREL_ERR_INVALID_PARAM;
  if (mFlags & KREL_VOICE_ALLOCATED) {
    *playingOut = true;
    return KREL_OK;
  }
  bool finished = true;
  if (DSPResampler *playback = playbackUnit(this)) {
    playback->getFinished(&finished);
  } else if (mSound && mWaveTable) {
    waveTable()->getFinished(&finished);
  }
  if (finished) mFlags &= ~(KREL_VOICE_ALLOCATED | KREL_VOICE_PLAYING);
  *playingOut = !finished;
  return KREL_OK;
}

KREL_RESULT ChannelSoftware::getDSPHead(DSPI **unitOut) {
  if (!unitOut) return KREL_ERR_INVALID_PARAM;
  *unitOut = mHead;
  return KREL_OK;
}

KREL_RESULT ChannelSoftware::spare1(int) { return setVolume(mChannel ? mChannel->volume() : 1.0f); }

KREL_RESULT ChannelSoftware::setDelay() {
  if (!mChannel) return KREL_OK;
  const SoftwareVoiceChannel *channel = softChannel();
  const uint64_t start = mChannel->startClock();
  const uint64_t end = channel ? channel->endClock() : 0;
  const uint64_t pause = channel ? channel->pauseClock() : 0;
  if (mWaveTable) {
    DSPWaveTable *table = waveTable();
    table->mStartClock = start;
    if (channel) {
      table->mEndClock = end;
      table->mPauseClock = pause;
    }
  }
  if (DSPResampler *playback = playbackUnit(this)) {
    playback->control->startClock = start;
    playback->control->endClock = end;
    playback->control->pauseClock = pause;
  }
  return KREL_OK;
}

// Krel software voice - loops and mode

KREL_RESULT ChannelSoftware::setLoopPoints(uint32_t start, uint32_t length) {
  KREL_RESULT result = ChannelReal::setLoopPoints(start, length);
  if (result != KREL_OK) return result;
  if (DSPCodec *unit = decoder()) {
    unit->control->loopStart = mLoop.loopStart;
    unit->control->loopLength = mLoop.loopLength;
  }
  return KREL_OK;
}

KREL_RESULT ChannelSoftware::setLoopCount(int count) {
  KREL_RESULT result = ChannelReal::setLoopCount(count);
  if (result != KREL_OK) return result;
  if (DSPCodec *unit = decoder()) {
    // The mixer takes the count over at its next read.
    unit->control->loopCountRequest = count;
    ++unit->control->loopCountSerial;
  }
  return KREL_OK;
}

KREL_RESULT ChannelSoftware::getLoopCount(int *countOut) {
  if (!countOut) return KREL_ERR_INVALID_PARAM;
  if (DSPCodec *unit = decoder()) {
    // A request the mixer has not taken yet is the count to come.
    const int32_t request = unit->control->loopCountRequest;
    *countOut = request != kNoLoopRequest ? request : unit->loopCount;
    return KREL_OK;
  }
  return ChannelReal::getLoopCount(countOut);
}

KREL_RESULT ChannelSoftware::setMode(KREL_MODE mode) {
  KREL_RESULT result = ChannelReal::setMode(mode);
  if (result != KREL_OK) return result;
  if (DSPCodec *unit = decoder()) unit->control->mode = mMode;
  return KREL_OK;
}

// Krel software voice - levels

KREL_RESULT ChannelSoftware::setVolume(float volume) {
  if (mSubChannel > 0) return KREL_OK;
  KREL_RESULT result = updateDirectVolume(volume);
  if (result != KREL_OK || !mSystem) return result;
  for (ReverbI *reverb : {mSystem->mainReverb, mSystem->reverb3D}) {
    if (!reverb) continue;
    result = updateReverbSend(reverb, volume);
    if (result != KREL_OK) return result;
  }
  const int users = mSoftSystem ? mSoftSystem->userReverbCount() : 0;
  for (int i = 0; i < users; ++i) {
    ReverbI *reverb = mSoftSystem->userReverb(i);
    uint8_t active = 0;
    if (!reverb || reverb->getActive(&active) != KREL_OK || !active) continue;
    result = updateReverbSend(reverb, volume);
    if (result != KREL_OK) return result;
  }
  return KREL_OK;
}

KREL_RESULT ChannelSoftware::updateDirectVolume(float volume) {
  const SoftwareVoiceChannel *c = softChannel();
  const float v = mChannel && (mChannel->flags() & KREL_CHANNEL_FLAG_SILENCED) ? 0.0f : volume;
  if (!c) {
    // A plain channel: no fades, 3-D results, groups or occlusion.
    return mGroupConnection ? mGroupConnection->setVolume(volumeOf(v)) : KREL_OK;
  }
  const float l = c->level3D();
  float level = v * c->startFade() * c->directGain() * ((1.0f - l) + l * c->distanceVolume()) * c->groupVolume() *
                ((1.0f - l) + l * c->coneVolume());
  if (mSound && mSound->mSoundGroup) level *= mSound->mSoundGroup->mVolume;
  const float d =
      c->groupDirectLevel() * (1.0f - c->ownDirectOcclusion()) * (1.0f - c->currentDirectOcclusion());
  const uint32_t flags = mSystem ? mSystem->initFlags : 0;
  if (!mLowPass) {
    level *= d;
  } else {
    // Occlusion and distance filter instead of attenuating.
    float f = kFullBand;
    if (flags & KREL_INIT_HRTF_LOWPASS) {
      float a = mAngle > 180.0f ? 360.0f - mAngle : mAngle;
      float minAngle = 180.0f;
      float maxAngle = 360.0f;
      float frequency = 4000.0f;
      if (mSoftSystem) mSoftSystem->getHRTFSettings(&minAngle, &maxAngle, &frequency);
      const float lo = minAngle / 2.0f;
      const float hi = maxAngle / 2.0f;
      if (a <= lo) {
        f = kFullBand;
      } else if (a >= hi) {
        f = frequency;
      } else {
        f = frequency + (1.0f - (a - lo) / (hi - lo)) * (kFullBand - frequency);
      }
    }
    const float center = c->distanceFilterCenter();
    float h = 0.0f;
    if ((flags & KREL_INIT_DISTANCE_FILTERING) && mHighPass) {
      if (mChannel->flags() & KREL_CHANNEL_FLAG_CUSTOM_DISTANCE_FILTER) {
        h = c->customDistanceFilterLevel();
      } else {
        const float distance = c->distance();
        const float minimum = c->minDistance();
        const float maximum = c->maxDistance();
        if (distance > maximum) {
          h = 1.0f;
        } else if (distance <= minimum) {
          h = 0.0f;
        } else {
          h = (distance - minimum) / (maximum - minimum);
        }
      }
      if (h > 0.0f) {
        mHighPass->setBypass(false);
        mHighPass->setParameter(kCutoffParameter, h * h * (center - 10.0f) + 10.0f);
      } else {
        mHighPass->setBypass(true);
      }
    }
    const float e = d;
    const float fl = f * l + (1.0f - l) * kFullBand;
    if (e < 1.0f || fl < kFullBand || h > 0.0f) {
      float cutoff = e * e * kFullBand;
      if (fl < cutoff) cutoff = fl;
      const float distanceCut = center + (1.0f - h) * (1.0f - h) * (kFullBand - center);
      if (distanceCut < cutoff) cutoff = distanceCut;
      mLowPass->setBypass(false);
      mLowPass->setParameter(kCutoffParameter, cutoff);
    } else {
      mLowPass->setBypass(true);
    }
  }
  return mGroupConnection ? mGroupConnection->setVolume(volumeOf(level)) : KREL_OK;
}

KREL_RESULT ChannelSoftware::updateReverbSend(ReverbI *reverb, float volume) {
  if (!reverb || !mChannel || !mSystem) return KREL_OK;
  const SoftwareVoiceChannel *c = softChannel();
  const int index = mChannel->index();
  const bool is3D = (mMode & KREL_MODE_3D) != 0;
  const float v = (mChannel->flags() & KREL_CHANNEL_FLAG_SILENCED) ? 0.0f : volume;
  const float fade = c ? c->startFade() : 1.0f;
  const float distance = c ? c->distanceVolume() : 1.0f;
  const float group = c ? c->groupVolume() : 1.0f;
  const float soundGroup = mSound && mSound->mSoundGroup ? mSound->mSoundGroup->mVolume : 1.0f;
  const float reverbLevel = c ? c->groupReverbLevel() * (1.0f - c->ownReverbOcclusion()) *
                                    (1.0f - c->currentReverbOcclusion())
                              : 1.0f;
  const float scaled3D = reverbLevel * fade * distance * group * soundGroup * v;
  for (int i = 0; i < ReverbI::kInstances; ++i) {
    if (!reverb->mInstance[i].unit) continue;
    KREL_REVERB_CHANNEL_SETTINGS properties = {};
    DSPConnectionI *connection = nullptr;
    KREL_RESULT result = reverb->getChanProperties(i, index, &properties, &connection);
    if (result != KREL_OK) return result;
    if (!connection) return KREL_OK;
    const float r = std::pow(10.0f, static_cast<float>(properties.roomLevel) / 2000.0f);
    float level;
    if (properties.unit) {
      level = r;
    } else if (reverb == mSystem->mainReverb) {
      if (is3D) {
        level = mSoftSystem && mSoftSystem->is3DReverbActive() ? 0.0f : r * scaled3D;
      } else {
        level = r * group * v;
      }
    } else if (reverb == mSystem->reverb3D) {
      level = is3D ? r * scaled3D : 0.0f;
    } else if (is3D) {
      uint32_t bits = 0;
      reverb->getChanPresence(i, index, &bits);
      float presence = presenceOf(bits);
      if (!(presence >= reverb->gain)) presence = reverb->gain;
      level = presence * r * scaled3D;
    } else {
      level = 0.0f;
    }
    result = connection->setVolume(volumeOf(level));
    if (result != KREL_OK) return result;
  }
  return KREL_OK;
}

template <typename F>
void ChannelSoftware::eachReverbInstance(F fn) {
  if (!mSystem) return;
  if (ReverbI *reverb = mSystem->mainReverb) {
    for (int i = 0; i < ReverbI::kInstances; ++i) {
      if (reverb->mInstance[i].unit) fn(reverb, i);
    }
  }
  if (ReverbI *reverb = mSystem->reverb3D) {
    if (reverb->mInstance[0].unit) fn(reverb, 0);
  }
  const int users = mSoftSystem ? mSoftSystem->userReverbCount() : 0;
  for (int k = 0; k < users; ++k) {
    ReverbI *reverb = mSoftSystem->userReverb(k);
    if (reverb && reverb->mInstance[0].unit) fn(reverb, 0);
  }
}

KREL_RESULT ChannelSoftware::connectReverbSends() {
  if (!mChannel || !mSendSource) return KREL_OK;
  const int index = mChannel->index();
  KREL_RESULT failure = KREL_OK;
  eachReverbInstance([&](ReverbI *reverb, int instance) {
    KREL_REVERB_CHANNEL_SETTINGS properties = {};
    DSPConnectionI *connection = nullptr;
    if (failure != KREL_OK || reverb->getChanProperties(instance, index, &properties, &connection) != KREL_OK ||
        connection) {
      return;
    }
    KREL_RESULT result = reverb->mInstance[instance].unit->addInput(mSendSource, &connection);
    if (result == KREL_OK) result = reverb->setChanProperties(instance, index, &properties, connection);
    if (result == KREL_OK) result = reverb->setChanPresence(instance, index, presenceBits(1.0f));
    failure = result;
  });
  return failure;
}

void ChannelSoftware::disconnectReverbSends() {
  if (!mChannel || !mSendSource) {
    mSendSource = nullptr;
    return;
  }
  const int index = mChannel->index();
  eachReverbInstance([&](ReverbI *reverb, int instance) {
    KREL_REVERB_CHANNEL_SETTINGS properties = {};
    DSPConnectionI *connection = nullptr;
    if (reverb->getChanProperties(instance, index, &properties, &connection) != KREL_OK || !connection) return;
    reverb->mInstance[instance].unit->disconnectFrom(mSendSource, connection);
    reverb->resetConnectionPointer(instance, index);
  });
  mSendSource = nullptr;
}

bool ChannelSoftware::isSendOfOwnSource(ReverbI *reverb, int instance, DSPConnectionI **connectionOut) const {
  KREL_REVERB_CHANNEL_SETTINGS properties = {};
  DSPConnectionI *connection = nullptr;
  if (!mChannel || reverb->getChanProperties(instance, mChannel->index(), &properties, &connection) != KREL_OK) {
    return false;
  }
  // A send still queued has no input yet; it was made from the send source.
  if (!connection || properties.unit || (connection->mInput && connection->mInput != mSendSource)) return false;
  *connectionOut = connection;
  return true;
}

KREL_RESULT ChannelSoftware::sourceChannelCount(int *countOut) const {
  if (mSound) {
    *countOut = mSound->mChannels;
    return KREL_OK;
  }
  if (mDSP) {
    *countOut = mDSP->mDescription.channels;
    return KREL_OK;
  }
  return KREL_ERR_INVALID_HANDLE;
}

KREL_RESULT ChannelSoftware::setPan(float pan, float) {
  int channels = 0;
  KREL_RESULT result = sourceChannelCount(&channels);
  if (result != KREL_OK) return result;
  const float x = clamp01((pan + 1.0f) / 2.0f);
  const Voice3DChannel *channel = channel3D();
  const int speakerMode = channel ? channel->speakerMode() : (mSystem ? mSystem->speakerMode : 2);
  if (channels <= 1) {
    float left;
    float right;
    if (speakerMode == 1000) {
      left = 1.0f - x;
      right = x;
    } else {
      left = std::sqrt(1.0f - x);
      right = std::sqrt(x);
    }
    const float gains[8] = {left, right, 0, 0, 0, 0, 0, 0};
    return setSpeakerMix(gains);
  }
  float gains[8];
  panGains(pan, channels, mSound, gains);
  return setSpeakerMix(gains);
}

KREL_RESULT ChannelSoftware::setSpeakerMix(const float g[8]) {
  if (mSubChannel > 0 || !g) return KREL_OK;
  int channels = 0;
  int kind = 0;
  if (mSound) {
    // A sound whose channel mask is exactly 0x33 counts as four inputs.
    channels = mSound->mSpeakerMask == 0x33 ? 4 : mSound->mChannels;
    kind = maskKind(mSound);
  } else if (mDSP) {
    channels = mDSP->mDescription.channels;
  } else {
    return KREL_ERR_INVALID_HANDLE;
  }
  if (channels < 1) channels = 1;
  if (channels > ChannelRealManual3D::kInputs) channels = ChannelRealManual3D::kInputs;
  const Voice3DChannel *channel = channel3D();
  const int speakerMode = channel ? channel->speakerMode() : (mSystem ? mSystem->speakerMode : 2);
  float matrix[8 * ChannelRealManual3D::kInputs] = {};
  int width = 0;
  KREL_RESULT result =
      buildSpeakerLevels(g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], speakerMode, channels, kind, matrix, &width);
  if (result != KREL_OK || width <= 0) return result;
  const SoftwareVoiceChannel *c = softChannel();
  if (c && (mChannel->flags() & KREL_CHANNEL_FLAG_INPUT_LEVELS) && c->inputLevels()) {
    const float *inputs = c->inputLevels();
    for (int r = 0; r < 8; ++r) {
      for (int i = 0; i < width; ++i) matrix[r * width + i] *= inputs[i];
    }
  }
  for (float &level : matrix) level = levelOf(level);
  return setConnectionLevels(matrix, width);
}

KREL_RESULT ChannelSoftware::setConnectionLevels(const float *matrix, int width) {
  if (mGroupConnection) {
    KREL_RESULT result = mGroupConnection->setLevels(matrix, width);
    if (result != KREL_OK) return result;
  }
  eachReverbInstance([&](ReverbI *reverb, int instance) {
    DSPConnectionI *send = nullptr;
    if (isSendOfOwnSource(reverb, instance, &send)) send->setLevels(matrix, width);
  });
  return KREL_OK;
}

KREL_RESULT ChannelSoftware::setSpeakerLevels(int row, const float *levels, int count) {
  if (mSubChannel > 0) return KREL_OK;
  if (!levels || count < 0) return KREL_ERR_INVALID_PARAM;
  if (count > DSPConnectionI::kMaxColumns) count = DSPConnectionI::kMaxColumns;
  float scaled[DSPConnectionI::kMaxColumns];
  const SoftwareVoiceChannel *c = softChannel();
  const float *inputs = c && (mChannel->flags() & KREL_CHANNEL_FLAG_INPUT_LEVELS) ? c->inputLevels() : nullptr;
  for (int i = 0; i < count; ++i) scaled[i] = levelOf(inputs ? levels[i] * inputs[i] : levels[i]);
  return setConnectionRow(row, scaled, count);
}

KREL_RESULT ChannelSoftware::setConnectionRow(int row, const float *levels, int count) {
  if (mGroupConnection) {
    KREL_RESULT result = mGroupConnection->setLevelsRow(row, levels, count);
    if (result != KREL_OK) return result;
  }
  eachReverbInstance([&](ReverbI *reverb, int instance) {
    DSPConnectionI *send = nullptr;
    if (isSendOfOwnSource(reverb, instance, &send)) send->setLevelsRow(row, levels, count);
  });
  return KREL_OK;
}

KREL_RESULT ChannelSoftware::setFrequency(float frequency) {
  const SoftwareVoiceChannel *c = softChannel();
  float f = frequency;
  if (c) {
    const float l = c->level3D();
    f = frequency * ((1.0f - l) + l * c->dopplerFactor()) * c->groupPitch();
  } else if (mChannel) {
    f = frequency * mChannel->dopplerFactor();
  }
  if (!(f >= mMinFrequency)) f = f != f ? 0.0f : mMinFrequency;
  if (f > mMaxFrequency) f = mMaxFrequency;
  if (DSPResampler *playback = playbackUnit(this)) {
    playback->setFrequency(f);
  } else if (mWaveTable) {
    waveTable()->setFrequency(f);
  }
  return KREL_OK;
}

KREL_RESULT ChannelSoftware::set3DOcclusion(float direct, float reverb) {
  SoftwareVoiceChannel *c = softChannel();
  if (mSubChannel > 0 || !c) return KREL_OK;
  c->setCurrentOcclusion(direct, reverb);
  KREL_RESULT result = updateDirectVolume(c->volume());
  const int users = mSoftSystem ? mSoftSystem->userReverbCount() : 0;
  for (int i = 0; i < users && result == KREL_OK; ++i) {
    ReverbI *user = mSoftSystem->userReverb(i);
    uint8_t active = 0;
    if (user && user->getActive(&active) == KREL_OK && active) result = updateReverbSend(user, c->volume());
  }
  return result;
}

// Krel software voice - reverb properties

KREL_RESULT ChannelSoftware::setReverbProperties(const KREL_REVERB_CHANNEL_SETTINGS *properties) {
  if (!properties) return KREL_ERR_INVALID_PARAM;
  if (!mChannel || !mSystem) return KREL_OK;
  if (properties->unit && properties->unit != mSendSource) {
    disconnectReverbSends();
    mSendSource = properties->unit;
    KREL_RESULT result = connectReverbSends();
    if (result != KREL_OK) return result;
  }
  SoftwareVoiceChannel *c = softChannel();
  const float volume = mChannel->volume();
  const float direct = std::pow(10.0f, static_cast<float>(properties->directLevel) / 2000.0f);
  if (c && direct != c->directGain()) {
    c->setDirectGain(direct);
    KREL_RESULT result = updateDirectVolume(volume);
    if (result != KREL_OK) return result;
  }
  const int index = mChannel->index();
  const uint32_t named = properties->flags & kInstanceBits;
  int namedCount = 0;
  for (uint32_t bits = named; bits; bits &= bits - 1) ++namedCount;
  // Stores the properties for the instance (keeping its send) and makes
  // sure the send exists.
  const auto store = [&](ReverbI *reverb, int instance) -> KREL_RESULT {
    KREL_REVERB_CHANNEL_SETTINGS stored = {};
    DSPConnectionI *connection = nullptr;
    reverb->getChanProperties(instance, index, &stored, &connection);
    KREL_RESULT result = reverb->setChanProperties(instance, index, properties, connection);
    if (result != KREL_OK) return result;
    if (reverb->mInstance[instance].unit && !connection && mSendSource) {
      result = reverb->mInstance[instance].unit->addInput(mSendSource, &connection);
      if (result == KREL_OK) result = reverb->setChanProperties(instance, index, properties, connection);
      if (result == KREL_OK) result = reverb->setChanPresence(instance, index, presenceBits(1.0f));
    }
    return result;
  };
  if (ReverbI *reverb = mSystem->mainReverb) {
    for (int i = 0; i < ReverbI::kInstances; ++i) {
      if (!named || (named & (0x10u << i))) {
        KREL_RESULT result = store(reverb, i);
        if (result != KREL_OK && namedCount <= 1) return result;
      } else {
        KREL_REVERB_CHANNEL_SETTINGS stored = {};
        DSPConnectionI *connection = nullptr;
        if (reverb->getChanProperties(i, index, &stored, &connection) == KREL_OK) {
          stored.directLevel = properties->directLevel;
          reverb->setChanProperties(i, index, &stored, connection);
        }
      }
    }
    KREL_RESULT result = updateReverbSend(reverb, volume);
    if (result != KREL_OK) return result;
  }
  if (ReverbI *reverb = mSystem->reverb3D) {
    if (!named || (named & 0x10)) {
      KREL_RESULT result = store(reverb, 0);
      if (result == KREL_OK) result = updateReverbSend(reverb, volume);
      if (result != KREL_OK) return result;
    }
  }
  const int users = mSoftSystem ? mSoftSystem->userReverbCount() : 0;
  for (int k = 0; k < users; ++k) {
    ReverbI *user = mSoftSystem->userReverb(k);
    uint8_t active = 0;
    if (!user || user->getActive(&active) != KREL_OK || !active) continue;
    KREL_RESULT result = store(user, 0);
    if (result == KREL_OK) result = updateReverbSend(user, volume);
    if (result != KREL_OK) return result;
  }
  return KREL_OK;
}

KREL_RESULT ChannelSoftware::getReverbProperties(KREL_REVERB_CHANNEL_SETTINGS *properties) {
  if (!properties) return KREL_ERR_INVALID_PARAM;
  if (!mChannel || !mSystem || !mSystem->mainReverb) return KREL_OK;
  int instance = 0;
  if (properties->flags & 0x10) {
    instance = 0;
  } else if (properties->flags & 0x20) {
    instance = 1;
  } else if (properties->flags & 0x40) {
    instance = 2;
  } else if (properties->flags & 0x80) {
    instance = 3;
  }
  return mSystem->mainReverb->getChanProperties(instance, mChannel->index(), properties, nullptr);
}

// Krel software voice - position

KREL_RESULT ChannelSoftware::setPosition(uint32_t position, KREL_TIMEUNIT unit) {
  if (mSubChannel > 0) return KREL_OK;
  if (unit != KREL_TIMEUNIT_MS && unit != KREL_TIMEUNIT_PCM && unit != KREL_TIMEUNIT_PCMBYTES &&
      unit != kRawCursorUnit) {
    return KREL_ERR_FORMAT;
  }
  DSPCodec *codecUnit = decoder();
  if (unit == kRawCursorUnit) {
    if (codecUnit) {
      codecUnit->ringPosition.fraction = position;
      return KREL_OK;
    }
    if (mWaveTable && mSound) return mWaveTable->setPosition(position, 0);
    if (mResampler) playbackUnit(this)->position.fraction = position;
    return KREL_OK;
  }
  PositionFormat source;
  KREL_RESULT result = positionFormat(this, &source);
  if (result != KREL_OK) return result;
  uint32_t frames = position;
  if (unit == KREL_TIMEUNIT_MS) {
    const float f = static_cast<float>(position) / 1000.0f * source.rate;
    frames = f >= 4294967040.0f ? 0xFFFFFFFFu : (f > 0.0f ? static_cast<uint32_t>(f) : 0u);
  } else if (unit == KREL_TIMEUNIT_PCMBYTES && !isCompressedFormat(source.format)) {
    uint32_t all = 0;
    result = framesFromBytes(position, source.format, &all);
    if (result != KREL_OK) return result;
    frames = source.channels > 0 ? all / static_cast<uint32_t>(source.channels) : 0;
  }
  if (mSound) {
    const uint64_t playable = (mMode & KREL_MODE_LOOP_OFF)
                                  ? static_cast<uint64_t>(mSound->mLength)
                                  : static_cast<uint64_t>(mLoop.loopStart) + mLoop.loopLength;
    if (playable == 0 || frames > playable - 1) return KREL_ERR_INVALID_POSITION;
  }
  if (codecUnit) {
    // The ring restarts under the DSP lock: the mixer reads it under it.
    KREL_OS_CRITICALSECTION lock = mSystem ? mSystem->dspLock : nullptr;
    if (lock) KREL_OS_CriticalSection_Enter(lock);
    result = codecUnit->setPosition(frames, 0);
    if (lock) KREL_OS_CriticalSection_Leave(lock);
  } else if (mDSP) {
    result = mDSP->setPosition(frames, 1);
  } else if (mWaveTable) {
    result = mWaveTable->setPosition(frames, 0);
  }
  // A played unit keeps no position of its own: the voice's answers for it.
  if (result == KREL_OK) mPosition = frames;
  return result;
}

KREL_RESULT ChannelSoftware::getPosition(uint32_t *positionOut, KREL_TIMEUNIT unit) {
  if (!positionOut) return KREL_ERR_INVALID_PARAM;
  unit &= ~0x10000000u;
  const DSPCodec *codecUnit = decoder();
  const DSPWaveTable *table = mSound && mWaveTable && !codecUnit ? waveTable() : nullptr;
  uint32_t position = mPosition;
  if (codecUnit) {
    position = codecUnit->position.whole;
  } else if (table) {
    position = table->mPendingPosition != -1 ? static_cast<uint32_t>(table->mPendingPosition) : table->mPosition.whole;
  }
  if (unit == kRawCursorUnit) {
    if (codecUnit) {
      *positionOut = codecUnit->ringPosition.fraction;
    } else {
      *positionOut = !table && mResampler ? playbackUnit(this)->position.fraction : position;
    }
    return KREL_OK;
  }
  const bool sequenceUnit = (unit & kSequenceUnits) != 0 && (unit & ~kSequenceUnits) == 0 && (unit & (unit - 1)) == 0;
  if (!sequenceUnit && unit != KREL_TIMEUNIT_MS && unit != KREL_TIMEUNIT_PCM && unit != KREL_TIMEUNIT_PCMBYTES) {
    return KREL_ERR_FORMAT;
  }
  PositionFormat source;
  if (positionFormat(this, &source) != KREL_OK) return KREL_ERR_INVALID_PARAM;
  mPosition = !mSound || position <= mSound->mLength ? position : mSound->mLength;
  if (sequenceUnit) {
    if (!mSound || !mSound->mSequence || mSound->mSequenceCount <= 0) return KREL_ERR_INVALID_PARAM;
    const int entry = mLoop.sentenceIndex;
    if (entry < 0 || entry >= mSound->mSequenceCount) return KREL_ERR_INVALID_POSITION;
    if (unit == 0x80000) {
      *positionOut = static_cast<uint32_t>(entry);
      return KREL_OK;
    }
    if (unit == 0x100000) {
      *positionOut = static_cast<uint32_t>(mSound->mSequence[entry].subSound);
      return KREL_OK;
    }
    for (int k = 0; k < entry; ++k) {
      const uint32_t length = mSound->mSequence[k].length;
      position = position >= length ? position - length : 0;
    }
    unit = unit == KREL_TIMEUNIT_SEQUENCE_MS
               ? KREL_TIMEUNIT_MS
               : (unit == KREL_TIMEUNIT_SEQUENCE_PCM ? KREL_TIMEUNIT_PCM : KREL_TIMEUNIT_PCMBYTES);
  }
  if (unit == KREL_TIMEUNIT_MS) {
    const float ms = source.rate > 0.0f ? static_cast<float>(position) / source.rate * 1000.0f : 0.0f;
    *positionOut = ms >= 4294967040.0f ? 0xFFFFFFFFu : static_cast<uint32_t>(ms);
  } else if (unit == KREL_TIMEUNIT_PCM || isCompressedFormat(source.format)) {
    *positionOut = position;
  } else {
    *positionOut = bytesFromFrames(position, source.format) * static_cast<uint32_t>(source.channels);
  }
  return KREL_OK;
}

// Krel software voice - analysis

KREL_RESULT ChannelSoftware::getSpectrum(float *spectrum, int size, int channelOffset, int window) {
  DSPFFT *work = nullptr;
  if (!mSoftSystem) return KREL_ERR_NOT_SET_UP;
  KREL_RESULT result = mSoftSystem->getFFTWorkArea(&work);
  if (result != KREL_OK) return result;
  if (!mHead) return KREL_ERR_NOT_SET_UP;
  if (!spectrum || size < 64 || size > 8192 || (size & (size - 1)) != 0) return KREL_ERR_INVALID_PARAM;
  int channels = 0;
  result = sourceChannelCount(&channels);
  if (result != KREL_OK) return result;
  if (channelOffset < 0 || channelOffset >= channels) return KREL_ERR_INVALID_PARAM;
  result = mHeadStorage.startHistory();
  if (result != KREL_OK) return result;
  float *history = nullptr;
  uint32_t writePosition = 0;
  uint32_t length = 0;
  result = mHeadStorage.getHistory(&history, &writePosition, &length);
  if (result != KREL_OK) return result;
  const uint32_t frames = 2u * static_cast<uint32_t>(size);
  if (!history || length < frames) return KREL_ERR_INVALID_PARAM;
  const uint32_t start = DSPFFT::spectrumStart(writePosition, frames, length);
  return work->computeSpectrum(history, start, length, spectrum, static_cast<int>(frames), channelOffset, channels,
                               window);
}

KREL_RESULT ChannelSoftware::getWaveData(float *data, int count, int channelOffset) {
  if (!mHead) return KREL_ERR_NOT_SET_UP;
  int channels = 0;
  KREL_RESULT result = sourceChannelCount(&channels);
  if (result != KREL_OK) return result;
  if (!data || count < 0 || channelOffset < 0 || channelOffset >= channels) return KREL_ERR_INVALID_PARAM;
  result = mHeadStorage.startHistory();
  if (result != KREL_OK) return result;
  float *history = nullptr;
  uint32_t writePosition = 0;
  uint32_t length = 0;
  result = mHeadStorage.getHistory(&history, &writePosition, &length);
  if (result != KREL_OK) return result;
  if (!history || length < static_cast<uint32_t>(count)) return KREL_ERR_INVALID_PARAM;
  uint32_t frame = (writePosition + length - static_cast<uint32_t>(count)) % length;
  for (int i = 0; i < count; ++i) {
    data[i] = history[static_cast<size_t>(frame) * static_cast<size_t>(channels) + static_cast<size_t>(channelOffset)];
    if (++frame == length) frame = 0;
  }
  return KREL_OK;
}

bool ChannelSoftware::checkInvariants() const {
  if (mHead && mHead != &mHeadStorage) return false;
  if (mWaveTable && mWaveTable != &mWaveTableStorage) return false;
  // Only a source that cannot run backwards raises the minimum to 0.
  if (mHead && mMinFrequency != -mMaxFrequency && mMinFrequency != 0.0f) return false;
  if (mResampler && mMinFrequency != 0.0f) return false;
  // A decoder is a pool's unit, lent while the voice holds it.
  const DSPCodec *unit = decoder();
  if (unit && (mResampler || mMinFrequency != 0.0f || !unit->mPool || unit->mPoolIndex < 0 ||
               unit->mPoolIndex >= unit->mPool->count || !unit->mPool->inUse[unit->mPoolIndex])) {
    return false;
  }
  return ChannelRealManual3D::checkInvariants();
}

}  // namespace Krel
