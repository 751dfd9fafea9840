#include "audio/src/krel_codec_it.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace Krel {

int itOrderCount(const uint8_t *orders, int count) {
  if (count > MusicSong::kOrders) count = MusicSong::kOrders;
  int last = -1;
  for (int i = 0; i < count; ++i) {
    if (orders[i] != 255) last = i;
  }
  return last + 1 > 1 ? last + 1 : 1;
}

int itPatternCount(const uint8_t *orders, int count, int headerCount) {
  if (count > MusicSong::kOrders) count = MusicSong::kOrders;
  int derived = 0;
  for (int i = 0; i < count; ++i) {
    if (orders[i] <= 253 && orders[i] + 1 > derived) derived = orders[i] + 1;
  }
  return derived > headerCount ? derived : headerCount;
}

// Krel IT codec - packed rows

void ITRowDecoder::begin(const uint8_t *packed, uint32_t bytes) {
  data = bytes ? packed : nullptr;
  size = data ? bytes : 0;
  position = 0;
  std::memset(lastMask, 0, sizeof lastMask);
  std::memset(last, 0, sizeof last);
}

bool ITRowDecoder::checkInvariants() const { return position <= size && (data || size == 0); }

KREL_RESULT ITRowDecoder::decodeRow(MusicNote row[kChannels]) {
  std::memset(row, 0, sizeof(MusicNote) * kChannels);
  if (!data) return KREL_ERR_INTERNAL;
  while (position < size) {
    const uint8_t head = data[position++];
    if (head == 0) break;
    const int c = (head - 1) & 63;
    if (head & 0x80) {
      if (position >= size) break;
      lastMask[c] = data[position++];
    }
    const uint8_t mask = lastMask[c];
    // Bytes the mask asks for; a cell cut short by the end is dropped.
    const uint32_t need = (mask & 1) + ((mask >> 1) & 1) + ((mask >> 2) & 1) + ((mask >> 3) & 1) * 2;
    if (size - position < need) {
      position = size;
      break;
    }
    MusicNote &cell = row[c];
    MusicNote &memory = last[c];
    if (mask & 1) {
      const uint8_t n = data[position++];
      memory.note = n < 254 ? static_cast<uint8_t>(n + 1) : n;
      cell.note = memory.note;
    }
    if (mask & 2) cell.instrument = memory.instrument = data[position++];
    if (mask & 4) cell.volume = memory.volume = static_cast<uint8_t>(data[position++] + 1);
    if (mask & 8) {
      cell.effect = memory.effect = data[position++];
      cell.parameter = memory.parameter = data[position++];
    }
    if (mask & 0x10) cell.note = memory.note;
    if (mask & 0x20) cell.instrument = memory.instrument;
    if (mask & 0x40) cell.volume = memory.volume;
    if (mask & 0x80) {
      cell.effect = memory.effect;
      cell.parameter = memory.parameter;
    }
  }
  return KREL_OK;
}

// Krel IT codec - compressed samples

namespace {

// Bits of a block, least significant first from 32-bit little-endian words.
struct ITBitReader {
  const uint8_t *buffer;
  uint32_t bytes;  // readable: the block doubled, zero past its data
  uint32_t bitPosition;

  bool read(int count, uint32_t *out) {
    if (static_cast<uint64_t>(bitPosition) + static_cast<uint64_t>(count) > static_cast<uint64_t>(bytes) * 8) {
      return false;
    }
    uint32_t value = 0;
    for (int i = 0; i < count; ++i, ++bitPosition) {
      const uint32_t word = bitPosition >> 5;
      const uint32_t bit = bitPosition & 31;
      const uint8_t byte = buffer[word * 4 + (bit >> 3)];
      value |= static_cast<uint32_t>((byte >> (bit & 7)) & 1) << i;
    }
    *out = value;
    return true;
  }
};

}  // namespace

