// Shared by the codec fuzz targets: reads a codec through the codec frame's
// PCM read and checks what every read must keep.
#ifndef KREL_FUZZ_CODEC_READS_H
#define KREL_FUZZ_CODEC_READS_H

#include "fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstring>

// Up to `reads` reads of `piece` bytes (at most kFuzzMaxPiece): each stays
// inside the request (the guard bytes after it are untouched), leaves the
// codec's invariants (its class's checkInvariants) and keeps the total
// within `limit`. Stops at a failed read and, with stopAtEmpty, at one
// that yields nothing.
constexpr uint32_t kFuzzMaxPiece = 4099;

template <typename CodecClass>
void fuzzReadCodec(CodecClass *codec, uint32_t piece, int reads, uint64_t limit = UINT64_MAX,
                   bool stopAtEmpty = true) {
  FUZZ_CHECK(piece <= kFuzzMaxPiece);
  uint8_t buffer[kFuzzMaxPiece + 16];
  std::memset(buffer + piece, 0xA5, 16);
  uint64_t total = 0;
  for (int i = 0; i < reads; ++i) {
    uint32_t got = 0;
    const KREL_RESULT result = codec->read(buffer, piece, &got);
    FUZZ_CHECK(got <= piece);
    for (int k = 0; k < 16; ++k) FUZZ_CHECK(buffer[piece + k] == 0xA5);
    total += got;
    FUZZ_CHECK(total <= limit);
    FUZZ_CHECK(codec->checkInvariants());
    if (result != KREL_OK || (stopAtEmpty && got == 0)) {
      return;
    }
  }
}

#endif
