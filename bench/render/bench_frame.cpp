// Headless frame time of the player's drawing path against the 16.7 ms
// budget of a 60 Hz display: a 1280 x 720 movie of 1,000 sprites, each
// moving its shape every frame (a third solid, a third with a linear
// gradient, a third stroked). One frame is the movie's advance with the
// render-tree capture, the renderer's draw through the GL device and
// glFinish. The first frame tessellates every shape; steady frames reuse
// the cached meshes (the moves are translations). The shapes argument is
// how many shapes the sprites show: 3 (the kinds above), or 1 (every
// sprite the solid one, instances that share one mesh).
#include "platform/DeviceImpl.h"
#include "platform/FrameDrawer.h"
#include "movie/display/MovieImpl.h"
#include "tests/movie/display/TestScriptRoot.h"
#include "tests/movie/display/TimelineTags.h"
#include "tests/movie/load/SwfWriter.h"

#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <memory>

using namespace Ambrel;
using namespace Ambrel::Vyx;
using namespace Ambrel::Vyx::Test;

namespace {

constexpr SInt32 kWidth = 1280, kHeight = 720;
constexpr int kSprites = 1000;
constexpr double kBudgetMs = 1000.0 / 60.0;

// A 40 x 30 rectangle (in twips 800 x 600) from the origin: fills is the
// fill style array, lines the line style array; the path takes fill 1 or
// line 1.
Bytes RectShape(uint16_t id, const Bytes& fills, const Bytes& lines, bool stroked) {
  SwfWriter body;
  body.U16(id).Rect(-20, 820, -20, 620).Raw(fills).Raw(lines);
  body.Bits(stroked ? 0 : 1, 4).Bits(stroked ? 1 : 0, 4);
  body.Bits(0, 1).Bits(0, 1).Bits(stroked, 1).Bits(!stroked, 1).Bits(0, 1).Bits(1, 1).Bits(2, 5).SBits(0, 2).SBits(0, 2);
  body.Bits(1, 1);
  const int32_t edges[4][2] = {{800, 0}, {0, 600}, {-800, 0}, {0, -600}};
  for (const auto& e : edges) {
    const bool vertical = e[0] == 0;
    body.Bits(1, 1).Bits(1, 1).Bits(10, 4).Bits(0, 1).Bits(vertical, 1).SBits(vertical ? e[1] : e[0], 12);
  }
  body.Bits(0, 6).Align();
  return SwfWriter().Tag(2, body).GetBytes();
}

Bytes Shapes() {
  const Bytes solid = SwfWriter().U8(1).U8(0x00).Rgb(0xC03020).GetBytes();
  // Linear, the 32768-twip gradient square scaled to the shape's width.
  const Bytes gradient = SwfWriter()
                             .U8(1)
                             .U8(0x10)
                             .Matrix(true, 1600, 1600, false, 0, 0, 400, 300)
                             .U8(0x02)
                             .U8(0)
                             .Rgb(0x2040FF)
                             .U8(255)
                             .Rgb(0xFFE020)
                             .GetBytes();
  const Bytes noLines = SwfWriter().U8(0).GetBytes();
  const Bytes stroke = SwfWriter().U8(1).U16(60).Rgb(0x108020).GetBytes();
  const Bytes noFills = SwfWriter().U8(0).GetBytes();
  return Concat({RectShape(1, solid, noLines, false), RectShape(2, gradient, noLines, false),
                 RectShape(3, noFills, stroke, true)});
}

// Sprite 10 + k: shape k + 1, moved 10 px right on its second frame.
Bytes MovingSprite(uint16_t id, uint16_t shape) {
  SwfWriter inner;
  inner.Raw(Place(1, shape, 0)).Raw(Ambrel::Test::ShowFrame()).Raw(Move(1, 200)).Raw(Ambrel::Test::ShowFrame()).EndTag();
  return SwfWriter().Tag(39, SwfWriter().U16(id).U16(2).Raw(inner.GetBytes())).GetBytes();
}

Bytes PlaceAt(uint16_t depth, uint16_t id, int32_t tx, int32_t ty) {
  SwfWriter body;
  body.U8(0x02 | 0x04).U16(depth).U16(id).Matrix(false, 0, 0, false, 0, 0, tx, ty);
  return SwfWriter().Tag(26, body).GetBytes();
}

Bytes FrameMovie(int shapes) {
  SwfWriter places;
  for (int i = 0; i < kSprites; ++i) {
    // A 40 x 25 grid over the stage, kinds interleaved.
    const int32_t x = (i % 40) * 32 * 20, y = (i / 40) * 28 * 20;
    places.Raw(PlaceAt(uint16_t(i + 1), uint16_t(10 + i % shapes), x, y));
  }
  const Bytes body =
      Concat({Ambrel::Test::FileAttributes(0x08), Shapes(), MovingSprite(10, 1), MovingSprite(11, 2),
              MovingSprite(12, 3), Background(0xFFFFFF), places.GetBytes(), Ambrel::Test::ShowFrame(),
              Ambrel::Test::End()});
  SwfWriter rest;
  rest.Rect(0, kWidth * 20, 0, kHeight * 20).U16(0x3C00).U16(1).Raw(body);
  SwfWriter file;
  file.Raw("FWS", 3).U8(10).U32(uint32_t(8 + rest.GetSize())).Raw(rest.GetBytes());
  return file.GetBytes();
}

// The movie playing at the device's size, its frames drawn on it.
struct FrameRig {
  Platform::DeviceImpl Device;
  TestMovieFixture Movie;
  bool Ready = false;
  explicit FrameRig(int shapes) {
    Platform::ViewConfig config;
    config.Width = kWidth;
    config.Height = kHeight;
    config.Headless = true;
    if (!Device.Init(config) || !Device.MakeCurrent() || !Movie.LoadAndPlay(FrameMovie(shapes))) return;
    Viewport vp;
    vp.BufferWidth = vp.Width = vp.ScissorWidth = kWidth;
    vp.BufferHeight = vp.Height = vp.ScissorHeight = kHeight;
    Movie.GetMovie()->SetViewport(vp);
    Ready = true;
  }
  ~FrameRig() {
    Movie.GetMovie()->ShutdownRendering(false);
    Platform::DrawMovieFrame(&Device, Movie.GetMovie()->GetDisplayRootHandle());
    Device.ShutdownGraphics();
    Device.ReleaseCurrent();
  }
  bool Frame(float seconds) {
    Movie.GetMovie()->Advance(seconds, 0, true);
    const bool drawn = Platform::DrawMovieFrame(&Device, Movie.GetMovie()->GetDisplayRootHandle());
    glFinish();
    return drawn;
  }
};

// of_budget: the mean frame time over the budget.
void SetBudget(benchmark::State& state) {
  state.counters["of_budget"] = benchmark::Counter(double(state.iterations()) * kBudgetMs / 1000.0,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<FrameRig> rig(new FrameRig(int(state.range(0))));
    if (!rig->Ready) {
      state.SkipWithError("no headless GL device or the movie did not load");
      return;
    }
    state.ResumeTiming();
    if (!rig->Frame(0.0f)) state.SkipWithError("the frame was not drawn");
    state.PauseTiming();
    rig.reset();
    state.ResumeTiming();
  }
  SetBudget(state);
}

void BM_SteadyFrame(benchmark::State& state) {
  FrameRig rig(int(state.range(0)));
  if (!rig.Ready) {
    state.SkipWithError("no headless GL device or the movie did not load");
    return;
  }
  const float dt = rig.Movie.GetMovie()->GetFrameTime();
  rig.Frame(0.0f);
  for (int i = 0; i < 4; ++i) rig.Frame(dt);
  for (auto _ : state) {
    if (!rig.Frame(dt)) {
      state.SkipWithError("the frame was not drawn");
      break;
    }
  }
  SetBudget(state);
}

}  // namespace

BENCHMARK(BM_FirstFrame)->ArgName("shapes")->Arg(3)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_SteadyFrame)->ArgName("shapes")->Arg(3)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
