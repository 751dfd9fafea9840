// The spectrum of a history ring: scale, windows and the ring's wrap.
#include "audio/src/krel_dsp_fft.h"
#include "audio/src/krel_memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace Krel {
namespace {

constexpr uint32_t kRing = 16384;

struct KrelDspFft : ::testing::Test {
  void SetUp() override {
    fft = static_cast<DSPFFT *>(KREL_Memory_Alloc(sizeof(DSPFFT)));
    ASSERT_NE(fft, nullptr);
    fft->buildCosineTable();
  }
  void TearDown() override { KREL_Memory_Free(fft); }
  DSPFFT *fft = nullptr;
};

TEST_F(KrelDspFft, CosineTableAndQuadrantLookup) {
  EXPECT_EQ(fft->cosineTable[0], 1.0f);
  EXPECT_EQ(fft->cosineTable[4096], 0.70710677f);
  EXPECT_EQ(fft->cosineLookup(0), 1.0f);
  EXPECT_EQ(fft->cosineLookup(16384), -1.0f);
  EXPECT_EQ(fft->cosineLookup(-8192), -fft->cosineTable[8191]);
  EXPECT_NEAR(fft->cosineLookup(-8192), -0.00019f, 0.00001f);
  EXPECT_EQ(fft->cosineLookup(32768 + 4096), fft->cosineTable[4096]);
}

TEST_F(KrelDspFft, SilenceShowsOnlyTheConstantImaginaryPart) {
  std::vector<float> ring(kRing * 2, 0.0f);
  std::vector<float> out(512);
  ASSERT_EQ(fft->computeSpectrum(ring.data(), 0, kRing, out.data(), 1024, 1, 2, 0), 0);
  EXPECT_NEAR(out[0], 0.0000256f, 1e-10f);
  for (int j = 1; j < 512; ++j) EXPECT_LT(out[j], 1e-8f) << j;
}

// A unit sine centred on bin 64 of a 1024-point transform, channel 0 of 2.
std::vector<float> sineRing(int bin, int N, uint32_t start) {
  std::vector<float> ring(kRing * 2, 0.0f);
  for (int j = 0; j < N; ++j) {
    const uint32_t frame = (start + j) % kRing;
    ring[2 * frame] = static_cast<float>(std::sin(2.0 * M_PI * bin * j / N));
    ring[2 * frame + 1] = 0.9f;
  }
  return ring;
}

TEST_F(KrelDspFft, BinCentredSineScaleByWindow) {
  const std::vector<float> ring = sineRing(64, 1024, 0);
  std::vector<float> rect(512), hann(512), seven(512);
  ASSERT_EQ(fft->computeSpectrum(ring.data(), 0, kRing, rect.data(), 1024, 0, 2, 0), 0);
  ASSERT_EQ(fft->computeSpectrum(ring.data(), 0, kRing, hann.data(), 1024, 0, 2, 3), 0);
  ASSERT_EQ(fft->computeSpectrum(ring.data(), 0, kRing, seven.data(), 1024, 0, 2, 7), 0);
  EXPECT_EQ(rect[64], 1.0f);
  EXPECT_LT(rect[63], 0.001f);
  EXPECT_NEAR(hann[64], 0.625f, 0.001f);
  EXPECT_NEAR(hann[63], 0.3125f, 0.001f);
  EXPECT_NEAR(hann[65], 0.3125f, 0.001f);
  EXPECT_LT(hann[62], 0.001f);
  EXPECT_EQ(seven, rect);
  // Every window keeps the peak on the sine's bin.
  for (int window = 1; window <= 5; ++window) {
    std::vector<float> out(512);
    ASSERT_EQ(fft->computeSpectrum(ring.data(), 0, kRing, out.data(), 1024, 0, 2, window), 0);
    for (int j = 0; j < 512; ++j) {
      if (j != 64) {
        EXPECT_LE(out[j], out[64]) << "window " << window << " bin " << j;
      }
    }
  }
}

TEST_F(KrelDspFft, ReadingWrapsAtTheRingEnd) {
  const uint32_t start = DSPFFT::spectrumStart(100, 1024, kRing);
  EXPECT_EQ(start, 15460u);
  EXPECT_EQ(DSPFFT::spectrumStart(5000, 1024, kRing), 3976u);
  std::vector<float> wrapped = sineRing(10, 1024, start);
  const std::vector<float> straight = sineRing(10, 1024, 0);
  // Frames outside the read span must not matter.
  for (uint32_t f = 100; f < start; ++f) wrapped[2 * f] = 5.0f;
  std::vector<float> a(512), b(512);
  ASSERT_EQ(fft->computeSpectrum(wrapped.data(), start, kRing, a.data(), 1024, 0, 2, 3), 0);
  ASSERT_EQ(fft->computeSpectrum(straight.data(), 0, kRing, b.data(), 1024, 0, 2, 3), 0);
  EXPECT_EQ(a, b);
}

TEST_F(KrelDspFft, RequestsOutsideTheCallersChecksDoNothing) {
  std::vector<float> ring(kRing, 0.0f), out(64, 7.0f);
  EXPECT_EQ(fft->computeSpectrum(ring.data(), 0, kRing, out.data(), 100, 0, 1, 0), 37);
  EXPECT_EQ(fft->computeSpectrum(ring.data(), 0, kRing, out.data(), 128, 1, 1, 0), 37);
  EXPECT_EQ(fft->computeSpectrum(ring.data(), kRing, kRing, out.data(), 128, 0, 1, 0), 37);
  for (float v : out) EXPECT_EQ(v, 7.0f);
}

}  // namespace
}  // namespace Krel
