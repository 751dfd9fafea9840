// A software voice playing a DSP unit: the oscillator through the voice's
// "Krel Resampler Unit", mixed by the non-real-time NoSound output. Its
// pitch follows the channel's frequency; stop releases the resampler and
// leaves the played unit free to play again; pause, position and the end
// of play as the channel sees them.
#include "audio/src/krel_channel_software.h"
#include "audio/src/krel_channeli.h"
#include "audio/src/krel_dsp_resampler.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_output.h"
#include "audio/src/krel_output_software.h"
#include "tests/audio/support/KrelPlayingSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace Krel {
namespace {

constexpr int kRate = 48000;
constexpr uint32_t kBlock = 512;
constexpr int kOscillatorType = 2;
constexpr float kTone = 220.0f;

class KrelSoftwareVoiceDsp : public ::testing::Test {
 protected:
  void SetUp() override {
    PlayingSystem::Options options;
    options.channels = 4;
    options.softwareVoices = 4;
    options.rate = kRate;
    options.format = KREL_SOUND_FORMAT_PCMFLOAT;
    options.blockLength = kBlock;
    ASSERT_EQ(host.start(options), KREL_OK);
    system = host.system;
    ASSERT_NE(system->mSoftware, nullptr);
    ASSERT_EQ(system->createDSPByType(kOscillatorType, &oscillator), KREL_OK);
    ASSERT_EQ(oscillator->setParameter(0, 0.0f), KREL_OK);  // sine
    ASSERT_EQ(oscillator->setParameter(1, kTone), KREL_OK);
  }
  void TearDown() override {
    if (oscillator) {
      system->applyPendingGraphChanges(1, nullptr);
      system->freeUnit(oscillator);
    }
    host.stop();
  }

  // The oscillator on a free channel's software voice, as the system plays
  // a unit, at `frequency`.
  ChannelI *play(float frequency, bool paused = false) {
    if (system->mFreeList.isEmpty()) return nullptr;
    ChannelI *channel = static_cast<ChannelI *>(system->mFreeList.next->data);
    channel->mSystemNode.removeNode();
    channel->mSystemNode.addBefore(&system->mInUseList);
    ChannelReal *voice = nullptr;
    int found = 0;
    EXPECT_EQ(system->mSoftware->getFreeChannel(&voice, 1, &found, 0), KREL_OK);
    EXPECT_EQ(channel->setVoices(&voice, 1), KREL_OK);
    EXPECT_EQ(channel->playDSP(oscillator, true, true, false), KREL_OK);
    channel->advanceHandle();
    EXPECT_EQ(channel->setFrequency(frequency), KREL_OK);
    if (!paused) EXPECT_EQ(channel->setPaused(false), KREL_OK);
    return channel;
  }
  static ChannelSoftware *voiceOf(ChannelI *channel) { return static_cast<ChannelSoftware *>(channel->mVoices[0]); }

  // `frames` stereo frames through the output's mix entry.
  std::vector<float> mix(uint32_t frames) {
    std::vector<float> out(static_cast<size_t>(frames) * 2, -9.0f);
    for (uint32_t done = 0; done < frames; done += kBlock) {
      const uint32_t n = kBlock < frames - done ? kBlock : frames - done;
      EXPECT_EQ(system->output()->mix(out.data() + static_cast<size_t>(done) * 2, n), KREL_OK);
    }
    return out;
  }
  // Rising zero crossings of the left channel.
  static int crossings(const std::vector<float> &stereo) {
    int count = 0;
    for (size_t i = 2; i < stereo.size(); i += 2) {
      if (stereo[i - 2] < 0.0f && stereo[i] >= 0.0f) ++count;
    }
    return count;
  }
  // Magnitude of the left channel's DFT at `hz`.
  static double magnitudeAt(const std::vector<float> &stereo, double hz) {
    double re = 0.0;
    double im = 0.0;
    const size_t frames = stereo.size() / 2;
    for (size_t i = 0; i < frames; ++i) {
      const double w = 2.0 * M_PI * hz * static_cast<double>(i) / kRate;
      re += stereo[2 * i] * std::cos(w);
      im -= stereo[2 * i] * std::sin(w);
    }
    return std::sqrt(re * re + im * im) / static_cast<double>(frames);
  }
  static float peak(const std::vector<float> &stereo) {
    float p = 0.0f;
    for (float v : stereo) p = std::fabs(v) > p ? std::fabs(v) : p;
    return p;
  }
  int outputCount(DSPI *unit) {
    int count = -1;
    EXPECT_EQ(unit->getOutputCount(&count, 1), KREL_OK);
    return count;
  }

