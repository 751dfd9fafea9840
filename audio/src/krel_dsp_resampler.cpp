#include "audio/src/krel_dsp_resampler.h"

#include "audio/src/krel_dsp_resample.h"
#include "audio/src/krel_memory.h"

#include <cstring>
#include <new>

namespace Krel {

namespace {

constexpr int64_t kOne = int64_t(1) << 32;

uint8_t *alignUp(uint8_t *p) {
  return reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(p) + 15) & ~static_cast<uintptr_t>(15));
}

// Frames of the output buffer the unit may write (the system's block).
uint32_t bufferFrames(const DSPSystem *system) { return system ? system->blockLength : 0; }

int bufferChannels(const DSPSystem *system) {
  if (!system) return 0;
  return system->outputChannels > system->maxInputChannels ? system->outputChannels : system->maxInputChannels;
}

bool kindHasOwnRing(int kind) {
  return kind == KREL_DSP_IMPL_CODEC_MPEG || kind == KREL_DSP_IMPL_CODEC_IMAADPCM ||
         kind == KREL_DSP_IMPL_CODEC_CELT || kind == KREL_DSP_IMPL_CODEC_RAW;
}

void zeroFrames(float *out, uint32_t first, uint32_t count, int channels) {
  if (count && channels > 0) {
    std::memset(out + static_cast<size_t>(first) * channels, 0, static_cast<size_t>(count) * channels * sizeof(float));
  }
}

KREL_DSP_DESCRIPTION_EX makeDescription() {
  KREL_DSP_DESCRIPTION_EX d = {};
  std::strncpy(d.name, "Krel Resampler Unit", sizeof(d.name) - 1);
  d.version = KREL_DSP_VERSION;
  d.channels = 0;
  d.sampleFormat = KREL_SOUND_FORMAT_PCMFLOAT;
  d.unitKind = KREL_DSP_IMPL_RESAMPLER;
  d.stateSize = sizeof(DSPResamplerInput);
  return d;
}

}  // namespace

DSPResampler::DSPResampler() = default;

uint32_t DSPResampler::frameBytes(KREL_SOUND_FORMAT format, int channels) {
  const uint32_t c = channels > 0 ? static_cast<uint32_t>(channels) : 0;
  switch (static_cast<int>(format)) {
    case 0:
    case 5: return 4 * c;
    case 1: return c;
    case 2: return 2 * c;
    case 3: return 3 * c;
    case 4: return 4 * c;
    case 6: return 8 * c;
    case 7: return 36 * c;
    case 8:
    case 9: return 16 * c;
    case 10:
    case 11:
    case 12:
    case 15: return 1;
    default: return 0;
  }
}

uint8_t *DSPResampler::embeddedRing(size_t) { return nullptr; }

KREL_RESULT DSPResampler::initFromDescription(const KREL_DSP_DESCRIPTION_EX *description) {
  KREL_RESULT result = DSPFilter::initFromDescription(description);
  if (result != KREL_OK) return result;
  outputRate = mSystem ? mSystem->outputRate : 0;
  control = &controlRecord;
  if (description->blockLength) {
    blockLength = description->blockLength;
    ringChannels = description->channels;
  } else {
    blockLength = mSystem ? mSystem->blockLength : 0;
    ringChannels = mSystem ? mSystem->maxInputChannels : 0;
  }
  ringLength = 2 * blockLength;
  if (mDescription.sampleFormat == KREL_SOUND_FORMAT_NONE) mDescription.sampleFormat = KREL_SOUND_FORMAT_PCMFLOAT;
  const size_t frame = frameBytes(mDescription.sampleFormat, ringChannels);
  const size_t bytes = (static_cast<size_t>(ringLength) + 4 * guardFrames) * frame + 16;
  if (ringAllocation) {
    KREL_Memory_Free(ringAllocation);
    ringAllocation = nullptr;
  }
  uint8_t *storage = nullptr;
  if (kindHasOwnRing(description->unitKind)) {
    storage = embeddedRing(bytes);
  } else {
    ringAllocation = KREL_Memory_Calloc(static_cast<unsigned int>(bytes));
    storage = static_cast<uint8_t *>(ringAllocation);
  }
  if (!storage) return KREL_ERR_MEMORY;
  ring = alignUp(alignUp(storage) + guardFrames * frame);
  blocksToFill = 2;
  fillPosition = 0;
  endPosition = -1;
  position = DSPPosition{0, 0};
  ringPosition = DSPPosition{0, 0};
  mMixTick = 0;
  controlRecord.finishTick = 0;
  clockUnit = description->parentUnit ? description->parentUnit : (mSystem ? mSystem->soundCard : nullptr);
  return KREL_OK;
}

