#include "render/tess/HairlineTessellator.h"

#include "tests/render/tess/MeshReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace Ambrel {
namespace Render {
namespace {

using Test::ReadMesh;
using Test::ReadSingleMesh;

struct Pt {
  float x, y;
};

ReadMesh Hairline(HairlineTessellator* h, const std::vector<std::vector<Pt>>& paths, bool close = false) {
  for (const auto& path : paths) {
    for (const Pt& p : path) h->AddVertex(p.x, p.y);
    if (close) h->ClosePath();
    h->FinalizePath(0, 0, false, false);
  }
  h->Tessellate();
  EXPECT_TRUE(h->CheckInvariants(nullptr));
  return ReadSingleMesh(*h);
}

int CountOnLine(const ReadMesh& m) {
  int n = 0;
  for (const TessVertex& v : m.Vertices) n += v.Flags == 2;
  return n;
}

// Graph vertices at (x, y).
int OnLineAt(const ReadMesh& m, float x, float y) {
  int n = 0;
  for (const TessVertex& v : m.Vertices) n += v.Flags == 2 && std::fabs(v.x - x) < 1e-4f && std::fabs(v.y - y) < 1e-4f;
  return n;
}

// Samples a grid over the mesh: no point lies strictly inside two triangles.
void ExpectNoDoubleCover(const ReadMesh& m, const char* name) {
  float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
  for (const TessVertex& v : m.Vertices)
    minX = std::min(minX, v.x), maxX = std::max(maxX, v.x), minY = std::min(minY, v.y), maxY = std::max(maxY, v.y);
  int doubled = 0;
  for (double y = minY + 0.0137; y < maxY; y += 0.0931)
    for (double x = minX + 0.0173; x < maxX; x += 0.0877) doubled += m.CountCovering(x, y) > 1;
  EXPECT_EQ(doubled, 0) << name;
}

TEST(HairlineTessellator, CrossingLinesShareOneVertexAndOneLoop) {
  PageArena arena;
  HairlineTessellator h(&arena);
  h.FringeWidth = 0.5f;
  ReadMesh m = Hairline(&h, {{{0, 0}, {10, 10}}, {{0, 10}, {10, 0}}});
  EXPECT_EQ(OnLineAt(m, 5, 5), 1) << "the crossing is one shared vertex";
  EXPECT_EQ(CountOnLine(m), 5);
  // One loop around four arms: the centre is met four times (one fringe
  // vertex each) and every free end turns with two fringe vertices F
  // beyond it and one triangle; two band triangles per loop edge.
  EXPECT_EQ(m.Vertices.size(), 5u + 4u + 4u * 2u);
  EXPECT_EQ(m.GetTriangleCount(), 8u * 2u + 4u);
  for (const Pt& end : {Pt{0, 0}, Pt{10, 10}, Pt{0, 10}, Pt{10, 0}}) {
    float reach = 0;
    for (const TessVertex& v : m.Vertices)
      if (v.Flags == 0 && std::hypot(v.x - end.x, v.y - end.y) < 1)
        reach = std::max(reach, float(std::hypot(v.x - end.x, v.y - end.y)));
    EXPECT_NEAR(reach, 0.5f * std::sqrt(2.0f), 1e-4) << end.x << "," << end.y;
  }
  ExpectNoDoubleCover(m, "X");
  h.Clear();
}

TEST(HairlineTessellator, DuplicateLinesAreFringedOncePerSide) {
  PageArena arena;
  HairlineTessellator once(&arena);
  ReadMesh single = Hairline(&once, {{{0, 0}, {10, 3}}});
  once.Clear();
  struct Case {
    const char* Name;
    std::vector<std::vector<Pt>> Paths;
  } cases[] = {
      {"same direction", {{{0, 0}, {10, 3}}, {{0, 0}, {10, 3}}}},
      {"reversed", {{{0, 0}, {10, 3}}, {{10, 3}, {0, 0}}}},
      {"within one path", {{{0, 0}, {10, 3}, {0, 0}}}},
  };
  for (const Case& c : cases) {
    PageArena a;
    HairlineTessellator h(&a);
    ReadMesh m = Hairline(&h, c.Paths);
    EXPECT_EQ(CountOnLine(m), 2) << c.Name;
    EXPECT_EQ(m.Vertices.size(), single.Vertices.size()) << c.Name;
    EXPECT_EQ(m.GetTriangleCount(), single.GetTriangleCount()) << c.Name;
    // The band covers both sides once.
    EXPECT_EQ(m.CountCovering(5, 1.5 + 0.2), 1) << c.Name;
    EXPECT_EQ(m.CountCovering(5, 1.5 - 0.2), 1) << c.Name;
    h.Clear();
  }
  // Overlapping collinear pieces collapse where they overlap.
  PageArena a;
  HairlineTessellator h(&a);
  ReadMesh m = Hairline(&h, {{{0, 0}, {10, 0}}, {{5, 0}, {15, 0}}});
  EXPECT_EQ(CountOnLine(m), 4);
  ExpectNoDoubleCover(m, "overlap");
  h.Clear();
}

TEST(HairlineTessellator, ClosedSquareMakesTwoLoops) {
  PageArena arena;
  HairlineTessellator h(&arena);
  h.FringeWidth = 0.5f;
  ReadMesh m = Hairline(&h, {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}, true);
  EXPECT_EQ(CountOnLine(m), 4);
  // One fringe vertex per corner and loop, at the corner of the band.
  ASSERT_EQ(m.Vertices.size(), 4u + 8u);
  EXPECT_EQ(m.GetTriangleCount(), 16u);
  int inside = 0, outside = 0;
  for (const TessVertex& v : m.Vertices) {
    if (v.Flags != 0) continue;
    bool in = v.x > 0 && v.x < 10;
    EXPECT_NEAR(std::fabs(v.x - (v.x < 5 ? 0 : 10)), 0.5f, 1e-4);
    EXPECT_NEAR(std::fabs(v.y - (v.y < 5 ? 0 : 10)), 0.5f, 1e-4);
    (in ? inside : outside) += 1;
  }
  EXPECT_EQ(inside, 4);
  EXPECT_EQ(outside, 4);
  EXPECT_EQ(m.CountCovering(5, 5), 0) << "the middle is no band";
  EXPECT_EQ(m.CountCovering(5, 0.25), 1);
  EXPECT_EQ(m.CountCovering(5, -0.25), 1);
  ExpectNoDoubleCover(m, "square");
  h.Clear();
}

// Lines that meet at a point share one graph vertex there however they
// reach it: crossings inside a scan beam, a chain passing a scan line where
// another path has a point, a horizontal crossed inside.
TEST(HairlineTessellator, MeetingLinesShareOneVertex) {
  struct Case {
    const char* Name;
    std::vector<std::vector<Pt>> Paths;
    Pt Meet;
    int OnLine;  // graph vertices in all
  } cases[] = {
      {"vertical through a horizontal", {{{0, 5}, {10, 5}}, {{5, 0}, {5, 10}}}, {5, 5}, 5},
      {"an end on another line", {{{0, 0}, {10, 10}}, {{5, 5}, {10, 0}}}, {5, 5}, 4},
      {"three lines through a point", {{{0, 0}, {10, 10}}, {{0, 10}, {10, 0}}, {{5, 0}, {5, 10}}}, {5, 5}, 7},
      {"corner onto a horizontal", {{{0, 0}, {0, 10}, {10, 10}}}, {0, 10}, 3},
      {"horizontal end on a slanted line", {{{0, 0}, {10, 10}}, {{4, 4}, {-6, 4}}}, {4, 4}, 4},
  };
  for (const Case& c : cases) {
    PageArena arena;
    HairlineTessellator h(&arena);
    h.FringeWidth = 0.3f;
    ReadMesh m = Hairline(&h, c.Paths);
    EXPECT_EQ(OnLineAt(m, c.Meet.x, c.Meet.y), 1) << c.Name;
    EXPECT_EQ(CountOnLine(m), c.OnLine) << c.Name;
    ExpectNoDoubleCover(m, c.Name);
    h.Clear();
  }
}

// Points below -1e30 make scan lines of their own (a fuzzer find: they were
// merged onto a line the sweep never visits, and their chains joined the
// first line at their top x, two graph vertices at one position).
TEST(HairlineTessellator, PointsFarAboveMakeScanLines) {
  PageArena arena;
  HairlineTessellator h(&arena);
  h.SetToleranceParams(ToleranceParams());
  ReadMesh m = Hairline(&h, {{{0, -4e30f}, {10, 0}}, {{10, -4e30f}, {0, 0}}});
  ASSERT_FALSE(h.HasFailed());
  // Four ends and the crossing.
  EXPECT_EQ(CountOnLine(m), 5);
  int crossing = 0;
  for (const TessVertex& v : m.Vertices) crossing += v.Flags == 2 && std::fabs(v.y / -2e30f - 1) < 1e-4f;
  EXPECT_EQ(crossing, 1);
  h.Clear();
}

// With the default tolerances a line passing within MergeEpsilon of another
// path's point shares its vertex, whichever lies left on the scan line;
// two paths' own points share one only where they coincide.
TEST(HairlineTessellator, MergeEpsilonJoinsPointsOnSegmentsOnly) {
  struct Case {
    const char* Name;
    std::vector<std::vector<Pt>> Paths;
    int NearMeet;  // graph vertices within 1e-4 of (5, 5)
  } cases[] = {
      {"passing right of a point", {{{0.000003f, 0}, {10.000003f, 10}}, {{5, 5}, {0, 10}}}, 1},
      {"passing left of a point", {{{-0.000003f, 0}, {9.999997f, 10}}, {{5, 5}, {10, 0}}}, 1},
      {"two points", {{{0, 0}, {5, 5}}, {{5.000004f, 5}, {10, 0}}}, 2},
  };
  for (const Case& c : cases) {
    PageArena arena;
    HairlineTessellator h(&arena);
    h.SetToleranceParams(ToleranceParams());
    h.FringeWidth = 0.3f;
    ReadMesh m = Hairline(&h, c.Paths);
    EXPECT_EQ(OnLineAt(m, 5, 5), c.NearMeet) << c.Name;
    if (c.NearMeet == 1) ExpectNoDoubleCover(m, c.Name);
    h.Clear();
  }
}

// A 320-point star: a vertex for every chain on every scan line would make
// about 640 scan lines times 60 chains of them, which with their bands pass
// what a mesh can address (the stroke would vanish); the graph keeps the
// star's own 640 points.
TEST(HairlineTessellator, ManyScanLinesKeepTheGraphSmall) {
  PageArena arena;
  HairlineTessellator h(&arena);
  std::vector<Pt> star;
  for (int i = 0; i < 640; ++i) {
    const double a = 3.14159265358979 * i / 320, r = i % 2 ? 40 : 100;
    star.push_back({float(r * std::cos(a)), float(r * std::sin(a))});
  }
  ReadMesh m = Hairline(&h, {star}, true);
  ASSERT_FALSE(h.HasFailed());
  EXPECT_EQ(CountOnLine(m), 640);
  EXPECT_EQ(m.CountCovering(0, 0), 0) << "the star's inside is no band";
  h.Clear();
}

TEST(HairlineTessellator, NearlyEqualYsShareAScanLine) {
  PageArena arena;
  HairlineTessellator h(&arena);
  ToleranceParams tol;
  h.SetToleranceParams(tol);
  ReadMesh m = Hairline(&h, {{{0, 1000}, {50, 1000.005f}, {100, 1000}}});
  std::vector<float> ys;
  for (const TessVertex& v : m.Vertices)
    if (v.Flags == 2) ys.push_back(v.y);
  ASSERT_EQ(ys.size(), 3u);
  EXPECT_EQ(ys[0], ys[1]);
  EXPECT_EQ(ys[1], ys[2]);
  h.Clear();
}

TEST(HairlineTessellator, DegeneratePathsMakeNoMesh) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* Name;
    std::vector<std::vector<Pt>> Paths;
  } cases[] = {
      {"nothing", {}},
      {"single point", {{{3, 3}}}},
      {"repeated point", {{{3, 3}, {3, 3}}}},
      {"NaN", {{{0, 0}, {nan, 3}, {5, 5}}}},
      {"infinity", {{{0, 0}, {5, inf}}}},
  };
  for (const Case& c : cases) {
    PageArena arena;
    HairlineTessellator h(&arena);
    ReadMesh m = Hairline(&h, c.Paths);
    EXPECT_EQ(h.GetMeshCount(), 0u) << c.Name;
    EXPECT_TRUE(h.NormalizeCoordinates(-1, -1, 1, 1).IsIdentity()) << c.Name;
    h.Clear();
  }
  // A dropped path leaves the next one intact.
  PageArena arena;
  HairlineTessellator h(&arena);
  ReadMesh m = Hairline(&h, {{{0, 0}, {nan, 1}}, {{0, 0}, {4, 0}}});
  EXPECT_EQ(CountOnLine(m), 2);
  h.Clear();
  // Points of a path never finalized take no part (a fuzzer find: a NaN
  // point of one became a mesh vertex).
  h.AddVertex(0, 0);
  h.AddVertex(4, 0);
  h.FinalizePath(0, 0, false, false);
  h.AddVertex(nan, nan);
  h.AddVertex(1e30f, 5);
  h.Tessellate();
  ReadMesh open = ReadSingleMesh(h);
  EXPECT_EQ(CountOnLine(open), 2);
  for (const TessVertex& v : open.Vertices) EXPECT_TRUE(std::isfinite(v.x) && v.x < 10);
  h.Clear();
}

