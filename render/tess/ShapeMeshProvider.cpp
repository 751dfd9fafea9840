#include "render/tess/ShapeMeshProvider.h"

#include "render/Color.h"
#include "render/Primitive.h"
#include "render/ShapeHitTest.h"
#include "render/tess/Scale9Grid.h"
#include "render/tess/ShapeBounds.h"
#include "render/tess/ShapeHitTesting.h"
#include "render/tess/ShapeMeshGen.h"

#include <cmath>

namespace Ambrel {
namespace Render {

// ShapeMeshProvider - Morph styles

void LerpFillStyle(FillStyle* styleInOut, const FillStyle& end, float ratio) {
  if (ratio == 0.0f || styleInOut->pFill) return;
  styleInOut->Color = Color::Lerp(Color(styleInOut->Color), Color(end.Color), ratio).Raw;
}

void LerpLineStyle(LineStyle* styleInOut, const LineStyle& end, float ratio) {
  if (ratio == 0.0f) return;
  styleInOut->Width += (end.Width - styleInOut->Width) * ratio;
  if (!styleInOut->pFill) styleInOut->Color = Color::Lerp(Color(styleInOut->Color), Color(end.Color), ratio).Raw;
}

// ShapeMeshProvider - Morph view
//
// The aligned streams hold the same records, so a record sits at the same
// byte offset in both: the end cursor follows the caller's before every
// read, and a caller that restores its cursor (to put an edge back or to
// start at a layer) restores both.

namespace {

UInt32 EdgeCoordCount(UInt32 edge) { return edge == kEdge_Cubic ? 6 : edge == kEdge_Quad ? 4 : edge ? 2 : 0; }

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace

MorphShapeView::MorphShapeView(const ShapeDataBase* shape, const ShapeMorphData* morph, float ratio)
    : mpShape(shape), mpMorph(morph), mRatio(ratio) {
  AMB_ASSERT(shape);
  if (morph) mEndPos.Pos = morph->EndPaths.GetStartingPos();
  mSavedEndPos = mEndPos;
}

void MorphShapeView::GetFillStyle(UInt32 index, FillStyle* out) const {
  mpShape->GetFillStyle(index, out);
  if (!mpMorph || mRatio == 0.0f) return;
  FillStyle end;
  mpMorph->EndShapeData->GetFillStyle(index, &end);
  LerpFillStyle(out, end, mRatio);
}

void MorphShapeView::GetLineStyle(UInt32 index, LineStyle* out) const {
  mpShape->GetLineStyle(index, out);
  if (!mpMorph || mRatio == 0.0f) return;
  LineStyle end;
  mpMorph->EndShapeData->GetLineStyle(index, &end);
  LerpLineStyle(out, end, mRatio);
}

UInt32 MorphShapeView::GetStartingPos() const {
  return mpMorph ? mpMorph->StartPaths.GetStartingPos() : mpShape->GetStartingPos();
}

void MorphShapeView::OnShapeNoOp() { mEndPos = mSavedEndPos; }

UInt32 MorphShapeView::ReadPathInfo(ShapePosInfo* pos, float* startXY, UInt32* styles) const {
  if (!mpMorph) return mpShape->ReadPathInfo(pos, startXY, styles);
  mEndPos.Pos = pos->Pos;
  const UInt32 answer = mpMorph->StartPaths.ReadPathInfo(pos, startXY, styles);
  if (answer == kPath_End) return answer;
  float end[2];
  UInt32 endStyles[3];
  if (mpMorph->EndPaths.ReadPathInfo(&mEndPos, end, endStyles) == kPath_End) return answer;
  startXY[0] = Lerp(startXY[0], end[0], mRatio);
  startXY[1] = Lerp(startXY[1], end[1], mRatio);
  return answer;
}

UInt32 MorphShapeView::ReadEdge(ShapePosInfo* pos, float* coords) const {
  if (!mpMorph) return mpShape->ReadEdge(pos, coords);
  mEndPos.Pos = pos->Pos;
  const UInt32 edge = mpMorph->StartPaths.ReadEdge(pos, coords);
  if (edge == kEdge_End) return edge;
  float end[6];
  // The streams agree record by record; the test guards data that does not.
  if (mpMorph->EndPaths.ReadEdge(&mEndPos, end) != edge) return edge;
  for (UInt32 i = 0, n = EdgeCoordCount(edge); i < n; ++i) coords[i] = Lerp(coords[i], end[i], mRatio);
  return edge;
}

void MorphShapeView::SkipPathData(ShapePosInfo* pos) const {
  if (!mpMorph) {
    mpShape->SkipPathData(pos);
    return;
  }
  mpMorph->StartPaths.SkipPathData(pos);
  mpMorph->EndPaths.SkipPathData(&mEndPos);
}

// ShapeMeshProvider - Morph alignment

namespace {

// Links the gradient of each fill (or line) style of the start to the
// same style's differing gradient in the end.
void LinkGradient(const ComplexFill* start, const ComplexFill* end) {
  if (!start || !start->pGradient || !end || !end->pGradient) return;
  if (!start->pGradient->Equals(*end->pGradient)) start->pGradient->SetMorphTarget(end->pGradient.Get());
}

// One side of the alignment: its shape, cursor and current point.
struct AlignSide {
  const ShapeDataBase* pShape;
  ShapeDataWriter* pOut;
  ShapePosInfo Pos;
  float X = 0, Y = 0;
};

// An edge as a cubic: lines and quadratic curves are raised in degree,
// which keeps their shape. from is the edge's start point.
void ElevateToCubic(UInt32 edge, float fromX, float fromY, float* c) {
  if (edge == kEdge_Line) {
    const float ex = c[0], ey = c[1];
    c[0] = fromX + (ex - fromX) / 3.0f;
    c[1] = fromY + (ey - fromY) / 3.0f;
    c[2] = fromX + (ex - fromX) * 2.0f / 3.0f;
    c[3] = fromY + (ey - fromY) * 2.0f / 3.0f;
    c[4] = ex;
    c[5] = ey;
  } else if (edge == kEdge_Quad) {
    const float qx = c[0], qy = c[1], ex = c[2], ey = c[3];
    c[0] = fromX + (qx - fromX) * 2.0f / 3.0f;
    c[1] = fromY + (qy - fromY) * 2.0f / 3.0f;
    c[2] = ex + (qx - ex) * 2.0f / 3.0f;
    c[3] = ey + (qy - ey) * 2.0f / 3.0f;
    c[4] = ex;
    c[5] = ey;
  }
}

// A line as a quadratic curve with its control point at the midpoint.
void LineToQuad(float fromX, float fromY, float* c) {
  const float ex = c[0], ey = c[1];
  c[0] = (fromX + ex) * 0.5f;
  c[1] = (fromY + ey) * 0.5f;
  c[2] = ex;
  c[3] = ey;
}

bool WriteEdge(AlignSide* side, UInt32 edge, const float* c) {
  const UInt32 n = EdgeCoordCount(edge);
  side->X = c[n - 2];
  side->Y = c[n - 1];
  if (edge == kEdge_Line) return side->pOut->LineTo(c[0], c[1]);
  if (edge == kEdge_Quad) return side->pOut->QuadTo(c[0], c[1], c[2], c[3]);
  return side->pOut->CubicTo(c[0], c[1], c[2], c[3], c[4], c[5]);
}

bool StartBoth(AlignSide* a, AlignSide* b, const UInt32* styles) {
  return a->pOut->StartPath(styles[0], styles[1], styles[2]) && b->pOut->StartPath(styles[0], styles[1], styles[2]) &&
         a->pOut->MoveTo(a->X, a->Y) && b->pOut->MoveTo(b->X, b->Y);
}

bool EndBoth(AlignSide* a, AlignSide* b) { return a->pOut->EndShape() && b->pOut->EndShape(); }

}  // namespace

// Paths are read in lockstep; where one side's path ends before the
// other's, both end the path and go on with a new one (same styles) from
// each side's current point or next path. Edge kinds are paired by raising
// the lower one: a line against a quadratic curve becomes a quadratic
// curve, anything against a cubic a cubic.
bool ShapeMorphData::Align(const ShapeDataBase* start) {
  const ShapeDataBase* end = EndShapeData.Get();
  for (UInt32 i = 1, n = start->GetFillStyleCount(); i <= n; ++i) {
    FillStyle s, e;
    start->GetFillStyle(i, &s);
    end->GetFillStyle(i, &e);
    LinkGradient(s.pFill.Get(), e.pFill.Get());
  }
  for (UInt32 i = 1, n = start->GetLineStyleCount(); i <= n; ++i) {
    LineStyle s, e;
    start->GetLineStyle(i, &s);
    end->GetLineStyle(i, &e);
    LinkGradient(s.pFill.Get(), e.pFill.Get());
  }

  AlignSide a = {start, &StartPaths, ShapePosInfo()};
  AlignSide b = {end, &EndPaths, ShapePosInfo()};
  a.Pos.Pos = start->GetStartingPos();
  b.Pos.Pos = end->GetStartingPos();
  bool first = true;
  float p[2], q[2];
  UInt32 styles[3], endStyles[3];
  for (;;) {
    const UInt32 pathA = start->ReadPathInfo(&a.Pos, p, styles);
    const UInt32 pathB = end->ReadPathInfo(&b.Pos, q, endStyles);
    if (pathA == kPath_End || pathB == kPath_End) return EndBoth(&a, &b);
    if ((pathA == kPath_NewShape || first) && !(StartPaths.StartLayer() && EndPaths.StartLayer())) return false;
    first = false;
    a.X = p[0], a.Y = p[1], b.X = q[0], b.Y = q[1];
    if (!StartBoth(&a, &b, styles)) return false;
    for (;;) {
      const ShapePosInfo savedA = a.Pos, savedB = b.Pos;
      float ca[6], cb[6];
      UInt32 edgeA = start->ReadEdge(&a.Pos, ca);
      UInt32 edgeB = end->ReadEdge(&b.Pos, cb);
      if (edgeA == kEdge_End && edgeB == kEdge_End) {
        if (!(StartPaths.EndPath() && EndPaths.EndPath())) return false;
        break;
      }
      if (edgeA != kEdge_End && edgeB != kEdge_End) {
        if (edgeA == kEdge_Cubic || edgeB == kEdge_Cubic) {
          ElevateToCubic(edgeA, a.X, a.Y, ca);
          ElevateToCubic(edgeB, b.X, b.Y, cb);
          edgeA = kEdge_Cubic;
        } else if (edgeA != edgeB) {
          if (edgeA == kEdge_Line) LineToQuad(a.X, a.Y, ca);
          if (edgeB == kEdge_Line) LineToQuad(b.X, b.Y, cb);
          edgeA = kEdge_Quad;
        }
        if (!(WriteEdge(&a, edgeA, ca) && WriteEdge(&b, edgeA, cb))) return false;
        continue;
      }
      if (!(StartPaths.EndPath() && EndPaths.EndPath())) return false;
      if (edgeA != kEdge_End) {
        // The end path ran out first: the start's edge waits for the end's
        // next path.
        a.Pos = savedA;
        if (end->ReadPathInfo(&b.Pos, q, endStyles) == kPath_End) return EndBoth(&a, &b);
        b.X = q[0], b.Y = q[1];
      } else {
        b.Pos = savedB;
        const UInt32 next = start->ReadPathInfo(&a.Pos, p, styles);
        if (next == kPath_End) return EndBoth(&a, &b);
        // A new shape layer of the start stays one in both streams.
        if (next == kPath_NewShape && !(StartPaths.StartLayer() && EndPaths.StartLayer())) return false;
        a.X = p[0], a.Y = p[1];
      }
      if (!StartBoth(&a, &b, styles)) return false;
    }
  }
}

// ShapeMeshProvider - Construction

ShapeMeshProvider::ShapeMeshProvider(ShapeDataBase* shape, ShapeDataBase* endShape)
    : mBounds(0, 0, 0, 0) {
  SetShape(shape, endShape);
}

ShapeMeshProvider::~ShapeMeshProvider() {
  mpMorph.Clear();
  mpShapeData.Clear();
}

void ShapeMeshProvider::SetShape(ShapeDataBase* shape, ShapeDataBase* endShape) {
  mpShapeData = shape;
  mpMorph.Clear();
  if (shape && endShape) {
    Ptr<ShapeMorphData> morph =
        Ptr<ShapeMorphData>::Adopt(new (Memory::HeapOrGlobal(this)) ShapeMorphData(endShape));
    // Streams cut short by a failed write no longer match: the start shape
    // is shown alone.
    if (morph && morph->Align(shape)) mpMorph = morph;
  }
  BuildLayers();
}

const ShapeDataBase* ShapeMeshProvider::GetPathSource() const {
  return mpMorph ? static_cast<const ShapeDataBase*>(&mpMorph->StartPaths) : mpShapeData.Get();
}

namespace {

// A path as the layer table sees it.
struct PathRecord {
  UInt32 Layer;
  UInt32 Pos;
  UInt32 Styles[3];
};

// Marks of the style indices a shape layer has used; indices past the
// table (no such style) are looked up in found instead.
class StyleMarks {
 public:
  explicit StyleMarks(Heap* heap) { mMarks.GetHeapPolicy().mpHeap = heap; }
  bool Init(UInt32 count) { return mMarks.Resize(count + 1); }
  void Clear() {
    for (UPInt i = 0; i < mMarks.GetSize(); ++i) mMarks[i] = 0;
  }
  // Whether index was marked before; marks it.
  bool TestAndMark(UInt32 index, const UInt32* found, UPInt foundCount) {
    if (index < mMarks.GetSize()) {
      const bool was = mMarks[index] != 0;
      mMarks[index] = 1;
      return was;
    }
    for (UPInt i = 0; i < foundCount; ++i)
      if (found[i] == index) return true;
    return false;
  }

