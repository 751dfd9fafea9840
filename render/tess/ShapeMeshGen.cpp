/*
 * Turns one layer of a shape into vertices and indices, either its fills or the strokes of one
 * line style. Paths are mapped to device space and fed to a tessellator or stroker, so that curve
 * tolerances and fringe widths apply at the size drawn. WriteSinkMeshes then maps the result back
 * to shape coordinates, normalises it to 16-bit range and copies it to the output. Each generator
 * clears the shared tools before feeding them and again once the meshes are written, because the
 * sinks' data lives in the tools' arenas until then. Cases that cannot be drawn produce a minimal
 * empty mesh instead of an error.
 */
#include "render/tess/ShapeMeshGen.h"

#include "kernel/MessageLog.h"
#include "render/MeshCacheBase.h"
#include "render/MeshKey.h"
#include "render/ShapeHitTest.h"
#include "render/tess/Flatten.h"
#include "render/tess/ShapeHitTesting.h"

#include <cmath>

namespace Ambrel {
namespace Render {

const VertexFormat* const kShapeMeshFormats[1] = {&kShapeVertexFormat};

// StrokeGen, Hairline and Triangles can share StrokeArena because a stroke uses just one of them.
MeshGenTools::MeshGenTools(Heap* heap)
    : TessWorkArena(heap),
      TessResultArena(heap),
      StrokeArena(heap),
      PathArena(heap),
      Tess(&TessWorkArena, &TessResultArena),
      StrokeGen(&StrokeArena),
      Paths(&PathArena),
      Hairline(&StrokeArena),
      Triangles(&StrokeArena) {}

void MeshGenTools::ClearAll() {
  // The tools go first: their arrays refer to arena pages, which must not be released while still
  // in use.
  Tess.Clear();
  StrokeGen.Clear();
  Paths.Clear();
  Hairline.Clear();
  Triangles.Clear();
  TessWorkArena.ClearPages();
  TessResultArena.ClearPages();
  StrokeArena.ClearPages();
  PathArena.ClearPages();
}

namespace {

// Indices are written as UInt16, so a layer's vertices have to stay within this number.
constexpr UInt32 kMaxMeshVertices = 65535;
constexpr UInt32 kEdgeAAPointLimit = 32768;
// Vertices and triangles copied per step; it sizes the stack buffers in WriteSinkMeshes.
constexpr UInt32 kBatch = 256;
constexpr UInt32 kInlineDescriptors = 16;
// Slightly inside the 16-bit range, so that rounding a normalised coordinate does not run into the
// clamp.
constexpr float kNormalRange = 32764.0f;

// Halves away from zero (negative values mirror the positive rule).
float RoundPixel(float v) { return v >= 0 ? std::floor(v + 0.5f) : std::ceil(v - 0.5f); }

// RoundPixel clamped to the s16 range; NaN gives 0.
SInt16 RoundToS16(float v) {
  // NaN is the one value unequal to itself. It has to be caught before the cast, which is
  // undefined for NaN, as it is for values out of range: 40000 is clamped to 32767 first.
  if (!(v == v)) return 0;
  float r = RoundPixel(v);
  if (r > 32767.0f) r = 32767.0f;
  if (r < -32768.0f) r = -32768.0f;
  return SInt16(r);
}

bool HasComplexFill(const ShapeDataBase* view, UInt32 style) {
  if (!style) return false;
  FillStyle fs;
  view->GetFillStyle(style, &fs);
  return fs.pFill != nullptr;
}

// The vertex colour of a style index.
class StyleColors {
 public:
  virtual ~StyleColors() {}
  virtual UInt32 Get(UInt32 style) = 0;
};

// Reads a fill style's colour, remembering the last style read.
class ColorCache : public StyleColors {
 public:
  explicit ColorCache(const ShapeDataBase* view) : mpView(view), mFillCount(view->GetFillStyleCount()) {}
  UInt32 Get(UInt32 style) override {
    // The cache starts as style 0 with colour 0, so style 0 needs no lookup. It holds a single
    // entry: runs of one style are cheap, while alternating styles read the table each time.
    if (style != mStyle) {
      mStyle = style;
      // Set before the range test, so a style past the table is remembered as 0 instead of keeping
      // the previous style's colour.
      mColor = 0;
      // A style past the shape's table has no colour.
      if (style && style <= mFillCount) {
        FillStyle fs;
        mpView->GetFillStyle(style, &fs);
        mColor = ToVertexColor(fs.Color);
      }
    }
    return mColor;
  }

