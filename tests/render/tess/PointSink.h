// Test support: a path sink that only records the points it is given, one
// list per finished path, and makes no meshes. For tests of code that feeds
// sinks (flattening, stroke generators).
#ifndef AMBREL_TESTS_RENDER_TESS_POINTSINK_H
#define AMBREL_TESTS_RENDER_TESS_POINTSINK_H

#include "render/tess/PathSink.h"

#include <vector>

namespace Ambrel {
namespace Test {

class PointSink : public Render::PathSinkWithoutMeshes {
 public:
  struct Path {
    std::vector<Render::PointF> Points;
    UInt32 LeftStyle, RightStyle;
  };

  std::vector<Render::PointF> Current;
  std::vector<Path> Paths;

  void Clear() override {
    Current.clear();
    Paths.clear();
  }
  float GetLastX() const override { return Current.back().x; }
  float GetLastY() const override { return Current.back().y; }
  UInt32 AddVertex(float x, float y) override {
    Current.push_back(Render::PointF(x, y));
    return UInt32(Current.size());
  }
  void ClosePath() override {
    if (Current.size() >= 3 && Current.back() != Current.front()) Current.push_back(Current.front());
  }
  void FinalizePath(UInt32 left, UInt32 right, bool, bool) override {
    Paths.push_back(Path{Current, left, right});
    Current.clear();
  }
  bool HasFailed() const override { return false; }
};

}  // namespace Test
}  // namespace Ambrel

#endif  // AMBREL_TESTS_RENDER_TESS_POINTSINK_H