KREL_RESULT itDecodeCompressed(const uint8_t *stream, uint32_t size, bool sixteenBit, bool doubleDelta, void *out,
                               uint32_t frames, uint32_t stride, uint8_t *scratch, uint32_t *consumed) {
  const int fullWidth = sixteenBit ? 17 : 9;
  const int valueBits = fullWidth - 1;
  const uint32_t blockSamples = sixteenBit ? 16384 : 32768;
  uint32_t at = 0;
  uint32_t done = 0;
  while (done < frames) {
    if (size - at < 2) return KREL_ERR_FORMAT;
    const uint32_t count = stream[at] | (static_cast<uint32_t>(stream[at + 1]) << 8);
    at += 2;
    if (count > size - at) return KREL_ERR_FORMAT;
    // Doubled, rounded up to whole words, zero past the block's bytes.
    const uint32_t doubled = (2 * count + 3) & ~3u;
    std::memset(scratch, 0, doubled);
    std::memcpy(scratch, stream + at, count);
    at += count;
    ITBitReader bits = {scratch, doubled, 0};
    const uint32_t todo = frames - done < blockSamples ? frames - done : blockSamples;
    int width = fullWidth;
    uint32_t d1 = 0;
    uint32_t d2 = 0;
    for (uint32_t n = 0; n < todo;) {
      if (width > fullWidth) return KREL_ERR_FORMAT;
      uint32_t v = 0;
      if (!bits.read(width, &v)) return KREL_ERR_FORMAT;
      if (width < 7) {
        if (v == 1u << (width - 1)) {
          uint32_t w = 0;
          if (!bits.read(sixteenBit ? 4 : 3, &w)) return KREL_ERR_FORMAT;
          const int next = static_cast<int>(w) + 1;
          width = next >= width ? next + 1 : next;
          continue;
        }
      } else if (width < fullWidth) {
        const uint32_t border = sixteenBit ? (0xFFFFu >> (17 - width)) - 8 : (0xFFu >> (9 - width)) - 4;
        if (v > border && v <= border + (sixteenBit ? 16 : 8)) {
          const int next = static_cast<int>(v - border);
          width = next >= width ? next + 1 : next;
          continue;
        }
      } else if (v & (1u << valueBits)) {
        width = static_cast<int>(v & 0xFF) + 1;
        continue;
      }
      if (width < valueBits && (v & (1u << (width - 1)))) v -= 1u << width;
      d1 += v;
      d2 += d1;
      const uint32_t value = doubleDelta ? d2 : d1;
      const uint64_t slot = static_cast<uint64_t>(done + n) * stride;
      if (sixteenBit) {
        static_cast<int16_t *>(out)[slot] = static_cast<int16_t>(static_cast<uint16_t>(value));
      } else {
        static_cast<int8_t *>(out)[slot] = static_cast<int8_t>(static_cast<uint8_t>(value));
      }
      ++n;
    }
    done += todo;
  }
  *consumed = at;
  return KREL_OK;
}

// Krel IT codec - headers

namespace {

uint32_t le16(const uint8_t *p) { return p[0] | (static_cast<uint32_t>(p[1]) << 8); }
uint32_t le32(const uint8_t *p) { return le16(p) | (le16(p + 2) << 16); }

// The file's flags hold loop in bit 1 and sustain loop in bit 2; the
// record the other way round. The filter bit 7 becomes bit 4.
KREL_RESULT parseEnvelope(const uint8_t *p, ITEnvelope *out) {
  const uint8_t f = p[0];
  out->flags = static_cast<uint8_t>((f & 0x09) | ((f & 2) << 1) | ((f & 4) >> 1) | ((f & 0x80) >> 3));
  out->pointCount = p[1];
  if (out->pointCount > ITEnvelope::kPoints) return KREL_ERR_FORMAT;
  out->loopStart = p[2];
  out->loopEnd = p[3];
  out->sustainStart = p[4];
  out->sustainEnd = p[5];
  for (int i = 0; i < ITEnvelope::kPoints; ++i) {
    out->values[i] = static_cast<int8_t>(p[6 + 3 * i]);
    out->ticks[i] = static_cast<uint16_t>(le16(p + 7 + 3 * i));
  }
  if (out->pointCount < 2) out->flags &= static_cast<uint8_t>(~1);
  return KREL_OK;
}

}  // namespace