 private:
  const ShapeDataBase* mpView;
  UInt32 mFillCount;
  UInt32 mStyle = 0;
  UInt32 mColor = 0;
};

// Style k >= 1 takes entry k - 1 of a table of 0xAARRGGBB colours.
class TableColors : public StyleColors {
 public:
  TableColors(const UInt32* colors, UInt32 count) : mpColors(colors), mCount(count) {}
  UInt32 Get(UInt32 style) override {
    // Style 1 reads mpColors[0]. Testing for at least 1 first keeps style - 1 from wrapping around
    // for style 0.
    return style >= 1 && style <= mCount ? ToVertexColor(mpColors[style - 1]) : 0;
  }

 private:
  const UInt32* mpColors;
  UInt32 mCount;
};

// The fill position of a style in the layer's key run; 0 when it has none
// (or there is no layer).
UInt32 FillPosition(const ShapeMeshLayerSource* layer, UInt32 style) {
  // With keys {4, 7}, style 7 is at position 1. A style not in the run gives 0, the same answer as
  // the first key.
  for (UInt32 i = 0; layer && i < layer->FillCount; ++i)
    if (layer->pFillKeys[i] == style) return i;
  return 0;
}

// Reads the sink's meshes back in shape coordinates (G maps shape points
// to the sink's), normalised, into output. Without colours every vertex
// takes strokeColor and fill position 0; without a layer fill position 0.
bool WriteSinkMeshes(PathSink* sink, const Matrix2D& g, const ShapeMeshLayerSource* layer, StyleColors* colors,
                     UInt32 strokeColor, VertexOutput* output) {
  if (sink->GetMeshCount() == 0 || sink->GetVertexCount() == 0) return WriteEmptyMesh(output, &kShapeVertexFormat);
  const bool stroke = colors == nullptr;
  Matrix2D inverse;
  // The sink holds points in device space. The inverse of g brings them to shape coordinates, and
  // normalising then stretches them over the vertex range; vertexMatrix, which goes to the output,
  // undoes that stretch.
  inverse.SetInverse(g);
  sink->Transform(inverse);
  const Matrix2D vertexMatrix = sink->NormalizeCoordinates(-kNormalRange, -kNormalRange, kNormalRange, kNormalRange);
  // Outlines spanning more than the float range cannot be mapped back.
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 4; ++c)
      if (!std::isfinite(vertexMatrix.M[r][c])) return WriteEmptyMesh(output, &kShapeVertexFormat);

