// The public channel handle: a Channel pointer carries the 32-bit handle
// that System::playSound gives out; each operation reaches the channel only
// while the handle is current, and a query through a handle that no longer
// names its play clears its out value.
#include "audio/src/krel.h"
#include "audio/src/krel_channel.h"
#include "audio/src/krel_channeli.h"
#include "audio/src/krel_os_misc.h"
#include "audio/src/krel_systemi.h"
#include "tests/audio/support/KrelSystemFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

using namespace Krel;

namespace {

// Builds two initialised systems for each test and checks channel handles from both sides:
// operations go in through the public handle, and their effect is read from the internal channel
// that the handle resolves to. A shared table of operations drives both the test of current
// handles and the test of stale ones, so an entry added there is exercised by both. The remaining
// tests cover which handle a play gives back when it reuses a channel or fails. Query results
// travel through file-level variables that are overwritten before each call, so the order of
// prepare, poison, call and check matters.
constexpr int kNoSoundNRT = 4;
constexpr int kChannels = 4;
constexpr uint32_t kFrames = 48000;

// The pointer is only a container for the number and must not be dereferenced here. Going through
// uintptr_t makes the width change explicit where pointers are wider than 32 bits.
uint32_t handleOf(const Channel *channel) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(channel)); }
Channel *channelOf(uint32_t handle) { return reinterpret_cast<Channel *>(static_cast<uintptr_t>(handle)); }

KREL_RESULT noteCallback(uint32_t, int, void *, void *) { return KREL_OK; }

class KrelChannel : public ::testing::Test {
 public:
  void SetUp() override {
    KREL_OS_Time_FreezeForTest(1);
    // Taken by reference so that each array slot is filled in place; a slot not reached after a
    // failed assertion stays null, which TearDown skips.
    for (SystemI *&system : mSystems) {
      ASSERT_EQ(Krel_System_Create(&system), KREL_OK);
      ASSERT_EQ(system->setOutput(kNoSoundNRT), KREL_OK);
      ASSERT_EQ(system->init(kChannels, 0, nullptr), KREL_OK);
    }
    mSound = rawSound(mSystems[0]);
    ASSERT_NE(mSound, nullptr);
  }
  void TearDown() override {
    // Sounds go before the systems they were created on.
    for (size_t i = 0; i < mSounds.size(); ++i) EXPECT_EQ(mSounds[i]->release(1), KREL_OK);
    for (SystemI *system : mSystems) {
      // A slot is null when setup stopped early or when a test released that system itself.
      if (system) {
        EXPECT_EQ(system->release(), KREL_OK);
      }
    }
    KREL_OS_Time_FreezeForTest(0);
  }
  SoundI *rawSound(SystemI *system) {
    // Growing the outer vector moves the inner ones, which keep their heap buffers, so sample
    // pointers handed out earlier stay valid. The length passed below is in bytes: 48000 samples
    // of 16 bits make 96000.
    mData.emplace_back(kFrames, 0);
    SoundI *sound = createRawSound(system, mData.back().data(), kFrames * 2, 1, KREL_SOUND_FORMAT_PCM16, 24000,
                                   KREL_MODE_LOOP_FORWARD);
    // Only a created sound is recorded, because TearDown calls release on each entry without a
    // null check.
    if (sound) mSounds.push_back(sound);
    return sound;
  }
  System *pub(SystemI *system) { return reinterpret_cast<System *>(system); }
  // The handle is both input and output: playSound receives the address of a copy of the one
  // passed in and may replace it. An index of 0 or more names a channel, -1 lets the system pick
  // one, and -2 asks to reuse the channel named by the incoming handle. When playing on the second
  // system, pass a sound made on that system too, since the default belongs to the first.
  Channel *play(int index, Channel *in = nullptr, SystemI *system = nullptr, SoundI *sound = nullptr) {
    Channel *channel = in;
    EXPECT_EQ(pub(system ? system : mSystems[0])->playSound(index, sound ? sound : mSound, false, &channel), KREL_OK);
    return channel;
  }
  ChannelI *internal(Channel *channel) {
    ChannelI *c = nullptr;
    EXPECT_EQ(ChannelI::validate(handleOf(channel), &c), KREL_OK);
    return c;
  }
  SystemI *mSystems[2] = {};
  SoundI *mSound = nullptr;
  std::vector<SoundI *> mSounds;
  // Declared with the fixture so the samples outlive the sounds, which TearDown releases before
  // members are destroyed.
  std::vector<std::vector<int16_t>> mData;
};

