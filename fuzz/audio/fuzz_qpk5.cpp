// The QPK5 bank codec under untrusted input, over a memory file. Input
// layout: byte 0 chooses the open (bit 0 stream, bit 1 compressed sample,
// bit 2 an inclusion list of the first two samples, bit 3 no names), byte 1
// scales the seeks, the rest is the file. Each input opens the bank, takes
// every sub-sound's wave format, sync points and set-up chunk, reads and
// seeks each, sets a Vorbis decoder unit's codec up from the bank for each
// Vorbis sub-sound kept compressed, and releases the codec; nothing stays
// in the shared lists.
#include "audio/src/krel_codec_qpk5.h"
#include "audio/src/krel_codec_qpkvorbis.h"
#include "audio/src/krel_dsp_codec.h"
#include "audio/src/krel_dspi.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/audio/FuzzCodecReads.h"
#include "tests/audio/support/KrelCodecHarness.h"

#include <cstdint>
#include <vector>

using namespace Krel;

namespace {

constexpr size_t kMaxInput = 1 << 16;
constexpr int kMaxSubSounds = 16;
constexpr int kMaxReads = 64;

KREL_RESULT prepareOk(DSPSystem *) { return KREL_OK; }
KREL_RESULT prepareAdpcmOk(DSPSystem *, int) { return KREL_OK; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > kMaxInput) return 0;
  const uint8_t options = data[0];
  const uint8_t seekByte = data[1];
  const std::vector<uint8_t> bytes(data + 2, data + size);
  DSPSystem system{};
  system.maxInputChannels = 6;
  system.prepareMpegPool = prepareOk;
  system.prepareVorbisPool = prepareOk;
  system.prepareAdpcmPool = prepareAdpcmOk;
  KREL_MODE mode = 0;
  if (options & 1) mode |= KREL_MODE_STREAM;
  if (options & 2) mode |= KREL_MODE_KEEP_COMPRESSED;
  if (options & 8) mode |= KREL_MODE_NO_NAMES;
  int32_t list[2] = {1, 0};
  KREL_SOUND_CREATE_INFO info = {};
  if (options & 4) {
    info.numSubSounds = 2;
    info.inclusionList = list;
    info.inclusionListNum = 2;
  }

  Codec *codec = nullptr;
  if (openCodec(CodecQPK5::getDescription(), bytes, mode, &info, &system, &codec) == KREL_OK) {
    CodecQPK5 *bank = static_cast<CodecQPK5 *>(codec);
    FUZZ_CHECK(bank->checkInvariants());
    const int count = codec->mState.subSoundCount;
    FUZZ_CHECK(count >= 1);
    auto extra = reinterpret_cast<KREL_CODEC_GETSUBSOUNDEXTRADATACALLBACK>(
        codec->mDescription.more[KREL_CODEC_MORE_GETSUBSOUNDEXTRADATA]);
    for (int i = 0; i < count && i < kMaxSubSounds; ++i) {
      KREL_CODEC_WAVEFORMAT format;
      if (codec->mDescription.getWaveFormat(&codec->mState, i, &format) != KREL_OK) continue;
      FUZZ_CHECK(format.channels >= 1);
      SoundI sound;
      sound.mFormat = KREL_SOUND_FORMAT_PCM16;
      sound.mChannels = 1;
      sound.mDefaultFrequency = 44100;
      codec->mDescription.soundCreate(&codec->mState, i, &sound);
      FUZZ_CHECK(sound.checkInvariants());
      sound.releaseSyncPoints();
      void *setup = nullptr;
      uint32_t setupBytes = 0;
      if (extra(&codec->mState, i, &setup, &setupBytes) == KREL_OK) {
        FUZZ_CHECK(setup >= static_cast<const void *>(bank->mBlock) &&
                   static_cast<const uint8_t *>(setup) + setupBytes <= bank->mBlock + bank->mBlockSize);
      }
      const uint32_t positions[] = {0, format.lengthInSamples / 2, seekByte * 997u, 0xFFFFFFFFu};
      for (uint32_t position : positions) {
        if (codec->setPosition(i, position, KREL_TIMEUNIT_PCM) == KREL_OK) fuzzReadCodec(bank, 1000, kMaxReads);
      }
      if (codec->setPosition(i, seekByte, KREL_TIMEUNIT_RAWBYTES) == KREL_OK) fuzzReadCodec(bank, 777, kMaxReads);
      if (format.format == KREL_SOUND_FORMAT_VORBIS) {
        // A decoder unit's codec set up from the bank for this sub-sound.
        DSPCodecVorbis *unit = new DSPCodecVorbis();
        unit->mSourceSubSound = i;
        if (unit->prepareCodec(*codec, format) == KREL_OK) FUZZ_CHECK(unit->mVorbis.mDecoderReady);
        FUZZ_CHECK(unit->mVorbis.checkInvariants());
        unit->forgetData();
        delete unit;
      }
      codec->mDescription.reset(&codec->mState);
    }
    codec->getMemoryUsed(nullptr);
    codec->release();
  }
  FUZZ_CHECK(CodecQPK5::sharedHeaderCount() == 0);
  FUZZ_CHECK(CodecVorbis::setupCount() == 0);
  return 0;
}
