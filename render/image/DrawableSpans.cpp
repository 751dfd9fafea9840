#include "render/image/DrawableSpans.h"

#include <immintrin.h>

namespace Ambrel {
namespace Render {
namespace DrawableSpans {

namespace {

constexpr UInt32 kAlpha = 0xFF000000u;

UInt32 LoadWord(const UInt8* p) {
  UInt32 v;
  std::memcpy(&v, p, 4);
  return v;
}
void StoreWord(UInt8* p, UInt32 v) { std::memcpy(p, &v, 4); }

// 0xAARRGGBB <-> the word of an R8G8B8A8 pixel: red and blue change places.
UInt32 SwapRB(UInt32 p) { return (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16); }

// n words from in to out with red and blue exchanged, ORed with or.
void SwapRBSpan(const UInt8* in, UInt8* out, UInt32 n, UInt32 orMask) {
  UInt32 i = 0;
  const __m128i keep = _mm_set1_epi32(int(0xFF00FF00u)), low = _mm_set1_epi32(0xFF);
  const __m128i set = _mm_set1_epi32(int(orMask));
  for (; i + 4 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
    __m128i r = _mm_or_si128(_mm_and_si128(v, keep), _mm_and_si128(_mm_srli_epi32(v, 16), low));
    r = _mm_or_si128(_mm_or_si128(r, _mm_slli_epi32(_mm_and_si128(v, low), 16)), set);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), r);
  }
  for (; i < n; ++i) StoreWord(out + 4 * i, SwapRB(LoadWord(in + 4 * i)) | orMask);
}

void OrSpan(const UInt8* in, UInt8* out, UInt32 n, UInt32 orMask) {
  UInt32 i = 0;
  const __m128i set = _mm_set1_epi32(int(orMask));
  for (; i + 4 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_or_si128(v, set));
  }
  for (; i < n; ++i) StoreWord(out + 4 * i, LoadWord(in + 4 * i) | orMask);
}

// n copies of word from p, which need not be aligned.
void FillWords(UInt8* p, UPInt n, UInt32 word) {
  const __m128i v = _mm_set1_epi32(int(word));
  if ((UPInt(p) & 3) == 0) {
    while (n && (UPInt(p) & 15)) {
      StoreWord(p, word);
      p += 4;
      --n;
    }
    for (; n >= 16; n -= 16, p += 64) {
      __m128i* q = reinterpret_cast<__m128i*>(p);
      _mm_store_si128(q, v);
      _mm_store_si128(q + 1, v);
      _mm_store_si128(q + 2, v);
      _mm_store_si128(q + 3, v);
    }
  }
  for (; n >= 4; n -= 4, p += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  for (; n; --n, p += 4) StoreWord(p, word);
}

// The float arithmetic of Color::Lerp for one channel: a + t * (b - a) +
// 0.5, clamped to 0..255 and truncated.
UInt32 LerpChannel(float a, float b, float t) {
  const float v = a + t * (b - a) + 0.5f;
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return UInt32(v);
}

}  // namespace

bool SpanImage::Begin(const LoopImage& image) {
  if (!image.pData || image.pAccess != PixelAccess::GetSoftware()) return false;
  switch (image.pData->Format) {
    case ImageFormat::R8G8B8A8: case ImageFormat::B8G8R8A8: Bytes = 4; break;
    case ImageFormat::R8G8B8: case ImageFormat::B8G8R8: Bytes = 3; break;
    case ImageFormat::A8: Bytes = 1; break;
    default: return false;
  }
  ImagePlane plane;
  if (!image.pData->GetPlane(0, &plane) || !plane.pData) return false;
  // The accessor walks only planes whose rows hold their width.
  if (plane.Pitch < UPInt(plane.Width) * Bytes || plane.DataSize < plane.Pitch * plane.Height) return false;
  pData = plane.pData;
  Pitch = plane.Pitch;
  Size = plane.Pitch * plane.Height;
  Width = plane.Width;
  Height = plane.Height;
  Format = image.pData->Format;
  Opaque = image.Opaque;
  Words = Format == ImageFormat::B8G8R8A8 && (UPInt(pData) & 3) == 0 && (Pitch & 3) == 0;
  return true;
}

void Load(const SpanImage& image, const UInt8* row, SInt32 x, UInt32 n, UInt32* out) {
  const UInt32 orMask = image.Opaque ? kAlpha : 0;
  UInt8* o = reinterpret_cast<UInt8*>(out);
  switch (image.Format) {
    case ImageFormat::B8G8R8A8:
      OrSpan(row + 4 * UPInt(x), o, n, orMask);
      break;
    case ImageFormat::R8G8B8A8:
      SwapRBSpan(row + 4 * UPInt(x), o, n, orMask);
      break;
    case ImageFormat::R8G8B8: {
      const UInt8* p = row + 3 * UPInt(x);
      for (UInt32 i = 0; i < n; ++i, p += 3) out[i] = kAlpha | UInt32(p[0]) << 16 | UInt32(p[1]) << 8 | p[2];
      break;
    }
    case ImageFormat::B8G8R8: {
      const UInt8* p = row + 3 * UPInt(x);
      for (UInt32 i = 0; i < n; ++i, p += 3) out[i] = kAlpha | UInt32(p[2]) << 16 | UInt32(p[1]) << 8 | p[0];
      break;
    }
    default: {
      const UInt8* p = row + x;
      for (UInt32 i = 0; i < n; ++i) out[i] = (UInt32(p[i]) << 24) | 0xFFFFFFu | orMask;
      break;
    }
  }
}

void Store(const SpanImage& image, UInt8* row, SInt32 x, UInt32 n, const UInt32* in) {
  const UInt32 orMask = image.Opaque ? kAlpha : 0;
  const UInt8* i8 = reinterpret_cast<const UInt8*>(in);
  switch (image.Format) {
    case ImageFormat::B8G8R8A8:
      OrSpan(i8, row + 4 * UPInt(x), n, orMask);
      break;
    case ImageFormat::R8G8B8A8:
      SwapRBSpan(i8, row + 4 * UPInt(x), n, orMask);
      break;
    case ImageFormat::R8G8B8: {
      UInt8* p = row + 3 * UPInt(x);
      for (UInt32 i = 0; i < n; ++i, p += 3) {
        p[0] = UInt8(in[i] >> 16);
        p[1] = UInt8(in[i] >> 8);
        p[2] = UInt8(in[i]);
      }
      break;
    }
    case ImageFormat::B8G8R8: {
      UInt8* p = row + 3 * UPInt(x);
      for (UInt32 i = 0; i < n; ++i, p += 3) {
        p[0] = UInt8(in[i]);
        p[1] = UInt8(in[i] >> 8);
        p[2] = UInt8(in[i] >> 16);
      }
      break;
    }
    default: {
      UInt8* p = row + x;
      for (UInt32 i = 0; i < n; ++i) p[i] = UInt8((in[i] | orMask) >> 24);
      break;
    }
  }
}

bool FillRect(const LoopImage& image, const RectI& r, UInt32 color) {
  SpanImage t;
  if (!t.Begin(image)) return false;
  AMB_ASSERT(t.HoldsColumns(r.x1, r.x2));
  if (t.Opaque) color |= kAlpha;
  const UPInt n = UPInt(r.x2 - r.x1);
  for (SInt32 y = r.y1; y < r.y2; ++y) {
    UInt8* row = t.Row(y);
    switch (t.Format) {
      case ImageFormat::B8G8R8A8:
        FillWords(row + 4 * UPInt(r.x1), n, color);
        break;
      case ImageFormat::R8G8B8A8:
        FillWords(row + 4 * UPInt(r.x1), n, SwapRB(color));
        break;
      case ImageFormat::R8G8B8:
      case ImageFormat::B8G8R8: {
        UInt32 packed;
        Store(t, reinterpret_cast<UInt8*>(&packed), 0, 1, &color);
        UInt8* p = row + 3 * UPInt(r.x1);
        for (UPInt i = 0; i < n; ++i, p += 3) std::memcpy(p, &packed, 3);
        break;
      }
      default:
        std::memset(row + r.x1, int(color >> 24), n);
        break;
    }
  }
  return true;
}

// Scalar forms of the copy kernels, the per-pixel arithmetic of the loops.

namespace {

UInt32 BlendAlpha(UInt32 s, const UInt32* m, UInt32 i) {
  return m ? ((s >> 24) * ((m[i] >> 24) + 1)) >> 8 : s >> 24;
}

UInt32 CopyPixel(UInt32 s, UInt32 b, UInt32 d, bool destOpaque) {
  const UInt32 written = destOpaque ? 255 : b;
  if (!written) return 0;
  // Color::Lerp's arithmetic; a transparent destination's weight is 1.
  if (!destOpaque) return (s & 0xFFFFFFu) | (b << 24);
  const float t = float(b) / float(written);
  UInt32 out = written << 24;
  for (int shift = 0; shift < 24; shift += 8)
    out |= LerpChannel(float((d >> shift) & 0xFF), float((s >> shift) & 0xFF), t) << shift;
  return out;
}


// (x + 127) / 255 of 16-bit lanes x up to 255 * 255, and x / 255 of lanes
// up to 255 * 255: one product's high half each.
inline __m128i RoundDiv255(__m128i x) {
  return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}
inline __m128i FloorDiv255(__m128i x) {
  return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_set1_epi16(257));
}

// The channels of 8 pixels (two registers of four) as 16-bit lanes.
struct Channels8 {
  __m128i B, G, R, A;
  Channels8(__m128i lo, __m128i hi) {
    const __m128i bytes = _mm_set1_epi32(0x00FF00FF), word = _mm_set1_epi32(0xFFFF);
    const __m128i brLo = _mm_and_si128(lo, bytes), brHi = _mm_and_si128(hi, bytes);
    const __m128i gaLo = _mm_srli_epi16(lo, 8), gaHi = _mm_srli_epi16(hi, 8);
    B = _mm_packs_epi32(_mm_and_si128(brLo, word), _mm_and_si128(brHi, word));
    R = _mm_packs_epi32(_mm_srli_epi32(brLo, 16), _mm_srli_epi32(brHi, 16));
    G = _mm_packs_epi32(_mm_and_si128(gaLo, word), _mm_and_si128(gaHi, word));
    A = _mm_packs_epi32(_mm_srli_epi32(gaLo, 16), _mm_srli_epi32(gaHi, 16));
  }
};

// floor(65536 / d) (65535 for d 1) of 16-bit lanes d from 1 to 255: the
// float quotient, rounded, lies less than 1 / 255 from 65536 / d, which is
// at least that far from a whole number unless it is one.
inline __m128i Reciprocal16(__m128i d) {
  const __m128i zero = _mm_setzero_si128();
  const __m128 top = _mm_set1_ps(65536.0f);
  const __m128i lo = _mm_cvttps_epi32(_mm_div_ps(top, _mm_cvtepi32_ps(_mm_unpacklo_epi16(d, zero))));
  const __m128i hi = _mm_cvttps_epi32(_mm_div_ps(top, _mm_cvtepi32_ps(_mm_unpackhi_epi16(d, zero))));
  // Packed as unsigned lanes: 65536 saturates to 65535.
  const __m128i bias = _mm_set1_epi32(32768);
  return _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(lo, bias), _mm_sub_epi32(hi, bias)),
                       _mm_set1_epi16(short(0x8000)));
}

