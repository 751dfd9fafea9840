// The DSP graph host (DSPSystem::initGraph) as the graph's tests use it
// while the engine's system object does not exist: units from description
// records, one block mixed the way the output does, and a record of every
// graph-error notification. One test thread.
#ifndef KREL_TEST_SYSTEM_H
#define KREL_TEST_SYSTEM_H

#include "audio/src/krel_channel_emulated.h"
#include "audio/src/krel_channeli.h"
#include "audio/src/krel_channelpool.h"
#include "audio/src/krel_speakerlevels_pool.h"
#include "audio/src/krel_dspi.h"

#include <vector>

namespace Krel {

class TestSystem : public DSPSystem {
 public:
  using Settings = DSPGraphSettings;

  TestSystem();
  KREL_RESULT init(const Settings &settings);
  // Releases the sound-card unit and everything the system holds; units the
  // test created must be released first (every spare buffer is back).
  void close() { closeGraph(); }

  // A DSPFilter (implementation 0), DSPTarget (7) or DSPWaveTable (8) from
  // the record, the record's create callback run on it; 37 for other
  // implementations.
  KREL_RESULT createDSP(const KREL_DSP_DESCRIPTION_EX *description, DSPI **unitOut) {
    return createUnit(description, unitOut);
  }
  // Applies the pending requests and executes the sound-card unit for one
  // block under both DSP locks, advancing the mix tick and the DSP clock.
  KREL_RESULT mix(void *destination, uint32_t frames) { return mixBlock(destination, frames); }

  int errorCount;
  int lastErrorKind;
  DSPI *lastErrorUnit;

 private:
  static void recordError(DSPSystem *system, int kind, DSPI *unit, DSPI *other);
};

// A 3-D world the test sets: listeners, settings, a roll-off callback,
// and geometry whose line tests answer fixed occlusion values (queued
// requests finish when the test says).
class TestChannelWorld : public ChannelWorld {
 public:
  int listenerCount() override { return static_cast<int>(listeners.size()); }
  KREL_RESULT getListener(int index, ChannelListener *listenerOut) override;
  KREL_RESULT get3DSettings(float *doppler, float *distance, float *rolloff) override {
    *doppler = dopplerScale;
    *distance = distanceFactor;
    *rolloff = rolloffScale;
    return KREL_OK;
  }
  KREL_3D_ROLLOFFCALLBACK rolloffCallback() override { return callback; }
  bool settingsChanged() override { return changed; }
  bool geometryChanged() override { return false; }
  bool hasGeometry() override { return geometry; }
  KREL_RESULT lineTest(const KREL_VECTOR &, const KREL_VECTOR &, float *direct, float *reverb) override {
    ++lineTests;
    *direct = directOcclusion;
    *reverb = reverbOcclusion;
    return KREL_OK;
  }
  void queueOcclusion(int channelIndex, uint32_t handle, const KREL_VECTOR &) override {
    queuedIndex = channelIndex;
    queuedHandle = handle;
  }
  // The queued request finishes with the fixed values.
  bool takeOcclusion(int channelIndex, uint32_t *handle, float *direct, float *reverb, float *openness) override;
  uint32_t occlusionFadeMs() override { return fadeMs; }
  ReverbI *userReverb(int) override { return nullptr; }

