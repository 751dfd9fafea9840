// The resampler unit: the step from the frequency, playing a block source
// through its two-block ring at steps 0, 1 and fractions, the source's end,
// the start, pause and end clocks, the logical position through loops and
// in reverse, the finished state, a second read in one pass, and the input
// variant resampling an oscillator through the graph.
#include "audio/src/krel_dsp_oscillator.h"
#include "audio/src/krel_dsp_resample.h"
#include "audio/src/krel_dsp_resampler.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_pluginfactory.h"
#include "tests/audio/support/KrelGraphSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace Krel {
namespace {

constexpr uint32_t kBlock = 64;      // the system's mix block
constexpr uint32_t kRingBlock = 16;  // the unit's refill block
constexpr int kRate = 44100;

// A block source: copies its frames out and reports the end (non-zero)
// with the block that holds the last frame.
struct Source {
  std::vector<float> frames;
  size_t next = 0;
  int calls = 0;
};

KREL_RESULT readSource(KREL_DSP_STATE *state, float *, float *out, uint32_t length, int channels, int) {
  Source *s = static_cast<Source *>(state->instance->mDescription.userData);
  ++s->calls;
  for (uint32_t f = 0; f < length; ++f) {
    for (int c = 0; c < channels; ++c) {
      const size_t i = s->next + f;
      out[f * channels + c] = i < s->frames.size() ? s->frames[i] : 0.0f;
    }
  }
  s->next += length;
  return s->next >= s->frames.size() ? KREL_ERR_FILE_EOF : KREL_OK;
}

std::vector<float> ramp(size_t n, float first = 1.0f, float by = 1.0f) {
  std::vector<float> v;
  for (size_t i = 0; i < n; ++i) v.push_back(first + by * static_cast<float>(i));
  return v;
}

class KrelDspResampler : public ::testing::Test {
 protected:
  static GraphShape shape() {
    GraphShape s;
    s.blockLength = kBlock;
    s.outputRate = kRate;
    return s;
  }
  void SetUp() override {
    ASSERT_EQ(mGraph.initResult(), KREL_OK);
    mDescription = {};
    std::strcpy(mDescription.name, "test source");
    mDescription.channels = 1;
    mDescription.sampleFormat = KREL_SOUND_FORMAT_PCMFLOAT;
    mDescription.unitKind = KREL_DSP_IMPL_CODEC_VORBIS;  // a class whose ring is allocated
    mDescription.blockLength = kRingBlock;
    mDescription.read = readSource;
    mDescription.userData = &mSource;
    void *memory = KREL_Memory_Calloc(sizeof(DSPResampler));
    ASSERT_NE(memory, nullptr);
    mUnit = new (memory) DSPResampler();
    mUnit->mSystem = &mSystem;
    ASSERT_EQ(mUnit->initFromDescription(&mDescription), KREL_OK);
    ASSERT_EQ(mUnit->assignDepth(1), KREL_OK);
    mUnit->length = 100000;
    mUnit->setFinished(0, 0);
    mSystem.dspClock = 1000;
  }
  void TearDown() override {
    EXPECT_TRUE(mUnit->checkInvariants());
    mSystem.freeUnit(mUnit);
  }
  void setStep(double frames) { mUnit->setFrequency(static_cast<float>(frames * kRate)); }

  // One pass: the unit read once, its tick stored, the clock advanced.
  std::vector<float> block() {
    float *out = nullptr;
    int channels = 0;
    uint32_t length = kBlock;
    ++mTick;
    EXPECT_EQ(mUnit->read(&out, &channels, &length, 2, 2, mTick), KREL_OK);
    EXPECT_EQ(length, kBlock);
    EXPECT_TRUE(mUnit->checkInvariants());
    mUnit->mMixTick = mTick;
    mSystem.dspClock += kBlock;
    if (!out) return {};
    EXPECT_EQ(channels, 1);
    return std::vector<float>(out, out + kBlock);
  }

