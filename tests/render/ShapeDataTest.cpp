#include "render/ShapeData.h"

#include "kernel/Heap.h"

#include "tests/render/ListShape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {


// Sample points of a curve: a quadratic (3 points) or cubic (4 points).
struct Curve {
  std::vector<double> X, Y;
  void At(double t, double* x, double* y) const {
    double u = 1 - t;
    if (X.size() == 3) {
      *x = u * u * X[0] + 2 * u * t * X[1] + t * t * X[2];
      *y = u * u * Y[0] + 2 * u * t * Y[1] + t * t * Y[2];
    } else {
      *x = u * u * u * X[0] + 3 * u * u * t * X[1] + 3 * u * t * t * X[2] + t * t * t * X[3];
      *y = u * u * u * Y[0] + 3 * u * u * t * Y[1] + 3 * u * t * t * Y[2] + t * t * t * Y[3];
    }
  }
};

// The number of parameters t in [0, 1) where the curve meets the line
// y = py left of px, roots found by bisection between dense samples.
UInt32 ReferenceCrossings(const Curve& c, double px, double py) {
  const int kSamples = 1000;
  UInt32 count = 0;
  double prevX, prevY;
  c.At(0, &prevX, &prevY);
  for (int i = 1; i <= kSamples; ++i) {
    double t1 = double(i) / kSamples, x1, y1;
    c.At(t1, &x1, &y1);
    if ((prevY - py) * (y1 - py) < 0) {
      double lo = double(i - 1) / kSamples, hi = t1;
      for (int k = 0; k < 40; ++k) {
        double mid = (lo + hi) / 2, mx, my;
        c.At(mid, &mx, &my);
        if ((my - py) * (prevY - py) > 0)
          lo = mid;
        else
          hi = mid;
      }
      double rx, ry;
      c.At((lo + hi) / 2, &rx, &ry);
      if (rx < px) ++count;
    }
    prevX = x1;
    prevY = y1;
  }
  return count;
}

// Whether the reference can decide the point: not near the curve, and its
// y not near an end or y extremum of the curve (where chords and curve
// may count a touching ray differently).
bool IsClearOf(const Curve& c, double px, double py, double margin) {
  const int kSamples = 500;
  double prevY = 0, prevDy = 0;
  for (int i = 0; i <= kSamples; ++i) {
    double x, y;
    c.At(double(i) / kSamples, &x, &y);
    if (std::hypot(x - px, y - py) < margin) return false;
    double dy = y - prevY;
    if (i == 0 || i == kSamples || (i > 1 && dy * prevDy <= 0)) {
      if (std::fabs(y - py) < margin) return false;
    }
    prevDy = dy;
    prevY = y;
  }
  return true;
}

UInt32 FlatCrossings(const Curve& c, float px, float py) {
  if (c.X.size() == 3)
    return HitTestQuadCrossing(0, float(c.X[0]), float(c.Y[0]), float(c.X[1]), float(c.Y[1]), float(c.X[2]),
                               float(c.Y[2]), px, py);
  return HitTestCubicCrossing(0, float(c.X[0]), float(c.Y[0]), float(c.X[1]), float(c.Y[1]), float(c.X[2]),
                              float(c.Y[2]), float(c.X[3]), float(c.Y[3]), px, py);
}

}  // namespace

TEST(ComplexFill, CloneCopiesValuesWithNewReferences) {
  HeapDesc desc;
  Heap* heap = Memory::GetGlobalHeap()->CreateHeap("Fills", desc);
  ASSERT_NE(heap, nullptr);
  ComplexFill* fill = new (heap) ComplexFill();
  ASSERT_NE(fill, nullptr);
  Ptr<GradientData> gradient = Ptr<GradientData>::Adopt(GradientData::Create(heap, GradientData::kRadial, 2, 0));
  ASSERT_TRUE(gradient);
  fill->pGradient = gradient;
  fill->ImageMatrix = Matrix2D(2, 0, 0, 3, 40, 50);
  fill->FillMode = ComplexFill::kMode_Clamp | ComplexFill::kMode_Smooth;
  fill->BindIndex = 7;

  // Null: the heap of the original; else the heap given.
  Heap* other = Memory::GetGlobalHeap();
  for (Heap* target : {static_cast<Heap*>(nullptr), other}) {
    ComplexFill* copy = fill->Clone(target);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, fill);
    EXPECT_EQ(Heap::HeapOf(copy), target ? target : heap);
    EXPECT_EQ(copy->GetRefCount(), 1);
    EXPECT_EQ(copy->pGradient.Get(), gradient.Get());
    EXPECT_EQ(gradient->GetRefCount(), 3);
    EXPECT_EQ(copy->pImage.Get(), nullptr);
    EXPECT_EQ(copy->ImageMatrix, fill->ImageMatrix);
    EXPECT_EQ(copy->FillMode, fill->FillMode);
    EXPECT_EQ(copy->BindIndex, 7u);
    copy->Release();
    EXPECT_EQ(gradient->GetRefCount(), 2);
  }

  heap->SetFailAfter(1);
  EXPECT_EQ(fill->Clone(), nullptr);
  heap->SetFailAfter(0);
  fill->Release();
  gradient.Clear();
  EXPECT_EQ(heap->GetBlockCount(), 0u);
  heap->Release();
}

