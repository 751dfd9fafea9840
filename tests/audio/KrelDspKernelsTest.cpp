// The mixing, linear resampling and conversion kernels, their SSE2 forms
// against the scalar forms, and the other resampling loops.
#include "audio/src/krel_dsp_kernels.h"
#include "audio/src/krel_dsp_resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <random>
#include <vector>

namespace Krel {
namespace {

uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

size_t sampleBytes(KREL_SOUND_FORMAT format) {
  switch (format) {
    case KREL_SOUND_FORMAT_PCM8: return 1;
    case KREL_SOUND_FORMAT_PCM16: return 2;
    case KREL_SOUND_FORMAT_PCM24: return 3;
    default: return 4;
  }
}

// Nine copies of the value (one SSE2 block of 8 and a scalar tail) through
// the entry point, and one through the scalar form: every copy must match.
template <typename T>
void expectFromFloat(KREL_SOUND_FORMAT format, float value, T expected) {
  std::vector<float> in(9, value);
  std::vector<T> out(9, 0);
  ASSERT_EQ(convertSamples(out.data(), in.data(), format, KREL_SOUND_FORMAT_PCMFLOAT, 9, 1, 1, 1.0f), KREL_OK);
  for (T v : out) EXPECT_EQ(v, expected) << "format " << format << " value " << value;
  T one = 0;
  ASSERT_EQ(scalar::convertSamples(&one, in.data(), format, KREL_SOUND_FORMAT_PCMFLOAT, 1, 1, 1, 1.0f), KREL_OK);
  EXPECT_EQ(one, expected) << "scalar, format " << format << " value " << value;
}

TEST(KrelDspKernels, FloatToIntegerConversionsTruncateAndClamp) {
  expectFromFloat<int16_t>(KREL_SOUND_FORMAT_PCM16, 1.0f, 32767);
  expectFromFloat<int16_t>(KREL_SOUND_FORMAT_PCM16, -1.0f, -32768);
  expectFromFloat<int16_t>(KREL_SOUND_FORMAT_PCM16, 0.99999f, 32767);
  expectFromFloat<int16_t>(KREL_SOUND_FORMAT_PCM16, -0.00001f, 0);
  expectFromFloat<int16_t>(KREL_SOUND_FORMAT_PCM16, 1e30f, 32767);
  expectFromFloat<int8_t>(KREL_SOUND_FORMAT_PCM8, -1.0f, -128);
  expectFromFloat<int8_t>(KREL_SOUND_FORMAT_PCM8, 1.0f, 127);
  expectFromFloat<int32_t>(KREL_SOUND_FORMAT_PCM32, 1.0f, 2147483647);
  expectFromFloat<int32_t>(KREL_SOUND_FORMAT_PCM32, 4.0f, 2147483647);
  expectFromFloat<int32_t>(KREL_SOUND_FORMAT_PCM32, -1.0f, -2147483647 - 1);
  expectFromFloat<int32_t>(KREL_SOUND_FORMAT_PCM32, -2.0f, -2147483647);
  expectFromFloat<int32_t>(KREL_SOUND_FORMAT_PCM32, 0.5f, 1073741824);
}

TEST(KrelDspKernels, TwentyFourBitSamplesUseTheTopByteForTheSign) {
  const uint8_t in[6] = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F};
  float out[2] = {};
  ASSERT_EQ(convertSamples(out, in, KREL_SOUND_FORMAT_PCMFLOAT, KREL_SOUND_FORMAT_PCM24, 2, 1, 1, 1.0f), KREL_OK);
  EXPECT_EQ(out[0], -1.0f);
  EXPECT_EQ(out[1], 8388607.0f / 8388608.0f);
  uint8_t back[6] = {};
  ASSERT_EQ(convertSamples(back, out, KREL_SOUND_FORMAT_PCM24, KREL_SOUND_FORMAT_PCMFLOAT, 2, 1, 1, 1.0f), KREL_OK);
  EXPECT_EQ(std::memcmp(back, in, 6), 0);
  const float big[2] = {1.0f, -3.0f};
  ASSERT_EQ(convertSamples(back, big, KREL_SOUND_FORMAT_PCM24, KREL_SOUND_FORMAT_PCMFLOAT, 2, 1, 1, 1.0f), KREL_OK);
  const uint8_t clamped[6] = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80};
  EXPECT_EQ(std::memcmp(back, clamped, 6), 0);
}

