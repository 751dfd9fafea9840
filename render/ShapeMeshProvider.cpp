#include "render/ShapeMeshProvider.h"

#include "render/ShapeHitTest.h"

namespace Ambrel {
namespace Render {

ShapeMeshProvider::ShapeMeshProvider(ShapeDataBase* shape, ShapeDataBase* morph) : mpShape(shape), mpMorph(morph) {}

ShapeMeshProvider::~ShapeMeshProvider() {}

// A morph's bounds lie within the union of its two shapes' bounds, and the
// ratio picks the nearer one's hit test: exact blending is the mesh
// generator's.
void ShapeMeshProvider::GetBounds(RectF* rectOut, const Matrix2D& matrix, float ratio, UInt32, UInt32) const {
  *rectOut = EmptyBoundsRect();
  if (mpShape && (!mpMorph || ratio < 1.0f)) mpShape->ComputeBounds(matrix, rectOut, kBounds_All);
  if (mpMorph && ratio > 0.0f) mpMorph->ComputeBounds(matrix, rectOut, kBounds_All);
}

bool ShapeMeshProvider::HitTest(const Matrix2D& matrix, float x, float y, float ratio, const void*, const void*,
                                const void*) const {
  const ShapeDataBase* shape = mpMorph && ratio >= 0.5f ? mpMorph.Get() : mpShape.Get();
  return shape && ShapeHitTest(shape, matrix, x, y);
}

}  // namespace Render
}  // namespace Ambrel