// floor(m / d) of 16-bit lanes, with rcp = Reciprocal16(d): the product's
// high half is the quotient or one below it.
inline __m128i Divide16(__m128i m, __m128i d, __m128i dMinus1, __m128i rcp) {
  const __m128i q = _mm_mulhi_epu16(m, rcp);
  const __m128i rest = _mm_sub_epi16(m, _mm_mullo_epi16(q, d));
  return _mm_sub_epi16(q, _mm_cmpgt_epi16(rest, dMinus1));
}

// MergeOverPixel of 8 pixels.
inline void MergeOver8(const UInt32* s, const UInt32* m, const UInt32* d, UInt32* out) {
  const Channels8 sc(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4)));
  const Channels8 dc(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d)),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4)));
  const __m128i c255 = _mm_set1_epi16(255), c127 = _mm_set1_epi16(127);
  __m128i a = sc.A;
  if (m) {
    const Channels8 mc(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 4)));
    a = _mm_srli_epi16(_mm_mullo_epi16(a, _mm_add_epi16(mc.A, _mm_set1_epi16(1))), 8);
  }
  const __m128i da = dc.A;
  const __m128i ia = _mm_sub_epi16(c255, a);
  const __m128i outA = _mm_add_epi16(a, FloorDiv255(_mm_mullo_epi16(da, ia)));
  // 1 stands in for an outA of 0 (every channel is 0 then).
  const __m128i divisor = _mm_max_epi16(outA, _mm_set1_epi16(1));
  const __m128i rcp = Reciprocal16(divisor);
  // p * 255 + outA - 1 - 127 rounds the quotient up; saturated at 0 it
  // stays below outA for p 0, whose quotient is then 0.
  const __m128i roundUp = _mm_sub_epi16(divisor, _mm_set1_epi16(1));
  const __m128i* sources[3] = {&sc.B, &sc.G, &sc.R};
  const __m128i* dests[3] = {&dc.B, &dc.G, &dc.R};
  __m128i channels[3];
  for (int c = 0; c < 3; ++c) {
    const __m128i sp = RoundDiv255(_mm_mullo_epi16(*sources[c], a));
    const __m128i dp = RoundDiv255(_mm_mullo_epi16(*dests[c], da));
    // sp <= a and dp <= da, so p <= outA: MergeOverPixel's clamp never acts.
    const __m128i p = _mm_add_epi16(sp, FloorDiv255(_mm_mullo_epi16(dp, ia)));
    // The least straight colour that stores as p: ceil((p * 255 - 127) / outA),
    // which is p itself for outA 255; 0 for p 0.
    const __m128i sum = _mm_subs_epu16(_mm_add_epi16(_mm_mullo_epi16(p, c255), roundUp), c127);
    channels[c] = Divide16(sum, divisor, roundUp, rcp);
  }
  // Back to words: blue | green << 8 | red << 16 | alpha << 24.
  const __m128i bg = _mm_or_si128(channels[0], _mm_slli_epi16(channels[1], 8));
  const __m128i ra = _mm_or_si128(channels[2], _mm_slli_epi16(outA, 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(bg, ra));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(bg, ra));
}

