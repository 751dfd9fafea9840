// The GL HAL's effects on the headless driver (Mesa llvmpipe, EGL
// surfaceless), in one run.
// - Blur filters: a 256 x 256 object (a white square of side 128) blurred
//   by 4, 9 and 20 pixels in one quality pass, its passes run by the
//   precompiled loop programs against the generated programs of a device
//   without fragment loops (caps 0x100 forced). Frames end with glFinish;
//   real time per frame (llvmpipe rasterises on threads of its own).
#include "bench/render/BenchGl.h"

#include <benchmark/benchmark.h>

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

constexpr SInt32 kEffectsSize = 512;

// Blur filters

struct BlurScene {
  GL::HAL* Hal = nullptr;
  MatrixPool* Pool = nullptr;
  Ptr<FilterPrimitive> Prim;

  bool Build(float blurPixels, bool generated) {
    Hal = MakeBenchHal(0);
    if (!Hal) return false;
    if (generated) Hal->GetShaderManager().SetCaps(Hal->GetShaderManager().GetCaps() | GL::ShaderCaps_NoLoops);
    Pool = HeapNew<MatrixPool>(Memory::GetGlobalHeap(), Memory::GetGlobalHeap());
    BlurFilter* blur = new (Memory::GetGlobalHeap()) BlurFilter();
    blur->BlurX = blur->BlurY = blurPixels * 20.0f;
    Ptr<FilterSet> set = Ptr<FilterSet>::Adopt(FilterSet::Create(nullptr, blur));
    blur->Release();
    Prim = Ptr<FilterPrimitive>::Adopt(HeapNew<FilterPrimitive>(
        Memory::GetGlobalHeap(), MatrixPool::CreateHandle2D(Pool, Matrix2D(256, 0, 0, 256, 0, 0)), set.Get()));
    return true;
  }
  // One frame filtering the object afresh (its cache dropped).
  void Frame() {
    const GL::Functions& gl = *Hal->GetFunctions();
    Prim->SetCacheResults(0, nullptr);
    Hal->BeginFrame();
    Hal->BeginScene();
    HALViewport vp;
    vp.BufferWidth = vp.Width = kEffectsSize;
    vp.BufferHeight = vp.Height = kEffectsSize;
    Hal->beginDisplay(Color(), vp);
    Hal->PushFilters(Prim.Get());
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(64, 64, 128, 128);
    gl.ClearColor(1, 1, 1, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.Disable(GL_SCISSOR_TEST);
    Hal->PopFilters();
    Hal->endDisplay();
    Hal->EndScene();
    Hal->EndFrame();
    gl.Finish();
  }
  ~BlurScene() {
    Prim = nullptr;
    if (Hal) Hal->Release();
    HeapDelete(Pool);
  }
};

void BlurPasses(benchmark::State& state, bool generated) {
  if (!BenchGlContext::Get(kEffectsSize).Ready) {
    state.SkipWithError("no headless GL");
    return;
  }
  BlurScene scene;
  if (!scene.Build(float(state.range(0)), generated)) {
    state.SkipWithError("HAL set-up failed");
    return;
  }
  scene.Frame();  // programs built, targets pooled
  for (auto _ : state) scene.Frame();
}

void BM_BlurPrecompiled(benchmark::State& state) { BlurPasses(state, false); }
void BM_BlurGenerated(benchmark::State& state) { BlurPasses(state, true); }
BENCHMARK(BM_BlurPrecompiled)->Arg(4)->Arg(9)->Arg(20)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlurGenerated)->Arg(4)->Arg(9)->Arg(20)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
