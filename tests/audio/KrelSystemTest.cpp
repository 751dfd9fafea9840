/*
 * Creates a Krel system per test and checks its configuration, initialisation, plugin registration
 * and shutdown. The fixture selects a non-real-time output before the test body runs and releases
 * the system afterwards, so nothing carries over between tests. Output and speaker mode have to be
 * chosen before init, because an initialised system refuses both; channel groups, sound groups and
 * the DSP graph need init first. Results are read both through getters and straight from member
 * fields, so renaming or reordering internal state affects these tests too.
 */
#include "audio/src/krel.h"
#include "audio/src/krel_channelgroupi.h"
#include "audio/src/krel_channelpool.h"
#include "audio/src/krel_output.h"
#include "audio/src/krel_output_software.h"
#include "audio/src/krel_pluginfactory.h"
#include "audio/src/krel_systemi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>

using namespace Krel;

namespace {

constexpr int kNoSoundNRT = 4;
constexpr int kWavWriterNRT = 5;

class KrelSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Krel_System_Create(&mSystem), KREL_OK);
    // Has to come before init, which the test bodies call themselves: setOutput on an initialised
    // system returns KREL_ERR_ALREADY_INITIALIZED.
    ASSERT_EQ(mSystem->setOutput(kNoSoundNRT), KREL_OK);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when SetUp failed, so the pointer may still be null here. It
    // is also null when a test has released the system itself.
    if (mSystem) {
      EXPECT_EQ(mSystem->release(), KREL_OK);
    }
  }
  // The same pointer seen as the public type. The cast changes no address, so a copy kept after
  // release serves as a stale handle.
  System *handle() { return reinterpret_cast<System *>(mSystem); }
  SystemI *mSystem = nullptr;
};

TEST_F(KrelSystem, InitChecksItsChannelCountAndRefusesASecondInit) {
  // The refused count leaves the system uninitialised, which is why the init two lines further
  // down can still succeed on the same object.
  EXPECT_EQ(mSystem->init(4096, 0, nullptr), KREL_ERR_INVALID_PARAM);
  EXPECT_FALSE(mSystem->isInitialised());
  // Zero channels is a valid request: init succeeds, and mEmulated stays null.
  ASSERT_EQ(mSystem->init(0, 0, nullptr), KREL_OK);
  EXPECT_EQ(mSystem->mEmulated, nullptr);
  EXPECT_EQ(mSystem->mChannelCount, 0);
  EXPECT_EQ(mSystem->init(0, 0, nullptr), KREL_ERR_ALREADY_INITIALIZED);
  EXPECT_EQ(mSystem->setSpeakerMode(5), KREL_ERR_ALREADY_INITIALIZED);
  EXPECT_EQ(mSystem->setOutput(kWavWriterNRT), KREL_ERR_ALREADY_INITIALIZED);
  EXPECT_TRUE(mSystem->checkInvariants());
}

TEST_F(KrelSystem, InitBuildsChannelsGroupsAndTheGraph) {
  ASSERT_EQ(mSystem->init(8, 0, nullptr), KREL_OK);
  EXPECT_EQ(mSystem->mChannelCount, 8);
  int freeCount = 0;
  // The list is circular and mFreeList is its sentinel, so the walk ends on returning to the
  // sentinel's address, not at a null pointer. An empty list would count 0.
  for (LinkedListNode *n = mSystem->mFreeList.next; n != &mSystem->mFreeList; n = n->next) ++freeCount;
  EXPECT_EQ(freeCount, 8);
  ChannelGroupI *master = nullptr;
  ASSERT_EQ(mSystem->getMasterChannelGroup(&master), KREL_OK);
  // The master group counts all eight channels as its own right after init, although nothing has
  // been played.
  EXPECT_EQ(master->mChannelCount, 8);
  EXPECT_STREQ(master->mName, "Krel master group");
  ASSERT_NE(mSystem->getMasterSoundGroup(), nullptr);
  // sound card <- target unit <- master group's unit
  ASSERT_EQ(mSystem->applyPendingGraphChanges(1, nullptr), KREL_OK);
  DSPI *input = nullptr;
  // The apply call above carries out graph requests that are still pending, so the inputs read
  // from here on belong to the finished graph.
  ASSERT_EQ(mSystem->soundCard->getInput(0, &input, nullptr, 1), KREL_OK);
  EXPECT_EQ(input, mSystem->mTargetUnit);
  EXPECT_STREQ(input->mDescription.name, "Krel ChannelGroup Target Unit");
  ASSERT_EQ(mSystem->mTargetUnit->getInput(0, &input, nullptr, 1), KREL_OK);
  EXPECT_EQ(input, master->mHeadUnit);
  EXPECT_STREQ(input->mDescription.name, "ChannelGroup:Krel master group");
  EXPECT_TRUE(mSystem->checkInvariants());
}