// The AVX2 forms of the merging kernel, for processors that have them.
#if defined(__GNUC__)
#define AMBREL_SPANS_AVX2 __attribute__((target("avx2")))
#define AMBREL_SPANS_AVX2_INLINE __attribute__((target("avx2"), always_inline))
#else
#define AMBREL_SPANS_AVX2
#define AMBREL_SPANS_AVX2_INLINE
#endif

// (x + 127) / 255 of 16-bit lanes x up to 255 * 255, and x / 255 of lanes
// up to 255 * 255: one product's high half each.
AMBREL_SPANS_AVX2_INLINE inline __m256i RoundDiv255x16(__m256i x) {
  return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}
AMBREL_SPANS_AVX2_INLINE inline __m256i FloorDiv255x16(__m256i x) {
  return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(1)), _mm256_set1_epi16(257));
}

// The channels of 16 pixels (two registers of eight) as 16-bit lanes, each
// 128-bit half holding that half's four pixels of lo, then of hi: the bytes
// of each half of lo and hi are grouped into four green | blue words, then
// four alpha | red words.
struct Channels16 {
  __m256i B, G, R, A;
  AMBREL_SPANS_AVX2_INLINE Channels16(__m256i lo, __m256i hi) {
    const __m256i group = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 4, 5, 8, 9,
                                           12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    const __m256i l = _mm256_shuffle_epi8(lo, group), h = _mm256_shuffle_epi8(hi, group);
    const __m256i gb = _mm256_unpacklo_epi64(l, h), ar = _mm256_unpackhi_epi64(l, h);
    const __m256i low = _mm256_set1_epi16(0xFF);
    B = _mm256_and_si256(gb, low);
    G = _mm256_srli_epi16(gb, 8);
    R = _mm256_and_si256(ar, low);
    A = _mm256_srli_epi16(ar, 8);
  }
};

