#include "render/image/DrawableLoops.h"

#include <cmath>
#include <cstring>

#include "kernel/Array.h"
#include "kernel/RandomGenerator.h"
#include "render/image/DrawableSpans.h"

namespace Ambrel {
namespace Render {

namespace {

SInt64 Max64(SInt64 a, SInt64 b) { return a > b ? a : b; }
SInt64 Min64(SInt64 a, SInt64 b) { return a < b ? a : b; }

// A translucent pixel as it reads back after being stored with its
// colour multiplied by its alpha: each channel rounded to c * a / 255, then
// scaled back by the 8.8 fixed-point reciprocal 0xFF00 / a, rounded with
// halves down; alpha 0 loses the colour.
UInt32 StoredTranslucent(UInt32 argb) {
  const UInt32 a = argb >> 24;
  if (a == 0xFF) return argb;
  if (a == 0) return 0;
  UInt32 out = argb & 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const UInt32 p = (((argb >> shift) & 0xFF) * a + 127) / 255;
    out |= ((p * (0xFF00u / a) + 127) >> 8) << shift;
  }
  return out;
}

// Cursor over plane 0 of one image; Begin fails for images without pixels.
struct Walker {
  const LoopImage* pImage = nullptr;
  PixelCursor Cursor;

  bool Begin(const LoopImage& image) {
    pImage = &image;
    return image.pData && image.pAccess && image.pAccess->Begin(*image.pData, &Cursor);
  }
  void Row(SInt32 y) { pImage->pAccess->SelectRow(&Cursor, UInt32(y)); }
  UInt32 Get(SInt32 x) const {
    const UInt32 p = pImage->pAccess->GetPixel(Cursor, UInt32(x));
    return pImage->Opaque ? (p | 0xFF000000u) : p;
  }
  // The pixel as a script reads it back.
  UInt32 Read(SInt32 x) const { return StoredTranslucent(Get(x)); }
  void Set(SInt32 x, UInt32 argb) const {
    pImage->pAccess->SetPixel(Cursor, UInt32(x), pImage->Opaque ? (argb | 0xFF000000u) : argb);
  }
};

// Runs fn(sourcePixel, destPixel) -> result over the clipped destination
// rectangle, rows from the top, each from the left: over row spans when
// spans is set and the images allow, else pixel by pixel through the
// accessors.
template <typename Fn>
void ForEachPixel(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect,
                  PointI destPoint, Fn fn, bool spans) {
  RectI r;
  PointI d;
  if (!ClipTwoSource(source.GetSize(), dest.GetSize(), sourceRect, destPoint, &r, &d)) return;
  if (spans && DrawableSpans::RunPixels(dest, source, r, d, fn)) return;
  Walker s, t;
  if (!s.Begin(source) || !t.Begin(dest)) return;
  for (SInt32 y = r.y1; y < r.y2; ++y) {
    s.Row(y - d.y);
    t.Row(y);
    for (SInt32 x = r.x1; x < r.x2; ++x) t.Set(x, fn(s.Get(x - d.x), t.Get(x)));
  }
}

UInt32 Channel(UInt32 p, int shift) { return (p >> shift) & 0xFF; }

// rect clipped to an image of size; false when nothing is left.
bool ClipToImage(SizeU size, const RectI& rect, RectI* out) {
  const SInt64 x1 = Max64(rect.x1, 0), y1 = Max64(rect.y1, 0);
  const SInt64 x2 = Min64(rect.x2, size.Width), y2 = Min64(rect.y2, size.Height);
  if (x1 >= x2 || y1 >= y2) return false;
  *out = RectI(SInt32(x1), SInt32(y1), SInt32(x2), SInt32(y2));
  return true;
}

// rect offset by -origin (64-bit), clipped to an image of size.
bool ClipAt(SizeU size, const RectI& rect, PointI origin, RectI* out) {
  const SInt64 x1 = Max64(SInt64(rect.x1) - origin.x, 0), y1 = Max64(SInt64(rect.y1) - origin.y, 0);
  const SInt64 x2 = Min64(SInt64(rect.x2) - origin.x, size.Width);
  const SInt64 y2 = Min64(SInt64(rect.y2) - origin.y, size.Height);
  if (x1 >= x2 || y1 >= y2) return false;
  *out = RectI(SInt32(x1), SInt32(y1), SInt32(x2), SInt32(y2));
  return true;
}

bool Contains(SizeU size, SInt32 x, SInt32 y) {
  return x >= 0 && y >= 0 && UInt32(x) < size.Width && UInt32(y) < size.Height;
}

// Bit shift of channel flag 1 red, 2 green, 4 blue, 8 alpha; -1 for others.
int ChannelShift(UInt32 channel) {
  switch (channel) {
    case 1: return 16;
    case 2: return 8;
    case 4: return 0;
    case 8: return 24;
    default: return -1;
  }
}

}  // namespace

bool ClipTwoSource(SizeU sourceSize, SizeU destSize, const RectI& sourceRect, PointI destPoint,
                   RectI* destRectOut, PointI* offsetOut) {
  // 64-bit throughout: script rectangles and points may sit near the
  // 32-bit limits.
  const SInt64 sw = sourceSize.Width, sh = sourceSize.Height;
  const SInt64 tw = destSize.Width, th = destSize.Height;
  const SInt64 dx = SInt64(destPoint.x) - sourceRect.x1, dy = SInt64(destPoint.y) - sourceRect.y1;
  const SInt64 x1 = Max64(Max64(sourceRect.x1, 0) + dx, 0);
  const SInt64 y1 = Max64(Max64(sourceRect.y1, 0) + dy, 0);
  const SInt64 x2 = Min64(Min64(sourceRect.x2, sw) + dx, tw);
  const SInt64 y2 = Min64(Min64(sourceRect.y2, sh) + dy, th);
  if (x1 >= x2 || y1 >= y2) return false;
  // Image sides stay below 2^31, so once the area is non-empty both
  // rectangles and the offset between them fit in 32 bits.
  *destRectOut = RectI(SInt32(x1), SInt32(y1), SInt32(x2), SInt32(y2));
  *offsetOut = PointI(SInt32(dx), SInt32(dy));
  return true;
}

Cxform OpaqueCxform(const Cxform& cxform) {
  Cxform cx = cxform;
  const float alpha = cx.M[Cxform::kMult][3] + cx.M[Cxform::kAdd][3];
  for (int i = 0; i < 3; ++i) {
    cx.M[Cxform::kMult][i] *= alpha;
    cx.M[Cxform::kAdd][i] *= alpha;
  }
  cx.M[Cxform::kMult][3] = 1.0f;
  cx.M[Cxform::kAdd][3] = 0.0f;
  return cx;
}

namespace DrawableLoops {

namespace {

UInt32 ThresholdImpl(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect,
                     PointI destPoint, UInt32 operation, UInt32 threshold, UInt32 color, UInt32 mask,
                     bool copySource, bool spans) {
  const UInt32 u = threshold & mask;
  UInt32 passed = 0;
  ForEachPixel(dest, source, sourceRect, destPoint, [&](UInt32 p, UInt32 d) {
    const UInt32 t = p & mask;
    bool pass = false;
    switch (operation) {
      case 0: pass = t < u; break;
      case 1: pass = t <= u; break;
      case 2: pass = t > u; break;
      case 3: pass = t >= u; break;
      case 4: pass = t == u; break;
      case 5: pass = t != u; break;
      default: break;
    }
    passed += pass ? 1 : 0;
    return pass ? color : (copySource ? p : d);
  }, spans);
  return passed;
}

void ScrollImpl(const LoopImage& image, PointI offset, bool spans) {
  const SizeU size = image.GetSize();
  RectI r;
  PointI d;
  const RectI all(0, 0, SInt32(Min64(size.Width, 0x7FFFFFFF)), SInt32(Min64(size.Height, 0x7FFFFFFF)));
  if (!ClipTwoSource(size, size, all, offset, &r, &d)) return;
  if (spans && DrawableSpans::Scroll(image, r, d)) return;
  Walker s, t;
  if (!s.Begin(image) || !t.Begin(image)) return;
  // Moving down reads rows above: visit from the bottom; moving up, from
  // the top. Likewise for columns within a row.
  const bool up = d.y <= 0, left = d.x <= 0;
  const SInt32 rows = r.Height(), cols = r.Width();
  for (SInt32 i = 0; i < rows; ++i) {
    const SInt32 y = up ? r.y1 + i : r.y2 - 1 - i;
    s.Row(y - d.y);
    t.Row(y);
    for (SInt32 j = 0; j < cols; ++j) {
      const SInt32 x = left ? r.x1 + j : r.x2 - 1 - j;
      t.Set(x, s.Get(x - d.x));
    }
  }
}

void PaletteMapImpl(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect,
                    PointI destPoint, const UInt32 (&table)[1024], UInt32 flags, bool spans) {
  ForEachPixel(dest, source, sourceRect, destPoint, [&](UInt32 p, UInt32) {
    const UInt32 r = Channel(p, 16), g = Channel(p, 8), b = Channel(p, 0), a = Channel(p, 24);
    return ((flags & 1) ? table[r] : r << 16) + ((flags & 2) ? table[256 + g] : g << 8) +
           ((flags & 4) ? table[512 + b] : b) + ((flags & 8) ? table[768 + a] : a << 24);
  }, spans);
}

void MergeImpl(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect,
               PointI destPoint, UInt32 redMult, UInt32 greenMult, UInt32 blueMult, UInt32 alphaMult,
               bool spans) {
  // Above 256, 256 - m would go negative and borrow across channels.
  const UInt32 mult[4] = {blueMult < 256 ? blueMult : 256, greenMult < 256 ? greenMult : 256,
                          redMult < 256 ? redMult : 256, alphaMult < 256 ? alphaMult : 256};
  ForEachPixel(dest, source, sourceRect, destPoint, [&](UInt32 s, UInt32 d) {
    UInt32 out = 0;
    for (int i = 0; i < 4; ++i) {
      const UInt32 m = mult[i];
      out |= ((Channel(s, 8 * i) * m + Channel(d, 8 * i) * (256 - m)) >> 8) << (8 * i);
    }
    return out;
  }, spans);
}

void CopyChannelImpl(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect,
                     PointI destPoint, UInt32 sourceChannel, UInt32 destChannel, bool spans) {
  const int from = ChannelShift(sourceChannel), to = ChannelShift(destChannel);
  if (from < 0 || to < 0) return;
  ForEachPixel(dest, source, sourceRect, destPoint, [&](UInt32 s, UInt32 d) {
    return (d & ~(0xFFu << to)) | (Channel(s, from) << to);
  }, spans);
}

void ColorTransformImpl(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect,
                        PointI destPoint, const Cxform& cxform, bool spans) {
  const Cxform cx = dest.Opaque ? OpaqueCxform(cxform) : cxform;
  RectI r;
  PointI d;
  if (spans && ClipTwoSource(source.GetSize(), dest.GetSize(), sourceRect, destPoint, &r, &d) &&
      DrawableSpans::ColorTransform(dest, source, r, d, cx))
    return;
  ForEachPixel(dest, source, sourceRect, destPoint, [&](UInt32 p, UInt32) {
    const int shifts[4] = {16, 8, 0, 24};  // the transform's order r, g, b, a
    UInt32 out = 0;
    for (int i = 0; i < 4; ++i) {
      float v = (cx.M[Cxform::kAdd][i] + cx.M[Cxform::kMult][i] * float(Channel(p, shifts[i])) / 255.0f) *
                256.0f;
      if (v > 255.0f) v = 255.0f;
      // NaN fails every comparison and lands here too.
      const UInt32 c = v >= 0.0f ? UInt32(v) : 0;
      out |= c << shifts[i];
    }
    return out;
  }, false);
}

// compare of one pair of pixels.
UInt32 ComparePixel(UInt32 p, UInt32 q) {
  if ((p & 0xFFFFFF) == (q & 0xFFFFFF) && (p >> 24) != (q >> 24))
    return (((p >> 24) - (q >> 24)) & 0xFF) << 24 | 0xFFFFFF;
  UInt32 out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) out |= ((Channel(p, shift) - Channel(q, shift)) & 0xFF) << shift;
  return out;
}

void CompareImpl(const LoopImage& dest, const LoopImage& first, const LoopImage& second, bool spans) {
  const SizeU a = first.GetSize(), b = second.GetSize(), c = dest.GetSize();
  const UInt32 w = Min64(Min64(a.Width, b.Width), c.Width);
  const UInt32 h = Min64(Min64(a.Height, b.Height), c.Height);
  if (!w || !h) return;
  const LoopImage* sources[2] = {&first, &second};
  const PointI origins[2] = {PointI(0, 0), PointI(0, 0)};
  if (spans && DrawableSpans::RunSpans(dest, sources, origins, 2, RectI(0, 0, SInt32(w), SInt32(h)),
                                       [](const UInt32* p, const UInt32* q, const UInt32*, UInt32* out, UInt32 n) {
                                         for (UInt32 i = 0; i < n; ++i) out[i] = ComparePixel(p[i], q[i]);
                                       }))
    return;
  Walker s0, s1, t;
  if (!s0.Begin(first) || !s1.Begin(second) || !t.Begin(dest)) return;
  for (UInt32 y = 0; y < h; ++y) {
    s0.Row(SInt32(y));
    s1.Row(SInt32(y));
    t.Row(SInt32(y));
    for (UInt32 x = 0; x < w; ++x) {
      t.Set(SInt32(x), ComparePixel(s0.Get(SInt32(x)), s1.Get(SInt32(x))));
    }
  }
}

void CopyPixelsImpl(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect,
                    PointI destPoint, const LoopImage& alphaImage, PointI alphaPoint,
                    bool mergeAlpha, bool spans) {
  RectI r;
  PointI d;
  if (!ClipTwoSource(source.GetSize(), dest.GetSize(), sourceRect, destPoint, &r, &d)) return;
  const bool hasAlpha = alphaImage.pData != nullptr;
  PointI ad;
  if (hasAlpha) {
    // The alpha image covers a rectangle of the source rectangle's size at
    // alphaPoint; write only where both it and the source have pixels.
    const SInt64 w = SInt64(sourceRect.x2) - sourceRect.x1, h = SInt64(sourceRect.y2) - sourceRect.y1;
    if (w <= 0 || h <= 0) return;
    const RectI alphaRect(alphaPoint.x, alphaPoint.y, SInt32(Min64(SInt64(alphaPoint.x) + w, 0x7FFFFFFF)),
                          SInt32(Min64(SInt64(alphaPoint.y) + h, 0x7FFFFFFF)));
    RectI ar;
    if (!ClipTwoSource(alphaImage.GetSize(), dest.GetSize(), alphaRect, destPoint, &ar, &ad)) return;
    r = RectI(r.x1 > ar.x1 ? r.x1 : ar.x1, r.y1 > ar.y1 ? r.y1 : ar.y1, r.x2 < ar.x2 ? r.x2 : ar.x2,
              r.y2 < ar.y2 ? r.y2 : ar.y2);
    if (r.x1 >= r.x2 || r.y1 >= r.y2) return;
  }
  if (spans && DrawableSpans::CopyPixels(dest, source, hasAlpha ? &alphaImage : nullptr, r, d, ad, mergeAlpha))
    return;
  Walker s, m, t;
  if (!s.Begin(source) || !t.Begin(dest) || (hasAlpha && !m.Begin(alphaImage))) return;
  for (SInt32 y = r.y1; y < r.y2; ++y) {
    s.Row(y - d.y);
    t.Row(y);
    if (hasAlpha) m.Row(y - ad.y);
    for (SInt32 x = r.x1; x < r.x2; ++x) {
      const Color sp(s.Get(x - d.x)), dp(t.Get(x));
      const UInt32 b = hasAlpha ? (sp.GetAlpha() * ((m.Get(x - ad.x) >> 24) + 1)) >> 8 : sp.GetAlpha();
      if (mergeAlpha) {
        t.Set(x, DrawableSpans::MergeOverPixel(sp.Raw, b, dp.Raw));
        continue;
      }
      const UInt32 written = dest.Opaque ? 255 : b;
      UInt32 out = 0;
      if (written) out = Color::Lerp(dp, sp, float(b) / float(written)).Raw & 0xFFFFFF;
      t.Set(x, out | (written << 24));
    }
  }
}

void FillRectImpl(const LoopImage& image, const RectI& rect, UInt32 color, bool spans) {
  RectI r;
  Walker w;
  if (!ClipToImage(image.GetSize(), rect, &r)) return;
  if (spans && DrawableSpans::FillRect(image, r, color)) return;
  if (!w.Begin(image)) return;
  for (SInt32 y = r.y1; y < r.y2; ++y) {
    w.Row(y);
    for (SInt32 x = r.x1; x < r.x2; ++x) w.Set(x, color);
  }
}

}  // namespace

// The row forms, and (Reference) the per-pixel forms they must equal.
UInt32 Threshold(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect, PointI destPoint,
                 UInt32 operation, UInt32 threshold, UInt32 color, UInt32 mask, bool copySource) {
  return ThresholdImpl(dest, source, sourceRect, destPoint, operation, threshold, color, mask, copySource,
                       true);
}
void Scroll(const LoopImage& image, PointI offset) { ScrollImpl(image, offset, true); }
void PaletteMap(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect, PointI destPoint,
                const UInt32 (&table)[1024], UInt32 flags) {
  PaletteMapImpl(dest, source, sourceRect, destPoint, table, flags, true);
}
void Merge(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect, PointI destPoint,
           UInt32 redMult, UInt32 greenMult, UInt32 blueMult, UInt32 alphaMult) {
  MergeImpl(dest, source, sourceRect, destPoint, redMult, greenMult, blueMult, alphaMult, true);
}
void CopyChannel(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect, PointI destPoint,
                 UInt32 sourceChannel, UInt32 destChannel) {
  CopyChannelImpl(dest, source, sourceRect, destPoint, sourceChannel, destChannel, true);
}
void ColorTransform(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect,
                    PointI destPoint, const Cxform& cxform) {
  ColorTransformImpl(dest, source, sourceRect, destPoint, cxform, true);
}
void Compare(const LoopImage& dest, const LoopImage& first, const LoopImage& second) {
  CompareImpl(dest, first, second, true);
}
void CopyPixels(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect, PointI destPoint,
                const LoopImage& alphaImage, PointI alphaPoint, bool mergeAlpha) {
  CopyPixelsImpl(dest, source, sourceRect, destPoint, alphaImage, alphaPoint, mergeAlpha, true);
}
void FillRect(const LoopImage& image, const RectI& rect, UInt32 color) { FillRectImpl(image, rect, color, true); }

namespace Reference {

UInt32 Threshold(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect, PointI destPoint,
                 UInt32 operation, UInt32 threshold, UInt32 color, UInt32 mask, bool copySource) {
  return ThresholdImpl(dest, source, sourceRect, destPoint, operation, threshold, color, mask, copySource,
                       false);
}
void Scroll(const LoopImage& image, PointI offset) { ScrollImpl(image, offset, false); }
void PaletteMap(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect, PointI destPoint,
                const UInt32 (&table)[1024], UInt32 flags) {
  PaletteMapImpl(dest, source, sourceRect, destPoint, table, flags, false);
}
void Merge(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect, PointI destPoint,
           UInt32 redMult, UInt32 greenMult, UInt32 blueMult, UInt32 alphaMult) {
  MergeImpl(dest, source, sourceRect, destPoint, redMult, greenMult, blueMult, alphaMult, false);
}
void CopyChannel(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect, PointI destPoint,
                 UInt32 sourceChannel, UInt32 destChannel) {
  CopyChannelImpl(dest, source, sourceRect, destPoint, sourceChannel, destChannel, false);
}
void ColorTransform(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect,
                    PointI destPoint, const Cxform& cxform) {
  ColorTransformImpl(dest, source, sourceRect, destPoint, cxform, false);
}
void Compare(const LoopImage& dest, const LoopImage& first, const LoopImage& second) {
  CompareImpl(dest, first, second, false);
}
void CopyPixels(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect, PointI destPoint,
                const LoopImage& alphaImage, PointI alphaPoint, bool mergeAlpha) {
  CopyPixelsImpl(dest, source, sourceRect, destPoint, alphaImage, alphaPoint, mergeAlpha, false);
}
void FillRect(const LoopImage& image, const RectI& rect, UInt32 color) { FillRectImpl(image, rect, color, false); }

}  // namespace Reference

}  // namespace DrawableLoops

