// The drawable-bitmap commands fillRect, copyPixels and colorTransform on
// 1024 x 1024 seeded B8G8R8A8 pixels (pixman's a8r8g8b8 in memory), and
// perlinNoise's loop on the same pixels.
// - Software loops (DrawableLoops) against pixman on the same pixels:
//   fillRect against pixman_fill; copyPixels against
//   pixman_image_composite32 with PIXMAN_OP_SRC, and with mergeAlpha
//   against PIXMAN_OP_OVER (seeded alphas, and a source of alpha 255);
//   colorTransform (multipliers 0.5, 0.75, 0.875,
//   1, additions 0.125, 0, 0.25, 0) against two in-place composites, IN
//   through a component-alpha solid mask of the multipliers, then ADD of a
//   solid of the additions. CPU time of the calling thread.
// - GPU: the same commands on drawable images of the GL HAL over the
//   headless device (Mesa llvmpipe), their queue run by the calling thread
//   as its render thread. An iteration records Batch commands, runs the
//   queue (the commands, then one read-back of the changed bitmap into its
//   CPU copy) and ends with glFinish. Real time (llvmpipe rasterises on
//   threads of its own); items are pixels written.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <vector>

#include "bench/render/BenchGl.h"
#include "render/image/DrawableImage.h"
#include "render/image/DrawableImageContext.h"
#include "render/image/DrawableLoops.h"
#include "tests/render/gl/InlineRenderThread.h"

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

constexpr UInt32 kSide = 1024;
constexpr SInt32 kGlSide = 256;  // the headless surface; the bitmaps are targets of their own

// Seeded pixels in a buffer of exactly their size, with the loops' view.
struct BenchPixels {
  std::vector<UInt32> Pixels;
  ImageData Data;
  LoopImage Loop;

  BenchPixels(UInt32 seed, bool opaque) : Pixels(size_t(kSide) * kSide) {
    UInt32 state = seed * 2654435761u + 1;
    for (UInt32& p : Pixels) {
      state = state * 1664525u + 1013904223u;
      p = opaque ? (state | 0xFF000000u) : state;
    }
    Data.Initialize(ImageFormat::B8G8R8A8, 1, 1, false);
    Data.SetPlane(
        0, ImagePlane(kSide, kSide, UPInt(kSide) * 4, Pixels.size() * 4, reinterpret_cast<UInt8*>(Pixels.data())));
    Loop = LoopImage(&Data, PixelAccess::GetSoftware(), opaque);
  }
  pixman_image_t* Pixman() {
    return pixman_image_create_bits(PIXMAN_a8r8g8b8, int(kSide), int(kSide), Pixels.data(), int(kSide * 4));
  }
};

const RectI kWhole(0, 0, SInt32(kSide), SInt32(kSide));

Cxform BenchCxform() {
  Cxform cx;
  const float mult[4] = {0.5f, 0.75f, 0.875f, 1.0f}, add[4] = {0.125f, 0.0f, 0.25f, 0.0f};
  for (int c = 0; c < 4; ++c) {
    cx.M[Cxform::kMult][c] = mult[c];
    cx.M[Cxform::kAdd][c] = add[c];
  }
  return cx;
}

void Pixels(benchmark::State& state) { state.SetItemsProcessed(SInt64(state.iterations()) * kSide * kSide); }

// Software loops and pixman

void BM_FillRectLoop(benchmark::State& state) {
  BenchPixels dest(1, false);
  for (auto _ : state) {
    DrawableLoops::FillRect(dest.Loop, kWhole, 0x8040C020u);
    benchmark::DoNotOptimize(dest.Pixels.data());
  }
  Pixels(state);
}

void BM_FillRectPixman(benchmark::State& state) {
  BenchPixels dest(1, false);
  for (auto _ : state) {
    pixman_fill(dest.Pixels.data(), int(kSide), 32, 0, 0, int(kSide), int(kSide), 0x8040C020u);
    benchmark::DoNotOptimize(dest.Pixels.data());
  }
  Pixels(state);
}

// Argument 0 copies, 1 merges, 2 merges a source whose every pixel has
// alpha 255 (an opaque sprite in a transparent bitmap).
void OpaquePixels(BenchPixels& pixels) {
  for (UInt32& p : pixels.Pixels) p |= 0xFF000000u;
}

void BM_CopyPixelsLoop(benchmark::State& state) {
  const bool merge = state.range(0) != 0;
  BenchPixels dest(1, false), source(2, false);
  if (state.range(0) == 2) OpaquePixels(source);
  for (auto _ : state) {
    DrawableLoops::CopyPixels(dest.Loop, source.Loop, kWhole, PointI(0, 0), LoopImage(), PointI(), merge);
    benchmark::DoNotOptimize(dest.Pixels.data());
  }
  Pixels(state);
}

