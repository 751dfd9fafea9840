#include "render/tess/Tessellator.h"

#include "tests/render/tess/TessResult.h"
#include "tests/support/InvariantCheck.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>
#include <polyclipping/clipper.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace Ambrel {
namespace Render {
namespace {

using Test::ReadMeshes;
using Test::TessMeshOut;
using Test::TessPolygon;
using Test::TotalArea;
using Test::TriangleCount;

constexpr int kFlatChainPoints = 20000;

class TessellatorTest : public ::testing::Test {
 protected:
  TessellatorTest() : mTess(&mWork, &mResult) {}

  // Clear, settings, paths, Tessellate, invariants, read-back.
  std::vector<TessMeshOut> Run(const std::vector<TessPolygon>& polygons, UInt32 fillMode = 1,
                               float edgeAA = 0.0f) {
    return Ambrel::Test::RunJob(&mTess, polygons, fillMode, edgeAA);
  }

  PageArena mWork{nullptr, 8192};
  PageArena mResult{nullptr, 8192};
  Tessellator mTess;
};

TEST_F(TessellatorTest, UnitSquareIsOneMeshOfTwoTriangles) {
  std::vector<TessMeshOut> meshes = Run({Ambrel::Test::Rect(0, 0, 1, 1, 1, 0)});
  ASSERT_EQ(meshes.size(), 1u);
  EXPECT_EQ(meshes[0].Vertices.size(), 4u);
  EXPECT_EQ(meshes[0].Indices.size(), 6u);
  EXPECT_DOUBLE_EQ(TotalArea(meshes), 1.0);
  for (const TessVertex& v : meshes[0].Vertices) {
    EXPECT_EQ(v.StyleA, 1);
    EXPECT_EQ(v.Flags & kTessFactor1Mask, 2) << "inside";
  }
}

TEST_F(TessellatorTest, ConvexPolygonGivesNMinusTwoTriangles) {
  for (int n = 3; n <= 40; n += (n < 10 ? 1 : 7)) {
    for (float turn : {0.0f, 0.3f}) {
      TessPolygon p;
      for (int k = 0; k < n; ++k) {
        double a = turn + 2 * M_PI * k / n;
        p.Points.push_back(PointF(float(100 + 50 * std::cos(a)), float(100 + 50 * std::sin(a))));
      }
      double area = 0;
      for (int k = 0; k < n; ++k) {
        const PointF &a = p.Points[k], &b = p.Points[(k + 1) % n];
        area += 0.5 * (double(a.x) * b.y - double(b.x) * a.y);
      }
      std::vector<TessMeshOut> meshes = Run({p}, 0);
      ASSERT_EQ(meshes.size(), 1u);
      EXPECT_EQ(TriangleCount(meshes), size_t(n - 2)) << n << "-gon turned " << turn;
      EXPECT_EQ(meshes[0].Vertices.size(), size_t(n)) << n << "-gon turned " << turn;
      EXPECT_NEAR(TotalArea(meshes), std::fabs(area), 1e-3 * std::fabs(area)) << n << "-gon";
    }
  }
}

// A piece whose corners all lie on one line: more than three make no
// triangle (no ear is good), exactly three still make one flat triangle.
TEST_F(TessellatorTest, CollinearPiecesClipNoEarButThreeMakeAFlatTriangle) {
  struct Case {
    std::vector<PointF> Points;
    size_t Triangles;
  } cases[] = {
      {{{0, 0}, {1, 1}, {2, 2}}, 1},
      {{{0, 0}, {2, 2}, {1, 1}}, 1},
      {{{0, 0}, {1, 1}, {2, 2}, {3, 3}}, 0},
      {{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}, 0},
  };
  for (const Case& c : cases) {
    TessPolygon p;
    p.Points = c.Points;
    for (UInt32 mode : {0u, 1u}) {
      std::vector<TessMeshOut> meshes = Run({p}, mode);
      EXPECT_EQ(TriangleCount(meshes), c.Triangles) << c.Points.size() << " points, mode " << mode;
      EXPECT_EQ(TotalArea(meshes), 0.0);
    }
  }
}

// Union area of polygons under a fill rule, by Clipper on the coordinates
// times 2^20 (its crossings round to integers there).
double ClipperArea(const std::vector<TessPolygon>& polygons, bool evenOdd) {
  const double scale = 1048576.0;
  ClipperLib::Paths paths;
  for (const TessPolygon& p : polygons) {
    ClipperLib::Path path;
    for (const PointF& q : p.Points)
      path.push_back(ClipperLib::IntPoint(ClipperLib::cInt(q.x * scale), ClipperLib::cInt(q.y * scale)));
    paths.push_back(path);
  }
  ClipperLib::Clipper clipper;
  clipper.AddPaths(paths, ClipperLib::ptSubject, true);
  ClipperLib::Paths solution;
  ClipperLib::PolyFillType rule = evenOdd ? ClipperLib::pftEvenOdd : ClipperLib::pftNonZero;
  clipper.Execute(ClipperLib::ctUnion, solution, rule, rule);
  double area = 0;
  for (const ClipperLib::Path& path : solution) area += ClipperLib::Area(path) / (scale * scale);
  return area;
}

// Random self-intersecting polygons: the covered area equals Clipper's
// union of the same polygon under the same fill rule.
TEST_F(TessellatorTest, RandomSelfIntersectingPolygonsMatchClipperArea) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> coord(0, 1000);
  std::uniform_int_distribution<int> size(3, 40);
  for (int i = 0; i < 500; ++i) {
    const bool evenOdd = (i & 1) != 0;
    TessPolygon p;
    for (int k = size(random); k > 0; --k) {
      int x = coord(random), y = coord(random);
      p.Points.push_back(PointF(float(x), float(y)));
    }
    const double expected = ClipperArea({p}, evenOdd);
    std::vector<TessMeshOut> meshes = Run({p}, evenOdd ? 1 : 0);
    double area = TotalArea(meshes);
    ASSERT_NEAR(area, expected, 1e-4 * expected + 1e-6) << "polygon " << i << (evenOdd ? " even-odd" : " non-zero")
                                                      << " of " << p.Points.size() << " points";
  }
}

// Random polygons on a 21 x 21 grid: edges cross at shared points, run
// through other paths' points and overlap, so crossings of one beam meet
// in one point, reach the next row, and come out of order when rounded.
std::vector<TessPolygon> GridPolygons(std::mt19937* random, int grid, UInt32 styles) {
  std::uniform_int_distribution<int> coord(0, grid), size(3, 24), count(1, 3);
  std::vector<TessPolygon> polygons(size_t(count(*random)));
  for (TessPolygon& p : polygons) {
    p.Left = 1 + UInt32((*random)() % styles);
    for (int k = size(*random); k > 0; --k) p.Points.push_back(PointF(float(coord(*random)), float(coord(*random))));
  }
  return polygons;
}

TEST_F(TessellatorTest, RandomPolygonsOnASmallGridMatchClipperArea) {
  std::mt19937 random(11);
  ToleranceParams epsilon, noEpsilon;  // Epsilon 1e-5 and 0
  noEpsilon.Epsilon = 0;
  for (int i = 0; i < 400; ++i) {
    const bool evenOdd = (i & 1) != 0;
    std::vector<TessPolygon> polygons = GridPolygons(&random, 20, 1);
    mTess.SetToleranceParams((i & 2) ? epsilon : noEpsilon);
    std::vector<TessMeshOut> meshes = Run(polygons, evenOdd ? 1 : 0);
    const double expected = ClipperArea(polygons, evenOdd);
    ASSERT_NEAR(TotalArea(meshes), expected, 1e-4 * expected + 1e-6)
        << "case " << i << (evenOdd ? " even-odd" : " non-zero") << ((i & 2) ? ", Epsilon 1e-5" : "");
  }
}

// A row emission visits only the runs of the active list that changed; the
// whole-list emission is the plain form of the same rules. Both give the
// same vertices and triangles, byte for byte, for every fill mode, several
// styles and Epsilon on or off.
TEST_F(TessellatorTest, RowEmissionOfChangedRunsMatchesTheWholeList) {
  std::mt19937 random(5);
  ToleranceParams epsilon, noEpsilon;
  noEpsilon.Epsilon = 0;
  for (int i = 0; i < 600; ++i) {
    const UInt32 mode = UInt32(i % 3);
    std::vector<TessPolygon> polygons = GridPolygons(&random, (i & 8) ? 1000 : 20, (i & 4) ? 3 : 1);
    mTess.SetToleranceParams((i & 16) ? epsilon : noEpsilon);
    std::vector<TessMeshOut> results[2];
    for (int full = 0; full < 2; ++full) {
      mTess.SetFullRowEmission(full != 0);
      results[full] = Run(polygons, mode);
    }
    mTess.SetFullRowEmission(false);
    ASSERT_EQ(results[0].size(), results[1].size()) << "case " << i;
    for (size_t m = 0; m < results[0].size(); ++m) {
      const TessMeshOut &a = results[0][m], &b = results[1][m];
      ASSERT_EQ(a.Indices, b.Indices) << "case " << i << " mesh " << m;
      ASSERT_EQ(a.Vertices.size(), b.Vertices.size()) << "case " << i << " mesh " << m;
      EXPECT_EQ(memcmp(a.Vertices.data(), b.Vertices.data(), a.Vertices.size() * sizeof(TessVertex)), 0)
          << "case " << i << " mesh " << m;
    }
  }
}

// A path's edge runs through another path's point: the edge's x there is
// interpolated and may be off by its rounding, the point's is exact. They
// share one vertex, at the point; two vertices a rounding apart made the
// ear clipper drop a piece.
TEST_F(TessellatorTest, EdgeThroughAnotherPathsPointSharesItsVertex) {
  TessPolygon quad, triangle;
  quad.Points = {{18, 1}, {0, 16}, {0, 7}, {12, 6}};  // (12, 6) lies on the edge (18, 1)-(0, 16)
  triangle.Points = {{17, 8}, {0, 0}, {11, 10}};
  std::vector<TessMeshOut> meshes = Run({quad, triangle}, 1);
  EXPECT_NEAR(TotalArea(meshes), ClipperArea({quad, triangle}, true), 1e-4);
  size_t onRow = 0;
  for (const TessVertex& v : meshes[0].Vertices)
    if (v.y == 6 && std::fabs(v.x - 12) < 1e-3) ++onRow;
  EXPECT_EQ(onRow, 1u);
}

TEST_F(TessellatorTest, HigherStyleCoversOverlapUnderBothRules) {
  for (UInt32 mode : {0u, 1u}) {
    std::vector<TessMeshOut> meshes = Run({Ambrel::Test::Rect(0, 0, 20, 20, 1, 0), Ambrel::Test::Rect(10, 10, 30, 30, 2, 0)}, mode);
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_NEAR(TotalArea(meshes, 2), 400, 1e-3) << "mode " << mode;
    EXPECT_NEAR(TotalArea(meshes, 1), 300, 1e-3) << "mode " << mode;
    // Where the two regions meet, a vertex is copied once per style.
    size_t copies = 0;
    for (const TessVertex& v : meshes[0].Vertices)
      if (v.x == 20 && v.y == 10) ++copies;
    EXPECT_EQ(copies, 2u);
  }
}

// A self-crossing outline: both lobes fill and no triangle reaches from one
// lobe into the other (the crossing is a row of its own for lobes above and
// below each other).
TEST_F(TessellatorTest, FigureEightFillsBothLobesWithNoTriangleAcrossTheCrossing) {
  struct Case {
    const char* What;
    std::vector<PointF> Points;  // crossing at (10, 10)
    bool LobesAboveBelow;
  } cases[] = {
      {"lobes left and right", {{0, 0}, {20, 20}, {20, 0}, {0, 20}}, false},
      {"lobes above and below", {{0, 0}, {20, 0}, {0, 20}, {20, 20}}, true},
  };
  for (const Case& c : cases) {
    TessPolygon eight;
    eight.Points = c.Points;
    for (UInt32 mode : {0u, 1u}) {
      std::vector<TessMeshOut> meshes = Run({eight}, mode);
      EXPECT_NEAR(TotalArea(meshes), 200, 1e-3) << c.What;
      const TessMeshOut& m = meshes[0];
      for (size_t t = 0; t < m.Indices.size() / 3; ++t) {
        float lo = 1e9f, hi = -1e9f;
        for (int k = 0; k < 3; ++k) {
          const TessVertex& v = m.Vertices[m.Indices[3 * t + k]];
          const float across = c.LobesAboveBelow ? v.y : v.x;
          lo = std::min(lo, across);
          hi = std::max(hi, across);
        }
        EXPECT_TRUE(hi <= 10 || lo >= 10) << c.What << ": triangle " << t << " spans " << lo << " to " << hi;
      }
    }
  }
}

// Where two regions merge below a vertex v, or chains start inside a region
// at v, the fill is divided by one diagonal: from v down to the next vertex
// the merged region gets, or from v up to the region's lowest vertex above.
// The outline's own vertices are all there is (no vertex is added on the
// outer edges at v's row), the diagonal is a triangle edge, and no triangle
// edge crosses it.
TEST_F(TessellatorTest, MergeAndSplitAreJoinedByOneDiagonal) {
  struct Case {
    const char* What;
    std::vector<PointF> Points;
    PointF From, To;  // the diagonal
  } cases[] = {
      {"V, next vertex below on the left", {{0, 0}, {5, 0}, {10, 10}, {15, 0}, {20, 0}, {10, 25}, {2, 15}}, {10, 10}, {2, 15}},
      {"V, next vertex below on the right", {{0, 0}, {5, 0}, {10, 10}, {15, 0}, {20, 0}, {18, 15}, {10, 25}}, {10, 10}, {18, 15}},
      {"V, next vertex below is the bottom", {{0, 0}, {5, 0}, {10, 10}, {15, 0}, {20, 0}, {10, 25}}, {10, 10}, {10, 25}},
      {"A, lowest vertex above on the right", {{10, 0}, {16, 10}, {20, 25}, {15, 25}, {10, 15}, {5, 25}, {0, 25}}, {10, 15}, {16, 10}},
      {"A, lowest vertex above on the left", {{10, 0}, {20, 25}, {15, 25}, {10, 15}, {5, 25}, {0, 25}, {4, 10}}, {10, 15}, {4, 10}},
      {"A, lowest vertex above is the apex", {{10, 0}, {20, 25}, {15, 25}, {10, 15}, {5, 25}, {0, 25}}, {10, 15}, {10, 0}},
      {"M, merge then the bottom left", {{0, 0}, {10, 12}, {20, 0}, {20, 25}, {0, 25}}, {10, 12}, {0, 25}},
  };
  auto cross = [](PointF o, PointF a, PointF b) {
    return (double(a.x) - o.x) * (double(b.y) - o.y) - (double(a.y) - o.y) * (double(b.x) - o.x);
  };
  for (const Case& c : cases) {
    for (bool reversed : {false, true}) {
      TessPolygon polygon;
      polygon.Points = c.Points;
      if (reversed) std::reverse(polygon.Points.begin(), polygon.Points.end());
      std::vector<TessMeshOut> meshes = Run({polygon}, 0);
      ASSERT_EQ(meshes.size(), 1u) << c.What;
      const TessMeshOut& m = meshes[0];
      EXPECT_EQ(m.Vertices.size(), c.Points.size()) << c.What;
      EXPECT_EQ(m.Indices.size() / 3, c.Points.size() - 2) << c.What;
      bool diagonal = false;
      for (size_t t = 0; t < m.Indices.size() / 3; ++t)
        for (int k = 0; k < 3; ++k) {
          const TessVertex& va = m.Vertices[m.Indices[3 * t + k]];
          const TessVertex& vb = m.Vertices[m.Indices[3 * t + (k + 1) % 3]];
          PointF a(va.x, va.y), b(vb.x, vb.y);
          if ((a == c.From && b == c.To) || (a == c.To && b == c.From)) diagonal = true;
          const bool crosses = cross(c.From, c.To, a) * cross(c.From, c.To, b) < 0 &&
                               cross(a, b, c.From) * cross(a, b, c.To) < 0;
          EXPECT_FALSE(crosses) << c.What << ": edge (" << a.x << ", " << a.y << ") - (" << b.x << ", " << b.y << ")";
        }
      EXPECT_TRUE(diagonal) << c.What << (reversed ? " reversed" : "");
    }
  }
}

TEST_F(TessellatorTest, NestedSquaresHoleDependsOnRuleAndDirection) {
  TessPolygon outer = Ambrel::Test::Rect(0, 0, 30, 30);
  TessPolygon innerSame = Ambrel::Test::Rect(10, 10, 20, 20);
  TessPolygon innerReversed = innerSame;
  std::reverse(innerReversed.Points.begin(), innerReversed.Points.end());
  struct Case {
    const char* What;
    TessPolygon Inner;
    UInt32 Mode;
    double Area;
  } cases[] = {
      {"even-odd, same direction", innerSame, 1, 800},
      {"even-odd, reversed", innerReversed, 1, 800},
      {"non-zero, same direction", innerSame, 0, 900},
      {"non-zero, reversed", innerReversed, 0, 800},
  };
  for (const Case& c : cases) EXPECT_NEAR(TotalArea(Run({outer, c.Inner}, c.Mode)), c.Area, 1e-3) << c.What;
}

TEST_F(TessellatorTest, SolidBesideGradientShareTheGradientMesh) {
  // Style 1 solid on the left, style 2 complex on the right; the shared
  // edge is one path with both styles.
  TessPolygon leftSide, rightSide, shared;
  leftSide.Points = {{10, 0}, {0, 0}, {0, 10}, {10, 10}};
  leftSide.Left = 0;
  leftSide.Right = 1;
  rightSide.Points = {{10, 0}, {20, 0}, {20, 10}, {10, 10}};
  rightSide.Left = 2;
  rightSide.Right = 0;
  rightSide.LeftComplex = true;
  shared.Points = {{10, 0}, {10, 10}};
  shared.Left = 1;
  shared.Right = 2;
  shared.RightComplex = true;
  mTess.Clear();
  mTess.SetFillMode(1);
  mTess.SetEdgeAAWidth(0);
  for (const TessPolygon& p : {leftSide, rightSide, shared}) {
    for (const PointF& q : p.Points) mTess.AddVertex(q.x, q.y);
    mTess.FinalizePath(p.Left, p.Right, p.LeftComplex, p.RightComplex);
  }
  mTess.Tessellate();
  EXPECT_TRUE(Ambrel::Test::InvariantsHold(mTess));
  std::vector<TessMeshOut> meshes = ReadMeshes(&mTess);
  ASSERT_EQ(meshes.size(), 2u);
  EXPECT_TRUE(meshes[0].Indices.empty()) << "no solid-only triangles";
  const TessMeshOut& m = meshes[1];
  EXPECT_EQ(m.Record.Style1, 2u);
  EXPECT_EQ(m.Record.Style2, 0u);
  EXPECT_EQ(m.Record.Flags1 & kTessMeshComplex, kTessMeshComplex);
  EXPECT_TRUE(m.Record.Flags1 & kTessMeshStyle1Used);
  EXPECT_NEAR(TotalArea(meshes, 1), 100, 1e-3);
  EXPECT_NEAR(TotalArea(meshes, 2), 100, 1e-3);
  for (size_t i = 0; i < m.Indices.size(); ++i) {
    const TessVertex& v = m.Vertices[m.Indices[i]];
    UInt32 factor2 = (v.Flags & kTessFactor2Mask) >> kTessFactor2Shift;
    EXPECT_EQ(factor2, v.StyleA == 2 ? 2u : 0u) << "style " << v.StyleA;
  }
}

TEST_F(TessellatorTest, FinalizePathDropsPathsItCannotFill) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* What;
    std::vector<PointF> Points;
    UInt32 Left, Right;
    UInt32 Mode;
  } cases[] = {
      {"equal styles", {{0, 0}, {5, 0}, {5, 5}}, 1, 1, 1},
      {"one point", {{0, 0}}, 1, 0, 1},
      {"NaN point", {{0, 0}, {nan, 0}, {5, 5}}, 1, 0, 1},
      {"infinite point", {{0, 0}, {5, inf}, {5, 5}}, 1, 0, 0},
      {"style past the u16 range", {{0, 0}, {5, 0}, {5, 5}}, 70000, 0, 1},
      {"style 0xFFFF", {{0, 0}, {5, 0}, {5, 5}}, 0, 0xFFFF, 1},
      {"stroke outline styled on both sides", {{0, 0}, {5, 0}, {5, 5}}, 3, 5, 2},
  };
  for (const Case& c : cases) {
    TessPolygon p;
    p.Points = c.Points;
    p.Left = c.Left;
    p.Right = c.Right;
    // A good square beside it shows that only the bad path goes.
    std::vector<TessMeshOut> meshes = Run({p, Ambrel::Test::Rect(100, 100, 110, 110)}, c.Mode);
    EXPECT_FALSE(mTess.HasFailed()) << c.What;
    EXPECT_NEAR(TotalArea(meshes), 100, 1e-3) << c.What;
  }
  // The largest style still works.
  std::vector<TessMeshOut> meshes = Run({Ambrel::Test::Rect(0, 0, 2, 2, Tessellator::kMaxStyle, 0)});
  EXPECT_NEAR(TotalArea(meshes, Tessellator::kMaxStyle), 4, 1e-6);
}