TEST_F(KrelSystem, MasterGroupNeedsInitAndGroupsJoinIt) {
  ChannelGroupI *group = nullptr;
  EXPECT_EQ(handle()->getMasterChannelGroup(&group), KREL_ERR_UNINITIALIZED);
  // The system is still uninitialised here, yet the result is KREL_ERR_INVALID_PARAM: the null
  // pointer is reported ahead of the missing init.
  EXPECT_EQ(handle()->getMasterChannelGroup(nullptr), KREL_ERR_INVALID_PARAM);
  ASSERT_EQ(handle()->init(4, 0, nullptr), KREL_OK);
  ChannelGroupI *master = nullptr;
  ASSERT_EQ(handle()->getMasterChannelGroup(&master), KREL_OK);
  ASSERT_EQ(handle()->createChannelGroup("Effects", &group), KREL_OK);
  // createChannelGroup takes no parent; a new group is placed under the master group.
  EXPECT_EQ(group->mParent, master);
  EXPECT_STREQ(group->mOwnUnit->mDescription.name, "ChannelGroup:Effects");
  // Neither the master group nor "Effects" is picked up by the output. That depends on the name,
  // as the test after this one shows.
  EXPECT_EQ(mSystem->output()->mChannelGroup, nullptr);
  // Only the first 18 characters of a long name reach the unit's name.
  ChannelGroupI *longName = nullptr;
  ASSERT_EQ(handle()->createChannelGroup("abcdefghijklmnopqrstuvwxyz", &longName), KREL_OK);
  // The prefix "ChannelGroup:" takes 13 characters and "a" to "r" another 18, which makes 31, or
  // 32 bytes with the terminator.
  EXPECT_STREQ(longName->mOwnUnit->mDescription.name, "ChannelGroup:abcdefghijklmnopqr");
  EXPECT_EQ(longName->release(false), KREL_OK);
}

TEST_F(KrelSystem, AGroupNamedMusicBecomesTheOutputsMusicGroup) {
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  ChannelGroupI *music = nullptr;
  ASSERT_EQ(mSystem->createChannelGroup("Music", &music), KREL_OK);
  EXPECT_EQ(mSystem->output()->mChannelGroup, music);
  EXPECT_EQ(music->release(false), KREL_OK);
  // Releasing the group must also clear the output's pointer to it, or the output would keep
  // pointing at a group that is gone.
  EXPECT_EQ(mSystem->output()->mChannelGroup, nullptr);
}

TEST_F(KrelSystem, SpeakerModesSetChannelsAndAnUnknownOneStaysStereo) {
  // One row holds the mode to set, the expected result, and the mode and channel count read back
  // afterwards.
  struct Case {
    int mode;
    KREL_RESULT result;
    int modeAfter;
    int channels;
  } const cases[] = {
      {1, KREL_OK, 1, 1}, {2, KREL_OK, 2, 2}, {3, KREL_OK, 3, 4}, {4, KREL_OK, 4, 5},
      {5, KREL_OK, 5, 6}, {6, KREL_OK, 6, 8}, {1000, KREL_OK, 1000, 2}, {7, KREL_ERR_UNSUPPORTED, 2, 2},
      {-3, KREL_ERR_UNSUPPORTED, 2, 2},
  };
  // The rows share one system, so their order matters. Mode 7 comes after mode 1000, and reading
  // back 2 shows that a refused mode switches to stereo instead of keeping the previous one. The
  // channel count alone could not show this, as it is 2 in both cases.
  for (const Case &c : cases) {
    EXPECT_EQ(handle()->setSpeakerMode(c.mode), c.result) << c.mode;
    // Starts at a value no row expects, so a getter that wrote nothing would fail the comparison.
    int mode = -1;
    mSystem->getSpeakerMode(&mode);
    EXPECT_EQ(mode, c.modeAfter) << c.mode;
    int channels = 0;
    mSystem->getSoftwareFormat(nullptr, nullptr, &channels, nullptr, nullptr, nullptr);
    EXPECT_EQ(channels, c.channels) << c.mode;
    EXPECT_TRUE(mSystem->checkInvariants()) << c.mode;
  }
}

