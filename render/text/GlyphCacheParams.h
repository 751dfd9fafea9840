// The settings of a glyph cache: texture geometry, staging image, raster
// and vector glyph limits, faux-style ratios and switches. Plain value;
// the renderer takes it from the render settings.
#ifndef AMBREL_RENDER_TEXT_GLYPHCACHEPARAMS_H
#define AMBREL_RENDER_TEXT_GLYPHCACHEPARAMS_H

#include "kernel/Types.h"

namespace Ambrel {
namespace Render {

struct GlyphCacheParams {
  UInt32 TextureWidth = 1024;  // packer columns; textures are the next power of
                               // two >= max(64, value)
  UInt32 TextureHeight = 1024;
  UInt32 TextureCount = 1;    // at most 32 are made
  UInt32 MaxSlotHeight = 48;  // band height and tallest raster glyph, margins included
  UInt32 SlotMargin = 2;
  UInt32 UpdateImageWidth = 256;
  UInt32 UpdateImageHeight = 512;
  float RasterScaleLimit = 1.0f;
  SInt32 VectorShapeLimit = 500;
  float ItalicShearAngle = 0.25f;  // radians
  float BoldWidthRatio = 0.045f;
  float OutlineWidthRatio = 0.01f;
  float BlurHeightRatio = 1.0f;
  UInt8 AutoHinting = 1;
  UInt8 VectorWhenFull = 0;
  UInt8 WaitForFences = 1;  // on a full cache, wait for the GPU rather than skip slots it may read
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TEXT_GLYPHCACHEPARAMS_H
