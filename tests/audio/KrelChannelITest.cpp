// The virtual channel over emulated voices: plain settings, play and stop,
// lingering, positions, the end callback, audibility keys and the priority
// list, and the exchange of voices when a channel goes virtual.
#include "audio/src/krel_channel_emulated.h"
#include "audio/src/krel_channeli.h"
#include "audio/src/krel_output_software.h"
#include "audio/src/krel_sample.h"
#include "audio/src/krel_soundi.h"
#include "tests/audio/support/KrelPlayingSystem.h"
#include "tests/audio/support/KrelSystemGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace Krel {
namespace {

// Records what logCallback receives. In these tests type 0 is the end of play, type 1 a change
// between real and virtual with first telling whether the channel is now virtual, and type 2 a
// sync point with first as its index. Setting restart makes the next end callback play
// restartSound on that channel.
struct CallbackLog {
  std::vector<int> types;
  std::vector<intptr_t> firsts;
  ChannelI *restart = nullptr;
  SoundI *restartSound = nullptr;
};
// The callback gets no pointer back to its test, so it finds the log here. The fixture sets it for
// the length of one test.
CallbackLog *gLog = nullptr;

KREL_RESULT logCallback(uint32_t, int type, void *first, void *) {
  gLog->types.push_back(type);
  gLog->firsts.push_back(reinterpret_cast<intptr_t>(first));
  if (type == 0 && gLog->restart) {
    ChannelI *c = gLog->restart;
    // Cleared before playSound, so an end reported later cannot restart the channel again.
    gLog->restart = nullptr;
    c->playSound(gLog->restartSound, false, true, false);
  }
  return KREL_OK;
}

// The host is not started in SetUp because tests choose their own flags and channel count; each
// test calls start() before it touches the system or the pool.
class KrelChannelI : public ::testing::Test {
 protected:
  void SetUp() override { gLog = &log; }
  void TearDown() override {
    // Stopped while gLog is still set, since channels that end during the stop may still report to
    // the callback. One test also stops the host itself, so this can be a second stop.
    host.stop();
    gLog = nullptr;
  }
  void start(uint32_t flags = 0, int channels = 4) { ASSERT_EQ(host.start(channels, flags), KREL_OK); }
  ChannelI *play(SoundI *sound, bool paused = false) { return host.play(sound, paused); }
  SoundI *newSound(uint32_t frames, KREL_MODE mode = 0) { return host.sound(frames, 44100.0f, mode); }
  ChannelPool &pool() { return *host.emulated(); }
  PlayingSystem host;
  CallbackLog log;
};

TEST_F(KrelChannelI, ClampsVolumeAndPan) {
  start();
  SoundI &sound = *newSound(1000);
  ChannelI *c = play(&sound);
  struct Case {
    float in, volume;
  } volumes[] = {{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.4f, 0.4f}};
  for (const Case &k : volumes) {
    EXPECT_EQ(c->setVolume(k.in), KREL_OK);
    // Starts outside 0..1 so that an unwritten result shows; 9 does the same for pan below.
    float v = -1;
    EXPECT_EQ(c->getVolume(&v), KREL_OK);
    EXPECT_EQ(v, k.volume) << k.in;
  }
  struct PanCase {
    float in, pan;
  } pans[] = {{2.0f, 1.0f}, {-3.0f, -1.0f}, {0.25f, 0.25f}};
  for (const PanCase &k : pans) {
    EXPECT_EQ(c->setPan(k.in), KREL_OK);
    float p = 9;
    EXPECT_EQ(c->getPan(&p), KREL_OK);
    EXPECT_EQ(p, k.pan);
  }
  EXPECT_EQ(c->setDelay(4, 0, 0), KREL_ERR_INVALID_PARAM);
  // -1 is the lowest count, standing for an endless loop.
  EXPECT_EQ(c->setLoopCount(-2), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(c->setLoopPoints(0, 1, 10, 8), KREL_ERR_FORMAT);
  // Start and end name the same point in the same unit, and a loop must end after it starts.
  EXPECT_EQ(c->setLoopPoints(10, 2, 10, 2), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(c->getVolume(nullptr), KREL_ERR_INVALID_PARAM);
  EXPECT_TRUE(c->checkInvariants());
}

// Numbers a program hands in that are no numbers, or infinite, never reach
// the stored settings or the priority key.
TEST_F(KrelChannelI, NonNumbersAndInfinitiesAreBounded) {
  start();
  SoundI &sound = *newSound(1000);
  ChannelI *c = play(&sound);
  const float nan = std::nanf("");
  const float inf = HUGE_VALF;
  struct Case {
    // A NaN gives the low end for volume but the centre for pan, while infinities go to the nearer
    // end of each range.
    float in, volume, pan;
  } cases[] = {{nan, 0.0f, 0.0f}, {inf, 1.0f, 1.0f}, {-inf, 0.0f, -1.0f}};
  for (const Case &k : cases) {
    // Starting from 0.5 means the expected value must come from this call and cannot be left over
    // from the case before.
    ASSERT_EQ(c->setVolume(0.5f), KREL_OK);
    EXPECT_EQ(c->setVolume(k.in), KREL_OK);
    EXPECT_EQ(c->mVolume, k.volume) << k.in;
    // The key is priority * 1001 + 1000 - volume * 1000. At priority 128 that gives 128128 at full
    // volume and 129128 at silence, so a NaN that got through would spoil the sort order.
    EXPECT_EQ(c->mPriorityLink.key, 128u * 1001 + 1000 - static_cast<uint32_t>(k.volume * 1000)) << k.in;
    ASSERT_EQ(c->setPan(0.5f), KREL_OK);
    EXPECT_EQ(c->setPan(k.in), KREL_OK);
    EXPECT_EQ(c->mPan, k.pan) << k.in;
    EXPECT_TRUE(c->checkInvariants()) << k.in;
  }
  ASSERT_EQ(c->setFrequency(22050.0f), KREL_OK);
  // Unlike volume and pan, a NaN frequency is ignored: the call answers KREL_OK and 22050 stays.
  // Infinity is cut to the voice's own maximum.
  EXPECT_EQ(c->setFrequency(nan), KREL_OK);
  EXPECT_EQ(c->mFrequency, 22050.0f);
  EXPECT_EQ(c->setFrequency(inf), KREL_OK);
  EXPECT_EQ(c->mFrequency, c->mVoices[0]->mMaxFrequency);
}

TEST_F(KrelChannelI, LoopPointsInBytesFollowTheFormatAndNeverWrap) {
  start();
  SoundI &sound = *newSound(1000);  // mono PCM16: two bytes a frame
  ChannelI *c = play(&sound);
  // The end is inclusive, so the length is end - start + 1. Bytes 100 and 399 are frames 50 and
  // 199, a length of 150; byte 1999 is frame 999, and from 10 that is 990; 10 ms is frame 441,
  // which gives 442. Byte 2000 is frame 1000, one past the last. 0xFFFFFFFF ms comes to more
  // frames than 32 bits can hold.
  struct Case {
    uint32_t start;
    KREL_TIMEUNIT startUnit;
    uint32_t end;
    KREL_TIMEUNIT endUnit;
    KREL_RESULT result;
    uint32_t loopStart, loopLength;
  } cases[] = {
      {100, KREL_TIMEUNIT_PCMBYTES, 399, KREL_TIMEUNIT_PCMBYTES, KREL_OK, 50, 150},
      {10, KREL_TIMEUNIT_PCM, 1999, KREL_TIMEUNIT_PCMBYTES, KREL_OK, 10, 990},
      {0, KREL_TIMEUNIT_PCM, 10, KREL_TIMEUNIT_MS, KREL_OK, 0, 442},
      {0, KREL_TIMEUNIT_PCM, 2000, KREL_TIMEUNIT_PCMBYTES, KREL_ERR_INVALID_PARAM, 0, 0},
      // The last frame a position can name: its loop would be 2^32 long.
      {0, KREL_TIMEUNIT_PCM, 0xFFFFFFFFu, KREL_TIMEUNIT_PCM, KREL_ERR_INVALID_PARAM, 0, 0},
      {0, KREL_TIMEUNIT_PCM, 0xFFFFFFFFu, KREL_TIMEUNIT_MS, KREL_ERR_INVALID_PARAM, 0, 0},
  };
  for (const Case &k : cases) {
    // A marker no case expects, so a refused call can be seen to have left the voice's loop
    // untouched.
    c->mVoices[0]->mLoop.loopStart = 7;
    c->mVoices[0]->mLoop.loopLength = 7;
    EXPECT_EQ(c->setLoopPoints(k.start, k.startUnit, k.end, k.endUnit), k.result) << k.end;
    if (k.result != KREL_OK) {
      EXPECT_EQ(c->mVoices[0]->mLoop.loopLength, 7u) << k.end;
      continue;
    }
    EXPECT_EQ(c->mVoices[0]->mLoop.loopStart, k.loopStart) << k.end;
    EXPECT_EQ(c->mVoices[0]->mLoop.loopLength, k.loopLength) << k.end;
  }
}

TEST_F(KrelChannelI, UnchangedVolumeWithoutForceLeavesThePriorityList) {
  start();
  SoundI &sound = *newSound(1000);
  ChannelI *c = play(&sound);
  ASSERT_EQ(c->setVolume(0.5f), KREL_OK);
  EXPECT_EQ(c->mPriorityLink.key, 128u * 1001 + 500);
  // A key changed behind the channel's back stays until a real change.
  c->mPriorityLink.key = 7;
  EXPECT_EQ(c->setVolume(0.5f, 0), KREL_OK);
  EXPECT_EQ(c->mPriorityLink.key, 7u);
  // Forcing recomputes the key from the stored settings and so replaces the 7.
  EXPECT_EQ(c->setVolume(0.5f, 1), KREL_OK);
  EXPECT_EQ(c->mPriorityLink.key, 128u * 1001 + 500);
}

TEST_F(KrelChannelI, SecondStopGivesZeroAndHandleOnePastThePlayHandle) {
  start();
  SoundI &sound = *newSound(1000);
  ChannelI *c = play(&sound);
  // Read before the stop, because stopping advances the channel's handle. Handles a program kept
  // from the play then no longer match.
  uint32_t played = c->mHandle;
  EXPECT_EQ(handleGeneration(played), 1u);
  EXPECT_EQ(sound.mPlayCount, 1);
  EXPECT_EQ(c->stop(), KREL_OK);
  EXPECT_EQ(c->mHandle, advanceHandle(played));
  EXPECT_EQ(sound.mPlayCount, 0);
  EXPECT_EQ(pool().mInUse, 0);
  // The channel is back at the front of the free list, without voices.
  EXPECT_EQ(host.system->mFreeList.next, &c->mSystemNode);
  // The voices went back to the pool with the first stop, so this one answers
  // KREL_ERR_INVALID_HANDLE and must not advance the handle a second time.
  EXPECT_EQ(c->stop(), KREL_ERR_INVALID_HANDLE);
  EXPECT_EQ(c->mHandle, advanceHandle(played));
  // A stop on a channel whose first voice already stopped is 0.
  ChannelI *d = play(&sound);
  // The flags are set by hand to look like a voice that ended by itself. The channel's stop then
  // answers KREL_OK early, without giving the voice or the sound back.
  d->mVoices[0]->mFlags |= KREL_VOICE_STOPPED;
  d->mVoices[0]->mFlags &= ~KREL_VOICE_PLAYING;
  EXPECT_EQ(d->stop(), KREL_OK);
  // Such a channel keeps its place and its sound: let it stop for real.
  d->mVoices[0]->mFlags &= ~KREL_VOICE_STOPPED;
  EXPECT_EQ(d->stop(), KREL_OK);
  EXPECT_EQ(sound.mPlayCount, 0);
}

// 44100 frames at 44100 Hz last 1000 ms, which is 62.5 updates of 16 ms and so 63, plus the first
// one that holds: 64. A linger of 500 ms is 31.25 updates and adds 32.
TEST_F(KrelChannelI, PlaysToTheEndThenLingers) {
  start();
  struct Case {
    uint32_t linger;
    int updates;  // 16 ms updates until the channel is freed
  } cases[] = {{0, 64}, {500, 64 + 32}};
  for (const Case &k : cases) {
    SoundI &sound = *newSound(44100);
    ChannelI *c = play(&sound);
    c->setFrequency(44100.0f);
    ASSERT_EQ(c->setDelay(0, k.linger, 0), KREL_OK);
    // The first update holds the position: the channel waits for a real
    // voice until the system finds none free.
    int n = 0;
    // The voice pointer turns null when the channel is freed. The bound on n ends the loop if that
    // never happens.
    while (c->mVoices[0] && n < 1000) {
      host.update(16);
      ++n;
    }
    EXPECT_EQ(n, k.updates) << k.linger;
    EXPECT_EQ(sound.mPlayCount, 0);
  }
}

TEST_F(KrelChannelI, PositionAtTheLengthIsRefused) {
  start();
  SoundI &sound = *newSound(1000);
  ChannelI *c = play(&sound);
  struct Case {
    uint32_t position;
    KREL_TIMEUNIT unit;
    KREL_RESULT result;
  } cases[] = {{999, KREL_TIMEUNIT_PCM, KREL_OK}, {1000, KREL_TIMEUNIT_PCM, KREL_ERR_INVALID_POSITION},
               {21, KREL_TIMEUNIT_MS, KREL_OK}, {22, KREL_TIMEUNIT_MS, KREL_ERR_INVALID_POSITION}};
  // Positions run from 0 to length - 1. The results fit a limit taken in the caller's unit: 1000
  // frames last 22.67 ms, counted as 22, so 22 ms is refused although it converts to frame 970.
  for (const Case &k : cases) {
    EXPECT_EQ(c->setPosition(k.position, k.unit), k.result) << k.position;
  }
  uint32_t p = 0;
  ASSERT_EQ(c->setPosition(500, KREL_TIMEUNIT_PCM), KREL_OK);
  EXPECT_EQ(c->getPosition(&p, KREL_TIMEUNIT_PCM), KREL_OK);
  EXPECT_EQ(p, 500u);
}

TEST_F(KrelChannelI, EndCallbackMayRestartTheSameVoice) {
  start(0, 1);
  SoundI &sound = *newSound(1000);
  ChannelI *c = play(&sound);
  ChannelReal *voice = c->mVoices[0];
  ASSERT_EQ(c->setCallback(logCallback), KREL_OK);
  // The callback runs inside the stop and plays on the very channel being stopped. Once it
  // returns, the stop must not clear the voice, since that voice now belongs to the new play.
  log.restart = c;
  log.restartSound = &sound;
  ASSERT_EQ(c->stopWithFlags(0x58), KREL_OK);  // no list change: the voice stays the channel's
  // Exactly one end is reported, so the restart did not lead to another.
  ASSERT_EQ(log.types.size(), 1u);
  EXPECT_EQ(log.types[0], 0);
  EXPECT_EQ(c->mVoices[0], voice);
  EXPECT_EQ(voice->mSound, &sound);
  EXPECT_EQ(voice->mChannel, c);
  bool playing = false;
  EXPECT_EQ(c->isPlaying(&playing), KREL_OK);
  EXPECT_TRUE(playing);
}

TEST_F(KrelChannelI, WithoutVoicesEveryOperationGives36) {
  start();
  // Taken straight from the system and never played, so it has no voices.
  ChannelI *c = &host.channel(0);
  float f = 0;
  bool b = false;
  uint32_t u = 0;
  KREL_RESULT results[] = {c->setVolume(0.5f), c->setPaused(true), c->setMute(true), c->setFrequency(1000.0f),
                           c->setPan(0.0f), c->setDelay(0, 1, 0), c->setPosition(0, KREL_TIMEUNIT_PCM),
                           c->getPosition(&u, KREL_TIMEUNIT_PCM), c->setLoopCount(1), c->isPlaying(&b),
                           c->stop(), c->update(16, false), c->getAudibility(&f, false), c->setCallback(nullptr)};
  for (KREL_RESULT r : results) EXPECT_EQ(r, KREL_ERR_INVALID_HANDLE);
  // The result pointer is checked before the voices: the same channel answers
  // KREL_ERR_INVALID_PARAM here, not the handle error.
  EXPECT_EQ(c->isPlaying(nullptr), KREL_ERR_INVALID_PARAM);
}

// A software output whose samples hold one channel each.
int oneChannel(KREL_OUTPUT_STATE *, KREL_MODE, KREL_SOUND_FORMAT) { return 1; }

TEST_F(KrelChannelI, PlayGivesEachVoiceItsSubSampleAndRefusesASequenceWithoutData) {
  start();
  // A stereo sound of the system whose samples are mono: one part per channel.
  KREL_OUTPUT_DESCRIPTION_EX &software = host.system->mSoftware->mDescription;
  const KREL_OUTPUT_SAMPLECHANNELLIMITCALLBACK limit = software.getSampleChannelLimit();
  // The limit is read when the sample is created, so it is swapped just around createSample and
  // put back for everything made later.
  software.setGetSampleChannelLimit(oneChannel);
  KREL_CODEC_WAVEFORMAT format = {};
  format.format = KREL_SOUND_FORMAT_PCM16;
  format.channels = 2;
  format.frequency = 44100;
  format.lengthInSamples = 500;
  // 500 frames of two channels at two bytes each.
  format.lengthInBytes = 2000;
  Sample *stereo = nullptr;
  ASSERT_EQ(host.system->createSample(0, &format, &stereo), KREL_OK);
  software.setGetSampleChannelLimit(limit);
  SoundI *created = stereo;
  ASSERT_EQ(stereo->mSubSampleCount, 2);
  Sample *left = stereo->mSubSamples[0];
  Sample *right = stereo->mSubSamples[1];
  // Without real voices the system plays it on one emulated voice.
  ChannelI *c = play(stereo);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->mVoiceCount, 1);
  EXPECT_EQ(pool().mInUse, 1);
  ASSERT_EQ(c->stop(), KREL_OK);
  // Given a voice per part, each voice plays its own part.
  ChannelReal *voices[2] = {};
  // From here the voices are taken from the pool and given to the channel directly, past the
  // system's playSound, which used a single voice above.
  ASSERT_EQ(pool().allocateChannel(voices, -1, 2, nullptr, 0), KREL_OK);
  c = &host.channel(0);
  ASSERT_EQ(c->setVoices(voices, 2), KREL_OK);
  ASSERT_EQ(c->playSound(stereo, false, true, false), KREL_OK);
  EXPECT_EQ(c->mVoices[0]->mSound, left);
  EXPECT_EQ(c->mVoices[1]->mSound, right);
  EXPECT_EQ(c->mVoices[1]->mSubChannel, 1);
  // One play of the parent sound, however many voices carry its parts.
  EXPECT_EQ(stereo->mPlayCount, 1);
  EXPECT_EQ(pool().mInUse, 2);
  MemoryTracker tracker = {};
  ASSERT_EQ(c->getMemoryUsed(&tracker), KREL_OK);
  ASSERT_EQ(c->getMemoryUsed(&tracker), KREL_OK);  // counted once
  EXPECT_EQ(tracker.total(), sizeof(ChannelI) + 2 * sizeof(ChannelEmulated));
  c->getMemoryUsed(nullptr);
  ASSERT_EQ(c->stop(), KREL_OK);
  EXPECT_EQ(pool().mInUse, 0);

  // Per-channel sub-samples belong to a Sample: any other sound is refused.
  SoundI &plain = *newSound(500);
  ASSERT_EQ(pool().allocateChannel(voices, -1, 2, nullptr, 0), KREL_OK);
  ASSERT_EQ(c->setVoices(voices, 2), KREL_OK);
  EXPECT_EQ(c->playSound(&plain, false, true, false), KREL_ERR_INVALID_PARAM);
  // The refused play leaves the two voices with the channel, so this stop is what returns them to
  // the pool.
  c->stopWithFlags(0x56);
  EXPECT_EQ(pool().mInUse, 0);
  EXPECT_EQ(created->release(1), KREL_OK);

  SoundI &bank = *newSound(1);
  // Claims two sub-sounds with no data behind them. The system must refuse such a sound without
  // handing out a channel or keeping a voice.
  bank.mSubSoundCount = 2;
  ChannelI *d = nullptr;
  EXPECT_EQ(host.system->playSound(-1, &bank, false, &d), KREL_ERR_NO_SUBSOUND_DATA);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(pool().mInUse, 0);
  // Put back so that nothing later looks for sub-sounds that do not exist.
  bank.mSubSoundCount = 0;
  EXPECT_TRUE(host.system->checkInvariants());
}

// A group's pause, mute and volume reach the voices and the audibility; the
// channel's own mute survives the group's unmute.
TEST_F(KrelChannelI, GroupSettingsAreReappliedOnMove) {
  start();
  SoundI &sound = *newSound(1000);
  ChannelI *c = play(&sound);
  ChannelGroupI *group = host.channelGroup();
  ASSERT_NE(group, nullptr);
  // The group is set up before the channel joins, so the move itself has to apply volume, pause
  // and mute.
  group->setVolume(0.5f);
  group->setPaused(true, true);
  group->setMute(true, true);
  ASSERT_EQ(c->setVolume(0.8f), KREL_OK);
  ASSERT_EQ(c->setChannelGroup(group), KREL_OK);
  EXPECT_EQ(c->mGroup, group);
  EXPECT_EQ(group->mChannels.next, &c->mGroupNode);
  EXPECT_EQ(group->mChannelCount, 1);
  // The system's other channels stay in the master.
  EXPECT_EQ(host.master().mChannelCount, host.system->mChannelCount - 1);
  EXPECT_NE(c->mVoices[0]->mFlags & KREL_VOICE_PAUSED, 0u);
  // SILENCED is the combined state and MUTED the channel's own. Keeping them apart lets a group's
  // unmute bring back channels that never muted themselves.
  EXPECT_NE(c->mFlags & KREL_CHANNELI_SILENCED, 0u);
  EXPECT_EQ(c->mFlags & KREL_CHANNELI_MUTED, 0u);
  float a = 0;
  ASSERT_EQ(c->getAudibility(&a, false), KREL_OK);
  // 0.8 * 0.5. The group's mute is still on at this point and does not lower the result, whereas
  // the channel's own mute further down brings it to 0.
  EXPECT_FLOAT_EQ(a, 0.4f);
  // The group's own changes reach its channels.
  group->setPaused(false, true);
  EXPECT_EQ(c->mVoices[0]->mFlags & KREL_VOICE_PAUSED, 0u);
  group->setMute(false, true);
  EXPECT_EQ(c->mFlags & KREL_CHANNELI_SILENCED, 0u);
  ASSERT_EQ(c->setMute(true), KREL_OK);
  // Joining the group it is already in must not count the channel twice, nor drop its own mute.
  ASSERT_EQ(c->setChannelGroup(group), KREL_OK);
  EXPECT_EQ(group->mChannelCount, 1);
  EXPECT_NE(c->mFlags & KREL_CHANNELI_SILENCED, 0u);
  ASSERT_EQ(c->getAudibility(&a, false), KREL_OK);
  EXPECT_EQ(a, 0.0f);
  ASSERT_EQ(c->setMute(false), KREL_OK);
  EXPECT_EQ(c->mFlags & KREL_CHANNELI_SILENCED, 0u);
  // A start fade counts only when asked for.
  c->mStartFade = 0.5f;
  ASSERT_EQ(c->getAudibility(&a, true), KREL_OK);
  // 0.8 * 0.5 * 0.5: channel volume, group volume and start fade.
  EXPECT_FLOAT_EQ(a, 0.2f);
  ASSERT_EQ(c->stop(), KREL_OK);
  EXPECT_EQ(c->mGroup, &host.master());  // a stop moves it back
  EXPECT_TRUE(group->mChannels.isEmpty());
  EXPECT_EQ(group->mChannelCount, 0);
  EXPECT_TRUE(group->checkInvariants());
  EXPECT_TRUE(host.master().checkInvariants());
  group->release(false);
}

TEST_F(KrelChannelI, PlaysAUnitTwoDimensionallyLoopingForEver) {
  start();
  KREL_DSP_DESCRIPTION_EX record = plainUnitDescription("unit", 1, nullptr);
  DSPI *unit = nullptr;
  ASSERT_EQ(host.system->createDSP(&record, &unit), KREL_OK);
  ChannelI *c = &host.channel(0);
  // Fetched by index, without an allocation from the pool.
  ChannelReal *voice = pool().getChannel(0);
  ASSERT_EQ(c->setVoices(&voice, 1), KREL_OK);
  EXPECT_EQ(c->playDSP(nullptr, false, true, false), KREL_ERR_INVALID_PARAM);
  ASSERT_EQ(c->playDSP(unit, false, true, false), KREL_OK);
  EXPECT_EQ(voice->mDSP, unit);
  EXPECT_EQ(voice->mSound, nullptr);
  EXPECT_EQ(voice->mMode, 0x48u);
  int loops = 0;
  voice->getLoopCount(&loops);
  EXPECT_EQ(loops, -1);
  // Starts non-null, so the null below must have been written by getCurrentSound: a channel that
  // plays a unit has no sound.
  SoundI *current = newSound(1);
  ASSERT_EQ(c->getCurrentSound(&current), KREL_OK);
  EXPECT_EQ(current, nullptr);
  ASSERT_EQ(c->stop(), KREL_OK);
  // The voice has to let go of the unit before the unit is freed on the next line.
  EXPECT_EQ(voice->mDSP, nullptr);
  host.system->freeUnit(unit);
}

// Sync points are reported once each as the position passes them, and a
// turn of direction re-seats the cursor without reporting.
TEST_F(KrelChannelI, SyncPointsAreReportedOnceInPlayingOrder) {
  start();
  SoundI &sound = *newSound(44100);
  for (uint32_t offset : {1000u, 2000u, 30000u}) {
    SyncPoint *p = nullptr;
    ASSERT_EQ(sound.addSyncPoint(offset, KREL_TIMEUNIT_PCM, nullptr, &p, -1, 1), KREL_OK);
  }
  ChannelI *c = play(&sound);
  ASSERT_EQ(c->setCallback(logCallback), KREL_OK);
  ASSERT_EQ(c->setFrequency(44100.0f), KREL_OK);
  // Past 30000, so all three points are reported, even though the first update holds the position.
  for (int i = 0; i < 50; ++i) host.update(16);  // 800 ms: 35280 frames
  EXPECT_EQ(log.firsts, (std::vector<intptr_t>{0, 1, 2}));
  log.firsts.clear();
  ASSERT_EQ(c->setPosition(25000, KREL_TIMEUNIT_PCM), KREL_OK);
  // The negative frequency reverses the direction. The cursor is placed anew between points 1 and
  // 2, and that alone must report nothing.
  ASSERT_EQ(c->setFrequency(-44100.0f), KREL_OK);
  EXPECT_TRUE(log.firsts.empty());
  // 640 ms cover 28224 frames, more than the 25000 left. Point 1 is passed before point 0; point 2
  // lies behind the start and stays silent.
  for (int i = 0; i < 40; ++i) host.update(16);  // back to 0
  EXPECT_EQ(log.firsts, (std::vector<intptr_t>{1, 0}));
  // types is not cleared between the two runs, so this covers both of them.
  for (int type : log.types) EXPECT_EQ(type, 2);
  c->stop();
  sound.releaseSyncPoints();
}

TEST_F(KrelChannelI, KeysSortLouderAndMoreImportantFirst) {
  start();
  SoundI &sound = *newSound(1000);
  ChannelI *quiet = play(&sound);
  ChannelI *loud = play(&sound);
  ASSERT_EQ(quiet->setVolume(0.25f), KREL_OK);
  ASSERT_EQ(loud->setVolume(0.5f), KREL_OK);
  // A lower key sorts nearer the front. At equal priority the louder channel has it: 128628
  // against 128878.
  EXPECT_EQ(loud->mPriorityKey, 128u * 1001 + 500);
  EXPECT_EQ(quiet->mPriorityKey, 128u * 1001 + 750);
  EXPECT_EQ(host.priority().next, &loud->mPriorityLink.node);

  ChannelI *zero = play(&sound);
  ChannelI *one = play(&sound);
  ASSERT_EQ(one->setPriority(1), KREL_OK);
  ASSERT_EQ(zero->setVolume(0.0f), KREL_OK);
  ASSERT_EQ(zero->setPriority(0), KREL_OK);
  // One priority step is 1001 while volume spans 0 to 1000, so volume can never outweigh priority.
  // A silent channel at priority 0 has key 1000 and still comes before a full-volume one at
  // priority 1 with 1001.
  EXPECT_EQ(zero->mPriorityKey, 1000u);
  EXPECT_EQ(one->mPriorityKey, 1001u);
  std::vector<uint32_t> expected = {1000u, 1001u, 128u * 1001 + 500, 128u * 1001 + 750};
  EXPECT_EQ(host.priorityKeys(), expected);
}

TEST_F(KrelChannelI, PausedAfterPlayKeepsItsPlaceUntilUnpaused) {
  start();
  SoundI &sound = *newSound(1000);
  ChannelI *c = play(&sound, true);
  // A channel started paused has no real key yet. A volume set meanwhile is stored without
  // sorting, and unpausing builds the key from it.
  EXPECT_EQ(c->mPriorityKey, ChannelI::kUnsorted);
  ASSERT_EQ(c->setVolume(0.5f), KREL_OK);
  EXPECT_EQ(c->mPriorityKey, ChannelI::kUnsorted);
  ASSERT_EQ(c->setPaused(false), KREL_OK);
  EXPECT_EQ(c->mPriorityKey, 128u * 1001 + 500);
}

// Whether a quiet channel goes virtual: the init flag, and a silent direct
// path with an audible reverb send.
TEST_F(KrelChannelI, QuietChannelsGoVirtualOnlyWhenAllowed) {
  struct Case {
    uint32_t flags;
    bool mode3D;
    float directOcclusion;
    float reverbLevel;
    // Volume is 0 in all four rows. Without the flag the channel is never marked; with it a silent
    // channel is, unless it is a 3-D one whose reverb send can still be heard.
    bool virtualWanted;
  } cases[] = {
      {0, false, 0.0f, 0.0f, false},
      {KREL_INIT_QUIET_BECOMES_VIRTUAL, false, 0.0f, 0.0f, true},
      {KREL_INIT_QUIET_BECOMES_VIRTUAL, true, 1.0f, 0.5f, false},
      {KREL_INIT_QUIET_BECOMES_VIRTUAL, true, 1.0f, 0.0f, true},
  };
  for (const Case &k : cases) {
    // The flags take effect when the system starts, so each case needs a host of its own; it is
    // stopped at the end of the loop body.
    start(k.flags, 2);
    host.system->mVirtualVolume = 0.01f;
    host.master().mReverbLevel = k.reverbLevel;
    SoundI &sound = *newSound(1000, k.mode3D ? KREL_MODE_3D : 0);
    ChannelI *c = play(&sound);
    ASSERT_NE(c, nullptr);
    // Written to the field directly, which decides nothing yet. The setVolume after it makes the
    // channel weigh its audibility again, so the order matters.
    c->mDirectOcclusion = k.directOcclusion;
    c->setVolume(0.0f, 1);
    EXPECT_EQ((c->mFlags & KREL_CHANNELI_VIRTUAL) != 0, k.virtualWanted) << k.flags << k.mode3D << k.reverbLevel;
    host.stop();
  }
}

// A real voice that is not emulated, so that going virtual exchanges it.
class RealVoice : public ChannelReal {
 public:
  // Answers from the flag alone, so this voice goes on playing until it is stopped.
  KREL_RESULT isPlaying(bool *playingOut, int) override {
    *playingOut = (mFlags & KREL_VOICE_PLAYING) != 0;
    return KREL_OK;
  }
};

TEST_F(KrelChannelI, VirtualAndRealAgainKeepsPositionAndSettings) {
  start(KREL_INIT_QUIET_BECOMES_VIRTUAL);
  host.system->mVirtualVolume = 0.1f;
  SoundI &sound = *newSound(10000);
  ChannelI *c = play(&sound);
  // Give the channel a real voice as the system's pass would.
  RealVoice real;
  real.init(0, host.system, nullptr, nullptr);
  ChannelVoiceState state;
  // Values that differ from a fresh play's, so that losing any of them in the exchange of voices
  // would show.
  ASSERT_EQ(c->setFrequency(22050.0f), KREL_OK);
  ASSERT_EQ(c->setPan(-0.5f), KREL_OK);
  ASSERT_EQ(c->setLoopCount(3), KREL_OK);
  ASSERT_EQ(c->setPosition(1234, KREL_TIMEUNIT_PCM), KREL_OK);
  // The state is saved while the old voice still holds it, and it also carries the sound for the
  // new play. The order is save, stop, new voices, a paused play, restore and then unpause, so
  // nothing is heard with the wrong settings.
  ASSERT_EQ(c->saveVoiceState(&state), KREL_OK);
  ASSERT_EQ(c->stopWithFlags(0x80), KREL_OK);
  ChannelReal *voices[1] = {&real};
  ASSERT_EQ(c->setVoices(voices, 1), KREL_OK);
  ASSERT_EQ(c->playSound(state.sound, true, false, false), KREL_OK);
  // In place before the restore and the unpause, so that the single report of the channel being
  // real, first 0, is caught.
  ASSERT_EQ(c->setCallback(logCallback), KREL_OK);
  ASSERT_EQ(c->restoreVoiceState(&state), KREL_OK);
  c->mFlags &= ~KREL_CHANNELI_SETUP;
  ASSERT_EQ(c->setPaused(false), KREL_OK);
  bool emulated = true;
  ASSERT_EQ(c->isVirtual(&emulated), KREL_OK);
  EXPECT_FALSE(emulated);
  ASSERT_EQ(log.types.size(), 1u);
  EXPECT_EQ(log.types[0], 1);
  EXPECT_EQ(log.firsts[0], 0);

  // Quiet: the channel moves onto an emulated voice.
  ASSERT_EQ(c->setVolume(0.05f), KREL_OK);
  // 0.05 is below the virtual volume of 0.1. The channel has saved its state, stopped the real
  // voice and restored the state onto an emulated one.
  EXPECT_NE(c->mFlags & KREL_CHANNELI_VIRTUAL, 0u);
  ASSERT_EQ(c->isVirtual(&emulated), KREL_OK);
  EXPECT_TRUE(emulated);
  EXPECT_EQ(real.mFlags & KREL_VOICE_STOPPED, KREL_VOICE_STOPPED);
  ASSERT_EQ(log.types.size(), 2u);
  EXPECT_EQ(log.types[1], 1);
  EXPECT_EQ(log.firsts[1], 1);
  uint32_t position = 0;
  ASSERT_EQ(c->getPosition(&position, KREL_TIMEUNIT_PCM), KREL_OK);
  // No update ran in between, so the position must match to the frame.
  EXPECT_EQ(position, 1234u);
  float f = 0, pan = 0;
  c->getFrequency(&f);
  c->getPan(&pan);
  EXPECT_EQ(f, 22050.0f);
  EXPECT_EQ(pan, -0.5f);
  int loops = 0;
  c->mVoices[0]->getLoopCount(&loops);
  EXPECT_EQ(loops, 3);
  bool paused = true;
  c->getPaused(&paused);
  EXPECT_FALSE(paused);
  // Loud again: the mark is cleared for the system's pass to give a real
  // voice back.
  ASSERT_EQ(c->setVolume(1.0f), KREL_OK);
  EXPECT_EQ(c->mFlags & KREL_CHANNELI_VIRTUAL, 0u);
  // The voice is a local, gone before TearDown stops the host, so it is closed here; by now the
  // channel has moved to an emulated voice.
  real.close();
}

// A voice that counts the levels it is sent.
class LevelsVoice : public RealVoice {
 public:
  // The three overrides count calls and pass nothing on, so the test sees what the channel sent
  // and not its effect.
  KREL_RESULT setSpeakerMix(const float *) override {
    ++mixes;
    return KREL_OK;
  }
  KREL_RESULT setSpeakerLevels(int, const float *, int) override {
    ++rows;
    return KREL_OK;
  }
  KREL_RESULT setPan(float, float) override {
    ++pans;
    return KREL_OK;
  }
  int mixes = 0, rows = 0, pans = 0;
};

// New voices get the channel's levels again only where the channel's own
// setters would send them: to the voices of a 2-D channel.
TEST_F(KrelChannelI, RestoredLevelsReachOnlyTwoDimensionalVoices) {
  start();
  const float mix[8] = {1, 0.5f, 0, 0, 0, 0, 0, 0};
  const float row[2] = {1, 0};
  struct Case {
    bool threeD;
    // 0 is plain pan, 1 a speaker mix, 2 speaker levels sent row by row. Just one of the three
    // kinds is expected to reach a 2-D voice.
    int levelMode;
    int mixes, rows, pans;  // what the new voice got
  } cases[] = {
      {false, 0, 0, 0, 1}, {false, 1, 1, 0, 0}, {false, 2, 0, 2, 0},
      {true, 0, 0, 0, 0},  {true, 1, 0, 0, 0},  {true, 2, 0, 0, 0},
  };
  for (const Case &k : cases) {
    SoundI &sound = *newSound(1000, k.threeD ? KREL_MODE_3D : 0);
    ChannelI *c = play(&sound);
    ASSERT_NE(c, nullptr);
    // On a 3-D channel these calls also succeed and store the mode, though the new voice is later
    // sent nothing.
    if (k.levelMode == 1) ASSERT_EQ(c->setSpeakerMix(mix, 1), KREL_OK);
    if (k.levelMode == 2) ASSERT_EQ(c->setSpeakerLevels(1, row, 2, 1), KREL_OK);
    ASSERT_EQ(c->mLevelMode, k.levelMode);
    ChannelVoiceState state;
    ASSERT_EQ(c->saveVoiceState(&state), KREL_OK);
    ASSERT_EQ(c->stopWithFlags(0x80), KREL_OK);
    LevelsVoice voice;
    voice.init(0, host.system, nullptr, nullptr);
    ChannelReal *voices[1] = {&voice};
    ASSERT_EQ(c->setVoices(voices, 1), KREL_OK);
    ASSERT_EQ(c->playSound(state.sound, true, false, false), KREL_OK);
    // setVoices and playSound may send levels of their own; zeroing here leaves the calls made by
    // restoreVoiceState.
    voice.mixes = voice.rows = voice.pans = 0;
    ASSERT_EQ(c->restoreVoiceState(&state), KREL_OK);
    EXPECT_EQ(voice.mixes, k.mixes) << k.threeD << k.levelMode;
    EXPECT_EQ(voice.rows, k.rows) << k.threeD << k.levelMode;
    EXPECT_EQ(voice.pans, k.pans) << k.threeD << k.levelMode;
    EXPECT_EQ(c->mLevelMode, k.levelMode);
    // The channel must let go of the voice before it is closed and leaves scope.
    c->stopWithFlags(0x7F);
    voice.close();
  }
}

TEST_F(KrelChannelI, FullEmulatedPoolKeepsTheRealVoiceMarkedVirtual) {
  // Two channels also mean two emulated voices, which the next steps use up.
  start(KREL_INIT_QUIET_BECOMES_VIRTUAL, 2);
  host.system->mVirtualVolume = 0.1f;
  SoundI &sound = *newSound(1000);
  ChannelI *c = play(&sound);  // takes one emulated voice, the test the other
  ChannelReal *last = nullptr;
  ASSERT_EQ(pool().allocateChannel(&last, -1, 1, nullptr, 0), KREL_OK);
  RealVoice real;
  real.init(0, host.system, nullptr, nullptr);
  ChannelI *d = &host.channel(1);
  ChannelReal *voices[1] = {&real};
  ASSERT_EQ(d->setVoices(voices, 1), KREL_OK);
  ASSERT_EQ(d->playSound(&sound, false, true, false), KREL_OK);
  // No emulated voice is free to move to, so the exchange fails. The channel keeps its mark and
  // its real voice, so the sound is not lost.
  EXPECT_EQ(d->setVirtual(true), KREL_ERR_NO_FREE_CHANNEL);
  EXPECT_NE(d->mFlags & KREL_CHANNELI_VIRTUAL, 0u);
  EXPECT_EQ(d->mVoices[0], &real);
  ASSERT_NE(c, nullptr);
  d->stopWithFlags(0x7F);
  real.close();
  // Taken from the pool without a channel, so no channel's stop would give it back.
  last->stop();
}

}  // namespace
}  // namespace Krel
