/*
 * Builds the fixtures that graph and channel tests run on: a graph that counts its errors, a
 * channel system with its lists and pools, and a world with fixed answers. In the channel system,
 * init fills the channel and voice arrays; play admits a sound, picks a channel, gives it voices
 * and starts it; update advances what plays and stops what has ended; close takes it all down.
 * Lists and pool hold plain pointers into the arrays, so the arrays must keep their size after
 * init.
 */
#include "tests/audio/support/KrelTestSystem.h"

#include "audio/src/krel_soundi.h"

#include <new>

#include <cstring>

namespace Krel {

TestSystem::TestSystem() : DSPSystem{}, errorCount(0), lastErrorKind(0), lastErrorUnit(nullptr) {}

void TestSystem::recordError(DSPSystem *system, int kind, DSPI *unit, DSPI *) {
  // The cast holds because init installs this callback on its own TestSystem.
  TestSystem *self = static_cast<TestSystem *>(system);
  ++self->errorCount;
  self->lastErrorKind = kind;
  self->lastErrorUnit = unit;
}

KREL_DSP_DESCRIPTION_EX unitDescription(const char *name, int channels, KREL_DSP_READCALLBACK read) {
  KREL_DSP_DESCRIPTION_EX d = {};
  // The record starts zeroed and one byte is held back, so a name that is too long is cut and
  // still ends in a zero.
  std::strncpy(d.name, name, sizeof d.name - 1);
  d.version = KREL_DSP_VERSION;
  d.channels = channels;
  d.read = read;
  d.sampleFormat = KREL_SOUND_FORMAT_PCMFLOAT;
  d.unitKind = KREL_DSP_IMPL_FILTER;
  return d;
}

KREL_RESULT TestSystem::init(const Settings &settings) {
  // Set before the graph is built, so that errors raised inside initGraph are counted too.
  graphError = recordError;
  return initGraph(settings);
}

TestChannelSystem::TestChannelSystem() {
  master.mSystem = this;
  masterSound.mSystem = this;
  // soundGroups must be a ring before masterSound joins it. As the first member, the master stays
  // ahead of the groups that newSoundGroup appends.
  soundGroups.initNode();
  masterSound.mNode.addBefore(&soundGroups);
  priority.initNode();
  freeChannels.initNode();
  inUse.initNode();
}

KREL_RESULT TestChannelSystem::init(DSPSystem *system, int channelCount, int emulatedCount, uint32_t initFlags) {
  if (channelCount < 1 || emulatedCount < 1) return KREL_ERR_INVALID_PARAM;
  dsp = system;
  flags = initFlags;
  levelsPool.init(channelCount, 8, 16);
  channels.resize(static_cast<size_t>(channelCount));
  for (int i = 0; i < channelCount; ++i) channels[static_cast<size_t>(i)].init(this, i);
  emulated.resize(static_cast<size_t>(emulatedCount));
  KREL_RESULT r = pool.init(nullptr, system, emulatedCount);
  // Stops at the first failure and returns that result; the pool keeps the address of each voice.
  for (int i = 0; r == KREL_OK && i < emulatedCount; ++i) r = pool.setChannel(i, &emulated[static_cast<size_t>(i)], nullptr);
  return r;
}

KREL_RESULT TestChannelSystem::play(SoundI *sound, bool paused, ChannelI **channelOut, int voices) {
  bool startMuted = false;
  ChannelI *channel = nullptr;
  if (SoundGroupI *group = sound->mSoundGroup) {
    SoundGroupChannel *reuse = nullptr;
    KREL_RESULT r = group->admitPlay(&reuse, &startMuted);
    if (r != KREL_OK) return r;
    if (reuse) {
      // The reused channel may still hold its old sound and voices, so it is stopped before it
      // gets new ones.
      channel = static_cast<ChannelI *>(reuse);
      channel->stopWithFlags(0x7F);
    }
  }
  if (!channel) {
    if (freeChannels.isEmpty()) return KREL_ERR_NO_FREE_CHANNEL;
    // The head is read but not unlinked here, so a failed voice allocation below leaves the
    // channel in the free list.
    channel = static_cast<ChannelI *>(freeChannels.next->data);
  }
  ChannelReal *found[ChannelI::kMaxVoices];
  // found has kMaxVoices slots, so voices must not exceed that.
  KREL_RESULT r = pool.allocateChannel(found, -1, voices, nullptr, 0);
  if (r != KREL_OK) return r;
  channel->setVoices(found, voices);
  r = channel->playSound(sound, paused, true, startMuted);
  if (r != KREL_OK) {
    // The voices are already attached, so a failed start has to stop the channel before the error
    // goes back.
    channel->stopWithFlags(0x56);
    return r;
  }
  channel->updateAudibility();
  channel->advanceHandle();
  *channelOut = channel;
  return KREL_OK;
}

KREL_RESULT TestChannelSystem::update(uint32_t elapsedMs) {
  // next is saved first because stopping a channel can take it out of this list.
  for (LinkedListNode *n = inUse.next, *next = n->next; n != &inUse; n = next, next = n->next) {
    ChannelI *channel = static_cast<ChannelI *>(n->data);
    channel->update(elapsedMs, false);
    // Starts false, so a call that leaves it unset counts as not playing and the channel is
    // stopped.
    bool playing = false;
    channel->isPlaying(&playing);
    if (!playing) channel->stopWithFlags(0x7F);
    KREL_ASSERT(channel->checkInvariants());
  }
  lockSoundList();
  KREL_RESULT r = SoundGroupI::updateAll(this, elapsedMs);
  unlockSoundList();
  return r;
}

// Channels stop first, while the groups, voices and level pool they use still exist; the pools go
// last.
void TestChannelSystem::close() {
  for (ChannelI &c : channels) {
    if (c.mVoices[0]) c.stopWithFlags(0x7F);
  }
  for (LinkedListNode *n = soundGroups.next, *next = n->next; n != &soundGroups; n = next, next = n->next) {
    SoundGroupI *group = static_cast<SoundGroupI *>(n->data);
    // masterSound is a member and not pool memory, so it is not released with the others.
    if (group != &masterSound) group->releaseInternal();
  }
  if (master.mChildList) {
    // The head's next is read afresh each turn, so the loop ends only once release has unlinked
    // the last child.
    LinkedListNode *head = &master.mChildList->mNode;
    while (!head->isEmpty()) ChannelGroupI::fromNode(head->next)->release(true);
    master.mChildList->~ChannelGroupI();
    KREL_Memory_Free(master.mChildList);
    master.mChildList = nullptr;
  }
  for (ChannelEmulated &v : emulated) v.close();
  if (pool.mVoices) KREL_Memory_Free(pool.mVoices);
  // Cleared so that a second close does not free the array again.
  pool.mVoices = nullptr;
  pool.mCount = 0;
  levelsPool.release();
}

SoundGroupI *TestChannelSystem::newSoundGroup(int maxAudible, int behaviour, float fadeSpeed) {
  void *memory = KREL_Memory_CallocType(sizeof(SoundGroupI), 0x80);
  if (!memory) return nullptr;
  SoundGroupI *group = new (memory) SoundGroupI();
  group->mSystem = this;
  group->mMaxAudible = maxAudible;
  group->mBehaviour = behaviour;
  group->mMuteFadeSpeed = fadeSpeed;
  // The place before the head of a ring is its tail, so groups stay in order of creation.
  group->mNode.addBefore(&soundGroups);
  return group;
}

ChannelGroupI *TestChannelSystem::newChannelGroup() {
  void *memory = KREL_Memory_CallocType(sizeof(ChannelGroupI), 0x40);
  if (!memory) return nullptr;
  ChannelGroupI *group = new (memory) ChannelGroupI();
  group->mSystem = this;
  // A group that cannot join the master is given back, and the caller sees null just as when the
  // pool refuses.
  if (master.addGroup(group) != KREL_OK) {
    group->release(false);
    return nullptr;
  }
  return group;
}

SoundGroupChannel *TestChannelSystem::channelInUse(int index) {
  for (LinkedListNode *n = inUse.next; n != &inUse; n = n->next) {
    // index counts down to the wanted node: 2 gives the third channel. A negative index or one
    // past the end gives null.
    if (index-- == 0) return static_cast<ChannelI *>(n->data);
  }
  return nullptr;
}

SoundGroupChannel *TestChannelSystem::priorityChannel(int index) {
  for (LinkedListNode *n = priority.next; n != &priority; n = n->next) {
    if (index-- == 0) return static_cast<ChannelI *>(n->data);
  }
  return nullptr;
}

KREL_RESULT TestChannelWorld::getListener(int index, ChannelListener *listenerOut) {
  if (index < 0 || index >= listenerCount()) return KREL_ERR_INVALID_PARAM;
  *listenerOut = listeners[static_cast<size_t>(index)];
  return KREL_OK;
}

bool TestChannelWorld::takeOcclusion(int channelIndex, uint32_t *handle, float *direct, float *reverb,
                                     float *openness) {
  // A finished request is handed over once, to the channel that queued it; in other cases the
  // outputs stay untouched. With reverbOcclusion at 0.25 the openness comes out as 0.75.
  if (!finished || channelIndex != queuedIndex) return false;
  finished = false;
  queuedIndex = -1;
  *handle = queuedHandle;
  *direct = directOcclusion;
  *reverb = reverbOcclusion;
  *openness = 1.0f - reverbOcclusion;
  return true;
}

// The length is in frames, so 22050 frames at 44100 Hz last half a second. Fields not set here,
// such as mSoundGroup, keep their values.
void makeTestSound(SoundI *sound, uint32_t frames, float frequency) {
  sound->mLength = frames;
  sound->mChannels = 1;
  sound->mDefaultFrequency = frequency;
  sound->mFormat = KREL_SOUND_FORMAT_PCM16;
  sound->mMode = KREL_MODE_LOOP_OFF;
  sound->mLoopStart = 0;
  sound->mLoopLength = frames;
  sound->mLoopCount = 0;
  sound->mPlayCount = 0;
  sound->mFlags = 0;
}

std::vector<uint32_t> TestChannelSystem::priorityKeys() const {
  std::vector<uint32_t> keys;
  for (const LinkedListNode *n = priority.next; n != &priority; n = n->next) keys.push_back(SortedLink::keyOf(n));
  return keys;
}

}  // namespace Krel
