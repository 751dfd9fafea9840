#include "audio/src/krel_codec_it.h"

#include <cstring>

namespace Krel {

int itOrderCount(const uint8_t *orders, int count) {
  if (count > MusicSong::kOrders) count = MusicSong::kOrders;
  int last = -1;
  for (int i = 0; i < count; ++i) {
    if (orders[i] != 255) last = i;
  }
  return last + 1 > 1 ? last + 1 : 1;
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

}  // namespace Krel