TEST(KrelDspKernels, ConversionsWithoutAFloatSideOrWithUnknownFormatsWriteNothing) {
  int16_t in[4] = {1, 2, 3, 4};
  uint8_t out[16];
  std::memset(out, 0xAB, sizeof out);
  EXPECT_EQ(convertSamples(out, in, KREL_SOUND_FORMAT_PCM8, KREL_SOUND_FORMAT_PCM16, 4, 1, 1, 1.0f), KREL_ERR_FORMAT);
  EXPECT_EQ(scalar::convertSamples(out, in, KREL_SOUND_FORMAT_PCM8, KREL_SOUND_FORMAT_PCM16, 4, 1, 1, 1.0f),
            KREL_ERR_FORMAT);
  const float f[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  for (KREL_SOUND_FORMAT other : {KREL_SOUND_FORMAT_NONE, KREL_SOUND_FORMAT_ADPCM14}) {
    EXPECT_EQ(convertSamples(out, f, other, KREL_SOUND_FORMAT_PCMFLOAT, 4, 1, 1, 1.0f), KREL_OK);
    EXPECT_EQ(convertSamples(out, f, KREL_SOUND_FORMAT_PCMFLOAT, other, 4, 1, 1, 1.0f), KREL_OK);
  }
  for (uint8_t b : out) EXPECT_EQ(b, 0xAB);
}

TEST(KrelDspKernels, StridesPickOneChannelOfAnInterleavedPair) {
  const int16_t in[8] = {16384, -1, -16384, -1, 8192, -1, 0, -1};
  float out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  ASSERT_EQ(convertSamples(out, in, KREL_SOUND_FORMAT_PCMFLOAT, KREL_SOUND_FORMAT_PCM16, 4, 2, 2, 2.0f), KREL_OK);
  const float want[8] = {1.0f, 9, -1.0f, 9, 0.5f, 9, 0.0f, 9};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], want[i]) << i;
}

