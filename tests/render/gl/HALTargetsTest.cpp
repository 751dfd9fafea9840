// Render targets of the GL HAL on the headless fixture: push and pop with
// the state they save, drawing into targets over textures, temporary
// targets with stencil, the depth-stencil format list, framebuffers and
// renderbuffers made elsewhere, and framebuffers deleted off the render
// thread.
#include "render/gl/RenderTargetData.h"
#include "tests/render/gl/HALFixture.h"
#include "tests/support/RecordingLog.h"

#include <cstdio>
#include <string>
#include <thread>

namespace Ambrel {
namespace Render {
namespace GL {
namespace {

// Exercises how the HAL creates, pushes, pops, pools and drops GL framebuffers, by reading pixels
// back, querying GL or counting recorded calls. Tests initialise the HAL before they create
// targets. Those that draw open a display pass with Begin, push a target, draw, read it with
// ReadBound while it is still bound, then pop it and call End. The recorder's list is cleared just
// before a step whose calls are counted, so that setup calls do not count.
const Rgba kNone = {0, 0, 0, 0};

class HALTargetsTest : public HALFixture {
 protected:
  // The cast is unchecked, so the HAL's texture manager must be the GL one; tests call this after
  // initialising the HAL.
  TextureManager* Manager() const { return static_cast<TextureManager*>(mHal->GetTextureManager()); }
};

// Asks GL itself rather than the HAL, so a HAL whose record of the binding has drifted from the
// driver is caught.
GLint Binding(const Functions& gl) {
  GLint binding = 0;
  gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
  return binding;
}

TEST_F(HALTargetsTest, DefaultTargetWrapsTheBoundFramebuffer) {
  // Read before InitHAL: the default target has to take over whatever framebuffer is bound at that
  // point, which need not be name 0.
  const GLint fixtureFramebuffer = Binding(mGL);
  ASSERT_TRUE(InitHAL());
  RenderTarget* target = mHal->GetDefaultRenderTarget();
  ASSERT_NE(target, nullptr);
  ASSERT_NE(RenderTargetData::Get(target), nullptr);
  EXPECT_EQ(GLint(RenderTargetData::Get(target)->GetFramebuffer()), fixtureFramebuffer);
  EXPECT_EQ(target->GetBufferSize(), SizeU(kWidth, kHeight));
  // The default target counts as one level, so an idle HAL has depth 1, not 0.
  EXPECT_EQ(mHal->GetRenderTargetDepth(), 1u);
}

TEST_F(HALTargetsTest, PushAndPopRestoreViewportCullMatricesAndBinding) {
  ASSERT_TRUE(InitHAL());
  const GLint window = Binding(mGL);
  Begin();
  // This pointer follows the HAL's current matrices, while ViewUser, the viewport and the cull
  // rectangle are copied below to compare after the pop.
  const Render::ViewMatrixSet* set = mHal->GetMatrixState();
  // A scale of 2 with offset (3, 4) differs from identity, so a pop that merely reset the matrices
  // would fail the comparison at the end.
  mHal->SetUserMatrix(Matrix2D(2, 0, 0, 2, 3, 4));
  const Matrix2D viewUser = set->ViewUser;
  const HALViewport viewport = mHal->GetViewport();
  const RectI cull = mHal->GetCullRect();
  RenderTarget* target = mHal->createTempRenderTarget(SizeU(32, 16), false);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->GetKind(), UInt32(kRT_Temporary));
  // Taken after the target is created, so that binds made by the creation are left out of the
  // difference checked after the pop.
  const UInt32 binds = mHal->GetStats().FramebufferBinds;
  mRecorder->ClearCalls();
  mHal->PushRenderTarget(RectF(0, 0, 32, 16), target, 0);
  EXPECT_EQ(Binding(mGL), GLint(RenderTargetData::Get(target)->GetFramebuffer()));
  EXPECT_NE(mHal->GetState() & kHAL_RenderTargetBound, 0u);
  EXPECT_EQ(mHal->GetCullRect(), RectI(0, 0, 32, 16));
  EXPECT_EQ(set->User, Matrix2D::Identity);  // the object draws in the target's pixels
  auto viewports = mRecorder->CallsOf(FunctionId::Viewport);
  ASSERT_EQ(viewports.size(), 1u);
  // Arguments follow glViewport: x, y, width, height, so 2 and 3 are the size.
  EXPECT_EQ(viewports[0].Args[2], 32u);
  EXPECT_EQ(viewports[0].Args[3], 16u);
  EXPECT_EQ(mRecorder->CountOf(FunctionId::Clear), 1u);  // flags 0: cleared
  mRecorder->ClearCalls();
  mHal->PopRenderTarget(0);
  EXPECT_EQ(Binding(mGL), window);
  EXPECT_EQ(mHal->GetState() & kHAL_RenderTargetBound, 0u);
  EXPECT_EQ(mHal->GetCullRect(), cull);
  EXPECT_EQ(mHal->GetViewport().GetRect(), viewport.GetRect());
  EXPECT_EQ(set->ViewUser, viewUser);
  // One bind for the push and one for the pop. These statistics are the HAL's own and are not
  // reset by ClearCalls.
  EXPECT_EQ(mHal->GetStats().FramebufferBinds, binds + 2);
  viewports = mRecorder->CallsOf(FunctionId::Viewport);
  ASSERT_EQ(viewports.size(), 1u);
  EXPECT_EQ(viewports[0].Args[2], UInt64(kWidth));
  EXPECT_EQ(viewports[0].Args[3], UInt64(kHeight));
  // Popping also releases the temporary target, which makes it free for the next request.
  EXPECT_FALSE(target->IsInUse());
  End();
}

TEST_F(HALTargetsTest, DrawingIntoATextureTargetAndKeepingItsContents) {
  ASSERT_TRUE(InitHAL());
  Ptr<TextureBase> texture =
      Ptr<TextureBase>::Adopt(Manager()->CreateTexture(ImageFormat::R8G8B8A8, 1, SizeU(32, 32), 0, nullptr, nullptr));
  ASSERT_TRUE(texture);
  RenderTarget* target = mHal->createRenderTarget(texture.Get(), false);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->GetKind(), UInt32(kRT_Texture));
  EXPECT_EQ(mGL.CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  Begin();
  mHal->PushRenderTarget(RectF(0, 0, 32, 32), target, 0);
  // The colour is ARGB, opaque red. The 8 x 4 rectangle covers (2, 2) but ends above (2, 6) and
  // left of (20, 2), so a vertical flip or a wrong scale shows in the reads below.
  Draw(SolidRect(0xFFFF0000u, RectF(0, 0, 8, 4)));  // top left in the target
  EXPECT_EQ(ReadBound(2, 2, 32), kRed);
  EXPECT_EQ(ReadBound(2, 6, 32), kNone);
  EXPECT_EQ(ReadBound(20, 2, 32), kNone);
  mHal->PopRenderTarget(0);
  EXPECT_EQ(ReadPixel(2, 2), kBlue);  // the window is untouched
  // Flag 1 keeps the contents and flag 0 clears them. The keeping case has to run first, because
  // the clearing one wipes the red that it looks for.
  struct Case {
    UInt32 flags;
    Rgba kept;
  } cases[] = {{1, kRed}, {0, kNone}};
  for (const Case& c : cases) {
    mHal->PushRenderTarget(RectF(0, 0, 32, 32), target, c.flags);
    EXPECT_EQ(ReadBound(2, 2, 32), c.kept) << c.flags;
    mHal->PopRenderTarget(0);
  }
  End();
}

TEST_F(HALTargetsTest, FrameRectangleMapsOntoTheTarget) {
  // An object at (40, 20) in the window drawn with its own matrices into a
  // target whose frame is its bounds.
  ASSERT_TRUE(InitHAL());
  Begin();
  RenderTarget* target = mHal->createTempRenderTarget(SizeU(16, 16), false);
  ASSERT_NE(target, nullptr);
  // The frame is 16 x 16 like the target, so the mapping is a plain shift by (-40, -20) with scale
  // 1.
  mHal->PushRenderTarget(RectF(40, 20, 56, 36), target, 0);
  // Lands on (0, 0) to (8, 4) in the target: (7, 3) is the last pixel inside, while (9, 3) and (1,
  // 5) lie just beyond the right and bottom edges.
  Draw(SolidRect(0xFFFF0000u, RectF(40, 20, 48, 24)));
  EXPECT_EQ(ReadBound(1, 1, 16), kRed);
  EXPECT_EQ(ReadBound(7, 3, 16), kRed);
  EXPECT_EQ(ReadBound(9, 3, 16), kNone);
  EXPECT_EQ(ReadBound(1, 5, 16), kNone);
  mHal->PopRenderTarget(0);
  End();
}

TEST_F(HALTargetsTest, BoundedMaskInsideATargetNarrowsWithoutStretching) {
  ASSERT_TRUE(InitHAL());
  Begin();
  RenderTarget* target = mHal->createTempRenderTarget(SizeU(32, 32), true);
  ASSERT_NE(target, nullptr);
  mHal->PushRenderTarget(RectF(0, 0, 32, 32), target, 0);
  PushMask(Mask({RectF(8, 8, 24, 24)}, 1));
  // The cull rectangle shrinks from the full 32 x 32 target to the mask's bounds.
  EXPECT_EQ(mHal->GetCullRect(), RectI(8, 8, 24, 24));
  // If the 16 x 16 mask area were stretched over the target, x would become (x - 8) * 2 and the
  // square would cover 0 to 8: (7, 7) would be red and (8, 8) empty, the reverse of what is
  // expected.
  Draw(SolidRect(0xFFFF0000u, RectF(8, 8, 12, 12)));
  mHal->PopMask();
  struct Case {
    SInt32 x, y;
    Rgba expected;
  } cases[] = {{8, 8, kRed}, {11, 11, kRed}, {12, 9, kNone}, {9, 12, kNone}, {7, 7, kNone}, {20, 20, kNone}};
  for (const Case& c : cases) EXPECT_EQ(ReadBound(c.x, c.y, 32), c.expected) << c.x << ", " << c.y;
  mHal->PopRenderTarget(0);
  End();
}

TEST_F(HALTargetsTest, StencilTemporaryTargetIsCompleteAndClipsMasks) {
  ASSERT_TRUE(InitHAL());
  Begin();
  RenderTarget* target = mHal->createTempRenderTarget(SizeU(32, 32), true);
  ASSERT_NE(target, nullptr);
  RenderTargetData* data = RenderTargetData::Get(target);
  ASSERT_NE(data, nullptr);
  ASSERT_NE(data->GetDepthStencil(), nullptr);
  EXPECT_EQ(mGL.CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  GLint attached = 0;
  // The query goes to the bound framebuffer, so it relies on createTempRenderTarget leaving the
  // new one bound. The matching buffer name below confirms that, and with it that the status check
  // above looked at the right object.
  mGL.GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
  EXPECT_EQ(UPInt(attached), data->GetDepthStencil()->GetNativeHandle());
  EXPECT_EQ(DepthStencilBuffer::GetCurrentFormat(), GLenum(GL_DEPTH24_STENCIL8_OES)) << "llvmpipe takes D24S8";

  mHal->PushRenderTarget(RectF(0, 0, 32, 32), target, 0);
  // The mask covers the left half and the fill the whole target, so the empty pixel at x 20 is the
  // stencil's doing.
  PushMask(Mask({RectF(0, 0, 16, 32)}));
  Draw(SolidRect(0xFFFF0000u, RectF(0, 0, 32, 32)));
  EXPECT_EQ(ReadBound(4, 4, 32), kRed);
  EXPECT_EQ(ReadBound(20, 4, 32), kNone);
  mHal->PopMask();
  // Fetched before the pop, since afterwards the target no longer refers to its buffer and returns
  // null.
  Render::DepthStencilBuffer* buffer = data->GetDepthStencil();
  mHal->PopRenderTarget(0);
  // The buffer goes back to the pool; the framebuffer stays with the target.
  EXPECT_EQ(data->GetDepthStencil(), nullptr);
  EXPECT_FALSE(buffer->IsInUse());
  EXPECT_NE(data->GetFramebuffer(), 0u);
  // With both the target and the buffer free again, an equal request must get the same pair back
  // instead of new GL objects.
  EXPECT_EQ(mHal->createTempRenderTarget(SizeU(32, 32), true), target);
  EXPECT_EQ(data->GetDepthStencil(), buffer);
  End();
}

TEST_F(HALTargetsTest, RejectedFormatIsSkippedByEveryLaterBuffer) {
  // Set before InitHAL, so the refusal is in place before the HAL tries a format.
  mRecorder->RejectRenderbufferFormat(GL_DEPTH24_STENCIL8_OES);
  ASSERT_TRUE(InitHAL());
  mRecorder->ClearCalls();
  RenderTarget* first = mHal->createTempRenderTarget(SizeU(16, 16), true);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(RenderTargetData::Get(first)->GetDepthStencil(), nullptr);
  auto storage = mRecorder->CallsOf(FunctionId::RenderbufferStorage);
  // One call for the refused format and at least one more for a fallback. The driver may refuse
  // further formats, so the last call, not the second, is compared with the chosen one.
  ASSERT_GE(storage.size(), 2u);
  EXPECT_EQ(storage[0].Args[1], UInt64(GL_DEPTH24_STENCIL8_OES));
  const GLenum format = DepthStencilBuffer::GetCurrentFormat();
  EXPECT_EQ(storage.back().Args[1], UInt64(format));
  EXPECT_NE(format, GLenum(GL_DEPTH24_STENCIL8_OES));
  EXPECT_NE(format, 0u);
  EXPECT_EQ(mGL.CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));

  mRecorder->ClearCalls();
  RenderTarget* second = mHal->createTempRenderTarget(SizeU(16, 16), true);  // the first is still in use
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second, first);
  storage = mRecorder->CallsOf(FunctionId::RenderbufferStorage);
  // A single storage call means the list resumed at the format that worked; trying the refused one
  // again would give two.
  ASSERT_EQ(storage.size(), 1u);
  EXPECT_EQ(storage[0].Args[1], UInt64(format));
}

TEST_F(HALTargetsTest, UndrawableColourDoesNotSpendTheFormatList) {
  ASSERT_TRUE(InitWithTargetFormatManager());
  // GL ES 2 cannot render into alpha textures.
  mManager->TargetFormat = ImageFormat::A8;
  mRecorder->ClearCalls();
  EXPECT_EQ(mHal->createTempRenderTarget(SizeU(16, 16), true), nullptr);
  // Found incomplete with and without its stencil buffer.
  EXPECT_EQ(mRecorder->CountOf(FunctionId::CheckFramebufferStatus), 2u);
  // The colour texture alone is already incomplete, so the stencil format is not to blame and the
  // list must stay at its first entry. Moving on here would use up formats that work.
  EXPECT_EQ(DepthStencilBuffer::GetCurrentFormat(), GLenum(GL_DEPTH24_STENCIL8_OES));
  mManager->TargetFormat = ImageFormat::R8G8B8A8;
  // A drawable colour format and a size the failed attempt did not use must still yield a target
  // with a stencil buffer.
  RenderTarget* target = mHal->createTempRenderTarget(SizeU(24, 24), true);
  ASSERT_NE(target, nullptr);
  EXPECT_NE(RenderTargetData::Get(target)->GetDepthStencil(), nullptr);
}

TEST_F(HALTargetsTest, IncompleteTargetIsLoggedOnceWithItsStatus) {
  ASSERT_TRUE(InitWithTargetFormatManager());
  mManager->TargetFormat = ImageFormat::A8;
  RecordingLog log;
  // Declared after log, so it is destroyed first and the global log does not outlive the object it
  // points to.
  GlobalLogScope scope(&log);
  // Three failures of the same kind must leave a single line, or a target requested in each frame
  // would flood the log.
  for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(mHal->createTempRenderTarget(SizeU(16, 16), false), nullptr);
  ASSERT_EQ(log.Texts.size(), 1u);
  const std::string& line = log.Texts[0];
  EXPECT_NE(line.find("temporary render target 16x16"), std::string::npos) << line;
  char status[32];
  // The text is at most 21 characters plus 8 hex digits and the terminator, 30 in all, so it fits
  // the 32 bytes.
  std::snprintf(status, sizeof(status), "framebuffer status 0x%x", unsigned(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT));
  EXPECT_NE(line.find(status), std::string::npos) << line;
  mManager->TargetFormat = ImageFormat::R8G8B8A8;
}

TEST_F(HALTargetsTest, FramebufferAndRenderbufferMadeElsewhere) {
  ASSERT_TRUE(InitHAL());
  GLuint framebuffer = 0, color = 0, depth = 0;
  mGL.GenFramebuffers(1, &framebuffer);
  mGL.GenRenderbuffers(1, &color);
  mGL.BindRenderbuffer(GL_RENDERBUFFER, color);
  // Width and height differ, so swapping them would show in the size check.
  mGL.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA4, 24, 40);
  mGL.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  mGL.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
  const GLint window = GLint(RenderTargetData::Get(mHal->GetDefaultRenderTarget())->GetFramebuffer());
  // The window is bound again first, so that the binding found after the call can be told apart
  // from the framebuffer being wrapped.
  mGL.BindFramebuffer(GL_FRAMEBUFFER, GLuint(window));
  // The HAL is given a name and no size; 24 x 40 has to be read back from the colour attachment.
  RenderTarget* target = mHal->createRenderTargetFromFramebuffer(framebuffer);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->GetKind(), UInt32(kRT_External));
  EXPECT_EQ(target->GetBufferSize(), SizeU(24, 40));
  EXPECT_EQ(Binding(mGL), window);  // the binding found is bound again

