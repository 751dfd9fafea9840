// A path sink that scales every point by (sx, sy) on its way to another
// sink; the last point it reports is the one given, unscaled, so curve
// flattening into it works in the caller's units. Counts the points it
// passes on (for callers that bound their work). Makes no meshes.
#ifndef AMBREL_RENDER_TEXT_SCALINGPATHSINK_H
#define AMBREL_RENDER_TEXT_SCALINGPATHSINK_H

#include "render/tess/PathSink.h"

namespace Ambrel {
namespace Render {

class ScalingPathSink final : public PathSinkWithoutMeshes {
 public:
  ScalingPathSink(PathSink* target, float sx, float sy) : mpTarget(target), mSx(sx), mSy(sy) {}

  void Clear() override {}
  float GetLastX() const override { return mLastX; }
  float GetLastY() const override { return mLastY; }
  UInt32 AddVertex(float x, float y) override {
    mLastX = x;
    mLastY = y;
    ++mCount;
    return mpTarget->AddVertex(x * mSx, y * mSy);
  }
  void ClosePath() override {}
  void FinalizePath(UInt32, UInt32, bool, bool) override {}
  bool HasFailed() const override { return false; }
  UInt32 GetCount() const { return mCount; }

 private:
  PathSink* mpTarget;
  float mSx, mSy;
  float mLastX = 0.0f, mLastY = 0.0f;
  UInt32 mCount = 0;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TEXT_SCALINGPATHSINK_H
