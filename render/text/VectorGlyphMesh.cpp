// Vector glyph meshes: a cached glyph outline tessellated at device
// resolution for the matrix its mesh key was made with and drawn back in
// glyph units through the mesh's vertex matrix, and the text mesh
// provider's layers that draw them, one glyph each.
#include "render/Primitive.h"
#include "render/tess/Flatten.h"
#include "render/tess/ShapeMeshGen.h"
#include "render/text/TextMeshProvider.h"
#include "render/text/VectorGlyphShape.h"

namespace Ambrel {
namespace Render {

namespace {

// Past this many vertices a mesh leaves the 16-bit index range: the
// outline is flattened more coarsely and without anti-aliased edges.
constexpr UInt32 kMaxGlyphVertices = 65535;
constexpr int kCoarserAttempts = 4;

// Feeds the paths of the shape's first layer, mapped by k, into tess; a
// path whose two fills are equal bounds nothing and is left out. Every
// path fills on its left side.
void FeedGlyphOutline(Tessellator* tess, const ShapeDataBase& shape, const Matrix2D& k,
                      const ToleranceParams& tolerances) {
  ShapePosInfo pos;
  pos.Pos = shape.GetStartingPos();
  float start[2];
  UInt32 styles[3];
  float c[6];
  for (bool first = true;; first = false) {
    const UInt32 path = shape.ReadPathInfo(&pos, start, styles);
    if (path == kPath_End || (path == kPath_NewShape && !first)) return;
    if (styles[0] == styles[1]) {
      shape.SkipPathData(&pos);
      continue;
    }
    const PointF p = k.Transform(PointF(start[0], start[1]));
    tess->AddVertex(p.x, p.y);
    for (UInt32 edge; (edge = shape.ReadEdge(&pos, c)) != kEdge_End;) {
      const PointF a = k.Transform(PointF(c[0], c[1]));
      if (edge == kEdge_Line) {
        tess->AddVertex(a.x, a.y);
      } else if (edge == kEdge_Quad) {
        const PointF e = k.Transform(PointF(c[2], c[3]));
        FlattenQuadCurve(tess, tolerances, a.x, a.y, e.x, e.y);
      } else if (edge == kEdge_Cubic) {
        const PointF b = k.Transform(PointF(c[2], c[3]));
        const PointF e = k.Transform(PointF(c[4], c[5]));
        FlattenCubicCurve(tess, tolerances, a.x, a.y, b.x, b.y, e.x, e.y);
      } else {
        break;
      }
    }
    tess->FinalizePath(1, 0, false, false);
  }
}

}  // namespace

// VectorGlyphShape - Meshes

bool VectorGlyphShape::GenerateMesh(Mesh& request, VertexOutput& output, UInt32 flags) const {
  MeshGenTools* tools = static_cast<MeshGenTools*>(request.pRenderer);
  if (!tools || !pShape || !pShape->HasPaths()) return WriteEmptyMesh(&output, &kShapeVertexFormat);
  const Matrix2D& k = request.ViewMatrix;
  ToleranceParams t = tools->Tolerances;
  t.CurveTolerance *= 2.0f;
  t.CollinearityTolerance *= 2.0f;
  Tessellator& tess = tools->Tess;
  static const UInt32 kWhite = 0xFFFFFFFFu;
  for (int attempt = 0; attempt < kCoarserAttempts; ++attempt) {
    tools->ClearAll();
    tess.SetFillMode(0);
    tess.SetToleranceParams(t);
    tess.SetEdgeAAWidth((flags & 3) == kMeshGen_EdgeAA ? 0.5f * t.EdgeAAScale : 0.0f);
    FeedGlyphOutline(&tess, *pShape, k, t);
    tess.Tessellate();
    if (tess.HasFailed() || tess.GetMeshCount() == 0 || tess.GetVertexCount() == 0) break;
    if (tess.GetVertexCount() < kMaxGlyphVertices) {
      const bool result = WriteColoredSinkMeshes(&tess, k, &kWhite, 1, &output);
      tools->ClearAll();
      return result;
    }
    t.CurveTolerance *= 4.0f;
    flags &= ~UInt32(kMeshGen_EdgeAA);
  }
  tools->ClearAll();
  return WriteEmptyMesh(&output, &kShapeVertexFormat);
}

RectF VectorGlyphShape::GetBounds(const Matrix2D& m) const { return m.TransformRectBounds(Bounds); }

void VectorGlyphShape::GetFillData(PrimitiveFillData& out, UInt32, UInt32, UInt32) const { out.Init(3); }

// TextMeshProvider - Vector glyph layers

bool TextMeshProvider::BuildVectorGlyphLayer(UInt32 index) {
  TextMeshLayer& layer = mLayers[index];
  layer.pVectorGlyph = nullptr;
  layer.GlyphScale = 1.0f;
  const TextLayerEntry& q = mEntries[layer.FirstEntry];
  GlyphFace* face = q.Vector.pFace ? q.Vector.pFace->GetGlyphFace() : nullptr;
  FontCacheLink* link = face ? face->GetCacheLink() : nullptr;
  // The cache keys records by font handle: without one, glyphs of two
  // faces could share a record.
  GlyphFontHandle* handle = link ? mpCache->GetFontHandle(link, face) : nullptr;
  if (!handle) return false;
  GlyphRunInfo info;
  info.pFace = face;
  info.pFontHandle = handle;
  info.DeviceScale = mTextScale;
  const UInt16 keyFlags = q.Vector.KeyFlags;
  Ptr<VectorGlyphShape> record = Ptr<VectorGlyphShape>::Adopt(
      mpCache->GetVectorGlyph(&info, q.Vector.GlyphIndex, 0.0f, (keyFlags & kGlyphKey_FakeBold) != 0,
                              (keyFlags & kGlyphKey_FakeItalic) != 0, UInt32(keyFlags >> 12), true));
  if (!record || !(info.NominalHeight > 0)) return false;
  layer.pVectorGlyph = record;
  layer.GlyphScale = q.Vector.SizeTwips / info.NominalHeight;
  return true;
}

Matrix2D TextMeshProvider::GetGlyphKeyMatrix(UInt32 index) const {
  const float gs = mLayers[index].GlyphScale * mTextScale;
  return Matrix2D(gs, 0, 0, gs, 0, 0);
}

Matrix2D TextMeshProvider::GetGlyphPlacement(UInt32 index) const {
  const TextMeshLayer& layer = mLayers[index];
  const TextLayerEntry& q = mEntries[layer.FirstEntry];
  const float g = layer.GlyphScale;
  return Matrix2D(g, 0, 0, g, q.Vector.PenX, q.PenY);
}

Cxform TextMeshProvider::GetGlyphCxform(UInt32 index) const {
  const UInt32 c = mEntries[mLayers[index].FirstEntry].Color;
  Cxform cx;
  cx.M[Cxform::kMult][0] = float((c >> 16) & 0xFF) / 255.0f;
  cx.M[Cxform::kMult][1] = float((c >> 8) & 0xFF) / 255.0f;
  cx.M[Cxform::kMult][2] = float(c & 0xFF) / 255.0f;
  cx.M[Cxform::kMult][3] = float(c >> 24) / 255.0f;
  return cx;
}

Matrix2D TextMeshProvider::GetMaskPlacement() const {
  const RectF& m = mMaskBounds;
  return Matrix2D(m.x2 - m.x1, 0, 0, m.y2 - m.y1, m.x1, m.y1);
}

}  // namespace Render
}  // namespace Ambrel
