// The system's decoder pools: made at init for the counts the program set,
// or by the first MPEG or IMA ADPCM open of a sample kept compressed (the
// codecs' prepare hooks), lent to software voices, released by close.
#include "audio/src/krel_codec_raw.h"
#include "audio/src/krel_systemi.h"

#include <initializer_list>

namespace Krel {

namespace {

constexpr int kDefaultDecoders = 32;
constexpr int kMpegKind = 1;
constexpr int kAdpcmKind = 2;
constexpr int kCeltKind = 4;
constexpr int kVorbisKind = 5;
constexpr uint32_t kMpegBlock = 1152;
constexpr uint32_t kAdpcmBlock = 64;
constexpr uint32_t kCeltBlock = 512;
constexpr uint32_t kVorbisBlock = 1024;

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
    r = mAdpcmPool.init(kAdpcmKind, kAdpcmBlock, mMaxAdpcmDecoders);
    if (r == KREL_OK) r = mAdpcmPool.prepareAdpcmUnits(CodecRaw::kAdpcmSamplesPerBlock);
    if (r != KREL_OK) return r;
  }
  if (mMaxMpegDecoders > 0) {
    r = mMpegPool.init(kMpegKind, kMpegBlock, mMaxMpegDecoders);
    if (r == KREL_OK) r = mMpegPool.prepareMpegUnits();
    if (r != KREL_OK) return r;
  }
  if (mMaxCeltDecoders > 0) {
    r = mCeltPool.init(kCeltKind, kCeltBlock, mMaxCeltDecoders);
    if (r != KREL_OK) return r;
  }
  if (mMaxVorbisDecoders > 0) r = mVorbisPool.init(kVorbisKind, kVorbisBlock, mMaxVorbisDecoders);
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
  KREL_RESULT r = self->mMpegPool.init(kMpegKind, kMpegBlock, countOr32(self->mMaxMpegDecoders));
  if (r == KREL_OK) r = self->mMpegPool.prepareMpegUnits();
  return r;
}

KREL_RESULT SystemI::prepareAdpcmPoolHook(DSPSystem *system, int samplesPerBlock) {
  SystemI *self = static_cast<SystemI *>(system);
  KREL_RESULT r = KREL_OK;
  if (self->mAdpcmPool.count == 0) r = self->mAdpcmPool.init(kAdpcmKind, kAdpcmBlock, countOr32(self->mMaxAdpcmDecoders));
  if (r == KREL_OK) r = self->mAdpcmPool.prepareAdpcmUnits(samplesPerBlock);
  return r;
}

}  // namespace Krel
