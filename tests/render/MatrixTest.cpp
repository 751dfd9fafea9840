#include "render/Cxform.h"
#include "render/Matrix3D.h"

#include <gtest/gtest.h>

using namespace Ambrel::Render;

TEST(Matrix, DefaultsAreIdentities) {
  EXPECT_EQ(Matrix2D(), Matrix2D::Identity);
  EXPECT_EQ(Matrix2D(1, 0, 0, 1, 0, 0), Matrix2D::Identity);
  EXPECT_EQ(AffineMatrix3D(), AffineMatrix3D::Identity);
  EXPECT_EQ(ProjectionMatrix(), ProjectionMatrix::Identity);
  EXPECT_TRUE(Cxform().IsIdentity());
}
