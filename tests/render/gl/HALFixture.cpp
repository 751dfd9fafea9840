#include "tests/render/gl/HALFixture.h"

namespace Ambrel {
namespace Render {
namespace GL {

void HALFixture::SetUp() {
  GlFixture::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  mRecorder = new RecordingGL(mGL);
  mPool = HeapNew<MatrixPool>(Memory::GetGlobalHeap(), Memory::GetGlobalHeap());
}

void HALFixture::TearDown() {
  mPrimitives.clear();
  mMeshes.clear();
  if (mHal) mHal->Release();
  mHal = nullptr;
  HeapDelete(mPool);
  delete mRecorder;
  GlFixture::TearDown();
}

bool HALFixture::InitHAL(UInt32 configFlags, HALListener* listener) {
  if (mHal) mHal->Release();
  mHal = HAL::Create(nullptr);
  mHal->SetFunctions(mRecorder->GetTable());
  if (listener) mHal->AddListener(listener);
  HALInitParams params;
  params.ConfigFlags = configFlags;
  return mHal->InitCaps(params);
}

void HALFixture::Begin(SInt32 width, SInt32 height) {
  Clear(0, 0, 1, 1);
  ASSERT_TRUE(mHal->BeginFrame());
  ASSERT_TRUE(mHal->BeginScene());
  HALViewport vp;
  vp.BufferWidth = kWidth;
  vp.BufferHeight = kHeight;
  vp.Width = width;
  vp.Height = height;
  ASSERT_TRUE(mHal->beginDisplay(Color(), vp));
  // Blend modes set their own functions; here "normal" over opaque.
  mGL.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void HALFixture::End() {
  EXPECT_TRUE(mHal->endDisplay());
  EXPECT_TRUE(mHal->EndScene());
  EXPECT_TRUE(mHal->EndFrame());
}

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
