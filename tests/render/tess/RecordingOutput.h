// Test support: a VertexOutput that records what mesh generation writes
// (descriptors, the vertex matrix, shape or image vertices and indices per
// mesh) and checks the call order and ranges as the mesh cache relies on
// them; a styled list shape for generation tests.
#ifndef AMBREL_TESTS_RENDER_TESS_RECORDINGOUTPUT_H
#define AMBREL_TESTS_RENDER_TESS_RECORDINGOUTPUT_H

#include "render/Vertex.h"
#include "tests/render/ListShape.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Ambrel {
namespace Test {

class RecordingOutput : public Render::VertexOutput {
 public:
  struct MeshOut {
    Render::MeshDescriptor Descriptor;
    std::vector<UInt8> Vertices;  // VertexCount x the format's size
    std::vector<UInt16> Indices;
  };
  bool Refuse = false;
  int BeginCalls = 0, EndCalls = 0, OtherCallsAfterRefusal = 0;
  const Render::VertexFormat* Format = nullptr;
  Render::Matrix2D VertexMatrix;
  std::vector<MeshOut> Meshes;

  bool Begin(const Render::MeshDescriptor* descriptors, UInt32 count, const Render::VertexFormat* const* formats,
             const Render::Matrix2D& vertexMatrix) override {
    ++BeginCalls;
    if (Refuse) return false;
    Meshes.clear();
    VertexMatrix = vertexMatrix;
    Format = formats[0];
    for (UInt32 i = 0; i < count; ++i) {
      EXPECT_EQ(descriptors[i].SourceFormat, 0u);
      MeshOut m;
      m.Descriptor = descriptors[i];
      m.Vertices.assign(size_t(descriptors[i].VertexCount) * Format->Size, 0xCD);
      m.Indices.assign(descriptors[i].IndexCount, 0xFFFF);
      Meshes.push_back(m);
    }
    return true;
  }
  void SetVertices(UInt32 meshIndex, UInt32 first, const void* vertices, UInt32 count) override {
    if (Refuse) ++OtherCallsAfterRefusal;
    ASSERT_LT(meshIndex, Meshes.size());
    ASSERT_LE(UInt64(first) + count, Meshes[meshIndex].Descriptor.VertexCount);
    std::memcpy(&Meshes[meshIndex].Vertices[size_t(first) * Format->Size], vertices, size_t(count) * Format->Size);
  }
  void SetIndices(UInt32 meshIndex, UInt32 first, const UInt16* indices, UInt32 count) override {
    if (Refuse) ++OtherCallsAfterRefusal;
    ASSERT_LT(meshIndex, Meshes.size());
    ASSERT_LE(UInt64(first) + count, Meshes[meshIndex].Descriptor.IndexCount);
    std::memcpy(&Meshes[meshIndex].Indices[first], indices, size_t(count) * 2);
  }
  void End() override {
    if (Refuse) ++OtherCallsAfterRefusal;
    ++EndCalls;
  }

  const Render::ShapeVertex& ShapeVertexAt(size_t mesh, size_t i) const {
    return *reinterpret_cast<const Render::ShapeVertex*>(&Meshes[mesh].Vertices[i * sizeof(Render::ShapeVertex)]);
  }
  // A vertex position mapped back through the vertex matrix.
  Render::PointF ShapePoint(size_t mesh, size_t i) const {
    const Render::ShapeVertex& v = ShapeVertexAt(mesh, i);
    return VertexMatrix.Transform(Render::PointF(v.x, v.y));
  }
  size_t TotalVertices() const {
    size_t n = 0;
    for (const MeshOut& m : Meshes) n += m.Descriptor.VertexCount;
    return n;
  }
  // Whether p, in the coordinates the vertex matrix maps to, lies in a
  // triangle of the shape meshes, edges counted inside.
  bool Covers(Render::PointF p) const {
    for (size_t m = 0; m < Meshes.size(); ++m) {
      const std::vector<UInt16>& x = Meshes[m].Indices;
      for (size_t t = 0; t + 2 < x.size(); t += 3) {
        const Render::PointF a = ShapePoint(m, x[t]), b = ShapePoint(m, x[t + 1]), c = ShapePoint(m, x[t + 2]);
        const float d1 = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        const float d2 = (c.x - b.x) * (p.y - b.y) - (c.y - b.y) * (p.x - b.x);
        const float d3 = (a.x - c.x) * (p.y - c.y) - (a.y - c.y) * (p.x - c.x);
        if ((d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0)) return true;
      }
    }
    return false;
  }
  // The one-degenerate-triangle answer.
  bool IsEmptyMesh() const {
    return Meshes.size() == 1 && Meshes[0].Descriptor.VertexCount == 1 && Meshes[0].Descriptor.IndexCount == 3 &&
           VertexMatrix.IsIdentity();
  }
  // Every index names a vertex of its mesh and every slot was written.
  void CheckComplete() const {
    for (const MeshOut& m : Meshes) {
      for (UInt16 i : m.Indices) EXPECT_LT(i, m.Descriptor.VertexCount);
      EXPECT_EQ(m.Indices.size() % 3, 0u);
    }
  }
};

// A list shape with real style tables.
class StyledListShape : public Render::ListShape {
 public:
  std::vector<Render::FillStyle> Fills;
  std::vector<Render::LineStyle> Lines;

  UInt32 GetFillStyleCount() const override { return UInt32(Fills.size()); }
  UInt32 GetLineStyleCount() const override { return UInt32(Lines.size()); }
  void GetFillStyle(UInt32 i, Render::FillStyle* out) const override {
    *out = i >= 1 && i <= Fills.size() ? Fills[i - 1] : Render::FillStyle();
  }
  void GetLineStyle(UInt32 i, Render::LineStyle* out) const override {
    *out = i >= 1 && i <= Lines.size() ? Lines[i - 1] : Render::LineStyle();
  }
  UInt32 AddFill(UInt32 color) {
    Render::FillStyle s;
    s.Color = color;
    Fills.push_back(s);
    return UInt32(Fills.size());
  }
  UInt32 AddLine(float widthTwips, UInt32 color, UInt32 flags = 0) {
    Render::LineStyle s;
    s.Width = widthTwips;
    s.Color = color;
    s.Flags = flags;
    Lines.push_back(s);
    return UInt32(Lines.size());
  }
  void AddLine(bool newLayer, UInt32 line, float x0, float y0, float x1, float y1) {
    Paths.push_back({newLayer, {0, 0, line}, x0, y0, {{Render::kEdge_Line, {x1, y1}}}});
  }
};

}  // namespace Test
}  // namespace Ambrel

#endif  // AMBREL_TESTS_RENDER_TESS_RECORDINGOUTPUT_H
