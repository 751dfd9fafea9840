// Headless frame time of the player's drawing path against the 16.7 ms
// budget of a 60 Hz display: a 1280 x 720 movie of 1,000 sprites, each
// moving its shape every frame (a third solid, a third with a linear
// gradient, a third stroked). One frame is the movie's advance with the
// render-tree capture, the renderer's draw through the GL device and
// glFinish. The first frame tessellates every shape; steady frames reuse
// the cached meshes (the moves are translations). The shapes argument is
// how many shapes the sprites show: 3 (the kinds above), or 1 (every
// sprite the solid one, instances that share one mesh).
//
// BM_MovingShapes plays a second movie of that many sprites (1,000 at
// full size, 10,000 at 35%), each moving one of 24 shapes every frame:
// rectangles and circles, a third with solid colours, the rest with
// linear (rectangles) or radial (circles) gradients of 16 kinds. The
// counters give the layers tessellated, the shapes and the bundles drawn,
// the bundles kept from the frame before, the batch meshes made, the
// device's draw calls and triangles, and the vertex bytes written into
// the mesh cache and drawn from client memory, per frame. gl_buffers 1
// runs the device with the core sync objects named as GL_APPLE_sync, its
// meshes kept in GL buffers.
#include "platform/DeviceImpl.h"
#include "platform/FrameDrawer.h"
#include "render/front/Renderer.h"
#include "render/gl/HAL.h"
#include "movie/display/MovieImpl.h"
#include "tests/movie/display/TestScriptRoot.h"
#include "tests/movie/display/TimelineTags.h"
#include "tests/movie/load/SwfWriter.h"

#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <cmath>
#include <memory>
#include <vector>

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

// A shape of one fill style (fills holds the array) outlined by a closed
// path from start: straight edges where a point has no control, else
// quadratic curves through the control to the anchor.
struct PathPoint {
  int32_t X, Y;
  bool Curve;
  int32_t CX, CY;
};
Bytes FilledShape(uint16_t id, const Bytes& fills, int32_t sx, int32_t sy, const std::vector<PathPoint>& path,
                  int32_t x1, int32_t x2, int32_t y1, int32_t y2) {
  SwfWriter body;
  body.U16(id).Rect(x1, x2, y1, y2).Raw(fills).U8(0);
  body.Bits(1, 4).Bits(0, 4);
  body.Bits(0, 1).Bits(0, 1).Bits(0, 1).Bits(1, 1).Bits(0, 1).Bits(1, 1).Bits(13, 5).SBits(sx, 13).SBits(sy, 13);
  body.Bits(1, 1);
  int32_t x = sx, y = sy;
  for (const PathPoint& p : path) {
    if (p.Curve) {
      body.Bits(1, 1).Bits(0, 1).Bits(12, 4);
      body.SBits(p.CX - x, 14).SBits(p.CY - y, 14).SBits(p.X - p.CX, 14).SBits(p.Y - p.CY, 14);
    } else {
      body.Bits(1, 1).Bits(1, 1).Bits(12, 4).Bits(1, 1).SBits(p.X - x, 14).SBits(p.Y - y, 14);
    }
    x = p.X, y = p.Y;
  }
  body.Bits(0, 6).Align();
  return SwfWriter().Tag(2, body).GetBytes();
}

// A fill style array of one style: solid rgb, or a two-stop gradient
// (type 0x10 linear, 0x12 radial) over the 32768-twip square scaled by
// scale (16.16) and centred at (cx, cy).
Bytes SolidFill(uint32_t rgb) { return SwfWriter().U8(1).U8(0x00).Rgb(rgb).GetBytes(); }
Bytes GradientFill(uint8_t type, int32_t scale, int32_t cx, int32_t cy, uint32_t from, uint32_t to) {
  return SwfWriter()
      .U8(1)
      .U8(type)
      .Matrix(true, scale, scale, false, 0, 0, cx, cy)
      .U8(0x02)
      .U8(0)
      .Rgb(from)
      .U8(255)
      .Rgb(to)
      .GetBytes();
}

