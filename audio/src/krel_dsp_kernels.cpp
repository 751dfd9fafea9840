#include "audio/src/krel_dsp_kernels.h"

#include <cstring>
#include <emmintrin.h>

namespace Krel {

namespace {

constexpr uint32_t kVectorWeightBits = 0x2F7FFFFDu;
constexpr float kScale8 = 1.0f / 128.0f;
constexpr float kScale16 = 1.0f / 32768.0f;
constexpr float kScale24 = 1.0f / 8388608.0f;
constexpr float kScale32 = 1.0f / 2147483648.0f;

float bitsToFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

int32_t read24(const uint8_t *p) {
  const uint32_t packed = (static_cast<uint32_t>(p[2]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                          (static_cast<uint32_t>(p[0]) << 8);
  return static_cast<int32_t>(packed) >> 8;
}

int16_t read16(const uint8_t *p) {
  int16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

int32_t read32(const uint8_t *p) {
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Sample k of a source in `format`, scaled to -1..1.
float decodeScaled(const uint8_t *base, KREL_SOUND_FORMAT format, uint32_t k) {
  switch (format) {
    case KREL_SOUND_FORMAT_PCM8: return static_cast<float>(static_cast<int8_t>(base[k])) * kScale8;
    case KREL_SOUND_FORMAT_PCM16: return static_cast<float>(read16(base + 2 * static_cast<size_t>(k))) * kScale16;
    case KREL_SOUND_FORMAT_PCM24: return static_cast<float>(read24(base + 3 * static_cast<size_t>(k))) * kScale24;
    case KREL_SOUND_FORMAT_PCM32: return static_cast<float>(read32(base + 4 * static_cast<size_t>(k))) * kScale32;
    default: {
      float v;
      std::memcpy(&v, base + 4 * static_cast<size_t>(k), sizeof v);
      return v;
    }
  }
}

bool isLinearFormat(KREL_SOUND_FORMAT format) {
  return format >= KREL_SOUND_FORMAT_PCM8 && format <= KREL_SOUND_FORMAT_PCMFLOAT;
}

size_t bytesPerSample(KREL_SOUND_FORMAT format) {
  switch (format) {
    case KREL_SOUND_FORMAT_PCM8: return 1;
    case KREL_SOUND_FORMAT_PCM16: return 2;
    case KREL_SOUND_FORMAT_PCM24: return 3;
    default: return 4;
  }
}

// The clamps of the float-to-integer conversions, written as the SSE2
// max/min pair so that both forms treat NaN alike (it takes the low bound).
float clampLikeVector(float p, float lo, float hi) {
  const float c = p > lo ? p : lo;
  return c < hi ? c : hi;
}

}  // namespace

float scalarFractionWeight() { return 1.0f / 4294967296.0f; }
float vectorFractionWeight() { return bitsToFloat(kVectorWeightBits); }

// Krel DSP kernels - scalar forms

namespace scalar {

void mixMonoToStereo(const float *in, float *out, uint32_t frames, float gainLeft, float gainRight) {
  for (uint32_t i = 0; i < frames; ++i) {
    out[2 * i] += gainLeft * in[i];
    out[2 * i + 1] += gainRight * in[i];
  }
}

void mixStereoToStereo(const float *in, float *out, uint32_t frames, float gainLeft, float gainRight) {
  for (uint32_t i = 0; i < frames; ++i) {
    out[2 * i] += gainLeft * in[2 * i];
    out[2 * i + 1] += gainRight * in[2 * i + 1];
  }
}

void mixStereoMatrix(const float *in, float *out, uint32_t frames, float m00, float m01, float m10, float m11) {
  for (uint32_t i = 0; i < frames; ++i) {
    const float l = in[2 * i], r = in[2 * i + 1];
    out[2 * i] = (out[2 * i] + m00 * l) + m01 * r;
    out[2 * i + 1] = (out[2 * i + 1] + m10 * l) + m11 * r;
  }
}

void resampleLinear(float *out, uint32_t frames, const void *source, KREL_SOUND_FORMAT format,
                    DSPPosition *position, DSPPosition step, int channels, float weight) {
  if (!isLinearFormat(format) || channels <= 0 || !position) {
    return;
  }
  const uint8_t *base = static_cast<const uint8_t *>(source);
  const uint32_t c = static_cast<uint32_t>(channels);
  DSPPosition pos = *position;
  for (uint32_t n = 0; n < frames; ++n) {
    const float f = static_cast<float>(pos.fraction) * weight;
    const float g = 1.0f - f;
    const uint32_t cur = pos.whole * c;
    for (uint32_t ch = 0; ch < c; ++ch) {
      const float a = decodeScaled(base, format, cur + ch);
      const float b = decodeScaled(base, format, cur + c + ch);
      out[n * c + ch] = f * b + g * a;
    }
    pos.advance(step);
  }
  *position = pos;
}

KREL_RESULT convertSamples(void *out, const void *in, KREL_SOUND_FORMAT outFormat, KREL_SOUND_FORMAT inFormat,
                           uint32_t count, uint32_t outStride, uint32_t inStride, float scale) {
  if (outFormat == KREL_SOUND_FORMAT_PCMFLOAT) {
    const uint8_t *src = static_cast<const uint8_t *>(in);
    float *dst = static_cast<float *>(out);
    float k;
    switch (inFormat) {
      case KREL_SOUND_FORMAT_PCM8: k = scale * kScale8; break;
      case KREL_SOUND_FORMAT_PCM16: k = scale * kScale16; break;
      case KREL_SOUND_FORMAT_PCM24: k = scale * kScale24; break;
      case KREL_SOUND_FORMAT_PCM32: k = scale * kScale32; break;
      case KREL_SOUND_FORMAT_PCMFLOAT: k = scale; break;
      default: return KREL_OK;
    }
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t *p = src + static_cast<size_t>(i) * inStride * bytesPerSample(inFormat);
      float v;
      switch (inFormat) {
        case KREL_SOUND_FORMAT_PCM8: v = static_cast<float>(static_cast<int8_t>(*p)); break;
        case KREL_SOUND_FORMAT_PCM16: v = static_cast<float>(read16(p)); break;
        case KREL_SOUND_FORMAT_PCM24: v = static_cast<float>(read24(p)); break;
        case KREL_SOUND_FORMAT_PCM32: v = static_cast<float>(read32(p)); break;
        default: std::memcpy(&v, p, sizeof v); break;
      }
      dst[static_cast<size_t>(i) * outStride] = k * v;
    }
    return KREL_OK;
  }
  if (inFormat != KREL_SOUND_FORMAT_PCMFLOAT) {
    return KREL_ERR_FORMAT;
  }
  const float *src = static_cast<const float *>(in);
  uint8_t *dst = static_cast<uint8_t *>(out);
  if (!isLinearFormat(outFormat)) {
    return KREL_OK;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const float x = src[static_cast<size_t>(i) * inStride] * scale;
    uint8_t *p = dst + static_cast<size_t>(i) * outStride * bytesPerSample(outFormat);
    switch (outFormat) {
      case KREL_SOUND_FORMAT_PCM8: {
        const int8_t v = static_cast<int8_t>(static_cast<int32_t>(clampLikeVector(x * 128.0f, -128.0f, 127.0f)));
        *p = static_cast<uint8_t>(v);
        break;
      }
      case KREL_SOUND_FORMAT_PCM16: {
        const int16_t v =
            static_cast<int16_t>(static_cast<int32_t>(clampLikeVector(x * 32768.0f, -32768.0f, 32767.0f)));
        std::memcpy(p, &v, sizeof v);
        break;
      }
      case KREL_SOUND_FORMAT_PCM24: {
        const int32_t v = static_cast<int32_t>(clampLikeVector(x * 8388608.0f, -8388608.0f, 8388607.0f));
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v >> 16);
        break;
      }
      case KREL_SOUND_FORMAT_PCM32: {
        // Products of 2^31 or more cannot be represented: they clamp.
        const float product = x * 2147483648.0f;
        int32_t v;
        if (!(product >= -2147483648.0f)) {
          v = -2147483647;
        } else if (product >= 2147483648.0f) {
          v = 2147483647;
        } else {
          v = static_cast<int32_t>(product);
        }
        std::memcpy(p, &v, sizeof v);
        break;
      }
      default: {
        std::memcpy(p, &x, sizeof x);
        break;
      }
    }
  }
  return KREL_OK;
}

}  // namespace scalar

// Krel DSP kernels - SSE2 forms

namespace sse2 {

uint32_t mixMonoToStereo(const float *in, float *out, uint32_t frames, float gainLeft, float gainRight) {
  const uint32_t blocks = frames / 8;
  const __m128 gains = _mm_setr_ps(gainLeft, gainRight, gainLeft, gainRight);
  for (uint32_t b = 0; b < blocks; ++b) {
    const __m128 lo = _mm_loadu_ps(in);
    const __m128 hi = _mm_loadu_ps(in + 4);
    const __m128 m0 = _mm_unpacklo_ps(lo, lo);
    const __m128 m1 = _mm_unpackhi_ps(lo, lo);
    const __m128 m2 = _mm_unpacklo_ps(hi, hi);
    const __m128 m3 = _mm_unpackhi_ps(hi, hi);
    _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_mul_ps(gains, m0)));
    _mm_storeu_ps(out + 4, _mm_add_ps(_mm_loadu_ps(out + 4), _mm_mul_ps(gains, m1)));
    _mm_storeu_ps(out + 8, _mm_add_ps(_mm_loadu_ps(out + 8), _mm_mul_ps(gains, m2)));
    _mm_storeu_ps(out + 12, _mm_add_ps(_mm_loadu_ps(out + 12), _mm_mul_ps(gains, m3)));
    in += 8;
    out += 16;
  }
  return blocks * 8;
}

uint32_t mixStereoToStereo(const float *in, float *out, uint32_t frames, float gainLeft, float gainRight) {
  const uint32_t blocks = frames / 4;
  const __m128 gains = _mm_setr_ps(gainLeft, gainRight, gainLeft, gainRight);
  for (uint32_t b = 0; b < blocks; ++b) {
    _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_mul_ps(gains, _mm_loadu_ps(in))));
    _mm_storeu_ps(out + 4, _mm_add_ps(_mm_loadu_ps(out + 4), _mm_mul_ps(gains, _mm_loadu_ps(in + 4))));
    in += 8;
    out += 8;
  }
  return blocks * 4;
}