// DrawableLoops - Single-image loops

namespace {

// Parameter sets of the perlin noise lattice, chosen per channel and seed.
const UInt32 kPerlinSets[8][4] = {
    {67, 19937, 178757, 7978189}, {97, 21701, 100511, 2200591}, {73, 23209, 499321, 9218263},
    {19, 44497, 422861, 6200351}, {59, 43261, 300589, 9299317}, {17, 33461, 475333, 1200809},
    {23, 96557, 457117, 6267011}, {43, 28657, 199669, 2299553},
};

// Galois feedback masks of maximal sequences: entry b runs a register of
// b + 1 bits through every value 1 .. 2^(b + 1) - 1.
const UInt32 kDissolveMasks[] = {
    0x1,    0x3,    0x6,     0xC,     0x14,    0x30,     0x60,     0xB8,     0x110,
    0x240,  0x500,  0xE08,   0x1C80,  0x3802,  0x6000,   0xB400,   0x12000,  0x20400,
    0x72000, 0x90000, 0x140000, 0x300000, 0x420000, 0xE10000, 0x1200000,
};
constexpr UInt32 kDissolveMaskCount = sizeof(kDissolveMasks) / sizeof(kDissolveMasks[0]);

// Truncation toward zero; values past the 32-bit range hold at its ends
// and NaN gives 0.
SInt32 TruncToInt(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483520.0f) return 0x7FFFFF80;
  if (v <= -2147483520.0f) return -0x7FFFFF80;
  return SInt32(v);
}

