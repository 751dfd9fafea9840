// The spectrum of a unit's history ring: the most recent N frames of one
// channel, windowed, through an in-place radix-2 FFT, as N/2 magnitudes
// clamped to 1.0. `DSPFFT` is the process-wide workspace (32768 floats of
// complex data, then the 8192-entry quarter-wave cosine table); its owner
// allocates it, calls buildCosineTable once and runs one computation at a
// time on it. Angles are integer phases of 32768 steps per turn, looked up
// in the table: no trigonometric call per query. Single precision in the
// written order (built without contraction). No allocation.
#ifndef KREL_DSP_FFT_H
#define KREL_DSP_FFT_H

#include <cstdint>

namespace Krel {

enum : int {
  KREL_DSP_FFT_WINDOW_RECT = 0,
  KREL_DSP_FFT_WINDOW_TRIANGLE = 1,
  KREL_DSP_FFT_WINDOW_HAMMING = 2,
  KREL_DSP_FFT_WINDOW_HANNING = 3,
  KREL_DSP_FFT_WINDOW_BLACKMAN = 4,
  KREL_DSP_FFT_WINDOW_BLACKMANHARRIS = 5,
};

struct DSPFFT {
  static constexpr int kMaxPoints = 16384;
  static constexpr int kTableSize = 8192;
  static constexpr int kPhaseSteps = 32768;

  float data[2 * kMaxPoints];  // complex values, real then imaginary
  float cosineTable[kTableSize];

  // Entry i = cos(i x (pi/2) / 8192), the angle formed in single precision.
  void buildCosineTable();
  // The cosine of an integer phase (32768 per turn) from the table.
  float cosineLookup(int32_t phase) const;
  // Forward FFT of the first 2^m complex values, in place, results in
  // bit-reversed order; m is 0-14 (other values do nothing). Returns 0.
  int transform(int m);
  // N/2 magnitudes into `out` from N frames of channel `channelOffset` of an
  // interleaved ring of `historyLength` frames, read from frame `start` with
  // wrap-around. The caller checks N (a power of two, 128-16384), the
  // channel offset (below `channels`), start < historyLength and N <=
  // historyLength; this returns 37 without work when they do not hold.
  // Window values outside 1-5 are rectangular.
  int computeSpectrum(const float *history, uint32_t start, uint32_t historyLength, float *out, int N,
                      int channelOffset, int channels, int window);

  // The frame a spectrum of N frames starts at when the ring's next write
  // is at `writePosition` (wrapping below 0 by the ring length).
  static uint32_t spectrumStart(uint32_t writePosition, uint32_t N, uint32_t historyLength);
};

}  // namespace Krel

#endif
