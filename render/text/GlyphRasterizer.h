// Anti-aliased glyph coverage: contours of straight segments in pixels
// (y down) become an 8-bit image by exact area coverage in 1/256-pixel
// fixed point, filled with the non-zero winding rule and passed through one
// of two transfer (gamma) tables. Segments are kept until SortCells, which
// walks them into a dense per-pixel grid (small boxes) or into sorted
// cells, the reference the grid is tested against; crossings of pixel lines
// go to the nearest subpixel. Curves arrive flattened through the PathSink
// interface. Every array lives in the rasterizer's own page arena, reused
// after Clear. Outlines may come from movies: points are clamped to
// +-kMaxCoordinate pixels so that no fixed-point product overflows, and no
// sum passes 32 bits. One thread.
#ifndef AMBREL_RENDER_TEXT_GLYPHRASTERIZER_H
#define AMBREL_RENDER_TEXT_GLYPHRASTERIZER_H

#include <algorithm>

#include "render/PageArena.h"
#include "render/tess/PagedArray.h"
#include "render/text/GlyphOutlineSink.h"

namespace Ambrel {
namespace Render {

// One accumulated pixel. Cover is the signed vertical extent (1/256 px) of
// the pieces that cross it, positive towards larger y; Area the sum of
// (fx1 + fx2) * dy over them, twice the area left of the pieces in
// 1/65536 px. A stored cell never has both zero; one pixel may have several.
struct RasterCell {
  SInt32 x, y;
  SInt32 Cover, Area;
};

// One segment in 24.8 fixed point, kept until SortCells renders it; y1 and
// y2 differ (a horizontal segment adds no coverage and is not kept).
struct RasterSegment {
  SInt32 x1, y1, x2, y2;
};

// Cells of one pixel row after SortCells: the sorted run Start .. Start + Count.
struct RasterRow {
  UInt32 Start;
  UInt32 Count;
};

class GlyphRasterizer final : public GlyphOutlineSink {
 public:
  static constexpr SInt32 kSubpixelShift = 8;
  static constexpr SInt32 kSubpixels = 1 << kSubpixelShift;
  // Coordinates beyond this (pixels) are clamped: a segment then spans less
  // than 2^23 subpixels, so 256 * dx fits in 32 bits.
  static constexpr float kMaxCoordinate = 16383.0f;

  explicit GlyphRasterizer(Heap* heap = nullptr);
  ~GlyphRasterizer() override;

  // PathSink
  void Clear() override;
  // Draws the closing segment when the current point is not the start.
  void ClosePath() override;

  // Starts a contour at (x, y) pixels; the previous one is left as it is.
  void MoveTo(float x, float y) override;
  void LineTo(float x, float y) override;

  // Renders the segments and builds the rows, once per glyph; false when
  // no cell holds coverage (or the arena gave no memory). A small glyph is
  // rendered into a dense grid of per-pixel sums instead of cells; both
  // sweep to the same bytes (useCells forces the cells, for tests).
  bool SortCells(bool useCells = false);
  // After a true SortCells: the pixel box and rows. Image row r is pixel
  // row GetMinY() + r, column c pixel column GetMinX() + c.
  SInt32 GetMinX() const { return mMinX; }
  SInt32 GetMinY() const { return mMinY; }
  SInt32 GetMaxX() const { return mMaxX; }
  SInt32 GetMaxY() const { return mMaxY; }
  UInt32 GetRowCount() const { return mRowCount; }
  UInt32 GetWidth() const { return mRowCount ? UInt32(mMaxX - mMinX + 1) : 0; }
  // Writes row `row` into dest (GetWidth() * bytesPerPixel bytes, zeroed by
  // the caller) through transfer table `table` (0 or 1); nothing for a row
  // past the rows or 0 bytes per pixel.
  void SweepScanline(UInt32 row, UInt8* dest, int bytesPerPixel, int table) const;

  // Transfer tables: table[i] = trunc(pow(i / 255, power) * 255 + 0.5).
  void SetGamma(float power);
  void SetBlurGamma(float power);
  float GetGamma() const { return mPower[0]; }
  float GetBlurGamma() const { return mPower[1]; }
  UInt8 GetTableEntry(int table, UInt32 i) const { return mTables[table & 1][i & 255]; }

