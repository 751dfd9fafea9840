// A SystemI on the non-real-time NoSound output for tests that play
// sounds on its channels: the engine clock is frozen and moved by the
// test, so an update's elapsed time is what the test asks for. With no
// software voices (the default) every channel plays on the system's
// emulated voices; the mixer and its graph are there all the same.
// Sounds are raw data copied from memory, released before the system.
// Invariants: `system` is null or initialised by start; every listed
// sound is that system's and is released before it; the clock stays
// frozen between start and stop. One test thread.
#ifndef KREL_PLAYING_SYSTEM_H
#define KREL_PLAYING_SYSTEM_H

#include "audio/src/krel.h"
#include "audio/src/krel_channelpool.h"
#include "audio/src/krel_os_misc.h"
#include "audio/src/krel_soundi.h"
#include "audio/src/krel_systemi.h"
#include "tests/audio/support/KrelSystemFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstddef>
#include <vector>

namespace Krel {

class PlayingSystem {
 public:
  static constexpr int kNoSoundNRT = 4;

  struct Options {
    int channels = 4;
    KREL_INITFLAGS flags = 0;
    int softwareVoices = 0;
    int rate = 24000;
    KREL_SOUND_FORMAT format = KREL_SOUND_FORMAT_PCM16;
    uint32_t blockLength = 1024;
  };

  PlayingSystem() = default;
  PlayingSystem(const PlayingSystem &) = delete;
  PlayingSystem &operator=(const PlayingSystem &) = delete;
  ~PlayingSystem() { stop(); }

  // Creates and inits the system; streams are serviced by its update.
  KREL_RESULT start(const Options &options) {
    stop();
    KREL_OS_Time_FreezeForTest(1);
    mOffset = 0;
    KREL_OS_Time_SetTestOffset(0);
    KREL_RESULT r = Krel_System_Create(&system);
    if (r != KREL_OK) return r;
    r = system->setOutput(kNoSoundNRT);
    if (r == KREL_OK) r = system->setSoftwareFormat(options.rate, options.format, 8);
    if (r == KREL_OK) r = system->setDSPBufferSize(options.blockLength, 4);
    if (r != KREL_OK) return r;
    system->mSoftwareVoices = options.softwareVoices;
    r = system->init(options.channels, options.flags | KREL_INIT_STREAM_FROM_UPDATE, nullptr);
    // The first update sets the clock's start: its elapsed time is 0.
    if (r == KREL_OK) r = system->update();
    return r;
  }
  KREL_RESULT start(int channels, KREL_INITFLAGS flags = 0) {
    Options options;
    options.channels = channels;
    options.flags = flags;
    return start(options);
  }
  // Releases the sounds, then the system.
  void stop() {
    for (SoundI *s : mSounds) EXPECT_EQ(s->release(1), KREL_OK);
    mSounds.clear();
    if (system) EXPECT_EQ(system->release(), KREL_OK);
    system = nullptr;
    KREL_OS_Time_SetTestOffset(0);
    KREL_OS_Time_FreezeForTest(0);
  }

  // Moves the clock on by `ms` and runs the system's update.
  KREL_RESULT update(uint32_t ms) {
    mOffset += static_cast<uint64_t>(ms) * 1000000u;
    KREL_OS_Time_SetTestOffset(mOffset);
    const KREL_RESULT r = system->update();
    EXPECT_TRUE(system->checkInvariants());
    return r;
  }

  // A mono PCM16 sound of `frames` frames at `frequency` (frame f holds
  // the low 16 bits of f * 37), not looping unless `mode` says; its loop
  // spans it all.
  SoundI *sound(uint32_t frames, float frequency = 44100.0f, KREL_MODE mode = 0) {
    std::vector<int16_t> data(frames ? frames : 1u);
    for (uint32_t f = 0; f < frames; ++f) data[f] = static_cast<int16_t>(f * 37u);
    SoundI *s = rawSound(data.data(), frames * 2u, 1, KREL_SOUND_FORMAT_PCM16, static_cast<int>(frequency), mode);
    if (s) s->mDefaultFrequency = frequency;
    return s;
  }
  // A sound of raw interleaved data copied from memory.
  SoundI *rawSound(const void *data, uint32_t bytes, int channels, KREL_SOUND_FORMAT format, int rate,
                   KREL_MODE mode = 0) {
    SoundI *s = createRawSound(system, data, bytes, channels, format, rate, mode);
    if (s) mSounds.push_back(s);
    return s;
  }
  // Releases one of the sounds before the others.
  void release(SoundI *s) {
    for (size_t i = 0; i < mSounds.size(); ++i) {
      if (mSounds[i] != s) continue;
      mSounds.erase(mSounds.begin() + static_cast<std::ptrdiff_t>(i));
      EXPECT_EQ(s->release(1), KREL_OK);
      return;
    }
  }
  // playSound on a free channel.
  ChannelI *play(SoundI *s, bool paused = false) {
    ChannelI *c = nullptr;
    EXPECT_EQ(system->playSound(-1, s, paused, &c), KREL_OK);
    return c;
  }

  ChannelPool *emulated() { return system->emulatedPool(); }
  ChannelGroupI &master() { return *system->mMasterGroup; }
  ChannelI &channel(int index) { return system->mChannels[index]; }
  LinkedListNode &priority() { return system->mPriorityList.node; }

  // A channel group under the master (null when refused).
  ChannelGroupI *channelGroup() {
    ChannelGroupI *g = nullptr;
    EXPECT_EQ(system->createChannelGroup("group", &g), KREL_OK);
    return g;
  }
  // A sound group limited to `maxAudible` with `behaviour`.
  SoundGroupI *soundGroup(int maxAudible, int behaviour, float fadeSpeed) {
    SoundGroupI *g = nullptr;
    EXPECT_EQ(system->createSoundGroup("sounds", &g), KREL_OK);
    if (!g) return nullptr;
    g->mMaxAudible = maxAudible;
    g->mBehaviour = behaviour;
    g->mMuteFadeSpeed = fadeSpeed;
    return g;
  }

  // Keys along the priority list from its head.
  std::vector<uint32_t> priorityKeys() {
    std::vector<uint32_t> keys;
    for (const LinkedListNode *n = priority().next; n != &priority(); n = n->next) keys.push_back(SortedLink::keyOf(n));
    return keys;
  }

  SystemI *system = nullptr;

 private:
  uint64_t mOffset = 0;
  std::vector<SoundI *> mSounds;
};

}  // namespace Krel

#endif
