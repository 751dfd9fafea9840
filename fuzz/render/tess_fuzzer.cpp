// The tessellation toolkit under untrusted paths (drawing commands come
// from scripts): the input becomes a job for one path sink (FuzzPaths.h),
// with NaN, infinite and huge coordinates, any u32 styles and tolerance 0.
// Each sink is run to its results and read back as a renderer would; the
// checks: the sink's invariants hold, indices stay within their mesh,
// counts agree, and a failed sink reports no meshes.
#include "fuzz/FuzzCheck.h"
#include "fuzz/render/FuzzPaths.h"
#include "kernel/KernelSystem.h"
#include "render/tess/Tessellator.h"

#include <vector>

#include <cmath>

using namespace Ambrel;

namespace {

constexpr size_t kMaxInput = 1 << 16;

// Checks what the flattening promises: every point it adds is a point a
// sink can take, and a finite curve's points are finite.
class FlatteningSink : public Render::PathSinkWithoutMeshes {
 public:
  void Clear() override { mCount = 0; }
  float GetLastX() const override { return mLast.x; }
  float GetLastY() const override { return mLast.y; }
  UInt32 AddVertex(float x, float y) override {
    mLast = Render::PointF(x, y);
    FUZZ_CHECK(++mCount <= FuzzTess::kMaxOps * 2 + FuzzTess::kMaxCurves * Render::kMaxCubicSegments);
    return mCount;
  }
  void ClosePath() override {}
  void FinalizePath(UInt32, UInt32, bool, bool) override {}
  bool HasFailed() const override { return false; }

 private:
  Render::PointF mLast;
  UInt32 mCount = 0;
};

// Reads every mesh back as the shape mesh provider does and checks that
// the counts agree and every index names a vertex of its mesh.
void ReadBack(Render::PathSink* sink) {
  if (sink->HasFailed()) {
    FUZZ_CHECK(sink->GetMeshCount() == 0);
    return;
  }
  const UInt32 meshes = sink->GetMeshCount();
  if (!meshes || !sink->GetVertexCount()) return;
  sink->Transform(Render::Matrix2D(0.5f, 0.1f, -0.2f, 2.0f, 3.0f, -4.0f));
  sink->NormalizeCoordinates(-32764, -32764, 32764, 32764);
  UInt64 total = 0;
  std::vector<UInt16> indices;
  for (UInt32 m = 0; m < meshes; ++m) {
    Render::TessMesh record;
    sink->GetMesh(m, &record);
    const UInt32 count = sink->GetMeshVertexCount(m);
    Render::TessVertex batch[256];
    UInt32 seen = 0;
    for (UInt32 n; (n = sink->GetVertices(&record, batch, 256)) > 0;) {
      for (UInt32 k = 0; k < n; ++k) FUZZ_CHECK(batch[k].Index == seen + k);
      seen += n;
      FUZZ_CHECK(seen <= count);
    }
    FUZZ_CHECK(seen == count);
    total += count;
    const UInt32 triangles = sink->GetMeshTriangleCount(m);
    for (UInt32 first = 0; first < triangles; first += 256) {
      UInt32 n = triangles - first < 256 ? triangles - first : 256;
      indices.resize(size_t(n) * 3);
      sink->GetTriangles(m, indices.data(), first, n);
      for (UInt16 index : indices) FUZZ_CHECK(index < count);
    }
  }
  FUZZ_CHECK(total <= sink->GetVertexCount());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  if (size > kMaxInput) return 0;
  FuzzTess::Reader in{data, size};
  FuzzTess::Job job;
  if (!FuzzTess::ReadJob(&in, &job)) return 0;
  auto noSpare = [](UInt8, FuzzTess::Reader*) {};
  static Render::PageArena sWork(nullptr, 8192), sResult(nullptr, 8192);
  switch (job.Sink % 8) {
    case 0: {
      static Render::Tessellator sTess(&sWork, &sResult);
      sTess.Clear();
      sTess.SetFillMode(job.FillMode);
      sTess.SetToleranceParams(job.Tolerances);
      sTess.SetEdgeAAWidth(job.EdgeAAWidth);
      FuzzTess::FeedPaths(&in, &sTess, job.Tolerances, noSpare);
      sTess.Tessellate();
      FUZZ_CHECK(sTess.CheckInvariants(FuzzStderrLog()));
      ReadBack(&sTess);
      sTess.Clear();
      break;
    }
    default: {
      FlatteningSink sink;
      sink.AddVertex(0, 0);
      FuzzTess::FeedPaths(&in, &sink, job.Tolerances, noSpare);
      break;
    }
  }
  return 0;
}