TEST_F(TessellatorTest, ClosePathAddsTheFirstPointOnlyWhenItIsMissing) {
  struct Case {
    const char* What;
    std::vector<PointF> Points;
    UInt32 Added;
  } cases[] = {
      {"open triangle", {{0, 0}, {4, 0}, {4, 4}}, 4},
      {"two points", {{0, 0}, {4, 0}}, 2},
      {"already closed", {{0, 0}, {4, 0}, {4, 4}, {0, 0}}, 4},
  };
  for (const Case& c : cases) {
    mTess.Clear();
    mTess.AddVertex(100, 100);  // an earlier path's point is not its first
    mTess.AddVertex(200, 100);
    mTess.FinalizePath(1, 0, false, false);
    UInt32 count = 0;
    for (const PointF& p : c.Points) count = mTess.AddVertex(p.x, p.y);
    mTess.ClosePath();
    EXPECT_EQ(mTess.AddVertex(9, 9) - 1 - (count - UInt32(c.Points.size())), c.Added) << c.What;
    mTess.Clear();
  }
}

TEST_F(TessellatorTest, StrokeModeReducesStylesToOne) {
  TessPolygon p = Ambrel::Test::Rect(0, 0, 4, 4, 7, 0);
  p.LeftComplex = true;
  std::vector<TessMeshOut> meshes = Run({p}, 2);
  ASSERT_EQ(meshes.size(), 1u) << "no complex mesh";
  for (const TessVertex& v : meshes[0].Vertices) EXPECT_EQ(v.StyleA, 1);
  EXPECT_NEAR(TotalArea(meshes), 16, 1e-6);
}