  MeshDescriptor inlineDescriptors[kInlineDescriptors];
  Array<MeshDescriptor> moreDescriptors;
  MeshDescriptor* descriptors = inlineDescriptors;
  const UInt32 meshCount = sink->GetMeshCount();
  // The stack array serves up to 16 meshes. Beyond that, a failed allocation gives up the shape as
  // an empty mesh.
  if (meshCount > kInlineDescriptors) {
    if (!moreDescriptors.Resize(meshCount)) return WriteEmptyMesh(output, &kShapeVertexFormat);
    descriptors = moreDescriptors.GetDataPtr();
  }
  UInt32 count = 0;
  // 64 bits wide, so that adding many 32-bit counts cannot wrap past the limit test below.
  UInt64 total = 0;
  for (UInt32 i = 0; i < meshCount; ++i) {
    const UInt32 vertices = sink->GetMeshVertexCount(i), triangles = sink->GetMeshTriangleCount(i);
    // Empty meshes get no descriptor, so output and sink indices can differ: if mesh 1 of 0, 1 and
    // 2 is empty, descriptor 1 has SourceMeshIndex 2.
    if (!vertices || !triangles) continue;
    TessMesh mesh;
    sink->GetMesh(i, &mesh);
    MeshDescriptor& d = descriptors[count++];
    d.VertexCount = vertices;
    d.IndexCount = 3 * triangles;
    d.SourceFormat = 0;
    d.FillPos1 = stroke ? 0 : FillPosition(layer, mesh.Style1);
    d.FillPos2 = stroke ? 0 : FillPosition(layer, mesh.Style2);
    d.FillMode = (mesh.Flags1 & kTessMeshComplex) ? 3 : 1;
    d.SourceMeshIndex = i;
    total += vertices;
  }
  if (count == 0) return WriteEmptyMesh(output, &kShapeVertexFormat);
  // The limit applies to the sum over all meshes, not to each one. GenerateFill retries before it
  // gets here, while strokes have only this check.
  if (total > kMaxMeshVertices) {
    MessageLog* log = MessageLog::GetGlobalLog();
    LogWarning(log ? log : MessageLog::GetDefaultLog(),
               "Render_ShapeMeshProvider: More than 65535 vertices, the shape cannot be displayed");
    return WriteEmptyMesh(output, &kShapeVertexFormat);
  }
  // The output needs every count before any data arrives. When it refuses, nothing is written and
  // End is not called.
  if (!output->Begin(descriptors, count, kShapeMeshFormats, vertexMatrix)) return false;