TEST(StyleArray, RecordsHoldTheirReferencesWhileInTheArray) {
  Ptr<ComplexFill> fill = Ptr<ComplexFill>::Adopt(new ComplexFill());
  Ptr<RefCounted> second = Ptr<RefCounted>::Adopt(new ComplexFill());
  LineStyle line;
  line.Width = 40.0f;
  line.Color = 0xFF00FF00u;
  line.pFill = fill;
  line.pSecond = second;
  LineStyleArray lines;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(StyleArray::PushBack(&lines, line));
  EXPECT_EQ(fill->GetRefCount(), 12);  // ours, the record's, ten in the array
  EXPECT_EQ(second->GetRefCount(), 12);
  EXPECT_EQ(lines[9].Width, 40.0f);
  EXPECT_EQ(lines[9].pFill.Get(), fill.Get());

  // Growing past the capacity reserves a quarter more; new records are
  // empty; cutting releases what was cut.
  ASSERT_TRUE(StyleArray::Resize(&lines, 40));
  EXPECT_GE(lines.GetCapacity(), 50u);
  EXPECT_EQ(lines[39].pFill.Get(), nullptr);
  ASSERT_TRUE(StyleArray::Resize(&lines, 4));
  EXPECT_EQ(fill->GetRefCount(), 6);
  EXPECT_LT(lines.GetCapacity(), 25u);
  ASSERT_TRUE(StyleArray::Resize(&lines, 0));
  EXPECT_EQ(fill->GetRefCount(), 2);
  EXPECT_EQ(second->GetRefCount(), 2);
  EXPECT_EQ(lines.GetCapacity(), 0u);

  FillStyleArray fills;
  FillStyle style;
  style.Color = 0x80112233u;
  style.pFill = fill;
  ASSERT_TRUE(StyleArray::PushBack(&fills, style));
  EXPECT_EQ(fill->GetRefCount(), 4);
  ASSERT_TRUE(StyleArray::Resize(&fills, 0));
  EXPECT_EQ(fill->GetRefCount(), 3);
}

TEST(ShapeDataBase, ComputeBoundsCoversEveryPointUnderTheMatrix) {
  ListShape empty;
  RectF r = EmptyBoundsRect();
  empty.ComputeBounds(Matrix2D::Identity, &r, kBounds_Outline);
  EXPECT_EQ(r, RectF(1e30f, 1e30f, -1e30f, -1e30f));

  ListShape rect;
  rect.Paths.push_back({true, {1, 0, 0}, 0, 0, {{kEdge_Line, {100, 0}}, {kEdge_Line, {100, 50}}, {kEdge_Line, {0, 50}},
                                          {kEdge_Line, {0, 0}}}});
  r = EmptyBoundsRect();
  rect.ComputeBounds(Matrix2D::Identity, &r, kBounds_Outline);
  EXPECT_EQ(r, RectF(0, 0, 100, 50));
  // A quarter turn and a move: x' = -y + 10, y' = x + 20.
  r = EmptyBoundsRect();
  rect.ComputeBounds(Matrix2D(0, -1, 1, 0, 10, 20), &r, kBounds_Outline);
  EXPECT_EQ(r, RectF(-40, 20, 10, 120));
  // The rectangle only extends what is there.
  r = RectF(-5, 10, 5, 60);
  rect.ComputeBounds(Matrix2D::Identity, &r, kBounds_Outline);
  EXPECT_EQ(r, RectF(-5, 0, 100, 60));
}

