// The one headless GL fixture of the GL back end's tests: a surfaceless
// EGL display on Mesa (the platform GL device's headless mode) with an
// OpenGL ES 2 context current on the test's thread, its framebuffer of
// kWidth x kHeight bound, the GL table loaded from it, and pixels read back
// with the top-left origin the renderer uses. A test skips when no EGL
// display or ES 2 context can be made; any later failure fails it.
#ifndef AMBREL_TESTS_RENDER_GL_GLFIXTURE_H
#define AMBREL_TESTS_RENDER_GL_GLFIXTURE_H

#include "platform/DeviceImpl.h"
#include "render/gl/GLFunctions.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

namespace Ambrel {
namespace Render {
namespace GL {

struct Rgba {
  int R, G, B, A;
  bool operator==(const Rgba& o) const { return R == o.R && G == o.G && B == o.B && A == o.A; }
};

class GlFixture : public ::testing::Test {
 protected:
  static constexpr SInt32 kWidth = 64;
  static constexpr SInt32 kHeight = 64;

  void SetUp() override;
  void TearDown() override;

  // The table loaded from the fixture's context.
  const Functions& GetGL() const { return mGL; }
  // The pixel at (x, y), y counted from the top row.
  Rgba ReadPixel(SInt32 x, SInt32 y) const;
  // Binds the fixture's framebuffer with a full viewport and clears it.
  void Clear(float r, float g, float b, float a);

  RecordingLog mLog;
  GlobalLogScope mLogScope{&mLog};
  Platform::DeviceImpl mDevice;
  Functions mGL;
};

::std::ostream& operator<<(::std::ostream& out, const Rgba& c);

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_TESTS_RENDER_GL_GLFIXTURE_H