// Each operation: the call through the handle, and what it must have done
// to the channel it names (or, for a query, what it must read back after
// the channel was set directly).
struct Operation {
  const char *name;
  std::function<KREL_RESULT(Channel *)> call;
  std::function<void(ChannelI *)> prepare;  // set directly before a query
  std::function<bool(ChannelI *)> took;     // the call reached the channel
  std::function<bool()> outCleared;         // a query's out value after a refused call
  std::function<void()> poisonOut;          // a query's out value before the call
  // Tells the stale-handle test to prepare the present play first and to skip the check that the
  // call left it untouched.
  bool query = false;
};

// The lambdas capture nothing and share these variables instead, several queries using the same
// one. A value left by one operation is therefore visible to the next until poisonOut overwrites
// it.
bool sPaused;
float sFloat;
uint32_t sPosition;
void *sUserData;
int sMarker;

// Setters are checked by reading the channel back, queries by comparing the shared variable with
// what prepare set. Two entries need arithmetic: setDelay(2, 1, 5) must give an end clock with 1
// in the high 32 bits and 5 in the low, 4294967301, and loop points 100 to 299 include both ends,
// so the length is 200.
std::vector<Operation> operations() {
  // Stands in for outCleared on operations without an out value, so that check passes for them.
  auto none = [] { return true; };
  auto nothing = [] {};
  auto noPrep = [](ChannelI *) {};
  return {
      {"stop", [](Channel *c) { return c->stop(); }, noPrep,
       [](ChannelI *c) {
         bool playing = true;
         // Either answer counts as stopped: the query failing, or succeeding with false.
         return c->isPlaying(&playing) != KREL_OK || !playing;
       },
       none, nothing},
      {"setPaused", [](Channel *c) { return c->setPaused(true); }, noPrep,
       [](ChannelI *c) {
         bool paused = false;
         return c->getPaused(&paused) == KREL_OK && paused;
       },
       none, nothing},
      {"getPaused", [](Channel *c) { return c->getPaused(&sPaused); }, [](ChannelI *c) { c->setPaused(true); },
       [](ChannelI *) { return sPaused; }, [] { return !sPaused; }, [] { sPaused = true; }, true},
      {"setVolume", [](Channel *c) { return c->setVolume(0.25f); }, noPrep,
       [](ChannelI *c) {
         // Starts at a value other than the expected one, so the getter must really write. The
         // volumes and pans used are exact in binary, which makes comparing with == sound.
         float v = 0;
         return c->getVolume(&v) == KREL_OK && v == 0.25f;
       },
       none, nothing},
      {"getVolume", [](Channel *c) { return c->getVolume(&sFloat); }, [](ChannelI *c) { c->setVolume(0.5f); },
       [](ChannelI *) { return sFloat == 0.5f; }, [] { return sFloat == 0.0f; }, [] { sFloat = 7.0f; }, true},
      {"setPan", [](Channel *c) { return c->setPan(-0.5f); }, noPrep,
       [](ChannelI *c) {
         float p = 0;
         return c->getPan(&p) == KREL_OK && p == -0.5f;
       },
       none, nothing},
      {"getPan", [](Channel *c) { return c->getPan(&sFloat); }, [](ChannelI *c) { c->setPan(0.75f); },
       [](ChannelI *) { return sFloat == 0.75f; }, [] { return sFloat == 0.0f; }, [] { sFloat = 7.0f; }, true},
      {"setDelay", [](Channel *c) { return c->setDelay(2, 1, 5); }, noPrep,
       [](ChannelI *c) { return c->endClock() == ((uint64_t{1} << 32) | 5); }, none, nothing},
      {"setPosition", [](Channel *c) { return c->setPosition(1234, KREL_TIMEUNIT_PCM); }, noPrep,
       [](ChannelI *c) {
         uint32_t at = 0;
         return c->getPosition(&at, KREL_TIMEUNIT_PCM) == KREL_OK && at == 1234;
       },
       none, nothing},
      {"getPosition", [](Channel *c) { return c->getPosition(&sPosition, KREL_TIMEUNIT_PCM); },
       [](ChannelI *c) { c->setPosition(4321, KREL_TIMEUNIT_PCM); }, [](ChannelI *) { return sPosition == 4321; },
       [] { return sPosition == 0; }, [] { sPosition = 99; }, true},
      {"setCallback", [](Channel *c) { return c->setCallback(noteCallback); }, noPrep,
       [](ChannelI *c) { return c->mCallback == noteCallback; }, none, nothing},
      {"isPlaying", [](Channel *c) { return c->isPlaying(&sPaused); }, noPrep, [](ChannelI *) { return sPaused; },
       [] { return !sPaused; }, [] { sPaused = true; }, true},
      {"setMode", [](Channel *c) { return c->setMode(KREL_MODE_LOOP_OFF); }, noPrep,
       [](ChannelI *c) { return (c->mVoices[0]->mMode & (KREL_MODE_LOOP_OFF | KREL_MODE_LOOP_FORWARD)) == KREL_MODE_LOOP_OFF; },
       none, nothing},
      {"setLoopCount", [](Channel *c) { return c->setLoopCount(3); }, noPrep,
       [](ChannelI *c) { return c->mVoices[0]->mLoop.loopCount == 3; }, none, nothing},
      {"setLoopPoints",
       [](Channel *c) { return c->setLoopPoints(100, KREL_TIMEUNIT_PCM, 299, KREL_TIMEUNIT_PCM); }, noPrep,
       [](ChannelI *c) { return c->mVoices[0]->mLoop.loopStart == 100 && c->mVoices[0]->mLoop.loopLength == 200; },
       none, nothing},
      {"setUserData", [](Channel *c) { return c->setUserData(&sMarker); }, noPrep,
       [](ChannelI *c) { return c->mUserData == &sMarker; }, none, nothing},
      {"getUserData", [](Channel *c) { return c->getUserData(&sUserData); },
       [](ChannelI *c) { c->setUserData(&sMarker); }, [](ChannelI *) { return sUserData == &sMarker; },
       [] { return sUserData == nullptr; }, [] { sUserData = &sMarker; }, true},
  };
}

