#include "audio/src/krel_codec_flac.h"

#include "audio/src/krel_file.h"
#include "audio/src/krel_memory.h"

#include <cstring>
#include <new>

namespace Krel {

namespace {

constexpr uint32_t kUnknown = 0xFFFFFFFFu;
// The largest block the format can describe; used when STREAMINFO gives
// no maximum.
constexpr uint32_t kLargestBlock = 65535;

CodecFLAC *flacOf(KREL_CODEC_STATE *state) { return static_cast<CodecFLAC *>(Codec::fromState(state)); }

uint32_t bytesPerSample(KREL_SOUND_FORMAT format) {
  switch (format) {
    case KREL_SOUND_FORMAT_PCM8: return 1;
    case KREL_SOUND_FORMAT_PCM16: return 2;
    case KREL_SOUND_FORMAT_PCM24: return 3;
    default: return 0;
  }
}

// Krel FLAC codec - libFLAC's file callbacks

FLAC__StreamDecoderReadStatus fileRead(const FLAC__StreamDecoder *, FLAC__byte buffer[], size_t *bytes, void *client) {
  CodecFLAC *flac = static_cast<CodecFLAC *>(client);
  const uint32_t want = *bytes > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<uint32_t>(*bytes);
  uint32_t got = 0;
  flac->mLastReadResult = flac->mFile->read(buffer, 1, want, &got);
  *bytes = got;
  return got ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_ABORT;
}

FLAC__StreamDecoderSeekStatus fileSeek(const FLAC__StreamDecoder *, FLAC__uint64 offset, void *client) {
  CodecFLAC *flac = static_cast<CodecFLAC *>(client);
  const KREL_RESULT result = flac->mFile->seek(static_cast<int32_t>(static_cast<uint32_t>(offset)), 0);
  return result == KREL_OK ? FLAC__STREAM_DECODER_SEEK_STATUS_OK : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus fileTell(const FLAC__StreamDecoder *, FLAC__uint64 *offset, void *client) {
  uint32_t position = 0;
  if (static_cast<CodecFLAC *>(client)->mFile->tell(&position) != KREL_OK) {
    return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
  }
  *offset = position;
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus fileLength(const FLAC__StreamDecoder *, FLAC__uint64 *length, void *client) {
  uint32_t size = 0;
  if (static_cast<CodecFLAC *>(client)->mFile->getSize(&size) != KREL_OK) {
    return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
  }
  *length = size;
  return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool fileEnd(const FLAC__StreamDecoder *, void *client) {
  File *file = static_cast<CodecFLAC *>(client)->mFile;
  uint32_t position = 0;
  uint32_t size = 0;
  if (file->tell(&position) != KREL_OK || file->getSize(&size) != KREL_OK || size == File::kUnknownLength) {
    return false;
  }
  return position >= size;
}

// Krel FLAC codec - decoded frames and metadata

template <uint32_t Bytes>
void interleave(uint8_t *out, const FLAC__int32 *const channels[], uint32_t channelCount, uint32_t frames) {
  for (uint32_t i = 0; i < frames; ++i) {
    for (uint32_t c = 0; c < channelCount; ++c) {
      const uint32_t v = static_cast<uint32_t>(channels[c][i]);
      out[0] = static_cast<uint8_t>(v);
      if (Bytes > 1) out[1] = static_cast<uint8_t>(v >> 8);
      if (Bytes > 2) out[2] = static_cast<uint8_t>(v >> 16);
      out += Bytes;
    }
  }
}

FLAC__StreamDecoderWriteStatus writeFrame(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                          const FLAC__int32 *const buffer[], void *client) {
  CodecFLAC *flac = static_cast<CodecFLAC *>(client);
  flac->mFrameBytesDecoded = 0;
  const KREL_CODEC_WAVEFORMAT *wf = flac->mState.waveFormats;
  if (!flac->mPcmBuffer || !wf) {
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  // A frame of another channel count than the stream's has no place here.
  const uint32_t channels = static_cast<uint32_t>(wf->channels);
  if (frame->header.channels != channels) {
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  const uint32_t frames = frame->header.blocksize < flac->mBlockFrames ? frame->header.blocksize : flac->mBlockFrames;
  switch (bytesPerSample(wf->format)) {
    case 1: interleave<1>(flac->mPcmBuffer, buffer, channels, frames); break;
    case 2: interleave<2>(flac->mPcmBuffer, buffer, channels, frames); break;
    case 3: interleave<3>(flac->mPcmBuffer, buffer, channels, frames); break;
    default: return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  flac->mFrameBytesDecoded = frames * static_cast<uint32_t>(wf->frameBytes);
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void takeStreamInfo(CodecFLAC *flac, const FLAC__StreamMetadata_StreamInfo &info) {
  KREL_CODEC_WAVEFORMAT *wf = flac->mState.waveFormats;
  flac->mHaveStreamInfo = true;
  flac->mBitsPerSample = info.bits_per_sample;
  flac->mTotalSamples = info.total_samples;
  flac->mBlockFrames = info.max_blocksize ? info.max_blocksize : kLargestBlock;
  switch (info.bits_per_sample) {
    case 8: wf->format = KREL_SOUND_FORMAT_PCM8; break;
    case 16: wf->format = KREL_SOUND_FORMAT_PCM16; break;
    case 24: wf->format = KREL_SOUND_FORMAT_PCM24; break;
    case 32: wf->format = KREL_SOUND_FORMAT_PCM32; break;
    default: break;
  }
  wf->channels = static_cast<int32_t>(info.channels);
  wf->frequency = static_cast<int32_t>(info.sample_rate);
  wf->lengthInSamples = info.total_samples ? static_cast<uint32_t>(info.total_samples) : kUnknown;
}

// Each "NAME=value" comment shorter than kMaxCommentBytes: the name and
// the value (the tag list adds the terminating zero).
void takeComments(CodecFLAC *flac, const FLAC__StreamMetadata_VorbisComment &comments) {
  char text[CodecFLAC::kMaxCommentBytes];
  for (FLAC__uint32 i = 0; i < comments.num_comments; ++i) {
    const FLAC__StreamMetadata_VorbisComment_Entry &entry = comments.comments[i];
    if (!entry.entry || entry.length >= CodecFLAC::kMaxCommentBytes) {
      continue;
    }
    const void *equals = std::memchr(entry.entry, '=', entry.length);
    if (!equals) {
      continue;
    }
    const uint32_t nameBytes = static_cast<uint32_t>(static_cast<const FLAC__byte *>(equals) - entry.entry);
    std::memcpy(text, entry.entry, entry.length);
    text[nameBytes] = 0;
    text[entry.length] = 0;
    const uint32_t valueBytes = entry.length - nameBytes - 1;
    flac->mState.tagFn(&flac->mState, CodecFLAC::kTagVorbisComment, text, text + nameBytes + 1, valueBytes,
                       KREL_TAGDATATYPE_STRING, 0);
  }
}

void takeMetadata(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *metadata, void *client) {
  CodecFLAC *flac = static_cast<CodecFLAC *>(client);
  if (!flac->mState.waveFormats) {
    return;
  }
  if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO) {
    takeStreamInfo(flac, metadata->data.stream_info);
  } else if (metadata->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
    takeComments(flac, metadata->data.vorbis_comment);
  }
}

void ignoreError(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *) {}

// Krel FLAC codec - the codec callbacks

void releaseDecoder(CodecFLAC *flac) {
  if (flac->mDecoder) {
    FLAC__stream_decoder_finish(flac->mDecoder);
    FLAC__stream_decoder_delete(flac->mDecoder);
    flac->mDecoder = nullptr;
  }
  if (flac->mPcmBufferAlloc) {
    KREL_Memory_Free(flac->mPcmBufferAlloc);
  }
  flac->mPcmBufferAlloc = nullptr;
  flac->mPcmBuffer = nullptr;
  flac->mPcmBufferBytes = 0;
  flac->mPcmReadPos = 0;
  flac->mPcmValidBytes = 0;
  flac->mFrameBytesDecoded = 0;
  flac->mFrameReady = false;
  if (flac->mState.waveFormats) {
    KREL_Memory_Free(flac->mState.waveFormats);
    flac->mState.waveFormats = nullptr;
  }
}

// The result of a decode that failed: the end of the stream is 22.
KREL_RESULT decodeFailure(CodecFLAC *flac) {
  switch (FLAC__stream_decoder_get_state(flac->mDecoder)) {
    case FLAC__STREAM_DECODER_END_OF_STREAM: return KREL_ERR_FILE_EOF;
    case FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR: return KREL_ERR_MEMORY;
    default: return flac->mLastReadResult == KREL_ERR_FILE_EOF ? KREL_ERR_FILE_EOF : KREL_ERR_FILE_BAD;
  }
}

// After a decode or a seek: decoding resumes after the frame just decoded.
void noteResumeByte(CodecFLAC *flac) {
  FLAC__uint64 position = 0;
  if (FLAC__stream_decoder_get_decode_position(flac->mDecoder, &position)) {
    flac->mResumeByte = position;
  }
}

// The file had no data yet (21) and the decoder gave up on the read: it is
// flushed and starts again after the last frame decoded (a file that
// cannot seek loses the frame it was reading).
KREL_RESULT resumeAfterStarving(CodecFLAC *flac) {
  flac->mLastReadResult = KREL_OK;
  if (!FLAC__stream_decoder_flush(flac->mDecoder)) {
    return KREL_ERR_MEMORY;
  }
  if (flac->mFile->mFlags.load() & File::FLAG_SEEKABLE) {
    const KREL_RESULT result = flac->mFile->seek(static_cast<int32_t>(static_cast<uint32_t>(flac->mResumeByte)), 0);
    if (result != KREL_OK) {
      return result;
    }
  }
  return KREL_ERR_FILE_STARVED;
}

KREL_RESULT startDecoder(CodecFLAC *flac, KREL_MODE mode) {
  flac->mDecoder = FLAC__stream_decoder_new();
  if (!flac->mDecoder || !FLAC__stream_decoder_set_md5_checking(flac->mDecoder, false) ||
      !FLAC__stream_decoder_set_metadata_respond(flac->mDecoder, FLAC__METADATA_TYPE_VORBIS_COMMENT) ||
      FLAC__stream_decoder_init_stream(flac->mDecoder, fileRead, fileSeek, fileTell, fileLength, fileEnd, writeFrame,
                                       takeMetadata, ignoreError, flac) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    return KREL_ERR_FILE_BAD;
  }
  KREL_CODEC_WAVEFORMAT *wf = static_cast<KREL_CODEC_WAVEFORMAT *>(KREL_Memory_Calloc(sizeof(KREL_CODEC_WAVEFORMAT)));
  if (!wf) {
    return KREL_ERR_MEMORY;
  }
  flac->mState.waveFormats = wf;
  if (!FLAC__stream_decoder_process_until_end_of_metadata(flac->mDecoder)) {
    return FLAC__stream_decoder_get_state(flac->mDecoder) == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR
               ? KREL_ERR_MEMORY
               : KREL_ERR_FILE_BAD;
  }
  if (!flac->mHaveStreamInfo) {
    return KREL_ERR_FILE_BAD;
  }
  noteResumeByte(flac);
  if (flac->mTotalSamples == 0 && !(mode & KREL_MODE_STREAM)) {
    return KREL_ERR_FILE_BAD;
  }
  KREL_RESULT result = flac->mFile->getSize(&wf->lengthInBytes);
  if (result != KREL_OK) {
    return result;
  }
  flac->mDataOffset = 0;
  // Only 8-, 16- and 24-bit samples have a packing here; a rate of 0 is
  // no sound.
  const uint32_t unit = bytesPerSample(wf->format);
  if (unit * 8 != flac->mBitsPerSample || wf->frequency <= 0) {
    return KREL_ERR_FORMAT;
  }
  wf->frameBytes = static_cast<int32_t>(unit) * wf->channels;
  const uint32_t bytes = flac->mBlockFrames * static_cast<uint32_t>(wf->frameBytes);
  flac->mPcmBufferAlloc = KREL_Memory_Alloc(bytes);
  if (!flac->mPcmBufferAlloc) {
    return KREL_ERR_MEMORY;
  }
  flac->mPcmBuffer = static_cast<uint8_t *>(flac->mPcmBufferAlloc);
  flac->mPcmBufferBytes = bytes;
  flac->mSamplesPerBlock = flac->mBlockFrames;
  return KREL_OK;
}

KREL_RESULT flacOpen(KREL_CODEC_STATE *state, KREL_MODE mode, KREL_SOUND_CREATE_INFO *) {
  CodecFLAC *flac = flacOf(state);
  flac->mType = KREL_SOUND_TYPE_FLAC;
  state->subSoundCount = 0;
  state->waveFormats = nullptr;
  if (!flac->mFile) {
    return KREL_ERR_INTERNAL;
  }
  KREL_RESULT result = state->seekFn(state->file, 0, nullptr);
  if (result != KREL_OK) {
    return result;
  }
  uint8_t signature[4];
  uint32_t got = 0;
  result = state->readFn(state->file, signature, 4, &got, nullptr);
  if (result != KREL_OK) {
    return result;
  }
  if (got < 4) {
    return KREL_ERR_FILE_BAD;
  }
  if (std::memcmp(signature, "fLaC", 4) != 0) {
    return KREL_ERR_FORMAT;
  }
  result = state->seekFn(state->file, 0, nullptr);
  if (result == KREL_OK) {
    result = startDecoder(flac, mode);
  }
  if (result != KREL_OK) {
    releaseDecoder(flac);
    return result;
  }
  KREL_ASSERT(flac->checkOpenInvariants());
  return KREL_OK;
}

KREL_RESULT flacClose(KREL_CODEC_STATE *state) {
  releaseDecoder(flacOf(state));
  return KREL_OK;
}

KREL_RESULT flacRead(KREL_CODEC_STATE *state, void *buffer, uint32_t bytes, uint32_t *readOut) {
  CodecFLAC *flac = flacOf(state);
  *readOut = 0;
  if (!flac->mDecoder) {
    return KREL_ERR_INVALID_PARAM;
  }
  if (!flac->mFrameReady) {
    flac->mFrameBytesDecoded = 0;
    const bool decoded = FLAC__stream_decoder_process_single(flac->mDecoder);
    if (flac->mLastReadResult == KREL_ERR_FILE_STARVED &&
        FLAC__stream_decoder_get_state(flac->mDecoder) == FLAC__STREAM_DECODER_ABORTED) {
      return resumeAfterStarving(flac);
    }
    if (!decoded) {
      return decodeFailure(flac);
    }
    noteResumeByte(flac);
  }
  flac->mFrameReady = false;
  uint32_t delivered = flac->mFrameBytesDecoded;
  // A decoder that stopped (at the end, or aborted) decodes nothing more.
  if (delivered == 0 && FLAC__stream_decoder_get_state(flac->mDecoder) >= FLAC__STREAM_DECODER_END_OF_STREAM) {
    return decodeFailure(flac);
  }
  if (buffer != flac->mPcmBuffer) {
    delivered = delivered < bytes ? delivered : bytes;
    std::memcpy(buffer, flac->mPcmBuffer, delivered);
  }
  *readOut = delivered;
  return KREL_OK;
}

KREL_RESULT flacSetPosition(KREL_CODEC_STATE *state, int, uint32_t position, KREL_TIMEUNIT) {
  CodecFLAC *flac = flacOf(state);
  if (!flac->mDecoder) {
    return KREL_ERR_INVALID_PARAM;
  }
  if (!(flac->mFile->mFlags.load() & File::FLAG_SEEKABLE)) {
    return KREL_OK;
  }
  flac->mFrameReady = false;
  flac->mFrameBytesDecoded = 0;
  if (!FLAC__stream_decoder_seek_absolute(flac->mDecoder, position)) {
    // A failed seek leaves the decoder unusable until it is flushed.
    FLAC__stream_decoder_flush(flac->mDecoder);
    return KREL_ERR_INTERNAL;
  }
  noteResumeByte(flac);
  flac->mFrameReady = true;
  return KREL_OK;
}

KREL_CODEC_DESCRIPTION_EX sDescription;

}  // namespace

bool CodecFLAC::checkOpenInvariants() const {
  const KREL_CODEC_WAVEFORMAT *wf = mState.waveFormats;
  if (!mDecoder || !wf || wf->channels < 1 || wf->channels > 8) {
    return false;
  }
  const uint32_t unit = bytesPerSample(wf->format);
  if (unit == 0 || wf->frameBytes != static_cast<int32_t>(unit) * wf->channels) {
    return false;
  }
  if (!mPcmBuffer || mPcmBufferBytes != mBlockFrames * static_cast<uint32_t>(wf->frameBytes) ||
      mFrameBytesDecoded > mPcmBufferBytes) {
    return false;
  }
  return checkInvariants();
}

Codec *CodecFLAC::construct(void *storage) { return new (storage) CodecFLAC(); }

KREL_CODEC_DESCRIPTION_EX *CodecFLAC::getDescription() {
  std::memset(&sDescription, 0, sizeof(sDescription));
  sDescription.name = "Krel FLAC Codec";
  sDescription.version = 0x00010100;
  sDescription.timeUnits = KREL_TIMEUNIT_PCM;
  sDescription.open = flacOpen;
  sDescription.close = flacClose;
  sDescription.read = flacRead;
  sDescription.setPosition = flacSetPosition;
  sDescription.type = KREL_SOUND_TYPE_FLAC;
  sDescription.size = sizeof(CodecFLAC);
  sDescription.construct = construct;
  return &sDescription;
}

}  // namespace Krel
