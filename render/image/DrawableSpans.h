// Row-wise forms of the drawing loops (DrawableLoops) for images whose
// pixels the software accessor reads: spans of a row are converted to and
// from 0xAARRGGBB arrays in chunks (B8G8R8A8 rows on 4-byte boundaries are
// used in place) and handed to span kernels, SSE2 ones for fills, copies,
// merges over and colour transforms. Each form gives, pixel for pixel, what
// the per-pixel loop over the accessor gives; a false answer (no span form
// for an image, or a source sharing the destination's pixels in a way the
// per-pixel order would show) leaves the work to that loop.
#ifndef AMBREL_RENDER_IMAGE_DRAWABLESPANS_H
#define AMBREL_RENDER_IMAGE_DRAWABLESPANS_H

#include <cstring>

#include "render/Cxform.h"
#include "render/image/DrawableLoops.h"

namespace Ambrel {
namespace Render {
namespace DrawableSpans {

// Pixels per chunk of a span.
constexpr UInt32 kChunk = 256;

// Plane 0 of a loop image as rows of bytes. Invariant once Begin has
// succeeded: Bytes is the format's pixel size, every row of Height holds
// Width pixels within Size bytes from pData.
struct SpanImage {
  UInt8* pData = nullptr;
  UPInt Pitch = 0, Size = 0;
  UInt32 Width = 0, Height = 0;
  UInt32 Format = 0, Bytes = 0;
  bool Opaque = false;
  // B8G8R8A8 with every row on a 4-byte boundary: a row is an array of
  // 0xAARRGGBB words.
  bool Words = false;