  PlayingSystem host;
  SystemI *system = nullptr;
  DSPI *oscillator = nullptr;
};

TEST_F(KrelSoftwareVoiceDsp, TheUnitSoundsAtTheVoicesFrequency) {
  // The oscillator makes its tone at the mixer's rate; the voice's
  // frequency over that rate is the speed the resampler reads it at.
  const struct {
    float ratio;
    double hz;
  } cases[] = {{1.0f, 220.0}, {2.0f, 440.0}, {0.5f, 110.0}, {1.5f, 330.0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.ratio);
    ChannelI *channel = play(c.ratio * kRate);
    ASSERT_NE(channel, nullptr);
    ChannelSoftware *voice = voiceOf(channel);
    ASSERT_NE(voice->mResampler, nullptr);
    char name[32] = {};
    ASSERT_EQ(voice->mResampler->getInfo(name, nullptr, nullptr, nullptr, nullptr), KREL_OK);
    EXPECT_STREQ(name, "Krel Resampler Unit");
    EXPECT_TRUE(voice->checkInvariants());
    mix(kRate / 10);  // past the ramp-in and the ring's first blocks
    const std::vector<float> second = mix(kRate);
    EXPECT_NEAR(crossings(second), c.hz, 2.0);
    // The tone, not the unit's own, holds the energy.
    EXPECT_GT(magnitudeAt(second, c.hz), 0.2);
    if (c.ratio != 1.0f) EXPECT_LT(magnitudeAt(second, kTone), 0.02);
    // A mono source panned to the middle.
    EXPECT_NEAR(peak(second), std::sqrt(0.5f), 0.02f);
    EXPECT_EQ(channel->stop(), KREL_OK);
  }
}

TEST_F(KrelSoftwareVoiceDsp, StopReleasesTheResamplerAndFreesThePlayedUnit) {
  // Each play makes a resampler and each stop releases it: the engine's
  // memory comes back, the played unit keeps no output (a resampler would
  // refuse it as an input otherwise) and plays again at once.
  size_t baseline = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ChannelI *channel = play(2.0f * kRate);
    ASSERT_NE(channel, nullptr);
    ChannelSoftware *voice = voiceOf(channel);
    mix(kRate / 10);
    EXPECT_EQ(outputCount(oscillator), 1);
    EXPECT_NEAR(crossings(mix(kRate / 2)), 220.0, 2.0);
    EXPECT_EQ(channel->stop(), KREL_OK);
    EXPECT_EQ(voice->mResampler, nullptr);
    EXPECT_EQ(voice->mSendSource, nullptr);
    system->applyPendingGraphChanges(1, nullptr);
    EXPECT_EQ(outputCount(oscillator), 0);
    EXPECT_EQ(peak(mix(kBlock)), 0.0f);
    EXPECT_TRUE(voice->checkInvariants());
    const size_t now = global()->memPool->currentBytes();
    if (round == 0) baseline = now;
    EXPECT_EQ(now, baseline);
  }
}

TEST_F(KrelSoftwareVoiceDsp, PauseSilencesTheChainAndResumesIt) {
  ChannelI *channel = play(static_cast<float>(kRate), true);
  ASSERT_NE(channel, nullptr);
  ChannelSoftware *voice = voiceOf(channel);
  bool paused = false;
  ASSERT_EQ(voice->getPaused(&paused), KREL_OK);
  EXPECT_TRUE(paused);  // set up inactive
  EXPECT_EQ(peak(mix(kBlock)), 0.0f);
  for (bool pause : {false, true, false}) {
    SCOPED_TRACE(pause);
    ASSERT_EQ(channel->setPaused(pause), KREL_OK);
    ASSERT_EQ(voice->getPaused(&paused), KREL_OK);
    EXPECT_EQ(paused, pause);
    mix(kRate / 10);
    const std::vector<float> out = mix(kRate / 10);
    if (pause) {
      EXPECT_EQ(peak(out), 0.0f);
    } else {
      EXPECT_NEAR(crossings(out), 22.0, 1.0);
    }
  }
  // One inactive unit of the chain reads as paused.
  oscillator->setActive(false);
  ASSERT_EQ(voice->getPaused(&paused), KREL_OK);
  EXPECT_TRUE(paused);
  oscillator->setActive(true);
  EXPECT_EQ(channel->stop(), KREL_OK);
}

