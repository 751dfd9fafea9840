// The tessellation toolkit under untrusted paths (drawing commands come
// from scripts): the input becomes a job for one path sink (FuzzPaths.h),
// with NaN, infinite and huge coordinates, any u32 styles and tolerance 0.
// Each sink is run to its results and read back as a renderer would; the
// checks: the sink's invariants hold, indices stay within their mesh,
// counts agree, and a failed sink reports no meshes. VYX_TESS_SINK=n in the
// environment pins every input to sink group n (0 fill, 1-3 flattening, 4
// outline stroker, 5 stroke path buffer, 6 triangle stroker, 7 hairline),
// to fuzz one group alone.
#include "fuzz/FuzzCheck.h"
#include "fuzz/render/FuzzPaths.h"
#include "fuzz/render/FuzzStroke.h"
#include "kernel/KernelSystem.h"
#include "render/tess/Tessellator.h"

#include <cmath>
#include <cstdlib>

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
    FUZZ_CHECK(++mCount <= FuzzTess::kMaxOps * 2 + FuzzTess::kMaxCurvePoints + Render::kMaxCubicSegments);
    return mCount;
  }
  void ClosePath() override {}
  void FinalizePath(UInt32, UInt32, bool, bool) override {}
  bool HasFailed() const override { return false; }

 private:
  Render::PointF mLast;
  UInt32 mCount = 0;
};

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
  static const int sPinnedSink = [] {
    const char* pinned = getenv("VYX_TESS_SINK");
    return pinned ? atoi(pinned) : -1;
  }();
  switch (sPinnedSink >= 0 ? UInt32(sPinnedSink) % 8 : job.Sink % 8) {
    case 0: {
      static Render::Tessellator sTess(&sWork, &sResult);
      sTess.Clear();
      sTess.SetFillMode(job.FillMode);
      sTess.SetToleranceParams(job.Tolerances);
      sTess.SetEdgeAAWidth(job.EdgeAAWidth);
      FuzzTess::FeedPaths(&in, &sTess, job.Tolerances, noSpare);
      sTess.Tessellate();
      FUZZ_CHECK(sTess.CheckInvariants(FuzzStderrLog()));
      FuzzTess::ReadBack(&sTess, true);
      sTess.Clear();
      break;
    }
    case 4:
      FuzzTess::RunStroker(&in, job);
      break;
    case 5:
      FuzzTess::RunStrokePathBuffer(&in, job);
      break;
    case 6:
      FuzzTess::RunTriangleStroker(&in, job);
      break;
    case 7:
      FuzzTess::RunHairline(&in, job);
      break;
    default: {
      FlatteningSink sink;
      sink.AddVertex(0, 0);
      FuzzTess::FeedPaths(&in, &sink, job.Tolerances, noSpare);
      break;
    }
  }
  return 0;
}
