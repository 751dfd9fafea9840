// The 4x4 double matrix operations behind the script Matrix3D: invert
// that refuses a singular matrix, transpose, the translation, scale and
// axis rotation builders, pointAt's view matrix and the point
// transforms, each checked against a property it must have.
#include "render/Matrix4x4.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Ambrel::Render;

namespace {

Matrix4x4d FromValues(const double (&v)[16]) {
  Matrix4x4d m;
  for (int i = 0; i < 16; ++i) m.M[i] = v[i];
  return m;
}

void ExpectNear(const Point3D& got, const Point3D& want, double tolerance) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST(Matrix4x4dOperations, InvertRefusesASingularMatrix) {
  const double values[16] = {0, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const Matrix4x4d singular = FromValues(values);
  Matrix4x4d out = FromValues(values);
  out.M[1] = 42;
  const Matrix4x4d before = out;
  EXPECT_FALSE(Matrix4x4d::Invert(&out, singular));
  EXPECT_EQ(out, before);

  const double general[16] = {2, -1, 0, 3, 1, 4, -2, 0, 0, 5, 1, -1, 3, 0, 2, 1};
  Matrix4x4d m = FromValues(general), product;
  const Matrix4x4d original = m;
  ASSERT_TRUE(Matrix4x4d::Invert(&m, m));
  Matrix4x4d::SetProduct(&product, original, m);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.M[i], Matrix4x4d::Identity.M[i], 1e-12) << i;
}

TEST(Matrix4x4dOperations, TransposeSwapsRowsAndColumns) {
  double values[16];
  for (int i = 0; i < 16; ++i) values[i] = i;
  Matrix4x4d m = FromValues(values);
  m.Transpose();
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(m.M[r * 4 + c], values[c * 4 + r]);
  m.Transpose();
  EXPECT_EQ(m, FromValues(values));
}

TEST(Matrix4x4dOperations, BuildersAndTransforms) {
  const Matrix4x4d t = Matrix4x4d::Translation(1, 2, 3), s = Matrix4x4d::Scaling(2, 3, 4);
  EXPECT_EQ(t.Transform(Point3D(1, 1, 1)), Point3D(2, 3, 4));
  EXPECT_EQ(t.DeltaTransform(Point3D(1, 1, 1)), Point3D(1, 1, 1));
  EXPECT_EQ(s.Transform(Point3D(1, 1, 1)), Point3D(2, 3, 4));
  Matrix4x4d ts;
  Matrix4x4d::SetProduct(&ts, t, s);  // scaled first
  EXPECT_EQ(ts.Transform(Point3D(1, 1, 1)), Point3D(3, 5, 7));
}

TEST(Matrix4x4dOperations, AxisRotationTurnsAboutMinusPivot) {
  const Matrix4x4d z = Matrix4x4d::AxisRotation(90, Point3D(0, 0, 1), Point3D());
  // Single-precision sine and cosine: exact 1, a cosine of about -4e-8.
  EXPECT_EQ(z.M[1], -1);
  EXPECT_EQ(z.M[4], 1);
  EXPECT_EQ(z.M[0], double(std::cos(float(3.141592653589793 / 2))));
  ExpectNear(z.Transform(Point3D(1, 0, 0)), Point3D(0, 1, 0), 1e-7);

  const Matrix4x4d pivoted = Matrix4x4d::AxisRotation(90, Point3D(0, 0, 1), Point3D(10, 0, 0));
  ExpectNear(pivoted.Transform(Point3D(-10, 0, 0)), Point3D(-10, 0, 0), 1e-6);
  ExpectNear(pivoted.Transform(Point3D()), Point3D(-10, 10, 0), 1e-6);

  // The axis is taken as given: a longer axis scales the rotation's
  // non-cosine terms.
  const Matrix4x4d doubled = Matrix4x4d::AxisRotation(90, Point3D(0, 0, 2), Point3D());
  EXPECT_EQ(doubled.M[1], -2);
  // Lengths are kept for a unit axis in any direction.
  const double k = 1 / std::sqrt(3.0);
  const Matrix4x4d diagonal = Matrix4x4d::AxisRotation(120, Point3D(k, k, k), Point3D());
  ExpectNear(diagonal.Transform(Point3D(1, 0, 0)), Point3D(0, 1, 0), 1e-6);
}

TEST(Matrix4x4dOperations, PointAtMapsTheEyeToTheOrigin) {
  const Point3D pos(3, 4, 12), at(1, 0, 2), up(0, 0, 1);
  const Matrix4x4d m = Matrix4x4d::PointAt(pos, at, up);
  ExpectNear(m.Transform(pos), Point3D(), 1e-12);
  const double distance = std::sqrt(4.0 + 16 + 100);
  ExpectNear(m.Transform(at), Point3D(0, 0, -distance), 1e-12);
  // The rotation part is orthonormal.
  for (int r = 0; r < 3; ++r)
    for (int q = 0; q < 3; ++q) {
      double dot = 0;
      for (int c = 0; c < 3; ++c) dot += m.M[r * 4 + c] * m.M[q * 4 + c];
      EXPECT_NEAR(dot, r == q ? 1 : 0, 1e-12);
    }
  EXPECT_EQ(m.M[15], 1);
  const Matrix4x4d degenerate = Matrix4x4d::PointAt(pos, pos, up);
  EXPECT_TRUE(std::isnan(degenerate.M[0]));
}

}  // namespace
