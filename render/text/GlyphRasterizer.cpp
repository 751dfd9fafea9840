#include "render/text/GlyphRasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
}  // namespace

GlyphRasterizer::GlyphRasterizer(Heap* heap) : mArena(heap, 8192), mCells(&mArena) {
  FillTable(mTables[0], 1.0f);
  FillTable(mTables[1], 1.0f);
  mCell = {kNoCell, kNoCell, 0, 0};
  mMinX = mMinY = kBoundsMin;
  mMaxX = mMaxY = kBoundsMax;
}

GlyphRasterizer::~GlyphRasterizer() {}

// The pages stay with the arena for the next glyph.
void GlyphRasterizer::Clear() {
  mArena.Rewind();
  mCells.Reset();
  mSorted = nullptr;
  mSortedCapacity = 0;
  mRows = nullptr;
  mRowCount = 0;
  mCell = {kNoCell, kNoCell, 0, 0};
  mMinX = mMinY = kBoundsMin;
  mMaxX = mMaxY = kBoundsMax;
  mStartX = mStartY = mCurX = mCurY = 0;
  mLastX = mLastY = 0.0f;
  mFailed = false;
}

SInt32 GlyphRasterizer::ToSubpixels(float v) {
  if (!(v == v)) return 0;
  v = std::min(std::max(v, -kMaxCoordinate), kMaxCoordinate);
  return SInt32(v * float(kSubpixels));  // truncates toward zero
}

void GlyphRasterizer::MoveTo(float x, float y) {
  mStartX = mCurX = ToSubpixels(x);
  mStartY = mCurY = ToSubpixels(y);
  mLastX = x;
  mLastY = y;
}

void GlyphRasterizer::LineTo(float x, float y) {
  mLastX = x;
  mLastY = y;
  SInt32 nx = ToSubpixels(x), ny = ToSubpixels(y);
  RenderLine(mCurX, mCurY, nx, ny);
  mCurX = nx;
  mCurY = ny;
}

void GlyphRasterizer::ClosePath() {
  if (mCurX == mStartX && mCurY == mStartY) return;
  RenderLine(mCurX, mCurY, mStartX, mStartY);
  mCurX = mStartX;
  mCurY = mStartY;
}

// GlyphRasterizer - Cells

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

// Floor division with a non-negative remainder; d > 0.
static inline void FloorDivMod(SInt32 p, SInt32 d, SInt32* quotientOut, SInt32* remainderOut) {
  SInt32 q = p / d, r = p % d;
  if (r < 0) {
    --q;
    r += d;
  }
  *quotientOut = q;
  *remainderOut = r;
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

// One piece of a segment inside pixel row ey; y1 and y2 are its heights
// (0 to 256) inside the row.
void GlyphRasterizer::RenderHLine(SInt32 ey, SInt32 x1, SInt32 y1, SInt32 x2, SInt32 y2) {
  SInt32 ex1 = x1 >> kSubpixelShift, ex2 = x2 >> kSubpixelShift;
  SInt32 fx1 = x1 & (kSubpixels - 1), fx2 = x2 & (kSubpixels - 1);
  if (y1 == y2) {
    SetCell(ex2, ey);
    return;
  }
  if (ex1 == ex2) {
    AddToCell(y2 - y1, (fx1 + fx2) * (y2 - y1));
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
  AddToCell(delta, (fx1 + first) * delta);
  ex1 += incr;
  SetCell(ex1, ey);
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
      AddToCell(delta, kSubpixels * delta);
      y1 += delta;
      ex1 += incr;
      SetCell(ex1, ey);
    }
  }
  delta = y2 - y1;
  AddToCell(delta, (fx2 + kSubpixels - first) * delta);
}

void GlyphRasterizer::RenderLine(SInt32 x1, SInt32 y1, SInt32 x2, SInt32 y2) {
  SInt32 ex1 = x1 >> kSubpixelShift, ex2 = x2 >> kSubpixelShift;
  SInt32 ey1 = y1 >> kSubpixelShift, ey2 = y2 >> kSubpixelShift;
  SInt32 fy1 = y1 & (kSubpixels - 1), fy2 = y2 & (kSubpixels - 1);
  SInt32 dx = x2 - x1, dy = y2 - y1;
  mMinX = std::min(mMinX, std::min(ex1, ex2));
  mMaxX = std::max(mMaxX, std::max(ex1, ex2));
  mMinY = std::min(mMinY, std::min(ey1, ey2));
  mMaxY = std::max(mMaxY, std::max(ey1, ey2));
  SetCell(ex1, ey1);
  if (ey1 == ey2) {
    RenderHLine(ey1, x1, fy1, x2, fy2);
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
    AddToCell(delta, twoFx * delta);
    ey1 += incr;
    SetCell(ex1, ey1);
    SInt32 fullCover = 2 * first - kSubpixels;
    while (ey1 != ey2) {
      AddToCell(fullCover, twoFx * fullCover);
      ey1 += incr;
      SetCell(ex1, ey1);
    }
    delta = fy2 - kSubpixels + first;
    AddToCell(delta, twoFx * delta);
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
  RenderHLine(ey1, x1, fy1, xFrom, first);
  ey1 += incr;
  SetCell(xFrom >> kSubpixelShift, ey1);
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
      RenderHLine(ey1, xFrom, kSubpixels - first, xTo, first);
      xFrom = xTo;
      ey1 += incr;
      SetCell(xFrom >> kSubpixelShift, ey1);
    }
  }
  RenderHLine(ey1, xFrom, kSubpixels - first, x2, fy2);
}

// GlyphRasterizer - Rows

bool GlyphRasterizer::SortCells() {
  StoreCell();
  mCell = {kNoCell, kNoCell, 0, 0};
  if (mFailed || mCells.IsEmpty()) return false;
  if (mRowCount) return true;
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

void GlyphRasterizer::SweepScanline(UInt32 row, UInt8* dest, int bytesPerPixel, int table) const {
  if (row >= mRowCount || bytesPerPixel <= 0) return;
  const RasterRow& r = mRows[row];
  const UInt8* lut = mTables[table & 1];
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

void GlyphRasterizer::FillTable(UInt8* table, float power) {
  for (int i = 0; i < 256; ++i) {
    float q = float(i) / 255.0f;
    double v = std::pow(double(q), double(power)) * 255.0 + 0.5;
    table[i] = UInt8(v >= 0.0 ? (v < 255.0 ? v : 255.0) : 0.0);  // a NaN or negative power stays in range
  }
}

void GlyphRasterizer::SetGamma(float power) {
  mPower[0] = power;
  FillTable(mTables[0], power);
}

void GlyphRasterizer::SetBlurGamma(float power) {
  mPower[1] = power;
  FillTable(mTables[1], power);
}

}  // namespace Render
}  // namespace Ambrel