TEST(HairlineTessellator, NormalizeKeepsAThinMeshFinite) {
  // Fringes so thin that mapping the bounds onto the 16-bit range scales
  // past the float range (1e-42) or by 1e34, where a float matrix loses
  // every digit (fuzzer finds: NaN and far out-of-range coordinates).
  for (float fringe : {1e-42f, 1e-30f}) {
    PageArena arena;
    HairlineTessellator h(&arena);
    h.FringeWidth = fringe;
    ReadMesh before = Hairline(&h, {{{0, 5}, {100, 5}}});
    ASSERT_GT(before.GetTriangleCount(), 0u);
    // The float parallelogram mapping of these bounds is not finite (1e-42)
    // or puts the mesh far outside the range (1e-30).
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    for (const TessVertex& v : before.Vertices)
      minX = std::min(minX, v.x), maxX = std::max(maxX, v.x), minY = std::min(minY, v.y), maxY = std::max(maxY, v.y);
    Matrix2D floatMapping;
    Matrix2D::SetParallelogramMapping(&floatMapping, PointF(minX, minY), PointF(maxX, minY), PointF(maxX, maxY),
                                      PointF(-32764, -32764), PointF(32764, -32764), PointF(32764, 32764));
    bool inRange = true;
    for (const TessVertex& v : before.Vertices) {
      PointF q = floatMapping.Transform(PointF(v.x, v.y));
      inRange = inRange && std::fabs(q.x) <= 32765 && std::fabs(q.y) <= 32765;
    }
    EXPECT_FALSE(inRange) << fringe;
    Matrix2D inverse = h.NormalizeCoordinates(-32764, -32764, 32764, 32764);
    for (const TessVertex& v : ReadSingleMesh(h).Vertices) {
      ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y)) << fringe;
      EXPECT_LE(std::fabs(v.x), 32764.01f) << fringe;
      EXPECT_LE(std::fabs(v.y), 32764.01f) << fringe;
      EXPECT_NEAR(inverse.Transform(PointF(v.x, v.y)).y, 5.0f, 1e-4) << fringe;
    }
    h.Clear();
  }
}

