// The AIFF codec under untrusted input: the form header, the chunk walk,
// the COMM fields and the sample reads over a memory file, the codec opened
// as sound creation opens it. Input layout: byte 0 picks the mode (bit 1
// makes the file unseekable), byte 1 sets the read size and scales the
// seeks, the rest is the file. Each input opens the codec, reads
// everything, seeks a few times, reads again and releases it.
#include "audio/src/krel_codec_aiff.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/audio/FuzzCodecReads.h"
#include "tests/audio/support/KrelCodecHarness.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace Krel;

namespace {

constexpr size_t kMaxInput = 1 << 20;
constexpr int kMaxReads = 1 << 14;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > kMaxInput) {
    return 0;
  }
  const bool stream = (data[0] & 2) != 0;
  const uint8_t seekByte = data[1];
  const std::vector<uint8_t> bytes(data + 2, data + size);
  const uint32_t length = static_cast<uint32_t>(bytes.size());
  Codec *codec = nullptr;
  if (openCodec(CodecAIFF::getDescription(), bytes, 0, nullptr, nullptr, &codec, !stream) == KREL_OK) {
    CodecAIFF *aiff = static_cast<CodecAIFF *>(codec);
    FUZZ_CHECK(aiff->checkOpenInvariants());
    KREL_CODEC_WAVEFORMAT format;
    FUZZ_CHECK(codec->mDescription.getWaveFormat(&codec->mState, 0, &format) == KREL_OK);
    FUZZ_CHECK(format.lengthInBytes <= length);
    const uint32_t piece = 1 + (seekByte * 16u) % 4099u;
    fuzzReadCodec(codec, piece, kMaxReads, format.lengthInBytes);
    const uint32_t positions[] = {0, format.lengthInSamples / 2, seekByte * 997u, format.lengthInSamples,
                                  0xFFFFFFFFu};
    for (uint32_t position : positions) {
      codec->setPosition(0, position, KREL_TIMEUNIT_PCM);
      fuzzReadCodec(codec, piece, kMaxReads, format.lengthInBytes);
    }
    codec->setPosition(0, seekByte * 13u, KREL_TIMEUNIT_MS);
    fuzzReadCodec(codec, piece, kMaxReads, format.lengthInBytes);
    FUZZ_CHECK(aiff->checkOpenInvariants());
    codec->release();
  }
  return 0;
}
