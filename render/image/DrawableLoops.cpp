#include "render/image/DrawableLoops.h"

namespace Ambrel {
namespace Render {

namespace {

SInt64 Max64(SInt64 a, SInt64 b) { return a > b ? a : b; }
SInt64 Min64(SInt64 a, SInt64 b) { return a < b ? a : b; }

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
  void Set(SInt32 x, UInt32 argb) const {
    pImage->pAccess->SetPixel(Cursor, UInt32(x), pImage->Opaque ? (argb | 0xFF000000u) : argb);
  }
};

// Runs fn(sourcePixel, destPixel) -> result over the clipped destination
// rectangle, rows from the top, each from the left.
template <typename Fn>
void ForEachPixel(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect,
                  PointI destPoint, Fn fn) {
  RectI r;
  PointI d;
  if (!ClipTwoSource(source.GetSize(), dest.GetSize(), sourceRect, destPoint, &r, &d)) return;
  Walker s, t;
  if (!s.Begin(source) || !t.Begin(dest)) return;
  for (SInt32 y = r.y1; y < r.y2; ++y) {
    s.Row(y - d.y);
    t.Row(y);
    for (SInt32 x = r.x1; x < r.x2; ++x) t.Set(x, fn(s.Get(x - d.x), t.Get(x)));
  }
}

UInt32 Channel(UInt32 p, int shift) { return (p >> shift) & 0xFF; }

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

namespace DrawableLoops {

void Threshold(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect,
               PointI destPoint, UInt32 operation, UInt32 threshold, UInt32 color, UInt32 mask) {
  const UInt32 u = threshold & mask;
  ForEachPixel(dest, source, sourceRect, destPoint, [&](UInt32 p, UInt32) {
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
    return pass ? color : p;
  });
}

void Scroll(const LoopImage& image, PointI offset) {
  const SizeU size = image.GetSize();
  RectI r;
  PointI d;
  const RectI all(0, 0, SInt32(Min64(size.Width, 0x7FFFFFFF)), SInt32(Min64(size.Height, 0x7FFFFFFF)));
  if (!ClipTwoSource(size, size, all, offset, &r, &d)) return;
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

void PaletteMap(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect,
                PointI destPoint, const UInt32 (&table)[1024], UInt32 flags) {
  ForEachPixel(dest, source, sourceRect, destPoint, [&](UInt32 p, UInt32) {
    const UInt32 r = Channel(p, 16), g = Channel(p, 8), b = Channel(p, 0), a = Channel(p, 24);
    return ((flags & 1) ? table[r] : r << 16) + ((flags & 2) ? table[256 + g] : g << 8) +
           ((flags & 4) ? table[512 + b] : b) + ((flags & 8) ? table[768 + a] : a << 24);
  });
}

void Merge(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect,
           PointI destPoint, UInt32 redMult, UInt32 greenMult, UInt32 blueMult, UInt32 alphaMult) {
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
  });
}

void CopyChannel(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect,
                 PointI destPoint, UInt32 sourceChannel, UInt32 destChannel) {
  const int from = ChannelShift(sourceChannel), to = ChannelShift(destChannel);
  if (from < 0 || to < 0) return;
  ForEachPixel(dest, source, sourceRect, destPoint, [&](UInt32 s, UInt32 d) {
    return (d & ~(0xFFu << to)) | (Channel(s, from) << to);
  });
}

void ColorTransform(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect,
                    PointI destPoint, const Cxform& cxform) {
  Cxform cx = cxform;
  if (dest.Opaque) {
    const float alpha = cx.M[Cxform::kMult][3] + cx.M[Cxform::kAdd][3];
    for (int i = 0; i < 3; ++i) {
      cx.M[Cxform::kMult][i] *= alpha;
      cx.M[Cxform::kAdd][i] *= alpha;
    }
    cx.M[Cxform::kMult][3] = 1.0f;
    cx.M[Cxform::kAdd][3] = 0.0f;
  }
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
  });
}

void Compare(const LoopImage& dest, const LoopImage& first, const LoopImage& second) {
  const SizeU a = first.GetSize(), b = second.GetSize(), c = dest.GetSize();
  const UInt32 w = Min64(Min64(a.Width, b.Width), c.Width);
  const UInt32 h = Min64(Min64(a.Height, b.Height), c.Height);
  if (!w || !h) return;
  Walker s0, s1, t;
  if (!s0.Begin(first) || !s1.Begin(second) || !t.Begin(dest)) return;
  for (UInt32 y = 0; y < h; ++y) {
    s0.Row(SInt32(y));
    s1.Row(SInt32(y));
    t.Row(SInt32(y));
    for (UInt32 x = 0; x < w; ++x) {
      const UInt32 p = s0.Get(SInt32(x)), q = s1.Get(SInt32(x));
      UInt32 out;
      if ((p & 0xFFFFFF) == (q & 0xFFFFFF) && (p >> 24) != (q >> 24)) {
        out = (((p >> 24) - (q >> 24)) & 0xFF) << 24 | 0xFFFFFF;
      } else {
        out = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8)
          out |= ((Channel(p, shift) - Channel(q, shift)) & 0xFF) << shift;
      }
      t.Set(SInt32(x), out);
    }
  }
}

void CopyPixels(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect,
                PointI destPoint, const LoopImage& alphaImage, PointI alphaPoint,
                bool mergeAlpha) {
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
  Walker s, m, t;
  if (!s.Begin(source) || !t.Begin(dest) || (hasAlpha && !m.Begin(alphaImage))) return;
  for (SInt32 y = r.y1; y < r.y2; ++y) {
    s.Row(y - d.y);
    t.Row(y);
    if (hasAlpha) m.Row(y - ad.y);
    for (SInt32 x = r.x1; x < r.x2; ++x) {
      const Color sp(s.Get(x - d.x)), dp(t.Get(x));
      const UInt32 b = hasAlpha ? (sp.GetAlpha() * ((m.Get(x - ad.x) >> 24) + 1)) >> 8 : sp.GetAlpha();
      const UInt32 c = mergeAlpha ? UInt32(float(b) + dp.GetAlpha() / 255.0f * float(255 - b)) : b;
      const UInt32 written = dest.Opaque ? 255 : c;
      UInt32 out = 0;
      if (written) out = Color::Lerp(dp, sp, float(b) / float(written)).Raw & 0xFFFFFF;
      t.Set(x, out | (written << 24));
    }
  }
}

}  // namespace DrawableLoops
}  // namespace Render
}  // namespace Ambrel