// floor(65536 / d) (65535 for d 1) of 16-bit lanes d from 1 to 255: the
// float quotient, rounded, lies less than 1 / 255 from 65536 / d, which is
// at least that far from a whole number unless it is one.
AMBREL_SPANS_AVX2_INLINE inline __m256i Reciprocal16x16(__m256i d) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256 top = _mm256_set1_ps(65536.0f);
  const __m256 dlo = _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(d, zero));
  const __m256 dhi = _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(d, zero));
  // Packed as unsigned lanes: 65536 saturates to 65535.
  return _mm256_packus_epi32(_mm256_cvttps_epi32(_mm256_div_ps(top, dlo)),
                             _mm256_cvttps_epi32(_mm256_div_ps(top, dhi)));
}

// floor(m / d) of 16-bit lanes, with rcp = Reciprocal16x16(d): the product's
// high half is the quotient or one below it.
AMBREL_SPANS_AVX2_INLINE inline __m256i Divide16x16(__m256i m, __m256i d, __m256i dMinus1, __m256i rcp) {
  const __m256i q = _mm256_mulhi_epu16(m, rcp);
  const __m256i rest = _mm256_sub_epi16(m, _mm256_mullo_epi16(q, d));
  return _mm256_sub_epi16(q, _mm256_cmpgt_epi16(rest, dMinus1));
}

