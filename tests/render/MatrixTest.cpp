/*
 * Checks the 2D, affine 3D, projection and 4x4 double matrices, and the rectangle projection and
 * point unprojection built on them. Products are compared with a plain double precision reference,
 * while inverses are multiplied back to the identity. The convention throughout is column vectors
 * with the translation in the last column, so a product a x b applies b first. Singular input has
 * a defined result too: the inverse functions fall back to undoing the translation alone.
 */
#include "render/Cxform.h"
#include "render/Matrix3D.h"
#include "render/Matrix4x4.h"
#include "render/PointUnprojector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Ambrel::Render;

namespace {

// As a float this lies about 9e-8 above pi, so a quarter turn leaves a cosine near -4e-8 instead
// of 0. Results that depend on it are compared with a tolerance.
const float kPi = 3.14159265f;

// Plain reference: every matrix embedded in a 4x4 double matrix, products
// by loops over rows and columns.
struct Ref4 {
  // Indexed by row, then column; column 3 holds the translation.
  double v[4][4];
};

Ref4 RefIdentity() {
  Ref4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.v[i][j] = i == j ? 1.0 : 0.0;
  return r;
}

// A 2D matrix has two rows of four with the translation in column 3. Rows 2 and 3 come from the
// identity, so z and w pass through unchanged.
Ref4 Embed(const Matrix2D& m) {
  Ref4 r = RefIdentity();
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 4; ++j) r.v[i][j] = m.M[i][j];
  return r;
}

Ref4 Embed(const AffineMatrix3D& m) {
  Ref4 r = RefIdentity();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) r.v[i][j] = m.M[i][j];
  return r;
}

// All 16 elements are stored here, so there is no identity row to fill in.
Ref4 Embed(const ProjectionMatrix& m) {
  Ref4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.v[i][j] = m.M[i][j];
  return r;
}

// Sums in double, so the rounding of the reference is far below the float tolerances used by Near.
// The result is a separate value, so an operand may be the same object as the target.
Ref4 Mul(const Ref4& a, const Ref4& b) {
  Ref4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a.v[i][k] * b.v[k][j];
      r.v[i][j] = s;
    }
  return r;
}

::testing::AssertionResult Near(const Ref4& expected, const Ref4& actual, int rows, double tolerance = 1e-5) {
  // Only the rows that the tested type stores are compared: 2 for Matrix2D, 3 for AffineMatrix3D,
  // 4 for ProjectionMatrix.
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < 4; ++j) {
      const double e = expected.v[i][j], a = actual.v[i][j];
      // The tolerance is relative above 1 and absolute below: at 1e-5, an expected 1000 may be off
      // by 0.01 and an expected 0.1 by 0.00001. The comparison is negated so that a NaN on either
      // side counts as a mismatch.
      if (!(std::fabs(e - a) <= tolerance * std::fmax(1.0, std::fabs(e))))
        return ::testing::AssertionFailure() << "element " << i << "," << j << ": expected " << e << ", got " << a;
    }
  return ::testing::AssertionSuccess();
}

Matrix2D Rotation2D(float radians) {
  return Matrix2D(std::cos(radians), -std::sin(radians), std::sin(radians), std::cos(radians), 0, 0);
}

// Identity, rotations, a mirroring scale, a shear, a translation and a general mix. All must stay
// invertible, because the inverse test asserts success for the whole list; the last one has
// determinant 1.5 * 0.8 + 0.5 * 0.25 = 1.325.
std::vector<Matrix2D> Matrices2D() {
  return {Matrix2D(),
          Rotation2D(0.5f),
          Rotation2D(-2.0f),
          Matrix2D(2, 0, 0, -3, 0, 0),
          Matrix2D(1, 0.75f, -0.25f, 1, 0, 0),
          Matrix2D(1, 0, 0, 1, 120, -35.5f),
          Matrix2D(1.5f, -0.5f, 0.25f, 0.8f, -7, 1000)};
}

