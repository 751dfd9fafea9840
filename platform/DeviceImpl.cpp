#include "platform/DeviceImpl.h"

#include "kernel/Heap.h"
#include "kernel/MessageLog.h"
#include "platform/GlSyncShim.h"
#include "render/front/Renderer.h"
#include "render/gl/HAL.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <SDL.h>

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>

#include <cstring>

namespace Ambrel {
namespace Platform {

namespace {

// Not in the ES 2 headers: the ES 3 blit and its binding points.
typedef void (*BlitFramebufferFunc)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint,
                                    GLbitfield, GLenum);
typedef void (*DiscardFramebufferFunc)(GLenum, GLsizei, const GLenum*);
constexpr GLenum kReadFramebuffer = 0x8CA8;
constexpr GLenum kDrawFramebuffer = 0x8CA9;

MessageLog* Log() { return MessageLog::GetGlobalLog(); }

// The extension list the device's table answers on this thread (the
// context current here names core forms), or null for the driver's.
thread_local const char* tExtensionsAnswer = nullptr;

const GLubyte* GL_APIENTRY AnswerString(GLenum name) {
  if (name == GL_EXTENSIONS && tExtensionsAnswer)
    return reinterpret_cast<const GLubyte*>(tExtensionsAnswer);
  return glGetString(name);
}

// The programs a first frame of shapes, texts and bitmaps draws with,
// linked together with the first program the HAL builds (a frame that
// draws nothing builds none); every other one is linked on its first use:
// vertex-coloured shapes with EdgeAA fringes and glyph texts, alone and
// batched, and textured bitmaps, straight and premultiplied.
constexpr UInt32 kFirstFramePrograms[] = {
    Render::GL::ShaderType::VertexColor + Render::GL::ShaderType::EdgeAA,
    Render::GL::ShaderType::VertexColor + Render::GL::ShaderType::EdgeAA + Render::GL::ShaderType::Batch,
    Render::GL::ShaderType::GlyphText,
    Render::GL::ShaderType::GlyphText + Render::GL::ShaderType::Batch,
    Render::GL::ShaderType::Texture,
    Render::GL::ShaderType::Texture + Render::GL::ShaderType::Premultiply,
};

EGLDisplay OpenSurfacelessDisplay() {
  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!Render::GL::ListHasName(clientExtensions, "EGL_MESA_platform_surfaceless")) return EGL_NO_DISPLAY;
  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) return EGL_NO_DISPLAY;
  return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

// EGL hands every caller the same display and does not count its
// initialisations, so the devices count them: the last device to let go
// of a display terminates it, which ends the driver's worker threads
// before the process exits. Guarded by sDisplayLock.
struct DisplayUse {
  EGLDisplay Display;
  int Count;
};
pthread_mutex_t sDisplayLock = PTHREAD_MUTEX_INITIALIZER;
DisplayUse sDisplayUses[4] = {};

// Marks the loaded DRI driver as never unloaded. Terminating the display
// would otherwise unload it with the few blocks it keeps for the process
// still allocated, which leak checkers then report from an unknown module;
// a later device also finds it loaded.
int PinDriver(dl_phdr_info* info, size_t, void*) {
  const char* path = info->dlpi_name;
  const size_t length = path ? std::strlen(path) : 0;
  if (length > 7 && std::strstr(path, "/dri/") && std::strcmp(path + length - 7, "_dri.so") == 0) {
    dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
  return 0;
}

bool InitializeDisplay(EGLDisplay display) {
  if (display == EGL_NO_DISPLAY) return false;
  pthread_mutex_lock(&sDisplayLock);
  DisplayUse* use = nullptr;
  DisplayUse* unused = nullptr;
  for (DisplayUse& u : sDisplayUses) {
    if (u.Count > 0 && u.Display == display) use = &u;
    if (u.Count == 0 && !unused) unused = &u;
  }
  EGLint major = 0, minor = 0;
  bool ok = use || unused;
  if (ok && !use) ok = eglInitialize(display, &major, &minor) == EGL_TRUE;
  if (ok && !use) dl_iterate_phdr(PinDriver, nullptr);
  if (ok) {
    if (!use) use = unused;
    use->Display = display;
    ++use->Count;
  }
  pthread_mutex_unlock(&sDisplayLock);
  return ok;
}

void ReleaseDisplay(EGLDisplay display) {
  pthread_mutex_lock(&sDisplayLock);
  for (DisplayUse& u : sDisplayUses) {
    if (u.Count > 0 && u.Display == display && --u.Count == 0) eglTerminate(display);
  }
  pthread_mutex_unlock(&sDisplayLock);
}

}  // namespace

DeviceImpl::~DeviceImpl() { Shutdown(); }

// DeviceImpl - Set-up and teardown

bool DeviceImpl::Init(const ViewConfig& config) {
  if (mInitialized) return LogFailure(Log(), kMsg_Error, "GL device: Init called twice");
  // A window of any size would be made before the GL limits are known.
  if (config.Width < 1 || config.Height < 1 ||
      (!config.Headless && (config.Width > ViewConfig::kMaxSide || config.Height > ViewConfig::kMaxSide))) {
    return LogFailure(Log(), kMsg_Error, "GL device: view size %dx%d is outside 1..%d",
                      int(config.Width), int(config.Height), int(ViewConfig::kMaxSide));
  }
  mHeadless = config.Headless;
  mGlyphCacheParams = config.GlyphCache;
  mNameCoreForms = config.CoreSyncAsExtensions;
  const bool contextMade = mHeadless ? InitHeadless() : InitWindow(config);
  if (!contextMade) {
    Shutdown();
    return false;
  }
  mInitialized = true;
  bool ok = TakeContext();
  if (ok) {
    QueryMaxSide();
    // Not logged: the caller names the limit (GetMaxSide) in its own words.
    ok = config.Width <= mMaxSide && config.Height <= mMaxSide;
  }
  if (ok) ok = QueryGlExtensions() && CreateFramebuffer(config.Width, config.Height);
  ReleaseCurrent();
  if (ok && config.WithHAL) {
    // Made here; its GL set-up waits for the thread that will draw.
    mpHal = Render::GL::HAL::Create(this);
    if (!mpHal) ok = LogFailure(Log(), kMsg_Error, "GL device: out of memory for the GL HAL");
  }
  if (!ok) {
    Shutdown();
    return false;
  }
  return true;
}

bool DeviceImpl::InitHeadless() {
  EGLDisplay display = OpenSurfacelessDisplay();
  if (!InitializeDisplay(display)) {
    display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (!InitializeDisplay(display)) {
      return LogFailure(Log(), kMsg_Error, "GL device: no EGL display (EGL error 0x%x)",
                        unsigned(eglGetError()));
    }
  }
  mpDisplay = display;
  if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) {
    return LogFailure(Log(), kMsg_Error, "GL device: EGL has no OpenGL ES");
  }
  const bool surfaceless =
      Render::GL::ListHasName(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context");
  // The framebuffer object carries the frame, so any ES 2 config will do;
  // a pbuffer one is wanted only when the context needs a surface.
  const EGLint surfaceTypes[2] = {EGL_PBUFFER_BIT, EGL_DONT_CARE};
  EGLConfig config = nullptr;
  for (int i = 0; i < (surfaceless ? 2 : 1) && !config; ++i) {
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE,
                                 surfaceTypes[i], EGL_NONE};
    EGLint count = 0;
    if (eglChooseConfig(display, attributes, &config, 1, &count) != EGL_TRUE || count < 1) {
      config = nullptr;
    }
  }
  if (!config) return LogFailure(Log(), kMsg_Error, "GL device: no EGL config for OpenGL ES 2");
  mpConfig = config;
  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
  if (context == EGL_NO_CONTEXT) {
    return LogFailure(Log(), kMsg_Error, "GL device: no OpenGL ES 2 context (EGL error 0x%x)",
                      unsigned(eglGetError()));
  }
  mpContext = context;
  if (surfaceless) {
    mpContextKind = "surfaceless";
  } else {
    const EGLint pbufferAttributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, pbufferAttributes);
    if (surface == EGL_NO_SURFACE) {
      return LogFailure(Log(), kMsg_Error, "GL device: no pbuffer surface (EGL error 0x%x)",
                        unsigned(eglGetError()));
    }
    mpSurface = surface;
    mpContextKind = "pbuffer";
  }
  return true;
}

