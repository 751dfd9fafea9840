// Shape meshes and point tests against their references in one run.
// - Fills: 128 circles of 8 quadratic curves (radius 150 px under the
//   request matrix; below the outline size at which EdgeAA is dropped),
//   without and with EdgeAA: GenerateShapeLayerMesh
//   (feeding through the shape reader, tessellation, read-back into 16-bit
//   shape vertices) against feeding the same flattened outlines straight
//   into the tessellator and Tessellate.
// - Strokes: 256 random 8-point polylines, opaque 2 px (triangle stroker)
//   and translucent 2 px (stroker and tessellator), GenerateShapeLayerMesh
//   against replaying the same device-pixel polylines into the generator.
//   Counters: vertices per second of the meshes written.
// - Point tests, one point per iteration from a fixed set of 4,096 random
//   points over the shape's box: HitTestFills (even-odd, exact crossings)
//   against cairo_in_fill (even-odd) on a circle of four cubics, a closed
//   path of 40 random quadratics and one of 40 random cubics;
//   HitTestStrokes with a toolkit (miter joins through the stroker's
//   outline, round ones by distance) against cairo_in_stroke with the same
//   width, joins, caps and miter limit, on a 14-point star and a 40-point
//   zigzag. Cairo answers from its own path (quadratics raised to cubics)
//   flattened at its default tolerance 0.1. Counters: tests per second.
#include "render/MeshCacheBase.h"
#include "render/tess/Flatten.h"
#include "render/tess/ShapeHitTesting.h"
#include "render/tess/ShapeMeshGen.h"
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

// A list shape with one fill and one line style.
class BenchShape : public ListShape {
 public:
  UInt32 FillColor = 0xFFFF0000u;
  LineStyle Line;
  UInt32 GetFillStyleCount() const override { return 1; }
  UInt32 GetLineStyleCount() const override { return 1; }
  void GetFillStyle(UInt32, FillStyle* out) const override {
    *out = FillStyle();
    out->Color = FillColor;
  }
  void GetLineStyle(UInt32, LineStyle* out) const override { *out = Line; }
};

// Takes everything, keeps nothing but the vertex count.
class NullOutput : public VertexOutput {
 public:
  UInt64 Vertices = 0;
  bool Begin(const MeshDescriptor* d, UInt32 count, const VertexFormat* const*, const Matrix2D&) override {
    for (UInt32 i = 0; i < count; ++i) Vertices += d[i].VertexCount;
    return true;
  }
  void SetVertices(UInt32, UInt32, const void* v, UInt32) override { benchmark::DoNotOptimize(v); }
  void SetIndices(UInt32, UInt32, const UInt16* i, UInt32) override { benchmark::DoNotOptimize(i); }
  void End() override {}
};

// Shapes are stored in twips, 20 to a pixel, so a circle radius of 3000 becomes 3000 * 0.05 = 150
// px.
const Matrix2D kTwipsToPixels(0.05f, 0, 0, 0.05f, 0, 0);

// Built on the first call and then shared by the runners, so the construction falls outside the
// timed loops. The circles stand on a grid of 16 by 8 with centres 7000 units apart; at a diameter
// of 6000 this leaves 1000 units (50 px) between neighbours, and no two outlines meet.
BenchShape* Circles() {
  static BenchShape* shape = [] {
    BenchShape* s = new BenchShape();
    for (int i = 0; i < 128; ++i) {
      const float cx = float(i % 16) * 7000, cy = float(i / 16) * 7000, r = 3000;
      ListShape::Path p{i == 0, {1, 0, 0}, cx + r, cy, {}};
      // Each curve covers 45 degrees. Its control point lies where the tangents at both ends meet,
      // at r / cos(22.5 degrees): 3000 / 0.92388 is about 3247. That makes neighbouring curves
      // join without a corner.
      const float rc = r / std::cos(0.39269908f);
      for (int k = 0; k < 8; ++k) {
        const float a1 = float(k + 1) * 0.78539816f, am = a1 - 0.39269908f;
        p.Edges.push_back({kEdge_Quad, {cx + rc * std::cos(am), cy + rc * std::sin(am), cx + r * std::cos(a1),
                                        cy + r * std::sin(a1)}});
      }
      s->Paths.push_back(p);
    }
    return s;
  }();
  return shape;
}

