// The WAV codec under untrusted input: the RIFF chunk walk, the header
// checks and the IMA ADPCM block decoders over a memory file. Input layout:
// byte 0 picks the mode (bit 0 keeps IMA ADPCM compressed, bit 1 makes the
// file unseekable), byte 1 scales the seeks, the rest is the file. Each
// input opens the codec, reads everything, seeks a few times, hands the
// cue points to a sound and releases both.
#include "audio/src/krel_codec_wav.h"
#include "audio/src/krel_dspi.h"
#include "audio/src/krel_file_memory.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_pluginfactory.h"
#include "audio/src/krel_soundi.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/audio/FuzzCodecReads.h"
#include "fuzz/audio/FuzzMemoryFile.h"

#include <cstdint>
#include <cstring>
#include <new>

using namespace Krel;

namespace {

constexpr size_t kMaxInput = 1 << 20;
constexpr int kMaxReads = 1 << 14;

KREL_RESULT poolReady(DSPSystem *, int samplesPerBlock) { return samplesPerBlock > 0 ? KREL_OK : KREL_ERR_FORMAT; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > kMaxInput) {
    return 0;
  }
  const uint8_t modeByte = data[0];
  const uint8_t seekByte = data[1];
  const uint8_t *bytes = data + 2;
  const uint32_t length = static_cast<uint32_t>(size - 2);

  PluginFactory *factory = PluginFactory::create();
  FUZZ_CHECK(factory);
  Codec *codec = nullptr;
  FUZZ_CHECK(factory->createCodec(CodecWav::getDescription(), &codec) == KREL_OK);
  factory->release();
  // An unseekable file reads ahead through one block, as a stream does.
  File *file = fuzzMemoryFile(bytes, length, (modeByte & 2) ? 2048 : 0);
  FUZZ_CHECK(file);
  if (modeByte & 2) {
    file->mFlags.fetch_and(~static_cast<uint32_t>(File::FLAG_SEEKABLE));
  }
  DSPSystem system{};
  system.prepareAdpcmPool = poolReady;
  const KREL_MODE mode = (modeByte & 1) ? KREL_MODE_KEEP_COMPRESSED : 0;
  codec->mFile = file;
  codec->mState.file = file;
  codec->mState.fileLength = length;
  codec->mMode = codec->mRequestedMode = mode;
  codec->mSystem = &system;
  codec->mFlags |= Codec::FLAG_EXACT_LENGTH;

  if (codec->mDescription.open(&codec->mState, mode, nullptr) == KREL_OK) {
    KREL_CODEC_WAVEFORMAT format;
    FUZZ_CHECK(codec->mDescription.getWaveFormat(&codec->mState, 0, &format) == KREL_OK);
    FUZZ_CHECK(format.channels > 0 && format.frameBytes > 0);
    if (format.format != KREL_SOUND_FORMAT_IMAADPCM) {
      fuzzReadCodec(codec, 4096, kMaxReads);
      const uint32_t positions[] = {0, format.lengthInSamples / 2, seekByte * 997u, format.lengthInSamples,
                                    0xFFFFFFFFu};
      for (uint32_t position : positions) {
        codec->setPosition(0, position, KREL_TIMEUNIT_PCM);
        fuzzReadCodec(codec, 4096, kMaxReads);
      }
      codec->setPosition(0, seekByte * 13u, KREL_TIMEUNIT_MS);
      codec->setPosition(0, seekByte * 31u, KREL_TIMEUNIT_RAWBYTES);
      fuzzReadCodec(codec, 4096, kMaxReads);
    }
    SoundI sound;
    sound.mFormat = format.format;
    sound.mChannels = format.channels;
    sound.mDefaultFrequency = static_cast<float>(format.frequency);
    codec->mDescription.soundCreate(&codec->mState, 0, &sound);
    sound.releaseSyncPoints();
  }
  codec->release();
  return 0;
}