TEST_F(KrelSystem, SpeakerRingRunsClockwiseFromTheFrontWithoutTheLowFrequencySpeaker) {
  ASSERT_EQ(mSystem->setSpeakerMode(5), KREL_OK);
  // Mode 5 has six channels but the ring holds five entries: speaker 3 is the one left out.
  const int speakers[] = {0, 2, 1, 5, 4};
  const float angles[] = {0.0f, 1.0f, 2.0f, 4.0f, 6.0f};
  for (int i = 0; i < 5; ++i) {
    ASSERT_NE(mSystem->mSpeakerRing[i], nullptr) << i;
    EXPECT_EQ(mSystem->mSpeakerRing[i]->speaker, speakers[i]) << i;
    EXPECT_FLOAT_EQ(mSystem->mSpeakerRing[i]->angle, angles[i]) << i;
    // Right at 3 and left at 7 are opposite, so 4 is half a turn and 8 a whole one. The gaps
    // between neighbours here are 1, 1, 2, 2 and, from 6 round to 0, 2 again. None is 4, so each
    // entry has the flag set.
    EXPECT_EQ(mSystem->mSpeakerRing[i]->notOpposite, 1) << i;
    EXPECT_EQ(mSystem->mSpeakerRing[i]->turnSign, -1.0f) << i;
  }
  EXPECT_EQ(mSystem->mSpeakerRing[5], nullptr);
  // Stereo: right (3) then left (7), opposite each other.
  ASSERT_EQ(mSystem->setSpeakerMode(2), KREL_OK);
  EXPECT_EQ(mSystem->mSpeakerRing[0]->speaker, 1);
  EXPECT_EQ(mSystem->mSpeakerRing[1]->speaker, 0);
  // From 3 to 7 is a gap of 4, exactly half a turn, so the flag is clear.
  EXPECT_EQ(mSystem->mSpeakerRing[0]->notOpposite, 0);
  // This slot held speaker 1 in the five-entry ring. Setting a smaller mode has to clear it, since
  // a null entry marks the end of the ring.
  EXPECT_EQ(mSystem->mSpeakerRing[2], nullptr);
}

