#include "audio/src/krel_codec_wav.h"

#include "audio/src/krel_dspi.h"
#include "audio/src/krel_file.h"
#include "audio/src/krel_memory.h"

#include <cstring>
#include <new>

namespace Krel {

// Krel Wav codec - IMA ADPCM

namespace {

const int16_t kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
const int8_t kIndexTable[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// One channel's decoder state.
struct ImaChannel {
  int predictor;
  int index;

  int16_t next(int nibble) {
    predictor = IMAAdpcm_DecodeSample(nibble, predictor, kStepTable[index]);
    index += kIndexTable[nibble & 7];
    index = index < 0 ? 0 : (index > 88 ? 88 : index);
    return static_cast<int16_t>(predictor);
  }
};

// The 4-byte channel header at `header`; false for a step index above 88.
bool readHeader(const uint8_t header[4], ImaChannel *channel) {
  channel->predictor = static_cast<int16_t>(header[0] | (header[1] << 8));
  channel->index = header[2];
  return channel->index <= 88;
}

// Up to 8 samples of one channel from a 4-byte word, low nibbles first.
inline void decodeWord(const uint8_t *word, int count, ImaChannel *channel, int16_t *out, int stride) {
  ImaChannel c = *channel;
  for (int k = 0; k < count; ++k) {
    const uint8_t byte = word[k >> 1];
    out[k * stride] = c.next((k & 1) ? byte >> 4 : byte & 0x0F);
  }
  *channel = c;
}

// Decodes one mono block whose byte i is bytes(i).
template <typename Bytes>
KREL_RESULT decodeMonoBlock(const Bytes &bytes, int16_t *out, int samplesPerBlock, int stride) {
  const uint8_t header[4] = {bytes(0), bytes(1), bytes(2), bytes(3)};
  ImaChannel channel;
  if (!readHeader(header, &channel)) {
    return KREL_ERR_FILE_BAD;
  }
  out[0] = static_cast<int16_t>(channel.predictor);
  for (int n = 1; n < samplesPerBlock; ++n) {
    const uint8_t byte = bytes(4 + (n - 1) / 2);
    const int nibble = ((n - 1) & 1) ? byte >> 4 : byte & 0x0F;
    out[n * stride] = channel.next(nibble);
  }
  return KREL_OK;
}

}  // namespace

int IMAAdpcm_DecodeSample(int nibble, int predictor, int step) {
  int diff = step >> 3;
  if (nibble & 4) diff += step;
  if (nibble & 2) diff += step >> 1;
  if (nibble & 1) diff += step >> 2;
  if (nibble & 8) diff = -diff;
  const int value = predictor + diff;
  return value < -32768 ? -32768 : (value > 32767 ? 32767 : value);
}

bool IMAAdpcm_BlockFits(int channels, uint32_t blockAlign, int samplesPerBlock) {
  if (channels < 1 || samplesPerBlock < 1) {
    return false;
  }
  const uint64_t nibbles = static_cast<uint64_t>(samplesPerBlock) - 1;
  if (channels == 1) {
    return 4 + (nibbles + 1) / 2 <= blockAlign;
  }
  if (channels == 2) {
    return 8 + (nibbles + 7) / 8 * 8 <= blockAlign;
  }
  const uint64_t perChannel = blockAlign / (2u * static_cast<uint32_t>(channels)) * 2;
  return 4 + (nibbles + 1) / 2 <= perChannel;
}

KREL_RESULT IMAAdpcm_DecodeMono(const uint8_t *block, uint32_t blockBytes, int16_t *out, int samplesPerBlock,
                                int stride) {
  KREL_ASSERT(IMAAdpcm_BlockFits(1, blockBytes, samplesPerBlock));
  (void)blockBytes;
  return decodeMonoBlock([block](uint32_t i) { return block[i]; }, out, samplesPerBlock, stride);
}

KREL_RESULT IMAAdpcm_DecodeStereo(const uint8_t *block, uint32_t blockBytes, int16_t *out, int samplesPerBlock) {
  KREL_ASSERT(IMAAdpcm_BlockFits(2, blockBytes, samplesPerBlock));
  (void)blockBytes;
  ImaChannel left, right;
  if (!readHeader(block, &left) || !readHeader(block + 4, &right)) {
    return KREL_ERR_FILE_BAD;
  }
  out[0] = static_cast<int16_t>(left.predictor);
  out[1] = static_cast<int16_t>(right.predictor);
  const uint8_t *data = block + 8;
  int16_t *frame = out + 2;
  int remaining = samplesPerBlock - 1;
  while (remaining > 0) {
    const int count = remaining < 8 ? remaining : 8;
    decodeWord(data, count, &left, frame, 2);
    decodeWord(data + 4, count, &right, frame + 1, 2);
    data += 8;
    frame += 2 * count;
    remaining -= count;
  }
  return KREL_OK;
}

KREL_RESULT IMAAdpcm_DecodeMulti(const uint8_t *block, uint32_t blockBytes, int16_t *out, int samplesPerBlock,
                                 int channels) {
  KREL_ASSERT(IMAAdpcm_BlockFits(channels, blockBytes, samplesPerBlock));
  (void)blockBytes;
  const uint32_t wordStride = 2u * static_cast<uint32_t>(channels);
  for (int c = 0; c < channels; ++c) {
    const uint8_t *base = block + 2 * c;
    const KREL_RESULT result = decodeMonoBlock(
        [base, wordStride](uint32_t i) { return base[(i >> 1) * wordStride + (i & 1)]; }, out + c, samplesPerBlock,
        channels);
    if (result != KREL_OK) {
      return result;
    }
  }
  return KREL_OK;
}

// Krel Wav codec - callbacks

namespace {

CodecWav *wavOf(KREL_CODEC_STATE *state) { return static_cast<CodecWav *>(Codec::fromState(state)); }

const uint8_t kPcmGuid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                              0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
const uint8_t kFloatGuid[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

bool isAdpcm(uint16_t tag) { return tag == KREL_WAVE_FORMAT_IMA_ADPCM || tag == KREL_WAVE_FORMAT_IMA_ADPCM_ALT; }

// The sample format of a PCM or float header of `bits`, or 0.
KREL_SOUND_FORMAT pcmFormat(bool isFloat, int bits) {
  if (isFloat) {
    return bits == 32 ? KREL_SOUND_FORMAT_PCMFLOAT : KREL_SOUND_FORMAT_NONE;
  }
  switch (bits) {
    case 8: return KREL_SOUND_FORMAT_PCM8;
    case 16: return KREL_SOUND_FORMAT_PCM16;
    case 24: return KREL_SOUND_FORMAT_PCM24;
    case 32: return KREL_SOUND_FORMAT_PCM32;
    default: return KREL_SOUND_FORMAT_NONE;
  }
}

void freeOpenState(CodecWav *wav) {
  if (wav->mFmtHeader && wav->mFmtHeader != &wav->mUnitHeader) {
    KREL_Memory_Free(wav->mFmtHeader);
  }
  wav->mFmtHeader = nullptr;
  if (wav->mState.waveFormats) {
    KREL_Memory_Free(wav->mState.waveFormats);
    wav->mState.waveFormats = nullptr;
  }
  if (wav->mBlockBuffer) {
    KREL_Memory_Free(wav->mBlockBuffer);
    wav->mBlockBuffer = nullptr;
  }
  wav->mBlockBytes = 0;
  if (wav->mSyncPoints) {
    KREL_Memory_Free(wav->mSyncPoints);
    wav->mSyncPoints = nullptr;
  }
  wav->mSyncPointCount = 0;
  if (wav->mPcmBufferAlloc) {
    KREL_Memory_Free(wav->mPcmBufferAlloc);
  }
  wav->mPcmBufferAlloc = nullptr;
  wav->mPcmBuffer = nullptr;
  wav->mPcmBufferBytes = 0;
  wav->mPcmReadPos = 0;
  wav->mPcmValidBytes = 0;
}

// Checks the PCM header's bits and channels and sets format and length.
KREL_RESULT setPcmFormat(const WaveFormatHeader &fmt, bool isFloat, KREL_CODEC_WAVEFORMAT *wf) {
  const KREL_SOUND_FORMAT format = pcmFormat(isFloat, fmt.bitsPerSample);
  if (format == KREL_SOUND_FORMAT_NONE || fmt.channels == 0) {
    return KREL_ERR_FORMAT;
  }
  wf->format = format;
  wf->lengthInSamples =
      static_cast<uint32_t>(static_cast<uint64_t>(wf->lengthInBytes) * 8 / fmt.bitsPerSample / fmt.channels);
  return KREL_OK;
}

// The IMA ADPCM header: block layout, length and buffers' sizes.
KREL_RESULT setAdpcmFormat(CodecWav *wav, const WaveFormatHeader &fmt, KREL_CODEC_WAVEFORMAT *wf) {
  const int samplesPerBlock = fmt.samplesPerBlock;
  if (!IMAAdpcm_BlockFits(fmt.channels, fmt.blockAlign, samplesPerBlock)) {
    return KREL_ERR_FORMAT;
  }
  wav->mAdpcmSamplesPerBlock = samplesPerBlock;
  wav->mSamplesPerBlock = static_cast<uint32_t>(samplesPerBlock);
  const uint64_t computed = static_cast<uint64_t>(wf->lengthInBytes / fmt.blockAlign) * samplesPerBlock;
  const uint64_t current = wf->lengthInSamples;
  const uint64_t difference = computed > current ? computed - current : current - computed;
  if (difference > static_cast<uint64_t>(samplesPerBlock)) {
    wf->lengthInSamples = computed > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(computed);
  }
  const bool compressed = (wav->mMode & KREL_MODE_KEEP_COMPRESSED) != 0;
  wf->format = compressed ? KREL_SOUND_FORMAT_IMAADPCM : KREL_SOUND_FORMAT_PCM16;
  wav->mOutputHeader.formatTag = KREL_WAVE_FORMAT_PCM;
  wav->mOutputHeader.bitsPerSample = 16;
  wav->mOutputHeader.blockAlign = static_cast<uint16_t>(fmt.channels * 2);
  wav->mOutputHeader.avgBytesPerSec = fmt.samplesPerSec * wav->mOutputHeader.blockAlign;
  if (!compressed) {
    wav->mBlockBytes = fmt.blockAlign;
    wav->mPcmBufferBytes = static_cast<uint32_t>(fmt.channels) * 2u * static_cast<uint32_t>(samplesPerBlock);
  }
  return KREL_OK;
}

// Steps 5-8 of the open once the chunks are read.
KREL_RESULT describe(CodecWav *wav, KREL_CODEC_WAVEFORMAT *wf) {
  const WaveFormatHeader &fmt = *wav->mFmtHeader;
  std::memset(&wav->mOutputHeader, 0, sizeof(wav->mOutputHeader));
  wav->mOutputHeader.formatTag = KREL_WAVE_FORMAT_PCM;
  if (fmt.channels == 0 || fmt.blockAlign == 0) {
    return KREL_ERR_FORMAT;
  }
  KREL_RESULT result = KREL_OK;
  switch (fmt.formatTag) {
    case KREL_WAVE_FORMAT_EXTENSIBLE: {
      const bool isPcm = std::memcmp(fmt.subFormat, kPcmGuid, 16) == 0;
      const bool isFloat = std::memcmp(fmt.subFormat, kFloatGuid, 16) == 0;
      if (!isPcm && !isFloat) {
        return KREL_ERR_FORMAT;
      }
      std::memcpy(&wav->mOutputHeader, &fmt, 40);
      result = setPcmFormat(fmt, isFloat, wf);
      wf->speakerMask = fmt.channelMask;
      break;
    }
    case KREL_WAVE_FORMAT_PCM:
    case KREL_WAVE_FORMAT_IEEE_FLOAT:
      std::memcpy(&wav->mOutputHeader, &fmt, 18);
      result = setPcmFormat(fmt, fmt.formatTag == KREL_WAVE_FORMAT_IEEE_FLOAT, wf);
      break;
    case KREL_WAVE_FORMAT_IMA_ADPCM:
    case KREL_WAVE_FORMAT_IMA_ADPCM_ALT:
      std::memcpy(&wav->mOutputHeader, &fmt, 18);
      result = setAdpcmFormat(wav, fmt, wf);
      break;
    default:  // MPEG (0x50, 0x55) is the MPEG codec's
      return KREL_ERR_FORMAT;
  }
  if (result != KREL_OK) {
    return result;
  }
  if (wav->mBlockBytes) {
    wav->mBlockBuffer = static_cast<uint8_t *>(KREL_Memory_Alloc(wav->mBlockBytes));
    if (!wav->mBlockBuffer) {
      return KREL_ERR_MEMORY;
    }
  }
  if (wav->mPcmBufferBytes) {
    wav->mPcmBufferAlloc = KREL_Memory_Alloc(wav->mPcmBufferBytes + 16);
    if (!wav->mPcmBufferAlloc) {
      return KREL_ERR_MEMORY;
    }
    const uintptr_t address = reinterpret_cast<uintptr_t>(wav->mPcmBufferAlloc);
    wav->mPcmBuffer = reinterpret_cast<uint8_t *>((address + 15) & ~static_cast<uintptr_t>(15));
  }
  wf->channels = fmt.channels;
  wf->frequency = static_cast<int32_t>(fmt.samplesPerSec);
  wf->frameBytes = fmt.blockAlign;
  wf->loopStart = wav->mLoopStart;
  wf->loopEnd = wav->mLoopEnd;
  wf->modeFlags = wav->mLoopStart < wav->mLoopEnd ? static_cast<KREL_MODE>(KREL_MODE_LOOP_FORWARD) : 0u;

  if (wf->format == KREL_SOUND_FORMAT_IMAADPCM) {
    if (fmt.channels > 2) {
      return KREL_ERR_TOO_MANY_CHANNELS;
    }
    wav->mBlockBytes = fmt.blockAlign;
    if (!wav->mSystem || !wav->mSystem->prepareAdpcmPool) {
      return KREL_ERR_FORMAT;
    }
    return wav->mSystem->prepareAdpcmPool(wav->mSystem, wav->mAdpcmSamplesPerBlock);
  }
  return KREL_OK;
}

KREL_RESULT wavOpen(KREL_CODEC_STATE *state, KREL_MODE, KREL_SOUND_CREATE_INFO *) {
  CodecWav *wav = wavOf(state);
  wav->mType = KREL_SOUND_TYPE_WAV;
  state->subSoundCount = 0;
  state->waveFormats = nullptr;
  KREL_RESULT result = state->seekFn(state->file, 0, nullptr);
  if (result != KREL_OK) {
    return result;
  }
  uint8_t riff[12];
  uint32_t got = 0;
  result = state->readFn(state->file, riff, 12, &got, nullptr);
  if ((result != KREL_OK && result != KREL_ERR_FILE_EOF) || got != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0) {
    return result == KREL_OK || result == KREL_ERR_FILE_EOF ? KREL_ERR_FORMAT : result;
  }
  const uint32_t riffSize = riff[4] | (riff[5] << 8) | (riff[6] << 16) | (static_cast<uint32_t>(riff[7]) << 24);

  KREL_CODEC_WAVEFORMAT *wf =
      static_cast<KREL_CODEC_WAVEFORMAT *>(KREL_Memory_Calloc(sizeof(KREL_CODEC_WAVEFORMAT)));
  if (!wf) {
    return KREL_ERR_MEMORY;
  }
  state->waveFormats = wf;
  wav->mDataOffset = 0xFFFFFFFFu;
  wav->mSyncPointCount = 0;
  wav->mSyncPoints = nullptr;

  RiffChunkTarget target = {wav, wf, &wav->mFmtHeader, &wav->mSyncPointCount, &wav->mSyncPoints};
  result = riffReadChunks(&target, riffSize);
  if (result == KREL_OK && !wav->mFmtHeader) {
    result = KREL_ERR_FORMAT;
  }
  if (result == KREL_OK && wav->mDataOffset == 0xFFFFFFFFu) {
    wav->mDataOffset = 0;
    result = KREL_ERR_FORMAT;
  }
  if (result == KREL_OK) {
    result = describe(wav, wf);
  }
  if (result == KREL_OK) {
    // Reads start at the first sample; a stream that stopped there stays.
    uint32_t position = 0;
    result = wav->mFile->tell(&position);
    if (result == KREL_OK && position != wav->mDataOffset) {
      result = state->seekFn(state->file, wav->mDataOffset, nullptr);
    }
  }
  if (result != KREL_OK) {
    freeOpenState(wav);
    return result;
  }
  state->subSoundCount = 0;
  return KREL_OK;
}

KREL_RESULT wavClose(KREL_CODEC_STATE *state) {
  freeOpenState(wavOf(state));
  return KREL_OK;
}

KREL_RESULT readPcm(CodecWav *wav, void *buffer, uint32_t bytes, uint32_t *readOut) {
  File *file = wav->mFile;
  uint32_t position = 0;
  KREL_RESULT result = file->tell(&position);
  if (result != KREL_OK) {
    return result;
  }
  const uint64_t end = static_cast<uint64_t>(wav->mDataOffset) + wav->mState.waveFormats->lengthInBytes;
  if (position >= end) {
    *readOut = 0;
    return KREL_ERR_FILE_EOF;
  }
  bool clipped = false;
  if (position + static_cast<uint64_t>(bytes) > end) {
    bytes = static_cast<uint32_t>(end - position);
    clipped = true;
  }
  const KREL_SOUND_FORMAT format = wav->mState.waveFormats->format;
  uint32_t items = 0;
  if (format == KREL_SOUND_FORMAT_PCM32 || format == KREL_SOUND_FORMAT_PCMFLOAT) {
    result = file->read(buffer, 4, bytes / 4, &items);
    *readOut = items * 4;
  } else if (format == KREL_SOUND_FORMAT_PCM16) {
    result = file->read(buffer, 2, bytes / 2, &items);
    *readOut = items * 2;
  } else {
    result = file->read(buffer, 1, bytes, &items);
    *readOut = items;
    if (format == KREL_SOUND_FORMAT_PCM8) {
      uint8_t *p = static_cast<uint8_t *>(buffer);
      for (uint32_t i = 0; i < items; ++i) {
        p[i] = static_cast<uint8_t>(p[i] + 128);
      }
    }
  }
  return clipped ? KREL_ERR_FILE_EOF : result;
}

KREL_RESULT readAdpcm(CodecWav *wav, void *buffer, uint32_t bytes, uint32_t *readOut) {
  const WaveFormatHeader &fmt = *wav->mFmtHeader;
  const int channels = fmt.channels;
  const uint32_t produced = static_cast<uint32_t>(wav->mAdpcmSamplesPerBlock) * channels * 2;
  *readOut = 0;
  if (!wav->mBlockBuffer || bytes < produced) {
    return KREL_ERR_INVALID_PARAM;
  }
  uint32_t position = 0;
  KREL_RESULT result = wav->mFile->tell(&position);
  if (result != KREL_OK) {
    return result;
  }
  const uint64_t end = static_cast<uint64_t>(wav->mDataOffset) + wav->mState.waveFormats->lengthInBytes;
  if (position >= end) {
    return KREL_ERR_FILE_EOF;
  }
  uint32_t want = wav->mBlockBytes;
  if (end - position < want) {
    want = static_cast<uint32_t>(end - position);
  }
  uint32_t got = 0;
  result = wav->mFile->read(wav->mBlockBuffer, 1, want, &got);
  if (result != KREL_OK && !(result == KREL_ERR_FILE_EOF && got > 0)) {
    return result;
  }
  // A short last block (a file cut inside it) yields the samples of its
  // whole 4-byte words per channel.
  int samples = wav->mAdpcmSamplesPerBlock;
  if (got < wav->mBlockBytes) {
    const uint32_t headers = 4u * static_cast<uint32_t>(channels);
    if (got < headers) {
      return KREL_ERR_FILE_EOF;
    }
    const uint64_t partial = 1 + static_cast<uint64_t>((got - headers) / headers) * 8;
    if (partial < static_cast<uint64_t>(samples)) {
      samples = static_cast<int>(partial);
    }
    std::memset(wav->mBlockBuffer + got, 0, wav->mBlockBytes - got);
  }
  int16_t *out = static_cast<int16_t *>(buffer);
  KREL_RESULT decoded;
  if (channels == 1) {
    decoded = IMAAdpcm_DecodeMono(wav->mBlockBuffer, wav->mBlockBytes, out, samples, 1);
  } else if (channels == 2 && !wav->mUnitInterleaved) {
    decoded = IMAAdpcm_DecodeStereo(wav->mBlockBuffer, wav->mBlockBytes, out, samples);
  } else {
    decoded = IMAAdpcm_DecodeMulti(wav->mBlockBuffer, wav->mBlockBytes, out, samples, channels);
  }
  if (decoded != KREL_OK) {
    return decoded;
  }
  *readOut = static_cast<uint32_t>(samples) * channels * 2;
  return KREL_OK;
}

KREL_RESULT wavRead(KREL_CODEC_STATE *state, void *buffer, uint32_t bytes, uint32_t *readOut) {
  CodecWav *wav = wavOf(state);
  if (!wav->mFmtHeader || !state->waveFormats || !wav->mFile) {
    return KREL_ERR_INTERNAL;
  }
  const uint16_t tag = wav->mFmtHeader->formatTag;
  if (tag == KREL_WAVE_FORMAT_PCM || tag == KREL_WAVE_FORMAT_IEEE_FLOAT || tag == KREL_WAVE_FORMAT_EXTENSIBLE) {
    return readPcm(wav, buffer, bytes, readOut);
  }
  if (isAdpcm(tag)) {
    return readAdpcm(wav, buffer, bytes, readOut);
  }
  return KREL_ERR_PLUGIN_MISSING;
}

// PCM bytes of `samples`, or false for formats without a byte ratio.
bool pcmBytesOf(uint64_t samples, const KREL_CODEC_WAVEFORMAT &wf, uint64_t *bytesOut) {
  const KREL_SOUND_FORMAT f = wf.format;
  if (f == KREL_SOUND_FORMAT_OPAQUE10 || f == KREL_SOUND_FORMAT_MPEG || f == KREL_SOUND_FORMAT_CELT ||
      f == KREL_SOUND_FORMAT_VORBIS) {
    *bytesOut = samples;
    return true;
  }
  if (f < KREL_SOUND_FORMAT_NONE || f > KREL_SOUND_FORMAT_VAG2) {
    return false;
  }
  const uint64_t total = samples * static_cast<uint64_t>(wf.channels > 0 ? wf.channels : 0);
  switch (f) {
    case KREL_SOUND_FORMAT_PCM8: *bytesOut = total; break;
    case KREL_SOUND_FORMAT_PCM16: *bytesOut = total * 2; break;
    case KREL_SOUND_FORMAT_PCM24: *bytesOut = total * 3; break;
    case KREL_SOUND_FORMAT_PCM32:
    case KREL_SOUND_FORMAT_PCMFLOAT: *bytesOut = total * 4; break;
    case KREL_SOUND_FORMAT_ADPCM14: *bytesOut = (total + 13) / 14 * 8; break;
    case KREL_SOUND_FORMAT_IMAADPCM: *bytesOut = (total + 63) / 64 * 36; break;
    case KREL_SOUND_FORMAT_VAG:
    case KREL_SOUND_FORMAT_VAG2: *bytesOut = (total + 27) / 28 * 16; break;
    default: *bytesOut = 0; break;
  }
  return true;
}

KREL_RESULT wavSetPosition(KREL_CODEC_STATE *state, int, uint32_t position, KREL_TIMEUNIT unit) {
  CodecWav *wav = wavOf(state);
  if (!state->waveFormats || !wav->mFile) {
    return KREL_ERR_INTERNAL;
  }
  if (unit == KREL_TIMEUNIT_RAWBYTES) {
    const uint64_t offset = static_cast<uint64_t>(wav->mDataOffset) + position;
    return offset > 0xFFFFFFFFu ? KREL_ERR_INVALID_POSITION
                                : state->seekFn(state->file, static_cast<uint32_t>(offset), nullptr);
  }
  if (unit != KREL_TIMEUNIT_PCM) {
    return KREL_ERR_FORMAT;
  }
  const KREL_CODEC_WAVEFORMAT &wf = *state->waveFormats;
  uint64_t byte = 0;
  uint64_t discard = 0;
  if (position != 0 && wf.lengthInSamples != 0) {
    byte = static_cast<uint64_t>(position) * wf.lengthInBytes / wf.lengthInSamples;
    if (wf.frameBytes > 0) {
      byte -= byte % static_cast<uint32_t>(wf.frameBytes);
    }
    const uint64_t blockStart = wf.lengthInBytes ? byte * wf.lengthInSamples / wf.lengthInBytes : 0;
    uint64_t targetBytes = 0;
    uint64_t startBytes = 0;
    if (!pcmBytesOf(position, wf, &targetBytes) || !pcmBytesOf(blockStart, wf, &startBytes)) {
      return KREL_ERR_FORMAT;
    }
    discard = targetBytes > startBytes ? targetBytes - startBytes : 0;
  }
  const uint64_t offset = wav->mDataOffset + byte;
  if (offset > 0xFFFFFFFFu) {
    return KREL_ERR_INVALID_POSITION;
  }
  KREL_RESULT result = state->seekFn(state->file, static_cast<uint32_t>(offset), nullptr);
  if (result != KREL_OK) {
    return result;
  }
  uint8_t scratch[1000];
  while (discard > 0) {
    const uint32_t piece = discard > sizeof(scratch) ? static_cast<uint32_t>(sizeof(scratch))
                                                     : static_cast<uint32_t>(discard);
    uint32_t got = 0;
    result = wav->read(scratch, piece, &got);
    if (result != KREL_OK) {
      return result;
    }
    if (got == 0) {
      return KREL_ERR_FILE_EOF;
    }
    discard -= got;
  }
  return KREL_OK;
}

KREL_RESULT wavSoundCreated(KREL_CODEC_STATE *state, int subSound, SoundI *sound) {
  CodecWav *wav = wavOf(state);
  return riffHandSyncPoints(sound, subSound, &wav->mSyncPoints, &wav->mSyncPointCount);
}

KREL_RESULT wavCanUseDataInPlace(KREL_CODEC_STATE *state) {
  const CodecWav *wav = wavOf(state);
  const WaveFormatHeader *fmt = wav->mFmtHeader;
  if (!fmt || fmt->bitsPerSample == 8) {
    return KREL_ERR_CANNOT_POINT;
  }
  if (fmt->formatTag == KREL_WAVE_FORMAT_PCM || fmt->formatTag == KREL_WAVE_FORMAT_IEEE_FLOAT) {
    return KREL_OK;
  }
  if (fmt->formatTag == KREL_WAVE_FORMAT_EXTENSIBLE &&
      (std::memcmp(fmt->subFormat, kPcmGuid, 16) == 0 || std::memcmp(fmt->subFormat, kFloatGuid, 16) == 0)) {
    return KREL_OK;
  }
  return KREL_ERR_CANNOT_POINT;
}

KREL_CODEC_DESCRIPTION_EX sDescription;

}  // namespace

KREL_RESULT riffHandSyncPoints(SoundI *sound, int subSound, NamedSyncPoint **points, int32_t *count) {
  if (!sound || !*points) {
    return KREL_OK;
  }
  for (int i = 0; i < *count; ++i) {
    NamedSyncPoint *cue = &(*points)[i];
    SyncPoint *point = &cue->point;
    const KREL_RESULT result =
        sound->addSyncPoint(point->offset, KREL_TIMEUNIT_PCM, cue->nameBuffer, &point, subSound, 0);
    if (result != KREL_OK) {
      return result;
    }
  }
  sound->renumberSyncPoints();
  sound->mSyncPointArray = *points;
  *points = nullptr;
  *count = 0;
  return KREL_OK;
}

Codec *CodecWav::construct(void *storage) { return new (storage) CodecWav(); }

KREL_CODEC_DESCRIPTION_EX *CodecWav::getDescription() {
  std::memset(&sDescription, 0, sizeof(sDescription));
  sDescription.name = "Krel Wav Codec";
  sDescription.version = 0x00010100;
  sDescription.timeUnits = KREL_TIMEUNIT_PCM | KREL_TIMEUNIT_RAWBYTES;
  sDescription.open = wavOpen;
  sDescription.close = wavClose;
  sDescription.read = wavRead;
  sDescription.setPosition = wavSetPosition;
  sDescription.soundCreate = wavSoundCreated;
  sDescription.canPoint = wavCanUseDataInPlace;
  sDescription.type = KREL_SOUND_TYPE_WAV;
  sDescription.size = sizeof(CodecWav);
  sDescription.construct = construct;
  return &sDescription;
}

}  // namespace Krel
