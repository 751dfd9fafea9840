#include "render/tess/Stroker.h"

#include "render/tess/Tessellator.h"
#include "tests/render/tess/PointSink.h"
#include "tests/render/tess/TessResult.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Ambrel {
namespace Render {
namespace {

using Test::PointSink;

struct Pt {
  float x, y;
};

// Strokes pts (closed when asked) and answers the contours written.
std::vector<PointSink::Path> Stroke(Stroker* s, std::initializer_list<Pt> pts, bool close = false) {
  for (const Pt& p : pts) s->AddVertex(p.x, p.y);
  if (close) s->ClosePath();
  EXPECT_TRUE(s->CheckInvariants(nullptr));
  PointSink sink;
  s->GenerateStroke(&sink);
  return sink.Paths;
}

bool Near(PointF p, float x, float y, float eps = 1e-4f) {
  return std::fabs(p.x - x) < eps && std::fabs(p.y - y) < eps;
}

TEST(Stroker, TwoPointButtStrokeIsOneRectangle) {
  PageArena arena;
  Stroker s(&arena);
  s.HalfWidth = 2;
  s.StartCap = s.EndCap = kStrokeCap_None;
  auto paths = Stroke(&s, {{0, 0}, {10, 0}});
  ASSERT_EQ(paths.size(), 1u);
  const auto& p = paths[0].Points;
  // Start cap from the backward side, end cap from the forward side, then
  // ClosePath repeats the first point.
  ASSERT_EQ(p.size(), 5u);
  EXPECT_TRUE(Near(p[0], 0, 2));
  EXPECT_TRUE(Near(p[1], 0, -2));
  EXPECT_TRUE(Near(p[2], 10, -2));
  EXPECT_TRUE(Near(p[3], 10, 2));
  EXPECT_EQ(paths[0].LeftStyle, 0u);
  EXPECT_EQ(paths[0].RightStyle, 1u);
  s.Clear();
}

TEST(Stroker, CapsExtendOrRoundTheEnds) {
  PageArena arena;
  Stroker s(&arena);
  s.HalfWidth = 1;
  s.StartCap = s.EndCap = kStrokeCap_Square;
  auto square = Stroke(&s, {{0, 0}, {4, 0}});
  ASSERT_EQ(square.size(), 1u);
  EXPECT_TRUE(Near(square[0].Points[0], -1, 1));
  EXPECT_TRUE(Near(square[0].Points[2], 5, -1));

  s.StartCap = s.EndCap = kStrokeCap_Round;
  s.HalfWidth = 10;
  auto round = Stroke(&s, {{0, 0}, {40, 0}});
  ASSERT_EQ(round.size(), 1u);
  int k = ArcIntermediateCount(3.14159265, ArcStepHalfAngle(10, 1.0));
  EXPECT_GT(k, 2);
  // Each cap: its two ends and k points between, all at the half width.
  EXPECT_EQ(round[0].Points.size(), size_t(2 * (k + 2) + 1));
  // The arcs end exactly on the sides' offset ends (no sliver between).
  const auto& r = round[0].Points;
  EXPECT_TRUE(r[0].x == 0 && r[0].y == 10 && r[k + 1].x == 0 && r[k + 1].y == -10);
  EXPECT_TRUE(r[k + 2].x == 40 && r[k + 2].y == -10 && r[2 * k + 3].x == 40 && r[2 * k + 3].y == 10);
  for (const PointF& p : round[0].Points) {
    float cx = p.x < 20 ? 0.0f : 40.0f;
    EXPECT_NEAR(std::hypot(p.x - cx, p.y), 10.0, 1e-3);
  }
  s.Clear();
}

TEST(Stroker, MiterJoinsStayClipOrBevelByAngle) {
  // A turn at (10, 0) whose outer side is the forward side (y < 0).
  const Pt sharp = {10 - 10 * std::cos(0.1745f), 10 * std::sin(0.1745f)};
  struct Case {
    const char* Name;
    int Join;
    Pt Next;
    int Outer, Inner;        // points each side's join adds
    float ReachLo, ReachHi;  // distance of the outer join points from the corner
  } cases[] = {
      {"right angle miter", kStrokeJoin_MiterClip, {10, 10}, 1, 1, 1.4142f, 1.4143f},
      {"right angle bevel-miter", kStrokeJoin_MiterBevel, {10, 10}, 1, 1, 1.4142f, 1.4143f},
      // 10 degrees between the segments: the miter would reach 11.5 half
      // widths; the inner sides meet past the segments' ends (two points).
      // The clip cuts across the bisector at 3 half widths.
      {"sharp clipped", kStrokeJoin_MiterClip, sharp, 2, 2, 3.0f, 3.1f},
      {"sharp bevelled", kStrokeJoin_MiterBevel, sharp, 2, 2, 0.9999f, 1.0001f},
      {"bevel", kStrokeJoin_Bevel, {10, 10}, 2, 1, 0.9999f, 1.0001f},
  };
  for (const Case& c : cases) {
    PageArena arena;
    Stroker s(&arena);
    s.HalfWidth = 1;
    s.JoinStyle = c.Join;
    s.StartCap = s.EndCap = kStrokeCap_None;
    auto paths = Stroke(&s, {{0, 0}, {10, 0}, c.Next});
    ASSERT_EQ(paths.size(), 1u) << c.Name;
    // Start cap (2), forward join, end cap (2), backward join, closing copy.
    const auto& p = paths[0].Points;
    ASSERT_EQ(p.size(), size_t(2 + c.Outer + 2 + c.Inner + 1)) << c.Name;
    float dx = c.Next.x - 10, dy = c.Next.y, len = std::hypot(dx, dy);
    const float bisector[2] = {dy / len, -1 - dx / len};  // N1 + N2
    for (int i = 0; i < c.Outer; ++i) {
      float reach = std::hypot(p[2 + i].x - 10.0f, p[2 + i].y);
      EXPECT_GE(reach, c.ReachLo) << c.Name;
      EXPECT_LE(reach, c.ReachHi) << c.Name;
      EXPECT_GT((p[2 + i].x - 10) * bisector[0] + p[2 + i].y * bisector[1], 0.0f) << c.Name << ": outer side";
    }
    s.Clear();
  }
}

TEST(Stroker, HairpinMiterPushesOrBevels) {
  for (int code : {kStrokeJoin_MiterClip, kStrokeJoin_MiterBevel}) {
    PageArena arena;
    Stroker s(&arena);
    s.HalfWidth = 1;
    s.MiterLimit = 3;
    s.JoinStyle = code;
    s.StartCap = s.EndCap = kStrokeCap_None;
    auto paths = Stroke(&s, {{0, 0}, {10, 0}, {0, 0.0f}});
    // The path ends where it starts with only 2 distinct points: open.
    ASSERT_EQ(paths.size(), 1u);
    float maxX = -1e9f;
    for (const PointF& q : paths[0].Points) maxX = std::max(maxX, q.x);
    EXPECT_NEAR(maxX, 10.0f, 1e-4) << "two points stroke as a plain open segment";

    auto hairpin = Stroke(&s, {{0, 0}, {10, 0}, {0, 1e-7f}, {0, 5}});
    ASSERT_EQ(hairpin.size(), 1u);
    maxX = -1e9f;
    for (const PointF& q : hairpin[0].Points) maxX = std::max(maxX, q.x);
    EXPECT_NEAR(maxX, code == kStrokeJoin_MiterClip ? 13.0f : 10.0f, 1e-3) << code;
    s.Clear();
  }
}

TEST(Stroker, ClosedPathsMakeTwoContoursWithoutCaps) {
  PageArena arena;
  Stroker s(&arena);
  s.HalfWidth = 1;
  s.JoinStyle = kStrokeJoin_MiterClip;
  // Ends where it began: closed without ClosePath.
  auto implicit = Stroke(&s, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
  ASSERT_EQ(implicit.size(), 2u);
  EXPECT_EQ(implicit[0].Points.size(), 5u) << "4 miter points and the closing copy";
  EXPECT_TRUE(Near(implicit[0].Points[0], -1, -1));
  EXPECT_EQ(implicit[1].Points.size(), 5u);
  auto explicitClose = Stroke(&s, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
  ASSERT_EQ(explicitClose.size(), 2u);
  for (int c = 0; c < 2; ++c)
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(explicitClose[c].Points[i], implicit[c].Points[i]);
  s.Clear();
}

TEST(Stroker, DegenerateInputWritesNothingOrBarePoints) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* Name;
    std::vector<Pt> Points;
  } cases[] = {
      {"one point", {{3, 3}}},
      {"repeated point", {{3, 3}, {3, 3}, {3, 3}}},
      {"NaN", {{0, 0}, {nan, 1}, {5, 5}}},
      {"infinity", {{0, 0}, {inf, 1}, {5, 5}}},
      {"overflowing length", {{-3e38f, 0}, {3e38f, 0}}},
  };
  for (const Case& c : cases) {
    PageArena arena;
    Stroker s(&arena);
    for (const Pt& p : c.Points) s.AddVertex(p.x, p.y);
    EXPECT_TRUE(s.CheckInvariants(nullptr)) << c.Name;
    PointSink sink;
    s.GenerateStroke(&sink);
    EXPECT_TRUE(sink.Paths.empty()) << c.Name;
    s.Clear();
  }
  PageArena arena;
  Stroker s(&arena);
  s.HalfWidth = 0;
  auto bare = Stroke(&s, {{0, 0}, {5, 0}, {5, 5}});
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare[0].Points.size(), 5u) << "each cap and join is its path point";
  s.Clear();
}

TEST(Stroker, RoundArcsAreBoundedForAnyToleranceAndWidth) {
  // The step half-angle acos(w / (w + tol / 4)) is 0 for tolerance 0 or a
  // width far above the tolerance; the arcs must stay bounded.
  struct Case {
    float HalfWidth, Tolerance;
  } cases[] = {{1, 0}, {1, -5}, {1, std::numeric_limits<float>::quiet_NaN()}, {1e7f, 1}, {3e38f, 1}, {1, 1e-9f}};
  for (const Case& c : cases) {
    PageArena arena;
    Stroker s(&arena);
    s.HalfWidth = c.HalfWidth;
    s.CurveTolerance = c.Tolerance;
    auto paths = Stroke(&s, {{0, 0}, {10, 0}, {10, 10}});
    ASSERT_EQ(paths.size(), 1u);
    // Two caps of pi and two joins (one round) of at most 2 pi.
    EXPECT_LE(paths[0].Points.size(), size_t(4 * (kMaxArcSteps + 2))) << c.HalfWidth << " " << c.Tolerance;
    s.Clear();
  }
  // Tolerances below the floor give the floor's arcs.
  PageArena arena;
  Stroker a(&arena), b(&arena);
  a.CurveTolerance = 1e-7f;
  b.CurveTolerance = kMinCurveTolerance;
  a.HalfWidth = b.HalfWidth = 0.01f;
  auto pa = Stroke(&a, {{0, 0}, {1, 0}});
  auto pb = Stroke(&b, {{0, 0}, {1, 0}});
  ASSERT_EQ(pa.size(), 1u);
  ASSERT_EQ(pb.size(), 1u);
  EXPECT_EQ(pa[0].Points.size(), pb[0].Points.size());
  arena.ClearPages();
}

TEST(Stroker, NearlyStraightRoundJoinIsOnePoint) {
  PageArena arena;
  Stroker s(&arena);
  s.HalfWidth = 1;
  s.StartCap = s.EndCap = kStrokeCap_None;
  for (int join : {kStrokeJoin_Round, kStrokeJoin_Bevel}) {
    s.JoinStyle = join;
    auto paths = Stroke(&s, {{0, 0}, {100, 0}, {200, 1}});
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].Points.size(), 4u + 2u + 1u) << join;
  }
  s.Clear();
}

