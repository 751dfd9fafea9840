// The software voice on the system object's graph: what a played sample sounds like
// through its chain (levels, pan, position, pause, end), the filters that
// stand in for occlusion and distance, and the analysis of its head.
#include "audio/src/krel_channel_software.h"
#include "audio/src/krel_channelgroupi.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_output.h"
#include "audio/src/krel_reverbi.h"
#include "audio/src/krel_soundi.h"
#include "tests/audio/support/KrelPlayingSystem.h"
#include "tests/audio/support/KrelTestVoiceSide.h"
#include "tests/audio/support/KrelSystemGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace Krel {
namespace {

// Plays short generated float samples through one software voice and compares the mixed stereo
// output, connection levels and unit states with worked values. The fixture builds a system, hangs
// a plain group unit on the sound card, and binds the voice to that unit through a settable
// channel double. A test then calls makeSound, play and mix in that order, changing channel fields
// or voice settings in between. Level changes ramp, so tests either finish the ramp by hand or
// look at a later frame. The derived reverb fixture adds two reverb instances and follows the
// sends into them.
constexpr int kRate = 24000;
// Matches the block length given to the system, so mixing kBlock frames is one full pass of the
// graph.
constexpr uint32_t kBlock = 256;

// An allocator that refuses each request, swapped into the memory pool to make the first use of
// the spectrum's work area fail.
void *refuseAll(uint32_t, uint32_t, const char *) { return nullptr; }

// The voice on the system object's graph, with the system's listeners,
// speaker layout, filter units and FFT; its channel side is the settable
// double, so that each input the voice reads is the test's.
class KrelChannelSoftware : public ::testing::Test {
 protected:
  void SetUp() override { start(0); }
  void TearDown() override { finish(); }

  // Builds the graph from the output side inwards: system, group unit, then the voice. The channel
  // double must know the group unit before the voice is used, since the voice is connected to the
  // channel's unit. Only mGroupUnit is set on the channel here, so other channel fields a test
  // changed carry over a restart.
  void start(uint32_t initFlags) {
    PlayingSystem::Options options;
    options.channels = 8;
    options.flags = initFlags;
    options.rate = kRate;
    options.format = KREL_SOUND_FORMAT_PCMFLOAT;
    options.blockLength = kBlock;
    ASSERT_EQ(host.start(options), KREL_OK);
    system = host.system;
    const KREL_DSP_DESCRIPTION_EX record = plainUnitDescription("Group", 0, nullptr);
    ASSERT_EQ(system->createDSP(&record, &group), KREL_OK);
    group->setActive(true);
    ASSERT_EQ(system->soundCard->addInput(group, nullptr), KREL_OK);
    channel.mGroupUnit = group;
    voice.bindSystem(system);
    ASSERT_EQ(voice.init(0, system, nullptr, nullptr), KREL_OK);
    ASSERT_TRUE(voice.checkInvariants());
  }
  // Takes things down in the reverse order of start: the voice closes first, queued graph changes
  // are applied, and then the group unit is disconnected and freed. The sound gets its own format
  // and mode back before host.stop ends the system.
  void finish() {
    // A null group means there is nothing to take down, so calling finish twice, or after a start
    // that failed early, does no harm.
    if (!group) return;
    voice.close();
    system->applyPendingGraphChanges(1, nullptr);
    group->disconnectAll(1, 1);
    system->freeUnit(group);
    group = nullptr;
    if (sound) restoreSound();
    sound = nullptr;
    host.stop();
    system = nullptr;
  }
  // Restarts the system and voice with other init flags.
  void restart(uint32_t initFlags) {
    finish();
    start(initFlags);
  }

  // A float sound of the system (one a start); frame f of channel c is
  // value(f, c).
  template <typename F>
  void makeSound(uint32_t frames, int channels, F value) {
    ASSERT_EQ(sound, nullptr);
    data.resize(static_cast<size_t>(frames) * channels);
    for (uint32_t f = 0; f < frames; ++f) {
      for (int c = 0; c < channels; ++c) data[f * channels + c] = value(f, c);
    }
    // The length goes in as bytes: 1024 stereo float frames are 1024 * 2 * 4 = 8192.
    sound = host.rawSound(data.data(), static_cast<uint32_t>(data.size() * sizeof(float)), channels,
                          KREL_SOUND_FORMAT_PCMFLOAT, kRate);
    ASSERT_NE(sound, nullptr);
    // Kept so that restoreSound can undo a mode bit that a test sets on the sound by hand.
    soundMode = sound->mMode;
  }
  // What a test changed by hand goes back before the release.
  void restoreSound() {
    sound->mFormat = KREL_SOUND_FORMAT_PCMFLOAT;
    sound->mMode = soundMode;
  }
  // Sets the voice up as the channel does and starts it.
  KREL_RESULT play(KREL_MODE mode = KREL_MODE_LOOP_OFF | KREL_MODE_2D, float pan = 0.0f) {
    // Sound, channel, length and mode have to be in place before setupSound, which works without
    // arguments from what the voice holds.
    voice.mSound = sound;
    voice.bindChannel(&channel);
    voice.mLength = sound->mLength;
    voice.setMode(mode);
    KREL_RESULT r = voice.setupSound();
    if (r != KREL_OK) return r;
    // The voice is marked allocated while its levels are set, and changes to playing once start
    // has been called. An error from setupSound, setVolume or setPan returns before that, leaving
    // the voice unstarted for the test to inspect or stop.
    voice.mFlags |= KREL_VOICE_ALLOCATED | KREL_VOICE_TAKEN;
    voice.setFrequency(channel.mFrequency);
    r = voice.setVolume(channel.mVolume);
    if (r == KREL_OK) r = voice.setPan(pan, 1.0f);
    if (r != KREL_OK) return r;
    voice.start();
    voice.mFlags = (voice.mFlags & ~KREL_VOICE_ALLOCATED) | KREL_VOICE_PLAYING;
    // Frame-exact comparisons: the levels hold from the first frame
    // instead of ramping in.
    if (voice.mGroupConnection) voice.mGroupConnection->finishRamp();
    return KREL_OK;
  }
  // Mixes `frames` stereo frames through the output's mix entry.
  std::vector<float> mix(uint32_t frames) {
    std::vector<float> out(frames * 2, -9.0f);
    for (uint32_t done = 0; done < frames; done += kBlock) {
      EXPECT_EQ(system->output()->mix(out.data() + done * 2, kBlock < frames - done ? kBlock : frames - done), KREL_OK);
    }
    return out;
  }
  // Reads parameter 0 of the low-pass unit, the cutoff in hertz. Needs a voice started with init
  // flags that give it a low-pass, because mLowPass is used without a check.
  float lowPassCutoff() {
    float v = -1.0f;
    EXPECT_EQ(voice.mLowPass->getParameter(0, &v, nullptr, 0), KREL_OK);
    return v;
  }
  static bool bypassed(const DSPI *unit) { return (unit->mFlags & KREL_DSP_FLAG_BYPASS) != 0; }