  GraphSystem mGraph{shape()};
  SystemI &mSystem = *mGraph;
  KREL_DSP_DESCRIPTION_EX mDescription;
  Source mSource;
  DSPResampler *mUnit = nullptr;
  uint32_t mTick = 10;
};

TEST_F(KrelDspResampler, StepFromTheFrequency) {
  struct Case {
    float frequency;
    uint32_t whole, fraction;
    int reverse;
  } cases[] = {
      {44100.0f, 1, 0, 0},          {22050.0f, 0, 0x80000000u, 0}, {-44100.0f, 1, 0, 1},
      {88200.0f, 2, 0, 0},          {0.0f, 0, 0, 0},               {-11025.0f, 0, 0x40000000u, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.frequency);
    mUnit->setFrequency(c.frequency);
    EXPECT_EQ(mUnit->step.whole, c.whole);
    EXPECT_EQ(mUnit->step.fraction, c.fraction);
    EXPECT_EQ(mUnit->reverse, c.reverse);
    EXPECT_EQ(mUnit->frequency, std::fabs(c.frequency));
  }
}

TEST_F(KrelDspResampler, StartsFromItsRecord) {
  EXPECT_EQ(mUnit->ringLength, 2 * kRingBlock);
  EXPECT_EQ(mUnit->control, &mUnit->controlRecord);
  EXPECT_EQ(mUnit->clockUnit, mSystem.soundCard);
  EXPECT_EQ(mUnit->outputRate, kRate);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(mUnit->ring) % 16, 0u);
  EXPECT_EQ(mUnit->attachInput(mUnit), KREL_ERR_DSP_CONNECTION);
  // The input variant from its record, by the plug-in factory: the
  // system's block and input channels, finished until told otherwise.
  const KREL_DSP_DESCRIPTION_EX *d = DSPResamplerInput::getDescription();
  EXPECT_STREQ(d->name, "Krel Resampler Unit");
  EXPECT_EQ(d->channels, 0);
  EXPECT_EQ(d->unitKind, KREL_DSP_IMPL_RESAMPLER);
  PluginFactory *factory = PluginFactory::create();
  ASSERT_NE(factory, nullptr);
  void *made = nullptr;
  ASSERT_EQ(factory->createDSP(d, &made, &mSystem), KREL_OK);
  DSPResamplerInput *input = static_cast<DSPResamplerInput *>(static_cast<DSPI *>(made));
  EXPECT_EQ(input->blockLength, kBlock);
  EXPECT_EQ(input->ringChannels, mSystem.maxInputChannels);
  EXPECT_NE(input->ringAllocation, nullptr);
  EXPECT_EQ(input->controlRecord.finishTick, 0u);
  EXPECT_TRUE(input->checkInvariants());
  float *out = nullptr;
  int channels = -1;
  uint32_t length = kBlock;
  EXPECT_EQ(input->read(&out, &channels, &length, 2, 2, 1), KREL_OK);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(channels, -1);
  mSystem.soundCard->mMixTick = 1;
  bool finished = false;
  EXPECT_EQ(input->getFinished(&finished), KREL_OK);
  EXPECT_TRUE(finished);
  mSystem.freeUnit(input);
  factory->release();
}

TEST_F(KrelDspResampler, FrequencyZeroRepeatsOneValueAndMovesNothing) {
  mSource.frames = ramp(1000, 5.0f);
  for (int method = 0; method <= 3; ++method) {
    SCOPED_TRACE(method);
    mSystem.resamplerMethod = method;
    ASSERT_EQ(mUnit->setPosition(40, 0), KREL_OK);
    mUnit->setFrequency(0.0f);
    const int callsBefore = mSource.calls;
    for (int pass = 0; pass < 3; ++pass) {
      const std::vector<float> out = block();
      ASSERT_EQ(out.size(), kBlock);
      for (float v : out) EXPECT_EQ(v, out[0]);
      EXPECT_EQ(mUnit->position.whole, 40u);
      EXPECT_EQ(mUnit->position.fraction, 0u);
      EXPECT_EQ(mUnit->ringPosition.whole, 0u);
    }
    // Only the two blocks of the restarted ring were filled.
    EXPECT_EQ(mSource.calls - callsBefore, 2);
    EXPECT_EQ(mUnit->blocksToFill, 0);
  }
}

TEST_F(KrelDspResampler, UnitStepReproducesTheSourceWhateverTheMethod) {
  for (int method = 0; method <= 3; ++method) {
    SCOPED_TRACE(method);
    mSource = Source{};
    mSource.frames = ramp(200, 0.25f, 0.37f);
    mSystem.resamplerMethod = method;
    ASSERT_EQ(mUnit->setPosition(0, 0), KREL_OK);
    setStep(1.0);
    std::vector<float> all;
    for (int pass = 0; pass < 3; ++pass) {
      const std::vector<float> out = block();
      all.insert(all.end(), out.begin(), out.end());
    }
    for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], mSource.frames[i]) << i;
    EXPECT_EQ(mUnit->position.whole, 3 * kBlock);
  }
}

