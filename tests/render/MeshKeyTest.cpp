/*
 * Checks how mesh keys are made from matrices, when two keys count as equal, and how the registry
 * shares keys and frees them. A matrix is reduced to two scales, a shear and a zero, and matching
 * gives the scales and the shear some tolerance, so that nearby transforms share one key. The
 * registry reaches a provider's key set through the handle inside the provider, and a lookup adds
 * a use to the key it answers. When the provider dies, its set waits on a released list until the
 * uses are given back and ProcessReleaseList runs.
 */
#include "render/MeshKey.h"

#include "render/NodeData.h"
#include "render/tess/PathSink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

// The key functions read the tolerances as an array of floats that begins at Epsilon. The static
// object keeps the pointer valid after the return.
const float* Tolerances() {
  static const ToleranceParams params;
  return &params.Epsilon;
}

// The rotation is appended after the scale, so the scales stay along the shape's own axes and the
// key must give back sx and sy whatever the angle. The translation 5, 7 must not reach the key.
Matrix2D Rotated(float sx, float sy, float radians) {
  Matrix2D m(sx, 0, 0, sy, 5, 7);
  m.AppendRotation(radians);
  return m;
}

TEST(MeshKey, MatrixKeyIgnoresRotationAndTranslation) {
  struct Case {
    Matrix2D m;
    float sx, sy, shear;
  } cases[] = {
      {Matrix2D(), 1, 1, 0},
      {Matrix2D(2, 0, 0, 3, 100, -50), 2, 3, 0},
      {Rotated(2, 3, 0.7f), 2, 3, 0},
      {Rotated(0.5f, 4, -2.5f), 0.5f, 4, 0},
      {Matrix2D(1, 1, 0, 1, 0, 0), 1, 1, 1},   // x' = x + y: shear 1
      {Matrix2D(-1, 0, 0, 1, 0, 0), 1, -1, 0}, // a mirror keeps its sign in y
  };
  for (const Case& c : cases) {
    float key[4];
    Matrix2D tess;
    ASSERT_TRUE(MeshCacheKey::CalcMatrixKey(c.m, key, &tess));
    EXPECT_NEAR(key[0], c.sx, 1e-5f);
    EXPECT_NEAR(key[1], c.sy, 1e-5f);
    EXPECT_NEAR(key[2], c.shear, 1e-5f);
    EXPECT_EQ(key[3], 0.0f);
    // The tessellation matrix has the same determinant and no translation.
    EXPECT_NEAR(tess.GetDeterminant(), c.m.GetDeterminant(), 1e-4f);
    EXPECT_EQ(tess.Tx(), 0.0f);
    // With M[1][0] zero the determinant is the product of the diagonal, so a mirror with
    // determinant -1 has to carry its sign in one of the scales; the key puts it in y.
    EXPECT_EQ(tess.M[1][0], 0.0f);
  }
}

TEST(MeshKey, MatrixKeyRejectsSingularAndNonFinite) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Matrix2D cases[] = {
      Matrix2D(0, 0, 0, 0, 0, 0), Matrix2D(1, 2, 2, 4, 0, 0), Matrix2D(0, 1, 0, 1, 0, 0),
      Matrix2D(nan, 0, 0, 1, 0, 0), Matrix2D(1, 0, 0, inf, 0, 0), Matrix2D(3e38f, 0, 0, 3e38f, 0, 0),
      Matrix2D(1e-30f, 0, 0, 1e-30f, 0, 0),
      // A shear past 1000: rounding would move it past its tolerance.
      Matrix2D(1, 2000, 0, 1, 0, 0), Matrix2D(1e-3f, 5, 0, 1, 0, 0),
  };
  // The product of two 3e38 overflows a float and that of two 1e-30 underflows to zero, so neither
  // leaves a usable determinant. In the last case the shear is 5 / 0.001 = 5000. The 9s show that
  // a refused matrix leaves the caller's key as it was.
  for (const Matrix2D& m : cases) {
    float key[4] = {9, 9, 9, 9};
    EXPECT_FALSE(MeshCacheKey::CalcMatrixKey(m, key, nullptr)) << m.M[0][0] << " " << m.M[1][1];
    EXPECT_EQ(key[0], 9.0f);
  }
}

// Fuzz finds: a scale that rounded below the limit, and a huge shear; the
// tessellation matrix must key like its matrix.
TEST(MeshKey, TessellationMatrixKeysLikeItsMatrix) {
  Matrix2D cases[] = {Matrix2D(1.0000001e-6f, 0, 3e-7f, 1.0000001e-6f, 0, 0), Matrix2D(1, 900, 0, 1, 0, 0),
                      Matrix2D(1e6f, 1e6f, -1e6f, 1e6f, 0, 0), Rotated(1e-6f, 1e6f, 1.0f)};
  for (const Matrix2D& m : cases) {
    float key[4], again[4];
    Matrix2D tess;
    // The rule concerns only matrices that get a key; a refused one gives no tessellation matrix
    // to compare.
    if (!MeshCacheKey::CalcMatrixKey(m, key, &tess)) continue;
    ASSERT_TRUE(MeshCacheKey::CalcMatrixKey(tess, again, nullptr)) << m.M[0][0];
    EXPECT_TRUE(MeshCacheKey::Match(0, key, 0, again, Tolerances())) << m.M[0][0];
  }
}

