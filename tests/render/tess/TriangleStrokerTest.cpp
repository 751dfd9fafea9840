#include "render/tess/TriangleStroker.h"

#include "kernel/MessageLog.h"
#include "tests/render/tess/MeshReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>

namespace Ambrel {
namespace Render {
namespace {

using Test::ReadMesh;
using Test::ReadSingleMesh;

struct Pt {
  float x, y;
};

void Feed(TriangleStroker* s, const std::vector<Pt>& pts, bool close = false) {
  for (const Pt& p : pts) s->AddVertex(p.x, p.y);
  if (close) s->ClosePath();
  s->FinalizePath(0, 0, false, false);
}

void Configure(TriangleStroker* s, float halfWidth, float fringe, int cap, int join) {
  s->LeftWidth = s->RightWidth = halfWidth;
  s->LeftFringe = s->RightFringe = fringe;
  s->StartCap = s->EndCap = cap;
  s->JoinStyle = join;
}

TEST(TriangleStroker, TwoPointButtStrokeHasQuadsAndCapFringes) {
  PageArena arena;
  TriangleStroker s(&arena);
  Configure(&s, 1, 0.5f, kStrokeCap_None, kStrokeJoin_MiterClip);
  Feed(&s, {{0, 0}, {10, 0}});
  ASSERT_TRUE(s.CheckInvariants(nullptr));
  ReadMesh m = ReadSingleMesh(s);
  // 4 cross-section vertices at each end and their 4 pushed copies; 6 quad
  // triangles and 6 cap-fringe triangles at each end.
  ASSERT_EQ(m.Vertices.size(), 16u);
  EXPECT_EQ(m.GetTriangleCount(), 6u + 2 * 6u);
  int solid = 0;
  float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
  for (const TessVertex& v : m.Vertices) {
    solid += v.Flags == 2;
    EXPECT_TRUE(v.Flags == 2 || v.Flags == 0);
    EXPECT_EQ(v.StyleA, 1);
    minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
    minY = std::min(minY, v.y), maxY = std::max(maxY, v.y);
  }
  EXPECT_EQ(solid, 4) << "only the cross-sections' solid vertices carry coverage";
  EXPECT_FLOAT_EQ(minX, -0.5f);
  EXPECT_FLOAT_EQ(maxX, 10.5f);
  EXPECT_FLOAT_EQ(minY, -1.5f);
  EXPECT_FLOAT_EQ(maxY, 1.5f);
  EXPECT_EQ(m.CountCovering(5, 0), 2) << "the two solid triangles";
  s.Clear();
  arena.ClearPages();
}

TEST(TriangleStroker, CapsAndFringesShapeTheEnds) {
  struct Case {
    const char* Name;
    float Fringe;
    int Cap;
    size_t Vertices, Triangles;
    float MinX, MaxX;
  } cases[] = {
      {"no fringe: solid quad only", 0, kStrokeCap_None, 4, 2, 0, 10},
      {"square caps are longer by the half width", 0, kStrokeCap_Square, 4, 2, -1, 11},
      {"square caps with fringe", 0.5f, kStrokeCap_Square, 16, 18, -1.5f, 11.5f},
  };
  for (const Case& c : cases) {
    PageArena arena;
    TriangleStroker s(&arena);
    Configure(&s, 1, c.Fringe, c.Cap, kStrokeJoin_MiterClip);
    Feed(&s, {{0, 0}, {10, 0}});
    ReadMesh m = ReadSingleMesh(s);
    EXPECT_EQ(m.Vertices.size(), c.Vertices) << c.Name;
    EXPECT_EQ(m.GetTriangleCount(), c.Triangles) << c.Name;
    float minX = 1e9f, maxX = -1e9f;
    for (const TessVertex& v : m.Vertices) minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
    EXPECT_FLOAT_EQ(minX, c.MinX) << c.Name;
    EXPECT_FLOAT_EQ(maxX, c.MaxX) << c.Name;
    s.Clear();
  }
  // A round cap is a fan of k steps of pi / k.
  PageArena arena;
  TriangleStroker s(&arena);
  Configure(&s, 4, 0, kStrokeCap_Round, kStrokeJoin_MiterClip);
  Feed(&s, {{0, 0}, {20, 0}});
  ReadMesh m = ReadSingleMesh(s);
  int k = ArcIntermediateCount(3.14159265, ArcStepHalfAngle(4, 1.0)) + 1;
  // Each cap has k + 1 vertices of its own; its two ends lie exactly on the
  // cross-section's solid vertices, so the cap meets the body without a gap.
  EXPECT_EQ(m.Vertices.size(), size_t(4 + 2 * (k + 1)));
  EXPECT_EQ(m.GetTriangleCount(), size_t(2 + 2 * (k - 1)));
  std::set<std::pair<float, float>> positions;
  for (const TessVertex& v : m.Vertices) positions.insert({v.x, v.y});
  EXPECT_EQ(positions.size(), size_t(4 + 2 * (k - 1)));
  for (const TessVertex& v : m.Vertices) {
    float cx = v.x < 10 ? 0.0f : 20.0f;
    EXPECT_NEAR(std::hypot(v.x - cx, v.y), 4.0, 1e-4);
  }
  s.Clear();
}

TEST(TriangleStroker, ClosedRingLeavesNoPlaceholder) {
  for (int join : {kStrokeJoin_MiterClip, kStrokeJoin_MiterBevel, kStrokeJoin_Round, kStrokeJoin_Bevel}) {
    for (float fringe : {0.0f, 0.5f}) {
      PageArena arena;
      TriangleStroker s(&arena);
      Configure(&s, 1, fringe, kStrokeCap_Round, join);
      Feed(&s, {{0, 0}, {10, 0}, {5, 8}}, true);
      ASSERT_TRUE(s.CheckInvariants(nullptr)) << join;
      ReadMesh m = ReadSingleMesh(s);
      ASSERT_GT(m.GetTriangleCount(), 0u);
      for (UInt16 i : m.Indices) EXPECT_LT(i, m.Vertices.size()) << join;
      // The ring is closed: every point of the outline's middle is covered.
      for (const Pt& p : {Pt{5, 0}, Pt{7.5f, 4}, Pt{2.5f, 4}, Pt{0.2f, 0}})
        EXPECT_GE(m.CountCovering(p.x, p.y), 1) << join << " " << p.x << "," << p.y;
      EXPECT_EQ(m.CountCovering(5, 3), 0) << "the inside of the ring stays open";
      s.Clear();
    }
  }
}

// Random polylines with round caps: the stroke covers every point well
// inside the solid width (for joins other than round: inside a segment's
// rectangle or a cap's half disc); with round joins it covers none beyond the
// fringe (miters and bevels may reach past it).
TEST(TriangleStroker, StrokeCoversItsWidth) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> coord(0, 40), width(1, 4), fringe(0, 1);
  for (int join : {kStrokeJoin_Round, kStrokeJoin_MiterClip, kStrokeJoin_MiterBevel, kStrokeJoin_Bevel}) {
    for (int trial = 0; trial < 30; ++trial) {
      PageArena arena;
      TriangleStroker s(&arena);
      const float w = width(rng), f = fringe(rng);
      Configure(&s, w, f, kStrokeCap_Round, join);
      s.CurveTolerance = 0.1f;
      std::vector<Pt> pts;
      int n = 2 + trial % 5;
      for (int i = 0; i < n; ++i) pts.push_back({coord(rng), coord(rng)});
      Feed(&s, pts);
      ReadMesh m = ReadSingleMesh(s);
      ASSERT_TRUE(s.CheckInvariants(nullptr));
      for (int i = 0; i < 1500; ++i) {
        double x = coord(rng) * 1.2 - 4, y = coord(rng) * 1.2 - 4;
        double d = Ambrel::Test::PolylineDistance(pts, false, x, y);
        // The caps: half discs behind the ends.
        double inside = 1e9;
        const Pt& p0 = pts[0];
        const Pt& p1 = pts[1];
        const Pt& q0 = pts[n - 1];
        const Pt& q1 = pts[n - 2];
        if ((x - p0.x) * (p0.x - p1.x) + (y - p0.y) * (p0.y - p1.y) >= 0) inside = std::hypot(x - p0.x, y - p0.y);
        if ((x - q0.x) * (q0.x - q1.x) + (y - q0.y) * (q0.y - q1.y) >= 0)
          inside = std::min(inside, std::hypot(x - q0.x, y - q0.y));
        for (size_t k = 0; k + 1 < pts.size(); ++k) {
          double dx = pts[k + 1].x - pts[k].x, dy = pts[k + 1].y - pts[k].y, l2 = dx * dx + dy * dy;
          double u = ((x - pts[k].x) * dx + (y - pts[k].y) * dy) / l2;
          if (u >= 0 && u <= 1)
            inside = std::min(inside, std::fabs((x - pts[k].x) * dy - (y - pts[k].y) * dx) / std::sqrt(l2));
        }
        if (join == kStrokeJoin_Round ? d < w - 0.05 : inside < w - 0.05) {
          ASSERT_GE(m.CountCovering(x, y), 1) << join << " " << trial << ": " << x << "," << y << " d " << d;
        }
        if (join == kStrokeJoin_Round && d > w + f + 0.05) {
          ASSERT_EQ(m.CountCovering(x, y), 0) << trial << ": " << x << "," << y << " d " << d;
        }
      }
      s.Clear();
    }
  }
}

// Segments about as short as the stroke is wide, so inner miters reach past
// the neighbouring joins and the overlap rule takes over: every point well
// inside a segment's rectangle is still covered.
TEST(TriangleStroker, ShortSegmentsLeaveNoHoleAtOverlappingJoins) {
  struct Case {
    float HalfWidth;
    bool Closed;
    std::vector<Pt> Path;
  };
  std::vector<Case> cases = {
      // A bevel whose previous join's inner miter lies past the start of its
      // outer side (the miter points' segments do not cross).
      {3.5f,
       false,
       {{20, 20},
        {21.2431355f, 19.8414059f},
        {20.5182419f, 19.5969982f},
        {19.2624931f, 20.1726074f},
        {20.1311207f, 21.3057461f},
        {18.171196f, 23.0714016f},
        {18.5595036f, 23.837923f}}},
  };
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> step(0.3f, 3), turn(-3.1f, 3.1f);
  for (int trial = 0; trial < 40; ++trial) {
    Case c = {0.5f + trial % 7, trial % 3 == 0, {{20, 20}}};
    float angle = 0;
    for (int i = 0; i < 6; ++i) {
      angle += turn(rng);
      const float len = step(rng);
      c.Path.push_back({c.Path.back().x + len * std::cos(angle), c.Path.back().y + len * std::sin(angle)});
    }
    cases.push_back(c);
  }
  for (int join : {kStrokeJoin_MiterClip, kStrokeJoin_MiterBevel, kStrokeJoin_Round, kStrokeJoin_Bevel}) {
    for (size_t ci = 0; ci < cases.size(); ++ci) {
      const Case& c = cases[ci];
      const std::vector<Pt>& pts = c.Path;
      PageArena arena;
      TriangleStroker s(&arena);
      const float w = c.HalfWidth;
      Configure(&s, w, 0.5f, kStrokeCap_Round, join);
      Feed(&s, pts, c.Closed);
      ASSERT_TRUE(s.CheckInvariants(nullptr));
      ReadMesh m = ReadSingleMesh(s);
      const size_t segments = c.Closed ? pts.size() : pts.size() - 1;
      for (size_t k = 0; k < segments; ++k) {
        const Pt& a = pts[k];
        const Pt& b = pts[(k + 1) % pts.size()];
        const double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
        for (double u = 0.05; u < 0.96; u += 0.1) {
          for (double across = -(w - 0.05); across <= w - 0.05; across += w / 8) {
            const double x = a.x + u * dx - across * dy / len, y = a.y + u * dy + across * dx / len;
            // A point on a shared edge may fall between its float triangles.
            int covering = m.CountCovering(x, y);
            if (covering == 0) covering = m.CountCovering(x + 1e-4, y + 1e-4) + m.CountCovering(x - 1e-4, y - 1e-4);
            ASSERT_GE(covering, 1) << join << " case " << ci << " segment " << k << ": " << x << "," << y;
          }
        }
      }
      s.Clear();
    }
  }
}

TEST(TriangleStroker, SharpJoinsStayNearThePath) {
  // Beyond the miter limit a join is bevelled (code 1) or cut at the limit
  // (code 0); a hairpin goes the same way through its far reversal point.
  struct Case {
    const char* Name;
    int Join;
    std::vector<Pt> Path;
    float MinReach, MaxReach;  // farthest vertex from the join point
    bool FringeAhead;          // the band covers the point F/2 beyond the hairpin
  } cases[] = {
      // The fringe goes F round the front of the bevel.
      {"hairpin bevel-miter", kStrokeJoin_MiterBevel, {{0, 0}, {10, 0}, {0, 0.001f}}, 1.5f, 1.5811f, true},
      {"hairpin bevel", kStrokeJoin_Bevel, {{0, 0}, {10, 0}, {0, 0.001f}}, 1.5f, 1.5811f, true},
      // Cut near the limit, 3 half widths ahead.
      {"hairpin clip", kStrokeJoin_MiterClip, {{0, 0}, {10, 0}, {0, 0.001f}}, 3.0f, 4.3f, true},
      // Turning the other way: the outer side is the one whose reversal
      // point is the join state's own (above: the one that would be
      // mirrored behind the path point).
      {"hairpin bevel-miter, other side", kStrokeJoin_MiterBevel, {{0, 0}, {10, 0}, {0, -0.001f}}, 1.5f, 1.5811f,
       true},
      {"hairpin clip, other side", kStrokeJoin_MiterClip, {{0, 0}, {10, 0}, {0, -0.001f}}, 3.0f, 4.3f, true},
      // The bevel's fringe points move out so the fringe keeps its width
      // across the chord; the miter would reach 17.
      {"sharp bevel-miter", kStrokeJoin_MiterBevel, {{0, 0}, {10, 0}, {0, 1}}, 1.5f, 2.0f, false},
      {"sharp clip", kStrokeJoin_MiterClip, {{0, 0}, {10, 0}, {0, 1}}, 3.0f, 3 * 1.5f, false},
      {"right angle miter", kStrokeJoin_MiterClip, {{0, 0}, {10, 0}, {10, 10}}, 1.5f * 1.4142f, 1.5f * 1.4143f, false},
  };
  for (const Case& c : cases) {
    PageArena arena;
    TriangleStroker s(&arena);
    Configure(&s, 1, 0.5f, kStrokeCap_None, c.Join);
    Feed(&s, c.Path);
    ReadMesh m = ReadSingleMesh(s);
    ASSERT_GT(m.GetTriangleCount(), 0u) << c.Name;
    float reach = 0;
    for (const TessVertex& v : m.Vertices) {
      // Distance from the join point (10, 0).
      if (std::hypot(v.x - 10, v.y) < 5) reach = std::max(reach, float(std::hypot(v.x - 10, v.y)));
    }
    EXPECT_GE(reach, c.MinReach - 1e-3f) << c.Name;
    EXPECT_LE(reach, c.MaxReach + 1e-3f) << c.Name;
    if (c.FringeAhead) {
      EXPECT_GE(m.CountCovering(10.25, 0.01), 1) << c.Name;
    }
    s.Clear();
  }
}

// A round join at a point where the path runs straight on is one arc step,
// however the angles of its two normals round (the second and third paths
// are collinear in exact arithmetic; their angles rounded past each other
// and the arc went once round the point).
TEST(TriangleStroker, RoundJoinAtAStraightPointIsOneStep) {
  const std::vector<Pt> paths[] = {
      {{0, 0}, {5, 0}, {10, 0}},
      {{245.680008f, -195.729996f}, {222.800003f, 180.230026f}, {194.199997f, 650.180054f}},
      {{-260.850006f, 185}, {-265.84201f, 214.328003f}, {-280.818024f, 302.312012f}},
  };
  for (const std::vector<Pt>& path : paths) {
    PageArena arena;
    TriangleStroker s(&arena);
    Configure(&s, 4, 0.5f, kStrokeCap_None, kStrokeJoin_Round);
    Feed(&s, path);
    // Two segments of 6 quad triangles, the join's one step of a fan and
    // two fringe triangles, 6 cap-fringe triangles at each end.
    EXPECT_EQ(s.GetMeshTriangleCount(0), 2 * 6u + 3u + 2 * 6u) << path[0].x;
    s.Clear();
  }
}

TEST(TriangleStroker, DegenerateInputGivesBoundedOrNoMesh) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* Name;
    std::vector<Pt> Path;
    float Width, Tolerance;
    bool Mesh;
  } cases[] = {
      {"single point", {{1, 1}, {1, 1}}, 1, 1, false},
      {"NaN point", {{0, 0}, {nan, 0}, {5, 5}}, 1, 1, false},
      {"infinite point", {{0, 0}, {5, inf}}, 1, 1, false},
      {"tolerance 0", {{0, 0}, {10, 0}, {10, 10}}, 1, 0, true},
      {"huge width", {{0, 0}, {10, 0}, {10, 10}}, 1e8f, 1, true},
      {"width near the float range", {{0, 0}, {10, 0}, {10, 10}}, 3e38f, 1, true},
      {"offsets overflowing floats", {{1e38f, 0}, {2e38f, 0}}, 3e38f, 1, false},
  };
  for (const Case& c : cases) {
    PageArena arena;
    TriangleStroker s(&arena);
    Configure(&s, c.Width, 0.5f, kStrokeCap_Round, kStrokeJoin_Round);
    s.CurveTolerance = c.Tolerance;
    Feed(&s, c.Path);
    EXPECT_EQ(s.GetMeshCount(), c.Mesh ? 1u : 0u) << c.Name;
    EXPECT_LE(s.GetVertexCount(), 8u * (kMaxArcSteps + 4)) << c.Name;
    ReadMesh m = ReadSingleMesh(s);
    for (const TessVertex& v : m.Vertices) EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y)) << c.Name;
    s.Clear();
  }
}

