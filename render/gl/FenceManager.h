// Fences over GL_APPLE_sync sync objects. The device handle of a fence
// record holds the GLsync pointer whole. Waiting flushes first, so that a
// fence in commands not yet submitted cannot block forever; polling does
// not. The HAL hands the manager out only when the driver names
// GL_APPLE_sync. Render thread only.
#ifndef AMBREL_RENDER_GL_FENCEMANAGER_H
#define AMBREL_RENDER_GL_FENCEMANAGER_H

#include "render/Fence.h"
#include "render/gl/GLFunctions.h"

namespace Ambrel {
namespace Render {
namespace GL {

class FenceManager : public Render::FenceManager {
 public:
  // gl: the table the HAL draws with (may be set later).
  explicit FenceManager(const Functions* gl = nullptr, Heap* heap = nullptr) : Render::FenceManager(heap), mpGL(gl) {}
  ~FenceManager() override { Shutdown(); }

  void SetFunctions(const Functions* gl) { mpGL = gl; }

  void Flush() override;
  bool IsPending(UInt32 kind, UInt64 handle) const override;
  void WaitFence(UInt32 kind, UInt64 handle) const override;
  bool CreateSync(UInt64* handleOut) override;
  void DeleteSync(UInt64 handle) override;

  static GLsync ToSync(UInt64 handle) { return reinterpret_cast<GLsync>(static_cast<UPInt>(handle)); }
  static UInt64 FromSync(GLsync sync) { return static_cast<UInt64>(reinterpret_cast<UPInt>(sync)); }

 private:
  const Functions* mpGL;
};

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_GL_FENCEMANAGER_H
