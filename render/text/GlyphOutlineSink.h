// The path sink side shared by the glyph rasterizer and the glyph hinter:
// outlines arrive as MoveTo / LineTo contours, and the curve flattening
// reaches LineTo through AddVertex and the last point given. No meshes.
// One thread at a time (the owner's).
#ifndef AMBREL_RENDER_TEXT_GLYPHOUTLINESINK_H
#define AMBREL_RENDER_TEXT_GLYPHOUTLINESINK_H

#include "render/tess/PathSink.h"

namespace Ambrel {
namespace Render {

class GlyphOutlineSink : public PathSinkWithoutMeshes {
 public:
  // The last point given to MoveTo, LineTo or AddVertex, as given.
  float GetLastX() const override { return mLastX; }
  float GetLastY() const override { return mLastY; }
  UInt32 AddVertex(float x, float y) override {
    LineTo(x, y);
    return 0;
  }
  void FinalizePath(UInt32, UInt32, bool, bool) override {}
  // Sticky until Clear: the arena gave no memory.
  bool HasFailed() const override { return mFailed; }

  // Starts a contour; the previous one is left as it is.
  virtual void MoveTo(float x, float y) = 0;
  virtual void LineTo(float x, float y) = 0;

 protected:
  float mLastX = 0.0f, mLastY = 0.0f;
  bool mFailed = false;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TEXT_GLYPHOUTLINESINK_H
