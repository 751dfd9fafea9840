/*
 * Checks whether a point is reported inside the filled area of a shape, using small shapes listed
 * by hand in a ListShape. ShapeHitTest is given a matrix and HitTestFills a PointTransformer; both
 * map the shape and compare it with a point in the mapped space. The cases fix the edge rule, the
 * even-odd count within a layer, the skipping of paths filled on both or neither side, and the
 * handling of curves. The last test covers MatrixPointTransformer by itself.
 */
#include "render/ShapeHitTest.h"

#include "tests/render/ListShape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {


// Doubles x: a mapping no matrix gives, so points that skip the
// transformer show.
class StretchX : public PointTransformer {
 public:
  // Changes x in place and leaves y alone, which is why GetXScale answers 2 and GetYScale 1.
  void TransformPoint(float* x, float*) const override { *x *= 2; }
  float GetDiagonalScale() const override { return 1; }
  float GetXScale() const override { return 2; }
  float GetYScale() const override { return 1; }
};

}  // namespace

TEST(ShapeHitTest, UnitSquareEdgesFollowTheHalfOpenRule) {
  // The square holds x above 0 up to and including 1, and y from 0 up to but not including 1. With
  // this rule, a point on the border of two adjoining squares belongs to one of them, not both or
  // neither.
  struct Case {
    float X, Y;
    bool Inside;
  } cases[] = {
      {0.5f, 0.5f, true},   // middle
      {0, 0.5f, false},     // left edge
      {1, 0.5f, true},      // right edge
      {0.5f, 0, true},      // top edge
      {0.5f, 1, false},     // bottom edge
      {1.5f, 0.5f, false},  // beside
      {-0.5f, 0.5f, false},
      {0.5f, -0.01f, false},
  };
  // Either side filled alone.
  for (int side = 0; side < 2; ++side) {
    ListShape square;
    square.AddSquare(true, side == 0 ? 1 : 0, side == 1 ? 1 : 0, 0, 0, 1);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "side " << side << " at " << c.X << ", " << c.Y);
      EXPECT_EQ(ShapeHitTest(&square, Matrix2D::Identity, c.X, c.Y), c.Inside);
    }
  }
}

TEST(ShapeHitTest, PathsFilledOnBothOrNeitherSideAreSkipped) {
  // 0 fills neither side and 1 fills both, so in each case the outline does not separate filled
  // from empty.
  for (UInt32 fill : {0u, 1u}) {
    ListShape square;
    square.AddSquare(true, fill, fill, 0, 0, 10, 1);
    EXPECT_FALSE(ShapeHitTest(&square, Matrix2D::Identity, 5, 5)) << fill;
    // The skipped path's edges are not taken for the next path's.
    square.AddSquare(false, 1, 0, 20, 0, 10);
    EXPECT_FALSE(ShapeHitTest(&square, Matrix2D::Identity, 5, 5)) << fill;
    EXPECT_TRUE(ShapeHitTest(&square, Matrix2D::Identity, 25, 5)) << fill;
  }
}