// Applies scale, then the rotations about x, y and z, then translation. The translation comes last
// so that it is neither scaled nor turned.
AffineMatrix3D Affine(float rx, float ry, float rz, float sx, float sy, float sz, float tx, float ty, float tz) {
  AffineMatrix3D m;
  m.AppendScaling(sx, sy, sz);
  m.AppendRotationX(rx);
  m.AppendRotationY(ry);
  m.AppendRotationZ(rz);
  m.AppendTranslation(tx, ty, tz);
  return m;
}

// The 3D samples must be invertible as well. The skew matrix has a determinant of 0.97, and the
// last entry is a widened 2D matrix.
std::vector<AffineMatrix3D> Matrices3D() {
  AffineMatrix3D skew;
  skew.M[0][1] = 0.5f;
  skew.M[2][0] = -0.3f;
  skew.M[1][2] = 0.2f;
  return {AffineMatrix3D(),
          Affine(0.7f, 0, 0, 1, 1, 1, 0, 0, 0),
          Affine(0, -1.1f, 0, 1, 1, 1, 0, 0, 0),
          Affine(0, 0, 2.5f, 1, 1, 1, 0, 0, 0),
          Affine(0, 0, 0, 2, -0.5f, 3, 0, 0, 0),
          Affine(0.3f, 0.4f, -0.2f, 1.5f, 1, 0.5f, 10, -20, 300),
          skew,
          AffineMatrix3D(Matrix2D(1.5f, -0.5f, 0.25f, 0.8f, -7, 100))};
}

}  // namespace

// Other tests rely on this: they build matrices by changing a few elements of a default one.
TEST(Matrix, DefaultsAreIdentities) {
  EXPECT_EQ(Matrix2D(), Matrix2D::Identity);
  EXPECT_EQ(Matrix2D(1, 0, 0, 1, 0, 0), Matrix2D::Identity);
  EXPECT_EQ(AffineMatrix3D(), AffineMatrix3D::Identity);
  EXPECT_EQ(ProjectionMatrix(), ProjectionMatrix::Identity);
  EXPECT_TRUE(Cxform().IsIdentity());
}

TEST(Matrix2D, ProductsMatchReference) {
  for (const Matrix2D& a : Matrices2D())
    for (const Matrix2D& b : Matrices2D()) {
      const Ref4 expected = Mul(Embed(a), Embed(b));
      Matrix2D product;
      product.SetProduct(a, b);
      EXPECT_TRUE(Near(expected, Embed(product), 2));
      // The 2D type has no z input, so column 2 must stay exactly 0 and not merely close to it.
      EXPECT_EQ(product.M[0][2], 0.0f);
      EXPECT_EQ(product.M[1][2], 0.0f);
      // Append(o) applies o after this; Prepend(o) applies o before.
      Matrix2D appended = b;
      appended.Append(a);
      EXPECT_TRUE(Near(expected, Embed(appended), 2));
      Matrix2D prepended = a;
      prepended.Prepend(b);
      EXPECT_TRUE(Near(expected, Embed(prepended), 2));
      // Operands may alias the result.
      Matrix2D aliased = a;
      aliased.SetProduct(aliased, b);
      EXPECT_TRUE(Near(expected, Embed(aliased), 2));
    }
}

// Append moves first and scales second: (1,1) becomes (11,1), then (22,2). Prepend scales first:
// (1,1) becomes (2,2), then (12,2).
TEST(Matrix2D, AppendAppliesThisFirst) {
  Matrix2D m(1, 0, 0, 1, 10, 0);
  m.Append(Matrix2D(2, 0, 0, 2, 0, 0));
  EXPECT_EQ(m.Transform(PointF(1, 1)), PointF(22, 2));
  Matrix2D n(1, 0, 0, 1, 10, 0);
  n.Prepend(Matrix2D(2, 0, 0, 2, 0, 0));
  EXPECT_EQ(n.Transform(PointF(1, 1)), PointF(12, 2));
}

