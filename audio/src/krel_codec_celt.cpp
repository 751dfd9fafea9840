/*
 * Decodes marked, length-prefixed CELT frames through a replaceable backend. setBackend installs
 * the backend and setUpDecoders makes one decoder per channel pair from it; celtRead needs both
 * done first. Each successful celtRead takes one frame per pair and interleaves the results into a
 * step of 512 sample frames. celtSetPosition seeks to an earlier step and discards decoded output
 * through Codec::read, so the PCM buffer of the base class takes part in a seek.
 */
#include "audio/src/krel_codec_celt.h"

#include "audio/src/krel_file.h"
#include "audio/src/krel_memory.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace Krel {

namespace {

// Codec flags: 0x04 marks a pre-roll skip in progress unless 0x02 is set.
constexpr uint8_t kFlagKeepSkipMark = 0x02;
constexpr uint8_t kFlagSkipping = 0x04;
constexpr uint32_t kSkipPiece = 2048;

// Shared by the whole process. setUpDecoders copies the pointer into the codec, so a later
// setBackend does not switch decoders already made.
const CeltBackend *sBackend = nullptr;

CodecCELT *celtOf(KREL_CODEC_STATE *state) { return static_cast<CodecCELT *>(Codec::fromState(state)); }

uint32_t littleEndian32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

const KREL_CODEC_WAVEFORMAT *currentFormat(KREL_CODEC_STATE *state, int subSound) {
  if (!state->waveFormats) {
    return nullptr;
  }
  if (state->subSoundCount <= 0) {
    return state->waveFormats;
  }
  if (subSound < 0 || subSound >= state->subSoundCount) {
    return nullptr;
  }
  return state->waveFormats + subSound;
}

// Refuses whatever file it is given, so this callback cannot open one; decoders are made by
// calling setUpDecoders on the object.
KREL_RESULT celtOpen(KREL_CODEC_STATE *, KREL_MODE, KREL_SOUND_CREATE_INFO *) { return KREL_ERR_FORMAT; }

// Pointers are cleared with their blocks, since Codec::release goes on afterwards and may look at
// mWaveFormatBlock again. The decoder pointers lie inside mDecoderAlloc and must go with it.
KREL_RESULT celtClose(KREL_CODEC_STATE *state) {
  CodecCELT *celt = celtOf(state);
  if (celt->mPcmBufferAlloc) {
    KREL_Memory_Free(celt->mPcmBufferAlloc);
  }
  celt->mPcmBufferAlloc = nullptr;
  celt->mPcmBuffer = nullptr;
  celt->mPcmBufferBytes = 0;
  celt->mPcmReadPos = celt->mPcmValidBytes = 0;
  if (celt->mWaveFormatBlock) {
    KREL_Memory_Free(celt->mWaveFormatBlock);
  }
  celt->mWaveFormatBlock = nullptr;
  state->waveFormats = nullptr;
  if (celt->mDecoderAlloc) {
    KREL_Memory_Free(celt->mDecoderAlloc);
  }
  celt->mDecoderAlloc = nullptr;
  celt->mDecoderBlock = nullptr;
  std::memset(celt->mDecoders, 0, sizeof(celt->mDecoders));
  celt->mDecoderCount = 0;
  return KREL_OK;
}

// One step: per channel pair a header and a frame, decoded into 512 frames
// of c channels.
KREL_RESULT celtRead(KREL_CODEC_STATE *state, void *buffer, uint32_t, uint32_t *readOut) {
  // The requested size is ignored: a call writes a whole step of 1024 bytes per channel, so
  // `buffer` needs 6144 bytes for 6 channels.
  CodecCELT *celt = celtOf(state);
  *readOut = 0;
  const KREL_CODEC_WAVEFORMAT *wf = currentFormat(state, celt->mCurrentSubSound);
  if (!wf || !celt->mFile) {
    return KREL_ERR_INTERNAL;
  }
  const int c = wf->channels;
  const int pairs = (c + 1) / 2;
  if (c < 1 || c > CodecCELT::kMaxChannels || !celt->mBackend || pairs > celt->mDecoderCount) {
    return KREL_ERR_FORMAT;
  }
  int16_t *out = static_cast<int16_t *>(buffer);
  for (int p = 0; p < pairs; ++p) {
    uint8_t header[8];
    KREL_RESULT result = codecReadExactly(celt->mFile, header, sizeof(header));
    if (result != KREL_OK) {
      return result;
    }
    const uint32_t size = littleEndian32(header + 4);
    if (littleEndian32(header) != CodecCELT::kMarker || size > CodecCELT::kMaxFrameBytes) {
      return KREL_ERR_FORMAT;
    }
    result = codecReadExactly(celt->mFile, celt->mFrame, size);
    if (result != KREL_OK) {
      return result;
    }
    if (c <= 2) {
      if (celt->mBackend->decode(celt->mDecoders[0], celt->mFrame, static_cast<int>(size), out,
                                 CodecCELT::kFrames) != 0) {
        return KREL_ERR_INTERNAL;
      }
      *readOut += 1024u * static_cast<uint32_t>(c);
      return KREL_OK;
    }
    if (celt->mBackend->decode(celt->mDecoders[p], celt->mFrame, static_cast<int>(size), celt->mPairPcm,
                               CodecCELT::kFrames) != 0) {
      return KREL_ERR_INTERNAL;
    }
    // With 6 channels, pair 1 writes frame 10 to out[62] and out[63], as 10 x 6 + 2 = 62. Each
    // full pair adds 512 x 2 channels x 2 bytes = 2048.
    if (p < c / 2) {
      for (int i = 0; i < CodecCELT::kFrames; ++i) {
        out[i * c + 2 * p] = celt->mPairPcm[2 * i];
        out[i * c + 2 * p + 1] = celt->mPairPcm[2 * i + 1];
      }
      *readOut += 2048;
    } else {
      // The odd last channel takes the first 512 values its decoder gives.
      for (int i = 0; i < CodecCELT::kFrames; ++i) {
        out[i * c + c - 1] = celt->mPairPcm[i];
      }
      *readOut += 1024;
    }
  }
  return KREL_OK;
}

KREL_RESULT celtSetPosition(KREL_CODEC_STATE *state, int subSound, uint32_t position, KREL_TIMEUNIT) {
  CodecCELT *celt = celtOf(state);
  const KREL_CODEC_WAVEFORMAT *wf = currentFormat(state, subSound);
  if (!wf) {
    return KREL_ERR_INTERNAL;
  }
  // Starts one step early so that the decoder's carried-over state has built up by the wanted
  // sample. Position 1300 is step 2, rest 276: the file goes to step 1, sample 512, and 512 + 276
  // = 788 frames are dropped, reaching 1300.
  const uint32_t step = position / CodecCELT::kFrames;
  const uint32_t rest = position % CodecCELT::kFrames;
  const uint32_t drop = step == 0 ? rest : CodecCELT::kFrames + rest;
  // Every step takes the same bytes; a sample shorter than a step is one.
  uint32_t steps = wf->lengthInSamples / CodecCELT::kFrames;
  if (steps == 0) {
    steps = 1;
  }
  const uint64_t bytesPerStep = wf->lengthInBytes / steps;
  const uint64_t offset = step < 2 ? 0 : bytesPerStep * (step - 1);
  uint64_t target = static_cast<uint64_t>(celt->mDataOffset) + offset;
  if (offset > wf->lengthInBytes || target > 0xFFFFFFFFu) {
    target = celt->mDataOffset;
  }
  const KREL_RESULT result = state->seekFn(state->file, static_cast<uint32_t>(target), nullptr);
  if (result != KREL_OK) {
    return result;
  }
  const bool mark = !(celt->mFlags & kFlagKeepSkipMark);
  if (mark) {
    celt->mFlags |= kFlagSkipping;
  }
  const int channels = wf->channels > 0 ? wf->channels : 0;
  // 788 frames of stereo are 788 x 2 x 2 = 3152 bytes, asked for as 2048 and then 1104.
  uint64_t remaining = static_cast<uint64_t>(drop) * static_cast<uint64_t>(channels) * 2u;
  uint8_t scratch[kSkipPiece];
  while (remaining > 0) {
    const uint32_t ask = remaining < kSkipPiece ? static_cast<uint32_t>(remaining) : kSkipPiece;
    uint32_t got = 0;
    // Goes through Codec::read rather than celtRead, so that the unread rest of the last step
    // stays in the PCM buffer for the next read. A failure ends the skip, but the seek still
    // returns KREL_OK.
    if (celt->read(scratch, ask, &got) != KREL_OK) {
      break;
    }
    // Counting an empty read as done keeps the loop finite.
    if (got == 0) {
      got = ask;
    }
    remaining = got >= remaining ? 0 : remaining - got;
  }
  celt->mFlags &= static_cast<uint8_t>(~kFlagSkipping);
  return KREL_OK;
}

// Starts the decoders afresh in their existing memory. With no format there is nothing to reset,
// which counts as success.
KREL_RESULT celtReset(KREL_CODEC_STATE *state) {
  CodecCELT *celt = celtOf(state);
  const KREL_CODEC_WAVEFORMAT *wf = currentFormat(state, celt->mCurrentSubSound);
  if (!wf || wf->channels < 1) {
    return KREL_OK;
  }
  return celt->initDecoders(wf->channels < 2 ? wf->channels : 2);
}

KREL_RESULT celtGetMemoryUsed(KREL_CODEC_STATE *state, MemoryTracker *tracker) {
  CodecCELT *celt = celtOf(state);
  celt->mMemoryCounted = tracker != nullptr;
  return KREL_OK;
}

KREL_CODEC_DESCRIPTION_EX sDescription;

}  // namespace

