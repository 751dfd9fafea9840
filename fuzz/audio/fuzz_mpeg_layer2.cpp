// The MPEG layer II frame decoder under untrusted input: candidate headers
// are walked through the header check and every layer II frame that
// passes is decoded to subband samples, which stay bounded and silent
// above the frame's subband limit, then decoded whole through
// decodeFrame, which writes 1152 samples per channel or nothing.
// Input layout: byte 0 picks the mode (bit 0 relaxes the header check as
// for bank data, bit 1 resets the decoder before every frame, bit 2 spreads
// the output at a stride of 6, bit 3 keeps one channel at stride 1), the
// rest is the stream.
#include "audio/src/krel_mpeg_decoder.h"
#include "fuzz/FuzzCheck.h"

#include <cmath>
#include <cstdint>
#include <cstring>

using namespace Krel;

namespace {

constexpr size_t kMaxInput = 1 << 18;

MpegDecoder gDecoder;
MpegDecoder gWhole;
float gSamples[2][36][32];
constexpr int16_t kUntouched = 0x5A5A;
int16_t gPcm[1152 * 6 + 16];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  const uint8_t mode = data[0];
  const uint8_t *bytes = data + 1;
  const size_t length = size - 1;
  MpegDecoder_Tables();
  gDecoder.reset();
  gWhole.reset();
  const int forced = (mode & 4) ? 6 : (mode & 8) ? 1 : 0;
  MpegHeaderContext context;
  if (mode & 1) context.flags = MPEG_FLAG_BANK;
  size_t pos = 0;
  while (pos + 4 <= length) {
    MpegHeader header;
    if (MpegDecoder_DecodeHeader(bytes + pos, context, &header) != KREL_OK) {
      ++pos;
      continue;
    }
    const size_t available = length - pos - 4;
    const int bodySize = static_cast<size_t>(header.frameSize) <= available ? header.frameSize : static_cast<int>(available);
    if (mode & 2) {
      gDecoder.reset();
      gWhole.reset();
    }
    if (header.layer == 2) {
      gDecoder.header = header;
      const KREL_RESULT result = gDecoder.layer2Samples(bytes + pos + 4, bodySize, gSamples);
      FUZZ_CHECK(result == KREL_OK || result == KREL_ERR_FILE_BAD);
      FUZZ_CHECK(gDecoder.checkInvariants());
      for (int ch = 0; ch < 2; ++ch) {
        for (int slot = 0; slot < 36; ++slot) {
          for (int sb = 0; sb < 32; ++sb) {
            const float s = gSamples[ch][slot][sb];
            FUZZ_CHECK(std::fabs(s) <= 4.01f);
            if (sb >= gDecoder.sblimit || ch >= header.channels || result != KREL_OK) FUZZ_CHECK(s == 0.0f);
          }
        }
      }
      // The whole frame, into a buffer marked to show what it writes.
      const int stride = forced ? forced : header.channels;
      const int written = header.channels < stride ? header.channels : stride;
      for (int16_t &v : gPcm) v = kUntouched;
      int produced = -1;
      const KREL_RESULT whole = gWhole.decodeFrame(header, bytes + pos + 4, bodySize, gPcm, stride, &produced);
      FUZZ_CHECK(whole == result);
      FUZZ_CHECK(gWhole.lastFrameSize == bodySize);
      FUZZ_CHECK(gWhole.checkInvariants());
      FUZZ_CHECK(produced == (whole == KREL_OK ? 1152 * written * 2 : 0));
      for (int i = 1152 * stride; i < static_cast<int>(sizeof(gPcm) / 2); ++i) FUZZ_CHECK(gPcm[i] == kUntouched);
      for (int n = 0; n < 1152; ++n) {
        for (int c = written; c < stride; ++c) FUZZ_CHECK(gPcm[n * stride + c] == kUntouched);
      }
    }
    pos += 4 + static_cast<size_t>(bodySize);
  }
  return 0;
}
