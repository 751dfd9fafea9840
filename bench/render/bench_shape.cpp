// Shape reading and hit testing. Inputs: a packed path shape of about
// 1 MB (random-walk lines with some curves) for the edge decoding rate,
// and a 10,000-edge star polygon for hit tests at random points. The floor
// of the hit test is the same line rule over a plain float array, so the
// difference is the cost of decoding the packed records.
#include "render/ShapeDataWriter.h"
#include "render/ShapeHitTest.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Render;
using Render::ShapeDataWriter;

namespace {

struct Shapes {
  Ptr<ShapeDataWriter> Packed;  // ~1 MB
  UInt64 PackedEdges = 0;
  Ptr<ShapeDataWriter> Star;  // one path of 10k edges
  std::vector<float> StarPoints;  // x, y of the start and every edge end
};

const Shapes& GetShapes() {
  static Shapes* sShapes = nullptr;
  if (sShapes) return *sShapes;
  sShapes = new Shapes;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> step(-400, 400);

  ShapeDataWriter* w = new ShapeDataWriter();
  sShapes->Packed = Ptr<ShapeDataWriter>::Adopt(w);
  float x = 0, y = 0;
  for (UInt32 path = 1; w->GetDataSize() < (1u << 20); ++path) {
    w->StartPath(path % 7, 0, path % 3);
    w->MoveTo(x, y);
    for (int e = 0; e < 200; ++e) {
      x += step(rng);
      y += step(rng);
      if (e % 10 == 3)
        w->QuadTo(x + step(rng), y + step(rng), x, y);
      else if (e % 10 == 7)
        w->CubicTo(x + step(rng), y + step(rng), x + step(rng), y + step(rng), x, y);
      else
        w->LineTo(x, y);
      ++sShapes->PackedEdges;
    }
    w->EndPath();
  }
  w->EndShape();

  ShapeDataWriter* s = new ShapeDataWriter();
  sShapes->Star = Ptr<ShapeDataWriter>::Adopt(s);
  const int kEdges = 10000;
  s->StartPath(1, 0, 0);
  for (int i = 0; i <= kEdges; ++i) {
    double a = 2 * 3.14159265358979 * (i % kEdges) / kEdges;
    float r = (i % 2) ? 4000.0f : 10000.0f;
    float px = float(r * std::cos(a)), py = float(r * std::sin(a));
    if (i == 0)
      s->MoveTo(px, py);
    else
      s->LineTo(px, py);
    sShapes->StarPoints.push_back(px);
    sShapes->StarPoints.push_back(py);
  }
  s->EndPath();
  s->EndShape();
  return *sShapes;
}

std::vector<PointF> TestPoints() {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> d(-11000, 11000);
  std::vector<PointF> pts(1024);
  for (PointF& p : pts) p = PointF(d(rng), d(rng));
  return pts;
}

void BM_PackedEdgeDecode(benchmark::State& state) {
  const Shapes& shapes = GetShapes();
  const ShapeDataBase* shape = shapes.Packed.Get();
  for (auto _ : state) {
    ShapePosInfo pos;
    float start[2], c[6];
    UInt32 styles[3];
    float sum = 0;
    while (shape->ReadPathInfo(&pos, start, styles) != kPath_End) {
      UInt32 kind;
      while ((kind = shape->ReadEdge(&pos, c)) != kEdge_End) sum += c[0];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(SInt64(state.iterations() * shapes.PackedEdges));
  state.SetBytesProcessed(SInt64(state.iterations() * shapes.Packed->GetDataSize()));
}
BENCHMARK(BM_PackedEdgeDecode);

void BM_ShapeHitTest10kEdges(benchmark::State& state) {
  const Shapes& shapes = GetShapes();
  const std::vector<PointF> pts = TestPoints();
  size_t i = 0;
  for (auto _ : state) {
    const PointF& p = pts[i++ & 1023];
    benchmark::DoNotOptimize(ShapeHitTest(shapes.Star.Get(), Matrix2D::Identity, p.x, p.y));
  }
  state.SetItemsProcessed(SInt64(state.iterations()));
}
BENCHMARK(BM_ShapeHitTest10kEdges);

// Floor: the line rule over the star's points kept as floats.
void BM_HitTestFloatArrayFloor(benchmark::State& state) {
  const Shapes& shapes = GetShapes();
  const std::vector<PointF> pts = TestPoints();
  const std::vector<float>& v = shapes.StarPoints;
  size_t i = 0;
  for (auto _ : state) {
    const PointF& p = pts[i++ & 1023];
    UInt32 parity = 0;
    for (size_t k = 2; k + 1 < v.size(); k += 2)
      parity = HitTestLineCrossing(parity, v[k - 2], v[k - 1], v[k], v[k + 1], p.x, p.y);
    benchmark::DoNotOptimize(parity);
  }
  state.SetItemsProcessed(SInt64(state.iterations()));
}
BENCHMARK(BM_HitTestFloatArrayFloor);

}  // namespace