  mGL.GenRenderbuffers(1, &depth);
  mGL.BindRenderbuffer(GL_RENDERBUFFER, depth);
  mGL.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 320, 480);
  Ptr<Render::DepthStencilBuffer> wrapped =
      Ptr<Render::DepthStencilBuffer>::Adopt(Manager()->CreateDepthStencilFromRenderbuffer(depth));
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(wrapped->GetSize(), SizeU(320, 480));
  EXPECT_EQ(wrapped->GetNativeHandle(), UPInt(depth));
  // A number that was not generated as a renderbuffer here yields null instead of a wrapper with
  // no storage behind it.
  EXPECT_EQ(Manager()->CreateDepthStencilFromRenderbuffer(framebuffer + 1000), nullptr);

  // The wrapped framebuffer is not the target's to delete.
  mHal->ShutdownHAL();
  EXPECT_TRUE(mGL.IsFramebuffer(framebuffer));
  // The test made these objects and so deletes them itself, after the HAL has shut down.
  mGL.DeleteFramebuffers(1, &framebuffer);
  mGL.DeleteRenderbuffers(1, &color);
}

TEST_F(HALTargetsTest, FramebufferFreedOffTheRenderThreadWaitsForTheRenderThread) {
  ASSERT_TRUE(InitHAL());
  GLuint framebuffer = 0;
  mGL.GenFramebuffers(1, &framebuffer);
  // A generated name becomes a framebuffer object on its first bind; without this, IsFramebuffer
  // would be false before the deletion too.
  mGL.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  TextureManager* manager = Manager();
  // The lambda captures locals by reference, so join must come before they leave scope. It also
  // guarantees that the request is queued before the count is read.
  std::thread other([&] { manager->DeleteFramebuffer(framebuffer); });
  other.join();
  EXPECT_EQ(manager->GetPendingFramebufferCount(), 1u);
  EXPECT_TRUE(mGL.IsFramebuffer(framebuffer));
  // Runs on the test's own thread, where the context is current, so the queued name can now really
  // be deleted.
  manager->ProcessPendingDeletes();
  EXPECT_EQ(manager->GetPendingFramebufferCount(), 0u);
  EXPECT_FALSE(mGL.IsFramebuffer(framebuffer));
}

