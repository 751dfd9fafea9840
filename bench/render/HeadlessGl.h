// The headless GL context of the GL benchmarks (EGL surfaceless on the
// platform device): one per program, current on the benchmark thread.
#ifndef AMBREL_BENCH_RENDER_HEADLESSGL_H
#define AMBREL_BENCH_RENDER_HEADLESSGL_H

#include "platform/DeviceImpl.h"

namespace Ambrel {

struct HeadlessGl {
  static constexpr SInt32 kSize = 256;
  Platform::DeviceImpl Device;
  bool Ready = false;

  HeadlessGl() {
    Platform::ViewConfig config;
    config.Width = kSize;
    config.Height = kSize;
    config.Headless = true;
    config.WithHAL = false;  // the benchmarks make their own
    Ready = Device.Init(config) && Device.MakeCurrent() && Device.BeginFrame();
  }
  // Made on first use and kept to the end of the program.
  static HeadlessGl& Get() {
    static HeadlessGl* sContext = new HeadlessGl();
    return *sContext;
  }
};

}  // namespace Ambrel

#endif  // AMBREL_BENCH_RENDER_HEADLESSGL_H
