// The channel's levels and 3-D over a test world: roll-off curves, cones,
// Doppler, occlusion fading, speaker mix and per-speaker levels, the sound
// defaults at play and mode changes.
#include "audio/src/krel_channeli.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_soundi.h"
#include "tests/audio/support/KrelTestSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Krel {
namespace {

class KrelChannel3D : public ::testing::Test {
 protected:
  void SetUp() override {
    TestSystem::Settings settings;
    settings.outputRate = 44100;
    settings.outputChannels = 2;
    settings.maxInputChannels = 6;
    settings.blockLength = 256;
    ASSERT_EQ(system.init(settings), KREL_OK);
    system.initFlags |= KREL_INIT_NO_MIXER;
    ASSERT_EQ(host.init(&system, 4, 8, 0), KREL_OK);
    host.threeD = &world;
  }
  void TearDown() override {
    host.close();
    system.close();
  }
  // A 3-D sound with the given mode bits and distances, playing unpaused.
  ChannelI *play3D(KREL_MODE bits, float minimum = 1.0f, float maximum = 10000.0f) {
    makeTestSound(&sound, 441000);
    sound.mMode = KREL_MODE_LOOP_OFF | KREL_MODE_3D | KREL_MODE_MIXER_VOICE | bits;
    sound.mMinDistance = minimum;
    sound.mMaxDistance = maximum;
    ChannelI *c = nullptr;
    EXPECT_EQ(host.play(&sound, false, &c), KREL_OK);
    return c;
  }
  float distanceVolumeAt(ChannelI *c, KREL_VECTOR at) {
    EXPECT_EQ(c->set3DAttributes(&at, nullptr), KREL_OK);
    EXPECT_EQ(c->calculate3D(), KREL_OK);
    c->mFlags &= ~KREL_CHANNELI_3D_PENDING;
    return c->mDistanceVolume;
  }

