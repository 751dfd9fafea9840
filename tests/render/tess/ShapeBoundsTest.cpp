/*
 * Checks the bounding boxes computed for vector shapes: the fill outline, the quick stroke
 * estimate, the exact stroke box and the fills of one layer. Shapes are built in memory as
 * ListShape paths, and each result is collected in a rectangle that starts out as EmptyBoundsRect.
 * The curve and exact stroke tests draw the same geometry as a cairo path and compare extents, so
 * both descriptions must be edited together. The other tests compare against boxes worked out by
 * hand.
 */
#include "render/tess/ShapeBounds.h"

#include "render/tess/ShapeHitTesting.h"
#include "tests/render/ListShape.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace Ambrel {
namespace Render {
namespace {

LineStyle Line(float width, UInt32 flags = 0, float miter = 3.0f) {
  LineStyle s;
  s.Width = width;
  s.Flags = flags;
  s.MiterFactor = miter;
  return s;
}

// Needs at least one point, since pts[0] is read unchecked as the start. Nothing closes the
// outline, so callers repeat the first point at the end when they want a closed path.
ListShape::Path Polyline(UInt32 fill, UInt32 line, const std::vector<PointF>& pts) {
  ListShape::Path p{true, {fill, 0, line}, pts[0].x, pts[0].y, {}};
  for (size_t i = 1; i < pts.size(); ++i) p.Edges.push_back({kEdge_Line, {pts[i].x, pts[i].y}});
  return p;
}

void ExpectNear(const RectF& got, const RectF& want, float tolerance, const char* name) {
  EXPECT_NEAR(got.x1, want.x1, tolerance) << name;
  EXPECT_NEAR(got.y1, want.y1, tolerance) << name;
  EXPECT_NEAR(got.x2, want.x2, tolerance) << name;
  EXPECT_NEAR(got.y2, want.y2, tolerance) << name;
}

// Closed random paths of quadratics and cubics: the fill outline's
// bounds against cairo_fill_extents of the same path.
TEST(ShapeBounds, CurveBoundsMatchCairoFillExtents) {
  // The fixed seed gives the same sequence of draws on every run, so a failing shape can be
  // reproduced.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> r(-500, 500);
  // The 4 x 4 surface only serves to create a context: cairo's extents ignore the surface's size
  // and clip, so paths hundreds of units wide are still measured in full.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 4, 4);
  cairo_t* cr = cairo_create(surface);
  cairo_set_tolerance(cr, 0.001);
  for (int shapeIndex = 0; shapeIndex < 200; ++shapeIndex) {
    ListShape shape;
    ListShape::Path p{true, {1, 0, 0}, r(rng), r(rng), {}};
    cairo_new_path(cr);
    cairo_move_to(cr, p.X, p.Y);
    float x = p.X, y = p.Y;
    for (int i = 0; i < 4; ++i) {
      // The last of the four edges ends at the start point, which closes the path without an extra
      // line that the ListShape side would lack.
      const float ex = i == 3 ? p.X : r(rng), ey = i == 3 ? p.Y : r(rng);
      // Edge types alternate, and the parity of shapeIndex decides which comes first, so each path
      // holds two cubics and two quadratics.
      if ((shapeIndex + i) % 2) {
        const float c[6] = {r(rng), r(rng), r(rng), r(rng), ex, ey};
        p.Edges.push_back({kEdge_Cubic, {c[0], c[1], c[2], c[3], c[4], c[5]}});
        cairo_curve_to(cr, c[0], c[1], c[2], c[3], ex, ey);
      } else {
        const float cx = r(rng), cy = r(rng);
        p.Edges.push_back({kEdge_Quad, {cx, cy, ex, ey}});
        // Cairo has no quadratic segment, so the curve is raised to an identical cubic: each
        // control point lies two thirds of the way from an end point to the quadratic's control
        // point. This needs x and y to hold the current edge's start, hence the update after each
        // edge.
        cairo_curve_to(cr, x + 2.0 / 3 * (cx - x), y + 2.0 / 3 * (cy - y), ex + 2.0 / 3 * (cx - ex),
                       ey + 2.0 / 3 * (cy - ey), ex, ey);
      }
      x = ex;
      y = ey;
    }
    cairo_close_path(cr);
    shape.Paths.push_back(p);
    double x1, y1, x2, y2;
    cairo_fill_extents(cr, &x1, &y1, &x2, &y2);
    RectF got = EmptyBoundsRect();
    shape.ComputeBounds(Matrix2D::Identity, &got, kBounds_Outline);
    ExpectNear(got, RectF(float(x1), float(y1), float(x2), float(y2)), 0.1f, "random curves");
    if (HasFailure()) break;
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// Stroke-only paths add nothing to the fill bounds; the estimate grows
// them by half the width scaled by the style's scale mode.
TEST(ShapeBounds, EstimateGrowsStrokedPathsByHalfTheScaledWidth) {
  const Matrix2D m(2, 0, 0, 3, 0, 0);  // the square maps to (0, 0)-(20, 30)
  const struct {
    // Expected scales under a matrix that stretches x by 2 and y by 3: flags 0 take sqrt((4 + 9) /
    // 2) = 2.5495, 2 the x scale, 4 the y scale, and 6 leaves the width unscaled.
    UInt32 Flags;
    float Scale;
  } cases[] = {{0, 2.5495098f}, {2, 2}, {4, 3}, {6, 1}};
  for (const auto& c : cases) {
    ListShape shape;
    shape.Lines.push_back(Line(4, c.Flags));
    shape.AddSquare(true, 0, 0, 0, 0, 10, 1);
    shape.AddSquare(false, 1, 0, 100, 100, 10);  // filled, no line: no estimate
    RectF fills = EmptyBoundsRect();
    shape.ComputeBounds(m, &fills, kBounds_Outline);
    EXPECT_EQ(fills, RectF(200, 300, 220, 330));
    RectF r = EmptyBoundsRect();
    EstimateStrokeBounds(&shape, m, &r);
    // Half of width 4, times the scale. For flags 4 that is 6, so the box (0, 0)-(20, 30) becomes
    // (-6, -6)-(26, 36).
    const float d = 2 * c.Scale;
    ExpectNear(r, RectF(-d, -d, 20 + d, 30 + d), 1e-4f, "estimate");
  }
  // With no stroked path the estimate must leave the rectangle in its empty state.
  ListShape none;
  none.AddSquare(true, 1, 0, 0, 0, 10);
  RectF r = EmptyBoundsRect();
  EstimateStrokeBounds(&none, Matrix2D::Identity, &r);
  EXPECT_EQ(r, EmptyBoundsRect());
}

// Exact stroke bounds against cairo_stroke_extents: miter tips reach past
// the half width, round strokes are the path grown by it, curves count
// by their extrema.
TEST(ShapeBounds, ExactStrokeBoundsMatchCairoStrokeExtents) {
  const std::vector<PointF> triangle = {{0, 0}, {100, 0}, {50, 30}, {0, 0}};
  const struct {
    const char* Name;
    UInt32 Flags;
    cairo_line_join_t Join;
    cairo_line_cap_t Cap;
  } cases[] = {
      {"miter", 0x20 | 0x40 | 0x100, CAIRO_LINE_JOIN_MITER, CAIRO_LINE_CAP_BUTT},
      {"bevel", 0x10 | 0x40 | 0x100, CAIRO_LINE_JOIN_BEVEL, CAIRO_LINE_CAP_BUTT},
      {"round", 0, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_CAP_ROUND},
  };
  StrokeToolkit toolkit;
  ToleranceParams tolerances;
  tolerances.CurveTolerance = 0.01f;
  for (const auto& c : cases) {
    for (bool curved : {false, true}) {
      ListShape shape;
      // Width 20 and miter factor 10 must match the cairo settings below. The sharp corners have a
      // miter ratio of about 3.7, which a limit of 10 lets through.
      shape.Lines.push_back(Line(20, c.Flags, 10));
      shape.Paths.push_back(Polyline(0, 1, triangle));
      // Replaces the edge from (100, 0) to (50, 30). The curve peaks at y = 40 although its
      // control point lies at 60, so a box taken from control points would be too tall.
      if (curved) shape.Paths[0].Edges[1] = {kEdge_Quad, {90, 60, 50, 30}};
      cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 4, 4);
      cairo_t* cr = cairo_create(surface);
      cairo_set_tolerance(cr, 0.001);
      cairo_set_line_width(cr, 20);
      cairo_set_line_join(cr, c.Join);
      cairo_set_line_cap(cr, c.Cap);
      cairo_set_miter_limit(cr, 10);
      cairo_move_to(cr, 0, 0);
      cairo_line_to(cr, 100, 0);
      if (curved)
        cairo_curve_to(cr, 100 + 2.0 / 3 * -10, 2.0 / 3 * 60, 50 + 2.0 / 3 * 40, 30 + 2.0 / 3 * 30, 50, 30);
      else
        cairo_line_to(cr, 50, 30);
      cairo_close_path(cr);
      double x1, y1, x2, y2;
      cairo_stroke_extents(cr, &x1, &y1, &x2, &y2);
      cairo_destroy(cr);
      cairo_surface_destroy(surface);
      RectF got = EmptyBoundsRect();
      ComputeStrokeBounds(&shape, Matrix2D::Identity, &toolkit, tolerances, &got);
      // Round strokes grow the path's box; cairo's extents are the
      // stroke's own, which the box contains.
      if (c.Flags == 0) {
        // kBounds_All is used because the path has no fill, only a line. The curved case has the
        // path box (0, 0)-(100, 40), so (-10, -10)-(110, 50) is expected.
        RectF path = EmptyBoundsRect();
        shape.ComputeBounds(Matrix2D::Identity, &path, kBounds_All);
        ExpectNear(got, RectF(path.x1 - 10, path.y1 - 10, path.x2 + 10, path.y2 + 10), 1e-3f, c.Name);
        EXPECT_LE(got.x1, x1 + 0.1);
        EXPECT_LE(got.y1, y1 + 0.1);
        EXPECT_GE(got.x2, x2 - 0.1);
        EXPECT_GE(got.y2, y2 - 0.1);
      } else {
        ExpectNear(got, RectF(float(x1), float(y1), float(x2), float(y2)), 0.1f, c.Name);
      }
    }
  }
  // The miter tips pass the estimate of half the width.
  ListShape shape;
  shape.Lines.push_back(Line(20, 0x20, 10));
  shape.Paths.push_back(Polyline(0, 1, triangle));
  RectF exact = EmptyBoundsRect(), estimate = EmptyBoundsRect();
  ComputeStrokeBounds(&shape, Matrix2D::Identity, &toolkit, tolerances, &exact);
  EstimateStrokeBounds(&shape, Matrix2D::Identity, &estimate);
  // The tip at (0, 0) reaches x = -36.1, while the estimate stops at -10; the corner at (100, 0)
  // mirrors this with 136.1 against 110. A margin of 20 therefore holds on both sides.
  EXPECT_LT(exact.x1, estimate.x1 - 20);
  EXPECT_GT(exact.x2, estimate.x2 + 20);
}

// A square turned 45 degrees: its miter tips lie half the width times
// sqrt(2) past its corners; round joins reach half the width.
TEST(ShapeBounds, MiterSquareIncludesItsTips) {
  const std::vector<PointF> diamond = {{50, 0}, {100, 50}, {50, 100}, {0, 50}, {50, 0}};
  StrokeToolkit toolkit;
  const struct {
    UInt32 Flags;
    float Reach;
  } cases[] = {{0x20, 14.142136f}, {0, 10}};
  for (const auto& c : cases) {
    ListShape shape;
    // A right-angled corner has a miter ratio of only 1.414, so a factor of 3 keeps the tips.
    shape.Lines.push_back(Line(20, c.Flags, 3));
    shape.Paths.push_back(Polyline(0, 1, diamond));
    RectF r = EmptyBoundsRect();
    ComputeStrokeBounds(&shape, Matrix2D::Identity, &toolkit, ToleranceParams(), &r);
    ExpectNear(r, RectF(-c.Reach, -c.Reach, 100 + c.Reach, 100 + c.Reach), 1e-3f, c.Flags ? "miter" : "round");
  }
}

TEST(ShapeBounds, LayerFillBoundsStopAtTheNextLayer) {
  ListShape shape;
  shape.AddSquare(true, 1, 0, 0, 0, 10);
  shape.AddSquare(false, 0, 0, 50, 50, 10, 1);  // line only
  // Filled only through its second fill index, yet it must count: it widens the box from x = 10 to
  // 30. The line-only square before it must be passed over without ending the scan.
  shape.AddSquare(false, 0, 2, 20, 0, 10);
  // The leading true starts a new layer, so this square stays out although it uses the same fill
  // index as the first.
  shape.AddSquare(true, 1, 0, 100, 100, 10);
  RectF r = EmptyBoundsRect();
  ShapePosInfo start;
  LayerFillBounds(&shape, start, &r);
  EXPECT_EQ(r, RectF(0, 0, 30, 10));
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