// A complex style near the top of the range needs a style-pair table of
// (65534 + 1)^2 entries: the job fails cleanly instead of allocating it.
TEST_F(TessellatorTest, HugeStylePairTableFailsTheJob) {
  TessPolygon p = Ambrel::Test::Rect(0, 0, 2, 2, Tessellator::kMaxStyle, 0);
  p.LeftComplex = true;
  std::vector<TessMeshOut> meshes = Run({p});
  EXPECT_TRUE(mTess.HasFailed());
  EXPECT_TRUE(meshes.empty());
  EXPECT_EQ(mTess.GetMeshCount(), 0u);
  mTess.Clear();
  EXPECT_FALSE(mTess.HasFailed()) << "Clear resets the failure";
}

TEST_F(TessellatorTest, ArenaFailuresFailTheJobAndReportNoMeshes) {
  HeapDesc desc;
  Heap* heap = Memory::GetGlobalHeap()->CreateHeap("TessFail", desc);
  ASSERT_NE(heap, nullptr);
  {
    PageArena work(heap, 256), result(heap, 256);
    Tessellator tess(&work, &result);
    bool sawSuccess = false;
    for (UPInt failAt = 1; failAt < 400 && !sawSuccess; ++failAt) {
      tess.Clear();
      tess.SetFillMode(1);
      tess.SetEdgeAAWidth(0);
      heap->SetFailAfter(failAt);
      Ambrel::Test::FeedPolygons(&tess, {Ambrel::Test::Rect(0, 0, 10, 10), Ambrel::Test::Rect(5, 5, 15, 15, 2, 0)});
      tess.Tessellate();
      heap->SetFailAfter(0);
      EXPECT_TRUE(Ambrel::Test::InvariantsHold(tess));
      if (tess.HasFailed()) {
        EXPECT_EQ(tess.GetMeshCount(), 0u) << "allocation " << failAt;
        EXPECT_EQ(tess.GetVertexCount(), 0u) << "allocation " << failAt;
      } else {
        sawSuccess = true;
        EXPECT_NEAR(TotalArea(ReadMeshes(&tess)), 175, 1e-3);
      }
    }
    EXPECT_TRUE(sawSuccess);
    tess.Clear();
  }
  heap->Release();
}