KREL_RESULT DSPResampler::setPosition(uint32_t frame, int recursive) {
  const KREL_RESULT result = DSPI::setPosition(frame, recursive);
  if (result != KREL_OK) return result;
  blocksToFill = 2;
  fillPosition = 0;
  endPosition = -1;
  ringPosition = DSPPosition{0, 0};
  position = DSPPosition{0, frame};
  return KREL_OK;
}

KREL_RESULT DSPResampler::release(int freeObject) {
  DSPFilter::release(0);
  if (ringAllocation) {
    KREL_Memory_Free(ringAllocation);
    ringAllocation = nullptr;
  }
  ring = nullptr;
  if (freeObject == 1) destroy();
  return KREL_OK;
}

KREL_RESULT DSPResampler::attachInput(DSPI *) { return KREL_ERR_DSP_CONNECTION; }

KREL_RESULT DSPResampler::setFrequency(float value) {
  reverse = value < 0.0f ? 1 : 0;
  frequency = value < 0.0f ? -value : value;
  const float product = outputRate > 0 ? (frequency / static_cast<float>(outputRate)) * 4294967296.0f : 0.0f;
  // Truncated; values no 64-bit number holds (and NaN) are clamped.
  int64_t fixed = 0;
  if (product >= 9.2e18f) {
    fixed = INT64_MAX;
  } else if (product > 0.0f) {
    fixed = static_cast<int64_t>(product);
  }
  step = fromFixed(fixed);
  return KREL_OK;
}

KREL_RESULT DSPResampler::setFinished(int finished, int immediate) {
  if (!finished) {
    controlRecord.finishTick = kNotFinished;
    mFlags &= ~KREL_DSP_FLAG_FINISHED;
  } else if (immediate == 1) {
    if (mSystem) KREL_OS_CriticalSection_Enter(mSystem->dspLock);
    controlRecord.finishTick = 0;
    if (mSystem) KREL_OS_CriticalSection_Leave(mSystem->dspLock);
  } else if (clockUnit) {
    controlRecord.finishTick = clockUnit->mMixTick + 1;
  }
  return KREL_OK;
}

KREL_RESULT DSPResampler::getFinished(bool *finishedOut) const {
  if (!finishedOut) return KREL_ERR_INVALID_PARAM;
  if (!clockUnit) {
    *finishedOut = true;
  } else {
    const bool finished = controlRecord.finishTick < clockUnit->mMixTick || (mFlags & KREL_DSP_FLAG_FINISHED);
    *finishedOut = finished && !(mFlags & KREL_DSP_FLAG_DISCONNECT_PENDING);
  }
  return KREL_OK;
}

bool DSPResampler::checkInvariants() const {
  if (!DSPFilter::checkInvariants() || !(frequency >= 0.0f)) return false;
  if (!control) return true;  // not initialised
  if (control != &controlRecord || ringLength != 2 * blockLength || blocksToFill < 0 || blocksToFill > 2) return false;
  if (ringLength && (fillPosition >= ringLength || ringPosition.whole >= ringLength + guardFrames)) return false;
  return endPosition == -1 || (endPosition >= 0 && static_cast<uint32_t>(endPosition) <= ringLength);
}

int DSPResampler::methodFor(const DSPPosition &s) const {
  if (s.whole == 1 && s.fraction == 0) return KREL_DSP_RESAMPLER_NOINTERP;
  return mSystem ? mSystem->resamplerMethod : KREL_DSP_RESAMPLER_LINEAR;
}