KREL_RESULT itParseHeader(const uint8_t b[ITHeader::kBytes], ITHeader *out) {
  if (std::memcmp(b, "IMPM", 4)) return KREL_ERR_FORMAT;
  std::memcpy(out->name, b + 4, 26);
  out->name[26] = 0;
  out->orderCount = static_cast<uint16_t>(le16(b + 32));
  out->instrumentCount = static_cast<uint16_t>(le16(b + 34));
  out->sampleCount = static_cast<uint16_t>(le16(b + 36));
  out->patternCount = static_cast<uint16_t>(le16(b + 38));
  out->compatibleVersion = static_cast<uint16_t>(le16(b + 42));
  out->flags = static_cast<uint16_t>(le16(b + 44));
  out->globalVolume = b[48];
  out->mixingVolume = b[49];
  out->speed = b[50];
  out->tempo = b[51];
  out->messageLength = static_cast<uint16_t>(le16(b + 54));
  out->messageOffset = le32(b + 56);
  std::memcpy(out->channelPans, b + 64, 64);
  std::memcpy(out->channelVolumes, b + 128, 64);
  if (out->orderCount > MusicSong::kOrders || out->sampleCount > 255) return KREL_ERR_FORMAT;
  return KREL_OK;
}

KREL_RESULT itParseInstrument(const uint8_t b[ITInstrument::kBytes], ITInstrument *out) {
  if (std::memcmp(b, "IMPI", 4)) return KREL_ERR_FORMAT;
  out->newNoteAction = b[17];
  out->duplicateCheckType = b[18];
  out->duplicateCheckAction = b[19];
  out->fadeOut = static_cast<uint16_t>(le16(b + 20));
  out->pitchPanSeparation = b[22];
  out->pitchPanCentre = b[23];
  out->globalVolume = b[24];
  out->defaultPan = b[25];
  out->randomVolume = b[26];
  out->randomPan = b[27];
  out->sampleCount = static_cast<int8_t>(b[30]);
  std::memcpy(out->name, b + 32, 26);
  out->filterCutoff = b[58];
  out->filterResonance = b[59];
  out->plugin = b[60];
  std::memcpy(out->keyMap, b + 64, 240);
  KREL_RESULT r = parseEnvelope(b + 304, &out->volumeEnvelope);
  if (r == KREL_OK) r = parseEnvelope(b + 386, &out->panEnvelope);
  if (r == KREL_OK) r = parseEnvelope(b + 468, &out->pitchEnvelope);
  return r;
}

KREL_RESULT itParseSampleHeader(const uint8_t b[ITSampleHeader::kBytes], ITSampleHeader *out) {
  if (std::memcmp(b, "IMPS", 4)) return KREL_ERR_FORMAT;
  out->globalVolume = b[17];
  out->flags = b[18];
  out->volume = b[19];
  std::memcpy(out->name, b + 20, 26);
  out->convert = b[46];
  out->defaultPan = b[47];
  out->length = le32(b + 48);
  const uint32_t loopStart = le32(b + 52);
  uint32_t loopEnd = le32(b + 56);
  out->baseRate = le32(b + 60);
  if (out->baseRate == 0) out->baseRate = 8363;
  out->sustainStart = le32(b + 64);
  out->sustainEnd = le32(b + 68);
  out->dataOffset = le32(b + 72);
  out->vibratoSpeed = b[76];
  out->vibratoDepth = b[77];
  out->vibratoRate = b[78];
  out->vibratoType = b[79];
  // A loop ends at the sample's end at the latest; one that starts at or
  // after its end (the length would wrap) loops nothing.
  if (loopEnd > out->length) loopEnd = out->length;
  if ((out->flags & 0x10) && loopStart < loopEnd) {
    out->loopStart = loopStart;
    out->loopLength = loopEnd - loopStart;
    out->mode = (out->flags & 0x40) ? 0x4C : 0x4A;
  } else {
    out->loopStart = 0;
    out->loopLength = out->length;
    out->mode = 0x49;
  }
  return KREL_OK;
}