TEST_F(KrelChannel, EveryOperationThroughACurrentHandleReachesItsChannel) {
  for (const Operation &op : operations()) {
    // A new play for each operation, so that a pause, stop or loop change from the previous entry
    // is not carried by an old handle.
    Channel *channel = play(1);
    ChannelI *target = internal(channel);
    ASSERT_NE(target, nullptr) << op.name;
    op.prepare(target);
    // Poisoned after prepare and just before the call. For getVolume the channel holds 0.5 and the
    // variable 7.0, so reading 0.5 afterwards proves that the call fetched it.
    op.poisonOut();
    EXPECT_EQ(op.call(channel), KREL_OK) << op.name;
    EXPECT_TRUE(op.took(target)) << op.name;
    // Stopped through the internal channel, because the stop entry has already ended the play that
    // the handle names.
    target->stop();
  }
}

TEST_F(KrelChannel, AHandleThatNoLongerNamesItsPlayIsRefusedAndClearsTheQuerysOut) {
  // Each way a handle goes stale, and what resolving it gives.
  struct Stale {
    const char *what;
    KREL_RESULT result;
    // Returns the stale handle and sets current only when the channel still has a live play whose
    // state can be compared afterwards.
    std::function<Channel *(KrelChannel *, ChannelI **current)> make;
  };
  const std::vector<Stale> stales = {
      {"channel played again", KREL_ERR_CHANNEL_STOLEN,
       [](KrelChannel *t, ChannelI **current) {
         Channel *old = t->play(2);
         // Playing the same index again takes the channel over and gives it a new handle, which
         // leaves the first one stolen rather than merely invalid.
         Channel *again = t->play(2);
         EXPECT_NE(handleOf(again), handleOf(old));
         *current = t->internal(again);
         return old;
       }},
      {"channel stopped", KREL_ERR_INVALID_HANDLE,
       [](KrelChannel *t, ChannelI **) {
         Channel *old = t->play(2);
         EXPECT_EQ(old->stop(), KREL_OK);
         return old;
       }},
      {"generation 0 of a playing channel", KREL_ERR_INVALID_HANDLE,
       [](KrelChannel *t, ChannelI **current) {
         Channel *playing = t->play(2);
         *current = t->internal(playing);
         // Clears only the generation bits, so system and channel still point at a playing channel
         // and the refusal can come from the generation alone.
         return channelOf(handleOf(playing) & ~kHandleGenerationMask);
       }},
      {"system released", KREL_ERR_INVALID_HANDLE,
       [](KrelChannel *t, ChannelI **) {
         // The previous round released this system and nulled its slot, so it is rebuilt for each
         // operation after the first.
         if (!t->mSystems[1]) {
           EXPECT_EQ(Krel_System_Create(&t->mSystems[1]), KREL_OK);
           EXPECT_EQ(t->mSystems[1]->setOutput(kNoSoundNRT), KREL_OK);
           EXPECT_EQ(t->mSystems[1]->init(kChannels, 0, nullptr), KREL_OK);
         }
         SoundI *sound = t->rawSound(t->mSystems[1]);
         Channel *gone = t->play(2, nullptr, t->mSystems[1], sound);
         EXPECT_EQ(sound->release(1), KREL_OK);
         // The sound was released by hand just above; dropping the entry, which rawSound appended
         // last, keeps TearDown from releasing it again.
         t->mSounds.pop_back();
         EXPECT_EQ(t->mSystems[1]->release(), KREL_OK);
         // Null marks the system as gone for the rebuild above, the cleanup loop and TearDown.
         t->mSystems[1] = nullptr;
         return gone;
       }},
  };
  for (const Stale &stale : stales) {
    for (const Operation &op : operations()) {
      ChannelI *current = nullptr;
      Channel *old = stale.make(this, &current);
      // Gives the live play a value that a wrongly resolved query would expose: getVolume would
      // read 0.5, where a refused call must leave 0.0.
      if (current && op.query) op.prepare(current);
      op.poisonOut();
      EXPECT_EQ(op.call(old), stale.result) << stale.what << ": " << op.name;
      EXPECT_TRUE(op.outCleared()) << stale.what << ": " << op.name;
      // The channel's present play is left as it was.
      if (current && !op.query) {
        // The same predicate that proves success for a current handle must be false here; after a
        // refused stop, for example, the present play still reports playing.
        EXPECT_FALSE(op.took(current)) << stale.what << ": " << op.name;
      }
      for (SystemI *system : mSystems) {
        for (int i = 0; system && i < system->mChannelCount; ++i) {
          // getUserData's prepare leaves &sMarker on the channel. Clearing it keeps a later
          // setUserData round from finding that pointer and taking the refused call for one that
          // got through.
          system->mChannels[i].setUserData(nullptr);
          system->mChannels[i].stop();
        }
      }
    }
  }
}