uint32_t mixStereoMatrix(const float *in, float *out, uint32_t frames, float m00, float m01, float m10, float m11) {
  const uint32_t blocks = frames / 4;
  // Lanes: left then right of two frames; each output adds its left-input
  // product first, then its right-input product.
  const __m128 first = _mm_setr_ps(m00, m10, m00, m10);
  const __m128 second = _mm_setr_ps(m01, m11, m01, m11);
  for (uint32_t b = 0; b < 2 * blocks; ++b) {
    const __m128 v = _mm_loadu_ps(in);
    const __m128 lefts = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 0, 0));
    const __m128 rights = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 1, 1));
    const __m128 o = _mm_add_ps(_mm_loadu_ps(out), _mm_mul_ps(first, lefts));
    _mm_storeu_ps(out, _mm_add_ps(o, _mm_mul_ps(second, rights)));
    in += 4;
    out += 4;
  }
  return blocks * 4;
}

namespace {

template <bool kBytes>
int32_t tap(const uint8_t *base, uint32_t index) {
  return kBytes ? static_cast<int8_t>(base[index]) : read16(base + 2 * static_cast<size_t>(index));
}

// Blocks of 8 lanes (8 mono or 4 stereo frames) in two groups of four; the
// taps are gathered into registers, the position steps in integers.
template <uint32_t C, bool kBytes>
void resampleBlocks(float *out, uint32_t blocks, const uint8_t *base, DSPPosition *position, DSPPosition step,
                    float scale) {
  const __m128 weight = _mm_set1_ps(vectorFractionWeight());
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 s = _mm_set1_ps(scale);
  DSPPosition pos = *position;
  for (uint32_t b = 0; b < 2 * blocks; ++b) {
    int32_t cur[4], next[4];
    float fractions[4];
    for (uint32_t frame = 0; frame < 4 / C; ++frame) {
      const uint32_t at = pos.whole * C;
      const float fraction = static_cast<float>(pos.fraction);
      for (uint32_t ch = 0; ch < C; ++ch) {
        cur[frame * C + ch] = tap<kBytes>(base, at + ch);
        next[frame * C + ch] = tap<kBytes>(base, at + C + ch);
        fractions[frame * C + ch] = fraction;
      }
      pos.advance(step);
    }
    const __m128 f = _mm_mul_ps(_mm_setr_ps(fractions[0], fractions[1], fractions[2], fractions[3]), weight);
    const __m128 g = _mm_sub_ps(one, f);
    const __m128 a = _mm_mul_ps(_mm_cvtepi32_ps(_mm_setr_epi32(cur[0], cur[1], cur[2], cur[3])), s);
    const __m128 n = _mm_mul_ps(_mm_cvtepi32_ps(_mm_setr_epi32(next[0], next[1], next[2], next[3])), s);
    _mm_storeu_ps(out, _mm_add_ps(_mm_mul_ps(f, n), _mm_mul_ps(g, a)));
    out += 4;
  }
  *position = pos;
}

// Eight signed 16-bit words widened to floats times k, stored at dst.
inline void storeScaledWords(float *dst, __m128i words, __m128 k) {
  const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(words, words), 16);
  const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(words, words), 16);
  _mm_storeu_ps(dst, _mm_mul_ps(k, _mm_cvtepi32_ps(lo)));
  _mm_storeu_ps(dst + 4, _mm_mul_ps(k, _mm_cvtepi32_ps(hi)));
}

}  // namespace

