// The mesh provider of vector shapes (shape characters, morph shapes,
// drawings): the table of layers the renderer caches and draws (per shape
// layer one fill layer when it has fills, then one stroke layer per line
// style), the fill keys of each layer, the aligned start and end paths of a
// morph, the morph view that interpolates them at a ratio, and the fill and
// fill-matrix answers; bounds, hit tests and meshes are those of
// ShapeBounds, ShapeHitTesting and ShapeMeshGen over the morph view. The
// provider holds its shapes; everything is built at construction (or
// SetShape) and never changes after, so any number of threads may ask it
// at once (each toolkit and mesh tool set on one thread at a time).
#ifndef AMBREL_RENDER_TESS_SHAPEMESHPROVIDER_H
#define AMBREL_RENDER_TESS_SHAPEMESHPROVIDER_H

#include "kernel/Array.h"
#include "render/MeshKey.h"
#include "render/ShapeData.h"
#include "render/ShapeDataWriter.h"

namespace Ambrel {
namespace Render {

class Scale9GridInfo;

// Kinds of ShapeLayer.
enum ShapeLayerKind : UInt32 {
  kShapeLayer_Ordinary = 0,
  kShapeLayer_Image = 1,      // one path with one clamped, axis-aligned bitmap fill
  kShapeLayer_ImageGrid = 2,  // the whole shape: nine layers of one bitmap
};

// One layer the renderer draws. A fill layer owns the run
// [FirstFill, FirstFill + FillCount) of the provider's fill keys; a stroke
// layer has FirstFill 0, FillCount 1 and its LineStyle (never 0).
struct ShapeLayer {
  UInt32 StartPos;   // first path record of the shape layer (the start paths' for a morph)
  UInt32 FirstFill;
  UInt32 FillCount;
  UInt32 LineStyle;  // 0 for a fill layer
  UInt32 Kind;       // ShapeLayerKind
};

// The aligned paths of a morph shape: StartPaths and EndPaths hold the
// same records in the same order, only coordinates differ, so they are
// read in lockstep. Their style arrays stay empty: styles come from the
// start and end shapes.
class ShapeMorphData : public RefCounted {
 public:
  explicit ShapeMorphData(ShapeDataBase* endShape) : EndShapeData(endShape) {}

  // Rewrites start and end (the end shape held here) into the two
  // streams; links differing gradients of equal style indices through
  // their morph-target field. false when out of memory: the streams then
  // no longer match and must not be read.
  bool Align(const ShapeDataBase* start);

  Ptr<ShapeDataBase> EndShapeData;
  ShapeDataWriter StartPaths;
  ShapeDataWriter EndPaths;
};

// The shape as seen at one morph ratio, for the length of one operation
// (on the stack). With morph data it reads the start paths with the
// caller's cursor and the end paths with a cursor of its own in lockstep
// and answers interpolated points, colours and widths; without, every
// operation forwards to the shape. The end cursor is state of the view
// (one reader at a time); since both streams lay their records out at the
// same offsets it follows the caller's before each read, so a cursor the
// caller saves and restores serves both. Rewind is OnShapeNoOp.
class MorphShapeView final : public ShapeDataBase {
 public:
  // shape and morph (may be null) must outlive the view.
  MorphShapeView(const ShapeDataBase* shape, const ShapeMorphData* morph, float ratio);

  UInt32 GetShapeKind() const override { return mpShape->GetShapeKind(); }
  UInt32 GetFillStyleCount() const override { return mpShape->GetFillStyleCount(); }
  UInt32 GetLineStyleCount() const override { return mpShape->GetLineStyleCount(); }
  void GetFillStyle(UInt32 index, FillStyle* out) const override;
  void GetLineStyle(UInt32 index, LineStyle* out) const override;
  UInt32 GetStartingPos() const override;
  // Rewind: the end cursor goes back to where the view started.
  void OnShapeNoOp() override;
  UInt32 ReadPathInfo(ShapePosInfo* pos, float* startXY, UInt32* styles) const override;
  UInt32 ReadEdge(ShapePosInfo* pos, float* coords) const override;
  void SkipPathData(ShapePosInfo* pos) const override;

  bool IsMorphing() const { return mpMorph != nullptr; }
  float GetRatio() const { return mRatio; }

 private:
  const ShapeDataBase* mpShape;
  const ShapeMorphData* mpMorph;
  float mRatio;
  mutable ShapePosInfo mEndPos;  // working cursor in the end paths
  ShapePosInfo mSavedEndPos;
};

// Interpolation of morph styles: start + (end - start) * ratio for widths,
// Color::Lerp for the colours of styles without a fill object; every other
// field is the start's. Ratio 0 answers the start style untouched.
void LerpFillStyle(FillStyle* styleInOut, const FillStyle& end, float ratio);
void LerpLineStyle(LineStyle* styleInOut, const LineStyle& end, float ratio);

class ShapeMeshProvider : public KeyedMeshProvider {
 public:
  // Holds shape (may be null: no layers) and, with endShape, makes the
  // morph data and aligns the two; then builds the layer table. Out of
  // memory leaves fewer (or no) layers.
  explicit ShapeMeshProvider(ShapeDataBase* shape, ShapeDataBase* endShape = nullptr);
  ~ShapeMeshProvider() override;