TEST(Matrix2D, InverseUndoesMatrix) {
  for (const Matrix2D& m : Matrices2D()) {
    Matrix2D inverse;
    ASSERT_TRUE(m.GetInverse(&inverse));
    Matrix2D product;
    product.SetProduct(m, inverse);
    // Looser than the product tests, since rounding from both the inversion and the product adds
    // up.
    EXPECT_TRUE(Near(RefIdentity(), Embed(product), 2, 1e-4));
    const PointF p(3.5f, -8);
    const PointF back = m.TransformByInverse(m.Transform(p));
    EXPECT_NEAR(back.x, p.x, 1e-3f);
    EXPECT_NEAR(back.y, p.y, 1e-3f);
  }
}

TEST(Matrix2D, SingularInverseReportsAndUndoesTranslation) {
  const float inf = INFINITY;
  // In order: a zero matrix, parallel rows with 1 * 4 - 2 * 2 = 0, a NaN, an infinity, and a
  // determinant of 1e60 that overflows a float.
  const Matrix2D cases[] = {Matrix2D(0, 0, 0, 0, 5, -6), Matrix2D(1, 2, 2, 4, 5, -6),
                            Matrix2D(NAN, 0, 0, 1, 5, -6), Matrix2D(inf, 0, 0, 1, 5, -6),
                            Matrix2D(1e30f, 0, 0, 1e30f, 5, -6)};
  for (const Matrix2D& m : cases) {
    // Filled with nines to prove that the whole result is written even when false is returned.
    Matrix2D inverse(9, 9, 9, 9, 9, 9);
    EXPECT_FALSE(m.GetInverse(&inverse));
    EXPECT_EQ(inverse, Matrix2D(1, 0, 0, 1, -5, 6));
  }
}

// The result is the upright box around the four transformed corners. Turning the unit square by 45
// degrees puts them at (0,0), (h,h), (0,2h) and (-h,h), hence the box from (-h,0) to (h,2h). In
// the last case the negative scale sends x = 1 to 8 and x = 2 to 6, so the edges must be put back
// in order.
TEST(Matrix2D, TransformRectBoundsOfRotatedRectangles) {
  const float h = std::sqrt(2.0f) / 2;
  struct Case {
    Matrix2D m;
    RectF in, expected;
  } cases[] = {
      {Rotation2D(kPi / 4), RectF(-0.5f, -0.5f, 0.5f, 0.5f), RectF(-h, -h, h, h)},
      {Rotation2D(kPi / 4), RectF(0, 0, 1, 1), RectF(-h, 0, h, 2 * h)},
      {Rotation2D(kPi / 2), RectF(0, 0, 2, 1), RectF(-1, 0, 0, 2)},
      {Matrix2D(-2, 0, 0, 3, 10, 20), RectF(1, 1, 2, 4), RectF(6, 23, 8, 32)},
  };
  for (const Case& c : cases) {
    RectF bounds;
    Matrix2D::TransformRectBounds(c.m, &bounds, c.in);
    EXPECT_NEAR(bounds.x1, c.expected.x1, 1e-5f);
    EXPECT_NEAR(bounds.y1, c.expected.y1, 1e-5f);
    EXPECT_NEAR(bounds.x2, c.expected.x2, 1e-5f);
    EXPECT_NEAR(bounds.y2, c.expected.y2, 1e-5f);
    // The member form must agree with the static form exactly.
    EXPECT_EQ(bounds, c.m.TransformRectBounds(c.in));
  }
}

