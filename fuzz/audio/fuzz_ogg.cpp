// The Ogg Vorbis codec under untrusted input: the RIFF wrapper, the stream
// checks and libvorbisfile's page, header and packet handling over a
// memory file. Input layout: byte 0 picks the mode (bit 1 makes the file
// unseekable), byte 1 scales the seeks, the rest is the file. Each input
// opens the codec, reads a bounded amount, seeks a few times and reads on
// after each seek, then releases the codec.
#include "audio/src/krel_codec_oggvorbis.h"
#include "audio/src/krel_file_memory.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_pluginfactory.h"
#include "audio/src/krel_soundi.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/audio/FuzzCodecReads.h"
#include "fuzz/audio/FuzzMemoryFile.h"

#include <cstdint>
#include <cstring>

using namespace Krel;

namespace {

constexpr size_t kMaxInput = 1 << 18;
constexpr int kMaxReads = 256;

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
  FUZZ_CHECK(factory->createCodec(CodecOggVorbis::getDescription(), &codec) == KREL_OK);
  factory->release();
  // An unseekable file reads ahead through one block, as a stream does.
  File *file = fuzzMemoryFile(bytes, length, (modeByte & 2) ? 2048 : 0);
  FUZZ_CHECK(file);
  if (modeByte & 2) {
    file->mFlags.fetch_and(~static_cast<uint32_t>(File::FLAG_SEEKABLE));
  }
  codec->mFile = file;
  codec->mState.file = file;
  codec->mState.fileLength = length;
  codec->mFlags |= Codec::FLAG_EXACT_LENGTH;
  CodecOggVorbis *ogg = static_cast<CodecOggVorbis *>(codec);

  if (codec->mDescription.open(&codec->mState, 0, nullptr) == KREL_OK) {
    KREL_CODEC_WAVEFORMAT format;
    FUZZ_CHECK(codec->mDescription.getWaveFormat(&codec->mState, 0, &format) == KREL_OK);
    FUZZ_CHECK(format.channels > 0 && format.channels <= 255 && format.frameBytes == format.channels * 2);
    FUZZ_CHECK(format.lengthInSamples > 0);
    FUZZ_CHECK(ogg->checkInvariants());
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
  }
  FUZZ_CHECK(ogg->checkInvariants());
  codec->release();
  return 0;
}
