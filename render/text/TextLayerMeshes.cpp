// The meshes of a text provider's layers: vertex quads for raster glyphs,
// texture glyphs, inline images and the clip mask, written in local space
// (twips) with the identity matrix; tessellated and stroked meshes for
// backgrounds, borders, highlights, the caret and underlines, built in
// scaled space (local space times the text scale: one unit is one device
// pixel) and handed back normalized with the matrix to local space.
#include <cmath>

#include "render/ImageFormat.h"
#include "render/tess/ShapeMeshGen.h"
#include "render/text/TextMeshProvider.h"

namespace Ambrel {
namespace Render {

namespace {

constexpr UInt32 kStageQuads = 64;
constexpr float kMaskRange = 32764.0f;

const VertexFormat* const kGlyphFormats[1] = {&kGlyphVertexFormat};
const VertexFormat* const kImageFormats[1] = {&kImageVertexFormat};
const VertexFormat* const kMaskFormats[1] = {&kMaskVertexFormat};

MeshDescriptor Descriptor(UInt32 vertices, UInt32 indices) {
  MeshDescriptor d = {vertices, indices, 0, 0, 0, 1, 0};
  return d;
}

// Writes quads [0, count) through quadAt(i, vertices) in stages of
// kStageQuads: four vertices each, indices e, e+1, e+2, e+2, e+3, e.
template <typename Vertex, typename QuadAt>
bool WriteQuads(VertexOutput& output, const VertexFormat* const* formats, UInt32 count, QuadAt quadAt) {
  const MeshDescriptor d = Descriptor(4 * count, 6 * count);
  if (!output.Begin(&d, 1, formats, Matrix2D())) return false;
  Vertex vertices[4 * kStageQuads];
  UInt16 indices[6 * kStageQuads];
  for (UInt32 first = 0; first < count; first += kStageQuads) {
    const UInt32 n = count - first < kStageQuads ? count - first : kStageQuads;
    for (UInt32 q = 0; q < n; ++q) {
      quadAt(first + q, &vertices[4 * q]);
      const UInt16 e = UInt16(4 * (first + q));
      UInt16* i = &indices[6 * q];
      i[0] = e;
      i[1] = UInt16(e + 1);
      i[2] = UInt16(e + 2);
      i[3] = UInt16(e + 2);
      i[4] = UInt16(e + 3);
      i[5] = e;
    }
    output.SetVertices(0, 4 * first, vertices, 4 * n);
    output.SetIndices(0, 6 * first, indices, 6 * n);
  }
  output.End();
  return true;
}

// The corners (x1, y1), (x2, y1), (x2, y2), (x1, y2) with their
// coordinates.
void GlyphQuad(const RectF& q, const RectF& uv, UInt32 color, GlyphVertex* v) {
  const UInt32 c = ToVertexColor(color);
  v[0] = {q.x1, q.y1, c, uv.x1, uv.y1};
  v[1] = {q.x2, q.y1, c, uv.x2, uv.y1};
  v[2] = {q.x2, q.y2, c, uv.x2, uv.y2};
  v[3] = {q.x1, q.y2, c, uv.x1, uv.y2};
}

void ImageQuad(const RectF& q, const RectF& uv, ImageVertex* v) {
  v[0] = {q.x1, q.y1, uv.x1, uv.y1};
  v[1] = {q.x2, q.y1, uv.x2, uv.y1};
  v[2] = {q.x2, q.y2, uv.x2, uv.y2};
  v[3] = {q.x1, q.y2, uv.x1, uv.y2};
}

RectF EntryQuad(const TextLayerEntry& e) { return RectF(e.Rect.X1, e.Rect.Y1, e.Rect.X2, e.Rect.Y2); }

// The overlap of a and b, false when they do not overlap (touching
// counts) or the overlap is empty.
bool Intersect(const RectF& a, const RectF& b, RectF* out) {
  if (!(a.y2 >= b.y1 && a.y1 <= b.y2 && a.x1 <= b.x2 && a.x2 >= b.x1)) return false;
  *out = RectF(std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2));
  return out->x1 < out->x2 && out->y1 < out->y2;
}

// The corner at b of the polyline a, b, c moved one unit inwards: the
// meeting point of the two edges shifted by one unit along their normals;
// b itself when they are (nearly) parallel.
PointF InsetCorner(const PointF& a, const PointF& b, const PointF& c) {
  const float d1x = b.x - a.x, d1y = b.y - a.y;
  const float d2x = c.x - b.x, d2y = c.y - b.y;
  const float l1 = std::sqrt(d1x * d1x + d1y * d1y), l2 = std::sqrt(d2x * d2x + d2y * d2y);
  const float cross = d1x * d2y - d1y * d2x;
  if (!(l1 > 0) || !(l2 > 0) || std::fabs(cross) < 0.001f) return b;
  const PointF p1(a.x + d1y / l1, a.y - d1x / l1);
  const PointF p2(b.x + d2y / l2, b.y - d2x / l2);
  // p1 + t d1 = p2 + u d2.
  const float t = ((p2.x - p1.x) * d2y - (p2.y - p1.y) * d2x) / cross;
  return PointF(p1.x + t * d1x, p1.y + t * d1y);
}

void AddPath(PathSink* sink, const PointF* p, UInt32 count, UInt32 rightStyle) {
  for (UInt32 i = 0; i < count; ++i) sink->AddVertex(p[i].x, p[i].y);
  sink->ClosePath();
  sink->FinalizePath(0, rightStyle, false, false);
}

void SetUpTessellator(MeshGenTools* tools, UInt32 flags) {
  tools->ClearAll();
  Tessellator& tess = tools->Tess;
  tess.SetFillMode(0);
  tess.SetToleranceParams(tools->Tolerances);
  tess.SetEdgeAAWidth((flags & 3) == kMeshGen_EdgeAA ? 0.5f * tools->Tolerances.EdgeAAScale : 0.0f);
}

// Tessellates what was fed and writes it back to local space.
bool WriteTessellated(MeshGenTools* tools, PathSink* sink, float scale, const UInt32* colors, UInt32 colorCount,
                      VertexOutput& output) {
  bool result;
  if (sink->HasFailed() || sink->GetMeshCount() == 0 || sink->GetVertexCount() == 0)
    result = WriteEmptyMesh(&output, &kShapeVertexFormat);
  else
    result = WriteColoredSinkMeshes(sink, Matrix2D(scale, 0, 0, scale, 0, 0), colors, colorCount, &output);
  tools->ClearAll();
  return result;
}

// Colours of the styles of one mesh: 16 inline, then the heap.
class ColorTable {
 public:
  bool PushBack(UInt32 color) {
    if (mCount < kInline) {
      mInline[mCount++] = color;
      return true;
    }
    if (mCount == kInline && !mMore.Append(mInline, kInline)) return false;
    if (!mMore.PushBack(color)) return false;
    ++mCount;
    return true;
  }
  const UInt32* GetData() const { return mCount <= kInline ? mInline : mMore.GetDataPtr(); }
  UInt32 GetCount() const { return mCount; }

