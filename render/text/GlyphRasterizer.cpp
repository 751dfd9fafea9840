#include "render/text/GlyphRasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Ambrel {
namespace Render {

namespace {
constexpr SInt32 kNoCell = 2147483647;
constexpr SInt32 kBoundsMin = 2147483647;
constexpr SInt32 kBoundsMax = -2147483647;
// A cell's sums are flushed into a new cell of the same pixel before they
// could pass 2^31; one piece adds at most 256 to the cover and 131072 to
// the area.
constexpr SInt32 kCellFlushLimit = 1 << 30;
// The segment block starts with this many and doubles up to the limit
// (16 bytes each).
constexpr UInt32 kFirstSegmentCapacity = 256;
constexpr UInt32 kMaxSegments = UInt32(1) << 26;
}  // namespace

GlyphRasterizer::GlyphRasterizer(Heap* heap) : mArena(heap, 8192), mCells(&mArena) {
  FillTable(mTables[0], 1.0f);
  FillTable(mTables[1], 1.0f);
  mCell = {kNoCell, kNoCell, 0, 0};
  mMinX = mMinY = mBoxMinX = mBoxMinY = kBoundsMin;
  mMaxX = mMaxY = mBoxMaxX = mBoxMaxY = kBoundsMax;
}

GlyphRasterizer::~GlyphRasterizer() {}

// The pages stay with the arena for the next glyph.
void GlyphRasterizer::Clear() {
  mArena.Rewind();
  mSegments = nullptr;
  mSegmentCount = mSegmentCapacity = mPathSegments = 0;
  mCells.Reset();
  mGrid = nullptr;
  mSorted = nullptr;
  mSortedCapacity = 0;
  mRows = nullptr;
  mRowCount = 0;
  mCell = {kNoCell, kNoCell, 0, 0};
  mMinX = mMinY = mBoxMinX = mBoxMinY = kBoundsMin;
  mMaxX = mMaxY = mBoxMaxX = mBoxMaxY = kBoundsMax;
  mStartX = mStartY = mCurX = mCurY = 0;
  mLastX = mLastY = 0.0f;
  mFailed = false;
}

void GlyphRasterizer::MoveTo(float x, float y) {
  mStartX = mCurX = ToSubpixels(x);
  mStartY = mCurY = ToSubpixels(y);
  mLastX = x;
  mLastY = y;
}

void GlyphRasterizer::ClosePath() {
  if (mCurX == mStartX && mCurY == mStartY) return;
  AddSegment(mCurX, mCurY, mStartX, mStartY);
  mCurX = mStartX;
  mCurY = mStartY;
}

// The old block stays in the arena until Clear.
AMB_NOINLINE bool GlyphRasterizer::GrowSegments() {
  const UInt32 capacity = mSegmentCapacity ? 2 * mSegmentCapacity : kFirstSegmentCapacity;
  RasterSegment* block = capacity <= kMaxSegments
                             ? static_cast<RasterSegment*>(mArena.Alloc(sizeof(RasterSegment) * UPInt(capacity)))
                             : nullptr;
  if (!block) {
    mFailed = true;
    return false;
  }
  if (mSegmentCount) memcpy(block, mSegments, sizeof(RasterSegment) * UPInt(mSegmentCount));
  mSegments = block;
  mSegmentCapacity = capacity;
  return true;
}

// GlyphRasterizer - Walks
//
// A segment is cut at pixel rows, each row piece at pixel columns, with
// the error terms of exact integer division.

inline void GlyphRasterizer::StoreCell() {
  if (mCell.Cover == 0 && mCell.Area == 0) return;
  if (!mCells.PushBack(mCell)) mFailed = true;
}

inline void GlyphRasterizer::SetCell(SInt32 x, SInt32 y) {
  if (x == mCell.x && y == mCell.y) return;
  StoreCell();
  mCell = {x, y, 0, 0};
}

inline void GlyphRasterizer::AddToCell(SInt32 cover, SInt32 area) {
  // Unsigned: one compare per sum tests both signs.
  const UInt32 span = 2 * UInt32(kCellFlushLimit);
  if (UInt32(mCell.Area) + UInt32(kCellFlushLimit) > span || UInt32(mCell.Cover) + UInt32(kCellFlushLimit) > span) {
    StoreCell();
    mCell.Cover = mCell.Area = 0;
  }
  mCell.Cover += cover;
  mCell.Area += area;
}

// Floor division with a non-negative remainder; d > 0. Without a branch:
// the sign of p follows the segment's direction.
static inline void FloorDivMod(SInt32 p, SInt32 d, SInt32* quotientOut, SInt32* remainderOut) {
  SInt32 q = p / d, r = p % d;
  const SInt32 negative = r >> 31;  // -1 or 0
  *quotientOut = q + negative;
  *remainderOut = r + (d & negative);
}

// The nearest quotient of p / d (halves up), with the remainder against
// it offset by d / 2, as the error terms of the walks expect; d > 0.
static inline void RoundDivMod(SInt32 p, SInt32 d, SInt32* quotientOut, SInt32* remainderOut) {
  if (p < (1 << 30) && p > -(1 << 30)) {  // d < 2^23: the sum fits
    FloorDivMod(p + d / 2, d, quotientOut, remainderOut);
    return;
  }
  SInt64 biased = SInt64(p) + d / 2;
  SInt64 q = biased / d, r = biased % d;
  if (r < 0) {
    --q;
    r += d;
  }
  *quotientOut = SInt32(q);
  *remainderOut = SInt32(r);
}

// The walks' destination: the cell list (any box) or the dense grid.
struct GlyphRasterizer::CellTarget {
  GlyphRasterizer* r;
  void Set(SInt32 x, SInt32 y) { r->SetCell(x, y); }
  void Add(SInt32 cover, SInt32 area) { r->AddToCell(cover, area); }
};

// Coordinates are relative to the box's top-left pixel, so every index is
// non-negative; cells are (cover, area) pairs, row by row, `stride` ints
// apart. A box of at most kMaxGridPixels keeps every product below 2^30.
struct GlyphRasterizer::GridTarget {
  SInt32* grid;
  UPInt stride;
  SInt32* current;
  void Set(SInt32 x, SInt32 y) { current = grid + UPInt(y) * stride + 2 * UPInt(x); }
  void Add(SInt32 cover, SInt32 area) {
    current[0] += cover;
    current[1] += area;
  }
};

// One piece of a segment inside pixel row ey; y1 and y2 are its heights
// (0 to 256) inside the row. The current cell is (x1 >> 8, ey) on entry.
template <typename Target>
AMB_ALWAYS_INLINE void GlyphRasterizer::RenderHLine(Target* t, SInt32 ey, SInt32 x1, SInt32 y1, SInt32 x2, SInt32 y2) {
  SInt32 ex1 = x1 >> kSubpixelShift, ex2 = x2 >> kSubpixelShift;
  SInt32 fx1 = x1 & (kSubpixels - 1), fx2 = x2 & (kSubpixels - 1);
  if (y1 == y2) {
    t->Set(ex2, ey);
    return;
  }
  if (ex1 == ex2) {
    t->Add(y2 - y1, (fx1 + fx2) * (y2 - y1));
    return;
  }
  SInt32 p = (kSubpixels - fx1) * (y2 - y1), first = kSubpixels, incr = 1, d = x2 - x1;
  if (d < 0) {
    p = fx1 * (y2 - y1);
    first = 0;
    incr = -1;
    d = -d;
  }
  SInt32 delta, mod;
  RoundDivMod(p, d, &delta, &mod);
  t->Add(delta, (fx1 + first) * delta);
  ex1 += incr;
  t->Set(ex1, ey);
  y1 += delta;
  if (ex1 != ex2) {
    SInt32 lift, rem;
    FloorDivMod(kSubpixels * (y2 - y1 + delta), d, &lift, &rem);
    mod -= d;
    while (ex1 != ex2) {
      delta = lift;
      mod += rem;
      if (mod >= 0) {
        mod -= d;
        ++delta;
      }
      t->Add(delta, kSubpixels * delta);
      y1 += delta;
      ex1 += incr;
      t->Set(ex1, ey);
    }
  }
  delta = y2 - y1;
  t->Add(delta, (fx2 + kSubpixels - first) * delta);
}

template <typename Target>
AMB_ALWAYS_INLINE void GlyphRasterizer::RenderLine(Target* t, SInt32 x1, SInt32 y1, SInt32 x2, SInt32 y2) {
  SInt32 ex1 = x1 >> kSubpixelShift;
  SInt32 ey1 = y1 >> kSubpixelShift, ey2 = y2 >> kSubpixelShift;
  SInt32 fy1 = y1 & (kSubpixels - 1), fy2 = y2 & (kSubpixels - 1);
  SInt32 dx = x2 - x1, dy = y2 - y1;
  t->Set(ex1, ey1);
  if (ey1 == ey2) {
    if (((x1 ^ x2) >> kSubpixelShift) == 0) {  // one cell, most pieces of small glyphs
      t->Add(dy, ((x1 & (kSubpixels - 1)) + (x2 & (kSubpixels - 1))) * dy);
      return;
    }
    RenderHLine(t, ey1, x1, fy1, x2, fy2);
    return;
  }
  if (dx == 0) {
    SInt32 twoFx = 2 * (x1 & (kSubpixels - 1));
    SInt32 first = kSubpixels, incr = 1;
    if (dy < 0) {
      first = 0;
      incr = -1;
    }
    SInt32 delta = first - fy1;
    t->Add(delta, twoFx * delta);
    ey1 += incr;
    t->Set(ex1, ey1);
    SInt32 fullCover = 2 * first - kSubpixels;
    while (ey1 != ey2) {
      t->Add(fullCover, twoFx * fullCover);
      ey1 += incr;
      t->Set(ex1, ey1);
    }
    delta = fy2 - kSubpixels + first;
    t->Add(delta, twoFx * delta);
    return;
  }
  SInt32 p = (kSubpixels - fy1) * dx, first = kSubpixels, incr = 1;
  if (dy < 0) {
    p = fy1 * dx;
    first = 0;
    incr = -1;
    dy = -dy;
  }
  SInt32 delta, mod;
  RoundDivMod(p, dy, &delta, &mod);
  SInt32 xFrom = x1 + delta;
  RenderHLine(t, ey1, x1, fy1, xFrom, first);
  ey1 += incr;
  t->Set(xFrom >> kSubpixelShift, ey1);
  if (ey1 != ey2) {
    SInt32 lift, rem;
    FloorDivMod(kSubpixels * dx, dy, &lift, &rem);
    mod -= dy;
    while (ey1 != ey2) {
      delta = lift;
      mod += rem;
      if (mod >= 0) {
        mod -= dy;
        ++delta;
      }
      SInt32 xTo = xFrom + delta;
      RenderHLine(t, ey1, xFrom, kSubpixels - first, xTo, first);
      xFrom = xTo;
      ey1 += incr;
      t->Set(xFrom >> kSubpixelShift, ey1);
    }
  }
  RenderHLine(t, ey1, xFrom, kSubpixels - first, x2, fy2);
}

// GlyphRasterizer - Rows

bool GlyphRasterizer::SortCells(bool useCells) {
  if (mFailed) return false;
  if (mRowCount) return true;
  if (mSegmentCount == 0) return false;
  SInt32 minX = mBoxMinX, minY = mBoxMinY, maxX = mBoxMaxX, maxY = mBoxMaxY;
  for (UInt32 i = 0; i < mSegmentCount; ++i) {
    const RasterSegment& s = mSegments[i];
    minX = std::min(minX, std::min(s.x1, s.x2));
    maxX = std::max(maxX, std::max(s.x1, s.x2));
    minY = std::min(minY, std::min(s.y1, s.y2));
    maxY = std::max(maxY, std::max(s.y1, s.y2));
  }
  mMinX = minX >> kSubpixelShift;
  mMinY = minY >> kSubpixelShift;
  mMaxX = maxX >> kSubpixelShift;
  mMaxY = maxY >> kSubpixelShift;
  const UInt64 pixels = (UInt64(SInt64(mMaxX) - mMinX) + 1) * (UInt64(SInt64(mMaxY) - mMinY) + 1);
  if (!useCells && pixels <= kMaxGridPixels && mPathSegments <= kMaxGridSegments) return BuildGrid();
  return BuildCells();
}

bool GlyphRasterizer::BuildGrid() {
  const UInt32 width = UInt32(mMaxX - mMinX + 1), rows = UInt32(mMaxY - mMinY + 1);
  const UPInt sizeBytes = sizeof(SInt32) * 2 * UPInt(width) * rows;
  SInt32* grid = static_cast<SInt32*>(mArena.Alloc(sizeBytes));
  if (!grid) {
    mFailed = true;
    return false;
  }
  memset(grid, 0, sizeBytes);
  // Every kept segment has dy != 0, so it leaves coverage in some cell.
  GridTarget target = {grid, 2 * UPInt(width), grid};
  const SInt32 ox = mMinX * kSubpixels, oy = mMinY * kSubpixels;
  for (UInt32 i = 0; i < mSegmentCount; ++i) {
    const RasterSegment& s = mSegments[i];
    RenderLine(&target, s.x1 - ox, s.y1 - oy, s.x2 - ox, s.y2 - oy);
  }
  mGrid = grid;
  mRowCount = rows;
  return true;
}

bool GlyphRasterizer::BuildCells() {
  CellTarget target = {this};
  for (UInt32 i = 0; i < mSegmentCount; ++i) {
    const RasterSegment& s = mSegments[i];
    RenderLine(&target, s.x1, s.y1, s.x2, s.y2);
  }
  StoreCell();
  mCell = {kNoCell, kNoCell, 0, 0};
  if (mFailed || mCells.IsEmpty()) return false;
  UInt32 count = mCells.GetSize();
  if (mSortedCapacity < count) {
    mSorted = static_cast<RasterCell*>(mArena.Alloc(sizeof(RasterCell) * UPInt(count)));
    if (!mSorted) {
      mSortedCapacity = 0;
      mFailed = true;
      return false;
    }
    mSortedCapacity = count;
  }
  UInt32 rows = UInt32(SInt64(mMaxY) - mMinY + 1);
  RasterRow* table = static_cast<RasterRow*>(mArena.Alloc(sizeof(RasterRow) * UPInt(rows)));
  if (!table) {
    mFailed = true;
    return false;
  }
  memset(table, 0, sizeof(RasterRow) * UPInt(rows));
  // Cells are read page by page; the last page may be partly filled.
  const UInt32 pageSize = PagedArray<RasterCell>::kPageSize;
  for (UInt32 page = 0; page * pageSize < count; ++page) {
    const RasterCell* cells = mCells.pPages[page];
    const UInt32 n = std::min(pageSize, count - page * pageSize);
    for (UInt32 k = 0; k < n; ++k) {
      AMB_ASSERT(cells[k].y >= mMinY && cells[k].y <= mMaxY && cells[k].x >= mMinX && cells[k].x <= mMaxX);
      ++table[cells[k].y - mMinY].Count;
    }
  }
  UInt32 start = 0;
  for (UInt32 r = 0; r < rows; ++r) {
    table[r].Start = start;
    start += table[r].Count;
    table[r].Count = 0;
  }
  for (UInt32 page = 0; page * pageSize < count; ++page) {
    const RasterCell* cells = mCells.pPages[page];
    const UInt32 n = std::min(pageSize, count - page * pageSize);
    for (UInt32 k = 0; k < n; ++k) {
      RasterRow& row = table[cells[k].y - mMinY];
      mSorted[row.Start + row.Count++] = cells[k];
    }
  }
  // Rows hold a few cells each: insertion sort, std::sort for long rows.
  for (UInt32 r = 0; r < rows; ++r) {
    RasterCell* first = mSorted + table[r].Start;
    const UInt32 n = table[r].Count;
    if (n > 24) {
      std::sort(first, first + n, CellLessX);
      continue;
    }
    for (UInt32 i = 1; i < n; ++i) {
      RasterCell c = first[i];
      UInt32 j = i;
      for (; j > 0 && c.x < first[j - 1].x; --j) first[j] = first[j - 1];
      first[j] = c;
    }
  }
  mRows = table;
  mRowCount = rows;
  return true;
}

// The byte of pixel x of grid row g, the running cover taken past it.
static inline UInt8 GridValue(const SInt32* g, UPInt x, const UInt8* lut, SInt32* coverInOut) {
  *coverInOut += g[2 * x];
  SInt64 a = SInt64(*coverInOut) * 512 - g[2 * x + 1];
  a = (a < 0 ? -a : a) >> 9;
  return lut[a > 255 ? 255 : a];
}

// Values of the pixels first .. last - 1 of grid row g into dest (one byte
// each): the running cover is carried in *coverInOut. Four pixels at a
// time in 32 bits, which holds |cover * 512 - area| when the outline has
// at most kMaxVectorSegments segments; the scalar loop is the reference
// and finishes the row.
static void SweepGridSpan(const SInt32* g, UPInt first, UPInt last, UInt8* dest, const UInt8* lut, bool identity,
                          bool vector, SInt32* coverInOut) {
  SInt32 cover = *coverInOut;
  UPInt x = first;
#if defined(__SSE2__)
  if (vector && last - first >= 8) {
    __m128i carry = _mm_set1_epi32(cover);
    UInt8 bytes[8];
    for (; x + 8 <= last; x += 8) {
      __m128i sums[2];
      for (int half = 0; half < 2; ++half) {
        const SInt32* p = g + 2 * (x + 4 * half);
        const __m128 lo = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        const __m128 hi = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)));
        __m128i c = _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i area = _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
        c = _mm_add_epi32(c, _mm_slli_si128(c, 4));
        c = _mm_add_epi32(c, _mm_slli_si128(c, 8));
        c = _mm_add_epi32(c, carry);
        carry = _mm_shuffle_epi32(c, _MM_SHUFFLE(3, 3, 3, 3));
        __m128i v = _mm_sub_epi32(_mm_slli_epi32(c, 9), area);
        const __m128i sign = _mm_srai_epi32(v, 31);
        v = _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
        sums[half] = _mm_srli_epi32(v, 9);
      }
      // Signed then unsigned saturation: min(value, 255) for values >= 0.
      const __m128i words = _mm_packs_epi32(sums[0], sums[1]);
      const __m128i packed = _mm_packus_epi16(words, words);
      if (identity) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dest + x), packed);
      } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes), packed);
        for (int k = 0; k < 8; ++k) dest[x + k] = lut[bytes[k]];
      }
    }
    cover = _mm_cvtsi128_si32(carry);
  }
