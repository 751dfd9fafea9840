// The "SFX Reverb" unit under a system object: its parameters, their
// deferred take-over, the dry defaults, the early tap and the decay of its
// impulse response (measured with numpy and scipy).
#include "audio/src/krel_dsp_sfxreverb.h"

#include "audio/src/krel_memory.h"
#include "tests/audio/support/KrelGraphSystem.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace Krel {
namespace {

constexpr uint32_t kBlock = 1024;

class KrelDspSfxReverb : public ::testing::Test {
 public:
  static GraphShape shape() {
    GraphShape s;
    s.blockLength = kBlock;
    s.outputFormat = KREL_SOUND_FORMAT_PCMFLOAT;
    s.maxInputChannels = 8;
    s.outputRate = 44100;
    return s;
  }
  void SetUp() override {
    ASSERT_EQ(KREL_OK, graph.initResult());
    ASSERT_EQ(KREL_OK, system.createDSP(DSPSfxReverb::getDescriptionRecord(), &unit));
  }
  void TearDown() override {
    if (unit) system.freeUnit(unit);
    system.blockLength = kBlock;
  }
  float get(int index) {
    float value = -12345.0f;
    EXPECT_EQ(KREL_OK, unit->getParameter(index, &value, nullptr, 0));
    return value;
  }
  // Applies the pending requests the way the output does before a mix.
  void mix() {
    std::vector<float> out(2 * kBlock);
    ASSERT_EQ(KREL_OK, graph.mix(out.data(), kBlock));
  }
  std::vector<float> run(const std::vector<float> &in, int channels, uint16_t mask = 0xFFFF) {
    std::vector<float> input(in), out(in.size(), -777.0f);
    const uint32_t frames = static_cast<uint32_t>(in.size() / channels);
    unit->mState.instance = unit;
    unit->mState.channelMask = mask;
    EXPECT_EQ(KREL_OK, unit->mDescription.read(&unit->mState, input.data(), out.data(), frames, channels, channels));
    return out;
  }
  DSPSfxReverb::Data *data() { return DSPSfxReverb::data(&unit->mState); }

