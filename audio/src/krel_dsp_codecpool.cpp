#include "audio/src/krel_dsp_codecpool.h"

#include "audio/src/krel_memory.h"
#include "audio/src/krel_systemi.h"

#include <cstring>

namespace Krel {

namespace {

KREL_SOUND_FORMAT sourceFormatOf(int kind) {
  switch (kind) {
    case KREL_DSP_IMPL_CODEC_MPEG: return KREL_SOUND_FORMAT_MPEG;
    case KREL_DSP_IMPL_CODEC_IMAADPCM: return KREL_SOUND_FORMAT_IMAADPCM;
    case KREL_DSP_IMPL_CODEC_CELT: return KREL_SOUND_FORMAT_CELT;
    case KREL_DSP_IMPL_CODEC_VORBIS: return KREL_SOUND_FORMAT_VORBIS;
    case KREL_DSP_IMPL_CODEC_RAW: return KREL_SOUND_FORMAT_PCM16;
    default: return KREL_SOUND_FORMAT_NONE;
  }
}

// The embedded codecs' description: the registered codec's by the handle
// the system kept, or the getter's for the unregistered ones.
KREL_RESULT codecDescriptionOf(SystemI *system, int kind, KREL_CODEC_DESCRIPTION_EX *out) {
  uint32_t handle = 0;
  switch (kind) {
    case KREL_DSP_IMPL_CODEC_MPEG: handle = system->mMpegHandle; break;
    case KREL_DSP_IMPL_CODEC_IMAADPCM: handle = system->mWavHandle; break;
    case KREL_DSP_IMPL_CODEC_CELT: handle = system->mCeltHandle; break;
    case KREL_DSP_IMPL_CODEC_VORBIS: *out = *CodecVorbis::getDescription(); return KREL_OK;
    case KREL_DSP_IMPL_CODEC_RAW: *out = *CodecRaw::getDescription(); return KREL_OK;
    default: return KREL_ERR_FORMAT;
  }
  if (!system->pluginFactory) return KREL_ERR_UNINITIALIZED;
  CodecRegistration *registration = nullptr;
  const KREL_RESULT result = system->pluginFactory->getCodec(handle, &registration);
  if (result != KREL_OK) return result;
  *out = registration->description;
  return KREL_OK;
}

}  // namespace

uint32_t DSPCodecPool::largestAdpcmBlockPcmBytes() {
  static const uint32_t bytes = [] {
    uint32_t most = 0;
    for (int channels = 1; channels <= 2; ++channels) {
      int samples = 0xFFFF;
      while (samples > 0 && !IMAAdpcm_BlockFits(channels, 0xFFFF, samples)) --samples;
      const uint32_t pcm = static_cast<uint32_t>(samples) * static_cast<uint32_t>(channels) * 2u;
      most = pcm > most ? pcm : most;
    }
    return most;
  }();
  return bytes;
}

KREL_RESULT DSPCodecPool::init(int kindIn, uint32_t blockLength, int countIn) {
  if (!mSystem || !mSystem->mSoftware) return KREL_ERR_NEEDS_SOFTWARE;
  if (countIn > kMaxUnits || countIn < 1) return KREL_ERR_INVALID_PARAM;
  mSystem->lockStreams();
  KREL_RESULT result = KREL_OK;
  if (count > 0) {
    result = countIn == count ? KREL_OK : KREL_ERR_INTERNAL;
  } else {
    result = makeUnits(kindIn, blockLength, countIn);
  }
  mSystem->unlockStreams();
  KREL_ASSERT(checkInvariants());
  return result;
}

KREL_RESULT DSPCodecPool::makeUnits(int kindIn, uint32_t blockLength, int countIn) {
  KREL_CODEC_DESCRIPTION_EX codecDescription = {};
  KREL_RESULT result = codecDescriptionOf(mSystem, kindIn, &codecDescription);
  if (result != KREL_OK) return result;
  if (kindIn == KREL_DSP_IMPL_CODEC_CELT) {
    result = CodecCELT::requireBackend();
    if (result != KREL_OK) return result;
  }
  units = static_cast<DSPCodec **>(KREL_Memory_Calloc(static_cast<uint32_t>(countIn) * sizeof(DSPCodec *)));
  if (!units) return KREL_ERR_MEMORY;
  kind = kindIn;
  if (kind == KREL_DSP_IMPL_CODEC_IMAADPCM) {
    sharedBlock = KREL_Memory_CallocType(kSharedBlockBytes, KREL_MEMORY_PERSISTENT);
    if (!sharedBlock) result = KREL_ERR_MEMORY;
  }
  KREL_DSP_DESCRIPTION_EX record = *DSPCodec::getDescription();
  record.channels = 2;
  record.sampleFormat = KREL_SOUND_FORMAT_PCM16;
  record.unitKind = kind;
  record.stateSize = dspCodecUnitSize(kind);
  record.blockLength = kind == KREL_DSP_IMPL_CODEC_RAW ? DSPCodecRaw::kBlockLength : blockLength;
  int made = 0;
  for (; made < countIn && result == KREL_OK; ++made) {
    DSPI *unit = nullptr;
    result = mSystem->createDSP(&record, &unit);
    if (result != KREL_OK) break;
    DSPCodec *u = static_cast<DSPCodec *>(unit);
    units[made] = u;
    Codec *c = u->codec();
    c->mDescription = codecDescription;
    c->mDescription.getWaveFormat = Codec::defaultGetWaveFormat;
    c->mSystem = mSystem;
    u->mSourceFormat = sourceFormatOf(kind);
    u->mPool = this;
    u->mPoolIndex = made;
    result = u->attachCodec();
    c->mFile = &u->mMemoryFile;
    c->mState.file = &u->mMemoryFile;
    c->mState.waveFormats = &u->mWaveFormat;
    c->mDataOffset = 0;
    c->mFlags |= Codec::FLAG_EXACT_LENGTH;
    park(u);
    inUse[made] = 0;
  }
  if (result != KREL_OK) {
    for (int i = 0; i < made; ++i) {
      if (units[i]) units[i]->release(1);
    }
    freeParts();
    return result;
  }
  count = countIn;
  return KREL_OK;
}

void DSPCodecPool::park(DSPCodec *unit) {
  unit->setFinished(1, 1);
  // Finished at once, also before the clock unit's first pass.
  KREL_OS_CriticalSection_Enter(mSystem->dspLock);
  unit->mFlags |= KREL_DSP_FLAG_FINISHED;
  KREL_OS_CriticalSection_Leave(mSystem->dspLock);
}

void DSPCodecPool::freeParts() {
  if (units) KREL_Memory_Free(units);
  units = nullptr;
  count = 0;
  if (sharedBlock) KREL_Memory_Free(sharedBlock);
  sharedBlock = nullptr;
  std::memset(inUse, 0, sizeof(inUse));
  kind = 0;
}

KREL_RESULT DSPCodecPool::release() {
  for (int i = 0; i < count; ++i) {
    if (units[i]) units[i]->release(1);
  }
  freeParts();
  return KREL_OK;
}

KREL_RESULT DSPCodecPool::acquire(DSPCodec **unitOut) {
  if (!unitOut) return KREL_ERR_INVALID_PARAM;
  for (int i = 0; i < count; ++i) {
    bool finished = false;
    if (!inUse[i] && units[i]->getFinished(&finished) == KREL_OK && finished) {
      inUse[i] = 1;
      *unitOut = units[i];
      return KREL_OK;
    }
  }
  return KREL_ERR_NO_FREE_CHANNEL;
}

KREL_RESULT DSPCodecPool::hasFree() const {
  for (int i = 0; i < count; ++i) {
    bool finished = false;
    if (!inUse[i] && units[i]->getFinished(&finished) == KREL_OK && finished) return KREL_OK;
  }
  return KREL_ERR_NO_FREE_CHANNEL;
}

void DSPCodecPool::giveBack(DSPCodec *unit) {
  if (unit && unit->mPool == this && unit->mPoolIndex >= 0 && unit->mPoolIndex < count) {
    inUse[unit->mPoolIndex] = 0;
  }
}

KREL_RESULT DSPCodecPool::prepareAdpcmUnits(int samplesPerBlock) {
  if (kind != KREL_DSP_IMPL_CODEC_IMAADPCM || count == 0) return KREL_ERR_INTERNAL;
  if (samplesPerBlock < 1 || static_cast<uint32_t>(samplesPerBlock) * 4u > largestAdpcmBlockPcmBytes()) {
    return KREL_ERR_INVALID_PARAM;
  }
  for (int i = 0; i < count; ++i) {
    CodecWav &wav = static_cast<DSPCodecADPCM *>(units[i])->mWav;
    wav.mUnitHeader.formatTag = KREL_WAVE_FORMAT_IMA_ADPCM;
    wav.mFmtHeader = &wav.mUnitHeader;
    wav.mBlockBuffer = static_cast<uint8_t *>(sharedBlock);
  }
  return KREL_OK;
}

KREL_RESULT DSPCodecPool::prepareMpegUnits() {
  if (kind != KREL_DSP_IMPL_CODEC_MPEG || count == 0) return KREL_ERR_INTERNAL;
  for (int i = 0; i < count; ++i) {
    CodecMPEG &mpeg = static_cast<DSPCodecMPEG *>(units[i])->mMpeg;
    mpeg.mDataOffset = 0;
    mpeg.mWaveFormatBlock = nullptr;
    if (mpeg.mDescription.reset) mpeg.mDescription.reset(&mpeg.mState);
  }
  return KREL_OK;
}

bool DSPCodecPool::checkInvariants() const {
  if (count < 0 || count > kMaxUnits) return false;
  for (int i = count; i < 256; ++i) {
    if (inUse[i]) return false;
  }
  if (count == 0) return !sharedBlock;
  if (!units || (sharedBlock != nullptr) != (kind == KREL_DSP_IMPL_CODEC_IMAADPCM)) return false;
  for (int i = 0; i < count; ++i) {
    const DSPCodec *u = units[i];
    if (!u || u->mPool != this || u->mPoolIndex != i || u->mDescription.unitKind != kind || inUse[i] > 1) {
      return false;
    }
    if (!u->checkInvariants()) return false;
  }
  return true;
}

}  // namespace Krel
