// Mesh cache keys under script-made matrices (a movie's scripts set any
// matrix, NaN, infinite and singular ones included): the input is a
// script of matrices and Scale9 key values built from special values and
// raw float bits. The checks: CalcMatrixKey answers finite keys and an
// invertible tessellation matrix of the same determinant, or false; a key
// matches itself and the key of its rotated matrix; a Scale9 key matches
// itself exactly when its compared values are not NaN; the registry hands
// back a key that serves the data it was asked for.
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzReader.h"
#include "kernel/KernelSystem.h"
#include "render/MeshKey.h"
#include "render/NodeData.h"
#include "render/tess/PathSink.h"

#include <cmath>
#include <limits>

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

constexpr size_t kMaxInput = 1 << 12;

// Special values of the matrices and key values.
const float kSpecial[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.0f, 20.0f, 1e-7f, 1e7f, 3e38f, 1e-40f,
                          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()};

class Reader : public FuzzReader {
 public:
  using FuzzReader::FuzzReader;
  float Value() { return FuzzReader::Value(kSpecial); }
};

const float* Tolerances() {
  static const ToleranceParams params;
  return &params.Epsilon;
}

void CheckMatrix(const Matrix2D& m, float angle) {
  float key[4];
  Matrix2D tess;
  if (!MeshCacheKey::CalcMatrixKey(m, key, &tess)) return;
  for (float k : key) FUZZ_CHECK(std::isfinite(k));
  FUZZ_CHECK(key[0] > 0.0f && key[1] != 0.0f && key[3] == 0.0f);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 4; ++c) FUZZ_CHECK(std::isfinite(tess.M[r][c]));
  FUZZ_CHECK(tess.M[1][0] == 0.0f && tess.Tx() == 0.0f && tess.Ty() == 0.0f);
  const double det = double(tess.M[0][0]) * tess.M[1][1];
  FUZZ_CHECK(det != 0.0);
  const double mdet = double(m.M[0][0]) * m.M[1][1] - double(m.M[0][1]) * m.M[1][0];
  FUZZ_CHECK(std::fabs(det - mdet) <= 1e-3 * std::fabs(mdet));
  FUZZ_CHECK(MeshCacheKey::Match(0, key, 0, key, Tolerances()));
  // The tessellation matrix keys like the matrix.
  float again[4];
  FUZZ_CHECK(MeshCacheKey::CalcMatrixKey(tess, again, nullptr));
  FUZZ_CHECK(MeshCacheKey::Match(0, key, 0, again, Tolerances()));
  // Rotation and translation leave the key's meaning alone.
  if (std::isfinite(angle)) {
    Matrix2D rotated = m;
    rotated.AppendRotation(std::fmod(angle, 6.2831853f));
    rotated.AppendTranslation(123.0f, -45.0f);
    float rkey[4];
    if (MeshCacheKey::CalcMatrixKey(rotated, rkey, nullptr)) {
      // Rounding in the rotation may move values, never out of tolerance
      // for matrices whose entries are of one magnitude.
      const float big = std::fmax(std::fmax(std::fabs(m.M[0][0]), std::fabs(m.M[0][1])),
                                  std::fmax(std::fabs(m.M[1][0]), std::fabs(m.M[1][1])));
      if (key[0] > 1e-3f * big && std::fabs(key[1]) > 1e-3f * big)
        FUZZ_CHECK(MeshCacheKey::Match(0, key, 0, rkey, Tolerances()));
    }
  }
}

void CheckScale9(Reader* in) {
  float values[14];
  for (float& v : values) v = in->Value();
  bool comparable = true;
  for (int i = 0; i < 13; ++i) comparable = comparable && !std::isnan(values[i]);
  // Values 8-10 scaled into infinity or to zero still match themselves.
  bool self = MeshCacheKey::Match(kMeshKey_Scale9, values, kMeshKey_Scale9, values, Tolerances());
  bool finiteScaled = true;
  for (int i = 8; i <= 10; ++i) finiteScaled = finiteScaled && std::isfinite(values[i]);
  if (finiteScaled) FUZZ_CHECK(self == comparable);
  if (!comparable) FUZZ_CHECK(!self);
  FUZZ_CHECK(!MeshCacheKey::Match(kMeshKey_Scale9, values, 0, values, Tolerances()));
}

class FuzzProvider : public KeyedMeshProvider {
 public:
  bool GenerateMesh(Mesh&, VertexOutput&, UInt32) const override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  if (size > kMaxInput) return 0;
  Reader in(data, size);
  MeshCacheKeyRegistry* registry = HeapNew<MeshCacheKeyRegistry>(Memory::GetGlobalHeap(), Memory::GetGlobalHeap());
  FuzzProvider* provider = HeapNew<FuzzProvider>(Memory::GetGlobalHeap());
  MeshCacheKey* keys[16];
  int keyCount = 0;
  for (int step = 0; step < 256 && !in.AtEnd(); ++step) {
    uint8_t op = in.Byte();
    if (op & 1) {
      CheckScale9(&in);
      continue;
    }
    float v[6];
    for (float& x : v) x = in.Value();
    Matrix2D m(v[0], v[1], v[2], v[3], v[4], v[5]);
    CheckMatrix(m, in.Value());
    float key[4];
    if ((op & 2) && keyCount < 16 && MeshCacheKey::CalcMatrixKey(m, key, nullptr)) {
      MeshCacheKey* k = MeshCacheKeyRegistry::FindOrCreateKey(registry, provider, &provider->KeySet, 0, key,
                                                               Tolerances());
      FUZZ_CHECK(k != nullptr);
      FUZZ_CHECK(k->Match(0, key, Tolerances()));
      keys[keyCount++] = k;
      FUZZ_CHECK(registry->CheckInvariants());
    }
  }
  provider->Release();
  for (int i = 0; i < keyCount; ++i) keys[i]->Release();
  registry->ProcessReleaseList();
  FUZZ_CHECK(registry->GetReleasedSetCount() == 0);
  FUZZ_CHECK(registry->CheckInvariants());
  registry->Release();
  return 0;
}
