// Mesh cache keys: which matrix and flags a cached mesh of a provider's
// layer serves. A provider's keys live in its key set, which the counted
// registry lists (active while the provider lives, release list after);
// the registry's recursive mutex guards the lists and the sets' key lists,
// since providers die on any thread while the render thread keys meshes.
// A keyed provider holds the handle of its set.
//
// Key data: 4 floats from CalcMatrixKey {x scale, y scale, shear, 0}, or
// with flag kMeshKey_Scale9 14 values (grid, bounds, three matrix values,
// shape translation, the tree cache's value). A key also names the layer
// and morph ratio its meshes were made for, and its flags may carry the
// mesh generation flags (MeshGenFlags, bits apart from kMeshKey_Scale9):
// those match only when equal.
#ifndef AMBREL_RENDER_MESHKEY_H
#define AMBREL_RENDER_MESHKEY_H

#include "kernel/Mutex.h"
#include "kernel/RefCount.h"
#include "render/Matrix2D.h"
#include "render/MeshProvider.h"

#include <atomic>

namespace Ambrel {
namespace Render {

class MeshCacheKeySet;
class MeshCacheKeyRegistry;

enum MeshKeyFlags : UInt32 {
  kMeshKey_Scale9 = 0x10,
};

class MeshCacheKey {
 public:
  enum { kMaxDataSize = 14 };

  // 14 with kMeshKey_Scale9, else 4.
  static UInt32 GetKeyDataSize(UInt32 flags) { return (flags & kMeshKey_Scale9) ? 14 : 4; }
  // keyOut: {x scale, y scale, shear, 0} of m's linear part, which is
  // rotation times an upper-triangular factor; tessMatrixOut (may be
  // null): that factor, the matrix meshes for this key are tessellated
  // under. false (outputs untouched) when m's linear part is not finite or
  // a scale lies outside 1e-6 .. 1e6 (singular matrices included) or the
  // shear beyond 1000.
  static bool CalcMatrixKey(const Matrix2D& m, float keyOut[4], Matrix2D* tessMatrixOut);
  // Whether a key with (flags, data) serves these values. tolerances: the
  // renderer's 18 tolerance floats (ToleranceParams order). Flags equal;
  // 4-value keys: scales of the same sign within stored x [tolerance 4,
  // tolerance 5], shear within tolerance 17, value 3 equal; Scale9 keys:
  // values 0-7 and 11-12 equal, 8-10 between stored x tolerances 12 and
  // 13. NaN never matches.
  static bool Match(UInt32 keyFlags, const float* keyData, UInt32 flags, const float* data,
                    const float* tolerances);
  bool Match(UInt32 flags, const float* data, const float* tolerances) const {
    return Match(mFlags, mData, flags, data, tolerances);
  }

  UInt32 GetFlags() const { return mFlags; }
  const float* GetData() const { return mData; }
  UInt32 GetLayer() const { return mLayer; }
  float GetMorphRatio() const { return mMorphRatio; }
  MeshCacheKeySet* GetKeySet() const { return mpKeySet; }
  UInt32 GetUseCount() const { return mUseCount; }
  void AddUse();
  // Drops a use; at 0 the key leaves its set and is freed.
  void Release();

  // Made by the registry only.
  MeshCacheKey(MeshCacheKeySet* set, UInt32 flags, const float* data, UInt32 layer, float morphRatio);

 private:
  friend class MeshCacheKeySet;
  friend class MeshCacheKeyRegistry;
  MeshCacheKeySet* mpKeySet;
  MeshCacheKey* mpPrev = nullptr;
  MeshCacheKey* mpNext = nullptr;
  UInt32 mFlags;
  UInt32 mUseCount = 1;
  UInt32 mLayer;
  float mMorphRatio;
  float mData[kMaxDataSize];
};

// Held by a provider: the registry reference and its key set. Release is
// safe against a concurrent teardown of the set by the registry.
struct MeshCacheKeySetHandle {
  std::atomic<MeshCacheKeyRegistry*> pRegistry{nullptr};
  MeshCacheKeySet* pKeySet = nullptr;

  // Detaches the set from its provider and moves it to the release list.
  void Release();
};

// The keys of one provider. It carries the provider interface and
// forwards every operation to its provider while attached; detached (the
// provider died) it answers IsValid with false, makes no meshes and
// answers as the base provider. Its owner, the registry, controls its
// lifetime, so AddRef and Release do nothing.
class MeshCacheKeySet : public NewOverrideBase, public MeshProvider {
 public:
  MeshProviderBase* GetProvider() const { return mpProvider; }
  UInt32 GetKeyCount() const { return mKeyCount; }
  // Made by the registry only.
  MeshCacheKeySet(MeshCacheKeyRegistry* registry, MeshProviderBase* provider)
      : mpRegistry(registry), mpProvider(provider) {}

