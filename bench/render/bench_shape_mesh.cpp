// Shape point tests against cairo on the same shapes in one run, one point
// per iteration from a fixed set of 4,096 random points over the shape's
// box (a quarter to a half of them inside):
// - fills: HitTestFills (even-odd, exact crossings) against cairo_in_fill
//   (even-odd) on a circle of four cubics, a closed path of 40 random
//   quadratics and one of 40 random cubics;
// - strokes: HitTestStrokes with a toolkit (miter joins through the
//   stroker's outline, round ones by distance) against cairo_in_stroke with
//   the same width, joins, caps and miter limit, on a 14-point star and a
//   40-point zigzag.
// Counter: tests per second. Cairo answers from its own path (quadratics
// raised to cubics), flattened at its default tolerance 0.1.
#include "render/tess/ShapeHitTesting.h"
#include "tests/render/ListShape.h"
#include "tests/render/tess/CairoShapePath.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <random>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

constexpr int kPointCount = 4096;

struct BenchShape {
  std::vector<ListShape::Path> Paths;
  LineStyle Style;
  cairo_line_join_t Join = CAIRO_LINE_JOIN_ROUND;
  cairo_line_cap_t Cap = CAIRO_LINE_CAP_ROUND;
};

BenchShape MakeShape(int which) {
  BenchShape s;
  std::mt19937 rng(17 + which);
  std::uniform_real_distribution<float> r(0, 400);
  switch (which) {
    case 0: {  // circle of cubics
      const float k = 110.45695f;
      s.Paths.push_back({true, {0, 1, 0}, 400, 200,
                         {{kEdge_Cubic, {400, 200 + k, 200 + k, 400, 200, 400}},
                          {kEdge_Cubic, {200 - k, 400, 0, 200 + k, 0, 200}},
                          {kEdge_Cubic, {0, 200 - k, 200 - k, 0, 200, 0}},
                          {kEdge_Cubic, {200 + k, 0, 400, 200 - k, 400, 200}}}});
      break;
    }
    case 1:
    case 2: {  // random quadratics / cubics
      ListShape::Path p{true, {1, 0, 0}, r(rng), r(rng), {}};
      for (int i = 0; i < 40; ++i) {
        const float ex = i == 39 ? p.X : r(rng), ey = i == 39 ? p.Y : r(rng);
        if (which == 1)
          p.Edges.push_back({kEdge_Quad, {r(rng), r(rng), ex, ey}});
        else
          p.Edges.push_back({kEdge_Cubic, {r(rng), r(rng), r(rng), r(rng), ex, ey}});
      }
      s.Paths.push_back(p);
      break;
    }
    case 3: {  // miter star
      ListShape::Path p{true, {0, 0, 1}, 0, 0, {}};
      for (int k = 0; k <= 14; ++k) {
        const double a = 3.14159265 * (k % 14) / 7, rad = k % 2 ? 100 : 180;
        const float x = float(200 + rad * std::cos(a)), y = float(200 + rad * std::sin(a));
        if (k == 0) {
          p.X = x;
          p.Y = y;
        } else {
          p.Edges.push_back({kEdge_Line, {x, y}});
        }
      }
      s.Paths.push_back(p);
      s.Style.Width = 16;
      s.Style.Flags = 0x20 | 0x40 | 0x100;
      s.Style.MiterFactor = 10;
      s.Join = CAIRO_LINE_JOIN_MITER;
      s.Cap = CAIRO_LINE_CAP_BUTT;
      break;
    }
    default: {  // round zigzag
      ListShape::Path p{true, {0, 0, 1}, 0, 200, {}};
      for (int k = 1; k < 40; ++k) p.Edges.push_back({kEdge_Line, {k * 10.0f, k % 2 ? 0.0f : 400.0f}});
      s.Paths.push_back(p);
      s.Style.Width = 16;
      break;
    }
  }
  return s;
}

std::vector<PointF> RandomPoints() {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> r(-20, 420);
  std::vector<PointF> points;
  for (int i = 0; i < kPointCount; ++i) points.push_back(PointF(r(rng), r(rng)));
  return points;
}

const char* const kNames[] = {"circle of cubics", "40 quadratics", "40 cubics", "miter star", "round zigzag"};

void BM_HitTest_Ours(benchmark::State& state) {
  const int which = int(state.range(0));
  const BenchShape s = MakeShape(which);
  ListShape shape;
  shape.Paths = s.Paths;
  shape.Lines.push_back(s.Style);
  const std::vector<PointF> points = RandomPoints();
  const MatrixPointTransformer identity(Matrix2D::Identity);
  StrokeToolkit toolkit;
  const ToleranceParams tolerances;
  const bool strokes = which >= 3;
  size_t i = 0, hits = 0;
  for (auto _ : state) {
    const PointF& p = points[i++ % points.size()];
    const bool hit = strokes ? HitTestStrokes(&shape, identity, p.x, p.y, &toolkit, tolerances)
                             : HitTestFills(&shape, identity, p.x, p.y);
    hits += hit;
    benchmark::DoNotOptimize(hit);
  }
  state.SetLabel(kNames[which]);
  state.counters["tests/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["hit share"] = double(hits) / double(state.iterations());
}

void BM_HitTest_Cairo(benchmark::State& state) {
  const int which = int(state.range(0));
  const BenchShape s = MakeShape(which);
  const std::vector<PointF> points = RandomPoints();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 4, 4);
  cairo_t* cr = cairo_create(surface);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_line_width(cr, s.Style.Width);
  cairo_set_line_join(cr, s.Join);
  cairo_set_line_cap(cr, s.Cap);
  cairo_set_miter_limit(cr, s.Style.MiterFactor);
  Test::AddCairoPath(cr, s.Paths);
  const bool strokes = which >= 3;
  size_t i = 0, hits = 0;
  for (auto _ : state) {
    const PointF& p = points[i++ % points.size()];
    const bool hit = strokes ? cairo_in_stroke(cr, p.x, p.y) != 0 : cairo_in_fill(cr, p.x, p.y) != 0;
    hits += hit;
    benchmark::DoNotOptimize(hit);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  state.SetLabel(kNames[which]);
  state.counters["tests/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["hit share"] = double(hits) / double(state.iterations());
}

BENCHMARK(BM_HitTest_Ours)->DenseRange(0, 4);
BENCHMARK(BM_HitTest_Cairo)->DenseRange(0, 4);

}  // namespace