TEST(HairlineTessellator, LongDashedLinesStayWithinTheWorkBound) {
  // 4,000 dashes on one horizontal line and as many on one vertical line,
  // crossing: every dash spans the other axis' sweep position.
  PageArena arena;
  HairlineTessellator h(&arena);
  std::vector<std::vector<Pt>> paths;
  for (int i = 0; i < 4000; ++i) {
    paths.push_back({{float(2 * i), 50}, {float(2 * i + 1), 50}});
    paths.push_back({{3000.5f, float(2 * i) - 4000.5f}, {3000.5f, float(2 * i + 1) - 4000.5f}});
  }
  ReadMesh m = Hairline(&h, paths);
  EXPECT_FALSE(h.HasFailed());
  EXPECT_EQ(CountOnLine(m), 4 * 4000 + 1) << "the lines cross once, at (3000.5, 50)";
  h.Clear();
  // Ones that do overlap everywhere go past it and fail cleanly.
  PageArena arena2;
  HairlineTessellator crowd(&arena2);
  std::vector<std::vector<Pt>> fan;
  for (int i = 0; i < 4000; ++i) fan.push_back({{float(i), 0}, {float(4000 - i), 4000}});
  Hairline(&crowd, fan);
  EXPECT_TRUE(crowd.HasFailed());
  EXPECT_EQ(crowd.GetMeshCount(), 0u);
  crowd.Clear();
  // One line given 3,000 times across 3,000 scan lines: the copies share
  // their vertices, so only the sweep's work bound stops the 9 * 10^6 visits.
  PageArena arena3;
  HairlineTessellator copies(&arena3);
  std::vector<std::vector<Pt>> same(3000, std::vector<Pt>{{0, 0}, {0, 3000}});
  std::vector<Pt> zigzag;
  for (int i = 0; i < 3000; ++i) zigzag.push_back({float(100 + i % 2), float(i) + 0.5f});
  same.push_back(zigzag);
  Hairline(&copies, same);
  EXPECT_TRUE(copies.HasFailed());
  EXPECT_LT(copies.GetVertexCount(), 1u);
  copies.Clear();
}