TEST_F(KrelChannel, PlayWithReuseKeepsACurrentHandleAndGivesAStaleOneANewChannel) {
  const uint32_t systemIndex = static_cast<uint32_t>(mSystems[0]->index());
  Channel *first = play(-1);
  ChannelI *firstChannel = internal(first);
  ASSERT_NE(firstChannel, nullptr);
  EXPECT_EQ(handleSystemIndex(handleOf(first)), systemIndex);
  EXPECT_EQ(handleChannelIndex(handleOf(first)), static_cast<uint32_t>(firstChannel->mIndex));
  EXPECT_NE(handleGeneration(handleOf(first)), 0u);

  // A current handle: the same channel, the same handle, playing anew.
  ASSERT_EQ(first->setPosition(5000, KREL_TIMEUNIT_PCM), KREL_OK);
  // The position was moved to 5000 first, so reading 0 below shows that the sound restarted and
  // was not simply left running under its old handle.
  Channel *reused = play(-2, first);
  EXPECT_EQ(handleOf(reused), handleOf(first));
  EXPECT_EQ(internal(reused), firstChannel);
  // Starts at 1 so that the expected 0 has to be written by the query.
  uint32_t at = 1;
  EXPECT_EQ(reused->getPosition(&at, KREL_TIMEUNIT_PCM), KREL_OK);
  EXPECT_EQ(at, 0u);

  // The channel played for someone else: the old handle reuses nothing.
  Channel *other = play(firstChannel->mIndex);
  Channel *fresh = play(-2, first);
  EXPECT_NE(internal(fresh), firstChannel);
  EXPECT_NE(handleOf(fresh), handleOf(first));
  bool playing = false;
  EXPECT_EQ(other->isPlaying(&playing), KREL_OK);
  EXPECT_TRUE(playing);

  // Stopped: likewise a free channel and a handle of its own.
  ASSERT_EQ(other->stop(), KREL_OK);
  Channel *afterStop = play(-2, other);
  EXPECT_NE(handleOf(afterStop), handleOf(other));
  // Accepts any failure, because the new play may or may not have landed on the channel this
  // handle named, and the two cases can give different errors.
  EXPECT_NE(other->isPlaying(&playing), KREL_OK);
  EXPECT_FALSE(playing);
  EXPECT_EQ(afterStop->isPlaying(&playing), KREL_OK);
  EXPECT_TRUE(playing);

  // A handle of another system names none of this system's channels.
  SoundI *sound = rawSound(mSystems[1]);
  Channel *foreign = play(-1, nullptr, mSystems[1], sound);
  // The foreign handle is current in its own system, so only its system index can rule it out
  // here; its play must carry on undisturbed.
  Channel *local = play(-2, foreign);
  EXPECT_EQ(handleSystemIndex(handleOf(local)), systemIndex);
  EXPECT_EQ(foreign->isPlaying(&playing), KREL_OK);
  EXPECT_TRUE(playing);
  EXPECT_TRUE(mSystems[0]->checkInvariants());
}

