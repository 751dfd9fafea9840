/*
 * Pins down what a mesh provider answers when it overrides little, and how a key set stands in for
 * its provider. The base answers with empty bounds, no hit, no fills and one layer, and leaves
 * output arguments as they were. A key set is a MeshProvider too: it passes calls on while its
 * provider lives and falls back to the base answers afterwards, without meshes. References may be
 * counted through the interface or through the object, and both reach the same count.
 */
#include "render/MeshProvider.h"

#include "render/MeshCacheBase.h"
#include "render/MeshKey.h"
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

// Overrides the one method it must, so the other answers in the test below come from
// MeshProviderBase.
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
  // A marker value: the base does not write it, so callers have to set the outputs to something
  // sensible before the call.
  data.Kind = 77;
  i.GetFillData(data, 0, 0, 0);
  EXPECT_EQ(data.Kind, 77u) << "left untouched";
  Matrix2D out(3, 0, 0, 3, 0, 0);
  i.GetFillMatrix(nullptr, out, 0, 0);
  EXPECT_EQ(out, Matrix2D(3, 0, 0, 3, 0, 0)) << "left untouched";
}

TEST(MeshProvider, IdentityBoundsComeFromTheBoundsUnderTheIdentity) {
  BoundsProvider p;
  // GetIdentityBounds is not overridden, so this rectangle comes from GetBounds called with the
  // identity. The next check shows the matrix in use: 1, 2, 3, 4 doubled is 2, 4, 6, 8.
  EXPECT_EQ(p.GetIdentityBounds(), RectF(1, 2, 3, 4));
  EXPECT_EQ(p.GetBounds(Matrix2D(2, 0, 0, 2, 0, 0)), RectF(2, 4, 6, 8));
}

// The interface's AddRef and Release count the object part, which the
// holding pointers use too.
TEST(MeshProvider, InterfaceCountsTheObject) {
  BoundsProvider* p = new BoundsProvider;
  MeshProvider* i = p;
  {
    // This pointer adds a reference, unlike Adopt, so the count goes 1, 2, 3 and is back at 1 when
    // the block ends.
    Ptr<MeshProviderBase> held(p);
    EXPECT_EQ(p->GetRefCount(), 2);
    i->AddRef();
    EXPECT_EQ(p->GetRefCount(), 3);
    i->Release();
  }
  EXPECT_EQ(p->GetRefCount(), 1);
  EXPECT_EQ(p->KeySet.pKeySet, nullptr) << "never keyed";
  // The last reference: the object is freed through the interface, and p must not be used after
  // it.
  i->Release();
}

// A provider with one answer of its own for every operation.
class AnsweringProvider : public KeyedMeshProvider {
 public:
  // Most answers here are built from an argument, so a key set that forwards a wrong or swapped
  // one is caught: layer 2 must give 12 fills, and fill 7 a matrix with 7 in its first place.
  bool GenerateMesh(Mesh&, VertexOutput&, UInt32 flags) const override { return flags == 5; }
  RectF GetBounds(const Matrix2D&) const override { return RectF(1, 1, 2, 2); }
  RectF GetCorrectBounds(const Matrix2D&, float ratio, StrokeToolkit*, const ToleranceParams*) const override {
    return RectF(ratio, 0, 1, 1);
  }
  bool HitTestShape(const Matrix2D&, float x, float, float, StrokeToolkit*, const ToleranceParams*) const override {
    return x > 0;
  }
  UInt32 GetLayerCount() const override { return 4; }
  UInt32 GetFillCount(UInt32 layer, UInt32) const override { return layer + 10; }
  void GetFillData(PrimitiveFillData& out, UInt32 layer, UInt32, UInt32) const override { out.Kind = layer; }
  void GetFillMatrix(Mesh*, Matrix2D& out, UInt32, UInt32 fill) const override { out = Matrix2D(fill, 0, 0, 1, 0, 0); }
};

// The key set answers for its provider while attached and as the base
// without meshes once the provider is gone.
TEST(MeshProvider, KeySetForwardsWhileItsProviderLives) {
  Ptr<MeshCacheKeyRegistry> registry = Ptr<MeshCacheKeyRegistry>::Adopt(new MeshCacheKeyRegistry(Memory::GetGlobalHeap()));
  AnsweringProvider* p = new AnsweringProvider;
  const float key[4] = {1, 1, 0, 0};
  const float tolerances[18] = {};
  MeshCacheKey* k = MeshCacheKeyRegistry::FindOrCreateKey(registry.Get(), p, &p->KeySet, 0, key, tolerances);
  ASSERT_NE(k, nullptr);
  // The use of k keeps the set alive, so this pointer stays valid in the second pass, after the
  // provider is gone.
  MeshProvider* set = k->GetKeySet();
  Mesh mesh;
  struct Output : VertexOutput {
    bool Begin(const MeshDescriptor*, UInt32, const VertexFormat* const*, const Matrix2D&) override { return true; }
    void SetVertices(UInt32, UInt32, const void*, UInt32) override {}
    void SetIndices(UInt32, UInt32, const UInt16*, UInt32) override {}
    void End() override {}
  } output;
  for (int attached = 1; attached >= 0; --attached) {
    PrimitiveFillData data;
    data.Kind = 99;
    set->GetFillData(data, 3, 0, 0);
    Matrix2D m;
    set->GetFillMatrix(nullptr, m, 0, 7);
    const std::string when = attached ? "attached" : "detached";
    EXPECT_EQ(set->IsValid(), attached != 0) << when;
    EXPECT_EQ(set->GenerateMesh(mesh, output, 5), attached != 0) << when;
    EXPECT_EQ(set->GetIdentityBounds(), attached ? RectF(1, 1, 2, 2) : RectF(0, 0, 0, 0)) << when;
    EXPECT_EQ(set->GetCorrectBounds(Matrix2D::Identity, 0.5f, nullptr, nullptr),
              attached ? RectF(0.5f, 0, 1, 1) : RectF(0, 0, 0, 0))
        << when;
    EXPECT_EQ(set->HitTestShape(Matrix2D::Identity, 1, 0, 0, nullptr, nullptr), attached != 0) << when;
    EXPECT_EQ(set->GetLayerCount(), attached ? 4u : 1u) << when;
    EXPECT_EQ(set->GetFillCount(2, 0), attached ? 12u : 0u) << when;
    EXPECT_EQ(data.Kind, attached ? 3u : 99u) << when;
    EXPECT_EQ(m.M[0][0], attached ? 7.0f : 1.0f) << when;
    set->AddRef();
    set->Release();
    // Ends the provider after the first pass. The key set holds no reference to it, so this is the
    // last one, and the second pass finds the set detached.
    if (attached) p->Release();
  }
  k->Release();
  registry->ProcessReleaseList();
}

}  // namespace
}  // namespace Render
}  // namespace Ambrel