// Built once like the circles, from a fixed seed, so both stroke runners see the same walks. The
// polylines start on a grid 8000 units apart and take seven steps of up to 2000 units per axis, so
// one can wander as far as 14000 units and cross its neighbours.
BenchShape* Polylines() {
  static BenchShape* shape = [] {
    BenchShape* s = new BenchShape();
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> step(-2000, 2000);
    for (int i = 0; i < 256; ++i) {
      float x = float(i % 16) * 8000, y = float(i / 16) * 8000;
      ListShape::Path p{i == 0, {0, 0, 1}, x, y, {}};
      for (int k = 0; k < 7; ++k) {
        x += step(rng);
        y += step(rng);
        p.Edges.push_back({kEdge_Line, {x, y}});
      }
      s->Paths.push_back(p);
    }
    s->Line.Width = 40;  // 2 px
    return s;
  }();
  return shape;
}

// Setup stays outside the loop, so the timing covers GenerateShapeLayerMesh and the null output
// alone. lineStyle 0 asks for the fill and 1 for the shape's line style. The same flags go into
// the mesh request and the generator call.
void RunGenerate(benchmark::State& state, BenchShape* shape, UInt32 lineStyle, UInt32 flags) {
  MeshGenTools tools;
  ShapeMeshLayerSource layer;
  layer.pView = shape;
  layer.LineStyle = lineStyle;
  const UInt32 key = 0;
  layer.pFillKeys = &key;
  layer.FillCount = 1;
  Mesh request;
  request.Init(&tools, nullptr, nullptr, kTwipsToPixels, 0, 0, flags);
  UInt64 vertices = 0;
  for (auto _ : state) {
    NullOutput out;
    GenerateShapeLayerMesh(&tools, layer, request, nullptr, &out, flags);
    vertices += out.Vertices;
  }
  state.counters["vertices/s"] = benchmark::Counter(double(vertices), benchmark::Counter::kIsRate);
}

// The outlines in device pixels, flattened into the tessellator.
void RunBareFill(benchmark::State& state, UInt32 flags) {
  MeshGenTools tools;
  const BenchShape* shape = Circles();
  UInt64 vertices = 0;
  for (auto _ : state) {
    tools.ClearAll();
    Tessellator& tess = tools.Tess;
    tess.SetFillMode(1);
    tess.SetToleranceParams(tools.Tolerances);
    tess.SetEdgeAAWidth(flags ? tools.Tolerances.EdgeAAScale * 0.5f : 0.0f);
    for (const ListShape::Path& p : shape->Paths) {
      PointF s = kTwipsToPixels.Transform(PointF(p.X, p.Y));
      tess.AddVertex(s.x, s.y);
      for (const ListShape::Edge& e : p.Edges) {
        PointF c = kTwipsToPixels.Transform(PointF(e.C[0], e.C[1]));
        PointF a = kTwipsToPixels.Transform(PointF(e.C[2], e.C[3]));
        // The flattener is given the control point and the end but no start, so it relies on the
        // last vertex already in the tessellator: the AddVertex above or the end of the previous
        // curve.
        FlattenQuadCurve(&tess, tools.Tolerances, c.x, c.y, a.x, a.y);
      }
      tess.FinalizePath(1, 0, false, false);
    }
    tess.Tessellate();
    // The vertices the meshes use, as the generator writes them.
    for (UInt32 m = 0; m < tess.GetMeshCount(); ++m) vertices += tess.GetMeshVertexCount(m);
  }
  state.counters["vertices/s"] = benchmark::Counter(double(vertices), benchmark::Counter::kIsRate);
}