#else
  (void)identity;
  (void)vector;
#endif
  for (; x < last; ++x) dest[x] = GridValue(g, x, lut, &cover);
  *coverInOut = cover;
}

// Pixel by pixel from the first non-zero sum to the last. On the zeroed
// destination this gives the cell sweep's bytes: a pixel without sums
// between cells takes the fill value of the cover, which is what the
// formula gives with area 0, and the last pixel is written only when its
// area is not 0 (no cell follows it). Cover sums stay below 2^21 and
// areas below 2^30 (kMaxGridSegments).
void GlyphRasterizer::SweepGridRow(UInt32 row, UInt8* dest, UInt32 bpp, const UInt8* lut, bool identity) const {
  const UPInt width = UPInt(mMaxX - mMinX + 1);
  const SInt32* g = mGrid + UPInt(row) * width * 2;
  auto isEmpty = [g](UPInt x) {
    UInt64 pair;
    memcpy(&pair, g + 2 * x, sizeof(pair));
    return pair == 0;
  };
  UPInt first = 0, last = width;
  while (first < last && isEmpty(first)) ++first;
  if (first == last) return;
  do --last;
  while (isEmpty(last));
  SInt32 cover = 0;
  if (bpp == 1) {
    SweepGridSpan(g, first, last, dest, lut, identity, mPathSegments <= kMaxVectorSegments, &cover);
  } else {
    for (UPInt x = first; x < last; ++x) memset(dest + x * bpp, GridValue(g, x, lut, &cover), bpp);
  }
  const UInt8 v = GridValue(g, last, lut, &cover);
  if (g[2 * last + 1] == 0) return;
  if (bpp == 1)
    dest[last] = v;
  else
    memset(dest + last * bpp, v, bpp);
}