  TestSystem system;
  TestChannelSystem host;
  TestChannelWorld world;
  SoundI sound;
};

float thirtyPercent(uint32_t, float) { return 0.3f; }

TEST_F(KrelChannel3D, RolloffCurves) {
  static KREL_ROLLOFF_POINT curve[] = {{0.0f, 1.0f, 0.0f}, {10.0f, 0.5f, 0.0f}, {20.0f, 0.0f, 0.0f}};
  struct Case {
    KREL_MODE bits;
    float minimum, maximum, distance, rolloffScale;
    bool custom, callback;
    float volume;
  } cases[] = {
      {0, 1, 10000, 10, 1, false, false, 0.1f},
      {0, 1, 10000, 0.5f, 1, false, false, 1.0f},
      {0, 1, 10000, 20000, 1, false, false, 0.0001f},
      {0, 1, 10000, 10, 2, false, false, 1.0f / 19.0f},
      {KREL_MODE_3D_ROLLOFF_LINEAR, 1, 11, 6, 1, false, false, 0.5f},
      {KREL_MODE_3D_ROLLOFF_LINEAR_SQUARED, 1, 11, 6, 1, false, false, 0.25f},
      {KREL_MODE_3D_ROLLOFF_LINEAR, 1, 11, 50, 1, false, false, 0.0f},
      {KREL_MODE_3D_ROLLOFF_CUSTOM, 1, 11, 15, 1, true, false, 0.25f},
      {KREL_MODE_3D_ROLLOFF_CUSTOM, 1, 11, 30, 1, true, false, 0.0f},
      {KREL_MODE_3D_ROLLOFF_CUSTOM, 1, 11, 5, 1, false, false, 1.0f},  // no curve
      {0, 1, 10000, 10, 1, false, true, 0.3f},
  };
  for (const Case &k : cases) {
    world.rolloffScale = k.rolloffScale;
    world.callback = k.callback ? thirtyPercent : nullptr;
    sound.mRolloffPoints = k.custom ? curve : nullptr;
    sound.mRolloffPointCount = k.custom ? 3 : 0;
    ChannelI *c = play3D(k.bits, k.minimum, k.maximum);
    EXPECT_NEAR(distanceVolumeAt(c, KREL_VECTOR{0, 0, k.distance}), k.volume, 1e-6f)
        << k.bits << " at " << k.distance;
    EXPECT_FLOAT_EQ(c->mDistance, k.distance);
    ASSERT_EQ(c->stop(), KREL_OK);
  }
}

TEST_F(KrelChannel3D, ConeVolumeByAngle) {
  makeTestSound(&sound, 441000);
  struct Case {
    KREL_VECTOR source;  // the listener is at the origin; the cone points along +z
    float volume;
  } cases[] = {
      {{0, 0, -10}, 1.0f},                                  // listener straight ahead
      {{9.2388f, 0, -3.82683f}, 0.6f},                      // 67.5 degrees off-axis: angle 135
      {{0, 0, 10}, 0.2f},                                   // behind
      {{0, 0, 0}, 1.0f},                                    // on the listener: angle 0
  };
  for (const Case &k : cases) {
    sound.mConeInsideAngle = 90.0f;
    sound.mConeOutsideAngle = 180.0f;
    sound.mConeOutsideVolume = 0.2f;
    ChannelI *c = play3D(0);
    distanceVolumeAt(c, k.source);
    EXPECT_NEAR(c->mConeVolume, k.volume, 1e-4f) << k.source.x << "," << k.source.z;
    ASSERT_EQ(c->stop(), KREL_OK);
  }
}

TEST_F(KrelChannel3D, DopplerFromOneListenerOnly) {
  ChannelI *c = play3D(0);
  const KREL_VECTOR at{0, 0, 10};
  const KREL_VECTOR receding{0, 0, 34};
  ASSERT_EQ(c->set3DAttributes(&at, &receding), KREL_OK);
  ASSERT_EQ(c->calculate3D(), KREL_OK);
  EXPECT_NEAR(c->mDopplerFactor, 0.9f, 1e-6f);
  // A channel's Doppler level scales the system's Doppler scale.
  c->mDopplerLevel = 0.5f;
  ASSERT_EQ(c->calculate3D(), KREL_OK);
  EXPECT_NEAR(c->mDopplerFactor, 0.95f, 1e-6f);
  // With two listeners the nearer decides the distance and no Doppler applies.
  c->mDopplerFactor = 1.0f;
  world.listeners.push_back(ChannelListener{{0, 0, 8}, {0, 0, 0}, false});
  ASSERT_EQ(c->calculate3D(), KREL_OK);
  EXPECT_FLOAT_EQ(c->mDistance, 2.0f);
  EXPECT_EQ(c->mDopplerFactor, 1.0f);
  // Without pending work and with still listeners the results stay.
  c->mFlags &= ~KREL_CHANNELI_3D_PENDING;
  c->mDistance = 77.0f;
  ASSERT_EQ(c->calculate3D(), KREL_OK);
  EXPECT_EQ(c->mDistance, 77.0f);
}

// The geometry's answer arrives through the occlusion queue and the
// current value fades to it over the fade time; a result queued for an
// earlier play is dropped.
TEST_F(KrelChannel3D, OcclusionFadesToTheGeometrysResult) {
  world.geometry = true;
  std::vector<int> types;
  static std::vector<int> *log;
  log = &types;
  ChannelI *c = play3D(0);
  c->setCallback([](uint32_t, int type, void *, void *) -> KREL_RESULT {
    log->push_back(type);
    return KREL_OK;
  });
  EXPECT_GE(world.lineTests, 1);  // the unpause after play tests at once
  world.directOcclusion = 1.0f;
  const KREL_VECTOR moved{0, 0, 5};
  ASSERT_EQ(c->set3DAttributes(&moved, nullptr), KREL_OK);
  ASSERT_EQ(c->update(16, false), KREL_OK);
  EXPECT_EQ(world.queuedIndex, c->mIndex);
  EXPECT_EQ(c->mDirectOcclusion, 0.0f);
  world.finished = true;
  ASSERT_EQ(c->update(250, false), KREL_OK);
  EXPECT_EQ(c->mTargetDirectOcclusion, 1.0f);
  EXPECT_NEAR(c->mDirectOcclusion, 0.5f, 1e-5f);
  EXPECT_EQ(types, (std::vector<int>{3}));
  ASSERT_EQ(c->update(250, false), KREL_OK);
  EXPECT_EQ(c->mDirectOcclusion, 1.0f);
  float audibility = 1.0f;
  ASSERT_EQ(c->getAudibility(&audibility, false), KREL_OK);
  EXPECT_EQ(audibility, 0.0f);

  world.directOcclusion = 0.0f;
  const KREL_VECTOR again{0, 0, 6};
  ASSERT_EQ(c->set3DAttributes(&again, nullptr), KREL_OK);
  ASSERT_EQ(c->update(16, false), KREL_OK);
  world.queuedHandle ^= 1;  // as if queued before a restart
  world.finished = true;
  ASSERT_EQ(c->update(16, false), KREL_OK);
  EXPECT_EQ(c->mTargetDirectOcclusion, 1.0f);
  c->setCallback(nullptr);
}

TEST_F(KrelChannel3D, SpeakerMixAndLevelsClampAndCheckTheSpeaker) {
  makeTestSound(&sound, 441000);
  host.speakers = 3;  // front pair and back pair
  ChannelI *c = nullptr;
  ASSERT_EQ(host.play(&sound, false, &c), KREL_OK);
  const float mix[8] = {-1.0f, 7.0f, 0.5f, 1, 1, 1, 1, 1};
  ASSERT_EQ(c->setSpeakerMix(mix, 1), KREL_OK);
  EXPECT_EQ(c->mSpeakerMix[0], 0.0f);
  EXPECT_EQ(c->mSpeakerMix[1], 5.0f);
  EXPECT_EQ(c->mLevelMode, 1);
  ASSERT_EQ(c->mSpeakerMode, 3);
  const float levels[2] = {0.25f, 2.0f};
  struct Case {
    int speaker, count;
    KREL_RESULT result;
    int row;
  } cases[] = {{4, 2, KREL_OK, 2}, {5, 2, KREL_OK, 3}, {1, 2, KREL_OK, 1}, {2, 2, KREL_ERR_INVALID_SPEAKER, -1},
               {6, 2, KREL_ERR_INVALID_PARAM, -1}, {-1, 2, KREL_ERR_INVALID_PARAM, -1},
               {0, 7, KREL_ERR_TOO_MANY_CHANNELS, -1}};
  for (const Case &k : cases) {
    EXPECT_EQ(c->setSpeakerLevels(k.speaker, levels, k.count, 1), k.result) << k.speaker;
    if (k.row < 0) continue;
    ASSERT_NE(c->mLevels, nullptr);
    EXPECT_EQ(c->mLevels[k.row * 6], 0.25f) << k.speaker;
    EXPECT_EQ(c->mLevels[k.row * 6 + 1], 1.0f) << k.speaker;
    EXPECT_EQ(c->mLevelMode, 2);
  }
  EXPECT_EQ(c->setSpeakerLevels(0, nullptr, 1, 1), KREL_ERR_INVALID_PARAM);
}

TEST_F(KrelChannel3D, PlayTakesTheSoundsDefaultsWithVariations) {
  makeTestSound(&sound, 441000);
  sound.mDefaultFrequency = 22050.0f;
  sound.mDefaultVolume = 0.5f;
  sound.mDefaultPan = 0.25f;
  sound.mDefaultPriority = 64;
  ChannelI *c = nullptr;
  ASSERT_EQ(host.play(&sound, false, &c), KREL_OK);
  EXPECT_EQ(c->mFrequency, 22050.0f);
  EXPECT_EQ(c->mVolume, 0.5f);
  EXPECT_EQ(c->mPan, 0.25f);
  EXPECT_EQ(c->mPriority, 64);
  EXPECT_EQ(c->mPriorityKey, 64u * 1001 + 1000 - 500);
  ASSERT_EQ(c->stop(), KREL_OK);
  // Variations draw from the engine's generator: frequency, then volume.
  global()->randomSeed = 12345;
  uint32_t seed = nextRandomSeed(12345);
  const float r1 = static_cast<float>((seed >> 16) & 0x7FFF);
  seed = nextRandomSeed(seed);
  const float r2 = static_cast<float>((seed >> 16) & 0x7FFF);
  sound.mFrequencyVariation = 1000.0f;
  sound.mVolumeVariation = 0.2f;
  ASSERT_EQ(host.play(&sound, false, &c), KREL_OK);
  EXPECT_FLOAT_EQ(c->mFrequency, 22050.0f + 1000.0f * (r1 / 16384.0f - 1.0f));
  EXPECT_FLOAT_EQ(c->mVolume, 0.5f + 0.2f * (r2 / 16384.0f - 1.0f));
  ASSERT_EQ(c->stop(), KREL_OK);
  // A speaker mask of the two lowest speakers sets them in the mix.
  sound.mFrequencyVariation = sound.mVolumeVariation = 0.0f;
  sound.mSpeakerMask = 0x3;
  sound.mChannels = 2;
  ASSERT_EQ(host.play(&sound, false, &c), KREL_OK);
  EXPECT_EQ(c->mLevelMode, 1);
  EXPECT_EQ(c->mSpeakerMix[0], 1.0f);
  EXPECT_EQ(c->mSpeakerMix[1], 1.0f);
  EXPECT_EQ(c->mSpeakerMix[2], 0.0f);
}

TEST_F(KrelChannel3D, ModeChangesBetweenTwoAndThreeD) {
  makeTestSound(&sound, 441000);
  sound.mMode |= KREL_MODE_MIXER_VOICE | KREL_MODE_2D;
  ChannelI *c = nullptr;
  ASSERT_EQ(host.play(&sound, false, &c), KREL_OK);
  const KREL_VECTOR at{1, 2, 3};
  EXPECT_EQ(c->set3DAttributes(&at, nullptr), KREL_ERR_NEEDS_3D);
  ASSERT_EQ(c->setMode(KREL_MODE_3D), KREL_OK);
  EXPECT_NE(c->mFlags & KREL_CHANNELI_3D_PENDING, 0u);
  float pan = 0;
  EXPECT_EQ(c->getPan(&pan), KREL_ERR_NEEDS_2D);
  ASSERT_EQ(c->setMode(KREL_MODE_2D), KREL_OK);
  EXPECT_EQ(c->getPan(&pan), KREL_OK);
  // Turning occlusion off clears it at once.
  ASSERT_EQ(c->setMode(KREL_MODE_3D), KREL_OK);
  c->mDirectOcclusion = c->mTargetDirectOcclusion = 0.7f;
  ASSERT_EQ(c->setMode(KREL_MODE_3D_NO_OCCLUSION), KREL_OK);
  EXPECT_EQ(c->mDirectOcclusion, 0.0f);
  EXPECT_EQ(c->mTargetDirectOcclusion, 0.0f);
  EXPECT_TRUE(c->checkInvariants());
}

}  // namespace
}  // namespace Krel