 private:
  ArrayDH<UInt8> mMarks;
};

}  // namespace

void ShapeMeshProvider::BuildLayers() {
  mLayers.Clear();
  mFillKeys.Clear();
  mBounds = RectF(0, 0, 0, 0);
  const ShapeDataBase* source = GetPathSource();
  if (!source) return;
  mBounds = GetBounds(Matrix2D::Identity);
  Heap* heap = Memory::HeapOrGlobal(this);

  ArrayDH<PathRecord> paths;
  paths.GetHeapPolicy().mpHeap = heap;
  ShapePosInfo pos;
  pos.Pos = source->GetStartingPos();
  UInt32 layer = 0;
  bool first = true;
  for (;;) {
    const UInt32 at = pos.Pos;
    PathRecord r;
    float start[2], c[6];
    const UInt32 path = source->ReadPathInfo(&pos, start, r.Styles);
    if (path == kPath_End) break;
    if (path == kPath_NewShape && !first) ++layer;
    first = false;
    UInt32 edges = 0;
    while (source->ReadEdge(&pos, c) != kEdge_End) ++edges;
    r.Layer = layer;
    r.Pos = at;
    if (edges == 0 || (r.Styles[0] | r.Styles[1] | r.Styles[2]) == 0) continue;
    if (!paths.PushBack(r)) return;
  }

  StyleMarks fillMarks(heap), lineMarks(heap);
  if (!fillMarks.Init(mpShapeData->GetFillStyleCount()) || !lineMarks.Init(mpShapeData->GetLineStyleCount())) return;
  ArrayDH<UInt32> lines;
  lines.GetHeapPolicy().mpHeap = heap;
  for (UPInt runStart = 0; runStart < paths.GetSize();) {
    UPInt runEnd = runStart;
    while (runEnd < paths.GetSize() && paths[runEnd].Layer == paths[runStart].Layer) ++runEnd;
    const UInt32 startPos = paths[runStart].Pos;

    bool hasFills = false;
    for (UPInt i = runStart; i < runEnd && !hasFills; ++i) hasFills = paths[i].Styles[0] != paths[i].Styles[1];
    if (hasFills) {
      const ShapeLayer fillLayer = {startPos, UInt32(mFillKeys.GetSize()), 0, 0, kShapeLayer_Ordinary};
      if (!mLayers.PushBack(fillLayer)) return;
      fillMarks.Clear();
      bool solidSeen = false;
      for (UPInt i = runStart; i < runEnd; ++i) {
        if (paths[i].Styles[0] == paths[i].Styles[1]) continue;
        for (int side = 0; side < 2; ++side) {
          const UInt32 style = paths[i].Styles[side];
          if (!style) continue;
          FillStyle fill;
          mpShapeData->GetFillStyle(style, &fill);
          const UInt32 key = fill.pFill ? style : 0;
          const UInt32 runFirst = mLayers.Back().FirstFill;
          const bool seen = key == 0 ? solidSeen
                                     : fillMarks.TestAndMark(key, mFillKeys.GetDataPtr() + runFirst,
                                                             mFillKeys.GetSize() - runFirst);
          if (key == 0) solidSeen = true;
          if (seen) continue;
          if (!mFillKeys.PushBack(key)) return;
          ++mLayers.Back().FillCount;
        }
      }
    }
    lineMarks.Clear();
    lines.Clear();
    for (UPInt i = runStart; i < runEnd; ++i) {
      const UInt32 line = paths[i].Styles[2];
      if (!line || lineMarks.TestAndMark(line, lines.GetDataPtr(), lines.GetSize())) continue;
      const ShapeLayer strokeLayer = {startPos, 0, 1, line, kShapeLayer_Ordinary};
      if (!lines.PushBack(line) || !mLayers.PushBack(strokeLayer)) return;
    }
    runStart = runEnd;
  }

  if (IsImageGrid()) {
    mLayers.Resize(1);
    mLayers[0].Kind = kShapeLayer_ImageGrid;
    return;
  }
  for (UPInt i = 0; i < mLayers.GetSize(); ++i)
    if (mLayers[i].LineStyle == 0 && IsImageLayer(mLayers[i])) mLayers[i].Kind = kShapeLayer_Image;
}

bool ShapeMeshProvider::IsImageGrid() const {
  if (mpMorph || mLayers.GetSize() != 9 || mpShapeData->GetFillStyleCount() != 9 ||
      mpShapeData->GetLineStyleCount() != 0)
    return false;
  const ImageBase* image = nullptr;
  for (UInt32 i = 1; i <= 9; ++i) {
    FillStyle fill;
    mpShapeData->GetFillStyle(i, &fill);
    if (!fill.pFill || !fill.pFill->pImage) return false;
    if (i == 1) image = fill.pFill->pImage.Get();
    if (fill.pFill->pImage.Get() != image) return false;
  }
  return true;
}

bool ShapeMeshProvider::IsImageLayer(const ShapeLayer& layer) const {
  if (mpMorph) return false;
  const ShapeDataBase* shape = mpShapeData.Get();
  ShapePosInfo pos;
  pos.Pos = layer.StartPos;
  float start[2];
  UInt32 styles[3];
  if (shape->ReadPathInfo(&pos, start, styles) == kPath_End) return false;
  if ((styles[0] != 0) == (styles[1] != 0) || styles[2] != 0) return false;
  FillStyle fill;
  shape->GetFillStyle(styles[0] ? styles[0] : styles[1], &fill);
  const ComplexFill* f = fill.pFill.Get();
  if (!f || !f->pImage || !(f->FillMode & ComplexFill::kMode_Clamp)) return false;
  const float a = f->ImageMatrix.M[0][0], c = f->ImageMatrix.M[1][0];
  if (!(std::fabs(a) <= 1e-6f || std::fabs(c) <= 1e-6f)) return false;
  shape->SkipPathData(&pos);
  const UInt32 next = shape->ReadPathInfo(&pos, start, styles);
  return next == kPath_End || next == kPath_NewShape;
}

// ShapeMeshProvider - Styles and fills

// The morph view's styles, without reading paths.
void ShapeMeshProvider::ReadFillStyle(UInt32 style, FillStyle* out, float ratio) const {
  if (mpShapeData)
    MorphShapeView(mpShapeData.Get(), mpMorph.Get(), ratio).GetFillStyle(style, out);
  else
    *out = FillStyle();
}

void ShapeMeshProvider::ReadLineStyle(UInt32 style, LineStyle* out, float ratio) const {
  if (mpShapeData)
    MorphShapeView(mpShapeData.Get(), mpMorph.Get(), ratio).GetLineStyle(style, out);
  else
    *out = LineStyle();
}

UInt32 ShapeMeshProvider::GetFillCount(UInt32 layer, UInt32) const {
  return layer < mLayers.GetSize() ? mLayers[layer].FillCount : 0;
}

ComplexFill* ShapeMeshProvider::GetStyleFill(UInt32 layer, UInt32 fillIndex, UInt32* styleOut) const {
  if (styleOut) *styleOut = 0;
  if (layer >= mLayers.GetSize()) return nullptr;
  const ShapeLayer& l = mLayers[layer];
  // The styles hold their fill objects, so the pointer outlives the copy.
  if (l.LineStyle) {
    if (styleOut) *styleOut = l.LineStyle;
    LineStyle style;
    mpShapeData->GetLineStyle(l.LineStyle, &style);
    return style.pFill.Get();
  }
  if (fillIndex >= l.FillCount) return nullptr;
  const UInt32 key = mFillKeys[l.FirstFill + fillIndex];
  if (styleOut) *styleOut = key;
  if (!key) return nullptr;
  FillStyle style;
  mpShapeData->GetFillStyle(key, &style);
  return style.pFill.Get();
}

void ShapeMeshProvider::GetFillData(PrimitiveFillData& out, UInt32 layer, UInt32 fillIndex, UInt32 flags) const {
  if (flags & kMeshGen_Mask) {
    out.Init(kFillData_Mask);
    out.pFormat = &kShapeVertexFormat;
    return;
  }
  ComplexFill* fill = GetStyleFill(layer, fillIndex);
  ImageBase* image = fill && fill->pImage ? fill->pImage->GetAsImage() : nullptr;
  if (fill && fill->pGradient) {
    out.InitGradient(fill->pGradient.Get());
  } else if (image) {
    out.InitImage(image, fill->FillMode);
    if (mLayers[layer].Kind != kShapeLayer_Ordinary && (flags & kMeshGen_Scale9)) {
      out.ShaderVariant = 11;
      out.pFormat = &kImageVertexFormat;
    }
  } else {
    out.Init(3);  // colours in the vertices
  }
}

namespace {

// The fill matrix of one style of a shape (identity without a fill object).
Matrix2D StyleFillMatrix(const ShapeDataBase* shape, bool line, UInt32 style) {
  Ptr<ComplexFill> fill;
  if (line) {
    LineStyle s;
    shape->GetLineStyle(style, &s);
    fill = s.pFill;
  } else {
    FillStyle s;
    shape->GetFillStyle(style, &s);
    fill = s.pFill;
  }
  return fill ? fill->ImageMatrix : Matrix2D::Identity;
}

}  // namespace

// A morph interpolates the inverses (fill space to shape space), so that
// a bitmap moves and scales with the shape instead of through a matrix
// that passes singular values.
void ShapeMeshProvider::GetFillMatrix(Mesh* request, Matrix2D& out, UInt32 layer, UInt32 fillIndex) const {
  UInt32 style = 0;
  const ComplexFill* fill = GetStyleFill(layer, fillIndex, &style);
  if (!fill) {
    out = Matrix2D::Identity;
    return;
  }
  out = fill->ImageMatrix;
  const float r = request ? request->MorphRatio : 0.0f;
  if (mpMorph && r != 0.0f) {
    Matrix2D s, e, k;
    s.SetInverse(out);
    e.SetInverse(StyleFillMatrix(mpMorph->EndShapeData.Get(), mLayers[layer].LineStyle != 0, style));
    for (int row = 0; row < 2; ++row)
      for (int col = 0; col < 4; ++col) k.M[row][col] = s.M[row][col] + (e.M[row][col] - s.M[row][col]) * r;
    out.SetInverse(k);
  }
  const Scale9GridData* grid = request ? static_cast<const Scale9GridData*>(request->pScale9) : nullptr;
  if (grid) {
    // The fill stretches with the grid: its paths' box is taken back
    // through the affine map of three of its corners onto their images.
    RectF box = EmptyBoundsRect();
    StyleBounds(mLayers[layer], style, r, &box);
    if (HasBounds(box)) {
      const Scale9GridInfo info(*grid, Matrix2D::Identity);
      PointF corners[3] = {PointF(box.x1, box.y1), PointF(box.x2, box.y1), PointF(box.x2, box.y2)};
      PointF mapped[3];
      for (int i = 0; i < 3; ++i) {
        mapped[i] = corners[i];
        info.Transform(&mapped[i].x, &mapped[i].y);
      }
      Matrix2D c, back;
      Matrix2D::SetParallelogramMapping(&c, corners[0], corners[1], corners[2], mapped[0], mapped[1], mapped[2]);
      back.SetInverse(c);
      back.Append(out);
      out = back;
    }
  }
  if (fill->pImage) {
    const MeshGenTools* tools = request ? static_cast<const MeshGenTools*>(request->pRenderer) : nullptr;
    Matrix2D uv;
    fill->pImage->GetUVGenMatrix(&uv, tools ? tools->pTextureManager : nullptr);
    out.Append(uv);
  }
}

// The paths of the layer's shape layer with style on either side (any
// style for a stroke layer's line), at the ratio.
void ShapeMeshProvider::StyleBounds(const ShapeLayer& layer, UInt32 style, float ratio, RectF* rect) const {
  MorphShapeView view(mpShapeData.Get(), mpMorph.Get(), ratio);
  ShapePosInfo pos;
  pos.Pos = layer.StartPos;
  float start[2];
  UInt32 styles[3];
  for (bool first = true;; first = false) {
    const UInt32 path = view.ReadPathInfo(&pos, start, styles);
    if (path == kPath_End || (path == kPath_NewShape && !first)) return;
    const bool selected = layer.LineStyle ? styles[2] == style : styles[0] == style || styles[1] == style;
    if (selected)
      PathBounds(&view, Matrix2D::Identity, &pos, start, rect);
    else
      view.SkipPathData(&pos);
  }
}

// ShapeMeshProvider - Geometry

namespace {

// Fill outlines under m, and the strokes estimated from their widths or,
// with a toolkit, measured through the stroker.
RectF ShapeBounds(ShapeDataBase* shape, const Matrix2D& m, StrokeToolkit* toolkit,
                  const ToleranceParams* tolerances) {
  RectF r = EmptyBoundsRect();
  shape->ComputeBounds(m, &r, kBounds_Outline);
  if (shape->GetLineStyleCount() == 0) return r;
  shape->OnShapeNoOp();
  if (toolkit)
    ComputeStrokeBounds(shape, m, toolkit, tolerances ? *tolerances : ToleranceParams(), &r);
  else
    EstimateStrokeBounds(shape, m, &r);
  return r;
}

RectF Union(const RectF& a, const RectF& b) {
  RectF r = a;
  if (!HasBounds(b)) return r;
  ExtendBounds(&r, b.x1, b.y1);
  ExtendBounds(&r, b.x2, b.y2);
  return r;
}

}  // namespace

// A morph's bounds over every ratio are those of its two ends, strokes
// included: the ends read through the view carry the end shapes' styles.
RectF ShapeMeshProvider::GetBounds(const Matrix2D& m) const {
  if (!mpShapeData) return EmptyBoundsRect();
  MorphShapeView start(mpShapeData.Get(), mpMorph.Get(), 0.0f);
  const RectF r = ShapeBounds(&start, m, nullptr, nullptr);
  if (!mpMorph) return r;
  MorphShapeView end(mpShapeData.Get(), mpMorph.Get(), 1.0f);
  return Union(r, ShapeBounds(&end, m, nullptr, nullptr));
}

RectF ShapeMeshProvider::GetCorrectBounds(const Matrix2D& m, float morphRatio, StrokeToolkit* toolkit,
                                          const ToleranceParams* tolerances) const {
  if (!mpShapeData) return EmptyBoundsRect();
  MorphShapeView view(mpShapeData.Get(), mpMorph.Get(), morphRatio);
  return ShapeBounds(&view, m, toolkit, tolerances);
}

bool ShapeMeshProvider::HitTestShape(const Matrix2D& m, float x, float y, float morphRatio, StrokeToolkit* toolkit,
                                     const ToleranceParams* tolerances) const {
  return HitTestShape(m, x, y, morphRatio, toolkit, tolerances, nullptr);
}

// Without a toolkit only the fills are tested; a grid maps the shape's
// points either way.
bool ShapeMeshProvider::HitTestShape(const Matrix2D& m, float x, float y, float morphRatio, StrokeToolkit* toolkit,
                                     const ToleranceParams* tolerances, const Scale9GridInfo* grid) const {
  if (!mpShapeData) return false;
  MorphShapeView view(mpShapeData.Get(), mpMorph.Get(), morphRatio);
  auto test = [&](const PointTransformer& transformer) {
    if (HitTestFills(&view, transformer, x, y)) return true;
    if (!toolkit || view.GetLineStyleCount() == 0) return false;
    view.OnShapeNoOp();
    return HitTestStrokes(&view, transformer, x, y, toolkit, tolerances ? *tolerances : ToleranceParams());
  };
  if (grid) return test(Scale9PointTransformer(*grid));
  return test(MatrixPointTransformer(m));
}

bool ShapeMeshProvider::GenerateMesh(Mesh& request, VertexOutput& output, UInt32 flags) const {
  return GenerateShapeMesh(*this, request, &output, flags);
}

// DrawingMeshProvider

DrawingMeshProvider::DrawingMeshProvider() : ShapeMeshProvider(nullptr) {
  mpDrawing = Ptr<ShapeDataWriter>::Adopt(new (Memory::HeapOrGlobal(this)) ShapeDataWriter());
}

DrawingMeshProvider::~DrawingMeshProvider() {
  // The layers read the drawing: the shape goes first.
  SetShape(nullptr, nullptr);
  mpDrawing.Clear();
}

void DrawingMeshProvider::EndDrawing() {
  if (!mpDrawing) return;
  mpDrawing->EndShape();
  SetShape(mpDrawing.Get(), nullptr);
}

}  // namespace Render
}  // namespace Ambrel
