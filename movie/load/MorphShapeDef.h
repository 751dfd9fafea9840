// The morph shape character definition of DefineMorphShape (46) and
// DefineMorphShape2 (84): a start and an end shape of the same structure,
// blended by the ratio of the display object that shows them. Both shapes
// are SWF shape data with styles; the morph styles are read as pairs, the
// start of each pair going to the start shape and the end to the end
// shape. Allocated in the movie data heap and read on the tag loop's
// thread; immutable and readable by any thread afterwards.
#ifndef AMBREL_MOVIE_LOAD_MORPHSHAPEDEF_H
#define AMBREL_MOVIE_LOAD_MORPHSHAPEDEF_H

#include "movie/load/ShapeDef.h"
#include "movie/load/Stream.h"
#include "movie/load/SwfShapeData.h"

namespace Ambrel {
namespace Vyx {

class MovieLoadJob;

class MorphShapeDef : public ShapeDef {
 public:
  enum : SInt32 { kTag_DefineMorphShape = 46, kTag_DefineMorphShape2 = 84 };

  // The empty definition: no shapes until Read.
  MorphShapeDef() {}
  ~MorphShapeDef() override;

  // Reads the tag body after the character id through the job's current
  // stream and builds both shapes (empty ones when the EndEdges offset
  // points before the end of the styles or past the tag). withStyles is
  // unused. false only when out of memory.
  bool Read(MovieLoadJob* job, const TagInfo& tagInfo, bool withStyles);

  bool IsMorph() const override { return true; }

  // CharacterDef: the bounds and the bounds test at ratio 0.
  bool PointTest(const Render::PointF& pointTwips, UInt32 flags,
                 Render::StrokeToolkit* toolkit = nullptr,
                 const Render::Scale9GridInfo* grid = nullptr) const override {
    return PointTestAtRatio(pointTwips, flags, 0.0f, toolkit, grid);
  }
  void GetBounds(Render::RectF* rectOut) const override { GetMorphBounds(rectOut, 0.0f); }
  void GetRectBounds(Render::RectF* rectOut) const override { GetBounds(rectOut); }
  // The bounds of the shape blended at ratio (0 start, 1 end) under the
  // identity; EmptyBoundsRect() for empty shapes, a zero rectangle before
  // Read.
  void GetMorphBounds(Render::RectF* rectOut, float ratio) const;
  // With kPointTest_Exact the filled area of the shape blended at ratio
  // (and its strokes, with a toolkit);
  // otherwise the bounds at ratio 0 (whatever the ratio), edges included.
  // Both through grid when it is not null.
  bool PointTestAtRatio(const Render::PointF& pointTwips, UInt32 flags, float ratio,
                        Render::StrokeToolkit* toolkit = nullptr, const Render::Scale9GridInfo* grid = nullptr) const;

  // ShapeDef: the start shape stands for the definition.
  Render::ShapeDataBase* GetShapeData() const override { return mpStartShape.Get(); }
  bool HasUnresolvedImages() const override;
  // Over copies of both shapes whose images are resolved through bindings.
  Render::MeshProviderBase* CreateMeshProvider(ResourceBindTable* bindings) override;

  SwfShapeDataWithStyles* GetStartShape() const { return mpStartShape.Get(); }
  SwfShapeDataWithStyles* GetEndShape() const { return mpEndShape.Get(); }

 private:
  // Empty shapes; false when out of memory.
  bool CreateShapes(MovieLoadJob* job);
  // The provider over the read shapes (replacing an earlier one); false
  // when out of memory.
  bool MakeMorphProvider(MovieLoadJob* job);

  Ptr<SwfShapeDataWithStyles> mpStartShape;
  Ptr<SwfShapeDataWithStyles> mpEndShape;
};

// Reads one MORPHFILLSTYLE into the pair (old complex fills replaced). Sets
// *unresolved when a bitmap fill names an image that is still an import.
void ReadMorphFillStyle(MovieLoadJob* job, SInt32 tagCode, Render::FillStyle* startFill,
                        Render::FillStyle* endFill, bool* unresolved);

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_MORPHSHAPEDEF_H