bool DeviceImpl::InitWindow(const ViewConfig& config) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    return LogFailure(Log(), kMsg_Error, "GL device: no video display (%s)", SDL_GetError());
  }
  mSdlVideo = true;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  mpWindow = SDL_CreateWindow(config.pTitle ? config.pTitle : "", SDL_WINDOWPOS_CENTERED,
                              SDL_WINDOWPOS_CENTERED, config.Width, config.Height,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!mpWindow) {
    return LogFailure(Log(), kMsg_Error, "GL device: no window (%s)", SDL_GetError());
  }
  mpSdlContext = SDL_GL_CreateContext(mpWindow);
  if (!mpSdlContext) {
    return LogFailure(Log(), kMsg_Error, "GL device: no OpenGL ES 2 context (%s)", SDL_GetError());
  }
  // SDL_GL_CreateContext leaves the new context current on the caller.
  SDL_GL_MakeCurrent(mpWindow, nullptr);
  mpContextKind = "window";
  return true;
}

void DeviceImpl::Shutdown() {
  if (mInitialized && (mFramebuffer || mpHal) && TakeContext()) {
    ReleaseGraphics();
    ReleaseCurrent();
  }
  if (mpRenderer) mpRenderer->Release();
  mpRenderer = nullptr;
  if (mpHal) mpHal->Release();
  mpHal = nullptr;
  mHalFailed = false;
  mInitialized = false;
  if (mpSdlContext) SDL_GL_DeleteContext(mpSdlContext);
  mpSdlContext = nullptr;
  if (mpWindow) SDL_DestroyWindow(mpWindow);
  mpWindow = nullptr;
  if (mSdlVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  mSdlVideo = false;
  if (mpDisplay) {
    tExtensionsAnswer = nullptr;
    eglMakeCurrent(mpDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (mpSurface) eglDestroySurface(mpDisplay, mpSurface);
    if (mpContext) eglDestroyContext(mpDisplay, mpContext);
    eglReleaseThread();
    ReleaseDisplay(mpDisplay);
  }
  mpSurface = mpContext = mpConfig = mpDisplay = nullptr;
  mpContextKind = "none";
  mCurrentThread.store(0);
  mWidth = mHeight = 0;
  mpDiscard = mpBlit = nullptr;
  mGL = Render::GL::Functions();
  mCoreForms = 0;
  mExtensionsAnswer.Clear();
  Memory::Free(mpRowScratch);
  mpRowScratch = nullptr;
  mRowScratchCapacity = 0;
  Mutex::Locker lock(&mReadbackLock);
  Memory::Free(mpReadback);
  mpReadback = nullptr;
  mReadbackCapacity = 0;
  mReadbackWidth = mReadbackHeight = 0;
}

bool DeviceImpl::ShutdownGraphics() {
  if (!CheckCaller("ShutdownGraphics")) return false;
  ReleaseGraphics();
  return true;
}

void DeviceImpl::ReleaseGraphics() {
  // Its cached meshes and textures go back to the HAL while it still runs.
  if (mpRenderer) mpRenderer->Release();
  mpRenderer = nullptr;
  // The HAL lets go of its GL objects while the framebuffer it wraps
  // still exists; destroyed with the context current, it makes no GL
  // call into another context.
  if (mpHal && mpHal->IsInitialized() && !mpHal->ShutdownHAL())
    LogFailure(Log(), kMsg_Error, "GL device: the GL HAL did not shut down");
  DeleteFramebuffer();
  if (mpHal) mpHal->Release();
  mpHal = nullptr;
}

// DeviceImpl - Current thread

bool DeviceImpl::MakeCurrent() {
  if (mHalFailed) return LogFailure(Log(), kMsg_Error, "GL device: the GL HAL could not be initialised");
  if (!TakeContext()) return false;
  if (!mpHal || mpHal->IsInitialized() || InitHAL()) return true;
  mHalFailed = true;
  ReleaseCurrent();
  return false;
}

bool DeviceImpl::TakeContext() {
  if (!mInitialized) return LogFailure(Log(), kMsg_Error, "GL device: not initialised");
  const ThreadId self = GetCurrentThreadId();
  ThreadId expected = 0;
  if (!mCurrentThread.compare_exchange_strong(expected, self)) {
    if (expected == self) return true;
    return LogFailure(Log(), kMsg_Error, "GL device: the context is current on another thread");
  }
  if (!BindCaller()) {
    mCurrentThread.store(0);
    return false;
  }
  return true;
}

bool DeviceImpl::BindCaller() {
  if (mpWindow) {
    if (SDL_GL_MakeCurrent(mpWindow, mpSdlContext) != 0) {
      return LogFailure(Log(), kMsg_Error, "GL device: cannot make the context current (%s)",
                        SDL_GetError());
    }
  } else {
    EGLSurface surface = mpSurface ? mpSurface : EGL_NO_SURFACE;
    if (eglMakeCurrent(mpDisplay, surface, surface, mpContext) != EGL_TRUE) {
      return LogFailure(Log(), kMsg_Error,
                        "GL device: cannot make the context current (EGL error 0x%x)",
                        unsigned(eglGetError()));
    }
  }
  tExtensionsAnswer = mCoreForms ? mExtensionsAnswer.ToCStr() : nullptr;
  return true;
}

void DeviceImpl::UnbindCaller() {
  if (mCoreForms & Render::GL::kCoreForm_AppleSync) GlSyncShim::Close();
  tExtensionsAnswer = nullptr;
  if (mpWindow) {
    SDL_GL_MakeCurrent(mpWindow, nullptr);
  } else if (mpDisplay) {
    eglMakeCurrent(mpDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
}

void DeviceImpl::ReleaseCurrent() {
  if (mCurrentThread.load() != GetCurrentThreadId()) return;
  UnbindCaller();
  mCurrentThread.store(0);
}

bool DeviceImpl::IsCurrentOnCaller() const {
  return mInitialized && mCurrentThread.load() == GetCurrentThreadId();
}

bool DeviceImpl::CheckCaller(const char* operation) const {
  if (IsCurrentOnCaller()) return true;
  return LogFailure(Log(), kMsg_Error, "GL device: %s without the context current", operation);
}

// DeviceImpl - HAL

bool DeviceImpl::LoadGL() {
  if (!Render::GL::LoadFunctions(&mGL)) return false;
  mCoreForms = mNameCoreForms ? Render::GL::NameCoreForms(&mGL, eglGetProcAddress) : 0;
  if (mCoreForms & Render::GL::kCoreForm_AppleSync) GlSyncShim::Route(&mGL, Render::GL::Functions(mGL));
  mExtensionsAnswer.Clear();
  if (mCoreForms) {
    const GLubyte* driver = glGetString(GL_EXTENSIONS);
    const char* list = driver ? reinterpret_cast<const char*>(driver) : "";
    // Out of memory leaves the text short.
    mExtensionsAnswer.Append(list);
    if (mExtensionsAnswer.GetSize() != std::strlen(list)) return false;
    for (unsigned form = 1; form <= Render::GL::kCoreForm_All; form <<= 1) {
      if (!(mCoreForms & form)) continue;
      const UPInt size = mExtensionsAnswer.GetSize();
      const bool spaced = size == 0 || mExtensionsAnswer.ToCStr()[size - 1] == ' ';
      const char* name = Render::GL::GetCoreFormName(form);
      if (!spaced) mExtensionsAnswer.Append(" ");
      mExtensionsAnswer.Append(name);
      if (mExtensionsAnswer.GetSize() != size + (spaced ? 0 : 1) + std::strlen(name)) return false;
    }
    mGL.GetString = AnswerString;
  }
  tExtensionsAnswer = mCoreForms ? mExtensionsAnswer.ToCStr() : nullptr;
  return true;
}

bool DeviceImpl::InitHAL() {
  BindFramebuffer();
  if (!LoadGL()) return LogFailure(Log(), kMsg_Error, "GL device: the GL HAL cannot be initialised (GL table)");
  mpHal->SetFunctions(&mGL);
  Render::HALInitParams params;
  params.Reserved = 0;
  params.ConfigFlags = 1;  // programs linked on first use
  params.RenderThreadId = GetCurrentThreadId();
  params.pTextureManager = nullptr;
  params.pTargetPool = nullptr;
  params.CommandQueueCapacity = 256;
  params.Flag1 = 0;
  params.Flag2 = 0;
  mpHal->GetShaderManager().SetFirstUsePrograms(kFirstFramePrograms,
                                                UInt32(sizeof(kFirstFramePrograms) / sizeof(UInt32)));
  if (!mpHal->InitCaps(params)) return LogFailure(Log(), kMsg_Error, "GL device: the GL HAL cannot be initialised");
  mpRenderer = HeapNew<Render::Renderer>(Memory::GetGlobalHeap(), mpHal, nullptr, mGlyphCacheParams);
  if (!mpRenderer) return LogFailure(Log(), kMsg_Error, "GL device: out of memory for the renderer");
  return true;
}

Render::HALBase* DeviceImpl::GetHAL() const { return mpHal; }

// DeviceImpl - Framebuffer

bool DeviceImpl::QueryGlExtensions() {
  const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  mHasRgba8 = Render::GL::ListHasName(extensions, "GL_OES_rgb8_rgba8");
  mHasPackedDepthStencil = Render::GL::ListHasName(extensions, "GL_OES_packed_depth_stencil");
  auto lookUp = [this](const char* name) -> void* {
    return mpWindow ? SDL_GL_GetProcAddress(name)
                    : reinterpret_cast<void*>(eglGetProcAddress(name));
  };
  mpDiscard = Render::GL::ListHasName(extensions, "GL_EXT_discard_framebuffer")
                  ? lookUp("glDiscardFramebufferEXT")
                  : nullptr;
  if (!mpWindow) return true;
  // ES 2 has no blit; ES 3 contexts and two extensions add one.
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (version && std::strncmp(version, "OpenGL ES 3", 11) == 0) {
    mpBlit = lookUp("glBlitFramebuffer");
  } else if (Render::GL::ListHasName(extensions, "GL_NV_framebuffer_blit")) {
    mpBlit = lookUp("glBlitFramebufferNV");
  } else if (Render::GL::ListHasName(extensions, "GL_ANGLE_framebuffer_blit")) {
    mpBlit = lookUp("glBlitFramebufferANGLE");
  }
  if (!mpBlit) {
    return LogFailure(Log(), kMsg_Error, "GL device: the GL driver cannot blit to the window");
  }
  return true;
}

void DeviceImpl::QueryMaxSide() {
  GLint renderbuffer = 0;
  GLint viewport[2] = {0, 0};
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
  SInt32 side = ViewConfig::kMaxSide;
  const GLint limits[3] = {renderbuffer, viewport[0], viewport[1]};
  for (GLint limit : limits)
    if (limit > 0 && limit < side) side = SInt32(limit);
  mMaxSide = side;
}

bool DeviceImpl::CreateFramebuffer(SInt32 width, SInt32 height) {
  if (width > mMaxSide || height > mMaxSide) {
    return LogFailure(Log(), kMsg_Error, "GL device: %dx%d is larger than the largest surface, %dx%d",
                      int(width), int(height), int(mMaxSide), int(mMaxSide));
  }
  glGetError();
  const GLenum colorFormats[3] = {GL_RGBA8_OES, GL_RGB565, GL_RGBA4};
  const GLenum depthFormats[2] = {GL_DEPTH24_STENCIL8_OES, GL_DEPTH_COMPONENT16};
  for (int c = mHasRgba8 ? 0 : 1; c < 3; ++c) {
    for (int d = mHasPackedDepthStencil ? 0 : 1; d < 2; ++d) {
      GLuint buffers[3] = {0, 0, 0};
      GLuint framebuffer = 0;
      glGenFramebuffers(1, &framebuffer);
      glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
      glGenRenderbuffers(d == 0 ? 2 : 3, buffers);
      glBindRenderbuffer(GL_RENDERBUFFER, buffers[0]);
      glRenderbufferStorage(GL_RENDERBUFFER, colorFormats[c], width, height);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers[0]);
      glBindRenderbuffer(GL_RENDERBUFFER, buffers[1]);
      glRenderbufferStorage(GL_RENDERBUFFER, depthFormats[d], width, height);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, buffers[1]);
      if (d == 0) {
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  buffers[1]);
      } else {
        glBindRenderbuffer(GL_RENDERBUFFER, buffers[2]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  buffers[2]);
      }
      glBindRenderbuffer(GL_RENDERBUFFER, 0);
      const bool complete = glGetError() == GL_NO_ERROR &&
                            glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
      if (complete) {
        DeleteFramebuffer();
        mFramebuffer = framebuffer;
        mColorBuffer = buffers[0];
        mDepthBuffer = buffers[1];
        mStencilBuffer = buffers[2];
        mColorFormat = colorFormats[c];
        mDepthFormat = depthFormats[d];
        mWidth = width;
        mHeight = height;
        return true;
      }
      glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
      glDeleteFramebuffers(1, &framebuffer);
      glDeleteRenderbuffers(3, buffers);
      glGetError();
    }
  }
  return LogFailure(Log(), kMsg_Error, "GL device: no complete %dx%d framebuffer", int(width),
                    int(height));
}

void DeviceImpl::DeleteFramebuffer() {
  if (!mFramebuffer) return;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &mFramebuffer);
  GLuint buffers[3] = {mColorBuffer, mDepthBuffer, mStencilBuffer};
  glDeleteRenderbuffers(3, buffers);
  mFramebuffer = mColorBuffer = mDepthBuffer = mStencilBuffer = 0;
}