// A channel value 0..255 from a float; NaN gives 0.
UInt32 ToChannel(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return UInt32(v);
}

// Four lanes, one per channel (red, green, blue, alpha); lane arithmetic
// is that of the scalar types, so each lane gives the pixels one channel
// computed alone would.
typedef UInt32 PerlinU4 __attribute__((vector_size(16)));
typedef SInt32 PerlinI4 __attribute__((vector_size(16)));
typedef float PerlinF4 __attribute__((vector_size(16)));

// Lattice of one perlin octave: coordinates wrap at a period of their own
// when it is not 0 (all integer arithmetic wraps at 32 bits). Each lane
// has the parameter set of its channel.
struct PerlinLattice {
  PerlinU4 Set[4];
  SInt64 PeriodX, PeriodY;

  static UInt32 Wrap(SInt64 v, SInt64 period) {
    if (period && (v < 0 || v >= period)) v = ((v % period) + period) % period;
    return UInt32(UInt64(v));
  }
  // The raw values at wrapped column wx of the row whose wrapped index
  // times Set[0] is rowTerm.
  PerlinF4 Raw(UInt32 wx, PerlinU4 rowTerm) const {
    PerlinU4 n = wx + rowTerm;
    n ^= n << 13;
    const PerlinU4 m = (n * (n * n * Set[1] + Set[2]) + Set[3]) & 0x7FFFFFFFu;
    // m < 2^31: its conversion as a signed value is the same number.
    return 1.0f - __builtin_convertvector(PerlinI4(m), PerlinF4) / 1073741824.0f;
  }
};

