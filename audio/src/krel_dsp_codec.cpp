#include "audio/src/krel_dsp_codec.h"

#include "audio/src/krel_codec_qpk.h"
#include "audio/src/krel_codec_qpk5.h"
#include "audio/src/krel_dsp_codecpool.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_soundi.h"

#include <cstring>
#include <new>

namespace Krel {

namespace {

constexpr uint32_t kMemtypeCodecUnit = 0x8000;
constexpr uint32_t kEnd = 0xFFFFFFFFu;

DSPCodec *unitOf(KREL_DSP_STATE *state) { return state ? static_cast<DSPCodec *>(state->instance) : nullptr; }

// Bytes of one output frame: the resampler's table, but format 0 has none.
uint32_t outputFrameBytes(KREL_SOUND_FORMAT format, int channels) {
  return format == KREL_SOUND_FORMAT_NONE ? 0 : DSPResampler::frameBytes(format, channels);
}

// The requests a voice posts are taken afresh: none pending, serials 0.
void clearRequests(DSPCodec *unit) {
  unit->pendingSeek = -1;
  unit->controlRecord.seekRequest = -1;
  unit->controlRecord.seekSerial = 0;
  unit->controlRecord.loopCountRequest = -2;
  unit->controlRecord.loopCountSerial = 0;
  unit->seenSeekSerial = 0;
  unit->seenLoopSerial = 0;
}

KREL_RESULT createCallback(KREL_DSP_STATE *state) {
  DSPCodec *unit = unitOf(state);
  if (!unit) return KREL_ERR_INVALID_PARAM;
  clearRequests(unit);
  return KREL_OK;
}

KREL_RESULT releaseCallback(KREL_DSP_STATE *) { return KREL_OK; }

KREL_RESULT resetCallback(KREL_DSP_STATE *state) {
  DSPCodec *unit = unitOf(state);
  if (unit) clearRequests(unit);
  return KREL_OK;
}

KREL_RESULT setPositionCallback(KREL_DSP_STATE *state, uint32_t position) {
  DSPCodec *unit = unitOf(state);
  if (!unit) return KREL_ERR_INVALID_PARAM;
  unit->controlRecord.seekRequest = static_cast<int32_t>(position);
  ++unit->controlRecord.seekSerial;
  return KREL_OK;
}

KREL_RESULT setParameterCallback(KREL_DSP_STATE *, int, float) { return KREL_OK; }

KREL_RESULT getParameterCallback(KREL_DSP_STATE *, int, float *, char *) { return KREL_OK; }

// The sub-sound of sentence entry `entry`, or null.
SoundI *entrySound(const SoundI *sound, int entry) {
  if (!sound || !sound->mSequence || entry < 0 || entry >= sound->mSequenceCount) return nullptr;
  const int32_t sub = sound->mSequence[entry].subSound;
  return sound->mSubSounds && sub >= 0 && sub < sound->mSubSoundCount ? sound->mSubSounds[sub] : nullptr;
}

Codec *codecOfSound(const SoundI *sound) {
  if (!sound) return nullptr;
  if (sound->mCodec) return sound->mCodec;
  return sound->mParent ? sound->mParent->mCodec : nullptr;
}

// The sub-sound's index in its codec.
int codecSubSound(const SoundI *sub, const Codec *subCodec) {
  return subCodec->mState.subSoundCount > 0 ? sub->mSubSoundIndex : 0;
}

// The wave format the sub-sound's codec gives for it.
KREL_RESULT subSoundFormat(const SoundI *sub, Codec *subCodec, KREL_CODEC_WAVEFORMAT *formatOut) {
  if (!subCodec->mDescription.getWaveFormat) return KREL_ERR_INTERNAL;
  return subCodec->mDescription.getWaveFormat(&subCodec->mState, codecSubSound(sub, subCodec), formatOut);
}

KREL_RESULT readCallback(KREL_DSP_STATE *state, float *, float *out, uint32_t length, int, int outChannels);

KREL_DSP_DESCRIPTION_EX makeDescription() {
  KREL_DSP_DESCRIPTION_EX d = {};
  std::strncpy(d.name, "Krel DSP Codec", sizeof(d.name) - 1);
  d.version = KREL_DSP_VERSION;
  d.channels = 0;
  d.create = createCallback;
  d.release = releaseCallback;
  d.reset = resetCallback;
  d.read = readCallback;
  d.setPosition = setPositionCallback;
  d.setParameter = setParameterCallback;
  d.getParameter = getParameterCallback;
  d.dspType = 1000;
  d.stateSize = sizeof(DSPCodec);
  return d;
}

}  // namespace

// Krel DSP codec - the unit

const KREL_DSP_DESCRIPTION_EX *DSPCodec::getDescription() {
  static const KREL_DSP_DESCRIPTION_EX description = makeDescription();
  return &description;
}

void DSPCodec::detachCodec() {
  Codec *c = codec();
  if (c->mState.waveFormats == &mWaveFormat) c->mState.waveFormats = nullptr;
  if (c->mFile == &mMemoryFile) {
    c->mFile = nullptr;
    c->mState.file = nullptr;
  }
  if (c->mWaveFormatBlock == &mWaveFormat) c->mWaveFormatBlock = nullptr;
}

KREL_RESULT DSPCodec::release(int freeObject) {
  detachCodec();
  Codec *c = codec();
  if (c->mDescription.close) {
    const KREL_RESULT result = c->mDescription.close(&c->mState);
    if (result != KREL_OK) return result;
  }
  // Tags a stream's reads added (a rate change) are the codec's own.
  if (c->mTags) {
    c->mTags->release();
    c->mTags = nullptr;
  }
  if (mFileOpen) {
    mMemoryFile.close();
    mFileOpen = false;
  }
  return DSPResampler::release(freeObject);
}

void DSPCodec::destroy() {
  void *block = mUnitAllocation ? mUnitAllocation : static_cast<void *>(this);
  this->~DSPCodec();
  KREL_Memory_Free(block);
}

KREL_RESULT DSPCodec::countUnit(MemoryTracker *tracker, uint32_t bytes) {
  if (!tracker) {
    mFilterCountedMark = 0;
    return KREL_OK;
  }
  if (!mFilterCountedMark) {
    MemoryTracker::add(tracker, 0, kMemtypeCodecUnit, bytes);
    mFilterCountedMark = 1;
  }
  return KREL_OK;
}

KREL_RESULT DSPCodec::getMemoryUsed(MemoryTracker *tracker) { return countUnit(tracker, 0); }

bool DSPCodec::checkInvariants() const {
  if (!DSPResampler::checkInvariants()) return false;
  if (mPool) {
    if (mPoolIndex < 0 || mPoolIndex >= mPool->count || mPool->units[mPoolIndex] != this) return false;
  }
  const Codec *c = const_cast<DSPCodec *>(this)->codec();
  if (mFileOpen && (c->mFile != &mMemoryFile || c->mState.waveFormats != &mWaveFormat)) return false;
  if (pendingSeek < -1 || (pendingSeek >= 0 && length != kEndlessLength && static_cast<uint32_t>(pendingSeek) > length)) {
    return false;
  }
  if (mSentenceEntries < 0 || (mSentenceEntries > 0 && (mSentenceEntry < 0 || mSentenceEntry >= mSentenceEntries))) {
    return false;
  }
  return c->checkInvariants();
}

KREL_RESULT DSPCodec::loadData(const void *data, uint32_t bytes, const KREL_CODEC_WAVEFORMAT &format,
                               const Codec &source, int subSound) {
  if (format.format != mSourceFormat || format.channels < 1 || format.channels > ringChannels) {
    return KREL_ERR_FORMAT;
  }
  Codec *c = codec();
  if (mFileOpen) {
    mMemoryFile.close();
    mFileOpen = false;
  }
  static const uint8_t kNoData = 0;
  const char *name = reinterpret_cast<const char *>(data ? data : &kNoData);
  mMemoryFile.init(nullptr, data ? bytes : 0, 0);
  KREL_RESULT result = mMemoryFile.open(name, data ? bytes : 0, 0, nullptr);
  if (result != KREL_OK) return result;
  mFileOpen = true;
  mWaveFormat = format;
  c->mFile = &mMemoryFile;
  c->mState.file = &mMemoryFile;
  c->mState.fileLength = data ? bytes : 0;
  c->mState.waveFormats = &mWaveFormat;
  c->mState.subSoundCount = 0;
  c->mDataOffset = 0;
  c->mCurrentSubSound = 0;
  c->mFlags = static_cast<uint8_t>(source.mFlags & ~Codec::FLAG_VERIFY_NEXT_FRAME);
  // A bank's header gives each member's exact length; what its data holds
  // past that is padding, not sound.
  if (source.mType == KREL_SOUND_TYPE_QPK) c->mFlags |= Codec::FLAG_EXACT_LENGTH;
  c->mPcmReadPos = 0;
  c->mPcmValidBytes = 0;
  mSourceSubSound = subSound;
  result = prepareCodec(source, format);
  if (result == KREL_OK && c->mDescription.reset) result = c->mDescription.reset(&c->mState);
  if (result != KREL_OK) {
    // Data the codec cannot take plays as the end of the sound.
    mMemoryFile.close();
    mFileOpen = false;
    return result;
  }
  if (c->mPcmBuffer && c->mPcmBufferBytes) std::memset(c->mPcmBuffer, 0, c->mPcmBufferBytes);
  return KREL_OK;
}

KREL_RESULT DSPCodec::setData(const void *data, uint32_t bytes, const KREL_CODEC_WAVEFORMAT &format,
                              const Codec &source, int subSound) {
  const KREL_RESULT result = loadData(data, bytes, format, source, subSound);
  if (result != KREL_OK) return result;
  length = format.lengthInSamples;
  mDescription.channels = format.channels;
  decodePosition = 0;
  pendingSeek = -1;
  mSound = nullptr;
  mSentenceEntry = 0;
  mSentenceEntries = 0;
  return KREL_OK;
}

KREL_RESULT DSPCodec::switchToSubSound(SoundI *sub) {
  Codec *subCodec = codecOfSound(sub);
  if (!subCodec || !codec()->mState.waveFormats) return KREL_ERR_INTERNAL;
  if (!(sub->mMode & KREL_MODE_KEEP_COMPRESSED)) return KREL_ERR_FORMAT;
  KREL_CODEC_WAVEFORMAT format = {};
  const KREL_RESULT result = subSoundFormat(sub, subCodec, &format);
  if (result != KREL_OK) return result;
  return loadData(sub->mData, sub->mLengthBytes, format, *subCodec, codecSubSound(sub, subCodec));
}

KREL_RESULT DSPCodec::setSound(SoundI *sound) {
  if (!sound) return KREL_ERR_INVALID_PARAM;
  const bool sentence = sound->mSequence && sound->mSequenceCount > 0;
  SoundI *sub = sentence ? entrySound(sound, 0) : sound;
  Codec *subCodec = codecOfSound(sub);
  if (!subCodec) return KREL_ERR_INTERNAL;
  if (!(sub->mMode & KREL_MODE_KEEP_COMPRESSED) || !(sound->mMode & KREL_MODE_KEEP_COMPRESSED)) {
    return KREL_ERR_FORMAT;
  }
  KREL_CODEC_WAVEFORMAT format = {};
  KREL_RESULT result = subSoundFormat(sub, subCodec, &format);
  if (result == KREL_OK) {
    result = setData(sub->mData, sub->mLengthBytes, format, *subCodec, codecSubSound(sub, subCodec));
  }
  if (result != KREL_OK) return result;
  mSound = sound;
  if (sentence) {
    mSentenceEntries = sound->mSequenceCount;
    mSentenceEntry = 0;
    length = sound->mLength;
  }
  return KREL_OK;
}

// Krel DSP codec - decoding

// Moves the codec to absolute frame `target` (into the right sentence
// entry), with its buffered PCM dropped and its decoder reset.
KREL_RESULT DSPCodec::seekTo(uint32_t target) {
  uint32_t relative = target;
  if (mSentenceEntries > 0 && mSound) {
    int entry = 0;
    uint64_t offset = 0;
    for (; entry < mSentenceEntries - 1; ++entry) {
      const uint32_t entryLength = mSound->mSequence[entry].length;
      if (target < offset + entryLength) break;
      offset += entryLength;
    }
    if (entry != mSentenceEntry) {
      SoundI *sub = entrySound(mSound, entry);
      const KREL_RESULT switched = sub ? switchToSubSound(sub) : KREL_ERR_INTERNAL;
      if (switched != KREL_OK) return switched;
      mSentenceEntry = entry;
    }
    relative = static_cast<uint32_t>(target - offset);
  }
  decodePosition = target;
  Codec *c = codec();
  c->mPcmReadPos = 0;
  c->mPcmValidBytes = 0;
  if (c->mPcmBuffer && c->mPcmBufferBytes) std::memset(c->mPcmBuffer, 0, c->mPcmBufferBytes);
  if (c->mDescription.reset) c->mDescription.reset(&c->mState);
  return c->setPosition(0, relative, KREL_TIMEUNIT_PCM);
}

// The next entry of the sentence with frames, wrapping; -1 when none.
int DSPCodec::nextSentenceEntry() const {
  for (int step = 1; step <= mSentenceEntries; ++step) {
    const int entry = (mSentenceEntry + step) % mSentenceEntries;
    if (mSound->mSequence[entry].length > 0 && entrySound(mSound, entry)) return entry;
  }
  return -1;
}

// The resampler keeps a block that ends in an error as valid: its frames
// after the failure are silence.
static KREL_RESULT failBlock(uint8_t *out, uint32_t frames, uint32_t frameBytes, KREL_RESULT result) {
  std::memset(out, 0, static_cast<size_t>(frames) * frameBytes);
  return result;
}

KREL_RESULT DSPCodec::decodeBlock(uint8_t *out, uint32_t frames, int channels) {
  const uint32_t frameBytes = outputFrameBytes(mDescription.sampleFormat, channels);
  if (mFlags & KREL_DSP_FLAG_DISCONNECT_PENDING) {
    std::memset(out, 0, static_cast<size_t>(frames) * frameBytes);
    return KREL_OK;
  }
  if (!frameBytes || !mFileOpen) {
    std::memset(out, 0, static_cast<size_t>(frames) * frameBytes);
    return KREL_ERR_FILE_EOF;
  }
  ResamplerControl &c = controlRecord;
  // Requests are taken once, by serial.
  const bool seekPosted = c.seekSerial != seenSeekSerial;
  if ((seekPosted && c.seekRequest != -1) || pendingSeek != -1) {
    const int32_t target = pendingSeek != -1 ? pendingSeek : c.seekRequest;
    seenSeekSerial = c.seekSerial;
    pendingSeek = -1;
    if (target >= 0) {
      const KREL_RESULT result = seekTo(static_cast<uint32_t>(target));
      if (result != KREL_OK) return failBlock(out, frames, frameBytes, result);
    }
  } else if (seekPosted) {
    seenSeekSerial = c.seekSerial;
  }
  if (c.loopCountSerial != seenLoopSerial && c.loopCountRequest >= -1) {
    loopCount = c.loopCountRequest;
    c.loopCountRequest = -2;
    seenLoopSerial = c.loopCountSerial;
  }
  Codec *codec = this->codec();
  uint32_t remaining = frames;
  bool loopedEmpty = false;  // a loop pass that produced nothing
  while (remaining > 0) {
    const bool looping = (c.mode & kLoopNormal) && loopCount != 0;
    // The last frame to play; -1 when there is none (an empty loop or sound).
    int64_t end;
    if (looping) {
      end = static_cast<int64_t>(c.loopStart) + c.loopLength - 1;
    } else if (codec->mFlags & Codec::FLAG_EXACT_LENGTH) {
      end = static_cast<int64_t>(length) - 1;
    } else {
      end = kEnd;
    }
    const uint32_t before = decodePosition;
    uint32_t want = 0;
    if (static_cast<int64_t>(decodePosition) <= end) {
      const uint64_t left = static_cast<uint64_t>(end - decodePosition + 1);
      want = left < remaining ? static_cast<uint32_t>(left) : remaining;
    }
    KREL_RESULT result = KREL_OK;
    uint32_t got = 0;
    if (want) {
      uint32_t bytes = 0;
      result = codec->read(out, want * frameBytes, &bytes);
      if (result != KREL_OK && result != KREL_ERR_FILE_EOF) return failBlock(out, remaining, frameBytes, result);
      got = bytes / frameBytes;
      if (got > want) got = want;
    }
    decodePosition += got;
    out += static_cast<size_t>(got) * frameBytes;
    remaining -= got;
    if (got) loopedEmpty = false;
    // A read that gives nothing ends the data as 22 does.
    const bool dataEnded = result == KREL_ERR_FILE_EOF || (want && !got);
    const bool ended = reverse ? (dataEnded || before == 0) : (dataEnded || static_cast<int64_t>(decodePosition) > end);
    if (!ended) continue;
    if (!reverse && mSentenceEntries > 0 && mSound && dataEnded && static_cast<int64_t>(decodePosition) <= end) {
      const int entry = nextSentenceEntry();
      if (entry < 0) {
        std::memset(out, 0, static_cast<size_t>(remaining) * frameBytes);
        return KREL_ERR_FILE_EOF;
      }
      const KREL_RESULT switched = switchToSubSound(entrySound(mSound, entry));
      if (switched != KREL_OK) return failBlock(out, remaining, frameBytes, switched);
      // decodePosition runs on over a wrap, so a sentence whose data is
      // shorter than its entries still reaches its end.
      mSentenceEntry = entry;
      if (!got && loopedEmpty) break;
      loopedEmpty = !got;
      continue;
    }
    if (!looping || loopedEmpty) break;
    const KREL_RESULT result2 = seekTo(c.loopStart);
    if (result2 != KREL_OK) return failBlock(out, remaining, frameBytes, result2);
    if (loopCount > 0) --loopCount;
    loopedEmpty = true;
  }
  if (remaining) {
    std::memset(out, 0, static_cast<size_t>(remaining) * frameBytes);
    return KREL_ERR_FILE_EOF;
  }
  return KREL_OK;
}

namespace {

KREL_RESULT readCallback(KREL_DSP_STATE *state, float *, float *out, uint32_t length, int, int outChannels) {
  DSPCodec *unit = unitOf(state);
  if (!unit || !out) return KREL_ERR_INVALID_PARAM;
  return unit->decodeBlock(reinterpret_cast<uint8_t *>(out), length, outChannels);
}

}  // namespace

// Krel DSP codec - the five kinds

KREL_RESULT DSPCodecMPEG::attachCodec() {
  mMpeg.mDecoder = &mDecoder;
  mDecoder.reset();
  mMpeg.mPcmBuffer = mPcm;
  mMpeg.mPcmBufferBytes = 0;
  return KREL_OK;
}

void DSPCodecMPEG::detachCodec() {
  DSPCodec::detachCodec();
  if (mMpeg.mDecoder == &mDecoder) mMpeg.mDecoder = nullptr;
  if (mMpeg.mPcmBuffer == mPcm) {
    mMpeg.mPcmBuffer = nullptr;
    mMpeg.mPcmBufferBytes = 0;
  }
}

KREL_RESULT DSPCodecMPEG::prepareCodec(const Codec &source, const KREL_CODEC_WAVEFORMAT &format) {
  if (mMpeg.mDecoder != &mDecoder || mMpeg.mPcmBuffer != mPcm) return KREL_ERR_INTERNAL;
  const uint32_t frameBytes = static_cast<uint32_t>(format.channels) * 2304u;
  uint32_t perFrame = frameBytes;
  if (source.mDescription.construct == CodecMPEG::construct) {
    perFrame = static_cast<const CodecMPEG &>(source).mPcmBytesPerFrame;
  }
  if (perFrame == 0 || perFrame > frameBytes) return KREL_ERR_FORMAT;
  mMpeg.mPcmBytesPerFrame = perFrame;
  mMpeg.mPcmBufferBytes = frameBytes;
  mMpeg.mSamplesPerBlock = 1152;
  mMpeg.mExtraInstances = 0;
  mMpeg.mLockedLayer = 0;
  mMpeg.mPendingBytes = 0;
  mMpeg.mFrameOffsetCount = 0;
  mMpeg.mMode = 0;
  return KREL_OK;
}

KREL_RESULT DSPCodecADPCM::attachCodec() {
  mWav.mUnitHeader = WaveFormatHeader{};
  mWav.mUnitHeader.formatTag = KREL_WAVE_FORMAT_IMA_ADPCM;
  mWav.mFmtHeader = &mWav.mUnitHeader;
  if (!mWav.mPcmBufferAlloc) {
    const uint32_t bytes = DSPCodecPool::largestAdpcmBlockPcmBytes();
    mWav.mPcmBufferAlloc = KREL_Memory_CallocType(bytes + 16, KREL_MEMORY_PERSISTENT);
    if (!mWav.mPcmBufferAlloc) return KREL_ERR_MEMORY;
    const uintptr_t address = reinterpret_cast<uintptr_t>(mWav.mPcmBufferAlloc);
    mWav.mPcmBuffer = reinterpret_cast<uint8_t *>((address + 15) & ~static_cast<uintptr_t>(15));
    mPcmCapacity = bytes;
  }
  mWav.mPcmBufferBytes = 0;
  return KREL_OK;
}

void DSPCodecADPCM::detachCodec() {
  DSPCodec::detachCodec();
  if (mPool && mWav.mBlockBuffer == mPool->sharedBlock) mWav.mBlockBuffer = nullptr;
  if (mWav.mFmtHeader == &mWav.mUnitHeader) mWav.mFmtHeader = nullptr;
}

KREL_RESULT DSPCodecADPCM::prepareCodec(const Codec &source, const KREL_CODEC_WAVEFORMAT &format) {
  const int channels = format.channels;
  int samplesPerBlock = static_cast<int>(source.mSamplesPerBlock);
  uint32_t blockBytes = source.mBlockBytes;
  if (source.mDescription.construct == CodecWav::construct) {
    samplesPerBlock = static_cast<const CodecWav &>(source).mAdpcmSamplesPerBlock;
  } else if (source.mDescription.construct == CodecRaw::construct) {
    samplesPerBlock = static_cast<const CodecRaw &>(source).mAdpcmSamplesPerBlock;
  }
  if (samplesPerBlock <= 0) samplesPerBlock = CodecRaw::kAdpcmSamplesPerBlock;
  // A bank's block size is its widest member's; each member's blocks are
  // 36 bytes per channel of its own.
  const bool bank = source.mType == KREL_SOUND_TYPE_QPK;
  if (!blockBytes || bank) blockBytes = CodecRaw::kAdpcmBlockBytes * static_cast<uint32_t>(channels);
  const uint64_t pcmBytes = static_cast<uint64_t>(samplesPerBlock) * static_cast<uint32_t>(channels) * 2u;
  if (!mPool || !mPool->sharedBlock || !mWav.mPcmBuffer || blockBytes > DSPCodecPool::kSharedBlockBytes ||
      pcmBytes > mPcmCapacity || !IMAAdpcm_BlockFits(channels, blockBytes, samplesPerBlock)) {
    return KREL_ERR_FORMAT;
  }
  WaveFormatHeader &h = mWav.mUnitHeader;
  h.formatTag = KREL_WAVE_FORMAT_IMA_ADPCM;
  h.channels = static_cast<uint16_t>(channels);
  h.samplesPerSec = static_cast<uint32_t>(format.frequency);
  h.blockAlign = static_cast<uint16_t>(blockBytes);
  h.bitsPerSample = 4;
  h.samplesPerBlock = static_cast<uint16_t>(samplesPerBlock);
  mWav.mFmtHeader = &h;
  mWav.mBlockBuffer = static_cast<uint8_t *>(mPool->sharedBlock);
  mWav.mBlockBytes = blockBytes;
  mWav.mAdpcmSamplesPerBlock = samplesPerBlock;
  mWav.mUnitInterleaved = source.mDescription.construct == CodecQPK::construct &&
                          !static_cast<const CodecQPK &>(source).wavStereoLayout(mSourceSubSound);
  mWav.mSamplesPerBlock = static_cast<uint32_t>(samplesPerBlock);
  mWav.mPcmBufferBytes = static_cast<uint32_t>(pcmBytes);
  // The codec delivers PCM16: its seeks count the samples to skip so.
  mWaveFormat.format = KREL_SOUND_FORMAT_PCM16;
  mWaveFormat.frameBytes = static_cast<int32_t>(blockBytes);
  if (bank) {
    // A member is whole blocks; what follows up to the next member's start
    // is alignment. Seeks scale by these lengths, so they land on blocks.
    const uint32_t blocks = mWaveFormat.lengthInBytes / blockBytes;
    mWaveFormat.lengthInBytes = blocks * blockBytes;
    mWaveFormat.lengthInSamples = blocks * static_cast<uint32_t>(samplesPerBlock);
  }
  return KREL_OK;
}

KREL_RESULT DSPCodecCELT::attachCodec() {
  KREL_RESULT result = mCelt.setUpDecoders(2);
  if (result != KREL_OK) return result;
  mCelt.mPcmBuffer = mPcm;
  mCelt.mPcmBufferBytes = 0;
  mCelt.mSamplesPerBlock = CodecCELT::kFrames;
  return KREL_OK;
}

void DSPCodecCELT::detachCodec() {
  DSPCodec::detachCodec();
  if (mCelt.mPcmBuffer == mPcm) {
    mCelt.mPcmBuffer = nullptr;
    mCelt.mPcmBufferBytes = 0;
  }
}

KREL_RESULT DSPCodecCELT::prepareCodec(const Codec &, const KREL_CODEC_WAVEFORMAT &format) {
  if (mCelt.mPcmBuffer != mPcm || mCelt.mDecoderCount < 1 || format.channels > 2) return KREL_ERR_FORMAT;
  mCelt.mPcmBufferBytes = kPcmBytes;
  return KREL_OK;
}

KREL_RESULT DSPCodecVorbis::prepareCodec(const Codec &source, const KREL_CODEC_WAVEFORMAT &format) {
  uint32_t prefix = 0, header = 0, key = 0, entries = 0;
  const uint8_t *table = nullptr;
  KREL_RESULT result = KREL_OK;
  if (source.mDescription.construct == CodecVorbis::construct) {
    const CodecVorbis &from = static_cast<const CodecVorbis &>(source);
    prefix = from.mPrefixSize;
    header = from.mHeaderSize;
    key = from.mKey;
    table = from.mSeekTable;
    entries = from.mSeekEntries;
  } else if (source.mDescription.construct == CodecQPK5::construct) {
    // A bank names the sub-sound's set-up in the sub-sound's chunk data.
    const CodecQPK5 &bank = static_cast<const CodecQPK5 &>(source);
    auto extraData = reinterpret_cast<KREL_CODEC_GETSUBSOUNDEXTRADATACALLBACK>(
        source.mDescription.more[KREL_CODEC_MORE_GETSUBSOUNDEXTRADATA]);
    if (!extraData) return KREL_ERR_FORMAT;
    void *body = nullptr;
    uint32_t size = 0;
    result = extraData(const_cast<KREL_CODEC_STATE *>(&source.mState), mSourceSubSound, &body, &size);
    if (result == KREL_OK) result = bank.vorbisSetupOf(static_cast<const uint8_t *>(body), size, &key, &table, &entries);
    if (result != KREL_OK) {
      mVorbis.dropDecoder();
      return result;
    }
    bank.vorbisFraming(&prefix, &header);
  } else {
    return KREL_ERR_FORMAT;
  }
  result = mVorbis.setFraming(prefix, header);
  if (result == KREL_OK) {
    result = CodecVorbis::setupForSample(&mVorbis, format.channels, format.frequency, key, table, entries);
  }
  mVorbis.mCursor = 0;
  return result;
}

KREL_RESULT DSPCodecRaw::prepareCodec(const Codec &, const KREL_CODEC_WAVEFORMAT &format) {
  if (format.channels < 1) return KREL_ERR_FORMAT;
  mRaw.mWaveFormat = format;
  mRaw.mWaveFormat.frameBytes = format.channels * 2;
  mWaveFormat.frameBytes = format.channels * 2;
  return KREL_OK;
}

// Krel DSP codec - creation

uint32_t dspCodecUnitSize(int kind) {
  switch (kind) {
    case KREL_DSP_IMPL_CODEC_MPEG: return sizeof(DSPCodecMPEG);
    case KREL_DSP_IMPL_CODEC_IMAADPCM: return sizeof(DSPCodecADPCM);
    case KREL_DSP_IMPL_CODEC_CELT: return sizeof(DSPCodecCELT);
    case KREL_DSP_IMPL_CODEC_VORBIS: return sizeof(DSPCodecVorbis);
    case KREL_DSP_IMPL_CODEC_RAW: return sizeof(DSPCodecRaw);
    default: return 0;
  }
}

namespace {

DSPCodec *constructUnit(int kind, void *at) {
  switch (kind) {
    case KREL_DSP_IMPL_CODEC_MPEG: return new (at) DSPCodecMPEG();
    case KREL_DSP_IMPL_CODEC_IMAADPCM: return new (at) DSPCodecADPCM();
    case KREL_DSP_IMPL_CODEC_CELT: return new (at) DSPCodecCELT();
    case KREL_DSP_IMPL_CODEC_VORBIS: return new (at) DSPCodecVorbis();
    case KREL_DSP_IMPL_CODEC_RAW: return new (at) DSPCodecRaw();
    default: return nullptr;
  }
}

}  // namespace

KREL_RESULT createCodecUnit(DSPSystem *system, const KREL_DSP_DESCRIPTION_EX *description, DSPI **unitInOut) {
  if (!system || !description || !unitInOut) return KREL_ERR_INVALID_PARAM;
  const int kind = description->unitKind;
  const uint32_t size = dspCodecUnitSize(kind);
  if (!size) return KREL_ERR_INVALID_PARAM;
  DSPCodec *unit = static_cast<DSPCodec *>(*unitInOut);
  const bool ours = unit == nullptr;
  if (ours) {
    // The unit's members want 16-byte alignment; engine blocks give 8.
    void *block = KREL_Memory_CallocType(size + 16, KREL_MEMORY_PERSISTENT);
    if (!block) return KREL_ERR_MEMORY;
    const uintptr_t address = (reinterpret_cast<uintptr_t>(block) + 15) & ~static_cast<uintptr_t>(15);
    unit = constructUnit(kind, reinterpret_cast<void *>(address));
    unit->mUnitAllocation = block;
  }
  return finishResamplerUnit(unit, ours, size, system, description, unitInOut);
}

}  // namespace Krel