TEST(Stroker, OffsetWritesOneSideOfAClosedPath) {
  PageArena arena;
  Stroker s(&arena);
  s.HalfWidth = 1;
  s.JoinStyle = kStrokeJoin_MiterClip;
  for (bool reverse : {false, true}) {
    for (Pt p : {Pt{0, 0}, Pt{10, 0}, Pt{10, 10}, Pt{0, 10}}) s.AddVertex(p.x, p.y);
    s.ClosePath();
    PointSink sink;
    s.GenerateOffset(&sink, reverse);
    ASSERT_EQ(sink.Paths.size(), 1u);
    ASSERT_EQ(sink.Paths[0].Points.size(), 5u);
    // Forward: N points to y < 0 on the first edge, so outward for this
    // winding, from point 0; backward: inward, from the last point.
    EXPECT_TRUE(reverse ? Near(sink.Paths[0].Points[0], 1, 9) : Near(sink.Paths[0].Points[0], -1, -1))
        << sink.Paths[0].Points[0].x << "," << sink.Paths[0].Points[0].y;
  }
  s.Clear();
}

// Pixel centres inside some triangle of the meshes (the fill in stroke
// mode has one winding, so a point in two triangles is counted once).
std::vector<bool> RasterCentres(const std::vector<Ambrel::Test::TessMeshOut>& meshes, int size) {
  std::vector<bool> covered(size_t(size) * size, false);
  for (const auto& m : meshes) {
    for (size_t t = 0; t < m.Indices.size() / 3; ++t) {
      const TessVertex& a = m.Vertices[m.Indices[3 * t]];
      const TessVertex& b = m.Vertices[m.Indices[3 * t + 1]];
      const TessVertex& c = m.Vertices[m.Indices[3 * t + 2]];
      double d = (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
      if (d == 0) continue;
      int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x})))),
          x1 = std::min(size - 1, int(std::max({a.x, b.x, c.x})));
      int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y})))),
          y1 = std::min(size - 1, int(std::max({a.y, b.y, c.y})));
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
          double px = x + 0.5, py = y + 0.5;
          double u = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / d;
          double v = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / d;
          if (u >= 0 && v >= 0 && u + v <= 1) covered[size_t(y) * size + x] = true;
        }
    }
  }
  return covered;
}