// A lattice coordinate split into its cell (truncated toward zero) and the
// cosine weight of its fraction.
struct PerlinColumn {
  SInt32 Cell;
  float Weight;

  static PerlinColumn At(float v) {
    const SInt32 i = TruncToInt(v);
    const float f = v - float(i);
    return PerlinColumn{i, float((1.0 - std::cos(double(f * 3.1415927f))) * 0.5)};
  }
};

// Noise along one row of cells j: the raw values of rows j - 1 .. j + 2
// over a window of four columns, slid along as the cell moves right (the
// columns both windows hold are kept), and the smoothed corners of the
// current cell.
class PerlinRow {
 public:
  PerlinRow(const PerlinLattice& lattice, SInt32 j) : mLattice(lattice) {
    for (int r = 0; r < 4; ++r) mRowTerms[r] = PerlinLattice::Wrap(SInt64(j) + r - 1, lattice.PeriodY) * lattice.Set[0];
  }

  // Cosine-weighted blend of the four smoothed corners around the cell of
  // column, weighted wy down.
  PerlinF4 At(const PerlinColumn& column, float wy) {
    const SInt32 i = column.Cell;
    if (!mValid || i != mCell) {
      // Columns the old window shares with the new one move left.
      const SInt64 step = SInt64(i) - mCell;
      const int kept = mValid && step > 0 && step < 4 ? 4 - int(step) : 0;
      for (int q = 0; q < kept; ++q)
        for (int r = 0; r < 4; ++r) mRaw[q][r] = mRaw[q + 4 - kept][r];
      for (int q = kept; q < 4; ++q) LoadColumn(q, SInt64(i) + q - 1);
      mValid = true;
      mCell = i;
      mS00 = Smooth(0, 1);
      mS10 = Smooth(1, 1);
      mS01 = Smooth(0, 2);
      mS11 = Smooth(1, 2);
    }
    const float wx = column.Weight;
    return (1.0f - wy) * ((1.0f - wx) * mS00 + wx * mS10) + wy * ((1.0f - wx) * mS01 + wx * mS11);
  }

