// The tessellation toolkit against public references on the same input in
// one run. Flattening: 1,000 random cubics and quadratics (coordinates in
// +-400 pixels, tolerance 0.25 px, cairo's default) through
// FlattenCubicCurve / FlattenQuadCurve into a counting sink, against
// cairo_copy_path_flat on the same curves (quadratics raised to cubics, as
// cairo has none). Counters: segments made and curves per second.
#include "render/tess/Flatten.h"
#include "render/tess/HairlineTessellator.h"
#include "render/tess/Stroker.h"
#include "render/tess/TriangleStroker.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <random>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

// Counts points; makes no meshes.
class CountingSink : public PathSink {
 public:
  UInt64 Points = 0;
  PointF Last;
  void Clear() override { Points = 0; }
  float GetLastX() const override { return Last.x; }
  float GetLastY() const override { return Last.y; }
  UInt32 AddVertex(float x, float y) override {
    Last = PointF(x, y);
    return UInt32(++Points);
  }
  void ClosePath() override {}
  void FinalizePath(UInt32, UInt32, bool, bool) override {}
  void Transform(const Matrix2D&) override {}
  Matrix2D NormalizeCoordinates(float, float, float, float) override { return Matrix2D(); }
  UInt32 GetVertexCount() const override { return 0; }
  UInt32 GetMeshCount() const override { return 0; }
  UInt32 GetMeshVertexCount(UInt32) const override { return 0; }
  UInt32 GetMeshTriangleCount(UInt32) const override { return 0; }
  void GetMesh(UInt32, TessMesh*) const override {}
  UInt32 GetVertices(TessMesh*, TessVertex*, UInt32) const override { return 0; }
  void GetTriangles(UInt32, UInt16*, UInt32, UInt32) const override {}
  bool HasFailed() const override { return false; }
};

struct BenchCurve {
  float P[8];  // start, control(s), end; a quadratic leaves P[4], P[5] unused
  bool Cubic;
};

const std::vector<BenchCurve>& Curves() {
  static std::vector<BenchCurve> sCurves = [] {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> coord(-400, 400);
    std::vector<BenchCurve> curves(1000);
    for (size_t i = 0; i < curves.size(); ++i) {
      for (float& v : curves[i].P) v = coord(rng);
      curves[i].Cubic = (i & 1) != 0;
    }
    return curves;
  }();
  return sCurves;
}

constexpr float kFlattenTolerance = 0.25f;

void BM_FlattenOurs(benchmark::State& state) {
  ToleranceParams tol;
  tol.CurveTolerance = kFlattenTolerance;
  CountingSink sink;
  for (auto _ : state) {
    sink.Points = 0;
    for (const BenchCurve& c : Curves()) {
      sink.AddVertex(c.P[0], c.P[1]);
      if (c.Cubic)
        FlattenCubicCurve(&sink, tol, c.P[2], c.P[3], c.P[4], c.P[5], c.P[6], c.P[7]);
      else
        FlattenQuadCurve(&sink, tol, c.P[2], c.P[3], c.P[6], c.P[7]);
    }
    benchmark::DoNotOptimize(sink.Points);
  }
  state.counters["segments"] = double(sink.Points - Curves().size());
  state.counters["curves/s"] = benchmark::Counter(double(Curves().size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FlattenOurs);

void BM_FlattenCairo(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 16, 16);
  cairo_t* cr = cairo_create(surface);
  cairo_set_tolerance(cr, kFlattenTolerance);
  UInt64 segments = 0;
  for (auto _ : state) {
    segments = 0;
    for (const BenchCurve& c : Curves()) {
      cairo_new_path(cr);
      cairo_move_to(cr, c.P[0], c.P[1]);
      if (c.Cubic) {
        cairo_curve_to(cr, c.P[2], c.P[3], c.P[4], c.P[5], c.P[6], c.P[7]);
      } else {
        double x0 = c.P[0], y0 = c.P[1], cx = c.P[2], cy = c.P[3], ex = c.P[6], ey = c.P[7];
        cairo_curve_to(cr, x0 + 2 * (cx - x0) / 3, y0 + 2 * (cy - y0) / 3, ex + 2 * (cx - ex) / 3,
                       ey + 2 * (cy - ey) / 3, ex, ey);
      }
      cairo_path_t* path = cairo_copy_path_flat(cr);
      segments += UInt64(path->num_data / 2 - 1);
      cairo_path_destroy(path);
    }
    benchmark::DoNotOptimize(segments);
  }
  state.counters["segments"] = double(segments);
  state.counters["curves/s"] = benchmark::Counter(double(Curves().size()), benchmark::Counter::kIsIterationInvariantRate);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_FlattenCairo);

}  // namespace

