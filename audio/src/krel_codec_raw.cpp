#include "audio/src/krel_codec_raw.h"

#include "audio/src/krel_dspi.h"
#include "audio/src/krel_file.h"

#include <cstring>
#include <new>

namespace Krel {

namespace {

CodecRaw *rawOf(KREL_CODEC_STATE *state) { return static_cast<CodecRaw *>(Codec::fromState(state)); }

// Bytes of one sample unit (one sample, or one block or frame of the block
// formats) per channel.
int unitBytes(KREL_SOUND_FORMAT format) {
  switch (format) {
    case KREL_SOUND_FORMAT_PCM8: return 1;
    case KREL_SOUND_FORMAT_PCM16: return 2;
    case KREL_SOUND_FORMAT_PCM24: return 3;
    case KREL_SOUND_FORMAT_PCM32:
    case KREL_SOUND_FORMAT_PCMFLOAT: return 4;
    case KREL_SOUND_FORMAT_ADPCM14: return 8;
    case KREL_SOUND_FORMAT_IMAADPCM: return 36;
    case KREL_SOUND_FORMAT_VAG:
    case KREL_SOUND_FORMAT_VAG2: return 16;
    default: return 0;
  }
}

bool isOpaque(KREL_SOUND_FORMAT format) {
  return format == KREL_SOUND_FORMAT_OPAQUE10 || format == KREL_SOUND_FORMAT_MPEG ||
         format == KREL_SOUND_FORMAT_CELT || format == KREL_SOUND_FORMAT_VORBIS;
}

KREL_RESULT rawOpen(KREL_CODEC_STATE *state, KREL_MODE mode, KREL_SOUND_CREATE_INFO *info) {
  CodecRaw *raw = rawOf(state);
  raw->mType = KREL_SOUND_TYPE_RAW;
  state->subSoundCount = 0;
  state->waveFormats = nullptr;
  if (!info) {
    return KREL_ERR_INVALID_PARAM;
  }
  KREL_RESULT result = state->seekFn(state->file, 0, nullptr);
  if (result != KREL_OK) {
    return result;
  }
  KREL_CODEC_WAVEFORMAT &wf = raw->mWaveFormat;
  std::memset(&wf, 0, sizeof(wf));
  state->waveFormats = &wf;
  result = raw->mFile->getSize(&wf.lengthInBytes);
  if (result != KREL_OK) {
    return result;
  }
  raw->mDataOffset = 0;
  if (mode & KREL_MODE_MIXER_VOICE) {
    const bool accepted = (mode & KREL_MODE_KEEP_COMPRESSED)
                              ? info->format == KREL_SOUND_FORMAT_IMAADPCM
                              : info->format >= KREL_SOUND_FORMAT_PCM8 && info->format <= KREL_SOUND_FORMAT_PCMFLOAT;
    if (!accepted) {
      return KREL_ERR_FORMAT;
    }
  }
  wf.format = info->format;
  wf.channels = info->channels;
  wf.frequency = info->defaultFrequency;
  if (wf.channels > 0) {
    if (isOpaque(wf.format)) {
      wf.lengthInSamples = wf.lengthInBytes;
    } else {
      uint32_t samples = 0;
      if (samplesFromBytes(wf.lengthInBytes, wf.format, wf.channels, &samples) == KREL_OK) {
        wf.lengthInSamples = samples;
      }
    }
  }
  const int unit = isOpaque(wf.format) ? 1 : unitBytes(wf.format);
  wf.frameBytes = wf.channels > 0 ? wf.channels * unit : 0;

  if (wf.format == KREL_SOUND_FORMAT_IMAADPCM) {
    if (wf.channels > 2) {
      return KREL_ERR_TOO_MANY_CHANNELS;
    }
    raw->mAdpcmSamplesPerBlock = CodecRaw::kAdpcmSamplesPerBlock;
    raw->mBlockBytes = static_cast<uint32_t>(wf.channels) * CodecRaw::kAdpcmBlockBytes;
    if (!raw->mSystem || !raw->mSystem->prepareAdpcmPool) {
      return KREL_ERR_FORMAT;
    }
    return raw->mSystem->prepareAdpcmPool(raw->mSystem, CodecRaw::kAdpcmSamplesPerBlock);
  }
  return KREL_OK;
}

KREL_RESULT rawClose(KREL_CODEC_STATE *) { return KREL_OK; }

KREL_RESULT rawRead(KREL_CODEC_STATE *state, void *buffer, uint32_t bytes, uint32_t *readOut) {
  CodecRaw *raw = rawOf(state);
  if (!raw->mFile) {
    return KREL_ERR_INTERNAL;
  }
  KREL_RESULT result;
  if (raw->mWaveFormat.format == KREL_SOUND_FORMAT_PCM16) {
    uint32_t items = 0;
    result = raw->mFile->read(buffer, 2, bytes / 2, &items);
    *readOut = items * 2;
  } else {
    result = raw->mFile->read(buffer, 1, bytes, readOut);
  }
  // A starved read gives back a split PCM frame: it is read again whole.
  uint32_t frameBytes = 0;
  const KREL_SOUND_FORMAT format = raw->mWaveFormat.format;
  if (result == KREL_ERR_FILE_STARVED && format >= KREL_SOUND_FORMAT_PCM8 && format <= KREL_SOUND_FORMAT_PCMFLOAT &&
      raw->mWaveFormat.channels > 0 &&
      bytesFromSamples(1, format, raw->mWaveFormat.channels, &frameBytes) == KREL_OK && frameBytes) {
    const uint32_t split = *readOut % frameBytes;
    if (split && raw->mFile->seek(-static_cast<int32_t>(split), 1) == KREL_OK) {
      *readOut -= split;
    }
  }
  return result;
}

KREL_RESULT rawSetPosition(KREL_CODEC_STATE *state, int, uint32_t position, KREL_TIMEUNIT unit) {
  CodecRaw *raw = rawOf(state);
  const KREL_CODEC_WAVEFORMAT &wf = raw->mWaveFormat;
  if (unit == KREL_TIMEUNIT_RAWBYTES) {
    const uint64_t offset = static_cast<uint64_t>(raw->mDataOffset) + position;
    return offset > 0xFFFFFFFFu ? KREL_ERR_INVALID_POSITION
                                : state->seekFn(state->file, static_cast<uint32_t>(offset), nullptr);
  }
  if (unit != KREL_TIMEUNIT_PCM) {
    return KREL_ERR_FORMAT;
  }
  // Without samples or frames there is no byte position but the start.
  uint64_t byte = 0;
  if (wf.lengthInSamples != 0 && wf.frameBytes > 0) {
    byte = static_cast<uint64_t>(position) * wf.lengthInBytes / wf.lengthInSamples;
    byte -= byte % static_cast<uint32_t>(wf.frameBytes);
  }
  const uint64_t offset = raw->mDataOffset + byte;
  if (offset > 0xFFFFFFFFu) {
    return KREL_ERR_INVALID_POSITION;
  }
  return state->seekFn(state->file, static_cast<uint32_t>(offset), nullptr);
}

KREL_RESULT rawCanUseDataInPlace(KREL_CODEC_STATE *) { return KREL_OK; }

KREL_CODEC_DESCRIPTION_EX sDescription;

}  // namespace

Codec *CodecRaw::construct(void *storage) { return new (storage) CodecRaw(); }

KREL_CODEC_DESCRIPTION_EX *CodecRaw::getDescription() {
  std::memset(&sDescription, 0, sizeof(sDescription));
  sDescription.name = "Krel Raw Codec";
  sDescription.version = 0x00010100;
  sDescription.timeUnits = KREL_TIMEUNIT_PCM | KREL_TIMEUNIT_RAWBYTES;
  sDescription.open = rawOpen;
  sDescription.close = rawClose;
  sDescription.read = rawRead;
  sDescription.setPosition = rawSetPosition;
  sDescription.canPoint = rawCanUseDataInPlace;
  sDescription.type = KREL_SOUND_TYPE_RAW;
  sDescription.size = sizeof(CodecRaw);
  sDescription.construct = construct;
  return &sDescription;
}

}  // namespace Krel