TEST(KrelDspKernels, VectorAndScalarFormsAgreeBitForBitOnRandomData) {
  std::mt19937 rng(71);
  std::uniform_real_distribution<float> unit(-1.5f, 1.5f);
  std::uniform_int_distribution<int> byte(0, 255);
  for (uint32_t length = 0; length <= 37; ++length) {
    for (int channels = 1; channels <= 2; ++channels) {
      const uint32_t count = length * static_cast<uint32_t>(channels);
      std::vector<float> floats(count + 2 * channels + 2);
      for (float &f : floats) f = unit(rng);
      std::vector<uint8_t> raw((count + 2 * channels + 2) * 4);
      for (uint8_t &b : raw) b = static_cast<uint8_t>(byte(rng));
      for (KREL_SOUND_FORMAT format = KREL_SOUND_FORMAT_PCM8; format <= KREL_SOUND_FORMAT_PCMFLOAT; ++format) {
        const void *source = format == KREL_SOUND_FORMAT_PCMFLOAT ? static_cast<const void *>(floats.data())
                                                                  : static_cast<const void *>(raw.data());
        // To float.
        std::vector<float> a(count + 1, 7.0f), b(count + 1, 7.0f);
        convertSamples(a.data(), source, KREL_SOUND_FORMAT_PCMFLOAT, format, count, 1, 1, 0.75f);
        scalar::convertSamples(b.data(), source, KREL_SOUND_FORMAT_PCMFLOAT, format, count, 1, 1, 0.75f);
        for (uint32_t i = 0; i <= count; ++i) ASSERT_EQ(bitsOf(a[i]), bitsOf(b[i])) << format << " " << i;
        // From float.
        std::vector<uint8_t> x((count + 1) * 4, 0x5A), y((count + 1) * 4, 0x5A);
        convertSamples(x.data(), floats.data(), format, KREL_SOUND_FORMAT_PCMFLOAT, count, 1, 1, 1.25f);
        scalar::convertSamples(y.data(), floats.data(), format, KREL_SOUND_FORMAT_PCMFLOAT, count, 1, 1, 1.25f);
        ASSERT_EQ(x, y) << "format " << format << " length " << length;
        // Linear resampling: the vector blocks, then the tail with the
        // vector weight, against the scalar form with that weight.
        DSPPosition start = {static_cast<uint32_t>(rng()), 0};
        const DSPPosition step = {static_cast<uint32_t>(rng()), 0};
        std::vector<float> r(count + 1, 3.0f), s(count + 1, 3.0f);
        DSPPosition p1 = start, p2 = start;
        const uint32_t done = sse2::resampleLinear(r.data(), length, source, format, &p1, step, channels);
        scalar::resampleLinear(r.data() + done * channels, length - done, source, format, &p1, step, channels,
                               vectorFractionWeight());
        scalar::resampleLinear(s.data(), length, source, format, &p2, step, channels, vectorFractionWeight());
        for (uint32_t i = 0; i <= count; ++i) ASSERT_EQ(bitsOf(r[i]), bitsOf(s[i])) << format << " " << i;
        EXPECT_EQ(p1.fraction, p2.fraction);
        EXPECT_EQ(p1.whole, p2.whole);
      }
      // Mixing.
      std::vector<float> in(count), m1(2 * length + 1), m2(2 * length + 1);
      for (float &f : in) f = unit(rng);
      for (size_t i = 0; i < m1.size(); ++i) m1[i] = m2[i] = unit(rng);
      if (channels == 1) {
        mixMonoToStereo(in.data(), m1.data(), length, 0.3f, -0.7f);
        scalar::mixMonoToStereo(in.data(), m2.data(), length, 0.3f, -0.7f);
      } else {
        mixStereoToStereo(in.data(), m1.data(), length, 0.3f, -0.7f);
        scalar::mixStereoToStereo(in.data(), m2.data(), length, 0.3f, -0.7f);
        mixStereoMatrix(in.data(), m1.data(), length, 0.3f, 0.11f, -0.2f, 0.9f);
        scalar::mixStereoMatrix(in.data(), m2.data(), length, 0.3f, 0.11f, -0.2f, 0.9f);
      }
      for (size_t i = 0; i < m1.size(); ++i) ASSERT_EQ(bitsOf(m1[i]), bitsOf(m2[i])) << length << " " << i;
    }
  }
}

// With the largest fraction the scalar weight is exactly 1.0 and the vector
// weight just below it, which tells the two paths apart.
TEST(KrelDspKernels, SevenMonoFramesGoScalarAndEightThroughOneVectorBlock) {
  const int16_t source[2] = {0, 16384};
  const DSPPosition step = {0, 0};
  for (uint32_t frames : {7u, 8u}) {
    std::vector<float> out(frames);
    DSPPosition pos = {0xFFFFFFFFu, 0};
    resampleLinear(out.data(), frames, source, KREL_SOUND_FORMAT_PCM16, &pos, step, 1);
    const float viaScalar = 0.5f;
    const float w = static_cast<float>(0xFFFFFFFFu) * vectorFractionWeight();
    const float viaVector = w * 0.5f + (1.0f - w) * 0.0f;
    ASSERT_NE(viaScalar, viaVector);
    for (float v : out) EXPECT_EQ(v, frames == 7 ? viaScalar : viaVector) << frames;
  }
}