TEST(Matrix2D, ScaleAndRotationHelpers) {
  Matrix2D m;
  m.AppendScaling(2, 3);
  m.AppendRotation(kPi / 6);
  m.AppendTranslation(4, 5);
  EXPECT_NEAR(m.GetXScale(), 2.0f, 1e-5f);
  EXPECT_NEAR(m.GetRotation(), kPi / 6, 1e-5f);
  EXPECT_NEAR(m.Tx(), 4.0f, 1e-6f);
  EXPECT_NEAR(m.Ty(), 5.0f, 1e-6f);
  // The y axis after a rotation: its image has length 3 when scaling
  // preceded the rotation.
  EXPECT_NEAR(m.GetYScale(), 3.0f, 1e-5f);
  // (1,0) is scaled to (2,0), turned by 30 degrees to about (1.73,1) and moved to about (5.73,6).
  const PointF p = m.Transform(PointF(1, 0));
  EXPECT_NEAR(p.x, 4 + 2 * std::cos(kPi / 6), 1e-5f);
  EXPECT_NEAR(p.y, 5 + 2 * std::sin(kPi / 6), 1e-5f);
}

// Three point pairs that are not in line fix an affine map completely. The source edges from p[0]
// are (4,1) and (-1,5), with determinant 21.
TEST(Matrix2D, ParallelogramMappingTakesCornersOntoCorners) {
  const PointF p[3] = {PointF(1, 2), PointF(5, 3), PointF(0, 7)};
  const PointF q[3] = {PointF(-10, 4), PointF(20, 40), PointF(3, -6)};
  Matrix2D m;
  EXPECT_TRUE(Matrix2D::SetParallelogramMapping(&m, p[0], p[1], p[2], q[0], q[1], q[2]));
  for (int i = 0; i < 3; ++i) {
    const PointF r = m.Transform(p[i]);
    EXPECT_NEAR(r.x, q[i].x, 1e-4f) << i;
    EXPECT_NEAR(r.y, q[i].y, 1e-4f) << i;
  }
}

TEST(Matrix2D, ParallelogramMappingOfDegenerateSourceTranslatesByMinusP0) {
  // Collinear source points: det A is exactly 0.
  const PointF p0(1, 1), p1(2, 2), p2(3, 3);
  const PointF q0(10, 20), q1(12, 20), q2(10, 23);
  Matrix2D m;
  EXPECT_FALSE(Matrix2D::SetParallelogramMapping(&m, p0, p1, p2, q0, q1, q2));
  // out = B x translate(-p0), B = [2 0 10; 0 3 20].
  EXPECT_EQ(m, Matrix2D(2, 0, 0, 3, 8, 17));
  // The fallback still takes the first corner to its target: 2 * 1 + 8 = 10 and 3 * 1 + 17 = 20.
  EXPECT_EQ(m.Transform(p0), q0);
}

TEST(AffineMatrix3D, ProductsMatchReference) {
  for (const AffineMatrix3D& a : Matrices3D())
    for (const AffineMatrix3D& b : Matrices3D()) {
      const Ref4 expected = Mul(Embed(a), Embed(b));
      AffineMatrix3D product;
      product.SetProduct(a, b);
      EXPECT_TRUE(Near(expected, Embed(product), 3));
      AffineMatrix3D appended = b;
      appended.Append(a);
      EXPECT_TRUE(Near(expected, Embed(appended), 3));
      AffineMatrix3D aliased = b;
      // Here the right operand is also the result, so its elements must be read before they are
      // overwritten.
      aliased.SetProduct(a, aliased);
      EXPECT_TRUE(Near(expected, Embed(aliased), 3));
    }
  // Mixed products in both orders; the 2D operand counts as a 3D matrix that leaves z alone.
  for (const AffineMatrix3D& a : Matrices3D())
    for (const Matrix2D& b : Matrices2D()) {
      AffineMatrix3D product;
      product.SetProduct2D(a, b);
      EXPECT_TRUE(Near(Mul(Embed(a), Embed(b)), Embed(product), 3));
      product.SetProduct2DBy3D(b, a);
      EXPECT_TRUE(Near(Mul(Embed(b), Embed(a)), Embed(product), 3));
    }
}