void CodecCELT::setBackend(const CeltBackend *backend) { sBackend = backend; }

const CeltBackend *CodecCELT::backend() { return sBackend; }

KREL_RESULT CodecCELT::requireBackend() {
  if (sBackend) {
    return KREL_OK;
  }
  std::fprintf(stderr, "Krel: this build has no CELT decoder\n");
  return KREL_ERR_FORMAT;
}

KREL_RESULT CodecCELT::setUpDecoders(int channels) {
  KREL_RESULT result = requireBackend();
  if (result != KREL_OK) {
    return result;
  }
  if (channels < 1 || channels > kMaxChannels) {
    return KREL_ERR_FORMAT;
  }
  mBackend = sBackend;
  int error = 0;
  void *mode = mBackend->createMode(kRate, kFrames, &error);
  if (!mode || error != 0) {
    return KREL_ERR_INTERNAL;
  }
  // Sized for 2 channels so that one stride serves each decoder, mono included.
  const int size = mBackend->decoderSize(mode, 2);
  if (size <= 0 || size > (1 << 24)) {
    return KREL_ERR_INTERNAL;
  }
  const int pairs = (channels + 1) / 2;
  // Rounds up to a multiple of 16: a size of 1000 gives a stride of 1008. The 16 spare bytes in
  // the allocation leave room to align the first decoder as well.
  const uint32_t stride = (static_cast<uint32_t>(size) + 15u) & ~15u;
  void *alloc = KREL_Memory_Calloc(stride * static_cast<uint32_t>(pairs) + 16u);
  if (!alloc) {
    return KREL_ERR_MEMORY;
  }
  // The old block goes after the new one exists, so a failure above leaves the earlier decoders'
  // memory in place.
  if (mDecoderAlloc) {
    KREL_Memory_Free(mDecoderAlloc);
  }
  mCeltMode = mode;
  mDecoderAlloc = alloc;
  mDecoderBlock = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(alloc) + 15u) & ~uintptr_t{15});
  mDecoderStride = stride;
  // Slots past the last pair must be null; checkInvariants tests for that.
  std::memset(mDecoders, 0, sizeof(mDecoders));
  for (int p = 0; p < pairs; ++p) {
    mDecoders[p] = mDecoderBlock + stride * static_cast<uint32_t>(p);
  }
  mDecoderCount = pairs;
  return initDecoders(channels < 2 ? channels : 2);
}

