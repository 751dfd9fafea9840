// Scale-9 grids: a container's grid cuts its bounds into three columns by
// three rows; under the container's matrix the corner areas keep their
// size in the parent's space, the edge areas stretch along their edge and
// the centre both ways. Scale9GridInfo maps a shape point to the point
// that, drawn with the shape's normal matrices, lands where that rule
// wants it: nine area matrices (parallelogram maps of a 4x4 lattice) are
// made once by Compute, so a point costs three matrix applications and no
// allocation. Records are complete after construction and read only, by
// the one thread that built them. Scale9GridData is the render tree's
// description of a shape under a grid, handed with a mesh request.
#ifndef AMBREL_RENDER_TESS_SCALE9GRID_H
#define AMBREL_RENDER_TESS_SCALE9GRID_H

#include "kernel/RefCount.h"
#include "render/Matrix2D.h"
#include "render/ShapeHitTest.h"

namespace Ambrel {
namespace Render {

// Rectangles are {x1, y1, x2, y2}; "m1, then m2" applies m1 first.
struct Scale9GridData : public RefCounted {
  RectF Grid;                // container space
  RectF Bounds;              // the grid container's bounds in its own space
  Matrix2D ShapeMatrix;      // shape space to container space
  Matrix2D ContainerMatrix;  // container space to its parent's space
  Matrix2D MeshMatrix;       // the matrix the mesh request is generated for

  // keyOut[0..3] Grid, [4..7] Bounds, [8..10] the first three key values
  // of MeshMatrix (MeshCacheKey::CalcMatrixKey; 0 when it makes none),
  // [11..12] the translation of ShapeMatrix. Needs room for 13 floats.
  void GetKeyData(float* keyOut) const;
};

class Scale9GridInfo : public RefCounted {
 public:
  // Area indices are 3 * row + column: 0 top left .. 8 bottom right.
  enum { kAreaCount = 9 };

  // ReturnMatrix = inverse(containerMatrix), then inverse(shapeMatrix).
  Scale9GridInfo(const RectF& grid, const Matrix2D& containerMatrix, const Matrix2D& shapeMatrix,
                 const RectF& bounds);
  // Grid, bounds and both matrices from data (its MeshMatrix is not read);
  // ReturnMatrix as above, then outputMatrix.
  Scale9GridInfo(const Scale9GridData& data, const Matrix2D& outputMatrix);

  // Fills Areas and ClassifyRect from the other fields.
  void Compute();
  // Maps a shape point in place: ShapeMatrix, the matrix of the area its
  // region code names, ReturnMatrix. Returns the region code.
  UInt32 Transform(float* x, float* y) const;
  // Box of the four corners of r, each mapped by Transform.
  RectF TransformRectBounds(const RectF& r) const;
  // *out = info's TransformRectBounds of r; r itself when info is null or
  // r is empty (an empty box has no corners to map).
  static void Compute(RectF* out, const Scale9GridInfo* info, const RectF& r);

  // Means of the area scales: the image length of the unit diagonal over
  // all nine areas, the x column length over the top row, the y column
  // length over the left column.
  float GetScale() const;
  float GetXScale() const;
  float GetYScale() const;

  // Region code of (x, y) against r: 1 right of x2, 2 below y2, 4 left of
  // x1, 8 above y1 (strict, so points on a line are inner; NaN sets no
  // bit); and the area each of the 16 codes stands for.
  static UInt32 GetRegionCode(float x, float y, const RectF& r) {
    return (x > r.x2 ? 1u : 0u) | (y > r.y2 ? 2u : 0u) | (x < r.x1 ? 4u : 0u) | (y < r.y1 ? 8u : 0u);
  }
  static UInt32 GetAreaOfCode(UInt32 code);

  RectF Grid;
  Matrix2D ContainerMatrix;
  Matrix2D ShapeMatrix;
  RectF Bounds;
  RectF ClassifyRect;
  Matrix2D ReturnMatrix;  // the container's parent space back to shape space
  Matrix2D Areas[kAreaCount];  // container space to its parent's space
};

// The point transformer of shapes under a grid; info must outlive it.
class Scale9PointTransformer final : public PointTransformer {
 public:
  explicit Scale9PointTransformer(const Scale9GridInfo& info) : mInfo(info) {}
  void TransformPoint(float* x, float* y) const override { mInfo.Transform(x, y); }
  float GetDiagonalScale() const override { return mInfo.GetScale(); }
  float GetXScale() const override { return mInfo.GetXScale(); }
  float GetYScale() const override { return mInfo.GetYScale(); }

 private:
  const Scale9GridInfo& mInfo;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TESS_SCALE9GRID_H