 private:
  static constexpr UInt32 kInline = 16;
  UInt32 mInline[kInline];
  UInt32 mCount = 0;
  Array<UInt32> mMore;
};

// Stroke parameters of the underline styles: inner half width and fringe
// with and without anti-aliased edges.
struct UnderlineStyle {
  float WidthAA, FringeAA, Width;
  UInt8 Shape;  // 0 solid, 1 dashes, 2 wave
  float Period, Amplitude;
};
const UnderlineStyle kUnderlineStyles[6] = {
    {0.0f, 0.96f, 0.5f, 0, 0, 0}, {1.0f, 0.96f, 1.0f, 0, 0, 0},    {0.0f, 0.96f, 0.5f, 1, 0, 0},
    {1.0f, 0.96f, 1.0f, 1, 0, 0}, {0.0f, 0.5f, 0.5f, 2, 4, 0.75f}, {0.25f, 0.96f, 0.75f, 2, 6, 1.25f},
};

// Pieces of a dash or wave pattern starting at start, one each step,
// while they start at or before end. A layout's line may be far longer
// than anything on screen: past kMaxPieces the rest is left out.
UInt32 PieceCount(float start, float end, float step) {
  constexpr float kMaxPieces = 16384.0f;
  const float n = std::floor((end - start) / step) + 1.0f;
  if (!(n >= 1.0f)) return 0;
  return n < kMaxPieces ? UInt32(n) : UInt32(kMaxPieces);
}

}  // namespace

// TextMeshProvider - Layer meshes

bool TextMeshProvider::GenerateMesh(Mesh& request, VertexOutput& output, UInt32 flags) const {
  if (request.LayerIndex >= mLayers.GetSize()) return false;
  const TextMeshLayer& layer = mLayers[request.LayerIndex];
  MeshGenTools* tools = static_cast<MeshGenTools*>(request.pRenderer);
  switch (layer.Kind) {
    case TLK_GlyphShadow:
    case TLK_GlyphShadowAndGlyph:
    case TLK_RasterGlyph:
      return BuildGlyphQuads(layer, output);
    case TLK_TextureGlyph:
    case TLK_ShadedTextureGlyph:
      return BuildTextureGlyphQuads(layer, output);
    case TLK_Image:
      return BuildImageQuad(layer, output, tools);
    case TLK_ClipMask:
      return BuildMaskQuad(layer, output);
    default:
      break;
  }
  // The tessellated kinds need the renderer's tools.
  if (!tools) return false;
  const TextLayerEntry& first = mEntries[layer.FirstEntry];
  switch (layer.Kind) {
    case TLK_Background:
      return BuildBoxMesh(first, first.Color, first.BorderColor, tools, flags, output);
    case TLK_Rectangles:
      return BuildRectanglesMesh(layer, tools, flags, output);
    case TLK_Underline:
    case TLK_MaskedUnderline:
      BuildUnderlineMesh(layer, tools, flags, output);
      return true;
    case TLK_Cursor:
      return BuildBoxMesh(first, first.Color, 0, tools, flags, output);
    default:
      return false;
  }
}

// Without a clip the quad stays. A quad outside the clip collapses to the
// clip's top-left corner (still written, covering no pixel); one partly
// inside keeps its inside part, its texture coordinates cut at the same
// fractions.
bool TextMeshProvider::ClipQuad(RectF* quad, RectF* uv) const {
  if (!(mFlags & TMF_Clipped)) return true;
  const RectF q = *quad, t = *uv;
  RectF n;
  if (!Intersect(q, mClip, &n)) {
    *quad = RectF(mClip.x1, mClip.y1, mClip.x1, mClip.y1);
    *uv = RectF(t.x1, t.y1, t.x1, t.y1);
    return false;
  }
  if (n == q) return true;
  const float du = t.x2 - t.x1, dv = t.y2 - t.y1;
  const float w = q.x2 - q.x1, h = q.y2 - q.y1;
  if (n.x1 != q.x1) uv->x1 = t.x1 + du * (n.x1 - q.x1) / w;
  if (n.y1 != q.y1) uv->y1 = t.y1 + dv * (n.y1 - q.y1) / h;
  if (n.x2 != q.x2) uv->x2 = t.x2 - du * (q.x2 - n.x2) / w;
  if (n.y2 != q.y2) uv->y2 = t.y2 - dv * (q.y2 - n.y2) / h;
  *quad = n;
  return true;
}

bool TextMeshProvider::BuildGlyphQuads(const TextMeshLayer& layer, VertexOutput& output) const {
  const float iw = mpCache->GetInvTextureWidth(), ih = mpCache->GetInvTextureHeight();
  const TextLayerEntry* entries = mEntries.GetDataPtr() + layer.FirstEntry;
  return WriteQuads<GlyphVertex>(output, kGlyphFormats, layer.EntryCount, [&](UInt32 i, GlyphVertex* v) {
    const TextLayerEntry& e = entries[i];
    const GlyphNode* node = e.pNode;
    // The node without its one-texel border.
    const float s1 = iw * float(node->X + 1), t1 = ih * float(node->Y + 1);
    RectF uv(s1, t1, s1 + iw * float(node->Width - 2), t1 + ih * float(node->Height - 2));
    RectF quad = EntryQuad(e);
    ClipQuad(&quad, &uv);
    GlyphQuad(quad, uv, e.Color, v);
  });
}

bool TextMeshProvider::BuildTextureGlyphQuads(const TextMeshLayer& layer, VertexOutput& output) const {
  const TextLayerEntry* entries = mEntries.GetDataPtr() + layer.FirstEntry;
  const ImageBase* image = entries[0].pTextureGlyph->Image.Get();
  auto uvOf = [](const TextLayerEntry& e) {
    const float* b = e.pTextureGlyph->UvBounds;
    return RectF(b[0], b[1], b[2], b[3]);
  };
  if (layer.Kind == TLK_ShadedTextureGlyph || image->GetFormat() == ImageFormat::A8)
    return WriteQuads<GlyphVertex>(output, kGlyphFormats, layer.EntryCount, [&](UInt32 i, GlyphVertex* v) {
      RectF quad = EntryQuad(entries[i]), uv = uvOf(entries[i]);
      ClipQuad(&quad, &uv);
      GlyphQuad(quad, uv, entries[i].Color, v);
    });
  return WriteQuads<ImageVertex>(output, kImageFormats, layer.EntryCount, [&](UInt32 i, ImageVertex* v) {
    RectF quad = EntryQuad(entries[i]), uv = uvOf(entries[i]);
    ClipQuad(&quad, &uv);
    ImageQuad(quad, uv, v);
  });
}

bool TextMeshProvider::BuildImageQuad(const TextMeshLayer& layer, VertexOutput& output,
                                      const MeshGenTools* tools) const {
  const TextLayerEntry& e = mEntries[layer.FirstEntry];
  ImageBase* image = e.pImage;
  // The image's pixels onto its texture's coordinates.
  Matrix2D uvGen;
  image->GetUVGenMatrix(&uvGen,
                        tools && tools->pTextureManager ? tools->pTextureManager : mpCache->GetTextureManager());
  const SizeU size = image->GetSize();
  const PointF t0 = uvGen.Transform(PointF(0, 0));
  const PointF t1 = uvGen.Transform(PointF(float(size.Width), float(size.Height)));
  RectF uv(t0.x, t0.y, t1.x, t1.y);
  RectF quad = EntryQuad(e);
  ClipQuad(&quad, &uv);
  const MeshDescriptor d = Descriptor(4, 6);
  if (!output.Begin(&d, 1, kImageFormats, Matrix2D())) return false;
  ImageVertex v[4];
  ImageQuad(quad, uv, v);
  static const UInt16 kIndices[6] = {0, 1, 2, 0, 2, 3};
  output.SetVertices(0, 0, v, 4);
  output.SetIndices(0, 0, kIndices, 6);
  output.End();
  return true;
}

bool TextMeshProvider::BuildMaskQuad(const TextMeshLayer& layer, VertexOutput& output) const {
  const TextLayerEntry& e = mEntries[layer.FirstEntry];
  Matrix2D m;
  if (!Matrix2D::SetParallelogramMapping(&m, PointF(-kMaskRange, -kMaskRange), PointF(kMaskRange, -kMaskRange),
                                         PointF(kMaskRange, kMaskRange), PointF(e.Rect.X1, e.Rect.Y1),
                                         PointF(e.Rect.X2, e.Rect.Y1), PointF(e.Rect.X2, e.Rect.Y2)))
    m = Matrix2D(0, 0, 0, 0, e.Rect.X1, e.Rect.Y1);
  const MeshDescriptor d = Descriptor(4, 6);
  if (!output.Begin(&d, 1, kMaskFormats, m)) return false;
  const SInt16 r = SInt16(kMaskRange);
  MaskVertex v[4] = {};
  v[0].x = SInt16(-r), v[0].y = SInt16(-r);
  v[1].x = r, v[1].y = SInt16(-r);
  v[2].x = r, v[2].y = r;
  v[3].x = SInt16(-r), v[3].y = r;
  for (MaskVertex& mv : v) mv.Factor = 255;
  static const UInt16 kIndices[6] = {0, 1, 2, 0, 2, 3};
  output.SetVertices(0, 0, v, 4);
  output.SetIndices(0, 0, kIndices, 6);
  output.End();
  return true;
}

// The fill covers the rectangle; the border is a ring one device pixel
// wide inside it, between the outer path and the inset inner path.
bool TextMeshProvider::BuildBoxMesh(const TextLayerEntry& entry, UInt32 fillColor, UInt32 borderColor,
                                    MeshGenTools* tools, UInt32 flags, VertexOutput& output) const {
  const float s = mTextScale;
  const PointF p[4] = {PointF(s * entry.Rect.X1, s * entry.Rect.Y1), PointF(s * entry.Rect.X2, s * entry.Rect.Y1),
                       PointF(s * entry.Rect.X2, s * entry.Rect.Y2), PointF(s * entry.Rect.X1, s * entry.Rect.Y2)};
  const UInt32 colors[2] = {fillColor, borderColor};
  SetUpTessellator(tools, flags);
  Tessellator& tess = tools->Tess;
  if (fillColor) AddPath(&tess, p, 4, 1);
  if (borderColor) {
    AddPath(&tess, p, 4, 2);
    const PointF inner[4] = {InsetCorner(p[1], p[0], p[3]), InsetCorner(p[0], p[3], p[2]),
                             InsetCorner(p[3], p[2], p[1]), InsetCorner(p[2], p[1], p[0])};
    AddPath(&tess, inner, 4, 2);
  }
  tess.Tessellate();
  return WriteTessellated(tools, &tess, s, colors, 2, output);
}

bool TextMeshProvider::BuildRectanglesMesh(const TextMeshLayer& layer, MeshGenTools* tools, UInt32 flags,
                                           VertexOutput& output) const {
  const float s = mTextScale;
  const RectF limit = (mFlags & TMF_Clipped) ? mClip : mBounds;
  ColorTable colors;
  SetUpTessellator(tools, flags);
  Tessellator& tess = tools->Tess;
  for (UInt32 i = 0; i < layer.EntryCount; ++i) {
    const TextLayerEntry& e = mEntries[layer.FirstEntry + i];
    RectF n;
    if (Intersect(EntryQuad(e), limit, &n)) {
      tess.AddVertex(s * n.x1, s * n.y1);
      tess.AddVertex(s * n.x2, s * n.y1);
      tess.AddVertex(s * n.x2, s * n.y2);
      tess.AddVertex(s * n.x1, s * n.y2);
    }
    // Every entry keeps its style number, drawn or not.
    colors.PushBack(e.Color);
    tess.ClosePath();
    tess.FinalizePath(0, i + 1, false, false);
  }
  tess.Tessellate();
  return WriteTessellated(tools, &tess, s, colors.GetData(), colors.GetCount(), output);
}

bool TextMeshProvider::BuildUnderlineMesh(const TextMeshLayer& layer, MeshGenTools* tools, UInt32 flags,
                                          VertexOutput& output) const {
  const float s = mTextScale;
  const bool aa = (flags & 3) == kMeshGen_EdgeAA;
  tools->ClearAll();
  TriangleStroker& stroker = tools->Triangles;
  stroker.SetToleranceParams(tools->Tolerances);
  stroker.JoinStyle = 0;
  stroker.StartCap = 0;
  stroker.EndCap = 0;
  ColorTable colors;
  for (UInt32 i = 0; i < layer.EntryCount; ++i) {
    const TextLayerEntry& e = mEntries[layer.FirstEntry + i];
    const UnderlineStyle& st = kUnderlineStyles[e.Underline.Style < 6 ? e.Underline.Style : 0];
    stroker.LeftWidth = stroker.RightWidth = aa ? st.WidthAA : st.Width;
    stroker.LeftFringe = stroker.RightFringe = aa ? st.FringeAA : 0.0f;
    stroker.LeftStyle = stroker.RightStyle = int(i + 1);
    colors.PushBack(e.Color);
    const float x1 = s * e.Underline.X, y1 = s * e.Underline.Y;
    const float x2 = s * (e.Underline.X + e.Underline.Length), y2 = y1;
    if (st.Shape == 0) {
      stroker.AddVertex(x1, std::floor(y1) + 0.5f);
      stroker.AddVertex(x2, std::floor(y2) + 0.5f);
      stroker.FinalizePath(0, 0, false, false);
    } else if (st.Shape == 1) {
      // A dash of 2 every 5 pixels from floor(X1) - 0.5 while it starts by
      // floor(X2) + 0.5.
      const float start = std::floor(x1) - 0.5f;
      const UInt32 count = PieceCount(start, std::floor(x2) + 0.5f, 5.0f);
      const float ya = std::floor(y1) + 0.5f, yb = std::floor(y2) + 0.5f;
      for (UInt32 k = 0; k < count; ++k) {
        const float x = start + 5.0f * float(k);
        stroker.AddVertex(x, ya);
        stroker.AddVertex(x + 2.0f, yb);
        stroker.FinalizePath(0, 0, false, false);
      }
    } else {
      const float start = std::floor(x1);
      const UInt32 count = PieceCount(start, std::floor(x2) + 1.0f, st.Period);
      const float top = std::floor(y1) + st.Amplitude, bottom = std::floor(y2) - st.Amplitude;
      for (UInt32 k = 0; k < count; ++k) {
        const float x = start + st.Period * float(k);
        stroker.AddVertex(x, top);
        stroker.AddVertex(x + 0.5f * st.Period, bottom);
      }
      if (count) stroker.FinalizePath(0, 0, false, false);
    }
  }
  const bool result = WriteTessellated(tools, &stroker, s, colors.GetData(), colors.GetCount(), output);
  stroker.LeftStyle = stroker.RightStyle = 1;
  return result;
}

}  // namespace Render
}  // namespace Ambrel