bool DeviceImpl::Resize(SInt32 width, SInt32 height) {
  if (!CheckCaller("Resize")) return false;
  if (width < 1 || height < 1 || width > ViewConfig::kMaxSide || height > ViewConfig::kMaxSide) {
    return LogFailure(Log(), kMsg_Error, "GL device: view size %dx%d is outside 1..%d", int(width),
                      int(height), int(ViewConfig::kMaxSide));
  }
  if (width == mWidth && height == mHeight) return true;
  if (!CreateFramebuffer(width, height)) return false;
  if (!mpHal || !mpHal->IsInitialized()) return true;
  // The old framebuffer is gone: the default target wraps the new one.
  BindFramebuffer();
  if (!mpHal->createDefaultRenderBuffer()) {
    return LogFailure(Log(), kMsg_Error, "GL device: the GL HAL cannot take the %dx%d framebuffer", int(width),
                      int(height));
  }
  return true;
}

void DeviceImpl::BindFramebuffer() {
  glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
  glViewport(0, 0, mWidth, mHeight);
}

// DeviceImpl - Frames

bool DeviceImpl::BeginFrame() {
  if (!CheckCaller("BeginFrame")) return false;
  if (!mFramebuffer) return LogFailure(Log(), kMsg_Error, "GL device: BeginFrame after its graphics were shut down");
  BindFramebuffer();
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFFFFFFFFu);
  return true;
}

