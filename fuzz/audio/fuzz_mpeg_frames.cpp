// The MPEG frame decoder under untrusted input: candidate headers are
// walked through the header check, and each frame body that passes is
// decoded in full into an output of exactly one frame at the chosen
// stride; for layer III its side information, reservoir and granule
// ranges are checked and its scale factors read again, and lines made of
// its bytes run through the antialias and the hybrid synthesis.
// Input layout: byte 0 picks the mode (bit 0 locks the layer of the first
// frame, bit 1 resets the decoder before every frame, bits 2-3 pick the
// bank and padding flags, bit 4 the bank channel count, bits 5-6 the
// output stride: the frame's channels, 1, 2 or 6), the rest is the stream.
#include "audio/src/krel_mpeg_decoder.h"
#include "fuzz/FuzzCheck.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace Krel;

namespace {

constexpr size_t kMaxInput = 1 << 18;

MpegDecoder gDecoder;

void checkFrame(const MpegHeader &header, KREL_RESULT result) {
  FUZZ_CHECK(result == KREL_OK || result == KREL_ERR_FILE_BAD);
  FUZZ_CHECK(gDecoder.checkInvariants());
  const uint8_t *lo = gDecoder.reservoir;
  const uint8_t *hi = gDecoder.reservoir + sizeof(gDecoder.reservoir);
  FUZZ_CHECK(gDecoder.mainData() >= lo);
  FUZZ_CHECK(gDecoder.mainData() + gDecoder.mainDataBits() / 8 <= hi);
  if (result != KREL_OK) return;
  const MpegSideInfo &side = gDecoder.side;
  FUZZ_CHECK(side.granules == (header.lsf ? 1 : 2));
  for (int gr = 0; gr < side.granules; ++gr) {
    for (int ch = 0; ch < header.channels; ++ch) {
      const MpegGranule &g = side.granule[gr][ch];
      FUZZ_CHECK(g.bigValues <= 288);
      FUZZ_CHECK(g.bitStart >= 0 && g.bitStart + g.part23Length <= gDecoder.mainDataBits());
      MpegBitReader reader;
      reader.reset(gDecoder.mainData(), gDecoder.mainDataBits() / 8);
      reader.seek(g.bitStart);
      MpegScaleFactors sf;
      const KREL_RESULT read = MpegDecoder_ReadScaleFactors(header, side, gr, ch, &reader, &sf);
      FUZZ_CHECK(read == KREL_OK || read == KREL_ERR_FILE_BAD);
      FUZZ_CHECK(reader.checkInvariants());
      FUZZ_CHECK(sf.part2Bits >= 0 && sf.part2Bits <= 39 * 5);
      for (uint8_t v : sf.longBands) FUZZ_CHECK(v < 32);
      // Lines made of the main data's bytes through the antialias and the
      // hybrid synthesis of the granule's block type.
      float xr[576];
      const uint8_t *bytes = gDecoder.mainData();
      const int count = gDecoder.mainDataBits() / 8;
      for (int i = 0; i < 576; ++i) xr[i] = count ? (bytes[i % count] - 128) / 128.0f : 0.0f;
      const int subbands = g.bigValues % 33;
      MpegDecoder_Antialias(xr, g.blockType == 2 ? (g.mixedBlock ? 1 : 0) : subbands - 1);
      float out[18][32];
      gDecoder.hybrid(ch, xr, g.blockType, g.mixedBlock, subbands, out);
      for (int i = 0; i < 18; ++i) {
        // The overlap may hold a decoded granule's lines, as large as the
        // dequantisation makes them; none turns infinite or NaN.
        for (int sb = 0; sb < 32; ++sb) FUZZ_CHECK(std::isfinite(out[i][sb]));
      }
      FUZZ_CHECK(gDecoder.checkInvariants());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > kMaxInput) {
    return 0;
  }
  const uint8_t mode = data[0];
  const uint8_t *bytes = data + 1;
  const size_t length = size - 1;
  MpegDecoder_Tables();
  gDecoder.reset();
  MpegHeaderContext context;
  static const uint32_t kFlags[4] = {0, MPEG_FLAG_BANK, MPEG_FLAG_PAD2, MPEG_FLAG_PAD4};
  context.flags = kFlags[(mode >> 2) & 3];
  context.bankChannels = (mode & 0x10) ? 6 : 2;
  size_t pos = 0;
  while (pos + 4 <= length) {
    MpegHeader header;
    if (MpegDecoder_DecodeHeader(bytes + pos, context, &header) != KREL_OK) {
      ++pos;
      continue;
    }
    FUZZ_CHECK(header.checkInvariants());
    FUZZ_CHECK(header.frameSize <= 1792 + 16);
    if ((mode & 1) && !context.lockedLayer) context.lockedLayer = header.layer;
    context.previousFrameSize = header.frameSize;
    const size_t available = length - pos - 4;
    const int bodySize = static_cast<size_t>(header.frameSize) <= available ? header.frameSize : static_cast<int>(available);
    if (mode & 2) gDecoder.reset();
    static const int kStrides[4] = {0, 1, 2, 6};
    const int stride = kStrides[(mode >> 5) & 3] ? kStrides[(mode >> 5) & 3] : header.channels;
    const int written = header.channels < stride ? header.channels : stride;
    // Exactly one frame's samples at this stride: any write past it is caught.
    std::vector<int16_t> out(static_cast<size_t>(header.samplesPerFrame()) * static_cast<size_t>(stride));
    int produced = -1;
    const KREL_RESULT result = gDecoder.decodeFrame(header, bytes + pos + 4, bodySize, out.data(), stride, &produced);
    FUZZ_CHECK(result == KREL_OK || result == KREL_ERR_FILE_BAD);
    FUZZ_CHECK(gDecoder.lastFrameSize == bodySize);
    FUZZ_CHECK(produced >= 0 && produced <= header.samplesPerFrame() * written * 2);
    if (result != KREL_OK) FUZZ_CHECK(produced == 0);
    if (header.layer == 3) {
      if (result == KREL_OK) FUZZ_CHECK(produced == header.samplesPerFrame() * written * 2);
      checkFrame(header, result);
    }
    pos += 4 + static_cast<size_t>(bodySize);
  }
  return 0;
}