TEST_F(KrelDspResampler, FractionalStepsInterpolateAcrossRefills) {
  // A straight line is reproduced by every interpolating method once the
  // taps are past the silent frames in front of the ring.
  struct Case {
    int method;
    double step;
  } cases[] = {{1, 0.5}, {1, 0.75}, {2, 0.5}, {3, 0.75}, {1, 1.5}, {2, 2.25}, {3, 3.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.method << " " << c.step);
    mSource = Source{};
    mSource.frames = ramp(2000, 0.0f, 0.001f);
    mSystem.resamplerMethod = c.method;
    ASSERT_EQ(mUnit->setPosition(0, 0), KREL_OK);
    mUnit->setFrequency(static_cast<float>(c.step * kRate));
    const double step = (static_cast<double>(mUnit->step.whole) * 4294967296.0 + mUnit->step.fraction) / 4294967296.0;
    std::vector<float> all;
    for (int pass = 0; pass < 5; ++pass) {
      const std::vector<float> out = block();
      all.insert(all.end(), out.begin(), out.end());
    }
    for (size_t k = 4; k < all.size(); ++k) {
      ASSERT_NEAR(all[k], 0.001 * step * static_cast<double>(k), 2e-5) << k;
    }
  }
}

TEST_F(KrelDspResampler, SourceEndingMidBlockZeroesTheRestAndFinishesInThatRead) {
  // 20 frames: the second ring block holds the end; 32 ring frames play.
  mSource.frames = ramp(20);
  setStep(1.0);
  const std::vector<float> out = block();
  for (uint32_t f = 0; f < kBlock; ++f) EXPECT_EQ(out[f], f < 20 ? static_cast<float>(f + 1) : 0.0f) << f;
  EXPECT_EQ(mUnit->controlRecord.finishTick, mTick);
  EXPECT_TRUE(mUnit->mFlags & KREL_DSP_FLAG_FINISHED);
  bool finished = false;
  mSystem.soundCard->mMixTick = mTick + 1;
  EXPECT_EQ(mUnit->getFinished(&finished), KREL_OK);
  EXPECT_TRUE(finished);
  // The next pass returns at once without touching the outs.
  float *sentinel = reinterpret_cast<float *>(&finished);
  float *outBuffer = sentinel;
  int channels = -7;
  uint32_t length = kBlock;
  EXPECT_EQ(mUnit->read(&outBuffer, &channels, &length, 2, 2, mTick + 1), KREL_OK);
  EXPECT_EQ(outBuffer, sentinel);
  EXPECT_EQ(channels, -7);
  // A disconnect pending keeps it counted as playing.
  mUnit->mFlags |= KREL_DSP_FLAG_DISCONNECT_PENDING;
  EXPECT_EQ(mUnit->getFinished(&finished), KREL_OK);
  EXPECT_FALSE(finished);
}

TEST_F(KrelDspResampler, ClocksTrimTheBlock) {
  // The block starts at clock 1000 and runs 64 frames.
  struct Case {
    uint64_t start, end, pause;
    uint32_t firstSound, endSound;  // output frames holding source frames
    bool finished, paused;
    uint32_t moved;  // logical frames advanced
  } cases[] = {
      {0, 1010, 0, 0, 10, true, false, 10},     {0, 500, 0, 0, 0, true, false, 0},
      {1100, 0, 0, 64, 64, false, false, 0},    {1010, 0, 0, 10, 64, false, false, 54},
      {0, 0, 1020, 0, 20, false, true, 20},     {1010, 1050, 0, 10, 50, true, false, 40},
      {0, 1064, 0, 0, 64, false, false, 64},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " " << c.end << " " << c.pause);
    mSource = Source{};
    mSource.frames = ramp(1000);
    mSystem.dspClock = 1000;
    ASSERT_EQ(mUnit->setPosition(0, 0), KREL_OK);
    mUnit->setFinished(0, 0);
    mUnit->setActive(true);
    mUnit->controlRecord.startClock = c.start;
    mUnit->controlRecord.endClock = c.end;
    mUnit->controlRecord.pauseClock = c.pause;
    setStep(1.0);
    const std::vector<float> out = block();
    for (uint32_t f = 0; f < kBlock; ++f) {
      const bool sounding = f >= c.firstSound && f < c.endSound;
      EXPECT_EQ(out[f], sounding ? static_cast<float>(f - c.firstSound + 1) : 0.0f) << f;
    }
    EXPECT_EQ(mUnit->controlRecord.finishTick == mTick, c.finished);
    EXPECT_EQ((mUnit->mFlags & KREL_DSP_FLAG_FINISHED) != 0, c.finished);
    EXPECT_EQ((mUnit->mFlags & KREL_DSP_FLAG_ACTIVE) == 0, c.paused);
    EXPECT_EQ(mUnit->controlRecord.pauseClock, 0u);
    EXPECT_EQ(mUnit->position.whole, c.moved);
    // A start beyond the block consumes no source frames.
    if (c.firstSound == kBlock) EXPECT_EQ(mSource.calls, 0);
  }
}