bool DeviceImpl::DrawFrame(Render::Color background) {
  if (!CheckCaller("DrawFrame")) return false;
  glClearColor(background.GetRed() / 255.0f, background.GetGreen() / 255.0f,
               background.GetBlue() / 255.0f, background.GetAlpha() / 255.0f);
  glClearDepthf(1.0f);
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  return true;
}

bool DeviceImpl::Present() {
  if (!CheckCaller("Present")) return false;
  bool ok = true;
  if (mReadbackEnabled) ok = ReadBack();
  if (mpWindow) {
    int drawableWidth = 0, drawableHeight = 0;
    SDL_GL_GetDrawableSize(mpWindow, &drawableWidth, &drawableHeight);
    glBindFramebuffer(kReadFramebuffer, mFramebuffer);
    glBindFramebuffer(kDrawFramebuffer, 0);
    reinterpret_cast<BlitFramebufferFunc>(mpBlit)(0, 0, mWidth, mHeight, 0, 0, drawableWidth,
                                                  drawableHeight, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
  // The frame's fences become one sync, which the flush or swap submits.
  if (mCoreForms & Render::GL::kCoreForm_AppleSync) GlSyncShim::Close();
  if (mpDiscard) {
    // The next frame clears both, so their contents need not be kept.
    const GLenum attachments[2] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT};
    reinterpret_cast<DiscardFramebufferFunc>(mpDiscard)(GL_FRAMEBUFFER, 2, attachments);
  }
  if (mpWindow) {
    SDL_GL_SwapWindow(mpWindow);
  } else {
    // Bounds the work a headless loop can queue ahead of the GPU.
    glFlush();
  }
  mPresentedCount.fetch_add(1);
  return ok;
}

bool DeviceImpl::ReadBack() {
  const UPInt rowBytes = UPInt(mWidth) * 4;
  const UPInt frameBytes = rowBytes * UPInt(mHeight);
  if (mRowScratchCapacity < frameBytes) {
    Memory::Free(mpRowScratch);
    mpRowScratch = static_cast<UInt8*>(Memory::Alloc(frameBytes));
    mRowScratchCapacity = mpRowScratch ? frameBytes : 0;
    if (!mpRowScratch) {
      return LogFailure(Log(), kMsg_Error, "GL device: out of memory for a %dx%d read-back",
                        int(mWidth), int(mHeight));
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, mWidth, mHeight, GL_RGBA, GL_UNSIGNED_BYTE, mpRowScratch);
  if (glGetError() != GL_NO_ERROR) {
    return LogFailure(Log(), kMsg_Error, "GL device: reading the frame back failed");
  }
  Mutex::Locker lock(&mReadbackLock);
  if (mReadbackCapacity < frameBytes) {
    Memory::Free(mpReadback);
    mpReadback = static_cast<UInt8*>(Memory::Alloc(frameBytes));
    mReadbackCapacity = mpReadback ? frameBytes : 0;
    mReadbackWidth = mReadbackHeight = 0;
    if (!mpReadback) {
      return LogFailure(Log(), kMsg_Error, "GL device: out of memory for a %dx%d read-back",
                        int(mWidth), int(mHeight));
    }
  }
  // GL rows run bottom-up.
  for (SInt32 y = 0; y < mHeight; ++y) {
    std::memcpy(mpReadback + UPInt(y) * rowBytes,
                mpRowScratch + UPInt(mHeight - 1 - y) * rowBytes, rowBytes);
  }
  mReadbackWidth = mWidth;
  mReadbackHeight = mHeight;
  return true;
}

bool DeviceImpl::ReadPixels(UInt8* rgbaOut, UPInt capacityBytes, SInt32* widthOut,
                            SInt32* heightOut) const {
  Mutex::Locker lock(&mReadbackLock);
  if (widthOut) *widthOut = mReadbackWidth;
  if (heightOut) *heightOut = mReadbackHeight;
  const UPInt frameBytes = UPInt(mReadbackWidth) * UPInt(mReadbackHeight) * 4;
  if (frameBytes == 0 || !rgbaOut || capacityBytes < frameBytes) return false;
  std::memcpy(rgbaOut, mpReadback, frameBytes);
  return true;
}

}  // namespace Platform
}  // namespace Ambrel
