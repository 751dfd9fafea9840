#include "render/MeshProvider.h"

#include "render/MeshCache.h"
#include "render/Primitive.h"

#include <gtest/gtest.h>

namespace Ambrel {
namespace Render {
namespace {

// Overrides only what every provider must and the bounds under a matrix.
class BoundsProvider : public KeyedMeshProvider {
 public:
  bool GenerateMesh(Mesh&, VertexOutput&, UInt32) const override { return false; }
  RectF GetBounds(const Matrix2D& m) const override { return m.TransformRectBounds(RectF(1, 2, 3, 4)); }
};

class BareProvider : public MeshProviderBase {
 public:
  bool GenerateMesh(Mesh&, VertexOutput&, UInt32) const override { return true; }
};

TEST(MeshProvider, BaseAnswersNothingButOneValidLayer) {
  BareProvider p;
  const MeshProvider& i = p;
  const RectF zero(0, 0, 0, 0);
  const Matrix2D m(2, 0, 0, 2, 5, 5);
  EXPECT_EQ(i.GetIdentityBounds(), zero);
  EXPECT_EQ(i.GetBounds(m), zero);
  EXPECT_EQ(i.GetCorrectBounds(m, 0.5f, nullptr, nullptr), zero);
  EXPECT_FALSE(i.HitTestShape(Matrix2D::Identity, 0, 0, 0, nullptr, nullptr));
  EXPECT_EQ(i.GetLayerCount(), 1u);
  EXPECT_EQ(i.GetFillCount(0, 0), 0u);
  EXPECT_TRUE(i.IsValid());
  PrimitiveFillData data;
  data.Kind = 77;
  i.GetFillData(data, 0, 0, 0);
  EXPECT_EQ(data.Kind, 77u) << "left untouched";
  Matrix2D out(3, 0, 0, 3, 0, 0);
  i.GetFillMatrix(nullptr, out, 0, 0);
  EXPECT_EQ(out, Matrix2D(3, 0, 0, 3, 0, 0)) << "left untouched";
}

TEST(MeshProvider, IdentityBoundsComeFromTheBoundsUnderTheIdentity) {
  BoundsProvider p;
  EXPECT_EQ(p.GetIdentityBounds(), RectF(1, 2, 3, 4));
  EXPECT_EQ(p.GetBounds(Matrix2D(2, 0, 0, 2, 0, 0)), RectF(2, 4, 6, 8));
}

// The interface's AddRef and Release count the object part, which the
// holding pointers use too.
TEST(MeshProvider, InterfaceCountsTheObject) {
  BoundsProvider* p = new BoundsProvider;
  MeshProvider* i = p;
  {
    Ptr<MeshProviderBase> held(p);
    EXPECT_EQ(p->GetRefCount(), 2);
    i->AddRef();
    EXPECT_EQ(p->GetRefCount(), 3);
    i->Release();
  }
  EXPECT_EQ(p->GetRefCount(), 1);
  EXPECT_EQ(p->KeySet.pKeySet, nullptr) << "never keyed";
  i->Release();
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
