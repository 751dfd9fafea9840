// Playing channels are updated and mixed without allocating: the engine
// pool's counters and a process-wide malloc counter stay unchanged.
#include "audio/src/krel_channeli.h"
#include "audio/src/krel_soundi.h"
#include "tests/audio/support/KrelMallocCount.h"
#include "tests/audio/support/KrelPlayingSystem.h"

#include <gtest/gtest.h>

#include <vector>

namespace Krel {
namespace {

// 32 channels on the system's emulated voices, their volumes changing
// through every level (quiet ones go virtual), each update mixing a block
// through the non-real-time output.
TEST(KrelChannelMixAllocation, ThirtyTwoChannelsUpdateAndMixWithoutAllocating) {
  ASSERT_TRUE(installMallocCount());
  PlayingSystem host;
  ASSERT_EQ(host.start(32, KREL_INIT_QUIET_BECOMES_VIRTUAL), KREL_OK);
  host.system->mVirtualVolume = 0.001f;
  SoundI *sound = host.sound(44100, 44100.0f, KREL_MODE_LOOP_FORWARD);
  ASSERT_NE(sound, nullptr);
  ASSERT_EQ(sound->mLoopCount, -1);
  std::vector<ChannelI *> channels;
  for (int i = 0; i < 32; ++i) {
    ChannelI *c = host.play(sound);
    ASSERT_NE(c, nullptr);
    c->setFrequency(22050.0f + 100.0f * i);
    channels.push_back(c);
  }
  ASSERT_EQ(host.update(16), KREL_OK);
#if defined(VYX_SANITIZE)
  // The counter sees an allocation of the engine pool.
  startMallocCount();
  void *probe = KREL_Memory_Alloc(24);
  ASSERT_EQ(stopMallocCount(), 1);
  KREL_Memory_Free(probe);
#endif
  const uint32_t poolBytes = global()->memPool->currentBytes();
  const uint32_t poolPeak = global()->memPool->peakBytes();
  const uint64_t clock = host.system->dspClock;
  startMallocCount();
  for (int update = 0; update < 1000; ++update) {
    for (int i = 0; i < 32; ++i) channels[static_cast<size_t>(i)]->setVolume(((update + i * 7) % 32) / 31.0f);
    ASSERT_EQ(host.update(16), KREL_OK);
  }
  EXPECT_EQ(stopMallocCount(), 0);
  EXPECT_EQ(global()->memPool->currentBytes(), poolBytes);
  EXPECT_EQ(global()->memPool->peakBytes(), poolPeak);
  // Each update mixed one block.
  EXPECT_EQ(host.system->dspClock - clock, 1000u * host.system->blockLength);
  // Every channel still plays and the list holds them all, sorted.
  std::vector<uint32_t> keys = host.priorityKeys();
  ASSERT_EQ(keys.size(), 32u);
  for (size_t i = 1; i < keys.size(); ++i) EXPECT_LE(keys[i - 1], keys[i]);
  for (ChannelI *c : channels) {
    bool playing = false;
    EXPECT_EQ(c->isPlaying(&playing), KREL_OK);
    EXPECT_TRUE(playing);
  }
  EXPECT_TRUE(host.system->checkInvariants());
}

}  // namespace
}  // namespace Krel
