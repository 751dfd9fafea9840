/*
 * Reads glyph path records edge by edge and writes restyled ones. With neither bold nor outline,
 * CopyPaths only shears and rescales them. Otherwise each path is sheared, flattened and sent
 * through a y-stretching sink into one Stroker, whose offset contours land in a ContourCollector.
 * An outline strokes those contours again into a second collector, and WriteContours emits the
 * last result. The stretch must be undone between the two strokes, and failures stick in the
 * collectors and the stroker until each stage checks them.
 */
#include "text/FauxGlyphPath.h"

#include "render/PageArena.h"
#include "render/tess/Flatten.h"
#include "render/tess/PagedArray.h"
#include "render/tess/Stroker.h"
#include "render/text/ScalingPathSink.h"
#include "text/GlyphPath.h"

#include <cmath>

namespace Ambrel {
namespace Vyx {

namespace {

using Render::PathSink;
using Render::PointF;

// Record coordinates stay inside SInt30; NaN becomes 0.
SInt32 ToRecordInt(float v) {
  // As a float this limit rounds up to 536870912, so a value equal to it must be clamped; the next
  // float below, 536870880, converts exactly. The tests are negated so that NaN is caught by the
  // first.
  const float kLimit = 536870911.0f;
  if (!(v > -kLimit)) return v != v ? 0 : -536870911;
  if (!(v < kLimit)) return 536870911;
  return SInt32(v);
}

// Closed contours collected from a sink, at most kFauxGlyphMaxPoints points.
// Invariant: Starts[i] indexes the first point of contour i, in order; the
// last contour runs to the end of Points.
class ContourCollector final : public Render::PathSinkWithoutMeshes {
 public:
  explicit ContourCollector(Render::PageArena* arena) : mPoints(arena), mStarts(arena) {}

  void Clear() override {
    mPoints.Reset();
    mStarts.Reset();
    mOpen = false;
    mFailed = false;
  }
  float GetLastX() const override { return mPoints.IsEmpty() ? 0.0f : mPoints.Back().x; }
  float GetLastY() const override { return mPoints.IsEmpty() ? 0.0f : mPoints.Back().y; }
  UInt32 AddVertex(float x, float y) override {
    if (mFailed) return 0;
    if (mPoints.GetSize() >= kFauxGlyphMaxPoints) {
      mFailed = true;
      return 0;
    }
    // A contour opens with its first vertex, so a path without points leaves no entry. The start
    // is stored before the push, while GetSize() is still that point's index.
    if (!mOpen) {
      if (!mStarts.PushBack(mPoints.GetSize())) {
        mFailed = true;
        return 0;
      }
      mOpen = true;
    }
    if (!mPoints.PushBack(PointF(x, y))) mFailed = true;
    return 0;
  }
  void ClosePath() override {
    if (!mOpen) return;
    const UInt32 first = mStarts.Back();
    if (mPoints.GetSize() - first < 3) return;
    const PointF p = mPoints[first];
    if (mPoints.Back().x != p.x || mPoints.Back().y != p.y) AddVertex(p.x, p.y);
  }
  // ClosePath leaves the contour open; it takes this call for the next AddVertex to begin a new
  // one.
  void FinalizePath(UInt32, UInt32, bool, bool) override { mOpen = false; }
  bool HasFailed() const override { return mFailed; }

  UInt32 GetContourCount() const { return mStarts.GetSize(); }
  UInt32 GetContourStart(UInt32 i) const { return mStarts[i]; }
  UInt32 GetContourEnd(UInt32 i) const { return i + 1 < mStarts.GetSize() ? mStarts[i + 1] : mPoints.GetSize(); }
  PointF& Point(UInt32 i) { return mPoints[i]; }
  UInt32 GetPointCount() const { return mPoints.GetSize(); }