  TessVertex in[kBatch];
  ShapeVertex out[kBatch];
  UInt16 indices[3 * kBatch];
  for (UInt32 k = 0; k < count; ++k) {
    const UInt32 meshIndex = descriptors[k].SourceMeshIndex;
    TessMesh mesh;
    sink->GetMesh(meshIndex, &mesh);
    UInt32 first = 0;
    // Each call hands out the next batch until none is left: 600 vertices arrive as 256, 256 and
    // 88, stored at first = 0, 256 and 512.
    for (UInt32 n; (n = sink->GetVertices(&mesh, in, kBatch)) > 0; first += n) {
      for (UInt32 j = 0; j < n; ++j) {
        const TessVertex& v = in[j];
        ShapeVertex& o = out[j];
        o.x = RoundToS16(v.x);
        o.y = RoundToS16(v.y);
        // The order of the tests matters: a vertex marked as colourless stays 0 whatever its other
        // flags say, and mixing two styles comes before picking one. Style A is the default when
        // no flag is set.
        if (stroke)
          o.Color = strokeColor;
        else if (v.Flags & kTessNoColor)
          o.Color = 0;
        else if (v.Flags & kTessMixStyles)
          o.Color = MixVertexColors(colors->Get(v.StyleA), colors->Get(v.StyleB));
        else if (v.Flags & kTessUseStyleB)
          o.Color = colors->Get(v.StyleB);
        else
          o.Color = colors->Get(v.StyleA);
        // Both factors are packed in the vertex flags; the second is shifted down so that the same
        // conversion serves both.
        o.Factor1 = TessFactorByte(v.Flags & kTessFactor1Mask);
        o.Factor2 = TessFactorByte((v.Flags & kTessFactor2Mask) >> kTessFactor2Shift);
        // The vertices are copied out whole, so the padding is set to keep stray stack bytes out
        // of the output.
        o.Pad[0] = o.Pad[1] = 0;
      }
      output->SetVertices(k, first, out, n);
    }
    const UInt32 triangles = sink->GetMeshTriangleCount(meshIndex);
    for (UInt32 t = 0; t < triangles; t += kBatch) {
      const UInt32 n = triangles - t < kBatch ? triangles - t : kBatch;
      sink->GetTriangles(meshIndex, indices, t, n);
      // Positions count indices, three per triangle: the second batch starts at triangle 256,
      // which is index 768.
      output->SetIndices(k, 3 * t, indices, 3 * n);
    }
  }
  output->End();
  return true;
}

// Generation - fills

// Feeds the layer's filled paths, mapped by transformer, into the
// tessellator. Styles past the shape's table are fed as 0 (no fill).
void FeedFillLayer(Tessellator* tess, const ShapeMeshLayerSource& layer, const PointTransformer& transformer,
                   const ToleranceParams& tolerances) {
  ShapeDataBase* view = layer.pView;
  view->OnShapeNoOp();
  const UInt32 fillCount = view->GetFillStyleCount();
  ShapePosInfo pos;
  pos.Pos = layer.StartPos;
  float start[2];
  UInt32 styles[3];
  float c[6];
  for (bool first = true;; first = false) {
    const UInt32 path = view->ReadPathInfo(&pos, start, styles);
    // A kPath_NewShape ends the feed unless it is the first path read, which is where this layer
    // begins.
    if (path == kPath_End || (path == kPath_NewShape && !first)) return;
    const UInt32 f0 = styles[0] <= fillCount ? styles[0] : 0;
    const UInt32 f1 = styles[1] <= fillCount ? styles[1] : 0;
    // With the same fill on both sides the path bounds nothing. Since out-of-table styles have
    // become 0 by now, a path between such a style and no fill is skipped too.
    if (f0 == f1) {
      view->SkipPathData(&pos);
      continue;
    }
    transformer.TransformPoint(&start[0], &start[1]);
    // This vertex must come before any edge: the flatteners are given only controls and an end,
    // and continue from the sink's last point.
    tess->AddVertex(start[0], start[1]);
    for (UInt32 edge; (edge = view->ReadEdge(&pos, c)) != kEdge_End;) {
      if (edge == kEdge_Line) {
        transformer.TransformPoint(&c[0], &c[1]);
        tess->AddVertex(c[0], c[1]);
      } else if (edge == kEdge_Quad) {
        transformer.TransformPoint(&c[0], &c[1]);
        transformer.TransformPoint(&c[2], &c[3]);
        // Flattening follows the transform, so the tolerance is measured in the transformer's
        // units and not in shape units.
        FlattenQuadCurve(tess, tolerances, c[0], c[1], c[2], c[3]);
      } else if (edge == kEdge_Cubic) {
        transformer.TransformPoint(&c[0], &c[1]);
        transformer.TransformPoint(&c[2], &c[3]);
        transformer.TransformPoint(&c[4], &c[5]);
        FlattenCubicCurve(tess, tolerances, c[0], c[1], c[2], c[3], c[4], c[5]);
      } else {
        // An unknown edge kind ends the path early; the points fed so far are still finalised
        // below.
        break;
      }
    }
    tess->FinalizePath(f0, f1, HasComplexFill(view, f0), HasComplexFill(view, f1));
  }
}

bool GenerateFill(MeshGenTools* tools, const ShapeMeshLayerSource& layer, const Mesh& request,
                  const PointTransformer* grid, VertexOutput* output, UInt32 flags) {
  ToleranceParams t = tools->Tolerances;
  // With a grid this stays the view matrix and serves only to map the result back. Without one,
  // CalcMatrixKey replaces it with the matrix used for tessellating as well.
  Matrix2D tessMatrix = request.ViewMatrix;
  if (!grid) {
    float key[4];
    if (!MeshCacheKey::CalcMatrixKey(request.ViewMatrix, key, &tessMatrix))
      return WriteEmptyMesh(output, &kShapeVertexFormat);
  }
  MatrixPointTransformer matrixTransformer(tessMatrix);
  const PointTransformer& transformer = grid ? *grid : matrixTransformer;
  Tessellator& tess = tools->Tess;
  // Each retry makes curves coarser to bring the vertex count down: the tolerance goes through 1,
  // 4, 16 and 64 times its starting value. EdgeAA is dropped after the first failed attempt.
  for (int attempt = 0; attempt < 4; ++attempt) {
    // Feeding adds to what the tessellator holds, so an earlier attempt's outline has to go first.
    tools->ClearAll();
    tess.SetFillMode(1);
    tess.SetToleranceParams(t);
    tess.SetEdgeAAWidth((flags & 3) == kMeshGen_EdgeAA ? t.EdgeAAScale * 0.5f : 0.0f);
    FeedFillLayer(&tess, layer, transformer, t);
    // EdgeAA on outlines this large would pass the vertex limit anyway.
    if ((flags & kMeshGen_EdgeAA) && tess.GetPointCount() >= kEdgeAAPointLimit) {
      // The outline was already fed with an edge width set, so it is discarded and fed again with
      // the width at 0. Clearing the flag keeps later attempts from turning it on.
      tools->ClearAll();
      flags &= ~UInt32(kMeshGen_EdgeAA);
      tess.SetEdgeAAWidth(0.0f);
      FeedFillLayer(&tess, layer, transformer, t);
    }
    tess.Tessellate();
    if (tess.GetVertexCount() < kMaxMeshVertices) {
      ColorCache colors(layer.pView);
      bool result = WriteSinkMeshes(&tess, tessMatrix, &layer, &colors, 0, output);
      // Only now, as WriteSinkMeshes still reads the meshes from the arenas.
      tools->ClearAll();
      return result;
    }
    t.CurveTolerance *= 4.0f;
    flags &= ~UInt32(kMeshGen_EdgeAA);
  }
  // All four attempts had too many vertices.
  tools->ClearAll();
  return WriteEmptyMesh(output, &kShapeVertexFormat);
}

// Generation - strokes

// Collects the layer's paths of its line style into the stroke path
// buffer in shape coordinates, joined into contours and cut into dashes,
// then maps them to device pixels and snaps (undashed) or offsets them.
void CollectStroke(StrokePathBuffer* paths, const ShapeMeshLayerSource& layer, const PointTransformer& transformer,
                   const StrokeDashRecord* dashes, const ToleranceParams& tolerances, bool hinting, float offset) {
  ShapeDataBase* view = layer.pView;
  view->OnShapeNoOp();
  ShapePosInfo pos;
  pos.Pos = layer.StartPos;
  float start[2];
  UInt32 styles[3];
  // Paths are collected unmapped, because the dash pattern is applied in shape units before the
  // transform.
  const MatrixPointTransformer shapeSpace(Matrix2D::Identity);
  for (bool first = true;; first = false) {
    const UInt32 path = view->ReadPathInfo(&pos, start, styles);
    if (path == kPath_End || (path == kPath_NewShape && !first)) break;
    if (styles[2] == layer.LineStyle) {
      // One call is enough: CollectLineStyle itself continues to the end of the layer. If no path
      // has the style, the buffer stays empty as ClearAll left it, and the stroke becomes an empty
      // mesh.
      CollectLineStyle(view, shapeSpace, pos, start, layer.LineStyle, paths);
      break;
    }
    view->SkipPathData(&pos);
  }
  if (dashes) paths->ApplyDashes(dashes->Pattern, tolerances, transformer.GetDiagonalScale());
  paths->TransformPoints(transformer);
  // Hinted dashed strokes take neither branch and stay where the transform put them.
  if (hinting && !dashes)
    paths->SnapToPixels(offset, offset);
  else if (!hinting && offset > 0)
    paths->OffsetPoints(offset, offset);
}

// Feeds every contour of the buffer into sink; the stroker writes each
// contour's outline into outline, the other generators end a path.
void ReplayStroke(const StrokePathBuffer& paths, PathSink* sink, Stroker* stroker, PathSink* outline,
                  const ToleranceParams& tolerances) {
  for (UInt32 i = 0; i < paths.GetPathCount(); ++i) {
    paths.ReplayPath(i, sink, tolerances);
    // With a stroker, sink is that same stroker: it receives the contour and then writes its
    // outline to the other sink. Doing this contour by contour keeps separate lines from being
    // stroked as one.
    if (stroker)
      stroker->GenerateStroke(outline);
    else
      sink->FinalizePath(0, 0, false, false);
  }
}

bool GenerateStroke(MeshGenTools* tools, const ShapeMeshLayerSource& layer, const Mesh& request,
                    const PointTransformer* grid, VertexOutput* output, UInt32 flags) {
  LineStyle style;
  layer.pView->GetLineStyle(layer.LineStyle, &style);
  const float miterLimit = LineStyleMiterLimit(style.MiterFactor);
  const UInt32 f = style.Flags;
  const bool hinting = (f & LineStyle::kFlag_PixelHinting) != 0;
  Matrix2D n = request.ViewMatrix;
  // Dropping the fraction of the translation makes a hinted line snap alike wherever the shape
  // sits: 10.4 and 9.8 both become 10.
  if (hinting) {
    n.M[0][3] = RoundPixel(n.M[0][3]);
    n.M[1][3] = RoundPixel(n.M[1][3]);
  }
  MatrixPointTransformer matrixTransformer(n);
  const PointTransformer& transformer = grid ? *grid : matrixTransformer;
  tools->ClearAll();

  // Under a grid, and for lines that do not scale, the style's own pixels
  // per twip.
  const float scale = grid || (f & 6) == 6 ? style.WidthFactor : StrokeWidthScale(f, matrixTransformer);
  float w = style.Width * scale;
  // Half the width of the anti-aliasing fringe in pixels; 0 stands for no anti-aliasing from here
  // on.
  float d = 0.5f;
  if ((flags & 3) != kMeshGen_EdgeAA) {
    d = 0.0f;
    // Aliased lines get a whole width of at least one pixel: 0.3 becomes 1, 1.0 becomes 2 and 2.7
    // becomes 3.
    w = std::floor(w) + 1.0f;
  }
  // Unhinted anti-aliased strokes stay where the matrix puts them, so the
  // fringe covers each pixel by the share of it under the line (a 2 px line
  // on a pixel edge fills two pixel columns); aliased ones, whole pixels
  // wide, move a quarter pixel so that no pixel centre falls on an edge.
  float offset = d > 0 ? 0.0f : 0.25f;
  // Odd widths are centred on pixel centres and even ones on pixel edges, so both sides of the
  // line meet the grid. Width 3 gives ceil(2.75) = 3, odd, hence 0.5; width 2 gives ceil(1.75) =
  // 2, hence 0. Anything under 1.26 counts as one pixel.
  if (hinting) offset = w < 1.26f || std::fmod(std::ceil(w - 0.25f), 2.0f) != 0.0f ? 0.5f : 0.0f;
  // The top byte is alpha, so a colour with alpha below 0xF0 counts as blended, as does a stroke
  // with a pFill.
  const bool blended = style.Color < 0xF0000000u || style.pFill;
  const bool mask = (flags & kMeshGen_Mask) != 0;
  const ToleranceParams& tolerances = tools->Tolerances;
  // A null pSecond means an undashed line.
  const StrokeDashRecord* dashes = static_cast<const StrokeDashRecord*>(style.pSecond.Get());

  PathSink* sink;
  // Thin anti-aliased lines that blend or write a mask are drawn as fringe alone, without a solid
  // core.
  if (d > 0 && w < 1.25f && (mask || blended)) {
    HairlineTessellator& hairline = tools->Hairline;
    // Up to one pixel the fringe keeps its full width and only the excess widens it: w = 0.8 gives
    // 1.0 and w = 1.2 gives 1.4.
    hairline.FringeWidth = 2.0f * (w < 1.0f ? d : d + w - 1.0f);
    hairline.SetToleranceParams(tolerances);
    CollectStroke(&tools->Paths, layer, transformer, dashes, tolerances, hinting, offset);
    hairline.Clear();
    ReplayStroke(tools->Paths, &hairline, nullptr, nullptr, tolerances);
    hairline.Tessellate();
    sink = &hairline;
  } else {
    // The solid core between the two fringes: w = 3 with d = 0.5 leaves 2. For w below 1 it is
    // negative, which both branches below replace.
    const float w2 = w - 2.0f * d;
    const int join = LineStyleJoin(f), startCap = LineStyleStartCap(f), endCap = LineStyleEndCap(f);
    if (blended || mask) {
      Stroker& stroker = tools->StrokeGen;
      float half = 0.5f * w2;
      // The stroker gets a thin core of 0.1 in place of a missing one, and the fringe gives up the
      // same amount: 0.05 + 0.45 is still half a pixel on each side. Aliased lines, with w of 1 or
      // more and d = 0, do not come here.
      if (w2 < 0.1f) {
        half = 0.05f;
        d -= 0.05f;
      }
      stroker.HalfWidth = half;
      stroker.JoinStyle = join;
      stroker.StartCap = startCap;
      stroker.EndCap = endCap;
      stroker.MiterLimit = miterLimit;
      stroker.SetToleranceParams(tolerances);
      Tessellator& tess = tools->Tess;
      tess.SetFillMode(2);
      tess.SetToleranceParams(tolerances);
      tess.SetEdgeAAWidth(d * tolerances.EdgeAAScale);
      CollectStroke(&tools->Paths, layer, transformer, dashes, tolerances, hinting, offset);
      // The stroker is passed twice, as the sink for the contours and as the source of the
      // outlines that go to tess.
      ReplayStroke(tools->Paths, &stroker, &stroker, &tess, tolerances);
      tess.Tessellate();
      sink = &tess;
    } else {
      TriangleStroker& triangles = tools->Triangles;
      // Opaque, unmasked strokes skip the tessellator. A core under 0.1 is dropped altogether
      // here, leaving just the fringes on either side.
      triangles.LeftWidth = triangles.RightWidth = w2 >= 0.1f ? 0.5f * w2 : 0.0f;
      triangles.LeftFringe = triangles.RightFringe = 2.0f * d * tolerances.EdgeAAScale;
      triangles.JoinStyle = join;
      triangles.StartCap = startCap;
      triangles.EndCap = endCap;
      triangles.MiterLimit = miterLimit;
      triangles.SetToleranceParams(tolerances);
      CollectStroke(&tools->Paths, layer, transformer, dashes, tolerances, hinting, offset);
      triangles.Clear();
      ReplayStroke(tools->Paths, &triangles, nullptr, nullptr, tolerances);
      sink = &triangles;
    }
  }
  // Mapped back with n and not with the request's matrix: after hinting the two differ by the
  // rounded-off fraction, which would shift the line.
  bool result = WriteSinkMeshes(sink, n, &layer, nullptr, ToVertexColor(style.Color), output);
  tools->ClearAll();
  return result;
}

}  // namespace

bool WriteColoredSinkMeshes(PathSink* sink, const Matrix2D& g, const UInt32* colors, UInt32 colorCount,
                            VertexOutput* output) {
  TableColors table(colors, colorCount);
  // Without a layer there are no fill keys, so the meshes get fill position 0 and take their
  // colours from the table.
  return WriteSinkMeshes(sink, g, nullptr, &table, 0, output);
}

bool WriteEmptyMesh(VertexOutput* output, const VertexFormat* format) {
  const VertexFormat* formats[1] = {format};
  // One vertex used by all three indices: a triangle without area, which gives the output valid
  // data but draws nothing.
  MeshDescriptor d = {1, 3, 0, 0, 0, 1, 0};
  if (!output->Begin(&d, 1, formats, Matrix2D())) return false;
  // SetVertices reads one vertex of the given format from here, so that format may take at most 16
  // bytes.
  const UInt8 vertex[16] = {};
  const UInt16 indices[3] = {0, 0, 0};
  output->SetVertices(0, 0, vertex, 1);
  output->SetIndices(0, 0, indices, 3);
  output->End();
  return true;
}

bool GenerateShapeLayerMesh(MeshGenTools* tools, const ShapeMeshLayerSource& layer, const Mesh& request,
                            const PointTransformer* transformer, VertexOutput* output, UInt32 flags) {
  if (!layer.pView) return WriteEmptyMesh(output, &kShapeVertexFormat);
  // Line style 0 means no line and selects the layer's fills; any other value strokes only the
  // paths that use it.
  if (layer.LineStyle == 0) return GenerateFill(tools, layer, request, transformer, output, flags);
  return GenerateStroke(tools, layer, request, transformer, output, flags);
}

}  // namespace Render
}  // namespace Ambrel
