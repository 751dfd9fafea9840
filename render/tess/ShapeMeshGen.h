// Mesh generation of shape layers: one layer of a shape, under a matrix and
// morph ratio, fed into the fill tessellator or (for strokes) collected into
// the stroke path buffer and turned into triangles by the hairline
// tessellator, the stroker with the fill tessellator, or the triangle
// stroker; the sink's meshes go back to shape coordinates, are normalised to
// 16-bit positions and written into a VertexOutput. Failures never reach
// the caller: a layer that cannot be meshed becomes one degenerate triangle.
//
// The scratch sinks and arenas belong to the renderer (MeshGenTools, one set
// per render thread); generation clears them before and after each layer.
#ifndef AMBREL_RENDER_TESS_SHAPEMESHGEN_H
#define AMBREL_RENDER_TESS_SHAPEMESHGEN_H

#include "render/ShapeData.h"
#include "render/Vertex.h"
#include "render/tess/HairlineTessellator.h"
#include "render/tess/StrokePathBuffer.h"
#include "render/tess/Stroker.h"
#include "render/tess/Tessellator.h"
#include "render/tess/TriangleStroker.h"

namespace Ambrel {
namespace Render {

class Mesh;
class PointTransformer;
class ShapeMeshProvider;
class TextureManagerBase;

// The renderer's scratch tools of mesh generation, reached through
// Mesh::pRenderer. The stroker, the hairline tessellator and the triangle
// stroker share StrokeArena; the stroke path buffer has its own; the fill
// tessellator has a work and a result arena. Render thread only.
struct MeshGenTools {
  explicit MeshGenTools(Heap* heap = nullptr);

  PageArena TessWorkArena;
  PageArena TessResultArena;
  PageArena StrokeArena;
  PageArena PathArena;
  Tessellator Tess;
  Stroker StrokeGen;
  StrokePathBuffer Paths;
  HairlineTessellator Hairline;
  TriangleStroker Triangles;
  ToleranceParams Tolerances;
  // The texture manager image fills are drawn with (may be null: texture
  // coordinates then follow the image size).
  TextureManagerBase* pTextureManager = nullptr;

  // Empties every sink and gives back the pages of the four arenas.
  void ClearAll();

 private:
  MeshGenTools(const MeshGenTools&) = delete;
  MeshGenTools& operator=(const MeshGenTools&) = delete;
};

// What generation reads of one layer. pView reads the paths and styles at
// the request's morph ratio (for morph shapes an interpolating view); the
// fill keys are the layer's run (fill position i has key pFillKeys[i]).
struct ShapeMeshLayerSource {
  ShapeDataBase* pView = nullptr;
  UInt32 StartPos = 0;
  UInt32 LineStyle = 0;  // 0: a fill layer
  const UInt32* pFillKeys = nullptr;
  UInt32 FillCount = 0;
};

// The vertex formats VertexOutput::Begin receives; descriptors index it.
extern const VertexFormat* const kShapeMeshFormats[1];

// Writes the layer's meshes under request's matrix into output (flags:
// MeshGenFlags); transformer, when given, maps shape points to device
// points instead of the request matrix (a Scale9 grid). False only when
// output refused to begin.
bool GenerateShapeLayerMesh(MeshGenTools* tools, const ShapeMeshLayerSource& layer, const Mesh& request,
                            const PointTransformer* transformer, VertexOutput* output, UInt32 flags);

// GenerateMesh of the shape provider: the request's layer (its pRenderer
// is the renderer's MeshGenTools) at the request's morph ratio; under a
// Scale9 grid (request.pScale9, a Scale9GridData) image layers become the
// sliced image mesh and other layers are mapped through the grid.
bool GenerateShapeMesh(const ShapeMeshProvider& provider, const Mesh& request, VertexOutput* output, UInt32 flags);

// Reads a sink's meshes back through g's inverse (g maps the coordinates
// the mesh is wanted in to the sink's), normalised into the 16-bit box, as
// shape vertices into output; style k >= 1 has colors[k - 1] (0xAARRGGBB;
// no colour past the table) and every mesh names fill position 0. The
// empty mesh when the sink has none. false only when output refused to
// begin.
bool WriteColoredSinkMeshes(PathSink* sink, const Matrix2D& g, const UInt32* colors, UInt32 colorCount,
                            VertexOutput* output);

// The one-degenerate-triangle mesh in format (the shape or the image vertex
// format); false when output refused to begin.
bool WriteEmptyMesh(VertexOutput* output, const VertexFormat* format);

// Shape colours are 0xAARRGGBB; the vertex holds the bytes R, G, B, A.
inline UInt32 ToVertexColor(UInt32 argb) {
  return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
}

// The colour of a vertex taking two styles' colours: the per-byte mean,
// rounded down, so equal colours stay as they are.
inline UInt32 MixVertexColors(UInt32 a, UInt32 b) {
  return ((a >> 1) & 0x7F7F7F7Fu) + ((b >> 1) & 0x7F7F7F7Fu) + (a & b & 0x01010101u);
}

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TESS_SHAPEMESHGEN_H