// 800 x 600 twips from the origin.
Bytes Rectangle(uint16_t id, const Bytes& fills) {
  return FilledShape(id, fills, 0, 0, {{800, 0, false, 0, 0}, {800, 600, false, 0, 0}, {0, 600, false, 0, 0}, {0, 0, false, 0, 0}},
                     0, 800, 0, 600);
}

// Radius 300 twips about (300, 300), eight quadratic curves.
Bytes Circle(uint16_t id, const Bytes& fills) {
  std::vector<PathPoint> path;
  const double r = 300, c = 300, pi = 3.14159265358979, rc = r / std::cos(pi / 8);
  for (int k = 1; k <= 8; ++k) {
    const double a = k * pi / 4, m = a - pi / 8;
    path.push_back({int32_t(std::lround(c + r * std::cos(a))), int32_t(std::lround(c + r * std::sin(a))), true,
                    int32_t(std::lround(c + rc * std::cos(m))), int32_t(std::lround(c + rc * std::sin(m)))});
  }
  path.back().X = 600, path.back().Y = 300;
  return FilledShape(id, fills, 600, 300, path, 0, 600, 0, 600);
}

constexpr int kMovingKinds = 24;

// Shapes 1..24: four solid rectangles, four solid circles, eight linear
// rectangles and eight radial circles, the gradients each of their own
// colours.
Bytes MovingShapes() {
  std::vector<Bytes> parts;
  for (int k = 0; k < kMovingKinds; ++k) {
    const uint16_t id = uint16_t(k + 1);
    const uint32_t a = 0x204080u + 0x1F3711u * uint32_t(k), b = 0xFFE020u - 0x0B1907u * uint32_t(k);
    if (k < 4)
      parts.push_back(Rectangle(id, SolidFill(a & 0xFFFFFF)));
    else if (k < 8)
      parts.push_back(Circle(id, SolidFill(a & 0xFFFFFF)));
    else if (k < 16)
      parts.push_back(Rectangle(id, GradientFill(0x10, 1600, 400, 300, a & 0xFFFFFF, b & 0xFFFFFF)));
    else
      parts.push_back(Circle(id, GradientFill(0x12, 1200, 300, 300, a & 0xFFFFFF, b & 0xFFFFFF)));
  }
  SwfWriter all;
  for (const Bytes& p : parts) all.Raw(p);
  return all.GetBytes();
}

// PlaceObject2 of id at depth, scaled by scale (16.16) and moved to
// (tx, ty).
Bytes PlaceScaled(uint16_t depth, uint16_t id, int32_t scale, int32_t tx, int32_t ty) {
  SwfWriter body;
  body.U8(0x02 | 0x04).U16(depth).U16(id).Matrix(scale != 0x10000, scale, scale, false, 0, 0, tx, ty);
  return SwfWriter().Tag(26, body).GetBytes();
}

// count sprites on a grid over the stage, sprite 100 + k showing shape
// k + 1 moving.
Bytes MovingShapesMovie(int count) {
  const bool small = count > 1000;
  const int columns = small ? 125 : 40, rows = (count + columns - 1) / columns;
  const int32_t scale = small ? 22938 : 0x10000;
  std::vector<Bytes> parts = {Ambrel::Test::FileAttributes(0x08), MovingShapes()};
  for (int k = 0; k < kMovingKinds; ++k) parts.push_back(MovingSprite(uint16_t(100 + k), uint16_t(k + 1)));
  parts.push_back(Background(0xFFFFFF));
  SwfWriter places;
  for (int i = 0; i < count; ++i) {
    const int32_t x = (i % columns) * kWidth * 20 / columns, y = (i / columns) * kHeight * 20 / rows;
    places.Raw(PlaceScaled(uint16_t(i + 1), uint16_t(100 + i % kMovingKinds), scale, x, y));
  }
  parts.push_back(places.GetBytes());
  parts.push_back(Ambrel::Test::ShowFrame());
  parts.push_back(Ambrel::Test::End());
  SwfWriter body;
  for (const Bytes& p : parts) body.Raw(p);
  SwfWriter rest;
  rest.Rect(0, kWidth * 20, 0, kHeight * 20).U16(0x3C00).U16(1).Raw(body.GetBytes());
  SwfWriter file;
  file.Raw("FWS", 3).U8(10).U32(uint32_t(8 + rest.GetSize())).Raw(rest.GetBytes());
  return file.GetBytes();
}

