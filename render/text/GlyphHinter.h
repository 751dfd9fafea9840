// Vertical hinting of small raster glyphs: collects an outline as integer
// points (hinter units, y up), finds the rows where ink begins (bottom
// edges) and ends (top edges), snaps bottom edges of the lower third to the
// nearest pixel line and higher top edges to the line above them (with
// zones at the cap height and x-height), then moves every point through a
// piecewise-linear map between the snapped rows. x never changes. Every
// array lives in the hinter's own page arena, reused after Clear.
// Invariant after Hint: the snap entries' From values strictly increase
// and the first and last lie outside the outline's rows, so every segment
// of the map has a non-zero width. One thread at a time.
#ifndef AMBREL_RENDER_TEXT_GLYPHHINTER_H
#define AMBREL_RENDER_TEXT_GLYPHHINTER_H

#include "render/PageArena.h"
#include "render/tess/PagedArray.h"
#include "render/text/GlyphOutlineSink.h"

namespace Ambrel {
namespace Render {

struct HintPoint {
  SInt16 x, y;
};

struct HintContour {
  UInt32 First;  // index of the contour's first point
  UInt32 Count;
};

// Row From of the unhinted outline goes to To.
struct HintSnap {
  SInt32 From, To;
};

struct HintedPoint {
  SInt32 x, y;
};

class GlyphHinter final : public GlyphOutlineSink {
 public:
  static constexpr SInt32 kMaxEmSize = 2048;

  explicit GlyphHinter(Heap* heap = nullptr, SInt32 emSize = 1024);
  ~GlyphHinter() override;

  // PathSink
  void Clear() override;
  // Returns to the contour's start unless the last point given is it.
  void ClosePath() override;

  // Hinter units per em, 1 to kMaxEmSize; the glyph cache passes the pixel
  // size times 64.
  void SetEmSize(SInt32 emSize);
  SInt32 GetEmSize() const { return mEmSize; }

  // Points are truncated to integers in the 16-bit range; a point equal to
  // the last stored one is dropped.
  void MoveTo(float x, float y) override;
  void LineTo(float x, float y) override;

  // pixelSize: whole pixels per em (0 hints nothing); heights in hinter
  // units above the baseline, 0 when the font has none.
  void Hint(SInt32 pixelSize, SInt32 xHeight, SInt32 capHeight);

  UInt32 GetContourCount() const { return mContours.GetSize(); }
  const HintContour& GetContour(UInt32 i) const { return mContours[i]; }
  // The stored x and the remapped y of point i.
  HintedPoint GetHintedPoint(UInt32 i) const;
  // Hinter units per pixel.
  SInt32 GetGridStep() const { return mStep; }

 private:
  void AppendPoint(SInt16 x, SInt16 y);
  void ComputeBounds();
  bool MarkEdges();
  bool SnapAxis(SInt32 threshold, SInt32 xHeight, SInt32 capHeight);
  // The grid line at or below v.
  SInt32 GridFloor(SInt32 v) const;

  SInt32 mEmSize;
  PageArena mArena;
  PagedArray<HintContour, 2> mContours;
  PagedArray<HintPoint> mPoints;
  UInt8* mFlags = nullptr;  // per row: 1 bottom edge, 2 top edge
  UInt32 mFlagCapacity = 0;
  PagedArray<HintSnap> mSnaps;
  SInt32* mRemap = nullptr;  // per row from min y: new y - min y
  UInt32 mRemapCount = 0;
  SInt32 mMinX, mMinY, mMaxX, mMaxY;
  SInt32 mOrientation = 1;  // 2: the outer contour runs counter-clockwise
  SInt32 mStep = 1;
  SInt32 mBase = 0;
  float mStartX = 0.0f, mStartY = 0.0f;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TEXT_GLYPHHINTER_H
