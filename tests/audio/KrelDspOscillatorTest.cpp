// The oscillator: its record and parameter texts; the peak frequency of
// each waveform at 220 Hz from numpy's FFT (the square and the triangle an
// octave below) and, without numpy, from rising zero crossings; the
// triangle's range; the noise drawn from the engine's shared seed; a null
// input writes nothing; the generator through the graph.
#include "audio/src/krel_dsp_oscillator.h"
#include "audio/src/krel_memory.h"
#include "tests/audio/support/KrelEffectHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace Krel {
namespace {

constexpr int kRate = 44100;

std::vector<float> render(EffectHarness &h, size_t frames) {
  return h.runBlocks(std::vector<float>(frames, 0.0f), 1, 1024);
}

int risingCrossings(const std::vector<float> &v) {
  int count = 0;
  for (size_t i = 1; i < v.size(); ++i) {
    if (v[i - 1] < 0.0f && v[i] >= 0.0f) ++count;
  }
  return count;
}

TEST(KrelDspOscillator, RecordAndParameterTexts) {
  const KREL_DSP_DESCRIPTION_EX *d = DSPOscillator::getDescriptionRecord();
  EXPECT_STREQ("Krel Oscillator", d->name);
  EXPECT_EQ(2, d->dspType);
  EXPECT_EQ(2, d->numParameters);
  EXPECT_EQ(1, d->channels);
  EXPECT_TRUE(d->create && d->release && d->read && d->getMemoryUsed);
  EXPECT_FALSE(d->reset);
  EffectHarness h(d);
  const char *names[] = {"sine", "square", "saw up", "saw down", "triangle", "noise"};
  for (int w = 0; w < 6; ++w) {
    h.set(0, static_cast<float>(w) + 0.7f);  // truncated
    char text[32] = {};
    EXPECT_EQ(static_cast<float>(w), h.get(0, text));
    EXPECT_STREQ(names[w], text);
  }
  char text[32] = {};
  EXPECT_EQ(220.0f, h.get(1, text));
  EXPECT_STREQ("220.00", text);
  EXPECT_EQ(KREL_OK, h.set(1, std::nanf("")));
  EXPECT_EQ(220.0f, h.get(1));
  // The generic memory report: the unit object's size.
  MemoryTracker tracker = {};
  ASSERT_EQ(KREL_OK, h.unit->mDescription.getMemoryUsed(&h.unit->mState, &tracker));
  EXPECT_EQ(h.unit->mDescription.stateSize, tracker.total());
}

struct Wave {
  int waveform;
  int hz;
};
const Wave kWaves[] = {{0, 220}, {1, 110}, {2, 220}, {3, 220}, {4, 110}};

TEST(KrelDspOscillator, PeakFrequencyFromNumpyFft) {
  const std::string python = referencePython();
  if (python.empty()) GTEST_SKIP() << "numpy and scipy are not installed";
  for (const Wave &w : kWaves) {
    SCOPED_TRACE(w.waveform);
    EffectHarness h(DSPOscillator::getDescriptionRecord(), kRate, 1);
    h.set(0, static_cast<float>(w.waveform));
    const std::vector<float> out = render(h, kRate);  // one second: 1 Hz bins
    const std::string peak = runReference(python,
                                          "import numpy, sys\n"
                                          "x = numpy.fromfile(sys.argv[1], dtype=numpy.float32)\n"
                                          "s = numpy.abs(numpy.fft.rfft(x - x.mean()))\n"
                                          "print(int(numpy.argmax(s)) * 44100 // len(x))",
                                          out);
    ASSERT_FALSE(peak.empty());
    EXPECT_NEAR(w.hz, std::atoi(peak.c_str()), 1);
  }
}

TEST(KrelDspOscillator, PeriodFromZeroCrossings) {
  for (const Wave &w : kWaves) {
    SCOPED_TRACE(w.waveform);
    EffectHarness h(DSPOscillator::getDescriptionRecord(), kRate, 1);
    h.set(0, static_cast<float>(w.waveform));
    std::vector<float> out = render(h, kRate);
    if (w.waveform == 4) {
      EXPECT_NEAR(-1.0f, *std::min_element(out.begin(), out.end()), 0.02f);
      EXPECT_NEAR(1.0f, *std::max_element(out.begin(), out.end()), 0.02f);
    }
    // Centre the waveform so that each period crosses zero upwards once.
    const float mid = 0.5f * (*std::min_element(out.begin(), out.end()) + *std::max_element(out.begin(), out.end()));
    for (float &x : out) x -= mid + 1e-3f;
    EXPECT_NEAR(w.hz, risingCrossings(out), 1);
  }
}

TEST(KrelDspOscillator, WaveformChangeRestartsThePhase) {
  EffectHarness h(DSPOscillator::getDescriptionRecord(), kRate, 1);
  render(h, 333);
  h.set(0, 2.0f);
  EXPECT_EQ(-1.0f, render(h, 1)[0]);  // saw up from phase 0
  h.set(0, 3.0f);
  EXPECT_EQ(1.0f, render(h, 1)[0]);  // saw down from phase 0
  h.set(0, 0.0f);
  EXPECT_EQ(0.0f, render(h, 1)[0]);  // sine from phase 0
}

// The shared seed's generator is the classic 214013 / 2531011 one: from
// seed 1 its outputs (seed >> 16 & 0x7FFF) are 41, 18467, 6334, 26500.
TEST(KrelDspOscillator, NoiseDrawsFromTheSharedSeed) {
  EffectHarness h(DSPOscillator::getDescriptionRecord(), kRate, 1);
  h.set(0, 5.0f);
  const uint32_t saved = global()->randomSeed;
  global()->randomSeed = 1;
  const std::vector<float> first = render(h, 2);
  const std::vector<float> second = render(h, 2);
  const int expected[] = {41, 18467, 6334, 26500};
  const float got[] = {first[0], first[1], second[0], second[1]};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<float>(expected[i]) / 16384.0f - 1.0f, got[i]) << i;
  EXPECT_EQ(nextRandomSeed(nextRandomSeed(nextRandomSeed(nextRandomSeed(1)))), global()->randomSeed);
  const std::vector<float> many = render(h, 20000);
  double sum = 0.0;
  for (float x : many) {
    ASSERT_GE(x, -1.0f);
    ASSERT_LT(x, 1.0f);
    sum += x;
  }
  EXPECT_NEAR(0.0, sum / many.size(), 0.02);
  global()->randomSeed = saved;
}