// The movie playing at the device's size, its frames drawn on it.
struct FrameRig {
  Platform::DeviceImpl Device;
  TestMovieFixture Movie;
  bool Ready = false;
  explicit FrameRig(int shapes) : FrameRig(FrameMovie(shapes)) {}
  explicit FrameRig(const Bytes& movie, bool glBuffers = false) {
    Platform::ViewConfig config;
    config.Width = kWidth;
    config.Height = kHeight;
    config.Headless = true;
    config.CoreSyncAsExtensions = glBuffers;
    if (!Device.Init(config) || !Device.MakeCurrent() || !Movie.LoadAndPlay(movie)) return;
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

void BM_MovingShapes(benchmark::State& state) {
  FrameRig rig(MovingShapesMovie(int(state.range(0))), state.range(1) != 0);
  if (!rig.Ready) {
    state.SkipWithError("no headless GL device or the movie did not load");
    return;
  }
  const float dt = rig.Movie.GetMovie()->GetFrameTime();
  rig.Frame(0.0f);
  for (int i = 0; i < 4; ++i) rig.Frame(dt);
  double generated = 0, bundles = 0, kept = 0, built = 0, drawn = 0, calls = 0, triangles = 0, clientBytes = 0;
  const Render::GL::MeshCache* cache = &rig.Device.GetGLHAL()->GetGLMeshCache();
  const UInt64 writtenBefore = cache->GetBytesWritten();
  for (auto _ : state) {
    if (!rig.Frame(dt)) {
      state.SkipWithError("the frame was not drawn");
      break;
    }
    const Render::RendererStats& stats = rig.Device.GetRenderer()->GetStats();
    generated += stats.MeshesGenerated;
    bundles += stats.BundlesDrawn;
    kept += stats.BundlesKept;
    built += stats.BatchesBuilt;
    drawn += stats.NodesDrawn;
    const Render::HALRenderStats& hal = rig.Device.GetHAL()->GetStats();
    calls += hal.DrawCalls;
    triangles += hal.Triangles;
    clientBytes += hal.ClientArrayBytes;
  }
  state.counters["tessellated"] = benchmark::Counter(generated, benchmark::Counter::kAvgIterations);
  state.counters["drawn"] = benchmark::Counter(drawn, benchmark::Counter::kAvgIterations);
  state.counters["bundles"] = benchmark::Counter(bundles, benchmark::Counter::kAvgIterations);
  state.counters["kept"] = benchmark::Counter(kept, benchmark::Counter::kAvgIterations);
  state.counters["batches_made"] = benchmark::Counter(built, benchmark::Counter::kAvgIterations);
  state.counters["draw_calls"] = benchmark::Counter(calls, benchmark::Counter::kAvgIterations);
  state.counters["triangles"] = benchmark::Counter(triangles, benchmark::Counter::kAvgIterations);
  // Vertex bytes per frame: written into the mesh cache, and drawn from
  // client memory (copied by the driver).
  state.counters["mesh_bytes"] =
      benchmark::Counter(double(cache->GetBytesWritten() - writtenBefore), benchmark::Counter::kAvgIterations);
  state.counters["client_bytes"] = benchmark::Counter(clientBytes, benchmark::Counter::kAvgIterations);
  SetBudget(state);
}

}  // namespace

BENCHMARK(BM_FirstFrame)->ArgName("shapes")->Arg(3)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_SteadyFrame)->ArgName("shapes")->Arg(3)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MovingShapes)
    ->ArgNames({"shapes", "gl_buffers"})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