// Stroke generators - the outline stroker (points of the outline it writes),
// the triangle stroker and the hairline tessellator (triangles), on closed
// stars of 5 to 200 points (radii 200 and 80 px) and open random polylines
// of 100 and 1,000 points in a 400 px square (crossing often). Widths: half
// width 4 px with round joins and caps, fringes 0.5 px; hairline fringe
// 1 px. Counters: us per shape and triangles (or outline points) per second.
namespace {

struct StrokeShape {
  std::vector<PointF> Points;
  bool Closed;
};

StrokeShape StrokeStar(int points) {
  StrokeShape s{{}, true};
  for (int i = 0; i < 2 * points; ++i) {
    double a = 3.14159265358979 * i / points, r = (i & 1) ? 80 : 200;
    s.Points.push_back(PointF(float(r * std::cos(a)), float(r * std::sin(a))));
  }
  return s;
}

StrokeShape StrokePolyline(int points) {
  std::mt19937 rng(points);
  std::uniform_real_distribution<float> coord(0, 400);
  StrokeShape s{{}, false};
  for (int i = 0; i < points; ++i) s.Points.push_back(PointF(coord(rng), coord(rng)));
  return s;
}

const StrokeShape& StrokeShapeOf(int64_t arg) {
  static const StrokeShape sShapes[] = {StrokeStar(5), StrokeStar(50), StrokeStar(200), StrokePolyline(100),
                                        StrokePolyline(1000)};
  return sShapes[arg];
}

const char* StrokeShapeName(int64_t arg) {
  static const char* const sNames[] = {"star5", "star50", "star200", "polyline100", "polyline1000"};
  return sNames[arg];
}

void FeedShape(PathSink* sink, const StrokeShape& s) {
  for (const PointF& p : s.Points) sink->AddVertex(p.x, p.y);
  if (s.Closed) sink->ClosePath();
}

void ReportStroke(benchmark::State& state, double items, const char* unit) {
  state.SetLabel(StrokeShapeName(state.range(0)));
  state.counters["us/shape"] = benchmark::Counter(1e6, benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
  state.counters[unit] = benchmark::Counter(items, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_StrokeOutline(benchmark::State& state) {
  const StrokeShape& shape = StrokeShapeOf(state.range(0));
  PageArena arena;
  Stroker stroker(&arena);
  stroker.HalfWidth = 4;
  CountingSink out;
  for (auto _ : state) {
    out.Points = 0;
    stroker.Clear();
    FeedShape(&stroker, shape);
    stroker.GenerateStroke(&out);
    benchmark::DoNotOptimize(out.Points);
  }
  ReportStroke(state, double(out.Points), "points/s");
  stroker.Clear();
}
BENCHMARK(BM_StrokeOutline)->DenseRange(0, 4);

void BM_StrokeTriangles(benchmark::State& state) {
  const StrokeShape& shape = StrokeShapeOf(state.range(0));
  PageArena arena;
  TriangleStroker stroker(&arena);
  stroker.LeftWidth = stroker.RightWidth = 4;
  UInt32 triangles = 0;
  for (auto _ : state) {
    stroker.Clear();
    arena.ClearPages();
    FeedShape(&stroker, shape);
    stroker.FinalizePath(0, 0, false, false);
    triangles = stroker.GetMeshTriangleCount(0);
    benchmark::DoNotOptimize(triangles);
  }
  ReportStroke(state, double(triangles), "triangles/s");
  stroker.Clear();
  arena.ClearPages();
}
BENCHMARK(BM_StrokeTriangles)->DenseRange(0, 4);

void BM_StrokeHairline(benchmark::State& state) {
  const StrokeShape& shape = StrokeShapeOf(state.range(0));
  PageArena arena;
  HairlineTessellator hairline(&arena);
  hairline.SetToleranceParams(ToleranceParams());
  hairline.FringeWidth = 1;
  UInt32 triangles = 0;
  for (auto _ : state) {
    hairline.Clear();
    FeedShape(&hairline, shape);
    hairline.FinalizePath(0, 0, false, false);
    hairline.Tessellate();
    triangles = hairline.GetMeshTriangleCount(0);
    benchmark::DoNotOptimize(triangles);
  }
  ReportStroke(state, double(triangles), "triangles/s");
  hairline.Clear();
}
BENCHMARK(BM_StrokeHairline)->DenseRange(0, 4);

}  // namespace
