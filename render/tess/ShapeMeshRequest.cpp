/*
 * Builds the mesh of one shape layer for a request and writes it to the vertex output.
 * GenerateShapeMesh chooses between two routes: an image layer under a Scale9 grid is sliced here,
 * while other layers go to GenerateShapeLayerMesh with a morph view, their fill keys and, under a
 * grid, a transformer for the points. A request without tools, a valid layer, a shape or a usable
 * image is answered with an empty mesh.
 */
#include "render/tess/ShapeMeshGen.h"

#include "render/MeshCacheBase.h"
#include "render/tess/Scale9Grid.h"
#include "render/tess/Scale9ImageMesh.h"
#include "render/tess/ShapeBounds.h"
#include "render/tess/ShapeMeshProvider.h"

namespace Ambrel {
namespace Render {

namespace {

// ShapeMeshRequest - Scale9 image layers

// An image layer under a grid: its rectangle sliced along the grid lines,
// with texture coordinates from the unstretched rectangle.
bool GenerateScale9Image(MeshGenTools* tools, const ShapeMeshProvider& provider, const ShapeLayer& layer,
                         const Scale9GridData& data, float ratio, VertexOutput* output) {
  const ShapeDataBase* paths = provider.GetPathSource();
  if (!paths) return WriteEmptyMesh(output, &kImageVertexFormat);
  ShapePosInfo pos;
  pos.Pos = layer.StartPos;
  RectF rect = EmptyBoundsRect();
  // The nine layers of an image grid share one bitmap, so the rectangle to slice is the whole
  // shape's, not that of this layer's path.
  if (layer.Kind == kShapeLayer_ImageGrid)
    rect = provider.GetIdentityBounds();
  else
    LayerFillBounds(paths, pos, &rect);
  float start[2];
  UInt32 styles[3];
  if (paths->ReadPathInfo(&pos, start, styles) == kPath_End) return WriteEmptyMesh(output, &kImageVertexFormat);
  FillStyle style;
  // The fill may lie on either side of the path; index 0 means no fill on that side, so the other
  // side's index is taken.
  provider.ReadFillStyle(styles[0] ? styles[0] : styles[1], &style, ratio);
  ImageBase* image = style.pFill ? style.pFill->pImage.Get() : nullptr;
  if (!image || !HasBounds(rect)) return WriteEmptyMesh(output, &kImageVertexFormat);
  // The image's unit square onto its texture coordinates.
  Matrix2D imageMatrix;
  const SizeU size = image->GetSize();
  imageMatrix.M[0][0] = float(size.Width);
  imageMatrix.M[1][1] = float(size.Height);
  Matrix2D uv;
  image->GetUVGenMatrix(&uv, tools->pTextureManager);
  imageMatrix.Append(uv);

  Scale9GridInfo grid(data, Matrix2D());
  Scale9ImageMesh mesh;
  Scale9ImageMesh::Build(&mesh, Memory::GetGlobalHeap(), grid, rect, imageMatrix, style.pFill->ImageMatrix);
  const UInt32 indexCount = mesh.Indices.GetCount();
  if (mesh.VertexCount == 0 || indexCount == 0) return WriteEmptyMesh(output, &kImageVertexFormat);
  const VertexFormat* formats[1] = {&kImageVertexFormat};
  MeshDescriptor d = {mesh.VertexCount, indexCount, 0, 0, 0, 0, 0};
  if (!output->Begin(&d, 1, formats, Matrix2D())) return false;
  output->SetVertices(0, 0, mesh.Vertices, mesh.VertexCount);
  output->SetIndices(0, 0, mesh.Indices.GetData(), indexCount);
  output->End();
  return true;
}

}  // namespace

bool GenerateShapeMesh(const ShapeMeshProvider& provider, const Mesh& request, VertexOutput* output, UInt32 flags) {
  MeshGenTools* tools = static_cast<MeshGenTools*>(request.pRenderer);
  // Tested before GetLayer, whose argument must be below the layer count.
  if (!tools || request.LayerIndex >= provider.GetLayerCount()) return WriteEmptyMesh(output, &kShapeVertexFormat);
  const ShapeLayer& layer = provider.GetLayer(request.LayerIndex);
  const Scale9GridData* data = static_cast<const Scale9GridData*>(request.pScale9);
  if (data && layer.Kind != kShapeLayer_Ordinary)
    return GenerateScale9Image(tools, provider, layer, *data, request.MorphRatio, output);
  if (!provider.GetShapeData()) return WriteEmptyMesh(output, &kShapeVertexFormat);
  MorphShapeView view(provider.GetShapeData(), provider.GetMorph(), request.MorphRatio);
  ShapeMeshLayerSource source;
  source.pView = &view;
  source.StartPos = layer.StartPos;
  source.LineStyle = layer.LineStyle;
  // Summed in 64 bits: in 32 bits a FirstFill of 0xFFFFFFFF with a FillCount of 1 would wrap to 0
  // and pass. A stroke layer gets no keys here, only its line style.
  if (layer.LineStyle == 0 && UInt64(layer.FirstFill) + layer.FillCount <= provider.GetFillKeyCount()) {
    source.pFillKeys = provider.GetFillKeys() + layer.FirstFill;
    source.FillCount = layer.FillCount;
  }
  if (!data) return GenerateShapeLayerMesh(tools, source, request, nullptr, output, flags);
  // The image route slices under the identity matrix; here the grid takes the mesh matrix kept
  // with its data.
  Scale9GridInfo grid(*data, data->MeshMatrix);
  Scale9PointTransformer transformer(grid);
  return GenerateShapeLayerMesh(tools, source, request, &transformer, output, flags);
}

}  // namespace Render
}  // namespace Ambrel