uint32_t resampleLinear(float *out, uint32_t frames, const void *source, KREL_SOUND_FORMAT format,
                        DSPPosition *position, DSPPosition step, int channels) {
  if ((format != KREL_SOUND_FORMAT_PCM8 && format != KREL_SOUND_FORMAT_PCM16) || (channels != 1 && channels != 2) ||
      !position) {
    return 0;
  }
  const uint8_t *base = static_cast<const uint8_t *>(source);
  const uint32_t perBlock = channels == 1 ? 8 : 4;
  const uint32_t blocks = frames / perBlock;
  const bool bytes = format == KREL_SOUND_FORMAT_PCM8;
  const float scale = bytes ? kScale8 : kScale16;
  if (channels == 1) {
    bytes ? resampleBlocks<1, true>(out, blocks, base, position, step, scale)
          : resampleBlocks<1, false>(out, blocks, base, position, step, scale);
  } else {
    bytes ? resampleBlocks<2, true>(out, blocks, base, position, step, scale)
          : resampleBlocks<2, false>(out, blocks, base, position, step, scale);
  }
  return blocks * perBlock;
}

uint32_t convertSamples(void *out, const void *in, KREL_SOUND_FORMAT outFormat, KREL_SOUND_FORMAT inFormat,
                        uint32_t count, float scale) {
  if (outFormat == KREL_SOUND_FORMAT_PCMFLOAT) {
    float *dst = static_cast<float *>(out);
    const uint8_t *src = static_cast<const uint8_t *>(in);
    switch (inFormat) {
      case KREL_SOUND_FORMAT_PCM8: {
        const __m128 k = _mm_set1_ps(scale * kScale8);
        const uint32_t blocks = count / 8;
        for (uint32_t b = 0; b < blocks; ++b) {
          const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(src + 8 * b));
          storeScaledWords(dst + 8 * b, _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8), k);
        }
        return blocks * 8;
      }
      case KREL_SOUND_FORMAT_PCM16: {
        const __m128 k = _mm_set1_ps(scale * kScale16);
        const uint32_t blocks = count / 8;
        for (uint32_t b = 0; b < blocks; ++b) {
          storeScaledWords(dst + 8 * b, _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 16 * b)), k);
        }
        return blocks * 8;
      }
      case KREL_SOUND_FORMAT_PCM32: {
        const __m128 k = _mm_set1_ps(scale * kScale32);
        const uint32_t blocks = count / 4;
        for (uint32_t b = 0; b < blocks; ++b) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 16 * b));
          _mm_storeu_ps(dst + 4 * b, _mm_mul_ps(k, _mm_cvtepi32_ps(v)));
        }
        return blocks * 4;
      }
      case KREL_SOUND_FORMAT_PCMFLOAT: {
        const __m128 k = _mm_set1_ps(scale);
        const uint32_t blocks = count / 4;
        const float *fsrc = static_cast<const float *>(in);
        for (uint32_t b = 0; b < blocks; ++b) {
          _mm_storeu_ps(dst + 4 * b, _mm_mul_ps(k, _mm_loadu_ps(fsrc + 4 * b)));
        }
        return blocks * 4;
      }
      default: return 0;
    }
  }
  if (inFormat != KREL_SOUND_FORMAT_PCMFLOAT ||
      (outFormat != KREL_SOUND_FORMAT_PCM8 && outFormat != KREL_SOUND_FORMAT_PCM16)) {
    return 0;
  }
  const float *src = static_cast<const float *>(in);
  const bool bytes = outFormat == KREL_SOUND_FORMAT_PCM8;
  const __m128 sc = _mm_set1_ps(scale);
  const __m128 full = _mm_set1_ps(bytes ? 128.0f : 32768.0f);
  const __m128 lo = _mm_set1_ps(bytes ? -128.0f : -32768.0f);
  const __m128 hi = _mm_set1_ps(bytes ? 127.0f : 32767.0f);
  const uint32_t blocks = count / 4;
  uint8_t *dst = static_cast<uint8_t *>(out);
  for (uint32_t b = 0; b < blocks; ++b) {
    const __m128 p = _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(src + 4 * b), sc), full);
    const __m128i v = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(p, lo), hi));
    const __m128i words = _mm_packs_epi32(v, v);
    if (bytes) {
      const int32_t packed = _mm_cvtsi128_si32(_mm_packs_epi16(words, words));
      std::memcpy(dst + 4 * b, &packed, 4);
    } else {
      _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + 8 * b), words);
    }
  }
  return blocks * 4;
}

}  // namespace sse2

