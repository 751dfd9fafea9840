#include "audio/src/krel_codec_dls.h"

#include "audio/src/krel_file.h"
#include "audio/src/krel_memory.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace Krel {

namespace {

constexpr uint32_t kFormHeaderBytes = 12;
constexpr uint32_t kChunkHeaderBytes = 8;
constexpr uint32_t kMaxPosition = 0x7FFFFFFFu;  // the file's signed seek range
// The least an instrument or region takes in the file: a LIST header with
// its type (12) and its header chunk (8 + 12).
constexpr uint32_t kLeastListedBytes = 32;
constexpr uint32_t kWaveFormatBytes = 40;
constexpr uint32_t kNameBytes = 256;

constexpr uint32_t fourcc(const char id[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(id[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(id[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(id[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(id[3])) << 24;
}

uint32_t le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

KREL_RESULT logged(KREL_RESULT result, const char *what) {
  std::fprintf(stderr, "Krel DLS: %s (%d)\n", what, static_cast<int>(result));
  return result;
}

CodecDLS *dlsOf(KREL_CODEC_STATE *state) { return static_cast<CodecDLS *>(Codec::fromState(state)); }

// Where a chunk lies: the lists it is inside of.
enum : unsigned {
  IN_INSTRUMENT = 1,
  IN_REGION = 2,
  IN_WAVE = 4,
};

struct Chunk {
  uint32_t id;
  uint32_t start;      // first byte of the body
  uint32_t bytes;      // body bytes inside the enclosing list and the file
  uint32_t parent;     // the enclosing list's type
  uint32_t parentBytes;  // the enclosing list's body, its type included
  unsigned context;
  int depth;           // 0: in the RIFF form
};

struct Walker {
  CodecDLS *dls;
  File *file;

  KREL_RESULT readAt(uint32_t position, void *destination, uint32_t bytes) {
    const KREL_RESULT result = codecSeekTo(file, position);
    return result != KREL_OK ? result : codecReadExactly(file, destination, bytes);
  }

  KREL_RESULT readFixed(const Chunk &chunk, void *destination, uint32_t bytes);
  KREL_RESULT walk(uint32_t typeAt, uint32_t size, uint32_t type, unsigned context, int depth);
  KREL_RESULT handle(const Chunk &chunk);
  KREL_RESULT list(const Chunk &chunk);
  DLSInstrument *instrument(const char *what, KREL_RESULT *result);
  DLSRegion *region(KREL_RESULT *result);
  uint32_t wave(KREL_RESULT *result);
  KREL_RESULT readSampleInfo(const Chunk &chunk, DLSSampleInfo *info, bool *loopOut);
  KREL_RESULT readArticulation(const Chunk &chunk, DLSArticulation *articulation);
  KREL_RESULT readName(const Chunk &chunk, char *name);
  KREL_RESULT readFormat(const Chunk &chunk);
  KREL_RESULT readData(const Chunk &chunk);
};

// The first `bytes` of a chunk that must hold them: 25 when it is shorter.
KREL_RESULT Walker::readFixed(const Chunk &chunk, void *destination, uint32_t bytes) {
  if (chunk.bytes < bytes) return logged(KREL_ERR_FORMAT, "a chunk shorter than its fields");
  return readAt(chunk.start, destination, bytes);
}

// A zero-filled table of n records (none for 0).
template <typename T>
KREL_RESULT allocateTable(uint32_t n, T **tableOut) {
  if (n == 0) return KREL_OK;
  *tableOut = static_cast<T *>(KREL_Memory_Calloc(n * sizeof(T)));
  return *tableOut ? KREL_OK : KREL_ERR_MEMORY;
}

DLSInstrument *Walker::instrument(const char *what, KREL_RESULT *result) {
  if (dls->mCurrentInstrument >= dls->mInstrumentCount) {
    *result = logged(KREL_ERR_FORMAT, what);
    return nullptr;
  }
  return &dls->mInstruments[dls->mCurrentInstrument];
}

DLSRegion *Walker::region(KREL_RESULT *result) {
  DLSInstrument *ins = instrument("a region outside the instruments \"colh\" announces", result);
  if (!ins) return nullptr;
  if (dls->mCurrentRegion >= ins->regionCount) {
    *result = logged(KREL_ERR_FORMAT, "more regions than \"insh\" announces");
    return nullptr;
  }
  return &ins->regions[dls->mCurrentRegion];
}

// The current wave, or mWaveCount with *result set.
uint32_t Walker::wave(KREL_RESULT *result) {
  if (dls->mCurrentWave >= dls->mWaveCount) {
    *result = logged(KREL_ERR_FORMAT, "more waves than \"ptbl\" announces");
  }
  return dls->mCurrentWave;
}

KREL_RESULT Walker::readSampleInfo(const Chunk &chunk, DLSSampleInfo *info, bool *loopOut) {
  const uint32_t bytes = chunk.bytes < sizeof(DLSSampleInfo) ? chunk.bytes : sizeof(DLSSampleInfo);
  const KREL_RESULT result = readAt(chunk.start, info, bytes);
  // A loop counts when its record is in the chunk.
  *loopOut = result == KREL_OK && bytes == sizeof(DLSSampleInfo) && info->loopCount > 0;
  return result;
}

KREL_RESULT Walker::readArticulation(const Chunk &chunk, DLSArticulation *articulation) {
  uint8_t header[8];
  KREL_RESULT result = readFixed(chunk, header, sizeof(header));
  if (result != KREL_OK) return result;
  const uint32_t headerBytes = le32(header);
  const uint32_t count = le32(header + 4);
  if (headerBytes < sizeof(header) || headerBytes > chunk.bytes ||
      count > (chunk.bytes - headerBytes) / sizeof(DLSConnection)) {
    return logged(KREL_ERR_FORMAT, "\"art1\" connections past their chunk");
  }
  if (articulation->connections) {
    KREL_Memory_Free(articulation->connections);
  }
  articulation->connections = nullptr;
  articulation->connectionCount = 0;
  if (count == 0) return KREL_OK;
  result = allocateTable(count, &articulation->connections);
  if (result != KREL_OK) return result;
  articulation->connectionCount = count;
  return readAt(chunk.start + headerBytes, articulation->connections,
                count * static_cast<uint32_t>(sizeof(DLSConnection)));
}

// Cleared, then at most 255 bytes; the rest of a longer name is skipped.
KREL_RESULT Walker::readName(const Chunk &chunk, char *name) {
  std::memset(name, 0, kNameBytes);
  const uint32_t bytes = chunk.bytes < kNameBytes - 1 ? chunk.bytes : kNameBytes - 1;
  return readAt(chunk.start, name, bytes);
}

KREL_RESULT Walker::readFormat(const Chunk &chunk) {
  KREL_RESULT result = KREL_OK;
  const uint32_t index = wave(&result);
  if (result != KREL_OK) return result;
  uint8_t fmt[kWaveFormatBytes] = {};
  const uint32_t bytes = chunk.bytes < kWaveFormatBytes ? chunk.bytes : kWaveFormatBytes;
  result = readAt(chunk.start, fmt, bytes);
  if (result != KREL_OK) return result;
  const uint32_t tag = fmt[0] | fmt[1] << 8;
  const uint32_t bits = fmt[14] | fmt[15] << 8;
  KREL_SOUND_FORMAT format = KREL_SOUND_FORMAT_NONE;
  if (bits == 4 && tag == 0x7777) {
    format = KREL_SOUND_FORMAT_ADPCM14;
  } else if (bits == 4 && tag == 0x6666) {
    format = KREL_SOUND_FORMAT_VAG;
  } else if (bits == 8) {
    format = KREL_SOUND_FORMAT_PCM8;
  } else if (bits == 16) {
    format = KREL_SOUND_FORMAT_PCM16;
  } else if (bits == 24) {
    format = KREL_SOUND_FORMAT_PCM24;
  } else if (bits == 32 && tag == 3) {
    format = KREL_SOUND_FORMAT_PCMFLOAT;
  } else if (bits == 32 && tag == 1) {
    format = KREL_SOUND_FORMAT_PCM32;
  }
  KREL_CODEC_WAVEFORMAT &wf = dls->mState.waveFormats[index];
  wf.format = format;
  wf.channels = fmt[2] | fmt[3] << 8;
  wf.frequency = static_cast<int32_t>(le32(fmt + 4));
  wf.frameBytes = fmt[12] | fmt[13] << 8;
  return KREL_OK;
}

KREL_RESULT Walker::readData(const Chunk &chunk) {
  KREL_RESULT result = KREL_OK;
  const uint32_t index = wave(&result);
  if (result != KREL_OK) return result;
  KREL_CODEC_WAVEFORMAT &wf = dls->mState.waveFormats[index];
  // Formats 13 and 14 keep the length they had.
  uint32_t frames = wf.lengthInSamples;
  if (framesFromBytes(chunk.bytes, wf.format, &frames) == KREL_OK && wf.channels > 0) {
    frames /= static_cast<uint32_t>(wf.channels);
  }
  wf.lengthInSamples = frames;
  dls->mWaveInfos[index].dataOffset = chunk.start;
  return KREL_OK;
}

KREL_RESULT Walker::list(const Chunk &chunk) {
  if (chunk.bytes < 4) return KREL_OK;
  if (chunk.depth + 1 >= CodecDLS::kMaxListDepth) {
    return logged(KREL_ERR_FORMAT, "lists nested too deep");
  }
  uint8_t typeBytes[4];
  KREL_RESULT result = readAt(chunk.start, typeBytes, 4);
  if (result != KREL_OK) return result;
  const uint32_t type = le32(typeBytes);
  unsigned context = chunk.context;
  if (type == fourcc("ins ")) context |= IN_INSTRUMENT;
  if (type == fourcc("rgn ")) context |= IN_REGION;
  if (type == fourcc("wave")) context |= IN_WAVE;
  result = walk(chunk.start, chunk.bytes, type, context, chunk.depth + 1);
  if (result != KREL_OK) return result;
  if (type == fourcc("wave")) {
    ++dls->mCurrentWave;
  } else if (type == fourcc("ins ")) {
    ++dls->mCurrentInstrument;
  } else if (type == fourcc("rgn ")) {
    ++dls->mCurrentRegion;
  }
  return KREL_OK;
}

KREL_RESULT Walker::handle(const Chunk &chunk) {
  KREL_RESULT result = KREL_OK;
  const bool topLevel = chunk.depth == 0;
  const uint32_t id = chunk.id;
  if (id == fourcc("LIST")) {
    return list(chunk);
  }
  if (id == fourcc("colh") && topLevel) {
    uint8_t count[4];
    if (dls->mInstruments) return logged(KREL_ERR_FORMAT, "a second \"colh\" chunk");
    result = readFixed(chunk, count, sizeof(count));
    if (result != KREL_OK) return result;
    const uint32_t n = le32(count);
    if (n > chunk.parentBytes / kLeastListedBytes) {
      return logged(KREL_ERR_FORMAT, "more instruments than the file holds");
    }
    result = allocateTable(n, &dls->mInstruments);
    if (result == KREL_OK) dls->mInstrumentCount = n;
    return result;
  }
  if (id == fourcc("ptbl") && topLevel) {
    uint8_t header[8];
    if (dls->mWaveInfos) return logged(KREL_ERR_FORMAT, "a second \"ptbl\" chunk");
    result = readFixed(chunk, header, sizeof(header));
    if (result != KREL_OK) return result;
    const uint32_t n = le32(header + 4);
    // Each wave has its 4-byte offset in the table.
    if (n > (chunk.bytes - sizeof(header)) / 4) {
      return logged(KREL_ERR_FORMAT, "more waves than \"ptbl\" holds offsets for");
    }
    result = allocateTable(n, &dls->mWaveInfos);
    if (result == KREL_OK) result = allocateTable(n, &dls->mState.waveFormats);
    if (result == KREL_OK) dls->mWaveCount = n;
    return result;
  }
  if (id == fourcc("insh") && chunk.parent == fourcc("ins ")) {
    uint8_t header[12];
    DLSInstrument *ins = instrument("more instruments than \"colh\" announces", &result);
    if (!ins) return result;
    if (ins->regions) return logged(KREL_ERR_FORMAT, "a second \"insh\" chunk");
    result = readFixed(chunk, header, sizeof(header));
    if (result != KREL_OK) return result;
    const uint32_t n = le32(header);
    if (n > chunk.parentBytes / kLeastListedBytes) {
      return logged(KREL_ERR_FORMAT, "more regions than the instrument holds");
    }
    result = allocateTable(n, &ins->regions);
    if (result != KREL_OK) return result;
    ins->regionCount = n;
    ins->bank = le32(header + 4);
    ins->program = le32(header + 8);
    dls->mCurrentRegion = 0;
    return KREL_OK;
  }
  if (id == fourcc("rgnh") && chunk.parent == fourcc("rgn ")) {
    uint16_t fields[6];
    DLSRegion *rgn = region(&result);
    if (!rgn) return result;
    result = readFixed(chunk, fields, sizeof(fields));
    if (result != KREL_OK) return result;
    rgn->keyLow = fields[0];
    rgn->keyHigh = fields[1];
    rgn->velocityLow = fields[2];
    rgn->velocityHigh = fields[3];
    rgn->options = fields[4];
    rgn->keyGroup = fields[5];
    return KREL_OK;
  }
  if (id == fourcc("wsmp") && chunk.parent == fourcc("rgn ")) {
    DLSRegion *rgn = region(&result);
    if (!rgn) return result;
    bool loop = false;
    return readSampleInfo(chunk, &rgn->sampleInfo, &loop);
  }
  if (id == fourcc("wsmp") && chunk.parent == fourcc("wave")) {
    const uint32_t index = wave(&result);
    if (result != KREL_OK) return result;
    DLSSampleInfo &info = dls->mWaveInfos[index].sampleInfo;
    bool loop = false;
    result = readSampleInfo(chunk, &info, &loop);
    if (result == KREL_OK && loop) {
      KREL_CODEC_WAVEFORMAT &wf = dls->mState.waveFormats[index];
      wf.modeFlags = KREL_MODE_LOOP_FORWARD;
      wf.loopStart = info.loop.start;
      wf.loopEnd = info.loop.start + info.loop.length - 1;
    }
    return result;
  }
  if (id == fourcc("wlnk") && chunk.parent == fourcc("rgn ")) {
    DLSRegion *rgn = region(&result);
    if (!rgn) return result;
    return readFixed(chunk, &rgn->waveLink, sizeof(DLSWaveLink));
  }
  if (id == fourcc("art1") && (chunk.context & IN_REGION)) {
    DLSRegion *rgn = region(&result);
    return rgn ? readArticulation(chunk, &rgn->articulation) : result;
  }
  if (id == fourcc("art1") && (chunk.context & IN_INSTRUMENT)) {
    DLSInstrument *ins = instrument("articulation outside the instruments \"colh\" announces", &result);
    return ins ? readArticulation(chunk, &ins->articulation) : result;
  }
  if (id == fourcc("fmt ") && chunk.parent == fourcc("wave")) {
    return readFormat(chunk);
  }
  if (id == fourcc("data") && chunk.parent == fourcc("wave")) {
    return readData(chunk);
  }
  if (id == fourcc("INAM") && (chunk.context & IN_WAVE)) {
    const uint32_t index = wave(&result);
    if (result != KREL_OK) return result;
    char *name = dls->mWaveInfos[index].name;
    result = readName(chunk, name);
    std::memcpy(dls->mState.waveFormats[index].name, name, kNameBytes);
    return result;
  }
  if (id == fourcc("INAM") && (chunk.context & IN_INSTRUMENT) && !(chunk.context & IN_REGION)) {
    DLSInstrument *ins = instrument("more instruments than \"colh\" announces", &result);
    return ins ? readName(chunk, ins->name) : result;
  }
  // "vers", "msyn", "dlid", the other INFO chunks and the rest.
  return KREL_OK;
}

// The chunks of a list whose `size` body bytes (its type included) start
// at `typeAt`; every chunk is held to what is left of the list.
KREL_RESULT Walker::walk(uint32_t typeAt, uint32_t size, uint32_t type, unsigned context, int depth) {
  uint64_t consumed = 4;
  while (consumed + kChunkHeaderBytes <= size) {
    const uint64_t at = typeAt + consumed;
    if (at + kChunkHeaderBytes > kMaxPosition) return KREL_OK;
    uint8_t header[kChunkHeaderBytes];
    KREL_RESULT result = readAt(static_cast<uint32_t>(at), header, kChunkHeaderBytes);
    if (result != KREL_OK) return result;
    const uint32_t chunkSize = le32(header + 4);
    const uint64_t room = size - consumed - kChunkHeaderBytes;
    Chunk chunk;
    chunk.id = le32(header);
    chunk.start = static_cast<uint32_t>(at + kChunkHeaderBytes);
    chunk.bytes = static_cast<uint32_t>(chunkSize < room ? chunkSize : room);
    chunk.parent = type;
    chunk.parentBytes = size;
    chunk.context = context;
    chunk.depth = depth;
    result = handle(chunk);
    if (result != KREL_OK) return result;
    consumed += kChunkHeaderBytes + static_cast<uint64_t>(chunkSize) + (chunkSize & 1);
  }
  return KREL_OK;
}

void freeArticulation(DLSArticulation *articulation) {
  if (articulation->connections) KREL_Memory_Free(articulation->connections);
  articulation->connections = nullptr;
  articulation->connectionCount = 0;
}

void freeTables(CodecDLS *dls) {
  if (dls->mState.waveFormats) KREL_Memory_Free(dls->mState.waveFormats);
  dls->mState.waveFormats = nullptr;
  if (dls->mInstruments) {
    for (uint32_t i = 0; i < dls->mInstrumentCount; ++i) {
      DLSInstrument &ins = dls->mInstruments[i];
      for (uint32_t r = 0; ins.regions && r < ins.regionCount; ++r) freeArticulation(&ins.regions[r].articulation);
      if (ins.regions) KREL_Memory_Free(ins.regions);
      freeArticulation(&ins.articulation);
    }
    KREL_Memory_Free(dls->mInstruments);
  }
  dls->mInstruments = nullptr;
  dls->mInstrumentCount = 0;
  if (dls->mWaveInfos) KREL_Memory_Free(dls->mWaveInfos);
  dls->mWaveInfos = nullptr;
  dls->mWaveCount = 0;
  dls->mState.subSoundCount = 0;
}

KREL_RESULT dlsOpen(KREL_CODEC_STATE *state, KREL_MODE, KREL_SOUND_CREATE_INFO *) {
  CodecDLS *dls = dlsOf(state);
  dls->mType = KREL_SOUND_TYPE_DLS;
  if (!dls->mFile) return KREL_ERR_INTERNAL;
  KREL_RESULT result = state->seekFn(state->file, 0, nullptr);
  if (result != KREL_OK) return result;
  uint8_t form[kFormHeaderBytes];
  result = codecReadExactly(dls->mFile, form, kFormHeaderBytes);
  if (result != KREL_OK) return result == KREL_ERR_FILE_EOF ? KREL_ERR_FORMAT : result;
  if (std::memcmp(form, "RIFF", 4) != 0 || std::memcmp(form + 8, "DLS ", 4) != 0) return KREL_ERR_FORMAT;
  freeTables(dls);
  dls->mCurrentInstrument = 0;
  dls->mCurrentWave = 0;
  dls->mCurrentRegion = 0;
  dls->mSelectedSubSound = 0;
  // A form longer than the file has the file's bytes.
  uint32_t size = le32(form + 4);
  const uint32_t length = dls->mFile->mLength;
  if (length != File::kUnknownLength && size > length - kChunkHeaderBytes) {
    size = length - kChunkHeaderBytes;
  }
  Walker walker{dls, dls->mFile};
  result = walker.walk(kChunkHeaderBytes, size, fourcc("DLS "), 0, 0);
  if (result == KREL_OK && dls->mInstrumentCount == 0) {
    result = logged(KREL_ERR_FORMAT, "a collection without instruments");
  }
  if (result != KREL_OK) {
    freeTables(dls);
    return result;
  }
  state->subSoundCount = static_cast<int32_t>(dls->mWaveCount);
  KREL_ASSERT(dls->checkOpenInvariants());
  return KREL_OK;
}

KREL_RESULT dlsClose(KREL_CODEC_STATE *state) {
  freeTables(dlsOf(state));
  return KREL_OK;
}

KREL_RESULT dlsRead(KREL_CODEC_STATE *state, void *buffer, uint32_t bytes, uint32_t *readOut) {
  CodecDLS *dls = dlsOf(state);
  *readOut = 0;
  const KREL_RESULT result = state->readFn(state->file, buffer, bytes, readOut, nullptr);
  const int32_t index = dls->mSelectedSubSound;
  if (state->waveFormats && index >= 0 && static_cast<uint32_t>(index) < dls->mWaveCount &&
      state->waveFormats[index].format == KREL_SOUND_FORMAT_PCM8) {
    // 8-bit waves are unsigned.
    uint8_t *p = static_cast<uint8_t *>(buffer);
    for (uint32_t i = 0; i < *readOut; ++i) p[i] ^= 0x80;
  }
  return result;
}

KREL_RESULT dlsSetPosition(KREL_CODEC_STATE *state, int subSound, uint32_t position, KREL_TIMEUNIT) {
  CodecDLS *dls = dlsOf(state);
  if (subSound < 0 || (state->subSoundCount != 0 && subSound >= state->subSoundCount)) {
    return KREL_ERR_INVALID_POSITION;
  }
  if (!(dls->mFile->mFlags.load() & File::FLAG_SEEKABLE)) return KREL_OK;
  if (static_cast<uint32_t>(subSound) >= dls->mWaveCount) return KREL_ERR_INVALID_POSITION;
  dls->mSelectedSubSound = subSound;
  const KREL_CODEC_WAVEFORMAT &wf = state->waveFormats[subSound];
  const KREL_SOUND_FORMAT format = wf.format;
  if (format > KREL_SOUND_FORMAT_VORBIS || format == KREL_SOUND_FORMAT_UNSUPPORTED13 ||
      format == KREL_SOUND_FORMAT_UNSUPPORTED14) {
    return KREL_ERR_FORMAT;
  }
  uint64_t offset = dls->mWaveInfos[subSound].dataOffset;
  if (format >= KREL_SOUND_FORMAT_OPAQUE10) {
    offset += position;
  } else {
    const uint64_t p = position;
    uint64_t bytes = 0;
    switch (format) {
      case KREL_SOUND_FORMAT_PCM8: bytes = p; break;
      case KREL_SOUND_FORMAT_PCM16: bytes = p * 2; break;
      case KREL_SOUND_FORMAT_PCM24: bytes = p * 3; break;
      case KREL_SOUND_FORMAT_PCM32:
      case KREL_SOUND_FORMAT_PCMFLOAT: bytes = p * 4; break;
      case KREL_SOUND_FORMAT_ADPCM14: bytes = (p + 13) / 14 * 8; break;
      case KREL_SOUND_FORMAT_IMAADPCM: bytes = (p + 63) / 64 * 36; break;
      case KREL_SOUND_FORMAT_VAG:
      case KREL_SOUND_FORMAT_VAG2: bytes = (p + 27) / 28 * 16; break;
      default: bytes = 0; break;
    }
    offset += static_cast<uint64_t>(wf.channels > 0 ? wf.channels : 0) * bytes;
  }
  if (offset > kMaxPosition) return KREL_ERR_INVALID_POSITION;
  return state->seekFn(state->file, static_cast<uint32_t>(offset), nullptr);
}

KREL_CODEC_DESCRIPTION_EX sDescription;

bool articulationValid(const DLSArticulation &articulation) {
  return (articulation.connectionCount == 0) == (articulation.connections == nullptr);
}

bool nameTerminated(const char *name) { return std::memchr(name, 0, kNameBytes) != nullptr; }

}  // namespace

const DLSInstrument *CodecDLS::findInstrument(uint32_t bank, uint32_t program) const {
  for (uint32_t i = 0; i < mInstrumentCount; ++i) {
    if (mInstruments[i].bank == bank && mInstruments[i].program == program) return &mInstruments[i];
  }
  return nullptr;
}

const DLSRegion *CodecDLS::findRegion(const DLSInstrument &instrument, int key) {
  for (uint32_t r = 0; r < instrument.regionCount; ++r) {
    const DLSRegion &region = instrument.regions[r];
    if (key >= region.keyLow && key <= region.keyHigh) return &region;
  }
  return nullptr;
}

KREL_RESULT CodecDLS::regionWave(const DLSRegion &region, uint32_t *waveOut) const {
  if (region.waveLink.waveIndex >= mWaveCount) {
    return logged(KREL_ERR_FILE_BAD, "a region's wave past the pool");
  }
  *waveOut = region.waveLink.waveIndex;
  return KREL_OK;
}

const DLSSampleInfo *CodecDLS::noteSampleInfo(const DLSRegion &region) const {
  if (region.sampleInfo.size != 0) return &region.sampleInfo;
  const uint32_t wave = region.waveLink.waveIndex;
  if (wave < mWaveCount && mWaveInfos[wave].sampleInfo.size != 0) return &mWaveInfos[wave].sampleInfo;
  return nullptr;
}

const DLSArticulation *CodecDLS::noteArticulation(const DLSInstrument &instrument, const DLSRegion &region) {
  if (instrument.articulation.connectionCount > 0) return &instrument.articulation;
  if (region.articulation.connectionCount > 0) return &region.articulation;
  return nullptr;
}

bool CodecDLS::checkOpenInvariants() const {
  if ((mInstrumentCount == 0) != (mInstruments == nullptr) || (mWaveCount == 0) != (mWaveInfos == nullptr) ||
      (mWaveCount == 0) != (mState.waveFormats == nullptr) ||
      mState.subSoundCount != static_cast<int32_t>(mWaveCount)) {
    return false;
  }
  for (uint32_t i = 0; i < mInstrumentCount; ++i) {
    const DLSInstrument &ins = mInstruments[i];
    if ((ins.regionCount == 0) != (ins.regions == nullptr) || !articulationValid(ins.articulation) ||
        !nameTerminated(ins.name)) {
      return false;
    }
    for (uint32_t r = 0; r < ins.regionCount; ++r) {
      if (!articulationValid(ins.regions[r].articulation)) return false;
    }
  }
  for (uint32_t w = 0; w < mWaveCount; ++w) {
    if (!nameTerminated(mWaveInfos[w].name) || !nameTerminated(mState.waveFormats[w].name)) return false;
  }
  return checkInvariants();
}

Codec *CodecDLS::construct(void *storage) { return new (storage) CodecDLS(); }

KREL_CODEC_DESCRIPTION_EX *CodecDLS::getDescription() {
  std::memset(&sDescription, 0, sizeof(sDescription));
  sDescription.name = "Krel DLS Codec";
  sDescription.version = 0x00010100;
  sDescription.timeUnits = KREL_TIMEUNIT_PCM;
  sDescription.open = dlsOpen;
  sDescription.close = dlsClose;
  sDescription.read = dlsRead;
  sDescription.setPosition = dlsSetPosition;
  sDescription.type = KREL_SOUND_TYPE_DLS;
  sDescription.size = sizeof(CodecDLS);
  sDescription.construct = construct;
  return &sDescription;
}

}  // namespace Krel
