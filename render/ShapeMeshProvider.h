// The mesh provider of a shape node over one shape's data (or a start and
// an end shape blended by a morph ratio). Until mesh generation supplies
// meshes it answers the geometry queries from the shape data itself:
// bounds through ShapeDataBase::ComputeBounds and hit tests through
// ShapeHitTest. Holds references to both shapes; immutable, so any thread
// may ask it.
#ifndef AMBREL_RENDER_SHAPEMESHPROVIDER_H
#define AMBREL_RENDER_SHAPEMESHPROVIDER_H

#include "render/NodeData.h"
#include "render/ShapeData.h"

namespace Ambrel {
namespace Render {

class ShapeMeshProvider : public MeshProviderBase {
 public:
  // Takes references to shape and morph (either may be null).
  ShapeMeshProvider(ShapeDataBase* shape, ShapeDataBase* morph);
  ~ShapeMeshProvider() override;
  bool GenerateMesh(Mesh&, VertexOutput&, UInt32) const override { return false; }

  // The bounds of every path under matrix; ratio blends towards the morph
  // shape (0 start, 1 end). The two further values are unused (0). An
  // empty shape gives EmptyBoundsRect().
  void GetBounds(RectF* rectOut, const Matrix2D& matrix, float ratio = 0.0f, UInt32 = 0, UInt32 = 0) const;
  // Whether (x, y) lies in a filled area of the shape under matrix. The
  // two pointer arguments and the scale-9 information (not supported
  // here) must be null.
  bool HitTest(const Matrix2D& matrix, float x, float y, float ratio = 0.0f, const void* = nullptr,
               const void* = nullptr, const void* scale9 = nullptr) const;

  ShapeDataBase* GetShapeData() const { return mpShape.Get(); }
  ShapeDataBase* GetMorphData() const { return mpMorph.Get(); }

 private:
  Ptr<ShapeDataBase> mpShape;
  Ptr<ShapeDataBase> mpMorph;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_SHAPEMESHPROVIDER_H