TEST(TriangleStroker, NormalizeMapsBoundsAndAnswersTheInverse) {
  PageArena arena;
  TriangleStroker s(&arena);
  EXPECT_TRUE(s.NormalizeCoordinates(-1, -1, 1, 1).IsIdentity()) << "empty mesh";
  Configure(&s, 1, 0, kStrokeCap_None, kStrokeJoin_MiterClip);
  Feed(&s, {{10, 10}, {30, 10}});
  Matrix2D inverse = s.NormalizeCoordinates(-100, -100, 100, 100);
  ReadMesh m = ReadSingleMesh(s);
  for (const TessVertex& v : m.Vertices) {
    EXPECT_TRUE(std::fabs(v.x) == 100.0f && std::fabs(v.y) == 100.0f);
    PointF back = inverse.Transform(PointF(v.x, v.y));
    EXPECT_NEAR(back.x, v.x < 0 ? 10 : 30, 1e-4);
    EXPECT_NEAR(back.y, v.y < 0 ? 9 : 11, 1e-4);
  }
  s.Clear();
  // Bounds wider than the float range (a fuzzer find: the mapping's
  // differences overflowed into NaN vertices).
  Configure(&s, 2.9e38f, 0, kStrokeCap_None, kStrokeJoin_MiterClip);
  Feed(&s, {{0, 0}, {10, 0}});
  ASSERT_EQ(s.GetMeshCount(), 1u);
  {
    // The float parallelogram mapping of these bounds is not finite.
    ReadMesh wide = ReadSingleMesh(s);
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    for (const TessVertex& v : wide.Vertices)
      minX = std::min(minX, v.x), maxX = std::max(maxX, v.x), minY = std::min(minY, v.y), maxY = std::max(maxY, v.y);
    Matrix2D floatMapping;
    Matrix2D::SetParallelogramMapping(&floatMapping, PointF(minX, minY), PointF(maxX, minY), PointF(maxX, maxY),
                                      PointF(-32764, -32764), PointF(32764, -32764), PointF(32764, 32764));
    PointF q = floatMapping.Transform(PointF(wide.Vertices[0].x, wide.Vertices[0].y));
    EXPECT_FALSE(std::isfinite(q.x) && std::isfinite(q.y));
  }
  inverse = s.NormalizeCoordinates(-32764, -32764, 32764, 32764);
  for (const TessVertex& v : ReadSingleMesh(s).Vertices) {
    EXPECT_LE(std::fabs(v.y), 32764.01f);
    EXPECT_NEAR(inverse.Transform(PointF(v.x, v.y)).y / 2.9e38f, v.y < 0 ? -1 : 1, 1e-5);
  }
  s.Clear();
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