// Curves add their ends and the points where a coordinate turns strictly
// inside the curve, never their control points.
TEST(ShapeDataBase, CurvesAreBoundedByTheirExtrema) {
  struct Case {
    const char* Name;
    ListShape::Edge Edge;
    RectF Want;
  };
  const Case cases[] = {
      {"arch", {kEdge_Quad, {5, 10, 10, 0}}, RectF(0, 0, 10, 5)},
      {"control between the ends", {kEdge_Quad, {4, 3, 10, 8}}, RectF(0, 0, 10, 8)},
      {"turn in x and y", {kEdge_Quad, {20, -20, 10, 10}}, RectF(0, -8, 13.333333f, 10)},
      // A = B = 0 on x (x = 30 t): no turn there; y turns once at t = 1/2.
      {"straight-looking cubic", {kEdge_Cubic, {10, 40, 20, 40, 30, 0}}, RectF(0, 0, 30, 30)},
      // y = 0 at both ends with an S: turns at t = 1/2 -+ sqrt(3)/6.
      {"S cubic", {kEdge_Cubic, {10, 30, 20, -30, 30, 0}}, RectF(0, -8.660254f, 30, 8.660254f)},
  };
  for (const Case& c : cases) {
    ListShape shape;
    shape.Paths.push_back({true, {1, 0, 0}, 0, 0, {c.Edge}});
    RectF r = EmptyBoundsRect();
    shape.ComputeBounds(Matrix2D::Identity, &r, kBounds_Outline);
    EXPECT_NEAR(r.x1, c.Want.x1, 1e-4) << c.Name;
    EXPECT_NEAR(r.y1, c.Want.y1, 1e-4) << c.Name;
    EXPECT_NEAR(r.x2, c.Want.x2, 1e-4) << c.Name;
    EXPECT_NEAR(r.y2, c.Want.y2, 1e-4) << c.Name;
  }
}

// Kind 0 takes outlines (one side filled), kind 1 every edge between two
// different fills, kind 2 every path; other kinds none.
TEST(ShapeDataBase, ComputeBoundsKindsSelectPathsByTheirFills) {
  ListShape shape;
  shape.AddSquare(true, 1, 0, 0, 0, 10);         // outline
  shape.AddSquare(false, 1, 2, 100, 0, 10);      // between two fills
  shape.AddSquare(false, 0, 0, 200, 0, 10, 1);   // stroke only
  shape.AddSquare(false, 3, 3, 300, 0, 10);      // the same fill both sides
  const struct {
    UInt32 Kind;
    RectF Want;
  } cases[] = {{kBounds_Outline, RectF(0, 0, 10, 10)},
               {kBounds_FillEdges, RectF(0, 0, 110, 10)},
               {kBounds_All, RectF(0, 0, 310, 10)}};
  for (const auto& c : cases) {
    RectF r = EmptyBoundsRect();
    shape.ComputeBounds(Matrix2D::Identity, &r, c.Kind);
    EXPECT_EQ(r, c.Want) << c.Kind;
  }
  RectF r = EmptyBoundsRect();
  shape.ComputeBounds(Matrix2D::Identity, &r, 3);
  EXPECT_EQ(r, EmptyBoundsRect());
}

TEST(ShapeDataBase, SkipPathDataReadsToTheEndOfThePath) {
  ListShape shape;
  shape.Paths.push_back({true, {1, 0, 0}, 0, 0, {{kEdge_Line, {1, 1}}, {kEdge_Quad, {2, 2, 3, 3}}}});
  shape.Paths.push_back({false, {2, 0, 0}, 9, 8, {{kEdge_Line, {4, 4}}}});
  ShapePosInfo pos;
  float start[2], c[6];
  UInt32 styles[3];
  ASSERT_EQ(shape.ReadPathInfo(&pos, start, styles), kPath_NewShape);
  shape.SkipPathData(&pos);
  EXPECT_EQ(shape.ReadEdge(&pos, c), kEdge_End);
  ASSERT_EQ(shape.ReadPathInfo(&pos, start, styles), kPath_Path);
  EXPECT_EQ(styles[0], 2u);
  EXPECT_EQ(start[0], 9.0f);
  EXPECT_EQ(shape.ReadEdge(&pos, c), kEdge_Line);
  EXPECT_EQ(c[0], 4.0f);
}