void BM_CopyPixelsPixman(benchmark::State& state) {
  const bool merge = state.range(0) != 0;
  BenchPixels dest(1, false), source(2, false);
  if (state.range(0) == 2) OpaquePixels(source);
  pixman_image_t* d = dest.Pixman();
  pixman_image_t* s = source.Pixman();
  for (auto _ : state) {
    pixman_image_composite32(merge ? PIXMAN_OP_OVER : PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, int(kSide),
                             int(kSide));
    benchmark::DoNotOptimize(dest.Pixels.data());
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
  Pixels(state);
}

void BM_ColorTransformLoop(benchmark::State& state) {
  BenchPixels dest(1, false);
  const Cxform cx = BenchCxform();
  for (auto _ : state) {
    DrawableLoops::ColorTransform(dest.Loop, dest.Loop, kWhole, PointI(0, 0), cx);
    benchmark::DoNotOptimize(dest.Pixels.data());
  }
  Pixels(state);
}

void BM_ColorTransformPixman(benchmark::State& state) {
  BenchPixels dest(1, false);
  pixman_image_t* d = dest.Pixman();
  const pixman_color_t white = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  const pixman_color_t mult = {0x8000, 0xC000, 0xE000, 0xFFFF}, add = {0x2000, 0, 0x4000, 0};
  pixman_image_t* one = pixman_image_create_solid_fill(&white);
  pixman_image_t* mask = pixman_image_create_solid_fill(&mult);
  pixman_image_set_component_alpha(mask, 1);
  pixman_image_t* plus = pixman_image_create_solid_fill(&add);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_IN_REVERSE, one, mask, d, 0, 0, 0, 0, 0, 0, int(kSide), int(kSide));
    pixman_image_composite32(PIXMAN_OP_ADD, plus, nullptr, d, 0, 0, 0, 0, 0, 0, int(kSide), int(kSide));
    benchmark::DoNotOptimize(dest.Pixels.data());
  }
  pixman_image_unref(plus);
  pixman_image_unref(mask);
  pixman_image_unref(one);
  pixman_image_unref(d);
  Pixels(state);
}

// perlinNoise(100, 100, 10 octaves, seed 0, stitched, fractal, all four
// channels): cells from a fiftieth of a pixel to five pixels across.
void BM_PerlinNoiseLoop(benchmark::State& state) {
  BenchPixels dest(1, false);
  PerlinNoiseParams params;
  params.BaseX = params.BaseY = 100.0f;
  params.Octaves = 10;
  params.Stitch = params.Fractal = true;
  params.Channels = 15;
  for (auto _ : state) {
    DrawableLoops::PerlinNoise(dest.Loop, params);
    benchmark::DoNotOptimize(dest.Pixels.data());
  }
  Pixels(state);
}

BENCHMARK(BM_FillRectLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PerlinNoiseLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillRectPixman)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyPixelsLoop)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyPixelsPixman)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColorTransformLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColorTransformPixman)->Unit(benchmark::kMicrosecond);

// GPU

// Drawable images of one context over a HAL on the headless device.
struct GpuImages {
  GL::HAL* Hal = nullptr;
  InlineRenderThread* Thread = nullptr;
  DrawableImageContext* Context = nullptr;

  bool Init() {
    if (!BenchGlContext::Get(kGlSide).Ready) return false;
    Hal = MakeBenchHal(0);
    if (!Hal) return false;
    Thread = new InlineRenderThread(Hal);
    Context = DrawableImageContext::Create(nullptr, Thread, nullptr);
    return Context != nullptr;
  }
  // A bitmap holding pixels, its first upload done.
  Ptr<DrawableImage> Make(const BenchPixels& pixels) {
    UInt32 color = 0;
    Ptr<DrawableImage> image = Ptr<DrawableImage>::Adopt(DrawableImage::Create(
        Hal->GetTextureManager()->GetDefaultFormat(), SizeU(kSide, kSide), !pixels.Loop.Opaque, &color, Context));
    if (!image) return image;
    struct Source : DrawablePixelSource {
      const std::vector<UInt32>* Values;
      UPInt Used = 0;
      UPInt GetCount() const override { return Values->size(); }
      UInt32 Next() override { return Used < Values->size() ? (*Values)[Used++] : 0; }
    } source;
    source.Values = &pixels.Pixels;
    if (!image->SetPixels(kWhole, &source)) return Ptr<DrawableImage>();
    return image;
  }
  void Run(DrawableImage* image) {
    image->GetQueue()->ExecuteAndWait();
    Hal->GetFunctions()->Finish();
  }
  ~GpuImages() {
    if (Context) {
      Context->OnShutdown(true);
      Context->Release();
    }
    delete Thread;
    if (Hal) Hal->Release();
  }
};

template <typename Op>
void GpuCommand(benchmark::State& state, bool withSource, Op op) {
  GpuImages gpu;
  if (!gpu.Init()) return state.SkipWithError("no headless GL");
  BenchPixels destPixels(1, false), sourcePixels(2, false);
  Ptr<DrawableImage> dest = gpu.Make(destPixels);
  Ptr<DrawableImage> source = withSource ? gpu.Make(sourcePixels) : Ptr<DrawableImage>();
  if (!dest || (withSource && !source)) return state.SkipWithError("no drawable image");
  const SInt64 batch = state.range(0);
  // The first run uploads the pixels and makes the targets.
  op(dest.Get(), source.Get());
  gpu.Run(dest.Get());
  for (auto _ : state) {
    for (SInt64 i = 0; i < batch; ++i) op(dest.Get(), source.Get());
    gpu.Run(dest.Get());
  }
  state.SetItemsProcessed(SInt64(state.iterations()) * batch * kSide * kSide);
}

void BM_FillRectGPU(benchmark::State& state) {
  GpuCommand(state, false, [](DrawableImage* d, DrawableImage*) { d->FillRect(kWhole, 0x8040C020u); });
}

void BM_CopyPixelsGPU(benchmark::State& state) {
  const bool merge = state.range(1) != 0;
  GpuCommand(state, true, [merge](DrawableImage* d, DrawableImage* s) {
    d->CopyPixels(s, kWhole, PointI(0, 0), nullptr, nullptr, merge);
  });
}

void BM_ColorTransformGPU(benchmark::State& state) {
  const Cxform cx = BenchCxform();
  GpuCommand(state, false, [&cx](DrawableImage* d, DrawableImage*) { d->ColorTransform(kWhole, cx); });
}

BENCHMARK(BM_FillRectGPU)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyPixelsGPU)
    ->Args({1, 0})
    ->Args({16, 0})
    ->Args({1, 1})
    ->Args({16, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColorTransformGPU)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
