/*
 * Feeds points, curves and fragments to a StrokePathBuffer and checks the paths it holds after
 * joining, dashing, snapping and transforming. Each test collects its input first, calls
 * JoinFragments, and only then applies a further step or reads paths. Results are read in two
 * ways: Read replays them as flattened polylines, while GetPath and GetPathVertex show the stored
 * vertices with control points. DashPieces runs the whole sequence for one dash pattern and
 * reduces it to a list of lengths.
 */
#include "render/tess/StrokePathBuffer.h"

#include "render/ShapeHitTest.h"
#include "tests/render/tess/PointSink.h"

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

// EndPath gets false throughout these tests, so a path that reads as closed became so because its
// ends meet, not because the caller asked for it.
void AddFragment(StrokePathBuffer* b, std::initializer_list<Pt> pts) {
  for (const Pt& p : pts) b->AddPoint(p.x, p.y, kStrokePoint_Line);
  b->EndPath(false);
}

// The polylines of the result, curves flattened.
std::vector<PointSink::Path> Read(const StrokePathBuffer& b) {
  PointSink sink;
  ToleranceParams tol;
  for (UInt32 i = 0; i < b.GetPathCount(); ++i) {
    b.ReplayPath(i, &sink, tol);
    // The closed flag travels as the left style, so in the returned paths LeftStyle 1 means closed
    // and 0 means open.
    sink.FinalizePath(b.GetPath(i).IsClosed() ? 1 : 0, 0, false, false);
  }
  return sink.Paths;
}

// Sums the listed points only and adds no closing side. Fewer than two points give 0.
double Length(const std::vector<PointF>& pts) {
  double len = 0;
  for (size_t i = 1; i < pts.size(); ++i) len += std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
  return len;
}

TEST(StrokePathBuffer, FragmentsMergeWhileCollectingAndJoinOutOfOrder) {
  // The arena is declared before the buffer that allocates from it, so it is destroyed after it.
  PageArena arena;
  StrokePathBuffer b(&arena);
  // A then B (B starts at A's end): one raw path.
  AddFragment(&b, {{0, 0}, {5, 0}});
  AddFragment(&b, {{5, 0}, {5, 5}});
  EXPECT_EQ(b.GetRawPathCount(), 1u);
  // D then C (C ends where D starts): two raw paths, joined into one.
  AddFragment(&b, {{20, 5}, {20, 0}});
  AddFragment(&b, {{10, 0}, {20, 5}});
  // The count is three because the A-B path is one, and D and C cannot merge on arrival: C starts
  // at (10, 0), not at D's end (20, 0).
  EXPECT_EQ(b.GetRawPathCount(), 3u);
  b.JoinFragments();
  ASSERT_TRUE(b.CheckInvariants());
  auto paths = Read(b);
  ASSERT_EQ(paths.size(), 2u);
  // A shared end is stored once: two fragments of two points make three points, not four.
  EXPECT_EQ(paths[0].Points.size(), 3u);
  ASSERT_EQ(paths[1].Points.size(), 3u);
  EXPECT_EQ(paths[1].Points[0], PointF(10, 0));
  EXPECT_EQ(paths[1].Points[2], PointF(20, 0));
  EXPECT_EQ(paths[1].LeftStyle, 0u) << "open";
  b.Clear();
}

TEST(StrokePathBuffer, JoinedContoursCloseOrStayOpen) {
  PageArena arena;
  StrokePathBuffer b(&arena);
  // A triangle in three fragments given out of order, plus three fragments
  // from one point: the contour takes one, the others start their own.
  AddFragment(&b, {{10, 0}, {0, 10}});
  AddFragment(&b, {{0, 10}, {0, 0}});
  AddFragment(&b, {{0, 0}, {10, 0}});
  AddFragment(&b, {{50, 50}, {60, 50}});
  AddFragment(&b, {{50, 50}, {50, 60}});
  AddFragment(&b, {{50, 50}, {40, 50}});
  AddFragment(&b, {{40, 40}, {50, 50}});
  b.JoinFragments();
  ASSERT_TRUE(b.CheckInvariants());
  auto paths = Read(b);
  int closed = 0, open = 0;
  size_t points = 0;
  // LeftStyle carries the closed flag set by Read.
  for (const auto& p : paths) {
    (p.LeftStyle ? closed : open) += 1;
    points += p.Points.size();
  }
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(open, 3) << "(40,40)-(50,50) continues into one of the three";
  // The closed triangle counts 4 because its first point is repeated at the end. The fragment into
  // (50, 50) and its continuation share that point and give 3; the two left over keep 2 each.
  EXPECT_EQ(points, 4u + 3u + 2u + 2u);
  b.Clear();
}