// A positive quarter turn takes y to z about the x axis, z to x about the y axis, and x to y about
// the z axis.
TEST(AffineMatrix3D, RotationsFollowRightHandedAxes) {
  struct Case {
    int axis;
    Point3F in, expected;
  } cases[] = {
      {0, Point3F(0, 1, 0), Point3F(0, 0, 1)},
      {1, Point3F(0, 0, 1), Point3F(1, 0, 0)},
      {2, Point3F(1, 0, 0), Point3F(0, 1, 0)},
  };
  for (const Case& c : cases) {
    AffineMatrix3D m;
    if (c.axis == 0) m.AppendRotationX(kPi / 2);
    if (c.axis == 1) m.AppendRotationY(kPi / 2);
    if (c.axis == 2) m.AppendRotationZ(kPi / 2);
    const Point3F r = m.Transform(c.in);
    EXPECT_NEAR(r.x, c.expected.x, 1e-6f) << c.axis;
    EXPECT_NEAR(r.y, c.expected.y, 1e-6f) << c.axis;
    EXPECT_NEAR(r.z, c.expected.z, 1e-6f) << c.axis;
  }
}

TEST(AffineMatrix3D, InverseUndoesMatrix) {
  for (const AffineMatrix3D& m : Matrices3D()) {
    AffineMatrix3D inverse;
    // SetInverse is called on the destination, unlike Matrix2D's GetInverse, which is called on
    // the source.
    ASSERT_TRUE(inverse.SetInverse(m));
    AffineMatrix3D product;
    product.SetProduct(m, inverse);
    EXPECT_TRUE(Near(RefIdentity(), Embed(product), 3, 1e-4));
  }
}

TEST(AffineMatrix3D, SingularInverseIsIdentityWithNegatedTranslation) {
  // Rows 0 and 1 are parallel; the determinant is exactly 0.
  AffineMatrix3D flat;
  const float rows[3][4] = {{1, 2, 3, 4}, {2, 4, 6, -5}, {0, 1, 5, 6}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) flat.M[r][c] = rows[r][c];
  AffineMatrix3D zero;
  for (int r = 0; r < 3; ++r) zero.M[r][r] = 0;
  zero.M[0][3] = 4;
  zero.M[1][3] = -5;
  zero.M[2][3] = 6;
  // Both matrices carry the translation (4,-5,6), so they share one expected result although their
  // linear parts differ.
  for (const AffineMatrix3D& m : {flat, zero}) {
    AffineMatrix3D inverse;
    EXPECT_FALSE(inverse.SetInverse(m));
    AffineMatrix3D expected;
    expected.AppendTranslation(-4, 5, -6);
    EXPECT_EQ(inverse, expected);
  }
}

TEST(AffineMatrix3D, ConversionFrom2DKeepsZAxis) {
  const Matrix2D m(1.5f, -0.5f, 0.25f, 0.8f, -7, 100);
  const AffineMatrix3D m3d(m);
  EXPECT_EQ(m3d.To2D(), m);
  // The z of 9 must come through untouched, while x and y match the 2D transform exactly.
  const Point3F r = m3d.Transform(Point3F(2, 3, 9));
  const PointF r2 = m.Transform(PointF(2, 3));
  EXPECT_EQ(r, Point3F(r2.x, r2.y, 9));
}

TEST(ProjectionMatrix, ProductsMatchReference) {
  ProjectionMatrix p;
  ASSERT_TRUE(p.SetPerspective(1.0f, 1.5f, 0.5f, 200));
  ProjectionMatrix q;
  // Gives values from -1 to 2.75 with a full last row (2 to 2.75), so a product that assumed a
  // bottom row of 0, 0, 0, 1 would fail.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) q.M[i][j] = float(i * 4 + j) * 0.25f - 1.0f;
  for (const ProjectionMatrix& a : {p, q}) {
    for (const AffineMatrix3D& b : Matrices3D()) {
      ProjectionMatrix product;
      product.SetProduct(a, b);
      EXPECT_TRUE(Near(Mul(Embed(a), Embed(b)), Embed(product), 4));
    }
    for (const ProjectionMatrix& b : {p, q}) {
      ProjectionMatrix product;
      product.SetProduct(a, b);
      EXPECT_TRUE(Near(Mul(Embed(a), Embed(b)), Embed(product), 4));
    }
  }
}

