#include "audio/src/krel_codec_qpkbank.h"

#include "audio/src/krel_codec_celt.h"
#include "audio/src/krel_codec_mpeg.h"
#include "audio/src/krel_codec_wav.h"
#include "audio/src/krel_dspi.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_os_misc.h"

#include <cstring>
#include <new>
#include <utility>

namespace Krel {

namespace {

constexpr uint32_t kAdpcmBlockBytes = 36;
constexpr int kAdpcmSamples = 64;

}  // namespace

bool QPKBank::inclusionApplies(const KREL_SOUND_CREATE_INFO *info) {
  return info && info->inclusionList && info->inclusionListNum > 0 && info->inclusionListNum == info->numSubSounds;
}

KREL_RESULT QPKBank::inInclusionList(const int32_t *list, int count, uint32_t samples, uint32_t index, bool *included) {
  *included = false;
  for (int i = 0; i < count; ++i) {
    if (list[i] < 0 || static_cast<uint32_t>(list[i]) >= samples) return KREL_ERR_INVALID_PARAM;
    if (static_cast<uint32_t>(list[i]) == index) {
      *included = true;
      return KREL_OK;
    }
  }
  return KREL_OK;
}

KREL_RESULT QPKBank::decodeAdpcmBlock(const uint8_t *block, int channels, bool wavStereo, int16_t *out) {
  if (channels < 1 || channels > 255) return KREL_ERR_INVALID_PARAM;
  const uint32_t bytes = kAdpcmBlockBytes * static_cast<uint32_t>(channels);
  if (channels == 1) return IMAAdpcm_DecodeMono(block, bytes, out, kAdpcmSamples, 1);
  if (channels == 2 && wavStereo) return IMAAdpcm_DecodeStereo(block, bytes, out, kAdpcmSamples);
  return IMAAdpcm_DecodeMulti(block, bytes, out, kAdpcmSamples, channels);
}

uint32_t QPKBank::widenInPlace(uint8_t *data, uint32_t frames, uint32_t unit, int channels, int width) {
  const size_t in = static_cast<size_t>(unit) * static_cast<uint32_t>(channels);
  const size_t outBytes = static_cast<size_t>(unit) * static_cast<uint32_t>(width);
  for (uint32_t f = frames; f-- > 0;) {
    uint8_t *to = data + f * outBytes;
    const uint8_t *from = data + f * in;
    if (channels == 1) {
      // Every channel takes the one unit; the last copy is the source's.
      for (int ch = width; ch-- > 0;) std::memmove(to + ch * unit, from, unit);
    } else {
      std::memmove(to, from, in);
      std::memset(to + in, 0, outBytes - in);
    }
  }
  return static_cast<uint32_t>(frames * outBytes);
}

int32_t QPKBank::frameBytes(KREL_SOUND_FORMAT format, int channels) {
  switch (format) {
    case KREL_SOUND_FORMAT_PCM8: return channels;
    case KREL_SOUND_FORMAT_PCM16: return channels * 2;
    case KREL_SOUND_FORMAT_PCM24: return channels * 3;
    case KREL_SOUND_FORMAT_PCM32:
    case KREL_SOUND_FORMAT_PCMFLOAT: return channels * 4;
    case KREL_SOUND_FORMAT_ADPCM14: return channels * 8;
    case KREL_SOUND_FORMAT_IMAADPCM: return channels * 36;
    case KREL_SOUND_FORMAT_VAG:
    case KREL_SOUND_FORMAT_VAG2: {
      const int line = 16 * channels;
      return line > 0 ? 16384 / line * line : 0;
    }
    case KREL_SOUND_FORMAT_OPAQUE10:
    case KREL_SOUND_FORMAT_CELT:
    case KREL_SOUND_FORMAT_VORBIS: return 1;
    case KREL_SOUND_FORMAT_MPEG: return channels * 2304;
    default: return 0;
  }
}

void QPKBank::fixPcm(KREL_SOUND_FORMAT format, bool bigEndian, uint8_t *data, uint32_t bytes) {
  if (format == KREL_SOUND_FORMAT_PCM8) {
    for (uint32_t i = 0; i < bytes; ++i) data[i] ^= 0x80;
  }
  if (!bigEndian) return;
  if (format == KREL_SOUND_FORMAT_PCMFLOAT) {
    for (uint32_t i = 0; i + 4 <= bytes; i += 4) {
      std::swap(data[i], data[i + 3]);
      std::swap(data[i + 1], data[i + 2]);
    }
  } else if (format == KREL_SOUND_FORMAT_PCM16) {
    for (uint32_t i = 0; i + 2 <= bytes; i += 2) std::swap(data[i], data[i + 1]);
  }
}

void QPKBank::setAdpcmSizes(Codec *codec, int channels) {
  const uint32_t n = static_cast<uint32_t>(channels < 2 ? 2 : channels);
  codec->mBlockBytes = kAdpcmBlockBytes * n;
  codec->mSamplesPerBlock = kAdpcmSamples;
  codec->mPcmBufferBytes = 128u * n;
}

KREL_RESULT QPKBank::byteOffset(KREL_SOUND_FORMAT format, uint64_t p, uint64_t c, uint64_t *offsetOut) {
  switch (format) {
    case KREL_SOUND_FORMAT_NONE: *offsetOut = 0; return KREL_OK;
    case KREL_SOUND_FORMAT_PCM8: *offsetOut = p * c; return KREL_OK;
    case KREL_SOUND_FORMAT_PCM16: *offsetOut = p * 2 * c; return KREL_OK;
    case KREL_SOUND_FORMAT_PCM24: *offsetOut = p * 3 * c; return KREL_OK;
    case KREL_SOUND_FORMAT_PCM32:
    case KREL_SOUND_FORMAT_PCMFLOAT: *offsetOut = p * 4 * c; return KREL_OK;
    case KREL_SOUND_FORMAT_ADPCM14: *offsetOut = (p + 13) / 14 * 8 * c; return KREL_OK;
    case KREL_SOUND_FORMAT_IMAADPCM: *offsetOut = (p + 63) / 64 * 36 * c; return KREL_OK;
    case KREL_SOUND_FORMAT_VAG:
    case KREL_SOUND_FORMAT_VAG2: *offsetOut = (p + 27) / 28 * 16 * c; return KREL_OK;
    case KREL_SOUND_FORMAT_OPAQUE10:
    case KREL_SOUND_FORMAT_MPEG:
    case KREL_SOUND_FORMAT_CELT:
    case KREL_SOUND_FORMAT_VORBIS: *offsetOut = p; return KREL_OK;
    default: return KREL_ERR_FORMAT;
  }
}

KREL_RESULT QPKBank::dropAdpcmFrames(Codec *bank, uint32_t position, int width) {
  bank->mPcmReadPos = 0;
  bank->mPcmValidBytes = 0;
  uint64_t skip = static_cast<uint64_t>(position % kAdpcmSamples) * 2u * static_cast<uint32_t>(width);
  uint8_t scratch[1000];
  while (skip > 0) {
    const uint32_t ask = skip < sizeof(scratch) ? static_cast<uint32_t>(skip) : static_cast<uint32_t>(sizeof(scratch));
    uint32_t got = 0;
    const KREL_RESULT r = bank->read(scratch, ask, &got);
    if (r != KREL_OK) return r;
    if (got == 0) break;
    skip -= got < skip ? got : skip;
  }
  return KREL_OK;
}

KREL_RESULT QPKBank::prepareDecoderPool(DSPSystem *system, KREL_SOUND_FORMAT format, int channels) {
  switch (format) {
    case KREL_SOUND_FORMAT_IMAADPCM:
      if (channels > 2) return KREL_ERR_TOO_MANY_CHANNELS;
      if (!system || !system->prepareAdpcmPool) return KREL_ERR_FORMAT;
      return system->prepareAdpcmPool(system, kAdpcmSamples);
    case KREL_SOUND_FORMAT_MPEG:
      if (channels > 2) return KREL_ERR_TOO_MANY_CHANNELS;
      if (!system || !system->prepareMpegPool) return KREL_ERR_FORMAT;
      return system->prepareMpegPool(system);
    case KREL_SOUND_FORMAT_VORBIS:
      if (channels > 2) return KREL_ERR_TOO_MANY_CHANNELS;
      if (!system || !system->prepareVorbisPool) return KREL_ERR_FORMAT;
      return system->prepareVorbisPool(system);
    default: return KREL_OK;
  }
}

KREL_RESULT QPKBank::checkOutputLimit(DSPSystem *system, KREL_MODE mode, KREL_SOUND_FORMAT format) {
  if (!system || !system->sampleChannelLimit) return KREL_OK;
  return system->sampleChannelLimit(system, mode, format) > 1 ? KREL_ERR_FORMAT : KREL_OK;
}

Codec *QPKBank::makeInnerCodec(const KREL_CODEC_DESCRIPTION_EX *description) {
  void *storage = KREL_Memory_Calloc(description->size);
  if (!storage) return nullptr;
  Codec *codec = description->construct(storage);
  codec->mDescription = *description;
  if (!codec->mDescription.getWaveFormat) codec->mDescription.getWaveFormat = Codec::defaultGetWaveFormat;
  return codec;
}

KREL_RESULT QPKBank::setUpMpegDecoding(CodecMPEG *mpeg, int channels) {
  mpeg->mDecoderAlloc = KREL_Memory_Calloc(static_cast<uint32_t>(sizeof(MpegDecoder) + 16));
  if (!mpeg->mDecoderAlloc) return KREL_ERR_MEMORY;
  const uintptr_t at = (reinterpret_cast<uintptr_t>(mpeg->mDecoderAlloc) + 15) & ~static_cast<uintptr_t>(15);
  mpeg->mDecoder = new (reinterpret_cast<void *>(at)) MpegDecoder();
  mpeg->mDecoder->reset();
  const uint32_t bytes = channels < 2 ? 4608u : 2304u * static_cast<uint32_t>(channels);
  mpeg->mPcmAlloc = alignedAlloc(bytes, &mpeg->mPcmBuffer);
  if (!mpeg->mPcmAlloc) return KREL_ERR_MEMORY;
  mpeg->mPcmBufferBytes = bytes;
  return KREL_OK;
}

KREL_RESULT QPKBank::setUpCeltDecoding(CodecCELT *celt, int channels) {
  const uint32_t bytes = channels < 2 ? 2048u : 1024u * static_cast<uint32_t>(channels);
  celt->mPcmBufferAlloc = alignedAlloc(bytes, &celt->mPcmBuffer);
  if (!celt->mPcmBufferAlloc) return KREL_ERR_MEMORY;
  celt->mPcmBufferBytes = bytes;
  return celt->setUpDecoders(channels);
}

void QPKBank::resetInner(Codec *inner) {
  if (!inner) return;
  inner->mPcmReadPos = 0;
  if (inner->mPcmBuffer && inner->mPcmBufferBytes) std::memset(inner->mPcmBuffer, 0, inner->mPcmBufferBytes);
  if (inner->mDescription.reset) inner->mDescription.reset(&inner->mState);
}

void QPKBank::aimInner(Codec *inner, File *file, uint32_t start) {
  inner->mDataOffset = start;
  inner->mFile = file;
  inner->mState.file = file;
  inner->mState.subSoundCount = 0;
  inner->mPcmReadPos = 0;
  inner->mPcmValidBytes = 0;
}

void QPKBank::releaseInner(Codec *codec, bool dropBlock) {
  if (!codec) return;
  if (dropBlock) {
    codec->mBlockBuffer = nullptr;
    codec->mBlockBytes = 0;
  }
  codec->mFile = nullptr;
  codec->mState.file = nullptr;
  codec->mState.waveFormats = nullptr;
  codec->release();
}

void *QPKBank::alignedAlloc(uint32_t bytes, uint8_t **alignedOut) {
  void *block = KREL_Memory_Calloc(bytes + 16);
  if (!block) return nullptr;
  *alignedOut = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(block) + 15) & ~static_cast<uintptr_t>(15));
  return block;
}

