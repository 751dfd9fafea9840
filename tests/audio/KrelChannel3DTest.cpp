// The channel's levels and 3-D in a system: roll-off curves, cones,
// Doppler, occlusion from the system's geometry with its fading, speaker
// mix and per-speaker levels, the sound defaults at play and mode changes.
#include "audio/src/krel.h"
#include "audio/src/krel_channeli.h"
#include "audio/src/krel_geometry.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_os_misc.h"
#include "audio/src/krel_soundi.h"
#include "audio/src/krel_systemi.h"
#include "tests/audio/support/KrelSystemFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace Krel {
namespace {

constexpr int kNoSoundNRT = 4;
constexpr uint64_t kMs = 1000000;

class KrelChannel3D : public ::testing::Test {
 protected:
  void SetUp() override {
    KREL_OS_Time_FreezeForTest(1);
    KREL_OS_Time_SetTestOffset(0);
    ASSERT_EQ(Krel_System_Create(&system), KREL_OK);
    ASSERT_EQ(system->setOutput(kNoSoundNRT), KREL_OK);
  }
  void TearDown() override {
    for (SoundI *s : sounds) EXPECT_EQ(s->release(1), KREL_OK);
    if (system) {
      EXPECT_TRUE(system->checkInvariants());
      EXPECT_EQ(system->release(), KREL_OK);
    }
    KREL_OS_Time_SetTestOffset(0);
    KREL_OS_Time_FreezeForTest(0);
  }
  void init() {
    ASSERT_EQ(system->init(4, KREL_INIT_STREAM_FROM_UPDATE, nullptr), KREL_OK);
  }
  void advance(uint64_t ms) {
    offset += ms * kMs;
    KREL_OS_Time_SetTestOffset(offset);
  }
  // A mono sound of ten seconds at 44100 Hz, created by the system.
  SoundI *newSound(KREL_MODE mode, int channels = 1) {
    const uint32_t bytes = 441000u * 2u * static_cast<uint32_t>(channels);
    data.emplace_back(bytes, 0);
    SoundI *sound = createRawSound(system, data.back().data(), bytes, channels, KREL_SOUND_FORMAT_PCM16, 44100, mode);
    if (sound) sounds.push_back(sound);
    return sound;
  }
  ChannelI *play(SoundI *sound, bool paused = false) {
    ChannelI *c = nullptr;
    EXPECT_EQ(system->playSound(-1, sound, paused, &c), KREL_OK);
    return c;
  }
  // A 3-D sound with the given mode bits and distances, playing unpaused.
  ChannelI *play3D(KREL_MODE bits, float minimum = 1.0f, float maximum = 10000.0f) {
    SoundI *sound = newSound(KREL_MODE_LOOP_OFF | KREL_MODE_3D | bits);
    EXPECT_EQ(sound->set3DMinMaxDistance(minimum, maximum), KREL_OK);
    return play(sound);
  }
  float distanceVolumeAt(ChannelI *c, KREL_VECTOR at) {
    EXPECT_EQ(c->set3DAttributes(&at, nullptr), KREL_OK);
    EXPECT_EQ(c->calculate3D(), KREL_OK);
    c->mFlags &= ~KREL_CHANNELI_3D_PENDING;
    return c->mDistanceVolume;
  }
  // A double-sided wall, the square of half-width 1 at z = 0.
  GeometryI *wall(float direct, float reverb) {
    GeometryI *g = nullptr;
    EXPECT_EQ(GeometryI::create(&system->mGeometryMgr, 1, 4, &g), KREL_OK);
    const float v[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    if (g) {
      EXPECT_EQ(g->addPolygon(direct, reverb, true, 4, v, nullptr), KREL_OK);
    }
    return g;
  }
  int requestState(int channel) {
    OcclusionThread &thread = system->mGeometryMgr.mOcclusionThread;
    KREL_OS_CriticalSection_Enter(thread.mLock);
    const int state = thread.mRequests[channel].state;
    KREL_OS_CriticalSection_Leave(thread.mLock);
    return state;
  }
  bool waitFinished(int channel) {
    for (int i = 0; i < 2000; ++i) {
      if (requestState(channel) == OcclusionRequest::kFinished) return true;
      KREL_OS_Time_Sleep(1);
    }
    return false;
  }

  SystemI *system = nullptr;
  uint64_t offset = 0;
  std::vector<SoundI *> sounds;
  std::vector<std::vector<uint8_t>> data;
};

float thirtyPercent(uint32_t, float) { return 0.3f; }

TEST_F(KrelChannel3D, RolloffCurves) {
  init();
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
    system->mRolloffScale = k.rolloffScale;
    system->mRolloffCallback = k.callback ? thirtyPercent : nullptr;
    SoundI *sound = newSound(KREL_MODE_LOOP_OFF | KREL_MODE_3D | k.bits);
    ASSERT_EQ(sound->set3DMinMaxDistance(k.minimum, k.maximum), KREL_OK);
    ASSERT_EQ(sound->set3DCustomRolloff(k.custom ? curve : nullptr, k.custom ? 3 : 0), KREL_OK);
    ChannelI *c = play(sound);
    ASSERT_NE(c, nullptr);
    EXPECT_NEAR(distanceVolumeAt(c, KREL_VECTOR{0, 0, k.distance}), k.volume, 1e-6f)
        << k.bits << " at " << k.distance;
    EXPECT_FLOAT_EQ(c->mDistance, k.distance);
    ASSERT_EQ(c->stop(), KREL_OK);
  }
}

TEST_F(KrelChannel3D, ConeVolumeByAngle) {
  init();
  struct Case {
    KREL_VECTOR source;  // the listener is at the origin; the cone points along +z
    float volume;
  } cases[] = {
      {{0, 0, -10}, 1.0f},                                  // listener straight ahead
      {{9.2388f, 0, -3.82683f}, 0.6f},                      // 67.5 degrees off-axis: angle 135
      {{0, 0, 10}, 0.2f},                                   // behind
      {{0, 0, 0}, 1.0f},                                    // on the listener: angle 0
  };
  SoundI *sound = newSound(KREL_MODE_LOOP_OFF | KREL_MODE_3D);
  ASSERT_EQ(sound->set3DConeSettings(90.0f, 180.0f, 0.2f), KREL_OK);
  for (const Case &k : cases) {
    ChannelI *c = play(sound);
    ASSERT_NE(c, nullptr);
    distanceVolumeAt(c, k.source);
    EXPECT_NEAR(c->mConeVolume, k.volume, 1e-4f) << k.source.x << "," << k.source.z;
    ASSERT_EQ(c->stop(), KREL_OK);
  }
}

TEST_F(KrelChannel3D, DopplerFromOneListenerOnly) {
  init();
  ChannelI *c = play3D(0);
  ASSERT_NE(c, nullptr);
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
  system->mListenerCount = 2;
  system->mListeners[1].position = {0, 0, 8};
  ASSERT_EQ(c->calculate3D(), KREL_OK);
  EXPECT_FLOAT_EQ(c->mDistance, 2.0f);
  EXPECT_EQ(c->mDopplerFactor, 1.0f);
  // Without pending work and with still listeners the results stay.
  c->mFlags &= ~KREL_CHANNELI_3D_PENDING;
  c->mDistance = 77.0f;
  ASSERT_EQ(c->calculate3D(), KREL_OK);
  EXPECT_EQ(c->mDistance, 77.0f);
}

// The system's geometry answers through the occlusion thread and the
// current value fades to it over the fade time, with one occlusion
// callback per answer; an answer queued for an earlier play is dropped.
TEST_F(KrelChannel3D, OcclusionFadesToTheGeometrysResult) {
  init();
  GeometryI *g = wall(1.0f, 1.0f);
  ASSERT_NE(g, nullptr);
  system->mListeners[0].position = {0, 0, -5};
  std::vector<int> types;
  static std::vector<int> *log;
  log = &types;
  SoundI *sound = newSound(KREL_MODE_LOOP_OFF | KREL_MODE_3D);
  ChannelI *c = play(sound, true);
  ASSERT_NE(c, nullptr);
  const KREL_VECTOR clear{5, 0, 5};
  ASSERT_EQ(c->set3DAttributes(&clear, nullptr), KREL_OK);
  ASSERT_EQ(c->setCallback([](uint32_t, int type, void *, void *) -> KREL_RESULT {
              log->push_back(type);
              return KREL_OK;
            }),
            KREL_OK);
  // The unpause tests the line at once.
  ASSERT_EQ(c->setPaused(false), KREL_OK);
  EXPECT_EQ(types, (std::vector<int>{3}));
  EXPECT_EQ(c->mTargetDirectOcclusion, 0.0f);
  types.clear();

  // Behind the wall; the geometry lock keeps the answer back until the
  // update that queued it is over.
  ASSERT_EQ(system->update(), KREL_OK);  // starts the thread for the new geometry
  ASSERT_TRUE(waitFinished(c->mIndex) || requestState(c->mIndex) == OcclusionRequest::kTaken);
  advance(16);
  ASSERT_EQ(system->update(), KREL_OK);
  types.clear();
  system->mGeometryMgr.lockGeometry();
  const KREL_VECTOR behind{0, 0, 5};
  ASSERT_EQ(c->set3DAttributes(&behind, nullptr), KREL_OK);
  advance(16);
  ASSERT_EQ(system->update(), KREL_OK);
  EXPECT_EQ(c->mDirectOcclusion, 0.0f);
  system->mGeometryMgr.unlockGeometry();
  ASSERT_TRUE(waitFinished(c->mIndex));
  advance(250);
  ASSERT_EQ(system->update(), KREL_OK);
  EXPECT_EQ(c->mTargetDirectOcclusion, 1.0f);
  EXPECT_NEAR(c->mDirectOcclusion, 0.5f, 1e-5f);
  EXPECT_EQ(types, (std::vector<int>{3}));
  advance(250);
  ASSERT_EQ(system->update(), KREL_OK);
  EXPECT_EQ(c->mDirectOcclusion, 1.0f);
  float audibility = 1.0f;
  ASSERT_EQ(c->getAudibility(&audibility, false), KREL_OK);
  EXPECT_EQ(audibility, 0.0f);

  // An answer for the clear position, finished but not taken when the
  // channel plays again behind the wall: its old handle drops it.
  system->mGeometryMgr.lockGeometry();
  ASSERT_EQ(c->set3DAttributes(&clear, nullptr), KREL_OK);
  advance(16);
  ASSERT_EQ(system->update(), KREL_OK);
  system->mGeometryMgr.unlockGeometry();
  ASSERT_TRUE(waitFinished(c->mIndex));
  const uint32_t oldHandle = c->mHandle;
  ChannelI *again = nullptr;
  ASSERT_EQ(system->playSound(c->mIndex, sound, true, &again), KREL_OK);
  ASSERT_EQ(again, c);
  EXPECT_NE(c->mHandle, oldHandle);
  ASSERT_EQ(c->set3DAttributes(&behind, nullptr), KREL_OK);
  ASSERT_EQ(c->setPaused(false), KREL_OK);
  EXPECT_EQ(c->mTargetDirectOcclusion, 1.0f);
  advance(16);
  ASSERT_EQ(system->update(), KREL_OK);
  EXPECT_EQ(requestState(c->mIndex), OcclusionRequest::kTaken);
  EXPECT_EQ(c->mTargetDirectOcclusion, 1.0f);
  EXPECT_EQ(c->mDirectOcclusion, 1.0f);
  c->setCallback(nullptr);
  EXPECT_EQ(g->release(), KREL_OK);
}

// In stereo: speakers 0 and 1, each its own row of six inputs.
TEST_F(KrelChannel3D, SpeakerMixAndLevelsClampAndCheckTheSpeaker) {
  init();
  ChannelI *c = play(newSound(KREL_MODE_LOOP_OFF | KREL_MODE_2D));
  ASSERT_NE(c, nullptr);
  const float mix[8] = {-1.0f, 7.0f, 0.5f, 1, 1, 1, 1, 1};
  ASSERT_EQ(c->setSpeakerMix(mix, 1), KREL_OK);
  EXPECT_EQ(c->mSpeakerMix[0], 0.0f);
  EXPECT_EQ(c->mSpeakerMix[1], 5.0f);
  EXPECT_EQ(c->mSpeakerMix[2], 0.5f);
  EXPECT_EQ(c->mLevelMode, 1);
  ASSERT_EQ(c->mSpeakerMode, 2);
  const float levels[2] = {0.25f, 2.0f};
  struct Case {
    int speaker, count;
    KREL_RESULT result;
    int row;
  } cases[] = {{1, 2, KREL_OK, 1}, {0, 2, KREL_OK, 0}, {2, 2, KREL_ERR_INVALID_PARAM, -1},
               {-1, 2, KREL_ERR_INVALID_PARAM, -1}, {0, 7, KREL_ERR_TOO_MANY_CHANNELS, -1}};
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

float noNumber(uint32_t, float) { return std::nanf(""); }

// What a program's callbacks and levels hand in that is no number ends at
// the lower bound of each value, never in the voices or the audibility.
TEST_F(KrelChannel3D, NonNumbersFromTheProgramEndAtTheLowerBound) {
  init();
  system->mRolloffCallback = noNumber;
  ChannelI *rolled = play3D(0);
  ASSERT_NE(rolled, nullptr);
  EXPECT_EQ(distanceVolumeAt(rolled, KREL_VECTOR{0, 0, 10}), 0.0f);
  system->mRolloffCallback = nullptr;
  ASSERT_EQ(rolled->stop(), KREL_OK);

  GeometryI *g = wall(0.5f, 0.5f);
  ASSERT_NE(g, nullptr);
  system->mListeners[0].position = {0, 0, -5};
  ChannelI *c = play3D(0);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->setCallback([](uint32_t, int type, void *direct, void *reverb) -> KREL_RESULT {
              if (type == 3) *static_cast<float *>(direct) = *static_cast<float *>(reverb) = std::nanf("");
              return KREL_OK;
            }),
            KREL_OK);
  const KREL_VECTOR moved{0, 0, 5};
  ASSERT_EQ(c->set3DAttributes(&moved, nullptr), KREL_OK);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(c->update(16, i == 0), KREL_OK);
  EXPECT_EQ(c->mDirectOcclusion, 0.0f);
  EXPECT_EQ(c->mReverbOcclusion, 0.0f);
  float audibility = -1.0f;
  ASSERT_EQ(c->getAudibility(&audibility, false), KREL_OK);
  EXPECT_FALSE(std::isnan(audibility));
  c->setCallback(nullptr);
  ASSERT_EQ(c->stop(), KREL_OK);
  EXPECT_EQ(g->release(), KREL_OK);

  c = play(newSound(KREL_MODE_LOOP_OFF | KREL_MODE_2D));
  ASSERT_NE(c, nullptr);
  const float nan = std::nanf("");
  const float mix[8] = {nan, 1, 1, 1, 1, 1, 1, nan};
  ASSERT_EQ(c->setSpeakerMix(mix, 1), KREL_OK);
  EXPECT_EQ(c->mSpeakerMix[0], 0.0f);
  EXPECT_EQ(c->mSpeakerMix[7], 0.0f);
  const float levels[2] = {nan, 0.5f};
  ASSERT_EQ(c->setSpeakerLevels(1, levels, 2, 1), KREL_OK);
  EXPECT_EQ(c->mLevels[6], 0.0f);
  EXPECT_EQ(c->mLevels[7], 0.5f);
}

TEST_F(KrelChannel3D, PlayTakesTheSoundsDefaultsWithVariations) {
  init();
  SoundI *sound = newSound(KREL_MODE_LOOP_OFF | KREL_MODE_2D);
  ASSERT_EQ(sound->setDefaults(22050.0f, 0.5f, 0.25f, 64), KREL_OK);
  ChannelI *c = play(sound);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->mFrequency, 22050.0f);
  EXPECT_EQ(c->mVolume, 0.5f);
  EXPECT_EQ(c->mPan, 0.25f);
  EXPECT_EQ(c->mPriority, 64);
  EXPECT_EQ(c->mPriorityKey, 64u * 1001 + 1000 - 500);
  ASSERT_EQ(c->stop(), KREL_OK);
  // Variations draw from the engine's generator: frequency, then volume.
  // The generator: seed x 214013 + 2531011 modulo 2^32, bits 16 to 30 drawn.
  global()->randomSeed = 12345;
  uint32_t seed = 12345u * 214013u + 2531011u;
  const float r1 = static_cast<float>((seed >> 16) & 0x7FFF);
  seed = seed * 214013u + 2531011u;
  const float r2 = static_cast<float>((seed >> 16) & 0x7FFF);
  ASSERT_EQ(sound->setVariations(1000.0f, 0.2f, 0.0f), KREL_OK);
  c = play(sound);
  ASSERT_NE(c, nullptr);
  EXPECT_FLOAT_EQ(c->mFrequency, 22050.0f + 1000.0f * (r1 / 16384.0f - 1.0f));
  EXPECT_FLOAT_EQ(c->mVolume, 0.5f + 0.2f * (r2 / 16384.0f - 1.0f));
  ASSERT_EQ(c->stop(), KREL_OK);
  // A stereo sound's speaker mask of the two lowest speakers sets them in
  // the mix.
  SoundI *stereo = newSound(KREL_MODE_LOOP_OFF | KREL_MODE_2D, 2);
  stereo->mSpeakerMask = 0x3;
  c = play(stereo);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->mLevelMode, 1);
  EXPECT_EQ(c->mSpeakerMix[0], 1.0f);
  EXPECT_EQ(c->mSpeakerMix[1], 1.0f);
  EXPECT_EQ(c->mSpeakerMix[2], 0.0f);
}

TEST_F(KrelChannel3D, ModeChangesBetweenTwoAndThreeD) {
  init();
  ChannelI *c = play(newSound(KREL_MODE_LOOP_OFF | KREL_MODE_2D));
  ASSERT_NE(c, nullptr);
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
