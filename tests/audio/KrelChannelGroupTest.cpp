// Channel groups over test channels: volume, pitch, mute and pause walks,
// the tree's moves and releases, and the DSP head handed down the tree.
#include "audio/src/krel_channelgroupi.h"
#include "audio/src/krel_string.h"
#include "tests/audio/support/KrelTestGroupChannel.h"
#include "tests/audio/support/KrelUnitRunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace Krel {
namespace {

// Gives each test a fresh master group, groups made on demand and channels the fixture owns.
// Groups left under the master are released with it in TearDown; a group a test keeps outside that
// tree has to be released by the test itself.
class KrelChannelGroup : public UnitRunner {
 protected:
  void SetUp() override {
    UnitRunner::SetUp();
    host.master = newTestChannelGroup(&host);
    ASSERT_NE(host.master, nullptr);
  }
  void TearDown() override {
    // The channels go while the groups they sit in still exist.
    channels.clear();
    // Null when SetUp failed, since TearDown runs even then. The host's pointer is cleared before
    // the release so that the group being released is no longer the system's master; a public
    // release of the current master is refused, as the release test shows.
    if (host.master) {
      ChannelGroupI *master = host.master;
      host.master = nullptr;
      EXPECT_EQ(master->release(true), KREL_OK);
    }
    UnitRunner::TearDown();
  }
  // Returns a group with no parent. The check is an EXPECT because an ASSERT cannot be used in a
  // function that returns a value, so a null still reaches the caller.
  ChannelGroupI *group() {
    ChannelGroupI *g = newTestChannelGroup(&host);
    EXPECT_NE(g, nullptr);
    return g;
  }
  // The volume is stored before the channel joins, so joining already applies it. The vector holds
  // pointers, which keeps the returned channel's address valid when later calls make the vector
  // grow.
  TestGroupChannel *channelIn(ChannelGroupI *g, float volume = 1.0f) {
    channels.push_back(std::make_unique<TestGroupChannel>());
    TestGroupChannel *c = channels.back().get();
    c->volume = volume;
    EXPECT_EQ(c->setChannelGroup(g), KREL_OK);
    return c;
  }
  bool invariants(std::initializer_list<ChannelGroupI *> groups) {
    bool ok = true;
    // Stops at the first group that fails; the ones after it are then not checked.
    for (ChannelGroupI *g : groups) ok = ok && g->checkInvariants();
    return ok;
  }

