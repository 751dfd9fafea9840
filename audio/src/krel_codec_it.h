// Pieces of the "Krel IT Codec" ("IMPM" modules) that work on bytes alone:
// the order count of an order list, the packed-row decoder a pattern is
// played through, and the decoder of compressed sample data.
#ifndef KREL_CODEC_IT_H
#define KREL_CODEC_IT_H

#include "audio/src/krel_codec.h"
#include "audio/src/krel_music_song.h"

#include <cstdint>

namespace Krel {

// 1 + the index of the last entry other than 255 (the end marker), at
// least 1. `count` entries of `orders` are looked at (at most 256).
int itOrderCount(const uint8_t *orders, int count);

// Decodes a pattern's packed rows one at a time. Each channel keeps its
// last mask, note, instrument, volume byte, effect and parameter.
// Invariants (checkInvariants): position <= size; data is null only when
// size is 0.
struct ITRowDecoder {
  static constexpr int kChannels = 64;

  // Starts on a pattern's packed data (null and 0: a pattern without data).
  void begin(const uint8_t *data, uint32_t size);
  // Decodes the next row into `row` (64 cells, cleared first). Notes 0..253
  // are stored plus 1, 254 (cut) and 255 (off) as they are; the volume byte
  // plus 1. 33 when the pattern has no data. A row that runs past the
  // packed data ends there, keeping the cells read whole.
  KREL_RESULT decodeRow(MusicNote row[kChannels]);
  bool checkInvariants() const;

  const uint8_t *data = nullptr;
  uint32_t size = 0;
  uint32_t position = 0;
  uint8_t lastMask[kChannels] = {};
  MusicNote last[kChannels] = {};
};

// Decodes one channel of compressed sample data from `stream` (`size`
// bytes: blocks of a 16-bit byte count and that many bytes) into `frames`
// samples written `stride` samples apart from `out` (int8_t or int16_t by
// `sixteenBit`). `scratch` holds at least 2 x 65535 + 4 bytes; `consumed`
// gets the bytes of `stream` used, so that the next channel goes on from
// there. 25 for a width above 9 [17], a block count past the stream, or a
// block that ends before its samples.
KREL_RESULT itDecodeCompressed(const uint8_t *stream, uint32_t size, bool sixteenBit, bool doubleDelta, void *out,
                               uint32_t frames, uint32_t stride, uint8_t *scratch, uint32_t *consumed);
// Bytes the scratch buffer of itDecodeCompressed needs.
constexpr uint32_t kITScratchBytes = 2 * 65535 + 8;

}  // namespace Krel

#endif
