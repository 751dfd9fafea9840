/*
 * Brings up a headless GL device for one test and takes it down again, with helpers to clear the
 * frame and read a pixel. SetUp makes the context current before it loads the function table, and
 * the helpers call through that table, so they work only between a successful SetUp and TearDown.
 */
#include "tests/render/gl/GlFixture.h"

#include "kernel/Thread.h"
#include "tests/support/HeadlessGl.h"

#include <ostream>
#include <string>

namespace Ambrel {
namespace Render {
namespace GL {

void GlFixture::SetUp() {
  Platform::ViewConfig config;
  config.Width = kWidth;
  config.Height = kHeight;
  config.Headless = true;
  // The tests make their own HALs.
  config.WithHAL = false;
  if (!mDevice.Init(config)) {
    const std::string reason = mLog.Texts.empty() ? "no reason logged" : mLog.Texts.back();
    // Only a missing driver skips the test; other reasons fail it, so a broken device is not
    // mistaken for an absent one.
    if (IsMissingGlDriver(reason)) {
      GTEST_SKIP() << "no headless OpenGL ES 2: " << reason;
    }
    FAIL() << "GL device Init failed: " << reason;
  }
  ASSERT_TRUE(mDevice.MakeCurrent());
  ASSERT_TRUE(mDevice.BeginFrame());
  ASSERT_TRUE(LoadFunctions(&mGL)) << "a core GL ES 2 entry point is missing";
}

void GlFixture::TearDown() {
  // The entries are dropped before the context they were loaded from goes away.
  mGL = Functions();
  mDevice.Shutdown();
  EXPECT_TRUE(KernelThread::FinishAllThreads(10000));
}

Rgba GlFixture::ReadPixel(SInt32 x, SInt32 y) const {
  GLubyte pixel[4] = {0, 0, 0, 0};
  // GL counts rows from the bottom, so with a height of 64 the top row, y = 0, is read from GL row
  // 63.
  mGL.ReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  return Rgba{pixel[0], pixel[1], pixel[2], pixel[3]};
}

void GlFixture::Clear(float r, float g, float b, float a) {
  mDevice.BeginFrame();
  mGL.ClearColor(r, g, b, a);
  mGL.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

::std::ostream& operator<<(::std::ostream& out, const Rgba& c) {
  return out << "(" << c.R << ", " << c.G << ", " << c.B << ", " << c.A << ")";
}

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