// A line of 3,000 horizontal pieces, all within MergeEpsilon of each other
// (a fuzzer find: a curve of denormal xs): each piece linked every vertex
// in its reach, 9 million edges and a gigabyte of arena pages, where their
// union links the 3,001 vertices once.
TEST(HairlineTessellator, HorizontalsWithinMergeEpsilonLinkTheirVerticesOnce) {
  PageArena arena;
  HairlineTessellator h(&arena);
  h.SetToleranceParams(ToleranceParams());
  std::vector<Pt> line;
  for (int i = 0; i <= 3000; ++i) line.push_back({i * 1e-9f, 0});
  ReadMesh m = Hairline(&h, {line});
  ASSERT_FALSE(h.HasFailed());
  EXPECT_EQ(CountOnLine(m), 3001);
  EXPECT_LT(arena.GetPageCount(), 400u);
  h.Clear();
}

// Random crossing polylines: a point close to one line and away from every
// other line and from the lines' points lies in exactly one band.
TEST(HairlineTessellator, RandomLinesAreBandedOnceOnEachSide) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> coord(0, 20);
  const float F = 0.3f;
  for (int trial = 0; trial < 25; ++trial) {
    PageArena arena;
    HairlineTessellator h(&arena);
    h.FringeWidth = F;
    std::vector<std::vector<Pt>> paths(1 + trial % 3);
    for (auto& p : paths)
      for (int i = 0; i < 2 + trial % 4; ++i) p.push_back({coord(rng), coord(rng)});
    ReadMesh m = Hairline(&h, paths);
    ASSERT_GT(m.GetTriangleCount(), 0u);
    int checked = 0;
    for (int i = 0; i < 4000; ++i) {
      double x = coord(rng), y = coord(rng);
      double d1 = 1e9, d2 = 1e9, dp = 1e9;
      for (const auto& p : paths) {
        for (size_t k = 0; k + 1 < p.size(); ++k) {
          double d = Ambrel::Test::PolylineDistance(std::vector<Pt>{p[k], p[k + 1]}, false, x, y);
          if (d < d1) {
            d2 = d1;
            d1 = d;
          } else if (d < d2) {
            d2 = d;
          }
        }
        for (const Pt& q : p) dp = std::min(dp, std::hypot(q.x - x, q.y - y));
      }
      if (d1 < 0.3 * F && d2 > 2 * F && dp > 3 * F) {
        ++checked;
        ASSERT_EQ(m.CountCovering(x, y), 1) << trial << ": " << x << "," << y;
      }
    }
    EXPECT_GT(checked, 0);
    h.Clear();
  }
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
