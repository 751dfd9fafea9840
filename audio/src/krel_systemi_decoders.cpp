// The system's decoder pools: made at init for the counts the program set,
// or by the first MPEG, IMA ADPCM or Vorbis bank open of a sample kept
// compressed (the codecs' prepare hooks), lent to software voices,
// released by close.
#include "audio/src/krel_codec_raw.h"
#include "audio/src/krel_systemi.h"

#include <initializer_list>

namespace Krel {

namespace {

constexpr int kDefaultDecoders = 32;
int countOr32(int32_t configured) { return configured > 0 ? configured : kDefaultDecoders; }

}  // namespace

DSPCodecPool *SystemI::decoderPoolFor(KREL_SOUND_FORMAT format) {
  switch (format) {
    case KREL_SOUND_FORMAT_IMAADPCM: return &mAdpcmPool;
    case KREL_SOUND_FORMAT_MPEG: return &mMpegPool;
    case KREL_SOUND_FORMAT_CELT: return &mCeltPool;
    case KREL_SOUND_FORMAT_VORBIS: return &mVorbisPool;
    default: return nullptr;
  }
}

KREL_RESULT SystemI::getDecoderPool(KREL_SOUND_FORMAT format, DSPCodec **unitOut) {
  if (!unitOut) return KREL_ERR_INVALID_PARAM;
  *unitOut = nullptr;
  DSPCodecPool *pool = decoderPoolFor(format);
  if (!pool) return KREL_ERR_FORMAT;
  return pool->acquire(unitOut);
}

bool SystemI::hasIdleDecoder(KREL_SOUND_FORMAT format) {
  DSPCodecPool *pool = decoderPoolFor(format);
  return pool && pool->hasFree() == KREL_OK;
}

KREL_RESULT SystemI::makeDecoderPools() {
  KREL_RESULT r = KREL_OK;
  if (mMaxAdpcmDecoders > 0) {
    r = mAdpcmPool.init(KREL_DSP_IMPL_CODEC_IMAADPCM, DSPCodecADPCM::kBlockLength, mMaxAdpcmDecoders);
    if (r == KREL_OK) r = mAdpcmPool.prepareAdpcmUnits(CodecRaw::kAdpcmSamplesPerBlock);
    if (r != KREL_OK) return r;
  }
  if (mMaxMpegDecoders > 0) {
    r = mMpegPool.init(KREL_DSP_IMPL_CODEC_MPEG, DSPCodecMPEG::kBlockLength, mMaxMpegDecoders);
    if (r == KREL_OK) r = mMpegPool.prepareMpegUnits();
    if (r != KREL_OK) return r;
  }
  if (mMaxCeltDecoders > 0) {
    r = mCeltPool.init(KREL_DSP_IMPL_CODEC_CELT, DSPCodecCELT::kBlockLength, mMaxCeltDecoders);
    if (r != KREL_OK) return r;
  }
  if (mMaxVorbisDecoders > 0) r = mVorbisPool.init(KREL_DSP_IMPL_CODEC_VORBIS, DSPCodecVorbis::kBlockLength, mMaxVorbisDecoders);
  return r;
}

void SystemI::releaseDecoderPools() {
  for (DSPCodecPool *pool : {&mAdpcmPool, &mMpegPool, &mCeltPool, &mVorbisPool}) pool->release();
}

bool SystemI::checkDecoderPoolInvariants() const {
  for (const DSPCodecPool *pool : {&mAdpcmPool, &mMpegPool, &mCeltPool, &mVorbisPool}) {
    if (pool->mSystem != this || !pool->checkInvariants()) return false;
    if (pool->count > 0 && (!mInitialised || !mSoftware)) return false;
  }
  return true;
}

// The codecs' hooks: an open of a sample kept compressed makes the pool
// when it is still empty. MPEG units are readied once, when made (a
// playing unit's codec is not touched again); every IMA ADPCM open
// readies the units for its block size.
KREL_RESULT SystemI::prepareMpegPoolHook(DSPSystem *system) {
  SystemI *self = static_cast<SystemI *>(system);
  if (self->mMpegPool.count > 0) return KREL_OK;
  KREL_RESULT r = self->mMpegPool.init(KREL_DSP_IMPL_CODEC_MPEG, DSPCodecMPEG::kBlockLength, countOr32(self->mMaxMpegDecoders));
  if (r == KREL_OK) r = self->mMpegPool.prepareMpegUnits();
  return r;
}

KREL_RESULT SystemI::prepareVorbisPoolHook(DSPSystem *system) {
  SystemI *self = static_cast<SystemI *>(system);
  if (self->mVorbisPool.count > 0) return KREL_OK;
  return self->mVorbisPool.init(KREL_DSP_IMPL_CODEC_VORBIS, DSPCodecVorbis::kBlockLength,
                                countOr32(self->mMaxVorbisDecoders));
}

KREL_RESULT SystemI::prepareAdpcmPoolHook(DSPSystem *system, int samplesPerBlock) {
  SystemI *self = static_cast<SystemI *>(system);
  KREL_RESULT r = KREL_OK;
  if (self->mAdpcmPool.count == 0) r = self->mAdpcmPool.init(KREL_DSP_IMPL_CODEC_IMAADPCM, DSPCodecADPCM::kBlockLength, countOr32(self->mMaxAdpcmDecoders));
  if (r == KREL_OK) r = self->mAdpcmPool.prepareAdpcmUnits(samplesPerBlock);
  return r;
}

}  // namespace Krel
