#include "audio/src/krel_dsp_fft.h"

#include "audio/src/krel_types.h"

#include <cmath>

namespace Krel {

namespace {

uint32_t reverseBits(uint32_t value, int bits) {
  uint32_t r = 0;
  for (int i = 0; i < bits; ++i) {
    r = (r << 1) | ((value >> i) & 1u);
  }
  return r;
}

int32_t phaseOf(float turns) { return static_cast<int32_t>(turns * 32768.0f); }

}  // namespace

void DSPFFT::buildCosineTable() {
  for (int i = 0; i < kTableSize; ++i) {
    const float angle = static_cast<float>(i) * 1.5707964f * (1.0f / 8192.0f);
    cosineTable[i] = static_cast<float>(std::cos(static_cast<double>(angle)));
  }
}

float DSPFFT::cosineLookup(int32_t phase) const {
  const uint32_t magnitude = phase < 0 ? 0u - static_cast<uint32_t>(phase) : static_cast<uint32_t>(phase);
  const uint32_t u = magnitude & 0x7FFF;
  switch (u >> 13) {
    case 0: return cosineTable[u];
    case 1: return -cosineTable[16383 - u];
    case 2: return -cosineTable[u - 16384];
    default: return cosineTable[32767 - u];
  }
}

int DSPFFT::transform(int m) {
  if (m < 0 || m > 14) {
    return KREL_OK;
  }
  const uint32_t n = 1u << m;
  const float inv = 1.0f / static_cast<float>(n);
  for (int s = 0; s < m; ++s) {
    const uint32_t h = n >> (s + 1);
    const uint32_t groups = 1u << s;
    for (uint32_t j = 0; j < groups; ++j) {
      const uint32_t base = 2 * h * j;
      const float r = static_cast<float>(reverseBits(base / h, m));
      const float c = cosineLookup(phaseOf(r * inv));
      const float sn = cosineLookup(phaseOf(r * inv - 0.25f));
      for (uint32_t k = 0; k < h; ++k) {
        float *a = data + 2 * (base + k);
        float *b = data + 2 * (base + h + k);
        const float tRe = b[0] * c + b[1] * sn;
        const float tIm = b[1] * c - b[0] * sn;
        const float aRe = a[0], aIm = a[1];
        a[0] = aRe + tRe;
        a[1] = aIm + tIm;
        b[0] = aRe - tRe;
        b[1] = aIm - tIm;
      }
    }
  }
  return KREL_OK;
}

int DSPFFT::computeSpectrum(const float *history, uint32_t start, uint32_t historyLength, float *out, int N,
                            int channelOffset, int channels, int window) {
  int m = 0;
  while (m < 15 && (1 << m) < N) {
    ++m;
  }
  if (!history || !out || N < 2 || N > kMaxPoints || (1 << m) != N || channels < 1 || channelOffset < 0 ||
      channelOffset >= channels || start >= historyLength || static_cast<uint32_t>(N) > historyLength) {
    return KREL_ERR_INVALID_PARAM;
  }
  const float count = static_cast<float>(N);
  uint32_t k = start;
  for (int j = 0; j < N; ++j) {
    const float x = history[static_cast<size_t>(channelOffset) + static_cast<size_t>(channels) * k];
    const float t = static_cast<float>(j) / count;
    float w;
    switch (window) {
      case KREL_DSP_FFT_WINDOW_TRIANGLE: w = 1.0f - std::fabs(2.0f * t - 1.0f); break;
      case KREL_DSP_FFT_WINDOW_HAMMING: w = 0.54f - 0.46f * cosineLookup(phaseOf(t)); break;
      case KREL_DSP_FFT_WINDOW_HANNING: w = 0.5f * (1.0f - cosineLookup(phaseOf(t))); break;
      case KREL_DSP_FFT_WINDOW_BLACKMAN:
        w = 0.42f - 0.5f * cosineLookup(phaseOf(t)) + 0.08f * cosineLookup(phaseOf(2.0f * t));
        break;
      case KREL_DSP_FFT_WINDOW_BLACKMANHARRIS:
        w = 0.35875f - 0.48829f * cosineLookup(phaseOf(t)) + 0.14128f * cosineLookup(phaseOf(2.0f * t)) -
            0.01168f * cosineLookup(phaseOf(3.0f * t));
        break;
      default: w = 1.0f; break;
    }
    data[2 * j] = x * w / count;
    data[2 * j + 1] = 0.00000001f;
    if (++k == historyLength) {
      k = 0;
    }
  }
  transform(m);
  for (int j = 0; j < N / 2; ++j) {
    const float *X = data + 2 * reverseBits(static_cast<uint32_t>(j), m);
    const float magnitude = 2.5f * std::sqrt(X[0] * X[0] + X[1] * X[1]);
    out[j] = magnitude < 1.0f ? magnitude : 1.0f;
  }
  return KREL_OK;
}

uint32_t DSPFFT::spectrumStart(uint32_t writePosition, uint32_t N, uint32_t historyLength) {
  const int64_t start = static_cast<int64_t>(writePosition) - static_cast<int64_t>(N);
  return static_cast<uint32_t>(start < 0 ? start + historyLength : start);
}

}  // namespace Krel
