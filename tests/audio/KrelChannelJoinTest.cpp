// Channels in channel groups and sound groups, with the real objects on
// both sides: group walks reaching channels, sound-group limits applied at
// play and by the update, the group-order list, positions in a sub-sound
// sequence, and speaker-level arrays taken from and returned to the pool.
#include "audio/src/krel_channel_emulated.h"
#include "audio/src/krel_channel_stream.h"
#include "audio/src/krel_channeli.h"
#include "audio/src/krel_soundi.h"
#include "audio/src/krel_stream.h"
#include "tests/audio/support/KrelPlayingSystem.h"
#include "tests/audio/support/KrelSystemGraph.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace Krel {
namespace {

constexpr uint32_t kBase = 128u * 1001u + 1000u;

// Runs `work` while another thread holds a lock for 300 ms; true when the
// work ended only after the lock was let go (it waited for the lock).
template <class Lock, class Unlock, class Work>
bool waitsForLock(Lock lock, Unlock unlock, Work work) {
  std::atomic<bool> held{false};
  std::atomic<bool> released{false};
  std::thread holder([&] {
    lock();
    held = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    released = true;
    unlock();
  });
  while (!held) std::this_thread::yield();
  work();
  const bool waited = released;
  holder.join();
  return waited;
}

// Whether another thread takes and leaves the lock within 5 s (a thread
// that cannot is left blocked).
template <class Lock, class Unlock>
bool freeForOtherThreads(Lock lock, Unlock unlock) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread([lock, unlock, done] {
    lock();
    unlock();
    *done = true;
  }).detach();
  for (int i = 0; i < 5000 && !*done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return *done;
}

class KrelChannelJoin : public ::testing::Test {
 protected:
  void TearDown() override {
    for (DSPI *u : units) host.system->freeUnit(u);
    host.stop();
  }
  static constexpr int kChannels = 8;
  void start(uint32_t flags = 0) { ASSERT_EQ(host.start(kChannels, flags), KREL_OK); }
  SoundI *newSound(uint32_t frames, SoundGroupI *group = nullptr) {
    SoundI *s = host.sound(frames);
    if (s && group) EXPECT_EQ(s->setSoundGroup(group), KREL_OK);
    return s;
  }
  ChannelI *play(SoundI *sound, float volume) {
    ChannelI *c = host.play(sound);
    if (c) EXPECT_EQ(c->setVolume(volume), KREL_OK);
    return c;
  }
  DSPI *make() {
    const KREL_DSP_DESCRIPTION_EX record = plainUnitDescription("unit", 1, nullptr);
    DSPI *u = nullptr;
    EXPECT_EQ(host.system->createDSP(&record, &u), KREL_OK);
    if (u) units.push_back(u);
    return u;
  }
  void apply() { ASSERT_EQ(host.system->applyPendingGraphChanges(1, nullptr), KREL_OK); }
  std::vector<ChannelI *> groupOrder(SoundGroupI *group) {
    std::vector<ChannelI *> order;
    for (LinkedListNode *n = group->mChannels.node.next; n != &group->mChannels.node; n = n->next) {
      order.push_back(static_cast<ChannelI *>(static_cast<SoundGroupChannel *>(n->data)));
    }
    return order;
  }

