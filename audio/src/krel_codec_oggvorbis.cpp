#include "audio/src/krel_codec_oggvorbis.h"

#include "audio/src/krel_codec_wav.h"
#include "audio/src/krel_file.h"
#include "audio/src/krel_memory.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

namespace Krel {

namespace {

constexpr uint32_t kUnknown = 0xFFFFFFFFu;
constexpr uint32_t kStreamLength = 0x7FFFFFFFu;
constexpr int kHole = -3;          // OV_HOLE
constexpr int kReadError = -128;   // OV_EREAD
constexpr int kInvalidCall = -131;  // OV_EINVAL
// Holes one read steps over before it reports an empty success.
constexpr int kMaxHoles = 16;

CodecOggVorbis *oggOf(KREL_CODEC_STATE *state) { return static_cast<CodecOggVorbis *>(Codec::fromState(state)); }

// Library file callbacks over an OggVorbisSource. The library reads 0
// elements with errno set as a read error and 0 with errno clear as the
// end of the data.
size_t sourceRead(void *buffer, size_t size, size_t count, void *data) {
  OggVorbisSource *source = static_cast<OggVorbisSource *>(data);
  uint32_t position = 0;
  if (size == 0 || count == 0 || source->file->tell(&position) != KREL_OK) {
    errno = size == 0 || count == 0 ? 0 : EIO;
    return 0;
  }
  size_t room = count;
  if (source->end != kUnknown) {
    const uint32_t left = position < source->end ? source->end - position : 0;
    room = left / size < count ? left / size : count;
  }
  const uint32_t items = room > UINT32_MAX / size ? static_cast<uint32_t>(UINT32_MAX / size) : static_cast<uint32_t>(room);
  uint32_t got = 0;
  const KREL_RESULT result = items ? source->file->read(buffer, static_cast<uint32_t>(size), items, &got) : KREL_OK;
  if (result != KREL_OK && result != KREL_ERR_FILE_EOF && got == 0) {
    source->starved = result == KREL_ERR_FILE_STARVED;
    errno = source->starved ? EAGAIN : EIO;
    return 0;
  }
  source->starved = false;
  errno = 0;
  return got;
}

// -1 for a file that cannot seek and for every failure: the engine's
// result codes are positive, and the library takes anything but -1 as done.
int sourceSeek(void *data, ogg_int64_t offset, int origin) {
  OggVorbisSource *source = static_cast<OggVorbisSource *>(data);
  File *file = source->file;
  if (!(file->mFlags.load() & File::FLAG_SEEKABLE)) {
    return -1;
  }
  ogg_int64_t base = source->start;
  if (origin == 1) {
    uint32_t position = 0;
    if (file->tell(&position) != KREL_OK) {
      return -1;
    }
    base = position;
  } else if (origin == 2) {
    uint32_t size = source->end;
    if (size == kUnknown && file->getSize(&size) != KREL_OK) {
      return -1;
    }
    base = size;
  } else if (origin != 0) {
    return -1;
  }
  const ogg_int64_t target = base + offset;
  const ogg_int64_t end = source->end == kUnknown ? INT32_MAX : source->end;
  if (offset < INT32_MIN || offset > INT32_MAX || target < source->start || target > end) {
    return -1;
  }
  return file->seek(static_cast<int32_t>(target), 0) == KREL_OK ? 0 : -1;
}

long sourceTell(void *data) {
  OggVorbisSource *source = static_cast<OggVorbisSource *>(data);
  uint32_t position = 0;
  if (source->file->tell(&position) != KREL_OK || position < source->start) {
    return -1;
  }
  return static_cast<long>(position - source->start);
}

// Splits "NAME=value" at its first '='; false when there is none.
bool splitComment(const char *comment, int length, char *name, uint32_t nameBytes, const char **valueOut) {
  const char *equals = static_cast<const char *>(std::memchr(comment, '=', static_cast<size_t>(length)));
  if (!equals) {
    return false;
  }
  size_t nameLength = static_cast<size_t>(equals - comment);
  if (nameLength >= nameBytes) {
    nameLength = nameBytes - 1;
  }
  std::memcpy(name, comment, nameLength);
  name[nameLength] = 0;
  *valueOut = equals + 1;
  return true;
}

// The current link's comments as tags. At open (unique 0) comments
// without '=' are skipped; at read (unique 1) they go under "NONAME".
KREL_RESULT reportComments(CodecOggVorbis *ogg, int unique) {
  vorbis_comment *comments = ov_comment(&ogg->mVorbisFile, -1);
  if (!comments || !comments->user_comments || !comments->comment_lengths) {
    return KREL_OK;
  }
  KREL_CODEC_STATE *state = &ogg->mState;
  for (int i = 0; i < comments->comments; ++i) {
    const char *text = comments->user_comments[i];
    const int length = comments->comment_lengths[i];
    if (!text || length < 0) {
      continue;
    }
    char name[256];
    const char *value = nullptr;
    uint32_t valueLength = 0;
    if (splitComment(text, length, name, sizeof(name), &value)) {
      valueLength = static_cast<uint32_t>(length - (value - text));
    } else if (unique) {
      std::strcpy(name, "NONAME");
      value = text;
      valueLength = static_cast<uint32_t>(length);
    } else {
      continue;
    }
    const KREL_RESULT result =
        state->tagFn(state, CodecOggVorbis::kTagComment, name, value, valueLength, KREL_TAGDATATYPE_STRING, unique);
    if (result != KREL_OK) {
      return result;
    }
  }
  return KREL_OK;
}

void dropSyncPoints(CodecOggVorbis *ogg) {
  if (ogg->mSyncPoints) {
    KREL_Memory_Free(ogg->mSyncPoints);
  }
  ogg->mSyncPoints = nullptr;
  ogg->mSyncPointCount = 0;
}

KREL_RESULT oggClose(KREL_CODEC_STATE *state) {
  CodecOggVorbis *ogg = oggOf(state);
  if (ogg->mOpen) {
    ov_clear(&ogg->mVorbisFile);
    ogg->mOpen = false;
  }
  dropSyncPoints(ogg);
  state->waveFormats = nullptr;
  return KREL_OK;
}

// The RIFF WAVE wrapper: tag 0x6750 makes its data chunk the Ogg stream,
// another tag is not this codec's. *lengthOut stays kUnknown without one.
KREL_RESULT readWrapper(CodecOggVorbis *ogg, uint32_t *lengthOut) {
  uint16_t tag = 0;
  bool found = false;
  const KREL_RESULT result = riffReadWrapper(ogg, &ogg->mSyncPointCount, &ogg->mSyncPoints, &tag, lengthOut, &found);
  if (result != KREL_OK) {
    return result;
  }
  if (found && tag != CodecOggVorbis::kRiffFormatTag) {
    return KREL_ERR_FORMAT;
  }
  if (!found) {
    *lengthOut = kUnknown;
  }
  return KREL_OK;
}

KREL_RESULT openStream(CodecOggVorbis *ogg) {
  KREL_CODEC_STATE *state = &ogg->mState;
  File *file = ogg->mFile;
  KREL_RESULT result = codecSeekTo(file, 0);
  if (result != KREL_OK) {
    return result;
  }
  uint32_t wrappedLength = kUnknown;
  result = readWrapper(ogg, &wrappedLength);
  if (result != KREL_OK) {
    return result;
  }
  result = codecSeekTo(file, ogg->mDataOffset);
  if (result != KREL_OK) {
    return result;
  }
  uint8_t signature[4];
  result = codecReadExactly(file, signature, 4);
  if (result == KREL_ERR_FILE_EOF || (result == KREL_OK && std::memcmp(signature, "OggS", 4) != 0)) {
    return KREL_ERR_FORMAT;
  }
  if (result != KREL_OK) {
    return result;
  }
  uint32_t fileSize = kUnknown;
  if (wrappedLength == kUnknown && file->getSize(&fileSize) != KREL_OK) {
    fileSize = kUnknown;
  }
  result = codecSeekTo(file, ogg->mDataOffset);
  if (result != KREL_OK) {
    return result;
  }

  ogg->mSource.file = file;
  ogg->mSource.start = ogg->mDataOffset;
  ogg->mSource.end = kUnknown;
  ogg->mSource.starved = false;
  if (wrappedLength != kUnknown) {
    ogg->mSource.end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{ogg->mDataOffset} + wrappedLength, kUnknown - 1));
  }
  const int opened = ov_open_callbacks(&ogg->mSource, &ogg->mVorbisFile, nullptr, 0, CodecOggVorbis::fileCallbacks());
  if (opened < 0) {
    return opened == CodecOggVorbis::kLibraryOutOfMemory ? KREL_ERR_MEMORY : KREL_ERR_FORMAT;
  }
  ogg->mOpen = true;
  const vorbis_info *info = ov_info(&ogg->mVorbisFile, -1);
  if (!info || info->channels < 1 || info->channels > 255 || info->rate < 1 || info->rate > INT32_MAX) {
    return KREL_ERR_FORMAT;
  }
  result = reportComments(ogg, 0);
  if (result != KREL_OK) {
    return result;
  }

