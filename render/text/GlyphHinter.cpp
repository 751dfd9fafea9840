/*
 * Fits an outline's rows to the pixel grid in two stages. MoveTo and LineTo store truncated
 * points, then Hint measures the box and winding, flags edge rows, picks snaps and builds a table
 * with the new y of each row. Stored points are not changed: GetHintedPoint applies the table when
 * asked. The em size must be set before Hint, and Clear must come between glyphs. After a failure
 * or an early exit the table is empty and points come back unhinted.
 */
#include "render/text/GlyphHinter.h"

#include <algorithm>
#include <cstring>

namespace Ambrel {
namespace Render {

namespace {
// An inverted box: the first real point replaces both ends, and a box still empty has its maximum
// below its minimum.
constexpr SInt32 kBoundsMin = 32767;
constexpr SInt32 kBoundsMax = -32767;
constexpr UInt8 kBottomEdge = 1;
constexpr UInt8 kTopEdge = 2;

SInt16 ToHintUnits(float v) {
  // NaN would pass into an undefined integer conversion. Otherwise 40000 gives 32767 and -3.7
  // gives -3.
  if (!(v == v)) return 0;
  return SInt16(std::min(std::max(v, -32768.0f), 32767.0f));  // truncates toward zero
}
}  // namespace

GlyphHinter::GlyphHinter(Heap* heap, SInt32 emSize)
    : mEmSize(1024), mArena(heap, 8192), mContours(&mArena), mPoints(&mArena), mSnaps(&mArena) {
  SetEmSize(emSize);
  mMinX = mMinY = kBoundsMin;
  mMaxX = mMaxY = kBoundsMax;
}

GlyphHinter::~GlyphHinter() {}

void GlyphHinter::SetEmSize(SInt32 emSize) { mEmSize = std::min(std::max(emSize, SInt32(1)), kMaxEmSize); }

// The pages stay with the arena for the next glyph.
void GlyphHinter::Clear() {
  mArena.Rewind();
  mContours.Reset();
  mPoints.Reset();
  mSnaps.Reset();
  // Both tables lived in the rewound arena, so keeping a pointer or capacity would write over
  // memory handed out again.
  mFlags = nullptr;
  mFlagCapacity = 0;
  mRemap = nullptr;
  mRemapCount = 0;
  mMinX = mMinY = kBoundsMin;
  mMaxX = mMaxY = kBoundsMax;
  mStartX = mStartY = mLastX = mLastY = 0.0f;
  mFailed = false;
}

// GlyphHinter - Collecting

void GlyphHinter::AppendPoint(SInt16 x, SInt16 y) {
  if (!mPoints.PushBack(HintPoint{x, y})) {
    mFailed = true;
    return;
  }
  // Only the last contour grows, so each contour's points stay contiguous and First plus Count
  // describes them.
  ++mContours.Back().Count;
}

void GlyphHinter::MoveTo(float x, float y) {
  mStartX = mLastX = x;
  mStartY = mLastY = y;
  if (!mContours.PushBack(HintContour{mPoints.GetSize(), 0})) {
    mFailed = true;
    return;
  }
  AppendPoint(ToHintUnits(x), ToHintUnits(y));
}

void GlyphHinter::LineTo(float x, float y) {
  if (mContours.IsEmpty()) {
    MoveTo(x, y);
    return;
  }
  mLastX = x;
  mLastY = y;
  SInt16 hx = ToHintUnits(x), hy = ToHintUnits(y);
  const HintContour& c = mContours.Back();
  if (c.Count) {
    const HintPoint& last = mPoints[c.First + c.Count - 1];
    // Compared after truncation: 10.2 followed by 10.9 stores a single 10, though the last given
    // position still moves on.
    if (last.x == hx && last.y == hy) return;
  }
  AppendPoint(hx, hy);
}

void GlyphHinter::ClosePath() {
  if (mLastX != mStartX || mLastY != mStartY) LineTo(mStartX, mStartY);
}

// GlyphHinter - Hinting

SInt32 GlyphHinter::GridFloor(SInt32 v) const {
  // The remainder takes the sign of v, so it is made non-negative first: with step 64, -10 gives
  // remainder 54 and line -64, not 0.
  SInt32 r = v % mStep;
  if (r < 0) r += mStep;
  return v - r;
}

void GlyphHinter::Hint(SInt32 pixelSize, SInt32 xHeight, SInt32 capHeight) {
  // An em of 768 at 12 pixels gives a step of 64; the minimum of 1 keeps later divisions by the
  // step valid.
  mStep = pixelSize > 0 ? std::max(mEmSize / pixelSize, SInt32(1)) : 1;
  mBase = mEmSize - mEmSize % mStep;
  mRemapCount = 0;
  if (pixelSize <= 0 || mFailed) return;
  for (UInt32 i = 0; i < mContours.GetSize(); ++i) {
    HintContour& c = mContours[i];
    if (c.Count < 3) continue;
    const HintPoint& first = mPoints[c.First];
    const HintPoint& last = mPoints[c.First + c.Count - 1];
    // Drops the closing copy of the start point. The edge scan wraps around by itself, and a copy
    // would give it an edge of zero length.
    if (first.x == last.x && first.y == last.y) --c.Count;
  }
  ComputeBounds();
  if (mMaxY <= mMinY) return;
  if (!MarkEdges()) return;
  SnapAxis(mMinY + (mMaxY - mMinY) / 3, xHeight, capHeight);
}

// The orientation is that of the last contour that widened the box, for a
// normal glyph an outer one. The doubled signed area needs 64 bits: one
// product of 16-bit coordinates already takes 31.
void GlyphHinter::ComputeBounds() {
  SInt32 minX = kBoundsMin, minY = kBoundsMin, maxX = kBoundsMax, maxY = kBoundsMax;
  for (UInt32 i = 0; i < mContours.GetSize(); ++i) {
    const HintContour& c = mContours[i];
    if (c.Count < 3) continue;
    SInt64 sum = 0;
    const HintPoint* prev = &mPoints[c.First + c.Count - 1];
    for (UInt32 j = 0; j < c.Count; ++j) {
      const HintPoint& p = mPoints[c.First + j];
      minX = std::min(minX, SInt32(p.x));
      minY = std::min(minY, SInt32(p.y));
      maxX = std::max(maxX, SInt32(p.x));
      maxY = std::max(maxY, SInt32(p.y));
      // Positive for counter-clockwise with y up: the square (0,0), (10,0), (10,10), (0,10) sums
      // to 200.
      sum += SInt64(prev->x) * p.y - SInt64(p.x) * prev->y;
      prev = &p;
    }
    // The running limits span all contours so far, so one inside the box, such as the hole of an
    // o, changes neither box nor orientation.
    if (minX < mMinX || minY < mMinY || maxX > mMaxX || maxY > mMaxY) {
      mMinX = minX;
      mMinY = minY;
      mMaxX = maxX;
      mMaxY = maxY;
      mOrientation = sum > 0 ? 2 : 1;
    }
  }
}

bool GlyphHinter::MarkEdges() {
  UInt32 rows = UInt32(mMaxY - mMinY + 1);
  if (rows > mFlagCapacity) {
    UInt8* flags = static_cast<UInt8*>(mArena.Alloc(rows));
    if (!flags) {
      mFailed = true;
      return false;
    }
    mFlags = flags;
    mFlagCapacity = rows;
  }
  memset(mFlags, 0, rows);
  // A vertex turning with x rising marks `rising`, one with x falling
  // `falling`; the outer contour's direction decides which is a top edge.
  const UInt8 rising = mOrientation == 1 ? kTopEdge : kBottomEdge;
  // Holes run against the outer contour, so with the same mapping the lower side of a hole counts
  // as a top edge, where ink ends.
  const UInt8 falling = rising == kTopEdge ? kBottomEdge : kTopEdge;
  for (UInt32 i = 0; i < mContours.GetSize(); ++i) {
    const HintContour& c = mContours[i];
    if (c.Count < 3) continue;
    // The lowest row counts as a bottom edge even when its vertex is a spike with both neighbours
    // on one side.
    mFlags[0] = kBottomEdge | kTopEdge;
    for (UInt32 j = 0; j < c.Count; ++j) {
      const HintPoint& p0 = mPoints[c.First + j];
      const HintPoint& p1 = mPoints[c.First + (j + 1) % c.Count];
      const HintPoint& p2 = mPoints[c.First + (j + 2) % c.Count];
      UInt8& f = mFlags[p1.y - mMinY];
      bool handled = false;
      if ((p1.y <= p0.y && p1.y <= p2.y) || (p1.y >= p0.y && p1.y >= p2.y)) {
        if (p0.x <= p1.x && p1.x <= p2.x) {
          f |= rising;
          handled = true;
        }
        if (p0.x >= p1.x && p1.x >= p2.x) {
          f |= falling;
          continue;
        }
      }
      // Reached when a flat edge ends in a turn back in x, as in (0,0), (10,0), (8,10); the flat
      // edge's own direction then decides.
      if (!handled && p0.y == p1.y) {
        if (p0.x < p1.x) f |= rising;
        if (p0.x > p1.x) f |= falling;
      }
    }
  }
  return true;
}

bool GlyphHinter::SnapAxis(SInt32 threshold, SInt32 xHeight, SInt32 capHeight) {
  const SInt32 s = mStep;
  // The sentinels map to themselves and lie outside the rows, so no row
  // reaches the closing one and no segment of the map is empty.
  const SInt32 low = std::min(-4 * mBase, mMinY - 1);
  const SInt32 high = std::max(4 * mBase, mMaxY + 1);
  mSnaps.Clear();
  if (!mSnaps.PushBack(HintSnap{low, low})) return mFailed = true, false;
  // With step 64 a cap height of 450 gives 512. Every top edge from 450 to 514 goes there, so flat
  // and slightly taller round capitals end on one line.
  const SInt32 capTarget = GridFloor(capHeight + s);
  const SInt32 xTarget = GridFloor(xHeight + s);
  SInt32 last = kBoundsMax;
  const UInt32 rows = UInt32(mMaxY - mMinY + 1);
  for (UInt32 row = 0; row < rows; ++row) {
    SInt32 v = mMinY + SInt32(row);
    UInt8 f = mFlags[row];
    if (v <= threshold) {
      // An edge within a step and one row of the last accepted one is skipped; last starts far
      // below so that the first edge can pass.
      if (!(f & kBottomEdge) || v - last <= s + 1) continue;
      SInt32 target = GridFloor(v + s / 2 + 1);  // nearest line, halves up
      last = v;
      if (target == mSnaps.Back().To) continue;
      if (!mSnaps.PushBack(HintSnap{v, target})) return mFailed = true, false;
    } else if (f & kTopEdge) {
      SInt32 target;
      if (capHeight != 0 && v >= capHeight && v <= capHeight + s)
        target = capTarget;
      else if (capHeight != 0 && v >= xHeight && v <= xHeight + s)
        target = xTarget;
      else
        target = GridFloor(v + s);  // a top edge on a line moves up a step
      // With step 64, top edges at 300 and 340 want 320 and 384. They are 40 rows apart, so the
      // second replaces the first and only 340 to 384 remains.
      bool merge = v - last <= s + 1 || mSnaps.Back().To + s >= target;
      last = v;
      // Entry 0 is the lower sentinel and must never be replaced, or the rows below the first snap
      // would have no segment.
      if (merge && mSnaps.GetSize() > 1) {
        mSnaps.Back() = HintSnap{v, target};
      } else if (!mSnaps.PushBack(HintSnap{v, target})) {
        return mFailed = true, false;
      }
    }
  }
  if (!mSnaps.PushBack(HintSnap{high, high})) return mFailed = true, false;

  SInt32* remap = static_cast<SInt32*>(mArena.Alloc(sizeof(SInt32) * rows));
  if (!remap) return mFailed = true, false;
  UInt32 next = 2;
  HintSnap lo = mSnaps[0], hi = mSnaps[1];
  for (UInt32 row = 0; row < rows; ++row) {
    SInt32 v = mMinY + SInt32(row);
    // Rows rise and so do the From values, so one forward pass finds every segment.
    while (hi.From <= v && next < mSnaps.GetSize()) {
      lo = hi;
      hi = mSnaps[next++];
    }
    AMB_ASSERT(lo.From <= v && v < hi.From);
    // Between snaps 0 to 0 and 340 to 384, row 170 goes to 192. The product of two differences can
    // pass 32 bits.
    SInt64 y = lo.To + SInt64(v - lo.From) * (hi.To - lo.To) / (hi.From - lo.From);
    remap[row] = SInt32(y - mMinY);
  }
  // Published only when complete; an earlier exit leaves the count at 0.
  mRemap = remap;
  mRemapCount = rows;
  return true;
}

HintedPoint GlyphHinter::GetHintedPoint(UInt32 i) const {
  const HintPoint& p = mPoints[i];
  HintedPoint out = {p.x, p.y};
  SInt32 row = out.y - mMinY;
  // Contours of fewer than three points do not widen the box, so their points may lie outside the
  // table and then keep their y.
  if (row >= 0 && UInt32(row) < mRemapCount) out.y = mMinY + mRemap[row];
  return out;
}

}  // namespace Render
}  // namespace Ambrel