  GraphSystem graph{shape()};
  SystemI &system = *graph;
  DSPI *unit = nullptr;
};

TEST_F(KrelDspSfxReverb, DescriptionNamesTheUnitAndItsFourteenParameters) {
  const KREL_DSP_DESCRIPTION_EX *d = DSPSfxReverb::getDescriptionRecord();
  EXPECT_STREQ("SFX Reverb", d->name);
  EXPECT_EQ(17, d->dspType);
  EXPECT_EQ(14, d->numParameters);
  EXPECT_EQ(KREL_DSP_IMPL_FILTER, d->unitKind);
  EXPECT_STREQ("Reflect Delay", d->parameters[6].name);
  EXPECT_EQ(KREL_ERR_INVALID_PARAM, unit->setParameter(14, 0.0f));
  EXPECT_EQ(KREL_ERR_INVALID_PARAM, unit->getParameter(14, nullptr, nullptr, 0));
  EXPECT_EQ(KREL_ERR_INVALID_PARAM, d->getParameter(&unit->mState, -1, nullptr, nullptr));
  // A NaN passes the range clamp of the unit's operation: refused, value kept.
  EXPECT_EQ(KREL_ERR_INVALID_PARAM, unit->setParameter(3, std::nanf("")));
  mix();
  EXPECT_EQ(1.0f, get(3));
}

TEST_F(KrelDspSfxReverb, DefaultsOutputTheDrySignal) {
  EXPECT_NEAR(3.5355e-11, data()->core.mEarlyGain.value, 1e-14);
  EXPECT_LE(data()->core.mLateGain.value, 3.5356e-6f);
  // A full-scale impulse on one and on two channels: every output frame of
  // two seconds within 4e-6 of the input.
  for (const int channels : {1, 2}) {
    unit->reset();
    float worst = 0.0f;
    for (int block = 0; block < 86; ++block) {
      std::vector<float> in(channels * kBlock, 0.0f);
      if (block == 0) std::fill(in.begin(), in.begin() + channels, 1.0f);
      const std::vector<float> out = run(in, channels);
      for (size_t i = 0; i < in.size(); ++i) worst = std::max(worst, std::fabs(out[i] - in[i]));
    }
    EXPECT_LT(worst, 4e-6f) << channels << " channels";
  }
  // Full-scale noise: the difference stays 4e-6 of the input's level.
  unit->reset();
  std::vector<float> in(2 * kBlock);
  uint32_t seed = 7;
  double difference = 0.0, level = 0.0;
  for (int block = 0; block < 40; ++block) {
    for (float &v : in) {
      seed = seed * 1664525u + 1013904223u;
      v = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    const std::vector<float> out = run(in, 2);
    for (size_t i = 0; i < in.size(); ++i) {
      difference += (out[i] - in[i]) * static_cast<double>(out[i] - in[i]);
      level += in[i] * static_cast<double>(in[i]);
    }
  }
  EXPECT_LT(std::sqrt(difference / level), 4e-6);
}

TEST_F(KrelDspSfxReverb, ParametersAreTakenOverAtTheNextMixRoundedHalfAwayFromZero) {
  const struct {
    int index;
    float set;
    float stored;
    const char *text;
  } cases[] = {
      {1, -1000.0f, -1000.0f, "-1000"}, {1, -1000.4f, -1000.0f, "-1000"}, {1, -1000.5f, -1001.0f, "-1001"},
      {1, 500.0f, 0.0f, "0"},           {7, 1999.5f, 2000.0f, "2000"},    {3, 30.0f, 20.0f, "20.000000"},
      {12, -0.5f, -1.0f, "-1"},         {8, 0.05f, 0.05f, "0.050000"},
  };
  for (const auto &c : cases) {
    const float before = get(c.index);
    ASSERT_EQ(KREL_OK, unit->setParameter(c.index, c.set));
    EXPECT_EQ(before, get(c.index)) << "read back before the mix, parameter " << c.index;
    mix();
    float value = 0.0f;
    char text[32] = {};
    ASSERT_EQ(KREL_OK, unit->getParameter(c.index, &value, text, 32));
    EXPECT_EQ(c.stored, value) << c.set;
    EXPECT_STREQ(c.text, text) << c.set;
  }
  // The dry level takes effect at once.
  ASSERT_EQ(KREL_OK, unit->setParameter(0, -2000.0f));
  EXPECT_EQ(-2000.0f, get(0));
  EXPECT_FLOAT_EQ(0.1f, data()->dryGain);
  // Null value and text pointers.
  EXPECT_EQ(KREL_OK, unit->mDescription.getParameter(&unit->mState, 1, nullptr, nullptr));
}

// One channel with an impulse at frame 0: the first output frame of the
// early path.
float firstEarlyFrame(KrelDspSfxReverb *test, float reflectDelay) {
  test->unit->setParameter(5, 1000.0f);  // Reflections
  test->unit->setParameter(1, 0.0f);     // Room
  test->unit->setParameter(0, -10000.0f);
  test->unit->setParameter(6, reflectDelay);
  test->mix();
  // One block lets the tap's cross-fade and the gain's ramp settle.
  std::vector<float> in(kBlock, 0.0f);
  test->run(in, 1);
  test->data()->core.reset();
  in[0] = 1.0f;
  return test->run(in, 1)[0];
}

TEST_F(KrelDspSfxReverb, ReflectDelayZeroTapsTheCurrentFrame) {
  // Tap 0 one frame long: through both allpasses the impulse leaves
  // 0.63 x 0.63 x the early gain at once.
  const float early = static_cast<float>(std::pow(10.0, 1000 * 0.01 / 20.0)) * 0.35355338f;
  EXPECT_NEAR(0.63f * 0.63f * early, firstEarlyFrame(this, 0.0f), 1e-4f);
  EXPECT_EQ(1, data()->core.mPreDelay.frames[0]);
  EXPECT_NEAR(0.0f, firstEarlyFrame(this, 0.02f), 1e-4f);
}

TEST_F(KrelDspSfxReverb, LargestDelaysPutTheLastLateTapInsideThePreDelayRing) {
  unit->setParameter(6, 0.3f);
  unit->setParameter(8, 0.1f);
  mix();
  const SfxReverbCore &core = data()->core;
  EXPECT_NEAR(0.48617f, core.mPreDelay.time[8], 1e-5f);
  EXPECT_LT(static_cast<uint32_t>(core.mPreDelay.frames[8]), core.mPreDelay.size);
}

// The cosines, tangents and exponentials of the derived values are taken in
// double and rounded to float. The cases are values where the single-
// precision functions round the other way.
TEST_F(KrelDspSfxReverb, DerivedValuesTakeTheirFunctionsInDoublePrecision) {
  for (const float diffusion : {7.79f, 12.76f, 18.41f}) {
    SCOPED_TRACE(diffusion);
    unit->setParameter(9, diffusion);
    mix();
    const float angle = diffusion * 0.01f * 3.1415927f * 0.25f;
    const float cosine = static_cast<float>(std::cos(static_cast<double>(angle)));
    EXPECT_EQ(static_cast<float>(std::tan(static_cast<double>(angle))), data()->core.mRotationCoefficient.value);
    EXPECT_EQ(static_cast<float>(std::pow(static_cast<double>(cosine), 3)), data()->core.mNormalisation.value);
  }
  // The one-pole input lowpass of gain m at the reference frequency.
  unit->setParameter(2, -600.0f);
  for (const float reference : {2779.0f, 3253.0f, 5515.0f}) {
    SCOPED_TRACE(reference);
    unit->setParameter(11, reference);
    mix();
    const float m = static_cast<float>(std::pow(10.0, -600 * 0.01 * 0.5 / 20.0));
    const float w = reference * 6.2831855f / 44100.0f;
    const float c = static_cast<float>(std::cos(static_cast<double>(w)));
    const float a2 = 2.0f * (1.0f - m * m * c);
    const float d = a2 * a2 - 4.0f * ((m * m - 1.0f) * (m * m - 1.0f));
    float a = (std::sqrt(d > 0.0f ? d : 0.0f) - a2) / (2.0f * (m * m - 1.0f));
    a = a < 0.0f ? 0.0f : (a > 0.99f ? 0.99f : a);
    EXPECT_EQ(1.0f - a, data()->core.mInputCoefficient.value);
  }
  // The low shelf's level A = exp(dB x 0.057564627) and k = tan(pi F / rate).
  for (const int roomLF : {-9772, -8889, -6149}) {
    SCOPED_TRACE(roomLF);
    unit->setParameter(12, static_cast<float>(roomLF));
    mix();
    const float db = static_cast<float>(roomLF) / 100.0f;
    const float level = static_cast<float>(std::exp(static_cast<double>(db * 0.057564627f)));
    const float k = static_cast<float>(std::tan(static_cast<double>(250.0f * 3.1415927f / 44100.0f)));
    const float e = k / level;
    const float f = 1.0f / (e * (e + 1.4142135f) + 1.0f);
    EXPECT_EQ(f * ((e * e - 1.0f) * -2.0f), data()->core.mShelf[3]);
  }
}

TEST(KrelDspSfxReverbHostile, ExtremeParametersAndRatesKeepValuesInRangeAndOutputFinite) {
  const float values[] = {std::nanf(""), -INFINITY, INFINITY, -1e30f, 1e30f, 0.0f};
  for (const int rate : {1, 8000, 48000, 2000000}) {
    SCOPED_TRACE(testing::Message() << "rate " << rate);
    // Rates outside the system's range reach the unit through the
    // system's field.
    GraphShape shape;
    shape.blockLength = 256;
    shape.outputFormat = KREL_SOUND_FORMAT_PCMFLOAT;
    shape.outputRate = 48000;
    GraphSystem graph(shape);
    ASSERT_EQ(KREL_OK, graph.initResult());
    SystemI &system = *graph;
    system.outputRate = rate;
    DSPI *unit = nullptr;
    ASSERT_EQ(KREL_OK, system.createDSP(DSPSfxReverb::getDescriptionRecord(), &unit));
    const KREL_DSP_PARAMETER_INFO *info = unit->mDescription.parameters;
    std::vector<float> in(3 * 256), out(in.size());
    for (size_t i = 0; i < in.size(); ++i) in[i] = (i % 5 == 0) ? 1.0f : -0.5f;
    for (int index = 0; index < DSPSfxReverb::kParameterCount; ++index) {
      for (const float value : values) {
        const KREL_RESULT result = unit->setParameter(index, value);
        EXPECT_EQ(std::isnan(value) ? KREL_ERR_INVALID_PARAM : KREL_OK, result) << index;
        std::vector<float> mixed(2 * 256);
        ASSERT_EQ(KREL_OK, graph.mix(mixed.data(), 256));
        float stored = 0.0f;
        ASSERT_EQ(KREL_OK, unit->getParameter(index, &stored, nullptr, 0));
        EXPECT_GE(stored, info[index].min) << index << " " << value;
        EXPECT_LE(stored, info[index].max) << index << " " << value;
        unit->mState.instance = unit;
        unit->mState.channelMask = 0xFFFF;
        ASSERT_EQ(KREL_OK, unit->mDescription.read(&unit->mState, in.data(), out.data(), 256, 3, 3));
        for (float v : out) ASSERT_TRUE(std::isfinite(v)) << index << " " << value;
      }
    }
    system.freeUnit(unit);
    system.outputRate = 48000;
  }
}

// Refuses every engine allocation while set.
bool gRefuse = false;
void *refusingAlloc(uint32_t size, uint32_t type, const char *source) {
  return gRefuse ? nullptr : defaultAlloc(size, type, source);
}

TEST_F(KrelDspSfxReverb, AFailedBlockResizePassesBlocksDryUntilAResetSucceeds) {
  system.blockLength = 512;
  global()->memPool->setCallbacks(refusingAlloc, defaultRealloc, defaultFree);
  gRefuse = true;
  const KREL_RESULT failed = unit->reset();
  gRefuse = false;
  global()->memPool->setCallbacks(defaultAlloc, defaultRealloc, defaultFree);
  EXPECT_EQ(KREL_ERR_MEMORY, failed);
  EXPECT_FALSE(data()->core.hasMonoBuffer());
  // A wet-only early path: any processing would change the block.
  unit->setParameter(0, -10000.0f);
  unit->setParameter(1, 0.0f);
  unit->setParameter(5, 1000.0f);
  unit->setParameter(6, 0.0f);
  mix();
  std::vector<float> in(2 * 512);
  for (size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.01f * static_cast<float>(i));
  EXPECT_EQ(in, run(in, 2));
  ASSERT_EQ(KREL_OK, unit->reset());
  EXPECT_TRUE(data()->core.hasMonoBuffer());
  EXPECT_NE(in, run(in, 2));
}

TEST_F(KrelDspSfxReverb, SwitchingEveryChannelOffDropsTheTail) {
  unit->setParameter(0, -10000.0f);
  unit->setParameter(1, 0.0f);
  unit->setParameter(5, 0.0f);
  mix();
  std::vector<float> impulse(2 * kBlock, 0.0f), silence(2 * kBlock, 0.0f);
  impulse[0] = impulse[1] = 1.0f;
  run(impulse, 2);
  float tail = 0.0f;
  for (float v : run(silence, 2)) tail = std::max(tail, std::fabs(v));
  EXPECT_GT(tail, 1e-3f);
  // Mask off: copied, and the rings cleared.
  EXPECT_EQ(impulse, run(impulse, 2, 0));
  float restarted = 0.0f;
  for (float v : run(silence, 2)) restarted = std::max(restarted, std::fabs(v));
  EXPECT_LT(restarted, 1e-9f);
}

TEST_F(KrelDspSfxReverb, MemoryReportCountsEveryRingAndTheMonoBuffer) {
  MemoryTracker tracker = {};
  unit->getMemoryUsed(&tracker);
  const SfxReverbCore &core = data()->core;
  uint32_t rings = core.mPreDelay.size + core.mMultiTap.size + core.mAllpass[0].size + core.mAllpass[1].size;
  for (const SfxReverbCore::Line &line : core.mLine) rings += line.size;
  EXPECT_EQ(unit->mDescription.stateSize + rings * 4 + kBlock * 4 + 16, tracker.total());
  unit->getMemoryUsed(nullptr);
}

// The frame at which the Schroeder-integrated energy of the 500-2000 Hz
// band has fallen by 60 dB, from a float32 file; or "skip: reason".
const char *const kDecayScript = R"(
import sys
try:
    import numpy as np
    from scipy import signal
except ImportError as e:
    print('skip: %s' % e)
    sys.exit(0)
rate = float(sys.argv[2])
x = np.fromfile(sys.argv[1], dtype=np.float32).astype(np.float64)
sos = signal.butter(4, [500.0, 2000.0], btype='bandpass', fs=rate, output='sos')
y = signal.sosfiltfilt(sos, x)
edc = np.cumsum((y * y)[::-1])[::-1]
db = 10.0 * np.log10(edc / edc[0] + 1e-300)
below = np.nonzero(db <= -60.0)[0]
print(below[0] / rate if len(below) else -1.0)
)";

std::string runDecayScript(const std::vector<float> &response, int rate) {
  // Named per process: ctest runs the tests that measure in parallel.
  const std::string dir = ::testing::TempDir() + "krel_reverb_" + std::to_string(getpid()) + "_";
  const std::string data = dir + "ir.f32";
  const std::string script = dir + "decay.py";
  FILE *f = std::fopen(data.c_str(), "wb");
  if (!f) return "skip: cannot write " + data;
  std::fwrite(response.data(), sizeof(float), response.size(), f);
  std::fclose(f);
  f = std::fopen(script.c_str(), "w");
  if (!f) return "skip: cannot write " + script;
  std::fputs(kDecayScript, f);
  std::fclose(f);
  // The first interpreter on the path may lack the modules the system's has.
  std::string output;
  for (const char *python : {"python3", "/usr/bin/python3"}) {
    const std::string command = std::string(python) + " " + script + " " + data + " " + std::to_string(rate) + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) continue;
    output.clear();
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = pclose(pipe);
    if (status != 0 && output.rfind("skip", 0) != 0) output = "skip: python3 failed: " + output;
    if (output.rfind("skip", 0) != 0) break;
  }
  std::remove(data.c_str());
  std::remove(script.c_str());
  return output.empty() ? "skip: python3 does not run" : output;
}