// One sample of each format (value 0x40 in the top byte) repeated.
std::vector<uint8_t> rampSource(KREL_SOUND_FORMAT format, int samples) {
  std::vector<uint8_t> data(static_cast<size_t>(samples) * sampleBytes(format));
  for (int i = 0; i < samples; ++i) {
    const float v = static_cast<float>((i * 37) % 200 - 100) / 128.0f;
    convertSamples(data.data() + i * sampleBytes(format), &v, format, KREL_SOUND_FORMAT_PCMFLOAT, 1, 1, 1, 1.0f);
  }
  return data;
}

TEST(KrelDspResample, AUnitStepCopiesTheSourceInEveryMethod) {
  for (KREL_SOUND_FORMAT format = KREL_SOUND_FORMAT_PCM8; format <= KREL_SOUND_FORMAT_PCMFLOAT; ++format) {
    for (int channels = 1; channels <= 2; ++channels) {
      const int frames = 21;
      const int guard = 3;
      const std::vector<uint8_t> data = rampSource(format, (frames + 2 * guard) * channels);
      std::vector<float> want((frames + 2 * guard) * channels);
      convertSamples(want.data(), data.data(), KREL_SOUND_FORMAT_PCMFLOAT, format,
                     static_cast<uint32_t>(want.size()), 1, 1, 1.0f);
      for (int method = 0; method <= 3; ++method) {
        std::vector<float> out(frames * channels, 99.0f);
        DSPPosition pos = {0, static_cast<uint32_t>(guard)};
        const DSPPosition step = {0, 1};
        resample(method, out.data(), frames, data.data(), format, &pos, &step, channels);
        EXPECT_EQ(pos.whole, static_cast<uint32_t>(guard + frames));
        EXPECT_EQ(pos.fraction, 0u);
        for (int i = 0; i < frames * channels; ++i) {
          ASSERT_EQ(out[i], want[guard * channels + i]) << "method " << method << " format " << format << " i " << i;
        }
      }
    }
  }
}

TEST(KrelDspResample, ZeroFramesAndUnknownFormatsWriteNothingAndKeepThePosition) {
  const int16_t source[16] = {};
  for (int method = 0; method <= 3; ++method) {
    for (KREL_SOUND_FORMAT format : {KREL_SOUND_FORMAT_PCM16, KREL_SOUND_FORMAT_NONE, KREL_SOUND_FORMAT_ADPCM14}) {
      const int frames = format == KREL_SOUND_FORMAT_PCM16 ? 0 : 4;
      float out[8] = {5, 5, 5, 5, 5, 5, 5, 5};
      DSPPosition pos = {0x1234, 3};
      const DSPPosition step = {0x80000000u, 0};
      resample(method, out, frames, source, format, &pos, &step, 1);
      EXPECT_EQ(pos.fraction, 0x1234u);
      EXPECT_EQ(pos.whole, 3u);
      for (float v : out) EXPECT_EQ(v, 5.0f) << "method " << method << " format " << format;
    }
  }
}

TEST(KrelDspResample, InterpolatingMethodsPassThroughBothNeighbours) {
  // Half way between two samples of a straight line every method but the
  // first gives the midpoint; a step of 0 repeats the value.
  const float line[8] = {-0.3f, -0.2f, -0.1f, 0.0f, 0.1f, 0.2f, 0.3f, 0.4f};
  for (int method = 1; method <= 3; ++method) {
    float out[3];
    DSPPosition pos = {0x80000000u, 3};
    const DSPPosition step = {0, 0};
    resample(method, out, 3, line, KREL_SOUND_FORMAT_PCMFLOAT, &pos, &step, 1);
    for (float v : out) EXPECT_NEAR(v, 0.05f, 1e-6f) << method;
  }
  float out[2];
  DSPPosition pos = {0xC0000000u, 3};
  const DSPPosition step = {0, 0};
  resample(0, out, 2, line, KREL_SOUND_FORMAT_PCMFLOAT, &pos, &step, 1);
  EXPECT_EQ(out[0], 0.0f);
}