void GlyphRasterizer::SweepScanline(UInt32 row, UInt8* dest, int bytesPerPixel, int table) const {
  if (row >= mRowCount || bytesPerPixel <= 0) return;
  const UInt8* lut = mTables[table & 1];
  if (mGrid) {
    SweepGridRow(row, dest, UInt32(bytesPerPixel), lut, mIdentity[table & 1]);
    return;
  }
  const RasterRow& r = mRows[row];
  const RasterCell* cells = mSorted + r.Start;
  UInt32 bpp = UInt32(bytesPerPixel);
  SInt64 cover = 0;
  UInt32 i = 0;
  while (i < r.Count) {
    SInt32 x = cells[i].x;
    SInt64 area = cells[i].Area;
    cover += cells[i].Cover;
    for (++i; i < r.Count && cells[i].x == x; ++i) {
      area += cells[i].Area;
      cover += cells[i].Cover;
    }
    if (area != 0) {
      // The magnitude is truncated, so either winding direction rounds alike.
      SInt64 a = cover * 512 - area;
      if (a < 0) a = -a;
      a >>= 9;
      UInt8* d = dest + UPInt(x - mMinX) * bpp;
      if (bpp == 1)
        *d = lut[a > 255 ? 255 : a];
      else
        memset(d, lut[a > 255 ? 255 : a], bpp);
      ++x;
    }
    if (i < r.Count && cells[i].x > x) {
      SInt64 a = cover < 0 ? -cover : cover;
      UInt8 v = lut[a > 255 ? 255 : a];
      if (v) memset(dest + UPInt(x - mMinX) * bpp, v, UPInt(cells[i].x - x) * bpp);
    }
  }
}

// GlyphRasterizer - Transfer tables

bool GlyphRasterizer::FillTable(UInt8* table, float power) {
  bool identity = true;
  for (int i = 0; i < 256; ++i) {
    float q = float(i) / 255.0f;
    double v = std::pow(double(q), double(power)) * 255.0 + 0.5;
    table[i] = UInt8(v >= 0.0 ? (v < 255.0 ? v : 255.0) : 0.0);  // a NaN or negative power stays in range
    identity = identity && table[i] == i;
  }
  return identity;
}

void GlyphRasterizer::SetGamma(float power) {
  mPower[0] = power;
  mIdentity[0] = FillTable(mTables[0], power);
}

void GlyphRasterizer::SetBlurGamma(float power) {
  mPower[1] = power;
  mIdentity[1] = FillTable(mTables[1], power);
}

}  // namespace Render
}  // namespace Ambrel