// Takes one of two routes: an outline from StrokeGen filled by the tessellator for translucent
// strokes, or direct triangles for opaque ones. Both receive their points through PathSink, so the
// feeding loop is shared and only the end of each path differs.
void RunBareStroke(benchmark::State& state, bool translucent) {
  MeshGenTools tools;
  const BenchShape* shape = Polylines();
  UInt64 vertices = 0;
  for (auto _ : state) {
    tools.ClearAll();
    PathSink* sink;
    if (translucent) {
      tools.Tess.SetFillMode(2);
      tools.Tess.SetEdgeAAWidth(0.5f * tools.Tolerances.EdgeAAScale);
      tools.StrokeGen.HalfWidth = 0.5f;
      tools.StrokeGen.SetToleranceParams(tools.Tolerances);
      sink = &tools.StrokeGen;
    } else {
      tools.Triangles.LeftWidth = tools.Triangles.RightWidth = 0.5f;
      tools.Triangles.LeftFringe = tools.Triangles.RightFringe = tools.Tolerances.EdgeAAScale;
      sink = &tools.Triangles;
    }
    for (const ListShape::Path& p : shape->Paths) {
      PointF s = kTwipsToPixels.Transform(PointF(p.X, p.Y));
      sink->AddVertex(s.x + 0.25f, s.y + 0.25f);
      for (const ListShape::Edge& e : p.Edges) {
        PointF a = kTwipsToPixels.Transform(PointF(e.C[0], e.C[1]));
        sink->AddVertex(a.x + 0.25f, a.y + 0.25f);
      }
      if (translucent)
        tools.StrokeGen.GenerateStroke(&tools.Tess);
      else
        sink->FinalizePath(0, 0, false, false);
    }
    if (translucent) tools.Tess.Tessellate();
    vertices += translucent ? tools.Tess.GetVertexCount() : tools.Triangles.GetVertexCount();
  }
  state.counters["vertices/s"] = benchmark::Counter(double(vertices), benchmark::Counter::kIsRate);
}

void BM_GenerateMesh_FillCircles(benchmark::State& state) { RunGenerate(state, Circles(), 0, 0); }
void BM_BareTessellation_FillCircles(benchmark::State& state) { RunBareFill(state, 0); }
void BM_GenerateMesh_FillCirclesEdgeAA(benchmark::State& state) { RunGenerate(state, Circles(), 0, kMeshGen_EdgeAA); }
void BM_BareTessellation_FillCirclesEdgeAA(benchmark::State& state) { RunBareFill(state, 1); }
void BM_GenerateMesh_StrokeOpaque(benchmark::State& state) {
  // The shape is shared and the translucent benchmark writes the same field, so each sets its
  // colour before running; the result then does not depend on which one ran first. Alpha 0xFF
  // leads to the triangle stroker, 0x80 below to the outline.
  Polylines()->Line.Color = 0xFFFF0000u;
  RunGenerate(state, Polylines(), 1, kMeshGen_EdgeAA);
}
void BM_BareTessellation_StrokeOpaque(benchmark::State& state) { RunBareStroke(state, false); }
void BM_GenerateMesh_StrokeTranslucent(benchmark::State& state) {
  Polylines()->Line.Color = 0x80FF0000u;
  RunGenerate(state, Polylines(), 1, kMeshGen_EdgeAA);
}
void BM_BareTessellation_StrokeTranslucent(benchmark::State& state) { RunBareStroke(state, true); }

// Hit tests

constexpr int kPointCount = 4096;

// One test case with its stroke settings held twice: Style for our hit test, Join and Cap for
// cairo. Both must describe the same stroke, or the two benchmarks answer different questions.
struct HitShape {
  std::vector<ListShape::Path> Paths;
  LineStyle Style;
  cairo_line_join_t Join = CAIRO_LINE_JOIN_ROUND;
  cairo_line_cap_t Cap = CAIRO_LINE_CAP_ROUND;
};