TEST_F(KrelDspResampler, SecondReadInAPassConsumesNothing) {
  mSource.frames = ramp(1000);
  setStep(0.75);
  const std::vector<float> first = block();
  const int calls = mSource.calls;
  const DSPPosition position = mUnit->position;
  const DSPPosition ring = mUnit->ringPosition;
  float *out = nullptr;
  int channels = 0;
  uint32_t length = kBlock;
  ASSERT_EQ(mUnit->read(&out, &channels, &length, 2, 2, mTick), KREL_OK);
  ASSERT_EQ(out, mUnit->mBuffer);
  EXPECT_EQ(std::vector<float>(out, out + kBlock), first);
  EXPECT_EQ(mSource.calls, calls);
  EXPECT_EQ(mUnit->position.whole, position.whole);
  EXPECT_EQ(mUnit->position.fraction, position.fraction);
  EXPECT_EQ(mUnit->ringPosition.whole, ring.whole);
  EXPECT_EQ(mUnit->ringPosition.fraction, ring.fraction);
}

TEST_F(KrelDspResampler, LogicalPositionThroughLoopsAndReverse) {
  struct Case {
    float frequency;  // x the output rate
    uint32_t mode;
    int loopCount;
    uint32_t loopStart, loopLength, length, from;
    uint32_t after1, after2;  // position.whole after one and two blocks
    uint32_t loopLengthAfter;
  } cases[] = {
      // Forward without loops: held at the length.
      {1.0f, 0, 0, 0, 0, 100, 0, 64, 100, 0},
      // Looping: drops back by the loop length past its end.
      {1.0f, 2, 1, 10, 50, 1000, 0, 14, 28, 50},
      // Loop mode, no loops left: the bound is the length, the drop still applies.
      {1.0f, 2, 0, 10, 50, 100, 0, 64, 78, 50},
      // Backwards without loops: stops at 0.
      {-1.0f, 0, 0, 0, 0, 1000, 100, 36, 0, 0},
      // Backwards looping: at or below the loop start adds the loop length.
      {-1.0f, 2, 1, 10, 50, 1000, 100, 36, 22, 50},
      // Loop points past the length are cut and written back.
      {1.0f, 2, 1, 80, 50, 100, 0, 64, 108, 20},
      // A loop starting past the length is cut to nothing, not wrapped round.
      {1.0f, 2, 1, 120, 50, 100, 0, 64, 128, 0},
      // An endless source wraps by the loop length without loop mode.
      {0.5f, 0, 0, 0, 40, 0xFFFFFFFFu, 0, 32, 64, 40},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.frequency << " mode " << c.mode << " from " << c.from);
    mSource = Source{};
    mSource.frames = ramp(4000);
    ASSERT_EQ(mUnit->setPosition(c.from, 0), KREL_OK);
    mUnit->controlRecord.mode = c.mode;
    mUnit->loopCount = c.loopCount;
    mUnit->controlRecord.loopStart = c.loopStart;
    mUnit->controlRecord.loopLength = c.loopLength;
    mUnit->length = c.length;
    mUnit->setFrequency(c.frequency * kRate);
    block();
    EXPECT_EQ(mUnit->position.whole, c.after1);
    block();
    EXPECT_EQ(mUnit->position.whole, c.after2);
    EXPECT_EQ(mUnit->controlRecord.loopLength, c.loopLengthAfter);
    // The ring plays forward whatever the direction.
    EXPECT_EQ(mSource.frames.size() > 0 && mSource.next > 0, true);
  }
}

