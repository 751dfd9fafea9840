// A GL HAL on the headless fixture, calling GL through a recording table:
// the tests that draw through the HAL derive from it. Frame, scene and
// display open over the fixture's framebuffer cleared to blue.
#ifndef AMBREL_TESTS_RENDER_GL_HALFIXTURE_H
#define AMBREL_TESTS_RENDER_GL_HALFIXTURE_H

#include "render/gl/HAL.h"
#include "tests/render/gl/GlFixture.h"
#include "tests/render/gl/RecordingGL.h"

#include <vector>

namespace Ambrel {
namespace Render {
namespace GL {

class HALFixture : public GlFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Makes mHal over the recording table, replacing an earlier one.
  bool InitHAL(UInt32 configFlags = 0, HALListener* listener = nullptr);
  // Opens frame, scene and display over the whole fixture (or the given
  // viewport) after clearing to blue, with "normal" blending functions.
  void Begin(SInt32 width = kWidth, SInt32 height = kHeight);
  void End();

  RecordingGL* mRecorder = nullptr;
  MatrixPool* mPool = nullptr;
  HAL* mHal = nullptr;
  // Kept until the HAL goes.
  std::vector<Ptr<Mesh>> mMeshes;
  std::vector<Ptr<Primitive>> mPrimitives;
};

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_TESTS_RENDER_GL_HALFIXTURE_H