// MergeOverPixel of 16 pixels: MergeOver8's steps on 256-bit registers, whose
// packs and unpacks work within each 128-bit half, so the pixels come back
// in their order. A block whose source pixels are each opaque, or clear
// over an opaque destination pixel, takes those words as they are.
AMBREL_SPANS_AVX2_INLINE inline void MergeOver16(const UInt32* s, const UInt32* m, const UInt32* d, UInt32* out) {
  const __m256i sLo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
  const __m256i sHi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 8));
  const __m256i dLo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
  const __m256i dHi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 8));
  const Channels16 sc(sLo, sHi), dc(dLo, dHi);
  const __m256i c255 = _mm256_set1_epi16(255), one = _mm256_set1_epi16(1);
  __m256i a = sc.A;
  if (m) {
    const Channels16 mc(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(m)),
                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + 8)));
    a = _mm256_srli_epi16(_mm256_mullo_epi16(a, _mm256_add_epi16(mc.A, one)), 8);
  }
  const __m256i da = dc.A;
  // Every a 0 or 255 (a + 1 is 1 or 256), each 255 or over a destination
  // alpha of 255: the words of the source, or of the destination, are
  // MergeOverPixel's answers.
  const __m256i mixed = _mm256_and_si256(_mm256_add_epi16(a, one), _mm256_set1_epi16(0xFE));
  if (_mm256_movemask_epi8(_mm256_cmpgt_epi16(mixed, _mm256_setzero_si256())) == 0) {
    const __m256i full = _mm256_cmpeq_epi16(a, c255);
    if (_mm256_movemask_epi8(_mm256_or_si256(full, _mm256_cmpeq_epi16(da, c255))) == -1) {
      // Lanes back to pixel order, as the words are unpacked below.
      const __m256i takeLo = _mm256_unpacklo_epi16(full, full), takeHi = _mm256_unpackhi_epi16(full, full);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_blendv_epi8(dLo, sLo, takeLo));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), _mm256_blendv_epi8(dHi, sHi, takeHi));
      return;
    }
  }
  const __m256i ia = _mm256_sub_epi16(c255, a);
  const __m256i outA = _mm256_add_epi16(a, FloorDiv255x16(_mm256_mullo_epi16(da, ia)));
  // 1 stands in for an outA of 0 (every channel is 0 then).
  const __m256i divisor = _mm256_max_epi16(outA, one);
  const __m256i rcp = Reciprocal16x16(divisor);
  // p * 255 + outA - 1 - 127 rounds the quotient up; saturated at 0 it
  // stays below outA for p 0, whose quotient is then 0.
  const __m256i roundUp = _mm256_sub_epi16(divisor, one);
  const __m256i* sources[3] = {&sc.B, &sc.G, &sc.R};
  const __m256i* dests[3] = {&dc.B, &dc.G, &dc.R};
  __m256i channels[3];
  for (int c = 0; c < 3; ++c) {
    const __m256i sp = RoundDiv255x16(_mm256_mullo_epi16(*sources[c], a));
    const __m256i dp = RoundDiv255x16(_mm256_mullo_epi16(*dests[c], da));
    // sp <= a and dp <= da, so p <= outA: MergeOverPixel's clamp never acts.
    const __m256i p = _mm256_add_epi16(sp, FloorDiv255x16(_mm256_mullo_epi16(dp, ia)));
    // The least straight colour that stores as p: ceil((p * 255 - 127) / outA),
    // which is p itself for outA 255; 0 for p 0.
    const __m256i p255 = _mm256_sub_epi16(_mm256_slli_epi16(p, 8), p);
    const __m256i sum = _mm256_subs_epu16(_mm256_add_epi16(p255, roundUp), _mm256_set1_epi16(127));
    channels[c] = Divide16x16(sum, divisor, roundUp, rcp);
  }
  // Back to words: blue | green << 8 | red << 16 | alpha << 24.
  const __m256i bg = _mm256_or_si256(channels[0], _mm256_slli_epi16(channels[1], 8));
  const __m256i ra = _mm256_or_si256(channels[2], _mm256_slli_epi16(outA, 8));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_unpacklo_epi16(bg, ra));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), _mm256_unpackhi_epi16(bg, ra));
}