// The seed depends only on the case, so BM_HitTest_Ours and BM_HitTest_Cairo build identical
// geometry in separate calls. Cases 0 to 2 are tested as fills and the rest as strokes, a split
// both benchmarks make at which >= 3.
HitShape MakeHitShape(int which) {
  HitShape s;
  std::mt19937 rng(17 + which);
  std::uniform_real_distribution<float> r(0, 400);
  switch (which) {
    case 0: {  // circle of cubics
      // Control arm for a quarter circle of radius 200: 200 * 0.55228475, where the factor is 4/3
      // * (sqrt(2) - 1).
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
        // The last edge returns to the start exactly, which closes the path without an extra line.
        // End points are drawn before the control points, and braced lists evaluate from left to
        // right, so the seed fixes the whole shape.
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
      // k runs one past the 14 corners and k % 14 brings the angle back to 0, so the last point
      // equals the first bit for bit. Even corners lie at radius 180 and odd ones at 100, giving
      // seven tips.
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
      // The tips are about 51.5 degrees wide, a miter ratio of 1 / sin(25.8 degrees) = 2.3, well
      // under 10, so the limit cuts none of them.
      s.Style.MiterFactor = 10;
      s.Join = CAIRO_LINE_JOIN_MITER;
      s.Cap = CAIRO_LINE_CAP_BUTT;
      break;
    }
    default: {  // round zigzag
      ListShape::Path p{true, {0, 0, 1}, 0, 200, {}};
      // The legs alternate between y = 0 and y = 400 while x advances by 10, less than the width
      // of 16, so neighbouring legs overlap and many points are covered by more than one. Flags,
      // Join and Cap keep their defaults, round on cairo's side.
      for (int k = 1; k < 40; ++k) p.Edges.push_back({kEdge_Line, {k * 10.0f, k % 2 ? 0.0f : 400.0f}});
      s.Paths.push_back(p);
      s.Style.Width = 16;
      break;
    }
  }
  return s;
}

// The shapes' box is 0 to 400; the extra 20 units on each side give points that miss. The fixed
// seed hands both benchmarks the same set.
std::vector<PointF> RandomPoints() {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> r(-20, 420);
  std::vector<PointF> points;
  for (int i = 0; i < kPointCount; ++i) points.push_back(PointF(r(rng), r(rng)));
  return points;
}

// Indexed by which, so the order has to follow the cases in MakeHitShape, and the length the
// DenseRange of the registrations.
const char* const kNames[] = {"circle of cubics", "40 quadratics", "40 cubics", "miter star", "round zigzag"};

void BM_HitTest_Ours(benchmark::State& state) {
  const int which = int(state.range(0));
  const HitShape s = MakeHitShape(which);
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
  // A cheap cross-check: once the iterations go well past 4,096 the share settles to that of the
  // whole point set, so it can be compared with cairo's although the iteration counts differ.
  state.counters["hit share"] = double(hits) / double(state.iterations());
}

void BM_HitTest_Cairo(benchmark::State& state) {
  const int which = int(state.range(0));
  const HitShape s = MakeHitShape(which);
  const std::vector<PointF> points = RandomPoints();
  // A small surface is enough, as cairo's hit tests look at neither the surface size nor the clip.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 4, 4);
  cairo_t* cr = cairo_create(surface);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_line_width(cr, s.Style.Width);
  cairo_set_line_join(cr, s.Join);
  cairo_set_line_cap(cr, s.Cap);
  cairo_set_miter_limit(cr, s.Style.MiterFactor);
  // cairo_in_fill and cairo_in_stroke leave the current path in place, so it is added once and the
  // loop measures the tests alone.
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

BENCHMARK(BM_GenerateMesh_FillCircles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareTessellation_FillCircles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GenerateMesh_FillCirclesEdgeAA)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareTessellation_FillCirclesEdgeAA)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GenerateMesh_StrokeOpaque)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareTessellation_StrokeOpaque)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GenerateMesh_StrokeTranslucent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareTessellation_StrokeTranslucent)->Unit(benchmark::kMicrosecond);
