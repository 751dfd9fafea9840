// The GL HAL's effects on the headless driver (Mesa llvmpipe, EGL
// surfaceless), in one run.
// - Blur filters: a 256 x 256 object (a white square of side 128) blurred
//   by 4, 9 and 20 pixels in one quality pass, its passes run by the
//   precompiled loop programs against the generated programs of a device
//   without fragment loops (caps 0x100 forced). Frames end with glFinish;
//   real time per frame (llvmpipe rasterises on threads of its own).
// - Uploads of an N x N image (N = 256 and 1024): GL::Texture::Update
//   from an RGBA raw image (no conversion) and from a BGRA one (swapped
//   into the row's layout through the CPU copy), against glTexImage2D of
//   the same RGBA bytes into the same texture; and UpdateRects of a 64 x
//   64 rectangle (converted into the CPU copy, its rows uploaded)
//   against glTexSubImage2D of the rectangle. Each iteration ends with
//   glFinish; the counter is CPU time of the calling thread.
#include "bench/render/BenchGl.h"
#include "render/gl/Texture.h"

#include <benchmark/benchmark.h>

#include <vector>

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

// Uploads

// One HAL for the upload benchmarks.
struct Context {
  GL::HAL* Hal = nullptr;
  bool Ready = false;
  Context() {
    if (!BenchGlContext::Get(kEffectsSize).Ready) return;
    Hal = MakeBenchHal(0);
    Ready = Hal != nullptr;
  }
  static Context& Get() {
    static Context* sContext = new Context();
    return *sContext;
  }
  // Other benchmarks' HALs bind textures behind this one's unit cache.
  GL::TextureManager* Manager() const {
    GL::TextureManager* manager = static_cast<GL::TextureManager*>(Hal->GetTextureManager());
    manager->ForgetBindings();
    return manager;
  }
  const GL::Functions& GL() const { return *Hal->GetFunctions(); }
};

Ptr<RawImage> MakeImage(UInt32 format, UInt32 n) {
  Ptr<RawImage> image = Ptr<RawImage>::Adopt(RawImage::Create(format, 1, SizeU(n, n), 0));
  if (!image) return image;
  ImagePlane plane;
  image->GetImageData().GetPlane(0, &plane);
  for (UPInt i = 0; i < plane.DataSize; ++i) plane.pData[i] = UInt8(i * 7);
  return image;
}

// GL::Texture::Update from an image of format (1 RGBA, 2 BGRA).
void BM_TextureUpdate(benchmark::State& state) {
  Context& c = Context::Get();
  if (!c.Ready) return state.SkipWithError("no headless GL");
  const UInt32 n = UInt32(state.range(0)), format = UInt32(state.range(1));
  Ptr<RawImage> image = MakeImage(format, n);
  Ptr<TextureBase> t =
      Ptr<TextureBase>::Adopt(c.Manager()->CreateTexture(format, 1, SizeU(n, n), 0, image.Get(), nullptr));
  if (!t) return state.SkipWithError("no texture");
  for (auto _ : state) {
    if (!t->Update()) return state.SkipWithError("update failed");
    c.GL().Finish();
  }
  state.SetBytesProcessed(SInt64(state.iterations()) * n * n * 4);
}

// glTexImage2D of the RGBA bytes into a texture of the same size.
void BM_PlainTexImage2D(benchmark::State& state) {
  Context& c = Context::Get();
  if (!c.Ready) return state.SkipWithError("no headless GL");
  const UInt32 n = UInt32(state.range(0));
  Ptr<RawImage> image = MakeImage(ImageFormat::R8G8B8A8, n);
  ImagePlane plane;
  image->GetImageData().GetPlane(0, &plane);
  const GL::Functions& gl = c.GL();
  GLuint name = 0;
  gl.GenTextures(1, &name);
  gl.BindTexture(GL_TEXTURE_2D, name);
  for (auto _ : state) {
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(n), GLsizei(n), 0, GL_RGBA, GL_UNSIGNED_BYTE, plane.pData);
    gl.Finish();
  }
  gl.DeleteTextures(1, &name);
  c.Manager()->ForgetBindings();
  state.SetBytesProcessed(SInt64(state.iterations()) * n * n * 4);
}

// UpdateRects of a 64 x 64 RGBA rectangle at (16, 16).
void BM_TextureUpdateRect(benchmark::State& state) {
  Context& c = Context::Get();
  if (!c.Ready) return state.SkipWithError("no headless GL");
  const UInt32 n = UInt32(state.range(0));
  Ptr<TextureBase> t =
      Ptr<TextureBase>::Adopt(c.Manager()->CreateTexture(ImageFormat::R8G8B8A8, 1, SizeU(n, n), 0, nullptr, nullptr));
  if (!t) return state.SkipWithError("no texture");
  std::vector<UInt8> src(64 * 64 * 4, 0x5A);
  TextureUpdateRect rect;
  rect.SourcePlane = ImagePlane(64, 64, 256, src.size(), src.data());
  rect.DestRect = RectI(16, 16, 80, 80);
  for (auto _ : state) {
    if (!t->UpdateRects(&rect, 1, 0)) return state.SkipWithError("update failed");
    c.GL().Finish();
  }
}

// glTexSubImage2D of the same rectangle.
void BM_PlainTexSubImage2D(benchmark::State& state) {
  Context& c = Context::Get();
  if (!c.Ready) return state.SkipWithError("no headless GL");
  const UInt32 n = UInt32(state.range(0));
  const GL::Functions& gl = c.GL();
  GLuint name = 0;
  gl.GenTextures(1, &name);
  gl.BindTexture(GL_TEXTURE_2D, name);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(n), GLsizei(n), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  std::vector<UInt8> src(64 * 64 * 4, 0x5A);
  for (auto _ : state) {
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 16, 16, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, src.data());
    gl.Finish();
  }
  gl.DeleteTextures(1, &name);
  c.Manager()->ForgetBindings();
}

BENCHMARK(BM_TextureUpdate)
    ->Args({256, ImageFormat::R8G8B8A8})
    ->Args({256, ImageFormat::B8G8R8A8})
    ->Args({1024, ImageFormat::R8G8B8A8})
    ->Args({1024, ImageFormat::B8G8R8A8})
    
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainTexImage2D)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextureUpdateRect)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainTexSubImage2D)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace
