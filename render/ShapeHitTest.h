// Point-in-fill test of a shape read through ShapeDataBase: even-odd per
// layer over the paths with exactly one filled side; a point is inside
// when it is inside any layer. Lines (strokes) take no part. Reads only
// immutable shape data with its own cursor, so any thread may call it.
#ifndef AMBREL_RENDER_SHAPEHITTEST_H
#define AMBREL_RENDER_SHAPEHITTEST_H

#include "render/ShapeData.h"

namespace Ambrel {
namespace Render {

// Maps shape points into the space of the tested point (or of the device
// while paths are fed to mesh generation).
class PointTransformer {
 public:
  virtual ~PointTransformer() {}
  // On entry *x, *y hold a shape point; on return its image.
  virtual void TransformPoint(float* x, float* y) const = 0;
  // Scale of the mapping along the diagonal, the x axis and the y axis.
  virtual float GetDiagonalScale() const = 0;
  virtual float GetXScale() const = 0;
  virtual float GetYScale() const = 0;
};

// The transformer of a plain matrix; the matrix must outlive it.
class MatrixPointTransformer final : public PointTransformer {
 public:
  explicit MatrixPointTransformer(const Matrix2D& m) : mMatrix(m) {}
  void TransformPoint(float* x, float* y) const override {
    PointF p = mMatrix.Transform(PointF(*x, *y));
    *x = p.x;
    *y = p.y;
  }
  float GetDiagonalScale() const override;
  float GetXScale() const override;
  float GetYScale() const override;

 private:
  const Matrix2D& mMatrix;
};

// True when (x, y) lies in the filled area of shape, the shape's points
// mapped by transformer (or matrix). Edges count half-open: a square's
// left and bottom edges (smaller x, larger y) are outside, its right and
// top edges inside. A null shape is never hit.
bool HitTestFills(const ShapeDataBase* shape, const PointTransformer& transformer, float x, float y);
bool ShapeHitTest(const ShapeDataBase* shape, const Matrix2D& matrix, float x, float y);

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_SHAPEHITTEST_H