// Reuse through a handle that resolves without naming a play: the handle
// given back must be one that the channel's next stop ends. Found by
// fuzzing: reuse kept the channel's handle (0 for a channel never played,
// so the play gave no handle; one past the play for an ended channel, so a
// later stop left it resolving).
TEST_F(KrelChannel, ReuseWithoutAPlayToKeepGivesAHandleTheNextStopEnds) {
  struct Case {
    const char *what;
    std::function<uint32_t(KrelChannel *)> handle;
  };
  // Order matters: the first case needs channel 3 untouched since setup, and the second plays it.
  const Case cases[] = {
      {"any generation of a channel never played",
       [](KrelChannel *) { return makeChannelHandle(0, 3, kHandleGenerationAny); }},
      {"current handle of a stopped channel",
       [](KrelChannel *t) {
         Channel *played = t->play(3);
         EXPECT_EQ(played->stop(), KREL_OK);
         // Read from the channel after the stop, so this is not the handle that play returned.
         return t->mSystems[0]->mChannels[3].mHandle;
       }},
  };
  for (const Case &c : cases) {
    uint32_t handle = c.handle(this);
    // Puts the real system index into the top four bits, since the first case was built with 0.
    // With index 1, 0x0 in that digit becomes 0x1 and the lower 28 bits stay as they were.
    handle = (handle & ~(0xFu << 28)) | (static_cast<uint32_t>(mSystems[0]->index()) << 28);
    ChannelI *named = nullptr;
    // The handle must resolve, otherwise the play below would only exercise the path for refused
    // handles.
    ASSERT_EQ(ChannelI::validate(handle, &named), KREL_OK) << c.what;
    Channel *channel = play(-2, channelOf(handle));
    ASSERT_NE(channel, nullptr) << c.what;
    EXPECT_NE(handleGeneration(handleOf(channel)), 0u) << c.what;
    // A handle with the wildcard generation would go on resolving after the stop, which the last
    // check of the loop forbids.
    EXPECT_NE(handleGeneration(handleOf(channel)), kHandleGenerationAny) << c.what;
    bool playing = false;
    EXPECT_EQ(channel->isPlaying(&playing), KREL_OK) << c.what;
    EXPECT_TRUE(playing) << c.what;
    ASSERT_EQ(channel->stop(), KREL_OK) << c.what;
    EXPECT_EQ(channel->isPlaying(&playing), KREL_ERR_INVALID_HANDLE) << c.what;
  }
}

TEST_F(KrelChannel, AFailedPlayGivesNoHandle) {
  struct Case {
    const char *what;
    // Valid indices run from 0 to kChannels - 1, so kChannels itself, 4, is the first one out of
    // range.
    int index;
    bool withSound;
    KREL_RESULT result;
  };
  const Case cases[] = {
      {"no sound", -1, false, KREL_ERR_INVALID_PARAM},
      {"index past the channels", kChannels, true, KREL_ERR_INVALID_PARAM},
  };
  for (const Case &c : cases) {
    // Starts from a live handle, so finding null afterwards proves that the failed call overwrote
    // it. The call below goes to playSound directly because the play helper expects success.
    Channel *channel = play(0);
    EXPECT_EQ(pub(mSystems[0])->playSound(c.index, c.withSound ? mSound : nullptr, false, &channel), c.result)
        << c.what;
    EXPECT_EQ(channel, nullptr) << c.what;
  }
}

}  // namespace
