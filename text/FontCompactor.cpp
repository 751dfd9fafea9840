/*
 * Builds a compact font block by appending to one paged buffer and patching a few header fields in
 * place. Each glyph's outline is gathered as vertices and contours, normalized one contour at a
 * time, then written by EndGlyph as bounds, contour count, start points and edge blocks. Sharing
 * works on bytes already written: the new tail is hashed, compared with earlier ranges and cut off
 * if it repeats one. Codes, advances and kerning wait in arrays until EndFont appends them after
 * the glyph records, and a failed append makes the whole result fail.
 */
#include "text/FontCompactor.h"

#include "kernel/Sort.h"
#include "render/ShapeData.h"
#include "text/CompactFont.h"
#include "text/GlyphPath.h"

#include <cstring>

namespace Ambrel {
namespace Vyx {

namespace {
// Keeps the low 15 bits and sign-extends them, giving -16384 to 16383: -1 stays -1, and 16384
// wraps to -16384.
SInt32 CutX(SInt32 x) { return ((x & 0x7FFF) ^ 0x4000) - 0x4000; }
SInt32 CutY(SInt32 y) { return SInt32(SInt16(UInt16(y))); }
bool InRange(SInt32 lo, SInt32 hi, UInt32 bits) {
  const SInt32 min = -(SInt32(1) << (bits - 1));
  return lo >= min && hi <= -min - 1;
}
// Halves away from zero.
SInt32 RoundToUnit(float v) { return SInt32(v < 0 ? v - 0.5f : v + 0.5f); }
}  // namespace

// FontCompactor - Output

void FontCompactor::Append(const UInt8* bytes, UInt32 count) {
  if (!mpOutput->Append(bytes, count)) mFailed = true;
}

void FontCompactor::AppendU16(UInt32 v) {
  const UInt8 b[2] = {UInt8(v), UInt8(v >> 8)};
  Append(b, 2);
}

void FontCompactor::AppendU32(UInt32 v) {
  const UInt8 b[4] = {UInt8(v), UInt8(v >> 8), UInt8(v >> 16), UInt8(v >> 24)};
  Append(b, 4);
}

// The low bit of the first byte tells the length: 0 for one byte with 7 signed bits, 1 for two
// bytes with 15. So 5 is 0x0A, and 100, beyond 63, is 0xC9 0x00.
void FontCompactor::AppendSI15(SInt32 v) {
  if (v >= -64 && v <= 63) {
    const UInt8 b = UInt8(UInt32(v) << 1);
    Append(&b, 1);
  } else {
    const UInt8 b[2] = {UInt8(((UInt32(v) & 0x7F) << 1) | 1), UInt8(UInt32(v) >> 7)};
    Append(b, 2);
  }
}

void FontCompactor::AppendUI15(UInt32 v) {
  if (v < 128) {
    const UInt8 b = UInt8(v << 1);
    Append(&b, 1);
  } else {
    const UInt8 b[2] = {UInt8((v << 1) | 1), UInt8(v >> 7)};
    Append(b, 2);
  }
}

// The low two bits hold the number of extra bytes, leaving 6, 14, 22 or 30 bits for v. 1000 needs
// one extra: 1000 * 4 + 1 = 0x0FA1, stored as 0xA1 0x0F.
void FontCompactor::AppendUI30(UInt32 v) {
  const UInt32 k = v < 64 ? 0 : v < 16384 ? 1 : v < 4194304 ? 2 : 3;
  const UInt8 b[4] = {UInt8((v << 2) | k), UInt8(v >> 6), UInt8(v >> 14), UInt8(v >> 22)};
  Append(b, k + 1);
}

void FontCompactor::WriteU32At(UInt32 offset, UInt32 v) {
  const UInt8 b[4] = {UInt8(v), UInt8(v >> 8), UInt8(v >> 16), UInt8(v >> 24)};
  // After a failed append the offset may not exist in the buffer, so nothing is patched.
  if (!mFailed) mpOutput->WriteAt(offset, b, 4);
}

// FontCompactor - Font

void FontCompactor::StartFont(const char* name, UInt32 flags, UInt32 nominalSize, SInt32 ascent,
                              SInt32 descent, SInt32 leading) {
  const char* n = name ? name : "";
  Append(reinterpret_cast<const UInt8*>(n), UInt32(std::strlen(n)) + 1);
  mHeaderPos = mpOutput->GetSize();
  AppendU16(flags);
  AppendU16(nominalSize);
  AppendU16(UInt32(ascent));
  AppendU16(UInt32(descent));
  AppendU16(UInt32(leading));
  mCountsPos = mpOutput->GetSize();
  // Placeholders for the glyph count and data size, which EndGlyph rewrites after each glyph.
  AppendU32(0);
  AppendU32(0);
  mCodeSet.Clear();
  mGlyphTable.Clear();
  mKerning.Clear();
  mGlyphDataSize = 0;
  mGlyphCount = 0;
}

void FontCompactor::SetMetrics(SInt32 ascent, SInt32 descent, SInt32 leading) {
  if (mFailed) return;
  // Offset 4 skips the flags and nominal size, two bytes each.
  const UInt8 b[6] = {UInt8(ascent), UInt8(ascent >> 8), UInt8(descent), UInt8(descent >> 8),
                      UInt8(leading), UInt8(leading >> 8)};
  mpOutput->WriteAt(mHeaderPos + 4, b, 6);
}

void FontCompactor::SetGlyphCode(UInt32 glyph, UInt16 code) {
  if (glyph >= mGlyphTable.GetSize()) return;
  mGlyphTable[glyph].Code = code;
  // AddKerningPair consults this set, so codes must be given before the pairs that use them.
  if (!mCodeSet.Get(code)) mCodeSet.Add(code);
}

void FontCompactor::SetGlyphAdvance(UInt32 glyph, UInt16 advance) {
  if (glyph < mGlyphTable.GetSize()) mGlyphTable[glyph].Advance = advance;
}

void FontCompactor::AddKerningPair(UInt16 code1, UInt16 code2, SInt32 adjustment) {
  if (mCodeSet.Get(code1) && mCodeSet.Get(code2)) mKerning.PushBack(KerningEntry{code1, code2, adjustment});
}

void FontCompactor::EndFont() {
  for (const GlyphEntry& e : mGlyphTable) {
    AppendU16(e.Code);
    AppendU16(e.Advance);
    AppendU32(e.Offset);
  }
  Alg::QuickSort(mKerning.GetDataPtr(), mKerning.GetSize(), [](const KerningEntry& a, const KerningEntry& b) {
    return a.Code1 != b.Code1 ? a.Code1 < b.Code1 : a.Code2 < b.Code2;
  });
  AppendUI30(UInt32(mKerning.GetSize()));
  for (const KerningEntry& k : mKerning) {
    AppendU16(k.Code1);
    AppendU16(k.Code2);
    AppendU16(UInt32(k.Adjustment));
  }
}

// FontCompactor - Contours

void FontCompactor::StartGlyph() {
  mVertices.Truncate(0);
  mContours.Truncate(0);
}

void FontCompactor::MoveTo(SInt32 x, SInt32 y) {
  // The previous contour is normalized first, because that may shorten mVertices, whose size
  // becomes the new contour's First.
  if (!mContours.IsEmpty()) NormalizeContour();
  mContours.PushBack(Contour{UInt32(mVertices.GetSize()), 1});
  mVertices.PushBack(Vertex{CutX(x), CutY(y), false});
}

void FontCompactor::LineTo(SInt32 x, SInt32 y) {
  if (mContours.IsEmpty()) return;  // no move yet: nothing to join
  const Vertex v{CutX(x), CutY(y), false};
  Contour& c = mContours.Back();
  if (c.Count > 0 && mVertices.Back().SamePoint(v)) return;
  if (mVertices.PushBack(v)) ++c.Count;
}

void FontCompactor::QuadTo(SInt32 cx, SInt32 cy, SInt32 x, SInt32 y) {
  if (mContours.IsEmpty()) return;
  cx = CutX(cx), cy = CutY(cy), x = CutX(x), y = CutY(y);
  const Vertex& p = mVertices.Back();
  // Twice the triangle's area; 64 bits hold the product of 16-bit deltas.
  const SInt64 area = SInt64(cx - x) * (y - p.Y) - SInt64(cy - y) * (x - p.X);
  // A control point almost on the chord makes a line: from (0,0) by (2,1) to (4,0) the value is
  // -4. A curve that ends where it began gives 0, and LineTo then drops it as a repeated point.
  if (area >= -5 && area <= 5) {
    LineTo(x, y);
    return;
  }
  if (mVertices.PushBack(Vertex{cx, cy, true}) && mVertices.PushBack(Vertex{x, y, false})) {
    mContours.Back().Count += 2;
  }
}

void FontCompactor::NormalizeContour() {
  Contour& c = mContours.Back();
  Vertex* v = mVertices.GetDataPtr() + c.First;
  // Dropping the closing vertex can leave a control point last; its curve then ends at vertex 0,
  // which is why Next wraps. A line out and back, (0,0) (10,0) (0,0), shrinks to two vertices and
  // vanishes.
  if (c.Count > 1 && !v[c.Count - 1].Control && v[c.Count - 1].SamePoint(v[0])) {
    --c.Count;
    mVertices.Truncate(c.First + c.Count);
  }
  if (c.Count <= 2) {
    mVertices.Truncate(c.First);
    mContours.PopBack();
    return;
  }
  // The top-left of the first vertex and the ends of straight lines.
  UInt32 best = 0;
  for (UInt32 i = 1; i < c.Count; ++i) {
    // Only a vertex reached by a line may become the new start. The vertex before it is then no
    // control point, so the rotation can't split a control point from its end.
    if (v[i].Control || v[i - 1].Control) continue;
    if (v[i].Y < v[best].Y || (v[i].Y == v[best].Y && v[i].X < v[best].X)) best = i;
  }
  if (best == 0) return;
  mScratch.Truncate(0);
  for (UInt32 step = 0; step < c.Count; ++step) {
    const UInt32 i = (best + step) % c.Count;
    // A control point is copied with its end, which may be vertex 0, and the extra step skips that
    // end.
    if (v[i].Control) {
      mScratch.PushBack(v[i]);
      mScratch.PushBack(v[(i + 1) % c.Count]);
      ++step;
    } else if (mScratch.IsEmpty() || !mScratch.Back().SamePoint(v[i])) {
      mScratch.PushBack(v[i]);
    }
  }
  // The rotation never adds vertices: it fits where the contour was.
  AMB_ASSERT(mScratch.GetSize() <= c.Count);
  c.Count = UInt32(mScratch.GetSize());
  std::memcpy(v, mScratch.GetDataPtr(), c.Count * sizeof(Vertex));
  mVertices.Truncate(c.First + c.Count);
}

void FontCompactor::ComputeBounds(SInt32* box) const {
  box[0] = box[1] = 0x3FFF;
  box[2] = box[3] = -0x3FFF;
  auto extend = [&](SInt32 x, SInt32 y) {
    if (x < box[0]) box[0] = x;
    if (y < box[1]) box[1] = y;
    if (x > box[2]) box[2] = x;
    if (y > box[3]) box[3] = y;
  };
  for (const Contour& c : mContours) {
    for (UInt32 i = 0; i < c.Count; ++i) {
      const Vertex& v = mVertices[c.First + i];
      if (!v.Control) {
        extend(v.X, v.Y);
        continue;
      }
      // Vertex 0 is never a control point, so i - 1 stays inside the contour.
      const Vertex& p0 = mVertices[c.First + i - 1];
      const Vertex& p1 = Next(c, i);
      const float c0[2] = {float(v.X), float(v.Y)};
      const float a[2] = {float(p0.X), float(p0.Y)};
      const float b[2] = {float(p1.X), float(p1.Y)};
      for (int axis = 0; axis < 2; ++axis) {
        // Per axis, the curve turns at t = (c - a) / (2c - a - b). With a = 0, c = 10, b = 0 that
        // is 0.5, where the curve reaches 5, so the box takes 5 and not the control's 10. A zero
        // divisor means no turning point.
        const float den = 2 * c0[axis] - a[axis] - b[axis];
        if (den == 0) continue;
        const float t = (c0[axis] - a[axis]) / den;
        if (!(t > 0 && t < 1)) continue;
        const float x = (a[0] + (c0[0] - a[0]) * t) + ((c0[0] + (b[0] - c0[0]) * t) - (a[0] + (c0[0] - a[0]) * t)) * t;
        const float y = (a[1] + (c0[1] - a[1]) * t) + ((c0[1] + (b[1] - c0[1]) * t) - (a[1] + (c0[1] - a[1]) * t)) * t;
        extend(RoundToUnit(x), RoundToUnit(y));
      }
    }
  }
}

void FontCompactor::WriteContourEdges(const Contour& c) {
  UInt32 edges = 0;
  for (UInt32 i = 1; i < c.Count; ++i) {
    if (mVertices[c.First + i].Control) ++i;
    ++edges;
  }
  // The doubled count keeps the low bit 0, marking edges that follow in place; EndGlyph writes an
  // odd number for a reference. The closing straight line isn't written as an edge.
  AppendUI30(edges * 2);
  SInt32 px = mVertices[c.First].X, py = mVertices[c.First].Y;
  UInt8 record[17];
  for (UInt32 i = 1; i < c.Count; ++i) {
    const Vertex& v = mVertices[c.First + i];
    UInt32 size;
    if (v.Control) {
      const Vertex& e = Next(c, i);
      // The end is relative to the control point, not to the pen. The widest field sets the width
      // for all four: 10, -3, 40, 2 need 7 bits (-64 to 63), so k is 1.
      const SInt32 f[4] = {v.X - px, v.Y - py, e.X - v.X, e.Y - v.Y};
      SInt32 lo = f[0], hi = f[0];
      for (SInt32 x : f) {
        if (x < lo) lo = x;
        if (x > hi) hi = x;
      }
      UInt32 k = 0;
      static const UInt32 kWidths[8] = {5, 7, 9, 11, 13, 15, 17, 19};
      while (k < 7 && !InRange(lo, hi, kWidths[k])) ++k;
      size = GlyphBits::Pack(8 + k, f, 4, kWidths[k], record);
      px = e.X, py = e.Y;
      ++i;
    } else if (v.X == px) {
      const SInt32 dy = v.Y - py;
      const bool narrow = InRange(dy, dy, 12);
      size = GlyphBits::Pack(narrow ? 2 : 3, &dy, 1, narrow ? 12 : 20, record);
      py = v.Y;
    } else if (v.Y == py) {
      const SInt32 dx = v.X - px;
      const bool narrow = InRange(dx, dx, 12);
      size = GlyphBits::Pack(narrow ? 0 : 1, &dx, 1, narrow ? 12 : 20, record);
      px = v.X;
    } else {
      const SInt32 f[2] = {v.X - px, v.Y - py};
      const SInt32 lo = f[0] < f[1] ? f[0] : f[1], hi = f[0] < f[1] ? f[1] : f[0];
      static const UInt32 kWidths[4] = {6, 10, 14, 18};
      UInt32 k = 0;
      while (k < 3 && !InRange(lo, hi, kWidths[k])) ++k;
      size = GlyphBits::Pack(4 + k, f, 2, kWidths[k], record);
      px = v.X, py = v.Y;
    }
    Append(record, size);
  }
}

// FontCompactor - Sharing

UInt32 FontCompactor::HashRange(UInt32 from, UInt32 to) const {
  // The hash only picks candidates; EqualRanges confirms them byte by byte.
  UInt32 h = 0;
  for (UInt32 i = from; i < to; ++i) h = (h * 33) ^ mpOutput->At(i);
  return h;
}

bool FontCompactor::EqualRanges(UInt32 a, UInt32 b, UInt32 size) const {
  for (UInt32 i = 0; i < size; ++i) {
    if (mpOutput->At(a + i) != mpOutput->At(b + i)) return false;
  }
  return true;
}

void FontCompactor::EndGlyph(bool merge) {
  if (!mContours.IsEmpty()) NormalizeContour();
  if (mFailed) return;
  const UInt32 start = mpOutput->GetSize();
  SInt32 box[4];
  ComputeBounds(box);
  for (SInt32 b : box) AppendSI15(b);
  AppendUI15(UInt32(mContours.GetSize()));
  bool newContour = false;
  for (const Contour& c : mContours) {
    AppendSI15(mVertices[c.First].X);
    AppendSI15(mVertices[c.First].Y);
    const UInt32 e = mpOutput->GetSize();
    WriteContourEdges(c);
    if (!merge || mFailed) continue;
    // The edge count's length is the same for equal counts.
    const UInt32 end = mpOutput->GetSize();
    UInt32 countBytes = (mpOutput->At(e) & 3) + 1;
    // The start point lies before e, so equal shapes at different places can share. The hash skips
    // the edge count, but the comparison includes it.
    const UInt32 hash = HashRange(e + countBytes, end);
    const Shared* listed = mContourSet.GetWithHash(hash, [&](const Shared& s) {
      return s.Size == end - e && EqualRanges(s.Pos, e, end - e);
    });
    if (listed) {
      const UInt32 pos = listed->Pos;
      mpOutput->Truncate(e);
      AppendUI30(pos * 2 + 1);
    } else {
      mContourSet.AddWithHash(Shared{hash, e, end - e}, hash);
      newContour = true;
    }
  }
  if (mFailed) return;
  ++mGlyphCount;
  UInt32 offset = start;
  // A record holding a new edge block must stay, since mContourSet now points into it. Of three
  // identical glyphs with outlines, the first holds the edges, the second consists of references
  // and enters mGlyphSet, and the third matches the second and is cut.
  if (merge && !newContour) {
    const UInt32 end = mpOutput->GetSize();
    const UInt32 hash = HashRange(start, end);
    const Shared* listed = mGlyphSet.GetWithHash(hash, [&](const Shared& s) {
      return s.Size == end - start && EqualRanges(s.Pos, start, end - start);
    });
    if (listed) {
      offset = listed->Pos;
      mpOutput->Truncate(start);
    } else {
      mGlyphSet.AddWithHash(Shared{hash, start, end - start}, hash);
    }
  }
  mGlyphDataSize += mpOutput->GetSize() - start;
  WriteU32At(mCountsPos, mGlyphCount);
  WriteU32At(mCountsPos + 4, mGlyphDataSize);
  // A shared glyph still gets its own entry. Until SetGlyphCode, its code is its index.
  mGlyphTable.PushBack(GlyphEntry{UInt16(mGlyphTable.GetSize()), 0, offset});
}

void FontCompactor::AddGlyphShape(const Render::ShapeDataBase& shape, UInt32 nominalSize) {
  const float scale = float(nominalSize) * (1.0f / 1024.0f);
  auto conv = [&](float v) {
    const float n = v * scale;
    // Clamping comes before the cast, as converting an out-of-range float is undefined. The cast
    // truncates towards zero: at size 512, -3 becomes -1.
    return n > 32767.0f ? 32767 : n < -32768.0f ? -32768 : SInt32(n);
  };
  Render::ShapePosInfo pos;
  pos.Pos = shape.GetStartingPos();
  float start[2], coords[6];
  UInt32 styles[3];
  for (;;) {
    const UInt32 kind = shape.ReadPathInfo(&pos, start, styles);
    if (kind == Render::kPath_End) break;
    const SInt32 sx = conv(start[0]), sy = conv(start[1]);
    bool joins = false;
    if (!mContours.IsEmpty() && mContours.Back().Count > 0) {
      const Contour& c = mContours.Back();
      const Vertex& last = mVertices.Back();
      const Vertex& first = mVertices[c.First];
      // A contour already back at its start isn't continued, so a second path from the same point
      // opens its own contour.
      joins = last.X == sx && last.Y == sy && !(first.X == sx && first.Y == sy);
    }
    if (!joins) MoveTo(sx, sy);
    for (;;) {
      const UInt32 edge = shape.ReadEdge(&pos, coords);
      if (edge == Render::kEdge_End) break;
      if (edge == Render::kEdge_Line) {
        LineTo(conv(coords[0]), conv(coords[1]));
      } else if (edge == Render::kEdge_Quad) {
        QuadTo(conv(coords[0]), conv(coords[1]), conv(coords[2]), conv(coords[3]));
      } else {
        // Font tags hold no cubics; keep the end point.
        LineTo(conv(coords[4]), conv(coords[5]));
      }
    }
  }
}

}  // namespace Vyx
}  // namespace Ambrel
