// The voice pool: voices handed out by index or by scan, given back when
// too few are free, and the emulated output's pool of emulated voices.
#include "audio/src/krel_channel_emulated.h"
#include "audio/src/krel_channelpool.h"
#include "audio/src/krel_output_emulated.h"
#include "tests/audio/support/KrelUnitRunner.h"

#include <gtest/gtest.h>

#include <vector>

namespace Krel {
namespace {

// Writes flag words straight into four voices, asks the pool for some of them, and checks which
// voices come back and what flags they then carry. A request with index -1 scans the pool, while
// another index names one voice. The fixture owns the voices, so TearDown gives back just the
// array that init allocated. The later tests have an emulated output build its own pool and voices
// through initChannels, which must run before getFreeChannel can grant anything and which must
// keep nothing when an allocation fails.
class KrelChannelPool : public UnitRunner {
 protected:
  void SetUp() override {
    UnitRunner::SetUp();
    ASSERT_EQ(pool.init(nullptr, &system, 4), KREL_OK);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(pool.setChannel(i, &voices[i], nullptr), KREL_OK);
  }
  void TearDown() override {
    KREL_Memory_Free(pool.mVoices);
    UnitRunner::TearDown();
  }
  ChannelPool pool;
  ChannelReal voices[4];
};

TEST_F(KrelChannelPool, ScanSkipsTakenReservedAndPlayingVoices) {
  struct Case {
    uint32_t flags[4];
    int wanted;
    // Nonzero lets the scan take a reserved voice. The second and third cases differ in this
    // alone: voices 0 and 2 come back without it, 0 and 1 with it.
    int force;
    KREL_RESULT result;
    // Pool indexes in the order the scan writes them to out. In the playing and stopped case voice
    // 1 is granted, so a stopped voice counts as free and a playing one does not.
    std::vector<int> got;
  } cases[] = {
      {{0x110, 0, 0x110, 0}, 2, 0, KREL_OK, {1, 3}},
      {{0, KREL_VOICE_RESERVED, 0, 0}, 2, 0, KREL_OK, {0, 2}},
      {{0, KREL_VOICE_RESERVED, 0, 0}, 2, 1, KREL_OK, {0, 1}},
      {{KREL_VOICE_PLAYING, KREL_VOICE_STOPPED, 0, 0}, 1, 0, KREL_OK, {1}},
      {{0x110, 0x110, 0x110, 0x110}, 1, 0, KREL_ERR_NO_FREE_CHANNEL, {}},
  };
  for (const Case &c : cases) {
    // Overwrites what the previous case's grants left in the flags, so each row starts from its
    // own state.
    for (int i = 0; i < 4; ++i) voices[i].mFlags = c.flags[i];
    ChannelReal *out[4] = {};
    int found = -1;
    EXPECT_EQ(pool.allocateChannel(out, -1, c.wanted, &found, c.force), c.result);
    EXPECT_EQ(found, static_cast<int>(c.got.size()));
    for (size_t k = 0; k < c.got.size(); ++k) {
      ASSERT_EQ(out[k], &voices[c.got[k]]);
      // Taken: 0x10 and 0x100 set; stopped and reserved cleared.
      EXPECT_EQ(out[k]->mFlags & 0x1190u, 0x110u);
    }
  }
}

TEST_F(KrelChannelPool, TooFewFreeGivesBackThoseTaken) {
  voices[1].mFlags = 0x110;
  voices[3].mFlags = 0x110;
  ChannelReal *out[3] = {};
  int found = -1;
  EXPECT_EQ(pool.allocateChannel(out, -1, 3, &found, 0), KREL_ERR_NO_FREE_CHANNEL);
  // Voices 0 and 2 were found before the scan ran out, and that count is reported although the
  // call fails and gives both back.
  EXPECT_EQ(found, 2);
  for (int i : {0, 2}) {
    // The mask covers both taken bits, 0x10 and 0x100, so equality with the stopped flag shows
    // that they were cleared again.
    EXPECT_EQ(voices[i].mFlags & 0x190u, KREL_VOICE_STOPPED) << i;
    bool playing = true;
    ASSERT_EQ(voices[i].isPlaying(&playing), KREL_OK);
    EXPECT_FALSE(playing);
  }
  // Both are free again.
  ChannelReal *two[2] = {};
  EXPECT_EQ(pool.allocateChannel(two, -1, 2, &found, 0), KREL_OK);
  EXPECT_EQ(two[0], &voices[0]);
  EXPECT_EQ(two[1], &voices[2]);
}

TEST_F(KrelChannelPool, SpecificVoicesAndBadArguments) {
  // The pool holds indexes 0 to 3, so 5 is past the end; -2 is refused because -1 alone means a
  // scan. A named index grants one voice, which is why index 2 with two wanted fails.
  struct Case {
    int index;
    int wanted;
    KREL_RESULT result;
  } cases[] = {
      {5, 1, KREL_ERR_NO_FREE_CHANNEL},
      {-2, 1, KREL_ERR_NO_FREE_CHANNEL},
      {2, 2, KREL_ERR_NO_FREE_CHANNEL},
      {2, 1, KREL_OK},
  };
  voices[2].mFlags = KREL_VOICE_PLAYING | KREL_VOICE_STOPPED | 0x110;  // granted without a test
  for (const Case &c : cases) {
    ChannelReal *out[2] = {};
    EXPECT_EQ(pool.allocateChannel(out, c.index, c.wanted, nullptr, 0), c.result) << c.index << " " << c.wanted;
    EXPECT_EQ(out[0], c.result == KREL_OK ? &voices[c.index] : nullptr);
  }
  // Granting by index clears the stopped bit but leaves the playing bit that was set before.
  EXPECT_EQ(voices[2].mFlags, KREL_VOICE_PLAYING | 0x110u);
  int found = -1;
  EXPECT_EQ(pool.allocateChannel(nullptr, -1, 1, &found, 0), KREL_ERR_INVALID_PARAM);
  // The count is written even when the output array is null: it was -1 before the call.
  EXPECT_EQ(found, 0);
  EXPECT_EQ(pool.setChannel(4, &voices[0], nullptr), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(pool.setChannel(0, nullptr, nullptr), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(pool.getNumChannels(nullptr), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(pool.getChannelsInUse(nullptr), KREL_ERR_INVALID_PARAM);
  int count = 0;
  ASSERT_EQ(pool.getNumChannels(&count), KREL_OK);
  EXPECT_EQ(count, 4);
  EXPECT_TRUE(pool.checkInvariants());
}

TEST_F(KrelChannelPool, InitCountsAndFailures) {
  ChannelPool empty;
  EXPECT_EQ(empty.init(nullptr, &system, -1), KREL_ERR_INVALID_PARAM);
  // A count of zero is valid: there is no array, but the pool is still bound to its system. A
  // negative count is refused.
  EXPECT_EQ(empty.init(nullptr, &system, 0), KREL_OK);
  EXPECT_EQ(empty.mVoices, nullptr);
  EXPECT_EQ(empty.mSystem, &system);
  EXPECT_TRUE(empty.checkInvariants());

  ChannelPool starved;
  refuseAllocations(true);
  EXPECT_EQ(starved.init(nullptr, &system, 8), KREL_ERR_MEMORY);
  refuseAllocations(false);
  EXPECT_EQ(starved.mVoices, nullptr);
  EXPECT_EQ(starved.mCount, 0);
  // A failed init must not leave the pool half bound, so the system pointer stays null along with
  // the array and the count.
  EXPECT_EQ(starved.mSystem, nullptr);
}

TEST_F(KrelChannelPool, VoicesCountThemselvesInUse) {
  SoundI sound;
  sound.mLength = 100;
  ChannelReal *out[2] = {};
  ASSERT_EQ(pool.allocateChannel(out, -1, 2, nullptr, 0), KREL_OK);
  for (ChannelReal *v : out) {
    v->mSound = &sound;
    // setupSound raises the in-use count, not allocateChannel: two voices went through both calls
    // and the count below is 2, not 4.
    ASSERT_EQ(v->setupSound(), KREL_OK);
  }
  int inUse = -1;
  ASSERT_EQ(pool.getChannelsInUse(&inUse), KREL_OK);
  EXPECT_EQ(inUse, 2);
  ASSERT_EQ(out[0]->stop(), KREL_OK);
  ASSERT_EQ(pool.getChannelsInUse(&inUse), KREL_OK);
  EXPECT_EQ(inUse, 1);
  EXPECT_TRUE(pool.checkInvariants());
}

class KrelOutputEmulated : public UnitRunner {};

TEST_F(KrelOutputEmulated, OwnsAPoolOfEmulatedVoices) {
  system.DSPSystem::initFlags |= KREL_INIT_NO_MIXER;
  OutputEmulated *output = nullptr;
  ASSERT_EQ(Output::create<OutputEmulated>(&system, &output), KREL_OK);
  ChannelReal *none[1] = {};
  int found = -1;
  // Before initChannels there is no voice to give, which is reported as no free channel, while a
  // null array is a parameter error.
  EXPECT_EQ(output->getFreeChannel(none, 1, &found, 0), KREL_ERR_NO_FREE_CHANNEL);
  EXPECT_EQ(output->getFreeChannel(nullptr, 1, &found, 0), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(output->initChannels(-1), KREL_ERR_INVALID_PARAM);
  ASSERT_EQ(output->initChannels(3), KREL_OK);
  // A second set-up is refused even with the same count, so the voices already made stay in place.
  EXPECT_EQ(output->initChannels(3), KREL_ERR_INVALID_PARAM);
  ASSERT_TRUE(output->checkInvariants());
  ChannelReal *voices[3] = {};
  ASSERT_EQ(output->getFreeChannel(voices, 3, &found, 0), KREL_OK);
  EXPECT_EQ(found, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(voices[i], &output->mVoices[i]);
    EXPECT_EQ(voices[i]->mPool, output->mChannelPool);
    EXPECT_EQ(voices[i]->mSystem, &system);
    EXPECT_EQ(voices[i]->mOutput, output);
    EXPECT_EQ(voices[i]->mPoolIndex, i);
    bool isVirtual = false;
    ASSERT_EQ(voices[i]->isVirtual(&isVirtual), KREL_OK);
    EXPECT_TRUE(isVirtual);
  }
  EXPECT_EQ(output->getFreeChannel(voices, 1, &found, 0), KREL_ERR_NO_FREE_CHANNEL);
  EXPECT_EQ(found, 0);
  ASSERT_EQ(output->release(), KREL_OK);
  system.DSPSystem::initFlags &= ~KREL_INIT_NO_MIXER;
}

TEST_F(KrelOutputEmulated, VoicesWithAMixerGetHeadUnitsAndFailuresKeepNothing) {
  OutputEmulated *output = nullptr;
  ASSERT_EQ(Output::create<OutputEmulated>(&system, &output), KREL_OK);
  ASSERT_EQ(output->initChannels(2), KREL_OK);
  // The head unit lives inside the voice itself, so it shares the voice's lifetime.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(output->mVoices[i].mHead, &output->mVoices[i].mHeadStorage);
  ASSERT_EQ(output->release(), KREL_OK);

  // Every allocation of the set-up refused in turn: nothing is kept.
  for (int skip = 0; skip < 2; ++skip) {
    ASSERT_EQ(Output::create<OutputEmulated>(&system, &output), KREL_OK);
    // With skip at 1 the first allocation succeeds and the second fails, so initChannels has to
    // undo the first one too.
    refuseAllocations(true, 0, skip);
    EXPECT_EQ(output->initChannels(4), KREL_ERR_MEMORY) << skip;
    refuseAllocations(false);
    EXPECT_EQ(output->mChannelPool, nullptr);
    EXPECT_EQ(output->mVoices, nullptr);
    ASSERT_EQ(output->release(), KREL_OK);
  }
}

}  // namespace
}  // namespace Krel