TEST(KrelDspOscillator, NullInputWritesNothing) {
  EffectHarness h(DSPOscillator::getDescriptionRecord(), kRate, 1);
  std::vector<float> out(64, 5.0f);
  h.unit->mState.instance = h.unit;
  EXPECT_EQ(KREL_OK, h.unit->mDescription.read(&h.unit->mState, nullptr, out.data(), 64, 1, 1));
  EXPECT_EQ(std::vector<float>(64, 5.0f), out);
}

// Through the graph the sound card receives the generator's sine.
TEST(KrelDspOscillator, GeneratesThroughTheGraph) {
  EffectHarness h(DSPOscillator::getDescriptionRecord(), kRate, 2);
  h.set(1, 441.0f);  // 100 frames per cycle
  h.unit->setActive(true);
  ASSERT_EQ(KREL_OK, h.system.soundCard->addInput(h.unit, nullptr));
  std::vector<float> mixed(256 * 2);
  ASSERT_EQ(KREL_OK, h.graph.mix(mixed.data(), 256));
  // Mono into stereo at pan centre, sqrt(0.5) on both rows once the
  // connection's 64-frame fade-in is over.
  for (int f = 64; f < 256; ++f) {
    const float expected = std::sqrt(0.5f) * static_cast<float>(std::sin(6.283185307179586 * f / 100.0));
    ASSERT_NEAR(expected, mixed[2 * f], 1e-4f) << f;
    ASSERT_EQ(mixed[2 * f], mixed[2 * f + 1]) << f;
  }
  ASSERT_EQ(KREL_OK, h.system.soundCard->disconnectFrom(h.unit, nullptr));
  ASSERT_EQ(KREL_OK, h.graph.mix(mixed.data(), 256));
}

}  // namespace
}  // namespace Krel
