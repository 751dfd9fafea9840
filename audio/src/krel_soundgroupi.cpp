/*
 * Holds the number of sounds heard in a group to a limit, at two moments: admitPlay decides when a
 * play is requested, and updateAll, given the elapsed time, runs the fade pass for groups that
 * mute. Both count plays from the group's sound list, while the fade pass also depends on the
 * channel list that placeChannel keeps sorted, since the position there decides who stays audible.
 * Release hands channels and sounds to the master group before the object frees itself.
 */
#include "audio/src/krel_soundgroupi.h"

#include "audio/src/krel_memory.h"
#include "audio/src/krel_soundi.h"

namespace Krel {

namespace {
SoundGroupChannel *channelOf(LinkedListNode *node) { return static_cast<SoundGroupChannel *>(node->data); }
}  // namespace

SoundGroupI::SoundGroupI()
    : mSystem(nullptr),
      mName(nullptr),
      mMaxAudible(-1),
      mBehaviour(BEHAVIOUR_FAIL),
      mCounter(-1),
      mMuteFadeSpeed(0.0f),
      mVolume(1.0f) {
  mNode.initNode();
  mNode.data = this;
  mSounds.initNode();
  mChannels.init(nullptr);
}

KREL_RESULT SoundGroupI::getNumPlaying(int *countOut) {
  if (!countOut) return KREL_ERR_INVALID_PARAM;
  int count = 0;
  for (LinkedListNode *n = mSounds.next; n != &mSounds; n = n->next) {
    count += static_cast<SoundI *>(n->data)->mPlayCount;
  }
  *countOut = count;
  return KREL_OK;
}

void SoundGroupI::moveToFront() {
  if (!mSystem) return;
  mNode.removeNode();
  mNode.addAfter(mSystem->soundGroupList());
}

void SoundGroupI::placeChannel(SoundGroupChannel *channel, uint32_t key) {
  SortedLink *link = channel->soundGroupLink();
  link->node.data = channel;
  link->place(&mChannels.node, key);
}

KREL_RESULT SoundGroupI::admitPlay(SoundGroupChannel **reuseOut, bool *startMutedOut) {
  if (!reuseOut || !startMutedOut) return KREL_ERR_INVALID_PARAM;
  *reuseOut = nullptr;
  *startMutedOut = false;
  // A negative limit means no limit. With a limit of 0 no play passes the comparison below, so the
  // behaviour alone decides.
  if (mMaxAudible < 0) return KREL_OK;
  int playing = 0;
  getNumPlaying(&playing);
  if (playing < mMaxAudible) return KREL_OK;
  if (mBehaviour == BEHAVIOUR_FAIL) return KREL_ERR_MAX_AUDIBLE;
  if (mBehaviour == BEHAVIOUR_MUTE) {
    *startMutedOut = true;
    return KREL_OK;
  }
  if (mBehaviour == BEHAVIOUR_STEAL_LOWEST && mSystem) {
    float lowest = 9999.0f;
    for (int i = 0; SoundGroupChannel *c = mSystem->channelInUse(i); ++i) {
      SoundI *sound = c->getCurrentSound();
      if (!sound || sound->mSoundGroup != this) continue;
      const float audibility = c->getAudibilityWithFade();
      // Strictly less, so of equally quiet channels the first by index is taken. With no candidate
      // *reuseOut stays null and the play is still admitted.
      if (audibility < lowest) {
        lowest = audibility;
        *reuseOut = c;
      }
    }
  }
  return KREL_OK;
}

KREL_RESULT SoundGroupI::update(uint32_t elapsedMs) {
  mCounter = 0;
  // next is read before the body runs because reapplyVolume can move this channel's node within
  // the list.
  for (LinkedListNode *n = mChannels.node.next, *next = n->next; n != &mChannels.node; n = next, next = n->next) {
    SoundGroupChannel *channel = channelOf(n);
    if (mBehaviour == BEHAVIOUR_MUTE && mMaxAudible >= 0) {
      // The rank counts from 1: with a limit of 2 the first two channels aim for 1.0 and the third
      // for 0.0.
      ++mCounter;
      channel->setFadeTarget(mCounter > mMaxAudible ? 0.0f : 1.0f);
    }
    const float fade = channel->getStartFade();
    const float target = channel->getFadeTarget();
    if (fade == target) continue;
    float next_fade = target;
    if (mMuteFadeSpeed >= 0.001f) {
      // With a fade speed of 2 seconds and 20 ms elapsed the step is 20 / 2000 = 0.01. Speeds
      // below 0.001 jump straight to the target, which also keeps 0 out of the divisor.
      const float step = static_cast<float>(elapsedMs) / (mMuteFadeSpeed * 1000.0f);
      next_fade = fade < target ? (fade + step > target ? target : fade + step)
                                : (fade - step < target ? target : fade - step);
    }
    channel->setStartFade(next_fade);
    channel->reapplyVolume();
  }
  return KREL_OK;
}

KREL_RESULT SoundGroupI::updateAll(SoundGroupSystem *system, uint32_t elapsedMs) {
  LinkedListNode *head = system->soundGroupList();
  // Each group is visited once even though idle ones move to the tail.
  int count = 0;
  for (LinkedListNode *n = head->next; n != head; n = n->next) ++count;
  LinkedListNode *n = head->next;
  for (int i = 0; i < count && n != head; ++i) {
    LinkedListNode *next = n->next;
    SoundGroupI *group = static_cast<SoundGroupI *>(n->data);
    group->mCounter = 0;
    int playing = 0;
    // Groups of the other behaviours are not counted, so they go to the tail without a fade pass.
    if (group->mBehaviour == BEHAVIOUR_MUTE) group->getNumPlaying(&playing);
    if (playing == 0) {
      n->removeNode();
      n->addBefore(head);
    } else {
      group->update(elapsedMs);
    }
    n = next;
  }
  return KREL_OK;
}

KREL_RESULT SoundGroupI::release() {
  SoundGroupI *master = mSystem ? mSystem->getMasterSoundGroup() : nullptr;
  if (master == this) return KREL_ERR_INVALID_HANDLE;
  if (master) {
    while (!mChannels.node.isEmpty()) {
      LinkedListNode *n = mChannels.node.next;
      SoundGroupChannel *channel = channelOf(n);
      SortedLink *link = channel->soundGroupLink();
      link->remove();
      channel->setStartFade(1.0f);
      channel->setFadeTarget(1.0f);
      // Key 0 marks the channel for the last loop, which runs once the sounds have joined the
      // master group, so that the channels find their place there.
      link->key = 0;
    }
    while (!mSounds.isEmpty()) static_cast<SoundI *>(mSounds.next->data)->setSoundGroup(master);
    for (int i = 0; SoundGroupChannel *c = mSystem->priorityChannel(i); ++i) {
      if (c->soundGroupLink()->key == 0) c->reapplyVolume();
    }
  }
  return releaseInternal();
}

KREL_RESULT SoundGroupI::releaseInternal() {
  if (mName) KREL_Memory_Free(mName);
  mName = nullptr;
  // Channels still listed must not keep links into the freed group.
  while (!mChannels.node.isEmpty()) reinterpret_cast<SortedLink *>(mChannels.node.next)->remove();
  for (LinkedListNode *n = mSounds.next, *next = n->next; n != &mSounds; n = next, next = n->next) {
    // The sounds outlive the group. This matters when there was no master group to take them.
    static_cast<SoundI *>(n->data)->mSoundGroup = nullptr;
    n->removeNode();
  }
  mNode.removeNode();
  this->~SoundGroupI();
  KREL_Memory_Free(this);
  return KREL_OK;
}

bool SoundGroupI::checkInvariants() const {
  bool ok = mChannels.key == kHeadKey && mBehaviour >= 0 && mBehaviour <= 2;
  ok = ok && isSortedList(&mChannels.node);
  for (const LinkedListNode *n = mSounds.next; n != &mSounds; n = n->next) {
    ok = ok && static_cast<const SoundI *>(n->data)->mSoundGroup == this;
  }
  KREL_ASSERT(ok);
  return ok;
}

}  // namespace Krel
