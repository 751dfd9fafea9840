// Sound groups over test channels: refused plays, stolen channels, the
// fade pass of the groups' update step and the group's release.
#include "audio/src/krel_soundgroupi.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_soundi.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

namespace Krel {
namespace {

// Runs SoundGroupI against a channel and a system made of plain fields, so each test sets levels
// and counts directly and reads the result back. The fixture's play puts a channel into its
// sound's group through reapplyVolume, which works out a sort key and calls placeChannel. The
// tests then call admitPlay, updateAll or a release and check the group's sorted channel list and
// the channels' fades. A change of audibility reaches that order only through another
// reapplyVolume.
class TestSoundChannel : public SoundGroupChannel {
 public:
  SortedLink *soundGroupLink() override { return &link; }
  float getStartFade() override { return fade; }
  float getFadeTarget() override { return target; }
  void setStartFade(float f) override { fade = f; }
  void setFadeTarget(float f) override { target = f; }
  float getAudibilityWithFade() override { return audibility * fade; }
  SoundI *getCurrentSound() override { return sound; }
  // Key as the priority list orders: priority 128, louder first.
  KREL_RESULT reapplyVolume() override {
    ++reapplied;
    // Keys sort ascending, so louder comes first: 0.9 gives 128128 + 100 = 128228 and 0.2 gives
    // 128928. A silent channel gets 129128, still one below 129 * 1001, where the next priority
    // would begin.
    const uint32_t key = 128u * 1001u + static_cast<uint32_t>((1.0f - getAudibilityWithFade()) * 1000.0f);
    // A channel without a sound, or with key 0, is not placed. play therefore sets key 1 first,
    // and the group's release leaves 0.
    if (sound && sound->mSoundGroup && link.key != 0) sound->mSoundGroup->placeChannel(this, key);
    return KREL_OK;
  }
  void stop() {
    link.node.removeNode();
    --sound->mPlayCount;
    sound = nullptr;
  }

  // A node linked to itself is in no list. The links hold its own address, so a channel must not
  // move in memory; the fixture's unique_ptr keeps it in place while the vector grows.
  SortedLink link{{&link.node, &link.node, nullptr}, SoundGroupI::kHeadKey};
  SoundI *sound = nullptr;
  float audibility = 1.0f;
  float fade = 1.0f;
  float target = 1.0f;
  int reapplied = 0;
};

class TestSoundSystem : public SoundGroupSystem {
 public:
  TestSoundSystem() { groups.initNode(); }
  SoundGroupI *getMasterSoundGroup() override { return master; }
  LinkedListNode *soundGroupList() override { return &groups; }
  SoundGroupChannel *channelInUse(int i) override { return i < int(inUse.size()) ? inUse[i] : nullptr; }
  SoundGroupChannel *priorityChannel(int i) override { return channelInUse(i); }

  SoundGroupI *newGroup() {
    void *memory = KREL_Memory_Calloc(sizeof(SoundGroupI));
    SoundGroupI *group = new (memory) SoundGroupI();
    group->mSystem = this;
    group->mNode.addBefore(&groups);
    return group;
  }

  LinkedListNode groups;
  SoundGroupI *master = nullptr;
  std::vector<SoundGroupChannel *> inUse;
};

class KrelSoundGroup : public ::testing::Test {
 protected:
  void SetUp() override { system.master = system.newGroup(); }
  void TearDown() override {
    // Channels and sounds outlive TearDown, so their nodes leave the groups' lists before the
    // groups holding the list heads are released. The loop ends because releaseInternal takes its
    // group off the system's list.
    for (auto &c : channels) c->link.node.removeNode();
    for (auto &s : sounds) s->mGroupNode.removeNode();
    while (!system.groups.isEmpty()) static_cast<SoundGroupI *>(system.groups.next->data)->releaseInternal();
  }
  SoundI *soundIn(SoundGroupI *group) {
    sounds.push_back(std::make_unique<SoundI>());
    SoundI *s = sounds.back().get();
    EXPECT_EQ(s->setSoundGroup(group), KREL_OK);
    return s;
  }
  TestSoundChannel *play(SoundI *sound, float audibility) {
    channels.push_back(std::make_unique<TestSoundChannel>());
    TestSoundChannel *c = channels.back().get();
    c->sound = sound;
    c->audibility = audibility;
    ++sound->mPlayCount;
    system.inUse.push_back(c);
    c->link.key = 1;
    c->reapplyVolume();
    return c;
  }
  // A maximum of -1 sets no limit. Once the limit is reached, behaviour 0 refuses a play, 1 lets
  // it start muted and 2 takes over the quietest channel. A fade speed of 0 mutes in a single
  // update.
  SoundGroupI *limited(int maximum, int behaviour, float fadeSpeed) {
    SoundGroupI *g = system.newGroup();
    g->mMaxAudible = maximum;
    g->mBehaviour = behaviour;
    g->mMuteFadeSpeed = fadeSpeed;
    return g;
  }