uint32_t DSPResampler::plan(uint32_t n, const DSPPosition &s, bool useEnd, int *outcome) const {
  const int32_t whole = static_cast<int32_t>(s.whole);
  if (whole < 0 || (whole == 0 && s.fraction <= 256)) {
    *outcome = 0;
    return n;
  }
  const int64_t rp = toFixed(ringPosition);
  const int64_t bl = blockLength;
  const int64_t boundary = ((static_cast<int64_t>(ringPosition.whole) - guardFrames) / bl + 1) * bl + guardFrames;
  uint64_t t = static_cast<uint64_t>(boundary * kOne - rp);
  int result = 1;
  if (useEnd && endPosition != -1) {
    const uint64_t e = static_cast<uint64_t>(static_cast<int64_t>(endPosition) * kOne - rp);
    if (e <= t) {
      t = e;
      result = 2;
    }
  }
  const uint64_t st = static_cast<uint64_t>(toFixed(s));
  const uint64_t k = t / st + (t % st ? 1 : 0);
  if (k <= n) {
    *outcome = result;
    return static_cast<uint32_t>(k);
  }
  *outcome = 0;
  return n;
}

void DSPResampler::wrapRing() {
  if (ringPosition.whole >= ringLength + guardFrames) ringPosition.whole -= ringLength;
}

KREL_RESULT DSPResampler::read(float **outBuffer, int *outChannels, uint32_t *lengthInOut, int, int,
                               uint32_t tick) {
  ResamplerControl &c = controlRecord;
  if (c.finishTick <= tick) {
    mFlags |= KREL_DSP_FLAG_FINISHED;
    return KREL_OK;
  }
  mFlags &= ~(KREL_DSP_FLAG_FINISHED | KREL_DSP_FLAG_IDLE);
  const int channels = mDescription.channels;
  if (mMixTick != tick) {
    // The output buffer holds one system block; the ring the channels it was made for.
    if (!mBuffer || !ring || !blockLength || channels < 1 || channels > ringChannels ||
        channels > bufferChannels(mSystem)) {
      return KREL_ERR_INVALID_PARAM;
    }
    const bool profiling = mSystem && (mSystem->flags & DSPSystem::kFlagProfiling);
    uint32_t started = 0;
    if (profiling) KREL_OS_Time_GetMicroseconds(&started);
    const DSPPosition s = step;
    const uint32_t requested = *lengthInOut < bufferFrames(mSystem) ? *lengthInOut : bufferFrames(mSystem);
    uint32_t n = requested;
    float *out = mBuffer;
    const uint64_t clock = mSystem ? mSystem->dspClock : 0;
    if (c.endClock != 0 && c.endClock < clock + n) {
      const uint64_t over = clock + n - c.endClock;
      const uint32_t k = over < n ? static_cast<uint32_t>(over) : n;
      n -= k;
      zeroFrames(out, n, k, channels);
      c.finishTick = tick;
      mFlags |= KREL_DSP_FLAG_FINISHED;
    }
    if (c.pauseClock != 0 && c.pauseClock < clock + n) {
      const uint64_t over = clock + n - c.pauseClock;
      const uint32_t k = over < n ? static_cast<uint32_t>(over) : n;
      n -= k;
      zeroFrames(out, n, k, channels);
      mFlags &= ~KREL_DSP_FLAG_ACTIVE;
      c.pauseClock = 0;
    }
    uint32_t o = 0;
    if (c.startClock > clock) {
      const uint64_t ahead = c.startClock - clock;
      const uint32_t k = ahead < n ? static_cast<uint32_t>(ahead) : n;
      zeroFrames(out, 0, k, channels);
      n -= k;
      o = k;
    }
    const uint32_t produced = n;
    const uint32_t frame = frameBytes(mDescription.sampleFormat, channels);
    while (n > 0) {
      while (blocksToFill > 0) {
        uint8_t *d = ring + static_cast<size_t>(fillPosition) * frame;
        const uint32_t blockStart = fillPosition;
        KREL_RESULT r = KREL_OK;
        if (endPosition == -1 && mDescription.read) {
          mState.instance = this;
          r = mDescription.read(&mState, nullptr, reinterpret_cast<float *>(d), blockLength, channels, channels);
        } else if (endPosition == -1) {
          r = KREL_ERR_INTERNAL;  // nothing can fill it: the source ends here
          std::memset(d, 0, static_cast<size_t>(blockLength) * frame);
        } else {
          std::memset(d, 0, static_cast<size_t>(blockLength) * frame);
        }
        fillPosition += blockLength;
        if (fillPosition >= ringLength) fillPosition = 0;
        if (endPosition == -1 && r != KREL_OK) {
          endPosition = fillPosition ? static_cast<int>(fillPosition) : static_cast<int>(ringLength);
        }
        if (blockStart == 0) {
          std::memcpy(ring + static_cast<size_t>(ringLength) * frame, ring, 2 * guardFrames * frame);
        }
        --blocksToFill;
      }
      int outcome = 0;
      const uint32_t m = plan(n, s, true, &outcome);
      resample(methodFor(s), out + static_cast<size_t>(o) * channels, static_cast<int>(m), ring,
               mDescription.sampleFormat, &ringPosition, &s, channels);
      wrapRing();
      o += m;
      n -= m;
      if (outcome == 1) {
        ++blocksToFill;
      } else {
        if (outcome == 2) {
          zeroFrames(out, o, n, channels);
          c.finishTick = tick;
          mFlags |= KREL_DSP_FLAG_FINISHED;
        }
        break;
      }
    }
    // The logical position, over every frame after the start delay.
    if (static_cast<uint64_t>(c.loopStart) + c.loopLength > length) {
      c.loopLength = c.loopStart <= length ? length - c.loopStart : 0;
    }
    const bool looping = (c.mode & kLoopNormal) && loopCount != 0;
    const bool wraps = (c.mode & kLoopNormal) || length == kEndlessLength;
    const int64_t moved = static_cast<int64_t>(static_cast<uint64_t>(produced) * static_cast<uint64_t>(toFixed(s)));
    if (reverse) {
      position = fromFixed(static_cast<int64_t>(static_cast<uint64_t>(toFixed(position)) - static_cast<uint64_t>(moved)));
      const int64_t bound = looping ? static_cast<int64_t>(c.loopStart) : 0;
      if (static_cast<int32_t>(position.whole) <= bound) {
        position.whole = wraps ? position.whole + c.loopLength : 0;
      }
    } else {
      const uint64_t bound = looping ? static_cast<uint64_t>(c.loopStart) + c.loopLength : length;
      position = fromFixed(static_cast<int64_t>(static_cast<uint64_t>(toFixed(position)) + static_cast<uint64_t>(moved)));
      if (position.whole >= bound) {
        position.whole = wraps ? position.whole - c.loopLength : length;
      }
    }
    if (profiling) {
      uint32_t now = 0;
      KREL_OS_Time_GetMicroseconds(&now);
      mCpuTime = static_cast<uint16_t>(now - started > 0xFFFF ? 0xFFFF : now - started);
      updateMeters(out, requested, channels);
    }
  }
  *outBuffer = mBuffer;
  *outChannels = channels;
  return KREL_OK;
}

