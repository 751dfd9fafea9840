/*
 * Opens a FORM file, finds its format and sample data, and serves the samples as little-endian
 * PCM. aiffOpen checks the form header, then describe runs scanChunks, which fills the wave format
 * through readComm and records where the samples start and how many bytes they take. aiffRead
 * keeps no cursor of its own: the file's position is the read position, which aiffSetPosition
 * moves. An open must therefore end with the file at the first sample. getDescription ties the
 * callbacks together for the plug-in factory.
 */
#include "audio/src/krel_codec_aiff.h"

#include "audio/src/krel_file.h"
#include "audio/src/krel_memory.h"

#include <cmath>
#include <cstring>
#include <new>

namespace Krel {

namespace {

// Stands in mDataOffset while scanChunks has not yet met sample data.
constexpr uint32_t kNoData = 0xFFFFFFFFu;
constexpr uint32_t kFormHeaderBytes = 12;
constexpr uint32_t kCommBytes = 18;      // channels, frames, bits, rate
constexpr uint32_t kAifcCommBytes = 22;  // and the compression type
constexpr uint32_t kSsndHeaderBytes = 8;  // offset, block size

CodecAIFF *aiffOf(KREL_CODEC_STATE *state) { return static_cast<CodecAIFF *>(Codec::fromState(state)); }

int bytesPerSample(KREL_SOUND_FORMAT format) { return bitsPerSample(format) / 8; }

// The channel count is at byte 0, the sample size at 6, the rate at 8 and, in AIFC, the
// compression at 18. The frame count at 2 is not used; describe derives the length from the sample
// chunk.
KREL_RESULT readComm(CodecAIFF *aiff, KREL_CODEC_WAVEFORMAT *wf) {
  uint8_t comm[kAifcCommBytes];
  const KREL_RESULT result = codecReadExactly(aiff->mFile, comm, aiff->mIsAifc ? kAifcCommBytes : kCommBytes);
  if (result != KREL_OK) {
    return result;
  }
  if (aiff->mIsAifc) {
    if (std::memcmp(comm + 18, "NONE", 4) == 0) {
      aiff->mLittleEndian = false;
    } else if (std::memcmp(comm + 18, "sowt", 4) == 0) {
      aiff->mLittleEndian = true;
    } else {
      return KREL_ERR_FORMAT;
    }
  }
  const int32_t frequency = CodecAIFF::rateFromExtended(comm + 8);
  if (frequency == 0) {
    return KREL_ERR_FORMAT;
  }
  switch (codecBigEndian(comm + 6, 2)) {
    case 8: wf->format = KREL_SOUND_FORMAT_PCM8; break;
    case 16: wf->format = KREL_SOUND_FORMAT_PCM16; break;
    case 24: wf->format = KREL_SOUND_FORMAT_PCM24; break;
    case 32: wf->format = KREL_SOUND_FORMAT_PCM32; break;
    default: return KREL_ERR_FORMAT;
  }
  wf->frequency = frequency;
  wf->channels = codecBigEndian(comm, 2);
  return KREL_OK;
}

// Walks the chunks after the form header up to the form size. A chunk
// header cut by the file's end ends the walk.
KREL_RESULT scanChunks(CodecAIFF *aiff, KREL_CODEC_WAVEFORMAT *wf, uint32_t formSize) {
  File *file = aiff->mFile;
  uint32_t p = kFormHeaderBytes;
  while (p < formSize) {
    // Chunk readers leave the file at different places, so each round goes to the chunk's start;
    // codecSeekTo does not seek when the file is already there.
    KREL_RESULT result = codecSeekTo(file, p);
    if (result != KREL_OK) {
      return result;
    }
    uint8_t header[8];
    result = codecReadExactly(file, header, 8);
    if (result == KREL_ERR_FILE_EOF) {
      return KREL_OK;
    }
    if (result != KREL_OK) {
      return result;
    }
    const uint32_t size = codecBigEndian(header + 4, 4);
    if (std::memcmp(header, "COMM", 4) == 0) {
      result = readComm(aiff, wf);
    } else if (std::memcmp(header, "SSND", 4) == 0) {
      uint8_t fields[kSsndHeaderBytes];
      result = codecReadExactly(file, fields, kSsndHeaderBytes);
      if (result == KREL_OK && aiff->mDataOffset == kNoData) {
        // A cut file has only the bytes it holds.
        const uint32_t start = p + 8 + kSsndHeaderBytes;
        // With the chunk at 38 and a size of 1008, the samples start at 54 and take 1000 bytes; if
        // the file is 554 bytes long, 500 are kept.
        uint32_t bytes = size > kSsndHeaderBytes ? size - kSsndHeaderBytes : 0;
        if (file->mLength != File::kUnknownLength) {
          const uint32_t held = file->mLength > start ? file->mLength - start : 0;
          bytes = bytes < held ? bytes : held;
        }
        wf->lengthInBytes = bytes;
        aiff->mDataOffset = start;
      }
      // A file that cannot seek stops at the samples, because walking on would read past them. The
      // format chunk must have come before; if not, the channel count is still 0 and describe
      // refuses the file.
      if (result == KREL_OK && !(file->mFlags.load() & File::FLAG_SEEKABLE)) {
        return KREL_OK;
      }
    }
    if (result != KREL_OK) {
      return result;
    }
    if (static_cast<int32_t>(size) < 0) {
      return KREL_OK;
    }
    // Positions stay inside the file's signed 32-bit range.
    const uint64_t next = static_cast<uint64_t>(p) + 8 + size + (size & 1);
    // An odd-sized chunk is followed by a pad byte: size 18 at position 12 leads to 38, size 19 to
    // 40. The sum is 64-bit so it cannot wrap, and it grows by at least 8, so the walk ends.
    if (next > 0x7FFFFFFFu) {
      return KREL_OK;
    }
    p = static_cast<uint32_t>(next);
  }
  return KREL_OK;
}

void freeWaveFormat(CodecAIFF *aiff) {
  if (aiff->mState.waveFormats) {
    KREL_Memory_Free(aiff->mState.waveFormats);
    aiff->mState.waveFormats = nullptr;
  }
}

KREL_RESULT describe(CodecAIFF *aiff, KREL_CODEC_WAVEFORMAT *wf, uint32_t formSize) {
  KREL_RESULT result = aiff->mFile->getSize(&wf->lengthInBytes);
  if (result != KREL_OK) {
    return result;
  }
  aiff->mDataOffset = kNoData;
  result = scanChunks(aiff, wf, formSize);
  if (result != KREL_OK) {
    return result;
  }
  if (aiff->mDataOffset == kNoData) {
    aiff->mDataOffset = 0;
    return KREL_ERR_FILE_BAD;
  }
  // Also catches a file without a format chunk, as the zeroed block then still has 0 channels. It
  // must precede the division below.
  if (wf->channels == 0) {
    return KREL_ERR_INVALID_PARAM;
  }
  const uint32_t unit = static_cast<uint32_t>(bytesPerSample(wf->format));
  // 1000 bytes of 16-bit stereo: 1000 / 2 / 2 = 250 samples per channel.
  wf->lengthInSamples = wf->lengthInBytes / unit / static_cast<uint32_t>(wf->channels);
  wf->frameBytes = static_cast<int32_t>(unit) * wf->channels;
  // Reads start at the first sample.
  return codecSeekTo(aiff->mFile, aiff->mDataOffset);
}

KREL_RESULT aiffOpen(KREL_CODEC_STATE *state, KREL_MODE, KREL_SOUND_CREATE_INFO *) {
  CodecAIFF *aiff = aiffOf(state);
  aiff->mIsAifc = false;
  aiff->mLittleEndian = false;
  aiff->mType = KREL_SOUND_TYPE_AIFF;
  state->subSoundCount = 0;
  state->waveFormats = nullptr;
  if (!aiff->mFile) {
    return KREL_ERR_INTERNAL;
  }
  KREL_RESULT result = state->seekFn(state->file, 0, nullptr);
  if (result != KREL_OK) {
    return result;
  }
  uint8_t form[kFormHeaderBytes];
  result = codecReadExactly(aiff->mFile, form, kFormHeaderBytes);
  if (result != KREL_OK) {
    // A file too short for the form header counts as not being this format.
    return result == KREL_ERR_FILE_EOF ? KREL_ERR_FORMAT : result;
  }
  if (std::memcmp(form, "FORM", 4) != 0) {
    return KREL_ERR_FORMAT;
  }
  if (std::memcmp(form + 8, "AIFC", 4) == 0) {
    aiff->mIsAifc = true;
  } else if (std::memcmp(form + 8, "AIFF", 4) != 0) {
    return KREL_ERR_FORMAT;
  }
  KREL_CODEC_WAVEFORMAT *wf =
      static_cast<KREL_CODEC_WAVEFORMAT *>(KREL_Memory_Calloc(sizeof(KREL_CODEC_WAVEFORMAT)));
  if (!wf) {
    return KREL_ERR_MEMORY;
  }
  // Attached before describe runs, so that freeWaveFormat can find it on failure.
  state->waveFormats = wf;
  result = describe(aiff, wf, codecBigEndian(form + 4, 4));
  if (result != KREL_OK) {
    freeWaveFormat(aiff);
    return result;
  }
  KREL_ASSERT(aiff->checkOpenInvariants());
  return KREL_OK;
}

KREL_RESULT aiffClose(KREL_CODEC_STATE *state) {
  freeWaveFormat(aiffOf(state));
  return KREL_OK;
}

KREL_RESULT aiffRead(KREL_CODEC_STATE *state, void *buffer, uint32_t bytes, uint32_t *readOut) {
  CodecAIFF *aiff = aiffOf(state);
  *readOut = 0;
  if (!state->waveFormats || !aiff->mFile) {
    return KREL_ERR_INTERNAL;
  }
  const uint32_t unit = static_cast<uint32_t>(bytesPerSample(state->waveFormats->format));
  if (unit == 0) {
    return KREL_ERR_INTERNAL;
  }
  uint32_t position = 0;
  KREL_RESULT result = aiff->mFile->tell(&position);
  if (result != KREL_OK) {
    return result;
  }
  // Chunks after the sample data are not samples.
  const uint64_t end = static_cast<uint64_t>(aiff->mDataOffset) + state->waveFormats->lengthInBytes;
  if (position >= end) {
    return KREL_ERR_FILE_EOF;
  }
  bool clipped = false;
  // With the data ending at 1054, a read of 100 bytes at 1000 is cut to 54 and returns them
  // together with KREL_ERR_FILE_EOF.
  if (position + static_cast<uint64_t>(bytes) > end) {
    bytes = static_cast<uint32_t>(end - position);
    clipped = true;
  }
  // Whole samples, so that the next read starts on one.
  if (bytes >= unit) {
    bytes -= bytes % unit;
  }
  result = aiff->mFile->read(buffer, 1, bytes, readOut);
  if (result != KREL_OK && result != KREL_ERR_FILE_EOF) {
    return result;
  }
  // 24-bit bytes 12 34 56 become 56 34 12, the middle one staying put; 8-bit samples have no byte
  // order. A partial sample at the end is left alone.
  if (!aiff->mLittleEndian && unit > 1) {
    uint8_t *p = static_cast<uint8_t *>(buffer);
    const uint32_t whole = *readOut - *readOut % unit;
    for (uint32_t i = 0; i < whole; i += unit) {
      for (uint32_t a = i, b = i + unit - 1; a < b; ++a, --b) {
        const uint8_t t = p[a];
        p[a] = p[b];
        p[b] = t;
      }
    }
  }
  return clipped ? KREL_ERR_FILE_EOF : result;
}

KREL_RESULT aiffSetPosition(KREL_CODEC_STATE *state, int, uint32_t position, KREL_TIMEUNIT unit) {
  CodecAIFF *aiff = aiffOf(state);
  if (!state->waveFormats || !aiff->mFile) {
    return KREL_ERR_INTERNAL;
  }
  if (unit != KREL_TIMEUNIT_PCM) {
    return KREL_ERR_FORMAT;
  }
  const KREL_CODEC_WAVEFORMAT &wf = *state->waveFormats;
  // Sample 100 of 16-bit stereo with data at 54: 54 + 100 x 2 x 2 = 454. A position past the data
  // but within the limit below is accepted, and the next aiffRead reports end of file.
  const uint64_t offset = aiff->mDataOffset + static_cast<uint64_t>(position) *
                                                  static_cast<uint32_t>(bytesPerSample(wf.format)) *
                                                  static_cast<uint32_t>(wf.channels);
  // defaultFileSeek casts to a signed 32-bit value, so larger offsets would turn negative.
  if (offset > 0x7FFFFFFFu) {
    return KREL_ERR_INVALID_POSITION;
  }
  return state->seekFn(state->file, static_cast<uint32_t>(offset), nullptr);
}

KREL_CODEC_DESCRIPTION_EX sDescription;

}  // namespace

int32_t CodecAIFF::rateFromExtended(const uint8_t extended[10]) {
  const int exponent = ((extended[0] & 0x7F) << 8) | extended[1];
  const uint32_t high = codecBigEndian(extended + 2, 4);
  const uint32_t low = codecBigEndian(extended + 6, 4);
  // 44100 Hz has exponent 16398 and a high half of 0xAC440000; scaled by 2^-16 that is 44100. The
  // low half lies 32 bits further down, hence 63 in place of 31.
  float rate = static_cast<float>(std::ldexp(static_cast<double>(high), exponent - 16383 - 31)) +
               static_cast<float>(std::ldexp(static_cast<double>(low), exponent - 16383 - 63));
  if (extended[0] & 0x80) {
    rate = -rate;
  }
  // Infinities (exponent 0x7FFF) fail the range; so does not a number.
  if (!(rate >= 1.0f && rate <= static_cast<float>(kMaxFrequency))) {
    return 0;
  }
  return static_cast<int32_t>(rate);
}

bool CodecAIFF::checkOpenInvariants() const {
  const KREL_CODEC_WAVEFORMAT *wf = mState.waveFormats;
  if (!wf || wf->channels < 1 || wf->frequency < 1 || wf->frequency > kMaxFrequency) {
    return false;
  }
  const int unit = bytesPerSample(wf->format);
  if (unit == 0 || wf->frameBytes != unit * wf->channels) {
    return false;
  }
  if (mFile && mFile->mLength != File::kUnknownLength &&
      static_cast<uint64_t>(mDataOffset) + wf->lengthInBytes > mFile->mLength) {
    return false;
  }
  return checkInvariants();
}

Codec *CodecAIFF::construct(void *storage) { return new (storage) CodecAIFF(); }

KREL_CODEC_DESCRIPTION_EX *CodecAIFF::getDescription() {
  // getWaveFormat stays null, so createCodec puts in the default, which answers from
  // state->waveFormats.
  std::memset(&sDescription, 0, sizeof(sDescription));
  sDescription.name = "Krel AIFF Codec";
  sDescription.version = 0x00010100;
  sDescription.timeUnits = KREL_TIMEUNIT_PCM;
  sDescription.open = aiffOpen;
  sDescription.close = aiffClose;
  sDescription.read = aiffRead;
  sDescription.setPosition = aiffSetPosition;
  sDescription.type = KREL_SOUND_TYPE_AIFF;
  sDescription.size = sizeof(CodecAIFF);
  sDescription.construct = construct;
  return &sDescription;
}

}  // namespace Krel
