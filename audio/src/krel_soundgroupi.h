// Sound groups: limit how many sounds of a kind are heard at once, by
// refusing plays, stealing the quietest channel, or fading the channels
// beyond the limit to silence.
// Invariants (checkInvariants): the channel list is ordered by group-order
// key, smallest (most audible) first, and its head's key is 0xFFFFFFFF;
// every sound in the sound list names this group; behaviour is 0, 1 or 2.
// Threads: the engine's API thread, under the system's sound-list lock.
#ifndef KREL_SOUNDGROUPI_H
#define KREL_SOUNDGROUPI_H

#include "audio/src/krel_linkedlist.h"
#include "audio/src/krel_types.h"

#include <cstdint>

namespace Krel {

class SoundGroupI;
class SoundI;

// What a sound group asks of a playing channel; the channel object
// implements it.
class SoundGroupChannel {
 public:
  // The channel's group-order link (data = this interface).
  virtual SortedLink *soundGroupLink() = 0;
  virtual float getStartFade() = 0;
  virtual float getFadeTarget() = 0;
  virtual void setStartFade(float fade) = 0;
  virtual void setFadeTarget(float fade) = 0;
  virtual float getAudibilityWithFade() = 0;
  // The sound the first voice plays, or null.
  virtual SoundI *getCurrentSound() = 0;
  // Re-applies the channel's own volume with force: its audibility and its
  // place in the group's channel list follow.
  virtual KREL_RESULT reapplyVolume() = 0;

 protected:
  ~SoundGroupChannel() = default;
};

// What a sound group asks of its system; the system object implements it.
class SoundGroupSystem {
 public:
  virtual SoundGroupI *getMasterSoundGroup() = 0;
  // Sentinel of the system's list of sound groups (each group's node).
  virtual LinkedListNode *soundGroupList() = 0;
  // The channels in use (index from 0; null past the last).
  virtual SoundGroupChannel *channelInUse(int index) = 0;
  // The channels of the priority list (index from 0; null past the last)
  // with their group-order keys.
  virtual SoundGroupChannel *priorityChannel(int index) = 0;

 protected:
  ~SoundGroupSystem() = default;
};

class SoundGroupI {
 public:
  static constexpr uint32_t kHeadKey = 0xFFFFFFFF;
  enum Behaviour : int32_t { BEHAVIOUR_FAIL = 0, BEHAVIOUR_MUTE = 1, BEHAVIOUR_STEAL_LOWEST = 2 };

  SoundGroupI();

  KREL_RESULT getNumPlaying(int *countOut);
  // 36 on the system's master group; else the group's channels and sounds
  // return to full level and to the master group, and the group is freed.
  KREL_RESULT release();
  KREL_RESULT releaseInternal();

  // At a play of one of the group's sounds: 42 when the limit refuses it;
  // else *reuseOut is the channel to take over (behaviour 2, or null) and
  // *startMutedOut whether the new channel starts faded out (behaviour 1).
  KREL_RESULT admitPlay(SoundGroupChannel **reuseOut, bool *startMutedOut);
  // Links the channel's node by its key (equal keys keep arrival order).
  void placeChannel(SoundGroupChannel *channel, uint32_t key);
  // The group's fade pass for `elapsedMs` of time.
  KREL_RESULT update(uint32_t elapsedMs);
  // Every group of the system's list: the pass, moving idle groups to the tail.
  static KREL_RESULT updateAll(SoundGroupSystem *system, uint32_t elapsedMs);
  // Moves the group to the front of its system's list.
  void moveToFront();

  bool checkInvariants() const;

  LinkedListNode mNode;  // in the system's list; data = this
  SoundGroupSystem *mSystem;
  LinkedListNode mSounds;     // each sound's group link
  SortedLink mChannels;       // head, key 0xFFFFFFFF
  char *mName;
  int32_t mMaxAudible;
  int32_t mBehaviour;
  int32_t mCounter;
  float mMuteFadeSpeed;  // seconds for a full fade
  float mVolume;
};

}  // namespace Krel

#endif