TEST(StrokePathBuffer, CurvesKeepTheirControlPointsUntilReplayed) {
  PageArena arena;
  StrokePathBuffer b(&arena);
  b.AddPoint(0, 0, kStrokePoint_Line);
  b.AddQuadratic(50, 100, 100, 0);
  b.AddCubic(100, -50, 0, -50, 0, 0);
  b.EndPath(false);
  b.JoinFragments();
  ASSERT_TRUE(b.CheckInvariants());
  ASSERT_EQ(b.GetPathCount(), 1u);
  // One start point, two for the quadratic (control, end) and three for the cubic (two controls,
  // end). The cubic ends on the start point, which closes the path.
  EXPECT_EQ(b.GetPath(0).GetCount(), 6u);
  EXPECT_TRUE(b.GetPath(0).IsClosed());
  auto paths = Read(b);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_GT(paths[0].Points.size(), 10u);
  EXPECT_EQ(paths[0].Points.back(), PointF(0, 0));
  b.Clear();
}

struct DashCase {
  const char* Name;
  std::vector<float> Pattern;
  float Phase;
  std::vector<Pt> Path;
  bool Closed;
  std::vector<double> Pieces;  // lengths of the pieces of 2+ points
};

// Answers the lengths of the dashes in path order. One-point pieces are left out of the lengths
// but are still counted in pathCountOut. Joining comes before dashing so that a path ending on its
// start is closed by then. The check is an EXPECT because gtest's ASSERT needs a function
// returning void.
std::vector<double> DashPieces(const DashCase& c, UInt32* pathCountOut = nullptr) {
  PageArena arena;
  StrokePathBuffer b(&arena);
  for (size_t i = 0; i < c.Path.size(); ++i) b.AddPoint(c.Path[i].x, c.Path[i].y, kStrokePoint_Line);
  b.EndPath(false);
  b.JoinFragments();
  StrokeDashPattern pattern = {};
  for (size_t i = 0; i < c.Pattern.size(); ++i) pattern.Lengths[i] = c.Pattern[i];
  pattern.Count = UInt32(c.Pattern.size());
  pattern.Phase = c.Phase;
  b.ApplyDashes(pattern, ToleranceParams(), 1.0f);
  EXPECT_TRUE(b.CheckInvariants()) << c.Name;
  std::vector<double> lengths;
  for (const auto& p : Read(b))
    if (p.Points.size() >= 2) lengths.push_back(Length(p.Points));
  if (pathCountOut) *pathCountOut = b.GetPathCount();
  b.Clear();
  return lengths;
}

TEST(StrokePathBuffer, DashesFollowThePattern) {
  // Entries alternate on and off, starting with on. With {3, 1} and phase 2 the first dash has 1
  // left, then come off 1, on 3, off 1, on 3, off 1, which uses up the 10 units: {1, 3, 3}. Phase
  // 6 is 2 past the pattern's sum of 4 and gives the same. In the last case -1 becomes 0, so the
  // first dash has no length but still has two points and is listed as 0.
  const DashCase cases[] = {
      {"one length is on and off", {2}, 0, {{0, 0}, {9, 0}}, false, {2, 2, 1}},
      {"two lengths", {3, 1}, 0, {{0, 0}, {10, 0}}, false, {3, 3, 2}},
      {"phase", {3, 1}, 2, {{0, 0}, {10, 0}}, false, {1, 3, 3}},
      {"phase past the pattern wraps", {3, 1}, 6, {{0, 0}, {10, 0}}, false, {1, 3, 3}},
      {"dash across a corner", {4, 1}, 0, {{0, 0}, {3, 0}, {3, 3}}, false, {4, 1}},
      {"zero-length segments keep the length", {2}, 0, {{0, 0}, {3, 0}, {3, 0}, {3, 0}, {9, 0}}, false, {2, 2, 1}},
      {"closed path dashes across its closing side",
       {3, 1},
       0,
       {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}},
       true,
       {3, 3, 3, 3}},
      {"negative lengths count as 0", {-1, 2, 1, 2}, 0, {{0, 0}, {5, 0}}, false, {0, 1}},
  };
  for (const DashCase& c : cases) {
    std::vector<double> got = DashPieces(c);
    // Stops here on a wrong count, as the loop indexes the expected lengths by the actual count.
    ASSERT_EQ(got.size(), c.Pieces.size()) << c.Name;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.Pieces[i], 1e-4) << c.Name << " piece " << i;
  }
}

