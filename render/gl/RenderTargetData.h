// The GL side of render targets: RenderTargetData (the framebuffer object
// of a target and the depth-stencil buffer attached to it) and
// GL::DepthStencilBuffer (a renderbuffer whose format comes from one
// process-wide list of depth-stencil formats that only moves forward: a
// format the device once rejected is never tried again). A target holds
// one reference on its data; the data holds its buffer. GL work on the
// render thread; names that die elsewhere go to the texture manager's
// pending deletions.
#ifndef AMBREL_RENDER_GL_RENDERTARGETDATA_H
#define AMBREL_RENDER_GL_RENDERTARGETDATA_H

#include "render/RenderTarget.h"
#include "render/gl/GLFunctions.h"

namespace Ambrel {
namespace Render {
namespace GL {

class HAL;
class TextureManager;

class DepthStencilBuffer : public Render::DepthStencilBuffer {
 public:
  enum State : UInt32 { kState_New = 0, kState_Failed = 1, kState_Valid = 2 };

  // A buffer without storage yet; holds a reference on manager.
  DepthStencilBuffer(TextureManager* manager, SizeU size);
  // Wraps an existing renderbuffer of that size (valid).
  DepthStencilBuffer(TextureManager* manager, SizeU size, GLuint renderbuffer);
  // The renderbuffer goes to the manager's pending deletions.
  ~DepthStencilBuffer() override;

  // Render thread: makes the renderbuffer and its storage with the list's
  // current format, moving the list past formats the device rejects.
  // false (state failed) when no format is left or the size is refused.
  bool Initialize();
  UInt32 GetState() const { return mState; }
  GLuint GetRenderbuffer() const { return mRenderbuffer; }
  UPInt GetNativeHandle() const override { return mState == kState_Valid ? mRenderbuffer : 0; }
  void OnContextLost() override;
  TextureManager* GetManager() const { return mpManager; }
  // The storage's charge to the global heap goes (storage deleted or lost).
  void ReleaseStorageCharge();

  // The list: GL_DEPTH24_STENCIL8_OES, GL_UNSIGNED_INT_24_8_OES,
  // GL_STENCIL_INDEX8, GL_DEPTH_STENCIL_OES, GL_STENCIL_INDEX, then 0.
  // The current format, 0 at the end (or before the first buffer).
  static GLenum GetCurrentFormat();
  // Moves to the next format; false when the list is (or becomes) spent.
  static bool nextDepthStencilFormat();
  // The current format holds depth as well as stencil.
  static bool isPackedDepthStencilFormat();
  // Back to the start of the list, as for a new device.
  static void RestartFormatList();

 private:
  TextureManager* mpManager;
  UInt32 mState = kState_New;
  GLuint mRenderbuffer = 0;
  UPInt mChargedBytes = 0;  // charged to the global heap while the storage exists
};

class RenderTargetData : public RefCounted {
 public:
  // Gives target its data with framebuffer and depthStencil (may be null)
  // or, when it has data, replaces only the depth-stencil buffer. The
  // answer belongs to the target (no reference); null when out of memory.
  static RenderTargetData* Attach(RenderTarget* target, HAL* hal, GLuint framebuffer,
                                  Render::DepthStencilBuffer* depthStencil);
  // The data of a target, or null.
  static RenderTargetData* Get(const RenderTarget* target);

  // Deletes the framebuffer of temporary and texture targets (the others'
  // belong to whoever made them).
  ~RenderTargetData() override;

  // Use Attach.
  RenderTargetData(RenderTarget* target, HAL* hal, GLuint framebuffer, TextureManager* manager);

  // Drops the depth-stencil buffer (back to the pool) and its reference.
  void ReleaseDepthStencil();
  // The context went away: the framebuffer name is forgotten.
  void ForgetGLNames() { mFramebuffer = 0; }

  RenderTarget* GetTarget() const { return mpTarget; }
  Render::DepthStencilBuffer* GetDepthStencil() const { return mpDepthStencil.Get(); }
  GLuint GetFramebuffer() const { return mFramebuffer; }

 private:
  static void ReleaseHook(void* data);

  RenderTarget* mpTarget;  // the owner
  Ptr<Render::DepthStencilBuffer> mpDepthStencil;
  HAL* mpHal;
  TextureManager* mpManager;  // one reference, or null
  GLuint mFramebuffer;
};

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_GL_RENDERTARGETDATA_H
