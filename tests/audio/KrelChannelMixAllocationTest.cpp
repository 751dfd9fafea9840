// Playing channels are updated and mixed without allocating: the engine
// pool's counters and a process-wide malloc counter stay unchanged.
#include "audio/src/krel_channeli.h"
#include "audio/src/krel_soundi.h"
#include "tests/audio/support/KrelTestSystem.h"
#include "tests/audio/support/KrelUnitRunner.h"
#include "tests/audio/support/KrelMallocCount.h"

#include <gtest/gtest.h>

#include <vector>

namespace Krel {
namespace {

class KrelChannelMixAllocation : public UnitRunner {};

TEST_F(KrelChannelMixAllocation, ThirtyTwoChannelsUpdateAndMixWithoutAllocating) {
  ASSERT_TRUE(installMallocCount());
  system.DSPSystem::initFlags |= KREL_INIT_NO_MIXER;
  TestChannelSystem host;
  ASSERT_EQ(host.init(&system, 32, 32, KREL_INIT_QUIET_BECOMES_VIRTUAL), KREL_OK);
  host.threshold = 0.001f;
  SoundI sound;
  makeTestSound(&sound, 44100);
  sound.mMode = KREL_MODE_LOOP_FORWARD;
  sound.mLoopCount = -1;
  std::vector<ChannelI *> channels;
  for (int i = 0; i < 32; ++i) {
    ChannelI *c = nullptr;
    ASSERT_EQ(host.play(&sound, false, &c), KREL_OK);
    c->setFrequency(22050.0f + 100.0f * i);
    channels.push_back(c);
  }
  std::vector<int16_t> out(2 * 512);
  ASSERT_EQ(graph.mix(out.data(), 512), KREL_OK);
#if defined(VYX_SANITIZE)
  // The counter sees an allocation of the engine pool.
  startMallocCount();
  void *probe = KREL_Memory_Alloc(24);
  ASSERT_EQ(stopMallocCount(), 1);
  KREL_Memory_Free(probe);
#endif
  const uint32_t poolBytes = global()->memPool->currentBytes();
  const uint32_t poolPeak = global()->memPool->peakBytes();
  startMallocCount();
  for (int update = 0; update < 1000; ++update) {
    for (int i = 0; i < 32; ++i) channels[static_cast<size_t>(i)]->setVolume(((update + i * 7) % 32) / 31.0f);
    ASSERT_EQ(host.update(16), KREL_OK);
    ASSERT_EQ(graph.mix(out.data(), 512), KREL_OK);
  }
  EXPECT_EQ(stopMallocCount(), 0);
  EXPECT_EQ(global()->memPool->currentBytes(), poolBytes);
  EXPECT_EQ(global()->memPool->peakBytes(), poolPeak);
  // Every channel still plays and the list holds them all, sorted.
  std::vector<uint32_t> keys = host.priorityKeys();
  ASSERT_EQ(keys.size(), 32u);
  for (size_t i = 1; i < keys.size(); ++i) EXPECT_LE(keys[i - 1], keys[i]);
  for (ChannelI *c : channels) {
    bool playing = false;
    EXPECT_EQ(c->isPlaying(&playing), KREL_OK);
    EXPECT_TRUE(playing);
  }
  host.close();
}

}  // namespace
}  // namespace Krel