TEST_F(KrelDspSfxReverb, ImpulseEnergyOfTheMiddleBandFallsSixtyDecibelsAtTheDecayTime) {
  for (const float decay : {1.0f, 2.0f}) {
    unit->reset();
    unit->setParameter(0, -10000.0f);  // Dry Level
    unit->setParameter(1, 0.0f);       // Room
    unit->setParameter(5, -10000.0f);  // Reflections
    unit->setParameter(7, 0.0f);       // Reverb
    unit->setParameter(3, decay);
    unit->setParameter(4, 1.0f);  // Decay HF Ratio: no damping
    mix();
    data()->core.reset();
    const uint32_t frames = static_cast<uint32_t>((3.0f * decay + 0.5f) * 44100.0f) / kBlock * kBlock;
    std::vector<float> response;
    std::vector<float> block(kBlock, 0.0f);
    block[0] = 1.0f;
    for (uint32_t done = 0; done < frames; done += kBlock) {
      const std::vector<float> out = run(block, 1);
      response.insert(response.end(), out.begin(), out.end());
      block[0] = 0.0f;
    }
    const std::string measured = runDecayScript(response, 44100);
    if (measured.rfind("skip", 0) == 0) GTEST_SKIP() << measured;
    const double seconds = std::atof(measured.c_str());
    EXPECT_NEAR(decay, seconds, 0.2 * decay) << "decay time " << decay;
    std::printf("decay time %.1f s: -60 dB at %.3f s\n", decay, seconds);
  }
}

