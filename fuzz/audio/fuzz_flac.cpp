// The FLAC codec under untrusted input: the signature, libFLAC's metadata
// and frame decoding through the codec's file callbacks, the frame packing
// and the seeks, over a memory file opened as sound creation opens it.
// Input layout: byte 0 picks the mode (bit 0 opens as a stream, bit 1
// makes the file unseekable, bit 2 starves three reads from a point byte 1
// picks), byte 1 sets the read size and scales the seeks, the rest is the
// file. Each input opens the codec, reads to the
// end, seeks a few times, reads again and releases it.
#include "audio/src/krel_codec_flac.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/audio/FuzzCodecReads.h"
#include "tests/audio/support/KrelCodecHarness.h"

#include <cstdint>
#include <vector>

using namespace Krel;

namespace {

// Constant subframes decode tiny inputs into large blocks: inputs and
// reads stay small enough that each input runs quickly.
constexpr size_t kMaxInput = 1 << 16;
constexpr int kMaxReads = 1 << 11;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > kMaxInput) {
    return 0;
  }
  const KREL_MODE mode = (data[0] & 1) ? KREL_MODE_STREAM : 0;
  const bool unseekable = (data[0] & 2) != 0;
  const bool starving = (data[0] & 4) != 0;
  const uint8_t seekByte = data[1];
  const std::vector<uint8_t> bytes(data + 2, data + size);
  StarvingMemoryFile *file = makeStarvingMemoryFile(bytes, unseekable ? 2048 : 0, !unseekable);
  if (!file) {
    return 0;
  }
  Codec *codec = nullptr;
  if (openCodecOnFile(CodecFLAC::getDescription(), file, static_cast<uint32_t>(bytes.size()), mode, nullptr, nullptr,
                      &codec) == KREL_OK) {
    CodecFLAC *flac = static_cast<CodecFLAC *>(codec);
    FUZZ_CHECK(flac->checkOpenInvariants());
    KREL_CODEC_WAVEFORMAT format;
    FUZZ_CHECK(codec->mDescription.getWaveFormat(&codec->mState, 0, &format) == KREL_OK);
    FUZZ_CHECK(flac->mTotalSamples != 0 || mode == KREL_MODE_STREAM);
    const uint32_t piece = 1 + (seekByte * 16u) % 4099u;
    if (starving) {
      file->mStarveAt = static_cast<uint32_t>(bytes.size() * seekByte / 256);
      file->mStarves = 3;
      fuzzReadCodec(flac, piece, kMaxReads);
    }
    fuzzReadCodec(flac, piece, kMaxReads);
    const uint32_t positions[] = {0, format.lengthInSamples / 2, seekByte * 997u, format.lengthInSamples,
                                  0xFFFFFFFFu};
    for (uint32_t position : positions) {
      codec->setPosition(0, position, KREL_TIMEUNIT_PCM);
      fuzzReadCodec(flac, piece, kMaxReads);
    }
    codec->setPosition(0, seekByte * 13u, KREL_TIMEUNIT_MS);
    fuzzReadCodec(flac, piece, kMaxReads);
    FUZZ_CHECK(flac->checkOpenInvariants());
    codec->release();
  }
  return 0;
}