TEST_F(TessellatorTest, FlatChainIsClippedFromItsEndOnly) {
  // A straight run of collinear points closed by one point off the line:
  // only the ear beside that point has depth, so each clip searches the
  // run for the deepest ear; the fan still covers the triangle whole.
  const int n = kFlatChainPoints;
  for (float edgeAA : {0.0f, 0.5f}) {
    TessPolygon p;
    for (int i = 0; i <= n; ++i) p.Points.push_back(PointF(float(i), float(i)));
    p.Points.push_back(PointF(float(n) + 100.0f, float(n) + 100.0f - 50.0f));
    std::vector<TessMeshOut> meshes = Run({p}, 0, edgeAA);
    EXPECT_FALSE(mTess.HasFailed()) << edgeAA;
    EXPECT_GE(TriangleCount(meshes), size_t(n)) << edgeAA;
    if (edgeAA == 0.0f) EXPECT_NEAR(TotalArea(meshes), 25.0 * n, 1e-3 * n) << "area";
  }
}

TEST_F(TessellatorTest, FillPastTheWorkBoundIsRefusedWithALogLine) {
  // A random 200-point polygon crosses itself thousands of times.
  std::mt19937 random(5);
  std::uniform_int_distribution<int> coord(0, 1000);
  TessPolygon p;
  for (int k = 0; k < 200; ++k) p.Points.push_back(PointF(float(coord(random)), float(coord(random))));
  RecordingLog log;
  GlobalLogScope scope(&log);
  EXPECT_GT(TriangleCount(Run({p})), 0u);
  EXPECT_TRUE(log.Texts.empty());
  mTess.SetMaxSweepWork(5000);
  std::vector<TessMeshOut> meshes = Run({p});
  EXPECT_TRUE(mTess.HasFailed());
  EXPECT_EQ(mTess.GetMeshCount(), 0u);
  EXPECT_TRUE(meshes.empty());
  ASSERT_EQ(log.Texts.size(), 1u);
  EXPECT_EQ(log.Texts[0], "Render_Tessellator: The fill is too complex (past 5000 steps of work), it is not displayed");
  EXPECT_EQ(log.Ids[0], UInt32(kMsg_Warning));
  // A simple fill stays within the same bound.
  TessPolygon square;
  square.Points = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_EQ(TriangleCount(Run({square})), 2u);
  EXPECT_FALSE(mTess.HasFailed());
}

