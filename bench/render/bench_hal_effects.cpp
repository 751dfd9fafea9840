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
// - Masks and blend modes: a 1280 x 720 scene on white of 200 squares of
//   48 pixels, each clipped by its own mask (a 48-pixel square offset by
//   half its side), and 200 squares at alpha 0.5 in multiply, screen and
//   add in turn, drawn by the HAL into a texture target with a stencil
//   buffer against cairo drawing it on an ARGB32 image surface
//   (cairo_clip, CAIRO_OPERATOR_MULTIPLY, _SCREEN, _ADD). Real time per
//   frame; the HAL's frames end with glFinish.
#include "bench/render/BenchGl.h"
#include "render/gl/Texture.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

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
    OpenBenchDisplay(Hal, kEffectsSize, kEffectsSize);
    Hal->PushFilters(Prim.Get());
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(64, 64, 128, 128);
    gl.ClearColor(1, 1, 1, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.Disable(GL_SCISSOR_TEST);
    Hal->PopFilters();
    CloseBenchDisplay(Hal);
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
// Masks and blend modes

constexpr UInt32 kSceneWidth = 1280, kSceneHeight = 720;
constexpr UInt32 kSceneSquares = 200;
constexpr float kSquareSide = 48;

struct SceneSquare {
  float X, Y;
  UInt32 Color;  // 0xAARRGGBB
  UInt32 Mode;   // blend mode: 1 masked, 3 multiply, 4 screen, 8 add
};

// 200 masked squares, then 200 blended ones, at fixed pseudo-random places.
std::vector<SceneSquare> MakeScene() {
  std::vector<SceneSquare> squares;
  UInt32 seed = 12345;
  auto next = [&seed](UInt32 range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  static const UInt32 kBlendModes[3] = {3, 4, 8};
  for (UInt32 i = 0; i < 2 * kSceneSquares; ++i) {
    SceneSquare s;
    s.X = float(next(kSceneWidth - 64));
    s.Y = float(next(kSceneHeight - 64));
    const bool masked = i < kSceneSquares;
    s.Color = (masked ? 0xFF000000u : 0x80000000u) | (next(0x1000000));
    s.Mode = masked ? 1 : kBlendModes[i % 3];
    squares.push_back(s);
  }
  return squares;
}

struct MaskBlendScene {
  GL::HAL* Hal = nullptr;
  MatrixPool* Pool = nullptr;
  Ptr<TextureBase> Texture;
  RenderTarget* Target = nullptr;
  Ptr<Mesh> UnitMesh;
  std::vector<Ptr<Primitive>> Squares;
  std::vector<Ptr<Primitive>> MaskShapes;
  std::vector<Ptr<MaskPrimitive>> Masks;
  std::vector<SceneSquare> Layout;

  Primitive* MakeSquare(GL::MeshCacheItem* item, const VertexFormat* format, UInt32 color, const RectF& r) {
    Ptr<PrimitiveFill> fill =
        Ptr<PrimitiveFill>::Adopt(HeapNew<PrimitiveFill>(Memory::GetGlobalHeap(), UInt32(kFill_SolidColor), color));
    Primitive* prim = HeapNew<Primitive>(Memory::GetGlobalHeap(), fill.Get());
    prim->InsertInstance(0, MatrixPool::CreateHandle2D(Pool, Matrix2D(r.x2 - r.x1, 0, 0, r.y2 - r.y1, r.x1, r.y1)),
                         UnitMesh.Get());
    prim->AddItem(item, kBatch_Single, format, 0, 1);
    prim->SetHasMeshes(true);
    return prim;
  }

  bool Build() {
    Hal = MakeBenchHal(0);
    if (!Hal) return false;
    Pool = HeapNew<MatrixPool>(Memory::GetGlobalHeap(), Memory::GetGlobalHeap());
    Texture = Ptr<TextureBase>::Adopt(Hal->GetTextureManager()->CreateTexture(
        ImageFormat::R8G8B8A8, 1, SizeU(kSceneWidth, kSceneHeight), 0, nullptr, nullptr));
    if (!Texture) return false;
    Target = Hal->createRenderTarget(Texture.Get(), true);
    if (!Target || !Target->GetDepthStencil()) return false;
    // One unit square in the cache; every square places it with its matrix.
    const VertexFormat *single, *batch, *instanced;
    Hal->MapVertexFormat(kFill_SolidColor, &kShapeVertexFormat, &single, &batch, &instanced, 0);
    if (!single) return false;
    UnitMesh = Ptr<Mesh>::Adopt(HeapNew<Mesh>(Memory::GetGlobalHeap()));
    UnitMesh->pFormat = single;
    Render::MeshCacheItem* item = nullptr;
    UInt8* v = nullptr;
    UInt16* idx = nullptr;
    Mesh* m = UnitMesh.Get();
    if (Hal->GetGLMeshCache().AllocCacheItem(&item, &v, &idx, nullptr, &m, 1, 4 * single->Size, 4, 6, false) !=
        kMCAlloc_Success)
      return false;
    const ShapeVertex corners[4] = {{0, 0, 0, 255, 0, {0, 0}}, {1, 0, 0, 255, 0, {0, 0}}, {1, 1, 0, 255, 0, {0, 0}},
                                    {0, 1, 0, 255, 0, {0, 0}}};
    ConvertVertices(kShapeVertexFormat, corners, *single, v, 4);
    const UInt16 indices[6] = {0, 1, 2, 0, 2, 3};
    memcpy(idx, indices, sizeof(indices));
    Hal->GetGLMeshCache().UnlockBuffers();
    GL::MeshCacheItem* glItem = static_cast<GL::MeshCacheItem*>(item);
    Layout = MakeScene();
    for (const SceneSquare& s : Layout) {
      const RectF square(s.X, s.Y, s.X + kSquareSide, s.Y + kSquareSide);
      Squares.push_back(Ptr<Primitive>::Adopt(MakeSquare(glItem, single, s.Color, square)));
      if (s.Mode != 1) continue;
      const float h = kSquareSide / 2;
      const RectF clip(s.X + h, s.Y + h, s.X + h + kSquareSide, s.Y + h + kSquareSide);
      MaskShapes.push_back(Ptr<Primitive>::Adopt(MakeSquare(glItem, single, 0xFFFFFFFFu, clip)));
      Ptr<MaskPrimitive> mask = Ptr<MaskPrimitive>::Adopt(HeapNew<MaskPrimitive>(Memory::GetGlobalHeap(), 0u));
      mask->InsertMatrix(0, MatrixPool::CreateHandle2D(Pool, Matrix2D(kSquareSide, 0, 0, kSquareSide, clip.x1, clip.y1)));
      Masks.push_back(mask);
    }
    return true;
  }
  void Frame() {
    OpenBenchDisplay(Hal, SInt32(kSceneWidth), SInt32(kSceneHeight));
    Hal->PushRenderTarget(RectF(0, 0, float(kSceneWidth), float(kSceneHeight)), Target, 1);
    Hal->clearSolidRectangle(RectI(0, 0, SInt32(kSceneWidth), SInt32(kSceneHeight)), Color(255, 255, 255, 255));
    for (UPInt i = 0; i < Layout.size(); ++i) {
      const SceneSquare& s = Layout[i];
      if (s.Mode == 1) {
        Hal->PushMask_BeginSubmit(Masks[i].Get());
        Hal->DrawProcessedPrimitive(MaskShapes[i].Get(), nullptr, nullptr);
        Hal->EndMaskSubmit();
        Hal->DrawProcessedPrimitive(Squares[i].Get(), nullptr, nullptr);
        Hal->PopMask();
      } else {
        Hal->applyBlendMode(s.Mode, false, false);
        Hal->DrawProcessedPrimitive(Squares[i].Get(), nullptr, nullptr);
      }
    }
    Hal->applyBlendMode(0, false, false);
    Hal->PopRenderTarget(0);
    CloseBenchDisplay(Hal);
    Hal->GetFunctions()->Finish();
  }
  ~MaskBlendScene() {
    Squares.clear();
    MaskShapes.clear();
    Masks.clear();
    UnitMesh = nullptr;
    Texture = nullptr;
    if (Hal) Hal->Release();
    HeapDelete(Pool);
  }
};

void BM_MaskBlendSceneHAL(benchmark::State& state) {
  if (!BenchGlContext::Get(kEffectsSize).Ready) {
    state.SkipWithError("no headless GL");
    return;
  }
  MaskBlendScene scene;
  if (!scene.Build()) {
    state.SkipWithError("HAL set-up failed");
    return;
  }
  scene.Frame();  // programs built
  for (auto _ : state) scene.Frame();
}

void BM_MaskBlendSceneCairo(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSceneWidth, kSceneHeight);
  cairo_t* cr = cairo_create(surface);
  const std::vector<SceneSquare> layout = MakeScene();
  auto setColor = [cr](UInt32 c) {
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                          (c >> 24) / 255.0);
  };
  for (auto _ : state) {
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (const SceneSquare& s : layout) {
      if (s.Mode == 1) {
        const double h = kSquareSide / 2;
        cairo_save(cr);
        cairo_rectangle(cr, s.X + h, s.Y + h, kSquareSide, kSquareSide);
        cairo_clip(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        setColor(s.Color);
        cairo_rectangle(cr, s.X, s.Y, kSquareSide, kSquareSide);
        cairo_fill(cr);
        cairo_restore(cr);
      } else {
        cairo_set_operator(cr, s.Mode == 3 ? CAIRO_OPERATOR_MULTIPLY
                               : s.Mode == 4 ? CAIRO_OPERATOR_SCREEN
                                             : CAIRO_OPERATOR_ADD);
        setColor(s.Color);
        cairo_rectangle(cr, s.X, s.Y, kSquareSide, kSquareSide);
        cairo_fill(cr);
      }
    }
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

BENCHMARK(BM_MaskBlendSceneHAL)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MaskBlendSceneCairo)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