  // Holds the new shapes (releasing the old ones), aligns a morph anew and
  // rebuilds the layers. Not while another thread reads the provider.
  void SetShape(ShapeDataBase* shape, ShapeDataBase* endShape);

  // Provider interface.
  bool GenerateMesh(Mesh& request, VertexOutput& output, UInt32 flags) const override;
  RectF GetIdentityBounds() const override { return mBounds; }
  RectF GetBounds(const Matrix2D& m) const override;
  RectF GetCorrectBounds(const Matrix2D& m, float morphRatio, StrokeToolkit* toolkit,
                         const ToleranceParams* tolerances) const override;
  bool HitTestShape(const Matrix2D& m, float x, float y, float morphRatio, StrokeToolkit* toolkit,
                    const ToleranceParams* tolerances) const override;
  UInt32 GetLayerCount() const override { return UInt32(mLayers.GetSize()); }
  UInt32 GetFillCount(UInt32 layer, UInt32 flags) const override;
  void GetFillData(PrimitiveFillData& out, UInt32 layer, UInt32 fillIndex, UInt32 flags) const override;
  void GetFillMatrix(Mesh* request, Matrix2D& out, UInt32 layer, UInt32 fillIndex) const override;

  // The hit test of the display code: as above, the shape's points mapped
  // through grid (a Scale9 grid, then m is unused) when grid is not null.
  bool HitTestShape(const Matrix2D& m, float x, float y, float morphRatio, StrokeToolkit* toolkit,
                    const ToleranceParams* tolerances, const Scale9GridInfo* grid) const;

  // The movie side's call forms.
  void GetBounds(RectF* rectOut, const Matrix2D& m, float morphRatio = 0.0f, StrokeToolkit* toolkit = nullptr,
                 const ToleranceParams* tolerances = nullptr) const {
    *rectOut = GetCorrectBounds(m, morphRatio, toolkit, tolerances);
  }
  bool HitTest(const Matrix2D& m, float x, float y, float morphRatio = 0.0f, StrokeToolkit* toolkit = nullptr,
               const ToleranceParams* tolerances = nullptr, const Scale9GridInfo* grid = nullptr) const {
    return HitTestShape(m, x, y, morphRatio, toolkit, tolerances, grid);
  }

  // Styles (index from 1) of the shape, interpolated towards the end
  // shape's when morphing and ratio is not 0.
  void ReadFillStyle(UInt32 style, FillStyle* out, float ratio) const;
  void ReadLineStyle(UInt32 style, LineStyle* out, float ratio) const;
  // The fill object of a fill position (no reference handed over), or
  // null for solid colours and positions outside the layer. styleOut (may
  // be null) receives the fill style index (the key; 0 for solid) of a
  // fill layer, the line style of a stroke layer.
  ComplexFill* GetStyleFill(UInt32 layer, UInt32 fillIndex, UInt32* styleOut = nullptr) const;

  // layer < GetLayerCount().
  const ShapeLayer& GetLayer(UInt32 layer) const { return mLayers[layer]; }
  const UInt32* GetFillKeys() const { return mFillKeys.GetDataPtr(); }
  UInt32 GetFillKeyCount() const { return UInt32(mFillKeys.GetSize()); }
  ShapeDataBase* GetShapeData() const { return mpShapeData.Get(); }
  const ShapeMorphData* GetMorph() const { return mpMorph.Get(); }
  // The paths the layers read: the aligned start paths of a morph, else
  // the shape (null when there is none).
  const ShapeDataBase* GetPathSource() const;

 private:
  void BuildLayers();
  bool IsImageGrid() const;
  bool IsImageLayer(const ShapeLayer& layer) const;
  void StyleBounds(const ShapeLayer& layer, UInt32 style, float ratio, RectF* rect) const;

  ArrayLH<ShapeLayer> mLayers;
  ArrayLH<UInt32> mFillKeys;
  Ptr<ShapeDataBase> mpShapeData;
  Ptr<ShapeMorphData> mpMorph;
  RectF mBounds;
};

// A shape provider over path data it owns, which its user writes into
// GetDrawing() (styles, then paths) and closes with EndDrawing; nothing may
// ask the provider before EndDrawing.
class DrawingMeshProvider : public ShapeMeshProvider {
 public:
  // Makes the empty path data in the heap that holds the provider; when
  // that fails GetDrawing() is null and the provider stays empty.
  DrawingMeshProvider();
  ~DrawingMeshProvider() override;

  ShapeDataWriter* GetDrawing() const { return mpDrawing.Get(); }
  // Ends the path data and builds the layers over it.
  void EndDrawing();

 private:
  Ptr<ShapeDataWriter> mpDrawing;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TESS_SHAPEMESHPROVIDER_H