// The outline filled by the tessellator in stroke mode against
// cairo_stroke (no anti-aliasing, same width, join, cap and miter limit):
// the pixels that differ are at most 1% of those cairo covers.
TEST(Stroker, FilledOutlineMatchesCairoStroke) {
  const int kSize = 160;
  struct Shape {
    const char* Name;
    std::vector<Pt> Points;
    bool Closed;
  };
  std::vector<Shape> shapes = {
      {"zigzag", {{15, 20}, {60, 120}, {80, 30}, {110, 140}, {145, 25}}, false},
      {"sharp turns", {{20, 80}, {140, 70}, {25, 95}, {150, 120}}, false},
      {"closed square", {{30, 30}, {130, 30}, {130, 130}, {30, 130}}, true},
      {"self-crossing", {{20, 20}, {140, 140}, {140, 20}, {20, 140}}, true},
  };
  Shape star = {"star", {}, true};
  for (int k = 0; k < 14; ++k) {
    double a = 3.14159265 * k / 7, r = k % 2 ? 25 : 65;
    star.Points.push_back({float(80 + r * std::cos(a)), float(80 + r * std::sin(a))});
  }
  shapes.push_back(star);
  struct Style {
    int Join, Cap;
    cairo_line_join_t CairoJoin;
    cairo_line_cap_t CairoCap;
  } styles[] = {
      {kStrokeJoin_MiterBevel, kStrokeCap_None, CAIRO_LINE_JOIN_MITER, CAIRO_LINE_CAP_BUTT},
      {kStrokeJoin_Round, kStrokeCap_Round, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_CAP_ROUND},
      {kStrokeJoin_Bevel, kStrokeCap_Square, CAIRO_LINE_JOIN_BEVEL, CAIRO_LINE_CAP_SQUARE},
  };
  for (const Shape& shape : shapes) {
    for (const Style& style : styles) {
      for (float halfWidth : {1.5f, 6.0f}) {
        PageArena strokeArena, work, result;
        Stroker stroker(&strokeArena);
        ToleranceParams tol;
        tol.CurveTolerance = 0.1f;
        stroker.SetToleranceParams(tol);
        stroker.HalfWidth = halfWidth;
        stroker.JoinStyle = style.Join;
        stroker.StartCap = stroker.EndCap = style.Cap;
        stroker.MiterLimit = 4;
        Tessellator fill(&work, &result);
        fill.SetFillMode(2);
        fill.SetToleranceParams(tol);
        fill.SetEdgeAAWidth(0);
        // Off the pixel grid, so no edge runs through pixel centres.
        const float dx = 0.3f, dy = 0.2f;
        for (const Pt& p : shape.Points) stroker.AddVertex(p.x + dx, p.y + dy);
        if (shape.Closed) stroker.ClosePath();
        stroker.GenerateStroke(&fill);
        fill.Tessellate();
        ASSERT_FALSE(fill.HasFailed());
        std::vector<bool> ours = RasterCentres(Ambrel::Test::ReadMeshes(&fill), kSize);

        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kSize, kSize);
        cairo_t* cr = cairo_create(surface);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_line_width(cr, 2 * halfWidth);
        cairo_set_line_join(cr, style.CairoJoin);
        cairo_set_line_cap(cr, style.CairoCap);
        cairo_set_miter_limit(cr, 4);
        cairo_move_to(cr, shape.Points[0].x + dx, shape.Points[0].y + dy);
        for (const Pt& p : shape.Points) cairo_line_to(cr, p.x + dx, p.y + dy);
        if (shape.Closed) cairo_close_path(cr);
        cairo_stroke(cr);
        cairo_surface_flush(surface);
        const unsigned char* pixels = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        int theirs = 0, differ = 0;
        for (int y = 0; y < kSize; ++y)
          for (int x = 0; x < kSize; ++x) {
            bool c = pixels[y * stride + x] >= 128;
            theirs += c;
            differ += c != ours[size_t(y) * kSize + x];
          }
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        EXPECT_GT(theirs, 100) << shape.Name;
        EXPECT_LE(differ, theirs / 100) << shape.Name << " join " << style.Join << " cap " << style.Cap
                                        << " half width " << halfWidth << ": " << differ << " of " << theirs;
        fill.Clear();
        stroker.Clear();
      }
    }
  }
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