TEST(MeshKey, MatchWithinScaleAndShearTolerances) {
  const float stored[4] = {2, 3, 0.1f, 0};
  // Scales are compared by ratio and the shear by difference: 2.8 / 2 = 1.4 and 2.2 / 3 = 0.73 lie
  // between 0.7071 and 1.4142, and 0.14 - 0.1 = 0.04 is under 0.05. The fourth value and the flags
  // must be equal. A NaN must not match, so the comparisons have to be written to fail on it.
  struct Case {
    float data[4];
    UInt32 flags;
    bool match;
  } cases[] = {
      {{2, 3, 0.1f, 0}, 0, true},
      {{2.8f, 2.2f, 0.14f, 0}, 0, true},
      {{2.9f, 3, 0.1f, 0}, 0, false},     // above 1.4142
      {{1.4f, 3, 0.1f, 0}, 0, false},     // below 0.7071
      {{2, -3, 0.1f, 0}, 0, false},       // mirrored
      {{2, 3, 0.16f, 0}, 0, false},       // shear past 0.05
      {{2, 3, 0.1f, 1}, 0, false},
      {{2, 3, 0.1f, 0}, 1, false},        // other flags
      {{std::nanf(""), 3, 0.1f, 0}, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MeshCacheKey::Match(0, stored, c.flags, c.data, Tolerances()), c.match) << c.data[0] << " " << c.data[2];
}

TEST(MeshKey, Scale9KeysMatchEqualValuesAndScaledMatrixValues) {
  EXPECT_EQ(MeshCacheKey::GetKeyDataSize(kMeshKey_Scale9), 14u);
  EXPECT_EQ(MeshCacheKey::GetKeyDataSize(0), 4u);
  float stored[14];
  for (int i = 0; i < 14; ++i) stored[i] = float(i + 1);
  // Values 1 to 14 sit at indices 0 to 13. Those at 8, 9 and 10 have a small tolerance: the 9 at
  // index 8 matches 9.036 but not 8.946. The one at 13 may differ freely, and at the other indices
  // tried even a factor of 1.0001 or 1.001 breaks the match.
  struct Case {
    int index;
    float factor;
    bool match;
  } cases[] = {
      {0, 1.0f, true},  {0, 1.001f, false}, {7, 0.999f, false}, {8, 1.004f, true}, {9, 0.996f, true},
      {10, 1.006f, false}, {8, 0.994f, false}, {11, 1.0001f, false}, {12, 1.0001f, false}, {13, 5.0f, true},
  };
  for (const Case& c : cases) {
    float data[14];
    for (int i = 0; i < 14; ++i) data[i] = stored[i];
    data[c.index] *= c.factor;
    EXPECT_EQ(MeshCacheKey::Match(kMeshKey_Scale9, stored, kMeshKey_Scale9, data, Tolerances()), c.match)
        << c.index << " x " << c.factor;
  }
  float data[14];
  for (int i = 0; i < 14; ++i) data[i] = stored[i];
  data[9] = std::nanf("");
  EXPECT_FALSE(MeshCacheKey::Match(kMeshKey_Scale9, stored, kMeshKey_Scale9, data, Tolerances()));
}

class TestProvider : public KeyedMeshProvider {
 public:
  bool GenerateMesh(Mesh&, VertexOutput&, UInt32) const override { return false; }
};

TEST(MeshKey, RegistryFindsMatchingKeysAndReleasesSetsOfDeadProviders) {
  MeshCacheKeyRegistry* registry = HeapNew<MeshCacheKeyRegistry>(Memory::GetGlobalHeap(), Memory::GetGlobalHeap());
  ASSERT_NE(registry, nullptr);
  TestProvider* provider = HeapNew<TestProvider>(Memory::GetGlobalHeap());
  // With a stored x scale of 1, near at 1.2 is inside the ratio limit of 1.4142 and shares k1,
  // while far at 3 gets a key of its own in the same set.
  const float a[4] = {1, 1, 0, 0}, near[4] = {1.2f, 1, 0, 0}, far[4] = {3, 1, 0, 0};
  MeshCacheKey* k1 = MeshCacheKeyRegistry::FindOrCreateKey(registry, provider, &provider->KeySet, 0, a, Tolerances());
  ASSERT_NE(k1, nullptr);
  EXPECT_EQ(registry->GetRefCount(), 2);  // the provider's handle holds one
  MeshCacheKey* k2 = MeshCacheKeyRegistry::FindOrCreateKey(registry, provider, &provider->KeySet, 0, near, Tolerances());
  EXPECT_EQ(k2, k1);
  EXPECT_EQ(k1->GetUseCount(), 2u);
  MeshCacheKey* k3 = MeshCacheKeyRegistry::FindOrCreateKey(registry, provider, &provider->KeySet, 0, far, Tolerances());
  EXPECT_NE(k3, k1);
  EXPECT_TRUE(k1->GetKeySet()->IsValid());
  EXPECT_EQ(k1->GetKeySet()->GetKeyCount(), 2u);
  EXPECT_EQ(registry->GetActiveSetCount(), 1u);

  // This raw pointer stays good after the provider is gone because the uses of its keys hold the
  // set back from being freed.
  MeshCacheKeySet* set = k1->GetKeySet();
  provider->Release();  // releases its key set handle
  EXPECT_FALSE(set->IsValid());
  EXPECT_EQ(registry->GetActiveSetCount(), 0u);
  EXPECT_EQ(registry->GetReleasedSetCount(), 1u);
  EXPECT_EQ(registry->GetRefCount(), 1);
  registry->ProcessReleaseList();
  EXPECT_EQ(registry->GetReleasedSetCount(), 1u);  // keys still used
  // k1 and k2 are one key with two uses, so both releases are needed, and k3's as well, before the
  // set can go.
  k1->Release();
  k2->Release();
  k3->Release();
  registry->ProcessReleaseList();
  EXPECT_EQ(registry->GetReleasedSetCount(), 0u);
  registry->Release();
}

TEST(MeshKey, KeysOfAProviderAreSharedOnlyForTheSameLayerFlagsAndMorphRatio) {
  MeshCacheKeyRegistry* registry = HeapNew<MeshCacheKeyRegistry>(Memory::GetGlobalHeap(), Memory::GetGlobalHeap());
  TestProvider* provider = HeapNew<TestProvider>(Memory::GetGlobalHeap());
  const float a[4] = {1, 1, 0, 0}, near[4] = {1.2f, 1, 0, 0};
  MeshCacheKey* first =
      MeshCacheKeyRegistry::FindOrCreateKey(registry, provider, &provider->KeySet, 1, a, Tolerances(), 2, 0.5f);
  ASSERT_NE(first, nullptr);
  const float nan = std::nanf("");
  const struct {
    const char* Name;
    UInt32 Flags, Layer;
    float Ratio;
    bool Shared;
  } cases[] = {
      {"same", 1, 2, 0.5f, true},      {"other layer", 1, 0, 0.5f, false}, {"other flags", 0, 2, 0.5f, false},
      {"other ratio", 1, 2, 0.25f, false}, {"NaN ratio", 1, 2, nan, false},
  };
  MeshCacheKey* nanKey = nullptr;
  // Counts the distinct keys: the first one plus the four cases that must not share, 5 in the end.
  UPInt keys = 1;
  for (const auto& c : cases) {
    MeshCacheKey* k = MeshCacheKeyRegistry::FindOrCreateKey(registry, provider, &provider->KeySet, c.Flags, near,
                                                            Tolerances(), c.Layer, c.Ratio);
    ASSERT_NE(k, nullptr) << c.Name;
    EXPECT_EQ(k == first, c.Shared) << c.Name;
    if (!c.Shared) ++keys;
    // NaN is the one value that is unequal to itself, so this picks out the NaN case.
    if (c.Ratio != c.Ratio) nanKey = k;
  }
  // A NaN ratio keys alike each time, so it does not make a key per frame.
  EXPECT_EQ(MeshCacheKeyRegistry::FindOrCreateKey(registry, provider, &provider->KeySet, 1, a, Tolerances(), 2, nan),
            nanKey);
  EXPECT_EQ(nanKey->GetUseCount(), 2u);
  EXPECT_EQ(registry->GetKeyCount(), keys);
  EXPECT_TRUE(registry->CheckInvariants());

  // A provider keyed by this registry is refused by another; its keys stay.
  MeshCacheKeyRegistry* other = HeapNew<MeshCacheKeyRegistry>(Memory::GetGlobalHeap(), Memory::GetGlobalHeap());
  EXPECT_EQ(MeshCacheKeyRegistry::FindOrCreateKey(other, provider, &provider->KeySet, 1, a, Tolerances(), 2, 0.5f),
            nullptr);
  EXPECT_EQ(other->GetActiveSetCount(), 0u);
  EXPECT_EQ(other->GetRefCount(), 1);
  other->Release();

  provider->Release();
  EXPECT_TRUE(registry->CheckInvariants());
  EXPECT_EQ(registry->GetKeyCount(), keys);
  registry->Release();  // frees the released set and its keys
}

}  // namespace
