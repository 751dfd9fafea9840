// The GL device over EGL and OpenGL ES 2.0. Headless: a display on Mesa's
// surfaceless platform (else the default display) with a context that is
// current without a surface, or on a 1 x 1 pbuffer. With a window: SDL2's
// window and its GL ES 2 context. Either way frames are drawn into a
// framebuffer object of the ViewConfig's size, with an RGBA8 (else RGB565,
// else RGBA4) colour renderbuffer and a packed depth24-stencil8 (else
// depth16 plus stencil8) renderbuffer; a window shows it by a blit. The
// GL HAL (from the global heap, the device as its opaque argument) has the
// framebuffer object as its default render target.
//
// Threads as for Device. The read-back copy is guarded by its own lock.
#ifndef AMBREL_PLATFORM_DEVICEIMPL_H
#define AMBREL_PLATFORM_DEVICEIMPL_H

#include "kernel/Mutex.h"
#include "kernel/String.h"
#include "kernel/Thread.h"
#include "platform/Device.h"
#include "render/gl/GLFunctions.h"

#include <atomic>

struct SDL_Window;

namespace Ambrel {
namespace Render {
namespace GL {
class HAL;
}  // namespace GL
}  // namespace Render

namespace Platform {

class DeviceImpl : public Device, public NewOverrideBase {
 public:
  DeviceImpl() {}
  ~DeviceImpl() override;
  DeviceImpl(const DeviceImpl&) = delete;
  DeviceImpl& operator=(const DeviceImpl&) = delete;

  bool Init(const ViewConfig& config) override;
  void Shutdown() override;
  bool ShutdownGraphics() override;
  bool MakeCurrent() override;
  void ReleaseCurrent() override;
  bool IsCurrentOnCaller() const override;
  bool Resize(SInt32 width, SInt32 height) override;
  SInt32 GetWidth() const override { return mWidth; }
  SInt32 GetHeight() const override { return mHeight; }
  bool IsHeadless() const override { return mHeadless; }
  SInt32 GetMaxSide() const override { return mMaxSide; }
  void SetReadbackEnabled(bool enabled) override { mReadbackEnabled = enabled; }
  bool BeginFrame() override;
  bool DrawFrame(Render::Color background) override;
  bool Present() override;
  UInt32 GetPresentedCount() const override { return mPresentedCount.load(); }
  bool ReadPixels(UInt8* rgbaOut, UPInt capacityBytes, SInt32* widthOut,
                  SInt32* heightOut) const override;
  Render::HALBase* GetHAL() const override;
  Render::Renderer* GetRenderer() const override { return mpRenderer; }
  Render::GL::HAL* GetGLHAL() const { return mpHal; }

  // What Init chose, for tests and the log: "surfaceless", "pbuffer" or
  // "window", the renderbuffer formats as GL enums, and the framebuffer
  // object's name.
  const char* GetContextKind() const { return mpContextKind; }
  UInt32 GetColorFormat() const { return mColorFormat; }
  UInt32 GetDepthStencilFormat() const { return mDepthFormat; }
  UInt32 GetFramebuffer() const { return mFramebuffer; }

 private:
  bool InitHeadless();
  bool InitWindow(const ViewConfig& config);
  // The context is current: the renderer released, the HAL shut down,
  // the framebuffer deleted, the HAL released.
  void ReleaseGraphics();
  // MakeCurrent without the HAL's set-up (Init and Shutdown use it).
  bool TakeContext();
  bool BindCaller();
  void UnbindCaller();
  // The context is current: InitCaps over the framebuffer on the caller,
  // then the renderer over the HAL.
  bool InitHAL();
  // mGL, mCoreForms and mExtensionsAnswer for the current context.
  bool LoadGL();
  // Binds the framebuffer with a full viewport, the binding the HAL's
  // default render target is made from.
  void BindFramebuffer();
  bool QueryGlExtensions();
  // mMaxSide from the GL limits; the context is current.
  void QueryMaxSide();
  bool CreateFramebuffer(SInt32 width, SInt32 height);
  void DeleteFramebuffer();
  bool ReadBack();
  bool CheckCaller(const char* operation) const;

  // EGL handles as opaque pointers, so this header needs no EGL headers.
  void* mpDisplay = nullptr;
  void* mpConfig = nullptr;
  void* mpContext = nullptr;
  void* mpSurface = nullptr;  // the pbuffer, or null when surfaceless
  SDL_Window* mpWindow = nullptr;
  void* mpSdlContext = nullptr;
  bool mSdlVideo = false;
  const char* mpContextKind = "none";

  bool mHeadless = true;
  Render::GlyphCacheParams mGlyphCacheParams;  // from the ViewConfig, for the renderer
  SInt32 mMaxSide = ViewConfig::kMaxSide;
  bool mInitialized = false;
  SInt32 mWidth = 0;
  SInt32 mHeight = 0;
  std::atomic<ThreadId> mCurrentThread{0};

  // One reference. Initialised by the first MakeCurrent; mHalFailed when
  // that failed, which every later MakeCurrent reports.
  Render::GL::HAL* mpHal = nullptr;
  bool mHalFailed = false;
  // One reference, made on the render thread with the HAL's set-up.
  Render::Renderer* mpRenderer = nullptr;

  // GL state, valid while the context lives.
  UInt32 mFramebuffer = 0;
  UInt32 mColorBuffer = 0;
  UInt32 mDepthBuffer = 0;    // the packed depth-stencil, or depth alone
  UInt32 mStencilBuffer = 0;  // separate stencil, or 0
  UInt32 mColorFormat = 0;
  UInt32 mDepthFormat = 0;
  bool mHasRgba8 = false;
  bool mHasPackedDepthStencil = false;
  void* mpDiscard = nullptr;  // glDiscardFramebufferEXT, or null
  void* mpBlit = nullptr;     // glBlitFramebuffer (window only)
  // The HAL's table, loaded by InitHAL. When asked, an ES 3 context's sync objects
  // and buffer mapping are named as the extensions the HAL reads
  // (mCoreForms, NameCoreForms); its GetString then answers GL_EXTENSIONS
  // with mExtensionsAnswer, the driver's list followed by those names,
  // while the context is current on the caller. mExtensionsAnswer is
  // empty when mCoreForms is 0.
  Render::GL::Functions mGL;
  bool mNameCoreForms = true;  // ViewConfig::CoreSyncAsExtensions
  unsigned mCoreForms = 0;
  String mExtensionsAnswer;

  bool mReadbackEnabled = false;
  std::atomic<UInt32> mPresentedCount{0};
  mutable Mutex mReadbackLock;
  UInt8* mpReadback = nullptr;  // width * height * 4, top row first
  UPInt mReadbackCapacity = 0;
  SInt32 mReadbackWidth = 0;
  SInt32 mReadbackHeight = 0;
  UInt8* mpRowScratch = nullptr;  // render thread: one bottom-up frame
  UPInt mRowScratchCapacity = 0;
};

}  // namespace Platform
}  // namespace Ambrel

#endif  // AMBREL_PLATFORM_DEVICEIMPL_H