  KREL_CODEC_WAVEFORMAT &wf = ogg->mWaveFormat;
  std::memset(&wf, 0, sizeof(wf));
  wf.format = KREL_SOUND_FORMAT_PCM16;
  wf.channels = info->channels;
  wf.frequency = static_cast<int32_t>(info->rate);
  wf.frameBytes = info->channels * 2;
  wf.lengthInBytes = kUnknown;
  if (wrappedLength != kUnknown) {
    wf.lengthInBytes = wrappedLength;
  } else if (fileSize != kUnknown) {
    wf.lengthInBytes = fileSize - ogg->mDataOffset;
  }
  wf.loopStart = ogg->mLoopStart;
  wf.loopEnd = ogg->mLoopEnd;
  if (ov_seekable(&ogg->mVorbisFile)) {
    const long links = ov_streams(&ogg->mVorbisFile);
    ogg_int64_t total = 0;
    for (long i = 0; i < links; ++i) {
      const ogg_int64_t samples = ov_pcm_total(&ogg->mVorbisFile, static_cast<int>(i));
      if (samples < 0) {
        return KREL_ERR_FORMAT;
      }
      total += samples;
      if (total >= static_cast<ogg_int64_t>(kUnknown)) {
        total = kUnknown - 1;  // a length the file cannot hold stays a known one
      }
    }
    if (links <= 0 || total == 0) {
      return KREL_ERR_FORMAT;
    }
    wf.lengthInSamples = static_cast<uint32_t>(total);
    // The library's open can leave a chain of short links standing past
    // its first link.
    if (ov_pcm_tell(&ogg->mVorbisFile) != 0) {
      const int seek = ov_pcm_seek(&ogg->mVorbisFile, 0);
      if (seek < 0) {
        return seek == CodecOggVorbis::kLibraryOutOfMemory ? KREL_ERR_MEMORY : KREL_ERR_FORMAT;
      }
    }
  } else {
    wf.lengthInSamples = kStreamLength;
  }
  if (ogg->mDataOffset == 0) {
    const ogg_int64_t headers = ov_raw_tell(&ogg->mVorbisFile);
    ogg->mDataOffset = headers > 0 && headers < static_cast<ogg_int64_t>(kUnknown) ? static_cast<uint32_t>(headers) : 0;
  }
  state->waveFormats = &wf;
  return KREL_OK;
}