// Krel DSP kernels - entry points

void mixMonoToStereo(const float *in, float *out, uint32_t frames, float gainLeft, float gainRight) {
  const uint32_t done = sse2::mixMonoToStereo(in, out, frames, gainLeft, gainRight);
  scalar::mixMonoToStereo(in + done, out + 2 * done, frames - done, gainLeft, gainRight);
}

void mixStereoToStereo(const float *in, float *out, uint32_t frames, float gainLeft, float gainRight) {
  const uint32_t done = sse2::mixStereoToStereo(in, out, frames, gainLeft, gainRight);
  scalar::mixStereoToStereo(in + 2 * done, out + 2 * done, frames - done, gainLeft, gainRight);
}

void mixStereoMatrix(const float *in, float *out, uint32_t frames, float m00, float m01, float m10, float m11) {
  const uint32_t done = sse2::mixStereoMatrix(in, out, frames, m00, m01, m10, m11);
  scalar::mixStereoMatrix(in + 2 * done, out + 2 * done, frames - done, m00, m01, m10, m11);
}

void resampleLinear(float *out, uint32_t frames, const void *source, KREL_SOUND_FORMAT format,
                    DSPPosition *position, DSPPosition step, int channels) {
  const uint32_t done = sse2::resampleLinear(out, frames, source, format, position, step, channels);
  const size_t written = static_cast<size_t>(done) * static_cast<uint32_t>(channels > 0 ? channels : 0);
  scalar::resampleLinear(out + written, frames - done, source, format, position, step, channels,
                         scalarFractionWeight());
}

KREL_RESULT convertSamples(void *out, const void *in, KREL_SOUND_FORMAT outFormat, KREL_SOUND_FORMAT inFormat,
                           uint32_t count, uint32_t outStride, uint32_t inStride, float scale) {
  if (outFormat != KREL_SOUND_FORMAT_PCMFLOAT && inFormat != KREL_SOUND_FORMAT_PCMFLOAT) {
    return KREL_ERR_FORMAT;
  }
  uint32_t done = 0;
  if (outStride == 1 && inStride == 1) {
    done = sse2::convertSamples(out, in, outFormat, inFormat, count, scale);
  }
  if (done == count) {
    return KREL_OK;
  }
  const size_t inSize = isLinearFormat(inFormat) ? bytesPerSample(inFormat) : 0;
  const size_t outSize = isLinearFormat(outFormat) ? bytesPerSample(outFormat) : 0;
  return scalar::convertSamples(static_cast<uint8_t *>(out) + done * outSize,
                                static_cast<const uint8_t *>(in) + done * inSize, outFormat, inFormat, count - done,
                                outStride, inStride, scale);
}

}  // namespace Krel