KREL_RESULT itDecodeSampleData(const uint8_t *bytes, uint32_t size, const ITSampleHeader &header,
                               uint16_t compatibleVersion, void *out, uint8_t *scratch) {
  const bool sixteenBit = header.flags & 2;
  const uint32_t channels = (header.flags & 4) ? 2 : 1;
  if (header.flags & 8) {
    const bool doubleDelta = compatibleVersion > 0x214 && (header.convert & 4);
    uint32_t at = 0;
    for (uint32_t c = 0; c < channels; ++c) {
      void *first = sixteenBit ? static_cast<void *>(static_cast<int16_t *>(out) + c)
                               : static_cast<void *>(static_cast<int8_t *>(out) + c);
      uint32_t used = 0;
      const KREL_RESULT r =
          itDecodeCompressed(bytes + at, size - at, sixteenBit, doubleDelta, first, header.length, channels, scratch,
                             &used);
      if (r != KREL_OK) return r;
      at += used;
    }
    return KREL_OK;
  }
  const uint32_t width = sixteenBit ? 2 : 1;
  const uint64_t perChannel = static_cast<uint64_t>(header.length) * width;
  uint8_t *dst = static_cast<uint8_t *>(out);
  // The sign bit of each sample flips for unsigned data.
  const uint8_t flip = (header.convert & 1) ? 0 : 0x80;
  for (uint32_t c = 0; c < channels; ++c) {
    const uint64_t start = perChannel * c;
    if (start >= size) break;
    const uint32_t frames = static_cast<uint32_t>((size - start < perChannel ? size - start : perChannel) / width);
    for (uint32_t i = 0; i < frames; ++i) {
      const uint8_t *src = bytes + start + static_cast<uint64_t>(i) * width;
      uint8_t *to = dst + (static_cast<uint64_t>(i) * channels + c) * width;
      to[0] = src[0];
      if (width == 2) to[1] = src[1];
      to[width - 1] ^= flip;
    }
  }
  return KREL_OK;
}

int32_t itNoteTableEntry(int i) {
  if (i < 0 || i >= 144) return 0;
  return i < 12 ? 2 * MusicSong::noteTableEntry(i) : MusicSong::noteTableEntry(i - 12);
}

int32_t itNotePeriod(int note, uint32_t baseRate, bool linear) {
  if (note < 0) note = 0;
  if (note > 143) note = 143;
  if (baseRate == 0) baseRate = 8363;
  if (linear) {
    const double octaves = std::log(static_cast<double>(baseRate) / 8363.0) / 0.693147;
    return 7680 - 64 * note - static_cast<int32_t>(std::trunc(768.0 * octaves));
  }
  return static_cast<int32_t>(static_cast<uint64_t>(itNoteTableEntry(note)) * 8363u / baseRate);
}

float itFilterFrequency(int cutoff, int k, bool extendedRange, int outputRate) {
  const double divisor = extendedRange ? 10240.0 : 12288.0;
  double hz = 110.0 * std::pow(2.0, 0.25 + static_cast<double>(k) * (cutoff & 0x7F) / divisor);
  double top = 20000.0;
  if (outputRate / 2.0 < top) top = outputRate / 2.0;
  if (hz > top) hz = top;
  if (hz < 120.0) hz = 120.0;
  return static_cast<float>(hz);
}

void itMessageLineFeeds(char *text, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    if (text[i] == '\r') text[i] = '\n';
  }
}

// Krel IT codec - extension chunks