TEST(ShapeHitTest, EvenOddWithinALayerAnyLayerAcross) {
  ListShape oneLayer;
  // The first argument starts a new layer. The second square passes false and so shares the parity
  // of the first.
  oneLayer.AddSquare(true, 1, 0, 0, 0, 10);
  oneLayer.AddSquare(false, 1, 0, 5, 5, 10);
  ListShape twoLayers;
  twoLayers.AddSquare(true, 1, 0, 0, 0, 10);
  twoLayers.AddSquare(true, 1, 0, 5, 5, 10);
  // The later layer only: the parity starts afresh.
  ListShape laterOnly;
  laterOnly.AddSquare(true, 1, 0, 100, 100, 10);
  laterOnly.AddSquare(true, 1, 0, 5, 5, 10);
  laterOnly.AddSquare(false, 1, 0, 6, 6, 2);

  // (7, 7) lies in both squares: within one layer the two cancel out, while in twoLayers either
  // one is enough for a hit.
  EXPECT_FALSE(ShapeHitTest(&oneLayer, Matrix2D::Identity, 7, 7));
  EXPECT_TRUE(ShapeHitTest(&oneLayer, Matrix2D::Identity, 2, 2));
  EXPECT_TRUE(ShapeHitTest(&oneLayer, Matrix2D::Identity, 12, 12));
  EXPECT_TRUE(ShapeHitTest(&twoLayers, Matrix2D::Identity, 7, 7));
  EXPECT_TRUE(ShapeHitTest(&twoLayers, Matrix2D::Identity, 2, 2));
  EXPECT_TRUE(ShapeHitTest(&twoLayers, Matrix2D::Identity, 12, 12));
  EXPECT_FALSE(ShapeHitTest(&twoLayers, Matrix2D::Identity, 20, 20));
  EXPECT_TRUE(ShapeHitTest(&laterOnly, Matrix2D::Identity, 12, 12));
  // The later layer has the square 5 to 15 with 6 to 8 cut out of it, and the first layer is far
  // away at 100 to 110.
  EXPECT_FALSE(ShapeHitTest(&laterOnly, Matrix2D::Identity, 7, 7));  // hole
  EXPECT_TRUE(ShapeHitTest(&laterOnly, Matrix2D::Identity, 105, 105));
}

TEST(ShapeHitTest, ShapesWithoutPathsAreNeverHit) {
  ListShape empty;
  EXPECT_FALSE(ShapeHitTest(&empty, Matrix2D::Identity, 0, 0));
  EXPECT_FALSE(ShapeHitTest(nullptr, Matrix2D::Identity, 0, 0));
  // A path without edges encloses nothing.
  empty.Paths.push_back({true, {1, 0, 0}, 0, 0, {}});
  EXPECT_FALSE(ShapeHitTest(&empty, Matrix2D::Identity, 0, 0));
}

TEST(ShapeHitTest, PointsAreTestedInTheMatrixSpace) {
  ListShape square;
  square.AddSquare(true, 1, 0, 0, 0, 10);
  // Twips to pixels, moved by (100, 50): the square covers x 100..100.5.
  const Matrix2D m(0.05f, 0, 0, 0.05f, 100, 50);
  EXPECT_TRUE(ShapeHitTest(&square, m, 100.25f, 50.25f));
  // (5, 5) is inside the square before mapping, so a test that ignored the matrix would hit.
  EXPECT_FALSE(ShapeHitTest(&square, m, 5, 5));
  // Rotated a quarter turn: x' = -y, y' = x; the square lies at x -10..0.
  const Matrix2D r(0, -1, 1, 0, 0, 0);
  EXPECT_TRUE(ShapeHitTest(&square, r, -5, 5));
  EXPECT_FALSE(ShapeHitTest(&square, r, 5, 5));

  // Every point, control points included, goes through the transformer.
  ListShape curved;
  // At y = 5 the cubic bulges to x = (10 + 3 * 15 + 3 * 15 + 10) / 8 = 13.75, or 27.5 when
  // stretched. That puts 26 inside and 31 outside; without the stretch, 12 is inside and 16
  // outside.
  curved.Paths.push_back({true, {1, 0, 0}, 0, 0,
                          {{kEdge_Quad, {5, -5, 10, 0}},
                           {kEdge_Cubic, {15, 3, 15, 7, 10, 10}},
                           {kEdge_Line, {0, 10}},
                           {kEdge_Line, {0, 0}}}});
  StretchX stretch;
  EXPECT_TRUE(HitTestFills(&curved, stretch, 26, 5));   // in the stretched bulge
  EXPECT_FALSE(HitTestFills(&curved, stretch, 31, 5));  // past it
  EXPECT_TRUE(HitTestFills(&curved, stretch, 10, -1));  // in the stretched arch
  EXPECT_FALSE(ShapeHitTest(&curved, Matrix2D::Identity, 16, 5));
  EXPECT_TRUE(ShapeHitTest(&curved, Matrix2D::Identity, 12, 5));
}