TEST_F(KrelDspResampler, FinishedStateFollowsTheVoice) {
  mSource.frames = ramp(1000);
  setStep(1.0);
  mSystem.soundCard->mMixTick = 40;
  bool finished = true;
  EXPECT_EQ(mUnit->getFinished(&finished), KREL_OK);
  EXPECT_FALSE(finished);
  mUnit->setFinished(1, 0);
  EXPECT_EQ(mUnit->controlRecord.finishTick, 41u);
  EXPECT_EQ(mUnit->getFinished(&finished), KREL_OK);
  EXPECT_FALSE(finished);
  mSystem.soundCard->mMixTick = 42;
  EXPECT_EQ(mUnit->getFinished(&finished), KREL_OK);
  EXPECT_TRUE(finished);
  mUnit->setFinished(1, 1);
  EXPECT_EQ(mUnit->controlRecord.finishTick, 0u);
  // A reposition restarts the ring but leaves it finished.
  ASSERT_EQ(mUnit->setPosition(7, 0), KREL_OK);
  EXPECT_EQ(mUnit->controlRecord.finishTick, 0u);
  EXPECT_EQ(mUnit->blocksToFill, 2);
  EXPECT_EQ(mUnit->endPosition, -1);
  EXPECT_EQ(mUnit->position.whole, 7u);
  EXPECT_TRUE(block().empty());
  mUnit->setFinished(0, 0);
  EXPECT_FALSE(mUnit->mFlags & KREL_DSP_FLAG_FINISHED);
  EXPECT_EQ(block()[0], 1.0f);  // the source is the callback's: it continues where it was
}

// A 220 Hz oscillator played through the input variant sounds at the
// frequency times the ratio of the unit's frequency to the output rate (1.0
// copies the pulled frames, the others interpolate).
TEST(KrelDspResamplerInput, OscillatorSoundsAtTheResampledFrequency) {
  struct Case {
    float ratio;
    int hz;
  } cases[] = {{2.0f, 440}, {1.0f, 220}, {0.5f, 110}, {1.5f, 330}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ratio);
    GraphShape shape;
    shape.blockLength = 256;
    shape.outputRate = kRate;
    shape.outputChannels = 1;
    shape.outputFormat = KREL_SOUND_FORMAT_PCMFLOAT;
    GraphSystem graph(shape);
    ASSERT_EQ(graph.initResult(), KREL_OK);
    SystemI &system = *graph;
    DSPI *osc = nullptr;
    ASSERT_EQ(system.createDSP(DSPOscillator::getDescriptionRecord(), &osc), KREL_OK);
    DSPI *made = nullptr;
    ASSERT_EQ(system.createDSP(DSPResamplerInput::getDescription(), &made), KREL_OK);
    DSPResamplerInput *resampler = static_cast<DSPResamplerInput *>(made);
    osc->setActive(true);
    resampler->setActive(true);
    ASSERT_EQ(resampler->attachInput(osc), KREL_OK);
    ASSERT_EQ(system.soundCard->addInput(resampler, nullptr), KREL_OK);
    resampler->setFrequency(c.ratio * kRate);
    resampler->setFinished(0, 0);
    std::vector<float> mixed(kRate);
    for (size_t at = 0; at < mixed.size(); at += 256) {
      const uint32_t frames = static_cast<uint32_t>(std::min<size_t>(256, mixed.size() - at));
      ASSERT_EQ(graph.mix(mixed.data() + at, frames), KREL_OK);
    }
    int rising = 0;
    for (size_t i = 1; i < mixed.size(); ++i) rising += mixed[i - 1] < 0.0f && mixed[i] >= 0.0f;
    EXPECT_NEAR(rising, c.hz, 1);
    float peak = 0.0f;
    for (size_t i = 1024; i < mixed.size(); ++i) peak = std::max(peak, std::fabs(mixed[i]));
    EXPECT_NEAR(peak, 1.0f, 0.01f);
    EXPECT_EQ(resampler->inputChannels, 1);
    EXPECT_TRUE(resampler->checkInvariants());
    system.soundCard->disconnectFrom(resampler, nullptr);
    resampler->disconnectFrom(osc, nullptr);
    graph.mix(mixed.data(), 256);
    system.freeUnit(resampler);
    system.freeUnit(osc);
  }
}

}  // namespace
}  // namespace Krel
