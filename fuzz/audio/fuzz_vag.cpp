// The VAG codec under untrusted input: the header check and the line
// decoder over a memory file. Input layout: byte 0 scales the seeks, the
// rest is the file. Each input opens the codec, reads everything (checking
// that reads stay inside the request), seeks a few times, reads again and
// releases it.
#include "audio/src/krel_codec_swvag.h"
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
  if (size < 1 || size > kMaxInput) {
    return 0;
  }
  const uint8_t seekByte = data[0];
  const std::vector<uint8_t> bytes(data + 1, data + size);
  const uint32_t length = static_cast<uint32_t>(bytes.size());

  // A failed open releases the codec.
  Codec *codec = nullptr;
  if (openCodec(CodecVAG::getDescription(), bytes, 0, nullptr, nullptr, &codec) == KREL_OK) {
    CodecVAG *vag = static_cast<CodecVAG *>(codec);
    KREL_CODEC_WAVEFORMAT format;
    FUZZ_CHECK(codec->mDescription.getWaveFormat(&codec->mState, 0, &format) == KREL_OK);
    FUZZ_CHECK(format.channels == 1 && format.format == KREL_SOUND_FORMAT_PCM16);
    // Never sized past the lines the file holds.
    FUZZ_CHECK(format.lengthInBytes <= length - CodecVAG::kHeaderBytes);
    fuzzReadCodec(vag, 1000, kMaxReads);
    const uint32_t positions[] = {0, format.lengthInSamples / 2, seekByte * 997u, format.lengthInSamples,
                                  0xFFFFFFFFu};
    for (uint32_t position : positions) {
      codec->setPosition(0, position, KREL_TIMEUNIT_PCM);
      fuzzReadCodec(vag, 1000, kMaxReads);
    }
    codec->setPosition(0, seekByte * 13u, KREL_TIMEUNIT_MS);
    codec->setPosition(0, seekByte * 31u, KREL_TIMEUNIT_PCMBYTES);
    fuzzReadCodec(vag, 1000, kMaxReads);
    codec->release();
  }
  return 0;
}
