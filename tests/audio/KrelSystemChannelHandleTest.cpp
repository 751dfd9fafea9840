// Channel handles resolved over the owning system's channel array, the
// units the system makes for plain descriptions, and the system forgetting
// a unit on its channels.
#include "audio/src/krel.h"
#include "audio/src/krel_channeli.h"
#include "audio/src/krel_channelpool.h"
#include "audio/src/krel_dspi.h"
#include "audio/src/krel_os_misc.h"
#include "audio/src/krel_systemi.h"
#include "tests/audio/support/KrelSystemFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Krel;

namespace {

constexpr int kNoSoundNRT = 4;
// Valid channel indices are 0 to 3, which makes kChannels itself the first index out of range.
constexpr int kChannels = 4;

// Counts runs of the create callback. Its address also serves as a recognisable userData value.
int sCreated = 0;

// Everything not set here stays zero, callbacks included, so a test adds only what it needs.
// Copying one byte less than the array holds keeps the name terminated.
KREL_DSP_DESCRIPTION_EX plainDescription(const char *name) {
  KREL_DSP_DESCRIPTION_EX d = {};
  std::strncpy(d.name, name, sizeof d.name - 1);
  d.version = KREL_DSP_VERSION;
  d.unitKind = KREL_DSP_IMPL_FILTER;
  return d;
}

class KrelSystemChannels : public ::testing::Test {
 protected:
  void SetUp() override {
    KREL_OS_Time_FreezeForTest(1);
    // Two systems, so that a handle's system bits decide which array it
    // names.
    for (SystemI *&system : mSystems) {
      ASSERT_EQ(Krel_System_Create(&system), KREL_OK);
      ASSERT_EQ(system->setOutput(kNoSoundNRT), KREL_OK);
      ASSERT_EQ(system->init(kChannels, 0, nullptr), KREL_OK);
    }
    // Handles carry the system's index, so the tests below mean something only if the two differ.
    ASSERT_NE(mSystems[0]->index(), mSystems[1]->index());
  }
  void TearDown() override {
    // Sounds are released before the systems that made them. A test that releases a system itself
    // must null its entry, and must release and clear that system's sounds first.
    for (SoundI *s : mSounds) EXPECT_EQ(s->release(1), KREL_OK);
    for (SystemI *system : mSystems) {
      if (system) {
        EXPECT_EQ(system->release(), KREL_OK);
      }
    }
    KREL_OS_Time_FreezeForTest(0);
  }
  // Makes 96000 zero bytes of mono PCM16, that is 48000 silent frames, looping forward so that a
  // channel playing it does not end by itself during a test.
  SoundI *rawSound(SystemI *system) {
    // The sample bytes are kept by the fixture. When the outer vector grows it moves the inner
    // ones, whose buffers keep their addresses, so sounds made earlier are not disturbed.
    mData.emplace_back(48000u * 2u, 0);
    SoundI *sound = createRawSound(system, mData.back().data(), 48000u * 2u, 1, KREL_SOUND_FORMAT_PCM16, 24000,
                                   KREL_MODE_LOOP_FORWARD);
    if (sound) mSounds.push_back(sound);
    return sound;
  }
  // An index of -1 leaves the choice of channel to the system; any other value names the channel.
  ChannelI *play(SystemI *system, int index, SoundI *sound) {
    ChannelI *channel = nullptr;
    EXPECT_EQ(system->playSound(index, sound, false, &channel), KREL_OK);
    return channel;
  }
  // A unit played on a free channel, as the system plays one (on an
  // emulated voice: the mixer's voices do not play units).
  ChannelI *playUnit(SystemI *system, DSPI *unit) {
    // Returns null when no channel is free, which callers must check before using the result.
    if (system->mFreeList.isEmpty()) return nullptr;
    ChannelI *channel = static_cast<ChannelI *>(system->mFreeList.next->data);
    // The node is taken off the free list before it joins the in-use list, since one node can be
    // linked into only one list at a time.
    channel->mSystemNode.removeNode();
    channel->mSystemNode.addBefore(&system->mInUseList);
    ChannelReal *voice = nullptr;
    // One voice is enough; it must be attached to the channel before playDSP() is called.
    EXPECT_EQ(system->emulatedPool()->allocateChannel(&voice, -1, 1, nullptr, 0), KREL_OK);
    EXPECT_EQ(channel->setVoices(&voice, 1), KREL_OK);
    EXPECT_EQ(channel->playDSP(unit, false, true, false), KREL_OK);
    // Advancing last gives this play its own generation, so the handle a caller reads afterwards
    // belongs to it and not to an earlier play.
    channel->advanceHandle();
    return channel;
  }
  static bool inUse(SystemI *system, ChannelI *channel) {
    // The list is circular with mInUseList as its head, so the walk ends on coming back to the
    // head; an empty list gives false at once.
    for (LinkedListNode *n = system->mInUseList.next; n != &system->mInUseList; n = n->next) {
      if (n->data == channel) return true;
    }
    return false;
  }
  SystemI *mSystems[2] = {};
  std::vector<SoundI *> mSounds;
  std::vector<std::vector<uint8_t>> mData;
};

TEST_F(KrelSystemChannels, HandlesResolveOverTheirSystemsChannelArrayInTheConventionsOrder) {
  SystemI *a = mSystems[0];
  SystemI *b = mSystems[1];
  const uint32_t ia = static_cast<uint32_t>(a->index());
  const uint32_t ib = static_cast<uint32_t>(b->index());
  SoundI *sound = rawSound(b);
  ASSERT_NE(sound, nullptr);
  ChannelI *first = play(b, 1, sound);
  ASSERT_NE(first, nullptr);
  const uint32_t played = first->mHandle;
  EXPECT_EQ(handleSystemIndex(played), ib);
  EXPECT_EQ(handleChannelIndex(played), 1u);
  ChannelI *ended = play(b, 2, sound);
  // The handle is copied before stop(), because it is the handle of the finished play that has to
  // be tested.
  const uint32_t endedHandle = ended->mHandle;
  ASSERT_EQ(ended->stop(), KREL_OK);
  // Channel 3 is played, stopped and played again. The same channel object comes back, so the
  // first handle now names an older play of a channel in use.
  ChannelI *again = play(b, 3, sound);
  const uint32_t stolenHandle = again->mHandle;
  ASSERT_EQ(again->stop(), KREL_OK);
  ASSERT_EQ(play(b, 3, sound), again);
  // A system that was made but not initialised has no channel array.
  SystemI *bare = nullptr;
  ASSERT_EQ(Krel_System_Create(&bare), KREL_OK);
  const uint32_t ibare = static_cast<uint32_t>(bare->index());
  // Finds the smallest index that none of the three live systems has, for a handle that names no
  // system.
  uint32_t unused = 0;
  while (unused == ia || unused == ib || unused == ibare) ++unused;

  // Each row is a handle with the result and channel it must give. The two failures differ: a
  // channel whose play ended gives an invalid handle, while one whose generation has moved on, or
  // never matched, counts as stolen. The wildcard generation skips that comparison, and resolves
  // even to a channel of the other system that was never played.
  struct Case {
    const char *what;
    uint32_t handle;
    KREL_RESULT result;
    ChannelI *channel;
  } const cases[] = {
      {"current", played, KREL_OK, &b->mChannels[1]},
      {"generation 0", makeChannelHandle(ib, 1, 0), KREL_ERR_INVALID_HANDLE, nullptr},
      {"no system with that index", makeChannelHandle(unused, 1, handleGeneration(played)), KREL_ERR_INVALID_HANDLE,
       nullptr},
      {"system without channels", makeChannelHandle(ibare, 0, 1), KREL_ERR_UNINITIALIZED, nullptr},
      {"index at the count", makeChannelHandle(ib, kChannels, 1), KREL_ERR_INVALID_HANDLE, nullptr},
      {"index 4095", makeChannelHandle(ib, 4095, 1), KREL_ERR_INVALID_HANDLE, nullptr},
      {"the channel ended", endedHandle, KREL_ERR_INVALID_HANDLE, nullptr},
      {"restarted for another play", stolenHandle, KREL_ERR_CHANNEL_STOLEN, nullptr},
      {"any generation", makeChannelHandle(ib, 3, kHandleGenerationAny), KREL_OK, &b->mChannels[3]},
      {"the other system's array", makeChannelHandle(ia, 1, kHandleGenerationAny), KREL_OK, &a->mChannels[1]},
      {"the other system's channel is free", makeChannelHandle(ia, 1, handleGeneration(played)),
       KREL_ERR_CHANNEL_STOLEN, nullptr},
  };
  for (const Case &c : cases) {
    // The output starts as a non-null junk value, so a refused handle passes only if validate()
    // writes null over it.
    ChannelI *channel = reinterpret_cast<ChannelI *>(1);
    EXPECT_EQ(ChannelI::validate(c.handle, &channel), c.result) << c.what;
    EXPECT_EQ(channel, c.channel) << c.what;
  }
  EXPECT_EQ(ChannelI::validate(played, nullptr), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(bare->release(), KREL_OK);
  // Once the system is gone its handles name nothing.
  ChannelI *channel = nullptr;
  // The sound belongs to the second system and has to go before it. Clearing the list and the
  // system's entry keeps TearDown from releasing either twice.
  ASSERT_EQ(sound->release(1), KREL_OK);
  mSounds.clear();
  ASSERT_EQ(b->release(), KREL_OK);
  mSystems[1] = nullptr;
  // This handle resolved a moment ago, so the refusal comes from the system's index no longer
  // naming anything.
  EXPECT_EQ(ChannelI::validate(played, &channel), KREL_ERR_INVALID_HANDLE);
}

// The caller's name, channel count, user data and create callback are kept, while unit kind,
// sample format, type, block length and update callback are replaced by fixed values. The
// description is therefore filled with values that differ from those expected in the unit.
TEST_F(KrelSystemChannels, ADSPUnitFromAPlainDescriptionIsAFloatUnitOnTheCardsClock) {
  SystemI *system = mSystems[0];
  KREL_DSP_DESCRIPTION_EX d = plainDescription("Krel test tone");
  d.create = [](KREL_DSP_STATE *) -> KREL_RESULT {
    ++sCreated;
    return KREL_OK;
  };
  d.channels = 2;
  d.userData = &sCreated;
  // What a plain description cannot choose.
  d.unitKind = KREL_DSP_IMPL_WAVETABLE;
  d.sampleFormat = KREL_SOUND_FORMAT_PCM16;
  d.dspType = 7;
  d.blockLength = 512;
  d.update = [](KREL_DSP_STATE *) -> KREL_RESULT { return KREL_OK; };
  // The counter is static and shared, so it is reset right before the creation; the check for 1
  // then shows that create ran once, inside the call.
  sCreated = 0;
  DSPI *unit = nullptr;
  ASSERT_EQ(system->createDSPInternal(&d, &unit), KREL_OK);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(sCreated, 1);
  EXPECT_STREQ(unit->mDescription.name, "Krel test tone");
  EXPECT_EQ(unit->mDescription.channels, 2);
  EXPECT_EQ(unit->mDescription.userData, &sCreated);
  EXPECT_EQ(unit->mDescription.unitKind, KREL_DSP_IMPL_FILTER);
  EXPECT_EQ(unit->mDescription.sampleFormat, KREL_SOUND_FORMAT_PCMFLOAT);
  EXPECT_EQ(unit->mDescription.dspType, 0);
  EXPECT_EQ(unit->mDescription.blockLength, 0u);
  EXPECT_EQ(unit->mDescription.update, nullptr);
  EXPECT_EQ(unit->mDescription.parentUnit, system->soundCard);
  EXPECT_EQ(unit->mSystem, static_cast<DSPSystem *>(system));
  // The unit is freed by hand while its system still exists, because TearDown knows nothing of it.
  system->freeUnit(unit);
}

// This does not use the fixture, so it freezes the clock and releases both systems itself.
TEST(KrelSystemUnits, PlainAndInternalDSPCreationRefuseWhatTheyCannotMake) {
  KREL_OS_Time_FreezeForTest(1);
  SystemI *fresh = nullptr;  // no plug-in factory yet
  SystemI *noMixer = nullptr;
  ASSERT_EQ(Krel_System_Create(&fresh), KREL_OK);
  ASSERT_EQ(Krel_System_Create(&noMixer), KREL_OK);
  ASSERT_EQ(noMixer->setOutput(kNoSoundNRT), KREL_OK);
  ASSERT_EQ(noMixer->init(2, KREL_INIT_NO_MIXER, nullptr), KREL_OK);
  const KREL_DSP_DESCRIPTION_EX d = plainDescription("refused");
  // An address that is never dereferenced. It tells an output left alone, still 8, from one that
  // was cleared to null.
  DSPI *const sentinel = reinterpret_cast<DSPI *>(8);
  // The field internal picks the function under test, and clearOut reaches only createDSP(). A
  // missing description leaves the output untouched in both functions. Later refusals clear it in
  // createDSPInternal(), but in createDSP() only when clearOut asks for it.
  struct Case {
    const char *what;
    SystemI *system;
    bool internal;
    const KREL_DSP_DESCRIPTION_EX *description;
    bool withOut;
    bool clearOut;
    KREL_RESULT result;
    DSPI *after;
  } const cases[] = {
      {"internal, no description", noMixer, true, nullptr, true, true, KREL_ERR_INVALID_PARAM, sentinel},
      {"internal, no out", noMixer, true, &d, false, true, KREL_ERR_INVALID_PARAM, nullptr},
      {"internal, no factory", fresh, true, &d, true, true, KREL_ERR_UNINITIALIZED, nullptr},
      {"internal, no mixer", noMixer, true, &d, true, true, KREL_ERR_NEEDS_SOFTWARE, nullptr},
      {"no description", noMixer, false, nullptr, true, true, KREL_ERR_INVALID_PARAM, sentinel},
      {"no mixer, out cleared", noMixer, false, &d, true, true, KREL_ERR_NEEDS_SOFTWARE, nullptr},
      {"no mixer, out kept", noMixer, false, &d, true, false, KREL_ERR_NEEDS_SOFTWARE, sentinel},
  };
  for (const Case &c : cases) {
    DSPI *unit = sentinel;
    DSPI **out = c.withOut ? &unit : nullptr;
    const KREL_RESULT r = c.internal ? c.system->createDSPInternal(c.description, out)
                                     : c.system->createDSP(c.description, out, c.clearOut);
    EXPECT_EQ(r, c.result) << c.what;
    // Without an output pointer the local was never passed on, so there is nothing to compare.
    if (c.withOut) {
      EXPECT_EQ(unit, c.after) << c.what;
    }
  }
  EXPECT_EQ(noMixer->release(), KREL_OK);
  EXPECT_EQ(fresh->release(), KREL_OK);
  KREL_OS_Time_FreezeForTest(0);
}

// Two units are forgotten one after the other, one as the source of a channel and one as an effect
// on another, while a third channel without either shows that nothing else is stopped.
TEST_F(KrelSystemChannels, ForgettingAUnitStopsTheChannelsPlayingItAndTakesItOutOfEffectChains) {
  SystemI *system = mSystems[0];
  const KREL_DSP_DESCRIPTION_EX d = plainDescription("forgotten");
  DSPI *played = nullptr;
  DSPI *effect = nullptr;
  ASSERT_EQ(system->createDSPInternal(&d, &played), KREL_OK);
  ASSERT_EQ(system->createDSPInternal(&d, &effect), KREL_OK);
  SoundI *sound = rawSound(system);
  ASSERT_NE(sound, nullptr);
  ChannelI *playing = playUnit(system, played);
  ASSERT_NE(playing, nullptr);
  // Copied now, because the channel is expected to give up this play when its unit is forgotten.
  const uint32_t playingHandle = playing->mHandle;
  ChannelI *withEffect = play(system, -1, sound);
  ChannelI *plain = play(system, -1, sound);
  ASSERT_NE(withEffect, nullptr);
  ASSERT_NE(plain, nullptr);
  ASSERT_EQ(system->update(), KREL_OK);
  // Graph changes are queued, so they are applied before the head's connections are counted;
  // otherwise the counts would not describe the settled graph.
  ASSERT_EQ(system->applyPendingGraphChanges(1, nullptr), KREL_OK);
  DSPI *head = nullptr;
  ASSERT_EQ(withEffect->getDSPHead(&head), KREL_OK);
  const int headInputs = head->mInputCount;
  const int headOutputs = head->mOutputCount;
  ASSERT_EQ(withEffect->addDSP(effect, nullptr), KREL_OK);
  // The effect gets its connection only when the queue is applied, hence the check for one output
  // comes after this.
  ASSERT_EQ(system->applyPendingGraphChanges(1, nullptr), KREL_OK);
  ASSERT_EQ(effect->mOutputCount, 1);
  ASSERT_EQ(system->update(), KREL_OK);

  // Forgetting a played unit ends its channel: it leaves the in-use list and its handle stops
  // resolving. The channel with the effect must be untouched by this.
  ASSERT_EQ(system->forgetDSP(played), KREL_OK);
  EXPECT_FALSE(inUse(system, playing));
  ChannelI *resolved = nullptr;
  EXPECT_EQ(ChannelI::validate(playingHandle, &resolved), KREL_ERR_INVALID_HANDLE);
  EXPECT_TRUE(inUse(system, withEffect));
  EXPECT_EQ(withEffect->mAddedDSP, effect);

  // Forgetting an effect only takes it out of the chain. The channel goes on playing, and once the
  // queue is applied the unit has no connections left.
  ASSERT_EQ(system->forgetDSP(effect), KREL_OK);
  ASSERT_EQ(system->applyPendingGraphChanges(1, nullptr), KREL_OK);
  EXPECT_EQ(withEffect->mAddedDSP, nullptr);
  EXPECT_EQ(effect->mOutputCount, 0);
  EXPECT_EQ(effect->mInputCount, 0);
  // The voice's head is connected as it was before the effect came.
  EXPECT_EQ(head->mInputCount, headInputs);
  EXPECT_EQ(head->mOutputCount, headOutputs);
  bool isPlaying = false;
  EXPECT_EQ(withEffect->isPlaying(&isPlaying), KREL_OK);
  EXPECT_TRUE(isPlaying);
  EXPECT_EQ(plain->isPlaying(&isPlaying), KREL_OK);
  EXPECT_TRUE(isPlaying);
  EXPECT_EQ(system->forgetDSP(nullptr), KREL_ERR_INVALID_PARAM);
  // The updates run while both units are still allocated, since forgetting does not free them;
  // they are freed only afterwards.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(system->update(), KREL_OK);
  system->freeUnit(played);
  system->freeUnit(effect);
}

// Here the units are released without a call to forgetDSP(), so release() itself has to make the
// channels drop them. No freeUnit() follows, because the released units are freed with the queue.
TEST_F(KrelSystemChannels, ReleasingAUnitForgetsItOnEveryChannel) {
  SystemI *system = mSystems[0];
  const KREL_DSP_DESCRIPTION_EX d = plainDescription("released");
  DSPI *played = nullptr;
  DSPI *effect = nullptr;
  ASSERT_EQ(system->createDSPInternal(&d, &played), KREL_OK);
  ASSERT_EQ(system->createDSPInternal(&d, &effect), KREL_OK);
  SoundI *sound = rawSound(system);
  ChannelI *playing = playUnit(system, played);
  ChannelI *withEffect = play(system, -1, sound);
  ASSERT_NE(playing, nullptr);
  ASSERT_NE(withEffect, nullptr);
  ASSERT_EQ(withEffect->addDSP(effect, nullptr), KREL_OK);
  ASSERT_EQ(system->update(), KREL_OK);
  // Deferred releases: the units are freed when the graph applies them.
  ASSERT_EQ(played->release(1), KREL_OK);
  ASSERT_EQ(effect->release(1), KREL_OK);
  // Checked before the queue is applied: the channels must let go during release(), not when the
  // memory is freed, or they would hold pointers to freed units.
  EXPECT_FALSE(inUse(system, playing));
  EXPECT_EQ(withEffect->mAddedDSP, nullptr);
  ASSERT_EQ(system->applyPendingGraphChanges(1, nullptr), KREL_OK);
  // An exchange of voices re-inserts the added unit; a freed one must not
  // come back.
  ChannelVoiceState state = {};
  // Saving and restoring makes the channel rebuild its chain from mAddedDSP, which would bring a
  // freed unit back if the pointer had been kept.
  ASSERT_EQ(withEffect->saveVoiceState(&state), KREL_OK);
  EXPECT_EQ(withEffect->restoreVoiceState(&state), KREL_OK);
  // A few more updates run the graph after both units are gone, so a connection left behind would
  // be used here.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(system->update(), KREL_OK);
}

}  // namespace
