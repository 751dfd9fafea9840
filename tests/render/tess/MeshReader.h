// Test support: reads the single mesh of a stroke sink through the
// PathSink interface (GetMesh, GetVertices in batches, GetTriangles) and
// answers point coverage questions about it.
#ifndef AMBREL_TESTS_RENDER_TESS_MESHREADER_H
#define AMBREL_TESTS_RENDER_TESS_MESHREADER_H

#include "render/tess/PathSink.h"

#include <cmath>
#include <vector>

namespace Ambrel {
namespace Test {

struct ReadMesh {
  std::vector<Render::TessVertex> Vertices;
  std::vector<UInt16> Indices;  // 3 per triangle

  size_t GetTriangleCount() const { return Indices.size() / 3; }
  const Render::TessVertex& Corner(size_t t, int k) const { return Vertices[Indices[3 * t + k]]; }

  // Triangles whose closed area holds (x, y); degenerate ones count not.
  int CountCovering(double x, double y) const {
    int n = 0;
    for (size_t t = 0; t < GetTriangleCount(); ++t) {
      const auto &a = Corner(t, 0), &b = Corner(t, 1), &c = Corner(t, 2);
      double d = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
      if (std::fabs(d) < 1e-12) continue;
      double u = ((b.x - x) * (c.y - y) - (b.y - y) * (c.x - x)) / d;
      double v = ((c.x - x) * (a.y - y) - (c.y - y) * (a.x - x)) / d;
      double w = 1 - u - v;
      if (u >= 0 && v >= 0 && w >= 0) ++n;
    }
    return n;
  }
};

inline ReadMesh ReadSingleMesh(const Render::PathSink& sink) {
  ReadMesh m;
  if (sink.GetMeshCount() == 0) return m;
  Render::TessMesh mesh;
  sink.GetMesh(0, &mesh);
  Render::TessVertex batch[7];
  for (UInt32 n; (n = sink.GetVertices(&mesh, batch, 7)) > 0;) m.Vertices.insert(m.Vertices.end(), batch, batch + n);
  const UInt32 triangles = sink.GetMeshTriangleCount(0);
  m.Indices.resize(3 * size_t(triangles));
  for (UInt32 first = 0; first < triangles; first += 5)
    sink.GetTriangles(0, &m.Indices[3 * first], first, triangles - first < 5 ? triangles - first : 5);
  return m;
}

// Distance from (x, y) to the polyline pts (closed adds the last side).
template <typename P>
double PolylineDistance(const std::vector<P>& pts, bool closed, double x, double y) {
  double best = 1e300;
  size_t n = pts.size();
  for (size_t i = 0; i + 1 < n + (closed ? 1 : 0); ++i) {
    const P& a = pts[i];
    const P& b = pts[(i + 1) % n];
    double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    double u = l2 > 0 ? ((x - a.x) * dx + (y - a.y) * dy) / l2 : 0;
    u = u < 0 ? 0 : (u > 1 ? 1 : u);
    double d = std::hypot(a.x + u * dx - x, a.y + u * dy - y);
    if (d < best) best = d;
  }
  return best;
}

}  // namespace Test
}  // namespace Ambrel

#endif  // AMBREL_TESTS_RENDER_TESS_MESHREADER_H
