// Stroke bounds of vector shapes read through ShapeDataBase, on top of
// the exact path bounds of render/ShapeData.h: a quick estimate that
// grows each stroked path by half its scaled width, and the exact outline
// of every stroke through the stroke toolkit. Rectangles are extended, so
// callers start them from EmptyBoundsRect(). Shapes are only read; the
// exact bounds use the toolkit, which one thread uses at a time.
#ifndef AMBREL_RENDER_TESS_SHAPEBOUNDS_H
#define AMBREL_RENDER_TESS_SHAPEBOUNDS_H

#include "render/ShapeData.h"
#include "render/tess/PathSink.h"

namespace Ambrel {
namespace Render {

class StrokeToolkit;

// Every path with a line style, its bounds under m grown by half its
// width scaled by its scale mode. Allocates nothing.
void EstimateStrokeBounds(const ShapeDataBase* shape, const Matrix2D& m, RectF* rect);
// The outline of every stroke under m: joins and caps other than round
// through the toolkit's stroker, round ones as the collected contours
// (curve extrema included) grown by half the scaled width. Tolerances are
// in the units m maps to.
void ComputeStrokeBounds(const ShapeDataBase* shape, const Matrix2D& m, StrokeToolkit* toolkit,
                         const ToleranceParams& tolerances, RectF* rect);
// The paths with a fill on either side from the one at cursor (not yet
// read) to the end of its shape layer, under the identity matrix.
void LayerFillBounds(const ShapeDataBase* shape, ShapePosInfo cursor, RectF* rect);

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TESS_SHAPEBOUNDS_H
