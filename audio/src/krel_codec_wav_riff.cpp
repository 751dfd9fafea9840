// The RIFF chunk reader: a walk over 8-byte chunk headers (id, little-endian
// size, data, one pad byte after odd sizes) bounded by the enclosing body.
#include "audio/src/krel_codec_wav.h"

#include "audio/src/krel_file.h"
#include "audio/src/krel_memory.h"

#include <cstring>

namespace Krel {

namespace {

constexpr uint32_t kCueBytes = 24;
constexpr uint32_t kSmplBytes = 60;
constexpr uint32_t kNameChars = 255;
constexpr uint32_t kMaxCuePoints = 65536;

uint32_t le32(const uint8_t *p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

KREL_RESULT readFmt(RiffChunkTarget *target, File *file, uint32_t size) {
  const uint32_t bytes = size < CodecWav::kMaxFmtBytes ? size : CodecWav::kMaxFmtBytes;
  const uint32_t allocated = bytes < sizeof(WaveFormatHeader) ? sizeof(WaveFormatHeader) : bytes;
  WaveFormatHeader *header = static_cast<WaveFormatHeader *>(KREL_Memory_Calloc(allocated));
  if (!header) {
    return KREL_ERR_MEMORY;
  }
  // A second "fmt " replaces the first.
  if (*target->fmtHeader) {
    KREL_Memory_Free(*target->fmtHeader);
  }
  *target->fmtHeader = header;
  return codecReadExactly(file, header, bytes);
}

KREL_RESULT readCue(RiffChunkTarget *target, File *file, uint32_t size) {
  uint8_t word[4];
  KREL_RESULT result = codecReadExactly(file, word, 4);
  if (result != KREL_OK) {
    return result;
  }
  uint32_t count = le32(word);
  // A count larger than the chunk, or the file behind it, can hold is cut
  // to what they hold; cue ids are 16-bit, so more points name nothing new.
  uint32_t room = size >= 4 ? (size - 4) / kCueBytes : 0;
  uint32_t position = 0;
  if (file->tell(&position) == KREL_OK && file->mLength != File::kUnknownLength && file->mLength >= position) {
    const uint32_t fileRoom = (file->mLength - position) / kCueBytes;
    room = fileRoom < room ? fileRoom : room;
  }
  room = room < kMaxCuePoints ? room : kMaxCuePoints;
  if (count > room) {
    count = room;
  }
  if (count == 0) {
    return KREL_OK;
  }
  NamedSyncPoint *points = static_cast<NamedSyncPoint *>(KREL_Memory_Calloc(static_cast<uint32_t>(count * sizeof(NamedSyncPoint))));
  if (!points) {
    return KREL_ERR_MEMORY;
  }
  if (*target->syncPoints) {
    KREL_Memory_Free(*target->syncPoints);
  }
  *target->syncPoints = points;
  *target->syncPointCount = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t cue[kCueBytes];
    result = codecReadExactly(file, cue, kCueBytes);
    if (result != KREL_OK) {
      return result;
    }
    SyncPoint &point = points[i].point;
    point.name = points[i].nameBuffer;
    const int32_t offset = static_cast<int32_t>(le32(cue + 20));
    point.offset = offset < 0 ? 0 : static_cast<uint32_t>(offset);
    point.index = static_cast<int16_t>(le32(cue) & 0xFFFF);
    point.callerOwned = 1;
    *target->syncPointCount = static_cast<int32_t>(i + 1);
  }
  return KREL_OK;
}

KREL_RESULT readLabel(RiffChunkTarget *target, File *file, uint32_t size) {
  if (!*target->syncPoints || *target->syncPointCount == 0 || size < 4) {
    return KREL_OK;
  }
  uint8_t word[4];
  KREL_RESULT result = codecReadExactly(file, word, 4);
  if (result != KREL_OK) {
    return result;
  }
  const int16_t id = static_cast<int16_t>(le32(word) & 0xFFFF);
  NamedSyncPoint *found = nullptr;
  for (int i = 0; i < *target->syncPointCount; ++i) {
    if ((*target->syncPoints)[i].point.index == id) {
      found = &(*target->syncPoints)[i];
      break;
    }
  }
  if (!found) {
    return KREL_OK;
  }
  const uint32_t textBytes = size - 4 < kNameChars ? size - 4 : kNameChars;
  uint32_t got = 0;
  result = file->read(found->nameBuffer, 1, textBytes, &got);
  found->nameBuffer[got] = 0;
  return result == KREL_ERR_FILE_EOF ? KREL_OK : result;
}

KREL_RESULT readSmpl(RiffChunkTarget *target, File *file, uint32_t size) {
  uint8_t smpl[kSmplBytes];
  const uint32_t bytes = size < kSmplBytes ? size : kSmplBytes;
  uint32_t got = 0;
  const KREL_RESULT result = file->read(smpl, 1, bytes, &got);
  if (result != KREL_OK && result != KREL_ERR_FILE_EOF) {
    return result;
  }
  if (got == kSmplBytes && le32(smpl + 28) != 0) {
    target->codec->mLoopStart = le32(smpl + 36 + 8);
    target->codec->mLoopEnd = le32(smpl + 36 + 12);
  }
  return KREL_OK;
}

KREL_RESULT scan(RiffChunkTarget *target, uint32_t bodySize, int depth) {
  File *file = target->codec->mFile;
  uint32_t chunkPosition = 0;
  KREL_RESULT result = file->tell(&chunkPosition);
  if (result != KREL_OK) {
    return result;
  }
  uint64_t consumed = 4;
  while (consumed < bodySize) {
    result = codecSeekTo(file, chunkPosition);
    if (result != KREL_OK) {
      return result;
    }
    uint8_t header[8];
    result = codecReadExactly(file, header, 8);
    if (result != KREL_OK) {
      return result;
    }
    const uint32_t size = le32(header + 4);
    const uint32_t dataPosition = chunkPosition + 8;
    if (std::memcmp(header, "fmt ", 4) == 0) {
      result = readFmt(target, file, size);
    } else if (std::memcmp(header, "cue ", 4) == 0) {
      result = readCue(target, file, size);
    } else if (std::memcmp(header, "fact", 4) == 0) {
      uint8_t word[4];
      result = codecReadExactly(file, word, 4);
      if (result == KREL_OK) {
        target->waveFormat->lengthInSamples = le32(word);
      }
    } else if (std::memcmp(header, "LIST", 4) == 0) {
      uint8_t type[4];
      result = codecReadExactly(file, type, 4);
      if (result == KREL_OK && depth < CodecWav::kMaxListDepth) {
        result = scan(target, size, depth + 1);
      }
    } else if (std::memcmp(header, "labl", 4) == 0) {
      result = readLabel(target, file, size);
    } else if (std::memcmp(header, "smpl", 4) == 0) {
      result = readSmpl(target, file, size);
    } else if (std::memcmp(header, "data", 4) == 0) {
      if (target->codec->mDataOffset == 0xFFFFFFFFu) {
        // A cut file (or one written as a stream, size 0xFFFFFFFF) has only
        // the bytes it holds: the sound is never sized past them.
        uint32_t bytes = size;
        if (file->mLength != File::kUnknownLength) {
          const uint32_t held = file->mLength > dataPosition ? file->mLength - dataPosition : 0;
          bytes = bytes < held ? bytes : held;
        }
        target->waveFormat->lengthInBytes = bytes;
        target->codec->mDataOffset = dataPosition;
      }
      if (!(file->mFlags.load() & File::FLAG_SEEKABLE)) {
        return KREL_OK;
      }
    }
    if (result != KREL_OK) {
      return result;
    }
    // A chunk whose end lies past the file's signed 32-bit positions ends
    // the walk, so that no advance wraps back onto a chunk already read.
    const uint64_t advance = static_cast<uint64_t>(size) + (size & 1) + 8;
    if (chunkPosition + advance > 0x7FFFFFFFu) {
      return KREL_OK;
    }
    chunkPosition = static_cast<uint32_t>(chunkPosition + advance);
    consumed += advance;
  }
  return KREL_OK;
}

}  // namespace

KREL_RESULT riffReadChunks(RiffChunkTarget *target, uint32_t bodySize) {
  const KREL_RESULT result = scan(target, bodySize, 0);
  return result == KREL_ERR_FILE_EOF ? KREL_OK : result;
}

KREL_RESULT riffReadWrapper(Codec *codec, int32_t *syncPointCount, NamedSyncPoint **syncPoints, uint16_t *tagOut,
                            uint32_t *lengthOut, bool *foundOut) {
  *foundOut = false;
  uint8_t riff[12];
  KREL_RESULT result = codecReadExactly(codec->mFile, riff, 12);
  if (result == KREL_ERR_FILE_EOF) {
    return KREL_OK;
  }
  if (result != KREL_OK || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
    return result;
  }
  KREL_CODEC_WAVEFORMAT wrapper = {};
  WaveFormatHeader *fmt = nullptr;
  codec->mDataOffset = 0xFFFFFFFFu;
  RiffChunkTarget target = {codec, &wrapper, &fmt, syncPointCount, syncPoints};
  result = riffReadChunks(&target, le32(riff + 4));
  const uint16_t tag = fmt ? fmt->formatTag : 0;
  if (fmt) {
    KREL_Memory_Free(fmt);
  }
  if (result == KREL_OK && fmt && codec->mDataOffset != 0xFFFFFFFFu) {
    *tagOut = tag;
    *lengthOut = wrapper.lengthInBytes;
    *foundOut = true;
    return KREL_OK;
  }
  codec->mDataOffset = 0;
  codec->mLoopStart = 0;
  codec->mLoopEnd = 0;
  if (*syncPoints) {
    KREL_Memory_Free(*syncPoints);
  }
  *syncPoints = nullptr;
  *syncPointCount = 0;
  return result;
}

}  // namespace Krel
