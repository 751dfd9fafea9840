// Flattening of quadratic and cubic Bezier curves into a path sink's
// polyline by recursive midpoint subdivision with a flatness test against
// the chord. Both start at the sink's last point (GetLastX / GetLastY; the
// caller has added at least one point), add points only through AddVertex,
// never add the start point, and always end with the exact end point.
// The depth limits bound the output to 4,096 segments (quadratic) and
// 8,192 (cubic); a non-finite curve adds its end point only. Allocate
// nothing; any thread (the sink's).
#ifndef AMBREL_RENDER_TESS_FLATTEN_H
#define AMBREL_RENDER_TESS_FLATTEN_H

#include "render/tess/PathSink.h"

namespace Ambrel {
namespace Render {

constexpr UInt32 kMaxQuadSegments = 4096;
constexpr UInt32 kMaxCubicSegments = 8192;

// Reads CurveTolerance and CollinearityTolerance.
void FlattenQuadCurve(PathSink* sink, const ToleranceParams& tolerances, float cx, float cy, float ex, float ey);
void FlattenCubicCurve(PathSink* sink, const ToleranceParams& tolerances, float c1x, float c1y, float c2x,
                       float c2y, float ex, float ey);

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TESS_FLATTEN_H
