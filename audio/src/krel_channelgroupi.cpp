/*
 * Keeps a tree of channel groups and passes volume, pitch, mute, pause and the DSP head down it to
 * child groups and their channels. A group stores its own settings plus an effective volume and
 * pitch, which are products along the parent chain; pause and mute are instead looked up by
 * climbing the parents. A change is stored first, then handed to the child groups, then each
 * channel has its own value applied again. The child list is a ring of nodes whose head is an
 * extra ChannelGroupI that marks the end of a walk and is no group of the tree.
 */
#include "audio/src/krel_channelgroupi.h"

#include "audio/src/krel_dspi.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_string.h"

#include <new>

namespace Krel {

namespace {
// Categories under which memory is reported to the tracker. The channel group one also tags the
// allocation of the child list's head.
constexpr uint32_t kMemtypeString = 0x2;
constexpr uint32_t kMemtypeChannelGroup = 0x40;
constexpr uint32_t kMemtypeDSP = 0x4000;
}  // namespace

ChannelGroupI::ChannelGroupI() { initFields(); }

// Volumes and pitches start at 1, so with no parent the effective values already equal 1 * 1 and
// the invariants hold before any update has run.
void ChannelGroupI::initFields() {
  mNode.initNode();
  mNode.data = this;
  mSystem = nullptr;
  mOwnUnit = nullptr;
  mHeadUnit = nullptr;
  mParent = nullptr;
  mChildList = nullptr;
  mChannels.initNode();
  mChannelCount = 0;
  mName = nullptr;
  mVolume = 1.0f;
  mEffectiveVolume = 1.0f;
  mDirectLevel = 1.0f;
  mReverbLevel = 1.0f;
  mPitch = 1.0f;
  mEffectivePitch = 1.0f;
  mMute = 0;
  mPaused = 0;
}

// The handle is the group's own address under another type, so null is the one bad handle detected
// here.
KREL_RESULT ChannelGroupI::validate(ChannelGroup *handle, ChannelGroupI **groupOut) {
  if (!handle) return KREL_ERR_INVALID_HANDLE;
  if (!groupOut) return KREL_ERR_INVALID_PARAM;
  *groupOut = reinterpret_cast<ChannelGroupI *>(handle);
  return KREL_OK;
}

// Counts the head of the child list but not the child groups themselves.
KREL_RESULT ChannelGroupI::getMemoryUsedImpl(MemoryTracker *tracker) {
  MemoryTracker::add(tracker, 0, kMemtypeChannelGroup, sizeof(*this));
  if (mName) MemoryTracker::add(tracker, 0, kMemtypeString, static_cast<uint32_t>(strLength(mName) + 1));
  if (mChildList) MemoryTracker::add(tracker, 0, kMemtypeChannelGroup, sizeof(ChannelGroupI));
  if (mOwnUnit) MemoryTracker::add(tracker, 0, kMemtypeDSP, sizeof(DSPI));
  return KREL_OK;
}

// Unlike the base version, this one also descends into the child groups, so one call reports the
// whole subtree. The first failure ends the walk.
KREL_RESULT ChannelGroupSoftware::getMemoryUsedImpl(MemoryTracker *tracker) {
  MemoryTracker::add(tracker, 0, kMemtypeChannelGroup, sizeof(*this));
  if (mName) MemoryTracker::add(tracker, 0, kMemtypeString, static_cast<uint32_t>(strLength(mName) + 1));
  if (!mChildList) return KREL_OK;
  MemoryTracker::add(tracker, 0, kMemtypeChannelGroup, sizeof(ChannelGroupI));
  LinkedListNode *head = &mChildList->mNode;
  for (LinkedListNode *n = head->next; n != head; n = n->next) {
    KREL_RESULT result = fromNode(n)->getMemoryUsed(tracker);
    if (result != KREL_OK) return result;
  }
  return KREL_OK;
}

// Clamps to 0..1, the range checkInvariants demands: 1.5 becomes 1 and -0.2 becomes 0.
KREL_RESULT ChannelGroupI::setVolume(float volume) {
  if (!(volume >= 0.0f)) volume = 0.0f;  // NaN too
  if (volume > 1.0f) volume = 1.0f;
  mVolume = volume;
  return updateVolume();
}

KREL_RESULT ChannelGroupI::getVolume(float *volumeOut) {
  if (!volumeOut) return KREL_ERR_INVALID_PARAM;
  *volumeOut = mVolume;
  return KREL_OK;
}

KREL_RESULT ChannelGroupI::getPaused(bool *pausedOut) {
  if (!pausedOut) return KREL_ERR_INVALID_PARAM;
  *pausedOut = mPaused != 0;
  return KREL_OK;
}

KREL_RESULT ChannelGroupI::updateVolume() {
  const float old = mEffectiveVolume;
  mEffectiveVolume = (mParent ? mParent->mEffectiveVolume : 1.0f) * mVolume;
  if (mChildList) {
    LinkedListNode *head = &mChildList->mNode;
    for (LinkedListNode *n = head->next; n != head; n = n->next) fromNode(n)->updateVolume();
  }
  // Tells the channels whether the group's product changed, since the volume handed back to them
  // is the one they already have.
  const bool force = old != mEffectiveVolume;
  return eachChannel([force](GroupChannel *channel) {
    float volume = 0.0f;
    if (channel->getVolume(&volume) == KREL_OK) channel->setVolume(volume, force);
    return KREL_OK;
  });
}

KREL_RESULT ChannelGroupI::updatePitch() {
  mEffectivePitch = (mParent ? mParent->mEffectivePitch : 1.0f) * mPitch;
  if (mChildList) {
    LinkedListNode *head = &mChildList->mNode;
    for (LinkedListNode *n = head->next; n != head; n = n->next) fromNode(n)->updatePitch();
  }
  return eachChannel([](GroupChannel *channel) {
    float frequency = 0.0f;
    if (channel->getFrequency(&frequency) == KREL_OK) channel->setFrequency(frequency);
    return KREL_OK;
  });
}

// With store false this is a refresh: the group's own flag stays as it is and the mute argument
// has no effect. The recursion uses that form, so muting a parent does not overwrite what the
// children were set to.
KREL_RESULT ChannelGroupI::setMute(bool mute, bool store) {
  if (store) mMute = mute ? 1 : 0;
  if (mChildList) {
    LinkedListNode *head = &mChildList->mNode;
    for (LinkedListNode *n = head->next; n != head; n = n->next) fromNode(n)->setMute(false, false);
  }
  return eachChannel([](GroupChannel *channel) {
    channel->setMute(channel->getOwnMute());
    return KREL_OK;
  });
}

// Works like setMute: store false keeps the group's flag and makes the channels take their own
// paused state again.
KREL_RESULT ChannelGroupI::setPaused(bool paused, bool store) {
  if (store) mPaused = paused ? 1 : 0;
  if (mChildList) {
    LinkedListNode *head = &mChildList->mNode;
    for (LinkedListNode *n = head->next; n != head; n = n->next) fromNode(n)->setPaused(false, false);
  }
  return eachChannel([](GroupChannel *channel) {
    bool own = false;
    if (channel->getPaused(&own) == KREL_OK) channel->setPaused(own);
    return KREL_OK;
  });
}

// One paused group on the way to the root is enough: a group with its own flag at 0 still counts
// as paused under a paused parent.
bool ChannelGroupI::effectivePaused() const {
  for (const ChannelGroupI *g = this; g; g = g->mParent) {
    if (g->mPaused) return true;
  }
  return false;
}

bool ChannelGroupI::effectiveMuted() const {
  for (const ChannelGroupI *g = this; g; g = g->mParent) {
    if (g->mMute) return true;
  }
  return false;
}

bool ChannelGroupI::isSelfOrAncestor(const ChannelGroupI *group) const {
  for (const ChannelGroupI *g = this; g; g = g->mParent) {
    if (g == group) return true;
  }
  return false;
}

// Moves the child here from wherever it was linked. If B lies under A, B.addGroup(A) is refused,
// because A is an ancestor of B.
KREL_RESULT ChannelGroupI::addGroup(ChannelGroupI *child) {
  // A group under itself would make every tree walk recurse for ever.
  if (!child || isSelfOrAncestor(child)) return KREL_ERR_INVALID_PARAM;
  if (!mChildList) {
    void *memory = KREL_Memory_CallocType(sizeof(ChannelGroupI), kMemtypeChannelGroup);
    if (!memory) return KREL_ERR_MEMORY;
    mChildList = new (memory) ChannelGroupI();
  }
  child->mNode.removeNode();
  if (child->mOwnUnit) child->mOwnUnit->disconnectAll(0, 1);
  child->mParent = nullptr;
  // Inserting before the head of a ring puts the child at the end of the list.
  child->mNode.addBefore(&mChildList->mNode);
  if (mHeadUnit) {
    KREL_RESULT result = child->mOwnUnit ? mHeadUnit->addInput(child->mOwnUnit, nullptr) : child->setDSPHead(mHeadUnit);
    if (result != KREL_OK) return result;
  }
  // The parent must be set before the refreshes below, since updateVolume and updatePitch multiply
  // by the parent's effective values.
  child->mParent = this;
  child->setPaused(false, false);
  child->setMute(false, false);
  child->updateVolume();
  child->updatePitch();
  return KREL_OK;
}

// A group with its own unit keeps its head, and the call succeeds unchanged. Without one, the
// group and its children share the unit passed in, and each channel is taken off the old head
// before it is attached again.
KREL_RESULT ChannelGroupI::setDSPHead(DSPI *unit) {
  if (mOwnUnit) return KREL_OK;
  DSPI *old = mHeadUnit;
  mHeadUnit = unit;
  if (mChildList) {
    LinkedListNode *head = &mChildList->mNode;
    for (LinkedListNode *n = head->next; n != head; n = n->next) {
      KREL_RESULT result = fromNode(n)->setDSPHead(unit);
      if (result != KREL_OK) return result;
    }
  }
  return eachChannel([this, old](GroupChannel *channel) -> KREL_RESULT {
    DSPI *channelHead = nullptr;
    if (channel->getDSPHead(&channelHead) != KREL_OK || !channelHead) return KREL_OK;
    if (old) {
      KREL_RESULT result = old->disconnectFrom(channelHead, nullptr);
      if (result != KREL_OK) return result;
    }
    return channel->setChannelGroupInternal(this, true, true);
  });
}

// Destroys the group, so the pointer is dead on return. With children true the subtree goes first;
// otherwise the child groups pass to the master group. Channels go to the master in both cases.
KREL_RESULT ChannelGroupI::release(bool children) {
  if (children && mChildList) {
    LinkedListNode *head = &mChildList->mNode;
    // The next node is fetched before the release, because releasing a child frees the node that
    // the walk stands on.
    for (LinkedListNode *n = head->next, *next = n->next; n != head; n = next, next = n->next) {
      fromNode(n)->release(true);
    }
  }
  ChannelGroupI *master = mSystem ? mSystem->getMasterChannelGroup() : nullptr;
  if (master && master != this) {
    while (!mChannels.isEmpty()) {
      LinkedListNode *first = mChannels.next;
      if (channelFromNode(first)->setChannelGroup(master) != KREL_OK || mChannels.next == first) {
        first->removeNode();  // a channel that cannot move must not hold the loop
        mChannelCount--;
      }
    }
  }
  // If both pointers name one unit, it is released once. A head without an own unit came from
  // setDSPHead and belongs elsewhere, so it is just forgotten.
  if (mOwnUnit) {
    if (mHeadUnit && mHeadUnit != mOwnUnit) {
      mHeadUnit->release(0);
      mOwnUnit->release(1);
    } else {
      mOwnUnit->release(0);
    }
    mOwnUnit = nullptr;
  }
  mHeadUnit = nullptr;
  if (mName) {
    KREL_Memory_Free(mName);
    mName = nullptr;
  }
  if (mChildList) {
    LinkedListNode *head = &mChildList->mNode;
    for (LinkedListNode *n = head->next, *next = n->next; n != head; n = next, next = n->next) {
      ChannelGroupI *child = fromNode(n);
      if (master && master != this) {
        master->addGroup(child);
      }
      // A child taken over by the master has a new parent by now, so this matches those still
      // linked under this group.
      if (child->mNode.next != &child->mNode && child->mParent == this) {
        child->mNode.removeNode();  // no master to take it: it stands alone
        child->mParent = nullptr;
      }
    }
    mChildList->~ChannelGroupI();
    KREL_Memory_Free(mChildList);
    mChildList = nullptr;
  }
  if (mSystem) mSystem->channelGroupReleased(this);
  mNode.removeNode();
  this->~ChannelGroupI();
  KREL_Memory_Free(this);
  return KREL_OK;
}

// The exact float comparisons hold because updateVolume and updatePitch compute the same products;
// changing a parent's effective value without updating its children breaks them.
bool ChannelGroupI::checkInvariants() const {
  KREL_ASSERT(mVolume >= 0.0f && mVolume <= 1.0f);
  KREL_ASSERT(mEffectiveVolume == (mParent ? mParent->mEffectiveVolume : 1.0f) * mVolume);
  KREL_ASSERT(mEffectivePitch == (mParent ? mParent->mEffectivePitch : 1.0f) * mPitch);
  KREL_ASSERT(!mParent || !mParent->isSelfOrAncestor(this));
  int count = 0;
  for (const LinkedListNode *n = mChannels.next; n != &mChannels; n = n->next) count++;
  KREL_ASSERT(count == mChannelCount);
  if (mParent) {
    KREL_ASSERT(mParent->mChildList);
    bool found = false;
    const LinkedListNode *head = &mParent->mChildList->mNode;
    for (const LinkedListNode *n = head->next; n != head; n = n->next) found = found || n == &mNode;
    KREL_ASSERT(found);
  }
  return mVolume >= 0.0f && mVolume <= 1.0f && count == mChannelCount;
}

KREL_RESULT ChannelGroup::setVolume(float volume) {
  ChannelGroupI *group = nullptr;
  KREL_RESULT result = ChannelGroupI::validate(this, &group);
  return result != KREL_OK ? result : group->setVolume(volume);
}

KREL_RESULT ChannelGroup::getVolume(float *volumeOut) {
  ChannelGroupI *group = nullptr;
  KREL_RESULT result = ChannelGroupI::validate(this, &group);
  return result != KREL_OK ? result : group->getVolume(volumeOut);
}

KREL_RESULT ChannelGroup::setMute(bool mute) {
  ChannelGroupI *group = nullptr;
  KREL_RESULT result = ChannelGroupI::validate(this, &group);
  return result != KREL_OK ? result : group->setMute(mute, true);
}

// The master group is refused, as it takes over the channels and child groups of the others.
// Children survive this call.
KREL_RESULT ChannelGroup::release() {
  ChannelGroupI *group = reinterpret_cast<ChannelGroupI *>(this);
  if (group->mSystem && group->mSystem->getMasterChannelGroup() == group) return KREL_ERR_INVALID_HANDLE;
  group->release(false);
  return KREL_OK;
}

}  // namespace Krel
