// Channel groups: a tree of groups setting volume, pitch, mute and pause of
// their channels together and giving them a common DSP head unit.
// Invariants (checkInvariants): the effective volume is volume x the
// parent's effective volume (1 without parent), likewise the pitch; volume
// is within 0..1; the channel count equals the length of the channel list;
// a group is never its own ancestor; a group with a parent is linked in
// the parent's child list.
// Threads: the engine's API thread; graph changes go through the DSP
// units' queued requests.
#ifndef KREL_CHANNELGROUPI_H
#define KREL_CHANNELGROUPI_H

#include "audio/src/krel_dspi.h"
#include "audio/src/krel_linkedlist.h"
#include "audio/src/krel_types.h"

#include <cstdint>

namespace Krel {

class ChannelGroupI;
class DSPI;
class MemoryTracker;

// What a group asks of the channels it holds; the channel object
// implements it. Each channel links its group node (data = the channel)
// into its group's channel list and keeps the group's channel count.
class GroupChannel {
 public:
  virtual KREL_RESULT getVolume(float *volumeOut) = 0;
  virtual KREL_RESULT setVolume(float volume, bool force) = 0;
  virtual KREL_RESULT getFrequency(float *frequencyOut) = 0;
  virtual KREL_RESULT setFrequency(float frequency) = 0;
  virtual KREL_RESULT getPaused(bool *pausedOut) = 0;
  virtual KREL_RESULT setPaused(bool paused) = 0;
  // Own mute flag; setMute recomputes the effective mute up the group chain.
  virtual bool getOwnMute() = 0;
  virtual KREL_RESULT setMute(bool mute) = 0;
  virtual KREL_RESULT getDSPHead(DSPI **headOut) = 0;
  // Moves the channel to another group (unlinks, links, re-applies).
  virtual KREL_RESULT setChannelGroup(ChannelGroupI *group) = 0;
  // Re-enters `group`: connects the channel's head to the group's head
  // unit and, with reapply, re-applies volume, pitch, mute and pause.
  virtual KREL_RESULT setChannelGroupInternal(ChannelGroupI *group, bool reapply, bool passThrough) = 0;

 protected:
  ~GroupChannel() = default;
};

// What a group asks of its system; the system object implements it.
class GroupSystem {
 public:
  virtual ChannelGroupI *getMasterChannelGroup() = 0;
  // The group is being freed: the output forgets it as its music group.
  virtual void channelGroupReleased(ChannelGroupI *group) = 0;

 protected:
  ~GroupSystem() = default;
};

class ChannelGroup;

class ChannelGroupI {
 public:
  ChannelGroupI();
  virtual ~ChannelGroupI() = default;

  virtual KREL_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
  virtual KREL_RESULT getMemoryUsed(MemoryTracker *tracker) { return getMemoryUsedImpl(tracker); }

  // 36 for a null handle, 37 for a null out-pointer.
  static KREL_RESULT validate(ChannelGroup *handle, ChannelGroupI **groupOut);

  // Resets every field as a new group (lists empty, levels 1.0).
  void initFields();

  KREL_RESULT setVolume(float volume);
  KREL_RESULT getVolume(float *volumeOut);
  KREL_RESULT setMute(bool mute, bool store);
  KREL_RESULT setPaused(bool paused, bool store);
  KREL_RESULT getPaused(bool *pausedOut);
  // 37 for a null child, for this group or for one of its ancestors; 43
  // when the child list cannot be had; a DSP connection failure is
  // returned with the child linked but its parent not yet set.
  KREL_RESULT addGroup(ChannelGroupI *child);
  KREL_RESULT release(bool children);
  KREL_RESULT updateVolume();
  KREL_RESULT updatePitch();
  KREL_RESULT setDSPHead(DSPI *unit);

  // The own flag or that of any group up the parent chain.
  bool effectivePaused() const;
  bool effectiveMuted() const;
  // Whether `group` is this group or one of its ancestors.
  bool isSelfOrAncestor(const ChannelGroupI *group) const;
  bool checkInvariants() const;

  static ChannelGroupI *fromNode(LinkedListNode *node) { return static_cast<ChannelGroupI *>(node->data); }
  static GroupChannel *channelFromNode(LinkedListNode *node) { return static_cast<GroupChannel *>(node->data); }

  // Calls f on each channel that is in the list when the walk begins, once,
  // in list order, until f fails (its result is returned). A channel that
  // re-enters the group (its voices exchanged, or its head moved) goes to
  // the tail, past the channel that was last.
  template <typename F>
  KREL_RESULT eachChannel(F f) {
    if (mChannels.isEmpty()) return KREL_OK;
    LinkedListNode *last = mChannels.prev;
    for (LinkedListNode *n = mChannels.next;;) {
      LinkedListNode *next = n->next;
      KREL_RESULT result = f(channelFromNode(n));
      if (result != KREL_OK) return result;
      if (n == last || next == &mChannels) return KREL_OK;
      n = next;
    }
  }

  LinkedListNode mNode;  // data = this
  GroupSystem *mSystem;
  DSPI *mOwnUnit;
  DSPI *mHeadUnit;
  ChannelGroupI *mParent;
  ChannelGroupI *mChildList;  // dummy group whose node heads the child list, or null
  LinkedListNode mChannels;   // sentinel; each node's data is the GroupChannel
  int32_t mChannelCount;
  char *mName;
  float mVolume;
  float mEffectiveVolume;
  float mDirectLevel;
  float mReverbLevel;
  float mPitch;
  float mEffectivePitch;
  uint8_t mMute;
  uint8_t mPaused;
};

// A group of the software mixer: its own unit lives in the group's storage
// (the group's release releases it without freeing it).
class ChannelGroupSoftware : public ChannelGroupI {
 public:
  // Own size (the unit included), name, child list, then every child
  // group's report; the first failure is returned.
  KREL_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;
  KREL_RESULT getMemoryUsed(MemoryTracker *tracker) override { return getMemoryUsedImpl(tracker); }

  DSPFilter mUnit;
};

// The public handle: the object's address.
class ChannelGroup {
 public:
  KREL_RESULT setVolume(float volume);
  KREL_RESULT getVolume(float *volumeOut);
  KREL_RESULT setMute(bool mute);
  // 36 on the system's master group; else releases the group, children 0.
  KREL_RESULT release();
};

}  // namespace Krel

#endif
