#include "audio/src/krel_sample.h"

#include "audio/src/krel_dspi.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_os_misc.h"

#include <cstring>

namespace Krel {

namespace {

// How a container's channels share the interleaved region: `word` bytes
// of channel i at position i, in rounds of `block` bytes per channel.
struct InterleaveUnit {
  uint32_t word;
  uint32_t block;
};

bool interleaveUnit(KREL_SOUND_FORMAT format, int channels, InterleaveUnit *unit) {
  static const uint8_t kBytes[6] = {0, 1, 2, 3, 4, 4};
  switch (format) {
    case KREL_SOUND_FORMAT_PCM8:
    case KREL_SOUND_FORMAT_PCM16:
    case KREL_SOUND_FORMAT_PCM24:
    case KREL_SOUND_FORMAT_PCM32:
    case KREL_SOUND_FORMAT_PCMFLOAT:
      *unit = {kBytes[format], kBytes[format]};
      return true;
    case KREL_SOUND_FORMAT_IMAADPCM:
      // 36-byte blocks; a stereo block pair alternates 4-byte words.
      *unit = {channels == 2 ? 4u : 36u, 36u};
      return true;
    case KREL_SOUND_FORMAT_VAG:
    case KREL_SOUND_FORMAT_VAG2:
      *unit = {16u, 16u};
      return true;
    default:
      return false;
  }
}

// One channel's locked data: up to two pieces read as one run.
struct Pieces {
  uint8_t *data[2];
  uint32_t size[2];
};

// Moves channel `channel`'s words between its pieces and the first
// `length` bytes of the interleaved buffer (into the pieces with `back`).
void interleave(Pieces *pieces, uint8_t *buffer, uint32_t length, uint32_t channel, uint32_t count, uint32_t word,
                bool back) {
  const uint32_t share = length / count;
  uint32_t at = 0;
  for (int piece = 0; piece < 2; ++piece) {
    uint8_t *data = pieces->data[piece];
    const uint32_t size = pieces->size[piece];
    for (uint32_t i = 0; data && i < size && at < share; ++i, ++at) {
      uint8_t *slot = buffer + (at / word * count + channel) * word + at % word;
      if (back) {
        data[i] = *slot;
      } else {
        *slot = data[i];
      }
    }
  }
}

}  // namespace

KREL_RESULT Sample::getMemoryUsedImpl(MemoryTracker *tracker) {
  MemoryTracker::add(tracker, 0, 512, static_cast<uint32_t>(sizeof(Sample) - sizeof(SoundI)));
  for (int i = 0; i < mSubSampleCount; ++i) {
    const KREL_RESULT result = mSubSamples[i]->getMemoryUsed(tracker);
    if (result != KREL_OK) return result;
  }
  return SoundI::getMemoryUsedImpl(tracker);
}

KREL_RESULT Sample::release(int free) {
  if (mFlags & FLAG_OWNED) return KREL_ERR_SOUND_OWNED;
  if (mFlags & FLAG_CLIENT_OWNED) return KREL_ERR_SOUND_CLIENT_OWNED;
  if (mFlags & FLAG_RELEASED) return KREL_ERR_INVALID_HANDLE;
  // The voices playing the parts read them: stopped before they go.
  if (mSubSampleCount > 0 && mSystem && mSystem->stopSoundChannels) mSystem->stopSoundChannels(mSystem, this);
  if (mInterleaveBuffer && mInterleaveBuffer->address) {
    mInterleaveBuffer->release();
    mInterleaveBuffer = nullptr;
  }
  for (int i = 0; i < mSubSampleCount; ++i) {
    Sample *sub = mSubSamples[i];
    mSubSamples[i] = nullptr;
    if (!sub) continue;
    sub->mCodec = nullptr;
    sub->release(1);
  }
  mSubSampleCount = 0;
  return SoundI::release(free);
}

KREL_RESULT Sample::lock(uint32_t offset, uint32_t length, void **ptr1, void **ptr2, uint32_t *len1,
                         uint32_t *len2) {
  if (!ptr1 || !len1) return KREL_ERR_INVALID_PARAM;
  if (mSubSampleCount == 0) return lockInternal(offset, length, ptr1, ptr2, len1, len2);
  if (mMode & KREL_MODE_KEEP_COMPRESSED) return KREL_ERR_FORMAT;
  *ptr1 = nullptr;
  *len1 = 0;
  if (ptr2) *ptr2 = nullptr;
  if (len2) *len2 = 0;
  KREL_OS_CRITICALSECTION dataLock = mSystem ? mSystem->soundDataLock : nullptr;
  if (dataLock) KREL_OS_CriticalSection_Enter(dataLock);
  const auto fail = [&](KREL_RESULT result) {
    if (dataLock) KREL_OS_CriticalSection_Leave(dataLock);
    return result;
  };
  InterleaveUnit unit;
  if (!interleaveUnit(mFormat, mSubSampleCount, &unit)) return fail(KREL_ERR_FORMAT);
  // The creator of a sample with sub-samples takes a use of the block.
  if (!mInterleaveBuffer || !mInterleaveBuffer->address) return fail(KREL_ERR_INTERNAL);
  const uint32_t count = static_cast<uint32_t>(mSubSampleCount);
  if (offset >= mLengthBytes) return fail(KREL_ERR_INVALID_PARAM);
  if (length > mLengthBytes - offset) length = mLengthBytes - offset;
  if (length > kInterleaveBytes) length = kInterleaveBytes;
  length = length / (unit.block * count) * (unit.block * count);
  // An empty region could never be unlocked.
  if (length == 0) return fail(KREL_ERR_INVALID_PARAM);
  uint8_t *buffer = static_cast<uint8_t *>(mInterleaveBuffer->address);
  for (uint32_t c = 0; c < count; ++c) {
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    const KREL_RESULT result = mSubSamples[c]->lock(offset / count, length / count, &p1, &p2, &l1, &l2);
    if (result != KREL_OK) return fail(result);
    Pieces pieces = {{static_cast<uint8_t *>(p1), static_cast<uint8_t *>(p2)}, {l1, l2}};
    interleave(&pieces, buffer, length, c, count, unit.word, false);
    mSubSamples[c]->unlock(p1, p2, l1, l2);
  }
  mLockedOffset = offset;
  mLockedLength = length;
  *ptr1 = buffer;
  *len1 = length;
  return KREL_OK;
}

KREL_RESULT Sample::unlock(void *ptr1, void *ptr2, uint32_t len1, uint32_t len2) {
  if (!ptr1 || len1 == 0) return KREL_ERR_INVALID_PARAM;
  if (mSubSampleCount == 0) return unlockInternal(ptr1, ptr2, len1, len2);
  // Only a held lock has a region (and the system's sound data lock).
  if (mLockedLength == 0) return KREL_ERR_INVALID_PARAM;
  KREL_OS_CRITICALSECTION dataLock = mSystem ? mSystem->soundDataLock : nullptr;
  InterleaveUnit unit;
  const bool known = interleaveUnit(mFormat, mSubSampleCount, &unit);
  KREL_ASSERT(known);
  const uint32_t count = static_cast<uint32_t>(mSubSampleCount);
  const uint32_t length = mLockedLength;
  KREL_RESULT result = KREL_OK;
  for (uint32_t c = 0; known && c < count; ++c) {
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    const KREL_RESULT r = mSubSamples[c]->lock(mLockedOffset / count, length / count, &p1, &p2, &l1, &l2);
    if (r != KREL_OK) {
      result = r;
      continue;
    }
    Pieces pieces = {{static_cast<uint8_t *>(p1), static_cast<uint8_t *>(p2)}, {l1, l2}};
    interleave(&pieces, static_cast<uint8_t *>(ptr1), length, c, count, unit.word, true);
    mSubSamples[c]->unlock(p1, p2, l1, l2);
  }
  mLockedLength = 0;
  mLockedOffset = 0;
  if (dataLock) KREL_OS_CriticalSection_Leave(dataLock);
  return result;
}

KREL_RESULT Sample::setDefaults(float frequency, float volume, float pan, int priority) {
  const KREL_RESULT result = SoundI::setDefaults(frequency, volume, pan, priority);
  for (int i = 0; result == KREL_OK && i < mSubSampleCount; ++i) {
    mSubSamples[i]->setDefaults(frequency, volume, pan, priority);
  }
  return result;
}

KREL_RESULT Sample::setVariations(float frequency, float volume, float pan) {
  const KREL_RESULT result = SoundI::setVariations(frequency, volume, pan);
  for (int i = 0; result == KREL_OK && i < mSubSampleCount; ++i) mSubSamples[i]->setVariations(frequency, volume, pan);
  return result;
}

KREL_RESULT Sample::set3DMinMaxDistance(float minimum, float maximum) {
  const KREL_RESULT result = SoundI::set3DMinMaxDistance(minimum, maximum);
  for (int i = 0; result == KREL_OK && i < mSubSampleCount; ++i) mSubSamples[i]->set3DMinMaxDistance(minimum, maximum);
  return result;
}

KREL_RESULT Sample::set3DConeSettings(float inside, float outside, float outsideVolume) {
  const KREL_RESULT result = SoundI::set3DConeSettings(inside, outside, outsideVolume);
  for (int i = 0; result == KREL_OK && i < mSubSampleCount; ++i) {
    mSubSamples[i]->set3DConeSettings(inside, outside, outsideVolume);
  }
  return result;
}

KREL_RESULT Sample::setMode(KREL_MODE mode) {
  const KREL_RESULT result = SoundI::setMode(mode);
  for (int i = 0; result == KREL_OK && i < mSubSampleCount; ++i) mSubSamples[i]->setMode(mode);
  return result;
}

KREL_RESULT Sample::setLoopCount(int count) {
  const KREL_RESULT result = SoundI::setLoopCount(count);
  for (int i = 0; result == KREL_OK && i < mSubSampleCount; ++i) mSubSamples[i]->setLoopCount(count);
  return result;
}

KREL_RESULT Sample::setLoopPoints(uint32_t start, KREL_TIMEUNIT startUnit, uint32_t end, KREL_TIMEUNIT endUnit) {
  const KREL_RESULT result = SoundI::setLoopPoints(start, startUnit, end, endUnit);
  for (int i = 0; result == KREL_OK && i < mSubSampleCount; ++i) {
    mSubSamples[i]->setLoopPoints(start, startUnit, end, endUnit);
  }
  return result;
}

KREL_RESULT Sample::lockInternal(uint32_t, uint32_t, void **, void **, uint32_t *, uint32_t *) {
  return KREL_ERR_NO_SUBSOUND_DATA;
}

KREL_RESULT Sample::unlockInternal(void *, void *, uint32_t, uint32_t) { return KREL_OK; }

KREL_RESULT Sample::setBufferData(void *) { return KREL_ERR_NEEDS_SOFTWARE; }

bool Sample::checkInvariants() const {
  if (mSubSampleCount < 0 || mSubSampleCount > kMaxSubSamples) return false;
  for (int i = 0; i < mSubSampleCount; ++i) {
    if (!mSubSamples[i]) return false;
  }
  if (mSubSampleCount > 0 && !(mInterleaveBuffer && mInterleaveBuffer->address)) return false;
  if (mLockedLength > kInterleaveBytes) return false;
  return SoundI::checkInvariants();
}

}  // namespace Krel