 private:
  Render::PagedArray<PointF> mPoints;
  Render::PagedArray<UInt32> mStarts;
  bool mOpen = false;
  bool mFailed = false;
};

// The italic shear about y = -descent (identity when shear is 0).
struct Shear {
  float Factor;
  float Descent;
  // Points on y = -Descent stay put. With Factor -0.255 and Descent 200, a point at y = -1000
  // moves by -0.255 * -800 = 204 in x.
  PointF Apply(float x, float y) const { return PointF(x + Factor * (y + Descent), y); }
};

// Walks the first layer's paths, skipping those whose two fill styles are
// equal. Each(visit) calls visit(header, styles, start, reader) per path;
// visit reads the path's edges to its end.
template <class Visit>
bool EachFirstLayerPath(const UInt8* source, UInt32 size, Visit visit) {
  GlyphPathReader reader(source, size);
  bool first = true;
  for (;;) {
    UInt32 styles[3];
    SInt32 start[2];
    const UInt32 header = reader.ReadPath(styles, start);
    if (header == GlyphPathReader::kPath_End) break;
    // The first path may itself be marked as a new layer, so only a later mark ends the walk.
    if (header == GlyphPathReader::kPath_NewLayer && !first) break;
    first = false;
    if (styles[0] == styles[1]) {
      SInt32 c[4];
      // Reading is sequential: a skipped path's edges must be consumed before the next ReadPath.
      while (reader.ReadEdge(c) != GlyphPathReader::kEdge_End) {
      }
      continue;
    }
    visit(header, styles, start, &reader);
  }
  return !reader.HasError();
}

// 1 when the outer contour (the last one that grew the running bounds of
// the points read) winds with a positive signed area, else 0.
bool OuterContourIsPositive(const UInt8* source, UInt32 size, const Shear& t) {
  // Sums last.x * p.y - p.x * last.y around each contour, twice its signed area, with curve
  // control points as corners. The square (0,0) (10,0) (10,10) (0,10) gives 200, hence positive. A
  // hole read after its outer contour doesn't grow the bounds and leaves outerArea alone; one read
  // before it is overridden.
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool any = false;
  double outerArea = 0.0;
  EachFirstLayerPath(source, size, [&](UInt32, const UInt32*, const SInt32* start, GlyphPathReader* reader) {
    bool grew = false;
    double area = 0.0;
    auto add = [&](PointF p) {
      if (!any || p.x < x1 || p.y < y1 || p.x > x2 || p.y > y2) {
        if (!any) {
          x1 = x2 = p.x;
          y1 = y2 = p.y;
          any = true;
        } else {
          x1 = std::fmin(x1, p.x), y1 = std::fmin(y1, p.y);
          x2 = std::fmax(x2, p.x), y2 = std::fmax(y2, p.y);
        }
        grew = true;
      }
    };
    const PointF s = t.Apply(float(start[0]), float(start[1]));
    PointF last = s;
    add(s);
    SInt32 c[4];
    for (UInt32 kind; (kind = reader->ReadEdge(c)) != GlyphPathReader::kEdge_End;) {
      const UInt32 n = kind == GlyphPathReader::kEdge_Curve ? 2 : 1;
      for (UInt32 i = 0; i < n; ++i) {
        const PointF p = t.Apply(float(c[2 * i]), float(c[2 * i + 1]));
        area += double(last.x) * p.y - double(p.x) * last.y;
        last = p;
        add(p);
      }
    }
    area += double(last.x) * s.y - double(s.x) * last.y;
    if (grew) outerArea = area;
  });
  return outerArea > 0.0;
}

// Positions are converted as absolute values and deltas taken between the integers, so truncation
// doesn't add up. With multiplier 1, x values 0.6, 1.2 and 1.8 become 0, 1 and 1, while truncating
// each 0.6 step would never leave 0.
bool CopyPaths(const UInt8* source, UInt32 size, const Shear& t, GlyphPathWriter* out) {
  const float m = out->GetMultiplier();
  const bool ok =
      EachFirstLayerPath(source, size, [&](UInt32 header, const UInt32* styles, const SInt32* start,
                                           GlyphPathReader* reader) {
        const PointF s = t.Apply(float(start[0]), float(start[1]));
        const SInt32 sx = ToRecordInt(s.x * m), sy = ToRecordInt(s.y * m);
        out->WriteUInt15(header);
        for (UInt32 i = 0; i < 3; ++i) out->WriteUInt(styles[i]);
        out->WriteSInt30(sx);
        out->WriteSInt30(sy);
        SInt32 x = sx, y = sy;
        SInt32 c[4];
        for (UInt32 kind; (kind = reader->ReadEdge(c)) != GlyphPathReader::kEdge_End;) {
          const PointF p = t.Apply(float(c[0]), float(c[1]));
          const SInt32 px = ToRecordInt(p.x * m), py = ToRecordInt(p.y * m);
          if (kind == GlyphPathReader::kEdge_Line) {
            out->WriteAnyLine(px - x, py - y);
            x = px, y = py;
          } else {
            const PointF a = t.Apply(float(c[2]), float(c[3]));
            const SInt32 ax = ToRecordInt(a.x * m), ay = ToRecordInt(a.y * m);
            out->WriteCurve(px - x, py - y, ax - x, ay - y);
            x = ax, y = ay;
          }
        }
        if (x != sx || y != sy) out->WriteAnyLine(sx - x, sy - y);
        out->EndPath();
      });
  out->EndShape();
  return ok;
}

void WriteContours(ContourCollector* contours, GlyphPathWriter* out) {
  const float m = out->GetMultiplier();
  bool first = true;
  for (UInt32 c = 0; c < contours->GetContourCount(); ++c) {
    const UInt32 begin = contours->GetContourStart(c), end = contours->GetContourEnd(c);
    // Dropped contours leave first set, so the new-layer header goes to the first contour really
    // written. If none qualifies, only the end-of-shape record remains.
    if (end - begin <= 2) continue;
    const PointF s = contours->Point(begin);
    const SInt32 sx = ToRecordInt(s.x * m), sy = ToRecordInt(s.y * m);
    out->WriteUInt15(first ? GlyphPathReader::kPath_NewLayer : GlyphPathReader::kPath_Path);
    out->WriteUInt(1);
    out->WriteUInt(0);
    out->WriteUInt(0);
    out->WriteSInt30(sx);
    out->WriteSInt30(sy);
    first = false;
    SInt32 x = sx, y = sy;
    for (UInt32 i = begin + 1; i < end; ++i) {
      const PointF p = contours->Point(i);
      const SInt32 px = ToRecordInt(p.x * m), py = ToRecordInt(p.y * m);
      out->WriteAnyLine(px - x, py - y);
      x = px, y = py;
    }
    if (x != sx || y != sy) out->WriteAnyLine(sx - x, sy - y);
    out->EndPath();
  }
  out->EndShape();
}

}  // namespace

bool BuildFauxGlyphPath(const UInt8* source, UInt32 size, const FauxGlyphStyle& style, GlyphPathWriter* out) {
  if (size == 0) return true;
  const float nominal = std::isfinite(style.Nominal) && style.Nominal > 0.0f ? style.Nominal : 1024.0f;
  const float descent = std::isfinite(style.Descent) ? style.Descent : 0.0f;
  const Shear t{style.Italic ? std::tan(-style.ItalicShearAngle) : 0.0f, descent};
  if (!style.Bold && style.OutlineSteps == 0) return CopyPaths(source, size, t, out) && !out->HasFailed();

  Render::ToleranceParams tolerances;
  tolerances.CurveTolerance = nominal / 64.0f;
  const bool positive = OuterContourIsPositive(source, size, t);

  // Locals are destroyed in reverse order, so the arenas outlive the stroker and the collectors
  // that use them.
  Render::PageArena strokerArena, arena1, arena2;
  Render::Stroker stroker(&strokerArena);
  stroker.SetToleranceParams(tolerances);
  // Half the widening goes on each side: 1024 * 0.045 * 0.5 is about 23 units. Without bold, this
  // pass just delivers the flattened contours that the outline needs.
  stroker.HalfWidth = style.Bold ? nominal * style.BoldWidthRatio * 0.5f : 0.0f;
  ContourCollector widened(&arena1);
  // y is stretched while stroking so the offset is horizontal only.
  const float kStretch = 1000.0f;
  // Stretched, a sloping edge stands nearly upright, so its offset falls almost wholly in x. A
  // level edge still moves about 23 stretched units in y, which the later division by 1000 shrinks
  // to 0.023.
  Render::ScalingPathSink stretched(&stroker, 1.0f, kStretch);
  bool tooBig = false;
  bool ok = EachFirstLayerPath(source, size, [&](UInt32, const UInt32*, const SInt32* start, GlyphPathReader* reader) {
    if (widened.HasFailed() || tooBig) {
      SInt32 c[4];
      while (reader->ReadEdge(c) != GlyphPathReader::kEdge_End) {
      }
      return;
    }
    const PointF s = t.Apply(float(start[0]), float(start[1]));
    stretched.AddVertex(s.x, s.y);
    SInt32 c[4];
    for (UInt32 kind; (kind = reader->ReadEdge(c)) != GlyphPathReader::kEdge_End;) {
      // Past the cap, edges are still read but add no points, because visit must consume the path.
      if (stretched.GetCount() >= kFauxGlyphMaxPoints) {
        tooBig = true;
        continue;
      }
      const PointF p = t.Apply(float(c[0]), float(c[1]));
      if (kind == GlyphPathReader::kEdge_Line) {
        stretched.AddVertex(p.x, p.y);
      } else {
        const PointF a = t.Apply(float(c[2]), float(c[3]));
        Render::FlattenQuadCurve(&stretched, tolerances, p.x, p.y, a.x, a.y);
      }
    }
    stroker.ClosePath();
    // One direction, taken from the outer contour, serves the holes too; choosing it per contour
    // would lose the difference their opposite winding makes.
    stroker.GenerateOffset(&widened, !positive);
  });
  ok = ok && !tooBig && !widened.HasFailed() && !stroker.HasFailed();
  // Back to font units before WriteContours or the second stroke reads the points.
  for (UInt32 i = 0; i < widened.GetPointCount(); ++i) widened.Point(i).y /= kStretch;

  ContourCollector* result = &widened;
  ContourCollector ring(&arena2);
  if (ok && style.OutlineSteps > 0) {
    stroker.Clear();
    // This pass feeds the stroker directly, not through the stretched sink, so the ring is as wide
    // in y as in x. Two steps at 1024 and 0.01 give a half width of 10.24.
    stroker.HalfWidth = nominal * style.OutlineWidthRatio * float(style.OutlineSteps) * 0.5f;
    stroker.JoinStyle = Render::kStrokeJoin_MiterClip;
    for (UInt32 c = 0; c < widened.GetContourCount() && !ring.HasFailed(); ++c) {
      const UInt32 begin = widened.GetContourStart(c), end = widened.GetContourEnd(c);
      if (end - begin <= 2) continue;
      for (UInt32 i = begin; i < end; ++i) stroker.AddVertex(widened.Point(i).x, widened.Point(i).y);
      stroker.ClosePath();
      stroker.GenerateStroke(&ring);
    }
    ok = !ring.HasFailed() && !stroker.HasFailed();
    result = &ring;
  }
  if (ok) {
    WriteContours(result, out);
  } else {
    out->EndShape();
  }
  stroker.Clear();
  widened.Clear();
  ring.Clear();
  return ok && !out->HasFailed();
}

bool ExtendGlyphPathBounds(const UInt8* source, UInt32 size, Render::RectF* rect) {
  GlyphPathReader reader(source, size);
  UInt32 styles[3];
  SInt32 start[2];
  while (reader.ReadPath(styles, start) != GlyphPathReader::kPath_End) {
    float x = float(start[0]), y = float(start[1]);
    Render::ExtendBounds(rect, x, y);
    SInt32 c[4];
    for (UInt32 kind; (kind = reader.ReadEdge(c)) != GlyphPathReader::kEdge_End;) {
      if (kind == GlyphPathReader::kEdge_Curve) {
        // The extrema depend on the curve's start, so x and y advance only afterwards. The end
        // point is added by the call after the branch.
        Render::ExtendQuadExtrema(rect, x, y, float(c[0]), float(c[1]), float(c[2]), float(c[3]));
        x = float(c[2]), y = float(c[3]);
      } else {
        x = float(c[0]), y = float(c[1]);
      }
      Render::ExtendBounds(rect, x, y);
    }
  }
  return !reader.HasError();
}

}  // namespace Vyx
}  // namespace Ambrel