  PlayingSystem host;
  std::vector<DSPI *> units;
};

// A group volume change re-ranks its channels and those of its children.
TEST_F(KrelChannelJoin, GroupVolumeWalksReachTheChannelsKeys) {
  start();
  ChannelGroupI *parent = host.channelGroup();
  ChannelGroupI *child = host.channelGroup();
  ASSERT_TRUE(parent && child);
  ASSERT_EQ(parent->addGroup(child), KREL_OK);
  ChannelI *a = play(newSound(1000), 1.0f);
  ChannelI *b = play(newSound(1000), 1.0f);
  ASSERT_EQ(a->setChannelGroup(parent), KREL_OK);
  ASSERT_EQ(b->setChannelGroup(child), KREL_OK);
  parent->setVolume(0.5f);
  child->setVolume(0.5f);
  EXPECT_EQ(a->mPriorityKey, kBase - 500);
  EXPECT_EQ(b->mPriorityKey, kBase - 250);
  parent->setVolume(1.0f);
  EXPECT_EQ(a->mPriorityKey, kBase - 1000);
  EXPECT_EQ(b->mPriorityKey, kBase - 500);
  EXPECT_EQ(host.priorityKeys(), (std::vector<uint32_t>{kBase - 1000, kBase - 500}));
  // Muting the parent silences both; the child's channel keeps its own flag.
  parent->setMute(true, true);
  EXPECT_NE(b->mFlags & KREL_CHANNELI_SILENCED, 0u);
  EXPECT_EQ(b->mFlags & KREL_CHANNELI_MUTED, 0u);
  parent->setMute(false, true);
  EXPECT_EQ(b->mFlags & KREL_CHANNELI_SILENCED, 0u);
  // Releasing the parent hands channels and the child to the master.
  parent->release(false);
  EXPECT_EQ(a->mGroup, &host.master());
  EXPECT_EQ(child->mParent, &host.master());
  // The master holds every channel of the system but b.
  EXPECT_EQ(host.master().mChannelCount, kChannels - 1);
  EXPECT_TRUE(host.master().checkInvariants());
  EXPECT_TRUE(child->checkInvariants());
  child->release(false);
  EXPECT_EQ(host.master().mChannelCount, kChannels);
  EXPECT_TRUE(a->checkInvariants() && b->checkInvariants());
}

TEST_F(KrelChannelJoin, SoundGroupListFollowsAudibilityAndEndedChannelsGoLast) {
  start();
  SoundGroupI *group = host.soundGroup(-1, 0, 0.0f);
  ChannelI *quiet = play(newSound(1000, group), 0.2f);
  ChannelI *loud = play(newSound(1000, group), 0.9f);
  EXPECT_EQ(groupOrder(group), (std::vector<ChannelI *>{loud, quiet}));
  EXPECT_EQ(loud->mGroupOrderKey, kBase - 900);
  // The group-order key leaves out the start fade; the priority key does not.
  quiet->mStartFade = 0.5f;
  quiet->reapplyVolume();
  EXPECT_EQ(quiet->mGroupOrderKey, kBase - 200);
  EXPECT_EQ(quiet->mPriorityKey, kBase - 100);
  // Playing a sound of the group moved it to the front.
  EXPECT_EQ(host.system->mSoundGroups.next, &group->mNode);
  // A loud channel that ended waits at the tail of both lists.
  loud->mVoices[0]->mFlags &= ~KREL_VOICE_PLAYING;
  bool playing = true;
  ASSERT_EQ(loud->isPlaying(&playing), KREL_OK);
  EXPECT_FALSE(playing);
  EXPECT_EQ(groupOrder(group), (std::vector<ChannelI *>{quiet, loud}));
  EXPECT_EQ(host.priority().prev, &loud->mPriorityLink.node);
  EXPECT_TRUE(group->checkInvariants());
  ASSERT_EQ(loud->stopWithFlags(0x7F), KREL_OK);
  EXPECT_EQ(groupOrder(group), (std::vector<ChannelI *>{quiet}));
  EXPECT_TRUE(loud->checkInvariants());
  // The move to the front happens under the sound list lock, which the
  // play lets go again.
  SoundGroupI *other = host.soundGroup(-1, 0, 0.0f);
  SoundI *third = newSound(1000, other);
  SystemI *system = host.system;
  const auto lock = [system] { system->lockSoundList(); };
  const auto unlock = [system] { system->unlockSoundList(); };
  EXPECT_TRUE(waitsForLock(lock, unlock, [&] { play(third, 1.0f); }));
  EXPECT_EQ(host.system->mSoundGroups.next, &other->mNode);
  EXPECT_TRUE(freeForOtherThreads(lock, unlock));
}

// The limits of a sound group over real channels and the groups' pass.
TEST_F(KrelChannelJoin, SoundGroupLimitsApplyToRealChannels) {
  start();
  SoundGroupI *refuse = host.soundGroup(2, SoundGroupI::BEHAVIOUR_FAIL, 0.0f);
  play(newSound(441000, refuse), 1.0f);
  play(newSound(441000, refuse), 1.0f);
  ChannelI *c = nullptr;
  EXPECT_EQ(host.system->playSound(-1, newSound(441000, refuse), false, &c), KREL_ERR_MAX_AUDIBLE);

  SoundGroupI *mute = host.soundGroup(2, SoundGroupI::BEHAVIOUR_MUTE, 0.0f);
  ChannelI *a = play(newSound(441000, mute), 1.0f);
  ChannelI *b = play(newSound(441000, mute), 0.8f);
  ChannelI *extra = play(newSound(441000, mute), 0.3f);
  // Over the limit the new channel starts faded out.
  EXPECT_EQ(extra->mStartFade, 0.0f);
  ASSERT_EQ(host.update(16), KREL_OK);
  EXPECT_EQ(extra->mStartFade, 0.0f);
  EXPECT_EQ(extra->mPriorityKey, kBase);
  EXPECT_EQ(a->mStartFade, 1.0f);
  ASSERT_EQ(b->stop(), KREL_OK);
  ASSERT_EQ(host.update(16), KREL_OK);
  EXPECT_EQ(extra->mStartFade, 1.0f);
  EXPECT_EQ(extra->mPriorityKey, kBase - 300);

  SoundGroupI *steal = host.soundGroup(1, SoundGroupI::BEHAVIOUR_STEAL_LOWEST, 0.0f);
  ChannelI *old = play(newSound(441000, steal), 0.4f);
  SoundI *next = newSound(441000, steal);
  ChannelI *taken = nullptr;
  ASSERT_EQ(host.system->playSound(-1, next, false, &taken), KREL_OK);
  EXPECT_EQ(taken, old);
  SoundI *current = nullptr;
  ASSERT_EQ(taken->getCurrentSound(&current), KREL_OK);
  EXPECT_EQ(current, next);
  for (SoundGroupI *g : {refuse, mute, steal}) EXPECT_TRUE(g->checkInvariants());
}

// A parent of three 1000-frame entries played through one voice.
class KrelChannelSequence : public KrelChannelJoin {
 protected:
  void SetUp() override {
    KrelChannelJoin::SetUp();
    start();
    for (int i = 0; i < 3; ++i) {
      SoundI *sub = newSound(1000);
      subs[i] = sub;
      sub->mParent = &parent;
      sub->mSubSoundIndex = i;
      entries[i] = SoundSequenceEntry{i, 1000};
    }
    parent.mLength = 3000;
    parent.mChannels = 1;
    parent.mDefaultFrequency = 1000.0f;
    parent.mFormat = KREL_SOUND_FORMAT_PCM16;
    parent.mMode = KREL_MODE_LOOP_OFF;
    parent.mLoopLength = 3000;
    parent.mSubSounds = subs;
    parent.mSubSoundCount = 3;
    parent.mSequence = entries;
    parent.mSequenceCount = 3;
    for (SoundI *sub : subs) sub->mDefaultFrequency = 1000.0f;
    ASSERT_EQ(host.system->playSound(-1, &parent, false, &channel), KREL_OK);
  }
  void TearDown() override {
    if (channel) channel->stop();
    parent.mSubSounds = nullptr;
    parent.mSequence = nullptr;
    parent.mSubSoundCount = parent.mSequenceCount = 0;
    for (SoundI *sub : subs) sub->mParent = nullptr;
    KrelChannelJoin::TearDown();
  }
  uint32_t pcm() {
    uint32_t p = 0;
    EXPECT_EQ(channel->getPosition(&p, KREL_TIMEUNIT_PCM), KREL_OK);
    return p;
  }

