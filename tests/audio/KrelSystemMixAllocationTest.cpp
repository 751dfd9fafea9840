// Playing sounds are updated and mixed through the system object without
// allocating: 32 voices (samples, 3-D samples and streams) through the
// non-real-time WAV writer and through the SDL output on SDL's disk driver
// leave the engine pool's counters and a process-wide malloc counter
// unchanged.
#include "audio/src/krel.h"
#include "audio/src/krel_output_wavwriter_nrt.h"
#include "audio/src/krel_systemi.h"
#include "tests/audio/support/KrelMallocCount.h"
#include "tests/audio/support/KrelSystemFixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace Krel;

namespace {

constexpr int kVoices = 32;
constexpr uint32_t kFrames = 24000;

class KrelSystemMixAllocation : public ::testing::Test {
 protected:
  void TearDown() override {
    for (SoundI *s : mSounds) {
      mSystem->stopSound(s);
      EXPECT_EQ(s->release(1), KREL_OK);
    }
    if (mSystem) {
      EXPECT_EQ(mSystem->release(), KREL_OK);
    }
  }
  // 32 looping sounds: 16 samples, 8 of them 3-D, and 8 streams, each
  // played on its own channel.
  void playAll() {
    mPcm.assign(kFrames, 0);
    for (uint32_t i = 0; i < kFrames; ++i) mPcm[i] = static_cast<int16_t>((i * 97u) % 20000u) - 10000;
    for (int v = 0; v < kVoices; ++v) {
      KREL_MODE mode = KREL_MODE_LOOP_FORWARD;
      if (v >= 16 && v < 24) mode |= KREL_MODE_3D;
      if (v >= 24) mode |= KREL_MODE_STREAM;
      SoundI *sound = createRawSound(mSystem, mPcm.data(), kFrames * 2, 1, KREL_SOUND_FORMAT_PCM16, 22050 + 100 * v, mode);
      ASSERT_NE(sound, nullptr) << v;
      mSounds.push_back(sound);
      ChannelI *channel = nullptr;
      ASSERT_EQ(mSystem->playSound(-1, sound, false, &channel), KREL_OK) << v;
      mChannels.push_back(channel);
    }
    // The first mixes make what is made once (buffers, history).
    for (int i = 0; i < 8; ++i) ASSERT_EQ(mSystem->update(), KREL_OK);
  }
  // `updates` updates (each a mix for the non-real-time output) with
  // volumes and pans changing; counts what they allocate.
  void run(int updates, int sleepMs) {
    ASSERT_TRUE(installMallocCount());
#if defined(VYX_SANITIZE)
    startMallocCount();
    void *probe = KREL_Memory_Alloc(24);
    ASSERT_EQ(stopMallocCount(), 1);
    KREL_Memory_Free(probe);
#endif
    const uint32_t poolBytes = global()->memPool->currentBytes();
    const uint32_t poolPeak = global()->memPool->peakBytes();
    startMallocCount();
    for (int u = 0; u < updates; ++u) {
      for (int i = 0; i < kVoices; ++i) {
        mChannels[static_cast<size_t>(i)]->setVolume(((u + i * 7) % 32) / 31.0f);
        mChannels[static_cast<size_t>(i)]->setPan(((u + i) % 21) / 10.0f - 1.0f);
      }
      ASSERT_EQ(mSystem->update(), KREL_OK);
      if (sleepMs) KREL_OS_Time_Sleep(static_cast<uint32_t>(sleepMs));
    }
    EXPECT_EQ(stopMallocCount(), 0);
    EXPECT_EQ(global()->memPool->currentBytes(), poolBytes);
    EXPECT_EQ(global()->memPool->peakBytes(), poolPeak);
    int playing = 0;
    mSystem->getChannelsPlaying(&playing);
    EXPECT_EQ(playing, kVoices);
    EXPECT_TRUE(mSystem->checkInvariants());
  }
  SystemI *mSystem = nullptr;
  std::vector<int16_t> mPcm;
  std::vector<SoundI *> mSounds;
  std::vector<ChannelI *> mChannels;
};

TEST_F(KrelSystemMixAllocation, AThousandMixesIntoTheWavWriter) {
  ASSERT_EQ(Krel_System_Create(&mSystem), KREL_OK);
  ASSERT_EQ(mSystem->setOutput(5), KREL_OK);
  const std::string out = ::testing::TempDir() + "krel_mix_allocation_" + std::to_string(getpid()) + ".wav";
  ASSERT_EQ(static_cast<OutputWavWriterNRT *>(mSystem->output())->setFileName(out.c_str()), KREL_OK);
  ASSERT_EQ(mSystem->setDSPBufferSize(256, 4), KREL_OK);
  ASSERT_EQ(mSystem->init(kVoices, KREL_INIT_STREAM_FROM_UPDATE, nullptr), KREL_OK);
  playAll();
  const uint64_t before = mSystem->dspClock;
  run(1000, 0);
  EXPECT_EQ(mSystem->dspClock - before, 1000u * 256u);
}

TEST_F(KrelSystemMixAllocation, TheSdlOutputMixesOnItsThreadWithoutAllocating) {
  const std::string played = ::testing::TempDir() + "krel_mix_allocation_" + std::to_string(getpid()) + ".raw";
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
  ASSERT_EQ(Krel_System_Create(&mSystem), KREL_OK);
  ASSERT_EQ(mSystem->setOutput(0), KREL_OK);
  ASSERT_EQ(mSystem->setSoftwareFormat(48000, KREL_SOUND_FORMAT_PCM16, 6), KREL_OK);
  ASSERT_EQ(mSystem->setDSPBufferSize(256, 4), KREL_OK);
  const KREL_RESULT opened = mSystem->init(kVoices, 0, nullptr);
  ::unsetenv("SDL_DISKAUDIOFILE");
  ::unsetenv("SDL_AUDIODRIVER");
  ASSERT_EQ(opened, KREL_OK);
  playAll();
  // The device takes a block every 5.3 ms: 1,000 blocks in about 5.3 s.
  const uint64_t before = mSystem->dspClock;
  run(530, 10);
  EXPECT_GE(mSystem->dspClock - before, 900u * 256u);
}

}  // namespace