TEST_F(HALTargetsTest, ContextResetForgetsTargetNamesInsteadOfDeletingThem) {
  // The names died with the old context; deleting them in the new one
  // could delete its objects.
  ASSERT_TRUE(InitHAL());
  RenderTarget* target = mHal->createTempRenderTarget(SizeU(16, 16), true);
  ASSERT_NE(target, nullptr);
  // Creation leaves the target in use; this hands it back, so the reset meets a free pooled target
  // with a framebuffer and a stencil buffer.
  target->SetInUse(false);
  mRecorder->ClearCalls();
  ASSERT_TRUE(mHal->ResetContext());
  EXPECT_EQ(mRecorder->CountOf(FunctionId::DeleteFramebuffers), 0u);
  EXPECT_EQ(mRecorder->CountOf(FunctionId::DeleteRenderbuffers), 0u);
  // The pool has let go of its targets, so the old target pointer must not be used from here on.
  EXPECT_EQ(mHal->GetTargetPool()->GetTargetCount(), 0u);
  // Same size and stencil as before, but with the pool empty this has to build new GL objects,
  // which must be complete in the new context.
  RenderTarget* again = mHal->createTempRenderTarget(SizeU(16, 16), true);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(mGL.CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
}

TEST_F(HALTargetsTest, SetRenderTargetIsRefusedDuringADisplayPass) {
  ASSERT_TRUE(InitHAL());
  RenderTarget* window = mHal->GetDefaultRenderTarget();
  Begin();
  RenderTarget* target = mHal->createTempRenderTarget(SizeU(8, 8), false);
  ASSERT_NE(target, nullptr);
  // Replacing the base target in the middle of a pass is refused with false; within a pass,
  // targets change through push and pop.
  EXPECT_FALSE(mHal->SetRenderTarget(target, true));
  End();
  EXPECT_EQ(mHal->GetRenderTargetDepth(), 1u);
  ASSERT_TRUE(mHal->SetRenderTarget(window, true));
  // SetRenderTarget replaces the bottom entry rather than adding one, so the depth stays 1.
  EXPECT_EQ(mHal->GetRenderTargetDepth(), 1u);
}

}  // namespace
}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