TEST(ProjectionMatrix, PerspectiveRejectsInvalidParameters) {
  // The columns are view angle, aspect, near and far. Refused are an angle of 0 or pi, a zero
  // aspect, a zero near distance, near equal to far, an infinite far distance and a NaN angle.
  const float cases[][4] = {{0, 1, 1, 10}, {kPi, 1, 1, 10}, {1, 0, 1, 10}, {1, 1, 0, 10},
                            {1, 1, 10, 10}, {1, 1, 1, INFINITY}, {NAN, 1, 1, 10}};
  for (const auto& c : cases) {
    ProjectionMatrix p;
    EXPECT_FALSE(p.SetPerspective(c[0], c[1], c[2], c[3]));
    EXPECT_EQ(p, ProjectionMatrix::Identity);
  }
}

TEST(ProjectRect3D, MapsCornersIntoViewportPixels) {
  PointF points[4];
  // Identity: the rectangle's coordinates are already normalised device
  // coordinates.
  EXPECT_TRUE(ProjectRect3D(ProjectionMatrix::Identity, RectF(-1, -1, 1, 0.5f), 800, 600, points));
  // The points run (x1,y1), (x2,y1), (x2,y2), (x1,y2). Pixel y grows downwards, so y = -1 lands on
  // 600 and y = 0.5 on (1 - 0.5) / 2 * 600 = 150.
  EXPECT_EQ(points[0], PointF(0, 600));
  EXPECT_EQ(points[1], PointF(800, 600));
  EXPECT_EQ(points[2], PointF(800, 150));
  EXPECT_EQ(points[3], PointF(0, 150));

  // A perspective view of a rectangle 10 units in front of the eye: the
  // nearer, wider rectangle covers more pixels and stays centred.
  ProjectionMatrix projection;
  ASSERT_TRUE(projection.SetPerspective(kPi / 2, 1, 1, 100));
  AffineMatrix3D view;
  view.AppendTranslation(0, 0, -10);
  // With a 90 degree view the visible half width at distance 10 is 10, so an edge at -5 becomes
  // -0.5 and lands on (1 - 0.5) / 2 * 400 = 100.
  EXPECT_TRUE(ProjectRect3D(projection, view, RectF(-5, -5, 5, 5), 400, 400, points));
  EXPECT_NEAR(points[0].x, 100, 1e-3f);
  EXPECT_NEAR(points[0].y, 300, 1e-3f);
  EXPECT_NEAR(points[2].x, 300, 1e-3f);
  EXPECT_NEAR(points[2].y, 100, 1e-3f);

  // Behind the eye.
  AffineMatrix3D behind;
  behind.AppendTranslation(0, 0, 10);
  EXPECT_FALSE(ProjectRect3D(projection, behind, RectF(-5, -5, 5, 5), 400, 400, points));
  // A failed call also overwrites the points of the previous one with zeros.
  EXPECT_EQ(points[0], PointF(0, 0));
}

