// Shared by the GL benchmarks: one headless context of the platform's GL
// device for the whole run (made by the first Get, of that size), and HALs
// initialised on it. Main thread only.
#ifndef AMBREL_BENCH_RENDER_BENCHGL_H
#define AMBREL_BENCH_RENDER_BENCHGL_H

#include "platform/DeviceImpl.h"
#include "render/gl/HAL.h"

namespace Ambrel {
namespace Render {

struct BenchGlContext {
  Platform::DeviceImpl Device;
  bool Ready = false;
  explicit BenchGlContext(SInt32 size) {
    Platform::ViewConfig config;
    config.Width = size;
    config.Height = size;
    config.Headless = true;
    config.WithHAL = false;  // the benchmarks make their own
    Ready = Device.Init(config) && Device.MakeCurrent() && Device.BeginFrame();
  }
  static BenchGlContext& Get(SInt32 size) {
    static BenchGlContext* sContext = new BenchGlContext(size);
    return *sContext;
  }
};

// A HAL with one reference, or null when its set-up fails.
inline GL::HAL* MakeBenchHal(UInt32 configFlags) {
  GL::HAL* hal = GL::HAL::Create(nullptr);
  HALInitParams params;
  params.ConfigFlags = configFlags;
  if (!hal->InitCaps(params)) {
    hal->Release();
    return nullptr;
  }
  return hal;
}

// Opens frame, scene and a display pass of width x height; closes them.
inline void OpenBenchDisplay(GL::HAL* hal, SInt32 width, SInt32 height) {
  hal->BeginFrame();
  hal->BeginScene();
  HALViewport vp;
  vp.BufferWidth = vp.Width = width;
  vp.BufferHeight = vp.Height = height;
  hal->beginDisplay(Color(), vp);
}

inline void CloseBenchDisplay(GL::HAL* hal) {
  hal->endDisplay();
  hal->EndScene();
  hal->EndFrame();
}

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_BENCH_RENDER_BENCHGL_H