// Vertices inside an off entry come out as one-point pieces of their own,
// in path order between the dashes.
TEST(StrokePathBuffer, OffEntriesOverCornersLeaveOnePointPieces) {
  PageArena arena;
  StrokePathBuffer b(&arena);
  AddFragment(&b, {{0, 0}, {3, 0}, {3, 3}, {6, 3}, {6, 6}});
  b.JoinFragments();
  // Along the 12 units of path, dashes cover 0-2, 4-6 and 8-10. The gap 2-4 holds the corner at 3
  // and the gap 10-12 the end point at 12, giving the two one-point pieces. The gap 6-8 only
  // starts at a corner, so it leaves none.
  StrokeDashPattern pattern = {{2, 2}, 2, 0};
  b.ApplyDashes(pattern, ToleranceParams(), 1.0f);
  ASSERT_TRUE(b.CheckInvariants());
  struct Piece {
    UInt32 Count;
    Pt First;
  } expected[] = {{2, {0, 0}}, {1, {3, 0}}, {3, {3, 1}}, {3, {5, 3}}, {1, {6, 6}}};
  // An on entry ending exactly at a corner repeats the corner.
  ASSERT_EQ(b.GetPathCount(), 5u);
  for (UInt32 i = 0; i < 5; ++i) {
    EXPECT_EQ(b.GetPath(i).GetCount(), expected[i].Count) << i;
    EXPECT_FALSE(b.GetPath(i).IsClosed()) << i;
    // Vertices are numbered across the whole buffer, so a path's first one is found through its
    // Start.
    const StrokePathVertex& v = b.GetPathVertex(b.GetPath(i).Start);
    EXPECT_FLOAT_EQ(v.x, expected[i].First.x) << i;
    EXPECT_FLOAT_EQ(v.y, expected[i].First.y) << i;
  }
  b.Clear();
}

TEST(StrokePathBuffer, DegenerateDashPatternsEndAndStayBounded) {
  // Patterns that never advance would spin; tiny ones would emit without
  // bound.
  const DashCase solid[] = {
      {"all zero", {0, 0}, 0, {{0, 0}, {10, 0}, {10, 10}}, false, {20}},
      {"all negative", {-1, -2, -3}, 5, {{0, 0}, {10, 0}, {10, 10}}, false, {20}},
      {"NaN", {std::numeric_limits<float>::quiet_NaN(), 0}, 0, {{0, 0}, {10, 0}, {10, 10}}, false, {20}},
      {"below the floor", {1e-7f, 1e-7f}, 0, {{0, 0}, {10, 0}, {10, 10}}, false, {20}},
  };
  // Each of these patterns must leave the path whole: one piece of 10 + 10 = 20, whatever the
  // phase.
  for (const DashCase& c : solid) {
    std::vector<double> got = DashPieces(c);
    ASSERT_EQ(got.size(), 1u) << c.Name << ": strokes solid";
    EXPECT_NEAR(got[0], 20, 1e-4) << c.Name;
  }
  UInt32 paths = 0;
  // Entries of 1e-6 are still dashed, unlike the 1e-7 ones above. A million units at 2e-6 a period
  // would be 5e11 dashes, so only the cap ends the work. The infinite phase must not keep it from
  // finishing either.
  DashCase tiny = {"tiny", {1e-6f, 1e-6f}, std::numeric_limits<float>::infinity(), {{0, 0}, {1e6f, 0}}, false, {}};
  std::vector<double> got = DashPieces(tiny, &paths);
  EXPECT_LE(paths, StrokePathBuffer::kMaxDashPieces);
  EXPECT_GT(got.size(), 1000u);
  // A pattern without entries gives no dashes at all, where one with only zeros strokes solid.
  DashCase empty = {"no entries", {}, 0, {{0, 0}, {10, 0}}, false, {}};
  EXPECT_TRUE(DashPieces(empty).empty());
  // The bound holds for a style's paths together (a fuzzer find: many
  // paths of tiny dashes ran out of memory).
  PageArena arena;
  StrokePathBuffer b(&arena);
  // The lines lie 10 apart and share no ends, so joining leaves eight separate paths.
  for (int i = 0; i < 8; ++i) AddFragment(&b, {{0, float(10 * i)}, {1e6f, float(10 * i)}});
  b.JoinFragments();
  StrokeDashPattern pattern = {{1e-5f, 1e-5f}, 2, 0};
  b.ApplyDashes(pattern, ToleranceParams(), 1.0f);
  EXPECT_LE(b.GetPathCount(), StrokePathBuffer::kMaxDashPieces);
  // The lower limit shows that the cap was really reached, by eight paths drawing on one budget;
  // the count may stop one short of it.
  EXPECT_GE(b.GetPathCount(), StrokePathBuffer::kMaxDashPieces - 1);
  EXPECT_TRUE(b.CheckInvariants());
  b.Clear();
}

