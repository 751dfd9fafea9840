/*
 * Turns a matrix into a rotation-free key, finds or makes the key that serves it, and tracks how
 * long keys and their sets live. FindOrCreateKey links a new set to the provider's handle, then
 * searches that set's keys with Match before adding one. Keys go when their use count reaches
 * zero, but a set outlives its provider: the handle's Release only moves it to the release list,
 * and ProcessReleaseList frees it once its keys are gone. The registry's one mutex covers both set
 * lists, the key lists and the use counts.
 */
#include "render/MeshKey.h"

#include <cmath>
#include <cstring>

namespace Ambrel {
namespace Render {

namespace {

// Places in the renderer's tolerance record.
const double kMinScale = 1e-6, kMaxScale = 1e6;
const float kMaxShear = 1000.0f;
// The low and high entries are factors applied to the stored value, while kTolShear is an absolute
// distance.
enum { kTolScaleLow1 = 4, kTolScaleHigh1 = 5, kTolScaleLow5 = 12, kTolScaleHigh5 = 13, kTolShear = 17 };

// |value| within |stored| x [low, high] and of the same sign; NaN fails.
bool WithinScale(float stored, float value, float low, float high) {
  // Mirrored and unmirrored scales must not share a mesh; past this test only magnitudes are
  // compared.
  if ((stored < 0) != (value < 0)) return false;
  float s = std::fabs(stored), v = std::fabs(value);
  float lo = s * low, hi = s * high;
  if (lo > hi) {
    float t = lo;
    lo = hi;
    hi = t;
  }
  return v >= lo && v <= hi;
}

bool Finite(float v) { return std::isfinite(v); }

}  // namespace

// MeshCacheKey - matrix keys and matching

bool MeshCacheKey::CalcMatrixKey(const Matrix2D& m, float keyOut[4], Matrix2D* tessMatrixOut) {
  // Worked example: rows {2, 1} and {0, 3} give sx 2, det 6, sy 3 and k 1, so the key is {2, 3,
  // 0.5, 0}. A quarter turn, rows {0, -1} and {1, 0}, gives {1, 1, 0, 0}, the same key as no
  // rotation. sx is never negative, so a mirroring shows up as a negative sy.
  double a = m.M[0][0], b = m.M[0][1], c = m.M[1][0], d = m.M[1][1];
  if (!Finite(float(a)) || !Finite(float(b)) || !Finite(float(c)) || !Finite(float(d))) return false;
  double sx = std::hypot(a, c);
  double det = a * d - b * c;
  // Both divisions below are by sx, so zero has to be turned away first.
  if (!(sx > 0.0) || det == 0.0) return false;
  // Rotation removed: L = R(theta) x [[sx, k], [0, sy]].
  double k = (a * b + c * d) / sx;
  double sy = det / sx;
  float fsx = float(sx), fsy = float(sy), fk = float(k), shear = float(k / sx);
  // A shear past kMaxShear is all but singular, and rounding would move it
  // past the shear tolerance.
  if (!Finite(fk) || !(std::fabs(shear) <= kMaxShear)) return false;
  // Outside these scales a mesh is all below a pixel or past float
  // precision. Tested after rounding, so the tessellation matrix keys alike.
  const double rsx = fsx, rsy = std::fabs(double(fsy));
  if (!(rsx >= kMinScale && rsx <= kMaxScale && rsy >= kMinScale && rsy <= kMaxScale)) return false;
  keyOut[0] = fsx;
  keyOut[1] = fsy;
  keyOut[2] = shear;
  keyOut[3] = 0.0f;
  // The matrix takes the shear unnormalized (k), the key takes k / sx. Scaling a shape uniformly
  // therefore leaves key value 2 alone.
  if (tessMatrixOut) *tessMatrixOut = Matrix2D(fsx, fk, 0.0f, fsy, 0.0f, 0.0f);
  return true;
}

// Not symmetric: the window is built around the stored key's values, so swapping the two sides can
// change the answer.
bool MeshCacheKey::Match(UInt32 keyFlags, const float* keyData, UInt32 flags, const float* data,
                         const float* tol) {
  if (keyFlags != flags) return false;
  if (flags & kMeshKey_Scale9) {
    for (int i = 0; i < 14; ++i) {
      if (i >= 8 && i <= 10) {
        float lo = keyData[i] * tol[kTolScaleLow5], hi = keyData[i] * tol[kTolScaleHigh5];
        // A negative stored value turns the window around: -2 with factors 0.5 and 1.5 gives -1
        // and -3, swapped to -3 .. -1.
        if (lo > hi) {
          float t = lo;
          lo = hi;
          hi = t;
        }
        if (!(data[i] >= lo && data[i] <= hi)) return false;
      } else if (i != 13 && !(keyData[i] == data[i])) {
        return false;
      }
    }
    return true;
  }
  if (!WithinScale(keyData[0], data[0], tol[kTolScaleLow1], tol[kTolScaleHigh1])) return false;
  if (!WithinScale(keyData[1], data[1], tol[kTolScaleLow1], tol[kTolScaleHigh1])) return false;
  if (!(std::fabs(keyData[2] - data[2]) <= tol[kTolShear])) return false;
  return keyData[3] == data[3];
}

MeshCacheKey::MeshCacheKey(MeshCacheKeySet* set, UInt32 flags, const float* data, UInt32 layer, float morphRatio)
    : mpKeySet(set), mFlags(flags), mLayer(layer), mMorphRatio(morphRatio) {
  // A 4-value key leaves the other ten floats zero.
  memset(mData, 0, sizeof(mData));
  memcpy(mData, data, GetKeyDataSize(flags) * sizeof(float));
}

// The caller must already hold a use, because a key whose count reached zero has been freed.
void MeshCacheKey::AddUse() {
  Mutex::Locker lock(&mpKeySet->mpRegistry->mLock);
  ++mUseCount;
}

void MeshCacheKey::Release() {
  // Fetched first because the key is deleted below; the locker refers to the registry's mutex, not
  // to the key. A set left without keys stays on its list.
  MeshCacheKeySet* set = mpKeySet;
  Mutex::Locker lock(&set->mpRegistry->mLock);
  AMB_ASSERT(mUseCount > 0);
  if (--mUseCount != 0) return;
  if (mpPrev)
    mpPrev->mpNext = mpNext;
  else
    set->mpFirstKey = mpNext;
  if (mpNext) mpNext->mpPrev = mpPrev;
  --set->mKeyCount;
  HeapDelete(this);
}

// MeshCacheKeySetHandle

void MeshCacheKeySetHandle::Release() {
  // The exchange lets just one caller take the handle's registry reference; a repeated Release
  // finds null and returns.
  MeshCacheKeyRegistry* registry = pRegistry.exchange(nullptr);
  if (!registry) return;
  {
    Mutex::Locker lock(&registry->mLock);
    MeshCacheKeySet* set = pKeySet;
    if (set) {
      MeshCacheKeyRegistry::Unlink(&registry->mpActive, set);
      MeshCacheKeyRegistry::Link(&registry->mpReleased, set);
      set->mReleased = true;
      set->mpProvider = nullptr;
    }
    pKeySet = nullptr;
  }
  // Done after the locker's scope has closed, since this may drop the last reference and destroy
  // the mutex with the registry.
  registry->RefCounted::Release();
}

// MeshCacheKeyRegistry

MeshCacheKeyRegistry::~MeshCacheKeyRegistry() {
  while (mpActive) {
    MeshCacheKeySet* set = mpActive;
    Unlink(&mpActive, set);
    FreeSet(set);
  }
  while (mpReleased) {
    MeshCacheKeySet* set = mpReleased;
    Unlink(&mpReleased, set);
    FreeSet(set);
  }
}

void MeshCacheKeyRegistry::Link(MeshCacheKeySet** first, MeshCacheKeySet* set) {
  set->mpPrev = nullptr;
  set->mpNext = *first;
  if (*first) (*first)->mpPrev = set;
  *first = set;
}

// first must be the head of the list the set is on, as removing the front set rewrites it. The
// set's own links are cleared, so a walk has to read mpNext beforehand.
void MeshCacheKeyRegistry::Unlink(MeshCacheKeySet** first, MeshCacheKeySet* set) {
  if (set->mpPrev)
    set->mpPrev->mpNext = set->mpNext;
  else
    *first = set->mpNext;
  if (set->mpNext) set->mpNext->mpPrev = set->mpPrev;
  set->mpPrev = set->mpNext = nullptr;
}

// Deletes the keys whatever their use counts; the set must be unlinked already.
void MeshCacheKeyRegistry::FreeSet(MeshCacheKeySet* set) {
  while (MeshCacheKey* key = set->mpFirstKey) {
    set->mpFirstKey = key->mpNext;
    HeapDelete(key);
  }
  HeapDelete(set);
}

MeshCacheKey* MeshCacheKeyRegistry::FindOrCreateKey(MeshCacheKeyRegistry* registry, MeshProviderBase* provider,
                                                    MeshCacheKeySetHandle* handle, UInt32 flags, const float* data,
                                                    const float* tolerances, UInt32 layer, float morphRatio) {
  Mutex::Locker lock(&registry->mLock);
  MeshCacheKeyRegistry* owner = handle->pRegistry.load();
  if (owner && owner != registry) return nullptr;
  MeshCacheKeySet* set = handle->pKeySet;
  if (!owner) {
    set = HeapNew<MeshCacheKeySet>(registry->mpHeap, registry, provider);
    if (!set) return nullptr;
    // Taken before the handle is published, because from then on the handle's Release may give
    // this reference back.
    registry->AddRef();
    // Another registry may claim the handle at the same time: one wins.
    MeshCacheKeyRegistry* expected = nullptr;
    if (!handle->pRegistry.compare_exchange_strong(expected, registry)) {
      HeapDelete(set);
      registry->RefCounted::Release();
      return nullptr;
    }
    handle->pKeySet = set;
    Link(&registry->mpActive, set);
  }
  AMB_ASSERT(set && set->mpRegistry == registry);
  // Newest first, and the first match wins. A matched key keeps its stored data, so repeated near
  // matches cannot make it drift.
  for (MeshCacheKey* key = set->mpFirstKey; key; key = key->mpNext) {
    // Comparing bits means 0.0 and -0.0 get separate keys.
    if (key->mLayer == layer && memcmp(&key->mMorphRatio, &morphRatio, sizeof(float)) == 0 &&
        key->Match(flags, data, tolerances)) {
      ++key->mUseCount;
      return key;
    }
  }
  MeshCacheKey* key = HeapNew<MeshCacheKey>(registry->mpHeap, set, flags, data, layer, morphRatio);
  // A set made above stays with the handle, and the next call reuses it.
  if (!key) return nullptr;
  key->mpNext = set->mpFirstKey;
  if (set->mpFirstKey) set->mpFirstKey->mpPrev = key;
  set->mpFirstKey = key;
  ++set->mKeyCount;
  return key;
}

void MeshCacheKeyRegistry::ProcessReleaseList() {
  Mutex::Locker lock(&mLock);
  MeshCacheKeySet* set = mpReleased;
  while (set) {
    // Read before Unlink clears the link and FreeSet deletes the set.
    MeshCacheKeySet* next = set->mpNext;
    if (set->mKeyCount == 0) {
      Unlink(&mpReleased, set);
      FreeSet(set);
    }
    set = next;
  }
}

UPInt MeshCacheKeyRegistry::GetActiveSetCount() const {
  Mutex::Locker lock(&mLock);
  UPInt n = 0;
  for (MeshCacheKeySet* s = mpActive; s; s = s->mpNext) ++n;
  return n;
}

UPInt MeshCacheKeyRegistry::GetReleasedSetCount() const {
  Mutex::Locker lock(&mLock);
  UPInt n = 0;
  for (MeshCacheKeySet* s = mpReleased; s; s = s->mpNext) ++n;
  return n;
}

UPInt MeshCacheKeyRegistry::GetKeyCount() const {
  Mutex::Locker lock(&mLock);
  UPInt n = 0;
  for (MeshCacheKeySet* s = mpActive; s; s = s->mpNext) n += s->mKeyCount;
  for (MeshCacheKeySet* s = mpReleased; s; s = s->mpNext) n += s->mKeyCount;
  return n;
}

bool MeshCacheKeyRegistry::CheckInvariants() const {
  Mutex::Locker lock(&mLock);
  for (int released = 0; released < 2; ++released) {
    const MeshCacheKeySet* prev = nullptr;
    for (MeshCacheKeySet* s = released ? mpReleased : mpActive; s; prev = s, s = s->mpNext) {
      if (s->mpPrev != prev || s->mpRegistry != this) return false;
      if (s->mReleased != bool(released) || (s->mpProvider == nullptr) != bool(released)) return false;
      UInt32 keys = 0;
      const MeshCacheKey* prevKey = nullptr;
      for (MeshCacheKey* k = s->mpFirstKey; k; prevKey = k, k = k->mpNext, ++keys)
        if (k->mpPrev != prevKey || k->mpKeySet != s || k->mUseCount == 0) return false;
      // A wrong count matters: ProcessReleaseList takes zero as leave to free the set.
      if (keys != s->mKeyCount) return false;
    }
  }
  return true;
}

}  // namespace Render
}  // namespace Ambrel