  PlayingSystem host;
  // Borrowed from host, which starts and stops it; valid between start and finish.
  SystemI *system = nullptr;
  TestVoiceChannel channel;
  ChannelSoftware voice;
  // Created and freed by the fixture itself. A non-null value also tells finish that there is
  // something to take down.
  DSPI *group = nullptr;
  SoundI *sound = nullptr;
  // The mode the sound had when it was made, before a test changed it.
  KREL_MODE soundMode = 0;
  std::vector<float> data;
};

// A mono source at the centre gives each side sqrt(1/2) in speaker mode 2 but a plain half in mode
// 1000. A stereo source is balanced instead: the side panned towards keeps its level and the other
// fades. At pan 0.5 the left input of 0.25 is halved to 0.125 while the right stays at 0.5.
TEST_F(KrelChannelSoftware, PanPlacesTheSampleBetweenTheSpeakers) {
  const struct {
    int channels;
    int speakerMode;
    float pan;
    float left, right;  // what a source of 1.0 (mono) or (0.25, 0.5) gives
  } cases[] = {
      {1, 2, -1.0f, 1.0f, 0.0f},           {1, 2, 0.0f, 0.70710678f, 0.70710678f},
      {1, 1000, 0.0f, 0.5f, 0.5f},         {1, 2, 1.0f, 0.0f, 1.0f},
      {2, 2, 0.5f, 0.5f * 0.25f, 0.5f},    {2, 2, -1.0f, 0.25f, 0.0f},
      {2, 2, 0.0f, 0.25f, 0.5f},
  };
  for (const auto &c : cases) {
    restart(0);
    channel.mSpeakerMode = c.speakerMode;
    const float first = c.channels == 2 ? 0.25f : 1.0f;
    makeSound(1024, c.channels, [first](uint32_t, int ch) { return ch == 0 ? first : 0.5f; });
    ASSERT_EQ(play(KREL_MODE_LOOP_OFF | KREL_MODE_2D, c.pan), KREL_OK);
    const std::vector<float> out = mix(kBlock);
    // The source is constant, so a few frames spread over the block (0, 37, up to 222) are enough
    // to show that the level holds.
    for (uint32_t f = 0; f < kBlock; f += 37) {
      EXPECT_NEAR(out[f * 2], c.left, 1e-5f) << c.channels << " " << c.speakerMode << " " << c.pan;
      EXPECT_NEAR(out[f * 2 + 1], c.right, 1e-5f) << c.channels << " " << c.speakerMode << " " << c.pan;
    }
    EXPECT_TRUE(voice.checkInvariants());
  }
}

// Positions are relative to the listener's default placement: x to the right, z ahead. A stereo
// source straight ahead sends both inputs to both sides, so each side carries (0.25 + 0.5) *
// 0.7071, about 0.530.
TEST_F(KrelChannelSoftware, ThreeDPlacementReachesTheMix) {
  const struct {
    int channels;
    float x, z;
    float left, right;  // from a source of 1.0 (mono) or (0.25, 0.5)
  } cases[] = {
      {1, 0.0f, 5.0f, 0.70710678f, 0.70710678f},  // straight ahead
      {1, 5.0f, 0.0f, 0.0f, 1.0f},
      {1, -5.0f, 0.0f, 1.0f, 0.0f},
      // Each input of a stereo source ahead: sqrt 2 / 2 on both sides.
      {2, 0.0f, 5.0f, 0.75f * 0.70710678f, 0.75f * 0.70710678f},
  };
  for (const auto &c : cases) {
    restart(0);
    const float first = c.channels == 2 ? 0.25f : 1.0f;
    makeSound(1024, c.channels, [first](uint32_t, int ch) { return ch == 0 ? first : 0.5f; });
    channel.mPosition[0] = c.x;
    channel.mPosition[2] = c.z;
    ASSERT_EQ(play(KREL_MODE_LOOP_OFF | KREL_MODE_3D), KREL_OK);
    // play leaves the 2-D pan's levels on the connection; updatePre works out the levels from the
    // position and replaces them. Their ramp is finished by hand, as play did for the first
    // levels.
    ASSERT_EQ(voice.updatePre(), KREL_OK);
    voice.mGroupConnection->finishRamp();
    const std::vector<float> out = mix(kBlock);
    EXPECT_NEAR(out[2 * 100], c.left, 1e-5f) << c.channels << " " << c.x;
    EXPECT_NEAR(out[2 * 100 + 1], c.right, 1e-5f) << c.channels << " " << c.x;
  }
  // A listener vector of length 2: 41, the levels stay.
  system->mListeners[0].forward.z = 2.0f;
  EXPECT_EQ(voice.updatePre(), KREL_ERR_INVALID_VECTOR);
}

TEST_F(KrelChannelSoftware, SpeakerLevelsSetRowsScaledByInputLevels) {
  makeSound(1024, 2, [](uint32_t, int ch) { return ch == 0 ? 0.25f : 0.5f; });
  ASSERT_EQ(play(), KREL_OK);
  const float left[2] = {0.5f, 0.0f};
  const float right[2] = {0.0f, 0.25f};
  ASSERT_EQ(voice.setSpeakerLevels(0, left, 2), KREL_OK);
  ASSERT_EQ(voice.setSpeakerLevels(1, right, 2), KREL_OK);
  voice.mGroupConnection->finishRamp();
  std::vector<float> out = mix(kBlock);
  EXPECT_FLOAT_EQ(out[2 * 10], 0.125f);
  EXPECT_FLOAT_EQ(out[2 * 10 + 1], 0.125f);
  // The channel's input levels scale each input.
  channel.mFlags = KREL_CHANNEL_FLAG_INPUT_LEVELS;
  // The right row's level for input 1 becomes 0.25 * 0.5, and the output 0.5 * 0.125 = 0.0625. The
  // row has to be set again for the new input level to count.
  channel.mInputLevels[1] = 0.5f;
  ASSERT_EQ(voice.setSpeakerLevels(1, right, 2), KREL_OK);
  voice.mGroupConnection->finishRamp();
  out = mix(kBlock);
  EXPECT_FLOAT_EQ(out[2 * 10 + 1], 0.0625f);
  // Rows past the connection's.
  EXPECT_EQ(voice.setSpeakerLevels(2, right, 2), KREL_ERR_INVALID_SPEAKER);
  EXPECT_EQ(voice.setSpeakerLevels(0, nullptr, 2), KREL_ERR_INVALID_PARAM);
  // Voices after the first leave the levels to it.
  voice.mSubChannel = 1;
  // Row 2 was refused a moment ago; with a non-zero sub-channel the same call returns OK because
  // it does nothing.
  EXPECT_EQ(voice.setSpeakerLevels(2, right, 2), KREL_OK);
  voice.mSubChannel = 0;
}

// Panned hard left, a mono sample reaches the left side at full level, so the left output can be
// compared with the source directly. The start lies two blocks ahead: 512 silent frames, then the
// sample's first frame at the start of the third block.
TEST_F(KrelChannelSoftware, DelayStartsAtTheChannelsClock) {
  makeSound(4096, 1, [](uint32_t, int) { return 1.0f; });
  ASSERT_EQ(play(KREL_MODE_LOOP_OFF | KREL_MODE_2D, -1.0f), KREL_OK);
  channel.mStartClock = system->dspClock + 2 * kBlock;
  ASSERT_EQ(voice.setDelay(), KREL_OK);
  EXPECT_EQ(voice.mWaveTableStorage.mStartClock, channel.mStartClock);
  std::vector<float> out = mix(2 * kBlock);
  for (uint32_t f = 0; f < 2 * kBlock; ++f) ASSERT_FLOAT_EQ(out[f * 2], 0.0f) << f;
  out = mix(kBlock);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
}

// The sound ends inside the second block: frames 0 to 299 match the data and 300 to 511 must be
// silent. Dividing by 512 keeps each value exact in a float.
TEST_F(KrelChannelSoftware, PlaysTheSampleFrameForFrameAndEnds) {
  makeSound(300, 1, [](uint32_t f, int) { return static_cast<float>(f) / 512.0f; });
  ASSERT_EQ(play(KREL_MODE_LOOP_OFF | KREL_MODE_2D, -1.0f), KREL_OK);
  bool playing = false;
  ASSERT_EQ(voice.isPlaying(&playing), KREL_OK);
  EXPECT_TRUE(playing);
  const std::vector<float> out = mix(2 * kBlock);
  for (uint32_t f = 0; f < 300; ++f) ASSERT_FLOAT_EQ(out[f * 2], data[f]) << f;
  for (uint32_t f = 300; f < 2 * kBlock; ++f) ASSERT_FLOAT_EQ(out[f * 2], 0.0f) << f;
  // The end is noticed a pass later, so one more block is mixed before the voice is asked whether
  // it still plays.
  mix(kBlock);
  ASSERT_EQ(voice.isPlaying(&playing), KREL_OK);
  EXPECT_FALSE(playing);
  EXPECT_EQ(voice.mFlags & (KREL_VOICE_ALLOCATED | KREL_VOICE_PLAYING), 0u);
}

// The ramp-shaped sample makes the place in the sound readable from the output. The paused block
// consumes no frames, so after resuming the first output is frame 256 (0.256), not frame 512.
TEST_F(KrelChannelSoftware, PauseHoldsThePlaceAndStopSilences) {
  makeSound(4096, 1, [](uint32_t f, int) { return static_cast<float>(f % 1000) / 1000.0f; });
  ASSERT_EQ(play(KREL_MODE_LOOP_OFF | KREL_MODE_2D, -1.0f), KREL_OK);
  mix(kBlock);
  ASSERT_EQ(voice.setPaused(true), KREL_OK);
  bool paused = false;
  ASSERT_EQ(voice.getPaused(&paused), KREL_OK);
  EXPECT_TRUE(paused);
  std::vector<float> out = mix(kBlock);
  for (uint32_t f = 0; f < kBlock; ++f) ASSERT_FLOAT_EQ(out[f * 2], 0.0f);
  ASSERT_EQ(voice.setPaused(false), KREL_OK);
  ASSERT_EQ(voice.getPaused(&paused), KREL_OK);
  EXPECT_FALSE(paused);
  out = mix(kBlock);
  EXPECT_FLOAT_EQ(out[0], data[kBlock]);

  ASSERT_EQ(voice.stop(), KREL_OK);
  // The wavetable counts as finished from the pass after the next.
  out = mix(2 * kBlock);
  for (uint32_t f = 0; f < 2 * kBlock; ++f) ASSERT_FLOAT_EQ(out[f * 2], 0.0f);
  // The stopped wavetable has been taken off the head by now, which leaves the chain without a
  // source.
  EXPECT_EQ(voice.mHead->mInputCount, 0);
  bool playing = true;
  ASSERT_EQ(voice.isPlaying(&playing), KREL_OK);
  EXPECT_FALSE(playing);
  EXPECT_TRUE(voice.checkInvariants());
}

// A position is converted to frames first and then checked against the length of 4096. At 24000
// Hz, 100 ms is 2400 frames; 400 bytes of mono float are 400 / 4 = 100 frames.
TEST_F(KrelChannelSoftware, PositionStopsBeforeThePlayableEnd) {
  makeSound(4096, 1, [](uint32_t f, int) { return static_cast<float>(f) / 4096.0f; });
  ASSERT_EQ(play(KREL_MODE_LOOP_OFF | KREL_MODE_2D, -1.0f), KREL_OK);
  const struct {
    uint32_t position;
    KREL_TIMEUNIT unit;
    KREL_RESULT result;
    uint32_t frame;  // where it lands
  } cases[] = {
      {4096, KREL_TIMEUNIT_PCM, KREL_ERR_INVALID_POSITION, 0},
      {4095, KREL_TIMEUNIT_PCM, KREL_OK, 4095},
      {100, KREL_TIMEUNIT_MS, KREL_OK, 2400},
      {400, KREL_TIMEUNIT_PCMBYTES, KREL_OK, 100},
      {171, KREL_TIMEUNIT_MS, KREL_ERR_INVALID_POSITION, 0},  // 4104 frames
      {5, 8, KREL_ERR_FORMAT, 0},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(voice.setPosition(c.position, c.unit), c.result) << c.position << " " << c.unit;
    // Refused positions have no landing place to compare, so the frame column is 0 for them.
    if (c.result != KREL_OK) continue;
    uint32_t frame = 0;
    ASSERT_EQ(voice.getPosition(&frame, KREL_TIMEUNIT_PCM), KREL_OK);
    EXPECT_EQ(frame, c.frame);
  }
  // What plays next is the frame set.
  ASSERT_EQ(voice.setPosition(2000, KREL_TIMEUNIT_PCM), KREL_OK);
  const std::vector<float> out = mix(kBlock);
  EXPECT_FLOAT_EQ(out[0], data[2000]);
  EXPECT_FLOAT_EQ(out[2 * 10], data[2010]);
  uint32_t ms = 0;
  ASSERT_EQ(voice.getPosition(&ms, KREL_TIMEUNIT_MS), KREL_OK);
  // One block has played since frame 2000, so the position is 2256 frames, or 94 ms in whole
  // milliseconds.
  EXPECT_EQ(ms, (2000u + kBlock) * 1000u / kRate);
  EXPECT_EQ(voice.getPosition(&ms, 0x80000), KREL_ERR_INVALID_PARAM);  // no sequence
  EXPECT_EQ(voice.getPosition(&ms, 8), KREL_ERR_FORMAT);

  // A looping sound ends at its loop's end.
  ASSERT_EQ(play(KREL_MODE_LOOP_FORWARD | KREL_MODE_2D), KREL_OK);
  // Start 1000 and length 1000 put the loop's end at frame 2000, so 1999 is the last position
  // accepted although the sound itself goes on to 4096.
  ASSERT_EQ(voice.setLoopPoints(1000, 1000), KREL_OK);
  EXPECT_EQ(voice.setPosition(2000, KREL_TIMEUNIT_PCM), KREL_ERR_INVALID_POSITION);
  EXPECT_EQ(voice.setPosition(1999, KREL_TIMEUNIT_PCM), KREL_OK);
}

// The level is volume x fade x group x direct gain, times a 3-D factor that moves from 1 to
// distance x cone as the 3-D level goes from 0 to 1. With 3-D level 0.5 and distance 0 that factor
// is 1 - 0.5 + 0.5 * 0 = 0.5. The silenced flag overrides the product with 0.
TEST_F(KrelChannelSoftware, VolumeMultipliesFadesGroupsAndThreeDResults) {
  makeSound(1024, 1, [](uint32_t, int) { return 1.0f; });
  ASSERT_EQ(play(), KREL_OK);
  const struct {
    float volume, fade, group, level3D, distance, cone, direct;
    uint32_t flags;
    float level;
  } cases[] = {
      {0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0, 0.5f},
      {1.0f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 0, 0.25f},
      {1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.5f, 1.0f, 0, 0.25f},
      // 3-D level 0: distance and cone do not count.
      {1.0f, 1.0f, 1.0f, 0.0f, 0.1f, 0.2f, 1.0f, 0, 1.0f},
      {1.0f, 1.0f, 1.0f, 0.5f, 0.0f, 1.0f, 1.0f, 0, 0.5f},
      {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0, 0.5f},  // direct gain
      {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, KREL_CHANNEL_FLAG_SILENCED, 0.0f},
  };
  for (const auto &c : cases) {
    channel.mFade = c.fade;
    channel.mGroupVolume = c.group;
    channel.m3DLevel = c.level3D;
    channel.mDistanceVolume = c.distance;
    channel.mConeVolume = c.cone;
    channel.mDirectGain = c.direct;
    channel.mFlags = c.flags;
    ASSERT_EQ(voice.setVolume(c.volume), KREL_OK);
    ASSERT_NE(voice.mGroupConnection, nullptr);
    EXPECT_FLOAT_EQ(voice.mGroupConnection->mVolume, c.level);
  }
  // Without a low-pass, occlusion attenuates.
  channel.mFlags = 0;
  // Puts the factors back to 1, so that the occlusion alone decides the level below.
  channel.mFade = channel.mGroupVolume = channel.mDistanceVolume = channel.mConeVolume = channel.mDirectGain = 1.0f;
  ASSERT_EQ(voice.set3DOcclusion(0.5f, 0.0f), KREL_OK);
  EXPECT_FLOAT_EQ(channel.mCurrentDirect, 0.5f);
  EXPECT_FLOAT_EQ(voice.mGroupConnection->mVolume, 0.5f);
  const std::vector<float> out = mix(kBlock);
  // The ramp is not finished by hand here, so the comparison is made at frame 100, after it has
  // settled. The centre pan adds its sqrt(1/2).
  EXPECT_NEAR(out[2 * 100], 0.5f * 0.70710678f, 1e-5f);
}

// Each row restarts with one init flag, since the flags decide which filters init creates. The
// halfway distance row gives h = (10000 - 5000.5) / (10000 - 1) = 0.5, squared to 0.25: the
// low-pass falls from 22050 towards 1500 and lands on 6637.5, while the high-pass rises from 10
// towards 1500 and lands on 382.5.
TEST_F(KrelChannelSoftware, LowPassTakesOcclusionAndDistanceAsCutoffs) {
  const struct {
    uint32_t flags;
    float occlusion, distance, angle;
    bool lowBypassed;
    float lowCutoff;
    bool highBypassed;
    float highCutoff;
  } cases[] = {
      // Direct occlusion 0.5: full level, cut at 0.25 x 22050.
      {KREL_INIT_OCCLUSION_LOWPASS, 0.5f, 0.0f, 0.0f, false, 5512.5f, true, 0.0f},
      {KREL_INIT_OCCLUSION_LOWPASS, 0.0f, 0.0f, 0.0f, true, 0.0f, true, 0.0f},
      // At the minimum distance the high-pass stays out; beyond the
      // maximum both meet at the centre frequency.
      {KREL_INIT_DISTANCE_FILTERING, 0.0f, 1.0f, 0.0f, true, 0.0f, true, 0.0f},
      {KREL_INIT_DISTANCE_FILTERING, 0.0f, 30000.0f, 0.0f, false, 1500.0f, false, 1500.0f},
      // Halfway: h = 0.5.
      {KREL_INIT_DISTANCE_FILTERING, 0.0f, 5000.5f, 0.0f, false, 1500.0f + 0.25f * 20550.0f, false,
       0.25f * 1490.0f + 10.0f},
      // The source's angle: 135 degrees lies halfway from 90 to 180.
      {KREL_INIT_HRTF_LOWPASS, 0.0f, 0.0f, 135.0f, false, 4000.0f + 0.5f * 18050.0f, true, 0.0f},
      {KREL_INIT_HRTF_LOWPASS, 0.0f, 0.0f, 90.0f, true, 0.0f, true, 0.0f},
      {KREL_INIT_HRTF_LOWPASS, 0.0f, 0.0f, 180.0f, false, 4000.0f, true, 0.0f},
  };
  for (const auto &c : cases) {
    restart(c.flags);
    ASSERT_NE(voice.mLowPass, nullptr);
    // The high-pass exists just for distance filtering; the other two flags give the voice a
    // low-pass alone.
    EXPECT_EQ(voice.mHighPass != nullptr, (c.flags & KREL_INIT_DISTANCE_FILTERING) != 0);
    makeSound(1024, 1, [](uint32_t, int) { return 1.0f; });
    ASSERT_EQ(play(), KREL_OK);
    channel.mDistance = c.distance;
    channel.mMaxDistance = 10000.0f;
    voice.mAngle = c.angle;
    ASSERT_EQ(voice.set3DOcclusion(c.occlusion, 0.0f), KREL_OK);
    // With a low-pass in the chain occlusion is heard as a duller sound, so the volume must stay
    // at 1 where a voice without the filter would drop to 0.5.
    EXPECT_FLOAT_EQ(voice.mGroupConnection->mVolume, 1.0f) << c.flags;
    EXPECT_EQ(bypassed(voice.mLowPass), c.lowBypassed) << c.flags << " " << c.distance;
    // The cutoff is compared where the filter is in use; a bypassed unit's parameter has no effect
    // on the sound.
    if (!c.lowBypassed) EXPECT_NEAR(lowPassCutoff(), c.lowCutoff, 0.01f) << c.flags << " " << c.distance;
    if (voice.mHighPass) {
      EXPECT_EQ(bypassed(voice.mHighPass), c.highBypassed) << c.distance;
      float v = -1.0f;
      ASSERT_EQ(voice.mHighPass->getParameter(0, &v, nullptr, 0), KREL_OK);
      if (!c.highBypassed) EXPECT_NEAR(v, c.highCutoff, 0.01f) << c.distance;
    }
  }
  // The chain runs through the filters: head <- low-pass <- high-pass <- wavetable.
  ASSERT_EQ(system->applyPendingGraphChanges(1, nullptr), KREL_OK);
  DSPI *input = nullptr;
  ASSERT_EQ(voice.mHead->getInput(0, &input, nullptr, 0), KREL_OK);
  EXPECT_EQ(input, voice.mLowPass);
}

// The group pitch multiplies the frequency, and the 3-D level decides how far doppler counts: at
// level 0 a doppler of 0.5 changes nothing. A negative frequency becomes its magnitude plus the
// backwards flag, and 5 MHz is limited to 1 MHz.
TEST_F(KrelChannelSoftware, FrequencyTakesDopplerByThreeDLevelAndGroupPitch) {
  makeSound(1024, 1, [](uint32_t, int) { return 1.0f; });
  ASSERT_EQ(play(), KREL_OK);
  const DSPWaveTable *table = &voice.mWaveTableStorage;
  const struct {
    float frequency, doppler, level3D, pitch, expected;
    int backwards;
  } cases[] = {
      {12000.0f, 1.0f, 1.0f, 2.0f, 24000.0f, 0},
      {24000.0f, 0.5f, 1.0f, 1.0f, 12000.0f, 0},
      {24000.0f, 0.5f, 0.0f, 1.0f, 24000.0f, 0},
      {-6000.0f, 1.0f, 1.0f, 1.0f, 6000.0f, 1},
      {5e6f, 1.0f, 1.0f, 1.0f, 1e6f, 0},
  };
  for (const auto &c : cases) {
    channel.mDoppler = c.doppler;
    channel.m3DLevel = c.level3D;
    channel.mGroupPitch = c.pitch;
    ASSERT_EQ(voice.setFrequency(c.frequency), KREL_OK);
    EXPECT_FLOAT_EQ(table->mFrequency, c.expected) << c.frequency;
    EXPECT_EQ(table->mBackwards, c.backwards) << c.frequency;
  }
}

// A window of 2048 frames holds 2048 / 16 = 128 periods of the sine, hence the peak in bin 128.
TEST_F(KrelChannelSoftware, SpectrumAndWaveDataOfTheHead) {
  // A sine of period 16 frames: the spectrum of 2 x 1024 frames peaks in bin 128.
  makeSound(8192, 1, [](uint32_t f, int) { return std::sin(2.0f * 3.14159265f * static_cast<float>(f) / 16.0f); });
  ASSERT_EQ(play(), KREL_OK);
  std::vector<float> spectrum(1024, -1.0f);
  // The system's work area is made on first use: refused, the spectrum is 43.
  global()->memPool->setCallbacks(refuseAll, defaultRealloc, defaultFree);
  EXPECT_EQ(voice.getSpectrum(spectrum.data(), 1024, 0, 0), KREL_ERR_MEMORY);
  global()->memPool->setCallbacks(defaultAlloc, defaultRealloc, defaultFree);
  const struct {
    int size, offset;
    // The size must be a power of two within limits: 100 is not one, 32 is too small and 16384 too
    // large. The offset picks a channel, and a mono head has channel 0 alone.
    KREL_RESULT result;
  } cases[] = {{100, 0, KREL_ERR_INVALID_PARAM}, {32, 0, KREL_ERR_INVALID_PARAM}, {16384, 0, KREL_ERR_INVALID_PARAM},
               {1024, 1, KREL_ERR_INVALID_PARAM}, {1024, -1, KREL_ERR_INVALID_PARAM}, {1024, 0, KREL_OK}};
  for (const auto &c : cases) {
    EXPECT_EQ(voice.getSpectrum(spectrum.data(), c.size, c.offset, 0), c.result) << c.size << " " << c.offset;
  }
  // Fills the whole window of 2 x 1024 frames with the sine before the peak is measured.
  mix(2048);
  ASSERT_EQ(voice.getSpectrum(spectrum.data(), 1024, 0, 0), KREL_OK);
  int peak = 0;
  for (int i = 1; i < 1024; ++i) {
    if (spectrum[i] > spectrum[peak]) peak = i;
  }
  EXPECT_EQ(peak, 128);

  std::vector<float> wave(64, -2.0f);
  ASSERT_EQ(voice.getWaveData(wave.data(), 64, 0), KREL_OK);
  // The wave data is the newest 64 frames, 1984 to 2047 of the sample. They match the data without
  // the centre pan's 0.7071, because the head is read ahead of the levels on the group connection.
  for (int i = 0; i < 64; ++i) EXPECT_FLOAT_EQ(wave[i], data[2048 - 64 + i]) << i;
  EXPECT_EQ(voice.getWaveData(wave.data(), 64, 1), KREL_ERR_INVALID_PARAM);
  EXPECT_EQ(voice.getWaveData(wave.data(), 20000, 0), KREL_ERR_INVALID_PARAM);

  // Bound to the system but without init, so it has no head unit to analyse.
  ChannelSoftware bare;
  bare.bindSystem(system);
  EXPECT_EQ(bare.getSpectrum(spectrum.data(), 1024, 0, 0), KREL_ERR_NOT_SET_UP);
  EXPECT_EQ(bare.getWaveData(wave.data(), 64, 0), KREL_ERR_NOT_SET_UP);
}

TEST_F(KrelChannelSoftware, CompressedSamplesAndUnitsAreNotPlayedHere) {
  makeSound(1024, 1, [](uint32_t, int) { return 1.0f; });
  sound->mMode |= KREL_MODE_KEEP_COMPRESSED;
  EXPECT_EQ(play(), KREL_ERR_FORMAT);
  sound->mMode = 0;
  voice.stop();
  // The remaining checks need a voice without a source: setupDSP finds no unit and setPan no
  // channel count to build levels for.
  voice.mSound = nullptr;
  // A unit set-up without a unit to play.
  EXPECT_EQ(voice.setupDSP(), KREL_ERR_INTERNAL);
  voice.stop();
  // No source: no channel count.
  EXPECT_EQ(voice.setPan(0.0f, 1.0f), KREL_ERR_INVALID_HANDLE);
}

TEST_F(KrelChannelSoftware, CompressedFormatsAreNotPlayedAsPcm) {
  // Without the keep-compressed mode as well: the wavetable reads PCM only.
  for (KREL_SOUND_FORMAT format : {KREL_SOUND_FORMAT_ADPCM14, KREL_SOUND_FORMAT_IMAADPCM, KREL_SOUND_FORMAT_VAG,
                                   KREL_SOUND_FORMAT_MPEG, KREL_SOUND_FORMAT_CELT, KREL_SOUND_FORMAT_VORBIS}) {
    // Each format needs a new sound, and finish sets the previous one back to float PCM before it
    // is released.
    restart(0);
    makeSound(1024, 1, [](uint32_t, int) { return 1.0f; });
    sound->mFormat = format;
    EXPECT_EQ(play(), KREL_ERR_FORMAT) << format;
    voice.stop();
  }
}

// Each setter accepts the bad value and returns OK; what counts is that the mixed output stays
// finite. The pan, mix and levels rows put NaN or infinity in the matrix, the volume row in the
// level, and the occlusion row on the filter's side.
TEST_F(KrelChannelSoftware, NonFiniteSettingsSilenceTheVoiceInsteadOfTheMix) {
  // A NaN level would reach every unit downstream (and stay in a reverb's
  // lines); the voice goes silent instead and recovers with good settings.
  const float nan = std::nanf("");
  const float inf = INFINITY;
  const struct {
    const char *what;
    std::function<KREL_RESULT(ChannelSoftware &)> apply;
  } cases[] = {
      {"pan", [&](ChannelSoftware &v) { return v.setPan(nan, 1.0f); }},
      {"volume", [&](ChannelSoftware &v) { return v.setVolume(nan); }},
      {"occlusion", [&](ChannelSoftware &v) { return v.set3DOcclusion(nan, nan); }},
      {"mix", [&](ChannelSoftware &v) {
         const float gains[8] = {nan, inf, 0, 0, 0, 0, 0, 0};
         return v.setSpeakerMix(gains);
       }},
      {"levels", [&](ChannelSoftware &v) {
         const float levels[1] = {nan};
         const float more[1] = {inf};
         // The mono source takes one level per row: NaN goes to the left speaker, infinity to the
         // right.
         const KREL_RESULT r = v.setSpeakerLevels(0, levels, 1);
         return r == KREL_OK ? v.setSpeakerLevels(1, more, 1) : r;
       }},
  };
  for (const auto &c : cases) {
    restart(KREL_INIT_OCCLUSION_LOWPASS);
    makeSound(4096, 1, [](uint32_t, int) { return 1.0f; });
    ASSERT_EQ(play(), KREL_OK);
    ASSERT_EQ(c.apply(voice), KREL_OK) << c.what;
    voice.mGroupConnection->finishRamp();
    std::vector<float> out = mix(kBlock);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_TRUE(std::isfinite(out[i])) << c.what << " " << i;
    // The channel double survives a restart, so the occlusion state is put back by hand here. The
    // volume row must recover through these two calls as well, with no new setVolume.
    channel.mCurrentDirect = channel.mCurrentReverb = 0.0f;
    ASSERT_EQ(voice.set3DOcclusion(0.0f, 0.0f), KREL_OK);
    ASSERT_EQ(voice.setPan(0.0f, 1.0f), KREL_OK);
    voice.mGroupConnection->finishRamp();
    out = mix(kBlock);
    EXPECT_NEAR(out[2 * 100], 0.70710678f, 1e-5f) << c.what;
  }
}

// The voice starts under one group's head unit and is moved to another's. Moving to the same group
// keeps the very same connection; a real move makes the input counts change once the queued
// changes are applied, with the volume of 0.5 carried to the new connection.
TEST_F(KrelChannelSoftware, MovingGroupsCarriesTheLevels) {
  ChannelGroupI *from = host.channelGroup();
  ChannelGroupI *to = host.channelGroup();
  ASSERT_TRUE(from && to);
  // Replaces the fixture's group unit as the voice's destination; must be set before play connects
  // the voice.
  channel.mGroupUnit = from->mHeadUnit;
  makeSound(1024, 1, [](uint32_t, int) { return 1.0f; });
  ASSERT_EQ(play(KREL_MODE_LOOP_OFF | KREL_MODE_2D, -1.0f), KREL_OK);
  ASSERT_EQ(voice.setVolume(0.5f), KREL_OK);
  ASSERT_EQ(system->applyPendingGraphChanges(1, nullptr), KREL_OK);
  EXPECT_EQ(from->mHeadUnit->mInputCount, 1);
  DSPConnectionI *before = voice.mGroupConnection;
  EXPECT_EQ(voice.moveChannelGroup(from, from, 0), KREL_OK);
  EXPECT_EQ(voice.mGroupConnection, before);
  ASSERT_EQ(voice.moveChannelGroup(from, to, 0), KREL_OK);
  ASSERT_EQ(system->applyPendingGraphChanges(1, nullptr), KREL_OK);
  EXPECT_EQ(from->mHeadUnit->mInputCount, 0);
  EXPECT_EQ(to->mHeadUnit->mInputCount, 1);
  EXPECT_EQ(voice.mGroupConnection->mOutput, to->mHeadUnit);
  EXPECT_FLOAT_EQ(voice.mGroupConnection->mVolume, 0.5f);
  // Through the group, its parent the master, and the system's target.
  const std::vector<float> out = mix(kBlock);
  // After the volume's ramp, begun before the move.
  EXPECT_NEAR(out[2 * 100], 0.5f, 1e-5f);
  EXPECT_NEAR(out[2 * 100 + 1], 0.0f, 1e-5f);
  // Takes the voice out of the second group before the fixture takes the graph down.
  voice.stop();
  system->applyPendingGraphChanges(1, nullptr);
}

// The fixture's own system is finished first, so the byte count is taken without one. After a full
// start, play, mix and finish with both filters in the chain, the pool must be back at exactly
// that count.
TEST_F(KrelChannelSoftware, InitAndCloseReturnEveryUnit) {
  finish();
  const uint32_t poolBytes = global()->memPool->currentBytes();
  start(KREL_INIT_DISTANCE_FILTERING);
  EXPECT_NE(voice.mHighPass, nullptr);
  makeSound(1024, 1, [](uint32_t, int) { return 1.0f; });
  ASSERT_EQ(play(), KREL_OK);
  mix(kBlock);
  finish();
  EXPECT_EQ(global()->memPool->currentBytes(), poolBytes);
  // Hands TearDown a running system again, as SetUp had left it.
  start(0);
}

// Sends from the wavetable into the system reverb's instances 0 and 1
// under the channel's index.
class KrelChannelSoftwareReverb : public KrelChannelSoftware {
 protected:
  // The reverb instances are created before a test calls play, so that the voice finds both when
  // it sets up its sends. Group volume 0.5 and volume 0.8 give the expected base level of 0.4.
  void SetUp() override {
    KrelChannelSoftware::SetUp();
    ASSERT_EQ(system->mainReverb, &system->mGlobalReverb);
    ASSERT_EQ(system->mGlobalReverb.createInstanceDSP(0), KREL_OK);
    ASSERT_EQ(system->mGlobalReverb.createInstanceDSP(1), KREL_OK);
    channel.mIndex = 3;
    channel.mGroupVolume = 0.5f;
    channel.mVolume = 0.8f;
  }
  ReverbI &reverb() { return system->mGlobalReverb; }
  // Looks up the connection that the reverb keeps for channel index 3 in this instance; null when
  // the channel has no send there.
  DSPConnectionI *send(int instance) {
    DSPConnectionI *connection = nullptr;
    KREL_REVERB_CHANNEL_SETTINGS out = {};
    EXPECT_EQ(system->mGlobalReverb.getChanProperties(instance, 3, &out, &connection), KREL_OK);
    return connection;
  }
};

// The sends leave from the wavetable, ahead of the filters and the group connection, so the voice
// must repeat pan and volume on them. The test follows their level through 2-D, a room level, 3-D
// and stop.
TEST_F(KrelChannelSoftwareReverb, SendsFollowVolumeRoomLevelAndThreeDState) {
  makeSound(1024, 1, [](uint32_t, int) { return 1.0f; });
  ASSERT_EQ(play(), KREL_OK);
  ASSERT_EQ(system->applyPendingGraphChanges(1, nullptr), KREL_OK);
  for (int instance : {0, 1}) {
    ASSERT_NE(send(instance), nullptr) << instance;
    EXPECT_EQ(send(instance)->mInput, voice.mWaveTable);
    // The pan's matrix reaches the sends as well.
    EXPECT_NEAR(send(instance)->mLevels[0][0], 0.70710678f, 1e-6f);
    EXPECT_NEAR(send(instance)->mLevels[1][0], 0.70710678f, 1e-6f);
    uint32_t presence = 0;
    ASSERT_EQ(reverb().getChanPresence(instance, 3, &presence), KREL_OK);
    EXPECT_EQ(presence, 0x3F800000u) << instance;  // 1.0
    // 2-D: the room level's gain x the group's volume x the volume.
    EXPECT_FLOAT_EQ(send(instance)->mVolume, 0.4f) << instance;
  }
  // -2000 hundredths of a decibel: a tenth, on the direct path and on
  // instance 0's send; instance 1 keeps its room level.
  const KREL_REVERB_CHANNEL_SETTINGS properties = {-2000, -2000, 0x10, nullptr};
  ASSERT_EQ(voice.setReverbProperties(&properties), KREL_OK);
  EXPECT_FLOAT_EQ(channel.mDirectGain, 0.1f);
  EXPECT_NEAR(voice.mGroupConnection->mVolume, 0.1f * 0.8f * 0.5f, 1e-7f);
  // The tenth applies to the base level: 0.1 * 0.5 * 0.8 = 0.04.
  EXPECT_NEAR(send(0)->mVolume, 0.04f, 1e-7f);
  EXPECT_FLOAT_EQ(send(1)->mVolume, 0.4f);
  KREL_REVERB_CHANNEL_SETTINGS read = {0, 0, 0x10, nullptr};
  ASSERT_EQ(voice.getReverbProperties(&read), KREL_OK);
  EXPECT_EQ(read.roomLevel, -2000);

  // 3-D: the group's reverb level and the distance count; with 3-D
  // reverbs blended the system reverb gets nothing.
  voice.mMode = (voice.mMode & ~KREL_MODE_2D) | KREL_MODE_3D;
  channel.mGroupReverb = 0.5f;
  channel.mDistanceVolume = 0.5f;
  ASSERT_EQ(voice.setVolume(0.8f), KREL_OK);
  // Group volume, group reverb level and distance are 0.5 each: 0.125 * 0.8 = 0.1.
  EXPECT_NEAR(send(1)->mVolume, 0.5f * 0.5f * 0.5f * 0.8f, 1e-7f);
  system->m3DReverbActive = 1;
  ASSERT_EQ(voice.setVolume(0.8f), KREL_OK);
  EXPECT_FLOAT_EQ(send(1)->mVolume, 0.0f);

  // The mixed send reaches the reverb unit; stop takes the sends away.
  mix(kBlock);
  EXPECT_EQ(reverb().mInstance[1].unit->mInputCount, 1);
  ASSERT_EQ(voice.stop(), KREL_OK);
  EXPECT_EQ(send(0), nullptr);
  EXPECT_EQ(send(1), nullptr);
  // stop drops the sends from the reverb's records at once, but the unit loses its input when the
  // next mix applies the queued changes.
  mix(kBlock);
  EXPECT_EQ(reverb().mInstance[1].unit->mInputCount, 0);
}

// setVolume accepts the NaN; the direct connection and both sends must each fall to 0, since a
// send reaches the reverb without passing the group connection.
TEST_F(KrelChannelSoftwareReverb, NaNVolumeLeavesTheSendsSilentNotNaN) {
  makeSound(1024, 1, [](uint32_t, int) { return 1.0f; });
  ASSERT_EQ(play(), KREL_OK);
  ASSERT_EQ(voice.setVolume(std::nanf("")), KREL_OK);
  for (int instance : {0, 1}) {
    ASSERT_NE(send(instance), nullptr);
    EXPECT_FLOAT_EQ(send(instance)->mVolume, 0.0f) << instance;
  }
  EXPECT_FLOAT_EQ(voice.mGroupConnection->mVolume, 0.0f);
}

}  // namespace
}  // namespace Krel
