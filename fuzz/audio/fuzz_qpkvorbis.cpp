// The header-less Vorbis codec under untrusted input: set-up parsing, the
// packet framing, the seek table and the decoder over a memory file. Input
// layout: byte 0 picks the framing (bit 0: 20-byte headers) and the channel
// count (bit 1: mono), byte 1 scales a seek, u16 set-up length and the
// set-up, one byte of seek-table entries (at most 8) and their 8 bytes each,
// then the sample data. Each input registers the set-up twice, reads,
// seeks and reads again, and releases everything.
#include "audio/src/krel_codec_qpkvorbis.h"
#include "audio/src/krel_file_memory.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_pluginfactory.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/audio/FuzzCodecReads.h"
#include "fuzz/audio/FuzzMemoryFile.h"

#include <cstdint>
#include <cstring>
#include <new>

using namespace Krel;

namespace {

constexpr size_t kMaxInput = 1 << 20;
constexpr int kMaxReads = 1 << 12;
constexpr uint32_t kKey = 0x51C0FFEE;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 5 || size > kMaxInput) {
    return 0;
  }
  const bool longHeader = data[0] & 1;
  const int channels = (data[0] & 2) ? 1 : 2;
  const uint8_t seekByte = data[1];
  size_t at = 2;
  const uint32_t setupLength = data[at] | (data[at + 1] << 8);
  at += 2;
  if (size - at < setupLength + 1u) {
    return 0;
  }
  const uint8_t *setup = data + at;
  at += setupLength;
  uint32_t entries = data[at++] % 9;
  if ((size - at) / 8 < entries) entries = static_cast<uint32_t>((size - at) / 8);
  const uint8_t *table = data + at;
  at += 8u * entries;
  const uint8_t *bytes = data + at;
  const uint32_t length = static_cast<uint32_t>(size - at);

  const KREL_RESULT registered = CodecVorbis::registerSetup(channels, 44100, kKey, setup, setupLength);
  if (registered != KREL_OK) {
    FUZZ_CHECK(CodecVorbis::releaseSetup(kKey) == KREL_ERR_INTERNAL);
    return 0;
  }
  FUZZ_CHECK(CodecVorbis::registerSetup(channels, 44100, kKey, nullptr, 0) == KREL_OK);

  PluginFactory *factory = PluginFactory::create();
  FUZZ_CHECK(factory);
  Codec *created = nullptr;
  FUZZ_CHECK(factory->createCodec(CodecVorbis::getDescription(), &created) == KREL_OK);
  factory->release();
  CodecVorbis *codec = static_cast<CodecVorbis *>(created);
  File *file = fuzzMemoryFile(bytes, length, 0);
  FUZZ_CHECK(file);
  codec->mFile = file;
  codec->mState.file = file;
  codec->mState.fileLength = length;
  FUZZ_CHECK(codec->setFraming(longHeader ? 4 : 2, longHeader ? 20 : 2) == KREL_OK);
  if (CodecVorbis::setupForSample(codec, channels, 44100, kKey, entries ? table : nullptr, entries) == KREL_OK) {
    codec->checkInvariants();
    fuzzReadCodec(codec, 4096, kMaxReads);
    const uint32_t positions[] = {0, seekByte * 997u, 66150, 0xFFFFFFFFu};
    for (uint32_t position : positions) {
      codec->setPosition(0, position, KREL_TIMEUNIT_PCM);
      fuzzReadCodec(codec, 4096, 64);
      codec->checkInvariants();
    }
  }
  codec->release();
  FUZZ_CHECK(CodecVorbis::releaseSetup(kKey) == KREL_OK);
  FUZZ_CHECK(CodecVorbis::releaseSetup(kKey) == KREL_OK);
  FUZZ_CHECK(CodecVorbis::setupCount() == 0);
  return 0;
}