// Straight curves count exactly like the lines they lie on, edge rules
// included.
TEST(ShapeHitTest, StraightCurvesCountAsLines) {
  ListShape square;
  // The cubic runs along the top, the quads along the right and left sides. Their control points
  // lie on those sides, so the border answers must match those of the plain square.
  square.Paths.push_back({true, {1, 0, 0}, 0, 0,
                          {{kEdge_Cubic, {0.25f, 0, 0.75f, 0, 1, 0}},
                           {kEdge_Quad, {1, 0.5f, 1, 1}},
                           {kEdge_Line, {0, 1}},
                           {kEdge_Quad, {0, 0.5f, 0, 0}}}});
  EXPECT_TRUE(ShapeHitTest(&square, Matrix2D::Identity, 0.5f, 0.5f));
  EXPECT_FALSE(ShapeHitTest(&square, Matrix2D::Identity, 0, 0.5f));
  EXPECT_TRUE(ShapeHitTest(&square, Matrix2D::Identity, 1, 0.5f));
  EXPECT_TRUE(ShapeHitTest(&square, Matrix2D::Identity, 0.5f, 0));
  EXPECT_FALSE(ShapeHitTest(&square, Matrix2D::Identity, 0.5f, 1));
}

TEST(ShapeHitTest, CircleOfCubicsExcludesItsCorners) {
  // Four cubic arcs of radius 100 around (0, 0).
  const float k = 55.228475f;
  ListShape circle;
  // The fill is on the second side here, and the arcs start and end at (100, 0), which closes the
  // outline.
  circle.Paths.push_back({true, {0, 1, 0}, 100, 0,
                          {{kEdge_Cubic, {100, k, k, 100, 0, 100}},
                           {kEdge_Cubic, {-k, 100, -100, k, -100, 0}},
                           {kEdge_Cubic, {-100, -k, -k, -100, 0, -100}},
                           {kEdge_Cubic, {k, -100, 100, -k, 100, 0}}}});
  for (int i = 0; i < 64; ++i) {
    // The step is a full turn divided by 64, so the points go once around the circle.
    float a = float(i) * 0.09817477f;
    float c = std::cos(a), s = std::sin(a);
    // Radii 97 and 103 leave a margin of 3 on each side, since cubics only approximate a circle.
    EXPECT_TRUE(ShapeHitTest(&circle, Matrix2D::Identity, 97 * c, 97 * s)) << i;
    EXPECT_FALSE(ShapeHitTest(&circle, Matrix2D::Identity, 103 * c, 103 * s)) << i;
  }
  // (90, 90) is inside the bounding box but about 127 from the centre, so a test of bounds alone
  // would hit.
  EXPECT_FALSE(ShapeHitTest(&circle, Matrix2D::Identity, 90, 90));
}

TEST(MatrixPointTransformer, MapsPointsAndScales) {
  const Matrix2D m(3, 0, 0, 4, 10, 20);
  MatrixPointTransformer t(m);
  float x = 1, y = 2;
  t.TransformPoint(&x, &y);
  // 3 * 1 + 10 = 13, and below 4 * 2 + 20 = 28. The scales that follow leave the translation out.
  EXPECT_EQ(x, 13.0f);
  EXPECT_EQ(y, 28.0f);
  EXPECT_FLOAT_EQ(t.GetXScale(), 3);
  EXPECT_FLOAT_EQ(t.GetYScale(), 4);
  // 5 / sqrt(2) here; dividing by sqrt(2) makes equal scales s and s give back s.
  EXPECT_FLOAT_EQ(t.GetDiagonalScale(), 3.5355339f);  // |(3, 4)| / sqrt(2)
}