TEST(StrokePathBuffer, SnapRoundsAxisAlignedContours) {
  PageArena arena;
  StrokePathBuffer b(&arena);
  AddFragment(&b, {{-1.3f, 0.2f}, {-1.3f, 5.7f}});      // vertical: x snaps
  AddFragment(&b, {{100.5f, -1.5f}, {102.4f, -1.5f}});  // horizontal: y snaps
  AddFragment(&b, {{200.2f, 0.2f}, {203.7f, 4.4f}});    // diagonal: untouched
  AddFragment(&b, {{300.4f, 0.4f}, {310.6f, 0.4f}, {310.6f, 9.6f}, {300.4f, 9.6f}, {300.4f, 0.4f}});
  b.JoinFragments();
  // A snapped coordinate is rounded and then gets the 0.5 added: 310.6 becomes 311, then 311.5.
  // Only the coordinate shared by both ends of a side moves, so the vertical line keeps its y
  // values 0.2 and 5.7.
  b.SnapToPixels(0.5f, 0.5f);
  auto paths = Read(b);
  ASSERT_EQ(paths.size(), 4u);
  // Finds a path by the x of its first point, so the order of the paths does not matter; the
  // starts are about 100 apart and cannot be confused. A miss answers the first path, since a
  // reference must be returned, and the comparison then fails.
  auto find = [&](float x) -> const std::vector<PointF>& {
    for (const auto& p : paths)
      if (std::fabs(p.Points[0].x - x) < 1) return p.Points;
    return paths[0].Points;
  };
  EXPECT_EQ(find(-1.0f)[0], PointF(-0.5f, 0.2f)) << "-1.3 rounds to -1";
  // Halves round away from zero here: floor(x + 0.5) would turn -1.5 into -1 and give -0.5. The
  // free coordinate, x = 102.4, stays as it was.
  EXPECT_EQ(find(100.5f)[1], PointF(102.4f, -1.5f)) << "-1.5 rounds to -2, plus 0.5";
  EXPECT_EQ(find(200.2f)[1], PointF(203.7f, 4.4f));
  const auto& rect = find(300.5f);
  EXPECT_EQ(rect[0], PointF(300.5f, 0.5f));
  EXPECT_EQ(rect[2], PointF(311.5f, 10.5f));
  b.OffsetPoints(1, 2);
  EXPECT_EQ(Read(b)[0].Points.size(), paths[0].Points.size());
  b.Clear();
}

TEST(StrokePathBuffer, TransformMapsControlPointsToo) {
  PageArena arena;
  StrokePathBuffer b(&arena);
  b.AddPoint(0, 0, kStrokePoint_Line);
  b.AddQuadratic(10, 10, 20, 0);
  b.EndPath(false);
  b.JoinFragments();
  Matrix2D m(2, 0, 0, 2, 5, 5);
  b.TransformPoints(MatrixPointTransformer(m));
  // The matrix maps x to 2x + 5. The vertex after the start is the control point, 10 to 25, and
  // the next is the curve's end, 20 to 45. These values are exact in float, so plain equality
  // holds.
  EXPECT_EQ(b.GetPathVertex(b.GetPath(0).Start + 1).x, 25.0f);
  EXPECT_EQ(b.GetPathVertex(b.GetPath(0).Start + 2).x, 45.0f);
  b.Clear();
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