 private:
  void LoadColumn(int q, SInt64 i) {
    const UInt32 wx = PerlinLattice::Wrap(i, mLattice.PeriodX);
    for (int r = 0; r < 4; ++r) mRaw[q][r] = mLattice.Raw(wx, mRowTerms[r]);
  }
  // The 3 x 3 weighted mean around window column q + 1, row r.
  PerlinF4 Smooth(int q, int r) const {
    const PerlinF4 corners = mRaw[q][r - 1] + mRaw[q + 2][r - 1] + mRaw[q][r + 1] + mRaw[q + 2][r + 1];
    const PerlinF4 sides = mRaw[q][r] + mRaw[q + 2][r] + mRaw[q + 1][r - 1] + mRaw[q + 1][r + 1];
    return corners / 16.0f + sides / 8.0f + mRaw[q + 1][r] / 4.0f;
  }

  const PerlinLattice& mLattice;
  PerlinU4 mRowTerms[4];
  // mRaw[q][r]: column mCell + q - 1, row j + r - 1 (when mValid).
  PerlinF4 mRaw[4][4];
  SInt32 mCell = 0;
  bool mValid = false;
  PerlinF4 mS00 = {}, mS10 = {}, mS01 = {}, mS11 = {};
};

// Per octave: coordinate scale, offset and lattice period.
struct PerlinOctave {
  float ScaleX, ScaleY, OffsetX, OffsetY;
  SInt64 PeriodX, PeriodY;
};

