// The MPEG codec under untrusted input: the RIFF wrapper, the first-frame
// search, the Xing/Info frame, the accurate scan, the reads with their
// resynchronisation and the seeks over a memory file, the codec opened as
// sound creation opens it. Input layout: byte 0 picks the mode (bit 0 the
// accurate length, bit 1 an unseekable file, bit 2 the unlimited search,
// bit 3 a compressed sample, bit 4 bank data), byte 1 sets the read size
// and scales the seeks, the rest is the file. Each input opens the codec,
// reads everything, seeks a few times reading a little after each, reads
// to the end again and releases it.
#include "audio/src/krel_codec_mpeg.h"
#include "audio/src/krel_dspi.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/audio/FuzzCodecReads.h"
#include "tests/audio/support/KrelCodecHarness.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace Krel;

namespace {

constexpr size_t kMaxInput = 1 << 18;
constexpr int kMaxReads = 1 << 14;
constexpr int kReadsAfterSeek = 8;
constexpr uint32_t kSmallestFrame = 20;  // 16 body bytes and the header

KREL_RESULT poolReady(DSPSystem *) { return KREL_OK; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > kMaxInput) {
    return 0;
  }
  const uint8_t modeByte = data[0];
  const uint8_t seekByte = data[1];
  const std::vector<uint8_t> bytes(data + 2, data + size);
  const uint32_t length = static_cast<uint32_t>(bytes.size());
  KREL_MODE mode = 0;
  if (modeByte & 1) mode |= KREL_MODE_EXACT_LENGTH;
  if (modeByte & 4) mode |= KREL_MODE_MPEG_SCAN;
  if (modeByte & 8) mode |= KREL_MODE_KEEP_COMPRESSED;
  DSPSystem system{};
  system.prepareMpegPool = poolReady;
  Codec *codec = nullptr;
  if (openCodec(CodecMPEG::getDescription(), bytes, mode, nullptr, &system, &codec, !(modeByte & 2)) == KREL_OK) {
    CodecMPEG *mpeg = static_cast<CodecMPEG *>(codec);
    FUZZ_CHECK(mpeg->checkOpenInvariants());
    if (modeByte & 16) {
      codec->mFlags |= MPEG_FLAG_BANK;
    }
    KREL_CODEC_WAVEFORMAT format;
    FUZZ_CHECK(codec->mDescription.getWaveFormat(&codec->mState, 0, &format) == KREL_OK);
    // No pass yields more than one frame's PCM per smallest frame of the file.
    const uint64_t limit = (static_cast<uint64_t>(length) / kSmallestFrame + 1) * format.channels * 2304;
    const uint32_t piece = 1 + (seekByte * 16u) % 4099u;
    fuzzReadCodec(codec, piece, kMaxReads, limit, false);
    const uint32_t positions[] = {0, format.lengthInSamples / 2, seekByte * 997u, 11520, format.lengthInSamples,
                                  0xFFFFFFFFu};
    for (uint32_t position : positions) {
      codec->setPosition(0, position, KREL_TIMEUNIT_PCM);
      fuzzReadCodec(codec, piece, kReadsAfterSeek, limit, false);
    }
    codec->mDescription.reset(&codec->mState);
    codec->setPosition(0, seekByte * 13u, KREL_TIMEUNIT_MS);
    codec->setPosition(0, seekByte * 31u, KREL_TIMEUNIT_RAWBYTES);
    fuzzReadCodec(codec, piece, kMaxReads, limit, false);
    FUZZ_CHECK(mpeg->checkOpenInvariants());
    codec->release();
  }
  return 0;
}