  TestSoundSystem system;
  std::vector<std::unique_ptr<SoundI>> sounds;
  std::vector<std::unique_ptr<TestSoundChannel>> channels;
};

TEST_F(KrelSoundGroup, NewGroupDefaultsAndPlayingCount) {
  SoundGroupI *g = system.newGroup();
  EXPECT_EQ(g->mMaxAudible, -1);
  EXPECT_EQ(g->mCounter, -1);
  EXPECT_EQ(g->mBehaviour, 0);
  EXPECT_EQ(g->mVolume, 1.0f);
  EXPECT_EQ(g->mChannels.key, 0xFFFFFFFFu);
  SoundI *a = soundIn(g);
  SoundI *b = soundIn(g);
  a->mPlayCount = 2;
  b->mPlayCount = 3;
  int playing = 0;
  EXPECT_EQ(g->getNumPlaying(&playing), KREL_OK);
  EXPECT_EQ(playing, 5);
  EXPECT_EQ(g->getNumPlaying(nullptr), KREL_ERR_INVALID_PARAM);
  // Moving a sound: out of the old list, group to the front of the system's.
  EXPECT_EQ(b->setSoundGroup(system.master), KREL_OK);
  EXPECT_EQ(system.groups.next->data, system.master);
  g->getNumPlaying(&playing);
  EXPECT_EQ(playing, 2);
  EXPECT_EQ(a->setSoundGroup(nullptr), KREL_OK);  // null: the master group
  EXPECT_EQ(a->mSoundGroup, system.master);
  EXPECT_TRUE(g->checkInvariants());
  EXPECT_TRUE(system.master->checkInvariants());
}

TEST_F(KrelSoundGroup, LimitAtAPlay) {
  struct Case {
    int maximum, behaviour, playing;
    KREL_RESULT result;
    bool startMuted;
  } cases[] = {
      {2, 0, 1, KREL_OK, false},   {2, 0, 2, KREL_ERR_MAX_AUDIBLE, false}, {0, 0, 0, KREL_ERR_MAX_AUDIBLE, false},
      {-1, 0, 9, KREL_OK, false},  {2, 1, 2, KREL_OK, true},                {2, 1, 1, KREL_OK, false},
  };
  // The limit is compared with the plays already running: at maximum 2, one playing admits another
  // and two do not, and 0 refuses even the first.
  for (const Case &c : cases) {
    SoundGroupI *g = limited(c.maximum, c.behaviour, 0.0f);
    SoundI *s = soundIn(g);
    s->mPlayCount = c.playing;
    // Both outputs start with wrong values, so a case passes only if admitPlay writes them, even
    // when it refuses.
    SoundGroupChannel *reuse = reinterpret_cast<SoundGroupChannel *>(1);
    bool startMuted = !c.startMuted;
    EXPECT_EQ(g->admitPlay(&reuse, &startMuted), c.result) << c.maximum << " " << c.behaviour << " " << c.playing;
    EXPECT_EQ(startMuted, c.startMuted);
    EXPECT_EQ(reuse, nullptr);
    s->mPlayCount = 0;
  }
}

TEST_F(KrelSoundGroup, StealTakesTheQuietestChannelOfTheGroup) {
  SoundGroupI *g = limited(1, 2, 0.0f);
  SoundGroupI *other = limited(-1, 0, 0.0f);
  TestSoundChannel *loud = play(soundIn(g), 0.9f);
  TestSoundChannel *quiet = play(soundIn(g), 0.2f);
  play(soundIn(other), 0.05f);  // quieter, but not of the group
  SoundGroupChannel *reuse = nullptr;
  bool startMuted = true;
  EXPECT_EQ(g->admitPlay(&reuse, &startMuted), KREL_OK);
  EXPECT_EQ(reuse, quiet);
  EXPECT_FALSE(startMuted);
  (void)loud;
  EXPECT_EQ(g->mChannels.node.next, &loud->link.node);  // most audible first
  EXPECT_TRUE(g->checkInvariants());
}

TEST_F(KrelSoundGroup, MuteBehaviourSilencesTheLeastAudibleAndBringsItBack) {
  SoundGroupI *g = limited(2, 1, 0.0f);
  TestSoundChannel *a = play(soundIn(g), 1.0f);
  TestSoundChannel *b = play(soundIn(g), 0.8f);
  TestSoundChannel *c = play(soundIn(g), 0.3f);
  EXPECT_EQ(SoundGroupI::updateAll(&system, 16), KREL_OK);
  EXPECT_EQ(a->fade, 1.0f);
  EXPECT_EQ(b->fade, 1.0f);
  EXPECT_EQ(c->fade, 0.0f);
  EXPECT_EQ(c->target, 0.0f);
  EXPECT_GT(c->reapplied, 1);
  EXPECT_EQ(g->mCounter, 3);
  EXPECT_EQ(g->mChannels.node.prev, &c->link.node);

  a->stop();
  // With a gone, b and c fit the limit of 2, so c returns to full level in one update.
  SoundGroupI::updateAll(&system, 16);
  EXPECT_EQ(c->fade, 1.0f);
  EXPECT_EQ(c->target, 1.0f);
  EXPECT_TRUE(g->checkInvariants());
}

TEST_F(KrelSoundGroup, FadeSpeedMovesAFullFadeInThatManySeconds) {
  SoundGroupI *g = limited(1, 1, 0.5f);
  play(soundIn(g), 1.0f);
  TestSoundChannel *extra = play(soundIn(g), 0.5f);
  // Speed 0.5 is the seconds for a full fade: an update of 100 ms moves it 0.1 / 0.5 = 0.2, so
  // five updates reach 0 and the sixth must hold there.
  const float expected[] = {0.8f, 0.6f, 0.4f, 0.2f, 0.0f, 0.0f};
  for (float e : expected) {
    SoundGroupI::updateAll(&system, 100);
    EXPECT_NEAR(extra->fade, e, 1e-5f);
  }
  // Stops at the target on the way back too.
  extra->target = 1.0f;
  // With the limit gone, updates still carry the fade to its target: five steps of 0.2 reach 1,
  // and the sixth must not pass it.
  g->mMaxAudible = -1;
  for (int i = 0; i < 6; ++i) SoundGroupI::updateAll(&system, 100);
  EXPECT_EQ(extra->fade, 1.0f);
}

TEST_F(KrelSoundGroup, IdleGroupsMoveToTheTail) {
  SoundGroupI *busy = limited(1, 1, 0.0f);
  SoundGroupI *idle = limited(1, 1, 0.0f);
  play(soundIn(busy), 1.0f);
  idle->moveToFront();
  EXPECT_EQ(system.groups.next->data, idle);
  // Before this the order is idle, busy, master, since joining a sound and moveToFront each put a
  // group first. Sending idle and then master to the tail gives busy, idle, master.
  SoundGroupI::updateAll(&system, 16);
  // The idle group and then the idle master went to the tail in turn.
  EXPECT_EQ(system.groups.next->data, busy);
  EXPECT_EQ(busy->mNode.next->data, idle);
  EXPECT_EQ(system.groups.prev->data, system.master);
}

TEST_F(KrelSoundGroup, ReleaseRestoresFadedLevelsAndMovesSounds) {
  SoundGroupI *g = limited(1, 1, 0.0f);
  SoundI *s1 = soundIn(g);
  SoundI *s2 = soundIn(g);
  TestSoundChannel *a = play(s1, 1.0f);
  TestSoundChannel *b = play(s2, 0.4f);
  SoundGroupI::updateAll(&system, 16);
  ASSERT_EQ(b->fade, 0.0f);
  const int before = b->reapplied;
  EXPECT_EQ(g->release(), KREL_OK);
  for (TestSoundChannel *c : {a, b}) {
    EXPECT_EQ(c->fade, 1.0f);
    EXPECT_EQ(c->target, 1.0f);
    EXPECT_EQ(c->link.key, 0u);
    EXPECT_TRUE(c->link.node.isEmpty());
  }
  EXPECT_EQ(b->reapplied, before + 1);
  EXPECT_EQ(s1->mSoundGroup, system.master);
  EXPECT_EQ(s2->mSoundGroup, system.master);
  int playing = 0;
  system.master->getNumPlaying(&playing);
  EXPECT_EQ(playing, 2);
  // The master group takes in the sounds of released groups, so it refuses to be released itself.
  EXPECT_EQ(system.master->release(), KREL_ERR_INVALID_HANDLE);
  EXPECT_TRUE(system.master->checkInvariants());
}

// At shutdown a group is freed without moving anything; its channels must
// not keep links into it.
TEST_F(KrelSoundGroup, ReleaseAtShutdownUnlinksTheGroupsChannels) {
  SoundGroupI *g = limited(2, 1, 0.0f);
  SoundI *s = soundIn(g);
  TestSoundChannel *a = play(s, 1.0f);
  TestSoundChannel *b = play(s, 0.5f);
  ASSERT_FALSE(a->link.node.isEmpty());
  // releaseInternal moves no sound to the master group: the sound ends with a null group, and the
  // channels with kUnsorted where release leaves 0.
  EXPECT_EQ(g->releaseInternal(), KREL_OK);
  for (TestSoundChannel *c : {a, b}) {
    EXPECT_TRUE(c->link.node.isEmpty());
    EXPECT_EQ(c->link.key, SortedLink::kUnsorted);
  }
  EXPECT_EQ(s->mSoundGroup, nullptr);
  EXPECT_TRUE(s->mGroupNode.isEmpty());
  // A channel stopping later touches only its own node.
  a->link.remove();
  EXPECT_TRUE(system.master->checkInvariants());
}

}  // namespace
}  // namespace Krel
