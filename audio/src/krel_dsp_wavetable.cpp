#include "audio/src/krel_dsp_wavetable.h"

#include "audio/src/krel_dsp_resample.h"

#include "audio/src/krel_memory.h"

#include <cstring>
#include <new>

namespace Krel {

namespace {

constexpr int kMaxChannels = 32;
constexpr int64_t kMaxFrames = 0x7FFFFFFF;  // positions are signed 32.32 numbers
constexpr int64_t kOne = int64_t(1) << 32;

int64_t wholeOf(int64_t v) { return v >> 32; }

// Positions wrap as the 32.32 number they are stored in.
int64_t wrapAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

int64_t minFrames(int64_t a, int64_t b) { return a < b ? a : b; }

// The part of a sound one pass reads: the sample's frames, the entry's
// place in the sentence and its length.
struct Entry {
  const uint8_t *data = nullptr;
  KREL_SOUND_FORMAT format = KREL_SOUND_FORMAT_NONE;
  int64_t offset = 0;  // frames of the sentence before the entry
  int64_t length = 0;  // L
  int64_t limit = 0;   // frames present in data
  bool sentence = false;
};

// Frames of `sound` that lie in its data, at most kMaxFrames.
int64_t framesPresent(const SoundI *sound, int channels) {
  int64_t frames = sound->mLength;
  const uint32_t bytesPerFrame = bytesFromFrames(1, sound->mFormat) * static_cast<uint32_t>(channels);
  if (sound->mLengthBytes && bytesPerFrame) {
    frames = minFrames(frames, sound->mLengthBytes / bytesPerFrame);
  }
  return minFrames(frames, kMaxFrames);
}

bool readableFormat(KREL_SOUND_FORMAT format) {
  return format >= KREL_SOUND_FORMAT_PCM8 && format <= KREL_SOUND_FORMAT_PCMFLOAT;
}

// Taps each method reads behind and ahead of the frame at the position.
void tapsOf(int method, int *behind, int *ahead) {
  switch (method) {
    case KREL_DSP_RESAMPLER_NOINTERP: *behind = 0, *ahead = 0; break;
    case KREL_DSP_RESAMPLER_CUBIC: *behind = 1, *ahead = 2; break;
    case KREL_DSP_RESAMPLER_SPLINE: *behind = 2, *ahead = 3; break;
    default: *behind = 0, *ahead = 1; break;
  }
}

// Frames from position p at step s (at most `frames`) whose taps all lie in
// 0..limit-1.
int64_t framesInside(int64_t p, int64_t s, int64_t frames, int behind, int ahead, int64_t limit) {
  const int64_t lo = static_cast<int64_t>(behind) * kOne;
  const int64_t last = limit - 1 - ahead;  // the last whole part with every tap present
  if (last < behind || p < lo || wholeOf(p) > last) {
    return 0;
  }
  const int64_t hi = (last + 1) * kOne;  // positions below it are inside
  int64_t count = frames;
  if (s > 0) {
    count = (hi - 1 - p) / s + 1;
  } else if (s < 0) {
    count = (p - lo) / -s + 1;
  }
  return minFrames(count, frames);
}

// Reads `frames` frames of the entry into out from *p at step s by the
// method, advancing *p. Frames whose taps leave the entry's data read
// through a window where the missing frames are zero, except that with a
// forward loop (wrapLength > 0) the frames at and past its end are those
// from its start on, as the loop plays them.
void readFrames(float *out, int64_t frames, const Entry &e, int channels, int method, int64_t *p, int64_t s,
                int64_t wrapStart = 0, int64_t wrapLength = 0) {
  int behind, ahead;
  tapsOf(method, &behind, &ahead);
  const DSPPosition step = fromFixed(s);
  const size_t bytesPerFrame = bytesFromFrames(1, e.format) * static_cast<size_t>(channels);
  while (frames > 0) {
    const int64_t inside = framesInside(*p, s, frames, behind, ahead, e.limit);
    if (inside > 0) {
      DSPPosition pos = fromFixed(*p);
      resample(method, out, static_cast<int>(inside), e.data, e.format, &pos, &step, channels);
      *p = toFixed(pos);
      out += inside * channels;
      frames -= inside;
      continue;
    }
    uint8_t window[6 * kMaxChannels * 4];
    const int64_t whole = wholeOf(*p);
    for (int k = -2; k <= 3; ++k) {
      uint8_t *slot = window + static_cast<size_t>(k + 2) * bytesPerFrame;
      int64_t frame = whole + k;
      if (wrapLength > 0 && frame >= e.limit && frame >= wrapStart + wrapLength) {
        frame = wrapStart + (frame - wrapStart - wrapLength) % wrapLength;
      }
      if (frame >= 0 && frame < e.limit) {
        std::memcpy(slot, e.data + static_cast<size_t>(frame) * bytesPerFrame, bytesPerFrame);
      } else {
        std::memset(slot, 0, bytesPerFrame);
      }
    }
    DSPPosition pos = {static_cast<uint32_t>(*p), 2};
    resample(method, out, 1, window, e.format, &pos, &step, channels);
    *p = wrapAdd(*p, s);
    out += channels;
    --frames;
  }
}

KREL_RESULT resetCallback(KREL_DSP_STATE *state) {
  static_cast<DSPWaveTable *>(state->instance)->mPendingPosition = -1;
  return KREL_OK;
}

KREL_RESULT setPositionCallback(KREL_DSP_STATE *state, uint32_t position) {
  DSPWaveTable *unit = static_cast<DSPWaveTable *>(state->instance);
  if (!unit->mSound) {
    return KREL_ERR_INVALID_PARAM;
  }
  const int64_t frame = minFrames(minFrames(position, unit->mSound->mLength), kMaxFrames);
  unit->mPendingPosition = static_cast<int>(frame);
  KREL_ASSERT(unit->checkInvariants());
  return KREL_OK;
}

KREL_RESULT setParameterCallback(KREL_DSP_STATE *, int, float) { return KREL_ERR_INVALID_PARAM; }

KREL_RESULT getParameterCallback(KREL_DSP_STATE *, int, float *, char *) { return KREL_ERR_INVALID_PARAM; }

KREL_DSP_DESCRIPTION_EX makeDescription() {
  KREL_DSP_DESCRIPTION_EX d = {};
  std::strncpy(d.name, "Krel WaveTable Unit", sizeof d.name - 1);
  d.version = KREL_DSP_VERSION;
  d.reset = resetCallback;
  d.setPosition = setPositionCallback;
  d.setParameter = setParameterCallback;
  d.getParameter = getParameterCallback;
  d.sampleFormat = KREL_SOUND_FORMAT_PCMFLOAT;
  d.stateSize = sizeof(DSPWaveTable);
  d.unitKind = KREL_DSP_IMPL_WAVETABLE;
  return d;
}

// The entry the channel's sentence index names, or the sound itself.
KREL_RESULT findEntry(const SoundI *sound, const DSPWaveTableChannel *channel, int channels, Entry *e) {
  const SoundI *sample = sound;
  *e = Entry{};
  if (sound->mSequence && sound->mSequenceCount > 0) {
    const int index = channel ? channel->sentenceIndex : 0;
    if (index < 0 || index >= sound->mSequenceCount) {
      return KREL_ERR_INVALID_PARAM;
    }
    auto subSoundAt = [sound](int entry) -> const SoundI * {
      const int32_t sub = sound->mSequence[entry].subSound;
      return sound->mSubSounds && sub >= 0 && sub < sound->mSubSoundCount ? sound->mSubSounds[sub] : nullptr;
    };
    for (int i = 0; i < index; ++i) {
      if (subSoundAt(i)) {
        e->offset += sound->mSequence[i].length;
      }
    }
    sample = subSoundAt(index);
    if (!sample || sample->mChannels != channels) {
      return KREL_ERR_INVALID_PARAM;
    }
    e->offset = minFrames(e->offset, kMaxFrames);
    e->length = minFrames(sound->mSequence[index].length, kMaxFrames);
    e->sentence = true;
  } else {
    e->length = minFrames(sound->mLength, kMaxFrames);
  }
  if (sample->mData && readableFormat(sample->mFormat)) {
    e->data = static_cast<const uint8_t *>(sample->mData);
    e->format = sample->mFormat;
    e->limit = framesPresent(sample, channels);
  }
  return KREL_OK;
}

}  // namespace

KREL_RESULT createWaveTable(DSPSystem *system, const KREL_DSP_DESCRIPTION_EX *description, DSPI **unitInOut) {
  if (!system || !description || !unitInOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  DSPWaveTable *unit = static_cast<DSPWaveTable *>(*unitInOut);
  const bool ours = unit == nullptr;
  uint32_t size = description->stateSize > sizeof(DSPWaveTable) ? description->stateSize : sizeof(DSPWaveTable);
  if (ours) {
    void *memory = KREL_Memory_Calloc(size);
    if (!memory) {
      return KREL_ERR_MEMORY;
    }
    unit = new (memory) DSPWaveTable();
  }
  unit->mSystem = system;
  KREL_RESULT result = unit->initFromDescription(description);
  if (result == KREL_OK) {
    if (ours) {
      unit->mDescription.stateSize = size;
    }
    unit->mState.instance = unit;
    if (unit->mDescription.create) {
      result = unit->mDescription.create(&unit->mState);
    }
  }
  if (result != KREL_OK) {
    if (ours) {
      unit->destroy();
    }
    return result;
  }
  *unitInOut = unit;
  return KREL_OK;
}

const KREL_DSP_DESCRIPTION_EX *DSPWaveTable::getDescription() {
  static const KREL_DSP_DESCRIPTION_EX description = makeDescription();
  return &description;
}

KREL_RESULT DSPWaveTable::initFromDescription(const KREL_DSP_DESCRIPTION_EX *description) {
  const KREL_RESULT result = DSPI::initFromDescription(description);
  if (result != KREL_OK) {
    return result;
  }
  mFrequency = 0.0f;
  mTargetRate = mSystem ? mSystem->outputRate : 0;
  mBackwards = 0;
  mPendingPosition = -1;
  mFinishTick = kNeverFinished;
  mMixTick = 0xFFFFFFFF;
  mClockUnit = description->parentUnit ? description->parentUnit : (mSystem ? mSystem->soundCard : nullptr);
  return KREL_OK;
}

void DSPWaveTable::setFrequency(float frequency) {
  if (frequency < 0.0f) {
    mBackwards = 1;
    frequency = -frequency;
  } else if (!(mSound && mChannel && (mChannel->loopMode & KREL_WAVETABLE_LOOP_BIDI))) {
    mBackwards = 0;
  }
  mFrequency = frequency;
  const double step = mTargetRate > 0 ? static_cast<double>(frequency / static_cast<float>(mTargetRate)) * 4294967296.0 : 0.0;
  // Truncated; out-of-range and NaN values are clamped, as no 64-bit value
  // holds them.
  int64_t fixed = 0;
  if (step >= 9.2e18) {
    fixed = INT64_MAX;
  } else if (step > 0.0) {
    fixed = static_cast<int64_t>(step);
  }
  mStep = fromFixed(fixed);
}

KREL_RESULT DSPWaveTable::setFinished(int finished, int lock) {
  if (finished) {
    if (lock && mSystem) {
      KREL_OS_CriticalSection_Enter(mSystem->dspLock);
      mFinishTick = 0;
      KREL_OS_CriticalSection_Leave(mSystem->dspLock);
    }
    if (mClockUnit) {
      mFinishTick = mClockUnit->mMixTick + 1;
    }
  } else {
    mFinishTick = kNeverFinished;
    mFlags &= ~KREL_DSP_FLAG_FINISHED;
  }
  return KREL_OK;
}

KREL_RESULT DSPWaveTable::getFinished(bool *finishedOut) const {
  if (!finishedOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  *finishedOut = !mClockUnit || mFinishTick < mClockUnit->mMixTick || (mFlags & KREL_DSP_FLAG_FINISHED);
  return KREL_OK;
}

bool DSPWaveTable::checkInvariants() const {
  if (!DSPI::checkInvariants() || !(mFrequency >= 0.0f)) {
    return false;
  }
  return mPendingPosition == -1 || (mPendingPosition >= 0 && mSound && uint32_t(mPendingPosition) <= mSound->mLength);
}

KREL_RESULT DSPWaveTable::read(float **outBuffer, int *outChannels, uint32_t *length, int, int, uint32_t tick) {
  if (mSystem && *length > mSystem->blockLength) {
    *length = mSystem->blockLength;
  }
  mFlags &= ~(KREL_DSP_FLAG_FINISHED | KREL_DSP_FLAG_IDLE);
  const int channels = mSound ? mSound->mChannels : 0;
  if (mMixTick == tick) {
    *outBuffer = mBuffer;
    *outChannels = channels;
    return KREL_OK;
  }
  *outBuffer = nullptr;
  *outChannels = 0;
  const bool profiling = mSystem && (mSystem->flags & DSPSystem::kFlagProfiling);
  uint32_t mark = 0;
  if (profiling) {
    KREL_OS_Time_GetMicroseconds(&mark);
  }
  if (mPendingPosition != -1) {
    mPosition = DSPPosition{0, static_cast<uint32_t>(mPendingPosition)};
    mPendingPosition = -1;
  }
  const int capacity = mSystem ? (mSystem->outputChannels > mSystem->maxInputChannels ? mSystem->outputChannels
                                                                                       : mSystem->maxInputChannels)
                               : 0;
  if (!mSound || channels < 1 || channels > capacity || channels > kMaxChannels || !mBuffer) {
    return KREL_ERR_INVALID_PARAM;
  }
  Entry entry;
  KREL_RESULT result = findEntry(mSound, mChannel, channels, &entry);
  if (result != KREL_OK) {
    return result;
  }
  float *out = mBuffer;
  const size_t c = static_cast<size_t>(channels);
  uint32_t n = *length;
  auto silence = [&](uint32_t from, uint32_t to) {
    if (to > from) {
      std::memset(out + from * c, 0, sizeof(float) * (to - from) * c);
    }
  };
  auto finish = [&]() {
    mFinishTick = tick;
    mFlags |= KREL_DSP_FLAG_FINISHED;
  };
  if (!entry.data) {
    silence(0, n);
    finish();
  } else {
    const uint64_t clock = mSystem->dspClock;
    if (mEndClock && mEndClock < clock + n) {
      const uint32_t cut = static_cast<uint32_t>(minFrames(n, static_cast<int64_t>(clock + n - mEndClock)));
      silence(n - cut, n);
      n -= cut;
      finish();
    }
    if (mPauseClock && mPauseClock < clock + n) {
      const uint32_t cut = static_cast<uint32_t>(minFrames(n, static_cast<int64_t>(clock + n - mPauseClock)));
      silence(n - cut, n);
      n -= cut;
      mFlags &= ~KREL_DSP_FLAG_ACTIVE;
      mPauseClock = 0;
    }
    uint32_t done = 0;
    if (mStartClock > clock) {
      done = static_cast<uint32_t>(minFrames(n, static_cast<int64_t>(mStartClock - clock)));
      silence(0, done);
    }
    // Passes that read nothing (an event at once) in a row; more than the
    // entries of the sentence can cause means the sound cannot progress.
    int idlePasses = 0;
    const int idleLimit = mSound->mSequenceCount + 4;
    while (done < n) {
      const int64_t magnitude = toFixed(mStep);
      const int64_t step = mBackwards ? -magnitude : magnitude;
      int64_t local = wrapAdd(toFixed(mPosition), -entry.offset * kOne);
      int64_t frames = n - done;
      enum { kNone, kEnd, kNextEntry } event = kNone;
      const bool tiny = mStep.whole == 0 && mStep.fraction <= 256;
      const DSPWaveTableChannel *ch = mChannel;
      // The loop region, clamped to the positions a 32.32 number holds.
      const int64_t loopStart = ch ? minFrames(ch->loopStart, kMaxFrames) : 0;
      const int64_t loopEnd = ch ? minFrames(loopStart + ch->loopLength, kMaxFrames) : 0;
      const int64_t loopLength = loopEnd - loopStart;
      const bool looping = ch && (ch->loopMode & (KREL_WAVETABLE_LOOP_NORMAL | KREL_WAVETABLE_LOOP_BIDI)) &&
                           ch->loopCount != 0 && loopLength != 0;
      if (!tiny && static_cast<int32_t>(mStep.whole) >= 0) {
        const int64_t L = entry.length;
        const int64_t m = wholeOf(local);
        // 128 bits: a position far outside the entry gives spans past 64.
        __int128 span = 0;
        int kind = kEnd;
        if (!mBackwards) {
          const int64_t end = looping ? loopEnd : minFrames(mSound->mLength, kMaxFrames);
          span = m >= end ? 0 : static_cast<__int128>(end) * kOne - local;
          if (m + static_cast<__int128>(span >> 32) > L) {
            span = static_cast<__int128>(L) * kOne - local;
            kind = kNextEntry;
          }
        } else {
          // To the end event the frames down to the target are read and the
          // pass ends below it; to the next entry the pass ends at its start.
          const int64_t target = looping && m >= loopStart ? loopStart : 0;
          if (m - target <= L) {
            span = static_cast<__int128>(local) - static_cast<__int128>(target) * kOne + 1;
          } else {
            span = local;
            kind = kNextEntry;
          }
        }
        if (!entry.sentence) {
          kind = kEnd;
        }
        if (span < 0) {
          span = 0;
        }
        const __int128 needed = span / magnitude + (span % magnitude ? 1 : 0);
        if (needed <= frames && needed <= 0xFFFFFFFF) {
          frames = static_cast<int64_t>(needed);
          event = kind == kEnd ? kEnd : kNextEntry;
        }
      }
      if (frames > 0) {
        const int method = magnitude == kOne ? KREL_DSP_RESAMPLER_NOINTERP : mSystem->resamplerMethod;
        const bool wraps = looping && !mBackwards && !(ch->loopMode & KREL_WAVETABLE_LOOP_BIDI) && !entry.sentence;
        readFrames(out + done * c, frames, entry, channels, method, &local, step, loopStart, wraps ? loopLength : 0);
        done += static_cast<uint32_t>(frames);
        idlePasses = 0;
      } else if (++idlePasses > idleLimit) {
        event = kNone;
        local = entry.length * kOne;
        mPosition = fromFixed(wrapAdd(local, entry.offset * kOne));
        silence(done, *length);
        finish();
        break;
      }
      bool ends = false;
      if (event == kNextEntry) {
        int index = mChannel->sentenceIndex;
        if (!mBackwards) {
          if (++index >= mSound->mSequenceCount) {
            if ((mSound->mMode & 0x2) && ch->loopCount != 0) {
              index = 0;
              // Back to the sentence's start: the local position becomes
              // the sentence position less the loop length.
              local = wrapAdd(local, entry.offset * kOne);
              local = wrapAdd(local, -minFrames(ch->loopLength, kMaxFrames) * kOne);
              if (local < 0) local = 0;
              entry.offset = 0;
            } else {
              ends = true;
            }
          }
        } else if (--index < 0) {
          ends = true;  // nothing lies before the first entry
        } else {
          local = wrapAdd(local, -kOne);
        }
        if (!ends) {
          mPosition = fromFixed(wrapAdd(local, entry.offset * kOne));
          mChannel->sentenceIndex = index;
          if (findEntry(mSound, mChannel, channels, &entry) != KREL_OK || !entry.data) {
            ends = true;
          }
        }
      } else if (event == kEnd) {
        if (looping && (ch->loopMode & KREL_WAVETABLE_LOOP_BIDI)) {
          mBackwards = !mBackwards;
          if (wrapAdd(local, entry.offset * kOne) < 0) {
            local = -entry.offset * kOne;
          }
        } else if (looping) {
          if (!mBackwards) {
            int64_t whole = wholeOf(local) - loopLength;
            whole = whole < 0 ? 0 : whole;
            if (whole >= loopEnd) {
              whole -= ((whole - loopEnd) / loopLength + 1) * loopLength;
              whole = whole < 0 ? 0 : whole;
            }
            local = whole * kOne + (local & 0xFFFFFFFF);
          } else if (wholeOf(local) < loopStart) {
            const int64_t whole = wholeOf(local);
            const int64_t lengths = (loopStart - whole + loopLength - 1) / loopLength;
            local = (whole + lengths * loopLength) * kOne + (local & 0xFFFFFFFF);
          }
          if (mChannel->loopCount > 0) {
            --mChannel->loopCount;
          }
        } else {
          ends = true;
        }
      }
      if (ends) {
        local = entry.length * kOne;
        mPosition = fromFixed(wrapAdd(local, entry.offset * kOne));
        silence(done, *length);
        finish();
        break;
      }
      if (event != kNextEntry) {
        mPosition = fromFixed(wrapAdd(local, entry.offset * kOne));
      }
    }
  }
  if (profiling) {
    chargeTime(&mark);
    mCpuTime = mCpuTimeRunning;
    mCpuTimeRunning = 0;
    updateMeters(out, *length, channels);
  }
  *outBuffer = out;
  *outChannels = channels;
  KREL_ASSERT(checkInvariants());
  return KREL_OK;
}

}  // namespace Krel