TEST_F(TessellatorTest, NormalizeCoordinatesMapsBoundsAndAnswersInverse) {
  Run({Ambrel::Test::Rect(10, 20, 30, 60)});
  Matrix2D inverse = mTess.NormalizeCoordinates(-100, -100, 100, 100);
  std::vector<TessMeshOut> meshes = ReadMeshes(&mTess);
  for (const TessVertex& v : meshes[0].Vertices) {
    EXPECT_NEAR(std::fabs(v.x), 100, 1e-3) << v.x << ", " << v.y;
    EXPECT_NEAR(std::fabs(v.y), 100, 1e-3) << v.x << ", " << v.y;
    PointF back = inverse.Transform(PointF(v.x, v.y));
    EXPECT_NEAR(back.x, v.x < 0 ? 10 : 30, 1e-3);
    EXPECT_NEAR(back.y, v.y < 0 ? 20 : 60, 1e-3);
  }
  // After Transform the bounds come from it, without a rescan.
  Run({Ambrel::Test::Rect(0, 0, 4, 4)});
  mTess.Transform(Matrix2D(2, 0, 0, 2, 1, 1));  // bounds (1, 1)-(9, 9)
  inverse = mTess.NormalizeCoordinates(0, 0, 1, 1);
  PointF corner = inverse.Transform(PointF(1, 1));
  EXPECT_FLOAT_EQ(corner.x, 9);
  EXPECT_FLOAT_EQ(corner.y, 9);
  // Nothing to map: the identity, nothing moved.
  Run({});
  EXPECT_TRUE(mTess.NormalizeCoordinates(0, 0, 1, 1).IsIdentity());
}

TEST_F(TessellatorTest, GetVerticesReturnsOneMeshInIndexOrder) {
  TessPolygon gradient = Ambrel::Test::Rect(20, 0, 30, 10, 2, 0);
  gradient.LeftComplex = true;
  Run({Ambrel::Test::Rect(0, 0, 10, 10), gradient});
  ASSERT_EQ(mTess.GetMeshCount(), 2u);
  for (UInt32 m = 0; m < 2; ++m) {
    TessMesh record;
    mTess.GetMesh(m, &record);
    TessVertex v;
    UInt32 expected = 0;
    while (mTess.GetVertices(&record, &v, 1) == 1) {
      EXPECT_EQ(v.Mesh, m);
      EXPECT_EQ(v.Index, expected++);
    }
    EXPECT_EQ(expected, mTess.GetMeshVertexCount(m));
    EXPECT_EQ(mTess.GetVertices(&record, &v, 1), 0u) << "an exhausted mesh stays exhausted";
  }
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