  std::vector<ChannelListener> listeners{ChannelListener{}};
  float dopplerScale = 1.0f;
  float distanceFactor = 1.0f;
  float rolloffScale = 1.0f;
  KREL_3D_ROLLOFFCALLBACK callback = nullptr;
  bool changed = false;
  bool geometry = false;
  float directOcclusion = 0.0f;
  float reverbOcclusion = 0.0f;
  uint32_t fadeMs = 0;
  int lineTests = 0;
  int queuedIndex = -1;
  uint32_t queuedHandle = 0;
  bool finished = false;  // the queued request is done
};

// The system's channel side over a graph host: the channel array, the
// in-use, free and priority lists, the master channel group and master
// sound group, the list of sound groups, the speaker-level pool and the
// emulated output's voices. Every channel starts in the free list; the
// voices are pool-owned ChannelEmulated objects.
class TestChannelSystem : public ChannelHost, public GroupSystem, public SoundGroupSystem {
 public:
  TestChannelSystem();
  // 37 for counts below 1.
  KREL_RESULT init(DSPSystem *system, int channelCount, int emulatedCount, uint32_t flags);
  // Takes the first free channel and `voices` voices of the emulated pool,
  // plays the sound (reset) and advances the handle. A sound of a limited
  // sound group is admitted first (42 refused; a stolen channel is reused).
  KREL_RESULT play(SoundI *sound, bool paused, ChannelI **channelOut, int voices = 1);
  // Updates every channel in use, stops those that no longer play, then
  // runs the sound groups' pass.
  KREL_RESULT update(uint32_t elapsedMs);
  void close();
  // A sound group of this system at the tail of its list (null when the
  // pool refuses), limited to `maxAudible` with `behaviour`.
  SoundGroupI *newSoundGroup(int maxAudible, int behaviour, float fadeSpeed);
  // A channel group of this system with the master as parent.
  ChannelGroupI *newChannelGroup();

  // ChannelHost
  DSPSystem *dspSystem() override { return dsp; }
  ChannelGroupI *masterGroup() override { return &master; }
  LinkedListNode *priorityList() override { return &priority; }
  LinkedListNode *freeList() override { return &freeChannels; }
  LinkedListNode *inUseList() override { return &inUse; }
  ChannelPool *emulatedPool() override { return &pool; }
  SpeakerLevelsPool *speakerLevelsPool() override { return &levelsPool; }
  int speakerMode() override { return speakers ? speakers : (dsp ? dsp->speakerMode : 2); }
  int speakerCount() override { return speakers == 3 ? 6 : (dsp ? dsp->outputChannels : 2); }
  uint64_t mixerClock() override { return clock; }
  uint32_t initFlags() override { return flags; }
  float virtualThreshold() override { return threshold; }
  ChannelWorld *world() override { return threeD; }
  void resetUserReverbs(int) override {}
  void lockSoundList() override { ++soundListLocks; }
  void unlockSoundList() override { --soundListLocks; }
  void lockStreams() override { ++streamLocks; ++streamLockCalls; }
  void unlockStreams() override { --streamLocks; }

  // GroupSystem
  ChannelGroupI *getMasterChannelGroup() override { return &master; }
  void channelGroupReleased(ChannelGroupI *) override {}

  // SoundGroupSystem
  SoundGroupI *getMasterSoundGroup() override { return &masterSound; }
  LinkedListNode *soundGroupList() override { return &soundGroups; }
  SoundGroupChannel *channelInUse(int index) override;
  SoundGroupChannel *priorityChannel(int index) override;

  // Keys along the priority list from its head.
  std::vector<uint32_t> priorityKeys() const;

  DSPSystem *dsp = nullptr;
  std::vector<ChannelI> channels;
  std::vector<ChannelEmulated> emulated;
  ChannelPool pool;
  SpeakerLevelsPool levelsPool;
  ChannelGroupI master;
  SoundGroupI masterSound;
  LinkedListNode soundGroups;
  LinkedListNode priority;
  LinkedListNode freeChannels;
  LinkedListNode inUse;
  uint64_t clock = 0;
  uint32_t flags = 0;
  float threshold = 0.0f;
  TestChannelWorld *threeD = nullptr;
  int speakers = 0;  // a speaker mode in place of the graph's
  int soundListLocks = 0;  // held now
  int streamLocks = 0;     // held now
  int streamLockCalls = 0;
};

// A mono PCM16 sound of `frames` frames at `frequency`, not looping, whose
// loop spans it all: what the channel tests play on emulated voices.
void makeTestSound(SoundI *sound, uint32_t frames, float frequency = 44100.0f);

// A record for a plain unit with a name and a read callback (or none).
KREL_DSP_DESCRIPTION_EX unitDescription(const char *name, int channels, KREL_DSP_READCALLBACK read);

}  // namespace Krel

#endif
