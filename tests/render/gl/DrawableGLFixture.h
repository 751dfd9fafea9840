// Drawable images on the GL HAL of the headless fixture: a context whose
// render thread is the test's own, and copies of test images in it.
#ifndef AMBREL_TESTS_RENDER_GL_DRAWABLEGLFIXTURE_H
#define AMBREL_TESTS_RENDER_GL_DRAWABLEGLFIXTURE_H

#include "render/image/DrawableImage.h"
#include "render/image/DrawableImageContext.h"
#include "tests/render/gl/HALFixture.h"
#include "tests/render/gl/InlineRenderThread.h"
#include "tests/render/image/LoopImage.h"

namespace Ambrel {
namespace Render {
namespace GL {

class DrawableGLFixture : public HALFixture {
 protected:
  void SetUp() override {
    HALFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(InitHAL());
    mThread = new InlineRenderThread(mHal);
    mImages = DrawableImageContext::Create(nullptr, mThread, nullptr);
    ASSERT_TRUE(mImages);
  }
  void TearDown() override {
    if (mImages) {
      mImages->OnShutdown(true);
      mImages->Release();
    }
    delete mThread;
    HALFixture::TearDown();
  }
  Ptr<DrawableImage> Copy(const TestImage& image) {
    return DrawableCopyOf(image, mImages, mHal->GetTextureManager()->GetDefaultFormat());
  }

  InlineRenderThread* mThread = nullptr;
  DrawableImageContext* mImages = nullptr;
};

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_TESTS_RENDER_GL_DRAWABLEGLFIXTURE_H
