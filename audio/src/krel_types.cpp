#include "audio/src/krel_types.h"

namespace Krel {

KREL_RESULT resolveChannelHandle(uint32_t handle, ChannelTableLookup lookup, void *context, int *indexOut) {
  if (!indexOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  const uint32_t generation = handleGeneration(handle);
  if (generation == 0) {
    return KREL_ERR_INVALID_HANDLE;
  }
  const ChannelTable *table = lookup ? lookup(handleSystemIndex(handle), context) : nullptr;
  if (!table) {
    return KREL_ERR_INVALID_HANDLE;
  }
  if (!table->currentHandles) {
    return KREL_ERR_UNINITIALIZED;
  }
  const uint32_t index = handleChannelIndex(handle);
  if (static_cast<int>(index) >= table->count) {
    return KREL_ERR_INVALID_HANDLE;
  }
  KREL_ASSERT(table->stride >= sizeof(uint32_t) && table->stride % alignof(uint32_t) == 0);
  const uint32_t current = table->handleAt(static_cast<int>(index));
  if (generation == kHandleGenerationAny || current == handle) {
    *indexOut = static_cast<int>(index);
    return KREL_OK;
  }
  if (handleGeneration(current) == nextGeneration(generation)) {
    return KREL_ERR_INVALID_HANDLE;
  }
  return KREL_ERR_CHANNEL_STOLEN;
}

KREL_MODE normalizeMode(KREL_MODE mode) {
  if (mode & KREL_MODE_STREAM) {
    mode &= ~(KREL_MODE_DECODE_ON_LOAD | KREL_MODE_KEEP_COMPRESSED);
  }
  if (mode & KREL_MODE_KEEP_COMPRESSED) {
    mode &= ~KREL_MODE_DECODE_ON_LOAD;
  }
  if (mode & KREL_MODE_2D) {
    mode &= ~KREL_MODE_3D_ONLY_BITS;
  }
  if (mode & KREL_MODE_3D_ONLY_BITS) {
    mode |= KREL_MODE_3D;
  }
  return mode;
}

KREL_RESULT checkCreateInfo(const KREL_SOUND_CREATE_INFO *info) {
  if (info && info->size != static_cast<int32_t>(sizeof(KREL_SOUND_CREATE_INFO))) {
    return KREL_ERR_INVALID_PARAM;
  }
  return KREL_OK;
}

KREL_RESULT framesFromBytes(uint32_t bytes, KREL_SOUND_FORMAT format, uint32_t *framesOut) {
  const uint64_t bits = static_cast<uint64_t>(bytes) * 8;
  uint64_t frames = 0;
  switch (format) {
    case KREL_SOUND_FORMAT_PCM8: frames = bits / 8; break;
    case KREL_SOUND_FORMAT_PCM16: frames = bits / 16; break;
    case KREL_SOUND_FORMAT_PCM24: frames = bits / 24; break;
    case KREL_SOUND_FORMAT_PCM32:
    case KREL_SOUND_FORMAT_PCMFLOAT: frames = bits / 32; break;
    case KREL_SOUND_FORMAT_ADPCM14: frames = static_cast<uint64_t>(bytes) * 14 / 8; break;
    case KREL_SOUND_FORMAT_IMAADPCM: frames = static_cast<uint64_t>(bytes) * 64 / 36; break;
    case KREL_SOUND_FORMAT_VAG:
    case KREL_SOUND_FORMAT_VAG2: frames = static_cast<uint64_t>(bytes) * 28 / 16; break;
    case KREL_SOUND_FORMAT_OPAQUE10:
    case KREL_SOUND_FORMAT_MPEG:
    case KREL_SOUND_FORMAT_CELT:
    case KREL_SOUND_FORMAT_VORBIS: frames = bytes; break;
    case KREL_SOUND_FORMAT_UNSUPPORTED13:
    case KREL_SOUND_FORMAT_UNSUPPORTED14: return KREL_ERR_FORMAT;
    default: frames = 0; break;
  }
  *framesOut = static_cast<uint32_t>(frames);
  return KREL_OK;
}

namespace {

// Bytes of a frame count, in 64 bits so that callers can check the range.
uint64_t bytesFromFrames64(uint64_t f, KREL_SOUND_FORMAT format) {
  switch (format) {
    case KREL_SOUND_FORMAT_PCM8: return f;
    case KREL_SOUND_FORMAT_PCM16: return f * 2;
    case KREL_SOUND_FORMAT_PCM24: return f * 3;
    case KREL_SOUND_FORMAT_PCM32:
    case KREL_SOUND_FORMAT_PCMFLOAT: return f * 4;
    case KREL_SOUND_FORMAT_ADPCM14: return (f + 13) / 14 * 8;
    case KREL_SOUND_FORMAT_IMAADPCM: return (f + 63) / 64 * 36;
    case KREL_SOUND_FORMAT_VAG:
    case KREL_SOUND_FORMAT_VAG2: return (f + 27) / 28 * 16;
    case KREL_SOUND_FORMAT_OPAQUE10:
    case KREL_SOUND_FORMAT_MPEG:
    case KREL_SOUND_FORMAT_CELT:
    case KREL_SOUND_FORMAT_VORBIS: return f;
    default: return 0;
  }
}

}  // namespace

uint32_t bytesFromFrames(uint32_t frames, KREL_SOUND_FORMAT format) {
  return static_cast<uint32_t>(bytesFromFrames64(frames, format));
}

KREL_RESULT samplesFromBytes(uint32_t bytes, KREL_SOUND_FORMAT format, int channels, uint32_t *samplesOut) {
  if (channels < 1 || !samplesOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  uint32_t converted = 0;
  const KREL_RESULT result = framesFromBytes(bytes, format, &converted);
  if (result != KREL_OK) {
    return result;
  }
  *samplesOut = converted / static_cast<uint32_t>(channels);
  return KREL_OK;
}

KREL_RESULT bytesFromSamples(uint32_t samples, KREL_SOUND_FORMAT format, int channels, uint32_t *bytesOut) {
  if (channels < 1 || !bytesOut) {
    return KREL_ERR_INVALID_PARAM;
  }
  const uint64_t total = static_cast<uint64_t>(samples) * static_cast<uint32_t>(channels);
  const uint64_t bytes = bytesFromFrames64(total, format);
  if (total > 0xFFFFFFFFu || bytes > 0xFFFFFFFFu) {
    return KREL_ERR_INVALID_PARAM;
  }
  *bytesOut = static_cast<uint32_t>(bytes);
  return KREL_OK;
}

int bitsPerSample(KREL_SOUND_FORMAT format) {
  switch (format) {
    case KREL_SOUND_FORMAT_PCM8: return 8;
    case KREL_SOUND_FORMAT_PCM16: return 16;
    case KREL_SOUND_FORMAT_PCM24: return 24;
    case KREL_SOUND_FORMAT_PCM32:
    case KREL_SOUND_FORMAT_PCMFLOAT: return 32;
    default: return 0;
  }
}

}  // namespace Krel