  static SInt32 ToSubpixels(float v);
  // The dense grid serves boxes up to this many pixels and outlines up to
  // this many segments (one segment adds at most 2^17 to a pixel's area, so
  // no sum passes 2^30).
  static constexpr UInt32 kMaxGridPixels = 16384;
  static constexpr UInt32 kMaxGridSegments = 8192;
  // Up to this many segments the grid sweep's sums fit 32 bits.
  static constexpr UInt32 kMaxVectorSegments = 4096;
  static bool CellLessX(const RasterCell& a, const RasterCell& b) { return a.x < b.x; }

 private:
  void AddSegment(SInt32 x1, SInt32 y1, SInt32 x2, SInt32 y2);
  bool GrowSegments();
  bool BuildGrid();
  bool BuildCells();
  void SweepGridRow(UInt32 row, UInt8* dest, UInt32 bytesPerPixel, const UInt8* lut, bool identity) const;
  void SetCell(SInt32 x, SInt32 y);
  void StoreCell();
  void AddToCell(SInt32 cover, SInt32 area);
  struct CellTarget;
  struct GridTarget;
  template <typename Target>
  static void RenderLine(Target* t, SInt32 x1, SInt32 y1, SInt32 x2, SInt32 y2);
  template <typename Target>
  static void RenderHLine(Target* t, SInt32 ey, SInt32 x1, SInt32 y1, SInt32 x2, SInt32 y2);
  // True when the table maps every i to i.
  static bool FillTable(UInt8* table, float power);

  PageArena mArena;
  float mPower[2] = {1.0f, 1.0f};
  UInt8 mTables[2][256];
  bool mIdentity[2] = {true, true};
  // Segments with dy != 0, contiguous (the block doubles when full).
  RasterSegment* mSegments = nullptr;
  UInt32 mSegmentCount = 0, mSegmentCapacity = 0;
  UInt32 mPathSegments = 0;  // every segment given, horizontal ones too
  // Box (24.8) of the horizontal segments, which are not kept.
  SInt32 mBoxMinX, mBoxMinY, mBoxMaxX, mBoxMaxY;
  PagedArray<RasterCell> mCells;
  SInt32* mGrid = nullptr;        // when set: cover and area per pixel, row by row
  RasterCell* mSorted = nullptr;  // copies of the cells, by row, each row by x
  UInt32 mSortedCapacity = 0;
  RasterRow* mRows = nullptr;
  UInt32 mRowCount = 0;  // non-zero once the rows are built
  RasterCell mCell;      // current cell, x = y = kNoCell when none
  SInt32 mMinX, mMinY, mMaxX, mMaxY;
  SInt32 mStartX = 0, mStartY = 0, mCurX = 0, mCurY = 0;  // 24.8
};

// GlyphRasterizer - Segments (inline: a glyph feeds one call per point)

inline SInt32 GlyphRasterizer::ToSubpixels(float v) {
  v = v == v ? v : 0.0f;  // NaN
  v = std::min(std::max(v, -kMaxCoordinate), kMaxCoordinate);
  return SInt32(v * float(kSubpixels));  // truncates toward zero
}

inline void GlyphRasterizer::LineTo(float x, float y) {
  mLastX = x;
  mLastY = y;
  SInt32 nx = ToSubpixels(x), ny = ToSubpixels(y);
  AddSegment(mCurX, mCurY, nx, ny);
  mCurX = nx;
  mCurY = ny;
}

// A horizontal segment adds no coverage and only moves the walk's current
// cell, which the next segment sets again at the same point: it is not
// kept, but its points widen the box (SortCells adds the kept ones).
inline void GlyphRasterizer::AddSegment(SInt32 x1, SInt32 y1, SInt32 x2, SInt32 y2) {
  ++mPathSegments;
  if (y1 == y2) {
    mBoxMinX = std::min(mBoxMinX, std::min(x1, x2));
    mBoxMaxX = std::max(mBoxMaxX, std::max(x1, x2));
    mBoxMinY = std::min(mBoxMinY, y1);
    mBoxMaxY = std::max(mBoxMaxY, y1);
    return;
  }
  if (mSegmentCount == mSegmentCapacity && !GrowSegments()) return;
  mSegments[mSegmentCount++] = RasterSegment{x1, y1, x2, y2};
}

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TEXT_GLYPHRASTERIZER_H
