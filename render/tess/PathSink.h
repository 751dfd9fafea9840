// The interface every producer of triangle meshes from outlines speaks (the
// fill tessellator, the stroke generators, the hairline tessellator, the
// hit-test sink, the glyph rasterizer), with the result records it returns
// and the renderer's tolerance record. A client feeds polylines, ends each
// path with its styles, lets the sink work, then reads meshes back. Sinks
// keep all their data in page arenas they do not own; one thread uses a
// sink from Clear to Clear.
#ifndef AMBREL_RENDER_TESS_PATHSINK_H
#define AMBREL_RENDER_TESS_PATHSINK_H

#include "render/Matrix2D.h"

namespace Ambrel {
namespace Render {

// TessVertex::Flags layout:
//   bits 0-1  factor 1 code (0 none, 1 half, 2 full, 3 reads as full)
//   bits 2-3  factor 2 code, same values
//   bit  4    the vertex takes the mix of StyleA and StyleB
//   bit  5    the vertex takes StyleB instead of StyleA
//   bit 15    the vertex has no colour of its own
enum TessVertexFlags : UInt16 {
  kTessFactor1Mask = 0x3,
  kTessFactor2Mask = 0xC,
  kTessFactor2Shift = 2,
  kTessMixStyles = 0x10,
  kTessUseStyleB = 0x20,
  kTessNoColor = 0x8000,
};
constexpr UInt16 kTessNoMesh = 0xFFFF;
constexpr UInt32 kTessNoIndex = 0xFFFFFFFFu;

// Byte of a factor code: 0 → 0, 1 → 127, 2 and 3 → 255.
inline UInt8 TessFactorByte(UInt32 code) {
  static const UInt8 kBytes[4] = {0, 127, 255, 255};
  return kBytes[code & 3];
}

// A result vertex. Index is its position within mesh Mesh once the sink's
// work step has numbered it (0 where a sink does not number them).
struct TessVertex {
  float x, y;
  UInt32 Index;
  UInt16 StyleA;
  UInt16 StyleB;  // 0 when the vertex has one style
  UInt16 Flags;   // TessVertexFlags
  UInt16 Mesh;    // kTessNoMesh while it belongs to no mesh
};

enum TessMeshFlags : UInt32 {
  kTessMeshStyle1Used = 0x8,  // Flags1: triangles of Style1 were added
  kTessMeshComplex = 0x8000,  // Flags1 / Flags2: that style is complex
};

// One mesh. Style1 is 0 for the shared mesh of the solid styles; Style2
// equals Style1 in the mesh of one complex style, is the other style of a
// two-style mesh, else 0. Cursor is GetVertices' scan position.
struct TessMesh {
  UInt32 MeshIndex;
  UInt32 Style1;
  UInt32 Style2;
  UInt32 Flags1;
  UInt32 Flags2;
  UInt32 Cursor;
  UInt32 VertexCount;
};

// The renderer's tolerances, in the units of the coordinates fed to a sink
// (device pixels). Copied whole; the defaults are the renderer's.
struct ToleranceParams {
  float Epsilon = 1e-5f;                // relative y merge of the fill sweep
  float CurveTolerance = 1.0f;          // flattening distance
  float CollinearityTolerance = 1.0f;   // straight-curve shortcut
  float IntersectionEpsilon = 0.001f;   // near-parallel lines
  // Scale ranges within which a cached mesh is reused (mesh keys).
  float MeshScaleLow1 = 0.7071f;
  float MeshScaleHigh1 = 1.4142f;
  float MeshScaleLow2 = 0.5f;
  float MeshScaleHigh2 = 2.0f;
  float MeshScaleLow3 = 0.99f;
  float MeshScaleHigh3 = 1.01f;
  float MeshScaleLow4 = 0.999f;
  float MeshScaleHigh4 = 1.001f;
  float MeshScaleLow5 = 0.995f;
  float MeshScaleHigh5 = 1.005f;
  float EdgeAAScale = 0.95f;            // EdgeAA fringe width factor
  float MorphRatioTolerance = 1e-4f;    // mesh keys
  float TranslationTolerance = 0.001f;  // mesh keys
  float ShearTolerance = 0.05f;         // mesh keys
};
static_assert(sizeof(ToleranceParams) == 18 * sizeof(float), "the record is 18 floats");

// Calling order of every consumer: Clear; the sink's settings; per path
// AddVertex (and the flattening functions), ClosePath for a closed
// contour, FinalizePath; the sink's own work step; GetMeshCount and
// GetVertexCount (nothing to draw when either is 0); Transform;
// NormalizeCoordinates; per mesh GetMesh, the counts, then GetVertices and
// GetTriangles in batches; Clear. Sinks that make no meshes answer 0 from
// the counts and GetVertices and do nothing in GetMesh and GetTriangles.
class PathSink {
 public:
  virtual ~PathSink() {}

