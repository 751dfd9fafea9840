// The channel's levels and 3-D: sound defaults at play, pan, speaker mix
// and per-speaker levels, 2-D/3-D mode changes, distance, cone and Doppler
// per listener, and geometry occlusion with its smoothing.
#include "audio/src/krel_channeli.h"

#include "audio/src/krel_dspi.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_reverbi.h"
#include "audio/src/krel_soundi.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace Krel {

namespace {

constexpr KREL_MODE kRolloffBits = KREL_MODE_3D_ROLLOFF_INVERSE | KREL_MODE_3D_ROLLOFF_LINEAR |
                                   KREL_MODE_3D_ROLLOFF_LINEAR_SQUARED | KREL_MODE_3D_ROLLOFF_CUSTOM;

KREL_VECTOR sub(const KREL_VECTOR &a, const KREL_VECTOR &b) { return KREL_VECTOR{a.x - b.x, a.y - b.y, a.z - b.z}; }
KREL_VECTOR add(const KREL_VECTOR &a, const KREL_VECTOR &b) { return KREL_VECTOR{a.x + b.x, a.y + b.y, a.z + b.z}; }
float dot(const KREL_VECTOR &a, const KREL_VECTOR &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(const KREL_VECTOR &a) { return std::sqrt(dot(a, a)); }
bool same(const KREL_VECTOR &a, const KREL_VECTOR &b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// One draw of the engine's generator: bits 16 to 30 of the next seed.
float drawRandom() {
  Global *g = global();
  g->randomSeed = nextRandomSeed(g->randomSeed);
  return static_cast<float>((g->randomSeed >> 16) & 0x7FFF);
}

// The row a speaker's levels use in speaker mode `mode`, or -1 when the
// mode has no such speaker.
int speakerRow(int mode, int speaker) {
  switch (mode) {
    case 1: return speaker == 0 ? 0 : -1;
    case 2: return speaker <= 1 ? speaker : -1;
    case 3:
      if (speaker <= 1) return speaker;
      return speaker == 4 || speaker == 5 ? speaker - 2 : -1;
    case 4: return speaker <= 2 || speaker == 4 || speaker == 5 ? speaker : -1;
    case 5:
    case 7:
    case 8: return speaker <= 5 ? speaker : -1;
    case 6:
    case 9: return speaker <= 7 ? speaker : -1;
    default: return speaker;
  }
}

}  // namespace

float ChannelI::rolloff(float distance, float previous, float rolloffScale) const {
  ChannelWorld *world = mHost ? mHost->world() : nullptr;
  if (world && world->rolloffCallback()) return world->rolloffCallback()(mHandle, distance);
  const KREL_MODE mode = mVoices[0] ? mVoices[0]->mMode : 0;
  if (mode & KREL_MODE_3D_ROLLOFF_CUSTOM) {
    const KREL_ROLLOFF_POINT *points = mRolloffPoints;
    const int count = mRolloffPointCount;
    if (!points || count <= 0) return 1.0f;
    if (distance >= points[count - 1].distance) return points[count - 1].volume;
    for (int i = 1; i < count; ++i) {
      if (points[i - 1].distance <= distance && distance < points[i].distance) {
        const float t = (distance - points[i - 1].distance) / (points[i].distance - points[i - 1].distance);
        return (1.0f - t) * points[i - 1].volume + t * points[i].volume;
      }
    }
    return previous;  // below the first point
  }
  if (mMinDistance >= distance) return 1.0f;
  float d = distance < mMaxDistance ? distance : mMaxDistance;
  if (mode & (KREL_MODE_3D_ROLLOFF_LINEAR | KREL_MODE_3D_ROLLOFF_LINEAR_SQUARED)) {
    const float a = mMinDistance < mMaxDistance ? (mMaxDistance - d) / (mMaxDistance - mMinDistance) : 1.0f;
    return (mode & KREL_MODE_3D_ROLLOFF_LINEAR) ? a : a * a;
  }
  if (d <= 0.0f) return 1.0f;
  if (rolloffScale != 1.0f) d = mMinDistance + (d - mMinDistance) * rolloffScale;
  return mMinDistance / d;
}

float ChannelI::coneVolumeAt(const KREL_VECTOR &offset, float distance) const {
  float angle = 0.0f;
  if (distance != 0.0f) {
    KREL_VECTOR n{offset.x / distance, offset.y / distance, offset.z / distance};
    KREL_VECTOR orientation = mConeOrientation;
    if (mHost->initFlags() & KREL_INIT_3D_RIGHTHANDED) orientation.z = -orientation.z;
    const float c = boundedFloat(dot(n, orientation), -1.0f, 1.0f);
    angle = 2.0f * std::acos(-c) * 180.0f / 3.14159265358979f;
  }
  if (angle < mConeInsideAngle) return 1.0f;
  if (angle < mConeOutsideAngle) {
    const float t = (angle - mConeInsideAngle) / (mConeOutsideAngle - mConeInsideAngle);
    return (1.0f - t) + t * mConeOutsideVolume;
  }
  return mConeOutsideVolume;
}

void ChannelI::placeAtListener() {
  ChannelWorld *world = mHost ? mHost->world() : nullptr;
  if (!world || !mVoices[0] || !(mVoices[0]->mMode & KREL_MODE_3D) || world->listenerCount() < 1) return;
  ChannelListener listener;
  if (world->getListener(0, &listener) != KREL_OK) return;
  const KREL_VECTOR still{0.0f, 0.0f, 0.0f};
  set3DAttributes(&listener.position, &still);
}

KREL_RESULT ChannelI::applySoundDefaults() {
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  ChannelReal *first = mVoices[0];
  float frequency = 0.0f, volume = 0.0f, pan = 0.0f;
  float frequencyVariation = 0.0f, volumeVariation = 0.0f, panVariation = 0.0f;
  int priority = 128;
  uint32_t mask = 0;
  int count = 0;
  if (SoundI *sound = first->mSound) {
    frequency = sound->mDefaultFrequency;
    volume = sound->mDefaultVolume;
    pan = sound->mDefaultPan;
    priority = sound->mDefaultPriority;
    frequencyVariation = sound->mFrequencyVariation;
    volumeVariation = sound->mVolumeVariation;
    panVariation = sound->mPanVariation;
    mask = sound->mSpeakerMask;
    count = mVoiceCount > 1 ? mVoiceCount : sound->mChannels;
  } else if (first->mDSP) {
    first->mDSP->getDefaults(&frequency, &volume, &pan, &priority);
  } else {
    return KREL_ERR_INTERNAL;
  }
  mDirectOcclusion = mReverbOcclusion = 0.0f;
  mTargetDirectOcclusion = mTargetReverbOcclusion = 0.0f;
  mStepDirect = mStepReverb = 0.0f;
  if (frequencyVariation > 0.0f) frequency += frequencyVariation * (drawRandom() / 16384.0f - 1.0f);
  if (volumeVariation > 0.0f) volume += volumeVariation * (drawRandom() / 16384.0f - 1.0f);
  if (panVariation > 0.0f) pan += panVariation * (drawRandom() / 8192.0f - 2.0f);
  if (priority >= 0 && priority <= 256) mPriority = priority;
  setFrequency(frequency);
  volume = boundedFloat(volume, 0.0f, 1.0f);
  const bool changed = volume != mVolume;
  mVolume = volume;
  sendVolume();
  if (changed) updateAudibility();
  if (mask & 0xFFFFF) {
    float levels[8] = {};
    int next = 0;
    for (int bit = 0; bit < count && bit < 32 && next < 8; ++bit) {
      if (mask & (1u << bit)) levels[next++] = 1.0f;
    }
    return setSpeakerMix(levels, 1);
  }
  mPan = boundedFloat(pan, -1.0f, 1.0f);
  mLevelMode = 0;
  if (first->mMode & KREL_MODE_3D) return KREL_OK;
  const float p = mPan;
  eachVoice([p](ChannelReal *voice) { return voice->setPan(p, 1.0f); });
  return KREL_OK;
}

KREL_RESULT ChannelI::setSpeakerMix(const float levels[8], int apply) {
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  if (!levels) return KREL_ERR_INVALID_PARAM;
  for (int i = 0; i < 8; ++i) mSpeakerMix[i] = boundedFloat(levels[i], 0.0f, 5.0f);
  mLevelMode = 1;
  if ((mVoices[0]->mMode & KREL_MODE_3D) || apply != 1) return KREL_OK;
  const float *mix = mSpeakerMix;
  return eachVoice([mix](ChannelReal *voice) { return voice->setSpeakerMix(mix); });
}

KREL_RESULT ChannelI::setSpeakerLevels(int speaker, const float *levels, int count, int apply) {
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  if (!levels) return KREL_ERR_INVALID_PARAM;
  DSPSystem *dsp = mHost ? mHost->dspSystem() : nullptr;
  const int inputs = dsp ? dsp->maxInputChannels : 0;
  const int speakers = mHost->speakerCount();
  if (count > inputs) return KREL_ERR_TOO_MANY_CHANNELS;
  if (speaker < 0 || speaker >= speakers || count < 0) return KREL_ERR_INVALID_PARAM;
  const int row = speakerRow(mSpeakerMode, speaker);
  if (row < 0) return KREL_ERR_INVALID_SPEAKER;
  float *array = nullptr;
  KREL_RESULT r = acquireLevels(&array);
  if (r != KREL_OK) return r;
  float *rowLevels = array + row * inputs;
  for (int i = 0; i < count; ++i) rowLevels[i] = boundedFloat(levels[i], 0.0f, 1.0f);
  mLevelMode = 2;
  if ((mVoices[0]->mMode & KREL_MODE_3D) || apply != 1) return KREL_OK;
  return eachVoice([row, rowLevels, count](ChannelReal *voice) { return voice->setSpeakerLevels(row, rowLevels, count); });
}

KREL_RESULT ChannelI::resendLevels() {
  DSPSystem *dsp = mHost ? mHost->dspSystem() : nullptr;
  if (mLevelMode == 2 && mLevels && dsp) {
    const int inputs = dsp->maxInputChannels;
    KREL_RESULT first = KREL_OK;
    for (int speaker = 0; speaker < mHost->speakerCount(); ++speaker) {
      const int row = speakerRow(mSpeakerMode, speaker);
      if (row < 0) continue;
      const float *rowLevels = mLevels + row * inputs;
      KREL_RESULT r = eachVoice([row, rowLevels, inputs](ChannelReal *voice) {
        return voice->setSpeakerLevels(row, rowLevels, inputs);
      });
      if (r != KREL_OK && first == KREL_OK) first = r;
    }
    return first;
  }
  if (mLevelMode == 1) {
    const float *mix = mSpeakerMix;
    return eachVoice([mix](ChannelReal *voice) { return voice->setSpeakerMix(mix); });
  }
  mPan = boundedFloat(mPan, -1.0f, 1.0f);
  const float p = mPan;
  return eachVoice([p](ChannelReal *voice) { return voice->setPan(p, 1.0f); });
}

KREL_RESULT ChannelI::set3DAttributes(const KREL_VECTOR *position, const KREL_VECTOR *velocity) {
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  if (!(mVoices[0]->mMode & KREL_MODE_3D)) return KREL_ERR_NEEDS_3D;
  if (position) {
    if (!same(*position, mPosition3D)) mFlags |= KREL_CHANNELI_3D_PENDING;
    mPosition3D = *position;
  }
  if (velocity) {
    if (!same(*velocity, mVelocity)) mFlags |= KREL_CHANNELI_3D_PENDING;
    mVelocity = *velocity;
  }
  return eachVoice([](ChannelReal *voice) { return voice->set3DAttributes(); });
}

KREL_RESULT ChannelI::setMode(KREL_MODE mode) {
  if (!mVoices[0]) return KREL_ERR_INVALID_HANDLE;
  const KREL_MODE old = mVoices[0]->mMode;
  for (int i = 0; i < mVoiceCount; ++i) {
    if (!mVoices[i]) continue;
    KREL_RESULT r = mVoices[i]->setMode(mode);
    if (r != KREL_OK) return r;
  }
  const KREL_MODE now = mVoices[0]->mMode;
  if (now & KREL_MODE_MIXER_VOICE) {
    if ((now & KREL_MODE_2D) && !(old & KREL_MODE_2D)) {
      KREL_RESULT r = setVolume(mVolume, true);
      if (r != KREL_OK) return r;
      SoundI *sound = mVoices[0]->mSound;
      DSPSystem *dsp = mHost ? mHost->dspSystem() : nullptr;
      if (sound && (sound->mSpeakerMask & 0xFFFFF) && dsp) {
        float row[kMaxLevelInputs] = {};
        int input = 0;
        const int channels = sound->mChannels < kMaxLevelInputs ? sound->mChannels : kMaxLevelInputs;
        for (int speaker = 0; speaker < mHost->speakerCount() && speaker < 32 && input < channels; ++speaker) {
          if (!(sound->mSpeakerMask & (1u << speaker))) continue;
          std::memset(row, 0, sizeof(row));
          row[input++] = 1.0f;
          setSpeakerLevels(speaker, row, channels, 1);
        }
      } else {
        resendLevels();
      }
    } else if ((now & KREL_MODE_3D) && !(old & KREL_MODE_3D)) {
      // A position that compares as changed makes 3-D work pending.
      const KREL_VECTOR previous = mPosition3D;
      mPosition3D.x += 1.0f;
      KREL_RESULT r = set3DAttributes(&previous, &mVelocity);
      if (r != KREL_OK) return r;
    }
  } else if (now & KREL_MODE_3D) {
    ChannelWorld *world = mHost ? mHost->world() : nullptr;
    if ((now & kRolloffBits) || (world && world->rolloffCallback())) {
      const KREL_VECTOR position = mPosition3D;
      const KREL_VECTOR velocity = mVelocity;
      KREL_RESULT r = set3DAttributes(&position, &velocity);
      if (r != KREL_OK) return r;
      mFlags |= KREL_CHANNELI_3D_PENDING;
      r = update(0, false);
      if (r != KREL_OK) return r;
      r = setVolume(mVolume, true);
      if (r != KREL_OK) return r;
    }
  }
  if ((now ^ old) & KREL_MODE_3D_NO_OCCLUSION) {
    if ((now & KREL_MODE_3D_NO_OCCLUSION) && (now & KREL_MODE_3D)) {
      mDirectOcclusion = mReverbOcclusion = 0.0f;
      mTargetDirectOcclusion = mTargetReverbOcclusion = 0.0f;
      eachVoice([](ChannelReal *voice) { return voice->set3DOcclusion(0.0f, 0.0f); });
      updateAudibility();
    } else if (!(now & KREL_MODE_3D_NO_OCCLUSION)) {
      mFlags |= KREL_CHANNELI_3D_PENDING;
    }
  }
  return KREL_OK;
}

KREL_RESULT ChannelI::calculate3D() {
  ChannelWorld *world = mHost ? mHost->world() : nullptr;
  if (!world) return KREL_OK;
  const bool rightHanded = (mHost->initFlags() & KREL_INIT_3D_RIGHTHANDED) != 0;
  for (int i = 0; i < mVoiceCount; ++i) {
    ChannelReal *voice = mVoices[i];
    if (!voice || !(voice->mMode & KREL_MODE_3D)) continue;
    float nearest = FLT_MAX;
    float attenuation = 1.0f;
    const int listeners = world->listenerCount();
    for (int l = 0; l < listeners; ++l) {
      ChannelListener listener;
      KREL_RESULT r = world->getListener(l, &listener);
      if (r != KREL_OK) return r;
      if (!(mFlags & KREL_CHANNELI_3D_PENDING) && !listener.moved) return KREL_OK;
      float dopplerScale = 0.0f, distanceFactor = 1.0f, rolloffScale = 1.0f;
      r = world->get3DSettings(&dopplerScale, &distanceFactor, &rolloffScale);
      if (r != KREL_OK) return r;
      dopplerScale *= mDopplerLevel;
      const bool relative = (voice->mMode & KREL_MODE_3D_LISTENER_RELATIVE) != 0;
      KREL_VECTOR offset = relative ? mPosition3D : sub(mPosition3D, listener.position);
      if (rightHanded) offset.z = -offset.z;
      const float d = length(offset);
      if (d < nearest) {
        mDistance = d;
        attenuation = rolloff(d, attenuation, rolloffScale);
        mDistanceVolume = boundedFloat(attenuation, 0.0f, 1.0f);
        if (mConeOutsideAngle < 360.0f || mConeInsideAngle < 360.0f) mConeVolume = coneVolumeAt(offset, d);
        nearest = d;
      }
      if (dopplerScale > 0.0f && listeners == 1) {
        const KREL_VECTOR v = relative ? mVelocity : sub(mVelocity, listener.velocity);
        const KREL_VECTOR p = relative ? mPosition3D : sub(mPosition3D, listener.position);
        const float pl = length(p);
        const float s = pl != 0.0f ? dot(v, p) / pl : 0.0f;
        const float c = 340.0f * distanceFactor;
        mDopplerFactor = c != 0.0f ? (c - s * dopplerScale) / c : 1.0f;
      }
      if (!(mDopplerFactor >= 0.000001f)) mDopplerFactor = 0.000001f;
    }
  }
  return KREL_OK;
}

KREL_RESULT ChannelI::getReverbPresence(ReverbI *reverb, int instance, const KREL_VECTOR &position, float *presenceOut) {
  if (!presenceOut) return KREL_ERR_INVALID_PARAM;
  ChannelWorld *world = mHost ? mHost->world() : nullptr;
  DSPSystem *dsp = mHost ? mHost->dspSystem() : nullptr;
  float presence = 1.0f;
  if (!(dsp && reverb == dsp->mainReverb && instance == 0)) {
    float weight = 0.0f;
    const float at[3] = {position.x, position.y, position.z};
    KREL_RESULT r = reverb->getPresence(at, &presence, &weight);
    if (r != KREL_OK) return r;
    if (!(presence > 0.0f)) {
      *presenceOut = presence;
      return KREL_OK;
    }
  }
  if (world && world->hasGeometry()) {
    float where[3] = {};
    float minimum = 0.0f, maximum = 0.0f;
    reverb->get3DAttributes(where, &minimum, &maximum);
    float direct = 0.0f, reverbOcclusion = 0.0f;
    if (world->lineTest(KREL_VECTOR{where[0], where[1], where[2]}, position, &direct, &reverbOcclusion) == KREL_OK) {
      presence *= 1.0f - reverbOcclusion;
    }
  }
  *presenceOut = presence;
  return KREL_OK;
}

KREL_RESULT ChannelI::updateOcclusion(uint32_t elapsedMs, bool first) {
  ChannelReal *voice = mVoices[0];
  ChannelWorld *world = mHost ? mHost->world() : nullptr;
  if (!world || !(voice->mMode & KREL_MODE_3D) || (voice->mMode & KREL_MODE_3D_NO_OCCLUSION)) return KREL_OK;
  const bool snap = first || ((voice->mFlags & KREL_VOICE_PAUSED) && (voice->mFlags & KREL_VOICE_PLAYING));
  const float oldDirect = mTargetDirectOcclusion;
  const float oldReverb = mTargetReverbOcclusion;
  bool computed = false;
  DSPSystem *dsp = mHost->dspSystem();
  ReverbI *global = dsp ? dsp->mainReverb : nullptr;
  auto setPresence = [this](ReverbI *reverb, float presence) {
    uint32_t bits = 0;
    std::memcpy(&bits, &presence, sizeof(bits));
    reverb->setChanPresence(0, mIndex, bits);
  };
  const bool pending = (mFlags & KREL_CHANNELI_3D_PENDING) || world->settingsChanged();
  if ((pending || world->geometryChanged() || snap) && world->hasGeometry()) {
    KREL_VECTOR p = mPosition3D;
    ChannelListener listener{};
    const bool haveListener = world->listenerCount() > 0 && world->getListener(0, &listener) == KREL_OK;
    if ((voice->mMode & KREL_MODE_3D_LISTENER_RELATIVE) && haveListener) p = add(p, listener.position);
    if (first) {
      world->lineTest(listener.position, p, &mTargetDirectOcclusion, &mTargetReverbOcclusion);
      float presence = 0.0f;
      if (global && getReverbPresence(global, 0, p, &presence) == KREL_OK) setPresence(global, presence);
      computed = true;
    } else {
      world->queueOcclusion(mIndex, mHandle, p);
    }
    for (int i = 0; ReverbI *reverb = world->userReverb(i); ++i) {
      uint8_t active = 0;
      reverb->getActive(&active);
      if (!reverb->is3D || !active) continue;
      float presence = 0.0f;
      if (getReverbPresence(reverb, 0, p, &presence) == KREL_OK) setPresence(reverb, presence);
    }
  }
  if (!first) {
    uint32_t handle = 0;
    float direct = 0.0f, reverb = 0.0f, openness = 0.0f;
    if (world->takeOcclusion(mIndex, &handle, &direct, &reverb, &openness) && handle == mHandle) {
      mTargetDirectOcclusion = direct;
      mTargetReverbOcclusion = reverb;
      if (global) setPresence(global, openness);
      computed = true;
    }
  }
  if (computed && mCallback) mCallback(mHandle, 3, &mTargetDirectOcclusion, &mTargetReverbOcclusion);
  const bool differs = mDirectOcclusion != mTargetDirectOcclusion || mReverbOcclusion != mTargetReverbOcclusion;
  if (!differs || (elapsedMs == 0 && !snap)) return KREL_OK;
  const uint32_t fade = world->occlusionFadeMs() ? world->occlusionFadeMs() : 500;
  auto stepFor = [fade](float target, float current) {
    float step = (target - current) / static_cast<float>(fade);
    if (std::fabs(step) < 0.0001f) step = step < 0.0f ? -0.0001f : 0.0001f;
    return step;
  };
  if (computed) {
    if (mTargetDirectOcclusion != oldDirect) mStepDirect = stepFor(mTargetDirectOcclusion, mDirectOcclusion);
    if (mTargetReverbOcclusion != oldReverb) mStepReverb = stepFor(mTargetReverbOcclusion, mReverbOcclusion);
  }
  auto move = [elapsedMs](float current, float target, float step) {
    const float next = current + static_cast<float>(elapsedMs) * step;
    if (step > 0.0f) return next > target ? target : next;
    if (step < 0.0f) return next < target ? target : next;
    return current;
  };
  if (snap) {
    mDirectOcclusion = mTargetDirectOcclusion;
    mReverbOcclusion = mTargetReverbOcclusion;
  } else {
    mDirectOcclusion = move(mDirectOcclusion, mTargetDirectOcclusion, mStepDirect);
    mReverbOcclusion = move(mReverbOcclusion, mTargetReverbOcclusion, mStepReverb);
  }
  mDirectOcclusion = boundedFloat(mDirectOcclusion, 0.0f, 1.0f);
  mReverbOcclusion = boundedFloat(mReverbOcclusion, 0.0f, 1.0f);
  const float direct = mDirectOcclusion;
  const float reverb = mReverbOcclusion;
  eachVoice([direct, reverb](ChannelReal *v) { return v->set3DOcclusion(direct, reverb); });
  return updateAudibility();
}

}  // namespace Krel