#ifdef KREL_RENDER_PATH
// The same measurement on krel-render's 16-bit output of an impulse file
// through --dsp sfxreverb (wet only, the reverb raised 10 dB so that the
// tail stays above the last bit for 60 dB).
TEST_F(KrelDspSfxReverb, RenderedImpulseFallsSixtyDecibelsAtTheDecayTime) {
  const std::string dir = ::testing::TempDir() + "krel_reverb_" + std::to_string(getpid()) + "_";
  const std::string in = dir + "impulse.wav";
  const std::string out = dir + "rendered.wav";
  const uint32_t frames = 44100 * 7;
  FILE *f = std::fopen(in.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  auto word = [f](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
  };
  std::fputs("RIFF", f);
  word(36 + frames * 2, 4);
  std::fputs("WAVEfmt ", f);
  for (uint32_t v : {16u, 1u << 16 | 1u, 44100u, 88200u, 16u << 16 | 2u}) word(v, 4);
  std::fputs("data", f);
  word(frames * 2, 4);
  for (uint32_t i = 0; i < frames; ++i) word(i == 0 ? 32767u : 0u, 2);
  std::fclose(f);
  for (const float decay : {1.0f, 2.0f}) {
    const std::string command = std::string(KREL_RENDER_PATH) + " " + in + " " + out +
                                " --dsp sfxreverb:0=-10000,1=0,5=-10000,7=1000,4=1,3=" + std::to_string(decay) +
                                " > /dev/null 2>&1";
    ASSERT_EQ(0, std::system(command.c_str())) << command;
    FILE *w = std::fopen(out.c_str(), "rb");
    ASSERT_NE(nullptr, w);
    std::vector<unsigned char> bytes;
    unsigned char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, w)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(w);
    const size_t header = 68;  // the WAV writer's header
    ASSERT_GT(bytes.size(), header + 4 * 44100u * 4);
    std::vector<float> left;
    for (size_t i = header; i + 4 <= bytes.size(); i += 4) {
      const int16_t v = static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8);
      left.push_back(static_cast<float>(v) / 32767.0f);
    }
    const std::string measured = runDecayScript(left, 44100);
    if (measured.rfind("skip", 0) == 0) GTEST_SKIP() << measured;
    const double seconds = std::atof(measured.c_str());
    EXPECT_NEAR(decay, seconds, 0.2 * decay) << "decay time " << decay;
    std::printf("rendered, decay time %.1f s: -60 dB at %.3f s\n", decay, seconds);
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}
#endif

}  // namespace
}  // namespace Krel
