// Sound creation under untrusted input: bytes handed to createSound from
// memory, tried by the registered codecs (WAV, the platform decoder, raw
// PCM by a description the input makes), as a sample or a stream; a sound
// that opens is played for a few mixes and released. Input layout: byte 0
// picks the mode (bit 0 stream, bit 1 raw PCM, bit 2 a create-information
// record, bit 3 open only, bit 4 a 3-D sound, bit 5 loop, bit 6 a stream
// played as the sequence 1, 0, 1 of two such streams in a user-data
// stream's sub-sound slots, sought to byte 4 x 100 frames, bit 7 samples of
// one channel, so that multichannel data fills containers of mono parts;
// a bank opened as a stream has one sub-sound read and another played),
// bytes 1-4 the record's format, channels, rate and decode size, the rest
// is the data.
#include "audio/src/krel.h"
#include "audio/src/krel_output_software.h"
#include "audio/src/krel_sample.h"
#include "audio/src/krel_soundi.h"
#include "audio/src/krel_systemi.h"
#include "fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstring>

using namespace Krel;

namespace {

constexpr size_t kMaxInput = 1 << 20;
constexpr int kNoSoundNRT = 4;

SystemI *sSystem = nullptr;
KREL_OUTPUT_SAMPLECHANNELLIMITCALLBACK sSoftwareLimit = nullptr;

int oneChannel(KREL_OUTPUT_STATE *, KREL_MODE, KREL_SOUND_FORMAT) { return 1; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  FUZZ_CHECK(Krel_System_Create(&sSystem) == KREL_OK);
  FUZZ_CHECK(sSystem->setOutput(kNoSoundNRT) == KREL_OK);
  FUZZ_CHECK(sSystem->setDSPBufferSize(256, 4) == KREL_OK);
  FUZZ_CHECK(sSystem->init(8, KREL_INIT_STREAM_FROM_UPDATE, nullptr) == KREL_OK);
  FUZZ_CHECK(sSystem->mSoftware);
  sSoftwareLimit = sSystem->mSoftware->mDescription.getSampleChannelLimit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 5 || size > kMaxInput) return 0;
  const uint8_t modeByte = data[0];
  KREL_MODE mode = KREL_MODE_FROM_MEMORY;
  if (modeByte & 1) mode |= KREL_MODE_STREAM;
  if (modeByte & 2) mode |= KREL_MODE_RAW_PCM;
  if (modeByte & 8) mode |= KREL_MODE_OPEN_ONLY;
  if (modeByte & 16) mode |= KREL_MODE_3D;
  mode |= (modeByte & 32) ? KREL_MODE_LOOP_FORWARD : KREL_MODE_LOOP_OFF;
  sSystem->mSoftware->mDescription.setGetSampleChannelLimit((modeByte & 128) ? oneChannel : sSoftwareLimit);
  const uint8_t *bytes = data + 5;
  const uint32_t length = static_cast<uint32_t>(size - 5);

  KREL_SOUND_CREATE_INFO info;
  std::memset(&info, 0, sizeof info);
  info.size = sizeof info;
  info.length = length;
  info.format = data[1] % 17;
  info.channels = static_cast<int8_t>(data[2]);
  info.defaultFrequency = data[3] * 400;
  info.decodeBufferSize = data[4] * 64u;
  const bool withInfo = (modeByte & 4) || (mode & KREL_MODE_RAW_PCM);
  if (!withInfo) {
    // The length still comes from somewhere: a memory sound needs it.
    std::memset(&info, 0, sizeof info);
    info.size = sizeof info;
    info.length = length;
  }

  SoundI *sound = nullptr;
  const KREL_RESULT result = sSystem->createSound(reinterpret_cast<const char *>(bytes), mode, &info, &sound);
  if (result != KREL_OK) {
    FUZZ_CHECK(sound == nullptr);
    FUZZ_CHECK(sSystem->checkInvariants());
    return 0;
  }
  FUZZ_CHECK(sound);
  FUZZ_CHECK(sound->checkInvariants());
  if (Sample *sample = sound->asSample()) {
    FUZZ_CHECK(sample->checkInvariants());
    FUZZ_CHECK(sample->mSubSampleCount == 0 || sample->mInterleaveBuffer == &sSystem->mScratchBlock);
  }
  if ((modeByte & 64) && sound->isStream()) {
    SoundI *second = nullptr;
    if (sSystem->createSound(reinterpret_cast<const char *>(bytes), mode, &info, &second) != KREL_OK) {
      FUZZ_CHECK(sound->release(1) == KREL_OK);
      return 0;
    }
    KREL_SOUND_CREATE_INFO outer;
    std::memset(&outer, 0, sizeof outer);
    outer.size = sizeof outer;
    outer.numSubSounds = 2;
    outer.format = sound->mFormat;
    outer.channels = sound->mChannels;
    outer.defaultFrequency = static_cast<int>(sound->mDefaultFrequency);
    outer.decodeBufferSize = info.decodeBufferSize;
    SoundI *parent = nullptr;
    if (sSystem->createStream(nullptr, KREL_MODE_USER_DATA | (mode & KREL_MODE_3D), &outer, &parent) != KREL_OK) {
      FUZZ_CHECK(second->release(1) == KREL_OK);
      FUZZ_CHECK(sound->release(1) == KREL_OK);
      return 0;
    }
    FUZZ_CHECK(parent->setSubSound(0, sound) == KREL_OK);
    FUZZ_CHECK(parent->setSubSound(1, second) == KREL_OK);
    const int order[3] = {1, 0, 1};
    parent->setSubSoundSequence(order, 3);
    FUZZ_CHECK(parent->checkInvariants());
    sound = parent;  // released with its sub-sounds
  }
  // A bank opened as a stream plays through its shared decoding stream,
  // switched to the sub-sound byte 4 picks after reading a little of another.
  SoundI *played = sound;
  if (sound->isStream() && sound->mSubSoundCount > 0 && !(modeByte & 64)) {
    SoundI *sub = nullptr;
    if (sound->getSubSound((data[4] + 1) % sound->mSubSoundCount, &sub) == KREL_OK && sub) {
      uint8_t buffer[512];
      uint32_t read = 0;
      sub->readData(buffer, sizeof buffer, &read);
      FUZZ_CHECK(read <= sizeof buffer);
    }
    if (sound->getSubSound(data[4] % sound->mSubSoundCount, &sub) == KREL_OK && sub) {
      FUZZ_CHECK(sub->checkInvariants());
      played = sub;
    }
  }
  ChannelI *channel = nullptr;
  if (sSystem->playSound(-1, played, false, &channel) == KREL_OK) {
    FUZZ_CHECK(channel && channel->checkInvariants());
    for (int i = 0; i < 4; ++i) {
      sSystem->update();
      if (i == 1 && (modeByte & 64)) channel->setPosition(data[4] * 100u, KREL_TIMEUNIT_PCM);
    }
  }
  sSystem->stopSound(sound);
  sSystem->update();
  FUZZ_CHECK(sound->release(1) == KREL_OK);
  FUZZ_CHECK(sSystem->checkInvariants());
  FUZZ_CHECK(sSystem->mScratchBlock.users == 0);
  return 0;
}
