/*
 * Sizes a glyph raster to zeroed pixels, leaving it empty with both dimensions 0 when the size is
 * zero, over the limit or unallocatable.
 */
#include "render/text/GlyphFace.h"

namespace Ambrel {
namespace Render {

bool GlyphRaster::Resize(UInt32 width, UInt32 height) {
  Pixels.Clear();
  Width = Height = 0;
  if (width == 0 || height == 0) return true;
  if (UInt64(width) * height > kMaxPixels) return false;
  if (!Pixels.Resize(UPInt(width) * height)) return false;
  memset(Pixels.GetDataPtr(), 0, Pixels.GetSize());
  Width = width;
  Height = height;
  return true;
}

}  // namespace Render
}  // namespace Ambrel
