// GL HAL - render targets: framebuffers of the pool's targets, their
// depth-stencil buffers, and the push and pop of targets with the viewport,
// cull rectangle and view matrices that go with them.
#include "render/ImageFormat.h"
#include "render/gl/HAL.h"
#include "render/gl/RenderTargetData.h"

namespace Ambrel {
namespace Render {
namespace GL {

namespace {

// Attaches a depth-stencil renderbuffer (0 detaches) at the stencil
// attachment and, for a packed format, at the depth attachment too.
void AttachDepthStencil(const Functions* gl, GLuint renderbuffer) {
  gl->FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
  if (DepthStencilBuffer::isPackedDepthStencilFormat())
    gl->FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
}

// Gives 0 both for no buffer and for a buffer without a native handle, so callers test one value
// for either case and can pass the result straight on as a detach.
GLuint RenderbufferOf(const Render::DepthStencilBuffer* buffer) {
  return buffer ? GLuint(buffer->GetNativeHandle()) : 0;
}

}  // namespace

void HAL::BindFramebuffer(GLuint framebuffer) {
  mpGL->BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  ++mStats.FramebufferBinds;
}

// Searches from the top of the stack down and skips entries with no target, which PushRenderTarget
// allows. With the stack default, A, null the result is A's framebuffer. The first target found
// decides: if it has no data the result is 0, and lower entries are not tried.
GLuint HAL::StackFramebuffer() const {
  // The index is unsigned, so it is tested before it is lowered; the loop handles entry 0 and then
  // stops without wrapping.
  for (UPInt i = mRTStack.GetSize(); i-- > 0;) {
    if (RenderTarget* target = mRTStack[i].pTarget.Get()) {
      RenderTargetData* data = RenderTargetData::Get(target);
      return data ? data->GetFramebuffer() : 0;
    }
  }
  return 0;
}

// Reads the size from the colour attachment when that is a renderbuffer, and otherwise takes the
// size of the current GL viewport. With keep set the caller must already have the framebuffer
// bound; without it the framebuffer is bound for the query and the earlier binding is restored at
// the end.
void HAL::queryFramebufferSize(GLuint framebuffer, bool keep, SizeU* sizeOut, GLint* bindingOut) {
  GLint binding = 0;
  mpGL->GetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
  if (!keep) BindFramebuffer(framebuffer);
  GLint width = 0, height = 0;
  // GL reports false for name 0, so the window's own framebuffer leaves width and height at 0 and
  // gets its size from the viewport below. A texture attachment ends up there too.
  if (mpGL->IsFramebuffer(framebuffer)) {
    GLint type = GL_NONE, name = 0;
    mpGL->GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    if (type == GL_RENDERBUFFER) {
      mpGL->GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                                GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
      if (mpGL->IsRenderbuffer(GLuint(name))) {
        mpGL->BindRenderbuffer(GL_RENDERBUFFER, GLuint(name));
        mpGL->GetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
        mpGL->GetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
      }
    }
  }
  // Both numbers are replaced together even if just one is unusable, so the size never mixes two
  // sources. A viewport of 0, 0, 800, 600 gives 800 x 600.
  if (width <= 0 || height <= 0) {
    GLint viewport[4] = {0, 0, 0, 0};
    mpGL->GetIntegerv(GL_VIEWPORT, viewport);
    width = viewport[2];
    height = viewport[3];
  }
  if (!keep) BindFramebuffer(GLuint(binding));
  *sizeOut = SizeU(UInt32(width > 0 ? width : 0), UInt32(height > 0 ? height : 0));
  if (bindingOut) *bindingOut = binding;
}

bool HAL::createDefaultRenderBuffer() {
  if (!mpTargetPool) return false;
  // Always the framebuffer bound now: the device calls this again when it
  // replaces its framebuffer on a resize.
  GLint current = 0;
  mpGL->GetIntegerv(GL_FRAMEBUFFER_BINDING, &current);
  SizeU size;
  // The framebuffer is the one bound at this moment, so keep is true and no rebinding is needed.
  queryFramebufferSize(GLuint(current), true, &size, nullptr);
  RenderTarget* target = mpTargetPool->CreateDefaultTarget(mpTextureManager, size);
  if (!target || !RenderTargetData::Attach(target, this, GLuint(current), nullptr)) return false;
  // The target becomes the bottom entry of the stack. SetRenderTarget refuses this while a display
  // is open, and that refusal is passed on as the result here.
  return SetRenderTarget(target, true);
}

// Wraps a framebuffer that the caller has made, so nothing is generated or attached in GL. The
// size query puts the earlier framebuffer binding back.
RenderTarget* HAL::createRenderTargetFromFramebuffer(GLuint framebuffer) {
  if (!mpTargetPool) return nullptr;
  SizeU size;
  queryFramebufferSize(framebuffer, false, &size, nullptr);
  RenderTarget* target = mpTargetPool->CreateRenderTarget(size, kRT_External, 0, nullptr);
  if (!target) return nullptr;
  // A target that already carries data keeps it. If attaching fails, the target is marked unused
  // again so that the pool does not count it as taken.
  if (!RenderTargetData::Get(target) && !RenderTargetData::Attach(target, this, framebuffer, nullptr)) {
    target->SetInUse(false);
    return nullptr;
  }
  return target;
}

// Builds a framebuffer that draws into an existing texture. The texture must have a native handle
// and a format of exactly one plane, because a single colour attachment is made; a three-plane
// format gives null.
RenderTarget* HAL::createRenderTarget(TextureBase* texture, bool needsStencil) {
  if (!mpTargetPool || !texture || ImageFormat::GetPlaneCount(texture->GetFormat()) != 1 ||
      !texture->GetNativeHandle())
    return nullptr;
  const SizeU size = texture->GetSize();
  RenderTarget* target = mpTargetPool->CreateRenderTarget(size, kRT_Texture, texture->GetFormat(), texture);
  if (!target) return nullptr;
  GLuint framebuffer = 0;
  mpGL->GenFramebuffers(1, &framebuffer);
  BindFramebuffer(framebuffer);
  SetTargetSampler(texture);
  mpGL->FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                             GLuint(texture->GetNativeHandle()), 0);
  Render::DepthStencilBuffer* depthStencil = needsStencil ? mpTargetPool->GetDepthStencilBuffer(size) : nullptr;
  // A depth-stencil buffer without a renderbuffer is handed back at once and the target goes on
  // without it, so needsStencil is a wish and not a promise.
  if (depthStencil && !RenderbufferOf(depthStencil)) {
    depthStencil->SetInUse(false);
    depthStencil = nullptr;
  }
  if (depthStencil) AttachDepthStencil(mpGL, RenderbufferOf(depthStencil));
  // The new framebuffer stays bound.
  if (!RenderTargetData::Attach(target, this, framebuffer, depthStencil)) {
    mpGL->DeleteFramebuffers(1, &framebuffer);
    if (depthStencil) depthStencil->SetInUse(false);
    target->SetInUse(false);
    return nullptr;
  }
  return target;
}

// Takes a temporary target from the pool and makes sure that it has a framebuffer, with a
// depth-stencil buffer if one is asked for and can be had. Null means that nothing can be drawn
// into it; the failure paths after the pool call mark the target unused first.
RenderTarget* HAL::createTempRenderTarget(SizeU size, bool needsStencil) {
  if (!mpTargetPool) return nullptr;
  RenderTarget* target = mpTargetPool->GetTempTarget(size);
  if (!target) return nullptr;
  TextureBase* texture = target->GetTexture();
  if (!texture || !texture->GetNativeHandle()) {
    target->SetInUse(false);
    return nullptr;
  }
  RenderTargetData* data = RenderTargetData::Get(target);
  // A framebuffer set up by an earlier call is reused as it is, also when it has a stencil that is
  // not needed now. It is not bound here; PushRenderTarget does that.
  if (data && data->GetFramebuffer() && (!needsStencil || data->GetDepthStencil())) return target;

  // PopRenderTarget takes the depth-stencil buffer from a temporary target but leaves its
  // framebuffer, so the same name is often filled in again here.
  GLuint framebuffer = data ? data->GetFramebuffer() : 0;
  if (!framebuffer) mpGL->GenFramebuffers(1, &framebuffer);
  const SizeU bufferSize = target->GetBufferSize();
  Render::DepthStencilBuffer* depthStencil =
      needsStencil ? mpTargetPool->GetDepthStencilBuffer(bufferSize) : nullptr;
  BindFramebuffer(framebuffer);
  const GLuint textureName = GLuint(texture->GetNativeHandle());
  SetTargetSampler(texture);
  mpGL->FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textureName, 0);
  // Also called without a buffer: renderbuffer 0 then clears whatever a reused framebuffer still
  // had attached.
  AttachDepthStencil(mpGL, RenderbufferOf(depthStencil));