// Runs the forward path by hand and lets GetPoint2D undo it: a point in the object's z = 0 plane
// goes through World, then View and Projection, and is divided by w. The result, in normalised
// device coordinates, is the ScreenPoint input.
TEST(PointUnprojector, RecoversProjectedLocalPoint) {
  PointUnprojector u;
  ASSERT_TRUE(u.Projection.SetPerspective(1.0f, 4.0f / 3, 1, 1000));
  u.View.AppendRotationY(0.2f);
  u.View.AppendTranslation(1, -2, -50);
  u.World = Affine(0.4f, -0.6f, 0.3f, 2, 1.5f, 1, 3, 4, -5);
  ProjectionMatrix all;
  all.SetProduct(u.Projection, u.View);
  const PointF locals[] = {PointF(0, 0), PointF(3.5f, -2.25f), PointF(-7, 6)};
  for (const PointF& local : locals) {
    const Point3F world = u.World.Transform(Point3F(local.x, local.y, 0));
    float clip[4];
    all.TransformHomogeneous(world, clip);
    // w must be positive, meaning that the point lies in front of the eye; otherwise the division
    // below would not describe a visible point.
    ASSERT_GT(clip[3], 0);
    u.ScreenPoint = PointF(clip[0] / clip[3], clip[1] / clip[3]);
    PointF back;
    ASSERT_TRUE(u.GetPoint2D(&back));
    EXPECT_NEAR(back.x, local.x, 2e-3f);
    EXPECT_NEAR(back.y, local.y, 2e-3f);
  }
}

TEST(PointUnprojector, FailsForSingularMatricesAndParallelRays) {
  PointUnprojector flat;
  // A y scale of 0 flattens the object to a line, and its world matrix has no inverse.
  flat.World.AppendScaling(1, 0, 1);
  PointF p;
  EXPECT_FALSE(flat.GetPoint2D(&p));

  // The object's plane contains the viewing direction (view z): every ray
  // runs inside it.
  PointUnprojector edgeOn;
  // This view takes (x, y, 0) to (x, 0, y), so the plane is seen edge on and a screen y of 0.5
  // never meets it.
  edgeOn.View.M[1][1] = 0;
  edgeOn.View.M[1][2] = -1;
  edgeOn.View.M[2][1] = 1;
  edgeOn.View.M[2][2] = 0;
  edgeOn.ScreenPoint = PointF(0.25f, 0.5f);
  EXPECT_FALSE(edgeOn.GetPoint2D(&p));
}

TEST(Matrix4x4d, ProductAndDeterminant) {
  Matrix4x4d translate, scale, product;
  // The 16 elements run row by row, so the translation sits at 3, 7 and 11. Scaling is applied
  // first here, which leaves the 5 and -2 unscaled in the product.
  translate.M[3] = 5;
  translate.M[7] = -2;
  scale.M[0] = 2;
  scale.M[5] = 3;
  scale.M[10] = 4;
  scale.M[15] = 1;
  Matrix4x4d::SetProduct(&product, translate, scale);
  const double expected[16] = {2, 0, 0, 5, 0, 3, 0, -2, 0, 0, 4, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(product.M[i], expected[i]) << i;
  EXPECT_EQ(Matrix4x4d::Determinant(scale), 24.0);
  Matrix4x4d general;
  const double values[16] = {2, -1, 0, 3, 1, 4, -2, 0, 0, 5, 1, -1, 3, 0, 2, 1};
  for (int i = 0; i < 16; ++i) general.M[i] = values[i];
  EXPECT_EQ(Matrix4x4d::Determinant(general), -103.0);
}

TEST(Matrix4x4d, InverseUndoesMatrix) {
  Matrix4x4d m, inverse, product;
  const double values[16] = {2, -1, 0, 3, 1, 4, -2, 0, 0, 5, 1, -1, 3, 0, 2, 1};
  for (int i = 0; i < 16; ++i) m.M[i] = values[i];
  Matrix4x4d::ComputeInverse(&inverse, m);
  Matrix4x4d::SetProduct(&product, m, inverse);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.M[i], Matrix4x4d::Identity.M[i], 1e-12) << i;
  Matrix4x4d inPlace = m;
  Matrix4x4d::ComputeInverse(&inPlace, inPlace);
  // Exact equality: inverting in place must do the same arithmetic as writing to a separate
  // matrix.
  EXPECT_EQ(inPlace, inverse);
}