TEST_F(KrelSystem, DefaultsOfANewSystem) {
  int rate = 0, outputs = 0, inputs = 0, resampler = 0, bits = 0;
  KREL_SOUND_FORMAT format = 0;
  ASSERT_EQ(handle()->getSoftwareFormat(&rate, &format, &outputs, &inputs, &resampler, &bits), KREL_OK);
  EXPECT_EQ(rate, 24000);
  EXPECT_EQ(format, KREL_SOUND_FORMAT_PCM16);
  EXPECT_EQ(outputs, 2);
  EXPECT_EQ(inputs, 6);
  EXPECT_EQ(resampler, 1);
  EXPECT_EQ(bits, 16);
  uint32_t block = 0;
  int blocks = 0;
  mSystem->getDSPBufferSize(&block, &blocks);
  EXPECT_EQ(block, 1024u);
  EXPECT_EQ(blocks, 4);
  ListenerRecord *listener = nullptr;
  ASSERT_EQ(mSystem->getListener(0, &listener), KREL_OK);
  EXPECT_EQ(listener->up.y, 1.0f);
  EXPECT_EQ(listener->forward.z, 1.0f);
  EXPECT_EQ(listener->right.x, 1.0f);
  // A new system has one listener, so index 0 is the only valid one; both sides of the range are
  // tried.
  EXPECT_EQ(mSystem->getListener(1, &listener), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(mSystem->getListener(-1, &listener), KREL_ERR_INVALID_PARAM);
}

TEST_F(KrelSystem, OutputTypeZeroIsThePlatformOutputAndTheOthersStaySelectable) {
  int type = -1;
  for (int t : {2, 3, 4, 5}) {
    ASSERT_EQ(mSystem->setOutput(t), KREL_OK) << t;
    ASSERT_EQ(mSystem->getOutput(&type), KREL_OK);
    EXPECT_EQ(type, t);
  }
  EXPECT_EQ(mSystem->setOutput(77), KREL_ERR_PLUGIN_MISSING);
  ASSERT_EQ(mSystem->setOutput(0), KREL_OK);
  ASSERT_EQ(mSystem->getOutput(&type), KREL_OK);
  // Type 0 is a request, not a type that is reported back: getOutput names the output actually
  // chosen.
  EXPECT_EQ(type, 14);
  EXPECT_STREQ(mSystem->output()->mDescription.name, "Krel SDL Output");
}

TEST_F(KrelSystem, PluginsRegisterInTheirOrder) {
  // Registration is called directly, without init, so the factory can be inspected on an
  // uninitialised system.
  ASSERT_EQ(mSystem->setUpPlugins(), KREL_OK);
  PluginFactory *factory = mSystem->pluginFactory;
  const char *const codecs[] = {
      "Krel Tag Reader Codec", "Krel QPK 5 Codec",       "Krel QPK Codec",  "Krel VAG Codec",
      "Krel Wav Codec",
      "Krel Ogg Vorbis Codec", "Krel AIFF Codec",        "Krel FLAC Codec", "Krel MOD Codec",
      "Krel S3M Codec",        "Krel XM Codec",         "Krel IT Codec",   "Krel MIDI Codec",
      "Krel DLS Codec",        "Krel Audio Queue Codec",
      "Krel MPEG Codec",       "Krel Playlist Reader Codec", "Krel Raw Codec", "Krel CELT Codec",
      "Krel User Reader Codec"};
  int count = 0;
  factory->getNumCodecs(&count);
  // ASSERT and not EXPECT, because the loop below indexes codecs by count and would read past the
  // array if more were registered.
  ASSERT_EQ(count, static_cast<int>(std::size(codecs)));
  for (int i = 0; i < count; ++i) {
    // A registration is reached in two steps: the index gives a handle, and the handle gives the
    // record.
    uint32_t h = 0;
    CodecRegistration *r = nullptr;
    ASSERT_EQ(factory->getCodecHandle(i, &h), KREL_OK);
    ASSERT_EQ(factory->getCodec(h, &r), KREL_OK);
    EXPECT_STREQ(r->description.name, codecs[i]) << i;
  }
  factory->getNumDSPs(&count);
  EXPECT_EQ(count, 18);
  uint32_t h = 0;
  DSPRegistration *first = nullptr;
  ASSERT_EQ(factory->getDSPHandle(0, &h), KREL_OK);
  ASSERT_EQ(factory->getDSP(h, &first), KREL_OK);
  EXPECT_STREQ(first->description.name, "Krel Oscillator");
  // Type 14, which a request for type 0 resolves to, is registered first. The list follows
  // registration order, not numeric order.
  const int outputs[] = {14, 15, 3, 5, 2, 4};
  factory->getNumOutputs(&count);
  ASSERT_EQ(count, 6);
  for (int i = 0; i < count; ++i) {
    OutputRegistration *r = nullptr;
    ASSERT_EQ(factory->getOutputHandle(i, &h), KREL_OK);
    ASSERT_EQ(factory->getOutput(h, &r), KREL_OK);
    EXPECT_EQ(r->description.type, outputs[i]) << i;
  }
}

TEST_F(KrelSystem, EveryCallOnAReleasedSystemGives36) {
  ASSERT_EQ(handle()->init(4, 0, nullptr), KREL_OK);
  System *stale = handle();
  ASSERT_EQ(stale->release(), KREL_OK);
  // Keeps TearDown from releasing the system a second time, which would return
  // KREL_ERR_INVALID_HANDLE and fail the test.
  mSystem = nullptr;
  ChannelGroupI *group = nullptr;
  SoundGroupI *soundGroup = nullptr;
  SoundI *sound = nullptr;
  Channel *channel = nullptr;
  uint32_t high = 0, low = 0;
  EXPECT_EQ(stale->init(4, 0, nullptr), KREL_ERR_INVALID_HANDLE);
  EXPECT_EQ(stale->update(), KREL_ERR_INVALID_HANDLE);
  EXPECT_EQ(stale->setOutput(4), KREL_ERR_INVALID_HANDLE);
  EXPECT_EQ(stale->setSpeakerMode(2), KREL_ERR_INVALID_HANDLE);
  // The handle check has to answer before the arguments matter: even with all pointers null, the
  // result is KREL_ERR_INVALID_HANDLE.
  EXPECT_EQ(stale->getSoftwareFormat(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), KREL_ERR_INVALID_HANDLE);
  EXPECT_EQ(stale->createSound("a.wav", 0, nullptr, &sound), KREL_ERR_INVALID_HANDLE);
  EXPECT_EQ(stale->createStream("a.wav", 0, nullptr, &sound), KREL_ERR_INVALID_HANDLE);
  EXPECT_EQ(stale->playSound(-1, nullptr, false, &channel), KREL_ERR_INVALID_HANDLE);
  EXPECT_EQ(stale->getMasterChannelGroup(&group), KREL_ERR_INVALID_HANDLE);
  EXPECT_EQ(stale->createChannelGroup("x", &group), KREL_ERR_INVALID_HANDLE);
  EXPECT_EQ(stale->createSoundGroup("x", &soundGroup), KREL_ERR_INVALID_HANDLE);
  EXPECT_EQ(stale->getDSPClock(&high, &low), KREL_ERR_INVALID_HANDLE);
  EXPECT_EQ(stale->release(), KREL_ERR_INVALID_HANDLE);
  SystemI *none = nullptr;
  EXPECT_EQ(SystemI::validate(nullptr, &none), KREL_ERR_INVALID_HANDLE);
}

TEST_F(KrelSystem, CloseAndInitAgainKeepTheOutput) {
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  Output *output = mSystem->output();
  // close ends the initialised state but not the system, so init may follow with another channel
  // count, while the output object stays the same.
  ASSERT_EQ(mSystem->close(true), KREL_OK);
  EXPECT_FALSE(mSystem->isInitialised());
  EXPECT_EQ(mSystem->output(), output);
  ASSERT_EQ(mSystem->init(16, 0, nullptr), KREL_OK);
  EXPECT_EQ(mSystem->output(), output);
  EXPECT_EQ(mSystem->mChannelCount, 16);
}

TEST_F(KrelSystem, TheMixerOutputsHaveNoDeviceVoices) {
  int count = -1;
  EXPECT_EQ(mSystem->getHardwareChannels(nullptr), KREL_ERR_INVALID_PARAM);
  ASSERT_EQ(mSystem->getHardwareChannels(&count), KREL_OK);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  ASSERT_EQ(mSystem->getHardwareChannels(&count), KREL_OK);
  EXPECT_EQ(count, 0);
  // The software voices are the mixer's: 32 by default.
  ASSERT_NE(mSystem->mSoftware, nullptr);
  int voices = 0;
  mSystem->mSoftware->mChannelPool->getNumChannels(&voices);
  // The pool's size does not follow init's channel count, which is 4 here.
  EXPECT_EQ(voices, 32);
}

TEST_F(KrelSystem, SoundGroupsJoinTheSystemsList) {
  SoundGroupI *group = nullptr;
  EXPECT_EQ(mSystem->createSoundGroup("x", &group), KREL_ERR_UNINITIALIZED);
  ASSERT_EQ(mSystem->init(4, 0, nullptr), KREL_OK);
  EXPECT_EQ(mSystem->createSoundGroup("x", nullptr), KREL_ERR_INVALID_PARAM);
  ASSERT_EQ(mSystem->createSoundGroup("voices", &group), KREL_OK);
  EXPECT_STREQ(group->mName, "voices");
  // In a circular list the sentinel's prev is the last node, so this shows that new groups are
  // appended at the end.
  EXPECT_EQ(mSystem->mSoundGroups.prev, &group->mNode);
  // The group stores its owner as a SoundGroupSystem, so the comparison goes through that base
  // class.
  EXPECT_EQ(group->mSystem, static_cast<SoundGroupSystem *>(mSystem));
}

}  // namespace