// MergeOver16 over the whole blocks of n pixels, with the blocks' constants
// set up once; answers the pixels done.
AMBREL_SPANS_AVX2 UInt32 MergeOverBlocks16(const UInt32* s, const UInt32* m, const UInt32* d, UInt32* out,
                                           UInt32 n) {
  UInt32 i = 0;
  // Asks for the memory 2 KB ahead of the blocks; a prefetch past the end of
  // the pixels does not fault.
  const auto ahead = [](const UInt32* p) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<UPInt>(p) + 2048), _MM_HINT_T0);
  };
  if (m) {
    for (; i + 16 <= n; i += 16) {
      ahead(s + i);
      ahead(m + i);
      ahead(d + i);
      MergeOver16(s + i, m + i, d + i, out + i);
    }
  } else {
    for (; i + 16 <= n; i += 16) {
      ahead(s + i);
      ahead(d + i);
      MergeOver16(s + i, nullptr, d + i, out + i);
    }
  }
  return i;
}

}  // namespace

UInt32 MergeOverPixel(UInt32 source, UInt32 a, UInt32 dest) {
  const UInt32 da = dest >> 24;
  const UInt32 outA = a + da * (255 - a) / 255;
  if (outA == 0) return 0;
  UInt32 out = outA << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const UInt32 sp = (((source >> shift) & 0xFF) * a + 127) / 255;
    const UInt32 dp = (((dest >> shift) & 0xFF) * da + 127) / 255;
    UInt32 p = sp + dp * (255 - a) / 255;
    if (p > outA) p = outA;
    // The least straight colour c with (c * outA + 127) / 255 == p.
    UInt32 c = outA == 255 ? p : (p * 255 > 127 ? (p * 255 - 127 + outA - 1) / outA : 0);
    if (c > 255) c = 255;
    out |= c << shift;
  }
  return out;
}

namespace {

// b of 4 pixels in 32-bit lanes: the source alpha, times the mask's alpha
// + 1 over 256 with a mask (the product stays below 2^16, so the low
// halves' 16-bit products are exact and the high halves' are 0).
inline __m128i BlendAlpha4(__m128i sv, const UInt32* m) {
  __m128i b = _mm_srli_epi32(sv, 24);
  if (m) {
    const __m128i ma = _mm_add_epi32(_mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m)), 24),
                                     _mm_set1_epi32(1));
    b = _mm_srli_epi32(_mm_mullo_epi16(b, ma), 8);
  }
  return b;
}

