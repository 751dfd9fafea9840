// Channel handles as a program hands them in: arbitrary 32-bit values
// resolved over the channel arrays of two initialised systems and one
// without channels, and passed to the public channel handle's operations
// and to a reusing play, while the input starts and stops channels. What
// resolves must be the array element the handle's bits name (holding that
// handle unless its generation is "any"); everything else gives a
// resolution error and no channel, and a public operation through it that
// error with its query's out value cleared. Input: records of an operation
// byte (bits 0-2: 0 resolve, 1 play the channel of the handle's index, 2
// stop the channel the handle resolves to, 3 update, 4 a public channel
// operation chosen by bits 3-7, 5 a reusing public play) and the handle,
// little-endian; operations 4 and 5 take a further 32-bit argument.
#include "audio/src/krel.h"
#include "audio/src/krel_channel.h"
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

int sMarker;
KREL_RESULT noteEnd(uint32_t, int, void *, void *) { return KREL_OK; }

Channel *asChannel(uint32_t handle) { return reinterpret_cast<Channel *>(static_cast<uintptr_t>(handle)); }
uint32_t asHandle(const Channel *channel) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(channel)); }

float asFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// One public operation through the handle; the query's out value is
// poisoned first so that a refusal must clear it.
void channelOperation(uint32_t handle, unsigned which, uint32_t argument) {
  // A null pointer is no handle to call through.
  if (handle == 0) return;
  ChannelI *resolved = nullptr;
  const KREL_RESULT resolution = ChannelI::validate(handle, &resolved);
  Channel *channel = asChannel(handle);
  static const KREL_TIMEUNIT kUnits[] = {KREL_TIMEUNIT_MS, KREL_TIMEUNIT_PCM, KREL_TIMEUNIT_PCMBYTES,
                                         KREL_TIMEUNIT_RAWBYTES, KREL_TIMEUNIT_UNANSWERED, KREL_TIMEUNIT_SEQUENCE_PCM,
                                         KREL_TIMEUNIT_SEQUENCE_START, 0};
  const KREL_TIMEUNIT unit = kUnits[argument & 7];
  bool flag = true;
  float value = 7.0f;
  uint32_t position = 99;
  void *user = &sMarker;
  bool cleared = true;
  KREL_RESULT r = KREL_OK;
  switch (which % 17) {
    case 0: r = channel->stop(); break;
    case 1: r = channel->setPaused(argument & 1); break;
    case 2: r = channel->getPaused(&flag); cleared = !flag; break;
    case 3: r = channel->setVolume(asFloat(argument)); break;
    case 4: r = channel->getVolume(&value); cleared = value == 0.0f; break;
    case 5: r = channel->setPan(asFloat(argument)); break;
    case 6: r = channel->getPan(&value); cleared = value == 0.0f; break;
    case 7: r = channel->setDelay(static_cast<int>(argument & 7) - 1, argument >> 28, argument); break;
    case 8: r = channel->setPosition(argument >> 3, unit); break;
    case 9: r = channel->getPosition(&position, unit); cleared = position == 0; break;
    case 10: r = channel->setCallback(argument & 1 ? noteEnd : nullptr); break;
    case 11: r = channel->isPlaying(&flag); cleared = !flag; break;
    case 12: r = channel->setMode(argument); break;
    case 13: r = channel->setLoopCount(static_cast<int>(argument) >> 20); break;
    case 14: r = channel->setLoopPoints(argument & 0xFFFF, unit, argument >> 16, kUnits[(argument >> 3) & 7]); break;
    case 15: r = channel->setUserData(argument & 1 ? &sMarker : nullptr); break;
    default: r = channel->getUserData(&user); cleared = user == nullptr; break;
  }
  if (resolution != KREL_OK) {
    FUZZ_CHECK(r == resolution);
    FUZZ_CHECK(cleared);
  } else {
    FUZZ_CHECK(r != KREL_ERR_CHANNEL_STOLEN);
    FUZZ_CHECK(resolved->checkInvariants());
  }
}

// A public play reusing the handle's channel: a current handle of one of
// the system's busy channels is kept, anything else gives a channel of
// that system with a fresh handle.
void reusingPlay(uint32_t handle, uint32_t argument) {
  SystemI *system = sSystems[(argument >> 1) & 1];
  ChannelI *named = nullptr;
  bool busy = false;
  const bool current = ChannelI::validate(handle, &named) == KREL_OK && named->mHost == system;
  if (current) named->isPlaying(&busy);
  const uint32_t before = current ? named->mHandle : 0;
  Channel *channel = asChannel(handle);
  const SoundI *sound = sSounds[system == sSystems[0] ? 0 : 1];
  const KREL_RESULT r =
      reinterpret_cast<System *>(system)->playSound(-2, const_cast<SoundI *>(sound), argument & 1, &channel);
  // Channels still paused from their play keep out of the priority list:
  // with all of them so, nothing is free to take.
  if (r == KREL_ERR_NO_FREE_CHANNEL && !current) {
    FUZZ_CHECK(channel == nullptr);
    return;
  }
  FUZZ_CHECK(r == KREL_OK);
  const uint32_t given = asHandle(channel);
  FUZZ_CHECK(handleSystemIndex(given) == static_cast<uint32_t>(system->index()));
  if (current && busy) FUZZ_CHECK(given == before);
  ChannelI *played = nullptr;
  FUZZ_CHECK(ChannelI::validate(given, &played) == KREL_OK);
  FUZZ_CHECK(played->mHandle == given);
  checkResolution(given);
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
  size_t at = 0;
  for (size_t i = 0; i < kMaxRecords && size - at >= 5; ++i) {
    const uint8_t *record = data + at;
    at += 5;
    uint32_t handle;
    std::memcpy(&handle, record + 1, sizeof handle);
    const unsigned op = record[0] & 7;
    uint32_t argument = 0;
    if (op == 4 || op == 5) {
      if (size - at < 4) break;
      std::memcpy(&argument, data + at, sizeof argument);
      at += 4;
    }
    switch (op) {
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
      case 4:
        channelOperation(handle, record[0] >> 3, argument);
        break;
      case 5:
        reusingPlay(handle, argument);
        break;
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
