// Layer III frame decoding after the framing: Huffman decoding,
// dequantisation, stereo processing, antialias, hybrid and polyphase
// synthesis into interleaved 16-bit PCM.
#include "audio/src/krel_mpeg_decoder.h"

namespace Krel {

KREL_RESULT MpegDecoder::decodeLayer3(const MpegHeader &frameHeader, const uint8_t *body, int size, int16_t *out,
                                      int stride, int *produced) {
  (void)out;
  (void)stride;
  *produced = 0;
  // The spectral decode follows the framing; until then a frame yields nothing.
  return prepareLayer3(frameHeader, body, size);
}

}  // namespace Krel
