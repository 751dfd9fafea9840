// The QPK4 bank codec under untrusted input: the bank header, the
// sample-header walk, the descrambling and every sub-sound's reads and
// seeks over a memory file. Input layout: byte 0 picks the mode (bit 0
// keeps samples compressed, bit 1 opens as a stream, bit 2 descrambles
// with a key, bit 3 opens the bank a second time while the first is open,
// bit 4 makes the file unseekable), byte 1 scales the seeks, byte 2 is the
// key's length (1-8, with bit 2) followed by the key, the rest is the file.
// Each input opens the codec, reads and seeks every sub-sound, hands each
// to a sound and releases everything.
#include "audio/src/krel_codec_qpk.h"
#include "audio/src/krel_dspi.h"
#include "audio/src/krel_file_memory.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_pluginfactory.h"
#include "audio/src/krel_soundi.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/audio/FuzzCodecReads.h"

#include <cstdint>
#include <cstring>
#include <new>

using namespace Krel;

namespace {

constexpr size_t kMaxInput = 1 << 20;
constexpr int kMaxReads = 64;
constexpr int kMaxSubSounds = 16;

KREL_RESULT adpcmPool(DSPSystem *, int samplesPerBlock) { return samplesPerBlock > 0 ? KREL_OK : KREL_ERR_FORMAT; }
KREL_RESULT mpegPool(DSPSystem *) { return KREL_OK; }

CodecQPK *openBank(const uint8_t *bytes, uint32_t length, KREL_MODE mode, const char *key, bool seekable,
                   DSPSystem *system) {
  PluginFactory *factory = PluginFactory::create();
  FUZZ_CHECK(factory);
  Codec *codec = nullptr;
  FUZZ_CHECK(factory->createCodec(CodecQPK::getDescription(), &codec) == KREL_OK);
  factory->release();
  // With a key the file descrambles every byte in its own order.
  MemoryFile *file = new (KREL_Memory_Calloc(sizeof(MemoryFile))) MemoryFile();
  FUZZ_CHECK(file->init(nullptr, length, seekable ? 0 : 2048) == KREL_OK);
  FUZZ_CHECK(file->open(reinterpret_cast<const char *>(bytes), length, 0, key) == KREL_OK);
  if (!seekable) file->mFlags.fetch_and(~static_cast<uint32_t>(File::FLAG_SEEKABLE));
  codec->mFile = file;
  codec->mState.file = file;
  codec->mState.fileLength = length;
  codec->mMode = codec->mRequestedMode = mode;
  codec->mSystem = system;
  KREL_SOUND_CREATE_INFO info = {};
  info.size = sizeof(info);
  info.encryptionKey = key;
  if (codec->mDescription.open(&codec->mState, mode, &info) != KREL_OK) {
    codec->release();
    return nullptr;
  }
  CodecQPK *q = static_cast<CodecQPK *>(codec);
  FUZZ_CHECK(q->checkInvariants());
  return q;
}

void exercise(CodecQPK *q, uint8_t seekByte) {
  const int count = q->mState.subSoundCount < kMaxSubSounds ? q->mState.subSoundCount : kMaxSubSounds;
  for (int i = 0; i < count; ++i) {
    KREL_CODEC_WAVEFORMAT format;
    FUZZ_CHECK(q->mDescription.getWaveFormat(&q->mState, i, &format) == KREL_OK);
    SoundI sound;
    sound.mFormat = format.format;
    sound.mChannels = format.channels;
    sound.mDefaultFrequency = static_cast<float>(format.frequency);
    q->mDescription.soundCreate(&q->mState, i, &sound);
    sound.releaseSyncPoints();
    if (q->setPosition(i, 0, KREL_TIMEUNIT_PCM) == KREL_OK) fuzzReadCodec(q, 4096, kMaxReads);
    const uint32_t positions[] = {format.lengthInSamples / 2, seekByte * 997u, 0xFFFFFFFFu};
    for (uint32_t position : positions) {
      if (q->setPosition(i, position, KREL_TIMEUNIT_PCM) == KREL_OK) fuzzReadCodec(q, 1000, 4);
    }
    q->setPosition(i, seekByte * 31u, KREL_TIMEUNIT_RAWBYTES);
  }
  q->mDescription.reset(&q->mState);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3 || size > kMaxInput) return 0;
  const uint8_t modeByte = data[0];
  const uint8_t seekByte = data[1];
  size_t at = 2;
  char key[9] = {};
  const bool keyed = (modeByte & 4) != 0;
  if (keyed) {
    const size_t keyLength = 1 + data[2] % 8;
    if (size < 3 + keyLength) return 0;
    for (size_t i = 0; i < keyLength; ++i) key[i] = static_cast<char>(data[3 + i] ? data[3 + i] : 'k');
    at = 3 + keyLength;
  }
  const uint8_t *bytes = data + at;
  const uint32_t length = static_cast<uint32_t>(size - at);
  KREL_MODE mode = 0;
  if (modeByte & 1) mode |= KREL_MODE_KEEP_COMPRESSED;
  if (modeByte & 2) mode |= KREL_MODE_STREAM;
  DSPSystem system{};
  system.maxInputChannels = 8;
  system.prepareAdpcmPool = adpcmPool;
  system.prepareMpegPool = mpegPool;

  const bool seekable = !(modeByte & 16);
  CodecQPK *first = openBank(bytes, length, mode, keyed ? key : nullptr, seekable, &system);
  CodecQPK *second = nullptr;
  if (first && (modeByte & 8)) second = openBank(bytes, length, mode, keyed ? key : nullptr, seekable, &system);
  if (first) exercise(first, seekByte);
  if (second) {
    first->release();
    first = nullptr;
    exercise(second, seekByte);
    second->release();
  }
  if (first) first->release();
  FUZZ_CHECK(CodecQPK::sharedHeaderCount() == 0);
  return 0;
}