namespace {

float floatAt(const uint8_t *p) {
  const uint32_t bits = le32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The unit a plug-in's library makes and the parameters it gets from the
// file's floats f.
void mapPlugin(ITExtension::Plugin *plugin, uint32_t parameterBytes, const uint8_t *parameters, bool haveParameters) {
  const char *library = reinterpret_cast<const char *>(plugin->info + 64);
  float f[8] = {};
  if (haveParameters) {
    for (uint32_t i = 0; i < 8 && (i + 1) * 4 <= parameterBytes; ++i) f[i] = floatAt(parameters + 4 * i);
  }
  int n = 0;
  auto set = [&](int index, float value) {
    plugin->index[n] = index;
    plugin->value[n] = value;
    ++n;
  };
  plugin->unitType = 0;
  if (!std::strncmp(library, "Echo", 4) && parameterBytes == 24) {
    plugin->unitType = 15;
    set(0, f[1] * 100.0f);
    set(1, f[2] * 100.0f);
    set(2, f[3] * 2000.0f);
    set(3, f[4] * 2000.0f);
    set(4, f[5]);
  } else if (!std::strncmp(library, "Flanger", 7) && parameterBytes == 32) {
    plugin->unitType = 7;
    set(0, 1.0f - f[1]);
    set(1, f[1]);
    set(2, f[4] * f[7] * 0.5f);
    set(3, f[3] * 10.0f);
  } else if (!std::strncmp(library, "Chorus", 6) && parameterBytes == 32) {
    plugin->unitType = 12;
    set(0, 1.0f - f[1]);
    set(1, f[1]);
    set(2, f[1]);
    set(3, 0.0f);
    set(6, f[2]);
    set(4, f[7] * 20.0f);
    set(5, f[3] * 10.0f);
  }
  plugin->parameterCount = haveParameters ? n : 0;
}

}  // namespace

bool ITExtension::checkInvariants() const {
  for (const Plugin &p : slots) {
    if (p.parameterCount < 0 || p.parameterCount > 7) return false;
    if (p.unitType == 0 && p.parameterCount) return false;
  }
  return true;
}

void itParseExtension(const uint8_t *b, uint32_t size, ITExtension *out) {
  std::memset(out, 0, sizeof *out);
  uint32_t at = 0;
  // The chunk at `at`: its id and length, when the area holds all of it.
  auto chunk = [&](const uint8_t **id, uint32_t *length) {
    if (size - at < 8) return false;
    *id = b + at;
    *length = le32(b + at + 4);
    return *length <= size - at - 8;
  };
  const uint8_t *id = nullptr;
  uint32_t length = 0;
  for (const char *skipped : {"PNAM", "CNAM"}) {
    if (chunk(&id, &length) && !std::memcmp(id, skipped, 4)) at += 8 + length;
  }
  while (chunk(&id, &length)) {
    const uint8_t *data = id + 8;
    if (!std::memcmp(id, "CHFX", 4)) {
      for (uint32_t c = 0; c < 64 && (c + 1) * 4 <= length; ++c) out->channelPlugins[c] = le32(data + 4 * c);
    } else if (!std::memcmp(id, "EQFX", 4)) {
    } else if (id[0] == 'F' && id[1] == 'X' && id[2] >= '0' && id[2] <= '9' && id[3] >= '0' && id[3] <= '9') {
      const int slot = (id[2] - '0') * 10 + (id[3] - '0');
      if (slot < ITExtension::kSlots && length > 131) {
        ITExtension::Plugin &plugin = out->slots[slot];
        plugin.defined = true;
        std::memcpy(plugin.info, data, ITExtension::kInfoBytes);
        const uint32_t parameterBytes = le32(data + 128);
        mapPlugin(&plugin, parameterBytes, data + 132, parameterBytes <= length - 132);
      }
    } else {
      break;
    }
    at += 8 + length;
  }
  out->consumed = at;
}

}  // namespace Krel
