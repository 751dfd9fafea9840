// The mixer's inner loops: adding a mono or stereo input into a stereo mix
// with two gains, linear resampling at a 32.32 fixed-point position, and
// conversion between the engine's sample formats (krel_types numbers 1-5).
// Each hot operation has a scalar form, always built, and an SSE2 form that
// runs fixed blocks of frames; the public entry runs the blocks through the
// SSE2 form and the frames they leave through the scalar one. Both forms
// compute the same single-precision expressions in the same order (this
// file builds without contraction or fast-math), so they agree bit for bit;
// the one documented difference is the fraction weight of resampling:
// 2^-32 in the scalar form, kVectorFractionWeight in the SSE2 form, so the
// largest fraction stays below 1.0 there. Buffers are interleaved; no
// function allocates, locks or logs. Any thread.
#ifndef KREL_DSP_KERNELS_H
#define KREL_DSP_KERNELS_H

#include "audio/src/krel_types.h"

#include <cstdint>

namespace Krel {

// A read position or step in source frames: 32 fraction bits, then 32
// whole bits. Adding carries from the fraction into the whole part.
struct DSPPosition {
  uint32_t fraction;
  uint32_t whole;

  void advance(const DSPPosition &step) {
    const uint32_t sum = fraction + step.fraction;
    whole += step.whole + (sum < fraction ? 1u : 0u);
    fraction = sum;
  }
};

// A position as one signed 32.32 number and back.
inline int64_t toFixed(const DSPPosition &p) {
  return static_cast<int64_t>((static_cast<uint64_t>(p.whole) << 32) | p.fraction);
}

inline DSPPosition fromFixed(int64_t v) {
  const uint64_t u = static_cast<uint64_t>(v);
  return DSPPosition{static_cast<uint32_t>(u), static_cast<uint32_t>(u >> 32)};
}

// 2^-32, the scalar forms' fraction weight, and 0x2F7FFFFD (three units in
// the last place below it), the SSE2 forms'.
float scalarFractionWeight();
float vectorFractionWeight();

// out[2i] += gainLeft * in[i]; out[2i+1] += gainRight * in[i]. Blocks of 8
// frames go through the SSE2 form.
void mixMonoToStereo(const float *in, float *out, uint32_t frames, float gainLeft, float gainRight);
// out[2i] += gainLeft * in[2i]; out[2i+1] += gainRight * in[2i+1]. Blocks of
// 4 frames go through the SSE2 form.
void mixStereoToStereo(const float *in, float *out, uint32_t frames, float gainLeft, float gainRight);

// The full stereo matrix: out[2i] = (out[2i] + m00 x in[2i]) + m01 x
// in[2i+1]; out[2i+1] = (out[2i+1] + m10 x in[2i]) + m11 x in[2i+1].
// Blocks of 4 frames go through the SSE2 form.
void mixStereoMatrix(const float *in, float *out, uint32_t frames, float m00, float m01, float m10, float m11);

// Writes frames x channels floats read from `source` (format 1-5) at the
// moving position: f x next + (1 - f) x current, each sample scaled to
// -1..1. The caller guarantees frame whole + 1 exists for every frame
// produced. Formats 1 and 2 run blocks of 8 mono or 4 stereo frames in the
// SSE2 form; any other format writes nothing and leaves the position.
void resampleLinear(float *out, uint32_t frames, const void *source, KREL_SOUND_FORMAT format,
                    DSPPosition *position, DSPPosition step, int channels);

// Converts count samples, one side float: to float by the format's scale
// times `scale`; from float by scale x full-scale, truncated and clamped.
// Strides count samples of each side's format. 15 when neither side is
// float; an unknown format on the other side writes nothing (0).
KREL_RESULT convertSamples(void *out, const void *in, KREL_SOUND_FORMAT outFormat, KREL_SOUND_FORMAT inFormat,
                           uint32_t count, uint32_t outStride, uint32_t inStride, float scale);

// The forms on their own, for the comparisons of the tests and benchmarks:
// each handles every frame count itself.
namespace scalar {
void mixMonoToStereo(const float *in, float *out, uint32_t frames, float gainLeft, float gainRight);
void mixStereoToStereo(const float *in, float *out, uint32_t frames, float gainLeft, float gainRight);
void mixStereoMatrix(const float *in, float *out, uint32_t frames, float m00, float m01, float m10, float m11);
// `weight` is the fraction weight: scalarFractionWeight() in the engine.
void resampleLinear(float *out, uint32_t frames, const void *source, KREL_SOUND_FORMAT format,
                    DSPPosition *position, DSPPosition step, int channels, float weight);
KREL_RESULT convertSamples(void *out, const void *in, KREL_SOUND_FORMAT outFormat, KREL_SOUND_FORMAT inFormat,
                           uint32_t count, uint32_t outStride, uint32_t inStride, float scale);
}  // namespace scalar

namespace sse2 {
// Whole blocks only (8 mono / 4 stereo frames); the remainder is left.
// Each returns the frames it processed.
uint32_t mixMonoToStereo(const float *in, float *out, uint32_t frames, float gainLeft, float gainRight);
uint32_t mixStereoToStereo(const float *in, float *out, uint32_t frames, float gainLeft, float gainRight);
uint32_t mixStereoMatrix(const float *in, float *out, uint32_t frames, float m00, float m01, float m10, float m11);
// Formats 1 and 2, one or two channels; other combinations process nothing.
uint32_t resampleLinear(float *out, uint32_t frames, const void *source, KREL_SOUND_FORMAT format,
                        DSPPosition *position, DSPPosition step, int channels);
// Unit strides only; to float from formats 1, 2 (blocks of 8), 4, 5
// (blocks of 4); from float to formats 1, 2 (blocks of 4). Other cases
// process nothing.
uint32_t convertSamples(void *out, const void *in, KREL_SOUND_FORMAT outFormat, KREL_SOUND_FORMAT inFormat,
                        uint32_t count, float scale);
}  // namespace sse2

}  // namespace Krel

#endif