KREL_RESULT CodecCELT::initDecoders(int channels) {
  for (int p = 0; p < mDecoderCount; ++p) {
    if (mBackend->initDecoder(mDecoders[p], mCeltMode, channels) != 0) {
      return KREL_ERR_INTERNAL;
    }
  }
  return KREL_OK;
}

// Not virtual in the base, so the asserts in Codec::read run the base check alone; this one must
// be called on a CodecCELT.
bool CodecCELT::checkInvariants() const {
  if (mDecoderCount < 0 || mDecoderCount > kMaxPairs) return false;
  if (mDecoderCount > 0 && (!mBackend || !mCeltMode || !mDecoderBlock)) return false;
  for (int p = 0; p < kMaxPairs; ++p) {
    if (p < mDecoderCount) {
      if (mDecoders[p] != mDecoderBlock + mDecoderStride * static_cast<uint32_t>(p)) return false;
    } else if (mDecoders[p]) {
      return false;
    }
  }
  return Codec::checkInvariants();
}

Codec *CodecCELT::construct(void *storage) { return new (storage) CodecCELT(); }

KREL_CODEC_DESCRIPTION_EX *CodecCELT::getDescription() {
  std::memset(&sDescription, 0, sizeof(sDescription));
  sDescription.name = "Krel CELT Codec";
  sDescription.version = 0x00010100;
  sDescription.timeUnits = KREL_TIMEUNIT_PCM;
  sDescription.open = celtOpen;
  sDescription.close = celtClose;
  sDescription.read = celtRead;
  sDescription.setPosition = celtSetPosition;
  sDescription.reset = celtReset;
  // Codec::getMemoryUsed casts this slot back, so the function's signature must match
  // KREL_CODEC_GETMEMORYCALLBACK exactly.
  sDescription.more[KREL_CODEC_MORE_GETMEMORYUSED] = reinterpret_cast<KREL_PLUGIN_FUNC>(celtGetMemoryUsed);
  sDescription.type = KREL_SOUND_TYPE_UNKNOWN;
  sDescription.size = sizeof(CodecCELT);
  sDescription.construct = construct;
  return &sDescription;
}

}  // namespace Krel
