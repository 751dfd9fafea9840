#include "audio/src/krel_codec_mpeg.h"

#include "audio/src/krel_codec_wav.h"
#include "audio/src/krel_dspi.h"
#include "audio/src/krel_file.h"
#include "audio/src/krel_memory.h"

#include <cstring>
#include <new>

namespace Krel {

namespace {

constexpr uint32_t kUnknown = 0xFFFFFFFFu;

CodecMPEG *mpegOf(KREL_CODEC_STATE *state) { return static_cast<CodecMPEG *>(Codec::fromState(state)); }

bool isBank(const CodecMPEG *mpeg) { return (mpeg->mFlags & MPEG_FLAG_BANK) != 0; }

bool seekable(const CodecMPEG *mpeg) { return (mpeg->mFile->mFlags.load() & File::FLAG_SEEKABLE) != 0; }

// Reads the next 4 header bytes: the verification's pending bytes first.
KREL_RESULT readCandidate(CodecMPEG *mpeg, uint8_t out[4]) {
  const int pending = mpeg->mPendingBytes;
  std::memcpy(out, mpeg->mPending, static_cast<size_t>(pending));
  mpeg->mPendingBytes = 0;
  return codecReadExactly(mpeg->mFile, out + pending, static_cast<uint32_t>(4 - pending));
}

// Slides the candidate on by one byte.
KREL_RESULT slideCandidate(CodecMPEG *mpeg, uint8_t candidate[4]) {
  std::memmove(candidate, candidate + 1, 3);
  return codecReadExactly(mpeg->mFile, candidate + 3, 1);
}

// Reads and drops `bytes` (a stream cannot always seek forward).
KREL_RESULT skipBytes(File *file, uint32_t bytes) {
  uint8_t scratch[256];
  while (bytes > 0) {
    const uint32_t piece = bytes < sizeof(scratch) ? bytes : static_cast<uint32_t>(sizeof(scratch));
    const KREL_RESULT result = codecReadExactly(file, scratch, piece);
    if (result != KREL_OK) {
      return result;
    }
    bytes -= piece;
  }
  return KREL_OK;
}

// The Xing/Info frame's count: the tag sits after the side information.
// True when `frame` (header included, `bytes` long) is such a frame.
bool readXing(const uint8_t *frame, int bytes, const MpegHeader &h, bool *knownOut, uint32_t *framesOut) {
  const int at = !h.lsf ? (h.channels == 2 ? 36 : 21) : (h.channels == 2 ? 21 : 13);
  if (at + 8 > bytes) {
    return false;
  }
  if (std::memcmp(frame + at, "Xing", 4) != 0 && std::memcmp(frame + at, "Info", 4) != 0) {
    return false;
  }
  *knownOut = false;
  if ((frame[at + 7] & 1) && at + 12 <= bytes) {
    *framesOut = codecBigEndian(frame + at + 8, 4);
    *knownOut = true;
  }
  return true;
}

// Decodes one checked frame into interleaved PCM16 at `out` (room for
// channels x 2304 bytes); *produced = the bytes written, 0 on bad data.
void decodeFrame(CodecMPEG *mpeg, const MpegHeader &h, const uint8_t *body, int16_t *out, int *produced) {
  if (mpeg->mDecoder->decodeFrame(h, body, h.frameSize, out, h.channels, produced) != KREL_OK) {
    *produced = 0;
  }
}

void freeDecoder(CodecMPEG *mpeg) {
  if (mpeg->mDecoderAlloc) {
    mpeg->mDecoder->~MpegDecoder();
    KREL_Memory_Free(mpeg->mDecoderAlloc);
  }
  mpeg->mDecoderAlloc = nullptr;
  mpeg->mDecoder = nullptr;
  if (mpeg->mFrameOffsets) {
    KREL_Memory_Free(mpeg->mFrameOffsets);
  }
  mpeg->mFrameOffsets = nullptr;
  mpeg->mFrameOffsetCount = 0;
  mpeg->mFrameOffsetCapacity = 0;
}

void freeOpenState(CodecMPEG *mpeg) {
  if (mpeg->mPcmAlloc) {
    KREL_Memory_Free(mpeg->mPcmAlloc);
  }
  mpeg->mPcmAlloc = nullptr;
  mpeg->mPcmBuffer = nullptr;
  mpeg->mPcmBufferBytes = 0;
  mpeg->mPcmReadPos = 0;
  mpeg->mPcmValidBytes = 0;
  if (mpeg->mState.waveFormats) {
    KREL_Memory_Free(mpeg->mState.waveFormats);
    mpeg->mState.waveFormats = nullptr;
  }
  if (mpeg->mSyncPoints) {
    KREL_Memory_Free(mpeg->mSyncPoints);
  }
  mpeg->mSyncPoints = nullptr;
  mpeg->mSyncPointCount = 0;
  freeDecoder(mpeg);
}

// A RIFF WAVE wrapper: the data chunk of an MPEG format tag becomes the
// data, with its loop and cue points; another tag is not this codec's.
// Without "fmt " and "data" the wrapper is ignored (*wrappedOut false).
KREL_RESULT readWrapper(CodecMPEG *mpeg, uint32_t *lengthOut, bool *wrappedOut) {
  uint16_t tag = 0;
  const KREL_RESULT result =
      riffReadWrapper(mpeg, &mpeg->mSyncPointCount, &mpeg->mSyncPoints, &tag, lengthOut, wrappedOut);
  if (result == KREL_OK && *wrappedOut && tag != KREL_WAVE_FORMAT_MPEG && tag != KREL_WAVE_FORMAT_MPEGLAYER3) {
    *wrappedOut = false;
    return KREL_ERR_FORMAT;
  }
  return result;
}

// The first frame: a header that passes, followed by the end of the file
// or a second passing header of the same rate and channel count. Failed
// candidates count against `limit`; a mismatching second header does not.
KREL_RESULT findFirstFrame(CodecMPEG *mpeg, uint32_t limit, MpegHeader *first) {
  File *file = mpeg->mFile;
  uint32_t failed = 0;
  while (failed < limit) {
    bool passed = false;
    KREL_RESULT result = file->seek(static_cast<int32_t>(mpeg->mDataOffset), 0);
    if (result != KREL_OK && result != KREL_ERR_FILE_CANNOT_SEEK) {
      return result;
    }
    if (result == KREL_OK) {
      uint8_t bytes[4];
      result = codecReadExactly(file, bytes, 4);
      if (result != KREL_OK) {
        return result;
      }
      mpeg->mLockedLayer = 0;
      passed = mpeg->checkHeader(bytes, first) == KREL_OK;
    }
    if (passed) {
      const uint64_t next = static_cast<uint64_t>(mpeg->mDataOffset) + 4 + first->frameSize;
      uint8_t bytes[4];
      result = next > 0x7FFFFFFFu ? KREL_ERR_FILE_EOF : file->seek(static_cast<int32_t>(next), 0);
      if (result == KREL_OK) {
        result = codecReadExactly(file, bytes, 4);
      }
      if (result == KREL_ERR_FILE_EOF) {
        return KREL_OK;
      }
      if (result != KREL_OK && result != KREL_ERR_FILE_CANNOT_SEEK) {
        return result;
      }
      MpegHeader second;
      if (result == KREL_OK && mpeg->checkHeader(bytes, &second) == KREL_OK &&
          second.sampleRateIndex == first->sampleRateIndex && second.channels == first->channels) {
        return KREL_OK;
      }
    } else {
      ++failed;
    }
    if (mpeg->mDataOffset == kUnknown - 1) {
      return KREL_ERR_FORMAT;
    }
    ++mpeg->mDataOffset;
  }
  return KREL_ERR_FORMAT;
}

// Walks the frames from dataOffset up to `end` bytes after it, sliding one
// byte past anything that is not a whole frame. Each frame start (relative
// to dataOffset) goes to `visit`, which returns false to stop there; a
// stop leaves *stoppedAt at that frame, otherwise where the walk ended.
template <typename Visit>
KREL_RESULT walkFrames(CodecMPEG *mpeg, uint32_t end, uint32_t *stoppedAt, Visit visit) {
  File *file = mpeg->mFile;
  uint32_t offset = 0;
  KREL_RESULT result = KREL_OK;
  while (offset < end) {
    const uint64_t at = static_cast<uint64_t>(mpeg->mDataOffset) + offset;
    uint8_t bytes[4];
    if (at > 0x7FFFFFFFu || file->seek(static_cast<int32_t>(at), 0) != KREL_OK ||
        codecReadExactly(file, bytes, 4) != KREL_OK) {
      break;
    }
    MpegHeader h;
    if (mpeg->checkHeader(bytes, &h) != KREL_OK || static_cast<uint64_t>(offset) + h.frameSize >= end) {
      ++offset;
      continue;
    }
    if (!visit(offset, &result)) {
      break;
    }
    offset += 4 + static_cast<uint32_t>(h.frameSize);
  }
  *stoppedAt = offset;
  return result;
}

// The accurate length: every frame counted and its offset kept.
KREL_RESULT scanAllFrames(CodecMPEG *mpeg, KREL_CODEC_WAVEFORMAT *wf, int samplesPerFrame) {
  uint32_t position = 0;
  KREL_RESULT result = mpeg->mFile->tell(&position);
  if (result != KREL_OK) {
    return result;
  }
  mpeg->mFrameOffsetCount = 0;
  uint64_t samples = 0;
  uint32_t stopped = 0;
  result = walkFrames(mpeg, wf->lengthInBytes, &stopped, [&](uint32_t offset, KREL_RESULT *error) {
    if (mpeg->mFrameOffsetCount == mpeg->mFrameOffsetCapacity) {
      const uint32_t capacity = mpeg->mFrameOffsetCapacity + CodecMPEG::kFrameTableStep;
      void *grown = KREL_Memory_ReAlloc(mpeg->mFrameOffsets, capacity * static_cast<uint32_t>(sizeof(uint32_t)));
      if (!grown) {
        *error = KREL_ERR_MEMORY;
        return false;
      }
      mpeg->mFrameOffsets = static_cast<uint32_t *>(grown);
      mpeg->mFrameOffsetCapacity = capacity;
    }
    mpeg->mFrameOffsets[mpeg->mFrameOffsetCount++] = offset;
    samples += static_cast<uint64_t>(samplesPerFrame);
    return true;
  });
  wf->lengthInSamples = samples >= kUnknown ? kUnknown - 1 : static_cast<uint32_t>(samples);
  const KREL_RESULT back = mpeg->mFile->seek(static_cast<int32_t>(position), 0);
  return result != KREL_OK ? result : back;
}

KREL_RESULT allocateDecoder(CodecMPEG *mpeg) {
  mpeg->mDecoderAlloc = KREL_Memory_Calloc(static_cast<uint32_t>(sizeof(MpegDecoder) + 16));
  if (!mpeg->mDecoderAlloc) {
    return KREL_ERR_MEMORY;
  }
  const uintptr_t address = reinterpret_cast<uintptr_t>(mpeg->mDecoderAlloc);
  void *aligned = reinterpret_cast<void *>((address + 15) & ~static_cast<uintptr_t>(15));
  mpeg->mDecoder = new (aligned) MpegDecoder();
  mpeg->mDecoder->reset();
  return KREL_OK;
}

// Reads the frame at the file's position, header included, into `frame`.
KREL_RESULT readWholeFrame(CodecMPEG *mpeg, uint8_t frame[CodecMPEG::kMaxFrameBytes], MpegHeader *h) {
  KREL_RESULT result = codecReadExactly(mpeg->mFile, frame, 4);
  if (result == KREL_OK) {
    result = mpeg->checkHeader(frame, h) == KREL_OK ? KREL_OK : KREL_ERR_FILE_BAD;
  }
  if (result == KREL_OK) {
    result = codecReadExactly(mpeg->mFile, frame + 4, static_cast<uint32_t>(h->frameSize));
  }
  return result;
}

// The rest of the open once the first frame and the wave format are known:
// the sample format, the Xing/Info frame, the trial decode, the length and
// the buffers.
KREL_RESULT describe(CodecMPEG *mpeg, KREL_CODEC_WAVEFORMAT *wf, const MpegHeader &first, bool lengthFromFile) {
  File *file = mpeg->mFile;
  const KREL_MODE mode = mpeg->mMode;
  const bool compressed = (mode & KREL_MODE_KEEP_COMPRESSED) != 0;
  KREL_RESULT result = file->seek(static_cast<int32_t>(mpeg->mDataOffset), 0);
  if (result != KREL_OK) {
    return result;
  }
  wf->format = compressed ? KREL_SOUND_FORMAT_MPEG : KREL_SOUND_FORMAT_PCM16;
  if (compressed && !(mode & (KREL_MODE_DEVICE_VOICE | KREL_MODE_MIXER_VOICE))) {
    wf->modeFlags |= KREL_MODE_MIXER_VOICE;
  }

  uint8_t frame[CodecMPEG::kMaxFrameBytes];
  MpegHeader h;
  bool haveFrame = readWholeFrame(mpeg, frame, &h) == KREL_OK;
  if (haveFrame && readXing(frame, h.frameSize + 4, h, &mpeg->mXingFramesKnown, &mpeg->mXingFrames)) {
    mpeg->mDataOffset += static_cast<uint32_t>(h.frameSize) + 4;
    haveFrame = readWholeFrame(mpeg, frame, &h) == KREL_OK;
  }
  const int samplesPerFrame = first.samplesPerFrame();
  int produced = 0;
  if (haveFrame) {
    int16_t pcm[2304 * 2];
    decodeFrame(mpeg, h, frame + 4, pcm, &produced);
  }
  // A frame that does not decode still yields its length of samples.
  mpeg->mPcmBytesPerFrame =
      static_cast<uint32_t>(produced > 0 ? produced : samplesPerFrame * first.channels * 2);
  result = file->seek(static_cast<int32_t>(mpeg->mDataOffset), 0);
  if (result != KREL_OK) {
    return result;
  }
  const uint32_t fullFrameBytes = (static_cast<uint32_t>(first.frameSize) + 4 + 1) & ~1u;

  const uint32_t dataLength = wf->lengthInBytes;
  if (lengthFromFile && dataLength != kUnknown) {
    wf->lengthInBytes = dataLength > mpeg->mDataOffset ? dataLength - mpeg->mDataOffset : 0;
  }
  mpeg->mLockedLayer = first.layer;
  if ((mode & KREL_MODE_EXACT_LENGTH) && seekable(mpeg)) {
    result = scanAllFrames(mpeg, wf, static_cast<int>(mpeg->mPcmBytesPerFrame) / first.channels / 2);
    if (result != KREL_OK) {
      return result;
    }
  } else if (dataLength == kUnknown) {
    wf->lengthInSamples = kUnknown;
  } else if (mpeg->mXingFramesKnown) {
    const uint64_t samples = static_cast<uint64_t>(mpeg->mXingFrames) * static_cast<uint32_t>(samplesPerFrame);
    wf->lengthInSamples = samples >= kUnknown ? kUnknown - 1 : static_cast<uint32_t>(samples);
  } else {
    const uint64_t frames = (static_cast<uint64_t>(dataLength) + fullFrameBytes - 1) / fullFrameBytes;
    const uint64_t samples = mpeg->mPcmBytesPerFrame * (frames + 1) / 2 / static_cast<uint32_t>(first.channels);
    wf->lengthInSamples = samples >= kUnknown ? kUnknown - 1 : static_cast<uint32_t>(samples);
    mpeg->mFlags &= static_cast<uint8_t>(~Codec::FLAG_EXACT_LENGTH);
  }
  mpeg->mLockedLayer = 0;

  if (compressed) {
    freeDecoder(mpeg);
    mpeg->mPcmBufferBytes = 0;
  } else {
    mpeg->mSamplesPerBlock = 1152;
    mpeg->mPcmAlloc = KREL_Memory_Alloc(CodecMPEG::kPcmBufferBytes);
    if (!mpeg->mPcmAlloc) {
      return KREL_ERR_MEMORY;
    }
    const uintptr_t address = reinterpret_cast<uintptr_t>(mpeg->mPcmAlloc);
    mpeg->mPcmBuffer = reinterpret_cast<uint8_t *>((address + 15) & ~static_cast<uintptr_t>(15));
    mpeg->mPcmBufferBytes = static_cast<uint32_t>(first.channels) * mpeg->mSamplesPerBlock * 2;
  }
  wf->frameBytes = first.channels * 2304;
  if (compressed) {
    if (!mpeg->mSystem || !mpeg->mSystem->prepareMpegPool) {
      return KREL_ERR_FORMAT;
    }
    return mpeg->mSystem->prepareMpegPool(mpeg->mSystem);
  }
  return KREL_OK;
}

KREL_RESULT mpegOpen(KREL_CODEC_STATE *state, KREL_MODE mode, KREL_SOUND_CREATE_INFO *) {
  CodecMPEG *mpeg = mpegOf(state);
  mpeg->mType = KREL_SOUND_TYPE_MPEG;
  state->subSoundCount = 0;
  state->waveFormats = nullptr;
  mpeg->mDataOffset = 0;
  mpeg->mPendingBytes = 0;
  mpeg->mXingFramesKnown = false;
  mpeg->mXingFrames = 0;
  if (!mpeg->mFile) {
    return KREL_ERR_INTERNAL;
  }
  KREL_RESULT result = mpeg->mFile->seek(0, 0);
  if (result != KREL_OK) {
    return result;
  }
  uint32_t dataLength = kUnknown;
  bool wrapped = false;
  result = readWrapper(mpeg, &dataLength, &wrapped);
  const bool lengthFromFile = !wrapped;
  if (lengthFromFile) {
    dataLength = state->fileLength;
  }
  if (result == KREL_OK) {
    result = allocateDecoder(mpeg);
  }
  MpegHeader first;
  if (result == KREL_OK) {
    const uint32_t limit = (mode & KREL_MODE_MPEG_SCAN) || dataLength < CodecMPEG::kScanLimit
                               ? dataLength
                               : CodecMPEG::kScanLimit;
    result = findFirstFrame(mpeg, limit, &first);
  }
  mpeg->mLockedLayer = 0;
  KREL_CODEC_WAVEFORMAT *wf = nullptr;
  if (result == KREL_OK) {
    wf = static_cast<KREL_CODEC_WAVEFORMAT *>(KREL_Memory_Calloc(sizeof(KREL_CODEC_WAVEFORMAT)));
    result = wf ? KREL_OK : KREL_ERR_MEMORY;
  }
  if (result == KREL_OK) {
    state->waveFormats = wf;
    wf->frequency = first.sampleRate();
    wf->channels = first.channels;
    wf->lengthInBytes = dataLength;
    wf->loopStart = mpeg->mLoopStart;
    wf->loopEnd = mpeg->mLoopEnd;
    MpegDecoder_Tables();
    result = describe(mpeg, wf, first, lengthFromFile);
  }
  if (result != KREL_OK) {
    freeOpenState(mpeg);
    mpeg->mDataOffset = 0;
    return result;
  }
  if (mpeg->mDecoder) {
    mpeg->mDecoder->reset();
  }
  mpeg->mLockedLayer = 0;
  mpeg->mPendingBytes = 0;
  state->subSoundCount = 0;
  KREL_ASSERT(mpeg->checkOpenInvariants());
  return KREL_OK;
}

KREL_RESULT mpegClose(KREL_CODEC_STATE *state) {
  freeOpenState(mpegOf(state));
  return KREL_OK;
}

// After a resync or during a seek: the frame just read must be followed by
// a header of the same layer (or the end of the file). The bytes looked at
// are given back to the next read. *starvedOut: the data so far ends
// before the four bytes (nothing is given back).
bool followedByFrame(CodecMPEG *mpeg, const MpegHeader &h, bool *starvedOut) {
  uint8_t next[4];
  uint32_t got = 0;
  const KREL_RESULT result = mpeg->mFile->read(next, 1, 4, &got);
  *starvedOut = result == KREL_ERR_FILE_STARVED;
  if (result != KREL_OK && result != KREL_ERR_FILE_EOF) {
    return false;
  }
  if (got > 0 && mpeg->mFile->seek(-static_cast<int32_t>(got), 1) != KREL_OK) {
    std::memcpy(mpeg->mPending, next, got);
    mpeg->mPendingBytes = static_cast<int>(got);
  }
  if (got < 4) {
    return got == 0;
  }
  return next[0] == 0xFF && (next[1] & 0xE0) == 0xE0 && 4 - ((next[1] >> 1) & 3) == h.layer;
}

// Finds the next frame from the file's position and reads its body.
KREL_RESULT nextFrame(CodecMPEG *mpeg, uint8_t body[CodecMPEG::kMaxFrameBytes], MpegHeader *h) {
  File *file = mpeg->mFile;
  // Where the candidate starts (pending bytes lie before the file's
  // position): a read that starves steps back there, and the next read
  // looks again once more data has come.
  uint32_t candidateAt = 0;
  file->tell(&candidateAt);
  candidateAt -= static_cast<uint32_t>(mpeg->mPendingBytes) < candidateAt ? static_cast<uint32_t>(mpeg->mPendingBytes)
                                                                            : candidateAt;
  auto stop = [&](KREL_RESULT result) {
    if (result == KREL_ERR_FILE_STARVED && candidateAt <= 0x7FFFFFFFu &&
        file->seek(static_cast<int32_t>(candidateAt), 0) == KREL_OK) {
      mpeg->mPendingBytes = 0;
    }
    return result;
  };
  uint8_t candidate[4];
  KREL_RESULT result = readCandidate(mpeg, candidate);
  bool resynced = false;
  for (;;) {
    if (result != KREL_OK) {
      return stop(result);
    }
    if (resynced) {
      mpeg->mLockedLayer = 0;
    }
    if (mpeg->checkHeader(candidate, h) != KREL_OK) {
      resynced = true;
      if (std::memcmp(candidate, "TAG", 3) == 0) {
        result = skipBytes(file, CodecMPEG::kId3v1Bytes - 4);
        if (result == KREL_OK) {
          result = readCandidate(mpeg, candidate);
        }
        uint32_t at = 0;
        if (result == KREL_OK && file->tell(&at) == KREL_OK && at >= 4) {
          candidateAt = at - 4;
        }
      } else {
        result = slideCandidate(mpeg, candidate);
        if (result == KREL_OK) {
          ++candidateAt;
        }
      }
      continue;
    }
    uint32_t bodyAt = 0;
    result = file->tell(&bodyAt);
    if (result == KREL_OK) {
      result = codecReadExactly(file, body, static_cast<uint32_t>(h->frameSize));
    }
    if (result != KREL_OK) {
      return stop(result);
    }
    if (!resynced && !(mpeg->mFlags & Codec::FLAG_VERIFY_NEXT_FRAME)) {
      return KREL_OK;
    }
    bool starved = false;
    if (followedByFrame(mpeg, *h, &starved)) {
      return KREL_OK;
    }
    if (starved) {
      return stop(KREL_ERR_FILE_STARVED);
    }
    // Not a frame after all: search on from the byte after its first.
    resynced = true;
    mpeg->mPendingBytes = 0;
    // A stream that cannot step back searches on after the frame.
    if (bodyAt >= 3) {
      file->seek(static_cast<int32_t>(bodyAt - 3), 0);
    }
    file->tell(&candidateAt);
    result = readCandidate(mpeg, candidate);
  }
}

KREL_RESULT mpegRead(KREL_CODEC_STATE *state, void *buffer, uint32_t bytes, uint32_t *readOut) {
  CodecMPEG *mpeg = mpegOf(state);
  *readOut = 0;
  KREL_CODEC_WAVEFORMAT *wf = state->waveFormats;
  if (!mpeg->mDecoder || !wf || !mpeg->mFile) {
    return KREL_ERR_INTERNAL;
  }
  int16_t *out = reinterpret_cast<int16_t *>(mpeg->mPcmBuffer);
  if (!out) {
    if (!buffer || bytes < static_cast<uint32_t>(wf->channels) * 2304u) {
      return KREL_ERR_INVALID_PARAM;
    }
    out = static_cast<int16_t *>(buffer);
  }
  uint8_t body[CodecMPEG::kMaxFrameBytes];
  MpegHeader h;
  KREL_RESULT result = nextFrame(mpeg, body, &h);
  if (result != KREL_OK) {
    return result;
  }
  int produced = 0;
  decodeFrame(mpeg, h, body, out, &produced);
  if (produced == 0) {
    // A frame that fails to decode plays as a frame of silence, so the
    // frames after it keep their place and the length its frame count.
    produced = h.samplesPerFrame() * h.channels * 2;
    std::memset(out, 0, static_cast<size_t>(produced));
  }
  if (h.sampleRate() != wf->frequency) {
    const float rate = static_cast<float>(h.sampleRate());
    result = mpeg->metaData(CodecMPEG::kTagRateChange, CodecMPEG::kRateChangeName, &rate, sizeof(rate),
                            KREL_TAGDATATYPE_FLOAT, 1);
    wf->frequency = h.sampleRate();
    if (result != KREL_OK) {
      return result;
    }
  }
  *readOut = static_cast<uint32_t>(produced);
  return KREL_OK;
}

// The byte offset (from dataOffset) of frame `frame`.
KREL_RESULT frameOffset(CodecMPEG *mpeg, const KREL_CODEC_WAVEFORMAT &wf, uint64_t frame, uint32_t position,
                        uint64_t skip, uint64_t *offsetOut) {
  const uint32_t pcmFrameBytes = static_cast<uint32_t>(wf.channels) * 2;
  if ((mpeg->mMode & KREL_MODE_EXACT_LENGTH) && mpeg->mFrameOffsetCount > 0) {
    const uint64_t last = mpeg->mFrameOffsetCount - 1;
    *offsetOut = mpeg->mFrameOffsets[frame < last ? frame : last];
    return KREL_OK;
  }
  if (skip / pcmFrameBytes >= position) {
    *offsetOut = 0;
    return KREL_OK;
  }
  const uint64_t frames = static_cast<uint64_t>(wf.lengthInSamples) * pcmFrameBytes / mpeg->mPcmBytesPerFrame;
  if (frames == 0) {
    // No count to average over (a Xing frame counting 0): walk the frames.
    uint64_t seen = 0;
    uint32_t stopped = 0;
    const KREL_RESULT result = walkFrames(mpeg, wf.lengthInBytes, &stopped, [&](uint32_t, KREL_RESULT *) {
      return seen++ < frame;
    });
    *offsetOut = stopped;
    return result;
  }
  const uint64_t average = isBank(mpeg) ? wf.lengthInBytes / frames : (wf.lengthInBytes + frames - 1) / frames;
  *offsetOut = average * frame;
  return KREL_OK;
}

KREL_RESULT mpegSetPosition(KREL_CODEC_STATE *state, int, uint32_t position, KREL_TIMEUNIT unit) {
  CodecMPEG *mpeg = mpegOf(state);
  const KREL_CODEC_WAVEFORMAT *wf = state->waveFormats;
  if (!wf || !mpeg->mFile || mpeg->mPcmBytesPerFrame == 0) {
    return KREL_ERR_INTERNAL;
  }
  mpeg->mPendingBytes = 0;
  if (unit == KREL_TIMEUNIT_RAWBYTES) {
    const uint64_t at = static_cast<uint64_t>(mpeg->mDataOffset) + position;
    return at > 0x7FFFFFFFu ? KREL_ERR_INVALID_POSITION : mpeg->mFile->seek(static_cast<int32_t>(at), 0);
  }
  if (unit != KREL_TIMEUNIT_PCM) {
    return KREL_ERR_FORMAT;
  }
  const uint64_t perFrame = mpeg->mPcmBytesPerFrame;
  const uint64_t pcm = static_cast<uint64_t>(position) * static_cast<uint32_t>(wf->channels) * 2;
  uint64_t frame = pcm / perFrame;
  uint64_t preRoll = isBank(mpeg) ? CodecMPEG::kBankPreRollFrames : CodecMPEG::kPreRollFrames;
  preRoll = preRoll < frame ? preRoll : frame;
  uint64_t skip = preRoll * perFrame + (pcm - frame * perFrame);
  frame -= preRoll;
  uint64_t offset = 0;
  KREL_RESULT result = frameOffset(mpeg, *wf, frame, position, skip, &offset);
  if (result != KREL_OK) {
    return result;
  }
  uint64_t target = mpeg->mDataOffset + offset;
  if (target > static_cast<uint64_t>(mpeg->mDataOffset) + wf->lengthInBytes) {
    target = mpeg->mDataOffset;
  }
  if (target > 0x7FFFFFFFu) {
    return KREL_ERR_INVALID_POSITION;
  }
  result = mpeg->mFile->seek(static_cast<int32_t>(target), 0);
  if (result != KREL_OK) {
    return result;
  }
  // From the first frame there is no pre-roll to wash out the history of
  // what played before: the decoder starts clean, as it did at the open.
  if (frame == 0 && mpeg->mDecoder) {
    mpeg->mDecoder->reset();
  }
  if (!isBank(mpeg)) {
    mpeg->mFlags |= Codec::FLAG_VERIFY_NEXT_FRAME;
  }
  // One frame's PCM per piece, so that a frame that yields nothing counts
  // as one frame discarded.
  uint8_t scratch[CodecMPEG::kSeekPieceBytes];
  const uint64_t most = perFrame < sizeof(scratch) ? perFrame : sizeof(scratch);
  while (skip > 0) {
    const uint32_t piece = static_cast<uint32_t>(skip < most ? skip : most);
    uint32_t got = 0;
    result = mpeg->read(scratch, piece, &got);
    if (result != KREL_OK) {
      break;
    }
    skip -= got ? got : piece;
  }
  mpeg->mFlags &= static_cast<uint8_t>(~Codec::FLAG_VERIFY_NEXT_FRAME);
  return result;
}

KREL_RESULT mpegSoundCreated(KREL_CODEC_STATE *state, int subSound, SoundI *sound) {
  CodecMPEG *mpeg = mpegOf(state);
  return riffHandSyncPoints(sound, subSound, &mpeg->mSyncPoints, &mpeg->mSyncPointCount);
}

KREL_RESULT mpegReset(KREL_CODEC_STATE *state) {
  CodecMPEG *mpeg = mpegOf(state);
  if (mpeg->mDecoder) {
    mpeg->mDecoder->reset();
  }
  return KREL_OK;
}

KREL_CODEC_DESCRIPTION_EX sDescription;

}  // namespace

KREL_RESULT CodecMPEG::checkHeader(const uint8_t bytes[4], MpegHeader *out) {
  MpegHeaderContext context;
  context.lockedLayer = mLockedLayer;
  context.flags = mFlags;
  const KREL_CODEC_WAVEFORMAT *wf = mState.waveFormats;
  context.bankChannels = wf ? wf->channels : 0;
  context.previousFrameSize = mDecoder && mDecoder->lastFrameSize > 0 ? mDecoder->lastFrameSize : 0;
  // The frame buffers hold the largest frame the check passes.
  if (MpegDecoder_DecodeHeader(bytes, context, out) != KREL_OK || out->frameSize + 4 > kMaxFrameBytes) {
    return KREL_ERR_FORMAT;
  }
  if (wf && mExtraInstances == 0 && out->channels != wf->channels) {
    return KREL_ERR_FORMAT;
  }
  if (!mLockedLayer) {
    mLockedLayer = out->layer;
  }
  return KREL_OK;
}

bool CodecMPEG::checkOpenInvariants() const {
  const KREL_CODEC_WAVEFORMAT *wf = mState.waveFormats;
  if (!wf || wf->channels < 1 || wf->channels > 2 || wf->frameBytes != wf->channels * 2304) {
    return false;
  }
  bool knownRate = false;
  for (int rate : kMpegSampleRates) knownRate = knownRate || rate == wf->frequency;
  if (!knownRate || mPcmBytesPerFrame == 0 || mPcmBytesPerFrame > static_cast<uint32_t>(wf->channels) * 2304u) {
    return false;
  }
  if (mFrameOffsetCount > mFrameOffsetCapacity) {
    return false;
  }
  if (wf->format == KREL_SOUND_FORMAT_PCM16) {
    const uintptr_t decoder = reinterpret_cast<uintptr_t>(mDecoder);
    const uintptr_t alloc = reinterpret_cast<uintptr_t>(mDecoderAlloc);
    if (!mDecoder || (decoder & 15) || decoder < alloc || decoder - alloc >= 16) {
      return false;
    }
    const uintptr_t pcm = reinterpret_cast<uintptr_t>(mPcmBuffer);
    const uintptr_t pcmAlloc = reinterpret_cast<uintptr_t>(mPcmAlloc);
    if (!mPcmBuffer || (pcm & 15) || mPcmBufferBytes != static_cast<uint32_t>(wf->channels) * 1152u * 2u ||
        pcm - pcmAlloc + mPcmBufferBytes > kPcmBufferBytes) {
      return false;
    }
  }
  return checkInvariants();
}

Codec *CodecMPEG::construct(void *storage) { return new (storage) CodecMPEG(); }

KREL_CODEC_DESCRIPTION_EX *CodecMPEG::getDescription() {
  std::memset(&sDescription, 0, sizeof(sDescription));
  sDescription.name = "Krel MPEG Codec";
  sDescription.version = 0x00010100;
  sDescription.timeUnits = KREL_TIMEUNIT_PCM | KREL_TIMEUNIT_RAWBYTES;
  sDescription.open = mpegOpen;
  sDescription.close = mpegClose;
  sDescription.read = mpegRead;
  sDescription.setPosition = mpegSetPosition;
  sDescription.soundCreate = mpegSoundCreated;
  sDescription.reset = mpegReset;
  sDescription.type = KREL_SOUND_TYPE_MPEG;
  sDescription.size = sizeof(CodecMPEG);
  sDescription.construct = construct;
  return &sDescription;
}

}  // namespace Krel