  void AddRef() override {}
  void Release() override {}
  bool GenerateMesh(Mesh& request, VertexOutput& output, UInt32 flags) const override {
    return mpProvider && mpProvider->GenerateMesh(request, output, flags);
  }
  void Notify() override {
    if (mpProvider) mpProvider->Notify();
  }
  RectF GetIdentityBounds() const override { return mpProvider ? mpProvider->GetIdentityBounds() : RectF(0, 0, 0, 0); }
  RectF GetBounds(const Matrix2D& m) const override { return mpProvider ? mpProvider->GetBounds(m) : RectF(0, 0, 0, 0); }
  RectF GetCorrectBounds(const Matrix2D& m, float morphRatio, StrokeToolkit* toolkit,
                         const ToleranceParams* tolerances) const override {
    return mpProvider ? mpProvider->GetCorrectBounds(m, morphRatio, toolkit, tolerances) : RectF(0, 0, 0, 0);
  }
  bool HitTestShape(const Matrix2D& m, float x, float y, float morphRatio, StrokeToolkit* toolkit,
                    const ToleranceParams* tolerances) const override {
    return mpProvider && mpProvider->HitTestShape(m, x, y, morphRatio, toolkit, tolerances);
  }
  UInt32 GetLayerCount() const override { return mpProvider ? mpProvider->GetLayerCount() : 1; }
  UInt32 GetFillCount(UInt32 layer, UInt32 flags) const override {
    return mpProvider ? mpProvider->GetFillCount(layer, flags) : 0;
  }
  void GetFillData(PrimitiveFillData& out, UInt32 layer, UInt32 fillIndex, UInt32 flags) const override {
    if (mpProvider) mpProvider->GetFillData(out, layer, fillIndex, flags);
  }
  void GetFillMatrix(Mesh* request, Matrix2D& out, UInt32 layer, UInt32 fillIndex) const override {
    if (mpProvider) mpProvider->GetFillMatrix(request, out, layer, fillIndex);
  }
  bool IsValid() const override { return mpProvider != nullptr; }

 private:
  friend class MeshCacheKey;
  friend class MeshCacheKeyRegistry;
  friend struct MeshCacheKeySetHandle;

  MeshCacheKeyRegistry* mpRegistry;
  MeshProviderBase* mpProvider;
  MeshCacheKeySet* mpPrev = nullptr;
  MeshCacheKeySet* mpNext = nullptr;
  MeshCacheKey* mpFirstKey = nullptr;
  UInt32 mKeyCount = 0;
  bool mReleased = false;
};

class MeshCacheKeyRegistry : public RefCounted {
 public:
  explicit MeshCacheKeyRegistry(Heap* heap) : mpHeap(heap) {}
  // Frees every set and its keys; keys must no longer be used.
  ~MeshCacheKeyRegistry() override;

  // The key of provider serving (flags, data) for layer at morphRatio
  // (the ratio's bits equal) with one more use, or a new key with one use;
  // makes the provider's set (storing a registry reference in its handle)
  // when missing. Null when out of memory or when another registry keys
  // the handle's provider.
  static MeshCacheKey* FindOrCreateKey(MeshCacheKeyRegistry* registry, MeshProviderBase* provider,
                                       MeshCacheKeySetHandle* handle, UInt32 flags, const float* data,
                                       const float* tolerances, UInt32 layer = 0, float morphRatio = 0.0f);
  // Frees released sets whose keys are all gone.
  void ProcessReleaseList();
  Mutex* GetLock() { return &mLock; }
  UPInt GetActiveSetCount() const;
  UPInt GetReleasedSetCount() const;
  // Keys in every set.
  UPInt GetKeyCount() const;
  // Whether the lists hold together: each set on one list with its links
  // both ways and this registry as owner, attached while active and
  // detached once released; each set's key list linked both ways, as long
  // as its key count, of keys that point back at it and have a use. For
  // tests and debug checks.
  bool CheckInvariants() const;

 private:
  friend class MeshCacheKey;
  friend struct MeshCacheKeySetHandle;
  static void Link(MeshCacheKeySet** first, MeshCacheKeySet* set);
  static void Unlink(MeshCacheKeySet** first, MeshCacheKeySet* set);
  void FreeSet(MeshCacheKeySet* set);

  Heap* mpHeap;
  mutable Mutex mLock;
  MeshCacheKeySet* mpActive = nullptr;
  MeshCacheKeySet* mpReleased = nullptr;
};

// A provider whose meshes the mesh cache keys. The cache fills KeySet (a
// registry reference and the set it made for this provider) the first time
// it keys one of its meshes; the provider never reads it and gives it up
// when it dies, which detaches the set (its IsValid turns false) while the
// cached meshes live on.
class KeyedMeshProvider : public MeshProviderBase {
 public:
  ~KeyedMeshProvider() override { KeySet.Release(); }
  MeshCacheKeySetHandle* GetKeySetHandle() override { return &KeySet; }

  MeshCacheKeySetHandle KeySet;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_MESHKEY_H
