// Test support: runs a fill tessellator job from plain polygons and reads
// the meshes back through the path-sink interface the way the renderer
// does (batches of 256), with helpers for areas and styles.
#ifndef AMBREL_TESTS_RENDER_TESS_TESSRESULT_H
#define AMBREL_TESTS_RENDER_TESS_TESSRESULT_H

#include "render/tess/Tessellator.h"
#include "tests/support/InvariantCheck.h"

#include <cmath>
#include <vector>

namespace Ambrel {
namespace Test {

struct TessPolygon {
  std::vector<Render::PointF> Points;  // closed by the job
  UInt32 Left = 1, Right = 0;
  bool LeftComplex = false, RightComplex = false;
};

struct TessMeshOut {
  Render::TessMesh Record;
  std::vector<Render::TessVertex> Vertices;  // by Index
  std::vector<UInt16> Indices;
};

inline std::vector<TessMeshOut> ReadMeshes(Render::PathSink* sink) {
  std::vector<TessMeshOut> meshes;
  if (!sink->GetMeshCount() || !sink->GetVertexCount()) return meshes;
  for (UInt32 m = 0; m < sink->GetMeshCount(); ++m) {
    TessMeshOut out;
    sink->GetMesh(m, &out.Record);
    Render::TessVertex batch[256];
    for (UInt32 n; (n = sink->GetVertices(&out.Record, batch, 256)) > 0;)
      out.Vertices.insert(out.Vertices.end(), batch, batch + n);
    const UInt32 triangles = sink->GetMeshTriangleCount(m);
    out.Indices.resize(size_t(triangles) * 3);
    for (UInt32 first = 0; first < triangles; first += 256)
      sink->GetTriangles(m, out.Indices.data() + size_t(first) * 3, first, std::min<UInt32>(256, triangles - first));
    meshes.push_back(out);
  }
  return meshes;
}

inline double TriangleArea(const TessMeshOut& m, size_t t) {
  const Render::TessVertex& a = m.Vertices[m.Indices[3 * t]];
  const Render::TessVertex& b = m.Vertices[m.Indices[3 * t + 1]];
  const Render::TessVertex& c = m.Vertices[m.Indices[3 * t + 2]];
  return 0.5 * ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x));
}

inline size_t TriangleCount(const std::vector<TessMeshOut>& meshes) {
  size_t n = 0;
  for (const TessMeshOut& m : meshes) n += m.Indices.size() / 3;
  return n;
}

// Signed areas summed; style 0 = all styles, else the triangles whose first
// vertex has StyleA style.
inline double TotalArea(const std::vector<TessMeshOut>& meshes, UInt32 style = 0) {
  double area = 0;
  for (const TessMeshOut& m : meshes)
    for (size_t t = 0; t < m.Indices.size() / 3; ++t)
      if (!style || m.Vertices[m.Indices[3 * t]].StyleA == style) area += TriangleArea(m, t);
  return area;
}

inline void FeedPolygons(Render::PathSink* sink, const std::vector<TessPolygon>& polygons) {
  for (const TessPolygon& p : polygons) {
    for (const Render::PointF& q : p.Points) sink->AddVertex(q.x, q.y);
    sink->ClosePath();
    sink->FinalizePath(p.Left, p.Right, p.LeftComplex, p.RightComplex);
  }
}

// Clear, settings, paths, Tessellate, the invariant check, read-back.
inline std::vector<TessMeshOut> RunJob(Render::Tessellator* tess, const std::vector<TessPolygon>& polygons,
                                       UInt32 fillMode, float edgeAA) {
  tess->Clear();
  tess->SetFillMode(fillMode);
  tess->SetEdgeAAWidth(edgeAA);
  FeedPolygons(tess, polygons);
  tess->Tessellate();
  EXPECT_TRUE(InvariantsHold(*tess));
  return ReadMeshes(tess);
}

inline TessPolygon Rect(float x1, float y1, float x2, float y2, UInt32 left = 1, UInt32 right = 0) {
  TessPolygon p;
  p.Points = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
  p.Left = left;
  p.Right = right;
  return p;
}

}  // namespace Test
}  // namespace Ambrel

#endif  // AMBREL_TESTS_RENDER_TESS_TESSRESULT_H