LinkedListNode &QPKBank::SharedList::headLocked() {
  if (!mHead.next) mHead.initNode();
  return mHead;
}

QPKBank::SharedEntry *QPKBank::SharedList::findLocked(const uint8_t *key, uint32_t keyBytes) {
  LinkedListNode &head = headLocked();
  for (LinkedListNode *n = head.next; n != &head; n = n->next) {
    SharedEntry *entry = static_cast<SharedEntry *>(n->data);
    if (entry->failure.load() == KREL_OK && entry->keyBytes == keyBytes && std::memcmp(entry->key, key, keyBytes) == 0) {
      return entry;
    }
  }
  return nullptr;
}

void QPKBank::SharedList::addLocked(SharedEntry *entry, const uint8_t *key, uint32_t keyBytes) {
  entry->node.initNode();
  entry->node.data = entry;
  entry->node.addBefore(&headLocked());
  entry->keyBytes = keyBytes < sizeof(entry->key) ? keyBytes : static_cast<uint32_t>(sizeof(entry->key));
  std::memcpy(entry->key, key, entry->keyBytes);
  entry->extraUsers = 0;
  entry->failure.store(KREL_OK);
  entry->loading.store(1);
}

KREL_RESULT QPKBank::SharedList::waitLoaded(SharedEntry *entry) {
  while (entry->loading.load()) KREL_OS_Time_Sleep(kPollMs);
  return entry->failure.load();
}

void QPKBank::SharedList::finishLoading(SharedEntry *entry, KREL_RESULT failure) {
  entry->failure.store(failure);
  entry->loading.store(0);
}

void QPKBank::SharedList::undoJoin(SharedEntry *entry) {
  std::lock_guard<std::recursive_mutex> guard(mLock);
  --entry->extraUsers;
}

bool QPKBank::SharedList::leave(SharedEntry *entry) {
  std::lock_guard<std::recursive_mutex> guard(mLock);
  if (entry->extraUsers > 0) {
    --entry->extraUsers;
    return false;
  }
  entry->node.removeNode();
  return true;
}

int QPKBank::SharedList::count() {
  std::lock_guard<std::recursive_mutex> guard(mLock);
  int n = 0;
  LinkedListNode &head = headLocked();
  for (LinkedListNode *node = head.next; node != &head; node = node->next) ++n;
  return n;
}

int QPKBank::SharedList::extraUsers() {
  std::lock_guard<std::recursive_mutex> guard(mLock);
  int n = 0;
  LinkedListNode &head = headLocked();
  for (LinkedListNode *node = head.next; node != &head; node = node->next) {
    n += static_cast<SharedEntry *>(node->data)->extraUsers;
  }
  return n;
}

}  // namespace Krel