TEST_F(KrelSoftwareVoiceDsp, PositionConvertsAtTheVoicesFrequency) {
  // A played unit keeps no position: the voice answers with the one set,
  // in float frames of the unit's one channel at the voice's frequency.
  ChannelI *channel = play(24000.0f);
  ASSERT_NE(channel, nullptr);
  ChannelSoftware *voice = voiceOf(channel);
  mix(kBlock);
  const struct {
    uint32_t position;
    KREL_TIMEUNIT unit;
    uint32_t pcm, ms, bytes;
  } cases[] = {
      {1000, KREL_TIMEUNIT_PCM, 1000, 41, 4000},
      {500, KREL_TIMEUNIT_MS, 12000, 500, 48000},
      {4000, KREL_TIMEUNIT_PCMBYTES, 1000, 41, 4000},
      {0, KREL_TIMEUNIT_PCM, 0, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.position);
    ASSERT_EQ(voice->setPosition(c.position, c.unit), KREL_OK);
    uint32_t out = 0;
    ASSERT_EQ(voice->getPosition(&out, KREL_TIMEUNIT_PCM), KREL_OK);
    EXPECT_EQ(out, c.pcm);
    ASSERT_EQ(voice->getPosition(&out, KREL_TIMEUNIT_MS), KREL_OK);
    EXPECT_EQ(out, c.ms);
    ASSERT_EQ(voice->getPosition(&out, KREL_TIMEUNIT_PCMBYTES), KREL_OK);
    EXPECT_EQ(out, c.bytes);
  }
  // Through the channel as well.
  ASSERT_EQ(channel->setPosition(2400, KREL_TIMEUNIT_PCM), KREL_OK);
  uint32_t out = 0;
  ASSERT_EQ(channel->getPosition(&out, KREL_TIMEUNIT_MS), KREL_OK);
  EXPECT_EQ(out, 100u);
  // The sub-frame unit is the resampler's position fraction.
  ASSERT_EQ(voice->setPosition(0x80000000u, static_cast<KREL_TIMEUNIT>(16)), KREL_OK);
  EXPECT_EQ(static_cast<DSPResampler *>(voice->mResampler)->position.fraction, 0x80000000u);
  ASSERT_EQ(voice->getPosition(&out, static_cast<KREL_TIMEUNIT>(16)), KREL_OK);
  EXPECT_EQ(out, 0x80000000u);
  // No unit this voice knows, and sequence units without a sound.
  EXPECT_EQ(voice->setPosition(1, static_cast<KREL_TIMEUNIT>(8)), KREL_ERR_FORMAT);
  EXPECT_EQ(voice->getPosition(&out, static_cast<KREL_TIMEUNIT>(8)), KREL_ERR_FORMAT);
  EXPECT_EQ(voice->getPosition(&out, KREL_TIMEUNIT_SEQUENCE_PCM), KREL_ERR_INVALID_PARAM);
  // The played unit still sounds after a reposition.
  mix(kRate / 10);
  EXPECT_NEAR(crossings(mix(kRate / 10)), 11.0, 1.0);
  EXPECT_EQ(channel->stop(), KREL_OK);
}

TEST_F(KrelSoftwareVoiceDsp, PlayingEndsWhenTheResamplerFinishes) {
  ChannelI *channel = play(static_cast<float>(kRate));
  ASSERT_NE(channel, nullptr);
  ChannelSoftware *voice = voiceOf(channel);
  mix(kBlock);
  bool playing = false;
  ASSERT_EQ(channel->isPlaying(&playing), KREL_OK);
  EXPECT_TRUE(playing);
  // Finished from the clock unit's next pass on, not before.
  DSPResampler *resampler = static_cast<DSPResampler *>(voice->mResampler);
  ASSERT_EQ(resampler->setFinished(1, 0), KREL_OK);
  ASSERT_EQ(voice->isPlaying(&playing), KREL_OK);
  EXPECT_TRUE(playing);
  mix(kBlock);
  mix(kBlock);
  ASSERT_EQ(voice->isPlaying(&playing), KREL_OK);
  EXPECT_FALSE(playing);
  EXPECT_EQ(voice->mFlags & (KREL_VOICE_ALLOCATED | KREL_VOICE_PLAYING), 0u);
  ASSERT_EQ(channel->isPlaying(&playing), KREL_OK);
  EXPECT_FALSE(playing);
  EXPECT_EQ(peak(mix(kBlock)), 0.0f);
  // The system's update ends the channel and its voice releases the resampler.
  ASSERT_EQ(host.update(20), KREL_OK);
  EXPECT_EQ(voice->mResampler, nullptr);
  system->applyPendingGraphChanges(1, nullptr);
  EXPECT_EQ(outputCount(oscillator), 0);
}

TEST_F(KrelSoftwareVoiceDsp, AUnitWithNothingToPlayIsSilenceNotAFailedMix) {
  // A plain unit with no read of its own and no inputs gives the resampler
  // no buffer: the voice plays silence and the mix and update go on.
  KREL_DSP_DESCRIPTION_EX plain = {};
  std::strncpy(plain.name, "plain", sizeof plain.name - 1);
  plain.version = KREL_DSP_VERSION;
  plain.unitKind = KREL_DSP_IMPL_FILTER;
  DSPI *silent = nullptr;
  ASSERT_EQ(system->createDSP(&plain, &silent), KREL_OK);
  std::swap(silent, oscillator);
  ChannelI *channel = play(static_cast<float>(kRate));
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(peak(mix(4 * kBlock)), 0.0f);
  EXPECT_EQ(host.update(20), KREL_OK);
  bool playing = false;
  ASSERT_EQ(channel->isPlaying(&playing), KREL_OK);
  EXPECT_TRUE(playing);
  EXPECT_EQ(channel->stop(), KREL_OK);
  system->applyPendingGraphChanges(1, nullptr);
  system->freeUnit(oscillator);
  oscillator = silent;
}

}  // namespace
}  // namespace Krel
