// The resampling loops besides the linear kernel: no interpolation (the
// frame at the whole part), 4-point cubic Hermite and a 6-point 5th-order
// spline. Each reads integer or float frames (formats 1-5) at a 32.32
// position, converts them to float as it reads and writes interleaved float
// frames; the step is re-read before every frame, so a caller may share it.
// The caller guarantees every tap exists (whole - 2 to whole + 3 for the
// spline). All arithmetic is single precision in the order of the formulas
// in the source (built without contraction). No allocation; any thread.
#ifndef KREL_DSP_RESAMPLE_H
#define KREL_DSP_RESAMPLE_H

#include "audio/src/krel_dsp_kernels.h"

namespace Krel {

// The resampler methods of the system setting; other values act as linear.
enum KREL_DSP_RESAMPLER : int {
  KREL_DSP_RESAMPLER_NOINTERP = 0,
  KREL_DSP_RESAMPLER_LINEAR = 1,
  KREL_DSP_RESAMPLER_CUBIC = 2,
  KREL_DSP_RESAMPLER_SPLINE = 3,
};

// Each writes frames x channels floats and leaves the position after the
// last frame; an unknown format or a channel count below 1 writes nothing
// and leaves the position. resampleNoInterp returns the pointer past the
// last float written.
float *resampleNoInterp(float *out, int frames, const void *source, KREL_SOUND_FORMAT format,
                        DSPPosition *position, const DSPPosition *step, int channels);
void resampleCubic(float *out, int frames, const void *source, KREL_SOUND_FORMAT format, DSPPosition *position,
                   const DSPPosition *step, int channels);
void resampleSpline(float *out, int frames, const void *source, KREL_SOUND_FORMAT format, DSPPosition *position,
                    const DSPPosition *step, int channels);

// Runs the method's loop (linear for any other value).
void resample(int method, float *out, int frames, const void *source, KREL_SOUND_FORMAT format,
              DSPPosition *position, const DSPPosition *step, int channels);

}  // namespace Krel

#endif
