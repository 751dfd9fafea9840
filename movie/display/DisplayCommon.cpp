/*
 * Narrows doubles to SInt32 and float with defined results beyond their ranges, and starts the
 * projection centre as NaN, meaning unset.
 */
#include "movie/display/DisplayCommon.h"

#include <math.h>

namespace Ambrel {
namespace Vyx {

Geom3DData::Geom3DData() : ProjectionCenterX(NAN), ProjectionCenterY(NAN) {}

SInt32 SaturateToSInt32(double v) {
  // NaN alone differs from itself.
  if (v != v) return 0;
  if (v >= 2147483647.0) return 0x7FFFFFFF;
  if (v <= -2147483648.0) return SInt32(-0x7FFFFFFF - 1);
  return SInt32(v);
}

float SaturateToFloat(double v) {
  if (v > 3.4028234663852886e38) return INFINITY;
  if (v < -3.4028234663852886e38) return -INFINITY;
  return float(v);
}

}  // namespace Vyx
}  // namespace Ambrel