TEST(Matrix4x4d, SingularInverseUndoesOnlyTranslation) {
  Matrix4x4d m;
  m.M[0] = 0;  // first column zero: determinant exactly 0
  // A linear element that the fallback must discard; the expected matrix has 0 there.
  m.M[6] = 2;
  m.M[3] = 7;
  m.M[7] = -8;
  m.M[11] = 9;
  Matrix4x4d inverse;
  Matrix4x4d::ComputeInverse(&inverse, m);
  Matrix4x4d expected;
  expected.M[3] = -7;
  expected.M[7] = 8;
  expected.M[11] = -9;
  EXPECT_EQ(inverse, expected);

  // A NaN determinant takes the general path.
  Matrix4x4d nan;
  nan.M[5] = NAN;
  Matrix4x4d::ComputeInverse(&inverse, nan);
  EXPECT_TRUE(std::isnan(inverse.M[0]));
}

TEST(Matrix4x4d, ConversionsRoundToSinglePrecision) {
  Matrix4x4d m;
  for (int i = 0; i < 12; ++i) m.M[i] = 0.1 * (i + 1);
  m.M[12] = 3;  // dropped
  AffineMatrix3D a;
  m.ToAffine(&a);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(a.M[i / 4][i % 4], float(0.1 * (i + 1))) << i;
  Matrix4x4d back;
  back.SetFromAffine(a);
  EXPECT_EQ(back.M[12], 0.0);
  EXPECT_EQ(back.M[15], 1.0);
  // Widening does not bring back lost digits: element 5 reads about 0.60000002, not 0.6.
  EXPECT_EQ(back.M[5], double(float(0.6)));
}

TEST(Matrix4x4d, EulerAnglesOfSingleAxisRotations) {
  struct Case {
    float x, y, z;
  } cases[] = {{0.5f, 0, 0}, {-1.2f, 0, 0}, {0, 0.7f, 0}, {0, -2.0f, 0}, {0, 0, 0.4f}, {0, 0, -1.3f}};
  // The angles preset to 9 show that the two unused axes are really written as 0. The y angle of
  // -2 lies beyond a quarter turn and must still come back as it is.
  for (const Case& c : cases) {
    AffineMatrix3D m;
    m.AppendRotationX(c.x);
    m.AppendRotationY(c.y);
    m.AppendRotationZ(c.z);
    m.AppendScaling(2, 2, 2);  // uniform scale does not change the angles
    float x = 9, y = 9, z = 9;
    Matrix4x4d::ExtractEulerAngles(m, &x, &y, &z);
    EXPECT_NEAR(x, c.x, 1e-5f);
    EXPECT_NEAR(y, c.y, 1e-5f);
    EXPECT_NEAR(z, c.z, 1e-5f);
  }
}

TEST(Matrix4x4d, EulerAnglesAtThePoles) {
  // With z at a quarter turn, x and y rotations turn about the same line and cannot be told apart.
  // The extraction then reports x as exactly 0 and gives the whole turn to y.
  for (float sign : {1.0f, -1.0f}) {
    // z rotation by +-90 degrees first, then y by 0.6: m4 is +-1.
    AffineMatrix3D m;
    m.AppendRotationZ(sign * kPi / 2);
    m.AppendRotationY(0.6f);
    float x = 9, y = 9, z = 9;
    Matrix4x4d::ExtractEulerAngles(m, &x, &y, &z);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(z, sign * 1.5707964f);
    EXPECT_NEAR(y, 0.6f, 1e-5f);
    // Outputs may be null when the caller wants just some of the angles.
    Matrix4x4d::ExtractEulerAngles(m, nullptr, &y, nullptr);
    EXPECT_NEAR(y, 0.6f, 1e-5f);
  }
  // A zero first column gives q = NaN, which takes the general branch.
  AffineMatrix3D degenerate;
  degenerate.M[0][0] = 0;
  float x = 9, z = 9;
  Matrix4x4d::ExtractEulerAngles(degenerate, &x, nullptr, &z);
  EXPECT_EQ(x, 0.0f);
  EXPECT_TRUE(std::isnan(z));
}