  // Forgets paths and results and gives back the arenas' pages; the sink's
  // settings stay. Also clears the failure flag.
  virtual void Clear() = 0;
  // The most recently added point; only after at least one AddVertex.
  virtual float GetLastX() const = 0;
  virtual float GetLastY() const = 0;
  // Appends a point to the current path; the first point after Clear or
  // FinalizePath starts a new path. Answers a count the callers ignore.
  virtual UInt32 AddVertex(float x, float y) = 0;
  // With at least three points and the last differing from the first
  // (exact compare), appends a copy of the first; else nothing.
  virtual void ClosePath() = 0;
  // Ends the current path with the style on its left and its right (0: no
  // fill) and whether each is complex (needs a texture of its own).
  virtual void FinalizePath(UInt32 leftStyle, UInt32 rightStyle, bool leftComplex, bool rightComplex) = 0;
  // Applies m to every result vertex and recomputes the result bounds.
  virtual void Transform(const Matrix2D& m) = 0;
  // Maps the result bounds onto (x1, y1)-(x2, y2), moves the vertices so,
  // and answers the inverse mapping (the identity when there is nothing).
  virtual Matrix2D NormalizeCoordinates(float x1, float y1, float x2, float y2) = 0;
  virtual UInt32 GetVertexCount() const = 0;
  virtual UInt32 GetMeshCount() const = 0;
  virtual UInt32 GetMeshVertexCount(UInt32 mesh) const = 0;
  virtual UInt32 GetMeshTriangleCount(UInt32 mesh) const = 0;
  // Copies record mesh into *meshOut with Cursor 0.
  virtual void GetMesh(UInt32 mesh, TessMesh* meshOut) const = 0;
  // Writes the next vertices of *mesh (at most max) in Index order into
  // verticesOut and advances mesh->Cursor; answers how many (0: done).
  virtual UInt32 GetVertices(TessMesh* mesh, TessVertex* verticesOut, UInt32 max) const = 0;
  // Triangles first .. first + count - 1 of mesh as 3 * count indices
  // relative to the mesh's first vertex.
  virtual void GetTriangles(UInt32 mesh, UInt16* indicesOut, UInt32 first, UInt32 count) const = 0;
  // Sticky until Clear: an arena gave no memory during this job, so its
  // results are incomplete; a failed sink reports no meshes.
  virtual bool HasFailed() const = 0;
};

// Base of the sinks that make no meshes of their own (they pass paths on,
// collect them or test them): every read-back operation reports nothing.
class PathSinkWithoutMeshes : public PathSink {
 public:
  void Transform(const Matrix2D&) override {}
  Matrix2D NormalizeCoordinates(float, float, float, float) override { return Matrix2D(); }
  UInt32 GetVertexCount() const override { return 0; }
  UInt32 GetMeshCount() const override { return 0; }
  UInt32 GetMeshVertexCount(UInt32) const override { return 0; }
  UInt32 GetMeshTriangleCount(UInt32) const override { return 0; }
  void GetMesh(UInt32, TessMesh*) const override {}
  UInt32 GetVertices(TessMesh*, TessVertex*, UInt32) const override { return 0; }
  void GetTriangles(UInt32, UInt16*, UInt32, UInt32) const override {}
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TESS_PATHSINK_H
