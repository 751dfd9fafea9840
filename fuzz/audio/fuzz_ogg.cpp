// The Ogg Vorbis codec under untrusted input: the RIFF wrapper, the stream
// checks and libvorbisfile's page, header and packet handling over a
// memory file. Input layout: byte 0 picks the mode (bit 1 makes the file
// unseekable, bit 2 starves three reads from a point byte 1 picks), byte 1
// scales the seeks, the rest is the file. Each input
// opens the codec, reads a bounded amount, seeks a few times and reads on
// after each seek, then releases the codec.
#include "audio/src/krel_codec_oggvorbis.h"
#include "audio/src/krel_soundi.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/audio/FuzzCodecReads.h"
#include "tests/audio/support/KrelCodecHarness.h"

#include <cstdint>
#include <vector>

using namespace Krel;

namespace {

constexpr size_t kMaxInput = 1 << 18;
constexpr int kMaxReads = 256;

}  // namespace

// libvorbisfile 1.3.7 itself loses a few bytes when some damaged streams
// fail to open (ov_fopen on the seed ogg_open_leak does the same without
// the engine); only that library's own allocations are let pass.
extern "C" const char *__lsan_default_suppressions() { return "leak:libvorbisfile.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > kMaxInput) {
    return 0;
  }
  const uint8_t modeByte = data[0];
  const uint8_t seekByte = data[1];
  const std::vector<uint8_t> bytes(data + 2, data + size);
  const bool unseekable = (modeByte & 2) != 0;
  // A stream reads ahead through one block, as a network stream does.
  StarvingMemoryFile *file = makeStarvingMemoryFile(bytes, unseekable ? 2048 : 0, !unseekable);
  if (!file) {
    return 0;
  }
  Codec *codec = nullptr;
  if (openCodecOnFile(CodecOggVorbis::getDescription(), file, static_cast<uint32_t>(bytes.size()), 0, nullptr,
                      nullptr, &codec) == KREL_OK) {
    CodecOggVorbis *ogg = static_cast<CodecOggVorbis *>(codec);
    KREL_CODEC_WAVEFORMAT format;
    FUZZ_CHECK(codec->mDescription.getWaveFormat(&codec->mState, 0, &format) == KREL_OK);
    FUZZ_CHECK(format.channels > 0 && format.channels <= 255 && format.frameBytes == format.channels * 2);
    FUZZ_CHECK(format.lengthInSamples > 0);
    FUZZ_CHECK(ogg->checkInvariants());
    if (modeByte & 4) {
      file->mStarveAt = static_cast<uint32_t>(bytes.size() * seekByte / 256);
      file->mStarves = 3;
      fuzzReadCodec(ogg, 4096, kMaxReads);
    }
    fuzzReadCodec(ogg, 4096, kMaxReads);
    const uint32_t positions[] = {0, format.lengthInSamples / 2, seekByte * 997u, format.lengthInSamples - 1,
                                  0xFFFFFFFFu};
    for (uint32_t position : positions) {
      codec->setPosition(0, position, KREL_TIMEUNIT_PCM);
      fuzzReadCodec(ogg, 4096, 16);
    }
    codec->setPosition(0, seekByte * 13u, KREL_TIMEUNIT_MS);
    fuzzReadCodec(ogg, 1000, 16);
    SoundI sound;
    sound.mFormat = format.format;
    sound.mChannels = format.channels;
    sound.mDefaultFrequency = static_cast<float>(format.frequency);
    codec->mDescription.soundCreate(&codec->mState, 0, &sound);
    sound.releaseSyncPoints();
    FUZZ_CHECK(ogg->checkInvariants());
    codec->release();
  }
  return 0;
}