// CopyPixel of 4 pixels into an opaque destination: the float steps of
// LerpChannel in the same order, lane by lane.
inline __m128i CopyOpaque4(__m128i sv, __m128i dv, __m128i b) {
  const __m128 t = _mm_div_ps(_mm_cvtepi32_ps(b), _mm_set1_ps(255.0f));
  const __m128i low = _mm_set1_epi32(0xFF);
  const __m128 half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f);
  __m128i out = _mm_set1_epi32(int(kAlpha));
  for (int shift = 0; shift < 24; shift += 8) {
    const __m128 ca = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(dv, shift), low));
    const __m128 cb = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(sv, shift), low));
    const __m128 v = _mm_add_ps(_mm_add_ps(ca, _mm_mul_ps(t, _mm_sub_ps(cb, ca))), half);
    const __m128i c = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, zero), top));
    out = _mm_or_si128(out, _mm_slli_epi32(c, shift));
  }
  return out;
}

}  // namespace

void CopySpan(const UInt32* s, const UInt32* m, const UInt32* d, UInt32* out, UInt32 n, bool destOpaque) {
  UInt32 i = 0;
  if (destOpaque) {
    for (; i + 4 <= n; i += 4) {
      const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), CopyOpaque4(sv, dv, BlendAlpha4(sv, m ? m + i : nullptr)));
    }
  } else if (m) {
    // The source's colour at alpha b, or 0 where b is 0.
    const __m128i colour = _mm_set1_epi32(0xFFFFFF), zero = _mm_setzero_si128();
    for (; i + 4 <= n; i += 4) {
      const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const __m128i b = BlendAlpha4(sv, m + i);
      const __m128i v = _mm_or_si128(_mm_and_si128(sv, colour), _mm_slli_epi32(b, 24));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_andnot_si128(_mm_cmpeq_epi32(b, zero), v));
    }
  } else {
    // The source where its alpha is not 0, else 0.
    const __m128i alpha = _mm_set1_epi32(int(kAlpha)), zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
      const __m128i* from = reinterpret_cast<const __m128i*>(s + i);
      __m128i* to = reinterpret_cast<__m128i*>(out + i);
      const __m128i v0 = _mm_loadu_si128(from), v1 = _mm_loadu_si128(from + 1);
      const __m128i v2 = _mm_loadu_si128(from + 2), v3 = _mm_loadu_si128(from + 3);
      _mm_storeu_si128(to, _mm_andnot_si128(_mm_cmpeq_epi32(_mm_and_si128(v0, alpha), zero), v0));
      _mm_storeu_si128(to + 1, _mm_andnot_si128(_mm_cmpeq_epi32(_mm_and_si128(v1, alpha), zero), v1));
      _mm_storeu_si128(to + 2, _mm_andnot_si128(_mm_cmpeq_epi32(_mm_and_si128(v2, alpha), zero), v2));
      _mm_storeu_si128(to + 3, _mm_andnot_si128(_mm_cmpeq_epi32(_mm_and_si128(v3, alpha), zero), v3));
    }
    for (; i + 4 <= n; i += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(v, alpha), zero);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_andnot_si128(clear, v));
    }
  }
  for (; i < n; ++i) out[i] = CopyPixel(s[i], BlendAlpha(s[i], m, i), d[i], destOpaque);
}

void MergeOverSpan(const UInt32* s, const UInt32* m, const UInt32* d, UInt32* out, UInt32 n, KernelWidth width) {
  UInt32 i = 0;
  if (width == KernelWidth::Widest) width = HasAVX2() ? KernelWidth::AVX2 : KernelWidth::SSE2;
  if (width == KernelWidth::AVX2) i = MergeOverBlocks16(s, m, d, out, n);
  if (width != KernelWidth::Scalar)
    for (; i + 8 <= n; i += 8) MergeOver8(s + i, m ? m + i : nullptr, d + i, out + i);
  for (; i < n; ++i) out[i] = MergeOverPixel(s[i], BlendAlpha(s[i], m, i), d[i]);
}

bool HasAVX2() {
#if defined(__GNUC__)
  static const bool sHas = __builtin_cpu_supports("avx2");
  return sHas;
#else
  return false;
#endif
}