// Cells across a stitched octave: the unstitched count rounded, at least 1.
SInt64 StitchPeriod(UInt32 size, float frequency, float base) {
  const double cells = std::fabs(double(size) * frequency / base);
  if (!(cells >= 1.0)) return 1;
  return cells < double(1 << 24) ? SInt64(cells + 0.5) : SInt64(1) << 24;
}

}  // namespace

namespace DrawableLoops {

void Fill(const LoopImage& image, UInt32 color) {
  const SizeU size = image.GetSize();
  FillRect(image, RectI(0, 0, SInt32(Min64(size.Width, 0x7FFFFFFF)), SInt32(Min64(size.Height, 0x7FFFFFFF))),
           color);
}

bool FloodFill(const LoopImage& image, SInt32 x, SInt32 y, UInt32 color) {
  const SizeU size = image.GetSize();
  Walker w;
  if (!Contains(size, x, y) || !w.Begin(image)) return true;
  w.Row(y);
  const UInt32 target = w.Get(x);
  // Filled pixels must stop matching, or the fill never ends. A format
  // may drop channels (24-bit ones store no alpha, A8 only alpha), so the
  // test is on the colour as the image reads it back; writing back what
  // was read restores the pixel.
  w.Set(x, color);
  const UInt32 stored = w.Get(x);
  w.Set(x, target);
  if (stored == target) return true;
  // Seeds of spans still to fill. Each pixel is filled once and is a seed
  // at most twice (from the spans above and below it).
  struct Seed {
    SInt32 X, Y;
  };
  Array<Seed> stack;
  if (!stack.PushBack(Seed{x, y})) return false;
  const SInt32 width = SInt32(size.Width), height = SInt32(size.Height);
  while (!stack.IsEmpty()) {
    const Seed seed = stack[stack.GetSize() - 1];
    stack.PopBack();
    w.Row(seed.Y);
    if (w.Get(seed.X) != target) continue;
    SInt32 left = seed.X, right = seed.X + 1;
    while (left > 0 && w.Get(left - 1) == target) --left;
    while (right < width && w.Get(right) == target) ++right;
    for (SInt32 i = left; i < right; ++i) w.Set(i, color);
    for (SInt32 row = seed.Y - 1; row <= seed.Y + 1; row += 2) {
      if (row < 0 || row >= height) continue;
      w.Row(row);
      bool inRun = false;
      for (SInt32 i = left; i < right; ++i) {
        const bool match = w.Get(i) == target;
        if (match && !inRun && !stack.PushBack(Seed{i, row})) return false;
        inRun = match;
      }
    }
  }
  return true;
}

RectI GetColorBoundsRect(const LoopImage& image, UInt32 mask, UInt32 color, bool findColor) {
  const SizeU size = image.GetSize();
  Walker w;
  if (!w.Begin(image)) return RectI();
  const SInt32 width = SInt32(size.Width), height = SInt32(size.Height);
  SInt32 left = width, top = height, right = 0, bottom = 0;
  for (SInt32 y = 0; y < height; ++y) {
    w.Row(y);
    for (SInt32 x = 0; x < width; ++x) {
      if (((w.Get(x) & mask) == color) != findColor) continue;
      if (x < left) left = x;
      if (y < top) top = y;
      if (x + 1 > right) right = x + 1;
      bottom = y + 1;
    }
  }
  return right ? RectI(left, top, right, bottom) : RectI();
}

UInt32 GetPixel(const LoopImage& image, SInt32 x, SInt32 y) {
  Walker w;
  if (!Contains(image.GetSize(), x, y) || !w.Begin(image)) return 0;
  w.Row(y);
  return w.Read(x);
}

void GetPixels(const LoopImage& image, const RectI& rect, DrawablePixelSink* sink) {
  RectI r;
  Walker w;
  if (!ClipToImage(image.GetSize(), rect, &r) || !w.Begin(image)) return;
  for (SInt32 y = r.y1; y < r.y2; ++y) {
    w.Row(y);
    for (SInt32 x = r.x1; x < r.x2; ++x) sink->Append(w.Read(x));
  }
}

void Histogram(const LoopImage& image, const RectI& rect, UInt32 (&counters)[1024]) {
  RectI r;
  Walker w;
  if (!ClipToImage(image.GetSize(), rect, &r) || !w.Begin(image)) return;
  for (SInt32 y = r.y1; y < r.y2; ++y) {
    w.Row(y);
    for (SInt32 x = r.x1; x < r.x2; ++x) {
      const UInt32 p = w.Get(x);
      ++counters[Channel(p, 16)];
      ++counters[256 + Channel(p, 8)];
      ++counters[512 + Channel(p, 0)];
      ++counters[768 + Channel(p, 24)];
    }
  }
}

bool HitTest(const LoopImage& image, PointI firstPoint, const LoopImage& second, PointI secondPoint,
             UInt32 firstThreshold, UInt32 secondThreshold) {
  const SizeU a = image.GetSize(), b = second.GetSize();
  // The overlap in the shared coordinates, then in this image's.
  const SInt64 x1 = Max64(firstPoint.x, secondPoint.x), y1 = Max64(firstPoint.y, secondPoint.y);
  const SInt64 x2 = Min64(SInt64(firstPoint.x) + a.Width, SInt64(secondPoint.x) + b.Width);
  const SInt64 y2 = Min64(SInt64(firstPoint.y) + a.Height, SInt64(secondPoint.y) + b.Height);
  Walker u, v;
  if (x1 >= x2 || y1 >= y2 || !u.Begin(image) || !v.Begin(second)) return false;
  const SInt64 dx = SInt64(secondPoint.x) - firstPoint.x, dy = SInt64(secondPoint.y) - firstPoint.y;
  const SInt32 left = SInt32(x1 - firstPoint.x), right = SInt32(x2 - firstPoint.x);
  for (SInt32 y = SInt32(y1 - firstPoint.y); y < SInt32(y2 - firstPoint.y); ++y) {
    u.Row(y);
    v.Row(SInt32(y - dy));
    for (SInt32 x = left; x < right; ++x)
      if ((u.Get(x) >> 24) >= firstThreshold && (v.Get(SInt32(x - dx)) >> 24) >= secondThreshold) return true;
  }
  return false;
}

bool HitTestRect(const LoopImage& image, PointI firstPoint, const RectI& rect, UInt32 threshold) {
  RectI r;
  Walker w;
  if (!ClipAt(image.GetSize(), rect, firstPoint, &r) || !w.Begin(image)) return false;
  for (SInt32 y = r.y1; y < r.y2; ++y) {
    w.Row(y);
    for (SInt32 x = r.x1; x < r.x2; ++x)
      if ((w.Get(x) >> 24) >= threshold) return true;
  }
  return false;
}

void Noise(const LoopImage& image, UInt32 seed, UInt32 low, UInt32 high, UInt32 channels, bool greyScale) {
  Walker w;
  if (!w.Begin(image)) return;
  if (low > 255) low = 255;
  if (high > 255) high = 255;
  if (high < low) high = low;
  const float range = float(high - low);
  RandomGenerator random(seed);
  auto next = [&]() { return low + ToChannel(random.NextFloat() * range); };
  const SizeU size = image.GetSize();
  for (UInt32 x = 0; x < size.Width; ++x) {
    for (UInt32 y = 0; y < size.Height; ++y) {
      UInt32 p;
      if (greyScale) {
        const UInt32 v = next();
        const UInt32 a = (channels & 8) ? next() : 255;
        p = (a << 24) | (v << 16) | (v << 8) | v;
      } else {
        const UInt32 r = (channels & 1) ? next() : 0;
        const UInt32 g = (channels & 2) ? next() : 0;
        const UInt32 b = (channels & 4) ? next() : 0;
        const UInt32 a = (channels & 8) ? next() : 255;
        p = (a << 24) | (r << 16) | (g << 8) | b;
      }
      w.Row(SInt32(y));
      w.Set(SInt32(x), p);
    }
  }
}

bool PerlinNoise(const LoopImage& image, const PerlinNoiseParams& params) {
  Walker w;
  if (!w.Begin(image)) return true;
  const SizeU size = image.GetSize();
  if (size.Width == 0 || size.Height == 0) return true;
  const UInt32 octaves =
      params.Octaves < PerlinNoiseParams::kMaxOctaves ? params.Octaves : PerlinNoiseParams::kMaxOctaves;
  const UInt32 offsets =
      params.OffsetCount < PerlinNoiseParams::kMaxOffsets ? params.OffsetCount : PerlinNoiseParams::kMaxOffsets;
  PerlinOctave octave[PerlinNoiseParams::kMaxOctaves];
  float amplitudeSum = 0.0f;
  for (UInt32 k = 0; k < octaves; ++k) {
    const float frequency = float(UInt64(2) << k);
    PerlinOctave& o = octave[k];
    o.OffsetX = k < offsets ? params.Offsets[k].x : 0.0f;
    o.OffsetY = k < offsets ? params.Offsets[k].y : 0.0f;
    o.PeriodX = o.PeriodY = 0;
    o.ScaleX = frequency / params.BaseX;
    o.ScaleY = frequency / params.BaseY;
    if (params.Stitch) {
      // Whole cells across the image, and a lattice that repeats after
      // them, so the right edge continues into the left.
      o.PeriodX = StitchPeriod(size.Width, frequency, params.BaseX);
      o.PeriodY = StitchPeriod(size.Height, frequency, params.BaseY);
      o.ScaleX = size.Width ? float(o.PeriodX) / float(size.Width) : 0.0f;
      o.ScaleY = size.Height ? float(o.PeriodY) / float(size.Height) : 0.0f;
    }
    amplitudeSum += std::ldexp(1.0f, -SInt32(k));
  }
  const UInt32 options = params.GreyScale ? ((params.Channels & 8) | 1) : params.Channels;
  const UInt32 channelCount = image.Opaque ? 3 : 4;
  const int shifts[4] = {16, 8, 0, 24};
  const UInt32 width = size.Width;
  PerlinLattice lattice;
  for (UInt32 c = 0; c < 4; ++c) {
    const UInt32* set = kPerlinSets[(157u * c + 173u * UInt32(params.Seed)) & 7];
    for (int e = 0; e < 4; ++e) lattice.Set[e][c] = set[e];
  }
  // Per octave and column: the cell and its weight, shared by all rows;
  // per column: the sums of the octaves, four channels each.
  Array<PerlinColumn> columns;
  Array<float> totals;
  if (!columns.Resize(UPInt(octaves) * width) || !totals.Resize(UPInt(width) * 4)) return false;
  for (UInt32 k = 0; k < octaves; ++k)
    for (UInt32 x = 0; x < width; ++x)
      columns[UPInt(k) * width + x] = PerlinColumn::At(float(x) * octave[k].ScaleX + octave[k].OffsetX);
  for (UInt32 y = 0; y < size.Height; ++y) {
    for (UPInt n = 0; n < totals.GetSize(); ++n) totals[n] = 0.0f;
    for (UInt32 k = 0; k < octaves; ++k) {
      const PerlinOctave& o = octave[k];
      lattice.PeriodX = o.PeriodX;
      lattice.PeriodY = o.PeriodY;
      const PerlinColumn down = PerlinColumn::At(float(y) * o.ScaleY + o.OffsetY);
      PerlinRow cells(lattice, down.Cell);
      const float amplitude = std::ldexp(1.0f, -SInt32(k));
      const PerlinColumn* column = &columns[UPInt(k) * width];
      for (UInt32 x = 0; x < width; ++x) {
        const PerlinF4 v = cells.At(column[x], down.Weight);
        PerlinF4 t;
        std::memcpy(&t, &totals[UPInt(x) * 4], sizeof t);
        if (params.Fractal) {
          t += amplitude * (v + 1.0f) * 0.5f;
        } else {
          const PerlinF4 magnitude = PerlinF4(PerlinU4(v) & 0x7FFFFFFFu);
          t += amplitude * magnitude;
        }
        std::memcpy(&totals[UPInt(x) * 4], &t, sizeof t);
      }
    }
    w.Row(SInt32(y));
    for (UInt32 x = 0; x < width; ++x) {
      UInt32 p = 0xFF000000u;
      for (UInt32 c = 0; c < channelCount; ++c) {
        if (!(options & (1u << c))) continue;
        const UInt32 value = octaves ? ToChannel(totals[UPInt(x) * 4 + c] / amplitudeSum * 255.0f) : 0;
        if (params.GreyScale && c == 0) {
          p = (p & 0xFF000000u) | (value << 16) | (value << 8) | value;
        } else {
          p = (p & ~(0xFFu << shifts[c])) | (value << shifts[c]);
        }
      }
      w.Set(SInt32(x), p);
    }
  }
  return true;
}

SInt32 PixelDissolve(const LoopImage& dest, const LoopImage& source, bool sameImage, const RectI& sourceRect,
                     PointI destPoint, SInt32 seed, UInt32 count, UInt32 fillColor) {
  RectI area;
  PointI offset(0, 0);
  if (!ClipTwoSource(sameImage ? dest.GetSize() : source.GetSize(), dest.GetSize(), sourceRect, destPoint, &area,
                     &offset))
    return seed;
  // A negative register keeps its sign bit and would never reach the
  // area. Seed 0 starts at register 1 with that register's own pixel
  // written first.
  if (seed < 0) return seed;
  const bool fromZero = seed == 0;
  const UInt64 width = UInt64(area.Width()), n = width * UInt64(area.Height());
  UInt32 bits = 0;
  if (n >= 2)
    for (bits = 1; (UInt64(1) << bits) < n;) ++bits;
  if (bits >= kDissolveMaskCount) return seed;
  const SInt32 mask = SInt32(kDissolveMasks[bits]);
  // The visited positions repeat every n steps; past the first n only the
  // final register matters, and every pixel is already written.
  UInt64 steps = UInt64(count);
  if (steps > n) steps = n + (steps - n) % n;
  Walker t, s;
  if (!t.Begin(dest) || (!sameImage && !s.Begin(source))) return seed;
  const auto write = [&](SInt32 r) {
    const UInt64 k = UInt32(r) - 1;
    const SInt32 x = area.x1 + SInt32(k % width), y = area.y1 + SInt32(k / width);
    t.Row(y);
    if (sameImage) {
      t.Set(x, fillColor);
    } else {
      s.Row(y - offset.y);
      t.Set(x, s.Get(x - offset.x));
    }
  };
  SInt32 reg = fromZero ? 1 : seed;
  if (fromZero) write(reg);
  if (count == 0) return seed;
  for (UInt64 i = 0; i < steps; ++i) {
    do {
      reg = (reg >> 1) ^ ((reg & 1) ? mask : 0);
      // A seed wider than the register shifts down first and may land on 0.
      if (reg == 0) reg = 1;
    } while (UInt64(UInt32(reg)) > n);
    write(reg);
  }
  return reg;
}

void SetPixel(const LoopImage& image, SInt32 x, SInt32 y, UInt32 color, bool withAlpha) {
  Walker w;
  if (!Contains(image.GetSize(), x, y) || !w.Begin(image)) return;
  w.Row(y);
  if (!withAlpha) color = (color & 0xFFFFFFu) | (w.Get(x) & 0xFF000000u);
  w.Set(x, color);
}

bool SetPixels(const LoopImage& image, const RectI& rect, DrawablePixelSource* input) {
  RectI r;
  if (!ClipToImage(image.GetSize(), rect, &r)) return true;
  Walker w;
  if (!w.Begin(image)) return false;
  const UPInt count = input->GetCount();
  UPInt used = 0;
  for (SInt32 y = r.y1; y < r.y2; ++y) {
    w.Row(y);
    for (SInt32 x = r.x1; x < r.x2; ++x) {
      if (used == count) return false;
      ++used;
      w.Set(x, input->Next());
    }
  }
  return true;
}

}  // namespace DrawableLoops
}  // namespace Render
}  // namespace Ambrel