// SNR in dB of `out` against the sine of `hz` at the source times
// `timeOf(n)` (seconds), over frames [skip, size - skip).
template <typename TimeOf>
double sineSnr(const std::vector<float> &out, double hz, double amplitude, size_t skip, TimeOf timeOf) {
  double signal = 0, noise = 0;
  for (size_t n = skip; n + skip < out.size(); ++n) {
    const double want = amplitude * std::sin(2.0 * M_PI * hz * timeOf(n));
    signal += want * want;
    noise += (out[n] - want) * (out[n] - want);
  }
  return 10.0 * std::log10(signal / noise);
}

// A 997 Hz sine from 44100 to 48000 Hz: each method is cleaner than the one
// before, and sox's very-high-quality rate converter bounds the best.
TEST(KrelDspResample, SineSnrRisesWithTheMethodAndSoxBoundsTheBest) {
  const double hz = 997.0, amplitude = 0.5;
  const int inRate = 44100, outRate = 48000, guard = 3, outFrames = 48000 - 16;
  std::vector<float> source(inRate + 2 * guard);
  for (size_t i = 0; i < source.size(); ++i) {
    source[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * (static_cast<double>(i) - guard) / inRate));
  }
  const uint64_t stepFixed = (static_cast<uint64_t>(inRate) << 32) / outRate;
  const DSPPosition step = {static_cast<uint32_t>(stepFixed), static_cast<uint32_t>(stepFixed >> 32)};
  double snr[4];
  for (int method = 0; method <= 3; ++method) {
    std::vector<float> out(outFrames);
    DSPPosition pos = {0, static_cast<uint32_t>(guard)};
    resample(method, out.data(), outFrames, source.data(), KREL_SOUND_FORMAT_PCMFLOAT, &pos, &step, 1);
    snr[method] = sineSnr(out, hz, amplitude, 8, [&](size_t n) {
      return static_cast<double>(stepFixed * n) / 4294967296.0 / inRate;
    });
  }
  EXPECT_NEAR(snr[0], 21.69, 0.5);
  EXPECT_NEAR(snr[1], 54.70, 0.5);
  EXPECT_NEAR(snr[2], 89.49, 0.5);
  EXPECT_NEAR(snr[3], 133.10, 0.5);
  for (int method = 1; method <= 3; ++method) EXPECT_GT(snr[method], snr[method - 1] + 10.0) << method;
  if (std::system("sox --version > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "sox is not installed: the reference bound is not checked (methods ranked: " << snr[0] << ", "
                 << snr[1] << ", " << snr[2] << ", " << snr[3] << " dB)";
  }
  const std::string dir = ::testing::TempDir();
  const std::string in = dir + "krel_sine_44100.f32", outName = dir + "krel_sine_48000.f32";
  FILE *f = std::fopen(in.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(source.data() + guard, sizeof(float), inRate, f);
  std::fclose(f);
  const std::string command = "sox -t raw -r 44100 -e floating-point -b 32 -c 1 " + in +
                              " -t raw -r 48000 -e floating-point -b 32 -c 1 " + outName + " rate -v";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<float> reference(outRate);
  f = std::fopen(outName.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  reference.resize(std::fread(reference.data(), sizeof(float), reference.size(), f));
  std::fclose(f);
  std::remove(in.c_str());
  std::remove(outName.c_str());
  ASSERT_GT(reference.size(), 40000u);
  // The converter's filter rings at the cut ends: its middle is compared.
  const double soxSnr =
      sineSnr(reference, hz, amplitude, 2000, [&](size_t n) { return static_cast<double>(n) / outRate; });
  EXPECT_GE(soxSnr, snr[3]) << "sox " << soxSnr << " dB";
  RecordProperty("sox_snr_db", std::to_string(soxSnr));
}

}  // namespace
}  // namespace Krel