  // false unless image's accessor is the software one and reads its format.
  bool Begin(const LoopImage& image);
  UInt8* Row(SInt32 y) const {
    AMB_ASSERT(y >= 0 && UInt32(y) < Height);
    return pData + UPInt(y) * Pitch;
  }
  // Pixels x1 to x2 (exclusive) of a row lie inside the image.
  bool HoldsColumns(SInt64 x1, SInt64 x2) const { return x1 >= 0 && x1 <= x2 && x2 <= SInt64(Width); }
  UInt32* WordRow(SInt32 y) const { return reinterpret_cast<UInt32*>(Row(y)); }
  // A row's words as the loops read them, without conversion.
  bool ReadsInPlace() const { return Words && !Opaque; }
  bool Overlaps(const SpanImage& o) const {
    return pData < o.pData + o.Size && o.pData < pData + Size;
  }
  bool SameView(const SpanImage& o) const {
    return pData == o.pData && Pitch == o.Pitch && Format == o.Format && Width == o.Width && Height == o.Height;
  }
};

// n pixels from x of row as 0xAARRGGBB, alpha 255 when the image is opaque.
void Load(const SpanImage& image, const UInt8* row, SInt32 x, UInt32 n, UInt32* out);
// Writes n pixels at x of row, alpha 255 when the image is opaque.
void Store(const SpanImage& image, UInt8* row, SInt32 x, UInt32 n, const UInt32* in);

// Runs kernel(s0, s1, d, out, n) over the destination rectangle r, rows from
// the top, in chunks from the left: s0 and s1 the pixels of sources[0] and
// sources[1] at (x - offsets[i].x, y - offsets[i].y) (s1 null with one
// source), d the destination's, out where the results go (d itself or a
// buffer; out[i] is written after d[i] and every source pixel i are read).
// r must lie inside the destination and, moved by each offset, inside its
// source.
template <typename Kernel>
bool RunSpans(const LoopImage& dest, const LoopImage* const* sources, const PointI* offsets, UInt32 count,
              const RectI& r, Kernel kernel) {
  SpanImage t, s[2];
  if (!t.Begin(dest) || count > 2) return false;
  bool copySource[2] = {false, false};
  for (UInt32 i = 0; i < count; ++i) {
    if (!s[i].Begin(*sources[i])) return false;
    if (!t.Overlaps(s[i])) continue;
    // A source that shares the destination's pixels is read before each
    // chunk is written; the per-pixel order reads written pixels only when
    // the source lies above, or left on the same rows.
    const PointI o = offsets[i];
    if (!t.SameView(s[i]) || o.y > 0 || (o.y == 0 && o.x > 0)) return false;
    copySource[i] = o.x != 0 || o.y != 0;
  }
  AMB_ASSERT(t.HoldsColumns(r.x1, r.x2));
  for (UInt32 i = 0; i < count; ++i)
    AMB_ASSERT(s[i].HoldsColumns(SInt64(r.x1) - offsets[i].x, SInt64(r.x2) - offsets[i].x));
  UInt32 sourceBuffer[2][kChunk], destBuffer[kChunk];
  for (SInt32 y = r.y1; y < r.y2; ++y) {
    const UInt8* sourceRow[2] = {nullptr, nullptr};
    for (UInt32 i = 0; i < count; ++i) sourceRow[i] = s[i].Row(y - offsets[i].y);
    UInt8* destRow = t.Row(y);
    for (SInt32 x = r.x1; x < r.x2;) {
      const UInt32 n = UInt32(r.x2 - x) < kChunk ? UInt32(r.x2 - x) : kChunk;
      const UInt32* sp[2] = {nullptr, nullptr};
      for (UInt32 i = 0; i < count; ++i) {
        const SInt32 sx = x - offsets[i].x;
        if (s[i].ReadsInPlace() && !copySource[i]) {
          sp[i] = reinterpret_cast<const UInt32*>(sourceRow[i]) + sx;
        } else {
          Load(s[i], sourceRow[i], sx, n, sourceBuffer[i]);
          sp[i] = sourceBuffer[i];
        }
      }
      if (t.ReadsInPlace()) {
        UInt32* d = t.WordRow(y) + x;
        kernel(sp[0], sp[1], d, d, n);
      } else {
        Load(t, destRow, x, n, destBuffer);
        kernel(sp[0], sp[1], destBuffer, destBuffer, n);
        Store(t, destRow, x, n, destBuffer);
      }
      x += SInt32(n);
    }
  }
  return true;
}

// Per pixel fn(source, dest) -> result over one source.
template <typename Fn>
bool RunPixels(const LoopImage& dest, const LoopImage& source, const RectI& r, PointI offset, Fn fn) {
  const LoopImage* sources[1] = {&source};
  return RunSpans(dest, sources, &offset, 1, r,
                  [&fn](const UInt32* s, const UInt32*, const UInt32* d, UInt32* out, UInt32 n) {
                    for (UInt32 i = 0; i < n; ++i) out[i] = fn(s[i], d[i]);
                  });
}

// The rectangle r (inside the image) set to color.
bool FillRect(const LoopImage& image, const RectI& r, UInt32 color);
// copyPixels over r (inside all three images): source at offset, alpha
// image (null for none) at alphaOffset.
bool CopyPixels(const LoopImage& dest, const LoopImage& source, const LoopImage* alphaImage, const RectI& r,
                PointI offset, PointI alphaOffset, bool mergeAlpha);
// colorTransform over r with cx (already made opaque for an opaque
// destination).
bool ColorTransform(const LoopImage& dest, const LoopImage& source, const RectI& r, PointI offset, const Cxform& cx);
// The image's pixels moved by offset within itself over r (the clipped
// destination rectangle).
bool Scroll(const LoopImage& image, const RectI& r, PointI offset);

// The span kernels, over arrays of 0xAARRGGBB words (out may be d).
// copyPixels without merging: b the source alpha (times the alpha image's
// alpha + 1, over 256, with m), written alpha b or 255 for an opaque
// destination, colour from d towards s by b over that alpha.
void CopySpan(const UInt32* s, const UInt32* m, const UInt32* d, UInt32* out, UInt32 n, bool destOpaque);
// The blocks a kernel uses: none (the scalar arithmetic), SSE2, AVX2 (only
// where HasAVX2), or the widest the processor has.
enum class KernelWidth { Scalar, SSE2, AVX2, Widest };
bool HasAVX2();
// source's colour at alpha a over dest, as stored pixels blend: both
// colours multiplied by their alphas (rounded as StoredTranslucent does),
// dest's alpha and colours then scaled by (255 - a) / 255 and truncated,
// and added. The result is the straight colour whose stored form is that
// sum; an opaque dest's alpha stays 255.
UInt32 MergeOverPixel(UInt32 source, UInt32 a, UInt32 dest);
// copyPixels merging: MergeOverPixel of s at alpha b over d.
void MergeOverSpan(const UInt32* s, const UInt32* m, const UInt32* d, UInt32* out, UInt32 n,
                   KernelWidth width = KernelWidth::Widest);
// Per channel table[channel][value] (each entry shifted into its channel's
// place: blue 0, green 1, red 2, alpha 3), ORed; with keepAlpha the alpha
// bits as they are instead of table[3] (the same words when table[3][c] is
// c << 24 for every c).
void TableSpan(const UInt32 (&table)[4][256], const UInt32* s, UInt32* out, UInt32 n, bool keepAlpha = false);

}  // namespace DrawableSpans
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_IMAGE_DRAWABLESPANS_H