KREL_RESULT oggOpen(KREL_CODEC_STATE *state, KREL_MODE, KREL_SOUND_CREATE_INFO *) {
  CodecOggVorbis *ogg = oggOf(state);
  ogg->mType = KREL_SOUND_TYPE_OGGVORBIS;
  state->subSoundCount = 0;
  state->waveFormats = nullptr;
  ogg->mDataOffset = 0;
  if (!ogg->mFile) {
    return KREL_ERR_INVALID_PARAM;
  }
  const KREL_RESULT result = openStream(ogg);
  if (result != KREL_OK) {
    oggClose(state);
    ogg->mDataOffset = 0;
    ogg->mLoopStart = 0;
    ogg->mLoopEnd = 0;
  }
  return result;
}

KREL_RESULT oggRead(KREL_CODEC_STATE *state, void *buffer, uint32_t bytes, uint32_t *readOut) {
  CodecOggVorbis *ogg = oggOf(state);
  *readOut = 0;
  if (!ogg->mOpen || !state->waveFormats) {
    return KREL_ERR_INVALID_PARAM;
  }
  const int length = bytes > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(bytes);
  int link = 0;
  // A hole (a gap in the pages, or a stream's next link) is read past, so
  // that an empty success does not pass for a stalled source.
  long got = kHole;
  ogg->mSource.starved = false;
  for (int holes = 0; got == kHole && holes < kMaxHoles; ++holes) {
    got = ov_read(&ogg->mVorbisFile, static_cast<char *>(buffer), length, 0, 2, 1, &link);
  }
  // A file that has no bytes yet is no end: the library reads again next
  // time.
  if ((got == 0 || got == kReadError) && ogg->mSource.starved) {
    return KREL_ERR_FILE_STARVED;
  }
  if (got == CodecOggVorbis::kLibraryOutOfMemory) {
    return KREL_ERR_MEMORY;
  }
  if (got == kHole) {
    return KREL_OK;
  }
  if (got == kInvalidCall) {
    return KREL_ERR_INVALID_PARAM;
  }
  if (got <= 0) {
    return KREL_ERR_FILE_EOF;
  }
  const uint32_t frameBytes = static_cast<uint32_t>(ogg->mWaveFormat.channels) * 2;
  CodecOggVorbis::reorderChannels(static_cast<int16_t *>(buffer), static_cast<uint32_t>(got) / frameBytes,
                                  ogg->mWaveFormat.channels);
  *readOut = static_cast<uint32_t>(got);
  const KREL_RESULT result = reportComments(ogg, 1);
  // Each comment is reported once: a chained link's own list is filled
  // anew when the library moves to it.
  if (vorbis_comment *comments = ov_comment(&ogg->mVorbisFile, -1)) {
    vorbis_comment_clear(comments);
    vorbis_comment_init(comments);
  }
  return result;
}

