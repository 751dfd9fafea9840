// A channel and a system as the channel groups see them, for unit tests of
// the groups whose inputs a real channel cannot set one by one: the channel
// keeps its own settings and records what its group made of them (volume
// times the group's effective volume, mute and pause up the group chain).
#ifndef KREL_TEST_GROUP_CHANNEL_H
#define KREL_TEST_GROUP_CHANNEL_H

#include "audio/src/krel_channelgroupi.h"

namespace Krel {

class TestGroupChannel : public GroupChannel {
 public:
  TestGroupChannel();
  ~TestGroupChannel();

  KREL_RESULT getVolume(float *volumeOut) override;
  KREL_RESULT setVolume(float volume, bool force) override;
  KREL_RESULT getFrequency(float *frequencyOut) override;
  KREL_RESULT setFrequency(float frequency) override;
  KREL_RESULT getPaused(bool *pausedOut) override;
  KREL_RESULT setPaused(bool paused) override;
  bool getOwnMute() override { return ownMute; }
  KREL_RESULT setMute(bool mute) override;
  KREL_RESULT getDSPHead(DSPI **headOut) override;
  KREL_RESULT setChannelGroup(ChannelGroupI *group) override;
  KREL_RESULT setChannelGroupInternal(ChannelGroupI *group, bool reapply, bool passThrough) override;

  LinkedListNode groupNode;  // data = this
  ChannelGroupI *group;
  DSPI *head;
  float volume;
  float frequency;
  bool ownMute;
  bool ownPaused;
  // What reached the voices.
  float appliedVolume;  // 0 while muted
  float appliedFrequency;
  bool effectiveMute;
  bool effectivePaused;
  int forcedCount;
  int reentries;
};

class TestGroupSystem : public GroupSystem {
 public:
  ChannelGroupI *getMasterChannelGroup() override { return master; }
  void channelGroupReleased(ChannelGroupI *released) override {
    if (musicGroup == released) musicGroup = nullptr;
  }
  ChannelGroupI *master = nullptr;
  ChannelGroupI *musicGroup = nullptr;
};

// A pool-made group of the system (null when the pool refuses).
ChannelGroupI *newTestChannelGroup(GroupSystem *system);

}  // namespace Krel

#endif
