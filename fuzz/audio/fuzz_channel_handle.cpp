// Channel handles as a program hands them in: arbitrary 32-bit values
// resolved over the channel arrays of two initialised systems and one
// without channels, while the input starts and stops channels. What
// resolves must be the array element the handle's bits name (holding that
// handle unless its generation is "any"); everything else gives a
// resolution error and no channel. Input: records of 5 bytes, an operation
// (bits 0-1: 0 resolve, 1 play the channel of the handle's index, 2 stop
// the channel the handle resolves to, 3 update) and the handle,
// little-endian.
#include "audio/src/krel.h"
#include "audio/src/krel_channeli.h"
#include "audio/src/krel_systemi.h"
#include "fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstring>

using namespace Krel;

namespace {

constexpr int kNoSoundNRT = 4;
constexpr size_t kMaxRecords = 512;

SystemI *sSystems[2] = {};
SystemI *sBare = nullptr;  // made, never initialised: no channel array
SoundI *sSounds[2] = {};
int16_t sData[4800];

SystemI *systemWithIndex(uint32_t index) {
  for (SystemI *s : sSystems) {
    if (static_cast<uint32_t>(s->index()) == index) return s;
  }
  return nullptr;
}

void checkResolution(uint32_t handle) {
  ChannelI *channel = reinterpret_cast<ChannelI *>(1);
  const KREL_RESULT r = ChannelI::validate(handle, &channel);
  SystemI *owner = systemWithIndex(handleSystemIndex(handle));
  const uint32_t index = handleChannelIndex(handle);
  const uint32_t generation = handleGeneration(handle);
  if (r != KREL_OK) {
    FUZZ_CHECK(channel == nullptr);
    FUZZ_CHECK(r == KREL_ERR_INVALID_HANDLE || r == KREL_ERR_CHANNEL_STOLEN || r == KREL_ERR_UNINITIALIZED);
    if (r == KREL_ERR_UNINITIALIZED) FUZZ_CHECK(static_cast<uint32_t>(sBare->index()) == handleSystemIndex(handle));
    return;
  }
  FUZZ_CHECK(generation != 0);
  FUZZ_CHECK(owner != nullptr);
  FUZZ_CHECK(static_cast<int>(index) < owner->mChannelCount);
  FUZZ_CHECK(channel == &owner->mChannels[index]);
  if (generation != kHandleGenerationAny) FUZZ_CHECK(channel->mHandle == handle);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  for (int i = 0; i < 2; ++i) {
    FUZZ_CHECK(Krel_System_Create(&sSystems[i]) == KREL_OK);
    FUZZ_CHECK(sSystems[i]->setOutput(kNoSoundNRT) == KREL_OK);
    FUZZ_CHECK(sSystems[i]->init(3 + i, KREL_INIT_STREAM_FROM_UPDATE, nullptr) == KREL_OK);
    KREL_SOUND_CREATE_INFO info;
    std::memset(&info, 0, sizeof info);
    info.size = sizeof info;
    info.length = sizeof sData;
    info.channels = 1;
    info.defaultFrequency = 24000;
    info.format = KREL_SOUND_FORMAT_PCM16;
    FUZZ_CHECK(sSystems[i]->createSound(reinterpret_cast<const char *>(sData),
                                        KREL_MODE_FROM_MEMORY | KREL_MODE_RAW_PCM | KREL_MODE_LOOP_FORWARD, &info,
                                        &sSounds[i]) == KREL_OK);
  }
  FUZZ_CHECK(Krel_System_Create(&sBare) == KREL_OK);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const size_t records = size / 5 < kMaxRecords ? size / 5 : kMaxRecords;
  for (size_t i = 0; i < records; ++i) {
    const uint8_t *record = data + i * 5;
    uint32_t handle;
    std::memcpy(&handle, record + 1, sizeof handle);
    switch (record[0] & 3) {
      case 0:
        checkResolution(handle);
        break;
      case 1: {
        SystemI *system = systemWithIndex(handleSystemIndex(handle));
        if (!system) system = sSystems[handleSystemIndex(handle) & 1];
        const int index = static_cast<int>(handleChannelIndex(handle) % static_cast<uint32_t>(system->mChannelCount));
        const SoundI *sound = sSounds[system == sSystems[0] ? 0 : 1];
        ChannelI *channel = nullptr;
        FUZZ_CHECK(system->playSound(index, const_cast<SoundI *>(sound), false, &channel) == KREL_OK);
        checkResolution(channel->mHandle);
        break;
      }
      case 2: {
        ChannelI *channel = nullptr;
        if (ChannelI::validate(handle, &channel) != KREL_OK) break;
        const uint32_t played = channel->mHandle;
        bool playing = false;
        channel->isPlaying(&playing);
        channel->stop();
        // A stopped channel's handle names a channel that ended.
        ChannelI *again = nullptr;
        if (playing) FUZZ_CHECK(ChannelI::validate(played, &again) == KREL_ERR_INVALID_HANDLE);
        break;
      }
      default:
        for (SystemI *s : sSystems) FUZZ_CHECK(s->update() == KREL_OK);
        break;
    }
  }
  for (SystemI *s : sSystems) {
    for (int c = 0; c < s->mChannelCount; ++c) s->mChannels[c].stop();
    FUZZ_CHECK(s->checkInvariants());
  }
  return 0;
}