  SoundI parent;
  SoundI *subs[3] = {};
  SoundSequenceEntry entries[3] = {};
  ChannelI *channel = nullptr;
};

TEST_F(KrelChannelSequence, PositionsInSequenceUnits) {
  struct Case {
    uint32_t position;
    KREL_TIMEUNIT unit;
    KREL_RESULT result;
    uint32_t pcm;  // afterwards
    int entry;
  } cases[] = {
      {2, KREL_TIMEUNIT_SEQUENCE_START, KREL_OK, 2000, 2},
      {3, KREL_TIMEUNIT_SEQUENCE_START, KREL_ERR_INVALID_POSITION, 2000, 2},
      {1, KREL_TIMEUNIT_SEQUENCE_START, KREL_OK, 1000, 1},
      {250, KREL_TIMEUNIT_SEQUENCE_PCM, KREL_OK, 1250, 1},  // within the current entry
      {999, KREL_TIMEUNIT_SEQUENCE_MS, KREL_OK, 1999, 1},
      {1000, KREL_TIMEUNIT_SEQUENCE_PCM, KREL_ERR_INVALID_POSITION, 1999, 1},
      {100, KREL_TIMEUNIT_SEQUENCE_PCMBYTES, KREL_OK, 1050, 1},
      {2500, KREL_TIMEUNIT_PCM, KREL_OK, 2500, 2},
      {3000, KREL_TIMEUNIT_PCM, KREL_ERR_INVALID_POSITION, 2500, 2},
      {10, KREL_TIMEUNIT_PCM, KREL_OK, 10, 0},
  };
  for (const Case &k : cases) {
    EXPECT_EQ(channel->setPosition(k.position, k.unit), k.result) << k.position << " " << k.unit;
    EXPECT_EQ(pcm(), k.pcm) << k.position << " " << k.unit;
    EXPECT_EQ(channel->mVoices[0]->mLoop.sentenceIndex, k.entry) << k.position << " " << k.unit;
  }
}

TEST_F(KrelChannelSequence, SequenceUnitsNeedASequence) {
  parent.mSequence = nullptr;
  EXPECT_EQ(channel->setPosition(0, KREL_TIMEUNIT_SEQUENCE_START), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(channel->setPosition(0, KREL_TIMEUNIT_SEQUENCE_PCM), KREL_ERR_INVALID_PARAM);
  parent.mSequence = entries;
}

// Levels come from the pool on first use, survive a voice exchange (flag
// 0x80) and go back at a stop; the returned array is the next one given.
TEST_F(KrelChannelJoin, SpeakerLevelsComeFromThePoolAndGoBackAtStop) {
  start();
  ChannelI *c = play(newSound(1000), 1.0f);
  float *levels = nullptr;
  ASSERT_EQ(c->acquireLevels(&levels), KREL_OK);
  ASSERT_NE(levels, nullptr);
  levels[3] = 0.5f;
  float *again = nullptr;
  ASSERT_EQ(c->acquireLevels(&again), KREL_OK);
  EXPECT_EQ(again, levels);
  ASSERT_EQ(c->stopWithFlags(0x90), KREL_OK);
  EXPECT_EQ(c->mLevels, levels);
  ChannelI *d = play(newSound(1000), 1.0f);
  float *other = nullptr;
  ASSERT_EQ(d->acquireLevels(&other), KREL_OK);
  EXPECT_NE(other, levels);
  ASSERT_EQ(d->stop(), KREL_OK);
  EXPECT_EQ(d->mLevels, nullptr);
  ChannelI *e = play(newSound(1000), 1.0f);
  float *reused = nullptr;
  ASSERT_EQ(e->acquireLevels(&reused), KREL_OK);
  EXPECT_EQ(reused, other);
  EXPECT_EQ(reused[3], 0.0f);
}

// A play with reset takes the sound's 3-D settings; a unit takes fixed ones.
TEST_F(KrelChannelJoin, PlayTakesThreeDSettingsFromTheSoundOrFixedOnesForAUnit) {
  start();
  SoundI *sound = newSound(1000);
  sound->mMinDistance = 2.0f;
  sound->mMaxDistance = 50.0f;
  sound->mConeInsideAngle = 90.0f;
  sound->mConeOutsideAngle = 180.0f;
  sound->mConeOutsideVolume = 0.2f;
  ChannelI *c = play(sound, 1.0f);
  EXPECT_EQ(c->mMinDistance, 2.0f);
  EXPECT_EQ(c->mMaxDistance, 50.0f);
  EXPECT_EQ(c->mConeInsideAngle, 90.0f);
  EXPECT_EQ(c->mConeOutsideAngle, 180.0f);
  EXPECT_EQ(c->mConeOutsideVolume, 0.2f);
  EXPECT_EQ(c->mSpeakerMode, host.system->speakerMode());
  ASSERT_EQ(c->stop(), KREL_OK);
  DSPI *unit = make();
  ChannelReal *voice = nullptr;
  ASSERT_EQ(host.emulated()->allocateChannel(&voice, -1, 1, nullptr, 0), KREL_OK);
  ASSERT_EQ(c->setVoices(&voice, 1), KREL_OK);
  ASSERT_EQ(c->playDSP(unit, false, true, false), KREL_OK);
  EXPECT_EQ(c->mMinDistance, 1.0f);
  EXPECT_EQ(c->mMaxDistance, 10000.0f);
  EXPECT_EQ(c->mConeInsideAngle, 360.0f);
  EXPECT_EQ(c->mConeOutsideVolume, 1.0f);
  ASSERT_EQ(c->stop(), KREL_OK);
}

// A voice with a DSP head, as a software voice has; after a few questions
// it answers as a voice without one, so that a walk that keeps coming back
// ends.
class HeadVoice : public ChannelReal {
 public:
  KREL_RESULT isPlaying(bool *playingOut, int) override {
    *playingOut = (mFlags & KREL_VOICE_PLAYING) != 0;
    return KREL_OK;
  }
  KREL_RESULT getDSPHead(DSPI **unitOut) override {
    *unitOut = head;
    return ++asked > 10 ? KREL_ERR_NEEDS_SOFTWARE : KREL_OK;
  }
  DSPI *head = nullptr;
  int asked = 0;
};

// Re-entering the group puts a channel at the tail of the group's list;
// the walk that hands a new head unit down still visits each channel once.
TEST_F(KrelChannelJoin, ANewHeadUnitReachesEachChannelOfTheGroupOnce) {
  start();
  DSPI *oldHead = make();
  DSPI *newHead = make();
  DSPI *voiceHead = make();
  ASSERT_TRUE(oldHead && newHead && voiceHead);
  // A group without a unit of its own takes its parent's head.
  ChannelGroupI *group = nullptr;
  ASSERT_EQ(host.system->createChannelGroupInternal("plain", &group, false, true), KREL_OK);
  group->mHeadUnit = oldHead;
  SoundI *sound = newSound(1000);
  HeadVoice voices[3];
  ChannelI *channels[3];
  for (int i = 0; i < 3; ++i) {
    voices[i].init(0, host.system, nullptr, nullptr);
    voices[i].head = voiceHead;
    channels[i] = &host.channel(i);
    ChannelReal *v[1] = {&voices[i]};
    ASSERT_EQ(channels[i]->setVoices(v, 1), KREL_OK);
    ASSERT_EQ(channels[i]->playSound(sound, false, true, false), KREL_OK);
    ASSERT_EQ(channels[i]->setChannelGroup(group), KREL_OK);
    voices[i].asked = 0;
  }
  ASSERT_EQ(group->setDSPHead(newHead), KREL_OK);
  for (const HeadVoice &v : voices) EXPECT_EQ(v.asked, 1);
  EXPECT_EQ(group->mHeadUnit, newHead);
  EXPECT_EQ(group->mChannelCount, 3);
  EXPECT_TRUE(group->checkInvariants());
  apply();
  for (ChannelI *c : channels) {
    EXPECT_TRUE(c->checkInvariants());
    c->stop();
  }
  group->mHeadUnit = nullptr;
  for (HeadVoice &v : voices) v.close();
}

// A channel that goes virtual while its group's volume is handed down
// re-enters the group at the tail; the channels after it still follow.
TEST_F(KrelChannelJoin, AGroupWalkReachesTheChannelsAfterOneThatWentVirtual) {
  start(KREL_INIT_QUIET_BECOMES_VIRTUAL);
  host.system->mVirtualVolume = 0.1f;
  ChannelGroupI *group = host.channelGroup();
  ASSERT_NE(group, nullptr);
  SoundI *sound = newSound(1000);
  HeadVoice voices[3];
  ChannelI *channels[3];
  const float volumes[3] = {0.15f, 1.0f, 0.8f};
  for (int i = 0; i < 3; ++i) {
    voices[i].init(0, host.system, nullptr, nullptr);
    channels[i] = &host.channel(i);
    ChannelReal *v[1] = {&voices[i]};
    ASSERT_EQ(channels[i]->setVoices(v, 1), KREL_OK);
    ASSERT_EQ(channels[i]->playSound(sound, false, true, false), KREL_OK);
    ASSERT_EQ(channels[i]->setChannelGroup(group), KREL_OK);
    ASSERT_EQ(channels[i]->setVolume(volumes[i]), KREL_OK);
  }
  ASSERT_EQ(channels[0]->mVoices[0], &voices[0]);
  ASSERT_EQ(group->setVolume(0.5f), KREL_OK);
  bool emulated = false;
  ASSERT_EQ(channels[0]->isVirtual(&emulated), KREL_OK);
  EXPECT_TRUE(emulated);
  EXPECT_EQ(channels[1]->mPriorityKey, kBase - 500);
  EXPECT_EQ(channels[2]->mPriorityKey, kBase - 400);
  EXPECT_EQ(group->mChannelCount, 3);
  EXPECT_TRUE(group->checkInvariants());
  for (ChannelI *c : channels) c->stop();
  for (HeadVoice &v : voices) v.close();
}

// The stream service reads a stream voice's sound: the stop lets go of it
// under the stream lock, and of other sounds without it.
TEST_F(KrelChannelJoin, AStoppedStreamVoiceLetsGoOfItsSoundUnderTheStreamLock) {
  start();
  std::vector<int16_t> frames(24000, 5);
  KREL_SOUND_CREATE_INFO info = {};
  info.size = sizeof info;
  info.length = static_cast<uint32_t>(frames.size() * 2);
  info.channels = 1;
  info.defaultFrequency = 24000;
  info.format = KREL_SOUND_FORMAT_PCM16;
  SoundI *stream = nullptr;
  ASSERT_EQ(host.system->createStream(reinterpret_cast<const char *>(frames.data()),
                                      KREL_MODE_FROM_MEMORY | KREL_MODE_RAW_PCM, &info, &stream),
            KREL_OK);
  ASSERT_TRUE(stream->isStream());
  ChannelI *c = play(stream, 1.0f);
  ASSERT_NE(c, nullptr);
  ChannelReal *voice = c->mVoices[0];
  ASSERT_EQ(voice->mSound, stream);
  SystemI *system = host.system;
  const auto lock = [system] { system->lockStreams(); };
  const auto unlock = [system] { system->unlockStreams(); };
  EXPECT_TRUE(waitsForLock(lock, unlock, [&] { ASSERT_EQ(c->stop(), KREL_OK); }));
  EXPECT_EQ(voice->mSound, nullptr);
  EXPECT_TRUE(freeForOtherThreads(lock, unlock));
  ChannelI *d = play(newSound(1000), 1.0f);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(waitsForLock(lock, unlock, [&] { ASSERT_EQ(d->stop(), KREL_OK); }));
  EXPECT_EQ(stream->release(1), KREL_OK);
}

// A channel on a stream voice reports the ring voices as its real ones.
TEST_F(KrelChannelJoin, AStreamVoicesRingVoicesAreTheChannelsRealOnes) {
  start();
  ChannelStream voice(nullptr, host.system);
  ChannelEmulated left, right;
  voice.mRingVoices[0] = &left;
  voice.mRingVoices[1] = &right;
  voice.mRingVoiceCount = 2;
  ChannelI &c = host.channel(0);
  ChannelReal *mine = &voice;
  ASSERT_EQ(c.setVoices(&mine, 1), KREL_OK);
  ChannelReal **real = nullptr;
  int count = 0;
  ASSERT_EQ(c.getRealChannels(&real, &count), KREL_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(real[0], &left);
  EXPECT_EQ(real[1], &right);
  ChannelReal *plain = &left;
  ASSERT_EQ(c.setVoices(&plain, 1), KREL_OK);
  ASSERT_EQ(c.getRealChannels(&real, &count), KREL_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(real[0], &left);
  ASSERT_EQ(c.setVoices(&plain, 1), KREL_OK);
  c.mVoices[0] = nullptr;  // the channel was never played
}

}  // namespace
}  // namespace Krel