// The crossing parity of a curve agrees with exact roots of y(t) = py for
// every point a flattened curve can decide: points away from the curve and
// from the heights of its ends and turning points.
TEST(HitTestCrossing, CurvesAgreeWithNumericRoots) {
  const Curve curves[] = {
      {{0, 50, 100}, {0, 100, 0}},                   // quadratic arch
      {{0, 80, 100}, {0, 20, 100}},                  // monotone quadratic
      {{100, 50, 0}, {100, -60, 30}},                // reversed, dipping
      {{0, 100, 0, 100}, {0, 0, 100, 100}},          // S curve
      {{0, 150, -50, 100}, {0, 100, 100, 0}},        // loop
      {{0, 30, 70, 100}, {50, -50, 150, 50}},        // two turning points
      {{100, 70, 30, 0}, {50, 150, -50, 50}},        // the same reversed
      {{0, 200, -100, 100}, {0, 120, 120, 0}},       // self-crossing loop
  };
  const double kMargin = 3.0;
  int decided = 0;
  for (size_t ci = 0; ci < sizeof(curves) / sizeof(curves[0]); ++ci) {
    const Curve& c = curves[ci];
    for (int gy = 0; gy <= 30; ++gy) {
      for (int gx = 0; gx <= 30; ++gx) {
        double px = -60 + gx * 8.13, py = -70 + gy * 8.07;
        if (!IsClearOf(c, px, py, kMargin)) continue;
        ++decided;
        UInt32 expected = ReferenceCrossings(c, px, py) & 1;
        ASSERT_EQ(FlatCrossings(c, float(px), float(py)), expected)
            << "curve " << ci << " at " << px << ", " << py;
      }
    }
  }
  EXPECT_GT(decided, 8 * 600);
}

// Parity combines: a crossing toggles the parity passed in.
TEST(HitTestCrossing, TogglesTheGivenParity) {
  EXPECT_EQ(HitTestQuadCrossing(0, 0, 0, 10, 50, 0, 100, 20, 50), 1u);
  EXPECT_EQ(HitTestQuadCrossing(1, 0, 0, 10, 50, 0, 100, 20, 50), 0u);
  EXPECT_EQ(HitTestQuadCrossing(1, 0, 0, 10, 50, 0, 100, -20, 50), 1u);
  EXPECT_EQ(HitTestCubicCrossing(1, 0, 0, 10, 30, 10, 60, 0, 100, 20, 50), 0u);
  EXPECT_EQ(HitTestLineCrossing(0, 0, 0, 0, 100, 20, 50), 1u);
  EXPECT_EQ(HitTestLineCrossing(0, 0, 100, 0, 0, 20, 50), 1u);
  // The lower end counts, the upper one not; a point on the line is not
  // left of it.
  EXPECT_EQ(HitTestLineCrossing(0, 0, 0, 0, 100, 20, 0), 1u);
  EXPECT_EQ(HitTestLineCrossing(0, 0, 0, 0, 100, 20, 100), 0u);
  EXPECT_EQ(HitTestLineCrossing(0, 0, 0, 0, 100, 0, 50), 0u);
  EXPECT_EQ(HitTestLineCrossing(0, 0, 0, 100, 0, 50, 0), 0u);
}

// A cubic whose points coincide, or with a non-finite coordinate, never
// crosses (and the test ends); one degenerate only in its controls still
// crosses like its chord.
TEST(HitTestCrossing, DegenerateAndNonFiniteCubics) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* Name;
    float C[8];
    UInt32 Want;
  } cases[] = {
      {"four equal points", {5, 5, 5, 5, 5, 5, 5, 5}, 0},
      {"controls on the ends", {0, 0, 0, 0, 0, 100, 0, 100}, 1},
      {"infinite control", {0, 0, inf, 10, 0, 90, 0, 100}, 0},
      {"NaN end", {0, 0, 0, 10, 0, 90, nan, 100}, 0},
      {"huge but finite", {0, -3e38f, 0, -1e38f, 0, 1e38f, 0, 3e38f}, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CubicCrossing(0, c.C[0], c.C[1], c.C[2], c.C[3], c.C[4], c.C[5], c.C[6], c.C[7], 10, 50), c.Want)
        << c.Name;
    EXPECT_EQ(CubicCrossing(1, c.C[0], c.C[1], c.C[2], c.C[3], c.C[4], c.C[5], c.C[6], c.C[7], 10, 50), c.Want ^ 1)
        << c.Name;
  }
  EXPECT_EQ(CubicCrossing(0, 0, 0, 0, 10, 0, 90, 0, 100, nan, 50), 0u);
}