const KREL_DSP_DESCRIPTION_EX *DSPResamplerInput::getDescription() {
  static const KREL_DSP_DESCRIPTION_EX description = makeDescription();
  return &description;
}

KREL_RESULT DSPResamplerInput::attachInput(DSPI *unit) {
  const KREL_RESULT result = addInput(unit, nullptr);
  if (result != KREL_OK) return result;
  fillPosition = 0;
  blocksToFill = 2;
  position = DSPPosition{0, 0};
  ringPosition = DSPPosition{0, 0};
  return KREL_OK;
}

KREL_RESULT DSPResamplerInput::read(float **outBuffer, int *outChannels, uint32_t *lengthInOut, int speakerMode,
                                    int channels, uint32_t tick) {
  if (controlRecord.finishTick <= tick) return KREL_OK;
  mFlags |= KREL_DSP_FLAG_IDLE;
  if (mMixTick == tick) {
    *outBuffer = mBuffer;
    *outChannels = inputChannels;
    mFlags &= ~KREL_DSP_FLAG_IDLE;
    return KREL_OK;
  }
  const bool profiling = mSystem && (mSystem->flags & DSPSystem::kFlagProfiling);
  uint32_t mark = 0;
  if (profiling) KREL_OS_Time_GetMicroseconds(&mark);
  const DSPPosition s = step;
  if (!mBuffer) return KREL_ERR_INTERNAL;
  if (!ring || !blockLength) return KREL_ERR_INVALID_PARAM;
  float *out = mBuffer;
  float *floats = reinterpret_cast<float *>(ring);
  uint32_t n = *lengthInOut < bufferFrames(mSystem) ? *lengthInOut : bufferFrames(mSystem);
  uint32_t o = 0;
  KREL_RESULT result = KREL_OK;
  while (n > 0) {
    while (blocksToFill > 0) {
      const uint32_t started = fillPosition;
      float *d = floats + static_cast<size_t>(fillPosition) * inputChannels;
      setMixTickRecursive(tick - 1);
      float *pulled = nullptr;
      int pulledChannels = 0;
      uint32_t len = blockLength;
      if (profiling) chargeTime(&mark);
      result = DSPFilter::read(&pulled, &pulledChannels, &len, speakerMode, channels, tick);
      if (profiling) KREL_OS_Time_GetMicroseconds(&mark);
      // The ring holds ringChannels channels and ends after ringLength frames.
      if (result == KREL_OK && (pulledChannels > ringChannels || pulledChannels < 0)) {
        result = KREL_ERR_INVALID_PARAM;
      }
      if (len > ringLength - fillPosition) len = ringLength - fillPosition;
      if (result != KREL_OK || !pulled) {
        // A failed pull ends the source; inputs that gave no buffer (idle,
        // or a unit with nothing of its own to play) are silence.
        pulled = d;
        zeroFrames(d, 0, len, inputChannels);
        if (result != KREL_OK) endPosition = static_cast<int>(fillPosition);
      } else {
        inputChannels = pulledChannels;
        d = floats + static_cast<size_t>(fillPosition) * inputChannels;
      }
      if (pulled != d) std::memmove(d, pulled, static_cast<size_t>(len) * inputChannels * sizeof(float));
      fillPosition += len;
      if (fillPosition >= ringLength) fillPosition = 0;
      if (started == 0) {
        std::memcpy(floats + static_cast<size_t>(ringLength) * inputChannels, floats,
                    2 * guardFrames * inputChannels * sizeof(float));
      }
      --blocksToFill;
    }
    int outcome = 0;
    const uint32_t m = plan(n, s, false, &outcome);
    float *target = out + static_cast<size_t>(o) * inputChannels;
    if (s.whole == 1 && s.fraction == 0) {
      if (inputChannels > 0) {
        std::memcpy(target, floats + static_cast<size_t>(ringPosition.whole) * inputChannels,
                    static_cast<size_t>(m) * inputChannels * sizeof(float));
      }
      ringPosition.whole += m;
    } else {
      resample(methodFor(s), target, static_cast<int>(m), ring, KREL_SOUND_FORMAT_PCMFLOAT, &ringPosition, &s,
               inputChannels);
    }
    wrapRing();
    mFlags &= ~KREL_DSP_FLAG_IDLE;
    o += m;
    n -= m;
    if (outcome == 1) ++blocksToFill;
  }
  *outBuffer = mBuffer;
  *outChannels = inputChannels;
  if (profiling) {
    uint32_t now = 0;
    KREL_OS_Time_GetMicroseconds(&now);
    const uint32_t total = (now - mark) + mCpuTimeRunning;
    mCpuTime = static_cast<uint16_t>(total > 0xFFFF ? 0xFFFF : total);
    mCpuTimeRunning = 0;
  }
  return result;
}

