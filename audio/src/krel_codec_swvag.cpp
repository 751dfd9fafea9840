#include "audio/src/krel_codec_swvag.h"

#include "audio/src/krel_file.h"
#include "audio/src/krel_memory.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

namespace Krel {

namespace {

// Coefficients on the previous and the second-previous output.
const float kFilters[5][2] = {
    {0.0f, 0.0f}, {0.9375f, 0.0f}, {1.796875f, -0.8125f}, {1.53125f, -0.859375f}, {1.90625f, -0.9375f},
};

CodecVAG *vagOf(KREL_CODEC_STATE *state) { return static_cast<CodecVAG *>(Codec::fromState(state)); }

}  // namespace

void VAG_DecodeLine(const uint8_t line[kVagLineBytes], VagHistory *history, int16_t *out, int stride) {
  const int shift = line[0] & 15;
  const int filter = line[0] >> 4;
  const float *k = kFilters[filter < 5 ? filter : 0];
  float h1 = history->h1;
  float h2 = history->h2;
  for (uint32_t i = 0; i < kVagLineSamples; ++i) {
    const uint8_t byte = line[2 + i / 2];
    const int nibble = (i & 1) ? byte >> 4 : byte & 15;
    const int16_t scaled = static_cast<int16_t>((nibble >= 8 ? nibble - 16 : nibble) * 4096);
    const int s = scaled >> shift;
    const float value = static_cast<float>(s) + k[0] * h1 + k[1] * h2;
    h2 = h1;
    h1 = value;
    float rounded = value + 0.5f;
    rounded = rounded < -32768.0f ? -32768.0f : (rounded > 32767.0f ? 32767.0f : rounded);
    out[static_cast<ptrdiff_t>(i) * stride] = static_cast<int16_t>(rounded);
  }
  history->h1 = h1;
  history->h2 = h2;
}

bool CodecVAG::checkInvariants() const {
  if (!Codec::checkInvariants()) {
    return false;
  }
  if (mPcmBuffer && (mPcmBuffer != mLine || mPcmBufferBytes != sizeof(mLine))) {
    return false;
  }
  for (const VagHistory &h : mHistory) {
    if (!std::isfinite(h.h1) || !std::isfinite(h.h2)) {
      return false;
    }
  }
  return true;
}

KREL_RESULT CodecVAG::seekLine(int subSound, uint32_t position, KREL_TIMEUNIT unit) {
  const KREL_CODEC_WAVEFORMAT *formats = mState.waveFormats;
  if (!formats) {
    return KREL_ERR_INTERNAL;
  }
  if (subSound < 0 || (mState.subSoundCount == 0 ? subSound > 0 : subSound >= mState.subSoundCount)) {
    return KREL_ERR_INVALID_PARAM;
  }
  const KREL_CODEC_WAVEFORMAT &wf = formats[subSound];
  if (unit != KREL_TIMEUNIT_PCM || wf.format == KREL_SOUND_FORMAT_UNSUPPORTED13 ||
      wf.format == KREL_SOUND_FORMAT_UNSUPPORTED14) {
    return KREL_ERR_FORMAT;
  }
  const uint64_t channels = wf.channels > 0 ? static_cast<uint64_t>(wf.channels) : 0;
  const uint64_t line = (static_cast<uint64_t>(position) + kVagLineSamples - 1) / kVagLineSamples;
  const uint64_t offset = mDataOffset + channels * line * kVagLineBytes;
  std::memset(mHistory, 0, sizeof(mHistory));
  if (offset > 0xFFFFFFFFu) {
    return KREL_ERR_INVALID_POSITION;
  }
  return mState.seekFn(mState.file, static_cast<uint32_t>(offset), nullptr);
}

namespace {

KREL_RESULT vagOpen(KREL_CODEC_STATE *state, KREL_MODE, KREL_SOUND_CREATE_INFO *) {
  CodecVAG *vag = vagOf(state);
  vag->mType = KREL_SOUND_TYPE_VAG;
  state->subSoundCount = 0;
  state->waveFormats = nullptr;
  KREL_RESULT result = state->seekFn(state->file, 0, nullptr);
  if (result != KREL_OK) {
    return result;
  }
  uint8_t header[CodecVAG::kHeaderBytes];
  uint32_t got = 0;
  result = state->readFn(state->file, header, sizeof(header), &got, nullptr);
  if (result != KREL_OK && result != KREL_ERR_FILE_EOF) {
    return result;
  }
  if (got != sizeof(header) || std::memcmp(header, "VAG", 3) != 0) {
    return KREL_ERR_FORMAT;
  }
  vag->mDataOffset = CodecVAG::kHeaderBytes;
  KREL_CODEC_WAVEFORMAT &wf = vag->mWaveFormat;
  std::memset(&wf, 0, sizeof(wf));
  wf.format = KREL_SOUND_FORMAT_PCM16;
  wf.channels = 1;
  wf.frequency = static_cast<int32_t>(codecBigEndian(header + 16, 4));
  // A cut file has only the lines it holds: the sound is never sized past
  // them. A file that read a header but tells no length (0) is not held.
  uint32_t size = codecBigEndian(header + 12, 4);
  if (state->fileLength != File::kUnknownLength && state->fileLength != 0) {
    const uint32_t held = state->fileLength > vag->mDataOffset ? state->fileLength - vag->mDataOffset : 0;
    size = size < held ? size : held;
  }
  wf.lengthInBytes = size;
  const uint64_t samples = static_cast<uint64_t>(size) * kVagLineSamples / kVagLineBytes;
  wf.lengthInSamples = samples > File::kUnknownLength ? File::kUnknownLength : static_cast<uint32_t>(samples);
  wf.frameBytes = 2;
  state->waveFormats = &wf;
  vag->mSamplesPerBlock = kVagLineSamples;
  vag->mPcmBufferBytes = sizeof(vag->mLine);
  vag->mPcmBuffer = vag->mLine;
  std::memset(vag->mHistory, 0, sizeof(vag->mHistory));
  return KREL_OK;
}

KREL_RESULT vagClose(KREL_CODEC_STATE *state) {
  CodecVAG *vag = vagOf(state);
  if (vag->mWaveFormatBlock) {
    KREL_Memory_Free(vag->mWaveFormatBlock);
    vag->mWaveFormatBlock = nullptr;
  }
  return KREL_OK;
}

// Whole lines only: one per 56 bytes asked for, the end of the file ends
// the data (a cut last line is dropped).
KREL_RESULT vagRead(KREL_CODEC_STATE *state, void *buffer, uint32_t bytes, uint32_t *readOut) {
  CodecVAG *vag = vagOf(state);
  *readOut = 0;
  const int channels = vag->mWaveFormat.channels;
  if (channels < 1 || channels > kVagMaxChannels) {
    return KREL_ERR_INTERNAL;
  }
  const uint32_t lineOutput = kVagLineSamples * 2 * static_cast<uint32_t>(channels);
  int16_t *out = static_cast<int16_t *>(buffer);
  for (uint32_t done = 0; done + lineOutput <= bytes; done += lineOutput) {
    for (int c = 0; c < channels; ++c) {
      uint8_t line[kVagLineBytes];
      uint32_t got = 0;
      const KREL_RESULT result = state->readFn(state->file, line, kVagLineBytes, &got, nullptr);
      if (result != KREL_OK || got != kVagLineBytes) {
        return result == KREL_OK ? KREL_ERR_FILE_EOF : result;
      }
      VAG_DecodeLine(line, &vag->mHistory[c], out + c, channels);
    }
    out += kVagLineSamples * static_cast<uint32_t>(channels);
    *readOut = done + lineOutput;
  }
  return KREL_OK;
}

KREL_RESULT vagSetPosition(KREL_CODEC_STATE *state, int subSound, uint32_t position, KREL_TIMEUNIT unit) {
  return vagOf(state)->seekLine(subSound, position, unit);
}

KREL_CODEC_DESCRIPTION_EX sDescription;

}  // namespace

Codec *CodecVAG::construct(void *storage) { return new (storage) CodecVAG(); }

KREL_CODEC_DESCRIPTION_EX *CodecVAG::getDescription() {
  std::memset(&sDescription, 0, sizeof(sDescription));
  sDescription.name = "Krel VAG Codec";
  sDescription.version = 0x00010100;
  sDescription.timeUnits = KREL_TIMEUNIT_PCM;
  sDescription.open = vagOpen;
  sDescription.close = vagClose;
  sDescription.read = vagRead;
  sDescription.setPosition = vagSetPosition;
  sDescription.type = KREL_SOUND_TYPE_VAG;
  sDescription.size = sizeof(CodecVAG);
  sDescription.construct = construct;
  return &sDescription;
}

}  // namespace Krel
