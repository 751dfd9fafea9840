#include "render/tess/ShapeHitTesting.h"

#include "tests/render/ListShape.h"
#include "tests/render/tess/CairoShapePath.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace Ambrel {
namespace Render {
namespace {

// Line style flags.
constexpr UInt32 kJoinBevel = 0x10, kJoinMiter = 0x20;
constexpr UInt32 kCapsNone = 0x40 | 0x100, kCapsSquare = 0x80 | 0x200;

LineStyle Line(float width, UInt32 flags = 0, float miter = 3.0f) {
  LineStyle s;
  s.Width = width;
  s.Flags = flags;
  s.MiterFactor = miter;
  return s;
}

ListShape::Path Polyline(bool newLayer, UInt32 fill0, UInt32 fill1, UInt32 line, const std::vector<PointF>& pts) {
  ListShape::Path p{newLayer, {fill0, fill1, line}, pts[0].x, pts[0].y, {}};
  for (size_t i = 1; i < pts.size(); ++i) p.Edges.push_back({kEdge_Line, {pts[i].x, pts[i].y}});
  return p;
}

// Compares ours(x, y) with cairo's answer at kPoints random points in
// the box; where they differ, cairo must answer the same at the eight
// points margin away (the point is not that near an edge).
template <typename Ours, typename Theirs>
void CompareWithCairo(const char* name, float x1, float y1, float x2, float y2, double margin, Ours ours,
                      Theirs theirs) {
  const int kPoints = 10000;
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> ux(x1, x2), uy(y1, y2);
  int nearEdge = 0, inside = 0;
  for (int i = 0; i < kPoints; ++i) {
    const float x = ux(rng), y = uy(rng);
    const bool want = theirs(x, y);
    inside += want;
    if (ours(x, y) == want) continue;
    bool clear = true;
    for (int k = 0; k < 8 && clear; ++k) {
      const double a = k * 0.78539816;
      clear = theirs(x + margin * std::cos(a), y + margin * std::sin(a)) == want;
    }
    ASSERT_FALSE(clear) << name << " at " << x << ", " << y << ": cairo " << want;
    ++nearEdge;
  }
  EXPECT_LT(nearEdge, 10) << name;
  EXPECT_GT(inside, kPoints / 50) << name;
}

// Cairo keeps device coordinates in 24.8 fixed point: user units are
// scaled up so its answers resolve far below the margins.
struct CairoContext {
  cairo_surface_t* Surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 4, 4);
  cairo_t* Cr = cairo_create(Surface);
  CairoContext() {
    cairo_scale(Cr, 256, 256);
    cairo_set_tolerance(Cr, 0.05);
  }
  ~CairoContext() {
    cairo_destroy(Cr);
    cairo_surface_destroy(Surface);
  }
};

// A closed path of n random curves around (100, 100).
ListShape::Path RandomCurvePath(std::mt19937* rng, int n, bool cubic) {
  std::uniform_real_distribution<float> r(0, 200);
  ListShape::Path p{true, {1, 0, 0}, r(*rng), r(*rng), {}};
  for (int i = 0; i < n; ++i) {
    const bool last = i + 1 == n;
    const float ex = last ? p.X : r(*rng), ey = last ? p.Y : r(*rng);
    if (cubic)
      p.Edges.push_back({kEdge_Cubic, {r(*rng), r(*rng), r(*rng), r(*rng), ex, ey}});
    else
      p.Edges.push_back({kEdge_Quad, {r(*rng), r(*rng), ex, ey}});
  }
  return p;
}

TEST(ShapeHitTesting, FillsAgreeWithCairoEvenOdd) {
  std::vector<std::pair<const char*, std::vector<ListShape::Path>>> shapes;
  std::mt19937 rng(99);
  for (int i = 0; i < 3; ++i) {
    shapes.push_back({"quadratics", {RandomCurvePath(&rng, 5, false)}});
  }
  for (int i = 0; i < 3; ++i) {
    shapes.push_back({"cubics", {RandomCurvePath(&rng, 3, true)}});
  }
  {
    // Each cubic turns twice (two inflections), closed by a line.
    ListShape s;
    s.Paths.push_back({true, {0, 1, 0}, 10, 100,
                       {{kEdge_Cubic, {150, -100, -50, 300, 190, 100}},
                        {kEdge_Cubic, {190, 190, 100, -40, 10, 190}},
                        {kEdge_Line, {10, 100}}}});
    shapes.push_back({"two-inflection cubics", s.Paths});
  }
  {
    ListShape s;
    for (int i = 0; i < 4; ++i) s.AddSquare(i == 0, 1, 0, 10.0f + 20 * i, 10.0f + 20 * i, 180.0f - 40 * i);
    shapes.push_back({"nested squares", s.Paths});
  }
  for (const auto& named : shapes) {
    ListShape shape;
    shape.Paths = named.second;
    CairoContext cairo;
    cairo_set_fill_rule(cairo.Cr, CAIRO_FILL_RULE_EVEN_ODD);
    Ambrel::Test::AddCairoPath(cairo.Cr, shape.Paths);
    const MatrixPointTransformer identity(Matrix2D::Identity);
    CompareWithCairo(
        named.first, -10, -10, 210, 210, 1e-3,
        [&](float x, float y) { return HitTestFills(&shape, identity, x, y); },
        [&](double x, double y) { return cairo_in_fill(cairo.Cr, x, y) != 0; });
  }
}

TEST(ShapeHitTesting, StrokesAgreeWithCairoInStroke) {
  struct Case {
    const char* Name;
    std::vector<PointF> Points;
    float Width;
    UInt32 Flags;
    cairo_line_join_t Join;
    cairo_line_cap_t Cap;
  };
  std::vector<PointF> star;
  for (int k = 0; k <= 14; ++k) {
    const double a = 3.14159265 * (k % 14) / 7, r = k % 2 ? 50 : 90;
    star.push_back(PointF(float(100 + r * std::cos(a)), float(100 + r * std::sin(a))));
  }
  const std::vector<PointF> zigzag = {{15, 20}, {60, 180}, {100, 40}, {150, 170}, {185, 25}};
  const std::vector<PointF> square = {{30, 30}, {170, 30}, {170, 170}, {30, 170}, {30, 30}};
  const Case cases[] = {
      {"miter star", star, 12, kJoinMiter | kCapsNone, CAIRO_LINE_JOIN_MITER, CAIRO_LINE_CAP_BUTT},
      {"miter zigzag", zigzag, 16, kJoinMiter | kCapsSquare, CAIRO_LINE_JOIN_MITER, CAIRO_LINE_CAP_SQUARE},
      {"miter square", square, 30, kJoinMiter | kCapsNone, CAIRO_LINE_JOIN_MITER, CAIRO_LINE_CAP_BUTT},
      {"bevel zigzag", zigzag, 20, kJoinBevel | kCapsNone, CAIRO_LINE_JOIN_BEVEL, CAIRO_LINE_CAP_BUTT},
      {"round zigzag", zigzag, 24, 0, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_CAP_ROUND},
  };
  StrokeToolkit toolkit;
  ToleranceParams tolerances;
  tolerances.CurveTolerance = 0.001f;
  for (const Case& c : cases) {
    ListShape shape;
    shape.Lines.push_back(Line(c.Width, c.Flags, 10));
    shape.Paths.push_back(Polyline(true, 0, 0, 1, c.Points));
    CairoContext cairo;
    cairo_set_line_width(cairo.Cr, c.Width);
    cairo_set_line_join(cairo.Cr, c.Join);
    cairo_set_line_cap(cairo.Cr, c.Cap);
    cairo_set_miter_limit(cairo.Cr, 10);
    Ambrel::Test::AddCairoPath(cairo.Cr, shape.Paths);
    const MatrixPointTransformer identity(Matrix2D::Identity);
    CompareWithCairo(
        c.Name, -10, -10, 210, 210, 1e-3,
        [&](float x, float y) { return HitTestStrokes(&shape, identity, x, y, &toolkit, tolerances); },
        [&](double x, double y) { return cairo_in_stroke(cairo.Cr, x, y) != 0; });
  }
}

// Round joins and caps: within half the width of a segment or a vertex.
// The segments of a two-point line count too.
TEST(ShapeHitTesting, RoundStrokeHitsWithinHalfItsWidth) {
  ListShape shape;
  shape.Lines.push_back(Line(10));
  shape.Paths.push_back(Polyline(true, 0, 0, 1, {{0, 0}, {100, 0}}));
  shape.Paths.push_back(Polyline(false, 0, 0, 1, {{200, 0}, {300, 0}, {300, 100}}));
  StrokeToolkit toolkit;
  const MatrixPointTransformer identity(Matrix2D::Identity);
  const struct {
    float X, Y;
    bool Hit;
  } cases[] = {
      {50, 4, true},    {50, -4, true},  {50, 6, false},  {50, -6, false},   // two-point line, 0.4 / 0.6 widths
      {-4, 0, true},    {-6, 0, false},  {103, 3, true},  {104, 4, false},   // round caps
      {250, 4, true},   {250, 6, false}, {304, -1, true}, {303, -3, true},   // polyline and its round join
      {304, -4, false}, {306, -1, false}, {150, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HitTestStrokes(&shape, identity, c.X, c.Y, &toolkit, ToleranceParams()), c.Hit) << c.X << ", " << c.Y;
  // No toolkit, no stroke test.
  EXPECT_FALSE(HitTestStrokes(&shape, identity, 50, 0, nullptr, ToleranceParams()));
}

// A miter limit below 1 is taken as 1: the corner is cut at one half
// width from the vertex, covering the stroke's sides there.
TEST(ShapeHitTesting, MiterLimitBelowOneIsRaisedToOne) {
  const struct {
    float Limit;
    float X, Y;
    bool Hit;
  } cases[] = {
      {0, -6, -6, true},   {0.5f, -6, -6, true}, {1, -6, -6, true},
      {0, -8, -8, false},  {1, -8, -8, false},   {3, -8, -8, true},
  };
  StrokeToolkit toolkit;
  const MatrixPointTransformer identity(Matrix2D::Identity);
  for (const auto& c : cases) {
    ListShape shape;
    shape.Lines.push_back(Line(20, kJoinMiter | kCapsNone, c.Limit));
    shape.Paths.push_back(Polyline(true, 0, 0, 1, {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}));
    EXPECT_EQ(HitTestStrokes(&shape, identity, c.X, c.Y, &toolkit, ToleranceParams()), c.Hit)
        << "limit " << c.Limit << " at " << c.X << ", " << c.Y;
  }
}

// Each line style is tested once per layer, over all its paths in that
// layer, and again in a later layer; points map through the transformer
// and the width scales with it.
TEST(ShapeHitTesting, StrokesOfEveryStyleAndLayerAreTested) {
  ListShape shape;
  shape.Lines.push_back(Line(4));
  shape.Lines.push_back(Line(4));
  shape.Paths.push_back(Polyline(true, 0, 0, 1, {{0, 0}, {10, 0}}));
  shape.Paths.push_back(Polyline(false, 0, 0, 2, {{0, 20}, {10, 20}}));
  shape.Paths.push_back(Polyline(false, 0, 0, 1, {{0, 40}, {10, 40}}));
  shape.Paths.push_back(Polyline(true, 0, 0, 1, {{0, 60}, {10, 60}}));
  StrokeToolkit toolkit;
  const MatrixPointTransformer identity(Matrix2D::Identity);
  for (float y : {0.0f, 20.0f, 40.0f, 60.0f})
    EXPECT_TRUE(HitTestStrokes(&shape, identity, 5, y + 1.5f, &toolkit, ToleranceParams())) << y;
  EXPECT_FALSE(HitTestStrokes(&shape, identity, 5, 30, &toolkit, ToleranceParams()));
  // Twice the size: the width doubles with the diagonal scale.
  const Matrix2D twice(2, 0, 0, 2, 0, 0);
  const MatrixPointTransformer scaled(twice);
  EXPECT_TRUE(HitTestStrokes(&shape, scaled, 10, 83.5f, &toolkit, ToleranceParams()));
  EXPECT_FALSE(HitTestStrokes(&shape, scaled, 10, 84.5f, &toolkit, ToleranceParams()));
}

TEST(HitTestSink, KeepsOnlyPathsWithEnoughPoints) {
  PageArena arena;
  HitTestSink sink(&arena);
  // Two points: ClosePath adds nothing, FinalizePath drops them.
  sink.AddVertex(0, 0);
  sink.AddVertex(1, 0);
  sink.ClosePath();
  EXPECT_EQ(sink.GetPointCount(), 2u);
  sink.FinalizePath(0, 1, false, false);
  EXPECT_EQ(sink.GetPointCount(), 0u);
  EXPECT_EQ(sink.GetPathCount(), 0u);
  // Last point equal to the first: nothing added.
  for (PointF p : {PointF(0, 0), PointF(4, 0), PointF(4, 4), PointF(0, 0)}) sink.AddVertex(p.x, p.y);
  sink.ClosePath();
  EXPECT_EQ(sink.GetPointCount(), 4u);
  sink.FinalizePath(0, 1, false, false);
  // An open triangle gets its closing point.
  for (PointF p : {PointF(10, 0), PointF(14, 0), PointF(14, 4)}) sink.AddVertex(p.x, p.y);
  sink.ClosePath();
  sink.FinalizePath(0, 1, false, false);
  // An open line of two points stays as a polyline.
  sink.AddVertex(20, 0);
  sink.AddVertex(30, 0);
  sink.EndPolyline();
  sink.AddVertex(40, 0);
  sink.EndPolyline();
  ASSERT_EQ(sink.GetPathCount(), 3u);
  EXPECT_EQ(sink.GetPath(0).Start, 0u);
  EXPECT_EQ(sink.GetPath(0).Count, 4u);
  EXPECT_EQ(sink.GetPath(1).Start, 4u);
  EXPECT_EQ(sink.GetPath(1).Count, 4u);
  EXPECT_EQ(sink.GetPoint(7), PointF(10, 0));
  EXPECT_EQ(sink.GetPath(2).Count, 2u);
  EXPECT_EQ(sink.GetPointCount(), 10u);
  EXPECT_EQ(sink.GetLastX(), 30.0f);
  EXPECT_TRUE(OutlineContains(sink, 2, 1));
  EXPECT_FALSE(OutlineContains(sink, 5, 1));
  EXPECT_TRUE(NearPolyline(sink, 2, 25, 0.9f));
  sink.Clear();
  EXPECT_EQ(sink.GetPathCount(), 0u);
  EXPECT_FALSE(NearPolyline(sink, 2, 25, 0.9f));
}

// The outline test counts windings: a contour over itself counts once,
// and two opposite windings cancel.
TEST(HitTestSink, OutlineContainsIsNonZero) {
  PageArena arena;
  HitTestSink sink(&arena);
  auto square = [&](float x, float y, float s, bool reverse) {
    std::vector<PointF> pts = {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}};
    if (reverse) std::swap(pts[1], pts[3]);
    for (PointF p : pts) sink.AddVertex(p.x, p.y);
    sink.ClosePath();
    sink.FinalizePath(0, 1, false, false);
  };
  square(0, 0, 10, false);
  square(5, 5, 10, false);
  square(20, 0, 10, false);
  square(20, 0, 10, true);
  const struct {
    float X, Y;
    bool In;
  } cases[] = {{7, 7, true}, {2, 2, true}, {12, 12, true}, {25, 5, false}, {17, 2, false},
               {0, 5, false}, {10, 2, true}, {2, 0, true}, {2, 10, false}};
  for (const auto& c : cases) EXPECT_EQ(OutlineContains(sink, c.X, c.Y), c.In) << c.X << ", " << c.Y;
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