// Table look-ups vectorized without a gather instruction lose to the
// scalar loop, which reads each pixel's word once and indexes the tables
// by its bytes.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-vectorize")))
#endif
void TableSpan(const UInt32 (&table)[4][256], const UInt32* s, UInt32* out, UInt32 n, bool keepAlpha) {
  if (keepAlpha) {
    for (UInt32 i = 0; i < n; ++i) {
      const UInt32 v = s[i];
      out[i] = table[0][v & 0xFF] | table[1][(v >> 8) & 0xFF] | table[2][(v >> 16) & 0xFF] | (v & kAlpha);
    }
    return;
  }
  for (UInt32 i = 0; i < n; ++i) {
    const UInt32 v = s[i];
    out[i] = table[0][v & 0xFF] | table[1][(v >> 8) & 0xFF] | table[2][(v >> 16) & 0xFF] | table[3][v >> 24];
  }
}

bool CopyPixels(const LoopImage& dest, const LoopImage& source, const LoopImage* alphaImage, const RectI& r,
                PointI offset, PointI alphaOffset, bool mergeAlpha) {
  const LoopImage* sources[2] = {&source, alphaImage};
  const PointI offsets[2] = {offset, alphaOffset};
  const UInt32 count = alphaImage ? 2 : 1;
  const bool destOpaque = dest.Opaque;
  if (mergeAlpha)
    return RunSpans(dest, sources, offsets, count, r,
                    [](const UInt32* s, const UInt32* m, const UInt32* d, UInt32* out, UInt32 n) {
                      MergeOverSpan(s, m, d, out, n);
                    });
  return RunSpans(dest, sources, offsets, count, r,
                  [destOpaque](const UInt32* s, const UInt32* m, const UInt32* d, UInt32* out, UInt32 n) {
                    CopySpan(s, m, d, out, n, destOpaque);
                  });
}

bool ColorTransform(const LoopImage& dest, const LoopImage& source, const RectI& r, PointI offset, const Cxform& cx) {
  // Each channel's result depends on that channel alone: one table entry
  // per value, from the per-pixel arithmetic.
  UInt32 table[4][256];
  const int shifts[4] = {16, 8, 0, 24};  // the transform's order r, g, b, a
  const int slots[4] = {2, 1, 0, 3};
  for (int i = 0; i < 4; ++i) {
    for (UInt32 c = 0; c < 256; ++c) {
      float v = (cx.M[Cxform::kAdd][i] + cx.M[Cxform::kMult][i] * float(c) / 255.0f) * 256.0f;
      if (v > 255.0f) v = 255.0f;
      table[slots[i]][c] = (v >= 0.0f ? UInt32(v) : 0) << shifts[i];
    }
  }
  // An alpha table that gives every value back lets the words keep their
  // alpha bits.
  bool keepAlpha = true;
  for (UInt32 c = 0; c < 256 && keepAlpha; ++c) keepAlpha = table[3][c] == c << 24;
  const LoopImage* sources[1] = {&source};
  return RunSpans(dest, sources, &offset, 1, r,
                  [&table, keepAlpha](const UInt32* s, const UInt32*, const UInt32*, UInt32* out, UInt32 n) {
                    TableSpan(table, s, out, n, keepAlpha);
                  });
}

bool Scroll(const LoopImage& image, const RectI& r, PointI offset) {
  SpanImage t;
  if (!t.Begin(image)) return false;
  AMB_ASSERT(t.HoldsColumns(r.x1, r.x2) && t.HoldsColumns(SInt64(r.x1) - offset.x, SInt64(r.x2) - offset.x));
  const UPInt n = UPInt(r.x2 - r.x1);
  const bool up = offset.y <= 0;
  for (SInt32 i = 0; i < r.y2 - r.y1; ++i) {
    const SInt32 y = up ? r.y1 + i : r.y2 - 1 - i;
    UInt8* to = t.Row(y) + UPInt(r.x1) * t.Bytes;
    std::memmove(to, t.Row(y - offset.y) + UPInt(SInt64(r.x1) - offset.x) * t.Bytes, n * t.Bytes);
    if (!t.Opaque) continue;
    // Moved pixels read and are written with alpha 255.
    if (t.Bytes == 4) OrSpan(to, to, UInt32(n), kAlpha);
    if (t.Bytes == 1) std::memset(to, 0xFF, n);
  }
  return true;
}

}  // namespace DrawableSpans
}  // namespace Render
}  // namespace Ambrel

#undef AMBREL_SPANS_AVX2
#undef AMBREL_SPANS_AVX2_INLINE
