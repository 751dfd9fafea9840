#include "audio/src/krel_codec_it.h"

#include "audio/src/krel_channelpool.h"
#include "audio/src/krel_dsp_itlowpass.h"
#include "audio/src/krel_file.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_soundi.h"
#include "audio/src/krel_systemi.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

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

// Krel IT codec - the song

namespace {

constexpr KREL_TAGTYPE kTagMusic = 9;
constexpr uint32_t kMidiConfigBytes = 4896;
// Period slides stop here: far below any audible frequency, far from
// overflowing a period that slides for hours.
constexpr int32_t kMaxPeriod = 1 << 24;
// A compressed channel yields at most 8 samples per stored byte (1-bit
// deltas); the samples of a song together may take at most this many
// times the file's bytes, and a file of unknown length this many bytes.
constexpr uint64_t kExpansion = 32;
constexpr uint64_t kUnknownFileLimit = 1u << 28;

enum : uint8_t {
  kEffectA = 1, kEffectB, kEffectC, kEffectD, kEffectE, kEffectF, kEffectG, kEffectH, kEffectI, kEffectJ,
  kEffectK, kEffectL, kEffectM, kEffectN, kEffectO, kEffectP, kEffectQ, kEffectR, kEffectS, kEffectT,
  kEffectU, kEffectV, kEffectW, kEffectX, kEffectY,
};

CodecIT *itOf(KREL_CODEC_STATE *state) { return static_cast<CodecIT *>(Codec::fromState(state)); }

int32_t clampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

ITInstrument *CodecIT::instrumentOf(int index) const {
  return instrumentsMode() && mITInstruments && index >= 0 && index < mInstrumentCount ? &mITInstruments[index]
                                                                                       : nullptr;
}

ITSample *CodecIT::sampleAt(int index) {
  return index >= 0 && index < mSampleCount && index < kSamples ? &mSamples[index] : nullptr;
}

DSPI *CodecIT::voiceFilter(const MusicVirtualChannel *voice) const {
  if (!mVoiceUnits || !voice || voice->index < 0 || voice->index >= mVoiceCount) return nullptr;
  // The pool voice the last start took (the toggle flipped after it).
  return mVoiceUnits[voice->index + (voice->poolToggle ? 0 : mVoiceCount)];
}

ChannelGroupI *CodecIT::pluginGroup(int channel, const ITInstrument *instrument) const {
  int slot = -1;
  if (channel >= 0 && channel < kChannels && mChannelPlugins[channel]) {
    slot = static_cast<int>(mChannelPlugins[channel] - 1);
  } else if (instrument && (instrument->plugin & 0x80)) {
    slot = (instrument->plugin & 0x7F) - 1;
  }
  if (slot < 0 || slot >= kSlots || !mSlots[slot] || !mSlots[slot]->unit) return nullptr;
  if (mSlots[slot]->info[8] & 1) return nullptr;  // a master plug-in
  return &mSlots[slot]->group;
}

// Krel IT codec - open

KREL_RESULT CodecIT::readHeaderArea(uint8_t *orders, uint32_t **offsets, ITHeader *h) {
  uint8_t head[ITHeader::kBytes];
  KREL_RESULT r = codecSeekTo(mFile, 0);
  if (r == KREL_OK) r = codecReadExactly(mFile, head, ITHeader::kBytes);
  if (r != KREL_OK) return r == KREL_ERR_FILE_EOF ? KREL_ERR_FORMAT : r;
  r = itParseHeader(head, h);
  if (r != KREL_OK) return r;
  if (h->orderCount) {
    r = codecReadExactly(mFile, orders, h->orderCount);
    if (r != KREL_OK) return r;
  }
  const uint32_t count = static_cast<uint32_t>(h->instrumentCount) + h->sampleCount + h->patternCount;
  *offsets = static_cast<uint32_t *>(KREL_Memory_Calloc(4 * (count + 1)));
  if (!*offsets) return KREL_ERR_MEMORY;
  for (uint32_t i = 0; i < count && r == KREL_OK; ++i) {
    uint8_t b[4];
    r = codecReadExactly(mFile, b, 4);
    (*offsets)[i] = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  }
  return r;
}

KREL_RESULT CodecIT::loadSampleData(uint32_t fileSize) {
  uint8_t *stored = nullptr;
  uint32_t storedCapacity = 0;
  uint8_t *scratch = static_cast<uint8_t *>(KREL_Memory_Alloc(kITScratchBytes));
  if (!scratch) return KREL_ERR_MEMORY;
  KREL_RESULT r = KREL_OK;
  for (int i = 0; i < mSampleCount && r == KREL_OK; ++i) {
    ITSample &sample = mSamples[i];
    const ITSampleHeader &header = mSampleHeaders[i];
    if (!sample.sound) continue;
    const uint32_t byteLength = sample.sound->mLengthBytes;
    uint32_t size = byteLength;
    if (header.flags & 8) {
      // Compressed data runs to the next sample's data, or the file's end.
      size = 0;
      if (i + 1 < mSampleCount && mSampleHeaders[i + 1].dataOffset > header.dataOffset) {
        size = mSampleHeaders[i + 1].dataOffset - header.dataOffset;
      } else if (i + 1 == mSampleCount && fileSize != File::kUnknownLength && fileSize > header.dataOffset) {
        size = fileSize - header.dataOffset;
      }
      if (size == 0) size = byteLength;
    }
    if (fileSize != File::kUnknownLength) {
      const uint32_t left = fileSize > header.dataOffset ? fileSize - header.dataOffset : 0;
      if (size > left) size = left;
    }
    if (size == 0) continue;
    if (size > storedCapacity) {
      uint8_t *grown = static_cast<uint8_t *>(KREL_Memory_ReAlloc(stored, size));
      if (!grown) {
        r = KREL_ERR_MEMORY;
        break;
      }
      stored = grown;
      storedCapacity = size;
    }
    std::memset(stored, 0, size);
    r = codecSeekTo(mFile, header.dataOffset);
    uint32_t got = 0;
    if (r == KREL_OK) r = mState.readFn(mState.file, stored, size, &got, nullptr);
    if (r == KREL_ERR_FILE_EOF) r = KREL_OK;  // the sample keeps what was read
    if (r != KREL_OK) break;
    void *p1 = nullptr;
    void *p2 = nullptr;
    uint32_t l1 = 0;
    uint32_t l2 = 0;
    r = sample.sound->lock(0, byteLength, &p1, &p2, &l1, &l2);
    if (r != KREL_OK) break;
    if (p1 && l1 >= byteLength) r = itDecodeSampleData(stored, got, header, mCompatibleVersion, p1, scratch);
    sample.sound->unlock(p1, p2, l1, l2);
  }
  KREL_Memory_Free(scratch);
  if (stored) KREL_Memory_Free(stored);
  return r;
}

KREL_RESULT CodecIT::markRows(ITPackedPattern *pattern) {
  constexpr int kStride = ITPackedPattern::kMarkRows;
  ITRowDecoder decoder;
  decoder.begin(pattern->data, pattern->size);
  uint32_t rows = 0;
  for (; decoder.position < decoder.size; ++rows) decoder.decodeRow(mCells);
  pattern->markCount = rows / kStride + 1;
  pattern->marks = static_cast<ITRowMark *>(KREL_Memory_Alloc(pattern->markCount * sizeof(ITRowMark)));
  if (!pattern->marks) return KREL_ERR_MEMORY;
  decoder.begin(pattern->data, pattern->size);
  for (uint32_t row = 0; row <= rows; ++row) {
    if (row % kStride == 0) {
      ITRowMark &mark = pattern->marks[row / kStride];
      mark.position = decoder.position;
      std::memcpy(mark.lastMask, decoder.lastMask, sizeof mark.lastMask);
      std::memcpy(mark.last, decoder.last, sizeof mark.last);
    }
    if (row < rows) decoder.decodeRow(mCells);
  }
  std::memset(mCells, 0, sizeof mCells);
  return KREL_OK;
}

KREL_RESULT CodecIT::buildNetwork() {
  KREL_RESULT r = makeSongUnit("Krel IT final mixdown unit", true, mWaveFormat.format, &mMixdownUnit);
  if (r == KREL_OK) r = makeSongUnit("Krel IT Target Unit", false, mWaveFormat.format, &mTargetUnit);
  if (r != KREL_OK) return r;
  r = mMixdownUnit->addInput(mTargetUnit, nullptr);
  for (int s = 0; s < kSlots && r == KREL_OK; ++s) {
    ITPluginSlot *slot = mSlots[s];
    if (!slot || !slot->unit) continue;
    DSPI *unit = slot->unit;
    const uint8_t input = slot->info[8];
    const uint8_t output = slot->info[12];
    if (input & 1) {
      // Between the mixdown and what feeds it.
      DSPI *old = nullptr;
      mSystem->applyPendingGraphChanges(1, nullptr);
      mMixdownUnit->getInput(0, &old, nullptr, 1);
      if (old) r = mMixdownUnit->disconnectFrom(old, nullptr);
      if (r == KREL_OK) r = mMixdownUnit->addInput(unit, nullptr);
      if (r == KREL_OK && old) r = unit->addInput(old, nullptr);
    } else {
      const int to = (output & 0x80) ? (output & 0x7F) : -1;
      DSPI *destination = mTargetUnit;
      if (output != 0 && to >= 0 && to < kSlots && to != s && mSlots[to] && mSlots[to]->unit) {
        destination = mSlots[to]->unit;
      }
      r = destination->addInput(unit, nullptr);
    }
    mSystem->applyPendingGraphChanges(1, nullptr);
    unit->setBypass((input & 2) != 0);
    unit->setActive(true);
  }
  mSystem->applyPendingGraphChanges(1, nullptr);
  mReadUnit = mMixdownUnit;
  return r;
}

KREL_RESULT CodecIT::openFile(KREL_MODE mode, KREL_SOUND_CREATE_INFO *info) {
  mType = KREL_SOUND_TYPE_IT;
  mState.subSoundCount = 0;
  mState.waveFormats = nullptr;
  if (!mFile || !(mFile->mFlags.load() & File::FLAG_SEEKABLE)) return KREL_ERR_FORMAT;
  if (!mSystem) return KREL_ERR_UNINITIALIZED;
  SystemI *system = static_cast<SystemI *>(mSystem);
  const uint32_t fileSize = mState.fileLength;
  mSpeedFactor = 1.0f;
  mInitialSpeed = 6;
  mInitialTempo = 125;
  mInitialGlobalVolume = 64;
  mRestartOrder = 0;
  mMixingVolume = 128;
  mLoopForever = false;

  ITHeader h = {};
  uint8_t orders[MusicSong::kOrders] = {};
  uint32_t *offsets = nullptr;
  KREL_RESULT r = readHeaderArea(orders, &offsets, &h);
  struct Offsets {
    uint32_t *p;
    ~Offsets() {
      if (p) KREL_Memory_Free(p);
    }
  } owned{offsets};
  if (r != KREL_OK) return r;
  mFormatFlags = h.flags;
  mCompatibleVersion = h.compatibleVersion;
  mInitialGlobalVolume = h.globalVolume > 128 ? 128 : h.globalVolume;
  mMixingVolume = h.mixingVolume > 128 ? 128 : h.mixingVolume;
  mInitialSpeed = h.speed;
  mInitialTempo = h.tempo;
  std::memcpy(mChannelPans, h.channelPans, kChannels);
  for (int c = 0; c < kChannels; ++c) {
    const uint8_t pan = h.channelPans[c] & 0x7F;
    mDefaultPan[c] = pan > 64 ? 64 : pan;
    mDefaultVolume[c] = h.channelVolumes[c] > 64 ? 64 : h.channelVolumes[c];
  }
  std::memset(mOrderList, 255, sizeof mOrderList);
  std::memcpy(mOrderList, orders, h.orderCount);
  mOrderCount = itOrderCount(orders, h.orderCount);
  std::memcpy(mWaveFormat.name, h.name, 27);

  // The edit history, then the extension area.
  uint8_t countBytes[2];
  r = codecReadExactly(mFile, countBytes, 2);
  if (r != KREL_OK) return r;
  uint32_t position = 0;
  mFile->tell(&position);
  position += 8 * (countBytes[0] | (countBytes[1] << 8));
  const uint32_t tables = static_cast<uint32_t>(h.instrumentCount) + h.sampleCount + h.patternCount;
  uint64_t limit = fileSize != File::kUnknownLength ? fileSize : position;
  if (h.messageLength && h.messageOffset < limit) limit = h.messageOffset;
  for (uint32_t i = 0; i < tables; ++i) {
    if (offsets[i] && offsets[i] < limit) limit = offsets[i];
  }
  if (h.flags & 0x80) position += kMidiConfigBytes;
  if (position < limit) {
    const uint32_t size = static_cast<uint32_t>(limit - position);
    uint8_t *area = static_cast<uint8_t *>(KREL_Memory_Alloc(size));
    ITExtension *extension = static_cast<ITExtension *>(KREL_Memory_Calloc(sizeof(ITExtension)));
    if (!area || !extension) {
      if (area) KREL_Memory_Free(area);
      if (extension) KREL_Memory_Free(extension);
      return KREL_ERR_INVALID_PARAM;
    }
    uint32_t got = 0;
    r = codecSeekTo(mFile, position);
    if (r == KREL_OK) r = mState.readFn(mState.file, area, size, &got, nullptr);
    if (r == KREL_OK || r == KREL_ERR_FILE_EOF) {
      r = KREL_OK;
      itParseExtension(area, got, extension);
      std::memcpy(mChannelPlugins, extension->channelPlugins, sizeof mChannelPlugins);
      for (int s = 0; s < kSlots && r == KREL_OK; ++s) {
        const ITExtension::Plugin &plugin = extension->slots[s];
        if (!plugin.defined || plugin.unitType == 0) continue;  // others are dropped
        ITPluginSlot *slot = static_cast<ITPluginSlot *>(KREL_Memory_Calloc(sizeof(ITPluginSlot)));
        if (!slot) {
          r = KREL_ERR_MEMORY;
          break;
        }
        new (&slot->group) ChannelGroupI();
        slot->group.initFields();
        slot->group.mSystem = system;
        std::memcpy(slot->info, plugin.info, sizeof slot->info);
        mSlots[s] = slot;
        r = system->createDSPByType(plugin.unitType, &slot->unit);
        if (r != KREL_OK) {
          slot->unit = nullptr;
          break;
        }
        slot->group.mHeadUnit = slot->group.mOwnUnit = slot->unit;
        slot->unit->mDefaultFrequency = static_cast<float>(mSystem->outputRate);
        for (int k = 0; k < plugin.parameterCount; ++k) slot->unit->setParameter(plugin.index[k], plugin.value[k]);
      }
    }
    KREL_Memory_Free(area);
    KREL_Memory_Free(extension);
    if (r != KREL_OK) return r;
  }

  if (h.messageLength) {
    char *text = static_cast<char *>(KREL_Memory_Calloc(h.messageLength + 1u));
    if (!text) return KREL_ERR_MEMORY;
    uint32_t got = 0;
    r = codecSeekTo(mFile, h.messageOffset);
    if (r == KREL_OK) r = mState.readFn(mState.file, text, h.messageLength, &got, nullptr);
    if (r == KREL_OK) {
      itMessageLineFeeds(text, h.messageLength);
      metaData(kTagMusic, "Song message", text, h.messageLength, KREL_TAGDATATYPE_STRING, 0);
    }
    KREL_Memory_Free(text);
    // A message the file does not hold is no message.
    if (r != KREL_OK && r != KREL_ERR_FILE_EOF) return r;
    r = KREL_OK;
  }

  r = makeChannels(kChannels);
  if (r != KREL_OK) return r;
  for (int c = 0; c < kChannels; ++c) mChannels[c]->song = this;
  const int32_t channelTag = kChannels;
  metaData(kTagMusic, "Number of channels", &channelTag, 4, KREL_TAGDATATYPE_INT, 0);

  // Cells name at most 255 instruments.
  const int instruments = h.instrumentCount > 255 ? 255 : h.instrumentCount;
  if (instruments) {
    mITInstruments =
        static_cast<ITInstrument *>(KREL_Memory_Calloc(static_cast<uint32_t>(instruments * sizeof(ITInstrument))));
    if (!mITInstruments) return KREL_ERR_MEMORY;
    mInstruments = mITInstruments;
  }
  for (int i = 0; i < instruments; ++i) {
    uint8_t bytes[ITInstrument::kBytes];
    r = codecSeekTo(mFile, offsets[i]);
    if (r == KREL_OK) r = codecReadExactly(mFile, bytes, ITInstrument::kBytes);
    if (r == KREL_OK) r = itParseInstrument(bytes, &mITInstruments[i]);
    if (r != KREL_OK) return r == KREL_ERR_FILE_EOF ? KREL_ERR_FORMAT : r;
    mInstrumentCount = i + 1;
    if (mITInstruments[i].filterCutoff & 0x80) mAnyFilter = true;
  }

  mSampleCount = h.sampleCount;
  mSampleHeaders = static_cast<ITSampleHeader *>(
      KREL_Memory_Calloc(static_cast<uint32_t>((mSampleCount + 1) * sizeof(ITSampleHeader))));
  if (!mSampleHeaders) return KREL_ERR_MEMORY;
  uint64_t budget = fileSize != File::kUnknownLength ? kExpansion * fileSize + (1u << 20) : kUnknownFileLimit;
  for (int i = 0; i < mSampleCount; ++i) {
    uint8_t bytes[ITSampleHeader::kBytes];
    r = codecSeekTo(mFile, offsets[h.instrumentCount + i]);
    if (r == KREL_OK) r = codecReadExactly(mFile, bytes, ITSampleHeader::kBytes);
    if (r != KREL_OK) return r == KREL_ERR_FILE_EOF ? KREL_ERR_FORMAT : r;
    ITSampleHeader &header = mSampleHeaders[i];
    r = itParseSampleHeader(bytes, &header);
    if (r != KREL_OK) return r;
    const uint32_t channels = (header.flags & 4) ? 2 : 1;
    const uint32_t width = (header.flags & 2) ? 2 : 1;
    // A length the file's data cannot hold is cut to what it can.
    uint64_t most = 0;
    if (fileSize != File::kUnknownLength) {
      const uint64_t left = fileSize > header.dataOffset ? fileSize - header.dataOffset : 0;
      most = (header.flags & 8) ? left * 8 : left / (channels * width);
    } else {
      most = kUnknownFileLimit / (channels * width);
    }
    if (!(header.flags & 1)) most = 0;
    if (header.length > most) {
      const uint32_t cut = static_cast<uint32_t>(most);
      bytes[48] = cut & 0xFF;
      bytes[49] = (cut >> 8) & 0xFF;
      bytes[50] = (cut >> 16) & 0xFF;
      bytes[51] = cut >> 24;
      itParseSampleHeader(bytes, &header);
    }
    const uint64_t byteLength = static_cast<uint64_t>(header.length) * channels * width;
    if (byteLength > budget) return KREL_ERR_FORMAT;
    budget -= byteLength;
    ITSample &sample = mSamples[i];
    sample.baseRate = header.baseRate;
    sample.defaultVolume = header.volume > 64 ? 64 : header.volume;
    sample.defaultPan = header.defaultPan;
    sample.loopStart = header.loopStart;
    sample.loopLength = header.loopLength;
    sample.flags = header.flags;
    sample.globalVolume = header.globalVolume > 64 ? 64 : header.globalVolume;
    sample.sustainStart = header.sustainStart;
    sample.sustainEnd = header.sustainEnd;
    sample.vibratoSpeed = header.vibratoSpeed;
    sample.vibratoDepth = header.vibratoDepth;
    sample.vibratoType = header.vibratoType;
    sample.vibratoRate = header.vibratoRate;
    char tagName[32];
    std::snprintf(tagName, sizeof tagName, "Sample name %d", i);
    metaData(kTagMusic, tagName, header.name, sizeof header.name, KREL_TAGDATATYPE_STRING, 0);
    if (header.length == 0) continue;
    KREL_SOUND_CREATE_INFO sampleInfo = {};
    sampleInfo.size = sizeof sampleInfo;
    sampleInfo.length = static_cast<uint32_t>(byteLength);
    sampleInfo.channels = static_cast<int32_t>(channels);
    sampleInfo.defaultFrequency = static_cast<int32_t>(header.baseRate > 0x7FFFFFFFu ? 0x7FFFFFFF : header.baseRate);
    sampleInfo.format = width == 2 ? KREL_SOUND_FORMAT_PCM16 : KREL_SOUND_FORMAT_PCM8;
    SoundI *sound = nullptr;
    r = system->createSound(nullptr, header.mode | 0x400, &sampleInfo, &sound);
    if (r != KREL_OK) return r;
    sample.sound = sound;
    if (header.mode != 0x49) {
      r = sound->setLoopPoints(header.loopStart, KREL_TIMEUNIT_PCM, header.loopStart + header.loopLength - 1,
                               KREL_TIMEUNIT_PCM);
      if (r != KREL_OK) return r;
    }
  }

  const int patterns = itPatternCount(orders, h.orderCount, h.patternCount);
  mPatterns =
      static_cast<MusicPattern *>(KREL_Memory_Calloc(static_cast<uint32_t>((patterns + 1) * sizeof(MusicPattern))));
  mPacked = static_cast<ITPackedPattern *>(
      KREL_Memory_Calloc(static_cast<uint32_t>((patterns + 1) * sizeof(ITPackedPattern))));
  if (!mPatterns || !mPacked) return KREL_ERR_MEMORY;
  mPatternCount = mPatternCount2 = patterns;
  for (int p = 0; p < patterns; ++p) {
    mPatterns[p].rows = 64;
    const uint32_t offset = p < h.patternCount ? offsets[h.instrumentCount + h.sampleCount + p] : 0;
    if (offset == 0) continue;
    uint8_t head[8];
    r = codecSeekTo(mFile, offset);
    if (r == KREL_OK) r = codecReadExactly(mFile, head, 8);
    if (r != KREL_OK) return r;
    const uint32_t size = head[0] | (head[1] << 8);
    mPatterns[p].rows = head[2] | (head[3] << 8);
    if (size == 0) continue;
    mPacked[p].data = static_cast<uint8_t *>(KREL_Memory_Alloc(size));
    if (!mPacked[p].data) return KREL_ERR_MEMORY;
    mPacked[p].size = size;
    r = codecReadExactly(mFile, mPacked[p].data, size);
    if (r == KREL_OK) r = markRows(&mPacked[p]);
    if (r != KREL_OK) return r;
  }

  r = loadSampleData(fileSize);
  KREL_Memory_Free(mSampleHeaders);
  mSampleHeaders = nullptr;
  if (r != KREL_OK) return r;

  KREL_SOUND_FORMAT format = info && info->format ? info->format
                                                  : ((mode & KREL_MODE_MIXER_VOICE) ? KREL_SOUND_FORMAT_PCMFLOAT
                                                                                    : KREL_SOUND_FORMAT_PCM16);
  if (format != KREL_SOUND_FORMAT_PCMFLOAT) format = KREL_SOUND_FORMAT_PCM16;
  mWaveFormat.format = format;
  r = buildNetwork();
  if (r != KREL_OK) return r;
  const int voices = info && info->maxPolyphony > 0 ? info->maxPolyphony : 64;
  if (mAnyFilter) {
    mVoiceUnits = static_cast<DSPI **>(KREL_Memory_Calloc(static_cast<uint32_t>(2 * voices * sizeof(DSPI *))));
    if (!mVoiceUnits) return KREL_ERR_MEMORY;
    mVoiceUnitCount = 2 * voices;
    for (int v = 0; v < 2 * voices; ++v) {
      r = system->createDSPByType(DSPITLowPass::kType, &mVoiceUnits[v]);
      if (r != KREL_OK) {
        mVoiceUnits[v] = nullptr;
        return r;
      }
      mVoiceUnits[v]->mDefaultFrequency = static_cast<float>(mSystem->outputRate);
    }
  }
  return finishOpen(mode, info, "Krel IT Target Unit", voices);
}

void CodecIT::closeFile() {
  stop();
  for (ITSample &sample : mSamples) {
    if (sample.sound) sample.sound->release(1);
    sample.sound = nullptr;
  }
  closeSong(nullptr, 0);
  if (mMixdownUnit) {
    mSystem->freeUnit(mMixdownUnit);
    mMixdownUnit = nullptr;
  }
  mReadUnit = nullptr;
  if (mVoiceUnits) {
    for (int v = 0; v < mVoiceUnitCount; ++v) {
      if (mVoiceUnits[v]) mSystem->freeUnit(mVoiceUnits[v]);
    }
    KREL_Memory_Free(mVoiceUnits);
    mVoiceUnits = nullptr;
  }
  for (ITPluginSlot *&slot : mSlots) {
    if (!slot) continue;
    if (slot->unit) mSystem->freeUnit(slot->unit);
    slot->group.~ChannelGroupI();
    KREL_Memory_Free(slot);
    slot = nullptr;
  }
  if (mPacked) {
    for (int p = 0; p < mPatternCount2; ++p) {
      if (mPacked[p].data) KREL_Memory_Free(mPacked[p].data);
      if (mPacked[p].marks) KREL_Memory_Free(mPacked[p].marks);
    }
    KREL_Memory_Free(mPacked);
    mPacked = nullptr;
  }
  if (mITInstruments) KREL_Memory_Free(mITInstruments);
  mITInstruments = nullptr;
  mInstruments = nullptr;
  if (mSampleHeaders) KREL_Memory_Free(mSampleHeaders);
  mSampleHeaders = nullptr;
}

// Krel IT codec - orders and rows

int CodecIT::playableOrderFrom(int from, bool *ranOff) const {
  if (ranOff) *ranOff = false;
  const int count = mOrderCount < kOrders ? mOrderCount : kOrders;
  const int restart = mRestartOrder >= 0 && mRestartOrder < count ? mRestartOrder : 0;
  int order = from;
  // Every entry twice at most: a search that finds none has seen them all.
  for (int n = 0; n <= 2 * kOrders + 1; ++n) {
    if (order < 0 || order >= count) {
      if (ranOff) *ranOff = true;
      order = restart;
    }
    const uint8_t entry = mOrderList[order];
    if (entry == 255) {
      order = restart;
      continue;
    }
    if (entry < 254 && entry < mPatternCount) return order;
    ++order;
  }
  return -1;
}

void CodecIT::decodeRowAt(int row, bool fromStart) {
  const int pattern = mOrder >= 0 && mOrder < kOrders ? mOrderList[mOrder] : 255;
  if (fromStart) {
    int r = 0;
    if (pattern < 254 && pattern < mPatternCount && mPacked && mPacked[pattern].marks) {
      const ITPackedPattern &packed = mPacked[pattern];
      mDecoder.begin(packed.data, packed.size);
      const uint32_t k = static_cast<uint32_t>(row / ITPackedPattern::kMarkRows);
      const ITRowMark &mark = packed.marks[k < packed.markCount ? k : packed.markCount - 1];
      r = static_cast<int>((&mark - packed.marks) * ITPackedPattern::kMarkRows);
      mDecoder.position = mark.position;
      std::memcpy(mDecoder.lastMask, mark.lastMask, sizeof mark.lastMask);
      std::memcpy(mDecoder.last, mark.last, sizeof mark.last);
    } else {
      mDecoder.begin(nullptr, 0);
    }
    // Rows past the packed data are empty: no need to decode them.
    for (; r < row && mDecoder.position < mDecoder.size; ++r) mDecoder.decodeRow(mCells);
  }
  mDecoder.decodeRow(mCells);
}

void CodecIT::afterReset() { startOfSong(); }

void CodecIT::startOfSong() {
  mNextOrder = mNextRow = -1;
  mRow = 0;
  const int count = mOrderCount < 255 ? mOrderCount : 255;
  for (int o = 0; o < count; ++o) {
    const uint8_t entry = mOrderList[o];
    if (entry < 254 && entry < mPatternCount) {
      mOrder = o;
      decodeRowAt(0, true);
      return;
    }
  }
  mOrder = 0;
  mDecoder.begin(nullptr, 0);
  std::memset(mCells, 0, sizeof mCells);
  mPlaying = false;
  mFinished = true;
}

KREL_RESULT CodecIT::runTick(bool voices) {
  if (mTick == 0) {
    if (mFinished && !mLoopForever) {
      stop();
    } else {
      bool moved = false;
      bool process = true;
      if (mNextOrder >= 0) {
        bool ranOff = false;
        const int order = playableOrderFrom(mNextOrder, &ranOff);
        if ((ranOff && !mLoopForever) || order < 0) {
          stop();
          process = false;
        }
        if (order >= 0) mOrder = order;
        moved = true;
      }
      if (process) {
        const bool jumped = mNextRow >= 0 && mNextRow != mRow + 1;
        if (mNextRow >= 0 || moved) {
          mRow = mNextRow >= 0 ? mNextRow : 0;
          decodeRowAt(mRow, moved || jumped);
        }
        mNextRow = mNextOrder = -1;
        mJumped = false;
        if (visitRow(mOrder, mRow)) {
          processRow(voices);
        } else {
          mFinished = true;
        }
        if (mNextRow < 0) {
          mNextRow = mRow + 1;
          if (mNextRow >= rowCountAt(mOrder)) {
            mNextOrder = mOrder + 1 >= mOrderCount ? mRestartOrder : mOrder + 1;
            mNextRow = 0;
          }
        }
      }
    }
  } else if (voices) {
    processRow(true);
  } else {
    // Without voices only the tempo slides change what the ticks do.
    for (const MusicNote &cell : mCells) {
      if (cell.effect == kEffectT && cell.parameter < 0x20) slideTempo(cell.parameter);
    }
  }
  ++mTick;
  if (mTick >= mSpeed + mPatternDelay + mFinePatternDelay) {
    mTick = 0;
    mPatternDelay = 0;
    mFinePatternDelay = 0;
  }
  mPcmPosition += static_cast<uint32_t>(mSamplesPerTick);
  return KREL_OK;
}

void CodecIT::slideTempo(uint8_t parameter) {
  const int x = parameter >> 4;
  const int y = parameter & 15;
  if (x == 0 || x == 1) setBPM(clampInt(mTempo + (x ? y : -y), 1, 0xFFFF));
}

MusicVirtualChannel *CodecIT::currentVoice(MusicChannel *channel) {
  if (channel->hasVoice() && !channel->firstVoice->background) return channel->firstVoice;
  return dummyVirtualChannel();
}

void CodecIT::stopVoice(MusicVirtualChannel *voice) {
  if (voice != dummyVirtualChannel()) voice->flags |= KREL_MUSIC_STOP;
}

void CodecIT::keyOffVoice(MusicVirtualChannel *voice) {
  voice->keyOff = 1;
  const ITInstrument *instrument = instrumentOf(voice->instrument);
  if (!(voice->envelopeSwitch & 1) || (instrument && (instrument->volumeEnvelope.flags & 4))) voice->fading = 1;
}

void CodecIT::applyCheckAction(MusicVirtualChannel *voice, int action) {
  if (action == 0) {
    stopVoice(voice);
  } else if (action == 1) {
    keyOffVoice(voice);
  } else if (action == 2) {
    voice->fading = 1;
  }
}

void CodecIT::processRow(bool voices) {
  for (int c = 0; c < kChannels; ++c) {
    MusicChannel *channel = mChannels[c];
    if (!channel) continue;
    const MusicNote &cell = mCells[c];
    int noteTick = 0;
    if (cell.effect == kEffectS && (cell.parameter >> 4) == 0xD) {
      noteTick = (cell.parameter & 15) ? (cell.parameter & 15) : 1;
    }
    if (mTick < noteTick) continue;
    const bool first = mTick == noteTick;
    if (first) processNote(c, channel, cell);
    const MusicVirtualChannel *head = reinterpret_cast<const MusicVirtualChannel *>(channel);
    for (MusicVirtualChannel *v = channel->firstVoice; v != head; v = v->next) v->periodDelta = 0;
    MusicVirtualChannel *voice = currentVoice(channel);
    voice->flags |= KREL_MUSIC_FREQUENCY | KREL_MUSIC_VOLUME;
    volumeColumn(channel, voice, cell, first);
    if (cell.note == 255 && instrumentsMode()) keyOffVoice(voice);
    // A note cut stops the note in either mode.
    if (cell.note == 254) stopVoice(voice);
    processEffects(c, channel, cell, first);
  }
  if (!voices) return;
  for (int c = 0; c < kChannels; ++c) {
    MusicChannel *channel = mChannels[c];
    if (!channel || (mChannelPans[c] & 0x80)) continue;
    const MusicVirtualChannel *head = reinterpret_cast<const MusicVirtualChannel *>(channel);
    for (MusicVirtualChannel *v = channel->firstVoice; v != head;) {
      MusicVirtualChannel *next = v->next;
      updateITVoice(v, channel, c);
      v = next;
    }
  }
}

// Krel IT codec - notes

void CodecIT::processNote(int c, MusicChannel *channel, const MusicNote &cell) {
  MusicVirtualChannel *voice = channel->hasVoice() ? channel->firstVoice : dummyVirtualChannel();
  if (channel->previousEffect == kEffectR && cell.effect != kEffectR) channel->noteVolume += channel->tremoloDelta;
  channel->previousEffect = cell.effect;
  channel->tremoloDelta = 0;
  voice->panDelta = 0;
  voice->flags = 0;
  bool newNote = false;
  if (cell.note >= 1 && cell.note <= 253) {
    channel->note = static_cast<uint8_t>(cell.note - 1);
    newNote = true;
  }
  if (cell.instrument) {
    channel->lastInstrument = static_cast<uint8_t>(cell.instrument - 1);
    if (!channel->hasVoice()) newNote = true;
  }
  if (instrumentsMode() && channel->lastInstrument >= mInstrumentCount) newNote = false;
  if (mChannelPans[c] & 0x80) newNote = false;
  const int column = cell.volume ? cell.volume - 1 : -1;
  const bool portamento = channel->hasVoice() && (cell.effect == kEffectG || cell.effect == kEffectL ||
                                                  (column >= 193 && column <= 202));
  ITInstrument *instrument = instrumentOf(channel->lastInstrument);
  // The key map has 120 notes; higher ones use its last.
  const int key = channel->note < 120 ? channel->note : 119;
  int sampleNumber = 0;
  if (newNote) sampleNumber = instrument ? instrument->keyMap[key][1] : channel->lastInstrument + 1;
  if (newNote && sampleNumber > 0) {
    channel->sampleIndex = static_cast<uint8_t>(sampleNumber - 1);
    ITSample *sample = sampleAt(channel->sampleIndex);
    MusicSample *played = sample ? static_cast<MusicSample *>(sample) : &defaultSample;
    const MusicVirtualChannel *head = reinterpret_cast<const MusicVirtualChannel *>(channel);
    if (instrument && instrument->duplicateCheckType) {
      for (MusicVirtualChannel *v = channel->firstVoice; v != head; v = v->next) {
        const int type = instrument->duplicateCheckType;
        if ((type == 1 && v->note == channel->note) || (type == 2 && v->sampleIndex == channel->sampleIndex) ||
            (type == 3 && v->instrument == channel->lastInstrument)) {
          applyCheckAction(v, instrument->duplicateCheckAction);
        }
      }
    }
    bool fresh = false;
    if (!portamento) {
      if (channel->hasVoice()) {
        MusicVirtualChannel *old = channel->firstVoice;
        const int action = old->newNoteAction;
        if (instrument && action >= 1 && action <= 3) {
          if (action == 2) keyOffVoice(old);
          if (action == 3) old->fading = 1;
          old->background = 1;
          if (channel->noteVolume == 0) stopVoice(old);
          MusicVirtualChannel *got = nullptr;
          voice = allocVirtualChannel(channel, played, &got) == KREL_OK ? got : dummyVirtualChannel();
          voice->volume = channel->noteVolume;
          fresh = true;
        } else {
          voice = old;
        }
      } else {
        MusicVirtualChannel *got = nullptr;
        voice = allocVirtualChannel(channel, played, &got) == KREL_OK ? got : dummyVirtualChannel();
        fresh = true;
      }
      if (instrument) {
        voice->newNoteAction = instrument->newNoteAction;
        voice->envelopeSwitch = instrument->volumeEnvelope.flags;
      }
      voice->background = 0;
      voice->instrument = channel->lastInstrument;
      voice->note = channel->note;
      voice->sampleIndex = channel->sampleIndex;
      voice->sample = played;
    }
    const uint32_t rate = sample ? sample->baseRate : 8363;
    channel->realNote = instrument ? instrument->keyMap[key][0] : channel->note;
    const int32_t period = itNotePeriod(channel->realNote, rate, linearSlides());
    channel->notePeriod = period;
    if (!portamento) {
      channel->vibratoPosition = channel->tremoloPosition = 0;
      channel->panbrelloPosition = 0;
      channel->tremorCounter = channel->retriggerCounter = 0;
      voice->period = period;
      voice->direction = 1;
      if (instrument && !(instrument->defaultPan & 0x80)) channel->pan = instrument->defaultPan * 64 / 63;
      if (sample && (sample->defaultPan & 0x80)) channel->pan = sample->defaultPan & 0x7F;
      int32_t pan = channel->pan;
      if (instrument) {
        pan += (instrument->pitchPanSeparation * (channel->note - instrument->pitchPanCentre)) / 8;
        pan = ((pan & 0x3FFF) ^ 0x2000) - 0x2000;
      }
      voice->pan = pan;
      const int sampleVolume = sample ? sample->globalVolume : 64;
      voice->globalVolume = instrument ? (instrument->globalVolume * sampleVolume) >> 7 : sampleVolume;
      voice->flags = KREL_MUSIC_PAN | KREL_MUSIC_TRIGGER;
    }
    if (instrument && (!portamento || (mFormatFlags & 0x20))) {
      voice->keyOff = 0;
      // A carried envelope goes on from where the voice's last one was.
      const bool carry = !fresh && voice->newNoteAction != 0;
      if (!(carry && (instrument->volumeEnvelope.flags & 8))) voice->volumeEnvelope = {0, 0, 64 << 16, 64, 0, 0};
      if (!(carry && (instrument->panEnvelope.flags & 8))) voice->panEnvelope = {};
      if (!(carry && (instrument->pitchEnvelope.flags & 8))) voice->pitchEnvelope = {};
      voice->volumeEnvelope.finished = voice->panEnvelope.finished = voice->pitchEnvelope.finished = 0;
      voice->fading = 0;
      voice->fadeOutLevel = 1024;
      voice->autoVibratoPosition = voice->autoVibratoSweep = 0;
    }
  }
  if (voice->sample && voice->sample != &defaultSample && cell.instrument) {
    channel->noteVolume = voice->sample->defaultVolume;
  }
}

// Krel IT codec - effects

void CodecIT::vibrato(MusicChannel *channel, MusicVirtualChannel *voice) {
  const int wave = channel->vibratoWave & 3;
  const int8_t position = channel->vibratoPosition;
  if (channel->vibratoKind == kEffectU) {
    const int value = waveValue(wave, position);
    const int32_t delta = channel->vibratoDepth * value / 128 * (oldEffects() ? 2 : 1);
    voice->periodDelta += position < 0 ? -delta : delta;
    channel->vibratoPosition = advanceWave(position, channel->vibratoSpeed);
  } else {
    const int8_t next = advanceWave(position, channel->vibratoSpeed);
    const int value = waveValue(wave, position);
    const int32_t delta = channel->vibratoDepth * value / 128 * (oldEffects() ? 4 : 2);
    voice->periodDelta += next < 0 ? delta : -delta;
    channel->vibratoPosition = next;
  }
  voice->flags |= KREL_MUSIC_FREQUENCY;
}

void CodecIT::portamento(MusicChannel *channel, MusicVirtualChannel *voice) {
  if (!channel->targetReached) {
    const int32_t memory = (mFormatFlags & 0x20) ? channel->portamentoSpeed : channel->slideMemory;
    const int32_t step = 4 * memory;
    const int32_t target = channel->portamentoTarget;
    if (voice->period < target) {
      voice->period += step;
      if (voice->period >= target) voice->period = target;
    } else if (voice->period > target) {
      voice->period -= step;
      if (voice->period <= target) voice->period = target;
    }
    if (voice->period == target) channel->targetReached = 1;
  }
  voice->flags |= KREL_MUSIC_FREQUENCY;
}

namespace {

// The volume-slide family (D, N, W and the fine slides of K and L): at
// the first tick the fine slides (x F up by x, F y down by y), later the
// plain ones (x 0 up by x, 0 y down by y); held within 0..top.
void slideWithMemory(int32_t *value, uint8_t *memory, uint8_t parameter, bool first, int32_t top) {
  if (first && parameter) *memory = parameter;
  const int x = *memory >> 4;
  const int y = *memory & 15;
  if (first) {
    if (y == 15) {
      *value += x;
    } else if (x == 15) {
      *value -= y;
    }
  } else if (y == 0) {
    *value += x;
  } else if (*memory < 16) {
    *value -= y;
  }
  *value = clampInt(*value, 0, top);
}

int panbrelloValue(int wave, int position) {
  switch (wave & 3) {
    case 1:
      return (128 - position) >> 1;
    case 2:
      return position < 128 ? 64 : -64;
    default:
      return MusicSong::autoVibratoEntry(position);
  }
}

}  // namespace

void CodecIT::processEffects(int, MusicChannel *channel, const MusicNote &cell, bool first) {
  MusicVirtualChannel *voice = currentVoice(channel);
  const uint8_t p = cell.parameter;
  const int x = p >> 4;
  const int y = p & 15;
  auto pitchSlide = [&](int sign) {
    if (first) {
      if (p) channel->slideMemory = p;
      const int m = channel->slideMemory;
      if (m >= 0xF0) {
        voice->period += sign * 4 * (m & 15);
      } else if (m >= 0xE0) {
        voice->period += sign * (m & 15);
      }
    } else if (channel->slideMemory < 0xE0) {
      voice->period += sign * 4 * channel->slideMemory;
      voice->flags |= KREL_MUSIC_FREQUENCY;
    }
    if (voice->period > kMaxPeriod) voice->period = kMaxPeriod;
    if (voice->period <= 0) stopVoice(voice);
  };
  auto setPortamento = [&](uint8_t memory) {
    if (memory) {
      if (mFormatFlags & 0x20) {
        channel->portamentoSpeed = memory;
      } else {
        channel->slideMemory = memory;
      }
    }
    channel->portamentoTarget = channel->notePeriod;
    if (cell.note >= 1 && cell.note <= 253) channel->targetReached = 0;
  };
  auto tremolo = [&] {
    const int wave = channel->tremoloWave == 1 ? 1 : (channel->tremoloWave == 2 ? 2 : 0);
    const int value = waveValue(wave, channel->tremoloPosition);
    int32_t d = (value * channel->tremoloDepth) >> 6;
    if (channel->tremoloPosition < 0) {
      channel->tremoloDelta = -d < -channel->noteVolume ? -channel->noteVolume : -d;
    } else {
      if (d > 64 - channel->noteVolume) d = 64 - channel->noteVolume;
      channel->tremoloDelta = d;
    }
    channel->tremoloPosition = advanceWave(channel->tremoloPosition, channel->tremoloSpeed);
    voice->flags |= KREL_MUSIC_VOLUME;
  };
  switch (cell.effect) {
    case kEffectA:
      if (first && p) mSpeed = p;
      break;
    case kEffectB:
      if (first) {
        mNextRow = 0;
        mNextOrder = p < mOrderCount ? p : 0;
        mJumped = true;
        mJumpOrder = mNextOrder;
      }
      break;
    case kEffectC:
      if (first) {
        mNextRow = p > rowCountAt(mOrder) ? 0 : p;
        int order = mOrder + 1;
        if (mJumped) {
          order = mJumpOrder;
        } else if (mRestartOrder == 0 && order < kOrders && mOrderList[order] == 255) {
          order = 0;
          for (int o = mOrder - 1; o >= 0; --o) {
            if (mOrderList[o] == 255) {
              order = o + 1;
              break;
            }
          }
        }
        mNextOrder = order < mOrderCount ? order : 0;
      }
      break;
    case kEffectD:
      slideWithMemory(&channel->noteVolume, &channel->volumeSlideMemory, p, first, 64);
      voice->flags |= KREL_MUSIC_VOLUME;
      break;
    case kEffectE:
      pitchSlide(1);
      break;
    case kEffectF:
      pitchSlide(-1);
      break;
    case kEffectG:
      if (first) {
        setPortamento(p);
      } else {
        portamento(channel, voice);
      }
      break;
    case kEffectH:
    case kEffectU:
      if (first) {
        if (x) channel->vibratoSpeed = static_cast<uint8_t>(x);
        if (y) channel->vibratoDepth = static_cast<uint8_t>(y);
        channel->vibratoKind = cell.effect;
        if (!oldEffects()) vibrato(channel, voice);
      } else {
        vibrato(channel, voice);
      }
      break;
    case kEffectI:
      if (first && p) {
        channel->tremorOn = static_cast<uint8_t>(x + 1);
        channel->tremorOff = static_cast<uint8_t>(y + 1);
      }
      if (channel->tremorOn) {
        channel->tremoloDelta = channel->tremorCounter >= channel->tremorOn ? -channel->noteVolume : 0;
        ++channel->tremorCounter;
        if (channel->tremorCounter >= channel->tremorOn + channel->tremorOff) channel->tremorCounter = 0;
      }
      voice->flags |= KREL_MUSIC_VOLUME;
      break;
    case kEffectJ:
      if (first && p) channel->arpeggioMemory = p;
      if (channel->arpeggioMemory) {
        const int phase = mTick % 3;
        if (phase) {
          const int n = phase == 1 ? channel->arpeggioMemory >> 4 : channel->arpeggioMemory & 15;
          if (linearSlides()) {
            voice->periodDelta -= 64 * n;
          } else {
            const uint32_t rate = voice->sample ? voice->sample->baseRate : 8363;
            voice->periodDelta += itNotePeriod(channel->realNote + n, rate, false) -
                                  itNotePeriod(channel->realNote, rate, false);
          }
        }
        voice->flags |= KREL_MUSIC_FREQUENCY;
      }
      break;
    case kEffectK:
      if (!first) vibrato(channel, voice);
      slideWithMemory(&channel->noteVolume, &channel->volumeSlideMemory, p, first, 64);
      voice->flags |= KREL_MUSIC_VOLUME;
      break;
    case kEffectL:
      if (first) {
        if (p) channel->volumeSlideMemory = p;
        setPortamento(0);
      } else {
        portamento(channel, voice);
      }
      slideWithMemory(&channel->noteVolume, &channel->volumeSlideMemory, first ? 0 : p, first, 64);
      voice->flags |= KREL_MUSIC_VOLUME;
      break;
    case kEffectM:
      if (first) channel->channelVolume = p > 64 ? 64 : p;
      break;
    case kEffectN:
      slideWithMemory(&channel->channelVolume, &channel->channelVolumeSlideMemory, p, first, 64);
      break;
    case kEffectO:
      if (first) {
        if (p) channel->offsetMemory = p;
        uint32_t offset = channel->highOffset * 65536u + static_cast<uint32_t>(channel->offsetMemory) * 256u;
        const MusicSample *sample = voice->sample ? voice->sample : &defaultSample;
        const uint64_t end = static_cast<uint64_t>(sample->loopStart) + sample->loopLength;
        if (end && offset > end - 1) offset = static_cast<uint32_t>(end - 1);
        voice->startOffset = static_cast<int32_t>(offset & 0x7FFFFFFF);
      }
      break;
    case kEffectP: {
      if (first && p) channel->panSlideMemory = p;
      const int m = channel->panSlideMemory;
      if (first) {
        if ((m & 15) == 15 && (m >> 4)) {
          channel->pan -= m >> 4;
        } else if ((m >> 4) == 15) {
          channel->pan += m & 15;
        }
      } else if ((m & 15) == 0) {
        channel->pan -= m >> 4;
      } else if (m < 16) {
        channel->pan += m & 15;
      }
      channel->pan = clampInt(channel->pan, 0, 64);
      voice->pan = channel->pan;
      voice->flags |= KREL_MUSIC_PAN;
      break;
    }
    case kEffectQ:
      if (first && p) {
        channel->retriggerType = static_cast<uint8_t>(x);
        channel->retriggerInterval = static_cast<uint8_t>(y);
      }
      if (channel->retriggerCounter && channel->retriggerInterval &&
          channel->retriggerCounter % channel->retriggerInterval == 0) {
        static const int8_t kChange[16] = {0, -1, -2, -4, -8, -16, 0, 0, 0, 1, 2, 4, 8, 16, 0, 0};
        int32_t &volume = channel->noteVolume;
        const int type = channel->retriggerType;
        if (type == 6) {
          volume = 0;
        } else if (type == 7) {
          volume /= 2;
        } else if (type == 15) {
          volume *= 2;
        } else {
          volume += kChange[type];
        }
        if (type) volume = clampInt(volume, 0, 64);
        voice->flags |= KREL_MUSIC_VOLUME | KREL_MUSIC_PAN | KREL_MUSIC_TRIGGER;
      }
      ++channel->retriggerCounter;
      break;
    case kEffectR:
      if (first) {
        if (x) channel->tremoloSpeed = static_cast<uint8_t>(x);
        if (y) channel->tremoloDepth = static_cast<uint8_t>(y);
      }
      tremolo();
      break;
    case kEffectS: {
      if (first && p) channel->sMemory = p;
      const int sx = channel->sMemory >> 4;
      const int sy = channel->sMemory & 15;
      if (!first) {
        if (sx == 0xC && mTick == (sy ? sy : 1)) {
          channel->noteVolume = 0;
          stopVoice(voice);
        }
        break;
      }
      switch (sx) {
        case 3:
          channel->vibratoWave = static_cast<uint8_t>(sy & 3);
          break;
        case 4:
          channel->tremoloWave = static_cast<uint8_t>(sy & 3);
          break;
        case 5:
          channel->panbrelloWave = static_cast<uint8_t>(sy & 3);
          break;
        case 6:
          mFinePatternDelay = sy;
          break;
        case 7:
          if (!instrumentsMode()) break;
          if (sy <= 2) {
            const MusicVirtualChannel *head = reinterpret_cast<const MusicVirtualChannel *>(channel);
            for (MusicVirtualChannel *v = channel->firstVoice; v != head; v = v->next) {
              if (v->background) applyCheckAction(v, sy);
            }
          } else if (sy <= 6) {
            voice->newNoteAction = static_cast<uint8_t>(sy - 3);
          } else if (sy == 7) {
            voice->envelopeSwitch &= static_cast<uint8_t>(~1);
          } else if (sy == 8) {
            voice->envelopeSwitch |= 1;
          }
          break;
        case 8:
          channel->pan = voice->pan = 4 * sy;
          voice->flags |= KREL_MUSIC_PAN;
          break;
        case 9:
          if (sy == 14 || sy == 15) {
            voice->direction = sy == 14 ? 1 : -1;
            voice->flags |= KREL_MUSIC_FREQUENCY;
          }
          break;
        case 0xA:
          channel->highOffset = static_cast<uint8_t>(sy);
          break;
        case 0xB:
          if (sy == 0) {
            channel->loopRow = mRow;
          } else {
            channel->loopCount = channel->loopCount ? channel->loopCount - 1 : sy;
            if (channel->loopCount) {
              mNextRow = channel->loopRow;
              clearVisited(mOrder, channel->loopRow, mRow);
            }
          }
          break;
        case 0xE:
          mPatternDelay = sy * mSpeed;
          break;
        default:
          break;
      }
      break;
    }
    case kEffectT:
      if (p >= 0x20) {
        if (first) setBPM(p);
      } else {
        slideTempo(p);
      }
      break;
    case kEffectV:
      if (first) mGlobalVolume = p > 128 ? 128 : p;
      break;
    case kEffectW:
      slideWithMemory(&mGlobalVolume, &mGlobalVolumeSlideMemory, p, first, 128);
      break;
    case kEffectX:
      if (first) {
        channel->pan = voice->pan = p >> 2;
        voice->flags |= KREL_MUSIC_PAN;
      }
      break;
    case kEffectY: {
      if (first) {
        if (x) channel->panbrelloSpeed = static_cast<uint8_t>(x);
        if (y) channel->panbrelloDepth = static_cast<uint8_t>(y);
      }
      const int position = channel->panbrelloPosition & 255;
      int32_t delta = (panbrelloValue(channel->panbrelloWave, position) * channel->panbrelloDepth) >> 5;
      if (delta > 64 - voice->pan) delta = 64 - voice->pan;
      voice->panDelta = delta;
      channel->panbrelloPosition = (position + channel->panbrelloSpeed) & 255;
      voice->flags |= KREL_MUSIC_PAN;
      break;
    }
    default:
      break;
  }
}

void CodecIT::volumeColumn(MusicChannel *channel, MusicVirtualChannel *voice, const MusicNote &cell, bool first) {
  if (!cell.volume) return;
  const int c = cell.volume - 1;
  int32_t &volume = channel->noteVolume;
  uint8_t &memory = channel->volumeColumnSlideMemory;
  auto amount = [&](int base) {
    if (c != base) memory = static_cast<uint8_t>(c - base);
    return static_cast<int32_t>(memory);
  };
  if (first) {
    if (c <= 64) {
      volume = c;
    } else if (c <= 74) {
      volume = clampInt(volume + amount(65), 0, 64);
    } else if (c <= 84) {
      volume = clampInt(volume - amount(75), 0, 64);
    } else if (c >= 128 && c <= 192) {
      channel->pan = voice->pan = c - 128;
      voice->flags |= KREL_MUSIC_PAN;
    }
  } else if (c >= 85 && c <= 94) {
    volume = clampInt(volume + amount(85), 0, 64);
  } else if (c >= 95 && c <= 104) {
    volume = clampInt(volume - amount(95), 0, 64);
  }
  if (c >= 105 && c <= 124) {
    const int base = c <= 114 ? 105 : 115;
    if (c != base) channel->slideMemory = static_cast<uint8_t>(c - base);
    const int32_t step = 16 * channel->slideMemory;
    voice->period += c <= 114 ? step : -step;
    if (voice->period > kMaxPeriod) voice->period = kMaxPeriod;
    if (voice->period <= 0) stopVoice(voice);
    voice->flags |= KREL_MUSIC_FREQUENCY;
  } else if (c >= 193 && c <= 202) {
    if (first) {
      if (c != 193) {
        const uint8_t speed = static_cast<uint8_t>((c - 193) * 16);
        if (mFormatFlags & 0x20) {
          channel->portamentoSpeed = speed;
        } else {
          channel->slideMemory = speed;
        }
      }
      channel->portamentoTarget = channel->notePeriod;
      if (cell.note >= 1 && cell.note <= 253) channel->targetReached = 0;
    } else {
      portamento(channel, voice);
    }
  } else if (c >= 203 && c <= 212) {
    if (first) {
      if (c != 203) channel->vibratoDepth = static_cast<uint8_t>(c - 203);
      channel->vibratoKind = kEffectH;
      if (!oldEffects()) vibrato(channel, voice);
    } else {
      vibrato(channel, voice);
    }
  }
}

// Krel IT codec - envelopes and voice updates

namespace {

// Offsets beyond what a 16.16 envelope value holds are held there.
constexpr int32_t kMaxEnvelopeValue = 32767;

// One step of an envelope whose point values `valueAt` gives; false when
// it holds or has just finished (no update).
template <typename ValueAt>
bool stepEnvelope(MusicEnvelopeState &s, const ITEnvelope &e, bool keyOff, ValueAt valueAt) {
  const int count = e.pointCount;
  if (s.finished || count < 1 || s.point < 0 || s.point >= count) return false;
  if (s.tick != e.ticks[s.point]) {
    s.value += s.step;
  } else {
    // Jumps between points of one tick end after every point was seen.
    for (int guard = 0; guard <= 2 * ITEnvelope::kPoints + 2; ++guard) {
      if ((e.flags & 2) && !keyOff && s.point >= e.sustainEnd) {
        // A sustain loop of one point holds that point's value.
        if (e.sustainStart >= e.sustainEnd || e.sustainStart >= count) {
          s.value = valueAt(e.sustainStart < count ? e.sustainStart : count - 1) * 65536;
          s.integerValue = s.value >> 16;
          return false;
        }
        s.point = e.sustainStart;
        s.tick = e.ticks[s.point];
      } else if ((e.flags & 4) && s.point >= e.loopEnd) {
        if (e.loopStart >= e.loopEnd || e.loopStart >= count) {
          s.value = valueAt(e.loopStart < count ? e.loopStart : count - 1) * 65536;
          s.integerValue = s.value >> 16;
          return false;
        }
        s.point = e.loopStart;
        s.tick = e.ticks[s.point];
      }
      if (s.point >= count - 1) {
        s.value = valueAt(count - 1) * 65536;
        s.integerValue = s.value >> 16;
        s.finished = 1;
        return false;
      }
      const int32_t here = valueAt(s.point);
      s.value = here * 65536;
      const int32_t ticks = e.ticks[s.point + 1] - e.ticks[s.point];
      const int64_t step = ticks > 0 ? (static_cast<int64_t>(valueAt(s.point + 1)) - here) * 65536 / ticks : 0;
      s.step = static_cast<int32_t>(step);
      ++s.point;
      if (e.ticks[s.point] != s.tick) break;
    }
  }
  s.integerValue = s.value >> 16;
  ++s.tick;
  return true;
}

}  // namespace

int32_t CodecIT::pitchOffset(const MusicVirtualChannel *voice, int value, bool filter) const {
  if (linearSlides() || filter) return value * 32;
  const uint32_t rate = voice->sample ? voice->sample->baseRate : 8363;
  const int note = voice->note;
  const int base = note + (value >= 0 ? value / 2 : -((1 - value) / 2));
  int64_t period = itNotePeriod(base, rate, false);
  if (value & 1) period = (period + itNotePeriod(base + 1, rate, false)) / 2;
  int64_t offset = static_cast<int64_t>(itNotePeriod(note, rate, false)) - period;
  if (offset > kMaxEnvelopeValue) offset = kMaxEnvelopeValue;
  if (offset < -kMaxEnvelopeValue) offset = -kMaxEnvelopeValue;
  return static_cast<int32_t>(offset);
}

void CodecIT::stepEnvelopes(MusicVirtualChannel *voice, const ITInstrument *instrument) {
  const bool keyOff = voice->keyOff != 0;
  if (voice->envelopeSwitch & 1) {
    if (voice->volumeEnvelope.finished) {
      voice->fading = 1;
      if (voice->volumeEnvelope.integerValue == 0) stopVoice(voice);
    } else {
      const ITEnvelope &e = instrument->volumeEnvelope;
      if (stepEnvelope(voice->volumeEnvelope, e, keyOff, [&](int i) { return static_cast<int32_t>(e.values[i]); })) {
        voice->flags |= KREL_MUSIC_VOLUME;
      }
    }
  }
  const ITEnvelope &pan = instrument->panEnvelope;
  if ((pan.flags & 1) && !voice->panEnvelope.finished) {
    if (stepEnvelope(voice->panEnvelope, pan, keyOff, [&](int i) { return static_cast<int32_t>(pan.values[i]); })) {
      voice->flags |= KREL_MUSIC_PAN;
    }
  }
  const ITEnvelope &pitch = instrument->pitchEnvelope;
  if ((pitch.flags & 1) && !voice->pitchEnvelope.finished) {
    const bool filter = (pitch.flags & 0x10) != 0;
    const bool stepped = stepEnvelope(voice->pitchEnvelope, pitch, keyOff,
                                      [&](int i) { return pitchOffset(voice, pitch.values[i], filter); });
    if (stepped && !filter) voice->flags |= KREL_MUSIC_FREQUENCY;
  }
  if (voice->fading) {
    voice->fadeOutLevel -= instrument->fadeOut;
    if (voice->fadeOutLevel <= 0) {
      voice->fadeOutLevel = 0;
      stopVoice(voice);
    } else {
      voice->flags |= KREL_MUSIC_VOLUME;
    }
  }
}

void CodecIT::updateITVoice(MusicVirtualChannel *voice, MusicChannel *channel, int c) {
  ChannelI &ci = voice->channel;
  const ITInstrument *instrument = instrumentOf(voice->instrument);
  const ITSample *sample =
      voice->sample && voice->sample != &defaultSample ? static_cast<const ITSample *>(voice->sample) : nullptr;
  if (!voice->sample || !voice->sample->sound) voice->flags &= static_cast<uint8_t>(~KREL_MUSIC_TRIGGER);
  if (instrument) stepEnvelopes(voice, instrument);

  // Auto-vibrato.
  if (sample) {
    const int position = voice->autoVibratoPosition & 255;
    int value = 0;
    switch (sample->vibratoType) {
      case 0:
      case 3:
        value = autoVibratoEntry(position);
        break;
      case 1:
        value = (128 - (position + 128) % 256) >> 1;
        break;
      case 2:
        value = position < 128 ? 64 : -64;
        break;
      default:
        break;
    }
    voice->periodDelta -= static_cast<int32_t>(
        (static_cast<int64_t>(voice->autoVibratoSweep) * -value * sample->vibratoDepth) >> 22);
    voice->autoVibratoSweep += sample->vibratoRate * 16;
    if (voice->autoVibratoSweep > 65536) voice->autoVibratoSweep = 65536;
    voice->autoVibratoPosition = (position + sample->vibratoSpeed) & 255;
    voice->flags |= KREL_MUSIC_FREQUENCY;
  }
  const bool filterEnvelope = instrument && (instrument->pitchEnvelope.flags & 0x11) == 0x11;
  const int32_t pitch = instrument && !filterEnvelope && (instrument->pitchEnvelope.flags & 1)
                            ? voice->pitchEnvelope.integerValue
                            : 0;
  const int64_t p = static_cast<int64_t>(voice->period) + voice->periodDelta - pitch;
  if (p == 0) voice->flags &= static_cast<uint8_t>(~KREL_MUSIC_FREQUENCY);
  if (!voice->background) {
    voice->volume = channel->noteVolume;
    voice->volumeDelta = channel->tremoloDelta;
  }
  const int cutoff = instrument ? (instrument->filterCutoff & 0xFF) : 0;
  const bool filtered = (cutoff & 0x80) != 0;
  if (voice->flags & KREL_MUSIC_TRIGGER) {
    const bool wanted = filtered && (filterEnvelope || cutoff != 255) && mVoiceUnits;
    if (startVoice(voice->sample, voice, wanted, pluginGroup(c, instrument)) == KREL_OK && voice->direction < 0) {
      const uint32_t frames = voice->sample->sound->mLength;
      if (frames) ci.setPosition(frames - 1, KREL_TIMEUNIT_PCM);
    }
  }
  if (ci.mVoices[0]) {
    if (voice->flags & KREL_MUSIC_VOLUME) {
      const double level =
          static_cast<double>(voice->volume + voice->volumeDelta < 0 ? 0 : voice->volume + voice->volumeDelta);
      double v = level * voice->globalVolume * channel->channelVolume * mGlobalVolume * mMixingVolume;
      if (instrument) {
        v *= static_cast<double>(voice->volumeEnvelope.integerValue) * voice->fadeOutLevel;
        v = std::ldexp(v, -49);
      } else {
        v = std::ldexp(v, -33);
      }
      v *= channel->volume;
      ci.setVolume(static_cast<float>(v < 0.0 ? 0.0 : v));
    }
    if (voice->flags & KREL_MUSIC_PAN) {
      const int32_t envelope = instrument ? voice->panEnvelope.integerValue : 0;
      const double pan = (voice->pan + voice->panDelta + envelope) / 31.5 - 1.0;
      ci.setPan(static_cast<float>(pan < -1.0 ? -1.0 : (pan > 1.0 ? 1.0 : pan)));
    }
    if (voice->flags & KREL_MUSIC_FREQUENCY) {
      double hz = 0.0;
      if (linearSlides()) {
        hz = std::trunc(8363.0 * std::pow(2.0, (3840.0 - static_cast<double>(p)) / 768.0));
      } else {
        hz = p >= 1 ? static_cast<double>(kAmigaClock / static_cast<uint64_t>(p)) : static_cast<double>(kAmigaClock);
      }
      if (hz > 1.0e9) hz = 1.0e9;
      ci.setFrequency(static_cast<float>(voice->direction < 0 ? -hz : hz));
    }
    DSPI *filter = voiceFilter(voice);
    if (filtered && filter && (filterEnvelope || cutoff != 255)) {
      const int k = filterEnvelope ? 256 + voice->pitchEnvelope.integerValue / 4 : 512;
      filter->setParameter(0, itFilterFrequency(cutoff, k, (mFormatFlags & 0x1000) != 0, mSystem->outputRate));
      filter->setParameter(1, static_cast<float>(instrument->filterResonance & 0x7F));
    }
  }
  if (voice->flags & KREL_MUSIC_STOP) {
    if (DSPI *filter = voiceFilter(voice)) filter->remove();
    if (ci.mVoices[0]) ci.stopWithFlags(4);
    mSystem->applyPendingGraphChanges(1, nullptr);
    voice->startOffset = 0;
  }
  voice->flags = 0;
  bool playing = false;
  ci.isPlaying(&playing);
  if (!playing) {
    if (DSPI *filter = voiceFilter(voice)) filter->remove();
    voice->release();
  }
}

// Krel IT codec - position, invariants and callbacks

KREL_RESULT CodecIT::setPosition(uint32_t position, KREL_TIMEUNIT unit) {
  if (unit == 256 && position < static_cast<uint32_t>(mOrderCount)) {
    for (ITPluginSlot *slot : mSlots) {
      if (slot && slot->unit) slot->unit->reset();
    }
  }
  return setSongPosition(position, unit);
}

bool CodecIT::checkInvariants() const {
  if (!MusicSong::checkInvariants()) return false;
  if (mSampleCount < 0 || mSampleCount > kSamples) return false;
  if (!mDecoder.checkInvariants()) return false;
  if (mChannelCount && mChannelCount != kChannels) return false;
  if (mPatterns && !mPacked) return false;
  for (int p = 0; mPatterns && p < mPatternCount; ++p) {
    if (mPatterns[p].rows < 0 || mPatterns[p].rows > 0xFFFF || mPatterns[p].notes) return false;
    const ITPackedPattern &packed = mPacked[p];
    if (!packed.marks != !packed.data || (packed.marks && packed.markCount == 0)) return false;
    for (uint32_t k = 0; k < packed.markCount; ++k) {
      if (packed.marks[k].position > packed.size) return false;
    }
  }
  for (int c = 0; c < mChannelCount; ++c) {
    const MusicVirtualChannel *head = reinterpret_cast<const MusicVirtualChannel *>(mChannels[c]);
    for (const MusicVirtualChannel *v = mChannels[c]->firstVoice; v != head; v = v->next) {
      if (v < mVoices || v >= mVoices + mVoiceCount) return false;
    }
  }
  for (const ITPluginSlot *slot : mSlots) {
    if (slot && mTargetUnit && (!slot->unit || slot->group.mHeadUnit != slot->unit)) return false;
  }
  for (int i = 0; i < mSampleCount; ++i) {
    const ITSample &sample = mSamples[i];
    if (sample.defaultVolume > 64 || sample.globalVolume > 64) return false;
    const uint64_t loopEnd = static_cast<uint64_t>(sample.loopStart) + sample.loopLength;
    if (sample.sound && loopEnd > sample.sound->mLength) return false;
  }
  return true;
}

namespace {

KREL_RESULT itOpen(KREL_CODEC_STATE *state, KREL_MODE mode, KREL_SOUND_CREATE_INFO *info) {
  return itOf(state)->openFile(mode, info);
}

KREL_RESULT itClose(KREL_CODEC_STATE *state) {
  itOf(state)->closeFile();
  return KREL_OK;
}

KREL_RESULT itSetPosition(KREL_CODEC_STATE *state, int, uint32_t position, KREL_TIMEUNIT unit) {
  return itOf(state)->setPosition(position, unit);
}

KREL_CODEC_DESCRIPTION_EX sDescription;

}  // namespace

Codec *CodecIT::construct(void *storage) { return new (storage) CodecIT(); }

KREL_CODEC_DESCRIPTION_EX *CodecIT::getDescription() {
  std::memset(&sDescription, 0, sizeof(sDescription));
  sDescription.name = "Krel IT Codec";
  sDescription.open = itOpen;
  sDescription.close = itClose;
  MusicSong::fillSongDescription(&sDescription);
  // Its own set position: a seek by order also resets the plug-in units.
  sDescription.setPosition = itSetPosition;
  sDescription.type = KREL_SOUND_TYPE_IT;
  sDescription.size = sizeof(CodecIT);
  sDescription.construct = construct;
  return &sDescription;
}

}  // namespace Krel
