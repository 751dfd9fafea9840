// The single growing mesh shared by the triangle stroker and the hairline
// tessellator: vertices with a style and a solid/fringe mark, triangles of
// three vertex indices, the bounds, and the mesh queries of PathSink over
// them (one mesh, Style1 1). Lives in the owner's arena.
//
// A sink fails (sticky until Clear, no mesh reported) when its arena gives
// no memory or the mesh would pass kMaxVertices, which 16-bit indices
// cannot address.
//
// Invariants (CheckInvariants): every triangle index is below the vertex
// count once a path is finished; the vertex count is at most kMaxVertices;
// a failed sink reports no mesh.
#ifndef AMBREL_RENDER_TESS_STROKEMESH_H
#define AMBREL_RENDER_TESS_STROKEMESH_H

#include "render/tess/PagedArray.h"
#include "render/tess/PathSink.h"

namespace Ambrel {
namespace Render {

struct StrokeMeshVertex {
  float x;
  float y;
  UInt16 Style;
  UInt16 Solid;  // 1 on the solid boundary (full coverage), 0 on the fringe's outer edge
};

struct StrokeTriangle {
  UInt32 V[3];
};

class StrokeMeshSink : public PathSink {
 public:
  static constexpr UInt32 kMaxVertices = 65536;

  explicit StrokeMeshSink(PageArena* arena) : mMeshVertices(arena), mTriangles(arena) {}

  void Transform(const Matrix2D& m) override;
  Matrix2D NormalizeCoordinates(float x1, float y1, float x2, float y2) override;
  UInt32 GetVertexCount() const override { return mFailed ? 0 : mMeshVertices.GetSize(); }
  UInt32 GetMeshCount() const override { return !mFailed && mTriangles.GetSize() > 0 ? 1 : 0; }
  UInt32 GetMeshVertexCount(UInt32) const override { return GetVertexCount(); }
  UInt32 GetMeshTriangleCount(UInt32) const override { return mFailed ? 0 : mTriangles.GetSize(); }
  void GetMesh(UInt32 mesh, TessMesh* meshOut) const override;
  UInt32 GetVertices(TessMesh* mesh, TessVertex* verticesOut, UInt32 max) const override;
  void GetTriangles(UInt32 mesh, UInt16* indicesOut, UInt32 first, UInt32 count) const override;
  bool HasFailed() const override { return mFailed; }

  const StrokeMeshVertex& GetMeshVertex(UInt32 i) const { return mMeshVertices[i]; }
  const StrokeTriangle& GetTriangle(UInt32 i) const { return mTriangles[i]; }
  bool CheckInvariants(MessageLog* log) const;

 protected:
  void ResetMesh();
  void EmptyBounds();
  void ComputeBounds();
  // Index of a new vertex; on failure the sink fails and 0 stands in.
  UInt32 AddMeshVertex(double x, double y, UInt32 style, bool solid);
  void AddTriangle(UInt32 a, UInt32 b, UInt32 c);
  // Drops what a path added after the counts were taken (a path whose
  // geometry overflowed).
  void TruncateMesh(UInt32 vertexCount, UInt32 triangleCount);

  PagedArray<StrokeMeshVertex> mMeshVertices;
  PagedArray<StrokeTriangle> mTriangles;
  float mBounds[4] = {1e30f, 1e30f, -1e30f, -1e30f};  // minX, minY, maxX, maxY
  bool mFailed = false;
  bool mNonFiniteVertex = false;  // a vertex of the current path was not finite
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TESS_STROKEMESH_H
