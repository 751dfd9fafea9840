#include "audio/src/krel_dsp_resample.h"

#include <cstring>

namespace Krel {

namespace {

// Sample `index` (frames x channels + channel, may be negative relative to
// `base` only where the caller placed guard frames) decoded to float.
float decode(const uint8_t *base, KREL_SOUND_FORMAT format, int64_t index) {
  switch (format) {
    case KREL_SOUND_FORMAT_PCM8: return static_cast<float>(static_cast<int8_t>(base[index])) * 0.0078125f;
    case KREL_SOUND_FORMAT_PCM16: {
      int16_t v;
      std::memcpy(&v, base + 2 * index, sizeof v);
      return static_cast<float>(v) * (1.0f / 32768.0f);
    }
    case KREL_SOUND_FORMAT_PCM24: {
      const uint8_t *p = base + 3 * index;
      const uint32_t packed = (static_cast<uint32_t>(p[2]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                              (static_cast<uint32_t>(p[0]) << 8);
      return static_cast<float>(static_cast<int32_t>(packed) >> 8) * (1.0f / 8388608.0f);
    }
    case KREL_SOUND_FORMAT_PCM32: {
      int32_t v;
      std::memcpy(&v, base + 4 * index, sizeof v);
      return static_cast<float>(v) * (1.0f / 2147483648.0f);
    }
    default: {
      float v;
      std::memcpy(&v, base + 4 * index, sizeof v);
      return v;
    }
  }
}

bool usable(KREL_SOUND_FORMAT format, int channels, const DSPPosition *position, const DSPPosition *step) {
  return format >= KREL_SOUND_FORMAT_PCM8 && format <= KREL_SOUND_FORMAT_PCMFLOAT && channels >= 1 && position &&
         step;
}

float fractionOf(const DSPPosition &pos) { return static_cast<float>(pos.fraction) * (1.0f / 4294967296.0f); }

float cubic(float xm1, float x0, float x1, float x2, float t) {
  const float c1 = (x1 - xm1) * 0.5f;
  const float c2 = (xm1 + (x1 + x1)) - (x0 * 5.0f + x2) * 0.5f;
  const float c3 = (x2 + ((x0 - x1) * 3.0f - xm1)) * 0.5f;
  return x0 + t * (c1 + t * (c2 + t * c3));
}

float spline(float p_2, float p_1, float p0, float p1, float p2, float p3, float t) {
  const float e5 = (p1 - p0) * 50.0f + (p_1 - p2) * 25.0f + (p3 - p_2) * 5.0f;
  const float e4 = p0 * 126.0f - p1 * 124.0f + p2 * 61.0f - p_1 * 64.0f - p3 * 12.0f + p_2 * 13.0f + t * e5;
  const float e3 = p1 * 66.0f - p0 * 70.0f - p2 * 33.0f + p_1 * 39.0f + p3 * 7.0f - p_2 * 9.0f + t * e4;
  const float e2 = (p1 + p_1) * 16.0f - p_2 - p0 * 30.0f - p2 + t * e3;
  const float e1 = (p1 - p_1) * 16.0f + (p_2 - p2) * 2.0f + t * e2;
  return p0 + (t * (1.0f / 24.0f)) * e1;
}

}  // namespace

namespace {

// The loop of the three methods: for each frame, the source frame at the
// position's whole part; for each channel, interpolate(tap, t), where
// tap(k) decodes that channel k frames from it and t is the position's
// fraction; then the position advances by step.
template <typename Interpolate>
float *resampleFrames(float *out, int frames, const void *source, KREL_SOUND_FORMAT format, DSPPosition *position,
                      const DSPPosition *step, int channels, Interpolate interpolate) {
  if (!usable(format, channels, position, step)) {
    return out;
  }
  const uint8_t *base = static_cast<const uint8_t *>(source);
  DSPPosition pos = *position;
  for (int n = 0; n < frames; ++n) {
    const int64_t at = static_cast<int64_t>(static_cast<int32_t>(pos.whole)) * channels;
    const float t = fractionOf(pos);
    for (int c = 0; c < channels; ++c) {
      const auto tap = [&](int k) { return decode(base, format, at + int64_t(k) * channels + c); };
      *out++ = interpolate(tap, t);
    }
    pos.advance(*step);
  }
  *position = pos;
  return out;
}

}  // namespace

float *resampleNoInterp(float *out, int frames, const void *source, KREL_SOUND_FORMAT format,
                        DSPPosition *position, const DSPPosition *step, int channels) {
  return resampleFrames(out, frames, source, format, position, step, channels,
                        [](const auto &tap, float) { return tap(0); });
}

void resampleCubic(float *out, int frames, const void *source, KREL_SOUND_FORMAT format, DSPPosition *position,
                   const DSPPosition *step, int channels) {
  resampleFrames(out, frames, source, format, position, step, channels,
                 [](const auto &tap, float t) { return cubic(tap(-1), tap(0), tap(1), tap(2), t); });
}

void resampleSpline(float *out, int frames, const void *source, KREL_SOUND_FORMAT format, DSPPosition *position,
                    const DSPPosition *step, int channels) {
  resampleFrames(out, frames, source, format, position, step, channels, [](const auto &tap, float t) {
    return spline(tap(-2), tap(-1), tap(0), tap(1), tap(2), tap(3), t);
  });
}

void resample(int method, float *out, int frames, const void *source, KREL_SOUND_FORMAT format,
              DSPPosition *position, const DSPPosition *step, int channels) {
  switch (method) {
    case KREL_DSP_RESAMPLER_NOINTERP: resampleNoInterp(out, frames, source, format, position, step, channels); break;
    case KREL_DSP_RESAMPLER_CUBIC: resampleCubic(out, frames, source, format, position, step, channels); break;
    case KREL_DSP_RESAMPLER_SPLINE: resampleSpline(out, frames, source, format, position, step, channels); break;
    default:
      if (step && frames > 0) {
        resampleLinear(out, static_cast<uint32_t>(frames), source, format, position, *step, channels);
      }
      break;
  }
}

}  // namespace Krel
