// The CELT codec's framing under untrusted input, over the test backend
// whose frames are PCM. Input layout: byte 0 picks the channel count
// (0-19, beyond the 16 the codec takes), byte 1 scales the seeks, bytes
// 2-5 the stated length in samples (little-endian), the rest is the data.
// Each input sets the codec up, reads, seeks, reads again, resets and
// releases it.
#include "audio/src/krel_codec_celt.h"
#include "audio/src/krel_file_memory.h"
#include "audio/src/krel_memory.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/audio/FuzzCodecReads.h"
#include "fuzz/audio/FuzzMemoryFile.h"
#include "tests/audio/support/KrelFakeCelt.h"

#include <cstdint>
#include <cstring>
#include <new>

using namespace Krel;

namespace {

constexpr size_t kMaxInput = 1 << 20;
constexpr int kMaxReads = 1 << 12;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 6 || size > kMaxInput) {
    return 0;
  }
  const int channels = data[0] % 20;
  const uint8_t seekByte = data[1];
  uint32_t lengthInSamples = 0;
  for (int i = 0; i < 4; ++i) lengthInSamples |= static_cast<uint32_t>(data[2 + i]) << (8 * i);
  const uint8_t *bytes = data + 6;
  const uint32_t length = static_cast<uint32_t>(size - 6);

  CodecCELT::setBackend(KrelTest::fakeCeltBackend());
  File *file = fuzzMemoryFile(bytes, length, 0);
  FUZZ_CHECK(file);
  KREL_RESULT setUp = KREL_OK;
  CodecCELT *codec = KrelTest::makeCeltCodec(file, length, channels, lengthInSamples, 0, &setUp);
  FUZZ_CHECK(codec);
  FUZZ_CHECK((setUp == KREL_OK) == (channels >= 1 && channels <= CodecCELT::kMaxChannels));
  if (setUp == KREL_OK) {
    FUZZ_CHECK(codec->checkInvariants());
    fuzzReadCodec(codec, 4096, kMaxReads);
    const uint32_t positions[] = {0, seekByte * 389u, lengthInSamples / 2, lengthInSamples, 0xFFFFFFFFu};
    for (uint32_t position : positions) {
      codec->mDescription.reset(&codec->mState);
      codec->setPosition(0, position, KREL_TIMEUNIT_PCM);
      fuzzReadCodec(codec, 1000, kMaxReads);
    }
    FUZZ_CHECK(codec->checkInvariants());
  }
  codec->release();
  return 0;
}
