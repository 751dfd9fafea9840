// 3-D panning of the manual-3-D voice layer: where a source lands among
// the speakers of the layout, how the 2-D setting blends in, and the
// failures that leave the voice's levels alone.
#include "audio/src/krel_channelreal_manual3d.h"
#include "audio/src/krel_soundi.h"
#include "tests/audio/support/KrelTestVoiceSide.h"
#include "tests/audio/support/KrelUnitRunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Krel {
namespace {

constexpr float kHalfRoot2 = 0.70710678f;

// Records the level calls 3-D panning makes.
class RecordingVoice : public ChannelRealManual3D {
 public:
  KREL_RESULT setSpeakerMix(const float g[8]) override {
    ++mixCalls;
    for (int i = 0; i < 8; ++i) mix[i] = g[i];
    return KREL_OK;
  }
  KREL_RESULT setSpeakerLevels(int row, const float *levels, int count) override {
    rows.push_back(row);
    rowLevels.emplace_back(levels, levels + count);
    return KREL_OK;
  }
  KREL_RESULT setVolume(float v) override {
    volume = v;
    return KREL_OK;
  }
  KREL_RESULT setFrequency(float f) override {
    frequency = f;
    return KREL_OK;
  }
  int mixCalls = 0;
  float mix[8] = {};
  std::vector<int> rows;
  std::vector<std::vector<float>> rowLevels;
  float volume = -1.0f;
  float frequency = -1.0f;
};

SoundI makeSound(int channels) {
  SoundI s;
  s.mLength = 1000;
  s.mChannels = channels;
  s.mDefaultFrequency = 24000.0f;
  s.mFormat = KREL_SOUND_FORMAT_PCM16;
  return s;
}

class KrelManual3D : public UnitRunner {
 protected:
  KrelManual3D() : side(&system) {}
  void attach(RecordingVoice *voice, SoundI *sound, KREL_MODE mode = KREL_MODE_3D) {
    voice->mSystem = &system;
    voice->mSound = sound;
    voice->mMode = mode;
    voice->bindChannel3D(&channel);
    voice->m3DSystem = &side;
  }
  void place(float x, float y, float z) {
    channel.mPosition[0] = x;
    channel.mPosition[1] = y;
    channel.mPosition[2] = z;
  }
  TestVoiceChannel channel;
  TestVoiceSystem side;
};

TEST_F(KrelManual3D, PseudoAngleRunsClockwiseFromFrontLeft) {
  const struct {
    float x, z, angle;
  } cases[] = {{0, 0, 0}, {-1, 1, 0}, {0, 1, 1}, {1, 1, 2}, {1, 0, 3}, {1, -1, 4},
               {0, -1, 5}, {-1, -1, 6}, {-1, 0, 7}, {0.5f, 1, 1.5f}, {1, 0.5f, 2.5f}};
  for (const auto &c : cases) {
    EXPECT_FLOAT_EQ(ChannelRealManual3D::pseudoAngle(c.x, c.z), c.angle) << c.x << "," << c.z;
  }
}

TEST_F(KrelManual3D, MonoSourcePlacedOnTheStereoPair) {
  // Constant power: the squares of the two gains add to 1.
  const struct {
    float x, y, z;
    float left, right, angle;
  } cases[] = {
      {0, 0, 5, kHalfRoot2, kHalfRoot2, 0.0f},   // straight ahead
      {3, 0, 0, 0.0f, 1.0f, 90.0f},              // right
      {-3, 0, 0, 1.0f, 0.0f, 90.0f},             // left
      {0, 0, -2, kHalfRoot2, kHalfRoot2, 180.0f}, // behind
      {0, 0, 0, kHalfRoot2, kHalfRoot2, 90.0f},  // at the listener: sqrt 2 / 2 speakers
      {0, 4, 0, kHalfRoot2, kHalfRoot2, 90.0f},  // straight above
  };
  for (const auto &c : cases) {
    RecordingVoice voice;
    SoundI sound = makeSound(1);
    attach(&voice, &sound);
    place(c.x, c.y, c.z);
    ASSERT_EQ(voice.updatePre(), KREL_OK);
    ASSERT_EQ(voice.mixCalls, 1);
    EXPECT_NEAR(voice.mix[0], c.left, 1e-5f) << c.x << "," << c.z;
    EXPECT_NEAR(voice.mix[1], c.right, 1e-5f) << c.x << "," << c.z;
    EXPECT_NEAR(voice.mAngle, c.angle, 1e-3f) << c.x << "," << c.z;
    EXPECT_FLOAT_EQ(voice.mix[3], 1.0f);  // the channel's own LFE gain
    EXPECT_FLOAT_EQ(voice.volume, channel.mVolume);
    EXPECT_FLOAT_EQ(voice.frequency, channel.mFrequency);
    EXPECT_TRUE(voice.checkInvariants());
  }
}

TEST_F(KrelManual3D, ListenerFrameAndHandedness) {
  // A listener at (10, 0, 0) facing -x (right vector +z): a source at the
  // origin lies straight ahead of it.
  side.mListeners[0] = {{10, 0, 0}, {-1, 0, 0}, {0, 0, 1}};
  RecordingVoice voice;
  SoundI sound = makeSound(1);
  attach(&voice, &sound);
  place(0, 0, 0);
  ASSERT_EQ(voice.updatePre(), KREL_OK);
  EXPECT_NEAR(voice.mix[0], kHalfRoot2, 1e-5f);
  EXPECT_NEAR(voice.mAngle, 0.0f, 1e-3f);

  // Listener-relative: the listener's place and axes do not count.
  attach(&voice, &sound, KREL_MODE_3D | KREL_MODE_3D_LISTENER_RELATIVE);
  place(2, 0, 0);
  ASSERT_EQ(voice.updatePre(), KREL_OK);
  EXPECT_NEAR(voice.mix[1], 1.0f, 1e-5f);

  // Right-handed coordinates negate z: (0, 0, -1) is ahead of a listener
  // facing (0, 0, -1).
  system.DSPSystem::initFlags |= KREL_INIT_3D_RIGHTHANDED;
  side.mListeners[0] = {{0, 0, 0}, {0, 0, -1}, {1, 0, 0}};
  attach(&voice, &sound);
  place(0, 0, -4);
  ASSERT_EQ(voice.updatePre(), KREL_OK);
  EXPECT_NEAR(voice.mAngle, 0.0f, 1e-3f);
}

TEST_F(KrelManual3D, ListenerVectorsNotOfUnitLengthGive41AndLeaveLevels) {
  const float vectors[][2][3] = {{{0, 0, 2}, {1, 0, 0}}, {{0, 0, 1}, {0, 0, -2}}, {{NAN, 0, 1}, {1, 0, 0}}};
  for (const auto &v : vectors) {
    side.mListeners[0] = {{0, 0, 0}, {v[0][0], v[0][1], v[0][2]}, {v[1][0], v[1][1], v[1][2]}};
    RecordingVoice voice;
    SoundI sound = makeSound(1);
    attach(&voice, &sound);
    place(0, 0, 5);
    EXPECT_EQ(voice.updatePre(), KREL_ERR_INVALID_VECTOR);
    EXPECT_EQ(voice.mixCalls, 0);
    EXPECT_TRUE(voice.rows.empty());
    EXPECT_FLOAT_EQ(voice.volume, -1.0f);
  }
}

TEST_F(KrelManual3D, TwoListenersTreatTheSourceAsAtTheListener) {
  side.mListeners.push_back(side.mListeners[0]);
  RecordingVoice voice;
  SoundI sound = makeSound(1);
  attach(&voice, &sound);
  place(5, 0, 0);
  ASSERT_EQ(voice.updatePre(), KREL_OK);
  EXPECT_NEAR(voice.mix[0], kHalfRoot2, 1e-5f);
  EXPECT_NEAR(voice.mix[1], kHalfRoot2, 1e-5f);
}

TEST_F(KrelManual3D, ZeroThreeDLevelGivesTheTwoDSettingExactly) {
  channel.m3DLevel = 0.0f;
  // A source far right that would otherwise take the right speaker only.
  place(5, 0, 0);
  {
    // Mono, pan: sqrt(1 - p), sqrt(p) with p = (pan + 1) / 2.
    channel.mLevelMode = 0;
    channel.mPan = 0.5f;
    RecordingVoice voice;
    SoundI sound = makeSound(1);
    attach(&voice, &sound);
    ASSERT_EQ(voice.updatePre(), KREL_OK);
    EXPECT_FLOAT_EQ(voice.mix[0], std::sqrt(0.25f));
    EXPECT_FLOAT_EQ(voice.mix[1], std::sqrt(0.75f));
  }
  {
    // Mono, speaker mix: the mix gains.
    channel.mLevelMode = 1;
    const float mix[8] = {0.3f, 0.6f, 0.2f, 0.9f, 0.1f, 0.4f, 0.5f, 0.7f};
    for (int i = 0; i < 8; ++i) channel.mMix[i] = mix[i];
    RecordingVoice voice;
    SoundI sound = makeSound(1);
    attach(&voice, &sound);
    ASSERT_EQ(voice.updatePre(), KREL_OK);
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(voice.mix[i], mix[i]) << i;
  }
  {
    // Stereo, levels array: each row as the array holds it.
    channel.mLevelMode = 2;
    float *levels = nullptr;
    ASSERT_EQ(channel.acquireLevels(&levels), KREL_OK);
    const int inputs = system.maxInputChannels;
    levels[0 * inputs + 0] = 0.25f;
    levels[0 * inputs + 1] = 0.5f;
    levels[1 * inputs + 0] = 0.75f;
    levels[1 * inputs + 1] = 1.0f;
    RecordingVoice voice;
    SoundI sound = makeSound(2);
    attach(&voice, &sound);
    ASSERT_EQ(voice.updatePre(), KREL_OK);
    ASSERT_EQ(voice.rows, (std::vector<int>{0, 1}));
    EXPECT_EQ(voice.rowLevels[0], (std::vector<float>{0.25f, 0.5f}));
    EXPECT_EQ(voice.rowLevels[1], (std::vector<float>{0.75f, 1.0f}));
  }
}

TEST_F(KrelManual3D, LevelsArrayBlendReadsOnlyTheRowsTheArrayHolds) {
  // The channel's array has one row per output channel: four for quad,
  // five for mode 4. Rows 4 and 5 of the placement lie beyond it.
  const struct {
    int speakerMode, outputs;
  } cases[] = {{3, 4}, {4, 5}};
  const int savedOutputs = system.outputChannels;
  const int inputs = system.maxInputChannels;
  for (const auto &c : cases) {
    system.outputChannels = c.outputs;
    channel.mSpeakerMode = c.speakerMode;
    channel.mLevelMode = 2;
    channel.m3DLevel = 0.0f;
    // Exactly the array's size, so that a read past it is caught.
    channel.mLevels.assign(static_cast<size_t>(c.outputs * inputs), 0.0f);
    for (int r = 0; r < c.outputs; ++r) {
      channel.mLevels[r * inputs + 0] = 0.1f * static_cast<float>(r + 1);
      channel.mLevels[r * inputs + 1] = 0.05f * static_cast<float>(r + 1);
    }
    RecordingVoice voice;
    SoundI sound = makeSound(2);
    attach(&voice, &sound);
    ASSERT_EQ(voice.updatePre(), KREL_OK) << c.speakerMode;
    ASSERT_GE(voice.rows.size(), 3u) << c.speakerMode;
    for (int r : {0, 1, 2}) {
      EXPECT_FLOAT_EQ(voice.rowLevels[r][0], 0.1f * static_cast<float>(r + 1)) << c.speakerMode << " " << r;
      EXPECT_FLOAT_EQ(voice.rowLevels[r][1], 0.05f * static_cast<float>(r + 1)) << c.speakerMode << " " << r;
    }
  }
  system.outputChannels = savedOutputs;
}

TEST_F(KrelManual3D, HalfThreeDLevelBlendsPlacementAndPan) {
  channel.m3DLevel = 0.5f;
  channel.mPan = -1.0f;  // 2-D: all left
  place(5, 0, 0);        // 3-D: all right
  RecordingVoice voice;
  SoundI sound = makeSound(1);
  attach(&voice, &sound);
  ASSERT_EQ(voice.updatePre(), KREL_OK);
  EXPECT_NEAR(voice.mix[0], 0.5f, 1e-6f);
  EXPECT_NEAR(voice.mix[1], 0.5f, 1e-6f);
}

TEST_F(KrelManual3D, SpreadMonoAveragesTwoHalvesPerSpeaker) {
  // Spread 90: the halves sit 45 degrees either side of straight ahead;
  // each gets cos/sin 15 degrees on its pair, averaged per speaker.
  channel.mSpread = 90.0f;
  place(0, 0, 5);
  RecordingVoice voice;
  SoundI sound = makeSound(1);
  attach(&voice, &sound);
  ASSERT_EQ(voice.updatePre(), KREL_OK);
  EXPECT_EQ(voice.mixCalls, 0);
  ASSERT_EQ(voice.rows, (std::vector<int>{0, 1}));
  const float half = (std::cos(15.0f * 3.14159265f / 180.0f) + std::sin(15.0f * 3.14159265f / 180.0f)) / 2.0f;
  ASSERT_EQ(voice.rowLevels[0].size(), 1u);
  EXPECT_NEAR(voice.rowLevels[0][0], half, 1e-5f);
  EXPECT_NEAR(voice.rowLevels[1][0], half, 1e-5f);
}

TEST_F(KrelManual3D, StereoSourceWithSpreadSplitsItsInputs) {
  // Two inputs, spread 180: input 0 at 90 degrees left, input 1 right.
  channel.mSpread = 180.0f;
  place(0, 0, 5);
  RecordingVoice voice;
  SoundI sound = makeSound(2);
  attach(&voice, &sound);
  ASSERT_EQ(voice.updatePre(), KREL_OK);
  ASSERT_EQ(voice.rows, (std::vector<int>{0, 1}));
  EXPECT_NEAR(voice.rowLevels[0][0], 1.0f, 1e-5f);
  EXPECT_NEAR(voice.rowLevels[0][1], 0.0f, 1e-5f);
  EXPECT_NEAR(voice.rowLevels[1][0], 0.0f, 1e-5f);
  EXPECT_NEAR(voice.rowLevels[1][1], 1.0f, 1e-5f);
}

TEST_F(KrelManual3D, VectorPairLawAndGaps) {
  // A law-1 pair between front left (-1, 1)/sqrt2 and front right
  // (1, 1)/sqrt2, its gain carrying the sign of the pair's determinant:
  // straight ahead both get sqrt 2 / 2, half right the right one more.
  side.mLayout.speakers[0].pairLaw = 1;
  side.mLayout.speakers[0].pairGain = -1.0f;
  side.mLayout.speakers[0].panX = -kHalfRoot2;
  side.mLayout.speakers[0].panZ = kHalfRoot2;
  side.mLayout.speakers[1].panX = kHalfRoot2;
  side.mLayout.speakers[1].panZ = kHalfRoot2;
  place(0, 0, 5);
  RecordingVoice voice;
  SoundI sound = makeSound(1);
  attach(&voice, &sound);
  ASSERT_EQ(voice.updatePre(), KREL_OK);
  EXPECT_NEAR(voice.mix[0], kHalfRoot2, 1e-5f);
  EXPECT_NEAR(voice.mix[1], kHalfRoot2, 1e-5f);
  place(1, 0, 5);
  ASSERT_EQ(voice.updatePre(), KREL_OK);
  EXPECT_GT(voice.mix[1], voice.mix[0]);
  EXPECT_GT(voice.mix[0], 0.0f);
  EXPECT_NEAR(voice.mix[0] * voice.mix[0] + voice.mix[1] * voice.mix[1], 1.0f, 1e-5f);
  place(0, 0, 5);

  // Both speakers at one pseudo-angle: no pair is taken and the source is
  // silent for this update.
  side.mLayout.speakers[1].pseudoAngle = 0.0f;
  ASSERT_EQ(voice.updatePre(), KREL_OK);
  EXPECT_FLOAT_EQ(voice.mix[0], 0.0f);
  EXPECT_FLOAT_EQ(voice.mix[1], 0.0f);

  // A ring of one speaker takes everything.
  side.mLayout.ringCount = 1;
  ASSERT_EQ(voice.updatePre(), KREL_OK);
  EXPECT_FLOAT_EQ(voice.mix[0], 1.0f);
  EXPECT_FLOAT_EQ(voice.mix[1], 0.0f);
}

TEST_F(KrelManual3D, NothingForTwoDVoicesMonoSpeakerModesOrMissingSources) {
  {
    RecordingVoice voice;
    SoundI sound = makeSound(1);
    attach(&voice, &sound, KREL_MODE_2D);
    EXPECT_EQ(voice.updatePre(), KREL_OK);
    EXPECT_FLOAT_EQ(voice.frequency, -1.0f);
  }
  {
    // Speaker mode 1: the frequency and volume only.
    channel.mSpeakerMode = 1;
    RecordingVoice voice;
    SoundI sound = makeSound(1);
    attach(&voice, &sound);
    EXPECT_EQ(voice.updatePre(), KREL_OK);
    EXPECT_EQ(voice.mixCalls, 0);
    EXPECT_FLOAT_EQ(voice.frequency, channel.mFrequency);
    EXPECT_FLOAT_EQ(voice.volume, channel.mVolume);
    channel.mSpeakerMode = 2;
  }
  {
    RecordingVoice voice;
    attach(&voice, nullptr);
    EXPECT_EQ(voice.updatePre(), KREL_ERR_INVALID_HANDLE);
  }
}

TEST_F(KrelManual3D, SpreadOffsetsFollowTheChannelCount) {
  EXPECT_FLOAT_EQ(ChannelRealManual3D::spreadOffset(0, 4), 0.5f);
  EXPECT_FLOAT_EQ(ChannelRealManual3D::spreadOffset(5, 6), -0.5f);
  EXPECT_FLOAT_EQ(ChannelRealManual3D::spreadOffset(6, 8), 0.3335f);
  // Other counts run evenly from 0.5 to -0.5.
  EXPECT_FLOAT_EQ(ChannelRealManual3D::spreadOffset(0, 3), 0.5f);
  EXPECT_FLOAT_EQ(ChannelRealManual3D::spreadOffset(1, 3), 0.0f);
  EXPECT_FLOAT_EQ(ChannelRealManual3D::spreadOffset(2, 3), -0.5f);
}

}  // namespace
}  // namespace Krel
