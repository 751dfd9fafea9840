#include "audio/src/krel_codec_tag.h"

#include "audio/src/krel_file.h"
#include "audio/src/krel_memory.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace Krel {

namespace {

constexpr uint32_t kId3v1Bytes = 128;
constexpr uint8_t kFooterFlag = 0x10;
constexpr uint32_t kMaxSeek = 0x7FFFFFFFu;

// Exactly `bytes` bytes or 19 (a tag cut short); file errors pass through.
KREL_RESULT readExact(File *file, void *buffer, uint32_t bytes) {
  const KREL_RESULT result = codecReadExactly(file, buffer, bytes);
  return result == KREL_ERR_FILE_EOF ? KREL_ERR_FILE_BAD : result;
}

KREL_RESULT seekTo(File *file, uint64_t position) {
  return file->seek(static_cast<int32_t>(position > kMaxSeek ? kMaxSeek : position), 0);
}

uint32_t syncSafe(const uint8_t *b) {
  return (static_cast<uint32_t>(b[0] & 0x7F) << 21) | (static_cast<uint32_t>(b[1] & 0x7F) << 14) |
         (static_cast<uint32_t>(b[2] & 0x7F) << 7) | static_cast<uint32_t>(b[3] & 0x7F);
}

KREL_RESULT addText(Codec *codec, const char *name, const char *text) {
  return codec->metaData(CodecTag::kTagId3v1, name, text, static_cast<uint32_t>(std::strlen(text)),
                         KREL_TAGDATATYPE_STRING, 0);
}

// The 125 bytes after "TAG".
KREL_RESULT readId3v1(Codec *codec) {
  static const struct {
    const char *name;
    uint32_t bytes;
  } kFields[] = {{"TITLE", 30}, {"ARTIST", 30}, {"ALBUM", 30}, {"YEAR", 4}, {"COMMENT", 30}};
  char field[31];
  for (const auto &f : kFields) {
    std::memset(field, 0, sizeof field);
    KREL_RESULT result = readExact(codec->mFile, field, f.bytes);
    if (result != KREL_OK) return result;
    if (field[0]) {
      result = addText(codec, f.name, field);
      if (result != KREL_OK) return result;
    }
  }
  // The comment is still in `field`: a zero at 28 makes byte 29 the track.
  char number[8];
  if (field[28] == 0 && field[29] != 0) {
    std::snprintf(number, sizeof number, "%d", static_cast<uint8_t>(field[29]));
    const KREL_RESULT result = addText(codec, "TRACK", number);
    if (result != KREL_OK) return result;
  }
  uint8_t genre = 0;
  KREL_RESULT result = readExact(codec->mFile, &genre, 1);
  if (result != KREL_OK) return result;
  std::snprintf(number, sizeof number, "%d", genre);
  return addText(codec, "GENRE", number);
}

KREL_TAGDATATYPE textType(uint8_t encoding) {
  switch (encoding) {
    case 0: return KREL_TAGDATATYPE_STRING;
    case 1: return KREL_TAGDATATYPE_STRING_UTF16;
    case 2: return KREL_TAGDATATYPE_STRING_UTF16BE;
    case 3: return CodecTag::kDataUtf8;
    default: return KREL_TAGDATATYPE_BINARY;
  }
}

// Reads one frame's `size` bytes and adds it; *stop when the file ends
// inside the frame.
KREL_RESULT addFrame(Codec *codec, const char *id, uint32_t size, bool *stop) {
  // Two zero bytes after the data terminate any text in it.
  uint8_t *data = static_cast<uint8_t *>(KREL_Memory_Alloc(size + 2));
  if (!data) return KREL_ERR_MEMORY;
  uint32_t got = 0;
  KREL_RESULT result = codec->mFile->read(data, 1, size, &got);
  if (got < size) {
    KREL_Memory_Free(data);
    if (result != KREL_OK && result != KREL_ERR_FILE_EOF) return result;
    *stop = true;
    return KREL_OK;
  }
  data[size] = 0;
  data[size + 1] = 0;
  const uint8_t *payload = data;
  uint32_t length = size;
  KREL_TAGDATATYPE type = KREL_TAGDATATYPE_BINARY;
  if (id[0] == 'T') {
    // The encoding byte goes; the list keeps room for the terminator of
    // the types it knows, UTF-8 carries its own.
    type = textType(data[0]);
    payload = data + 1;
    length = size - 1 + (type == CodecTag::kDataUtf8 ? 1 : 0);
  }
  result = codec->metaData(CodecTag::kTagId3v2, id, payload, length, type, 0);
  KREL_Memory_Free(data);
  return result;
}

// An ID3v2 tag, the file just after its "ID3". The file ends at the tag's
// end, or where a frame ran past the file's end (*stop).
KREL_RESULT readId3v2(Codec *codec, bool *stop) {
  File *file = codec->mFile;
  uint32_t afterMark = 0;
  KREL_RESULT result = file->tell(&afterMark);
  if (result != KREL_OK) return result;
  uint8_t header[7];
  result = readExact(file, header, sizeof header);
  if (result != KREL_OK) return result;
  const uint8_t major = header[0];
  const uint8_t revision = header[1];
  const uint32_t body = syncSafe(header + 3) + ((header[2] & kFooterFlag) ? 10u : 0u);
  const uint64_t tagEnd = static_cast<uint64_t>(afterMark) + 7 + body;
  if (tagEnd > kMaxSeek) return KREL_ERR_FILE_BAD;
  const bool shortFrames = major <= 2 && revision == 0;
  const uint32_t frameHeader = shortFrames ? 6 : 10;
  const int idBytes = shortFrames ? 3 : 4;

  // Frames are read while a whole frame header still fits in the body.
  uint64_t consumed = frameHeader;
  while (consumed <= body) {
    uint8_t h[10];
    result = readExact(file, h, frameHeader);
    if (result != KREL_OK) return result;
    char id[5] = {};
    bool idOk = true;
    for (int i = 0; i < idBytes; ++i) {
      id[i] = static_cast<char>(h[i]);
      idOk = idOk && (h[i] == 0 || (h[i] >= 32 && h[i] <= 127));
    }
    const uint32_t size =
        shortFrames ? codecBigEndian(h + 3, 3) : major >= 4 ? syncSafe(h + 4) : codecBigEndian(h + 4, 4);
    // A frame's data lies inside its tag; one claiming more is skipped,
    // so that chained tags cannot each take the rest of the file.
    uint32_t at = 0;
    result = file->tell(&at);
    if (result != KREL_OK) return result;
    const bool inside = static_cast<uint64_t>(at) + size <= tagEnd;
    if (idOk && inside && size >= 1 && size < CodecTag::kMaxFrameBytes) {
      result = addFrame(codec, id, size, stop);
      if (result == KREL_ERR_MEMORY) {
        seekTo(file, tagEnd);
        return result;
      }
      if (result != KREL_OK || *stop) return result;
    } else if (size > 0) {
      const uint64_t next = static_cast<uint64_t>(at) + size;
      result = seekTo(file, next < tagEnd ? next : tagEnd);
      if (result != KREL_OK) return result;
    }
    consumed += static_cast<uint64_t>(size) + frameHeader;
  }
  return seekTo(file, tagEnd);
}

// The end of the file: ID3v1 tags backwards, or an appended ID3v2 tag.
// *done when an appended tag was read (the scan goes no further).
KREL_RESULT scanEnd(Codec *codec, bool *done) {
  File *file = codec->mFile;
  char mark[3];
  for (uint64_t k = 1; k * kId3v1Bytes <= kMaxSeek; ++k) {
    if (file->seek(-static_cast<int32_t>(k * kId3v1Bytes), 2) != KREL_OK) return KREL_OK;
    KREL_RESULT result = readExact(file, mark, 3);
    if (result != KREL_OK) return result;
    if (std::memcmp(mark, "TAG", 3) == 0) {
      result = readId3v1(codec);
      if (result != KREL_OK) return result;
      uint32_t end = 0;
      result = file->tell(&end);
      if (result != KREL_OK) return result;
      if (end <= kId3v1Bytes) return KREL_OK;
      continue;
    }
    result = file->seek(-10, 2);
    if (result == KREL_ERR_FILE_CANNOT_SEEK) return KREL_OK;
    if (result != KREL_OK) return result;
    result = readExact(file, mark, 3);
    if (result != KREL_OK) return result;
    if (std::memcmp(mark, "3DI", 3) != 0) return KREL_OK;
    uint8_t footer[7];
    result = readExact(file, footer, sizeof footer);
    if (result != KREL_OK) return result;
    uint32_t footerEnd = 0;
    result = file->tell(&footerEnd);
    if (result != KREL_OK) return result;
    // Header, body and footer end where the footer does.
    const uint64_t span = static_cast<uint64_t>(syncSafe(footer + 3)) + 20;
    if (span > footerEnd) return KREL_ERR_FILE_BAD;
    result = seekTo(file, footerEnd - span + 3);
    if (result != KREL_OK) return result;
    *done = true;
    bool stop = false;
    result = readId3v2(codec, &stop);
    // The audio is before the tag: the start stays.
    return result == KREL_OK ? seekTo(file, 0) : result;
  }
  return KREL_OK;
}

// The leading tags; the file ends after the last of them.
KREL_RESULT scanStart(Codec *codec) {
  File *file = codec->mFile;
  KREL_RESULT result = file->seek(0, 0);
  if (result != KREL_OK) return result;
  uint32_t afterTags = 0;
  for (;;) {
    uint8_t head[16];
    result = readExact(file, head, sizeof head);
    if (result != KREL_OK) return result;
    const bool id3 = std::memcmp(head, "ID3", 3) == 0;
    if (!id3 && std::memcmp(head, "TAG", 3) != 0) return seekTo(file, afterTags);
    result = file->seek(-13, 1);
    if (result != KREL_OK) return result;
    bool stop = false;
    result = id3 ? readId3v2(codec, &stop) : readId3v1(codec);
    if (result != KREL_OK || stop) return result;
    result = file->tell(&afterTags);
    if (result != KREL_OK) return result;
  }
}

KREL_RESULT tagOpen(KREL_CODEC_STATE *state, KREL_MODE mode, KREL_SOUND_CREATE_INFO *) {
  Codec *codec = Codec::fromState(state);
  codec->mType = KREL_SOUND_TYPE_TAGS;
  state->subSoundCount = 0;
  state->waveFormats = nullptr;
  if (mode & KREL_MODE_SKIP_TAGS) return KREL_ERR_FORMAT;
  File *file = codec->mFile;
  if (!file) return KREL_ERR_FORMAT;
  KREL_RESULT result = file->seek(0, 0);
  if (result != KREL_OK) return result;
  bool done = false;
  KREL_RESULT scan = scanEnd(codec, &done);
  if (scan == KREL_OK && !done) scan = scanStart(codec);
  if (scan == KREL_OK) {
    uint32_t stopped = 0;
    uint32_t start = 0;
    result = file->tell(&stopped);
    if (result == KREL_OK) result = file->getStartOffset(&start);
    if (result == KREL_OK && stopped) result = file->setStartOffset(start + stopped);
    if (result != KREL_OK) return result;
  }
  result = file->seek(0, 0);
  return result != KREL_OK ? result : KREL_ERR_FORMAT;
}

KREL_RESULT tagNothing(KREL_CODEC_STATE *) { return KREL_OK; }

KREL_RESULT tagRead(KREL_CODEC_STATE *, void *, uint32_t, uint32_t *readOut) {
  if (readOut) *readOut = 0;
  return KREL_OK;
}

KREL_RESULT tagSetPosition(KREL_CODEC_STATE *, int, uint32_t, KREL_TIMEUNIT) { return KREL_OK; }

KREL_CODEC_DESCRIPTION_EX sDescription;

}  // namespace

Codec *CodecTag::construct(void *storage) { return new (storage) CodecTag(); }

KREL_CODEC_DESCRIPTION_EX *CodecTag::getDescription() {
  std::memset(&sDescription, 0, sizeof(sDescription));
  sDescription.name = "Krel Tag Reader Codec";
  sDescription.version = 0x00010100;
  sDescription.timeUnits = KREL_TIMEUNIT_PCM;
  sDescription.open = tagOpen;
  sDescription.close = tagNothing;
  sDescription.read = tagRead;
  sDescription.setPosition = tagSetPosition;
  sDescription.type = KREL_SOUND_TYPE_TAGS;
  sDescription.size = sizeof(CodecTag);
  sDescription.construct = construct;
  return &sDescription;
}

}  // namespace Krel