KREL_RESULT createResamplerInput(DSPSystem *system, const KREL_DSP_DESCRIPTION_EX *description, DSPI **unitInOut) {
  if (!system || !description || !unitInOut) return KREL_ERR_INVALID_PARAM;
  DSPResamplerInput *unit = static_cast<DSPResamplerInput *>(*unitInOut);
  const bool ours = unit == nullptr;
  const uint32_t size =
      description->stateSize > sizeof(DSPResamplerInput) ? description->stateSize : sizeof(DSPResamplerInput);
  if (ours) {
    void *memory = KREL_Memory_Calloc(size);
    if (!memory) return KREL_ERR_MEMORY;
    unit = new (memory) DSPResamplerInput();
  }
  return finishResamplerUnit(unit, ours, size, system, description, unitInOut);
}

KREL_RESULT finishResamplerUnit(DSPResampler *unit, bool ours, uint32_t size, DSPSystem *system,
                                const KREL_DSP_DESCRIPTION_EX *description, DSPI **unitInOut) {
  unit->mSystem = system;
  KREL_RESULT result = unit->initFromDescription(description);
  if (result == KREL_OK) {
    if (ours) unit->mDescription.stateSize = size;
    unit->mState.instance = unit;
    if (unit->mDescription.create) result = unit->mDescription.create(&unit->mState);
  }
  if (result != KREL_OK) {
    if (ours) {
      unit->release(0);
      unit->destroy();
    }
    return result;
  }
  *unitInOut = unit;
  return KREL_OK;
}

}  // namespace Krel
