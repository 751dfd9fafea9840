// The GL device as the application sees it: a drawing context with an
// offscreen framebuffer (colour and depth-stencil renderbuffers) sized by
// a ViewConfig, on a window or headless, and the HAL that draws into it.
//
// The application owns the device. Init and Shutdown run on the thread
// that owns the window (the main thread); between them the context is
// current on at most one thread, the one that called MakeCurrent (the
// render thread), and only that thread may call the frame operations.
// ReadPixels copies the last read-back frame and may be called anywhere.
#ifndef AMBREL_PLATFORM_DEVICE_H
#define AMBREL_PLATFORM_DEVICE_H

#include "kernel/Types.h"
#include "render/Color.h"
#include "render/text/GlyphCacheParams.h"

namespace Ambrel {
namespace Render {
class HALBase;
class Renderer;
}  // namespace Render

namespace Platform {

struct ViewConfig {
  static constexpr SInt32 kMaxSide = 8192;  // either side, in pixels

  SInt32 Width = 800;
  SInt32 Height = 600;
  bool Headless = false;
  // false: no HAL (for callers that draw with GL themselves).
  bool WithHAL = true;
  // true: on an ES 3 context the HAL's table names the core sync objects
  // and buffer mapping as GL_APPLE_sync and the mapping extensions, so the
  // HAL has fences and the mesh cache keeps its meshes in GL buffers
  // (drawn without the driver's per-draw copies of client arrays). An
  // ES 2 context, or false, keeps them in client memory.
  bool CoreSyncAsExtensions = true;
  const char* pTitle = "vyxplayer";  // window title; not kept after Init
  Render::GlyphCacheParams GlyphCache;  // the renderer's glyph cache
};

class Device {
 public:
  virtual ~Device() {}

  // Creates the context (and the window unless config.Headless), the
  // framebuffer of config's size and (unless config.WithHAL is false) the
  // HAL, leaving the context current on no thread. false, logged, when no
  // display, context, complete framebuffer or HAL can be made, and false
  // without a log line when a side is beyond GetMaxSide (the caller says
  // so); the device is then safe to Shutdown or destroy.
  virtual bool Init(const ViewConfig& config) = 0;
  // Shuts the HAL down, deletes the framebuffer and renderbuffers, then
  // the HAL, the context, display and window. Makes the context current
  // on the caller first, so the thread that drew must have released it.
  // Safe after a failed Init and when called twice.
  virtual void Shutdown() = 0;
  // Holder of the context: the GL part of Shutdown on the thread that drew
  // (the renderer released, the HAL shut down, then the framebuffer and
  // renderbuffers deleted, then the HAL released). Frame operations fail afterwards. false when
  // the caller does not hold the context.
  virtual bool ShutdownGraphics() = 0;

  // Binds the context to the calling thread. The first call after Init
  // also initialises the HAL over the framebuffer, with the caller as the
  // HAL's render thread (the thread that takes the context first is the
  // one that draws). Shader programs are linked on first use, the first
  // one with those a first frame of shapes, texts and bitmaps draws with.
  // false, logged, when the context is current on another thread or
  // cannot be bound, or the HAL cannot be initialised (then every later
  // call fails too, and the context stays unbound).
  virtual bool MakeCurrent() = 0;
  // Unbinds the context from the calling thread; nothing when the caller
  // does not hold it.
  virtual void ReleaseCurrent() = 0;
  virtual bool IsCurrentOnCaller() const = 0;

  // Holder of the context: new renderbuffers of width x height (1 to
  // ViewConfig::kMaxSide), which the HAL's default render target then
  // wraps. false, logged, when out of range or the framebuffer cannot be
  // completed (the old size then stays), or the HAL cannot wrap it.
  virtual bool Resize(SInt32 width, SInt32 height) = 0;
  virtual SInt32 GetWidth() const = 0;
  virtual SInt32 GetHeight() const = 0;
  // The largest side a surface of this device can have: ViewConfig::kMaxSide
  // or, once Init made the context (even when it failed afterwards), the
  // smaller GL limit of renderbuffers and viewports.
  virtual SInt32 GetMaxSide() const = 0;
  virtual bool IsHeadless() const = 0;

  // When enabled, Present reads every frame back before discarding it, so
  // that ReadPixels can return it. Off after Init.
  virtual void SetReadbackEnabled(bool enabled) = 0;

  // Holder of the context, in this order per frame. BeginFrame binds the
  // framebuffer and viewport; DrawFrame draws the frame (a clear to
  // background); Present reads back (when enabled), shows the frame on the
  // window and discards the colour and depth-stencil contents. Each is
  // false when the caller does not hold the context.
  virtual bool BeginFrame() = 0;
  virtual bool DrawFrame(Render::Color background) = 0;
  virtual bool Present() = 0;
  // Frames presented since Init.
  virtual UInt32 GetPresentedCount() const = 0;

  // The HAL the renderer draws through on the holder of the context (no
  // reference handed over): made by Init, initialised by the first
  // MakeCurrent (IsInitialized tells), its default render target the
  // device's framebuffer. Null without one, and after Shutdown.
  virtual Render::HALBase* GetHAL() const = 0;
  // The renderer over the HAL (no reference handed over), for the holder
  // of the context: made when the HAL is initialised, released before the
  // HAL shuts down. Null before, without a HAL, and after either shutdown.
  virtual Render::Renderer* GetRenderer() const = 0;

  // Copies the last read-back frame as RGBA bytes, top row first, into
  // rgbaOut (capacityBytes >= width * height * 4) and its size into
  // widthOut and heightOut. false when no frame was read back yet or the
  // buffer is too small (the size is still filled in).
  virtual bool ReadPixels(UInt8* rgbaOut, UPInt capacityBytes, SInt32* widthOut,
                          SInt32* heightOut) const = 0;
};

}  // namespace Platform
}  // namespace Ambrel

#endif  // AMBREL_PLATFORM_DEVICE_H