  TestGroupSystem host;
  std::vector<std::unique_ptr<TestGroupChannel>> channels;
};

// The group has no parent here, so its effective volume must equal the stored one. Infinities
// clamp to the ends of 0..1, and a NaN becomes 0.
TEST_F(KrelChannelGroup, VolumeIsClampedAndGetAnswersTheStoredValue) {
  ChannelGroupI *g = group();
  struct Case {
    float set, stored;
  } cases[] = {{1.5f, 1.0f},      {-0.5f, 0.0f},      {0.25f, 0.25f},     {1.0f, 1.0f},
               {std::nanf(""), 0.0f}, {HUGE_VALF, 1.0f}, {-HUGE_VALF, 0.0f}};
  for (const Case &c : cases) {
    EXPECT_EQ(reinterpret_cast<ChannelGroup *>(g)->setVolume(c.set), KREL_OK);
    // -1 lies outside the stored range, so a getter that wrote nothing would fail the comparison.
    float v = -1.0f;
    EXPECT_EQ(reinterpret_cast<ChannelGroup *>(g)->getVolume(&v), KREL_OK);
    EXPECT_EQ(v, c.stored) << c.set;
    EXPECT_EQ(g->mEffectiveVolume, c.stored);
  }
  float v = 0.0f;
  EXPECT_EQ(reinterpret_cast<ChannelGroup *>(g)->getVolume(nullptr), KREL_ERR_INVALID_PARAM);
  ChannelGroupI *resolved = nullptr;
  // A null handle and a null result pointer give different errors. The public handle is the
  // group's own address under another type, which is why validate must answer g itself.
  EXPECT_EQ(ChannelGroupI::validate(nullptr, &resolved), KREL_ERR_INVALID_HANDLE);
  EXPECT_EQ(ChannelGroupI::validate(reinterpret_cast<ChannelGroup *>(g), nullptr), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(ChannelGroupI::validate(reinterpret_cast<ChannelGroup *>(g), &resolved), KREL_OK);
  EXPECT_EQ(resolved, g);
  (void)v;
  EXPECT_EQ(g->release(false), KREL_OK);
}

// Channel volume times the volumes up the tree: the child's effective volume is 0.5 * 0.5 = 0.25,
// its channel gets 0.5 * 0.25 = 0.125, and the parent's channel gets 0.8 * 0.5 = 0.4.
TEST_F(KrelChannelGroup, NestedVolumesMultiplyAndReachEveryChannel) {
  ChannelGroupI *parent = group();
  ChannelGroupI *child = group();
  ASSERT_EQ(host.master->addGroup(parent), KREL_OK);
  ASSERT_EQ(parent->addGroup(child), KREL_OK);
  TestGroupChannel *inParent = channelIn(parent, 0.8f);
  TestGroupChannel *inChild = channelIn(child, 0.5f);
  parent->setVolume(0.5f);
  child->setVolume(0.5f);
  EXPECT_FLOAT_EQ(child->mEffectiveVolume, 0.25f);
  EXPECT_FLOAT_EQ(inChild->appliedVolume, 0.125f);
  EXPECT_FLOAT_EQ(inParent->appliedVolume, 0.4f);

  // Joining and the volume calls above may already have forced updates, so the counts are compared
  // with this snapshot. One change at the parent must then force each channel exactly once.
  const int forcedParent = inParent->forcedCount, forcedChild = inChild->forcedCount;
  parent->setVolume(1.0f);
  EXPECT_FLOAT_EQ(child->mEffectiveVolume, 0.5f);
  EXPECT_FLOAT_EQ(inChild->appliedVolume, 0.25f);
  EXPECT_FLOAT_EQ(inParent->appliedVolume, 0.8f);
  EXPECT_EQ(inParent->forcedCount, forcedParent + 1);
  EXPECT_EQ(inChild->forcedCount, forcedChild + 1);
  // An unchanged effective volume re-applies without forcing.
  parent->setVolume(1.0f);
  EXPECT_EQ(inChild->forcedCount, forcedChild + 1);

  // Pitch is written straight into the field, so the walk has to be started by hand. The result is
  // 44100 doubled by the parent, seen on a channel one level further down.
  parent->mPitch = 2.0f;
  parent->updatePitch();
  EXPECT_FLOAT_EQ(inChild->appliedFrequency, 88200.0f);
  EXPECT_TRUE(invariants({host.master, parent, child}));
}

// A group's mute and pause act on the channels' effective state and leave their own flags alone.
// That is what lets a channel that muted itself stay muted when the group is unmuted.
TEST_F(KrelChannelGroup, MasterMuteAndPauseKeepEachChannelsOwnState) {
  ChannelGroupI *child = group();
  ASSERT_EQ(host.master->addGroup(child), KREL_OK);
  TestGroupChannel *loud = channelIn(host.master);
  TestGroupChannel *ownMuted = channelIn(child);
  ownMuted->setMute(true);
  ownMuted->setPaused(true);

  ASSERT_EQ(reinterpret_cast<ChannelGroup *>(host.master)->setMute(true), KREL_OK);
  // The walk reaches the child's channels without marking the child group itself as muted.
  EXPECT_EQ(child->mMute, 0);
  for (TestGroupChannel *c : {loud, ownMuted}) {
    EXPECT_TRUE(c->effectiveMute);
    EXPECT_EQ(c->appliedVolume, 0.0f);
  }
  EXPECT_FALSE(loud->ownMute);
  EXPECT_TRUE(ownMuted->ownMute);
  host.master->setMute(false, true);
  EXPECT_FALSE(loud->effectiveMute);
  EXPECT_EQ(loud->appliedVolume, 1.0f);
  EXPECT_TRUE(ownMuted->effectiveMute);

  host.master->setPaused(true, true);
  bool paused = false;
  EXPECT_EQ(host.master->getPaused(&paused), KREL_OK);
  EXPECT_TRUE(paused);
  EXPECT_TRUE(loud->effectivePaused);
  host.master->setPaused(false, true);
  EXPECT_FALSE(loud->effectivePaused);
  EXPECT_TRUE(ownMuted->effectivePaused);
  EXPECT_EQ(host.master->getPaused(nullptr), KREL_ERR_INVALID_PARAM);

  // A group added under a muted parent picks the mute up.
  ChannelGroupI *late = group();
  // The late group is still outside the tree when the child is muted, so that walk cannot reach
  // this channel; addGroup has to bring the mute along.
  TestGroupChannel *inLate = channelIn(late);
  child->setMute(true, true);
  ASSERT_EQ(child->addGroup(late), KREL_OK);
  EXPECT_TRUE(inLate->effectiveMute);
}

TEST_F(KrelChannelGroup, AddingItselfOrAnAncestorIsRefused) {
  ChannelGroupI *a = group();
  ChannelGroupI *b = group();
  ChannelGroupI *c = group();
  ASSERT_EQ(host.master->addGroup(a), KREL_OK);
  ASSERT_EQ(a->addGroup(b), KREL_OK);
  ASSERT_EQ(b->addGroup(c), KREL_OK);
  struct Case {
    // Covers a group under itself, under its child and under its grandchild, the master under a
    // leaf, and a null child. Accepting an ancestor would close a cycle, and the recursive walks
    // would never end.
    ChannelGroupI *parent, *child;
  } refused[] = {{a, a}, {c, c}, {b, a}, {c, a}, {c, b}, {c, host.master}, {a, nullptr}};
  for (const Case &r : refused) EXPECT_EQ(r.parent->addGroup(r.child), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(c->mParent, b);
  EXPECT_EQ(a->mParent, host.master);
  // The walks still end.
  a->setVolume(0.5f);
  // Along with the volume above and the head below, this walks the tree from a; returning at all
  // shows that no cycle was made.
  a->setPaused(true, true);
  a->setDSPHead(nullptr);
  EXPECT_FLOAT_EQ(c->mEffectiveVolume, 0.5f);
  // Moving a group under a sibling's subtree is fine.
  ChannelGroupI *d = group();
  ASSERT_EQ(host.master->addGroup(d), KREL_OK);
  EXPECT_EQ(c->addGroup(d), KREL_OK);
  EXPECT_EQ(d->mParent, c);
  EXPECT_TRUE(invariants({host.master, a, b, c, d}));
}

// A release without children moves the direct channels and direct children up to the master. The
// grandkid stays under the kid, so a moved subtree keeps its shape.
TEST_F(KrelChannelGroup, ReleaseHandsChannelsAndChildrenToTheMaster) {
  ChannelGroupI *doomed = group();
  ChannelGroupI *kid = group();
  ChannelGroupI *grandkid = group();
  ASSERT_EQ(host.master->addGroup(doomed), KREL_OK);
  ASSERT_EQ(doomed->addGroup(kid), KREL_OK);
  ASSERT_EQ(kid->addGroup(grandkid), KREL_OK);
  // With 0.5 here, the later values of 1.0 show that channels and child groups are recomputed on
  // the move instead of keeping the old product.
  doomed->setVolume(0.5f);
  TestGroupChannel *a = channelIn(doomed);
  TestGroupChannel *b = channelIn(doomed);
  // The system's extra pointer to the group must be cleared by the release, or it would dangle.
  host.musicGroup = doomed;

  EXPECT_EQ(reinterpret_cast<ChannelGroup *>(doomed)->release(), KREL_OK);
  EXPECT_EQ(host.musicGroup, nullptr);
  EXPECT_EQ(a->group, host.master);
  EXPECT_EQ(b->group, host.master);
  EXPECT_EQ(host.master->mChannelCount, 2);
  EXPECT_EQ(a->appliedVolume, 1.0f);
  EXPECT_EQ(kid->mParent, host.master);
  EXPECT_EQ(grandkid->mParent, kid);
  EXPECT_FLOAT_EQ(kid->mEffectiveVolume, 1.0f);
  EXPECT_TRUE(invariants({host.master, kid, grandkid}));

  // With children 1 the whole subtree goes; its channels still move.
  TestGroupChannel *deep = channelIn(grandkid);
  EXPECT_EQ(kid->release(true), KREL_OK);
  EXPECT_EQ(deep->group, host.master);
  EXPECT_EQ(host.master->mChannelCount, 3);
  // The list head stays allocated once the last child is gone; it is just empty.
  EXPECT_TRUE(host.master->mChildList->mNode.isEmpty());

  // The refusal must come before anything is moved, so the master still holds its three channels.
  EXPECT_EQ(reinterpret_cast<ChannelGroup *>(host.master)->release(), KREL_ERR_INVALID_HANDLE);
  EXPECT_EQ(host.master->mChannelCount, 3);
  EXPECT_TRUE(invariants({host.master}));
}

TEST_F(KrelChannelGroup, ChildListAllocationFailureLeavesTheChildWhereItWas) {
  ChannelGroupI *parent = group();
  ChannelGroupI *child = group();
  ASSERT_EQ(host.master->addGroup(child), KREL_OK);
  // The parent has no child list yet, so addGroup must allocate one. That has to happen before the
  // child is unlinked, otherwise a failure would leave the child with no parent. Refusal spans
  // this one call.
  refuseAllocations(true);
  EXPECT_EQ(parent->addGroup(child), KREL_ERR_MEMORY);
  refuseAllocations(false);
  EXPECT_EQ(parent->mChildList, nullptr);
  EXPECT_EQ(child->mParent, host.master);
  EXPECT_TRUE(invariants({host.master, parent, child}));
  EXPECT_EQ(parent->release(false), KREL_OK);
}

TEST_F(KrelChannelGroup, HeadUnitPassesDownToGroupsWithoutTheirOwn) {
  static const KREL_DSP_DESCRIPTION_EX record = plainUnitDescription("unit", 2, nullptr);
  DSPI *target = make(&record);
  DSPI *other = make(&record);
  DSPI *own = make(&record);
  DSPI *voiceHead = make(&record);
  ASSERT_TRUE(target && other && own && voiceHead);
  host.master->mHeadUnit = target;
  ChannelGroupI *plain = group();
  ChannelGroupI *withUnit = group();
  // Set before the group joins, because addGroup hands the parent's head to groups without an own
  // unit. With one, the group keeps its head and that unit becomes an input of the parent's head.
  withUnit->mOwnUnit = own;
  withUnit->mHeadUnit = own;
  ChannelGroupI *under = group();
  ASSERT_EQ(host.master->addGroup(plain), KREL_OK);
  ASSERT_EQ(host.master->addGroup(withUnit), KREL_OK);
  ASSERT_EQ(plain->addGroup(under), KREL_OK);
  EXPECT_EQ(plain->mHeadUnit, target);
  EXPECT_EQ(under->mHeadUnit, target);
  EXPECT_EQ(withUnit->mHeadUnit, own);
  apply();
  DSPI *input = nullptr;
  ASSERT_EQ(target->getInput(0, &input, nullptr, 1), KREL_OK);
  EXPECT_EQ(input, own);

  TestGroupChannel *c = channels.emplace_back(std::make_unique<TestGroupChannel>()).get();
  // The head is in place before the join, so there is a unit to connect to the one the group
  // inherited.
  c->head = voiceHead;
  ASSERT_EQ(c->setChannelGroup(under), KREL_OK);
  apply();
  host.master->setDSPHead(other);  // the master has no own unit
  apply();
  EXPECT_EQ(under->mHeadUnit, other);
  EXPECT_EQ(withUnit->mHeadUnit, own);
  // Counted over both the join and the change of head.
  EXPECT_EQ(c->reentries, 1);
  ASSERT_EQ(other->getInput(0, &input, nullptr, 1), KREL_OK);
  EXPECT_EQ(input, voiceHead);

  // A group releases its own unit, so the pointer is taken away before TearDown releases the tree.
  // The lines below likewise drop the remaining references; the call on plain also clears the
  // group under it.
  withUnit->mOwnUnit = nullptr;  // the test's units are freed by the fixture
  withUnit->mHeadUnit = nullptr;
  c->setChannelGroup(nullptr);
  host.master->mHeadUnit = nullptr;
  plain->setDSPHead(nullptr);
}

TEST_F(KrelChannelGroup, MemoryReportCountsNameChildListAndOwnUnit) {
  ChannelGroupI *g = group();
  MemoryTracker tracker = {};
  EXPECT_EQ(g->getMemoryUsed(&tracker), KREL_OK);
  EXPECT_EQ(tracker.total(), sizeof(ChannelGroupI));

  // Three letters and the terminator, which are the 4 bytes expected in the total. The second
  // ChannelGroupI in that sum is the child list's head.
  g->mName = static_cast<char *>(KREL_Memory_Alloc(4));
  ASSERT_NE(g->mName, nullptr);
  strCopy(g->mName, "abc");
  ChannelGroupI *child = group();
  ASSERT_EQ(g->addGroup(child), KREL_OK);
  tracker = {};
  EXPECT_EQ(g->getMemoryUsed(&tracker), KREL_OK);
  EXPECT_EQ(tracker.total(), 2 * sizeof(ChannelGroupI) + 4);  // the child itself is not counted
  // The group never joined the master, so it is released here together with its child.
  EXPECT_EQ(g->release(true), KREL_OK);
}

TEST_F(KrelChannelGroup, SoftwareGroupReportIncludesItsChildren) {
  // The test never frees this block; that is left to release().
  void *memory = KREL_Memory_Calloc(sizeof(ChannelGroupSoftware));
  ASSERT_NE(memory, nullptr);
  ChannelGroupSoftware *software = new (memory) ChannelGroupSoftware();
  software->mSystem = &host;
  software->mOwnUnit = &software->mUnit;
  software->mHeadUnit = &software->mUnit;
  MemoryTracker tracker = {};
  EXPECT_EQ(software->getMemoryUsed(&tracker), KREL_OK);
  // The own unit is a member of the group, so it is already inside the group's size and must not
  // be added again.
  EXPECT_EQ(tracker.total(), sizeof(ChannelGroupSoftware));

  ChannelGroupI *child = group();
  ChannelGroupI *grandchild = group();
  ASSERT_EQ(child->addGroup(grandchild), KREL_OK);
  ASSERT_EQ(software->addGroup(child), KREL_OK);
  tracker = {};
  EXPECT_EQ(software->getMemoryUsed(&tracker), KREL_OK);
  // Own size and child list, then the child's own report (itself and its
  // child list, not its children).
  EXPECT_EQ(tracker.total(), sizeof(ChannelGroupSoftware) + 3 * sizeof(ChannelGroupI));
  // This group is not under the master either, yet its release hands the channel and the child to
  // the master, found through mSystem.
  TestGroupChannel *c = channelIn(software);
  EXPECT_EQ(software->release(false), KREL_OK);
  EXPECT_EQ(c->group, host.master);
  EXPECT_EQ(child->mParent, host.master);
}

TEST_F(KrelChannelGroup, ReleaseFreesTheOwnUnit) {
  static const KREL_DSP_DESCRIPTION_EX record = plainUnitDescription("own", 2, nullptr);
  DSPI *own = nullptr;
  ASSERT_EQ(system.createDSP(&record, &own), KREL_OK);  // the group releases it; its storage is ours
  DSPI *target = make(&record);
  host.master->mHeadUnit = target;
  ChannelGroupI *g = group();
  g->mOwnUnit = own;
  g->mHeadUnit = own;
  ASSERT_EQ(host.master->addGroup(g), KREL_OK);
  apply();
  EXPECT_EQ(g->release(false), KREL_OK);
  apply();
  DSPI *input = nullptr;
  // The own unit was the target's one input, so after the release there is no input 0 left to get.
  EXPECT_NE(target->getInput(0, &input, nullptr, 1), KREL_OK);
  host.master->mHeadUnit = nullptr;
  own->destroy();
}

}  // namespace
}  // namespace Krel