KREL_RESULT oggSetPosition(KREL_CODEC_STATE *state, int, uint32_t position, KREL_TIMEUNIT) {
  CodecOggVorbis *ogg = oggOf(state);
  if (!ogg->mOpen) {
    return KREL_ERR_INVALID_PARAM;
  }
  const int result = ov_pcm_seek(&ogg->mVorbisFile, static_cast<ogg_int64_t>(position));
  if (result < 0) {
    return result == CodecOggVorbis::kLibraryOutOfMemory ? KREL_ERR_MEMORY : KREL_ERR_FILE_CANNOT_SEEK;
  }
  return KREL_OK;
}

KREL_RESULT oggSoundCreated(KREL_CODEC_STATE *state, int subSound, SoundI *sound) {
  CodecOggVorbis *ogg = oggOf(state);
  return riffHandSyncPoints(sound, subSound, &ogg->mSyncPoints, &ogg->mSyncPointCount);
}

// Adds the decoder byte counter once per tracker pass; null ends the pass.
KREL_RESULT oggGetMemoryUsed(KREL_CODEC_STATE *state, MemoryTracker *tracker) {
  CodecOggVorbis *ogg = oggOf(state);
  if (!tracker) {
    ogg->mMemoryCounted = false;
    return KREL_OK;
  }
  if (!ogg->mMemoryCounted) {
    MemoryTracker::add(tracker, 0, 0x80, ogg->mDecoderBytes);
    ogg->mMemoryCounted = true;
  }
  return KREL_OK;
}

KREL_CODEC_DESCRIPTION_EX sDescription;

}  // namespace

ov_callbacks CodecOggVorbis::fileCallbacks() {
  ov_callbacks callbacks = {};
  callbacks.read_func = sourceRead;
  callbacks.seek_func = sourceSeek;
  callbacks.close_func = nullptr;
  callbacks.tell_func = sourceTell;
  return callbacks;
}

void CodecOggVorbis::reorderChannels(int16_t *samples, uint32_t frames, int channels) {
  static const int kSix[6] = {0, 2, 1, 5, 3, 4};
  static const int kEight[8] = {0, 2, 1, 7, 5, 6, 3, 4};
  const int *order = channels == 6 ? kSix : channels == 8 ? kEight : nullptr;
  if (!order) {
    return;
  }
  int16_t frame[8];
  for (uint32_t f = 0; f < frames; ++f) {
    int16_t *p = samples + static_cast<size_t>(f) * channels;
    std::memcpy(frame, p, sizeof(int16_t) * channels);
    for (int c = 0; c < channels; ++c) p[c] = frame[order[c]];
  }
}

bool CodecOggVorbis::checkInvariants() const {
  if ((mSyncPoints == nullptr) != (mSyncPointCount == 0) || mSource.start > mSource.end) {
    return false;
  }
  if (mOpen && mSource.file != mFile) {
    return false;
  }
  if (mState.waveFormats) {
    if (!mOpen || mState.waveFormats != &mWaveFormat || mWaveFormat.channels < 1 || mWaveFormat.channels > 255 ||
        mWaveFormat.frameBytes != mWaveFormat.channels * 2) {
      return false;
    }
  }
  return Codec::checkInvariants();
}

Codec *CodecOggVorbis::construct(void *storage) { return new (storage) CodecOggVorbis(); }

KREL_CODEC_DESCRIPTION_EX *CodecOggVorbis::getDescription() {
  std::memset(&sDescription, 0, sizeof(sDescription));
  sDescription.name = "Krel Ogg Vorbis Codec";
  sDescription.version = 0x00010100;
  sDescription.timeUnits = KREL_TIMEUNIT_PCM;
  sDescription.open = oggOpen;
  sDescription.close = oggClose;
  sDescription.read = oggRead;
  sDescription.setPosition = oggSetPosition;
  sDescription.soundCreate = oggSoundCreated;
  sDescription.more[KREL_CODEC_MORE_GETMEMORYUSED] = reinterpret_cast<KREL_PLUGIN_FUNC>(oggGetMemoryUsed);
  sDescription.type = KREL_SOUND_TYPE_OGGVORBIS;
  sDescription.size = sizeof(CodecOggVorbis);
  sDescription.construct = construct;
  return &sDescription;
}

}  // namespace Krel