  GLenum status = mpGL->CheckFramebufferStatus(GL_FRAMEBUFFER);
  bool complete = status == GL_FRAMEBUFFER_COMPLETE;
  while (!complete && RenderbufferOf(depthStencil)) {
    // Is the depth-stencil format to blame? Only then is the next one
    // tried: an incomplete colour attachment (no size, a format GL cannot
    // render to) says nothing about the format, and walking the
    // process-wide list for it would lose stencil for every later target.
    AttachDepthStencil(mpGL, 0);
    // This exit keeps hold of the depth-stencil buffer; the branch for an incomplete target below
    // gives it back.
    if (mpGL->CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) break;
    // From here on the pointer is null, so leaving the loop cannot give the same buffer back
    // twice.
    depthStencil->SetInUse(false);
    depthStencil = nullptr;
    if (!DepthStencilBuffer::nextDepthStencilFormat()) {
      // The formats have run out, but the check just above found the colour attachment complete by
      // itself, so the target is usable without a stencil.
      complete = true;
      break;
    }
    // This may bring no buffer, or one without a renderbuffer. Zero is then attached, the loop's
    // condition fails and the step after the loop tidies up.
    depthStencil = mpTargetPool->GetDepthStencilBuffer(bufferSize);
    AttachDepthStencil(mpGL, RenderbufferOf(depthStencil));
    status = mpGL->CheckFramebufferStatus(GL_FRAMEBUFFER);
    complete = status == GL_FRAMEBUFFER_COMPLETE;
  }
  if (depthStencil && !RenderbufferOf(depthStencil)) {
    // Its storage failed with every format: the target goes without.
    AttachDepthStencil(mpGL, 0);
    depthStencil->SetInUse(false);
    depthStencil = nullptr;
    status = mpGL->CheckFramebufferStatus(GL_FRAMEBUFFER);
    complete = status == GL_FRAMEBUFFER_COMPLETE;
  }
  if (!complete) {
    mFailures.Fail(FailureLog::Cause(kFailure_Framebuffer, status),
                   "Renderer: temporary render target %ux%u (texture %u, format %u) is incomplete: framebuffer "
                   "status 0x%x",
                   unsigned(bufferSize.Width), unsigned(bufferSize.Height), unsigned(textureName),
                   unsigned(texture->GetFormat()), unsigned(status));
    // The colour attachment cannot be drawn into: no target, so that the
    // caller draws without one into the target it has bound. A
    // framebuffer made here is not kept: a later call would take the
    // target for complete.
    AttachDepthStencil(mpGL, 0);
    if (depthStencil) depthStencil->SetInUse(false);
    // Only a framebuffer generated in this call is deleted. One that the target's data already
    // names still belongs to that data.
    if (!data || data->GetFramebuffer() != framebuffer) mpGL->DeleteFramebuffers(1, &framebuffer);
    // Deleting a bound framebuffer leaves 0 bound, so the binding of the innermost stacked target
    // is restored after the delete.
    BindFramebuffer(StackFramebuffer());
    target->SetInUse(false);
    return nullptr;
  }
  if (!RenderTargetData::Attach(target, this, framebuffer, depthStencil)) {
    if (depthStencil) depthStencil->SetInUse(false);
    mpGL->DeleteFramebuffers(1, &framebuffer);
    target->SetInUse(false);
    return nullptr;
  }
  return target;
}

// Replaces the bottom entry of the target stack, or creates it on the first call; entries above it
// stay.
bool HAL::SetRenderTarget(RenderTarget* target, bool bindNow) {
  if (mState & kHAL_InScene) FlushPending();
  // Tested before the binding and the stack are touched, so a refused call changes neither.
  if (mState & kHAL_InDisplay) return false;
  if (bindNow) {
    RenderTargetData* data = target ? RenderTargetData::Get(target) : nullptr;
    BindFramebuffer(data ? data->GetFramebuffer() : 0);
  }
  RTEntry entry;
  entry.pTarget = target;
  ViewMatrixSet* set = HeapNew<ViewMatrixSet>(Memory::HeapOrGlobal(this), this);
  if (!set) return false;
  entry.pMatrices = Ptr<Render::ViewMatrixSet>::Adopt(set);
  entry.Viewport.Width = 1;
  entry.Viewport.Height = 1;
  if (!mRTStack.IsEmpty()) {
    mRTStack[0] = std::move(entry);
  } else if (!mRTStack.PushBack(std::move(entry))) {
    return false;
  }
  return true;
}

// Saves the matrices, viewport and cull rectangle in a new stack entry and then sets them for the
// target; PopRenderTarget puts them back. With a null target only the view and user matrices are
// reset, and drawing goes on in the framebuffer bound before.
void HAL::PushRenderTarget(const RectF& frame, RenderTarget* target, UInt32 flags) {
  Render::ViewMatrixSet* set = GetMatrixState();
  if (!set) return;
  RTEntry entry;
  ViewMatrixSet* saved = HeapNew<ViewMatrixSet>(Memory::HeapOrGlobal(this), this);
  if (!saved) return;
  // A copy is needed because the current set is changed in place below; a shared pointer would
  // lose the values to restore.
  saved->CopyFrom(*set);
  entry.pMatrices = Ptr<Render::ViewMatrixSet>::Adopt(saved);
  entry.pTarget = target;
  entry.Viewport = mViewport;
  entry.Cull = mCullRect;
  if (!mRTStack.PushBack(std::move(entry))) return;
  mState |= kHAL_RenderTargetBound;
  set->View3D = AffineMatrix3D();
  set->SetUserMatrix(Matrix2D::Identity);
  if (!target) return;

  RenderTargetData* data = RenderTargetData::Get(target);
  BindFramebuffer(data ? data->GetFramebuffer() : 0);
  // glClear obeys the scissor, so the test must be off for the clear below to reach the whole
  // framebuffer.
  mpGL->Disable(GL_SCISSOR_TEST);
  // Bit 0 of flags keeps the target's contents; without it they become transparent black.
  if (!(flags & 1)) {
    mpGL->ClearColor(0, 0, 0, 0);
    mpGL->Clear(GL_COLOR_BUFFER_BIT);
  }
  mViewport = HALViewport::OfTarget(*target);
  // The casts cut towards zero: an edge at 10.9 becomes 10.
  const RectI frameRect(SInt32(frame.x1), SInt32(frame.y1), SInt32(frame.x2), SInt32(frame.y2));
  // The frame fills the target's rectangle.
  set->FullViewport = frameRect;
  SetCullRect(frameRect);
  updateViewport();
}

// Undoes the last push: releases its target, restores the saved state and binds what lies below.
// An empty stack is left alone.
void HAL::PopRenderTarget(UInt32 flags) {
  (void)flags;
  if (mRTStack.IsEmpty()) return;
  RTEntry& top = mRTStack.Back();
  if (RenderTarget* target = top.pTarget.Get()) {
    target->SetInUse(false);
    RenderTargetData* data = RenderTargetData::Get(target);
    if (target->GetKind() == kRT_Temporary && data && data->GetDepthStencil()) {
      // The buffer goes back to the pool; the framebuffer stays for reuse.
      BindFramebuffer(data->GetFramebuffer());
      // Detached before its release, while the framebuffer is bound, so that the next user of the
      // pooled buffer does not share it with this framebuffer.
      AttachDepthStencil(mpGL, 0);
      data->ReleaseDepthStencil();
    }
  }
  if (top.pMatrices && GetMatrixState()) GetMatrixState()->CopyFrom(*top.pMatrices);
  mViewport = top.Viewport;
  // Copied out because the shrink below destroys the entry that top refers to.
  const RectI cull = top.Cull;
  mRTStack.Resize(mRTStack.GetSize() - 1);

  // Must follow the shrink, or the search would find the target just popped.
  BindFramebuffer(StackFramebuffer());
  // One entry left means only the bottom target: going from 2 to 1 clears the flag, from 3 to 2
  // keeps it. RestoreScissor uses the viewport's scissor only while the flag is clear.
  if (mRTStack.GetSize() <= 1) mState &= ~UInt32(kHAL_RenderTargetBound);
  SetCullRect(cull);
  updateViewport();
}

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
